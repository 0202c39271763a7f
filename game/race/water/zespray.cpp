// Stand-in until the module is built: every call answers 1 with no work.
#include "game/race/water/zespray.h"

int ZeSpraySystemOpen() { return 1; }
int ZeSpraySystemClose() { return 1; }
