// Channel environment mapping: the meshes of a clump whose material names hold "(CH[0])" or
// "(CH[1])" are drawn again, front faces only, as an overlay lifted slightly off the surface
// and textured with one of two environment materials through a cylindrical mapping of the
// point where the vertex normal meets the clump's bounding sphere. The overlay's alpha can
// be faded. The two overlay meshes and the per-vertex work array are the module's own; they
// grow when a larger mesh is first mapped and are reused every frame after that.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxmaterial.h"

constexpr uint32_t vxCHANENV_CHANNELS = 2;
constexpr uint32_t vxCHANENV_MAX_NAME = 32;  // longer material names are never mapped

// Owned by the caller (the rotating menu widget).
struct VxChanEnvRecord {
  float radius;
  float invRadius;  // set by the mapping
  VxVector centre;
  VxMaterial* materials[vxCHANENV_CHANNELS];
  float alphaFactor;
  uint32_t spare;
  float alpha;      // 0..1
  uint32_t colour;  // alpha byte over white
  uint32_t changed;
};

// alpha = value x factor, clamped to 0..1; a new alpha sets the changed flag. 1.
int VxChanEnvSetAlpha(VxChanEnvRecord* record, float value);
// Builds and draws this frame's overlay seen from the camera frame; 0 when a channel's
// material is null (or the overlay cannot be allocated), else 1.
int VxChanEnvRender(VxClump* clump, VxChanEnvRecord* record, VxFrame* camera);
// The overlay mesh of a channel as the last render left it (for checks), or null.
const VxImmMesh* VxChanEnvGetMesh(uint32_t channel);
// Frees the overlay meshes and the work array; 1.
int VxChanEnvSystemClose();
