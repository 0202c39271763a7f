// The library's exports, through a loaded copy of libv5usex.so in the game folder: track
// functions before an open, an open without "music.ini", a track 0 whose player cannot be
// made, the calls while open, reopening and rebuilding the music object, and the game folder
// the program names.
#include <cstdio>
#include <cstdlib>

#include "platform/system.h"
#include "tools/datakit/demowriters.h"
#include "usex_fixture.h"
#include "v5/usex/v5wave.h"

namespace {

class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(game_.loaded());
    open = game_.Get<int32_t (*)(void*, void*)>("V5SystemOpen");
    close = game_.Get<void (*)()>("V5SystemClose");
    select = game_.Get<int32_t (*)(int32_t)>("V5AudioTrackSelect");
    play = game_.Get<int32_t (*)(int32_t)>("V5AudioTrackPlay");
    pause = game_.Get<int32_t (*)()>("V5AudioTrackPause");
    stop = game_.Get<int32_t (*)()>("V5AudioTrackStop");
    rewind = game_.Get<int32_t (*)()>("V5AudioTrackRewind");
    volume = game_.Get<int32_t (*)(float)>("V5AudioTrackVolumeSet");
    reinit = game_.Get<int32_t (*)()>("V5AudioReinit");
    for (void* f : {reinterpret_cast<void*>(open), reinterpret_cast<void*>(close),
                    reinterpret_cast<void*>(select), reinterpret_cast<void*>(play),
                    reinterpret_cast<void*>(pause), reinterpret_cast<void*>(stop),
                    reinterpret_cast<void*>(rewind), reinterpret_cast<void*>(volume),
                    reinterpret_cast<void*>(reinit)})
      ASSERT_NE(f, nullptr);
  }
  void TearDown() override {
    if (close) close();
  }
  // The track functions' results, in a fixed order.
  std::vector<int32_t> Tracks() {
    return {play(2), pause(), stop(), rewind(), volume(0.5f), volume(-1.0f)};
  }
  bool WriteList() {
    datakit::WavDesc d = Mono16(std::vector<int16_t>(5000, 100));
    return game_.WriteWav("theme.wav", d) &&
           game_.WriteMusicIni({{"streamed", "theme.wav", -1, {}},
                                {"cassette", "", -1, {}},
                                {"streamed", "missing.wav", -1, {}}});
  }

  GameFolder game_;
  int32_t (*open)(void*, void*) = nullptr;
  void (*close)() = nullptr;
  int32_t (*select)(int32_t) = nullptr;
  int32_t (*play)(int32_t) = nullptr;
  int32_t (*pause)() = nullptr;
  int32_t (*stop)() = nullptr;
  int32_t (*rewind)() = nullptr;
  int32_t (*volume)(float) = nullptr;
  int32_t (*reinit)() = nullptr;
};

const std::vector<int32_t> kNone = {0, 0, 0, 0, 0, 0};
// A music object without a player: stopping and a level are no failure then.
const std::vector<int32_t> kNoPlayer = {0, 0, 1, 0, 1, 0};
// A streamed track: everything but rewinding, and a level below 0.
const std::vector<int32_t> kStreamed = {1, 1, 1, 0, 1, 0};

TEST_F(Exports, NothingAnswersBeforeAnOpenOrAfterAFailedOne) {
  EXPECT_EQ(Tracks(), kNone);
  EXPECT_EQ(select(0), 0);
  EXPECT_EQ(reinit(), 0);
  close();                                        // nothing to close
  EXPECT_EQ(open(game_.Instance(), nullptr), 0);  // no "music.ini"
  EXPECT_EQ(select(0), 0);
  close();
  close();
  ASSERT_TRUE(WriteList());
  EXPECT_EQ(open(nullptr, nullptr), 0);  // the window object needs an instance
  close();
  EXPECT_EQ(Tracks(), kNone);
}

TEST_F(Exports, AnOpenLibraryDrivesTheTracksOfItsList) {
  ASSERT_TRUE(WriteList());
  ASSERT_EQ(open(game_.Instance(), nullptr), 1);
  EXPECT_EQ(Tracks(), kStreamed);
  EXPECT_EQ(select(1), 1);  // an unknown type: selected, without a player
  EXPECT_EQ(Tracks(), kNoPlayer);
  EXPECT_EQ(select(2), 0);  // its file is missing
  EXPECT_EQ(select(7), 0);  // no such track
  EXPECT_EQ(select(0), 1);
  EXPECT_EQ(Tracks(), kStreamed);
  // Rebuilt from the list again; without the list the new object has no player.
  EXPECT_EQ(reinit(), 1);
  EXPECT_EQ(play(0), 1);
  ASSERT_EQ(std::remove((game_ / "music.ini").c_str()), 0);
  EXPECT_EQ(reinit(), 0);
  EXPECT_EQ(Tracks(), kNoPlayer);
}

TEST_F(Exports, ATrackZeroWithoutAPlayerStillOpens) {
  ASSERT_TRUE(game_.WriteMusicIni({{"streamed", "missing.wav", -1, {}}}));
  ASSERT_EQ(open(game_.Instance(), nullptr), 1);
  EXPECT_EQ(Tracks(), kNoPlayer);
}

TEST_F(Exports, CloseThenOpenAgainAndOpenOverAnOpenLibrary) {
  ASSERT_TRUE(WriteList());
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(open(game_.Instance(), nullptr), 1);
    EXPECT_EQ(play(1), 1);
    close();
    EXPECT_EQ(Tracks(), kNone);
  }
  // A second open without a close releases the first one's objects (the leak check sees it).
  ASSERT_EQ(open(game_.Instance(), nullptr), 1);
  ASSERT_EQ(open(game_.Instance(), nullptr), 1);
  EXPECT_EQ(Tracks(), kStreamed);
}

// The demo data's music list names a seamless stereo loop the streamed player plays.
TEST_F(Exports, TheDemoMusicPlays) {
  ASSERT_TRUE(datakit::WriteDemoFolder(game_.path()));
  V5WaveFile* file = nullptr;
  V5WaveFormat* format = nullptr;
  V5WaveChunk riff, data;
  ASSERT_EQ(V5WaveOpenFile((game_ / datakit::kDemoMusicFile).c_str(), &file, &format, &riff), 0);
  EXPECT_EQ(format->channels, 2);
  EXPECT_EQ(format->bitsPerSample, 16);
  ASSERT_EQ(V5WaveStartDataRead(file, &data, riff), 0);
  std::vector<uint8_t> bytes(data.size);
  uint32_t read = 0;
  ASSERT_EQ(V5WaveReadFile(file, data.size, bytes.data(), &data, &read), 0);
  V5WaveCloseReadFile(&file, &format);
  // The last frame leads into the first: both channels differ by no more than one step.
  auto sample = [&](size_t frame, int channel) {
    const size_t at = frame * 4 + static_cast<size_t>(channel) * 2;
    return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
  };
  const size_t frames = bytes.size() / 4;
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(sample(0, c), 0);
    EXPECT_LT(std::abs(sample(frames - 1, c) - sample(1, c) * -1), 100) << c;
  }
  ASSERT_EQ(open(game_.Instance(), nullptr), 1);
  EXPECT_EQ(Tracks(), kStreamed);
  // The MIDI tune answers as the streamed track does; the demo disc rewinds as well.
  EXPECT_EQ(select(1), 1);
  EXPECT_EQ(Tracks(), kStreamed);
  EXPECT_EQ(select(2), 1);
  EXPECT_EQ(Tracks(), (std::vector<int32_t>{1, 1, 1, 1, 1, 0}));
  // Two more streamed loops, so that the menu's draw of 0-4 always finds its track.
  for (int32_t track : {3, 4}) {
    EXPECT_EQ(select(track), 1) << track;
    EXPECT_EQ(Tracks(), kStreamed) << track;
  }
  EXPECT_EQ(select(5), 0);
}

// An address inside the program stands for the game: its list is read from the game folder,
// which the program may have pointed at a data folder other than its own.
TEST_F(Exports, TheProgramsListComesFromTheGameFolder) {
  static int marker;
  ASSERT_TRUE(WriteList());
  plat::SetGameFolder(plat::SystemToEnginePath(game_.path()));
  EXPECT_EQ(open(&marker, nullptr), 1);
  EXPECT_EQ(Tracks(), kStreamed);
  close();
  // Back at the program's own folder, which holds no list.
  plat::SetGameFolder("");
  EXPECT_EQ(open(&marker, nullptr), 0);
}

}  // namespace
