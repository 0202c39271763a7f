#include "engine/toolkits/paths/vxwaypoint.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxspline.h"

namespace {

struct WayPointState {
  bool opened = false;
  VxMemManager* wayPoints = nullptr;
  VxMemManager* paths = nullptr;
};
WayPointState g;

VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A way point of kind 0 at P facing Q; its links are left alone.
void Fill(VxWayPoint* w, const VxVector& p, const VxVector& q) {
  w->kind = vxWAYPOINT_PLAIN;
  w->branch = nullptr;
  w->position = p;
  VxVector d = Sub(q, p);
  VxVectorNormalize(&d, &w->direction);
  w->plane = Dot(w->direction, p);
}

// Appends w at the end of the ring whose first way point *first is (null: w starts it).
void Append(VxWayPoint** first, VxWayPoint* w) {
  if (!*first) {
    *first = w;
    w->next = w->prev = w;
    return;
  }
  VxWayPoint* last = (*first)->prev;
  w->prev = last;
  w->next = *first;
  last->next = w;
  (*first)->prev = w;
}

// The spline's given points and the world matrix to place them with; null for a frame that is
// not a spline.
const VxSplineData* Given(const VxFrame* spline) {
  return spline && spline->kind == vxFRAME_KIND_SPLINE ? VxSplineGetData(spline) : nullptr;
}

VxVector GivenAt(const VxFrame* spline, const VxSplineData* d, uint32_t i) {
  VxVector p;
  VxTransformPoint(&d->given[i], &spline->world, &p);
  return p;
}

// Way points at a number that is not finite have planes of NaN, which no boat ever passes;
// such a spline is refused whole, before anything of it is made.
bool AllFinite(const VxFrame* spline, const VxSplineData* d, const char* what) {
  for (uint32_t i = 0; i < d->givenCount; ++i) {
    if (!VxVectorIsFinite(GivenAt(spline, d, i))) {
      VxErrorReport("Course path: point %u of spline '%s' is not a finite number; %s refused", i,
                    spline->name, what);
      return false;
    }
  }
  return true;
}

VxWayPoint* Nearest(const VxCoursePath* path, const VxVector& p) {
  VxWayPoint* best = nullptr;
  float bestSq = 0.0f;
  VxWayPoint* w = path->first;
  for (uint32_t i = 0; w && i < path->count; ++i, w = w->next) {
    VxVector d = Sub(w->position, p);
    float sq = Dot(d, d);
    if (!best || sq < bestSq) {
      best = w;
      bestSq = sq;
    }
  }
  return best;
}

}  // namespace

int VxWayPointSystemOpen() {
  if (g.opened) return 1;
  g.wayPoints = VX_MEM_MANAGER_CREATE(uint32_t(sizeof(VxWayPoint)), 16, "way point structures");
  g.paths = VX_MEM_MANAGER_CREATE(uint32_t(sizeof(VxCoursePath)), 8, "course path structures");
  if (!g.wayPoints || !g.paths) {
    if (g.wayPoints) VxMemManagerDestroy(g.wayPoints);
    if (g.paths) VxMemManagerDestroy(g.paths);
    g.wayPoints = g.paths = nullptr;
    return 0;
  }
  g.opened = true;
  return 1;
}

int VxWayPointSystemClose() {
  if (!g.opened) return 1;
  VxMemManagerDestroy(g.wayPoints);
  VxMemManagerDestroy(g.paths);
  g = WayPointState{};
  return 1;
}

int VxWayPointSystemStart() { return 1; }

int VxWayPointReleaseAll() {
  if (!g.opened) return 0;
  VxMemManagerFreeAll(g.wayPoints);
  VxMemManagerFreeAll(g.paths);
  return 1;
}

VxCoursePath* VxCoursePathCreate() {
  if (!g.opened) return nullptr;
  auto* p = static_cast<VxCoursePath*>(VxMemManagerAllocate(g.paths));
  if (p) std::memset(p, 0, sizeof *p);
  return p;
}

int VxCoursePathDestroy(VxCoursePath** path) {
  if (!path || !*path || !g.opened) return 0;
  VxMemManagerFree(g.paths, *path);
  *path = nullptr;
  return 1;
}

int VxCoursePathBuildFromSpline(VxCoursePath* path, const VxFrame* spline) {
  const VxSplineData* d = Given(spline);
  if (!g.opened || !path || !d || !AllFinite(spline, d, "route")) return 0;
  const uint32_t n = d->givenCount;
  for (uint32_t i = 0; i < n; ++i) {
    auto* w = static_cast<VxWayPoint*>(VxMemManagerAllocate(g.wayPoints));
    if (!w) return 0;
    Fill(w, GivenAt(spline, d, i), GivenAt(spline, d, i + 1 < n ? i + 1 : 0));
    Append(&path->first, w);
    ++path->count;
  }
  return 1;
}

int VxCoursePathAddBranch(VxCoursePath* path, const VxFrame* spline) {
  const VxSplineData* d = Given(spline);
  if (!g.opened || !path || !d) return 0;
  const uint32_t m = d->givenCount;
  if (!path->first || m < 3) {
    VxErrorReport("Course path: branch of %u points refused%s", m,
                  path->first ? "" : " (no main route)");
    return 0;
  }
  if (!AllFinite(spline, d, "branch")) return 0;
  VxWayPoint* start = Nearest(path, GivenAt(spline, d, 0));
  VxWayPoint* end = Nearest(path, GivenAt(spline, d, m - 1));
  uint32_t steps = 0;
  for (VxWayPoint* w = start; w != end && steps < path->count; w = w->next) ++steps;
  if (steps < 2) {
    VxErrorReport("Course path: branch refused, its ends are %u steps apart", steps);
    return 0;
  }
  const uint32_t inner = steps - 1;
  // Every way point the chain needs first, so that a pool running out leaves the path as it was.
  VxWayPoint* chain = nullptr;
  for (uint32_t i = 0; i < inner; ++i) {
    auto* w = static_cast<VxWayPoint*>(VxMemManagerAllocate(g.wayPoints));
    if (!w) {
      while (chain) {
        VxWayPoint* next = chain->next == chain ? nullptr : chain->next;
        chain->prev->next = chain->next;
        chain->next->prev = chain->prev;
        VxMemManagerFree(g.wayPoints, chain);
        chain = next;
      }
      return 0;
    }
    std::memset(w, 0, sizeof *w);
    Append(&chain, w);
  }
  start->kind = vxWAYPOINT_BRANCH_START;
  start->branch = chain;
  end->kind = vxWAYPOINT_BRANCH_END;
  // From the spline while its inner points last, then fillers stepping towards the end in x, z.
  VxWayPoint* w = chain;
  const uint32_t fromSpline = m - 2 < inner ? m - 2 : inner;
  for (uint32_t i = 1; i <= fromSpline; ++i, w = w->next)
    Fill(w, GivenAt(spline, d, i), GivenAt(spline, d, i + 1));
  const VxWayPoint* last = w->prev;
  const uint32_t fill = inner - fromSpline;
  if (fill) {
    VxVector step{(end->position.x - last->position.x) / float(fill), 0.0f,
                  (end->position.z - last->position.z) / float(fill)};
    VxVector p = last->position;
    const VxVector dir = last->direction;
    for (uint32_t i = 0; i < fill; ++i, w = w->next) {
      p = {p.x + step.x, p.y + step.y, p.z + step.z};
      w->position = p;
      w->direction = dir;
      w->plane = Dot(dir, p);
    }
  }
  path->branchCount += inner;
  // Open the chain between the two main way points.
  VxWayPoint* tail = chain->prev;
  end->branch = tail;
  tail->next = end;
  chain->prev = start;
  return 1;
}

VxWayPoint* VxWayPointNext(const VxWayPoint* wayPoint) {
  return wayPoint ? wayPoint->next : nullptr;
}
VxWayPoint* VxWayPointPrev(const VxWayPoint* wayPoint) {
  return wayPoint ? wayPoint->prev : nullptr;
}

int VxWayPointPlaneDistance(const VxWayPoint* wayPoint, const float point[3], float* out) {
  if (!wayPoint || !point || !out) return 0;
  VxVector p{point[0], point[1], point[2]};
  *out = Dot(wayPoint->direction, p) - wayPoint->plane;
  return 1;
}

uint32_t VxWayPointGetSecondWord(const VxWayPoint* wayPoint) {
  if (!wayPoint) return 0;
  uint32_t word;
  std::memcpy(&word, &wayPoint->position.x, sizeof word);
  return word;
}

VxWayPoint* VxCoursePathFindNearest(const VxCoursePath* path, const float point[3]) {
  if (!path || !point) return nullptr;
  return Nearest(path, VxVector{point[0], point[1], point[2]});
}

int VxCoursePathForAll(const VxCoursePath* path,
                       int (*callback)(VxWayPoint* wayPoint, void* a, void* b), void* a, void* b) {
  if (!path || !callback) return 0;
  VxWayPoint* w = path->first;
  for (uint32_t i = 0; w && i < path->count; ++i, w = w->next) {
    if (w->kind == vxWAYPOINT_BRANCH_START) {
      // A chain's own way points are plain; it ends at the main way point it joins.
      VxWayPoint* c = w->branch;
      for (uint32_t j = 0; c && c->kind == vxWAYPOINT_PLAIN && j < path->branchCount;
           ++j, c = c->next)
        if (callback(c, a, b) != 2) return 1;
    }
    if (callback(w, a, b) != 2) return 1;
  }
  return 1;
}
