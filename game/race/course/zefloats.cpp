// Stand-in until this module is built: its open and close answer 1.
#include "game/race/course/zefloats.h"

int ZeFloatObjectSystemOpen() { return 1; }
int ZeFloatObjectSystemClose() { return 1; }
int ZeObstacleObjectSystemOpen() { return 1; }
int ZeObstacleObjectSystemClose() { return 1; }
int ZeWBoatFragmentObjectSystemOpen() { return 1; }
int ZeWBoatFragmentObjectSystemClose() { return 1; }
int ZeWBoatObjectSystemOpen() { return 1; }
int ZeWBoatObjectSystemClose() { return 1; }
int ZeMFloatObjectSystemOpen() { return 1; }
int ZeMFloatObjectSystemClose() { return 1; }
int ZeFinishMarkerObjectSystemOpen() { return 1; }
int ZeFinishMarkerObjectSystemClose() { return 1; }

// Stand-in until this module is built: the course loader's steps answer 1 with no work.
int ZeWBoatObjectSystemInitialize() { return 1; }
int ZeWBoatObjectSystemUninitialize() { return 1; }

// Stand-ins until the obstacles are built: no object is an obstacle, and its sound plays nothing.
uint32_t ZeObstacleObjectGetType() { return 0; }
int ZeObstacleObjectPlayHit(VxObject*, const float*, const float*, float) { return 1; }
