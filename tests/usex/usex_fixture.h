// Test pieces for the music library: a temporary game folder holding a loaded copy of
// libv5usex.so (an address inside it stands for the game, so the folder is the application
// folder), the module registry with the platform and music units, and fixture writers.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/tempfolder.h"
#include "tests/support/test_stack.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/iniwriter.h"
#include "tools/datakit/wavwriter.h"
#include "v5/core/v5client.h"
#include "v5/core/v5objhash.h"
#include "v5/core/v5winos.h"
#include "v5/usex/v5music.h"

// A game folder with its own copy of the library, loaded for the test's life.
class GameFolder {
 public:
  GameFolder() : path_(MakeTempFolder("usex")) {
    std::error_code ec;
    const std::string copy = path_ + "/libv5usex.so";
    std::filesystem::copy_file(V5USEX_LIBRARY, copy, ec);
    if (!ec) handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~GameFolder() {
    if (handle_) dlclose(handle_);
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  GameFolder(const GameFolder&) = delete;
  GameFolder& operator=(const GameFolder&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  template <class F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  // An address inside the copy.
  void* Instance() const { return dlsym(handle_, "V5SystemOpen"); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  bool WriteWav(const std::string& name, const datakit::WavDesc& desc) const {
    return datakit::WriteFileBytes(*this / name, datakit::WavFile(desc));
  }
  bool WriteMusicIni(const std::vector<datakit::MusicIniTrack>& tracks) const {
    return datakit::MusicIni(tracks).Save(*this / "music.ini");
  }

 private:
  std::string path_;
  void* handle_ = nullptr;
};

// A 16-bit mono description of the samples.
inline datakit::WavDesc Mono16(const std::vector<int16_t>& samples, uint32_t rate = 22050) {
  datakit::WavDesc d;
  d.rate = rate;
  d.data = datakit::Pcm16(samples);
  return d;
}

// The module of a library after its start-up, with the window object attached to the game
// folder's library copy and no window (headless).
class MusicModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(game_.loaded());
    // Everything the module took is given back by its close.
    stack_.AtClose("memory use", [] { EXPECT_EQ(V5MemoryUseCount(), 0u); });
    ASSERT_TRUE(
        stack_.Open({"registry", [] { return V5COMOpen() == 0 ? 1 : 0; }, [] { V5COMClose(); }}));
    IVxCOM* com = V5GetCOM();
    V5SystemRegisterComponents(com);
    ASSERT_EQ(V5RegisterMetaMusic(com), 0);
    ASSERT_EQ(V5RegisterWin32StreamedMusic(com), 0);
    ASSERT_EQ(V5RegisterWindowsCDAudio(com), 0);
    ASSERT_EQ(V5RegisterWin32DX7DMusic(com), 0);
    ASSERT_TRUE(stack_.Open(
        {"memory", [] { return V5MemoryAcquire() == 0 ? 1 : 0; }, [] { V5MemoryRelease(); }}));
    stack_.AtClose("system object", [this] {
      if (win_) win_->Release();
    });
    win_ = Create<IVxWin32>(CLSID_VxWinOS, IID_IVxWin32);
    ASSERT_NE(win_, nullptr);
    ASSERT_EQ(win_->Attach(game_.Instance(), nullptr), 0);
  }
  void TearDown() override { stack_.Close(); }

  template <class T>
  static T* Create(const V5GUID& cls, const V5GUID& iid) {
    void* out = nullptr;
    EXPECT_EQ(V5CreateInstance(cls, nullptr, 0, iid, &out), 0);
    return static_cast<T*>(out);
  }

  // A bag naming the file, and the device to play on when one is given.
  static IVxObjHash* Bag(const std::string& filename, plat::SoundDevice* device = nullptr) {
    auto* bag = Create<IVxObjHash>(CLSID_VxObjHash, IID_IVxObjHash);
    if (!bag) return nullptr;
    if (!filename.empty()) {
      EXPECT_EQ(bag->SetString("cpFilename", filename.c_str()), 0);
    }
    if (device) {
      IVxSoundOutput* output = nullptr;
      EXPECT_EQ(V5SoundOutputCreate(device, &output), 0);
      EXPECT_EQ(bag->SetObject("lpDirectSound", output), 0);
    }
    return bag;
  }

  GameFolder game_;
  IVxWin32* win_ = nullptr;
  teststack::Stack stack_;
};
