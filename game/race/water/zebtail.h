// Tail lines behind the computer boats: a chain of short cross lines laid on the water behind
// the hull, each spreading outward, rising into a hump and fading out. One block per computer
// boat (the boat's `tail`), a pool of 46 lines each, drawn with two immediate meshes.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxClump;
struct VxImmMesh;
struct VxMaterial;
struct ZeBoatObject;

constexpr uint32_t zeTAIL_SECTIONS = 20;
constexpr uint32_t zeTAIL_LINES = 46;
constexpr uint32_t zeTAIL_PRIORITY_FOAM = 32797;
constexpr uint32_t zeTAIL_PRIORITY_ARMS = 32798;

struct ZeTailParams {
  float lifeTimeMax, createPeriod, boatMinSpeed2, boatMaxRotSpeed2, fadeStart2, fadeEnd2,
      halfFoamWidth, linearSpeedKoef, deltaHeightKoef, rotationSpeedKoef, formHeight,
      textureSide, minTailSpeed;
};

struct ZeTailLine {
  ZeTailLine* next;  // towards older lines; null while free
  ZeTailLine* prev;
  float birth, age, lifeTime, fade, alpha;
  VxVector left[5], right[5];  // start, three between, end
  VxVector sternC[2];          // stern point S, outer point S + w L
  VxVector sternD[2];          // S again, S - w L
  VxVector lateral;
  float leftSpeed, rightSpeed;
  float textureV;
};

struct ZeBoatTail {
  VxVector localKeel[zeTAIL_SECTIONS], worldKeel[zeTAIL_SECTIONS];
  VxVector localLateral[zeTAIL_SECTIONS], worldLateral[zeTAIL_SECTIONS];
  float depth[zeTAIL_SECTIONS], prevDepth[zeTAIL_SECTIONS];
  VxVector boxMin, boxMax;
  ZeTailLine* lines;  // the pool
  ZeTailLine* head;   // newest active line, or null
  ZeTailLine* tail;   // oldest
  float lastEmission, lastUpdate;
  float period, lifeTimeMax;
  VxMatrix matrix;
  uint32_t emitted;
  uint32_t computer;
  uint32_t index;
};

int ZeBTailSystemOpen();
int ZeBTailSystemClose();
const ZeTailParams* ZeBTailGetParams();
// A tail's material: the texture, white and opaque, lit as the tails are; null (with a report
// naming `what`) when the texture is missing or the material can not be made.
VxMaterial* ZeBTailMakeMaterial(const char* name, const char* texture, const char* what);
// The form's zero point: where the hump has gone (0..1 of a line's age).
float ZeBTailGetZeroPoint();

// The boat's tail block (`tail`), made for a computer boat; 1, 0 when out of memory.
int ZeBoatTailCreate(ZeBoatObject* boat, int32_t computer);
int ZeBoatTailDestroy(ZeBoatObject* boat);
// Hull sections from the boat's clump, every line freed.
int ZeBoatTailReset(ZeBoatObject* boat);
// One frame: ages the lines, then tries an emission. A null camera matrix emits nothing.
int ZeBoatTailUpdate(ZeBoatObject* boat, const VxMatrix* boatMatrix, const VxMatrix* cameraMatrix,
                     const VxVector* velocity, const VxVector* angularVelocity);
int ZeBoatTailRender(ZeBoatObject* boat);
ZeBoatTail* ZeBoatTailGet(ZeBoatObject* boat);
uint32_t ZeBoatTailCountLines(const ZeBoatTail* tail);

// Sees every mesh right before it is drawn (tests look at the shapes); null stops.
using ZeTailDrawWatch = void (*)(const VxImmMesh* mesh, void* user);
void ZeBTailSetDrawWatch(ZeTailDrawWatch watch, void* user);
