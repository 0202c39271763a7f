// Stand-in until the engine rotation is built: nothing to reset.
#include "game/race/boat/zeengrot.h"

int ZeEngineRotationReset(VxObject*) { return 1; }

// Stand-in: the game's open and close of this module answer 1.
int ZeEngineRotationSystemOpen() { return 1; }
int ZeEngineRotationSystemClose() { return 1; }
