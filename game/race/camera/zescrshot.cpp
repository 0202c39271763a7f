// Stand-in until the module is built: every call answers 1 with no work.
#include "game/race/camera/zescrshot.h"

int ZeScreenShotSystemOpen() { return 1; }
int ZeScreenShotSystemClose() { return 1; }
