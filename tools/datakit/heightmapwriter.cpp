/*
 * Turns a height grid into grey pictures; the heights serve as palette indices or are tripled into
 * blue, green and red, so 128 shows as 0x808080 either way.
 */
#include "tools/datakit/heightmapwriter.h"

namespace datakit {

Bytes WriteHeightMapBmp(uint32_t width, uint32_t height, const Bytes& heights) {
  std::vector<uint32_t> grey(256);
  for (uint32_t i = 0; i < 256; ++i) grey[i] = i * 0x010101u;
  return WriteBmp8(width, height, grey, heights);
}

Bytes WriteHeightMapBmp24(uint32_t width, uint32_t height, const Bytes& heights) {
  Bytes pixels;
  pixels.reserve(heights.size() * 3);
  for (uint8_t h : heights) pixels.insert(pixels.end(), {h, h, h});
  return WriteBmp24(width, height, pixels);
}

}  // namespace datakit
