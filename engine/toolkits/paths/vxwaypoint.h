// Way points and course paths: the spline frames of a course turned into a closed ring of way
// points along the main route, with alternative routes (branches) hung between two of its way
// points. Each way point is a plane across the route (a position and the unit direction towards
// the next point), so a racer's progress is the sign of its distance to the planes. Way points
// and paths come from two pools; the way points of every path are released together at course
// unload.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxFrame;

// VxWayPoint::kind.
enum : uint32_t {
  vxWAYPOINT_PLAIN = 0,
  vxWAYPOINT_BRANCH_START = 4,
  vxWAYPOINT_BRANCH_END = 8,
};

struct VxWayPoint {
  uint32_t kind;
  VxVector position;   // world
  VxVector direction;  // unit, towards the next point of its route
  float plane;         // direction . position
  VxWayPoint* next;
  VxWayPoint* prev;
  // Branch start: the first way point of its branch chain; branch end: the last way point of
  // the chain leading to it; otherwise null.
  VxWayPoint* branch;
};

struct VxCoursePath {
  uint32_t count;        // way points of the main ring
  uint32_t branchCount;  // way points added by branches
  VxWayPoint* first;     // null while empty
};

// Both pools; 1, or 0 when one cannot be made. The close destroys them (every path with them).
int VxWayPointSystemOpen();
int VxWayPointSystemClose();
int VxWayPointSystemStart();  // 1, no work
// Every way point and every path at once (course unload); 0 while closed.
int VxWayPointReleaseAll();

// An empty path, or null (closed or pool exhausted).
VxCoursePath* VxCoursePathCreate();
// One way point per given point of the spline, in world space, appended to the main ring; the
// last faces the first. 0 for a missing path or a frame that is not a spline, and when the pool
// runs out (the way points made so far stay in the ring); a spline without points adds none.
int VxCoursePathBuildFromSpline(VxCoursePath* path, const VxFrame* spline);
// Hangs the spline's route between the main way points nearest to its ends, with as many way
// points as the main section it replaces. 0 (reported, the path unchanged) for an empty main
// ring, a spline of fewer than 3 points, ends less than two steps apart along the ring, or
// when the pool runs out.
int VxCoursePathAddBranch(VxCoursePath* path, const VxFrame* spline);
// The record back to its pool, the pointer cleared; the way points stay until the release.
int VxCoursePathDestroy(VxCoursePath** path);

VxWayPoint* VxWayPointNext(const VxWayPoint* wayPoint);
VxWayPoint* VxWayPointPrev(const VxWayPoint* wayPoint);
// *out = direction . point - plane (positive ahead of the way point); 1.
int VxWayPointPlaneDistance(const VxWayPoint* wayPoint, const float point[3], float* out);
// The 32 bits after the kind (the position's x), which the race copies into its boat record.
uint32_t VxWayPointGetSecondWord(const VxWayPoint* wayPoint);
// The way point of the main ring nearest to the point (the earlier one on a tie), or null.
VxWayPoint* VxCoursePathFindNearest(const VxCoursePath* path, const float point[3]);
// Visits the main ring once from its first way point; a branch start's chain is visited just
// before the branch start itself. The callback answers 2 to go on; anything else stops. 1.
int VxCoursePathForAll(const VxCoursePath* path,
                       int (*callback)(VxWayPoint* wayPoint, void* a, void* b), void* a, void* b);
