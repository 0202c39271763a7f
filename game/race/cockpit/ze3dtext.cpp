// Stand-in until the race texts are built: nothing shown.
#include "game/race/cockpit/ze3dtext.h"

int Ze3DTextShowRaceResult(uint32_t) { return 1; }

// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int Ze3DTextSystemInitialize() { return 1; }
int Ze3DTextSystemUninitialize() { return 1; }
