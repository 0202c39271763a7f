/*
 * Turns a collidable object's description into a world object: "Key=value" lines as user data and
 * a root frame whose matrix row 3 holds the position.
 */
#include "tools/datakit/collwriter.h"

namespace datakit {

std::vector<std::string> CollUserData(const CollObjectDesc& desc) {
  std::vector<std::string> lines = {"Type=" + desc.type};
  // Presence decides, not content: a given but empty string still writes "CollFlags=".
  if (desc.flags) lines.push_back("CollFlags=" + *desc.flags);
  if (desc.model) lines.push_back("CollModel=" + *desc.model);
  if (desc.radius) lines.push_back("Radius=" + *desc.radius);
  return lines;
}

WorldObjectData CollWorldObject(const CollObjectDesc& desc) {
  WorldObjectData o;
  o.userData = CollUserData(desc);
  o.clump.name = "root";
  o.clump.matrix[3][0] = desc.position[0];
  o.clump.matrix[3][1] = desc.position[1];
  o.clump.matrix[3][2] = desc.position[2];
  return o;
}

std::vector<std::array<float, 2>> BoxHalfOutline(float hx, float hz) {
  return {{0, hz}, {hx, hz}, {hx, -hz}, {0, -hz}};
}

}  // namespace datakit
