/*
 * Exercises the high-level driver layer against a recording driver that logs calls, can be told to
 * fail and reports whatever formats and blend abilities a test sets. The fixture opens the driver
 * system, builds a driver over the recorder's function table and starts it; each test then changes
 * the recorder or the driver's settings and checks what the layer makes of them. Texture formats
 * are read from the driver once and kept in a table, so a changed setting takes effect after that
 * table is invalidated. The tests cover the function table, batches, format ranking and search,
 * and the blending probe.
 */
#include <memory>
#include <string>

#include "engine/graphics/vxhldriver.h"
#include "engine/graphics/vxtexfmt.h"
#include "tests/graphics/graphics_fixture.h"
#include "tests/graphics/recording_driver.h"

namespace {

// The recorder has to exist before the driver is created, because creating it already asks the
// table for a name and the answer comes from the recorder. Teardown runs the other way round, so
// the recorder outlives the driver.
class Driver : public Graphics {
 protected:
  void SetUp() override {
    Graphics::SetUp();
    ASSERT_EQ(VxHLDriverSystemOpen(), 1);
    rec = std::make_unique<testdrv::RecordingDriver>();
    VxHLDriverFuncTable t = testdrv::RecordingDriver::Table();
    driver = VxHLDriverCreate(&t, vxHLDRIVER_STATIC, nullptr, nullptr);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->table->StartDriver(&driver->context), 1u);
    driver->textureSearch = 1;
    driver->textureDepth = 3;
    // Wide enough to let through every format the tests list, so a test that wants a limit sets
    // its own.
    driver->textureBitsRange[0] = 1;
    driver->textureBitsRange[1] = 512;
  }
  void TearDown() override {
    VxHLDriverDestroy(&driver);
    rec.reset();
    VxHLDriverSystemClose();
    Graphics::TearDown();
  }
  static VxPixelFormat F(uint32_t bits, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return VxPixelFormat{bits, a, r, g, b};
  }
  // Collects the formats of a search in order. The variable f is result and cursor at once:
  // VxFormatNext gets the previous format in it and replaces it with the following one, so it must
  // not be changed between calls.
  std::vector<VxPixelFormat> Walk(uint32_t group, uint32_t mode) {
    std::vector<VxPixelFormat> out;
    VxPixelFormat f;
    for (int ok = VxFormatFirst(driver, group, mode, &f); ok; ok = VxFormatNext(driver, &f))
      out.push_back(f);
    return out;
  }
  std::unique_ptr<testdrv::RecordingDriver> rec;
  VxHLDriver* driver = nullptr;
};

// Bits in total, then the masks for alpha, red, green and blue. Here 0xF800, 0x07E0 and 0x001F are
// five, six and five bits wide, and alpha has none.
const VxPixelFormat k565{16, 0, 0xF800, 0x07E0, 0x001F};
const VxPixelFormat k555{16, 0, 0x7C00, 0x03E0, 0x001F};
const VxPixelFormat k1555{16, 0x8000, 0x7C00, 0x03E0, 0x001F};
const VxPixelFormat k4444{16, 0xF000, 0x0F00, 0x00F0, 0x000F};
const VxPixelFormat k8888{32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF};
const VxPixelFormat k8332{16, 0xFF00, 0xE0, 0x1C, 0x03};
// Same colour masks as k8888 but no alpha mask, so it counts as a format without alpha in spite of
// its 32 bits.
const VxPixelFormat kX888{32, 0, 0xFF0000, 0xFF00, 0xFF};

bool Same(const VxPixelFormat& a, const VxPixelFormat& b) { return VxPixelFormatEqual(&a, &b); }

TEST_F(Driver, TableOrderAndCompleteness) {
  EXPECT_STREQ(vxHLDriverEntryNames[0], "GetDriverName");
  EXPECT_STREQ(vxHLDriverEntryNames[9], "GetTextureFormats");
  EXPECT_STREQ(vxHLDriverEntryNames[22], "SendCommand");
  EXPECT_STREQ(vxHLDriverEntryNames[28], "PictureMoveTo");
  EXPECT_STREQ(driver->name, "REC");
  EXPECT_EQ(driver->tag, vxHLDRIVER_TAG);
  EXPECT_EQ(driver->table->version, vxHLDRIVER_TABLE_VERSION);
  const VxHLDriverFuncTable full = testdrv::RecordingDriver::Table();
  ASSERT_EQ(VxHLDriverFuncTableIsComplete(&full), 1);
  // Each entry, missing alone, makes the table unusable.
  for (uint32_t i = 0; i < vxHLDRIVER_ENTRY_COUNT; ++i) {
    VxHLDriverFuncTable t = full;
    uint32_t k = 0;
// Expanded once for each table entry, in table order, with k counting along. For i = 5 the sixth
// entry is the one set to null, so the test follows the entry list without naming its members.
#define CLEAR(name, params) \
  if (k++ == i) t.name = nullptr;
    VX_HLDRIVER_ENTRIES(CLEAR)
#undef CLEAR
    EXPECT_EQ(VxHLDriverFuncTableGetEntry(&t, i), nullptr);
    EXPECT_EQ(VxHLDriverFuncTableIsComplete(&t), 0) << vxHLDriverEntryNames[i];
    EXPECT_EQ(VxHLDriverCreate(&t, vxHLDRIVER_STATIC, nullptr, nullptr), nullptr)
        << vxHLDriverEntryNames[i];
  }
  // A 31-character name survives whole.
  rec->name = std::string(31, 'n');
  VxHLDriver* longName = VxHLDriverCreate(&full, vxHLDRIVER_STATIC, nullptr, nullptr);
  ASSERT_NE(longName, nullptr);
  EXPECT_EQ(std::string(longName->name), rec->name);
  VxHLDriverDestroy(&longName);
}

TEST_F(Driver, RecorderLogsCallsBatchesAndFailures) {
  VxPrimitiveDesc desc{
      vxPRIMITIVE_DESC_SIZE, vxPRIM_TRIANGLE_LIST, 0, 32767, 255, 1, {7, 0}, 6, 0, nullptr};
  VxVertexLock lock{}, next{};
  // Room for three vertices in a lock forces the six vertices of the batch into two locks.
  rec->vertexCapacity = 3;
  auto* t = driver->table;
  ASSERT_EQ(t->DrawPrimitiveBegin(driver->context, &desc, &lock), 1u);
  EXPECT_EQ(lock.capacity, 3u);
  EXPECT_NE(lock.texCoords0, nullptr);
  EXPECT_EQ(lock.texCoords1, nullptr);
  lock.positions[0] = 1.5f;
  ASSERT_EQ(t->DrawPrimitiveContinue(driver->context, &lock, 3, &next), 1u);
  next.positions[3] = 2.5f;
  VxBatchBounds bounds{vxBATCHBOUNDS_VALID, 2, 0, 1, 0, 1, 0, 1};
  ASSERT_EQ(t->DrawPrimitiveEnd(driver->context, &next, &bounds, 3, 0), 1u);
  ASSERT_EQ(rec->batches.size(), 1u);
  EXPECT_EQ(rec->batches[0].vertices, 6u);
  EXPECT_EQ(rec->batches[0].locks, 2u);
  EXPECT_EQ(rec->batches[0].positions[0], 1.5f);
  // The recorder joins the locks end to end. The first holds 3 vertices of 3 floats, or 9, so
  // float 3 of the second lock is float 12 of the batch.
  EXPECT_EQ(rec->batches[0].positions[12], 2.5f);

  rec->Fail("LoadTexture", 3);
  rec->Fail("SetState", 0, 2);  // the second call on
  VxDriverHandle h = 0;
  VxTextureLoadDesc load{};
  uint32_t v = 1;
  EXPECT_EQ(t->LoadTexture(driver->context, &h, &load), 3u);
  EXPECT_EQ(t->SetState(driver->context, 4, &v, nullptr), 1u);
  EXPECT_EQ(t->SetState(driver->context, 4, &v, nullptr), 0u);
  auto entries = rec->Entries();
  ASSERT_GE(entries.size(), 3u);
  // The last three log entries are LoadTexture and two SetState calls, which shows that failing
  // calls are logged and counted as well.
  EXPECT_EQ(entries[entries.size() - 3], "LoadTexture");
  EXPECT_EQ(rec->CallCount("SetState"), 2u);
}

TEST_F(Driver, AlphaGroupsAndScores) {
  // Group 0 has no alpha, group 1 a single bit, group 2 as many alpha bits as each colour has, and
  // group 3 more alpha than colour, as in k8332 with 8 bits against 3, 3 and 2.
  struct Case {
    VxPixelFormat f;
    uint32_t group;
  } cases[] = {{k565, 0}, {k1555, 1}, {k4444, 2}, {k8888, 2}, {k8332, 3}, {kX888, 0}};
  for (const auto& c : cases) EXPECT_EQ(VxPixelFormatAlphaGroup(&c.f), c.group) << c.f.alphaMask;
  // The second argument is the depth preference: 3 ranks the 32-bit format above the 16-bit one, 1
  // turns that round. Within 16 bits, 565 beats 555 by its extra green bit.
  EXPECT_GT(VxPixelFormatScore(&k565, 3), VxPixelFormatScore(&k555, 3));
  EXPECT_GT(VxPixelFormatScore(&k4444, 1), VxPixelFormatScore(&k8888, 1));
  EXPECT_GT(VxPixelFormatScore(&k8888, 3), VxPixelFormatScore(&k4444, 3));
}

TEST_F(Driver, FormatSearchModes) {
  // Listed out of rank on purpose, so the expected orders can come from the ranking alone.
  rec->textureFormats = {k555, k565, k4444, k1555, k8888, k8332, kX888};
  // Mode 1 gives the best format of the group, mode 2 the whole group, and mode 3 the group
  // followed by the others. From group 0 the others follow as 1, 2, 3; from group 3 as 2, 1, 0.
  struct Case {
    uint32_t group, mode;
    std::vector<VxPixelFormat> expected;
  } cases[] = {
      {0, 1, {kX888}},
      {0, 2, {kX888, k565, k555}},
      {0, 3, {kX888, k565, k555, k1555, k8888, k4444, k8332}},
      {1, 1, {k1555}},
      {2, 2, {k8888, k4444}},
      {3, 3, {k8332, k8888, k4444, k1555, kX888, k565, k555}},
  };
  for (const auto& c : cases) {
    auto got = Walk(c.group, c.mode);
    ASSERT_EQ(got.size(), c.expected.size()) << "group " << c.group << " mode " << c.mode;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(Same(got[i], c.expected[i]))
          << "group " << c.group << " mode " << c.mode << " entry " << i;
  }
  EXPECT_EQ(VxFormatFindExact(driver, &kX888, 1), 1);
  EXPECT_EQ(VxFormatFindExact(driver, &k565, 1), 0);  // in its group, not ranked first
  EXPECT_EQ(VxFormatFindExact(driver, &k565, 2), 1);
  EXPECT_EQ(VxFormatFindExact(driver, &k565, 3), 1);
  const VxPixelFormat absent{24, 0, 0xFF0000, 0xFF00, 0xFF};
  EXPECT_EQ(VxFormatFindExact(driver, &absent, 3), 0);
  EXPECT_EQ(rec->CallCount("GetTextureFormats"), 1u);  // built once

  // 16-bit first: the 16-bit formats lead group 2.
  driver->textureDepth = 1;
  // The table is kept once built, so the new depth preference has no effect until it is dropped.
  // The next search builds it again, which is the second GetTextureFormats call.
  VxHLDInvalidateFormats(driver);
  auto got = Walk(2, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(Same(got[0], k4444));
  EXPECT_EQ(rec->CallCount("GetTextureFormats"), 2u);
}

TEST_F(Driver, BitsRangeLimitsTheTable) {
  rec->textureFormats = {k565, k8888, k4444, kX888};
  // A range of exactly 16 leaves k565 and k4444, and even mode 3, which looks through all groups,
  // finds no more than these two.
  driver->textureBitsRange[0] = driver->textureBitsRange[1] = 16;
  ASSERT_EQ(VxFormatTableEnsure(driver), 1);
  EXPECT_EQ(driver->formats->count, 2u);
  EXPECT_EQ(Walk(0, 3).size(), 2u);

  // No format has 48 to 64 bits. Instead of an empty table the layer then takes all four formats
  // and resets the range to what they span, 16 to 32.
  driver->textureBitsRange[0] = 48;
  driver->textureBitsRange[1] = 64;
  VxHLDInvalidateFormats(driver);
  ASSERT_EQ(VxFormatTableEnsure(driver), 1);
  EXPECT_EQ(driver->formats->count, 4u);
  EXPECT_EQ(driver->textureBitsRange[0], 16u);
  EXPECT_EQ(driver->textureBitsRange[1], 32u);

  // A driver that cannot answer leaves an empty table: no format is found.
  rec->Fail("GetTextureFormats");
  VxHLDInvalidateFormats(driver);
  VxPixelFormat f;
  EXPECT_EQ(VxFormatFirst(driver, 0, 3, &f), 0);
  EXPECT_EQ(VxFormatFindExact(driver, &k565, 3), 0);
  VxFormatTableFree(driver);
  EXPECT_EQ(driver->formats, nullptr);
}

TEST_F(Driver, BlendProbe) {
  // Names the one thing each case changes; the rest stays at full support.
  enum Field { NONE, MODE0, OP0, OP2, OP3, ARG0, ARG1, CALL8, CALL9, VALID };
  struct Case {
    const char* what;
    Field field;
    uint32_t level;
    int expected;
  } cases[] = {
      {"full support", NONE, 0, 1},
      {"blend mode 0 partial", MODE0, vxSUPPORT_PARTIAL, 1},
      {"blend mode 0 none", MODE0, vxSUPPORT_NONE, 0},
      {"operation 0 partial", OP0, vxSUPPORT_PARTIAL, 0},
      {"operation 2 none", OP2, vxSUPPORT_NONE, 0},
      {"operation 3 partial", OP3, vxSUPPORT_PARTIAL, 1},
      {"operation 3 none", OP3, vxSUPPORT_NONE, 0},
      {"argument 0 partial", ARG0, vxSUPPORT_PARTIAL, 0},
      {"argument 1 none", ARG1, vxSUPPORT_NONE, 0},
      {"capability 8 fails", CALL8, 0, 0},
      {"capability 9 fails", CALL9, 0, 0},
      {"several passes", VALID, 1, 1},
      {"cannot be drawn", VALID, 2, 0},
  };
  for (const auto& c : cases) {
    // The recorder lives through the whole loop, so the last case's failures and levels have to be
    // undone first.
    rec->ClearFailures();
    rec->validated.clear();
    rec->blendCaps = VxBlendCaps{};
    rec->stageValidation = 0;
    switch (c.field) {
      case MODE0:
        rec->blendCaps.blendModes[0] = c.level;
        break;
      case OP0:
        rec->blendCaps.operations[0] = c.level;
        break;
      case OP2:
        rec->blendCaps.operations[2] = c.level;
        break;
      case OP3:
        rec->blendCaps.operations[3] = c.level;
        break;
      case ARG0:
        rec->blendCaps.arguments[0] = c.level;
        break;
      case ARG1:
        rec->blendCaps.arguments[1] = c.level;
        break;
      case CALL8:
        rec->Fail("GetDriverCaps", 0, 1);
        break;
      case CALL9:
        // Failures start at a call number counted from the beginning, so calls made by earlier
        // cases are added. With 10 calls behind it, calls 11 and 12 succeed and 13 fails.
        rec->Fail("GetDriverCaps", 0, rec->CallCount("GetDriverCaps") + 3);
        break;
      case VALID:
        rec->stageValidation = c.level;
        break;
      case NONE:
        break;
    }
    EXPECT_EQ(VxHLDProbeBlending(driver), c.expected) << c.what;
  }
  rec->ClearFailures();
  rec->blendCaps = VxBlendCaps{};
  rec->stageValidation = 0;
  rec->validated.clear();
  ASSERT_EQ(VxHLDProbeBlending(driver), 1);
  // The probe has the driver validate three default stage setups: one stage with operation 0, one
  // with operation 2, and a pair whose second stage uses operation 3 and the second set of texture
  // coordinates.
  ASSERT_EQ(rec->validated.size(), 3u);
  const VxTextureStages* s = driver->defaultStages;
  EXPECT_EQ(s[0].stageCount, 1u);
  EXPECT_EQ(s[0].stages[0].operation, 0u);
  EXPECT_EQ(s[1].stages[0].operation, 2u);
  EXPECT_EQ(s[2].stageCount, 2u);
  EXPECT_EQ(s[2].stages[1].operation, 3u);
  EXPECT_EQ(s[2].stages[1].argument1, 1u);
  EXPECT_EQ(s[2].stages[1].texCoordSet, 1u);
  EXPECT_EQ(rec->validated[2].stages[1].operation, 3u);
}

}  // namespace
