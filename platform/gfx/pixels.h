// Pixel formats of the software display and a view of locked pixels: the one shape in
// which surfaces hand memory to the 2D blitter and the 3D device. Also the conversions
// between a format's raw pixel value and 32-bit ARGB.
#pragma once
#include <cstdint>

namespace plat::gfx {

enum class PixelFormat : uint8_t {
  Unknown,
  R5G6B5,  // 16-bit, the default colour target
  X1R5G5B5,
  A1R5G5B5,
  A4R4G4B4,
  X8R8G8B8,
  A8R8G8B8,
  P8,     // 8-bit indices into a 256-entry ARGB palette
  D16,    // depth only
  D24S8,  // 24-bit depth, 8-bit stencil in the top byte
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

// Raw pixel value (the low BytesPerPixel bytes, little-endian) at p.
inline uint32_t LoadPixel(const uint8_t* p, int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1:
      return p[0];
    case 2:
      return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 4:
      return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    default:
      return 0;
  }
}

inline void StorePixel(uint8_t* p, int bytesPerPixel, uint32_t v) {
  switch (bytesPerPixel) {
    case 4:
      p[3] = uint8_t(v >> 24);
      p[2] = uint8_t(v >> 16);
      [[fallthrough]];
    case 2:
      p[1] = uint8_t(v >> 8);
      [[fallthrough]];
    case 1:
      p[0] = uint8_t(v);
      break;
    default:
      break;
  }
}

// True for the formats that hold colour (not depth, not Unknown).
bool IsColourFormat(PixelFormat f);
// True when the format carries alpha (A1R5G5B5, A4R4G4B4, A8R8G8B8; P8 through its palette).
bool HasAlpha(PixelFormat f);

// Raw value to ARGB. Narrow channels widen by repeating their top bits, so full intensity
// stays full; formats without alpha give alpha 0xFF. P8 looks the index up in the palette
// (0 without one). Depth formats give 0.
uint32_t PixelToArgb(PixelFormat f, uint32_t raw, const uint32_t* palette = nullptr);
// ARGB to raw value: channels are cut to the format's width (truncation). P8 picks the
// nearest palette entry (index 0 without a palette). Depth formats give 0.
uint32_t ArgbToPixel(PixelFormat f, uint32_t argb, const uint32_t* palette = nullptr);

}  // namespace plat::gfx
