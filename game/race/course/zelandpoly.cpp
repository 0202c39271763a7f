// Stand-in until this module is built: its open and close answer 1.
#include "game/race/course/zelandpoly.h"

int ZeLandPolySystemOpen() { return 1; }
int ZeLandPolySystemClose() { return 1; }

// Stand-in until this module is built: the course loader's steps answer 1 with no work.
int ZeLandPolysBindAll() { return 1; }
int ZeLandPolysUnbindAll() { return 1; }
