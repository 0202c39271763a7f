// Stand-in until the race cockpit display is built: nothing to stop or reset.
#include "game/race/cockpit/zegmcpt.h"

int ZeOutOfTrackStop() { return 1; }
int ZeGmCptReset() { return 1; }

// Stand-in: the game's open and close of this module answer 1.
int ZeGmCptSystemOpen() { return 1; }
int ZeGmCptSystemClose() { return 1; }
