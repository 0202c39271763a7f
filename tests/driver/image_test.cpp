/*
 * Tests the driver's 2D images and the pictures that place them on one of three layers over or
 * instead of the scene. An image is loaded from 565 pixels, a picture refers to it with a
 * rectangle, and the presented frame is read back to see what reached the screen. Present mode 1
 * shows layer 1 alone as a cover, while layer 2 is drawn over the presented scene. The tests also
 * follow the copies of images in video memory: when they are made, evicted, lost and dropped, and
 * how references keep an image loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dimage.h"
#include "platform/log.h"

namespace {

using namespace testdraw;

// A raw 565 value naming its pixel, for images up to 128 x 512.
uint16_t Code(int32_t x, int32_t y) { return uint16_t(x | y << 7); }

// Adds image loading, picture placing and raw pixel reads to the drawing fixture, using the same
// 64 x 32 screen.
class Images : public Draw {
 protected:
  template <typename F>
  VxDriverHandle Load(uint32_t w, uint32_t h, F pixel, uint32_t flags = 0, uint32_t key = 0) {
    // This buffer is gone when the function returns, so tests that draw later depend on the image
    // holding its own pixels.
    std::vector<uint16_t> px(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) px[size_t(y) * w + x] = pixel(int32_t(x), int32_t(y));
    VxImageLoadDesc d{flags, w, h, k565, reinterpret_cast<uint8_t*>(px.data()), key};
    VxDriverHandle img = 0;
    EXPECT_EQ(desc_.table.ImageLoad(word_, &img, &d), 1u);
    return img;
  }
  // Each pixel tells its own position: (5, 3) holds 5 + 3 x 128 = 389. Pixel (0, 0) is 0 and looks
  // like the empty screen.
  VxDriverHandle Coded(uint32_t w, uint32_t h) { return Load(w, h, Code); }
  VxDriverHandle Solid(uint32_t w, uint32_t h, uint16_t raw) {
    return Load(w, h, [raw](int32_t, int32_t) { return raw; });
  }
  // Red on the left half, blue on the right.
  VxDriverHandle RedBlue(uint32_t w, uint32_t h) {
    return Load(w, h, [w](int32_t x, int32_t) { return uint32_t(x) < w / 2 ? kRed565 : kBlue565; });
  }

  // A picture of the image on the layer; placed when a rectangle is given.
  VxDriverHandle Add(VxDriverHandle img, uint32_t layer, const VxPictureRect* at = nullptr) {
    // Without a rectangle the picture is on its layer but has no place yet, and nothing of it is
    // drawn.
    VxDriverHandle p = 0;
    EXPECT_EQ(desc_.table.PictureAdd(word_, img, layer, &p), 1u);
    if (at) {
      EXPECT_EQ(desc_.table.PictureSetRect(word_, p, at), 1u);
    }
    return p;
  }
  VxDriverHandle AddAt(VxDriverHandle img, uint32_t layer, int32_t x, int32_t y) {
    const VxD3dImage* i = VxD3dImageFromHandle(c_, img);
    // The rectangle takes the image's own size, so the picture is drawn unscaled. The right and
    // bottom edges lie one past the last pixel.
    const VxPictureRect r{1, x, x + int32_t(i->width), y, y + int32_t(i->height)};
    return Add(img, layer, &r);
  }

  // Setting mode 1 redraws and presents the cover even when that mode is already on, so the tests
  // also use it as a refresh.
  uint32_t SetMode(uint32_t mode) {
    return desc_.table.SetState(word_, vxDRVSTATE_PRESENT_MODE, &mode, nullptr);
  }

  // The 16-bit word as it stands in the frame. Pixel converts to ARGB, which would lose the exact
  // values that Code puts into the image.
  uint16_t Raw(int32_t x, int32_t y) {
    plat::gfx::Frame f;
    EXPECT_TRUE(c_->display->ReadFrame(&f));
    uint16_t v;
    // The pitch is in bytes and a pixel has two, so x is doubled while the pitch is used as it is.
    std::memcpy(&v, f.pixels.data() + size_t(y) * f.pitch + size_t(x) * 2, 2);
    return v;
  }
  // A pixel drawn with the value 0 would count as blank too, so the images tested with this should
  // have none.
  bool Blank() {
    plat::gfx::Frame f;
    EXPECT_TRUE(c_->display->ReadFrame(&f));
    for (int32_t y = 0; y < f.height; ++y)
      for (int32_t x = 0; x < f.width; ++x)
        if (Raw(x, y) != 0) return false;
    return true;
  }

  // Null once the handle no longer names an image, which is how the tests see that it was
  // released.
  VxD3dImage* Img(VxDriverHandle h) { return VxD3dImageFromHandle(c_, h); }
};

TEST_F(Images, OnlyTheScreensFormatLoads) {
  uint16_t px[4] = {};
  // One row loads and the rest are each wrong in one respect: other channel masks or depths, a
  // width of zero, a width that is too large, or no pixels.
  const struct Case {
    VxPixelFormat format;
    uint32_t width;
    uint8_t* pixels;
    uint32_t loaded;
  } cases[] = {
      {k565, 2, reinterpret_cast<uint8_t*>(px), 1},
      {{16, 0, 0x7C00, 0x03E0, 0x001F}, 2, reinterpret_cast<uint8_t*>(px), 0},
      {{16, 0xF000, 0x0F00, 0x00F0, 0x000F}, 2, reinterpret_cast<uint8_t*>(px), 0},
      {{32, 0, 0xFF0000, 0xFF00, 0xFF}, 1, reinterpret_cast<uint8_t*>(px), 0},
      {{8, 0, 0, 0, 0}, 2, reinterpret_cast<uint8_t*>(px), 0},
      {k565, 0, reinterpret_cast<uint8_t*>(px), 0},
      {k565, 20000, reinterpret_cast<uint8_t*>(px), 0},
      {k565, 2, nullptr, 0},
  };
  for (const Case& k : cases) {
    // The buffer holds 2 x 2 words, so the row with a width of 20000 relies on being refused
    // before its pixels are read.
    VxImageLoadDesc d{0, k.width, 2, k.format, k.pixels, 0};
    // Not zero, so that a refused load is seen to clear the handle.
    VxDriverHandle img = 0xDEAD;
    EXPECT_EQ(desc_.table.ImageLoad(word_, &img, &d), k.loaded)
        << k.format.bitsPerPixel << " bits, red " << std::hex << k.format.redMask;
    EXPECT_EQ(img != 0, k.loaded == 1);
    if (img) {
      EXPECT_EQ(desc_.table.ImageUnload(word_, &img), 1u);
    }
  }
}

TEST_F(Images, AlignedWidthRepeatsTheLastPixel) {
  // Widths are rounded up to the alignment: 101 with 4 gives 104, and columns 101 to 103 repeat
  // column 100. An alignment of 0 leaves the width alone.
  const struct Case {
    uint32_t width, align, surfaceWidth;
  } cases[] = {{101, 4, 104}, {100, 4, 100}, {101, 0, 101}, {3, 8, 8}};
  for (const Case& k : cases) {
    // Set before the load, because the surface gets its width when the image is loaded.
    c_->caps->display.blitAlignment = k.align;
    VxDriverHandle img = Coded(k.width, 2);
    VxD3dImage* i = Img(img);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->surfaceWidth, k.surfaceWidth);
    plat::gfx::PixelView v;
    ASSERT_EQ(c_->display->Lock(i->system, plat::gfx::LockAccess::ReadOnly, &v),
              plat::gfx::GfxResult::Ok);
    EXPECT_EQ(uint32_t(v.width), k.surfaceWidth);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < v.width; ++x) {
        uint16_t got;
        std::memcpy(&got, v.bits + size_t(y) * v.pitch + size_t(x) * 2, 2);
        EXPECT_EQ(got, Code(std::min(x, int32_t(k.width) - 1), y)) << k.width << " at " << x;
      }
    }
    // The lock is given back before the picture below is drawn from this image.
    c_->display->Unlock(i->system);
    // Pictures show the image's own width: the repeated columns never reach the screen.
    VxDriverHandle pic = AddAt(img, 1, 60 - int32_t(k.width) + 1, 0);
    ASSERT_EQ(SetMode(1), 1u);
    // The left edge is 60 - width + 1, which puts the image's last column at x = 60. A width of
    // 101 starts at -40 and shows column 100 there; x = 61 would show a repeated column if one
    // were drawn.
    EXPECT_EQ(Raw(60, 1), Code(int32_t(k.width) - 1, 1)) << k.width;
    EXPECT_EQ(Raw(61, 1), 0) << k.width;
    EXPECT_EQ(desc_.table.PictureRemove(word_, &pic), 1u);
    EXPECT_EQ(desc_.table.ImageUnload(word_, &img), 1u);
  }
}

TEST_F(Images, PlacementsThatAreNotDrawn) {
  VxDriverHandle img = Solid(16, 8, kRed565);
  ASSERT_EQ(SetMode(1), 1u);
  // The last field is the answer of PictureSetRect, which is not the same as being drawn: growing
  // in both directions is refused, growing in one is accepted but leaves the screen empty. The
  // widest rectangle has a width that does not fit in 32 signed bits.
  const struct Case {
    const char* what;
    bool placed;
    VxPictureRect rect;
    uint32_t accepted;
  } cases[] = {
      {"just added", false, {}, 1},
      {"wider, not higher", true, {1, 0, 26, 0, 8}, 1},
      {"wider and higher", true, {1, 0, 26, 0, 18}, 0},
      {"widest possible", true, {1, INT32_MIN, INT32_MAX, 0, 8}, 1},
      {"inverted", true, {1, 10, 5, 0, 8}, 1},
      {"at the right edge", true, {1, 64, 80, 0, 8}, 1},
      {"above the screen", true, {1, 0, 16, -9, -1}, 1},
  };
  for (const Case& k : cases) {
    VxDriverHandle pic = Add(img, 1);
    if (k.placed) {
      EXPECT_EQ(desc_.table.PictureSetRect(word_, pic, &k.rect), k.accepted) << k.what;
    }
    // Refreshes the cover, so the blank check sees a frame made after this placement.
    ASSERT_EQ(SetMode(1), 1u);
    EXPECT_TRUE(Blank()) << k.what;
    EXPECT_EQ(desc_.table.PictureRemove(word_, &pic), 1u);
  }
  // A move whose far edge would not fit is refused and leaves the picture where it was.
  VxDriverHandle pic = AddAt(img, 1, 0, 0);
  // With a width of 16 the right edge would be INT32_MAX + 12, past the largest value.
  EXPECT_EQ(desc_.table.PictureMoveTo(word_, pic, INT32_MAX - 4, 0), 0u);
  // Read without another SetMode: in mode 1 a successful move shows on the screen at once.
  EXPECT_EQ(Raw(15, 7), kRed565);
  EXPECT_EQ(desc_.table.PictureMoveTo(word_, pic, 48, 24), 1u);
  EXPECT_EQ(Raw(15, 7), 0);
  // From (48, 24) the 16 x 8 picture ends exactly in the screen's last corner.
  EXPECT_EQ(Raw(63, 31), kRed565);
}

TEST_F(Images, PartlyOffScreenShowsTheVisiblePart) {
  VxDriverHandle img = Coded(32, 16);
  ASSERT_EQ(SetMode(1), 1u);
  // The image pixel expected is the screen position less the picture's corner: with the left edge
  // at 50, screen column 63 shows image column 13, and with -20 column 0 shows 20.
  const struct Case {
    int32_t left, top, screenX, screenY, imageX, imageY;
  } cases[] = {
      {-20, 0, 0, 0, 20, 0}, {-20, 0, 11, 5, 31, 5},  {50, 0, 63, 3, 13, 3},
      {0, -10, 4, 0, 4, 10}, {40, 24, 63, 31, 23, 7}, {-31, -15, 0, 0, 31, 15},
  };
  for (const Case& k : cases) {
    // No refresh is needed before the read, since placing a picture on layer 1 redraws the cover
    // in mode 1.
    VxDriverHandle pic = AddAt(img, 1, k.left, k.top);
    EXPECT_EQ(Raw(k.screenX, k.screenY), Code(k.imageX, k.imageY)) << k.left << "," << k.top;
    EXPECT_EQ(desc_.table.PictureRemove(word_, &pic), 1u);
  }
}

// A picture half the image's size, cut by each edge of the screen, shows every pixel as the
// uncut picture would: the source is cut in proportion to the scale.
TEST_F(Images, ScaledAndClippedShowsTheRightPart) {
  VxDriverHandle img = Coded(64, 16);
  ASSERT_EQ(SetMode(1), 1u);
  // The first picture lies fully on the screen. The others are cut at the left, the right (40 + 32
  // = 72), the top, and at both the left and the bottom.
  const struct Case { int32_t left, top; } cases[] = {{8, 8}, {-8, 0}, {40, 4}, {0, -4}, {-16, 28}};
  for (const Case& k : cases) {
    const VxPictureRect r{1, k.left, k.left + 32, k.top, k.top + 8};
    VxDriverHandle pic = Add(img, 1, &r);
    // Just the visible part is walked. At half size each screen pixel shows the second of two
    // image pixels: with the left edge at -8, screen column 0 reads image column 2 x 8 + 1 = 17.
    for (int32_t y = std::max(0, k.top); y < std::min(32, k.top + 8); ++y)
      for (int32_t x = std::max(0, k.left); x < std::min(64, k.left + 32); ++x)
        ASSERT_EQ(Raw(x, y), Code(2 * (x - k.left) + 1, 2 * (y - k.top) + 1))
            << "picture at " << k.left << "," << k.top << ", screen " << x << "," << y;
    EXPECT_EQ(desc_.table.PictureRemove(word_, &pic), 1u);
  }
}

TEST_F(Images, PicturesHoldTheirImage) {
  VxDriverHandle img = Solid(16, 8, kRed565);
  // Unloading clears the word it is given, so a copy is kept to look the image up afterwards.
  const VxDriverHandle copy = img;
  VxDriverHandle one = AddAt(img, 1, 0, 0), two = AddAt(img, 2, 0, 0);
  // One reference from the load and one from each of the two pictures.
  EXPECT_EQ(Img(img)->references, 3u);
  EXPECT_EQ(desc_.table.ImageUnload(word_, &img), 1u);
  EXPECT_EQ(img, 0u);
  ASSERT_NE(Img(copy), nullptr);
  // The unload gave back the load's own reference; the pictures still hold theirs, so the image
  // can go on being drawn.
  EXPECT_EQ(Img(copy)->references, 2u);
  ASSERT_EQ(SetMode(1), 1u);
  EXPECT_EQ(Raw(4, 4), kRed565);
  // A stale copy of the word neither unloads again nor takes new pictures.
  VxDriverHandle stale = copy, pic = 0;
  // The load's reference can be given back once. A second unload must not take one that belongs to
  // a picture.
  EXPECT_EQ(desc_.table.ImageUnload(word_, &stale), 0u);
  EXPECT_EQ(desc_.table.PictureAdd(word_, copy, 1, &pic), 0u);
  EXPECT_EQ(Img(copy)->references, 2u);
  EXPECT_EQ(desc_.table.PictureRemove(word_, &one), 1u);
  EXPECT_EQ(Raw(4, 4), 0);  // the cover is refreshed at once
  // The other picture, on layer 2, is not shown in mode 1 but still holds the image.
  EXPECT_NE(Img(copy), nullptr);
  EXPECT_EQ(desc_.table.PictureRemove(word_, &two), 1u);
  EXPECT_EQ(Img(copy), nullptr);
}

TEST_F(Images, ForeignHandleWordsAreRefused) {
  VxDriverHandle img = Solid(4, 4, kRed565);
  VxDriverHandle pic = Add(img, 0);
  // The last word is a live handle of the wrong kind: a picture where an image is wanted. The
  // second loop does the reverse with an image.
  const VxDriverHandle foreign[] = {0, 0x1234, pic};
  const VxPictureRect r{1, 0, 4, 0, 4};
  for (VxDriverHandle h : foreign) {
    // The calls get a copy of the word, so that the loop's value stays as it is for the messages.
    VxDriverHandle out = 0xDEAD, word = h;
    EXPECT_EQ(desc_.table.PictureAdd(word_, h, 0, &out), 0u) << h;
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(desc_.table.ImageUnload(word_, &word), 0u) << h;
  }
  for (VxDriverHandle h : {VxDriverHandle(0), VxDriverHandle(0x1234), img}) {
    VxDriverHandle word = h;
    EXPECT_EQ(desc_.table.PictureSetRect(word_, h, &r), 0u) << h;
    EXPECT_EQ(desc_.table.PictureMoveTo(word_, h, 1, 1), 0u) << h;
    EXPECT_EQ(desc_.table.PictureRemove(word_, &word), 0u) << h;
  }
  VxDriverHandle out = 0xDEAD;
  // Layers run from 0 to 2, so 3 is the first number refused.
  EXPECT_EQ(desc_.table.PictureAdd(word_, img, 3, &out), 0u);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(desc_.table.PictureSetRect(word_, pic, nullptr), 0u);
  // The load and the one picture: none of the refused calls has taken or given back a reference.
  EXPECT_EQ(Img(img)->references, 2u);
  // Image and picture are still loaded at the stop, which releases them.
}

TEST_F(Images, FullVideoMemoryEvictsTheImageDrawnLongestAgo) {
  // Room for the screen and two 64 x 16 copies, not three.
  const uint64_t used = c_->display->DisplayBudget().used;
  // Loaded to measure the bytes one 64 x 16 surface takes, which the new memory size is worked out
  // from.
  VxDriverHandle probe = Solid(64, 16, 0);
  const uint64_t bytes = Img(probe)->system->Bytes();
  // The extra half copy leaves some slack but no room for a third. The profile is changed before
  // Open, which starts the device again with the new size.
  testdev::Profiles()[0].displayMemory = used + 2 * bytes + bytes / 2;
  ASSERT_TRUE(Open());
  ASSERT_EQ(c_->images->videoCopiesAllowed, 1u);
  VxDriverHandle img[3];
  for (uint32_t i = 0; i < 3; ++i) {
    // Raw values that differ by one tell the three images apart on the screen.
    img[i] = Solid(64, 16, uint16_t(kRed565 + i));
    AddAt(img[i], i, 0, 0);
  }
  VxD3dImage *a = Img(img[0]), *b = Img(img[1]), *c = Img(img[2]);
  plat::LogCaptureBegin();
  // Layer 1 goes first, so b is older than a when the next copy needs room.
  for (uint32_t layer : {1u, 0u}) EXPECT_EQ(VxD3dImageDrawLayer(c_, layer), 1u);
  EXPECT_TRUE(a->video && b->video);
  EXPECT_EQ(VxD3dImageDrawLayer(c_, 2), 1u);  // b was drawn longest ago
  EXPECT_TRUE(a->video && c->video);
  EXPECT_EQ(b->video, nullptr);
  EXPECT_EQ(b->stamp, vxD3D_STAMP_EVICTED);
  // After drawing b, a and c, b has lost its copy and a is the older of the two left, so a makes
  // room for b.
  EXPECT_EQ(VxD3dImageDrawLayer(c_, 1), 1u);  // now a is
  EXPECT_TRUE(b->video && c->video);
  EXPECT_EQ(a->video, nullptr);
  const std::vector<std::string> log = plat::LogCaptureEnd();
  // The loads are b, a, c and then b once more.
  EXPECT_EQ(std::count(log.begin(), log.end(), "2D image loaded to video memory"), 4);
  // Every picture is still drawn right, whichever surface it comes from.
  c_->presentMode = vxD3D_PRESENT_MODE_2D;
  VxD3dImageRefresh2DLayer(c_);
  // The cover shows layer 1, which holds b with the raw value kRed565 + 1.
  EXPECT_EQ(Raw(4, 4), kRed565 + 1);
}

TEST_F(Images, ColourKeyLetsTheLayerBelowShow) {
  VxDriverHandle green = Solid(16, 8, kGreen565);
  VxDriverHandle keyed = Load(
      16, 8, [](int32_t x, int32_t) { return x < 8 ? kBlue565 : kRed565; }, vxIMAGELOAD_COLOUR_KEY,
      kBlue565);
  EXPECT_EQ(Img(keyed)->flags & vxD3DIMG_COLOUR_KEY, vxD3DIMG_COLOUR_KEY);
  AddAt(green, 1, 0, 0);
  // On the same layer as the green picture but added later, so it is drawn over it. Its left half
  // has the key's colour and is left out, which lets the green show there.
  AddAt(keyed, 1, 0, 0);
  ASSERT_EQ(SetMode(1), 1u);
  EXPECT_EQ(Raw(2, 2), kGreen565);
  EXPECT_EQ(Raw(12, 2), kRed565);
  ASSERT_NE(Img(keyed)->video, nullptr);  // the copy keeps the key
}

TEST_F(Images, LostVideoMemoryIsRebuiltOrDropped) {
  VxDriverHandle img = Solid(16, 8, kRed565);
  AddAt(img, 1, 0, 0);
  ASSERT_EQ(SetMode(1), 1u);
  ASSERT_NE(Img(img)->video, nullptr);
  plat::LogCaptureBegin();
  // The back buffer and the copy are lost: the refresh restores both and shows the cover.
  c_->display->LoseSurfaces(plat::gfx::kKindOffScreen);
  // Setting the mode again runs the refresh that has to find and restore the lost surfaces.
  ASSERT_EQ(SetMode(1), 1u);
  EXPECT_EQ(Raw(4, 4), kRed565);
  // A lost primary takes every copy with it.
  c_->display->LoseSurfaces(plat::gfx::kKindPrimary);
  ASSERT_EQ(VxD3dRestoreSurfaces(c_), 1u);
  // The image itself stays loaded; just its copy in video memory is gone.
  EXPECT_EQ(Img(img)->video, nullptr);
  const std::vector<std::string> log = plat::LogCaptureEnd();
  EXPECT_EQ(std::count(log.begin(), log.end(), "2D Image is lost"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "All 2D Images in video memory destroyed"), 1);
}

// Golden images: the presented frame, within the draw tests' tolerance.

TEST_F(Images, LayerTwoIsDrawnOverTheScene) {
  // Covers columns 8 to 23 and rows 8 to 15, red up to column 15 and blue from 16. The point (24,
  // 12) below is thus the first one beside it and must stay green.
  AddAt(RedBlue(16, 8), 2, 8, 8);
  AddAt(RedBlue(16, 8), 1, 40, 8);  // another mode's layer
  Scene({Q(0, 0, 64, 32, 0.5f, kGreen)});
  const struct {
    int x, y;
    uint32_t colour;
  } expect[] = {
      {10, 10, kRed}, {20, 15, kBlue}, {4, 4, kGreen}, {24, 12, kGreen}, {44, 10, kGreen}};
  for (const auto& e : expect)
    EXPECT_LE(Distance(Pixel(e.x, e.y), e.colour), kTolerance) << e.x << "," << e.y;
}

TEST_F(Images, PresentModeOneShowsTheCoverAlone) {
  AddAt(RedBlue(16, 8), 1, 8, 8);
  AddAt(RedBlue(16, 8), 2, 40, 8);
  // Puts green on the screen first, so the black expected around the cover shows that nothing of
  // the scene is left.
  Scene({Q(0, 0, 64, 32, 0.5f, kGreen)});
  const auto cover = [this](const char* when) {
    const struct {
      int x, y;
      uint32_t colour;
    } expect[] = {{10, 10, kRed}, {20, 15, kBlue}, {4, 4, kBlack}, {44, 10, kBlack}};
    for (const auto& e : expect)
      EXPECT_LE(Distance(Pixel(e.x, e.y), e.colour), kTolerance)
          << when << " " << e.x << "," << e.y;
  };
  uint64_t shown = c_->display->PresentCount();
  ASSERT_EQ(SetMode(1), 1u);
  // The mode change presents one frame by itself, without a scene being drawn.
  EXPECT_EQ(c_->display->PresentCount(), ++shown);
  cover("after SetState 8 to 1");
  Scene({Q(0, 0, 64, 32, 0.5f, kGreen)});
  // The scene still leads to one present, but the frame shown is the cover and not the green quad.
  EXPECT_EQ(c_->display->PresentCount(), ++shown);
  cover("after EndScene");
  // Leaving the cover frees its video memory.
  plat::LogCaptureBegin();
  ASSERT_EQ(SetMode(2), 1u);
  const std::vector<std::string> log = plat::LogCaptureEnd();
  EXPECT_EQ(std::count(log.begin(), log.end(), "All 2D Images in video memory destroyed"), 1);
  for (VxD3dImage* i = c_->images->images; i; i = i->next) EXPECT_EQ(i->video, nullptr);
}

// A driver shut down with images, pictures, a texture and a reported error, then started
// again, has none of them: each of its parts starts from its empty record.
TEST_F(Images, RestartedDriverStartsClean) {
  VxDriverHandle img = Coded(8, 4);
  AddAt(img, 1, 2, 2);
  // Has no rectangle, so the restart also has a picture to release that was never placed.
  Add(Solid(4, 4, kRed565), 0);
  ASSERT_NE(Texture(kRed565, kBlue565), 0u);
  // The capture keeps the deliberate error report out of the test's log; its lines are not used.
  plat::LogCaptureBegin();
  VxD3dReportError(vxD3DERR_SURFACE_LOST, nullptr, 0);
  plat::LogCaptureEnd();
  ASSERT_EQ(VxD3dLastErrorCode(), vxD3DERR_SURFACE_LOST);
  ASSERT_TRUE(Open());
  // The values are read after the second Open, and each has to be zero. The opened device holds
  // one driver reference itself, so that one is subtracted.
  const struct Case {
    const char* what;
    uint64_t value;
  } cases[] = {
      {"images", uint64_t(c_->images->images != nullptr)},
      {"pictures on layer 0", uint64_t(c_->images->layers[0] != nullptr)},
      {"pictures on layer 1", uint64_t(c_->images->layers[1] != nullptr)},
      {"image stamps", c_->images->stampCounter},
      {"textures loaded", c_->textures->loaded},
      {"last error code", VxD3dLastErrorCode()},
      {"last report", VxD3dLastReport().size()},
      {"driver references", VxD3dDriverRefCount() - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, 0u) << c.what;
}

}  // namespace
