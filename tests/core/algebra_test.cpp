/*
 * Checks the matrix, vector and quaternion routines against known values, against each other and
 * against the standard library's maths. The fixture opens the common module before each test and
 * closes it afterwards, since the fast functions draw on its tables. Varied inputs come from a
 * seeded generator, so a failure repeats with the same numbers. The comparison helpers take a
 * tolerance; 0 demands equal results, and is used where two paths must agree exactly or a value
 * must be left alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"

namespace {

class Algebra : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VxCommonOpen(nullptr), 1); }
  void TearDown() override { VxCommonClose(); }
};

// Small deterministic generator for test inputs.
struct Lcg {
  uint32_t s = 12345;
  float Next(float lo, float hi) {
    // Unsigned arithmetic wraps at 2^32, which is the generator's modulus. From 12345 the first
    // step gives 87628868.
    s = s * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly and give a fraction below 1: 87628868 >> 8 is 342300, or
    // about 0.0204, so a range of -2 to 2 starts with about -1.918.
    return lo + (hi - lo) * static_cast<float>(s >> 8) / 16777216.0f;
  }
  // Braces evaluate left to right, so the order of the three draws is fixed; as function arguments
  // it would not be.
  VxVector Vec(float r = 2.0f) { return {Next(-r, r), Next(-r, r), Next(-r, r)}; }
  VxMatrix Matrix() {
    // A general matrix, not a rotation; the closing 0 and 255 are the bytes ReservedBytes expects
    // from VxMatrixSetIdentity.
    VxMatrix m{Vec(), Vec(), Vec(), Vec(5.0f), 0, 0, {0, 255}};
    return m;
  }
};

// Leaves out flags, changed and reserved, so ExpectNear compares numbers only and the bytes have
// tests of their own.
std::vector<float> Elements(const VxMatrix& m) {
  return {m.right.x, m.right.y, m.right.z, m.up.x,  m.up.y,  m.up.z,
          m.at.x,    m.at.y,    m.at.z,    m.pos.x, m.pos.y, m.pos.z};
}

void ExpectNear(const VxMatrix& a, const VxMatrix& b, float tol, const std::string& what) {
  auto ea = Elements(a), eb = Elements(b);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(ea[i], eb[i], tol) << what << " element " << i;
}

void ExpectVec(const VxVector& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

VxMatrix Identity() {
  VxMatrix m;
  VxMatrixSetIdentity(&m);
  return m;
}

// Three different factors, one negative and one below 1 in size, so swapped axes or lost signs
// show.
const float kScale[3] = {2.0f, -0.5f, 3.0f};
const VxVector kMove{1.0f, 2.0f, 3.0f};
// Its length is about 1.16, so the rotation builders are given an axis they must normalise
// themselves.
const VxVector kAxis{0.3f, -1.0f, 0.5f};

// One table of (operation, combine, flags in) -> (result, flags, changed byte).
TEST_F(Algebra, FlagsAndChangedByteTable) {
  using Op = std::function<int(VxMatrix*, int32_t)>;
  VxMatrix other = Identity();
  VxMatrixTranslate(&other, &kMove, 0);  // flags 1
  VxVector dir{0.0f, 0.6f, 0.8f};
  VxQuat q{0.1f, 0.2f, 0.3f, 0.9f};
  VxMatrixLerpKeys keys;
  {
    VxMatrix a = Identity(), b = Identity();
    VxMatrixRotateY(&b, 1.0f, 0);
    VxMatrixLerpPrepare(&a, &b, &keys);
  }
  struct Case {
    const char* name;
    Op op;
    int32_t combine;
    uint8_t flagsIn;
    int result;
    uint8_t flags;
    uint8_t changed;
  };
  // A refused combine value, such as 3 for scale or -1 for translate, expects result 0, the flags
  // as they came in and changed still 0. The outcome depends on the combine mode too: scale turns
  // flags 3 into 2 with combine 1, but into 0 with combine 2.
  const Case cases[] = {
      {"identity", [](VxMatrix* m, int32_t) { return VxMatrixSetIdentity(m); }, 0, 0, 1, 3, 1},
      {"reset rotation", [](VxMatrix* m, int32_t) { return VxMatrixResetRotation(m); }, 0, 2, 1, 1,
       1},
      {"add",
       [](VxMatrix* m, int32_t) {
         // The output is also the first input. Flags end at 0 although both operands carry 3, so
         // no flag survives a sum.
         VxMatrix i = Identity();
         return VxMatrixAdd(m, &i, m);
       },
       0, 3, 1, 0, 1},
      {"multiply",
       [](VxMatrix* m, int32_t) {
         VxMatrix i = Identity();
         return VxMatrixMultiply(m, &i, m);
       },
       0, 3, 1, 0, 1},
      {"scale", [](VxMatrix* m, int32_t c) { return VxMatrixScale(m, kScale, c); }, 0, 1, 1, 2, 1},
      {"scale", [](VxMatrix* m, int32_t c) { return VxMatrixScale(m, kScale, c); }, 1, 3, 1, 2, 1},
      {"scale", [](VxMatrix* m, int32_t c) { return VxMatrixScale(m, kScale, c); }, 1, 1, 1, 0, 1},
      {"scale", [](VxMatrix* m, int32_t c) { return VxMatrixScale(m, kScale, c); }, 2, 3, 1, 0, 1},
      {"scale", [](VxMatrix* m, int32_t c) { return VxMatrixScale(m, kScale, c); }, 3, 3, 0, 3, 0},
      {"translate", [](VxMatrix* m, int32_t c) { return VxMatrixTranslate(m, &kMove, c); }, 0, 3, 1,
       1, 1},
      {"translate", [](VxMatrix* m, int32_t c) { return VxMatrixTranslate(m, &kMove, c); }, 1, 2, 1,
       0, 1},
      {"translate", [](VxMatrix* m, int32_t c) { return VxMatrixTranslate(m, &kMove, c); }, 2, 3, 1,
       1, 1},
      {"translate", [](VxMatrix* m, int32_t c) { return VxMatrixTranslate(m, &kMove, c); }, -1, 3,
       0, 3, 0},
      {"rotate x", [](VxMatrix* m, int32_t c) { return VxMatrixRotateX(m, 0.5f, c); }, 0, 3, 1, 2,
       1},
      {"rotate y", [](VxMatrix* m, int32_t c) { return VxMatrixRotateY(m, 0.5f, c); }, 1, 3, 1, 2,
       1},
      {"rotate z", [](VxMatrix* m, int32_t c) { return VxMatrixRotateZ(m, 0.5f, c); }, 1, 1, 1, 0,
       1},
      {"rotate z", [](VxMatrix* m, int32_t c) { return VxMatrixRotateZ(m, 0.5f, c); }, 2, 3, 1, 0,
       1},
      {"rotate x", [](VxMatrix* m, int32_t c) { return VxMatrixRotateX(m, 0.5f, c); }, 7, 3, 0, 3,
       0},
      {"rotate axis", [](VxMatrix* m, int32_t c) { return VxMatrixRotate(m, &kAxis, 0.5f, c); }, 0,
       3, 1, 0, 1},
      {"rotate axis", [](VxMatrix* m, int32_t c) { return VxMatrixRotate(m, &kAxis, 0.5f, c); }, 1,
       3, 1, 0, 1},
      {"rotate axis", [](VxMatrix* m, int32_t c) { return VxMatrixRotate(m, &kAxis, 0.5f, c); }, 2,
       3, 1, 0, 1},
      {"rotate axis", [](VxMatrix* m, int32_t c) { return VxMatrixRotate(m, &kAxis, 0.5f, c); }, 3,
       2, 0, 2, 0},
      {"transform", [&](VxMatrix* m, int32_t c) { return VxMatrixTransform(m, &other, c); }, 0, 2,
       1, 1, 1},
      {"transform", [&](VxMatrix* m, int32_t c) { return VxMatrixTransform(m, &other, c); }, 1, 3,
       1, 0, 1},
      {"transform", [&](VxMatrix* m, int32_t c) { return VxMatrixTransform(m, &other, c); }, 2, 3,
       1, 0, 1},
      {"transform", [&](VxMatrix* m, int32_t c) { return VxMatrixTransform(m, &other, c); }, 5, 3,
       0, 3, 0},
      {"axis angle", [](VxMatrix* m, int32_t) { return VxMatrixFromAxisAngle(&kAxis, 0.5f, m); }, 0,
       3, 1, 0, 1},
      {"direction", [&](VxMatrix* m, int32_t) { return VxMatrixFromDirection(m, &dir); }, 0, 3, 1,
       0, 1},
      {"set at", [&](VxMatrix* m, int32_t) { return VxMatrixSetAt(m, &dir); }, 0, 3, 1, 2, 1},
      {"set up", [&](VxMatrix* m, int32_t) { return VxMatrixSetUp(m, &dir); }, 0, 1, 1, 0, 1},
      {"set right", [&](VxMatrix* m, int32_t) { return VxMatrixSetRight(m, &dir); }, 0, 3, 1, 2, 1},
      {"invert", [](VxMatrix* m, int32_t) { return VxMatrixInvert(m, m); }, 0, 3, 1, 0, 1},
      {"from quaternion", [&](VxMatrix* m, int32_t) { return VxQuaternionToMatrix(&q, m); }, 0, 3,
       1, 0, 1},
      {"lerp", [&](VxMatrix* m, int32_t) { return VxMatrixLerp(&keys, 0.5f, m); }, 0, 3, 1, 0, 1},
  };
  Lcg rng;
  for (const Case& c : cases) {
    // The elements are random while flags is set by hand, so the expected flags follow from the
    // byte and the operation, not from inspecting the numbers.
    VxMatrix m = rng.Matrix();
    m.flags = c.flagsIn;
    m.changed = 0;
    VxMatrix before = m;
    std::string what = std::string(c.name) + " combine " + std::to_string(c.combine);
    EXPECT_EQ(c.op(&m, c.combine), c.result) << what;
    EXPECT_EQ(m.flags, c.flags) << what;
    EXPECT_EQ(m.changed, c.changed) << what;
    if (!c.result) {
      // Compares whole structs, so a refused call may not touch even the reserved bytes.
      EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0) << what;
    }
  }
}

TEST_F(Algebra, ReservedBytes) {
  VxMatrix m{};
  m.reserved[0] = 9;
  m.reserved[1] = 9;
  VxMatrixSetIdentity(&m);
  EXPECT_EQ(m.reserved[0], 0);
  EXPECT_EQ(m.reserved[1], 255);
  VxMatrix other = Identity();
  other.reserved[0] = 4;
  other.reserved[1] = 5;
  // Combine 0 copies the other matrix's reserved bytes, while the product below sets 0 and 255
  // even though both inputs hold 4 and 5.
  VxMatrixTransform(&m, &other, 0);
  EXPECT_EQ(m.reserved[0], 4);
  EXPECT_EQ(m.reserved[1], 5);
  VxMatrixMultiply(&m, &other, &m);
  EXPECT_EQ(m.reserved[0], 0);
  EXPECT_EQ(m.reserved[1], 255);
  m.reserved[0] = 1;
  VxMatrixResetRotation(&m);
  EXPECT_EQ(m.reserved[0], 0);
}

// Combine 1 is new x m and combine 2 is m x new, where new is the combine-0 result on the
// identity, for every builder.
TEST_F(Algebra, CombineModesArePreAndPostProducts) {
  VxMatrix someOther = Lcg{777}.Matrix();
  using Builder = std::function<int(VxMatrix*, int32_t)>;
  const std::pair<const char*, Builder> builders[] = {
      {"scale", [](VxMatrix* m, int32_t c) { return VxMatrixScale(m, kScale, c); }},
      {"translate", [](VxMatrix* m, int32_t c) { return VxMatrixTranslate(m, &kMove, c); }},
      {"rotate x", [](VxMatrix* m, int32_t c) { return VxMatrixRotateX(m, 0.7f, c); }},
      {"rotate y", [](VxMatrix* m, int32_t c) { return VxMatrixRotateY(m, -1.3f, c); }},
      {"rotate z", [](VxMatrix* m, int32_t c) { return VxMatrixRotateZ(m, 2.9f, c); }},
      {"rotate axis", [](VxMatrix* m, int32_t c) { return VxMatrixRotate(m, &kAxis, 1.1f, c); }},
      {"transform", [&](VxMatrix* m, int32_t c) { return VxMatrixTransform(m, &someOther, c); }},
  };
  Lcg rng;
  for (const auto& [name, build] : builders) {
    VxMatrix n = Identity();
    // Building on the identity with combine 0 isolates the operation's own matrix, which the loop
    // then multiplies by hand on either side.
    build(&n, 0);
    for (int trial = 0; trial < 20; ++trial) {
      // Initialised left to right, so pre and post start as copies of the finished m.
      VxMatrix m = rng.Matrix(), pre = m, post = m, wantPre, wantPost;
      VxMatrixMultiply(&n, &m, &wantPre);
      VxMatrixMultiply(&m, &n, &wantPost);
      build(&pre, 1);
      build(&post, 2);
      ExpectNear(pre, wantPre, 2e-5f, std::string(name) + " pre");
      ExpectNear(post, wantPost, 2e-5f, std::string(name) + " post");
    }
  }
  // Combine 0 keeps the position for the rotations.
  VxMatrix m = rng.Matrix();
  VxVector pos = m.pos;
  VxMatrixRotateY(&m, 0.3f, 0);
  VxMatrixRotate(&m, &kAxis, 0.3f, 0);
  ExpectVec(m.pos, pos.x, pos.y, pos.z, 0.0f);
}

// The axis-angle build agrees with the main-axis rotations (same sense of turning).
TEST_F(Algebra, AxisAngleMatchesMainAxes) {
  // Lengths 2, 1 and 0.5 show that the axis is normalised before use; only its direction counts.
  const VxVector axes[3] = {{2, 0, 0}, {0, 1, 0}, {0, 0, 0.5f}};
  int (*rot[3])(VxMatrix*, float, int32_t) = {VxMatrixRotateX, VxMatrixRotateY, VxMatrixRotateZ};
  for (int k = 0; k < 3; ++k)
    for (float a : {0.4f, -2.0f, 3.0f}) {
      VxMatrix want = Identity(), got;
      rot[k](&want, a, 0);
      VxMatrixFromAxisAngle(&axes[k], a, &got);
      ExpectNear(got, want, 1e-4f, "axis " + std::to_string(k));
    }
  // Rotate Z by 90 degrees turns x into y.
  VxMatrix z = Identity();
  VxMatrixRotateZ(&z, vxPI / 2, 0);
  VxVector p{1, 0, 0}, out;
  VxTransformPoint(&p, &z, &out);
  ExpectVec(out, 0, 1, 0);
}

TEST_F(Algebra, VectorEdgeCases) {
  VxVector zero{0, 0, 0}, out{9, 9, 9};
  // A zero vector has no direction: normalising reports length 0 and yields (0, 1, 0), while
  // setting its length yields zero, not (0, 5, 0).
  EXPECT_EQ(VxVectorNormalize(&zero, &out), 0.0f);
  ExpectVec(out, 0, 1, 0, 0);
  VxVectorSetLength(&zero, 5.0f, &out);
  ExpectVec(out, 0, 0, 0, 0);
  float z2[2] = {0, 0}, o2[2];
  EXPECT_EQ(VxVector2Normalize(z2, o2), 0.0f);
  EXPECT_EQ(o2[0], 0.0f);
  EXPECT_EQ(o2[1], 1.0f);

  VxVector v{3, 0, 4};
  EXPECT_NEAR(VxVectorNormalize(&v, &out), 5.0f, 1e-3f);
  ExpectVec(out, 0.6f, 0, 0.8f, 1e-3f);
  VxVectorSetLength(&v, 10.0f, &out);
  ExpectVec(out, 6, 0, 8, 1e-2f);
  EXPECT_EQ(VxVectorNormalizeExact(&v, &out), 5.0f);
  ExpectVec(out, 0.6f, 0, 0.8f);
  EXPECT_EQ(VxVectorLength(&v), 5.0f);
  // Differences are 3, -10 and 4: without y the distance is 5, with it sqrt(9 + 100 + 16) =
  // sqrt(125).
  VxVector a{1, 7, 1}, b{4, -3, 5};
  float d;
  VxDistanceXZ(&a, &b, &d);
  EXPECT_EQ(d, 5.0f);
  VxDistance(&a, &b, &d);
  EXPECT_NEAR(d, std::sqrt(125.0f), 1e-5f);

  VxVector axis{0, 1, 0}, perp, par, w{1, 2, 3};
  VxVectorSplit(&w, &axis, &perp, &par);
  ExpectVec(par, 0, 2, 0);
  ExpectVec(perp, 1, 0, 3);
}

TEST_F(Algebra, HeadingAndSignedAngle) {
  // Headings start at 0 for +z, grow through +x and go on past pi, so -x gives 3 pi / 2 rather
  // than -pi / 2. A vector with no x or z part gives 0.
  struct Case {
    VxVector v;
    float want;
  } cases[] = {{{0, 0, 1}, 0},         {{1, 0, 0}, vxPI / 2},
               {{0, 0, -1}, vxPI},     {{-1, 0, 0}, 3 * vxPI / 2},
               {{0, 5, 0}, 0},         {{-1, 0, 1}, 7 * vxPI / 4},
               {{1e-30f, 0, -1}, vxPI}};
  for (const Case& c : cases) EXPECT_NEAR(VxVectorHeadingXZ(&c.v), c.want, 1e-5f);
  VxVector ax{0, 0, 1}, bx{1, 0, 0}, cx{-1, 0, 0}, neg{0, 0, -1};
  EXPECT_NEAR(VxVectorSignedAngle(&ax, &bx), vxPI / 2, 1e-6f);
  EXPECT_NEAR(VxVectorSignedAngle(&ax, &cx), -vxPI / 2, 1e-6f);
  EXPECT_EQ(VxVectorSignedAngle(&ax, &ax), -0.0f);
  // For opposite vectors both pi and -pi describe the turn, so only the size is checked.
  EXPECT_NEAR(std::fabs(VxVectorSignedAngle(&ax, &neg)), vxPI, 1e-6f);
}

TEST_F(Algebra, OrthonormalizeAndDirectionBuilders) {
  VxMatrix m;
  VxVector down{0, -1, 0};
  // Straight down has no horizontal part to build from; the up row is then expected to be +x, and
  // right is up x at = (0, 0, -1).
  VxMatrixFromDirection(&m, &down);
  ExpectVec(m.up, 1, 0, 0, 0);
  ExpectVec(m.right, 0, 0, -1, 0);

  Lcg rng;
  for (int i = 0; i < 20; ++i) {
    VxVector raw = rng.Vec(), dir;
    VxVectorNormalizeExact(&raw, &dir);  // the direction is taken as a unit vector
    VxMatrix f;
    VxMatrixFromDirection(&f, &dir);
    EXPECT_NEAR(std::fabs(f.up.x * dir.x + f.up.y * dir.y + f.up.z * dir.z), 0.0f, 1e-4f);

    VxMatrix s = Identity();
    VxMatrixRotate(&s, &kAxis, 0.9f, 0);
    // Neither unit length nor aligned with s, so each setter has to normalise it and adjust the
    // other rows.
    VxVector v = rng.Vec();
    int (*setters[3])(VxMatrix*, const VxVector*) = {VxMatrixSetAt, VxMatrixSetUp,
                                                     VxMatrixSetRight};
    for (auto set : setters) {
      VxMatrix t = s;
      set(&t, &v);
      const VxVector* rows[3] = {&t.right, &t.up, &t.at};
      for (int r = 0; r < 3; ++r) {
        // Each fast normalisation is good to 2^-13; two of them feed every row.
        EXPECT_NEAR(VxVectorLength(rows[r]), 1.0f, 2e-3f);
        for (int c = r + 1; c < 3; ++c) {
          float dot = rows[r]->x * rows[c]->x + rows[r]->y * rows[c]->y + rows[r]->z * rows[c]->z;
          EXPECT_NEAR(dot, 0.0f, 2e-3f);
        }
      }
      // Still a rotation (right-handed in the identity's sense): right x up ... up x at = right.
      VxVector upAt{t.up.y * t.at.z - t.up.z * t.at.y, t.up.z * t.at.x - t.up.x * t.at.z,
                    t.up.x * t.at.y - t.up.y * t.at.x};
      // Unit, perpendicular rows could still be a mirror image; up x at equal to right rules that
      // out.
      ExpectVec(upAt, t.right.x, t.right.y, t.right.z, 1e-3f);
    }
  }
  // b parallel to a: c supplies the second axis.
  VxVector a{0, 2, 0}, b{0, 3, 0}, c{1, 1, 0};
  // a x b is zero here. Taking a's direction out of c leaves (1, 0, 0) for b, and a x b then gives
  // (0, 0, -1) for c.
  VxVectorsOrthonormalize(&a, &b, &c, 0);
  ExpectVec(a, 0, 1, 0, 1e-4f);
  ExpectVec(b, 1, 0, 0, 1e-4f);
  ExpectVec(c, 0, 0, -1, 1e-4f);
}

TEST_F(Algebra, InvertAndTransforms) {
  Lcg rng;
  for (int i = 0; i < 20; ++i) {
    // These matrices are not rotations, so a transposed rotation part would not do as inverse.
    VxMatrix m = rng.Matrix(), inv, prod;
    ASSERT_EQ(VxMatrixInvert(&m, &inv), 1);
    VxMatrixMultiply(&m, &inv, &prod);
    ExpectNear(prod, Identity(), 2e-3f, "m x inverse");
    VxMatrix alias = m;
    VxMatrixInvert(&alias, &alias);
    // In-place inversion must match exactly, which fails if elements are overwritten while still
    // needed.
    ExpectNear(alias, inv, 0.0f, "in place");

    // a then b on a point equals (a x b) on it.
    VxMatrix b = rng.Matrix(), ab;
    VxMatrixMultiply(&m, &b, &ab);
    VxVector p = rng.Vec(), q1, q2;
    VxTransformPoint(&p, &m, &q1);
    VxTransformPointInPlace(&q1, &b);
    VxTransformPoint(&p, &ab, &q2);
    ExpectVec(q1, q2.x, q2.y, q2.z, 1e-4f);
  }
  // A singular matrix leaves out untouched.
  VxMatrix sing = Identity(), out = Lcg{5}.Matrix();
  sing.at = sing.up;
  VxMatrix before = out;
  EXPECT_EQ(VxMatrixInvert(&sing, &out), 0);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);

  // Inverse transforms of an orthonormal matrix.
  VxMatrix r = Identity();
  VxMatrixRotate(&r, &kAxis, 2.0f, 0);
  VxMatrixTranslate(&r, &kMove, 0);
  VxVector p{0.5f, -4, 2}, t, back;
  VxTransformPoint(&p, &r, &t);
  VxInvTransformPoint(&t, &r, &back);
  ExpectVec(back, p.x, p.y, p.z, 1e-5f);
  VxTransformVector(&p, &r, &t);
  VxInvTransformVector(&t, &r, &back);
  ExpectVec(back, p.x, p.y, p.z, 1e-5f);
  VxVector v = p;
  VxTransformVectorInPlace(&v, &r);
  ExpectVec(v, t.x, t.y, t.z, 0);

  // Strided batch: 16-byte records in, packed out.
  struct Rec {
    VxVector p;
    float pad;
  } in[3] = {{{1, 0, 0}, -1}, {{0, 1, 0}, -1}, {{0, 0, 1}, -1}};
  VxVector outs[3];
  // Input steps by 16 bytes, output by 12; a wrong input stride would read pad as a coordinate.
  VxTransformPoints(&r, 3, in, sizeof(Rec), outs, sizeof(VxVector));
  for (int i = 0; i < 3; ++i) {
    VxVector want;
    VxTransformPoint(&in[i].p, &r, &want);
    ExpectVec(outs[i], want.x, want.y, want.z, 0);
    EXPECT_EQ(in[i].pad, -1.0f);
  }

  float radius = 2.0f;
  VxMatrix s = Identity();
  VxMatrixScale(&s, kScale, 0);
  VxTransformRadius(&radius, &s);
  // The radius grows by the largest factor in size, 3, so 2 becomes 6.
  EXPECT_EQ(radius, 6.0f);

  VxVector cur;
  EXPECT_EQ(VxTransformPointByCurrent(&p, &cur), 0);
  VxTransformSetCurrentMatrix(&r);
  EXPECT_EQ(VxTransformPointByCurrent(&p, &cur), 1);
  VxTransformPoint(&p, &r, &t);
  ExpectVec(cur, t.x, t.y, t.z, 0);
  VxTransformSetCurrentMatrix(nullptr);
}

TEST_F(Algebra, SqrtTableExactPointsAndBound) {
  EXPECT_EQ(VxSqrtFast(0.0f), 0.0f);
  EXPECT_EQ(VxSqrtFast(1.0f), 1.0f);
  EXPECT_EQ(VxSqrtFast(4.0f), 2.0f);
  EXPECT_EQ(VxSqrtFast(0.25f), 0.5f);
  EXPECT_EQ(VxSqrtFast(1024.0f), 32.0f);
  EXPECT_NEAR(VxSqrtFast(2.0f), 1.4142135f, 1e-6f);
  // The table's own points (the top 11 mantissa bits only) are exact at every exponent.
  for (uint32_t i = 0; i < 2048; i += 37)
    for (uint32_t e : {100u, 127u, 128u, 129u, 150u}) {
      // Exponent field e with i in the top 11 mantissa bits; the low 12 stay zero. e = 129 and i =
      // 0 make 4.0.
      uint32_t bits = (e << 23) | (i << 12);
      float x;
      std::memcpy(&x, &bits, 4);
      EXPECT_EQ(VxSqrtFast(x), std::sqrt(x)) << x;
    }
  // Elsewhere the input is rounded to 11 mantissa bits: relative error below 2^-13.
  Lcg rng;
  double worst = 0;
  for (int i = 0; i < 20000; ++i) {
    // Truncation to int gives whole powers of two between about 2^-60 and 2^60, covering odd and
    // even exponents.
    float x = std::ldexp(rng.Next(1.0f, 2.0f), static_cast<int>(rng.Next(-60, 60)));
    double rel = std::fabs(VxSqrtFast(x) - std::sqrt(double{x})) / std::sqrt(double{x});
    worst = std::max(worst, rel);
  }
  // Rounding to 11 bits shifts the input by at most 2^-12 of its value and the root halves that,
  // giving 2^-13 = 1/8192.
  EXPECT_LT(worst, 1.0 / 8192);
  // A true float root would be off by less than 1e-7, so it would fail here.
  EXPECT_GT(worst, 1e-6);  // it really is the table
}

TEST_F(Algebra, SinTableExactPointsBoundAndSymmetry) {
  for (int i = 0; i <= 64; ++i) {
    // 10.185916 is 64 / (2 pi), so i lands on the table's points.
    float a = static_cast<float>(i) / 10.185916f;
    EXPECT_NEAR(VxSinFast(a), std::sin(i * 2 * M_PI / 64), 2e-6) << i;
  }
  Lcg rng;
  double worst = 0;
  for (int i = 0; i < 20000; ++i) {
    float a = rng.Next(-20.0f, 20.0f);
    // (2 pi / 64)^2 / 8 is about 0.001205, under the bound of 0.00121 tested after the loop.
    worst = std::max(worst, std::fabs(VxSinFast(a) - std::sin(double{a})));
    EXPECT_EQ(VxSinFast(-a), -VxSinFast(a));
  }
  // Linear interpolation over steps of 2 pi / 64: at most step^2 / 8.
  EXPECT_LT(worst, 0.0012 + 1e-5);
  EXPECT_EQ(VxSinFast(0.0f), 0.0f);
  // Whole turns wrap, also far from zero; huge and non-finite angles stay defined.
  EXPECT_NEAR(VxSinFast(1.0f + 100 * vxTWO_PI), VxSinFast(1.0f), 2e-3f);
  // 3e9 is past a signed 32-bit integer and 1e20 past a 64-bit one, so turning the angle into a
  // table index must not rely on a plain conversion.
  for (float big : {1e9f, 3e9f, 1e20f, 1e38f, -1e38f}) {
    float s = VxSinFast(big);
    EXPECT_TRUE(s >= -1.0f && s <= 1.0f) << big;
  }
  EXPECT_TRUE(std::isnan(VxSinFast(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(VxSinFast(std::numeric_limits<float>::infinity())));
}

TEST_F(Algebra, ACosTableExactPointsBoundClamp) {
  EXPECT_EQ(VxACosFast(1.0f), 0.0f);
  EXPECT_EQ(VxACosFast(-1.0f), vxPI);
  for (int i = 0; i <= 64; ++i) {
    // Steps of 1/32 are exact in a float, so i = 0, 32 and 64 give -1, 0 and 1 exactly.
    float x = -1.0f + i / 32.0f;
    EXPECT_EQ(VxACosFast(x), static_cast<float>(std::acos(double{x}))) << x;
  }
  Lcg rng;
  double inner = 0, all = 0;
  for (int i = 0; i < 20000; ++i) {
    float x = rng.Next(-1.0f, 1.0f);
    double err = std::fabs(VxACosFast(x) - std::acos(double{x}));
    all = std::max(all, err);
    // Tracked apart because the arc cosine gets steep towards -1 and 1, where straight segments
    // fit badly.
    if (std::fabs(x) <= 0.9f) inner = std::max(inner, err);
    EXPECT_NEAR(VxACosFast(-x), vxPI - VxACosFast(x), 2e-6f) << x;
  }
  EXPECT_LT(inner, 1.5e-3);
  // With d = 1 - x, the curve near 1 runs as sqrt(2d), reaching 0.25 at d = 1/32, while the table
  // draws a straight line. The gap is widest a quarter of the way along: 0.125 - 0.0625 = 0.0625,
  // just under the bound.
  EXPECT_LT(all, 0.065);  // the steep ends: sqrt(2 (1 - x)) over one step of 1/32
  // Dot products of unit vectors stray past 1: clamped, not read past the table.
  EXPECT_EQ(VxACosFast(1.0000001f), 0.0f);
  EXPECT_EQ(VxACosFast(1.5f), 0.0f);
  EXPECT_EQ(VxACosFast(-3.0f), vxPI);
  // Far out of range, so the clamp has to come before a table index is formed; NaN below must pass
  // through it.
  EXPECT_EQ(VxACosFast(1e30f), 0.0f);
  EXPECT_TRUE(std::isnan(VxACosFast(std::numeric_limits<float>::quiet_NaN())));
}

VxQuat Normalized(VxQuat q) {
  float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

void ExpectSameRotation(const VxQuat& a, const VxQuat& b, float tol) {
  // q and -q are the same rotation; a negative dot product flips b before comparing.
  float sign = (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) < 0 ? -1.0f : 1.0f;
  EXPECT_NEAR(a.x, sign * b.x, tol);
  EXPECT_NEAR(a.y, sign * b.y, tol);
  EXPECT_NEAR(a.z, sign * b.z, tol);
  EXPECT_NEAR(a.w, sign * b.w, tol);
}

TEST_F(Algebra, QuaternionRoundTripsThroughEveryBranch) {
  // Positive trace, then half turns whose largest diagonal is x, y and z, and near them.
  const VxQuat cases[] = {
      {0.1f, 0.2f, -0.3f, 0.9f},
      {1, 0, 0, 0},
      {0, 1, 0, 0},
      {0, 0, 1, 0},
      {0.9f, 0.3f, 0.1f, 0.05f},
      {0.2f, -0.9f, 0.3f, 0.1f},
      {0.1f, 0.2f, 0.95f, -0.1f},
      {0.5f, 0.5f, 0.5f, -0.5f},
      {0, 0.7071068f, 0.7071068f, 0},
  };
  // A unit quaternion's matrix has trace 4w^2 - 1: the first case gives about 2.41, w = -0.5 gives
  // 0 and w = 0 gives -1.
  for (const VxQuat& raw : cases) {
    VxQuat q = Normalized(raw), back;
    VxMatrix m = Identity();
    VxQuaternionToMatrix(&q, &m);
    ExpectVec(m.pos, 0, 0, 0, 0);
    VxMatrixToQuaternion(&m, &back);
    ExpectSameRotation(back, q, 2e-6f);
    VxMatrix again = Identity();
    VxQuaternionToMatrix(&back, &again);
    ExpectNear(again, m, 2e-6f, "matrix round trip");
  }
  // A half turn about Y (trace -1) comes back as (0, 1, 0, 0).
  VxMatrix y = Identity();
  VxMatrixRotateY(&y, vxPI, 0);
  VxQuat q;
  VxMatrixToQuaternion(&y, &q);
  ExpectSameRotation(q, {0, 1, 0, 0}, 1e-6f);
  // Zero quaternion: identity rotation, not NaN.
  VxQuat zero{0, 0, 0, 0};
  VxMatrix z = Lcg{3}.Matrix();
  VxQuaternionToMatrix(&zero, &z);
  VxMatrix want = Identity();
  // Copied from z, so only the nine rotation elements are really compared.
  want.pos = z.pos;
  ExpectNear(z, want, 0, "zero quaternion");
}

TEST_F(Algebra, SlerpAndMatrixLerpKeys) {
  VxQuat q = Normalized({0.3f, -0.2f, 0.5f, 0.7f});
  // The same rotation with every sign turned. Slerp must return nq for each t, which shows that it
  // flips the first end to the second's side rather than passing through zero.
  VxQuat nq{-q.x, -q.y, -q.z, -q.w};
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    VxQuat out;
    VxQuaternionSlerp(&q, &nq, t, &out);
    // Compared directly, since ExpectSameRotation would hide the sign.
    EXPECT_NEAR(out.x, nq.x, 1e-6f);
    EXPECT_NEAR(out.y, nq.y, 1e-6f);
    EXPECT_NEAR(out.z, nq.z, 1e-6f);
    EXPECT_NEAR(out.w, nq.w, 1e-6f);
  }
  // Halfway between the identity and a quarter turn about Y is an eighth turn.
  VxMatrix a = Identity(), b = Identity(), half = Identity();
  VxMatrixRotateY(&b, vxPI / 2, 0);
  VxMatrixRotateY(&half, vxPI / 4, 0);
  VxQuat qa, qb, qh, want;
  VxMatrixToQuaternion(&a, &qa);
  VxMatrixToQuaternion(&b, &qb);
  VxMatrixToQuaternion(&half, &want);
  VxQuaternionSlerp(&qa, &qb, 0.5f, &qh);
  ExpectSameRotation(qh, want, 3e-3f);
  VxQuat alias = qb;
  VxQuaternionSlerp(&qa, &alias, 0.5f, &alias);  // out may be an input
  ExpectSameRotation(alias, qh, 0);

  Lcg rng;
  for (int i = 0; i < 10; ++i) {
    VxMatrix m0 = Identity(), m1 = Identity();
    VxVector ax0 = rng.Vec(), ax1 = rng.Vec();
    VxMatrixRotate(&m0, &ax0, rng.Next(-3, 3), 0);
    VxMatrixRotate(&m1, &ax1, rng.Next(-3, 3), 0);
    VxVector p0 = rng.Vec(9), p1 = rng.Vec(9);
    VxMatrixTranslate(&m0, &p0, 0);
    VxMatrixTranslate(&m1, &p1, 0);
    VxMatrixLerpKeys keys;
    // The parameter runs against the argument order: 0 gives the second matrix and 1 the first, as
    // checked below.
    VxMatrixLerpPrepare(&m0, &m1, &keys);
    VxMatrix at0, at1;
    VxMatrixLerp(&keys, 0.0f, &at0);
    VxMatrixLerp(&keys, 1.0f, &at1);
    ExpectNear(at0, m1, 1e-3f, "t = 0 gives m1");
    ExpectNear(at1, m0, 1e-3f, "t = 1 gives m0");
  }
}

TEST_F(Algebra, MatrixPoolAndClosedTables) {
  VxMatrix* ms[7];
  for (auto& m : ms) {
    m = VxMatrixCreate();
    ASSERT_NE(m, nullptr);
    VxMatrixSetIdentity(m);
  }
  for (auto m : ms) EXPECT_EQ(VxMatrixDestroy(m), 1);
  // Closes the module in mid-test; after that the pool has nothing to give.
  VxCommonClose();
  EXPECT_EQ(VxMatrixCreate(), nullptr);
  // Without its tables the square root falls back to the true one.
  EXPECT_EQ(VxSqrtFast(2.0f), std::sqrt(2.0f));
  // Opened again so that TearDown's close has an open module to match.
  ASSERT_EQ(VxCommonOpen(nullptr), 1);
  // 2.1 lies between table points, so a difference shows the table is back; at 2.0 both roots
  // agree.
  EXPECT_NE(VxSqrtFast(2.1f), std::sqrt(2.1f));
}

}  // namespace
