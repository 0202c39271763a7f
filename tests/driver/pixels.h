// Pixel constants shared by the driver tests: the 16-bit 565 format of the targets and the
// textures, its pure colours, and the same colours as 32-bit ARGB words.
#pragma once
#include <cstdint>

#include "engine/graphics/vximage.h"

namespace testdraw {

const VxPixelFormat k565 = {16, 0, 0xF800, 0x07E0, 0x001F};
const VxPixelFormat k8888 = {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF};

constexpr uint16_t kRed565 = 0xF800, kGreen565 = 0x07E0, kBlue565 = 0x001F;

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

}  // namespace testdraw
