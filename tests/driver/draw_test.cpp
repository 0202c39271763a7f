#include <gtest/gtest.h>

#include "draw_fixture.h"

namespace {

using namespace testdraw;

TEST_F(Draw, OpaqueTexturedBatchIsPresented) {
  const VxDriverHandle red = Texture(kRed565, kRed565);
  const uint64_t before = c_->display->PresentCount();
  Quad q = Q(8, 8, 40, 24, 0.5f);
  q.textures = {red};
  Scene({q});
  EXPECT_EQ(c_->display->PresentCount(), before + 1);
  EXPECT_EQ(Pixel(20, 16), kRed);
  EXPECT_EQ(Pixel(2, 2), kBlack);
  EXPECT_EQ(Pixel(50, 16), kBlack);
}

TEST_F(Draw, SceneFlagsDecideClearAndPresent) {
  Scene({Q(0, 0, 64, 32, 0.5f, kGreen)});
  const uint64_t shown = c_->display->PresentCount();
  // Flags 0: not cleared and not presented.
  Scene({Q(0, 0, 8, 8, 0.5f, kBlue)}, 0);
  EXPECT_EQ(c_->display->PresentCount(), shown);
  // Presented without a clear: the earlier green stays around the new quad.
  Scene({Q(0, 0, 8, 8, 0.4f, kBlue)}, 4);
  EXPECT_EQ(c_->display->PresentCount(), shown + 1);
  EXPECT_EQ(Pixel(4, 4), kBlue);
  EXPECT_EQ(Pixel(30, 20), kGreen);
}

TEST_F(Draw, BlendedBatchesDrawnFarFirst) {
  uint32_t priority = 7, sort[2] = {vxD3DSORT_TRIANGLE, vxD3DSORT_FAR_FIRST};
  ASSERT_EQ(VxD3dSetSortState(c_, &priority, sort), 1u);
  Quad nearRed = Q(0, 0, 64, 32, 0.2f, 0x80FF0000, 128);
  Quad farBlue = Q(0, 0, 64, 32, 0.8f, 0x800000FF, 128);
  Scene({nearRed, farBlue});
  // Blue over black, then red over that: the near colour dominates and blue shows through.
  EXPECT_LE(Distance(Pixel(30, 16), 0xFF800040), kTolerance) << std::hex << Pixel(30, 16);
}

TEST_F(Draw, FogMixesTowardsTheFogColour) {
  c_->stateBlock->words[vxD3DSB_FOG] = 1;
  VxD3dDeviceSetState(c_, vxD3D_RENDER_STATE, vxD3DRS_FOG_COLOUR, 0x0000FF);
  Quad fogged = Q(0, 0, 32, 32, 0.5f, kRed);
  fogged.fog = 0;
  Quad half = Q(32, 0, 64, 32, 0.5f, kRed);
  half.fog = 128;
  Scene({fogged, half});
  EXPECT_EQ(Pixel(10, 10), kBlue);
  EXPECT_LE(Distance(Pixel(50, 10), 0xFF80007F), kTolerance) << std::hex << Pixel(50, 10);
}

TEST_F(Draw, StencilVolumeDrawsOnlyWhereItsBackIsHidden) {
  if (!c_->device3d->HasStencil()) GTEST_SKIP() << "no stencil on this device";
  // A receiver on the left half; the volume's front (counter-clockwise) lies before it and
  // its back (clockwise) behind it, over the whole screen.
  Quad receiver = Q(0, 0, 32, 32, 0.5f, kRed);
  Quad front = Q(0, 0, 64, 32, 0.3f, kGreen);
  front.batchFlags = vxBATCH_STENCIL_VOLUME;
  front.backZ = 0.9f;
  Scene({receiver, front});
  EXPECT_EQ(Pixel(16, 16), kGreen);  // the receiver is inside the volume
  EXPECT_EQ(Pixel(48, 16), kBlack);  // nothing to shade: the volume leaves no trace
  // The culling is the batches' own again afterwards: a clockwise quad stays culled.
  Quad cw = Q(0, 0, 64, 32, 0.5f, kBlue);
  cw.clockwise = true;
  Scene({cw});
  EXPECT_EQ(Pixel(48, 16), kBlack);
}

TEST_F(Draw, CullEmulationWithoutCullControl) {
  c_->caps->cullControl = 0;
  VxD3dDeviceSetState(c_, vxD3D_RENDER_STATE, vxD3DRS_CULL, vxD3DCULL_CW);
  struct Case {
    uint32_t cull, kind;
    bool clockwise, drawn;
  } cases[] = {
      {vxD3DCULL_NONE, vxPRIM_TRIANGLE_LIST, true, true},
      {vxD3DCULL_NONE, vxPRIM_TRIANGLE_LIST, false, true},
      {vxD3DCULL_CW, vxPRIM_TRIANGLE_LIST, true, false},
      {vxD3DCULL_CW, vxPRIM_TRIANGLE_LIST, false, true},
      {vxD3DCULL_CCW, vxPRIM_TRIANGLE_LIST, true, true},
      {vxD3DCULL_CCW, vxPRIM_TRIANGLE_LIST, false, false},
      {vxD3DCULL_CCW, vxPRIM_TRIANGLE_STRIP, false, false},  // a strip cannot be reversed
      {vxD3DCULL_NONE, vxPRIM_TRIANGLE_STRIP, false, true},
      {7, vxPRIM_TRIANGLE_LIST, false, false},
  };
  for (const Case& k : cases) {
    c_->stateBlock->words[vxD3DSB_CULL] = k.cull;
    Quad q = Q(0, 0, 64, 32, 0.5f, kGreen);
    q.clockwise = k.clockwise;
    q.kind = k.kind;
    Scene({q});
    EXPECT_EQ(Pixel(20, 10), k.drawn ? kGreen : kBlack)
        << "cull " << k.cull << " kind " << k.kind << " cw " << k.clockwise;
  }
}

TEST_F(Draw, RenderPassesRepeatTheSceneOnce) {
  uint32_t three = 3;
  ASSERT_EQ(desc_.table.SendCommand(word_, 5, &three), 1u);
  const uint64_t before = c_->display->PresentCount();
  Scene({Q(0, 0, 64, 32, 0.5f, kGreen)});
  EXPECT_EQ(c_->display->PresentCount(), before + 3);
  EXPECT_EQ(c_->renderPasses, 1u);
  Scene({Q(0, 0, 64, 32, 0.5f, kGreen)});
  EXPECT_EQ(c_->display->PresentCount(), before + 4);
  // Zero passes: the next scene is not drawn at all (no clear, no present), the one after
  // once.
  uint32_t zero = 0;
  ASSERT_EQ(desc_.table.SendCommand(word_, 5, &zero), 1u);
  Scene({Q(0, 0, 64, 32, 0.5f, kRed)});
  EXPECT_EQ(c_->display->PresentCount(), before + 4);
  EXPECT_EQ(Pixel(20, 10), kGreen);
  EXPECT_EQ(c_->renderPasses, 1u);
  Scene({Q(0, 0, 64, 32, 0.5f, kRed)});
  EXPECT_EQ(c_->display->PresentCount(), before + 5);
}

// The second stage of a block on a one-stage device is its own pass, with its coordinates
// taken from outside the vertices; a repeated scene must find the first pass's own again.
TEST_F(Draw, SecondPassKeepsFirstPassCoordinatesAcrossRepetitions) {
  ASSERT_TRUE(c_->caps->blendModes[3]);
  c_->caps->stagesPerPass = 1;
  const VxDriverHandle redGreen = Texture(kRed565, kGreen565), white = Texture(0xFFFF, 0xFFFF);
  for (uint32_t passes : {1u, 2u}) {
    ASSERT_EQ(desc_.table.SendCommand(word_, 5, &passes), 1u);
    Quad q = Q(0, 0, 64, 32, 0.5f);
    q.textures = {redGreen, white};
    q.u0 = 0.25f;  // red in the first texture
    q.u1 = 0.75f;  // green there
    Scene({q});
    EXPECT_EQ(Pixel(20, 10), kRed) << passes << " repetitions";
  }
}

TEST_F(Draw, UnloadedTextureIsNotBound) {
  VxDriverHandle red = Texture(kRed565, kRed565);
  ASSERT_EQ(desc_.table.BeginScene(word_, 0, 7), 1u);
  Quad q = Q(0, 0, 64, 32, 0.5f);
  q.textures = {red};
  ASSERT_EQ(Record(q), 1u);
  ASSERT_EQ(desc_.table.UnloadTexture(word_, &red), 1u);
  ASSERT_EQ(desc_.table.EndScene(word_), 1u);
  // Drawn untextured (white), never from the released record.
  EXPECT_EQ(Pixel(20, 10), kWhite);
}

}  // namespace

namespace {

using namespace testdraw;

// A material without a colour-writing feature leaves the lock's colours as the driver handed
// them out. Earlier frames left transparent black in the same vertex memory; the blended
// batches of one material must still be drawn (the alpha test drops an alpha of 0), however
// far into the frame's vertices they lie.
TEST_F(Draw, UnwrittenVertexColoursStartOpaqueWhite) {
  std::vector<Quad> quads;
  for (int i = 0; i < 32; ++i) {
    const float x = float((i % 8) * 8), y = float((i / 8) * 8);
    quads.push_back(Q(x, y, x + 8, y + 8, 0.5f, 0x00000000, 127));
  }
  for (uint32_t n = 0; n <= vxD3D_SCENE_BUFFERS; ++n) Scene(quads);
  for (Quad& q : quads) q.colours = false;
  Scene(quads);
  for (int i = 0; i < 32; ++i) {
    const int x = (i % 8) * 8 + 4, y = (i / 8) * 8 + 4;
    EXPECT_NE(Pixel(x, y), kBlack) << "quad " << i;
  }
}

}  // namespace
