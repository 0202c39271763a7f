// Stand-in until the roster exists: no slot holds a boat yet, and no boat has a heading.
#include "game/race/boat/zeplayer.h"

VxObject* ZePlayerGetObject(uint32_t) { return nullptr; }
int ZePlayerGetHeading(VxObject*, const ZeRaceProgress**, VxVector*) { return 0; }
