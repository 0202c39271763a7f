// Stand-in until the cockpit is built: no display.
#include "game/race/cockpit/zecockpit.h"

int ZeCockpitSetActive(uint32_t) { return 1; }

// Stand-in: the game's open and close of this module answer 1.
int ZeCockpitSystemOpen() { return 1; }
int ZeCockpitSystemClose() { return 1; }
