/*
 * Turns spline outlines into flat polygons and answers whether points lie inside them. Building
 * transforms the points once and stores bounds, mean height and edge slopes, so that a query needs
 * no matrix. The polygons form one doubly linked list in g: new ones join at the end, and queries
 * search from the end backwards. Building needs the system open, while a query on an empty list
 * reports each point as outside.
 */
#include "engine/toolkits/paths/vxlevelpoly.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxspline.h"

namespace {

struct LevelPolyState {
  bool opened = false;
  VxLevelPolygon* first = nullptr;
  VxLevelPolygon* last = nullptr;
};
LevelPolyState g;

// Each polygon is a single block with its points and edges inside, so one free releases all of it.
// The link is read before the block goes.
void FreeAll() {
  for (VxLevelPolygon* p = g.first; p;) {
    VxLevelPolygon* next = p->next;
    VxMemFree(p);
    p = next;
  }
  g.first = g.last = nullptr;
}

struct Build {
  uint32_t nameCount;
  const char* const* names;
  uint32_t id;
};

// Returns 2 to go on to the next spline and 3 to end the walk as failed. The name search stops at
// its first match, so a spline matching several names still gives one polygon.
int Visit(VxFrame* spline, void* a, void*) {
  const auto* b = static_cast<const Build*>(a);
  bool named = false;
  for (uint32_t i = 0; i < b->nameCount && !named; ++i)
    named = b->names[i] && VxNameCompare(spline->name, b->names[i]);
  if (!named) return 2;
  const VxSplineData* d = VxSplineGetData(spline);
  if (!d || d->givenCount == 0) return 2;  // no outline to test against
  // A number that is not finite makes no outline: its edges never count, and the others took
  // points beside the outline for inside, at a mean height of NaN.
  for (uint32_t i = 0; i < d->givenCount; ++i) {
    // The transformed point is tested, not the given one, because the matrix can also bring in a
    // bad number. Such a spline is skipped and the walk goes on.
    VxVector q;
    VxTransformPoint(&d->given[i], &spline->model, &q);
    if (!VxVectorIsFinite(q)) {
      VxErrorReport("Level polygon: spline '%s' has a point that is not a finite number; left out",
                    spline->name);
      return 2;
    }
  }
  return VxLevelPolygonCreate(d->givenCount, &d->given[0].x, uint32_t(sizeof(VxVector)),
                              &spline->model, b->id)
             ? 2
             : 3;
}

void Outside(uint32_t count, VxLevelPolygonResult* results) {
  for (uint32_t i = 0; i < count; ++i) results[i] = {0, vxLEVELPOLY_FAR};
}

}  // namespace

int VxLevelPolygonSystemOpen() {
  // A second open keeps the polygons already built.
  if (!g.opened) g = LevelPolyState{};
  g.opened = true;
  return 1;
}

int VxLevelPolygonSystemClose() {
  FreeAll();
  g.opened = false;
  return 1;
}

int VxLevelPolygonReleaseAll() {
  if (g.opened) FreeAll();
  return 1;
}

int VxLevelPolygonBuildFromFrames(uint32_t nameCount, const char* const* names, uint32_t id) {
  if (!g.opened || (nameCount && !names)) return 0;
  Build b{nameCount, names, id};
  return VxSplineForAll(Visit, &b, nullptr);
}

int VxLevelPolygonCreate(uint32_t n, const float* points, uint32_t stride, const VxMatrix* matrix,
                         uint32_t id) {
  if (!g.opened || !points || !matrix) return 0;
  // The upper limit also keeps the 32-bit size below from overflowing, and the stride must cover
  // the three floats read per point.
  if (n == 0 || n > vxLEVELPOLY_MAX_POINTS || stride < 3 * sizeof(float)) {
    VxErrorReport("Level polygon: %u points (stride %u) refused", n, stride);
    return 0;
  }
  // One extra point closes the outline, and one extra edge matches it: 4 points need room for 5
  // points and 5 edges.
  const uint32_t size = uint32_t(sizeof(VxLevelPolygon) + (n + 1) * (sizeof(VxLevelPolygonPoint) +
                                                                     sizeof(VxLevelPolygonEdge)));
  auto* p = static_cast<VxLevelPolygon*>(VX_MEM_ALLOCATE(size, "Memory for P-Spline"));
  if (!p) {
    VxErrorReport("Level polygon: no memory for %u points", n);
    return 0;
  }
  // Clears just the header, which leaves next null for the new end of the list. The points and
  // edges are all written below.
  std::memset(p, 0, sizeof *p);
  p->id = id;
  p->pointCount = n + 1;
  p->points = reinterpret_cast<VxLevelPolygonPoint*>(p + 1);
  p->edges = reinterpret_cast<VxLevelPolygonEdge*>(p->points + n + 1);
  for (int axis = 0; axis < 3; ++axis) {
    // The bounds start inside out, so that the first point replaces both.
    p->boxMax[axis] = -vxLEVELPOLY_FAR;
    p->boxMin[axis] = vxLEVELPOLY_FAR;
  }
  float sum = 0.0f;
  const auto* bytes = reinterpret_cast<const uint8_t*>(points);
  for (uint32_t i = 0; i < n; ++i) {
    VxVector in;
    std::memcpy(&in, bytes + size_t(i) * stride, sizeof in);
    VxVector q;
    VxTransformPoint(&in, matrix, &q);
    const float c[3] = {q.x, q.y, q.z};
    for (int axis = 0; axis < 3; ++axis) {
      if (c[axis] > p->boxMax[axis]) p->boxMax[axis] = c[axis];
      if (c[axis] < p->boxMin[axis]) p->boxMin[axis] = c[axis];
    }
    sum += q.y;
    p->points[i] = {q.z, q.x};
  }
  p->meanHeight = sum / float(n);
  p->points[n] = p->points[0];
  for (uint32_t i = 0; i < n; ++i) {
    const VxLevelPolygonPoint& a = p->points[i];
    const VxLevelPolygonPoint& b = p->points[i + 1];
    p->edges[i].vertical = a.x == b.x ? 1 : 0;
    // From x 0, z 0 to x 4, z 2 the slope is 0.5. Edges of equal x are marked instead, which
    // avoids dividing by zero.
    p->edges[i].slope = a.x == b.x ? 0.0f : (b.z - a.z) / (b.x - a.x);
  }
  // No point follows the closing one, so this entry is a filler that the crossing test stops short
  // of.
  p->edges[n] = {1, 0.0f};
  p->prev = g.last;
  if (g.last)
    g.last->next = p;
  else
    g.first = p;
  g.last = p;
  return 1;
}

// An odd number of crossings means inside. For a square from 0 to 4 in x and z, the point z 1, x 2
// crosses only the edge at z 4 and is inside; from z -1 it crosses two and is outside.
int VxLevelPolygonContains(const VxLevelPolygon* polygon, const float point[2]) {
  if (!polygon || !point || polygon->pointCount < 1) return 0;
  const float pz = point[0], px = point[1];
  uint32_t crossings = 0;
  for (uint32_t i = 0; i + 1 < polygon->pointCount; ++i) {
    const VxLevelPolygonEdge& e = polygon->edges[i];
    // Such an edge runs along the test ray and has no single crossing; its neighbours decide.
    if (e.vertical) continue;
    const VxLevelPolygonPoint& a = polygon->points[i];
    const VxLevelPolygonPoint& b = polygon->points[i + 1];
    // Half-open in x: an edge whose end lies on the point's x counts on one side only.
    if (std::signbit(a.x - px) == std::signbit(b.x - px)) continue;
    // The bracket is the edge's z at the point's x. With px 2, an edge from x 0 to 2 gets here but
    // one from 2 to 4 does not, so their shared corner counts once.
    if (pz - (a.z + (px - a.x) * e.slope) < 0.0f) ++crossings;
  }
  return crossings & 1;
}

int VxLevelPolygonTestPoints(uint32_t id, const float box[6], uint32_t count, const float* points,
                             uint32_t stride, VxLevelPolygonResult* results) {
  if (count && (!points || !results || stride < 3 * sizeof(float))) return 0;
  if (!box) {
    Outside(count, results);
    return 0;
  }
  const VxLevelPolygon* chosen = nullptr;
  // Touching boxes count as overlapping, and height plays no part in the choice.
  for (const VxLevelPolygon* p = g.last; p && !chosen; p = p->prev)
    if (p->id == id && p->boxMin[0] <= box[0] && p->boxMax[0] >= box[3] && p->boxMin[2] <= box[2] &&
        p->boxMax[2] >= box[5])
      chosen = p;
  if (!chosen) {
    Outside(count, results);
    return 0;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(points);
  for (uint32_t i = 0; i < count; ++i) {
    float q[3];
    std::memcpy(q, bytes + size_t(i) * stride, sizeof q);
    // The crossing test takes z before x.
    const float zx[2] = {q[2], q[0]};
    results[i] = VxLevelPolygonContains(chosen, zx)
                     ? VxLevelPolygonResult{1, chosen->meanHeight - q[1]}
                     : VxLevelPolygonResult{0, vxLEVELPOLY_FAR};
  }
  // Tells that a polygon was found, even if no point lies inside it.
  return 1;
}
