// What reaches the mix: volume, pan and frequency units, the 3D axes, deferred settings and
// the distance law.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/sound.h"
#include "tests/sound/sound_fixture.h"

namespace {

using namespace soundtest;
using plat::SoundVector;

constexpr int16_t kHalf = 16384;  // 0.5 in the mix at full level

// Volume v becomes the gain 10^(v / 2000): -600 gives 10^-0.3 = 0.501187 and -2000 gives 0.1. The
// bottom of the range breaks the formula: -10000 would give 0.00001 but has to be exactly silent.
TEST(SoundMix, VolumeSetsGainInHundredthsOfDecibel) {
  Device dev;
  plat::SoundBuffer* b = MakeDc(dev.d, plat::kSoundCtrlVolume, kHalf);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(plat::SoundBufferPlay(b, true));
  struct Case {
    int32_t volume;
    double gain;
  };
  const Case cases[] = {{0, 1.0},       {-600, 0.501187}, {-2000, 0.1}, {-999, 0.316591},
                        {-6000, 0.001}, {-10000, 0.0}};  // the minimum is silence
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::SoundBufferSetVolume(b, c.volume)) << c.volume;
    const auto [l, r] = Levels(dev.d);
    // The tolerance is 0.1% of the expected level, so quiet cases are held as tightly as loud
    // ones. The extra 1e-7 gives the silent case a nonzero margin, yet stays well below the
    // 0.000005 that the plain formula would leave at -10000.
    EXPECT_NEAR(l, 0.5 * c.gain, 0.5 * c.gain * 1e-3 + 1e-7) << c.volume;
    EXPECT_NEAR(r, 0.5 * c.gain, 0.5 * c.gain * 1e-3 + 1e-7) << c.volume;
  }
  // Outside the range: refused, the level stays.
  EXPECT_FALSE(plat::SoundBufferSetVolume(b, 1));
  EXPECT_FALSE(plat::SoundBufferSetVolume(b, -10001));
  // Starts at a value the setter refuses, so the check passes only if the getter writes the last
  // accepted volume, -10000 from the final case.
  int32_t v = 1;
  ASSERT_TRUE(plat::SoundBufferGetVolume(b, &v));
  EXPECT_EQ(v, -10000);
}

// Pan uses the same hundredths of a decibel as volume, but takes them off one side and leaves the
// other at full level. A negative pan lowers the right channel, a positive one the left. In the
// last case volume brings both sides to 0.1 and pan takes the left down by another 0.1, to 0.01.
TEST(SoundMix, PanAttenuatesOnlyTheFarChannel) {
  struct Case {
    int32_t pan;
    int32_t volume;
    double left, right;
  };
  const Case cases[] = {
      {0, 0, 1.0, 1.0},         {-600, 0, 1.0, 0.501187}, {600, 0, 0.501187, 1.0},
      {-2000, 0, 1.0, 0.1},     {10000, 0, 0.0, 1.0},     {-10000, 0, 1.0, 0.0},
      {2000, -2000, 0.01, 0.1},  // volume and pan multiply
  };
  // One table serves both layouts: a mono sample reaches each side at full level when centred,
  // just as a stereo pair of equal samples does. A pan law that lowered the centre would fail the
  // mono pass.
  for (const uint32_t channels : {1u, 2u}) {
    Device dev;
    plat::SoundBuffer* b = MakeBuffer(dev.d, plat::kSoundCtrlVolume | plat::kSoundCtrlPan, channels,
                                      4096, [](uint32_t, uint32_t) { return kHalf; });
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(plat::SoundBufferPlay(b, true));
    for (const Case& c : cases) {
      ASSERT_TRUE(plat::SoundBufferSetPan(b, c.pan));
      ASSERT_TRUE(plat::SoundBufferSetVolume(b, c.volume));
      const auto [l, r] = Levels(dev.d);
      EXPECT_NEAR(l, 0.5 * c.left, 0.5 * c.left * 1e-3 + 1e-7) << c.pan << " ch " << channels;
      EXPECT_NEAR(r, 0.5 * c.right, 0.5 * c.right * 1e-3 + 1e-7) << c.pan << " ch " << channels;
    }
    EXPECT_FALSE(plat::SoundBufferSetPan(b, 10001));
    EXPECT_FALSE(plat::SoundBufferSetPan(b, -10001));
  }
}

TEST(SoundMix, StereoChannelsStayApart) {
  Device dev;
  // The channels differ in sign and in size, so swapping, averaging or duplicating them would each
  // give a wrong level. The right one is -8192 / 32768 = -0.25.
  auto fill = [](uint32_t, uint32_t c) { return int16_t(c ? -8192 : kHalf); };
  plat::SoundBuffer* b = MakeBuffer(dev.d, plat::kSoundCtrlVolume, 2, 4096, fill);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(plat::SoundBufferPlay(b, true));
  const auto [l, r] = Levels(dev.d);
  EXPECT_NEAR(l, 0.5, 1e-4);
  EXPECT_NEAR(r, -0.25, 1e-4);
}

TEST(SoundMix, EightBitSamplesAreUnsignedAndSilenceIsTheMidpoint) {
  struct Case {
    uint32_t flags;
    int32_t pan;
    double left, right;
  };
  const Case cases[] = {
      {plat::kSoundCtrlVolume, 0, 0.5, 0.5},
      {plat::kSoundCtrlVolume | plat::kSoundCtrlPan, -10000, 0.5, 0.0},  // no offset on the right
      {plat::kSoundCtrlVolume | plat::kSoundCtrlPan, 10000, 0.0, 0.5},
  };
  // Control flags are fixed when a buffer is created, so each case needs a buffer of its own, here
  // on a fresh device.
  for (const Case& c : cases) {
    Device dev;
    plat::SoundBufferDesc desc;
    desc.flags = c.flags;
    desc.format = {1, 11025, 8};
    desc.bytes = 2048;
    plat::SoundBuffer* b = nullptr;
    ASSERT_TRUE(plat::SoundBufferCreate(dev.d, desc, &b));
    plat::SoundLock lock;
    ASSERT_TRUE(plat::SoundBufferLock(b, 0, desc.bytes, &lock));
    // Eight-bit silence is 128, so 0xC0 = 192 reads as (192 - 128) / 128 = +0.5. Filling part1
    // alone is enough, because a lock from offset 0 over the whole buffer does not wrap.
    std::fill(lock.part1, lock.part1 + lock.bytes1, uint8_t{0xC0});  // +0.5
    ASSERT_TRUE(plat::SoundBufferUnlock(b, lock));
    // SetPan is refused on a buffer created without the pan control, so the first case has to skip
    // it.
    if (c.flags & plat::kSoundCtrlPan) {
      ASSERT_TRUE(plat::SoundBufferSetPan(b, c.pan));
    }
    ASSERT_TRUE(plat::SoundBufferPlay(b, true));
    const auto [l, r] = Levels(dev.d);
    EXPECT_NEAR(l, c.left, 1e-3) << c.pan;
    EXPECT_NEAR(r, c.right, 1e-3) << c.pan;
  }
}

// Sign changes of the left channel over frames [from, to).
int Crossings(const std::vector<float>& mix, uint32_t from, uint32_t to) {
  // The mix is interleaved stereo, so frame f has its left sample at f * 2. Counting starts at
  // from + 1 so that the frame before it is still inside the window. Zero counts as positive, so
  // pure silence gives no crossings.
  int n = 0;
  for (uint32_t f = from + 1; f < to; ++f) {
    if ((mix[f * 2] >= 0) != (mix[(f - 1) * 2] >= 0)) ++n;
  }
  return n;
}

// The wave flips sign every 16 frames, and 4096 frames hold 128 whole periods, so the loop point
// adds no extra crossing. Halving the frequency to 11025 stretches the period from 32 mix frames
// to 64.
TEST(SoundMix, FrequencyScalesThePeriod) {
  Device dev;
  // A square wave of 32 frames at 22050 Hz.
  plat::SoundBuffer* b =
      MakeBuffer(dev.d, plat::kSoundCtrlVolume | plat::kSoundCtrlFrequency, 1, 4096,
                 [](uint32_t f, uint32_t) { return int16_t((f / 16) % 2 ? -kHalf : kHalf); });
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(plat::SoundBufferPlay(b, true));
  struct Case {
    uint32_t hertz;
    uint32_t period;  // frames in the mix
  };
  const Case cases[] = {{0, 32}, {22050, 32}, {11025, 64}, {44100, 16}, {5512, 128}};
  constexpr uint32_t kWindow = 2048;
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::SoundBufferSetFrequency(b, c.hertz)) << c.hertz;
    const std::vector<float> mix = Render(dev.d, kSettle + kWindow);
    // Two crossings a period: 2 * 2048 / 32 = 128 at the buffer's own rate, 32 at 5512 Hz. The
    // check allows 2 either way because the window may start anywhere in a period.
    const int expected = static_cast<int>(2 * kWindow / c.period);
    EXPECT_NEAR(Crossings(mix, kSettle, kSettle + kWindow), expected, 2) << c.hertz;
    uint32_t hz = 0;
    ASSERT_TRUE(plat::SoundBufferGetFrequency(b, &hz));
    // Setting 0 restores the rate the buffer was created with, and the getter reports that rate,
    // not 0.
    EXPECT_EQ(hz, c.hertz ? c.hertz : kRate);
  }
  EXPECT_FALSE(plat::SoundBufferSetFrequency(b, 99));
  EXPECT_FALSE(plat::SoundBufferSetFrequency(b, 200001));
  // Frequency needs its control.
  plat::SoundBuffer* fixed = MakeDc(dev.d, plat::kSoundCtrlVolume, kHalf);
  EXPECT_FALSE(plat::SoundBufferSetFrequency(fixed, 11025));
}

// Pan is left out because a buffer with both 3D and pan is refused at creation; 3D buffers also
// have to be mono.
constexpr uint32_t k3D = plat::kSoundCtrlVolume | plat::kSoundCtrl3D;

// OpenAL's own axes are right-handed, so handing z over unchanged would mirror the scene and put
// the first case in the left ear. Turning the listener as well catches a conversion applied to
// positions but not to orientation.
TEST(SoundMix, EngineAxesReachTheRightEar) {
  // Left-handed axes: x right, y up, z forward.
  struct Case {
    SoundVector front;
    SoundVector source;
    int louder;  // 0 left, 1 right
  };
  const Case cases[] = {
      {{0, 0, 1}, {5, 0, 0}, 1},  // facing +z, +x is on the right
      {{0, 0, 1}, {-5, 0, 0}, 0},
      {{1, 0, 0}, {0, 0, 5}, 0},  // turned to face +x, +z is on the left
      {{1, 0, 0}, {0, 0, -5}, 1},
      {{0, 0, -1}, {5, 0, 0}, 0},  // turned round
  };
  for (const Case& c : cases) {
    Device dev;
    plat::SoundBuffer* b = MakeDc(dev.d, k3D, kHalf);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(plat::SoundListenerSetOrientation(dev.d, c.front, {0, 1, 0}));
    ASSERT_TRUE(plat::SoundBufferSetPosition3D(b, c.source));
    // Orientation and position are held back until the commit; without it the source would still
    // sit on the listener and both ears would be equal.
    ASSERT_TRUE(plat::SoundDeviceCommit(dev.d));
    ASSERT_TRUE(plat::SoundBufferPlay(b, true));
    const auto [l, r] = Levels(dev.d);
    const double near = c.louder ? r : l;
    const double far = c.louder ? l : r;
    // The added 1e-3 makes a silent mix fail, since twice zero would otherwise be matched too
    // easily.
    EXPECT_GT(near, 2 * far + 1e-3)
        << c.front.x << "," << c.front.z << " src " << c.source.x << "," << c.source.z;
  }
}

// The buffer is already playing when its settings change, so the test sees whether a pending value
// leaks into a live source. Getters return the pending values while the mix keeps the committed
// ones.
TEST(SoundMix, ThreeDSettingsWaitForTheCommit) {
  Device dev;
  plat::SoundBuffer* b = MakeDc(dev.d, k3D, kHalf);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(plat::SoundBufferPlay(b, true));
  const auto [l0, r0] = Levels(dev.d);
  EXPECT_NEAR(l0, r0, 1e-5);

  ASSERT_TRUE(plat::SoundBufferSetPosition3D(b, {5, 0, 0}));
  // Moving the listener back by 1 puts the source at (5, 0, 1) relative to it, so one commit has
  // to apply buffer and listener changes together.
  ASSERT_TRUE(plat::SoundListenerSetPosition(dev.d, {0, 0, -1}));
  ASSERT_TRUE(plat::SoundListenerSetRolloffFactor(dev.d, 2.0f));
  // Read back at once, before the commit.
  SoundVector p;
  ASSERT_TRUE(plat::SoundBufferGetPosition3D(b, &p));
  EXPECT_EQ(p.x, 5.0f);
  ASSERT_TRUE(plat::SoundListenerGetPosition(dev.d, &p));
  EXPECT_EQ(p.z, -1.0f);
  float rolloff = 0;
  ASSERT_TRUE(plat::SoundListenerGetRolloffFactor(dev.d, &rolloff));
  EXPECT_EQ(rolloff, 2.0f);

  const auto [l1, r1] = Levels(dev.d);
  EXPECT_NEAR(l1, l0, 1e-5);
  EXPECT_NEAR(r1, r0, 1e-5);

  ASSERT_TRUE(plat::SoundDeviceCommit(dev.d));
  const auto [l2, r2] = Levels(dev.d);
  EXPECT_GT(r2, 2 * l2);
  EXPECT_LT(r2, r0);  // farther away and rolling off faster
}

// Level of a source straight ahead at a distance, relative to one at the min distance.
double AheadLevel(plat::SoundDevice* d, plat::SoundBuffer* b, float distance) {
  EXPECT_TRUE(plat::SoundBufferSetPosition3D(b, {0, 0, distance}));
  EXPECT_TRUE(plat::SoundDeviceCommit(d));
  return Levels(d).first;
}

// At distance 4 the gain is 2 / (2 + 2) = 0.5, and at 20 it is clamped to that of 10, 2 / 10 =
// 0.2. The mute flag changes only what lies beyond the maximum: 10 itself still sounds at 0.2,
// while 10.5 is silent.
TEST(SoundMix, DistanceLawClampsAndMutesBeyondMax) {
  struct Case {
    float distance;
    bool mute;
    double ratio;
  };
  // min 2, max 10, rolloff 1: gain = 2 / (2 + (clamp(d, 2, 10) - 2)).
  const Case cases[] = {{1, false, 1.0},  {2, false, 1.0}, {4, false, 0.5},  {10, false, 0.2},
                        {20, false, 0.2}, {10, true, 0.2}, {10.5f, true, 0}, {40, true, 0}};
  for (const Case& c : cases) {
    Device dev;
    const uint32_t flags = k3D | (c.mute ? plat::kSoundMuteAtMaxDistance : 0u);
    plat::SoundBuffer* b = MakeDc(dev.d, flags, kHalf);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(plat::SoundBufferSetMinDistance(b, 2));
    ASSERT_TRUE(plat::SoundBufferSetMaxDistance(b, 10));
    ASSERT_TRUE(plat::SoundBufferPlay(b, true));
    // Dividing by the level at the minimum distance cancels whatever share of the signal a centred
    // source gives each channel, leaving the distance gain alone. The assertion after it keeps a
    // silent mix from becoming a divisor.
    const double reference = AheadLevel(dev.d, b, 2);
    ASSERT_GT(reference, 0.1);
    EXPECT_NEAR(AheadLevel(dev.d, b, c.distance) / reference, c.ratio, 1e-3)
        << c.distance << (c.mute ? " muted" : "");
  }
}

TEST(SoundMix, VelocitiesShiftThePitchByDoppler) {
  constexpr float kSpeed = 34.33f;  // a tenth of the speed of sound
  struct Case {
    float doppler;
    float source, listener;  // z velocities; the source is ahead at z = 10
    double ratio;
  };
  // The source is at positive z, so a negative source velocity or a positive listener velocity
  // closes the gap and raises the pitch. The first case gives 343.3 / 308.97 = 1.111; doubling the
  // factor doubles the velocity's effect, 343.3 / 274.64 = 1.25.
  const Case cases[] = {
      {1, -kSpeed, 0, 343.3 / (343.3 - kSpeed)},  // the source comes closer
      {1, kSpeed, 0, 343.3 / (343.3 + kSpeed)},   // and goes away
      {1, 0, kSpeed, (343.3 + kSpeed) / 343.3},   // the listener moves towards it
      {0, -kSpeed, 0, 1.0},                       // doppler off
      {2, -kSpeed, 0, 343.3 / (343.3 - 2 * kSpeed)},
  };
  constexpr uint32_t kWindow = 4096;
  for (const Case& c : cases) {
    Device dev;
    plat::SoundBuffer* b = MakeBuffer(dev.d, k3D, 1, 4096, [](uint32_t f, uint32_t) {
      return int16_t((f / 16) % 2 ? -kHalf : kHalf);
    });
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(plat::SoundBufferSetPosition3D(b, {0, 0, 10}));
    ASSERT_TRUE(plat::SoundBufferSetVelocity3D(b, {0, 0, c.source}));
    ASSERT_TRUE(plat::SoundListenerSetVelocity(dev.d, {0, 0, c.listener}));
    ASSERT_TRUE(plat::SoundListenerSetDopplerFactor(dev.d, c.doppler));
    ASSERT_TRUE(plat::SoundDeviceCommit(dev.d));
    ASSERT_TRUE(plat::SoundBufferPlay(b, true));
    const std::vector<float> mix = Render(dev.d, kSettle + kWindow);
    // An unshifted tone crosses zero 2 * 4096 / 32 = 256 times in the window. The approaching
    // source should give about 284 crossings and the receding one about 233.
    const double expected = 2.0 * kWindow / 32 * c.ratio;
    EXPECT_NEAR(Crossings(mix, kSettle, kSettle + kWindow), expected, 3)
        << c.doppler << " " << c.source << " " << c.listener;
  }
}

TEST(SoundMix, ListenerRefusesBrokenSettings) {
  Device dev(plat::SoundBackend::Null);
  EXPECT_FALSE(plat::SoundListenerSetOrientation(dev.d, {0, 0, 0}, {0, 1, 0}));
  // Front and top lie on one line here, which leaves no way to tell right from left.
  EXPECT_FALSE(plat::SoundListenerSetOrientation(dev.d, {0, 1, 0}, {0, 2, 0}));
  EXPECT_FALSE(plat::SoundListenerSetPosition(dev.d, {NAN, 0, 0}));
  EXPECT_FALSE(plat::SoundListenerSetDopplerFactor(dev.d, -0.5f));
  EXPECT_FALSE(plat::SoundListenerSetRolloffFactor(dev.d, 10.5f));
  EXPECT_TRUE(plat::SoundListenerSetDopplerFactor(dev.d, 10.0f));
  SoundVector front, top;
  // Both refused orientations must have left the default untouched: front along +z, top along +y.
  ASSERT_TRUE(plat::SoundListenerGetOrientation(dev.d, &front, &top));
  EXPECT_EQ(front.z, 1.0f);
  EXPECT_EQ(top.y, 1.0f);
  float doppler = 0;
  ASSERT_TRUE(plat::SoundListenerGetDopplerFactor(dev.d, &doppler));
  EXPECT_EQ(doppler, 10.0f);
}

}  // namespace
