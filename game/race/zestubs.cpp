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
// Stand-in: no turbo sound yet.
int ZeBoatSoundTurboPlay(ZeBoatObject*) { return 1; }
// Stand-in: no big waves yet.
// Stand-ins: no spray yet; the block never shows the landing size.
int ZeBoatSprayEmit(ZeBoatObject*, const ZeBoatSprayRecord*) { return 1; }
int ZeBoatSprayEnterWater(ZeBoatObject*) { return 1; }
int ZeBoatSprayLeaveWater(ZeBoatObject*) { return 1; }
int ZeBoatSprayAtLandingSize(ZeBoatObject*) { return 0; }

// Stand-ins: no spray or jet trace yet.
int ZeBoatSprayCreate(ZeBoatObject*) { return 1; }
int ZeBoatSprayReset(ZeBoatObject*) { return 1; }
int ZeBoatSprayRender(ZeBoatObject*) { return 1; }
int ZeBoatSprayDestroy(ZeBoatObject*) { return 1; }
void* ZeJetTraceCreate() { return nullptr; }
int ZeJetTraceUpdate(void*, float, float, float, const VxVector*, const VxVector*) { return 1; }
int ZeJetTraceRender(void*) { return 1; }
int ZeJetTraceDestroy(void*) { return 1; }

// Stand-in: no bot core yet to take the mass.
int CaBotSetBoatMass(float) { return 1; }
