/*
 * Lays the player boat's wake on the water, ages it, and turns it into foam strips and
 * water-lowering triangles. The open builds the hull sections and meshes, and a boat needs a reset
 * to own a wake block before a step does anything. Each step moves the clock and ages both rings;
 * at intervals it finds the foremost wet section and offers a new record to each ring. Rendering
 * walks the foam ring back from its cursor and joins neighbouring records, while the lowering ring
 * is read out as triangles. All of this shares one state, whose world sections are rewritten at
 * every emission.
 */
#include "game/race/water/zebtold.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/water/zebtail.h"
#include "game/race/water/zewater.h"

namespace {

constexpr float kPeriod = 0.03f;
// Compared with the squared speed, so emission starts at a speed of 20.
constexpr float kMinSpeed2 = 400.0f;
// A section counts as wet until it is 0.3 above the water: at 0.2 above, its depth comes out as
// -0.1.
constexpr float kWaterMargin = 0.3f;
constexpr uint32_t kPullSection = 4;
constexpr float kSpinPull = 10.0f;
constexpr float kSpeedLowering = 0.1f, kSpeedFoam = 0.3f;
constexpr float kSideFactor = 2.0f;
// A sinking section widens the wake faster: a drop of 0.02 since the last emission adds 0.04 to
// the lowering speed and 1.0 to the foam speed.
constexpr float kRiseLowering = 2.0f, kRiseFoam = 50.0f;
constexpr float kLifeLowering = 1.0f, kLifeFoam = 2.0f;
constexpr float kSpreadLowering = 0.3f, kSpreadFoam = 0.2f;  // of the life: 0.3 x 1 s, 0.1 x 2 s
constexpr float kFoamArmStart = 0.8f;
constexpr float kDrift = 0.2f;
constexpr float kHumpFactor = 0.8f, kHumpCap = 0.5f, kHumpPeak = 0.1f;
constexpr float kTextureScale = 1.0f / 15.0f;

// The world points and side vectors belong to the latest emission, so Record may only be called
// after TransformSections.
struct {
  bool open = false;
  float clock = 0.0f;
  VxVector local[zeWAKE_SECTIONS];
  VxVector world[zeWAKE_SECTIONS];
  VxVector side1[zeWAKE_SECTIONS], side2[zeWAKE_SECTIONS];  // world +x and -x
  float c0 = 0.0f, c1 = 0.0f, c2 = 0.0f;
  VxMaterial* tailMaterial = nullptr;
  VxMaterial* foamMaterial = nullptr;
  VxImmMesh* foamMesh = nullptr;
  VxImmMesh* tailMesh = nullptr;  // made with its material, never drawn
  ZeWakeDrawWatch watch = nullptr;
  void* watchUser = nullptr;
} g;

VxVector Add(const VxVector& a, const VxVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VxVector Scale(const VxVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
VxVector Mid(const VxVector& a, const VxVector& b) {
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}
float DotXZ(const VxVector& a, const VxVector& b) { return a.x * b.x + a.z * b.z; }

float Water(const VxVector& p) {
  float h = 0.0f;
  VxVector n{0, 1, 0};
  ZeWaterGetHeight(&p, &h, &n);
  return h;
}

// With no constant term the curve is 0 at x = 0; the open picks the coefficients so that it is 0
// again at x = 1.
float Hump(float x) { return ((g.c2 * x + g.c1) * x + g.c0) * x; }

// Two rows of five vertices, where vertex k faces vertex 9 - k; the indices join them into four
// quads. Strip relies on this numbering. Null when the mesh can not be made.
VxImmMesh* MakeMesh(VxMaterial* material) {
  VxImmMesh* mesh = VxImmMeshCreate(10, 1, 8);
  if (!mesh) return nullptr;
  std::memset(mesh->positions, 0, sizeof(VxVector) * 10);
  std::memset(mesh->texChannels[0], 0, sizeof(VxTexCoord) * 10);
  static constexpr uint16_t kTris[24] = {4, 5, 6, 4, 6, 3, 3, 6, 7, 3, 7, 2,
                                         2, 7, 8, 2, 8, 1, 1, 8, 9, 1, 9, 0};
  std::memcpy(mesh->triangles, kTris, sizeof kTris);
  VxImmMeshSetMaterial(mesh, material);
  VxImmMeshSetColor(mesh, 0xFFFFFFFFu);
  VxImmMeshSetSpecular(mesh, 0);
  VxImmMeshSetRenderPriority(mesh, zeWAKE_PRIORITY_FOAM);
  mesh->flags |= vxIMMMESH_TRANSLUCENT;
  return mesh;
}

// Each pointer is tested, so this also clears up after an open that stopped half-way.
void CloseRenderer() {
  if (g.foamMesh) VxImmMeshDestroy(&g.foamMesh);
  if (g.tailMesh) VxImmMeshDestroy(&g.tailMesh);
  if (g.foamMaterial) VxMaterialDestroy(&g.foamMaterial);
  if (g.tailMaterial) VxMaterialDestroy(&g.tailMaterial);
}

// ---- the model box ----

struct BoxWalk {
  VxVector lo, hi;
  bool any;
};

// The first point sets both corners; starting from zero instead would stretch the box to the
// origin.
void Grow(BoxWalk* w, const VxVector& p) {
  if (!w->any) {
    w->lo = w->hi = p;
    w->any = true;
    return;
  }
  w->lo = {std::fmin(w->lo.x, p.x), std::fmin(w->lo.y, p.y), std::fmin(w->lo.z, p.z)};
  w->hi = {std::fmax(w->hi.x, p.x), std::fmax(w->hi.y, p.y), std::fmax(w->hi.z, p.z)};
}

int BoxFrame(VxFrame* f, void* a, void*) {
  if (f->kind != vxFRAME_KIND_GEOMETRY) return 2;
  const VxGeometry* geo = reinterpret_cast<VxGeometryFrame*>(f)->geometry;
  if (!geo) return 2;
  BoxWalk local{{0, 0, 0}, {0, 0, 0}, false};
  for (uint32_t m = 0; m < geo->meshCount; ++m)
    for (uint32_t i = 0; i < geo->meshes[m].vertexCount; ++i) Grow(&local, geo->meshes[m].positions[i]);
  if (!local.any) return 2;
  // Only the two extreme corners go to the world.
  VxVector lo{}, hi{};
  VxTransformPoint(&local.lo, &f->world, &lo);
  VxTransformPoint(&local.hi, &f->world, &hi);
  auto* w = static_cast<BoxWalk*>(a);
  // A turned frame can swap the corners' order, which Grow sorts out axis by axis.
  Grow(w, lo);
  Grow(w, hi);
  return 2;
}

void TransformSections(const VxMatrix* m) {
  const VxVector plus{1, 0, 0}, minus{-1, 0, 0};
  for (uint32_t i = 0; i < zeWAKE_SECTIONS; ++i) {
    VxTransformPoint(&g.local[i], m, &g.world[i]);
    VxTransformVector(&plus, m, &g.side1[i]);
    VxTransformVector(&minus, m, &g.side2[i]);
  }
}

ZeBoatWake* WakeOf(ZeBoatObject* boat) {
  return boat ? static_cast<ZeBoatWake*>(boat->oldWake) : nullptr;
}

// ---- the rings ----

void Halve(VxVector* arm) {
  // The middle must come first, because both quarter points are taken from it.
  arm[2] = Mid(arm[0], arm[4]);
  arm[1] = Mid(arm[0], arm[2]);
  arm[3] = Mid(arm[2], arm[4]);
}

// Arm speed falls in a straight line: foam launched at 6 has a deceleration of 30, so it moves at
// 3 after 0.1 s and stands still from 0.2 s. The launch speeds are left unchanged because Strip
// scales the hump by them. Only the arm's end moves; foam then respaces the points between.
void AgeRing(ZeWakeRecord* ring, float life, bool foam, float dt) {
  for (uint32_t i = 0; i < zeWAKE_RECORDS; ++i) {
    ZeWakeRecord& r = ring[i];
    if (!r.active) continue;
    const float t = g.clock - r.birth;
    if (t >= life) {
      r.active = 0;
      continue;
    }
    const float a = std::fmax(r.speedA - t * r.decelA, 0.0f) * dt;
    const float b = std::fmax(r.speedB - t * r.decelB, 0.0f) * dt;
    r.arm1[4] = Add(r.arm1[4], Scale(r.side1, a));
    r.arm2[4] = Add(r.arm2[4], Scale(r.side2, b));
    if (foam) {
      Halve(r.arm1);
      Halve(r.arm2);
    }
  }
}

// Moves the arms but not `point`. Accepts therefore tests foam by its drifted arm starts, while
// the texture distances in ZeBToldRender do not change with the drift.
void Drift(ZeBoatWake* w, const VxVector& velocity, float dt) {
  const VxVector d{kDrift * dt * velocity.x, 0.0f, kDrift * dt * velocity.z};
  for (ZeWakeRecord& r : w->foam) {
    if (!r.active) continue;
    for (int k = 0; k < 5; ++k) {
      r.arm1[k] = Add(r.arm1[k], d);
      r.arm2[k] = Add(r.arm2[k], d);
    }
  }
}

// Adding the ring size first keeps the unsigned sum from wrapping: slot 0 gives 99.
uint32_t Before(uint32_t i) { return (i + zeWAKE_RECORDS - 1) % zeWAKE_RECORDS; }

// Whether the ring takes a record at p: the point must lie beyond the newest record along the
// line from the one before it.
bool Accepts(const ZeWakeRecord* ring, uint32_t cursor, const VxVector& p, bool foam) {
  const ZeWakeRecord& n = ring[cursor];
  const ZeWakeRecord& m = ring[Before(cursor)];
  // Fewer than two live records give no direction to test against, so the point is taken.
  if (!n.active || !m.active) return true;
  const VxVector& np = foam ? n.arm1[0] : n.point;
  const VxVector& mp = foam ? m.arm1[0] : m.point;
  const float span[2] = {np.x - mp.x, np.z - mp.z};
  float d[2] = {0, 0};
  VxVector2Normalize(span, d);
  const float along = d[0] * (p.x - mp.x) + d[1] * (p.z - mp.z);
  // Squaring loses the sign, hence the first test. With records at z = 0 and then z = 3, a point
  // at z = 2 is refused and one at z = 4 taken, while z = -4 is stopped only by the sign.
  return along >= 0.0f && along * along >= span[0] * span[0] + span[1] * span[1];
}

// Fills the first free slot after the cursor and makes it the newest. Foam lives 2 s and records
// come at least 0.03 s apart, so about 67 of the 100 slots are in use at most. With a full ring
// the record would be dropped and the cursor kept.
void Place(ZeWakeRecord* ring, uint32_t* cursor, const ZeWakeRecord& record) {
  for (uint32_t k = 1; k <= zeWAKE_RECORDS; ++k) {
    const uint32_t slot = (*cursor + k) % zeWAKE_RECORDS;
    if (ring[slot].active) continue;
    ring[slot] = record;
    *cursor = slot;
    return;
  }
}

void Clear(ZeBoatWake* w) {
  for (ZeWakeRecord& r : w->lowering) r.active = 0;
  for (ZeWakeRecord& r : w->foam) r.active = 0;
}

ZeWakeRecord Record(const VxVector& p, uint32_t wet, float speed, float rise, float riseFactor,
                    const float s[2], float spread, float armStart) {
  ZeWakeRecord r{};
  r.birth = g.clock;
  r.active = 1;
  r.point = p;
  r.side1 = g.side1[wet];
  r.side2 = g.side2[wet];
  const float lift = std::fmax(-riseFactor * rise, 0.0f);
  r.speedA = std::fmax(speed + s[0] + lift, 0.0f);
  r.speedB = std::fmax(speed + s[1] + lift, 0.0f);
  // Chosen so that the speed reaches zero after `spread` seconds.
  r.decelA = r.speedA / spread;
  r.decelB = r.speedB / spread;
  r.stern = g.world[zeWAKE_SECTIONS - 1];
  const VxVector a = Add(p, Scale(r.side1, armStart)), b = Add(p, Scale(r.side2, armStart));
  // All five points start together; ageing then draws the end outward.
  for (int k = 0; k < 5; ++k) {
    r.arm1[k] = a;
    r.arm2[k] = b;
  }
  return r;
}

// Tries to lay one record in each ring at the foremost wet section. The rings decide separately,
// since foam drifts and outlives the lowering records.
void Emit(ZeBoatObject* boat, ZeBoatWake* w) {
  TransformSections(boat->matrix);
  int32_t wet = -1;
  for (uint32_t i = 0; i < zeWAKE_SECTIONS; ++i) {
    // The shift runs for every section, even after the wet one is found, so that any of them has a
    // previous depth at the next emission.
    float* d = w->depth[i];
    d[2] = d[1];
    d[1] = d[0];
    d[0] = g.world[i].y - (Water(g.world[i]) + kWaterMargin);
    if (wet < 0 && d[0] < 0.0f) wet = int32_t(i);
  }
  // With the whole hull out of the water both rings are emptied at once, so no strip can join
  // take-off to landing.
  if (wet < 0) {
    Clear(w);
    return;
  }
  const VxVector& s4 = g.world[kPullSection];
  const VxVector& av = boat->angularVelocity;
  // Spin draws the point from the wet section towards section 4: without spin the factor is 1 and
  // the point stays, at a squared rate of 1 it is 1/11.
  const float pull = 1.0f / (1.0f + kSpinPull * (av.x * av.x + av.y * av.y + av.z * av.z));
  const VxVector p{s4.x + (g.world[wet].x - s4.x) * pull, 0.0f, s4.z + (g.world[wet].z - s4.z) * pull};
  const bool lowering = Accepts(w->lowering, w->loweringCursor, p, false);
  const bool foam = Accepts(w->foam, w->foamCursor, p, true);
  if (!lowering && !foam) return;
  const float rise = w->depth[wet][0] - w->depth[wet][1];
  const VxVector v{boat->velocity.x, 0.0f, boat->velocity.z};
  const float speed = std::sqrt(v.x * v.x + v.z * v.z);
  // The sides point opposite ways, so at most one value is above zero: a sideways slip of 3 adds 6
  // to the arm on the side the boat slides towards.
  const float s[2] = {std::fmax(kSideFactor * DotXZ(g.side1[wet], v), 0.0f),
                      std::fmax(kSideFactor * DotXZ(g.side2[wet], v), 0.0f)};
  if (lowering)
    Place(w->lowering, &w->loweringCursor,
          Record(p, uint32_t(wet), kSpeedLowering * speed, rise, kRiseLowering, s, kSpreadLowering, 1.0f));
  if (foam)
    Place(w->foam, &w->foamCursor,
          Record(p, uint32_t(wet), kSpeedFoam * speed, rise, kRiseFoam, s, kSpreadFoam, kFoamArmStart));
}

// Draws one side's strip between the newer record n and the older o, rewriting the single foam
// mesh each time. Side 0 uses arm2 with speedB and height2, side 1 the others.
void Strip(const ZeWakeRecord& n, const ZeWakeRecord& o, int side, float before, float after) {
  const float an = (g.clock - n.birth) / kLifeFoam, ao = (g.clock - o.birth) / kLifeFoam;
  // Foam shows only during the first third of its life, about 0.67 s, and both records must be
  // that young.
  if (3.0f * an >= 1.0f || 3.0f * ao >= 1.0f) return;
  VxImmMesh* m = g.foamMesh;
  const VxVector* na = side == 0 ? n.arm2 : n.arm1;
  const VxVector* oa = side == 0 ? o.arm2 : o.arm1;
  const float nh = side == 0 ? n.height2 : n.height1, oh = side == 0 ? o.height2 : o.height1;
  // The sides mirror each other, so side 1 runs its points the other way round to keep the
  // triangles facing alike. The u values flip with it, leaving 0 at an arm's start and 1 at its
  // end.
  for (int k = 0; k < 5; ++k) {
    // Side 0: N's points from the end to the start, O's from the start to the end.
    VxVector pn = na[side == 0 ? 4 - k : k], po = oa[side == 0 ? k : 4 - k];
    pn.y = nh;
    po.y = oh;
    m->positions[k] = pn;
    m->positions[5 + k] = po;
  }
  static constexpr float kU0[10] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  for (int k = 0; k < 10; ++k) {
    const float u = side == 0 ? kU0[k] : 1.0f - kU0[k];
    m->texChannels[0][k] = {u, (k < 5 ? before : after) * kTextureScale};
  }
  // At x = 0.1 the curve gives 1, so a launch speed of 0.5 lifts by 0.4, while a speed of 6 would
  // give 4.8 and is cut to 0.5.
  const float hn = std::fmin(Hump(3.0f * an) * kHumpFactor * (side == 0 ? n.speedB : n.speedA), kHumpCap);
  const float ho = std::fmin(Hump(3.0f * ao) * kHumpFactor * (side == 0 ? o.speedB : o.speedA), kHumpCap);
  // The middle takes the full lift and its neighbours 0.707 of it; the outer points stay at water
  // level.
  m->positions[2].y += hn;
  m->positions[1].y += 0.707f * hn;
  m->positions[3].y += 0.707f * hn;
  m->positions[7].y += ho;
  m->positions[6].y += 0.707f * ho;
  m->positions[8].y += 0.707f * ho;
  // The newer record sets one alpha for the whole strip: 255 at birth, 127 after a third of a
  // second.
  float alpha = (1.0f - 3.0f * an) * 255.0f;
  alpha = std::fmin(std::fmax(alpha, 0.0f), 255.0f);
  VxImmMeshSetColor(m, (uint32_t(alpha) << 24) | 0x00FFFFFFu);
  VxImmMeshSetSpecular(m, 0x7F000000u);
  m->vertexCount = 10;
  m->triangleCount = 8;
  VxImmMeshUpdateBounds(m);
  if (g.watch) g.watch(m, g.watchUser);
  VxHLDRenderImmMesh(m, nullptr, vxHLD_WORLD_POSITIONS | vxHLD_TEST_BOUNDS);
}

}  // namespace

// Measures the boat with its root set to identity, so that the box comes out in boat space, then
// puts the pose back. The second clump update is needed, or the frames would keep the world
// matrices of the identity pose.
int ZeBToldBuildSections(ZeBoatObject* boat) {
  VxClump* clump = boat ? boat->world.clump : nullptr;
  if (!clump || !clump->root) return 0;
  VxFrame* root = clump->root;
  const VxMatrix kept = root->model;
  VxMatrixSetIdentity(&root->model);
  VxClumpUpdate(clump);
  BoxWalk box{{0, 0, 0}, {0, 0, 0}, false};
  VxClumpForAllFrames(clump, BoxFrame, &box, nullptr);
  root->model = kept;
  root->model.changed = 1;
  VxClumpUpdate(clump);
  const float zmax = box.any ? box.hi.z : 0.0f, zmin = box.any ? box.lo.z : 0.0f;
  const float step = (zmax - zmin) / float(zeWAKE_SECTIONS - 1);
  // Section 0 is at the greatest z and the last at the least: for a box from 5.5 down to -4 the
  // step is 0.5 and section 4 lies at 3.5.
  for (uint32_t i = 0; i < zeWAKE_SECTIONS; ++i) g.local[i] = {0.0f, 0.0f, zmax - float(i) * step};
  return 1;
}

int ZeBToldSystemOpen() {
  if (g.open) return 1;
  // Set before anything can fail, so that the close frees what a failed open has made.
  g.open = true;
  ZeBToldBuildSections(reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0)));
  // Births and lastEmission are times on this clock, so a wake block filled before the open has to
  // be reset.
  g.clock = 0.0f;
  g.tailMaterial = ZeBTailMakeMaterial("Boat tail material", "told", "Boat wake");
  g.foamMaterial = ZeBTailMakeMaterial("FoamMaterial", "fold", "Boat wake");
  if (!g.tailMaterial || !g.foamMaterial) return 0;
  g.foamMesh = MakeMesh(g.foamMaterial);
  g.tailMesh = MakeMesh(g.tailMaterial);
  if (!g.foamMesh || !g.tailMesh) return 0;
  const float x0 = kHumpPeak;
  // Solves for a cubic through 0 at x = 0, 1 at x = 0.1 and 0 at x = 1, which gives about c2 =
  // -11.70, c1 = 1.75 and c0 = 9.94.
  g.c2 = 2.0f / ((3.0f - x0) * x0 * x0 - 2.0f * x0);
  g.c1 = -1.5f * x0 * g.c2;
  g.c0 = -g.c2 - g.c1;
  return 1;
}

int ZeBToldSystemClose() {
  if (!g.open) return 1;
  CloseRenderer();
  g.open = false;
  return 1;
}

float ZeBToldGetClock() { return g.clock; }

void ZeBToldSetDrawWatch(ZeWakeDrawWatch watch, void* user) {
  g.watch = watch;
  g.watchUser = user;
}

ZeBoatWake* ZeBToldGet(ZeBoatObject* boat) { return WakeOf(boat); }

// Allocates the block on first use and empties it on later calls. The sections are left alone, and
// on failure the boat keeps no block.
int ZeBToldReset(ZeBoatObject* boat) {
  if (!boat) return 0;
  ZeBoatWake* w = WakeOf(boat);
  if (!w) {
    w = static_cast<ZeBoatWake*>(VX_MEM_ALLOCATE(sizeof(ZeBoatWake), "Boat wake"));
    if (!w) return 0;
    boat->oldWake = w;
  }
  std::memset(w, 0, sizeof *w);
  // Place looks one past the cursor, so the first record lands in slot 0.
  w->loweringCursor = w->foamCursor = zeWAKE_RECORDS - 1;
  return 1;
}

int ZeBToldDestroy(ZeBoatObject* boat) {
  if (ZeBoatWake* w = WakeOf(boat)) {
    VxMemFree(w);
    boat->oldWake = nullptr;
  }
  return 1;
}

// Ageing comes before emission, so a new record keeps its starting shape for this step's ageing.
// An overturned or slow boat still ages its wake but neither emits nor drifts it. The clock is
// shared, so stepping two human boats would run it at double rate.
int ZeBToldStep(ZeBoatObject* boat, float h) {
  ZeBoatWake* w = WakeOf(boat);
  if (!g.open || !w || !boat->matrix || !ZeBoatObjectIsHuman(boat)) return 1;
  g.clock += h;
  AgeRing(w->lowering, kLifeLowering, false, h);
  AgeRing(w->foam, kLifeFoam, true, h);
  if (boat->matrix->up.y < 0.0f) return 1;
  if (g.clock - w->lastEmission < kPeriod) {
    Drift(w, boat->velocity, h);
    return 1;
  }
  const VxVector& v = boat->velocity;
  if (v.x * v.x + v.y * v.y + v.z * v.z < kMinSpeed2) return 1;
  // Stamped before Emit, so a point that both rings refuse also waits a full period.
  w->lastEmission = g.clock;
  Emit(boat, w);
  Drift(w, boat->velocity, h);
  return 1;
}

int ZeBToldRender(ZeBoatObject* boat) {
  ZeBoatWake* w = WakeOf(boat);
  if (!g.open || !w || !g.foamMesh) return 1;
  for (ZeWakeRecord* ring : {w->lowering, w->foam})
    for (uint32_t i = 0; i < zeWAKE_RECORDS; ++i) {
      ZeWakeRecord& r = ring[i];
      if (!r.active) continue;
      // The higher of the water at the two ends is used for the whole arm.
      r.height1 = std::fmax(Water(r.arm1[0]), Water(r.arm1[4]));
      r.height2 = std::fmax(Water(r.arm2[0]), Water(r.arm2[4]));
    }
  float before = 0.0f;
  uint32_t at = w->foamCursor;
  // One pair fewer than there are records, so the newest is never joined to the oldest around the
  // ring.
  for (uint32_t k = 0; k + 1 < zeWAKE_RECORDS; ++k, at = Before(at)) {
    const ZeWakeRecord& n = w->foam[at];
    const ZeWakeRecord& o = w->foam[Before(at)];
    if (!n.active || !o.active) continue;
    const float dx = n.point.x - o.point.x, dz = n.point.z - o.point.z;
    // Adds the squared distance between the records. The older edge of one strip takes the same
    // value as the newer edge of the next, so the texture runs on without a jump.
    const float after = before + dx * dx + dz * dz;
    Strip(n, o, 0, before, after);
    Strip(n, o, 1, before, after);
    before = after;
  }
  return 1;
}

int ZeBToldGetLoweringTriangles(ZeBoatObject* boat, VxVector* points, uint32_t capacity,
                                uint32_t* count) {
  uint32_t n = 0;
  ZeBoatWake* w = WakeOf(boat);
  if (w && points) {
    uint32_t at = w->loweringCursor;
    for (uint32_t k = 0; k + 1 < zeWAKE_RECORDS; ++k, at = Before(at)) {
      const ZeWakeRecord& a = w->lowering[at];
      const ZeWakeRecord& b = w->lowering[Before(at)];
      if (!a.active || !b.active) continue;
      const VxVector tris[2][3] = {{a.arm1[4], a.arm2[4], b.arm2[4]}, {a.arm1[4], b.arm2[4], b.arm1[4]}};
      bool full = false;
      for (const auto& t : tris) {
        // The limit itself is never reached: a capacity of 6 yields one triangle, and two need at
        // least 7.
        if (n + 3 >= capacity) {
          full = true;
          break;
        }
        VxVector A = t[0], B = t[1], C = t[2];
        // Gives all triangles the same turn in the xz plane, whichever way the boat was curving: A
        // (0,0), B (1,0), C (0,1) yields -1, so B and C change places.
        if ((C.x - A.x) * (B.z - A.z) - (C.z - A.z) * (B.x - A.x) < 0.0f) {
          const VxVector s = B;
          B = C;
          C = s;
        }
        points[n++] = A;
        points[n++] = B;
        points[n++] = C;
      }
      if (full) break;
    }
  }
  if (count) *count = n;
  return 1;
}
