// The water-jet trace of the player's boat: a textured ribbon behind the stern that swells
// with the throttle, widens with the turbo, bends along the boat's recent path, scrolls, and
// goes when the nozzle leaves the water.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxGeometry;
struct VxMaterial;

constexpr uint32_t zeJET_ROWS = 13;
constexpr uint32_t zeJET_COLUMNS = 5;
constexpr uint32_t zeJET_TRAIL = 25;
constexpr uint32_t zeJET_PRIORITY = 32807;

struct ZeJetTraceRow {
  float centre[2];  // horizontal (x, z)
  float side[2];    // unit, (x, z)
  float heightProfile;
  float widthProfile;
  float along;
};

struct ZeJetTrace {
  char tag[4];  // " WFT"
  float jetLevel, visibleLevel, turboLevel;
  float rampRate;
  VxVector direction;
  float width, height, length;
  float buildHeight, originOffset;
  float waterMargin, fadeStart, fadeEnd;
  float alphaStart, alphaKnee, kneeAt, alphaEnd;
  float lengthFactor, scrollSpeed;
  float minCatchUp, catchUpFactor, lagFactor;
  uint32_t hidden;
  VxVector origin;
  ZeJetTraceRow rows[zeJET_ROWS];
  uint32_t trailValid;
  float trail[zeJET_TRAIL][2];  // (x, z) relative to the origin
  float cross[3];               // centre column, next, outer
  float scroll;
  VxMaterial* material;
  VxGeometry* geometry;
};

// Null, with a message, when memory, the picture or the geometry fails.
ZeJetTrace* ZeJetTraceCreate();
// Clears the pointer.
int ZeJetTraceDestroy(ZeJetTrace** trace);
// Once per render of the boat: dt in seconds, the jet demand (0..1), the turbo level, the
// nozzle's world position and direction.
int ZeJetTraceUpdate(ZeJetTrace* trace, float dt, float demand, float turbo, const VxVector* nozzle,
                     const VxVector* direction);
int ZeJetTraceRender(ZeJetTrace* trace);
