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

// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int Ze123GoSystemStart() { return 1; }
int Ze123GoSystemStop() { return 1; }
