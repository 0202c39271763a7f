/*
 * Builds a replay in memory by appending to one byte vector, so the file's layout is just the
 * order of the pushes.
 */
#include "tools/datakit/replaywriter.h"

namespace datakit {
namespace {

void Marker(Bytes& out, const char* m) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(m[i]));
}
void U32(Bytes& out, uint32_t v) {
  // Least significant byte first on any host: 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

Bytes WriteReplay(const std::vector<ReplayFrame>& frames, const Bytes& header, bool end) {
  Bytes out;
  Marker(out, "FSFS");
  Marker(out, "FBFB");
  out.insert(out.end(), header.begin(), header.end());
  Marker(out, "FEFE");
  for (const ReplayFrame& f : frames) {
    Marker(out, "FNFN");
    Marker(out, "FBFB");
    U32(out, f.number);
    U32(out, f.time);
    // Being 64-bit, count can carry a full 32-bit value beside its negative default.
    U32(out, f.count < 0 ? uint32_t(f.actions.size()) : uint32_t(f.count));
    for (const auto& a : f.actions)
      for (uint32_t w : a) U32(out, w);
    Marker(out, "FEFE");
  }
  if (end) Marker(out, "FLFL");
  return out;
}

}  // namespace datakit
