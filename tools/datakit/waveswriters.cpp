/*
 * Builds a clump description in memory: one light feature and one clump whose root holds closed
 * spline frames as children. The outlines come first, in the order given, then a frame for each
 * extra name. With both lists empty the clump still has its root.
 */
#include "tools/datakit/waveswriters.h"

namespace datakit {

namespace {

constexpr uint32_t kSplineKind = 5;
constexpr uint32_t kClosed = 1;
constexpr uint32_t kControlPoints = 2;

}  // namespace

ClumpFileData WaterRegionsFile(const std::vector<WaterOutline>& outlines,
                               const std::vector<std::string>& others) {
  ClumpFileData f;
  f.features.push_back(LightFeature());
  ClumpEntryData e;
  e.root.name = "water";
  for (const WaterOutline& o : outlines) {
    FrameChunkData frame;
    frame.kind = kSplineKind;
    frame.name = "WavesVSpline";
    for (int k = 0; k < 3; ++k) frame.matrix[3][k] = o.offset[k];
    frame.kindData = SplineKindData(kClosed, kControlPoints, o.points);
    e.root.children.push_back(std::move(frame));
  }
  for (const std::string& name : others) {
    FrameChunkData frame;
    frame.kind = kSplineKind;
    frame.name = name;
    // A unit square at height 0 stands in as the shape, since these frames matter for their names.
    frame.kindData =
        SplineKindData(kClosed, kControlPoints, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}});
    e.root.children.push_back(std::move(frame));
  }
  f.clumps.push_back(std::move(e));
  return f;
}

}  // namespace datakit
