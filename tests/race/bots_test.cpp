// The computer boats' tuning rows, bot core and behaviours, on fake bot blocks (road positions
// set by the test) over the demo oval's road; the driving layer only records the commands.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxtable.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxclump.h"
#include "game/race/bots/cabotbhv.h"
#include "game/race/bots/cabotmotion.h"
#include "game/race/bots/cabotparams.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/card.h"
#include "game/shell/zecourse.h"
#include "game/shell/zesetup.h"
#include "game/shell/zetime.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/coursewriters.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/racewriters.h"

namespace {

using Points = std::vector<std::array<float, 3>>;

bool PerDifficulty(int k) { return k == 9 || k == 16 || (k >= 43 && k <= 53) || k == 74; }
bool Kmh(int k) {
  for (int r : {9, 11, 17, 39, 43, 48, 49, 51, 52, 54, 56, 58, 68, 70, 71, 72, 73, 74})
    if (r == k) return true;
  return false;
}

class Bots : public rendertest::Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    if (HasFatalFailure()) return;
    ZeGameSetDifficulty(0);
    ZeCourseDescriptionSetReverse(0);
    ASSERT_EQ(ZeTimeSystemOpen(), 1);
    Tick(1000);
    ASSERT_EQ(CaRdSystemOpen(), 1);
    ASSERT_EQ(BuildRoad({}), 1);
    LoadTable("bots.csv", datakit::BotsCsv());
    ASSERT_EQ(CaBotsLoadLevelParams(), 1);
    // The grid well into the oval (the demo's lies at the road's start), so that places behind
    // it stay on the road.
    CaBotsEditParams()->startDistance = 1030.0f;
  }
  void CloseToolkits() override {
    CaRdSystemClose();
    ZeTimeSystemClose();
    for (VxClump*& c : clumps_)
      if (c) VxClumpDestroy(&c);
    clumps_.clear();
    VxTableListDestroyAll();
    *CaBotsEditParams() = CaBotParams{};
  }
  int BuildRoad(const Points& obcen) {
    CaRdFreeRoadData();
    for (VxClump*& c : clumps_)
      if (c) VxClumpDestroy(&c);
    clumps_.clear();
    std::vector<datakit::PathSpline> s = datakit::RaceCourseSplines(false);
    if (!obcen.empty()) s.push_back({"ObCen_new", obcen, 0});
    Put("road.ob", datakit::ClumpFile(datakit::CourseSplinesFile(s)));
    VxClump* c = VxClumpLoad(EnginePath("road.ob").c_str());
    EXPECT_NE(c, nullptr);
    if (!c) return -1;
    VxClumpUpdate(c);
    clumps_.push_back(c);
    return CaRdBuildRoadData();
  }
  // The game clock moved on by ms (the previous time the last one).
  void Tick(uint32_t ms) {
    VxTimerSetPreviousTime(now_);
    now_ += ms;
    VxTimerSetTime(now_);
  }
  // Three computer boats and the player at place 4, prepared on the grid.
  void Grid() {
    CaBotsSetRacers(3);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(CaBotsInitBlock(&bots_[i], i + 1, 0), 1);
    ASSERT_EQ(CaBotsPrepareStart(), 1);
  }
  // Bots at road distances (by start place), the player at h; sorted and counted.
  void Place(std::vector<float> d, float h) {
    CaBotsShared* s = CaBotsGetShared();
    s->human.distance = h;
    CaRdLocate(&s->human);
    for (size_t i = 0; i < d.size(); ++i) {
      bots_[i].roadPos.distance = d[i];
      CaRdLocate(&bots_[i].roadPos);
      CaRdGetFrame(&bots_[i].roadPos, &bots_[i].frame);
    }
    Sort();
    CaBotsCountAheadOfHuman();
  }
  // The road order as the step makes it (a step with the player's refresh due, no bot
  // released).
  void Sort() {
    const uint32_t released[3] = {bots_[0].released, bots_[1].released, bots_[2].released};
    for (CaBot& b : bots_) b.released = 0;
    Step(CaBotsGetShared()->human.distance);
    for (int i = 0; i < 3; ++i) bots_[i].released = released[i];
  }
  // One frame's step with the player's boat at road distance h (lateral 0).
  void Step(float h) {
    CaBotsShared* s = CaBotsGetShared();
    VxMatrix m{};
    CaRdPointAt(0.0f, h, int32_t(s->human.dot), &m.pos);
    s->humanStamp = 0;
    uint32_t refreshed = 0;
    CaBotsStep(&bots_[0], &m, &refreshed);
    EXPECT_EQ(refreshed, 1u);
    EXPECT_NEAR(s->human.distance, h, 0.2f);
  }
  std::vector<VxClump*> clumps_;
  uint32_t now_ = 0;
  CaBot bots_[3] = {};
};

}  // namespace

namespace {

// A bots table whose cell (row k, column c) holds k + c / 4 (row 16: 1.2, 2.5, 3.75 s), with
// `rows` data rows; cells given in `over` replace those values.
struct Cell {
  int row, column;
  const char* text;
};
std::string Table(int rows, const std::vector<Cell>& over = {}, float add = 0.0f) {
  datakit::CsvWriter w;
  w.Row({"Bots competition section", "", "", ""});
  for (int k = 0; k < rows; ++k) {
    std::vector<std::string> r = {"#" + std::to_string(k) + " row"};
    for (int c = 1; c <= 3; ++c) {
      char t[32];
      std::snprintf(t, sizeof t, "%g", k == 16 ? (c == 1 ? 1.2 : c == 2 ? 2.5 : 3.75) : k + c / 4.0 + add);
      r.push_back(t);
    }
    for (const Cell& o : over)
      if (o.row == k) r[size_t(o.column)] = o.text;
    w.Row(r);
  }
  return w.Text();
}

}  // namespace

// Each row from its column (the difficulty's for the fourteen rows that have one), converted
// from km/h, degrees and seconds; the named values, the spread and the driving layer's block.
TEST_F(Bots, RowsReadByPositionAndDifficultyAndConverted) {
  CaBotsSetRacers(3);
  for (uint32_t difficulty = 0; difficulty < 3; ++difficulty) {
    SCOPED_TRACE(difficulty);
    VxTableListDestroyAll();
    LoadTable("bots.csv", Table(75));
    ZeGameSetDifficulty(difficulty);
    ASSERT_EQ(CaBotsLoadLevelParams(), 1);
    const CaBotParams& p = *CaBotsGetParams();
    for (int k = 0; k < 75; ++k) {
      const int column = PerDifficulty(k) ? int(difficulty) + 1 : 1;
      const float raw = float(k) + float(column) / 4.0f;
      if (k == 16) continue;
      const float want = Kmh(k) ? raw * 0.2777778f : k == 8 ? raw * 0.017453292f : raw;
      EXPECT_FLOAT_EQ(p.row[k], want) << "row " << k;
    }
    const uint32_t ms[3] = {1200, 2500, 3750};
    EXPECT_EQ(p.overtakeMemoryMs, ms[difficulty]);
    EXPECT_FLOAT_EQ(p.maxSpeedTarget, (43.0f + float(difficulty + 1) / 4.0f) * 0.2777778f);
    EXPECT_FLOAT_EQ(p.catchUpStepLate, 50.0f + float(difficulty + 1) / 4.0f);  // as written
    EXPECT_FLOAT_EQ(p.startDistance, 2.25f);
    EXPECT_FLOAT_EQ(p.guardMaxSide, 67.25f);
    EXPECT_FLOAT_EQ(p.formationSpread, 2.0f * (41.25f + 42.25f));
    const CaBotMotionParams& m = *CaBotMotionGetParams();
    const float block[9] = {m.brakeSpeedError, m.lookAheadTime, m.minSpeed,   m.row70, m.row71,
                            m.boostBaseSpeed,  m.boostRange,    m.speedLimit, m.steerModeThreshold};
    const float want[9] = {p.row[68], p.row[69], p.row[39], p.row[70], p.row[71],
                           p.row[72], p.row[73], p.row[74], 0.0057596f};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(block[i], want[i]) << "word " << i;
  }
  ZeGameSetDifficulty(0);
  // An empty cell reads 0, a cell that is no number keeps the value; neither fails.
  VxTableListDestroyAll();
  LoadTable("bots.csv", Table(75, {{1, 1, ""}, {2, 1, "far"}, {43, 1, "x"}}));
  const CaBotParams before = *CaBotsGetParams();
  ASSERT_EQ(CaBotsLoadLevelParams(), 1);
  EXPECT_EQ(CaBotsGetParams()->startSpacing, 0.0f);
  EXPECT_EQ(CaBotsGetParams()->startDistance, before.startDistance);
  EXPECT_FLOAT_EQ(CaBotsGetParams()->maxSpeedTarget, before.maxSpeedTarget);
}

// "nan", "inf" and a number past the float range read as numbers: each such row keeps its
// value with a report, and the grid the rows place the boats on stays finite.
TEST_F(Bots, RowsThatAreNotFiniteKeepTheirValue) {
  CaBotsSetRacers(3);
  VxTableListDestroyAll();
  LoadTable("bots.csv", Table(75));
  ASSERT_EQ(CaBotsLoadLevelParams(), 1);
  const CaBotParams before = *CaBotsGetParams();
  VxTableListDestroyAll();
  LoadTable("bots.csv", Table(75, {{0, 1, "nan"}, {1, 1, "inf"}, {2, 1, "-inf"}, {16, 1, "nan"},
                                   {43, 1, "1e39"}, {72, 1, "-nan"}}));
  plat::LogCaptureEnd();
  plat::LogCaptureBegin();
  ASSERT_EQ(CaBotsLoadLevelParams(), 1);
  for (int k : {0, 1, 2, 16, 43, 72}) {
    EXPECT_EQ(CaBotsGetParams()->row[k], before.row[k]) << "row " << k;
    EXPECT_TRUE(Logged("Bot params: row " + std::to_string(k) + " is not a finite number, its value kept"));
  }
  EXPECT_EQ(CaBotsGetParams()->overtakeMemoryMs, before.overtakeMemoryMs);
  // A memory past the 32-bit milliseconds is held to them; it wrapped to none.
  VxTableListDestroyAll();
  LoadTable("bots.csv", Table(75, {{16, 1, "1e30"}}));
  ASSERT_EQ(CaBotsLoadLevelParams(), 1);
  EXPECT_EQ(CaBotsGetParams()->overtakeMemoryMs, 2147483520u);
  CaBotsEditParams()->startDistance = 1030.0f;
  Grid();
  for (const CaBot& b : bots_) {
    EXPECT_TRUE(std::isfinite(b.roadPos.lateral) && std::isfinite(b.roadPos.distance)) << b.place;
    EXPECT_TRUE(std::isfinite(b.frame.position.x) && std::isfinite(b.frame.position.z)) << b.place;
  }
}

// A table one row short fails with the message and releases the table, keeping the rows read;
// without the section nothing changes.
TEST_F(Bots, ShortTablesFailAndAMissingSectionChangesNothing) {
  CaBotsSetRacers(3);
  VxTableListDestroyAll();
  LoadTable("bots.csv", Table(75));
  ASSERT_EQ(CaBotsLoadLevelParams(), 1);
  const float row74 = CaBotsGetParams()->row[74];
  VxTableListDestroyAll();
  LoadTable("bots.csv", Table(74, {}, 100.0f));
  plat::LogCaptureEnd();
  plat::LogCaptureBegin();
  EXPECT_EQ(CaBotsLoadLevelParams(), 0);
  EXPECT_TRUE(Logged("Bot params: can't access float field"));
  EXPECT_FLOAT_EQ(CaBotsGetParams()->row[73], 173.25f * 0.2777778f) << "read before the end";
  EXPECT_FLOAT_EQ(CaBotsGetParams()->row[74], row74);
  const VxTableKey key{0, "Bots competition section"};
  VxTable* t = nullptr;
  int32_t row = -1;
  ASSERT_EQ(VxTableFindSection(1, &key, &t, &row), 1);
  EXPECT_EQ(t->useCount, 1) << "the failed load released its use";
  VxTableRelease(t);
  // A cell past the table's last column fails the same way.
  VxTableListDestroyAll();
  {
    datakit::CsvWriter w;
    w.Row({"Bots competition section", ""});
    for (int k = 0; k < 75; ++k) w.Row({"#", "1"});
    LoadTable("bots.csv", w.Text());
  }
  ZeGameSetDifficulty(1);
  EXPECT_EQ(CaBotsLoadLevelParams(), 0);
  ZeGameSetDifficulty(0);
  VxTableListDestroyAll();
  const CaBotParams before = *CaBotsGetParams();
  EXPECT_EQ(CaBotsLoadLevelParams(), 0);
  EXPECT_EQ(std::memcmp(&before, CaBotsGetParams(), sizeof before), 0);
}

// Four racers, the player at place 4: the player at StartDistance, the bots 1, 2 and 3 start
// spacings beyond it with alternating laterals; the start factors from 1 down to the last's.
TEST_F(Bots, TheStartGridAndTheStartFactors) {
  Grid();
  const CaBotParams& p = *CaBotsGetParams();
  const CaBotsShared& s = *CaBotsGetShared();
  EXPECT_FLOAT_EQ(s.human.distance, p.startDistance);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CaBot& b = bots_[i];
    EXPECT_FLOAT_EQ(b.roadPos.distance, p.startDistance + float(3 - i) * p.startSpacing);
    EXPECT_FLOAT_EQ(b.roadPos.lateral, (3 - i) % 2 ? -p.startLateral : p.startLateral);
    EXPECT_EQ(b.inFormation, 1u);
    EXPECT_EQ(b.mayOvertake, 1u);
    EXPECT_EQ(b.sortIndex, -1);
    EXPECT_FLOAT_EQ(b.lateralTarget, p.startLateralTarget);
    EXPECT_EQ(CaBotsRoadPosOfPlace(i + 1), &bots_[i].roadPos);
  }
  EXPECT_FLOAT_EQ(bots_[0].startFactor, 1.0f);
  EXPECT_FLOAT_EQ(bots_[1].startFactor, p.startFactorLast + (1.0f - p.startFactorLast) * 0.5f);
  EXPECT_FLOAT_EQ(bots_[2].startFactor, p.startFactorLast);
  EXPECT_EQ(s.aheadCount, 3);
  EXPECT_EQ(s.behindCount, 0);
  // The player's grid point: on the road at StartDistance, on the + side.
  VxVector at{}, dir{};
  ASSERT_EQ(CaBotsHumanStartPoint(&at, &dir), 1);
  CaRoadPos pos{};
  pos.distance = p.startDistance;
  pos.lateral = p.startLateral;
  CaRdLocate(&pos);
  CaRoadFrame f{};
  CaRdGetFrame(&pos, &f);
  EXPECT_NEAR(at.x, f.position.x, 1e-4f);
  EXPECT_NEAR(at.z, f.position.z, 1e-4f);
  EXPECT_NEAR(dir.x * f.forward.x + dir.z * f.forward.z, 1.0f, 1e-4f);
  // One computer boat (two racers): nothing between front and last, the factor stays 1.
  CaBotsSetRacers(1);
  CaBot one{};
  ASSERT_EQ(CaBotsInitBlock(&one, 1, 0), 1);
  EXPECT_EQ(one.startFactor, 1.0f);
  EXPECT_FLOAT_EQ(one.roadPos.distance, p.startDistance + p.startSpacing);
  CaBotsRemoveBlock(&one);
}

// A bot level with the player counts as behind it; the catch-up speed by the counted boats,
// held between the player's speed less the margin and the top speed target; a lost place
// counts for the overtake memory, then one less each time it passes.
TEST_F(Bots, CountsCatchUpSpeedAndTheOvertakeMemory) {
  Grid();
  CaBotsShared& s = *CaBotsGetShared();
  Place({600, 500, 400}, 500);
  EXPECT_EQ(CaBotsCountAheadOfHuman(), 1);
  EXPECT_EQ(s.behindCount, 2);

  CaBotParams& p = *CaBotsEditParams();
  p.catchUpBaseSpeed = 50;
  p.catchUpStep = 5;
  p.catchUpStepLate = 1;
  p.humanSpeedMargin = 10;
  p.maxSpeedTarget = 80;
  struct Case {
    int bots, behind, counter;
    float humanSpeed, want;
  } cases[] = {
      {3, 2, 0, 0, 52},   // below four boats every one counts the late step
      {6, 3, 2, 0, 63},   // the first two at the full step, the rest at the late one
      {6, 1, 0, 0, 55},
      {3, 0, 0, 70, 60},  // never below the player's speed less the margin
      {3, 0, 0, 95, 80},  // never above the top speed target
      {8, 7, 7, 0, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bots << " " << c.behind << " " << c.counter);
    s.racerCount = c.bots + 1;
    s.behindCount = c.behind;
    s.overtakeCounter = c.counter;
    s.human.speed = c.humanSpeed;
    EXPECT_FLOAT_EQ(CaBotsCatchUpSpeed(), c.want);
  }
  s.racerCount = 4;
  s.human.speed = 0;
  // Behind the player the target speed is the top speed target, at or ahead the catch-up one.
  CaRoadPos behind{}, level{};
  behind.distance = s.human.distance - 1;
  level.distance = s.human.distance;
  EXPECT_FLOAT_EQ(CaBotTargetSpeedAt(&behind), 80);
  EXPECT_FLOAT_EQ(CaBotTargetSpeedAt(&level), CaBotsCatchUpSpeed());

  p.overtakeMemoryMs = 1000;
  Place({400, 400, 400}, 500);
  EXPECT_EQ(s.overtakeCounter, 0);
  bots_[0].roadPos.distance = 600;  // passes the player
  CaBotsCountAheadOfHuman();
  EXPECT_EQ(s.overtakeCounter, 1);
  Tick(1000);
  CaBotsCountAheadOfHuman();
  EXPECT_EQ(s.overtakeCounter, 1) << "not yet past the memory";
  Tick(1);
  CaBotsCountAheadOfHuman();
  EXPECT_EQ(s.overtakeCounter, 0);
  bots_[1].roadPos.distance = 600;
  CaBotsCountAheadOfHuman();
  EXPECT_EQ(s.overtakeCounter, 1);
  bots_[1].roadPos.distance = 400;  // the player takes the place back
  CaBotsCountAheadOfHuman();
  EXPECT_EQ(s.overtakeCounter, 0);

  // A bot that drives past the player during its behaviours moves one count at once.
  Place({490, 400, 400}, 500);
  EXPECT_EQ(s.aheadCount, 0);
  CaBot& b = bots_[0];
  b.roadPos.speed = 50;
  b.behaviourCount = 1;
  b.behaviours[0] = caRELAX;
  CaBotRunBehaviours(&b, 0.3f);
  EXPECT_GT(b.roadPos.distance, 500);
  EXPECT_EQ(s.aheadCount, 1);
  EXPECT_EQ(s.behindCount, 2);
  b.roadPos.speed = -50;
  CaBotRunBehaviours(&b, 0.3f);
  EXPECT_EQ(s.aheadCount, 0);
  EXPECT_EQ(s.behindCount, 3);
}

// Frame times up to half a second step the bots, longer ones step them by 0.
TEST_F(Bots, FrameTimeCut) {
  struct Case {
    uint32_t ms;
    float want;
  } cases[] = {{20, 0.02f}, {500, 0.5f}, {501, 0.0f}, {0, 0.0f}};
  for (const Case& c : cases) {
    Tick(c.ms);
    EXPECT_FLOAT_EQ(CaBotsFrameTime(), c.want) << c.ms;
  }
}

// Road order: only a strictly smaller distance replaces the pick, so of two level bots the
// lower start place ends further back; the leader has no bot ahead.
TEST_F(Bots, RoadOrderAndTheFormationBreak) {
  Grid();
  Place({500, 500, 600}, 100);
  EXPECT_EQ(bots_[2].sortIndex, 0);
  EXPECT_EQ(bots_[1].sortIndex, 1);
  EXPECT_EQ(bots_[0].sortIndex, 2);
  EXPECT_EQ(bots_[2].ahead, nullptr);
  EXPECT_EQ(bots_[1].ahead, &bots_[2]);
  EXPECT_EQ(bots_[0].ahead, &bots_[1]);
  EXPECT_FLOAT_EQ(CaBotsGetShared()->sortedDistances[0], 600);

  const CaBotParams& p = *CaBotsGetParams();
  const float spread = p.formationSpread;
  ASSERT_GT(spread, 0.0f);
  const float start = p.startDistance;
  struct Case {
    const char* what;
    float lead, front;
    bool breaks;
  } cases[] = {
      {"lead at the spread", spread, start + 100, false},
      {"lead past the spread", spread + 0.5f, start + 100, true},
      {"at 1000 past the start", 1.0f, start + 1000, false},
      {"past 1000 beyond the start", 1.0f, start + 1000.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grid();
    CaBotsStartRace();
    Place({c.front, c.front - c.lead / 2, c.front - c.lead}, c.front - 200);
    Step(c.front - 200);
    EXPECT_EQ(bots_[0].inFormation, c.breaks ? 0u : 1u);
    EXPECT_EQ(CaBotsGetShared()->startPhase, c.breaks ? 0u : 1u);
  }
}

// Overtake permissions: all during the start phase; then the rearmost may attack and loses
// its permission after 2 s; with nobody left only the bots next to the player may; past the
// finish distance every bot may again.
TEST_F(Bots, OvertakePermissionPhases) {
  Grid();
  CaBotsSetNumberOfLaps(3);
  CaBotsStartRace();
  CaBotsShared& s = *CaBotsGetShared();
  Place({1020, 1010, 1000}, 1005);  // within the formation's spread
  Step(1005);
  EXPECT_EQ(s.permitPhase, 1);
  EXPECT_EQ(s.permittedCount, 3);
  CaBotsEndFormation();
  Step(1005);
  ASSERT_EQ(s.attacker, &bots_[2]);
  Tick(1999);
  Step(1005);
  EXPECT_EQ(bots_[2].mayOvertake, 1u);
  Tick(1);
  Step(1005);
  EXPECT_EQ(bots_[2].mayOvertake, 0u) << "the attacker's turn is over";
  EXPECT_EQ(s.permittedCount, 2);
  // Nobody left with a permission: the two bots beside the player.
  s.permittedCount = 0;
  s.permitPhase = 1;
  s.attacker = &bots_[2];
  bots_[2].mayOvertake = 0;
  Step(1005);
  EXPECT_EQ(s.permitPhase, 2);
  Step(1005);
  EXPECT_EQ(bots_[0].mayOvertake, 0u);
  EXPECT_EQ(bots_[1].mayOvertake, 1u);
  EXPECT_EQ(bots_[2].mayOvertake, 1u);
  EXPECT_EQ(s.permittedCount, 2);
  // The leader past the finish distance: phase 3, everybody.
  s.finishDistance = 1019;
  Step(1005);
  EXPECT_EQ(s.permitPhase, 3);
  Step(1005);
  for (const CaBot& b : bots_) EXPECT_EQ(b.mayOvertake, 1u);
  EXPECT_EQ(s.permittedCount, 3);
}

// The base behaviour by target, formation, place against the player, catch distance and
// obstacle; boosts where the behaviour asks for them.
TEST_F(Bots, BaseBehaviourChoice) {
  const float slow = 1.0f, fast = 30.0f;  // below and above TargetMinSpeed (30 km/h)
  struct Case {
    const char* what;
    std::array<float, 3> d, speed;
    float human;
    int bot;  // the bot looked at (start place - 1)
    uint32_t mayOvertake, obstacle, formation, startPhase;
    uint32_t state;
    int target;  // followed bot, -1 none
    bool boost;
  } cases[] = {
      {"follows a target", {700, 690, 680}, {fast, fast, fast}, 600, 2, 0, 0, 0, 0, caFLWMOD, 1, false},
      {"overtakes a target", {700, 650, 600}, {fast, fast, fast}, 500, 2, 1, 0, 0, 0, caNINTER, 1, false},
      {"skips a slow bot ahead", {700, 650, 600}, {fast, slow, fast}, 500, 2, 0, 0, 0, 0, caFLWMOD, 0, false},
      {"ahead, nobody to follow", {700, 650, 600}, {slow, slow, fast}, 500, 2, 0, 0, 0, 0, caAWARE, -1, false},
      {"level with the player is at or ahead", {700, 650, 600}, {slow, slow, fast}, 600, 2, 0, 0, 0, 0, caAWARE, -1, false},
      {"30 behind runs free with boost", {700, 650, 600}, {slow, slow, fast}, 630, 2, 0, 0, 0, 0, caNINTER, -1, true},
      {"over 30 behind catches up", {700, 650, 600}, {slow, slow, fast}, 630.5f, 2, 0, 0, 0, 0, caCATCH, -1, false},
      {"a target ahead of the player is refused behind it", {700, 650, 600}, {fast, fast, fast}, 620, 2, 0, 0, 0, 0, caNINTER, -1, true},
      {"a target over 100 ahead: catch", {800, 750, 600}, {fast, slow, fast}, 900, 2, 0, 0, 0, 0, caCATCH, 0, false},
      {"an obstacle ahead: free run", {700, 690, 680}, {fast, fast, fast}, 600, 2, 0, 1, 0, 0, caNINTER, -1, true},
      {"in formation at the start", {700, 690, 680}, {fast, fast, fast}, 600, 2, 0, 0, 1, 1, caPOWRUP, 1, false},
      {"in formation after it", {700, 690, 680}, {fast, fast, fast}, 600, 2, 0, 0, 1, 0, caSTRE, 1, false},
      {"ahead during the start phase", {700, 690, 680}, {slow, slow, slow}, 600, 0, 0, 0, 0, 1, caAHPUP, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grid();
    CaBotsEndFormation();
    Place({c.d[0], c.d[1], c.d[2]}, c.human);
    CaBotsShared& s = *CaBotsGetShared();
    s.startPhase = c.startPhase;
    for (int i = 0; i < 3; ++i) {
      bots_[i].roadPos.speed = c.speed[i] * caKMH;
      bots_[i].mayOvertake = c.mayOvertake;
      bots_[i].inFormation = c.formation;
    }
    CaBot& b = bots_[c.bot];
    b.obstacleAhead = c.obstacle;
    for (CaBot& other : bots_) other.commandFlags = 0;
    ASSERT_EQ(CaBotChooseBehaviour(&b), 1);
    EXPECT_EQ(b.behaviourCount, 1u);
    EXPECT_STREQ(CaBotStateName(b.behaviours[0]), CaBotStateName(c.state));
    EXPECT_EQ(b.targetBot, c.target < 0 ? nullptr : &bots_[c.target]);
    if (c.state == caFLWMOD) {
      EXPECT_EQ(b.target, &bots_[c.target].roadPos);
    }
    const bool boost = (b.commandFlags & caMOVE_FULL_BOOST) != 0;
    EXPECT_EQ(boost, c.boost);
  }
}

// Ahead of the player: RELAX with a comfortable lead over the second bot, else AWARE; AWARE
// too while at most one bot is ahead of a player close behind the leader.
TEST_F(Bots, AheadOfThePlayerRelaxOrStayAware) {
  const float lead = CaBotsGetParams()->leadMargin;
  struct Case {
    float second, human;
    uint32_t state;
  } cases[] = {
      {1000 - lead - 1, 500, caRELAX},
      {1000 - lead, 500, caAWARE},
      {1000 - lead - 1, 1000 - lead + 1, caAWARE},  // the player right behind the leader, two bots behind it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    Grid();
    CaBotsEndFormation();
    Place({1000, c.second, c.second - 5}, c.human);
    for (CaBot& b : bots_) b.roadPos.speed = 0;
    ASSERT_EQ(CaBotChooseBehaviour(&bots_[0]), 1);
    EXPECT_STREQ(CaBotStateName(bots_[0].behaviours[0]), CaBotStateName(c.state));
  }
}

// A rear bot close behind its target and not 2 km/h slower forms a pair with it: each takes
// 0.3 on its own side; behind a passing target it takes 0.5 on its side.
TEST_F(Bots, PassingPairs) {
  struct Case {
    const char* what;
    float rearLateral, frontLateral, speedDiffKmh;
    uint32_t frontPassing;
    float gap;
    bool pair;
    float rear, front;  // passing laterals
  } cases[] = {
      {"rear on the right", 0.2f, 0.0f, 0.0f, 0, 10, true, 0.3f, -0.3f},
      {"rear on the left", -0.2f, 0.0f, 0.0f, 0, 10, true, -0.3f, 0.3f},
      {"a little slower", 0.0f, 0.0f, -1.9f, 0, 10, true, 0.3f, -0.3f},
      {"2 km/h slower", 0.0f, 0.0f, -2.1f, 0, 10, false, 0, 0},
      {"not close", 0.2f, 0.0f, 5.0f, 0, 30, false, 0, 0},
      {"behind a passing bot", -0.1f, 0.0f, 5.0f, 1, 10, false, -0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grid();
    CaBotsEndFormation();
    // A straight stretch where overtaking is allowed.
    const float at = 700;
    Place({at + c.gap, at, at - 200}, at - 500);
    CaBot &rear = bots_[1], &front = bots_[0];
    ASSERT_EQ(rear.frame.overtaking, 1u);
    rear.roadPos.lateral = c.rearLateral;
    front.roadPos.lateral = c.frontLateral;
    front.roadPos.speed = 20;
    rear.roadPos.speed = 20 + c.speedDiffKmh * caKMH;
    front.passing = c.frontPassing;
    front.passingLateral = rear.passingLateral = 0;
    for (CaBot& b : bots_) b.mayOvertake = 1, b.commandFlags = 0;
    ASSERT_EQ(CaBotChooseBehaviour(&rear), 1);
    EXPECT_EQ(rear.targetBot, &front);
    EXPECT_EQ(rear.behaviours[0], uint32_t(caNINTER));
    EXPECT_EQ(rear.passing, c.pair ? 1u : 0u);
    EXPECT_EQ(front.passingLateralValid, c.pair ? 1u : 0u);
    EXPECT_FLOAT_EQ(rear.passingLateral, c.rear);
    EXPECT_FLOAT_EQ(front.passingLateral, c.front);
    EXPECT_EQ(rear.passingLateralValid, c.frontPassing && c.gap < 30 ? 1u : 0u);
    const bool boost = (rear.commandFlags & caMOVE_FULL_BOOST) != 0;
    EXPECT_EQ(boost, c.pair);
    EXPECT_EQ(front.commandFlags, 0u);
  }
}

// The side a reacting bot takes, away from the player; and the guard test's window.
TEST_F(Bots, SideAwayFromThePlayerAndTheGuardTest) {
  CaBot b{};
  struct Case {
    float h, target, want;
  } cases[] = {{-0.6f, 0.1f, 0.0f}, {-0.3f, 0.1f, 0.6f}, {0.0f, 0.1f, 0.5f}, {0.0f, -0.1f, -0.5f},
               {0.0f, 0.0f, -0.5f}, {0.3f, 0.1f, -0.6f}, {0.6f, 0.1f, 0.0f},  {-0.5f, 0.0f, 0.6f},
               {0.2f, 0.0f, -0.6f}, {0.5f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    b.lateralTarget = c.target;
    EXPECT_FLOAT_EQ(CaBotHumanSide(&b, c.h), c.want) << c.h << " " << c.target;
  }
  // A bot within reach of the player at lateral 0.3 takes -0.6.
  Grid();
  CaBotsEndFormation();
  Place({1000, 900, 800}, 1010);
  CaBotsGetShared()->human.lateral = 0.3f;
  ASSERT_EQ(bots_[0].sortIndex, CaBotsGetShared()->aheadCount);
  CaBotChooseLateral(&bots_[0]);
  EXPECT_FLOAT_EQ(bots_[0].lateralTarget, -0.6f);
  EXPECT_EQ(bots_[0].reactionActive, 1u);
  EXPECT_EQ(bots_[0].behaviours[bots_[0].behaviourCount - 1], uint32_t(caW_WISH));

  CaBotParams& p = *CaBotsEditParams();
  p.guardMinAhead = 5;
  p.guardMaxAhead = 40;
  p.guardMinSide = 2;
  p.guardMaxSide = 12;
  struct Guard {
    float lead, humanLateral, botLateral;
    int want;
  } guards[] = {
      {5, 0.0f, 0.1f, 1},   {40, 0.0f, 0.1f, 1},  {4.9f, 0.0f, 0.1f, 0}, {40.1f, 0.0f, 0.1f, 0},
      {20, 0.0f, 0.05f, 0}, {20, 0.0f, 0.7f, 0},  {20, 1.1f, 0.9f, 0},   {20, 0.5f, -0.05f, 1},
  };
  CaBotsShared& s = *CaBotsGetShared();
  for (const Guard& g : guards) {
    s.human.distance = 500;
    s.human.lateral = g.humanLateral;
    s.human.halfWidth = 20;
    CaBot c{};
    c.roadPos.distance = 500 + g.lead;
    c.roadPos.lateral = g.botLateral;
    c.roadPos.halfWidth = 20;
    EXPECT_EQ(CaBotGuardTest(&c), g.want) << g.lead << " " << g.humanLateral << " " << g.botLateral;
  }
}

// Speed goals: the start ramp (the larger of its two terms, ending the start phase past its
// time), following with the gap kept, and the catch-up run's boost factor.
TEST_F(Bots, SpeedGoalsOfTheStartRampFollowingAndCatchingUp) {
  Grid();
  CaBotsShared& s = *CaBotsGetShared();
  CaBotParams& p = *CaBotsEditParams();
  p.startRampRate = 2;
  p.startRampRate2 = 5;
  p.startRampOffset = 3;
  p.startPhaseTime = 1.2f;
  s.startPhase = 1;
  CaBot& b = bots_[0];
  const float goals[3] = {1.0f, 2.0f, 4.5f};
  for (int i = 0; i < 3; ++i) {
    b.behaviourCount = 1;
    b.behaviours[0] = caAHPUP;
    b.roadPos.speed = 0.5f;
    const float d = b.roadPos.distance;
    b.commandFlags = 0;
    CaBotRunBehaviours(&b, 0.5f);
    EXPECT_FLOAT_EQ(b.speedGoal, goals[i]) << i;
    // The start run then asks 10 above the goal (or the boost's base speed).
    EXPECT_FLOAT_EQ(b.speedError, 10.0f) << i;
    EXPECT_FLOAT_EQ(b.speedTarget, std::fmax(goals[i], CaBotMotionGetParams()->boostBaseSpeed) + 10.0f) << i;
    EXPECT_FLOAT_EQ(b.roadPos.distance, d + 0.25f) << "driven by the start run";
    // The start run: forward, boosted by the speed target.
    EXPECT_EQ(b.commandFlags, uint32_t(caMOVE_FORWARD | caMOVE_BOOST_BY_TARGET));
    EXPECT_EQ(s.startPhase, i < 2 ? 1u : 0u) << i;
  }
  // A follower behind the player aims at the top speed target, less what it would close
  // beyond the gap this step, never below MinSpeed.
  p.followDistance = 10;
  p.gapMargin = 4;
  p.minSpeed = 5;
  p.maxSpeedTarget = 50;
  struct Follow {
    float ahead, error;
  } follows[] = {{30, 30}, {16, 0}, {10, -15}};
  for (const Follow& f : follows) {
    SCOPED_TRACE(f.ahead);
    Place({400 + f.ahead, 400, 300}, 900);
    CaBot& r = bots_[1];
    r.roadPos.speed = 20;
    r.target = &bots_[0].roadPos;
    r.behaviourCount = 1;
    r.behaviours[0] = caFLWMOD;
    r.stepTime = 0;
    CaBotRunBehaviours(&r, 0.1f);
    EXPECT_NEAR(r.speedError, f.error, 1e-3f);
  }
  // CATCH: the boost factor over 40 to 70 behind the player, the 500 km/h target.
  struct Catch {
    float behind, factor;
  } catches[] = {{39, 0}, {40, 0}, {55, 0.5f}, {70, 1}, {80, 1}};
  for (const Catch& c : catches) {
    SCOPED_TRACE(c.behind);
    Place({800, 700, 500}, 500 + c.behind);
    CaBot& r = bots_[2];
    r.roadPos.speed = 20;
    r.behaviourCount = 1;
    r.behaviours[0] = caCATCH;
    r.commandFlags = 0;
    r.inFormation = 0;  // in formation the drive would take the start phase's goal as target
    CaBotRunBehaviours(&r, 0.1f);
    EXPECT_FLOAT_EQ(r.catchFactor, c.factor);
    EXPECT_FLOAT_EQ(r.speedTarget, 138.888885f);
    EXPECT_FLOAT_EQ(r.speedError, 138.888885f - 20);
    // The catch boost, driven by the speed error.
    EXPECT_EQ(r.commandFlags, uint32_t(caMOVE_CATCH_BOOST | caMOVE_BY_SPEED_ERROR));
  }
}

// A collision steps the bot away from the player's side (by 0.5 at the road's edge); the offset
// then decays toward 0.1 and stays there.
TEST_F(Bots, CollisionSideStepAndItsDecay) {
  Grid();
  CaBotsShared& s = *CaBotsGetShared();
  struct Case {
    float humanLateral, target, offset, want;
  } cases[] = {{0.5f, 0.2f, 0.0f, -1.2f}, {-0.5f, 0.2f, 0.0f, 0.8f}, {-0.5f, 1.2f, 0.0f, 0.5f},
               {0.5f, -0.8f, -0.3f, -0.8f}, {0.5f, -0.5f, 0.0f, -0.5f}};
  for (const Case& c : cases) {
    Place({500, 400, 300}, 502);
    s.human.lateral = c.humanLateral;
    CaBot& b = bots_[0];
    b.roadPos.lateral = 0;
    b.roadPos.speed = 12;
    b.lateralTarget = c.target;
    b.sideOffset = c.offset;
    Tick(7);
    CaBotOnBoatHit(&b);
    EXPECT_FLOAT_EQ(b.sideOffset, c.want) << c.humanLateral << " " << c.target;
    EXPECT_EQ(b.collisionTime, ZeTimeGetTime());
    EXPECT_FLOAT_EQ(b.collisionSpeed, 12);
  }
  // Far behind the player: no side step.
  Place({500, 400, 300}, 600);
  bots_[0].sideOffset = 0;
  CaBotOnBoatHit(&bots_[0]);
  EXPECT_EQ(bots_[0].sideOffset, 0.0f);

  CaBot& b = bots_[0];
  b.behaviourCount = 0;
  b.sideOffset = 1.0f;
  CaBotRunBehaviours(&b, 1.0f);
  EXPECT_FLOAT_EQ(b.sideOffset, 0.95f);
  for (int i = 0; i < 100; ++i) CaBotRunBehaviours(&b, 1.0f);
  EXPECT_LE(b.sideOffset, 0.1f);
  EXPECT_GT(b.sideOffset, 0.09f);
  const float held = b.sideOffset;
  CaBotRunBehaviours(&b, 1.0f);
  EXPECT_EQ(b.sideOffset, held);
}

namespace {

// Two obstacle contours on the oval's far side (groups of six: points 1 to 5 the contour, the
// next group's point 0 back on point 1).
Points TwoObstacles() {
  auto group = [](float x0, float z0) {
    return Points{{x0 - 1, 0, z0}, {x0, 0, z0}, {x0 + 4, 0, z0 + 2}, {x0, 0, z0 + 2}, {x0 + 4, 0, z0}, {x0 + 2, 0, z0}};
  };
  std::vector<Points> groups = {group(-40, 197), group(20, 197)};
  Points p;
  for (size_t i = 0; i < groups.size(); ++i) {
    groups[i].front() = i == 0 ? groups[i][1] : groups[i - 1][1];
    p.insert(p.end(), groups[i].begin(), groups[i].end());
  }
  p.push_back(groups.back()[1]);
  return p;
}

}  // namespace

// The band ahead: nothing until the lead margin before its opening, the centre alone, then
// opening; a second obstacle joins only when four times as wide and close enough. Then the
// corridor beside or out of the band.
TEST_F(Bots, ObstacleBandsAndCorridors) {
  ASSERT_EQ(BuildRoad(TwoObstacles()), 1);
  ASSERT_EQ(CaRdGetObstacleCount(), 2);
  CaRoadObstacle* o = CaRdGetObstacleList();
  ASSERT_NE(o, nullptr);
  CaRoadObstacle* o2 = o->next;
  ASSERT_NE(o2, nullptr);
  const float off = CaRdGetObstaclesEnd() - 540;
  CaBotParams& p = *CaBotsEditParams();
  p.obstacleLookAhead = 100;
  p.obstacleOpenRate = 2;
  p.obstacleLeadMargin = 30;
  p.obstacleMergeDistance = 20;
  const auto set = [](CaRoadObstacle* r, float first, float last, float low, float high) {
    r->firstDistance = first;
    r->lastDistance = last;
    r->lowLateral = low;
    r->highLateral = high;
    r->width = high - low;
    r->centre = (low + high) / 2;
  };
  struct Case {
    const char* what;
    float d;  // the look-ahead point, less off
    float first2, low2, high2;
    uint32_t ahead;
    float low, high, centre, openLow, openHigh;
  } cases[] = {
      // The first alone (its follower only as wide): w = 24 x 0.2 x 2 = 9.6.
      {"before the lead margin", 460, 510, -0.1f, 0.1f, 0, -0.1f, 0.1f, 0, 0, 0},
      {"within the lead margin", 470, 510, -0.1f, 0.1f, 1, -0.1f, 0.1f, 0, 0, 0},
      {"opening", 495, 510, -0.1f, 0.1f, 1, -0.1f, 0.1f, 0, -4.6f * 0.5f / 9.6f * 0.2f, 4.6f * 0.5f / 9.6f * 0.2f},
      {"past its start", 501, 510, -0.1f, 0.1f, 1, -0.1f, 0.1f, 0, -0.1f, 0.1f},
      // A follower four times as wide, 10 on (w2 = 38.4): open by 29.4 x 0.5 / 38.4 x 0.8.
      {"merged", 501, 510, -0.1f, 0.7f, 1, -0.1f, 0.7f, (-0.1f + 0.3f + 0.30625f) / 2, -0.1f, 0.3f + 0.30625f},
      {"merged, the first not yet", 460, 510, -0.1f, 0.7f, 1, -0.1f, 0.7f, 0.3f, 0.3f, 0.3f},
      {"too far to merge", 501, 520.5f, -0.1f, 0.7f, 1, -0.1f, 0.1f, 0, -0.1f, 0.1f},
      {"not wide enough", 501, 510, -0.09f, 0.7f, 1, -0.1f, 0.1f, 0, -0.1f, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set(o, 500 + off, 520 + off, -0.1f, 0.1f);
    set(o2, c.first2 + off, 530 + off, c.low2, c.high2);
    CaBot b{};
    b.obstacleIndex = -1;
    b.roadPos.halfWidth = 24;
    b.roadPos.lapDistance = c.d + off - 100;
    EXPECT_EQ(CaBotObstacleAhead(&b), c.ahead);
    EXPECT_EQ(b.obstacleIndex, 0);
    EXPECT_NEAR(b.bandLow, c.low, 1e-5f);
    EXPECT_NEAR(b.bandHigh, c.high, 1e-5f);
    EXPECT_NEAR(b.bandCentre, c.centre, 1e-4f);
    EXPECT_NEAR(b.bandOpenLow, c.openLow, 1e-4f);
    EXPECT_NEAR(b.bandOpenHigh, c.openHigh, 1e-4f);
  }
  // Past every obstacle: none.
  CaBot none{};
  none.obstacleIndex = 0;
  none.roadPos.lapDistance = CaRdGetObstaclesEnd();
  EXPECT_EQ(CaBotObstacleAhead(&none), 0u);
  EXPECT_EQ(none.obstacleIndex, -1);

  struct Corridor {
    float x, lateralSpeed, want;
  } corridors[] = {
      {0.5f, 0, 0.75f},          // beside the band on the right: from min((high + 1) / 2, x)
      {0.9f, 0, 0.8f},
      {-0.5f, 0, -0.75f},        // on the left
      {-0.9f, 0, -0.8f},
      {0.15f, 0, (0.20001f + 1) / 2},   // inside, right of the middle half
      {0.05f, 1, (0.20001f + 1) / 2},   // in the middle half, moving right
      {0.05f, -1, (-1 - 0.20001f) / 2}, // in the middle half, moving left
      {-0.15f, 0, (-1 - 0.20001f) / 2},
  };
  for (const Corridor& c : corridors) {
    CaBot b{};
    b.obstacleAhead = 1;
    b.bandLow = -0.2f;
    b.bandHigh = 0.2f;
    b.bandCentre = 0;
    b.roadPos.lateral = c.x;
    b.lateralSpeed = c.lateralSpeed;
    ASSERT_EQ(CaBotAvoidObstacle(&b), 1);
    EXPECT_NEAR(b.lateralTarget, c.want, 1e-5f) << c.x << " " << c.lateralSpeed;
    EXPECT_EQ(b.behaviours[b.behaviourCount - 1], uint32_t(caOBSTAC));
  }
  CaBot clear{};
  EXPECT_EQ(CaBotAvoidObstacle(&clear), 0);
  EXPECT_EQ(clear.behaviourCount, 0u);
}

// Three bots and the player over the road with obstacles for a simulated minute of 20 ms frames,
// each bot's boat following its speed error and lateral target: every value finite, every
// index in range, the counts adding up, the bots under way.
TEST_F(Bots, AMinuteOfRacingStaysFiniteAndInRange) {
  ASSERT_EQ(BuildRoad(TwoObstacles()), 1);
  ASSERT_EQ(CaBotsLoadLevelParams(), 1);
  Grid();
  CaBotsStartRace();
  CaBotsShared& s = *CaBotsGetShared();
  const int32_t dots = CaRdGetDotCount() + CaRdGetExtensionCount();
  float human = s.human.distance;
  VxMatrix m{};
  const float start = bots_[0].roadPos.distance;
  for (int frame = 0; frame < 3000; ++frame) {
    Tick(frame % 97 == 0 ? 600 : 20);  // now and then a frame too long to step
    const float dt = CaBotsFrameTime();
    human += 30.0f * dt;
    CaRdPointAt(0.3f * std::sin(float(frame) * 0.01f), human, int32_t(s.human.dot), &m.pos);
    for (CaBot& b : bots_) {
      uint32_t refreshed = 0;
      CaBotsStep(&b, &m, &refreshed);
    }
    for (CaBot& b : bots_) {
      // The fake boat: accelerates on the speed error, drifts toward its lateral.
      float a = b.speedError;
      a = a > 20 ? 20 : a < -20 ? -20 : a;
      b.roadPos.speed += a * dt;
      const float want = b.lateralTarget + b.sideOffset;
      b.lateralSpeed = (want - b.roadPos.lateral) * 0.8f;
      b.roadPos.lateral += b.lateralSpeed * dt;
      if (frame % 500 == 250) CaBotOnBoatHit(&b);
      ASSERT_TRUE(std::isfinite(b.roadPos.distance) && std::isfinite(b.roadPos.speed) &&
                  std::isfinite(b.roadPos.lateral) && std::isfinite(b.lateralTarget) &&
                  std::isfinite(b.speedError) && std::isfinite(b.sideOffset) && std::isfinite(b.speedGoal))
          << frame;
      ASSERT_LT(int32_t(b.roadPos.dot), dots) << frame;
      ASSERT_GE(b.sortIndex, 0);
      ASSERT_LT(b.sortIndex, 3);
      ASSERT_LE(b.behaviourCount, 5u);
      ASSERT_GE(b.obstacleIndex, -1);
      ASSERT_LT(b.obstacleIndex, CaRdGetObstacleCount());
    }
    ASSERT_TRUE(std::isfinite(s.human.distance));
    const int32_t ahead = CaBotsCountAheadOfHuman();
    ASSERT_EQ(ahead + s.behindCount, 3);
    int32_t really = 0;
    for (const CaBot& b : bots_) really += b.roadPos.distance > s.human.distance ? 1 : 0;
    ASSERT_EQ(ahead, really);
  }
  for (const CaBot& b : bots_) EXPECT_GT(b.roadPos.distance, start + 500);
  EXPECT_EQ(bots_[0].inFormation, 0u);
}
