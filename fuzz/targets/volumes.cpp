// Volumes in world files: the world loaded with the volume types open, so that outlines of
// spline control points, intensities, sound names and the flat textured meshes of shadow
// texture volumes come from the input. Then what the game does with them: they are added to
// the world under a light "Sun" (the shadow volumes hook onto it), the sound volumes are
// searched, every volume answers the volume messages at points in and around it, and the
// sun's modifiers shade a small mesh.
#include <cstdint>
#include <cstdlib>

#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxlight.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/toolkits/volumes/vxshadowvol.h"
#include "engine/toolkits/volumes/vxshadowvoltex.h"
#include "engine/toolkits/volumes/vxvolume.h"
#include "engine/toolkits/volumes/vxvolumesnd.h"
#include "fuzz/harness.h"
#include "fuzz/runtimedata.h"
#include "fuzz/scenedata.h"
#include "tools/datakit/volumewriters.h"

namespace {

uint32_t Query(VxObject* o, void*) {
  if (!VxObjectIsOfType(o, VxBaseVolumeGetType())) return 2;
  VxBoundingVolume b{};
  if (VxObjectIsOfType(o, VxFlatSplineVolumeGetType()))
    b = reinterpret_cast<VxFlatSplineVolume*>(o)->bounds;
  else if (VxObjectIsOfType(o, VxShadowTextureVolumeGetType()))
    b = reinterpret_cast<ShadowTextureVolume*>(o)->bounds;
  const VxVector points[] = {b.centre, b.min, b.max, {b.min.x - 1, 0, b.centre.z}, {0, 0, 0}};
  for (const VxVector& p : points) {
    VxBoundingVolume q{};
    q.flags = 3;
    q.centre = p;
    q.radius = 1;
    uint32_t inside = 0;
    VxObjectSend(o, vxVOLUMEMSG_CONTAINS, reinterpret_cast<uintptr_t>(&q),
                 reinterpret_cast<uintptr_t>(&inside));
    float point[3] = {p.x, p.y, p.z}, intensity = 0;
    VxObjectSend(o, vxVOLUMEMSG_INTENSITY, reinterpret_cast<uintptr_t>(point),
                 reinterpret_cast<uintptr_t>(&intensity));
  }
  uint32_t colours[5];
  VxVolumeShadeRequest r{5, &points[0].x, sizeof(VxVector), nullptr, nullptr, 2, colours};
  VxObjectSend(o, vxVOLUMEMSG_INTENSITY_LIST, reinterpret_cast<uintptr_t>(&r), 0);
  return 2;
}

void Shade(VxLightFrame* sun) {
  VxVector positions[3] = {{0, 0, 0}, {5, 0, 5}, {-3, 1, 2}};
  VxBoundingVolume bounds{};
  bounds.flags = 3;
  bounds.centre = {1, 0, 1};
  bounds.radius = 8;
  VxFeatureRenderInfo info{};
  info.tag = vxFEATURE_INFO_TAG;
  info.bounds = &bounds;
  info.vertexCount = 3;
  info.positions = positions;
  info.positionStride = sizeof(VxVector);
  uint32_t out[3];
  for (uint32_t i = 0; i < sun->modifierCount; ++i)
    sun->modifiers[i].function(sun, &info, out, sun->modifiers[i].a, sun->modifiers[i].b);
}

void Load(const uint8_t*, size_t) {
  VxFrame* sun = VxFrameCreate(vxFRAME_KIND_LIGHT, nullptr, nullptr);
  if (sun) VxFrameSetName(sun, "Sun");
  VxSkeletonLoadWorld("FUZZ.OB", 1);
  fuzz::ExerciseWorld();
  VxBoundingVolume q{};
  q.flags = 3;
  q.radius = 1;
  SoundVolume* found = nullptr;
  VxSoundVolumeFind(&q, &found);
  VxObjectForAll(Query, nullptr);
  if (sun) Shade(reinterpret_cast<VxLightFrame*>(sun));
  VxLandscapeDestroy();
  VxObjectDestroyAll();
  if (sun) VxFrameDestroy(&sun);
}

// The shadow images stay cached by name until the module closes, and a name may be the
// input's own file: an input that cached one leaves the modules to be opened anew.
const fuzz::SceneLayer kVolumes{
    [] {
      fuzz::RuntimeOpen();
      if (!VxBaseVolumeObjectSystemOpen() || !VxFlatSplineVolumeObjectSystemStart() ||
          !VxShadowVolumeObjectSystemOpen() || !VxShadowTextureOpen() ||
          !VxSoundVolumeObjectSystemOpen())
        std::abort();
    },
    [] {
      VxSoundVolumeObjectSystemClose();
      VxShadowTextureClose();
      VxShadowVolumeObjectSystemClose();
      VxFlatSplineVolumeObjectSystemStop();
      VxBaseVolumeObjectSystemClose();
      fuzz::RuntimeClose();
    },
    [] { return fuzz::RuntimeSettled() && VxShadowTextureGetCount() == 0; }};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The shadow image the seeds' shadow texture volumes name.
  static bool written = false;
  if (!written) {
    std::vector<uint16_t> pixels(16 * 16);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(i * 37);
    datakit::Bytes image = datakit::WriteImg565(16, 16, pixels);
    written = !fuzz::WriteScratchFile("shade.img", image.data(), image.size()).empty();
  }
  fuzz::SceneKeepModulesOpen(&kVolumes);
  fuzz::SceneRunAsFile("FUZZ.OB", Load, data, size);
  return 0;
}
