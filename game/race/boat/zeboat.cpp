/*
 * Implements the boat class as a message handler over a list of live boats. Create fills a record
 * from its creation info, resets the physics and links the boat into the list; the update, render,
 * reset and transform messages then work on that record until Destroy takes it apart. The shared
 * state g holds the registered type and the list head, so ZeBoatObjectSystemOpen has to run before
 * boats are made. A creation that fails after the clump check goes through ZeBoatObjectRefused,
 * which undoes this class's share and leaves the clumps alone.
 */
#include "game/race/boat/zeboat.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclump.h"
#include "engine/runtime/anim/vxanim.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "game/race/boat/zehuman.h"
#include "game/race/boat/zephysics.h"
#include "game/race/boat/zecollide.h"
#include "game/race/course/zeenvsphere.h"
#include "game/race/water/zebtail.h"
#include "game/race/water/zebtold.h"
#include "game/race/bots/cabots.h"
#include "game/shell/zecourse.h"
#include "game/shell/zetime.h"

const float kZeBoatLodDistances[zeBOAT_MAX_MODELS] = {7.89f, 10.3f, 20.34f, 25.71f};

namespace {

struct State {
  bool open = false;
  uint32_t type = 0;
  // A circular list whose head is its own neighbour when empty, so linking and unlinking need no
  // special case at the ends.
  VxObjectLink boats{&boats, &boats};
};
State g;

constexpr uint32_t kBoatFlags = 0x10101;
constexpr uint32_t kPoolBlock = 10;

// Steps back from the embedded link to the record around it. The list head is not inside a boat,
// so callers must rule it out first.
ZeBoatObject* FromLink(VxObjectLink* link) {
  return reinterpret_cast<ZeBoatObject*>(reinterpret_cast<uint8_t*>(link) -
                                         offsetof(ZeBoatObject, boatLink));
}

void Unlink(ZeBoatObject* b) {
  // A null next means the boat is not in the list. A second call, or one for a boat refused before
  // it was linked, then does nothing, provided the link was null before insertion.
  if (!b->boatLink.next) return;
  b->boatLink.prev->next = b->boatLink.next;
  b->boatLink.next->prev = b->boatLink.prev;
  b->boatLink.next = b->boatLink.prev = nullptr;
}

// The matrix field is not freed here: it points into the clump's root frame and does not belong to
// the boat.
void FreeMatrices(ZeBoatObject* b) {
  if (b->prevMatrix) VxMatrixDestroy(b->prevMatrix);
  if (b->startMatrix) VxMatrixDestroy(b->startMatrix);
  b->prevMatrix = b->startMatrix = nullptr;
}

VxMatrix* PooledCopy(const VxMatrix* m) {
  VxMatrix* copy = VxMatrixCreate();
  if (!copy) return nullptr;
  *copy = *m;
  copy->changed = 1;
  return copy;
}

// The way point ahead: one step a frame, back as well as forward.
void TrackWayPoint(ZeBoatObject* b) {
  if (!ZeCourseDescriptionHasLaps() || !b->currentWayPoint || !b->matrix) return;
  const float p[3] = {b->matrix->pos.x, b->matrix->pos.y, b->matrix->pos.z};
  float d = 0;
  VxWayPointPlaneDistance(b->currentWayPoint, p, &d);
  // On or past the plane, so the next point becomes the target. A boat that crosses two planes in
  // one frame catches up on the following update. Should the next point be null, the check at the
  // top stops further tracking.
  if (d >= 0.0f) {
    b->wayPointsPassed += 1;
    b->currentWayPoint = VxWayPointNext(b->currentWayPoint);
    return;
  }
  VxWayPoint* prev = VxWayPointPrev(b->currentWayPoint);
  if (!prev) return;
  VxWayPointPlaneDistance(prev, p, &d);
  // Also behind the previous plane, so the boat has gone back. The count is signed and can fall
  // below zero.
  if (d < 0.0f) {
    b->currentWayPoint = prev;
    b->wayPointsPassed -= 1;
  }
}

VxClump* ChooseClump(ZeBoatObject* b) {
  if (b->modelCount < 1 || !b->matrix) return b->world.clump;
  VxFrame* camera = VxCameraGetActive();
  if (!camera) return b->world.clump;
  float d = 0;
  VxDistance(&b->matrix->pos, &camera->world.pos, &d);
  const uint32_t n = b->modelCount < zeBOAT_MAX_MODELS ? b->modelCount : zeBOAT_MAX_MODELS;
  uint32_t i = 0;
  while (i < n && d >= kZeBoatLodDistances[i]) ++i;
  // With two extra models, a distance of 12 passes 7.89 and 10.3, so i is 2 and models[1] is
  // drawn. At greater distances i stops at n and the last model stays in use.
  return i == 0 ? b->world.clump : b->models[i - 1];
}

void Render(ZeBoatObject* b, VxClump** out) {
  ZeSprayRender(&b->spray, VxCameraGetActive());
  VxClump* chosen = ChooseClump(b);
  if (out) *out = chosen;
  if (ZeBoatObjectIsHuman(b))
    ZeBToldRender(b);
  else
    ZeBoatTailRender(b);
  ZeBoatEnvMapRender(b);
  if (chosen) VxClumpRender(chosen);
  if (!b->jetTrace) return;
  // Without an engine frame there is no nozzle: the trace is left out.
  VxFrame* engine = ZeEngineRotationGetFrame(b);
  if (!engine) return;
  const float elapsed = float(ZeTimeGetTime() - ZeTimeGetPreviousTime()) / 1000.0f;
  const VxVector direction{-engine->world.at.x, -engine->world.at.y, -engine->world.at.z};
  float intensity = b->throttle;
  // Without boost the trace runs at 60% of the throttle, so 0.5 gives 0.3. Reverse throttle would
  // be negative and is cut to zero.
  if (b->turboBoost == 0.0f) intensity *= 0.6f;
  if (intensity < 0.0f) intensity = 0.0f;
  ZeJetTraceUpdate(b->jetTrace, elapsed, intensity, b->turboBoost, &engine->world.pos, &direction);
  ZeJetTraceRender(b->jetTrace);
}

// The boat leaves the list early, so a walk over the boats no longer meets it while its parts go.
// The animation set is released while its clump still exists, and the ties go before the clump
// does.
void Destroy(ZeBoatObject* b) {
  ZeBoatSoundDestroy(b);
  Unlink(b);
  ZeBoatCollisionDestroyModels(b);
  ZeBoatEnvMapDestroy(b);
  if (!ZeBoatObjectIsHuman(b)) ZeBoatTailDestroy(b);
  ZeBToldDestroy(b);
  VxTieRemoveAll(&b->world.header);
  if (b->world.clump) {
    if (b->world.clump->animationSet) VxAnSetClumpRelease(b->world.clump);
    VxClumpDestroy(&b->world.clump);
  }
  for (uint32_t i = 0; i < b->modelCount && i < zeBOAT_MAX_MODELS; ++i)
    if (b->models[i]) VxClumpDestroy(&b->models[i]);
  b->modelCount = 0;
  ZeSprayDestroy(&b->spray);
  ZeJetTraceDestroy(&b->jetTrace);
  FreeMatrices(b);
}

int Reset(ZeBoatObject* b);

uint32_t Refuse(ZeBoatObject* b) {
  ZeBoatObjectRefused(b);
  return vxOBJECT_CREATE_FAILED;
}

uint32_t Create(ZeBoatObject* b, const ZeBoatCreateInfo* info) {
  // The world object took argument 1, the creation record, for its clump.
  b->world.clump = info ? info->clump : nullptr;
  if (!info || !info->clump || !info->clump->root) {
    // Matters for a clump without a root: it was stored just above, and the refused boat must not
    // hold on to it.
    b->world.clump = nullptr;
    VxErrorReport("Boat: no clump to create the boat from");
    return vxOBJECT_CREATE_FAILED;
  }
  VxObjectListInit(&b->world.ties);
  b->world.clump = info->clump;
  b->riderClump = info->riderClump;
  b->outOfWater = info->outOfWater;
  b->spraySizeIdle = info->spraySizeIdle;
  b->spraySizeBow = info->spraySizeBow;
  b->spraySizeStern = info->spraySizeStern;
  b->spraySizeLanding = info->spraySizeLanding;
  b->landingSprayTime = info->landingSprayTime;
  b->landingSprayDuration = info->landingSprayDuration;
  b->sprayIntervalBow = info->sprayIntervalBow;
  b->sprayIntervalStern = info->sprayIntervalStern;
  b->sprayIntervalLanding = info->sprayIntervalLanding;
  // Clamped so that loops up to modelCount stay inside the array of four.
  b->modelCount = info->modelCount < zeBOAT_MAX_MODELS ? info->modelCount : zeBOAT_MAX_MODELS;
  for (uint32_t i = 0; i < zeBOAT_MAX_MODELS; ++i) b->models[i] = info->models[i];
  if (!ZeBoatObjectIsHuman(b)) ZeBoatTailCreate(b, 1);
  // An alias, not a copy: writing through matrix moves the clump's root, and the pointer is good
  // only while that clump lives. The two copies below stay independent of it.
  b->matrix = &b->world.clump->root->model;
  b->startMatrix = PooledCopy(b->matrix);
  b->prevMatrix = PooledCopy(b->matrix);
  if (!b->startMatrix || !b->prevMatrix) {
    VxErrorReport("Boat: no matrix for the boat");
    return Refuse(b);
  }
  b->wayPointWord = 0;
  b->wayPointsPassed = 0;
  b->currentWayPoint = nullptr;
  b->currentGate = nullptr;
  // A model that cannot drive refuses the boat (its message is out already).
  if (!Reset(b)) return Refuse(b);
  if (!ZeBoatCollisionCreateModels(b)) return Refuse(b);
  // Linked only after the steps that can refuse, so this function never leaves a failed boat in
  // the list. A derived class that refuses later has to call ZeBoatObjectRefused.
  VxObjectListInsertHead(&g.boats, &b->boatLink);
  ZeSprayCreate(&b->spray);
  b->jetTrace = ZeBoatObjectIsHuman(b) ? ZeJetTraceCreate() : nullptr;
  ZeBoatEnvMapCreate(b);
  ZeBoatSoundCreate(b);
  return 0;
}

// Compares addresses only and never reads through arg, which may be a pointer to something other
// than a camera.
bool IsCameraObject(uintptr_t arg) {
  for (VxCameraObject* c = VxCameraObjectGetFirst(); c; c = VxCameraObjectGetNext(c))
    if (reinterpret_cast<uintptr_t>(c) == arg) return true;
  return false;
}

uint32_t Handler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2) {
  auto* b = reinterpret_cast<ZeBoatObject*>(object);
  (void)arg2;
  switch (message) {
    case vxOBJMSG_CREATE:
      return Create(b, reinterpret_cast<const ZeBoatCreateInfo*>(arg1));
    case vxOBJMSG_UPDATE:
      TrackWayPoint(b);
      // Contact responses write the root matrix directly, so the clumps are marked as moved on
      // each update.
      VxClumpMarkMoved(b->world.clump);
      for (uint32_t i = b->modelCount; i-- > 0;)
        if (b->models[i]) VxClumpMarkMoved(b->models[i]);
      return 0;
    case zeMSG_RESET:
      ZeBoatObjectReset(b);
      // The spray is reset here and not in Reset, because Create runs Reset before the spray has
      // been created.
      ZeSprayReset(&b->spray);
      b->outOfWater = 1;
      return 1;
    case vxOBJMSG_RENDER:
      // A camera's render list hands the camera in argument 1: the chosen clump goes back only
      // to a caller that asked for it.
      Render(b, IsCameraObject(arg1) ? nullptr : reinterpret_cast<VxClump**>(arg1));
      return 0;
    case vxOBJMSG_DESTROY:
      Destroy(b);
      return 0;
    // Takes only the position from the given matrix; the boat keeps its present rotation.
    case zeMSG_SET_TRANSFORM: {
      const auto* m = reinterpret_cast<const VxMatrix*>(arg1);
      if (m && b->matrix) {
        VxMatrixTranslate(b->matrix, &m->pos, vxCOMBINE_REPLACE);
        VxClumpMarkMoved(b->world.clump);
      }
      return 0;
    }
    // Both arguments are optional outputs: the velocity, and a word set to 1 to show that it was
    // answered.
    case zeMSG_GET_VELOCITY:
      if (arg1) *reinterpret_cast<VxVector*>(arg1) = b->velocity;
      if (arg2) *reinterpret_cast<uint32_t*>(arg2) = 1;
      return 0;
    default:
      return 1;
  }
}

}  // namespace

int ZeBoatObjectSystemOpen() {
  if (!VxObjectRegisterType(&g.type, Handler, sizeof(ZeBoatObject), kBoatFlags, kPoolBlock) ||
      !VxObjectSetBaseType(g.type, VxWorldObjectGetTypeId()))
    return 0;
  g.boats.next = g.boats.prev = &g.boats;
  ZeBoatSoundSystemOpen();
  g.open = true;
  return 1;
}

int ZeBoatObjectSystemClose() {
  if (g.open) {
    ZeBoatSoundSystemClose();
    g.open = false;
  }
  return 1;
}

uint32_t ZeBoatObjectGetType() { return g.type; }

ZeBoatObject* ZeBoatObjectGetFirst() {
  return g.boats.next && g.boats.next != &g.boats ? FromLink(g.boats.next) : nullptr;
}

// Fetch the next boat before destroying the current one: unlinking clears the link, and the walk
// would end there.
ZeBoatObject* ZeBoatObjectGetNext(ZeBoatObject* boat) {
  if (!boat || !boat->boatLink.next || boat->boatLink.next == &g.boats) return nullptr;
  return FromLink(boat->boatLink.next);
}

int ZeBoatObjectIsHuman(const ZeBoatObject* boat) {
  const uint32_t human = ZeHumanBoatObjectGetType();
  // A type of 0 is treated as no human class, so no boat can match it by accident.
  return human != 0 && boat->world.header.type == human;
}

namespace {

// The reset; 0 when the model did not load.
int Reset(ZeBoatObject* b) {
  b->steerState = b->throttleState = 0;
  b->keyForward = b->keyReverse = b->keyLeft = b->keyRight = 0;
  b->rudder = b->throttle = b->axisSteer = b->horizontalSpeed = b->bigWaveHeight = 0.0f;
  b->controlLocks = 0;
  b->botRudderAngle = b->turboBoost = 0.0f;
  b->turboOn = 0;
  b->submersion = 0.1f;
  b->turboEnergy = b->turboEnergyMax = 3.0f;
  b->turboRecharge = 0.15f;
  // Markers until the computer boat class sets the motion words on its reset.
  const float marker = 888.0f;
  uint32_t markerBits = 0;
  // Copies the bits of the float unchanged, since botMotion holds integers and float bits in one
  // integer array.
  std::memcpy(&markerBits, &marker, sizeof markerBits);
  const uint32_t markers[6] = {zeBOAT_MARKER, markerBits, zeBOAT_MARKER, markerBits, markerBits, markerBits};
  for (int i = 0; i < 6; ++i) b->botMotion[i] = markers[i];
  // Must come before the inverse mass and the computer-boat values, which use or replace what it
  // loads. The result is kept for the end, so the rest of the reset runs even when loading fails.
  const int loaded = ZeBoatModelLoadParams(b);
  b->angularVelocity = {0, 0, 0};
  b->yawSpin = 0.0f;
  // A mass of zero or less gives an inverse of 0 in place of a division by zero; a mass of 200
  // gives 0.005.
  b->invMass = b->model.modelMass > 0.0f ? 1.0f / b->model.modelMass : 0.0f;
  b->velocity = {0, 0, 0};
  if (!ZeBoatObjectIsHuman(b)) {
    b->model.keelHeight = 0.06f;
    b->model.keelDamp = 2.0f;
    b->model.engineDist = 4.0f;
    b->model.maxSpeed = 100.0f;
    b->model.airLinearDamping = 0.7f;
    b->maxRudderAngleDeg = 50.0f;
    ZeBoatTailReset(b);
  } else {
    ZeBToldReset(b);
  }
  // Comes after the assignments above, so that the saved state is taken from reset values.
  ZeBoatSaveState(b, 0.0f);
  b->stateSaveRequest = 0;
  CaBotSetBoatMass(b->model.modelMass);
  b->airborne = 0;
  return loaded;
}

}  // namespace

int ZeBoatObjectReset(ZeBoatObject* boat) {
  Reset(boat);
  return 1;
}

void ZeBoatObjectSoundSwitch(ZeBoatObject* boat, int32_t on) {
  if (!boat) return;
  if (on)
    ZeBoatSoundResume(boat);
  else
    ZeBoatSoundPause(boat);
}

// Follows the order of Destroy without the ties and clumps. Create may refuse before the spray,
// trace or sound exist, so each destroy call here has to accept a block that is still empty.
void ZeBoatObjectRefused(ZeBoatObject* b) {
  if (!b) return;
  ZeBoatSoundDestroy(b);
  Unlink(b);
  ZeBoatCollisionDestroyModels(b);
  ZeBoatEnvMapDestroy(b);
  if (!ZeBoatObjectIsHuman(b)) ZeBoatTailDestroy(b);
  ZeBToldDestroy(b);
  ZeSprayDestroy(&b->spray);
  ZeJetTraceDestroy(&b->jetTrace);
  FreeMatrices(b);
}

void ZeBoatObjectStoreStepTransform(ZeBoatObject* boat) { boat->stepStartTransform = *boat->matrix; }
