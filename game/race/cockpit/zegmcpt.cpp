// Stand-in until the race cockpit display is built: nothing to stop or reset.
#include "game/race/cockpit/zegmcpt.h"

int ZeOutOfTrackStop() { return 1; }
int ZeGmCptReset() { return 1; }
