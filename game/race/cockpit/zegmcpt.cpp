// Stand-in until the race cockpit display is built: nothing to stop or reset.
#include "game/race/cockpit/zegmcpt.h"

int ZeOutOfTrackStop() { return 1; }
int ZeGmCptReset() { return 1; }

// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int ZeGmCptSystemInitialize() { return 1; }
int ZeGmCptSystemUninitialize() { return 1; }
int ZeBorderSystemOpen() { return 1; }
int ZeBorderSystemClose() { return 1; }
