// The ramp table of the computer boats, "CB: tramplin entries".
#include "game/race/bots/cabra.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxspline.h"
#include "engine/graphics/vxwalk.h"
#include "game/race/bots/card.h"

namespace {

struct Listed {
  VxFrame* spline;
  bool used;
  float distance;  // of its first control point
};

struct Ramps {
  CaRamp* table = nullptr;
  int32_t count = 0;
  bool built = false;
};
Ramps g;

// The road position of a world point from a fresh full search.
CaRoadPos Project(const VxVector& p) {
  CaRoadPos pos{};
  pos.lateral = pos.distance = pos.lapDistance = 88.0f;
  CaRdNearestDot(&p, &pos);
  CaRdProjectPoint(&p, &pos, nullptr, nullptr);
  return pos;
}

// The spline's first given points in world space (at most four); their number.
int32_t FirstPoints(VxFrame* spline, VxVector out[4]) {
  const VxSplineData* d = VxSplineGetData(spline);
  if (!d || !d->given) return 0;
  const int32_t n = d->givenCount < 4 ? int32_t(d->givenCount) : 4;
  for (int32_t i = 0; i < n; ++i) VxTransformPoint(&d->given[i], &spline->world, &out[i]);
  return n;
}

int Visit(VxFrame* spline, void* a, void*) {
  if (VxFrameCompareName(spline, "TramplinEntry") != 1) return vxWALK_CONTINUE;
  VxVector p[4];
  const int32_t n = FirstPoints(spline, p);
  if (n < 2) {
    char name[64] = {};
    VxSplineGetName(spline, name);
    VxErrorReport("Ramps: '%s' has %d points, left out", name, int(n));
    return vxWALK_CONTINUE;
  }
  static_cast<std::vector<Listed>*>(a)->push_back({spline, false, Project(p[0]).distance});
  return vxWALK_CONTINUE;
}

void Record(VxFrame* spline, CaRamp* r) {
  VxVector p[4];
  FirstPoints(spline, p);
  const CaRoadPos a = Project(p[0]), b = Project(p[1]);
  // The first end has the smaller lateral (the second point when they are equal).
  const bool firstIsA = a.lateral < b.lateral;
  const CaRoadPos& f = firstIsA ? a : b;
  const CaRoadPos& s = firstIsA ? b : a;
  r->firstLateral = f.lateral;
  r->firstDistance = f.distance;
  r->secondLateral = s.lateral;
  r->secondDistance = s.distance;
  r->firstDot = f.dot;
  r->firstPoint = firstIsA ? p[0] : p[1];
  r->secondPoint = firstIsA ? p[1] : p[0];
  const VxVector n{r->secondPoint.z - r->firstPoint.z, 0.0f, -(r->secondPoint.x - r->firstPoint.x)};
  VxVectorNormalize(&n, &r->normal);
}

}  // namespace

int CaBRaBuildTramplinsData() {
  CaBRaFreeTramplinsData();
  std::vector<Listed> listed;  // grows past any fixed count
  VxSplineForAll(Visit, &listed, nullptr);
  if (!listed.empty()) {
    const size_t bytes = sizeof(CaRamp) * listed.size();
    g.table = static_cast<CaRamp*>(VX_MEM_ALLOCATE(uint32_t(bytes), "CB: tramplin entries"));
    if (!g.table) return 0;
    std::memset(g.table, 0, bytes);
    // From the back: the farthest unused entry next, the earliest listed winning a tie.
    for (size_t slot = listed.size(); slot-- > 0;) {
      Listed* best = nullptr;
      for (Listed& l : listed)
        if (!l.used && (!best || l.distance > best->distance)) best = &l;
      best->used = true;
      Record(best->spline, &g.table[slot]);
    }
  }
  g.count = int32_t(listed.size());
  g.built = true;
  return 1;
}

int CaBRaFreeTramplinsData() {
  if (g.table) VxMemFree(g.table);
  g = Ramps{};
  return 1;
}

int CaBRaIsBuilt() { return g.built ? 1 : 0; }
int32_t CaBRaGetCount() { return g.count; }
const CaRamp* CaBRaGet(int32_t index) {
  return index >= 0 && index < g.count ? &g.table[index] : nullptr;
}
