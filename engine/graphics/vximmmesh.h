// Immediate-mode meshes: one triangle list in one heap block (header, then positions,
// colours, specular colours, texture channels and triangles), filled by its owner once or
// every frame and drawn by the renderer with a matrix or in screen space. No frame, no
// lighting record, no triangle normals.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxbounds.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"

enum : uint32_t {
  vxIMMMESH_TRANSLUCENT = 1,
  vxIMMMESH_CALLER_MEMORY = 4,  // destroy releases the material but leaves the memory alone
};

constexpr uint32_t vxIMMMESH_MAX_CHANNELS = 2;

struct VxImmMesh {
  char tag[4];  // "IMM "
  uint32_t flags;
  VxMaterial* material;     // one reference, or null
  VxBoundingVolume bounds;  // valid after VxImmMeshUpdateBounds
  uint32_t renderPriority;
  VxRenderPriorityCallback priorityCallback;
  uint32_t vertexCount;  // in use; the caller may lower it
  VxVector* positions;
  uint32_t* colours;  // ARGB
  uint32_t* specular;
  uint32_t texChannelCount;
  VxTexCoord* texChannels[vxIMMMESH_MAX_CHANNELS];
  uint32_t triangleCount;  // in use; the caller may lower it
  uint16_t* triangles;
};

int VxImmMeshSystemOpen();
int VxImmMeshSystemClose();

// Array contents are not initialised. Null for more than two channels, counts whose block
// would not fit in 31 bits, or a failed allocation.
VxImmMesh* VxImmMeshCreate(uint32_t vertexCount, uint32_t channelCount, uint32_t triangleCount);
// Releases the material; frees the block and clears the pointer unless the memory is the
// caller's. 1.
int VxImmMeshDestroy(VxImmMesh** mesh);
int VxImmMeshSetMaterial(VxImmMesh* mesh, VxMaterial* material);
int VxImmMeshSetRenderPriority(VxImmMesh* mesh, uint32_t priority);
int VxImmMeshSetColor(VxImmMesh* mesh, uint32_t colour);
int VxImmMeshSetSpecular(VxImmMesh* mesh, uint32_t colour);
// Top byte of every colour: 255 for exactly 1.0 (translucent flag cleared), else the integer
// part of alpha x 255 with the flag set; out-of-range values are clamped into 0..1 first.
int VxImmMeshSetAlpha(VxImmMesh* mesh, float alpha);
int VxImmMeshUpdateBounds(VxImmMesh* mesh);
