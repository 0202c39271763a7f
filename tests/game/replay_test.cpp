// The recorded race's options and the replay header: a recording names its race's set-up, and
// only that set-up plays it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/runtime/input/vxreplay.h"
#include "game/shell/zecourse.h"
#include "game/shell/zemain.h"
#include "game/shell/zereplay.h"
#include "game/shell/zesetup.h"
#include "platform/log.h"
#include "tests/support/tempfolder.h"

namespace {

TEST(ReplayOptions, RecordReplayAndPause) {
  ZeMainOptions o;
  std::string error;
  const char* record[] = {"brx2", "--race", "pacific", "--autopilot", "--record", "R", "--pause-at", "400"};
  ASSERT_EQ(ZeMainParseCommandLine(8, record, &o, &error), 1) << error;
  EXPECT_EQ(o.record, "R");
  EXPECT_TRUE(o.replay.empty());
  EXPECT_TRUE(o.autopilot);
  EXPECT_EQ(o.pauseAt, 400u);
  // A playback drives from the recording: the autopilot goes off.
  const char* replay[] = {"brx2", "--race", "pacific", "--autopilot", "--replay", "R"};
  ASSERT_EQ(ZeMainParseCommandLine(6, replay, &o, &error), 1) << error;
  EXPECT_EQ(o.replay, "R");
  EXPECT_TRUE(o.record.empty());
  EXPECT_FALSE(o.autopilot);
  EXPECT_EQ(o.pauseAt, 0u);
  const std::vector<std::vector<const char*>> bad = {
      {"brx2", "--race", "pacific", "--record", "R", "--replay", "R"},
      {"brx2", "--record", "R"},
      {"brx2", "--replay", "R"},
      {"brx2", "--race", "pacific", "--record"},
      {"brx2", "--race", "pacific", "--pause-at", "0"},
      {"brx2", "--race", "pacific", "--pause-at", "x"},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(ZeMainParseCommandLine(int(b.size()), b.data(), &o, &error), 0) << b.back();
    EXPECT_FALSE(error.empty());
  }
}

class ReplayHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
    ASSERT_EQ(ZeCharacterDescriptionSystemOpen(), 1);
    Set();
  }
  void TearDown() override {
    Set();
    ZeCharacterDescriptionSystemClose();
    ZeCourseDescriptionSystemClose();
  }
  static void Set(const char* course = "PACIFIC", uint32_t reverse = 0, uint32_t mode = GAMEMODE_ARCADE,
                  uint32_t difficulty = 0, const char* character = "nessa") {
    ZeCourseDescriptionSetName(course);
    ZeCourseDescriptionSetReverse(reverse);
    ZeGameSetMode(mode);
    ZeGameSetDifficulty(difficulty);
    ZeCharacterDescriptionSetName(character);
  }
};

// Each part of the set-up tells a recording apart; the header's words are little-endian.
TEST_F(ReplayHeader, EveryPartOfTheSetUpCounts) {
  uint8_t recorded[zeREPLAY_HEADER_SIZE];
  Set("PACIFIC", 0, GAMEMODE_ARCADE, 1, "nessa");
  ZeReplayMakeHeader(recorded);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recorded)), "PACIFIC");
  EXPECT_EQ(recorded[zeREPLAY_NAME_SIZE + 8], 1);  // the difficulty's low byte
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recorded + zeREPLAY_NAME_SIZE + 12)), "nessa");
  EXPECT_EQ(ZeReplayHeaderMatches(recorded), 1);
  struct Case {
    const char* name;
    const char* course;
    uint32_t reverse, mode, difficulty;
    const char* character;
  };
  const Case others[] = {
      {"course", "ARCTIC", 0, GAMEMODE_ARCADE, 1, "nessa"},
      {"direction", "PACIFIC", 1, GAMEMODE_ARCADE, 1, "nessa"},
      {"mode", "PACIFIC", 0, GAMEMODE_TIMETRIAL, 1, "nessa"},
      {"difficulty", "PACIFIC", 0, GAMEMODE_ARCADE, 2, "nessa"},
      {"character", "PACIFIC", 0, GAMEMODE_ARCADE, 1, "lysa"},
  };
  for (const Case& c : others) {
    Set(c.course, c.reverse, c.mode, c.difficulty, c.character);
    EXPECT_EQ(ZeReplayHeaderMatches(recorded), 0) << c.name;
  }
}

// A race's recording played back: whole, past its end, or from a file cut or damaged on the
// way. A playback that a bad frame stopped ends the race with 0 (the run's exit code is 1),
// since the race went on without the recorded input.
class ReplayPlayback : public ReplayHeader {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    ReplayHeader::SetUp();
    dir_ = MakeTempFolder("replayrace");
    ASSERT_FALSE(dir_.empty());
    plat::LogCaptureBegin();
    ASSERT_EQ(VxReplaySystemOpen(), 1);
  }
  void TearDown() override {
    VxReplaySystemClose();
    ZeReplayRequest(zeREPLAY_NONE, "");
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    RemoveTempFolder(dir_);
    ReplayHeader::TearDown();
    VxCommonClose();
  }
  // The bytes of a recording of `frames` frames.
  std::vector<uint8_t> Record(uint32_t frames) {
    const std::string file = dir_ + "/race.rpl";
    ZeReplayRequest(zeREPLAY_RECORD, file.c_str());
    EXPECT_EQ(ZeReplayBeginRace(), 1);
    for (uint32_t i = 0; i < frames; ++i) EXPECT_EQ(VxReplayStep(), 1);
    EXPECT_EQ(ZeReplayEndRace(), 1);
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
      for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
      std::fclose(f);
    }
    return bytes;
  }
  // ZeReplayEndRace's answer after `frames` frames of playing `bytes` back.
  int Play(const std::vector<uint8_t>& bytes, uint32_t frames) {
    const std::string file = dir_ + "/played.rpl";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ZeReplayRequest(zeREPLAY_PLAY, file.c_str());
    if (ZeReplayBeginRace() != 1) return -1;
    for (uint32_t i = 0; i < frames; ++i) VxReplayStep();
    return ZeReplayEndRace();
  }
  std::string dir_;
};

TEST_F(ReplayPlayback, ADamagedFileFailsTheRace) {
  const std::vector<uint8_t> whole = Record(6);
  ASSERT_GT(whole.size(), 40u);
  // A frame without actions: "FNFN" "FBFB" frame time count "FEFE", 24 bytes; then "FLFL".
  const size_t frame = 24, last = whole.size() - 4;
  std::vector<uint8_t> cut(whole.begin(), whole.end() - 4 - frame - 10);
  std::vector<uint8_t> noEnd(whole.begin(), whole.end() - 4);
  std::vector<uint8_t> badMarker = whole;
  badMarker[last - frame] = 'X';
  std::vector<uint8_t> tooMany = whole;
  tooMany[last - frame + 16] = 200;  // the last frame's action count
  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    uint32_t frames;
    int ended;
  };
  const Case cases[] = {
      {"whole", &whole, 6, 1},
      {"whole, played past its end", &whole, 9, 1},
      {"a part of it played", &cut, 3, 1},
      {"cut inside its last frame", &cut, 6, 0},
      {"without its end marker", &noEnd, 9, 0},
      {"a bad frame marker", &badMarker, 6, 0},
      {"more actions than the queue", &tooMany, 6, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Play(*c.bytes, c.frames), c.ended) << c.name;
  // A good playback after a bad one answers 1 again.
  EXPECT_EQ(Play(whole, 6), 1);
}

}  // namespace
