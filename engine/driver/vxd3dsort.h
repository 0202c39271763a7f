// Ordering of a recorded scene's batch lists before drawing: blended batches by clusters of
// overlapping screen rectangles or triangle by triangle in depth (the triangle sort makes
// new batches, one per run of triangles of the same state set), opaque batches grouped by
// their textures, stencil volumes by clusters near first.
#pragma once
#include <cstdint>

#include "engine/driver/vxd3dscene.h"

constexpr uint32_t vxD3D_CLUSTER_TAG = 0x33223322;
constexpr uint32_t vxD3D_CLUSTER_SORTER_TAG = 0x11551155;
constexpr uint32_t vxD3D_CLUSTER_GROWTH = 64;

struct VxD3dCluster {
  uint32_t tag;  // vxD3D_CLUSTER_TAG
  float minX, maxX, minY, maxY, minZ, maxZ;
  uint32_t room;
  uint32_t count;
  VxD3dBatch** batches;  // descending minimum z
  VxD3dCluster* next;
};

struct VxD3dClusterSorter {
  uint32_t tag;  // vxD3D_CLUSTER_SORTER_TAG
  VxD3dCluster* clusters;
  VxD3dCluster* free;
};

// What the triangle sort did, for the statistics.
struct VxD3dSortCounts {
  uint32_t triangles, batchesIn, batchesOut;
};

VxD3dClusterSorter* VxD3dClusterSorterCreate();
void VxD3dClusterSorterDestroy(VxD3dClusterSorter* sorter);

// Mode vxD3DSORT_FAR_FIRST: descending minimum z within each cluster; other modes give the
// exact reverse. 0 when memory runs out (the list is left as it was).
uint32_t VxD3dClusterSort(VxD3dClusterSorter* sorter, VxD3dBatchList* list, uint32_t mode);
// Replaces the list by new non-indexed triangle-list batches of the buffer; strips, fans and
// other kinds are dropped. 0 when memory runs out (the list is left as it was).
uint32_t VxD3dDepthSort(VxD3dSceneBuffer* buffer, VxD3dBatchList* list, uint32_t mode,
                        VxD3dSortCounts* counts);
// Brings batches with equal textures together, keeping first appearances in order.
void VxD3dTextureGroup(VxD3dBatchList* list);
// Every group of the buffer by its sort settings.
void VxD3dPrepareScene(VxD3dSceneBuffer* buffer, VxD3dSortCounts* counts);
