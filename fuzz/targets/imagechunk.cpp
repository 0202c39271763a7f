// The image chunk payload, read through a byte reader as the chunk file layer hands it over.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  if (size > 0xFFFFFFFFu) return 0;
  VxMemoryCursor cursor{data, uint32_t(size), 0};
  VxByteReader reader = VxMemoryCursorReader(&cursor);
  VxImage* image = nullptr;
  if (VxImageChunkRead(&reader, &image)) {
    fuzz::ExerciseImage(image);
    VxImageDestroy(&image);
  }
  return 0;
}
