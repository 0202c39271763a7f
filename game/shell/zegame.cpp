/*
 * Runs the game as a state machine, one step of the current state for each call of
 * ZeGameProcessFrame. ZeGameSetState only records the new state and raises a changed flag; the
 * state's handler does its entry work while the flag is up and then clears it, so that work
 * happens once. Handlers also look at the previous state to tell how they were reached, for
 * example a fresh load from a restart. A race goes from preparation through countdown and normal
 * play to the results menu, and unloading leads back to the front-end menu. Frames of the race are
 * drawn by ZeGameFrameWork.
 */
#include "game/shell/zegame.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/graphics/vxgeomcons.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/runtime/vxskeleton.h"
#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/paths/vxflythru.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "engine/toolkits/water/vxwaves.h"
#include "game/race/boat/zeengrot.h"
#include "game/race/boat/zeengsnd.h"
#include "game/race/boat/zehuman.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/zecompbt.h"
#include "game/race/camera/zegamecamera.h"
#include "game/race/cockpit/ze123go.h"
#include "game/race/cockpit/ze3dtext.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/race/cockpit/zegmcpt.h"
#include "game/race/course/zefog.h"
#include "game/race/water/zeweather.h"
#include "game/shell/zeapp.h"
#include "game/shell/zeaudiolib.h"
#include "game/shell/zeconf.h"
#include "game/shell/zecourse.h"
#include "game/shell/zegmprg.h"
#include "game/shell/zeingmmn.h"
#include "game/shell/zeload.h"
#include "game/shell/zemain.h"
#include "game/shell/zemenu.h"
#include "game/shell/zemusic.h"
#include "game/shell/zesetup.h"
#include "game/shell/zetime.h"
#include "game/shell/zeworld.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/window.h"

namespace {

const ZeGameStateName kNames[] = {
    {"ZE_GAME_STATE_NA", ZE_GAME_STATE_NA},
    {"ZE_GAME_STATE_OFF", ZE_GAME_STATE_OFF},
    {"ZE_GAME_STATE_MENU", ZE_GAME_STATE_MENU},
    {"ZE_GAME_STATE_MENU_SELECT_COURSE", ZE_GAME_STATE_MENU_SELECT_COURSE},
    {"ZE_GAME_STATE_WORLD_LOADING", ZE_GAME_STATE_WORLD_LOADING},
    {"ZE_GAME_STATE_WORLD_CONVERT_LAYER1", ZE_GAME_STATE_WORLD_CONVERT_LAYER1},
    {"ZE_GAME_STATE_WORLD_POSTCONVERT_LAYER2", ZE_GAME_STATE_WORLD_POSTCONVERT_LAYER2},
    {"ZE_GAME_STATE_WEXTOBJECTS_INIT_LAYER3", ZE_GAME_STATE_WEXTOBJECTS_INIT_LAYER3},
    {"ZE_GAME_STATE_USINGEXT_INIT_LAYER4", ZE_GAME_STATE_USINGEXT_INIT_LAYER4},
    {"ZE_GAME_STATE_PREPARE_TO_START", ZE_GAME_STATE_PREPARE_TO_START},
    {"ZE_GAME_STATE_BEFORE_START_COUNTDOWN", ZE_GAME_STATE_BEFORE_START_COUNTDOWN},
    {"ZE_GAME_STATE_NORMAL", ZE_GAME_STATE_NORMAL},
    {"ZE_GAME_STATE_OUT_OF_TRACK", ZE_GAME_STATE_OUT_OF_TRACK},
    {"ZE_GAME_STATE_TIMEUP", ZE_GAME_STATE_TIMEUP},
    {"ZE_GAME_STATE_GAMEOVER", ZE_GAME_STATE_GAMEOVER},
    {"ZE_GAME_STATE_FADE2BLACK", ZE_GAME_STATE_FADE2BLACK},
    {"ZE_GAME_STATE_IN_GAME_MENU", ZE_GAME_STATE_IN_GAME_MENU},
    {"ZE_GAME_STATE_RESTART", ZE_GAME_STATE_RESTART},
    {"ZE_GAME_STATE_CREDITS", ZE_GAME_STATE_CREDITS},
    {"ZE_GAME_STATE_NEXT_RACE", ZE_GAME_STATE_NEXT_RACE},
    {"ZE_GAME_STATE_UNLOADING", ZE_GAME_STATE_UNLOADING},
    {"ZE_GAME_STATE_LAST", ZE_GAME_STATE_LAST},
};
constexpr uint32_t kNameCount = sizeof kNames / sizeof kNames[0];

// Over kLogoMs this comes to 0.0010472 * 3000 = 3.14 radians, half a turn.
constexpr float kLogoTurn = 0.0010472f;  // radians per millisecond
constexpr uint32_t kLogoMs = 3000;
constexpr float kWarmUpHeight = 4.0f;
constexpr uint32_t kRosterBoats = 4;

// Shared by all state handlers. Only one previous state is kept, so a handler that needs it must
// read it before calling ZeGameSetState. menuFailed stays set until ZeGameStateReset.
struct State {
  uint32_t current = 0;
  uint32_t previous = 0;
  uint32_t changed = 0;
  uint32_t paced = 0;  // platform time of the last paced frame
  uint32_t returnToCourse = 0;
  bool logoRunning = false;
  bool menuOpen = false;
  bool menuFailed = false;  // the front-end menu could not be opened once
  bool freshLoad = false;
};
State g;

struct TimedEvent {
  uint32_t duration;
  uint32_t start;
  uint32_t running;
} gEvent;

// The logo state has no row in kNames and is named here. The buffer is used only for an id without
// a name, and the result may point into it, so it must outlive the use of the result.
const char* TraceName(uint32_t id, char* buffer, size_t size) {
  if (id == ZE_GAME_STATE_LOGO) return "ZE_GAME_STATE_LOGO";
  if (const char* n = ZeGameGetStateName(id, kNames, kNameCount)) return n;
  std::snprintf(buffer, size, "%u", id);
  return buffer;
}

uint32_t SendToObject(VxObject* object, void* message) {
  VxObjectSend(object, *static_cast<uint32_t*>(message), 0, 0);
  return 2;
}

void SendToAll(uint32_t message) { VxObjectForAll(SendToObject, &message); }

// True once the pacing gate lets a frame through; notes its time.
bool PaceFrame() {
  const uint32_t now = plat::ClockMs();
  // Unsigned subtraction stays right when the clock wraps: from 4294967290 to 5 it gives 11 ms.
  if (now - g.paced < zeGAME_FRAME_GATE_MS) return false;
  g.paced = now;
  return true;
}

void ResetComputerBoats() {
  if (!ZeCourseDescriptionHasBotsCompetition()) return;
  ZeComputerBoatInitHumanTracking();
  CaBotsPrepareStart();
  ZeComputerBoatResetAll();
}

int StateLogo() {
  if (g.changed) {
    VxGeometryConstructorSystemStart();
    char folder[zeFOLDER_SIZE];
    ZeMainGetProgramFolder(folder, sizeof folder);
    const std::string path = std::string(folder) + "data\\menu\\com\\logo";
    VxFlyThroughOpen();
    const VxFlyThroughParams params{kLogoTurn, kLogoMs, 0};
    // A scene that does not start would step for ever: it counts as a logo that has ended.
    g.logoRunning = VxFlyThroughStart(path.c_str(), &params) != 0;
    ZeGameClearStateChanged();
  }
  // While the scene runs, each call is one step. Once it ends, or if it never started, the same
  // call closes everything down and moves on.
  if (g.logoRunning && VxFlyThroughStep()) return 1;
  g.logoRunning = false;
  VxFlyThroughStop();
  VxFlyThroughClose();
  VxGeometryConstructorSystemStop();
  // The cover goes up before the state changes, so it is already on while ZeMenuOpen works;
  // StateMenu takes it off afterwards.
  ZeMenuShowCover("MCOVER");
  ZeGameSetState(ZE_GAME_STATE_MENU);
  return 1;
}

int StateMenu() {
  if (g.changed) {
    if (g.menuFailed) {
      // The menu failed once already (the caller showed why): quit instead of trying again.
      plat::Event e;
      e.kind = plat::EventKind::CloseRequest;
      plat::WindowPostEvent(e);
      ZeGameClearStateChanged();
      return 1;
    }
    if (!ZeMenuOpen()) {
      // The changed flag is left up on purpose of the next call: it enters this block again, finds
      // menuFailed and posts the close request.
      g.menuFailed = true;
      return 0;
    }
    g.menuOpen = true;
    ZeMenuHideCover();
    ZeMenuSyncMusicGroup();
    if (g.returnToCourse && !ZeGmPrgIsJustCompleted()) VxMenuGoToFrame("FRAME_LOCATION", 0);
    // Zero makes the elapsed time the whole clock reading, so the first menu frame need not wait
    // for the gate.
    g.paced = 0;
    ZeGameClearStateChanged();
  }
  // After a failed opening menuOpen stays false, so calls made until the program closes do
  // nothing.
  if (!g.menuOpen || !PaceFrame()) return 1;
  const int r = ZeMenuProcess();
  // Result 1 keeps the menu open, and so does 3 when its choices cannot be applied. Result 2
  // closes the menu and quits; anything else closes it and goes on to load the course.
  if (r == 1) return 1;
  if (r == 3 && !ZeMenuApplyChoices()) return 1;
  ZeGameWaitMs(zeGAME_MENU_CLOSE_WAIT_MS);
  ZeMenuClose();
  g.menuOpen = false;
  if (r == 2) {
    plat::Event e;
    e.kind = plat::EventKind::CloseRequest;
    plat::WindowPostEvent(e);
    return 1;
  }
  // The load runs entirely inside this call. Whatever state is current when it returns becomes the
  // previous one, and StatePrepareToStart recognises a fresh load by it. A failed load goes to
  // unloading, which leads back to the menu.
  ZeGameSetState(ZE_GAME_STATE_MENU_SELECT_COURSE);
  ZeGameSetState(ZeCourseLoad() ? ZE_GAME_STATE_PREPARE_TO_START : ZE_GAME_STATE_UNLOADING);
  return 1;
}

// Draws the whole course once before the race: the game camera above every n-th way point.
void WarmUpCourse() {
  VxCameraObject* camera = ZeGameCameraGet();
  VxCoursePath* path = ZeCourseDescriptionGetCoursePath();
  if (!camera || !camera->frame || !path) return;
  const double points = double(path->count) + double(path->branchCount);
  VxFlyThroughCoursePathParams p{};
  p.camera = camera->frame;
  p.height = kWarmUpHeight;
  // Adding 0.5 before cutting rounds to the nearest step: 600 points give 10, and 100 points give
  // 1.67 + 0.5, cut to 2. The step grows with the course, which keeps the number of views down on
  // long ones.
  p.step = uint32_t(std::trunc(points / 60.0 + 0.5));
  VxFlyThroughCoursePath(path, &p);
}

int StatePrepareToStart() {
  if (g.changed) {
    // Noted now because the ZeGameSetState below overwrites the previous state. After a restart
    // the previous state is ZE_GAME_STATE_RESTART, so the warm-up is skipped.
    g.freshLoad = g.previous == ZE_GAME_STATE_USINGEXT_INIT_LAYER4;
    if (!ZeSoundIsMusicOff()) ZeMusicPlay();
    ResetComputerBoats();
    ZeGameClearStateChanged();
  }
  ZePlayerPlaceAtStart(0);
  // On failure the state stays current with its flag already cleared, so another call repeats the
  // placement and this attempt but not the entry work.
  if (!ZeGameCameraAttachToPlayer()) return 0;
  // The state is not yet normal, so this resume does not start music; the entry block above has
  // dealt with it.
  ZeGameResume();
  ZeAppSetInputContext(ZE_GAME_STATE_NORMAL);
  ZeGameSetState(ZE_GAME_STATE_BEFORE_START_COUNTDOWN);
  if (g.freshLoad) WarmUpCourse();
  ZeGameFrameWork();
  return 1;
}

int StateCountdown() {
  if (g.changed) {
    // One frame is drawn before the time reset, so the time it takes falls before the start of the
    // countdown.
    ZeGameFrameWork();
    ZeTimeReset();
    Ze123GoCountdownStart();
    ZeGameClearStateChanged();
    return 1;
  }
  ZeGameFrameWork();
  if (Ze123GoCountdownUpdate()) return 1;
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  return 1;
}

int StateNormal() {
  if (g.changed) {
    // Coming from any other state, such as the in-game menu, continues the race without sending
    // the start again.
    if (g.previous == ZE_GAME_STATE_PREPARE_TO_START ||
        g.previous == ZE_GAME_STATE_BEFORE_START_COUNTDOWN) {
      SendToAll(zeMSG_RACE_START);
      CaBotsStartRace();
    }
    g.paced = 0;
    ZeGameClearStateChanged();
  }
  if (!PaceFrame()) return 1;
  ZeGameFrameWork();
  return 1;
}

int StateTimeUpGameOver() {
  if (g.changed) {
    if (g.current == ZE_GAME_STATE_TIMEUP) {
      Ze3DTextShowRaceResult(2);
      ZeTimedEventStart(1000);
    } else {
      if (g.previous == ZE_GAME_STATE_IN_GAME_MENU) {
        // Ended under the pause menu: it goes before the results come.
        ZeInGmMenuClose();
        // This raises the changed flag for the next state, so the early return must not clear it.
        // The result text and the timed event are skipped.
        ZeGameSetState(ZE_GAME_STATE_FADE2BLACK);
        return 1;
      }
      Ze3DTextShowRaceResult(3);
      ZeTimedEventStart(4000);
    }
    if (VxObject* boat = ZePlayerGetObject(0)) {
      ZeBoatClearControls(boat);
      ZeEngineRotationReset(boat);
      ZeBoatClearInputFlags(boat);
    }
    ZeAppSetInputContext(g.current);
    ZeGameClearStateChanged();
  }
  // The race goes on being drawn behind the result text until the time is over: 1000 ms for time
  // up, 4000 ms for game over.
  if (ZeTimedEventIsRunning()) {
    ZeGameFrameWork();
    return 1;
  }
  ZeTimedEventStop();
  ZeGameSetState(ZE_GAME_STATE_FADE2BLACK);
  return 1;
}

// The results menu of a finished race, from the progression's answers.
uint32_t ResultsMenuKind() {
  const bool won = ZeGmPrgHasNewProgress() != 0;
  ZeCourseItem item{};
  const bool open = ZeGmPrgFindOpenCourse(&item) != 0;
  const int character = ZeGmPrgUnlockedCharacter();
  // Without new progress the answer is 2. With it, an unlocked character comes first whether or
  // not a course is open: character 2 gives 8. New progress with neither a character nor an open
  // course also gives 2.
  if (!(won && open)) return won && character > 0 ? 6 + uint32_t(character) : 2;
  if (character > 0) return 6 + uint32_t(character);
  // Tested in order, so a newly opened course gives 5 even after a reverse race at ace difficulty;
  // 6 remains when nothing special applies.
  if (ZeGmPrgOpenedNewCourse()) return 5;
  if (ZeGameGetSetup()->course.reverse && ZeGameGetDifficulty() == zeDIFFICULTY_ACE) return 4;
  return 6;
}

int StateInGameMenu() {
  if (g.changed) {
    // The previous state tells the two uses apart: after ZE_GAME_STATE_FADE2BLACK the race is over
    // and the results menu opens, otherwise it is the pause menu, kind 1.
    if (g.previous != ZE_GAME_STATE_FADE2BLACK) {
      ZeInGmMenuOpen(1);
      if (VxObject* boat = ZePlayerGetObject(0)) ZeHumanBoatClearInput(boat);
    } else {
      ZeInGmMenuOpen(ResultsMenuKind());
    }
    ZeGameClearStateChanged();
  }
  ZeGameFrameWork();
  return 1;
}

int StateRestart() {
  if (g.changed) {
    ZeTimedEventStop();
    ZeFogReapply();
    ZeOutOfTrackStop();
    ZeGmCptReset();
    SendToAll(zeMSG_RACE_START);
    SendToAll(zeMSG_RESET);
    ZePlayerPlaceAtStart(0);
    ResetComputerBoats();
    // Preparation starts the music again unless it is off, so a restarted race hears it from the
    // beginning.
    ZeMusicStopAndRewind();
    ZeGameClearStateChanged();
  }
  ZeGameSetState(ZE_GAME_STATE_PREPARE_TO_START);
  return 1;
}

int StateCredits() {
  if (g.changed) {
    ZeMusicStopAndRewind();
    ZeGameClearStateChanged();
  }
  ZeGameSetState(ZE_GAME_STATE_UNLOADING);
  return 1;
}

int StateUnloading() {
  if (g.changed) ZeGameClearStateChanged();
  ZeCourseUnload();
  // Shown once the course is gone and before the menu state begins, so it covers the time the menu
  // needs to open.
  ZeMenuShowCover("MCOVER");
  ZeGameSetState(ZE_GAME_STATE_MENU);
  ZeAppSetInputContext(ZE_GAME_STATE_MENU);
  return 1;
}

}  // namespace

// Only forgets the values: a menu or logo scene still open is not closed here, and the frame
// observer stays set.
void ZeGameStateReset() {
  g = State{};
  gEvent = TimedEvent{};
}

uint32_t ZeGameGetState() { return g.current; }
uint32_t ZeGameGetPreviousState() { return g.previous; }
int ZeGameMenuHasFailed() { return g.menuFailed ? 1 : 0; }
uint32_t ZeGameIsStateChanged() { return g.changed; }
void ZeGameClearStateChanged() { g.changed = 0; }

void ZeGameSetState(uint32_t id) {
  // Two buffers, because both ids may lack a name and their numbers are then needed at the same
  // time.
  char a[16], b[16], line[128];
  std::snprintf(line, sizeof line, "Game State was changed from %s to %s",
                TraceName(g.current, a, sizeof a), TraceName(id, b, sizeof b));
  plat::LogWrite(line);
  // Setting the state that is already current counts as a change too: previous equals current and
  // the entry work runs again.
  g.previous = g.current;
  g.current = id;
  g.changed = 1;
}

const char* ZeGameGetStateName(uint32_t id, const ZeGameStateName* table, uint32_t count) {
  if (!table) return nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (table[i].id == id) return table[i].name;
  return nullptr;
}

const ZeGameStateName* ZeGameGetStateNames(uint32_t* count) {
  if (count) *count = kNameCount;
  return kNames;
}

// A result of 0 can come only from the menu or from the preparation for the start; the other
// branches return 1.
int ZeGameProcessFrame() {
  switch (g.current) {
    case ZE_GAME_STATE_LOGO:
      return StateLogo();
    case ZE_GAME_STATE_MENU:
      return StateMenu();
    case ZE_GAME_STATE_PREPARE_TO_START:
      return StatePrepareToStart();
    case ZE_GAME_STATE_RESTART:
      return StateRestart();
    case ZE_GAME_STATE_BEFORE_START_COUNTDOWN:
      StateCountdown();
      return 1;
    case ZE_GAME_STATE_NORMAL:
      StateNormal();
      return 1;
    case ZE_GAME_STATE_OUT_OF_TRACK:
      ZeGameClearStateChanged();
      return 1;
    case ZE_GAME_STATE_TIMEUP:
    case ZE_GAME_STATE_GAMEOVER:
      StateTimeUpGameOver();
      return 1;
    case ZE_GAME_STATE_FADE2BLACK:
      // Lasts a single call and draws nothing; its use is to be the previous state by which
      // StateInGameMenu recognises a finished race.
      ZeGameSetState(ZE_GAME_STATE_IN_GAME_MENU);
      return 1;
    case ZE_GAME_STATE_IN_GAME_MENU:
      StateInGameMenu();
      return 1;
    case ZE_GAME_STATE_CREDITS:
      StateCredits();
      return 1;
    case ZE_GAME_STATE_UNLOADING:
      StateUnloading();
      return 1;
    default:  // below 2, above 21, the loader's 4 to 9 and 18: nothing
      return 1;
  }
}

namespace {
ZeGameFrameObserver gFrameObserver = nullptr;
void Tell(uint32_t point) {
  if (gFrameObserver) gFrameObserver(point);
}
}  // namespace

void ZeGameSetFrameObserver(ZeGameFrameObserver observer) { gFrameObserver = observer; }

// The observer is told 0 before any work, 1 after the skeleton step, 2 after the reflections and 3
// after the world is drawn.
int ZeGameFrameWork() {
  Tell(0);
  VxSkeletonProcessFrame();
  Tell(1);
  ZeWeatherEffectsRenderReflections();
  Tell(2);
  ZeWorldRender();
  Tell(3);
  return 1;
}

int ZeGamePause() {
  ZeCockpitSetActive(0);
  VxWavesEnableUpdate(0);
  ZeWeatherEffectsPause();
  for (uint32_t slot = 0; slot < kRosterBoats; ++slot)
    if (VxObject* boat = ZePlayerGetObject(slot)) ZeBoatEngineSoundPause(boat);
  // Pauses the track in any state, while ZeGameResume starts music only in the normal state with
  // music on. A caller that wants it back must set that state first.
  ZeAudioLibraryTrackPause();
  return 1;
}

int ZeGameResume() {
  ZeCockpitSetActive(1);
  VxWavesEnableUpdate(1);
  ZeWeatherEffectsResume();
  if (g.current == ZE_GAME_STATE_NORMAL && !ZeSoundIsMusicOff()) ZeMusicPlay();
  for (uint32_t slot = 0; slot < kRosterBoats; ++slot)
    if (VxObject* boat = ZePlayerGetObject(slot)) ZeBoatEngineSoundResume(boat);
  return 1;
}

void ZeGameSetReturnToCourseMenu(uint32_t on) { g.returnToCourse = on ? 1 : 0; }
uint32_t ZeGameIsReturnToCourseMenu() { return g.returnToCourse; }

int ZeTimedEventStart(uint32_t durationMs) {
  gEvent.duration = durationMs;
  gEvent.start = ZeTimeGetTime();
  gEvent.running = 1;
  return 1;
}

// The end is inclusive: with a duration of 1000, 1000 ms elapsed still counts as running and 1001
// does not. An expired event keeps its flag until it is stopped or restarted.
int ZeTimedEventIsRunning() {
  return gEvent.running && ZeTimeGetTime() - gEvent.start <= gEvent.duration ? 1 : 0;
}

int ZeTimedEventStop() {
  if (gEvent.running) gEvent = TimedEvent{};
  return 1;
}

void ZeGameWaitMs(uint32_t ms) {
  if (ZeMainIsClockVirtual()) {  // headless: the wait jumps to its end
    ZeMainClockAdvance(ms);
    return;
  }
  constexpr uint32_t kStepMs = 1;
  const uint32_t start = plat::ClockMs();
  uint32_t slept = 0;
  // Either limit ends the wait. The clock ends it early when sleeps overrun, as with 100 ms and
  // sleeps of 15 ms, about 7 passes; the count of requested sleep ends it if the clock stands
  // still.
  while (plat::ClockMs() - start < ms && slept < ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    slept += kStepMs;
  }
}
