#include <gtest/gtest.h>

#include "platform/gfx/pixels.h"

namespace {

using plat::gfx::ArgbToPixel;
using plat::gfx::PixelFormat;
using plat::gfx::PixelToArgb;

// ARGB in, the raw value it packs to, and the ARGB that raw value unpacks to.
struct RoundTrip {
  PixelFormat format;
  uint32_t argb;
  uint32_t raw;
  uint32_t back;
};

TEST(PixelConversion, RoundTripTable) {
  const RoundTrip cases[] = {
      // 565: red and blue keep 5 bits, green 6; widening repeats the top bits.
      {PixelFormat::R5G6B5, 0xFFFFFFFF, 0xFFFF, 0xFFFFFFFF},
      {PixelFormat::R5G6B5, 0xFF000000, 0x0000, 0xFF000000},
      {PixelFormat::R5G6B5, 0x00FF0000, 0xF800, 0xFFFF0000},
      {PixelFormat::R5G6B5, 0xFF00FF00, 0x07E0, 0xFF00FF00},
      {PixelFormat::R5G6B5, 0xFF0000FF, 0x001F, 0xFF0000FF},
      {PixelFormat::R5G6B5, 0xFF123456, 0x11AA, 0xFF103452},
      {PixelFormat::R5G6B5, 0xFF808080, 0x8410, 0xFF848284},
      // 1555: one alpha bit, set from the top bit of alpha.
      {PixelFormat::A1R5G5B5, 0x80FFFFFF, 0xFFFF, 0xFFFFFFFF},
      {PixelFormat::A1R5G5B5, 0x7FFFFFFF, 0x7FFF, 0x00FFFFFF},
      {PixelFormat::A1R5G5B5, 0xFF804020, 0xC104, 0xFF844221},
      // x555 ignores alpha and always unpacks opaque.
      {PixelFormat::X1R5G5B5, 0x00804020, 0x4104, 0xFF844221},
      // 4444.
      {PixelFormat::A4R4G4B4, 0xFFFFFFFF, 0xFFFF, 0xFFFFFFFF},
      {PixelFormat::A4R4G4B4, 0x80C04010, 0x8C41, 0x88CC4411},
      {PixelFormat::A4R4G4B4, 0x0F0F0F0F, 0x0000, 0x00000000},
      // 8888 is exact; x888 drops alpha and unpacks opaque.
      {PixelFormat::A8R8G8B8, 0x12345678, 0x12345678, 0x12345678},
      {PixelFormat::X8R8G8B8, 0x12345678, 0x00345678, 0xFF345678},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "format " << int(c.format) << " argb " << std::hex << c.argb);
    uint32_t raw = ArgbToPixel(c.format, c.argb);
    EXPECT_EQ(raw, c.raw);
    EXPECT_EQ(PixelToArgb(c.format, raw), c.back);
  }
}

// Every raw 16-bit value survives unpacking and packing again.
TEST(PixelConversion, SixteenBitValuesAreStable) {
  for (PixelFormat f :
       {PixelFormat::R5G6B5, PixelFormat::A1R5G5B5, PixelFormat::A4R4G4B4, PixelFormat::X1R5G5B5}) {
    uint32_t mask = f == PixelFormat::X1R5G5B5 ? 0x7FFF : 0xFFFF;
    int bad = 0;
    for (uint32_t v = 0; v <= mask; ++v) {
      if (ArgbToPixel(f, PixelToArgb(f, v)) != v) ++bad;
    }
    EXPECT_EQ(bad, 0) << "format " << int(f);
  }
}

TEST(PixelConversion, PalettizedUsesItsPalette) {
  uint32_t pal[256];
  for (uint32_t i = 0; i < 256; ++i) pal[i] = 0xFF000000u | i << 16 | (255 - i);
  EXPECT_EQ(PixelToArgb(PixelFormat::P8, 7, pal), 0xFF0700F8u);
  EXPECT_EQ(ArgbToPixel(PixelFormat::P8, 0xFE0B00F4, pal), 0x0Bu);  // nearest entry
  EXPECT_EQ(PixelToArgb(PixelFormat::P8, 7, nullptr), 0u);
  EXPECT_EQ(PixelToArgb(PixelFormat::D16, 0x1234), 0u);
}

TEST(PixelConversion, LoadAndStoreAreLittleEndian) {
  uint8_t b[4] = {};
  plat::gfx::StorePixel(b, 2, 0xABCD1234);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(b[2], 0x00);
  plat::gfx::StorePixel(b, 4, 0x01020304);
  EXPECT_EQ(plat::gfx::LoadPixel(b, 4), 0x01020304u);
  EXPECT_EQ(plat::gfx::LoadPixel(b, 2), 0x0304u);
}

}  // namespace
