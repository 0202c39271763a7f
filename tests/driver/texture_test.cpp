/*
 * Runs a Direct3D driver's texture code against a simulated display: format listing, loading,
 * level reduction, swapping to a file, locking, binding, and repair after surfaces are lost. Tests
 * load generated pixels through the driver's function table, get a handle back, and look up the
 * record behind it to inspect flags, swap offset and device texels. Lost surfaces and changed
 * copies are put right at the next VxD3dSetTexture, so tests provoke a loss or a write, bind again
 * and compare texels. Profiles and the swap folder are set before Open(), display faults after it,
 * because the display is reached through the open context.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3dswap.h"
#include "engine/driver/vxd3dtexture.h"
#include "open_device.h"
#include "pixels.h"
#include "platform/gfx/device3d.h"
#include "platform/gfx/display.h"
#include "platform/log.h"

namespace {

using plat::gfx::PixelFormat;

using testdraw::k565;
using testdraw::k8888;

// Pixels of a texture and its levels, each byte a function of the texture's seed.
struct Pixels {
  // Owns the bytes that desc.levels points into, so this object has to outlive every load made
  // from its desc. A copy of the object would still point at the first one's bytes.
  std::vector<std::vector<uint8_t>> levels;
  VxTextureLoadDesc desc{};
  // A height of 0 means a square texture. Each level halves both sides with a floor of 1: side 16
  // with 2 levels of 16-bit pixels gives 16 * 16 * 2 = 512 bytes, then 8 * 8 * 2 = 128.
  Pixels(uint32_t side, uint32_t count, uint8_t seed, VxPixelFormat f = k565, uint32_t flags = 0,
         uint32_t height = 0) {
    desc.size = vxTEXTURE_LOAD_DESC_SIZE;
    desc.flags = flags;
    desc.width = side;
    desc.height = height ? height : side;
    desc.format = f;
    desc.levelCount = count;
    const uint32_t bpp = f.bitsPerPixel / 8;
    for (uint32_t l = 0; l < count && l < vxTEXTURE_LOAD_MAX_LEVELS; ++l) {
      const size_t n = size_t(std::max(1u, side >> l)) * std::max(1u, desc.height >> l) * bpp;
      std::vector<uint8_t> p(n);
      // The sum wraps at 256. The level term makes levels differ from each other, so pixels
      // restored into the wrong level would show up in a comparison.
      for (size_t i = 0; i < n; ++i) p[i] = uint8_t(seed + i * 7 + l * 31);
      levels.push_back(std::move(p));
    }
    // The pointers are taken only once every level is stored, when the vectors no longer move.
    for (size_t l = 0; l < levels.size(); ++l) desc.levels[l] = levels[l].data();
  }
};

class Textures : public testdev::OpenDevice {
 protected:
  void TearDown() override {
    // Write failure and folder are set without naming a device, so they would carry over into the
    // next test if they were not put back here.
    VxD3dSwapInjectWriteFailure(0);
    VxD3dSwapSetFolder("");
    OpenDevice::TearDown();
  }
  // Answers 0 when loaded and a nonzero code for a refusal, whereas UnloadTexture, UnlockTexture
  // and VxD3dSetTexture answer 1 for success.
  uint32_t Load(Pixels& p, VxDriverHandle* h) { return desc_.table.LoadTexture(word_, h, &p.desc); }
  VxD3dTexture* T(VxDriverHandle h) { return VxD3dTextureFromHandle(c_, h); }
  uint64_t SwapSize() { return VxD3dSwapFileSize(c_->swapFile); }
  // The device's texels of every level, as they are drawn.
  static std::vector<uint32_t> Texels(const VxD3dTexture* t) {
    // The levels are joined from largest to smallest, so comparing two results also catches a
    // changed total number of texels.
    std::vector<uint32_t> out;
    for (int l = 0; l < t->deviceTexture->Levels(); ++l) {
      const auto& d = t->deviceTexture->LevelData(l);
      out.insert(out.end(), d.texels.begin(), d.texels.end());
    }
    return out;
  }
};

TEST_F(Textures, FormatsOfTheDevice) {
  ASSERT_TRUE(Open());
  // Seven formats offered; a count of 3 learns the number.
  VxPixelFormat f[8];
  // A count that is too small answers 0 and is overwritten with the room needed, 7. A large enough
  // one answers 1 and is overwritten with the number of formats written, 6, so the two counts
  // differ.
  uint32_t count = 3;
  EXPECT_EQ(desc_.table.GetTextureFormats(word_, &count, f), 0u);
  EXPECT_EQ(count, 7u);
  count = 8;
  ASSERT_EQ(desc_.table.GetTextureFormats(word_, &count, f), 1u);
  EXPECT_EQ(count, 6u);  // the palette format is left out
  EXPECT_EQ(std::memcmp(&f[0], &k565, sizeof k565), 0);
  EXPECT_EQ(f[3].alphaMask, 0xF000u);
  EXPECT_EQ(std::memcmp(&f[5], &k8888, sizeof k8888), 0);
}

TEST_F(Textures, LoadResultCodes) {
  struct Case {
    const char* name;
    uint32_t side, height, levels, flags;
    VxPixelFormat format;
    int32_t videoAllocs;  // display fault: video allocations left, -1 none
    bool agp;
    uint32_t answer;
  };
  // The last two rows have the same fault, no video allocation left. Without AGP texturing the
  // load answers 1; with it the texture is loaded and flagged vxD3DTEX_NONLOCAL.
  const Case cases[] = {
      {"loaded", 64, 0, 1, 0, k565, -1, false, 0},
      {"not square", 256, 128, 1, 0, k565, -1, false, 4},
      {"too large", 4096, 0, 1, 0, k565, -1, false, 4},
      {"no such format", 64, 0, 1, 0, {16, 0, 0x1F, 0x07E0, 0xF800}, -1, false, 5},
      {"lockable render target", 64, 0, 1, 0x1 | 0x2, k565, -1, false, 7},
      {"render target", 64, 0, 1, 0x1, k565, -1, false, 0},
      {"video memory full", 64, 0, 1, 0, k565, 0, false, 1},
      {"video memory full, AGP", 64, 0, 1, 0, k565, 0, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testdev::Profiles() = {plat::gfx::DefaultAdapterProfile()};
    testdev::Profiles()[0].caps.agpTexturing = k.agp;
    ASSERT_TRUE(Open());
    // Set after Open(), so the limit meets the texture load and not the allocations made while the
    // device starts.
    c_->display->Faults().videoAllocsBeforeFull = k.videoAllocs;
    Pixels p(k.side, k.levels, 3, k.format, k.flags, k.height);
    // A nonzero start value shows that a refused load writes 0 to the handle instead of leaving it
    // alone.
    VxDriverHandle h = 77;
    plat::LogCaptureBegin();
    EXPECT_EQ(Load(p, &h), k.answer);
    plat::LogCaptureEnd();
    if (k.answer == 0) {
      ASSERT_NE(T(h), nullptr);
      EXPECT_EQ(bool(T(h)->flags & vxD3DTEX_NONLOCAL), k.agp);
      // A render target keeps no count of pixel bytes. The other loaded cases are square with one
      // level, so side * side * 2 is the whole size: 64 * 64 * 2 = 8192.
      EXPECT_EQ(T(h)->pixelBytes, (k.flags & 1) ? 0u : k.side * k.side * 2);
    } else {
      EXPECT_EQ(h, 0u);
      EXPECT_EQ(c_->textures->loaded, 0u);
    }
    c_->display->Faults().videoAllocsBeforeFull = -1;
  }
  // A missing level pointer is refused, not read.
  ASSERT_TRUE(Open());
  Pixels p(64, 3, 1);
  p.desc.levels[2] = nullptr;
  VxDriverHandle h = 0;
  plat::LogCaptureBegin();
  EXPECT_EQ(Load(p, &h), 7u);
  plat::LogCaptureEnd();
}

TEST_F(Textures, LevelReduction) {
  // Set before Open(). The smallest side of 8 ends the chains below: 256, 128, 64, 32, 16, 8 is 6
  // levels, and 2048 down to 8 is 9.
  testdev::Profiles()[0].caps.minTextureWidth = testdev::Profiles()[0].caps.minTextureHeight = 8;
  ASSERT_TRUE(Open());
  struct Case {
    uint32_t side, levels, flags, want;
  };
  const Case cases[] = {
      {256, 9, 0, 6},                        // 256 down to 8
      {256, 3, 0, 3},   {256, 0, 0, 1},      // no levels counts as one
      {256, 9, 0x4, 6}, {2048, 12, 0x4, 8},  // a system copy holds 8 levels
      {2048, 12, 0, 9},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.side << " with " << k.levels);
    // A count of 0 still needs pixels for the one level that gets loaded, so the data is built
    // with at least one level and the count is put back to 0 afterwards.
    Pixels p(k.side, std::max(1u, k.levels), 5, k565, k.flags);
    p.desc.levelCount = k.levels;
    VxDriverHandle h = 0;
    ASSERT_EQ(Load(p, &h), 0u);
    EXPECT_EQ(T(h)->levelCount, k.want);
    // The record, the device texture and the video surface each hold a level count, and all three
    // have to agree after the reduction.
    EXPECT_EQ(T(h)->deviceTexture->Levels(), int(k.want));
    EXPECT_EQ(T(h)->video->MipLevels(), int32_t(k.want));
    desc_.table.UnloadTexture(word_, &h);
  }
}

TEST_F(Textures, SwapFileIsCutByUnloadOrder) {
  ASSERT_TRUE(Open());
  ASSERT_NE(c_->swapFile, nullptr);
  EXPECT_EQ(SwapSize(), 0u);
  Pixels a(16, 1, 1), b(32, 2, 2), cc(8, 1, 3);
  VxDriverHandle ha = 0, hb = 0, hc = 0;
  ASSERT_EQ(Load(a, &ha), 0u);
  ASSERT_EQ(Load(b, &hb), 0u);
  ASSERT_EQ(Load(cc, &hc), 0u);
  // Textures are appended in load order with their levels back to back: a ends at 512, b at 512 +
  // 2048 + 512 = 3072 and c at 3072 + 128 = 3200.
  const uint64_t endA = 16 * 16 * 2, endB = endA + 32 * 32 * 2 + 16 * 16 * 2,
                 endC = endB + 8 * 8 * 2;
  EXPECT_TRUE(T(ha)->swapped && T(hb)->swapped && T(hc)->swapped);
  EXPECT_EQ(T(hb)->swap.offset, endA);
  EXPECT_EQ(SwapSize(), endC);
  // Unloading takes the handle by address, so a copy is passed and hc is filled again by the next
  // load.
  VxDriverHandle hc2 = hc;
  desc_.table.UnloadTexture(word_, &hc2);
  EXPECT_EQ(SwapSize(), endB);
  ASSERT_EQ(Load(cc, &hc), 0u);
  EXPECT_EQ(SwapSize(), endC);
  desc_.table.UnloadTexture(word_, &ha);  // not the newest: the file stays
  EXPECT_EQ(SwapSize(), endC);
  desc_.table.UnloadTexture(word_, &hc);
  EXPECT_EQ(SwapSize(), endB);
  // Cuts to 0 and not to b's offset of 512, because a, which lies before b, was unloaded earlier
  // and its space was waiting for the end of the file to come free.
  desc_.table.UnloadTexture(word_, &hb);
  EXPECT_EQ(SwapSize(), 0u);
  // Records are reused.
  EXPECT_EQ(c_->textures->allocated, 3u);
  ASSERT_EQ(Load(a, &ha), 0u);
  EXPECT_EQ(c_->textures->allocated, 3u);
}

TEST_F(Textures, LostTexturesComeBackWithTheirPixels) {
  ASSERT_TRUE(Open());
  // Three ways of keeping pixels for a repair: in the swap file, in the system copy that the lock
  // flags ask for, and in the copy made when the swap write fails.
  Pixels swapped(32, 3, 10), locked(16, 2, 20, k8888, 0x2 | 0x4), failed(16, 1, 30);
  VxDriverHandle hs = 0, hl = 0, hf = 0;
  ASSERT_EQ(Load(swapped, &hs), 0u);
  ASSERT_EQ(Load(locked, &hl), 0u);
  // The third texture's swap write fails: it keeps its pixels in memory instead.
  VxD3dSwapInjectWriteFailure(3);
  const uint64_t before = SwapSize();
  ASSERT_EQ(Load(failed, &hf), 0u);
  EXPECT_EQ(SwapSize(), before);
  EXPECT_FALSE(T(hf)->swapped);
  EXPECT_TRUE(T(hf)->flags & vxD3DTEX_SYSTEM_COPY);
  EXPECT_FALSE(T(hl)->swapped);

  const std::vector<uint32_t> ts = Texels(T(hs)), tl = Texels(T(hl)), tf = Texels(T(hf));
  // All three go to stage 0 in turn, so the last one, hf, is the texture that stays bound.
  for (VxDriverHandle h : {hs, hl, hf}) ASSERT_EQ(VxD3dSetTexture(c_, 0, T(h)), 1u);
  // The failing restore makes the driver create the surfaces again.
  for (int32_t failing : {0, 5}) {
    SCOPED_TRACE(failing);
    c_->display->Faults().failingRestores = failing;
    c_->display->LoseSurfaces(plat::gfx::kKindTexture);
    ASSERT_TRUE(T(hs)->video->IsLost());
    plat::LogCaptureBegin();
    // Binding is the only driver call between the loss and the comparison, so it has to notice the
    // lost surface and refill it. The device texture is read from the record again afterwards,
    // since it may have been created anew.
    for (VxDriverHandle h : {hs, hl, hf}) ASSERT_EQ(VxD3dSetTexture(c_, 0, T(h)), 1u);
    plat::LogCaptureEnd();
    EXPECT_EQ(c_->device3d->GetTexture(0), T(hf)->deviceTexture);
    EXPECT_EQ(Texels(T(hs)), ts);
    EXPECT_EQ(Texels(T(hl)), tl);
    EXPECT_EQ(Texels(T(hf)), tf);
    EXPECT_FALSE(T(hs)->video->IsLost());
  }
  // Unloading the bound texture leaves no texture in the device.
  desc_.table.UnloadTexture(word_, &hf);
  EXPECT_EQ(c_->device3d->GetTexture(0), nullptr);
}

TEST_F(Textures, LockRulesAndReloadAfterUnlock) {
  ASSERT_TRUE(Open());
  Pixels readable(16, 2, 1, k565, 0x2), writable(16, 2, 2, k565, 0x4), plain(16, 1, 3);
  VxDriverHandle hr = 0, hw = 0, hp = 0;
  ASSERT_EQ(Load(readable, &hr), 0u);
  ASSERT_EQ(Load(writable, &hw), 0u);
  ASSERT_EQ(Load(plain, &hp), 0u);
  VxTextureLockInfo info{};
  // The third argument is the kind of access: 2 is refused for a texture loaded with 0x2 but
  // granted below for one loaded with 0x4. The fourth is the level; with 2 levels, level 2 is out
  // of range and answers 4.
  EXPECT_EQ(desc_.table.LockTexture(word_, hr, 2, 0, &info), 1u);
  EXPECT_EQ(desc_.table.LockTexture(word_, hp, 0, 0, &info), 1u);  // no system copy
  EXPECT_EQ(desc_.table.LockTexture(word_, 12345, 1, 0, &info), 1u);
  EXPECT_EQ(desc_.table.LockTexture(word_, hr, 1, 2, &info), 4u);
  ASSERT_EQ(desc_.table.LockTexture(word_, hr, 1, 1, &info), 0u);
  EXPECT_EQ(info.width, 8u);
  EXPECT_EQ(info.height, 8u);
  EXPECT_EQ(info.pitch, 16u);
  EXPECT_EQ(std::memcmp(info.pixels, readable.levels[1].data(), 8 * 8 * 2), 0);
  // One lock at a time: a second answers 2 and leaves the first in force, so the first unlock
  // succeeds and the next answers 0, as it does for a texture that was never locked.
  EXPECT_EQ(desc_.table.LockTexture(word_, hr, 1, 1, &info), 2u);
  EXPECT_EQ(desc_.table.UnlockTexture(word_, hr), 1u);
  EXPECT_EQ(desc_.table.UnlockTexture(word_, hr), 0u);
  EXPECT_EQ(desc_.table.UnlockTexture(word_, hp), 0u);

  // What is written into the locked copy reaches the device at the next bind.
  ASSERT_EQ(VxD3dSetTexture(c_, 1, T(hw)), 1u);
  ASSERT_EQ(desc_.table.LockTexture(word_, hw, 2, 0, &info), 0u);
  // Fills level 0 as 256 packed texels of 2 bytes. 0xF800 is full red in 565, which the device
  // shows as 0xFFFF0000.
  for (uint32_t i = 0; i < 16 * 16; ++i) plat::gfx::StorePixel(info.pixels + i * 2, 2, 0xF800);
  ASSERT_EQ(desc_.table.UnlockTexture(word_, hw), 1u);
  EXPECT_TRUE(T(hw)->flags & vxD3DTEX_COPY_NEWER);
  EXPECT_NE(T(hw)->deviceTexture->Texel(0, 3, 3), 0xFFFF0000u);
  ASSERT_EQ(VxD3dSetTexture(c_, 1, T(hw)), 1u);
  EXPECT_FALSE(T(hw)->flags & vxD3DTEX_COPY_NEWER);
  EXPECT_EQ(T(hw)->deviceTexture->Texel(0, 3, 3), 0xFFFF0000u);
  EXPECT_EQ(c_->device3d->GetTexture(1), T(hw)->deviceTexture);
}

TEST_F(Textures, StopWithTexturesLoaded) {
  ASSERT_TRUE(Open());
  // One texture without lock flags and one with a system copy, so that the stop has both kinds of
  // stored pixels to release.
  Pixels a(64, 4, 1), b(32, 1, 2, k565, 0x2);
  VxDriverHandle ha = 0, hb = 0;
  ASSERT_EQ(Load(a, &ha), 0u);
  ASSERT_EQ(Load(b, &hb), 0u);
  const uint64_t used = c_->display->TextureBudget().used;
  EXPECT_GT(used, 0u);
  // The device stops with both loaded (the sanitizer checks that all goes), and starts again.
  ASSERT_EQ(desc_.table.StopDevice(word_), 1u);
  EXPECT_EQ(c_->textures, nullptr);
  EXPECT_EQ(c_->swapFile, nullptr);
  EXPECT_EQ(c_->stateCache, nullptr);
  // With the device stopped the table can still be called, but a load is refused with 7.
  EXPECT_EQ(desc_.table.LoadTexture(word_, &ha, &a.desc), 7u);
  ASSERT_TRUE(Open());
  ASSERT_EQ(Load(a, &ha), 0u);
}

TEST_F(Textures, TheNewDeviceOfASizeChangeGetsTheTexturesBack) {
  ASSERT_TRUE(Open(64, 32));
  Pixels a(32, 2, 9);
  VxDriverHandle h = 0;
  ASSERT_EQ(Load(a, &h), 0u);
  ASSERT_EQ(VxD3dSetTexture(c_, 0, T(h)), 1u);
  const std::vector<uint32_t> before = Texels(T(h));
  uint32_t size[2] = {96, 48};
  ASSERT_EQ(desc_.table.SetState(word_, 10, size, nullptr), 1u);
  // (A windowed change keeps the textures; a mode change would lose them.)
  c_->display->LoseSurfaces(plat::gfx::kKindTexture);
  // The handle and its record outlive the size change but the binding does not: stage 0 is empty
  // in the driver's list and in the new device until the caller binds again.
  EXPECT_EQ(c_->textures->bound[0], nullptr);
  EXPECT_EQ(c_->device3d->GetTexture(0), nullptr);
  ASSERT_EQ(VxD3dSetTexture(c_, 0, T(h)), 1u);
  EXPECT_EQ(c_->device3d->GetTexture(0), T(h)->deviceTexture);
  EXPECT_EQ(Texels(T(h)), before);
}

TEST_F(Textures, SwapFolder) {
  // The file is unlinked at once: the folder shows no name while it is in use.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("brx2_swap_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  // Has to come before Open(), which creates the swap file.
  VxD3dSwapSetFolder(dir.string());
  ASSERT_TRUE(Open());
  ASSERT_NE(c_->swapFile, nullptr);
  Pixels a(16, 1, 1);
  VxDriverHandle h = 0;
  ASSERT_EQ(Load(a, &h), 0u);
  EXPECT_TRUE(T(h)->swapped);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  Close();
  std::filesystem::remove_all(dir);

  // No folder takes the file: the device still starts, and textures keep their pixels in
  // memory, so a loss is still repaired.
  VxD3dSwapSetFolder("/nonexistent/brx2");
  plat::LogCaptureBegin();
  ASSERT_TRUE(Open());
  plat::LogCaptureEnd();
  EXPECT_EQ(c_->swapFile, nullptr);
  // The same for a full chain of more levels than a copy texture may have: its copy holds
  // every level.
  Pixels big(256, 9, 5);
  // Goes through pointers so that no Pixels is copied. Neither texture is swapped, so the bind
  // after the loss can only refill them from memory.
  for (Pixels* p : {&a, &big}) {
    ASSERT_EQ(Load(*p, &h), 0u);
    EXPECT_FALSE(T(h)->swapped);
    const std::vector<uint32_t> before = Texels(T(h));
    c_->display->LoseSurfaces(plat::gfx::kKindTexture);
    ASSERT_EQ(VxD3dSetTexture(c_, 0, T(h)), 1u);
    EXPECT_EQ(Texels(T(h)), before);
    EXPECT_EQ(desc_.table.UnloadTexture(word_, &h), 1u);
  }
}

}  // namespace
