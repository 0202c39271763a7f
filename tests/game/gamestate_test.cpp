// The game-state machine over the engine (recording driver, objects, input, clocks) and the
// shell and race stand-ins, turned a loop turn at a time on a test clock: the headless trace
// of a whole visit, the pacing gate, the menu's results, the end of a race, restart, credits,
// the logo, and the results menu chosen from the progression's answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/vxtimer.h"
#include "engine/graphics/vxspline.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/toolkits/paths/vxflythru.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "game/race/camera/zecamera.h"
#include "game/race/camera/zegamecamera.h"
#include "game/race/cockpit/ze123go.h"
#include "game/shell/zecourse.h"
#include "game/shell/zegame.h"
#include "game/shell/zegmprg.h"
#include "game/shell/zeingmmn.h"
#include "game/shell/zeload.h"
#include "game/shell/zemenu.h"
#include "game/shell/zepstat.h"
#include "game/shell/zesetup.h"
#include "game/shell/zetime.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/window.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/coursewriters.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/ingmmnwriters.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/logowriters.h"
#include "tools/datakit/racewriters.h"

namespace {

uint32_t gMs = 0;
uint32_t gStep = 0;  // added at every read, so that waits pass
uint32_t TestClock(void*) {
  const uint32_t now = gMs;
  gMs += gStep;
  return now;
}

// An object that notes the messages it gets.
std::vector<uint32_t> gMessages;
uint32_t gUpdates = 0;
uint32_t WatchHandler(VxObject*, uint32_t message, uintptr_t, uintptr_t) {
  if (message == vxOBJMSG_UPDATE)
    ++gUpdates;
  else if (message == zeMSG_RACE_START || message == zeMSG_RESET)
    gMessages.push_back(message);
  return 1;
}

// The course loader's calls are watched, not made: the first answers the load's result.
struct LoaderWatch {
  int result = 1;
  uint32_t loads = 0, unloads = 0;
} gLoader;
int WatchLoader(const char* label, int (*)(), int, void*) {
  if (std::string(label) == "VxGeometryConstructorSystemStart()") {
    ++gLoader.loads;
    return gLoader.result;
  }
  if (std::string(label) == "ZeArrowSystemClose()") ++gLoader.unloads;
  return 1;
}

class GameStates : public rendertest::Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    if (HasFatalFailure()) return;
    gMs = 100000;
    gStep = 0;
    plat::ClockSetSource(TestClock, nullptr);
    plat::SetGameFolder(plat::SystemToEnginePath(dir_));
    ASSERT_TRUE(datakit::WriteDemoLogo(dir_));
    plat::PathCacheClear();
    plat::InputScriptReset();
    ASSERT_EQ(VxInputSystemOpen(nullptr, nullptr), 1);
    ASSERT_EQ(VxInputAcquireDevices(1), 1);
    ASSERT_EQ(VxTimerOpen(), 1);
    ASSERT_EQ(ZeTimeSystemOpen(), 1);
    ASSERT_EQ(VxWayPointSystemOpen(), 1);
    uint32_t type = 0;
    ASSERT_EQ(
        VxObjectRegisterType(&type, WatchHandler, sizeof(VxObject), vxOBJTYPEF_UPDATE_ALWAYS, 4),
        1);
    ASSERT_NE(VxObjectCreate(type, 0, 0), nullptr);
    gMessages.clear();
    gUpdates = 0;
    *ZeMenuGetFake() = ZeMenuFake{};
    gLoader = LoaderWatch{};
    ZeCourseSetStepRunner(WatchLoader, nullptr);
    ASSERT_TRUE(datakit::WriteInGameMenuModels(dir_, dir_));
    plat::PathCacheClear();
    ASSERT_EQ(ZeInGmMenuSystemOpen(), 1);
    ASSERT_EQ(ZeInGmMenuSystemInitialize(), 1);
    Ze123GoSystemStop();
    // The race's camera 50, which the preparation to start puts on the player's boat.
    ASSERT_EQ(ZeCameraSystemOpen(), 1);
    LoadTable("camera.csv", datakit::CameraCsv());
    ASSERT_EQ(ZeGameCameraCreate(), 1);
    ZeGameGetSetup()->course.laps.path = nullptr;
    ZeGameGetSetup()->course.reverse = 0;
    ZeGameSetDifficulty(zeDIFFICULTY_NEWCOMER);
    plat::WindowClearEvents();
    ZeGameStateReset();
  }
  void CloseToolkits() override {
    ZeInGmMenuSystemClose();
    ZeCourseSetStepRunner(nullptr, nullptr);
    ZeMenuGetFake()->active = false;
    VxFlyThroughStop();
    ZeGameCameraDestroy();
    ZeCameraSystemClose();
    ZeGameGetSetup()->course.laps.path = nullptr;
    VxWayPointSystemClose();
    ZeTimeSystemClose();
    VxTimerSetCallback(nullptr);
    VxTimerClose();
    VxInputSystemClose();
    plat::InputScriptReset();
    VxInputSetContext(0);
    plat::ClockSetSource(nullptr, nullptr);
    plat::SetGameFolder("");
    plat::WindowClearEvents();
    ZeGameStateReset();
  }

  // One loop turn, the clock moved on by ms first.
  static int Turn(uint32_t ms = 30) {
    gMs += ms;
    return ZeGameProcessFrame();
  }
  // Turns until the state is reached; the number of turns, or -1 after max.
  static int TurnUntil(uint32_t state, int max, uint32_t ms = 30) {
    for (int i = 1; i <= max; ++i) {
      Turn(ms);
      if (ZeGameGetState() == state) return i;
    }
    return -1;
  }
  // The states requested since the capture began, by trace line.
  static std::vector<std::string> Traced() {
    std::vector<std::string> out;
    const std::string head = "Game State was changed from ";
    for (const std::string& line : plat::LogCaptured())
      if (line.rfind(head, 0) == 0) out.push_back(line.substr(line.find(" to ") + 4));
    return out;
  }
  static uint32_t ClosesPosted() {
    uint32_t n = 0;
    plat::Event e;
    while (plat::WindowPollEvent(&e))
      if (e.kind == plat::EventKind::CloseRequest) ++n;
    return n;
  }
};

TEST_F(GameStates, AHeadlessVisitTracesEveryState) {
  gStep = 1;
  ZeMenuGetFake()->results = {1, 1, 3};
  ZeGameSetState(ZE_GAME_STATE_OFF);
  plat::LogCaptureBegin();
  ZeGameSetState(ZE_GAME_STATE_LOGO);
  // The logo runs its 3000 ms on the platform clock before the menu comes.
  const int logoTurns = TurnUntil(ZE_GAME_STATE_MENU, 400, 20);
  EXPECT_GT(logoTurns, 100);
  EXPECT_GT(testdrv::RecordingDriver::Current()->CallCount("BeginScene"), 100u);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 20), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Turn(), 1);
  ZeGameSetState(ZE_GAME_STATE_IN_GAME_MENU);  // the pause action
  Turn();
  EXPECT_EQ(ZeInGmMenuGetShownKind(), 1u);
  ZeGameSetState(ZE_GAME_STATE_CREDITS);  // the pause menu's quit
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_MENU, 4), 0);
  const std::vector<std::string> expected = {
      "ZE_GAME_STATE_LOGO",
      "ZE_GAME_STATE_MENU",
      "ZE_GAME_STATE_MENU_SELECT_COURSE",
      "ZE_GAME_STATE_WORLD_LOADING",
      "ZE_GAME_STATE_WORLD_CONVERT_LAYER1",
      "ZE_GAME_STATE_WORLD_POSTCONVERT_LAYER2",
      "ZE_GAME_STATE_WEXTOBJECTS_INIT_LAYER3",
      "ZE_GAME_STATE_USINGEXT_INIT_LAYER4",
      "ZE_GAME_STATE_PREPARE_TO_START",
      "ZE_GAME_STATE_BEFORE_START_COUNTDOWN",
      "ZE_GAME_STATE_NORMAL",
      "ZE_GAME_STATE_IN_GAME_MENU",
      "ZE_GAME_STATE_CREDITS",
      "ZE_GAME_STATE_UNLOADING",
      "ZE_GAME_STATE_MENU",
  };
  EXPECT_EQ(Traced(), expected);
  ASSERT_FALSE(plat::LogCaptured().empty());
  EXPECT_EQ(plat::LogCaptured()[0],
            "Game State was changed from ZE_GAME_STATE_OFF to ZE_GAME_STATE_LOGO");
  // The race started once; the pause menu opened; the course went; back on the menu's input.
  EXPECT_EQ(gMessages, std::vector<uint32_t>{zeMSG_RACE_START});
  EXPECT_EQ(gLoader.unloads, 1u);
  EXPECT_EQ(ZeMenuGetFake()->covers, 2u);
  EXPECT_EQ(ZeMenuGetFake()->opens, 1u);
  EXPECT_EQ(ZeMenuGetFake()->closes, 1u);
  EXPECT_EQ(VxInputGetContext(), 1);
  EXPECT_EQ(ClosesPosted(), 0u);
}

TEST_F(GameStates, TwoRequestsInOneTurnLeaveTheLastAndNamesAreByIdNotOrder) {
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  ZeGameClearStateChanged();
  plat::LogCaptureBegin();
  ZeGameSetState(ZE_GAME_STATE_GAMEOVER);
  ZeGameSetState(ZE_GAME_STATE_IN_GAME_MENU);
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_IN_GAME_MENU));
  EXPECT_EQ(ZeGameGetPreviousState(), uint32_t(ZE_GAME_STATE_GAMEOVER));
  EXPECT_EQ(ZeGameIsStateChanged(), 1u);
  EXPECT_EQ(Traced(),
            (std::vector<std::string>{"ZE_GAME_STATE_GAMEOVER", "ZE_GAME_STATE_IN_GAME_MENU"}));
  uint32_t count = 0;
  const ZeGameStateName* names = ZeGameGetStateNames(&count);
  EXPECT_EQ(count, 22u);
  const struct {
    uint32_t id;
    const char* name;
  } rows[] = {{2, nullptr},
              {10, "ZE_GAME_STATE_BEFORE_START_COUNTDOWN"},
              {11, "ZE_GAME_STATE_PREPARE_TO_START"},
              {17, "ZE_GAME_STATE_CREDITS"},
              {19, "ZE_GAME_STATE_IN_GAME_MENU"},
              {22, "ZE_GAME_STATE_LAST"},
              {23, nullptr}};
  for (const auto& r : rows) {
    const char* got = ZeGameGetStateName(r.id, names, count);
    if (r.name)
      EXPECT_STREQ(got, r.name) << r.id;
    else
      EXPECT_EQ(got, nullptr) << r.id;
  }
}

// The menu and the running race draw at most one frame per 25 ms of the platform clock,
// whatever the loop's pace; the first turn after entry always draws (pacing time 0).
TEST_F(GameStates, MenuAndRaceFramesPassTheGateEvery25Ms) {
  const struct {
    uint32_t ms;
    bool frame;
  } turns[] = {{0, true},   {10, false}, {14, false}, {1, true}, {30, true},
               {24, false}, {1, true},   {0, false},  {25, true}};
  for (uint32_t state : {uint32_t(ZE_GAME_STATE_NORMAL), uint32_t(ZE_GAME_STATE_MENU)}) {
    SCOPED_TRACE(state);
    ZeGameStateReset();
    ZeGameSetState(state);
    const auto frames = [state] {
      return state == ZE_GAME_STATE_MENU ? ZeMenuGetFake()->processed : gUpdates;
    };
    for (size_t i = 0; i < sizeof turns / sizeof turns[0]; ++i) {
      const uint32_t before = frames();
      EXPECT_EQ(Turn(turns[i].ms), 1);
      EXPECT_EQ(frames() - before, turns[i].frame ? 1u : 0u) << "turn " << i;
    }
  }
}

// 3 starts a race with the choices applied (a refusal stays in the menu), 0 without them, 2
// quits; each choice waits and closes the menu first; a failed load goes to unloading.
TEST_F(GameStates, MenuResults) {
  const struct {
    const char* name;
    int result;
    int apply;
    int load;
    uint32_t state;
    uint32_t closes, applies, loads, closePosts;
  } cases[] = {
      {"race", 3, 1, 1, ZE_GAME_STATE_PREPARE_TO_START, 1, 1, 1, 0},
      {"choices refused", 3, 0, 1, ZE_GAME_STATE_MENU, 0, 1, 0, 0},
      {"exit", 2, 1, 1, ZE_GAME_STATE_MENU, 1, 0, 0, 1},
      {"other close", 0, 1, 1, ZE_GAME_STATE_PREPARE_TO_START, 1, 0, 1, 0},
      {"load fails", 3, 1, 0, ZE_GAME_STATE_UNLOADING, 1, 1, 1, 0},
  };
  gStep = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZeGameStateReset();
    *ZeMenuGetFake() = ZeMenuFake{};
    gLoader = LoaderWatch{};
    ZeCourseSetStepRunner(WatchLoader, nullptr);
    ZeMenuGetFake()->results = {1, c.result};
    ZeMenuGetFake()->applyResult = c.apply;
    gLoader.result = c.load;
    ZeGameSetState(ZE_GAME_STATE_MENU);
    const uint32_t waitStart = gMs;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Turn(), 1);
    EXPECT_EQ(ZeGameGetState(), c.state);
    EXPECT_EQ(ZeMenuGetFake()->closes, c.closes);
    EXPECT_EQ(ZeMenuGetFake()->applies, c.applies);
    EXPECT_EQ(gLoader.loads, c.loads);
    EXPECT_EQ(ClosesPosted(), c.closePosts);
    if (c.closes) {
      EXPECT_GE(gMs - waitStart, zeGAME_MENU_CLOSE_WAIT_MS);
    }
  }
}

// A menu that cannot be opened fails the frame once; when the game comes back to the menu
// (through unloading) it quits instead of failing again.
TEST_F(GameStates, AMenuThatCannotOpenQuitsAfterTheFirstFailure) {
  ZeMenuGetFake()->openResult = 0;
  ZeGameSetState(ZE_GAME_STATE_MENU);
  EXPECT_EQ(Turn(), 0);
  ZeGameSetState(ZE_GAME_STATE_UNLOADING);  // as the message loop does
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Turn(), 1) << i;
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_MENU));
  EXPECT_EQ(ZeMenuGetFake()->opens, 1u);
  EXPECT_EQ(ZeMenuGetFake()->processed, 0u);
  EXPECT_EQ(ClosesPosted(), 1u);
}

TEST_F(GameStates, APrepareWithoutTheGameCameraFailsTheFrame) {
  ZeGameCameraDestroy();
  ZeGameSetState(ZE_GAME_STATE_PREPARE_TO_START);
  EXPECT_EQ(Turn(), 0);
  ASSERT_EQ(ZeGameCameraCreate(), 1);
  EXPECT_EQ(Turn(), 1);
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_BEFORE_START_COUNTDOWN));
  EXPECT_EQ(VxInputGetContext(), 101);
}

// Time up and game over show their text for 1 s and 4 s of game time; a game over under the
// pause menu closes it and fades at once, without the text.
TEST_F(GameStates, TimeUpAndGameOverLastTheirTimeOnTheGameClock) {
  const struct {
    const char* name;
    bool paused;
    uint32_t state;
    int turns;  // of 100 ms until FADE2BLACK: the text runs while at most its time has passed
  } cases[] = {
      {"game over", false, ZE_GAME_STATE_GAMEOVER, 42},
      {"time up", false, ZE_GAME_STATE_TIMEUP, 12},
      {"game over under the pause menu", true, ZE_GAME_STATE_GAMEOVER, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZeGameStateReset();
    ASSERT_EQ(ZeInGmMenuSystemInitialize(), 1);
    ZeGameSetState(ZE_GAME_STATE_NORMAL);
    Turn();
    if (c.paused) {
      ZeGameSetState(ZE_GAME_STATE_IN_GAME_MENU);
      Turn();
      ASSERT_EQ(ZeInGmMenuGetShownKind(), 1u);
    }
    ZeGameSetState(c.state);
    EXPECT_EQ(TurnUntil(ZE_GAME_STATE_FADE2BLACK, 100, 100), c.turns);
    EXPECT_EQ(ZeTimedEventIsRunning(), 0);
    EXPECT_EQ(ZeInGmMenuGetShownKind(), 0u);
    if (!c.paused) {
      EXPECT_EQ(VxInputGetContext(), 101);
    }
    Turn();
    EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_IN_GAME_MENU));
    Turn();
    EXPECT_EQ(ZeInGmMenuGetShownKind(), 2u);  // the results menu
  }
}

// A restart tells every object the race starts, then resets them, and goes to the start; the
// countdown then runs its turns and the race starts again.
TEST_F(GameStates, RestartSendsRaceStartBeforeReset) {
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  Turn();
  ZeGameSetState(ZE_GAME_STATE_RESTART);
  EXPECT_EQ(Turn(), 1);
  EXPECT_EQ(gMessages, (std::vector<uint32_t>{zeMSG_RACE_START, zeMSG_RESET}));
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_PREPARE_TO_START));
  // The real countdown on a course with laps: 3200 ms of 30 ms turns, ended on the first
  // update past them.
  ZeGameGetSetup()->course.laps.ready = 1;
  ASSERT_EQ(Ze123GoSystemStart(), 1);
  EXPECT_EQ(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 2 + 107);  // prepare, entry, 107 updates
  Ze123GoSystemStop();
  ZeGameGetSetup()->course.laps.ready = 0;
  Turn();
  EXPECT_EQ(gMessages, (std::vector<uint32_t>{zeMSG_RACE_START, zeMSG_RESET, zeMSG_RACE_START}));
}

TEST_F(GameStates, CreditsLastOneTurn) {
  ZeGameSetState(ZE_GAME_STATE_CREDITS);
  Turn();
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_UNLOADING));
  Turn();
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_MENU));
  EXPECT_EQ(gLoader.unloads, 1u);
  EXPECT_EQ(ZeMenuGetFake()->covers, 1u);
  EXPECT_EQ(VxInputGetContext(), 1);
}

// A logo scene that does not start (one clump) is a logo that has ended.
TEST_F(GameStates, ALogoSceneOfOneClumpReachesTheMenu) {
  datakit::ClumpFileData one = datakit::FlyThroughSceneFile();
  one.clumps.resize(1);
  ASSERT_TRUE(datakit::WriteFileBytes(dir_ + "/DATA/MENU/COM/logo.ob", datakit::ClumpFile(one)));
  plat::PathCacheClear();
  ZeGameSetState(ZE_GAME_STATE_LOGO);
  EXPECT_EQ(Turn(), 1);
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_MENU));
  EXPECT_EQ(ZeMenuGetFake()->covers, 1u);
  EXPECT_EQ(VxInputGetContext(), 0);  // the fly-through's context given back
}

// After a fresh load the game camera flies over the course once: every n-th way point, n the
// way points / 60 rounded; a start that follows a restart does not.
TEST_F(GameStates, AFreshlyLoadedCourseIsDrawnFromAboveEveryNthWayPoint) {
  VxCameraObject* camera = ZeGameCameraGet();
  ASSERT_NE(camera, nullptr);
  VxCameraObjectSetActive(camera, 1);
  const struct {
    uint32_t points;
    uint32_t before;  // the state before PREPARE_TO_START
    uint32_t drawn;
  } cases[] = {
      {12, ZE_GAME_STATE_USINGEXT_INIT_LAYER4, 12},  // n = 0: every way point
      {90, ZE_GAME_STATE_USINGEXT_INIT_LAYER4, 45},  // 1.5 + 0.5: every second
      {150, ZE_GAME_STATE_USINGEXT_INIT_LAYER4, 50},
      {90, ZE_GAME_STATE_RESTART, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points << " way points after " << c.before);
    VxSplineData* d = VxSplineDataCreate(c.points, 1, 0);
    ASSERT_NE(d, nullptr);
    for (uint32_t i = 0; i < c.points; ++i) {
      const float a = 6.2831853f * float(i) / float(c.points);
      d->given[i] = {500.0f * std::cos(a), 0.0f, 500.0f * std::sin(a)};
    }
    VxSplineBuildControlPoints(d);
    VxFrame* spline = VxFrameCreate(vxFRAME_KIND_SPLINE, nullptr, nullptr);
    ASSERT_NE(spline, nullptr);
    VxFrameSendMessage(spline, vxFRAMEMSG_SET_DATA, d, nullptr);
    VxSplineDataRelease(&d);
    VxCoursePath* path = VxCoursePathCreate();
    ASSERT_EQ(VxCoursePathBuildFromSpline(path, spline), 1);
    ASSERT_EQ(path->count, c.points);
    ZeGameGetSetup()->course.laps.path = path;
    ZeGameSetState(c.before);
    ZeGameSetState(ZE_GAME_STATE_PREPARE_TO_START);
    const uint32_t scenes = testdrv::RecordingDriver::Current()->CallCount("BeginScene");
    EXPECT_EQ(Turn(), 1);
    // The fly-over's scenes, then the turn's race frame.
    EXPECT_EQ(testdrv::RecordingDriver::Current()->CallCount("BeginScene") - scenes, c.drawn + 1);
    ZeGameGetSetup()->course.laps.path = nullptr;
    VxCoursePathDestroy(&path);
    VxWayPointReleaseAll();
    VxFrameDestroy(&spline);
  }
}

// The results menu after a race, from the progression of a real player: W the race brought
// new progress, N an open course is left in the mode, C the character the course and level
// unlock, O the race opened the next course; with the course's direction and level.
TEST_F(GameStates, ResultsMenuKindFromTheProgression) {
  const char* home = std::getenv("BRX2_HOME");
  const std::string savedHome = home ? home : "";
  setenv("BRX2_HOME", (dir_ + "/home").c_str(), 1);
  for (const char* c : {"pacific", "coast", "subway", "fjords", "seaport"})
    ASSERT_TRUE(datakit::WriteCourseFolder(dir_ + "/DATA/LEVELS", c, true, true));
  for (const char* c : {"nessa", "gavrilo", "lysa", "dorin", "selvia", "brenik", "tal", "halvor"})
    ASSERT_TRUE(datakit::WriteCharacterFolder(dir_ + "/DATA/CHARACTR", c));
  plat::PathCacheClear();
  ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
  ASSERT_EQ(ZeCharacterDescriptionSystemOpen(), 1);
  ASSERT_EQ(ZePStatSystemOpen(), 1);
  const struct {
    int w, n;
    const char* course;
    uint32_t reverse, difficulty;
    uint32_t kind;
  } rows[] = {
      {0, 1, "PACIFIC", 0, zeDIFFICULTY_NEWCOMER, 2},
      {0, 0, "COAST", 1, zeDIFFICULTY_MASTER, 2},      // C = 1, but no progress
      {1, 0, "COAST", 1, zeDIFFICULTY_MASTER, 7},      // W, C = 1
      {1, 0, "PACIFIC", 1, zeDIFFICULTY_NEWCOMER, 2},  // W, C = 0 (O does not count here)
      {1, 1, "SEAPORT", 1, zeDIFFICULTY_MASTER, 10},   // W and N, C = 4
      {1, 1, "SUBWAY", 1, zeDIFFICULTY_MASTER, 8},     // C = 2
      {1, 1, "PACIFIC", 1, zeDIFFICULTY_NEWCOMER, 5},  // O
      {1, 1, "SEAPORT", 1, zeDIFFICULTY_NEWCOMER, 6},  // reversed Newcomer, but seaport
      {1, 1, "FJORDS", 1, zeDIFFICULTY_ACE, 4},        // reversed Ace
      {1, 1, "FJORDS", 0, zeDIFFICULTY_ACE, 6},
  };
  ZeGameSetMode(GAMEMODE_ARCADE);
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const auto& r = rows[i];
    SCOPED_TRACE(testing::Message() << "row " << i);
    ASSERT_EQ(ZePStatSelectPlayer(("p" + std::to_string(i)).c_str()), 1);
    if (!r.n) {
      // Every arcade item of the new player completed: none is open.
      for (const char* c : {"pacific", "coast", "subway", "fjords", "seaport"}) {
        ZeCourseProgress* p = ZeGmPrgFindCourse(ZePStatGetProgression(), c);
        ASSERT_NE(p, nullptr) << c;
        for (ZeDirectionProgress& d : p->directions)
          for (uint32_t& state : d.arcade) state = 3;
      }
    }
    ZeCourseItem open{};
    ASSERT_EQ(ZeGmPrgFindOpenCourse(&open), r.n);
    ZeSelectedCourse& course = ZeGameGetSetup()->course;
    std::snprintf(course.name, sizeof course.name, "%s", r.course);
    course.reverse = r.reverse;
    ZeGameSetDifficulty(r.difficulty);
    ZeGmPrgSetNewProgress(r.w);
    ZeGameSetState(ZE_GAME_STATE_FADE2BLACK);
    Turn();
    Turn();
    EXPECT_EQ(ZeInGmMenuGetShownKind(), r.kind);
  }
  ZeGmPrgSetNewProgress(0);
  ZePStatSystemClose();
  ZeCharacterDescriptionSystemClose();
  ZeCourseDescriptionSystemClose();
  ZeGameGetSetup()->course = ZeSelectedCourse{};
  if (home)
    setenv("BRX2_HOME", savedHome.c_str(), 1);
  else
    unsetenv("BRX2_HOME");
}

}  // namespace
