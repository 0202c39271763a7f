/*
 * Throws pairs of spray cards from the water to both sides of a moving point, lets them fly, grow
 * and fade, and draws them facing the camera. A block is created while the system is enabled and
 * then armed; an update cuts the frame into small passes, each of which may emit a pair before it
 * moves the live cards. Nothing is allocated in flight, as cards only pass between the block's
 * free and active lists. The enabled flag, the speed scale and the walking card angle are shared
 * by all blocks.
 */
#include "game/race/water/zespray.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxrandom.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "game/race/boat/zeboat.h"
#include "game/race/water/zewater.h"
#include "game/shell/zesetup.h"

namespace {

constexpr float kStep = 0.01f;
constexpr float kMinInterval = 0.1f;
constexpr float kMinSpeed = 14.0f;
constexpr float kSpeedExponent = 1.03f;
constexpr float kHorizontalLaunch = 0.6f;
constexpr float kVerticalLaunch = 2.0f;
constexpr float kSideLaunch = 8.0f;
constexpr float kAngleWalk = 0.1f;
constexpr float kStartSize = 0.01f;
constexpr float kGravity = 9.3f;
constexpr float kSideDamping = 0.98f;
constexpr float kFade = 0.99f;
constexpr float kGrowth = 0.6f * 0.03f;
constexpr float kRemovalAlpha = 0.05f;
constexpr float kStartAngle = 0.98f;

struct State {
  uint32_t enabled = 0;
  float normaliser = 0.0f;   // speed^1.03 at 70
  float pictureRate = 0.0f;  // pictures per second
  float angle = kStartAngle;
  uint32_t missingReported = 0;
} g;

// The card must be on this very list, because at either end the list's own head or tail is
// rewritten.
void Unlink(ZeSprayList* list, ZeSprayParticle* p) {
  if (p->prev)
    p->prev->next = p->next;
  else
    list->head = p->next;
  if (p->next)
    p->next->prev = p->prev;
  else
    list->tail = p->prev;
  p->next = p->prev = nullptr;
}

void PushHead(ZeSprayList* list, ZeSprayParticle* p) {
  p->prev = nullptr;
  p->next = list->head;
  if (list->head)
    list->head->prev = p;
  else
    list->tail = p;
  list->head = p;
}

// The horizontal part of v, normalised; x along when it vanishes.
VxVector Horizontal(float x, float z) {
  const float len = std::sqrt(x * x + z * z);
  // Written as a negation so that a NaN length also takes the fallback.
  if (!(len > 0.0f) || !std::isfinite(len)) return {1.0f, 0.0f, 0.0f};
  return {x / len, 0.0f, z / len};
}

float WaterHeight(const VxVector& at) {
  float h = 0.0f;
  VxVector normal{0.0f, 1.0f, 0.0f};
  ZeWaterGetHeight(&at, &h, &normal);
  return h;
}

bool Finite(const VxVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Launches one card; `side` is 1 or -1 and picks the direction of the sideways throw. The checks
// come before a card is taken, so a refused request leaves both lists as they were.
void Emit(ZeSprayBlock* b, const ZeSprayInput& in, float water, float side) {
  if (!(in.speed >= kMinSpeed)) return;
  // A request that is not finite throws nothing.
  if (!std::isfinite(in.speed) || !std::isfinite(b->strength) || !std::isfinite(water) || !Finite(in.point) ||
      !Finite(in.direction))
    return;
  ZeSprayParticle* p = b->freeList.head;
  if (!p) return;  // a full pool drops the card
  Unlink(&b->freeList, p);
  PushHead(&b->activeList, p);
  const float s = std::pow(in.speed, kSpeedExponent);
  // At speed 70 the ratio is 1 and alpha equals the strength, capped at 1; at the minimum speed of
  // 14 the ratio is about 0.19.
  p->alpha = std::fmin(b->strength * s / g.normaliser, 1.0f);
  p->position = {in.point.x, water, in.point.z};
  p->angle = g.angle;
  // The angle walks on from card to card by at most 0.1 radian, so neighbours look alike without
  // being equal.
  g.angle += kAngleWalk * VxRandomFloat(-1.0f, 1.0f);
  p->width = p->height = kStartSize;
  p->age = 0.0f;
  // The direction turned a quarter in the horizontal plane: heading along +z gives +x, so the pair
  // leaves at 8 and -8 along x.
  const VxVector across = Horizontal(in.direction.z, -in.direction.x);
  p->sideVelocity = {kSideLaunch * side * across.x, 0.0f, kSideLaunch * side * across.z};
  const VxVector along = Horizontal(in.direction.x, in.direction.z);
  p->velocity = {kHorizontalLaunch * s * along.x, kVerticalLaunch * s / g.normaliser,
                 kHorizontalLaunch * s * along.z};
}

// Moves every live card by one pass. Only the sideways velocity is damped, by about 0.97 in a full
// pass; gravity acts on the main velocity.
void Advance(ZeSprayBlock* b, float step) {
  const float damping = kSideDamping * std::fmax(1.0f - step, 0.0f);
  const float growth = kGrowth * b->strength;
  for (ZeSprayParticle* p = b->activeList.head; p;) {
    // Read before the card can move, since PushHead points p->next into the free list.
    ZeSprayParticle* next = p->next;
    p->velocity.y -= kGravity * step;
    p->sideVelocity.x *= damping;
    p->sideVelocity.y *= damping;
    p->sideVelocity.z *= damping;
    p->position.x += (p->velocity.x + p->sideVelocity.x) * step;
    p->position.y += (p->velocity.y + p->sideVelocity.y) * step;
    p->position.z += (p->velocity.z + p->sideVelocity.z) * step;
    p->alpha *= kFade;
    p->width += growth;
    p->height += growth;
    p->age += step;
    // A card goes when it is nearly clear or has sunk its own height below the water. One launched
    // at strength 0.2 and speed 14 starts near alpha 0.038, so it is gone in the pass that made
    // it.
    if (p->alpha < kRemovalAlpha || p->position.y <= WaterHeight(p->position) - p->height) {
      Unlink(&b->activeList, p);
      PushHead(&b->freeList, p);
    }
    p = next;
  }
}

// The card's mesh for picture k: a quad of two triangles, its own material.
VxImmMesh* MakeMesh(VxTexture* picture) {
  VxImmMesh* m = VxImmMeshCreate(4, 1, 2);
  VxMaterial* material = VxMaterialCreate();
  if (!m || !material) {
    VxImmMeshDestroy(&m);
    VxMaterialDestroy(&material);
    return nullptr;
  }
  static const uint16_t kTriangles[6] = {0, 1, 3, 0, 3, 2};
  static const VxTexCoord kCorners[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  std::memcpy(m->triangles, kTriangles, sizeof kTriangles);
  std::memcpy(m->texChannels[0], kCorners, sizeof kCorners);
  for (uint32_t i = 0; i < 4; ++i) m->positions[i] = {0, 0, 0};
  VxImmMeshSetColor(m, 0xFFFFFFFFu);
  VxImmMeshSetSpecular(m, 0xFF000000u);
  m->flags |= vxIMMMESH_TRANSLUCENT;
  VxMaterialSetName(material, "Spray_material");
  VxMaterialSetTexture(material, 0, picture);
  VxImmMeshSetMaterial(m, material);
  VxMaterialDestroy(&material);  // the mesh holds it now
  return m;
}

}  // namespace

// Returns 1 with spray switched off too; the enabled flag then turns creating, updating and
// drawing into no-ops.
int ZeSpraySystemOpen() {
  g = State{};
  if (!ZeDisplayIsDetailOptionOn(zeDETAIL_SPRAY)) return 1;
  g.enabled = 1;
  g.normaliser = std::pow(70.0f, kSpeedExponent);
  // Four pictures in half a second, so each shows for 0.125 s.
  g.pictureRate = 4.0f / 0.5f;
  return 1;
}

// Blocks are not freed here. ZeSprayDestroy ignores the enabled flag, so it still works after the
// close.
int ZeSpraySystemClose() {
  g.enabled = 0;
  return 1;
}

int ZeSprayIsEnabled() { return g.enabled ? 1 : 0; }

// Loads each picture and makes a mesh of it for every card. A failure leaves `ready` at 0, which
// stops updates and drawing, yet still returns 1. Mesh slots not reached keep their old value and
// ZeSprayDestroy reads them, so they must be null beforehand.
int ZeSprayCreate(ZeSprayBlock* b) {
  if (!b || !g.enabled) return 1;
  b->ready = 0;
  bool complete = true;
  for (uint32_t k = 0; k < zeSPRAY_PICTURES && complete; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "spray%i", int(k));
    VxTexture* picture = VxTextureRead(name);
    if (!picture) {
      if (!g.missingReported) VxErrorReport("spray picture '%s' missing", name);
      g.missingReported = 1;
      complete = false;
      break;
    }
    // Each card needs its own meshes because drawing writes its corners, alpha and priority into
    // them.
    for (ZeSprayParticle& p : b->particles) {
      p.meshes[k] = MakeMesh(picture);
      if (!p.meshes[k]) complete = false;
    }
    VxTextureDestroy(&picture);  // each material holds its own reference
  }
  ZeSprayReset(b);
  b->ready = complete ? 1 : 0;
  return 1;
}

int ZeSprayReset(ZeSprayBlock* b) {
  if (!b || !g.enabled) return 1;
  b->freeList = {};
  b->activeList = {};
  // Pushed from last to first, so that card 0 ends up at the head and is used first.
  for (uint32_t i = zeSPRAY_CARDS; i-- > 0;) PushHead(&b->freeList, &b->particles[i]);
  b->trigger = 0;
  return 1;
}

int ZeSprayDestroy(ZeSprayBlock* b) {
  if (!b) return 1;
  // Whatever a set-up made goes, even one that stopped half-way.
  for (ZeSprayParticle& p : b->particles)
    for (VxImmMesh*& m : p.meshes)
      if (m) VxImmMeshDestroy(&m);
  b->ready = 0;
  b->freeList = {};
  b->activeList = {};
  return 1;
}

// Filling the accumulator makes the first pair leave in the next pass when the interval is 0.1 or
// less; an interval of 0.3 still waits 0.2 s. Arming again while armed changes nothing, so the
// rhythm holds.
int ZeSprayArm(ZeSprayBlock* b) {
  if (!b || b->trigger) return 1;
  b->trigger = 1;
  b->accumulator = kMinInterval;
  return 1;
}

int ZeSprayDisarm(ZeSprayBlock* b) {
  if (b) b->trigger = 0;
  return 1;
}

int ZeSprayUpdate(ZeSprayBlock* b, const ZeSprayInput* in) {
  if (!b || !in || !g.enabled || !b->ready) return 1;
  b->strength = in->strength;
  const float threshold = std::fmax(in->interval, kMinInterval);
  float t = in->timeStep;
  // Not finite: no step to take (a NaN would never end the loop's count either).
  if (!(t >= 0.0f) || !std::isfinite(t)) return 1;
  // A time step of 0.025 runs passes of 0.01, 0.01 and 0.005. A step of 0 still runs one pass,
  // which fades and grows the cards without moving them.
  do {
    const float step = std::fmin(t, kStep);
    b->accumulator += float(b->trigger) * step;
    if (b->accumulator >= threshold) {
      b->accumulator -= threshold;
      const float water = WaterHeight(in->point);
      Emit(b, *in, water, 1.0f);
      Emit(b, *in, water, -1.0f);
    }
    // Runs after the emission, so new cards already move in this pass.
    Advance(b, step);
    t -= kStep;
  } while (t >= 0.0f);
  return 1;
}

int ZeSprayRender(ZeSprayBlock* b, const VxFrame* camera) {
  if (!b || !camera || !g.enabled || !b->ready || !b->activeList.head) return 1;
  const VxMatrix& view = camera->world;
  uint32_t priority = zeSPRAY_FIRST_PRIORITY;
  for (ZeSprayParticle* p = b->activeList.head; p; p = p->next, ++priority) {
    const float picture = std::floor(g.pictureRate * p->age);
    // The last picture stays from 0.375 s on; an age of 0.3 gives 2.4 and so picture 2.
    const uint32_t k = picture >= 3.0f ? 3u : (picture > 0.0f ? uint32_t(picture) : 0u);
    VxImmMesh* m = p->meshes[k];
    const float c = std::cos(p->angle), s = std::sin(p->angle);
    const float w = p->width, h = p->height;
    // Width and height grow together and stay equal, so each corner lies exactly that far from the
    // centre, and the angle turns the square about it. That is why the larger of the two serves as
    // bounding radius.
    const float offsets[4][2] = {{-c * w, s * h}, {s * w, c * h}, {-s * w, -c * h}, {c * w, -s * h}};
    VxBoundingVolume& box = m->bounds;
    for (uint32_t i = 0; i < 4; ++i) {
      // In the camera's view plane: along its right and up rows.
      const float x = offsets[i][0], y = offsets[i][1];
      VxVector& q = m->positions[i];
      q.x = p->position.x + x * view.right.x + y * view.up.x;
      q.y = p->position.y + x * view.right.y + y * view.up.y;
      q.z = p->position.z + x * view.right.z + y * view.up.z;
      // The first corner restarts the box, dropping the extents of the last draw.
      if (i == 0) box.min = box.max = q;
      box.min = {std::fmin(box.min.x, q.x), std::fmin(box.min.y, q.y), std::fmin(box.min.z, q.z)};
      box.max = {std::fmax(box.max.x, q.x), std::fmax(box.max.y, q.y), std::fmax(box.max.z, q.z)};
    }
    box.centre = p->position;
    box.radius = std::fmax(w, h);
    box.flags = vxBOUNDS_BUILT;
    VxImmMeshSetRenderPriority(m, priority);
    VxImmMeshSetAlpha(m, p->alpha);
    m->flags |= vxIMMMESH_TRANSLUCENT;
    VxHLDRenderImmMesh(m, nullptr, vxHLD_WORLD_POSITIONS | vxHLD_TEST_BOUNDS);
  }
  return 1;
}

uint32_t ZeSprayGetActiveCount(const ZeSprayBlock* b) {
  uint32_t n = 0;
  if (b)
    for (const ZeSprayParticle* p = b->activeList.head; p; p = p->next) ++n;
  return n;
}

// A null boat stands for the first human boat. The comparison is exact, so it holds only while the
// strength is the very value of spraySizeLanding.
int ZeBoatSprayAtLandingSize(ZeBoatObject* boat) {
  if (!boat)
    for (ZeBoatObject* b = ZeBoatObjectGetFirst(); b && !boat; b = ZeBoatObjectGetNext(b))
      if (ZeBoatObjectIsHuman(b)) boat = b;
  return boat && boat->spray.strength == boat->spraySizeLanding ? 1 : 0;
}
