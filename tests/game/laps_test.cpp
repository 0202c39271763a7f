// The course route and laps: branches taken while their numbers run on, the lap count from
// the course table (none, and counts of 0 or less, leave the course lapless), laps from the
// way points passed, the wrong-way test and the arrow's turn on game time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/vxtimer.h"
#include "game/race/cockpit/zearrow.h"
#include "game/shell/zelaps.h"
#include "game/shell/zetime.h"
#include "platform/clock.h"
#include "tests/game/course_fixture.h"

namespace {

using Route = GameFolder;

// A quarter of the ring radius 100 bowed outwards: from main way point first to first + 3.
datakit::PathSpline Branch(const std::string& name, int first) {
  datakit::PathSpline s{name, {}, 0};
  for (int k = 0; k <= 3; ++k) {
    const double a = 2.0 * M_PI * double(first + k) / 12.0;
    const float r = (k == 0 || k == 3) ? 100.0f : 130.0f;
    s.points.push_back({float(r * std::cos(a)), 0.0f, float(r * std::sin(a))});
  }
  return s;
}

// The coast course with the given splines in its world and the laps section as given.
class Laps : public Route {
 protected:
  void Load(const std::vector<datakit::PathSpline>& splines, std::optional<int32_t> laps = 2) {
    datakit::CourseTableData t;
    t.laps = laps;
    ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), "coast", true, false, t));
    ASSERT_TRUE(datakit::WriteFileBytes(Levels() + "/coast/STRAIGHT/COM/coast.ob",
                                        datakit::CourseWorldFile(splines)));
    ZeWorldUnload();
    VxTableListDestroyAll();
    LoadCourseTable("coast");
    SearchDirection("coast", false);
    ZeCourseDescriptionSetName("coast");
    ASSERT_EQ(ZeWorldLoad(), 1);
  }
  void TearDown() override {
    ZeCourseDescriptionRelease();
    Route::TearDown();
  }
  static datakit::PathSpline Ring() { return {"Waypoint", datakit::RingRoute(12, 100), 1}; }
};

TEST_F(Laps, BranchesAreTakenWhileTheirNumbersRunOn) {
  struct Case {
    std::vector<datakit::PathSpline> branches;
    uint32_t branchPoints;  // in units of one branch
  } const cases[] = {
      {{}, 0},
      {{Branch("AltWaypoint01", 0)}, 1},
      {{Branch("AltWaypoint01", 0), Branch("AltWaypoint03", 6)}, 1},
      {{Branch("AltWaypoint01", 0), Branch("AltWaypoint02", 6)}, 2},
      {{Branch("AltWaypoint02", 6)}, 0},
  };
  uint32_t one = 0;
  for (const Case& c : cases) {
    std::vector<datakit::PathSpline> splines{Ring()};
    splines.insert(splines.end(), c.branches.begin(), c.branches.end());
    Load(splines);
    ASSERT_EQ(ZeCourseDescriptionInitialize(), 1);
    const VxCoursePath* path = ZeCourseDescriptionGetCoursePath();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->count, 12u);
    if (c.branchPoints == 1 && one == 0) one = path->branchCount;
    EXPECT_EQ(path->branchCount, c.branchPoints * one) << c.branches.size() << " branches";
    ZeCourseDescriptionRelease();
  }
  EXPECT_GT(one, 0u);
}

TEST_F(Laps, TheLapCountAndItsLaplessCases) {
  struct Case {
    std::optional<int32_t> laps;
    int32_t count;
    uint32_t ready;
    bool reported;
  } const cases[] = {
      {3, 3, 1, false}, {std::nullopt, 0, 0, false}, {0, 0, 0, true}, {-1, 0, 0, true},
  };
  for (const Case& c : cases) {
    Load({Ring()}, c.laps);
    const size_t logged = plat::LogCaptured().size();
    ASSERT_EQ(ZeCourseDescriptionInitialize(), 1);
    EXPECT_EQ(ZeCourseDescriptionGetLapCount(), c.count);
    EXPECT_EQ(ZeCourseDescriptionHasLaps(), c.ready);
    EXPECT_EQ(plat::LogCaptured().size() > logged, c.reported);
    // A lapless course never counts a lap, however far a boat goes.
    ZeRaceProgress p{0, 100, nullptr};
    EXPECT_EQ(ZeCourseDescriptionGetLap(&p), c.ready ? 100 / 12 : 0);
    ZeCourseDescriptionRelease();
  }
}

TEST_F(Laps, LapsFromTheWayPointsPassed) {
  Load({Ring()});
  ASSERT_EQ(ZeCourseDescriptionInitialize(), 1);
  EXPECT_EQ(ZeCourseDescriptionGetFirstWaypoint(), ZeCourseDescriptionGetCoursePath()->first);
  struct Case {
    int32_t passed, lap;
  } const cases[] = {{0, 0}, {11, 0}, {12, 1}, {25, 2}, {-5, 0}, {-13, 0}};
  for (const Case& c : cases) {
    ZeRaceProgress p{0, c.passed, nullptr};
    EXPECT_EQ(ZeCourseDescriptionGetLap(&p), c.lap) << c.passed;
  }
}

// The demo's reverse direction runs its ring the other way round.
TEST_F(Route, TheDemoRoutesRunEachDirectionTheirOwnWay) {
  ASSERT_TRUE(datakit::WriteDemoGameData(dir_));
  LoadCourseTable("seaport");
  ASSERT_EQ(ZeWorldSystemOpen(), 1);
  ZeCourseDescriptionSetName("seaport");
  for (bool reverse : {false, true}) {
    SearchDirection("seaport", reverse);
    ASSERT_EQ(ZeWorldLoad(), 1);
    ASSERT_EQ(ZeCourseDescriptionInitialize(), 1);
    const VxWayPoint* first = ZeCourseDescriptionGetFirstWaypoint();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ZeCourseDescriptionGetCoursePath()->count, 12u);
    // Counter-clockwise seen from above the first way point at +x heads towards +z.
    EXPECT_EQ(first->direction.z > 0, !reverse);
    ZeCourseDescriptionRelease();
    ZeWorldUnload();
  }
}

// A route of no way points counts no laps, however far a boat goes.
TEST_F(Laps, ARouteWithoutPointsCountsNoLaps) {
  Load({{"Waypoint", {}, 1}});
  ASSERT_EQ(ZeCourseDescriptionInitialize(), 1);
  EXPECT_EQ(ZeCourseDescriptionGetCoursePath()->count, 0u);
  EXPECT_EQ(ZeCourseDescriptionGetLapCount(), 2);
  ZeRaceProgress p{0, 30, nullptr};
  EXPECT_EQ(ZeCourseDescriptionGetLap(&p), 0);
}

TEST_F(Laps, ACourseWithoutARouteFails) {
  Load({});
  EXPECT_EQ(ZeCourseDescriptionInitialize(), 0);
  EXPECT_TRUE(Logged("Waypoint"));
  EXPECT_EQ(ZeCourseDescriptionGetLapCount(), 0);
}

VxWayPoint Facing(VxVector direction) {
  VxWayPoint w{};
  w.direction = direction;
  return w;
}

// The forward row at cosine exactly 0.2 to the route counts as wrong way; heights do not count.
TEST(WrongWay, AtAndAroundTheThreshold) {
  const float z = std::sqrt(1.0f - 0.2f * 0.2f);
  VxVector exact{0.2f, 0, z}, flat{};
  VxVectorNormalize(&exact, &flat);
  ASSERT_EQ(flat.x, 0.2f) << "the fixture's forward row is not at 0.2 exactly";
  const float above = std::nextafter(0.2f, 1.0f);
  struct Case {
    VxVector route, forward;
    int wrong;
  } const cases[] = {
      {{1, 0, 0}, {0.2f, 0, z}, 1},
      {{1, 0, 0}, {0.2f, 7, z}, 1},  // a boat pitched up
      {{1, 0, 0}, {above, 0, z}, 0},
      {{1, 0, 0}, {0.21f, 0, z}, 0},
      {{1, 0.5f, 0}, {0.3f, -2, z}, 0},
      {{1, 0, 0}, {-1, 0, 0}, 1},
      {{0, 0, 1}, {1, 0, 0}, 1},
      {{0, 0, 1}, {0, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    const VxWayPoint w = Facing(c.route);
    EXPECT_EQ(ZeLapsIsWrongWay(&w, &c.forward), c.wrong) << c.forward.x << " " << c.forward.y;
  }
}

uint32_t g_ms = 0;
uint32_t FakeClock(void*) { return g_ms; }

class Arrow : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ms = 1000;
    plat::ClockSetSource(FakeClock, nullptr);
    VxTimerClose();
    ASSERT_EQ(VxTimerOpen(), 1);
    ASSERT_EQ(ZeTimeSystemOpen(), 1);
    Advance(0);
  }
  void TearDown() override {
    ZeLapsRelease(&laps_);
    ZeTimeSystemClose();
    VxTimerClose();
    plat::ClockSetSource(nullptr, nullptr);
  }
  static void Advance(uint32_t ms) {
    g_ms += ms;
    VxTimerUpdate();
    ZeTimeUpdate();
  }
  static VxVector Rendered() {
    VxVector d{9, 9, 9};
    ZeLapsSteer(4, nullptr, nullptr);
    ZeLapsGetArrowDirection(&d);
    return d;
  }
  ZeLaps laps_{};
};

// The arrow follows the boat's way point and turns to a new one over 500 ms of game time.
TEST_F(Arrow, TurnsToANewWayPointOverHalfASecond) {
  VxWayPoint east = Facing({1, 0.5f, 0}), north = Facing({0, 0, 1});
  ZeRaceProgress p{0, 0, &east};
  const VxVector forward{-1, 0, 0};
  EXPECT_EQ(ZeLapsSteer(0, &p, &forward), 1u);
  ZeLapsSteer(1, &p, &forward);
  VxVector d = Rendered();
  EXPECT_FLOAT_EQ(d.x, 1.0f);
  EXPECT_EQ(d.y, 0.0f) << "the arrow stays level";
  // The cockpit's arrow fades in and points where the handler turned it.
  const ZeArrowState* cockpit = ZeArrowGetState();
  EXPECT_EQ(cockpit->on, 1u);
  EXPECT_EQ(cockpit->fading, 1u);
  EXPECT_FLOAT_EQ(cockpit->direction.x, d.x);
  EXPECT_FLOAT_EQ(cockpit->direction.z, d.z);
  Advance(100);
  p.current = &north;
  ZeLapsSteer(2, &p, &forward);
  struct Step {
    uint32_t ms;
    float x, z;
  } const steps[] = {
      {0, 1, 0},
      {250, float(M_SQRT1_2), float(M_SQRT1_2)},
      {250, 0, 1},
      {300, 0, 1},
  };
  for (const Step& s : steps) {
    Advance(s.ms);
    ZeLapsSteer(2, &p, &forward);  // the same way point does not restart the turn
    d = Rendered();
    EXPECT_NEAR(d.x, s.x, 1e-6) << ZeTimeGetTime();
    EXPECT_NEAR(d.z, s.z, 1e-6) << ZeTimeGetTime();
  }
  // While the game is paused the turn stands still.
  VxWayPoint west = Facing({-1, 0, 0.0001f});
  p.current = &west;
  ZeLapsSteer(2, &p, &forward);
  ZeTimePause();
  Advance(400);
  d = Rendered();
  EXPECT_NEAR(d.z, 1.0f, 1e-6);
  ZeTimeResume();
  EXPECT_EQ(ZeLapsSteer(3, &p, &forward), 1u);
  EXPECT_EQ(cockpit->on, 0u) << "fading out";
  EXPECT_EQ(cockpit->fading, 1u);
}

// Without a boat in the player's slot the handler never wants the arrow.
TEST(WrongWay, TheHandlerWithoutABoat) {
  for (uint32_t message : {0u, 1u, 2u, 3u, 4u, 9u})
    EXPECT_EQ(ZeLapsDirectionHandler(nullptr, message, 0, 0), message == 0 ? 0u : 1u);
}

}  // namespace
