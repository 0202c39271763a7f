// The CD player over a folder of track files: play ranges and the ticker's replays, not-open
// answers, focus loss and return, errors and volume, and on a loopback device the samples of
// the track at the level times the CD line. The drive's clock and the ticker are stepped by
// hand.
#include <cmath>
#include <filesystem>

#include "platform/window.h"
#include "tools/datakit/musicwriters.h"
#include "tools/datakit/wavwriter.h"
#include "usex_fixture.h"

namespace {

constexpr uint32_t kRate = 44100;

class CDAudio : public MusicModule {
 protected:
  void SetUp() override {
    MusicModule::SetUp();
    V5CDAudioSetLineLevel(V5_CD_LINE_MAX);
    plat::WindowDesc desc;
    desc.title = "cd";
    ASSERT_TRUE(plat::WindowOpen(desc));  // headless: focused, null handle
    SetHooks(nullptr);
  }
  void TearDown() override {
    if (player_) player_->Release();
    V5CDAudioSetHooks(nullptr);
    plat::SoundDeviceClose(&device_);
    plat::WindowClose();
    plat::WindowClearEvents();
    MusicModule::TearDown();
  }
  void SetHooks(plat::SoundDevice* device) {
    V5CDAudioHooks hooks;
    hooks.now = [](void* user) { return static_cast<CDAudio*>(user)->now_; };
    hooks.user = this;
    hooks.device = device;
    hooks.manualTicker = true;
    V5CDAudioSetHooks(&hooks);
  }
  // A disc of tracks of the given seconds (a negative length: a data track).
  void WriteDisc(const std::vector<double>& seconds) {
    std::vector<datakit::CdTrack> tracks;
    for (size_t i = 0; i < seconds.size(); ++i) {
      if (seconds[i] < 0) {
        datakit::CdTrack data;
        data.audio = false;
        tracks.push_back(data);
      } else {
        tracks.push_back(datakit::CdLevelTrack(static_cast<uint32_t>(seconds[i] * kRate),
                                               static_cast<int16_t>(1000 * (i + 1)), 1));
      }
    }
    ASSERT_TRUE(datakit::WriteCdFolder(game_ / "cdaudio", tracks));
  }
  V5Result Make() {
    void* out = nullptr;
    const V5Result r = V5CreateInstance(CLSID_VxWCDAR, nullptr, 0, IID_IVxCDAudio, &out);
    player_ = static_cast<IVxCDAudio*>(out);
    return r;
  }
  // Moves the clock on and runs the ticker once.
  void Step(uint32_t ms) {
    now_ += ms;
    ASSERT_EQ(V5CDAudioTick(player_), 0);
  }
  void Focus(bool on) {
    plat::WindowPostEvent({on ? plat::EventKind::Activate : plat::EventKind::Deactivate, 0, 0});
    plat::Event e;
    ASSERT_TRUE(plat::WindowPollEvent(&e));
    ASSERT_EQ(plat::WindowHasFocus(), on);
  }
  uint32_t Status() {
    uint32_t flags = 0;
    player_->GetStatus(&flags);
    return flags;
  }

  uint32_t now_ = 5000;
  IVxCDAudio* player_ = nullptr;
  plat::SoundDevice* device_ = nullptr;
};

TEST_F(CDAudio, AMiddleTrackPlaysToTheNextOneAndStartsAgain) {
  WriteDisc({1.0, 1.0, 2.0, 1.0, 1.0});
  ASSERT_EQ(Make(), 0);
  EXPECT_EQ(player_->GetTrackCount(), 5);
  EXPECT_EQ(player_->GetCurrentTrack(), 0);
  ASSERT_EQ(player_->SelectTrack(2), 0);
  ASSERT_EQ(player_->Play(0), 0);  // no repeat bit: the ticker repeats all the same
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_PLAYING);
  EXPECT_EQ(player_->GetTrackLength(), 2000);
  Step(1500);
  EXPECT_EQ(player_->GetCurrentTrack(), 2);
  EXPECT_EQ(player_->GetPosition(), 1500);
  now_ += 600;  // the range ends at track 3's start; the next tick starts track 2 again
  EXPECT_EQ(player_->GetCurrentTrack(), 3);
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_STOPPED);
  Step(0);
  EXPECT_EQ(player_->GetCurrentTrack(), 2);
  EXPECT_EQ(player_->GetPosition(), 0);
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_PLAYING);
}

TEST_F(CDAudio, PlayToTheEndOfTheDiscWrapsToTheFirstTrack) {
  WriteDisc({1.0, 1.0, 1.0});
  ASSERT_EQ(Make(), 0);
  ASSERT_EQ(player_->SelectTrack(1), 0);
  ASSERT_EQ(player_->Play(V5_MUSIC_PLAY_TO_END), 0);
  Step(1200);
  EXPECT_EQ(player_->GetCurrentTrack(), 2);  // on past the track's end
  EXPECT_EQ(Status(), V5_MUSIC_PLAY_TO_END | V5_MUSIC_STATUS_PLAYING);
  Step(900);  // the disc ended: the first track starts
  EXPECT_EQ(player_->GetCurrentTrack(), 0);
  EXPECT_EQ(player_->GetPosition(), 0);
  EXPECT_EQ(Status() & V5_MUSIC_STATUS_PLAYING, V5_MUSIC_STATUS_PLAYING);
}

TEST_F(CDAudio, AFailedReplayTriesTheNextTracksAndADataTrackStopsIt) {
  WriteDisc({1.0, 1.0, 1.0, 1.0, -1.0});
  ASSERT_EQ(Make(), 0);
  ASSERT_EQ(player_->SelectTrack(1), 0);
  ASSERT_EQ(player_->Play(0), 0);
  // The track's file goes away while it plays: its replay fails and the next track plays.
  std::filesystem::remove(game_ / "cdaudio/track02.wav");
  Step(1100);
  EXPECT_EQ(player_->GetCurrentTrack(), 2);
  EXPECT_EQ(player_->GetPosition(), 0);
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_PLAYING);
  // Track 3 is followed by the data track: its replay is refused and nothing plays.
  ASSERT_EQ(player_->SelectTrack(3), 0);
  Step(1100);
  uint32_t flags = 0;
  EXPECT_EQ(player_->GetStatus(&flags), V5_E_CDDATATRACK);
  EXPECT_EQ(flags & V5_MUSIC_STATUS_PLAYING, 0u);
  EXPECT_EQ(player_->GetCurrentTrack(), 4);
  Step(200);
  EXPECT_EQ(player_->GetCurrentTrack(), 4);
  EXPECT_EQ(player_->Play(0), V5_E_CDDATATRACK);
}

TEST_F(CDAudio, EveryOperationButOpenAndTheVolumeAnswersNotOpenBeforeTheDriveIsOpen) {
  ASSERT_EQ(V5CDAudioCreateClosed(&player_), 0);
  uint32_t flags = 0;
  EXPECT_EQ(player_->Open(nullptr), 0);
  EXPECT_EQ(player_->Play(0), V5_S_CDNOTOPEN);
  EXPECT_EQ(player_->Pause(), V5_S_CDNOTOPEN);
  EXPECT_EQ(player_->Stop(), V5_S_CDNOTOPEN);
  EXPECT_EQ(player_->Eject(), V5_S_CDNOTOPEN);
  EXPECT_EQ(player_->SelectTrack(0), V5_S_CDNOTOPEN);
  EXPECT_EQ(player_->GetStatus(&flags), V5_S_CDNOTOPEN);
  EXPECT_EQ(player_->Seek(0), V5_S_CDNOTOPEN);
  EXPECT_EQ(player_->GetTrackCount(), 0);
  EXPECT_EQ(player_->GetCurrentTrack(), 0);
  EXPECT_EQ(player_->GetTrackLength(), 0);
  EXPECT_EQ(player_->GetPosition(), 0);
  EXPECT_EQ(V5CDAudioTick(player_), V5_E_FAIL);  // no ticker of its own
  EXPECT_EQ(player_->SetVolume(0.5f), 0);
  EXPECT_EQ(player_->GetVolume(), 0.5f);
  EXPECT_EQ(V5CDAudioGetLineLevel(), V5_CD_LINE_MAX);  // a closed drive sets no line
}

TEST_F(CDAudio, NoDiscFolderOrAnEmptyOneFailsCreation) {
  EXPECT_EQ(Make(), V5_E_CDOPENFAILED);
  EXPECT_EQ(player_, nullptr);
  std::filesystem::create_directory(game_ / "cdaudio");
  EXPECT_EQ(Make(), V5_E_CDBADTRACK);
  EXPECT_EQ(player_, nullptr);
  // A configured folder stands in for the program's.
  ASSERT_TRUE(datakit::WriteCdFolder(game_ / "elsewhere", {datakit::CdLevelTrack(100, 1)}));
  setenv("BRX2_CDAUDIO", (game_ / "elsewhere").c_str(), 1);
  EXPECT_EQ(Make(), 0);
  unsetenv("BRX2_CDAUDIO");
  EXPECT_EQ(player_->GetTrackCount(), 1);
}

TEST_F(CDAudio, FocusLossPausesAndRestoresTheLineAndItsReturnResumesInPlace) {
  WriteDisc({3.0, 3.0});
  V5CDAudioSetLineLevel(40000);
  ASSERT_EQ(Make(), 0);
  ASSERT_EQ(player_->SetVolume(0.5f), 0);
  EXPECT_EQ(V5CDAudioGetLineLevel(), 20000u);
  ASSERT_EQ(player_->Play(0), 0);
  Step(1000);
  Focus(false);
  Step(200);
  EXPECT_EQ(V5CDAudioGetLineLevel(), 40000u);
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_PAUSED);
  EXPECT_EQ(player_->GetPosition(), 1200);
  Step(5000);  // time passes in the background
  // The game pauses too when it is deactivated: nothing more happens.
  EXPECT_EQ(player_->Pause(), 0);
  EXPECT_EQ(player_->GetPosition(), 1200);
  V5CDAudioSetLineLevel(30000);  // another program moved the line meanwhile
  Focus(true);
  Step(0);
  EXPECT_EQ(V5CDAudioGetLineLevel(), 15000u);
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_PLAYING);
  EXPECT_EQ(player_->GetPosition(), 1200);
  Step(300);
  EXPECT_EQ(player_->GetPosition(), 1500);
}

TEST_F(CDAudio, PauseOnAPausedPlayerDoesNothingAndOnlyPlayResumes) {
  WriteDisc({3.0, 3.0});
  ASSERT_EQ(Make(), 0);
  ASSERT_EQ(player_->Play(0), 0);
  Step(400);
  // The in-game menu: pause, pause again (no toggle), play resumes where it stopped.
  ASSERT_EQ(player_->Pause(), 0);
  Step(1000);
  ASSERT_EQ(player_->Pause(), 0);
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_PAUSED);
  EXPECT_EQ(player_->GetPosition(), 400);
  ASSERT_EQ(player_->Play(0), 0);
  Step(200);
  EXPECT_EQ(player_->GetPosition(), 600);
  // Paused by the game first, then deactivated: the return does not resume, Play does.
  ASSERT_EQ(player_->Pause(), 0);
  Focus(false);
  Step(200);
  Focus(true);
  Step(200);
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_PAUSED);
  EXPECT_EQ(player_->GetPosition(), 600);
  ASSERT_EQ(player_->Play(0), 0);
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_PLAYING);
  EXPECT_EQ(player_->GetPosition(), 600);
  // A play asked for in the background waits for the focus; a pause calls it off.
  ASSERT_EQ(player_->Stop(), 0);
  Focus(false);
  Step(200);
  ASSERT_EQ(player_->Play(0), 0);
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_STOPPED);
  ASSERT_EQ(player_->Pause(), 0);
  Focus(true);
  Step(200);
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_STOPPED);
}

TEST_F(CDAudio, BadTracksPositionsAndVolumesAreRefused) {
  WriteDisc({1.0, 2.0, 1.0});
  ASSERT_EQ(Make(), 0);
  EXPECT_EQ(player_->SelectTrack(3), V5_E_CDBADTRACK);
  EXPECT_EQ(player_->SelectTrack(-1), V5_E_CDBADTRACK);
  ASSERT_EQ(player_->SelectTrack(1), 0);
  EXPECT_EQ(player_->Seek(2000), V5_E_CDBADPOSITION);
  EXPECT_EQ(player_->Seek(-1), V5_E_CDBADPOSITION);
  ASSERT_EQ(player_->Seek(1500), 0);
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_PAUSED);
  EXPECT_EQ(player_->GetPosition(), 1500);
  ASSERT_EQ(player_->Play(0), 0);  // on from the position
  Step(100);
  EXPECT_EQ(player_->GetPosition(), 1600);
  ASSERT_EQ(player_->Seek(0), 0);  // a rewind while playing plays on from the start
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_PLAYING);
  EXPECT_EQ(player_->GetPosition(), 0);
  ASSERT_EQ(player_->SetVolume(0.25f), 0);
  for (float bad : {1.5f, -0.1f, NAN}) {
    EXPECT_EQ(player_->SetVolume(bad), V5_E_FAIL);
    EXPECT_EQ(player_->GetVolume(), 0.25f);
  }
  EXPECT_EQ(V5CDAudioGetLineLevel(), V5_CD_LINE_MAX / 4);
  // The door: open stops and answers door-open; closing it again brings the disc back.
  ASSERT_EQ(player_->Eject(), 0);
  uint32_t flags = 0;
  EXPECT_EQ(player_->GetStatus(&flags), V5_E_CDDOOROPEN);
  EXPECT_EQ(player_->Play(0), V5_E_CDDOOROPEN);
  ASSERT_EQ(player_->Eject(), 0);
  EXPECT_EQ(player_->GetStatus(&flags), 0);
  // Releasing gives the line back as found.
  player_->Release();
  player_ = nullptr;
  EXPECT_EQ(V5CDAudioGetLineLevel(), V5_CD_LINE_MAX);
}

TEST_F(CDAudio, TheTrackPlaysThroughTheRingAtTheLevelTimesTheLine) {
  plat::SoundDeviceDesc desc;
  desc.backend = plat::SoundBackend::Loopback;
  desc.loopbackRate = kRate;
  ASSERT_TRUE(plat::SoundDeviceOpen(desc, &device_));
  SetHooks(device_);
  WriteDisc({0.5, 3.0});
  V5CDAudioSetLineLevel(V5_CD_LINE_MAX / 2);
  ASSERT_EQ(Make(), 0);
  ASSERT_EQ(player_->SelectTrack(1), 0);
  ASSERT_EQ(player_->Play(0), 0);
  // Four seconds through a ring of two: the ticker refills it, then the track ends.
  std::vector<float> mix(static_cast<size_t>(kRate / 5) * 2);
  for (int tick = 0; tick < 20; ++tick) {
    ASSERT_TRUE(plat::SoundDeviceRender(device_, mix.data(), kRate / 5));
    Step(200);
    // Past three seconds the track was played again from its start.
    ASSERT_NEAR(mix[4000], 2000 / 32768.0 * 0.5, 1e-3) << tick;
  }
  // Focus loss pauses: silence.
  Focus(false);
  Step(0);
  ASSERT_TRUE(plat::SoundDeviceRender(device_, mix.data(), kRate / 5));
  EXPECT_NEAR(mix[2000], 0.0, 1e-6);
}

// Plain PCM written in the extensible form plays as the plain form; another sub-format makes
// a data track.
TEST_F(CDAudio, ExtensiblePcmTracksPlayAndOtherSubFormatsAreData) {
  plat::SoundDeviceDesc desc;
  desc.backend = plat::SoundBackend::Loopback;
  desc.loopbackRate = kRate;
  ASSERT_TRUE(plat::SoundDeviceOpen(desc, &device_));
  SetHooks(device_);
  struct Case {
    const char* name;
    uint16_t channels, bits, subFormat;
    double level;  // the mix's level; 0: refused
  } cases[] = {
      {"16-bit stereo", 2, 16, 1, 8000 / 32768.0},
      {"8-bit mono", 1, 8, 1, 64 / 128.0},
      {"float", 2, 32, 3, 0},
      {"16-bit, not PCM", 2, 16, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(game_ / "cdaudio");
    std::filesystem::create_directories(game_ / "cdaudio");
    datakit::WavDesc d;
    d.channels = c.channels;
    d.rate = kRate;
    d.bits = c.bits;
    const size_t bytes = size_t(kRate) * c.channels * c.bits / 8;
    if (c.bits == 8) {
      d.data.assign(bytes, uint8_t(128 + 64));
    } else {
      d.data = datakit::Pcm16(std::vector<int16_t>(bytes / 2, 8000));
    }
    datakit::MakeExtensible(d, c.subFormat);
    ASSERT_TRUE(game_.WriteWav("cdaudio/track01.wav", d));
    ASSERT_EQ(Make(), 0);
    ASSERT_EQ(player_->SelectTrack(0), 0);
    if (c.level == 0) {
      EXPECT_EQ(player_->Play(0), V5_E_CDDATATRACK);
    } else {
      ASSERT_EQ(player_->Play(0), 0);
      std::vector<float> mix(static_cast<size_t>(kRate / 5) * 2);
      ASSERT_TRUE(plat::SoundDeviceRender(device_, mix.data(), kRate / 5));
      Step(200);
      EXPECT_NEAR(mix[4000], c.level, 1e-3);
      EXPECT_NEAR(mix[4001], c.level, 1e-3);
    }
    player_->Release();
    player_ = nullptr;
  }
}

// Each player has its own ticker: two live players go on apart, and a released one's ticker
// is gone with it (its thread joined, when it has one).
TEST_F(CDAudio, EachPlayerHasItsOwnTicker) {
  WriteDisc({1.0, 1.0});
  ASSERT_EQ(Make(), 0);
  IVxCDAudio* first = player_;
  ASSERT_EQ(Make(), 0);
  ASSERT_EQ(first->Play(0), 0);
  ASSERT_EQ(player_->SelectTrack(1), 0);
  ASSERT_EQ(player_->Play(0), 0);
  now_ += 1100;
  ASSERT_EQ(V5CDAudioTick(first), 0);
  EXPECT_EQ(first->GetPosition(), 0);  // started again
  first->Release();
  EXPECT_EQ(V5CDAudioTick(first), V5_E_FAIL);
  Step(0);
  EXPECT_EQ(player_->GetCurrentTrack(), 1);
  EXPECT_EQ(Status(), V5_MUSIC_STATUS_PLAYING);
  player_->Release();
  // With their threads: released while they play.
  V5CDAudioHooks hooks;
  V5CDAudioSetHooks(&hooks);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(Make(), 0);
    IVxCDAudio* other = player_;
    ASSERT_EQ(Make(), 0);
    ASSERT_EQ(other->Play(V5_MUSIC_PLAY_TO_END), 0);
    ASSERT_EQ(player_->Play(0), 0);
    other->Release();
    player_->Release();
  }
  player_ = nullptr;
}

// The music list makes a CD player for a "redbook" track and hands it the CD track.
TEST_F(CDAudio, TheMusicListSelectsTheCdTrack) {
  WriteDisc({1.0, 1.0, 1.0});
  ASSERT_TRUE(game_.WriteMusicIni({{"redbook", "", 2, {}}, {"redbook", "", -1, {}}}));
  auto* music = Create<IVxCDAudio>(CLSID_VxMetaMusic, IID_IVxCDAudio);
  ASSERT_EQ(music->Open(nullptr), 0);
  EXPECT_EQ(music->GetCurrentTrack(), 0);
  EXPECT_EQ(music->GetTrackLength(), 1000);
  ASSERT_EQ(music->Play(0), 0);
  uint32_t flags = 0;
  EXPECT_EQ(music->GetStatus(&flags), 0);
  EXPECT_EQ(flags, V5_MUSIC_STATUS_PLAYING);
  ASSERT_EQ(music->SelectTrack(1), 0);  // no "track": the section's own number
  EXPECT_EQ(music->Seek(999), 0);
  EXPECT_EQ(music->GetPosition(), 999);
  music->Release();
}

}  // namespace
