// Course paths over spline frames: the main ring, branches joined at the nearest main way
// points (with filler way points), refused branches, plane distances, nearest search and the
// walk order; and the course scene file the paths come from.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxmem.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "tests/graphics/scene_fixture.h"
#include "tools/datakit/coursewriters.h"

namespace {

class WayPoints : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    ASSERT_EQ(VxWayPointSystemOpen(), 1);
    path = VxCoursePathCreate();
    ASSERT_NE(path, nullptr);
  }
  void TearDown() override {
    VxWayPointReleaseAll();
    VxWayPointSystemClose();
    Scene::TearDown();
  }
  VxFrame* Path(const std::vector<VxVector>& pts, const char* name = "Waypoint") {
    return SplineFrame(Spline(0, 0, pts), name);
  }
  std::vector<VxWayPoint*> Ring() const {
    std::vector<VxWayPoint*> out;
    VxWayPoint* w = path->first;
    for (uint32_t i = 0; w && i < path->count; ++i, w = w->next) out.push_back(w);
    return out;
  }
  // The main route along x: way point i at (10 i, 0, 0).
  void Straight(uint32_t n) {
    std::vector<VxVector> pts;
    for (uint32_t i = 0; i < n; ++i) pts.push_back({10.0f * float(i), 0, 0});
    ASSERT_EQ(VxCoursePathBuildFromSpline(path, Path(pts)), 1);
  }
  static std::vector<VxWayPoint*> Chain(const VxWayPoint* start) {
    std::vector<VxWayPoint*> out;
    for (VxWayPoint* w = start->branch; w && w->kind == vxWAYPOINT_PLAIN && out.size() < 64;
         w = w->next)
      out.push_back(w);
    return out;
  }

  VxCoursePath* path = nullptr;
};

void ExpectVec(const VxVector& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-3f);
  EXPECT_NEAR(v.y, y, 1e-3f);
  EXPECT_NEAR(v.z, z, 1e-3f);
}

TEST_F(WayPoints, FourPointsMakeAClosedRingInWorldSpace) {
  VxFrame* f = Path({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}});
  f->world.pos = {100, 5, 0};
  ASSERT_EQ(VxCoursePathBuildFromSpline(path, f), 1);
  EXPECT_EQ(path->count, 4u);
  EXPECT_EQ(path->branchCount, 0u);
  std::vector<VxWayPoint*> r = Ring();
  ASSERT_EQ(r.size(), 4u);
  const float dirs[4][3] = {
      {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};  // the last faces the first
  const float pos[4][3] = {{100, 5, 0}, {110, 5, 0}, {110, 5, 10}, {100, 5, 10}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i]->kind, vxWAYPOINT_PLAIN);
    ExpectVec(r[i]->position, pos[i][0], pos[i][1], pos[i][2]);
    ExpectVec(r[i]->direction, dirs[i][0], dirs[i][1], dirs[i][2]);
    const VxVector& d = r[i]->direction;
    EXPECT_NEAR(r[i]->plane, d.x * pos[i][0] + d.y * pos[i][1] + d.z * pos[i][2], 1e-3f);
    EXPECT_EQ(VxWayPointNext(r[i]), r[(i + 1) % 4]);
    EXPECT_EQ(VxWayPointPrev(r[i]), r[(i + 3) % 4]);
    EXPECT_EQ(r[i]->branch, nullptr);
  }
  // What the race copies: the word after the kind.
  float x = 110.0f;
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  EXPECT_EQ(VxWayPointGetSecondWord(r[1]), bits);
  // A second build appends to the ring.
  ASSERT_EQ(VxCoursePathBuildFromSpline(path, Path({{0, 0, 20}})), 1);
  EXPECT_EQ(path->count, 5u);
  EXPECT_EQ(r[3]->next->next, r[0]);
}

TEST_F(WayPoints, EqualPointsFaceUpAndEmptySplinesAddNothing) {
  ASSERT_EQ(VxCoursePathBuildFromSpline(path, Path({{3, 1, 2}, {3, 1, 2}, {9, 1, 2}})), 1);
  ExpectVec(Ring()[0]->direction, 0, 1, 0);
  EXPECT_NEAR(Ring()[0]->plane, 1.0f, 1e-6f);
  // A spline without points, a frame that is no spline, nothing at all.
  VxFrame* empty = Keep(Named(vxFRAME_KIND_SPLINE, "Waypoint"));
  EXPECT_EQ(VxCoursePathBuildFromSpline(path, empty), 0);  // no spline data
  EXPECT_EQ(VxCoursePathBuildFromSpline(path, SplineFrame(VxSplineDataCreate(0, 1, 0))), 1);
  EXPECT_EQ(VxCoursePathBuildFromSpline(path, Keep(Named(vxFRAME_KIND_BASE, "base"))), 0);
  EXPECT_EQ(VxCoursePathBuildFromSpline(nullptr, empty), 0);
  EXPECT_EQ(path->count, 3u);
}

TEST_F(WayPoints, PlaneDistanceIsPositiveAhead) {
  ASSERT_EQ(VxCoursePathBuildFromSpline(path, Path({{5, 0, 0}, {5, 0, 10}})), 1);
  const VxWayPoint* w = path->first;  // at (5, 0, 0) facing +z
  struct Case {
    float p[3];
    float distance;
  } cases[] = {{{5, 0, 0}, 0}, {{-40, 7, 0}, 0}, {{5, 0, 3}, 3}, {{0, 9, -2}, -2}};
  for (const Case& c : cases) {
    float d = 99;
    ASSERT_EQ(VxWayPointPlaneDistance(w, c.p, &d), 1);
    EXPECT_FLOAT_EQ(d, c.distance) << c.p[0] << " " << c.p[1] << " " << c.p[2];
  }
}

TEST_F(WayPoints, NearestSearchCoversTheMainRingAndKeepsTheEarlierOnATie) {
  Straight(4);
  const float between[3] = {5, 0, 0}, far[3] = {29, 3, 0}, before[3] = {-100, 0, 0};
  EXPECT_EQ(VxCoursePathFindNearest(path, between), Ring()[0]);
  EXPECT_EQ(VxCoursePathFindNearest(path, far), Ring()[3]);
  EXPECT_EQ(VxCoursePathFindNearest(path, before), Ring()[0]);
  VxCoursePath* none = VxCoursePathCreate();
  EXPECT_EQ(VxCoursePathFindNearest(none, between), nullptr);
  EXPECT_EQ(VxCoursePathDestroy(&none), 1);
  EXPECT_EQ(none, nullptr);
}

// A branch over the main route of 8 way points along x: its ends pick the main way points,
// its inner points the chain, and fillers step on towards the end in x and z.
TEST_F(WayPoints, BranchesTakeAsManyWayPointsAsTheSectionTheyReplace) {
  struct Case {
    const char* what;
    std::vector<VxVector> branch;
    uint32_t start, end;
    std::vector<VxVector> chain;  // positions
  } cases[] = {
      {"6 points over 3 inner",
       {{10, 0, 1}, {20, 0, 5}, {30, 0, 5}, {40, 0, 5}, {45, 0, 5}, {50, 0, 1}},
       1,
       5,
       {{20, 0, 5}, {30, 0, 5}, {40, 0, 5}}},
      {"4 points over 3 inner",
       {{10, 0, 1}, {20, 0, 6}, {30, 0, 6}, {50, 0, 1}},
       1,
       5,
       {{20, 0, 6}, {30, 0, 6}, {50, 0, 0}}},  // the filler lands on the end's x, z
      {"3 points over 4 inner",
       {{9, 0, 0}, {22, 2, 8}, {61, 0, 0}},
       1,
       6,
       {{22, 2, 8}, {34.6667f, 2, 5.3333f}, {47.3333f, 2, 2.6667f}, {60, 2, 0}}},
      {"across the ring's close",
       {{60, 0, 2}, {70, 0, 6}, {75, 0, 6}, {10, 0, 2}},
       6,
       1,
       {{70, 0, 6}, {75, 0, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VxWayPointReleaseAll();
    path = VxCoursePathCreate();
    ASSERT_NO_FATAL_FAILURE(Straight(8));
    std::vector<VxWayPoint*> ring = Ring();
    ASSERT_EQ(VxCoursePathAddBranch(path, Path(c.branch, "AltWaypoint01")), 1);
    VxWayPoint* start = ring[c.start];
    VxWayPoint* end = ring[c.end];
    EXPECT_EQ(path->count, 8u);
    EXPECT_EQ(path->branchCount, uint32_t(c.chain.size()));
    EXPECT_EQ(start->kind, vxWAYPOINT_BRANCH_START);
    EXPECT_EQ(end->kind, vxWAYPOINT_BRANCH_END);
    for (VxWayPoint* w : ring)
      if (w != start && w != end) {
        EXPECT_EQ(w->kind, vxWAYPOINT_PLAIN);
      }
    std::vector<VxWayPoint*> chain = Chain(start);
    ASSERT_EQ(chain.size(), c.chain.size());
    for (size_t i = 0; i < chain.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectVec(chain[i]->position, c.chain[i].x, c.chain[i].y, c.chain[i].z);
      const VxVector& d = chain[i]->direction;
      EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-3f);  // the table root
      const VxVector& p = chain[i]->position;
      EXPECT_NEAR(chain[i]->plane, d.x * p.x + d.y * p.y + d.z * p.z, 1e-3f);
    }
    // Linked in between: start -> chain -> end, and back from the chain's first to the start.
    EXPECT_EQ(chain.back()->next, end);
    EXPECT_EQ(end->branch, chain.back());
    EXPECT_EQ(chain.front()->prev, start);
    EXPECT_EQ(start->next, ring[(c.start + 1) % 8]);  // the main route stays as it was
  }
}

TEST_F(WayPoints, FillerWayPointsKeepTheDirectionOfTheLastSplineWayPoint) {
  Straight(8);
  ASSERT_EQ(VxCoursePathAddBranch(path, Path({{9, 0, 0}, {22, 2, 8}, {61, 0, 0}})), 1);
  std::vector<VxWayPoint*> chain = Chain(Ring()[1]);
  ASSERT_EQ(chain.size(), 4u);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_FLOAT_EQ(chain[i]->direction.x, chain[0]->direction.x);
    EXPECT_FLOAT_EQ(chain[i]->direction.z, chain[0]->direction.z);
  }
}

TEST_F(WayPoints, DegenerateBranchesAreRefusedAndLeaveThePathAsItWas) {
  struct Case {
    const char* what;
    uint32_t mainPoints;
    std::vector<VxVector> branch;
  } cases[] = {
      {"no main route", 0, {{0, 0, 0}, {5, 0, 5}, {20, 0, 0}}},
      {"two points", 8, {{10, 0, 0}, {50, 0, 0}}},
      {"one point", 8, {{10, 0, 0}}},
      {"no points", 8, {}},
      {"ends on one way point", 8, {{30, 0, 1}, {32, 0, 5}, {31, 0, 1}}},
      {"ends on neighbours", 8, {{30, 0, 1}, {35, 0, 5}, {40, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VxWayPointReleaseAll();
    path = VxCoursePathCreate();
    if (c.mainPoints) {
      ASSERT_NO_FATAL_FAILURE(Straight(c.mainPoints));
    }
    plat::LogCaptureBegin();
    VxFrame* b = c.branch.empty() ? SplineFrame(VxSplineDataCreate(0, 0, 0)) : Path(c.branch);
    EXPECT_EQ(VxCoursePathAddBranch(path, b), 0);
    EXPECT_TRUE(HasMessage("branch")) << "refusal reported";
    EXPECT_EQ(path->branchCount, 0u);
    EXPECT_EQ(path->count, c.mainPoints);
    for (VxWayPoint* w : Ring()) {
      EXPECT_EQ(w->kind, vxWAYPOINT_PLAIN);
      EXPECT_EQ(w->branch, nullptr);
    }
    for (size_t i = 0; i < Ring().size(); ++i)
      EXPECT_EQ(Ring()[i]->next, Ring()[(i + 1) % Ring().size()]);
  }
}

// A point that is not a number gives its way point and the one before planes of NaN, which
// no boat ever passes: the route or branch is refused whole.
TEST_F(WayPoints, SplinesWithAPointThatIsNotFiniteAreRefused) {
  const struct {
    const char* what;
    std::vector<VxVector> points;
    float placedY;
  } routes[] = {
      {"a height that is no number", {{0, 0, 0}, {10, 0, 0}, {20, NAN, 0}, {30, 0, 0}}, 0},
      {"an x at infinity", {{0, 0, 0}, {INFINITY, 0, 0}, {20, 0, 0}, {30, 0, 0}}, 0},
      {"a placement that is no number", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}, NAN},
  };
  for (const auto& c : routes) {
    SCOPED_TRACE(c.what);
    VxWayPointReleaseAll();
    path = VxCoursePathCreate();
    VxFrame* f = Path(c.points);
    f->world.pos.y = c.placedY;
    plat::LogCaptureBegin();
    EXPECT_EQ(VxCoursePathBuildFromSpline(path, f), 0);
    EXPECT_TRUE(HasMessage("is not a finite number; route refused"));
    EXPECT_EQ(path->count, 0u);
    EXPECT_EQ(path->first, nullptr);
  }
  VxWayPointReleaseAll();
  path = VxCoursePathCreate();
  ASSERT_NO_FATAL_FAILURE(Straight(8));
  plat::LogCaptureBegin();
  EXPECT_EQ(VxCoursePathAddBranch(path, Path({{10, 0, 1}, {25, 0, NAN}, {50, 0, 1}})), 0);
  EXPECT_TRUE(HasMessage("is not a finite number; branch refused"));
  EXPECT_EQ(path->branchCount, 0u);
  for (VxWayPoint* w : Ring()) {
    EXPECT_EQ(w->kind, vxWAYPOINT_PLAIN);
    EXPECT_EQ(w->branch, nullptr);
  }
}

// Each way point as 100 x + z.
int Record(VxWayPoint* w, void* a, void* b) {
  static_cast<std::vector<long>*>(a)->push_back(std::lround(w->position.x * 100 + w->position.z));
  auto* left = static_cast<int*>(b);
  return --*left > 0 ? 2 : 1;
}

TEST_F(WayPoints, WalkVisitsEachBranchJustBeforeItsStartAndTheRingOnce) {
  Straight(8);
  ASSERT_EQ(VxCoursePathAddBranch(path, Path({{10, 0, 1}, {20, 0, 5}, {30, 0, 5}, {40, 0, 1}})), 1);
  ASSERT_EQ(
      VxCoursePathAddBranch(path, Path({{50, 0, 1}, {60, 0, 7}, {70, 0, 1}}, "AltWaypoint02")), 1);
  std::vector<long> seen;
  int left = 100;
  ASSERT_EQ(VxCoursePathForAll(path, Record, &seen, &left), 1);
  EXPECT_EQ(seen,
            (std::vector<long>{0, 2005, 3005, 1000, 2000, 3000, 4000, 6007, 5000, 6000, 7000}));
  // A callback that answers anything but 2 stops the walk.
  seen.clear();
  left = 3;
  ASSERT_EQ(VxCoursePathForAll(path, Record, &seen, &left), 1);
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(WayPoints, ReleaseEmptiesBothPoolsAndClosedCallsRefuse) {
  Straight(20);
  ASSERT_EQ(VxWayPointReleaseAll(), 1);
  path = VxCoursePathCreate();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->count, 0u);
  EXPECT_EQ(path->first, nullptr);
  VxWayPointSystemClose();
  EXPECT_EQ(VxCoursePathCreate(), nullptr);
  EXPECT_EQ(VxWayPointReleaseAll(), 0);
  EXPECT_EQ(VxWayPointSystemStart(), 1);
  ASSERT_EQ(VxWayPointSystemOpen(), 1);
}

// The course scene file: named spline frames whose given points each appear once, read back
// through the clump loader; an empty path and the largest one the reader takes.
TEST_F(WayPoints, CourseSplinesFileRoundTrip) {
  std::vector<std::array<float, 3>> big;
  for (uint32_t i = 0; i < vxSPLINE_MAX_POINTS; ++i) big.push_back({float(i), 0.5f, -float(i)});
  std::vector<datakit::PathSpline> splines = {
      {"Waypoint", {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}}, 1, {1, 2, 3}},
      {"AltWaypoint01", {{0, 0, 1}, {5, 0, 5}, {10, 0, 1}}, 0, {0, 0, 0}},
      {"Tunnel~2", {}, 0, {0, 0, 0}},
      {"Big", big, 0, {0, 0, 0}},
  };
  Put("course.ob", datakit::ClumpFile(datakit::CourseSplinesFile(splines)));
  VxClump* clump = VxClumpLoad("course.ob");
  ASSERT_NE(clump, nullptr);
  VxClumpUpdate(clump);
  for (const auto& s : splines) {
    SCOPED_TRACE(s.name);
    VxFrame* f = nullptr;
    ASSERT_EQ(VxSplineFind(s.name.c_str(), &f), 1);
    const VxSplineData* d = VxSplineGetData(f);
    if (s.points.empty()) {
      EXPECT_TRUE(!d || d->givenCount == 0);
      continue;
    }
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->givenCount, uint32_t(s.points.size()));
    for (size_t i = 0; i < s.points.size(); i += 997) {
      EXPECT_EQ(d->given[i].x, s.points[i][0]);
      EXPECT_EQ(d->given[i].y, s.points[i][1]);
      EXPECT_EQ(d->given[i].z, s.points[i][2]);
    }
    ExpectVec(f->world.pos, s.offset[0], s.offset[1], s.offset[2]);
  }
  VxFrame* main = nullptr;
  ASSERT_EQ(VxSplineFind("Waypoint", &main), 1);
  ASSERT_EQ(VxCoursePathBuildFromSpline(path, main), 1);
  EXPECT_EQ(path->count, 4u);  // no repeated first point, so no way point of no length
  ExpectVec(path->first->position, 1, 2, 3);
  ExpectVec(path->first->prev->direction, 0, 0, -1);
  VxClumpDestroy(&clump);
  // One point over the reader's limit is refused.
  std::vector<datakit::PathSpline> over = {{"Over", big, 0, {0, 0, 0}}};
  over[0].points.push_back({1, 1, 1});
  Put("over.ob", datakit::ClumpFile(datakit::CourseSplinesFile(over)));
  EXPECT_EQ(VxClumpLoad("over.ob"), nullptr);
  // And a file of no splines at all.
  Put("none.ob", datakit::ClumpFile(datakit::CourseSplinesFile({})));
  clump = VxClumpLoad("none.ob");
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(clump->root->firstChild, nullptr);
  VxClumpDestroy(&clump);
}

}  // namespace
