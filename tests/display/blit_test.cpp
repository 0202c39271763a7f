/*
 * Compares blits, fills and locks of the display pixel by pixel on tiny surfaces. The fixture
 * gives the source pixels that encode their own position and the destination one background value,
 * so a table of expected values shows where each pixel came from. Refused calls are checked by
 * result code and by the destination staying as it was. Pixels are reached only between Lock and
 * Unlock, and a locked surface refuses blits and fills, so each lock has to be released before the
 * next operation.
 */
#include <gtest/gtest.h>

#include "platform/gfx/display.h"

namespace {

using namespace plat::gfx;

// Lies outside the source's values, 0x001 to 0x304, so an untouched pixel can't be mistaken for a
// copied one.
constexpr uint32_t kBg = 0xEEEE;

class BlitTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(display_.SetWindowed(64, 64), GfxResult::Ok);
    src_ = Make(4, 4);
    dst_ = Make(4, 4);
    // Source pixel (x, y) holds 0x100 * y + x + 1, so every sample names its origin.
    PixelView v;
    ASSERT_EQ(display_.Lock(src_, LockAccess::WriteOnly, &v), GfxResult::Ok);
    // Rows advance by the pitch and columns by 2 bytes. Pixel (2, 1), for example, gets 0x100 + 2
    // + 1 = 0x103.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) StorePixel(v.bits + y * v.pitch + x * 2, 2, 0x100 * y + x + 1);
    ASSERT_EQ(display_.Unlock(src_), GfxResult::Ok);
    ASSERT_EQ(display_.Fill(dst_, nullptr, kBg), GfxResult::Ok);
  }

  // Uses EXPECT because gtest's ASSERT needs a function returning void. After a failure the result
  // is null.
  Surface* Make(int w, int h, PixelFormat f = PixelFormat::R5G6B5) {
    SurfaceDesc d;
    d.width = w;
    d.height = h;
    d.format = f;
    d.place = MemoryPlace::System;
    Surface* s = nullptr;
    EXPECT_EQ(display_.CreateSurface(d, &s), GfxResult::Ok);
    return s;
  }

  // For 4x4 surfaces with 2-byte pixels only: the array type fixes the size and the offsets fix
  // the pixel width. The table is indexed row first.
  void ExpectPixels(Surface* s, const uint32_t (&want)[4][4]) {
    PixelView v;
    ASSERT_EQ(display_.Lock(s, LockAccess::ReadOnly, &v), GfxResult::Ok);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(LoadPixel(v.bits + y * v.pitch + x * 2, 2), want[y][x])
            << "pixel (" << x << ", " << y << ")";
    display_.Unlock(s);
  }

  Display display_;
  Surface* src_ = nullptr;
  Surface* dst_ = nullptr;
};

// The whole 4x4 source shrinks into 3x2 at (1, 1): columns 0, 2, 3 and rows 1, 3 are
// sampled; source pixel (2, 1) is the key and leaves the background showing.
TEST_F(BlitTest, KeyedStretchPixelByPixel) {
  src_->SetColourKey(0x103);
  // Right and bottom are exclusive, so this is 3x2. Sampling at pixel centres gives the columns
  // 0.5, 1.5 and 2.5 times 4/3, cut to 0, 2 and 3, and the rows 0.5 and 1.5 times 2, cut to 1 and
  // 3.
  Rect dr{1, 1, 4, 3};
  ASSERT_EQ(display_.Blit(dst_, &dr, src_, nullptr, kBlitKeySource), GfxResult::Ok);
  const uint32_t want[4][4] = {
      {kBg, kBg, kBg, kBg},
      {kBg, 0x101, kBg, 0x104},
      {kBg, 0x301, 0x303, 0x304},
      {kBg, kBg, kBg, kBg},
  };
  ExpectPixels(dst_, want);
}

// A 2x2 corner doubles to the full 4x4; without the key flag the key colour is copied.
TEST_F(BlitTest, EnlargeAndKeyFlag) {
  src_->SetColourKey(0x102);
  // Four columns from two: the centres 0.25, 0.75, 1.25 and 1.75 are cut to 0, 0, 1 and 1, and the
  // rows likewise.
  Rect sr{0, 0, 2, 2};
  ASSERT_EQ(display_.Blit(dst_, nullptr, src_, &sr, kBlitKeySource), GfxResult::Ok);
  // The key is source (1, 1) = 0x102: only the bottom-right quarter is skipped.
  const uint32_t want[4][4] = {
      {0x001, 0x001, 0x002, 0x002},
      {0x001, 0x001, 0x002, 0x002},
      {0x101, 0x101, kBg, kBg},
      {0x101, 0x101, kBg, kBg},
  };
  ExpectPixels(dst_, want);
  ASSERT_EQ(display_.Blit(dst_, nullptr, src_, &sr, 0), GfxResult::Ok);
  const uint32_t plain[4][4] = {
      {0x001, 0x001, 0x002, 0x002},
      {0x001, 0x001, 0x002, 0x002},
      {0x101, 0x101, 0x102, 0x102},
      {0x101, 0x101, 0x102, 0x102},
  };
  ExpectPixels(dst_, plain);
}

// A fast blit onto its own surface, overlapping, reads the pixels from before the copy.
TEST_F(BlitTest, OverlappingFastBlitOnOneSurface) {
  // Source and target share the square (1, 1) to (2, 2). A plain forward copy would overwrite (1,
  // 1) before it is read for (2, 2), which must receive the old 0x102.
  Rect sr{0, 0, 3, 3};
  ASSERT_EQ(display_.BlitAt(src_, 1, 1, src_, &sr, 0), GfxResult::Ok);
  const uint32_t want[4][4] = {
      {0x001, 0x002, 0x003, 0x004},
      {0x101, 0x001, 0x002, 0x003},
      {0x201, 0x101, 0x102, 0x103},
      {0x301, 0x201, 0x202, 0x203},
  };
  ExpectPixels(src_, want);
}

TEST_F(BlitTest, FillRectangle) {
  // Covers columns 1 and 2 and rows 2 and 3, as right and bottom are exclusive.
  Rect r{1, 2, 3, 4};
  ASSERT_EQ(display_.Fill(dst_, &r, 0x1234), GfxResult::Ok);
  const uint32_t want[4][4] = {
      {kBg, kBg, kBg, kBg},
      {kBg, kBg, kBg, kBg},
      {kBg, 0x1234, 0x1234, kBg},
      {kBg, 0x1234, 0x1234, kBg},
  };
  ExpectPixels(dst_, want);
}

// Refused blits leave the destination untouched.
TEST_F(BlitTest, RefusedBlits) {
  Surface* wide = Make(4, 4, PixelFormat::X8R8G8B8);
  struct Case {
    const char* what;
    Rect dr, sr;
    Surface* src;
    GfxResult want;
  } cases[] = {
      {"source past the right edge", {0, 0, 4, 4}, {1, 0, 5, 4}, src_, GfxResult::InvalidArgument},
      {"negative destination", {-1, 0, 3, 4}, {0, 0, 4, 4}, src_, GfxResult::InvalidArgument},
      {"empty destination", {2, 2, 2, 4}, {0, 0, 4, 4}, src_, GfxResult::InvalidArgument},
      {"formats differ", {0, 0, 4, 4}, {0, 0, 4, 4}, wide, GfxResult::Unsupported},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_.Blit(dst_, &c.dr, c.src, &c.sr, 0), c.want) << c.what;
  }
  // The whole 4-pixel source placed at x = 2 would end at 6. It is refused, not clipped.
  EXPECT_EQ(display_.BlitAt(dst_, 2, 0, src_, nullptr, 0), GfxResult::InvalidArgument);
  Rect bad{0, 0, 5, 1};
  EXPECT_EQ(display_.Fill(dst_, &bad, 0), GfxResult::InvalidArgument);
  const uint32_t untouched[4][4] = {
      {kBg, kBg, kBg, kBg}, {kBg, kBg, kBg, kBg}, {kBg, kBg, kBg, kBg}, {kBg, kBg, kBg, kBg}};
  ExpectPixels(dst_, untouched);
}

TEST_F(BlitTest, LockRules) {
  PixelView v;
  ASSERT_EQ(display_.Lock(dst_, LockAccess::ReadWrite, &v), GfxResult::Ok);
  EXPECT_EQ(v.width, 4);
  EXPECT_EQ(v.height, 4);
  // Four pixels of 2 bytes each.
  EXPECT_EQ(v.pitch, 8);
  EXPECT_EQ(v.format, PixelFormat::R5G6B5);
  EXPECT_EQ(display_.Lock(dst_, LockAccess::ReadWrite, &v), GfxResult::Locked);
  EXPECT_EQ(display_.Blit(dst_, nullptr, src_, nullptr, 0), GfxResult::Locked);
  EXPECT_EQ(display_.Fill(dst_, nullptr, 0), GfxResult::Locked);
  EXPECT_EQ(display_.Unlock(dst_), GfxResult::Ok);
  EXPECT_EQ(display_.Unlock(dst_), GfxResult::NotLocked);
  // Asks for mip level 1 of a surface that has only level 0.
  EXPECT_EQ(display_.Lock(dst_, LockAccess::ReadWrite, &v, 1), GfxResult::InvalidArgument);
  EXPECT_EQ(display_.Lock(nullptr, LockAccess::ReadWrite, &v), GfxResult::InvalidArgument);
}

// 32-bit key compares ignore the unused top byte of x888.
TEST_F(BlitTest, KeyIgnoresUnusedBits) {
  Surface* a = Make(2, 1, PixelFormat::X8R8G8B8);
  Surface* b = Make(2, 1, PixelFormat::X8R8G8B8);
  PixelView v;
  ASSERT_EQ(display_.Lock(a, LockAccess::WriteOnly, &v), GfxResult::Ok);
  // Differs from the key 0x0000FF00 in the top byte only, so it must be skipped and leave the fill
  // colour showing.
  StorePixel(v.bits, 4, 0xFF00FF00);
  StorePixel(v.bits + 4, 4, 0x00123456);
  display_.Unlock(a);
  a->SetColourKey(0x0000FF00);
  ASSERT_EQ(display_.Fill(b, nullptr, 0x00ABCDEF), GfxResult::Ok);
  ASSERT_EQ(display_.Blit(b, nullptr, a, nullptr, kBlitKeySource), GfxResult::Ok);
  ASSERT_EQ(display_.Lock(b, LockAccess::ReadOnly, &v), GfxResult::Ok);
  EXPECT_EQ(LoadPixel(v.bits, 4), 0x00ABCDEFu);
  EXPECT_EQ(LoadPixel(v.bits + 4, 4), 0x00123456u);
  display_.Unlock(b);
}

}  // namespace
