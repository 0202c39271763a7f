/*
 * Builds bounding boxes, spheres, view frustums and slab volumes from points, and answers
 * distance, crossing and visibility questions about them. Culling goes from cheap to exact: the
 * box around the frustum is tried first, then its six planes, whose normals point outwards so that
 * a point inside has normal . p below d. The flat tests work in XZ and rest on one signed
 * determinant, whose sign tells on which side a point lies or in which sense two lines cross.
 * Nothing is kept between calls; results go through the out pointers and the return value.
 */
#include "engine/core/vxbounds.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "engine/core/vxcommon.h"

namespace {

float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

VxVector Cross(const VxVector& a, const VxVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VxVector Add(const VxVector& a, const VxVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VxVector Scaled(const VxVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

float Comp(const VxVector& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

VxVector PointAt(const void* points, int32_t i, int32_t stride) {
  VxVector p;
  // The stride is in bytes, so the points may sit inside larger vertex records; memcpy makes no
  // demand on their alignment. Widening i first keeps the product from overflowing 32 bits.
  std::memcpy(&p, static_cast<const uint8_t*>(points) + std::ptrdiff_t{i} * stride, sizeof p);
  return p;
}

void SetPlane(VxFrustumPlane* plane, const VxVector& normal, const VxVector& through) {
  plane->normal = normal;
  plane->d = Dot(normal, through);
  // A sign of 1 marks a component that is not negative. signbit puts -0 with the negatives, which
  // does no harm because that axis adds nothing to the dot product.
  plane->sign[0] = std::signbit(normal.x) ? 0 : 1;
  plane->sign[1] = std::signbit(normal.y) ? 0 : 1;
  plane->sign[2] = std::signbit(normal.z) ? 0 : 1;
}

// Box corner that minimises (want 1) or maximises (want 0) normal . p.
VxVector Corner(const VxFrustumPlane& plane, const VxVector& min, const VxVector& max,
                uint8_t want) {
  // For a normal of (1, -1, 0) the signs are 1, 0, 1. In a box from 0 to 2, want 1 picks (0, 2, 0)
  // with product -2, and want 0 picks (2, 0, 2) with product 2.
  return {plane.sign[0] == want ? min.x : max.x, plane.sign[1] == want ? min.y : max.y,
          plane.sign[2] == want ? min.z : max.z};
}

bool BoxesApart(const VxBBox& frustumBox, const VxVector& min, const VxVector& max) {
  for (int k = 0; k < 3; ++k)
    if (Comp(max, k) < Comp(frustumBox.min, k) || Comp(min, k) > Comp(frustumBox.max, k))
      return true;
  return false;
}

// Gives 0 for a box wholly inside, 1 for one that may cross the border and 2 for one outside. If
// even the corner deepest along a normal is beyond the plane, the box is out; if the farthest
// corner is within all planes, it is in. A box past an edge of the frustum can still get 1, since
// no single plane rules it out.
int BoxPath(const VxFrustum& f, const VxVector& min, const VxVector& max) {
  if (BoxesApart(f.box, min, max)) return 2;
  bool inside = true;
  for (const VxFrustumPlane& plane : f.planes) {
    if (Dot(plane.normal, Corner(plane, min, max, 1)) > plane.d) return 2;
    if (!(Dot(plane.normal, Corner(plane, min, max, 0)) < plane.d)) inside = false;
  }
  return inside ? 0 : 1;
}

int SpherePath(const VxFrustum& f, const VxVector& c, float r) {
  for (int k = 0; k < 3; ++k)
    if (Comp(c, k) + r < Comp(f.box.min, k) || Comp(c, k) - r > Comp(f.box.max, k)) return 2;
  int inside = 0;
  for (const VxFrustumPlane& plane : f.planes) {
    // e is the signed distance from the plane, which holds only for unit normals. With r = 2, an e
    // of 3 is outside, -3 is inside this plane and 1 crosses it.
    float e = Dot(plane.normal, c) - plane.d;
    if (e > r) return 2;
    if (e + r < 0.0f) ++inside;
  }
  return inside == 6 ? 0 : 1;
}

// v with its component along the unit axis removed.
VxVector Without(const VxVector& v, const VxVector& axis) {
  return Sub(v, Scaled(axis, Dot(v, axis)));
}

VxVector Normalized(const VxVector& v) {
  VxVector n;
  VxVectorNormalizeExact(&v, &n);
  return n;
}

void SetSlab(VxSlab* slab, const VxVector& axis, const VxVector& p0, const VxVector& p1) {
  slab->axis = axis;
  // The low bound comes from p0 and the high one from p1, so the axis must point from p0 towards
  // p1.
  slab->min = Dot(axis, p0);
  slab->max = Dot(axis, p1);
}

float Det(float dx, float dz, float ex, float ez) { return dx * ez - dz * ex; }

// Side of p relative to the line through p0 and p1, in XZ.
float Side(const VxVector& p0, const VxVector& p1, const VxVector& p) {
  return Det(p1.x - p0.x, p1.z - p0.z, p.x - p0.x, p.z - p0.z);
}

}  // namespace

int VxBBoxFromPoints(const void* points, int32_t count, int32_t stride, VxVector* outMin,
                     VxVector* outMax) {
  if (count <= 0 || !points) {
    VxErrorReport("Num vertices = 0");
    return 0;
  }
  VxVector lo = PointAt(points, 0, stride), hi = lo;
  for (int32_t i = 1; i < count; ++i) {
    VxVector p = PointAt(points, i, stride);
    // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not spread
    // to the box unless every point has NaN there.
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  *outMin = lo;
  *outMax = hi;
  return 1;
}

float VxPointsMaxDistance(const void* points, int32_t count, int32_t stride,
                          const VxVector* centre) {
  float best = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    // Squared distances are compared so that one root at the end is enough. No points give 0.
    VxVector d = Sub(PointAt(points, i, stride), *centre);
    float sq = Dot(d, d);
    if (sq > best) best = sq;
  }
  return std::sqrt(best);
}

int VxBoundingVolumeFromPoints(const void* points, int32_t count, int32_t stride,
                               VxBoundingVolume* out) {
  VxVector lo, hi;
  if (!VxBBoxFromPoints(points, count, stride, &lo, &hi)) return 0;
  out->min = lo;
  out->max = hi;
  out->centre = Scaled(Add(lo, hi), 0.5f);
  // Measured to the farthest point, not to the box corner, which can be much tighter: six points
  // at distance 1 along the axes give radius 1, while the half diagonal of their box is 1.73.
  out->radius = VxPointsMaxDistance(points, count, stride, &out->centre);
  out->flags = vxBOUNDS_BUILT;
  return 1;
}

int VxFrustumBuild(const VxFrustumView* view, VxFrustum* out) {
  const VxMatrix& cam = *view->camera;
  float w = view->halfWidth, h = view->halfHeight, n = view->nearDist, f = view->farDist;
  const float sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
  VxVector nearC[4], farC[4];
  for (int i = 0; i < 4; ++i) {
    // The half sizes apply at distance 1 and grow with depth: a halfWidth of 0.5 becomes 50 at a
    // far distance of 100. The corners run (+, +), (-, +), (-, -), (+, -) in x and y, and the
    // planes below depend on that order.
    VxVector pn{sx[i] * w * n, sy[i] * h * n, n}, pf{sx[i] * w * f, sy[i] * h * f, f};
    VxTransformPoint(&pn, &cam, &nearC[i]);
    VxTransformPoint(&pf, &cam, &farC[i]);
  }
  VxVector lo = nearC[0], hi = nearC[0];
  for (int i = 0; i < 4; ++i)
    for (const VxVector& p : {nearC[i], farC[i]}) {
      lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
      hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
  // The braces fill VxBBox in member order, high corner first, while BoxesApart reads the members
  // by name; reordering the struct would swap them.
  out->box = {hi, lo};

  // The far plane faces along the camera's at row and the near plane against it. That row must
  // have unit length, or SpherePath would compare a scaled distance with the radius.
  SetPlane(&out->planes[0], cam.at, farC[0]);
  SetPlane(&out->planes[1], {-cam.at.x, -cam.at.y, -cam.at.z}, nearC[0]);
  auto side = [](const VxVector& e0, const VxVector& e1) {
    VxVector c = Cross(e0, e1), nrm;
    VxVectorNormalize(&c, &nrm);
    return nrm;
  };
  // The four sides follow in the order -x, +y, +x, -y of camera space. The order of the edges in
  // each cross product turns the normal outwards, so the camera matrix must not mirror.
  SetPlane(&out->planes[2], side(Sub(nearC[1], farC[1]), Sub(nearC[2], nearC[1])), nearC[1]);
  SetPlane(&out->planes[3], side(Sub(nearC[1], farC[1]), Sub(nearC[1], nearC[0])), nearC[1]);
  SetPlane(&out->planes[4], side(Sub(farC[3], nearC[3]), Sub(nearC[3], nearC[0])), nearC[3]);
  SetPlane(&out->planes[5], side(Sub(farC[3], nearC[3]), Sub(nearC[2], nearC[3])), nearC[3]);
  return 1;
}

int VxFrustumTestBox(const VxFrustum* frustum, const VxBBox* box) {
  // The result is the reverse of BoxPath's: here 0 is outside and 1 is possibly visible, with no
  // separate answer for wholly inside.
  if (BoxesApart(frustum->box, box->min, box->max)) return 0;
  for (const VxFrustumPlane& plane : frustum->planes)
    if (Dot(plane.normal, Corner(plane, box->min, box->max, 1)) > plane.d) return 0;
  return 1;
}

int VxFrustumTestVolume(const VxFrustum* frustum, const VxBoundingVolume* volume,
                        const VxMatrix* matrix, VxBoundingVolume* out) {
  VxBoundingVolume v = *volume;
  // Without rotation the box stays axis-aligned, so shifting it is exact and the box test can be
  // used. A null matrix takes the same path without the shift.
  if (matrix && (matrix->flags & vxMATRIX_ROTATION_IDENTITY)) {
    v.centre = Add(v.centre, matrix->pos);
    v.max = Add(v.max, matrix->pos);
    v.min = Add(v.min, matrix->pos);
  } else if (matrix) {
    VxTransformPoint(&volume->centre, matrix, &v.centre);
    VxTransformRadius(&v.radius, matrix);
    // A rotated box is no longer axis-aligned, so only the sphere is transformed and tested. min
    // and max keep their untransformed values, and clearing the flag tells users of out not to
    // read them.
    v.flags &= ~vxBOUNDS_BOX_VALID;
    if (out) *out = v;
    return SpherePath(*frustum, v.centre, v.radius);
  }
  if (out) *out = v;
  return BoxPath(*frustum, v.min, v.max);
}

int VxSlabVolumeBuild(const VxVector* a0, const VxVector* a1, const VxVector* b0,
                      const VxVector* b1, const VxVector* c0, const VxVector* c1,
                      VxSlabVolume* out) {
  // The axes are made perpendicular in turn: third keeps the direction of c, first loses its part
  // along third, and second loses both. With third (0, 0, 1) and a1 - a0 = (3, 0, 4), first
  // becomes (1, 0, 0) and the slab is 3 wide, not 5.
  VxVector third = Normalized(Sub(*c1, *c0));
  VxVector first = Normalized(Without(Sub(*a1, *a0), third));
  // Removing the components a second time clears the rounding error left by the first pass, which
  // matters when the edges are nearly parallel.
  first = Normalized(Without(first, third));
  VxVector second = Without(Without(Sub(*b1, *b0), third), first);
  second = Normalized(Without(Without(second, third), first));
  SetSlab(&out->slabs[0], first, *a0, *a1);
  SetSlab(&out->slabs[1], second, *b0, *b1);
  SetSlab(&out->slabs[2], third, *c0, *c1);
  return 1;
}

int VxSlabVolumeScale(VxSlabVolume* volume, const float scale[3]) {
  for (int k = 0; k < 3; ++k) {
    VxSlab& s = volume->slabs[k];
    // Scales about the middle of the slab: 2 to 6 with a scale of 0.5 gives middle 4, half 1 and
    // so 3 to 5. The scale must not be negative, as that would swap the bounds and no point would
    // pass.
    float middle = (s.min + s.max) / 2.0f;
    float half = (s.max - s.min) * scale[k] / 2.0f;
    s.min = middle - half;
    s.max = middle + half;
  }
  return 1;
}

int VxSlabVolumeContains(const VxVector* point, const VxSlabVolume* volume) {
  for (const VxSlab& s : volume->slabs) {
    float p = Dot(s.axis, *point);
    if (!(s.min <= p && p <= s.max)) return 0;
  }
  return 1;
}

int VxSegmentsCrossXZ(const VxVector* a0, const VxVector* a1, const VxVector* b0,
                      const VxVector* b1) {
  float s0 = Side(*a0, *a1, *b0), s1 = Side(*a0, *a1, *b1);
  // Both ends of b must lie strictly on opposite sides of a, so a b that ends on a's line does not
  // cross. For a's ends, the next test counts zero as the positive side.
  if (!((s0 > 0.0f && s1 < 0.0f) || (s0 < 0.0f && s1 > 0.0f))) return 0;
  float t0 = Side(*b0, *b1, *a0), t1 = Side(*b0, *b1, *a1);
  return (t0 >= 0.0f) != (t1 >= 0.0f) ? 1 : 0;
}

int VxSegmentsIntersectXZ(const VxVector* a0, const VxVector* a1, const VxVector* b0,
                          const VxVector* b1, VxVector* out) {
  VxVector da = Sub(*a1, *a0), db = Sub(*b1, *b0), e = Sub(*b0, *a0);
  float det = Det(da.x, da.z, db.x, db.z);
  // Only one crossing sense is accepted, and parallel lines drop out too. In (x, z), a from (0, 0)
  // to (2, 0) and b from (1, -1) to (1, 1) give det 4 and s = u = 0.5, so the point is (1, 0);
  // with b's ends exchanged det is -4 and the result is 0.
  if (!(det > 0.0f)) return 0;
  float s = Det(e.x, e.z, db.x, db.z) / det;
  float u = Det(e.x, e.z, da.x, da.z) / det;
  // The small excess over 1 lets a hit at the far end survive rounding.
  if (!(s >= 0.0f && s < 1.00001f && u >= 0.0f && u < 1.00001f)) return 0;
  *out = Add(*a0, Scaled(da, s));
  return 1;
}

int VxRayHitsSegmentXZ(const VxVector* a, const VxVector* b, const VxVector* origin,
                       const VxVector* direction, float* outT) {
  VxVector ds = Sub(*b, *a), e = Sub(*a, *origin);
  float det = Det(direction->x, direction->z, ds.x, ds.z);
  if (!(det > 0.0f)) return 0;
  // t counts lengths of direction, not distance: with direction (2, 0) and a segment at x = 1, t
  // is 0.5.
  float t = Det(e.x, e.z, ds.x, ds.z) / det;
  float v = Det(e.x, e.z, direction->x, direction->z) / det;
  if (!(v >= 0.0f && v <= 1.0f && t >= 0.0f)) return 0;
  *outT = t;
  return 1;
}

int VxPointLineDistance(const VxVector* linePoint, const VxVector* unitDirection,
                        const VxVector* point, float* outDistance) {
  // The length of this cross product is the distance only because the direction has unit length; a
  // direction of length 2 would double it.
  VxVector c = Cross(Sub(*point, *linePoint), *unitDirection);
  *outDistance = VxVectorLength(&c);
  return 1;
}

int VxPointProjectOnSegment(const VxVector* a, const VxVector* b, const VxVector* point,
                            VxVector* outFoot) {
  VxVector ab = Sub(*b, *a);
  float len2 = Dot(ab, ab);
  if (len2 == 0.0f) {
    // A segment of one point: its foot is that point.
    *outFoot = *a;
    return 0;
  }
  float t = Dot(Sub(*point, *a), ab) / len2;
  *outFoot = Add(*a, Scaled(ab, t));
  // The foot is not clamped to the segment; the result tells where it fell. For a = (0, 0, 0), b =
  // (4, 0, 0) and a point at (6, 1, 0), t is 24 / 16 = 1.5, the foot is (6, 0, 0) and the result
  // 2.
  return t < 0.0f ? 1 : t > 1.0f ? 2 : 0;
}

int VxPointSegmentDistanceSq(const VxVector* a, const VxVector* b, const VxVector* point,
                             VxVector* outFoot, float* outDistanceSq) {
  // When the foot lies beyond an end, outFoot is written all the same but the distance is not.
  if (VxPointProjectOnSegment(a, b, point, outFoot) != 0) return 0;
  VxVector d = Sub(*point, *outFoot);
  *outDistanceSq = Dot(d, d);
  return 1;
}

int VxSpheresIntersect(const VxVector* centre0, float radius0, const VxVector* centre1,
                       float radius1, VxVector* outCentre, VxVector* outDirection,
                       float* outRadius) {
  VxVector d = Sub(*centre1, *centre0);
  float l = VxVectorLength(&d);
  // Concentric spheres have no direction between them; any unit vector will do.
  VxVector dir = l > 0.0f ? Scaled(d, 1.0f / l) : VxVector{0.0f, 1.0f, 0.0f};
  *outDirection = dir;
  // r0 and r1 hold squared radii from here on. -q / l is the distance of the circle's plane from
  // centre 1, so g is the squared circle radius. Radii 5 and 5 at distance 6 give q = -18 and g =
  // 25 - 9 = 16: radius 4, at 3 from centre 0.
  float r0 = radius0 * radius0, r1 = radius1 * radius1;
  float q = (r0 - l * l - r1) / 2.0f;
  // g is negative when the spheres are apart or one is inside the other, and concentric ones are
  // sent the same way without dividing by 0.
  float g = l > 0.0f ? r1 - q * q / (l * l) : -1.0f;
  if (g >= 0.0f) {
    float along = r0 - g;
    *outRadius = std::sqrt(g);
    // The circle's plane lies behind centre 0 when sphere 1 reaches past it (r1^2 > r0^2 + L^2).
    float dist = std::sqrt(along > 0.0f ? along : 0.0f);
    if (r0 + l * l - r1 < 0.0f) dist = -dist;
    *outCentre = Add(*centre0, Scaled(dir, dist));
    return 1;
  }
  *outRadius = 0.0f;
  *outCentre = Add(*centre0, Scaled(dir, radius0));
  return 0;
}

int32_t VxPointsNearest(const VxVector* point, const void* points, int32_t count, int32_t stride) {
  if (count <= 0 || !points) return -1;
  int32_t best = count - 1;
  VxVector d = Sub(PointAt(points, best, stride), *point);
  float bestSq = Dot(d, d);
  for (int32_t i = count - 2; i >= 0; --i) {
    d = Sub(PointAt(points, i, stride), *point);
    float sq = Dot(d, d);
    // The strict comparison in a walk from the end means that equally near points resolve to the
    // highest index.
    if (sq < bestSq) {
      bestSq = sq;
      best = i;
    }
  }
  return best;
}

int VxPolygonFindCrossedEdge(const VxVector* a, const VxVector* b, const VxVector* points,
                             int32_t count, int32_t start, int32_t stop, int32_t* outEdge,
                             VxVector* outPoint) {
  if (start == stop) return 0;
  if (!points || count < 2 || start < 0 || start >= count || stop < 0 || stop >= count) {
    // An index outside the polygon would never be reached by the walk.
    VxErrorReport("VxPolygonFindCrossedEdge: edge index out of range");
    return 0;
  }
  // Edge i joins point i to the one before it, wrapping at 0, and the edge of stop is not tested.
  // With 4 points, start 1 and stop 3, the edges tried are 1-0 and 0-3. Each is tried in that
  // direction, so only one crossing sense counts.
  for (int32_t i = start; i != stop;) {
    int32_t prev = i == 0 ? count - 1 : i - 1;
    if (VxSegmentsIntersectXZ(a, b, &points[i], &points[prev], outPoint)) {
      *outEdge = i;
      return 1;
    }
    i = prev;
  }
  return 0;
}

int VxPointsHeadingRange(int32_t count, const VxVector* points, const VxVector* viewpoint,
                         float* outHeading1, float* outHeading2, int32_t* outIndex1,
                         int32_t* outIndex2) {
  if (count <= 0 || !points) return 0;
  auto heading = [&](int32_t k) {
    VxVector d = Sub(points[k], *viewpoint);
    return VxVectorHeadingXZ(&d);
  };
  float h1 = heading(0), h2 = h1, previous = h1;
  int32_t i1 = 0, i2 = 0;
  // Starting at the last point makes each step go between neighbours of the closed outline, as
  // previous begins at point 0.
  for (int32_t k = count - 1; k >= 0; --k) {
    float h = heading(k);
    float d = h - previous;
    // Tells whether h lies outside the range so far; h1 > h2 means that the range runs through
    // heading 0.
    bool inGap = (h1 > h2) ? (h2 < h && h < h1) : (h < h1 || h > h2);
    if (inGap) {
      // The shorter way round decides which end grows. From 0.1 to 6.2 the step is 6.1, above pi,
      // so it is really a small turn down through 0: h1 becomes 6.2 and the range runs from 6.2 to
      // 0.1.
      if ((-vxPI <= d && d <= 0.0f) || d >= vxPI) {
        h1 = h;
        i1 = k;
      } else {
        h2 = h;
        i2 = k;
      }
    }
    previous = h;
  }
  *outHeading1 = h1;
  *outHeading2 = h2;
  *outIndex1 = i1;
  *outIndex2 = i2;
  return 1;
}
