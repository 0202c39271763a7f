/*
 * Converts single pixels between the raw layouts of PixelFormat and 32-bit ARGB, alpha in the top
 * byte. PixelToArgb shifts each field down for Widen to mask and stretch; ArgbToPixel drops the
 * low bits again, so an R5G6B5 value survives the trip to ARGB and back. No state is kept between
 * calls.
 */
#include "platform/gfx/pixels.h"

namespace plat::gfx {
namespace {

// Widens an n-bit channel to 8 bits by repeating its top bits.
uint32_t Widen(uint32_t v, int bits) {
  // Callers shift a field down but leave the higher fields above it, so they are cut off here.
  v &= (1u << bits) - 1;
  switch (bits) {
    case 1:
      return v ? 0xFF : 0;
    case 4:
      return v << 4 | v;
    case 5:
      // For example 16 gives 128 | 4 = 132, and 31 gives 248 | 7 = 255.
      return v << 3 | v >> 2;
    case 6:
      return v << 2 | v >> 4;
    default:
      return v;
  }
}

}  // namespace

bool IsColourFormat(PixelFormat f) {
  switch (f) {
    case PixelFormat::R5G6B5:
    case PixelFormat::X1R5G5B5:
    case PixelFormat::A1R5G5B5:
    case PixelFormat::A4R4G4B4:
    case PixelFormat::X8R8G8B8:
    case PixelFormat::A8R8G8B8:
    case PixelFormat::P8:
      return true;
    default:
      return false;
  }
}

bool HasAlpha(PixelFormat f) {
  return f == PixelFormat::A1R5G5B5 || f == PixelFormat::A4R4G4B4 || f == PixelFormat::A8R8G8B8 ||
         f == PixelFormat::P8;
}

uint32_t PixelToArgb(PixelFormat f, uint32_t v, const uint32_t* palette) {
  uint32_t a = 0xFF, r = 0, g = 0, b = 0;
  switch (f) {
    case PixelFormat::R5G6B5:
      r = Widen(v >> 11, 5);
      g = Widen(v >> 5, 6);
      b = Widen(v, 5);
      break;
    case PixelFormat::X1R5G5B5:
    case PixelFormat::A1R5G5B5:
      // For X1R5G5B5 the top bit is ignored and alpha stays 0xFF.
      if (f == PixelFormat::A1R5G5B5) a = Widen(v >> 15, 1);
      r = Widen(v >> 10, 5);
      g = Widen(v >> 5, 5);
      b = Widen(v, 5);
      break;
    case PixelFormat::A4R4G4B4:
      a = Widen(v >> 12, 4);
      r = Widen(v >> 8, 4);
      g = Widen(v >> 4, 4);
      b = Widen(v, 4);
      break;
    case PixelFormat::X8R8G8B8:
      return 0xFF000000u | (v & 0xFFFFFFu);
    case PixelFormat::A8R8G8B8:
      return v;
    case PixelFormat::P8:
      return palette ? palette[v & 0xFF] : 0;
    default:
      return 0;
  }
  return a << 24 | r << 16 | g << 8 | b;
}

uint32_t ArgbToPixel(PixelFormat f, uint32_t c, const uint32_t* palette) {
  uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  switch (f) {
    case PixelFormat::R5G6B5:
      // For example r = 255, g = 128, b = 64 become 31, 32 and 8, packed as 0xFC08.
      return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    case PixelFormat::X1R5G5B5:
      return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case PixelFormat::A1R5G5B5:
      // Alpha becomes one bit: 128 and above set it, 127 and below clear it.
      return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case PixelFormat::A4R4G4B4:
      return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    case PixelFormat::X8R8G8B8:
      return c & 0xFFFFFFu;
    case PixelFormat::A8R8G8B8:
      return c;
    case PixelFormat::P8: {
      if (!palette) return 0;
      uint32_t best = 0, bestDist = 0xFFFFFFFFu;
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t p = palette[i];
        int da = int(p >> 24) - int(a), dr = int((p >> 16) & 0xFF) - int(r);
        int dg = int((p >> 8) & 0xFF) - int(g), db = int(p & 0xFF) - int(b);
        // Alpha weighs as much as each colour channel; the sum is at most 4 * 255 * 255 = 260100,
        // so int holds it.
        uint32_t d = uint32_t(da * da + dr * dr + dg * dg + db * db);
        // Strictly less, so the lowest index wins among equally near entries.
        if (d < bestDist) {
          bestDist = d;
          best = i;
        }
      }
      return best;
    }
    default:
      return 0;
  }
}

}  // namespace plat::gfx
