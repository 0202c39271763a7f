// Stand-in until the land-wave lines and the lowering are built: the line set is marked built
// with no line, and the lowering's modifier answers 1 to every message, changing no water.
#include "game/race/water/zewlnd.h"

#include "engine/toolkits/water/vxwaves.h"

namespace {
ZeLandWavesLineSet gSet{};
uint32_t Modifier(VxWavesSurface*, uint32_t, void*, void*) { return 1; }
}  // namespace

int ZeLandWavesBuild(float) {
  gSet = ZeLandWavesLineSet{1, 0, nullptr};
  return 1;
}
ZeLandWavesLineSet* ZeLandWavesGetLineSet() { return &gSet; }
void ZeLandWavesFree() { gSet = ZeLandWavesLineSet{}; }

int ZeWavesLoweringOpen() { return VxWavesAddModifier("Waves lowering", Modifier, 1); }
