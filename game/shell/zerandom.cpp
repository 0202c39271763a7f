#include "game/shell/zerandom.h"

#include <ctime>

namespace {

uint64_t g_state = 0;
int g_fixed = 0;
uint32_t g_fixedSeed = 0;

}  // namespace

void ZeRandomSeed(uint32_t seed) { g_state = seed; }

// A 64-bit counter mixed into 32 bits: every seed, 0 included, gives a full-period sequence.
uint32_t ZeRandomNext() {
  uint64_t z = (g_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return uint32_t((z ^ (z >> 31)) >> 32);
}

void ZeRandomSeedDefault() {
  ZeRandomSeed(g_fixed ? g_fixedSeed : uint32_t(std::time(nullptr)));
}

void ZeRandomFixSeed(int fixed, uint32_t seed) {
  g_fixed = fixed ? 1 : 0;
  g_fixedSeed = seed;
}
