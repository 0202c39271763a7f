// JPEG pictures, as the game reads its JPEG textures: the bytes through the image library's
// JPEG codec (header, decoding, conversion, writing and reading back).
#include "fuzz/v5module.h"
#include "v5/image/v5jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::V5CodecInput(CLSID_VxRasterRWJpeg, data, size);
  return 0;
}
