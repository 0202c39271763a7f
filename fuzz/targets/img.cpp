// Image files of the ".img" kind, loaded as the game loads an image file.
#include "fuzz/harness.h"
#include "fuzz/imagefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::FuzzImageFile(".img", data, size);
}
