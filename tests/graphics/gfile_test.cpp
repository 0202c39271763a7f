/*
 * Exercises the image file formats and the layer that finds image files by name. Images are made
 * in memory or as raw file bytes, sent through the format registry to load or save, and compared
 * byte by byte or pixel by pixel; damaged files must give no image, an error code and a message.
 * The last tests put a map of byte blocks behind the file opener, so that a stream can gather an
 * image's level and mask files by name. Registry, error code and message list are shared state, so
 * tests clear or note them before the call they judge.
 */
#include <climits>
#include <map>

#include "tests/graphics/graphics_fixture.h"
#include "tools/datakit/imagewriters.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ImageFiles : public Graphics {
 protected:
  // Loads from an exact-size heap copy, so that any read past the end is caught.
  static VxImage* Load(const Bytes& bytes) {
    // Empty input still gets one byte, so the loader receives a real pointer together with the
    // true size 0.
    auto* copy = new uint8_t[bytes.size() ? bytes.size() : 1];
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    VxImage* img = nullptr;
    VxGraphicsFormatLoad(copy, uint32_t(bytes.size()), &img);
    // The file bytes are gone before the image is returned, so a loader that kept pointers into
    // them would be caught when the image is read.
    delete[] copy;
    return img;
  }
  static Bytes Save(const char* name, VxImage* img, int* ok = nullptr) {
    VxByteBuffer buf{};
    VxByteWriter w = VxByteBufferWriter(&buf);
    int r = VxGraphicsFormatSave(name, img, &w);
    if (ok) *ok = r;
    // The bytes are copied out before the buffer is freed. A save that wrote nothing gives an
    // empty vector, so the success answer is passed separately.
    Bytes out(buf.data, buf.data + buf.size);
    VxByteBufferFree(&buf);
    return out;
  }
  // Reads lowest byte first and does not check the range: at + 3 must lie inside the vector.
  static uint32_t U32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
  }
  static void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  }
  // Bits above the low 16 are dropped, and the neighbouring field stays untouched, which matters
  // when a two-byte header field is patched.
  static void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  }
};

TEST_F(ImageFiles, RegistryOrderAndLookups) {
  ASSERT_EQ(VxGraphicsFormatCount(), 4u);
  // A lookup by extension ignores case and a missing dot, unlike the lookup by file name below,
  // which does not find "tree.BMP".
  const VxGraphicsFormat* f = VxGraphicsFormatFindByExtension("TIF");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->extension, ".tif");
  EXPECT_EQ(VxGraphicsFormatIsRegistered(".jpg"), 0);
  // A last letter m marks a mask file and leads to the format of the image it belongs to: ".bmm"
  // to ".bmp", ".imm" to ".img". In the last case the dot belongs to the directory, so the file
  // has no extension.
  struct Case {
    const char* file;
    const char* ext;  // null: none
  } cases[] = {{"DATA\\tree.bmp", ".bmp"}, {"tree.bmm", ".bmp"}, {"a.imm", ".img"},
               {"tree.BMP", nullptr},      {"noext", nullptr},   {"dir.v1\\file", nullptr}};
  for (const auto& c : cases) {
    // Left unset on purpose: it is read only after a successful lookup.
    const VxGraphicsFormat* r;
    int found = VxGraphicsFormatFindForFile(c.file, &r);
    EXPECT_EQ(found, c.ext ? 1 : 0) << c.file;
    if (c.ext && found) {
      EXPECT_STREQ(r->extension, c.ext) << c.file;
    }
  }
  // The last registered format is asked first.
  VxGraphicsFormat late{0, [](const uint8_t* d, uint32_t n) { return int(n >= 2 && d[0] == 'B'); },
                        nullptr, nullptr, ".jpg"};
  ASSERT_EQ(VxGraphicsFormatRegister(&late), 1);
  // The start of a bitmap file, which the late format claims by its first letter; being asked
  // first, it wins.
  const uint8_t bm[2] = {'B', 'M'};
  ASSERT_EQ(VxGraphicsFormatFindByContent(bm, 2, &f), 1);
  EXPECT_STREQ(f->extension, ".jpg");
  VxImage* img = nullptr;
  // The chosen format has no load function, and loading fails without falling back to another
  // format.
  EXPECT_EQ(VxGraphicsFormatLoad(bm, 2, &img), 0);  // a format that cannot load
  EXPECT_EQ(VxErrorGetCode(), vxERR_IMAGE_INVALID);
}

TEST_F(ImageFiles, BmpWriterLayout) {
  VxImage* img = Make(3, 2, vxPIXFMT_8888, {0x01020304, 0x05060708, 0x090A0B0C, 0x11, 0x22, 0x33});
  Bytes b = Save("out.bmp", img);
  // A row of 3 pixels takes 9 bytes and is padded to 12, so the file has 54 + 24 = 78 bytes.
  ASSERT_EQ(b.size(), 78u);  // 54 + 2 rows of 12
  EXPECT_EQ(b[0], 'B');
  // The header fields in turn: file size, start of the pixels, size of the info header, width,
  // height and size of the pixel data. The positive height says that the rows run bottom-up.
  EXPECT_EQ(U32(b, 2), 78u);
  EXPECT_EQ(U32(b, 10), 54u);
  EXPECT_EQ(U32(b, 14), 40u);
  EXPECT_EQ(U32(b, 18), 3u);
  EXPECT_EQ(U32(b, 22), 2u);
  EXPECT_EQ(U32(b, 34), 24u);
  // The last image row is written first, blue first, padded to 12.
  EXPECT_EQ(b[54], 0x11);
  EXPECT_EQ(b[57], 0x22);
  EXPECT_EQ(b[66], 0x04);
  EXPECT_EQ(b[67], 0x03);
  EXPECT_EQ(b[68], 0x02);
  VxImage* back = Load(b);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Pixel(back, 0, 0), 0x020304u);
  EXPECT_EQ(Pixel(back, 0, 5), 0x33u);
  VxImageDestroy(&back);
  VxImageDestroy(&img);
}

TEST_F(ImageFiles, BmpRowsPaddingAndOrientation) {
  // 5 x 3 24-bit (stride 16) and 3 x 2 8-bit (stride 4), each bottom-up and top-down.
  Bytes bgr;
  // The 45 values run from 0 to 220 without repeating, so a swapped row or channel cannot go
  // unnoticed.
  for (uint32_t i = 0; i < 15 * 3; ++i) bgr.push_back(uint8_t(i * 5));
  // The second row mirrors the first, so an image left upside down would differ.
  const Bytes indices = {0, 1, 2, 2, 1, 0};
  const std::vector<uint32_t> palette = {0x000000, 0xFF8040, 0x10FF20};
  for (bool topDown : {false, true}) {
    VxImage* img = Load(datakit::WriteBmp24(5, 3, bgr, topDown));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 5u);
    EXPECT_EQ(img->height, 3u);
    // Once loaded, rows are packed without padding and start at the top, whichever way the file
    // stores them.
    EXPECT_EQ(std::memcmp(img->levels[0]->data, bgr.data(), bgr.size()), 0) << topDown;
    VxImageDestroy(&img);

    img = Load(datakit::WriteBmp8(3, 2, palette, indices, topDown));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->format.bitsPerPixel, 8u);
    EXPECT_EQ(std::memcmp(img->levels[0]->data, indices.data(), 6), 0) << topDown;
    ASSERT_EQ(img->paletteCount, 3u);
    // The palette has 4 bytes per entry, 12 in all, so entry 1 starts at byte 4.
    EXPECT_EQ(U32(Bytes(img->palette->data, img->palette->data + 12), 4), 0xFF8040u);
    VxImageDestroy(&img);
  }
}

TEST_F(ImageFiles, HostileBmpHeadersAreRefused) {
  const Bytes good8 = datakit::WriteBmp8(4, 2, {0, 0xFFFFFF}, {0, 1, 1, 0, 1, 0, 0, 1});
  const Bytes good24 = datakit::WriteBmp24(2, 2, Bytes(12, 7));
  // The unpatched file must load first; otherwise a refusal below could have another cause than
  // the patched field.
  VxImage* fixture = Load(good8);
  ASSERT_NE(fixture, nullptr);
  VxImageDestroy(&fixture);
  // A case overwrites one header field of a good file. The extremes have reasons: INT_MIN has no
  // positive counterpart when a top-down height is negated, 0xFFFFFFF0 plus a small size wraps in
  // 32 bits, one palette entry does not cover index 1, and 257 entries are more than 8-bit indices
  // can reach.
  struct Case {
    const char* what;
    const Bytes* base;
    size_t at;
    int width;  // 2 or 4 bytes
    uint32_t value;
  } cases[] = {
      {"16 bits per pixel", &good24, 28, 2, 16},
      {"RLE compression", &good8, 30, 4, 1},
      {"bit fields", &good24, 30, 4, 3},
      {"width 0", &good24, 18, 4, 0},
      {"negative width", &good24, 18, 4, 0xFFFFFFFF},
      {"height INT_MIN", &good24, 22, 4, 0x80000000},
      {"height 0", &good24, 22, 4, 0},
      {"width x height overflow", &good24, 18, 4, 0x10000},
      {"data offset past the end", &good24, 10, 4, 0xFFFFFFF0},
      {"data offset inside the header", &good24, 10, 4, 20},
      {"palette shorter than the indices", &good8, 46, 4, 1},
      {"palette past the end", &good8, 46, 4, 256},
      {"more than 256 colours", &good8, 46, 4, 257},
      {"unknown header size", &good24, 14, 4, 64},
  };
  for (const auto& c : cases) {
    Bytes b = *c.base;
    if (c.width == 2)
      Put16(b, c.at, c.value);
    else
      Put32(b, c.at, c.value);
    // The code is cleared and the messages are counted for each case, so an earlier refusal cannot
    // stand in for a silent one.
    VxErrorSetCode(0);
    size_t before = Messages().size();
    VxImage* img = Load(b);
    EXPECT_EQ(img, nullptr) << c.what;
    EXPECT_EQ(VxErrorGetCode(), vxERR_IMAGE_INVALID) << c.what;
    EXPECT_GT(Messages().size(), before) << c.what;
    VxImageDestroy(&img);
  }
  // The cuts fall in the file header, in the info header and in the pixels. The last takes 4 bytes
  // from a row of 6 padded to 8, so two pixel bytes are lost as well as the padding.
  for (size_t cut : {size_t(2), size_t(17), size_t(40), good24.size() - 4}) {
    VxImage* img = Load(Bytes(good24.begin(), good24.begin() + cut));
    EXPECT_EQ(img, nullptr) << "cut at " << cut;
    VxImageDestroy(&img);
  }
}

TEST_F(ImageFiles, TiffReadsStripsAndSwapsToBlueFirst) {
  Bytes rgba;
  // Multiplying by 7 keeps all 120 byte values different, so channels or pixels out of place show
  // up. With three samples only the first 90 are used.
  for (uint32_t i = 0; i < 6 * 5 * 4; ++i) rgba.push_back(uint8_t(i * 7 + 1));
  // Two rows per strip split the 5 rows into 2, 2 and 1, so the last strip is shorter than the
  // others; one row per strip makes five strips.
  struct Case {
    uint32_t samples;
    datakit::TiffOptions opt;
  } cases[] = {{3, {}},
               {4, {}},
               {3, {false, 1, 8, 2, false}},
               {4, {false, 1, 8, 1, true}},
               {3, {false, 1, 8, 3, true}},
               {4, {false, 1, 8, 0, true}}};
  for (const auto& c : cases) {
    VxImage* img = Load(datakit::WriteTiff(6, 5, c.samples, rgba, c.opt));
    ASSERT_NE(img, nullptr) << c.samples << " samples, rows/strip " << c.opt.rowsPerStrip;
    EXPECT_EQ(img->format.bitsPerPixel, c.samples * 8);
    for (uint32_t i = 0; i < 30; ++i) {
      const uint8_t* p = img->levels[0]->data + i * c.samples;
      const uint8_t* s = rgba.data() + i * c.samples;
      // The file holds red first and the image blue first, so bytes 0 and 2 change places while
      // green and alpha stay.
      ASSERT_EQ(p[0], s[2]);
      ASSERT_EQ(p[1], s[1]);
      ASSERT_EQ(p[2], s[0]);
      if (c.samples == 4) {
        ASSERT_EQ(p[3], s[3]);
      }
    }
    VxImageDestroy(&img);
  }
  // Starts at 0 so that the 1 must come from the save, which reports success although no bytes
  // come out.
  int ok = 0;
  VxImage* any = Make(2, 2, vxPIXFMT_888, {});
  EXPECT_TRUE(Save("x.tif", any, &ok).empty());
  EXPECT_EQ(ok, 1);  // the TIFF writer does nothing
  VxImageDestroy(&any);
}

TEST_F(ImageFiles, TiffRefusals) {
  const Bytes px(4 * 4 * 4, 9);
  // Two rows of 4 pixels with 3 bytes each make a strip of 24 bytes; the file has two, 48 bytes in
  // all.
  const Bytes good = datakit::WriteTiff(4, 4, 3, px, {false, 1, 8, 2, false});
  VxImage* fixture = Load(good);
  ASSERT_NE(fixture, nullptr);
  VxImageDestroy(&fixture);
  // One property is changed per variant. Compression 1 means uncompressed in TIFF, so a 5 asks for
  // a decoder.
  datakit::TiffOptions big, packed, deep;
  big.bigEndian = true;
  packed.compression = 5;
  deep.bitsPerSample = 16;
  struct Variant {
    const char* what;
    Bytes bytes;
  } variants[] = {
      {"big-endian", datakit::WriteTiff(4, 4, 3, px, big)},
      {"compressed", datakit::WriteTiff(4, 4, 3, px, packed)},
      {"16 bits per sample", datakit::WriteTiff(4, 4, 3, px, deep)},
      {"truncated strip", Bytes(good.begin(), good.end() - 5)},
  };
  // Directory at 8: count, then 12-byte entries in tag order 256, 257, 258, 259, 262, 273, 277,
  // 278, 279, ...; the strip tables (2 strips, LONG) follow the bits-per-sample values.
  auto patched = [&](size_t at, uint32_t v) {
    Bytes b = good;
    Put32(b, at, v);
    return b;
  };
  // An entry is a 2-byte tag, a 2-byte type, a 4-byte count and a 4-byte value or offset. Adding 4
  // therefore reaches the count and adding 8 the value: entry + 8 is the width, entry + 12 + 8 the
  // height, and entry 5 holds the strip offsets.
  const size_t entry = 10;  // first entry
  Variant more[] = {
      {"directory past the end", patched(4, 0xFFFFFF00)},
      {"entry count past the end",
       [&] {
         Bytes b = good;
         // 65535 entries of 12 bytes need 786420 bytes, far more than the file has.
         Put16(b, 8, 0xFFFF);
         return b;
       }()},
      {"strip table offset past the end", patched(entry + 5 * 12 + 8, 0xFFFFFFF0)},
      {"strip count huge", patched(entry + 5 * 12 + 4, 0x40000000)},
      {"strip counts missing bytes", patched(entry + 8 * 12 + 8, 0xFFFFFFF0)},
      {"width huge", patched(entry + 8, 0x7FFFFFFF)},
      {"two samples",
       [&] {
         Bytes b = good;
         // The sample count is a 16-bit value, so two bytes of the value field are patched.
         Put16(b, entry + 6 * 12 + 8, 2);
         return b;
       }()},
  };
  // A small file that claims a large image is refused before the image is made: with the
  // second allocation failing on purpose, the refusal still names the missing bytes.
  Bytes claims = patched(entry + 8, 16384);
  // 16384 * 16384 pixels of 3 bytes are 805306368 bytes, against the 48 that the strips hold.
  Put32(claims, entry + 12 + 8, 16384);
  VxMemInjectFailure(2);
  VxImage* none = Load(claims);
  VxMemInjectFailure(0);
  EXPECT_EQ(none, nullptr);
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Messages().back(), "TIFF: strips hold 48 of 805306368 bytes");
  for (auto* list : {&variants[0], &more[0]}) {
    // The two arrays differ in length and have become plain pointers in the list, so the length is
    // found by comparing addresses.
    size_t n = list == &variants[0] ? std::size(variants) : std::size(more);
    for (size_t i = 0; i < n; ++i) {
      VxErrorSetCode(0);
      VxImage* img = Load(list[i].bytes);
      EXPECT_EQ(img, nullptr) << list[i].what;
      EXPECT_EQ(VxErrorGetCode(), vxERR_IMAGE_INVALID) << list[i].what;
      VxImageDestroy(&img);
    }
  }
}

TEST_F(ImageFiles, RawImgRoundTripAndRefusals) {
  // Eight levels are asked for and three made: 8 x 4, 4 x 2 and 2 x 1, where the shorter side
  // reaches 1.
  VxImage* img = Make(8, 4, vxPIXFMT_4444, {0x1234, 0x5678, 0x9ABC}, 8);
  ASSERT_EQ(img->levelCount, 3u);
  // A mark in the smallest level, so that a file which loses or repeats a level does not compare
  // equal.
  img->levels[2]->data[0] = 0x5A;
  Bytes b = Save("DATA\\x.img", img);
  // The header takes 36 bytes, and the 42 pixels of the three levels take two bytes each: 120 in
  // all.
  EXPECT_EQ(b.size(), 36u + (32 + 8 + 2) * 2);
  EXPECT_EQ(std::memcmp(b.data(), " GMI", 4), 0);
  VxImage* back = Load(b);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Save("y.img", back), b);
  // The data kit writes the same bytes.
  const uint32_t words[5] = {16, 0xF000, 0x0F00, 0x00F0, 0x000F};
  std::vector<Bytes> levels;
  for (uint32_t i = 0; i < 3; ++i)
    levels.emplace_back(img->levels[i]->data, img->levels[i]->data + img->levels[i]->size);
  EXPECT_EQ(datakit::WriteImg(8, 4, words, levels), b);
  VxImageDestroy(&back);

  const uint32_t fmt[5] = {16, 0xF000, 0x0F00, 0x00F0, 0x000F};
  Bytes nine = datakit::WriteImg(512, 512, fmt, std::vector<Bytes>(9, Bytes(4, 0)));
  // One byte missing at the end of the smallest level is enough for a refusal.
  Bytes shortData = Bytes(b.begin(), b.end() - 1);
  Bytes badBits = b;
  // Offset 16 holds the bits per pixel; 20 does not agree with masks that fill 16 bits.
  Put32(badBits, 16, 20);
  for (const Bytes* bad : {&nine, &shortData, &badBits}) {
    VxImage* r = Load(*bad);
    EXPECT_EQ(r, nullptr);
    VxImageDestroy(&r);
  }
  VxImageDestroy(&img);
}

TEST_F(ImageFiles, DdsIsKeptWhole) {
  // Beyond the four opening letters the content is arbitrary and far too short for a real header,
  // so loading cannot depend on parsing it.
  Bytes dds = {'D', 'D', 'S', ' ', 1, 2, 3, 4, 5};
  VxImage* img = Load(dds);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->flags & vxIMAGE_PASS_THROUGH, vxIMAGE_PASS_THROUGH);
  EXPECT_EQ(img->width, 151u);
  EXPECT_EQ(img->format.bitsPerPixel, 11u);
  EXPECT_EQ(Save("a.dds", img), dds);
  VxPixelFormat f = Std(vxPIXFMT_565);
  // The pixels were never decoded, so neither a conversion nor a save in another format can work;
  // the original bytes can just be written back.
  EXPECT_EQ(VxImageConvert(img, &f, 0), 0);
  int ok = 1;
  EXPECT_TRUE(Save("a.bmp", img, &ok).empty());
  EXPECT_EQ(ok, 0);
  VxImageDestroy(&img);
  // The reverse is refused too: an ordinary image has no stored file to write out as ".dds".
  VxImage* plain = Make(2, 2, vxPIXFMT_565, {});
  Save("b.dds", plain, &ok);
  EXPECT_EQ(ok, 0);
  VxImageDestroy(&plain);
}

TEST_F(ImageFiles, LevelsSaveAndLoad) {
  VxImage* img = Make(8, 8, vxPIXFMT_888, {0x010203}, 3);
  // A different first byte per level shows after loading that the levels were joined in order.
  for (uint32_t i = 0; i < 3; ++i) img->levels[i]->data[0] = uint8_t(0x40 + i);
  VxByteBuffer bufs[3] = {};
  VxByteWriter writers[3];
  for (int i = 0; i < 3; ++i) writers[i] = VxByteBufferWriter(&bufs[i]);
  ASSERT_EQ(VxImageSaveLevelsAs(3, writers, img, "BMP"), 1);
  VxGraphicsData files[3];
  for (int i = 0; i < 3; ++i) files[i] = {bufs[i].data, bufs[i].size};
  // Level 1 is 4 x 4: its rows of 12 bytes need no padding.
  EXPECT_EQ(bufs[1].size, 54u + 4 * 12);
  VxImage* back = nullptr;
  ASSERT_EQ(VxImageLoadLevels(3, files, &back), 1);
  EXPECT_EQ(back->levelCount, 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(back->levels[i]->data[0], 0x40 + i);
  VxImageDestroy(&back);
  // Levels out of order do not join.
  VxGraphicsData swapped[2] = {files[1], files[0]};
  EXPECT_EQ(VxImageLoadLevels(2, swapped, &back), 0);
  for (auto& b : bufs) VxByteBufferFree(&b);
  VxImageDestroy(&img);

  // A palettised image saves its levels through its palette, as a whole-image save does.
  VxImage* pal = Make(2, 2, vxPIXFMT_PAL8, {0, 1, 2, 1});
  VxPixels* entries = VxPixelsCreate(3 * 4);
  const uint32_t colours[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  std::memcpy(entries->data, colours, sizeof colours);
  VxPixelFormat x888 = Std(vxPIXFMT_X888);
  VxImageSetPalette(pal, &x888, 3, entries);
  // The test gives up its hold before saving, so the image must keep the palette alive by itself.
  VxPixelsRelease(&entries);
  VxByteBuffer one{};
  VxByteWriter w = VxByteBufferWriter(&one);
  ASSERT_EQ(VxImageSaveLevelsAs(1, &w, pal, "BMP"), 1);
  // Both ways of saving must look the indices up in the palette identically; equal bytes prove it
  // without spelling out the layout.
  EXPECT_EQ(Bytes(one.data, one.data + one.size), Save("whole.bmp", pal));
  VxByteBufferFree(&one);
  VxImageDestroy(&pal);
}

// ---- level and mask files --------------------------------------------------------------------

// An opener over named byte blocks; names compare as given.
struct MemoryFiles {
  // An opened file points straight into these vectors, so an entry must not be replaced or removed
  // while its file is open.
  std::map<std::string, Bytes> files;
  std::vector<std::string> opened;
  // Goes up per opened file and down per close; a test expects 0 once its streams are gone, also
  // after an open that failed halfway.
  int open = 0;
  // The opener carries the address of this object as its context, so the object has to outlive it
  // and stay in place.
  VxGFileOpener Opener() {
    return VxGFileOpener{this,
                         [](void* ctx, const char* name, VxGFile* out) {
                           auto* self = static_cast<MemoryFiles*>(ctx);
                           self->opened.push_back(name);
                           auto it = self->files.find(name);
                           if (it == self->files.end()) return 0;
                           std::snprintf(out->name, sizeof out->name, "%s", name);
                           out->bytes = {it->second.data(), uint32_t(it->second.size())};
                           ++self->open;
                           return 1;
                         },
                         [](void* ctx, VxGFile*) { --static_cast<MemoryFiles*>(ctx)->open; }};
  }
};

TEST_F(ImageFiles, NumberedAndMaskNames) {
  char out[64];
  // The base name with its two digits is held to eight characters: LONGNAME loses its last two
  // letters to make room for 07, while A has room to spare.
  ASSERT_EQ(VxGFileMakeNumberedName("DATA\\LONGNAME.BMP", 7, out, sizeof out), 1);
  EXPECT_STREQ(out, "DATA\\LONGNA07.BMP");
  VxGFileMakeNumberedName("A.BMP", 7, out, sizeof out);
  EXPECT_STREQ(out, "A07.BMP");
  // An array and not a literal, because the name is changed in place.
  char mask[] = "tree.jpg";
  EXPECT_EQ(VxGFileMakeMaskName(mask), 1);
  EXPECT_STREQ(mask, "tree.jpm");
  char none[] = "dir.x\\tree";
  EXPECT_EQ(VxGFileMakeMaskName(none), 0);
}

TEST_F(ImageFiles, MaskFilesForBmpButNotForImg) {
  MemoryFiles fs;
  VxImage* colour = Make(2, 2, vxPIXFMT_888, {0x112233, 0x445566, 0x778899, 0xAABBCC});
  // The mask values sit in the low byte, and all four differ, so alpha in the wrong row or column
  // is noticed.
  VxImage* alpha = Make(2, 2, vxPIXFMT_888, {0x0000FF, 0x000080, 0x000000, 0x000010});
  fs.files["bark.bmp"] = Save("a.bmp", colour);
  fs.files["bark.bmm"] = Save("a.bmp", alpha);
  fs.files["wood.img"] = Save("a.img", colour);
  fs.files["wood.imm"] = Save("a.img", alpha);
  VxGFileOpener op = fs.Opener();

  VxGFileDataStream* s = nullptr;
  // The extension given is not that of a registered format; it is dropped and the known ones are
  // tried, which finds bark.bmp and then its mask.
  ASSERT_EQ(VxGFileDataStreamOpen(&op, "bark.tex", vxGFILE_MASKS, &s), 1);
  EXPECT_EQ(s->maskCount, 1u);
  VxImage* img = nullptr;
  ASSERT_EQ(VxGFileDataStreamLoadImage(s, &img), 1);
  // The stream goes before the image is examined, so the image must own its pixels.
  VxGFileDataStreamDestroy(&s);
  EXPECT_EQ(img->format.alphaMask, 0xFF000000u);
  EXPECT_EQ(Pixel(img, 0, 0) >> 24, 0xFFu);  // rows come back bottom-up and land in place
  EXPECT_EQ(Pixel(img, 0, 1) >> 24, 0x80u);
  EXPECT_EQ(Pixel(img, 0, 3), 0x10AABBCCu);
  VxImageDestroy(&img);

  ASSERT_EQ(VxGFileDataStreamOpen(&op, "wood", vxGFILE_MASKS, &s), 1);
  // A fitting wood.imm is there, yet it is not taken as a mask, so the image below has no alpha.
  EXPECT_EQ(s->maskCount, 0u);
  ASSERT_EQ(VxGFileDataStreamLoadImage(s, &img), 1);
  EXPECT_EQ(img->format.alphaMask, 0u);
  VxGFileDataStreamDestroy(&s);
  VxImageDestroy(&img);
  EXPECT_EQ(fs.open, 0);
  EXPECT_EQ(VxGFileDataStreamOpen(&op, "missing", vxGFILE_MASKS, &s), 0);

  // A mask that does not load: the image comes back without alpha.
  fs.files["bark.bmm"] = Bytes{'B', 'M', 0};
  ASSERT_EQ(VxGFileDataStreamOpen(&op, "bark", vxGFILE_MASKS, &s), 1);
  ASSERT_EQ(VxGFileDataStreamLoadImage(s, &img), 1);
  EXPECT_EQ(img->format.alphaMask, 0u);
  EXPECT_EQ(Messages().back(), "Unable to create alpha chnnel image");
  VxGFileDataStreamDestroy(&s);
  VxImageDestroy(&img);
  VxImageDestroy(&colour);
  VxImageDestroy(&alpha);
}

TEST_F(ImageFiles, LevelFilesAndFormatPreference) {
  MemoryFiles fs;
  VxImage* l0 = Make(4, 4, vxPIXFMT_888, {});
  VxImage* l1 = Make(2, 2, vxPIXFMT_888, {});
  fs.files["tree.bmp"] = Save("a.bmp", l0);
  // Level 0 has the plain name and level 1 the number 01. With no further number present the
  // search ends at two levels, and 2 x 2 fits as half of 4 x 4.
  fs.files["tree01.bmp"] = Save("a.bmp", l1);
  fs.files["tree.bmm"] = Save("a.bmp", l0);
  VxGFileOpener op = fs.Opener();
  VxGFileDataStream* s = nullptr;
  ASSERT_EQ(VxGFileDataStreamOpen(&op, "tree.bmp", vxGFILE_LEVELS, &s), 1);
  EXPECT_EQ(s->imageCount, 2u);
  VxImage* img = nullptr;
  ASSERT_EQ(VxGFileDataStreamLoadImage(s, &img), 1);
  EXPECT_EQ(img->levelCount, 2u);
  VxImageDestroy(&img);
  VxGFileDataStreamDestroy(&s);
  // Level 0 has a mask and level 1 has none: the whole open fails, nothing stays open.
  EXPECT_EQ(VxGFileDataStreamOpen(&op, "tree.bmp", vxGFILE_LEVELS | vxGFILE_MASKS, &s), 0);
  EXPECT_EQ(fs.open, 0);

  // With ".jpg" registered (last), tree.jpg is preferred to tree.bmp.
  VxGraphicsFormat jpg{0, [](const uint8_t*, uint32_t) { return 0; }, nullptr, nullptr, ".jpg"};
  VxGraphicsFormatRegister(&jpg);
  fs.files["tree.jpg"] = Bytes{0xFF, 0xD8};
  VxGFile f{};
  ASSERT_EQ(VxGFileOpenAnyFormat(&op, "tree", &f), 1);
  EXPECT_STREQ(f.name, "tree.jpg");
  // No stream owns this file, so the test closes it through the opener itself.
  op.close(op.context, &f);
  VxImageDestroy(&l0);
  VxImageDestroy(&l1);
}

}  // namespace
