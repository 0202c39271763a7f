/*
 * Tests one shared operating-system object through its interfaces for the window, the message log
 * and the machine's identity. The object lives as long as some reference to it does, so state such
 * as the title, the hooks and the attached address is common to its holders and is lost with the
 * last release. Input arrives in two ways: a test calls WindowProc directly, or posts a platform
 * event and lets Update pump it. Other tests cover the settings file, the log file and the lock
 * that keeps a second copy of the program from starting.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os_fixture.h"
#include "platform/log.h"
#include "platform/message.h"
#include "v5/core/v5settings.h"

namespace {

// Holds two references to the same object, one for each face, so the counts in the tests start
// from 2.
class WinOS : public V5OSModule {
 protected:
  void SetUp() override {
    V5OSModule::SetUp();
    os_ = Create<IVxOS>(CLSID_VxOS, IID_IVxOS);
    ASSERT_NE(os_, nullptr);
    void* w = nullptr;
    ASSERT_EQ(os_->QueryInterface(IID_IVxWin32, &w), 0);
    win_ = static_cast<IVxWin32*>(w);
  }
  // The null checks serve a set-up that stopped early and a test that gives up the references
  // itself.
  void TearDown() override {
    if (win_) win_->Release();
    if (os_) os_->Release();
    V5OSModule::TearDown();
  }

  // Everything the standard-input stream holds.
  std::string TakeInput() {
    // Reads byte by byte until a read fails, which leaves the stream empty for the next check. The
    // stream pointer is treated as borrowed and is not released.
    IVxStream* in = os_->GetStandardInput();
    std::string out;
    char c;
    while (in && in->Read(&c, 1, nullptr) == 0) out += c;
    return out;
  }

  static std::string ProgramFolder() {
    // The link names the running executable whatever the current folder is. parent_path drops the
    // last separator, so it is added again.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  }

  IVxOS* os_ = nullptr;
  IVxWin32* win_ = nullptr;
};

// Two faces of one object may have different addresses, but asking either for IID_IUnknown must
// give the same pointer. The reference is returned at once: the result serves for comparison, and
// the caller's own face keeps the object alive.
IUnknown* Identity(IUnknown* face) {
  void* u = nullptr;
  face->QueryInterface(IID_IUnknown, &u);
  static_cast<IUnknown*>(u)->Release();
  return static_cast<IUnknown*>(u);
}

TEST_F(WinOS, ThreeClassIdsGiveOneObjectWithOneCount) {
  IVxWin32* win = Create<IVxWin32>(CLSID_VxWinOS, IID_IVxWin32);
  IVxIdentity* id = Create<IVxIdentity>(CLSID_VxIdentity, IID_IVxIdentity);
  ASSERT_NE(win, nullptr);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(Identity(win), Identity(os_));
  EXPECT_EQ(Identity(id), Identity(os_));
  void* log = nullptr;
  ASSERT_EQ(id->QueryInterface(IID_IVxMessageLog, &log), 0);
  // os_, win_, win, id and log: five references on one count.
  EXPECT_EQ(os_->AddRef(), 6u);
  // Releases through different faces step down the same count, and the one on os_ gives back the
  // extra AddRef. That leaves the fixture's two.
  EXPECT_EQ(static_cast<IVxMessageLog*>(log)->Release(), 5u);
  EXPECT_EQ(id->Release(), 4u);
  EXPECT_EQ(win->Release(), 3u);
  EXPECT_EQ(os_->Release(), 2u);
  // Starts as its own address, which is not null, so the clearing on failure can be seen.
  void* none = &none;
  EXPECT_EQ(os_->QueryInterface(IID_IVxStream, &none), V5_E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(WinOS, TheClientLibrarySharesTheObject) {
  ASSERT_EQ(V5OSAcquire(), 0);
  ASSERT_EQ(V5WinOSAcquire(), 0);
  EXPECT_EQ(V5OSGet(), os_);
  EXPECT_EQ(V5WinOSGet(), win_);
  V5WinOSRelease();
  V5OSRelease();
  // The fixture's two references and this one make 3. A higher count would mean that the client
  // library kept a reference after its releases.
  EXPECT_EQ(os_->AddRef(), 3u);
  os_->Release();
}

// The first acquires of the two faces on two threads at once make one object between them.
class WinOSFirstUse : public V5OSModule {};

// Uses the bare module fixture, because WinOS already holds the object and no acquire would then
// be the first.
TEST_F(WinOSFirstUse, ConcurrentFirstAcquiresShareOneObject) {
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> ready{0};
    // A spinning barrier: each thread counts itself in and waits for the other, so the two
    // acquires begin as close together as possible.
    auto start = [&ready] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
    };
    std::thread a([&] {
      start();
      EXPECT_EQ(V5OSAcquire(), 0);
    });
    std::thread b([&] {
      start();
      EXPECT_EQ(V5WinOSAcquire(), 0);
    });
    a.join();
    b.join();
    ASSERT_NE(V5OSGet(), nullptr);
    ASSERT_NE(V5WinOSGet(), nullptr);
    ASSERT_EQ(Identity(V5OSGet()), Identity(V5WinOSGet())) << "round " << round;
    V5WinOSRelease();
    V5OSRelease();
    // The object must be gone here, or the next round would find it ready and test no first
    // acquire.
    ASSERT_EQ(V5OSGet(), nullptr);
  }
}

TEST_F(WinOS, ApplicationFolderEndsInASeparatorAndNeedsRoomForTheTerminator) {
  char folder[V5_WINOS_FOLDER_SIZE];
  // Before any attach: the program's folder.
  ASSERT_EQ(os_->GetApplicationFolder(folder, sizeof folder), 0);
  EXPECT_EQ(std::string(folder), ProgramFolder());

  EXPECT_EQ(win_->Attach(nullptr, nullptr), V5_E_FAIL);
  // Any address inside the program stands for it.
  static int marker;
  // The variable is static so that its address lies within the program's image; a local one would
  // be on the stack.
  ASSERT_EQ(win_->Attach(&marker, nullptr), 0);
  EXPECT_EQ(win_->GetInstance(), &marker);
  const std::string expected = ProgramFolder();
  ASSERT_EQ(os_->GetApplicationFolder(folder, sizeof folder), 0);
  EXPECT_EQ(std::string(folder), expected);
  EXPECT_EQ(expected.back(), '/');
  uint32_t length = static_cast<uint32_t>(expected.size());
  std::vector<char> exact(length, 'x');
  // The buffer has room for the characters but not for the terminator, so the call is refused. One
  // more byte is enough.
  EXPECT_EQ(os_->GetApplicationFolder(exact.data(), length), V5_E_FAIL);
  std::vector<char> room(length + 1);
  EXPECT_EQ(os_->GetApplicationFolder(room.data(), length + 1), 0);
  EXPECT_EQ(win_->CreateWindow(&marker), V5_E_FAIL);  // attached already

  // An address inside a shared library stands for the library's folder.
  ASSERT_EQ(win_->Attach(reinterpret_cast<void*>(&gethostname), nullptr), 0);
  ASSERT_EQ(os_->GetApplicationFolder(folder, sizeof folder), 0);
  EXPECT_EQ(folder[std::strlen(folder) - 1], '/');
  EXPECT_TRUE(std::filesystem::exists(std::string(folder) + "libc.so.6")) << folder;
}

// A hook that returns 0 ends the message there; 1 hands it on. This one stops close requests and
// lets other messages pass.
intptr_t ConsumeClose(void*, uint32_t message, uintptr_t, intptr_t) {
  return message == V5_MSG_CLOSE ? 0 : 1;
}
// Counts the calls that get as far as Pass. It is global because a hook is a plain function, so
// the test resets it first.
int g_passCalls = 0;
intptr_t Pass(void*, uint32_t, uintptr_t, intptr_t) {
  ++g_passCalls;
  return 1;
}

TEST_F(WinOS, HooksAreUniqueAndAConsumingHookBlocksClose) {
  g_passCalls = 0;
  // A successful AddHook returns the hook's position, 0 and then 1. A duplicate or a null hook is
  // refused.
  EXPECT_EQ(win_->AddHook(ConsumeClose), 0);
  EXPECT_EQ(win_->AddHook(ConsumeClose), V5_E_FAIL);
  EXPECT_EQ(win_->AddHook(Pass), 1);
  EXPECT_EQ(win_->AddHook(nullptr), V5_E_FAIL);

  // The close request comes from the platform window; the first hook eats it.
  plat::Event close;
  close.kind = plat::EventKind::CloseRequest;
  plat::WindowPostEvent(close);
  // Two updates are run because an unblocked close needs both: the first destroys the window and
  // posts the quit, the second takes the quit. With the consuming hook first in line, Pass is not
  // reached.
  ASSERT_EQ(os_->Update(), 0);
  ASSERT_EQ(os_->Update(), 0);
  EXPECT_EQ(os_->IsQuitRequested(), 0);
  EXPECT_EQ(g_passCalls, 0);

  EXPECT_EQ(win_->RemoveHook(ConsumeClose), 0);
  EXPECT_EQ(win_->RemoveHook(ConsumeClose), V5_E_FAIL);
  plat::WindowPostEvent(close);
  ASSERT_EQ(os_->Update(), 0);  // close: destroy, which posts the quit
  ASSERT_EQ(os_->Update(), 0);  // the quit
  EXPECT_EQ(os_->IsQuitRequested(), 1);
  EXPECT_EQ(g_passCalls, 2);  // the close and the destroy
}

// Covers how a key becomes bytes: a carriage return gains a line feed, the repeat count multiplies
// the text, 0xE9 becomes the two UTF-8 bytes C3 A9, and arrows become terminal escape sequences.
// Left with a repeat of 2 gives the whole sequence twice.
TEST_F(WinOS, TypedKeysReachTheStandardInputStream) {
  ASSERT_NE(os_->GetStandardInput(), nullptr);
  struct Case {
    uint32_t message;
    uintptr_t key;
    intptr_t repeat;
    std::string input;
  };
  const Case cases[] = {
      {V5_MSG_CHAR, '\r', 1, "\r\n"},
      {V5_MSG_CHAR, 'a', 3, "aaa"},
      {V5_MSG_CHAR, 0xE9, 1, "\xC3\xA9"},
      {V5_MSG_KEYDOWN, V5_KEY_LEFT, 2, "\x1b[1D\x1b[1D"},
      {V5_MSG_KEYDOWN, V5_KEY_UP, 1, "\x1b[1A"},
      {V5_MSG_KEYDOWN, V5_KEY_RIGHT, 1, "\x1b[1C"},
      {V5_MSG_KEYDOWN, V5_KEY_DOWN, 1, "\x1b[1B"},
      {V5_MSG_KEYDOWN, V5_KEY_DELETE, 1, "\x10"},
      {V5_MSG_KEYDOWN, V5_KEY_HOME, 1, ""},
      {V5_MSG_KEYDOWN, 0x1E, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Returns 0 even for keys that give no text, such as Home.
    EXPECT_EQ(win_->WindowProc(nullptr, c.message, c.key, c.repeat), 0);
    EXPECT_EQ(TakeInput(), c.input);
  }
  // Through the pump: a typed carriage return.
  plat::Event typed;
  typed.kind = plat::EventKind::Char;
  typed.ch = '\r';
  plat::WindowPostEvent(typed);
  ASSERT_EQ(os_->Update(), 0);
  EXPECT_EQ(TakeInput(), "\r\n");
}

TEST_F(WinOS, AltF4AndDestroyPostTheQuit) {
  for (uint32_t message : {uint32_t(V5_MSG_SYSKEYDOWN), uint32_t(V5_MSG_DESTROY)}) {
    // Empties the queue first, so the event polled below must come from this call.
    plat::WindowClearEvents();
    EXPECT_EQ(win_->WindowProc(nullptr, message, V5_KEY_F4, 1), 0);
    plat::Event e;
    ASSERT_TRUE(plat::WindowPollEvent(&e));
    EXPECT_EQ(e.kind, plat::EventKind::Quit);
  }
  EXPECT_EQ(win_->WindowProc(nullptr, V5_MSG_SYSKEYDOWN, V5_KEY_F10, 1), 0);
  plat::Event e;
  EXPECT_FALSE(plat::WindowPollEvent(&e));
}

TEST_F(WinOS, TitleAndClassNameHoldSeventyNineCharacters) {
  char title[V5_WINOS_TEXT_SIZE];
  ASSERT_EQ(win_->GetWindowTitle(title, sizeof title), 0);
  EXPECT_STREQ(title, "Vexa5 Application");
  // The default title has 17 characters and needs 18 bytes.
  EXPECT_EQ(win_->GetWindowTitle(title, 17), V5_E_FAIL);  // exactly the length
  const std::string t79(79, 't');
  ASSERT_EQ(win_->SetWindowTitle(t79.c_str()), 0);
  ASSERT_EQ(win_->GetWindowTitle(title, sizeof title), 0);
  EXPECT_EQ(std::string(title), t79);
  const std::string t255(255, 'u');
  // A title that is too long is cut and not refused: of 255 characters the first 79 remain, and
  // the call still succeeds.
  ASSERT_EQ(win_->SetWindowTitle(t255.c_str()), 0);
  ASSERT_EQ(win_->GetWindowTitle(title, sizeof title), 0);
  EXPECT_EQ(std::string(title), std::string(79, 'u'));
  EXPECT_EQ(win_->SetWindowClassName(t255.c_str()), 0);
}

TEST_F(WinOS, WindowSettingsAndMinMaxInfo) {
  int32_t w = -1, h = -1;
  EXPECT_EQ(win_->GetWindowed(), 1);
  ASSERT_EQ(win_->GetSize(&w, &h), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  ASSERT_EQ(win_->SetSize(800, 600), 0);
  ASSERT_EQ(win_->SetWindowed(0), 0);
  EXPECT_EQ(win_->GetWindowed(), 0);
  // Filled with ones so that a zero read back was really written. The structure's address travels
  // in the last message argument.
  V5MinMaxInfo info{{1, 1}, {1, 1}, {1, 1}, {1, 1}};
  EXPECT_EQ(win_->WindowProc(nullptr, V5_MSG_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info)),
            0);
  EXPECT_EQ(info.maxSize.x, 800);
  EXPECT_EQ(info.maxTrackSize.y, 600);
  EXPECT_EQ(info.maxPosition.x, 0);
  EXPECT_EQ(info.minTrackSize.y, 0);
  EXPECT_EQ(os_->SetUserValue(0x1234), 0);
  EXPECT_EQ(os_->GetUserValue(), 0x1234u);
}

TEST_F(WinOS, UpdateAppliesChangedWindowSettings) {
  static int marker;
  ASSERT_EQ(win_->SetSize(800, 600), 0);
  ASSERT_EQ(win_->CreateWindow(&marker), 0);
  EXPECT_EQ(plat::WindowWidth(), 800);
  // The cursor's state at the start is remembered instead of assumed, since the end of the test
  // compares with it.
  const bool cursor = plat::WindowCursorShown();
  // Full screen: the cursor goes (once) and the mouse is kept in the window.
  ASSERT_EQ(win_->SetWindowed(0), 0);
  ASSERT_EQ(os_->Update(), 0);
  EXPECT_TRUE(plat::WindowCaptured());
  EXPECT_FALSE(plat::WindowCursorShown());
  // Changes the size while full screen. The cursor must stay hidden, and the new size must still
  // reach the window after the switch back.
  ASSERT_EQ(win_->SetSize(1024, 768), 0);
  ASSERT_EQ(os_->Update(), 0);
  EXPECT_FALSE(plat::WindowCursorShown());
  // Windowed again: the cursor comes back, the mouse is free, the window takes the size.
  ASSERT_EQ(win_->SetWindowed(1), 0);
  ASSERT_EQ(os_->Update(), 0);
  EXPECT_FALSE(plat::WindowCaptured());
  EXPECT_EQ(plat::WindowCursorShown(), cursor);
  EXPECT_EQ(plat::WindowWidth(), 1024);
  EXPECT_EQ(plat::WindowHeight(), 768);
}

// The opens nest: the depth goes 1, 2, then 1 after the first close, so a step still works. At
// depth 0 a step fails, while a further close succeeds without effect.
TEST_F(WinOS, NestedProgressNeedsAsManyCloses) {
  EXPECT_EQ(os_->ProgressStep(1, nullptr), V5_E_FAIL);
  ASSERT_EQ(os_->ProgressOpen("Loading", 10), 0);
  ASSERT_EQ(os_->ProgressOpen("Inner", 0), 0);
  EXPECT_EQ(os_->ProgressStep(3, "step"), 0);
  EXPECT_EQ(os_->ProgressClose(), 0);
  EXPECT_EQ(os_->ProgressStep(4, nullptr), 0);
  EXPECT_EQ(os_->ProgressClose(), 0);
  EXPECT_EQ(os_->ProgressStep(5, nullptr), V5_E_FAIL);
  EXPECT_EQ(os_->ProgressClose(), 0);  // nothing open: nothing happens
}

TEST_F(WinOS, SettingsLiveInThePerUserFile) {
  // The old text shows that a failed read empties the buffer too and does not leave a value that
  // looks valid.
  char value[16] = "stale";
  // No settings key yet.
  EXPECT_EQ(os_->GetSetting("Mode", value, sizeof value), V5_E_FAIL);
  EXPECT_STREQ(value, "");
  ASSERT_EQ(os_->SetSetting("Mode", "windowed"), 0);
  // The name is found without regard to case, although the file keeps it as "Mode".
  ASSERT_EQ(os_->GetSetting("mode", value, sizeof value), 0);
  EXPECT_STREQ(value, "windowed");
  // A missing value: success as before, but the buffer no longer keeps what it held.
  std::strcpy(value, "stale");
  EXPECT_EQ(os_->GetSetting("Other", value, sizeof value), 0);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(os_->GetSetting("Mode", value, 8), V5_E_FAIL);  // "windowed" needs 9
  EXPECT_STREQ(value, "");

  const std::string file = temp_ / "config/brx2/registry.txt";
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("[SOFTWARE\\Morvantel\\Vexa5]\nMode=windowed\n"), std::string::npos) << text;
  // Masks out the rights of other users; none may be set on the folder.
  EXPECT_EQ(std::filesystem::status(temp_ / "config/brx2").permissions() &
                std::filesystem::perms::others_all,
            std::filesystem::perms::none);
}

TEST_F(WinOS, ErrorBoxAndDebugOutput) {
  plat::MessageClearAnswers();
  // The counter runs on across tests, so the check is on the difference.
  int shown = plat::MessageShownCount();
  plat::LogCaptureBegin();
  ASSERT_EQ(win_->SetWindowTitle("Racer"), 0);
  EXPECT_EQ(os_->ErrorBox("Disk full"), 0);
  EXPECT_EQ(os_->DebugOutput("to the log\n"), 0);
  std::vector<std::string> lines = plat::LogCaptureEnd();
  EXPECT_EQ(plat::MessageShownCount(), shown + 1);
  ASSERT_EQ(lines.size(), 2u);
  // The box takes its caption from the window title set above.
  EXPECT_EQ(lines[0], "message box: Racer: Disk full");
  EXPECT_NE(lines[1].find("to the log"), std::string::npos);
}

TEST_F(WinOS, MessageLogWritesItsFile) {
  void* p = nullptr;
  ASSERT_EQ(os_->QueryInterface(IID_IVxMessageLog, &p), 0);
  auto* log = static_cast<IVxMessageLog*>(p);
  char folder[8] = "x";
  // No folder is set: the call succeeds and replaces "x" with an empty text. With a size of 0 even
  // the terminator has no room, so it fails.
  EXPECT_EQ(log->GetLogFolder(folder, sizeof folder), 0);
  EXPECT_STREQ(folder, "");
  EXPECT_EQ(log->GetLogFolder(folder, 0), V5_E_FAIL);
  EXPECT_EQ(log->Write("early"), V5_E_FAIL);
  EXPECT_EQ(log->Close(), V5_E_FAIL);

  // The log folder is empty: the name is taken from the current folder.
  const std::string file = temp_ / "com.log";
  ASSERT_EQ(log->Open(file.c_str()), 0);
  EXPECT_EQ(log->Open(file.c_str()), V5_E_FAIL);
  EXPECT_EQ(log->Write("one "), 0);
  // Debug output also goes to the log file while it is open, which is why the file ends as "one
  // two".
  EXPECT_EQ(os_->DebugOutput("two"), 0);
  EXPECT_EQ(log->Close(), 0);
  EXPECT_EQ(ReadFile(file), "one two");
  // Open does not create a missing folder.
  EXPECT_EQ(log->Open((temp_ / "missing/x.log").c_str()), V5_E_FAIL);
  log->Release();
}

TEST_F(WinOS, IdentityTexts) {
  void* p = nullptr;
  ASSERT_EQ(os_->QueryInterface(IID_IVxIdentity, &p), 0);
  auto* id = static_cast<IVxIdentity*>(p);
  char text[V5_WINOS_TEXT_SIZE];
  // Zeroed and passed one byte short, so the name is terminated even if gethostname fills the
  // rest.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  ASSERT_EQ(id->GetComputerName(text), 0);
  EXPECT_EQ(std::string(text), std::string(host).substr(0, 79));
  ASSERT_EQ(id->GetUserName(text), 0);
  EXPECT_GT(std::strlen(text), 0u);
  char serial[V5_WINOS_SERIAL_SIZE];
  ASSERT_EQ(id->GetVolumeSerial(serial), 0);
  ASSERT_EQ(std::strlen(serial), 8u);
  // The span of hexadecimal digits equals the length, so there are eight of them, with upper-case
  // letters.
  EXPECT_EQ(std::strspn(serial, "0123456789ABCDEF"), 8u);
  id->Release();
}

// A second copy of the program: a child process that holds the single-instance lock until
// the parent lets it go.
TEST_F(WinOS, SingleInstanceLockHeldByAChildIsSeen) {
  // Two pipes order the processes: the child reports on the first that it has tried for the lock,
  // then waits on the second for leave to exit.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  static int marker;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c = win_->CreateWindow(&marker) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // _exit ends the child without running the test framework's or the parent's copied clean-up a
    // second time.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has answered. Without this the parent could take the lock first.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  plat::MessageClearAnswers();
  plat::LogCaptureBegin();
  EXPECT_EQ(win_->CreateWindow(&marker), V5_E_FAIL);
  std::vector<std::string> lines = plat::LogCaptureEnd();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "message box: Vexa5 Application: " + std::string(V5_WINOS_ALREADY_RUNNING));

  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  // Waiting for the child's end makes sure that its lock is gone before the parent tries again.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

  // The other copy is gone: this one starts, and keeps others out.
  ASSERT_EQ(win_->CreateWindow(&marker), 0);
  EXPECT_TRUE(plat::WindowIsOpen());
  // The lock carries the window class name, here the default one.
  EXPECT_TRUE(V5NamedMutexExists("Vexa5 Class"));
  EXPECT_EQ(win_->CreateWindow(&marker), V5_E_FAIL);
}

TEST_F(WinOS, TheLastReleaseClosesItsWindowAndLock) {
  static int marker;
  ASSERT_EQ(win_->SetWindowClassName("Racer Class"), 0);
  ASSERT_EQ(win_->CreateWindow(&marker), 0);
  ASSERT_TRUE(plat::WindowIsOpen());
  win_->Release();
  // Cleared so that TearDown does not release it again; the same goes for os_.
  win_ = nullptr;
  os_->Release();
  os_ = nullptr;
  EXPECT_FALSE(plat::WindowIsOpen());
  // The class name was changed before the window was made, so the lock to look for has the new
  // name.
  EXPECT_FALSE(V5NamedMutexExists("Racer Class"));
  // A new object starts from the defaults.
  os_ = Create<IVxOS>(CLSID_VxOS, IID_IVxOS);
  void* w = nullptr;
  ASSERT_EQ(os_->QueryInterface(IID_IVxWin32, &w), 0);
  win_ = static_cast<IVxWin32*>(w);
  char title[V5_WINOS_TEXT_SIZE];
  ASSERT_EQ(win_->GetWindowTitle(title, sizeof title), 0);
  EXPECT_STREQ(title, "Vexa5 Application");
}

}  // namespace
