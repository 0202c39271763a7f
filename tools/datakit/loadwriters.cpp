/*
 * Paints the loading screen's pictures as flat colours and writes them once both folders exist.
 * The && chain keeps that order and stops at the first failure.
 */
#include "tools/datakit/loadwriters.h"

#include "tools/datakit/levelwriters.h"

namespace datakit {

Bytes SolidBmp(uint32_t width, uint32_t height, uint32_t colour, bool keyColumn, uint32_t key) {
  Bytes px;
  // Widened to size_t before multiplying, so that the product is not cut to 32 bits.
  px.reserve(size_t(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t c = keyColumn && x + 1 == width ? key : colour;
      // Lowest byte first: the bar colour 0xF88000 is stored as 00, 80, F8. With a width of 13,
      // the key column is x = 12.
      px.push_back(uint8_t(c));
      px.push_back(uint8_t(c >> 8));
      px.push_back(uint8_t(c >> 16));
    }
  return WriteBmp24(width, height, px);
}

bool WriteDemoLoadingPictures(const std::string& folder) {
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  const std::string common = dir + "DATA/LEVELS/COMMON/BIN";
  const std::string overlays = dir + "DATA/OVERLAYS/BIN";
  return MakeFolderPath(common) && MakeFolderPath(overlays) &&
         WriteFileBytes(common + "/Cover.bmp", SolidBmp(640, 480, kDemoCoverColour)) &&
         WriteFileBytes(overlays + "/PRGBAR.bmp",
                        SolidBmp(kDemoBarWidth, kDemoBarHeight, kDemoBarColour, true)) &&
         WriteFileBytes(overlays + "/PRGBAR$.bmp",
                        SolidBmp(kDemoSmallBarWidth, kDemoSmallBarHeight, kDemoBarColour, true));
}

}  // namespace datakit
