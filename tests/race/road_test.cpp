// The computer boats' road and ramp table over course splines the data kit writes: the demo
// oval (widths, the point-at and projection round trip across the loop seam, the lap wrap), a
// road with a straight lead-in into a circular loop (lap reduction, the near locate after a
// wrap, the control coefficients, obstacles, ramps) and damaged roads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/vxtable.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxspline.h"
#include "engine/graphics/vxwalk.h"
#include "game/race/bots/cabra.h"
#include "game/race/bots/card.h"
#include "game/shell/zecourse.h"
#include "game/shell/zesetup.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/coursewriters.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/racewriters.h"

namespace {

using Points = std::vector<std::array<float, 3>>;
constexpr double kPi = 3.14159265358979323846;

// A road along +x from (-leadIn, 0, 0) to the origin, in steps of `side`, then a loop of
// `sides` chords of `side` turning left (centre at (0, 0, -R)) back to the origin. The bounds
// lie `half` off the middle line (right of travel is +z on the lead-in, outwards on the loop).
struct LoopRoad {
  int leadSteps = 9;
  int sides = 40;
  float side = 20.0f;
  float half = 10.0f;
  float rightHalf = -1.0f;  // the right bound's offset when not negative
  std::string suffix = "_new";

  double Radius() const { return side / (2.0 * std::sin(kPi / sides)); }
  Points Line(float offset) const {
    Points p;
    for (int i = 0; i < leadSteps; ++i) p.push_back({float(-side * (leadSteps - i)), 0.0f, offset});
    const double r = Radius();
    for (int k = 0; k <= sides; ++k) {
      const double a = 2.0 * kPi * k / sides;
      p.push_back({float((r + offset) * std::sin(a)), 0.0f, float(-r + (r + offset) * std::cos(a))});
    }
    return p;
  }
  std::vector<datakit::PathSpline> Splines() const {
    return {{"RoadLeftBound" + suffix, Line(-half), 0},
            {"RoadRightBound" + suffix, Line(rightHalf < 0 ? half : rightHalf), 0},
            {"Line" + suffix, Line(0.0f), 0}};
  }
};

class Road : public rendertest::Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    ZeGameSetDifficulty(0);
    ZeCourseDescriptionSetReverse(0);
    ASSERT_EQ(CaRdSystemOpen(), 1);
  }
  void CloseToolkits() override {
    CaBRaFreeTramplinsData();
    CaRdSystemClose();
    Unload();
    VxTableListDestroyAll();
    ZeGameSetDifficulty(0);
    ZeCourseDescriptionSetReverse(0);
  }
  void Unload() {
    for (VxClump*& c : clumps_)
      if (c) VxClumpDestroy(&c);
    clumps_.clear();
  }
  // The splines loaded in place of the last ones, then the road built.
  int Build(const std::vector<datakit::PathSpline>& splines) {
    CaBRaFreeTramplinsData();
    CaRdFreeRoadData();
    Unload();
    Put("road.ob", datakit::ClumpFile(datakit::CourseSplinesFile(splines)));
    VxClump* c = VxClumpLoad(EnginePath("road.ob").c_str());
    EXPECT_NE(c, nullptr);
    if (!c) return -1;
    VxClumpUpdate(c);
    clumps_.push_back(c);
    return CaRdBuildRoadData();
  }
  void Coefficients(const std::vector<std::vector<std::string>>& rows) {
    VxTableListDestroyAll();
    datakit::CsvWriter w;
    // Rows as wide as the widest, so that the first line carries the column count.
    for (auto r : rows) {
      r.resize(7);
      w.Row(r);
    }
    LoadTable("cbcoef.csv", w.Text());
  }
  static void Fresh() {
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
  }
  static CaRoadPos Projected(const VxVector& p) {
    CaRoadPos pos{};
    pos.lateral = pos.distance = pos.lapDistance = 88.0f;
    CaRdNearestDot(&p, &pos);
    CaRdProjectPoint(&p, &pos, nullptr, nullptr);
    return pos;
  }

  std::vector<VxClump*> clumps_;
};

// The demo oval's road: every width is the band's 25 less the 0.9 margin (the chords of the
// 64-point lines bend it by up to 0.2 at the oval's ends), and a point placed at a road
// position projects back onto its lateral and, within the curve's bend, its road distance, on
// both sides of the loop seam and on lap 2.
TEST_F(Road, DemoOvalWidthsAndRoundTripInBothDirectionsAndEveryDifficulty) {
  for (int reverse = 0; reverse < 2; ++reverse)
    for (uint32_t difficulty = 0; difficulty < 3; ++difficulty) {
      SCOPED_TRACE(testing::Message() << "reverse " << reverse << " difficulty " << difficulty);
      Fresh();
      ZeGameSetDifficulty(difficulty);
      ASSERT_EQ(Build(datakit::RaceCourseSplines(reverse == 1)), 1);
      EXPECT_FALSE(Logged("Car:"));
      const int32_t n = CaRdGetDotCount();
      ASSERT_EQ(n, int32_t(datakit::kRaceRoadPoints) + 1);
      EXPECT_EQ(CaRdGetLoopStart(), 1);
      // The last point repeats the first: the road runs one segment past the loop.
      EXPECT_NEAR(CaRdGetRoadLength() - CaRdGetLoopLength(), CaRdGetDot(0)->length, 1e-3f);
      for (int32_t i = 0; i < n; ++i)
        for (int s = 0; s < 6; ++s) {
          ASSERT_NEAR(CaRdGetDot(i)->leftWidth[s], 24.1f, 0.25f) << i << " " << s;
          ASSERT_NEAR(CaRdGetDot(i)->rightWidth[s], 24.1f, 0.25f) << i << " " << s;
        }
      const float loop = CaRdGetLoopLength();
      for (int k = 0; k < 20; ++k) {
        // Half of the places straddle the seam (the last and first dots).
        const float lateral = -0.9f + 0.09f * float(k);
        const float distance = k < 10 ? loop * (0.05f + 0.09f * float(k)) : loop + float(k - 15) * 7.3f + 0.5f;
        VxVector p;
        CaRdPointAt(lateral, distance, 0, &p);
        EXPECT_NEAR(p.y, -0.85f, 1e-4f);
        CaRoadPos back{};
        back.lapDistance = 88.0f;
        CaRdNearestDot(&p, &back);
        CaRdProjectPoint(&p, &back, nullptr, nullptr);
        EXPECT_NEAR(back.lateral, lateral, 1e-3f) << k;
        // A fresh search knows no laps: the same place on the loop.
        const float off = back.distance - distance;
        EXPECT_NEAR(off - loop * std::round(off / loop), 0.0f, 0.15f) << k;
      }
    }
}

// Driving round: the projection flags the step over the loop's end once, and the caller adds
// the lap.
TEST_F(Road, DrivingOverTheSeamSetsTheWrappedFlagOnceAndTheCallerCountsTheLap) {
  ASSERT_EQ(Build(datakit::RaceCourseSplines(false)), 1);
  const float loop = CaRdGetLoopLength();
  VxVector start;
  CaRdPointAt(0.3f, 30.0f, 0, &start);
  CaRoadPos pos = Projected(start);
  EXPECT_NEAR(pos.distance, 30.0f, 0.3f);
  int wraps = 0;
  float last = pos.distance;
  for (int step = 1; step <= 600; ++step) {
    VxVector p;
    CaRdPointAt(0.3f, 30.0f + float(step) * (loop * 1.5f / 600.0f), int32_t(pos.dot), &p);
    CaRdProjectPoint(&p, &pos, nullptr, nullptr);
    if (pos.wrapped) {
      ++wraps;
      ++pos.laps;
    }
    CaRdLocateNear(&pos);
    ASSERT_GT(pos.distance, last - 1e-3f) << step;
    last = pos.distance;
  }
  EXPECT_EQ(wraps, 1);
  EXPECT_EQ(pos.laps, 1u);
  EXPECT_NEAR(pos.distance, 30.0f + loop * 1.5f, 0.5f);
}

TEST_F(Road, RoadDistancesReduceIntoTheLoopAndTheNearLocateFollowsALapWrap) {
  LoopRoad road;
  ASSERT_EQ(Build(road.Splines()), 1);
  ASSERT_EQ(CaRdGetDotCount(), 50);
  EXPECT_EQ(CaRdGetLoopStart(), 10);
  EXPECT_NEAR(CaRdGetRoadLength(), 1000.0f, 0.01f);
  EXPECT_NEAR(CaRdGetLoopLength(), 800.0f, 0.01f);
  struct Case {
    float distance;
    uint32_t laps;
    float lapDistance;
    uint32_t dot;
  } const cases[] = {{2500.0f, 2, 900.0f, 45}, {-5.0f, 0, 0.0f, 0},   {999.0f, 0, 999.0f, 49},
                     {1000.0f, 1, 200.0f, 10}, {179.0f, 0, 179.0f, 8}, {1.0e30f, 0, 0.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    CaRoadPos pos{};
    pos.distance = c.distance;
    CaRdLocate(&pos);
    if (c.distance < 1.0e20f) {
      EXPECT_EQ(pos.laps, c.laps);
      EXPECT_NEAR(pos.lapDistance, c.lapDistance, 1e-3f);
      EXPECT_EQ(pos.dot, c.dot);
    } else {  // no hang, a distance inside the road
      EXPECT_GE(pos.lapDistance, 0.0f);
      EXPECT_LT(pos.lapDistance, 1000.0f);
    }
  }
  // Just over the loop's end the lap distance lies on dot 10, out of the last dot's windows:
  // the far window of the dot before the loop start holds it.
  CaRoadPos wrapped{};
  wrapped.dot = 48;
  wrapped.distance = 1005.0f;
  CaRdLocateNear(&wrapped);
  EXPECT_EQ(wrapped.dot, 10u);
  EXPECT_NEAR(wrapped.lapDistance, 205.0f, 1e-3f);
  // Far beyond the dot's far window: back to dot 0.
  CaRoadPos lost{};
  lost.dot = 20;
  lost.distance = 950.0f;
  CaRdLocateNear(&lost);
  EXPECT_EQ(lost.dot, 0u);
  EXPECT_FLOAT_EQ(lost.lapDistance, 0.01f);
  // A short move stays local.
  CaRoadPos moved{};
  moved.dot = 20;
  moved.distance = 425.0f;
  CaRdLocateNear(&moved);
  EXPECT_EQ(moved.dot, 21u);
}

// The dots sit every 20 units, so a road distance names its dot plainly.
TEST_F(Road, ControlCoefficientsApplyPerDotOrFallBackToTheDefaults) {
  LoopRoad road;
  using Rows = std::vector<std::vector<std::string>>;
  const Rows head = {{"CB Control Coefficients"}, {"segment", "start", "end", "cap", "look", "overtaking"}};
  auto rows = [&](Rows more) {
    Rows r = head;
    r.insert(r.end(), more.begin(), more.end());
    return r;
  };
  struct Span {
    int first, last;  // dots
    float cap, look;
    uint32_t overtaking;
  };
  const char* kDefaults = "All CB road coefficients are set to defaults";
  struct Case {
    const char* what;
    Rows table;
    uint32_t reverse;
    std::vector<Span> spans;  // every other dot has the defaults
    const char* message;
  } const cases[] = {
      {"sorted, seamless, only FORB forbids",
       rows({{"segment", "100", "200", "1.5", "1.2", "FORBID"},
             {"Segment", "200", "300", "1.7", "0.8", "forb"},
             {"segment", "400", "500", "1.1", "0.9", "FORB", "7"}}),
       0,
       {{5, 9, 1.5f, 1.2f, 0}, {10, 14, 1.7f, 0.8f, 1}, {20, 24, 1.1f, 0.9f, 0}},
       nullptr},
      {"start and end on one dot cover it", rows({{"segment", "101", "115", "1.3", "1.4", "FORB"}}), 0,
       {{5, 5, 1.3f, 1.4f, 0}}, nullptr},
      {"reading stops at a row without segment",
       rows({{"segment", "100", "200", "1.5", "1.2", "x"}, {"reverse"}, {"segment", "300", "400", "1.9", "1.9", "x"}}),
       0, {{5, 9, 1.5f, 1.2f, 1}}, nullptr},
      {"reversed: only the rows after reverse",
       rows({{"segment", "100", "200", "1.5", "1.2", "x"}, {"REVERSE"}, {"segment", "300", "400", "1.9", "1.8", "FORB"}}),
       1, {{15, 19, 1.9f, 1.8f, 0}}, nullptr},
      {"reversed without a reverse row", rows({{"segment", "100", "200", "1.5", "1.2", "x"}}), 1, {}, nullptr},
      {"the same segment twice",
       rows({{"segment", "100", "200", "1.5", "1.2", "x"}, {"segment", "100", "200", "1.5", "1.2", "x"}}), 0, {},
       "CB road coefficients error - intervals are not sorted or interleave"},
      {"out of order",
       rows({{"segment", "300", "400", "1.5", "1.2", "x"}, {"segment", "100", "200", "1.5", "1.2", "x"}}), 0, {},
       "CB road coefficients error - intervals are not sorted or interleave"},
      {"start beyond end", rows({{"segment", "300", "100", "1.5", "1.2", "x"}}), 0, {},
       "CB road coefficients error - illegal interval: start >= end"},
      {"no section", {{"Other section"}, {"segment", "100", "200", "1.5", "1.2", "FORB"}}, 0, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Coefficients(c.table);
    ZeCourseDescriptionSetReverse(c.reverse);
    ASSERT_EQ(Build(road.Splines()), 1);
    for (int32_t i = 0; i < CaRdGetDotCount(); ++i) {
      Span want{i, i, 2.0f, 1.0f, 1};
      for (const Span& s : c.spans)
        if (i >= s.first && i <= s.last) want = s;
      const CaRoadDot* d = CaRdGetDot(i);
      ASSERT_FLOAT_EQ(d->speedCap, want.cap) << i;
      ASSERT_FLOAT_EQ(d->lookAhead, want.look) << i;
      ASSERT_EQ(d->overtaking, want.overtaking) << i;
    }
    if (c.message) {
      EXPECT_TRUE(Logged(c.message));
      EXPECT_TRUE(Logged(kDefaults));
    } else {
      EXPECT_FALSE(Logged(kDefaults));
    }
  }
  // The frame blends the two dots' values and allows overtaking only where both do.
  Coefficients(cases[0].table);
  ZeCourseDescriptionSetReverse(0);
  ASSERT_EQ(Build(road.Splines()), 1);
  CaRoadPos pos{};
  pos.distance = 90.0f;  // halfway from dot 4 (defaults) to dot 5
  CaRdLocate(&pos);
  CaRoadFrame f{};
  CaRdGetFrame(&pos, &f);
  EXPECT_NEAR(f.speedCap, 1.75f, 1e-4f);
  EXPECT_NEAR(f.lookAhead, 1.1f, 1e-4f);
  EXPECT_EQ(f.overtaking, 0u);
}

// Obstacle contours on the straight lead-in, where a point (x, z) has road distance x + 180
// and lateral z / 9.1.
TEST_F(Road, ObstaclesFromGroupsOfSix) {
  LoopRoad road;
  // A contour of four corners over x in [x0, x0 + 4], z in [z0, z0 + 2]: points 1 to 5 of a
  // group, the next group's point 0 back on point 1.
  auto group = [](float x0, float z0, float close) {
    return Points{{x0 - 1, 0, z0}, {x0, 0, z0}, {x0 + 4, 0, z0 + 2}, {x0, 0, z0 + 2}, {x0 + 4, 0, z0}, {x0 + 2 + close, 0, z0}};
  };
  auto obcen = [&](std::vector<Points> groups, int lead, int trail) {
    Points p(size_t(lead), {-170.0f, 0.0f, 3.0f});
    for (size_t i = 0; i < groups.size(); ++i) {
      Points& gp = groups[i];
      // Point 0 of each group is the previous group's point 1 (the first group's its own).
      gp.front() = i == 0 ? gp[1] : groups[i - 1][1];
      p.insert(p.end(), gp.begin(), gp.end());
    }
    p.push_back(groups.back()[1]);
    for (int i = 0; i < trail; ++i) p.push_back({0.0f, 0.0f, 0.0f});
    return p;
  };
  struct Case {
    const char* what;
    Points points;
    std::vector<float> firsts;  // road distances of the obstacles along the list
    const char* message;
  };
  const std::vector<Case> cases = {
      {"two in order", obcen({group(-150, -2, 0), group(-120, 3, 0)}, 0, 0), {30, 60}, nullptr},
      {"found at offset 2", obcen({group(-150, -2, 0), group(-120, 3, 0)}, 2, 0), {30, 60}, nullptr},
      {"running backwards", obcen({group(-100, -2, 0), group(-120, 3, 0), group(-150, 0, 0)}, 0, 0),
       {30, 60, 80}, nullptr},
      {"an incomplete last group", obcen({group(-150, -2, 0), group(-120, 3, 0)}, 0, 3), {30, 60},
       "Road obstacles: 3 points after the last obstacle left out"},
      {"an unclosed contour ends the list", obcen({group(-150, -2, 0), group(-120, 3, 0), group(-90, 0, 0)}, 0, 0),
       {30}, "Road obstacles: no loop match in the obstacle #2 "},
  };
  for (size_t ci = 0; ci < cases.size(); ++ci) {
    const Case& c = cases[ci];
    SCOPED_TRACE(c.what);
    Fresh();
    Points points = c.points;
    if (ci == 4) points[12] = {points[12][0] + 3.0f, 0.0f, points[12][2]};  // the second group's close
    std::vector<datakit::PathSpline> s = road.Splines();
    s.push_back({"ObCen_new", points, 0});
    ASSERT_EQ(Build(s), 1);
    std::vector<CaRoadObstacle*> list;
    for (CaRoadObstacle* o = CaRdGetObstacleList(); o && list.size() < 10; o = o->next) list.push_back(o);
    ASSERT_EQ(list.size(), c.firsts.size());
    EXPECT_EQ(CaRdGetObstacleCount(), int32_t(c.firsts.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      const CaRoadObstacle* o = list[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(std::string(o->tag, 4), "HIND");
      EXPECT_NEAR(o->firstDistance, c.firsts[i], 0.01f);
      EXPECT_NEAR(o->lastDistance, c.firsts[i] + 4.0f, 0.01f);
      // The band: the corners' laterals widened by 0.9 / 9.1 each way.
      EXPECT_NEAR(o->width, 2.0f / 9.1f + 2.0f * 0.9f / 9.1f, 1e-3f);
      EXPECT_NEAR(o->centre, (o->lowLateral + o->highLateral) / 2, 1e-6f);
    }
    EXPECT_NEAR(CaRdGetObstaclesEnd(), c.firsts.back() + 4.0f, 0.01f);
    // The next obstacle ahead of a distance, and none beyond the last.
    EXPECT_EQ(CaRdNextObstacle(0.0f, nullptr), list.front());
    EXPECT_EQ(CaRdNextObstacle(c.firsts.front() + 4.5f, nullptr), list.size() > 1 ? list[1] : nullptr);
    EXPECT_EQ(CaRdNextObstacle(c.firsts.back() + 5.0f, nullptr), nullptr);
    if (c.message) {
      EXPECT_TRUE(Logged(c.message));
    }
    EXPECT_FALSE(Logged("Car:"));
  }
  // The first obstacle's band, exactly.
  std::vector<datakit::PathSpline> s = road.Splines();
  s.push_back({"ObCen_new", obcen({group(-150, -2, 0)}, 0, 0), 0});
  ASSERT_EQ(Build(s), 1);
  ASSERT_NE(CaRdGetObstacleList(), nullptr);
  EXPECT_NEAR(CaRdGetObstacleList()->lowLateral, (-2.0f - 0.9f) / 9.1f, 1e-3f);
  EXPECT_NEAR(CaRdGetObstacleList()->highLateral, (0.0f + 0.9f) / 9.1f, 1e-3f);
}

TEST_F(Road, RampsInRoadOrderWithTheirEndsByLateral) {
  LoopRoad road;
  // Entry edges across the lead-in (x, z): road distance x + 180, lateral z / 9.1.
  auto ramp = [](const char* name, float x, float z0, float z1, int points) {
    Points p = {{x, 0, z0}, {x, 0, z1}, {x + 2, 0, z1}, {x + 3, 0, z1}};
    p.resize(size_t(points));
    return datakit::PathSpline{name, p, 0};
  };
  std::vector<datakit::PathSpline> s = road.Splines();
  ASSERT_EQ(Build(s), 1);
  ASSERT_EQ(CaBRaBuildTramplinsData(), 1);
  EXPECT_EQ(CaBRaIsBuilt(), 1);
  EXPECT_EQ(CaBRaGetCount(), 0);

  s.push_back(ramp("TramplinEntry", -80, -5, 5, 4));
  s.push_back(ramp("TramplinEntry~1", -150, 4, -4, 2));
  s.push_back(ramp("TramplinEntry~2", -120, -3, 3, 1));
  s.push_back(ramp("TramplinEntry~3", -120, -6, 6, 3));
  s.push_back(ramp("TramplinEntry~4", -120, -7, 7, 4));
  Fresh();
  ASSERT_EQ(Build(s), 1);
  ASSERT_EQ(CaBRaBuildTramplinsData(), 1);
  EXPECT_TRUE(Logged("Ramps: 'TramplinEntry~2' has 1 points, left out"));
  ASSERT_EQ(CaBRaGetCount(), 4);
  // The order the splines are visited in decides the tie at 60.
  std::vector<std::string> visited;
  VxSplineForAll(
      [](VxFrame* f, void* a, void*) {
        char name[64] = {};
        VxSplineGetName(f, name);
        static_cast<std::vector<std::string>*>(a)->push_back(name);
        return int(vxWALK_CONTINUE);
      },
      &visited, nullptr);
  size_t at3 = 0, at4 = 0;
  for (size_t i = 0; i < visited.size(); ++i) {
    if (visited[i] == "TramplinEntry~3") at3 = i;
    if (visited[i] == "TramplinEntry~4") at4 = i;
  }
  const float tieFirst = at3 < at4 ? -7.0f : -6.0f;  // the later-visited comes first
  struct Want {
    float distance, firstLateral, secondLateral;
  } const want[] = {{30, -4, 4}, {60, tieFirst, -tieFirst}, {60, -13 - tieFirst, 13 + tieFirst}, {100, -5, 5}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const CaRamp* r = CaBRaGet(i);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->firstDistance, want[i].distance, 0.01f);
    EXPECT_NEAR(r->firstLateral, want[i].firstLateral / 9.1f, 1e-3f);
    EXPECT_NEAR(r->secondLateral, want[i].secondLateral / 9.1f, 1e-3f);
    EXPECT_LT(r->firstLateral, r->secondLateral);
    EXPECT_NEAR(r->firstPoint.z, want[i].firstLateral, 1e-4f);
    // The edge's horizontal normal (dz, 0, -dx).
    const float dx = r->secondPoint.x - r->firstPoint.x, dz = r->secondPoint.z - r->firstPoint.z;
    const float l = std::sqrt(dx * dx + dz * dz);
    EXPECT_NEAR(r->normal.x, dz / l, 1e-5f);
    EXPECT_NEAR(r->normal.z, -dx / l, 1e-5f);
  }
  CaBRaFreeTramplinsData();
  EXPECT_EQ(CaBRaIsBuilt(), 0);
  EXPECT_EQ(CaBRaGetCount(), 0);
}

// Damaged roads: a message and a failure, or the mended widths; never a read out of bounds.
TEST_F(Road, BadRoadsReportAndFailOrBuildWithHeldWidths) {
  LoopRoad shortLoop;
  shortLoop.leadSteps = 2;
  shortLoop.sides = 27;  // 30 points a line: the loop search starts inside the line
  LoopRoad farBound;
  farBound.rightHalf = 70.0f;
  LoopRoad fine;  // a loop narrower than the far radius: its look-ahead spans the whole loop
  fine.sides = 300;
  fine.side = 2.0f;
  LoopRoad doubled;
  auto withMiddle = [](const LoopRoad& r, Points middle) {
    std::vector<datakit::PathSpline> s = r.Splines();
    s[2].points = std::move(middle);
    return s;
  };
  Points three = LoopRoad().Line(0.0f);
  three.resize(3);
  Points twice = LoopRoad().Line(0.0f);
  twice.insert(twice.begin() + 20, twice[19]);
  auto without = [](std::vector<datakit::PathSpline> s, const std::string& name) {
    std::erase_if(s, [&](const datakit::PathSpline& p) { return p.name == name; });
    return s;
  };
  struct Case {
    const char* what;
    std::vector<datakit::PathSpline> splines;
    int built;
    const char* message;
    int32_t dots, loopStart;
  } const cases[] = {
      {"3 points", withMiddle(LoopRoad(), three), 0, "Car: spline 'Line_new' has 3 points", 0, 0},
      {"30 points", shortLoop.Splines(), 1, nullptr, 30, 3},
      {"a bound 70 away", farBound.Splines(), 1, "Car: road bound not found at dot 0", 50, 10},
      {"no middle line", without(LoopRoad().Splines(), "Line_new"), 0, "Car: can't find 'Line_new' spline", 0, 0},
      {"no left bound", without(LoopRoad().Splines(), "RoadLeftBound_new"), 0,
       "Car: can't find 'RoadLeftBound_new' spline", 0, 0},
      {"a point twice", withMiddle(doubled, twice), 1, "Car: middle line point 20 lies on the one before, left out",
       50, 10},
      {"300 short loop dots", fine.Splines(), 1, nullptr, 310, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    EXPECT_EQ(Build(c.splines), c.built);
    EXPECT_EQ(CaRdIsBuilt(), c.built);
    EXPECT_EQ(CaRdGetDotCount(), c.dots);
    if (c.message) {
      EXPECT_TRUE(Logged(c.message));
    }
    if (!c.built) continue;
    if (!c.message) {
      EXPECT_FALSE(Logged("Car:"));
    }
    EXPECT_EQ(CaRdGetLoopStart(), c.loopStart);
    // The extension reaches the last dot's far window (more than 40 dots on the fine loop).
    const CaRoadDot* last = CaRdGetDot(c.dots - 1);
    EXPECT_EQ(CaRdGetDotCount() + CaRdGetExtensionCount() - 1, last->farEnd);
    if (c.dots == 310) {
      EXPECT_GT(CaRdGetExtensionCount(), 40);
    }
    // Every position projects to a finite lateral.
    for (int32_t i = 0; i < CaRdGetDotCount(); ++i) {
      const CaRoadDot* d = CaRdGetDot(i);
      VxVector p = {d->position.x + 30.0f * d->right.x, 0.0f, d->position.z + 30.0f * d->right.z};
      const CaRoadPos pos = Projected(p);
      ASSERT_TRUE(std::isfinite(pos.lateral)) << i;
      ASSERT_GT(pos.halfWidth, 0.09f) << i;
    }
  }
  // The missed bound takes the ray's length less the margin, reported once.
  Fresh();
  ASSERT_EQ(Build(farBound.Splines()), 1);
  EXPECT_FLOAT_EQ(CaRdGetDot(5)->rightWidth[2], 54.1f);
  EXPECT_NEAR(CaRdGetDot(5)->leftWidth[2], 9.1f, 1e-3f);
  int reports = 0;
  for (const auto& m : plat::LogCaptured())
    if (m.find("Car: road bound not found") != std::string::npos) ++reports;
  EXPECT_EQ(reports, 1);
}

}  // namespace
