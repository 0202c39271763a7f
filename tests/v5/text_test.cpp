/*
 * Checks the text helpers of v5core against tables of inputs and expected outputs: identifier
 * text, separated fields and tokens, paths, URLs, in-place string edits and hexadecimal. The tests
 * share no changing state and can run in any order. Most tables mark an expected failure with a
 * null string, and buffers start with a marker word so that a result is known to come from the
 * call under test. The families treat buffers differently: field and token copies are cut to fit,
 * while path and URL results that do not fit are refused and leave an empty string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "v5/core/v5guid.h"
#include "v5/core/v5ids.h"
#include "v5/core/v5text.h"

namespace {

// Every identifier of the component platform and the image library.
const char* const kPlatformGuids[] = {
    "{00000000-0000-0000-0000-000000000000}", "{00000000-0000-0000-C000-000000000046}",
    "{00000001-0000-0000-C000-000000000046}", "{11701CA1-DC73-11D1-9BA4-00A0C933BDC4}",
    "{17BBF8E1-903F-11D2-814B-00C04F7EE692}", "{20722141-1FC3-11D2-BE85-006008676C3D}",
    "{2CB5FB4B-6C59-11D4-A615-00600860F6D7}", "{319D8D98-7CBF-11D4-870E-00C04F7963BA}",
    "{37BB45B2-7FA8-11D1-9B80-00A0C933BDC4}", "{37BB45B4-7FA8-11D1-9B80-00A0C933BDC4}",
    "{37BB45B5-7FA8-11D1-9B80-00A0C933BDC4}", "{37BB45B6-7FA8-11D1-9B80-00A0C933BDC4}",
    "{37BB45B7-7FA8-11D1-9B80-00A0C933BDC4}", "{37BB45B8-7FA8-11D1-9B80-00A0C933BDC4}",
    "{37BB45B9-7FA8-11D1-9B80-00A0C933BDC4}", "{3B8319A4-0C4C-4628-8854-DFDAAAECF1D7}",
    "{40E3DA83-D14C-11D1-9BA1-00A0C933BDC4}", "{46634623-1D86-11D2-BE85-006008676C3D}",
    "{46634624-1D86-11D2-BE85-006008676C3D}", "{4838ABF7-4C76-11D4-8705-00C04F7963BA}",
    "{57711791-7EDB-11D1-9B80-00A0C933BDC4}", "{5BD13FE4-AB1B-11D2-8C3D-00A0C933BE34}",
    "{5D7ED861-3749-11D2-B863-00A0C933BE34}", "{5D7ED862-3749-11D2-B863-00A0C933BE34}",
    "{6324B182-775D-11D4-A615-00600860F6D7}", "{6AB656EA-8766-11D3-86DA-00C04F7963BA}",
    "{6E8B257E-5F4A-46A9-BE92-7DB5F3616D4F}", "{72D3F27F-7F58-11D3-86D5-00C04F7963BA}",
    "{89429DF3-AC79-11D2-8C3E-00A0C933BE34}", "{8B8E1541-7E25-11D2-B863-00A0C933BE34}",
    "{8B8E1545-7E25-11D2-B863-00A0C933BE34}", "{8D40AC98-1643-11D2-9BAF-00A0C933BDC4}",
    "{98ACC5AC-820C-11D2-8685-00C04F7963BA}", "{998B04C1-F253-11D1-9BAA-00A0C933BDC4}",
    "{998B04C3-F253-11D1-9BAA-00A0C933BDC4}", "{998B04C5-F253-11D1-9BAA-00A0C933BDC4}",
    "{998B04C6-F253-11D1-9BAA-00A0C933BDC4}", "{9C2BC043-AAE3-11D2-8C3D-00A0C933BE34}",
    "{A05ED9E0-2AD7-4248-B8DA-FCB202F1DC39}", "{A532BDE1-83BD-11D3-86D9-00C04F7963BA}",
    "{A532BDE2-83BD-11D3-86D9-00C04F7963BA}", "{A532BDE3-83BD-11D3-86D9-00C04F7963BA}",
    "{A532BDE4-83BD-11D3-86D9-00C04F7963BA}", "{A532BDE5-83BD-11D3-86D9-00C04F7963BA}",
    "{A532BDE6-83BD-11D3-86D9-00C04F7963BA}", "{A532BDE7-83BD-11D3-86D9-00C04F7963BA}",
    "{A532BDEA-83BD-11D3-86D9-00C04F7963BA}", "{A532BDEB-83BD-11D3-86D9-00C04F7963BA}",
    "{A532BDEC-83BD-11D3-86D9-00C04F7963BA}", "{A532BDED-83BD-11D3-86D9-00C04F7963BA}",
    "{ADDCFA01-39E5-11D2-B863-00A0C933BE34}", "{B23A14AB-F42F-47DF-90A7-9FF7D7CF2EE4}",
    "{BABDFA83-27A7-11D2-BE85-006008676C3D}", "{BE06EE27-8C66-11D2-868B-00C04F7963BA}",
    "{BE06EE28-8C66-11D2-868B-00C04F7963BA}", "{C61196BB-317B-11D3-86B3-00C04F7963BA}",
    "{C61196BC-317B-11D3-86B3-00C04F7963BA}", "{C8C1CEE3-94D7-11D2-8C30-00A0C933BE34}",
    "{C91E4FB7-4BF9-11D2-8678-00C04F7963BA}", "{C91E4FB9-4BF9-11D2-8678-00C04F7963BA}",
    "{C91E4FBA-4BF9-11D2-8678-00C04F7963BA}", "{C91E4FBB-4BF9-11D2-8678-00C04F7963BA}",
    "{CBEFCD32-75C3-11D4-870D-00C04F7963BA}", "{CBEFCD35-75C3-11D4-870D-00C04F7963BA}",
    "{CBEFCD38-75C3-11D4-870D-00C04F7963BA}", "{DF047101-2638-11D2-BE85-006008676C3D}",
    "{E2E0EEB7-C446-11D2-8699-00C04F7963BA}", "{E2E0EEB8-C446-11D2-8699-00C04F7963BA}",
    "{E2E0EEB9-C446-11D2-8699-00C04F7963BA}", "{E2E0EEBA-C446-11D2-8699-00C04F7963BA}",
    "{E2E0EEBB-C446-11D2-8699-00C04F7963BA}", "{E72E65E4-9A60-11D2-868E-00C04F7963BA}",
    "{E9F11940-1A55-11D2-9E95-444553540000}", "{EA970BA1-9A59-11D2-BE85-006008513E1D}",
    "{EF8E5480-B488-11D2-AC17-080009D7B15C}", "{F579F01E-3D8F-473A-B935-826316E48FA9}",
    "{F7576A40-1658-11D2-AC12-0060084EF00B}", "{F7576A42-1658-11D2-AC12-0060084EF00B}",
};

// The table is written in upper case with braces and hyphens, and the comparison is exact, so this
// also pins the output format of V5GUIDToString. A new entry in lower case would parse but fail
// the comparison.
TEST(GuidText, EveryPlatformIdRoundTripsThroughItsText) {
  for (const char* text : kPlatformGuids) {
    V5GUID g{};
    ASSERT_EQ(V5GUIDFromString(text, &g), 0) << text;
    char back[V5_GUID_TEXT_SIZE];
    ASSERT_EQ(V5GUIDToString(g, back, sizeof back), 0);
    EXPECT_STREQ(back, text);
  }
}

// Compares two separate routes to the same value, the constants built into the program and the
// run-time parser. A mistake in word or byte order on one side only shows up as a mismatch.
TEST(GuidText, CompileTimeIdsMatchTheirText) {
  struct Case {
    V5GUID id;
    const char* text;
  } cases[] = {
      {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {IID_IVxCOM, "{BE06EE27-8C66-11D2-868B-00C04F7963BA}"},
      {CATID_VxVexa5, "{89429DF3-AC79-11D2-8C3E-00A0C933BE34}"},
      {CLSID_VxOS, "{17BBF8E1-903F-11D2-814B-00C04F7EE692}"},
  };
  for (const Case& c : cases) {
    V5GUID g{};
    ASSERT_EQ(V5GUIDFromString(c.text, &g), 0);
    EXPECT_EQ(g, c.id) << c.text;
  }
  // Word order: the first 32-bit word, then two 16-bit words, then the bytes as written.
  EXPECT_EQ(IID_IVxCOM.data1, 0xBE06EE27u);
  // The words are compared as numbers, so the expected values read as in the text on a machine of
  // either byte order. The last eight bytes, 86 8B 00 C0 4F 79 63 BA, keep their written order,
  // which makes data4[0] 0x86 and data4[7] 0xBA.
  EXPECT_EQ(IID_IVxCOM.data2, 0x8C66);
  EXPECT_EQ(IID_IVxCOM.data3, 0x11D2);
  EXPECT_EQ(IID_IVxCOM.data4[0], 0x86);
  EXPECT_EQ(IID_IVxCOM.data4[7], 0xBA);
}

// Only the count of hexadecimal digits decides. Braces, hyphens, blanks and other separators are
// skipped wherever they stand, and both letter cases are accepted.
TEST(GuidText, ParsingTakesExactly32DigitsWhateverStandsBetween) {
  const V5GUID expected = IID_IVxCOM;
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"{BE06EE27-8C66-11D2-868B-00C04F7963BA}", true},
      {"{be06ee27-8c66-11d2-868b-00c04f7963ba}", true},
      {"BE06EE278C6611D2868B00C04F7963BA", true},
      {"-{BE06-EE27}-8C66 11D2:868B/00C04F79-63BA}}", true},
      {"{BE06EE27-8C66-11D2-868B-00C04F7963B}", false},    // 31 digits
      {"{BE06EE27-8C66-11D2-868B-00C04F7963BA0}", false},  // 33 digits
      {"", false},
  };
  for (const Case& c : cases) {
    // Starting from the null id matters for the 33-digit case: its first 32 digits spell the
    // expected id, so a parser that stored its result before noticing the extra digit would fail
    // the comparison below.
    V5GUID g = V5_GUID_NULL;
    EXPECT_EQ(V5GUIDFromString(c.text, &g), c.ok ? 0 : V5_E_FAIL) << c.text;
    EXPECT_EQ(g == expected, c.ok) << c.text;  // untouched on failure
  }
  // One byte less than the full text needs. The array is filled without a terminator, so only its
  // first byte is looked at afterwards, never the whole as a string.
  char small[V5_GUID_TEXT_SIZE - 1];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(V5GUIDToString(expected, small, sizeof small), V5_E_FAIL);
  EXPECT_EQ(small[0], 'x');
}

// ---- fields and tokens -------------------------------------------------------------------

TEST(Fields, CountFindAndCopyWithQuotes) {
  // The same index n is used for a field and for a token, which count differently: empty fields
  // count, empty tokens do not. In "a,b,,c" field 2 is the empty one between the commas, while
  // token 2 is "c". An empty text still has one field but no token. Separators inside quotes do
  // not split, the quotes stay in the copy, and an unclosed quote runs to the end of the text.
  struct Case {
    const char* text;
    uint32_t fields, tokens;
    uint32_t n;
    const char* field;  // null: field n does not exist
    const char* token;  // null: token n does not exist
  } cases[] = {
      {"a,b,,c", 4, 3, 2, "", "c"},       {"a,\"b,c\",d", 3, 3, 1, "\"b,c\"", "\"b,c\""},
      {"", 1, 0, 0, "", nullptr},         {"", 1, 0, 1, nullptr, nullptr},
      {",,x,,y,", 6, 2, 1, "", "y"},      {"\"open,quote", 1, 1, 0, "\"open,quote", "\"open,quote"},
      {"one", 1, 1, 3, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(V5FieldCount(c.text, ','), c.fields);
    EXPECT_EQ(V5TokenCount(c.text, ','), c.tokens);
    // An index past the end must leave the caller's buffer alone, unlike the path functions, which
    // empty it. The marker is written again before the token call because the field call may have
    // replaced it.
    char buffer[32] = "unchanged";
    EXPECT_EQ(V5FieldGet(c.text, ',', c.n, buffer, sizeof buffer), c.field ? 0 : V5_E_FAIL);
    EXPECT_STREQ(buffer, c.field ? c.field : "unchanged");
    std::strcpy(buffer, "unchanged");
    EXPECT_EQ(V5TokenGet(c.text, ',', c.n, buffer, sizeof buffer), c.token ? 0 : V5_E_FAIL);
    EXPECT_STREQ(buffer, c.token ? c.token : "unchanged");
    // The find call reports a missing field by null, and an empty field that exists still gives a
    // pointer. So null here must agree with the failure of V5FieldGet.
    EXPECT_EQ(V5FieldFindEx(c.text, ',', '"', c.n) != nullptr, c.field != nullptr);
  }
  EXPECT_EQ(V5FieldLength("ab;c", ';', '"'), 2u);
  // The quote character is a parameter of the Ex forms: with a single quote, 'b;c' stays one field
  // and the count is 3. In the next line the blanks at both ends and the double blank add no
  // tokens, leaving x and 'y z'.
  EXPECT_EQ(V5FieldCountEx("a;'b;c';d", ';', '\''), 3u);
  EXPECT_EQ(V5TokenCountEx("  x  'y z' ", ' ', '\''), 2u);
}

// The size includes the terminator, so size 5 keeps four characters and still reports success.
// Byte 5 must keep its filler, which shows that nothing is written past the given size. Size 0 has
// no room even for the terminator and fails.
TEST(Fields, CopiesTruncateToTheBufferSize) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(V5FieldGet("k,abcdefghijkl", ',', 1, buffer, 5), 0);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(buffer[5], 'x');
  ASSERT_EQ(V5TokenGet(",,abcdefgh", ',', 0, buffer, 4), 0);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(V5FieldGet("a", ',', 0, buffer, 0), V5_E_FAIL);
}

// ---- paths and URLs ----------------------------------------------------------------------

TEST(Paths, ConvertBetweenWindowsAndPlatformForms) {
  // The drive letter becomes lower case and the rest of the path keeps its case. A drive needs a
  // letter before the colon and a backslash after it, so "C:x.ini", which Windows takes as
  // relative to the drive's current folder, is refused.
  struct Case {
    const char* windows;
    const char* platform;  // null: FromNative fails
  } from[] = {
      {"C:\\Games\\x.ini", "/dev/drive-c/Games/x.ini"},
      {"data\\x.ini", "data/x.ini"},
      {"C:x.ini", nullptr},
      {":\\x", nullptr},
      {"d:\\", "/dev/drive-d/"},
  };
  for (const Case& c : from) {
    char out[64] = "stale";
    EXPECT_EQ(V5PathFromNative(c.windows, out, sizeof out), c.platform ? 0 : V5_E_FAIL)
        << c.windows;
    EXPECT_STREQ(out, c.platform ? c.platform : "") << c.windows;
  }
  // In this direction a null windows side marks the failure: "/dev/drive-c" has no slash after the
  // drive letter. Relative paths only have their slashes turned.
  Case to[] = {
      {"c:\\dir\\f", "/dev/drive-c/dir/f"},
      {"data\\x.ini", "data/x.ini"},
      {nullptr, "/dev/drive-c"},
  };
  for (const Case& c : to) {
    char out[64] = "stale";
    EXPECT_EQ(V5PathToNative(c.platform, out, sizeof out), c.windows ? 0 : V5_E_FAIL) << c.platform;
    EXPECT_STREQ(out, c.windows ? c.windows : "") << c.platform;
  }
  // A result that does not fit is refused, not cut.
  char small[10];
  // The converted path is "/dev/drive-c/Games", 18 characters, far over the buffer although the
  // input itself would fit. The second call misses by one: ten characters leave no byte for the
  // terminator.
  EXPECT_EQ(V5PathFromNative("C:\\Games", small, sizeof small), V5_E_FAIL);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(V5PathToNative("abcdefghij", small, sizeof small), V5_E_FAIL);
}

TEST(Paths, FolderAndFileName) {
  // The folder keeps its final slash, so folder and file name joined give the path again. A path
  // without a slash fails in both functions, even though it looks like a plain file name.
  struct Case {
    const char* path;
    const char* folder;  // null: fails
    const char* file;
  } cases[] = {
      {"/dev/drive-c/dir/f.txt", "/dev/drive-c/dir/", "f.txt"},
      {"/a/b", "/a/", "b"},
      {"x.ini", nullptr, nullptr},
      {"dir/", "dir/", ""},
  };
  for (const Case& c : cases) {
    // "dir/" has an empty file name and succeeds, while "x.ini" fails and also leaves an empty
    // string. Only the result code tells the two apart.
    char folder[32] = "stale", file[32] = "stale";
    EXPECT_EQ(V5PathGetFolder(c.path, folder, sizeof folder), c.folder ? 0 : V5_E_FAIL);
    EXPECT_STREQ(folder, c.folder ? c.folder : "") << c.path;
    EXPECT_EQ(V5PathGetFileName(c.path, file, sizeof file), c.file ? 0 : V5_E_FAIL);
    EXPECT_STREQ(file, c.file ? c.file : "") << c.path;
  }
  char small[4];
  EXPECT_EQ(V5PathGetFileName("/a/name", small, sizeof small), V5_E_FAIL);
  EXPECT_EQ(V5PathGetFolder("/abcd/x", small, sizeof small), V5_E_FAIL);
}

TEST(Urls, SchemeHostAndPath) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;  // null: GetHost fails
    const char* path;
  } cases[] = {
      {"scheme://host/p?q", "scheme", "host", "/p"},
      {"http://example.org/a/b.html", "http", "example.org", "/a/b.html"},
      {"file:x", "file", nullptr, ""},
      {"file:///dev/drive-c/x.ini", "file", "", "/dev/drive-c/x.ini"},
      {"//host/only", "", "host", "/only"},
      {"http://host", "http", "host", ""},
      {"\"a:b\"/x", "", nullptr, ":b\"/x"},  // a quoted colon is no scheme
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    char out[64] = "stale";
    EXPECT_EQ(V5URLGetScheme(c.url, out, sizeof out), 0);
    EXPECT_STREQ(out, c.scheme);
    std::strcpy(out, "stale");
    EXPECT_EQ(V5URLGetHost(c.url, out, sizeof out), c.host ? 0 : V5_E_FAIL);
    EXPECT_STREQ(out, c.host ? c.host : "");
    std::strcpy(out, "stale");
    EXPECT_EQ(V5URLGetPath(c.url, out, sizeof out), 0);
    EXPECT_STREQ(out, c.path);
  }
  char small[4];
  EXPECT_EQ(V5URLGetHost("http://longhost/", small, sizeof small), V5_E_FAIL);
  EXPECT_STREQ(small, "");
}

// ---- string edits and hexadecimal --------------------------------------------------------

TEST(Strings, ReplaceWithinTheBufferSize) {
  // The size is what the function is told, while the real array stays at 16 bytes. "a::b::c" takes
  // 7 characters and a terminator, so 8 succeeds and 7 gives -1. An empty search string matches
  // nothing and counts 0.
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    size_t size;
    int count;
    const char* result;
  } cases[] = {
      {"a.b.c", ".", "::", 16, 2, "a::b::c"},
      {"aaa", "a", "aa", 16, 3, "aaaaaa"},  // inserted text is not rescanned
      {"abcabc", "abc", "", 16, 2, ""},
      {"xyz", "q", "r", 16, 0, "xyz"},
      {"a.b.c", ".", "::", 8, 2, "a::b::c"},  // exactly fits
      {"a.b.c", ".", "::", 7, -1, "a.b.c"},   // one byte short: unchanged
      {"abc", "", "x", 16, 0, "abc"},
  };
  for (const Case& c : cases) {
    char buffer[16];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(V5StrReplace(buffer, c.size, c.search, c.replacement), c.count) << c.text;
    EXPECT_STREQ(buffer, c.result) << c.text;
  }
  // The edits build on each other in one writable array, so a failure in an early step also shows
  // in the later comparisons. The blank after the removed comma stays.
  char text[] = "Hello, World-1";
  V5StrReplaceChar(text, '-', '_');
  V5StrRemoveChar(text, ',');
  EXPECT_STREQ(text, "Hello World_1");
  V5StrUpper(text);
  EXPECT_STREQ(text, "HELLO WORLD_1");
  V5StrLower(text);
  EXPECT_STREQ(text, "hello world_1");
}

TEST(Strings, HexDigitsInBothCases) {
  char two[3];
  V5HexFromByte(0x0F, two);
  EXPECT_STREQ(two, "0F");
  V5HexFromByte(0xA9, two);
  EXPECT_STREQ(two, "A9");
  EXPECT_EQ(V5HexToByte("A9"), 0xA9);
  EXPECT_EQ(V5HexToByte("a9"), 0xA9);
  EXPECT_EQ(V5HexToByte("fF"), 0xFF);
  EXPECT_EQ(V5HexToByte("0"), 0x00);  // the terminator is not read past
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    V5HexFromByte(static_cast<uint8_t>(b), two);
    ASSERT_EQ(V5HexToByte(two), b);
  }
}

}  // namespace
