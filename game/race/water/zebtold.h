// The player boat's wake: two rings of cross records laid behind the hull at the waterline.
// The foam ring is drawn as short-lived spreading strips; the lowering ring is never drawn but
// gives the triangles under which the water is pushed down. The wake advances with the
// physics sub-steps of the human boat, on a clock of its own.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxImmMesh;
struct ZeBoatObject;

constexpr uint32_t zeWAKE_SECTIONS = 20;
constexpr uint32_t zeWAKE_RECORDS = 100;
constexpr uint32_t zeWAKE_PRIORITY_FOAM = 32797;

struct ZeWakeRecord {
  float birth;
  uint32_t active;
  VxVector point, side1, side2;
  float speedA, decelA, speedB, decelB;
  VxVector stern;
  VxVector arm1[5], arm2[5];  // start, three between, end
  float height1, height2;
};

struct ZeBoatWake {
  ZeWakeRecord lowering[zeWAKE_RECORDS];
  ZeWakeRecord foam[zeWAKE_RECORDS];
  uint32_t loweringCursor, foamCursor;  // the newest record
  float lastEmission;
  float depth[zeWAKE_SECTIONS][3];  // current, previous, the one before
};

int ZeBToldSystemOpen();
int ZeBToldSystemClose();
// The hull sections from the boat's model box (the open takes the player's boat); 1, 0 with
// no clump.
int ZeBToldBuildSections(ZeBoatObject* boat);
// The wake clock in seconds.
float ZeBToldGetClock();

// The human boat's wake block (`oldWake`), made at its first reset; freed with the boat.
int ZeBToldReset(ZeBoatObject* boat);
int ZeBToldDestroy(ZeBoatObject* boat);
ZeBoatWake* ZeBToldGet(ZeBoatObject* boat);
// One physics sub-step of h seconds; acts for the human boat only. 1.
int ZeBToldStep(ZeBoatObject* boat, float h);
int ZeBToldRender(ZeBoatObject* boat);

// The lowering ring's triangles, three points each, newest first; the walk stops before a
// triangle would bring *count (in points) to capacity or beyond. 1.
int ZeBToldGetLoweringTriangles(ZeBoatObject* boat, VxVector* points, uint32_t capacity,
                                uint32_t* count);

// Sees the foam mesh right before it is drawn (tests look at the strips); null stops.
using ZeWakeDrawWatch = void (*)(const VxImmMesh* mesh, void* user);
void ZeBToldSetDrawWatch(ZeWakeDrawWatch watch, void* user);
