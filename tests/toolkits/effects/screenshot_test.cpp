// Screen shots: a driver whose screen holds a known picture in 16, 24 and 32 bits is saved
// as a bitmap and as a raw image, and the file read back through the image files matches it
// pixel for pixel (odd widths give padded rows); the built-in driver's cleared screen comes back as
// its colour; and every failure answers 0.
#include <cstring>
#include <string>
#include <vector>

#include "engine/driver/vxd3ddriver.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vximage.h"
#include "engine/toolkits/effects/vxscreenshot.h"
#include "tests/toolkits/render_fixture.h"

namespace {

using testdrv::RecordingDriver;

// The screen the stub driver shows: its size and format, and whether it copies.
struct Screen {
  // The default width is odd on purpose: 13 pixels of 3 bytes make 39, which a bitmap row pads to
  // 40.
  uint32_t width = 13, height = 5;
  VxPixelFormat format{16, 0, 0xF800, 0x07E0, 0x001F};
  // Clearing either flag makes the matching driver call answer 0, which is how the failure cases
  // are arranged.
  bool copies = true;
  bool hasFormat = true;
  // Copy requests in order of arrival, including those then refused.
  std::vector<VxScreenCopyDesc> requests;
} gScreen;

// Rounds up to whole bytes, so 12 bits take 2 bytes, as 16 do.
uint32_t BytesOf(const VxPixelFormat& f) { return (f.bitsPerPixel + 7) / 8; }

// A picture that changes in every channel from pixel to pixel.
uint32_t PixelAt(uint32_t x, uint32_t y) {
  // The product wraps in 32 bits and is shifted afterwards. The result depends on x and y alone,
  // so the same picture can be produced again for comparison.
  return (x * 0x2F1F37u + y * 0x0B6D5Bu + 0x1234u) * 2654435761u >> 3;
}

// The recording driver's own state query, kept so that the replacement can pass on what it does
// not answer.
decltype(VxHLDriverFuncTable::GetState) gGetState = nullptr;

// Answers the screen's size and pixel format from gScreen. Other queries, and these two with no
// place for the result, go to the recording driver. The driver table takes plain functions, so the
// state they share is global.
uint32_t ScreenGetState(VxDriverContext c, uint32_t id, void* out, void* out2) {
  if (id == vxDRVSTATE_SCREEN_SIZE && out) {
    static_cast<uint32_t*>(out)[0] = gScreen.width;
    static_cast<uint32_t*>(out)[1] = gScreen.height;
    return 1;
  }
  if (id == vxDRVSTATE_SURFACE_DESC && out) {
    if (!gScreen.hasFormat) return 0;
    *static_cast<VxPixelFormat*>(out) = gScreen.format;
    return 1;
  }
  return gGetState(c, id, out, out2);
}

uint32_t ScreenCommand(VxDriverContext, uint32_t id, void* data) {
  // Commands other than the screen copy answer 0 and are not passed on.
  if (id != vxDRVCMD_SCREEN_COPY || !data) return 0;
  auto* r = static_cast<VxScreenCopyDesc*>(data);
  gScreen.requests.push_back(*r);
  if (!gScreen.copies) return 0;
  const uint32_t bpp = BytesOf(gScreen.format);
  for (uint32_t y = 0; y < r->height; ++y)
    for (uint32_t x = 0; x < r->width; ++x) {
      uint32_t v = PixelAt(x, y);
      // Copies the low bytes of the value on a little-endian machine. Bits outside the colour
      // masks, such as the top byte in x888, get picture data too, so a saver that took them for
      // colour would be caught.
      std::memcpy(r->pixels + y * r->pitch + x * bpp, &v, bpp);
    }
  return 1;
}

uint32_t FillScreenDriver(VxDriverDesc* d) {
  *d = RecordingDriver::Descriptor("Screen");
  // The original pointer must be saved before it is replaced; otherwise the forwarding call would
  // reach ScreenGetState itself and recurse.
  gGetState = d->table.GetState;
  d->table.GetState = ScreenGetState;
  d->table.SendCommand = ScreenCommand;
  return 1;
}

// A pixel of an image as 0x00RRGGBB.
uint32_t Rgb(const VxImage* image, uint32_t x, uint32_t y) {
  const uint32_t bpp = VxPixelFormatBytesPerPixel(&image->format);
  // Starts at zero because a 16- or 24-bit pixel fills only part of the word. Rows of an image lie
  // without padding, so y * width + x finds the pixel.
  uint32_t raw = 0;
  std::memcpy(&raw, image->levels[0]->data + (size_t(y) * image->width + x) * bpp, bpp);
  const VxPixelFormat rgb{24, 0, 0xFF0000, 0xFF00, 0xFF};
  uint32_t out = 0;
  VxImageConvertPixel(raw, &image->format, &out, &rgb);
  return out & 0xFFFFFF;
}

class ScreenShot : public rendertest::Render {
 protected:
  void SetUp() override {
    // The screen is global and outlives a test, so it is reset before the base set-up can start a
    // driver that reports it.
    gScreen = Screen{};
    Render::SetUp();
  }
  void RegisterDrivers() override {
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillScreenDriver), 1);
  }
  // The image a file holds, through the image file formats.
  VxImage* ReadBack(const std::string& name) {
    // Null means the file is missing, empty or unreadable as an image. The caller destroys the
    // image it gets.
    std::vector<uint8_t> bytes = Get(name);
    VxImage* image = nullptr;
    if (bytes.empty() || !VxGraphicsFormatLoad(bytes.data(), uint32_t(bytes.size()), &image))
      return nullptr;
    return image;
  }
};

TEST_F(ScreenShot, ReadsBackIdenticalInEveryDisplayDepth) {
  struct Case {
    const char* what;
    VxPixelFormat format;
    uint32_t width, height;
  };
  // At 3 bytes a pixel the widths 13, 7, 5 and 1 need padding to a multiple of 4 in a bitmap, for
  // example 21 to 24 bytes for width 7, while 8 gives exactly 24 and needs none.
  const Case cases[] = {
      {"565, odd width", {16, 0, 0xF800, 0x07E0, 0x001F}, 13, 5},
      {"x555", {16, 0, 0x7C00, 0x03E0, 0x001F}, 8, 3},
      {"888, odd width", {24, 0, 0xFF0000, 0xFF00, 0xFF}, 7, 4},
      {"x888", {32, 0, 0xFF0000, 0xFF00, 0xFF}, 5, 6},
      {"one pixel", {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF}, 1, 1},
  };
  for (const Case& c : cases)
    for (const char* name : {"shot.bmp", "shot.img"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + name);
      gScreen.format = c.format;
      gScreen.width = c.width;
      gScreen.height = c.height;
      // Cleared for each save, since the comparison copy further down adds a request of its own.
      gScreen.requests.clear();
      ASSERT_EQ(VxScreenShotSave(EnginePath(name).c_str()), 1);
      ASSERT_EQ(gScreen.requests.size(), 1u);
      EXPECT_EQ(gScreen.requests[0].width, c.width);
      EXPECT_EQ(gScreen.requests[0].height, c.height);
      // The saver asks for tightly packed rows: 13 pixels of 16 bits make a pitch of 26, with no
      // rounding to 28.
      EXPECT_EQ(gScreen.requests[0].pitch, c.width * BytesOf(c.format));
      VxImage* back = ReadBack(name);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->format.bitsPerPixel, 24u);
      // The sizes must match before the loops below, which index both images by the expected width
      // and height.
      ASSERT_EQ(back->width, c.width);
      ASSERT_EQ(back->height, c.height);
      // The screen as the saver saw it, converted to 24 bits.
      VxImage* screen = VxImageCreate(c.width, c.height, 1, &c.format);
      ASSERT_NE(screen, nullptr);
      VxScreenCopyDesc copy{c.width, c.height, c.width * BytesOf(c.format),
                            screen->levels[0]->data};
      // Calling the command directly draws the same picture the saver received, so both sides go
      // through the same conversion in Rgb.
      ASSERT_EQ(ScreenCommand(0, vxDRVCMD_SCREEN_COPY, &copy), 1u);
      // Mismatches are counted so that a wrong picture gives one failure instead of one for each
      // pixel.
      uint32_t differing = 0;
      for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x)
          if (Rgb(back, x, y) != Rgb(screen, x, y)) ++differing;
      EXPECT_EQ(differing, 0u);
      VxImageDestroy(&screen);
      VxImageDestroy(&back);
    }
}

TEST_F(ScreenShot, FailuresAnswerZeroAndWriteNothing) {
  struct Case {
    const char* what;
    void (*arrange)();
    const char* name;
  };
  // Each case spoils one thing in an otherwise working set-up. For the 12-bit display the stub
  // would still copy, at 2 bytes a pixel, so the refusal has to come from the depth.
  const Case cases[] = {
      {"no file name", [] {}, nullptr},
      {"empty name", [] {}, ""},
      {"screen cannot be copied", [] { gScreen.copies = false; }, "a.bmp"},
      {"display format unknown", [] { gScreen.hasFormat = false; }, "b.bmp"},
      {"12-bit display", [] { gScreen.format.bitsPerPixel = 12; }, "c.bmp"},
      {"empty screen", [] { gScreen.width = 0; }, "d.bmp"},
      {"no writer for the extension", [] {}, "e.xyz"},
      {"folder missing", [] {}, "nowhere/f.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the previous case's change before this one is arranged.
    gScreen = Screen{};
    c.arrange();
    // A null name is passed as null and an empty one as an empty string; neither gets the folder
    // put in front, which would turn it into a real path.
    const std::string path = c.name && *c.name ? EnginePath(c.name) : std::string();
    EXPECT_EQ(VxScreenShotSave(c.name ? path.c_str() : nullptr), 0);
    if (c.name && *c.name && std::strcmp(c.name, "e.xyz") != 0) {
      EXPECT_TRUE(Get(c.name).empty());
    }
  }
}

TEST_F(ScreenShot, WithoutAStartedDriverNothingIsSaved) {
  ASSERT_EQ(VxDriverManagerStopDevice(), 1);
  EXPECT_EQ(VxScreenShotSave(EnginePath("shot.bmp").c_str()), 0);
  // The save gives up before any copy is asked of the stopped driver.
  EXPECT_TRUE(gScreen.requests.empty());
  EXPECT_TRUE(Get("shot.bmp").empty());
}

// The built-in driver over the headless display: a scene cleared to a colour, then saved.
class ScreenShotBuiltIn : public rendertest::Render {
 protected:
  void RegisterDrivers() override {
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(VxD3dDriverFillDesc), 1);
  }
  bool StartDevice() override {
    VxDeviceRequirements req{};
    int32_t d = -1, v = -1;
    if (!VxDriverManagerFindDevice(&req, &d, &v)) return false;
    VxStartMode mode{};
    // The flags name the fields of the mode that are filled in. The width of 33 is odd, so the
    // saved rows need padding: 99 bytes become 100.
    mode.flags = vxSTARTMODE_PRESENT_FLAGS | vxSTARTMODE_WINDOW | vxSTARTMODE_DEPTH |
                 vxSTARTMODE_WIDTH | vxSTARTMODE_HEIGHT;
    mode.window = 1;
    mode.bitsPerPixel = 16;
    mode.width = 33;
    mode.height = 17;
    return VxDriverManagerActivateDevice(d, v, &mode) == 1;
  }
};

TEST_F(ScreenShotBuiltIn, TheClearedScreenComesBackInItsColour) {
  VxBackdrop b{};
  b.size = vxBACKDROP_SIZE;
  b.flags = vxBACKDROP_COLOUR;
  // Red 0xF8 becomes 31, green 0x80 becomes 32 and blue 0, so the 5-6-5 word is 31 * 2048 + 32 *
  // 32 = 0xFC00, the word converted below.
  b.colour = 0xFFF88000;  // exact in 5-6-5
  ASSERT_EQ(VxHLDSetBackdrop(driver, &b), 1);
  ASSERT_NE(VxHLDBeginScene(driver, nullptr, vxSCENE_CLEAR_COLOUR | vxSCENE_CLEAR_DEPTH), 0u);
  // The scene draws nothing but the clear, and is ended before the screen is saved.
  VxHLDEndScene(driver);
  // An upper-case extension picks the writer as a lower-case one does.
  ASSERT_EQ(VxScreenShotSave(EnginePath("SHOT01.BMP").c_str()), 1);
  std::vector<uint8_t> bytes = Get("SHOT01.BMP");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  VxImage* back = nullptr;
  ASSERT_EQ(VxGraphicsFormatLoad(bytes.data(), uint32_t(bytes.size()), &back), 1);
  ASSERT_EQ(back->width, 33u);
  ASSERT_EQ(back->height, 17u);
  // The screen's 5-6-5 word of the colour, widened as the image conversion widens it.
  const VxPixelFormat f565{16, 0, 0xF800, 0x07E0, 0x001F}, rgb{24, 0, 0xFF0000, 0xFF00, 0xFF};
  uint32_t expected = 0;
  // The expected colour comes from the engine's own conversion, because widening 5 or 6 bits to 8
  // can be done in more than one way.
  ASSERT_EQ(VxImageConvertPixel(0xFC00, &f565, &expected, &rgb), 1);
  uint32_t differing = 0;
  for (uint32_t y = 0; y < 17; ++y)
    for (uint32_t x = 0; x < 33; ++x)
      if (Rgb(back, x, y) != (expected & 0xFFFFFF)) ++differing;
  // On failure the first pixel is printed in hexadecimal, to show which colour came back.
  EXPECT_EQ(differing, 0u) << std::hex << Rgb(back, 0, 0);
  VxImageDestroy(&back);
}

}  // namespace
