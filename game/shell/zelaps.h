// The course's route and laps: the closed "Waypoint" spline and its "AltWaypoint01".. branches
// turned into a course path, the lap count from the "Number of laps" section, and the arrow
// that points along the route when the player's boat heads the wrong way.
#pragma once
#include <cstdint>

#include "engine/toolkits/paths/vxwaypoint.h"

struct ZeLaps;

// A boat's progress along the route.
struct ZeRaceProgress {
  uint32_t copyWord;
  int32_t passed;  // way points passed
  VxWayPoint* current;
};

constexpr int32_t zeLAPS_ARROW_PRIORITY = 129;

// Builds the path and reads the laps. A count of 0 or less is reported and leaves the course
// lapless (count 0, not ready, no arrow). 0 when the path cannot be made.
int ZeLapsInitialize(ZeLaps* laps);
void ZeLapsRelease(ZeLaps* laps);
int32_t ZeLapsGetCount(const ZeLaps* laps);
VxWayPoint* ZeLapsGetFirstWaypoint(const ZeLaps* laps);
// Way points passed / way points of the ring, negative as 0; 0 when not ready or the ring is
// empty.
int32_t ZeLapsGetLap(const ZeLaps* laps, const ZeRaceProgress* progress);

// Heading against the route: the current way point's direction and the forward row, both
// flattened, meet at a cosine of 0.2 or less.
int ZeLapsIsWrongWay(const VxWayPoint* current, const VxVector* forward);

// The direction handler of the arrow, on the player's boat (messages 0 poll .. 4 render).
uint32_t ZeLapsDirectionHandler(void* element, uint32_t message, uintptr_t a, uintptr_t b);
// The same for a given boat state, which the handler reads from the player's boat.
uint32_t ZeLapsSteer(uint32_t message, const ZeRaceProgress* progress, const VxVector* forward);
// The last direction handed to the arrow (rendered); 0 before the first render.
int ZeLapsGetArrowDirection(VxVector* out);
