/*
 * Tests a blitter that converts, copies and fills rasters in several pixel formats. Convert
 * changes the format at equal size, Copy wants size and format to match, Fill converts one colour
 * and clips its rectangle, and BlitRect clips two rectangles against their rasters and converts
 * first when the formats differ. The tests prepare rasters with the image fixture's helpers, run
 * one operation and read the pixels back. Two rules recur: 0 stands for transparent in formats
 * without alpha, so opaque black is nudged to a near-black value, and a refused conversion must
 * leave the destination untouched.
 */
#include <cstring>
#include <vector>

#include "tests/v5image/image_fixture.h"

namespace {

using Blitter = ImageModule;

// For the same source pixel 0xC0F0E0D0 the first format gives 0xCFED and the second 0x0FED: the
// second has no alpha and leaves the top four bits 0.
constexpr V5RasterFormat kARGB4444 = 0xC0310;
constexpr V5RasterFormat kRGB444 = 0x40310;
constexpr V5RasterFormat kRGB555 = 0x40210;

// One pixel before and after a conversion. Values are in the raster's own layout; for 24 bits the
// bytes lie in the order red, green, blue, so red is the lowest byte of the number and 0x302010
// has red 0x10.
struct PixelCase {
  V5RasterFormat from;
  uint32_t pixel;
  V5RasterFormat to;
  uint32_t expected;
};

// Channels are cut to their top bits: 0xFF123456 into 5-6-5 gives red 2, green 13 and blue 10,
// which is 0x1000 + 0x1A0 + 0xA = 0x11AA. Going up, the missing low bits stay zero, so white
// becomes F8FCF8 and not FFFFFF. The alpha limit depends on the target: 0x80 counts as opaque for
// 16 bits but as transparent for 24, where 0x81 is the first to be kept.
TEST_F(Blitter, ConvertsEveryPixelCase) {
  const PixelCase cases[] = {
      // Into a format without alpha: alpha below half is transparent (0), opaque 0 becomes 1.
      {V5_RASTER_ARGB32, 0x80FF0000, V5_RASTER_RGB565, 0xF800},
      {V5_RASTER_ARGB32, 0x7FFF0000, V5_RASTER_RGB565, 0x0000},
      {V5_RASTER_ARGB32, 0xFF000000, V5_RASTER_RGB565, 0x0001},
      {V5_RASTER_ARGB32, 0xFF123456, V5_RASTER_RGB565, 0x11AA},
      {V5_RASTER_ARGB32, 0xFFFFFFFF, kRGB555, 0x7FFF},
      {V5_RASTER_ARGB32, 0xFF00FF00, V5_RASTER_ARGB1555, 0x83E0},
      {V5_RASTER_ARGB32, 0x7F00FF00, V5_RASTER_ARGB1555, 0x03E0},
      {V5_RASTER_ARGB32, 0xC0F0E0D0, kARGB4444, 0xCFED},
      {V5_RASTER_ARGB32, 0xC0F0E0D0, kRGB444, 0x0FED},
      // 32 bits into the bytes red, green, blue.
      {V5_RASTER_ARGB32, 0x80102030, V5_RASTER_RGB24, 0x000000},
      {V5_RASTER_ARGB32, 0x81102030, V5_RASTER_RGB24, 0x302010},
      {V5_RASTER_RGB32, 0x00000000, V5_RASTER_RGB24, 0x000100},
      {V5_RASTER_RGB32, 0x00102030, V5_RASTER_RGB24, 0x302010},
      // 24-bit bytes into a layout, opaque.
      {V5_RASTER_RGB24, 0x302010, V5_RASTER_ARGB32, 0xFF102030},
      {V5_RASTER_RGB24, 0xFFFFFF, V5_RASTER_RGB565, 0xFFFF},
      {V5_RASTER_RGB24, 0x000000, V5_RASTER_ARGB1555, 0x8000},
      // 16 bits: channels padded with zero bits, a missing alpha gives 0.
      {V5_RASTER_RGB565, 0xFFFF, V5_RASTER_ARGB32, 0x00F8FCF8},
      {V5_RASTER_ARGB1555, 0xFC00, V5_RASTER_ARGB32, 0x80F80000},
      {kARGB4444, 0xF0F0, V5_RASTER_ARGB32, 0xF000F000},
      {V5_RASTER_ARGB1555, 0x7C00, V5_RASTER_RGB565, 0x0000},
      {V5_RASTER_ARGB1555, 0x801F, V5_RASTER_RGB565, 0x001F},
      {V5_RASTER_RGB565, 0x07E0, V5_RASTER_ARGB1555, 0x03E0},
      {V5_RASTER_RGB565, 0xF81F, kARGB4444, 0x0F0F},
      // 16 into 24 bits through the working format, keeping the source's opacity.
      {V5_RASTER_RGB565, 0xF800, V5_RASTER_RGB24, 0x0000F8},
      {V5_RASTER_RGB565, 0x0000, V5_RASTER_RGB24, 0x000000},
      {V5_RASTER_ARGB1555, 0x83E0, V5_RASTER_RGB24, 0x00F800},
      {V5_RASTER_ARGB1555, 0x03E0, V5_RASTER_RGB24, 0x000000},
      {kARGB4444, 0x9F00, V5_RASTER_RGB24, 0x0000F0},
      {kARGB4444, 0x8F00, V5_RASTER_RGB24, 0x000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.from << " " << c.pixel << " -> " << c.to);
    // One pixel is enough, since the rule does not depend on position. The rasters are new for
    // each case, so no value carries over.
    Ref<IVxRaster> source(NewRaster(1, 1, c.from)), destination(NewRaster(1, 1, c.to));
    Write(source.get(), 0, 0, c.pixel);
    ASSERT_EQ(blitter->Convert(destination.get(), source.get()), 0);
    EXPECT_EQ(Read(destination.get(), 0, 0), c.expected);
    // Single colours follow the same rule, except into 24 bits (a value with red at the top
    // there, and only alpha below 128 transparent).
    if (c.from == V5_RASTER_ARGB32 && V5RasterFormatDepth(c.to) != 24) {
      uint32_t value = 0;
      ASSERT_EQ(blitter->ConvertColour(&c.pixel, c.to, &value), 0);
      EXPECT_EQ(value, c.expected);
    }
  }
}

// Unpacking writes blue, green, red, alpha in that order. A format without alpha gives 255 here,
// whereas Convert puts 0 into the alpha of such a pixel. For example 0xA123 splits into the digits
// A, 1, 2, 3 and gives 30, 20, 10, A0.
TEST_F(Blitter, UnpacksColours) {
  struct Case {
    uint32_t value;
    V5RasterFormat format;
    uint8_t bytes[4];
  } cases[] = {
      {0x7C00, V5_RASTER_ARGB1555, {0, 0, 0xF8, 0}},
      {0xFC00, V5_RASTER_ARGB1555, {0, 0, 0xF8, 0x80}},
      {0xF800, V5_RASTER_RGB565, {0, 0, 0xF8, 255}},
      {0x07E0, V5_RASTER_RGB565, {0, 0xFC, 0, 255}},
      {0xA123, kARGB4444, {0x30, 0x20, 0x10, 0xA0}},
      {0x80102030, V5_RASTER_ARGB32, {0x30, 0x20, 0x10, 0x80}},
      {0x80102030, V5_RASTER_RGB32, {0x30, 0x20, 0x10, 255}},
      {0x102030, V5_RASTER_RGB24, {0x30, 0x20, 0x10, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value << " " << c.format);
    // Starts with ones, so a byte that was not written shows up against the expected values.
    uint8_t bytes[4] = {1, 1, 1, 1};
    ASSERT_EQ(blitter->UnpackColour(c.value, c.format, bytes), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), std::vector<uint8_t>(c.bytes, c.bytes + 4));
  }
  // The two colours sit on either side of the limit. Into 24 bits a single colour with alpha 0x80
  // is kept, while Convert treats the same pixel in a raster as transparent.
  uint32_t value = 0, half = 0x80102030, belowHalf = 0x7F102030;
  ASSERT_EQ(blitter->ConvertColour(&half, V5_RASTER_RGB24, &value), 0);
  EXPECT_EQ(value, 0x102030u);
  ASSERT_EQ(blitter->ConvertColour(&belowHalf, V5_RASTER_RGB24, &value), 0);
  EXPECT_EQ(value, 0u);
  uint8_t bytes[4];
  uint32_t colour = 0;
  // Both colour calls must refuse these formats, the indexed one included, with the same error.
  for (V5RasterFormat format : {V5_RASTER_INDEXED8, 0x40410u, 0x40108u, 0x104u, 0x40140u}) {
    EXPECT_EQ(blitter->UnpackColour(0, format, bytes), V5_E_BLIT_FORMAT);
    EXPECT_EQ(blitter->ConvertColour(&colour, format, &value), V5_E_BLIT_FORMAT);
  }
  EXPECT_EQ(blitter->Unused(0, 0, 0), V5_E_FAIL);
}

// Each row gives the destination first, then the source. A raster of more than 8 bits cannot
// become an indexed one, which is reported as a depth error. A missing palette has its own error
// for a direct expansion, but the route into 24 bits goes through two steps and reports the
// general failure.
TEST_F(Blitter, ConvertRefusals) {
  struct Case {
    uint32_t dw, dh;
    V5RasterFormat to;
    uint32_t sw, sh;
    V5RasterFormat from;
    V5Result expected;
  } cases[] = {
      {100, 51, V5_RASTER_ARGB32, 100, 50, V5_RASTER_ARGB32, V5_E_BLIT_SIZE},
      {99, 50, V5_RASTER_RGB565, 100, 50, V5_RASTER_ARGB32, V5_E_BLIT_SIZE},
      {4, 4, V5_RASTER_INDEXED8, 4, 4, V5_RASTER_ARGB32, V5_E_BLIT_DEPTH},
      {4, 4, V5_RASTER_INDEXED8, 4, 4, V5_RASTER_RGB565, V5_E_BLIT_DEPTH},
      {4, 4, 0xC0118, 4, 4, V5_RASTER_RGB24, V5_E_BLIT_FORMAT},
      {4, 4, V5_RASTER_RGB32, 4, 4, V5_RASTER_ARGB32, V5_E_BLIT_FORMAT},
      {4, 4, 0x40410, 4, 4, V5_RASTER_ARGB32, V5_E_BLIT_FORMAT},  // 16 bits, layout 4
      {4, 4, V5_RASTER_ARGB32, 4, 4, 0x40410, V5_E_BLIT_FORMAT},
      {4, 4, 0x104, 4, 4, V5_RASTER_INDEXED8, V5_E_BLIT_FORMAT},
      // An 8-bit source without a palette.
      {4, 4, V5_RASTER_ARGB32, 4, 4, V5_RASTER_INDEXED8, V5_E_BLIT_PALETTE},
      {4, 4, V5_RASTER_RGB24, 4, 4, V5_RASTER_INDEXED8, V5_E_FAIL},  // two steps
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.from << " -> " << c.to);
    Ref<IVxRaster> destination(NewRaster(c.dw, c.dh, c.to)), source(NewRaster(c.sw, c.sh, c.from));
    // Marks the first pixel. The value is read back before the call because a narrow format stores
    // just part of the mark.
    Write(destination.get(), 0, 0, 0x5A5A5A);
    uint32_t before = Read(destination.get(), 0, 0);
    EXPECT_EQ(blitter->Convert(destination.get(), source.get()), c.expected);
    EXPECT_EQ(Read(destination.get(), 0, 0), before);  // nothing written
  }
}

TEST_F(Blitter, PaletteExpansion) {
  Ref<IVxRaster> palette(NewRaster(256, 1, V5_RASTER_ARGB32, V5_RASTER_KIND_PALETTE));
  // Entry i is opaque with red and blue both equal to i, so a converted pixel tells which index it
  // came from.
  for (uint32_t i = 0; i < 256; ++i) Set32(palette.get(), i, 0, 0xFF000000 | i << 16 | i);
  Ref<IVxRaster> source(NewRaster(3, 2, V5_RASTER_INDEXED8));
  // The property takes the palette raster's address as an integer.
  ASSERT_EQ(source->SetProperty(V5_RASTER_PROP_PALETTE, uintptr_t(palette.get())), 0);
  const uint8_t indices[2][3] = {{0, 7, 255}, {128, 1, 2}};
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) *At(source.get(), x, y) = indices[y][x];

  Ref<IVxRaster> argb(NewRaster(3, 2, V5_RASTER_ARGB32));
  ASSERT_EQ(blitter->Convert(argb.get(), source.get()), 0);
  Ref<IVxRaster> rgb565(NewRaster(3, 2, V5_RASTER_RGB565));
  ASSERT_EQ(blitter->Convert(rgb565.get(), source.get()), 0);
  Ref<IVxRaster> rgb24(NewRaster(3, 2, V5_RASTER_RGB24));
  ASSERT_EQ(blitter->Convert(rgb24.get(), source.get()), 0);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) {
      // Index 7 loses its bits in 5-6-5 and would be 0, so it becomes 1. Index 128 gives 16 for
      // red and blue, 0x8010. In 24 bits red is the low byte and blue the high one, hence i | i <<
      // 16.
      uint32_t i = indices[y][x];
      EXPECT_EQ(Get32(argb.get(), x, y), 0xFF000000 | i << 16 | i);
      // Opaque black keeps clear of the transparent 0.
      uint32_t expected565 = i < 8 ? 1 : ((i >> 3) << 11 | i >> 3);
      EXPECT_EQ(Get16(rgb565.get(), x, y), expected565) << x << "," << y;
      EXPECT_EQ(Read(rgb24.get(), x, y), i | i << 16) << x << "," << y;
    }

  // A narrower palette: indices beyond it give 0 instead of reading past it.
  Ref<IVxRaster> small(NewRaster(4, 1, V5_RASTER_ARGB32, V5_RASTER_KIND_PALETTE));
  // With four entries, indices 0 and 2 are still found, while 7 and 255 lie beyond the palette.
  // The pixels checked are two of each kind.
  Fill32(small.get(), 0xFF0000FF);
  ASSERT_EQ(source->SetProperty(V5_RASTER_PROP_PALETTE, uintptr_t(small.get())), 0);
  ASSERT_EQ(blitter->Convert(argb.get(), source.get()), 0);
  EXPECT_EQ(Get32(argb.get(), 0, 0), 0xFF0000FFu);
  EXPECT_EQ(Get32(argb.get(), 1, 0), 0u);
  EXPECT_EQ(Get32(argb.get(), 2, 0), 0u);
  EXPECT_EQ(Get32(argb.get(), 2, 1), 0xFF0000FFu);
}

TEST_F(Blitter, CopyChecksSizesDepthsAndPalettes) {
  Ref<IVxRaster> a(NewRaster(5, 3, V5_RASTER_RGB24)), b(NewRaster(5, 3, V5_RASTER_RGB24));
  // Writes different values into the last row, so a copy that miscounts the row length of a 24-bit
  // raster is noticed.
  for (uint32_t x = 0; x < 5; ++x) Write(b.get(), x, 2, 0x010203 * (x + 1));
  ASSERT_EQ(blitter->Copy(a.get(), b.get()), 0);
  for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(Read(a.get(), x, 2), 0x010203 * (x + 1));

  Ref<IVxRaster> wider(NewRaster(6, 3, V5_RASTER_RGB24)), deeper(NewRaster(5, 3, V5_RASTER_ARGB32));
  // The widths must be equal: a larger destination is refused just like a larger source.
  EXPECT_EQ(blitter->Copy(wider.get(), b.get()), V5_E_BLIT_SIZE);
  EXPECT_EQ(blitter->Copy(b.get(), wider.get()), V5_E_BLIT_SIZE);
  EXPECT_EQ(blitter->Copy(deeper.get(), b.get()), V5_E_BLIT_FORMAT);

  // Indexed rasters copy their palette along, when both have one of one width.
  Ref<IVxRaster> p1(NewRaster(16, 1, V5_RASTER_ARGB32, 4)),
      p2(NewRaster(16, 1, V5_RASTER_ARGB32, 4));
  Ref<IVxRaster> p3(NewRaster(8, 1, V5_RASTER_ARGB32, 4));
  // The colour by which the palette's copy is recognised at the end.
  Fill32(p1.get(), 0xFF112233);
  Ref<IVxRaster> i1(NewRaster(4, 4, V5_RASTER_INDEXED8)), i2(NewRaster(4, 4, 0x108));
  *At(i1.get(), 3, 3) = 9;
  EXPECT_EQ(blitter->Copy(i2.get(), i1.get()), 0);  // neither has a palette
  ASSERT_EQ(i1->SetProperty(V5_RASTER_PROP_PALETTE, uintptr_t(p1.get())), 0);
  EXPECT_EQ(blitter->Copy(i2.get(), i1.get()), V5_E_BLIT_PALETTE);  // one has
  ASSERT_EQ(i2->SetProperty(V5_RASTER_PROP_PALETTE, uintptr_t(p3.get())), 0);
  EXPECT_EQ(blitter->Copy(i2.get(), i1.get()), V5_E_BLIT_PALETTE);  // unequal widths
  ASSERT_EQ(i2->SetProperty(V5_RASTER_PROP_PALETTE, uintptr_t(p2.get())), 0);
  *At(i1.get(), 3, 3) = 10;
  ASSERT_EQ(blitter->Convert(i2.get(), i1.get()), 0);  // both 8 bits: a copy
  // The earlier copy brought 9 to this place, so 10 proves that the conversion copied again.
  EXPECT_EQ(*At(i2.get(), 3, 3), 10);
  EXPECT_EQ(Get32(p2.get(), 15, 0), 0xFF112233u);
}

TEST_F(Blitter, FillConvertsClipsAndRefuses) {
  Ref<IVxRaster> r565(NewRaster(4, 3, V5_RASTER_RGB565));
  uint32_t red = 0xFFFF0000, zero = 0;
  // A null rectangle stands for the whole raster. This sets a known 0 under the fills that follow.
  ASSERT_EQ(blitter->Fill(r565.get(), nullptr, &zero), 0);
  // A rectangle reaching past the corner fills only what lies inside.
  V5RasterRect corner{2, 1, 100, 100};
  // Starting at column 2 and row 1 of a 4 by 3 raster, 100 by 100 shrinks to 2 by 2.
  ASSERT_EQ(blitter->Fill(r565.get(), &corner, &red), 0);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      EXPECT_EQ(Get16(r565.get(), x, y), (x >= 2 && y >= 1) ? 0xF800 : 0) << x << "," << y;
  // Rectangles that begin exactly at an edge, end exactly at one or have no width. The last ends
  // at INT32_MIN + INT32_MAX = -1, still outside. A fill of nothing counts as success.
  V5RasterRect outside[] = {{4, 0, 2, 2},
                            {-3, 0, 3, 3},
                            {0, 3, 1, 1},
                            {1, 1, 0, 1},
                            {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
  for (const auto& rect : outside) EXPECT_EQ(blitter->Fill(r565.get(), &rect, &zero), 0);
  // Covers columns and rows -1 and 0, so one pixel remains, the one at the origin.
  V5RasterRect negative{-1, -1, 2, 2};
  ASSERT_EQ(blitter->Fill(r565.get(), &negative, &red), 0);
  EXPECT_EQ(Get16(r565.get(), 0, 0), 0xF800u);
  EXPECT_EQ(Get16(r565.get(), 1, 0), 0u);
  EXPECT_EQ(Get16(r565.get(), 0, 1), 0u);

  Ref<IVxRaster> argb(NewRaster(2, 2, V5_RASTER_ARGB32));
  ASSERT_EQ(blitter->Fill(argb.get(), nullptr, &red), 0);
  EXPECT_EQ(Get32(argb.get(), 1, 1), red);

  Ref<IVxRaster> rgb24(NewRaster(2, 2, V5_RASTER_RGB24)),
      indexed(NewRaster(2, 2, V5_RASTER_INDEXED8));
  // Fill refuses both rasters but for different reasons: the 24-bit one with the general failure,
  // the indexed one with the format error.
  EXPECT_EQ(blitter->Fill(rgb24.get(), nullptr, &red), V5_E_FAIL);
  EXPECT_EQ(blitter->Fill(indexed.get(), nullptr, &red), V5_E_BLIT_FORMAT);
}

// Adds a plain destination of 10 by 8 and a patterned source of 12 by 6. The source is wider but
// lower, so clipping has to consider both rasters in both directions.
class BlitRect : public ImageModule {
 protected:
  void SetUp() override {
    ImageModule::SetUp();
    destination.reset(NewRaster(10, 8, V5_RASTER_ARGB32));
    source.reset(NewRaster(12, 6, V5_RASTER_ARGB32));
    Fill32(destination.get(), kBackground);
    for (uint32_t y = 0; y < 6; ++y)
      for (uint32_t x = 0; x < 12; ++x) Set32(source.get(), x, y, Pixel(x, y));
  }
  // Releases the rasters before the base class takes down the module they came from.
  void TearDown() override {
    destination.reset();
    source.reset();
    ImageModule::TearDown();
  }
  // Stores the position in the colour: column 9 of row 5 is 0xFF000509. A pixel that arrives in
  // the wrong place then names its origin, and none equals the background, whose top byte is 0x12.
  static uint32_t Pixel(uint32_t x, uint32_t y) { return 0xFF000000 | y << 8 | x; }
  static constexpr uint32_t kBackground = 0x12345678;

  Ref<IVxRaster> destination, source;
};

// What is cut from one rectangle is cut from the other as well. A destination starting at -5 with
// width 10 loses five columns, so the source starts at column 5 and five columns are copied. A
// source starting at -2 moves the destination from column 3 to 5. Unequal sizes give the smaller
// one, without scaling.
TEST_F(BlitRect, ClipsAtEveryEdge) {
  struct Case {
    const char* name;
    V5RasterRect dr, sr;
    // The copied block: destination corner, source corner, size.
    int dx, dy, sx, sy, w, h;
  } cases[] = {
      {"inside", {2, 3, 4, 2}, {1, 1, 4, 2}, 2, 3, 1, 1, 4, 2},
      {"left edge", {-5, 0, 10, 2}, {0, 0, 12, 6}, 0, 0, 5, 0, 5, 2},
      {"top edge", {0, -2, 3, 4}, {0, 0, 12, 6}, 0, 0, 0, 2, 3, 2},
      {"right edge", {8, 0, 5, 1}, {0, 0, 12, 6}, 8, 0, 0, 0, 2, 1},
      {"bottom edge", {0, 6, 2, 5}, {0, 0, 12, 6}, 0, 6, 0, 0, 2, 2},
      {"source left", {3, 3, 4, 2}, {-2, 0, 4, 2}, 5, 3, 0, 0, 2, 2},
      {"source bottom right", {0, 0, 6, 6}, {9, 4, 6, 6}, 0, 0, 9, 4, 3, 2},
      {"smaller source", {0, 0, 10, 8}, {4, 4, 2, 1}, 0, 0, 4, 4, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the background, so the pixels of an earlier case cannot hide a missing or stray
    // write.
    Fill32(destination.get(), kBackground);
    ASSERT_EQ(blitter->BlitRect(destination.get(), &c.dr, source.get(), &c.sr), 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        bool inside = x >= c.dx && x < c.dx + c.w && y >= c.dy && y < c.dy + c.h;
        // The distance from the block's corner is the same in both rasters, which gives the source
        // position. Outside the block the background must be intact, so the test also catches
        // writing too much.
        uint32_t expected = inside ? Pixel(x - c.dx + c.sx, y - c.dy + c.sy) : kBackground;
        ASSERT_EQ(Get32(destination.get(), x, y), expected) << x << "," << y;
      }
  }
}

TEST_F(BlitRect, OutsideOrEmptyCopiesNothing) {
  // Chosen to miss both rasters: column 12 is past the widths 10 and 12, row 8 past the heights 8
  // and 6. INT32_MAX as start and as width would overflow if they were added in 32 bits.
  V5RasterRect cases[] = {{12, 0, 5, 5},
                          {-5, 0, 5, 5},
                          {0, 8, 3, 3},
                          {0, -9, 3, 9},
                          {20, 20, 1, 1},
                          {2, 2, 0, 3},
                          {2, 2, -4, 3},
                          {INT32_MAX, 0, INT32_MAX, 1},
                          {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
  for (const auto& rect : cases) {
    // Each rectangle is tried on either side, with null, meaning the whole raster, on the other.
    EXPECT_EQ(blitter->BlitRect(destination.get(), &rect, source.get(), nullptr), 0);
    EXPECT_EQ(blitter->BlitRect(destination.get(), nullptr, source.get(), &rect), 0);
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(Get32(destination.get(), x, y), kBackground);
}

TEST_F(BlitRect, ColourKeyAndFormats) {
  // A key of 0 leaves the destination where the source is 0.
  Set32(source.get(), 1, 0, 0);
  // Two zero pixels in different rows, so skipping is tested beyond the first row.
  Set32(source.get(), 3, 2, 0);
  ASSERT_EQ(source->SetProperty(V5_RASTER_PROP_COLOUR_KEY, 0), 0);
  ASSERT_EQ(blitter->BlitRect(destination.get(), nullptr, source.get(), nullptr), 0);
  EXPECT_EQ(Get32(destination.get(), 0, 0), Pixel(0, 0));
  EXPECT_EQ(Get32(destination.get(), 1, 0), kBackground);
  EXPECT_EQ(Get32(destination.get(), 3, 2), kBackground);
  // The common area is 10 by 6, so this is its last pixel, and row 6 below keeps the background.
  EXPECT_EQ(Get32(destination.get(), 9, 5), Pixel(9, 5));
  EXPECT_EQ(Get32(destination.get(), 9, 6), kBackground);

  // 16 bits, keyed by value.
  Ref<IVxRaster> d16(NewRaster(3, 1, V5_RASTER_RGB565)), s16(NewRaster(3, 1, V5_RASTER_RGB565));
  for (uint32_t x = 0; x < 3; ++x) {
    Set16(d16.get(), x, 0, 0x1111);
    // The keyed pixel sits between two plain ones, so the copy must carry on after skipping it.
    Set16(s16.get(), x, 0, x == 1 ? 0xF81F : 0x0700);
  }
  ASSERT_EQ(s16->SetProperty(V5_RASTER_PROP_COLOUR_KEY, 0xF81F), 0);
  ASSERT_EQ(blitter->BlitRect(d16.get(), nullptr, s16.get(), nullptr), 0);
  EXPECT_EQ(Get16(d16.get(), 0, 0), 0x0700);
  EXPECT_EQ(Get16(d16.get(), 1, 0), 0x1111);

  // Another format is converted first, without the key: every pixel is copied.
  ASSERT_EQ(blitter->BlitRect(d16.get(), nullptr, source.get(), nullptr), 0);
  EXPECT_EQ(Get16(d16.get(), 1, 0), 0x0000);  // the keyed pixel 0 copied, transparent
  EXPECT_EQ(Get16(d16.get(), 2, 0), 0x0001);  // 0xFF000002 has no bits left in 5-6-5

  // 24-bit rasters and 4-bit rasters are not copied pixel by pixel.
  Ref<IVxRaster> a24(NewRaster(4, 4, V5_RASTER_RGB24)), b24(NewRaster(4, 4, V5_RASTER_RGB24));
  EXPECT_EQ(blitter->BlitRect(a24.get(), nullptr, b24.get(), nullptr), V5_E_FAIL);
  Ref<IVxRaster> a4(NewRaster(64, 2, 0x104)), b4(NewRaster(64, 2, 0x104));
  // Source and destination agree in size and format here, so the refusal is due to the 4-bit
  // depth.
  EXPECT_EQ(blitter->BlitRect(a4.get(), nullptr, b4.get(), nullptr), V5_E_FAIL);
  // A conversion failure is returned.
  Ref<IVxRaster> indexed(NewRaster(4, 4, V5_RASTER_INDEXED8));
  EXPECT_EQ(blitter->BlitRect(indexed.get(), nullptr, source.get(), nullptr), V5_E_BLIT_DEPTH);
}

TEST_F(BlitRect, WithinOneRaster) {
  // Overlapping rectangles of one raster read every pixel before it is overwritten.
  Ref<IVxRaster> r(NewRaster(12, 6, V5_RASTER_ARGB32));
  ASSERT_EQ(blitter->Copy(r.get(), source.get()), 0);
  // The target lies two columns right and one row down. A simple copy from the top left would
  // write the pixel at column 2, row 1 before reading it as the source for column 4, row 2.
  V5RasterRect to{2, 1, 8, 4}, from{0, 0, 8, 4};
  ASSERT_EQ(blitter->BlitRect(r.get(), &to, r.get(), &from), 0);
  for (uint32_t y = 1; y < 5; ++y)
    for (uint32_t x = 2; x < 10; ++x) ASSERT_EQ(Get32(r.get(), x, y), Pixel(x - 2, y - 1));
  // Restores the pattern, since the first move changed the source area as well.
  ASSERT_EQ(blitter->Copy(r.get(), source.get()), 0);
  // The source pixels have 0xFF as their top byte, so none equals the key 1 and nothing is
  // skipped. The key just forces the other way of copying, which must handle the overlap too.
  ASSERT_EQ(r->SetProperty(V5_RASTER_PROP_COLOUR_KEY, 1), 0);  // keyed: pixel by pixel
  ASSERT_EQ(blitter->BlitRect(r.get(), &to, r.get(), &from), 0);
  for (uint32_t y = 1; y < 5; ++y)
    for (uint32_t x = 2; x < 10; ++x) ASSERT_EQ(Get32(r.get(), x, y), Pixel(x - 2, y - 1));
}

// Uses fake rasters whose lock can be made to fail and which count the locks still held. The
// failing lock's own error must come back, and locks already taken must be given back.
TEST_F(Blitter, LockFailuresAreReturnedAndUndone) {
  TestRaster source(4, 4, V5_RASTER_RGB565), destination(4, 4, V5_RASTER_ARGB32);
  source.lockResult = V5_E_OUTOFMEMORY;
  EXPECT_EQ(blitter->Convert(&destination, &source), V5_E_OUTOFMEMORY);
  EXPECT_EQ(blitter->BlitRect(&destination, nullptr, &source, nullptr), V5_E_OUTOFMEMORY);
  TestRaster same(4, 4, V5_RASTER_RGB565);
  // Equal formats need no conversion, so this reaches the lock in the direct copy.
  EXPECT_EQ(blitter->BlitRect(&same, nullptr, &source, nullptr), V5_E_OUTOFMEMORY);
  // Whichever raster is locked first, nothing may remain locked after a failure.
  EXPECT_EQ(destination.locks, 0);
  EXPECT_EQ(same.locks, 0);
  source.lockResult = 0;
  // Now the other side fails. Convert has a source that can be locked, and its count must be back
  // at 0 afterwards.
  destination.lockResult = V5_E_FAIL;
  uint32_t colour = 0;
  EXPECT_EQ(blitter->Fill(&destination, nullptr, &colour), V5_E_FAIL);
  EXPECT_EQ(blitter->Convert(&destination, &source), V5_E_FAIL);
  EXPECT_EQ(source.locks, 0);
}

}  // namespace
