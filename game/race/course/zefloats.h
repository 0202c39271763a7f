// Floating course objects, obstacles, wooden boats and the finish marker: opened once with the
// game, closed with it.
#pragma once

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
