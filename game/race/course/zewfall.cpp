// Stand-in until this module is built: its open and close answer 1.
#include "game/race/course/zewfall.h"

int ZeWFallSystemOpen() { return 1; }
int ZeWFallSystemClose() { return 1; }
