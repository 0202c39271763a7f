// Stand-in until this module is built: its open and close answer 1.
#include "game/race/boat/zecollide.h"

int ZeBoatCollisionSystemOpen() { return 1; }
int ZeBoatCollisionSystemClose() { return 1; }
int ZeMaterialSystemOpen() { return 1; }
int ZeMaterialSystemClose() { return 1; }
