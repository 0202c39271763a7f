// Stand-in until the engine rotation is built: nothing to reset.
#include "game/race/boat/zeengrot.h"

int ZeEngineRotationReset(VxObject*) { return 1; }
