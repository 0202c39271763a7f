// Land polygons of the course and the distant-land ring. The ring tells, for a point on the
// water, how far the open water reaches in each of a fixed number of horizontal directions
// (at most its radius); the water scene damps the waves by it. The land-polygon module would
// hold the course's land outlines for that question; the course's "LandPoly" frames are read
// but not kept, so the ring answers its full radius everywhere.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

constexpr uint32_t zeDISLAND_TAG = 0x4C534944;  // "DISL"

// One allocation: this header, the distances, the direction table, the angle table.
struct ZeDisLand {
  uint32_t tag;
  uint32_t count;
  float angleStep;         // 2 pi / n
  float directionsPerRad;  // n / (2 pi)
  float radius;
  VxVector centre;
  VxVector* directions;  // radius x (sin a, 0, cos a)
  float* angles;
  float* distances;  // the answer
};

// Opened with the game: the three record pools and empty lists.
int ZeLandPolySystemOpen();
int ZeLandPolySystemClose();

// The course loader's steps: 1.
int ZeLandPolysBindAll();
int ZeLandPolysUnbindAll();
// "LandPoly" frames seen by the last bind (none is kept).
uint32_t ZeLandPolysGetSeenCount();

// A ring of n directions of radius R, or null (n 0, R not a positive finite number, no
// memory, the module not open).
ZeDisLand* ZeDisLandCreate(uint32_t n, float radius);
void ZeDisLandDestroy(ZeDisLand** ring);
// The ring's distances around the point, or null when the land cannot be asked.
float* ZeDisLandCompute(const VxVector* point, ZeDisLand* ring);
