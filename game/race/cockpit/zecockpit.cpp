// Stand-in until the cockpit is built: no display.
#include "game/race/cockpit/zecockpit.h"

int ZeCockpitSetActive(uint32_t) { return 1; }

// Stand-in: the game's open and close of this module answer 1.
int ZeCockpitSystemOpen() { return 1; }
int ZeCockpitSystemClose() { return 1; }
// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int ZeCockpitSystemInitialize(VxCameraObject*) { return 1; }
int ZeCockpitSystemUninitialize() { return 1; }
