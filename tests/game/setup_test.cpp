// The set-up record's display settings and detail presets, and the folders the game reads
// its data from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/shell/zemain.h"
#include "game/shell/zesetup.h"
#include "platform/system.h"

namespace {

// Checks the game's settings through its public calls: detail levels and their option presets, the
// choices kept in the set-up record, and the data folder paths. The record, the detail level and
// the game folder outlive a single call, so each check reads back what earlier calls stored. The
// folder test derives its paths from one game folder set through the platform layer.
TEST(GameSetup, DetailLevelsSetTheirPresets) {
  const uint32_t presets[zeDETAIL_LEVELS][zeDETAIL_OPTIONS] = {
      {0, 0, 1, 0, 0, 0, 0, 0, 0},
      {0, 1, 1, 1, 0, 1, 0, 1, 0},
      {1, 1, 1, 1, 0, 1, 1, 1, 1},
  };
  const char* names[] = {"low", "medium", "high"};
  for (uint32_t level = 0; level < zeDETAIL_LEVELS; ++level) {
    SCOPED_TRACE(level);
    ASSERT_EQ(ZeDisplaySetDetailLevel(level), 1);
    EXPECT_EQ(ZeDisplayGetDetailLevel(), level);
    for (uint32_t o = 0; o < zeDETAIL_OPTIONS; ++o)
      EXPECT_EQ(ZeDisplayIsDetailOptionOn(o), presets[level][o]) << "option " << o;
    // The "?" makes a call that returns 1 without writing a name fail the comparison.
    char name[zeDETAIL_NAME_SIZE] = "?";
    ASSERT_EQ(ZeDisplayGetDetailLevelName(level, name), 1);
    EXPECT_STREQ(name, names[level]);
  }
  // Another level changes nothing.
  char name[zeDETAIL_NAME_SIZE] = "kept";
  EXPECT_EQ(ZeDisplayGetDetailLevelName(3, name), 0);
  EXPECT_STREQ(name, "kept");
  EXPECT_EQ(ZeDisplaySetDetailLevel(3), 0);
  // The loop ended on level 2, and the refused 3 must leave it in place.
  EXPECT_EQ(ZeDisplayGetDetailLevel(), 2u);
  // One past the last option index reads as off.
  EXPECT_EQ(ZeDisplayIsDetailOptionOn(zeDETAIL_OPTIONS), 0u);
}

TEST(GameSetup, TheRecordHoldsTheChoices) {
  ZeGameSetup* s = ZeGameGetSetup();
  ZeGameSetMode(GAMEMODE_TIMETRIAL);
  ZeGameSetDifficulty(zeDIFFICULTY_ACE);
  ZeGameSetControls(zeCONTROLS_WHEEL);
  EXPECT_EQ(s->mode, uint32_t(GAMEMODE_TIMETRIAL));
  EXPECT_EQ(ZeGameGetDifficulty(), uint32_t(zeDIFFICULTY_ACE));
  EXPECT_EQ(s->controls, uint32_t(zeCONTROLS_WHEEL));
  ZeDisplaySetSettings("d3d", std::string(300, 'n').c_str(), 800, 600, 32);
  ZeDisplaySetDevice(1, 2);
  uint32_t w = 0, h = 0, d = 0;
  ZeDisplayGetMode(&w, &h, &d);
  EXPECT_EQ(w, 800u);
  EXPECT_EQ(h, 600u);
  EXPECT_EQ(d, 32u);
  EXPECT_STREQ(s->display.driverName, "d3d");
  EXPECT_EQ(std::strlen(s->display.deviceName), zeDISPLAY_NAME_SIZE - 1);  // cut to fit
  EXPECT_EQ(s->display.driverIndex, 1u);
  EXPECT_EQ(s->display.deviceIndex, 2u);
  // The record is shared, so the mode is put back to arcade; the other choices stay as set here.
  ZeGameSetMode(GAMEMODE_ARCADE);
}

// The data folders lie in the game folder and end in a backslash, ready for a file name.
TEST(GameSetup, DataFoldersFollowTheGameFolder) {
  char buf[512];
  ASSERT_EQ(ZeMainGetProgramFolder(buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), plat::ProgramFolder());
  // Given without a closing backslash, which the expected paths show being added.
  plat::SetGameFolder("\\games\\brx2");
  struct Case {
    int (*get)(char*, uint32_t);
    const char* expected;
  } cases[] = {
      {ZeMainGetProgramFolder, "\\games\\brx2\\"},
      {ZeGameGetDataFolder, "\\games\\brx2\\DATA\\"},
      {ZeGameGetMusicFolder, "\\games\\brx2\\DATA\\MUSIC\\"},
      {ZeGameGetSoundsFolder, "\\games\\brx2\\DATA\\SOUNDS\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ASSERT_EQ(c.get(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, c.expected);
    // A buffer one short gives nothing.
    const uint32_t need = uint32_t(std::strlen(c.expected)) + 1;
    // The fill proves that the refused call itself writes the terminator. For the program folder,
    // 12 characters need 13 bytes: 12 is refused, 13 succeeds.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(c.get(buf, need - 1), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(c.get(buf, need), 1);
  }
  // Keeps this test's folder from carrying over into later tests.
  plat::SetGameFolder("");
}

}  // namespace
