/*
 * Animates two kinds of scene marker through their object message handlers. A checkpoint shifts
 * its texture coordinates by one sheet frame at a time, while a ring arrow moves three model
 * copies to and fro around stored base positions. The models are loaded once per course and must
 * be there before a ring arrow is created, because creation copies them. After that the arrow is
 * placed and switched on from outside, and its handler draws and moves it only while it is active
 * and the game is in one of two states.
 */
#include "game/race/course/zemarkers.h"

#include <cmath>
#include <cstdio>

#include "engine/core/vxcommon.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "game/shell/zegame.h"
#include "game/shell/zetime.h"

namespace {

constexpr uint32_t kCheckpointStepMs = 100;
constexpr uint32_t kCheckpointFrames = 8;
// One eighth of the sheet: eight frames cover the texture once, and frame 7 sits at offset 0.875.
constexpr float kCheckpointStep = 0.125f;
constexpr float kBobPeriod = 1.0f;
constexpr float kBobAmplitude = 1.0f;
constexpr uint32_t kModelKinds = 3;  // centre, right, left

struct ZeCheckpointObject {
  WorldObject world;
  ZeMarkerSheet sheet;
  uint32_t frame;
  uint32_t stepTime;
};

// The main clump lives in the world object, the two side clumps here. The bases are the rest
// positions that the bob is measured from.
struct ZeRingArrow {
  WorldObject world;
  uint32_t active;
  float phase;  // s
  VxClump* sides[2];  // right, left
  VxVector bases[3];  // main, right, left
};

struct State {
  bool ringOpen = false, checkpointOpen = false;
  uint32_t ringType = 0, checkpointType = 0;
  VxClump* models[kModelKinds] = {};
} g;

bool ModelsLoaded() { return g.models[0] && g.models[1] && g.models[2]; }

bool Showing() {
  const uint32_t s = ZeGameGetState();
  return s == ZE_GAME_STATE_NORMAL || s == ZE_GAME_STATE_OUT_OF_TRACK;
}

// Gives the three clumps one index order (0 main, 1 right, 2 left), the same as in the bases and
// the loaded models.
VxClump* ClumpOf(ZeRingArrow* r, uint32_t i) { return i == 0 ? r->world.clump : r->sides[i - 1]; }

uint32_t CheckpointHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  auto* c = reinterpret_cast<ZeCheckpointObject*>(object);
  if (!c) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      if (c->world.clump) VxClumpSetLightingMode(c->world.clump, vxLIGHTING_ONCE, 0);
      ZeMarkerSheetCreate(c->world.clump, "initial uv coords", &c->sheet);
      return 1;
    case vxOBJMSG_DESTROY:
      ZeMarkerSheetDestroy(&c->sheet);
      return 1;
    case vxOBJMSG_CAMERA_ENTER:
      // The animation starts again from frame 0 when a camera comes to see the checkpoint.
      c->frame = 0;
      c->stepTime = ZeTimeGetTime();
      return 1;
    case vxOBJMSG_UPDATE: {
      if (!c->sheet.coords) return 1;
      const uint32_t now = ZeTimeGetTime();
      // The stamp is set to now and not moved on by 100 ms, so a long gap advances one frame only:
      // after 250 ms frame 2 becomes 3, not 4.
      if (now - c->stepTime > kCheckpointStepMs) {
        c->frame = (c->frame + 1) % kCheckpointFrames;
        c->stepTime = now;
      }
      ZeMarkerSheetApply(&c->sheet, 0.0f, float(c->frame) * kCheckpointStep);
      return 1;
    }
    default:
      return 1;
  }
}

void Bob(ZeRingArrow* r) {
  const float dt = float(ZeTimeGetTime() - ZeTimeGetPreviousTime()) * 0.001f;
  for (uint32_t i = 0; i < kModelKinds; ++i) {
    VxClump* c = ClumpOf(r, i);
    r->phase += dt;
    if (!c || !c->root) continue;
    const float bob = std::cos(vxTWO_PI * r->phase / kBobPeriod) * kBobAmplitude;
    VxMatrix& m = c->root->model;
    // The position is worked out afresh from the base, not from the last position, so rounding
    // errors do not add up. The movement runs along the clump's own forward axis as set by
    // ZeRingArrowPlace.
    m.pos = {r->bases[i].x + bob * m.at.x, r->bases[i].y + bob * m.at.y, r->bases[i].z + bob * m.at.z};
    m.changed = 1;
    VxClumpMarkMoved(c);
  }
}

uint32_t RingHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t) {
  auto* r = reinterpret_cast<ZeRingArrow*>(object);
  if (!r) return 1;
  if (message == vxOBJMSG_CREATE) {
    // The world object took the creation argument for a clump: the copies replace it.
    r->world.clump = nullptr;
    const auto* info = reinterpret_cast<const ZeRingArrowCreateInfo*>(arg1);
    // Without models, or with a model index other than 0, the object is still created but has no
    // clumps. The test for a null main clump further down keeps such an object idle.
    if (!ModelsLoaded() || !info || info->model != 0) return 1;
    r->world.clump = VxClumpCopy(g.models[0]);
    r->sides[0] = VxClumpCopy(g.models[1]);
    r->sides[1] = VxClumpCopy(g.models[2]);
    if (!r->world.clump || !r->sides[0] || !r->sides[1]) {
      // Either all three copies exist or none: the ones already made are destroyed before the
      // creation is refused.
      if (r->world.clump) VxClumpDestroy(&r->world.clump);
      for (VxClump*& c : r->sides)
        if (c) VxClumpDestroy(&c);
      VxErrorReport("Ring arrow: can not copy its models");
      return vxOBJECT_CREATE_FAILED;
    }
    r->active = 0;
    return 1;
  }
  if (message == vxOBJMSG_DESTROY) {
    // The main copy is not destroyed here, as it sits in the world object's own clump field.
    for (VxClump*& c : r->sides)
      if (c) VxClumpDestroy(&c);
    return 1;
  }
  if (!r->world.clump) return message == vxOBJMSG_RENDER ? 0 : 1;
  switch (message) {
    case vxOBJMSG_RENDER:
      if (!r->active || !Showing()) return 0;
      // Only the side models are drawn here; the main one is not.
      for (VxClump* c : r->sides)
        if (c) VxClumpRender(c);
      return 1;
    case vxOBJMSG_UPDATE:
      if (r->active && Showing()) Bob(r);
      return 1;
    default:
      return 1;
  }
}

// Checks the type before the cast, so the public functions can be handed any object. While the
// class is closed the answer is null for every object.
ZeRingArrow* AsRing(VxObject* o) {
  return o && g.ringOpen && VxObjectIsOfType(o, g.ringType) ? reinterpret_cast<ZeRingArrow*>(o) : nullptr;
}

}  // namespace

int ZeRingArrowSystemOpen() {
  if (g.ringOpen) return 1;
  if (!VxObjectRegisterType(&g.ringType, RingHandler, sizeof(ZeRingArrow), 0x101, 10) ||
      !VxObjectSetBaseType(g.ringType, VxWorldObjectGetTypeId()) ||
      !VxUserDataRegisterType(int32_t(g.ringType), "BuoyArrow"))
    return 0;
  for (VxClump*& c : g.models) c = nullptr;
  g.ringOpen = true;
  return 1;
}

int ZeRingArrowSystemClose() {
  g.ringOpen = false;
  return 1;
}

uint32_t ZeRingArrowObjectGetType() { return g.ringOpen ? g.ringType : 0; }

int ZeCheckpointObjectSystemOpen() {
  if (g.checkpointOpen) return 1;
  if (!VxObjectRegisterType(&g.checkpointType, CheckpointHandler, sizeof(ZeCheckpointObject), 0x102, 10) ||
      !VxObjectSetBaseType(g.checkpointType, VxWorldObjectGetTypeId()) ||
      !VxUserDataRegisterType(int32_t(g.checkpointType), "CheckPoint"))
    return 0;
  g.checkpointOpen = true;
  return 1;
}

int ZeCheckpointObjectSystemClose() {
  g.checkpointOpen = false;
  return 1;
}

uint32_t ZeCheckpointObjectGetType() { return g.checkpointOpen ? g.checkpointType : 0; }

int ZeRingArrowBeforeEachCourceInit() {
  if (!g.ringOpen) return 1;
  // Models of an earlier course are released first, so a second call without an unload does not
  // leak them.
  ZeRingArrowReleaseCourseModels();
  const char* prefixes[kModelKinds] = {"C", "R", "L"};
  for (uint32_t i = 0; i < kModelKinds; ++i) {
    char name[32];
    // Gives "CArrow0.ob", "RArrow0.ob" and "LArrow0.ob", in the index order of ClumpOf.
    std::snprintf(name, sizeof name, "%sArrow%i.ob", prefixes[i], 0);
    g.models[i] = VxClumpLoad(name);
    if (!g.models[i]) {
      VxErrorReport("Ring arrow: can not load the model '%s'", name);
      // A partial set is dropped, so that ModelsLoaded is true only after a complete load.
      ZeRingArrowReleaseCourseModels();
      return 0;
    }
    VxClumpSetLightingMode(g.models[i], vxLIGHTING_ONCE, 0);
  }
  return 1;
}

int ZeRingArrowReleaseCourseModels() {
  for (VxClump*& c : g.models)
    if (c) VxClumpDestroy(&c);
  return 1;
}

int ZeRingArrowModelsLoaded() { return ModelsLoaded() ? 1 : 0; }

int ZeRingArrowSetActive(VxObject* arrow, uint32_t active) {
  ZeRingArrow* r = AsRing(arrow);
  if (!r || !ModelsLoaded()) return 0;
  // Switched on, the bob starts over.
  if (active) r->phase = 0.0f;
  r->active = active;
  return 1;
}

int ZeRingArrowPlace(VxObject* arrow, const VxVector rows[3], const VxVector* centre, float spread) {
  ZeRingArrow* r = AsRing(arrow);
  if (!r || !rows || !centre) return 0;
  const VxVector& right = rows[0];
  r->bases[0] = *centre;
  // With the centre at (10, 0, 5), right (1, 0, 0) and a spread of 4, the right model's base is
  // (14, 0, 5) and the left one's (6, 0, 5).
  r->bases[1] = {centre->x + spread * right.x, centre->y + spread * right.y, centre->z + spread * right.z};
  r->bases[2] = {centre->x - spread * right.x, centre->y - spread * right.y, centre->z - spread * right.z};
  // The matrices are written at once, so the models stand in place even if the arrow is inactive
  // and Bob does not run.
  for (uint32_t i = 0; i < kModelKinds; ++i) {
    VxClump* c = ClumpOf(r, i);
    if (!c || !c->root) continue;
    VxMatrix& m = c->root->model;
    m.right = rows[0];
    m.up = rows[1];
    m.at = rows[2];
    m.pos = r->bases[i];
    m.flags = 0;
    m.changed = 1;
    VxClumpMarkMoved(c);
  }
  // Tied to the sectors around the gate, so that the cameras there see it.
  if (r->world.clump && r->world.ties.next) {
    // The clump is brought up to date before the message, so that the new sector ties are made
    // from its new place.
    VxClumpUpdate(r->world.clump);
    VxObjectSend(arrow, vxOBJMSG_WORLD_MOVED, 0, 0);
  }
  return 1;
}

int ZeRingArrowGetInfo(VxObject* arrow, uint32_t* active, float* phase, VxClump* clumps[3], VxVector bases[3]) {
  ZeRingArrow* r = AsRing(arrow);
  if (!r) return 0;
  if (active) *active = r->active;
  if (phase) *phase = r->phase;
  // Each output may be null and is then skipped.
  for (uint32_t i = 0; i < kModelKinds; ++i) {
    if (clumps) clumps[i] = ClumpOf(r, i);
    if (bases) bases[i] = r->bases[i];
  }
  return 1;
}

int ZeCheckpointGetFrame(VxObject* object, uint32_t* frame) {
  if (!object || !g.checkpointOpen || !VxObjectIsOfType(object, g.checkpointType)) return 0;
  if (frame) *frame = reinterpret_cast<ZeCheckpointObject*>(object)->frame;
  return 1;
}
