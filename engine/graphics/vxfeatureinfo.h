// The record the renderer hands to material features (message 2) when it draws a mesh: the
// mesh's arrays, its lighting record, the placement and the colour targets the features
// write. Pointer fields are native pointers; the tag marks a filled record.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxbounds.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"

constexpr uint32_t vxFEATURE_INFO_TAG = 0x33220011;

struct VxFeatureRenderInfo {
  uint32_t tag;                    // vxFEATURE_INFO_TAG
  const VxMatrix* world;           // or null
  const VxMatrix* inverseWorld;    // or null: the feature computes it
  const VxBoundingVolume* bounds;  // transformed by the renderer's frustum test
  VxMaterial* material;
  VxLightingRecord* lighting;
  uint32_t meshFlags;
  const VxMatrix* camera;
  uint32_t vertexCount;
  const VxVector* positions;
  uint32_t positionStride;  // 12
  const VxMeshNormal* normals;
  uint32_t normalStride;  // 16
  uint32_t* colours;      // the mesh's
  uint32_t colourStride;  // 4
  void* target;           // (diffuse, specular) word pairs
  uint32_t targetStride;
  const uint8_t* alpha;  // the mesh's per-vertex bytes, or null
  float* texCoords0;
  float* texCoords1;
  uint32_t texCoordStride0;
  uint32_t texCoordStride1;
};
