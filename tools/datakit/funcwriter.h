// Function-table caches (".2df"): a little-endian u32 sample count, then the samples as f32.
// The count may be given apart from the samples, to write caches that lie about their size.
#pragma once
#include <cstdint>
#include <vector>

namespace datakit {

using Bytes = std::vector<uint8_t>;

Bytes Write2df(const std::vector<float>& samples);
Bytes Write2df(uint32_t count, const std::vector<float>& samples);

}  // namespace datakit
