// Stand-in until the player's boat is built: the rank a test sets (1); no boat to clear.
#include "game/race/boat/zehuman.h"

namespace {
int32_t gRank = 1;
}

void ZeHumanBoatStandInSetRank(int32_t rank) { gRank = rank; }
int32_t ZeHumanBoatGetRank() { return gRank; }
int ZeBoatClearControls(VxObject*) { return 1; }
int ZeBoatClearInputFlags(VxObject*) { return 1; }
int ZeHumanBoatClearInput(VxObject*) { return 1; }
