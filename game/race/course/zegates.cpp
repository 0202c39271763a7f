// Stand-in until the gates are built: no gates.
#include "game/race/course/zegates.h"

int ZeGatesIsActive() { return 0; }

// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int ZeGatesSystemInitialize() { return 1; }
int ZeGatesSystemUninitialize() { return 1; }
