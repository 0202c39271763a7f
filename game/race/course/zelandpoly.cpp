// Stand-in until this module is built: its open and close answer 1.
#include "game/race/course/zelandpoly.h"

int ZeLandPolySystemOpen() { return 1; }
int ZeLandPolySystemClose() { return 1; }
