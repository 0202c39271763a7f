/*
 * Checks the engine's string helpers: splitting and rebuilding file names, matching patterns,
 * narrowing wide text, copying within a size limit and parsing numbers from text. Most tests walk
 * a table of inputs and expected results, with a trace naming the failing row. Output variables
 * start from a recognisable value, so a test can tell a result that was written from one left
 * alone. Only the path spec tests open the engine's common layer, because that match takes
 * temporary copies whose count they watch; they close it again at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstring.h"
#include "platform/log.h"
#include "tests/core/locale_fixture.h"

namespace {

TEST(Strings, FileTitleAndExtension) {
  struct Case {
    const char* path;
    const char* title;
    const char* extension;
  } cases[] = {
      {"DATA\\LEVELS\\lake.csv", "lake", "csv"},
      {"lake.tar.gz", "lake", "gz"},
      {"noext", "noext", ""},
      {"data.v1\\file", "file", ""},
      {"DATA\\", "", ""},
      {"", "", ""},
      {"trail.", "trail", ""},
      {"DATA\\.hidden", "", "hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char out[64] = "junk";
    VxStringGetFileTitle(c.path, out, sizeof out);
    EXPECT_STREQ(out, c.title);
    // The answer is 1 exactly when there is an extension. Without one the output must still be
    // emptied, since at this point it holds the title from the call above.
    EXPECT_EQ(VxStringGetExtension(c.path, out, sizeof out), c.extension[0] ? 1 : 0);
    EXPECT_STREQ(out, c.extension);
  }
  // A small destination is filled and terminated, never overrun.
  char small[5];
  std::memset(small, 'x', sizeof small);
  // A size of 4 leaves room for three characters and the terminator, and the answer 0 reports the
  // cut. The fifth byte lies beyond the stated size and must keep its 'x'.
  EXPECT_EQ(VxStringGetFileTitle("LEVELS\\longtitle.bmp", small, 4), 0);
  EXPECT_STREQ(small, "lon");
  EXPECT_EQ(small[4], 'x');
}

TEST(Strings, RemoveExtensionCutsAtTheFirstDotOfTheName) {
  struct Case {
    const char* path;
    const char* cut;  // null: no cut
  } cases[] = {
      {"DATA\\LEVELS\\lake.csv", "DATA\\LEVELS\\lake"},
      {"a.b.c", "a"},
      {"data.v1\\file", nullptr},
      {"plain", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string s = c.path;
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back(0);
    char* at = VxStringRemoveExtension(buf.data());
    if (c.cut) {
      ASSERT_NE(at, nullptr);
      // The returned pointer marks the place of the cut inside the caller's buffer: for "a.b.c" it
      // is offset 1, where the first dot stood.
      EXPECT_EQ(at - buf.data(), std::ptrdiff_t(std::strlen(c.cut)));
      EXPECT_STREQ(buf.data(), c.cut);
    } else {
      EXPECT_EQ(at, nullptr);
      EXPECT_STREQ(buf.data(), c.path);
    }
  }
}

// The number takes at least two digits, and the stem is shortened so that both fit in eight
// characters. LONGNAME with 7 keeps six letters and gives LONGNA07; with 123 it keeps five and
// gives LONGN123. The folder does not count towards the eight, and everything from the first dot
// of the name is kept.
TEST(Strings, NumberedAndMaskNames) {
  struct Case {
    const char* name;
    int number;
    const char* expected;
  } cases[] = {
      {"LONGNAME.BMP", 7, "LONGNA07.BMP"},
      {"A.BMP", 7, "A07.BMP"},
      {"SHOTS\\SCREENSHOT.BMP", 12, "SHOTS\\SCREEN12.BMP"},
      {"NAME", 3, "NAME03"},
      {"LONGNAME.BMP", 123, "LONGN123.BMP"},
      {"x.tar.gz", 0, "x00.tar.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[64];
    EXPECT_EQ(VxStringMakeNumberedName(c.name, c.number, out, sizeof out), 1);
    EXPECT_STREQ(out, c.expected);
  }
  char tight[8];
  // The full result LONGNA07.BMP needs 13 bytes. Eight bytes hold its first seven characters and
  // the terminator, and the answer is 0.
  EXPECT_EQ(VxStringMakeNumberedName("LONGNAME.BMP", 7, tight, sizeof tight), 0);
  EXPECT_STREQ(tight, "LONGNA0");

  char tree[] = "DATA\\tree.bmp";
  EXPECT_EQ(VxStringMakeMaskName(tree), 1);
  EXPECT_STREQ(tree, "DATA\\tree.bmm");
  char folder[] = "data.v1\\tree";
  EXPECT_EQ(VxStringMakeMaskName(folder), 0);
  EXPECT_STREQ(folder, "data.v1\\tree");
}

// Wildcards: case-sensitive, "*" any run; path specs: case-insensitive, name and
// extension matched apart.
TEST(Strings, WildcardAndPathSpecTable) {
  // A question mark is an ordinary character here, so it matches only itself. The long row of a's
  // fails only on the final letter, after every star could have been placed in a great many ways;
  // a matcher that tries all of them would become very slow on it.
  struct Wild {
    const char* text;
    const char* pattern;
    int expected;
  } wild[] = {
      {"ABC", "ABC*", 1},
      {"ABC", "ABC", 1},
      {"ABC", "AB", 0},
      {"AB", "ABC", 0},
      {"", "*", 1},
      {"", "", 1},
      {"A", "", 0},
      {"", "**", 1},
      {"anything", "*", 1},
      {"ABC", "A*C", 1},
      {"AC", "A*C", 1},
      {"ABCBC", "A*BC", 1},
      {"ABCBD", "A*BC", 0},
      {"abc", "ABC", 0},
      {"ABC", "*B*", 1},
      {"ABC", "***C", 1},
      {"AXBXC", "A*B*C", 1},
      {"AXBX", "A*B*C", 0},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", 0},
      {"?", "?", 1},
      {"X", "?", 0},
  };
  for (const Wild& c : wild) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "' ~ '" << c.pattern << "'");
    EXPECT_EQ(VxStringMatchWildcard(c.text, c.pattern), c.expected);
  }

  ASSERT_EQ(VxCommonOpen(nullptr), 1);
  struct Spec {
    const char* path;
    const char* spec;
    int expected;
  } specs[] = {
      {"readme.txt", "*.TXT", 1},
      {"README.TXT", "*.txt", 1},
      {"readme.txt", "*.csv", 0},
      {"vxsoft.dll", "vx*.dll", 1},
      {"d3d.dll", "vx*.dll", 0},
      {"readme", "*.*", 1},
      {"readme", "*.txt", 0},
      {"a.b.c", "*.b.c", 1},
      {"lake.csv", "lake.*", 1},
      {"lake.csv", "*", 0},  // a spec without extension wants a name without one
      {"lake", "*", 1},
  };
  // This points at the live state, so the count read after each match is the current one.
  const MemTempArray* tmp = VxMemTmpGetState();
  for (const Spec& c : specs) {
    SCOPED_TRACE(testing::Message() << "'" << c.path << "' ~ '" << c.spec << "'");
    EXPECT_EQ(VxStringPathMatchSpec(c.path, c.spec), c.expected);
    EXPECT_EQ(tmp->count, 0u);  // every copy given back
  }
  VxCommonClose();
}

TEST(Strings, LiteralPatternsAreOnlyRead) {
  // A literal in read-only memory: writing into it would crash the test.
  EXPECT_EQ(VxStringMatchWildcard("lake.csv", "**.csv"), 1);
  char pattern[] = "a**b***c";
  EXPECT_EQ(VxStringMatchWildcard("aXbYc", pattern), 1);
  EXPECT_STREQ(pattern, "a**b***c");
  VxStringCollapseStars(pattern);
  EXPECT_STREQ(pattern, "a*b*c");
  char stars[] = "***";
  VxStringCollapseStars(stars);
  EXPECT_STREQ(stars, "*");
}

TEST(Strings, PathMatchWithoutTemporaryRoomGivesZeroAndGivesBack) {
  ASSERT_EQ(VxCommonOpen(nullptr), 1);
  plat::LogCaptureBegin();
  const MemTempArray* tmp = VxMemTmpGetState();
  // Leave room for only some of the four copies.
  std::vector<void*> held;
  // Each round makes a different copy the one that fails: with free at 2, two copies fit and the
  // third does not. The count must then return to the level set by the fillers, which shows that
  // the copies already made were released.
  for (int free = 0; free <= 3; ++free) {
    while (tmp->count < uint32_t(vxMEM_NUM_ENTRIES_IN_ARRAY - free))
      held.push_back(MEM_ALLOCATE_TMP(16, "test filler"));
    SCOPED_TRACE(free);
    EXPECT_EQ(VxStringPathMatchSpec("readme.txt", "*.txt"), 0);
    EXPECT_EQ(tmp->count, uint32_t(vxMEM_NUM_ENTRIES_IN_ARRAY - free));
    // Emptying the fillers lets the next round fill up to its own level, and leaves room for the
    // successful match after the loop.
    while (!held.empty()) {
      MemFreeTmp(held.back());
      held.pop_back();
    }
  }
  EXPECT_EQ(VxStringPathMatchSpec("readme.txt", "*.txt"), 1);
  plat::LogCaptureEnd();
  VxCommonClose();
}

TEST(Strings, WideToMultiConvertsAndStaysInside) {
  char out[32];
  const char16_t plain[] = u"Lake 1";
  EXPECT_EQ(VxStringWideToMulti(plain, out, sizeof out), 1);
  EXPECT_STREQ(out, "Lake 1");
  const char16_t accents[] = {u'\u00C9', u't', u'\u00E9', u' ', 0x20AC, 0x2122, 0};
  EXPECT_EQ(VxStringWideToMulti(accents, out, sizeof out), 1);
  // These are the Windows-1252 bytes: 0x80 is the euro sign and 0x99 the trade mark sign.
  EXPECT_STREQ(out, "\xC9t\xE9 \x80\x99");
  // Characters outside the code page (a surrogate pair counts as one).
  const char16_t foreign[] = {u'a', 0x4E2D, u'b', 0xD83D, 0xDE00, u'c', 0};
  // The answer 0 reports the replaced characters, yet the text is converted to its end.
  EXPECT_EQ(VxStringWideToMulti(foreign, out, sizeof out), 0);
  EXPECT_STREQ(out, "a?b?c");

  char small[8];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(VxStringWideToMulti(u"a long name", small, 5), 0);
  EXPECT_STREQ(small, "a lo");
  EXPECT_EQ(small[5], 'x');
  // With size 0 not even a terminator is written, so the 'a' from the call before remains.
  EXPECT_EQ(VxStringWideToMulti(u"x", small, 0), 0);
  EXPECT_EQ(small[0], 'a');
}

TEST(Strings, CopyN) {
  char out[6];
  std::memset(out, 'x', sizeof out);
  // Unlike the file title helper, a shortened copy still answers 1; only a size of 0 gives 0.
  EXPECT_EQ(VxStringCopyN(out, "abcdefgh", 4), 1);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], 'x');
  EXPECT_EQ(VxStringCopyN(out, "ab", sizeof out), 1);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(VxStringCopyN(out, "zz", 0), 0);
  EXPECT_STREQ(out, "ab");
}

// Failed parses must leave the caller's value alone, hence the starting values 99, 7 and 5.
// Integers take their base from the prefix, so 010 is 8, and keep the low 32 bits: 4294967296 is
// 2^32 and gives 0. Numbers may have trailing text, but a boolean must match as a whole word.
TEST(Strings, Parsers) {
  struct IntCase {
    const char* text;
    int ok;
    int32_t value;
  } ints[] = {
      {"42", 1, 42},         {"  -17", 1, -17},    {"0x1F", 1, 31}, {"010", 1, 8},
      {"12abc", 1, 12},      {"+5", 1, 5},         {"abc", 0, 99},  {"", 0, 99},
      {"0xFFFFFFFF", 1, -1}, {"4294967296", 1, 0},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.text);
    int32_t v = 99;
    EXPECT_EQ(VxStringToInt32(c.text, &v), c.ok);
    EXPECT_EQ(v, c.value);
  }
  struct FloatCase {
    const char* text;
    int ok;
    float value;
  } floats[] = {
      {"1.5", 1, 1.5f},  {" -0.25", 1, -0.25f}, {"3", 1, 3.0f}, {"1e3", 1, 1000.0f},
      {"2.5m", 1, 2.5f}, {"x", 0, 7.0f},        {"", 0, 7.0f},
  };
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(c.text);
    float v = 7.0f;
    EXPECT_EQ(VxStringToFloat(c.text, &v), c.ok);
    EXPECT_EQ(v, c.value);
  }
  struct BoolCase {
    const char* text;
    int ok;
    int32_t value;
  } bools[] = {
      {"yes", 1, 1}, {"TRUE", 1, 1}, {"On", 1, 1},    {"1", 1, 1},    {"no", 1, 0}, {"False", 1, 0},
      {"OFF", 1, 0}, {"0", 1, 0},    {"maybe", 0, 5}, {"yes ", 0, 5}, {"", 0, 5},   {"2", 0, 5},
  };
  for (const BoolCase& c : bools) {
    SCOPED_TRACE(c.text);
    int32_t v = 5;
    EXPECT_EQ(VxStringToBool(c.text, &v), c.ok);
    EXPECT_EQ(v, c.value);
  }
  // Spaces and line ends are skipped, but a tab stops the scan.
  EXPECT_STREQ(VxStringSkipBlanks(" \r\n \tx"), "\tx");
  EXPECT_STREQ(VxStringSkipBlanks("   "), "");
}

// Numbers from data mean what they say whatever the process locale is.
TEST(Strings, FloatsIgnoreTheProcessLocale) {
  CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma could be built";
  float v = 0;
  EXPECT_EQ(VxStringToFloat("2.5", &v), 1);
  EXPECT_EQ(v, 2.5f);
  // The comma ends the number even though this locale uses it as the decimal sign, so only the 2
  // is read.
  EXPECT_EQ(VxStringToFloat("2,5", &v), 1);
  EXPECT_EQ(v, 2.0f);
}

}  // namespace
