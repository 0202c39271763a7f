// Stand-in until the shore foam is built: the modifier is registered and answers 1 to every
// message, drawing nothing.
#include "game/race/water/zewfoam.h"

#include "engine/toolkits/water/vxwaves.h"

namespace {
uint32_t Modifier(VxWavesSurface*, uint32_t, void*, void*) { return 1; }
}  // namespace

int ZeWavesFoamOpen() { return VxWavesAddModifier("Waves foam", Modifier, 1); }
int ZeWavesFoamClose() { return 1; }
