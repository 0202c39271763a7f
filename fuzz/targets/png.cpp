// PNG pictures: the bytes through the image library's PNG codec (header, decoding of every
// colour type, conversion, writing and reading back). The input's chunk check sums are put
// right first (each chunk whose length fits), so that mutations reach the decoder rather
// than stopping at a check sum (the tests cover a wrong one).
#include <zlib.h>

#include <vector>

#include "fuzz/v5module.h"
#include "v5/image/v5png.h"

namespace {

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void FixCheckSums(std::vector<uint8_t>& png) {
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t length = Be32(&png[at]);
    if (length > png.size() - at - 12) return;
    uLong crc = crc32(0L, &png[at + 4], uInt(length + 4));
    uint8_t* sum = &png[at + 8 + length];
    for (int i = 0; i < 4; ++i) sum[i] = uint8_t(crc >> (24 - 8 * i));
    at += 12 + size_t(length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> fixed(data, data + size);
  FixCheckSums(fixed);
  fuzz::V5CodecInput(CLSID_VxRasterRWPng, fixed.data(), fixed.size());
  return 0;
}
