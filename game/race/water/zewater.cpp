#include "game/race/water/zewater.h"

#include "engine/toolkits/water/vxwaves.h"

namespace {
ZeWaterSurface gSurface = nullptr;
}

void ZeWaterSetTestSurface(ZeWaterSurface surface) { gSurface = surface; }

int ZeWaterGetHeight(const VxVector* position, float* height, VxVector* normal) {
  if (gSurface) {
    gSurface(position, height, normal);
    return 1;
  }
  VxWavesGetHeight(position, height, normal);
  return 1;
}
