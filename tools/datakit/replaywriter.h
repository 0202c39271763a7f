// Replay files: "FSFS" "FBFB" header "FEFE", frames of "FNFN" "FBFB" number time count
// actions "FEFE", and "FLFL". The count is written as given, so files can claim more actions
// than they hold.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace datakit {

using Bytes = std::vector<uint8_t>;

struct ReplayFrame {
  uint32_t number = 0;
  uint32_t time = 0;                             // engine ms
  std::vector<std::array<uint32_t, 4>> actions;  // action, device, time, data
  int64_t count = -1;                            // the count field; -1 writes the number of actions
};

// end = false leaves the "FLFL" out.
Bytes WriteReplay(const std::vector<ReplayFrame>& frames, const Bytes& header = {},
                  bool end = true);

}  // namespace datakit
