// The water under the race: every height the race asks for goes through here, so tests can
// put their own surface under the boats.
#pragma once
#include "engine/core/vxalgebra.h"

// Height of the water under position's x and z and the surface normal there (not normalised,
// pointing up out of the water). 1.
int ZeWaterGetHeight(const VxVector* position, float* height, VxVector* normal);

// A surface of the caller's in place of the waves; null gives the waves back.
using ZeWaterSurface = void (*)(const VxVector* position, float* height, VxVector* normal);
void ZeWaterSetTestSurface(ZeWaterSurface surface);
