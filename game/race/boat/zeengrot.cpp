/*
 * Turns a boat's engine frame towards its thrust direction and expresses the boat's velocity in
 * the axes of its root frame. ZeEngineRotationCreate finds the engine frame and stores its rest
 * pose and the pointers that ZeEngineRotationTrack reads, so it runs before the others.
 * ZeEngineRotationUpdate moves a stored angle by a limited amount and rebuilds the frame's matrix
 * from the rest pose, so turns do not pile up.
 */
#include "game/race/boat/zeengrot.h"

#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zephysics.h"

namespace {

bool gOpen = false;

constexpr float kPi = 3.14159265358979f;

// A screw frame below the engine frame, unless the engine already has a child.
bool AddScrew(VxFrame* engine) {
  if (engine->firstChild) return true;
  VxFrame* screw = VxFrameCreate(vxFRAME_KIND_BASE, nullptr, nullptr);
  if (!screw) return false;
  if (!VxFrameAddChild(engine, screw)) {
    VxFrameDestroy(&screw);
    return false;
  }
  VxFrameSetName(screw, "screw");
  VxMatrixSetIdentity(&screw->model);
  screw->model.pos = {0.0f, -2.0f, 0.0f};
  screw->world = engine->world;
  screw->world.pos.y -= 2.0f;
  // The offset makes both positions non-zero, so neither matrix may go on claiming a zero one.
  screw->model.flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
  screw->world.flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
  screw->model.changed = screw->world.changed = 1;
  return true;
}

int FindEngine(VxFrame* frame, void* a, void* b) {
  auto* boat = static_cast<ZeBoatObject*>(a);
  if (!VxFrameCompareName(frame, "Engine")) return vxWALK_CONTINUE;
  // Room for one engine: a second frame of the name is left alone.
  if (boat->engineCount >= 1) return vxWALK_CONTINUE;
  ZeBoatEngine& e = boat->engine;
  e.rest = frame->model;
  e.rest.changed = 1;
  e.frame = frame;
  e.model = &frame->model;
  if (!AddScrew(frame)) {
    *static_cast<int*>(b) = 0;
    return vxWALK_STOP;
  }
  e.angle = e.pitch = 0.0f;
  e.turnFactor = 1.6f;
  e.turnSpeed = 1.0f;
  boat->engineCount = 1;
  return vxWALK_CONTINUE;
}

}  // namespace

int ZeEngineRotationSystemOpen() {
  gOpen = true;
  return 1;
}

int ZeEngineRotationSystemClose() {
  gOpen = false;
  return 1;
}

int ZeEngineRotationCreate(ZeBoatObject* boat) {
  if (!boat || !boat->world.clump) return 0;
  boat->engineCount = 0;
  int ok = 1;
  // ok drops to 0 only when the screw cannot be made; a clump without an engine still gives 1,
  // with engineCount left at 0.
  VxClumpForAllFrames(boat->world.clump, FindEngine, boat, &ok);
  boat->velocityView = &boat->velocity;
  boat->rootWorld = boat->world.clump->root ? &boat->world.clump->root->world : nullptr;
  boat->prevLocalVelocity = {0, 0, 0};
  return ok;
}

void ZeEngineRotationTrack(ZeBoatObject* boat) {
  boat->prevLocalVelocity = boat->localVelocity;
  if (!boat->rootWorld || !boat->velocityView) return;
  VxMatrix inverse;
  if (!VxMatrixInvert(boat->rootWorld, &inverse)) return;
  VxTransformVector(boat->velocityView, &inverse, &boat->localVelocity);
}

void ZeEngineRotationUpdate(ZeBoatObject* boat, float dt) {
  if (dt < 0.001f || boat->engineCount == 0) return;
  VxVector thrust{0, 0, 1};
  ZeBoatThrustDirection(boat, &thrust);
  float a = VxVectorHeadingXZ(&thrust);
  // Makes the heading signed: 6.0 becomes about -0.28, a small turn the other way instead of
  // nearly a full circle.
  if (a > kPi) a -= 2.0f * kPi;
  ZeBoatEngine& e = boat->engine;
  // With turnSpeed 1 and dt 0.02 the angle moves at most 0.02, so a heading of 0.5, which asks for
  // 0.5 * 1.6 = 0.8, takes 40 updates from rest.
  const float limit = dt * e.turnSpeed;
  float delta = a * e.turnFactor - e.angle;
  if (delta > limit) delta = limit;
  if (delta < -limit) delta = -limit;
  e.angle += delta;
  *e.model = e.rest;
  e.model->changed = 1;
  VxMatrixRotateY(e.model, e.angle, vxCOMBINE_PRE);
  VxMatrixRotateX(e.model, e.pitch, vxCOMBINE_PRE);
  VxClumpMarkMoved(boat->world.clump);
}

// Clears the stored angles only; the frame keeps its last turn until an update rebuilds it.
int ZeEngineRotationReset(VxObject* object) {
  auto* boat = reinterpret_cast<ZeBoatObject*>(object);
  if (!boat) return 0;
  boat->engine.angle = 0.0f;
  boat->engine.pitch = 0.0f;
  return 1;
}

void ZeEngineRotationSetTurnFactor(ZeBoatObject* boat, float factor) {
  if (boat->engineCount) boat->engine.turnFactor = factor;
}

VxFrame* ZeEngineRotationGetFrame(ZeBoatObject* boat) {
  return boat && boat->engineCount ? boat->engine.frame : nullptr;
}

float ZeEngineRotationGetAngle(ZeBoatObject* boat) { return boat->engine.angle; }
