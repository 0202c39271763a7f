// Stand-in until the module is built: every call answers 1 with no work.
#include "game/race/bots/card.h"

int CaRdBuildRoadData() { return 1; }
int CaRdFreeRoadData() { return 1; }
