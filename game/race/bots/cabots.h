// Computer-boat core and race bookkeeping.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

// The bookkeeping opened and closed with the road module.
int CaBotsSystemOpen();
int CaBotsSystemClose();

int CaBotsPrepareStart();
int CaBotsStartRace();
int CaBotsSetNumberOfLaps(int32_t laps);

// The course loader's steps.
int CaBotsLoadLevelParams();

// The player's place on the start grid, and the computer boats ahead of the player.
int CaBotsSetHumanPlace(int32_t place);
int CaBotsCountAheadOfHuman();
// Stand-in: the computer boats ahead of the player that a test sets (0).
void CaBotsStandInSetAheadOfHuman(int32_t count);
// The player's grid point and heading; 0 when there is none.
int CaBotsHumanStartPoint(VxVector* position, VxVector* direction);
