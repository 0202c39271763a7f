// Uniform splines: a scene spline's points turned into a closed chain of cubic segments, each
// with a length estimate, so that objects travelling at a steady speed (the yachts) find
// their place by the distance travelled rather than by the spline parameter.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/graphics/vxframe.h"

// The point at u in [0, 1] is start + a u + b u^2 + c u^3.
struct ZeSplineSegment {
  float length;  // estimate: 1.2 x the chord
  VxVector start;
  VxVector a;
  VxVector b;
  VxVector c;
};

struct ZeUniformSpline {
  float length;  // sum of the segments' estimates
  int32_t segmentCount;
  ZeSplineSegment* segments;
};

int ZeSplineSystemOpen();
// Also frees the records still alive.
int ZeSplineSystemClose();

// One segment per given point of the spline frame, in the frame's own space, the last joining
// the first. Null (reported) without the pool, with fewer than 2 points or a path of no length.
ZeUniformSpline* ZeSplineCreate(VxFrame* spline);
int ZeSplineDestroy(ZeUniformSpline** spline);

float ZeSplineGetLength(const ZeUniformSpline* spline);
// Point and unit direction at a distance along the path; a distance at or past the length
// gives the end of the last segment, one below 0 the start of the first.
int ZeSplineGetPoint(const ZeUniformSpline* spline, float distance, VxVector* point,
                     VxVector* direction);
