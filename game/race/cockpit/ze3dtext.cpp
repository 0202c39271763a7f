// Stand-in until the race texts are built: nothing shown.
#include "game/race/cockpit/ze3dtext.h"

int Ze3DTextShowRaceResult(uint32_t) { return 1; }

// Stand-in: the game's open and close of this module answer 1.
int Ze3DTextSystemOpen() { return 1; }
int Ze3DTextSystemClose() { return 1; }
