// The packed light arithmetic, byte for byte: one vertex at a time through each routine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/vxcommon.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxlightmath.h"

namespace {

class LightMath : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VxCommonOpen(nullptr), 1); }
  void TearDown() override { VxCommonClose(); }

  // A 16-byte normal record: floats, then the signed bytes.
  struct Normal {
    float x, y, z;
    int8_t b[4];
  };

  // Lights one vertex at the position with the normal bytes, starting from colour.
  static uint32_t Light(uint32_t type, const VxLightParams& l, uint32_t colour,
                        VxVector position = {0, 0, 0}, int8_t ny = 127,
                        uint32_t colour2 = 0xFFFFFF) {
    Normal n{0, 1, 0, {0, ny, 0, 0}};
    VxLightVertexRecord v{1, nullptr, nullptr, &position, 12, n.b, &n, 16, colour2};
    VxLightTarget t{1, &colour, 4};
    EXPECT_EQ(VxLightGetTypeRoutine(type)(&v, &l, &t), 1);
    return colour;
  }

  static VxLightParams White(float intensity, VxVector direction = {0, 1, 0}) {
    VxLightParams l{};
    l.direction = direction;
    l.range = 10;
    l.rangeSquared = 100;
    l.colour = 0xFFFFFF;
    uint16_t i = VxLightIntensityLane(intensity);
    l.intensity[0] = l.intensity[1] = l.intensity[2] = i;
    return l;
  }

  static void Resolve(uint32_t colour, uint32_t* diffuse, uint32_t* specular) {
    uint32_t pair[2] = {0, *specular};
    ASSERT_EQ(VxLightResolve(&colour, 4, 1, pair, 8), 1);
    *diffuse = pair[0];
    *specular = pair[1];
  }
};

TEST_F(LightMath, SignedBytesAndIntensityLanes) {
  const struct {
    float a;
    int8_t b;
  } bytes[] = {{1.0f, 127},
               {0.5f, 63},
               {0.0f, 0},
               {-0.5f, -64},
               {-1.0f, -127},
               {0.0078f, 0},
               {2.0f, 127},
               {-3.0f, -127},
               {1e30f, 127},
               {-1e30f, -127},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : bytes) EXPECT_EQ(VxLightToByte(c.a), c.b) << c.a;
  // The geometry code packs normals with the same bytes.
  for (int i = -1300; i <= 1300; ++i)
    ASSERT_EQ(VxLightToByte(i / 1000.0f), VxGeometryNormalToByte(i / 1000.0f)) << i;

  const struct {
    float intensity;
    uint16_t lane;
  } lanes[] = {{1.0f, 16},
               {2.0f, 32},
               {0.99f, 15},
               {0.0f, 0},
               {-1.0f, 0xFFF0},
               {4096.0f, 0},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : lanes) EXPECT_EQ(VxLightIntensityLane(c.intensity), c.lane);
}

TEST_F(LightMath, DirectionalExamplesAndResolve) {
  // Intensity 1.0: F = 127, t = 125; resolved diffuse 250, no specular.
  uint32_t c = Light(vxLIGHT_DIRECTIONAL, White(1.0f), 0);
  EXPECT_EQ(c, 0x007D7D7Du);
  uint32_t d, s = 0xAB000000u;
  Resolve(c, &d, &s);
  EXPECT_EQ(d, 0x00FAFAFAu);
  EXPECT_EQ(s, 0xAB000000u) << "the fog byte stays";

  // Intensity 2.0: F = 255, t = 251; diffuse 255 and specular 246.
  c = Light(vxLIGHT_DIRECTIONAL, White(2.0f), 0);
  EXPECT_EQ(c, 0x00FBFBFBu);
  s = 0x12345678u;
  Resolve(c, &d, &s);
  EXPECT_EQ(d, 0x00FFFFFFu);
  EXPECT_EQ(s, 0x12F6F6F6u);

  // A back face adds nothing.
  EXPECT_EQ(Light(vxLIGHT_DIRECTIONAL, White(2.0f), 0x00102030u, {0, 0, 0}, -127), 0x00102030u);
}

TEST_F(LightMath, PackedShareTable) {
  // (light colour, intensity, colour 2, normal byte y, start colour) -> colour.
  const struct {
    uint32_t colour;
    float intensity;
    uint32_t colour2;
    int8_t ny;
    uint32_t start;
    uint32_t expect;
  } cases[] = {
      {0xFFFFFF, 1.0f, 0xFFFFFF, 127, 0xC8C8C8, 0xFFFFFF},      // byte add saturates at 255
      {0xFFFFFF, 1.0f, 0xFFFFFF, 64, 0, 0x3E3E3E},              // dot 8128: 63 x 127 >> 7
      {0xFF0000, 1.0f, 0x00FF00, 127, 0, 0x000000},             // channels never cross
      {0x808080, 1.0f, 0xFFFFFF, 127, 0, 0x3F3F3F},             // F = (32 + 1) x 255 >> 7 = 65
      {0xFFFFFF, 4.0f, 0xFFFFFF, 127, 0, 0xFFFFFF},             // F = 510: t = 502, packed 255
      {0xFFFFFF, 5.0f, 0xFFFFFF, 127, 0, 0x797979},             // 319 x 255 wraps: F = 123
      {0xFFFFFF, 1.0f, 0xFFFFFF, 127, 0xFF000000, 0xFF7D7D7D},  // alpha lane adds nothing
      {0x00FFFFFF, -1.0f, 0xFFFFFF, 127, 0, 0xFFFFFF},          // lane 0xFFF0 wraps: F = 378
  };
  for (const auto& c : cases) {
    VxLightParams l = White(c.intensity);
    l.colour = c.colour;
    EXPECT_EQ(Light(vxLIGHT_DIRECTIONAL, l, c.start, {0, 0, 0}, c.ny, c.colour2), c.expect)
        << std::hex << c.colour << " " << c.intensity << " " << int(c.ny);
  }
}

TEST_F(LightMath, ModifierFactorsScaleTheShare) {
  // 127 keeps the light, 255 doubles it, 0 removes it; per channel.
  uint32_t factors = 0x00FF7F00u;
  VxLightParams l = White(1.0f);
  l.factors = &factors;
  l.factorStride = 4;
  EXPECT_EQ(Light(vxLIGHT_DIRECTIONAL, l, 0), 0x00FA7D00u);
  // Intensity 4.0 with factors takes the signed shift: 64260 counts as negative.
  l = White(4.0f);
  factors = 0x007F7F7Fu;
  l.factors = &factors;
  EXPECT_EQ(Light(vxLIGHT_DIRECTIONAL, l, 0), 0x00FFFFFFu);
}

TEST_F(LightMath, PointAndConeReach) {
  VxLightParams l = White(1.0f);
  l.position = {0, 2, 0};
  EXPECT_EQ(Light(vxLIGHT_POINT, l, 0), 0x007D7D7Du);
  l.rangeSquared = 3.9f;
  EXPECT_EQ(Light(vxLIGHT_POINT, l, 0x10), 0x10u) << "out of range";
  l.rangeSquared = 100;
  EXPECT_EQ(Light(vxLIGHT_POINT, l, 0x10, {0, 2, 0}), 0x10u) << "at the light";

  l.direction = {0, -1, 0};
  l.cosInner = 0.9f;
  EXPECT_EQ(Light(vxLIGHT_CONE, l, 0), 0x007D7D7Du);
  EXPECT_EQ(Light(vxLIGHT_CONE, l, 0x10, {2, 0, 0}), 0x10u) << "outside the cone";
  EXPECT_EQ(Light(vxLIGHT_CONE, l, 0x10, {0, 2, 0}), 0x10u) << "at the apex";
}

TEST_F(LightMath, SoftConeFactors) {
  // Straight below the light u . D = 1; the cosines place it in the cone.
  const struct {
    float cosInner, cosOuter;
    uint32_t expect;
  } cases[] = {
      {0.9f, 0.5f, 0x7D7D7D},  // inside the inner cone: 64
      {2.0f, 1.0f, 0x000000},  // on the outer cosine: 0, not skipped
      {1.5f, 0.5f, 0x3E3E3E},  // half way: 32, 125 x 32 >> 6
      {3.0f, 1.5f, 0x000000},  // outside: skipped
  };
  for (const auto& c : cases) {
    VxLightParams l = White(1.0f);
    l.position = {0, 2, 0};
    l.direction = {0, -1, 0};
    l.cosInner = c.cosInner;
    l.cosOuter = c.cosOuter;
    l.coneScale = 1.0f / (c.cosInner - c.cosOuter);
    EXPECT_EQ(Light(vxLIGHT_SOFT_CONE, l, 0), c.expect) << c.cosInner << " " << c.cosOuter;
  }
}

TEST_F(LightMath, NeutralisingLight) {
  VxLightParams l = White(1.0f);
  l.position = {0, 0, 0};
  l.rangeSquared = 4;
  const struct {
    VxVector at;
    uint32_t start, expect;
  } cases[] = {
      {{0, 0, 0}, 0x00FF1020u, 0xFF7F7F7Fu},  // at the light: neutral
      {{0, 2, 0}, 0x00FF1020u, 0xFFFF1020u},  // at the edge: unchanged (bright ones too)
      {{0, std::sqrt(2.0f), 0}, 0x00000000u, 0xFF3F3F3Fu},  // k = 128
      {{0, 2.5f, 0}, 0x00FF1020u, 0x00FF1020u},             // beyond the range: untouched
  };
  for (const auto& c : cases) {
    uint32_t colour = c.start;
    Normal n{0, 1, 0, {0, 127, 0, 0}};
    VxLightVertexRecord v{1, nullptr, nullptr, &c.at, 12, n.b, &n, 16, 0xFFFFFF};
    VxLightTarget t{1, &colour, 4};
    ASSERT_EQ(VxLightAddNeutral(&v, &l, &t), 1);
    EXPECT_EQ(colour, c.expect) << c.at.y;
  }
}

TEST_F(LightMath, SunAmbientAndTypes) {
  int8_t normal[4] = {0, 127, 0, 0};
  uint32_t factor = 0x00FF7F00u;
  VxLightSunBlock sun{};
  sun.ambientPart = 0x00202020u;  // colour 1 white, ambient 0x404040
  sun.colour2Half = 0x007F7F7Fu;
  sun.count = 1;
  sun.packedNormals = normal;
  sun.normalStride = 4;
  sun.direction[1] = 127;
  sun.sunColourHalf = 0x007F7F7Fu;
  sun.intensity[0] = sun.intensity[1] = sun.intensity[2] = 16;
  uint32_t out = 0xDEADBEEF;
  ASSERT_EQ(VxLightWriteSun(&sun, &out, 4), 1);
  EXPECT_EQ(out, 0x009D9D9Du);  // Fs = 127: 125 + 32
  sun.factors = &factor;
  sun.factorStride = 4;
  ASSERT_EQ(VxLightWriteSun(&sun, &out, 4), 1);
  EXPECT_EQ(out, 0x00FF9D01u) << "the ambient part is scaled with the sun";
  normal[1] = -127;
  sun.factors = nullptr;
  ASSERT_EQ(VxLightWriteSun(&sun, &out, 4), 1);
  EXPECT_EQ(out, 0x00202020u) << "behind the sun only the ambient part";

  uint32_t colours[2] = {1, 2};
  ASSERT_EQ(VxLightWriteAmbient(0xFFFFFFFFu, 0x404040u, 2, colours, 4), 1);
  EXPECT_EQ(colours[0], 0x00202020u);
  EXPECT_EQ(colours[1], 0x00202020u);

  for (uint32_t type : {0u, 6u, 0xFFFFFFFFu}) EXPECT_EQ(VxLightGetTypeRoutine(type), nullptr);
}

TEST_F(LightMath, ResolveTable) {
  const struct {
    uint32_t colour, fog, diffuse, specular;
  } cases[] = {
      {0x80800001u, 0x55000000u, 0xFFFF0002u, 0x55000000u},  // 256 -> 255, no excess
      {0x00FF817Fu, 0xFFFFFFFFu, 0x00FFFFFEu, 0xFFFE0200u},  // 510 -> excess 254
      {0x00000000u, 0x00123456u, 0x00000000u, 0x00000000u},
  };
  for (const auto& c : cases) {
    uint32_t d, s = c.fog;
    Resolve(c.colour, &d, &s);
    EXPECT_EQ(d, c.diffuse) << std::hex << c.colour;
    EXPECT_EQ(s, c.specular) << std::hex << c.colour;
  }
  uint32_t pairs[4] = {0x11223344u, 5, 0x55667788u, 6};
  uint8_t alpha[2] = {9, 200};
  ASSERT_EQ(VxLightSetAlphaArray(pairs, 8, 2, alpha), 1);
  EXPECT_EQ(pairs[0], 0x09223344u);
  EXPECT_EQ(pairs[2], 0xC8667788u);
  ASSERT_EQ(VxLightSetAlpha(pairs, 8, 2, 127), 1);
  EXPECT_EQ(pairs[0], 0x7F223344u);
  EXPECT_EQ(pairs[3], 6u);
}

}  // namespace
