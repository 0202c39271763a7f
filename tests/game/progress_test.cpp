// Game progression: what a won race completes and opens, the announcements the results menu
// picks from, completing the game once, and the walks the selectors show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shell/zegmprg.h"
#include "game/shell/zepstat.h"
#include "tests/game/playerfile_fixture.h"

namespace {

// Checks which course items and characters become open or completed when a race is recorded, when
// a mode counts as completed, and what the selector walks hand to their callbacks. Each test
// writes a game folder, opens the player statistics and works on the current player's progression
// block, so selecting another player changes what the helpers read and write. A race needs its
// mode, difficulty and course set first, then the statistics system initialized, then the race
// recorded and its results read. States run 1 for locked, 2 for open and 3 for completed.
constexpr uint32_t N = zeDIFFICULTY_NEWCOMER, M = zeDIFFICULTY_MASTER, A = zeDIFFICULTY_ACE;
constexpr uint32_t ARC = GAMEMODE_ARCADE, TT = GAMEMODE_TIMETRIAL;

// Looks the block up again on each call, so the result follows the last player selected. The
// pointer goes straight into that block: writing through it sets up a case, reading it checks one.
// A course the block lacks gives null, and the callers dereference at once, so they may only name
// courses the test has written. A mode other than arcade picks the time trial states.
uint32_t* State(const char* course, int reverse, uint32_t difficulty, uint32_t mode) {
  ZeCourseProgress* c = ZeGmPrgFindCourse(ZePStatGetProgression(), course);
  if (!c) return nullptr;
  ZeDirectionProgress& d = c->directions[reverse];
  return mode == ARC ? &d.arcade[difficulty] : &d.trial[difficulty];
}

// One course item with a state, used both ways: as a value to store before the race and as the
// value expected after it.
struct Item {
  const char* course;
  int reverse;
  uint32_t difficulty;
  uint32_t mode;
  uint32_t state;
};

struct CharacterState {
  const char* name;
  uint32_t arcade;
  uint32_t trial;
};

using Progression = PlayerFolder;

// Each row starts from a fresh block, where pacific Newcomer is the one open item in both modes,
// and lays its own states on top. A straight win opens the reverse at the same difficulty; a
// reverse win opens the straight at the next difficulty and, at Newcomer, the next course. So
// pacific(r) Newcomer opens pacific Master and coast Newcomer, while fjords(r) Ace has nothing
// further to open.
TEST_F(Progression, WhatAWonRaceOpens) {
  WriteGame();
  ASSERT_EQ(Open(), 1);
  struct Case {
    const char* what;
    // Only what differs from a fresh block; an empty list means the race is run on pacific
    // Newcomer, which is open from the start.
    std::vector<Item> before;
    uint32_t mode;
    const char* course;
    uint32_t reverse;
    uint32_t difficulty;
    // No row sets a race time, so the time trial rows move the limit instead: 0 still counts as
    // won and -1 does not, which makes the limit inclusive.
    int32_t timeLimit;
    int newProgress;
    std::vector<Item> after;
    // Set only when the following course opens. A new direction or difficulty of the same course
    // leaves it 0.
    int openedNewCourse;
    // 0 for nobody, otherwise the position among the characters locked at the start: selvia is 1
    // and halvor, the fourth of them, is 4.
    int unlocked;
    std::vector<CharacterState> characters;
  } cases[] = {
      {"pacific Newcomer, arcade", {}, ARC, "pacific", 0, N, 225, 1,
       {{"pacific", 0, N, ARC, 3}, {"pacific", 1, N, ARC, 2}, {"pacific", 0, N, TT, 2},
        {"pacific", 1, N, TT, 1}, {"pacific", 0, M, ARC, 1}},
       0, 0, {}},
      {"pacific(r) Newcomer opens pacific Master and coast", {{"pacific", 1, N, ARC, 2}}, ARC,
       "pacific", 1, N, 225, 1,
       {{"pacific", 1, N, ARC, 3}, {"pacific", 0, M, ARC, 2}, {"coast", 0, N, ARC, 2},
        {"coast", 1, N, ARC, 1}, {"pacific", 0, M, TT, 1}},
       1, 0, {}},
      {"a completed target stays completed",
       {{"pacific", 1, N, ARC, 2}, {"pacific", 0, M, ARC, 3}}, ARC, "pacific", 1, N, 225, 1,
       {{"pacific", 0, M, ARC, 3}, {"coast", 0, N, ARC, 2}}, 1, 0, {}},
      {"seaport(r) Newcomer: seaport itself stays completed",
       {{"seaport", 0, N, ARC, 3}, {"seaport", 1, N, ARC, 2}}, ARC, "seaport", 1, N, 225, 1,
       {{"seaport", 1, N, ARC, 3}, {"seaport", 0, M, ARC, 2}, {"seaport", 0, N, ARC, 3}}, 0, 0,
       {}},
      {"coast(r) Master opens coast Ace and selvia", {{"coast", 1, M, ARC, 2}}, ARC, "coast", 1,
       M, 225, 1, {{"coast", 1, M, ARC, 3}, {"coast", 0, A, ARC, 2}}, 0, 1,
       {{"selvia", 2, 1}, {"brenik", 1, 1}}},
      {"coast Master opens coast(r) Master, no character", {{"coast", 0, M, ARC, 2}}, ARC,
       "coast", 0, M, 225, 1, {{"coast", 0, M, ARC, 3}, {"coast", 1, M, ARC, 2}}, 0, 0,
       {{"selvia", 1, 1}}},
      {"fjords(r) Ace opens nothing", {{"fjords", 1, A, ARC, 2}}, ARC, "fjords", 1, A, 225, 1,
       {{"fjords", 1, A, ARC, 3}, {"fjords", 0, A, ARC, 1}, {"seaport", 0, N, ARC, 1}}, 0, 0,
       {{"tal", 1, 1}}},
      {"seaport(r) Master in time trial: halvor in time trial only", {{"seaport", 1, M, TT, 2}},
       TT, "seaport", 1, M, 225, 1, {{"seaport", 1, M, TT, 3}, {"seaport", 0, A, TT, 2}}, 0, 4,
       {{"halvor", 1, 2}}},
      {"an item won before changes nothing",
       {{"pacific", 0, N, ARC, 3}, {"pacific", 1, N, ARC, 1}}, ARC, "pacific", 0, N, 225, 0,
       {{"pacific", 0, N, ARC, 3}, {"pacific", 1, N, ARC, 1}}, 0, 0, {}},
      {"time trial exactly at the limit", {}, TT, "pacific", 0, N, 0, 1,
       {{"pacific", 0, N, TT, 3}, {"pacific", 1, N, TT, 2}, {"pacific", 0, N, ARC, 2}}, 0, 0, {}},
      {"time trial one second over the limit", {}, TT, "pacific", 0, N, -1, 0,
       {{"pacific", 0, N, TT, 2}, {"pacific", 1, N, TT, 1}}, 0, 0, {}},
  };
  int player = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Selecting an unknown name adds that player, so p0, p1 and so on give every row an untouched
    // block and no row inherits what an earlier one opened.
    ASSERT_EQ(ZePStatSelectPlayer(("p" + std::to_string(player++)).c_str()), 1);
    for (const Item& i : c.before) *State(i.course, i.reverse, i.difficulty, i.mode) = i.state;
    ZeGameSetMode(c.mode);
    ZeGameSetDifficulty(c.difficulty);
    SelectCourse(c.course, c.reverse, c.timeLimit);
    ASSERT_EQ(ZePStatSystemInitialize(), 1);
    // The answer is 1 even for a lost time trial or an item won before; whether anything changed
    // is told by the new-progress call after it.
    EXPECT_EQ(ZeGmPrgRecordRace(), 1);
    EXPECT_EQ(ZeGmPrgHasNewProgress(), c.newProgress);
    for (const Item& i : c.after) {
      EXPECT_EQ(*State(i.course, i.reverse, i.difficulty, i.mode), i.state)
          << i.course << (i.reverse ? "(r)" : "") << " difficulty " << i.difficulty << " mode "
          << i.mode;
    }
    EXPECT_EQ(ZeGmPrgOpenedNewCourse(), c.openedNewCourse);
    EXPECT_EQ(ZeGmPrgUnlockedCharacter(), c.unlocked);
    for (const CharacterState& ch : c.characters) {
      ZeCharacterProgress* p = ZeGmPrgFindCharacter(ZePStatGetProgression(), ch.name);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->arcade, ch.arcade) << ch.name;
      EXPECT_EQ(p->trial, ch.trial) << ch.name;
    }
    // A race is recorded once.
    if (c.newProgress) {
      // The second call comes before the uninitialize, within the same race. The next row
      // initializes again and can record once more.
      EXPECT_EQ(ZeGmPrgRecordRace(), 0);
    }
    ZePStatSystemUninitialize();
  }
  // The other players' blocks were not touched by these races.
  ZePStatSelectPlayer("player");
  // The second row opened coast for p1; the default player must still have it locked.
  EXPECT_EQ(*State("coast", 0, N, ARC), 1u);
}

// Completing the last open item completes the game in that mode: just-completed once, and not
// again for another player nor after the flags went through the file.
TEST_F(Progression, TheGameIsCompletedOnce) {
  WriteGame();
  ASSERT_EQ(Open(), 1);
  ZeGameSetMode(ARC);
  ZeGameSetDifficulty(N);
  SelectCourse("pacific", 0);
  // Puts all 30 arcade items of the current player at completed, then sets pacific Newcomer back
  // to open, so one win finishes the mode. Time trial states stay fresh, which the check after the
  // loop relies on.
  auto lastItemLeft = [] {
    for (const char* course : {"pacific", "coast", "subway", "fjords", "seaport"})
      for (int r = 0; r < 2; ++r)
        for (uint32_t d = 0; d < 3; ++d) *State(course, r, d, ARC) = 3;
    *State("pacific", 0, N, ARC) = 2;
  };
  struct Case {
    const char* player;
    int justCompleted;
  } cases[] = {{"one", 1}, {"two", 0}, {"three", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    // Closing writes the file and opening reads it back, so for this player the earlier completion
    // can only be known from what was stored.
    if (std::string(c.player) == "three") Reopen();
    ASSERT_EQ(ZePStatSelectPlayer(c.player), 1);
    lastItemLeft();
    ASSERT_EQ(ZePStatSystemInitialize(), 1);
    ZeCourseItem open{};
    ASSERT_EQ(ZeGmPrgFindOpenCourse(&open), 1);
    EXPECT_STREQ(open.key, "pacific");
    ASSERT_EQ(ZeGmPrgRecordRace(), 1);
    // Completion itself holds for all three players; only the just-completed answer below tells
    // the first time from the later ones.
    EXPECT_EQ(ZeGmPrgCheckCompletion(), 1);
    EXPECT_EQ(ZeGmPrgFindOpenCourse(&open), 0);
    EXPECT_EQ(ZeGmPrgIsJustCompleted(), c.justCompleted);
    ZePStatSystemUninitialize();
  }
  // Time trial is not completed: its first item is still open.
  ZeGameSetMode(TT);
  ZeCourseItem open{};
  EXPECT_EQ(ZeGmPrgFindOpenCourse(&open), 1);
  EXPECT_EQ(open.difficulty, N);
  EXPECT_EQ(open.direction, 0u);
  ZeGameSetMode(ARC);
  // A reset block is a fresh one.
  ZeGmPrgReset(ZePStatGetProgression());
  // The reset undoes the completed states set above: pacific Newcomer is open again and its
  // reverse is locked.
  EXPECT_EQ(*State("pacific", 0, N, ARC), 2u);
  EXPECT_EQ(*State("pacific", 1, N, ARC), 1u);
  EXPECT_EQ(ZeGmPrgFindCharacter(ZePStatGetProgression(), "dorin")->trial, 2u);
}

// Carries a walk's results and its stopping point. With stopAt left at 0 the walk is never
// stopped, because the count is at least 1 when it is compared.
struct Seen {
  std::vector<ZeCourseItem> items;
  size_t stopAt = 0;
  int stopWith = 0;
};

// Returns 2 to go on. The item that reaches stopAt is stored before the stop value is returned, so
// it is part of the count.
int Collect(const ZeCourseItem* item, void* a, void*) {
  auto* seen = static_cast<Seen*>(a);
  seen->items.push_back(*item);
  return seen->items.size() == seen->stopAt ? seen->stopWith : 2;
}

// A data folder without "fjords" and with "subway" straight only: six items per course
// whatever is missing, the missing ones locked placeholders, the order kept.
TEST_F(Progression, TheWalkKeepsSixItemsPerCourse) {
  // The characters are passed out of their fixed order, so the last check shows that the walk sets
  // the order, not the caller.
  WriteGame({{"pacific"}, {"coast"}, {"subway", true, false}, {"seaport"}},
            {"lysa", "nessa", "dorin"});
  ASSERT_EQ(Open(), 1);
  Seen seen;
  ASSERT_EQ(ZeGmPrgForEachCourseItem(Collect, &seen, nullptr), 1);
  ASSERT_EQ(seen.items.size(), 30u);
  const char* courses[] = {"pacific", "coast", "subway", "fjords", "seaport"};
  for (size_t i = 0; i < 30; ++i) {
    const ZeCourseItem& it = seen.items[i];
    const std::string course = courses[i / 6];
    // Directions alternate fastest, then difficulties, then courses. Item 15 is 15 / 6 = 2,
    // subway; 15 % 2 = 1, reverse; 15 % 6 / 2 = 1, the second difficulty: one of the placeholders.
    const uint32_t direction = uint32_t(i % 2), difficulty = uint32_t(i % 6 / 2);
    SCOPED_TRACE(course + " item " + std::to_string(i % 6));
    EXPECT_EQ(it.direction, direction);
    EXPECT_EQ(it.difficulty, difficulty);
    const bool missing = course == "fjords" || (course == "subway" && direction == 1);
    if (missing) {
      EXPECT_STREQ(it.key, "");
      EXPECT_STREQ(it.folder, "");
      EXPECT_EQ(it.description, nullptr);
      EXPECT_EQ(it.arcadeState, 1u);
      EXPECT_EQ(it.trialState, 1u);
      // A placeholder has no description, and the checks below read through that pointer.
      continue;
    }
    EXPECT_EQ(it.key, course + (direction ? "(r)" : ""));
    EXPECT_STRCASEEQ(it.name, course.c_str());
    ASSERT_NE(it.description, nullptr);
    EXPECT_STREQ(it.folder, it.description->folder);
    const uint32_t fresh = i == 0 ? 2 : 1;
    EXPECT_EQ(it.arcadeState, fresh);
    EXPECT_EQ(it.trialState, fresh);
  }
  // A callback's 1 stops the walk with 1, its 3 with 0.
  for (int stopWith : {1, 3}) {
    Seen stop;
    stop.stopAt = 8;
    stop.stopWith = stopWith;
    // A walk that runs to its end also returns 1, so the count of 8 is what proves that the
    // callback's 1 stopped it.
    EXPECT_EQ(ZeGmPrgForEachCourseItem(Collect, &stop, nullptr), stopWith == 1 ? 1 : 0);
    EXPECT_EQ(stop.items.size(), 8u);
  }
  // The characters in the fixed order, with their folders.
  std::vector<std::string> names;
  ZeGmPrgForEachCharacterItem(
      [](const ZeCharacterItem* item, void* a, void*) {
        auto* out = static_cast<std::vector<std::string>*>(a);
        const std::string folder = item->folder;
        // Cuts the test's own folder path off the front. A short or empty folder is kept whole,
        // since substr throws when the searched text is not found. Missing characters are left out
        // of this walk, unlike missing courses, which keep their places.
        out->push_back(std::string(item->name) + ":" + std::to_string(item->arcadeState) + ":" +
                       (folder.size() > 5 ? folder.substr(folder.find("CHARACTR")) : folder));
        return 2;
      },
      &names, nullptr);
  EXPECT_EQ(names, (std::vector<std::string>{"nessa:2:CHARACTR\\nessa", "lysa:2:CHARACTR\\lysa",
                                             "dorin:2:CHARACTR\\dorin"}));
}

// A stored block merges into the fresh one by name: a record the folder lacks is dropped; an
// empty stored key (a file written before the folder had that direction) leaves the direction
// the folder has now in place, locked, and a stored key in another case or of another
// direction does not replace the block's.
TEST_F(Progression, AStoredBlockMergesByName) {
  WriteGame();
  datakit::PlayerFileData d;
  datakit::PlayerRecord p{"player", {0, 0}, {0, 0}, datakit::FullPlayerProgression()};
  auto& courses = p.progression.courses;
  courses[1].reverse.key = "";           // coast(r)
  // The third stored state comes back below as Master in arcade, so these six are not indexed by
  // difficulty alone.
  courses[0].straight.states[2] = 3;     // pacific Master, arcade
  courses[2].straight.key = "SUBWAY";    // another case: its states count
  courses[2].straight.states[0] = 3;
  courses[3].reverse.key = "seaport(r)"; // fjords(r)'s record naming another direction
  courses[3].reverse.states[0] = 3;
  courses.push_back({"lagoon", {"lagoon", {3, 3, 3, 3, 3, 3}}, {}});
  p.progression.trialCompleted = 1;
  d.players = {p};
  ASSERT_TRUE(PutPlayers(d));
  ASSERT_EQ(Open(), 1);
  ZeProgressionBlock* b = ZePStatGetProgression();
  EXPECT_EQ(b->courseCount, 5u);
  EXPECT_EQ(ZeGmPrgFindCourse(b, "lagoon"), nullptr);
  EXPECT_STREQ(ZeGmPrgFindCourse(b, "coast")->directions[1].key, "coast(r)");
  EXPECT_EQ(*State("coast", 1, N, ARC), 1u);
  EXPECT_EQ(*State("pacific", 0, M, ARC), 3u);
  // The stored states were taken over but the spelling was not: the key remains the block's own
  // lower case one.
  EXPECT_STREQ(ZeGmPrgFindCourse(b, "subway")->directions[0].key, "subway");
  EXPECT_EQ(*State("subway", 0, N, ARC), 3u);
  EXPECT_STREQ(ZeGmPrgFindCourse(b, "fjords")->directions[1].key, "fjords(r)");
  // The stored 3 belonged to a key of another direction, so it is not taken over and the item
  // stays locked.
  EXPECT_EQ(*State("fjords", 1, N, ARC), 1u);
  Seen seen;
  ZeGmPrgForEachCourseItem(Collect, &seen, nullptr);
  ASSERT_EQ(seen.items.size(), 30u);
  // Item 7 is 7 / 6 = 1, coast; 7 % 2 = 1, reverse; 7 % 6 / 2 = 0, Newcomer. A description here
  // shows that the direction is a real one and not a placeholder.
  ASSERT_NE(seen.items[7].description, nullptr);  // coast(r) Newcomer
  EXPECT_STREQ(seen.items[7].key, "coast(r)");
  EXPECT_EQ(seen.items[7].arcadeState, 1u);
  EXPECT_STREQ(seen.items[6].key, "coast");
  // The stored flag counts: completing time trial again is not news.
  ZeGameSetMode(TT);
  ASSERT_EQ(ZePStatSystemInitialize(), 1);
  ZeGmPrgMarkCompleted();
  EXPECT_EQ(ZeGmPrgIsJustCompleted(), 0);
  ZeGameSetMode(ARC);
  // The two modes are completed separately: the file held only the time trial flag, so arcade is
  // news within the same session.
  ZeGmPrgMarkCompleted();
  EXPECT_EQ(ZeGmPrgIsJustCompleted(), 1);
  ZeGameSetMode(5);
  // A mode that is neither arcade nor time trial has no flag to set, and the call answers 0.
  EXPECT_EQ(ZeGmPrgMarkCompleted(), 0);
  ZeGameSetMode(ARC);
}

}  // namespace
