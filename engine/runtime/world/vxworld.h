// Sector worlds: the static scenery of a course as a binary space partition whose split nodes
// are axis-aligned planes (plane sectors) and whose leaves (atomic sectors) each hold a piece
// of the scenery's geometry and the ties of the objects in it. Here are the sectors and their
// chunks (11, 12), the world and its chunk (13), the walks the landscape answers with (visible
// sectors back to front, sectors in a box, every sector), the sector world's landscape
// handler, and the world file that creates the landscape and the scene's objects in one pass.
#pragma once
#include <cstdint>

#include "engine/core/vxbounds.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/runtime/objects/vxworldobj.h"

constexpr uint32_t vxPLANE_SECTOR_CHUNK_ID = 11;
constexpr uint32_t vxATOMIC_SECTOR_CHUNK_ID = 12;
constexpr uint32_t vxSECTOR_WORLD_CHUNK_ID = 13;
constexpr uint32_t vxATOMIC_SECTOR_MARKER = 0xFFFFFFFFu;
// Plane sectors on any path from the root; deeper trees are refused on reading (the walkers
// keep fixed stacks of this depth).
constexpr uint32_t vxSECTOR_MAX_DEPTH = 49;

// Plane axes, as the byte offset of the coordinate in a vector of three floats.
enum : uint32_t { vxSECTOR_AXIS_X = 0, vxSECTOR_AXIS_Y = 4, vxSECTOR_AXIS_Z = 8 };

// Kinds of world record.
enum : uint32_t { vxWORLD_KIND_NONE = 0, vxWORLD_KIND_SECTOR = 1, vxWORLD_KIND_PVS = 2 };

struct VxPlaneSector {
  uint32_t axis;
  float position;
  void* below;  // the side where the coordinate is smaller than the position
  void* above;
};

// A node is a leaf exactly when its first word is vxATOMIC_SECTOR_MARKER. The first two
// fields are those of VxSectorTies.
struct VxAtomicSector {
  uint32_t marker;
  VxTieLink objects;
  VxBBox box;            // max x, y, z, then min x, y, z
  VxGeometry* geometry;  // owned, or null
  uint32_t word;         // 0 at creation
  uint32_t id;           // from the file; visibility data names sectors by it
};

// Walk callbacks get the leaf (a VxAtomicSector*).
using VxSectorCallback = int (*)(void* sector, void* a, void* b);

struct VxSWorld;
using VxSWorldVisitVisible = int (*)(VxSWorld* world, VxFrame* camera, VxSectorCallback callback,
                                     void* a, void* b);
using VxSWorldVisitBox = int (*)(VxSWorld* world, const VxBBox* box, VxSectorCallback callback,
                                 void* a, void* b);
using VxSWorldConstructor = VxSWorld* (*)();

// The sector world record (a PVS world record begins with it).
struct VxSWorld {
  void* root;
  VxSWorldVisitVisible visitVisible;
  VxSWorldVisitBox visitBox;
  uint32_t kind;  // vxWORLD_KIND_
};

inline bool VxSectorIsLeaf(const void* node) {
  return *static_cast<const uint32_t*>(node) == vxATOMIC_SECTOR_MARKER;
}

// Sectors: the two pools and the callbacks of chunks 11 and 12.
int VxSectorSystemOpen();
void VxSectorSystemClose();
// Empty records from the pools (null when closed or exhausted), and their release (a leaf's
// geometry with it).
VxPlaneSector* VxSectorCreatePlane();
VxAtomicSector* VxSectorCreateAtomic();
void VxSectorDestroy(void* node);

// Sector world: the chunk 13 callbacks and the record constructor of the world kind.
int VxSWorldSystemOpen();
int VxSWorldSystemOpenWith(VxSWorldConstructor constructor);
int VxSWorldSystemClose();
// The sector world's own constructor (record "World structure", no tree yet).
VxSWorld* VxSWorldCreateRecord();
// The record's walks over the tree, for constructors of other kinds.
int VxSWorldTreeVisitVisible(VxSWorld* world, VxFrame* camera, VxSectorCallback callback, void* a,
                             void* b);
int VxSWorldTreeVisitBox(VxSWorld* world, const VxBBox* box, VxSectorCallback callback, void* a,
                         void* b);

int VxSWorldTieObject(VxObject* object, VxSWorld* world);
// Pre-order, below before above; a callback answer of 1 ends the walk.
int VxSWorldForAllSectors(VxSWorld* world, VxSectorCallback callback, void* a, void* b);
// Draws the leaf's geometry (if any) without a matrix and goes on: with VxSWorldForAllSectors
// it draws every leaf.
int VxSWorldSectorDraw(void* sector, void* a, void* b);
int VxSWorldRenderVisible(VxSWorld* world, VxFrame* camera);
int VxSWorldGetBounds(VxSWorld* world, VxBBox* out);
// Unties every object from the sectors, frees the tree (each leaf's geometry released), any
// visibility data and the record, and clears the caller's pointer.
int VxSWorldDestroy(VxSWorld** world);
// A world file of its own (header, material dictionary and materials, then chunk 13); null on
// any failure.
VxSWorld* VxSWorldLoad(const char* fileName);

// The kind of a world made by this module's constructors (vxWORLD_KIND_NONE for null); the
// kind of the current landscape's world. A PVS world is a sector world too.
uint32_t VxSWorldGetKind(const VxSWorld* world);
int VxSWorldIsSectorWorld(const VxSWorld* world);
uint32_t VxLandscapeGetWorldKind();

// The landscape handler of the sector world (world kind 1).
uint32_t VxSWorldLandscapeHandler(VxObject* object, uint32_t message, uintptr_t arg1,
                                  uintptr_t arg2);

// Chunk callbacks. 11: object VxPlaneSector*; 12: object VxAtomicSector*; 13: object VxSWorld*
// (write, size), a VxSWorld** receiving the new world (read).
int32_t VxPlaneSectorChunkSize(void* target, void* object, void* argument);
int32_t VxPlaneSectorChunkWrite(void* target, void* object, void* argument);
int32_t VxPlaneSectorChunkRead(void* target, void* object, void* argument);
int32_t VxAtomicSectorChunkSize(void* target, void* object, void* argument);
int32_t VxAtomicSectorChunkWrite(void* target, void* object, void* argument);
int32_t VxAtomicSectorChunkRead(void* target, void* object, void* argument);
int32_t VxSWorldChunkSize(void* target, void* object, void* argument);
int32_t VxSWorldChunkWrite(void* target, void* object, void* argument);
int32_t VxSWorldChunkRead(void* target, void* object, void* argument);

// The world file: found on the search folders, then read from the stream. Mode 1 makes the
// file's ambient colour the lights' ambient colour.
int VxSkeletonLoadWorld(const char* fileName, uint32_t mode);
int VxSkeletonLoadWorldStream(VxStream* stream, uint32_t mode);

// The payload bounds of the chunk whose header was just read (the stream is at its payload):
// the position where it ends, held to what the stream has left. 0 when the stream cannot
// tell. For readers that must keep within their chunk.
int VxSWorldChunkEnd(VxStream* stream, uint32_t* end);
