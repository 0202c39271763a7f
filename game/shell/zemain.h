// The program: its command line, the single-instance lock, the machine checks, the one game
// window and the message loop that calls the game-state dispatcher on every idle turn while
// the application is active, and the window events that drive the game (pause on
// deactivation, close requests, credits skipping). Also the program's place: the folder the
// game's data and settings are read from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

// The game folder (engine path text ending in a backslash) into buffer; 0 with "" when it
// does not fit.
int ZeMainGetProgramFolder(char* buffer, uint32_t size);

// The game's instance for the libraries: an address inside the program, which names the
// program (and so the game folder) to them.
void* ZeMainGetInstance();

// The window's native handle (null headless), the application-active flag, the title.
void* ZeMainGetWindow();
uint32_t ZeMainIsActive();
const char* ZeMainGetTitle();
uint32_t ZeMainGetWindowWidth();
uint32_t ZeMainGetWindowHeight();
void ZeMainShowCursor();
void ZeMainHideCursor();

// ---- Command line ----
struct ZeMainOptions {
  std::string data;  // the game folder (system path); empty: the program folder
  bool window = false;
  bool headless = false;
  std::string script;      // system path of the input script (headless)
  uint32_t maxFrames = 0;  // 0: no limit
  bool seedGiven = false;
  uint32_t seed = 0;
  std::string log;  // system path of the engine log
  // A race straight away, without logo or menu.
  std::string race;  // the course's folder name under DATA\LEVELS; empty: the menu
  bool reverse = false;
  uint32_t mode = 0;        // GAMEMODE_ARCADE or GAMEMODE_TIMETRIAL
  uint32_t difficulty = 0;  // 0..2
  std::string character = "nessa";
  bool autopilot = false;
  std::string scriptOut;  // the held keys written as an input script
  bool exitAfterRace = false;
  std::string raceLog;
  uint32_t raceWidth = 640, raceHeight = 480;  // the race's display mode when none is stored
};
// 1, or 0 with the reason in *error.
int ZeMainParseCommandLine(int argc, const char* const* argv, ZeMainOptions* options,
                           std::string* error);

// One line "TURN COMMAND" of an input script: keys held from that turn on (none lets go),
// or a window event posted at that turn. Turns count the loop's idle turns from 0.
struct ZeMainScriptLine {
  enum Kind { Keys, Close, Activate, Deactivate };
  uint32_t turn = 0;
  Kind kind = Keys;
  std::vector<uint8_t> keys;
};
// 1, or 0 with "line N: ..." in *error. Blank lines and lines starting with '#' are skipped.
int ZeMainParseScript(const std::string& text, std::vector<ZeMainScriptLine>* lines,
                      std::string* error);

// ---- Machine checks ----
struct ZeMainMachine {
  uint64_t memoryBytes = 0;  // 0: unknown, passes
  int cpuFamily = 0;
  int mmx = 0;
  uint32_t desktopBits = 0;
};
// The running machine's facts.
ZeMainMachine ZeMainReadMachine();
// Shows the first failure's box (caption the title); 1 when all pass.
int ZeMainCheckSystem(const ZeMainMachine& machine);
// The component version of a system file; 0 when it has none.
using ZeMainVersionProvider = int (*)(const char* file, uint32_t* major, uint32_t* minor);
// null restores the default, which answers 7.0 for every component.
void ZeMainSetVersionProvider(ZeMainVersionProvider provider);
int ZeMainCheckDirectX();

// ---- Window events ----
int ZeMainOnActivate(int active);
int ZeMainOnActivateApp(int active);
int ZeMainOnClose();
int ZeMainOnKeyDown(uint32_t key);
// Runs an event's handler; 0 once the loop must end (the window was destroyed or quit).
int ZeMainHandleEvent(const plat::Event& event);

// The headless clock: virtual, advanced a frame gate each loop turn; a wait jumps to its end.
uint32_t ZeMainIsClockVirtual();
void ZeMainClockAdvance(uint32_t ms);

// The whole program: 0 after a clean end, 1 when the start-up failed.
int ZeMainRun(const ZeMainOptions& options);
