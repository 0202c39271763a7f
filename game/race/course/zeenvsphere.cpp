// Stand-in until this module is built: its open and close answer 1.
#include "game/race/course/zeenvsphere.h"

int ZeEnvSphereSystemOpen() { return 1; }
int ZeEnvSphereSystemClose() { return 1; }
