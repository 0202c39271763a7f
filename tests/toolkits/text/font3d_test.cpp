// 3D fonts and 3D text frames: the letter naming rule, fonts from files with their letters,
// materials, mean box and references; the row and column layouts with their alignments; the
// draw with the text's scale, opacity, priority and depth bypass, and what it puts back; the
// bounding box; empty texts; and texts that outlive the font module.
#include <cmath>
#include <string>
#include <vector>

#include "tests/toolkits/text/font_fixture.h"

namespace {

using datakit::Font3DGlyph;
using fonttest::Block;
using fonttest::Fonts;

TEST(FontNameRule, CodesOfFrameNames) {
  struct Case {
    const char* name;
    int code;  // -1: no letter
  } cases[] = {
      {"LETTER q", 81},
      {"letter q", 81},
      {"LETTER Q(2)", 81},
      {"my LETTER a", 65},
      {"LETTER (a", 40},
      {"LETTER", -1},
      {"LETTER ", -1},
      {"LETTER 7", 55},
      {"CODE 0x71", 113},
      {"CODE 0161", 113},
      {"code 0X1f", 31},
      {"CODE 97", 97},
      {"CODE 255", 255},
      {"CODE 0", 0},
      {"CODE 300", -1},
      {"CODE -1", -1},
      {"CODE x", -1},
      {"CODE", -1},
      {"CODE 99999999999999999999", -1},
      {"box", -1},
      {"", -1},
      {"CODE 65 LETTER B", 66},
  };
  for (const Case& c : cases) {
    uint32_t code = 1000;
    const int found = Vx3DFontGetLetterCode(c.name, &code);
    EXPECT_EQ(found, c.code >= 0 ? 1 : 0) << c.name;
    if (c.code >= 0) {
      EXPECT_EQ(code, uint32_t(c.code)) << c.name;
    }
  }
}

TEST_F(Fonts, LettersMaterialsAndMeanBoxFromTheFile) {
  Font3DGlyph notGeometry = Block("LETTER C", 9);
  notGeometry.kind = 1;
  Vx3DFont* font = Font3D({Block("LETTER A", 1, 1, "a"), Block("LETTER q", 2, 1, "b"),
                           Block("CODE 0x71", 3, 2, "a"), Block("CODE 300", 7),
                           Block("LETTER B(2)", 5), Block("LETTER B", 4, 1, "b"), notGeometry});
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(std::string(font->tag, 4), "3DFT");
  EXPECT_EQ(font->refCount, 1u);
  EXPECT_STREQ(font->name, "font");
  uint32_t present = 0;
  for (VxGeometry* g : font->letters) present += g ? 1 : 0;
  EXPECT_EQ(present, 4u);  // A, Q, q, B
  ASSERT_NE(font->letters['A'], nullptr);
  ASSERT_NE(font->letters['Q'], nullptr);
  ASSERT_NE(font->letters['q'], nullptr);
  ASSERT_NE(font->letters['B'], nullptr);
  EXPECT_EQ(font->letters['C'], nullptr);
  EXPECT_FLOAT_EQ(font->letters['Q']->bounds.max.x, 2.0f);
  EXPECT_FLOAT_EQ(font->letters['B']->bounds.max.x, 4.0f);  // the later frame wins
  // Mean of the four boxes: max x (1 + 2 + 3 + 4) / 4, max y (1 + 1 + 2 + 1) / 4.
  EXPECT_FLOAT_EQ(font->averageBox[0], 2.5f);
  EXPECT_FLOAT_EQ(font->averageBox[1], 1.25f);
  EXPECT_FLOAT_EQ(font->averageBox[2], 0.2f);
  EXPECT_FLOAT_EQ(font->averageBox[3], 0.0f);
  EXPECT_FLOAT_EQ(font->letterSpacing, 0.25f);
  EXPECT_FLOAT_EQ(font->lineSpacing, 0.25f);
  ASSERT_NE(font->materials, nullptr);
  ASSERT_EQ(VxListGetCount(font->materials), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    VxMaterial* m = *static_cast<VxMaterial**>(VxListGet(font->materials, i));
    // The letters' meshes and the font hold it; the file's clump is gone.
    EXPECT_EQ(m->refCount, 3u) << m->name;
  }
  Vx3DFontSetColour(font, 0x80102030);
  for (uint8_t c : {'A', 'Q', 'q', 'B'}) {
    const VxMesh& mesh = font->letters[c]->meshes[0];
    EXPECT_EQ(mesh.lighting.mode, vxLIGHTING_NEVER);
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) ASSERT_EQ(mesh.colours[v], 0x80102030u);
  }
  Vx3DFontSetOpacity(font, 0.25f);
  float opacity = 0;
  EXPECT_EQ(Vx3DFontGetOpacity(font, &opacity), 1);
  EXPECT_FLOAT_EQ(opacity, 0.25f);
  EXPECT_EQ(Vx3DFontRelease(&font), 1);
  EXPECT_EQ(font, nullptr);
}

TEST_F(Fonts, LoadingALoadedTitleAddsNoReference) {
  Vx3DFont* font = Font3D({Block("LETTER A", 1)}, "Title.ob");
  ASSERT_NE(font, nullptr);
  Vx3DFont* again = nullptr;
  EXPECT_EQ(Vx3DFontLoad("TITLE.OB", &again), 1);
  EXPECT_EQ(again, font);
  EXPECT_EQ(Vx3DFontLoad("other\\title", &again), 1);  // the title alone counts
  EXPECT_EQ(again, font);
  EXPECT_EQ(font->refCount, 1u);
  // A title that matches nothing loads its file; none there: 0 and no font.
  EXPECT_EQ(Vx3DFontLoad("missing.ob", &again), 0);
  EXPECT_EQ(again, nullptr);
  // Titles beyond 31 characters are cut alike when loaded and when looked up.
  const std::string longName = std::string(40, 'l') + ".ob";
  Vx3DFont* cut = Font3D({Block("LETTER A", 1)}, longName);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(std::string(cut->name), std::string(31, 'l'));
  EXPECT_EQ(Vx3DFontLoad(longName.c_str(), &again), 1);
  EXPECT_EQ(again, cut);
  // Newest first in the list.
  Vx3DFont* found = nullptr;
  EXPECT_EQ(Vx3DFontFind(std::string(31, 'L').c_str(), &found), 1);
  EXPECT_EQ(found, cut);
  EXPECT_EQ(Vx3DFontAddRef(font), 1);
  Vx3DFont* held = font;
  Vx3DFontRelease(&held);
  EXPECT_TRUE(Vx3DFontIsLive(font));
  held = font;
  Vx3DFontRelease(&font);
  EXPECT_FALSE(Vx3DFontIsLive(held));
  EXPECT_EQ(Vx3DFontFind("title", &found), 0);
  Vx3DFontRelease(&cut);
}

// Layout of the row and column on letters A (width 1) and B (width 2), both 1 high, with a
// missing character "?" that takes the mean box (width 1.5, height 1).
TEST_F(Fonts, RowAndColumnLayouts) {
  Vx3DFont* font = Font3D({Block("LETTER A", 1), Block("LETTER B", 2)});
  ASSERT_NE(font, nullptr);
  struct Case {
    const char* text;
    uint32_t flags;
    float spacing;
    std::vector<float> at;  // positions along the layout axis
    int axis;
  } cases[] = {
      {"AB", 16 | 1, 0.0f, {0, 1}, 0},          // spacing 0: B's left side on A's right
      {"AB", 16 | 1, 0.25f, {0, 1.375f}, 0},    // gap: mean width 1.5 x 0.25
      {"A?B", 16 | 1, 0.0f, {0, 1, 2.5f}, 0},   // the missing letter takes a mean width
      {"AB", 16 | 2, 0.0f, {-1.5f, -0.5f}, 0},  // centred: the row spans 0..3
      {"AB", 16 | 4, 0.0f, {-3, -2}, 0},        // ending at the origin
      {"AB", 16 | 2 | 1, 0.0f, {0, 1}, 0},      // start wins over centre
      {"AB", 16 | 32 | 4, 0.0f, {-3, -2}, 0},   // the row wins over the column
      {"AB", 0 | 2, 0.0f, {0, 0}, 0},           // no axis: everything at the origin
      {"AB", 32 | 1, 0.0f, {-1, -2}, 1},        // column: top of A at 0
      {"AB", 32 | 1, 0.25f, {-1, -2.25f}, 1},   // line gap: mean height x 0.25
      {"AB", 32 | 2, 0.0f, {0, -1}, 1},
  };
  for (const Case& c : cases) {
    Vx3DFontSetLetterSpacing(font, c.spacing);
    font->lineSpacing = c.spacing;
    VxFrame* frame = Keep(Text(c.text, font));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(Vx3DTextSetFlags(frame, c.flags), 1);
    Vx3DText* t = AsText(frame);
    ASSERT_EQ(t->length, c.at.size());
    for (size_t i = 0; i < c.at.size(); ++i) {
      EXPECT_FLOAT_EQ(t->positions[i][c.axis], c.at[i])
          << c.text << " flags " << c.flags << " letter " << i;
      EXPECT_FLOAT_EQ(t->positions[i][1 - c.axis], 0.0f);
    }
  }
  Vx3DFontRelease(&font);
}

TEST_F(Fonts, DrawnWithScaleOpacityPriorityAndNoDepthTest) {
  Vx3DFont* font = Font3D({Block("LETTER A", 1), Block("LETTER B", 2)});
  ASSERT_NE(font, nullptr);
  Vx3DFontSetLetterSpacing(font, 0.0f);
  Vx3DFontSetOpacity(font, 0.75f);
  VxGeometrySetRenderPriority(font->letters['B'], 7);
  VxFrame* frame = Keep(Text("A B", font));  // the space has no letter and draws nothing
  ASSERT_NE(frame, nullptr);
  Vx3DText* t = AsText(frame);
  EXPECT_EQ(t->flags, 18u);
  EXPECT_EQ(t->renderPriority, 32767u);
  EXPECT_FLOAT_EQ(t->opacity, 1.0f);
  ASSERT_EQ(Vx3DTextSetFlags(frame, 16 | 1 | 0x100), 1);
  const float scale[3] = {2, 3, 1};
  ASSERT_EQ(Vx3DTextSetScale(frame, scale), 1);
  ASSERT_EQ(Vx3DTextSetOpacity(frame, 0.5f), 1);
  t->renderPriority = 100;
  VxMatrixSetIdentity(&frame->world);
  frame->world.pos = {5, 0, 0};
  rec->renderStates[vxRS_DEPTH_COMPARE] = vxCMP_LESS_EQUAL;
  NoteLetters();
  BeginScene();
  ASSERT_EQ(VxFrameSendMessage(frame, vxFRAMEMSG_RENDER, nullptr, nullptr), 1);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].geometry, font->letters['A']);
  EXPECT_EQ(drawn[1].geometry, font->letters['B']);
  // A at 0, the space one mean width (1.5) on, B after it at 2.5; scaled by 2 along x, then
  // moved by the frame's world matrix.
  EXPECT_FLOAT_EQ(drawn[0].world.pos.x, 5.0f);
  EXPECT_FLOAT_EQ(drawn[1].world.pos.x, 10.0f);
  EXPECT_FLOAT_EQ(drawn[1].world.right.x, 2.0f);
  EXPECT_FLOAT_EQ(drawn[1].world.up.y, 3.0f);
  EXPECT_FLOAT_EQ(drawn[1].world.at.z, 1.0f);
  for (const auto& d : drawn) {
    EXPECT_EQ(d.priority, 100u);
    EXPECT_FLOAT_EQ(d.opacity, 0.5f);
    EXPECT_EQ(d.depth, uint32_t(vxCMP_ALWAYS));
  }
  // Everything as it was found.
  EXPECT_EQ(rec->renderStates[vxRS_DEPTH_COMPARE], uint32_t(vxCMP_LESS_EQUAL));
  uint32_t priority = 0;
  VxGeometryGetRenderPriority(font->letters['B'], &priority);
  EXPECT_EQ(priority, 7u);
  float opacity = 0;
  Vx3DFontGetOpacity(font, &opacity);
  EXPECT_FLOAT_EQ(opacity, 0.75f);

  // Without the flag the depth compare is neither read nor set.
  ASSERT_EQ(Vx3DTextSetFlags(frame, 16 | 1), 1);
  rec->calls.clear();
  drawn.clear();
  VxFrameSendMessage(frame, vxFRAMEMSG_RENDER, nullptr, nullptr);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].depth, uint32_t(vxCMP_LESS_EQUAL));
  EXPECT_EQ(rec->CallCount("SetRenderState"), 0u);
  // Already "always": left alone.
  ASSERT_EQ(Vx3DTextSetFlags(frame, 16 | 1 | 0x100), 1);
  rec->renderStates[vxRS_DEPTH_COMPARE] = vxCMP_ALWAYS;
  VxFrameSendMessage(frame, vxFRAMEMSG_RENDER, nullptr, nullptr);
  EXPECT_EQ(rec->CallCount("SetRenderState"), 0u);
  // Through the renderer, in front of the camera, each letter reaches the driver as a batch.
  VxFrameSetGeometryRenderer(VxHLDRenderGeometry);
  frame->world.pos = {-3, 0, 10};
  rec->batches.clear();
  VxFrameSendMessage(frame, vxFRAMEMSG_RENDER, nullptr, nullptr);
  EXPECT_EQ(rec->batches.size(), 2u);
  EndScene();
  Vx3DFontRelease(&font);
}

TEST_F(Fonts, BoundingBoxOfTheScaledText) {
  Vx3DFont* font = Font3D({Block("LETTER A", 1), Block("LETTER B", 2)});
  ASSERT_NE(font, nullptr);
  Vx3DFontSetLetterSpacing(font, 0.0f);
  VxClump* clump = VxClumpCreate();
  ASSERT_NE(clump, nullptr);
  clump->root = Text("AB", font);
  ASSERT_NE(clump->root, nullptr);
  clump->root->clump = clump;
  ASSERT_EQ(Vx3DTextSetFlags(clump->root, 16 | 1), 1);
  const float scale[3] = {2, 1, 1};
  Vx3DTextSetScale(clump->root, scale);
  clump->root->model.pos = {0, 10, 0};
  clump->root->model.flags = 0;
  ASSERT_EQ(VxClumpUpdate(clump), 1);
  EXPECT_FLOAT_EQ(clump->bounds.max.x, 6.0f);
  EXPECT_FLOAT_EQ(clump->bounds.min.x, 0.0f);
  EXPECT_FLOAT_EQ(clump->bounds.max.y, 11.0f);
  EXPECT_FLOAT_EQ(clump->bounds.min.y, 10.0f);
  EXPECT_FLOAT_EQ(clump->bounds.max.z, 0.2f);

  // An empty text has no box and draws nothing.
  ASSERT_EQ(VxFrameDestroy(&clump->root), 1);
  clump->root = Text("", font);
  ASSERT_NE(clump->root, nullptr);
  clump->root->clump = clump;
  Vx3DText* t = AsText(clump->root);
  EXPECT_EQ(t->length, 0u);
  for (float v : t->box) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(Vx3DTextSetFlags(clump->root, 16 | 2), 1);
  ASSERT_EQ(VxClumpUpdate(clump), 1);
  EXPECT_EQ(clump->bounds.max.x, 0.0f);
  NoteLetters();
  EXPECT_EQ(VxClumpRender(clump), 1);
  EXPECT_TRUE(drawn.empty());
  // No stream data: the kind answers 0 from message 14 on.
  uint32_t size = 0;
  EXPECT_EQ(VxFrameSendMessage(clump->root, vxFRAMEMSG_STREAM_SIZE, &size, nullptr), 0);
  VxClumpDestroy(&clump);
  Vx3DFontRelease(&font);
}

TEST_F(Fonts, TextsHoldTheirFontAndOutliveTheModule) {
  Vx3DFont* font = Font3D({Block("LETTER A", 1)});
  ASSERT_NE(font, nullptr);
  VxFrame* first = Text("AA", font);
  VxFrame* second = Keep(Text("A", font));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(font->refCount, 3u);
  VxGeometry* letter = font->letters['A'];
  EXPECT_EQ(letter->refCount, 4);  // the font and three characters
  // The loader lets go: the texts keep it.
  Vx3DFont* loader = font;
  Vx3DFontRelease(&loader);
  EXPECT_TRUE(Vx3DFontIsLive(font));
  ASSERT_EQ(VxFrameDestroy(&first), 1);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(font->refCount, 1u);
  // The module closes under the last text: the font goes; the text still draws its letter and
  // gives its references back afterwards without touching the font.
  ASSERT_EQ(Vx3DTextSystemStop(), 1);
  EXPECT_FALSE(Vx3DFontIsLive(font));
  EXPECT_EQ(letter->refCount, 1);
  NoteLetters();
  EXPECT_EQ(VxFrameSendMessage(second, vxFRAMEMSG_RENDER, nullptr, nullptr), 1);
  EXPECT_EQ(drawn.size(), 1u);
  ASSERT_EQ(Vx3DTextSystemStart(), 1);
  // A text of a font that is gone has no letters.
  VxFrame* orphan = Keep(Text("A", font));
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(AsText(orphan)->font, nullptr);
  EXPECT_EQ(AsText(orphan)->letters[0], nullptr);
}

TEST_F(Fonts, TheGamesFontFromTheDataKit) {
  Put("ZE3DFONT.ob", datakit::ClumpFile(datakit::Font3DClumpFile(datakit::ZeFont3DGlyphs())));
  Vx3DFont* font = nullptr;
  ASSERT_EQ(Vx3DFontLoad("ZE3DFONT", &font), 1);
  ASSERT_NE(font, nullptr);
  for (uint32_t c = 0; c < 256; ++c) {
    const bool expected =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
    EXPECT_EQ(font->letters[c] != nullptr, expected) << c;
    if (expected) {
      EXPECT_FLOAT_EQ(font->letters[c]->bounds.max.x, datakit::Font3DWidth(uint8_t(c))) << c;
    }
  }
  EXPECT_EQ(VxListGetCount(font->materials), 1u);
  Vx3DFontSetLetterSpacing(font, 0.0f);
  Vx3DFontSetColour(font, 0xFF7F7F7F);
  VxFrame* frame = Keep(Text("Lap 3", font));
  const float scale[3] = {1.5f, 1.5f, 1.5f};
  Vx3DTextSetScale(frame, scale);
  Vx3DTextSetFlags(frame, 18);
  Vx3DText* t = AsText(frame);
  // Centred: the row's two ends lie at the same distance from the origin.
  const float left = t->positions[0][0], right = t->positions[4][0] + datakit::Font3DWidth('3');
  EXPECT_NEAR(left, -right, 1e-5f);
  Vx3DFontRelease(&font);
}

TEST_F(Fonts, EmptyAndFullFontFiles) {
  Vx3DFont* empty = Font3D({}, "empty.ob");
  ASSERT_NE(empty, nullptr);
  for (float v : empty->averageBox) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(VxListGetCount(empty->materials), 0u);
  float opacity = 0;
  EXPECT_EQ(Vx3DFontGetOpacity(empty, &opacity), 1);
  EXPECT_EQ(opacity, 1.0f);
  VxFrame* text = Keep(Text("AB", empty));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(AsText(text)->positions[1][0], 0.0f);  // no room to take
  std::vector<Font3DGlyph> all;
  for (uint32_t c = 0; c < 256; ++c)
    all.push_back(Block("CODE " + std::to_string(c), 1.0f + float(c) / 256.0f));
  Vx3DFont* full = Font3D(all, "full.ob");
  ASSERT_NE(full, nullptr);
  for (uint32_t c = 0; c < 256; ++c) {
    ASSERT_NE(full->letters[c], nullptr) << c;
    EXPECT_FLOAT_EQ(full->letters[c]->bounds.max.x, 1.0f + float(c) / 256.0f);
  }
  VxFrame* every = Keep(Text("\xff\x01 ~", full));
  ASSERT_NE(every, nullptr);
  EXPECT_EQ(AsText(every)->letters[0], full->letters[255]);
  Vx3DFontRelease(&empty);
  Vx3DFontRelease(&full);
}

}  // namespace
