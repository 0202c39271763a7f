// Gates and gate buoys over a straight channel the data kit writes (gates along -z), and the
// course markers: the crossing test's results and its one-step lag, the build from the
// splines (outer points, failures, difficulty), the buoys' knocks and return, a moved buoy
// that sweeps over the boat, the arrows' and checkpoints' texture sheets and the ring arrow's
// bob.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/vxmem.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/objects/vxcollobj.h"
#include "game/race/boat/zeboatresp.h"
#include "game/race/course/zegates.h"
#include "game/race/course/zemarkers.h"
#include "game/race/water/zewater.h"
#include "game/shell/zegame.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zesetup.h"
#include "game/shell/zetime.h"
#include "tests/race/boat_fixture.h"
#include "tools/datakit/gatewriters.h"
#include "tools/datakit/imagewriters.h"

namespace {

// Stands in for the waves with still water at height 0, whatever the point asked about. The buoy
// tests rely on it: a floating buoy is expected at y = 0 with its up axis at (0, 1, 0).
void Flat(const VxVector*, float* height, VxVector* normal) {
  *height = 0.0f;
  *normal = {0.0f, 1.0f, 0.0f};
}

// Angle in radians from the normalised dot product; neither vector may be zero. Rounding can lift
// the cosine of two parallel vectors just above 1, where acos gives NaN, hence the clamp. Near 1 a
// float cosine moves in steps of about 6e-8, so the smallest angle above 0 is about 0.00035, well
// under the 0.001 and 0.002 limits used below.
float Angle(const VxVector& a, const VxVector& b) {
  const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
  float c = (a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb);
  c = c > 1.0f ? 1.0f : c;
  return std::acos(c);
}

// Reads the first texture of the first mesh's material. The root is cast without a check, so the
// clump's root must be a geometry frame. With no texture the zeroed buffer comes back as an empty
// string.
std::string TextureName(VxClump* c) {
  VxGeometry* g = reinterpret_cast<VxGeometryFrame*>(c->root)->geometry;
  char name[vxPATH_MAX] = {};
  VxTexture* t = g->meshes[0].material->textures[0];
  if (t) VxTextureGetName(t, name);
  return name;
}

// Opens the gate, marker and race rule systems on top of the boat fixture and drives them by hand:
// a test builds a course, moves the clock and sends messages to single objects. Nothing here runs
// a whole game frame, so objects that are not sent an update stand still.
class Gates : public racetest::Boats {
 protected:
  void SetUp() override {
    Boats::SetUp();
    ZeWaterSetTestSurface(Flat);
    // The game state is global, so the one found here is kept and put back in CloseToolkits.
    state_ = ZeGameGetState();
    ZeGameSetState(ZE_GAME_STATE_NORMAL);
    ZeGameSetDifficulty(0);
    ASSERT_EQ(ZeGatesSystemOpen(), 1);
    ASSERT_EQ(ZeRingArrowSystemOpen(), 1);
    ASSERT_EQ(ZeArrowObjectSystemOpen(), 1);
    ASSERT_EQ(ZeCheckpointObjectSystemOpen(), 1);
    ASSERT_EQ(ZeGameControlObjectSystemOpen(), 1);
    ASSERT_EQ(ZeGameControlObjectSystemInitialize(nullptr), 1);
    ZeGCObjGet()->active = 1;
    // The clock is driven from now_ alone, in milliseconds, so a frame lasts as long as the test
    // says, whatever the real time.
    now_ = 1000;
    VxTimerSetTime(now_);
    ZeTimeReset();
  }
  // Takes things down in the reverse of their building: gates, models and players first, then the
  // course clumps whose splines the gates were built from, then the base fixture, and last the
  // systems, closed in the opposite order to their opening in SetUp.
  void CloseToolkits() override {
    ZeGatesSystemUninitialize();
    ZeRingArrowReleaseCourseModels();
    ZePlayerSystemUninitialize();
    ZeGameControlObjectSystemUninitialize();
    for (VxClump*& c : courses_)
      if (c) VxClumpDestroy(&c);
    Boats::CloseToolkits();
    ZeGameControlObjectSystemClose();
    ZeCheckpointObjectSystemClose();
    ZeArrowObjectSystemClose();
    ZeRingArrowSystemClose();
    ZeGatesSystemClose();
    ZeWaterSetTestSurface(nullptr);
    ZeGameSetDifficulty(0);
    ZeGameSetState(state_);
  }

  // The channel's splines loaded (they stay until the test ends), then the gates built.
  int Build(const datakit::GateChannel& c = datakit::GateChannel()) {
    return BuildFrom(datakit::GateChannelFile(c));
  }
  // Returns what the gate build returns, 1 for success and 0 for failure, or -1 when the clump
  // itself does not load, so that a broken test file is not taken for a refused build.
  int BuildFrom(const datakit::ClumpFileData& file) {
    Put("channel.ob", datakit::ClumpFile(file));
    VxClump* clump = VxClumpLoad(EnginePath("channel.ob").c_str());
    EXPECT_NE(clump, nullptr);
    if (!clump) return -1;
    // The frames are updated before the gates are built, since the gates are expected in world
    // space: with the frames moved by 5 in x, the left buoy belongs at -5 and not at -10.
    VxClumpUpdate(clump);
    courses_.push_back(clump);
    return ZeGatesSystemInitialize();
  }
  // Gates out and the course splines gone, for the next case.
  void Unbuild() {
    ZeGatesSystemUninitialize();
    // The buoys are objects of their own and are destroyed separately from the gates. Buoys()
    // returns a finished list, so no walk over the objects is under way while they go.
    for (VxObject* b : Buoys()) VxObjectDestroy(b);
    for (VxClump*& c : courses_)
      if (c) VxClumpDestroy(&c);
    courses_.clear();
  }
  // The gates form a ring in which the last one leads back to the first, so the walk stops when
  // the next gate is the first. The limit of 64 ends it even if the ring never closes. With no
  // gates the list is empty.
  static std::vector<ZeGate*> GateList() {
    std::vector<ZeGate*> out;
    auto* first = static_cast<ZeGate*>(ZeGatesGetFirst());
    for (ZeGate* g = first; g && out.size() < 64; g = static_cast<ZeGate*>(ZeGatesGetNext(g))) {
      out.push_back(g);
      if (ZeGatesGetNext(g) == first) break;
    }
    return out;
  }
  static std::vector<VxObject*> Buoys() {
    std::vector<VxObject*> out;
    VxObjectForAll(
        [](VxObject* o, void* user) -> uint32_t {
          // A nonzero return is what tells a buoy from the other objects; the outputs are optional
          // and left out here. Putting each find at the front turns the order of the walk round,
          // newest first becoming oldest first.
          if (ZeGateBuoyGetInfo(o, nullptr, nullptr, nullptr, nullptr))
            static_cast<std::vector<VxObject*>*>(user)->insert(static_cast<std::vector<VxObject*>*>(user)->begin(), o);
          return 2;
        },
        &out);
    return out;  // creation order
  }
  // Side 1 is the left buoy and side 2 the right. Returns null when the gate has no such buoy.
  static VxObject* BuoyOf(const ZeGate* gate, uint32_t side) {
    for (VxObject* o : Buoys()) {
      uint32_t s = 0;
      ZeGate* g = nullptr;
      ZeGateBuoyGetInfo(o, nullptr, &s, &g, nullptr);
      if (g == gate && s == side) return o;
    }
    return nullptr;
  }
  // Gives the buoy's live matrix, not a copy: a test can move the buoy by writing to it or watch
  // it over many frames through one pointer. A test that needs the old position must copy the
  // matrix first.
  static VxMatrix* MatrixOf(VxObject* buoy) {
    VxMatrix* m = nullptr;
    ZeGateBuoyGetInfo(buoy, nullptr, nullptr, nullptr, &m);
    return m;
  }
  static uint32_t StateOf(VxObject* buoy) {
    // 99 is no buoy state, so an object that is not a buoy fails a comparison instead of passing
    // as one.
    uint32_t s = 99;
    ZeGateBuoyGetInfo(buoy, &s, nullptr, nullptr, nullptr);
    return s;
  }
  // The game clock moved on by ms, then the object's frame.
  void Frame(VxObject* o, uint32_t ms) {
    now_ += ms;
    VxTimerSetTime(now_);
    // The game time is brought up to date before the message, so the object's update sees the new
    // frame length.
    ZeTimeUpdate();
    VxObjectSend(o, vxOBJMSG_UPDATE, 0, 0);
  }
  // Moves the clock like Frame but updates no object.
  void Tick(uint32_t ms) {
    now_ += ms;
    VxTimerSetTime(now_);
    ZeTimeUpdate();
  }
  // The player's boat in the roster's first slot (the one the gates test against).
  ZeBoatObject* AddPlayer() {
    ZePlayerDesc d{};
    d.kind = zePLAYER_HUMAN;
    d.info.clump = PlayerClump();
    d.info.outOfWater = 1;
    EXPECT_EQ(ZePlayerObjectAddPlayer(&d), 1);
    return reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  }
  // The gate results the race rules counted since the last call (0 passed, 1 missed).
  std::vector<int> Results() {
    std::vector<int> out;
    const ZeGameControlObject* o = ZeGCObjGet();
    // One entry for each fault added since the last call: a count going from 2 to 4 gives {1, 1}.
    for (int32_t f = faults_; f < o->faults; ++f) out.push_back(1);
    // A change in the clean gates counts as a pass only when no fault came with it, and gives a
    // single 0 however far the count moved. Call this after each event to tell them apart; a call
    // with the result dropped just sets the starting point.
    if (o->cleanGates != clean_ && o->faults == faults_) out.push_back(0);
    faults_ = o->faults;
    clean_ = o->cleanGates;
    return out;
  }

  // The game state found at the start, and the test clock in milliseconds.
  uint32_t state_ = 0, now_ = 0;
  // The race rules' counters as they stood at the last Results call.
  int32_t faults_ = 0, clean_ = 0;
  // The loaded course clumps, owned here until Unbuild or CloseToolkits destroys them.
  std::vector<VxClump*> courses_;
};

// A gate across the x axis between buoys at x = -10 and 10, outer line from -30 to 32, the
// course direction -z.
ZeGate TestGate() {
  ZeGate g{};
  g.leftBuoy = {-10, 0, 0};
  g.rightBuoy = {10, 0, 0};
  // The rest values equal the current ones, as for a gate whose buoys have not moved. The two
  // outer distances differ, 30 and 32, so that swapped sides would show.
  g.leftOuter = g.leftOuterRest = {-30, 0, 0};
  g.rightOuter = g.rightOuterRest = {32, 0, 0};
  g.normal = g.normalRest = {0, 0, -1};
  return g;
}

TEST(GateCrossing, StepsThroughTheGateGiveTheirResultOneStepLate) {
  // The boat's positions, one a collision step; the sides start at the first. -1: no result.
  struct Case {
    const char* what;
    std::vector<VxVector> at;
    std::vector<int> results;  // one a step
  } const cases[] = {
      {"between the buoys along the course: found a step after the crossing",
       {{0, 0, 6}, {0, 0, 2}, {0, 0, -2}, {0, 0, -6}},
       {-1, -1, 0}},
      {"beside a buoy inside the outer line: missed",
       {{20, 0, 6}, {20, 0, 2}, {20, 0, -2}, {20, 0, -6}},
       {-1, -1, 1}},
      {"beside the left buoy, inside the outer line", {{-25, 0, 3}, {-25, 0, 1}, {-25, 0, -1}, {-25, 0, -3}}, {-1, -1, 1}},
      {"outside the outer line: nothing", {{40, 0, 6}, {40, 0, 2}, {40, 0, -2}, {40, 0, -6}}, {-1, -1, -1}},
      {"against the normal, then back through: passed on the way back",
       {{0, 0, -6}, {0, 0, -2}, {0, 0, 2}, {0, 0, 6}, {0, 0, 2}, {0, 0, -2}, {0, 0, -6}},
       {-1, -1, -1, -1, -1, 0}},
      {"against the normal beside a buoy: nothing", {{20, 0, -6}, {20, 0, -2}, {20, 0, 2}, {20, 0, 6}}, {-1, -1, -1}},
      {"slanting through between the buoys", {{-8, 0, 4}, {-4, 0, 1}, {0, 0, -2}, {4, 0, -5}}, {-1, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZeGate g = TestGate();
    // The first position only sets the sides the later steps are compared with; it is no step
    // itself, so four positions give three results.
    ASSERT_EQ(ZeGatesInitSides(&g, &c.at[0]), 1);
    std::vector<int> got;
    for (size_t i = 1; i < c.at.size(); ++i) {
      // The new position goes first and the old one second. 7 is neither outcome, so a crossing
      // reported without its result being written would show up as 7. In the first case the step
      // from z = 2 to -2 gives -1, and the step from -2 to -6, which starts beyond the line, gives
      // the 0.
      uint32_t result = 7;
      got.push_back(ZeGatesTestCrossing(&g, &c.at[i], &c.at[i - 1], &result) ? int(result) : -1);
    }
    EXPECT_EQ(got, c.results);
  }
}

TEST(GateCrossing, AStepAlongALineOrStandingStillNeitherCrossesNorMovesTheSides) {
  ZeGate g = TestGate();
  const VxVector start{0, 0, 3};
  ZeGatesInitSides(&g, &start);
  const float inner = g.innerSide, outer = g.outerSide;
  // Starting at z = 3 puts the boat on the same side of both lines, and a product above 0 also
  // proves that neither stored side is 0, which could not show a change of sign.
  ASSERT_GT(inner * outer, 0.0f);
  struct Step {
    // The last two steps lie beyond the gate, where the side would be the opposite one if it were
    // worked out again, so they would reveal a stored side that had been overwritten.
    VxVector from, to;
  } const steps[] = {{{-5, 0, 0}, {5, 0, 0}},    // along the buoy line (and the outer line)
                     {{0, 0, -4}, {0, 0, -4}},   // standing still beyond the line
                     {{50, 0, -1}, {60, 0, -1}}};  // parallel to it, beyond
  for (const Step& s : steps) {
    uint32_t result = 7;
    EXPECT_EQ(ZeGatesTestCrossing(&g, &s.to, &s.from, &result), 0);
    EXPECT_EQ(result, 7u);
    EXPECT_EQ(g.innerSide, inner) << "det 0 keeps the stored side";
    EXPECT_EQ(g.outerSide, outer);
  }
  // The stored side is still the first one's: the next real step beyond counts.
  const VxVector e{0, 0, -1}, c{0, 0, -2};
  uint32_t result = 7;
  // This step starts at z = -1, already beyond the line, while the stored side is still that of z
  // = 3. The pass is therefore reported at once, without a further step.
  EXPECT_EQ(ZeGatesTestCrossing(&g, &c, &e, &result), 1);
  EXPECT_EQ(result, 0u);
}

TEST_F(Gates, OuterPointsComeFromTheBanksElse280OffTheMiddle) {
  // The expected outer points follow from the middle of the gate at x = 0. A bank that is hit
  // gives its own x, and moved frames shift it: -30 + 5 = -25 and 32 + 5 = 37. Where no bank is
  // met that side alone falls back to 280, so a right bank at -60 leaves the left point at -30.
  struct Case {
    const char* what;
    bool banks;
    float rightBank;
    std::array<float, 3> offset;
    float leftOuterX, rightOuterX;
  } const cases[] = {
      {"both banks hit", true, 32.0f, {0, 0, 0}, -30.0f, 32.0f},
      {"frames moved: world space", true, 32.0f, {5, 0, 7}, -25.0f, 37.0f},
      {"no banks", false, 32.0f, {0, 0, 0}, -280.0f, 280.0f},
      {"the right bank behind the ray", true, -60.0f, {0, 0, 0}, -30.0f, 280.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    datakit::GateChannel ch;
    ch.banks = c.banks;
    ch.rightBank = c.rightBank;
    ch.offset = c.offset;
    ASSERT_EQ(Build(ch), 1);
    EXPECT_EQ(ZeGatesIsActive(), 1);
    const std::vector<ZeGate*> gates = GateList();
    ASSERT_EQ(gates.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      const ZeGate* g = gates[i];
      // The gates lie 50 apart towards -z; with an offset of 7 the third is at -100 + 7 = -93.
      const float z = -50.0f * float(i) + c.offset[2];
      EXPECT_EQ(g->index, i);
      EXPECT_NEAR(g->leftBuoy.x, -10.0f + c.offset[0], 1e-4f);
      EXPECT_NEAR(g->rightBuoy.z, z, 1e-4f);
      EXPECT_NEAR(g->leftOuter.x, c.leftOuterX, 1e-3f);
      EXPECT_NEAR(g->rightOuter.x, c.rightOuterX, 1e-3f);
      EXPECT_NEAR(g->leftOuter.z, z, 1e-3f);
      EXPECT_NEAR(g->normal.z, -1.0f, 1e-6f);
      EXPECT_EQ(g->leftOuterRest.x, g->leftOuter.x);
      // Its two buoys float where the splines put them, the clump being their collision shape.
      for (uint32_t side : {1u, 2u}) {
        VxObject* b = BuoyOf(g, side);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<CollObject*>(b)->collFlags, uint32_t(vxCOLLFLAG_CLUMP));
        EXPECT_NEAR(MatrixOf(b)->pos.x, (side == 1 ? -10.0f : 10.0f) + c.offset[0], 1e-4f);
        EXPECT_EQ(StateOf(b), uint32_t(zeBUOY_FLOATING));
      }
    }
    // After the last gate the first comes again.
    EXPECT_EQ(ZeGatesGetNext(gates[2]), gates[0]);
    // Two buoys for each of three gates. A higher count would mean that buoys of the case before
    // are still alive.
    EXPECT_EQ(Buoys().size(), 6u);
    // Without this the next case would find two sets of splines with the same names.
    Unbuild();
  }
}

TEST_F(Gates, BadSplinesOrDifficultyFailTheBuildAndNoLeftSplineMeansNoGates) {
  // Builds the channel's course file with one named spline taken out.
  auto without = [](const char* name) {
    std::vector<datakit::PathSpline> s = datakit::GateChannelSplines();
    std::erase_if(s, [&](const datakit::PathSpline& p) { return p.name == name; });
    return datakit::CourseSplinesFile(s);
  };
  datakit::GateChannel fewer;
  fewer.rightGates = 2;
  datakit::GateChannel more;
  more.rightGates = 5;
  datakit::GateChannel ace;
  ace.suffix = "_ace";
  struct Case {
    const char* what;
    datakit::ClumpFileData file;
    uint32_t difficulty;
    // Success and activity are separate: a course without a left spline for the difficulty builds
    // with 1 but is inactive with no gates, while a real failure gives 0 for both.
    int built, active;
    size_t gates;
    const char* message;
  } const cases[] = {
      {"fewer right points", datakit::GateChannelFile(fewer), 0, 0, 0, 0,
       "Gates: 'RGatesSpline_new' has 2 points, 'LGatesSpline_new' has 3"},
      {"extra right points are left alone", datakit::GateChannelFile(more), 0, 1, 1, 3, nullptr},
      {"no right spline", without("RGatesSpline_new"), 0, 0, 0, 0, "Gates: no spline 'RGatesSpline_new'"},
      {"a left bank alone", without("RBankSpline"), 0, 0, 0, 0, "Gates: 'LBankSpline' without 'RBankSpline'"},
      {"no banks at all is fine", without("LBankSpline"), 0, 1, 1, 3, nullptr},
      {"unknown difficulty", datakit::GateChannelFile(), 3, 0, 0, 0, "Gates: unknown difficulty 3"},
      {"no left spline of the difficulty", datakit::GateChannelFile(ace), 0, 1, 0, 0, nullptr},
      {"the ace's splines at ace", datakit::GateChannelFile(ace), 2, 1, 1, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The capture starts afresh for each case, so a message logged by an earlier one cannot
    // satisfy the check.
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    // Set before the build, because the difficulty chooses which splines are looked for: the plain
    // names at 0, those ending in _ace at 2.
    ZeGameSetDifficulty(c.difficulty);
    // A course of the last case's gates does not carry over.
    EXPECT_EQ(BuildFrom(c.file), c.built);
    EXPECT_EQ(ZeGatesIsActive(), c.active);
    EXPECT_EQ(GateList().size(), c.gates);
    if (c.message) {
      EXPECT_TRUE(Logged(c.message));
    }
    if (!c.active) {
      EXPECT_EQ(ZeGatesGetFirst(), nullptr);
    }
    Unbuild();
  }
}

TEST_F(Gates, TheBuoysWearTheTextureOfTheDifficulty) {
  // The demo buoys' texture "buoyln" becomes "buoylm" at Master ("buoyrn": "buoyrm").
  ZeGameSetDifficulty(1);
  datakit::GateChannel ch;
  ch.suffix = "_master";
  ASSERT_EQ(Build(ch), 1);
  // Index 1 is the left buoy and 2 the right; each takes its own texture, so both are looked at.
  VxClump* left = reinterpret_cast<WorldObject*>(BuoyOf(GateList()[0], 1))->clump;
  VxClump* right = reinterpret_cast<WorldObject*>(BuoyOf(GateList()[0], 2))->clump;
  EXPECT_EQ(TextureName(left), "buoylm");
  EXPECT_EQ(TextureName(right), "buoyrm");
  // A texture of that letter that cannot be read leaves the model's own.
  Put("markx.bmp", datakit::WriteBmp24(8, 8, datakit::Bytes(8 * 8 * 3, 0x80)));
  Put("mark.ob", datakit::ClumpFile(datakit::MarkerQuadFile("mark", "markx")));
  VxClump* mark = Load("mark.ob");
  ASSERT_NE(mark, nullptr);
  clumps_.push_back(mark);
  ASSERT_EQ(TextureName(mark), "markx");
  // The last letter of the name is swapped for the difficulty's, so markx asks for markm, which
  // has not been written yet. The call returns 0 and must leave the old texture in place.
  EXPECT_EQ(ZeGatesApplyDifficultyTexture(mark), 0);
  EXPECT_EQ(TextureName(mark), "markx");
  Put("markm.bmp", datakit::WriteBmp24(8, 8, datakit::Bytes(8 * 8 * 3, 0x40)));
  // The same call succeeds once the file exists, so the earlier failure was not remembered.
  EXPECT_EQ(ZeGatesApplyDifficultyTexture(mark), 1);
  EXPECT_EQ(TextureName(mark), "markm");
  ZeGameSetDifficulty(9);
  EXPECT_EQ(ZeGatesApplyDifficultyTexture(mark), 0) << "no letter for an unknown difficulty";
}

TEST_F(Gates, AKnockPushesASlowBoatsBuoyAsideAndLetsAFastBoatThroughSlowed) {
  ASSERT_EQ(Build(), 1);
  VxObject* buoy = BuoyOf(GateList()[1], 2);  // at (10, 0, -50)
  ASSERT_NE(buoy, nullptr);
  const VxVector rest = MatrixOf(buoy)->pos;
  struct Case {
    float mass, speed;
    // Result 1 means the buoy is pushed aside at once and the boat keeps its speed; 2 means the
    // boat goes through and is slowed. The slowing is that of an elastic collision with a body of
    // mass 0.05: speed times (m - 0.05) / (m + 0.05), so 35 at mass 1 becomes about 31.67.
    uint32_t result;
    // The push is 0.6 at speed 0.5 but 1.2 at both 2 and 34, so it stops growing with speed. It is
    // 0 for a boat let through: that buoy has not moved yet when the message returns.
    float push;       // along e
    float speedAfter;
  } const cases[] = {
      {1.0f, 0.5f, 1, 0.6f, 0.5f},
      {1.0f, 2.0f, 1, 1.2f, 2.0f},
      {1.0f, 34.0f, 1, 1.2f, 34.0f},  // |v|^2 1048.5
      {1.0f, 35.0f, 2, 0.0f, 35.0f * 0.95f / 1.05f},  // |v|^2 1111
      {3.0f, 40.0f, 2, 0.0f, 40.0f * 2.95f / 3.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mass " << c.mass << " speed " << c.speed);
    // Each case starts from the rest position, as the push is measured from there.
    VxObjectSend(buoy, zeMSG_RESET, 0, 0);
    // The boat passes on the buoy's left heading -z: the buoy goes off to the right, ahead.
    ZeBoatHitInfo hit{};
    hit.result = 1;
    hit.direction = {0, 0, -1};
    hit.speed = c.speed;
    hit.mass = c.mass;
    hit.position = {8, 0, -48};
    // The answer comes back inside the hit record, which the buoy changes; the message itself
    // returns 0.
    EXPECT_EQ(VxObjectSend(buoy, zeMSG_HIT_BY_BOAT, reinterpret_cast<uintptr_t>(&hit), 0), 0u);
    EXPECT_EQ(hit.result, c.result);
    EXPECT_NEAR(hit.speed, c.speedAfter, 1e-4f);
    EXPECT_EQ(StateOf(buoy), uint32_t(zeBUOY_KNOCKED));
    // The push runs along the boat's heading plus 0.4 of it sideways, (0.4, 0, -1), divided by its
    // length of about 1.077. A push of 1.2 therefore moves the buoy about 0.446 in x and -1.114 in
    // z.
    const float el = std::sqrt(1.0f + 0.16f);
    const VxVector& p = MatrixOf(buoy)->pos;
    EXPECT_NEAR(p.x, rest.x + c.push * 0.4f / el, 1e-4f);
    EXPECT_NEAR(p.z, rest.z - c.push * 1.0f / el, 1e-4f);
  }
  // The boat on the buoy's other side sends it the other way.
  VxObjectSend(buoy, zeMSG_RESET, 0, 0);
  // Only the boat's x matters here: 12 is to the right of the buoy at 10, where the cases above
  // had 8.
  ZeBoatHitInfo hit{1, {0, 0, -1}, 1.0f, {0, 0, 0}, 1.0f, {12, 0, -48}};
  VxObjectSend(buoy, zeMSG_HIT_BY_BOAT, reinterpret_cast<uintptr_t>(&hit), 0);
  EXPECT_LT(MatrixOf(buoy)->pos.x, rest.x);
}

TEST_F(Gates, AKnockedBuoyIsBackAtRestWithin3sOfSettlingAndUprightWithin9s) {
  ASSERT_EQ(Build(), 1);
  VxObject* buoy = BuoyOf(GateList()[1], 1);
  // A copy, since the buoy's own matrix is about to move.
  const VxMatrix rest = *MatrixOf(buoy);
  ZeBoatHitInfo hit{1, {0, 0, -1}, 40.0f, {0, 0, 0}, 1.0f, {-12, 0, -48}};
  Tick(20);
  VxObjectSend(buoy, zeMSG_HIT_BY_BOAT, reinterpret_cast<uintptr_t>(&hit), 0);
  // At speed 40 the boat is let through, the case in which the buoy is carried off over the
  // following frames.
  ASSERT_EQ(hit.result, 2u);
  int frames = 0;
  // The limit of 1000 frames is 20 s of game time and keeps a buoy that never settles from hanging
  // the test.
  while (StateOf(buoy) == zeBUOY_KNOCKED && frames < 1000) {
    Frame(buoy, 20);
    ++frames;
  }
  ASSERT_LT(frames, 1000) << "it settles";
  const VxMatrix* m = MatrixOf(buoy);
  EXPECT_GT(std::fabs(m->pos.x - rest.pos.x) + std::fabs(m->pos.z - rest.pos.z), 5.0f) << "knocked away";
  EXPECT_GT(Angle(m->up, {0, 1, 0}), 0.001f) << "rolled over";
  EXPECT_EQ(StateOf(buoy), uint32_t(zeBUOY_RIGHTING));
  // -1 stands for not yet; each time is noted once, at the first frame that meets its limit.
  float upright = -1.0f, home = -1.0f;
  // 500 frames of 20 ms are 10 s, a little more than the 9 s allowed for righting, so the state
  // afterwards can be checked as well.
  for (int i = 1; i <= 500; ++i) {
    Frame(buoy, 20);
    const float t = float(i) * 0.02f;
    if (home < 0 && std::fabs(m->pos.x - rest.pos.x) < 1e-3f && std::fabs(m->pos.z - rest.pos.z) < 1e-3f) home = t;
    if (upright < 0 && Angle(m->up, {0, 1, 0}) < 0.002f) upright = t;
    // Never wandering off the way back.
    EXPECT_LT(std::fabs(m->pos.y), 1e-6f);
  }
  EXPECT_GT(home, 0.0f);
  // The extra 0.021 is one frame of 0.02 s and a little rounding, as the times are only known to
  // the frame.
  EXPECT_LE(home, 3.0f + 0.021f);
  EXPECT_GT(upright, 0.0f);
  EXPECT_LE(upright, 9.0f + 0.021f);
  EXPECT_EQ(StateOf(buoy), uint32_t(zeBUOY_FLOATING));
  // The gate is the built one again.
  const ZeGate* g = GateList()[1];
  // The gate's points follow its buoy, so the gate must be back too, or later crossings would be
  // tested against a displaced line.
  EXPECT_NEAR(g->leftBuoy.x, -10.0f, 1e-3f);
  EXPECT_NEAR(g->leftOuter.z, g->leftOuterRest.z, 1e-3f);
}

TEST_F(Gates, RaceStartAndResetFloatAKnockedBuoyAtRest) {
  ASSERT_EQ(Build(), 1);
  VxObject* buoy = BuoyOf(GateList()[0], 2);
  const VxMatrix rest = *MatrixOf(buoy);
  for (uint32_t message : {uint32_t(zeMSG_RACE_START), uint32_t(zeMSG_RESET)}) {
    SCOPED_TRACE(message);
    ZeBoatHitInfo hit{1, {0, 0, -1}, 1.0f, {0, 0, 0}, 1.0f, {8, 0, 2}};
    VxObjectSend(buoy, zeMSG_HIT_BY_BOAT, reinterpret_cast<uintptr_t>(&hit), 0);
    for (int i = 0; i < 5; ++i) Frame(buoy, 20);
    // Makes sure the buoy has really moved, without which the checks after the message would prove
    // nothing.
    ASSERT_NE(MatrixOf(buoy)->pos.z, rest.pos.z);
    VxObjectSend(buoy, message, 0, 0);
    EXPECT_EQ(StateOf(buoy), uint32_t(zeBUOY_FLOATING));
    // No frame runs between the message and these checks, and the comparison is exact: the rest
    // position is put back at once rather than approached.
    EXPECT_EQ(MatrixOf(buoy)->pos.x, rest.pos.x);
    EXPECT_EQ(MatrixOf(buoy)->pos.z, rest.pos.z);
    EXPECT_EQ(GateList()[0]->rightBuoy.z, rest.pos.z);
    // At rest it stays put.
    Frame(buoy, 20);
    EXPECT_EQ(MatrixOf(buoy)->pos.x, rest.pos.x);
  }
}

TEST_F(Gates, ABuoyMovedAcrossTheBoatsLastStepDecidesTheGate) {
  ASSERT_EQ(Build(), 1);
  ZeBoatObject* boat = AddPlayer();
  ASSERT_NE(boat, nullptr);
  const std::vector<ZeGate*> gates = GateList();
  // The boat's last physics step and the right buoy of its gate moved to (10, 0, -6): the
  // buoy line sweeps over a step between the buoys (passed), the outer line over one beside
  // them (missed).
  struct Case {
    const char* what;
    // In the first case both ends of the step are beyond the old line at z = 0. The line from
    // (-10, 0, 0) to (10, 0, -6) lies at z = -4.5 where x = 5, so the moved gate separates -3 from
    // -6.
    VxVector from, to;
    std::vector<int> results;
  } const cases[] = {
      {"between the buoys", {5, 0, -3}, {5, 0, -6}, {0}},
      {"beside the buoy, over the old outer line", {20, 0, 1}, {20, 0, -7}, {1}},
      {"behind the gate: nothing", {5, 0, 5}, {5, 0, 3}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VxObject* buoy = BuoyOf(gates[0], 2);
    VxObjectSend(buoy, zeMSG_RESET, 0, 0);
    boat->currentGate = gates[0];
    *boat->prevMatrix = *boat->matrix;
    boat->prevMatrix->pos = c.from;
    boat->matrix->pos = c.to;
    // The sides are taken while the gate is still at rest; only then is the buoy moved.
    ZeGatesInitSides(gates[0], &c.from);
    // Drops whatever was counted before, so the next call reports this case alone.
    Results();
    MatrixOf(buoy)->pos = {10, 0, -6};
    // The matrix was written from outside; it is the buoy's own update that carries the move into
    // the gate and tests the boat's last step against it.
    Frame(buoy, 20);
    EXPECT_EQ(Results(), c.results);
    // A missed gate moves the boat on to the next one just as a passed gate does.
    EXPECT_EQ(boat->currentGate, c.results.empty() ? gates[0] : gates[1]);
  }
}

TEST_F(Gates, ArrowsRunThroughTheQuartersAndCheckpointsThroughEightRows) {
  Put("sheet.bmp", datakit::WriteBmp24(8, 8, datakit::Bytes(8 * 8 * 3, 0x80)));
  Put("marker.ob", datakit::ClumpFile(datakit::MarkerQuadFile("marker", "sheet")));
  // Reads the texture coordinates of the first vertex, enough to see the shift of the whole sheet.
  auto uv = [](VxObject* o) {
    const VxMesh& m = reinterpret_cast<VxGeometryFrame*>(reinterpret_cast<WorldObject*>(o)->clump->root)
                          ->geometry->meshes[0];
    return std::array<float, 2>{m.texChannels[0][0].u, m.texChannels[0][0].v};  // its own (0, 1)
  };
  // An arrow seen for 700 ms in 10 ms frames.
  VxObject* arrow = VxObjectCreate(ZeArrowObjectGetType(), reinterpret_cast<uintptr_t>(Load("marker.ob")), 0);
  ASSERT_NE(arrow, nullptr);
  VxObjectSend(arrow, vxOBJMSG_CAMERA_ENTER, 0, 0);
  std::vector<std::array<uint32_t, 2>> shown;
  for (int i = 0; i < 70; ++i) {
    Frame(arrow, 10);
    uint32_t u = 9, v = 9;
    ASSERT_EQ(ZeArrowObjectGetFrame(arrow, &u, &v), 1);
    // Only changes are recorded, so the list shows the order of the quarters without depending on
    // how many frames each lasts.
    if (shown.empty() || shown.back() != std::array<uint32_t, 2>{u, v}) shown.push_back({u, v});
    // A quarter is half the sheet wide and high: for u = 1, v = 1 the vertex's (0, 1) becomes
    // (0.5, 1.5).
    EXPECT_EQ(uv(arrow), (std::array<float, 2>{0.5f * float(u), 1.0f + 0.5f * float(v)}));
  }
  EXPECT_EQ(shown, (std::vector<std::array<uint32_t, 2>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}}));
  // A camera seeing it anew starts it over.
  VxObjectSend(arrow, vxOBJMSG_CAMERA_ENTER, 0, 0);
  Frame(arrow, 10);
  EXPECT_EQ(uv(arrow), (std::array<float, 2>{0.0f, 1.0f}));

  // Checkpoints seen for 1 s step 8 or 9 times, by the frame rate.
  for (uint32_t ms : {1u, 10u, 25u, 40u}) {
    SCOPED_TRACE(ms);
    VxObject* cp = VxObjectCreate(ZeCheckpointObjectGetType(), reinterpret_cast<uintptr_t>(Load("marker.ob")), 0);
    ASSERT_NE(cp, nullptr);
    VxObjectSend(cp, vxOBJMSG_CAMERA_ENTER, 0, 0);
    uint32_t steps = 0, last = 0;
    for (uint32_t t = 0; t < 1000; t += ms) {
      Frame(cp, ms);
      uint32_t f = 0;
      ZeCheckpointGetFrame(cp, &f);
      // Counts at most one step a frame, which holds here because even the longest frame, 40 ms,
      // is far shorter than a row's share of about 125 ms.
      if (f != last) ++steps;
      last = f;
      EXPECT_EQ(uv(cp), (std::array<float, 2>{0.0f, 1.0f + 0.125f * float(f)}));
    }
    EXPECT_TRUE(steps == 8 || steps == 9) << steps;
    // The row wraps after eight, so 8 steps end on row 0 and 9 on row 1. A skipped row would break
    // this.
    EXPECT_EQ(last, steps % 8);
    VxObjectDestroy(cp);
  }
}

TEST_F(Gates, AMarkerWithoutGeometryOrCopyStaysStillAndSaysSo) {
  Put("sheet.bmp", datakit::WriteBmp24(8, 8, datakit::Bytes(8 * 8 * 3, 0x80)));
  Put("marker.ob", datakit::ClumpFile(datakit::MarkerQuadFile("marker", "sheet")));
  Put("channel.ob", datakit::ClumpFile(datakit::GateChannelFile()));  // a base frame root
  for (uint32_t type : {ZeArrowObjectGetType(), ZeCheckpointObjectGetType()}) {
    SCOPED_TRACE(type);
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    VxObject* bare = VxObjectCreate(type, reinterpret_cast<uintptr_t>(Load("channel.ob")), 0);
    ASSERT_NE(bare, nullptr) << "kept, without animation";
    EXPECT_TRUE(Logged("has no geometry to animate"));
    VxObjectSend(bare, vxOBJMSG_CAMERA_ENTER, 0, 0);
    for (int i = 0; i < 30; ++i) Frame(bare, 10);
    // The copy's allocation refused: the marker stays, its sheet still.
    VxClump* c = Load("marker.ob");
    // Armed only after the clump is loaded and disarmed right after the create, so the failure
    // falls on the marker's own allocation and not on the loading or the checks.
    VxMemInjectFailure(1);
    VxObject* o = VxObjectCreate(type, reinterpret_cast<uintptr_t>(c), 0);
    VxMemInjectFailure(0);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(Logged("keeps its texture still"));
    VxObjectSend(o, vxOBJMSG_CAMERA_ENTER, 0, 0);
    // 300 ms is longer than one step of either kind of marker, so a sheet that still ran would
    // have moved by now.
    for (int i = 0; i < 30; ++i) Frame(o, 10);
    const VxMesh& m = reinterpret_cast<VxGeometryFrame*>(c->root)->geometry->meshes[0];
    EXPECT_EQ(m.texChannels[0][0].u, 0.0f);
    EXPECT_EQ(m.texChannels[0][0].v, 1.0f);
    VxObjectDestroy(o);
    VxObjectDestroy(bare);
  }
}

TEST_F(Gates, TheRingArrowStandsOverTheGateAndBobsThreeTimesAFrame) {
  ASSERT_EQ(ZeRingArrowBeforeEachCourceInit(), 1);
  ASSERT_EQ(Build(), 1);
  const ZeRingArrowCreateInfo info{0};
  VxObject* ring = VxObjectCreate(ZeRingArrowObjectGetType(), reinterpret_cast<uintptr_t>(&info), 0);
  ASSERT_NE(ring, nullptr);
  ZeGate* gate = GateList()[1];
  ASSERT_EQ(ZeGatesPlaceArrow(ring, gate), 1);
  VxClump* clumps[3] = {};
  VxVector bases[3];
  uint32_t active = 9;
  float phase = -1.0f;
  ASSERT_EQ(ZeRingArrowGetInfo(ring, &active, &phase, clumps, bases), 1);
  EXPECT_EQ(active, 0u) << "made inactive";
  // Centre between the buoys; right (n.z, 0, -n.x) = (-1, 0, 0) for the normal (0, 0, -1).
  const float xs[3] = {0.0f, -18.81f, 18.81f};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(clumps[i], nullptr);
    EXPECT_NEAR(bases[i].x, xs[i], 1e-4f);
    // The arrow was placed over the second gate, 50 along -z.
    EXPECT_NEAR(bases[i].z, -50.0f, 1e-4f);
    EXPECT_NEAR(clumps[i]->root->model.at.z, -1.0f, 1e-6f);
    EXPECT_EQ(clumps[i]->root->model.up.y, 1.0f);
  }
  // Inactive, or active outside the race's running states: it stays still.
  const uint32_t states[] = {ZE_GAME_STATE_NORMAL, ZE_GAME_STATE_PREPARE_TO_START, ZE_GAME_STATE_IN_GAME_MENU};
  // The state is still the normal one here, so only being inactive keeps the phase at 0.
  Frame(ring, 33);
  ZeRingArrowGetInfo(ring, nullptr, &phase, nullptr, nullptr);
  EXPECT_EQ(phase, 0.0f);
  ASSERT_EQ(ZeRingArrowSetActive(ring, 1), 1);
  for (uint32_t s : {states[1], states[2]}) {
    ZeGameSetState(s);
    Frame(ring, 33);
    ZeRingArrowGetInfo(ring, nullptr, &phase, nullptr, nullptr);
    EXPECT_EQ(phase, 0.0f) << s;
  }
  // At 30 frames a second: the main clump at phase 3k+1 frame times, the right one a frame
  // time ahead, the left one two; a bob every 10 frames.
  for (uint32_t s : {uint32_t(ZE_GAME_STATE_NORMAL), uint32_t(ZE_GAME_STATE_OUT_OF_TRACK)}) {
    ZeGameSetState(s);
    // Making the arrow active starts its phase again from 0, which is why both states can be
    // checked against the same times.
    ZeRingArrowSetActive(ring, 1);
    std::vector<float> mainZ;
    for (int f = 1; f <= 20; ++f) {
      Frame(ring, 33);
      for (int i = 0; i < 3; ++i) {
        // The phase moves on once for each clump, three times a frame: frame 1 gives 0.033, 0.066
        // and 0.099, and frame 2 starts at 0.132.
        const float t = float(3 * (f - 1) + i + 1) * 0.033f;
        const float bob = std::cos(6.2831855f * t);
        // The bob runs along the facing direction, -z, so it is subtracted: at 0.033 the cosine is
        // about 0.979 and z about -50.979.
        EXPECT_NEAR(clumps[i]->root->model.pos.z, -50.0f - bob, 1e-3f) << "frame " << f << " clump " << i;
      }
      mainZ.push_back(clumps[0]->root->model.pos.z);
    }
    // Ten frames move the phase by 0.99 of a full turn, not quite a whole one. The remaining 0.01
    // can shift z by up to 2 pi times 0.01, about 0.063, hence the limit of 0.07.
    for (int f = 10; f < 20; ++f) EXPECT_NEAR(mainZ[size_t(f)], mainZ[size_t(f - 10)], 0.07f) << f;  // 30 steps of 0.033 s
  }
  // Drawn, all three clumps, only while active in the race's running states. The clumps' roots
  // count their render messages in place of drawing.
  static std::vector<VxFrame*> drawn;
  VxFrameHandler own[3];
  for (int i = 0; i < 3; ++i) {
    own[i] = clumps[i]->root->handler;
    // The handler is a plain function pointer, so the lambda can capture nothing and the list it
    // fills has to be static.
    clumps[i]->root->handler = [](VxFrame* f, uint32_t message, void*, void*) -> intptr_t {
      if (message == vxFRAMEMSG_RENDER) drawn.push_back(f);
      return 1;
    };
  }
  struct Case {
    uint32_t state, active;
    size_t drawn;
  } const cases[] = {{ZE_GAME_STATE_NORMAL, 1, 3},
                     {ZE_GAME_STATE_OUT_OF_TRACK, 1, 3},
                     {ZE_GAME_STATE_NORMAL, 0, 0},
                     {ZE_GAME_STATE_PREPARE_TO_START, 1, 0},
                     {ZE_GAME_STATE_BEFORE_START_COUNTDOWN, 1, 0},
                     {ZE_GAME_STATE_IN_GAME_MENU, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " active " << c.active);
    ZeGameSetState(c.state);
    ZeRingArrowSetActive(ring, c.active);
    // The list outlives each case, so it is emptied before the one render message that is counted.
    drawn.clear();
    VxObjectSend(ring, vxOBJMSG_RENDER, 0, 0);
    EXPECT_EQ(drawn.size(), c.drawn);
  }
  // The roots get their own handlers back before the ring is destroyed, so the destruction does
  // not run through the counting ones.
  for (int i = 0; i < 3; ++i) clumps[i]->root->handler = own[i];
  VxObjectDestroy(ring);
}

}  // namespace
