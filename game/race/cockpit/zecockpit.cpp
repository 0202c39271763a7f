// Stand-in until the cockpit is built: no display.
#include "game/race/cockpit/zecockpit.h"

int ZeCockpitSetActive(uint32_t) { return 1; }
