// Level polygons: closed outlines taken from the given points of named spline frames and
// tested from above (in the x-z plane). A query tells, for each of a set of points, whether it
// lies inside a polygon of a given id and how far the polygon's mean height lies above it; the
// game asks whether the boat and the sound listener are in a tunnel.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

constexpr float vxLEVELPOLY_FAR = 3.4e38f;  // the height of a point outside
constexpr uint32_t vxLEVELPOLY_MAX_POINTS = 100000;

struct VxLevelPolygonPoint {
  float z, x;
};

struct VxLevelPolygonEdge {
  uint32_t vertical;  // the edge's two x are equal
  float slope;        // dz / dx otherwise
};

// One block: this header, then the points, then the edges.
struct VxLevelPolygon {
  VxLevelPolygon* next;
  VxLevelPolygon* prev;
  uint32_t id;
  float meanHeight;  // mean y of the transformed points
  float boxMax[3];
  float boxMin[3];
  uint32_t pointCount;  // outline points + 1: the last repeats the first
  VxLevelPolygonPoint* points;
  VxLevelPolygonEdge* edges;  // edge i runs from point i to point i + 1
};

struct VxLevelPolygonResult {
  uint32_t inside;
  float height;  // mean height - the point's y when inside, else vxLEVELPOLY_FAR
};

int VxLevelPolygonSystemOpen();
// Clears the flag and frees the polygons left.
int VxLevelPolygonSystemClose();
int VxLevelPolygonReleaseAll();

// A polygon of that id from every spline frame whose name equals one of the names up to a "~"
// (Tunnel, Tunnel~2 ...), from its given points and model matrix; a spline without points
// gives none. 0 when a build failed (the visit stops there; polygons built so far stay).
int VxLevelPolygonBuildFromFrames(uint32_t nameCount, const char* const* names, uint32_t id);
// n points stride bytes apart, transformed by the matrix; appended to the list. 0 when n is 0
// or above the limit, or the block cannot be allocated.
int VxLevelPolygonCreate(uint32_t n, const float* points, uint32_t stride, const VxMatrix* matrix,
                         uint32_t id);
// box {max x, max y, max z, min x, min y, min z}; points (x, y, z) stride bytes apart. The last
// polygon of the id whose box overlaps the query box in x and z answers for every point; 1,
// or 0 (every result outside) when there is none.
int VxLevelPolygonTestPoints(uint32_t id, const float box[6], uint32_t count, const float* points,
                             uint32_t stride, VxLevelPolygonResult* results);
// Crossing test from the point {z, x} towards +z; 1 inside.
int VxLevelPolygonContains(const VxLevelPolygon* polygon, const float point[2]);
