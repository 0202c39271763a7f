// Materials: how a mesh surface is drawn (opacity, up to two textures with their slot mode
// words, culling) plus up to four material features, extensions other modules register at
// run time with a fixed-size data block per material and a callback the engine calls when the
// block is attached, drawn, updated each frame, set or destroyed. Materials are
// reference-counted and shared by meshes; a material dictionary lists the materials of one
// scene file (chunk 6, followed by one chunk 5 per material).
#pragma once
#include <cstdint>

#include "engine/graphics/vxtexture.h"

constexpr uint32_t vxMATERIAL_TEXTURES = 2;
constexpr uint32_t vxMATERIAL_FEATURES = 4;
constexpr uint32_t vxMATERIAL_NAME_SIZE = 64;
constexpr uint32_t vxMATERIAL_CHUNK_ID = 5;
constexpr uint32_t vxMATDICT_CHUNK_ID = 6;
constexpr uint32_t vxMATERIAL_START_MARK = 0x776611;
constexpr uint32_t vxMATERIAL_END_MARK = 0x7766FF;

enum : uint32_t { vxCULL_BACK_FACES = 1, vxCULL_DOUBLE_SIDED = 2 };

// Feature messages.
enum : uint32_t {
  vxMATFEATURE_ATTACH = 1,
  vxMATFEATURE_APPLY = 2,
  vxMATFEATURE_UPDATE = 3,
  vxMATFEATURE_DESTROY = 4,
  vxMATFEATURE_SET = 6,
};

// (message, data block, a, b): non-zero for success; message 6 answering 0 asks for a byte copy.
using VxMaterialFeatureCallback = int (*)(uint32_t message, void* data, void* a, uintptr_t b);

struct VxMaterialSlot {
  int32_t mode[3];  // -1: the driver's default
  uint32_t index;
};

struct VxMaterial {
  char tag[4];  // "MAT "
  uint32_t spare;
  uint32_t refCount;
  VxMaterial* next;
  VxMaterial* prev;
  char name[vxMATERIAL_NAME_SIZE];
  float opacity;
  uint32_t opacityByte;
  uint32_t cullingMode;
  uint32_t textureCount;  // highest used slot + 1
  uint32_t renderCache;
  VxTexture* textures[vxMATERIAL_TEXTURES];
  int32_t slotWord;
  uint32_t renderTextureCount;  // max(texture count, 1)
  VxMaterialSlot slots[vxMATERIAL_TEXTURES];
  uint32_t featureSet;
  uint32_t featureCount;
  void* featureData[vxMATERIAL_FEATURES];  // in ascending feature index
};

struct VxMaterialFeatureDesc {
  char name[64];
  uint32_t writtenIndex;
  int32_t index;  // -1: not registered now
  uint32_t writtenSize;
  int32_t size;  // -1: not registered now
};

struct VxMaterialDict {
  uint32_t count;
  VxMaterial** materials;
  uint32_t featureCount;
  VxMaterialFeatureDesc* features;
};

int VxMaterialSystemOpen();
int VxMaterialSystemClose();

VxMaterial* VxMaterialCreate();
// Clears the caller's pointer; 1 when the material was freed, 0 while references remain.
int VxMaterialDestroy(VxMaterial** material);
int VxMaterialAddRef(VxMaterial* material);
int VxMaterialSetOpacity(VxMaterial* material, float opacity);
int VxMaterialSetTexture(VxMaterial* material, uint32_t slot, VxTexture* texture);
int VxMaterialSetTextureMode(VxMaterial* material, uint32_t slot, int32_t value);
int VxMaterialSetCullingMode(VxMaterial* material, uint32_t mode);
int VxMaterialSetName(VxMaterial* material, const char* name);
// buffer holds vxMATERIAL_NAME_SIZE characters.
int VxMaterialGetName(const VxMaterial* material, char* buffer);
int VxMaterialGetNameLength(const VxMaterial* material, uint32_t* length);
int VxMaterialFind(const char* name, VxMaterial** out);
int VxMaterialForAll(int (*callback)(VxMaterial* material, void* a, void* b), void* a, void* b);
VxMaterial* VxMaterialCopy(const VxMaterial* material);

int VxMaterialRegisterFeature(const char* name, VxMaterialFeatureCallback callback,
                              uint32_t dataSize, uint32_t* index);
int VxMaterialForAllFeatures(int (*callback)(const char* name, uint32_t index, uint32_t size,
                                             VxMaterialFeatureCallback feature, void* a, void* b),
                             void* a, void* b);
uint32_t VxMaterialGetFeatureCount();
uint32_t VxMaterialGetFeatureSize(uint32_t index);
int VxMaterialHasFeature(const VxMaterial* material, uint32_t index);
int VxMaterialAddFeature(VxMaterial* material, uint32_t index);
int VxMaterialGetFeatureData(const VxMaterial* material, uint32_t index, void** data);
int VxMaterialSetFeatureData(VxMaterial* material, uint32_t index, const void* source);
// Message 2 to every feature of the material, with the renderer's primitive record. The
// renderer steps the lighting counter of the mesh itself, once, after its feature pass.
int VxMaterialApplyFeatures(VxMaterial* material, void* primitiveRecord);
// Message 3 with the engine time elapsed since the previous frame to every feature of every
// material; the object runtime's frame step is its one caller.
int VxMaterialUpdateFeatures();

int VxMaterialDictInit(VxMaterialDict* dict);
int VxMaterialDictDestroy(VxMaterialDict* dict);

// Chunk callbacks. Chunk 5: object VxMaterial* (write, size); for read a VxMaterial** that
// names the material to read into, or holds null to receive a new one. Chunk 6: object
// VxMaterialDict* (read allocates the material array for the chunks 5 that follow).
int32_t VxMaterialChunkSize(void* target, void* object, void* argument);
int32_t VxMaterialChunkWrite(void* target, void* object, void* argument);
int32_t VxMaterialChunkRead(void* target, void* object, void* argument);
int32_t VxMaterialDictChunkSize(void* target, void* object, void* argument);
int32_t VxMaterialDictChunkWrite(void* target, void* object, void* argument);
int32_t VxMaterialDictChunkRead(void* target, void* object, void* argument);
