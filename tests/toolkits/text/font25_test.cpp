// 2.5D text: letters from clump quads (corner 0 wherever the quad starts, advance, height),
// the naming rule, batches shared by material, alignment and scale on the queued vertices,
// missing letters, the overflow of a full batch, fonts destroyed under one another, the draw
// through the renderer, and the module's open and close.
#include <cmath>
#include <string>
#include <vector>

#include "tests/toolkits/text/font_fixture.h"

namespace {

using datakit::Font25Glyph;
using datakit::Font25Quad;
using fonttest::Fonts;

class Text25 : public Fonts {
 protected:
  void SetUp() override {
    Fonts::SetUp();
    ASSERT_EQ(Vx25TextSystemOpen(0x8081), 1);
  }
  // The font of letters A (10 x 20) and B (6 x 10), both of one material.
  Vx25Font* Small() {
    return Font25({Font25Quad("LETTER A", 'A', 10, 20), Font25Quad("LETTER B", 'B', 6, 10)});
  }
  static const VxImmMesh* BatchOf(const Vx25Letter* l) { return l ? l->batch : nullptr; }
  // The queued quads of a batch as (x, y) per vertex.
  static std::vector<std::pair<float, float>> Corners(const VxImmMesh* b) {
    std::vector<std::pair<float, float>> out;
    for (uint32_t i = 0; b && i < b->vertexCount; ++i)
      out.push_back({b->positions[i].x, b->positions[i].y});
    return out;
  }
  static Vx25TextPrintDesc Desc(Vx25Font* f, const char* text, const float* at, uint32_t flags,
                                const float* scale = nullptr, uint32_t colour = 0xFF204060) {
    return Vx25TextPrintDesc{f, text, at, scale, colour, flags};
  }
};

TEST_F(Text25, BatchesAsTheyAreMadeAtOpen) {
  for (uint32_t i = 0; i < vx25TEXT_BATCHES; ++i) {
    const VxImmMesh* b = Vx25TextGetBatch(i);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->renderPriority, 0x8081u + i);
    EXPECT_EQ(b->vertexCount, 0u);
    EXPECT_EQ(b->triangleCount, 0u);
    EXPECT_EQ(b->material, nullptr);
    EXPECT_TRUE(b->flags & vxIMMMESH_TRANSLUCENT);
    EXPECT_EQ(b->bounds.flags, 4u);
    EXPECT_EQ(b->bounds.min.z, 1.0f);
  }
  const VxImmMesh* b = Vx25TextGetBatch(0);
  const uint16_t quad3[6] = {12, 13, 15, 13, 14, 15};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(b->triangles[18 + k], quad3[k]);
  EXPECT_EQ(b->colours[191], 0xFFFFFFFFu);
  EXPECT_EQ(b->specular[191], 0xFF000000u);
  EXPECT_EQ(b->positions[191].z, 1.0f);
  EXPECT_EQ(Vx25TextGetBatch(64), nullptr);
  // A second open changes nothing.
  EXPECT_EQ(Vx25TextSystemOpen(5), 1);
  EXPECT_EQ(Vx25TextGetBatch(0)->renderPriority, 0x8081u);
}

TEST_F(Text25, CornerZeroStartsTheLowestEdgeWhereverTheQuadStarts) {
  for (uint32_t first = 0; first < 4; ++first) {
    Font25Glyph g = Font25Quad("LETTER A", 'A', 10, 20, first);
    g.place = {300, -40, 0};  // the sheet position does not matter
    Vx25Font* f = Font25({g});
    ASSERT_NE(f, nullptr);
    const Vx25Letter* l = f->letters['A'];
    ASSERT_NE(l, nullptr) << first;
    EXPECT_EQ(l->tag, vx25LETTER_TAG);
    EXPECT_FLOAT_EQ(l->advance, 10.0f) << first;
    EXPECT_FLOAT_EQ(l->height, 20.0f) << first;
    const float expected[4][2] = {{0, 0}, {0, 10}, {-20, 10}, {-20, 0}};  // (y, x)
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(l->corners[k].y, expected[k][0]) << first << " corner " << k;
      EXPECT_FLOAT_EQ(l->corners[k].x, expected[k][1]) << first << " corner " << k;
      EXPECT_FLOAT_EQ(l->corners[k].u, g.uvs[k][0]) << first << " corner " << k;
      EXPECT_FLOAT_EQ(l->corners[k].v, g.uvs[k][1]) << first << " corner " << k;
    }
    EXPECT_FLOAT_EQ(f->averageAdvance, 10.0f);
    Vx25FontDestroy(&f);
    EXPECT_EQ(f, nullptr);
  }
  // A quad with no edge strictly lowest (flat) starts at its first vertex.
  Font25Glyph flat = Font25Quad("LETTER F", 'F', 8, 0, 2);
  Vx25Font* f = Font25({flat});
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->letters['F'], nullptr);
  EXPECT_FLOAT_EQ(f->letters['F']->corners[1].x, -8.0f);  // from the top-right corner on
  Vx25FontDestroy(&f);
}

TEST_F(Text25, NamesAndFramesThatGiveNoLetter) {
  Font25Glyph notGeometry = Font25Quad("LETTER C", 'C', 4, 4);
  notGeometry.kind = 1;
  Font25Glyph cut = Font25Quad("LETTER D", 'D', 4, 4);
  cut.vertices = 3;
  Vx25Font* f = Font25({Font25Quad("LETTER x", 'x', 5, 5), Font25Quad("LETTER X", 'X', 7, 5),
                        Font25Quad("CODE 0x61", 'a', 3, 5), Font25Quad("CODE 256", 0, 3, 5),
                        notGeometry, cut});
  ASSERT_NE(f, nullptr);
  uint32_t present = 0;
  for (const Vx25Letter* l : f->letters) present += l ? 1 : 0;
  EXPECT_EQ(present, 2u);
  ASSERT_NE(f->letters['X'], nullptr);
  EXPECT_FLOAT_EQ(f->letters['X']->advance, 7.0f);  // the later frame of the slot
  ASSERT_NE(f->letters['a'], nullptr);
  EXPECT_FLOAT_EQ(f->averageAdvance, 5.0f);
  Vx25FontDestroy(&f);
}

TEST_F(Text25, AlignmentAndScaleOnTheQueuedVertices) {
  Vx25Font* f = Small();
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->letters['A'], nullptr);
  const VxImmMesh* batch = BatchOf(f->letters['A']);
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch, BatchOf(f->letters['B']));  // one material, one batch
  const float at[2] = {100, 50};               // (y, x)
  const float tall[2] = {2, 1}, wide[2] = {1, 2};
  struct Case {
    uint32_t flags;
    const float* scale;
    float x, y;                // where A's corner 0 lands
    float aw, ah, bx, bw, bh;  // A's size, where B starts, B's size
  } cases[] = {
      {0, nullptr, 50, 100, 10, 20, 60, 6, 10},
      {0x12, nullptr, 42, 120, 10, 20, 52, 6, 10},  // centred on x, hanging below y
      {0x24, nullptr, 34, 110, 10, 20, 44, 6, 10},  // ending at x, y its vertical middle
      {0x01, tall, 50, 100, 10, 40, 60, 6, 20},     // (2, 1): heights double
      {0x02, wide, 34, 100, 20, 20, 54, 12, 10},    // (1, 2): advances and widths double
  };
  for (const Case& c : cases) {
    Vx25TextBegin();
    const Vx25TextPrintDesc d = Desc(f, "AB", at, c.flags, c.scale);
    ASSERT_EQ(Vx25TextPrint(&d), 1);
    const auto v = Corners(batch);
    ASSERT_EQ(v.size(), 8u) << c.flags;
    EXPECT_EQ(batch->triangleCount, 4u);
    const std::vector<std::pair<float, float>> expected = {
        {c.x, c.y},  {c.x + c.aw, c.y},  {c.x + c.aw, c.y - c.ah},  {c.x, c.y - c.ah},
        {c.bx, c.y}, {c.bx + c.bw, c.y}, {c.bx + c.bw, c.y - c.bh}, {c.bx, c.y - c.bh}};
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_FLOAT_EQ(v[i].first, expected[i].first) << "flags " << c.flags << " vertex " << i;
      EXPECT_FLOAT_EQ(v[i].second, expected[i].second) << "flags " << c.flags << " vertex " << i;
    }
    EXPECT_FLOAT_EQ(Vx25TextGetWidth(&d), c.scale == wide ? 32.0f : 16.0f);
  }
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(batch->colours[i], 0xFF204060u);
    EXPECT_EQ(batch->positions[i].z, 1.0f);
  }
  EXPECT_FLOAT_EQ(batch->texChannels[0][6].u, f->letters['B']->corners[2].u);
  // A string of letters the font lacks queues nothing and is as wide as that many mean
  // advances; an empty one is 0 wide.
  Vx25TextBegin();
  const Vx25TextPrintDesc missing = Desc(f, "?#!", at, 0);
  EXPECT_EQ(Vx25TextPrint(&missing), 1);
  EXPECT_EQ(batch->vertexCount, 0u);
  EXPECT_FLOAT_EQ(Vx25TextGetWidth(&missing), 3 * 8.0f);
  const Vx25TextPrintDesc none = Desc(f, "", at, 0);
  EXPECT_EQ(Vx25TextPrint(&none), 1);
  EXPECT_FLOAT_EQ(Vx25TextGetWidth(&none), 0.0f);
  // The missing letter moves the pen on by the mean advance.
  const Vx25TextPrintDesc gap = Desc(f, "?B", at, 0);
  Vx25TextPrint(&gap);
  ASSERT_EQ(batch->vertexCount, 4u);
  EXPECT_FLOAT_EQ(batch->positions[0].x, 58.0f);
  const Vx25TextPrintDesc bad = Desc(f, nullptr, at, 0);
  EXPECT_EQ(Vx25TextPrint(&bad), 0);
  Vx25FontDestroy(&f);
}

TEST_F(Text25, AFullBatchOverflowsIntoASecondOne) {
  Vx25Font* f = Small();
  ASSERT_NE(f, nullptr);
  const VxImmMesh* own = BatchOf(f->letters['A']);
  const float at[2] = {10, 0};
  const std::string text(50, 'A');
  Vx25TextBegin();
  const Vx25TextPrintDesc d = Desc(f, text.c_str(), at, 0);
  ASSERT_EQ(Vx25TextPrint(&d), 1);
  EXPECT_EQ(own->vertexCount, 192u);
  const VxImmMesh* second = nullptr;
  for (uint32_t i = 0; i < vx25TEXT_BATCHES; ++i)
    if (Vx25TextGetBatch(i) != own && Vx25TextGetBatch(i)->vertexCount)
      second = Vx25TextGetBatch(i);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->material, own->material);
  EXPECT_EQ(second->vertexCount, 8u);
  EXPECT_FLOAT_EQ(second->positions[0].x, 480.0f);  // letter 49 at 48 advances
  BeginScene();
  rec->batches.clear();
  ASSERT_EQ(Vx25TextEnd(), 1);
  EXPECT_EQ(rec->batches.size(), 2u);
  EndScene();
  // The next frame gives the second batch back.
  Vx25TextBegin();
  EXPECT_EQ(second->material, nullptr);
  Vx25FontDestroy(&f);
}

TEST_F(Text25, FontsOfOneMaterialShareABatchUntilOneIsDestroyed) {
  VxClump* clump = Font25Clump({Font25Quad("LETTER A", 'A', 10, 20)});
  ASSERT_NE(clump, nullptr);
  Vx25Font* first = Vx25FontCreate(clump);
  Vx25Font* second = Vx25FontCreate(clump);
  Font25Glyph other = Font25Quad("LETTER A", 'A', 4, 4);
  other.material = "other";
  Vx25Font* third = Font25({other}, "third.ob");
  VxClumpDestroy(&clump);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  VxImmMesh* shared = first->letters['A']->batch;
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(second->letters['A']->batch, shared);
  EXPECT_NE(third->letters['A']->batch, shared);
  EXPECT_EQ(shared->material, first->letters['A']->material);
  Vx25FontDestroy(&first);
  EXPECT_EQ(shared->material, nullptr);
  EXPECT_EQ(second->letters['A']->batch, nullptr);
  // The survivor's letters are skipped (their advance still counts), never drawn through
  // the freed batch, also once another font takes it.
  Vx25Font* fourth = Font25({other}, "fourth.ob");
  ASSERT_NE(fourth, nullptr);
  Vx25TextBegin();
  const float at[2] = {10, 0};
  const Vx25TextPrintDesc d = Desc(second, "AA", at, 0);
  ASSERT_EQ(Vx25TextPrint(&d), 1);
  for (uint32_t i = 0; i < vx25TEXT_BATCHES; ++i) EXPECT_EQ(Vx25TextGetBatch(i)->vertexCount, 0u);
  EXPECT_FLOAT_EQ(Vx25TextGetWidth(&d), 20.0f);
  Vx25FontDestroy(&second);
  Vx25FontDestroy(&third);
  Vx25FontDestroy(&fourth);
  Vx25FontDestroy(&fourth);  // cleared: nothing
}

TEST_F(Text25, WhenEveryBatchIsBoundLaterLettersHaveNone) {
  std::vector<Font25Glyph> glyphs;
  for (uint32_t c = 0; c < 65; ++c) {
    Font25Glyph g = Font25Quad("CODE " + std::to_string(c + 1), uint8_t(c + 1), 4, 4);
    g.material = "m" + std::to_string(c);
    glyphs.push_back(g);
  }
  Vx25Font* f = Font25(glyphs);
  ASSERT_NE(f, nullptr);
  for (uint32_t c = 1; c <= 64; ++c) EXPECT_NE(f->letters[c]->batch, nullptr) << c;
  ASSERT_NE(f->letters[65], nullptr);
  EXPECT_EQ(f->letters[65]->batch, nullptr);
  Vx25TextBegin();
  const char text[] = {char(65), char(1), 0};
  const float at[2] = {0, 0};
  const Vx25TextPrintDesc d = Desc(f, text, at, 0);
  ASSERT_EQ(Vx25TextPrint(&d), 1);
  const VxImmMesh* one = f->letters[1]->batch;
  ASSERT_EQ(one->vertexCount, 4u);
  EXPECT_FLOAT_EQ(one->positions[0].x, 4.0f);  // after the skipped letter's advance
  // No batch free for an overflow: the full batch is drawn at once and starts again.
  BeginScene();
  rec->batches.clear();
  Vx25TextBegin();
  const std::string many(50, char(1));
  const Vx25TextPrintDesc full = Desc(f, many.c_str(), at, 0);
  ASSERT_EQ(Vx25TextPrint(&full), 1);
  EXPECT_EQ(rec->batches.size(), 1u);
  EXPECT_EQ(one->vertexCount, 8u);
  EndScene();
  Vx25FontDestroy(&f);
}

TEST_F(Text25, ADrawSubmitsEachBatchHoldingLettersOnce) {
  Vx25Font* f = Small();
  Font25Glyph other = Font25Quad("LETTER A", 'A', 4, 4);
  other.material = "other";
  Vx25Font* g = Font25({other}, "other.ob");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(g, nullptr);
  BeginScene();
  const float at[2] = {100, 50};
  const Vx25TextPrintDesc a = Desc(f, "AB", at, 0), b = Desc(g, "A", at, 0);
  Vx25TextPrint(&a);
  Vx25TextBegin();
  rec->batches.clear();
  Vx25TextDraw(vx25DRAW_UNCLIPPED);
  EXPECT_TRUE(rec->batches.empty());
  Vx25TextPrint(&a);
  Vx25TextPrint(&b);
  Vx25TextPrint(&a);
  Vx25TextDraw(vx25DRAW_UNCLIPPED);
  ASSERT_EQ(rec->batches.size(), 2u);
  EXPECT_EQ(rec->batches[0].vertices, 16u);
  EXPECT_EQ(rec->batches[0].indices, 24u);
  EXPECT_FLOAT_EQ(rec->batches[0].positions[0], 50.0f);
  EXPECT_FLOAT_EQ(rec->batches[0].positions[1], 100.0f);
  EXPECT_EQ(rec->batches[1].vertices, 4u);
  EndScene();
  EXPECT_EQ(Vx25FontLoadTextures(f), 1);
  Vx25FontDestroy(&g);
  // The module closes with a font alive: its letters give their materials back (the heap
  // count of the fixture sees it), and a destroy afterwards does nothing.
  EXPECT_EQ(Vx25TextSystemClose(), 1);
  EXPECT_EQ(Vx25TextGetBatch(0), nullptr);
  EXPECT_EQ(Vx25FontCreate(nullptr), nullptr);
  Vx25FontDestroy(&f);
  EXPECT_EQ(f, nullptr);
}

TEST_F(Text25, TheMenuFontFromTheDataKit) {
  Put(std::string(datakit::kMenuFontTexture) + ".bmp", datakit::MenuFontAtlasBmp());
  Put("menufont.ob", datakit::ClumpFile(datakit::Font25ClumpFile(datakit::MenuFont25Glyphs(),
                                                                 datakit::kMenuFontTexture)));
  VxClump* clump = VxClumpLoad("menufont");
  ASSERT_NE(clump, nullptr);
  Vx25Font* f = Vx25FontCreate(clump);
  VxClumpDestroy(&clump);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->letters['A'], nullptr);
  EXPECT_NE(f->letters['A']->material->textures[0], nullptr);
  BeginScene();
  const uint32_t loads = rec->textureLoads;
  EXPECT_EQ(Vx25FontLoadTextures(f), 1);
  EXPECT_GT(rec->textureLoads, loads);
  EndScene();
  for (uint32_t c = 0; c < 256; ++c) {
    const bool expected = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == ' ' || c == datakit::kMenuFontCaret;
    ASSERT_EQ(f->letters[c] != nullptr, expected) << c;
    if (!expected) continue;
    EXPECT_FLOAT_EQ(f->letters[c]->advance, datakit::Font25Width(uint8_t(c))) << c;
    EXPECT_FLOAT_EQ(f->letters[c]->height, 16.0f) << c;
    EXPECT_EQ(f->letters[c]->batch, f->letters['A']->batch) << c;  // one shared material
  }
  const float at[2] = {0, 0};
  const Vx25TextPrintDesc d = Desc(f, "PLAY 2", at, 0);
  EXPECT_FLOAT_EQ(Vx25TextGetWidth(&d), 12 * 4 + 6 + 10);
  Vx25FontDestroy(&f);
}

// The cockpit's font draws its places, laps, times and penalty ("4/4", "01'25", "+5") from
// this atlas too: every character it prints has ink in its cell, within the glyph's width.
TEST(DemoFontAtlas, EveryCharacterTheCockpitPrintsIsInked) {
  const datakit::Bytes bmp = datakit::MenuFontAtlasBmp();
  constexpr uint32_t kCell = datakit::kMenuFontCell, kSide = 16 * kCell, kHeader = 54;
  ASSERT_EQ(bmp.size(), kHeader + size_t(kSide) * kSide * 3);
  const auto inked = [&](uint8_t code) {
    uint32_t n = 0;
    const uint32_t x0 = (code % 16) * kCell, y0 = (code / 16) * kCell;
    const uint32_t w = uint32_t(datakit::Font25Width(code));
    for (uint32_t y = y0; y < y0 + kCell; ++y)
      for (uint32_t x = x0; x < x0 + w; ++x)  // rows bottom up
        n += bmp[kHeader + (size_t(kSide - 1 - y) * kSide + x) * 3] != 0;
    return n;
  };
  for (char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ/'+!:_"))
    EXPECT_GT(inked(uint8_t(c)), 0u) << c;
  EXPECT_EQ(inked(uint8_t(' ')), 0u);
}

TEST_F(Text25, AnEmptyFontFile) {
  Vx25Font* f = Font25({});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->averageAdvance, 0.0f);
  const float at[2] = {0, 0};
  const Vx25TextPrintDesc d = Desc(f, "AB", at, 0x12);
  EXPECT_EQ(Vx25TextPrint(&d), 1);
  EXPECT_EQ(Vx25TextGetWidth(&d), 0.0f);
  Vx25FontDestroy(&f);
}

}  // namespace
