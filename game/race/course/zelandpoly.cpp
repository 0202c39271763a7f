/*
 * Opens and closes three record pools and builds rings of evenly spaced horizontal directions with
 * one distance for each. The pools hold no records here, but ZeDisLandCreate still refuses to work
 * until they are open. A ring is created once, asked any number of times through ZeDisLandCompute,
 * which rewrites its centre and distances in place, and then freed by its owner.
 */
#include "game/race/course/zelandpoly.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxmem.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxspline.h"

namespace {

// Records of the land outlines, as the pools size them (none is made in this design).
struct LandSectorTie {
  void* sector;
  void* polygon;
  LandSectorTie* next;
};
struct LandDegreeZone {
  float from, to;
  float distance;
  LandDegreeZone* next;
};

struct {
  int opened;
  VxMemManager* ties;
  VxMemManager* zones;
  VxMemManager* enhancedZones;
  LandSectorTie* tieList;
  LandDegreeZone* zoneList;
  LandDegreeZone* enhancedList;
  uint32_t seen;
} g;

constexpr float kTwoPi = 6.28318530717958647692f;

void FreeLists() {
  if (g.ties) VxMemManagerFreeAll(g.ties);
  if (g.zones) VxMemManagerFreeAll(g.zones);
  if (g.enhancedZones) VxMemManagerFreeAll(g.enhancedZones);
  g.tieList = nullptr;
  g.zoneList = nullptr;
  g.enhancedList = nullptr;
}

// Also cleans up after an open that failed halfway, so each pool is tested on its own and may be
// null.
void DestroyPools() {
  for (VxMemManager** p : {&g.ties, &g.zones, &g.enhancedZones})
    if (*p) {
      VxMemManagerDestroy(*p);
      *p = nullptr;
    }
}

int CountLandPoly(VxFrame* spline, void*, void*) {
  if (VxNameCompare(spline->name, "LandPoly")) ++g.seen;
  return 1;
}

}  // namespace

int ZeLandPolySystemOpen() {
  if (g.opened) return 1;
  g.ties = VX_MEM_MANAGER_CREATE(sizeof(LandSectorTie), 20, "Zeta: land sector ties");
  g.zones = VX_MEM_MANAGER_CREATE(sizeof(LandDegreeZone), 5, "Zeta: land degree zones");
  g.enhancedZones =
      VX_MEM_MANAGER_CREATE(sizeof(LandDegreeZone), 5, "Zeta: enhanced land degree zones");
  if (!g.ties || !g.zones || !g.enhancedZones) {
    DestroyPools();
    return 0;
  }
  g.tieList = nullptr;
  g.zoneList = nullptr;
  g.enhancedList = nullptr;
  g.opened = 1;
  return 1;
}

int ZeLandPolySystemClose() {
  if (!g.opened) return 1;
  // The records go back before their pools are destroyed, and the list heads are cleared so that
  // none points into a dead pool.
  FreeLists();
  DestroyPools();
  g.opened = 0;
  return 1;
}

int ZeLandPolysBindAll() {
  // The outlines are looked at and dropped: no land shortens the ring.
  g.seen = 0;
  VxSplineForAll(CountLandPoly, nullptr, nullptr);
  return 1;
}

int ZeLandPolysUnbindAll() {
  FreeLists();
  return 1;
}

uint32_t ZeLandPolysGetSeenCount() { return g.seen; }

ZeDisLand* ZeDisLandCreate(uint32_t n, float radius) {
  // The upper limit of 65536 directions keeps the byte size below far inside 32 bits.
  if (!g.opened || n == 0 || n > (1u << 16) || !std::isfinite(radius) || !(radius > 0.0f))
    return nullptr;
  const uint32_t size = uint32_t(sizeof(ZeDisLand) + n * (sizeof(float) * 2 + sizeof(VxVector)));
  auto* ring = static_cast<ZeDisLand*>(VX_MEM_ALLOCATE(size, "Disland blank"));
  if (!ring) return nullptr;
  std::memset(ring, 0, size);
  ring->count = n;
  ring->angleStep = kTwoPi / float(n);
  ring->directionsPerRad = float(n) * 0.15915494f;
  ring->radius = radius;
  // The tables follow the header in the same block, so their pointers are valid only as long as
  // the ring and are never freed alone.
  ring->distances = reinterpret_cast<float*>(ring + 1);
  ring->directions = reinterpret_cast<VxVector*>(ring->distances + n);
  ring->angles = reinterpret_cast<float*>(ring->directions + n);
  // Stepping down from 2 pi: direction 0 along +z, n / 4 along +x.
  float a = kTwoPi;
  // With n = 4 the angles fill from the end: 3/2 pi, pi, 1/2 pi. Index 0 is set to exactly 0,
  // since repeated subtraction would leave a rounding rest there.
  for (uint32_t i = n; i-- > 0;) {
    a -= ring->angleStep;
    const float angle = i == 0 ? 0.0f : a;
    ring->angles[i] = angle;
    ring->directions[i] = {radius * std::sin(angle), 0.0f, radius * std::cos(angle)};
    ring->distances[i] = radius;
  }
  ring->tag = zeDISLAND_TAG;
  return ring;
}

void ZeDisLandDestroy(ZeDisLand** ring) {
  if (!ring || !*ring) return;
  VxMemFree(*ring);
  *ring = nullptr;
}

// The returned array belongs to the ring: the next call overwrites it and ZeDisLandDestroy ends
// it.
float* ZeDisLandCompute(const VxVector* point, ZeDisLand* ring) {
  if (!point || !ring || ring->tag != zeDISLAND_TAG) return nullptr;
  ring->centre = *point;
  for (uint32_t i = 0; i < ring->count; ++i) ring->distances[i] = ring->radius;
  // No land outline is kept (see ZeLandPolysBindAll): nothing shortens the distances.
  return ring->distances;
}
