// The recorded race's options and the replay header: a recording names its race's set-up, and
// only that set-up plays it back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shell/zecourse.h"
#include "game/shell/zemain.h"
#include "game/shell/zereplay.h"
#include "game/shell/zesetup.h"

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

}  // namespace
