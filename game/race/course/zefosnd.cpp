// Stand-in until this module is built: its open and close answer 1.
#include "game/race/course/zefosnd.h"

int ZeFOSndSystemOpen() { return 1; }
int ZeFOSndSystemClose() { return 1; }
