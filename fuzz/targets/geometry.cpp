// Geometry chunks (10 of chunks 9) read alone from a memory stream through the reader the
// geometry frames call (the block sized from the counts the chunk holds), with the materials
// the seed meshes name loaded. What read is then used as the game and the tools use it:
// checked, written back, copied, given a lighting mode and edited in place (every array
// touched, a texture channel added), then destroyed.
#include <cstdint>
#include <iterator>

#include "engine/core/vxstream.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgeomserver.h"
#include "fuzz/harness.h"
#include "fuzz/scenedata.h"

namespace {

const char* const kMaterials[] = {"cube", "quad", "hull"};

void Edit(VxGeometry* geo) {
  if (!VxGeometryEditBegin(geo)) return;
  for (uint32_t k = 0; k < VxGeometryEditGetMeshCount(); ++k) {
    if (!VxGeometryEditSelectMesh(k)) break;
    VxVector* positions;
    VxMeshNormal* normals;
    uint32_t* colours;
    uint32_t stride, count = 0;
    VxGeometryEditGetVertexCount(&count);
    if (VxGeometryEditGetPositions(&positions, &stride, vxGEOEDIT_WRITE) && count)
      positions[count - 1].y += 1.0f;
    if (VxGeometryEditGetNormals(&normals, &stride, vxGEOEDIT_WRITE) && count)
      normals[0].x = -normals[0].x;
    if (VxGeometryEditGetColors(&colours, &stride, vxGEOEDIT_WRITE) && count)
      colours[0] ^= 0xFF000000u;
    VxGeometryEditSetTexChannelCount(2);
    VxTexCoord* uv;
    if (VxGeometryEditGetTexCoords(1, &uv, &stride, vxGEOEDIT_WRITE) && count) uv[0].u = 0.5f;
    VxGeometryEditEndMesh(k);
  }
  VxGeometryEditEnd(geo);
}

void Read(const uint8_t* data, size_t size) {
  VxMaterial* materials[std::size(kMaterials)] = {};
  for (size_t i = 0; i < std::size(kMaterials); ++i)
    if ((materials[i] = VxMaterialCreate())) VxMaterialSetName(materials[i], kMaterials[i]);
  VxStreamMemory memory{const_cast<uint8_t*>(data), uint32_t(size)};
  if (VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &memory)) {
    VxGeometry* geo = nullptr;
    if (VxGeometryReadOneBlock(s, &geo) && geo) {
      VxGeometryCheck(geo);
      VxGeometryGetBlockSize(geo);
      fuzz::WriteChunkBack(vxGEOMETRY_CHUNK_ID, geo);
      VxGeometry* copy = VxGeometryCopy(geo);
      if (copy) {
        Edit(copy);
        fuzz::WriteChunkBack(vxGEOMETRY_CHUNK_ID, copy);
        VxGeometryDestroy(&copy);
      }
      VxGeometrySetLightingMode(geo, vxLIGHTING_EVERY_FRAME, 0);
      Edit(geo);
      VxGeometryDestroy(&geo);
    }
    VxStreamClose(s, nullptr);
  }
  for (VxMaterial*& m : materials) VxMaterialDestroy(&m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  fuzz::SceneKeepModulesOpen();
  fuzz::SceneRun(Read, data, size);
  return 0;
}
