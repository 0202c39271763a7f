// Stand-ins of race modules not built yet (see zerace.h).
#include <cmath>

#include "game/race/boat/zeboat.h"
#include "game/race/zerace.h"

// Stand-ins: no engine sounds yet.
int ZeBoatSoundSystemOpen() { return 1; }
int ZeBoatSoundSystemClose() { return 1; }
int ZeBoatSoundCreate(ZeBoatObject*) { return 1; }
int ZeBoatSoundRelease(ZeBoatObject*) { return 1; }
int ZeBoatSoundPause(ZeBoatObject*) { return 1; }
int ZeBoatSoundResume(ZeBoatObject*) { return 1; }

// Stand-ins: no engine sound to follow the throttle, no turbo sound to stop, no rider
// animation yet.
int ZeBoatSoundUpdate(ZeBoatObject*) { return 1; }
int ZeBoatSoundTurboStop(ZeBoatObject*) { return 1; }
int ZeRiderAnimUpdate(ZeBoatObject*, float) { return 1; }
// Stand-ins: no turbo sound, no old wake yet.
int ZeBoatSoundTurboPlay(ZeBoatObject*) { return 1; }
int ZeBToldStep(ZeBoatObject*, float) { return 1; }
// Stand-in: no big waves yet.
float ZeBigWavesGetHeight(const VxVector*) { return 0.0f; }
// Stand-ins: no tail or wake yet.
int ZeBoatTailCreate(ZeBoatObject*, int32_t) { return 1; }
int ZeBoatTailReset(ZeBoatObject*) { return 1; }
int ZeBoatTailRender(ZeBoatObject*) { return 1; }
int ZeBoatTailDestroy(ZeBoatObject*) { return 1; }
int ZeBoatOldWakeReset(ZeBoatObject*) { return 1; }
int ZeBoatOldWakeRender(ZeBoatObject*) { return 1; }
// Stand-in: no tail to follow a computer boat yet.
int ZeBoatTailUpdate(ZeBoatObject*, const VxMatrix*, const VxMatrix*, const VxVector*, const VxVector*) { return 1; }

// Stand-in: no bot core yet to take the mass.
int CaBotSetBoatMass(float) { return 1; }
