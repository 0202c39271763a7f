/*
 * Checks records of "key=value" lines: finding keys, converting values, mapping type names to
 * numbers, and writing and reading the records as chunks. A test fills a record with Make or from
 * chunk bytes, then queries it through the getters. A record has 14 line slots of fixed size, and
 * many cases probe what happens when the line count, a line's length or its terminator goes beyond
 * that.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxbio.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxuserdata.h"
#include "platform/log.h"
#include "tests/core/locale_fixture.h"
#include "tools/datakit/chunkwriter.h"

namespace {

class UserData : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before anything opens and compared after everything has closed, so any test that
    // leaks memory fails in TearDown.
    units_ = VxMemGetUnitCount();
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    ASSERT_EQ(VxUserDataSystemOpen(), 1);
  }
  void TearDown() override {
    VxUserDataSystemClose();
    VxCommonClose();
    EXPECT_EQ(VxMemGetUnitCount(), units_);
  }
  // The line count is stored as given even when it exceeds the 14 slots, which lets a test build a
  // record that claims too much. Zeroing first supplies the terminators, since strncpy adds none
  // to a line it has to cut.
  static VxUserData Make(const std::vector<std::string>& lines) {
    VxUserData u;
    std::memset(&u, 0, sizeof u);
    u.lineCount = int32_t(lines.size());
    for (size_t i = 0; i < lines.size() && i < 14; ++i)
      std::strncpy(u.lines[i], lines[i].c_str(), vxUSERDATA_LINE_SIZE - 1);
    return u;
  }
  uint32_t units_ = 0;
};

TEST_F(UserData, LookupsAndTypedGetters) {
  ASSERT_EQ(VxUserDataRegisterType(3, "Gate"), 1);
  ASSERT_EQ(VxUserDataRegisterType(7, "buoy"), 1);
  VxUserData u = Make({"  Type = buoy", "Anim=float", "Flag", "Flag=1", "Speed=12abc", "Bad=abc",
                       "Hex=0x1F", "Oct=010", "Neg= -5", "F=2.5", "Name=  a b  ", "Crlf=end\r\n",
                       "Yes=Yes", "Maybe=maybe"});
  char v[64];
  EXPECT_EQ(VxUserDataGetType(&u), 7);
  EXPECT_EQ(VxUserDataGetAnim(&u, v), 1);
  EXPECT_STREQ(v, "float");
  // The call succeeds with an empty string, replacing the "float" left in v by the call before.
  EXPECT_EQ(VxUserDataGetStayAnim(&u, v), 1);
  EXPECT_STREQ(v, "");

  struct IntCase {
    const char* key;
    int32_t want;
  };
  // The prefix chooses the base, so "0x1F" is 31 and "010" is 8, unlike table cells, where "0x10"
  // reads as 0. Trailing letters are ignored, and a value without digits gives the default. The
  // bare "Flag" line doesn't hide the "Flag=1" after it.
  for (const IntCase& c :
       {IntCase{"Speed", 12}, IntCase{"Bad", -1}, IntCase{"Hex", 31}, IntCase{"Oct", 8},
        IntCase{"Neg", -5}, IntCase{"Flag", 1}, IntCase{"Missing", -1}, IntCase{"speed", -1}})
    EXPECT_EQ(VxUserDataGetInt32(&u, c.key, -1), c.want) << c.key;
  EXPECT_EQ(VxUserDataGetFloat(&u, "F", 0), 2.5f);
  EXPECT_EQ(VxUserDataGetFloat(&u, "Bad", 9.0f), 9.0f);
  EXPECT_EQ(VxUserDataGetFloat(&u, "Speed", 0), 12.0f);

  EXPECT_STREQ(VxUserDataGetString(&u, "Name", "dflt", v, sizeof v), "a b  ");  // trailing kept
  EXPECT_STREQ(VxUserDataGetString(&u, "Crlf", "dflt", v, sizeof v), "end");
  EXPECT_STREQ(VxUserDataGetString(&u, "Nope", "dflt", v, sizeof v), "dflt");
  EXPECT_STREQ(VxUserDataGetString(&u, "Anim", "dflt", v, 4), "flo");

  // Keys are case-sensitive; the text search is not.
  EXPECT_EQ(VxUserDataFind(&u, "type", v), 0);
  // A failed lookup empties the output instead of leaving the earlier text in it.
  EXPECT_STREQ(v, "");
  // The result points into the record itself: past the two leading blanks here, and past "Anim="
  // in the next check.
  EXPECT_EQ(VxUserDataFindText(&u, "TYPE"), u.lines[0] + 2);
  EXPECT_EQ(VxUserDataFindText(&u, "FLOAT"), u.lines[1] + 5);
  EXPECT_EQ(VxUserDataFindText(&u, "nowhere"), nullptr);
  EXPECT_EQ(VxUserDataLineKey("  Type = buoy", v), 1);
  EXPECT_STREQ(v, "Type");

  plat::LogCaptureBegin();
  EXPECT_EQ(VxUserDataGetBool(&u, "Yes", 0), 1);
  EXPECT_EQ(VxUserDataGetBool(&u, "Flag", 0), 1);
  EXPECT_EQ(VxUserDataGetBool(&u, "Missing", 5), 5);
  EXPECT_EQ(VxUserDataGetBool(&u, "Maybe", 5), 5);
  auto lines = plat::LogCaptureEnd();
  // Only the unknown word is reported; a missing key gives the default silently.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "invalid bool value 'maybe' for parameter 'Maybe'");
}

TEST_F(UserData, TypeRegistry) {
  EXPECT_EQ(VxUserDataFindType("BUOY"), -1);
  ASSERT_EQ(VxUserDataRegisterType(1, "Buoy"), 1);
  ASSERT_EQ(VxUserDataRegisterType(2, "BUOY"), 1);
  EXPECT_EQ(VxUserDataFindType("bUoY"), 1);  // the first registration wins
  // 31 characters is the longest name accepted; one more is refused, not cut.
  EXPECT_EQ(VxUserDataRegisterType(3, std::string(31, 'a').c_str()), 1);
  EXPECT_EQ(VxUserDataFindType(std::string(31, 'A').c_str()), 3);
  plat::LogCaptureBegin();
  EXPECT_EQ(VxUserDataRegisterType(4, std::string(32, 'b').c_str()), 0);
  plat::LogCaptureEnd();
  // A longer name must not match on its first 31 characters.
  EXPECT_EQ(VxUserDataFindType(std::string(40, 'a').c_str()), -1);
  // A record without a "Type" line, or with an unregistered name.
  VxUserData none = Make({"Anim=x"}), other = Make({"Type=Train"});
  EXPECT_EQ(VxUserDataGetType(&none), -1);
  EXPECT_EQ(VxUserDataGetType(&other), -1);
  VxUserDataSystemClose();
  EXPECT_EQ(VxUserDataFindType("BUOY"), -1);
  // Closing forgets the names and refuses new ones; reopening starts with an empty registry.
  EXPECT_EQ(VxUserDataRegisterType(5, "x"), 0);
  ASSERT_EQ(VxUserDataSystemOpen(), 1);
  EXPECT_EQ(VxUserDataFindType("BUOY"), -1);
}

// Whatever the process locale, a value means what it says in the data.
TEST_F(UserData, NumbersIgnoreTheProcessLocale) {
  CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma could be built";
  VxUserData u = Make({"F=2.5", "G=2,5", "I=0x10"});
  EXPECT_EQ(VxUserDataGetFloat(&u, "F", 0), 2.5f);
  // The number ends at the comma, so this is 2 even where the process locale would make it 2.5.
  EXPECT_EQ(VxUserDataGetFloat(&u, "G", 0), 2.0f);
  EXPECT_EQ(VxUserDataGetInt32(&u, "I", 0), 16);
}

std::vector<uint8_t> WriteChunk(VxUserData* u) {
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  EXPECT_EQ(VxBioWriteChunk(s, vxCHUNK_USERDATA, u, nullptr), 1);
  VxStreamMemory out{};
  // Closing a memory stream opened for writing hands its buffer to the caller, who must free it
  // once the bytes are copied, or the unit count in TearDown won't match.
  VxStreamClose(s, &out);
  auto* p = static_cast<uint8_t*>(out.data);
  std::vector<uint8_t> b(p, p + out.length);
  VxMemFree(out.data);
  return b;
}

TEST_F(UserData, ChunkHoldsAtMostFourteenLines) {
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i)
    lines.push_back("Key" + std::to_string(i) + "=" + std::string(i, 'v'));
  VxUserData u = Make(lines);
  ASSERT_EQ(u.lineCount, 20);
  uint32_t size = 0;
  ASSERT_EQ(VxBioGetChunkSize(&size, vxCHUNK_USERDATA, &u, nullptr), 1);
  uint32_t expect = 8 + 4;
  // The lines come to 165 characters in total: 95 for keys 0 to 9 and 70 for keys 10 to 13. With
  // 17 more for each of the 14 lines and the 12 above, the chunk takes 415 bytes.
  for (int i = 0; i < 14; ++i) expect += uint32_t(lines[i].size()) + 1 + 8 + 8;
  EXPECT_EQ(size, expect);

  std::vector<uint8_t> bytes = WriteChunk(&u);
  // Writing also corrects the count in the caller's record, from 20 down to 14. The size was
  // computed before that and already allowed for 14 lines only.
  EXPECT_EQ(u.lineCount, 14);
  datakit::ChunkWriter w;
  w.UserData(std::vector<std::string>(lines.begin(), lines.begin() + 14));
  EXPECT_EQ(bytes, w.Data());
  EXPECT_EQ(bytes.size(), size);

  VxStreamMemory mem{bytes.data(), uint32_t(bytes.size())};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem);
  VxUserData back;
  // A non-zero fill makes sure that the count and the terminators come from the read and not from
  // cleared memory.
  std::memset(&back, 0x55, sizeof back);
  ASSERT_EQ(VxBioReadChunk(s, vxCHUNK_USERDATA, &back, nullptr), 1);
  VxStreamClose(s, nullptr);
  ASSERT_EQ(back.lineCount, 14);
  for (int i = 0; i < 14; ++i) EXPECT_STREQ(back.lines[i], lines[i].c_str());

  // A chunk of 20 lines from another writer: the six not kept are passed over, so the
  // chunk after it reads.
  datakit::ChunkWriter more;
  more.UserData(lines);
  more.Word(77);
  std::vector<uint8_t> twenty = more.Data();
  VxStreamMemory mem20{twenty.data(), uint32_t(twenty.size())};
  s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem20);
  ASSERT_EQ(VxBioReadChunk(s, vxCHUNK_USERDATA, &back, nullptr), 1);
  EXPECT_EQ(back.lineCount, 14);
  EXPECT_STREQ(back.lines[13], lines[13].c_str());
  uint32_t word = 0;
  EXPECT_EQ(VxBioReadChunk(s, vxCHUNK_WORD, &word, nullptr), 1);
  EXPECT_EQ(word, 77u);
  VxStreamClose(s, nullptr);
}

TEST_F(UserData, DamagedChunksStayInsideTheRecord) {
  struct Case {
    const char* name;
    uint32_t count;
    std::vector<std::string> lines;
    int result;
    int32_t lineCount;
  };
  // An excessive count is cut to 14 and the read succeeds if those lines are there. With fewer
  // lines than announced the read fails, yet the count stays at 3, so a caller has to look at the
  // result.
  const Case cases[] = {
      {"count far above the lines", 1000000, std::vector<std::string>(14, "a=b"), 1, 14},
      {"count above the lines given", 3, {"a=1", "b=2"}, 0, 3},
      {"overlong line", 1, {std::string(70, 'k') + "=v"}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datakit::ChunkWriter w;
    w.Begin(vxCHUNK_USERDATA);
    w.U32(c.count);
    for (const std::string& l : c.lines) w.String(l);
    w.End();
    std::vector<uint8_t> bytes = w.Data();
    VxStreamMemory mem{bytes.data(), uint32_t(bytes.size())};
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mem);
    VxUserData u;
    std::memset(&u, 0, sizeof u);
    EXPECT_EQ(VxBioReadChunk(s, vxCHUNK_USERDATA, &u, nullptr), c.result);
    VxStreamClose(s, nullptr);
    EXPECT_EQ(u.lineCount, c.lineCount);
    // A length below 64 proves that the slot has its terminator, also after a failed read.
    for (int i = 0; i < 14; ++i) EXPECT_LT(strnlen(u.lines[i], 64), 64u);
  }
  // A record whose slot is full to the brim (no terminator) is read within its slot.
  VxUserData full = Make({});
  full.lineCount = 1;
  std::memset(full.lines[0], 'z', 64);
  full.lines[0][0] = 'K';
  full.lines[0][1] = '=';
  char v[64];
  EXPECT_EQ(VxUserDataFind(&full, "K", v), 1);
  // The last byte of the slot is not taken as text: 63 characters less "K=" leave 61.
  EXPECT_EQ(std::strlen(v), 61u);
  // A negative count is treated as no lines at all.
  full.lineCount = -3;
  EXPECT_EQ(VxUserDataFind(&full, "K", v), 0);
}

}  // namespace
