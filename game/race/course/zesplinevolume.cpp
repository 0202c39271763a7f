/*
 * Answers whether a point lies in one of the course's level polygons, by passing calls on to the
 * level-polygon toolkit. Start builds the polygons from the "Tunnel" frames and Stop releases
 * them, both between the system's open and close.
 */
#include "game/race/course/zesplinevolume.h"

#include "engine/toolkits/paths/vxlevelpoly.h"

namespace {
constexpr uint32_t kTunnelId = 0;
}

uint32_t ZeSplineVolumeIsInside(uint32_t polygonId, const VxVector* point) {
  if (!point) return 0;
  const float p[3] = {point->x, point->y, point->z};
  // A single point is its own bounding box, so both corners are equal.
  const float box[6] = {p[0], p[1], p[2], p[0], p[1], p[2]};
  VxLevelPolygonResult result{};
  if (!VxLevelPolygonTestPoints(polygonId, box, 1, p, uint32_t(sizeof p), &result)) return 0;
  return result.inside;
}

int ZeSplineVolumeSystemOpen() { return VxLevelPolygonSystemOpen(); }
int ZeSplineVolumeSystemClose() {
  VxLevelPolygonSystemClose();
  return 1;
}

int ZeSplineVolumeSystemStart() {
  // A course without tunnels has no polygon 0: every inside test answers 0.
  const char* const names[1] = {"Tunnel"};
  VxLevelPolygonBuildFromFrames(1, names, kTunnelId);
  return 1;
}

int ZeSplineVolumeSystemStop() {
  VxLevelPolygonReleaseAll();
  return 1;
}
