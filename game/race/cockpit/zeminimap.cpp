// Stand-in until the mini-map is built: a toggle is only counted.
#include "game/race/cockpit/zeminimap.h"

namespace {
uint32_t gToggles = 0;
}

int ZeMiniMapToggle() {
  ++gToggles;
  return 1;
}

uint32_t ZeMiniMapStandInCount() { return gToggles; }
