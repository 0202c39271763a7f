// Stand-in until the roster exists: no slot holds a boat yet, no boat has a heading, and there
// is no boat to place.
#include "game/race/boat/zeplayer.h"

VxObject* ZePlayerGetObject(uint32_t) { return nullptr; }
int ZePlayerGetHeading(VxObject*, const ZeRaceProgress**, VxVector*) { return 0; }
int ZePlayerPlaceAtStart(int32_t) { return 1; }

// Stand-in until the module is built: the course loader's steps answer 1 with no work.
int ZePlayerSystemInitialize() { return 1; }
int ZePlayerSystemUninitialize() { return 1; }
int ZePoliceBoatSystemInitialize() { return 1; }
int ZePoliceBoatSystemUninitialize() { return 1; }
int ZePlayerObjectAddPlayer(const void*) { return 1; }
int ZePlayerSetStartPlace() { return 1; }
int ZePlayerLoadAllComputerControlled() { return 1; }
