// The system backend as the game uses it, on OpenAL Soft's silent output (no sound card):
// its service thread advances the buffers and delivers notifications.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/sound.h"
#include "tests/sound/sound_fixture.h"

namespace {

using namespace soundtest;

// Before anything in the process opens OpenAL: the output that needs no hardware.
const bool kSilentOutput = setenv("ALSOFT_DRIVERS", "null", 1) == 0;

struct Signal {
  std::mutex m;
  std::condition_variable cv;
  bool fired = false;
  std::thread::id thread;
};

void Fire(void* user, uint32_t) {
  auto* s = static_cast<Signal*>(user);
  std::lock_guard<std::mutex> lock(s->m);
  s->fired = true;
  s->thread = std::this_thread::get_id();
  s->cv.notify_all();
}

TEST(SoundSystem, ServiceThreadEndsAOneShotAndNotifies) {
  ASSERT_TRUE(kSilentOutput);
  Device dev(plat::SoundBackend::System);
  ASSERT_NE(dev.d, nullptr);
  EXPECT_EQ(plat::SoundDeviceGetBackend(dev.d), plat::SoundBackend::System);
  EXPECT_FALSE(plat::SoundDeviceRender(dev.d, nullptr, 0));
  constexpr uint32_t kFlags = plat::kSoundCtrlVolume | plat::kSoundCtrlNotify;
  plat::SoundBuffer* b = MakeDc(dev.d, kFlags, 1000, 441);  // 20 ms
  ASSERT_NE(b, nullptr);
  Signal stop;
  const plat::SoundNotifyPoint point{plat::kSoundNotifyStop, 1};
  ASSERT_TRUE(plat::SoundBufferSetNotifications(b, &point, 1, Fire, &stop));
  ASSERT_TRUE(plat::SoundBufferPlay(b, false));
  {
    // Bounded only so that a broken service thread fails instead of hanging.
    std::unique_lock<std::mutex> lock(stop.m);
    ASSERT_TRUE(stop.cv.wait_for(lock, std::chrono::seconds(20), [&] { return stop.fired; }));
  }
  EXPECT_NE(stop.thread, std::this_thread::get_id());
  plat::SoundStatus s;
  ASSERT_TRUE(plat::SoundBufferGetStatus(b, &s));
  EXPECT_FALSE(s.playing);
  EXPECT_FALSE(s.lost);
  uint32_t play = 1;
  ASSERT_TRUE(plat::SoundBufferGetPosition(b, &play, nullptr));
  EXPECT_EQ(play, 0u);
}

}  // namespace
