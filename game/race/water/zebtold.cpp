// Stand-in until the module is built: every call answers 1 with no work.
#include "game/race/water/zebtold.h"

int ZeBToldSystemOpen() { return 1; }
int ZeBToldSystemClose() { return 1; }
