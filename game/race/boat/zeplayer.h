// The racers' roster: slot 0 is the player's boat, the others the computer boats.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxObject;
struct ZeRaceProgress;

VxObject* ZePlayerGetObject(uint32_t slot);
// The boat's progress along the route and its forward row; 0 when it has none.
int ZePlayerGetHeading(VxObject* boat, const ZeRaceProgress** progress, VxVector* forward);
