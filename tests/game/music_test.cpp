// The audio-library binding and the music layer: a copy of the library lacking one export is
// refused, a missing library or list fails the open, and the build's libv5usex.so plays the
// demo folder's list headless through every call of the layer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "game/shell/zeaudiolib.h"
#include "game/shell/zemusic.h"
#include "game/shell/zerandom.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/imagewriters.h"

namespace {

// The build puts the library beside the platform library, in the program's folder.
std::string BuildFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&plat::GameFolder), &info) == 0 || !info.dli_fname)
    return {};
  const std::string file = info.dli_fname;
  return file.substr(0, file.rfind('/') + 1);
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Music : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    dir_ = MakeTempFolder("music");
    ASSERT_FALSE(dir_.empty());
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    ZeMusicClose();
    ZeAudioLibrarySetFolder("");
    plat::SetGameFolder("");
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    VxCommonClose();
    EXPECT_TRUE(RemoveTempFolder(dir_));
  }
  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  std::string dir_;
};

TEST_F(Music, ALibraryLackingOneExportIsRefused) {
  ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
  plat::SetGameFolder(plat::SystemToEnginePath(dir_));
  // The build's library with its last export renamed (same length, so the file stays whole).
  std::vector<uint8_t> bytes = ReadAll(BuildFolder() + zeAUDIO_LIBRARY);
  ASSERT_FALSE(bytes.empty());
  const char name[] = "V5AudioReinit";  // with its terminator
  int renamed = 0;
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), name, name + sizeof name)) != bytes.end(); ++at) {
    at[sizeof name - 2] = 'x';
    ++renamed;
  }
  ASSERT_GT(renamed, 0);
  const std::string copy = dir_ + "/lib/";
  std::filesystem::create_directories(copy);
  ASSERT_TRUE(datakit::WriteFileBytes(copy + zeAUDIO_LIBRARY, bytes));
  void* handle = dlopen((copy + zeAUDIO_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "V5AudioTrackVolumeSet"), nullptr);
  EXPECT_EQ(dlsym(handle, "V5AudioReinit"), nullptr);
  // Left loaded, as the binding leaves it: the library's own records die with the process.

  ZeAudioLibrarySetFolder(copy);
  EXPECT_EQ(ZeMusicOpen(), 0);
  EXPECT_TRUE(Logged("lacks an export"));
  EXPECT_EQ(ZeAudioLibraryIsOpen(), 0);
  EXPECT_EQ(ZeMusicPlay(), 0) << "nothing is bound";
}

TEST_F(Music, AMissingLibraryOrListFailsTheOpen) {
  // The program's own folder (the test's) holds no library.
  EXPECT_EQ(ZeMusicOpen(), 0);
  EXPECT_TRUE(Logged("can't load the audio library"));
  // The library is there, but the game folder has no "music.ini".
  plat::SetGameFolder(plat::SystemToEnginePath(dir_));
  ZeAudioLibrarySetFolder(BuildFolder());
  EXPECT_EQ(ZeMusicOpen(), 0);
  EXPECT_EQ(ZeAudioLibraryIsOpen(), 0);
  EXPECT_EQ(ZeMusicSelectTrack("menu"), 0);
}

TEST_F(Music, TheDemoListPlaysThroughTheBuildsLibrary) {
  ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
  plat::SetGameFolder(plat::SystemToEnginePath(dir_));
  ZeAudioLibrarySetFolder(BuildFolder());
  ASSERT_EQ(ZeMusicOpen(), 1);
  EXPECT_EQ(ZeAudioLibraryIsOpen(), 1);
  // Every track the menu may draw exists.
  for (int32_t track = 0; track < 5; ++track)
    EXPECT_EQ(ZeAudioLibraryTrackSelect(track), 1) << track;
  EXPECT_EQ(ZeAudioLibraryTrackSelect(5), 0);
  ZeRandomSeed(7);
  for (int draw = 0; draw < 12; ++draw) EXPECT_EQ(ZeMusicSelectTrack("menu"), 1) << draw;
  // A course without a music map entry plays track 0, a streamed loop.
  ASSERT_EQ(ZeMusicSelectTrack("PACIFIC"), 1);
  EXPECT_EQ(ZeMusicSetVolume(0.5f), 1);
  EXPECT_EQ(ZeMusicPlay(), 1);
  EXPECT_EQ(ZeMusicPause(), 1);
  EXPECT_EQ(ZeMusicPlay(), 1);
  EXPECT_EQ(ZeMusicStop(), 1);
  EXPECT_EQ(ZeMusicStopAndRewind(), 0) << "a streamed track does not rewind";
  // The demo disc (track 2) stops and rewinds.
  ASSERT_EQ(ZeAudioLibraryTrackSelect(2), 1);
  EXPECT_EQ(ZeMusicPlay(), 1);
  EXPECT_EQ(ZeMusicStopAndRewind(), 1);
  EXPECT_EQ(ZeMusicClose(), 1);
  EXPECT_EQ(ZeAudioLibraryIsOpen(), 0);
  EXPECT_EQ(ZeMusicPlay(), 0) << "closed";
  // The library stays bound: it opens again.
  ASSERT_EQ(ZeMusicOpen(), 1);
  EXPECT_EQ(ZeMusicPlay(), 1);
}

}  // namespace
