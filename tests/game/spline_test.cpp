// Uniform splines over spline frames: segment lengths, lookups by distance along the closed
// path, and the paths no lookup could use.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/vxmem.h"
#include "game/shell/zespline.h"
#include "tests/graphics/scene_fixture.h"

namespace {

class UniformSpline : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    ASSERT_EQ(ZeSplineSystemOpen(), 1);
  }
  void TearDown() override {
    for (ZeUniformSpline*& s : made_) ZeSplineDestroy(&s);
    ZeSplineSystemClose();
    Scene::TearDown();
  }
  // The spline frame's given points only: no control points are built from them.
  VxFrame* Frame(const std::vector<VxVector>& pts) {
    VxSplineData* d = VxSplineDataCreate(uint32_t(pts.size()), 1, vxSPLINE_CONTROL_POINTS);
    if (!d) return nullptr;
    for (size_t i = 0; i < pts.size(); ++i) d->given[i] = pts[i];
    return SplineFrame(d);
  }
  ZeUniformSpline* Make(const std::vector<VxVector>& pts) {
    ZeUniformSpline* s = ZeSplineCreate(Frame(pts));
    if (s) made_.push_back(s);
    return s;
  }
  std::vector<ZeUniformSpline*> made_;
};

// Live heap units of spline segments.
uint32_t SegmentUnits() {
  uint32_t n = 0;
  VxMemForAllUnits(
      [](const VxMemUnit* u, void* count) -> int {
        if (u->description && std::strcmp(u->description, "uniform spline segments") == 0)
          ++*static_cast<uint32_t*>(count);
        return 2;
      },
      &n);
  return n;
}

void ExpectNear(const VxVector& v, float x, float y, float z, float tolerance) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

const std::vector<VxVector> kSquare = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};

TEST_F(UniformSpline, ASquareMapsDistancesOntoItsFourSegments) {
  ZeUniformSpline* s = Make(kSquare);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->segmentCount, 4);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(s->segments[i].length, 12.0f) << i;
  EXPECT_FLOAT_EQ(ZeSplineGetLength(s), 48.0f);

  const float r = std::sqrt(0.5f);
  struct Case {
    float distance;
    VxVector point;
    VxVector direction;
    float tolerance;
  } cases[] = {
      // The first point, heading between the last point's and the next point's directions.
      {0.0f, {0, 0, 0}, {r, 0, -r}, 1e-5f},
      // Half way along the first segment: the curve bulges outwards and runs along x.
      {6.0f, {5, 0, -2.12132f}, {1, 0, 0}, 1e-4f},
      // The start of the second segment.
      {12.0f, {10, 0, 0}, {r, 0, r}, 1e-4f},
      // Just below the total: back near the first point; at and past it the last segment's end.
      {48.0f - 1e-3f, {0, 0, 0}, {r, 0, -r}, 2e-3f},
      {48.0f, {0, 0, 0}, {r, 0, -r}, 1e-4f},
      {1000.0f, {0, 0, 0}, {r, 0, -r}, 1e-4f},
      {std::nanf(""), {0, 0, 0}, {r, 0, -r}, 1e-4f},
      // Before the start: the first point.
      {-5.0f, {0, 0, 0}, {r, 0, -r}, 1e-5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    VxVector p{-1, -1, -1}, d{-1, -1, -1};
    ASSERT_EQ(ZeSplineGetPoint(s, c.distance, &p, &d), 1);
    ExpectNear(p, c.point.x, c.point.y, c.point.z, c.tolerance);
    ExpectNear(d, c.direction.x, c.direction.y, c.direction.z, c.tolerance);
  }
}

TEST_F(UniformSpline, PathsWithNothingToWalkAlongGiveNull) {
  plat::LogCaptureBegin();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<VxVector>> bad = {
      {},
      {{1, 2, 3}},
      {{4, 4, 4}, {4, 4, 4}, {4, 4, 4}, {4, 4, 4}},
      {{0, 0, 0}, {std::nanf(""), 0, 0}, {10, 0, 10}},
      {{0, 0, 0}, {inf, 0, 0}, {10, 0, 10}},
  };
  std::vector<VxFrame*> frames;
  for (const auto& pts : bad) frames.push_back(Frame(pts));
  const uint32_t units = VxMemGetUnitCount();
  for (size_t i = 0; i < bad.size(); ++i)
    EXPECT_EQ(ZeSplineCreate(frames[i]), nullptr) << "case " << i;
  // Nothing of the refused records stays behind but the pool's block.
  EXPECT_LE(VxMemGetUnitCount(), units + 1);
  EXPECT_GE(plat::LogCaptured().size(), bad.size() - 1);
  plat::LogCaptureEnd();
  EXPECT_EQ(ZeSplineCreate(nullptr), nullptr);
  // Two distinct points make a path there and back.
  ZeUniformSpline* two = Make({{0, 0, 0}, {0, 5, 0}});
  ASSERT_NE(two, nullptr);
  EXPECT_FLOAT_EQ(ZeSplineGetLength(two), 12.0f);
  // Closing gives back what is still alive; without the pool nothing is made.
  EXPECT_EQ(SegmentUnits(), 1u);
  ZeSplineSystemClose();
  made_.clear();
  EXPECT_EQ(SegmentUnits(), 0u);
  EXPECT_EQ(ZeSplineCreate(Frame(kSquare)), nullptr);
}

// A failed segment allocation gives the record back to the pool: the next spline takes that
// slot instead of a new block.
TEST_F(UniformSpline, AFailedSegmentAllocationFreesTheRecord) {
  for (int i = 0; i < 3; ++i) ASSERT_NE(Make(kSquare), nullptr);  // 3 of the block's 4 slots
  VxFrame* frame = Frame(kSquare);
  VxMemInjectFailure(1);
  EXPECT_EQ(ZeSplineCreate(frame), nullptr);
  VxMemInjectFailure(0);
  VxFrame* next = Frame(kSquare);
  const uint32_t units = VxMemGetUnitCount();
  ZeUniformSpline* s = ZeSplineCreate(next);
  ASSERT_NE(s, nullptr);
  made_.push_back(s);
  EXPECT_EQ(VxMemGetUnitCount(), units + 1);  // its segments alone
}

TEST_F(UniformSpline, DestroyClearsThePointer) {
  ZeUniformSpline* s = ZeSplineCreate(Frame(kSquare));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ZeSplineDestroy(&s), 1);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(ZeSplineDestroy(&s), 0);
}

}  // namespace
