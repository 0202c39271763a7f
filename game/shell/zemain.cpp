/*
 * Takes the program from its command line to its exit code. ZeMainRun puts the start-up steps in a
 * fixed order (paths, log, lock, output files, machine checks, window, game), runs the turn loop
 * and closes everything again. In each turn, due script lines become held keys or window events,
 * ZeMainHandleEvent turns events into game-state changes, and one game frame runs if the
 * application is active. The handlers and the loop share the global g, whose active flag gates the
 * frames and whose quit flag ends the loop. The two parsers do not touch g: they fill the options
 * and the script lines that the run later reads.
 */
#include "game/shell/zemain.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "engine/core/vxcommon.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/core/vxrandom.h"
#include "game/race/zeautopilot.h"
#include "game/race/zeracelog.h"
#include "game/shell/zeapp.h"
#include "game/shell/zecourse.h"
#include "game/shell/zeload.h"
#include "game/shell/zereplay.h"
#include "game/shell/zesetup.h"
#include "game/shell/zeconf.h"
#include "game/shell/zedisplay.h"
#include "game/shell/zegame.h"
#include "game/shell/zemusic.h"
#include "game/shell/zerandom.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gfx/adapter.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/message.h"
#include "platform/system.h"

namespace {

constexpr const char* kTitle = "Brackwater Regattix 2";
constexpr const char* kClassName = "Zeta2Class";
constexpr uint32_t kWidth = 640, kHeight = 480;
// 31 MB, one below the 32 that the message names, so a machine reporting slightly less than its
// full 32 MB still passes.
constexpr uint64_t kMinMemory = 0x1F00000;
constexpr const char* kLockFile = "brx2.lock";
// The render driver's texture swap files, the only files the program deletes.
constexpr const char* kSwapFilePattern = "~dr????.tmp";
// In milliseconds. If nothing else moves the clock, headless turn n reads 1000 plus n frame gates.
constexpr uint32_t kVirtualClockStart = 1000;
constexpr uint32_t kRaceDepth = 16;
// The autopilot's pause lasts this many loop turns.
constexpr uint32_t kPauseTurns = 40;

// State shared by the event handlers and the loop. ZeMainRun assigns a fresh one at its start, so
// a second run in the same process does not inherit a set quit flag.
struct Main {
  uint32_t active = 0;
  bool quit = false;
  bool virtualClock = false;
  uint32_t clock = 0;
  ZeMainVersionProvider versions = nullptr;
};
Main g;

uint32_t VirtualClock(void*) { return g.clock; }

// 7.0 passes every row of kComponents, since none asks for more than 4.6.
int DefaultVersion(const char*, uint32_t* major, uint32_t* minor) {
  *major = 7;
  *minor = 0;
  return 1;
}

// The lowest version accepted of a system file; minor counts only when the major numbers are
// equal.
struct ComponentRow {
  const char* file;
  uint32_t major, minor;
};
constexpr ComponentRow kComponents[] = {
    {"d3dim.dll", 4, 6}, {"Ddraw.DLL", 4, 6}, {"Dsound.dll", 4, 5}, {"Dinput.dll", 4, 5}};

void Box(const std::string& text) { plat::MessageShow(kTitle, text); }

// Decimal only: a turn or count written with a leading zero ("010") is not read as octal.
bool ParseNumber(const std::string& text, uint32_t max, uint32_t* out) {
  // strtoull accepts a minus sign and wraps the value round, so signs are refused before it is
  // called.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but never clears it; an old error would otherwise refuse a
  // good number.
  errno = 0;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  // A character left over refuses "12x" and also text without digits. The range is tested in 64
  // bits before the cast: with max 4294967295, the text "4294967296" is refused instead of
  // becoming 0.
  if (errno || *end || n > max) return false;
  *out = uint32_t(n);
  return true;
}

// Read in both directions: KeyScriptName goes from code to name, ParseKey from name to code. A
// name added here therefore works for written and read scripts alike.
struct KeyName {
  const char* name;
  uint8_t code;
};
constexpr KeyName kKeyNames[] = {
    {"Escape", plat::key::Escape},   {"Digit1", plat::key::Digit1},
    {"Digit0", plat::key::Digit0},   {"Backspace", plat::key::Backspace},
    {"Tab", plat::key::Tab},         {"Enter", plat::key::Enter},
    {"Space", plat::key::Space},     {"F1", plat::key::F1},
    {"F2", plat::key::F2},           {"Numpad8", plat::key::Numpad8},
    {"Numpad2", plat::key::Numpad2}, {"F11", plat::key::F11},
    {"F12", plat::key::F12},         {"NumpadEnter", plat::key::NumpadEnter},
    {"Up", plat::key::Up},           {"Left", plat::key::Left},
    {"Right", plat::key::Right},     {"Down", plat::key::Down},
};

// The script's name of a key: a name of the table, else its code.
std::string KeyScriptName(uint8_t code) {
  // What this writes, ParseKey reads back: a key outside the table, such as a letter, goes out as
  // its decimal code.
  for (const KeyName& k : kKeyNames)
    if (k.code == code) return k.name;
  return std::to_string(code);
}

// A key of keys.h by name, a letter by itself, or a code number 1 to 255.
bool ParseKey(const std::string& token, uint8_t* out) {
  // Names are tried first, in any case of letters, then single letters, then codes. A lone digit
  // is therefore a code: "1" means key code 1, while the digit key is "Digit1".
  for (const KeyName& k : kKeyNames) {
    if (strcasecmp(k.name, token.c_str()) == 0) {
      *out = k.code;
      return true;
    }
  }
  // The cast matters because isalpha is undefined for negative char values, which bytes above 127
  // can be.
  if (token.size() == 1 && std::isalpha(static_cast<unsigned char>(token[0]))) {
    *out = plat::KeyForCharacter(token[0]);
    // Code 0 stands for no key, so a letter without one is refused, as the number 0 is below.
    return *out != 0;
  }
  uint32_t n = 0;
  if (!ParseNumber(token, 255, &n) || n == 0) return false;
  *out = uint8_t(n);
  return true;
}

// Names are gathered first and removed after closedir, so the folder does not change while it is
// being read. Each question mark of the pattern stands for exactly one character and case is
// ignored: "~DR12AB.TMP" goes, "~dr123.tmp" stays. A folder that cannot be opened or a file that
// cannot be removed is passed over.
void DeleteSwapFiles(const std::string& systemFolder) {
  if (systemFolder.empty()) return;
  DIR* dir = opendir(systemFolder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir))
    if (fnmatch(kSwapFilePattern, e->d_name, FNM_CASEFOLD) == 0) names.push_back(e->d_name);
  closedir(dir);
  for (const std::string& n : names) std::remove((systemFolder + "/" + n).c_str());
}

// Runs at both ends of ZeMainRun, so files left by a run that broke off go at the next start. The
// first two folders are engine paths and need converting; the writable folder is used as it comes.
void DeleteAllSwapFiles() {
  DeleteSwapFiles(plat::EngineToSystemPath(plat::ProgramFolder()));
  DeleteSwapFiles(plat::EngineToSystemPath(plat::GameFolder()));
  DeleteSwapFiles(plat::WritableFolder(false));
}

// Fills lines from a script file; 0 with a reason that names the path, whether the reading or the
// parsing failed.
bool ReadScript(const std::string& path, std::vector<ZeMainScriptLine>* lines, std::string* error) {
  // A folder opens like a file and fails only on reading: read errors count as well.
  std::FILE* in = std::fopen(path.c_str(), "rb");
  std::string text;
  bool read = in != nullptr;
  while (read) {
    char chunk[4096];
    const size_t n = std::fread(chunk, 1, sizeof chunk, in);
    text.append(chunk, n);
    // A short read is the end of the file or an error, and ferror tells which. A file of exactly
    // 4096 bytes takes a second read that returns 0 bytes.
    if (n < sizeof chunk) {
      read = std::ferror(in) == 0;
      break;
    }
  }
  if (in) std::fclose(in);
  if (!read) {
    *error = "the script " + path + " cannot be read";
    return false;
  }
  if (!ZeMainParseScript(text, lines, error)) {
    *error = "the script " + path + ": " + *error;
    return false;
  }
  return true;
}

// The choices of --race put into the set-up as the menu's would be, the generator reset as
// a replay's start resets it, and the course loaded as the menu's "RACE" loads it. 1 when the
// course loaded.
int StartRace(const ZeMainOptions& o) {
  // The course name is stored in capitals, while the folder path keeps the spelling given on the
  // command line.
  const std::string program = plat::GameFolder();
  std::string name = o.race;
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  ZeCourseDescriptionSetName(name.c_str());
  ZeCourseDescriptionSetFolder((program + "DATA\\LEVELS\\" + o.race).c_str());
  ZeCourseDescriptionSetReverse(o.reverse ? 1 : 0);
  ZeGameSetMode(o.mode);
  ZeGameSetDifficulty(o.difficulty);
  ZeCharacterDescriptionSetName(o.character.c_str());
  ZeCharacterDescriptionSetFolder((program + "DATA\\CHARACTR\\" + o.character).c_str());
  // The menu's display frame would choose the race's mode: without it the stored one, else the
  // size asked for on the default device.
  uint32_t width = 0, height = 0, depth = 0;
  ZeDisplayGetMode(&width, &height, &depth);
  if (!width || !height) {
    ZeDisplaySetSettings("", "", o.raceWidth, o.raceHeight, kRaceDepth);
    // When no device is found no mode is set here, and the load is tried all the same.
    int32_t driver = -1, device = -1;
    if (ZeDisplayFindDevice(&driver, &device)) {
      ZeDisplaySetDevice(uint32_t(driver), uint32_t(device));
      ZeDisplaySwitchMode(driver, device, o.raceWidth, o.raceHeight, kRaceDepth);
    }
  }
  VxRandomReset();
  ZeRaceLogCourseStarted();
  ZeAutopilotReset();
  ZeGameSetState(ZE_GAME_STATE_MENU_SELECT_COURSE);
  // A recording or playback starts right before the load (it resets the generator again).
  const int loaded = ZeReplayBeginRace() && ZeCourseLoad();
  // A load can fail with some components already open, so failure asks for the unloading state
  // rather than going back to the menu. The load is skipped altogether when the recording or
  // playback could not begin.
  ZeGameSetState(loaded ? ZE_GAME_STATE_PREPARE_TO_START : ZE_GAME_STATE_UNLOADING);
  return loaded;
}

// A relative path from where the program started: the run enters the game folder later.
std::string FromStartFolder(const std::string& path) {
  // Empty stays empty, because an empty path means that the option was not given. When the current
  // folder cannot be read, the path is returned as it was.
  if (path.empty() || path[0] == '/') return path;
  char here[4096];
  if (!getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

// Reports a start-up failure where a player sees it.
int StartFailed(const std::string& why) {
  // Returns 1 so that a caller can report and set its exit code in one expression. The checks
  // after the loop use it too.
  std::fprintf(stderr, "brx2: %s\n", why.c_str());
  plat::LogWrite("brx2: " + why);
  return 1;
}

}  // namespace

int ZeMainGetProgramFolder(char* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  const std::string folder = plat::GameFolder();
  // Equal is already too long, since the ending zero needs a byte: a folder of 12 characters needs
  // a buffer of 13.
  if (folder.size() >= size) {
    buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return 1;
}

void* ZeMainGetInstance() { return reinterpret_cast<void*>(&ZeMainGetInstance); }
void* ZeMainGetWindow() { return plat::WindowNativeHandle(); }
uint32_t ZeMainIsActive() { return g.active; }
const char* ZeMainGetTitle() { return kTitle; }
uint32_t ZeMainGetWindowWidth() { return kWidth; }
uint32_t ZeMainGetWindowHeight() { return kHeight; }
// Loops on the state the window reports instead of calling once, so on return the cursor is
// reported as shown. A cursor already shown costs no call; hiding works the same way.
void ZeMainShowCursor() {
  while (!plat::WindowCursorShown()) plat::WindowShowCursor(true);
}
void ZeMainHideCursor() {
  while (plat::WindowCursorShown()) plat::WindowShowCursor(false);
}

// Stops at the first bad argument, leaving the options read so far in *o; they are meant to be
// used only when 1 is returned. Rules between options are checked after the loop, so the order of
// the arguments does not matter.
int ZeMainParseCommandLine(int argc, const char* const* argv, ZeMainOptions* o,
                           std::string* error) {
  *o = ZeMainOptions{};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    // Advances the loop's own index, so the value is not read again as an option. The next
    // argument is taken whatever it looks like, even when it starts with dashes. An empty one is
    // refused because empty means "not given" in ZeMainOptions.
    auto value = [&](std::string* out) {
      if (!hasValue) {
        *error = a + " needs a value";
        return false;
      }
      *out = argv[++i];
      if (out->empty()) {
        *error = a + " needs a value";
        return false;
      }
      return true;
    };
    std::string v;
    if (a == "--window") {
      o->window = true;
    } else if (a == "--headless") {
      o->headless = true;
    } else if (a == "--data") {
      if (!value(&o->data)) return 0;
    } else if (a == "--script") {
      if (!value(&o->script)) return 0;
    } else if (a == "--log") {
      if (!value(&o->log)) return 0;
    } else if (a == "--max-frames") {
      if (!value(&v)) return 0;
      // Zero is refused since 0 in the options stands for no limit.
      if (!ParseNumber(v, UINT32_MAX, &o->maxFrames) || o->maxFrames == 0) {
        *error = "--max-frames takes a count from 1: " + v;
        return 0;
      }
    } else if (a == "--seed") {
      if (!value(&v)) return 0;
      if (!ParseNumber(v, UINT32_MAX, &o->seed)) {
        *error = "--seed takes a number from 0 to 4294967295: " + v;
        return 0;
      }
      o->seedGiven = true;
    } else if (a == "--race") {
      if (!value(&o->race)) return 0;
      // The name is later joined to DATA\LEVELS\, so separators and the dot names, which would
      // lead to another folder, are refused. --character follows the same rule.
      if (o->race.find_first_of("/\\") != std::string::npos || o->race == "." || o->race == "..") {
        *error = "--race takes a course's folder name: " + o->race;
        return 0;
      }
    } else if (a == "--reverse") {
      o->reverse = true;
    } else if (a == "--mode") {
      if (!value(&v)) return 0;
      if (v == "arcade")
        o->mode = GAMEMODE_ARCADE;
      else if (v == "timetrial")
        o->mode = GAMEMODE_TIMETRIAL;
      else {
        *error = "--mode takes arcade or timetrial: " + v;
        return 0;
      }
    } else if (a == "--difficulty") {
      if (!value(&v)) return 0;
      if (!ParseNumber(v, zeDIFFICULTY_ACE, &o->difficulty)) {
        *error = "--difficulty takes 0, 1 or 2: " + v;
        return 0;
      }
    } else if (a == "--character") {
      if (!value(&o->character)) return 0;
      if (o->character.find_first_of("/\\") != std::string::npos || o->character == "." ||
          o->character == "..") {
        *error = "--character takes a character's folder name: " + o->character;
        return 0;
      }
    } else if (a == "--autopilot") {
      o->autopilot = true;
    } else if (a == "--script-out") {
      if (!value(&o->scriptOut)) return 0;
    } else if (a == "--exit-after-race") {
      o->exitAfterRace = true;
    } else if (a == "--race-log") {
      if (!value(&o->raceLog)) return 0;
    } else if (a == "--record") {
      if (!value(&o->record)) return 0;
    } else if (a == "--replay") {
      if (!value(&o->replay)) return 0;
    } else if (a == "--pause-at") {
      if (!value(&v)) return 0;
      // Zero means no pause, so the earliest turn that can be asked for is 1.
      if (!ParseNumber(v, 0xFFFFFFFFu, &o->pauseAt) || o->pauseAt == 0) {
        *error = "--pause-at takes a loop turn from 1: " + v;
        return 0;
      }
    } else {
      *error = "unknown argument " + a;
      return 0;
    }
  }
  if (!o->record.empty() && !o->replay.empty()) {
    *error = "--record and --replay exclude each other";
    return 0;
  }
  // Playback wins over --autopilot without an error. This comes before the checks below, so they
  // see the autopilot already off.
  if (!o->replay.empty()) o->autopilot = false;
  // At most one of the two is set by now, so testing record alone is enough to name the right
  // option in the message.
  if (o->race.empty() && (!o->record.empty() || !o->replay.empty())) {
    *error = std::string(o->record.empty() ? "--replay" : "--record") + " needs --race";
    return 0;
  }
  if (o->race.empty() && (o->exitAfterRace || o->autopilot)) {
    *error = std::string(o->autopilot ? "--autopilot" : "--exit-after-race") + " needs --race";
    return 0;
  }
  return 1;
}

// Reads a line such as "120 keys Up Left": both keys are held from turn 120 until the next keys
// line replaces the set. On failure, lines keeps what was parsed before the bad line.
int ZeMainParseScript(const std::string& text, std::vector<ZeMainScriptLine>* lines,
                      std::string* error) {
  lines->clear();
  std::istringstream in(text);
  std::string line;
  uint32_t number = 0, last = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline cuts at the line feed only; a script with CR LF endings would otherwise carry the CR
    // along.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string turn, command;
    // Looks at the first word and not the first column, so an indented '#' starts a comment as
    // well.
    if (!(words >> turn) || turn[0] == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    ZeMainScriptLine out;
    if (!ParseNumber(turn, UINT32_MAX, &out.turn)) {
      *error = where + "the turn is not a number: " + turn;
      return 0;
    }
    // Turns may repeat but not go back: the run walks the lines with one index and would deliver
    // an earlier turn late.
    if (!lines->empty() && out.turn < last) {
      *error = where + "turn " + turn + " comes after turn " + std::to_string(last);
      return 0;
    }
    if (!(words >> command)) {
      *error = where + "no command";
      return 0;
    }
    std::string extra;
    if (command == "keys") {
      out.kind = ZeMainScriptLine::Keys;
      std::string name;
      while (words >> name) {
        uint8_t code = 0;
        if (!ParseKey(name, &code)) {
          *error = where + "unknown key " + name;
          return 0;
        }
        out.keys.push_back(code);
      }
    } else {
      if (command == "close")
        out.kind = ZeMainScriptLine::Close;
      else if (command == "activate")
        out.kind = ZeMainScriptLine::Activate;
      else if (command == "deactivate")
        out.kind = ZeMainScriptLine::Deactivate;
      else {
        *error = where + "unknown command " + command;
        return 0;
      }
      if (words >> extra) {
        *error = where + command + " takes nothing after it";
        return 0;
      }
    }
    last = out.turn;
    lines->push_back(out);
  }
  return 1;
}

ZeMainMachine ZeMainReadMachine() {
  ZeMainMachine m;
  m.memoryBytes = plat::PhysicalMemoryBytes();
  m.cpuFamily = VxCpuGetFamily();
  m.mmx = VxCpuGetMMX();
  m.desktopBits = uint32_t(plat::gfx::DefaultAdapterProfile().desktop.bitsPerPixel);
  return m;
}

// The order decides which box appears when several checks fail. The memory check passes at exactly
// 31 MB, and also at 0.
int ZeMainCheckSystem(const ZeMainMachine& m) {
  if (m.desktopBits < 8) {
    Box("The game could not work in current video mode.\n Please change it to 640x480 with "
        "256 colors or higher.");
    return 0;
  }
  if (m.memoryBytes != 0 && m.memoryBytes < kMinMemory) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "There is insufficient memory in your machine to run the game.\nYou need at "
                  "least %i Mb of RAM. Please see the game's system requirements for "
                  "more details.",
                  32);
    Box(text);
    return 0;
  }
  if (m.cpuFamily < 5) {
    Box("The game could not run on processor less then Pentium.");
    return 0;
  }
  if (!m.mmx) {
    Box("The game could not run without MMX.");
    return 0;
  }
  return 1;
}

void ZeMainSetVersionProvider(ZeMainVersionProvider provider) { g.versions = provider; }

int ZeMainCheckDirectX() {
  const ZeMainVersionProvider versions = g.versions ? g.versions : DefaultVersion;
  for (const ComponentRow& row : kComponents) {
    uint32_t major = 0, minor = 0;
    // The major number decides first: against a required 4.6, version 5.0 passes and 4.5 fails. A
    // provider that returns 0 fails the row whatever numbers it left.
    if (!versions(row.file, &major, &minor) || major < row.major ||
        (major == row.major && minor < row.minor)) {
      Box("This program requires DirectX 7 to operate. In order to get the program to work "
          "you need to install the latest version of DirectX from the Microsoft website "
          "(https://www.microsoft.com/directx).");
      return 0;
    }
  }
  return 1;
}

// The state is read once, before any change. Losing the focus in a running race pauses the music
// and moves to the in-game menu; getting it back restarts music only in the main menu, so the race
// stays paused until the player continues. The input devices are let go in every state.
int ZeMainOnActivate(int active) {
  const uint32_t state = ZeGameGetState();
  if (active) {
    VxInputAcquireDevices(1);
    if (state == ZE_GAME_STATE_MENU && !ZeSoundIsMusicOff()) ZeMusicPlay();
    return 0;
  }
  if (state == ZE_GAME_STATE_MENU) ZeMusicPause();
  if (state == ZE_GAME_STATE_NORMAL) {
    ZeMusicPause();
    ZeGameSetState(ZE_GAME_STATE_IN_GAME_MENU);
  }
  VxInputAcquireDevices(0);
  return 0;
}

// This flag alone decides whether the loop runs game frames, so the game stands still while
// another application has the focus.
int ZeMainOnActivateApp(int active) {
  g.active = active ? 1 : 0;
  return 0;
}

// Closing during a race takes steps: the first request leads to the credits, a second one during
// the credits to unloading. In the states not listed, such as the main menu, it ends the program.
int ZeMainOnClose() {
  switch (ZeGameGetState()) {
    case ZE_GAME_STATE_BEFORE_START_COUNTDOWN:
    case ZE_GAME_STATE_NORMAL:
    case ZE_GAME_STATE_TIMEUP:
    case ZE_GAME_STATE_GAMEOVER:
    case ZE_GAME_STATE_FADE2BLACK:
    case ZE_GAME_STATE_IN_GAME_MENU:
      ZeGameSetState(ZE_GAME_STATE_CREDITS);
      break;
    case ZE_GAME_STATE_CREDITS:
      ZeGameSetState(ZE_GAME_STATE_UNLOADING);
      break;
    default:
      g.quit = true;  // the window goes, which ends the loop
      break;
  }
  return 0;
}

// The key does not matter: any press skips the credits.
int ZeMainOnKeyDown(uint32_t) {
  if (ZeGameGetState() == ZE_GAME_STATE_CREDITS) ZeGameSetState(ZE_GAME_STATE_UNLOADING);
  return 0;
}

// Activation runs both handlers, as each does its own half: devices, music and pause in one, the
// frame gate in the other. Once quit is set, every later event returns 0 as well.
int ZeMainHandleEvent(const plat::Event& e) {
  switch (e.kind) {
    case plat::EventKind::Activate:
      ZeMainOnActivate(1);
      ZeMainOnActivateApp(1);
      break;
    case plat::EventKind::Deactivate:
      ZeMainOnActivate(0);
      ZeMainOnActivateApp(0);
      break;
    case plat::EventKind::CloseRequest:
      ZeMainOnClose();
      break;
    case plat::EventKind::KeyDown:
      ZeMainOnKeyDown(e.key);
      break;
    case plat::EventKind::Quit:
      g.quit = true;
      break;
    default:
      break;
  }
  return g.quit ? 0 : 1;
}

uint32_t ZeMainIsClockVirtual() { return g.virtualClock ? 1 : 0; }
// Reaches the game only while VirtualClock is the clock source; with the real clock the sum is not
// read.
void ZeMainClockAdvance(uint32_t ms) { g.clock += ms; }

// Each early return has to undo what is open by then: end restores the clock source and closes the
// log, endOpen also closes the output files, and the engine core, game data and window are closed
// by hand before it. A new start-up step must fit into that chain.
int ZeMainRun(const ZeMainOptions& given) {
  g = Main{};
  ZeGameStateReset();
  // A relative BRX2_HOME is taken from the folder the program started in, as the other paths
  // of the command line are: the lock is taken before the run enters the game folder and the
  // files are written after, which put them in two places, and two copies started from
  // different folders held two locks over one set of files.
  if (const char* home = std::getenv("BRX2_HOME"); home && *home && home[0] != '/')
    setenv("BRX2_HOME", FromStartFolder(home).c_str(), 1);
  // These paths are used after the run has entered the game folder, where a relative one would
  // point elsewhere. The input script and the log are opened before that and need no change.
  ZeMainOptions o = given;
  o.scriptOut = FromStartFolder(o.scriptOut);
  o.raceLog = FromStartFolder(o.raceLog);
  o.record = FromStartFolder(o.record);
  o.replay = FromStartFolder(o.replay);
  if (!o.record.empty())
    ZeReplayRequest(zeREPLAY_RECORD, o.record.c_str());
  else
    ZeReplayRequest(o.replay.empty() ? zeREPLAY_NONE : zeREPLAY_PLAY, o.replay.c_str());
  if (o.headless) plat::SetHeadless(true);
  if (!o.log.empty() && !plat::LogOpenFile(o.log))
    return StartFailed("the log " + o.log + " cannot be opened");
  auto end = [&](int code) {
    if (g.virtualClock) plat::ClockSetSource(nullptr, nullptr);
    g.virtualClock = false;
    plat::LogCloseFile();
    return code;
  };
  if (o.seedGiven) ZeRandomFixSeed(1, o.seed);
  if (!o.data.empty()) plat::SetGameFolder(plat::SystemToEnginePath(o.data));

  std::vector<ZeMainScriptLine> script;
  std::string why;
  if (!o.script.empty() && !ReadScript(o.script, &script, &why)) return end(StartFailed(why));

  // A local of the whole run, so it outlives the last writes of settings and output files.
  plat::InstanceLock lock;
  const std::string home = plat::WritableFolder(true);
  // A missing writable folder ends in the same box as a lock already held.
  if (home.empty() || !lock.Acquire(home + "/" + kLockFile)) {
    Box(std::string(kTitle) + " already running.");
    return end(StartFailed("another copy runs with " + home));
  }
  // The files asked for are made before anything opens (after the lock, so that a second copy
  // leaves the first one's files alone): one that cannot be made fails the start, as the log
  // does, instead of a run that ends with 0 and leaves no file.
  FILE* scriptOut = nullptr;
  if (!o.scriptOut.empty() && !(scriptOut = std::fopen(o.scriptOut.c_str(), "wb")))
    return end(StartFailed("the script " + o.scriptOut + " cannot be written"));
  if (!o.raceLog.empty() && !ZeRaceLogOpen(o.raceLog)) {
    if (scriptOut) std::fclose(scriptOut);
    return end(StartFailed("the race log " + o.raceLog + " cannot be written"));
  }
  // For failed starts only. After the loop the files are closed one by one instead, because there
  // a failed write changes the exit code.
  auto endOpen = [&](int code) {
    ZeRaceLogClose();
    if (scriptOut) std::fclose(scriptOut);
    scriptOut = nullptr;
    return end(code);
  };
  // Asks the platform rather than the option, so the virtual clock goes with headless mode
  // whatever turned it on.
  if (plat::IsHeadless()) {
    g.virtualClock = true;
    g.clock = kVirtualClockStart;
    plat::ClockSetSource(VirtualClock, nullptr);
  }
  const VxCommonConfig config{0};
  if (!VxCommonOpen(&config)) return endOpen(StartFailed("the engine core did not open"));
  if (!ZeMainCheckSystem(ZeMainReadMachine()) || !ZeMainCheckDirectX()) {
    VxCommonClose();
    return endOpen(StartFailed("the machine does not meet the game's needs"));
  }
  const std::string folder = plat::EngineToSystemPath(plat::GameFolder());
  if (chdir(folder.c_str()) != 0) {
    VxCommonClose();
    return endOpen(StartFailed("the game folder " + folder + " cannot be entered"));
  }
  // Comes after the lock, so the swap files of a copy running from the same writable folder are
  // not deleted under it.
  DeleteAllSwapFiles();

  ZeDisplaySetWindowed(o.window ? 1 : 0);
  ZeDisplaySetFullScreen(1);
  plat::WindowDesc desc;
  desc.title = kTitle;
  desc.className = kClassName;
  desc.width = int32_t(kWidth);
  desc.height = int32_t(kHeight);
  // The display's answer after both calls decides the window, not the command-line option by
  // itself.
  desc.fullScreen = ZeDisplayIsFullScreen() != 0;
  if (!plat::WindowOpen(desc)) {
    Box("Can not init game application.");
    VxCommonClose();
    return endOpen(StartFailed("the window did not open"));
  }

  ZeGameLoadData();
  ZeConfLoad();
  if (!ZeAppOpen()) {
    ZeGameFreeData();
    VxCommonClose();
    plat::WindowClose();
    return endOpen(StartFailed("the game did not open"));
  }
  ZeMainHideCursor();
  plat::WindowCapture(true);
  // The window shows and takes the focus.
  ZeMainOnActivate(1);
  ZeMainOnActivateApp(1);

  ZeAutopilotSetOn(o.autopilot ? 1 : 0);
  int code = 0;
  bool raceOver = false;
  // Without --exit-after-race a failed load only logs, and the loop starts in the unloading state.
  // With it the loop is skipped, but the normal closing below still runs.
  if (!o.race.empty() && !StartRace(o)) {
    plat::LogWrite("brx2: the course " + o.race + " did not load");
    if (o.exitAfterRace) {
      code = 1;
      raceOver = true;
    }
  }

  const bool scripted = plat::InputIsScripted();
  // held lasts from turn to turn until something replaces it. written is the last set put into the
  // output script, and both start empty, as a script does before its first keys line.
  std::vector<uint8_t> held, written;
  size_t next = 0;
  for (uint32_t turn = 0; !raceOver; ++turn) {
    // Takes all lines that are due, in their order; of several keys lines for one turn the last
    // one counts.
    for (; next < script.size() && script[next].turn <= turn; ++next) {
      const ZeMainScriptLine& s = script[next];
      plat::Event e;
      switch (s.kind) {
        case ZeMainScriptLine::Keys:
          held = s.keys;
          // Continues the for loop, not just the switch: a keys line posts no window event.
          continue;
        case ZeMainScriptLine::Close:
          e.kind = plat::EventKind::CloseRequest;
          break;
        case ZeMainScriptLine::Activate:
          e.kind = plat::EventKind::Activate;
          break;
        case ZeMainScriptLine::Deactivate:
          e.kind = plat::EventKind::Deactivate;
          break;
      }
      plat::WindowPostEvent(e);
    }
    plat::Event e;
    bool running = true;
    while (running && plat::WindowPollEvent(&e)) running = ZeMainHandleEvent(e) != 0;
    if (!running) break;
    // The turn counts from 0 and is tested before the frame, so a limit of 3 runs turns 0, 1 and
    // 2.
    if (o.maxFrames && turn >= o.maxFrames) {
      if (o.exitAfterRace) {
        plat::LogWrite("brx2: the race did not end within the frame limit");
        code = 1;
      }
      break;
    }
    // The pause keys are added after the autopilot has set its own, and only while it is on. With
    // --pause-at 500, Escape goes down on turn 500 and Enter on turn 540.
    if (ZeAutopilotIsOn()) {
      ZeAutopilotKeys(&held);
      // The pause: Escape opens the in-game menu, Enter takes its first item, "Continue".
      if (o.pauseAt && turn == o.pauseAt) held.push_back(plat::key::Escape);
      if (o.pauseAt && turn == o.pauseAt + kPauseTurns) held.push_back(plat::key::Enter);
    }
    // Only changes are written, since a keys line holds until the next one. Letting go of
    // everything gives a line such as "125 keys", which the parser reads as an empty set.
    if (scriptOut && held != written) {
      std::string line = std::to_string(turn) + " keys";
      for (uint8_t k : held) line += " " + KeyScriptName(k);
      std::fprintf(scriptOut, "%s\n", line.c_str());
      written = held;
    }
    // Queued and stepped before the game frame, so that frame finds this turn's keys.
    if (scripted) {
      plat::ScriptFrame frame;
      frame.keysDown = held;
      frame.focused = g.active != 0;
      plat::InputScriptQueue(frame);
      plat::InputScriptStep();
    }
    // A failed frame does not end the loop by itself: the game is told to unload and the turns go
    // on, except with --exit-after-race.
    if (g.active && !ZeGameProcessFrame()) {
      Box("Unable to process game");
      ZeGameSetState(ZE_GAME_STATE_UNLOADING);
      if (o.exitAfterRace) {
        code = 1;
        raceOver = true;
      }
    }
    // Logged on every turn, also when no frame ran. In the test below, the previous state tells
    // the results menu from a pause, which opens the same in-game menu out of the normal state.
    ZeRaceLogFrame(turn);
    // The results menu after a race's end.
    if (o.exitAfterRace && ZeGameGetState() == ZE_GAME_STATE_IN_GAME_MENU &&
        ZeGameGetPreviousState() == ZE_GAME_STATE_FADE2BLACK)
      raceOver = true;
    // Headless turns do not sleep, so a race runs as fast as the machine allows while the game
    // sees even steps. Otherwise the sleep is 1 ms, or 10 ms when inactive, to leave the processor
    // to others.
    if (g.virtualClock)
      ZeMainClockAdvance(zeGAME_FRAME_GATE_MS);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(g.active ? 1 : 10));
  }

  // A game that quit because its menu could not be opened did not end cleanly.
  if (ZeGameMenuHasFailed() && code == 0) code = StartFailed("the menu could not be opened");
  // What was asked to be written and was not (a full disk) ends the run with 1.
  if (!ZeRaceLogClose() && code == 0)
    code = StartFailed("the race log " + o.raceLog + " was not written whole");
  // ferror reports writes that failed during the run, fclose the buffered rest. Both are called
  // before the test, so the file is closed in either case. As in the neighbouring checks, an exit
  // code already set is kept.
  if (scriptOut) {
    const bool written = std::ferror(scriptOut) == 0;
    const bool closed = std::fclose(scriptOut) == 0;
    scriptOut = nullptr;
    if (!(written && closed) && code == 0)
      code = StartFailed("the script " + o.scriptOut + " was not written whole");
  }
  if (!ZeReplayEndRace() && code == 0)
    code = StartFailed(o.record.empty() ? "the replay " + o.replay + " was not played whole"
                                        : "the replay " + o.record + " was not written whole");
  // Settings are saved before the game data is freed and the game closes. The swap files are
  // deleted once the game and the engine core are closed, and the window goes last.
  ZeAutopilotSetOn(0);
  ZeMainShowCursor();
  plat::WindowCapture(false);
  ZeConfSave();
  ZeGameFreeData();
  ZeAppClose();
  VxCommonClose();
  DeleteAllSwapFiles();
  plat::WindowClose();
  return end(code);
}
