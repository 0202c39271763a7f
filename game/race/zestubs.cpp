// Stand-ins of race modules not built yet (see zerace.h).
#include <cmath>

#include "game/race/boat/zeboat.h"
#include "game/race/zerace.h"

namespace {
uint32_t gHumanType = 0;
}

// Stand-in: answers the type a test sets.
uint32_t ZeHumanBoatObjectGetType() { return gHumanType; }
void ZeHumanBoatStandInSetType(uint32_t type) { gHumanType = type; }

// Stand-ins: no engine sounds yet.
int ZeBoatSoundSystemOpen() { return 1; }
int ZeBoatSoundSystemClose() { return 1; }
int ZeBoatSoundCreate(ZeBoatObject*) { return 1; }
int ZeBoatSoundRelease(ZeBoatObject*) { return 1; }
int ZeBoatSoundPause(ZeBoatObject*) { return 1; }
int ZeBoatSoundResume(ZeBoatObject*) { return 1; }

// Stand-ins: no collision models yet; the set-up succeeds.
int ZeBoatCollisionCreateModels(ZeBoatObject*) { return 1; }
int ZeBoatCollisionDestroyModels(ZeBoatObject*) { return 1; }

// Stand-in: no physics step yet, nothing to save.
int ZeBoatSaveState(ZeBoatObject*, float) { return 1; }

// Stand-in: the thrust follows the rudder alone, turned by up to the rudder angle (positive
// rudder to the right, -x in boat space).
int ZeBoatThrustDirection(ZeBoatObject* boat, VxVector* out) {
  const float a = boat->rudder * boat->maxRudderAngleDeg * (3.14159265f / 180.0f);
  *out = {-std::sin(a), 0.0f, std::cos(a)};
  return 1;
}

// Stand-ins: no tail, wake, spray, jet trace or environment mapping yet.
int ZeBoatTailCreate(ZeBoatObject*, int32_t) { return 1; }
int ZeBoatTailReset(ZeBoatObject*) { return 1; }
int ZeBoatTailRender(ZeBoatObject*) { return 1; }
int ZeBoatTailDestroy(ZeBoatObject*) { return 1; }
int ZeBoatOldWakeReset(ZeBoatObject*) { return 1; }
int ZeBoatOldWakeRender(ZeBoatObject*) { return 1; }
int ZeBoatSprayCreate(ZeBoatObject*) { return 1; }
int ZeBoatSprayReset(ZeBoatObject*) { return 1; }
int ZeBoatSprayRender(ZeBoatObject*) { return 1; }
int ZeBoatSprayDestroy(ZeBoatObject*) { return 1; }
void* ZeJetTraceCreate() { return nullptr; }
int ZeJetTraceUpdate(void*, float, float, float, const VxVector*, const VxVector*) { return 1; }
int ZeJetTraceRender(void*) { return 1; }
int ZeJetTraceDestroy(void*) { return 1; }
int ZeBoatEnvMapCreate(ZeBoatObject*) { return 1; }
int ZeBoatEnvMapRender(ZeBoatObject*) { return 1; }
int ZeBoatEnvMapDestroy(ZeBoatObject*) { return 1; }

// Stand-in: no bot core yet to take the mass.
int CaBotSetBoatMass(float) { return 1; }
