// The course and character scan of the game folder (directions, folders that do not count,
// names too long, archives, the progression's order, a record that cannot be allocated), the
// selected course and its time limit, and the character variants.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxmem.h"
#include "game/shell/zecoursekey.h"
#include "game/shell/zegmprg.h"
#include "tests/game/course_effects.h"
#include "tests/game/course_fixture.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/zipwriter.h"

namespace {

// A demo world loaded here takes the course objects' classes, which go after it.
class Scan : public GameFolder {
 protected:
  // This runs after every test of the fixture, also those that load no world. The base class
  // unloads the world again, but it knows nothing of the object classes, so the unload has to come
  // here first: a world still holding floats or trains would otherwise outlive their classes.
  void CloseToolkits() override {
    ZeWorldUnload();
    coursefx::CloseObjects();
    GameFolder::CloseToolkits();
  }
};

// The walk takes a plain callback without captures, so the vector travels through the untyped
// pointer. Returning 0 lets the walk go on to the next record. Keys are copied into strings, so
// the result does not depend on the records staying open.
std::vector<std::string> CourseKeys() {
  std::vector<std::string> keys;
  ZeCourseDescriptionForEach(
      [](ZeCourseDescription* c, void* v, void*) {
        static_cast<std::vector<std::string>*>(v)->push_back(c->key);
        return 0;
      },
      &keys, nullptr);
  return keys;
}

// Works as CourseKeys does, over the character list, and keeps the list's order.
std::vector<std::string> CharacterNames() {
  std::vector<std::string> names;
  ZeCharacterDescriptionForEach(
      [](ZeCharacterDescription* c, void* v, void*) {
        static_cast<std::vector<std::string>*>(v)->push_back(c->name);
        return 0;
      },
      &names, nullptr);
  return names;
}

// What the demo data holds: ten course records in the course-key order, the first four
// characters in the character order, and the first course's world loads.
TEST_F(Scan, TheDemoDataListsTenCoursesFourCharactersAndPacificLoads) {
  ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
  ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
  ASSERT_EQ(ZeCharacterDescriptionSystemOpen(), 1);
  std::vector<std::string> expected;
  // The expectation comes from the key order itself: five course folders with two directions each
  // give the ten keys.
  for (int i = 0; i < zeCOURSE_KEY_COUNT; ++i) expected.push_back(ZeCourseKeyAt(i));
  EXPECT_EQ(CourseKeys(), expected);
  EXPECT_EQ(CharacterNames(), (std::vector<std::string>{"nessa", "gavrilo", "lysa", "dorin"}));

  ZeCourseDescription* pacific = ZeCourseDescriptionFind("pacific");
  ASSERT_NE(pacific, nullptr);
  EXPECT_EQ(pacific->reverse, 0u);
  EXPECT_STREQ(pacific->name, "pacific");
  // The record holds the course's root folder; the direction is kept only in the reverse flag, so
  // both records of a course share this path.
  EXPECT_EQ(std::string(pacific->folder), EnginePath("DATA/LEVELS/pacific"));
  ZeCourseDescription* back = ZeCourseDescriptionFind("pacific(r)");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->reverse, 1u);
  EXPECT_STREQ(back->folder, pacific->folder);
  EXPECT_EQ(ZeCourseDescriptionFind("PACIFIC"), nullptr) << "keys compare exactly";
  EXPECT_EQ(ZeCourseDescriptionFind("COMMON"), nullptr);

  // From here the test does by hand what selecting a course needs. Name, folder, course table and
  // direction path must be in place before ZeWorldLoad, which returns 0 when no table is loaded.
  ZeCourseDescriptionSetName(pacific->name);
  ZeCourseDescriptionSetFolder(pacific->folder);
  LoadCourseTable("pacific");
  SearchDirection("pacific", false);
  ASSERT_EQ(ZeWorldSystemOpen(), 1);
  // The classes must exist before the load, since the demo world's scene objects are made from
  // them.
  ASSERT_TRUE(coursefx::OpenObjects());
  ASSERT_EQ(ZeWorldLoad(), 1);
  EXPECT_NE(VxLandscapeGet(), nullptr);
  ASSERT_EQ(ZeWorldPostconvert(), 1);
  ASSERT_EQ(ZeCourseDescriptionInitialize(), 1);
  EXPECT_EQ(ZeCourseDescriptionGetLapCount(), 2);
  EXPECT_EQ(ZeCourseDescriptionGetCoursePath()->count, 16u);
  // 159 s at 20 m/s is 3180 m, so one lap of the oval is about 1590 m.
  EXPECT_EQ(ZeCourseDescriptionGetTimeLimit(), 159) << "two laps of the oval at 20 m/s";
}

TEST_F(Scan, DirectionsAreFoundByTheirWorldFile) {
  // The two flags ask for the straight and the reverse direction, in that order, so coast gets
  // only its straight one and subway only its reverse one.
  ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), "coast", true, false));
  ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), "fjords", true, true));
  ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), "subway", false, true));
  // A folder in the place of the world file, and a course folder without directions.
  ASSERT_TRUE(datakit::MakeFolderPath(Levels() + "/seaport/STRAIGHT/COM/seaport.ob"));
  ASSERT_TRUE(datakit::MakeFolderPath(Levels() + "/COMMON/COM"));
  // A loose file among the course folders.
  ASSERT_TRUE(datakit::WriteFileBytes(Levels() + "/readme.ob", {1, 2, 3}));
  ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
  // Coast gives one key, subway one and fjords two. Fjords was written before subway but is listed
  // after it, so the key order decides and not the order of creation. A reverse direction stands
  // without its straight one.
  EXPECT_EQ(CourseKeys(), (std::vector<std::string>{"coast", "subway(r)", "fjords", "fjords(r)"}));
  EXPECT_EQ(ZeCourseDescriptionGetCount(), 4u);
}

// Folder names of 20 characters are the longest a high-score key and a widget ID hold.
TEST_F(Scan, OverlongNamesAreSkippedWithAMessage) {
  // Each pair sits on both sides of a limit: 20 characters pass and 21 do not for a course, 63
  // pass and 64 do not for a character.
  const std::string twenty(20, 'k'), twentyOne(21, 'k');
  const std::string character63(63, 'c'), character64(64, 'c');
  ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), twenty, true, false));
  ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), twentyOne, true, true));
  ASSERT_TRUE(datakit::WriteCharacterFolder(Characters(), character63));
  ASSERT_TRUE(datakit::WriteCharacterFolder(Characters(), character64));
  ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
  ASSERT_EQ(ZeCharacterDescriptionSystemOpen(), 1);
  // The too long course has both directions on disk and neither appears, because the folder name
  // is refused as a whole.
  EXPECT_EQ(CourseKeys(), std::vector<std::string>{twenty});
  EXPECT_EQ(CharacterNames(), std::vector<std::string>{character63});
  EXPECT_TRUE(Logged("Course folder"));
  EXPECT_TRUE(Logged(twentyOne + "' is skipped"));
  EXPECT_TRUE(Logged(character64 + "' is skipped"));
}

// Courses outside the order go after the known ones, in the order the folder lists them.
TEST_F(Scan, ListsFollowTheProgressionOrder) {
  // Three courses with two directions and coast with one make the seven keys expected below.
  for (const char* c : {"seaport", "lagoon", "coast", "pacific"})
    ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), c, true, std::string(c) != "coast"));
  for (const char* c : {"dorin", "zed", "nessa", "halvor"})
    ASSERT_TRUE(datakit::WriteCharacterFolder(Characters(), c));
  ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
  ASSERT_EQ(ZeCharacterDescriptionSystemOpen(), 1);
  const std::vector<std::string> keys = CourseKeys();
  ASSERT_EQ(keys.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5),
            (std::vector<std::string>{"pacific", "pacific(r)", "coast", "seaport", "seaport(r)"}));
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 5, keys.end()),
            (std::vector<std::string>{"lagoon", "lagoon(r)"}));
  // Nessa and dorin have places in the character order; halvor and zed have none and follow them,
  // although zed was written before nessa.
  EXPECT_EQ(CharacterNames(), (std::vector<std::string>{"nessa", "dorin", "halvor", "zed"}));
}

TEST_F(Scan, ACourseOnlyInTheArchiveIsFound) {
  // Paths inside the archive begin below DATA, where the archive itself lies, so LEVELS/subway
  // here stands for DATA/LEVELS/subway on disk.
  datakit::ZipWriter zip;
  zip.AddFile("LEVELS/subway/STRAIGHT/COM/subway.ob",
              datakit::CourseWorldFile({{"Waypoint", datakit::RingRoute(12, 50), 1}}));
  zip.AddFile("LEVELS/subway/COM/course.csv", datakit::CourseTableCsv({}));
  // Five bytes of text are enough for a character to be listed: the scan goes by the file being
  // there, not by what it holds.
  zip.AddFile("CHARACTR/lysa/COM/lysa.ob", std::string("clump"));
  ASSERT_TRUE(datakit::MakeFolderPath(dir_ + "/DATA"));
  ASSERT_TRUE(zip.Save(dir_ + "/DATA/DATA.ZIP"));
  ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), "coast", false, true));
  // The files were written after the fixture's set-up, so path lookups remembered from before are
  // dropped.
  plat::PathCacheClear();
  // The archive is opened ahead of both scans, because a scan runs once, inside its system's open.
  ASSERT_EQ(ZeZipSystemOpen(), 1);
  EXPECT_EQ(ZeZipIsOpen(), 1);
  ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
  ASSERT_EQ(ZeCharacterDescriptionSystemOpen(), 1);
  // One course comes from disk and one from the archive, merged into a single list in key order.
  EXPECT_EQ(CourseKeys(), (std::vector<std::string>{"coast(r)", "subway"}));
  EXPECT_EQ(CharacterNames(), std::vector<std::string>{"lysa"});
}

// Counts messages, not occurrences: a message holding the text twice adds one. The captured log
// keeps growing through a test, so callers compare counts from before and after a step.
int CountLogged(const std::string& text) {
  int n = 0;
  for (const auto& m : plat::LogCaptured()) n += m.find(text) != std::string::npos;
  return n;
}

// Fails each heap request of the open in turn up to the first that a record makes; the count
// of records then left. A scan that went on after the failure would keep all but one.
template <typename Open, typename Count, typename Close>
std::vector<uint32_t> CountsWhenARecordFails(Open open, Count count, Close close,
                                             const char* message, std::vector<int>* results) {
  std::vector<uint32_t> counts;
  // The bound only stops the loop if the message never comes. The result is then empty and fails
  // the caller's comparison.
  for (uint32_t failAt = 1; failAt < 2000; ++failAt) {
    // Taken anew for each attempt, so a message from an earlier one is not mistaken for this
    // one's.
    const int before = CountLogged(message);
    VxMemInjectFailure(failAt);
    const int opened = open();
    const bool injected = CountLogged(message) > before;
    // Disarmed before anything else allocates; a failure still pending when the open made fewer
    // requests would otherwise strike later code.
    VxMemInjectFailure(0);
    if (injected) {
      // Read before the close below, which drops the records.
      counts.push_back(count());
      results->push_back(opened);
    }
    // Closed even when the open failed, so the next attempt starts from nothing.
    close();
    if (!counts.empty()) break;
  }
  return counts;
}

// Ten course records and nine characters: the ninth record needs a second pool block, the
// first heap request a record makes; the scan ends there and keeps the eight it had.
TEST_F(Scan, ARecordThatCannotBeAllocatedEndsTheScan) {
  // Five folders with two directions give ten records. A scan that merely skipped the failed ninth
  // would end with nine, so a count of eight shows that it stopped.
  for (const char* c : {"pacific", "coast", "subway", "fjords", "seaport"})
    ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), c, true, true));
  for (const char* c :
       {"nessa", "gavrilo", "lysa", "dorin", "selvia", "brenik", "tal", "halvor", "ilse"})
    ASSERT_TRUE(datakit::WriteCharacterFolder(Characters(), c));
  std::vector<int> opened;
  EXPECT_EQ(CountsWhenARecordFails(ZeCourseDescriptionSystemOpen, ZeCourseDescriptionGetCount,
                                   ZeCourseDescriptionSystemClose, "the course scan ends", &opened),
            (std::vector<uint32_t>{8}));
  EXPECT_EQ(opened, (std::vector<int>{1})) << "the courses found stay usable";
  // The helper appends its results, so the course scan's entry has to go first.
  opened.clear();
  EXPECT_EQ(CountsWhenARecordFails(ZeCharacterDescriptionSystemOpen,
                                   ZeCharacterDescriptionGetCount,
                                   ZeCharacterDescriptionSystemClose, "the character scan ends",
                                   &opened),
            (std::vector<uint32_t>{8}));
  EXPECT_EQ(opened, (std::vector<int>{0})) << "the characters count as open only when whole";
}

TEST_F(Scan, SelectedCourseDefaultsCaseAndDirectionFolder) {
  // The game folder holds no courses here. The open still succeeds, and the selection reads as the
  // built-in default.
  ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
  char text[zeFOLDER_SIZE];
  ZeCourseDescriptionGetName(text, sizeof text);
  EXPECT_STREQ(text, "PACIFIC");
  ZeCourseDescriptionGetFolder(text, sizeof text);
  EXPECT_STREQ(text, "DATA\\LEVELS\\PACIFIC");
  EXPECT_EQ(ZeCourseDescriptionIsReverse(), 0u);
  ZeCourseDescriptionSetName("Coast");
  ZeCourseDescriptionSetFolder("\\tmp\\game\\DATA\\LEVELS\\coast");
  ZeCourseDescriptionSetReverse(1);
  // Name and folder come back in upper case however they were set, unlike the keys and names in
  // the scanned records.
  ZeCourseDescriptionGetName(text, sizeof text);
  EXPECT_STREQ(text, "COAST");
  ZeCourseDescriptionGetDirectionFolder(text, sizeof text);
  EXPECT_STREQ(text, "\\TMP\\GAME\\DATA\\LEVELS\\COAST\\REVERSE");
  ZeCourseDescriptionSetReverse(0);
  ZeCourseDescriptionGetDirectionFolder(text, sizeof text);
  EXPECT_STREQ(text, "\\TMP\\GAME\\DATA\\LEVELS\\COAST\\STRAIGHT");
  char small[4];
  // "COAST" with its terminator needs six bytes, so a buffer of four makes the call return 0.
  EXPECT_EQ(ZeCourseDescriptionGetName(small, sizeof small), 0);
  // The character keeps its case.
  ZeCharacterDescriptionSetName("Nessa");
  ZeCharacterDescriptionGetName(text, sizeof text);
  EXPECT_STREQ(text, "Nessa");
}

// The time limit of the difficulty's section, 225 s without one.
TEST_F(Scan, TimeLimitByDifficulty) {
  datakit::CourseTableData partial;
  // Leaves this course's table without any time limit section, which is what brings out the
  // default.
  partial.timeLimits.reset();
  ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), "coast", true, false));
  ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), "subway", true, false, partial));
  ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
  SearchDirection("coast", false);
  ASSERT_EQ(ZeWorldSystemOpen(), 1);
  ZeCourseDescriptionSetName("coast");
  ASSERT_EQ(ZeWorldLoad(), 0) << "no table loaded yet";
  LoadCourseTable("coast");
  ASSERT_EQ(ZeWorldLoad(), 1);
  struct Case {
    uint32_t difficulty;
    int32_t limit, minutes, seconds;
  } const cases[] = {{0, 240, 4, 0}, {1, 210, 3, 30}, {2, 180, 3, 0}};
  for (const Case& c : cases) {
    // Set before ZeCourseDescriptionInitialize, which picks the limit; each round releases the
    // description before the next one initializes it again.
    ZeGameSetDifficulty(c.difficulty);
    ASSERT_EQ(ZeCourseDescriptionInitialize(), 1);
    EXPECT_EQ(ZeCourseDescriptionGetTimeLimit(), c.limit);
    int32_t m = -1, s = -1;
    ZeCourseDescriptionGetTimeLimitMinSec(&m, &s);
    EXPECT_EQ(m, c.minutes);
    EXPECT_EQ(s, c.seconds);
    ZeCourseDescriptionRelease();
  }
  // Coast's table has to go, or its time limit sections could still answer for subway. Subway's
  // world is never loaded, as the limit needs only the table.
  VxTableListDestroyAll();
  LoadCourseTable("subway");
  ZeGameSetDifficulty(1);
  ASSERT_EQ(ZeCourseDescriptionInitialize(), 1);
  EXPECT_EQ(ZeCourseDescriptionGetTimeLimit(), 225);
  int32_t m = -1, s = -1;
  ZeCourseDescriptionGetTimeLimitMinSec(&m, &s);
  EXPECT_EQ(m, 3);
  // 225 s is 3 * 60 + 45.
  EXPECT_EQ(s, 45);
  ZeCourseDescriptionRelease();
  // The difficulty is global and outlives the test, so it is put back to 0.
  ZeGameSetDifficulty(0);
}

TEST_F(Scan, VariantsLeaveOutTheSelectedCharacter) {
  ASSERT_TRUE(datakit::WriteDemoGameData(dir_));
  ASSERT_EQ(ZeCharacterDescriptionSystemOpen(), 1);
  ASSERT_EQ(ZeChVarSystemOpen(), 1);
  struct Case {
    const char* selected;
    std::vector<std::string> variants;  // by index from 1
  } const cases[] = {
      {"gavrilo", {"nessa", "lysa", "dorin"}},
      {"dorin", {"nessa", "gavrilo", "lysa"}},
      {"Nessa", {"nessa", "gavrilo", "lysa", "dorin"}},  // names compare exactly
      {"", {"nessa", "gavrilo", "lysa", "dorin"}},
  };
  for (const Case& c : cases) {
    // The selection is read when the list is built, so it must come first. With "gavrilo"
    // selected, four characters leave three variants; "Nessa" matches none of them, so all four
    // stay.
    ZeCharacterDescriptionSetName(c.selected);
    ASSERT_EQ(ZeChVarBuild(), 1);
    ASSERT_EQ(ZeChVarGetCount(), c.variants.size()) << c.selected;
    for (uint32_t i = 0; i < c.variants.size(); ++i) {
      char name[zeCHARACTER_NAME_SIZE], folder[zeFOLDER_SIZE];
      // Variants count from 1, hence i + 1 against the zero-based expectation.
      ASSERT_EQ(ZeChVarGetVariant(i + 1, name, folder), 1);
      EXPECT_EQ(name, c.variants[i]) << c.selected << " " << i + 1;
      EXPECT_EQ(std::string(folder), EnginePath("DATA/CHARACTR/" + c.variants[i]));
    }
    // Filled beforehand, so the empty strings below prove that a refused index clears both
    // outputs.
    char name[zeCHARACTER_NAME_SIZE] = "x", folder[zeFOLDER_SIZE] = "x";
    EXPECT_EQ(ZeChVarGetVariant(0, name, folder), 0);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(folder, "");
    // One past the last variant is refused just as index 0 is.
    EXPECT_EQ(ZeChVarGetVariant(uint32_t(c.variants.size()) + 1, name, folder), 0);
    ZeChVarFree();
    EXPECT_EQ(ZeChVarGetCount(), 0u);
  }
}

TEST(ChVar, BoatNames) {
  struct Case {
    const char* name;
    const char* boat;
  } const cases[] = {{"nessa", "nebt"}, {"a", "abt"}, {"", "bt"}, {"Lysa", "Lybt"}};
  // The boat name is up to two leading letters of the character's name, case kept, followed by
  // "bt". A one-letter name gives "abt" and an empty one just "bt".
  for (const Case& c : cases) {
    char out[16];
    ASSERT_EQ(ZeChVarGetBoatName(c.name, out, sizeof out), 1);
    EXPECT_STREQ(out, c.boat);
  }
}

}  // namespace
