// The settings file "brx2.ini": the profile reading rules, the settings the game takes from
// it, where it is read from and saved to (game folder or the writable folder), the menu's
// random track and whether computer boats compete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxtable.h"
#include "game/shell/zeconf.h"
#include "game/shell/zeprofile.h"
#include "game/shell/zerandom.h"
#include "game/shell/zesetup.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/iniwriter.h"

namespace {

TEST(Profile, ReadingRules) {
  struct Case {
    const char* text;
    int32_t music;  // [sound] music, default 77
  } cases[] = {
      {"", 77},
      {"[sound]\nmusic=0\n", 0},
      {"[SOUND]\nMUSIC=3", 3},
      {"  [ Sound ]  \n   music   =   7   \n", 7},
      {"[sound]\r\nmusic=4\r\n", 4},
      {"music=5\n[sound]\n", 77},  // before any section
      {"[other]\nmusic=3\n[sound]\nengine=1\n", 77},
      {"[sound]\nmusic=12abc\n", 12},
      {"[sound]\nmusic=abc\n", 0},
      {"[sound]\nmusic=\n", 0},
      {"[sound]\nmusic=-5\n", -5},
      {"[sound]\nmusic=+6\n", 6},
      {"[sound]\nmusic=99999999999\n", INT32_MAX},
      {"[sound]\nmusic=-99999999999\n", INT32_MIN},
      {"[sound]\nmusic=1\nmusic=2\n", 1},  // the first wins
      {"[sound]\nmusic 2=9\nmusic=8\n", 8},
      {"[sound]\n; music=1\nmusic=2\n", 2},
      {"[sound\nmusic=6\n", 6},  // an unclosed section name runs to the line's end
      {"\xEF\xBB\xBF[sound]\nmusic=9\n", 9},  // a UTF-8 byte order mark is not the line's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ZeProfile p = ZeProfileParse(c.text);
    EXPECT_TRUE(p.whole);
    EXPECT_EQ(ZeProfileGetInt(p, "sound", "music", 77), c.music);
  }
}

TEST(Profile, WritingChangesOneLineOrAddsIt) {
  struct Case {
    const char* before;
    const char* after;  // with sound/music := 0
  } cases[] = {
      {"", "[sound]\nmusic=0\n"},
      {"[sound]\nMusic = 1\n; kept\n", "[sound]\nMusic=0\n; kept\n"},
      {"[sound]\nengine=1\n\n[music map]\nPACIFIC=3\n",
       "[sound]\nengine=1\nmusic=0\n\n[music map]\nPACIFIC=3\n"},
      {"[music map]\nPACIFIC=3\n", "[music map]\nPACIFIC=3\n\n[sound]\nmusic=0\n"},
      {"[sound]\r\nmusic=1\r\n", "[sound]\r\nmusic=0\r\n"},
      {"\xEF\xBB\xBF[sound]\nmusic=1\n", "\xEF\xBB\xBF[sound]\nmusic=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    ZeProfile p = ZeProfileParse(c.before);
    ZeProfileSetString(&p, "sound", "music", "0");
    EXPECT_EQ(ZeProfileText(p), c.after);
  }
}

TEST(Profile, LimitsEndTheReading) {
  const std::string longLine(zePROFILE_MAX_LINE + 1, 'x');
  ZeProfile p = ZeProfileParse("[sound]\nmusic=3\n" + longLine + "\nengine=0\n");
  EXPECT_FALSE(p.whole);
  EXPECT_EQ(ZeProfileGetInt(p, "sound", "music", 77), 3);
  EXPECT_EQ(ZeProfileGetInt(p, "sound", "engine", 77), 77);
  // A line of exactly the limit is read.
  p = ZeProfileParse("[sound]\n" + std::string(zePROFILE_MAX_LINE - 7, ' ') + "music=2\n");
  EXPECT_TRUE(p.whole);
  EXPECT_EQ(ZeProfileGetInt(p, "sound", "music", 77), 2);
  // Past 64 KB nothing more is read, not even the line that crosses the limit.
  std::string big = "[sound]\nmusic=3\n";
  while (big.size() < zePROFILE_MAX_BYTES - 10) big += "; filler line\n";
  big += "engine=0\nsfx volume=5\n";
  p = ZeProfileParse(big);
  EXPECT_FALSE(p.whole);
  EXPECT_EQ(ZeProfileGetInt(p, "sound", "music", 77), 3);
  EXPECT_EQ(ZeProfileGetInt(p, "sound", "sfx volume", 77), 77);
}

// The game folder and a writable folder of the test's own; BRX2_HOME unset unless a test sets
// it, XDG_DATA_HOME pointing at the test's folder.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"BRX2_HOME", "XDG_DATA_HOME"}) {
      const char* was = std::getenv(v);
      saved_.push_back({v, was ? std::string(was) : std::string(), was != nullptr});
    }
    unsetenv("BRX2_HOME");
    ASSERT_TRUE(game_.Make("conf-game"));
    ASSERT_TRUE(data_.Make("conf-xdg"));
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    plat::SetGameFolder(game_.EnginePath(""));
    plat::PathCacheClear();
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    ASSERT_EQ(ZeSoundOptionsOpen(), 1);
    ZeGameSetMode(GAMEMODE_ARCADE);
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    ZeSoundOptionsClose();
    ZeRandomFixSeed(0, 0);
    VxCommonClose();
    plat::SetGameFolder("");
    for (const Saved& s : saved_)
      s.set ? setenv(s.name, s.value.c_str(), 1) : unsetenv(s.name);
    chmod(game_.path().c_str(), 0755);
  }
  std::string Writable(const std::string& name = "brx2.ini") const {
    return data_.File("brx2/" + name);
  }
  static std::string ReadText(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<none>";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
  // Load, change both switches, save.
  static void ToggleAndSave() {
    ZeConfLoad();
    ZeSoundSetMusicOff(1);
    const uint32_t off = 0;
    ZeSoundSetEngineSound(&off);
    ZeConfSave();
  }
  static void ExpectSettings(uint32_t musicOff, float music, float sfx, uint32_t engine) {
    EXPECT_EQ(ZeSoundIsMusicOff(), musicOff);
    EXPECT_FLOAT_EQ(ZeConfGetMusicVolume(), music);
    EXPECT_FLOAT_EQ(ZeConfGetSfxVolume(), sfx);
    EXPECT_EQ(*ZeSoundGetEngineSoundFlag(), engine);
  }

  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
  TempFolder game_, data_;
};

TEST_F(Settings, WhatTheFileSays) {
  const std::string longLine(2000, 'x');
  struct Case {
    const char* what;
    std::string text;  // "" for no file
    uint32_t musicOff;
    float music, sfx;
    uint32_t engine;
    bool reported;
  } cases[] = {
      {"no file", "", 0, 0.01f, 0.01f, 1, false},
      {"whole volumes", "[sound]\nmusic volume=100\nsfx volume=40\n", 0, 1.0f, 0.4f, 1, false},
      {"clamped", "[sound]\nmusic volume=150\nsfx volume=-5\n", 0, 1.0f, 0.0f, 1, false},
      {"switches off", "[SOUND]\nMUSIC=0\nEngine = -1\n", 1, 0.01f, 0.01f, 0, false},
      {"switches on", "[sound]\nmusic=2\nengine=7\n", 0, 0.01f, 0.01f, 1, false},
      {"an over-long line", "[sound]\nmusic volume=50\n" + longLine + "\nsfx volume=70\n", 0,
       0.5f, 0.01f, 1, true},
      // An editor's UTF-8 byte order mark does not hide the first section.
      {"a byte order mark", "\xEF\xBB\xBF[sound]\nmusic volume=30\nmusic=0\n", 1, 0.3f, 0.01f, 1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    if (!c.text.empty()) {
      ASSERT_TRUE(game_.Put("brx2.ini", c.text));
    } else {
      std::remove(game_.File("brx2.ini").c_str());
    }
    // Settings from an earlier case must not leak into this one.
    ZeSoundSetMusicOff(7);
    ASSERT_EQ(ZeConfLoad(), 1);
    ExpectSettings(c.musicOff, c.music, c.sfx, c.engine);
    EXPECT_EQ(!plat::LogCaptured().empty(), c.reported);
  }
}

// The demo's own file: full volumes, both switches on and the five courses' tracks.
TEST_F(Settings, TheDemoFile) {
  ASSERT_TRUE(datakit::WriteDemoFolder(game_.path()));
  ASSERT_EQ(ZeConfLoad(), 1);
  ExpectSettings(0, 1.0f, 1.0f, 1);
  const char* courses[] = {"PACIFIC", "COAST", "SUBWAY", "FJORDS", "SEAPORT"};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(ZeConfGetCourseMusicTrack(courses[i]), i);
  EXPECT_EQ(ZeConfGetCourseMusicTrack("pacific"), 0);
  EXPECT_EQ(ZeConfGetCourseMusicTrack("fjords"), 3);
  EXPECT_EQ(ZeConfGetCourseMusicTrack("LAGOON"), 0);  // no entry: track 0
  EXPECT_TRUE(plat::LogCaptured().empty());
}

// Saving writes the two switches and keeps every other line, in place in a writable game
// folder; the writable folder is not even made.
TEST_F(Settings, SavingKeepsEveryOtherLine) {
  datakit::Brx2IniSettings s = datakit::DemoBrx2IniSettings();
  const std::string original = "; the player's own notes\n" + datakit::Brx2Ini(s).Text() +
                               "[extra]\nmusic=5\n";
  ASSERT_TRUE(game_.Put("brx2.ini", original));
  ToggleAndSave();
  std::string expected = original;
  for (const char* key : {"music = 1\n", "engine = 1\n"}) {
    const size_t at = expected.find(key);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, std::string(key).size(),
                     std::string(key).substr(0, std::string(key).find(' ')) + "=0\n");
  }
  EXPECT_EQ(game_.ReadText("brx2.ini"), expected);
  EXPECT_FALSE(game_.Exists("brx2.ini.tmp"));
  EXPECT_FALSE(Exists(data_.File("brx2")));
  // Read back: the switches as saved, the volumes and the music map as they were.
  ZeSoundSetMusicOff(0);
  ZeConfLoad();
  ExpectSettings(1, 1.0f, 1.0f, 0);
  EXPECT_EQ(ZeConfGetCourseMusicTrack("SEAPORT"), 4);
}

// A game folder that cannot be written: the file there is read-only (which holds for root
// too) in a folder without write permission (which holds for other users). The save goes to
// the writable folder with every line of the game folder's file, and that copy is read first
// from then on.
TEST_F(Settings, AReadOnlyGameFolderSavesToTheWritableFolder) {
  ASSERT_TRUE(datakit::WriteDemoFolder(game_.path()));
  const std::string original = game_.ReadText("brx2.ini");
  ASSERT_EQ(chmod(game_.File("brx2.ini").c_str(), 0444), 0);
  ASSERT_EQ(chmod(game_.path().c_str(), 0555), 0);
  ToggleAndSave();
  EXPECT_EQ(game_.ReadText("brx2.ini"), original);
  EXPECT_FALSE(game_.Exists("brx2.ini.tmp"));
  const std::string copy = ReadText(Writable());
  EXPECT_NE(copy.find("music=0\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find("engine=0\n"), std::string::npos) << copy;
  EXPECT_NE(copy.find("SEAPORT = 4\n"), std::string::npos) << copy;
  EXPECT_FALSE(Exists(Writable("brx2.ini.tmp")));
  ZeSoundSetMusicOff(0);
  ZeConfLoad();
  ExpectSettings(1, 1.0f, 1.0f, 0);
  EXPECT_EQ(ZeConfGetCourseMusicTrack("SUBWAY"), 2);
  // The next save goes to that copy again.
  ZeSoundSetMusicOff(0);
  ZeConfSave();
  EXPECT_NE(ReadText(Writable()).find("music=1\n"), std::string::npos);
  EXPECT_EQ(game_.ReadText("brx2.ini"), original);
}

// With BRX2_HOME set the save goes there even though the game folder takes it; the game
// folder's file still gives what the home's copy lacks until the first save.
TEST_F(Settings, WithBrx2HomeSetTheSaveGoesThere) {
  TempFolder home("conf-home");
  setenv("BRX2_HOME", home.path().c_str(), 1);
  ASSERT_TRUE(datakit::WriteDemoFolder(game_.path()));
  const std::string original = game_.ReadText("brx2.ini");
  ZeConfLoad();
  ExpectSettings(0, 1.0f, 1.0f, 1);
  ToggleAndSave();
  EXPECT_EQ(game_.ReadText("brx2.ini"), original);
  EXPECT_NE(home.ReadText("brx2.ini").find("music=0\n"), std::string::npos);
  EXPECT_FALSE(Exists(data_.File("brx2")));
  ZeConfLoad();
  ExpectSettings(1, 1.0f, 1.0f, 0);
  EXPECT_EQ(ZeConfGetCourseMusicTrack("COAST"), 1);
}

// A file read only in part is not written back (that would lose what was not read).
TEST_F(Settings, AFileReadInPartIsNotSaved) {
  std::string big = "[sound]\nmusic=1\n";
  while (big.size() <= zePROFILE_MAX_BYTES) big += "; filler line\n";
  ASSERT_TRUE(game_.Put("brx2.ini", big));
  ToggleAndSave();
  EXPECT_EQ(game_.ReadText("brx2.ini"), big);
  EXPECT_FALSE(Exists(Writable()));
  EXPECT_GE(plat::LogCaptured().size(), 2u);
}

TEST_F(Settings, TheMenuTrackIsOneOfTheFirstFiveAndRepeatsWithAFixedSeed) {
  ZeRandomFixSeed(1, 1234);
  std::vector<int32_t> first, second;
  for (std::vector<int32_t>* run : {&first, &second}) {
    ZeConfLoad();
    for (int i = 0; i < 200; ++i) run->push_back(ZeConfGetCourseMusicTrack("menu"));
  }
  EXPECT_EQ(first, second);
  const std::set<int32_t> seen(first.begin(), first.end());
  EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2, 3, 4}));
  // Another seed, another sequence.
  ZeRandomFixSeed(1, 1235);
  ZeConfLoad();
  std::vector<int32_t> third;
  for (int i = 0; i < 200; ++i) third.push_back(ZeConfGetCourseMusicTrack("menu"));
  EXPECT_NE(first, third);
}

TEST_F(Settings, BotsCompeteOnlyInArcadeWithTheSection) {
  ASSERT_EQ(VxTableSystemOpen(), 1);
  ASSERT_EQ(VxTableListOpen(), 1);
  EXPECT_EQ(ZeConfFindBotsCompetition(), 0);  // no table has the section
  datakit::CsvWriter csv;
  csv.Row({"Bots competition section", "1"});
  ASSERT_TRUE(csv.Save(game_.File("bots.csv")));
  ASSERT_EQ(VxPathAdd(game_.EnginePath("").c_str(), vxPATH_APPEND_LAST), 1);
  ASSERT_EQ(VxTableLoadFile("bots.csv"), 2);
  for (int round = 0; round < 2; ++round) {  // the table's use is given back each time
    ZeGameSetMode(GAMEMODE_ARCADE);
    EXPECT_EQ(ZeConfFindBotsCompetition(), 1);
    ZeGameSetMode(GAMEMODE_TIMETRIAL);
    EXPECT_EQ(ZeConfFindBotsCompetition(), 0);
  }
  EXPECT_EQ(VxTableListDestroyAll(), 1);
  EXPECT_EQ(VxTableGetCount(), 0);
  VxTableListClose();
  VxTableSystemClose();
}

}  // namespace
