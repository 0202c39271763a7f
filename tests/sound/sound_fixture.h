// Loopback devices and buffers of simple signals for the sound tests: the mix is read back as
// stereo floats, so levels are compared on constant (DC) signals after OpenAL's start ramp.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/sound.h"

namespace soundtest {

constexpr uint32_t kRate = 22050;
// Frames after a start or a change before levels are read: OpenAL ramps gains over a slice.
constexpr uint32_t kSettle = 192;

struct Device {
  plat::SoundDevice* d = nullptr;
  explicit Device(plat::SoundBackend backend = plat::SoundBackend::Loopback,
                  bool wholeUploads = false) {
    plat::SoundDeviceDesc desc;
    desc.backend = backend;
    desc.loopbackRate = kRate;
    desc.wholeUploads = wholeUploads;
    EXPECT_TRUE(plat::SoundDeviceOpen(desc, &d));
  }
  ~Device() { plat::SoundDeviceClose(&d); }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
};

// Both ways written parts reach OpenAL: in place, and by reloading the whole buffer.
constexpr bool kUploadModes[] = {false, true};

// A 16-bit buffer of the given frames whose sample of frame f, channel c is fill(f, c).
inline plat::SoundBuffer* MakeBuffer(plat::SoundDevice* d, uint32_t flags, uint32_t channels,
                                     uint32_t frames,
                                     const std::function<int16_t(uint32_t, uint32_t)>& fill,
                                     uint32_t rate = kRate) {
  plat::SoundBufferDesc desc;
  desc.flags = flags;
  desc.format = {channels, rate, 16};
  desc.bytes = frames * channels * 2;
  plat::SoundBuffer* b = nullptr;
  if (!plat::SoundBufferCreate(d, desc, &b)) return nullptr;
  plat::SoundLock lock;
  EXPECT_TRUE(plat::SoundBufferLock(b, 0, desc.bytes, &lock));
  auto* samples = reinterpret_cast<int16_t*>(lock.part1);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) samples[f * channels + c] = fill(f, c);
  }
  EXPECT_TRUE(plat::SoundBufferUnlock(b, lock));
  return b;
}

inline plat::SoundBuffer* MakeDc(plat::SoundDevice* d, uint32_t flags, int16_t value,
                                 uint32_t frames = 4096) {
  return MakeBuffer(d, flags, 1, frames, [value](uint32_t, uint32_t) { return value; });
}

inline std::vector<float> Render(plat::SoundDevice* d, uint32_t frames) {
  std::vector<float> mix(static_cast<size_t>(frames) * 2);
  EXPECT_TRUE(plat::SoundDeviceRender(d, mix.data(), frames));
  return mix;
}

// Mean of one channel (0 left, 1 right) over frames [from, to).
inline double Mean(const std::vector<float>& mix, uint32_t from, uint32_t to, int channel) {
  double sum = 0.0;
  for (uint32_t f = from; f < to; ++f) sum += mix[static_cast<size_t>(f) * 2 + channel];
  return sum / (to - from);
}

// Steady levels (left, right) of what plays after a settling time.
inline std::pair<double, double> Levels(plat::SoundDevice* d, uint32_t frames = 256) {
  const std::vector<float> mix = Render(d, kSettle + frames);
  return {Mean(mix, kSettle, kSettle + frames, 0), Mean(mix, kSettle, kSettle + frames, 1)};
}

}  // namespace soundtest
