/*
 * Serialises a table as a count word, then each float's raw bits; shifting the bytes out one by
 * one makes the file little-endian on any host.
 */
#include "tools/datakit/funcwriter.h"

#include <cstring>

namespace datakit {
namespace {

void Put32(Bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

Bytes Write2df(const std::vector<float>& samples) {
  return Write2df(uint32_t(samples.size()), samples);
}

Bytes Write2df(uint32_t count, const std::vector<float>& samples) {
  Bytes out;
  Put32(&out, count);
  for (float f : samples) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(&out, bits);
  }
  return out;
}

}  // namespace datakit
