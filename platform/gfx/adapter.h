// The display adapter as data: who it is, the display modes, memory budgets, the capability
// words the render driver reads, the texture and depth formats, and a plan of faults a test
// can inject. A profile is read from "key = value" text, so tests and users can describe
// another adapter without code; DefaultAdapterProfile() is the one the program uses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/pixels.h"

namespace plat::gfx {

struct DisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;  // 16 or 32
  bool operator==(const DisplayMode&) const = default;
};

// Bits of the kind masks (fault plan, loss).
enum SurfaceKindBit : uint32_t {
  kKindPrimary = 1u << 0,
  kKindBackBuffer = 1u << 1,
  kKindOffScreen = 1u << 2,
  kKindTexture = 1u << 3,
  kKindDepth = 1u << 4,
  kKindAll = 0x1F,
};

// Faults the display produces on purpose. Counts are consumed as the faults happen.
struct FaultPlan {
  uint32_t loseKinds = 0;              // surface kinds lost when the loss fires
  int32_t loseAtPresent = -1;          // the loss fires when the present counter reaches this
  int32_t videoAllocsBeforeFull = -1;  // this many video allocations succeed, then all fail
  int32_t stillDrawingPresents = 0;    // this many flips / blits to the primary answer busy
  int32_t failingRestores = 0;         // this many restores of lost surfaces fail
};

// Capability words. Bit i of a mask stands for value i of the enumeration the render
// driver uses for that table (blend factors, stage operations, addressing modes).
struct AdapterCaps {
  bool hardware = false;  // a hardware-kind device (else software)
  bool canRenderWindowed = true;
  int32_t blitAlignment = 0;  // source-size alignment of 2D images, 0 = none
  int32_t minTextureWidth = 1, maxTextureWidth = 2048;
  int32_t minTextureHeight = 1, maxTextureHeight = 2048;
  bool textureSquareOnly = false;
  bool texturePow2Only = true;
  int32_t maxTextureStages = 2;
  bool mipmaps = true;
  bool bilinear = true;
  bool anisotropic = false;
  bool agpTexturing = false;
  bool stencil = true;
  bool independentUv = true;
  uint32_t srcBlendMask = 0x1FFF;
  uint32_t dstBlendMask = 0x1FFF;
  uint32_t stageOpMask = 0x3FFFFFF;
  uint32_t addressMask = 0x1F;
  // Depths the device renders to: bit (bits per pixel / 8 - 1), so 0x2 is 16 and 0x8 is 32.
  uint32_t renderDepthMask = 0x2 | 0x8;
};

struct AdapterProfile {
  std::string name;         // the adapter's display name
  std::string driver;       // driver text
  std::string description;  // description text
  uint32_t vendorId = 0, deviceId = 0, subsystemId = 0;
  std::vector<DisplayMode> modes;
  DisplayMode desktop;  // size and depth of the desktop (windowed rendering)
  PixelFormat desktopFormat = PixelFormat::R5G6B5;
  uint64_t displayMemory = 0;  // bytes for primary, back buffer, off-screen, depth
  uint64_t textureMemory = 0;  // bytes for video textures
  AdapterCaps caps;
  std::vector<PixelFormat> textureFormats;  // in the order the device offers them
  std::vector<PixelFormat> depthFormats;
  FaultPlan faults;
};

// One software adapter: 640x480, 720x576, 800x600, 1024x768 and 1280x1024 at 16 and 32
// bits, a 1024x768 565 desktop, 64 MB display and 32 MB texture memory.
AdapterProfile DefaultAdapterProfile();

// Reads a profile from text, starting from the default: every line "key = value" replaces
// that field ("mode" and the format lists add to lists that the text then owns alone); '#'
// starts a comment. False with a reason in *error on an unknown key or a bad value.
bool ParseAdapterProfile(const std::string& text, AdapterProfile* out, std::string* error);

// Reads a profile file (at most 1 MB) at a system path.
bool LoadAdapterProfileFile(const std::string& systemPath, AdapterProfile* out, std::string* error);

// Format names as the profile text spells them ("565", "x555", "1555", "4444", "x888",
// "8888", "p8", "d16", "d24s8", "d32").
const char* PixelFormatName(PixelFormat f);
PixelFormat PixelFormatFromName(const std::string& name);

}  // namespace plat::gfx
