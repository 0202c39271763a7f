#include "engine/core/vxrandom.h"

#include <array>
#include <cmath>

namespace {

constexpr int kRingSize = 63;
constexpr int kStartI = 62;
constexpr int kStartJ = 30;

// Fixed seed words, made once by a 64-bit mixing function so that they are well spread.
// Any change here changes every recorded replay.
constexpr std::array<uint32_t, kRingSize> MakeSeeds() {
  std::array<uint32_t, kRingSize> seeds{};
  uint64_t s = 0x4252583252414345ull;
  for (auto& w : seeds) {
    s += 0x9E3779B97F4A7C15ull;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    w = uint32_t((z ^ (z >> 31)) >> 16);
  }
  seeds[0] |= 1;  // at least one odd word, or the low bits never move
  return seeds;
}
constexpr std::array<uint32_t, kRingSize> kSeeds = MakeSeeds();

struct RandomState {
  std::array<uint32_t, kRingSize> ring = kSeeds;
  int i = kStartI;
  int j = kStartJ;
} g_random;

}  // namespace

void VxRandomReset() { g_random = RandomState{}; }

uint32_t VxRandomNext() {
  uint32_t v = g_random.ring[g_random.i] + g_random.ring[g_random.j];
  g_random.ring[g_random.i] = v;
  if (--g_random.i < 0) g_random.i = kRingSize - 1;
  if (--g_random.j < 0) g_random.j = kRingSize - 1;
  return v;
}

int32_t VxRandomInt(int32_t low, int32_t high) {
  uint32_t next = VxRandomNext();
  uint32_t range = uint32_t(high) - uint32_t(low);
  if (range == 0) return low;
  return int32_t(next % range + uint32_t(low));
}

float VxRandomFloat(float low, float high) { return VxRandomScaleFloat(VxRandomNext(), low, high); }

float VxRandomScaleFloat(uint32_t value, float low, float high) {
  float r = float(value) * 2.3283064e-10f * (high - low) + low;
  // The conversion rounds the largest values up to 2^32, and the last additions round
  // too, so the result can land on (or past) high: step back to the nearest float below.
  if (high > low && !(r < high)) return std::nextafter(high, low);
  if (high < low && !(r > high)) return std::nextafter(high, low);
  return r;
}
