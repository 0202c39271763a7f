// Textures: reading by title, sharing, driver uploads (format and size choice), bindings,
// locks, dictionaries and their chunks.
#include <algorithm>
#include <cstring>

#include "tests/graphics/texmat_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Textures = TexMat;

TEST_F(Textures, ReadingAFileTwiceSharesOneTexture) {
  Put("bark.bmp", Bmp(8, 8));
  VxTexture* a = VxTextureRead("bark.bmp");
  ASSERT_NE(a, nullptr);
  VxTexture* b = VxTextureRead("bark");  // the title alone finds the loaded texture
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refCount, 2u);
  char name[vxPATH_MAX];
  VxTextureGetName(a, name);
  EXPECT_STREQ(name, "bark");
  VxTexture* found = nullptr;
  EXPECT_EQ(VxTextureFind("BARK", &found), 1);
  EXPECT_EQ(found, a);
  EXPECT_EQ(a->width, 8u);
  EXPECT_EQ(a->alphaClass, 0);
  EXPECT_EQ(VxTextureDestroy(&b), 0);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(VxTextureDestroy(&a), 1);
  EXPECT_EQ(VxTextureFind("bark", &found), 0);
}

TEST_F(Textures, UnreadableAndNonSquareTexturesAreRefused) {
  Put("wide.bmp", Bmp(8, 4));
  struct Case {
    const char* name;
  };
  const Case cases[] = {{"nothere.bmp"}, {"wide.bmp"}, {"..\\bark.bmp"}};
  for (const auto& c : cases) {
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    EXPECT_EQ(VxTextureRead(c.name), nullptr) << c.name;
    EXPECT_TRUE(HasMessage(std::string("Cant read texture '") + c.name + "'")) << c.name;
  }
  VxImage* img = Make(64, 32, vxPIXFMT_565, {});
  EXPECT_EQ(VxTextureCreateFromImage(img), nullptr);
  VxImageDestroy(&img);
}

TEST_F(Textures, MaskFileGivesTheTextureItsAlphaClass) {
  Bytes mask(4 * 4 * 3, 0);
  for (size_t i = 0; i < 8; ++i) mask[i * 3] = 0xFF;  // blue: half the pixels opaque
  Put("leaf.bmp", Bmp(4, 4));
  Put("leaf.bmm", datakit::WriteBmp24(4, 4, mask, true));
  VxTexture* t = VxTextureRead("leaf.bmp");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->alphaClass, 1);  // two alpha levels: 0 and full
  VxTextureDestroy(&t);
}

// One upload: what the driver offers, what the texture is, what the driver receives.
struct ChoiceCase {
  const char* what;
  uint32_t image;  // standard format of the source
  uint32_t alpha;  // 0 opaque, 1 two-level, 2 general (alpha bytes of the pixels)
  uint32_t side;
  std::vector<uint32_t> offered;
  uint32_t search;
  uint32_t sizeMode;
  uint32_t range[2];
  uint32_t wantFormat;
  uint32_t wantSide;
  bool sharesSource;  // record 0 loaded as it is
};

TEST_F(Textures, FormatAndSizeChoiceTable) {
  const ChoiceCase cases[] = {
      {"exact format taken as it is",
       vxPIXFMT_X888,
       0,
       16,
       {vxPIXFMT_565, vxPIXFMT_X888},
       3,
       1,
       {1, 2048},
       vxPIXFMT_X888,
       16,
       true},
      {"exact format not first in its group: mode 1 passes it by",
       vxPIXFMT_555,
       0,
       16,
       {vxPIXFMT_565, vxPIXFMT_555},
       1,
       1,
       {1, 2048},
       vxPIXFMT_565,
       16,
       false},
      {"opaque, no exact: the best opaque format",
       vxPIXFMT_X888,
       0,
       16,
       {vxPIXFMT_4444, vxPIXFMT_565},
       1,
       1,
       {1, 2048},
       vxPIXFMT_565,
       16,
       false},
      {"two-level alpha prefers 1555",
       vxPIXFMT_8888,
       1,
       16,
       {vxPIXFMT_565, vxPIXFMT_4444, vxPIXFMT_1555},
       1,
       1,
       {1, 2048},
       vxPIXFMT_1555,
       16,
       false},
      {"general alpha prefers 4444",
       vxPIXFMT_8888,
       2,
       16,
       {vxPIXFMT_565, vxPIXFMT_1555, vxPIXFMT_4444},
       1,
       1,
       {1, 2048},
       vxPIXFMT_4444,
       16,
       false},
      {"general alpha, only opaque offered (search all)",
       vxPIXFMT_8888,
       2,
       16,
       {vxPIXFMT_565},
       3,
       1,
       {1, 2048},
       vxPIXFMT_565,
       16,
       false},
      {"too large: a resized copy",
       vxPIXFMT_X888,
       0,
       32,
       {vxPIXFMT_X888},
       1,
       1,
       {8, 16},
       vxPIXFMT_X888,
       16,
       false},
      {"too small: an enlarged copy",
       vxPIXFMT_565,
       0,
       4,
       {vxPIXFMT_565},
       1,
       1,
       {8, 64},
       vxPIXFMT_565,
       8,
       false},
      {"own size inside the range",
       vxPIXFMT_565,
       0,
       32,
       {vxPIXFMT_565},
       1,
       2,
       {8, 64},
       vxPIXFMT_565,
       32,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rec->textureFormats.clear();
    for (uint32_t f : c.offered) rec->textureFormats.push_back(Std(f));
    VxHLDriver* d = NewDriver();
    ASSERT_NE(d, nullptr);
    d->textureSearch = c.search;
    d->textureSizeMode = c.sizeMode;
    d->textureSizeRange[0] = c.range[0];
    d->textureSizeRange[1] = c.range[1];
    uint32_t n = c.side * c.side;
    std::vector<uint32_t> px(n, 0xFF808080u);
    if (c.alpha == 1)
      for (uint32_t i = 0; i < n; i += 2) px[i] = 0x00808080u;
    if (c.alpha == 2)
      for (uint32_t i = 0; i < n; ++i) px[i] = (i * 255 / n) << 24 | (i * 7 & 0xFF) << 16;
    VxImage* img = Make(c.side, c.side, c.image, px);
    VxTexture* t = VxTextureCreateFromImage(img);
    VxImageDestroy(&img);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->alphaClass, int32_t(c.alpha));
    loads().clear();
    VxDriverHandle h = VxTextureLoadToDriver(d, t);
    EXPECT_NE(h, 0u);
    ASSERT_EQ(loads().size(), 1u);
    const VxTextureLoadDesc& desc = loads()[0];
    VxPixelFormat want = Std(c.wantFormat);
    EXPECT_TRUE(VxPixelFormatEqual(&desc.format, &want)) << desc.format.bitsPerPixel;
    EXPECT_EQ(desc.width, c.wantSide);
    EXPECT_EQ(desc.size, vxTEXTURE_LOAD_DESC_SIZE);
    EXPECT_EQ(desc.flags, 0u);
    EXPECT_EQ(desc.levels[0] == t->sources[0].image->levels[0]->data, c.sharesSource);
    // Loaded once: the second ask answers the same handle without a load.
    EXPECT_EQ(VxTextureLoadToDriver(d, t), h);
    EXPECT_EQ(loads().size(), 1u);
    VxTextureDestroy(&t);
    EXPECT_EQ(rec->CallCount("UnloadTexture") > 0, true);
  }
}

TEST_F(Textures, DriverAnswersAndBindingLimits) {
  rec->textureFormats = {Std(vxPIXFMT_565)};
  VxImage* img = Make(8, 8, vxPIXFMT_8888, std::vector<uint32_t>(64, 0xFF112233u));
  VxTexture* t = VxTextureCreateFromImage(img);
  VxImageDestroy(&img);
  ASSERT_NE(t, nullptr);

  // 6 counts as loaded; any other failure code fails and leaves no copy behind.
  rec->Fail("LoadTexture", 5);
  EXPECT_EQ(VxTextureLoadToDriver(driver, t), 0u);
  for (uint32_t i = 1; i < vxTEXTURE_SOURCES; ++i) EXPECT_EQ(t->sources[i].present, 0u);
  rec->ClearFailures();
  loadAnswer = 6;
  EXPECT_NE(VxTextureLoadToDriver(driver, t), 0u);
  loadAnswer = 0;
  // The 565 copy is the driver's now: no binding keeps it, so its system image went.
  ASSERT_NE(t->bindings[0].source, nullptr);
  EXPECT_EQ(t->bindings[0].source->image, nullptr);
  EXPECT_EQ(t->bindings[0].source->useCount, 1u);

  // Eight drivers at most.
  for (int i = 1; i < 8; ++i) EXPECT_NE(VxTextureLoadToDriver(NewDriver(), t), 0u) << i;
  EXPECT_EQ(VxTextureLoadToDriver(NewDriver(), t), 0u);
  // Unloading frees the binding and the record.
  VxTextureSource* record = t->bindings[0].source;
  EXPECT_EQ(VxTextureUnloadFromDriver(driver, t), 1);
  EXPECT_EQ(t->bindings[0].driver, nullptr);
  EXPECT_EQ(record->present, 0u);
  // A driver that offers nothing loads nothing.
  rec->textureFormats.clear();
  VxHLDriver* none = NewDriver();
  EXPECT_EQ(VxTextureLoadToDriver(none, t), 0u);
  uint32_t unloads = rec->CallCount("UnloadTexture");
  VxTextureDestroy(&t);
  EXPECT_EQ(rec->CallCount("UnloadTexture"), unloads + 7);
}

TEST_F(Textures, LockDescribesTheLevelOrAsksTheDriver) {
  rec->textureFormats = {Std(vxPIXFMT_8888)};
  VxImage* img = Make(16, 16, vxPIXFMT_8888, {}, 3);
  VxTexture* t = VxTextureCreateFromImage(img);
  VxImageDestroy(&img);
  ASSERT_NE(t, nullptr);
  VxTextureLockDesc lock{};
  ASSERT_EQ(VxTextureLock(t, 1, 0, &lock), 1);
  EXPECT_EQ(lock.width, 8u);
  EXPECT_EQ(lock.height, 8u);
  EXPECT_EQ(lock.pitch, 32u);  // the level's own width
  EXPECT_EQ(lock.pixels, t->sources[0].image->levels[1]->data);
  EXPECT_EQ(t->lockState, uint32_t(vxTEXLOCK_IMAGE));
  EXPECT_EQ(VxTextureLock(t, 0, 0, &lock), 0);  // locked already
  VxTextureUnlock(t);
  EXPECT_EQ(VxTextureLock(t, 3, 0, &lock), 0);  // past the levels

  ASSERT_NE(VxTextureLoadToDriver(driver, t), 0u);
  ASSERT_EQ(VxTextureLock(t, 2, vxTEXLOCKF_WRITE | vxTEXLOCKF_READ, &lock), 1);
  EXPECT_EQ(t->lockState, uint32_t(vxTEXLOCK_DRIVER));
  ASSERT_EQ(rec->CallCount("LockTexture"), 1u);
  const auto& call = rec->calls.back();
  EXPECT_EQ(call.args[1], uint64_t(vxTEXLOCK_READ | vxTEXLOCK_WRITE));
  EXPECT_EQ(call.args[2], 2u);
  VxTextureUnlock(t);
  EXPECT_EQ(rec->CallCount("UnlockTexture"), 1u);

  // Bound to two drivers: no lock.
  ASSERT_NE(VxTextureLoadToDriver(NewDriver(), t), 0u);
  EXPECT_EQ(VxTextureLock(t, 0, 0, &lock), 0);
  VxTextureDestroy(&t);
}

TEST_F(Textures, OwnedTextureDropsItsSystemCopies) {
  rec->textureFormats = {Std(vxPIXFMT_565)};
  VxImage* img = Make(8, 8, vxPIXFMT_565, {});
  VxTexture* t = VxTextureCreateFromImage(img);
  VxImageDestroy(&img);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(VxTextureSetDriver(t, driver), 1);
  EXPECT_EQ(VxTextureSetDriver(t, driver), 1);
  VxHLDriver* other = NewDriver();
  EXPECT_EQ(VxTextureSetDriver(t, other), 0);
  EXPECT_EQ(VxTextureLoadToDriver(other, t), 0u);  // belongs to the first driver
  ASSERT_NE(VxTextureLoadToDriver(driver, t), 0u);
  EXPECT_EQ(t->sources[0].image, nullptr);
  // With no system image left the lock goes to the driver.
  VxTextureLockDesc lock{};
  ASSERT_EQ(VxTextureLock(t, 0, 0, &lock), 1);
  EXPECT_EQ(t->lockState, uint32_t(vxTEXLOCK_DRIVER));
  VxTextureUnlock(t);
  // Its pixels live in the driver only, so they come back when the driver copy goes (a
  // device stop), and the texture loads again after the restart.
  rec->lockWidth = rec->lockHeight = 8;
  rec->lockFormat = Std(vxPIXFMT_565);
  rec->lockPixels.resize(8 * 8 * 2);
  for (size_t i = 0; i < rec->lockPixels.size(); ++i) rec->lockPixels[i] = uint8_t(i * 7);
  ASSERT_EQ(VxTextureUnloadFromDriver(driver, t), 1);
  ASSERT_NE(t->sources[0].image, nullptr);
  EXPECT_EQ(std::memcmp(t->sources[0].image->levels[0]->data, rec->lockPixels.data(), 128), 0);
  EXPECT_NE(VxTextureLoadToDriver(driver, t), 0u);
  // A driver that cannot show them: the pixels are lost (reported), the texture loads again.
  rec->lockPixels.clear();
  ASSERT_EQ(VxTextureUnloadFromDriver(driver, t), 1);
  EXPECT_TRUE(HasMessage("pixels lost with the driver's copy"));
  ASSERT_NE(t->sources[0].image, nullptr);
  EXPECT_EQ(t->sources[0].image->width, 8u);
  EXPECT_NE(VxTextureLoadToDriver(driver, t), 0u);
  VxTextureDestroy(&t);

  // Bound to another driver first: it cannot become the first's.
  img = Make(8, 8, vxPIXFMT_565, {});
  t = VxTextureCreateFromImage(img);
  VxImageDestroy(&img);
  ASSERT_NE(VxTextureLoadToDriver(other, t), 0u);
  EXPECT_EQ(VxTextureSetDriver(t, driver), 0);
  VxTextureDestroy(&t);
}

// A driver copy smaller than the texture (the driver's size range cut it) has fewer levels
// than the texture: the read-back reads the levels its image holds. It asked the driver for
// every level of the texture, wrote the ones below 1 x 1 into levels the image never had (a
// null level), or, from a driver refusing them, threw away the pixels it had read.
TEST_F(Textures, OwnedTextureReadsBackASmallerDriverCopy) {
  rec->textureFormats = {Std(vxPIXFMT_565)};
  driver->textureSizeRange[0] = 1;
  driver->textureSizeRange[1] = 4;
  VxImage* img = Make(64, 64, vxPIXFMT_565, {});
  VxTexture* t = VxTextureCreateFromImage(img);
  VxImageDestroy(&img);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(VxTextureBuildMipLevels(t, 8), 1);
  ASSERT_EQ(t->levelCount, 5u);  // 64 down to 4
  ASSERT_EQ(VxTextureSetDriver(t, driver), 1);
  ASSERT_NE(VxTextureLoadToDriver(driver, t), 0u);
  rec->lockWidth = rec->lockHeight = 4;
  rec->lockFormat = Std(vxPIXFMT_565);
  rec->lockPixels.resize(4 * 4 * 2);
  for (size_t i = 0; i < rec->lockPixels.size(); ++i) rec->lockPixels[i] = uint8_t(i * 5 + 1);
  ASSERT_EQ(VxTextureUnloadFromDriver(driver, t), 1);
  EXPECT_FALSE(HasMessage("pixels lost with the driver's copy"));
  const VxImage* back = t->sources[0].image;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width, 4u);
  EXPECT_EQ(back->levelCount, 3u);  // 4, 2, 1
  EXPECT_EQ(std::memcmp(back->levels[0]->data, rec->lockPixels.data(), 32), 0);
  EXPECT_NE(VxTextureLoadToDriver(driver, t), 0u);
  VxTextureDestroy(&t);
}

TEST_F(Textures, UnconvertedDataGoesByTheFilePointer) {
  Bytes dds = {'D', 'D', 'S', ' ', 1, 2, 3, 4, 5, 6, 7, 8};
  VxImage* img = nullptr;
  ASSERT_EQ(VxGraphicsFormatLoad(dds.data(), uint32_t(dds.size()), &img), 1);
  VxTexture* t = VxTextureCreateFromImage(img);
  VxImageDestroy(&img);
  ASSERT_NE(t, nullptr);
  t->usage = vxTEXUSAGE_OPAQUE_DATA;
  rec->textureFormats = {Std(vxPIXFMT_565)};
  EXPECT_EQ(VxTextureLoadToDriver(driver, t), 0u);  // the driver does not take the format
  rec->textureFormats.push_back(t->sources[0].format);
  VxHLDriver* d = NewDriver();
  d->textureSearch = 3;
  loads().clear();
  ASSERT_NE(VxTextureLoadToDriver(d, t), 0u);
  ASSERT_EQ(loads().size(), 1u);
  EXPECT_EQ(loads()[0].flags & vxTEXLOAD_EMPTY, 0u);
  EXPECT_EQ(loads()[0].levelCount, 0u);
  EXPECT_EQ(loads()[0].fileData, t->sources[0].image->levels[0]->data);
  EXPECT_EQ(0, std::memcmp(loads()[0].fileData, "DDS ", 4));
  VxTextureDestroy(&t);

  // The lockable usages: 2 keeps the loaded record, 3 does not.
  img = Make(8, 8, vxPIXFMT_565, {});
  t = VxTextureCreateFromImage(img);
  VxImageDestroy(&img);
  t->usage = 2;
  ASSERT_NE(VxTextureLoadToDriver(d, t), 0u);
  EXPECT_EQ(loads().back().flags, 2u);
  EXPECT_EQ(t->bindings[0].keep, 1u);
  EXPECT_EQ(t->sources[0].keepCount, 1u);
  VxTextureDestroy(&t);
}

TEST_F(Textures, DictionaryStorageModes) {
  VxTextureDict* dict = VxTextureDictCreate();
  ASSERT_NE(dict, nullptr);
  dict->storageMode = 16;
  std::vector<uint32_t> general(16);
  for (uint32_t i = 0; i < 16; ++i) general[i] = (i * 17) << 24 | 0x102030;
  VxImage* a = Make(4, 4, vxPIXFMT_8888, general);
  VxImage* b = Make(4, 4, vxPIXFMT_X888, std::vector<uint32_t>(16, 0x102030u));
  VxTexture* ta = VxTextureCreateFromImage(a);
  VxTexture* tb = VxTextureCreateFromImage(b);
  VxImageDestroy(&a);
  VxImageDestroy(&b);
  ASSERT_EQ(VxTextureDictAdd(dict, ta), 1);
  ASSERT_EQ(VxTextureDictAdd(dict, tb), 1);
  VxPixelFormat f4444 = Std(vxPIXFMT_4444), f565 = Std(vxPIXFMT_565);
  EXPECT_TRUE(VxPixelFormatEqual(&ta->sources[0].image->format, &f4444));
  EXPECT_TRUE(VxPixelFormatEqual(&tb->sources[0].image->format, &f565));
  EXPECT_TRUE(VxPixelFormatEqual(&tb->sources[0].format, &f565));
  dict->storageMode = 7;
  EXPECT_EQ(VxTextureDictAdd(dict, ta), 1);
  EXPECT_TRUE(HasMessage("Strange texture dict storage mode set; ignoring"));
  EXPECT_EQ(dict->count, 3u);
  EXPECT_EQ(ta->refCount, 3u);
  VxTextureDestroy(&ta);
  VxTextureDestroy(&tb);
  VxTextureDictDestroy(&dict);
  EXPECT_EQ(dict, nullptr);
}

}  // namespace
