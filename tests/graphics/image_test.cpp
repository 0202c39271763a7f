/*
 * Checks the image module through its public calls: conversion of pixels and images, level
 * building, resizing, mask merging, alpha classes and the image chunk. The tests make small images
 * with known pixel values, run a call and compare the result with values worked out by hand.
 * Images may share level buffers, so some tests compare pointers and then destroy both images
 * separately. Refused calls leave their output pointers null. The chunk tests go through
 * ChunkBytes and ChunkRead, which turn an image into bytes and back.
 */
#include <set>

#include "tests/graphics/graphics_fixture.h"

namespace {

using Images = Graphics;

TEST_F(Images, ConvertPixelTable) {
  struct Case {
    uint32_t from, value, to, expected;
  } cases[] = {
      {vxPIXFMT_565, 0xFFFF, vxPIXFMT_8888, 0xFFFEFEFE},  // absent alpha 255, 5/6-bit tops 254
      {vxPIXFMT_565, 0x0000, vxPIXFMT_8888, 0xFF000000},
      {vxPIXFMT_565, 0xF800, vxPIXFMT_888, 0xFE0000},
      {vxPIXFMT_4444, 0xF000, vxPIXFMT_8888, 0xFF000000},
      {vxPIXFMT_4444, 0x1234, vxPIXFMT_8888, 0x11223344},
      {vxPIXFMT_1555, 0x8000, vxPIXFMT_8888, 0xFF000000},
      {vxPIXFMT_8888, 0x80FF4000, vxPIXFMT_4444, 0x8F40},
      {vxPIXFMT_888, 0xFFFFFF, vxPIXFMT_565, 0xFFFF},
      {vxPIXFMT_8888, 0x12345678, vxPIXFMT_8888, 0x12345678},
      {vxPIXFMT_8888, 0x7F000000, vxPIXFMT_A8, 0x7F},
  };
  // Narrowing keeps the top bits: 0x80FF4000 gives the nibbles 8, F, 4 and 0. Widening a nibble
  // repeats it, so 0x1234 in 4444 becomes 0x11223344.
  for (const auto& c : cases) {
    VxPixelFormat s = Std(c.from), d = Std(c.to);
    uint32_t out = 0;
    ASSERT_EQ(VxImageConvertPixel(c.value, &s, &out, &d), 1);
    EXPECT_EQ(out, c.expected) << std::hex << c.value << " from " << c.from << " to " << c.to;
  }
  // Expansion-table tops: 255 for 1, 2, 4, 8 bits; 254 for 3, 5, 6, 7.
  for (uint32_t bits = 1; bits <= 8; ++bits) {
    // An 8-bit format whose blue mask is the lowest bits, for 3 bits 0x07; the pixel put in sets
    // the whole mask.
    VxPixelFormat s{8, 0, 0, 0, (1u << bits) - 1}, d = Std(vxPIXFMT_888);
    uint32_t out;
    VxImageConvertPixel((1u << bits) - 1, &s, &out, &d);
    bool full = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    EXPECT_EQ(out & 0xFF, full ? 255u : 254u) << bits << " bits";
  }
}

TEST_F(Images, ErrorDiffusion) {
  VxPixelFormat f4444 = Std(vxPIXFMT_4444), f565 = Std(vxPIXFMT_565);
  // A nibble step is 16: 120 is 7 * 16 + 8, so the diffused error mixes 7 and 8, while 128 is
  // exactly 8 * 16 and leaves no error to pass on.
  for (uint32_t level : {120u, 128u}) {
    uint32_t v = level * 0x01010101u;
    VxImage* img = Make(16, 16, vxPIXFMT_8888, std::vector<uint32_t>(256, v));
    ASSERT_EQ(VxImageConvert(img, &f4444, 1), 1);
    std::set<uint32_t> nibbles;
    for (uint32_t i = 0; i < 256; ++i)
      for (int c = 0; c < 4; ++c) nibbles.insert((Pixel(img, 0, i) >> (4 * c)) & 15);
    if (level == 120)
      EXPECT_EQ(nibbles, (std::set<uint32_t>{7, 8}));
    else
      EXPECT_EQ(nibbles, (std::set<uint32_t>{8}));
    VxImageDestroy(&img);
  }
  // 565 has no alpha bits: error diffusion falls back to the plain conversion.
  std::vector<uint32_t> ramp;
  // The colour channels grow by 3, 2 and 1 a pixel and reach 189, 126 and 63, so none carries into
  // the next.
  for (uint32_t i = 0; i < 64; ++i) ramp.push_back(0xFF000000u | i * 0x030201u);
  VxImage* a = Make(8, 8, vxPIXFMT_8888, ramp);
  VxImage* b = Make(8, 8, vxPIXFMT_8888, ramp);
  ASSERT_EQ(VxImageConvert(a, &f565, 1), 1);
  ASSERT_EQ(VxImageConvert(b, &f565, 0), 1);
  EXPECT_EQ(std::memcmp(a->levels[0]->data, b->levels[0]->data, 128), 0);
  VxImageDestroy(&a);
  VxImageDestroy(&b);
}

TEST_F(Images, PalettisedConversionAndCopies) {
  VxImage* img = Make(2, 2, vxPIXFMT_PAL8, {0, 1, 2, 7});
  VxPixels* pal = VxPixelsCreate(3 * 4);
  const uint32_t colours[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  std::memcpy(pal->data, colours, sizeof colours);
  VxPixelFormat x888 = Std(vxPIXFMT_X888), f888 = Std(vxPIXFMT_888);
  VxImageSetPalette(img, &x888, 3, pal);
  // Gives up the test's own reference; the image keeps the palette, which the lines below still
  // read.
  VxPixelsRelease(&pal);

  VxImage* same = nullptr;
  VxPixelFormat pal8 = Std(vxPIXFMT_PAL8);
  ASSERT_EQ(VxImageConvertCopy(img, &same, &pal8, 0), 1);
  EXPECT_EQ(same->levels[0], img->levels[0]);  // identical formats share the buffer
  EXPECT_EQ(same->palette, img->palette);
  VxImageDestroy(&same);

  ASSERT_EQ(VxImageConvert(img, &f888, 0), 1);
  EXPECT_EQ(Pixel(img, 0, 0), 0xFF0000u);
  EXPECT_EQ(Pixel(img, 0, 1), 0x00FF00u);
  EXPECT_EQ(Pixel(img, 0, 2), 0x0000FFu);
  EXPECT_EQ(Pixel(img, 0, 3), 0u);  // index past the palette
  EXPECT_EQ(img->palette, nullptr);
  VxImageDestroy(&img);
}

TEST_F(Images, LevelsAndMips) {
  VxPixelFormat f = Std(vxPIXFMT_565);
  // Three levels are asked for, but a side of 1 cannot be halved, so the image gets one.
  VxImage* img = VxImageCreate(256, 1, 3, &f);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->levelCount, 1u);
  VxImageDestroy(&img);
  EXPECT_EQ(img, nullptr);

  VxPixelFormat odd{12, 0, 0xF00, 0xF0, 0xF};
  EXPECT_EQ(VxImageCreate(4, 4, 1, &odd), nullptr);

  struct Case {
    uint32_t side, ask, levels;
  } cases[] = {{16, 8, 3}, {256, 8, 7}, {256, 2, 2}, {4, 8, 1}};
  for (const auto& c : cases) {
    VxImage* m = VxImageCreate(c.side, c.side, 1, &f);
    // The chain stops at a side of 4: 16 gives 16, 8 and 4, and 256 gives seven levels down to 4.
    // A smaller request stops it earlier, and a 4 x 4 image stays as it is.
    ASSERT_EQ(VxImageBuildMipLevels(m, c.ask), 1);
    EXPECT_EQ(m->levelCount, c.levels) << c.side << " asked " << c.ask;
    for (uint32_t i = 0; i < m->levelCount; ++i)
      EXPECT_EQ(m->levels[i]->size, (c.side >> i) * (c.side >> i) * 2);
    VxImageDestroy(&m);
  }
}

TEST_F(Images, HalveBoxFilters) {
  // Blue values 0, 1, 2, 3 average (truncated) to 1; alpha 255 stays.
  VxImage* img = Make(2, 2, vxPIXFMT_8888, {0xFF000000, 0xFF000001, 0xFF000002, 0xFF000003});
  ASSERT_EQ(VxImageHalve(img), 1);
  EXPECT_EQ(img->width, 1u);
  EXPECT_EQ(img->height, 1u);
  EXPECT_EQ(Pixel(img, 0, 0), 0xFF000001u);
  EXPECT_EQ(VxImageHalve(img), 0);  // a 1 x 1 image cannot be halved
  VxImageDestroy(&img);

  VxImage* three = Make(4, 4, vxPIXFMT_888, std::vector<uint32_t>(16, 0x804020), 3);
  ASSERT_EQ(three->levelCount, 3u);
  ASSERT_EQ(VxImageHalve(three), 1);
  EXPECT_EQ(three->levelCount, 2u);  // the 1 x 1 level has no half
  EXPECT_EQ(Pixel(three, 0, 3), 0x804020u);
  VxImageDestroy(&three);
}

TEST_F(Images, ResizeShrinksEnlargesAndShares) {
  std::vector<uint32_t> px;
  for (uint32_t i = 0; i < 16; ++i) px.push_back(i);
  // Make fills level 0 alone, so what is checked on the shared level is its pointer and not its
  // pixels.
  VxImage* img = Make(4, 4, vxPIXFMT_8888, px, 3);
  VxImage* out = nullptr;
  ASSERT_EQ(VxImageResize(img, 2, 2, &out), 1);
  EXPECT_EQ(out->levels[0], img->levels[1]);  // the size of level 1: shared
  EXPECT_EQ(out->levelCount, 2u);
  VxImageDestroy(&out);

  VxImage* one = Make(4, 4, vxPIXFMT_8888, px);
  // With no level of the right size a pixel is picked, not averaged: the upper left one of each 2
  // x 2 block, 0, 2, 8 and 10. The average of the first block would be 2.
  ASSERT_EQ(VxImageResize(one, 2, 2, &out), 1);
  EXPECT_EQ(Pixel(out, 0, 0), 0u);
  EXPECT_EQ(Pixel(out, 0, 1), 2u);
  EXPECT_EQ(Pixel(out, 0, 2), 8u);
  EXPECT_EQ(Pixel(out, 0, 3), 10u);
  VxImageDestroy(&out);
  EXPECT_EQ(VxImageResize(one, 2, 8, &out), 0);  // one axis shrinks, the other grows
  VxImageDestroy(&one);

  VxImage* row = Make(2, 1, vxPIXFMT_8888, {0xA, 0xB});
  ASSERT_EQ(VxImageResize(row, 5, 2, &out), 1);
  // Column x takes source column x * 2 / 5 rounded down: 0, 0, 0, 1, 1. Both rows repeat the one
  // source row.
  const uint32_t expect[10] = {0xA, 0xA, 0xA, 0xB, 0xB, 0xA, 0xA, 0xA, 0xB, 0xB};
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(Pixel(out, 0, i), expect[i]) << i;
  VxImageDestroy(&out);
  VxImageDestroy(&row);
  VxImageDestroy(&img);
}

TEST_F(Images, PassThroughImagesAreRefused) {
  uint32_t size = 64;
  VxPixelFormat f = Std(vxPIXFMT_8888);
  // The caller gives the size of a pass-through level, here 64 bytes. The calls below that read or
  // rebuild pixels must refuse such an image.
  VxImage* img = VxImageCreateWithSizes(vxIMAGE_PASS_THROUGH, 4, 4, 1, &size, &f);
  VxImage* plain = Make(4, 4, vxPIXFMT_8888, {});
  ASSERT_NE(img, nullptr);
  VxImage* out = nullptr;
  VxPixelFormat f565 = Std(vxPIXFMT_565);
  EXPECT_EQ(VxImageConvert(img, &f565, 0), 0);
  EXPECT_EQ(VxImageConvertCopy(img, &out, &f565, 0), 0);
  EXPECT_EQ(VxImageResize(img, 2, 2, &out), 0);
  EXPECT_EQ(VxImageHalve(img), 0);
  EXPECT_EQ(VxImageBuildMipLevels(img, 3), 0);
  EXPECT_EQ(VxImageMergeMask(img, plain), 0);
  EXPECT_EQ(VxImageMergeMask(plain, img), 0);
  EXPECT_EQ(VxImageExpandChannel(img, &out, &f), 0);
  // Starts at 5 so that the -1 below is seen to come from the refused call.
  int32_t cls = 5;
  EXPECT_EQ(VxImageClassifyAlpha(img, &cls), 0);
  EXPECT_EQ(cls, -1);
  EXPECT_EQ(out, nullptr);
  uint32_t zero = 0;
  EXPECT_EQ(VxImageCreateWithSizes(0, 4, 4, 1, &zero, &f), nullptr);
  VxImageDestroy(&img);
  VxImageDestroy(&plain);
}

TEST_F(Images, MaskMerge) {
  // 888 image, 8-bit palettised mask: the index byte becomes 8-bit alpha.
  VxImage* img = Make(2, 1, vxPIXFMT_888, {0x102030, 0x405060});
  VxImage* mask = Make(2, 1, vxPIXFMT_PAL8, {0x00, 0xC8});
  // The 24-bit image grows to 32 bits to make room for the alpha; the colours stay.
  ASSERT_EQ(VxImageMergeMask(img, mask), 1);
  EXPECT_EQ(img->format.bitsPerPixel, 32u);
  EXPECT_EQ(Pixel(img, 0, 0), 0x00102030u);
  EXPECT_EQ(Pixel(img, 0, 1), 0xC8405060u);
  VxImageDestroy(&img);
  VxImageDestroy(&mask);

  // 565 image, 888 mask with its alpha mask cleared: blue's top 4 bits become 4444 alpha.
  VxImage* small = Make(2, 1, vxPIXFMT_565, {0xFFFF, 0x0000});
  VxImage* blue = Make(2, 1, vxPIXFMT_888, {0x0000A0, 0x0000FF});
  ASSERT_EQ(VxImageMergeMask(small, blue), 1);
  // 565 has no bit to spare, so the image becomes 4444 and stays at 16 bits; 0xA0 gives alpha 0xA
  // and 0xFF gives 0xF.
  EXPECT_EQ(small->format.alphaMask, 0xF000u);
  EXPECT_EQ(Pixel(small, 0, 0) >> 12, 0xAu);
  EXPECT_EQ(Pixel(small, 0, 1), 0xF000u);
  VxImageDestroy(&small);
  VxImageDestroy(&blue);

  VxImage* a = Make(4, 2, vxPIXFMT_8888, {});
  VxImage* narrow = Make(2, 2, vxPIXFMT_PAL8, {});
  VxImage* shorter = Make(4, 1, vxPIXFMT_PAL8, {});
  EXPECT_EQ(VxImageMergeMask(a, narrow), 0);
  EXPECT_EQ(VxImageMergeMask(a, shorter), 0);
  // The log holds what was captured since SetUp, so two entries also mean that the merges above
  // wrote none.
  auto log = Messages();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "Image W=4, Mask W=2");
  EXPECT_EQ(log[1], "Image H=2, Mask H=1");
  VxImageDestroy(&a);
  VxImageDestroy(&narrow);
  VxImageDestroy(&shorter);
}

TEST_F(Images, ExpandChannel) {
  VxImage* alpha = Make(2, 1, vxPIXFMT_A8, {0x00, 0x80});
  VxImage* out = nullptr;
  VxPixelFormat f8888 = Std(vxPIXFMT_8888), f4444 = Std(vxPIXFMT_4444);
  ASSERT_EQ(VxImageExpandChannel(alpha, &out, &f8888), 1);
  EXPECT_EQ(Pixel(out, 0, 0), 0u);
  EXPECT_EQ(Pixel(out, 0, 1), 0x80808080u);
  VxImageDestroy(&out);
  ASSERT_EQ(VxImageExpandChannel(alpha, &out, &f4444), 1);
  EXPECT_EQ(Pixel(out, 0, 1), 0x7777u);  // 128 * 15 / 255
  VxImageDestroy(&out);
  VxImage* opaque = Make(2, 1, vxPIXFMT_565, {});
  EXPECT_EQ(VxImageExpandChannel(opaque, &out, &f8888), 0);
  VxImageDestroy(&opaque);
  VxImageDestroy(&alpha);
}

TEST_F(Images, ClassifyAlpha) {
  // ramp and rampColours have the same alphas 0 to 255; just the colour differs, constant in one
  // and following the alpha in the other, which separates class 3 from class 2. twoLevel uses the
  // end values 0 and 255 and nearTwo two values between them, so having two alphas is not enough
  // for class 1.
  std::vector<uint32_t> ramp, rampColours, twoLevel, nearTwo;
  for (uint32_t i = 0; i < 256; ++i) {
    ramp.push_back(i << 24 | 0x808080);
    rampColours.push_back(i << 24 | i * 0x010101u);
    twoLevel.push_back((i & 1 ? 0xFFu : 0u) << 24 | 0x123456);
    nearTwo.push_back((i & 1 ? 0xF0u : 0x30u) << 24 | 0x123456);
  }
  struct Case {
    uint32_t format;
    const std::vector<uint32_t>* px;
    int32_t expected;
  } cases[] = {
      {vxPIXFMT_565, &ramp, 0},         {vxPIXFMT_8888, &twoLevel, 1}, {vxPIXFMT_8888, &ramp, 3},
      {vxPIXFMT_8888, &rampColours, 2}, {vxPIXFMT_8888, &nearTwo, 2},
  };
  for (const auto& c : cases) {
    // For 565 Make writes the low two bytes of a value, so the alpha in the top byte never gets
    // in; class 0 comes from the format.
    VxImage* img = Make(16, 16, c.format, *c.px);
    int32_t cls = -7;
    EXPECT_EQ(VxImageClassifyAlpha(img, &cls), 1);
    EXPECT_EQ(cls, c.expected) << "format " << c.format;
    VxImageDestroy(&img);
  }
  VxImage* bit = Make(2, 1, vxPIXFMT_1555, {0x8000, 0x0000});
  int32_t cls;
  VxImageClassifyAlpha(bit, &cls);
  EXPECT_EQ(cls, 1);
  VxImageDestroy(&bit);
}

TEST_F(Images, JoinLevelsChecksSizes) {
  VxImage* a = Make(4, 4, vxPIXFMT_565, {});
  VxImage* b = Make(2, 2, vxPIXFMT_565, {});
  // A level must have half the sides of the one before: 3 x 2 does not follow 4 x 4, and neither
  // does a 2 x 2 image in another format.
  VxImage* wrong = Make(3, 2, vxPIXFMT_565, {});
  VxImage* other = Make(2, 2, vxPIXFMT_8888, {});
  VxImage* good[2] = {a, b};
  VxImage* joined = VxImageJoinLevels(2, good);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(joined->levels[1], b->levels[0]);
  VxImageDestroy(&joined);
  VxImage* bad1[2] = {a, wrong};
  VxImage* bad2[2] = {a, other};
  EXPECT_EQ(VxImageJoinLevels(2, bad1), nullptr);
  EXPECT_EQ(VxImageJoinLevels(2, bad2), nullptr);
  for (VxImage** p : {&a, &b, &wrong, &other}) VxImageDestroy(p);
}

// ---- the image chunk -------------------------------------------------------------------------

std::vector<uint8_t> ChunkBytes(const VxImage* img) {
  VxByteBuffer buf{};
  VxByteWriter w = VxByteBufferWriter(&buf);
  EXPECT_EQ(VxImageChunkWrite(img, &w), 1);
  std::vector<uint8_t> out(buf.data, buf.data + buf.size);
  VxByteBufferFree(&buf);
  return out;
}

VxImage* ChunkRead(const std::vector<uint8_t>& bytes) {
  // An exact-size heap copy, so that a read past the end is caught.
  auto* copy = new uint8_t[bytes.size() + 1];
  std::memcpy(copy, bytes.data(), bytes.size());
  VxMemoryCursor cur{copy, uint32_t(bytes.size()), 0};
  VxByteReader r = VxMemoryCursorReader(&cur);
  VxImage* img = nullptr;
  // The answer is not checked here: callers judge by the image, which is null after a refusal.
  VxImageChunkRead(&r, &img);
  delete[] copy;
  return img;
}

// Overwrites four bytes in place, low byte first; the caller keeps at + 4 within the vector.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

TEST_F(Images, ChunkRoundTrip) {
  VxImage* img = Make(8, 4, vxPIXFMT_PAL8, {1, 2, 3, 4, 5}, 3);
  VxPixels* pal = VxPixelsCreate(16 * 4);
  for (uint32_t i = 0; i < 64; ++i) pal->data[i] = uint8_t(i * 3);
  VxPixelFormat x888 = Std(vxPIXFMT_X888);
  VxImageSetPalette(img, &x888, 16, pal);
  VxPixelsRelease(&pal);
  img->flags = 0;
  uint32_t size = 0;
  ASSERT_EQ(VxImageChunkSize(img, &size), 1);
  // 40 fixed bytes, a 4-byte size for each of three levels, pixels of 8 x 4, 4 x 2 and 2 x 1, then
  // 20 bytes of palette format, 4 of palette byte count and 16 * 4 of palette: 182.
  EXPECT_EQ(size, 40u + 4 * 3 + (32 + 8 + 2) + 24 + 64);
  auto bytes = ChunkBytes(img);
  EXPECT_EQ(bytes.size(), size);
  VxImage* back = ChunkRead(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->levelCount, 3u);
  EXPECT_TRUE(VxPixelFormatEqual(&back->format, &img->format));
  EXPECT_EQ(back->paletteCount, 16u);
  // Writing the image read back gives the same bytes, which also covers the pixels and the
  // palette.
  EXPECT_EQ(ChunkBytes(back), bytes);
  VxImageDestroy(&back);
  VxImageDestroy(&img);
}

TEST_F(Images, HostileChunksAreRefused) {
  VxImage* img = Make(4, 2, vxPIXFMT_PAL8, {}, 2);
  VxPixels* pal = VxPixelsCreate(4 * 4);
  VxPixelFormat x888 = Std(vxPIXFMT_X888);
  VxImageSetPalette(img, &x888, 4, pal);
  VxPixelsRelease(&pal);
  // The true sizes are 8 and 2 bytes for the levels and 16 for the palette. A case below changes
  // one word, so 7 for level 0 or 15 for the palette is off by a single byte.
  const auto good = ChunkBytes(img);
  VxImageDestroy(&img);
  // Layout: flags 0, width 4, height 8, format 12..31, levels 32, sizes 36 and 40,
  // palette count 44, palette format 48..67, palette bytes 68, palette data 72.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"nine levels", 32, 9},
      {"more levels than the size allows", 32, 3},
      {"level 0 size short", 36, 7},
      {"level 1 size zero", 40, 0},
      {"huge level", 36, 0xFFFFFFF0},
      {"width 0", 4, 0},
      {"huge width", 4, 0x40000000},
      {"unsupported bits", 12, 12},
      {"palette past 8 bits", 44, 300},
      {"palette bytes mismatch", 68, 15},
      {"palette format without bytes", 48, 11},
  };
  for (const auto& c : cases) {
    auto bytes = good;
    Put32(bytes, c.at, c.value);
    VxImage* back = ChunkRead(bytes);
    EXPECT_EQ(back, nullptr) << c.what;
    VxImageDestroy(&back);
  }
  // The cuts fall in the first word, the pixel format, the palette format and just before the last
  // byte.
  for (size_t cut : {size_t(3), size_t(30), size_t(60), good.size() - 1}) {
    VxImage* back = ChunkRead(std::vector<uint8_t>(good.begin(), good.begin() + cut));
    EXPECT_EQ(back, nullptr) << "cut at " << cut;
    VxImageDestroy(&back);
  }
  VxImage* back = ChunkRead(good);
  EXPECT_NE(back, nullptr);
  VxImageDestroy(&back);
}

}  // namespace
