// Spline volumes of the course: the level polygons (tunnels and other areas) a point can be
// tested against.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

// Non-zero when a level polygon of that id holds the point (tested in the x-z plane).
uint32_t ZeSplineVolumeIsInside(uint32_t polygonId, const VxVector* point);

// Opened once with the game, closed with it.
int ZeSplineVolumeSystemOpen();
int ZeSplineVolumeSystemClose();
