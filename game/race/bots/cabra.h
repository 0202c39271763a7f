// The ramp table of the computer boats: the entry edges of the course's ramps (splines named
// "TramplinEntry") in road coordinates, in ascending order of road distance. Built after the
// road.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct CaRamp {
  float firstLateral, firstDistance;
  float secondLateral, secondDistance;
  uint32_t firstDot;
  VxVector normal;  // horizontal unit (dz, 0, -dx) of the edge from the first end to the second
  VxVector firstPoint, secondPoint;  // world
};

// 1 built (also with no ramps), 0 when the table cannot be allocated.
int CaBRaBuildTramplinsData();
int CaBRaFreeTramplinsData();

int CaBRaIsBuilt();
int32_t CaBRaGetCount();
const CaRamp* CaBRaGet(int32_t index);
