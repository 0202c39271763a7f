// The program's start-up: the machine and component checks with their boxes, the component
// table's order and first failure, the device the display starts on, the input context of
// each state, the window events that drive the game, the script and command line, the
// single-instance lock, and a failed open that closes what it opened.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtimer.h"
#include "engine/driver/vxd3ddriver.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/vxskeleton.h"
#include "game/shell/zeapp.h"
#include "game/shell/zeaudiolib.h"
#include "game/shell/zedisplay.h"
#include "game/shell/zedrvutl.h"
#include "game/shell/zegame.h"
#include "game/shell/zemain.h"
#include "game/shell/zemenu.h"
#include "game/shell/zesetup.h"
#include "game/shell/zepstat.h"
#include "game/shell/zetime.h"
#include "platform/files.h"
#include "platform/gfx/adapter.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/window.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/demowriters.h"

namespace {

std::vector<std::string> Boxes(const std::vector<std::string>& log) {
  std::vector<std::string> boxes;
  for (const std::string& m : log)
    if (m.rfind("message box: ", 0) == 0) boxes.push_back(m);
  return boxes;
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

class Checks : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::MessageClearAnswers();
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    plat::LogCaptureEnd();
    ZeMainSetVersionProvider(nullptr);
  }
};

TEST_F(Checks, MachineTable) {
  const ZeMainMachine good{0x1F00000, 5, 1, 16};
  struct Case {
    const char* what;
    ZeMainMachine machine;
    const char* box;  // null: passes
  } cases[] = {
      {"exactly enough memory", good, nullptr},
      {"memory unknown", {0, 6, 1, 32}, nullptr},
      {"one byte short", {0x1F00000 - 1, 5, 1, 16}, "You need at least 32 Mb of RAM"},
      {"before the Pentium", {0x4000000, 4, 1, 16}, "less then Pentium"},
      {"no MMX", {0x4000000, 6, 0, 16}, "without MMX"},
      {"a 4-bit desktop", {0x4000000, 6, 1, 4}, "current video mode"},
  };
  for (const Case& c : cases) {
    plat::LogCaptureBegin();
    EXPECT_EQ(ZeMainCheckSystem(c.machine), c.box ? 0 : 1) << c.what;
    const auto boxes = Boxes(plat::LogCaptured());
    if (!c.box) {
      EXPECT_TRUE(boxes.empty()) << c.what;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.what;
      EXPECT_NE(boxes[0].find("Brackwater Regattix 2: "), std::string::npos) << boxes[0];
      EXPECT_NE(boxes[0].find(c.box), std::string::npos) << c.what << ": " << boxes[0];
    }
  }
  // The running machine passes (the build machine has MMX and the default desktop).
  EXPECT_EQ(VxCommonOpen(nullptr), 1);
  EXPECT_EQ(ZeMainCheckSystem(ZeMainReadMachine()), 1);
  VxCommonClose();
}

int gExitCode = -1;
void RecordExit(int code) { gExitCode = code; }

// A fatal error closes the window, shows its text and ends with 1 whatever the answer.
TEST_F(Checks, FatalErrorClosesTheWindowAndExitsWithOne) {
  ZeAppSetExitHook(RecordExit);
  for (plat::MessageAnswer answer : {plat::MessageAnswer::Ok, plat::MessageAnswer::Cancel}) {
    plat::WindowDesc desc;
    desc.title = ZeMainGetTitle();
    ASSERT_TRUE(plat::WindowOpen(desc));
    gExitCode = -1;
    plat::MessageQueueAnswer(answer);
    plat::LogCaptureBegin();
    ZeAppFatalError("The video card present in your machine is insufficient");
    const auto boxes = Boxes(plat::LogCaptured());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "message box: Brackwater Regattix 2: The video card present in your machine is "
              "insufficient");
    EXPECT_FALSE(plat::WindowIsOpen());
    EXPECT_EQ(gExitCode, 1);
  }
  ZeAppSetExitHook(nullptr);
}

// The version each component answers, from a table a case fills.
struct Version {
  const char* file;
  int present;
  uint32_t major, minor;
};
std::vector<Version> gVersions;
int TableVersion(const char* file, uint32_t* major, uint32_t* minor) {
  for (const Version& v : gVersions) {
    if (std::strcmp(v.file, file) == 0) {
      *major = v.major;
      *minor = v.minor;
      return v.present;
    }
  }
  *major = 7;
  *minor = 0;
  return 1;
}

TEST_F(Checks, ComponentVersions) {
  struct Case {
    Version version;
    int passes;
  } cases[] = {
      {{"d3dim.dll", 1, 4, 6}, 1},  {{"d3dim.dll", 1, 4, 5}, 0},  {{"Ddraw.DLL", 1, 4, 5}, 0},
      {{"Dsound.dll", 1, 4, 5}, 1}, {{"Dsound.dll", 1, 4, 4}, 0}, {{"Dinput.dll", 0, 0, 0}, 0},
      {{"Dinput.dll", 1, 3, 9}, 0}, {{"Dinput.dll", 1, 5, 0}, 1},
  };
  ZeMainSetVersionProvider(TableVersion);
  for (const Case& c : cases) {
    gVersions = {c.version};
    plat::LogCaptureBegin();
    EXPECT_EQ(ZeMainCheckDirectX(), c.passes)
        << c.version.file << " " << c.version.major << "." << c.version.minor;
    const auto boxes = Boxes(plat::LogCaptured());
    EXPECT_EQ(boxes.size(), c.passes ? 0u : 1u);
    if (!c.passes && !boxes.empty()) {
      EXPECT_NE(boxes[0].find("requires DirectX 7"), std::string::npos) << boxes[0];
    }
  }
  ZeMainSetVersionProvider(nullptr);
  EXPECT_EQ(ZeMainCheckDirectX(), 1);  // the platform serves every component
}

// The component table's runs, and the engine's time source seen at each.
std::vector<uint32_t> gRuns;
uint32_t gFailAt = 0;
std::vector<uint32_t> gSourceIsGameClock;
constexpr uint32_t kSentinelTime = 424242;
uint32_t SentinelTime() { return kSentinelTime; }
int Runner(uint32_t index, const char* label, int (*open)()) {
  gRuns.push_back(index);
  gSourceIsGameClock.push_back(VxTimerSourceGetTime() != kSentinelTime);
  if (std::strcmp(label, "ZeTimeSystemOpen()") == 0) return open();  // the real clock
  return index == gFailAt ? 0 : 1;
}

TEST(GameComponents, FirstFailureStopsTheOpenAndNamesIt) {
  ASSERT_EQ(ZeGameComponentCount(), 52u);
  EXPECT_STREQ(ZeGameComponentLabel(1), "ZeZipSystemOpen()");
  EXPECT_STREQ(ZeGameComponentLabel(21), "ZeTimeSystemOpen()");
  EXPECT_STREQ(ZeGameComponentLabel(52), "ZeMaterialSystemOpen()");
  EXPECT_EQ(ZeGameComponentLabel(53), nullptr);
  ASSERT_EQ(VxCommonOpen(nullptr), 1);
  ZeGameSetComponentRunner(Runner);
  for (uint32_t failAt : {1u, 22u, 52u, 0u}) {
    gRuns.clear();
    gSourceIsGameClock.clear();
    gFailAt = failAt;
    VxTimerSetTimeSources(SentinelTime, SentinelTime);
    plat::LogCaptureBegin();
    EXPECT_EQ(ZeGameSystemOpen(), failAt ? 0 : 1);
    const auto log = plat::LogCaptureEnd();
    const uint32_t last = failAt ? failAt : 52;
    ASSERT_EQ(gRuns.size(), last) << "fail at " << failAt;
    for (uint32_t i = 0; i < last; ++i) EXPECT_EQ(gRuns[i], i + 1);
    if (failAt) {
      EXPECT_TRUE(
          Contains(log, std::string("Game component failed: ") + ZeGameComponentLabel(failAt)))
          << failAt;
    } else {
      EXPECT_FALSE(Contains(log, "Game component failed"));
    }
    // The game clock is the time source from the entry after its own on.
    for (uint32_t i = 0; i < last; ++i)
      EXPECT_EQ(gSourceIsGameClock[i], i + 1 > 21 ? 1u : 0u) << "entry " << i + 1;
    if (last > 21) {
      EXPECT_EQ(VxTimerSourceGetTime(), ZeTimeGetTime());
    }
    ZeTimeSystemClose();
  }
  ZeGameSetComponentRunner(nullptr);
  VxTimerSetTimeSources(nullptr, nullptr);
  VxCommonClose();
}

TEST(InputContext, ByState) {
  ASSERT_EQ(VxCommonOpen(nullptr), 1);
  const struct {
    uint32_t state;
    int32_t context;
  } cases[] = {{ZE_GAME_STATE_MENU, 1},
               {ZE_GAME_STATE_IN_GAME_MENU, 102},
               {ZE_GAME_STATE_NORMAL, 101},
               {ZE_GAME_STATE_BEFORE_START_COUNTDOWN, 101},
               {ZE_GAME_STATE_LOGO, 101}};
  for (const auto& c : cases) {
    EXPECT_EQ(ZeAppSetInputContext(c.state), 1);
    EXPECT_EQ(VxInputGetContext(), c.context) << c.state;
  }
  VxCommonClose();
}

// Adapters by name; each offers the default modes (640 x 480 x 16 among them).
std::vector<std::string> gAdapterNames;
uint32_t NamedAdapters(std::vector<VxD3dAdapter>* out) {
  for (size_t i = 0; i < gAdapterNames.size(); ++i) {
    VxD3dAdapter a{};
    a.guid[0] = uint8_t(i);  // the first is the primary display (all zero)
    a.profile = plat::gfx::DefaultAdapterProfile();
    a.profile.name = gAdapterNames[i];
    out->push_back(a);
  }
  return 0;
}

TEST(DisplayDevice, PrefersTheDisplayElseTakesTheLast) {
  const struct {
    std::vector<std::string> adapters;
    const char* chosen;
  } cases[] = {
      {{"Software Display", "display", "Other"}, "display"},
      {{"Software Display"}, "Software Display"},
      {{"First", "Second"}, "Second"},
  };
  for (const auto& c : cases) {
    gAdapterNames = c.adapters;
    VxD3dSetAdapterSource(NamedAdapters);
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    VxDriverManagerClearStaticDrivers();
    ASSERT_EQ(ZeDrvUtlRegisterDriver(zeDRVUTL_REGISTER_BUILTIN), 1);
    ASSERT_EQ(VxGraphicsSystemOpen(nullptr), 1);
    int32_t driver = -1, device = -1;
    ASSERT_EQ(ZeDisplayFindDevice(&driver, &device), 1) << c.chosen;
    uint32_t count = 0;
    VxDriverEntry* entries = nullptr;
    ASSERT_EQ(VxDriverManagerGetDrivers(&count, &entries), 1);
    ASSERT_LT(driver, int32_t(count));
    EXPECT_STREQ(entries[driver].name, "d3d");
    EXPECT_STREQ(entries[driver].devices[device].name, c.chosen);
    EXPECT_EQ(entries[driver].devices[device].kind, 1u);
    ASSERT_EQ(ZeDisplayOpen(nullptr), 1);
    int32_t currentDriver = -1, currentDevice = -1;
    VxDriverManagerGetCurrentDevice(&currentDriver, &currentDevice);
    EXPECT_EQ(currentDriver, driver);
    EXPECT_EQ(currentDevice, device);
    EXPECT_EQ(VxDriverManagerGetScreenWidth(), 640u);
    EXPECT_EQ(VxDriverManagerGetScreenHeight(), 480u);
    VxDriverManagerStopDevice();
    VxGraphicsSystemClose();
    VxCommonClose();
  }
  VxD3dSetAdapterSource(nullptr);
}

// Window events in the states that care: a deactivation pauses a race into the in-game
// menu, a close ends a race through the credits and quits from the menu.
TEST(WindowEvents, DriveTheGameState) {
  ASSERT_EQ(VxCommonOpen(nullptr), 1);
  const struct {
    uint32_t state;
    plat::EventKind event;
    uint32_t after;
    int goesOn;
  } cases[] = {
      {ZE_GAME_STATE_NORMAL, plat::EventKind::Deactivate, ZE_GAME_STATE_IN_GAME_MENU, 1},
      {ZE_GAME_STATE_MENU, plat::EventKind::Deactivate, ZE_GAME_STATE_MENU, 1},
      {ZE_GAME_STATE_NORMAL, plat::EventKind::CloseRequest, ZE_GAME_STATE_CREDITS, 1},
      {ZE_GAME_STATE_IN_GAME_MENU, plat::EventKind::CloseRequest, ZE_GAME_STATE_CREDITS, 1},
      {ZE_GAME_STATE_GAMEOVER, plat::EventKind::CloseRequest, ZE_GAME_STATE_CREDITS, 1},
      {ZE_GAME_STATE_CREDITS, plat::EventKind::CloseRequest, ZE_GAME_STATE_UNLOADING, 1},
      {ZE_GAME_STATE_CREDITS, plat::EventKind::KeyDown, ZE_GAME_STATE_UNLOADING, 1},
      {ZE_GAME_STATE_NORMAL, plat::EventKind::KeyDown, ZE_GAME_STATE_NORMAL, 1},
      {ZE_GAME_STATE_MENU, plat::EventKind::CloseRequest, ZE_GAME_STATE_MENU, 0},
  };
  for (const auto& c : cases) {
    ZeGameStateReset();
    ZeGameSetState(c.state);
    ZeMainOnActivateApp(1);
    plat::Event e;
    e.kind = c.event;
    e.key = plat::key::Space;
    EXPECT_EQ(ZeMainHandleEvent(e), c.goesOn) << c.state;
    EXPECT_EQ(ZeGameGetState(), c.after) << c.state;
    if (c.event == plat::EventKind::Deactivate) {
      EXPECT_EQ(ZeMainIsActive(), 0u);
    }
  }
  ZeGameStateReset();
  VxCommonClose();
}

TEST(Script, Lines) {
  std::vector<ZeMainScriptLine> lines;
  std::string error;
  ASSERT_EQ(ZeMainParseScript("# start\n0 keys Up a 57\n\n10 keys\r\n10 deactivate\n"
                              "12 activate\n40 close\n",
                              &lines, &error),
            1)
      << error;
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].keys, (std::vector<uint8_t>{plat::key::Up, plat::key::A, 57}));
  EXPECT_EQ(lines[1].turn, 10u);
  EXPECT_TRUE(lines[1].keys.empty());
  EXPECT_EQ(lines[2].kind, ZeMainScriptLine::Deactivate);
  EXPECT_EQ(lines[3].kind, ZeMainScriptLine::Activate);
  EXPECT_EQ(lines[4].kind, ZeMainScriptLine::Close);
  // Turns and key codes are decimal, leading zeros and all.
  ASSERT_EQ(ZeMainParseScript("08 keys 030\n010 close\n", &lines, &error), 1) << error;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].turn, 8u);
  EXPECT_EQ(lines[0].keys, (std::vector<uint8_t>{30}));
  EXPECT_EQ(lines[1].turn, 10u);
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"0 keys Up\n5 jump\n", "line 2: unknown command jump"},
      {"5 close\n4 close\n", "line 2: turn 4 comes after turn 5"},
      {"x close\n", "line 1: the turn is not a number"},
      {"-1 close\n", "line 1: the turn is not a number"},
      {"1 keys Up NoSuchKey\n", "line 1: unknown key NoSuchKey"},
      {"1 keys 256\n", "line 1: unknown key 256"},
      {"1\n", "line 1: no command"},
      {"1 close now\n", "line 1: close takes nothing after it"},
      {"0x10 close\n", "line 1: the turn is not a number"},
  };
  for (const auto& b : bad) {
    error.clear();
    EXPECT_EQ(ZeMainParseScript(b.text, &lines, &error), 0) << b.text;
    EXPECT_NE(error.find(b.error), std::string::npos) << b.text << " gave " << error;
  }
}

TEST(CommandLine, Options) {
  ZeMainOptions o;
  std::string error;
  const char* all[] = {"brx2", "--data",       "D",   "--window", "--headless", "--script",
                       "S",    "--max-frames", "200", "--seed",   "7",          "--log",
                       "L"};
  ASSERT_EQ(ZeMainParseCommandLine(13, all, &o, &error), 1) << error;
  EXPECT_EQ(o.data, "D");
  EXPECT_TRUE(o.window && o.headless);
  EXPECT_EQ(o.script, "S");
  EXPECT_EQ(o.maxFrames, 200u);
  EXPECT_TRUE(o.seedGiven);
  EXPECT_EQ(o.seed, 7u);
  EXPECT_EQ(o.log, "L");
  EXPECT_TRUE(o.race.empty());
  const char* race[] = {"brx2",          "--race",        "pacific",    "--reverse",
                        "--mode",        "timetrial",     "--difficulty", "2",
                        "--character",   "lysa",          "--autopilot", "--script-out",
                        "K",             "--exit-after-race", "--race-log", "R"};
  ASSERT_EQ(ZeMainParseCommandLine(16, race, &o, &error), 1) << error;
  EXPECT_EQ(o.race, "pacific");
  EXPECT_TRUE(o.reverse && o.autopilot && o.exitAfterRace);
  EXPECT_EQ(o.mode, uint32_t(GAMEMODE_TIMETRIAL));
  EXPECT_EQ(o.difficulty, 2u);
  EXPECT_EQ(o.character, "lysa");
  EXPECT_EQ(o.scriptOut, "K");
  EXPECT_EQ(o.raceLog, "R");
  const char* zeros[] = {"brx2", "--max-frames", "0100", "--seed", "010", "--pause-at", "09"};
  ASSERT_EQ(ZeMainParseCommandLine(7, zeros, &o, &error), 1) << error;
  EXPECT_EQ(o.maxFrames, 100u);
  EXPECT_EQ(o.seed, 10u);
  EXPECT_EQ(o.pauseAt, 9u);
  const char* plain[] = {"brx2", "--race", "pacific", "--mode", "arcade"};
  ASSERT_EQ(ZeMainParseCommandLine(5, plain, &o, &error), 1) << error;
  EXPECT_EQ(o.mode, uint32_t(GAMEMODE_ARCADE));
  EXPECT_EQ(o.difficulty, 0u);
  EXPECT_FALSE(o.reverse || o.autopilot || o.exitAfterRace);
  const std::vector<std::vector<const char*>> bad = {
      {"brx2", "--race"},
      {"brx2", "--race", "../pacific"},
      {"brx2", "--race", "pacific", "--mode", "sprint"},
      {"brx2", "--race", "pacific", "--difficulty", "3"},
      {"brx2", "--race", "pacific", "--character", "a/b"},
      {"brx2", "--race", "pacific", "--character", ".."},
      {"brx2", "--race", "pacific", "--character", "."},
      {"brx2", "--autopilot"},
      {"brx2", "--exit-after-race"},
      {"brx2", "--max-frames"},
      {"brx2", "--max-frames", "0"},
      {"brx2", "--max-frames", "x"},
      {"brx2", "--seed", "-3"},
      {"brx2", "--data"},
      {"brx2", "--fast"},
      {"brx2", "--seed", "4294967296"},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(ZeMainParseCommandLine(int(b.size()), b.data(), &o, &error), 0) << b.back();
    EXPECT_FALSE(error.empty());
  }
}

TEST(InstanceLock, OneHolderPerFile) {
  const std::string dir = MakeTempFolder("lock");
  ASSERT_FALSE(dir.empty());
  {
    plat::InstanceLock first, second;
    ASSERT_TRUE(first.Acquire(dir + "/brx2.lock"));
    EXPECT_FALSE(second.Acquire(dir + "/brx2.lock"));
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_TRUE(second.Acquire(dir + "/brx2.lock"));
  }
  plat::InstanceLock other;
  EXPECT_FALSE(other.Acquire(dir + "/no/such/folder/brx2.lock"));
  EXPECT_TRUE(RemoveTempFolder(dir));
}

// The build puts the audio library beside the platform library, in the program's folder.
std::string BuildFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&plat::GameFolder), &info) == 0 || !info.dli_fname) return {};
  const std::string file = info.dli_fname;
  return file.substr(0, file.rfind('/') + 1);
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("app");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_FALSE(dir_.empty());
    std::filesystem::create_directories(dir_ + "/data");
    std::filesystem::create_directories(dir_ + "/home");
    ASSERT_TRUE(datakit::WriteDemoFolder(dir_ + "/data/"));
    setenv("BRX2_HOME", (dir_ + "/home").c_str(), 1);
    plat::SetHeadless(true);
    plat::MessageClearAnswers();
    ZeAudioLibrarySetFolder(BuildFolder());
  }
  void TearDown() override {
    ZeGameSetComponentRunner(nullptr);
    ZeAudioLibrarySetFolder("");
    plat::SetGameFolder("");
    unsetenv("BRX2_HOME");
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
    EXPECT_TRUE(RemoveTempFolder(dir_));
  }
  ZeMainOptions Options(uint32_t frames) {
    ZeMainOptions o;
    o.headless = true;
    o.data = dir_ + "/data";
    o.maxFrames = frames;
    o.log = dir_ + "/log.txt";
    return o;
  }
  std::vector<std::string> Log() {
    std::ifstream in(dir_ + "/log.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string dir_, cwd_;
};

int FailLate(uint32_t index, const char*, int (*open)()) { return index == 30 ? 0 : open(); }

// A component that fails late ends the start with 1: everything opened before is closed
// again and the player file is not written.
TEST_F(Program, AFailedOpenClosesWhatItOpened) {
  ZeGameSetComponentRunner(FailLate);
  EXPECT_EQ(ZeMainRun(Options(50)), 1);
  EXPECT_TRUE(Contains(Log(), "Game component failed: ZeBoatCollisionSystemOpen()"));
  EXPECT_EQ(VxSkeletonIsOpen(), 0);
  EXPECT_EQ(ZeAudioLibraryIsOpen(), 0);
  EXPECT_EQ(ZePStatIsOpened(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/home/players.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/data/players.bin"));
  EXPECT_FALSE(plat::WindowIsOpen());
}

// A clean run writes the player file and ends with 0; a copy that finds the lock taken shows
// the box and ends with 1 before opening anything.
TEST_F(Program, RunsOnceAtATime) {
  ZeMainOptions o = Options(200);  // the logo lasts 3 s, 120 turns
  {
    plat::InstanceLock held;
    ASSERT_TRUE(held.Acquire(dir_ + "/home/brx2.lock"));
    plat::LogCaptureBegin();
    EXPECT_EQ(ZeMainRun(o), 1);
    EXPECT_TRUE(Contains(plat::LogCaptureEnd(), "Brackwater Regattix 2 already running."));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/home/players.bin"));
  }
  // A swap file of the driver goes; a user's own .tmp file stays.
  std::ofstream(dir_ + "/data/~dr0001.tmp") << "swap";
  std::ofstream(dir_ + "/data/notes.tmp") << "mine";
  EXPECT_EQ(ZeMainRun(o), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/home/players.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/data/~dr0001.tmp"));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/data/notes.tmp"));
  const auto log = Log();
  EXPECT_TRUE(Contains(log, "to ZE_GAME_STATE_MENU"));
}

// A relative BRX2_HOME is taken from the folder the program started in, for the lock and for
// the files alike; the files went below the game folder (the run enters it before it writes
// them) while the lock stayed in the start folder, so two copies started from two folders ran
// over one player file.
TEST_F(Program, ARelativeHomeIsTakenFromTheStartFolder) {
  std::filesystem::create_directories(dir_ + "/start");
  ASSERT_EQ(chdir((dir_ + "/start").c_str()), 0);
  setenv("BRX2_HOME", "home", 1);
  EXPECT_EQ(ZeMainRun(Options(20)), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/start/home/brx2.lock"));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/start/home/players.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/data/home"));
}

// Files the command line asks for: one that cannot be made fails the start (it ended with 0
// and no file); one that could not be written whole (a full disk) ends the run with 1.
TEST_F(Program, AnOutputFileThatFailsFailsTheRun) {
  for (const char* which : {"race log", "script"}) {
    SCOPED_TRACE(which);
    ZeMainOptions o = Options(20);
    (std::string(which) == "script" ? o.scriptOut : o.raceLog) = dir_ + "/no/such/folder/out.txt";
    EXPECT_EQ(ZeMainRun(o), 1);
    EXPECT_TRUE(Contains(Log(), "brx2: the " + std::string(which) + " " + dir_ +
                                    "/no/such/folder/out.txt cannot be written"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/home/players.bin"));
  }
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ZeMainOptions o = Options(20);
  o.raceLog = "/dev/full";
  EXPECT_EQ(ZeMainRun(o), 1);
  EXPECT_TRUE(Contains(Log(), "brx2: the race log /dev/full was not written whole"));
}

// A script that cannot be read fails the start, a folder named as one included (it opens as a
// file would and ran as an empty script); an empty script is a run without input.
TEST_F(Program, AScriptThatCannotBeReadFailsTheStart) {
  ZeMainOptions o = Options(20);
  o.script = dir_ + "/home";
  EXPECT_EQ(ZeMainRun(o), 1);
  EXPECT_TRUE(Contains(Log(), "brx2: the script " + dir_ + "/home cannot be read"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/home/players.bin"));
  std::ofstream(dir_ + "/empty.txt").close();
  o.script = dir_ + "/empty.txt";
  EXPECT_EQ(ZeMainRun(o), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/home/players.bin"));
}

// A recording that a full disk cut short ends the run with 1 (it ended with 0 and a cut file).
TEST_F(Program, ARecordingCutShortFailsTheRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ZeMainOptions o = Options(30);
  o.race = "pacific";
  o.record = "/dev/full";
  EXPECT_EQ(ZeMainRun(o), 1);
  EXPECT_TRUE(Contains(Log(), "brx2: the replay /dev/full was not written whole"));
  o.record = dir_ + "/race.rpl";
  EXPECT_EQ(ZeMainRun(o), 0);
  EXPECT_GT(std::filesystem::file_size(dir_ + "/race.rpl"), 0u);
}

// A menu that cannot be opened (its frame table missing) shows the box and quits the game: the
// run ends with 1, not as a clean end. The next run of the same process starts afresh.
TEST_F(Program, AMenuThatCannotOpenEndsTheRunWithOne) {
  const std::string table = dir_ + "/data/DATA/MENU/COM/menu.csv";
  const std::string aside = dir_ + "/menu.csv";
  std::filesystem::rename(table, aside);
  plat::LogCaptureBegin();
  EXPECT_EQ(ZeMainRun(Options(400)), 1);
  const auto shown = plat::LogCaptureEnd();
  EXPECT_TRUE(Contains(shown, "Unable to process game"));
  EXPECT_TRUE(Contains(Log(), "brx2: the menu could not be opened"));
  std::filesystem::rename(aside, table);
  std::filesystem::remove(dir_ + "/log.txt");
  EXPECT_EQ(ZeMainRun(Options(200)), 0);
  EXPECT_TRUE(Contains(Log(), "to ZE_GAME_STATE_MENU"));
  EXPECT_FALSE(Contains(Log(), "Unable to process game"));
}

// A quit while the logo still runs, twice in one process: the logo's scene goes before the
// graphics it was loaded into.
TEST_F(Program, AQuitDuringTheLogo) {
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(ZeMainRun(Options(3)), 0);
    const auto log = Log();
    EXPECT_TRUE(Contains(log, "to ZE_GAME_STATE_LOGO"));
  }
}

// A deactivation in the menu and back: the game goes on; a close in the menu quits.
TEST_F(Program, AScriptedCloseInTheMenuQuits) {
  std::ofstream(dir_ + "/script.txt") << "150 deactivate\n152 activate\n170 close\n";
  ZeMainOptions o = Options(1000);
  o.script = dir_ + "/script.txt";
  *ZeMenuGetFake() = ZeMenuFake{};
  EXPECT_EQ(ZeMainRun(o), 0);
  ZeMenuGetFake()->active = false;
  EXPECT_TRUE(Contains(Log(), "to ZE_GAME_STATE_MENU"));
  // The menu ran from turn 120 to the close at 170, not while the window had no focus.
  EXPECT_GT(ZeMenuGetFake()->processed, 10u);
  EXPECT_LT(ZeMenuGetFake()->processed, 60u);
}

}  // namespace
