// Geometry: the drawable content of a geometry frame, a reference-counted set of meshes, each
// a triangle list with one material, per-vertex positions, colours, normals and up to two
// texture channels. A geometry is either built by the constructor (every array its own heap
// unit) or held in one memory block (read from a scene file, or a copy). This module owns
// both records, copying and destruction, the mesh (9) and geometry (10) chunks, and the edit
// access through which other modules change one mesh at a time in place.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxbounds.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxmaterial.h"

constexpr uint32_t vxMESH_CHUNK_ID = 9;
constexpr uint32_t vxGEOMETRY_CHUNK_ID = 10;

// Limits of a geometry that passes VxGeometryCheck; files are held to them before anything
// is placed.
constexpr uint32_t vxGEOMETRY_MAX_MESHES = 1000;
constexpr uint32_t vxMESH_MAX_VERTICES = 100000;
constexpr uint32_t vxMESH_MAX_TRIANGLES = 100000;
constexpr uint32_t vxMESH_MAX_CHANNELS = 2;
constexpr uint32_t vxMESH_MAX_PRIORITY = 65535;
constexpr uint32_t vxMESH_DEFAULT_PRIORITY = 32767;
constexpr uint32_t vxMESH_LIGHTING_TAG = 0x888800;

// VxGeometry::flags.
enum : uint32_t {
  vxGEOMETRY_CONSTRUCTED = 1,  // separate arrays
  vxGEOMETRY_KEEP_EDGES = 2,   // keep the longest edge current during edits
  vxGEOMETRY_ONE_BLOCK = 4,
};

// VxMesh::flags.
enum : uint32_t {
  vxMESH_EDIT_CHANNEL0 = 1,  // channel added by the edit access (its own heap unit)
  vxMESH_EDIT_CHANNEL1 = 2,
  vxMESH_TRIANGLE_NORMALS = 4,
  vxMESH_MODEL_COLOURS = 8,  // prelit colours, written to files
};

// Lighting modes.
enum : uint32_t {
  vxLIGHTING_NEVER = 1,
  vxLIGHTING_ONCE = 2,
  vxLIGHTING_PERIODIC = 3,
  vxLIGHTING_EVERY_FRAME = 4,
};

// Edit change flags. 16 names the vertex colours: a colour change refreshes the mean alpha.
enum : uint32_t {
  vxGEOEDIT_MATERIAL = 1,
  vxGEOEDIT_POSITIONS = 2,
  vxGEOEDIT_NORMALS = 4,
  vxGEOEDIT_TEXCOORDS = 8,
  vxGEOEDIT_COLOURS = 16,
  vxGEOEDIT_ALL = 31,
};

// Access words of the edit array getters.
enum : uint32_t { vxGEOEDIT_READ = 1, vxGEOEDIT_WRITE = 2 };

struct VxPrimitiveInfo;  // the renderer's record handed to priority callbacks
using VxRenderPriorityCallback = uint32_t (*)(const VxPrimitiveInfo* info);

struct VxLightingRecord {
  uint32_t tag;  // vxMESH_LIGHTING_TAG
  uint32_t mode;
  uint32_t counter;
  uint32_t period;
};

// A vertex normal: the floats, then the components as signed bytes (1/128 units).
struct VxMeshNormal {
  float x, y, z;
  int8_t packed[3];
  uint8_t spare;
};
static_assert(sizeof(VxMeshNormal) == 16, "normals are 16-byte records");

struct VxTexCoord {
  float u, v;
};

struct VxMesh {
  char tag[4];  // "MESH"
  uint32_t flags;
  VxLightingRecord lighting;
  uint32_t renderPriority;
  VxRenderPriorityCallback priorityCallback;
  float longestEdge;     // squared
  uint32_t meanAlpha;    // integer mean of the colours' top bytes
  VxMaterial* material;  // one reference
  uint32_t vertexCount;
  VxVector* positions;
  uint32_t* colours;  // ARGB
  uint8_t* alpha;     // optional per-vertex bytes
  VxMeshNormal* normals;
  uint32_t texChannelCount;
  VxTexCoord* texChannels[vxMESH_MAX_CHANNELS];
  uint32_t triangleCount;
  uint16_t* triangles;        // three indices a triangle
  VxVector* triangleNormals;  // when vxMESH_TRIANGLE_NORMALS
};

struct VxGeometry {
  char tag[4];  // "GEO "
  uint32_t flags;
  int32_t refCount;
  float longestEdge;  // largest of the meshes', squared
  uint32_t stencilVolume;
  VxBoundingVolume bounds;
  uint32_t meshCount;
  VxMesh* meshes;
  void* memoryBlock;  // one-block layout: the block holding the whole geometry
};

int VxGeometrySystemOpen();
int VxGeometrySystemClose();

// A cleared record from the "Geometries" pool, for the constructor (null when closed or
// exhausted). A constructed geometry goes back to the pool through VxGeometryDestroy.
VxGeometry* VxGeometryCreateRecord();

// Drops one reference and clears the caller's pointer; frees at zero (1), else 0.
int VxGeometryDestroy(VxGeometry** geometry);
// A one-block copy with reference count 1 and copies of the materials ("Copy of " names).
VxGeometry* VxGeometryCopy(const VxGeometry* geometry);

// The block size a scene file stores for the geometry, as the format computes it (a 76-byte
// header and 88-byte mesh records). Files carry it; it is never used to allocate here.
uint32_t VxGeometryGetBlockSize(const VxGeometry* geometry);

// The read area that chunk 10 and 9 reads place their records and arrays in. Every placement
// is held to the size; the layout is this build's (see VxGeometryReadOneBlock).
int VxGeometrySetReadBlock(void* block, uint32_t size);
int VxGeometryClearReadBlock();

// Reads the chunk 10 at the stream position into a new one-block geometry (reference count
// 1). The block is sized from the counts in the chunk, checked against the limits above
// before anything is allocated; the stored block size of the file plays no part. Readers of
// frames and sectors call this after reading (and discarding) the stored size word. The
// geometry must pass VxGeometryCheck. 1, or 0 with *out null.
int VxGeometryReadOneBlock(VxStream* stream, VxGeometry** out);

// Chunk callbacks. Chunk 10: object VxGeometry* (read: a header in a one-block layout whose
// arrays go into the read area). Chunk 9: object VxMesh* (read: a cleared record in the
// read area).
int32_t VxGeometryChunkSize(void* target, void* object, void* argument);
int32_t VxGeometryChunkWrite(void* target, void* object, void* argument);
int32_t VxGeometryChunkRead(void* target, void* object, void* argument);
int32_t VxMeshChunkSize(void* target, void* object, void* argument);
int32_t VxMeshChunkWrite(void* target, void* object, void* argument);
int32_t VxMeshChunkRead(void* target, void* object, void* argument);

// The signed byte of one component of a unit vector (1.0 -> 127, 0.5 -> 63, -1.0 -> -127).
int8_t VxGeometryNormalToByte(float component);

// Edit access: one geometry and one mesh at a time.
int VxGeometryEditBegin(VxGeometry* geometry);
uint32_t VxGeometryEditGetMeshCount();
int VxGeometryEditSelectMesh(uint32_t index);
VxMaterial* VxGeometryEditGetMaterial();
int VxGeometryEditSetMaterial(VxMaterial* material);
int VxGeometryEditGetVertexCount(uint32_t* count);
int VxGeometryEditGetTexChannelCount(uint32_t* count);
int VxGeometryEditSetRenderPriority(uint32_t priority);
int VxGeometryEditSetRenderPriorityCallback(VxRenderPriorityCallback callback);
// Adds the missing channels up to count (each its own heap unit, cleared); 0 when one cannot
// be allocated (those added stay) or the count is above 2.
int VxGeometryEditSetTexChannelCount(uint32_t count);
// Array getters: access vxGEOEDIT_WRITE marks the array changed for EndMesh.
int VxGeometryEditGetPositions(VxVector** array, uint32_t* stride, uint32_t access);
int VxGeometryEditGetNormals(VxMeshNormal** array, uint32_t* stride, uint32_t access);
int VxGeometryEditGetTexCoords(uint32_t channel, VxTexCoord** array, uint32_t* stride,
                               uint32_t access);
int VxGeometryEditGetColors(uint32_t** array, uint32_t* stride, uint32_t access);
// Refreshes what the mesh's changes make stale: mean alpha (material or colours), longest
// edge (positions, when the geometry keeps edges), triangle normals (positions), packed
// normal bytes (normals). The index is the selected mesh's.
int VxGeometryEditEndMesh(uint32_t index);
// Refreshes the geometry's longest edge and bounding volume after position changes.
int VxGeometryEditEnd(VxGeometry* geometry);
