// Visibility files (".pvs"): the bytes written to the scratch folder and loaded by name into
// the landscape of a fixed world of 8 sectors, as the game does right after the world file:
// the grid over the world, the forward search for the visibility chunk, the points with their
// sector ids and references. Cameras then collect and replay through the data, the chunk is
// written back, and the landscape is destroyed with it.
#include <cstdint>
#include <vector>

#include "engine/core/vxstream.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/world/vxpvs.h"
#include "engine/runtime/world/vxworld.h"
#include "fuzz/harness.h"
#include "fuzz/runtimedata.h"
#include "fuzz/scenedata.h"

namespace {

void Load(const uint8_t*, size_t) {
  static const std::vector<uint8_t> world = fuzz::PVSTargetWorld();
  VxStreamMemory m{const_cast<uint8_t*>(world.data()), uint32_t(world.size())};
  if (VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m)) {
    VxSkeletonLoadWorldStream(s, 0);
    VxStreamClose(s, nullptr);
  }
  VxPVSWorldLoadPVS(VxLandscapeGet(), "FUZZ.PVS");
  fuzz::ExerciseWorld();
  VxLandscapeDestroy();
}

const fuzz::SceneLayer kRuntime{fuzz::RuntimeOpen, fuzz::RuntimeClose, fuzz::RuntimeSettled};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SceneKeepModulesOpen(&kRuntime);
  fuzz::SceneRunAsFile("FUZZ.PVS", Load, data, size);
  return 0;
}
