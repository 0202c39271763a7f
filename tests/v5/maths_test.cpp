/*
 * Checks the maths object against values worked out by hand: square roots, vector lengths,
 * rotations, inverses and the repair of skewed matrices. Each test calls the one object that the
 * fixture keeps in maths_. A matrix is three rows of three floats followed by an offset row, and a
 * point multiplies it from the left, so m[9] to m[11] shift the point after the rows have turned
 * it. Comparisons use a tolerance where the result is approximate and equality where it has to be
 * exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "v5/core/v5maths.h"
#include "v5_fixture.h"

namespace {

class Maths : public V5Module {
 protected:
  void SetUp() override {
    V5Module::SetUp();
    ASSERT_EQ(V5CreateInstance(CLSID_VxStdMaths, nullptr, 0, IID_IVxMaths,
                               reinterpret_cast<void**>(&maths_)),
              0);
    ASSERT_NE(maths_, nullptr);
  }
  void TearDown() override {
    // The object has to go while the module still runs. The pointer is null if SetUp failed early,
    // because gtest calls TearDown even then.
    if (maths_) maths_->Release();
    V5Module::TearDown();
  }
  static V5MathsMatrix Identity() {
    V5MathsMatrix m = {};
    m.m[0] = m.m[4] = m.m[8] = 1.0f;
    return m;
  }
  static void ExpectNear(const V5MathsMatrix& a, const V5MathsMatrix& b, float eps) {
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
  }
  IVxMaths* maths_ = nullptr;
};

TEST_F(Maths, OneObjectPerModuleUntilTheLastRelease) {
  IVxMaths* second = nullptr;
  ASSERT_EQ(V5CreateInstance(CLSID_VxStdMaths, nullptr, 0, IID_IVxMaths,
                             reinterpret_cast<void**>(&second)),
            0);
  EXPECT_EQ(second, maths_);
  EXPECT_EQ(second->Release(), 1u);
  EXPECT_EQ(maths_->Release(), 0u);
  // The count reached 0, so the pointer is dead. Clearing it keeps TearDown from releasing it
  // again if the creation below fails.
  maths_ = nullptr;
  // A new creation after the last release builds a fresh object.
  ASSERT_EQ(V5CreateInstance(CLSID_VxStdMaths, nullptr, 0, IID_IVxMaths,
                             reinterpret_cast<void**>(&maths_)),
            0);
  // A result of 2 shows that the fresh object started at 1. The extra reference is given back at
  // once so that TearDown drops the last one.
  EXPECT_EQ(maths_->AddRef(), 2u);
  maths_->Release();
}

// The exact cases are 0 and powers of two, with even exponents (1, 4, 16) and an odd one (2). The
// rest check the ratio to std::sqrt rather than the difference, since the roots run from about
// 1e-15 to 1.7e19.
TEST_F(Maths, TableSquareRoot) {
  EXPECT_EQ(maths_->Sqrt(4.0f), 2.0f);
  EXPECT_EQ(maths_->Sqrt(2.0f), std::sqrt(2.0f));
  EXPECT_EQ(maths_->Sqrt(0.0f), 0.0f);
  EXPECT_EQ(maths_->Sqrt(1.0f), 1.0f);
  EXPECT_EQ(maths_->Sqrt(16.0f), 4.0f);
  // About 11 bits of precision over a wide range of exponents.
  for (float v : {1.0e-30f, 3.0e-7f, 0.37f, 5.5f, 123456.0f, 7.0e20f, 3.0e38f})
    EXPECT_NEAR(maths_->Sqrt(v) / std::sqrt(v), 1.0f, 1.0f / 2048) << v;
}

TEST_F(Maths, NormalisingVectors) {
  // The nines show whether a call wrote its output. A zero vector has no direction, so
  // NormaliseSafe answers with the x axis and still returns 0.
  V5MathsVector out{9, 9, 9};
  V5MathsVector zero{0, 0, 0}, tiny{1e-19f, 0, 0}, v{0, 3, 4};
  ASSERT_EQ(maths_->NormaliseSafe(&out, &zero), 0);
  EXPECT_EQ(out.x, 1.0f);
  EXPECT_EQ(out.y, 0.0f);
  EXPECT_EQ(out.z, 0.0f);
  maths_->NormaliseSafe(&out, &tiny);  // squared length below the threshold
  EXPECT_EQ(out.x, 1.0f);
  maths_->NormaliseSafe(&out, &v);
  EXPECT_NEAR(out.y, 0.6f, 1e-3f);
  EXPECT_NEAR(out.z, 0.8f, 1e-3f);

  EXPECT_NEAR(maths_->NormaliseLength(&out, &v), 5.0f, 5e-3f);
  EXPECT_NEAR(out.z, 0.8f, 1e-3f);
  out = {9, 9, 9};
  // Unlike NormaliseSafe, this call turns a zero vector into a zero vector and reports length 0;
  // dividing by that length would give NaN.
  EXPECT_EQ(maths_->NormaliseLength(&out, &zero), 0.0f);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_FALSE(std::isnan(out.y));
}

TEST_F(Maths, QuarterTurnRoundTripsThroughAxisAndAngle) {
  V5MathsMatrix m = Identity();
  // The axis has length 2 on purpose: RotateAxis has to normalise it, or the matrix would not be a
  // pure turn.
  V5MathsVector axis{0, 0, 2};
  ASSERT_EQ(maths_->RotateAxis(&m, &axis, 90.0f, V5_MATHS_REPLACE), 0);
  V5MathsMatrix expected = {{0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0}};
  ExpectNear(m, expected, 1e-3f);

  V5MathsVector gotAxis{}, point{};
  float degrees = 0;
  ASSERT_EQ(maths_->GetAxisAngle(&m, &gotAxis, &degrees, &point), 0);
  EXPECT_NEAR(degrees, 90.0f, 0.05f);
  EXPECT_NEAR(gotAxis.x, 0.0f, 1e-3f);
  EXPECT_NEAR(gotAxis.y, 0.0f, 1e-3f);
  EXPECT_NEAR(gotAxis.z, 1.0f, 1e-3f);

  // A point on x turns onto y.
  V5MathsVector p{1, 0, 0};
  maths_->TransformPoint(&p, &m);
  EXPECT_NEAR(p.y, 1.0f, 1e-3f);

  // A half turn about y has no skew part: the axis comes from the diagonal.
  V5MathsMatrix half = Identity();
  V5MathsVector yAxis{0, 1, 0};
  maths_->RotateAxis(&half, &yAxis, 180.0f, V5_MATHS_REPLACE);
  maths_->GetAxisAngle(&half, &gotAxis, &degrees, &point);
  // Turns of 180 and -180 degrees are the same, so the sign is left open.
  EXPECT_NEAR(std::fabs(degrees), 180.0f, 0.05f);
  EXPECT_NEAR(gotAxis.y, 1.0f, 1e-3f);

  // The identity turns by 0 degrees and its axis is not NaN.
  V5MathsMatrix id = Identity();
  maths_->GetAxisAngle(&id, &gotAxis, &degrees, &point);
  EXPECT_EQ(degrees, 0.0f);
  // With no turn every axis fits, so the test only rules out a division by zero.
  EXPECT_FALSE(std::isnan(gotAxis.x));
}

TEST_F(Maths, InversesUndoTheMatrix) {
  V5MathsMatrix m = Identity(), inv, product;
  V5MathsVector axis{1, 2, 3}, scale{2, 3, 4}, offset{5, -6, 7};
  maths_->RotateAxis(&m, &axis, 33.0f, V5_MATHS_REPLACE);
  maths_->Translate(&m, &offset, V5_MATHS_POSTCONCAT);
  ASSERT_EQ(maths_->InvertOrthonormal(&inv, &m), 0);
  maths_->MatrixMultiply(&product, &m, &inv);
  ExpectNear(product, Identity(), 2e-3f);

  // Scaling from the left gives the rows lengths 2, 3 and 4. The matrix is then no longer
  // orthonormal, so the general Invert takes over from InvertOrthonormal.
  maths_->Scale(&m, &scale, V5_MATHS_PRECONCAT);
  ASSERT_EQ(maths_->Invert(&inv, &m), 0);
  maths_->MatrixMultiply(&product, &inv, &m);
  ExpectNear(product, Identity(), 2e-3f);
  // In place works too.
  V5MathsMatrix copy = m;
  // Source and destination are the same matrix, so Invert must not read an element it has already
  // overwritten.
  maths_->Invert(&copy, &copy);
  ExpectNear(copy, inv, 1e-6f);
}

TEST_F(Maths, SingularInverseIsTheUnscaledAdjugate) {
  // Rows 0 and 1 equal: determinant 0.
  V5MathsMatrix m = {{1, 2, 3, 1, 2, 3, 0, 1, 4, 1, 1, 1}}, r;
  ASSERT_EQ(maths_->Invert(&r, &m), 0);
  const float* a = m.m;
  // With determinant 0 there is nothing to divide by, so the raw cofactors come back and the call
  // still returns 0. Here m[0] is 2*4 - 3*1 = 5 and m[8] is 2*1 - 2*1 = 0.
  EXPECT_EQ(r.m[0], a[4] * a[8] - a[5] * a[7]);
  EXPECT_EQ(r.m[1], a[2] * a[7] - a[1] * a[8]);
  EXPECT_EQ(r.m[4], a[8] * a[0] - a[2] * a[6]);
  EXPECT_EQ(r.m[8], a[4] * a[0] - a[1] * a[3]);
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(r.m[9 + c], -(a[9] * r.m[c] + a[10] * r.m[3 + c] + a[11] * r.m[6 + c]));
}

TEST_F(Maths, ScaleAndTranslateTypes) {
  const V5MathsMatrix start = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  V5MathsVector s{2, 3, 4};
  struct Case {
    uint32_t type;
    V5MathsMatrix expected;
  } cases[] = {
      {V5_MATHS_REPLACE, {{2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}}},
      {V5_MATHS_PRECONCAT, {{2, 4, 6, 12, 15, 18, 28, 32, 36, 10, 11, 12}}},
      {V5_MATHS_POSTCONCAT, {{2, 6, 12, 8, 15, 24, 14, 24, 36, 20, 33, 48}}},
      {7, start},
  };
  for (const Case& c : cases) {
    V5MathsMatrix m = start;
    ASSERT_EQ(maths_->Scale(&m, &s, c.type), 0);
    // Small whole numbers are exact in a float, so the bytes can be compared. PRECONCAT scales
    // rows and leaves the offset alone; POSTCONCAT scales columns, offset included (10*2 = 20). An
    // unknown type changes nothing yet returns 0.
    EXPECT_EQ(std::memcmp(&m, &c.expected, sizeof m), 0) << "scale type " << c.type;
  }

  V5MathsVector t{1, 10, 100};
  Case translations[] = {
      {V5_MATHS_REPLACE, {{1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 10, 100}}},
      {V5_MATHS_PRECONCAT, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 751, 863, 975}}},
      {V5_MATHS_POSTCONCAT, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 21, 112}}},
      {3, start},
  };
  for (const Case& c : translations) {
    V5MathsMatrix m = start;
    ASSERT_EQ(maths_->Translate(&m, &t, c.type), 0);
    // PRECONCAT sends the translation through the rows before adding the old offset: 1*1 + 10*4 +
    // 100*7 + 10 = 751. POSTCONCAT just adds it: 10 + 1 = 11.
    EXPECT_EQ(std::memcmp(&m, &c.expected, sizeof m), 0) << "translate type " << c.type;
  }
  EXPECT_EQ(maths_->Scale(nullptr, &s, 0), V5_E_FAIL);
}

TEST_F(Maths, OrthonormaliseKeepsTheAnchorRow) {
  // Row 2 is nearly orthogonal to both others; rows 0 and 1 lean together.
  V5MathsMatrix m = {{2, 0, 0, 0.3f, 1, 0, 0, 0, 5, 1, 2, 3}}, r;
  ASSERT_EQ(maths_->Orthonormalise(&r, &m), 0);
  V5MathsVector rows[3];
  for (int i = 0; i < 3; ++i) rows[i] = {r.m[i * 3], r.m[i * 3 + 1], r.m[i * 3 + 2]};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(rows[i].x * rows[i].x + rows[i].y * rows[i].y + rows[i].z * rows[i].z, 1.0f, 2e-3f);
    // The wrap-around pairs row 0 with 1, 1 with 2 and 2 with 0, so each pair is tested once.
    const V5MathsVector& o = rows[(i + 1) % 3];
    EXPECT_NEAR(rows[i].x * o.x + rows[i].y * o.y + rows[i].z * o.z, 0.0f, 2e-3f);
  }
  EXPECT_NEAR(r.m[0], 1.0f, 1e-3f);  // row 0 stayed (d02 = d12 = 0 and d02 >= d01 fails)
  EXPECT_EQ(r.m[9], 1.0f);
  EXPECT_EQ(r.m[11], 3.0f);

  // A zero row is rebuilt from the other two.
  V5MathsMatrix degenerate = {{0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}};
  maths_->Orthonormalise(&r, &degenerate);
  // The cross product of rows 1 and 2, (0,1,0) and (0,0,1), is (1,0,0).
  EXPECT_NEAR(r.m[0], 1.0f, 1e-3f);
}

TEST_F(Maths, TrigonometryInDegrees) {
  EXPECT_NEAR(maths_->SinDeg(30.0f), 0.5f, 1e-6f);
  EXPECT_NEAR(maths_->CosDeg(60.0f), 0.5f, 1e-6f);
  EXPECT_NEAR(maths_->TanDeg(45.0f), 1.0f, 1e-6f);
  EXPECT_EQ(maths_->Pow(2.0f, 10.0f), 1024.0f);
}

}  // namespace
