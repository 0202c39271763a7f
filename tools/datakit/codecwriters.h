// JPEG and PNG files written through libjpeg and libpng themselves, so each variant (colour
// type, bit depth, interlace, palette and transparency, grey/RGB/CMYK, progressive scans) is
// exactly the one a test asks for.
#pragma once
#include <png.h>

#include <cstdint>
#include <functional>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace datakit {

using Bytes = std::vector<uint8_t>;

// A sample of channel c at (x, y), 0..255.
using Sampler = std::function<uint8_t(uint32_t x, uint32_t y, uint32_t c)>;

struct PngSpec {
  uint32_t width = 4;
  uint32_t height = 3;
  int colourType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  int paletteCount = 0;      // colour type 3: entries i = (i * 3, i * 5, i * 7)
  int transparentCount = 0;  // colour type 3: tRNS alpha of entry i = 255 - i * 16
  int greyKey = -1;          // colour type 0: the tRNS grey sample (as sample() gives it)
  Sampler sample;            // for colour type 3 the index (kept below the palette count)
};

inline uint8_t PaletteRed(int i) { return uint8_t(i * 3); }
inline uint8_t PaletteGreen(int i) { return uint8_t(i * 5); }
inline uint8_t PaletteBlue(int i) { return uint8_t(i * 7); }
inline uint8_t PaletteAlpha(int i) { return uint8_t(255 - i * 16); }

// The PNG file of that layout (16-bit samples: the 8-bit value, then 0x5A); false when libpng
// refused the layout.
bool WritePngFile(const PngSpec& spec, Bytes* out);

// components 1 grey, 3 RGB, 4 CMYK (the samples are stored as given, Adobe style: 255 is
// no ink).
Bytes JpegFile(uint32_t width, uint32_t height, int components, const Sampler& sample,
               int quality = 95, bool progressive = false,
               const std::vector<jpeg_scan_info>* script = nullptr);

}  // namespace datakit
