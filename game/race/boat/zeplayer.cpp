// Stand-in until the roster exists: no slot holds a boat yet, no boat has a heading, and there
// is no boat to place.
#include "game/race/boat/zeplayer.h"

VxObject* ZePlayerGetObject(uint32_t) { return nullptr; }
int ZePlayerGetHeading(VxObject*, const ZeRaceProgress**, VxVector*) { return 0; }
int ZePlayerPlaceAtStart(int32_t) { return 1; }

// Stand-in: the game's open and close of this module answer 1.
int ZePlayerSystemOpen() { return 1; }
int ZePlayerSystemClose() { return 1; }
