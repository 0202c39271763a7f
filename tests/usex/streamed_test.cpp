// The streamed player: its buffer and segments, the formats it refuses, the volume law, and
// on a loopback device the samples it streams (in order, wrapping, across pause and stop),
// with the refill thread followed through the player's hooks.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "platform/log.h"
#include "usex_fixture.h"

namespace {

using Lines = std::vector<std::string>;

plat::SoundDevice* OpenDevice(plat::SoundBackend backend) {
  plat::SoundDeviceDesc desc;
  desc.backend = backend;
  desc.loopbackRate = 22050;
  plat::SoundDevice* d = nullptr;
  EXPECT_TRUE(plat::SoundDeviceOpen(desc, &d));
  if (d) plat::SoundDeviceTakeCalls(d);  // the open itself
  return d;
}

// Whether the process holds the file open.
bool HoldsOpen(const std::string& path) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    char link[PATH_MAX];
    const std::string fd = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(fd.c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, static_cast<size_t>(n)) == path) found = true;
  }
  closedir(dir);
  return found;
}

class Streamed : public MusicModule {
 protected:
  void TearDown() override {
    V5StreamedMusicSetHooks(nullptr);
    if (player_) player_->Release();
    plat::SoundDeviceClose(&device_);
    MusicModule::TearDown();
  }
  // A player opened on the file through the bag; the result of Open.
  V5Result OpenPlayer(const std::string& name, bool withDevice = true) {
    player_ = Create<IVxCDAudio>(CLSID_VxWin32StreamedMusic, IID_IVxCDAudio);
    if (!player_) return V5_E_FAIL;
    IVxObjHash* bag = Bag(name, withDevice ? device_ : nullptr);
    const V5Result r = player_->Open(bag);
    bag->Release();
    return r;
  }
  Lines Calls() { return plat::SoundDeviceTakeCalls(device_); }

  plat::SoundDevice* device_ = nullptr;
  IVxCDAudio* player_ = nullptr;
};

TEST_F(Streamed, TheBufferHoldsSixteenSegmentsOfWholeFrames) {
  struct Case {
    uint32_t rate, bits, channels, segment;
  };
  const Case cases[] = {
      {22050, 16, 2, 33076}, {11025, 8, 1, 4134}, {44100, 16, 2, 66152},
      {8000, 16, 1, 6000},   {100, 8, 1, 37},     {200000, 16, 2, 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    device_ = OpenDevice(plat::SoundBackend::Null);
    datakit::WavDesc d;
    d.rate = c.rate;
    d.bits = static_cast<uint16_t>(c.bits);
    d.channels = static_cast<uint16_t>(c.channels);
    d.data.assign(64, 0x80);
    ASSERT_TRUE(game_.WriteWav("a.wav", d));
    ASSERT_EQ(OpenPlayer("a.wav"), 0);
    const Lines calls = Calls();
    ASSERT_GE(calls.size(), 3u);
    char create[120];
    std::snprintf(create, sizeof create, "create #1 flags=0x%x %u/%u/%u bytes=%u",
                  plat::kSoundCtrlVolume | plat::kSoundCtrlNotify, c.channels, c.rate, c.bits,
                  16 * c.segment);
    EXPECT_EQ(calls[0], create);
    EXPECT_EQ(calls[1], "notifications #1 17");
    EXPECT_EQ(calls[2], "lock #1 0 " + std::to_string(16 * c.segment));
    EXPECT_EQ(player_->Open(nullptr), 0);  // opens once
    player_->Release();
    player_ = nullptr;
    plat::SoundDeviceClose(&device_);
  }
}

TEST_F(Streamed, FilesItCannotPlayFailTheOpenAndLeaveNothingOpen) {
  struct Case {
    const char* name;
    void (*edit)(datakit::WavDesc&);
  };
  const Case cases[] = {
      {"float",
       [](datakit::WavDesc& d) {
         d.formatTag = 3;
         d.bits = 32;
       }},
      {"24 bits", [](datakit::WavDesc& d) { d.bits = 24; }},
      {"three channels", [](datakit::WavDesc& d) { d.channels = 3; }},
      {"block align 0", [](datakit::WavDesc& d) { d.blockAlign = 0; }},
      {"block align too big", [](datakit::WavDesc& d) { d.blockAlign = 8; }},
      {"rate 0", [](datakit::WavDesc& d) { d.rate = 0; }},
      {"rate past the limit", [](datakit::WavDesc& d) { d.rate = 0xFFFFFFFFu; }},
      {"no data", [](datakit::WavDesc& d) { d.noData = true; }},
      {"extensible float",
       [](datakit::WavDesc& d) {
         d.bits = 32;
         datakit::MakeExtensible(d, 3);
       }},
      {"extensible, not PCM", [](datakit::WavDesc& d) { datakit::MakeExtensible(d, 2); }},
      {"extensible, more valid bits than the samples hold",
       [](datakit::WavDesc& d) { datakit::MakeExtensible(d, 1, 20); }},
      {"extensible, cut short",
       [](datakit::WavDesc& d) {
         datakit::MakeExtensible(d);
         d.extra.resize(20);
       }},
      {"not a WAV", [](datakit::WavDesc& d) { d.fmtSizeOverride = 2; }},
  };
  device_ = OpenDevice(plat::SoundBackend::Null);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datakit::WavDesc d;
    d.data.assign(400, 0);
    c.edit(d);
    ASSERT_TRUE(game_.WriteWav("bad.wav", d));
    plat::LogCaptureBegin();
    EXPECT_EQ(OpenPlayer("bad.wav"), V5_E_FAIL);
    const std::vector<std::string> log = plat::LogCaptureEnd();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(game_ / "bad.wav"), std::string::npos) << log[0];
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(HoldsOpen(game_ / "bad.wav"));
    EXPECT_EQ(player_->Play(0), V5_E_FAIL);
    player_->Release();
    player_ = nullptr;
  }
  // No name, a missing file.
  EXPECT_EQ(OpenPlayer(""), V5_E_FAIL);
  player_->Release();
  EXPECT_EQ(OpenPlayer("missing.wav"), V5_E_FAIL);
}

TEST_F(Streamed, ABufferThatCannotBeMadeClosesTheFileAndTheDevice) {
  ASSERT_TRUE(game_.WriteWav("a.wav", Mono16(std::vector<int16_t>(1000, 5))));
  device_ = OpenDevice(plat::SoundBackend::Null);
  plat::SoundDeviceFailBuffers(device_, 0, 1);
  EXPECT_EQ(OpenPlayer("a.wav"), V5_E_FAIL);
  EXPECT_FALSE(HoldsOpen(game_ / "a.wav"));
  player_->Release();
  // The player's own device (headless: the null one), with no window.
  EXPECT_EQ(OpenPlayer("a.wav", false), 0);
  EXPECT_TRUE(HoldsOpen(game_ / "a.wav"));
  EXPECT_EQ(player_->Play(0), 0);
  player_->Release();
  player_ = nullptr;
  EXPECT_FALSE(HoldsOpen(game_ / "a.wav"));
  // An absolute name is taken as it is.
  EXPECT_EQ(OpenPlayer(game_ / "a.wav", false), 0);
}

TEST_F(Streamed, TheVolumeLaw) {
  struct Case {
    float level;
    bool ok;
    int32_t volume;
  };
  const Case cases[] = {{1.0f, true, -100},  {0.5f, true, -1000}, {0.0f, true, -10000},
                        {0.75f, true, -316}, {2.0f, true, -1},    {40.0f, true, 0},
                        {-0.01f, false, 0},  {NAN, false, 0}};
  device_ = OpenDevice(plat::SoundBackend::Null);
  ASSERT_TRUE(game_.WriteWav("a.wav", Mono16(std::vector<int16_t>(100, 0))));
  player_ = Create<IVxCDAudio>(CLSID_VxWin32StreamedMusic, IID_IVxCDAudio);
  EXPECT_EQ(player_->SetVolume(1.0f), V5_E_FAIL);  // not open
  player_->Release();
  ASSERT_EQ(OpenPlayer("a.wav"), 0);
  Calls();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    int32_t volume = 12345;
    EXPECT_EQ(V5MusicVolumeFromLevel(c.level, &volume), c.ok);
    const float before = player_->GetVolume();
    EXPECT_EQ(player_->SetVolume(c.level) >= 0, c.ok);
    if (c.ok) {
      EXPECT_EQ(volume, c.volume);
      EXPECT_EQ(Calls(), Lines{"volume #1 " + std::to_string(c.volume)});
      EXPECT_EQ(player_->GetVolume(), c.level);
    } else {
      EXPECT_TRUE(Calls().empty());
      EXPECT_EQ(player_->GetVolume(), before);
    }
  }
  // The fixed answers of a one-track player.
  uint32_t flags = 0;
  EXPECT_EQ(player_->GetTrackCount(), 1);
  EXPECT_EQ(player_->SelectTrack(0), 0);
  EXPECT_EQ(player_->SelectTrack(1), V5_E_FAIL);
  EXPECT_EQ(player_->Seek(0), V5_E_FAIL);
  EXPECT_EQ(player_->GetStatus(&flags), V5_E_FAIL);
}

// ---- Streaming on a loopback device ------------------------------------------------------

constexpr uint32_t kRate = 22050;
constexpr uint32_t kSegmentFrames = 8269;  // 22050 x 4 x 6 / 16 = 33075, up to 33076 bytes
constexpr uint32_t kStep = 2205;           // frames rendered at a time

// The file's frame f counts: the left sample is its low 16 bits, the right one the blocks of
// 65536 frames, so a frame dropped, repeated or shifted anywhere shows in every frame after.
int16_t CountLeft(uint32_t frame) { return static_cast<int16_t>(static_cast<uint16_t>(frame)); }
int16_t CountRight(uint32_t frame) { return static_cast<int16_t>((frame >> 16) * 4096 - 16384); }

class Streaming : public Streamed {
 protected:
  void SetUp() override {
    Streamed::SetUp();
    V5StreamedMusicHooks hooks;
    hooks.refilled = [](void* user, uint32_t) {
      auto* self = static_cast<Streaming*>(user);
      std::lock_guard<std::mutex> l(self->m_);
      ++self->refills_;
      self->cv_.notify_all();
    };
    hooks.woken = [](void* user) {
      auto* self = static_cast<Streaming*>(user);
      std::unique_lock<std::mutex> l(self->m_);
      ++self->woken_;
      self->cv_.notify_all();
      self->cv_.wait_for(l, std::chrono::seconds(10), [self] { return !self->holdThread_; });
    };
    hooks.user = this;
    V5StreamedMusicSetHooks(&hooks);
    device_ = OpenDevice(plat::SoundBackend::Loopback);
  }

  // A 16-bit stereo file of the given frames of the count, in the plain or extensible form.
  void WriteCount(uint32_t frames, bool extensible = false) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (uint32_t f = 0; f < frames; ++f) {
      samples[2 * f] = CountLeft(f);
      samples[2 * f + 1] = CountRight(f);
    }
    datakit::WavDesc d = Mono16(samples, kRate);
    d.channels = 2;
    if (extensible) datakit::MakeExtensible(d);
    ASSERT_TRUE(game_.WriteWav("count.wav", d));
  }

  // Renders frames, and waits (bounded) until the thread has refilled all but the last
  // segment the play cursor has left.
  // Paused frames move no cursor.
  std::vector<float> Render(uint32_t frames, bool playing = true) {
    std::vector<float> mix(static_cast<size_t>(frames) * 2);
    EXPECT_TRUE(plat::SoundDeviceRender(device_, mix.data(), frames));
    if (playing) played_ += frames;
    const uint32_t left = played_ / kSegmentFrames;
    std::unique_lock<std::mutex> l(m_);
    EXPECT_TRUE(cv_.wait_for(l, std::chrono::seconds(10), [&] { return refills_ + 1 >= left; }));
    return mix;
  }
  // Renders frames (whole steps) and checks every one against the file's frame there
  // (looping every fileFrames). Refilled segments reach the mixer in place, so a segment
  // boundary or the start of a slice is no different from any other frame.
  void ExpectCount(uint32_t frames, uint32_t fileFrom, uint32_t fileFrames) {
    std::vector<float> mix;
    for (uint32_t done = 0; done < frames; done += kStep) {
      const std::vector<float> part = Render(kStep);
      mix.insert(mix.end(), part.begin(), part.end());
    }
    for (uint32_t f = 0; f < frames; ++f) {
      const uint32_t at = (fileFrom + f) % fileFrames;
      const long left = std::lround(mix[static_cast<size_t>(f) * 2] * 32768.0);
      const long right = std::lround(mix[static_cast<size_t>(f) * 2 + 1] * 32768.0);
      ASSERT_TRUE(left == CountLeft(at) && right == CountRight(at))
          << "frame " << f << " of the file's " << at << ": " << left << ", " << right;
    }
  }
  void ResetCount() {
    played_ = 0;
    refills_ = 0;
  }

  std::mutex m_;
  std::condition_variable cv_;
  uint32_t refills_ = 0;
  uint32_t woken_ = 0;
  bool holdThread_ = false;
  uint32_t played_ = 0;
};

TEST_F(Streaming, AFileLongerThanTheBufferPlaysInOrderAndLoops) {
  const uint32_t frames = 10 * kRate;  // 10 s through a 6 s buffer
  WriteCount(frames);
  ASSERT_EQ(OpenPlayer("count.wav"), 0);
  ASSERT_EQ(player_->Play(0), 0);  // flags 0 still loops
  ExpectCount(frames + 3 * kRate, 0, frames);
}

TEST_F(Streaming, AFileShorterThanTheBufferFillsItWithItsOwnLoop) {
  const uint32_t frames = 5 * kStep + 1234;  // 0.56 s
  WriteCount(frames);
  ASSERT_EQ(OpenPlayer("count.wav"), 0);
  ASSERT_EQ(player_->Play(1), 0);
  ExpectCount(8 * kRate, 0, frames);
}

TEST_F(Streaming, PauseKeepsThePlaceAndStopStartsOver) {
  const uint32_t frames = 8 * kRate;
  WriteCount(frames);
  ASSERT_EQ(OpenPlayer("count.wav"), 0);
  ASSERT_EQ(player_->Play(0), 0);
  ExpectCount(20 * kStep, 0, frames);
  ASSERT_EQ(player_->Pause(), 0);
  const std::vector<float> quiet = Render(kStep, false);
  EXPECT_NEAR(quiet[static_cast<size_t>(kStep - 10) * 2], 0.0, 1e-6);
  ASSERT_EQ(player_->Play(0), 0);
  ExpectCount(10 * kStep, 20 * kStep, frames);

  ASSERT_EQ(player_->Stop(), 0);
  ResetCount();
  ASSERT_EQ(player_->Play(0), 0);
  ExpectCount(3 * kRate, 0, frames);
  EXPECT_EQ(player_->Stop(), 0);
  EXPECT_EQ(player_->Eject(), 0);
}

TEST_F(Streaming, ASegmentEventTakenBeforeAStopRefillsNothing) {
  const uint32_t frames = 8 * kRate;
  WriteCount(frames);
  ASSERT_EQ(OpenPlayer("count.wav"), 0);
  ASSERT_EQ(player_->Play(0), 0);
  {
    std::lock_guard<std::mutex> l(m_);
    holdThread_ = true;
  }
  // The cursor leaves segment 0: the thread takes the event and is held before its lock.
  std::vector<float> mix(static_cast<size_t>(kSegmentFrames + 100) * 2);
  ASSERT_TRUE(plat::SoundDeviceRender(device_, mix.data(), kSegmentFrames + 100));
  {
    std::unique_lock<std::mutex> l(m_);
    ASSERT_TRUE(cv_.wait_for(l, std::chrono::seconds(10), [&] { return woken_ == 1; }));
  }
  ASSERT_EQ(player_->Stop(), 0);
  {
    std::lock_guard<std::mutex> l(m_);
    holdThread_ = false;
    cv_.notify_all();
  }
  // Stop rewound and refilled segment 0 from the start; the late event must not overwrite
  // it with what follows in the file. A release joins the thread after it went on.
  ResetCount();
  ASSERT_EQ(player_->Play(0), 0);
  ExpectCount(3 * kStep, 0, frames);  // inside segment 0
  player_->Release();
  player_ = nullptr;
  EXPECT_EQ(refills_, 0u);
}

// A segment event the sound layer still holds at a Stop (a late service thread) is dropped
// when it arrives: the next Play starts at frame 0 with the first buffer as Stop filled it.
TEST_F(Streaming, ASegmentEventStillHeldAtAStopRefillsNothing) {
  const uint32_t frames = 8 * kRate;
  WriteCount(frames);
  ASSERT_EQ(OpenPlayer("count.wav"), 0);
  ASSERT_EQ(player_->Play(0), 0);
  plat::SoundDeviceHoldNotifications(device_, true);
  std::vector<float> mix(static_cast<size_t>(kSegmentFrames + 100) * 2);
  ASSERT_TRUE(plat::SoundDeviceRender(device_, mix.data(), kSegmentFrames + 100));
  ASSERT_EQ(player_->Stop(), 0);
  plat::SoundDeviceHoldNotifications(device_, false);
  plat::SoundDeviceUpdate(device_);  // the segment event arrives now, after the Stop
  {
    // A thread woken by it would have taken it by now.
    std::unique_lock<std::mutex> l(m_);
    cv_.wait_for(l, std::chrono::milliseconds(500), [&] { return woken_ > 0; });
    EXPECT_EQ(woken_, 0u);
  }
  ResetCount();
  ASSERT_EQ(player_->Play(0), 0);
  ExpectCount(3 * kSegmentFrames + kStep, 0, frames);
  // The same through a second round, with the events of the first round all delivered.
  ASSERT_EQ(player_->Stop(), 0);
  ResetCount();
  ASSERT_EQ(player_->Play(0), 0);
  ExpectCount(2 * kSegmentFrames, 0, frames);
}

// The extensible form of plain PCM plays as the plain form.
TEST_F(Streaming, ExtensiblePcmPlaysAsThePlainForm) {
  const uint32_t frames = 8 * kRate;
  WriteCount(frames, true);
  ASSERT_EQ(OpenPlayer("count.wav"), 0);
  ASSERT_EQ(player_->Play(0), 0);
  ExpectCount(2 * kSegmentFrames, 0, frames);
  player_->Release();
  player_ = nullptr;

  // 8-bit mono: both channels carry the sample.
  datakit::WavDesc d;
  d.rate = kRate;
  d.bits = 8;
  d.data.resize(frames);
  for (uint32_t f = 0; f < frames; ++f) d.data[f] = static_cast<uint8_t>(f % 251);
  datakit::MakeExtensible(d);
  ASSERT_TRUE(game_.WriteWav("mono8.wav", d));
  ResetCount();
  ASSERT_EQ(OpenPlayer("mono8.wav"), 0);
  ASSERT_EQ(player_->Play(0), 0);
  for (uint32_t done = 0; done < 2 * kSegmentFrames; done += kStep) {
    const std::vector<float> mix = Render(kStep);
    for (uint32_t f = 0; f < kStep; ++f) {
      const long want = long((done + f) % 251) - 128;
      ASSERT_EQ(std::lround(mix[size_t(f) * 2] * 128.0), want) << done + f;
      ASSERT_EQ(std::lround(mix[size_t(f) * 2 + 1] * 128.0), want) << done + f;
    }
  }
}

TEST_F(Streaming, ReleaseWhilePlayingEndsTheThreadFirst) {
  WriteCount(2 * kRate);
  for (int round = 0; round < 3; ++round) {
    ResetCount();
    ASSERT_EQ(OpenPlayer("count.wav"), 0);
    ASSERT_EQ(player_->Play(0), 0);
    // In one go: the thread hears of every segment left, however late it wakes.
    Render(3 * kSegmentFrames + round * 1000);
    player_->Release();
    player_ = nullptr;
  }
  EXPECT_FALSE(HoldsOpen(game_ / "count.wav"));
}

}  // namespace
