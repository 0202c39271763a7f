// Fixtures of the water's meeting with the land: a world file whose landscape is one sector of
// the triangles given (material "land"), with the spline frames given under a world object.
#pragma once
#include <array>
#include <vector>

#include "tools/datakit/coursewriters.h"

namespace datakit {

using LandTriangle = std::array<std::array<float, 3>, 3>;

std::vector<uint8_t> LandTrianglesWorldFile(const std::vector<LandTriangle>& triangles,
                                            const std::vector<PathSpline>& splines = {});

}  // namespace datakit
