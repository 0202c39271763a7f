// Stand-in until the module is built: every call answers 1 with no work.
#include "game/race/cockpit/ze2dtext.h"

int Ze2DTextSystemOpen() { return 1; }
int Ze2DTextSystemClose() { return 1; }
