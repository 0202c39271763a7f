// Gates and gate buoys of a course: pairs of floating buoys the human boat must pass between,
// in the course direction, one after the other. The gates are built from the course's gate
// splines of the current difficulty (and the bank splines, which bound each gate's outer
// line); each gate gets a left and a right buoy object that floats, can be knocked about by a
// boat and finds its way back. The human boat's crossings give gate results (0 passed,
// 1 missed) for the race rules.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxClump;
struct VxObject;

// One row of the difficulty table: the gate splines' name suffix and the buoy texture's letter.
struct ZeDifficultyLevel {
  uint32_t difficulty;
  char suffix[64];
  char letter[4];
};
// The row of a difficulty, or null for one the table does not know.
const ZeDifficultyLevel* ZeDifficultyLevelFind(uint32_t difficulty);

struct ZeGate {
  uint32_t index;  // position along the gate splines
  VxVector leftBuoy, rightBuoy;  // where the buoys float now
  VxVector leftOuter, rightOuter;  // the outer line, now
  VxVector leftOuterRest, rightOuterRest;
  VxVector normal;  // unit crossing direction, now
  VxVector normalRest;
  ZeGate* next;
  ZeGate* prev;
  float outerSide;  // side of the boat's last earlier point to the outer line
  float innerSide;  // the same to the buoy line
};

// Buoy motion states.
enum : uint32_t {
  zeBUOY_FLOATING = 0,
  zeBUOY_KNOCKED = 1,
  zeBUOY_RIGHTING = 2,
  zeBUOY_RETURNING = 3,
};

// The gate-buoy object (a collidable object on a clone of the buoy model).
struct ZeGateBuoy;

// 1 when the course has gates.
int ZeGatesIsActive();

// Opened once with the game, closed with it.
int ZeGatesSystemOpen();
int ZeGatesSystemClose();
// The course loader's steps: the build (1 also for a course without gates) and the release.
int ZeGatesSystemInitialize();
int ZeGatesSystemUninitialize();
uint32_t ZeGateBuoyObjectGetType();

// The course's first gate (null without gates); a gate's crossing by the step from earlier to
// current (1 with the result: 0 passed, 1 missed); the next gate (the last one's is the first);
// the ring arrow over a gate; a gate's side values from a position.
void* ZeGatesGetFirst();
int ZeGatesTestCrossing(void* gate, const VxVector* current, const VxVector* earlier, uint32_t* result);
void* ZeGatesGetNext(void* gate);
int ZeGatesPlaceArrow(VxObject* arrow, void* gate);
int ZeGatesInitSides(void* gate, const VxVector* position);
// Gives the clump's first mesh the buoy texture of the current difficulty: the last letter of
// its texture's name replaced by the difficulty's letter. 0 (texture kept) when that texture
// cannot be read or the difficulty is unknown.
int ZeGatesApplyDifficultyTexture(VxClump* clump);

// A buoy's state, for checks: motion state, side (1 left, 2 right), gate and the clump's
// modelling matrix. 0 for an object that is no gate buoy.
int ZeGateBuoyGetInfo(VxObject* buoy, uint32_t* state, uint32_t* side, ZeGate** gate, VxMatrix** matrix);
