// Stand-in until the gates are built: no gates.
#include "game/race/course/zegates.h"

int ZeGatesIsActive() { return 0; }

// Stand-in: the game's open and close of this module answer 1.
int ZeGatesSystemOpen() { return 1; }
int ZeGatesSystemClose() { return 1; }
// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int ZeGatesSystemInitialize() { return 1; }
int ZeGatesSystemUninitialize() { return 1; }

// Stand-ins until the gates are built: no gate to start at, no crossing, no next gate,
// nothing to place or set.
void* ZeGatesGetFirst() { return nullptr; }
int ZeGatesTestCrossing(void*, const VxVector*, const VxVector*, uint32_t*) { return 0; }
void* ZeGatesGetNext(void*) { return nullptr; }
int ZeGatesPlaceArrow(VxObject*, void*) { return 1; }
int ZeGatesInitSides(void*, const VxVector*) { return 1; }
