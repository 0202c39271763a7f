// Fixtures of the gates and the course markers: a clump of gate and bank splines along a
// straight channel, and a marker clump whose root is a textured quad.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/coursewriters.h"

namespace datakit {

// A straight channel run along -z: gate i has its left buoy at (-halfWidth, 0, -spacing i)
// and its right one at (+halfWidth, 0, -spacing i) (so each gate's normal is (0, 0, -1)).
// The banks, when written, are closed rectangles wound so that the outer rays from the buoys
// meet them: the left one's inner side at x = leftBank, the right one's at x = rightBank.
struct GateChannel {
  std::string suffix = "_new";
  uint32_t gates = 3;
  uint32_t rightGates = 3;  // points of the right spline
  float halfWidth = 10.0f, spacing = 50.0f;
  bool banks = true;
  float leftBank = -30.0f, rightBank = 32.0f;
  std::array<float, 3> offset{0, 0, 0};  // translation of every spline frame
};
std::vector<PathSpline> GateChannelSplines(const GateChannel& channel = GateChannel());
ClumpFileData GateChannelFile(const GateChannel& channel = GateChannel());

// A marker clump: its root the geometry frame named, a square facing -z with texture
// coordinates (0,1) (1,1) (1,0) (0,0), material over the texture named.
ClumpFileData MarkerQuadFile(const std::string& name, const std::string& texture);

}  // namespace datakit
