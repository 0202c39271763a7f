// The plug-in loader and the library's attach steps, run in the test's own process: list
// lines, the list file, the two passes through the logging registry, the safe form of plug-in
// names, and an attach that a plug-in makes fail.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "tests/support/tempfolder.h"
#include "v5/core/v5client.h"
#include "v5/core/v5memstream.h"
#include "v5/core/v5osext.h"
#include "v5/core/v5property.h"
#include "v5/core/v5storage.h"
#include "v5/core/v5syncstream.h"
#include "v5/core/v5tcp.h"
#include "v5/core/v5url.h"
#include "v5/image/v5jpeg.h"
#include "v5/image/v5png.h"
#include "v5/use/v5plugin.h"
#include "v5/use/v5use.h"

namespace {

namespace fs = std::filesystem;

fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A test plug-in, loaded already by the loader or now; the loader never unloads it.
class Plug {
 public:
  explicit Plug(const char* kind)
      : line_(std::string("v5use_plugins/") + kind + ".so"),
        handle_(dlopen((ProgramFolder() / line_).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Plug() {
    if (handle_) dlclose(handle_);
  }
  const std::string& line() const { return line_; }
  bool loaded() const { return handle_ != nullptr; }
  int setCalls() { return Call<int (*)()>("PlugSetCalls")(); }
  int registerCalls() { return Call<int (*)()>("PlugRegisterCalls")(); }
  void* registry() { return Call<void* (*)()>("PlugRegistry")(); }
  void forget() { Call<void (*)()>("PlugForget")(); }

 private:
  template <class F>
  F Call(const char* name) {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  std::string line_;
  void* handle_;
};

std::string WriteList(const std::string& folder, const std::string& text) {
  std::string path = folder + "/dlls.ini";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

class PluginLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(V5GetCOM(), nullptr);
    ASSERT_EQ(V5COMOpen(), 0);
    V5UseRegisterComponents(V5GetCOM());
    ASSERT_EQ(V5MemoryAcquire(), 0);
    folder_ = MakeTempFolder("plugins");
    ASSERT_FALSE(folder_.empty());
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    plat::LogCaptureEnd();
    V5MemoryRelease();
    V5COMClose();
    for (Plug* p : {&logging, &sabotage, &noregister}) p->forget();
    EXPECT_EQ(V5MemoryUseCount(), 0u);
    fs::remove_all(folder_);
  }
  std::string List(const std::string& text) { return WriteList(folder_, text); }

  Plug logging{"logging"}, sabotage{"sabotage"}, noregister{"noregister"};
  std::string folder_;
};

TEST(PluginLines, ReadByteByByteWithTheirLimits) {
  ASSERT_EQ(V5COMOpen(), 0);
  ASSERT_EQ(V5RegisterMemory(V5GetCOM()), 0);
  ASSERT_EQ(V5RegisterMemoryStream(V5GetCOM()), 0);
  ASSERT_EQ(V5MemoryAcquire(), 0);
  const std::string longLine(300, 'x');
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a.so\nb.so\n", {"a.so", "b.so"}},
      {"a.so\r\nb.so\r\n", {"a.so", "b.so"}},  // carriage returns are dropped
      {"last", {"last"}},                      // the end of the stream ends a line
      {"\n\n", {"", ""}},
      {"a\tb\x1f"
       "c\x80\x81\n",
       {"abc\x80"}},  // only 32 to 128 kept
      {longLine + "\n", {std::string(259, 'x'), std::string(41, 'x')}},
  };
  for (const auto& c : cases) {
    IVxStream* stream = nullptr;
    ASSERT_EQ(V5StreamFromString(c.text.c_str(), &stream), 0);
    std::vector<std::string> got;
    char line[V5_PLUGIN_LINE_SIZE];
    V5Result r;
    while ((r = V5StreamReadLine(stream, line, sizeof line)) == 0) got.push_back(line);
    EXPECT_EQ(r, V5_E_ENDOFSTREAM) << c.text;
    EXPECT_EQ(got, c.lines) << c.text;
    stream->Release();
  }
  V5MemoryRelease();
  V5COMClose();
}

TEST_F(PluginLoader, SkippedLinesAndAMissingListLoadNothing) {
  EXPECT_EQ(V5LoadPluginList(List("# comment\n\n  indented.so\n").c_str()), 0);
  EXPECT_LT(V5LoadPluginList((folder_ + "/none.ini").c_str()), 0);
  // No list in the program folder: the default list is missing too.
  EXPECT_LT(V5LoadPluginList(nullptr), 0);
  EXPECT_EQ(V5LoadPlugins(nullptr), V5LoadPluginList(nullptr));
  // Without a logging class the swap fails and the first pass stands.
  IVxCOM* installed = V5GetCOM();
  EXPECT_EQ(V5LoadPlugins(List("# nothing\n").c_str()), 0);
  EXPECT_EQ(V5GetCOM(), installed);
  EXPECT_TRUE(plat::LogCaptured().empty());
}

TEST_F(PluginLoader, LoggingPluginRunsBothPassesThroughTheLoggingRegistry) {
  ASSERT_TRUE(logging.loaded());
  IVxCOM* plain = V5GetCOM();
  const int sets = logging.setCalls(), registers = logging.registerCalls();
  EXPECT_EQ(V5LoadPlugins(List("# the logging registry\r\n" + logging.line() + "\r\n").c_str()), 0);
  EXPECT_EQ(logging.setCalls(), sets + 2);
  EXPECT_EQ(logging.registerCalls(), registers + 2);
  // The plug-in's class made the swap possible; the second pass handed it the new registry.
  IVxCOM* installed = V5GetCOM();
  EXPECT_NE(installed, plain);
  EXPECT_EQ(logging.registry(), installed);
  // The logging registry forwards: the library's own classes are still made through it.
  void* storage = nullptr;
  ASSERT_EQ(V5CreateInstance(CLSID_VxStdStorage, nullptr, 0, IID_IVxStorage, &storage), 0);
  static_cast<IUnknown*>(storage)->Release();
}

TEST_F(PluginLoader, FirstPluginThatDoesNotLoadStopsTheList) {
  ASSERT_TRUE(noregister.loaded());
  ASSERT_TRUE(logging.loaded());
  const int sets = noregister.setCalls(), loggingSets = logging.setCalls();
  EXPECT_EQ(V5LoadPluginList(List(noregister.line() + "\n" + logging.line() + "\n").c_str()),
            V5_E_FAIL);
  EXPECT_EQ(noregister.setCalls(), sets + 1);  // DllSetCOM ran before the missing export
  EXPECT_EQ(logging.setCalls(), loggingSets);  // the rest of the list is not read
  EXPECT_THAT(plat::LogCaptured(),
              testing::ElementsAre("Unable to load '" + noregister.line() + "'"));
  EXPECT_EQ(V5LoadPlugins(List("missing.so\n").c_str()), V5_E_ENDOFLIST);
}

TEST_F(PluginLoader, OnlyOwnerWritableFilesInsideTheProgramFolderLoad) {
  ASSERT_TRUE(logging.loaded());
  const std::string absolute = (ProgramFolder() / logging.line()).string();
  // A copy that group members could change, in a folder of its own under the program folder.
  const fs::path mine = ProgramFolder() / ("v5use_plugins_" + std::to_string(getpid()));
  fs::create_directories(mine);
  fs::copy_file(absolute, mine / "shared.so", fs::copy_options::overwrite_existing);
  ASSERT_EQ(chmod((mine / "shared.so").c_str(), 0775), 0);
  const std::string writable = mine.filename().string() + "/shared.so";
  const int sets = logging.setCalls();
  for (const std::string& line :
       {absolute, "v5use_plugins/../" + logging.line(), std::string("..\\x.so"), writable}) {
    plat::LogCaptureBegin();
    EXPECT_EQ(V5LoadPlugin(line.c_str()), V5_E_ENDOFLIST) << line;
    EXPECT_EQ(V5LoadPluginList(List(line + "\n").c_str()), V5_E_ENDOFLIST) << line;
    EXPECT_THAT(plat::LogCaptured(), testing::ElementsAre("Unable to load '" + line + "'"));
  }
  EXPECT_EQ(logging.setCalls(), sets);
  ASSERT_EQ(chmod((mine / "shared.so").c_str(), 0755), 0);
  // Owned by another user (only root can give a file away): refused, however its mode.
  if (getuid() == 0 && chown((mine / "shared.so").c_str(), 65534, static_cast<gid_t>(-1)) == 0) {
    plat::LogCaptureBegin();
    EXPECT_EQ(V5LoadPlugin(writable.c_str()), V5_E_ENDOFLIST);
    EXPECT_THAT(plat::LogCaptured(), testing::ElementsAre("Unable to load '" + writable + "'"));
    ASSERT_EQ(chown((mine / "shared.so").c_str(), getuid(), static_cast<gid_t>(-1)), 0);
  }
  EXPECT_EQ(V5LoadPlugin(writable.c_str()), 0);  // the same file, now its owner's alone
  if (void* copy = dlopen((mine / "shared.so").c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    reinterpret_cast<void (*)()>(dlsym(copy, "PlugForget"))();
    dlclose(copy);
  }
  fs::remove_all(mine);
  // Backslashes separate folders as slashes do.
  std::string backslashed = logging.line();
  backslashed[backslashed.find('/')] = '\\';
  EXPECT_EQ(V5LoadPlugin(backslashed.c_str()), 0);
}

// The library's attach in this process, with the plug-in list given.
class Attach : public PluginLoader {
 protected:
  void SetUp() override {
    folder_ = MakeTempFolder("attach");
    ASSERT_FALSE(folder_.empty());
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    V5UseDetach();
    EXPECT_EQ(V5GetCOM(), nullptr);
    plat::LogCaptureEnd();
    for (Plug* p : {&logging, &sabotage, &noregister}) p->forget();
    EXPECT_EQ(V5MemoryUseCount(), 0u);
    fs::remove_all(folder_);
  }
};

TEST_F(Attach, RegistersTheLibrarysUnitsInTheirOrder) {
  ASSERT_EQ(V5UseAttach(List("").c_str()), 1);
  // One class of each unit, in the order of registration.
  const V5GUID units[] = {
      CLSID_VxFile,        CLSID_VxStdHTTP,        CLSID_VxProperty,        CLSID_VxStdURL,
      CLSID_VxFifoStream,  CLSID_VxMemoryStream,   CLSID_VxSyncStream,      CLSID_VxWinOS,
      CLSID_VxOSExt,       CLSID_VxAppManager,     CLSID_VxRegistry,        CLSID_VxStdTCP,
      CLSID_VxStdMemory,   CLSID_VxStdStorage,     CLSID_VxStdImageProc,    CLSID_VxRasterRWJpeg,
      CLSID_VxRasterRWPng, CLSID_VxImageProcessor, CLSID_VxRasterReadWrite, CLSID_VxRasterCreate,
      CLSID_VxBlitter,
  };
  char name[V5_CLASS_TEXT_SIZE];
  for (const V5GUID& id : units) {
    char text[40];
    V5GUIDToString(id, text, sizeof text);
    EXPECT_GE(V5GetCOM()->GetFriendlyName(id, name, sizeof name), 0) << text;
  }
  // Units of the platform library that this one does not carry.
  for (const V5GUID& id : {CLSID_VxDebugCOM, CLSID_VxStdMaths, CLSID_VxStdDictionary})
    EXPECT_LT(V5GetCOM()->GetFriendlyName(id, name, sizeof name), 0);
  // Every registration goes to the head: the enumeration meets the units newest first.
  std::vector<int> order;
  V5GUID cls = V5_GUID_NULL;
  while (V5NextClassOfCategory(CATID_VxVexa5, &cls) >= 0)
    for (int i = 0; i < int(std::size(units)); ++i)
      if (units[i] == cls) order.push_back(i);
  EXPECT_GE(order.size(), 10u);
  EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend())) << testing::PrintToString(order);
}

TEST_F(Attach, TheCodecStartsAtQuality75) {
  ASSERT_EQ(V5UseAttach(List("").c_str()), 1);
  Vx5JpegDesc desc{32, 32, 32, 24, 0, 0xFF, 0xFF00, 0xFF0000};
  Vx5JpegHandle image = Vx5UseCreateEmptyJpeg(&desc);
  ASSERT_NE(image, nullptr);
  void* bits = nullptr;
  uint32_t pitch = 0;
  ASSERT_EQ(Vx5UseLockJpegPixels(image, &bits, &pitch), 1);
  for (uint32_t i = 0; i < pitch * 32; ++i) static_cast<uint8_t*>(bits)[i] = uint8_t(i * 37);
  std::vector<uint8_t> buffer(1 << 16);
  auto encoded = [&] {
    uint32_t size = 0;
    EXPECT_EQ(Vx5UseWriteJpegToMemory(image, buffer.data(), uint32_t(buffer.size()), &size), 1);
    return size;
  };
  const uint32_t atLoad = encoded();
  ASSERT_EQ(Vx5UseSetJpegCompression(74), 1);
  EXPECT_NE(encoded(), atLoad);
  ASSERT_EQ(Vx5UseSetJpegCompression(75), 1);
  EXPECT_EQ(encoded(), atLoad);
  EXPECT_EQ(Vx5UseDestroyJpeg(&image), 1);
}

TEST_F(Attach, PluginsLoadAfterTheUnitsAndTheirClassesAreUsed) {
  const int registers = logging.registerCalls();
  ASSERT_EQ(V5UseAttach(List(logging.line() + "\n").c_str()), 1);
  EXPECT_EQ(logging.registerCalls(), registers + 2);
  EXPECT_EQ(logging.registry(), V5GetCOM());
  EXPECT_EQ(Vx5UseSetJpegCompression(50), 1);
}

TEST_F(Attach, FailedAttachMakesEveryExportFail) {
  ASSERT_TRUE(sabotage.loaded());
  EXPECT_EQ(V5UseAttach(List(sabotage.line() + "\n").c_str()), 0);
  EXPECT_EQ(V5GetCOM(), nullptr);  // the detach steps ran
  Vx5JpegDesc desc{32, 4, 4, 24, 0, 0xFF, 0xFF00, 0xFF0000};
  const uint8_t bytes[4] = {0xFF, 0xD8, 0xFF, 0xE0};
  EXPECT_EQ(Vx5UseCreateEmptyJpeg(&desc), nullptr);
  EXPECT_EQ(Vx5UseReadJpegFromMemory(bytes, sizeof bytes), nullptr);
  EXPECT_EQ(Vx5UseReadJpeg("/dev/null"), nullptr);
  EXPECT_EQ(Vx5UseSetJpegCompression(50), 0);
  // The same list without the plug-in attaches.
  EXPECT_EQ(V5UseAttach(List("").c_str()), 1);
  Vx5JpegHandle image = Vx5UseCreateEmptyJpeg(&desc);
  EXPECT_NE(image, nullptr);
  EXPECT_EQ(Vx5UseDestroyJpeg(&image), 1);
}

}  // namespace
