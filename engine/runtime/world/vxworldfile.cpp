// The world file: the header, the ambient colour, the materials, then one object record after
// another (user data naming the type, then the landscape's sector world or the object's
// clump). Also the separate world files of a sector world alone.
#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/world/vxworld.h"

namespace {

// The object record's user data: one buffer, overwritten by the next record.
VxUserData g_userData;

bool ReadHeader(VxStream* s) {
  uint32_t header[2] = {};
  if (VxBioReadChunk(s, vxCHUNK_HEADER, header, nullptr) != 1 || header[0] != vxBIO_FILE_MAGIC ||
      header[1] != VxFloatBits(vxBIO_FILE_VERSION)) {
    VxErrorReport("World file: not a world file of version 1.0");
    return false;
  }
  return true;
}

// The dictionary and each of its materials, which follow it directly.
bool ReadMaterials(VxStream* s, VxMaterialDict* dict) {
  if (!VxBioFindChunk(s, vxMATDICT_CHUNK_ID) ||
      VxBioReadChunk(s, vxMATDICT_CHUNK_ID, dict, nullptr) != 1) {
    VxErrorReport("World file: no material dictionary");
    return false;
  }
  for (uint32_t i = 0; i < dict->count; ++i) {
    dict->materials[i] = VxMaterialCreate();
    if (!dict->materials[i] ||
        VxBioReadChunk(s, vxMATERIAL_CHUNK_ID, &dict->materials[i], nullptr) != 1) {
      VxErrorReport("World file: material %u of %u unreadable", i + 1, dict->count);
      return false;
    }
  }
  return true;
}

bool ReadObject(VxStream* s) {
  int32_t type = VxUserDataGetType(&g_userData);
  if (type < 0) {
    char name[vxUSERDATA_LINE_SIZE];
    VxUserDataFind(&g_userData, "Type", name);
    VxErrorReport("World file: unknown object type \"%s\"", name);
    return false;
  }
  // The landscape's id is never the root's 0, which it reads while its module is closed.
  if (VxLandscapeGetTypeId() != 0 && uint32_t(type) == VxLandscapeGetTypeId()) {
    VxSWorld* world = nullptr;
    if (VxBioReadChunk(s, vxSECTOR_WORLD_CHUNK_ID, &world, nullptr) != 1 || !world) {
      VxErrorReport("World file: unable to read the landscape's world");
      return false;
    }
    VxWorldObjectRecord record{nullptr, &g_userData};
    if (!VxLandscapeCreate(world, &record)) {
      // No destroy message follows a failed creation: the world is still ours.
      VxSWorldDestroy(&world);
      VxErrorReport("World file: unable to create the landscape");
      return false;
    }
    return true;
  }
  VxClump* clump = nullptr;
  if (VxBioReadChunk(s, vxCLUMP_CHUNK_ID, &clump, nullptr) != 1 || !clump) {
    VxErrorReport("World file: unable to read an object's clump");
    return false;
  }
  VxWorldObjectRecord record{clump, &g_userData};
  if (!VxObjectCreate(uint32_t(type), reinterpret_cast<uintptr_t>(clump),
                      reinterpret_cast<uintptr_t>(&record))) {
    VxClumpDestroy(&clump);
    VxErrorReport("World file: unable to create an object");
    return false;
  }
  return true;
}

VxStream* OpenOnPath(const char* fileName) {
  char path[vxPATH_MAX];
  if (!fileName || !VxPathFindFile(fileName, path)) {
    VxErrorReport("Unable to find world file in the search path");
    return nullptr;
  }
  VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, path);
  if (!s) VxErrorReport("Unable to create world stream");
  return s;
}

}  // namespace

int VxSkeletonLoadWorldStream(VxStream* stream, uint32_t mode) {
  if (!stream || !ReadHeader(stream)) return 0;
  uint32_t ambient = 0;
  if (!VxBioFindChunk(stream, vxCHUNK_WORD) ||
      VxBioReadChunk(stream, vxCHUNK_WORD, &ambient, nullptr) != 1) {
    VxErrorReport("World file: no ambient colour");
    return 0;
  }
  if (mode == 1) VxLightSetAmbient(ambient);
  VxMaterialDict dict;
  VxMaterialDictInit(&dict);
  bool ok = ReadMaterials(stream, &dict);
  while (ok && VxBioFindChunk(stream, vxCHUNK_USERDATA)) {
    ok = VxBioReadChunk(stream, vxCHUNK_USERDATA, &g_userData, nullptr) == 1 && ReadObject(stream);
  }
  // The geometry holds its own references to the materials.
  VxMaterialDictDestroy(&dict);
  return ok ? 1 : 0;
}

int VxSkeletonLoadWorld(const char* fileName, uint32_t mode) {
  VxStream* s = OpenOnPath(fileName);
  if (!s) return 0;
  int ok = VxSkeletonLoadWorldStream(s, mode);
  VxStreamClose(s, nullptr);
  return ok;
}

VxSWorld* VxSWorldLoad(const char* fileName) {
  VxStream* s = OpenOnPath(fileName);
  if (!s) return nullptr;
  VxMaterialDict dict;
  VxMaterialDictInit(&dict);
  VxSWorld* world = nullptr;
  bool ok = ReadHeader(s) && ReadMaterials(s, &dict) &&
            VxBioFindChunk(s, vxSECTOR_WORLD_CHUNK_ID) &&
            VxBioReadChunk(s, vxSECTOR_WORLD_CHUNK_ID, &world, nullptr) == 1;
  VxMaterialDictDestroy(&dict);
  VxStreamClose(s, nullptr);
  if (!ok) {
    if (world) VxSWorldDestroy(&world);
    return nullptr;
  }
  return world;
}
