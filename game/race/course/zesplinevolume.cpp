#include "game/race/course/zesplinevolume.h"

// Stand-in until the course environment is built: no point lies in any volume (0).
uint32_t ZeSplineVolumeIsInside(uint32_t, const VxVector*) { return 0; }

// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int ZeSplineVolumeSystemStart() { return 1; }
int ZeSplineVolumeSystemStop() { return 1; }
