// Shared set-up of the sound tests: the core open over a fresh folder that is the one search
// folder (WAV files are written there by the data kit), the error log captured, and the heap
// counted so that a test that leaves memory behind fails. The sound modules a test opens are
// closed again at the end, background first.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/runtime/sound/vxbksound.h"
#include "engine/runtime/sound/vxhlsound.h"
#include "engine/runtime/sound/vxllsound.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/engine_stack.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/wavwriter.h"

class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace teststack;
    dir_ = MakeTempFolder("snd");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    ASSERT_TRUE(stack_.OpenTo(Layer::Core));
    ASSERT_TRUE(stack_.Open(mod::SearchFolder(dir_)));
    stack_.CaptureLog();
    stack_.CountHeap();
    // The sound modules a test opened; each close is safe when it did not.
    stack_.AtClose("sound", [] {
      VxBkSndSystemClose();
      VxHLSndSystemClose();
      VxLLSndSystemClose();
    });
  }
  void TearDown() override {
    stack_.Close();
    EXPECT_TRUE(RemoveTempFolder(dir_));
  }

  void Put(const std::string& name, const datakit::Bytes& bytes) {
    FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    plat::PathCacheClear();
  }

  static int OpenLow(uint32_t mode, plat::SoundBackend backend = plat::SoundBackend::Null) {
    VxLLSndSystemDesc desc{mode, 200, nullptr, backend};
    return VxLLSndSystemOpen(&desc);
  }
  static plat::SoundDevice* Device() { return VxLLSndGetState()->device; }
  static plat::SoundBuffer* Buffer(VxLLSndObject* o) { return o ? o->buffer : nullptr; }

  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  static void ClearLog() {
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
  }

  std::string dir_;
  teststack::EngineStack stack_;
};

// A mono 16-bit sound of the given frames, all at one level.
inline datakit::Bytes DcWav(uint32_t frames, int16_t level = 8000, uint32_t rate = 22050) {
  return datakit::WriteWav16(1, rate, std::vector<int16_t>(frames, level));
}
