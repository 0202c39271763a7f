// Buffers over time: cursors, one-shots and loops, duplicates, locks, notifications and a
// streaming ring; the null backend's records, faults, and devices side by side.
#include <gtest/gtest.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/alc.h>
#include <AL/alext.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "tests/sound/sound_fixture.h"

namespace {

using namespace soundtest;

constexpr int16_t kHalf = 16384;
constexpr uint32_t kVol = plat::kSoundCtrlVolume;

uint32_t PlayCursor(plat::SoundBuffer* b) {
  uint32_t play = ~0u;
  EXPECT_TRUE(plat::SoundBufferGetPosition(b, &play, nullptr));
  return play;
}

bool Playing(plat::SoundBuffer* b) {
  plat::SoundStatus s;
  EXPECT_TRUE(plat::SoundBufferGetStatus(b, &s));
  return s.playing;
}

TEST(SoundBuffer, StopKeepsTheCursorAndAOneShotEndsAtZero) {
  Device dev;
  plat::SoundBuffer* b = MakeDc(dev.d, kVol, kHalf, 2000);  // 4000 bytes
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(plat::SoundBufferPlay(b, false));
  Render(dev.d, 1000);
  EXPECT_EQ(PlayCursor(b), 2000u);
  ASSERT_TRUE(plat::SoundBufferStop(b));
  EXPECT_FALSE(Playing(b));
  const std::vector<float> quiet = Render(dev.d, 300);
  EXPECT_EQ(PlayCursor(b), 2000u);
  EXPECT_NEAR(Mean(quiet, 100, 300, 0), 0.0, 1e-7);

  ASSERT_TRUE(plat::SoundBufferPlay(b, false));  // resumes where it stopped
  Render(dev.d, 500);
  EXPECT_EQ(PlayCursor(b), 3000u);
  Render(dev.d, 600);  // past the end
  EXPECT_FALSE(Playing(b));
  EXPECT_EQ(PlayCursor(b), 0u);
  ASSERT_TRUE(plat::SoundBufferPlay(b, false));  // starts again at 0
  Render(dev.d, 100);
  EXPECT_EQ(PlayCursor(b), 200u);

  // A loop wraps and keeps playing; SetPosition moves a playing buffer.
  ASSERT_TRUE(plat::SoundBufferPlay(b, true));  // already playing: only turns looping on
  plat::SoundStatus s;
  ASSERT_TRUE(plat::SoundBufferGetStatus(b, &s));
  EXPECT_TRUE(s.playing && s.looping && !s.lost);
  Render(dev.d, 2000);
  EXPECT_TRUE(Playing(b));
  EXPECT_EQ(PlayCursor(b), 200u);
  ASSERT_TRUE(plat::SoundBufferSetPosition(b, 3001));  // rounded down to a frame
  Render(dev.d, 10);
  EXPECT_EQ(PlayCursor(b), 3020u);
  EXPECT_FALSE(plat::SoundBufferSetPosition(b, 4000));
}

TEST(SoundBuffer, DuplicatesShareSamplesAndPlayIndependently) {
  for (const bool whole : kUploadModes) {
    SCOPED_TRACE(whole ? "whole uploads" : "in place");
    Device dev(plat::SoundBackend::Loopback, whole);
    plat::SoundBuffer* a = MakeDc(dev.d, kVol | plat::kSoundCtrlPan, 8192, 4000);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(plat::SoundBufferSetVolume(a, -2000));
    plat::SoundBuffer* b = nullptr;
    ASSERT_TRUE(plat::SoundBufferDuplicate(a, &b));
    int32_t v = 0;
    ASSERT_TRUE(plat::SoundBufferGetVolume(b, &v));
    EXPECT_EQ(v, -2000);  // settings are copied
    EXPECT_NE(plat::SoundBufferId(a), plat::SoundBufferId(b));

    ASSERT_TRUE(plat::SoundBufferPlay(a, false));
    Render(dev.d, 500);
    EXPECT_EQ(PlayCursor(a), 1000u);
    EXPECT_EQ(PlayCursor(b), 0u);
    EXPECT_FALSE(Playing(b));

    ASSERT_TRUE(plat::SoundBufferSetVolume(b, 0));
    ASSERT_TRUE(plat::SoundBufferSetPan(b, -10000));
    ASSERT_TRUE(plat::SoundBufferPlay(b, true));
    auto [l, r] = Levels(dev.d);
    EXPECT_NEAR(l, 0.25 * 0.1 + 0.25, 1e-4);  // both sound in the left channel
    EXPECT_NEAR(r, 0.25 * 0.1, 1e-4);         // only the original on the right

    // The duplicate outlives the original and still has the samples.
    ASSERT_TRUE(plat::SoundBufferStop(b));
    plat::SoundBufferDestroy(&a);
    EXPECT_EQ(a, nullptr);
    ASSERT_TRUE(plat::SoundBufferPlay(b, true));
    std::tie(l, r) = Levels(dev.d);
    EXPECT_NEAR(l, 0.25, 1e-4);

    // A write through the duplicate is heard from it at once.
    plat::SoundLock lock;
    ASSERT_TRUE(plat::SoundBufferLock(b, 0, 8000, &lock));
    for (uint32_t i = 0; i < 4000; ++i) reinterpret_cast<int16_t*>(lock.part1)[i] = -kHalf;
    ASSERT_TRUE(plat::SoundBufferUnlock(b, lock));
    std::tie(l, r) = Levels(dev.d);
    EXPECT_NEAR(l, -0.5, 1e-4);
  }
}

TEST(SoundBuffer, LockWrapsIntoTwoParts) {
  for (const bool whole : kUploadModes) {
    SCOPED_TRACE(whole ? "whole uploads" : "in place");
    Device dev(plat::SoundBackend::Loopback, whole);
    constexpr uint32_t kFrames = 1000;  // 2000 bytes
    plat::SoundBuffer* b = MakeDc(dev.d, kVol, 0, kFrames);
    ASSERT_NE(b, nullptr);
    struct Case {
      uint32_t offset, bytes;
      uint32_t bytes1, bytes2;
    };
    const Case cases[] = {
        {0, 2000, 2000, 0}, {1600, 800, 400, 400}, {1998, 2, 2, 0}, {1999, 2000, 1, 1999}};
    for (const Case& c : cases) {
      plat::SoundLock lock;
      ASSERT_TRUE(plat::SoundBufferLock(b, c.offset, c.bytes, &lock)) << c.offset;
      EXPECT_EQ(lock.bytes1, c.bytes1);
      EXPECT_EQ(lock.bytes2, c.bytes2);
      EXPECT_EQ(lock.part2 != nullptr, c.bytes2 > 0);
      ASSERT_TRUE(plat::SoundBufferUnlock(b, lock));
    }
    plat::SoundLock bad;
    EXPECT_FALSE(plat::SoundBufferLock(b, 2000, 1, &bad));
    EXPECT_FALSE(plat::SoundBufferLock(b, 0, 2001, &bad));
    EXPECT_FALSE(plat::SoundBufferLock(b, 0, 0, &bad));
    EXPECT_FALSE(plat::SoundBufferUnlock(b, bad));  // nothing locked

    // Write the wrapped lock: the last 200 and the first 200 frames.
    plat::SoundLock lock;
    ASSERT_TRUE(plat::SoundBufferLock(b, 1600, 800, &lock));
    for (uint32_t i = 0; i < 200; ++i) {
      reinterpret_cast<int16_t*>(lock.part1)[i] = kHalf;
      reinterpret_cast<int16_t*>(lock.part2)[i] = -kHalf;
    }
    ASSERT_TRUE(plat::SoundBufferUnlock(b, lock));
    ASSERT_TRUE(plat::SoundBufferPlay(b, true));
    const std::vector<float> mix = Render(dev.d, 2 * kFrames);
    EXPECT_NEAR(Mean(mix, 1000, 1200, 0), -0.5, 1e-4);  // second pass, first part
    EXPECT_NEAR(Mean(mix, 1300, 1700, 0), 0.0, 1e-4);
    EXPECT_NEAR(Mean(mix, 1800, 2000, 0), 0.5, 1e-4);
  }
}

struct Heard {
  plat::SoundBuffer* buffer = nullptr;
  std::vector<uint32_t> ids;
  std::vector<uint32_t> cursors;
};

void Note(void* user, uint32_t id) {
  auto* h = static_cast<Heard*>(user);
  h->ids.push_back(id);
  h->cursors.push_back(PlayCursor(h->buffer));
}

TEST(SoundBuffer, NotificationsFireOncePerPassAndOnStop) {
  Device dev;
  constexpr uint32_t kBytes = 8000;
  plat::SoundBuffer* b = MakeDc(dev.d, kVol | plat::kSoundCtrlNotify, kHalf, kBytes / 2);
  ASSERT_NE(b, nullptr);
  Heard h;
  h.buffer = b;
  const plat::SoundNotifyPoint points[] = {
      {plat::kSoundNotifyStop, 9}, {4000, 3}, {0, 1}, {1000, 2}, {7998, 4}};
  ASSERT_TRUE(plat::SoundBufferSetNotifications(b, points, 5, Note, &h));

  // A one-shot: each offset as the cursor passes it, then the stop.
  ASSERT_TRUE(plat::SoundBufferPlay(b, false));
  Render(dev.d, 5000);
  EXPECT_EQ(h.ids, (std::vector<uint32_t>{1, 2, 3, 4, 9}));
  const uint32_t offsets[] = {0, 1000, 4000};
  for (size_t i = 0; i < 3; ++i) {  // within one render slice after the offset
    EXPECT_GT(h.cursors[i], offsets[i]);
    EXPECT_LE(h.cursors[i], offsets[i] + 128);
  }

  // A loop: twice round, then stopped by the caller.
  h.ids.clear();
  ASSERT_TRUE(plat::SoundBufferPlay(b, true));
  Render(dev.d, 8100);  // two passes and a little
  ASSERT_TRUE(plat::SoundBufferStop(b));
  ASSERT_TRUE(plat::SoundBufferStop(b));  // already stopped: no second stop event
  plat::SoundDeviceUpdate(dev.d);
  EXPECT_EQ(h.ids, (std::vector<uint32_t>{1, 2, 3, 4, 1, 2, 3, 4, 1, 9}));

  // Offsets are checked; count 0 clears the list.
  const plat::SoundNotifyPoint outside[] = {{kBytes, 1}};
  EXPECT_FALSE(plat::SoundBufferSetNotifications(b, outside, 1, Note, &h));
  ASSERT_TRUE(plat::SoundBufferSetNotifications(b, nullptr, 0, nullptr, nullptr));
  h.ids.clear();
  ASSERT_TRUE(plat::SoundBufferPlay(b, false));
  Render(dev.d, 5000);
  EXPECT_TRUE(h.ids.empty());
  // Notifications need their control.
  plat::SoundBuffer* plain = MakeDc(dev.d, kVol, kHalf);
  EXPECT_FALSE(plat::SoundBufferSetNotifications(plain, points, 5, Note, &h));
}

void DestroyOnNote(void* user, uint32_t id) {
  auto* h = static_cast<Heard*>(user);
  h->ids.push_back(id);
  plat::SoundBufferDestroy(&h->buffer);
}

TEST(SoundBuffer, ACallbackMayDestroyItsBuffer) {
  Device dev;
  Heard h;
  h.buffer = MakeDc(dev.d, kVol | plat::kSoundCtrlNotify, kHalf, 1000);
  ASSERT_NE(h.buffer, nullptr);
  // Both offsets pass within the first slice; the second is not delivered once destroyed.
  const plat::SoundNotifyPoint points[] = {{0, 1}, {2, 2}, {plat::kSoundNotifyStop, 3}};
  ASSERT_TRUE(plat::SoundBufferSetNotifications(h.buffer, points, 3, DestroyOnNote, &h));
  ASSERT_TRUE(plat::SoundBufferPlay(h.buffer, false));
  Render(dev.d, 2000);
  EXPECT_EQ(h.ids, std::vector<uint32_t>{1});
  EXPECT_EQ(h.buffer, nullptr);
}

void StopAndDestroyOnNote(void* user, uint32_t id) {
  auto* h = static_cast<Heard*>(user);
  h->ids.push_back(id);
  if (!h->buffer) return;
  plat::SoundBufferStop(h->buffer);  // on the null device this delivers the stop point at once
  plat::SoundBufferDestroy(&h->buffer);
}

// A callback that stops its buffer delivers within a delivery; destroying the buffer after
// that still drops what the outer delivery had left for it.
TEST(SoundBuffer, ACallbackMayStopThenDestroyItsBuffer) {
  Device dev(plat::SoundBackend::Null);
  uint32_t now = 0;
  plat::SoundDeviceSetClock(
      dev.d, [](void* u) { return *static_cast<uint32_t*>(u); }, &now);
  Heard h;
  h.buffer = MakeDc(dev.d, kVol | plat::kSoundCtrlNotify, kHalf, 1000);
  ASSERT_NE(h.buffer, nullptr);
  const plat::SoundNotifyPoint points[] = {{100, 1}, {200, 2}, {plat::kSoundNotifyStop, 3}};
  ASSERT_TRUE(plat::SoundBufferSetNotifications(h.buffer, points, 3, StopAndDestroyOnNote, &h));
  ASSERT_TRUE(plat::SoundBufferPlay(h.buffer, true));
  now = 10;  // 220 frames: both offsets in one pass
  plat::SoundDeviceUpdate(dev.d);
  EXPECT_EQ(h.ids, (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(h.buffer, nullptr);
}

// A ring of four segments refilled from its notifications, as a music stream does it: each
// segment that has just played gets the next value of a counter.
struct Ring {
  plat::SoundBuffer* buffer = nullptr;
  uint32_t segmentBytes = 0;
  int16_t next = 0;
  void Fill(uint32_t segment) {
    plat::SoundLock lock;
    ASSERT_TRUE(plat::SoundBufferLock(buffer, segment * segmentBytes, segmentBytes, &lock));
    auto* s = reinterpret_cast<int16_t*>(lock.part1);
    for (uint32_t i = 0; i < segmentBytes / 2; ++i) s[i] = static_cast<int16_t>(next * 1000);
    ++next;
    ASSERT_TRUE(plat::SoundBufferUnlock(buffer, lock));
  }
};

void Refill(void* user, uint32_t id) { static_cast<Ring*>(user)->Fill(id); }

TEST(SoundBuffer, RingRefilledBehindTheCursorPlaysInOrder) {
  for (const bool whole : kUploadModes) {
    SCOPED_TRACE(whole ? "whole uploads" : "in place");
    Device dev(plat::SoundBackend::Loopback, whole);
    constexpr uint32_t kSegFrames = 512;
    Ring ring;
    ring.segmentBytes = kSegFrames * 2;
    plat::SoundBufferDesc desc;
    desc.flags = kVol | plat::kSoundCtrlNotify;
    desc.bytes = 4 * ring.segmentBytes;
    ASSERT_TRUE(plat::SoundBufferCreate(dev.d, desc, &ring.buffer));
    for (uint32_t i = 0; i < 4; ++i) ring.Fill(i);
    plat::SoundNotifyPoint points[4];
    for (uint32_t i = 0; i < 4; ++i) points[i] = {(i + 1) * ring.segmentBytes - 1, i};
    ASSERT_TRUE(plat::SoundBufferSetNotifications(ring.buffer, points, 4, Refill, &ring));
    ASSERT_TRUE(plat::SoundBufferPlay(ring.buffer, true));
    const std::vector<float> mix = Render(dev.d, 12 * kSegFrames);
    for (uint32_t seg = 0; seg < 12; ++seg) {
      // Skip the edges of each segment (the start ramp, the slice a refill lands in).
      const uint32_t from = seg * kSegFrames + 128;
      EXPECT_NEAR(Mean(mix, from, from + 256, 0), seg * 1000 / 32768.0, 1e-4) << seg;
    }
  }
}

TEST(SoundBuffer, NullBackendKeepsSettingsAndRecordsCalls) {
  ASSERT_TRUE(plat::IsHeadless());
  Device dev(plat::SoundBackend::Automatic);  // headless: no sound card is asked for
  ASSERT_NE(dev.d, nullptr);
  // Its buffers move with its clock: held still here, so the cursor stays where it was put.
  plat::SoundDeviceSetClock(
      dev.d, [](void*) { return 0u; }, nullptr);
  EXPECT_EQ(plat::SoundDeviceGetBackend(dev.d), plat::SoundBackend::Null);
  EXPECT_FALSE(plat::SoundDeviceRender(dev.d, nullptr, 0));
  plat::SoundDeviceTakeCalls(dev.d);
  EXPECT_TRUE(plat::SoundDeviceSetPrimaryFormat(dev.d, 2, 22050, 16));
  EXPECT_FALSE(plat::SoundDeviceSetPrimaryFormat(dev.d, 3, 22050, 16));
  EXPECT_EQ(plat::SoundDeviceGetPrimaryFormat(dev.d).channels, 2u);
  plat::SoundBuffer* b = MakeDc(dev.d, kVol | plat::kSoundCtrlNotify, kHalf, 100);
  ASSERT_NE(b, nullptr);
  Heard h;
  h.buffer = b;
  const plat::SoundNotifyPoint stop{plat::kSoundNotifyStop, 7};
  ASSERT_TRUE(plat::SoundBufferSetNotifications(b, &stop, 1, Note, &h));
  ASSERT_TRUE(plat::SoundBufferSetVolume(b, -999));
  ASSERT_TRUE(plat::SoundBufferSetPosition(b, 40));
  ASSERT_TRUE(plat::SoundBufferPlay(b, true));
  EXPECT_TRUE(Playing(b));
  ASSERT_TRUE(plat::SoundBufferStop(b));
  EXPECT_EQ(PlayCursor(b), 40u);
  EXPECT_EQ(h.ids, std::vector<uint32_t>{7});  // nothing would ever deliver it later
  EXPECT_TRUE(plat::SoundListenerSetPosition(dev.d, {1, 2, 3}));
  EXPECT_TRUE(plat::SoundDeviceCommit(dev.d));
  const std::vector<std::string> expected = {"primary-format 2 22050 16",
                                             "primary-format 3 22050 16",
                                             "create #1 flags=0x11 1/22050/16 bytes=200",
                                             "lock #1 0 200",
                                             "unlock #1",
                                             "notifications #1 1",
                                             "volume #1 -999",
                                             "position #1 40",
                                             "play #1 loop",
                                             "stop #1",
                                             "listener-position 1 2 3",
                                             "commit"};
  EXPECT_EQ(plat::SoundDeviceTakeCalls(dev.d), expected);
  EXPECT_TRUE(plat::SoundDeviceTakeCalls(dev.d).empty());
}

TEST(SoundBuffer, CreationRefusesWhatCannotBePlayed) {
  Device dev(plat::SoundBackend::Null);
  struct Case {
    const char* what;
    uint32_t flags, channels, rate, bits, bytes;
  };
  const Case cases[] = {
      {"empty", kVol, 1, 22050, 16, 0},
      {"less than a frame", kVol, 2, 22050, 16, 3},
      {"three channels", kVol, 3, 22050, 16, 600},
      {"12 bits", kVol, 1, 22050, 12, 600},
      {"rate 99", kVol, 1, 99, 16, 600},
      {"too big", kVol, 1, 22050, 16, plat::kSoundMaxBytes + 1},
      {"stereo 3D", kVol | plat::kSoundCtrl3D, 2, 22050, 16, 600},
      {"3D with pan", plat::kSoundCtrl3D | plat::kSoundCtrlPan, 1, 22050, 16, 600},
      {"unknown flag", kVol | 0x100, 1, 22050, 16, 600},
  };
  for (const Case& c : cases) {
    plat::SoundBufferDesc desc;
    desc.flags = c.flags;
    desc.format = {c.channels, c.rate, c.bits};
    desc.bytes = c.bytes;
    plat::SoundBuffer* b = reinterpret_cast<plat::SoundBuffer*>(1);
    EXPECT_FALSE(plat::SoundBufferCreate(dev.d, desc, &b)) << c.what;
    EXPECT_EQ(b, nullptr) << c.what;
  }
  // Controls that were not asked for are refused.
  plat::SoundBuffer* b = MakeDc(dev.d, kVol, kHalf, 100);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(plat::SoundBufferSetPan(b, 100));
  EXPECT_FALSE(plat::SoundBufferSetPosition3D(b, {1, 0, 0}));
  EXPECT_FALSE(plat::SoundBufferSetMinDistance(b, 2));
  plat::SoundBuffer* d3 = MakeDc(dev.d, plat::kSoundCtrl3D, kHalf, 100);
  ASSERT_NE(d3, nullptr);
  EXPECT_FALSE(plat::SoundBufferSetVolume(d3, -100));
  EXPECT_FALSE(plat::SoundBufferSetMaxDistance(d3, 0));
  EXPECT_FALSE(plat::SoundBufferSetVelocity3D(d3, {INFINITY, 0, 0}));
  // An 8-bit buffer reads back its format.
  plat::SoundBufferDesc desc;
  desc.format = {2, 11025, 8};
  desc.bytes = 101;
  ASSERT_TRUE(plat::SoundBufferCreate(dev.d, desc, &b));
  plat::SoundFormat f;
  uint32_t bytes = 0;
  ASSERT_TRUE(plat::SoundBufferGetFormat(b, &f, &bytes));
  EXPECT_EQ(f.channels, 2u);
  EXPECT_EQ(f.rate, 11025u);
  EXPECT_EQ(f.bits, 8u);
  EXPECT_EQ(bytes, 101u);
}

TEST(SoundBuffer, FaultsMakeOpensAndBuffersFail) {
  plat::LogCaptureBegin();
  plat::SoundFailNextDeviceOpens(1);
  plat::SoundDevice* d = nullptr;
  EXPECT_FALSE(plat::SoundDeviceOpen({plat::SoundBackend::Loopback, kRate}, &d));
  EXPECT_EQ(d, nullptr);
  const std::vector<std::string> log = plat::LogCaptureEnd();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "sound: can't open the loopback device");
  ASSERT_TRUE(plat::SoundDeviceOpen({plat::SoundBackend::Loopback, kRate}, &d));

  plat::SoundBuffer* a = MakeDc(d, kVol, kHalf, 100);
  ASSERT_NE(a, nullptr);
  plat::SoundDeviceFailBuffers(d, 1, 2);  // one more succeeds, then two fail
  plat::SoundBuffer* b = nullptr;
  const bool expected[] = {true, false, false, true};
  for (const bool ok : expected) {
    EXPECT_EQ(plat::SoundBufferDuplicate(a, &b), ok);
    EXPECT_EQ(b != nullptr, ok);
  }
  plat::SoundBufferDesc desc;
  desc.bytes = 2;
  plat::SoundDeviceFailBuffers(d, 0, 1);
  EXPECT_FALSE(plat::SoundBufferCreate(d, desc, &b));
  EXPECT_TRUE(plat::SoundBufferCreate(d, desc, &b));
  plat::SoundDeviceClose(&d);  // takes the buffers with it
  EXPECT_EQ(d, nullptr);
}

// Constant mono tone playing in a loop on a device of its own.
struct Tone {
  Device dev;
  plat::SoundBuffer* b = nullptr;
  explicit Tone(int16_t value) {
    b = MakeDc(dev.d, kVol, value);
    EXPECT_TRUE(plat::SoundBufferPlay(b, true));
  }
};

TEST(SoundBuffer, DevicesSideBySideKeepTheirOwnContexts) {
  ASSERT_EQ(alcGetThreadContext(), nullptr);
  Tone engine(kHalf);
  Tone music(-8192);
  // No call leaves a context current: not for this thread, not for the process.
  EXPECT_EQ(alcGetThreadContext(), nullptr);
  ALCcontext* processWide = reinterpret_cast<ALCcontext*>(1);
  std::thread([&] { processWide = alcGetCurrentContext(); }).join();
  EXPECT_EQ(processWide, nullptr);

  // The music device is driven from a thread of its own while the engine's mixes here.
  std::pair<double, double> musicLevels;
  std::thread player([&] {
    plat::SoundBufferSetVolume(music.b, -600);
    musicLevels = Levels(music.dev.d);
  });
  const auto [l, r] = Levels(engine.dev.d);
  player.join();
  EXPECT_NEAR(l, 0.5, 1e-4);
  EXPECT_NEAR(r, 0.5, 1e-4);
  EXPECT_NEAR(musicLevels.first, -0.25 * 0.501187, 1e-4);

  // Interleaved on one thread, each call reaches its own device.
  ASSERT_TRUE(plat::SoundBufferSetVolume(engine.b, -2000));
  ASSERT_TRUE(plat::SoundBufferSetVolume(music.b, 0));
  EXPECT_NEAR(Levels(engine.dev.d).first, 0.05, 1e-4);
  EXPECT_NEAR(Levels(music.dev.d).first, -0.25, 1e-4);
  EXPECT_EQ(alcGetThreadContext(), nullptr);
}

}  // namespace
