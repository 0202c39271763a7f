/*
 * Tests the display layer from adapter profiles through modes, surfaces and memory budgets to
 * surface loss and presenting. A profile decides what a Display offers, including planned faults.
 * A test sets a mode, creates surfaces, draws by lock, fill or blit, and judges the outcome by
 * result codes, budget counters and pixels. Presenting makes the primary's content the current
 * frame, which ReadFrame and SaveFramePng return later. The fault plan can be set in the profile
 * or changed on a live display through Faults(), and its counts are used up as calls are made.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/gfx/device3d.h"
#include "platform/gfx/display.h"
#include "tests/support/tempfolder.h"

namespace {

using namespace plat::gfx;

// For creations that have to work: a failure is recorded and null comes back, and the callers use
// the pointer on the assumption of success.
Surface* MakeOk(Display& d, SurfaceKind kind, int w, int h, PixelFormat f,
                MemoryPlace place = MemoryPlace::Video, int levels = 1) {
  SurfaceDesc desc;
  desc.kind = kind;
  desc.width = w;
  desc.height = h;
  desc.format = f;
  desc.place = place;
  desc.mipLevels = levels;
  Surface* s = nullptr;
  EXPECT_EQ(d.CreateSurface(desc, &s), GfxResult::Ok);
  return s;
}

// Reports only the result and drops the pointer, so a surface made here can't be released by the
// test and stays charged to its budget. The budget test fills memory this way.
GfxResult Try(Display& d, SurfaceKind kind, int w, int h, PixelFormat f,
              MemoryPlace place = MemoryPlace::Video, int levels = 1) {
  // Positional initialisation, tied to the order of the struct's fields: levels come before place,
  // unlike in the parameter list.
  SurfaceDesc desc{kind, w, h, f, levels, place};
  Surface* s = nullptr;
  return d.CreateSurface(desc, &s);
}

// An empty result means failure, which callers check before use. They also delete the folder
// themselves.
std::string TempDir() { return MakeTempFolder("display"); }

TEST(DisplayProfile, DefaultAdapter) {
  AdapterProfile p = DefaultAdapterProfile();
  // Five sizes at two depths. Together with the searches below, the count leaves no room for an
  // unexpected mode.
  EXPECT_EQ(p.modes.size(), 10u);
  for (int bits : {16, 32})
    for (auto [w, h] : {std::pair{640, 480}, {720, 576}, {800, 600}, {1024, 768}, {1280, 1024}})
      EXPECT_NE(std::find(p.modes.begin(), p.modes.end(), DisplayMode{w, h, bits}), p.modes.end())
          << w << "x" << h << "x" << bits;
  EXPECT_EQ(p.desktopFormat, PixelFormat::R5G6B5);
  EXPECT_EQ(p.displayMemory, 64u << 20);
  EXPECT_EQ(p.textureMemory, 32u << 20);
}

TEST(DisplayProfile, ParsedFromText) {
  AdapterProfile p;
  std::string err;
  ASSERT_TRUE(
      ParseAdapterProfile("# a small card\n"
                          "name = Tiny Card\n"
                          "vendor = 0x121A\n"
                          "device = 5\n"
                          "mode = 640x480x16\n"
                          "mode = 800x600x16\n"
                          "texture_memory = 1048576\n"
                          "texture_format = 565\n"
                          "texture_format = 4444\n"
                          "windowed = 0\n"
                          "max_texture_width = 256\n"
                          "lose_kinds = 8\n",
                          &p, &err))
      << err;
  EXPECT_EQ(p.name, "Tiny Card");
  EXPECT_EQ(p.vendorId, 0x121Au);
  EXPECT_EQ(p.deviceId, 5u);
  // Repeated mode lines collect into a list holding just the modes given, and repeated
  // texture_format lines do the same.
  ASSERT_EQ(p.modes.size(), 2u);
  EXPECT_EQ(p.modes[1], (DisplayMode{800, 600, 16}));
  EXPECT_EQ(p.textureMemory, 1048576u);
  EXPECT_EQ(p.displayMemory, 64u << 20);  // untouched keys keep the default
  EXPECT_EQ(p.textureFormats,
            (std::vector<PixelFormat>{PixelFormat::R5G6B5, PixelFormat::A4R4G4B4}));
  EXPECT_FALSE(p.caps.canRenderWindowed);
  EXPECT_EQ(p.caps.maxTextureWidth, 256);
  // The number in the text is a bit mask of surface kinds, and 8 is the texture bit.
  EXPECT_EQ(p.faults.loseKinds, uint32_t(kKindTexture));

  // Each text is refused for a reason of its own. In the row with two widths both lines are fine
  // alone, and only a minimum above the maximum is wrong.
  const char* bad[] = {"colour = 3\n",
                       "mode = 640x480\n",
                       "mode = 640x480x24\n",
                       "vendor = -1\n",
                       "texture_format = d16\n",
                       "depth_format = 565\n",
                       "display_memory = lots\n",
                       "min_texture_width = 512\nmax_texture_width = 256\n",
                       "just words\n"};
  for (const char* text : bad) {
    AdapterProfile q;
    // A marker: a failed parse must leave the caller's profile as it was, so nothing half read may
    // be written through the pointer.
    q.name = "kept";
    EXPECT_FALSE(ParseAdapterProfile(text, &q, &err)) << text;
    EXPECT_EQ(q.name, "kept") << text;
    EXPECT_NE(err.find("line"), std::string::npos);
  }
}

TEST(DisplayProfile, ReadFromFile) {
  std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  AdapterProfile p;
  std::string err;
  EXPECT_FALSE(LoadAdapterProfileFile(dir + "/missing.txt", &p, &err));
  {
    // The enclosing block closes the stream, which flushes the text to disk before it is loaded.
    std::ofstream f(dir + "/card.txt");
    f << "name = From File\nmode = 1024x768x32\n";
  }
  ASSERT_TRUE(LoadAdapterProfileFile(dir + "/card.txt", &p, &err)) << err;
  EXPECT_EQ(p.name, "From File");
  ASSERT_EQ(p.modes.size(), 1u);
  {
    // 1100 lines of 1001 bytes come to 1,101,100 bytes. They are nothing but comment lines, so the
    // size is the only thing to object to.
    std::ofstream f(dir + "/huge.txt");
    std::string line(1000, '#');
    for (int i = 0; i < 1100; ++i) f << line << "\n";
  }
  EXPECT_FALSE(LoadAdapterProfileFile(dir + "/huge.txt", &p, &err));
  EXPECT_NE(err.find("too large"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(DisplayModes, FullScreenWindowedAndRefusals) {
  Display d;
  EXPECT_EQ(d.SetFullScreenMode({800, 600, 32}), GfxResult::Ok);
  EXPECT_TRUE(d.IsFullScreen());
  EXPECT_EQ(d.ScreenFormat(), PixelFormat::X8R8G8B8);
  // 601 lines match no mode of the adapter. Full-screen modes have to be in its list, whereas the
  // window size below is free.
  EXPECT_EQ(d.SetFullScreenMode({800, 601, 16}), GfxResult::Unsupported);
  EXPECT_EQ(d.ScreenWidth(), 800);  // a refused mode keeps the current one
  EXPECT_EQ(d.SetWindowed(320, 200), GfxResult::Ok);
  EXPECT_EQ(d.ScreenFormat(), PixelFormat::R5G6B5);  // the desktop's format
  EXPECT_EQ(d.SetWindowed(0, 200), GfxResult::InvalidArgument);

  AdapterProfile p = DefaultAdapterProfile();
  p.caps.canRenderWindowed = false;
  p.caps.renderDepthMask = 0x2;  // 16 bits only
  Display fullOnly(p);
  EXPECT_EQ(fullOnly.SetWindowed(640, 480), GfxResult::Unsupported);
  // This mode is in the adapter's list; it is the depth mask that rules it out.
  EXPECT_EQ(fullOnly.SetFullScreenMode({640, 480, 32}), GfxResult::Unsupported);
  EXPECT_EQ(fullOnly.SetFullScreenMode({640, 480, 16}), GfxResult::Ok);
}

TEST(DisplaySurfaces, FormatsSizesAndLevels) {
  AdapterProfile p = DefaultAdapterProfile();
  p.caps.maxTextureWidth = p.caps.maxTextureHeight = 256;
  p.textureFormats = {PixelFormat::R5G6B5, PixelFormat::P8};
  p.depthFormats = {PixelFormat::D16};
  Display d(p);
  ASSERT_EQ(d.SetWindowed(640, 480), GfxResult::Ok);
  EXPECT_EQ(Try(d, SurfaceKind::Texture, 64, 64, PixelFormat::A8R8G8B8), GfxResult::Unsupported);
  EXPECT_EQ(Try(d, SurfaceKind::Texture, 512, 512, PixelFormat::R5G6B5), GfxResult::Unsupported);
  // 48 is within the limit of 256 but is not a power of two.
  EXPECT_EQ(Try(d, SurfaceKind::Texture, 48, 64, PixelFormat::R5G6B5), GfxResult::Unsupported);
  EXPECT_EQ(Try(d, SurfaceKind::Depth, 64, 64, PixelFormat::D32), GfxResult::Unsupported);
  EXPECT_EQ(Try(d, SurfaceKind::Depth, 64, 64, PixelFormat::R5G6B5), GfxResult::Unsupported);
  // Unsupported answers what this profile leaves out, while an empty or huge side and a level
  // count of 99 are invalid as arguments.
  EXPECT_EQ(Try(d, SurfaceKind::OffScreen, 0, 4, PixelFormat::R5G6B5), GfxResult::InvalidArgument);
  EXPECT_EQ(Try(d, SurfaceKind::OffScreen, 4, 100000, PixelFormat::R5G6B5),
            GfxResult::InvalidArgument);
  EXPECT_EQ(Try(d, SurfaceKind::Texture, 64, 64, PixelFormat::R5G6B5, MemoryPlace::Video, 99),
            GfxResult::InvalidArgument);

  // Levels are cut to the chain down to 1x1; 0 asks for the whole chain.
  Surface* t = MakeOk(d, SurfaceKind::Texture, 64, 16, PixelFormat::R5G6B5, MemoryPlace::Video, 12);
  ASSERT_NE(t, nullptr);
  // The longer side halves as 64, 32, 16, 8, 4, 2, 1, which gives seven levels out of the 12 asked
  // for. The shorter side stops at 1: level 3 is 16 / 8 = 2, and level 5 would be 0 and is raised
  // to 1.
  EXPECT_EQ(t->MipLevels(), 7);
  EXPECT_EQ(t->Width(6), 1);
  EXPECT_EQ(t->Height(3), 2);
  EXPECT_EQ(t->Height(5), 1);
  PixelView v;
  ASSERT_EQ(d.Lock(t, LockAccess::WriteOnly, &v, 2), GfxResult::Ok);
  EXPECT_EQ(v.width, 16);
  EXPECT_EQ(v.height, 4);
  // Level 2 is 16 pixels wide at 2 bytes each.
  EXPECT_EQ(v.pitch, 32);
  d.Unlock(t);

  // Palettized surfaces hand their palette out with the lock.
  Surface* pal = MakeOk(d, SurfaceKind::Texture, 8, 8, PixelFormat::P8);
  uint32_t entries[256] = {};
  entries[3] = 0xFF112233;
  pal->SetPalette(entries);
  ASSERT_EQ(d.Lock(pal, LockAccess::ReadOnly, &v), GfxResult::Ok);
  ASSERT_NE(v.palette, nullptr);
  EXPECT_EQ(v.palette[3], 0xFF112233u);
  d.Unlock(pal);

  AdapterProfile noMips = p;
  noMips.caps.mipmaps = false;
  Display flat(noMips);
  Surface* f =
      MakeOk(flat, SurfaceKind::Texture, 64, 64, PixelFormat::R5G6B5, MemoryPlace::Video, 0);
  // Without mipmap support even a request for the whole chain yields the top level alone.
  EXPECT_EQ(f->MipLevels(), 1);
}

TEST(DisplayBudgets, ChargedReleasedAndExhausted) {
  AdapterProfile p = DefaultAdapterProfile();
  // Room for one full 256x256 chain of 174,764 bytes, but not for two.
  p.textureMemory = 200000;
  Display d(p);
  ASSERT_EQ(d.SetFullScreenMode({1024, 768, 16}), GfxResult::Ok);

  Surface* primary = nullptr;
  ASSERT_EQ(d.CreatePrimary(1, &primary), GfxResult::Ok);
  // 1,572,864 bytes: 1024 pixels of 2 bytes in 768 rows.
  const uint64_t frame = 1024 * 2 * 768;
  EXPECT_EQ(d.DisplayBudget().used, 2 * frame);  // primary and its back buffer
  Surface* back = primary->Attached(SurfaceKind::BackBuffer);
  ASSERT_NE(back, nullptr);
  Surface* depth = MakeOk(d, SurfaceKind::Depth, 1024, 768, PixelFormat::D24S8);
  // D24S8 takes 4 bytes a pixel, so the depth surface weighs as much as two 16-bit frames.
  EXPECT_EQ(d.DisplayBudget().used, 2 * frame + 2 * frame);
  ASSERT_EQ(d.Attach(back, depth), GfxResult::Ok);
  EXPECT_EQ(back->Attached(SurfaceKind::Depth), depth);

  // A 256x256 565 chain: rows are padded to 4 bytes, so the 2x2 and 1x1 levels take 8 and 4.
  Surface* tex =
      MakeOk(d, SurfaceKind::Texture, 256, 256, PixelFormat::R5G6B5, MemoryPlace::Video, 0);
  const uint64_t chain = 131072 + 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 4;
  EXPECT_EQ(tex->Bytes(), chain);
  EXPECT_EQ(d.TextureBudget().used, chain);
  EXPECT_EQ(Try(d, SurfaceKind::Texture, 256, 256, PixelFormat::R5G6B5, MemoryPlace::Video, 0),
            GfxResult::OutOfVideoMemory);
  // The refused creation must not leave a partial charge behind.
  EXPECT_EQ(d.TextureBudget().used, chain);
  // System-memory copies charge nothing.
  Surface* sys =
      MakeOk(d, SurfaceKind::Texture, 256, 256, PixelFormat::R5G6B5, MemoryPlace::System);
  EXPECT_EQ(d.TextureBudget().used, chain);
  d.Release(tex);
  EXPECT_EQ(d.TextureBudget().used, 0u);
  // Fits again after the release. Its pointer is dropped, so it stays charged, but to the texture
  // budget, which is separate from the display memory measured next.
  EXPECT_EQ(Try(d, SurfaceKind::Texture, 256, 256, PixelFormat::R5G6B5, MemoryPlace::Video, 0),
            GfxResult::Ok);

  // Display memory: 64 MB hold 42 frames of 1024x768 at 16 bits, four of them taken.
  int made = 0;
  while (Try(d, SurfaceKind::OffScreen, 1024, 768, PixelFormat::R5G6B5) == GfxResult::Ok) ++made;
  // 67,108,864 / 1,572,864 is 42 and a rest of 1,048,576 bytes. Less the four frames in use, 38
  // can be made, and the rest is too small for another.
  EXPECT_EQ(uint64_t(made), (64u << 20) / frame - 4);
  EXPECT_LE(d.DisplayBudget().used, d.DisplayBudget().total);
  EXPECT_LT(d.DisplayBudget().Free(), frame);

  // Releasing the primary takes its back buffer along and detaches the depth surface.
  const uint64_t before = d.DisplayBudget().used;
  // The back buffer goes with the primary, so back must not be used from here on. The depth
  // surface is only detached and still has to be released on its own.
  d.Release(primary);
  EXPECT_EQ(d.DisplayBudget().used, before - 2 * frame);
  d.Release(depth);
  d.Release(sys);
  EXPECT_EQ(d.DisplayBudget().used, before - 4 * frame);
}

TEST(DisplayBudgets, FaultPlanFillsVideoMemory) {
  AdapterProfile p = DefaultAdapterProfile();
  // Off-screen surfaces and textures draw on the same count of two. System memory doesn't touch
  // it, and -1 turns the plan off again.
  p.faults.videoAllocsBeforeFull = 2;
  Display d(p);
  ASSERT_EQ(d.SetWindowed(64, 64), GfxResult::Ok);
  EXPECT_EQ(Try(d, SurfaceKind::OffScreen, 8, 8, PixelFormat::R5G6B5), GfxResult::Ok);
  EXPECT_EQ(Try(d, SurfaceKind::Texture, 8, 8, PixelFormat::R5G6B5), GfxResult::Ok);
  EXPECT_EQ(Try(d, SurfaceKind::Texture, 8, 8, PixelFormat::R5G6B5), GfxResult::OutOfVideoMemory);
  EXPECT_EQ(Try(d, SurfaceKind::OffScreen, 8, 8, PixelFormat::R5G6B5), GfxResult::OutOfVideoMemory);
  EXPECT_EQ(Try(d, SurfaceKind::Texture, 8, 8, PixelFormat::R5G6B5, MemoryPlace::System),
            GfxResult::Ok);
  d.Faults().videoAllocsBeforeFull = -1;
  EXPECT_EQ(Try(d, SurfaceKind::Texture, 8, 8, PixelFormat::R5G6B5), GfxResult::Ok);
}

// Holds a flip chain, an off-screen surface, a depth surface and a texture in video and in system
// memory. Filling them with 0x5555 makes kept contents distinguishable from lost ones.
class LossTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(d_.SetFullScreenMode({640, 480, 16}), GfxResult::Ok);
    ASSERT_EQ(d_.CreatePrimary(1, &primary_), GfxResult::Ok);
    // Belongs to the primary's chain and is not created or released separately.
    back_ = primary_->Attached(SurfaceKind::BackBuffer);
    off_ = MakeOk(d_, SurfaceKind::OffScreen, 16, 16, PixelFormat::R5G6B5);
    tex_ = MakeOk(d_, SurfaceKind::Texture, 16, 16, PixelFormat::R5G6B5);
    sysTex_ = MakeOk(d_, SurfaceKind::Texture, 16, 16, PixelFormat::R5G6B5, MemoryPlace::System);
    depth_ = MakeOk(d_, SurfaceKind::Depth, 640, 480, PixelFormat::D16);
    for (Surface* s : {primary_, back_, off_, tex_, sysTex_, depth_})
      ASSERT_EQ(d_.Fill(s, nullptr, 0x5555), GfxResult::Ok);
  }

  // Valid only while the primary lives: once it is released, primary_ and back_ point at surfaces
  // that are gone.
  std::vector<Surface*> All() { return {primary_, back_, off_, tex_, sysTex_, depth_}; }

  Display d_;
  Surface *primary_ = nullptr, *back_ = nullptr, *off_ = nullptr, *tex_ = nullptr,
          *sysTex_ = nullptr, *depth_ = nullptr;
};

TEST_F(LossTest, InjectedLossHitsOnlyChosenKinds) {
  d_.LoseSurfaces(kKindTexture | kKindDepth);
  for (Surface* s : All()) {
    bool want = s == tex_ || s == depth_;  // the system copy never goes
    EXPECT_EQ(s->IsLost(), want) << int(s->Kind());
  }
  PixelView v;
  EXPECT_EQ(d_.Lock(tex_, LockAccess::ReadOnly, &v), GfxResult::SurfaceLost);
  // A lost surface stops a blit whether it is the source or, as in the next line, the destination.
  EXPECT_EQ(d_.Blit(off_, nullptr, tex_, nullptr, 0), GfxResult::SurfaceLost);
  EXPECT_EQ(d_.Blit(tex_, nullptr, off_, nullptr, 0), GfxResult::SurfaceLost);
  EXPECT_EQ(d_.Fill(depth_, nullptr, 0), GfxResult::SurfaceLost);
  // Neither the primary nor the back buffer was lost, so presenting goes on.
  EXPECT_EQ(d_.Flip(), GfxResult::Ok);

  // Restore brings the surface back with its pixels gone; a planned failure comes first.
  d_.Faults().failingRestores = 1;
  // The planned failure is used up here and leaves the surface lost; the same call then succeeds.
  EXPECT_EQ(d_.Restore(tex_), GfxResult::SurfaceLost);
  EXPECT_TRUE(tex_->IsLost());
  EXPECT_EQ(d_.Restore(tex_), GfxResult::Ok);
  EXPECT_EQ(d_.Restore(depth_), GfxResult::Ok);
  EXPECT_EQ(d_.Restore(off_), GfxResult::Ok);  // not lost: nothing happens
  ASSERT_EQ(d_.Lock(tex_, LockAccess::ReadOnly, &v), GfxResult::Ok);
  // A restored surface reads 0 where 0x5555 stood. The off-screen one below keeps its pixels,
  // since restoring a surface that isn't lost changes nothing.
  EXPECT_EQ(LoadPixel(v.bits, 2), 0u);
  d_.Unlock(tex_);
  ASSERT_EQ(d_.Lock(off_, LockAccess::ReadOnly, &v), GfxResult::Ok);
  EXPECT_EQ(LoadPixel(v.bits, 2), 0x5555u);
  d_.Unlock(off_);
}

TEST_F(LossTest, LossPlannedAtAPresent) {
  d_.Faults().loseKinds = kKindPrimary | kKindBackBuffer;
  // Counted in presents from here. The second flip still succeeds, and the loss is felt from the
  // call after it.
  d_.Faults().loseAtPresent = 2;
  EXPECT_EQ(d_.Flip(), GfxResult::Ok);
  EXPECT_FALSE(primary_->IsLost());
  EXPECT_EQ(d_.Flip(), GfxResult::Ok);  // the second present fires the loss
  EXPECT_TRUE(primary_->IsLost());
  EXPECT_TRUE(back_->IsLost());
  EXPECT_FALSE(off_->IsLost());
  EXPECT_EQ(d_.Flip(), GfxResult::SurfaceLost);
  EXPECT_EQ(d_.Present(), GfxResult::SurfaceLost);
  // Refused calls are not counted: of the four made so far, two presented.
  EXPECT_EQ(d_.PresentCount(), 2u);
  EXPECT_EQ(d_.Restore(primary_), GfxResult::Ok);
  EXPECT_EQ(d_.Restore(back_), GfxResult::Ok);
  EXPECT_EQ(d_.Flip(), GfxResult::Ok);
  EXPECT_EQ(d_.PresentCount(), 3u);
  EXPECT_FALSE(primary_->IsLost());  // the plan fires once
}

TEST_F(LossTest, ModeChangeLosesVideoSurfaces) {
  ASSERT_EQ(d_.SetFullScreenMode({800, 600, 16}), GfxResult::Ok);
  for (Surface* s : All()) EXPECT_EQ(s->IsLost(), s != sysTex_) << int(s->Kind());
  // The primary and its back buffer are tied to the mode they were made for and can't be restored
  // in another one. The off-screen surface can.
  EXPECT_EQ(d_.Restore(primary_), GfxResult::WrongMode);
  EXPECT_EQ(d_.Restore(back_), GfxResult::WrongMode);
  EXPECT_EQ(d_.Restore(off_), GfxResult::Ok);
  // Has to come before CreatePrimary, because a display takes only one primary at a time.
  d_.Release(primary_);
  Surface* fresh = nullptr;
  ASSERT_EQ(d_.CreatePrimary(1, &fresh), GfxResult::Ok);
  EXPECT_EQ(fresh->Width(), 800);
  EXPECT_EQ(d_.Flip(), GfxResult::Ok);
  // Back at the first mode, a surface made for it restores again.
  ASSERT_EQ(d_.SetFullScreenMode({640, 480, 16}), GfxResult::Ok);
  EXPECT_EQ(d_.Restore(depth_), GfxResult::Ok);
}

TEST_F(LossTest, StillDrawingPresentsRetry) {
  // One count is spent by the flip and one by the blit into the primary. The blit out of the
  // primary isn't held up, and by the next flip the count is used up.
  d_.Faults().stillDrawingPresents = 2;
  EXPECT_EQ(d_.Flip(), GfxResult::StillDrawing);
  EXPECT_EQ(d_.Blit(primary_, nullptr, back_, nullptr, 0), GfxResult::StillDrawing);
  EXPECT_EQ(d_.Blit(back_, nullptr, primary_, nullptr, 0), GfxResult::Ok);  // not the primary
  EXPECT_EQ(d_.Flip(), GfxResult::Ok);
  EXPECT_EQ(d_.PresentCount(), 1u);
}

TEST_F(LossTest, AttachRules) {
  Surface* small = MakeOk(d_, SurfaceKind::Depth, 16, 16, PixelFormat::D16);
  EXPECT_EQ(d_.Attach(back_, small), GfxResult::InvalidArgument);  // size differs
  // A surface holds one attachment of each kind, so the same call fails when repeated, and only
  // Detach empties the place again.
  EXPECT_EQ(d_.Attach(back_, depth_), GfxResult::Ok);
  EXPECT_EQ(d_.Attach(back_, depth_), GfxResult::InvalidArgument);  // one of a kind
  EXPECT_EQ(d_.Attach(off_, off_), GfxResult::InvalidArgument);
  EXPECT_EQ(d_.Detach(primary_, back_), GfxResult::InvalidArgument);  // the chain stays
  EXPECT_EQ(d_.Detach(back_, depth_), GfxResult::Ok);
  EXPECT_EQ(back_->Attached(SurfaceKind::Depth), nullptr);
  Surface* second = nullptr;
  EXPECT_EQ(d_.CreatePrimary(0, &second), GfxResult::InvalidArgument);  // one primary
}

// Windowed: the back buffer is blitted to the primary and presented. Headless the frame
// stays in memory and the PNG written from it decodes to the same pixels.
TEST(DisplayPresent, HeadlessFrameAndPng) {
  Display d;
  // Five 16-bit pixels are 10 bytes, which the padding of rows to 4 bytes makes 12. Code that took
  // width * 2 for the pitch would go wrong here.
  ASSERT_EQ(d.SetWindowed(5, 3), GfxResult::Ok);
  Surface* primary = nullptr;
  ASSERT_EQ(d.CreatePrimary(0, &primary), GfxResult::Ok);
  EXPECT_EQ(d.Flip(), GfxResult::Unsupported);  // no flip chain in a window
  Surface* back = MakeOk(d, SurfaceKind::OffScreen, 5, 3, PixelFormat::Unknown);
  // Unknown asks for the screen's format, which in a window is the desktop's.
  EXPECT_EQ(back->Format(), PixelFormat::R5G6B5);
  Frame f;
  // Nothing has been presented yet, so there is no frame to read.
  EXPECT_FALSE(d.ReadFrame(&f));
  EXPECT_FALSE(d.SaveFramePng("/nonexistent/x.png"));

  PixelView v;
  ASSERT_EQ(d.Lock(back, LockAccess::WriteOnly, &v), GfxResult::Ok);
  // Used in turn as (x + 5 * y) % 8: the rows start at colours 0, 5 and 2, so swapped or shifted
  // rows would show.
  const uint32_t colours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410, 0x1234, 0xFEDC};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      StorePixel(v.bits + y * v.pitch + x * 2, 2, colours[(x + 5 * y) % 8]);
  d.Unlock(back);
  ASSERT_EQ(d.Blit(primary, nullptr, back, nullptr, 0), GfxResult::Ok);
  ASSERT_EQ(d.Present(), GfxResult::Ok);
  EXPECT_EQ(d.PresentCount(), 1u);

  // Drawing after the present does not change the kept frame.
  ASSERT_EQ(d.Fill(primary, nullptr, 0), GfxResult::Ok);
  ASSERT_TRUE(d.ReadFrame(&f));
  ASSERT_EQ(f.width, 5);
  ASSERT_EQ(f.height, 3);
  EXPECT_EQ(f.format, PixelFormat::R5G6B5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      PixelView fv = f.View();
      EXPECT_EQ(LoadPixel(fv.bits + y * fv.pitch + x * 2, 2), colours[(x + 5 * y) % 8]);
    }

  std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  std::string path = dir + "/frame.png";
  ASSERT_TRUE(d.SaveFramePng(path));
  png_image img;
  // libpng's simplified API wants the structure zeroed and its version set before the first call.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << img.message;
  EXPECT_EQ(img.width, 5u);
  EXPECT_EQ(img.height, 3u);
  // Chosen between the two read calls: it makes libpng deliver 8-bit RGB, and PNG_IMAGE_SIZE
  // depends on it. The row stride of 0 below means tightly packed rows, hence the 3 bytes a pixel
  // further down.
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) << img.message;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Converting the expected value with PixelToArgb requires the PNG to widen 5- and 6-bit
      // channels in just the same way.
      uint32_t want = PixelToArgb(PixelFormat::R5G6B5, colours[(x + 5 * y) % 8]);
      const uint8_t* p = rgb.data() + (y * 5 + x) * 3;
      uint32_t got = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      EXPECT_EQ(got, want) << "pixel (" << x << ", " << y << ")";
    }
  std::filesystem::remove_all(dir);
}

// The driver's present: a blit into the primary and its present in one step. The frame read
// back is the blitted one; a refused blit presents nothing and keeps the last frame.
TEST(DisplayPresent, BlitAndPresentShowsTheBlittedFrame) {
  Display d;
  ASSERT_EQ(d.SetWindowed(4, 2), GfxResult::Ok);
  Surface* primary = nullptr;
  ASSERT_EQ(d.CreatePrimary(0, &primary), GfxResult::Ok);
  Surface* back = MakeOk(d, SurfaceKind::OffScreen, 4, 2, PixelFormat::Unknown);
  ASSERT_EQ(d.Fill(back, nullptr, 0xF800), GfxResult::Ok);
  ASSERT_EQ(d.BlitAndPresent(primary, nullptr, back, nullptr), GfxResult::Ok);
  EXPECT_EQ(d.PresentCount(), 1u);
  Frame f;
  ASSERT_TRUE(d.ReadFrame(&f));
  // 0xF800 is full red in 565 and widens to 0xFF0000 with opaque alpha. The last pixel is checked,
  // so the blit must have reached the far corner.
  EXPECT_EQ(f.ArgbAt(3, 1), 0xFFFF0000u);

  ASSERT_EQ(d.Fill(back, nullptr, 0x001F), GfxResult::Ok);
  const Rect left{0, 0, 2, 2};
  // Only the left half turns blue; the right half keeps the red from the first call.
  ASSERT_EQ(d.BlitAndPresent(primary, &left, back, &left), GfxResult::Ok);
  ASSERT_TRUE(d.ReadFrame(&f));
  EXPECT_EQ(f.ArgbAt(0, 0), 0xFF0000FFu);
  EXPECT_EQ(f.ArgbAt(3, 1), 0xFFFF0000u);  // outside the blit: the primary's own pixels

  PixelView v;
  ASSERT_EQ(d.Lock(back, LockAccess::WriteOnly, &v), GfxResult::Ok);
  // The locked source stops the blit, and so the present as well. In the next refusal the
  // destination is not the primary.
  EXPECT_EQ(d.BlitAndPresent(primary, nullptr, back, nullptr), GfxResult::Locked);
  d.Unlock(back);
  EXPECT_EQ(d.BlitAndPresent(back, nullptr, primary, nullptr), GfxResult::InvalidArgument);
  // Two of the four calls presented, and the frame read below is still that of the second.
  EXPECT_EQ(d.PresentCount(), 2u);
  ASSERT_TRUE(d.ReadFrame(&f));
  EXPECT_EQ(f.ArgbAt(0, 0), 0xFF0000FFu);
  EXPECT_EQ(f.ArgbAt(3, 1), 0xFFFF0000u);
}

TEST(DisplayPresent, FlipShowsTheBackBuffer) {
  Display d;
  ASSERT_EQ(d.SetFullScreenMode({640, 480, 32}), GfxResult::Ok);
  Surface* primary = nullptr;
  ASSERT_EQ(d.CreatePrimary(1, &primary), GfxResult::Ok);
  Surface* back = primary->Attached(SurfaceKind::BackBuffer);
  // Blue in front and red behind: after the flip the frame must be red and the back buffer blue,
  // so the two are exchanged and not copied.
  ASSERT_EQ(d.Fill(primary, nullptr, 0x000000FF), GfxResult::Ok);
  ASSERT_EQ(d.Fill(back, nullptr, 0x00FF0000), GfxResult::Ok);
  ASSERT_EQ(d.Flip(), GfxResult::Ok);
  Frame f;
  ASSERT_TRUE(d.ReadFrame(&f));
  EXPECT_EQ(f.ArgbAt(639, 479), 0xFFFF0000u);
  PixelView v;
  ASSERT_EQ(d.Lock(back, LockAccess::ReadOnly, &v), GfxResult::Ok);
  EXPECT_EQ(LoadPixel(v.bits, 4), 0x000000FFu);  // the old front is now drawn into
  d.Unlock(back);
}

// The presented frame stays in the primary until something changes the primary: each change
// (a lock that may write, a fill, a blit into it, a loss and restore, its release, a 3D
// device's clear or draw into its memory) copies it out first, so the frame read back is the
// one presented.
TEST(DisplayPresent, KeptFrameOutlivesChangesToThePrimary) {
  struct Change {
    const char* name;
    // Takes the primary by reference, so that the release case can set the caller's pointer to
    // null.
    std::function<void(Display&, Surface*&, Surface*)> apply;
  };
  const Change changes[] = {
      {"lock",
       [](Display& d, Surface*& p, Surface*) {
         PixelView v;
         ASSERT_EQ(d.Lock(p, LockAccess::ReadWrite, &v), GfxResult::Ok);
         std::memset(v.bits, 0x11, size_t(v.pitch) * v.height);
         d.Unlock(p);
       }},
      {"fill", [](Display& d, Surface*& p, Surface*) { d.Fill(p, nullptr, 0x07E0); }},
      {"blit", [](Display& d, Surface*& p, Surface* o) { d.Blit(p, nullptr, o, nullptr, 0); }},
      {"restore",
       [](Display& d, Surface*& p, Surface*) {
         // The loss and the restore each affect the primary's memory, and the presented frame has
         // to outlive both.
         d.LoseSurfaces(KindBit(SurfaceKind::Primary));
         ASSERT_EQ(d.Restore(p), GfxResult::Ok);
       }},
      {"release",
       [](Display& d, Surface*& p, Surface*) {
         d.Release(p);
         p = nullptr;
       }},
      {"device",
       [](Display& d, Surface*& p, Surface*) {
         PixelView v;
         ASSERT_EQ(d.Lock(p, LockAccess::ReadWrite, &v), GfxResult::Ok);
         d.Unlock(p);  // the device keeps the memory, as the driver's does
         // Presents a second time because the lock above already made the display copy the first
         // frame out. Nothing was written, so the new frame has the same pixels, and now only the
         // device's own drawing can disturb it.
         ASSERT_EQ(d.Present(), GfxResult::Ok);
         Device3D dev;
         ASSERT_TRUE(dev.SetRenderTarget(v, nullptr));
         dev.State().zEnable = false;
         dev.State().cull = Cull::None;
         // A triangle reaching far past the 8x4 target: its long edge runs along x + y = 35, so
         // each pixel is covered.
         const float vert[3][6] = {
             {-5, -5, 0.5f, 1, 0, 0}, {40, -5, 0.5f, 1, 0, 0}, {-5, 40, 0.5f, 1, 0, 0}};
         uint32_t raw[3][6];
         // Copies the bits of the floats into integer words, so that the last two words of each
         // vertex can then be replaced by packed colours. Six 4-byte words give the stride of 24.
         std::memcpy(raw, vert, sizeof raw);
         for (auto& r : raw) r[4] = 0xFFFFFFFFu, r[5] = 0xFF000000u;
         ASSERT_TRUE(dev.BeginScene());
         dev.Stage(0).colourOp = TextureOp::Disable;
         ASSERT_TRUE(dev.Draw(Primitive::TriangleList, VertexArray{raw, 24, 0}, 3));
         ASSERT_TRUE(dev.EndScene());
       }},
      {"device clear",
       [](Display& d, Surface*& p, Surface*) {
         PixelView v;
         ASSERT_EQ(d.Lock(p, LockAccess::ReadWrite, &v), GfxResult::Ok);
         // The view is used after the unlock: the device clears the primary's memory with no
         // display call in between.
         d.Unlock(p);
         ASSERT_EQ(d.Present(), GfxResult::Ok);
         Device3D dev;
         ASSERT_TRUE(dev.SetRenderTarget(v, nullptr));
         dev.SetViewport(Viewport{0, 0, 8, 4, 0xFF00FF00u});
         ASSERT_TRUE(dev.Clear(ClearTarget));
       }},
  };
  for (const Change& c : changes) {
    // A new display for each change, so none starts from what another left behind.
    Display d;
    ASSERT_EQ(d.SetWindowed(8, 4), GfxResult::Ok);
    Surface* primary = nullptr;
    ASSERT_EQ(d.CreatePrimary(0, &primary), GfxResult::Ok);
    Surface* other = MakeOk(d, SurfaceKind::OffScreen, 8, 4, PixelFormat::Unknown);
    ASSERT_EQ(d.Fill(other, nullptr, 0x001F), GfxResult::Ok);
    PixelView v;
    ASSERT_EQ(d.Lock(primary, LockAccess::WriteOnly, &v), GfxResult::Ok);
    // Gives 32 different values from 0x1000 to 0x147B. None equals the 0x1111, 0x07E0, 0x001F or 0
    // that the changes put into the primary, so a pixel overwritten in the frame can't pass
    // unnoticed.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x)
        StorePixel(v.bits + y * v.pitch + x * 2, 2, 0x1000u + 37u * (x + 8 * y));
    d.Unlock(primary);
    ASSERT_EQ(d.Present(), GfxResult::Ok);
    // An ASSERT failing inside apply returns from that lambda only, and the frame is still checked
    // afterwards.
    c.apply(d, primary, other);
    Frame f;
    // In the release case the primary no longer exists, so the frame can only come from the copy
    // made before.
    ASSERT_TRUE(d.ReadFrame(&f)) << c.name;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(LoadPixel(f.pixels.data() + y * f.pitch + x * 2, 2), 0x1000u + 37u * (x + 8 * y))
            << c.name << " at " << x << "," << y;
  }
}

}  // namespace
