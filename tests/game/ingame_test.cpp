// The race's input bindings and input-actions object, and the in-game menus, over the engine
// (recording driver, objects, scripted input, clocks on a test clock) with the data kit's menu
// models: which bindings the open makes and the close removes, what Esc does in the countdown,
// the race and the menu, the game-wide actions by state, the menus' items, moves, highlight
// looks, zoom and actions, and the game clock standing exactly while a menu shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxtimer.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/runtime/vxskeleton.h"
#include "game/race/camera/zecamera.h"
#include "game/race/camera/zegamecamera.h"
#include "game/race/camera/zescrshot.h"
#include "game/race/cockpit/ze123go.h"
#include "game/shell/zesetup.h"
#include "game/race/cockpit/zeminimap.h"
#include "game/shell/zegame.h"
#include "game/shell/zeingmmn.h"
#include "game/shell/zeinput.h"
#include "game/shell/zetime.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/ingmmnwriters.h"
#include "tools/datakit/racewriters.h"

namespace {

// The fake clock's milliseconds. Time stands still unless Turn or Frame adds to it, so the tests
// can demand exact durations.
uint32_t gMs = 0;
uint32_t TestClock(void*) { return gMs; }

constexpr uint8_t kEsc = plat::key::Escape, kEnter = plat::key::Enter, kTab = plat::key::Tab,
                  kF11 = plat::key::F11, kDown = plat::key::Down;

// Notes the pause and resume messages and the opening time a resume carries.
std::vector<uint32_t> gMessages;
uint32_t gResumeArg = 0;
// Handler of a listener object that SetUp creates. The opening time is read through the pointer
// while the call runs; a resume with a null argument leaves gResumeArg at 0.
uint32_t WatchHandler(VxObject*, uint32_t message, uintptr_t arg1, uintptr_t) {
  if (message == zeMSG_PAUSE) gMessages.push_back(message);
  if (message == zeMSG_RESUME) {
    gMessages.push_back(message);
    gResumeArg = arg1 ? *reinterpret_cast<const uint32_t*>(arg1) : 0;
  }
  return 1;
}

// Fixture with the input, timer, game time, menu and camera systems open on the test clock. SetUp
// builds them up and CloseToolkits takes them down roughly in reverse; the game state, input
// context and clock source are global, so they are put back for the next test.
class InGame : public rendertest::Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    // A fatal failure in the base SetUp ends only that function, so without this test the set-up
    // would go on over a broken base.
    if (HasFatalFailure()) return;
    gMs = 50000;
    plat::ClockSetSource(TestClock, nullptr);
    plat::InputScriptReset();
    // The devices must be scripted before the input systems open below, because the open decides
    // whether the joystick bindings are made.
    if (joystick_) {
      plat::ScriptDevice keyboard, mouse, stick;
      mouse.kind = plat::InputDeviceKind::Mouse;
      mouse.subType = 2;
      stick.kind = plat::InputDeviceKind::Joystick;
      stick.subType = 6;
      ASSERT_TRUE(plat::InputScriptSetDevices({keyboard, mouse, stick}));
    }
    ASSERT_EQ(VxInputSystemOpen(nullptr, nullptr), 1);
    ASSERT_EQ(VxInputAcquireDevices(1), 1);
    ASSERT_EQ(VxTimerOpen(), 1);
    ASSERT_EQ(ZeTimeSystemOpen(), 1);
    VxTimerUpdate();
    uint32_t type = 0;
    // The listener is an ordinary object of its own type, so it receives the pause and resume
    // messages the way other engine objects do.
    ASSERT_EQ(VxObjectRegisterType(&type, WatchHandler, sizeof(VxObject), 0, 4), 1);
    ASSERT_NE(VxObjectCreate(type, 0, 0), nullptr);
    gMessages.clear();
    gResumeArg = 0;
    ASSERT_TRUE(datakit::WriteInGameMenuModels(dir_, dir_));
    // The menu models have just been written, so remembered path lookups are dropped before the
    // initialization searches for them.
    plat::PathCacheClear();
    ASSERT_EQ(ZeInputSystemOpen(), 1);
    ASSERT_EQ(ZeInGmMenuSystemOpen(), 1);
    ASSERT_EQ(ZeInputSystemInitialize(), 1);
    ASSERT_EQ(ZeInGmMenuSystemInitialize(), 1);
    Ze123GoSystemStop();
    // The race's camera 50, which the preparation to start puts on the player's boat.
    ASSERT_EQ(ZeCameraSystemOpen(), 1);
    LoadTable("camera.csv", datakit::CameraCsv());
    ASSERT_EQ(ZeGameCameraCreate(), 1);
    ZeGameStateReset();
  }
  void CloseToolkits() override {
    Ze123GoSystemStop();
    // The countdown test sets this flag in the global setup; left at 1 it would carry over into
    // the tests that follow.
    ZeGameGetSetup()->course.laps.ready = 0;
    ZeGameCameraDestroy();
    ZeCameraSystemClose();
    ZeInGmMenuSystemClose();
    ZeInputSystemUninitialize();
    ZeInputSystemClose();
    ZeTimeSystemClose();
    VxTimerSetCallback(nullptr);
    VxTimerClose();
    VxInputSystemClose();
    plat::InputScriptReset();
    VxInputSetContext(0);
    plat::ClockSetSource(nullptr, nullptr);
    plat::WindowClearEvents();
    ZeGameStateReset();
  }

  // One loop turn with the keys held, the clock moved on by ms first.
  static void Turn(std::vector<uint8_t> keys = {}, uint32_t ms = 30) {
    // Keys count as held only in the turns that list them, so Turn({kEsc}) followed by Turn() is a
    // press and a release. This path runs the whole game loop from the scripted devices, while
    // Frame skips devices and bindings and hands actions straight to the objects.
    plat::ScriptFrame f;
    f.keysDown = std::move(keys);
    plat::InputScriptQueue(f);
    plat::InputScriptStep();
    gMs += ms;
    ZeGameProcessFrame();
  }
  // One engine frame with the actions queued for it, the clock moved on by ms first.
  static void Frame(std::vector<uint32_t> actions = {}, uint32_t ms = 10) {
    // Last frame's actions are dropped first, so an action passed to Frame acts in that one frame
    // only.
    VxInputClearActions();
    for (uint32_t a : actions) {
      VxInputAction record{a, vxINPUT_KIND_KEYBOARD, 0, 0};
      VxInputQueueAction(&record);
    }
    gMs += ms;
    VxTimerUpdate();
    VxObjectUpdateAll();
  }
  // Engine frames of ms until the menu's state is no longer the given one; the engine
  // milliseconds that took.
  static uint32_t FramesWhile(uint32_t kind, uint32_t state, uint32_t ms = 1) {
    // Measured on the engine timer rather than by counting frames. With the default step of 1 ms
    // the result is exact to the millisecond; larger steps round it up to whole frames. The limit
    // of 5000 frames turns a menu that never changes state into a failed expectation instead of an
    // endless loop.
    const uint32_t start = VxTimerGetTime();
    for (int i = 0; i < 5000 && ZeInGmMenuGetInfo(kind).state == state; ++i) Frame({}, ms);
    return VxTimerGetTime() - start;
  }
  // Replaces the pause menu's model by one of these items, then makes the menus again.
  void PauseModel(const std::vector<std::string>& items) {
    // Only the pause menu's model file is overwritten; the other models written by SetUp stay.
    // Each item gets two textures, the plain one and one whose name ends in "!" for the
    // highlighted look.
    ASSERT_TRUE(datakit::WriteFileBytes(
        dir_ + "/InGmMn.ob", datakit::ClumpFile(datakit::InGameMenuClumpFile("InGmMn", items))));
    for (const std::string& item : items) {
      const std::string t = datakit::InGameMenuItemTexture(item);
      ASSERT_TRUE(
          datakit::WriteFileBytes(dir_ + "/" + t + ".bmp", datakit::InGameMenuItemBmp(false)));
      ASSERT_TRUE(
          datakit::WriteFileBytes(dir_ + "/" + t + "!.bmp", datakit::InGameMenuItemBmp(true)));
    }
    plat::PathCacheClear();
    ASSERT_EQ(ZeInGmMenuSystemInitialize(), 1);
  }
  static std::string MaterialName(uint32_t kind, const char* item) {
    // A missing material gives an empty name, so a comparison fails cleanly instead of reading
    // through a null pointer.
    VxMaterial* m = ZeInGmMenuGetItemMaterial(kind, item, 0);
    return m ? m->name : "";
  }
  // Shows the pause menu from the running race, fully open.
  static void OpenPauseMenu() {
    // The running state is set first because the menu takes the state before the in-game menu
    // state as the one to return to. ZeInGmMenuOpen does not set the game state itself, so both
    // calls are needed.
    ZeGameSetState(ZE_GAME_STATE_NORMAL);
    ZeGameSetState(ZE_GAME_STATE_IN_GAME_MENU);
    ZeInGmMenuOpen(1);
    FramesWhile(1, zeINGMMN_OPENING, 10);
  }

  // Set in a derived fixture's constructor, which runs before SetUp reads it.
  bool joystick_ = false;
};

// Whether a binding of the row exists: an identical one cannot be made again.
bool Bound(const ZeInputBindingRow& r) {
  // The probe relies on VxInputBind refusing a duplicate: a refusal means the row was already
  // there.
  if (!VxInputBind(r.action, r.context, r.control, r.flags)) return true;
  // Here the probe has made the binding itself, so it is taken out again and the check leaves the
  // bindings as it found them.
  VxInputUnbind(r.action, r.context, r.control, r.flags);
  return false;
}

class InGameJoystick : public InGame {
 protected:
  InGameJoystick() { joystick_ = true; }
};

TEST_F(InGame, KeyboardBindingsOnlyWithoutAJoystickAndTheCloseRemovesThem) {
  EXPECT_EQ(ZeInputHasJoystick(), 0);
  EXPECT_EQ(ZeInputHasJoystickBindings(), 0);
  uint32_t keys = 0, sticks = 0;
  const ZeInputBindingRow* k = ZeInputGetKeyboardBindings(&keys);
  const ZeInputBindingRow* j = ZeInputGetJoystickBindings(&sticks);
  // The fixed counts also keep the loops below from passing on an empty table.
  ASSERT_EQ(keys, 24u);
  ASSERT_EQ(sticks, 13u);
  for (uint32_t i = 0; i < keys; ++i) EXPECT_TRUE(Bound(k[i])) << "key row " << i;
  for (uint32_t i = 0; i < sticks; ++i) EXPECT_FALSE(Bound(j[i])) << "joystick row " << i;
  // The rows are read again after this close, so the tables must outlive the bindings.
  // CloseToolkits closes the system a second time, which therefore has to be harmless.
  ASSERT_EQ(ZeInputSystemClose(), 1);
  for (uint32_t i = 0; i < keys; ++i) EXPECT_FALSE(Bound(k[i])) << "key row " << i;
}

TEST_F(InGameJoystick, AJoystickAtOpenAddsItsBindingsAndTheCloseRemovesBoth) {
  EXPECT_EQ(ZeInputHasJoystick(), 1);
  EXPECT_EQ(ZeInputHasJoystickBindings(), 1);
  uint32_t keys = 0, sticks = 0;
  const ZeInputBindingRow* k = ZeInputGetKeyboardBindings(&keys);
  const ZeInputBindingRow* j = ZeInputGetJoystickBindings(&sticks);
  for (uint32_t i = 0; i < keys; ++i) EXPECT_TRUE(Bound(k[i])) << "key row " << i;
  for (uint32_t i = 0; i < sticks; ++i) EXPECT_TRUE(Bound(j[i])) << "joystick row " << i;
  ASSERT_EQ(ZeInputSystemClose(), 1);
  for (uint32_t i = 0; i < keys; ++i) EXPECT_FALSE(Bound(k[i])) << "key row " << i;
  for (uint32_t i = 0; i < sticks; ++i) EXPECT_FALSE(Bound(j[i])) << "joystick row " << i;
}

TEST_F(InGame, EscTappedInTheCountdownDoesNothingAndHeldIntoTheRaceOpensThePauseMenu) {
  // The real countdown, on a course with laps (3.2 s of 30 ms turns).
  ZeGameGetSetup()->course.laps.ready = 1;
  ASSERT_EQ(Ze123GoSystemStart(), 1);
  ZeGameSetState(ZE_GAME_STATE_PREPARE_TO_START);
  Turn();
  // One turn is enough to carry the preparation over into the countdown.
  ASSERT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_BEFORE_START_COUNTDOWN));
  Turn();
  // A tap: down for this turn, up again in the next, with the countdown still running.
  Turn({kEsc});
  Turn();
  int counting = 0;
  for (; counting < 200 && ZeGameGetState() != ZE_GAME_STATE_NORMAL; ++counting) Turn();
  // 3200 ms at 30 ms a turn is about 107 turns, and a few have passed before the counting starts.
  // A count above 100 shows that the tap did not cut the countdown short; the limit of 200 ends
  // the loop if the race never starts.
  EXPECT_GT(counting, 100);
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_NORMAL));
  EXPECT_EQ(ZeInGmMenuGetShownKind(), 0u);

  // Held from the countdown into the race.
  ZeGameSetState(ZE_GAME_STATE_PREPARE_TO_START);
  Turn();
  // Esc is down in each of these turns and never released, so the menu state must come from the
  // key being held when the race begins, not from a fresh press.
  for (int i = 0; i < 200 && ZeGameGetState() != ZE_GAME_STATE_IN_GAME_MENU; ++i) Turn({kEsc});
  ASSERT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_IN_GAME_MENU));
  // The loop stops as soon as the menu state is requested; the menu itself and its input context
  // are there after one more turn. Esc stays down so that the menu does not see a new press.
  Turn({kEsc});
  EXPECT_EQ(ZeInGmMenuGetShownKind(), 1u);
  EXPECT_EQ(VxInputGetContext(), zeINPUT_CONTEXT_IN_GAME_MENU);

  // Still held in the menu: no change, no choice. Released and pressed again: the default.
  for (int i = 0; i < 20; ++i) Turn({kEsc});
  EXPECT_EQ(ZeInGmMenuGetInfo(1).state, uint32_t(zeINGMMN_OPEN));
  Turn();
  Turn({kEsc});
  Turn();
  EXPECT_EQ(ZeInGmMenuGetInfo(1).state, uint32_t(zeINGMMN_CLOSING));
  // Another 600 ms, enough for the closing zoom to end and the chosen item to be carried out.
  for (int i = 0; i < 20; ++i) Turn();
  EXPECT_EQ(ZeInGmMenuGetInfo(1).state, uint32_t(zeINGMMN_HIDDEN));
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_NORMAL));  // "Continue"
  EXPECT_EQ(VxInputGetContext(), zeINPUT_CONTEXT_RACE);
}

TEST_F(InGame, EscDownEnterOnQuitEndsTheRace) {
  // State and input context are set by hand to start in the running race without a countdown.
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  VxInputSetContext(zeINPUT_CONTEXT_RACE);
  Turn();
  Turn({kEsc});
  Turn();
  Turn();
  ASSERT_EQ(ZeInGmMenuGetShownKind(), 1u);
  // Lets the opening zoom of 495 ms finish before the first move.
  for (int i = 0; i < 20; ++i) Turn();
  // The menu starts on its default, Continue, the last of the list, so one step down wraps round
  // to Quit.
  Turn({kDown});
  Turn();
  EXPECT_STREQ(ZeInGmMenuGetInfo(1).current, "Quit");
  Turn({kEnter});
  // The quit is carried out only once the closing zoom is over, so the loop waits up to 600 ms for
  // the state to leave the menu.
  for (int i = 0; i < 20 && ZeGameGetState() == ZE_GAME_STATE_IN_GAME_MENU; ++i) Turn();
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_CREDITS));
  EXPECT_EQ(ZeGameIsReturnToCourseMenu(), 0u);
}

TEST_F(InGame, F11AndTabReachTheirCommandsInTheRace) {
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  VxInputSetContext(zeINPUT_CONTEXT_RACE);
  Turn();
  // Both counters keep running from test to test, so only their differences are compared.
  const uint32_t shots = ZeScreenShotGetCounter(), maps = ZeMiniMapGetToggleCount();
  Turn({kF11, kTab});
  Turn({kF11, kTab});  // F11 fires while held, Tab only when pressed
  Turn();
  Turn();
  EXPECT_EQ(ZeScreenShotGetCounter() - shots, 2u);
  EXPECT_EQ(ZeMiniMapGetToggleCount() - maps, 1u);
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_NORMAL));
}

TEST_F(InGame, GameWideActionsByState) {
  // Each row sends one action in one state. The pause action opens the menu from the running race
  // but not from the countdown or after time is up, whereas the menu action also works in the
  // countdown and at game over. Action 9 stands for one that nothing here answers.
  const struct {
    uint32_t state;
    uint32_t action;
    bool menu;  // the in-game menu is requested
    uint32_t shots, maps;
  } cases[] = {
      {ZE_GAME_STATE_NORMAL, zeACTION_PAUSE, true, 0, 0},
      {ZE_GAME_STATE_BEFORE_START_COUNTDOWN, zeACTION_PAUSE, false, 0, 0},
      {ZE_GAME_STATE_TIMEUP, zeACTION_PAUSE, false, 0, 0},
      {ZE_GAME_STATE_NORMAL, zeACTION_IN_GAME_MENU, true, 0, 0},
      {ZE_GAME_STATE_BEFORE_START_COUNTDOWN, zeACTION_IN_GAME_MENU, true, 0, 0},
      {ZE_GAME_STATE_GAMEOVER, zeACTION_IN_GAME_MENU, true, 0, 0},
      {ZE_GAME_STATE_BEFORE_START_COUNTDOWN, zeACTION_SCREEN_SHOT, false, 1, 0},
      {ZE_GAME_STATE_TIMEUP, zeACTION_SCREEN_SHOT, false, 1, 0},
      {ZE_GAME_STATE_NORMAL, zeACTION_MINI_MAP, false, 0, 1},
      {ZE_GAME_STATE_NORMAL, 9, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << ", action " << c.action);
    ZeGameStateReset();
    ZeGameSetState(c.state);
    // Setting a state marks it as changed; the mark is cleared so that the frame starts from a
    // settled state.
    ZeGameClearStateChanged();
    const uint32_t shots = ZeScreenShotGetCounter(), maps = ZeMiniMapGetToggleCount();
    Frame({c.action});
    // Frame does not run the game loop, so the state seen here is the one the action's handler
    // requested directly.
    EXPECT_EQ(ZeGameGetState(), c.menu ? uint32_t(ZE_GAME_STATE_IN_GAME_MENU) : c.state);
    EXPECT_EQ(ZeScreenShotGetCounter() - shots, c.shots);
    EXPECT_EQ(ZeMiniMapGetToggleCount() - maps, c.maps);
  }
}

TEST_F(InGame, TheDefaultItemGoesByPriorityAndTheWalkStopsAtAnUnknownName) {
  // The rows drop the strongest name one by one, which gives the order Proceed, Continue, Restart,
  // QuitProceed, Quit, wherever the items stand in the model. With Continue, Logo, Proceed the
  // walk ends at Logo, so Proceed is never reached and Continue is the default. Names match
  // without regard to case but keep the model's spelling.
  const struct {
    std::vector<std::string> items;  // in the model's order
    const char* defaultItem;
    std::vector<std::string> list;  // the menu's list: the reverse of the model's order
  } cases[] = {
      {{"Quit", "QuitProceed", "Restart", "Continue", "Proceed"},
       "Proceed",
       {"Proceed", "Continue", "Restart", "QuitProceed", "Quit"}},
      {{"Quit", "Restart", "Continue"}, "Continue", {"Continue", "Restart", "Quit"}},
      {{"Quit", "QuitProceed", "Restart"}, "Restart", {"Restart", "QuitProceed", "Quit"}},
      {{"Quit", "QuitProceed"}, "QuitProceed", {"QuitProceed", "Quit"}},
      {{"Quit"}, "Quit", {"Quit"}},
      {{"Continue", "Logo", "Proceed"}, "Continue", {"Continue"}},
      {{"restart", "QUIT"}, "restart", {"QUIT", "restart"}},
      {{"Logo", "Continue"}, nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items.front() + " ... (" + std::to_string(c.items.size()) + ")");
    PauseModel(c.items);
    const ZeInGmMenuInfo info = ZeInGmMenuGetInfo(1);
    EXPECT_EQ(info.state, uint32_t(zeINGMMN_HIDDEN));
    if (c.defaultItem) {
      ASSERT_NE(info.defaultItem, nullptr);
      EXPECT_STREQ(info.defaultItem, c.defaultItem);
      EXPECT_STREQ(info.current, c.defaultItem);
      // The default item wears its highlighted look, named with "_!" at the end, while the menu is
      // still hidden.
      EXPECT_EQ(MaterialName(1, c.defaultItem), std::string(c.defaultItem) + "_!");
    } else {
      EXPECT_EQ(info.defaultItem, nullptr);
    }
    std::vector<std::string> list;
    for (uint32_t i = 0; i < info.itemCount; ++i) list.push_back(info.items[i]);
    EXPECT_EQ(list, c.list);
  }
}

TEST_F(InGame, MovesWrapBothWaysAndHighlightOnlyWhereALookExists) {
  // Takes away the highlighted texture of Restart alone, so two of the three items keep a pair of
  // looks. Restart can still be chosen but has nothing to change to.
  ASSERT_EQ(std::remove((dir_ + "/" + datakit::InGameMenuItemTexture("Restart") + "!.bmp").c_str()),
            0);
  plat::PathCacheClear();
  ASSERT_EQ(ZeInGmMenuSystemInitialize(), 1);
  EXPECT_EQ(ZeInGmMenuGetInfo(1).highlightPairs, 2u);
  OpenPauseMenu();
  ASSERT_EQ(ZeInGmMenuGetInfo(1).state, uint32_t(zeINGMMN_OPEN));
  // The list runs Quit, Restart, Continue; "next" follows it.
  const struct {
    uint32_t action;
    const char* current;
  } steps[] = {
      {zeACTION_MENU_NEXT, "Quit"},
      {zeACTION_MENU_PREVIOUS, "Continue"},
      {zeACTION_MENU_PREVIOUS_PAD, "Restart"},
      {zeACTION_MENU_PREVIOUS, "Quit"},
      {zeACTION_MENU_PREVIOUS, "Continue"},
      {zeACTION_MENU_NEXT_PAD, "Quit"},
      {zeACTION_MENU_NEXT, "Restart"},
      {9, "Restart"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "action " << s.action << " to " << s.current);
    Frame({s.action});
    EXPECT_STREQ(ZeInGmMenuGetInfo(1).current, s.current);
    for (const char* item : {"Continue", "Restart", "Quit"}) {
      // At most one item is lit. When Restart is current all three must look plain, which also
      // shows that the item just left has lost its highlight.
      const bool lit = std::strcmp(item, s.current) == 0 && std::strcmp(item, "Restart") != 0;
      EXPECT_EQ(MaterialName(1, item), lit ? std::string(item) + "_!" : std::string(item)) << item;
    }
  }
  // Two moves in one frame are both taken.
  Frame({zeACTION_MENU_NEXT, zeACTION_MENU_NEXT});
  // From Restart the first move leads to Continue and the second wraps to Quit; had only one been
  // taken, Continue would be current.
  EXPECT_STREQ(ZeInGmMenuGetInfo(1).current, "Quit");
}

TEST_F(InGame, TheZoomTakes495MsEachWayAndTheActionComesAfterTheClose) {
  // Each row opens a menu of one kind, makes its moves, chooses, and names the state that must
  // follow. Quitting leads to the credits from each kind tried, but the pause menu clears the
  // race-return flag where kinds 2 and 9 set it.
  const struct {
    uint32_t kind;
    uint32_t previous;  // the state before the in-game menu state
    uint32_t choice;    // action 11 (the default) or 14 after moves
    std::vector<uint32_t> moves;
    uint32_t state;       // requested after the close
    uint32_t courseMenu;  // the race-return flag after it (2: untouched)
  } cases[] = {
      {1, ZE_GAME_STATE_NORMAL, zeACTION_MENU_DEFAULT, {}, ZE_GAME_STATE_NORMAL, 2},
      {1, ZE_GAME_STATE_OUT_OF_TRACK, zeACTION_MENU_CURRENT, {}, ZE_GAME_STATE_OUT_OF_TRACK, 2},
      {1,
       ZE_GAME_STATE_NORMAL,
       zeACTION_MENU_CURRENT,
       {zeACTION_MENU_PREVIOUS},
       ZE_GAME_STATE_RESTART,
       2},
      {1,
       ZE_GAME_STATE_NORMAL,
       zeACTION_MENU_CURRENT,
       {zeACTION_MENU_NEXT},
       ZE_GAME_STATE_CREDITS,
       0},
      {2, ZE_GAME_STATE_FADE2BLACK, zeACTION_MENU_DEFAULT, {}, ZE_GAME_STATE_CREDITS, 1},
      {7,
       ZE_GAME_STATE_FADE2BLACK,
       zeACTION_MENU_CURRENT,
       {zeACTION_MENU_PREVIOUS},
       ZE_GAME_STATE_RESTART,
       2},
      {9,
       ZE_GAME_STATE_FADE2BLACK,
       zeACTION_MENU_CURRENT,
       {zeACTION_MENU_NEXT},
       ZE_GAME_STATE_CREDITS,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", state " << c.state);
    ZeGameStateReset();
    // The flag starts at the opposite of the expected value, so a menu that forgot to write it
    // would be noticed. Rows with 2 start at 1 and must still find it there.
    ZeGameSetReturnToCourseMenu(c.courseMenu == 1 ? 0 : 1);
    const uint32_t flagBefore = ZeGameIsReturnToCourseMenu();
    ZeGameSetState(c.previous);
    ZeGameSetState(ZE_GAME_STATE_IN_GAME_MENU);
    // With the mark cleared here, a changed state seen during the close could only come from the
    // menu acting too early.
    ZeGameClearStateChanged();
    gMessages.clear();
    ASSERT_EQ(ZeInGmMenuOpen(c.kind), 1);
    const uint32_t openedAt = VxTimerGetTime();
    EXPECT_EQ(gMessages, std::vector<uint32_t>{zeMSG_PAUSE});
    EXPECT_EQ(VxInputGetContext(), zeINPUT_CONTEXT_IN_GAME_MENU);
    Frame({}, 0);
    // With no time passed the menu stands at one hundredth of its full size of 300.
    EXPECT_NEAR(ZeInGmMenuGetInfo(c.kind).scale, 3.0f, 1e-3f);
    Frame({}, 245);
    // The size grows evenly from 3 to 300 in 495 ms, that is 0.6 for each millisecond: after 245
    // ms it is 3 + 147 = 150.
    EXPECT_NEAR(ZeInGmMenuGetInfo(c.kind).scale, 150.0f, 0.01f);
    // Fully open 495 ms after the open.
    EXPECT_EQ(FramesWhile(c.kind, zeINGMMN_OPENING) + 245, 495u);
    EXPECT_FLOAT_EQ(ZeInGmMenuGetInfo(c.kind).scale, 300.0f);
    EXPECT_EQ(ZeInGmMenuGetInfo(c.kind).returnState, c.previous);
    for (uint32_t m : c.moves) Frame({m});
    // The close is timed from this frame, so the 10 ms that Frame adds before its update do not
    // count towards the 495 below.
    Frame({c.choice});
    ASSERT_EQ(ZeInGmMenuGetInfo(c.kind).state, uint32_t(zeINGMMN_CLOSING));
    Frame({}, 300);
    // 300 ms into the close the choice is made but not carried out: the state is unchanged and the
    // pause has not been followed by a resume.
    EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_IN_GAME_MENU));
    EXPECT_EQ(ZeGameIsStateChanged(), 0u);
    EXPECT_EQ(gMessages, std::vector<uint32_t>{zeMSG_PAUSE});
    EXPECT_EQ(FramesWhile(c.kind, zeINGMMN_CLOSING) + 300, 495u);
    EXPECT_EQ(ZeInGmMenuGetShownKind(), 0u);
    EXPECT_NEAR(ZeInGmMenuGetInfo(c.kind).scale, 3.0f, 1e-3f);
    EXPECT_EQ(ZeGameGetState(), c.state);
    EXPECT_EQ(ZeGameIsReturnToCourseMenu(), c.courseMenu == 2 ? flagBefore : c.courseMenu);
    EXPECT_EQ(gMessages, (std::vector<uint32_t>{zeMSG_PAUSE, zeMSG_RESUME}));
    // The resume carries the engine time at which the menu opened, not the time at which it
    // closed.
    EXPECT_EQ(gResumeArg, openedAt);
  }
}

TEST_F(InGame, TheGameClockStandsExactlyWhileAMenuShows) {
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  Frame({}, 40);
  const uint32_t before = ZeTimeGetTime();
  ZeGameSetState(ZE_GAME_STATE_IN_GAME_MENU);
  ZeInGmMenuOpen(1);
  uint32_t frames = 0;
  while (ZeInGmMenuGetShownKind() && frames < 500) {
    // 60 frames of 17 ms are 1020 ms, so the choice falls well after the opening zoom, with the
    // menu resting fully open in between. The clock is thus watched through opening, waiting and
    // closing.
    Frame(frames == 60 ? std::vector<uint32_t>{zeACTION_MENU_DEFAULT} : std::vector<uint32_t>{},
          17);
    if (ZeInGmMenuGetShownKind()) {
      EXPECT_EQ(ZeTimeGetTime(), before) << "frame " << frames;
    }
    ++frames;
  }
  // The close needs 30 frames of 17 ms to cover 495 ms. The whole-number division gives 29, so the
  // loop must have run for more than 89 frames, which rules out a menu that vanished at the
  // choice.
  ASSERT_GT(frames, 60u + 495 / 17);
  // The frame in which the menu disappears adds nothing to the game clock either; only the frames
  // after it count, 51 ms for the three below.
  EXPECT_EQ(ZeTimeGetTime(), before);
  for (int i = 0; i < 3; ++i) Frame({}, 17);
  EXPECT_EQ(ZeTimeGetTime(), before + 3 * 17);
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_NORMAL));
}

TEST_F(InGame, AClosedMenuAtOnceLetsTheClockGoAndCarriesOutNothing) {
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  // With no menu showing there is nothing to close, and the call reports 0.
  EXPECT_EQ(ZeInGmMenuClose(), 0);
  Frame({}, 40);
  const uint32_t before = ZeTimeGetTime();
  ZeGameSetState(ZE_GAME_STATE_IN_GAME_MENU);
  OpenPauseMenu();
  ASSERT_EQ(ZeInGmMenuClose(), 1);
  EXPECT_EQ(ZeInGmMenuGetInfo(1).state, uint32_t(zeINGMMN_HIDDEN));
  // This close skips both the zoom and the current item's action, so the game stays in the menu
  // state until someone else sets another.
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_IN_GAME_MENU));
  Frame({}, 20);
  // Only the 20 ms frame after the close is added; the roughly half a second of zoom frames inside
  // OpenPauseMenu is not.
  EXPECT_EQ(ZeTimeGetTime(), before + 20);
  // A course unloaded under a menu leaves the clock going for the next race.
  OpenPauseMenu();
  ASSERT_EQ(ZeInGmMenuGetShownKind(), 1u);
  const uint32_t paused = ZeTimeGetTime();
  ZeInGmMenuSystemUninitialize();
  EXPECT_EQ(ZeInGmMenuGetShownKind(), 0u);
  Frame({}, 20);
  EXPECT_EQ(ZeTimeGetTime(), paused + 20);
}

TEST_F(InGame, AMenuOfAKindWithoutObjectOrModelDoesNothing) {
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  VxInputSetContext(zeINPUT_CONTEXT_RACE);
  // Both a kind without a model and a number far outside the kinds count as success, yet show no
  // menu and leave the race's input context in force.
  EXPECT_EQ(ZeInGmMenuOpen(3), 1);
  EXPECT_EQ(ZeInGmMenuOpen(99), 1);
  EXPECT_EQ(ZeInGmMenuGetShownKind(), 0u);
  EXPECT_EQ(VxInputGetContext(), zeINPUT_CONTEXT_RACE);
  EXPECT_EQ(ZeInGmMenuGetModelName(3), nullptr);
  // Each model missing in turn fails the start-up with a report that names it.
  for (const char* model : {"InGmMn", "IGMHal"}) {
    SCOPED_TRACE(model);
    // All models are written afresh in each round, so the one removed next is the only one
    // missing.
    ASSERT_TRUE(datakit::WriteInGameMenuModels(dir_, dir_));
    ASSERT_EQ(std::remove((dir_ + "/" + model + ".ob").c_str()), 0);
    plat::PathCacheClear();
    plat::LogCaptureBegin();
    EXPECT_EQ(ZeInGmMenuSystemInitialize(), 0);
    bool named = false;
    for (const std::string& line : plat::LogCaptured())
      if (line.find(model) != std::string::npos) named = true;
    EXPECT_TRUE(named);
    ZeInGmMenuSystemUninitialize();
  }
}

}  // namespace

namespace {

TEST_F(InGame, TheMenuJoinsTheCameraAndIsPlacedInFrontOfItOnlyOnceTheCameraIsPrepared) {
  VxCameraObject* camera = ZeGameCameraGet();
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(camera->frame, nullptr);
  VxCameraData* data = VxCameraGetData(camera->frame);
  ASSERT_NE(data, nullptr);
  // A viewport of 400 by 300 has its centre at (200, 150), which the expected offsets below start
  // from. A projection scale of 0 marks the camera as not yet prepared.
  data->nearDist = 0.5f;
  data->viewport[2] = 400;
  data->viewport[3] = 300;
  data->projectionScale = 0;
  VxMatrix& view = camera->frame->world;
  // The camera looks along -x with its right row on +z, so each axis of the menu's matrix shows up
  // in a different component.
  view.right = {0, 0, 1};
  view.up = {0, 1, 0};
  view.at = {-1, 0, 0};
  view.pos = {10, 2, -3};
  OpenPauseMenu();
  // The list is a ring closed by its own head: when the second step arrives back at the head, it
  // holds exactly one node.
  ASSERT_EQ(camera->postWorld.next->next, &camera->postWorld);  // one object listed
  auto* menu = static_cast<WorldObject*>(VxLListNodeOf(camera->postWorld.next)->payload);
  VxFrame* root = menu->clump->root;
  // A copy, because the render message may rewrite the matrix in place.
  const VxMatrix before = root->model;
  VxObjectSend(&menu->header, vxOBJMSG_RENDER, 0, 0);
  EXPECT_EQ(std::memcmp(&root->model.pos, &before.pos, sizeof before.pos), 0);

  data->projectionScale = 200;  // prepared
  VxObjectSend(&menu->header, vxOBJMSG_RENDER, 0, 0);
  const float W = float(VxDriverManagerGetScreenWidth()),
              H = float(VxDriverManagerGetScreenHeight());
  // The screen point (0.046875 W, 0.0625 H) is carried back to distance d. On a 640 by 480 screen
  // it is (30, 30), giving x = -170 / 200 * 0.6 = -0.51 and y = -120 / 200 * 0.6 = -0.36; the
  // scale s below comes to 300 * 0.6 / 200 = 0.9.
  const float d = 0.6f, x = (0.046875f * W - 200) / 200 * d, y = (0.0625f * H - 150) / 200 * d;
  const float s = W * 300 * 0.0015625f * d / 200;
  const VxMatrix& m = root->model;
  // Facing the camera: right -r, up u, at -a, each scaled.
  EXPECT_NEAR(m.right.z, -s, 1e-5f);
  EXPECT_NEAR(m.up.y, s, 1e-5f);
  EXPECT_NEAR(m.at.x, s, 1e-5f);
  // The eye moves d along the view, then against x on the right row and against y on the up row.
  // With the numbers above the menu lies at (9.4, 2.36, -2.49).
  EXPECT_NEAR(m.pos.x, 10 - d, 1e-4f);
  EXPECT_NEAR(m.pos.y, 2 - y, 1e-4f);
  EXPECT_NEAR(m.pos.z, -3 - x, 1e-4f);

  // Chosen and closed: off the camera's list.
  Frame({zeACTION_MENU_DEFAULT});
  FramesWhile(1, zeINGMMN_CLOSING, 10);
  EXPECT_EQ(camera->postWorld.next, &camera->postWorld);
}

// The placing in the world: refused, where a plain world object asks the landscape.
std::vector<uint32_t> gLandscape;
// Stands in for the landscape: it notes only the placing requests and answers 0 to everything.
uint32_t LandscapeHandler(VxObject*, uint32_t message, uintptr_t, uintptr_t) {
  if (message == vxOBJMSG_LANDSCAPE_PLACE) gLandscape.push_back(message);
  return 0;
}

TEST_F(InGame, AMenuRefusesToBePlacedInTheWorld) {
  ASSERT_EQ(VxLandscapeSystemOpen(LandscapeHandler), 1);
  VxObject* landscape = VxObjectCreate(VxLandscapeGetTypeId(), 0, 0);
  ASSERT_NE(landscape, nullptr);
  ASSERT_EQ(VxLandscapeSet(landscape), 1);
  // Forgets whatever creating and setting the landscape may have sent, so only the requests made
  // below are counted.
  gLandscape.clear();
  VxObject* menu = ZeInGmMenuGetObject(1);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(VxObjectSend(menu, vxOBJMSG_ADD_TO_WORLD, 0, 0), 0u);
  EXPECT_TRUE(gLandscape.empty());
  // The counter-check: a plain world object given the same message does ask the landscape, so the
  // empty list above comes from the menu's refusal and not from a listener that hears nothing.
  VxObject* plain = VxObjectCreate(VxWorldObjectGetTypeId(), 0, 0);
  ASSERT_NE(plain, nullptr);
  VxObjectSend(plain, vxOBJMSG_ADD_TO_WORLD, 0, 0);
  EXPECT_EQ(gLandscape.size(), 1u);
  VxObjectDestroy(plain);
  // Closed here because only this test opens the landscape system; the fixture's own closing does
  // not cover it.
  VxLandscapeSystemClose();
}

}  // namespace
