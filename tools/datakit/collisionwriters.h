// Fixtures of the boats' collisions: a one-sector world whose land is a two-triangle wall
// (material "wall") and which holds a ramp (a world object whose clump root is the geometry
// frame "Tramplin", material "ramp"), and panels for collidable objects made by code.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "tools/datakit/clumpwriter.h"

namespace datakit {

struct CollisionWorld {
  // The wall: the plane x = wallX facing -x, z within +-50, y from -5 up to wallTop.
  float wallX = 20.0f, wallTop = 1.0f;
  // The ramp: its foot at z = rampZ under water, rising along +z at the slope (degrees) over
  // rampLength; sides at x = +-rampHalfWidth.
  std::array<float, 3> rampAt = {-40.0f, 0.0f, 0.0f};
  float rampSlope = 12.0f, rampLength = 20.0f, rampHalfWidth = 4.0f, rampFoot = -1.0f;
};

std::vector<uint8_t> CollisionWorldFile(const CollisionWorld& world = CollisionWorld());

// A clump file of one clump whose root is the geometry frame "panel" (material "panel"):
// meshes - 1 small squares 20 units above the root and last a vertical panel in the plane x = 0
// facing -x, z within +-2, a grid of rows x 10 vertices whose rows run from y = 4 down by 0.5
// (the rows near y = 0 come last).
ClumpFileData PanelClumpFile(uint32_t meshes = 1, uint32_t rows = 10);

}  // namespace datakit
