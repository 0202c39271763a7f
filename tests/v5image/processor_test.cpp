#include <vector>

#include "tests/v5image/image_fixture.h"

namespace {

using ImageProcessor = ImageModule;

uint32_t Red(uint32_t pixel) { return (pixel >> 16) & 0xFF; }

TEST_F(ImageProcessor, ResampleDownIdentityAndUp) {
  // 4 x 4 into 2 x 2: each 2 x 2 block averaged, red 0, 0, 255, 255 giving 127.
  Ref<IVxRaster> square(NewRaster(4, 4, V5_RASTER_ARGB32)), half(NewRaster(2, 2, V5_RASTER_ARGB32));
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) Set32(square.get(), x, y, y % 2 ? 0xFFFF0000 : 0xFF000000);
  Set32(square.get(), 2, 2, 0x80000000);
  Set32(square.get(), 3, 2, 0x80000000);
  ASSERT_EQ(processor->Resample(half.get(), square.get()), 0);
  EXPECT_EQ(Get32(half.get(), 0, 0), 0xFF7F0000u);
  EXPECT_EQ(Get32(half.get(), 1, 0), 0xFF7F0000u);
  EXPECT_EQ(Get32(half.get(), 0, 1), 0xFF7F0000u);
  // Alpha averages like the colours: 128 weighted about evenly with 255 gives 191.
  EXPECT_EQ(Get32(half.get(), 1, 1), 0xBF7F0000u);

  // The same size reproduces every byte.
  Ref<IVxRaster> copy(NewRaster(4, 4, V5_RASTER_ARGB32));
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) Set32(square.get(), x, y, 0x01020304u * (x + 4 * y + 1));
  Set32(square.get(), 3, 3, 0xFFFFFFFF);
  ASSERT_EQ(processor->Resample(copy.get(), square.get()), 0);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(Get32(copy.get(), x, y), Get32(square.get(), x, y));

  // 2 x 1 into 4 x 1: every box inside one source pixel.
  Ref<IVxRaster> two(NewRaster(2, 1, V5_RASTER_RGB32)), four(NewRaster(4, 1, V5_RASTER_ARGB32));
  Set32(two.get(), 0, 0, 0x11223344);
  Set32(two.get(), 1, 0, 0x55667788);
  ASSERT_EQ(processor->Resample(four.get(), two.get()), 0);
  const uint32_t doubled[] = {0x11223344, 0x11223344, 0x55667788, 0x55667788};
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(Get32(four.get(), x, 0), doubled[x]);

  // 3 x 1 into 4 x 1: the ends are kept, the middle boxes blend neighbours by their overlap
  // (x1 of a box is its last 16.16 position, so a box is one position short of its step).
  Ref<IVxRaster> three(NewRaster(3, 1, V5_RASTER_ARGB32));
  Set32(three.get(), 0, 0, 0xFF000000);
  Set32(three.get(), 1, 0, 0xFFC80000);
  Set32(three.get(), 2, 0, 0xFF640000);
  ASSERT_EQ(processor->Resample(four.get(), three.get()), 0);
  // Box 1 covers 0.25 of pixel 0 and 0.49998 of pixel 1: (0.25 x 0 + 0.49998 x 200) / 0.74998.
  // Box 2 covers 0.5 of pixel 1 and 0.24998 of pixel 2: (0.5 x 200 + 0.24998 x 100) / 0.74998.
  const uint32_t blended[] = {0, 133, 166, 100};
  for (uint32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(Red(Get32(four.get(), x, 0)), blended[x]) << x;
    EXPECT_EQ(Get32(four.get(), x, 0) >> 24, 0xFFu) << x;
  }

  Ref<IVxRaster> r565(NewRaster(4, 4, V5_RASTER_RGB565));
  EXPECT_EQ(processor->Resample(r565.get(), square.get()), V5_E_FAIL);
  EXPECT_EQ(processor->Resample(half.get(), r565.get()), V5_E_FAIL);
}

TEST_F(ImageProcessor, HugeEnlargementsHaveBoxesOfNoWidth) {
  // 262144 times wider than the source: the step would be 0, and then boxes of no width.
  TestRaster wide(262144, 1, V5_RASTER_ARGB32), tall(1, 70000, V5_RASTER_ARGB32);
  Ref<IVxRaster> dot(NewRaster(1, 1, V5_RASTER_ARGB32));
  Set32(dot.get(), 0, 0, 0x80402010);
  ASSERT_EQ(processor->Resample(&wide, dot.get()), 0);
  ASSERT_EQ(processor->Resample(&tall, dot.get()), 0);
  for (size_t x : {size_t(0), size_t(65535), size_t(65536), size_t(262143)})
    EXPECT_EQ(wide.Pixel32(x, 0), 0x80402010u) << x;
  EXPECT_EQ(tall.Pixel32(0, 69999), 0x80402010u);
  EXPECT_EQ(wide.locks, 0);
  // 131072 times wider than a 2-pixel source: boxes advance by one position at least, and
  // past the source's end its last pixel repeats.
  Ref<IVxRaster> pair(NewRaster(2, 1, V5_RASTER_ARGB32));
  Set32(pair.get(), 0, 0, 0xFF0000FF);
  Set32(pair.get(), 1, 0, 0xFFFF0000);
  ASSERT_EQ(processor->Resample(&wide, pair.get()), 0);
  EXPECT_EQ(wide.Pixel32(0, 0), 0xFF0000FFu);
  EXPECT_EQ(wide.Pixel32(65535, 0), 0xFF0000FFu);
  EXPECT_EQ(wide.Pixel32(65536, 0), 0xFFFF0000u);
  EXPECT_EQ(wide.Pixel32(262143, 0), 0xFFFF0000u);
}

TEST_F(ImageProcessor, Resize) {
  Ref<IVxRaster> argb(NewRaster(8, 8, V5_RASTER_ARGB32));
  Ref<IVxRaster> same;
  ASSERT_EQ(processor->Resize(argb.get(), 8, 8, same.out()), 0);
  EXPECT_EQ(same.get(), argb.get());
  EXPECT_EQ(argb->AddRef(), 3u);
  argb->Release();

  // A 24-bit raster comes back in the working format, opaque.
  Ref<IVxRaster> rgb(NewRaster(4, 2, V5_RASTER_RGB24));
  for (uint32_t x = 0; x < 4; ++x) Write(rgb.get(), x, 1, 0x302010);
  Ref<IVxRaster> converted;
  ASSERT_EQ(processor->Resize(rgb.get(), 4, 2, converted.out()), 0);
  EXPECT_EQ(converted->GetFormat(), V5_RASTER_ARGB32);
  EXPECT_EQ(Get32(converted.get(), 3, 1), 0xFF102030u);
  EXPECT_EQ(Get32(converted.get(), 0, 0), 0xFF000000u);

  Ref<IVxRaster> smaller;
  ASSERT_EQ(processor->Resize(rgb.get(), 2, 1, smaller.out()), 0);
  EXPECT_EQ(smaller->GetWidth(), 2u);
  EXPECT_EQ(smaller->GetFormat(), V5_RASTER_ARGB32);
  // Rows 0 and 1 weighted 1 and 0.99998: each channel of row 1 halved, the rounding term
  // lifting 7.99994 to 8.
  EXPECT_EQ(Get32(smaller.get(), 0, 0), 0xFF081018u);

  // A side of 0 is refused rather than taken as the factory's default; failures come back.
  Ref<IVxRaster> none;
  EXPECT_EQ(processor->Resize(argb.get(), 0, 8, none.out()), V5_E_FAIL);
  EXPECT_EQ(processor->Resize(argb.get(), 40000, 8, none.out()), V5_E_FAIL);
  Ref<IVxRaster> indexed(NewRaster(4, 4, V5_RASTER_INDEXED8));
  EXPECT_EQ(processor->Resize(indexed.get(), 2, 2, none.out()), V5_E_BLIT_PALETTE);
  EXPECT_FALSE(none);
}

TEST_F(ImageProcessor, HalveSquare) {
  struct Case {
    uint32_t sw, sh;
    V5RasterFormat from;
    uint32_t dw, dh;
    V5RasterFormat to;
  } refused[] = {
      {64, 32, V5_RASTER_ARGB32, 32, 16, V5_RASTER_ARGB32},
      {48, 48, V5_RASTER_ARGB32, 24, 24, V5_RASTER_ARGB32},
      {1, 1, V5_RASTER_ARGB32, 1, 1, V5_RASTER_ARGB32},
      {64, 64, V5_RASTER_RGB565, 32, 32, V5_RASTER_ARGB32},
      {64, 64, V5_RASTER_ARGB32, 32, 16, V5_RASTER_ARGB32},
      {64, 64, V5_RASTER_ARGB32, 16, 16, V5_RASTER_ARGB32},
      // The destination is written as 32 bits per pixel, so it must be 32 bits.
      {64, 64, V5_RASTER_ARGB32, 32, 32, V5_RASTER_RGB565},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    Ref<IVxRaster> s(NewRaster(c.sw, c.sh, c.from)), d(NewRaster(c.dw, c.dh, c.to));
    EXPECT_EQ(processor->HalveSquare(d.get(), s.get()), V5_E_FAIL);
  }

  Ref<IVxRaster> s(NewRaster(64, 64, V5_RASTER_ARGB32)), d(NewRaster(32, 32, V5_RASTER_RGB32));
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) Set32(s.get(), x, y, y << 8 | x);
  ASSERT_EQ(processor->HalveSquare(d.get(), s.get()), 0);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(Get32(d.get(), x, y), (2 * y) << 8 | (2 * x));
  Ref<IVxRaster> s2(NewRaster(2, 2, V5_RASTER_ARGB32)), d1(NewRaster(1, 1, V5_RASTER_ARGB32));
  Set32(s2.get(), 0, 0, 0xCAFEF00D);
  ASSERT_EQ(processor->HalveSquare(d1.get(), s2.get()), 0);
  EXPECT_EQ(Get32(d1.get(), 0, 0), 0xCAFEF00Du);
}

TEST_F(ImageProcessor, MaskToAlphaAndCopyAlpha) {
  Ref<IVxRaster> r(NewRaster(2, 1, V5_RASTER_ARGB32));
  const uint8_t bytes[] = {10, 200, 30, 0};
  std::memcpy(At(r.get(), 0, 0), bytes, 4);
  Set32(r.get(), 1, 0, 0xFF000000);
  ASSERT_EQ(processor->MaskToAlpha(r.get()), 0);
  EXPECT_EQ(Get32(r.get(), 0, 0), 0xC81EC80Au);
  EXPECT_EQ(Get32(r.get(), 1, 0), 0x00000000u);
  Ref<IVxRaster> rgb32(NewRaster(2, 1, V5_RASTER_RGB32));
  EXPECT_EQ(processor->MaskToAlpha(rgb32.get()), V5_E_FAIL);

  Ref<IVxRaster> d(NewRaster(2, 1, V5_RASTER_ARGB32)), taller(NewRaster(2, 2, V5_RASTER_ARGB32));
  Fill32(d.get(), 0x00112233);
  ASSERT_EQ(processor->CopyAlpha(d.get(), r.get()), 0);
  EXPECT_EQ(Get32(d.get(), 0, 0), 0xC8112233u);
  EXPECT_EQ(Get32(d.get(), 1, 0), 0x00112233u);
  EXPECT_EQ(processor->CopyAlpha(d.get(), rgb32.get()), V5_E_FAIL);
  EXPECT_EQ(processor->CopyAlpha(taller.get(), r.get()), V5_E_FAIL);
}

TEST_F(ImageProcessor, CombineMask) {
  // A working-format image takes the mask's brightness as alpha in place; a smaller mask is
  // scaled up to it.
  Ref<IVxRaster> image(NewRaster(64, 64, V5_RASTER_ARGB32)),
      mask(NewRaster(32, 32, V5_RASTER_RGB24));
  Fill32(image.get(), 0xFF336699);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) Write(mask.get(), x, y, x < 16 ? 0x00C000 : 0x000000);
  Ref<IVxRaster> combined;
  ASSERT_EQ(processor->CombineMask(image.get(), mask.get(), combined.out()), 0);
  EXPECT_EQ(combined.get(), image.get());
  EXPECT_EQ(Get32(image.get(), 0, 0), 0xC0336699u);
  EXPECT_EQ(Get32(image.get(), 31, 63), 0xC0336699u);
  EXPECT_EQ(Get32(image.get(), 32, 0), 0x00336699u);
  EXPECT_EQ(Get32(image.get(), 63, 63), 0x00336699u);

  // Any other image comes back as a new working-format raster.
  Ref<IVxRaster> r565(NewRaster(2, 2, V5_RASTER_RGB565)), grey(NewRaster(2, 2, V5_RASTER_ARGB32));
  Set16(r565.get(), 1, 1, 0xF800);
  Fill32(grey.get(), 0x00808080);
  ASSERT_EQ(processor->CombineMask(r565.get(), grey.get(), combined.out()), 0);
  EXPECT_NE(combined.get(), r565.get());
  EXPECT_EQ(combined->GetFormat(), V5_RASTER_ARGB32);
  EXPECT_EQ(Get32(combined.get(), 1, 1), 0x80F80000u);

  Ref<IVxRaster> indexed(NewRaster(2, 2, V5_RASTER_INDEXED8));
  EXPECT_EQ(processor->CombineMask(image.get(), indexed.get(), combined.out()), V5_E_BLIT_PALETTE);
  EXPECT_FALSE(combined);
  EXPECT_EQ(image->AddRef(), 2u);  // the failure dropped the image's extra reference
  image->Release();
}

}  // namespace
