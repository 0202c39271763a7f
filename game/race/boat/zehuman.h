// The human player's boat: its controls and its rank in the race.
#pragma once
#include <cstdint>

struct VxObject;

// The human boat's place in the race (1 = first).
int32_t ZeHumanBoatGetRank();
// Clears the steering and throttle inputs, and the input flags, of a boat.
int ZeBoatClearControls(VxObject* boat);
int ZeBoatClearInputFlags(VxObject* boat);
// Clears what a paused boat would go on with: steer and throttle states, keys, axis, turbo.
int ZeHumanBoatClearInput(VxObject* boat);

// Stand-in: the rank answered.
void ZeHumanBoatStandInSetRank(int32_t rank);
