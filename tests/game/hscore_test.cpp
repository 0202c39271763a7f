// High-score tables: where a time goes into a list, and which times of a race are filed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shell/zehscore.h"
#include "game/shell/zepstat.h"
#include "tests/game/playerfile_fixture.h"

namespace {

struct Entry {
  std::string name;
  float time;
  bool operator==(const Entry& o) const { return name == o.name && time == o.time; }
};

std::vector<Entry> Entries(const ZeHighScoreList& list) {
  std::vector<Entry> out;
  for (ZeHighScoreTime* t = list.first; t; t = t->next) out.push_back({t->name, t->time});
  return out;
}

void PrintTo(const Entry& e, std::ostream* os) { *os << e.name << ":" << e.time; }

using HighScores = PlayerFolder;

TEST_F(HighScores, WhereATimeGoes) {
  WriteGame();
  ASSERT_EQ(Open(), 1);
  const std::vector<Entry> full = {{"a", 10}, {"b", 20}, {"c", 30}, {"d", 40},
                                   {"e", 50}, {"f", 60}, {"g", 70}};
  struct Case {
    const char* what;
    std::vector<Entry> before;
    Entry time;
    int inserted;
    std::vector<Entry> after;
  } cases[] = {
      {"an equal time goes after", {{"a", 40}, {"b", 50}, {"c", 60}}, {"new", 50}, 1,
       {{"a", 40}, {"b", 50}, {"new", 50}, {"c", 60}}},
      {"into an empty list", {}, {"new", 5}, 1, {{"new", 5}}},
      {"the slowest of a short list", {{"a", 1}}, {"new", 2}, 1, {{"a", 1}, {"new", 2}}},
      {"equal to the slowest of a full list", full, {"new", 70}, 0, full},
      {"slower than a full list", full, {"new", 99}, 0, full},
      {"faster than the slowest drops it", full, {"new", 65}, 1,
       {{"a", 10}, {"b", 20}, {"c", 30}, {"d", 40}, {"e", 50}, {"f", 60}, {"new", 65}}},
      {"the fastest", full, {"new", 1}, 1,
       {{"new", 1}, {"a", 10}, {"b", 20}, {"c", 30}, {"d", 40}, {"e", 50}, {"f", 60}}},
      {"a long name is cut", {}, {"abcdefghij", 3}, 1, {{"abcdefg", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZeHScoreClearTables(ZePStatGetHighScores());
    ZeHighScoreList& list = ZePStatGetHighScores()->arcade[0].lists[0];
    for (const Entry& e : c.before) ASSERT_EQ(ZeHScoreInsert(&list, e.name.c_str(), e.time), 1);
    EXPECT_EQ(ZeHScoreInsert(&list, c.time.name.c_str(), c.time.time), c.inserted);
    EXPECT_EQ(Entries(list), c.after);
    EXPECT_EQ(list.count, c.after.size());
    ASSERT_NE(list.last, nullptr);
    EXPECT_EQ(list.last->next, nullptr);
    EXPECT_EQ(list.last->time, c.after.back().time);
  }
}

// What a race files when the course is left: the faster of two finished runs, nothing for a
// race left unfinished, each mode and direction in its own entry, under the current name.
TEST_F(HighScores, WhatARaceFiles) {
  WriteGame();
  ASSERT_EQ(Open(), 1);
  ASSERT_EQ(ZePStatSelectPlayer("ann"), 1);
  struct Run {
    uint32_t mode;
    const char* course;
    uint32_t reverse;
    std::vector<float> finished;  // times noted (kind 1) before the course is left
  } runs[] = {
      {GAMEMODE_ARCADE, "pacific", 0, {80.0f, 75.5f}},
      {GAMEMODE_ARCADE, "pacific", 0, {}},
      {GAMEMODE_ARCADE, "pacific", 0, {90.0f}},
      {GAMEMODE_TIMETRIAL, "pacific", 1, {70.0f, 72.0f}},
      {GAMEMODE_ARCADE, "seaport", 1, {}},
  };
  for (const Run& r : runs) {
    ZeGameSetMode(r.mode);
    SelectCourse(r.course, r.reverse);
    ASSERT_EQ(ZePStatSystemInitialize(), 1);
    for (float t : r.finished) ZeHScoreNoteTime(1, t);
    ZeHScoreNoteTime(5, 1.0f);  // no such kind
    ZePStatSystemUninitialize();
  }
  ZeGameSetMode(GAMEMODE_ARCADE);
  EXPECT_EQ(Entries(ZeHScoreFind("pacific", 0)->lists[0]),
            (std::vector<Entry>{{"ann", 75.5f}, {"ann", 90.0f}}));
  EXPECT_EQ(ZeHScoreFind("pacific", 1)->lists[0].count, 0u);
  EXPECT_EQ(Entries(ZeHScoreFind("pacific(r)", 1)->lists[0]), (std::vector<Entry>{{"ann", 70}}));
  EXPECT_EQ(ZeHScoreFind("pacific(r)", 0)->lists[0].count, 0u);
  EXPECT_EQ(ZeHScoreFind("seaport(r)", 0)->lists[0].count, 0u);
  for (uint32_t mode : {0u, 1u})
    for (const char* key : {"pacific", "pacific(r)"})
      EXPECT_EQ(ZeHScoreFind(key, mode)->lists[1].count, 0u);  // nothing adds to the second
  // Leaving a course twice files once.
  SelectCourse("coast", 0);
  ASSERT_EQ(ZePStatSystemInitialize(), 1);
  ZeHScoreNoteTime(1, 50.0f);
  ZePStatSystemUninitialize();
  ZePStatSystemUninitialize();
  EXPECT_EQ(ZeHScoreFind("coast", 0)->lists[0].count, 1u);
}

// A course the tables do not know (its folder came after they were built) files nothing.
TEST_F(HighScores, AnUnknownCourseFilesNothing) {
  WriteGame();
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(ZeHScoreFind("lagoon", 0), nullptr);
  EXPECT_EQ(ZeHScoreFind("lagoon", 1), nullptr);
  EXPECT_NE(ZeHScoreFind("PACIFIC(R)", 7), nullptr);  // any other mode: the time-trial table
  SelectCourse("lagoon", 0);
  ASSERT_EQ(ZePStatSystemInitialize(), 1);
  ZeHScoreNoteTime(1, 50.0f);
  ZePStatSystemUninitialize();
  ZeHighScoreTable* t = ZePStatGetHighScores();
  for (uint32_t i = 0; i < t->count; ++i) EXPECT_EQ(t->arcade[i].lists[0].count, 0u) << i;
}

}  // namespace
