/*
 * Assembles course scenes from the frame and kind data builders of the clump writer. Splines
 * become children of one root in a single clump, while the fly-through puts camera and scene in
 * two clumps whose order the caller picks.
 */
#include "tools/datakit/coursewriters.h"

namespace datakit {

ClumpFileData CourseSplinesFile(const std::vector<PathSpline>& splines) {
  ClumpFileData f;
  f.features.push_back(LightFeature());
  ClumpEntryData e;
  e.root.name = "course";
  for (const PathSpline& s : splines) {
    FrameChunkData frame;
    frame.kind = 5;
    frame.name = s.name;
    for (int k = 0; k < 3; ++k) frame.matrix[3][k] = s.offset[k];
    frame.kindData = SplineKindData(s.closed, 0, s.points);
    e.root.children.push_back(std::move(frame));
  }
  f.clumps.push_back(std::move(e));
  return f;
}

ClumpFileData FlyThroughSceneFile(bool sceneFirst, uint32_t cameraKind) {
  ClumpFileData quad = PrelitQuadClumpFile();
  ClumpEntryData scene = quad.clumps.front();
  scene.root.name = "logo";
  ClumpEntryData camera;
  camera.root.kind = cameraKind;
  camera.root.name = "camera";
  camera.root.matrix[3][2] = -5.0f;
  // Only kind 4 gets a camera record; other kinds go out without kind data.
  if (cameraKind == 4) {
    const float viewport[4] = {0, 0, 320, 240};
    camera.root.kindData = CameraKindData(0.5f, 0.375f, 0.5f, 500.0f, viewport);
  }
  ClumpFileData f;
  // The scene's mesh refers to its material by name, so the quad's materials must come along.
  f.features = quad.features;
  f.materials = quad.materials;
  f.clumps.push_back(sceneFirst ? scene : camera);
  f.clumps.push_back(sceneFirst ? camera : scene);
  return f;
}

}  // namespace datakit
