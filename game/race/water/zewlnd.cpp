/*
 * Does two jobs at the water's surface. ZeLandWavesBuild walks the landscape's sectors, cuts their
 * triangles with the water level, and leaves the lines and their boxes in the one shared gSet,
 * which it frees first; pointers to an earlier build's lines are dead after that. Separately,
 * ZeWavesLoweringOpen registers Modifier, which on its stage message takes triangles from gSource,
 * or from the player's wake when that is null, and has ZeWavesLower sink the water vertices under
 * them.
 */
#include "game/race/water/zewlnd.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/world/vxworld.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/water/zebtold.h"

namespace {

constexpr float kBig = 3.4e38f;

ZeLandWavesLineSet gSet{};
ZeWavesLoweringSource gSource = nullptr;

// The build's working state: the lines found so far in one growing block.
struct Build {
  float level;
  float landMaxX, landMaxZ, landMinX, landMinZ;
  ZeLandWavesLine* lines;
  uint32_t count, capacity;
  VxVector lineMax, lineMin;
  uint32_t failed;
};

// Smallest above largest marks a box as empty, and the first point or sector that widens it
// replaces its bounds.
void EmptyBoxes(ZeLandWavesLineSet* s) {
  s->landMaxX = s->landMaxZ = -kBig;
  s->landMinX = s->landMinZ = kBig;
  s->lineMax = {-kBig, -kBig, -kBig};
  s->lineMin = {kBig, kBig, kBig};
}

void Grow(VxVector* max, VxVector* min, float x, float y, float z) {
  if (x > max->x) max->x = x;
  if (y > max->y) max->y = y;
  if (z > max->z) max->z = z;
  if (x < min->x) min->x = x;
  if (y < min->y) min->y = y;
  if (z < min->z) min->z = z;
}

// Doubles from 100 lines. Under the 2^26 limit the largest block is 52428800 lines, so the byte
// count, at 28 a line, fits uint32_t. On failure the old block stays in b->lines for the caller to
// free.
bool Append(Build* b, const ZeLandWavesLine& line) {
  if (b->count == b->capacity) {
    const uint32_t capacity = b->capacity ? b->capacity * 2 : 100;
    if (capacity > (1u << 26)) return false;
    auto* grown = static_cast<ZeLandWavesLine*>(
        VX_MEM_ALLOCATE(capacity * uint32_t(sizeof(ZeLandWavesLine)), "Land-waves intersetion lines"));
    if (!grown) return false;
    std::memset(grown, 0, capacity * sizeof(ZeLandWavesLine));
    if (b->lines) {
      std::memcpy(grown, b->lines, b->count * sizeof(ZeLandWavesLine));
      VxMemFree(b->lines);
    }
    b->lines = grown;
    b->capacity = capacity;
  }
  b->lines[b->count++] = line;
  return true;
}

// Every leaf whose box reaches from below the level to above it (both strict) widens the
// land box and gives the lines of its triangles.
int VisitSector(void* node, void* a, void*) {
  auto* b = static_cast<Build*>(a);
  const auto* sector = static_cast<const VxAtomicSector*>(node);
  if (!sector->geometry || !(sector->box.min.y < b->level && sector->box.max.y > b->level)) return 0;
  // The land box takes the whole sector's extent, not only the part at the level.
  if (sector->box.max.x > b->landMaxX) b->landMaxX = sector->box.max.x;
  if (sector->box.max.z > b->landMaxZ) b->landMaxZ = sector->box.max.z;
  if (sector->box.min.x < b->landMinX) b->landMinX = sector->box.min.x;
  if (sector->box.min.z < b->landMinZ) b->landMinZ = sector->box.min.z;
  const VxGeometry* g = sector->geometry;
  for (uint32_t m = 0; m < g->meshCount; ++m) {
    const VxMesh& mesh = g->meshes[m];
    if (!mesh.positions || !mesh.triangles) continue;
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
      const uint16_t* i = mesh.triangles + 3 * t;
      if (i[0] >= mesh.vertexCount || i[1] >= mesh.vertexCount || i[2] >= mesh.vertexCount) continue;
      ZeLandWavesLine line;
      if (!ZeLandWavesCutTriangle(&mesh.positions[i[0]], &mesh.positions[i[1]],
                                  &mesh.positions[i[2]], b->level, &line))
        continue;
      if (!Append(b, line)) {
        b->failed = 1;
        return 1;
      }
      Grow(&b->lineMax, &b->lineMin, line.x0, b->level, line.z0);
      Grow(&b->lineMax, &b->lineMin, line.x1, b->level, line.z1);
    }
  }
  return 0;
}

uint32_t WakeSource(VxVector* points, uint32_t capacity) {
  VxObject* player = ZePlayerGetObject(0);
  uint32_t count = 0;
  if (!player) return 0;
  ZeBToldGetLoweringTriangles(reinterpret_cast<ZeBoatObject*>(player), points, capacity, &count);
  return count < capacity ? count : capacity;
}

uint32_t Modifier(VxWavesSurface* surface, uint32_t message, void*, void*) {
  if (message != vxWAVES_STAGE || !surface) return 1;
  VxVector points[zeWAVES_LOWERING_POINTS];
  const uint32_t count = (gSource ? gSource : WakeSource)(points, zeWAVES_LOWERING_POINTS);
  // The count is limited here too, since a source set from outside may answer more than it was
  // offered room for.
  ZeWavesLower(surface, points, count < zeWAVES_LOWERING_POINTS ? count : zeWAVES_LOWERING_POINTS);
  return 1;
}

// Integer part, held to a range that any grid index fits in (the caller tests the range).
int64_t CellOf(float v, float cell) {
  const float c = v / cell;
  // The conversion truncates towards zero, so both 0.5 and -0.5 give 0; the spare cell
  // ZeWavesLower adds on each side makes up for it. NaN fails this test and gives -1e9, which
  // ZeWavesLower then rejects as off the grid.
  if (!(c > -1e9f && c < 1e9f)) return c > 0 ? int64_t(1e9) : int64_t(-1e9);
  return int64_t(c);
}

}  // namespace

int ZeLandWavesCutTriangle(const VxVector* a, const VxVector* b, const VxVector* c, float level,
                           ZeLandWavesLine* line) {
  const VxVector* v[3] = {a, b, c};
  // A vertex exactly at the level counts as above. A mixed triangle therefore has exactly two
  // edges with ends on different sides, and the divisor for t is not zero on them. A triangle that
  // only touches the level from below gives a line of practically no length at that corner.
  const bool below[3] = {a->y < level, b->y < level, c->y < level};
  const int n = int(below[0]) + int(below[1]) + int(below[2]);
  if (n == 0 || n == 3) return 0;
  // Edges 2-0, 0-1, 1-2: the first crossing is the line's first point.
  const int edges[3][2] = {{2, 0}, {0, 1}, {1, 2}};
  float xz[2][2] = {};
  int found = 0;
  for (const auto& e : edges) {
    if (below[e[0]] == below[e[1]] || found == 2) continue;
    const VxVector& p = *v[e[0]];
    const VxVector& q = *v[e[1]];
    // Example at level 1 with a (0,0,0), b (4,2,0), c (0,2,4): edge 2-0 gives t = 0.5 and the
    // point x 0, z 2; edge 0-1 gives x 2, z 0.
    const float t = (level - p.y) / (q.y - p.y);
    xz[found][0] = p.x + (q.x - p.x) * t;
    xz[found][1] = p.z + (q.z - p.z) * t;
    ++found;
  }
  const VxVector u{b->x - a->x, b->y - a->y, b->z - a->z};
  const VxVector w{c->x - a->x, c->y - a->y, c->z - a->z};
  // The normal follows the winding: swapping b and c turns it round.
  const VxVector cross{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
  line->z0 = xz[0][1];
  line->x0 = xz[0][0];
  line->z1 = xz[1][1];
  line->x1 = xz[1][0];
  VxVectorNormalize(&cross, &line->normal);
  return 1;
}

int ZeLandWavesBuild(float waterLevel) {
  ZeLandWavesFree();
  VxObject* landscape = VxLandscapeGet();
  if (!landscape) {
    VxErrorReport("Land waves: no landscape");
    return 0;
  }
  auto* world = static_cast<VxSWorld*>(reinterpret_cast<VxLandscape*>(landscape)->world);
  if (!VxSWorldIsSectorWorld(world)) {
    VxErrorReport("Land waves: the landscape is not a sector world");
    return 0;
  }
  Build b{};
  b.level = waterLevel;
  b.landMaxX = b.landMaxZ = -kBig;
  b.landMinX = b.landMinZ = kBig;
  b.lineMax = {-kBig, -kBig, -kBig};
  b.lineMin = {kBig, kBig, kBig};
  VxSWorldForAllSectors(world, VisitSector, &b, nullptr);
  if (b.failed) {
    VxMemFree(b.lines);
    VxErrorReport("Land waves: out of memory");
    return 0;
  }
  gSet = ZeLandWavesLineSet{};
  gSet.waterLevel = waterLevel;
  EmptyBoxes(&gSet);
  if (b.count > 0) {
    // One block of exactly the lines, as the set keeps them.
    gSet.lines = static_cast<ZeLandWavesLine*>(
        VX_MEM_ALLOCATE(b.count * uint32_t(sizeof(ZeLandWavesLine)), "Land-waves intersection lines"));
    if (!gSet.lines) {
      VxMemFree(b.lines);
      VxErrorReport("Land waves: out of memory");
      return 0;
    }
    std::memcpy(gSet.lines, b.lines, b.count * sizeof(ZeLandWavesLine));
    gSet.count = b.count;
    gSet.landMaxX = b.landMaxX;
    gSet.landMaxZ = b.landMaxZ;
    gSet.landMinX = b.landMinX;
    gSet.landMinZ = b.landMinZ;
    gSet.lineMax = b.lineMax;
    gSet.lineMin = b.lineMin;
  }
  VxMemFree(b.lines);
  // Set last, so that after any failure above ZeLandWavesFree finds nothing to release.
  gSet.built = 1;
  return 1;
}

ZeLandWavesLineSet* ZeLandWavesGetLineSet() { return &gSet; }

void ZeLandWavesFree() {
  // Makes a second call, or one before the first build, do nothing.
  if (!gSet.built) return;
  if (gSet.count > 0) VxMemFree(gSet.lines);
  gSet = ZeLandWavesLineSet{};
}

int ZeWavesLoweringOpen() { return VxWavesAddModifier("Waves lowering", Modifier, 1); }

void ZeWavesLoweringSetSource(ZeWavesLoweringSource source) { gSource = source; }

void ZeWavesLower(VxWavesSurface* s, const VxVector* points, uint32_t count) {
  if (!s || !points || !s->centre || !s->indexBuffer || !(s->cellSize > 0.0f)) return;
  const int64_t side = s->side, half = side / 2;
  const float cell = s->cellSize;
  const VxVector& centre = *s->centre;
  // Points beyond the last full three are ignored. Triangles act one by one, so a vertex inside
  // two of them sinks by 0.6.
  for (uint32_t k = 0; k + 3 <= count; k += 3) {
    VxVector p[3];
    int64_t cmin = 0, cmax = 0, rmin = 0, rmax = 0;
    for (int i = 0; i < 3; ++i) {
      p[i] = {points[k + i].x - centre.x, points[k + i].y - centre.y, points[k + i].z - centre.z};
      // half shifts the centre to the middle of the grid: with side 64 and cell 2, an x of 5 from
      // the centre gives 2 + 32 = 34.
      const int64_t c = CellOf(p[i].x, cell) + half, r = CellOf(p[i].z, cell) + half;
      if (i == 0 || c < cmin) cmin = c;
      if (i == 0 || c > cmax) cmax = c;
      if (i == 0 || r < rmin) rmin = r;
      if (i == 0 || r > rmax) rmax = r;
    }
    // A triangle that reaches the outer ring of cells is left alone.
    if (cmin - 1 < 0 || rmin - 1 < 0 || cmax + 1 >= side || rmax + 1 >= side) continue;
    for (int64_t r = rmin - 1; r <= rmax + 1; ++r)
      for (int64_t c = cmin - 1; c <= cmax + 1; ++c) {
        VxWavesVertex* v = s->indexBuffer[r * side + c];
        if (!v) continue;
        const float x = float(c - half) * cell, z = float(r - half) * cell;
        bool inside = true;
        for (int e = 0; e < 3 && inside; ++e) {
          const VxVector& a = p[e];
          const VxVector& b = p[(e + 1) % 3];
          // Strict on all three edges, so a vertex on an edge is not lowered, and only one winding
          // counts: (0,0), (0,3), (3,0) in (x, z) holds (1,1) with 3 on every edge, while the
          // reverse order gives -3 and holds nothing.
          inside = (x - a.x) * (b.z - a.z) - (z - a.z) * (b.x - a.x) > 0.0f;
        }
        if (inside) v->surfaceHeight -= zeWAVES_LOWERING_DEPTH;
      }
  }
}
