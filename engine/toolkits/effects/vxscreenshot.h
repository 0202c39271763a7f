// Screen shots: the current screen, copied out of the current render driver, written as a
// 24-bit image file in the format its name's extension picks (the game and the menus use
// ".bmp").
#pragma once
#include <cstdint>

// What the driver's screen-copy command fills: rows of pitch bytes at pixels, in the display's
// own pixel format.
struct VxScreenCopyDesc {
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
  uint8_t* pixels;
};

// 1 when the file was written; 0 without a started driver, for a display format that is not
// 8, 16, 24 or 32 bits, when the screen cannot be copied or the file cannot be written.
int VxScreenShotSave(const char* fileName);
