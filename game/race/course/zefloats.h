// Floating course objects, obstacles, wooden boats and the finish marker: opened once with the
// game, closed with it.
#pragma once
#include <cstdint>

struct VxObject;

int ZeFloatObjectSystemOpen();
int ZeFloatObjectSystemClose();
int ZeObstacleObjectSystemOpen();
int ZeObstacleObjectSystemClose();
int ZeWBoatFragmentObjectSystemOpen();
int ZeWBoatFragmentObjectSystemClose();
int ZeWBoatObjectSystemOpen();
int ZeWBoatObjectSystemClose();
int ZeMFloatObjectSystemOpen();
int ZeMFloatObjectSystemClose();
int ZeFinishMarkerObjectSystemOpen();
int ZeFinishMarkerObjectSystemClose();

// The course loader's steps.
int ZeWBoatObjectSystemInitialize();
int ZeWBoatObjectSystemUninitialize();

// The obstacle class, and an obstacle's own hit sound at a place with a frequency factor.
uint32_t ZeObstacleObjectGetType();
int ZeObstacleObjectPlayHit(VxObject* obstacle, const float position[3], const float velocity[3],
                            float frequency);
