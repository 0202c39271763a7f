// Channel environment mapping: which meshes are mapped and to which channel, front faces
// only, the cylindrical mapping and its seam, zero normals, bounded overlays, and the fade.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/toolkits/effects/effects_fixture.h"

namespace {

using effectstest::Effects;
using effectstest::MeshSpec;
using effectstest::Quad;

class ChanEnv : public Effects {
 protected:
  void SetUp() override {
    Effects::SetUp();
    for (int i = 0; i < 2; ++i) {
      env_.materials[i] = VxMaterialCreate();
      ASSERT_NE(env_.materials[i], nullptr);
    }
    env_.radius = 4.0f;
    env_.alphaFactor = 1.0f;
    env_.alpha = 1.0f;
    env_.colour = 0xFFFFFFFF;
    env_.changed = 1;
    camera_ = VxFrameCreate(vxFRAME_KIND_BASE, nullptr, nullptr);
    ASSERT_NE(camera_, nullptr);
    VxMatrixSetIdentity(&camera_->world);
    camera_->world.at = {0.0f, 0.0f, -1.0f};  // looking down -z at faces that point +z
  }
  void TearDown() override {
    VxFrameDestroy(&camera_);
    for (VxMaterial*& m : env_.materials) VxMaterialDestroy(&m);
    Effects::TearDown();
  }
  // Triangles of each channel's overlay after a render of the clump.
  std::vector<uint32_t> Render(VxClump* c) {
    EXPECT_EQ(VxChanEnvRender(c, &env_, camera_), 1);
    std::vector<uint32_t> counts;
    for (uint32_t ch = 0; ch < 2; ++ch) {
      const VxImmMesh* m = VxChanEnvGetMesh(ch);
      counts.push_back(m ? m->triangleCount : 0);
      if (m) {
        EXPECT_EQ(m->vertexCount, 3 * m->triangleCount);
        EXPECT_EQ(m->material, nullptr) << "materials are let go after drawing";
      }
    }
    return counts;
  }
  VxChanEnvRecord env_{};
  VxFrame* camera_ = nullptr;
};

TEST_F(ChanEnv, MaterialNamesPickTheChannel) {
  const std::string name32 = "(CH[0])" + std::string(25, 'x');
  const std::string name33 = name32 + "x";
  const struct {
    std::string material;
    std::vector<uint32_t> triangles;  // channel 0, channel 1
  } cases[] = {
      {"hull (CH[0])", {2, 0}},   {"(CH[1]) glass", {0, 2}},
      {"(CH[0])(CH[1])", {0, 2}},  // channel 1 wins
      {"(CH[1])(CH[0])", {0, 2}}, {"(ch[0])", {0, 0}},
      {"plain", {0, 0}},          {name32, {2, 0}},
      {name33, {0, 0}},  // longer names are never mapped
  };
  for (const auto& c : cases) {
    VxClump* clump = MakeClump({Quad(c.material)});
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(Render(clump), c.triangles) << c.material;
  }
}

TEST_F(ChanEnv, OnlyFrontFacesAreDrawnLiftedAlongTheirNormals) {
  MeshSpec back = Quad("(CH[0]) back", 5.0f);
  for (auto& t : back.triangles) std::swap(t[1], t[2]);  // facing -z, away from the camera
  VxClump* c = MakeClump({Quad("(CH[0]) front"), back});
  EXPECT_EQ(Render(c), (std::vector<uint32_t>{2, 0}));
  const VxImmMesh* m = VxChanEnvGetMesh(0);
  ASSERT_NE(m, nullptr);
  for (uint32_t i = 0; i < m->vertexCount; ++i) {
    EXPECT_FLOAT_EQ(m->positions[i].z, 0.005f) << i;
    EXPECT_LT(m->positions[i].x, 2.0f) << "no vertex of the back quad";
    EXPECT_EQ(m->colours[i], 0xFFFFFFFFu);
    EXPECT_EQ(m->specular[i], 0xFF000000u);
  }
  EXPECT_EQ(m->triangles[3], 3u);
  EXPECT_EQ(m->triangles[5], 5u);
  // Seen from behind, the back quad is the front one.
  camera_->world.at = {0.0f, 0.0f, 1.0f};
  EXPECT_EQ(Render(c), (std::vector<uint32_t>{2, 0}));
  EXPECT_GT(VxChanEnvGetMesh(0)->positions[0].x, 2.0f);
}

TEST_F(ChanEnv, TheNormalHitMapsAroundTheCylinder) {
  // One triangle per case, every vertex on the sphere's y axis or off it; the normal decides
  // where it meets the sphere of radius 4 about the origin.
  const struct {
    const char* what;
    VxVector position, normal;
    float u, v;
  } cases[] = {
      {"+z", {0, 0, 0}, {0, 0, 1}, 0.25f, 0.5f},
      {"-x", {0, 0, 0}, {-1, 0, 0}, 0.5f, 0.5f},
      {"up the axis", {0, 0, 0}, {0, 1, 0}, 0.0f, 0.5f - 0.4999f},
      {"down the axis", {0, 1, 0}, {0, -2, 0}, 0.0f, 0.5f + 0.4999f},
      {"zero normal: the point itself", {0, 2, 0}, {0, 0, 0}, 0.0f, 0.5f - 0.5f * 0.4999f},
  };
  for (const auto& c : cases) {
    MeshSpec m;
    m.material = "(CH[0])";
    m.positions = {c.position, c.position, c.position};
    m.normals.assign(3, c.normal);
    m.triangles = {{0, 1, 2}};
    VxClump* clump = MakeClump({m});
    // A degenerate triangle faces no way: d = 0 counts as front.
    EXPECT_EQ(Render(clump), (std::vector<uint32_t>{1, 0})) << c.what;
    const VxImmMesh* o = VxChanEnvGetMesh(0);
    EXPECT_NEAR(o->texChannels[0][0].u, c.u, 2e-3f) << c.what;
    EXPECT_NEAR(o->texChannels[0][0].v, c.v, 2e-3f) << c.what;
    EXPECT_TRUE(std::isfinite(o->positions[0].x)) << c.what;
  }
  EXPECT_FLOAT_EQ(env_.invRadius, 0.25f);
}

TEST_F(ChanEnv, TrianglesOnThePlusXSideGetPastTheSeam) {
  // Normals towards +x, just above and below the x axis: angles near 0 and near 2 pi.
  MeshSpec m;
  m.material = "(CH[0])";
  m.positions = {{1, 0, -0.5f}, {1, 1, 0}, {1, 0, 0.5f}};
  m.normals = {{1, 0, -0.2f}, {1, 0, 0.2f}, {1, 0, 0.2f}};
  m.triangles = {{0, 2, 1}};
  VxClump* c = MakeClump({m});
  camera_->world.at = {1.0f, 0.0f, 0.0f};
  EXPECT_EQ(Render(c), (std::vector<uint32_t>{1, 0}));
  const VxImmMesh* o = VxChanEnvGetMesh(0);
  float u0 = o->texChannels[0][0].u, u1 = o->texChannels[0][1].u, u2 = o->texChannels[0][2].u;
  // The vertex below the axis keeps its u near 1; the two above move from near 0 to past 1.
  EXPECT_GT(u0, 0.9f);
  EXPECT_LT(u0, 1.0f);
  EXPECT_GT(u1, 1.0f);
  EXPECT_GT(u2, 1.0f);
  EXPECT_LT(std::fabs(u2 - u0), 0.2f);
}

TEST_F(ChanEnv, OverlaysGrowForLargerMeshesAndNeverOverflow) {
  VxClump* small = MakeClump({Quad("(CH[1])")});
  Render(small);
  const VxImmMesh* first = VxChanEnvGetMesh(1);
  // The same clump again reuses the overlay.
  Render(small);
  EXPECT_EQ(VxChanEnvGetMesh(1), first);
  // A mesh of more triangles than 16-bit indices reach: a full overlay takes no more.
  MeshSpec big;
  big.material = "(CH[1]) big";
  const uint32_t quads = 11000;  // 22000 triangles, 66000 overlay vertices
  for (uint32_t q = 0; q < quads; ++q) {
    float x = float(q % 100) * 3.0f, y = float(q / 100) * 3.0f;
    uint16_t b = uint16_t(big.positions.size() % 65536);
    if (big.positions.size() + 4 > 65535) break;
    big.positions.insert(big.positions.end(),
                         {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}});
    big.normals.insert(big.normals.end(), 4, VxVector{0, 0, 1});
    big.triangles.push_back({b, uint16_t(b + 1), uint16_t(b + 2)});
    big.triangles.push_back({b, uint16_t(b + 2), uint16_t(b + 3)});
  }
  VxClump* large = MakeClump({big});
  std::vector<uint32_t> counts = Render(large);
  EXPECT_EQ(counts[1], 65535u / 3);
  EXPECT_LE(VxChanEnvGetMesh(1)->vertexCount, 65535u);
  // Back to the small one: the overlay stays as large as it became.
  const VxImmMesh* grown = VxChanEnvGetMesh(1);
  EXPECT_EQ(Render(small), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(VxChanEnvGetMesh(1), grown);
}

TEST_F(ChanEnv, ARecordWithoutAMaterialIsRefused) {
  VxClump* c = MakeClump({Quad("(CH[0])")});
  VxMaterial* kept = env_.materials[1];
  env_.materials[1] = nullptr;
  EXPECT_EQ(VxChanEnvRender(c, &env_, camera_), 0);
  env_.materials[1] = kept;
  EXPECT_EQ(VxChanEnvRender(nullptr, &env_, camera_), 0);
  // A sphere without size maps nothing.
  env_.radius = 0.0f;
  EXPECT_EQ(Render(c), (std::vector<uint32_t>{0, 0}));
}

TEST_F(ChanEnv, TheFadeSetsAlphaColourAndTheChangedFlag) {
  const struct {
    float factor, value, alpha;
    uint32_t colour;
  } cases[] = {
      {1.0f, 2.0f, 1.0f, 0xFFFFFFFFu},  {1.0f, 0.5f, 0.5f, 0x7FFFFFFFu},
      {0.5f, 0.5f, 0.25f, 0x3FFFFFFFu}, {1.0f, -3.0f, 0.0f, 0x00FFFFFFu},
      {1.0f, NAN, 0.0f, 0x00FFFFFFu},
  };
  for (const auto& c : cases) {
    env_.alpha = 0.75f;
    env_.changed = 0;
    env_.alphaFactor = c.factor;
    EXPECT_EQ(VxChanEnvSetAlpha(&env_, c.value), 1);
    EXPECT_EQ(env_.alpha, c.alpha) << c.value;
    EXPECT_EQ(env_.colour, c.colour) << c.value;
    EXPECT_EQ(env_.changed, 1u) << c.value;
  }
  env_.changed = 0;
  VxChanEnvSetAlpha(&env_, NAN);
  EXPECT_EQ(env_.changed, 0u) << "the same alpha changes nothing";
  // A change recolours the overlay and is cleared by the render.
  VxChanEnvSetAlpha(&env_, 0.5f);
  VxClump* clump = MakeClump({Quad("(CH[0])")});
  Render(clump);
  EXPECT_EQ(env_.changed, 0u);
  EXPECT_EQ(VxChanEnvGetMesh(0)->colours[0], 0x7FFFFFFFu);
}

}  // namespace
