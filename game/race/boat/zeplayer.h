// The player roster: the racers' boats by slot, placed at their starts.
#pragma once
#include <cstdint>

// Puts the boat of the roster slot at its start.
int ZePlayerPlaceAtStart(int32_t slot);
