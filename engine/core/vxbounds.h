// Geometric tests on the algebra: the bounding volume every geometry carries (a sphere and
// an axis-aligned box), the camera's view frustum with box and volume tests, oriented slab
// volumes for trigger regions, and segment, ray and heading helpers in the horizontal XZ
// plane (Y is up) used by course and computer-boat code.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

// Bounding-volume flags: 7 once built from points; 4 (the box) goes when the volume is
// carried through a rotating matrix, leaving only the sphere valid.
constexpr uint32_t vxBOUNDS_BUILT = 7;
constexpr uint32_t vxBOUNDS_BOX_VALID = 4;

struct VxBoundingVolume {
  uint32_t flags;
  VxVector centre;
  float radius;
  VxVector max;
  VxVector min;
};

struct VxBBox {
  VxVector max;
  VxVector min;
};

// Inside a plane: normal . p <= d. sign[k] is 1 when normal component k has its sign bit clear.
struct VxFrustumPlane {
  VxVector normal;
  float d;
  uint8_t sign[3];
};

// Planes in order far, near, then the sides at x = -w, y = +h, x = +w, y = -h (camera space).
struct VxFrustum {
  VxFrustumPlane planes[6];
  VxBBox box;  // encloses the eight corners
};

struct VxFrustumView {
  const VxMatrix* camera;  // rows right, up, at, position
  float halfWidth;         // view window half extents at distance 1
  float halfHeight;
  float nearDist;
  float farDist;
};

struct VxSlab {
  VxVector axis;  // unit
  float min;
  float max;
};

struct VxSlabVolume {
  VxSlab slabs[3];
};

// Points are VxVector records count times at a byte stride.
int VxBBoxFromPoints(const void* points, int32_t count, int32_t stride, VxVector* outMin,
                     VxVector* outMax);
float VxPointsMaxDistance(const void* points, int32_t count, int32_t stride,
                          const VxVector* centre);
int VxBoundingVolumeFromPoints(const void* points, int32_t count, int32_t stride,
                               VxBoundingVolume* out);

int VxFrustumBuild(const VxFrustumView* view, VxFrustum* out);
// 1 when the box may be visible, 0 when it is certainly outside.
int VxFrustumTestBox(const VxFrustum* frustum, const VxBBox* box);
// 0 entirely inside, 1 straddling, 2 outside; out (optional) gets the volume as carried.
int VxFrustumTestVolume(const VxFrustum* frustum, const VxBoundingVolume* volume,
                        const VxMatrix* matrix, VxBoundingVolume* out);

int VxSlabVolumeBuild(const VxVector* a0, const VxVector* a1, const VxVector* b0,
                      const VxVector* b1, const VxVector* c0, const VxVector* c1,
                      VxSlabVolume* out);
int VxSlabVolumeScale(VxSlabVolume* volume, const float scale[3]);
int VxSlabVolumeContains(const VxVector* point, const VxSlabVolume* volume);

// Plane geometry. XZ in a name means y is ignored. The "determinant" of two directions
// d, e is d.x e.z - d.z e.x; the intersection tests hit only when it is positive.
int VxSegmentsCrossXZ(const VxVector* a0, const VxVector* a1, const VxVector* b0,
                      const VxVector* b1);
int VxSegmentsIntersectXZ(const VxVector* a0, const VxVector* a1, const VxVector* b0,
                          const VxVector* b1, VxVector* out);
int VxRayHitsSegmentXZ(const VxVector* a, const VxVector* b, const VxVector* origin,
                       const VxVector* direction, float* outT);
int VxPointLineDistance(const VxVector* linePoint, const VxVector* unitDirection,
                        const VxVector* point, float* outDistance);
// 0 foot within the segment, 1 before a, 2 beyond b.
int VxPointProjectOnSegment(const VxVector* a, const VxVector* b, const VxVector* point,
                            VxVector* outFoot);
int VxPointSegmentDistanceSq(const VxVector* a, const VxVector* b, const VxVector* point,
                             VxVector* outFoot, float* outDistanceSq);
// 1 when the spheres meet in a circle (radius > 0 possible), 0 when they do not.
int VxSpheresIntersect(const VxVector* centre0, float radius0, const VxVector* centre1,
                       float radius1, VxVector* outCentre, VxVector* outDirection,
                       float* outRadius);
// Index of the nearest point (ties keep the higher index); -1 without points.
int32_t VxPointsNearest(const VxVector* point, const void* points, int32_t count, int32_t stride);
// 0 also when start or stop lies outside the polygon's points.
int VxPolygonFindCrossedEdge(const VxVector* a, const VxVector* b, const VxVector* points,
                             int32_t count, int32_t start, int32_t stop, int32_t* outEdge,
                             VxVector* outPoint);
// The arc of headings from heading 1 up (wrapping at 2 pi) to heading 2; 0 without points.
int VxPointsHeadingRange(int32_t count, const VxVector* points, const VxVector* viewpoint,
                         float* outHeading1, float* outHeading2, int32_t* outIndex1,
                         int32_t* outIndex2);
