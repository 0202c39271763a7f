// Pixel formats of the software display and a view of locked pixels: the one shape in
// which surfaces hand memory to the 2D blitter and the 3D device.
#pragma once
#include <cstdint>

namespace plat::gfx {

enum class PixelFormat : uint8_t {
  Unknown,
  R5G6B5,     // 16-bit, the default colour target
  X1R5G5B5,
  A1R5G5B5,
  A4R4G4B4,
  X8R8G8B8,
  A8R8G8B8,
  P8,         // 8-bit indices into a 256-entry ARGB palette
  D16,        // depth only
  D24S8,      // 24-bit depth, 8-bit stencil in the top byte
  D32,
};

constexpr int BytesPerPixel(PixelFormat f) {
  switch (f) {
    case PixelFormat::R5G6B5:
    case PixelFormat::X1R5G5B5:
    case PixelFormat::A1R5G5B5:
    case PixelFormat::A4R4G4B4:
    case PixelFormat::D16:
      return 2;
    case PixelFormat::X8R8G8B8:
    case PixelFormat::A8R8G8B8:
    case PixelFormat::D24S8:
    case PixelFormat::D32:
      return 4;
    case PixelFormat::P8:
      return 1;
    default:
      return 0;
  }
}

// Locked pixels: row y starts at bits + y * pitch (pitch in bytes, at least width * bpp).
struct PixelView {
  uint8_t* bits = nullptr;
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
  PixelFormat format = PixelFormat::Unknown;
  const uint32_t* palette = nullptr;  // 256 ARGB entries for P8, else null
};

}  // namespace plat::gfx
