/*
 * Checks how CSV text becomes a grid of cells, how typed values are read back, and how loaded
 * tables are searched by key. Texts are mostly parsed from memory, so an expected result stands
 * close to its input. Cells can be read only while a table is in use, so the tests take a use,
 * read, give it back, and then destroy the table or leave it to the list. Several tests compare
 * the memory unit count before and after, so that a leaked table or buffer shows up as a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxbio.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxtable.h"
#include "tests/core/file_fixture.h"
#include "tests/core/locale_fixture.h"
#include "tools/datakit/chunkwriter.h"
#include "tools/datakit/csvwriter.h"

namespace {

using Cells = std::vector<std::vector<std::string>>;

class Tables : public CoreFolder {
 protected:
  void SetUp() override {
    // The base fixture goes first, before the stack opens the table module and then the list that
    // holds tables. A failed assertion here keeps the test body from running.
    CoreFolder::SetUp();
    ASSERT_TRUE(stack_.Open({teststack::mod::Table(), teststack::mod::TableList()}));
  }
  // Parses the text from a memory stream; the messages reported on the way go to *log.
  static VxTable* Parse(const std::string& text, std::vector<std::string>* log = nullptr) {
    // The stream descriptor needs a writable pointer, hence the copy. It has to outlive the
    // stream, which is closed before the return.
    std::string copy = text;
    VxStreamMemory mem{copy.data(), uint32_t(copy.size())};
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem);
    EXPECT_NE(s, nullptr);
    // The capture encloses the parse alone, so messages from opening or closing the stream can't
    // disturb the counts the tests expect.
    plat::LogCaptureBegin();
    VxTable* t = VxTableReadCsv(s);
    auto lines = plat::LogCaptureEnd();
    if (log) *log = lines;
    VxStreamClose(s, nullptr);
    return t;
  }
  // Takes its own use for the duration, because the string getter answers -1 on a table nobody
  // uses. The count is back where it was on return, so callers may destroy the table straight
  // away.
  static Cells Read(VxTable* t) {
    Cells out;
    VxTableAddRef(t);
    for (int32_t r = 0; r < t->rowCount; ++r) {
      out.emplace_back();
      for (int32_t c = 0; c < t->columnCount; ++c) {
        char buf[80];
        EXPECT_EQ(VxTableGetString(t, r, c, buf, sizeof buf), 1);
        out.back().push_back(buf);
      }
    }
    VxTableRelease(t);
    return out;
  }
  // Takes no use, unlike Read, so the caller must hold one. The result of the getter is ignored: a
  // "?" coming back means that the cell could not be read.
  static std::string Cell(VxTable* t, int32_t row, int32_t column) {
    char buf[80] = "?";
    VxTableGetString(t, row, column, buf, sizeof buf);
    return buf;
  }
};

TEST_F(Tables, ParserRules) {
  const std::string q64(64, 'q'), q70(70, 'q');
  struct Case {
    const char* name;
    std::string text;
    Cells cells;
    size_t messages;
  };
  // The first line fixes the column count and the LFs plus one give the row count; fields then
  // fill that grid in reading order, whatever line they came from. In "long line spills" 2 columns
  // by 3 rows make 6 cells for 7 fields, so the last 5 is dropped. In "short line continues its
  // row" 9 cells meet 8 fields, so the last cell stays empty. A 70-character field is split after
  // 64, its other 6 characters take the next cell, and z no longer fits.
  const Case cases[] = {
      {"quoted separator", "name;value\nspeed;\"1,5\"", {{"name", "value"}, {"speed", "1,5"}}, 0},
      {"both separators", "a,b;c\n1;2,3", {{"a", "b", "c"}, {"1", "2", "3"}}, 0},
      {"trailing line feed", "a;b\nc;d\n", {{"a", "b"}, {"c", "d"}, {"", ""}}, 0},
      {"blank LF line", "a;b\n\nc;d", {{"a", "b"}, {"c", "d"}, {"", ""}}, 0},
      {"blank CRLF line", "a;b\r\n\r\nc;d", {{"a", "b"}, {"c", "d"}, {"", ""}}, 0},
      {"CRLF lines", "a;b\r\nc;d\r\n", {{"a", "b"}, {"c", "d"}, {"", ""}}, 0},
      {"short line continues its row",
       "a;b;c\n1;2\n3;4;5",
       {{"a", "b", "c"}, {"1", "2", "3"}, {"4", "5", ""}},
       0},
      {"long line spills", "a;b\n1;2;3\n4;5", {{"a", "b"}, {"1", "2"}, {"3", "4"}}, 0},
      {"doubled quotes give nothing", "a\"\"b;\"\"\n;x", {{"ab", ""}, {"", "x"}}, 0},
      {"empty cells", ";;\nx;;", {{"", "", ""}, {"x", "", ""}}, 0},
      {"line end inside quotes ends the field", "\"a\nb\";c", {{"a"}, {"b;c"}}, 0},
      {"64-character cell", q64 + ";z", {{q64, "z"}}, 0},
      {"70-character cell", q70 + ";z", {{q64, "qqqqqq"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    VxTable* t = Parse(c.text, &log);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Read(t), c.cells);
    EXPECT_EQ(log.size(), c.messages);
    if (c.messages) {
      EXPECT_EQ(log[0], "increase vxTABLE_MAXCHARS");
    }
    VxTableDestroy(t);
  }
}

// A line end is CR LF, LF CR or a lone CR or LF, and one blank line right after it goes with
// it: in every pair of styles, line end then blank line, no empty field shifts the cells.
// Rows are counted by the LFs, so lone CRs give fewer rows over the same fields.
TEST_F(Tables, EveryPairOfLineEndsEndsOneLine) {
  // The order matters to the loop below, which compares against the first entry by pointer.
  const char* ends[] = {"\n", "\r", "\r\n", "\n\r"};
  auto lfs = [](const std::string& t) { return size_t(std::count(t.begin(), t.end(), '\n')); };
  for (const char* first : ends)
    for (const char* second : ends)
      for (const bool blank : {false, true}) {
        // Without a blank line the second style plays no part, so one pass per first style is
        // enough. That leaves 4 x (4 + 1) = 20 texts.
        const std::string end = std::string(first) + (blank ? second : "");
        // Without the blank line, two line ends of one pair style would be one line end.
        if (!blank && second != ends[0]) continue;
        std::string escaped;
        for (char c : end) escaped += c == '\n' ? "LF " : "CR ";
        SCOPED_TRACE(escaped);
        const std::string text = "a;b" + end + "c;d\ne;f";
        VxTable* t = Parse(text);
        ASSERT_NE(t, nullptr);
        // For example, a lone CR after "a;b" leaves one LF in the text, so 2 rows of 2 columns
        // hold just a to d. CR LF followed by a blank LF line gives 3 LFs, so 4 rows hold the 6
        // fields and 2 empty cells.
        EXPECT_EQ(size_t(t->rowCount), lfs(text) + 1);
        std::vector<std::string> flat;
        for (const auto& row : Read(t)) flat.insert(flat.end(), row.begin(), row.end());
        const std::vector<std::string> want = {"a", "b", "c", "d", "e", "f"};
        // Stops at the shorter list, since fields that found no row are not an error here. Cells
        // beyond the six fields must be empty padding.
        for (size_t i = 0; i < want.size() && i < flat.size(); ++i)
          EXPECT_EQ(flat[i], want[i]) << i;
        for (size_t i = want.size(); i < flat.size(); ++i) EXPECT_EQ(flat[i], "") << i;
        VxTableDestroy(t);
      }
}

TEST_F(Tables, UnparsableTextsFail) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  std::string wide(2999, ';');
  wide += std::string(3000, '\n');  // 3000 x 3000 cells
  const Case cases[] = {
      {"empty text", "", "bad table format"},
      {"empty first line", "\na;b", "bad table format"},
      {"CR first", "\r\na;b", "bad table format"},
      {"rows x columns too many", wide, "No memory for CSV table"},
  };
  VxTable* warm = Parse("x");  // the pools have their blocks from here on
  ASSERT_NE(warm, nullptr);
  // Measured while the warm table is alive, so it has to stay until the last comparison below.
  uint32_t units = VxMemGetUnitCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    EXPECT_EQ(Parse(c.text, &log), nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], c.message);
    // A failed parse must give back both its heap memory and whatever it took from the temporary
    // stack.
    EXPECT_EQ(VxMemGetUnitCount(), units);
    EXPECT_EQ(VxMemTmpGetState()->count, 0u);
  }
  // A failed allocation of the table memory.
  std::string text = "a;b";
  VxStreamMemory mem{text.data(), 3};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem);
  plat::LogCaptureBegin();
  // Armed only once the stream is open, so that the failure falls inside the parse and not in the
  // stream's own setup.
  VxMemInjectFailure(1);
  EXPECT_EQ(VxTableReadCsv(s), nullptr);
  VxMemInjectFailure(0);
  auto log = plat::LogCaptureEnd();
  VxStreamClose(s, nullptr);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "No memory for CSV table");
  EXPECT_EQ(VxMemGetUnitCount(), units);
  VxTableDestroy(warm);
}

// A text larger than the temporary stack is read through the heap.
TEST_F(Tables, LargerThanTheTemporaryStack) {
  std::string text;
  for (int i = 0; i < 30000; ++i)
    text += "key" + std::to_string(i) + ";" + std::to_string(i * 3) + "\n";
  ASSERT_GT(text.size(), 300000u);
  uint32_t units = VxMemGetUnitCount();
  std::vector<std::string> log;
  VxTable* t = Parse(text, &log);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(log.empty());
  // The line feed after the last line adds a row of empty cells to the 30000 written.
  EXPECT_EQ(t->rowCount, 30001);
  VxTableAddRef(t);
  EXPECT_EQ(Cell(t, 29999, 0), "key29999");
  EXPECT_EQ(Cell(t, 29999, 1), "89997");
  VxTableRelease(t);
  // Checked while the table still exists: the working memory of the parse must be gone before the
  // table is.
  EXPECT_EQ(VxMemTmpGetState()->count, 0u);
  VxTableDestroy(t);
  EXPECT_EQ(VxMemGetUnitCount(), units);
}

// The parser takes the whole stream from its beginning, wherever the position is, and then puts
// the position back. Starting at 3 would have given "xa" as the first cell instead of "xxxxa".
TEST_F(Tables, StreamPositionIsKept) {
  std::string text = "xxxxa;b\n";
  VxStreamMemory mem{text.data(), uint32_t(text.size())};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem);
  VxStreamSeek(s, 3, 0);
  VxTable* t = VxTableReadCsv(s);
  uint32_t pos = 0;
  VxStreamTell(s, &pos);
  EXPECT_EQ(pos, 3u);
  VxStreamClose(s, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Read(t), (Cells{{"xxxxa", "b"}, {"", ""}}));
  VxTableDestroy(t);
}

TEST_F(Tables, Getters) {
  VxTable* t = Parse("12.5;-7;99999999999;abc;;  42x\n2.5;abc;Yes;maybe;off;0x10");
  ASSERT_NE(t, nullptr);
  // The outputs start at 5, a value no cell yields, so an untouched output can be told from a
  // written 0.
  int32_t i = 5;
  float f = 5;
  int32_t b = 5;
  char s[8];
  // Not in use.
  EXPECT_EQ(VxTableGetString(t, 0, 0, s, sizeof s), -1);
  EXPECT_EQ(VxTableGetInt32(t, 0, 0, &i), -1);
  EXPECT_EQ(VxTableGetFloat(t, 0, 0, &f), -1);
  // The bool getter reports an unused table as 0, where the others say -1.
  EXPECT_EQ(VxTableGetBool(t, 1, 2, &b), 0);
  VxTableAddRef(t);

  struct IntCase {
    int32_t row, column, want;
  };
  // Whole numbers are read in base 10 from the start of the cell, after leading blanks, up to the
  // first character that doesn't fit: "12.5" gives 12, "  42x" gives 42 and "0x10" gives 0. Too
  // large a number is clamped, and text without digits gives 0 while the call still returns 1.
  for (IntCase c : {IntCase{0, 0, 12}, IntCase{0, 1, -7}, IntCase{0, 2, INT32_MAX},
                    IntCase{0, 3, 0}, IntCase{0, 4, 0}, IntCase{0, 5, 42}, IntCase{1, 5, 0}}) {
    i = 5;
    EXPECT_EQ(VxTableGetInt32(t, c.row, c.column, &i), 1);
    EXPECT_EQ(i, c.want) << c.row << "," << c.column;
  }
  EXPECT_EQ(VxTableGetFloat(t, 1, 0, &f), 1);
  EXPECT_EQ(f, 2.5f);
  f = 5;
  EXPECT_EQ(VxTableGetFloat(t, 1, 1, &f), 1);  // does not parse: unchanged
  EXPECT_EQ(f, 5.0f);
  EXPECT_EQ(VxTableGetFloat(t, 0, 4, &f), 1);  // empty: 0
  EXPECT_EQ(f, 0.0f);

  EXPECT_EQ(VxTableGetBool(t, 1, 2, &b), 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(VxTableGetBool(t, 1, 4, &b), 1);
  EXPECT_EQ(b, 0);
  b = 5;
  // An unknown word is a failure for bools and leaves the output alone, unlike "abc" read as an
  // integer.
  EXPECT_EQ(VxTableGetBool(t, 1, 3, &b), 0);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(VxTableGetBool(t, 0, 4, &b), 1);  // empty: 0
  EXPECT_EQ(b, 0);

  // A size of 5 leaves room for four characters and the terminator; cutting the text still counts
  // as success.
  EXPECT_EQ(VxTableGetString(t, 0, 2, s, 5), 1);
  EXPECT_STREQ(s, "9999");
  // The table has 2 rows and 6 columns, so these are the positions just past each end and just
  // before each start.
  for (auto rc : {std::pair{2, 0}, std::pair{-1, 0}, std::pair{0, 6}, std::pair{0, -1}}) {
    EXPECT_EQ(VxTableGetString(t, rc.first, rc.second, s, sizeof s), 0);
    EXPECT_EQ(VxTableGetInt32(t, rc.first, rc.second, &i), 0);
    EXPECT_EQ(VxTableGetFloat(t, rc.first, rc.second, &f), 0);
    EXPECT_EQ(VxTableGetBool(t, rc.first, rc.second, &b), 0);
  }
  VxTableRelease(t);
  VxTableDestroy(t);
}

TEST_F(Tables, NumbersIgnoreTheProcessLocale) {
  CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma could be built";
  // The quotes keep 2,5 in one cell, as a comma would otherwise separate. Under the comma locale a
  // locale-aware parser would read 2 and 2.5; the fixed rules give 2.5 and 2.
  VxTable* t = Parse("2.5;\"2,5\"");
  ASSERT_NE(t, nullptr);
  VxTableAddRef(t);
  float f = 0;
  EXPECT_EQ(VxTableGetFloat(t, 0, 0, &f), 1);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(VxTableGetFloat(t, 0, 1, &f), 1);
  EXPECT_EQ(f, 2.0f);
  VxTableRelease(t);
  VxTableDestroy(t);
}

TEST(CsvWriter, WritesTheTextItIsAskedFor) {
  datakit::CsvWriter semi, comma({',', true, true});
  semi.Row({"name", "value"});
  semi.Row({"speed", "1,5"});
  semi.RawLine("");
  comma.Row({"a;b", "say \"hi\"", ""});
  // Each writer also quotes a cell that holds the other one's separator, because the parser splits
  // at both. Inner quotes are doubled, and an empty cell stays bare.
  EXPECT_EQ(semi.Text(), "name;value\nspeed;\"1,5\"\n");
  EXPECT_EQ(comma.Text(), "\"a;b\",\"say \"\"hi\"\"\",\r\n");
}

// A folder of generated tables: the table loaded last is searched first, and within a
// table the topmost row wins.
TEST_F(Tables, FolderLoadAndSectionPrecedence) {
  MakeDir("DATA");
  datakit::CsvWriter a, b({',', true, true});
  a.Row({"boat", "1"});
  a.Row({"buoy", "2"});
  a.Row({"boat", "4"});
  b.Row({"BOAT", "3"});
  ASSERT_TRUE(a.Save(S("DATA/a_first.csv")));
  ASSERT_TRUE(b.Save(S("DATA/b_second.CSV")));
  MakeFile("DATA/c_empty.csv", "");
  MakeFile("DATA/notes.txt", "boat;99");
  plat::LogCaptureBegin();
  // The pattern matches "b_second.CSV" in spite of its case and passes over the text file. A
  // matching file that doesn't parse only leaves a message; the load as a whole still returns 1.
  EXPECT_EQ(VxTableLoadFolder(E("DATA").c_str(), "*.csv"), 1);
  auto log = plat::LogCaptureEnd();
  EXPECT_EQ(log, std::vector<std::string>{"bad table format"});
  ASSERT_EQ(VxTableGetCount(), 2);
  EXPECT_EQ(VxTableLoadFile(E("DATA/missing.csv").c_str()), 1);
  // 2 says that the file was found, not that a table came of it: the good file loaded further down
  // returns 2 as well.
  EXPECT_EQ(VxTableLoadFile(E("DATA/c_empty.csv").c_str()), 2);

  VxTableKey key{0, "boat"};
  VxTable* t = nullptr;
  int32_t row = -1;
  ASSERT_EQ(VxTableFindSection(1, &key, &t, &row), 1);
  EXPECT_STREQ(t->name, "b_second");
  EXPECT_EQ(row, 0);
  // A successful find leaves one use on the table it returns. The next search continues from t and
  // row and moves that use along, so going on to the end needs no release, while stopping early
  // does.
  EXPECT_EQ(t->useCount, 1);
  EXPECT_EQ(Cell(t, row, 1), "3");
  ASSERT_EQ(VxTableFindNextSection(1, &key, &t, &row), 1);
  EXPECT_STREQ(t->name, "a_first");
  EXPECT_EQ(Cell(t, row, 1), "1");
  VxTable* first = t;
  // Row 1 holds "buoy", so the second match in this table is row 2.
  ASSERT_EQ(VxTableFindNextSection(1, &key, &t, &row), 1);
  EXPECT_EQ(t, first);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(VxTableFindNextSection(1, &key, &t, &row), 0);
  EXPECT_EQ(first->useCount, 0);  // every use went back on the way
  EXPECT_EQ(Cell(first, 0, 0), "?");

  // Any key may match; a key column out of range ends the search.
  VxTableKey keys[2] = {{1, "nothing"}, {0, "BUOY"}};
  ASSERT_EQ(VxTableFindSection(2, keys, &t, &row), 1);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(VxTableFindRow(t, 2, keys, &row), 1);
  VxTableKey bad{5, "boat"};
  EXPECT_EQ(VxTableFindRow(t, 1, &bad, &row), 0);
  VxTableRelease(t);
  // On an unused table the first search says -1 but the follow-up search says 0.
  EXPECT_EQ(VxTableFindRow(t, 2, keys, &row), -1);
  EXPECT_EQ(VxTableFindNextRow(t, 2, keys, &row), 0);
  EXPECT_EQ(VxTableFindSection(1, &bad, &t, &row), 0);

  // A title longer than the name field is cut to fit.
  MakeFile("DATA/a_very_long_table_name.v2.csv", "long;1");
  EXPECT_EQ(VxTableLoadFile(E("DATA/a_very_long_table_name.v2.csv").c_str()), 2);
  VxTableKey longKey{0, "long"};
  ASSERT_EQ(VxTableFindSection(1, &longKey, &t, &row), 1);
  EXPECT_STREQ(t->name, "a_very_long_tab");
  VxTableRelease(t);
}

// Destroying the registry while a table is in use keeps that table alive until its release.
TEST_F(Tables, DestroyAllSparesTablesInUse) {
  VxTable* kept = Parse("k;1");
  VxTable* other = Parse("o;2");
  ASSERT_TRUE(kept && other);
  uint32_t units = VxMemGetUnitCount();
  VxTableListAdd(kept);
  VxTableListAdd(other);
  // A refused second entry matters because the list destroys what it holds; the same table listed
  // twice would be met twice.
  EXPECT_EQ(VxTableListAdd(kept), 0);  // already there
  VxTableKey key{0, "k"};
  VxTable* t = nullptr;
  int32_t row = 0;
  // This find takes the use that keeps the table alive through the destroy call below.
  ASSERT_EQ(VxTableFindSection(1, &key, &t, &row), 1);
  ASSERT_EQ(t, kept);
  VxTableListDestroyAll();
  EXPECT_EQ(VxTableGetCount(), 0);
  EXPECT_EQ(VxTableFindSection(1, &key, &t, &row), 0);
  EXPECT_EQ(Cell(kept, 0, 1), "1");           // still readable
  EXPECT_EQ(VxMemGetUnitCount(), units - 1);  // the other one's memory went
  // The table has already left the list, so giving back its last use destroys it; kept must not be
  // touched after this.
  VxTableRelease(kept);
  EXPECT_EQ(VxMemGetUnitCount(), units - 2);

  // One still held when the module closes goes with it (the fixture counts the units).
  VxTable* late = Parse("l;3");
  VxTableListAdd(late);
  VxTableAddRef(late);
  // The list closes before the table module, the reverse of the opening order. Both are opened
  // again so that the fixture finds them as SetUp left them.
  VxTableListClose();
  VxTableSystemClose();
  ASSERT_EQ(VxTableSystemOpen(), 1);
  ASSERT_EQ(VxTableListOpen(), 1);
}

// A test reader for chunk 18: a u32 length and CSV text.
int32_t CsvChunkReader(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  uint32_t n = 0;
  // The length comes from the data, so it is checked before a buffer of that size is made.
  if (!VxBioReadLong(s, &n) || n > 4096) return 0;
  std::string text(n, 0);
  if (!VxStreamRead(s, text.data(), n)) return 0;
  // The text gets a stream of its own because the parser reads a stream from its beginning to its
  // end; given the outer stream, it would take the whole set as one CSV text.
  VxStreamMemory mem{text.data(), n};
  VxStream* m = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem);
  *static_cast<VxTable**>(object) = VxTableReadCsv(m);
  VxStreamClose(m, nullptr);
  return 1;
}

TEST_F(Tables, BinaryTableSet) {
  datakit::ChunkWriter w;
  w.Word(1);
  for (const std::string text : {"set;A", "set;B"}) {
    w.Begin(vxCHUNK_TABLE);
    w.U32(uint32_t(text.size()));
    w.Text(text);
    w.End();
  }
  // An empty chunk of another type follows the tables; the count of 2 below shows that it produces
  // none.
  w.Begin(30);
  w.End();
  std::vector<uint8_t> bytes = w.Data();
  VxStreamMemory mem{bytes.data(), uint32_t(bytes.size())};

  // No reader: nothing is read and the set counts as not read.
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem);
  EXPECT_EQ(VxTableReadBinary(s), 0);
  uint32_t pos = 99;
  VxStreamTell(s, &pos);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(VxTableGetCount(), 0);

  // With one, every chunk 18 becomes a table and the end of the memory stream ends the scan.
  ASSERT_EQ(VxBioRegisterChunk(vxBIO_READ, vxCHUNK_TABLE, CsvChunkReader), 1);
  // The same stream can be used again because the refused read left its position at 0.
  EXPECT_EQ(VxTableReadBinary(s), 1);
  VxStreamClose(s, nullptr);
  // Removed before the next assertion that can end the test, so that a failure can't leave the
  // reader registered for later tests.
  VxBioUnregisterChunk(vxBIO_READ, vxCHUNK_TABLE, CsvChunkReader);
  ASSERT_EQ(VxTableGetCount(), 2);
  VxTableKey key{0, "set"};
  VxTable* t = nullptr;
  int32_t row = 0;
  ASSERT_EQ(VxTableFindSection(1, &key, &t, &row), 1);
  // The later chunk was added last and is therefore searched first.
  EXPECT_EQ(Cell(t, 0, 1), "B");
  VxTableRelease(t);
}

}  // namespace
