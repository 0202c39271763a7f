// Stand-in until the gate signs are built: a count of lamps, nothing drawn.
#include "game/race/cockpit/zegatesn.h"

namespace {
uint32_t gCount = 3, gLit = 3;
}

void ZeGateSignsStandInSetCount(uint32_t lamps) { gCount = gLit = lamps; }
uint32_t ZeGateSignsStandInGetLit() { return gLit; }

int ZeGateSignsReset() {
  gLit = gCount;
  return 1;
}

int ZeGateSignsOnGatePassed() {
  if (gLit < gCount) ++gLit;
  return 1;
}

int ZeGateSignsOnFault() {
  if (gLit) --gLit;
  return gLit ? 1 : 0;
}
