// Course scenes: clump files holding the named spline frames a course is built from (the
// main route, its branches, tunnel outlines, fly object paths), and the fly-through scene of
// a camera clump and a scene clump. Paths list each given point once; the readers close rings
// and outlines themselves.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datakit/clumpwriter.h"

namespace datakit {

struct PathSpline {
  std::string name;
  std::vector<std::array<float, 3>> points;
  uint32_t closed = 0;
  std::array<float, 3> offset{0, 0, 0};  // translation of the spline frame
};

// One clump under a base root "course", a spline frame per path in order.
ClumpFileData CourseSplinesFile(const std::vector<PathSpline>& splines);

// A camera clump (its root the camera frame "camera") and a scene clump (a prelit quad under
// a base root "logo"), the camera first unless sceneFirst; cameraKind 0 makes the camera
// clump's root a base frame.
ClumpFileData FlyThroughSceneFile(bool sceneFirst = false, uint32_t cameraKind = 4);

}  // namespace datakit
