/*
 * Exercises a settings store, program launching, document opening, named mutexes, running flags,
 * uninstalling and GUID creation through COM-style interfaces. The fixture makes three objects
 * before each test and releases them after it. Programs to launch are small shell scripts that
 * write their arguments to a file beside themselves, so a test reads that file to learn what was
 * started and with what. After a launch without waiting, the child must be collected before the
 * file is read. The application manager and the registry wrapper work on one store, so a location
 * set through the first can be read through the second.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "os_fixture.h"
#include "v5/core/v5settings.h"

namespace {

// Holds one reference to each object for the length of a test. A test may release them early if it
// also sets the pointers to null, as the failing memory test does.
class OSExt : public V5OSModule {
 protected:
  void SetUp() override {
    V5OSModule::SetUp();
    ext_ = Create<IVxOSExt>(CLSID_VxOSExt, IID_IVxOSExt);
    reg_ = Create<IVxRegistry>(CLSID_VxRegistry, IID_IVxRegistry);
    apps_ = Create<IVxAppManager>(CLSID_VxAppManager, IID_IVxAppManager);
    ASSERT_NE(ext_, nullptr);
    ASSERT_NE(reg_, nullptr);
    ASSERT_NE(apps_, nullptr);
  }
  void TearDown() override {
    // Null pointers are skipped because GoogleTest runs TearDown even after a failed assertion in
    // SetUp. The casts give the braced list one common element type.
    for (IUnknown* u : {static_cast<IUnknown*>(apps_), static_cast<IUnknown*>(reg_),
                        static_cast<IUnknown*>(ext_)})
      if (u) u->Release();
    V5OSModule::TearDown();
  }

  // A program that writes its arguments, one a line, to out.txt beside itself.
  std::string Recorder(const std::string& name) {
    std::string path = temp_ / name;
    // The name may carry folders of its own, such as "my tools/viewer".
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Two recorders in one folder would share this file, so tests that need separate records must
    // use separate folders. The path goes into the script between single quotes and must not
    // contain one.
    std::string out = std::filesystem::path(path).parent_path().string() + "/out.txt";
    // Only shell built-ins: the test may empty PATH.
    WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + "'\n");
    // The script is started directly through its #! line, which needs the execute permission.
    chmod(path.c_str(), 0755);
    return path;
  }
  // The script's > truncates, so this holds the last run only.
  std::string RecordedBeside(const std::string& program) {
    return ReadFile((std::filesystem::path(program).parent_path() / "out.txt").string());
  }
  // Waits for the program started without waiting.
  static void WaitForChild() {
    // With -1 any child will do, so only one may be outstanding. Once it is collected, its output
    // file is complete.
    int status = 0;
    ASSERT_GT(waitpid(-1, &status, 0), 0);
  }

  IVxOSExt* ext_ = nullptr;
  IVxRegistry* reg_ = nullptr;
  IVxAppManager* apps_ = nullptr;
};

// The last part of a path is the value name; the parts before it, joined by backslashes, name a
// key below Software\Pellmark.
TEST_F(OSExt, RegistryWrapperWritesReadsAndDeletesInTheHomeFolder) {
  // Without XDG_CONFIG_HOME the store lives in ~/.config.
  EnvOverride noConfig("XDG_CONFIG_HOME", nullptr);
  // The old text shows that a failed read clears the buffer instead of leaving it alone.
  char value[64] = "stale";
  EXPECT_EQ(reg_->ReadString("Application/Racer/location", value, sizeof value), V5_E_FAIL);
  EXPECT_STREQ(value, "");

  ASSERT_EQ(reg_->WriteString("Application/Racer/location", "/games/racer/racer"), 0);
  // The line break, equals sign, percent sign, brackets and backslash could each be taken for
  // syntax of the text file, and must come back unchanged.
  ASSERT_EQ(reg_->WriteString("Application/Racer/odd", "a=b%c\nline [two]\\"), 0);
  ASSERT_EQ(reg_->WriteString("Top", "level"), 0);
  EXPECT_TRUE(V5SettingsKeyExists("Software\\Pellmark\\Application\\Racer"));
  // No value was written to this key itself; it exists because a key below it does.
  EXPECT_TRUE(V5SettingsKeyExists("software\\pellmark\\application"));

  struct Read {
    const char* path;
    uint32_t size;
    V5Result result;
    const char* value;
  };
  // The location has 18 characters and needs 19 bytes with its terminator, so size 19 succeeds
  // while 18 fails and leaves an empty string, not a cut one.
  const Read reads[] = {
      {"Application/Racer/location", 64, 0, "/games/racer/racer"},
      {"application/RACER/Location", 64, 0, "/games/racer/racer"},  // names ignore case
      {"Application/Racer/location", 19, 0, "/games/racer/racer"},
      {"Application/Racer/location", 18, V5_E_FAIL, ""},  // no room for the terminator
      {"Application/Racer/odd", 64, 0, "a=b%c\nline [two]\\"},
      {"Top", 64, 0, "level"},
      {"Application/Racer/missing", 64, V5_E_FAIL, ""},
      {"Application/Other/location", 64, V5_E_FAIL, ""},
      {"Application//location", 64, V5_E_FAIL, ""},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.path);
    std::strcpy(value, "stale");
    EXPECT_EQ(reg_->ReadString(r.path, value, r.size), r.result);
    EXPECT_STREQ(value, r.value);
  }
  const std::string file = temp_ / ".config/brx2/registry.txt";
  char where[512];
  ASSERT_EQ(V5SettingsFilePath(where, sizeof where), 0);
  EXPECT_EQ(std::string(where), file);
  // Searched for rather than compared whole, since the file also holds the other values written
  // above.
  EXPECT_NE(ReadFile(file).find("[Software\\Pellmark\\Application\\Racer]\n"
                                "location=/games/racer/racer\n"),
            std::string::npos);

  // An empty text deletes the value; a missing one cannot be deleted.
  ASSERT_EQ(reg_->WriteString("Application/Racer/location", ""), 0);
  EXPECT_EQ(reg_->ReadString("Application/Racer/location", value, sizeof value), V5_E_FAIL);
  EXPECT_EQ(reg_->WriteString("Application/Racer/location", nullptr), V5_E_FAIL);
  // The neighbouring value in the same key outlives the deletion.
  ASSERT_EQ(reg_->ReadString("Application/Racer/odd", value, sizeof value), 0);

  // DeleteKey takes the key and everything below it.
  ASSERT_EQ(reg_->WriteString("Application/Racer/Deeper/x", "1"), 0);
  ASSERT_EQ(reg_->DeleteKey("Application/Racer"), 0);
  EXPECT_EQ(reg_->ReadString("Application/Racer/odd", value, sizeof value), V5_E_FAIL);
  EXPECT_EQ(reg_->ReadString("Application/Racer/Deeper/x", value, sizeof value), V5_E_FAIL);
  EXPECT_EQ(reg_->DeleteKey("Application/Racer"), V5_E_FAIL);
  // A value above the deleted key is untouched.
  EXPECT_EQ(reg_->ReadString("Top", value, sizeof value), 0);
}

TEST_F(OSExt, ADamagedStoreIsReadSafelyAndRewritten) {
  // The first test had to unset XDG_CONFIG_HOME to get .config; here the variable stays as the
  // base fixture left it and the store lies in this folder.
  const std::string folder = temp_ / "config/brx2";
  std::filesystem::create_directories(folder);
  // Good lines stand between broken ones: no equals sign, an empty name, cut or invalid escapes,
  // an unclosed header. Each bad line may cost only itself, so keep and v must still be found. In
  // v, %41 and %42 are hexadecimal character codes and read as "AB".
  std::string junk =
      "[Software\\Pellmark\\A]\nkeep=1\nno equals sign\n=%zz\n[unclosed\n"
      "[\\\\bad]\nx=%4\n[Software\\Pellmark\\B]\nv=%41%42\n";
  // One very long line without an equals sign, to go past any modest line buffer.
  junk += std::string(5000, 'x') + "\n";
  WriteFile(folder + "/registry.txt", junk);
  char value[16];
  EXPECT_EQ(reg_->ReadString("A/keep", value, sizeof value), 0);
  EXPECT_STREQ(value, "1");
  EXPECT_EQ(reg_->ReadString("B/v", value, sizeof value), 0);
  EXPECT_STREQ(value, "AB");
  // Writing saves the store anew, and the value read from the damaged file has to survive that.
  ASSERT_EQ(reg_->WriteString("A/new", "2"), 0);
  EXPECT_EQ(reg_->ReadString("A/keep", value, sizeof value), 0);

  // A file above the size limit is refused, never overwritten.
  WriteFile(folder + "/registry.txt", std::string(V5_SETTINGS_FILE_MAX + 1, '#'));
  EXPECT_EQ(reg_->ReadString("A/keep", value, sizeof value), V5_E_FAIL);
  // If this write went through, a store that could not be read would be replaced by one holding
  // just the new value. The unchanged size below shows that nothing was cut or added.
  EXPECT_EQ(reg_->WriteString("A/keep", "3"), V5_E_FAIL);
  EXPECT_EQ(std::filesystem::file_size(folder + "/registry.txt"), V5_SETTINGS_FILE_MAX + 1);
}

TEST_F(OSExt, SpawnPassesTheArgumentVectorWithoutAShell) {
  const std::string program = Recorder("bin/record");
  // A shell would split the first argument, expand and run parts of the second and could lose the
  // empty third. The third shows up as the blank line at the end of the record.
  const char* args[] = {"two words", "$HOME; rm -rf x", "", nullptr};
  ASSERT_EQ(ext_->Spawn(V5_SPAWN_WAIT, program.c_str(), args), 0);
  EXPECT_EQ(RecordedBeside(program), "two words\n$HOME; rm -rf x\n\n");

  // A native path with backslashes names the same program.
  std::string native = program;
  for (char& c : native)
    if (c == '/') c = '\\';
  const char* one[] = {"native", nullptr};
  ASSERT_EQ(ext_->Spawn(V5_SPAWN_WAIT, native.c_str(), one), 0);
  EXPECT_EQ(RecordedBeside(program), "native\n");

  // Started without waiting; the test collects it.
  ASSERT_EQ(ext_->Spawn(V5_SPAWN_NOWAIT, program.c_str(), nullptr), 0);
  WaitForChild();
  EXPECT_EQ(RecordedBeside(program), "\n");

  EXPECT_EQ(ext_->Spawn(V5_SPAWN_WAIT, (temp_ / "missing").c_str(), nullptr), V5_E_FAIL);
  EXPECT_EQ(ext_->Spawn(V5_SPAWN_WAIT, "record", nullptr), V5_E_FAIL);  // no PATH search
  EXPECT_EQ(ext_->Spawn(V5_SPAWN_WAIT, "/dev/drive-c/x.exe", nullptr), V5_E_FAIL);
  EXPECT_EQ(ext_->Spawn(V5_SPAWN_WAIT, nullptr, nullptr), V5_E_FAIL);
}

TEST_F(OSExt, OpenWithUsesTheProgramRegisteredForTheExtension) {
  const std::string program = Recorder("my tools/viewer");
  // The lookup takes two steps: the unnamed value of the extension's key gives a class name, and
  // the unnamed value below that class gives the command line.
  ASSERT_EQ(V5SettingsSetString("Software\\Classes\\.txt", "", "txtfile"), 0);
  // Both paths contain a space, so the quotes keep each in one piece. %1 stands for the document.
  const std::string command = "\"" + program + "\" \"%1\"";
  ASSERT_EQ(
      V5SettingsSetString("Software\\Classes\\txtfile\\Shell\\Open\\Command", "", command.c_str()),
      0);
  const std::string document = temp_ / "read me.txt";
  // The extension is passed without its dot, though the key has one.
  ASSERT_EQ(ext_->OpenWith("txt", document.c_str()), 0);
  WaitForChild();
  EXPECT_EQ(RecordedBeside(program), document + "\n");
  EXPECT_EQ(ext_->OpenWith("doc", document.c_str()), V5_E_FAIL);
}

TEST_F(OSExt, DocumentsOpenThroughXdgOpenFromTheApplicationFolder) {
  const std::string opener = Recorder("path/xdg-open");
  // The recorder's folder is the whole PATH, so no installed xdg-open can be picked up instead.
  EnvOverride path("PATH", (temp_ / "path").c_str());
  IVxWin32* win = Create<IVxWin32>(CLSID_VxWinOS, IID_IVxWin32);
  static int marker;
  ASSERT_EQ(win->Attach(&marker, nullptr), 0);
  char folder[V5_WINOS_FOLDER_SIZE];
  void* os = nullptr;
  // The folder is asked from the same object's other interface, to build the expected path from
  // it.
  ASSERT_EQ(win->QueryInterface(IID_IVxOS, &os), 0);
  ASSERT_EQ(static_cast<IVxOS*>(os)->GetApplicationFolder(folder, sizeof folder), 0);
  static_cast<IVxOS*>(os)->Release();

  // A relative path is put behind the application folder, which already ends in a separator; the
  // absolute one below goes through as it is, space and semicolon included.
  ASSERT_EQ(ext_->OpenDocument("docs/manual.html"), 0);
  WaitForChild();
  EXPECT_EQ(RecordedBeside(opener), std::string(folder) + "docs/manual.html\n");
  ASSERT_EQ(ext_->OpenDocument("/srv/a b;c.pdf"), 0);
  WaitForChild();
  EXPECT_EQ(RecordedBeside(opener), "/srv/a b;c.pdf\n");
  win->Release();

  // This folder was never created, so there is no xdg-open to be found and the failure must reach
  // the caller.
  EnvOverride nowhere("PATH", (temp_ / "empty").c_str());
  EXPECT_EQ(ext_->OpenWith(nullptr, "/srv/x.pdf"), V5_E_FAIL);
}

TEST_F(OSExt, NamedMutexesExistWhileAHandleIsOpen) {
  void* first = nullptr;
  // Starts non-null so that the check after the refused creation proves the pointer was cleared.
  void* second = &second;
  ASSERT_EQ(ext_->CreateNamedMutex("Game Start Events", &first), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ext_->CreateNamedMutex("Game Start Events", &second), V5_E_MUTEXEXISTS);
  EXPECT_EQ(second, nullptr);
  ASSERT_EQ(ext_->OpenNamedMutex("Game Start Events", &second), 0);
  // Releasing the mutex does not close its handle; the close that follows still succeeds.
  EXPECT_EQ(ext_->ReleaseNamedMutex(first), 0);
  EXPECT_EQ(ext_->CloseOSHandle(first), 0);
  EXPECT_EQ(ext_->CloseOSHandle(first), V5_E_FAIL);      // closed already
  EXPECT_TRUE(V5NamedMutexExists("Game Start Events"));  // the opened handle keeps it
  EXPECT_EQ(ext_->CloseOSHandle(second), 0);
  EXPECT_FALSE(V5NamedMutexExists("Game Start Events"));
  // Opening does not create: with the last handle gone the name is unknown, and it can be created
  // afresh.
  EXPECT_EQ(ext_->OpenNamedMutex("Game Start Events", &second), V5_E_FAIL);
  ASSERT_EQ(ext_->CreateNamedMutex("Game Start Events", &first), 0);
  EXPECT_EQ(ext_->CloseOSHandle(first), 0);

  const std::string tooLong(V5_MUTEX_NAME_MAX + 1, 'n');
  EXPECT_EQ(ext_->CreateNamedMutex(tooLong.c_str(), &first), V5_E_FAIL);
  EXPECT_EQ(ext_->CreateNamedMutex("", &first), V5_E_FAIL);
  // Names with separators and dots stay inside the lock folder.
  ASSERT_EQ(ext_->CreateNamedMutex("../x/..", &first), 0);
  EXPECT_FALSE(std::filesystem::exists(temp_ / "x"));
  EXPECT_EQ(ext_->CloseOSHandle(first), 0);
}

// A launcher asking whether the game runs must never make the starting game believe that
// it runs already: checks and creates on two threads, every create succeeds.
TEST_F(OSExt, CheckingForAMutexNeverBlocksItsCreation) {
  std::atomic<bool> done{false};
  std::thread checker([&] {
    while (!done.load()) V5NamedMutexExists("Running.Racer");
  });
  // Refusals are counted, not asserted, because an ASSERT would leave the function with the
  // checker thread still joinable, which ends the process.
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    void* h = nullptr;
    V5Result r = ext_->CreateNamedMutex("Running.Racer", &h);
    if (r != 0) {
      ++refused;
      continue;
    }
    // Without this close the next round would be refused because of our own handle.
    EXPECT_EQ(ext_->CloseOSHandle(h), 0);
  }
  // The checker loops until it sees this, so it must come before the join.
  done.store(true);
  checker.join();
  EXPECT_EQ(refused, 0);
}

TEST_F(OSExt, RunningStateAndLaunch) {
  EXPECT_EQ(apps_->IsRunning("Racer"), 0);
  // Clearing a flag that is not set is no error.
  EXPECT_EQ(apps_->SetRunning("Racer", 0), 0);
  EXPECT_EQ(apps_->IsRunning("Racer"), 0);
  EXPECT_EQ(apps_->SetRunning("Racer", 1), 0);
  EXPECT_EQ(apps_->SetRunning("Racer", 1), V5_S_RUNNING);
  EXPECT_EQ(apps_->IsRunning("Racer"), 1);
  EXPECT_EQ(apps_->IsRunning("Sailor"), 0);

  // A running application is not started again: no location is even looked up.
  EXPECT_EQ(apps_->Launch(V5_SPAWN_WAIT, "Racer"), 0);
  // Racer has no location either, so its success above came from the running flag alone.
  EXPECT_EQ(apps_->Launch(V5_SPAWN_WAIT, "Sailor"), V5_E_FAIL);  // no location
  EXPECT_EQ(apps_->IsInstalled("Sailor"), 0);
  const std::string program = Recorder("sailor/sailor");
  ASSERT_EQ(apps_->SetAppValue("Sailor", "location", program.c_str()), 0);
  EXPECT_EQ(apps_->IsInstalled("Sailor"), 1);
  ASSERT_EQ(apps_->Launch(V5_SPAWN_WAIT, "Sailor"), 0);
  EXPECT_EQ(RecordedBeside(program), "\n");
  char value[300];
  ASSERT_EQ(apps_->GetAppValue("Sailor", "location", value, sizeof value), 0);
  EXPECT_EQ(std::string(value), program);
  // The manager's value is an ordinary one under Application/Sailor. Setting it to an empty text
  // deletes it, and with it the installed state.
  ASSERT_EQ(reg_->ReadString("Application/Sailor/location", value, sizeof value), 0);
  ASSERT_EQ(apps_->SetAppValue("Sailor", "location", ""), 0);
  EXPECT_EQ(apps_->IsInstalled("Sailor"), 0);
}

TEST_F(OSExt, UninstallChoosesByTheUninstallType) {
  const std::string program = Recorder("uninstaller/run");
  ASSERT_EQ(apps_->SetAppValue("Sailor", "uninstallprogram", program.c_str()), 0);
  struct Case {
    const char* type;
    V5Result result;
  };
  // Just the one type is accepted, in either case of letters; other types fail without starting
  // the program.
  const Case cases[] = {
      {"InstallShield6", 0}, {"installshield6", 0}, {"installshield5", V5_E_FAIL},
      {"msi", V5_E_FAIL},    {"", V5_E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Removed before each row, so that the file's presence speaks for this row and not an earlier
    // one.
    std::filesystem::remove(temp_ / "uninstaller/out.txt");
    ASSERT_EQ(apps_->SetAppValue("Sailor", "uninstalltype", c.type), 0);
    EXPECT_EQ(apps_->Uninstall(V5_SPAWN_WAIT, "Sailor"), c.result);
    EXPECT_EQ(std::filesystem::exists(temp_ / "uninstaller/out.txt"), c.result == 0);
  }
  // A valid type is restored so that the running flag is the one thing left to refuse the call.
  ASSERT_EQ(apps_->SetAppValue("Sailor", "uninstalltype", "installshield6"), 0);
  ASSERT_EQ(apps_->SetRunning("Sailor", 1), 0);
  EXPECT_EQ(apps_->Uninstall(V5_SPAWN_WAIT, "Sailor"), V5_E_FAIL);
}

TEST_F(OSExt, NewGuidsAreRandomVersionFour) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    V5GUID g{};
    ASSERT_EQ(ext_->NewGUID(&g), 0);
    // The top four bits hold the version: 0x4C61 shifted right by 12 gives 4. The next check wants
    // the top two bits of data4 to be 10, as in 0xA7, where masking with 0xC0 leaves 0x80.
    EXPECT_EQ(g.data3 >> 12, 4);
    EXPECT_EQ(g.data4[0] & 0xC0, 0x80);
    char text[V5_GUID_TEXT_SIZE];
    ASSERT_EQ(V5GUIDToString(g, text, sizeof text), 0);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_EQ(ext_->Reserved3(nullptr), 0);
  EXPECT_EQ(apps_->Reserved10(nullptr), 0);
}

}  // namespace

namespace {

// Every object made under a failing heap either comes whole or leaves nothing behind.
TEST_F(OSExt, CreationUnderFailingMemoryLeavesNothing) {
  // Nothing may hold the shared objects, so each creation below makes them anew.
  for (IUnknown** u : {reinterpret_cast<IUnknown**>(&apps_), reinterpret_cast<IUnknown**>(&reg_),
                       reinterpret_cast<IUnknown**>(&ext_)}) {
    (*u)->Release();
    *u = nullptr;
  }
  int made = 0, failed = 0;
  const V5GUID* classes[] = {&CLSID_VxOS, &CLSID_VxOSExt, &CLSID_VxAppManager, &CLSID_VxCPUID,
                             &CLSID_VxRegistry};
  for (const V5GUID* cls : classes) {
    // Allocation 1, 2, 3, ... fails until the creation gets through.
    bool through = false;
    // If a creation needs three allocations and cannot do without any of them, n = 1, 2 and 3 fail
    // and n = 4 gets through. The limit of 1000 keeps a creation that never succeeds from looping
    // forever.
    for (uint32_t n = 1; n <= 1000 && !through; ++n) {
      const size_t before = V5HeapLiveBlocks();
      V5HeapInjectFailure(n);
      void* out = nullptr;
      V5Result r = V5CreateInstance(*cls, nullptr, 0, IID_IUnknown, &out);
      // Switched off before the checks and the release, so that the failure can hit the creation
      // only.
      V5HeapInjectFailure(0);
      if (r < 0) {
        ++failed;
        EXPECT_EQ(out, nullptr);
      } else {
        ++made;
        through = true;
        ASSERT_NE(out, nullptr);
        static_cast<IUnknown*>(out)->Release();
      }
      // Checked on both paths: after a failure at once, after a success once the object has been
      // released.
      EXPECT_EQ(V5HeapLiveBlocks(), before) << n;
    }
    EXPECT_TRUE(through);
  }
  // Guards against an empty test: both outcomes must have occurred.
  EXPECT_GT(made, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
