// Stand-in until the big waves are built: the modifier is registered and answers 1 to every
// message, changing no water.
#include "game/race/water/zewbig.h"

#include "engine/toolkits/water/vxwaves.h"

namespace {
uint32_t Modifier(VxWavesSurface*, uint32_t, void*, void*) { return 1; }
}  // namespace

int ZeBigWavesOpen() { return VxWavesAddModifier("Big waves", Modifier, 0); }
