// Height-map images: a grid of 8-bit heights as an 8-bit bitmap with a grey palette (index =
// height = grey level), or as a 24-bit grey bitmap.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/datakit/imagewriters.h"

namespace datakit {

// heights: width x height bytes, first row first (the first row of the map is the top row
// of the picture).
Bytes WriteHeightMapBmp(uint32_t width, uint32_t height, const Bytes& heights);
Bytes WriteHeightMapBmp24(uint32_t width, uint32_t height, const Bytes& heights);

}  // namespace datakit
