// Lens flares: the user-data keys (defaults, underscores, at most 8 glares, missing
// textures), visibility in front of the camera and on screen, the edge and distance fades,
// the alpha cut-off, the glares on the line through the screen centre and the turned halo.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/vxclump.h"
#include "engine/toolkits/effects/vxlensflare.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/skywriters.h"

namespace {

using datakit::LensFlareData;

class LensFlare : public rendertest::Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    ASSERT_EQ(VxLensFlareSystemOpen(0x8077), 1);
    for (const char* name : {"halo.bmp", "glare.bmp", "my halo.bmp"})
      Put(name, datakit::WriteBmp24(8, 8, std::vector<uint8_t>(8 * 8 * 3, 0xC0)));
    camera_ = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
    ASSERT_NE(camera_, nullptr);
    VxLensFlareEnable(camera_);
    eye_ = Camera({0, 0, 0}, 200, 100, 1, 1000);
    ASSERT_NE(eye_, nullptr);
  }
  void CloseToolkits() override {
    VxCameraDeactivate();
    VxObjectDestroyAll();
    if (camera_) VxObjectDestroy(&camera_->header);
    VxLensFlareSystemClose();
  }
  // A flare whose source is at the position, from the user data of the node.
  VxLensFlare* Make(const LensFlareData& d, VxVector at = {0, 0, 100}) {
    VxUserData u{};
    std::vector<std::string> lines = datakit::LensFlareUserData(d);
    u.lineCount = int32_t(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
      std::snprintf(u.lines[i], sizeof u.lines[i], "%s", lines[i].c_str());
    VxClump* clump = VxClumpCreate();
    clump->root = VxFrameCreate(vxFRAME_KIND_BASE, nullptr, nullptr);
    clump->root->clump = clump;
    VxMatrixSetIdentity(&clump->root->model);
    VxMatrixSetIdentity(&clump->root->world);
    clump->bounds.centre = at;
    VxWorldObjectRecord record{clump, &u};
    return reinterpret_cast<VxLensFlare*>(VxObjectCreate(VxLensFlareGetTypeId(),
                                                         reinterpret_cast<uintptr_t>(clump),
                                                         reinterpret_cast<uintptr_t>(&record)));
  }
  static LensFlareData Full() {
    LensFlareData d;
    d.haloTexture = "halo.bmp";
    d.haloSide = "40";
    d.glareTexture = "glare.bmp";
    d.positions = {0.5f, 1.0f, 2.0f};
    d.sides = {10, 20, 30};
    d.us = {0, 0.25f, 0.5f};
    d.vs = {0.5f, 0.75f, 0};
    return d;
  }
  // One render of the flare from the eye; the batches the driver received.
  std::vector<testdrv::Batch> Render(VxLensFlare* f) {
    recorder.batches.clear();
    EXPECT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
    VxCameraActivate(eye_);
    VxObjectSend(&f->base.header, vxOBJMSG_RENDER, 0, 0);
    VxCameraDeactivate();
    VxHLDEndScene(driver);
    return recorder.batches;
  }
  VxCameraObject* camera_ = nullptr;
  VxFrame* eye_ = nullptr;
};

TEST_F(LensFlare, TheUserDataGivesTexturesSizesAndAtMostEightGlares) {
  LensFlareData d = Full();
  d.haloTexture = "my_halo.bmp";  // underscores stand for spaces
  d.maxDistanceStart = "100.5";
  d.maxDistanceEnd = "200";
  d.positions = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, -1.5f};
  d.sides = {1, 2, 3};
  VxLensFlare* f = Make(d);
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->fadeStart, 100.5f);
  EXPECT_FLOAT_EQ(f->fadeEnd, 200.0f);
  ASSERT_NE(f->halo, nullptr);
  char name[64];
  VxMaterialGetName(f->halo, name);
  EXPECT_STREQ(name, "my halo.bmp");
  EXPECT_FLOAT_EQ(f->haloSide, 40.0f);
  ASSERT_NE(f->glare, nullptr);
  EXPECT_EQ(f->glareCount, 8u);
  EXPECT_FLOAT_EQ(f->glares[7].position, 0.8f);
  EXPECT_FLOAT_EQ(f->glares[2].side, 3.0f);
  EXPECT_FLOAT_EQ(f->glares[3].side, 0.0f);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(f->glares[i].texSide, 0.25f);
  EXPECT_FLOAT_EQ(f->glares[1].u, 0.25f);
  EXPECT_FLOAT_EQ(f->glares[1].v, 0.75f);

  LensFlareData plain;
  VxLensFlare* bare = Make(plain);
  ASSERT_NE(bare, nullptr);
  EXPECT_FLOAT_EQ(bare->fadeStart, 300.0f);
  EXPECT_FLOAT_EQ(bare->fadeEnd, 450.0f);
  EXPECT_EQ(bare->halo, nullptr);
  EXPECT_EQ(bare->glare, nullptr);
  EXPECT_EQ(bare->glareCount, 0u);
}

TEST_F(LensFlare, MissingTexturesLeaveTheirPartOut) {
  LensFlareData d = Full();
  d.haloTexture = "nohalo.bmp";
  d.glareTexture = "noglare.bmp";
  VxLensFlare* f = Make(d);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->halo, nullptr);
  EXPECT_EQ(f->glare, nullptr);
  EXPECT_TRUE(Logged("Texture 'nohalo.bmp' for LensFlare halo not found"));
  EXPECT_TRUE(Logged("Texture 'noglare.bmp' for LensFlare glares not found"));
  EXPECT_TRUE(Render(f).empty());
  // Not enabled at creation: nothing is read and nothing drawn.
  VxLensFlareDisable();
  VxLensFlare* off = Make(Full());
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->halo, nullptr);
  EXPECT_EQ(off->glareCount, 0u);
  VxLensFlareEnable(camera_);
  EXPECT_TRUE(Render(off).empty());
}

TEST_F(LensFlare, VisibilityAndTheFades) {
  struct Case {
    const char* what;
    VxVector at;
    bool visible;
    float alpha;
    size_t batches;  // glares and halo drawn
  };
  // The eye looks along +z; 100 units ahead the screen's 200 x 100 pixels span x -100..100.
  const Case cases[] = {
      {"straight ahead", {0, 0, 100}, true, 1.0f, 4},
      {"10% from the left edge", {-80, 0, 100}, true, 0.5f, 4},
      {"5% from the right and 10% from the bottom", {90, -40, 100}, true, 0.125f, 4},
      {"behind the camera", {0, 0, -100}, false, 0.0f, 0},
      {"off screen", {-150, 0, 100}, false, 0.0f, 0},
      {"halfway through the distance fade", {0, 0, 375}, true, 0.5f, 4},
      {"beyond the fade end", {0, 0, 451}, true, 0.0f, 0},
      {"alpha byte 10", {0, 0, 450.0f - 150.0f * 10.5f / 255.0f}, true, 10.5f / 255.0f, 0},
      {"alpha byte 11", {0, 0, 450.0f - 150.0f * 11.5f / 255.0f}, true, 11.5f / 255.0f, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VxLensFlare* f = Make(Full(), c.at);
    ASSERT_NE(f, nullptr);
    const size_t drawn = Render(f).size();
    EXPECT_EQ(f->visible, c.visible ? 1u : 0u);
    if (c.visible) {
      EXPECT_NEAR(f->alpha, c.alpha, 2e-3f);
      EXPECT_NEAR(f->depth, c.at.z, 1e-3f);
    }
    EXPECT_EQ(drawn, c.batches);
    VxObjectDestroy(&f->base.header);
  }
}

TEST_F(LensFlare, GlaresLieOnTheLineThroughTheCentreAndTheHaloTurns) {
  // Straight ahead (k = 1): every glare on the source.
  VxLensFlare* f = Make(Full(), {0, 0, 100});
  ASSERT_NE(f, nullptr);
  std::vector<testdrv::Batch> b = Render(f);
  ASSERT_EQ(b.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_GE(b[i].positions.size(), 12u);
    // The triangles (0, 1, 3) (1, 2, 3) as drawn: corner 0 (gx - h, gy - h) comes first,
    // corner 3 (gx + h, gy - h) third.
    const float h = f->glares[i].side / 2;
    EXPECT_NEAR(b[i].positions[0], 100 - h, 1e-3);
    EXPECT_NEAR(b[i].positions[1], 50 - h, 1e-3);
    EXPECT_NEAR(b[i].positions[6], 100 + h, 1e-3);
    EXPECT_NEAR(b[i].positions[7], 50 - h, 1e-3);
  }
  // At the centre the halo is turned by (p, q) = normalise(-1, 1): corner (-h, -h) goes to
  // (h (q - p), -h (p + q)), straight to the side.
  const float r = 20.0f * std::sqrt(2.0f);
  ASSERT_GE(b[3].positions.size(), 12u);
  EXPECT_NEAR(b[3].positions[0], 100.0f + r, 1e-3);
  EXPECT_NEAR(b[3].positions[1], 50.0f, 1e-3);
  VxObjectDestroy(&f->base.header);

  // Off to a side and up: k = cos of the angle, glare g at sqrt((1 - k) p) of the way.
  const VxVector at{-60, 20, 100};
  f = Make(Full(), at);
  ASSERT_NE(f, nullptr);
  b = Render(f);
  ASSERT_EQ(b.size(), 4u);
  const float k = 100.0f / std::sqrt(60.0f * 60 + 20 * 20 + 100 * 100);
  EXPECT_NEAR(f->k, k, 1e-5);
  float x = 0, y = 0;
  ASSERT_EQ(VxCameraProjectPoint(eye_, &at, &x, &y), 1);
  EXPECT_FLOAT_EQ(f->screenX, x);
  EXPECT_FLOAT_EQ(f->screenY, y);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const float s = std::sqrt((1 - k) * f->glares[i].position);
    const float h = f->glares[i].side / 2;
    EXPECT_NEAR(b[i].positions[0], x + s * (100 - x) - h, 0.05);
    EXPECT_NEAR(b[i].positions[1], y + s * (50 - y) - h, 0.05);
  }
}

TEST_F(LensFlare, FlaresJoinTheCameraAtTheirFirstUpdateWhileEnabled) {
  VxLensFlare* f = Make(Full());
  ASSERT_NE(f, nullptr);
  VxLensFlareDisable();
  VxObjectUpdateAll();
  EXPECT_EQ(f->marker, nullptr);
  VxLensFlareEnable(camera_);
  VxObjectUpdateAll();
  EXPECT_EQ(f->marker, camera_);
  VxObjectUpdateAll();  // once only
  EXPECT_EQ(VxCameraObjectRemoveObject(camera_, &f->base.header), 1);
}

TEST_F(LensFlare, TheSharedQuad) {
  const VxImmMesh* q = VxLensFlareGetQuad();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->vertexCount, 4u);
  EXPECT_EQ(std::vector<uint16_t>(q->triangles, q->triangles + 6),
            (std::vector<uint16_t>{0, 1, 3, 1, 2, 3}));
  EXPECT_EQ(q->renderPriority, 0x8077u);
  EXPECT_EQ(q->specular[0], 0xFF000000u);
  EXPECT_EQ(q->flags & 3u, 3u);
  EXPECT_EQ(VxLensFlareSystemClose(), 1);
  EXPECT_EQ(VxLensFlareGetQuad(), nullptr);
}

}  // namespace
