// Stand-in until the player's boat is built: the rank a test sets (1); no controls to clear.
// The pause's clear of the human boat's inputs is real.
#include "game/race/boat/zehuman.h"

#include "game/race/boat/zeboat.h"

namespace {
int32_t gRank = 1;
}

void ZeHumanBoatStandInSetRank(int32_t rank) { gRank = rank; }
int32_t ZeHumanBoatGetRank() { return gRank; }
int ZeBoatClearInputFlags(VxObject*) { return 1; }

int ZeHumanBoatClearInput(VxObject* object) {
  auto* boat = reinterpret_cast<ZeBoatObject*>(object);
  if (!boat) return 0;
  boat->steerState = boat->throttleState = 0;
  boat->keyForward = boat->keyReverse = boat->keyLeft = boat->keyRight = 0;
  boat->axisSteer = 0.0f;
  boat->turboOn = 0;
  return 1;
}
