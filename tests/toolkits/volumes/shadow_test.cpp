// Shadow volumes and shadow texture volumes: the greys of the halved ramp through the light
// modifier, hooking onto "Sun" alone and unhooking at destroy, the texture mapping solved from
// the first triangle, texels, wrapping, the circle answers, the shared image cache, and the
// images and meshes refused without failing the world.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/toolkits/volumes/volume_fixture.h"

namespace {

// A mesh record as the renderer hands it to the light: vertices at the stride, a bounding
// sphere and an optional world matrix.
struct MeshInfo {
  std::vector<VxVector> positions;
  VxBoundingVolume bounds{};
  VxFeatureRenderInfo info{};
  std::vector<uint32_t> colours;
  MeshInfo(std::vector<VxVector> p, VxVector centre, float radius) : positions(std::move(p)) {
    bounds.flags = 3;
    bounds.centre = centre;
    bounds.radius = radius;
    info.tag = vxFEATURE_INFO_TAG;
    info.bounds = &bounds;
    info.vertexCount = uint32_t(positions.size());
    info.positions = positions.data();
    info.positionStride = sizeof(VxVector);
    colours.assign(positions.size(), 0xDEADu);
  }
};

// The colour of a 5-6-5 texel as the shadow modifier gives it.
uint32_t Factor(uint16_t p) {
  uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
  return b * 8 | (g * 4) << 8 | (r * 8) << 16;
}

// A different texel at every (column, row) of a side of up to 128.
uint16_t TexelAt(uint32_t x, uint32_t y) {
  return datakit::Pixel565(x & 31, (y * 2 + x / 32) & 63, (x + y) & 31);
}

std::vector<uint16_t> Pattern(uint32_t side) {
  std::vector<uint16_t> p;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) p.push_back(TexelAt(x, y));
  return p;
}

bool Hooked(VxLightFrame* light, VxLightModifier function, const void* volume) {
  for (uint32_t i = 0; i < light->modifierCount; ++i)
    if (light->modifiers[i].function == function &&
        light->modifiers[i].a == reinterpret_cast<uintptr_t>(volume))
      return true;
  return false;
}

class Shadow : public Volumes {};

TEST_F(Shadow, VolumeGreysReachTheMinAtHalfTheCentreDistance) {
  auto* v = Make<ShadowVolume>(VxShadowVolumeGetType(), kSquare);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->lightName, "Sun");
  for (uint32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(v->volume.centreDistances[i], 2.5f);
  MeshInfo m({{-1, 0, 5}, {0, 0, 5}, {1.25f, 0, 5}, {2.5f, 0, 5}, {4, 0, 6}, {5, 0, 5}}, {5, 0, 5},
             20);
  auto* fn = VxShadowVolumeLightModifier;
  EXPECT_EQ(fn(nullptr, &m.info, m.colours.data(), reinterpret_cast<uintptr_t>(v), 0), 1u);
  // Outside, on the outline, a quarter of the way in (0.75), then the min (127 x 0.5 to even).
  const uint32_t grey[] = {127, 127, 95, 64, 64, 64};
  for (size_t i = 0; i < m.colours.size(); ++i) EXPECT_EQ(m.colours[i], grey[i] * 0x010101u) << i;
  // The world matrix carries the vertices.
  VxMatrix shift;
  VxMatrixSetIdentity(&shift);
  VxVector by{-100, 0, 0};
  VxMatrixTranslate(&shift, &by, vxCOMBINE_REPLACE);
  MeshInfo moved({{101.25f, 0, 5}}, {5, 0, 5}, 20);
  moved.info.world = &shift;
  EXPECT_EQ(fn(nullptr, &moved.info, moved.colours.data(), reinterpret_cast<uintptr_t>(v), 0), 1u);
  EXPECT_EQ(moved.colours[0], 95u * 0x010101u);
  // A mesh whose sphere misses the circle, or lies wholly outside one edge, is not visited.
  for (VxVector c : {VxVector{50, 0, 50}, VxVector{-3, 0, 5}}) {
    MeshInfo away({{5, 0, 5}}, c, 1);
    EXPECT_EQ(fn(nullptr, &away.info, away.colours.data(), reinterpret_cast<uintptr_t>(v), 0), 0u);
    EXPECT_EQ(away.colours[0], 0xDEADu);
  }
}

TEST_F(Shadow, VolumesHookOntoSunAloneAndLeaveWithTheirDestroy) {
  VxLightFrame* lamp = Light("Lamp");
  ASSERT_NE(lamp, nullptr);
  auto* early = Make<ShadowVolume>(VxShadowVolumeGetType(), kSquare);
  ASSERT_NE(early, nullptr);
  // No "Sun" yet: nothing is installed.
  EXPECT_EQ(Send(early, vxOBJMSG_ADD_TO_WORLD), 0u);
  EXPECT_EQ(early->light, nullptr);
  EXPECT_EQ(lamp->modifierCount, 0u);

  VxLightFrame* sun = Light("Sun");
  ASSERT_NE(sun, nullptr);
  Put("shade.img", datakit::WriteImg565(16, 16, Pattern(16)));
  ASSERT_EQ(Load({datakit::ShadowTextureObject(
                     datakit::FlatMesh("shadowmat", kSquare, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}))},
                 {Textured("shadowmat", "shade")}),
            1);
  auto* tex = All<ShadowTextureVolume>(VxShadowTextureVolumeGetType()).at(0);
  ASSERT_EQ(tex->ready, 1u);
  auto* v = Make<ShadowVolume>(VxShadowVolumeGetType(), kSquare);
  ASSERT_NE(v, nullptr);
  for (void* o : {static_cast<void*>(v), static_cast<void*>(tex)}) {
    EXPECT_EQ(Send(o, vxOBJMSG_ADD_TO_WORLD), 0u);
    EXPECT_EQ(Send(o, vxOBJMSG_ADD_TO_WORLD), 0u);  // a second add installs nothing more
  }
  EXPECT_EQ(v->light, sun);
  EXPECT_EQ(sun->modifierCount, 2u);
  EXPECT_TRUE(Hooked(sun, VxShadowVolumeLightModifier, v));
  EXPECT_TRUE(Hooked(sun, VxShadowTextureLightModifier, tex));
  EXPECT_EQ(lamp->modifierCount, 0u);
  // Once destroyed, the light no longer calls them.
  VxObjectDestroy(&v->volume.base.world.header);
  EXPECT_EQ(sun->modifierCount, 1u);
  EXPECT_TRUE(Hooked(sun, VxShadowTextureLightModifier, tex));
  VxObjectDestroy(&tex->base.world.header);
  EXPECT_EQ(sun->modifierCount, 0u);
}

class ShadowTexture : public Volumes {
 protected:
  // A volume of the mesh over the named texture (its image file written from the pattern).
  ShadowTextureVolume* Make(const datakit::MeshChunkData& mesh,
                            const std::string& texture = "shade", uint32_t side = 16,
                            std::array<float, 3> offset = {0, 0, 0}) {
    Put(texture + ".img", datakit::WriteImg565(side, side, Pattern(side)));
    if (Load({datakit::ShadowTextureObject(mesh, {}, offset)},
             {Textured(mesh.material, texture)}) != 1)
      return nullptr;
    auto all = All<ShadowTextureVolume>(VxShadowTextureVolumeGetType());
    return all.empty() ? nullptr : all.back();
  }
  static uint32_t ShadeOne(ShadowTextureVolume* v, VxVector p) {
    uint32_t c = 0xDEAD;
    VxVolumeShadeRequest r{1, &p.x, 12, nullptr, nullptr, 2, &c};
    EXPECT_EQ(Send(v, vxVOLUMEMSG_INTENSITY_LIST, reinterpret_cast<uintptr_t>(&r)), 0u);
    return c;
  }
};

TEST_F(ShadowTexture, MappingFromTheFirstTriangleReproducesEveryVertex) {
  // A skewed convex quad with texture coordinates affine in x and z, placed by its frame.
  const datakit::OutlineXZ quad = {{0, 0}, {1, 9}, {9, 8}, {8, -1}};
  std::vector<std::array<float, 2>> uv;
  for (const auto& p : quad)
    uv.push_back({0.1f * p[0] + 0.02f * p[1] + 0.3f, -0.03f * p[0] + 0.12f * p[1] + 0.1f});
  ShadowTextureVolume* v =
      Make(datakit::FlatMesh("skewed", quad, uv, 2.0f), "shade", 16, {10, 0, 20});
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->ready, 1u);
  EXPECT_EQ(v->edgeCount, 4u);
  EXPECT_EQ(v->edgeCapacity, 4u);
  const float* m = v->mapping;
  for (size_t i = 0; i < quad.size(); ++i) {
    float x = quad[i][0] + 10, z = quad[i][1] + 20;
    EXPECT_NEAR(m[0] * x + m[1] * z + m[2], uv[i][0], 1e-4f) << i;
    EXPECT_NEAR(m[3] * x + m[4] * z + m[5], uv[i][1], 1e-4f) << i;
  }
  // The edges are the outline's: inside is inside the placed quad.
  EXPECT_NE(ShadeOne(v, {15, 0, 24}), vxVOLUME_GREY_NEUTRAL);
  EXPECT_EQ(ShadeOne(v, {5, 0, 24}), vxVOLUME_GREY_NEUTRAL);
  EXPECT_EQ(ShadeOne(v, {15, 0, 30}), vxVOLUME_GREY_NEUTRAL);
  // The bounds are the updated clump's.
  EXPECT_FLOAT_EQ(v->bounds.max.x, 19.0f);
  EXPECT_FLOAT_EQ(v->bounds.min.z, 19.0f);
}

TEST_F(ShadowTexture, TexelsRepeatOverThePlaneAtTheImageSide) {
  // 32 x 32 units over 16 x 16 texels: u = x / 16, so one texel a unit, repeated twice.
  ShadowTextureVolume* v16 = Make(datakit::FlatMesh("m16", {{-16, 0}, {-16, 32}, {16, 32}, {16, 0}},
                                                    {{-1, 0}, {-1, 2}, {1, 2}, {1, 0}}));
  ASSERT_NE(v16, nullptr);
  ASSERT_EQ(v16->ready, 1u);
  const struct {
    VxVector p;
    uint32_t x, y;
  } cases16[] = {
      {{3.2f, 0, 5.4f}, 3, 5},  {{-12.8f, 0, 5.4f}, 3, 5},
      {{3.2f, 0, 21.4f}, 3, 5}, {{0, 0, 0}, 0, 0},
      {{15.6f, 0, 0.4f}, 0, 0}, {{14.5f, 0, 1.5f}, 14, 2},  // halves to even
  };
  for (const auto& c : cases16)
    EXPECT_EQ(ShadeOne(v16, c.p), Factor(TexelAt(c.x, c.y))) << c.p.x << "," << c.p.z;
  // Outside the mesh the light is left alone.
  EXPECT_EQ(ShadeOne(v16, {17, 0, 5}), vxVOLUME_GREY_NEUTRAL);
  EXPECT_EQ(ShadeOne(v16, {3, 0, -0.5f}), vxVOLUME_GREY_NEUTRAL);
  EXPECT_EQ(ShadeOne(v16, {NAN, 0, 3}), vxVOLUME_GREY_NEUTRAL);

  // A side of 64 over the same coordinates wraps at 64 texels: 4 texels a unit.
  ShadowTextureVolume* v64 = Make(datakit::FlatMesh("m64", {{0, 0}, {0, 32}, {32, 32}, {32, 0}},
                                                    {{0, 0}, {0, 2}, {2, 2}, {2, 0}}),
                                  "shade64", 64);
  ASSERT_NE(v64, nullptr);
  ASSERT_EQ(v64->ready, 1u);
  EXPECT_EQ(ShadeOne(v64, {4, 0, 8}), Factor(TexelAt(16, 32)));
  EXPECT_EQ(ShadeOne(v64, {20, 0, 24}), Factor(TexelAt(16, 32)));
  EXPECT_EQ(ShadeOne(v64, {12, 0, 8}), Factor(TexelAt(48, 32)));
  EXPECT_NE(Factor(TexelAt(16, 32)), Factor(TexelAt(48, 32)));
}

TEST_F(ShadowTexture, CircleAnswersAndTheModifier) {
  ShadowTextureVolume* v = Make(datakit::FlatMesh("m", {{0, 0}, {0, 16}, {16, 16}, {16, 0}},
                                                  {{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->ready, 1u);
  EXPECT_FLOAT_EQ(v->bounds.radius, 8.0f * std::sqrt(2.0f));
  const struct {
    VxVector c;
    float r;
    uint32_t result;
  } cases[] = {
      {{8, 0, 8}, 1, vxVOLUME_INSIDE},
      {{8, 50, 12}, 1, vxVOLUME_INSIDE},
      {{8, 0, 20}, 1, vxVOLUME_CROSSING},
      {{8, 0, 30}, 1, vxVOLUME_OUTSIDE},
  };
  for (const auto& c : cases) {
    VxBoundingVolume q{};
    q.centre = c.c;
    q.radius = c.r;
    uint32_t result = 77;
    EXPECT_EQ(Send(v, vxVOLUMEMSG_CONTAINS, reinterpret_cast<uintptr_t>(&q),
                   reinterpret_cast<uintptr_t>(&result)),
              0u);
    EXPECT_EQ(result, c.result) << c.c.z << " r " << c.r;
  }
  // Intensity is answered with nothing written, and not reported.
  float point[3] = {8, 0, 8}, out = -7;
  EXPECT_EQ(Send(v, vxVOLUMEMSG_INTENSITY, reinterpret_cast<uintptr_t>(point),
                 reinterpret_cast<uintptr_t>(&out)),
            0u);
  EXPECT_EQ(out, -7.0f);
  EXPECT_FALSE(Logged("unable to process"));
  // The modifier: a factor for every vertex near it, nothing for a mesh away from it.
  MeshInfo near({{3.2f, 0, 5.4f}, {40, 0, 8}}, {8, 0, 20}, 5);
  EXPECT_EQ(VxShadowTextureLightModifier(nullptr, &near.info, near.colours.data(),
                                         reinterpret_cast<uintptr_t>(v), 0),
            1u);
  EXPECT_EQ(near.colours[0], Factor(TexelAt(3, 5)));
  EXPECT_EQ(near.colours[1], vxVOLUME_GREY_NEUTRAL);
  MeshInfo away({{3.2f, 0, 5.4f}}, {8, 0, 40}, 5);
  EXPECT_EQ(VxShadowTextureLightModifier(nullptr, &away.info, away.colours.data(),
                                         reinterpret_cast<uintptr_t>(v), 0),
            0u);
  EXPECT_EQ(away.colours[0], 0xDEADu);
}

TEST_F(ShadowTexture, OneSharedImageWhateverTheNamesCase) {
  const datakit::OutlineXZ square = {{0, 0}, {0, 16}, {16, 16}, {16, 0}};
  const std::vector<std::array<float, 2>> uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  ShadowTextureVolume* a = Make(datakit::FlatMesh("first", square, uv), "shade");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->image, nullptr);
  // The second material names the file in capitals.
  ASSERT_EQ(Load({datakit::ShadowTextureObject(datakit::FlatMesh("second", square, uv))},
                 {Textured("second", "SHADE")}),
            1);
  auto all = All<ShadowTextureVolume>(VxShadowTextureVolumeGetType());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]->image, a->image);
  EXPECT_EQ(VxShadowTextureLoad("Shade"), a->image);
  EXPECT_EQ(VxShadowTextureGetCount(), 1u);
  // The cache keeps its image after the volumes go.
  VxObjectDestroyAll();
  EXPECT_EQ(VxShadowTextureGetCount(), 1u);
  EXPECT_NE(VxShadowTextureLoad("SHADE"), nullptr);
}

TEST_F(ShadowTexture, ImagesThatAreNotSquare565OfTheFourSidesAreRefused) {
  const uint32_t argb1555[5] = {16, 0x8000, 0x7C00, 0x03E0, 0x001F};
  const struct {
    const char* file;
    std::vector<uint8_t> bytes;
    bool reported = true;
  } cases[] = {
      {"rgb.bmp", datakit::WriteBmp24(16, 16, std::vector<uint8_t>(16 * 16 * 3, 0x40))},
      {"wide.img", datakit::WriteImg565(32, 16, std::vector<uint16_t>(32 * 16, 0x1234))},
      {"tiny.img", datakit::WriteImg565(8, 8, std::vector<uint16_t>(64, 0x1234))},
      {"huge.img", datakit::WriteImg565(256, 256, std::vector<uint16_t>(256 * 256, 0x1234))},
      {"odd.img", datakit::WriteImg565(48, 48, std::vector<uint16_t>(48 * 48, 0x1234))},
      {"alpha.img", datakit::WriteImg(16, 16, argb1555, {std::vector<uint8_t>(512, 0x11)})},
      {"nopixels.img", datakit::WriteImg565(16, 16, {}), false},
  };
  for (const auto& c : cases) {
    plat::LogCaptureBegin();
    Put(c.file, c.bytes);
    std::string name(c.file, std::strchr(c.file, '.'));
    EXPECT_EQ(VxShadowTextureLoad(name.c_str()), nullptr) << c.file;
    EXPECT_EQ(Logged("not a square 16-bit 5-6-5 image"), c.reported) << c.file;
  }
  EXPECT_EQ(VxShadowTextureGetCount(), 0u);
  // Missing files, empty and over-long names give none either.
  EXPECT_EQ(VxShadowTextureLoad("missing"), nullptr);
  EXPECT_EQ(VxShadowTextureLoad(""), nullptr);
  EXPECT_EQ(VxShadowTextureLoad(nullptr), nullptr);
  plat::LogCaptureBegin();
  EXPECT_EQ(VxShadowTextureLoad("a_shadow_texture_name_of_forty_letters__"), nullptr);
  EXPECT_TRUE(Logged("longer than 31"));
  // The four sides, and the empty image the writer can make (which the reader refuses).
  for (uint32_t side : {16u, 32u, 64u, 128u}) {
    std::string name = "ok" + std::to_string(side);
    Put(name + ".img", datakit::WriteImg565(side, side, Pattern(side)));
    VxImage* im = VxShadowTextureLoad(name.c_str());
    ASSERT_NE(im, nullptr) << side;
    EXPECT_EQ(im->width, side);
    const uint8_t* last = im->levels[0]->data + 2 * (side * side - 1);
    EXPECT_EQ(uint32_t(last[0] | last[1] << 8), TexelAt(side - 1, side - 1)) << side;
  }
  Put("empty.img", datakit::WriteImg565(0, 0, {}));
  EXPECT_EQ(VxShadowTextureLoad("empty"), nullptr);
  EXPECT_EQ(VxShadowTextureGetCount(), 4u);
}

TEST_F(ShadowTexture, MeshesThatGiveNoShadeAreRefusedWithoutFailingTheWorld) {
  Put("shade.img", datakit::WriteImg565(16, 16, Pattern(16)));
  Put("bad.img", datakit::WriteImg565(8, 8, Pattern(8)));
  const std::vector<std::array<float, 2>> uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  datakit::MeshChunkData twice =
      datakit::FlatMesh("twice", {{0, 0}, {0, 10}, {10, 0}}, {{0, 0}, {0, 1}, {1, 0}});
  twice.triangles.push_back(twice.triangles[0]);  // six outline edges for an array of four
  datakit::MeshChunkData bare = datakit::FlatMesh("bare", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, {});
  const struct {
    const char* what;
    datakit::WorldObjectData object;
    datakit::MaterialChunkData material;
    const char* message;
  } cases[] = {
      {"first triangle on a line",
       datakit::ShadowTextureObject(datakit::FlatMesh("line",
                                                      {{0, 0}, {0, 5}, {0, 10}, {10, 10}, {10, 0}},
                                                      {{0, 0}, {0, 0.5f}, {0, 1}, {1, 1}, {1, 0}})),
       Textured("line", "shade"), "no texture mapping"},
      {"no texture coordinates", datakit::ShadowTextureObject(bare), Textured("bare", "shade"),
       "no texture coordinates"},
      {"the same triangle twice", datakit::ShadowTextureObject(twice), Textured("twice", "shade"),
       "not flat and convex"},
      {"no texture", datakit::ShadowTextureObject(datakit::FlatMesh("plain", kSquare, uv)),
       Textured("plain", ""), "no textured material"},
      {"an image of side 8", datakit::ShadowTextureObject(datakit::FlatMesh("small", kSquare, uv)),
       Textured("small", "bad"), "not a square"},
      {"a spline as the root",
       datakit::VolumeObject("ShadowTextureVolume", {}, datakit::VolumeOutline(kSquare)),
       Textured("unused", ""), "holds no geometry"},
  };
  VxLightFrame* sun = Light("Sun");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plat::LogCaptureBegin();
    ASSERT_EQ(Load({c.object}, {c.material}), 1);
    EXPECT_TRUE(Logged(c.message));
    auto all = All<ShadowTextureVolume>(VxShadowTextureVolumeGetType());
    ASSERT_FALSE(all.empty());
    ShadowTextureVolume* v = all.back();
    EXPECT_EQ(v->ready, 0u);
    EXPECT_EQ(ShadeOne(v, {2, 0, 2}), vxVOLUME_GREY_NEUTRAL);
    Send(v, vxOBJMSG_ADD_TO_WORLD);
    MeshInfo m({{2, 0, 2}}, {2, 0, 2}, 1);
    for (uint32_t i = 0; i < sun->modifierCount; ++i)
      EXPECT_EQ(sun->modifiers[i].function(sun, &m.info, m.colours.data(), sun->modifiers[i].a, 0),
                0u);
    EXPECT_EQ(m.colours[0], 0xDEADu);
  }
  // Files hold no mesh without triangles, but a geometry made in memory may: a copy of the
  // last clump with its triangles taken away.
  auto all = All<ShadowTextureVolume>(VxShadowTextureVolumeGetType());
  ShadowTextureVolume* small = all[all.size() - 2];
  VxClump* copy = VxClumpCopy(small->base.world.clump);
  ASSERT_NE(copy, nullptr);
  reinterpret_cast<VxGeometryFrame*>(copy->root)->geometry->meshes[0].triangleCount = 0;
  VxUserData ud{};
  VxWorldObjectRecord record{copy, &ud};
  plat::LogCaptureBegin();
  auto* none = reinterpret_cast<ShadowTextureVolume*>(
      VxObjectCreate(VxShadowTextureVolumeGetType(), reinterpret_cast<uintptr_t>(copy),
                     reinterpret_cast<uintptr_t>(&record)));
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(Logged("no triangle"));
  EXPECT_EQ(none->ready, 0u);
  EXPECT_EQ(none->edges, nullptr);
}

}  // namespace
