// Stand-in until this module is built: its open and close answer 1.
#include "game/race/course/zetrains.h"

int ZeTrainObjectSystemOpen() { return 1; }
int ZeTrainObjectSystemClose() { return 1; }
int ZeYachtObjectSystemOpen() { return 1; }
int ZeYachtObjectSystemClose() { return 1; }
