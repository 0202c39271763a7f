// Geometry server: whole-geometry services used by the constructor, the edit access, the
// frame kinds and the game: bounding volume, triangle normals, per-mesh mean alpha and
// longest edge, the integrity check, reference counts, lighting mode, render priority and
// the per-frame update of the meshes' material features.
#pragma once
#include <cstdint>

#include "engine/graphics/vxgeometry.h"

struct VxMeshStats {
  float longestEdge;
  uint32_t meanAlpha;
};

int VxGeometryAddRef(VxGeometry* geometry);
int VxGeometryRelease(VxGeometry* geometry);      // one reference less, nothing else
int VxGeometrySetRefCount(VxGeometry* geometry);  // to 1

int VxGeometryComputeBounds(const VxGeometry* geometry, VxBoundingVolume* out);
// Meshes with triangle normals only; a degenerate triangle, or one whose indices are out of
// range, gets (0, 1, 0).
int VxGeometryComputeTriangleNormals(VxMesh* mesh);
// out starts as the mesh's values; change flag 1 (material) or 16 (colours) recomputes the
// mean alpha, 2 (positions) the longest edge. Triangles with an index out of range are left
// out.
int VxMeshComputeStats(const VxMesh* mesh, VxMeshStats* out, uint32_t changeFlags);
// For change flag 2 only: the largest mesh longest edge (0 without meshes).
int VxGeometryComputeLongestEdge(const VxGeometry* geometry, float* out, uint32_t changeFlags);
// Bounds into the header, every mesh's statistics and triangle normals, the longest edge.
int VxGeometryComputeAll(VxGeometry* geometry);
// 1 when the geometry passes every structural test, else 0 (no message).
int VxGeometryCheck(const VxGeometry* geometry);

int VxGeometrySetLightingMode(VxGeometry* geometry, uint32_t mode, uint32_t period);
// Message 3 with the elapsed time to the features of every mesh's material, once a material.
int VxGeometryUpdateMaterials(VxGeometry* geometry, uint32_t elapsed);
int VxGeometryGetRenderPriority(const VxGeometry* geometry, uint32_t* priority);
int VxGeometrySetRenderPriority(VxGeometry* geometry, uint32_t priority);
