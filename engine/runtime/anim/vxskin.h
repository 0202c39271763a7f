// Skinned models: a mesh clump bound to a skeleton clump whose bones are frames with
// octahedral bone meshes. Binding turns each bone into a skin frame that carries the mesh
// vertices inside its (slightly enlarged) bone volume; whenever a bone frame changes, its
// vertices are moved in the mesh. A vertex inside several volumes gets an equal share of
// each bone's motion, updated bone by bone. This module owns the skin frame kind, the binding
// and the copy hook of skinned clumps.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"

constexpr uint32_t vxSKIN_MAX_BONE_VERTICES = 96;
constexpr uint32_t vxSKIN_MAX_MESHES = 10;
constexpr uint32_t vxSKIN_MAX_DUMMIES = 10;

// One per bound skin (and per copy of one).
struct VxSkinShare {
  const VxMatrix* inverseRoot;  // the skin clump's inverse root matrix
  VxVector* positions[vxSKIN_MAX_MESHES];
  uint32_t meshCount;
  uint32_t bones;                     // bone blocks using it
  VxSkinShare* copy;                  // the copy a clone in progress builds
  uint32_t first[vxSKIN_MAX_MESHES];  // the meshes' first vertex in weights
  uint32_t total;
  float weights[1];  // total: 1 / the number of bones carrying the vertex
};

struct VxSkinEntry {
  uint32_t shared;  // carried by more than one bone
  uint32_t mesh;
  uint32_t vertex;
  VxVector local;  // in the bone's space
  VxVector last;   // the last contribution
};

struct VxSkinBones {
  VxSkinShare* share;
  uint32_t count;
  VxSkinEntry entries[1];
};

struct VxSkinFrame {
  VxFrame frame;
  VxSkinBones* bones;  // the geometry frame's kind-data place
};

int VxAnSkelSystemOpen();
int VxAnSkelSystemClose();
uint32_t VxSkinFrameGetKind();
intptr_t VxSkinFrameHandler(VxFrame* frame, uint32_t message, void* a, void* b);

// Loads the skeleton clump from the file and binds the skin clump to it; 1 or 0.
int VxAnSkelLoadSkin(const char* skeletonFile, VxClump* skin);
// After clump copying: the copy's set, skin frames and child sets point at the copy.
int VxAnSkelClumpCopy(VxClump* source, VxClump* copy);
