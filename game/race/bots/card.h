// The road model the computer boats follow: a chain of road dots built once per course from
// the course's middle line, its left and right bounds and its obstacle contours. A position on
// the water is a lateral coordinate (-1 left bound, 0 middle line, +1 right bound) and a road
// distance along the middle line that grows without limit over laps: the stretch before the
// loop start is driven once, the loop repeats.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct CaRoadDot {
  VxVector position;  // the middle-line point (world)
  VxVector forward;   // horizontal unit direction of the segment to the next dot
  VxVector right;     // (-forward.z, 0, forward.x)
  VxVector left;
  VxVector junction;  // horizontal unit perpendicular of the mean tangent
  VxVector junctionNeg;
  float junctionScale;  // 1 / dot(junction, right)
  int32_t nearFirst, nearEnd;  // first dot within 10 units, first beyond
  int32_t farFirst, farEnd;    // the same for 223.6 units
  // Segment curve to the next dot: start + a1 t + a2 t^2 + a3 t^3.
  VxVector curveStart, a1, a2, a3;
  uint32_t straight;
  VxVector startTangent, endTangent;  // unit mean tangents at both ends
  float length, invLength, fiveOverLength;
  float distance;  // road distance of this dot
  float leftWidth[6], rightWidth[6];  // at the segment parameters 0, 0.2 ... 1.0
  float speedCap, lookAhead;
  uint32_t overtaking;
  CaRoadDot* next;
};

struct CaRoadPos {
  float lateral;
  float distance;  // road distance, over every lap
  uint32_t dot;
  uint32_t wrapped;  // the last projection passed the loop's end (the caller counts the lap)
  uint32_t laps;
  float lapDistance;  // the road distance reduced into the first lap
  float speed;        // kept by the bot core
  float halfWidth;    // on the side of the lateral coordinate
};

struct CaRoadFrame {
  VxVector position;
  VxVector forward;  // horizontal unit
  VxVector right;
  VxVector tangent;  // unit, of the segment curve
  float speedCap, lookAhead;
  uint32_t overtaking;  // 1 only when both neighbouring dots allow it
};

struct CaRoadObstacle {
  char tag[4];  // "HIND"
  float firstDistance, lastDistance;
  float lowLateral, highLateral;  // widened by the margin
  float width, centre;
  uint32_t number;  // 1-based place in the course's table
  CaRoadObstacle* next;
  uint32_t firstDot, lastDot;
};

// Open and close run with the computer-boat class.
int CaRdSystemOpen();
int CaRdSystemClose();

// The course's road from the splines of the current difficulty: 1 built (also for a course
// whose bounds share their points: no road), 0 with a message when a spline is missing or
// unusable.
int CaRdBuildRoadData();
int CaRdFreeRoadData();

int CaRdIsBuilt();
// 1 when the course has no road: every query leaves its outputs alone.
int CaRdHasNoRoad();
// Dots 0 .. count - 1, then the loop's extension copies (up to CaRdGetExtensionCount()).
CaRoadDot* CaRdGetDot(int32_t index);
int32_t CaRdGetDotCount();
int32_t CaRdGetExtensionCount();
int32_t CaRdGetLoopStart();
float CaRdGetLoopLength();
float CaRdGetRoadLength();

// Laps and lap distance from the road distance, and the dot whose segment holds it.
void CaRdLocate(CaRoadPos* pos);
// The same for a position that moved a little from its dot.
void CaRdLocateNear(CaRoadPos* pos);
// The road position of a world point near the known one; the tangent and the negated normal
// at the projection when asked for.
void CaRdProjectPoint(const VxVector* point, CaRoadPos* pos, VxVector* tangent, VxVector* normal);
void CaRdProjectBoat(const VxMatrix* boat, CaRoadPos* pos, float* lateral, float* distance);
void CaRdGetFrame(CaRoadPos* pos, CaRoadFrame* frame);
void CaRdPointAt(float lateral, float distance, int32_t hintDot, VxVector* point);
// A full search for the nearest dot, run only when the position's lap distance is 50 or more.
void CaRdNearestDot(const VxVector* point, CaRoadPos* pos);

int32_t CaRdGetObstacleCount();
CaRoadObstacle* CaRdGetObstacleList();
float CaRdGetObstaclesEnd();
// The first obstacle from start (or the list's head) that ends beyond the distance.
CaRoadObstacle* CaRdNextObstacle(float distance, CaRoadObstacle* start);

void CaRdSetHeightOffset(float value);
