// Water regions for the waves: clump files holding closed outlines named "WavesVSpline",
// written as splines whose given points are their control points (mode 2), so that the
// outline the waves read is exactly the points listed.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "tools/datakit/clumpwriter.h"

namespace datakit {

struct WaterOutline {
  std::vector<std::array<float, 3>> points;  // x, y, z; the last point's y is the water level
  std::array<float, 3> offset{0, 0, 0};      // translation of the spline frame
};

// One clump under a base root "water", a "WavesVSpline" frame per outline in order, then
// any extra spline frames named in others (which the waves leave alone).
ClumpFileData WaterRegionsFile(const std::vector<WaterOutline>& outlines,
                               const std::vector<std::string>& others = {});

}  // namespace datakit
