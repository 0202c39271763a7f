#include "game/race/course/zesplinevolume.h"

// Stand-in until the course environment is built: no point lies in any volume (0).
uint32_t ZeSplineVolumeIsInside(uint32_t, const VxVector*) { return 0; }

// Stand-in: the game's open and close of this module answer 1.
int ZeSplineVolumeSystemOpen() { return 1; }
int ZeSplineVolumeSystemClose() { return 1; }
