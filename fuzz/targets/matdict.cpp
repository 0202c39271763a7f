// Material dictionaries read alone from a memory stream as the clump loader reads them after
// the file header: chunk 6 (the feature table and the material count), then one chunk 5 per
// material, textures read from the scratch folder and the real "LIGHT" feature registered.
// Each material that read is then written back, copied and lit once through its features.
#include <cstdint>

#include "engine/core/vxbio.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxmaterial.h"
#include "fuzz/harness.h"
#include "fuzz/scenedata.h"

namespace {

void Use(VxMaterial* material) {
  fuzz::WriteChunkBack(vxMATERIAL_CHUNK_ID, material);
  VxMaterial* copy = VxMaterialCopy(material);
  VxMaterialDestroy(&copy);
  const VxVector at{1.0f, 2.0f, 3.0f};
  VxLightGetPointColor(&at, 0xFF808080u, material);
}

void Read(const uint8_t* data, size_t size) {
  VxLightSetAmbient(0x404040);
  VxStreamMemory memory{const_cast<uint8_t*>(data), uint32_t(size)};
  if (VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &memory)) {
    VxMaterialDict dict;
    VxMaterialDictInit(&dict);
    bool ok = VxBioReadChunk(s, vxMATDICT_CHUNK_ID, &dict, nullptr) == 1;
    for (uint32_t i = 0; ok && i < dict.count; ++i) {
      dict.materials[i] = VxMaterialCreate();
      ok = dict.materials[i] &&
           VxBioReadChunk(s, vxMATERIAL_CHUNK_ID, &dict.materials[i], nullptr) == 1;
      if (ok) Use(dict.materials[i]);
    }
    VxMaterialDictDestroy(&dict);
    VxStreamClose(s, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  fuzz::SceneKeepModulesOpen();
  fuzz::SceneRun(Read, data, size);
  return 0;
}
