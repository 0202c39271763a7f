// The image file targets share one body: the bytes are served as "FUZZ" + extension through
// an opener over memory and loaded the way the game loads an image file (the data stream with
// level and mask files, the format found by content), then used as the game uses images.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzz {

int FuzzImageFile(const char* extension, const uint8_t* data, size_t size);

}  // namespace fuzz
