/*
 * Drives the device half of the driver through its function table, over simulated adapters. A test
 * sets g_profiles, calls Open to start the driver and a context, starts a device windowed or full
 * screen, and then inspects the surfaces, the shown frame and the capability answers. The profiles
 * are handed over through Source, so they must be set before Open; later changes go to the
 * device's own profile or to the display's fault settings. Reset undoes it all, which lets one
 * test run several profiles in turn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3ddevice.h"
#include "engine/driver/vxd3ddriver.h"
#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dlinmem.h"
#include "platform/gfx/device3d.h"
#include "platform/log.h"

namespace {

using plat::gfx::AdapterProfile;
using plat::gfx::PixelFormat;
using plat::gfx::SurfaceKind;

// Shared by all tests of the fixture, so SetUp puts the default profile back each time. Source
// hands out copies: altering an entry after the driver has read it does not reach the running
// device.
std::vector<AdapterProfile> g_profiles;

uint32_t Source(std::vector<VxD3dAdapter>* out) {
  for (size_t i = 0; i < g_profiles.size(); ++i) {
    VxD3dAdapter a{};
    // Starts from zeros, so the identifiers differ only in their first byte, which holds the
    // index. Beyond 256 profiles they would repeat.
    a.guid[0] = uint8_t(i);  // the first is the primary display
    a.profile = g_profiles[i];
    out->push_back(a);
  }
  return 0;
}

// Indexes for VxD3dGetDevice with one adapter in the list.
constexpr uint32_t kSoftware = 0, kHardware = 1;

class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    g_profiles = {plat::gfx::DefaultAdapterProfile()};
    // Has to be in place before the driver is first started, or Open would not see the test's
    // profiles.
    VxD3dSetAdapterSource(Source);
    ASSERT_EQ(VxD3dDriverFillDesc(&desc_), 1u);
  }
  void TearDown() override {
    // The driver goes down before its adapter source is taken away.
    Reset();
    VxD3dSetAdapterSource(nullptr);
  }
  // Stops every context and the driver, so the next Open starts over the profiles.
  void Reset() {
    // Contexts are stopped before the driver they belong to, and the list is emptied so none is
    // stopped twice. The loop below lets go of every remaining driver reference. Calling this
    // again with nothing running does nothing, which matters because TearDown follows tests that
    // have already reset.
    for (VxDriverContext& w : words_) desc_.table.StopDriver(&w);
    words_.clear();
    while (VxD3dDriverRefCount() > 0) VxD3dDriverShutdown();
  }
  // Starts the driver over the current profiles and one context.
  VxD3dContext* Open() {
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a pointer.
    EXPECT_EQ(VxD3dDriverInit(0, 0), 1u);
    return NewContext();
  }
  VxD3dContext* NewContext() {
    VxDriverContext w = 0;
    EXPECT_EQ(desc_.table.StartDriver(&w), 1u);
    // Remembered for Reset. A test that stops a context itself must take its word off this list.
    words_.push_back(w);
    return VxD3dContextFromWord(w);
  }
  // The reverse of VxD3dContextFromWord: the word is the context's address.
  VxDriverContext Word(VxD3dContext* c) { return reinterpret_cast<VxDriverContext>(c); }
  uint32_t Start(VxD3dContext* c, uint32_t flags, uint32_t present, uint32_t w, uint32_t h,
                 uint32_t bits = 16, uint32_t device = kHardware) {
    VxStartMode mode{};
    mode.flags = flags;
    mode.presentFlags = present;
    // A recognisable value that is never a real window here; it shows up in the context only when
    // the flags ask for the window to be taken.
    mode.window = 0x1234;
    mode.bitsPerPixel = bits;
    mode.width = w;
    mode.height = h;
    VxDeviceDesc* d = &VxD3dGetDevice(device)->desc;
    return desc_.table.StartDevice(Word(c), &mode, d);
  }
  uint32_t StartWindowed(VxD3dContext* c, uint32_t w = 320, uint32_t h = 240,
                         uint32_t device = kHardware) {
    // Takes everything from the mode: 0x1 the present flags, 0x2 the window, 0x8 and 0x10 together
    // the size. Present flags of 0 leave the full-screen bit out.
    return Start(c, 0x1 | 0x2 | 0x8 | 0x10, 0, w, h, 16, device);
  }
  uint32_t StartFull(VxD3dContext* c, uint32_t w = 800, uint32_t h = 600, uint32_t bits = 16) {
    // Present flag 1 asks for full screen. Without 0x2 the window is not taken, so the desktop
    // window is used.
    return Start(c, 0x1 | 0x8 | 0x10, 1, w, h, bits);
  }
  static uint32_t Pixel(VxD3dContext* c, int32_t x, int32_t y) {
    plat::gfx::Frame f;
    // Reads the frame on display, not the back buffer, so drawing is seen only after a present.
    EXPECT_TRUE(c->display->ReadFrame(&f));
    return f.ArgbAt(x, y);
  }
  static void FillBack(VxD3dContext* c, uint32_t argb) {
    // Writes straight to the surface without the 3D device. The colour is converted to the
    // buffer's own format first, so in 16 bits only colours such as pure red or green come back
    // unchanged.
    ASSERT_EQ(c->display->Fill(c->backBuffer, nullptr,
                               plat::gfx::ArgbToPixel(c->backBuffer->Format(), argb)),
              plat::gfx::GfxResult::Ok);
  }
  static bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  VxDriverDesc desc_;
  std::vector<VxDriverContext> words_;
};

TEST_F(Device, StartModeWords) {
  struct Case {
    const char* name;
    uint32_t flags, present;
    bool fullScreenOnly;
    uint32_t width, height, presentFlags;
    uintptr_t window;
  };
  // Every result contains 0x14. Windowed rows that do not take the present flags also get 0x2,
  // making 0x16; taking 0x40 gives 0x54. Full screen swaps 0x2 for 0x1, so 0x3 ends as 0x15, and a
  // device that cannot render windowed ends there whatever was asked.
  const Case cases[] = {
      {"flags 0", 0, 0, false, 640, 480, 0x16, vxD3D_DESKTOP_WINDOW},
      {"width without height", 0x8, 0, false, 640, 480, 0x16, vxD3D_DESKTOP_WINDOW},
      {"size and window", 0x2 | 0x8 | 0x10, 0, false, 800, 600, 0x16, 0x1234},
      {"present flags taken", 0x1, 0x40, false, 640, 480, 0x54, vxD3D_DESKTOP_WINDOW},
      {"full screen drops 2", 0x1, 0x3, false, 640, 480, 0x15, vxD3D_DESKTOP_WINDOW},
      {"full-screen-only device", 0, 0, true, 640, 480, 0x15, vxD3D_DESKTOP_WINDOW},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_profiles = {plat::gfx::DefaultAdapterProfile()};
    g_profiles[0].caps.canRenderWindowed = !k.fullScreenOnly;
    VxD3dContext* c = Open();
    // The mode always carries 800 by 600 and a window, so a default in the context proves that the
    // field was ignored for lack of its flag.
    ASSERT_EQ(Start(c, k.flags, k.present, 800, 600), 1u);
    EXPECT_EQ(c->width, k.width);
    EXPECT_EQ(c->height, k.height);
    EXPECT_EQ(c->presentFlags, k.presentFlags);
    EXPECT_EQ(c->window, k.window);
    EXPECT_EQ(c->display->IsFullScreen(), (k.presentFlags & 1) != 0);
    EXPECT_EQ(c->primary->Width(), int32_t(k.width));
    EXPECT_EQ(c->backBuffer->Width(), int32_t(k.width));
    EXPECT_EQ(c->backBuffer->Height(), int32_t(k.height));
    // Without this the next row would still run on the driver started over this row's profile.
    Reset();
  }
}

TEST_F(Device, WindowedAndFullScreenSurfaces) {
  VxD3dContext* c = Open();
  ASSERT_EQ(StartWindowed(c), 1u);
  // A windowed back buffer is a surface of its own, to be copied to the screen; in full screen it
  // is attached to the primary so that the two can be flipped.
  EXPECT_EQ(c->backBuffer->Kind(), SurfaceKind::OffScreen);
  EXPECT_EQ(c->backBuffer->Place(), plat::gfx::MemoryPlace::Video);
  EXPECT_EQ(c->primary->Attached(SurfaceKind::BackBuffer), nullptr);
  EXPECT_EQ(c->backBuffer->Attached(SurfaceKind::Depth), c->depthBuffer);
  EXPECT_NE(c->device3d, nullptr);
  EXPECT_EQ(c->display->PresentCount(), 1u);  // the black first frame
  EXPECT_EQ(Pixel(c, 0, 0), 0xFF000000u);
  // Stopping the device leaves the context alive, and the starts below use it again.
  EXPECT_EQ(desc_.table.StopDevice(Word(c)), 1u);
  EXPECT_EQ(c->display, nullptr);
  EXPECT_EQ(VxD3dLinearMemoryIsSetUp(), 0);

  // The software device keeps its back buffer and depth buffer in system memory.
  ASSERT_EQ(StartWindowed(c, 320, 240, kSoftware), 1u);
  EXPECT_EQ(c->backBuffer->Place(), plat::gfx::MemoryPlace::System);
  EXPECT_EQ(c->depthBuffer->Place(), plat::gfx::MemoryPlace::System);

  ASSERT_EQ(StartFull(c, 1024, 768, 32), 1u);  // a second start replaces the first
  EXPECT_TRUE(c->display->IsFullScreen());
  EXPECT_EQ(c->primary->Attached(SurfaceKind::BackBuffer), c->backBuffer);
  EXPECT_EQ(c->backBuffer->Format(), PixelFormat::X8R8G8B8);
  EXPECT_EQ(c->backBuffer->Attached(SurfaceKind::Depth), c->depthBuffer);
  EXPECT_EQ(c->depthBuffer->Width(), 1024);
  EXPECT_EQ(c->depthFormat, PixelFormat::D24S8);
  EXPECT_EQ(c->textureFormatCount, uint32_t(g_profiles[0].textureFormats.size()));
  EXPECT_EQ(VxD3dLinearMemoryIsSetUp(), 1);
  // A mode the device does not have.
  EXPECT_EQ(StartFull(c, 1000, 700), 0u);
  EXPECT_EQ(c->display, nullptr);
}

TEST_F(Device, DepthFormatChoiceAndNoDepthBuffer) {
  struct Case {
    std::vector<PixelFormat> offered;
    PixelFormat chosen;
    uint32_t stencil;  // capability 7
  };
  const Case cases[] = {
      {{PixelFormat::D16, PixelFormat::D32}, PixelFormat::D16, 0},
      {{PixelFormat::D32}, PixelFormat::D32, 0},
      {{PixelFormat::D16, PixelFormat::D24S8, PixelFormat::D32}, PixelFormat::D24S8, 1},
  };
  for (const Case& k : cases) {
    g_profiles = {plat::gfx::DefaultAdapterProfile()};
    g_profiles[0].depthFormats = k.offered;
    VxD3dContext* c = Open();
    ASSERT_EQ(StartWindowed(c), 1u);
    EXPECT_EQ(c->depthBuffer->Format(), k.chosen);
    // Neither 0 nor 1, so an answer that was never written fails the comparison.
    uint32_t stencil = 7;
    EXPECT_EQ(desc_.table.GetDriverCaps(Word(c), 7, &stencil, nullptr), 1u);
    EXPECT_EQ(stencil, k.stencil);
    Reset();
  }
  // A stencil format on a chip without stencil operations is not usable.
  g_profiles = {plat::gfx::DefaultAdapterProfile()};
  // The default profile still offers D24S8, so only the missing stencil operations can make the
  // answer 0.
  g_profiles[0].caps.stencil = false;
  VxD3dContext* c = Open();
  ASSERT_EQ(StartWindowed(c), 1u);
  EXPECT_EQ(c->caps->stencilUsable, 0u);
  Reset();

  g_profiles = {plat::gfx::DefaultAdapterProfile()};
  g_profiles[0].depthFormats.clear();
  c = Open();
  plat::LogCaptureBegin();
  // Having no depth format fails the whole start; the device does not run without a depth buffer.
  // Everything made so far has to be gone afterwards.
  EXPECT_EQ(StartWindowed(c), 0u);
  EXPECT_FALSE(plat::LogCaptureEnd().empty());
  EXPECT_EQ(c->display, nullptr);
  EXPECT_EQ(c->caps, nullptr);
  EXPECT_EQ(VxD3dLinearMemoryIsSetUp(), 0);
}

TEST_F(Device, EveryPartialStartIsTakenDownAndRetried) {
  // Video allocations: primary, back buffer, depth buffer. Failing each one in turn stops
  // the start at a different step.
  for (int32_t allowed = 0; allowed < 3; ++allowed) {
    SCOPED_TRACE(allowed);
    VxD3dContext* c = Open();
    VxD3dDevice* dev = VxD3dGetDevice(kHardware);
    // Set on the device's own profile because Open has already copied g_profiles. The display
    // created by the start picks the fault up from there.
    dev->profile.faults.videoAllocsBeforeFull = allowed;
    plat::LogCaptureBegin();
    EXPECT_EQ(StartWindowed(c), 0u);
    plat::LogCaptureEnd();
    EXPECT_EQ(VxD3dLastErrorCode(), vxD3DERR_OUT_OF_VIDEO_MEMORY);
    EXPECT_EQ(c->display, nullptr);
    EXPECT_EQ(c->primary, nullptr);
    EXPECT_EQ(c->device3d, nullptr);
    // Stopping twice after a failed start must succeed both times, so callers need not know how
    // far the start came.
    EXPECT_EQ(desc_.table.StopDevice(Word(c)), 1u);
    EXPECT_EQ(desc_.table.StopDevice(Word(c)), 1u);
    // A negative count lifts the limit, and the same context can then start normally.
    dev->profile.faults.videoAllocsBeforeFull = -1;
    EXPECT_EQ(StartWindowed(c), 1u);
    Reset();
  }
}

TEST_F(Device, OneDeviceAtATime) {
  VxD3dContext* a = Open();
  VxD3dContext* b = NewContext();
  ASSERT_EQ(StartWindowed(a), 1u);
  plat::LogCaptureBegin();
  // The refusal must not disturb the device the other context holds; it only has to leave this
  // context without a display.
  EXPECT_EQ(StartWindowed(b), 0u);
  plat::LogCaptureEnd();
  EXPECT_EQ(b->display, nullptr);
  EXPECT_NE(a->display, nullptr);  // untouched
  desc_.table.StopDevice(Word(a));
  EXPECT_EQ(StartWindowed(b), 1u);
  // Stopping the driver with the device open takes the device along (the sanitizer checks).
  VxDriverContext w = Word(b);
  desc_.table.StopDriver(&w);
  words_.pop_back();
  // Succeeds only if stopping the other driver context really released the single device slot.
  EXPECT_EQ(StartWindowed(a), 1u);
}

TEST_F(Device, CapabilitiesOfTheDefaultProfile) {
  VxD3dContext* c = Open();
  uint32_t word = 99;
  EXPECT_EQ(desc_.table.GetDriverCaps(Word(c), 6, &word, nullptr), 0u);  // no device yet
  ASSERT_EQ(StartWindowed(c), 1u);

  uint32_t sizes[6];
  // The first four words are the smallest and largest width, then the smallest and largest height,
  // as found by the size probe at the start.
  ASSERT_EQ(desc_.table.GetDriverCaps(Word(c), 1, sizes, nullptr), 1u);
  EXPECT_EQ(std::vector<uint32_t>(sizes, sizes + 6),
            (std::vector<uint32_t>{1, 2048, 1, 2048, 0, 1}));
  uint32_t w = 0, h = 0;
  ASSERT_EQ(desc_.table.GetDriverCaps(Word(c), 2, &w, &h), 1u);
  EXPECT_EQ(w, 320u);
  EXPECT_EQ(h, 240u);
  struct IdValue {
    uint32_t id, value;
  };
  for (IdValue k : {IdValue{3, 0}, IdValue{4, 1}, IdValue{5, 1}, IdValue{6, 7}, IdValue{7, 1}}) {
    ASSERT_EQ(desc_.table.GetDriverCaps(Word(c), k.id, &word, nullptr), 1u);
    EXPECT_EQ(word, k.value) << k.id;
  }
  // An unknown identifier is answered with 0, the same as a query without a device.
  EXPECT_EQ(desc_.table.GetDriverCaps(Word(c), 10, &word, nullptr), 0u);

  VxBlendCaps blend;
  std::memset(&blend, 0xEE, sizeof blend);
  ASSERT_EQ(desc_.table.GetDriverCaps(Word(c), 8, &blend, nullptr), 1u);
  for (uint32_t m : blend.blendModes) EXPECT_EQ(m, vxSUPPORT_FULL);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(blend.operations[i], vxSUPPORT_FULL) << i;
  EXPECT_EQ(blend.operations[7], vxSUPPORT_NONE);  // our device has no bump mapping
  EXPECT_EQ(blend.argumentsMayDiffer, 1u);
  for (uint32_t a : blend.arguments) EXPECT_EQ(a, vxSUPPORT_FULL);

  // Both stages fit in one pass here, and the first may use different address values because this
  // device addresses the two directions independently.
  VxTextureStages block{0, 2, {{2, 0, 1, 0}, {6, 1, 1, 1}}};
  VxStageValidation v;
  ASSERT_EQ(desc_.table.GetDriverCaps(Word(c), 9, &block, &v), 1u);
  EXPECT_EQ(v.overall, 0u);
  EXPECT_EQ(v.stageCount, 2u);
  // An operation with neither stage support nor a fallback gets both flags, not just the
  // unsupported one.
  block.stages[1].operation = 7;
  ASSERT_EQ(desc_.table.GetDriverCaps(Word(c), 9, &block, &v), 1u);
  EXPECT_EQ(v.stageResults[1], vxSTAGE_EXTRA_PASS | vxSTAGE_OP_UNSUPPORTED);
  // This query reads the block from the first pointer and writes to the second, so it cannot work
  // without the second.
  EXPECT_EQ(desc_.table.GetDriverCaps(Word(c), 9, &block, nullptr), 0u);

  // The device's strings are upper-cased at the start.
  EXPECT_STREQ(c->device->driver, "BRX2 SOFTWARE DISPLAY");
}

TEST_F(Device, TextureSizeProbeWhereNoSizeWorks) {
  g_profiles[0].caps.minTextureWidth = 3;  // 3, 6, 12 ... on a powers-of-two device
  VxD3dContext* c = Open();
  // The start itself succeeds: finding no usable size shows only in the reported range.
  ASSERT_EQ(StartWindowed(c), 1u);
  uint32_t sizes[6];
  ASSERT_EQ(desc_.table.GetDriverCaps(Word(c), 1, sizes, nullptr), 1u);
  // No width works, so no height has a success either; every texture is refused.
  EXPECT_EQ(std::vector<uint32_t>(sizes, sizes + 4),
            (std::vector<uint32_t>{vxD3D_SIZE_NONE, 0, vxD3D_SIZE_NONE, 0}));
}

TEST_F(Device, SurfaceLossIsRestored) {
  VxD3dContext* c = Open();
  ASSERT_EQ(StartFull(c), 1u);
  c->display->LoseSurfaces(plat::gfx::kKindAll);
  plat::LogCaptureBegin();
  EXPECT_EQ(VxD3dRestoreSurfaces(c), 1u);
  std::vector<std::string> lines = plat::LogCaptureEnd();
  // Three lines because the primary, the back buffer and the depth buffer were lost; each has its
  // own pair of messages.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Lost..."), 3);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "...restored"), 3);
  EXPECT_FALSE(c->primary->IsLost() || c->backBuffer->IsLost() || c->depthBuffer->IsLost());
  plat::LogCaptureBegin();
  EXPECT_EQ(VxD3dRestoreSurfaces(c), 1u);  // nothing lost: nothing said
  EXPECT_TRUE(plat::LogCaptureEnd().empty());

  // A restore that fails is reported.
  c->display->LoseSurfaces(plat::gfx::kKindDepth);
  // Counts down, so one restore fails and the retry below gets through.
  c->display->Faults().failingRestores = 1;
  plat::LogCaptureBegin();
  EXPECT_EQ(VxD3dRestoreSurfaces(c), 0u);
  plat::LogCaptureEnd();
  EXPECT_EQ(VxD3dLastErrorCode(), vxD3DERR_SURFACE_LOST);
  EXPECT_EQ(VxD3dRestoreSurfaces(c), 1u);

  // A loss that fires at a present is restored by the next present.
  c->display->Faults().loseKinds = plat::gfx::kKindAll;
  // Presents are counted from 1, so this names the very next one. That present still succeeds and
  // the surfaces are lost with it, which is why the primary is checked as lost straight after.
  c->display->Faults().loseAtPresent = int32_t(c->display->PresentCount() + 1);
  EXPECT_EQ(c->present(c), 1u);
  EXPECT_TRUE(c->primary->IsLost());
  plat::LogCaptureBegin();
  EXPECT_EQ(c->present(c), 1u);
  plat::LogCaptureEnd();
  EXPECT_FALSE(c->primary->IsLost() || c->backBuffer->IsLost());
}

TEST_F(Device, PresentGivesUpWhileTheDisplayStaysBusy) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    VxD3dContext* c = Open();
    ASSERT_EQ(full ? StartFull(c) : StartWindowed(c), 1u);
    const uint64_t shown = c->display->PresentCount();
    // Each busy answer uses up one attempt, so one fewer than the limit leaves exactly one attempt
    // that can succeed.
    c->display->Faults().stillDrawingPresents = int32_t(vxD3D_PRESENT_ATTEMPTS) - 1;
    EXPECT_EQ(VxD3dPresent(c), 1u);  // the last attempt gets through
    EXPECT_EQ(c->display->PresentCount(), shown + 1);
    c->display->Faults().stillDrawingPresents = int32_t(vxD3D_PRESENT_ATTEMPTS);
    EXPECT_EQ(VxD3dPresent(c), 0u);
    // At zero, every attempt was spent on a busy answer. The unchanged present count shows that no
    // further one was made, and the next call works again.
    EXPECT_EQ(c->display->Faults().stillDrawingPresents, 0);
    EXPECT_EQ(c->display->PresentCount(), shown + 1);
    EXPECT_EQ(VxD3dPresent(c), 1u);
    Reset();
  }
}

TEST_F(Device, PresentShowsTheWholeFrame) {
  VxD3dContext* c = Open();
  ASSERT_EQ(StartWindowed(c, 320, 240), 1u);
  FillBack(c, 0xFF00FF00);
  ASSERT_EQ(c->present(c), 1u);
  EXPECT_EQ(Pixel(c, 0, 0), 0xFF00FF00u);
  EXPECT_EQ(Pixel(c, 319, 239), 0xFF00FF00u);

  // Full screen: the flip shows the back buffer, and the 3D device then draws into the new
  // back buffer.
  ASSERT_EQ(StartFull(c, 640, 480), 1u);
  FillBack(c, 0xFFFF0000);
  ASSERT_EQ(c->present(c), 1u);
  EXPECT_EQ(Pixel(c, 639, 479), 0xFFFF0000u);
  VxBackdrop blue{};
  blue.flags = vxBACKDROP_COLOUR;
  blue.colour = 0xFF0000FF;
  // Sets the colour that the clear below uses, so the blue can reach the screen only through the
  // 3D device.
  ASSERT_EQ(desc_.table.SetBackdrop(Word(c), &blue), 1u);
  plat::gfx::Device3D& dev = *c->device3d;
  // If the 3D device still pointed at the buffer just flipped to the screen, the clear would land
  // there and the next flip would bring up a buffer without the blue.
  ASSERT_TRUE(dev.BeginScene());
  ASSERT_TRUE(dev.Clear(plat::gfx::ClearTarget));
  ASSERT_TRUE(dev.EndScene());
  ASSERT_EQ(c->present(c), 1u);
  EXPECT_EQ(Pixel(c, 10, 10), 0xFF0000FFu);  // the cleared buffer is the one shown

  // Present mode 1 copies instead of flipping: the back buffer keeps its pixels.
  c->presentMode = vxD3D_PRESENT_MODE_2D;
  FillBack(c, 0xFF00FF00);
  ASSERT_EQ(c->present(c), 1u);
  EXPECT_EQ(Pixel(c, 639, 0), 0xFF00FF00u);
  // The second present without drawing tells the two ways apart: a flip would bring up the other
  // buffer's pixels, while a copy shows the same green again.
  ASSERT_EQ(c->present(c), 1u);
  EXPECT_EQ(Pixel(c, 639, 0), 0xFF00FF00u);
  c->presentMode = vxD3D_PRESENT_MODE_SCENE;

  // Presenting off: nothing is shown.
  const uint64_t shown = c->display->PresentCount();
  VxD3dSetPresenting(c, false);
  // Reported as a success, so a caller does not treat switched-off presenting as a lost display.
  EXPECT_EQ(c->present(c), 1u);
  EXPECT_EQ(c->display->PresentCount(), shown);
}

TEST_F(Device, WindowedPresentRectangles) {
  struct Case {
    int32_t x, y, w, h;
    bool visible;
    plat::gfx::Rect dst, src;
  };
  // On a 1024 by 768 screen, a window at 500 would end at 1140 and is cut at 1024, leaving 524
  // source columns. At -40 the source starts at column 40 and 600 columns remain. Both rectangles
  // keep the same size, so nothing is stretched. A window starting at 1024 is just outside, and
  // its rectangles are not looked at.
  const Case cases[] = {
      {0, 0, 640, 480, true, {0, 0, 640, 480}, {0, 0, 640, 480}},
      {500, 100, 640, 480, true, {500, 100, 1024, 580}, {0, 0, 524, 480}},
      {-40, -10, 640, 480, true, {0, 0, 600, 470}, {40, 10, 640, 480}},
      {1024, 0, 640, 480, false, {}, {}},
  };
  for (const Case& k : cases) {
    plat::gfx::Rect d, s;
    ASSERT_EQ(VxD3dWindowedPresentRects(k.x, k.y, k.w, k.h, 1024, 768, &d, &s), k.visible);
    if (!k.visible) continue;
    EXPECT_EQ(std::vector<int32_t>({d.left, d.top, d.right, d.bottom}),
              std::vector<int32_t>({k.dst.left, k.dst.top, k.dst.right, k.dst.bottom}));
    EXPECT_EQ(std::vector<int32_t>({s.left, s.top, s.right, s.bottom}),
              std::vector<int32_t>({k.src.left, k.src.top, k.src.right, k.src.bottom}));
  }
}

TEST_F(Device, ScreenSizeChange) {
  VxD3dContext* c = Open();
  ASSERT_EQ(StartFull(c, 800, 600), 1u);
  plat::gfx::Surface* back = c->backBuffer;
  uint32_t same[2] = {800, 600};
  EXPECT_EQ(desc_.table.SetState(Word(c), vxDRVSTATE_SCREEN_SIZE, same, nullptr), 1u);
  // The same pointer shows that asking for the current size rebuilds nothing.
  EXPECT_EQ(c->backBuffer, back);  // nothing released
  uint32_t odd[2] = {1000, 700};
  // The mode is checked before anything is released, so the old surfaces and size survive the
  // refusal.
  EXPECT_EQ(desc_.table.SetState(Word(c), vxDRVSTATE_SCREEN_SIZE, odd, nullptr), 0u);
  EXPECT_EQ(c->backBuffer, back);
  EXPECT_EQ(c->width, 800u);

  VxBackdrop b{};
  b.flags = vxBACKDROP_COLOUR;
  b.colour = 0xFF336699;
  ASSERT_EQ(desc_.table.SetBackdrop(Word(c), &b), 1u);
  // Taken at 800 by 600. The loop switches to 1024 by 768 on even steps and back on odd ones, so
  // its sixth step ends at the same size and the two figures can be compared.
  const uint32_t used = VxD3dLinearMemoryGetStats().usedPart;
  for (int i = 0; i < 6; ++i) {
    uint32_t size[2] = {i % 2 ? 800u : 1024u, i % 2 ? 600u : 768u};
    ASSERT_EQ(desc_.table.SetState(Word(c), vxDRVSTATE_SCREEN_SIZE, size, nullptr), 1u);
    EXPECT_EQ(c->backBuffer->Width(), int32_t(size[0]));
    EXPECT_EQ(c->depthBuffer->Width(), int32_t(size[0]));
    EXPECT_EQ(c->display->ScreenWidth(), int32_t(size[0]));
  }
  EXPECT_EQ(VxD3dLinearMemoryGetStats().usedPart, used);  // no creep
  EXPECT_EQ(c->device3d->GetViewport().width, 800);
  // The 3D device is rebuilt with each size, so the background colour has to be carried over from
  // the context.
  EXPECT_EQ(c->device3d->GetViewport().background, 0xFF336699u);
  uint32_t sizes[6];
  ASSERT_EQ(desc_.table.GetDriverCaps(Word(c), 1, sizes, nullptr), 1u);
  EXPECT_EQ(sizes[1], 2048u);

  // Windowed any size the display takes; a zero size is refused before anything goes.
  ASSERT_EQ(StartWindowed(c, 320, 240), 1u);
  uint32_t bigger[2] = {400, 300};
  ASSERT_EQ(desc_.table.SetState(Word(c), vxDRVSTATE_SCREEN_SIZE, bigger, nullptr), 1u);
  EXPECT_EQ(c->backBuffer->Width(), 400);
  uint32_t zero[2] = {0, 300};
  EXPECT_EQ(desc_.table.SetState(Word(c), vxDRVSTATE_SCREEN_SIZE, zero, nullptr), 0u);
  EXPECT_NE(c->backBuffer, nullptr);
  EXPECT_EQ(c->present(c), 1u);

  // A change that fails half-way leaves nothing to draw into; presenting then shows nothing,
  // and asking for the same size again builds it.
  c->display->Faults().videoAllocsBeforeFull = 1;  // the primary only
  uint32_t other[2] = {480, 360};
  plat::LogCaptureBegin();
  // The primary is made and the back buffer fails, after the old surfaces are already gone.
  EXPECT_EQ(desc_.table.SetState(Word(c), vxDRVSTATE_SCREEN_SIZE, other, nullptr), 0u);
  plat::LogCaptureEnd();
  EXPECT_EQ(c->backBuffer, nullptr);
  EXPECT_EQ(c->device3d, nullptr);
  EXPECT_EQ(c->present(c), 1u);
  c->display->Faults().videoAllocsBeforeFull = -1;
  // The shortcut for an unchanged size must not apply while the surfaces are missing, or the
  // context could never recover from the failed change.
  EXPECT_EQ(desc_.table.SetState(Word(c), vxDRVSTATE_SCREEN_SIZE, other, nullptr), 1u);
  EXPECT_EQ(c->backBuffer->Width(), 480);
  EXPECT_EQ(c->present(c), 1u);
}

TEST_F(Device, Backdrop) {
  VxD3dContext* c = Open();
  VxBackdrop b{};
  b.flags = vxBACKDROP_COLOUR;
  b.colour = 0xFF102030;
  plat::LogCaptureBegin();
  // The colour goes into the 3D device's viewport, so the call is refused until a device is open.
  EXPECT_EQ(desc_.table.SetBackdrop(Word(c), &b), 0u);  // no device open
  plat::LogCaptureEnd();
  ASSERT_EQ(StartWindowed(c), 1u);
  EXPECT_EQ(c->device3d->GetViewport().background, 0xFF000000u);
  // No backdrop, and below a backdrop without the colour flag, are both accepted and leave the
  // black background alone, even though the second carries a colour.
  EXPECT_EQ(desc_.table.SetBackdrop(Word(c), nullptr), 1u);
  b.flags = 0;
  EXPECT_EQ(desc_.table.SetBackdrop(Word(c), &b), 1u);
  EXPECT_EQ(c->device3d->GetViewport().background, 0xFF000000u);
  b.flags = vxBACKDROP_COLOUR;
  b.colour = 0x00102030;  // the alpha stays 1
  EXPECT_EQ(desc_.table.SetBackdrop(Word(c), &b), 1u);
  EXPECT_EQ(c->device3d->GetViewport().background, 0xFF102030u);
  // The context keeps the colour as fractions with red first: 0x10 is 16, over 255.
  EXPECT_FLOAT_EQ(c->background[0], 16.0f / 255.0f);
  // The clear of the 3D device shows it.
  ASSERT_TRUE(c->device3d->BeginScene());
  ASSERT_TRUE(c->device3d->Clear(plat::gfx::ClearTarget));
  ASSERT_TRUE(c->device3d->EndScene());
  ASSERT_EQ(c->present(c), 1u);
  // The 16-bit back buffer drops low bits of each channel, so the expected colour goes through the
  // same conversion there and back instead of being compared directly.
  EXPECT_EQ(Pixel(c, 5, 5),
            plat::gfx::PixelToArgb(PixelFormat::R5G6B5,
                                   plat::gfx::ArgbToPixel(PixelFormat::R5G6B5, 0xFF102030)));
}

}  // namespace
