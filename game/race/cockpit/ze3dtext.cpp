// Stand-in until the race texts are built: nothing shown.
#include "game/race/cockpit/ze3dtext.h"

int Ze3DTextShowRaceResult(uint32_t) { return 1; }
