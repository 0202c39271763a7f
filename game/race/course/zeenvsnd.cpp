// Stand-in until this module is built: its open and close answer 1.
#include "game/race/course/zeenvsnd.h"

int ZeEnvSndObjectSystemOpen() { return 1; }
int ZeEnvSndObjectSystemClose() { return 1; }
