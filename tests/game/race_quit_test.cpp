// A whole race visit over the headless engine (the built-in driver on the offscreen display,
// the runtime skeleton with scripted input) and the demo data folder: the menu chooses a race,
// the real loader loads the demo's "pacific", the countdown runs into the race, and Esc, Down
// and Enter on the pause menu's "Quit" end the race through credits and the unload back on the
// menu.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtimer.h"
#include "engine/driver/vxd3ddriver.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/sound/vxhlsound.h"
#include "engine/runtime/vxskeleton.h"
#include "engine/toolkits/paths/vxflyobj.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "engine/toolkits/text/vx25dfont.h"
#include "engine/toolkits/text/vx3dtext.h"
#include "game/race/boat/zeboat.h"
#include "engine/graphics/vximmmesh.h"
#include "game/race/water/zebtail.h"
#include "game/race/bots/zecompbt.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/cabotmotion.h"
#include "game/race/boat/zecollide.h"
#include "game/race/boat/zephysics.h"
#include "game/race/bots/cabotmotion.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/zecompbt.h"
#include "game/race/bots/card.h"
#include "game/race/zeautopilot.h"
#include "game/race/water/zebtail.h"
#include "game/race/water/zespray.h"
#include "engine/graphics/vximmmesh.h"
#include "game/race/boat/zeplayer.h"
#include "engine/core/vxalgebra.h"
#include "game/race/camera/zecamera.h"
#include "game/race/camera/zegamecamera.h"
#include "game/race/cockpit/ze3dtext.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/race/cockpit/zearrow.h"
#include "game/race/cockpit/zefaulttx.h"
#include "game/race/cockpit/zegatesn.h"
#include "game/race/cockpit/zegmcpt.h"
#include "game/race/camera/zescrshot.h"
#include "game/race/cockpit/ze123go.h"
#include "game/race/course/zefloats.h"
#include "game/race/course/zegates.h"
#include "game/race/course/zemarkers.h"
#include "game/race/course/zetrains.h"
#include "game/shell/zeapp.h"
#include "game/shell/zecourse.h"
#include "game/shell/zegame.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zeingmmn.h"
#include "game/shell/zeinput.h"
#include "game/shell/zeload.h"
#include "game/shell/zemenu.h"
#include "game/shell/zesetup.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/system.h"
#include "platform/window.h"
#include "tests/game/course_effects.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/racewriters.h"

namespace {

// The test moves the clock a loop turn at a time; every read adds a millisecond so that the
// shell's short waits pass.
uint32_t gMs = 0;
uint32_t TestClock(void*) { return gMs++; }

constexpr uint8_t kEsc = plat::key::Escape, kEnter = plat::key::Enter, kDown = plat::key::Down;

class RaceVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"BRX2_HOME", "XDG_DATA_HOME"}) {
      const char* was = std::getenv(v);
      saved_.push_back({v, was ? std::string(was) : std::string(), was != nullptr});
    }
    unsetenv("BRX2_HOME");
    dir_ = MakeTempFolder("racequit");
    ASSERT_FALSE(dir_.empty());
    setenv("XDG_DATA_HOME", (dir_ + "/xdg").c_str(), 1);
    ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
    plat::PathCacheClear();
    plat::SetGameFolder(plat::SystemToEnginePath(dir_) + "\\");
    gMs = 1000;
    plat::ClockSetSource(TestClock, nullptr);
    plat::InputScriptReset();
    plat::WindowClearEvents();
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    VxDriverManagerClearStaticDrivers();
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(VxD3dDriverFillDesc), 1);
    ASSERT_EQ(VxGraphicsSystemOpen(nullptr), 1);
    ASSERT_TRUE(StartDevice(640, 480));
    ASSERT_EQ(VxSkeletonSystemOpen(&desc_, 0), 1);  // opens the input system
    ASSERT_EQ(VxInputAcquireDevices(1), 1);
    ASSERT_EQ(ZeInputSystemOpen(), 1);
    ASSERT_EQ(ZeInGmMenuSystemOpen(), 1);
    ASSERT_EQ(VxTimerOpen(), 1);
    ASSERT_EQ(ZeTimeSystemOpen(), 1);
    ASSERT_EQ(VxWayPointSystemOpen(), 1);
    ASSERT_EQ(VxFlyObjectSystemOpen(), 1);
    ASSERT_EQ(ZeGCDirSystemOpen(), 1);
    ASSERT_EQ(ZeGameControlObjectSystemOpen(), 1);
    // The cockpit and its texts, as the game's component table opens them.
    ASSERT_EQ(Vx25TextSystemOpen(zeRENDERPRIORITY_COCKPIT), 1);
    ASSERT_EQ(ZeCockpitSystemOpen(), 1);
    ASSERT_EQ(ZeGmCptSystemOpen(), 1);
    ASSERT_EQ(Vx3DTextSystemStart(), 1);
    ASSERT_EQ(Ze3DTextSystemOpen(), 1);
    ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
    ASSERT_EQ(ZeCharacterDescriptionSystemOpen(), 1);
    // The race's classes: the camera, the boat and its parts, the roster's boats.
    ASSERT_EQ(ZeCameraSystemOpen(), 1);
    ASSERT_EQ(ZeBoatObjectSystemOpen(), 1);
    ASSERT_EQ(ZeEngineRotationSystemOpen(), 1);
    ASSERT_EQ(ZeRiderAnimSystemOpen(), 1);
    ASSERT_EQ(ZeChVarSystemOpen(), 1);
    ASSERT_EQ(ZePlayerSystemOpen(), 1);
    ASSERT_EQ(ZeBoatCollisionSystemOpen(), 1);
    ASSERT_EQ(ZeMaterialSystemOpen(), 1);
    // The gates and the player's ring arrow.
    ASSERT_EQ(ZeGatesSystemOpen(), 1);
    ASSERT_EQ(ZeRingArrowSystemOpen(), 1);
    ASSERT_TRUE(coursefx::Open());
    ZeDisplaySetSettings("", "", 640, 480, 16);
    ZeGameSetMode(GAMEMODE_TIMETRIAL);
    ZeGameSetDifficulty(zeDIFFICULTY_NEWCOMER);
    const std::string program = plat::GameFolder();
    ZeCourseDescriptionSetName("PACIFIC");
    ZeCourseDescriptionSetFolder((program + "DATA\\LEVELS\\pacific").c_str());
    ZeCourseDescriptionSetReverse(false);
    ZeCharacterDescriptionSetName("nessa");
    ZeCharacterDescriptionSetFolder((program + "DATA\\CHARACTR\\nessa").c_str());
    *ZeMenuGetFake() = ZeMenuFake{};
    ZeGameStateReset();
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    ZeCourseUnload();
    ZeMenuGetFake()->active = false;
    coursefx::Close();
    ZeRingArrowSystemClose();
    ZeGatesSystemClose();
    ZeMaterialSystemClose();
    ZeBoatCollisionSystemClose();
    ZePlayerSystemClose();
    ZeChVarSystemClose();
    ZeRiderAnimSystemClose();
    ZeEngineRotationSystemClose();
    ZeBoatObjectSystemClose();
    ZeCameraSystemClose();
    ZeCharacterDescriptionSystemClose();
    ZeCourseDescriptionSystemClose();
    ZeGmCptSystemClose();
    ZeCockpitSystemClose();
    Ze3DTextSystemClose();
    Vx3DTextSystemStop();
    Vx25TextSystemClose();
    ZeGameControlObjectSystemClose();
    ZeGCDirSystemClose();
    VxFlyObjectSystemClose();
    VxWayPointSystemClose();
    ZeTimeSystemClose();
    VxTimerSetCallback(nullptr);
    VxTimerClose();
    ZeInGmMenuSystemClose();
    ZeInputSystemClose();
    VxSkeletonSystemClose();
    VxDriverManagerStopDevice();
    VxGraphicsSystemClose();
    VxDriverManagerClearStaticDrivers();
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    VxCommonClose();
    ZeGameStateReset();
    plat::InputScriptReset();
    VxInputSetContext(0);
    plat::WindowClearEvents();
    plat::ClockSetSource(nullptr, nullptr);
    plat::SetGameFolder("");
    for (const auto& s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
    EXPECT_TRUE(RemoveTempFolder(dir_));
  }

  static bool StartDevice(uint32_t width, uint32_t height) {
    VxDeviceRequirements req{};
    int32_t d = -1, v = -1;
    if (!VxDriverManagerFindDevice(&req, &d, &v)) return false;
    VxStartMode mode{};
    mode.flags = vxSTARTMODE_PRESENT_FLAGS | vxSTARTMODE_WINDOW | vxSTARTMODE_DEPTH |
                 vxSTARTMODE_WIDTH | vxSTARTMODE_HEIGHT;
    mode.window = 1;
    mode.bitsPerPixel = 16;
    mode.width = width;
    mode.height = height;
    return VxDriverManagerActivateDevice(d, v, &mode) == 1;
  }

  // One loop turn with the keys held, as the program's scripted run makes it.
  static int Turn(std::vector<uint8_t> keys = {}, uint32_t ms = 30) {
    plat::ScriptFrame f;
    f.keysDown = std::move(keys);
    plat::InputScriptQueue(f);
    plat::InputScriptStep();
    gMs += ms;
    return ZeGameProcessFrame();
  }
  // Turns without keys until the state is reached; the number of turns, or -1 after max.
  static int TurnUntil(uint32_t state, int max) {
    for (int i = 1; i <= max; ++i) {
      if (!Turn()) return -1;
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
  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
  std::string dir_;
  VxSkeletonDesc desc_{nullptr, nullptr, vxSKELETON_WORLD_SECTORS, nullptr, 0, 0, 200, 100, 2};
};

TEST_F(RaceVisit, EscDownEnterOnQuitEndsTheLoadedRaceBackOnTheMenu) {
  ZeMenuGetFake()->results = {1, 3};  // a frame of nothing, then "RACE"
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
  EXPECT_FALSE(Logged("Course component failed"));
  ASSERT_NE(VxLandscapeGet(), nullptr);
  ASSERT_NE(ZeGameCameraGet(), nullptr);

  // Prepare, the countdown's entry and its 3.2 s of 30 ms turns.
  EXPECT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 90);
  EXPECT_EQ(VxInputGetContext(), zeINPUT_CONTEXT_RACE);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Turn(), 1);
  ASSERT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_NORMAL));

  // Esc opens the pause menu on its default, Down moves to "Quit", Enter takes it.
  Turn({kEsc});
  Turn();
  Turn();
  ASSERT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_IN_GAME_MENU));
  ASSERT_EQ(ZeInGmMenuGetShownKind(), 1u);
  EXPECT_EQ(VxInputGetContext(), zeINPUT_CONTEXT_IN_GAME_MENU);
  EXPECT_STREQ(ZeInGmMenuGetInfo(1).current, "Continue");
  for (int i = 0; i < 20 && ZeInGmMenuGetInfo(1).state == zeINGMMN_OPENING; ++i) Turn();
  ASSERT_EQ(ZeInGmMenuGetInfo(1).state, uint32_t(zeINGMMN_OPEN));
  Turn({kDown});
  Turn();
  Turn();
  EXPECT_STREQ(ZeInGmMenuGetInfo(1).current, "Quit");
  Turn({kEnter});
  Turn();
  EXPECT_EQ(ZeInGmMenuGetInfo(1).state, uint32_t(zeINGMMN_CLOSING));
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_CREDITS, 30), 0);
  EXPECT_EQ(ZeInGmMenuGetShownKind(), 0u);
  EXPECT_EQ(ZeGameIsReturnToCourseMenu(), 0u);

  // Credits for one turn, the unload for the next, then the menu again with its input.
  Turn();
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_UNLOADING));
  Turn();
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_MENU));
  EXPECT_EQ(VxLandscapeGet(), nullptr);
  EXPECT_EQ(ZeGameCameraGet(), nullptr);
  EXPECT_EQ(VxInputGetContext(), 1);
  Turn();
  EXPECT_EQ(ZeMenuGetFake()->opens, 2u);
  EXPECT_EQ(ZeMenuGetFake()->closes, 1u);

  const std::vector<std::string> expected = {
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
}

// The player's boat, put in the channel and driven at full throttle into the outer shore at
// 45 degrees: the shore stops it, it slides along the shore, and the touch sounds once (the
// shore is sand, which has the metal sound; the next may come after the 1.5 s interval only).
TEST_F(RaceVisit, ThePlayerDrivenIntoTheShoreStopsSlidesAlongItAndSoundsOnce) {
  ZeMenuGetFake()->results = {1, 3};
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 0);
  EXPECT_FALSE(Logged("section not found")) << "the demo lists the surfaces";
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  // On the middle line at +x (the shore's water line is near x = 338.5), heading out at 45
  // degrees against the course's direction there (-z).
  VxMatrixSetIdentity(boat->matrix);
  const VxVector at{std::sqrt(0.5f), 0.0f, -std::sqrt(0.5f)};
  VxMatrixSetAt(boat->matrix, &at);
  boat->matrix->pos = {325.0f, 0.0f, 0.0f};
  boat->matrix->changed = 1;
  boat->velocity = boat->angularVelocity = {0, 0, 0};
  ZeBoatSaveState(boat, 0.0f);
  ZeBoatCollisionSaveStart(boat);

  const char* const hits[] = {"hit metal0", "hit metal1"};
  auto playing = [&] {
    std::vector<VxLLSndObject*> held;
    for (const char* name : hits)
      while (VxLLSndObject* i = ZeSoundCreate(name, vxHLSND_LOCK_PLAYING)) held.push_back(i);
    for (VxLLSndObject* i : held) ZeSoundRelease(i);
    return int(held.size());
  };
  float maxX = -1e9f;
  int touched = -1, sounds = 0, was = 0;
  VxVector atTouch{};
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(Turn({plat::key::Up}), 1);
    ASSERT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_NORMAL));
    const VxVector p = boat->matrix->pos;
    maxX = std::fmax(maxX, p.x);
    const int now = playing();
    if (now > was) {
      ++sounds;
      if (touched < 0) {
        touched = i;
        atTouch = p;
      }
    }
    was = now;
    // 1.2 s after the touch, short of the sound interval.
    if (touched >= 0 && i - touched >= 40) break;
  }
  ASSERT_GE(touched, 0) << "the boat reached the shore";
  EXPECT_EQ(sounds, 1);
  EXPECT_LT(maxX, 339.5f) << "the shore stopped it";
  const VxVector end = boat->matrix->pos;
  EXPECT_LT(end.z, atTouch.z - 1.0f) << "slid along the shore";
  EXPECT_LT(std::fabs(end.x - atTouch.x), 1.0f) << "not through it nor back into the channel";
  EXPECT_FALSE(Logged("Unable to process game"));
}

// The demo course's scene objects on the loaded race: the wooden boat beside the line breaks
// when the player drives into it at 151 km/h, its fragments flying, and the boat goes on;
// the yacht sails and the train keeps its timetable.
TEST_F(RaceVisit, TheDemosWoodenBoatBreaksAt151KmhAndTheYachtSails) {
  ZeMenuGetFake()->results = {1, 3};
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 0);
  ASSERT_EQ(Turn(), 1);  // the race start
  auto all = [](uint32_t type) {
    std::pair<uint32_t, std::vector<VxObject*>> s{type, {}};
    VxObjectForAll(
        [](VxObject* o, void* user) -> uint32_t {
          auto* s = static_cast<std::pair<uint32_t, std::vector<VxObject*>>*>(user);
          if (s->first && o->type == s->first) s->second.push_back(o);
          return 2;
        },
        &s);
    return s.second;
  };
  const std::vector<VxObject*> wooden = all(ZeWBoatObjectGetType());
  ASSERT_EQ(wooden.size(), 1u);
  EXPECT_EQ(all(ZeFloatObjectGetType()).size(), 3u);
  EXPECT_EQ(all(ZeObstacleObjectGetType()).size(), 3u);
  EXPECT_EQ(all(ZeFinishMarkerObjectGetType()).size(), 1u);
  const std::vector<VxObject*> yachts = all(ZeYachtObjectGetType());
  const std::vector<VxObject*> trains = all(ZeTrainObjectGetType());
  ASSERT_EQ(yachts.size(), 1u);
  ASSERT_EQ(trains.size(), 1u);
  ZeTrainInfo train{};
  ASSERT_EQ(ZeTrainObjectGetInfo(trains[0], &train), 1);
  EXPECT_EQ(train.pathCount, 2u);
  uint32_t state = 0, fragments = 9;
  ASSERT_EQ(ZeWBoatObjectGetState(wooden[0], &state, &fragments, nullptr), 1);
  EXPECT_EQ(state, 1u) << "whole since the race start";
  auto* wreck = reinterpret_cast<WorldObject*>(wooden[0]);
  const VxVector target = wreck->clump->root->world.pos;
  auto* yacht = reinterpret_cast<WorldObject*>(yachts[0]);
  const VxVector sailed = yacht->clump->root->world.pos;
  // Three units short of it, heading straight at it at 151 km/h.
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  VxMatrixSetIdentity(boat->matrix);
  const VxVector heading{1.0f, 0.0f, 0.0f};
  VxMatrixSetAt(boat->matrix, &heading);
  boat->matrix->pos = {target.x - 4.0f, 0.0f, target.z};
  boat->matrix->changed = 1;
  boat->velocity = {151.0f / 3.6f, 0.0f, 0.0f};
  boat->angularVelocity = {0, 0, 0};
  ZeBoatSaveState(boat, 0.0f);
  ZeBoatCollisionSaveStart(boat);
  for (int i = 0; i < 8 && state != 2; ++i) {
    ASSERT_EQ(Turn({plat::key::Up}), 1);
    ZeWBoatObjectGetState(wooden[0], &state, &fragments, nullptr);
  }
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(fragments, 3u) << "the course's fragment models";
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Turn({plat::key::Up}), 1);
  EXPECT_GT(boat->matrix->pos.x, target.x) << "went on through where it stood";
  const VxVector now = yacht->clump->root->world.pos;
  EXPECT_GT(std::fabs(now.x - sailed.x) + std::fabs(now.z - sailed.z), 1.0f) << "the yacht sails";
  EXPECT_FALSE(Logged("Unable to process game"));
}

}  // namespace

// Ten seconds of driving on the loaded demo course with the arrow keys: the player's boat
// starts behind the first way point, moves off under throttle and turns, and every frame the
// chase camera hangs on its rope behind the boat, within the rope's cone about the heading.
TEST_F(RaceVisit, TheChaseCameraTrailsTheDrivenBoatEveryFrame) {
  ZeMenuGetFake()->results = {1, 3};
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 0);
  EXPECT_FALSE(Logged("Course component failed"));
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  ZeCameraObject* camera = ZeGameCameraGetObject();
  ASSERT_NE(camera, nullptr);
  auto* mode = reinterpret_cast<ZeCamTrg*>(camera->current);
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(mode->target, &boat->world.header);
  const VxWayPoint* first = ZeCourseDescriptionGetFirstWaypoint();
  ASSERT_NE(first, nullptr);
  const VxVector start = boat->matrix->pos;
  float startDistance = 0.0f;
  VxDistanceXZ(&start, &first->position, &startDistance);
  EXPECT_LT(startDistance, 0.5f) << "the boat started at the first way point";
  const VxVector heading0 = boat->matrix->at;

  const uint8_t kUp = plat::key::Up, kLeft = plat::key::Left;
  float least = 1.0f;  // the heading's least cosine to the start's (the shore may turn it back)
  for (int turn = 0; turn < 334; ++turn) {  // 10 s of 30 ms turns
    std::vector<uint8_t> keys{kUp};
    if (turn >= 100 && turn < 160) keys.push_back(kLeft);
    ASSERT_EQ(Turn(keys), 1);
    ASSERT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_NORMAL)) << "turn " << turn;
    const VxMatrix& b = *boat->matrix;
    const VxMatrix& c = camera->camera.frame->model;
    VxVector rope{b.pos.x - mode->tail.x, b.pos.y - mode->tail.y, b.pos.z - mode->tail.z};
    VxVectorNormalizeExact(&rope, &rope);
    const float cosine = b.at.x * rope.x + b.at.y * rope.y + b.at.z * rope.z;
    ASSERT_GE(cosine, zeCAMTRG_ROPE_COS - 1e-3f) << "turn " << turn;
    ASSERT_NEAR(c.pos.x, mode->tail.x, 1e-3f) << "turn " << turn;
    ASSERT_NEAR(c.pos.z, mode->tail.z, 1e-3f) << "turn " << turn;
    ASSERT_GT((b.pos.x - c.pos.x) * b.at.x + (b.pos.z - c.pos.z) * b.at.z, 0.0f) << "behind, turn " << turn;
    ASSERT_GE(c.pos.y, 1.0f - 1e-4f) << "above the water, turn " << turn;
    least = std::min(least, heading0.x * b.at.x + heading0.z * b.at.z);
  }
  float travelled = 0.0f;
  VxDistanceXZ(&start, &boat->matrix->pos, &travelled);
  EXPECT_GT(travelled, 50.0f) << "the throttle drove the boat";
  EXPECT_LT(least, 0.95f) << "the left key turned it";
  EXPECT_EQ(boat->keyForward, 1u);
}

// A frame longer than half a second moves the boat by its saved carry only, less than an
// ordinary frame does; in the pause menu the boat stays where it is.
TEST_F(RaceVisit, ALongFrameAndThePauseMenuHoldTheBoat) {
  ZeMenuGetFake()->results = {1, 3};
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 0);
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  const uint8_t kUp = plat::key::Up;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Turn({kUp}), 1);
  const auto moved = [&](uint32_t ms) {
    const VxVector before = boat->matrix->pos;
    EXPECT_EQ(Turn({kUp}, ms), 1);
    float d = 0.0f;
    VxDistance(&before, &boat->matrix->pos, &d);
    return d;
  };
  const float ordinary = moved(30);
  ASSERT_GT(ordinary, 0.3f) << "the boat is under way";
  EXPECT_LT(moved(600), ordinary * 0.7f);
  EXPECT_GT(moved(30), 0.3f);

  Turn({kEsc});
  Turn();
  Turn();
  ASSERT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_IN_GAME_MENU));
  const VxVector held = boat->matrix->pos;
  for (int i = 0; i < 20; ++i) Turn({kUp});
  EXPECT_EQ(boat->matrix->pos.x, held.x);
  EXPECT_EQ(boat->matrix->pos.z, held.z);
  EXPECT_EQ(boat->throttleState, 0u) << "the pause cleared the controls";
}

// The demo course's gates through the real loader: the boat is carried along each gate's
// normal, through the first three gates between their buoys and then beside the next one's
// right buoy. The race rules get passed, passed, passed, missed in that order, and the ring
// arrow stands over each next gate.
TEST_F(RaceVisit, ThreeGatesPassedAndOneBesideItsBuoyReachTheRaceRulesInOrder) {
  ZeMenuGetFake()->results = {1, 3};
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 0);
  ASSERT_EQ(ZeGatesIsActive(), 1);
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  ASSERT_NE(boat->ringArrow, nullptr) << "the roster made the player's ring arrow";
  ASSERT_EQ(boat->currentGate, ZeGatesGetFirst());
  const ZeGameControlObject* rules = ZeGCObjGet();
  ASSERT_NE(rules, nullptr);
  auto arrowOver = [&](const ZeGate* g) {
    uint32_t active = 0;
    VxVector bases[3];
    ASSERT_EQ(ZeRingArrowGetInfo(boat->ringArrow, &active, nullptr, nullptr, bases), 1);
    EXPECT_EQ(active, 1u);
    EXPECT_NEAR(bases[0].x, (g->leftBuoy.x + g->rightBuoy.x) * 0.5f, 1e-3f);
    EXPECT_NEAR(bases[0].z, (g->leftBuoy.z + g->rightBuoy.z) * 0.5f, 1e-3f);
  };
  arrowOver(static_cast<const ZeGate*>(boat->currentGate));
  std::vector<int> results;
  int32_t faults = rules->faults, clean = rules->cleanGates;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const auto* g = static_cast<const ZeGate*>(boat->currentGate);
    ASSERT_NE(g, nullptr);
    const VxVector n = g->normal;
    VxVector u{g->rightBuoy.x - g->leftBuoy.x, 0.0f, g->rightBuoy.z - g->leftBuoy.z};
    VxVectorNormalizeExact(&u, &u);
    VxVector through{(g->leftBuoy.x + g->rightBuoy.x) * 0.5f, 0.0f, (g->leftBuoy.z + g->rightBuoy.z) * 0.5f};
    if (k == 3) through = {g->rightBuoy.x + 6.0f * u.x, 0.0f, g->rightBuoy.z + 6.0f * u.z};
    const size_t before = results.size();
    for (int s = -12; s <= 12 && results.size() == before; s += 2) {
      VxMatrixSetIdentity(boat->matrix);
      VxMatrixSetAt(boat->matrix, &n);
      boat->matrix->pos = {through.x + float(s) * n.x, 0.0f, through.z + float(s) * n.z};
      boat->matrix->changed = 1;
      boat->velocity = {20.0f * n.x, 0.0f, 20.0f * n.z};
      boat->angularVelocity = {0, 0, 0};
      ZeBoatSaveState(boat, 0.0f);
      ZeBoatCollisionSaveStart(boat);
      ASSERT_EQ(Turn(), 1);
      for (int32_t f = faults; f < rules->faults; ++f) results.push_back(1);
      if (rules->faults == faults && rules->cleanGates != clean) results.push_back(0);
      faults = rules->faults;
      clean = rules->cleanGates;
    }
    ASSERT_EQ(results.size(), before + 1) << "one result for the gate";
    EXPECT_EQ(boat->currentGate, ZeGatesGetNext(const_cast<ZeGate*>(g)));
    arrowOver(static_cast<const ZeGate*>(boat->currentGate));
  }
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 1}));
  EXPECT_FALSE(Logged("Unable to process game"));
}

namespace {

const char* TextOf(const ZeCockpitElement* e) {
  return e ? reinterpret_cast<const ZeCptText*>(e)->text : "";
}

// Carries the boat along the gate's normal through the point; the turns it took (0 when the
// gate gave no result within them).
int CarryThrough(ZeBoatObject* boat, const ZeGate* g, const VxVector& through,
                 const std::function<int()>& turn) {
  const VxVector n = g->normal;
  const void* gate = boat->currentGate;
  for (int s = -12, turns = 1; s <= 12; s += 2, ++turns) {
    VxMatrixSetIdentity(boat->matrix);
    VxMatrixSetAt(boat->matrix, &n);
    boat->matrix->pos = {through.x + float(s) * n.x, 0.0f, through.z + float(s) * n.z};
    boat->matrix->changed = 1;
    boat->velocity = {20.0f * n.x, 0.0f, 20.0f * n.z};
    boat->angularVelocity = {0, 0, 0};
    ZeBoatSaveState(boat, 0.0f);
    ZeBoatCollisionSaveStart(boat);
    if (turn() != 1) return 0;
    if (boat->currentGate != gate) return turns;
  }
  return 0;
}

}  // namespace

// A lap of the demo course in time trial through the real loader, the boat carried through
// every gate between its buoys but one beside its right buoy: the miss shows "TIME" and "+5",
// adds 5 s to the race time, fills the first gate sign, and the clean gates after it clear
// it lamp by lamp. The race time text follows the race time.
TEST_F(RaceVisit, ALapInTimeTrialWithOneMissedGateShowsThePenaltyAndFillsTheFirstSign) {
  ZeMenuGetFake()->results = {1, 3};
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 0);
  EXPECT_FALSE(Logged("Course component failed"));
  ASSERT_EQ(ZeGatesIsActive(), 1);
  ASSERT_EQ(ZeGateSignsGetCount(), 3u);
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  const ZeGameControlObject* rules = ZeGCObjGet();
  ASSERT_NE(rules, nullptr);
  const uint32_t start = ZeTimeGetTime();
  const float raceAtStart = rules->raceTime;
  const auto turn = [] { return Turn(); };
  // Eight gates make a lap; the fourth is missed.
  std::vector<std::string> signs;
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const auto* g = static_cast<const ZeGate*>(boat->currentGate);
    ASSERT_NE(g, nullptr);
    VxVector u{g->rightBuoy.x - g->leftBuoy.x, 0.0f, g->rightBuoy.z - g->leftBuoy.z};
    VxVectorNormalizeExact(&u, &u);
    VxVector through{(g->leftBuoy.x + g->rightBuoy.x) * 0.5f, 0.0f,
                     (g->leftBuoy.z + g->rightBuoy.z) * 0.5f};
    if (k == 3) through = {g->rightBuoy.x + 6.0f * u.x, 0.0f, g->rightBuoy.z + 6.0f * u.z};
    ASSERT_GT(CarryThrough(boat, g, through, turn), 0);
    if (k == 3) {
      EXPECT_EQ(rules->faults, 1);
      ZeCockpitElement* plus = ZeRaceTimePenaltyInFlight();
      ASSERT_NE(plus, nullptr) << "the penalty is shown";
      EXPECT_STREQ(reinterpret_cast<const ZeCptMovingText*>(plus)->text, "+5");
      EXPECT_EQ(plus->visible, 1u);
      const float clock = float(ZeTimeGetTime() - start) * 0.001f;
      EXPECT_NEAR(rules->raceTime - raceAtStart, clock + 5.0f, 0.05f);
      // The first sign's four lamps show the filled look, the second sign's the clear one.
      ASSERT_NE(ZeGateSignsGetLook(1), ZeGateSignsGetLook(0));
      for (uint32_t lamp = 0; lamp < 4; ++lamp) {
        EXPECT_EQ(ZeGateSignsGetLampLook(0, lamp), ZeGateSignsGetLook(1)) << lamp;
        EXPECT_EQ(ZeGateSignsGetLampLook(1, lamp), ZeGateSignsGetLook(0)) << lamp;
      }
    }
    if (k == 4) {
      // One lamp back: the first slot clear, the last three still filled.
      EXPECT_EQ(ZeGateSignsGetLampLook(0, 0), ZeGateSignsGetLook(0));
      EXPECT_EQ(ZeGateSignsGetLampLook(0, 3), ZeGateSignsGetLook(1));
    }
    signs.push_back(std::to_string(ZeGateSignsGetFilled(0)) + std::to_string(ZeGateSignsGetFilled(1)));
  }
  EXPECT_EQ(signs, (std::vector<std::string>{"00", "00", "00", "40", "30", "20", "10", "00"}));
  EXPECT_EQ(rules->faults, 0) << "the fourth clean gate forgave it";
  EXPECT_EQ(ZeGCObjGetResult(), 0u);
  // The "+5" lands within its second; the race time text shows the race time.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Turn(), 1);
  EXPECT_EQ(ZeRaceTimePenaltyInFlight(), nullptr);
  const float t = rules->raceTime;
  char expected[16];
  std::snprintf(expected, sizeof expected, "%02d'%02d", int(t) / 60, int(t) % 60);
  EXPECT_STREQ(TextOf(ZeRaceTimeValueElement()), expected);
  EXPECT_GE(t, 5.0f);
  EXPECT_FALSE(Logged("Unable to process game"));
}

// Out of the course border on the game clock: back within a second shows no warning but the
// arrow fades in and out; staying out shows 5 to 0 once a second, then the race restarts;
// the next exit counts from 5 again. The arrow points from the boat to the border's centre.
TEST_F(RaceVisit, OutOfTheBorderTheWarningCountsDownAndTheRaceRestarts) {
  ZeMenuGetFake()->results = {1, 3};
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 0);
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  const ZeGmCptState* s = ZeGmCptGetState();
  ASSERT_NE(s->warning, nullptr);
  ASSERT_GT(s->borderLines, 2u);
  // Past the border (34 units out of the middle line at +x), short of the shore.
  const VxVector out{336.5f, 0.0f, 0.0f};
  const VxVector in{300.0f, 0.0f, 0.0f};
  ASSERT_EQ(ZeBorderIsOutside(&out), 1);
  ASSERT_EQ(ZeBorderIsOutside(&in), 0);
  const auto hold = [&](const VxVector& at) {
    VxMatrixSetIdentity(boat->matrix);
    const VxVector heading{0, 0, -1};
    VxMatrixSetAt(boat->matrix, &heading);
    boat->matrix->pos = at;
    boat->matrix->changed = 1;
    boat->velocity = boat->angularVelocity = {0, 0, 0};
    ZeBoatSaveState(boat, 0.0f);
    ZeBoatCollisionSaveStart(boat);
    return Turn();
  };
  // Out for 0.6 s and back.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(hold(out), 1);
    EXPECT_EQ(s->warning->visible, 0u);
  }
  EXPECT_EQ(ZeArrowGetState()->on, 1u);
  EXPECT_EQ(ZeArrowGetState()->fading, 1u);
  const VxVector d = ZeArrowGetState()->direction;
  const VxVector c = s->borderCentre;
  VxVector want{c.x - boat->matrix->pos.x, 0.0f, c.z - boat->matrix->pos.z};
  VxVectorNormalizeExact(&want, &want);
  EXPECT_NEAR(d.x, want.x, 1e-3f);
  EXPECT_NEAR(d.z, want.z, 1e-3f);
  EXPECT_EQ(d.y, 0.0f);
  ASSERT_EQ(hold(in), 1);
  ASSERT_EQ(hold(in), 1);
  EXPECT_EQ(ZeArrowGetState()->on, 0u);
  EXPECT_EQ(s->warningActive, 0u);
  EXPECT_EQ(s->warning->visible, 0u);

  // Out to the end, twice: the shown texts in order, then the restart.
  for (int exit = 0; exit < 2; ++exit) {
    SCOPED_TRACE(exit);
    std::vector<std::string> shown;
    bool restarted = false;
    for (int i = 0; i < 400 && !restarted; ++i) {
      ASSERT_EQ(hold(out), 1);
      if (s->warning->visible == 1 && (shown.empty() || shown.back() != TextOf(s->warning)))
        shown.push_back(TextOf(s->warning));
      restarted = ZeGameGetState() != ZE_GAME_STATE_NORMAL;
    }
    ASSERT_TRUE(restarted) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown, (std::vector<std::string>{"OUT_OF_TRACK_5", "OUT_OF_TRACK_4", "OUT_OF_TRACK_3",
                                               "OUT_OF_TRACK_2", "OUT_OF_TRACK_1", "OUT_OF_TRACK_0"}));
    EXPECT_EQ(s->warning->visible, 0u);
    ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 0) << "the race started again";
    ASSERT_EQ(hold(in), 1);  // at the start, inside: the warning has stopped
    EXPECT_EQ(ZeArrowGetState()->on, 0u);
  }
  bool sawRestart = false;
  for (const std::string& st : Traced()) sawRestart = sawRestart || st == "ZE_GAME_STATE_RESTART";
  EXPECT_TRUE(sawRestart);
  EXPECT_FALSE(Logged("Unable to process game"));
}

// Without "signs.ob" a course with gates fails the race display's step, and the race does not
// start.
TEST_F(RaceVisit, WithoutTheGateSignsTheCourseDoesNotLoad) {
  ASSERT_EQ(std::remove((dir_ + "/DATA/OVERLAYS/COM/signs.ob").c_str()), 0);
  plat::PathCacheClear();
  ZeMenuGetFake()->results = {1, 3};
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  EXPECT_LT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 6), 0);
  EXPECT_TRUE(Logged("Course component failed: ZeGmCptSystemInitialize()"));
  EXPECT_TRUE(Logged("signs.ob"));
}

// A race that ends while the boat is out of the border goes on to its results: the warning
// running out during the game over restarts nothing.
TEST_F(RaceVisit, AWarningRunningOutAfterTheRaceIsOverRestartsNothing) {
  ZeMenuGetFake()->results = {1, 3};
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 0);
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  const ZeGmCptState* s = ZeGmCptGetState();
  const VxVector out{336.5f, 0.0f, 0.0f};
  const auto hold = [&] {
    VxMatrixSetIdentity(boat->matrix);
    boat->matrix->pos = out;
    boat->matrix->changed = 1;
    boat->velocity = boat->angularVelocity = {0, 0, 0};
    ZeBoatSaveState(boat, 0.0f);
    ZeBoatCollisionSaveStart(boat);
    return Turn();
  };
  // Out until the count shows 2, then every sign is used up.
  for (int i = 0; i < 400 && std::string(TextOf(s->warning)) != "OUT_OF_TRACK_2"; ++i) ASSERT_EQ(hold(), 1);
  ASSERT_STREQ(TextOf(s->warning), "OUT_OF_TRACK_2");
  uint32_t result = zeRACE_SIGNS_USED_UP;
  ZeGCObjSendMessage(zeMSG_RACE_OVER, reinterpret_cast<uintptr_t>(&result), 0);
  ASSERT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_GAMEOVER));
  for (int i = 0; i < 200 && ZeGameGetState() != ZE_GAME_STATE_IN_GAME_MENU; ++i) ASSERT_EQ(hold(), 1);
  EXPECT_EQ(s->warningState, 2u) << "the warning ran out";
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_IN_GAME_MENU));
  EXPECT_NE(ZeInGmMenuGetShownKind(), 1u) << "the results, not the pause menu";
  for (const std::string& st : Traced()) EXPECT_NE(st, "ZE_GAME_STATE_RESTART");
}

// An arcade race on the one-lap demo course, the player driven by the autopilot against the
// three computer boats: they start on the grid ahead of the player, drive the road for at
// least 80 % of the race distance with fewer than 3 respawns each, the race ends with result 1
// at the place the bot core counts at the finish, and the result's text and voice are that
// place's.
TEST_F(RaceVisit, AnArcadeRaceAgainstTheComputerBoatsRunsToItsResult) {
  ASSERT_TRUE(datakit::WriteRaceCourse(dir_ + "/DATA/LEVELS", "pacific", 1));
  plat::PathCacheClear();
  ZeGameSetMode(GAMEMODE_ARCADE);
  ZeMenuGetFake()->results = {1, 3};
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
  ASSERT_EQ(ZeCourseDescriptionHasBotsCompetition(), 1u);
  ZeBoatObject* bots[3] = {};
  for (uint32_t slot = 1; slot <= 3; ++slot) {
    bots[slot - 1] = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(slot));
    ASSERT_NE(bots[slot - 1], nullptr);
    ASSERT_NE(ZeComputerBoatGetBot(bots[slot - 1]), nullptr) << slot;
  }
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 0);
  CaBotMotionClearRespawnCounts();
  // On the grid: the bots ahead of the player, at their start places.
  const float human = CaBotsHumanDistance();
  float start[3];
  for (int i = 0; i < 3; ++i) {
    const CaBot* bot = ZeComputerBoatGetBot(bots[i]);
    start[i] = bot->roadPos.distance;
    EXPECT_GT(start[i], human) << i;
    const ZeComputerBoatObject* c = ZeComputerBoatFromBoat(bots[i]);
    EXPECT_NEAR(bots[i]->matrix->pos.x, c->startPosition.x, 1.0f) << i;
    EXPECT_NEAR(bots[i]->matrix->pos.z, c->startPosition.z, 1.0f) << i;
  }

  ZeAutopilotReset();
  ZeAutopilotSetOn(1);
  int turns = 0;
  for (; turns < 4000 && ZeGCObjGetResult() == 0; ++turns) {
    std::vector<uint8_t> keys;
    ZeAutopilotKeys(&keys);
    ASSERT_EQ(Turn(keys), 1);
  }
  ZeAutopilotSetOn(0);
  ASSERT_EQ(ZeGCObjGetResult(), 1u) << "after " << turns << " turns";
  const int32_t ahead = CaBotsCountAheadOfHuman();
  EXPECT_EQ(ZeGCObjGetPlace(), 1 + ahead);
  const float race = CaRdGetLoopLength();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CaBot* bot = ZeComputerBoatGetBot(bots[i]);
    EXPECT_GT(bot->roadPos.distance - start[i], 0.8f * race);
    EXPECT_LT(CaBotMotionRespawnCount(bots[i]), 3u);
    EXPECT_TRUE(std::isfinite(bots[i]->matrix->pos.x) && std::isfinite(bots[i]->matrix->pos.z));
  }

  static constexpr const char* kWords[] = {"winner", "second", "third", "loser"};
  static constexpr const char* kVoices[] = {"first", "second", "third", "looser"};
  const int place = std::clamp(ZeGCObjGetPlace(), 1, 4) - 1;
  const Ze3DTextObject* word = Ze3DTextFindRaceText(kWords[place]);
  ASSERT_NE(word, nullptr);
  bool shown = false, heard = false;
  for (int i = 0; i < 200 && !shown; ++i) {
    ASSERT_EQ(Turn(), 1);
    shown = word->state != ze3DTEXT_IDLE;
    if (VxLLSndObject* voice = ZeSoundCreate(kVoices[place], vxHLSND_LOCK_PLAYING)) {
      heard = true;
      ZeSoundRelease(voice);
    }
  }
  EXPECT_TRUE(shown) << kWords[place];
  EXPECT_TRUE(heard) << kVoices[place];
  for (int other = 0; other < 4; ++other) {
    if (other != place) {
      EXPECT_EQ(Ze3DTextFindRaceText(kWords[other])->state, uint32_t(ze3DTEXT_IDLE)) << kWords[other];
    }
  }
}

// ---- the countdown, the race texts and the screen shots on the loaded demo course ----------

// A clock that moves only when the test moves it.
uint32_t StillClock(void*) { return gMs; }

class RaceTexts : public RaceVisit {
 protected:
  void SetUp() override {
    RaceVisit::SetUp();
    if (HasFatalFailure()) return;
    ZeMenuGetFake()->results = {1, 3};
    ZeGameSetState(ZE_GAME_STATE_MENU);
    ZeAppSetInputContext(ZE_GAME_STATE_MENU);
    ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
    plat::ClockSetSource(StillClock, nullptr);
    ZeTimeResume();
    Step(0);
    ZeTimeReset();
  }
  void TearDown() override {
    plat::ClockSetSource(TestClock, nullptr);
    RaceVisit::TearDown();
  }
  // The engine clock moved on by ms, the game clock taking it in.
  static void Step(uint32_t ms) {
    gMs += ms;
    VxTimerUpdate();
  }
  // An engine frame of ms: every object updated.
  static void Frame(uint32_t ms) {
    Step(ms);
    VxObjectUpdateAll();
  }
  static float RowLength(const VxVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
};

TEST_F(RaceTexts, TheCountdownShowsEachWordForItsTimeOnTheGameClock) {
  VxCameraObject* camera = ZeGameCameraGet();
  ASSERT_NE(camera, nullptr);
  const auto update = [](uint32_t ms) {
    Step(ms);
    return Ze123GoCountdownUpdate();
  };
  ASSERT_EQ(Ze123GoCountdownStart(), 1);
  ASSERT_EQ(update(25), 1);
  ASSERT_EQ(ZeTimeGetTime() - ZeTimeGetPreviousTime(), 25u);
  EXPECT_EQ(Ze123GoGetStage(), 0);
  EXPECT_FLOAT_EQ(Ze123GoGetScale(), 0.15f);
  VxFrame* three = Ze123GoGetStageFrame(0);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->parent, camera->frame) << "the word hangs under the camera";
  EXPECT_NEAR(three->model.pos.y, 0.75f, 1e-4f);
  EXPECT_NEAR(three->model.pos.z, 5.0f, 1e-4f);
  EXPECT_NEAR(three->model.at.z, -1.0f, 1e-4f) << "turned towards the camera";
  ASSERT_EQ(update(25), 1);
  EXPECT_NEAR(Ze123GoGetScale(), 0.15f + 0.0875f, 1e-5f);
  // "2" takes over at 800 ms, "go!" at 2400 ms; the update past 3200 ms ends it.
  std::vector<int32_t> stages = {0};
  int updates = 2;
  while (update(25)) {
    ++updates;
    if (Ze123GoGetStage() != stages.back()) {
      stages.push_back(Ze123GoGetStage());
      EXPECT_EQ(Ze123GoGetElapsed(), uint32_t(800 * (stages.size() - 1)));
      EXPECT_FLOAT_EQ(Ze123GoGetScale(), 0.15f);
    }
    ASSERT_LT(updates, 200);
  }
  EXPECT_EQ(stages, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(updates + 1, 128);
  EXPECT_EQ(Ze123GoGetStage(), -1);
  EXPECT_EQ(Ze123GoGetStageFrame(3)->parent, nullptr) << "the last word taken down";
  EXPECT_EQ(Ze123GoCountdownUpdate(), 0);

  // A long frame counts 100 ms; a paused game clock changes nothing.
  ASSERT_EQ(Ze123GoCountdownStart(), 1);
  ASSERT_EQ(update(500), 1);
  EXPECT_EQ(Ze123GoGetElapsed(), 100u);
  ZeTimePause();
  EXPECT_EQ(update(25), 1);
  EXPECT_EQ(Ze123GoGetElapsed(), 100u);
  ZeTimeResume();
  EXPECT_EQ(update(25), 1);
  EXPECT_EQ(Ze123GoGetElapsed(), 125u);
  // Started again from its middle (a restart): the word showing comes down.
  ASSERT_EQ(Ze123GoGetStageFrame(0)->parent, camera->frame);
  ASSERT_EQ(Ze123GoCountdownStart(), 1);
  EXPECT_EQ(Ze123GoGetStageFrame(0)->parent, nullptr);
  EXPECT_EQ(Ze123GoGetStage(), -1);

  // Without laps there is no countdown.
  ZeGameGetSetup()->course.laps.ready = 0;
  ASSERT_EQ(Ze123GoCountdownStart(), 1);
  ZeGameGetSetup()->course.laps.ready = 1;
  Ze123GoSystemStop();
  ASSERT_EQ(Ze123GoSystemStart(), 1);
  EXPECT_EQ(Ze123GoCountdownUpdate(), 0);
}

TEST_F(RaceTexts, AShownTextGrowsThenFadesAndIgnoresAnotherShowUntilIdle) {
  Ze3DTextObject* t = Ze3DTextFindRaceText("stage complete");
  ASSERT_NE(t, nullptr);
  VxCameraObject* camera = ZeGameCameraGet();
  ASSERT_NE(camera, nullptr);
  Frame(10);
  EXPECT_EQ(t->state, uint32_t(ze3DTEXT_IDLE));
  Ze3DTextShow(t);
  const uint32_t start = t->phaseStart;
  EXPECT_EQ(t->state, uint32_t(ze3DTEXT_APPEARING));
  // Half-way through the appearing phase: half size, opaque, 3 up and 10 ahead of the camera.
  Frame(750);
  EXPECT_EQ(t->state, uint32_t(ze3DTEXT_APPEARING));
  EXPECT_NEAR(RowLength(t->placement.right), 0.5f, 1e-4f);
  EXPECT_NEAR(RowLength(t->placement.at), 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(t->opacity, 1.0f);
  const VxMatrix& c = camera->frame->world;
  EXPECT_NEAR(t->placement.pos.x, c.pos.x + 3 * c.up.x + 10 * c.at.x, 1e-3f);
  EXPECT_NEAR(t->placement.pos.y, c.pos.y + 3 * c.up.y + 10 * c.at.y, 1e-3f);
  EXPECT_NEAR(t->placement.at.x, -0.5f * c.at.x, 1e-4f) << "facing the camera";
  // A second show in either phase changes nothing.
  Ze3DTextShow(t);
  EXPECT_EQ(t->phaseStart, start);
  Frame(1500);
  EXPECT_EQ(t->state, uint32_t(ze3DTEXT_FADING));
  Ze3DTextShow(t);
  EXPECT_EQ(t->state, uint32_t(ze3DTEXT_FADING));
  Frame(750);
  EXPECT_NEAR(t->opacity, 0.5f, 1e-3f);
  EXPECT_NEAR(RowLength(t->placement.right), 1.0f, 1e-4f);
  Frame(750);
  EXPECT_EQ(t->state, uint32_t(ze3DTEXT_IDLE));
  Ze3DTextShow(t);
  EXPECT_EQ(t->state, uint32_t(ze3DTEXT_APPEARING));

  // Paused, the appearing word waits where it was.
  VxObjectSend(&t->world.header, zeMSG_RESET, 0, 0);
  EXPECT_EQ(t->state, uint32_t(ze3DTEXT_IDLE)) << "a reset hides it";
  Ze3DTextShow(t);
  Frame(300);
  ZeTimePause();
  for (int i = 0; i < 10; ++i) Frame(100);
  ZeTimeResume();
  Frame(450);
  EXPECT_EQ(t->state, uint32_t(ze3DTEXT_APPEARING));
  EXPECT_NEAR(RowLength(t->placement.right), 0.5f, 1e-4f);
}

TEST_F(RaceTexts, TheRaceResultPicksItsWordByModeResultAndPlace) {
  ZeGameControlObject* gc = ZeGCObjGet();
  ASSERT_NE(gc, nullptr);
  ZeSelectedCourse& course = ZeGameGetSetup()->course;
  const int32_t limit = ZeCourseDescriptionGetTimeLimit();
  ASSERT_GT(limit, 0);
  const struct Case {
    uint32_t code, mode, result, bots;
    int32_t place;
    float raceTime;
    const char* word;  // null: none
  } cases[] = {
      {3, GAMEMODE_TIMETRIAL, zeRACE_SIGNS_USED_UP, 0, 0, 10.0f, "game over"},
      {3, GAMEMODE_ARCADE, zeRACE_SIGNS_USED_UP, 1, 1, 10.0f, "game over"},
      {3, GAMEMODE_TIMETRIAL, zeRACE_LAPS_DONE, 0, 0, float(limit) + 0.9f, "stage complete"},
      {3, GAMEMODE_TIMETRIAL, zeRACE_LAPS_DONE, 0, 0, float(limit) + 1.0f, "time failure"},
      {3, GAMEMODE_ARCADE, zeRACE_LAPS_DONE, 1, 1, 10.0f, "winner"},
      {3, GAMEMODE_ARCADE, zeRACE_LAPS_DONE, 1, 2, 10.0f, "second"},
      {3, GAMEMODE_ARCADE, zeRACE_LAPS_DONE, 1, 3, 10.0f, "third"},
      {3, GAMEMODE_ARCADE, zeRACE_LAPS_DONE, 1, 4, 10.0f, "loser"},
      {3, GAMEMODE_ARCADE, zeRACE_LAPS_DONE, 0, 0, 10.0f, "game over"},
      {2, GAMEMODE_TIMETRIAL, zeRACE_LAPS_DONE, 0, 0, 10.0f, nullptr},  // time up: nothing
  };
  const char* words[] = {"game over", "winner",       "second",        "third",
                         "loser",     "time failure", "stage complete"};
  const uint32_t botsWere = course.botsCompete;
  for (const Case& c : cases) {
    for (const char* w : words) VxObjectSend(&Ze3DTextFindRaceText(w)->world.header, zeMSG_RESET, 0, 0);
    ZeGameSetMode(c.mode);
    course.botsCompete = c.bots;
    gc->result = c.result;
    gc->place = c.place;
    gc->raceTime = c.raceTime;
    EXPECT_EQ(Ze3DTextShowRaceResult(c.code), 1);
    for (const char* w : words) {
      const bool shown = Ze3DTextFindRaceText(w)->state != ze3DTEXT_IDLE;
      EXPECT_EQ(shown, c.word && std::strcmp(c.word, w) == 0)
          << w << " for mode " << c.mode << ", result " << c.result << ", place " << c.place
          << ", time " << c.raceTime;
    }
  }
  course.botsCompete = botsWere;
  ZeGameSetMode(GAMEMODE_TIMETRIAL);
}

TEST_F(RaceTexts, ShotsAreNumberedFromZeroWithEveryLoadAndAFailedSaveCounts) {
  const std::string game = plat::EngineToSystemPath(plat::GameFolder());
  const auto exists = [](const std::string& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
  };
  ASSERT_EQ(ZeScreenShotGetCounter(), 0u);
  EXPECT_EQ(ZeScreenShotTake(), 1);
  EXPECT_EQ(ZeScreenShotTake(), 1);
  EXPECT_TRUE(exists(game + "scrsht0.bmp"));
  EXPECT_TRUE(exists(game + "scrsht1.bmp"));
  EXPECT_EQ(ZeScreenShotGetCounter(), 2u);
  // Nowhere to write (no game folder, no writable folder): the number is used up all the same,
  // and the failure is told.
  const std::string was = plat::GameFolder();
  plat::SetGameFolder(plat::SystemToEnginePath(dir_ + "/no/such/folder") + "\\");
  setenv("XDG_DATA_HOME", (dir_ + "/DATA/SOUNDS/nowhere").c_str(), 1);
  ASSERT_TRUE(datakit::WriteFileBytes(dir_ + "/DATA/SOUNDS/nowhere", {1}));
  EXPECT_EQ(ZeScreenShotTake(), 0);
  EXPECT_TRUE(Logged("Screen shot: \"" + ZeScreenShotGetLastPath() + "\" cannot be written"));
  EXPECT_EQ(ZeScreenShotGetCounter(), 3u);
  EXPECT_FALSE(exists(dir_ + "/no/such/folder/scrsht2.bmp"));
  // A game folder that takes no files: the writable folder.
  setenv("XDG_DATA_HOME", (dir_ + "/xdg").c_str(), 1);
  EXPECT_EQ(ZeScreenShotTake(), 1);
  EXPECT_TRUE(exists(dir_ + "/xdg/brx2/scrsht3.bmp"));
  plat::SetGameFolder(was);
  // A new course load numbers from 0 again.
  ZeCourseUnload();
  ASSERT_EQ(ZeCourseLoad(), 1);
  EXPECT_EQ(ZeScreenShotGetCounter(), 0u);
  ASSERT_EQ(std::remove((game + "scrsht0.bmp").c_str()), 0);
  EXPECT_EQ(ZeScreenShotTake(), 1);
  EXPECT_TRUE(exists(game + "scrsht0.bmp"));
}

TEST_F(RaceTexts, AShotOfALaterRacePassesOverTheNamesAnEarlierOneTook) {
  const std::string game = plat::EngineToSystemPath(plat::GameFolder());
  const auto read = [](const std::string& p) {
    std::string bytes;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
      std::fclose(f);
    }
    return bytes;
  };
  // An earlier race's shots, and a folder that stands where a shot would go (any case).
  ASSERT_TRUE(datakit::WriteFileBytes(game + "scrsht0.bmp", {'o', 'n', 'e'}));
  ASSERT_TRUE(datakit::WriteFileBytes(game + "SCRSHT1.BMP", {'t', 'w', 'o'}));
  ASSERT_EQ(mkdir((game + "scrsht2.bmp").c_str(), 0755), 0);
  plat::PathCacheClear();
  ASSERT_EQ(ZeScreenShotGetCounter(), 0u);
  EXPECT_EQ(ZeScreenShotTake(), 1);
  EXPECT_TRUE(read(game + "scrsht0.bmp") == "one") << "the earlier shot was replaced";
  EXPECT_TRUE(read(game + "SCRSHT1.BMP") == "two") << "the earlier shot was replaced";
  EXPECT_EQ(read(game + "scrsht3.bmp").substr(0, 2), "BM");
  EXPECT_EQ(ZeScreenShotGetCounter(), 4u);
  EXPECT_EQ(ZeScreenShotTake(), 1);
  EXPECT_EQ(read(game + "scrsht4.bmp").substr(0, 2), "BM");
}

// The same race a few seconds on: each computer boat lays its own tail behind its stern, drawn
// with its own priorities, and the player's boat has none.
TEST_F(RaceVisit, InArcadeEachComputerBoatDrawsItsTailBehindIt) {
  ZeGameSetMode(GAMEMODE_ARCADE);
  ZeMenuGetFake()->results = {1, 3};
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 0);
  EXPECT_EQ(ZeBoatTailGet(reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0))), nullptr);
  for (int t = 0; t < 100; ++t) ASSERT_EQ(Turn(), 1);  // 3 s
  static std::set<uint32_t> drawn;
  drawn.clear();
  ZeBTailSetDrawWatch([](const VxImmMesh* m, void*) { drawn.insert(m->renderPriority); }, nullptr);
  ASSERT_EQ(Turn(), 1);
  ZeBTailSetDrawWatch(nullptr, nullptr);
  std::set<uint32_t> indexes;
  for (uint32_t slot = 1; slot <= 3; ++slot) {
    SCOPED_TRACE(slot);
    auto* b = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(slot));
    ASSERT_NE(b, nullptr);
    const ZeBoatTail* tail = ZeBoatTailGet(b);
    ASSERT_NE(tail, nullptr);
    EXPECT_GE(ZeBoatTailCountLines(tail), 2u);
    indexes.insert(tail->index);
    // The newest line's stern point lies behind the boat.
    const VxVector& s = tail->head->sternC[0];
    const VxMatrix& m = *b->matrix;
    EXPECT_LT((s.x - m.pos.x) * m.at.x + (s.z - m.pos.z) * m.at.z, 0.0f);
    EXPECT_TRUE(drawn.count(zeTAIL_PRIORITY_ARMS + tail->index) || drawn.count(zeTAIL_PRIORITY_FOAM + tail->index));
  }
  EXPECT_EQ(indexes.size(), 3u) << "no two tails share a priority";
}

// An arcade race on the demo course at high detail: every computer boat, once released and
// under way, throws spray.
TEST_F(RaceVisit, InArcadeEveryComputerBoatThrowsSpray) {
  ASSERT_EQ(ZeDisplaySetDetailLevel(2), 1);
  ZeGameSetMode(GAMEMODE_ARCADE);
  ZeMenuGetFake()->results = {1, 3};
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_PREPARE_TO_START, 10), 0);
  ASSERT_EQ(ZeSprayIsEnabled(), 1);
  ASSERT_GT(TurnUntil(ZE_GAME_STATE_NORMAL, 200), 0);
  ZeBoatObject* bots[3] = {};
  for (uint32_t slot = 1; slot <= 3; ++slot) {
    bots[slot - 1] = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(slot));
    ASSERT_NE(bots[slot - 1], nullptr);
  }
  uint32_t most[3] = {};
  for (int t = 0; t < 300; ++t) {
    ASSERT_EQ(Turn(), 1);
    for (int i = 0; i < 3; ++i) most[i] = std::max(most[i], ZeSprayGetActiveCount(&bots[i]->spray));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bots[i]->spray.ready, 1u) << i;
    EXPECT_GT(most[i], 0u) << "computer boat " << i << " threw no spray";
  }
}
