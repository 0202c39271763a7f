#include <gtest/gtest.h>

#include <vector>

#include "engine/core/vxcolour.h"

namespace {

// Scalar references, one channel at a time.
uint32_t RefAdd(uint32_t a, uint32_t b) { return a + b > 255 ? 255 : a + b; }
uint32_t RefModulate(uint32_t a, uint32_t b) { return ((a + 1) * b) / 256; }
uint32_t RefModulate2x(uint32_t a, uint32_t b) {
  uint32_t v = ((b + 1) * a) / 128;
  return v > 255 ? 255 : v;
}

uint32_t Channel(uint32_t c, int k) { return (c >> (8 * k)) & 0xFF; }

// Each byte pair (x, y) is placed in all four channels with the operands arranged
// differently per channel, so a mix-up between channels shows too.
void PairWords(uint32_t x, uint32_t y, uint32_t* a, uint32_t* b) {
  *a = x | (y << 8) | ((255 - x) << 16) | ((x ^ 0x5A) << 24);
  *b = y | (x << 8) | ((255 - y) << 16) | ((y ^ 0xA5) << 24);
}

template <typename F, typename R>
void CheckAllPairs(F f, R ref, const char* name) {
  SCOPED_TRACE(name);
  for (uint32_t x = 0; x < 256; ++x) {
    for (uint32_t y = 0; y < 256; ++y) {
      uint32_t a, b;
      PairWords(x, y, &a, &b);
      uint32_t c = f(a, b);
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(Channel(c, k), ref(Channel(a, k), Channel(b, k)))
            << "x=" << x << " y=" << y << " channel " << k;
    }
  }
}

TEST(Colour, SingleWordFunctionsOverAllBytePairs) {
  CheckAllPairs(VxColorAddClamped, RefAdd, "add clamped");
  CheckAllPairs(VxColorModulate, RefModulate, "modulate");
  CheckAllPairs(VxColorModulate2x, RefModulate2x, "modulate 2x");
  EXPECT_EQ(VxColorModulate(0xFFFFFFFFu, 0x80808080u), 0x80808080u);
  EXPECT_EQ(VxColorModulate2x(0x80808080u, 0xFFFFFFFFu), 0xFFFFFFFFu);
}

// Arrays with a stride of two words; the word between elements must stay untouched.
struct Strided {
  std::vector<uint32_t> words;
  VxColorArray array;
  explicit Strided(uint32_t count, uint32_t fill = 0xDEADBEEF)
      : words(size_t(count) * 2 + 1, fill), array{count, words.data(), 8} {}
  uint32_t& operator[](size_t i) { return words[i * 2]; }
};

TEST(Colour, ArrayFunctionsOverAllBytePairs) {
  const uint32_t n = 65536;
  Strided a(n), b(n), dst(n, 0x11111111);
  for (uint32_t x = 0; x < 256; ++x)
    for (uint32_t y = 0; y < 256; ++y) PairWords(x, y, &a[x * 256 + y], &b[x * 256 + y]);

  ASSERT_EQ(VxColorModulate2xArrays(&a.array, &b.array, &dst.array), 1);
  for (uint32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) {
      uint32_t av = Channel(a[i], k), bv = Channel(b[i], k);
      uint32_t v = ((av + 1) * bv) / 128;
      ASSERT_EQ(Channel(dst[i], k), v > 255 ? 255 : v) << i << " channel " << k;
    }
    ASSERT_EQ(dst.words[i * 2 + 1], 0x11111111u);
  }

  // The colour runs over every byte against every element byte.
  for (uint32_t x = 0; x < 256; ++x) {
    uint32_t colour = x | ((255 - x) << 8) | ((x ^ 0x33) << 16) | ((x * 7 & 0xFF) << 24);
    Strided src(256), out(256, 0x22222222);
    for (uint32_t y = 0; y < 256; ++y) src[y] = y * 0x01010101u;
    ASSERT_EQ(VxColorModulateArray(&src.array, colour, &out.array), 1);
    for (uint32_t y = 0; y < 256; ++y) {
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(Channel(out[y], k), RefModulate(Channel(colour, k), y)) << x << " " << y;
      ASSERT_EQ(out.words[y * 2 + 1], 0x22222222u);
    }
  }
}

TEST(Colour, ArrayCountsBoundTheWork) {
  Strided a(4, 0x40404040), b(4, 0x80808080), dst(4, 0x33333333);
  // Count 0 writes nothing (and returns at once).
  dst.array.count = 0;
  EXPECT_EQ(VxColorModulate2xArrays(&a.array, &b.array, &dst.array), 1);
  EXPECT_EQ(VxColorModulateArray(&a.array, 0xFFFFFFFF, &dst.array), 1);
  for (uint32_t w : dst.words) EXPECT_EQ(w, 0x33333333u);
  // A shorter source stops the run before its end.
  dst.array.count = 4;
  a.array.count = 2;
  EXPECT_EQ(VxColorModulateArray(&a.array, 0xFFFFFFFF, &dst.array), 1);
  EXPECT_EQ(dst[0], 0x40404040u);
  EXPECT_EQ(dst[1], 0x40404040u);
  EXPECT_EQ(dst[2], 0x33333333u);
  EXPECT_EQ(VxColorModulateArray(nullptr, 0, &dst.array), 0);
}

}  // namespace
