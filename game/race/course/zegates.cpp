// Stand-in until the gates are built: no gates.
#include "game/race/course/zegates.h"

int ZeGatesIsActive() { return 0; }
