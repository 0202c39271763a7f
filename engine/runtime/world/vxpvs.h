// PVS worlds: sector worlds that can be given precomputed visibility. A visibility file holds
// sample points, each with the sectors potentially visible from it and other points whose
// sectors count too. Once loaded, a uniform grid over the world finds the point nearest to
// the camera, only that point's sectors are tested against the frustum, and the render pass
// draws what the collection kept. Without data, or when a load fails, the world walks its
// tree like any sector world.
#pragma once
#include <cstdint>

#include "engine/runtime/world/vxworld.h"

constexpr uint32_t vxPVS_CHUNK_ID = 0x50565341;  // "ASVP" in file order
constexpr uint32_t vxPVS_POINT_RECORD_BYTES = 32;
constexpr int32_t vxPVS_DEFAULT_CELLS_X = 25;
constexpr int32_t vxPVS_DEFAULT_CELLS_Y = 1;
constexpr int32_t vxPVS_DEFAULT_CELLS_Z = 25;
// Limits of outside data: grid cells in all, and sectors one collection can report.
constexpr uint32_t vxPVS_MAX_CELLS = 1u << 20;
constexpr uint32_t vxPVS_MAX_BUFFER = 1u << 20;

struct VxPVSPoint;

struct VxPVSReference {
  uint32_t index;
  VxPVSPoint* point;
};

struct VxPVSPoint {
  uint32_t reserved;  // carried through unchanged
  VxVector position;
  uint32_t sectorCount;
  VxAtomicSector** sectors;  // null entries: ids that matched no sector
  uint32_t referenceCount;
  VxPVSReference* references;
};

struct VxPVSGridCell {
  uint32_t count;
  VxPVSPoint** points;
};

struct VxPVSWorld {
  VxSWorld base;
  uint32_t loaded;
  uint32_t pointCount;
  VxPVSPoint* points;
  uint32_t cells[3];
  float cellSize[3];
  VxVector origin;
  VxPVSGridCell* grid;
  VxVector extent;
  uint32_t cellsPerLayer;
  uint32_t cellCount;
  uint32_t passMode;  // 0 collecting, 1 rendering
  uint32_t bufferCount;
  uint32_t bufferCapacity;
  VxAtomicSector** buffer;
};

// The argument of vxOBJMSG_PVS_LOAD.
struct VxPVSLoadRecord {
  int32_t cells[3];
  const char* fileName;
};

// Opens the sector world with the PVS world's constructor and registers the PVS chunk.
int VxPVSWorldSystemOpen();
int VxPVSWorldSystemClose();
VxSWorld* VxPVSWorldCreateRecord();
uint32_t VxPVSWorldLandscapeHandler(VxObject* object, uint32_t message, uintptr_t arg1,
                                    uintptr_t arg2);

// The defaults, overridden by the table section "PVS loading parametrs", then the load message
// to the landscape. 1; whether the data loaded shows in the landscape's behaviour.
int VxPVSWorldLoadPVS(VxObject* landscape, const char* fileName);

// The load record's grid as the table section gives it (the defaults where it gives none).
void VxPVSGetGridParameters(int32_t cells[3]);
// The point nearest to the position through the grid, or null.
VxPVSPoint* VxPVSWorldFindNearest(VxPVSWorld* world, const VxVector* position);
// The grid, the points and the render buffer freed; the tree walks again (for the destroy).
void VxPVSWorldFreeData(VxSWorld* world);

// The PVS chunk: object VxPVSWorld* (write, size and read; read needs the world's tree).
int32_t VxPVSChunkSize(void* target, void* object, void* argument);
int32_t VxPVSChunkWrite(void* target, void* object, void* argument);
int32_t VxPVSChunkRead(void* target, void* object, void* argument);
