// Stand-in until the countdown is built: over after the set number of updates (0: at once).
#include "game/race/cockpit/ze123go.h"

namespace {
uint32_t gTurns = 0, gLeft = 0;
}

void Ze123GoStandInSetTurns(uint32_t turns) { gTurns = turns; }

int Ze123GoCountdownStart() {
  gLeft = gTurns;
  return 1;
}

int Ze123GoCountdownUpdate() {
  if (!gLeft) return 0;
  --gLeft;
  return 1;
}
