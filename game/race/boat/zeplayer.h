// The racers' roster: slot 0 is the player's boat, the others the computer boats, each placed
// at its start.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxObject;
struct ZeRaceProgress;

VxObject* ZePlayerGetObject(uint32_t slot);
// The boat's progress along the route and its forward row; 0 when it has none.
int ZePlayerGetHeading(VxObject* boat, const ZeRaceProgress** progress, VxVector* forward);
// Puts the boat of the roster slot at its start.
int ZePlayerPlaceAtStart(int32_t slot);

// Opened once with the game, closed with it.
int ZePlayerSystemOpen();
int ZePlayerSystemClose();
