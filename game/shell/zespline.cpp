/*
 * Builds a closed chain of cubic segments from a frame's spline points and finds the point and
 * direction at a distance along it. The pool must be opened before a spline can be created; each
 * record comes from the pool and its segment array from a separate allocation, and destroying a
 * record returns both. A lookup walks the running sum of segment lengths to choose a segment, then
 * evaluates the cubic and its derivative. The lengths are estimates, so equal distances give only
 * roughly equal steps in space.
 */
#include "game/shell/zespline.h"

#include <cmath>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxspline.h"

namespace {

VxMemManager* g_pool = nullptr;

VxVector Add(const VxVector& p, const VxVector& q) { return {p.x + q.x, p.y + q.y, p.z + q.z}; }
VxVector Sub(const VxVector& p, const VxVector& q) { return {p.x - q.x, p.y - q.y, p.z - q.z}; }
VxVector Scale(const VxVector& p, float s) { return {p.x * s, p.y * s, p.z * s}; }

VxVector Unit(const VxVector& v) {
  VxVector out;
  VxVectorNormalize(&v, &out);
  return out;
}

// Hermite segment from p0 to p1 with unit tangents t0, t1, scaled by the length estimate.
void BuildSegment(ZeSplineSegment* s, const VxVector& p0, const VxVector& t0, const VxVector& p1,
                  const VxVector& t1) {
  float d = 0.0f;
  VxDistance(&p0, &p1, &d);
  // The estimate also scales the tangents, so at both ends the point moves about one unit for each
  // unit of distance travelled.
  s->length = 1.2f * d;
  s->start = p0;
  s->a = Scale(t0, s->length);
  const VxVector t = Scale(t1, s->length);
  const VxVector chord = Sub(p1, p0);
  // These coefficients make the curve meet its ends: a + b + c equals the chord, so u = 1 lands on
  // p1, and the derivative there, a + 2b + 3c, equals t.
  s->b = Sub(Sub(Scale(chord, 3.0f), Scale(s->a, 2.0f)), t);
  s->c = Add(Add(Scale(Sub(p0, p1), 2.0f), s->a), t);
}

}  // namespace

int ZeSplineSystemOpen() {
  if (g_pool) return 1;
  g_pool = VX_MEM_MANAGER_CREATE(sizeof(ZeUniformSpline), 4, "uniform splines");
  return g_pool ? 1 : 0;
}

int ZeSplineSystemClose() {
  if (!g_pool) return 1;
  // Records still alive give back their segments with the pool.
  VxMemManagerForAll(
      g_pool,
      [](void* element, void*) -> int {
        // The arrays do not live in the pool, so destroying it alone would leak them.
        VxMemFree(static_cast<ZeUniformSpline*>(element)->segments);
        return 2;  // go on
      },
      nullptr);
  VxMemManagerDestroy(g_pool);
  g_pool = nullptr;
  return 1;
}

ZeUniformSpline* ZeSplineCreate(VxFrame* frame) {
  const VxSplineData* data = frame ? VxSplineGetData(frame) : nullptr;
  if (!g_pool || !data) return nullptr;
  const uint32_t n = data->givenCount;
  if (n < 2 || n > vxSPLINE_MAX_POINTS || !data->given) {
    VxErrorReport("Uniform spline: %u points, at least 2 needed", n);
    return nullptr;
  }
  auto* spline = static_cast<ZeUniformSpline*>(VxMemManagerAllocate(g_pool));
  if (!spline) return nullptr;
  spline->segments = static_cast<ZeSplineSegment*>(
      VX_MEM_ALLOCATE(n * sizeof(ZeSplineSegment), "uniform spline segments"));
  if (!spline->segments) {
    // The record has no segments yet, so it goes straight back to the pool.
    VxMemManagerFree(g_pool, spline);
    return nullptr;
  }
  spline->segmentCount = int32_t(n);
  spline->length = 0.0f;
  const VxVector* q = data->given;
  auto at = [&](uint32_t i) -> const VxVector& { return q[i % n]; };
  for (uint32_t i = 0; i < n; ++i) {
    // Each point's tangent runs from its previous to its next neighbour, so a segment's end
    // tangent equals the next one's start tangent and the heading has no break at the joint.
    // Adding n - 1 instead of subtracting 1 keeps the unsigned index from wrapping: with 4 points,
    // point 0 has neighbours 1 and 3.
    const VxVector t0 = Unit(Sub(at(i + 1), at(i + n - 1)));
    const VxVector t1 = Unit(Sub(at(i + 2), at(i)));
    BuildSegment(&spline->segments[i], at(i), t0, at(i + 1), t1);
    spline->length += spline->segments[i].length;
  }
  // Coincident or non-finite points leave no length to walk along.
  if (!(spline->length > 0.0f) || !std::isfinite(spline->length)) {
    VxErrorReport("Uniform spline: the path has no usable length");
    ZeSplineDestroy(&spline);
    return nullptr;
  }
  return spline;
}

int ZeSplineDestroy(ZeUniformSpline** spline) {
  if (!spline || !*spline) return 0;
  // The array is freed first because its pointer is read from the record, which is given up next.
  VxMemFree((*spline)->segments);
  if (g_pool) VxMemManagerFree(g_pool, *spline);
  *spline = nullptr;
  return 1;
}

float ZeSplineGetLength(const ZeUniformSpline* spline) { return spline ? spline->length : 0.0f; }

int ZeSplineGetPoint(const ZeUniformSpline* spline, float distance, VxVector* point,
                     VxVector* direction) {
  if (!spline || spline->segmentCount < 1 || !point || !direction) return 0;
  // The segment where the running sum first exceeds the distance; none (at or past the
  // length, or not a number) leaves the end of the last one.
  const ZeSplineSegment* s = &spline->segments[spline->segmentCount - 1];
  float u = 1.0f;
  float sum = 0.0f;
  for (int32_t i = 0; i < spline->segmentCount; ++i) {
    const ZeSplineSegment& seg = spline->segments[i];
    sum += seg.length;
    // A segment of no length is passed over, since the next line but one divides by it.
    if (sum > distance && seg.length > 0.0f) {
      s = &seg;
      // With lengths 12, 24 and 12, a distance of 18 stops at the sum 36 in the second segment: u
      // = (18 - 36 + 24) / 24 = 0.25.
      u = (distance - sum + seg.length) / seg.length;
      // Reached with a negative distance, which would otherwise extend the first curve backwards.
      if (u < 0.0f) u = 0.0f;
      break;
    }
  }
  const float u2 = u * u, u3 = u2 * u;
  *point = Add(Add(Add(s->start, Scale(s->a, u)), Scale(s->b, u2)), Scale(s->c, u3));
  const VxVector d = Add(Add(s->a, Scale(s->b, 2.0f * u)), Scale(s->c, 3.0f * u2));
  // A still point (a segment of no length) has no direction of its own.
  if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
    VxVectorNormalize(&d, direction);
  else
    VxVectorNormalizeExact(&d, direction);
  return 1;
}
