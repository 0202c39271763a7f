// Stand-in until the gates are built: no gates.
#include "game/race/course/zegates.h"

int ZeGatesIsActive() { return 0; }

// Stand-in: the game's open and close of this module answer 1.
int ZeGatesSystemOpen() { return 1; }
int ZeGatesSystemClose() { return 1; }
