// The MIDI player standing in for DirectMusic, and the MIDI reader under it: the writer's
// files read back with their times, the damaged forms refused, and on a loopback device the
// player's repeats, pause and resume at the stored time, volume law, reverb mapping and the
// files it cannot play. The ticker is stepped by hand.
#include <unistd.h>

#include <cmath>

#include "platform/log.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/musicwriters.h"
#include "usex_fixture.h"
#include "v5/usex/v5midi.h"

namespace {

using datakit::MidiDesc;
using datakit::MidiEvent;
using datakit::MidiTrack;

V5Result Read(const datakit::MidiBytes& bytes, V5MidiSong* song, std::string* why = nullptr) {
  return V5MidiRead(bytes.data(), bytes.size(), song, why);
}

TEST(MidiRead, TheWritersFilesReadBackWithTheirTimes) {
  // Two tracks at 480 ticks a quarter; the tempo halves after one quarter (0.5 s).
  MidiDesc d;
  MidiTrack conductor;
  conductor.events = {datakit::MidiTempo(0, 500000), datakit::MidiTempo(480, 1000000)};
  MidiTrack notes;
  notes.events = datakit::MidiNote(0, 3, 60, 100, 960);  // off at 0.5 + 0.5 / 0.5 x 1 = 1.5 s
  notes.events.push_back(MidiEvent{0, {64, 0}});         // running status: note-off again
  notes.events.push_back(datakit::MidiProgram(480, 3, 5));
  notes.events.push_back(MidiEvent{0, {0xF0, 2, 1, 0xF7}});  // system exclusive, skipped
  d.tracks = {conductor, notes};
  V5MidiSong song;
  ASSERT_EQ(Read(datakit::MidiFile(d), &song), 0);
  EXPECT_EQ(song.format, 1);
  EXPECT_EQ(song.tracks, 2);
  ASSERT_EQ(song.events.size(), 4u);
  EXPECT_EQ(song.events[0].us, 0u);
  EXPECT_EQ(song.events[0].status, 0x93);
  EXPECT_EQ(song.events[1].us, 1500000u);
  EXPECT_EQ(song.events[1].status, 0x83);
  EXPECT_EQ(song.events[2].status, 0x83);  // running status kept the note-off
  EXPECT_EQ(song.events[2].data1, 64);
  EXPECT_EQ(song.events[3].us, 2500000u);
  EXPECT_EQ(song.events[3].status, 0xC3);
  EXPECT_EQ(song.lengthUs, 2500000u);

  // SMPTE time: 25 frames of 40 ticks, a millisecond a tick; an empty song; the demo tune.
  MidiDesc smpte;
  smpte.format = 0;
  smpte.division = 0xE728;  // -25, 40
  MidiTrack one;
  one.events = datakit::MidiNote(1000, 0, 60, 1, 250);
  smpte.tracks = {one};
  ASSERT_EQ(Read(datakit::MidiFile(smpte), &song), 0);
  ASSERT_EQ(song.events.size(), 2u);
  EXPECT_EQ(song.events[0].us, 1000000u);
  EXPECT_EQ(song.events[1].us, 1250000u);
  MidiDesc empty;
  empty.tracks = {MidiTrack{}};
  ASSERT_EQ(Read(datakit::MidiFile(empty), &song), 0);
  EXPECT_TRUE(song.events.empty());
  EXPECT_EQ(song.lengthUs, 0u);
  ASSERT_EQ(Read(datakit::DemoMidiTune(), &song), 0);
  EXPECT_EQ(song.tracks, 3);
  EXPECT_EQ(song.lengthUs, 4000000u);  // sixteen eighths over four half notes at 120
  // The longest delta time the format has.
  MidiDesc far;
  MidiTrack late;
  late.events = {MidiEvent{0x0FFFFFFF, {0x90, 1, 1}}};
  far.division = 0x7FFF;
  far.tracks = {late};
  ASSERT_EQ(Read(datakit::MidiFile(far), &song), 0);
  EXPECT_EQ(song.events[0].us, uint64_t(0x0FFFFFFF) * 500000 / 0x7FFF);
}

TEST(MidiRead, DamagedFilesAreRefusedWithAReason) {
  const auto withTrack = [](std::vector<MidiEvent> events, bool end = true) {
    MidiDesc d;
    MidiTrack t;
    t.events = std::move(events);
    t.endOfTrack = end;
    d.tracks = {t};
    return d;
  };
  MidiDesc cut = withTrack(datakit::MidiNote(0, 0, 60, 90, 10));
  const size_t whole = datakit::MidiFile(cut).size();
  struct Case {
    const char* name;
    datakit::MidiBytes bytes;
    V5Result code;
  };
  MidiDesc noTracks = withTrack({});
  noTracks.trackCountOverride = 2;
  MidiDesc zeroDivision = withTrack({});
  zeroDivision.division = 0;
  MidiDesc badSmpte = withTrack({});
  badSmpte.division = 0xE400;  // 28 frames, 0 ticks
  MidiDesc format3 = withTrack({});
  format3.format = 3;
  const std::vector<Case> cases = {
      {"empty", {}, V5_E_DMNOTMIDI},
      {"a segment", {'R', 'I', 'F', 'F', 8, 0, 0, 0, 'D', 'M', 'S', 'G'}, V5_E_DMNOTMIDI},
      {"header cut", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, V5_E_DMBADMIDI},
      {"track cut",
       [&] {
         MidiDesc c = cut;
         c.cutAt = int64_t(whole) - 3;
         return datakit::MidiFile(c);
       }(),
       V5_E_DMBADMIDI},
      {"fewer tracks", datakit::MidiFile(noTracks), V5_E_DMBADMIDI},
      {"division 0", datakit::MidiFile(zeroDivision), V5_E_DMBADMIDI},
      {"SMPTE 28", datakit::MidiFile(badSmpte), V5_E_DMBADMIDI},
      {"format 3", datakit::MidiFile(format3), V5_E_DMBADMIDI},
      {"data first", datakit::MidiFile(withTrack({MidiEvent{0, {60, 1}}})), V5_E_DMBADMIDI},
      {"five-byte length",
       datakit::MidiFile(withTrack({MidiEvent{0, {0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x01}}})),
       V5_E_DMBADMIDI},
      {"status in data", datakit::MidiFile(withTrack({MidiEvent{0, {0x90, 0x90, 1}}})),
       V5_E_DMBADMIDI},
      {"tempo of 2 bytes", datakit::MidiFile(withTrack({MidiEvent{0, {0xFF, 0x51, 2, 1, 1}}})),
       V5_E_DMBADMIDI},
      {"meta too long", datakit::MidiFile(withTrack({MidiEvent{0, {0xFF, 0x01, 0x7F, 1}}}, false)),
       V5_E_DMBADMIDI},
      {"system message", datakit::MidiFile(withTrack({MidiEvent{0, {0xF8}}})), V5_E_DMBADMIDI},
      // Notes stored before the time runs past a day: four longest deltas at the slowest
      // tempo and one tick a quarter.
      {"longer than a day after some notes",
       [&] {
         std::vector<MidiEvent> events = datakit::MidiNote(0, 0, 60, 90, 10);
         events.insert(events.begin(), MidiEvent{0, {0xFF, 0x51, 3, 0xFF, 0xFF, 0xFF}});
         for (int i = 0; i < 4; ++i) events.push_back(MidiEvent{0x0FFFFFFF, {0x90, 1, 1}});
         MidiDesc d = withTrack(events);
         d.division = 1;
         return datakit::MidiFile(d);
       }(),
       V5_E_DMBADMIDI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    V5MidiSong song;
    std::string why;
    EXPECT_EQ(Read(c.bytes, &song, &why), c.code);
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(song.events.empty());
  }
}

constexpr uint32_t kRate = 44100;

class DMusic : public MusicModule {
 protected:
  void SetUp() override {
    MusicModule::SetUp();
    plat::SoundDeviceDesc desc;
    desc.backend = plat::SoundBackend::Loopback;
    desc.loopbackRate = kRate;
    ASSERT_TRUE(plat::SoundDeviceOpen(desc, &device_));
    SetHooks(nullptr);
    // A tune of 0.5 s: one quarter note at 120.
    MidiDesc d;
    MidiTrack t;
    t.events = datakit::MidiNote(0, 0, 69, 127, 480);
    d.tracks = {t};
    ASSERT_TRUE(datakit::WriteFileBytes(game_ / "a.mid", datakit::MidiFile(d)));
  }
  void TearDown() override {
    if (player_) player_->Release();
    V5DMusicSetHooks(nullptr);
    plat::SoundDeviceClose(&device_);
    MusicModule::TearDown();
  }
  void SetHooks(const char* font) {
    V5DMusicHooks hooks;
    hooks.manualTicker = true;
    hooks.soundFont = font;
    V5DMusicSetHooks(&hooks);
  }
  V5Result Make() {
    void* out = nullptr;
    const V5Result r = V5CreateInstance(CLSID_VxWin32DX7DMusic, nullptr, 0, IID_IVxCDAudio, &out);
    player_ = static_cast<IVxCDAudio*>(out);
    return r;
  }
  V5Result OpenOn(const std::string& name, plat::SoundDevice* device,
                  void (*extra)(IVxObjHash*) = nullptr) {
    IVxObjHash* bag = Bag(name, device);
    if (extra) extra(bag);
    const V5Result r = player_->Open(bag);
    bag->Release();
    return r;
  }
  // Renders the frames in steps of a tenth of a second, the ticker after each.
  std::vector<float> Render(uint32_t frames) {
    std::vector<float> mix(static_cast<size_t>(frames) * 2);
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = std::min(frames - done, kRate / 10);
      EXPECT_TRUE(plat::SoundDeviceRender(device_, mix.data() + size_t(done) * 2, n));
      EXPECT_EQ(V5DMusicTick(player_), 0);
      done += n;
    }
    return mix;
  }
  V5DMusicState State() {
    V5DMusicState s;
    EXPECT_EQ(V5DMusicGetState(player_, &s), 0);
    return s;
  }
  static double Peak(const std::vector<float>& mix) {
    double peak = 0;
    for (float v : mix) peak = std::max(peak, std::fabs(double(v)));
    return peak;
  }

  plat::SoundDevice* device_ = nullptr;
  IVxCDAudio* player_ = nullptr;
};

TEST_F(DMusic, RepeatsPlayTheSongAgainAndPlayZeroPlaysItOnce) {
  ASSERT_EQ(Make(), 0);
  ASSERT_EQ(OpenOn("a.mid", device_), 1);
  EXPECT_EQ(OpenOn("a.mid", device_), 0);  // opens once
  ASSERT_EQ(player_->Play(V5_MUSIC_PLAY_REPEAT), 0);
  EXPECT_EQ(State().repeatsLeft, 200u);
  EXPECT_GT(Peak(Render(kRate / 5)), 0.01);  // the note sounds
  Render(kRate);                             // 1.2 s: two passes done, the third 0.2 s in
  V5DMusicState s = State();
  EXPECT_EQ(s.repeatsLeft, 198u);
  EXPECT_EQ(s.songFrames, kRate / 5);
  EXPECT_TRUE(s.playing);
  ASSERT_EQ(player_->Play(0), 0);  // from the start, once
  Render(kRate * 6 / 10);
  s = State();
  EXPECT_EQ(s.repeatsLeft, 0u);
  EXPECT_EQ(s.songFrames, kRate / 2);
  EXPECT_FALSE(s.playing);
  Render(kRate);  // the note's release has died away: silence
  EXPECT_LT(Peak(Render(kRate / 10)), 1e-4);
}

TEST_F(DMusic, PauseThenPlayResumesAtTheStoredTimeAndStopStartsOver) {
  ASSERT_EQ(Make(), 0);
  ASSERT_EQ(OpenOn("a.mid", device_), 1);
  ASSERT_EQ(player_->Play(0), 0);
  Render(kRate * 3 / 10);
  ASSERT_EQ(player_->Pause(), 0);
  EXPECT_EQ(State().pauseFrames, int64_t(kRate * 3 / 10));
  EXPECT_LT(Peak(Render(kRate / 10)), 1e-6);  // paused: nothing plays
  ASSERT_EQ(player_->Play(0), 0);
  EXPECT_EQ(State().pauseFrames, -1);
  EXPECT_EQ(State().songFrames, kRate * 3 / 10);
  Render(kRate / 10);
  EXPECT_EQ(State().songFrames, kRate * 4 / 10);
  ASSERT_EQ(player_->Pause(), 0);
  ASSERT_EQ(player_->Stop(), 0);  // forgets the pause
  ASSERT_EQ(player_->Play(0), 0);
  EXPECT_EQ(State().songFrames, 0u);
  ASSERT_EQ(player_->Pause(), 0);
  ASSERT_EQ(player_->SelectTrack(0), 0);  // so does a selection
  EXPECT_EQ(State().pauseFrames, -1);
  EXPECT_EQ(player_->SelectTrack(1), V5_E_FAIL);
  EXPECT_EQ(player_->Seek(0), V5_E_FAIL);
  EXPECT_EQ(player_->GetStatus(nullptr), V5_E_FAIL);
}

// A Pause while paused keeps the place; so does a Pause after playing on from a pause.
TEST_F(DMusic, EveryPauseSequenceKeepsThePlace) {
  struct Case {
    const char* name;
    const char* steps;  // p pause, P play, r render a tenth of a second
    uint64_t resumeAt;  // in tenths of a second
  };
  const Case cases[] = {
      {"pause, pause, play", "rrrppP", 3},
      {"pause, play, pause, play", "rrrpPrpP", 4},
      {"pause, pause, play, pause, pause, play", "rrppPrppP", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Make(), 0);
    ASSERT_EQ(OpenOn("a.mid", device_), 1);
    ASSERT_EQ(player_->Play(0), 0);
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 'p') {
        ASSERT_EQ(player_->Pause(), 0);
      } else if (*s == 'P') {
        ASSERT_EQ(player_->Play(0), 0);
      } else {
        Render(kRate / 10);
      }
    }
    EXPECT_EQ(State().songFrames, kRate * c.resumeAt / 10);
    Render(kRate / 10);
    EXPECT_EQ(State().songFrames, kRate * (c.resumeAt + 1) / 10);
    player_->Release();
    player_ = nullptr;
  }
}

TEST_F(DMusic, TheVolumeLawHoldsBeforeAndAfterOpen) {
  plat::SoundDevice* null = nullptr;
  plat::SoundDeviceDesc desc;
  desc.backend = plat::SoundBackend::Null;
  ASSERT_TRUE(plat::SoundDeviceOpen(desc, &null));
  ASSERT_EQ(Make(), 0);
  EXPECT_EQ(player_->Play(0), V5_E_FAIL);  // not open
  EXPECT_EQ(player_->Pause(), V5_E_FAIL);
  EXPECT_EQ(player_->Stop(), V5_E_FAIL);
  EXPECT_EQ(player_->SetVolume(0.5f), 0);
  EXPECT_EQ(player_->GetVolume(), 0.5f);
  EXPECT_EQ(player_->SetVolume(-1.0f), V5_E_FAIL);
  EXPECT_EQ(player_->SetVolume(NAN), V5_E_FAIL);
  EXPECT_EQ(player_->GetVolume(), 0.5f);
  plat::SoundDeviceTakeCalls(null);
  ASSERT_EQ(OpenOn("a.mid", null), 1);
  const std::vector<std::string> calls = plat::SoundDeviceTakeCalls(null);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], "volume #1 -1000");  // the level set before the open
  ASSERT_EQ(player_->SetVolume(0.0f), 0);
  EXPECT_EQ(plat::SoundDeviceTakeCalls(null), std::vector<std::string>{"volume #1 -10000"});
  ASSERT_EQ(player_->SetVolume(1.0f), 0);
  EXPECT_EQ(plat::SoundDeviceTakeCalls(null), std::vector<std::string>{"volume #1 -100"});
  player_->Release();
  player_ = nullptr;
  plat::SoundDeviceClose(&null);
}

// An open that fails after taking the bag's output gives it back: a second open neither keeps
// a reference to it nor plays on its device when the bag no longer names one.
TEST_F(DMusic, AFailedOpenKeepsNeitherTheGivenOutputNorItsDevice) {
  plat::SoundDevice* given = nullptr;
  plat::SoundDeviceDesc desc;
  desc.backend = plat::SoundBackend::Null;
  ASSERT_TRUE(plat::SoundDeviceOpen(desc, &given));
  IVxSoundOutput* output = nullptr;
  ASSERT_EQ(V5SoundOutputCreate(given, &output), 0);
  ASSERT_EQ(Make(), 0);
  plat::SoundDeviceFailBuffers(given, 0, 2);  // the ring's buffer cannot be made, twice
  for (int i = 0; i < 2; ++i) {
    IVxObjHash* bag = Bag("a.mid");
    output->AddRef();
    ASSERT_EQ(bag->SetObject("lpDirectSound", output), 0);
    EXPECT_EQ(player_->Open(bag), V5_E_FAIL);
    bag->Release();
  }
  output->AddRef();
  EXPECT_EQ(output->Release(), 1u);  // only the test's own reference is left
  plat::SoundDeviceTakeCalls(given);
  ASSERT_EQ(OpenOn("a.mid", nullptr), 1);
  EXPECT_EQ(plat::SoundDeviceTakeCalls(given), std::vector<std::string>{});
  ASSERT_EQ(player_->Play(0), 0);
  EXPECT_EQ(plat::SoundDeviceTakeCalls(given), std::vector<std::string>{});
  player_->Release();
  player_ = nullptr;
  output->Release();
  plat::SoundDeviceClose(&given);
}

TEST_F(DMusic, TheBagsReverbIsMappedAndNoReverbSwitchesItOff) {
  ASSERT_EQ(Make(), 0);
  ASSERT_EQ(OpenOn("a.mid", device_, [](IVxObjHash* bag) { bag->SetInt("nReverb", 0); }), 1);
  EXPECT_FALSE(State().reverb.on);
  player_->Release();
  ASSERT_EQ(Make(), 0);
  ASSERT_EQ(OpenOn("a.mid", device_,
                   [](IVxObjHash* bag) {
                     bag->SetInt("nReverb", 1);
                     bag->SetReal("rInGain", -6.0f);
                     bag->SetReal("rReverbMix", -14.0f);
                     bag->SetReal("rReverbTime", 1500.0f);
                     bag->SetReal("rHighFreqRTRatio", 0.25f);
                   }),
            1);
  V5MusicReverb r = State().reverb;
  EXPECT_TRUE(r.on);
  EXPECT_NEAR(r.level, 0.1, 1e-9);  // -20 dB
  EXPECT_NEAR(r.roomSize, 0.5, 1e-9);
  EXPECT_NEAR(r.damping, 0.75, 1e-9);
  player_->Release();
  // The defaults: a mix of 10 dB is past the range and counts as 0 dB.
  ASSERT_EQ(Make(), 0);
  ASSERT_EQ(OpenOn("a.mid", device_, [](IVxObjHash* bag) { bag->SetInt("nReverb", 5); }), 1);
  r = State().reverb;
  EXPECT_TRUE(r.on);
  EXPECT_NEAR(r.level, 1.0, 1e-9);
  EXPECT_NEAR(r.roomSize, 1.0 / 3.0, 1e-9);
  EXPECT_NEAR(r.damping, 0.999, 1e-9);
}

TEST_F(DMusic, FilesItCannotPlayFailTheOpenWithTheirCodes) {
  ASSERT_TRUE(datakit::WriteFileBytes(game_ / "a.sgt",
                                      {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'D', 'M', 'S', 'G'}));
  MidiDesc cut;
  cut.tracks = {MidiTrack{}};
  cut.cutAt = 20;
  ASSERT_TRUE(datakit::WriteFileBytes(game_ / "cut.mid", datakit::MidiFile(cut)));
  // A sparse file a byte past the limit, the rest of it a whole song.
  ASSERT_TRUE(datakit::WriteFileBytes(game_ / "big.mid", datakit::DemoMidiTune()));
  ASSERT_EQ(truncate((game_ / "big.mid").c_str(), (16 << 20) + 1), 0);
  const struct {
    const char* name;
    V5Result code;
  } cases[] = {
      {"a.sgt", V5_E_DMNOTMIDI},
      {"cut.mid", V5_E_DMBADMIDI},
      {"big.mid", V5_E_DMBADMIDI},
      {"missing.mid", V5_E_DMNOFILE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Make(), 0);
    plat::LogCaptureBegin();
    EXPECT_EQ(OpenOn(c.name, device_), c.code);
    const std::vector<std::string> log = plat::LogCaptureEnd();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(game_ / c.name), std::string::npos) << log[0];
    EXPECT_EQ(player_->Play(0), V5_E_FAIL);
    player_->Release();
    player_ = nullptr;
  }
  // Without a sound font there is no player.
  SetHooks("/nonexistent/font.sf2");
  plat::LogCaptureBegin();
  EXPECT_LT(Make(), 0);
  plat::LogCaptureEnd();
  EXPECT_EQ(player_, nullptr);
}

// The music list hands a "dmusic" track's reverb keys to the player.
TEST_F(DMusic, TheMusicListOpensTheMidiTrack) {
  ASSERT_TRUE(
      game_.WriteMusicIni({{"dmusic", "a.mid", -1, {{"nReverb", "1"}, {"rReverbTime", "300"}}}}));
  auto* music = Create<IVxCDAudio>(CLSID_VxMetaMusic, IID_IVxCDAudio);
  ASSERT_EQ(music->Open(nullptr), 0);
  EXPECT_EQ(music->Play(1), 0);  // a player was made and opened
  EXPECT_EQ(music->Seek(0), V5_E_FAIL);
  EXPECT_EQ(music->Stop(), 0);
  music->Release();
}

}  // namespace
