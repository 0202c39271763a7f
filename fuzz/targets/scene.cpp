// Clump files (".ob"): the bytes written to the scratch folder, which is on the search path
// with the texture files the seed materials name, and loaded by name as the game loads a
// scene: the feature table, the material dictionary and its materials (textures read from
// the folder, the real "LIGHT" feature), then every clump entry with its frame tree,
// geometry, cameras, splines and user data. Each clump that loaded is then updated, copied
// and written back as the game and the tools do, and everything is destroyed.
#include <cstdint>

#include "engine/graphics/vxclump.h"
#include "fuzz/harness.h"
#include "fuzz/scenedata.h"
#include "platform/files.h"

namespace {

void Load(const uint8_t*, size_t) {
  VxClump* clumps[vxCLUMP_LOAD_MAX] = {};
  uint32_t count = vxCLUMP_LOAD_MAX;
  if (VxClumpLoadAll("FUZZ.OB", clumps, &count)) {
    for (uint32_t i = 0; i < count; ++i) {
      VxClumpUpdate(clumps[i]);
      fuzz::WriteChunkBack(vxCLUMP_CHUNK_ID, clumps[i]);
      VxClump* copy = VxClumpCopy(clumps[i]);
      if (copy) VxClumpDestroy(&copy);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SceneFolderOpen();
  if (size > 0x100000) return 0;
  if (fuzz::WriteScratchFile("FUZZ.OB", data, size).empty()) return 0;
  plat::PathCacheClear();
  fuzz::SceneKeepModulesOpen();
  fuzz::SceneRun(Load, data, size);
  return 0;
}
