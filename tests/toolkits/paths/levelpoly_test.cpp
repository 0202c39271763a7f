// Level polygons: the crossing test with its half-open rule, the choice of the last polygon
// of an id whose box overlaps the query, results inside and outside, and the outlines built
// from spline frames named by the "~" rule.
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/vxmem.h"
#include "engine/toolkits/paths/vxlevelpoly.h"
#include "tests/graphics/scene_fixture.h"

namespace {

class LevelPolygons : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    ASSERT_EQ(VxLevelPolygonSystemOpen(), 1);
    VxMatrixSetIdentity(&identity);
  }
  void TearDown() override {
    VxLevelPolygonSystemClose();  // frees what is left
    Scene::TearDown();
  }
  // An outline from (x, z) pairs at the given heights.
  int Outline(const std::vector<std::array<float, 2>>& xz, uint32_t id, std::vector<float> y = {}) {
    std::vector<float> pts;
    for (size_t i = 0; i < xz.size(); ++i) {
      pts.insert(pts.end(), {xz[i][0], y.empty() ? 0.0f : y[i % y.size()], xz[i][1], 0.0f});
    }
    return VxLevelPolygonCreate(uint32_t(xz.size()), pts.data(), 16, &identity, id);
  }
  static std::vector<VxLevelPolygonResult> Test(uint32_t id, const std::vector<VxVector>& pts,
                                                const float* box = nullptr, int* answer = nullptr) {
    std::vector<VxLevelPolygonResult> r(pts.size(), VxLevelPolygonResult{7, 7});
    float all[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    int a = VxLevelPolygonTestPoints(id, box ? box : all, uint32_t(pts.size()), &pts[0].x,
                                     uint32_t(sizeof(VxVector)), r.data());
    if (answer) *answer = a;
    return r;
  }
  static bool Inside(uint32_t id, float x, float z) { return Test(id, {{x, 0, z}})[0].inside == 1; }

  VxMatrix identity;
};

TEST_F(LevelPolygons, SquareAnswersInsideWithTheMeanHeightAboveThePoint) {
  ASSERT_EQ(Outline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0, {2, 4}), 1);  // mean height 3
  struct Case {
    VxVector p;
    uint32_t inside;
    float height;
  } cases[] = {
      {{5, 1, 5}, 1, 2},           {{5, -2, 5}, 1, 5},       {{0.5f, 9, 9.5f}, 1, -6},
      {{15, 1, 5}, 0, 3.4e38f},    {{-1, 1, 5}, 0, 3.4e38f}, {{5, 1, 10.5f}, 0, 3.4e38f},
      {{5, 1, -0.5f}, 0, 3.4e38f},
  };
  std::vector<VxVector> pts;
  for (const Case& c : cases) pts.push_back(c.p);
  int answer = 0;
  std::vector<VxLevelPolygonResult> r = Test(0, pts, nullptr, &answer);
  EXPECT_EQ(answer, 1);
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].inside, cases[i].inside);
    EXPECT_FLOAT_EQ(r[i].height, cases[i].height);
  }
}

TEST_F(LevelPolygons, AVertexOnThePointsXCountsOnce) {
  // A diamond whose top and bottom corners lie on x = 5.
  ASSERT_EQ(Outline({{0, 5}, {5, 0}, {10, 5}, {5, 10}}, 0), 1);
  EXPECT_TRUE(Inside(0, 5, 5));
  EXPECT_TRUE(Inside(0, 5, 9.9f));
  EXPECT_FALSE(Inside(0, 5, 12));
  EXPECT_FALSE(Inside(0, 5, -1));
  EXPECT_TRUE(Inside(0, 0.01f, 5));
  EXPECT_FALSE(Inside(0, 10, 5));  // the right corner itself: no edge lies above it
  // Vertical edges never count; an edge covers its x range open at the lower end.
  ASSERT_EQ(Outline({{20, 0}, {30, 0}, {30, 10}, {20, 10}}, 1), 1);
  EXPECT_TRUE(Inside(1, 25, 5));
  EXPECT_FALSE(Inside(1, 20, 5));
  EXPECT_TRUE(Inside(1, 30, 5));
}

TEST_F(LevelPolygons, TheLastPolygonOfTheIdWhoseBoxOverlapsAnswers) {
  ASSERT_EQ(Outline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0, {1}), 1);
  ASSERT_EQ(Outline({{5, 5}, {30, 5}, {30, 30}, {5, 30}}, 0, {8}), 1);
  ASSERT_EQ(Outline({{0, 0}, {40, 0}, {40, 40}, {0, 40}}, 3), 1);
  // Both boxes overlap: the later one answers, also for a point only the first contains.
  std::vector<VxLevelPolygonResult> r = Test(0, {{2, 0, 2}, {20, 0, 20}});
  EXPECT_EQ(r[0].inside, 0u);
  EXPECT_EQ(r[1].inside, 1u);
  EXPECT_FLOAT_EQ(r[1].height, 8.0f);
  // A box over the first only picks the first.
  const float first[6] = {3, 0, 3, 1, 0, 1};
  r = Test(0, {{2, 0, 2}, {20, 0, 20}}, first);
  EXPECT_EQ(r[0].inside, 1u);
  EXPECT_FLOAT_EQ(r[0].height, 1.0f);
  EXPECT_EQ(r[1].inside, 0u);
  // The box only selects: a point outside it is still tested against the chosen polygon.
  const float corner[6] = {29, 0, 29, 28, 0, 28};
  r = Test(0, {{6, 0, 6}}, corner);
  EXPECT_EQ(r[0].inside, 1u);
  // No polygon of the id, or none whose box overlaps: 0 and every result outside.
  int answer = 1;
  r = Test(2, {{6, 0, 6}, {1, 0, 1}}, nullptr, &answer);
  EXPECT_EQ(answer, 0);
  for (const auto& x : r) {
    EXPECT_EQ(x.inside, 0u);
    EXPECT_FLOAT_EQ(x.height, 3.4e38f);
  }
  const float away[6] = {-100, 0, -100, -200, 0, -200};
  Test(0, {{6, 0, 6}}, away, &answer);
  EXPECT_EQ(answer, 0);
  ASSERT_EQ(VxLevelPolygonReleaseAll(), 1);
  r = Test(3, {{6, 0, 6}}, nullptr, &answer);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(r[0].inside, 0u);
}

TEST_F(LevelPolygons, OutlinesComeFromSplineFramesNamedUpToATilde) {
  // One square of side 10 per frame, placed by the frame's model matrix.
  const std::vector<VxVector> square = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
  struct Frame {
    const char* name;
    float at;
    bool built;
  } frames[] = {{"Tunnel", 0, true},     {"Tunnel~2", 100, true}, {"Tunnel~17", 200, true},
                {"Tunnels", 300, false}, {"tunnel", 400, false},  {"Bridge", 500, false}};
  for (const Frame& f : frames) {
    VxFrame* s = SplineFrame(Spline(1, 0, square), f.name);
    ASSERT_NE(s, nullptr);
    s->model.pos = {f.at, 6, f.at};
  }
  SplineFrame(VxSplineDataCreate(0, 1, 0), "Tunnel~3");  // no points: no outline
  const char* names[] = {"Tunnel", "Cave"};
  ASSERT_EQ(VxLevelPolygonBuildFromFrames(2, names, 0), 1);
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    // The game's query: the point itself as both corners of the box.
    const float box[6] = {f.at + 5, 1, f.at + 5, f.at + 5, 1, f.at + 5};
    std::vector<VxLevelPolygonResult> r = Test(0, {{f.at + 5, 1, f.at + 5}}, box);
    EXPECT_EQ(r[0].inside, f.built ? 1u : 0u);
    if (f.built) {
      EXPECT_FLOAT_EQ(r[0].height, 5.0f);
    }
  }
  EXPECT_EQ(VxLevelPolygonBuildFromFrames(0, nullptr, 1), 1);
}

TEST_F(LevelPolygons, ASplineWithAPointThatIsNotFiniteMakesNoOutline) {
  // A tunnel over the square (0..10, 0..10) at height 6, and a broken one over it, built
  // after it: the broken one would be the one chosen, and it held no point inside.
  const std::vector<VxVector> square = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
  const struct {
    const char* what;
    std::vector<VxVector> points;
    float y;  // of the frame's placement
  } cases[] = {
      {"a height that is no number", {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, NAN, 10}}, 6},
      {"an x at infinity", {{0, 0, 0}, {INFINITY, 0, 0}, {10, 0, 10}, {0, 0, 10}}, 6},
      {"a placement that is no number", square, NAN},
  };
  const char* names[] = {"Tunnel"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VxLevelPolygonReleaseAll();
    plat::LogCaptureBegin();
    VxFrame* bad = SplineFrame(Spline(1, 0, c.points), "Tunnel~2");
    bad->model.pos = {0, c.y, 0};
    VxFrame* good = SplineFrame(Spline(1, 0, square), "Tunnel");  // visited first
    good->model.pos = {0, 6, 0};
    ASSERT_EQ(VxLevelPolygonBuildFromFrames(1, names, 0), 1);
    EXPECT_TRUE(HasMessage("has a point that is not a finite number; left out"));
    std::vector<VxLevelPolygonResult> r = Test(0, {{5, 1, 5}, {5, 1, -1}});
    EXPECT_EQ(r[0].inside, 1u);
    EXPECT_FLOAT_EQ(r[0].height, 5.0f);
    EXPECT_EQ(r[1].inside, 0u);
    for (VxFrame* f : {bad, good}) {
      Forget(f);
      VxFrameDestroyTree(f);
    }
  }
}

TEST_F(LevelPolygons, FailedBuildStopsTheVisitAndBadOutlinesAreRefused) {
  const std::vector<VxVector> square = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
  SplineFrame(Spline(1, 0, square), "Tunnel")->model.pos = {0, 0, 0};
  SplineFrame(Spline(1, 0, square), "Tunnel~2")->model.pos = {50, 0, 0};  // visited first
  const char* names[] = {"Tunnel"};
  VxMemInjectFailure(2);
  EXPECT_EQ(VxLevelPolygonBuildFromFrames(1, names, 0), 0);
  VxMemInjectFailure(0);
  EXPECT_TRUE(Inside(0, 55, 5));  // built before the failure
  EXPECT_FALSE(Inside(0, 5, 5));  // not built
  const float p[3] = {0, 0, 0};
  EXPECT_EQ(VxLevelPolygonCreate(0, p, 12, &identity, 0), 0);
  EXPECT_EQ(VxLevelPolygonCreate(vxLEVELPOLY_MAX_POINTS + 1, p, 12, &identity, 0), 0);
  EXPECT_EQ(VxLevelPolygonCreate(1, p, 4, &identity, 0), 0);
  EXPECT_TRUE(HasMessage("Level polygon"));
  // A single point or a line encloses nothing.
  ASSERT_EQ(Outline({{70, 70}}, 5), 1);
  ASSERT_EQ(Outline({{60, 60}, {80, 80}}, 6), 1);
  EXPECT_FALSE(Inside(5, 70, 70));
  EXPECT_FALSE(Inside(6, 70, 69));
}

}  // namespace
