// The fixed course and character tables: keys made and split, and the orders the course and
// character lists are sorted by.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/shell/zecoursekey.h"
#include "game/shell/zegmprg.h"

namespace {

// The suffix depends on reverse being exactly 1, not merely nonzero: 2 and -1 give the plain name.
// No table lookup happens here, so "Seaport" keeps its capital and an empty name still yields
// "(r)".
TEST(CourseKey, MakeAppendsTheSuffixOnlyForReverseOne) {
  struct Case {
    const char* name;
    int reverse;
    const char* key;
  } const cases[] = {
      {"coast", 1, "coast(r)"}, {"coast", 0, "coast"}, {"coast", 2, "coast"},
      {"coast", -1, "coast"},   {"Seaport", 1, "Seaport(r)"}, {"", 1, "(r)"},
  };
  for (const Case& c : cases) {
    char out[zeCOURSE_KEY_SIZE];
    EXPECT_EQ(ZeCourseKeyMake(c.name, c.reverse, out), 1);
    EXPECT_STREQ(out, c.key) << c.name << " " << c.reverse;
  }
}

TEST(CourseKey, MakeCutsToTheBuffer) {
  // Room for the five letters of "coast" and the terminator, so the whole suffix is cut. The 'x'
  // fill makes sure the terminator comes from the call.
  char out[6];
  memset(out, 'x', sizeof out);
  ZeCourseKeyMake("coast", 1, out, sizeof out);
  EXPECT_STREQ(out, "coast");
  const std::string longName(400, 'a');
  char key[zeCOURSE_KEY_SIZE];
  ZeCourseKeyMake(longName.c_str(), 1, key);
  EXPECT_EQ(strlen(key), zeCOURSE_KEY_SIZE - 1);
}

// Matching ignores case, and the parts come back in the table's lower case, unlike making a key,
// which keeps the caller's letters.
TEST(CourseKey, SplitGivesTheTableSpelling) {
  struct Case {
    const char* key;
    const char* base;
    const char* suffix;
  } const cases[] = {
      {"Coast(R)", "coast", "(r)"},   {"coast", "coast", ""},     {"PACIFIC", "pacific", ""},
      {"seaport(r)", "seaport", "(r)"}, {"fjords(R)", "fjords", "(r)"},
  };
  for (const Case& c : cases) {
    char base[zeCOURSE_KEY_SIZE] = "";
    char suffix[zeCOURSE_SUFFIX_SIZE] = "";
    ASSERT_EQ(ZeCourseKeySplit(c.key, base, suffix), 1) << c.key;
    EXPECT_STREQ(base, c.base) << c.key;
    EXPECT_STREQ(suffix, c.suffix) << c.key;
  }
  // A caller that needs only the base may pass null for the suffix.
  char base[zeCOURSE_KEY_SIZE] = "";
  EXPECT_EQ(ZeCourseKeySplit("subway(r)", base, nullptr), 1);
  EXPECT_STREQ(base, "subway");
}

TEST(CourseKey, SplitRefusesKeysOutsideTheTable) {
  // "(r)" is what an empty name makes, yet it is refused here: a made key splits only if its base
  // is in the table.
  for (const char* key : {"lagoon", "coast(r", "coast (r)", "coast(r)(r)", "", "(r)"}) {
    // A refusal must leave both buffers untouched; "kept" would reveal a partial write.
    char base[zeCOURSE_KEY_SIZE] = "kept";
    char suffix[zeCOURSE_SUFFIX_SIZE] = "kept";
    EXPECT_EQ(ZeCourseKeySplit(key, base, suffix), 0) << key;
    EXPECT_STREQ(base, "kept");
    EXPECT_STREQ(suffix, "kept");
  }
  EXPECT_EQ(ZeCourseKeySplit(nullptr, nullptr, nullptr), 0);
}

// Every key of the table is made from its own split, and its order is its row.
TEST(CourseKey, TableRoundTripsAndOrdersByRow) {
  for (int i = 0; i < zeCOURSE_KEY_COUNT; ++i) {
    const char* key = ZeCourseKeyAt(i);
    ASSERT_NE(key, nullptr);
    char base[zeCOURSE_KEY_SIZE], suffix[zeCOURSE_SUFFIX_SIZE], made[zeCOURSE_KEY_SIZE];
    ASSERT_EQ(ZeCourseKeySplit(key, base, suffix), 1);
    // Any suffix is turned into 1, the one value that appends it again.
    ZeCourseKeyMake(base, suffix[0] ? 1 : 0, made);
    EXPECT_STREQ(made, key);
    EXPECT_EQ(ZeGmPrgCourseOrder(key), i);
    // Forward courses take the even rows and their reverses the odd ones after them, as with
    // "seaport" at 8 and "seaport(r)" at 9.
    EXPECT_EQ(i % 2 == 1, suffix[0] != 0) << key;
  }
  EXPECT_EQ(ZeCourseKeyAt(-1), nullptr);
  EXPECT_EQ(ZeCourseKeyAt(zeCOURSE_KEY_COUNT), nullptr);
}

// An unknown name gets the table's length, 10 for courses and 8 for characters, so it sorts after
// every known one. Case is ignored but a trailing space is not: "tal" is 6, "tal " is 8.
TEST(GmPrgOrder, CoursesAndCharacters) {
  struct Case {
    const char* name;
    int course;
    int character;
  } const cases[] = {
      {"pacific", 0, 8},   {"PACIFIC(R)", 1, 8}, {"seaport(r)", 9, 8}, {"Seaport", 8, 8},
      {"lagoon", 10, 8},   {"", 10, 8},          {"nessa", 10, 0},     {"Gavrilo", 10, 1},
      {"LYSA", 10, 2},     {"dorin", 10, 3},     {"selvia", 10, 4},    {"brenik", 10, 5},
      {"tal", 10, 6},      {"halvor", 10, 7},    {"tal ", 10, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZeGmPrgCourseOrder(c.name), c.course) << c.name;
    EXPECT_EQ(ZeGmPrgCharacterOrder(c.name), c.character) << c.name;
  }
  // Null is ordered like an unknown name.
  EXPECT_EQ(ZeGmPrgCourseOrder(nullptr), 10);
  EXPECT_EQ(ZeGmPrgCharacterOrder(nullptr), 8);
  EXPECT_STREQ(ZeGmPrgCharacterAt(3), "dorin");
  EXPECT_EQ(ZeGmPrgCharacterAt(8), nullptr);
}

}  // namespace
