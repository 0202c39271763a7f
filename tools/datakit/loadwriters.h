// The pictures of the course loading screen: the cover (DATA\LEVELS\COMMON\BIN\Cover.bmp) and
// the two sizes of the loading bar's segment (DATA\OVERLAYS\BIN\PRGBAR.bmp for the full-size
// cover, PRGBAR$.bmp for the halved one), each with a last column in the transparent colour.
#pragma once
#include <cstdint>
#include <string>

#include "tools/datakit/imagewriters.h"

namespace datakit {

// Exact in 5-6-5, so that a 16-bit screen shows them unchanged.
constexpr uint32_t kDemoCoverColour = 0x204080;
constexpr uint32_t kDemoBarColour = 0xF88000;
constexpr uint32_t kDemoBarKey = 0xAF9A41;
constexpr uint32_t kDemoBarWidth = 13, kDemoBarHeight = 10;
constexpr uint32_t kDemoSmallBarWidth = 7, kDemoSmallBarHeight = 6;

// A 24-bit bitmap of one colour, its last column in key when keyColumn is set.
Bytes SolidBmp(uint32_t width, uint32_t height, uint32_t colour, bool keyColumn = false,
               uint32_t key = kDemoBarKey);
// Writes the three pictures under folder (the data folder's parent, a system path).
bool WriteDemoLoadingPictures(const std::string& folder);

}  // namespace datakit
