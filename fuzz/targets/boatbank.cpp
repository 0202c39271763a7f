// The engine-sound bank "boat.rlb": the bytes parsed as text, and written as the bank and read
// through the search folders; both reads must agree, hold at most sixteen rows of finite
// numbers with volumes in 0..1, and every layer's curve must give finite values anywhere.
#include <cmath>
#include <cstring>

#include "fuzz/harness.h"
#include "game/race/boat/zeengsnd.h"
#include "platform/files.h"

namespace {

void Check(const ZeBoatSound& s) {
  for (uint32_t l = 0; l < zeBOAT_SOUND_LAYERS; ++l) {
    for (uint32_t p = 0; p < zeBOAT_SOUND_POINTS; ++p)
      if (!std::isfinite(s.speed[l][p]) || !std::isfinite(s.frequency[l][p]) ||
          !(s.volume[l][p] >= 0.0f && s.volume[l][p] <= 1.0f))
        __builtin_trap();
    for (float f : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f, 1e30f, NAN}) {
      float volume = 0.0f, hz = 0.0f;
      if (ZeBoatSoundCurve(&s, l, f, &volume, &hz) &&
          (!(volume >= 0.0f && volume <= 1.0f) || !std::isfinite(hz)))
        __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EngineOpen();
  if (size > 0x10000) return 0;
  ZeBoatSound parsed{};
  const uint32_t rows = ZeBoatSoundBankParse(reinterpret_cast<const char*>(data), size, &parsed);
  if (rows > 16) __builtin_trap();
  Check(parsed);
  if (fuzz::WriteScratchFile("boat.rlb", data, size).empty()) return 0;
  plat::PathCacheClear();
  ZeBoatSound loaded{};
  if (ZeBoatSoundBankLoad(&loaded) != int32_t(rows)) __builtin_trap();
  if (std::memcmp(&loaded, &parsed, sizeof loaded) != 0) __builtin_trap();
  return 0;
}
