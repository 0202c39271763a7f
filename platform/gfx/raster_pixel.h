// Pixel arithmetic shared by the rasterizer and the texture decoder: unpacking the colour
// formats to ARGB 8888 (bits replicated), packing back (truncated), 8-bit channel products.
#pragma once
#include <cstdint>

#include "platform/gfx/pixels.h"

namespace plat::gfx::raster {

inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Expand4(uint32_t v) { return (v << 4) | v; }

inline uint32_t From565(uint32_t p) {
  return 0xFF000000u | Expand5((p >> 11) & 31) << 16 | Expand6((p >> 5) & 63) << 8 |
         Expand5(p & 31);
}
inline uint32_t From555(uint32_t p) {
  return 0xFF000000u | Expand5((p >> 10) & 31) << 16 | Expand5((p >> 5) & 31) << 8 |
         Expand5(p & 31);
}
inline uint32_t From1555(uint32_t p) {
  return ((p & 0x8000) ? 0xFF000000u : 0u) | Expand5((p >> 10) & 31) << 16 |
         Expand5((p >> 5) & 31) << 8 | Expand5(p & 31);
}
inline uint32_t From4444(uint32_t p) {
  return Expand4((p >> 12) & 15) << 24 | Expand4((p >> 8) & 15) << 16 |
         Expand4((p >> 4) & 15) << 8 | Expand4(p & 15);
}
inline uint32_t To565(uint32_t c) {
  return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
}
inline uint32_t To555(uint32_t c) {
  return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F);
}

// round(a * b / 255) for 8-bit a and b (and sums of such products up to 2 * 255 * 255).
inline uint32_t Div255(uint32_t x) { return (x + 127) / 255; }

}  // namespace plat::gfx::raster
