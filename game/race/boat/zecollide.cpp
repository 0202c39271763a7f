/*
 * Tests a boat's motion against land, course objects, gates and other boats, and hands the
 * contacts to the response functions. ZeBoatCollisionMove cuts the motion into sub-steps; each
 * runs ZeBoatCollisionTest, which collects the sectors the boat is tied to, tests their geometry
 * and then the objects tied to them. Boats meet each other separately, contour against contour.
 * The tests share one state with its contact and vertex buffers, so two cannot run at once, and
 * the system must be open before they find anything. The last part gives materials a surface kind,
 * which picks the sound of a land hit.
 */
#include "game/race/boat/zecollide.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/runtime/objects/vxcollobj.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/toolkits/water/vxwaves.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zeboatresp.h"
#include "game/race/course/zefloats.h"
#include "game/race/course/zefosnd.h"
#include "game/race/course/zegates.h"
#include "game/race/course/zemarkers.h"
#include "game/race/course/zetrains.h"
#include "game/race/water/zewater.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"

namespace {

constexpr uint32_t kMaxSectors = 32;
constexpr uint32_t kMaxObjects = 256;
constexpr char kRampName[] = "Tramplin";
constexpr char kMaterialFeature[] = "ZeMaterialProperty";

// One instance serves every boat. The contacts are overwritten by each detection, so a response
// has to finish with them before the next test. Opening and closing leave the gate counts alone;
// only ZeBoatCollisionGateStep and ZeBoatCollisionResetGateCounts change them.
struct State {
  bool open = false;
  // The transformed vertices of an object's meshes; grows to the largest object met.
  VxVector* vertices = nullptr;
  uint32_t vertexCapacity = 0;
  VxVector** own = nullptr;
  uint32_t meshCapacity = 0;
  VxColContact contacts[zeCOLLISION_MAX_CONTACTS];
  uint32_t lastHitType = 0;
  VxObject* lastHit = nullptr;
  bool surfaceSounded = false;
  uint32_t lastSurfaceSound = 0;
  bool featureKnown = false;
  uint32_t feature = 0;
  void (*observer)(ZeBoatObject*, float) = nullptr;
  uint32_t gatesPassed = 0, gatesMissed = 0;
};
State g;

VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The sectors a boat is tied to.
struct Sectors {
  uint32_t count = 0;
  VxAtomicSector* list[kMaxSectors];
};

void CollectSector(VxObject*, void* sector, void* user) {
  auto* s = static_cast<Sectors*>(user);
  if (sector && VxSectorIsLeaf(sector) && s->count < kMaxSectors)
    s->list[s->count++] = static_cast<VxAtomicSector*>(sector);
}

struct Objects {
  VxObject* self;
  uint32_t count = 0;
  VxObject* list[kMaxObjects];
};

// An object tied to several sectors is reported once for each, so the list is searched before
// adding; otherwise one touch could be answered twice and use up both responses of a test.
void CollectObject(VxObject* object, void*, void* user) {
  auto* o = static_cast<Objects*>(user);
  if (object == o->self) return;
  for (uint32_t i = 0; i < o->count; ++i)
    if (o->list[i] == object) return;
  if (o->count < kMaxObjects) o->list[o->count++] = object;
}

void TouchedMesh(const VxMesh* mesh, uint32_t, void* extra) {
  auto* block = static_cast<ZeBoatCollision*>(extra);
  for (uint32_t i = 0; i < block->touchedCount; ++i)
    if (block->touched[i] == mesh) return;
  if (block->touchedCount < zeCOLLISION_MAX_TOUCHED) block->touched[block->touchedCount++] = mesh;
}

// The old content is not copied on growth, because ObjectContacts refills the buffer for every
// object. The old buffer is freed only once the new one exists, so a failed allocation leaves
// pointer and capacity matching.
bool Reserve(uint32_t vertices) {
  if (vertices <= g.vertexCapacity) return true;
  auto* grown = static_cast<VxVector*>(VX_MEM_ALLOCATE(vertices * uint32_t(sizeof(VxVector)),
                                                        "transformed obstacle vertices"));
  if (!grown) return false;
  std::memset(grown, 0, vertices * sizeof(VxVector));
  if (g.vertices) VxMemFree(g.vertices);
  g.vertices = grown;
  g.vertexCapacity = vertices;
  return true;
}

// Room for the meshes' own vertex arrays while the transformed ones stand in.
bool ReserveMeshes(uint32_t meshes) {
  if (meshes <= g.meshCapacity) return true;
  auto* grown = static_cast<VxVector**>(VX_MEM_ALLOCATE(meshes * uint32_t(sizeof(VxVector*)), "obstacle meshes"));
  if (!grown) return false;
  std::memset(grown, 0, meshes * sizeof(VxVector*));
  if (g.own) VxMemFree(g.own);
  g.own = grown;
  g.meshCapacity = meshes;
  return true;
}

// Contacts of the boat's spheres with an object's geometry, every mesh moved to the world for
// the test and given its own vertices back after it.
int32_t ObjectContacts(const ZeBoatCollision* block, VxFrame* root, VxGeometry* geometry, bool ramp) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < geometry->meshCount; ++i) total += geometry->meshes[i].vertexCount;
  if (!total || !Reserve(total) || !ReserveMeshes(geometry->meshCount)) return 0;
  uint32_t at = 0;
  for (uint32_t i = 0; i < geometry->meshCount; ++i) {
    VxMesh& m = geometry->meshes[i];
    g.own[i] = m.positions;
    if (!m.positions || !m.vertexCount) continue;
    // The meshes are packed one after another: with 30 and 50 vertices the first fills slots 0 to
    // 29 and the second 30 to 79, which is why the room was reserved for the total of 80.
    VxTransformPoints(&root->world, int32_t(m.vertexCount), m.positions, sizeof(VxVector), g.vertices + at,
                      sizeof(VxVector));
    m.positions = g.vertices + at;
    at += m.vertexCount;
  }
  const int32_t n = VxColDetectSpheresVsMeshes(&block->spheres, geometry, g.contacts, zeCOLLISION_MAX_CONTACTS,
                                               nullptr, nullptr, ramp ? vxCOLDETECT_FACE_NORMALS : 0);
  // A return between the swap and this loop would leave the object's geometry pointing into the
  // shared buffer, which the next object overwrites. Both buffers are reserved before the swap for
  // the same reason.
  for (uint32_t i = 0; i < geometry->meshCount; ++i) geometry->meshes[i].positions = g.own[i];
  return n;
}

// The object test: 1 when the object answered the boat.
int TestObject(ZeBoatObject* b, ZeBoatCollision* block, VxObject* object) {
  // Boats are left to ZeBoatCollisionBoats. The type checks also have to precede the casts below:
  // the clump is read only from a world object, collFlags only from a collision object.
  if (VxObjectIsOfType(object, ZeBoatObjectGetType())) return 0;
  if (!VxObjectIsOfType(object, VxWorldObjectGetTypeId())) return 0;
  auto* w = reinterpret_cast<WorldObject*>(object);
  VxFrame* root = w->clump ? w->clump->root : nullptr;
  const bool ramp = root && VxNameCompare(root->name, kRampName);
  const bool collidable = VxObjectIsOfType(object, VxCollObjectGetTypeId());
  if (!ramp && !collidable) return 0;
  if (collidable && reinterpret_cast<CollObject*>(object)->collFlags == vxCOLLFLAG_DISABLED) return 0;
  const uint32_t yacht = ZeYachtObjectGetType();
  // A yacht is met with the boat's contour instead of its spheres. The body built here is a local
  // copy that is not read back, so a change of the boat's motion has to come through the callback
  // in objectResponse.
  if (ZeYachtObjectIsOpen() && yacht && VxObjectIsOfType(object, yacht)) {
    VxColBody boat{};
    boat.model = &block->contour;
    boat.matrix = *b->matrix;
    boat.previous = b->stepStartTransform;
    boat.velocity = b->velocity;
    boat.params = block->objectResponse;
    VxColBody other{};
    if (!ZeYachtObjectGetBody(object, &other)) return 0;
    const int32_t ms = int32_t(ZeTimeGetTime() - ZeTimeGetPreviousTime());
    if (!VxColModelCollide(&boat, &other, ms)) return 0;
    g.lastHitType = object->type;
    g.lastHit = object;
    return 1;
  }
  if (!root || root->kind != vxFRAME_KIND_GEOMETRY) return 0;
  VxGeometry* geometry = reinterpret_cast<VxGeometryFrame*>(root)->geometry;
  if (!geometry || !geometry->meshes) return 0;
  if (w->clump->bounds.flags != vxBOUNDS_BUILT) VxClumpUpdate(w->clump);
  const VxBoundingVolume& o = w->clump->bounds;
  // The bounding spheres are compared before any vertex is transformed, in squares to avoid the
  // root. Centres 10 apart with radii 3 and 5 give 100 - 64 = 36, above 0, so the object is
  // skipped; spheres that just touch go on.
  const VxVector d = Sub(block->spheres.globalCentre, o.centre);
  const float reach = block->spheres.radius + o.radius;
  if (Dot(d, d) - reach * reach > 0.0f) return 0;
  const int32_t n = ObjectContacts(block, root, geometry, ramp);
  if (n <= 0) return 0;
  g.lastHitType = object->type;
  g.lastHit = object;
  uint32_t count = uint32_t(n);
  if (!ramp) {
    // The object's answer is not looked at: contact alone makes the result 1, so the hit is heard
    // and counted even when the object lets the boat pass.
    ZeBoatResponseHitObject(b, object, &block->spheres, g.contacts, count);
  } else if (ZeBoatRampAccept(b, g.contacts, &count)) {
    // The count may be smaller now, as ZeBoatRampAccept drops contacts that do not belong to the
    // climb. When it refuses them all, the ramp is treated like a solid body and the boat is
    // pushed out.
    ZeBoatResponseRamp(b, &block->spheres, g.contacts, count);
    b->onRamp = 1;
  } else {
    ZeBoatResponsePushOut(b, &block->spheres, g.contacts, count);
  }
  return 1;
}

void ObjectHitSound(VxObject* object, float q) {
  auto* w = reinterpret_cast<WorldObject*>(object);
  float position[3] = {0, 0, 0};
  if (w->clump && w->clump->root) {
    const VxVector& p = w->clump->root->world.pos;
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
  }
  const float velocity[3] = {0, 0, 0};
  const ZeSoundSettings* s = ZeSoundGetSettings();
  const float frequency = s->hitFrequencyAtRest + (s->hitFrequencyAtMax - s->hitFrequencyAtRest) * q;
  const uint32_t obstacle = ZeObstacleObjectGetType();
  if (obstacle && VxObjectIsOfType(object, obstacle))
    ZeObstacleObjectPlayHit(object, position, velocity, frequency);
  else
    ZeFOSndPlayHit(object->type, position, velocity, frequency);
  VxLLSndCommit();
}

void SurfaceSound(ZeBoatObject* b, const ZeBoatCollision* block, float q) {
  // Runs from 0.5 at rest to 1.5 at full speed and enters the volume squared: at half speed the
  // factor is 1, at full speed 2.25.
  const float loud = 0.5f + (1.5f - 0.5f) * q;
  const float volume = ZeSoundGetDistanceFactor(&b->matrix->pos) * loud * loud;
  uint32_t kind = zeSURFACE_SAND;
  if (block->touchedCount && block->touched[0]->material)
    if (const uint32_t* k = ZeMaterialGetProperty(block->touched[0]->material)) kind = *k;
  // The time of the last sound is shared by all boats, so a hit of one keeps the others quiet
  // until the interval has passed. hitInterval is in seconds, the clock in milliseconds.
  const uint32_t now = ZeTimeGetTime();
  const float interval = ZeSoundGetSettings()->hitInterval * 1000.0f;
  // A clock that went back (a new race) counts as time enough.
  if (g.surfaceSounded && now >= g.lastSurfaceSound && !(float(now - g.lastSurfaceSound) > interval)) return;
  ZeSoundPlaySurfaceHit(kind, volume);
  g.surfaceSounded = true;
  g.lastSurfaceSound = now;
}

void FreeBuffers() {
  if (g.vertices) VxMemFree(g.vertices);
  g.vertices = nullptr;
  g.vertexCapacity = 0;
  if (g.own) VxMemFree(g.own);
  g.own = nullptr;
  g.meshCapacity = 0;
}

bool Finite(const VxVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

int ZeBoatCollisionSystemOpen() {
  if (!VxColDetectSystemOpen()) return 0;
  if (!Reserve(80 * 10) || !ReserveMeshes(10)) {
    FreeBuffers();
    VxColDetectSystemClose();
    return 0;
  }
  g.lastHitType = 0;
  g.lastHit = nullptr;
  g.surfaceSounded = false;
  g.open = true;
  return 1;
}

int ZeBoatCollisionSystemClose() {
  if (!g.open) return 1;
  FreeBuffers();
  VxColDetectSystemClose();
  g.lastHit = nullptr;
  g.open = false;
  return 1;
}

ZeBoatCollision* ZeBoatCollisionGet(const ZeBoatObject* boat) {
  return boat ? static_cast<ZeBoatCollision*>(boat->collision) : nullptr;
}

int ZeBoatCollisionCreateModels(ZeBoatObject* b) {
  if (b->collision) ZeBoatCollisionDestroyModels(b);
  const ZeBoatContactParams& c = b->contact;
  if (c.ballCount < 2 || c.ballCount > int32_t(zeBOAT_MAX_BALLS)) {
    VxErrorReport("Boat collision: %d balls, 2 to %u expected", int(c.ballCount), zeBOAT_MAX_BALLS);
    return 0;
  }
  auto* block = static_cast<ZeBoatCollision*>(VX_MEM_ALLOCATE(sizeof(ZeBoatCollision), "Boat collision"));
  if (!block) return 0;
  std::memset(block, 0, sizeof *block);
  VxColSphereRecord records[zeBOAT_MAX_BALLS];
  for (int32_t i = 0; i < c.ballCount; ++i) {
    const ZeBoatBall& ball = c.balls[i];
    records[i] = {ball.flag, ball.radius, ball.centre.x, ball.centre.y, ball.centre.z};
  }
  const float half[3][2] = {{0.0f, c.noseZ}, {c.middleW, c.middleZ}, {c.backW, c.backZ}};
  bool made = VxColModelCreateSpheres(records, uint32_t(c.ballCount), &block->spheres);
  if (made) {
    block->spheres.centre = {0.0f, c.com.y, c.com.z};
    made = VxColModelCopy(&block->spheres, &block->slimSpheres);
    if (made) {
      for (uint32_t i = 0; i < block->slimSpheres.count; ++i) {
        VxColSphere& s = block->slimSpheres.local.spheres[i];
        // The radii shrink by 0.1 but not below 0.001: 0.5 becomes 0.4, and 0.05 becomes 0.001.
        // The stored square has to follow the radius.
        s.radius = std::fmax(s.radius - 0.1f, 0.001f);
        s.radiusSq = s.radius * s.radius;
      }
      made = VxColModelCreateContour(3, half, &block->contour);
      if (!made) VxColModelDestroy(&block->slimSpheres);
    }
    if (!made) VxColModelDestroy(&block->spheres);
  }
  if (!made) {
    VxMemFree(block);
    VxErrorReport("Boat collision: no memory for the boat's models");
    return 0;
  }
  const bool human = ZeBoatObjectIsHuman(b);
  auto record = [&](float mass, float bounce, float spin, float spinScale) {
    VxColBodyParams p{};
    std::memcpy(&p.tag, "CRHP", 4);
    p.movable = 1;
    p.mass = mass;
    p.bounce = bounce;
    p.spinFactor = spin;
    p.spinSpeedScale = spinScale;
    p.user = reinterpret_cast<uintptr_t>(b);
    p.callback = ZeBoatContactCallBack;
    return p;
  };
  // Against other boats a human's boat counts with mass 10 and a computer's with 1; against
  // objects both have mass 1 and differ in bounce and spin.
  block->boatResponse = human ? record(10.0f, 1.2f, 1.5f, 10.0f) : record(1.0f, 1.2f, 1.5f, 10.0f);
  block->objectResponse = human ? record(1.0f, 1.0f, 2.5f, 7.0f) : record(1.0f, 1.2f, 1.5f, 10.0f);
  b->collision = block;
  ZeBoatCollisionPlaceModels(block, b->matrix);
  return 1;
}

int ZeBoatCollisionDestroyModels(ZeBoatObject* b) {
  auto* block = ZeBoatCollisionGet(b);
  if (!block) return 1;
  VxColModelDestroy(&block->spheres);
  VxColModelDestroy(&block->slimSpheres);
  VxColModelDestroy(&block->contour);
  VxMemFree(block);
  b->collision = nullptr;
  return 1;
}

void ZeBoatCollisionPlaceModels(ZeBoatCollision* block, const VxMatrix* matrix) {
  if (!block || !matrix) return;
  VxColModelSetMatrix(&block->spheres, matrix);
  VxColModelSetMatrix(&block->contour, matrix);
}

// Marks the present place as the start of the next stretch. The gate test measures from
// startMatrix, while ZeBoatCollisionMove and the contour bodies use stepStartTransform, so the two
// have to be saved together.
int ZeBoatCollisionSaveStart(ZeBoatObject* b) {
  if (b->startMatrix) *b->startMatrix = *b->matrix;
  b->stepStartTransform = *b->matrix;
  return 1;
}

void ZeBoatCollisionSetTestObserver(void (*observer)(ZeBoatObject* boat, float dt)) { g.observer = observer; }

// The matrix already holds the end of the motion on entry; the start is the saved one. Only the
// position is interpolated, the orientation is that of the end from the first sub-step. A contact
// in a sub-step ends the call at once: the boat stays where the response put it and the rest of
// the motion is dropped.
int ZeBoatCollisionMove(ZeBoatObject* b, float dt) {
  if (!b || !b->matrix) return 0;
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  const VxVector end = b->matrix->pos;
  VxVector start = b->stepStartTransform.pos;
  if (!Finite(start)) start = end;
  const int32_t k = int32_t(dt / zeCOLLISION_SUB_STEP);
  float remaining = dt;
  for (int32_t i = 0; i < k; ++i) {
    // The share of what is left, not of the whole, because start moves along. With 3.5 sub-steps
    // the shares are 1/3.5, 1/2.5 and 1/1.5, which advance the boat by one sub-step each, and the
    // last half goes to the test after the loop.
    const float f = zeCOLLISION_SUB_STEP / remaining;
    b->matrix->pos = {start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f,
                      start.z + (end.z - start.z) * f};
    b->matrix->changed = 1;
    if (ZeBoatCollisionTest(b, zeCOLLISION_SUB_STEP) == 1) return 1;
    ZeBoatCollisionSaveStart(b);
    start = b->matrix->pos;
    remaining -= zeCOLLISION_SUB_STEP;
  }
  b->matrix->pos = end;
  b->matrix->changed = 1;
  return ZeBoatCollisionTest(b, remaining);
}

int ZeBoatCollisionTest(ZeBoatObject* b, float dt) {
  if (g.observer) g.observer(b, dt);
  ZeBoatCollision* block = ZeBoatCollisionGet(b);
  if (!block || !b->matrix || !g.open) return 0;
  VxVector centre{0, 0, 0}, normal{0, 1, 0};
  VxWavesGetCentre(&centre);
  float water = 0.0f;
  ZeWaterGetHeight(&centre, &water, &normal);
  // Taken before any response changes the velocity, so the sounds follow the speed of the impact.
  const float speed = std::sqrt(Dot(b->velocity, b->velocity));
  const float q = b->model.maxSpeed > 0.0f ? speed / b->model.maxSpeed : 0.0f;
  uint32_t responses = 0;
  block->touchedCount = 0;
  const bool human = ZeBoatObjectIsHuman(b);
  bool answered = false;
  // Another round while the land answered: a push-out may leave the boat in touch.
  for (bool found = true; found;) {
    found = false;
    // A computer boat meets the shore at the water level, whatever wave lifts it.
    const float y = b->matrix->pos.y;
    if (!human) b->matrix->pos.y = water;
    ZeBoatCollisionPlaceModels(block, b->matrix);
    Sectors sectors;
    VxTieForAllOfObject(&b->world.header, CollectSector, &sectors);
    bool land = false;
    for (uint32_t i = 0; i < sectors.count; ++i) {
      if (!sectors.list[i]->geometry) continue;
      const int32_t n = VxColDetectSpheresVsMeshes(&block->spheres, sectors.list[i]->geometry, g.contacts,
                                                   zeCOLLISION_MAX_CONTACTS, TouchedMesh, block, 0);
      if (n <= 0) continue;
      ZeBoatResponsePushOut(b, &block->spheres, g.contacts, uint32_t(n));
      land = true;
    }
    if (!human) {
      // Any vertical part of the push-out is dropped here, and the spheres return to the wave
      // height before the objects are tested.
      b->matrix->pos.y = y;
      b->matrix->changed = 1;
      ZeBoatCollisionPlaceModels(block, b->matrix);
    }
    if (land) {
      found = answered = true;
      SurfaceSound(b, block, q);
      if (++responses >= 2) return 1;
    }
    Objects objects;
    objects.self = &b->world.header;
    for (uint32_t i = 0; i < sectors.count; ++i) VxTieForAllOfSector(sectors.list[i], CollectObject, &objects);
    for (uint32_t i = 0; i < objects.count; ++i) {
      if (!TestObject(b, block, objects.list[i])) continue;
      answered = true;
      ObjectHitSound(objects.list[i], q);
      if (++responses >= 2) return 1;
    }
    // The path from the saved start to the present place is tested. ZeBoatCollisionGateStep
    // changes currentGate, so a second round meets the next gate and does not count the same one
    // again.
    if (human && ZeGatesIsActive() && b->currentGate && b->startMatrix) {
      uint32_t result = 0;
      if (ZeGatesTestCrossing(b->currentGate, &b->matrix->pos, &b->startMatrix->pos, &result) > 0)
        ZeBoatCollisionGateStep(b, result);
    }
  }
  return answered ? 1 : 0;
}

// The bodies are local copies of matrix and velocity and nothing is copied back from them, so the
// boats learn the outcome through the callback in boatResponse.
int ZeBoatCollisionBoats(ZeBoatObject* a, ZeBoatObject* other) {
  ZeBoatCollision* ca = ZeBoatCollisionGet(a);
  ZeBoatCollision* cb = ZeBoatCollisionGet(other);
  if (!ca || !cb || a == other) return 0;
  VxColModelSetMatrix(&ca->contour, a->matrix);
  VxColModelSetMatrix(&cb->contour, other->matrix);
  VxColBody bodies[2] = {};
  ZeBoatObject* boats[2] = {a, other};
  ZeBoatCollision* blocks[2] = {ca, cb};
  for (int i = 0; i < 2; ++i) {
    bodies[i].model = &blocks[i]->contour;
    bodies[i].matrix = *boats[i]->matrix;
    bodies[i].previous = boats[i]->stepStartTransform;
    bodies[i].velocity = boats[i]->velocity;
    bodies[i].params = blocks[i]->boatResponse;
  }
  const int32_t ms = int32_t(ZeTimeGetTime() - ZeTimeGetPreviousTime());
  return VxColModelCollide(&bodies[0], &bodies[1], ms);
}

// The boat moves on to its next gate before the message goes out, so a receiver finds the new one
// in currentGate. When no gate follows it is null, and the crossing test is skipped from then on.
void ZeBoatCollisionGateStep(ZeBoatObject* b, uint32_t result) {
  void* next = ZeGatesGetNext(b->currentGate);
  b->currentGate = next;
  if (next) {
    if (b->ringArrow) {
      ZeGatesPlaceArrow(b->ringArrow, next);
      ZeRingArrowSetActive(b->ringArrow, 1);
    }
    ZeGatesInitSides(next, &b->matrix->pos);
  }
  if (result == 0)
    ++g.gatesPassed;
  else
    ++g.gatesMissed;
  // The message carries a pointer to this local, which is valid only until the function returns.
  uint32_t sent = result;
  ZeGCObjSendMessage(zeMSG_GATE_RESULT, reinterpret_cast<uintptr_t>(b), reinterpret_cast<uintptr_t>(&sent));
}

// The objects are collected before the first visit, so a visitor does not run inside the walk over
// the ties. Its return value is ignored and no distance is tested: an object only has to share a
// sector with the boat.
void ZeBoatCollisionForAllObjects(ZeBoatObject* b, int (*visit)(VxObject*, void*), void* user) {
  if (!b || !visit) return;
  Sectors sectors;
  VxTieForAllOfObject(&b->world.header, CollectSector, &sectors);
  Objects objects;
  objects.self = &b->world.header;
  for (uint32_t i = 0; i < sectors.count; ++i) VxTieForAllOfSector(sectors.list[i], CollectObject, &objects);
  for (uint32_t i = 0; i < objects.count; ++i) visit(objects.list[i], user);
}

uint32_t ZeBoatCollisionGetLastHitType() { return g.lastHitType; }
void ZeBoatCollisionGateCounts(uint32_t* passed, uint32_t* missed) {
  if (passed) *passed = g.gatesPassed;
  if (missed) *missed = g.gatesMissed;
}
void ZeBoatCollisionResetGateCounts() { g.gatesPassed = g.gatesMissed = 0; }
VxObject* ZeBoatCollisionGetLastHit() { return g.lastHit; }

// Surface materials.

namespace {

// The index keeps its start value when no name matches, which is how ZeMaterialSystemOpen knows
// that it has to register the feature.
int FindFeature(const char* name, uint32_t index, uint32_t, VxMaterialFeatureCallback, void* a, void*) {
  if (std::strcmp(name, kMaterialFeature) != 0) return 2;
  *static_cast<uint32_t*>(a) = index;
  return 1;
}

// Upper and lower case are alike: "rock" gives 2. The position in kNames is the kind itself, so
// the order must agree with the zeSURFACE values; an unknown or empty text counts as metal.
uint32_t KindOf(const char* text) {
  char upper[vxTABLE_MAXCHARS + 1];
  size_t i = 0;
  for (; text[i] && i < sizeof upper - 1; ++i) upper[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
  upper[i] = 0;
  static const char* const kNames[] = {"NO", "WOOD", "ROCK", "CONCRETE", "SAND"};
  for (uint32_t k = 0; k < 5; ++k)
    if (!std::strcmp(upper, kNames[k])) return k;
  return zeSURFACE_METAL;
}

}  // namespace

int ZeMaterialSystemOpen() {
  // The engine keeps a feature for its whole session: a second open finds it again.
  uint32_t index = 0xFFFFFFFFu;
  VxMaterialForAllFeatures(FindFeature, &index, nullptr);
  if (index == 0xFFFFFFFFu && !VxMaterialRegisterFeature(kMaterialFeature, nullptr, sizeof(uint32_t), &index)) {
    VxErrorReport("Material: the feature %s cannot be registered", kMaterialFeature);
    return 0;
  }
  g.feature = index;
  g.featureKnown = true;
  return 1;
}

int ZeMaterialSystemClose() {
  g.featureKnown = false;
  return 1;
}

// Belongs after the loading of the materials: a name that is not found is passed over, and a
// material loaded later gets no kind. The result is 1 even when there was nothing to do, and 0
// only when a kind could not be stored.
int ZeMaterialLoadProperties() {
  if (!g.featureKnown) return 1;
  const VxTableKey key{0, "[MaterialProperty]"};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (!VxTableFindSection(1, &key, &table, &row) || !table) {
    VxErrorReport("[MaterialProperty] section not found: surfaces are of kind 4");
    return 1;
  }
  int ok = 1;
  // The section's own row and the one after it are skipped. The list ends at $$$, at an empty or
  // unreadable name, or with the table.
  for (int32_t r = row + 2; r < table->rowCount; ++r) {
    char name[vxTABLE_MAXCHARS + 1] = {};
    char kind[vxTABLE_MAXCHARS + 1] = {};
    if (VxTableGetString(table, r, 0, name, sizeof name) != 1 || !name[0] || !std::strcmp(name, "$$$")) break;
    VxTableGetString(table, r, 1, kind, sizeof kind);
    VxMaterial* material = nullptr;
    if (!VxMaterialFind(name, &material) || !material) continue;
    if (VxMaterialHasFeature(material, g.feature)) continue;  // the first kind listed stays
    const uint32_t value = KindOf(kind);
    if (!VxMaterialAddFeature(material, g.feature) || !VxMaterialSetFeatureData(material, g.feature, &value)) {
      VxErrorReport("[MaterialProperty]: the kind of material '%s' cannot be stored", name);
      ok = 0;
      break;
    }
  }
  VxTableRelease(table);
  return ok;
}

uint32_t* ZeMaterialGetProperty(const VxMaterial* material) {
  if (!g.featureKnown || !material || !VxMaterialHasFeature(material, g.feature)) return nullptr;
  void* data = nullptr;
  if (!VxMaterialGetFeatureData(material, g.feature, &data)) return nullptr;
  return static_cast<uint32_t*>(data);
}
