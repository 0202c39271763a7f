// Writers of the image files the engine reads: Windows bitmaps (8-bit palettised and 24-bit,
// bottom-up or top-down), little-endian uncompressed TIFF (with switches that produce the
// variants the reader must refuse) and the engine's raw ".img" format.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

using Bytes = std::vector<uint8_t>;

// indices: width x height, top row first; palette: 0x00RRGGBB entries (at most 256).
Bytes WriteBmp8(uint32_t width, uint32_t height, const std::vector<uint32_t>& palette,
                const Bytes& indices, bool topDown = false);
// pixels: width x height x 3 bytes in blue, green, red order, top row first.
Bytes WriteBmp24(uint32_t width, uint32_t height, const Bytes& pixels, bool topDown = false);

struct TiffOptions {
  bool bigEndian = false;
  uint16_t compression = 1;
  uint16_t bitsPerSample = 8;
  uint32_t rowsPerStrip = 0;      // 0: one strip
  bool shortStripTables = false;  // strip offsets and counts as SHORT values
};
// pixels: width x height x samples bytes in red, green, blue (, alpha) order, top row first.
Bytes WriteTiff(uint32_t width, uint32_t height, uint32_t samples, const Bytes& pixels,
                const TiffOptions& options = {});

// format: bits per pixel, alpha, red, green, blue masks; levels: the bytes of each level.
Bytes WriteImg(uint32_t width, uint32_t height, const uint32_t format[5],
               const std::vector<Bytes>& levels);

bool WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace datakit
