// Stand-in until the cockpit is built: no display.
#include "game/race/cockpit/zecockpit.h"

int ZeCockpitSetActive(uint32_t) { return 1; }

// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int ZeCockpitSystemInitialize(VxCameraObject*) { return 1; }
int ZeCockpitSystemUninitialize() { return 1; }
