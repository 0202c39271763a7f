// Collidable objects as world files carry them: the user data of a "CollObject" record
// ("CollFlags", "CollModel", "Radius", each only when given) over a clump whose root frame
// places it; and the half outlines the contour models are made from.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tools/datakit/worldwriter.h"

namespace datakit {

struct CollObjectDesc {
  std::string type = "CollObject";
  std::optional<std::string> flags;   // "CollFlags"
  std::optional<std::string> model;   // "CollModel"
  std::optional<std::string> radius;  // "Radius", as written
  std::array<float, 3> position = {0, 0, 0};
};

std::vector<std::string> CollUserData(const CollObjectDesc& desc);
WorldObjectData CollWorldObject(const CollObjectDesc& desc);

// The right half (x >= 0) of a box outline from the nose (+z) to the tail (-z), with its ends
// on x = 0: {0, hz}, {hx, hz}, {hx, -hz}, {0, -hz}.
std::vector<std::array<float, 2>> BoxHalfOutline(float hx, float hz);

}  // namespace datakit
