// World files: the bytes written to the scratch folder and loaded by name as the game loads a
// course (mode 1: the ambient colour to the lights): the header, the ambient colour, the
// material dictionary and its materials, then every object record with the landscape's
// sector tree (planes, leaves and their geometry) or an object's clump. What loaded is then
// placed, seen by cameras, visited and written back; the landscape goes first, then every
// object, as the game unloads a course.
#include <cstdint>

#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/world/vxworld.h"
#include "fuzz/harness.h"
#include "fuzz/runtimedata.h"
#include "fuzz/scenedata.h"

namespace {

void Load(const uint8_t*, size_t) {
  VxSkeletonLoadWorld("FUZZ.OB", 1);
  fuzz::ExerciseWorld();
  VxLandscapeDestroy();
  VxObjectDestroyAll();
}

const fuzz::SceneLayer kRuntime{fuzz::RuntimeOpen, fuzz::RuntimeClose, fuzz::RuntimeSettled};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SceneKeepModulesOpen(&kRuntime);
  fuzz::SceneRunAsFile("FUZZ.OB", Load, data, size);
  return 0;
}
