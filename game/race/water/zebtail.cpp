/*
 * Draws the wake behind each boat as textured strips between successive lines laid across its
 * path. A reset measures the hull into keel sections; each update then ages the lines in the
 * boat's list and may emit a new one at the first wet section, and each render joins neighbouring
 * lines with two arms and a foam quad. Lines come from a fixed block per boat, while the
 * materials, the two meshes, the height form and the parameters are shared by all boats. The
 * system must be open before tails are created, because a tail copies its life and period from the
 * parameters.
 */
#include "game/race/water/zebtail.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/toolkits/effects/vx2dfunc.h"
#include "game/race/boat/zeboat.h"
#include "game/race/water/zewater.h"
#include "game/shell/zetime.h"

namespace {

// Distances and speeds that are only compared are kept squared, which saves a square root at each
// test.
constexpr ZeTailParams kDefaults{0.8f,  0.03f, 20.0f * 20.0f, 1.6f * 1.6f, 60.0f * 60.0f,
                                 180.0f * 180.0f, 0.9f, 0.2f, 4.0f, 2.0f, 0.7f, 20.0f, 0.01f};
constexpr float kRiseCap = 20.0f;
// Picked in turn by the emission count, so neighbouring lines die at different ages and the wake
// thins out as it gets older. With a maximum life of 0.8 s the lives run 0.8, 0.32, 0.16, 0.32,
// then repeat.
constexpr float kLifeFactors[4] = {1.0f, 0.4f, 0.2f, 0.4f};
constexpr float kTextureWrap = 64.0f;
// Room for the largest strip DrawArm builds, which takes 10 vertices and 8 triangles.
constexpr uint32_t kMeshVertices = 20, kMeshTriangles = 16;

struct {
  bool open = false;
  ZeTailParams params = kDefaults;
  Vx2DFunc* form = nullptr;
  float zeroPoint = 0.0f;
  // Number for the next tail created; it is added to the render priorities so that each boat's
  // strips get their own.
  uint32_t counter = 0;
  VxMaterial* tailMaterial = nullptr;
  VxMaterial* foamMaterial = nullptr;
  VxImmMesh* tailMesh = nullptr;
  VxImmMesh* foamMesh = nullptr;
  ZeTailDrawWatch watch = nullptr;
  void* watchUser = nullptr;
} g;

VxVector Add(const VxVector& a, const VxVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VxVector Scale(const VxVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
VxVector Mid(const VxVector& a, const VxVector& b) {
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}
float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const VxVector& a) { return std::sqrt(Dot(a, a)); }

// The height starts at 0, which is what comes back if the water query writes nothing.
float Water(const VxVector& p) {
  float h = 0.0f;
  VxVector n{0, 1, 0};
  ZeWaterGetHeight(&p, &h, &n);
  return h;
}

// The fallback covers a missing section, a cell that leaves v unwritten and a value that is not
// finite, so callers need no error path.
float ReadParam(const char* key, float fallback) {
  VxTableKey k{0, key};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (VxTableFindSection(1, &k, &table, &row) != 1 || !table) return fallback;
  float v = fallback;
  VxTableGetFloat(table, row, 1, &v);
  VxTableRelease(table);
  return std::isfinite(v) ? v : fallback;
}

// Speeds and distances are read in plain units and squared here, and the foam width is halved, to
// match the form the defaults are stored in.
void ReadParams() {
  ZeTailParams& p = g.params;
  const auto squared = [](float v) { return v * v; };
  p.lifeTimeMax = ReadParam("BTLifeTimeMax", kDefaults.lifeTimeMax);
  p.createPeriod = ReadParam("BTCreatePeriod", kDefaults.createPeriod);
  p.boatMinSpeed2 = squared(ReadParam("BTBoatMinSpeed", 20.0f));
  p.boatMaxRotSpeed2 = squared(ReadParam("BTBoatMaxRotSpeed", 1.6f));
  p.fadeStart2 = squared(ReadParam("BTFadeDistStart", 60.0f));
  p.fadeEnd2 = squared(ReadParam("BTFadeDistEnd", 180.0f));
  p.halfFoamWidth = ReadParam("BTStartFoamWidth", 1.8f) * 0.5f;
  p.linearSpeedKoef = ReadParam("BTLinearSpeedKoef", kDefaults.linearSpeedKoef);
  p.deltaHeightKoef = ReadParam("BTDeltaHeightKoef", kDefaults.deltaHeightKoef);
  p.rotationSpeedKoef = ReadParam("BTRotationSpeedKoef", kDefaults.rotationSpeedKoef);
  p.formHeight = ReadParam("BTFormHeight", kDefaults.formHeight);
  p.textureSide = ReadParam("BTTextureSideInMeters", kDefaults.textureSide);
  p.minTailSpeed = ReadParam("BTMinTailSpeed", kDefaults.minTailSpeed);
  // A zero life or texture side would divide by zero below.
  if (!(p.lifeTimeMax > 0.0f)) p.lifeTimeMax = kDefaults.lifeTimeMax;
  if (!(p.textureSide > 0.0f)) p.textureSide = kDefaults.textureSide;
}

// The buffers are cleared once, then each strip overwrites the front of them and sets its own
// counts. Returns null if the mesh cannot be made.
VxImmMesh* MakeMesh(VxMaterial* material) {
  VxImmMesh* mesh = VxImmMeshCreate(kMeshVertices, 1, kMeshTriangles);
  if (!mesh) return nullptr;
  std::memset(mesh->positions, 0, sizeof(VxVector) * kMeshVertices);
  std::memset(mesh->texChannels[0], 0, sizeof(VxTexCoord) * kMeshVertices);
  std::memset(mesh->triangles, 0, sizeof(uint16_t) * 3 * kMeshTriangles);
  VxImmMeshSetMaterial(mesh, material);
  VxImmMeshSetColor(mesh, 0xFFFFFFFFu);
  VxImmMeshSetSpecular(mesh, 0);
  mesh->flags |= vxIMMMESH_TRANSLUCENT;
  return mesh;
}

// Each handle is tested first, so this also cleans up after an open that failed half-way. The
// meshes go before the materials they use.
void CloseRenderer() {
  if (g.tailMesh) VxImmMeshDestroy(&g.tailMesh);
  if (g.foamMesh) VxImmMeshDestroy(&g.foamMesh);
  if (g.tailMaterial) VxMaterialDestroy(&g.tailMaterial);
  if (g.foamMaterial) VxMaterialDestroy(&g.foamMaterial);
}

int OpenRenderer() {
  g.tailMaterial = ZeBTailMakeMaterial("TailMaterial", "tail", "Boat tail");
  g.foamMaterial = ZeBTailMakeMaterial("FoamMaterial", "foam", "Boat tail");
  if (!g.tailMaterial || !g.foamMaterial) return 0;
  g.tailMesh = MakeMesh(g.tailMaterial);
  g.foamMesh = MakeMesh(g.foamMaterial);
  return g.tailMesh && g.foamMesh ? 1 : 0;
}

// Besides loading the profile, finds the age at which the wake has gone flat: the index of the
// first zero sample over the sample count, so sample 16 of 64 gives 0.25. DrawArm uses it to
// switch to simpler strips.
int LoadForm() {
  g.form = Vx2DFuncLoad("tailform.bmp");
  if (!g.form) {
    VxErrorReport("Boat tail: the form 'tailform.bmp' not loaded");
    return 0;
  }
  for (uint32_t i = 0; i < g.form->count; ++i)
    if (g.form->values[i] == 0.0f) {
      g.zeroPoint = float(i) / float(g.form->count);
      break;
    }
  return 1;
}

// x is a line's age as a share of the maximum life, 0 when new and near 1 at the end.
float FormValue(float x) { return g.form ? Vx2DFuncGetValue(g.form, x) : 0.0f; }

float Now() { return float(ZeTimeGetTime()) / 1000.0f; }

// ---- hull sections ----

bool IsHullFrame(const VxFrame* f) {
  return f->kind == vxFRAME_KIND_GEOMETRY && std::strncmp(f->name, "boat", 4) == 0 &&
         reinterpret_cast<const VxGeometryFrame*>(f)->geometry;
}

struct BoxWalk {
  VxVector lo, hi;
  bool any;
};

// Grows one box over all hull frames. The first vertex seeds both corners, since starting from
// zero would wrongly pull the origin into the box.
int BoxFrame(VxFrame* f, void* a, void*) {
  if (!IsHullFrame(f)) return 2;
  auto* w = static_cast<BoxWalk*>(a);
  const VxGeometry* geo = reinterpret_cast<VxGeometryFrame*>(f)->geometry;
  for (uint32_t m = 0; m < geo->meshCount; ++m)
    for (uint32_t i = 0; i < geo->meshes[m].vertexCount; ++i) {
      const VxVector& p = geo->meshes[m].positions[i];
      if (!w->any) {
        w->lo = w->hi = p;
        w->any = true;
        continue;
      }
      w->lo = {std::fmin(w->lo.x, p.x), std::fmin(w->lo.y, p.y), std::fmin(w->lo.z, p.z)};
      w->hi = {std::fmax(w->hi.x, p.x), std::fmax(w->hi.y, p.y), std::fmax(w->hi.z, p.z)};
    }
  return 2;
}

struct PlaneWalk {
  float z;
  float lowest;
  bool hit;
};

// Finds where an edge crosses the plane and keeps the lowest such height. For ends at z 0, y 1 and
// z 4, y 3, the plane z = 1 gives 1 + 2 * 0.25 = 1.5. Edges wholly to one side are ignored.
void Edge(PlaneWalk* w, const VxVector& a, const VxVector& b) {
  const VxVector& lo = a.z <= b.z ? a : b;
  const VxVector& hi = a.z <= b.z ? b : a;
  if (!(lo.z <= w->z && hi.z >= w->z)) return;
  // An edge lying in the plane gives its lower end.
  const float span = hi.z - lo.z;
  const float y = span > 0.0f ? lo.y + (hi.y - lo.y) * ((w->z - lo.z) / span) : std::fmin(lo.y, hi.y);
  if (!w->hit || y < w->lowest) w->lowest = y;
  w->hit = true;
}

int PlaneFrame(VxFrame* f, void* a, void*) {
  if (!IsHullFrame(f)) return 2;
  auto* w = static_cast<PlaneWalk*>(a);
  const VxGeometry* geo = reinterpret_cast<VxGeometryFrame*>(f)->geometry;
  for (uint32_t m = 0; m < geo->meshCount; ++m) {
    const VxMesh& mesh = geo->meshes[m];
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
      const uint16_t* idx = mesh.triangles + 3 * t;
      // A triangle with an index past the vertex array is skipped rather than read out of bounds.
      if (idx[0] >= mesh.vertexCount || idx[1] >= mesh.vertexCount || idx[2] >= mesh.vertexCount)
        continue;
      const VxVector& p0 = mesh.positions[idx[0]];
      const VxVector& p1 = mesh.positions[idx[1]];
      const VxVector& p2 = mesh.positions[idx[2]];
      Edge(w, p0, p1);
      Edge(w, p1, p2);
      Edge(w, p2, p0);
    }
  }
  return 2;
}

// 0 when a plane meets no edge (the sections from there on stay as they were).
int BuildSections(ZeBoatTail* t, VxClump* clump) {
  BoxWalk box{{0, 0, 0}, {0, 0, 0}, false};
  if (clump) VxClumpForAllFrames(clump, BoxFrame, &box, nullptr);
  if (!box.any) {
    VxErrorReport("boat frame (boat) not found in boat clump");
    return 0;
  }
  t->boxMin = box.lo;
  t->boxMax = box.hi;
  // The length is cut by a hair so that the last plane falls just inside the stern; rounding could
  // otherwise put it past the hull, where it would meet no edge.
  const float step = (box.hi.z - box.lo.z - 0.00001f) / float(zeTAIL_SECTIONS - 1);
  for (uint32_t i = 0; i < zeTAIL_SECTIONS; ++i) {
    PlaneWalk w{box.hi.z - float(i) * step, 0.0f, false};
    VxClumpForAllFrames(clump, PlaneFrame, &w, nullptr);
    if (!w.hit) return 0;
    t->localKeel[i] = {0.0f, w.lowest, w.z};
    t->localLateral[i] = {1.0f, 0.0f, 0.0f};
    // Both depths start equal, so a depth from before the reset cannot pass for a sudden plunge.
    t->depth[i] = t->prevDepth[i] = 0.0f;
  }
  return 1;
}

// Keel points take the matrix's translation; the lateral directions must not, so they go through
// the vector transform.
void TransformSections(ZeBoatTail* t, const VxMatrix* m) {
  for (uint32_t i = 0; i < zeTAIL_SECTIONS; ++i) {
    VxTransformPoint(&t->localKeel[i], m, &t->worldKeel[i]);
    VxTransformVector(&t->localLateral[i], m, &t->worldLateral[i]);
  }
}

// ---- the line list ----

// The active list: head is the newest, each line's next the older one. A free record has
// null links; an active one points at its neighbours, or at the block itself at either end.
ZeTailLine* End(ZeBoatTail* t) { return reinterpret_cast<ZeTailLine*>(t); }
ZeTailLine* Older(ZeBoatTail* t, ZeTailLine* l) { return l->next == End(t) ? nullptr : l->next; }

// Closes the gap and moves head or tail when the line was at an end. Nulling both links is what
// frees the record, so a caller walking the list must fetch the next line first.
void Remove(ZeBoatTail* t, ZeTailLine* l) {
  ZeTailLine* older = l->next == End(t) ? nullptr : l->next;
  ZeTailLine* newer = l->prev == End(t) ? nullptr : l->prev;
  if (newer)
    newer->next = l->next;
  else
    t->head = older;
  if (older)
    older->prev = l->prev;
  else
    t->tail = newer;
  l->next = l->prev = nullptr;
}

void FreeAll(ZeBoatTail* t) {
  for (uint32_t i = 0; i < zeTAIL_LINES; ++i) t->lines[i].next = t->lines[i].prev = nullptr;
  t->head = t->tail = nullptr;
}

// The line must not be in the list already. In an empty list it becomes the tail as well as the
// head.
void PushNewest(ZeBoatTail* t, ZeTailLine* l) {
  l->prev = End(t);
  l->next = t->head ? t->head : End(t);
  if (t->head)
    t->head->prev = l;
  else
    t->tail = l;
  t->head = l;
}

// Both ends of a pair at the higher water of the two, lifted by `lift`.
void LayPair(VxVector* a, VxVector* b, float lift) {
  const float h = std::fmax(Water(*a), Water(*b)) + lift;
  a->y = b->y = h;
}

// Spaces the three inner points evenly between the fixed ends 0 and 4. The middle comes first
// because the quarter points are built from it: ends at 0 and 4 give 2, then 1 and 3.
void Halve(VxVector* arm) {
  arm[2] = Mid(arm[0], arm[4]);
  arm[1] = Mid(arm[0], arm[2]);
  arm[3] = Mid(arm[2], arm[4]);
}

// Works in two passes: the first drops dead lines and spreads the living ones, the second sets
// their heights on the water. A negative step, from a clock set back, counts as zero so that arms
// never shrink.
void Age(ZeBoatTail* t, float now, float dt) {
  if (dt < 0.0f) dt = 0.0f;
  for (ZeTailLine* l = t->head; l;) {
    ZeTailLine* older = Older(t, l);
    const float since = now - l->birth;
    const float age = std::fmax(since, 0.0f) / t->lifeTimeMax;
    // A line dies at the end of its own life or when age and distance fade together use up its
    // opacity. With a maximum of 0.8 s and a life of 0.32 s it goes at age 0.4; with a fade of
    // 0.75 it goes at age 0.25 at the latest.
    if (!(since < l->lifeTime) || age + l->fade >= 1.0f) {
      Remove(t, l);
      l = older;
      continue;
    }
    l->age = age;
    l->alpha = 1.0f - (age + l->fade);
    // Only the outer end moves, outwards along the line's lateral, and it slows evenly to a stop
    // as the age nears 1.
    const float left = std::fmax((1.0f - age) * l->leftSpeed, 0.0f) * dt;
    const float right = std::fmax((1.0f - age) * l->rightSpeed, 0.0f) * dt;
    l->left[4] = Add(l->left[4], Scale(l->lateral, left));
    l->right[4] = Sub(l->right[4], Scale(l->lateral, right));
    Halve(l->left);
    Halve(l->right);
    l = older;
  }
  for (ZeTailLine* l = t->head; l; l = Older(t, l)) {
    LayPair(&l->left[0], &l->left[4], 0.1f);
    LayPair(&l->right[0], &l->right[4], 0.1f);
    LayPair(&l->sternC[0], &l->sternC[1], 0.1f);
    LayPair(&l->sternD[0], &l->sternD[1], 0.1f);
    // Raises the arm into an arch of 0, 0.707h, h, 0.707h, 0. Adding is right because Halve has
    // just rebuilt the inner points, so the height does not pile up from one update to the next.
    const float h = FormValue(l->age) * g.params.formHeight;
    l->left[2].y += h;
    l->right[2].y += h;
    l->left[1].y += 0.707f * h;
    l->left[3].y += 0.707f * h;
    l->right[1].y += 0.707f * h;
    l->right[3].y += 0.707f * h;
  }
}

// Builds one line from the boat's present place, or none when the camera is missing or too far,
// the hull is clear of the water or the boat has slid back over its last line.
void EmitLine(ZeBoatTail* t, float now, const VxMatrix* boat, const VxMatrix* camera,
              const VxVector& velocity) {
  const ZeTailParams& p = g.params;
  if (!camera) return;
  const float dx = camera->pos.x - boat->pos.x, dz = camera->pos.z - boat->pos.z;
  const float d2 = dx * dx + dz * dz;
  if (d2 >= p.fadeEnd2) return;
  // Rises from 0 at the start distance to 1 at the end, linear in the squared distance. With 60
  // and 180, a camera 120 away gives (14400 - 3600) / (32400 - 3600) = 0.375. The return above
  // keeps the divisor from being zero here.
  const float fade = d2 > p.fadeStart2 ? (d2 - p.fadeStart2) / (p.fadeEnd2 - p.fadeStart2) : 0.0f;
  TransformSections(t, boat);
  int32_t wet = -1;
  // Looks from the bow for the first section at or under the water, where the arms begin. The loop
  // runs on after finding it because every section's depth is needed for the next comparison.
  for (uint32_t i = 0; i < zeTAIL_SECTIONS; ++i) {
    t->prevDepth[i] = t->depth[i];
    t->depth[i] = t->worldKeel[i].y - Water(t->worldKeel[i]);
    if (wet < 0 && t->depth[i] <= 0.0f) wet = int32_t(i);
  }
  // With the whole keel in the air the wake is dropped, so that landing does not join a new line
  // to those from before the jump.
  if (wet < 0) {
    FreeAll(t);
    return;
  }
  const VxVector P = t->worldKeel[wet];
  const VxVector L = t->worldLateral[wet];
  const float w = p.halfFoamWidth;
  const VxVector S = t->worldKeel[zeTAIL_SECTIONS - 1];
  VxVector A = Add(P, Scale(L, w)), B = Sub(P, Scale(L, w));
  VxVector C = Add(S, Scale(L, w)), D = Sub(S, Scale(L, w));
  if (t->head) {
    const VxVector back = Sub(S, t->head->sternC[0]);
    // A stern behind the newest line's would fold the strip back over itself.
    if (back.x * boat->at.x + back.z * boat->at.z < 0.0f) return;
  }
  // Depth is negative under water, so a hull going down gives a positive rise: from -0.1 to -0.6
  // with a coefficient of 4 adds 2 to the spreading speed. Coming up adds nothing, and the cap
  // tames hard landings.
  float rise = -((t->depth[wet] - t->prevDepth[wet]) * p.deltaHeightKoef);
  rise = std::fmin(std::fmax(rise, 0.0f), kRiseCap);
  const float base = Length(velocity) * p.linearSpeedKoef + rise;
  // Sideways slip speeds up the arm on the side the boat slides towards and slows the other: a
  // base of 5 and a side of 2 give 7 and 3. Neither goes below zero.
  const float side = Dot(L, velocity) * p.rotationSpeedKoef;
  const float leftSpeed = std::fmax(base + side, 0.0f), rightSpeed = std::fmax(base - side, 0.0f);
  // Texture position grows with the distance the stern has covered, so the pattern keeps its scale
  // at any speed. It must be worked out before the new line becomes the head.
  const float v = t->head ? t->head->textureV + Length(Sub(S, t->head->sternC[0])) / p.textureSide
                          : 0.0f;
  VxVector Sw = S;
  for (VxVector* q : {&A, &B, &C, &D, &Sw}) q->y = Water(*q) + 0.1f;
  const float life = t->lifeTimeMax * kLifeFactors[t->emitted % 4];
  ZeTailLine* l = nullptr;
  // A null link marks a free record. If none is left this line is dropped and the older ones stay.
  for (uint32_t i = 0; i < zeTAIL_LINES && !l; ++i)
    if (!t->lines[i].next || !t->lines[i].prev) l = &t->lines[i];
  if (!l) {
    VxErrorReport("No one avail tail line");
  } else {
    // Must come before the linking, as clearing afterwards would wipe the links and make the
    // record look free.
    std::memset(l, 0, sizeof *l);
    PushNewest(t, l);
    l->birth = now;
    l->lifeTime = life;
    l->fade = fade;
    l->alpha = 1.0f;
    // All five points start together at the hull; Age then pulls the outer end away and spreads
    // the rest.
    for (int k = 0; k < 5; ++k) {
      l->left[k] = A;
      l->right[k] = B;
    }
    l->sternC[0] = Sw;
    l->sternC[1] = C;
    l->sternD[0] = Sw;
    l->sternD[1] = D;
    l->lateral = L;
    l->leftSpeed = leftSpeed;
    l->rightSpeed = rightSpeed;
    l->textureV = v;
    bool wrap = true;
    // Shifts only when every line has reached the limit, and then all by the same whole number of
    // repeats, so the picture does not jump: 64.2 and 65 become 0.2 and 1.
    for (ZeTailLine* o = t->head; o && wrap; o = Older(t, o)) wrap = o->textureV >= kTextureWrap;
    if (wrap)
      for (ZeTailLine* o = t->head; o; o = Older(t, o)) o->textureV -= kTextureWrap;
  }
  t->emitted += 1;
}

// Gates emission: the boat must be upright, moving forwards fast enough and not spinning hard, and
// the period must have passed.
void TryEmit(ZeBoatTail* t, float now, const VxMatrix* boat, const VxMatrix* camera,
             const VxVector& velocity, const VxVector& angular) {
  const ZeTailParams& p = g.params;
  if (boat->up.y < 0.0f) return;
  // If the clock has gone back, the wait starts again from now instead of lasting until the old
  // time is reached.
  if (now < t->lastEmission) t->lastEmission = now;
  if (now - t->lastEmission < t->period) return;
  if (Dot(velocity, velocity) < p.boatMinSpeed2) return;
  if (Dot(velocity, boat->at) < 0.0f) return;
  if (Dot(angular, angular) > p.boatMaxRotSpeed2) return;
  // Set before the line is built, so the period restarts even when EmitLine decides against one.
  t->lastEmission = now;
  EmitLine(t, now, boat, camera, velocity);
}

// ---- drawing ----

void Draw(VxImmMesh* mesh, uint32_t vertices, uint32_t triangles, uint32_t priority,
          uint32_t colour) {
  mesh->vertexCount = vertices;
  mesh->triangleCount = triangles;
  VxImmMeshSetRenderPriority(mesh, priority);
  VxImmMeshSetColor(mesh, colour);
  VxImmMeshSetSpecular(mesh, 0);
  VxImmMeshUpdateBounds(mesh);
  if (g.watch) g.watch(mesh, g.watchUser);
  VxHLDRenderImmMesh(mesh, nullptr, vxHLD_WORLD_POSITIONS | vxHLD_TEST_BOUNDS);
}

void Vertex(VxImmMesh* m, uint32_t i, const VxVector& p, float u, float v) {
  m->positions[i] = p;
  m->texChannels[0][i] = {u, v};
}

void Triangles(VxImmMesh* m, const uint16_t* list, uint32_t count) {
  std::memcpy(m->triangles, list, sizeof(uint16_t) * 3 * count);
}

constexpr float kArmU[5] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f};  // the left arm, start to end

// The right arm runs the other way, so across the boat U goes from 0 to 1 on both arms: the left
// arm has 0 at its outer end, the right one at the hull.
float ArmU(int side, int k) { return side == 1 ? kArmU[k] : kArmU[4 - k]; }

// n is the newer edge and o the older one, each with its own V; U runs from 0 on the first side to
// 1 on the second.
void Quad(VxImmMesh* m, const VxVector& n1, const VxVector& o1, const VxVector& o2,
          const VxVector& n2, float vn, float vo, uint32_t priority, uint32_t colour) {
  static constexpr uint16_t kTris[6] = {0, 1, 3, 3, 1, 2};
  Vertex(m, 0, n1, 0.0f, vn);
  Vertex(m, 1, o1, 0.0f, vo);
  Vertex(m, 2, o2, 1.0f, vo);
  Vertex(m, 3, n2, 1.0f, vn);
  Triangles(m, kTris, 2);
  Draw(m, 4, 2, priority, colour);
}

// Uses as few triangles as the shape needs: two when both lines are flat, five when only the older
// one is, eight when the older is still raised. Side 1 is the left arm.
void DrawArm(const ZeTailLine* n, const ZeTailLine* o, int side, uint32_t priority,
             uint32_t colour) {
  VxImmMesh* m = g.tailMesh;
  const VxVector* na = side == 1 ? n->left : n->right;
  const VxVector* oa = side == 1 ? o->left : o->right;
  const float z = g.zeroPoint;
  if (o->age >= z && n->age >= z) {
    if (side == 1)
      Quad(m, na[4], oa[4], oa[0], na[0], n->textureV, o->textureV, priority, colour);
    else
      Quad(m, na[0], oa[0], oa[4], na[4], n->textureV, o->textureV, priority, colour);
    return;
  }
  if (o->age >= z) {
    static constexpr uint16_t kTris[15] = {4, 5, 3, 3, 5, 2, 2, 5, 6, 2, 6, 1, 1, 6, 0};
    for (int k = 0; k < 5; ++k) {
      // Reversing the points of the right arm keeps the vertices in the same order across the
      // boat, so one index list serves both arms with the same facing.
      const int point = side == 1 ? k : 4 - k;
      Vertex(m, uint32_t(k), na[point], ArmU(side, point), n->textureV);
    }
    Vertex(m, 5, side == 1 ? oa[4] : oa[0], 0.0f, o->textureV);
    Vertex(m, 6, side == 1 ? oa[0] : oa[4], 1.0f, o->textureV);
    Triangles(m, kTris, 5);
    Draw(m, 7, 5, priority, colour);
    return;
  }
  const float speed = side == 1 ? n->leftSpeed : n->rightSpeed;
  // An arm that hardly spreads would be a sliver, so it is not drawn while raised.
  if (!(speed > g.params.minTailSpeed)) return;
  static constexpr uint16_t kTris[24] = {4, 5, 3, 3, 5, 6, 3, 6, 2, 2, 6, 7,
                                         2, 7, 1, 1, 7, 8, 1, 8, 0, 0, 8, 9};
  for (int k = 0; k < 5; ++k) {
    const int point = side == 1 ? k : 4 - k;
    Vertex(m, uint32_t(k), na[point], ArmU(side, point), n->textureV);
    // The older row is numbered backwards, which puts vertex 9 behind 0 and 5 behind 4, as the
    // index list expects.
    Vertex(m, uint32_t(9 - k), oa[point], ArmU(side, point), o->textureV);
  }
  Triangles(m, kTris, 8);
  Draw(m, 10, 8, priority, colour);
}

ZeBoatTail* TailOf(ZeBoatObject* boat) {
  return boat ? static_cast<ZeBoatTail*>(boat->tail) : nullptr;
}

}  // namespace

// The caller owns the result. The local texture handle is given up on success and failure alike,
// and a half-built material is destroyed, so null means nothing is left over.
VxMaterial* ZeBTailMakeMaterial(const char* name, const char* texture, const char* what) {
  VxTexture* t = VxTextureRead(texture);
  if (!t) {
    VxErrorReport("%s: texture '%s' not found", what, texture);
    return nullptr;
  }
  VxMaterial* m = VxMaterialCreate();
  const int ok = m && VxMaterialSetName(m, name) && VxMaterialSetTexture(m, 0, t) &&
                 VxMaterialSetOpacity(m, 1.0f) &&
                 VxLightSetMaterialColors(m, 0xFFFFFFFFu, 0xFF4C4C4Cu, 0xFF000000u);
  VxTextureDestroy(&t);
  if (!ok && m) VxMaterialDestroy(&m);
  return ok ? m : nullptr;
}

int ZeBTailSystemOpen() {
  if (g.open) return 1;
  // Raised before the work starts, so that after a failed open the close still runs and frees what
  // was made.
  g.open = true;
  if (!OpenRenderer()) return 0;
  Vx2DFuncSystemOpen();
  if (!LoadForm()) return 0;
  g.counter = 0;
  ReadParams();
  return 1;
}

int ZeBTailSystemClose() {
  if (!g.open) return 1;
  g.open = false;
  CloseRenderer();
  if (g.form) Vx2DFuncRelease(g.form);
  g.form = nullptr;
  Vx2DFuncSystemClose();
  g.counter = 0;
  return 1;
}

const ZeTailParams* ZeBTailGetParams() { return &g.params; }
float ZeBTailGetZeroPoint() { return g.zeroPoint; }

void ZeBTailSetDrawWatch(ZeTailDrawWatch watch, void* user) {
  g.watch = watch;
  g.watchUser = user;
}

ZeBoatTail* ZeBoatTailGet(ZeBoatObject* boat) { return TailOf(boat); }

uint32_t ZeBoatTailCountLines(const ZeBoatTail* t) {
  uint32_t n = 0;
  if (!t) return 0;
  for (const ZeTailLine* l = t->head; l; l = l->next == reinterpret_cast<const ZeTailLine*>(t) ? nullptr : l->next)
    ++n;
  return n;
}

// Replaces any tail the boat already has. The hull is not measured here, so ZeBoatTailReset must
// run before the first update for the sections to be usable.
int ZeBoatTailCreate(ZeBoatObject* boat, int32_t computer) {
  if (!boat) return 0;
  if (boat->tail) ZeBoatTailDestroy(boat);
  auto* t = static_cast<ZeBoatTail*>(VX_MEM_ALLOCATE(sizeof(ZeBoatTail), "Boat tail"));
  if (!t) return 0;
  std::memset(t, 0, sizeof *t);
  t->lines = static_cast<ZeTailLine*>(VX_MEM_ALLOCATE(sizeof(ZeTailLine) * zeTAIL_LINES, "Boat tail lines"));
  if (!t->lines) {
    VxMemFree(t);
    return 0;
  }
  std::memset(t->lines, 0, sizeof(ZeTailLine) * zeTAIL_LINES);
  FreeAll(t);
  t->lifeTimeMax = g.params.lifeTimeMax;
  t->period = g.params.createPeriod;
  t->emitted = 0;
  t->computer = computer ? 1u : 0u;
  t->lastEmission = Now();
  t->index = g.counter++;
  VxMatrixSetIdentity(&t->matrix);
  boat->tail = t;
  return 1;
}

int ZeBoatTailDestroy(ZeBoatObject* boat) {
  ZeBoatTail* t = TailOf(boat);
  if (t) {
    if (t->lines) VxMemFree(t->lines);
    VxMemFree(t);
    boat->tail = nullptr;
  }
  g.counter = 0;
  return 1;
}

// Measures the hull and empties the wake. The zero update time makes the next update skip ageing,
// so no step is counted from before the reset.
int ZeBoatTailReset(ZeBoatObject* boat) {
  ZeBoatTail* t = TailOf(boat);
  if (!t) return 1;
  BuildSections(t, boat->world.clump);
  FreeAll(t);
  t->lastUpdate = 0.0f;
  t->lastEmission = Now();
  return 1;
}

int ZeBoatTailUpdate(ZeBoatObject* boat, const VxMatrix* boatMatrix, const VxMatrix* cameraMatrix,
                     const VxVector* velocity, const VxVector* angularVelocity) {
  ZeBoatTail* t = TailOf(boat);
  if (!t || !boatMatrix) return 1;
  const float now = Now();
  // Ageing comes before emission, so a new line is not aged by time that passed before it existed.
  if (t->lastUpdate != 0.0f) Age(t, now, now - t->lastUpdate);
  const VxVector zero{0, 0, 0};
  TryEmit(t, now, boatMatrix, cameraMatrix, velocity ? *velocity : zero,
          angularVelocity ? *angularVelocity : zero);
  // Kept for the renderer, which fits the newest line to the hull from it.
  t->matrix = *boatMatrix;
  t->lastUpdate = now;
  return 1;
}

int ZeBoatTailRender(ZeBoatObject* boat) {
  ZeBoatTail* t = TailOf(boat);
  // Strips join pairs of lines, so a single line draws nothing.
  if (!t || !g.tailMesh || !g.foamMesh || !t->head || !Older(t, t->head)) return 1;
  const VxMatrix& m = t->matrix;
  const VxVector cornerMinLocal{t->boxMin.x, t->boxMin.y, t->boxMin.z};
  const VxVector cornerMaxLocal{t->boxMax.x, t->boxMin.y, t->boxMin.z};
  VxVector cornerMin{}, cornerMax{};
  VxTransformPoint(&cornerMinLocal, &m, &cornerMin);
  VxTransformPoint(&cornerMaxLocal, &m, &cornerMax);
  const float w = g.params.halfFoamWidth;
  bool first = true;
  for (ZeTailLine* n = t->head; n; n = Older(t, n)) {
    ZeTailLine* o = Older(t, n);
    if (!o) break;
    // The newest line's stern is moved to the boat's present one, so the foam stays attached
    // between emissions. Its edge is set 0.2 under the water, which hides the seam.
    if (first) {
      first = false;
      TransformSections(t, &m);
      const VxVector S = t->worldKeel[zeTAIL_SECTIONS - 1];
      n->sternC[0] = n->sternD[0] = S;
      n->sternC[1] = Add(S, Scale(n->lateral, w));
      n->sternD[1] = Sub(S, Scale(n->lateral, w));
      LayPair(&n->sternC[0], &n->sternC[1], -0.2f);
      LayPair(&n->sternD[0], &n->sternD[1], -0.2f);
    }
    float a = o->alpha * 255.0f;
    // Clamped before the cast, as converting a float outside the integer's range is undefined. The
    // older line sets the opacity: 0.5 gives 127, so the colour is 0x7FFFFFFF.
    a = std::fmin(std::fmax(a, 0.0f), 255.0f);
    const uint32_t colour = (uint32_t(a) << 24) | 0x00FFFFFFu;
    DrawArm(n, o, 1, zeTAIL_PRIORITY_ARMS + t->index, colour);
    DrawArm(n, o, 0, zeTAIL_PRIORITY_ARMS + t->index, colour);
    // Foam is left out while both outer ends of the older line are still ahead of the hull's rear
    // bottom corners, that is, under the boat.
    const bool aheadC = Dot(Sub(o->sternC[1], cornerMax), m.at) > 0.0f;
    const bool aheadD = Dot(Sub(o->sternD[1], cornerMin), m.at) > 0.0f;
    if (!(aheadC && aheadD))
      Quad(g.foamMesh, n->sternC[1], o->sternC[1], o->sternD[1], n->sternD[1], n->textureV,
           o->textureV, zeTAIL_PRIORITY_FOAM + t->index, colour);
  }
  return 1;
}
