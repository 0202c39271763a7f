// Stand-in until this module is built: its open and close answer 1.
#include "game/race/boat/zeboat.h"

int ZeBoatObjectSystemOpen() { return 1; }
int ZeBoatObjectSystemClose() { return 1; }
