// Stand-in until the module is built: every call answers 1 with no work.
#include "game/race/water/zebtail.h"

int ZeBTailSystemOpen() { return 1; }
int ZeBTailSystemClose() { return 1; }
