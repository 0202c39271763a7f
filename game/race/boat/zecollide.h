// Boat collision pass and surface materials. After the physics has moved a boat for a frame,
// the pass sweeps it from where the frame started to where it ended in short steps, and at
// each stop tests its spheres against the landscape sectors it is tied to and against the
// objects tied to those sectors; contacts are answered by the boat responses and by a hit
// sound (the surface kind of the touched material, or the object's own). The human boat's gate
// crossings are found here too. Each boat gets its collision block (spheres, a slimmer copy
// for the physics, the contour the boats collide with, and the two response records).
#pragma once
#include <cstdint>

#include "engine/runtime/collision/vxcoll.h"

struct VxMaterial;
struct VxMesh;
struct VxObject;
struct ZeBoatObject;

// Surface kinds, one word per material.
enum : uint32_t {
  zeSURFACE_NO = 0,
  zeSURFACE_WOOD = 1,
  zeSURFACE_ROCK = 2,
  zeSURFACE_CONCRETE = 3,
  zeSURFACE_SAND = 4,
  zeSURFACE_METAL = 5,
};

constexpr float zeCOLLISION_SUB_STEP = 0.055f;
constexpr int32_t zeCOLLISION_MAX_CONTACTS = 60;
constexpr uint32_t zeCOLLISION_MAX_TOUCHED = 6;

// A boat's collision block (the boat's `collision`, cleared at creation). The contour follows
// the spheres: placing the spheres places it too.
struct ZeBoatCollision {
  VxColModel spheres;
  VxColModel contour;
  VxColModel slimSpheres;  // radii 0.1 smaller, for the physics
  uint32_t touchedCount;
  const VxMesh* touched[zeCOLLISION_MAX_TOUCHED];
  VxColBodyParams boatResponse;    // against boats
  VxColBodyParams objectResponse;  // against yachts
};

int ZeBoatCollisionSystemOpen();
int ZeBoatCollisionSystemClose();

ZeBoatCollision* ZeBoatCollisionGet(const ZeBoatObject* boat);
// Boat creation and destruction. 0 when a model cannot be made (nothing is left behind).
int ZeBoatCollisionCreateModels(ZeBoatObject* boat);
int ZeBoatCollisionDestroyModels(ZeBoatObject* boat);
// Places the spheres and the contour at the matrix.
void ZeBoatCollisionPlaceModels(ZeBoatCollision* block, const VxMatrix* matrix);

// The start of the frame's sweep: startMatrix and stepStartTransform take the matrix.
int ZeBoatCollisionSaveStart(ZeBoatObject* boat);
// The frame's sweep; 1 when a contact was answered (the rest of the motion is dropped).
int ZeBoatCollisionMove(ZeBoatObject* boat, float dt);
// Test aid: called with the boat and the step at the start of every test (null: none).
void ZeBoatCollisionSetTestObserver(void (*observer)(ZeBoatObject* boat, float dt));
// One test at the boat's present place; 1 when a contact was answered.
int ZeBoatCollisionTest(ZeBoatObject* boat, float dt);
// Two boats' contours over the frame; non-zero on contact (the responses have run).
int ZeBoatCollisionBoats(ZeBoatObject* a, ZeBoatObject* b);
// The boat leaves its current gate with the result (0 passed, else missed).
void ZeBoatCollisionGateStep(ZeBoatObject* boat, uint32_t result);
// Every object tied to the sectors the boat is tied to, each once (an object in two sectors
// too).
void ZeBoatCollisionForAllObjects(ZeBoatObject* boat, int (*visit)(VxObject* object, void* user),
                                  void* user);
// The type and the object of the last object a boat hit (0 and null before any).
uint32_t ZeBoatCollisionGetLastHitType();
VxObject* ZeBoatCollisionGetLastHit();
// The gate steps of the player's boat since the last reset: passed and missed.
void ZeBoatCollisionGateCounts(uint32_t* passed, uint32_t* missed);
void ZeBoatCollisionResetGateCounts();

// Surface materials: the material feature and the course's "[MaterialProperty]" section.
int ZeMaterialSystemOpen();
int ZeMaterialSystemClose();
int ZeMaterialLoadProperties();
// The material's surface kind, or null when it has none.
uint32_t* ZeMaterialGetProperty(const VxMaterial* material);
