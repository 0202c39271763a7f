/*
 * Moves the things that float on or stand in the course water and answers boats that run into
 * them. Each class is an object type with its own message handler: creation stores a rest pose or
 * sets constants, race start and reset bring the start state back, updates follow the water's
 * height and normal, and a hit changes both the object and the boat's hit record. Wooden boats
 * build on the float type, so floats must be opened first. When one breaks, it clones the loaded
 * fragment models into fragment objects and owns them until the next start or reset. The class
 * records, damping tables, launch ranges and fragment models are shared through one global state.
 */
#include "game/race/course/zefloats.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxfunctable.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxrandom.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/runtime/objects/vxcollobj.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "game/race/boat/zeboatresp.h"
#include "game/race/course/zefosnd.h"
#include "game/race/water/zewater.h"
#include "game/shell/zegame.h"
#include "game/shell/zetime.h"

namespace {

constexpr uint32_t kMaxFragments = 5;
constexpr float kBreakSpeed = 41.666668f;  // 150 km/h
constexpr float kWreckMass = 0.02f;
// In seconds. A step longer than this is not simulated: the object keeps its pose for that frame.
constexpr float kLongestStep = 1000.0f;
constexpr float kGravity = 9.8f;
constexpr float kTableLow = 0.0333f, kTableHigh = 0.2f;
constexpr uint32_t kTableSteps = 50;
constexpr char kFloatTag[4] = {'F', 'O', 'B', 'J'};

// State 0 rides the water, 1 dips after a hit, and 2 returns to the rest pose. The timer holds the
// seconds left in state 1 or 2.
struct ZeFinishMarker {
  CollObject coll;
  uint32_t state;
  float timer;
  VxMatrix rest;
};

// The collision object must stay the first member, since handlers cast the same pointer to the
// base and to this type. Wooden boats extend this struct in the same way.
struct ZeFloatObject {
  CollObject coll;
  float upright;     // stiffness towards the vertical
  float waveNormal;  // towards the water's normal
  float buoyancy;
  float verticalVelocity;
  VxVector angularVelocity;
  uint32_t tag;
};

struct ZeWBoatObject {
  ZeFloatObject base;
  uint32_t state;  // 0 before the first race start, 1 whole, 2 broken
  VxObject* fragments[kMaxFragments];
};

// Has no user data name, so it is registered for creation by code alone. The matrix pointer leads
// into the clump's root frame and is valid as long as that clump stays attached.
struct ZeWBoatFragment {
  WorldObject world;
  uint32_t state;  // 2 flying, 1 floating
  VxVector velocity;
  VxVector spin;  // rad/s
  VxMatrix* matrix;
};

struct ZeMFloatObject {
  WorldObject world;
  uint32_t state;  // 0 floating, 1 sinking
  VxMatrix rest;
  float verticalVelocity;
  float timer;
};

struct ZeObstacleObject {
  CollObject coll;
  uint32_t subtype;
};

// The record of zeMSG_FRAGMENT_INIT.
struct FragmentInit {
  VxVector velocity;
  float scale;
};

struct Subtype {
  const char* name;
  const char* sound;
  uint32_t variants;
};
constexpr Subtype kSubtypes[3] = {{"land", "hit land", 2}, {"wood", "hit wood", 1}, {"metal", "hit metal", 2}};

struct Class {
  bool open = false;
  uint32_t type = 0;
};

// A type id counts only while its class is open. The models are owned here, filled from the front,
// and modelCount says how many slots are in use.
struct State {
  Class marker, floats, wboat, fragment, mfloat, obstacle;
  int32_t tableA = -1, tableB = -1;
  VxVector launchMax{}, launchMin{};
  VxClump* models[kMaxFragments] = {};
  uint32_t modelCount = 0;
} g;

VxVector Add(const VxVector& a, const VxVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VxVector Scale(const VxVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
VxVector Cross(const VxVector& a, const VxVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const VxVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float FrameSeconds() { return float(ZeTimeGetTime() - ZeTimeGetPreviousTime()) * 0.001f; }
bool InMenu() { return ZeGameGetState() == ZE_GAME_STATE_IN_GAME_MENU; }

VxMatrix* RootMatrix(WorldObject* w) { return w->clump && w->clump->root ? &w->clump->root->model : nullptr; }

// Has to follow a direct change to the root matrix, which otherwise leaves the clump unaware that
// it moved.
void Moved(WorldObject* w) {
  if (VxMatrix* m = RootMatrix(w)) m->changed = 1;
  if (w->clump) VxClumpMarkMoved(w->clump);
}

float Water(const VxVector& at, VxVector* normal) {
  float h = 0.0f;
  // Height 0 and a straight-up normal are set beforehand, so an output the water call leaves alone
  // still reads as flat water.
  VxVector n{0.0f, 1.0f, 0.0f};
  ZeWaterGetHeight(&at, &h, &n);
  if (normal) *normal = n;
  return h;
}

// The up row a floating thing takes from the water's normal (steepened sideways).
void UpFromNormal(VxMatrix* m, const VxVector& n) {
  // Doubling the sideways parts exaggerates the lean: a normal of (0.1, 0.99, 0), about 6 degrees
  // off vertical, becomes a lean of about 11 degrees.
  VxVector up{2.0f * n.x, n.y, 2.0f * n.z}, unit;
  VxVectorNormalize(&up, &unit);
  VxMatrixSetUp(m, &unit);
}

// The clump is the shape: an own model the base made from the user data has no use here.
void UseClump(CollObject* c) {
  // A model is freed only if this object owns it; a borrowed one is just forgotten. Replacing all
  // the flags below also drops the ownership bit, so the freed model is not claimed again.
  if ((c->collFlags & vxCOLLFLAG_OWN_MODEL) && c->model) {
    VxColModelDestroy(c->model);
    VxMemFree(c->model);
  }
  c->model = nullptr;
  c->collFlags = vxCOLLFLAG_CLUMP;
}

void Light(WorldObject* w) {
  if (w->clump) VxClumpSetLightingMode(w->clump, vxLIGHTING_ONCE, 0);
}

// The guard before an object pointer is cast to one of the structs here. It fails for null, for a
// closed class and for another type.
bool Of(VxObject* o, const Class& c) { return o && c.open && VxObjectIsOfType(o, c.type); }

// Repeating the call on an open class succeeds without registering again. The class is marked open
// after all the steps have worked, so a failure leaves it closed.
bool Register(Class& c, VxObjectHandler handler, uint32_t size, uint32_t base, const char* userType) {
  if (c.open) return true;
  if (!VxObjectRegisterType(&c.type, handler, size, 0x101, 10) || !VxObjectSetBaseType(c.type, base) ||
      (userType && !VxUserDataRegisterType(int32_t(c.type), userType)))
    return false;
  c.open = true;
  return true;
}

// ---- finish line marker ----

uint32_t MarkerHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t) {
  auto* f = reinterpret_cast<ZeFinishMarker*>(object);
  if (!f) return 1;
  VxMatrix* m = RootMatrix(&f->coll.world);
  switch (message) {
    case vxOBJMSG_CREATE:
      if (m) f->rest = *m;
      f->state = 0;
      f->timer = 0.0f;
      UseClump(&f->coll);
      Light(&f->coll.world);
      return 1;
    case zeMSG_RACE_START:
    case zeMSG_RESET:
      f->state = 0;
      f->timer = 0.0f;
      if (m) {
        *m = f->rest;
        Moved(&f->coll.world);
      }
      return 1;
    case zeMSG_HIT_BY_BOAT:
      // The boat passes at its own speed; the marker dips under it.
      f->state = 1;
      f->timer = 2.0f;
      if (arg1) reinterpret_cast<ZeBoatHitInfo*>(arg1)->result = 2;
      return 0;
    case vxOBJMSG_UPDATE: {
      if (!m || InMenu()) return 1;
      const float dt = FrameSeconds();
      if (dt > kLongestStep) return 1;
      VxVector n;
      const float h = Water(m->pos, &n);
      switch (f->state) {
        case 0:
          m->pos.y = h;
          break;
        case 1:
          f->timer -= dt;
          if (f->timer <= 0.0f) {
            f->state = 2;
            f->timer = 4.0f;
          } else {
            // The sinking speed fades with the timer, from 3 units per second at 2 s left down to
            // 0, which adds up to a dip of about 3 units.
            m->pos.y += -1.5f * f->timer * dt;
          }
          break;
        default:
          f->timer -= dt;
          if (f->timer <= 0.0f) {
            f->state = 0;
            *m = f->rest;
            m->pos.y = h;
          } else {
            // Moves by a share of the remaining distance that grows as the timer runs out. The
            // target height is the present water level, not the stored one, and the branch above
            // restores the rest pose outright at the end.
            const float k = dt / f->timer;
            m->pos.x += (f->rest.pos.x - m->pos.x) * k;
            m->pos.y += (h - m->pos.y) * k;
            m->pos.z += (f->rest.pos.z - m->pos.z) * k;
          }
          break;
      }
      // The position was written directly, so the bit that marks it as zero must not stay set.
      m->flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
      UpFromNormal(m, n);
      Moved(&f->coll.world);
      return 1;
    }
    default:
      return 1;
  }
}

// ---- floats ----

float PowA(float x) { return std::pow(0.8f, x); }
// Both powers take seconds and give the share of speed left: after 0.05 s about 0.989 of the
// vertical speed and 0.910 of the turning speed remain. A whole second leaves 0.8 and 0.15.
float PowB(float x) { return std::pow(0.15f, x); }

void FloatStart(ZeFloatObject* f) {
  VxMatrix* m = RootMatrix(&f->coll.world);
  if (!m) return;
  m->pos.y = Water(m->pos, nullptr);
  m->flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
  // A float starts the race leaning about 35 degrees from the vertical, so it rocks upright during
  // the first moments.
  const VxVector tilt{1.0f, 2.0f, 1.0f};
  VxVector unit;
  VxVectorNormalize(&tilt, &unit);
  VxMatrixSetUp(m, &unit);
  m->changed = 1;
  // Brings the world matrices up to date at once, because FloatStep takes its water sample at the
  // root's world position.
  VxClumpUpdate(f->coll.world.clump);
}

void FloatStep(ZeFloatObject* f) {
  VxMatrix* m = RootMatrix(&f->coll.world);
  if (!m) return;
  float dt = FrameSeconds();
  // Long frames are cut to 0.05 s, since these stiff springs would overshoot with larger steps; a
  // float then moves slower than real time instead.
  if (dt > 0.05f) dt = 0.05f;
  const float a = VxFuncTableLookup(g.tableA, dt);
  const float b = VxFuncTableLookup(g.tableB, dt);
  VxVector n;
  const float h = Water(f->coll.world.clump->root->world.pos, &n);
  // A damped spring towards the water level. Half a unit below it and at rest, a 0.05 s step gives
  // 0.5 * 40 * 0.8 * 0.05 = 0.8, damped to about 0.79 units per second.
  f->verticalVelocity = ((h - m->pos.y) * f->buoyancy * 0.8f * dt + f->verticalVelocity) * a;
  m->pos.y += f->verticalVelocity * dt;
  m->flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
  const VxVector up = m->up;
  // The cross product is the axis that turns the float's up towards the target, and it shrinks to
  // zero as they align. The wave normal pulls with 0.8 * 6 = 4.8 and the vertical below with 7, so
  // floats lean less than the water.
  f->angularVelocity = Add(f->angularVelocity, Scale(Cross(up, n), 0.8f * f->waveNormal * dt));
  const VxVector vertical{0.0f, 1.0f, 0.0f};
  f->angularVelocity = Scale(Add(f->angularVelocity, Scale(Cross(up, vertical), f->upright * dt)), b);
  const VxVector r = Scale(f->angularVelocity, dt);
  const float angle = Length(r);
  // Turns too small to give a dependable axis are skipped; the angular velocity is kept and goes
  // on building up.
  if (angle > 0.001f) VxMatrixRotate(m, &r, angle, vxCOMBINE_PRE);
  Moved(&f->coll.world);
}

uint32_t FloatHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  auto* f = reinterpret_cast<ZeFloatObject*>(object);
  if (!f) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      f->upright = 7.0f;
      f->waveNormal = 6.0f;
      f->buoyancy = 40.0f;
      f->verticalVelocity = 0.0f;
      f->angularVelocity = {0.0f, 0.0f, 0.0f};
      std::memcpy(&f->tag, kFloatTag, 4);
      UseClump(&f->coll);
      Light(&f->coll.world);
      return 1;
    case vxOBJMSG_POST_LOAD:
      Light(&f->coll.world);
      return 1;
    case zeMSG_RACE_START:
      FloatStart(f);
      return 1;
    case vxOBJMSG_UPDATE:
      FloatStep(f);
      return 1;
    default:
      return 1;
  }
}

// ---- wooden boats and their fragments ----

void DropFragments(ZeWBoatObject* w) {
  for (VxObject*& o : w->fragments)
    if (o) {
      VxObjectDestroy(o);
      o = nullptr;
    }
}

// Replaces the whole boat by fragments. A model that cannot be cloned or turned into an object is
// skipped, and the boat still counts as broken with fewer fragments or none.
void Break(ZeWBoatObject* w, ZeBoatHitInfo* info) {
  VxMatrix* m = RootMatrix(&w->base.coll.world);
  uint32_t made = 0;
  for (uint32_t i = 0; i < g.modelCount && m; ++i) {
    VxClump* clone = VxClumpClone(g.models[i]);
    if (!clone || !clone->root) {
      if (clone) VxClumpDestroy(&clone);
      VxErrorReport("Wooden boat: can not copy fragment %u", i);
      continue;
    }
    VxMatrix placed;
    // The fragment's own offset is combined with the boat's matrix, so the pieces appear where the
    // boat stands and as it is turned.
    VxMatrixMultiply(&clone->root->model, m, &placed);
    clone->root->model = placed;
    clone->root->model.changed = 1;
    VxClumpUpdate(clone);
    VxClumpSetLightingMode(clone, vxLIGHTING_ONCE, 0);
    VxObject* o = VxObjectCreate(g.fragment.type, reinterpret_cast<uintptr_t>(clone), 0);
    if (!o) {
      // Without an object to take it over, the clone still belongs to this function.
      VxClumpDestroy(&clone);
      continue;
    }
    // Filled without gaps even when a model was skipped. The model count is held to kMaxFragments,
    // so the index stays inside the array.
    w->fragments[made++] = o;
    // Takes the boat's speed at impact, so this has to come before the slowdown below. The init
    // message in turn goes out before the fragment enters the world, so its first update has a
    // velocity.
    FragmentInit init{Scale(info->direction, info->speed), 1.0f};
    VxObjectSend(o, zeMSG_FRAGMENT_INIT, reinterpret_cast<uintptr_t>(&init), 0);
    VxObjectSend(o, vxOBJMSG_ADD_TO_WORLD, 0, 0);
  }
  w->state = 2;
  w->base.coll.collFlags = vxCOLLFLAG_DISABLED;
  info->result = 2;
  // The hitting boat loses a little speed: with a mass of 1 the factor is 0.98 / 1.02, about 0.96.
  info->speed *= (info->mass - kWreckMass) / (info->mass + kWreckMass);
}

// Handles just what differs from a plain float. There is no update case, because the bobbing comes
// from the float type registered as its base.
uint32_t WBoatHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t) {
  auto* w = reinterpret_cast<ZeWBoatObject*>(object);
  if (!w) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      w->state = 0;
      for (VxObject*& o : w->fragments) o = nullptr;
      return 1;
    case zeMSG_RACE_START:
    case zeMSG_RESET:
      // Fragments of the last race go before the boat is made whole, visible and collidable again.
      DropFragments(w);
      w->state = 1;
      w->base.coll.collFlags = vxCOLLFLAG_CLUMP;
      return 1;
    case vxOBJMSG_RENDER:
      return w->state == 2 ? 0 : 1;
    case zeMSG_HIT_BY_BOAT: {
      auto* info = reinterpret_cast<ZeBoatHitInfo*>(arg1);
      // Only a whole boat breaks, so neither one that has not seen a race start nor a wreck
      // reacts. Writing the test as a negated >= turns a NaN speed away as well; at 40 units per
      // second the boat holds, at 42 it breaks.
      if (!info || w->state != 1 || !(info->speed >= kBreakSpeed)) return 1;
      Break(w, info);
      return 0;
    }
    default:
      return 1;
  }
}

float Launch(float low, float high) { return VxRandomFloat(low, high); }

// Sets the flight from a random burst plus part of the hitting boat's velocity. The scale acts on
// the burst alone.
void FragmentInitialise(ZeWBoatFragment* f, const FragmentInit* init) {
  const float k = init->scale;
  // The side is drawn apart from the size, so a fragment is thrown left or right by at least the
  // lower limit and does not drop almost straight down.
  const float sx = VxRandomFloat(-1.0f, 1.0f) < 0.0f ? -1.0f : 1.0f;
  const float vx = sx * Launch(g.launchMin.x, g.launchMax.x);
  const float sz = VxRandomFloat(-1.0f, 1.0f) < 0.0f ? -1.0f : 1.0f;
  const float vz = sz * Launch(g.launchMin.z, g.launchMax.z);
  const float vy = Launch(g.launchMin.y, g.launchMax.y);
  // The fragment inherits 0.6375 of the horizontal velocity, so a hit at 42 along x adds about
  // 26.8. The boat's vertical velocity is left out.
  f->velocity = {vx * k + 0.6375f * init->velocity.x, vy * k, vz * k + 0.6375f * init->velocity.z};
  const VxVector s{VxRandomFloat(-1.0f, 1.0f), VxRandomFloat(-1.0f, 1.0f), VxRandomFloat(-1.0f, 1.0f)};
  VxVector unit;
  VxVectorNormalize(&s, &unit);
  // The axis is random but the rate is the same for all fragments, about 250 degrees per second.
  f->spin = Scale(unit, 4.3631945f);
}

void FragmentStep(ZeWBoatFragment* f) {
  VxMatrix* m = f->matrix;
  if (!m) return;
  const float dt = FrameSeconds();
  if (dt > kLongestStep) return;
  if (f->state == 2) {
    // Gravity is applied to the velocity before the position is advanced with it.
    f->velocity.y -= kGravity * dt;
    VxVector p = Add(m->pos, Scale(f->velocity, dt));
    const float h = Water(p, nullptr);
    // Landing is one-way: from here on the fragment follows the water until its boat removes it.
    if (p.y < h) {
      f->state = 1;
      p.y = h;
    }
    const VxVector turn = Scale(f->spin, dt);
    const float angle = Length(turn);
    if (angle > 0.0f) VxMatrixRotate(m, &f->spin, angle, vxCOMBINE_POST);
    // Written after the turn, so whatever the rotation did to the matrix position is replaced by
    // the computed flight position.
    m->pos = p;
  } else {
    VxVector n;
    m->pos.y = Water(m->pos, &n);
    UpFromNormal(m, n);
  }
  m->flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
  m->changed = 1;
  if (f->world.clump) VxClumpMarkMoved(f->world.clump);
}

uint32_t FragmentHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t) {
  auto* f = reinterpret_cast<ZeWBoatFragment*>(object);
  if (!f) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      f->state = 2;
      f->matrix = RootMatrix(&f->world);
      return 1;
    case zeMSG_FRAGMENT_INIT:
      if (arg1) FragmentInitialise(f, reinterpret_cast<const FragmentInit*>(arg1));
      return 0;
    case vxOBJMSG_UPDATE:
      FragmentStep(f);
      return 1;
    case zeMSG_HIT_BY_BOAT: {
      // Tips the boat about its side axis. The collision pass offers boats only collidable
      // objects, so this answer is never asked for.
      auto* info = reinterpret_cast<ZeBoatHitInfo*>(arg1);
      if (!info) return 1;
      const float tip = std::fmin(1.3f, info->speed / kBreakSpeed * 1.3f);
      // The axis is horizontal and at right angles to the direction of travel. Half the breaking
      // speed adds 0.65, and the amount is capped at 1.3.
      info->angularVelocity = Add(info->angularVelocity, Scale({info->direction.z, 0.0f, -info->direction.x}, tip));
      info->result = 2;
      return 0;
    }
    default:
      return 1;
  }
}

// ---- moved floats ----

uint32_t MFloatHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t) {
  auto* f = reinterpret_cast<ZeMFloatObject*>(object);
  if (!f) return 1;
  VxMatrix* m = RootMatrix(&f->world);
  switch (message) {
    case vxOBJMSG_CREATE:
      if (m) f->rest = *m;
      f->state = 0;
      f->verticalVelocity = 0.0f;
      f->timer = 0.0f;
      Light(&f->world);
      return 1;
    case zeMSG_RACE_START:
    case zeMSG_RESET:
      f->state = 0;
      f->verticalVelocity = 0.0f;
      f->timer = 0.0f;
      if (m) {
        *m = f->rest;
        Moved(&f->world);
      }
      return 1;
    case zeMSG_HIT_BY_BOAT: {
      // Sinks under the boat and slows it. As a plain world object it is never offered to the
      // boats by the collision pass.
      auto* info = reinterpret_cast<ZeBoatHitInfo*>(arg1);
      if (!info) return 1;
      f->state = 1;
      f->verticalVelocity = -0.7f;
      f->timer = 2.0f;
      // Costs far more speed than a wooden boat does: with a mass of 1 the factor is 0.8 / 1.2,
      // about 0.67.
      info->speed *= (info->mass - 0.2f) / (info->mass + 0.2f);
      info->result = 2;
      return 0;
    }
    case vxOBJMSG_UPDATE: {
      if (!m || InMenu()) return 1;
      const float dt = FrameSeconds();
      if (dt > kLongestStep) return 1;
      VxVector n;
      const float h = Water(m->pos, &n);
      if (f->state == 1) {
        // Two seconds at 0.7 units per second take it about 1.4 units down; the first update after
        // that puts it straight back on the water.
        m->pos.y += f->verticalVelocity * dt;
        f->timer -= dt;
        if (f->timer <= 0.0f) f->state = 0;
      } else {
        m->pos.y = h;
      }
      m->flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
      UpFromNormal(m, n);
      Moved(&f->world);
      return 1;
    }
    default:
      return 1;
  }
}

// ---- obstacles ----

uint32_t SubtypeIndex(const char* text) {
  for (uint32_t i = 0; i < 3; ++i) {
    const char* a = kSubtypes[i].name;
    const char* b = text;
    while (*a && *b && std::tolower(static_cast<unsigned char>(*a)) == std::tolower(static_cast<unsigned char>(*b))) {
      ++a;
      ++b;
    }
    if (!*a && !*b) return i;
  }
  return 0;
}

uint32_t ObstacleHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t arg2) {
  auto* o = reinterpret_cast<ZeObstacleObject*>(object);
  if (!o || message != vxOBJMSG_CREATE) return 1;
  constexpr uint32_t kSize = 64;
  char* text = static_cast<char*>(VX_MEM_ALLOCATE(kSize, "obstacle subtype"));
  // Creation is refused here, before the subtype or the collision flags have been set.
  if (!text) return vxOBJECT_CREATE_FAILED;
  // An object without a record or user data leaves the text empty, which selects the first
  // subtype.
  std::memset(text, 0, kSize);
  const auto* record = reinterpret_cast<const VxWorldObjectRecord*>(arg2);
  if (record && record->userData) VxUserDataGetString(record->userData, "Subtype", "", text, kSize);
  o->subtype = SubtypeIndex(text);
  VxMemFree(text);
  Light(&o->coll.world);
  UseClump(&o->coll);
  return 1;
}

}  // namespace

int ZeFinishMarkerObjectSystemOpen() {
  if (g.marker.open) return 1;
  if (!Register(g.marker, MarkerHandler, sizeof(ZeFinishMarker), VxCollObjectGetTypeId(), "FinishLineMarker"))
    return 0;
  // Needs the type id, so it comes after the registration; the early return above keeps it from
  // running twice while the class is open.
  ZeFOSndRegister(g.marker.type, "buoy hit", 1);
  return 1;
}

int ZeFinishMarkerObjectSystemClose() {
  g.marker.open = false;
  return 1;
}

int ZeFloatObjectSystemOpen() {
  if (g.floats.open) return 1;
  // Room for two tables of 51 values, since 50 steps have 51 end points. The tables are added and
  // finished before either may be looked up.
  if (!VxFuncTableSystemOpen(2, 2 * (kTableSteps + 1))) return 0;
  g.tableA = VxFuncTableAdd(PowA, kTableLow, kTableHigh, kTableSteps);
  g.tableB = VxFuncTableAdd(PowB, kTableLow, kTableHigh, kTableSteps);
  VxFuncTableFinish();
  if (g.tableA < 0 || g.tableB < 0) {
    VxErrorReport("Floats: the damping tables can not be made");
    VxFuncTableSystemClose();
    return 0;
  }
  if (!Register(g.floats, FloatHandler, sizeof(ZeFloatObject), VxCollObjectGetTypeId(), "FloatObject")) {
    // Gives the tables back, so a failed open leaves nothing behind and can be tried again.
    VxFuncTableSystemClose();
    return 0;
  }
  return 1;
}

int ZeFloatObjectSystemClose() {
  // The damping tables exist only while the class is open, so this also keeps them from being
  // closed a second time.
  if (!g.floats.open) return 1;
  VxFuncTableSystemClose();
  g.tableA = g.tableB = -1;
  g.floats.open = false;
  return 1;
}

int ZeWBoatObjectSystemOpen() {
  if (g.wboat.open) return 1;
  // The float type id becomes the base type below, so without open floats there is nothing to
  // build on.
  if (!g.floats.open) return 0;
  if (!Register(g.wboat, WBoatHandler, sizeof(ZeWBoatObject), g.floats.type, "WoodenBoat")) return 0;
  ZeFOSndRegister(g.wboat.type, "box hit", 1);
  return 1;
}

int ZeWBoatObjectSystemClose() {
  g.wboat.open = false;
  return 1;
}

int ZeWBoatFragmentObjectSystemOpen() {
  if (g.fragment.open) return 1;
  if (!Register(g.fragment, FragmentHandler, sizeof(ZeWBoatFragment), VxWorldObjectGetTypeId(), nullptr))
    return 0;
  // Launch ranges: a jump to height 5 over 10 units at most, to height 1 over 4 at least.
  const auto range = [](float height, float reach) {
    // t is the time to climb to the height, and the whole jump lasts twice that. Height 5 over 10
    // units gives about 9.9 up and 4.95 across; height 1 over 4 gives about 4.43 for both.
    const float t = std::sqrt(2.0f * height / kGravity);
    const float across = reach / (2.0f * t);
    return VxVector{across, t * kGravity, across};
  };
  g.launchMax = range(5.0f, 10.0f);
  g.launchMin = range(1.0f, 4.0f);
  return 1;
}

int ZeWBoatFragmentObjectSystemClose() {
  g.fragment.open = false;
  return 1;
}

int ZeMFloatObjectSystemOpen() {
  if (g.mfloat.open) return 1;
  if (!Register(g.mfloat, MFloatHandler, sizeof(ZeMFloatObject), VxWorldObjectGetTypeId(), "MovedFloatObject"))
    return 0;
  ZeFOSndRegister(g.mfloat.type, "mfloat hit", 1);
  return 1;
}

int ZeMFloatObjectSystemClose() {
  g.mfloat.open = false;
  return 1;
}

int ZeObstacleObjectSystemOpen() {
  return Register(g.obstacle, ObstacleHandler, sizeof(ZeObstacleObject), VxCollObjectGetTypeId(), "Obstacle") ? 1
                                                                                                                : 0;
}

int ZeObstacleObjectSystemClose() {
  g.obstacle.open = false;
  return 1;
}

int ZeWBoatObjectSystemInitialize() {
  // Releases the models of an earlier call first, so this can be called again without losing them.
  // A missing or unreadable file still counts as success.
  ZeWBoatObjectSystemUninitialize();
  if (!VxPathFileExistsInPaths("wbfrags.ob")) return 1;
  VxClump* loaded[vxCLUMP_LOAD_MAX] = {};
  // Goes in as the room in the array and comes back as the number of clumps to look at.
  uint32_t count = vxCLUMP_LOAD_MAX;
  if (!VxClumpLoadAll("wbfrags.ob", loaded, &count)) {
    VxErrorReport("Wooden boat: \"wbfrags.ob\" can not be read; boats break without fragments");
    return 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!loaded[i]) continue;
    if (g.modelCount < kMaxFragments) {
      VxClumpSetLightingMode(loaded[i], vxLIGHTING_ONCE, 0);
      g.models[g.modelCount++] = loaded[i];
    } else {
      // Clumps beyond the fifth have no slot, so they are destroyed here instead of being kept.
      VxClumpDestroy(&loaded[i]);
    }
  }
  return 1;
}

// Destroys the shared models and resets the count, so a boat that breaks afterwards makes no
// fragments.
int ZeWBoatObjectSystemUninitialize() {
  for (VxClump*& c : g.models)
    if (c) VxClumpDestroy(&c);
  g.modelCount = 0;
  return 1;
}

// These getters give 0 while a class is closed, although the old id is still stored.
uint32_t ZeFloatObjectGetType() { return g.floats.open ? g.floats.type : 0; }
uint32_t ZeWBoatObjectGetType() { return g.wboat.open ? g.wboat.type : 0; }
uint32_t ZeWBoatFragmentObjectGetType() { return g.fragment.open ? g.fragment.type : 0; }
uint32_t ZeMFloatObjectGetType() { return g.mfloat.open ? g.mfloat.type : 0; }
uint32_t ZeFinishMarkerObjectGetType() { return g.marker.open ? g.marker.type : 0; }
uint32_t ZeObstacleObjectGetType() { return g.obstacle.open ? g.obstacle.type : 0; }

int ZeObstacleObjectPlayHit(VxObject* obstacle, const float position[3], const float velocity[3], float frequency) {
  if (!Of(obstacle, g.obstacle)) return 0;
  // The remainder keeps the index inside the three-entry table whatever the object holds.
  const Subtype& s = kSubtypes[reinterpret_cast<ZeObstacleObject*>(obstacle)->subtype % 3];
  return ZeFOSndPlaySound(s.sound, s.variants, position, velocity, frequency);
}

int ZeFinishMarkerGetState(VxObject* marker, uint32_t* state, float* timer) {
  if (!Of(marker, g.marker)) return 0;
  const auto* f = reinterpret_cast<ZeFinishMarker*>(marker);
  if (state) *state = f->state;
  if (timer) *timer = f->timer;
  return 1;
}

// Fills the list without gaps, so a caller's list needs room for five entries, and n tells how
// many were written. Each output may be null.
int ZeWBoatObjectGetState(VxObject* boat, uint32_t* state, uint32_t* fragments, VxObject* list[5]) {
  if (!Of(boat, g.wboat)) return 0;
  const auto* w = reinterpret_cast<ZeWBoatObject*>(boat);
  uint32_t n = 0;
  for (VxObject* o : w->fragments)
    if (o) {
      if (list) list[n] = o;
      ++n;
    }
  if (state) *state = w->state;
  if (fragments) *fragments = n;
  return 1;
}

int ZeWBoatFragmentGetState(VxObject* fragment, uint32_t* state) {
  if (!Of(fragment, g.fragment)) return 0;
  if (state) *state = reinterpret_cast<ZeWBoatFragment*>(fragment)->state;
  return 1;
}

int ZeObstacleObjectGetSubtype(VxObject* obstacle, uint32_t* subtype) {
  if (!Of(obstacle, g.obstacle)) return 0;
  if (subtype) *subtype = reinterpret_cast<ZeObstacleObject*>(obstacle)->subtype;
  return 1;
}

uint32_t ZeWBoatObjectGetFragmentModelCount() { return g.modelCount; }
