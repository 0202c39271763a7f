// The game-state machine: one global state that the message loop advances a turn at a time
// through ZeGameProcessFrame, each state's handler doing its entry work once (on the first
// turn after the request) and then its per-turn work. The menu and the running race draw a
// frame at most every 25 ms of the platform clock. Also the game's object messages, the race
// frame, the race pause and resume, the one timed event of a race, and the game's waits.
#pragma once
#include <cstdint>

enum : uint32_t {
  ZE_GAME_STATE_NA = 0,
  ZE_GAME_STATE_OFF = 1,
  ZE_GAME_STATE_LOGO = 2,
  ZE_GAME_STATE_MENU = 3,
  ZE_GAME_STATE_MENU_SELECT_COURSE = 4,
  ZE_GAME_STATE_WORLD_LOADING = 5,
  ZE_GAME_STATE_WORLD_CONVERT_LAYER1 = 6,
  ZE_GAME_STATE_WORLD_POSTCONVERT_LAYER2 = 7,
  ZE_GAME_STATE_WEXTOBJECTS_INIT_LAYER3 = 8,
  ZE_GAME_STATE_USINGEXT_INIT_LAYER4 = 9,
  ZE_GAME_STATE_BEFORE_START_COUNTDOWN = 10,
  ZE_GAME_STATE_PREPARE_TO_START = 11,
  ZE_GAME_STATE_NORMAL = 12,
  ZE_GAME_STATE_OUT_OF_TRACK = 13,
  ZE_GAME_STATE_TIMEUP = 14,
  ZE_GAME_STATE_GAMEOVER = 15,
  ZE_GAME_STATE_FADE2BLACK = 16,
  ZE_GAME_STATE_CREDITS = 17,
  ZE_GAME_STATE_NEXT_RACE = 18,
  ZE_GAME_STATE_IN_GAME_MENU = 19,
  ZE_GAME_STATE_RESTART = 20,
  ZE_GAME_STATE_UNLOADING = 21,
  ZE_GAME_STATE_LAST = 22,
};

// The game's object messages (ids from 0x800000 go to the root type first).
enum : uint32_t {
  zeMSG_RACE_START = 11,  // also the fly objects' reset, which relies on this id
  zeMSG_SET_TRANSFORM = 0x401,
  zeMSG_PAUSE = 0x403,
  zeMSG_RESUME = 0x404,
  zeMSG_HIT_BY_BOAT = 0x407,
  zeMSG_PRELOAD = 0x409,
  zeMSG_RACE_OVER = 0x40C,
  zeMSG_GATE_RESULT = 0x40D,
  zeMSG_FRAGMENT_INIT = 0x40E,
  zeMSG_GET_VELOCITY = 100025,
  zeMSG_RESET = 0x800100,
};

// The pacing gate of the menu and the race, in platform milliseconds.
constexpr uint32_t zeGAME_FRAME_GATE_MS = 25;
// The pause between a menu choice and the menu's close.
constexpr uint32_t zeGAME_MENU_CLOSE_WAIT_MS = 588;

struct ZeGameStateName {
  const char* name;
  uint32_t id;
};

// Back to the start-up record: every state word 0, no menu open, no flags (application
// open, before the first request).
void ZeGameStateReset();

uint32_t ZeGameGetState();
uint32_t ZeGameGetPreviousState();
// 1 once the front-end menu could not be opened: the game then quits.
int ZeGameMenuHasFailed();
uint32_t ZeGameIsStateChanged();
void ZeGameClearStateChanged();
// previous := current, current := id, changed := 1; no check of the id. Traces the change to
// the engine log.
void ZeGameSetState(uint32_t id);
// Linear search of the pairs; null when absent (the logo, id 2, has no name in the table).
const char* ZeGameGetStateName(uint32_t id, const ZeGameStateName* table, uint32_t count);
// The game's own table (22 pairs) and its length.
const ZeGameStateName* ZeGameGetStateNames(uint32_t* count);

// Runs the current state's handler; 0 when the frame failed (the caller shows "Unable to
// process game" and requests UNLOADING), else 1.
int ZeGameProcessFrame();

// Told the points of every frame's work, for the race benchmark (null: nobody): 0 before the
// update, 1 after it, 2 after the reflection pass, 3 after the world render.
using ZeGameFrameObserver = void (*)(uint32_t point);
void ZeGameSetFrameObserver(ZeGameFrameObserver observer);
// One race frame: the engine frame, the reflection pass, the world render.
int ZeGameFrameWork();
int ZeGamePause();
int ZeGameResume();

// The race-return flag: set when the player leaves a race to choose another course, cleared
// when he quits it; the menu reads it when it next opens.
void ZeGameSetReturnToCourseMenu(uint32_t on);
uint32_t ZeGameIsReturnToCourseMenu();

// The one timed event, on game time.
int ZeTimedEventStart(uint32_t durationMs);
int ZeTimedEventIsRunning();
int ZeTimedEventStop();

// Waits ms platform milliseconds (plat::ClockMs) in short sleeps, dispatching nothing: events
// stay queued for the message loop. A clock that does not move (a virtual one) cannot hold
// the game: the wait also ends once that long has been slept.
void ZeGameWaitMs(uint32_t ms);
