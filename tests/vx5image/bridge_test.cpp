// The JPEG bridge: the ".jpg" format over the image library loaded from the program folder,
// JPEG files, mask files and texture dictionaries in JPEG form, saves through the stack and
// the heap buffer, and the engine without a working library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/vxbio.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vx5image.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vximage.h"
#include "engine/graphics/vxtexture.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/chunkwriter.h"
#include "tools/datakit/codecwriters.h"
#include "tools/datakit/dictwriters.h"
#include "tools/datakit/imagewriters.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Reads the link to the running test binary, so the folder does not depend on the working
// directory. The throwing form of read_symlink is used, so a link that cannot be read ends the
// test with an exception.
fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The sum is cut to eight bits. A 16x16 image stays free of wraps, as its largest value is 15*5 +
// 15*3 + 2*50 = 220. At 32x32 the sum reaches 348, which becomes 92, so bigger images have hard
// edges in them.
uint8_t Smooth(uint32_t x, uint32_t y, uint32_t c) { return uint8_t(x * 5 + y * 3 + c * 50); }

// The image library's own decoding of a file, through its exports: the rows without padding.
struct Decoded {
  // Zero sizes and empty pixels mean that some step of the decoding failed. Tests check bits or
  // the pixel count before they compare, so that two empty results cannot pass as equal.
  int32_t width = 0, height = 0;
  uint32_t bits = 0;
  Bytes pixels;
};
// Calls the library's exports directly and leaves the bridge out, which makes the result an
// independent reference. JPEG loses detail, so an exact comparison is possible against this
// decoding but not against the source pattern.
Decoded LibraryDecode(const Bytes& file) {
  // Has to match the library's descriptor field by field: eight 32-bit values, 32 bytes in all.
  // The caller puts that 32 in size before the call.
  struct Desc {
    uint32_t size;
    int32_t width, height;
    uint32_t bits, alpha, red, green, blue;
  };
  // Opened on the first call and kept for the life of the process, so a bridge that closes its own
  // handle does not unload this library. A failed open is kept as well: later calls return the
  // empty result without another try.
  static void* lib = dlopen((ProgramFolder() / vx5IMAGE_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
  Decoded out;
  if (!lib) return out;
  auto read =
      reinterpret_cast<void* (*)(const void*, uint32_t)>(dlsym(lib, "Vx5UseReadJpegFromMemory"));
  auto desc = reinterpret_cast<int32_t (*)(void*, Desc*)>(dlsym(lib, "Vx5UseGetJpegDesc"));
  auto lock =
      reinterpret_cast<int32_t (*)(void*, void**, uint32_t*)>(dlsym(lib, "Vx5UseLockJpegPixels"));
  auto destroy = reinterpret_cast<int32_t (*)(void**)>(dlsym(lib, "Vx5UseDestroyJpeg"));
  void* h = read(file.data(), uint32_t(file.size()));
  Desc d{32, 0, 0, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  uint32_t pitch = 0;
  // The tests run from left to right, so the pixels are locked only after the handle and the
  // description are good. Any failure leaves out as it was made, empty.
  if (h && desc(h, &d) && lock(h, &bits, &pitch)) {
    out.width = d.width;
    out.height = d.height;
    out.bits = d.bits;
    // Bytes of real pixels in a row: 16 pixels of 24 bits give 48. The source moves on by pitch,
    // which may be larger, and the padding between the two is left out of the copy.
    const size_t row = size_t(d.width) * d.bits / 8;
    for (int32_t y = 0; y < d.height; ++y) {
      const uint8_t* p = static_cast<const uint8_t*>(bits) + size_t(y) * pitch;
      out.pixels.insert(out.pixels.end(), p, p + row);
    }
  }
  // Also reached when the description or the lock failed, so the handle is given back on those
  // paths too. The pixels were copied before this, because bits points into memory the library
  // owns.
  if (h) destroy(&h);
  return out;
}

// Copies the whole level, including any row padding. Comparing it with LibraryDecode therefore
// also checks that the engine's rows are packed. The image must not be null.
Bytes Level0(const VxImage* image) {
  return Bytes(image->levels[0]->data, image->levels[0]->data + image->levels[0]->size);
}

// Opens the engine modules the bridge builds on and closes them in reverse order. The bridge
// itself is opened by each test, because some tests choose another library folder first or expect
// the open to fail.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("jpeg");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    // Puts the temporary folder on the engine's search path, which is why tests can load by a bare
    // name such as "pic.jpg".
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_).c_str(), vxPATH_APPEND_LAST), 1);
    ASSERT_EQ(VxImageSystemOpen(), 1);
    ASSERT_EQ(VxGFileDataStreamSystemOpen(), 1);
    ASSERT_EQ(VxTextureSystemOpen(), 1);
    // Both baselines are taken with the modules open and the bridge still closed. TearDown has to
    // compare in that same state.
    units_ = VxMemGetUnitCount();
    formats_ = VxGraphicsFormatCount();
    Vx5ImageSetLibraryFolder(nullptr);
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    // Closed before the counts are compared, so that nothing the bridge holds is taken for a leak.
    // Tests may leave it open, closed or never opened.
    Vx5ImageClose();
    Vx5ImageSetLibraryFolder(nullptr);
    plat::LogCaptureEnd();
    // The ".jpg" record outlives the close of the bridge, so one format more than the baseline is
    // allowed. Two more would mean that a second open had added the record again.
    EXPECT_LE(VxGraphicsFormatCount(), formats_ + 1);
    // Compared before the modules close, since their own units are part of the baseline. A test
    // must therefore destroy every image, dictionary and texture it made.
    EXPECT_EQ(VxMemGetUnitCount(), units_) << "heap units leaked";
    VxTextureSystemClose();
    VxGFileDataStreamSystemClose();
    VxImageSystemClose();
    VxCommonClose();
    fs::remove_all(dir_);
  }

  // A failed assertion here returns from Put alone; the test goes on. The path cache is cleared
  // after the write so that a lookup made before the file existed cannot hide it.
  void Put(const std::string& name, const Bytes& bytes) {
    FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    plat::PathCacheClear();
  }
  static bool HasMessage(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  // The image of a file set ("pic.jpg" and, with masks, "pic.jpm").
  static VxImage* LoadFile(const char* name, uint32_t flags) {
    // Null stands for both a file set that did not open and an image that did not load. The image
    // outlives the data stream, and the caller destroys it.
    VxGFileDataStream* ds = nullptr;
    VxImage* image = nullptr;
    if (!VxGFileDataStreamOpen(name, flags, &ds)) return nullptr;
    VxGFileDataStreamLoadImage(ds, &image);
    VxGFileDataStreamDestroy(&ds);
    return image;
  }
  // The dictionary is returned whatever the read answers, and the caller destroys it. Refused
  // textures show in its count. The stream reads straight from bytes, so it is closed before that
  // buffer goes out of scope.
  static VxTextureDict* ReadDict(const std::vector<datakit::TextureChunkData>& textures,
                                 int* ok = nullptr) {
    datakit::ChunkWriter w;
    datakit::TextureDictChunk(w, textures);
    Bytes bytes = w.Data();
    VxTextureDict* d = VxTextureDictCreate();
    VxStreamMemory m{bytes.data(), uint32_t(bytes.size())};
    VxStream* r = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
    int got = VxBioReadChunk(r, vxTEXDICT_CHUNK_ID, d, nullptr);
    if (ok) *ok = got;
    VxStreamClose(r, nullptr);
    return d;
  }
  // An empty string stands for no match, which lets callers compare with EXPECT_STREQ without a
  // null check.
  static const char* ContentFormat(const Bytes& bytes) {
    const VxGraphicsFormat* f = nullptr;
    if (!VxGraphicsFormatFindByContent(bytes.data(), uint32_t(bytes.size()), &f)) return "";
    return f->extension;
  }
  // Copies the bytes out before the engine's buffer is freed, so the result needs no cleanup.
  // After a failed save the bytes mean nothing; callers look at ok.
  static Bytes Save(VxImage* image, int* ok) {
    VxByteBuffer buffer{};
    VxByteWriter writer = VxByteBufferWriter(&buffer);
    *ok = VxGraphicsFormatSaveAs(".jpg", image, &writer);
    Bytes out(buffer.data, buffer.data + buffer.size);
    VxByteBufferFree(&buffer);
    return out;
  }

  std::string dir_;
  uint32_t units_ = 0, formats_ = 0;
};

TEST_F(Bridge, JfifHeadersInAnyCaseAreJpegExifIsNot) {
  ASSERT_EQ(Vx5ImageOpen(), 1);
  ASSERT_EQ(VxGraphicsFormatIsRegistered(".jpg"), 1);
  // Builds a 20-byte header: the two start bytes, the segment marker, and a length of 0x0010 = 16,
  // which counts itself and all that follows it. The parameters vary the segment number, the four
  // letters and the byte that ends them.
  auto head = [](uint8_t app, const char* id, uint8_t end) {
    Bytes b{0xFF, 0xD8, 0xFF, app, 0x00, 0x10};
    b.insert(b.end(), id, id + 4);
    b.insert(b.end(), {end, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    return b;
  };
  const Bytes bmp = datakit::WriteBmp24(2, 2, Bytes(12, 7));
  Bytes cut = head(0xE0, "JFIF", 0);
  // Ten bytes end right after the four letters, so the closing zero is missing and the header must
  // not be recognised.
  cut.resize(10);
  const struct {
    Bytes bytes;
    const char* format;
  } cases[] = {
      {head(0xE0, "JFIF", 0), ".jpg"},
      {head(0xE0, "jfif", 0), ".jpg"},
      {head(0xE0, "JfIf", 0), ".jpg"},
      {head(0xE1, "Exif", 0), ""},
      {head(0xE1, "JFIF", 0), ""},  // application segment 1 first
      {head(0xE0, "JFXX", 0), ""},
      {head(0xE0, "JFIF", 'X'), ""},
      {cut, ""},
      {datakit::JpegFile(4, 4, 3, Smooth), ".jpg"},
      {bmp, ".bmp"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(ContentFormat(c.bytes), c.format) << c.bytes.size() << " " << int(c.bytes[3]);
  }
}

TEST_F(Bridge, JpegFilesAndDictionaryEntriesLoadAsTheLibraryDecodes) {
  ASSERT_EQ(Vx5ImageOpen(), 1);
  const Bytes jpeg = datakit::JpegFile(16, 16, 3, Smooth, 90);
  const Decoded want = LibraryDecode(jpeg);
  ASSERT_EQ(want.bits, 24u);
  Put("pic.jpg", jpeg);
  VxImage* image = LoadFile("pic.jpg", 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 16u);
  EXPECT_EQ(image->height, 16u);
  // 24-bit images keep the library's masks: red in the low byte.
  const VxPixelFormat rgb{24, 0, 0xFF, 0xFF00, 0xFF0000};
  EXPECT_TRUE(VxPixelFormatEqual(&image->format, &rgb));
  EXPECT_EQ(Level0(image), want.pixels);
  // The source values here are 0 and 100, so a swap of the first and third channels would miss the
  // tolerance of 8 by far.
  EXPECT_NEAR(image->levels[0]->data[0], Smooth(0, 0, 0), 8);
  EXPECT_NEAR(image->levels[0]->data[2], Smooth(0, 0, 2), 8);
  VxImageDestroy(&image);
  // A texture name finds its ".jpg" file.
  image = LoadFile("pic", 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Level0(image), want.pixels);
  VxImageDestroy(&image);

  datakit::TextureChunkData texture;
  texture.name = "rock";
  texture.colourBlobs = {jpeg};
  VxTextureDict* d = ReadDict({texture});
  ASSERT_EQ(d->count, 1u);
  VxImage* entry = d->textures[0]->sources[0].image;
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->format.alphaMask, 0u);
  EXPECT_EQ(Level0(entry), want.pixels);
  VxTextureDictDestroy(&d);
}

TEST_F(Bridge, MaskFilesAndAlphaBlobsSupplyTheAlpha) {
  ASSERT_EQ(Vx5ImageOpen(), 1);
  const Bytes colour = datakit::JpegFile(16, 16, 3, Smooth, 90);
  // The pattern runs from 0 to 15*16 + 15 = 255 and gives every pixel its own value, so alpha that
  // is shifted or transposed shows up as wrong pixels.
  const Bytes mask = datakit::JpegFile(
      16, 16, 1, [](uint32_t x, uint32_t y, uint32_t) { return uint8_t(x * 16 + y); }, 95);
  const Decoded alpha = LibraryDecode(mask);
  // The one-channel mask is decoded to three bytes per pixel, 768 in all. The check also keeps the
  // indexing below within the vector.
  ASSERT_EQ(alpha.pixels.size(), 16u * 16 * 3);
  auto expectAlpha = [&](const VxImage* image) {
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->format.alphaMask, 0xFF000000u);
    int wrong = 0;
    // Alpha is the fourth byte of a 32-bit pixel and is compared with the third byte of the mask's
    // pixel. For i = 17 that is data[71] against pixels[53].
    for (uint32_t i = 0; i < 256; ++i)
      wrong += image->levels[0]->data[i * 4 + 3] != alpha.pixels[i * 3 + 2];
    EXPECT_EQ(wrong, 0);
  };
  Put("pic.jpg", colour);
  Put("pic.jpm", mask);
  VxImage* image = LoadFile("pic.jpg", vxGFILE_MASKS);
  expectAlpha(image);
  VxImageDestroy(&image);

  datakit::TextureChunkData leaf, unequal;
  leaf.name = "leaf";
  leaf.colourBlobs = {colour};
  leaf.alphaBlobs = {mask};
  unequal.name = "unequal";
  unequal.colourBlobs = {colour};
  unequal.alphaBlobs = {mask, mask};
  VxTextureDict* d = ReadDict({leaf, unequal});
  ASSERT_EQ(d->count, 1u);  // the texture with two alpha blobs for one colour blob is skipped
  expectAlpha(d->textures[0]->sources[0].image);
  EXPECT_TRUE(HasMessage("Texture chunk: bad JPEG levels"));
  VxTextureDictDestroy(&d);
}

TEST_F(Bridge, JpegDictionariesSaveAndLoadWithTheirAlpha) {
  ASSERT_EQ(Vx5ImageOpen(), 1);
  VxPixelFormat argb;
  VxPixelFormatGetStandard(vxPIXFMT_8888, &argb);
  VxImage* image = VxImageCreate(16, 16, 1, &argb);
  for (uint32_t i = 0; i < 256; ++i) {
    // The high four bits of i are the row, as a row has 16 pixels. Pixel 53, in row 3, gets alpha
    // 0x30 and the value 0x30406080.
    const uint32_t v = (i & 0xF0) << 24 | 0x00406080u;  // alpha in steps along the rows
    std::memcpy(image->levels[0]->data + i * 4, &v, 4);
  }
  VxTexture* t = VxTextureCreateFromImage(image);
  VxTextureSetName(t, "leaf");
  VxTextureDict* d = VxTextureDictCreate();
  VxTextureDictAdd(d, t);
  // These three fields select the JPEG form, its quality and the function that passes the quality
  // on. Quality 100 keeps the loss small enough for the tolerance checked below.
  d->jpegFlag = 1;
  d->jpegQuality = 100;
  d->compressionSetter = Vx5ImageSetJpegCompression;
  VxStream* w = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  ASSERT_EQ(VxBioWriteChunk(w, vxTEXDICT_CHUNK_ID, d, nullptr), 1);
  VxStreamMemory m{};
  // Closing a memory stream opened for writing hands its buffer to the caller through m. It is
  // copied and then freed with the engine's own VxMemFree.
  VxStreamClose(w, &m);
  Bytes bytes(static_cast<uint8_t*>(m.data), static_cast<uint8_t*>(m.data) + m.length);
  VxMemFree(m.data);
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin("JFIF"), std::end("JFIF") - 1),
            bytes.end());

  VxTextureDict* back = VxTextureDictCreate();
  VxStreamMemory in{bytes.data(), uint32_t(bytes.size())};
  VxStream* r = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &in);
  EXPECT_EQ(VxBioReadChunk(r, vxTEXDICT_CHUNK_ID, back, nullptr), 1);
  VxStreamClose(r, nullptr);
  ASSERT_EQ(back->count, 1u);
  const VxImage* leaf = back->textures[0]->sources[0].image;
  ASSERT_NE(leaf, nullptr);
  ASSERT_EQ(leaf->format.alphaMask, 0xFF000000u);
  // Counts pixels whose alpha or low byte is off by more than 8. Pixel 53 may come back with alpha
  // 40 to 56. The low byte must be near 0x80, so a swap with the 0x40 channel would be 64 off.
  int far = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v;
    std::memcpy(&v, leaf->levels[0]->data + i * 4, 4);
    far += std::abs(int(v >> 24) - int(i & 0xF0)) > 8 || std::abs(int(v & 0xFF) - 0x80) > 8;
  }
  EXPECT_EQ(far, 0);
  VxTextureDictDestroy(&back);
  VxTextureDictDestroy(&d);
  VxTextureDestroy(&t);
  VxImageDestroy(&image);
}

TEST_F(Bridge, SavesRoundTripThroughTheStackAndTheHeapBuffer) {
  ASSERT_EQ(Vx5ImageOpen(), 1);
  VxPixelFormat argb;
  VxPixelFormatGetStandard(vxPIXFMT_8888, &argb);
  // Noise does not compress: at quality 100 this one needs more than the stack buffer.
  const struct {
    uint32_t side;
    bool large;
  } cases[] = {{16, false}, {160, true}};
  for (const auto& c : cases) {
    VxImage* image = VxImageCreate(c.side, c.side, 1, &argb);
    ASSERT_NE(image, nullptr);
    // A fixed seed makes the same noise in every run, so the file size is repeatable. The
    // multiplication wraps at 32 bits, and the top byte is taken because the low bits of such a
    // generator repeat after short periods.
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < image->levels[0]->size; ++i) {
      seed = seed * 1103515245u + 12345u;
      image->levels[0]->data[i] = c.large ? uint8_t(seed >> 24) : uint8_t(i);
    }
    int ok = 0;
    const Bytes file = Save(image, &ok);
    ASSERT_EQ(ok, 1) << c.side;
    // Checks both directions: the small file must fit the stack buffer and the large one must
    // exceed it. If the buffer's size changes, this fails rather than letting one of the two paths
    // go untested.
    EXPECT_EQ(file.size() > vx5IMAGE_STACK_BUFFER, c.large) << file.size();
    EXPECT_STREQ(ContentFormat(file), ".jpg");
    VxImage* back = nullptr;
    ASSERT_EQ(VxGraphicsFormatLoad(file.data(), uint32_t(file.size()), &back), 1);
    EXPECT_EQ(back->width, c.side);
    // The 32-bit source comes back with 24 bits, since the JPEG file carries no alpha.
    EXPECT_EQ(back->format.bitsPerPixel, 24u);
    EXPECT_EQ(Level0(back), LibraryDecode(file).pixels);
    VxImageDestroy(&back);
    VxImageDestroy(&image);
  }
  // The quality reaches the library: a lower one gives a smaller file.
  VxImage* image = VxImageCreate(64, 64, 1, &argb);
  for (uint32_t i = 0; i < image->levels[0]->size; ++i) image->levels[0]->data[i] = uint8_t(i * 7);
  int ok = 0;
  const size_t best = Save(image, &ok).size();
  // A quality of 101 is refused, and the unchanged file size on the next line shows that the
  // earlier setting is still in force.
  EXPECT_EQ(Vx5ImageSetJpegCompression(101), 0);
  EXPECT_EQ(Save(image, &ok).size(), best);
  EXPECT_EQ(Vx5ImageSetJpegCompression(10), 1);
  EXPECT_LT(Save(image, &ok).size(), best);
  VxImageDestroy(&image);
}

TEST_F(Bridge, CorruptOrOversizedJpegFailsWithAMessage) {
  ASSERT_EQ(Vx5ImageOpen(), 1);
  const Bytes jpeg = datakit::JpegFile(32, 32, 3, Smooth);
  // Twenty bytes is the length of the headers in the first test, enough to be recognised as JPEG.
  // The failure then comes from the decoding, as the message below confirms, and not from an
  // unknown format.
  const Bytes cuts[] = {Bytes(jpeg.begin(), jpeg.begin() + 20),
                        Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 3)};
  for (const Bytes& cut : cuts) {
    VxImage* image = nullptr;
    EXPECT_EQ(VxGraphicsFormatLoad(cut.data(), uint32_t(cut.size()), &image), 0) << cut.size();
    EXPECT_EQ(image, nullptr);
  }
  EXPECT_TRUE(HasMessage("JPEG: the image library cannot decode the file"));
  // Wider than an engine image may be, though the library decodes it.
  const Bytes wide = datakit::JpegFile(vxIMAGE_MAX_SIDE + 1, 1, 3, Smooth);
  VxImage* image = nullptr;
  EXPECT_EQ(VxGraphicsFormatLoad(wide.data(), uint32_t(wide.size()), &image), 0);
  EXPECT_EQ(image, nullptr);
  EXPECT_TRUE(HasMessage("JPEG: no image of 16385x1, 24 bits per pixel"));
}

TEST_F(Bridge, WithoutAWorkingLibraryJpegIsUnsupportedAndTheRestWorks) {
  const std::string empty = MakeTempFolder("nolib");
  // The first folder holds no library at all; the open must fail for the other two as well, with
  // the same results for the caller.
  const std::string folders[] = {empty, (ProgramFolder() / "vx5image_failed").string(),
                                 (ProgramFolder() / "vx5image_partial").string()};
  const Bytes jpeg = datakit::JpegFile(16, 16, 3, Smooth);
  const Bytes bmp = datakit::WriteBmp24(4, 4, Bytes(48, 7));
  Put("pic.jpg", jpeg);
  datakit::TextureChunkData texture;
  texture.name = "needsjpeg";
  texture.colourBlobs = {jpeg};
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    Vx5ImageSetLibraryFolder(plat::SystemToEnginePath(folder).c_str());
    // Starts the capture afresh, so a message from the previous folder cannot satisfy the check at
    // the end of this round.
    plat::LogCaptureBegin();
    EXPECT_EQ(Vx5ImageOpen(), 0);
    EXPECT_EQ(Vx5ImageIsBound(), 0);
    EXPECT_EQ(VxGraphicsFormatIsRegistered(".jpg"), 0);
    EXPECT_EQ(Vx5ImageSetJpegCompression(50), 0);
    EXPECT_STREQ(ContentFormat(bmp), ".bmp");
    VxImage* image = nullptr;
    ASSERT_EQ(VxGraphicsFormatLoad(bmp.data(), uint32_t(bmp.size()), &image), 1);
    VxImageDestroy(&image);
    EXPECT_EQ(LoadFile("pic.jpg", 0), nullptr);
    EXPECT_EQ(LoadFile("pic", 0), nullptr);
    VxTextureDict* d = ReadDict({texture});
    EXPECT_EQ(d->count, 0u);
    EXPECT_TRUE(HasMessage("Need jpeg support to read this texture dictionary"));
    VxTextureDictDestroy(&d);
  }
  fs::remove_all(empty);
}

TEST_F(Bridge, AfterTheCloseTheKeptRecordRefusesLoadsAndSaves) {
  ASSERT_EQ(Vx5ImageOpen(), 1);
  const uint32_t count = VxGraphicsFormatCount();
  ASSERT_EQ(Vx5ImageClose(), 1);
  EXPECT_EQ(VxGraphicsFormatIsRegistered(".jpg"), 1);
  const Bytes jpeg = datakit::JpegFile(8, 8, 3, Smooth);
  VxImage* image = nullptr;
  EXPECT_EQ(VxGraphicsFormatLoad(jpeg.data(), uint32_t(jpeg.size()), &image), 0);
  EXPECT_EQ(image, nullptr);
  VxPixelFormat argb;
  VxPixelFormatGetStandard(vxPIXFMT_8888, &argb);
  VxImage* argbImage = VxImageCreate(8, 8, 1, &argb);
  // Starts at 1 so that the 0 checked below must have come from the save itself.
  int ok = 1;
  Save(argbImage, &ok);
  EXPECT_EQ(ok, 0);
  // Opened again, the one record works again.
  ASSERT_EQ(Vx5ImageOpen(), 1);
  // The count is the one from the first open: the second open took up the existing record and
  // added none.
  EXPECT_EQ(VxGraphicsFormatCount(), count);
  EXPECT_EQ(VxGraphicsFormatLoad(jpeg.data(), uint32_t(jpeg.size()), &image), 1);
  VxImageDestroy(&image);
  VxImageDestroy(&argbImage);
}

// The image module closed and opened again under a bound bridge has lost the ".jpg" record
// with its other formats; the next bridge open puts it back.
TEST_F(Bridge, AnOpenAfterTheImagesReopenedRegistersJpegAgain) {
  ASSERT_EQ(Vx5ImageOpen(), 1);
  VxImageSystemClose();
  ASSERT_EQ(VxImageSystemOpen(), 1);
  EXPECT_EQ(VxGraphicsFormatIsRegistered(".jpg"), 0);
  // The bridge is still bound here, so the open has to look for the record itself and not stop at
  // finding the library loaded.
  ASSERT_EQ(Vx5ImageOpen(), 1);
  EXPECT_EQ(VxGraphicsFormatIsRegistered(".jpg"), 1);
  EXPECT_EQ(VxGraphicsFormatCount(), formats_ + 1);
  const Bytes jpeg = datakit::JpegFile(8, 8, 3, Smooth);
  VxImage* image = nullptr;
  EXPECT_EQ(VxGraphicsFormatLoad(jpeg.data(), uint32_t(jpeg.size()), &image), 1);
  VxImageDestroy(&image);
}

TEST_F(Bridge, ALoadWhoseLockFailsAnswersNoImage) {
  const std::string stub = (ProgramFolder() / "vx5image_nolock").string();
  Vx5ImageSetLibraryFolder(plat::SystemToEnginePath(stub).c_str());
  ASSERT_EQ(Vx5ImageOpen(), 1);
  // RTLD_NOLOAD answers the copy the bridge has already loaded, or null if there is none. The
  // counter read below is then the one the bridge's calls change. The handle still adds a
  // reference, which dlclose gives back.
  void* lib = dlopen((stub + "/" + vx5IMAGE_LIBRARY).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto destroyed = reinterpret_cast<int (*)()>(dlsym(lib, "StubDestroyed"));
  // The counter belongs to the loaded library and may not be zero here, so the test compares the
  // difference and not the total.
  const int before = destroyed();
  const Bytes jpeg = datakit::JpegFile(8, 8, 3, Smooth);
  VxImage* image = nullptr;
  EXPECT_EQ(VxGraphicsFormatLoad(jpeg.data(), uint32_t(jpeg.size()), &image), 0);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(destroyed(), before + 1);  // the library's raster is given back too
  dlclose(lib);
}

}  // namespace
