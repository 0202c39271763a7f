// Shadow texture volumes: the region is the outline of a flat convex mesh, and the factor a
// vertex inside it gets is a texel of a 16-bit 5-6-5 shadow image laid over the region from
// above (the mesh's texture coordinates give the mapping from world x and z, repeated over
// the plane). Like the shadow volumes they hang a light modifier on the light "Sun". Shadow
// images are kept in a cache by texture name (ignoring case), one image for every volume
// that names it, until the module closes.
#pragma once
#include <cstdint>

#include "engine/core/vxbounds.h"
#include "engine/graphics/vxfeatureinfo.h"
#include "engine/graphics/vximage.h"
#include "engine/graphics/vxlight.h"
#include "engine/toolkits/volumes/vxvolume.h"

constexpr uint32_t vxSHADOW_TEXTURE_NAME_SIZE = 32;  // 31 characters and the terminator

// One outline edge: a point of it and its normal (x, 0, z), not normalised, facing inside.
struct VxShadowEdge {
  float point[3];
  float normal[3];
};

struct ShadowTextureVolume {
  VxBaseVolume base;
  VxBoundingVolume bounds;  // the clump's, after its update
  VxImage* image;           // the cache's, or null
  uint32_t edgeCount;
  uint32_t edgeCapacity;  // triangles + 2
  VxShadowEdge* edges;    // "Edges array"
  float mapping[6];       // u = [0] x + [1] z + [2], v = [3] x + [4] z + [5]
  uint32_t ready;         // image, mapping and outline all built: the volume shades
};

struct VxShadowTexture {
  char name[vxSHADOW_TEXTURE_NAME_SIZE];
  VxImage* image;         // one reference
  VxShadowTexture* next;  // newest first
  VxShadowTexture* prev;
};

// Registers "ShadowTextureVolume" (base: the base volume), creates the "Shadow textures" pool
// and empties the cache. The close destroys every cached image and the pool.
int VxShadowTextureOpen();
int VxShadowTextureClose();
uint32_t VxShadowTextureVolumeGetType();
uint32_t VxShadowTextureVolumeHandler(VxObject* object, uint32_t message, uintptr_t arg1,
                                      uintptr_t arg2);

// The cached image of the name, else the image files of that name loaded and cached. Null
// (reported) for a name over 31 characters, no image, or an image that is not a square
// 16-bit 5-6-5 image of side 16, 32, 64 or 128.
VxImage* VxShadowTextureLoad(const char* name);
// Records in the cache, for checks.
uint32_t VxShadowTextureGetCount();

// The factor of each point: 0x7F7F7F outside (or when the volume does not shade), the texel
// under it inside. 0 for a bad request.
int VxShadowTextureVolumeShade(const ShadowTextureVolume* volume,
                               const VxVolumeShadeRequest* request);
// The modifier (a = the volume): 0 when the mesh's bounding circle misses the volume's or the
// volume does not shade, else a factor per vertex and 1.
uint32_t VxShadowTextureLightModifier(VxLightFrame* light, const VxFeatureRenderInfo* info,
                                      uint32_t* colours, uintptr_t a, uintptr_t b);
