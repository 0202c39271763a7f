// Stand-in until the computer boats are built: none to reset.
#include "game/race/bots/zecompbt.h"

int ZeComputerBoatInitHumanTracking() { return 1; }
int ZeComputerBoatResetAll() { return 1; }
