// The player file "players.bin": the writer against hand-made bytes, what a file read back
// restores, damaged files refused and set aside, the cuts and drops stored files rely on, and
// where the file is read from and written to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/shell/zegmprg.h"
#include "game/shell/zehscore.h"
#include "game/shell/zepstat.h"
#include "game/shell/zezip.h"
#include "tests/game/playerfile_fixture.h"
#include "tools/datakit/playerwriter.h"
#include "tools/datakit/zipwriter.h"

namespace {

using datakit::PlayerFileData;

std::vector<float> Times(const ZeHighScoreList& list) {
  std::vector<float> out;
  for (ZeHighScoreTime* t = list.first; t; t = t->next) out.push_back(t->time);
  return out;
}

std::vector<std::string> Names(const ZeHighScoreList& list) {
  std::vector<std::string> out;
  for (ZeHighScoreTime* t = list.first; t; t = t->next) out.push_back(t->name);
  return out;
}

ZeDirectionProgress* Direction(ZePlayerStatistics* p, const char* course, int reverse) {
  ZeCourseProgress* c = ZeGmPrgFindCourse(&p->progression, course);
  return c ? &c->directions[reverse] : nullptr;
}

TEST(PlayerWriter, MatchesHandMadeBytes) {
  PlayerFileData d;
  d.current = "ab";
  datakit::PlayerRecord p;
  p.name = "p";
  p.lastCourse[0] = 1;
  p.lastCourse[1] = 2;
  p.lastCharacter[0] = 3;
  p.lastCharacter[1] = 4;
  p.progression.arcadeCompleted = 1;
  datakit::PlayerCourse c;
  c.name = "c";
  c.straight = {"c", {1, 2, 3, 1, 2, 3}};
  p.progression.courses = {c};
  p.progression.characters = {{"x", 2, 1}};
  d.players = {p};
  datakit::PlayerScoreEntry arcade{"c", {}}, trial{"c", {}};
  arcade.lists[0] = {{"q", 1.5f}};
  d.scores = {{arcade, trial}};
  const std::vector<uint8_t> expected = {
      'K', 'H', 'K', 'H', 0, 0, 0, 0,                          // magic, reserved
      2, 0, 0, 0, 'a', 'b',                                    // current
      1, 0, 0, 0,                                              // players
      1, 0, 0, 0, 'p', 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,
      1, 0, 0, 0, 0, 0, 0, 0,                                  // completed flags
      1, 0, 0, 0, 1, 0, 0, 0, 'c',                             // one course "c"
      1, 0, 0, 0, 'c', 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,
      0, 0, 0, 0,                                              // no reverse: no states
      1, 0, 0, 0, 1, 0, 0, 0, 'x', 2, 0, 0, 0, 1, 0, 0, 0,     // one character
      1, 0, 0, 0,                                              // one entry pair
      1, 0, 0, 0, 'c', 1, 0, 0, 0, 1, 0, 0, 0, 'q', 0, 0, 0xC0, 0x3F, 0, 0, 0, 0,
      1, 0, 0, 0, 'c', 0, 0, 0, 0, 0, 0, 0, 0,
  };
  EXPECT_EQ(datakit::PlayerFile(d), expected);
}

using PlayerFile = PlayerFolder;

// No file: one player "player", current, on a fresh block; the file is written into the data
// folder at the end and the writable folder is not even made.
TEST_F(PlayerFile, WithoutAFileThePlayerIsPlayer) {
  WriteGame();
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(ZePStatIsOpened(), 1);
  EXPECT_EQ(PlayerNames(), std::vector<std::string>{"player"});
  EXPECT_EQ(CurrentName(), "player");
  ZePlayerStatistics* p = ZePStatGetCurrentPlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->progression.courseCount, 5u);
  for (const char* course : {"pacific", "coast", "seaport"})
    for (int r = 0; r < 2; ++r)
      for (uint32_t d = 0; d < 3; ++d) {
        const uint32_t open = std::string(course) == "pacific" && r == 0 && d == 0 ? 2 : 1;
        EXPECT_EQ(Direction(p, course, r)->arcade[d], open) << course << r << d;
        EXPECT_EQ(Direction(p, course, r)->trial[d], open) << course << r << d;
      }
  uint32_t n = 0;
  for (ZeCharacterProgress* c = p->progression.firstCharacter; c; c = c->next, ++n) {
    EXPECT_EQ(c->name, AllCharacters()[n]);
    EXPECT_EQ(c->arcade, n < 4 ? 2u : 1u);
    EXPECT_EQ(c->trial, n < 4 ? 2u : 1u);
  }
  EXPECT_EQ(n, 8u);
  EXPECT_TRUE(plat::LogCaptured().empty());
  Close();
  EXPECT_TRUE(game_.Exists(DataFile()));
  EXPECT_FALSE(game_.Exists(DataFile("players.bin.new")));
  EXPECT_FALSE(xdg_.Exists("brx2"));
}

// Written and read back: the same players in the same order, the same current player, blocks
// and tables; written again, the same bytes.
TEST_F(PlayerFile, WrittenAndReadBack) {
  WriteGame();
  ASSERT_EQ(Open(), 1);
  ASSERT_EQ(ZePStatSelectPlayer("zed"), 1);
  ZePStatSetLastCourse(GAMEMODE_ARCADE, 7);
  ASSERT_EQ(ZePStatSelectPlayer("ann"), 1);
  ZePStatSetLastCourse(GAMEMODE_TIMETRIAL, 12);
  ZePStatSetLastCharacter(GAMEMODE_ARCADE, 3);
  ZePStatSetLastCharacter(2, 5);  // no such mode: nothing
  Direction(ZePStatGetCurrentPlayer(), "coast", 1)->trial[2] = 3;
  ZeGmPrgFindCharacter(ZePStatGetProgression(), "tal")->arcade = 2;
  ZeHighScoreEntry* arcade = ZeHScoreFind("pacific", 0);
  ZeHighScoreEntry* trial = ZeHScoreFind("Coast(R)", 1);
  ASSERT_TRUE(arcade && trial);
  ZeHScoreInsert(&arcade->lists[0], "ann", 70.5f);
  ZeHScoreInsert(&arcade->lists[0], "zed", 61.25f);
  ZeHScoreInsert(&trial->lists[1], "player", 99.0f);
  Close();
  const std::vector<uint8_t> first = game_.Read(DataFile());
  ASSERT_FALSE(first.empty());

  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(PlayerNames(), (std::vector<std::string>{"player", "zed", "ann"}));
  EXPECT_EQ(CurrentName(), "ann");
  ZePlayerStatistics* ann = ZePStatGetCurrentPlayer();
  ASSERT_NE(ann, nullptr);
  EXPECT_STREQ(ann->name, "ann");
  uint32_t v = 99;
  ZePStatGetLastCourse(GAMEMODE_TIMETRIAL, &v);
  EXPECT_EQ(v, 12u);
  ZePStatGetLastCharacter(GAMEMODE_ARCADE, &v);
  EXPECT_EQ(v, 3u);
  ZePStatGetLastCharacter(2, &v);
  EXPECT_EQ(v, 3u);  // left as it was
  EXPECT_EQ(ZePStatGetFirstPlayer()->next->lastCourse[0], 7u);
  EXPECT_EQ(Direction(ann, "coast", 1)->trial[2], 3u);
  EXPECT_EQ(ZeGmPrgFindCharacter(&ann->progression, "tal")->arcade, 2u);
  EXPECT_EQ(Direction(ZePStatGetFirstPlayer(), "coast", 1)->trial[2], 1u);
  arcade = ZeHScoreFind("pacific", 0);
  EXPECT_EQ(Times(arcade->lists[0]), (std::vector<float>{61.25f, 70.5f}));
  EXPECT_EQ(Names(arcade->lists[0]), (std::vector<std::string>{"zed", "ann"}));
  EXPECT_EQ(Times(ZeHScoreFind("coast(r)", 1)->lists[1]), std::vector<float>{99.0f});
  EXPECT_EQ(ZeHScoreFind("coast(r)", 0)->lists[1].count, 0u);
  Close();
  EXPECT_EQ(game_.Read(DataFile()), first);
  EXPECT_TRUE(plat::LogCaptured().empty());
}

// The data kit's sample, as the game reads it; the magic is not checked.
TEST_F(PlayerFile, TheSampleFile) {
  WriteGame();
  for (const char* magic : {"KHKH", "ABCD"}) {
    SCOPED_TRACE(magic);
    PlayerFileData d = datakit::SamplePlayerFile();
    d.magic = magic;
    ASSERT_TRUE(PutPlayers(d));
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(PlayerNames(), (std::vector<std::string>{"player", "rival"}));
    EXPECT_EQ(CurrentName(), "rival");
    EXPECT_STREQ(ZePStatGetCurrentPlayer()->name, "rival");
    ZePlayerStatistics* first = ZePStatGetFirstPlayer();
    EXPECT_EQ(Direction(first, "pacific", 0)->arcade[0], 3u);
    EXPECT_EQ(Direction(first, "pacific", 1)->arcade[0], 2u);
    EXPECT_EQ(first->lastCharacter[0], 2u);
    EXPECT_EQ(Names(ZeHScoreFind("pacific", 0)->lists[0]),
              (std::vector<std::string>{"player", "rival"}));
    EXPECT_EQ(Times(ZeHScoreFind("coast(r)", 1)->lists[0]), std::vector<float>{90.0f});
    EXPECT_TRUE(plat::LogCaptured().empty());
    Close();
  }
}

// A one-player file with a few times: small enough to cut at every length.
PlayerFileData SmallFile() {
  PlayerFileData d;
  d.players = {{"player", {1, 0}, {0, 1}, datakit::FullPlayerProgression()}};
  const char* keys[] = {"pacific", "pacific(r)", "coast", "coast(r)", "subway",
                        "subway(r)", "fjords", "fjords(r)", "seaport", "seaport(r)"};
  for (const char* k : keys) d.scores.push_back({{k, {}}, {k, {}}});
  d.scores[0].first.lists[0] = {{"player", 50.0f}, {"ann", 60.0f}};
  d.scores[3].second.lists[1] = {{"zed", 80.0f}};
  return d;
}

// The byte a damaged-file message names, or -1 when there is none.
long DamagedAt() {
  const std::string head = "players.bin is damaged at byte ", tail = "; starting without it";
  for (const std::string& m : plat::LogCaptured()) {
    const size_t at = m.find(head);
    if (at == std::string::npos) continue;
    char* end = nullptr;
    const long byte = std::strtol(m.c_str() + at + head.size(), &end, 10);
    if (end && std::string(end).rfind(tail, 0) == 0) return byte;
  }
  return -1;
}

// Every cut of a whole file is refused, set aside as "players.bin.bad", and the game goes on
// as without a file, writing a whole new one at the end.
TEST_F(PlayerFile, EveryTruncationIsRefused) {
  WriteGame();
  const std::vector<uint8_t> whole = datakit::PlayerFile(SmallFile());
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(length));
    ASSERT_TRUE(game_.Put(DataFile(), cut));
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    ASSERT_EQ(Open(), 1);
    const long at = DamagedAt();
    ASSERT_GE(at, 0);
    EXPECT_LE(at, long(length));
    EXPECT_EQ(ZePStatIsOpened(), 1);
    EXPECT_EQ(PlayerNames(), std::vector<std::string>{"player"});
    EXPECT_EQ(CurrentName(), "player");
    EXPECT_EQ(ZeHScoreFind("pacific", 0)->lists[0].count, 0u);
    EXPECT_EQ(game_.Read(DataFile("players.bin.bad")), cut);
    Close();
    EXPECT_FALSE(game_.Read(DataFile()).empty());
  }
  // What the last round wrote reads without complaint.
  plat::LogCaptureEnd();
  plat::LogCaptureBegin();
  ASSERT_EQ(Open(), 1);
  EXPECT_TRUE(plat::LogCaptured().empty());
}

// Counts and lengths beyond the bytes left, and times that are not numbers, are refused at the
// field that holds them.
TEST_F(PlayerFile, HugeCountsAreRefused) {
  WriteGame();
  const std::vector<uint8_t> whole = datakit::PlayerFile(SmallFile());
  auto word = [](std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  // Offsets in SmallFile: current name length at 8, player count at 18, the player's name at
  // 22, its block at 48 (course count at 56).
  PlayerFileData noScores = SmallFile();
  noScores.scores.clear();
  const size_t tables = datakit::PlayerFile(noScores).size() - 4;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"current name", 8, 0xFFFFFFFFu},
      {"player count", 18, 0x7FFFFFFFu},
      {"player name", 22, uint32_t(whole.size())},
      {"course count", 56, 1000000},
      {"entry count", tables, 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = whole;
    word(&b, c.at, c.value);
    ASSERT_TRUE(game_.Put(DataFile(), b));
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(DamagedAt(), long(c.at));
    EXPECT_EQ(PlayerNames(), std::vector<std::string>{"player"});
    Close();
  }
  for (float bad : {std::nanf(""), INFINITY}) {
    PlayerFileData d = SmallFile();
    d.scores[0].first.lists[0][1].time = bad;
    ASSERT_TRUE(PutPlayers(d));
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    ASSERT_EQ(Open(), 1);
    EXPECT_GT(DamagedAt(), 0);
    EXPECT_EQ(ZeHScoreFind("pacific", 0)->lists[0].count, 0u);
    Close();
  }
}

// Many players in few bytes: each record takes 36 bytes but a whole progression block to hold,
// and a 2 MB file of them held the start for many minutes. More than zePSTAT_MAX_PLAYERS are
// refused at the count; no player is added past the limit either, so that the game never
// writes a file it would refuse; a file over zePSTAT_MAX_FILE_BYTES is refused unread.
TEST_F(PlayerFile, TooManyPlayersAreRefused) {
  WriteGame();
  PlayerFileData d;
  d.players.assign(zePSTAT_MAX_PLAYERS + 1, datakit::PlayerRecord{});
  for (size_t i = 0; i < d.players.size(); ++i) d.players[i].name = "p" + std::to_string(i);
  ASSERT_TRUE(PutPlayers(d));
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(DamagedAt(), 18);  // the count
  EXPECT_EQ(PlayerNames(), std::vector<std::string>{"player"});
  EXPECT_TRUE(game_.Exists(DataFile("players.bin.bad")));
  Close();

  d.players.pop_back();
  d.current = "p0";
  ASSERT_TRUE(PutPlayers(d));
  plat::LogCaptureEnd();
  plat::LogCaptureBegin();
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(DamagedAt(), -1);
  EXPECT_EQ(ZePStatGetPlayerCount(), zePSTAT_MAX_PLAYERS);
  EXPECT_EQ(ZePStatAddPlayer("one more"), nullptr);
  EXPECT_EQ(ZePStatSelectPlayer("one more"), 0);
  EXPECT_EQ(ZePStatSelectPlayer("p7"), 1);
  Close();
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(DamagedAt(), -1);
  EXPECT_EQ(CurrentName(), "p7");
  Close();

  ASSERT_TRUE(game_.Put(DataFile(), std::vector<uint8_t>(zePSTAT_MAX_FILE_BYTES + 1, 0)));
  plat::LogCaptureEnd();
  plat::LogCaptureBegin();
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(PlayerNames(), std::vector<std::string>{"player"});
  EXPECT_TRUE(game_.Exists(DataFile("players.bin.bad")));
}

// The file read is the one on the disk that the game writes, also when the data archive
// (mounted archive-first) holds a "players.bin" of its own: through the engine's file layer
// the archive's copy was read at every start, so every session's players were lost.
TEST_F(PlayerFile, TheArchivedCopyDoesNotHideTheFile) {
  WriteGame();
  PlayerFileData zipped = SmallFile();
  zipped.current = "zipped";
  datakit::ZipWriter zip;
  const std::vector<uint8_t> packed = datakit::PlayerFile(zipped);
  zip.AddFile("players.bin", std::string(packed.begin(), packed.end()));
  ASSERT_TRUE(zip.Save(game_ / "DATA/DATA.ZIP"));
  PlayerFileData loose = SmallFile();
  loose.current = "loose";
  ASSERT_TRUE(PutPlayers(loose));
  plat::PathCacheClear();
  ASSERT_EQ(ZeZipSystemOpen(), 1);
  ASSERT_EQ(ZeZipIsOpen(), 1);
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(CurrentName(), "loose");
  ASSERT_EQ(ZePStatSelectPlayer("later"), 1);
  Reopen();
  EXPECT_EQ(CurrentName(), "later");
  Close();
  ZeZipSystemClose();
}

// A direction the data folder gained after the file was written (stored with an empty key)
// is there for the players of that file, locked as a fresh one; before, the stored empty key
// replaced the block's, and the direction stayed a placeholder for good.
TEST_F(PlayerFile, ADirectionAddedLaterIsOffered) {
  WriteGame({{"pacific", true, false}, {"coast"}});
  ASSERT_EQ(Open(), 1);
  Close();
  ASSERT_TRUE(datakit::WriteCourseFolder(game_ / "DATA/LEVELS", "pacific", true, true));
  plat::PathCacheClear();
  ASSERT_EQ(Open(), 1);
  ZeDirectionProgress* d = Direction(ZePStatGetCurrentPlayer(), "pacific", 1);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->key, "pacific(r)");
  EXPECT_EQ(d->arcade[0], uint32_t(zePRG_LOCKED));
  std::vector<std::string> items;
  ZeGmPrgForEachCourseItem(
      [](const ZeCourseItem* item, void* a, void*) {
        static_cast<std::vector<std::string>*>(a)->push_back(
            std::string(item->key) + (item->description ? "" : " (placeholder)"));
        return 2;
      },
      &items, nullptr);
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[0], "pacific");
  EXPECT_EQ(items[1], "pacific(r)");
}

// Long strings are cut to their fields; records and entries the game does not have are read
// and dropped; stored entries keep their position; the current name matches cut to 11.
TEST_F(PlayerFile, LongStringsAreCutAndExtrasDropped) {
  WriteGame();
  PlayerFileData d = SmallFile();
  d.current = "abcdefghijklmnopqrstuvwxyz0123456789";
  d.players[0].name = "abcdefghijklmnopqrst";
  datakit::PlayerCourse lost;
  lost.name = std::string(300, 'q');
  lost.straight.key = std::string(300, 'q');
  auto& courses = d.players[0].progression.courses;
  courses.insert(courses.begin(), lost);
  courses[2].straight.states[0] = 3;  // "coast", after the dropped record
  d.players[0].progression.characters.insert(d.players[0].progression.characters.begin(),
                                              {std::string(100, 'n'), 3, 3});
  d.players[0].progression.characters.back().arcade = 3;  // "halvor"
  d.scores[0].first.key = std::string(100, 'k');
  d.scores[0].first.lists[0] = {{"abcdefghijkl", 40.0f}};
  // Nine times out of order: the seven fastest stay, sorted.
  for (float t : {9.f, 3.f, 8.f, 1.f, 7.f, 2.f, 6.f, 5.f, 4.f})
    d.scores[1].second.lists[0].push_back({"t", t});
  // Two entries more than the course list has.
  d.scores.push_back({{"extra", {{{"x", 1.0f}}, {}}}, {"extra(r)", {}}});
  d.scores.push_back({{"", {}}, {"", {{{"y", 2.0f}}, {}}}});
  ASSERT_TRUE(PutPlayers(d));
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(CurrentName(), "abcdefghijklmnopqrstuvwxyz0");
  EXPECT_EQ(PlayerNames(), std::vector<std::string>{"abcdefghijk"});
  ASSERT_NE(ZePStatGetCurrentPlayer(), nullptr);
  ZePlayerStatistics* p = ZePStatGetCurrentPlayer();
  EXPECT_EQ(p->progression.courseCount, 5u);
  EXPECT_EQ(Direction(p, "coast", 0)->arcade[0], 3u);
  EXPECT_EQ(p->progression.characterCount, 8u);
  EXPECT_EQ(ZeGmPrgFindCharacter(&p->progression, "halvor")->arcade, 3u);
  ZeHighScoreTable* t = ZePStatGetHighScores();
  ASSERT_EQ(t->count, 10u);
  EXPECT_STREQ(t->arcade[0].key, "pacific");
  EXPECT_EQ(Names(t->arcade[0].lists[0]), std::vector<std::string>{"abcdefg"});
  EXPECT_EQ(Times(t->trial[1].lists[0]), (std::vector<float>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(plat::LogCaptured().empty());
  // A session later the long current name still finds its record: no player is added.
  Reopen();
  EXPECT_EQ(PlayerNames(), std::vector<std::string>{"abcdefghijk"});
}

// A current name no record holds is selected and made; indices the selectors cannot show
// become 0.
TEST_F(PlayerFile, CurrentNameAndIndicesBroughtIntoRange) {
  WriteGame(AllCourses(), {"nessa", "gavrilo", "lysa", "dorin"});
  PlayerFileData d = SmallFile();
  d.current = "ghost";
  d.players[0].lastCourse[0] = 30;
  d.players[0].lastCourse[1] = 29;
  d.players[0].lastCharacter[0] = 4;
  d.players[0].lastCharacter[1] = 3;
  ASSERT_TRUE(PutPlayers(d));
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(PlayerNames(), (std::vector<std::string>{"player", "ghost"}));
  EXPECT_STREQ(ZePStatGetCurrentPlayer()->name, "ghost");
  ZePlayerStatistics* p = ZePStatGetFirstPlayer();
  EXPECT_EQ(p->lastCourse[0], 0u);
  EXPECT_EQ(p->lastCourse[1], 29u);
  EXPECT_EQ(p->lastCharacter[0], 0u);
  EXPECT_EQ(p->lastCharacter[1], 3u);
}

// A file that cannot be opened: the module is not opened and nothing is written back.
TEST_F(PlayerFile, AFileThatCannotBeOpenedIsNotWrittenBack) {
  WriteGame();
  ASSERT_TRUE(game_.MakeDir(DataFile()));
  EXPECT_EQ(Open(), 0);
  EXPECT_EQ(ZePStatIsOpened(), 0);
  EXPECT_FALSE(plat::LogCaptured().empty());
  Close();
  EXPECT_FALSE(game_.Exists(DataFile("players.bin.new")));
  EXPECT_FALSE(xdg_.Exists("brx2/players.bin"));
}

// A failure between the write and the rename leaves the old file whole and readable.
TEST_F(PlayerFile, AFailedRenameLeavesTheOldFile) {
  WriteGame();
  ASSERT_EQ(Open(), 1);
  Close();
  const std::vector<uint8_t> old = game_.Read(DataFile());
  ASSERT_EQ(Open(), 1);
  ASSERT_EQ(ZePStatSelectPlayer("zed"), 1);
  ZePStatInjectReplaceFailure(1);
  Close();
  EXPECT_EQ(game_.Read(DataFile()), old);
  EXPECT_FALSE(plat::LogCaptured().empty());
  EXPECT_FALSE(xdg_.Exists("brx2/players.bin"));
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(PlayerNames(), std::vector<std::string>{"player"});
}

// With BRX2_HOME set the file is read there first and written there, though the data folder
// takes it; without, a copy in the writable folder is read first and written back there.
TEST_F(PlayerFile, WhereTheFileLives) {
  WriteGame();
  TempFolder home("pstat-home");
  PlayerFileData inData = SmallFile();
  inData.current = "data";
  ASSERT_TRUE(PutPlayers(inData));
  const std::vector<uint8_t> dataBytes = game_.Read(DataFile());

  setenv("BRX2_HOME", home.path().c_str(), 1);
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(CurrentName(), "data");  // no copy at home yet: the data folder's
  ASSERT_EQ(ZePStatSelectPlayer("home"), 1);
  Close();
  EXPECT_EQ(game_.Read(DataFile()), dataBytes);
  ASSERT_TRUE(home.Exists("players.bin"));
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(CurrentName(), "home");
  Close();

  unsetenv("BRX2_HOME");
  PlayerFileData inXdg = SmallFile();
  inXdg.current = "xdg";
  ASSERT_TRUE(xdg_.MakeDir("brx2"));
  ASSERT_TRUE(xdg_.Put("brx2/players.bin", datakit::PlayerFile(inXdg)));
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(CurrentName(), "xdg");
  ASSERT_EQ(ZePStatSelectPlayer("later"), 1);
  Close();
  EXPECT_EQ(game_.Read(DataFile()), dataBytes);
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(CurrentName(), "later");
}

// A data folder that cannot take the file (a read-only file, which holds for root too, in a
// folder without write permission): the file goes to the writable folder, which is read first
// from then on.
TEST_F(PlayerFile, AReadOnlyDataFolderWritesToTheWritableFolder) {
  WriteGame();
  ASSERT_TRUE(PutPlayers(SmallFile()));
  const std::vector<uint8_t> old = game_.Read(DataFile());
  ASSERT_EQ(chmod(game_.File(DataFile()).c_str(), 0444), 0);
  ASSERT_EQ(chmod(game_.File("DATA").c_str(), 0555), 0);
  ASSERT_EQ(Open(), 1);
  ASSERT_EQ(ZePStatSelectPlayer("zed"), 1);
  Close();
  EXPECT_EQ(game_.Read(DataFile()), old);
  EXPECT_FALSE(game_.Exists(DataFile("players.bin.new")));
  ASSERT_TRUE(xdg_.Exists("brx2/players.bin"));
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(PlayerNames(), (std::vector<std::string>{"player", "zed"}));
  EXPECT_EQ(CurrentName(), "zed");
  chmod(game_.File("DATA").c_str(), 0755);
}

}  // namespace
