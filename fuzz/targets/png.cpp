// PNG pictures: the bytes through the image library's PNG codec (header, decoding of every
// colour type, conversion, writing and reading back).
#include "fuzz/v5module.h"
#include "v5/core/v5client.h"
#include "v5/image/v5png.h"
#include "v5/image/v5rasterrw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::V5Open();
  // One codec for the process, as the library keeps one.
  static IVxRasterRW* codec = [] {
    IVxRasterRW* c = nullptr;
    V5CreateInstance(CLSID_VxRasterRWPng, nullptr, 0, IID_IVxRasterRW,
                     reinterpret_cast<void**>(&c));
    return c;
  }();
  if (!codec) __builtin_trap();
  fuzz::V5HeapBalance balance;
  fuzz::V5ExerciseCodec(codec, data, size);
  return 0;
}
