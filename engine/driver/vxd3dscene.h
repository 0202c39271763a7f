// Scene recording of the built-in driver. The engine's batches are not drawn while they are
// submitted: BeginScene takes a scene buffer from the ring, DrawPrimitiveBegin/Continue/End
// record each batch (vertices, indices, textures, state block, passes) into the buffer's
// per-frame arrays, grouped by render priority into opaque, blended and stencil-volume
// lists, with a state-set id for regrouping; EndScene hands the buffer on to drawing.
// Everything lives in the linear memory of the open device.
#pragma once
#include <cstdint>

#include "engine/driver/vxd3ddriver.h"

struct VxD3dTexture;
struct VxD3dClusterSorter;
struct VxD3dSceneBuffer;

constexpr uint32_t vxD3D_SCENE_RING_TAG = 0xFFEE6655;
constexpr uint32_t vxD3D_SCENE_BUFFER_TAG = 0x54455350;  // "PSET"
constexpr uint32_t vxD3D_BATCH_TAG = 0x4D495250;         // "PRIM"
constexpr uint32_t vxD3D_GROUP_TAG = 0xEECCEECC;
constexpr uint32_t vxD3D_GROUP_LIST_TAG = 0xDDFFDDFF;
constexpr uint32_t vxD3D_STATESET_TABLE_TAG = 0x204D5355;  // "USM "
constexpr uint32_t vxD3D_STATESET_TAG = 0x44495355;        // "USID"

constexpr uint32_t vxD3D_SCENE_BUFFERS = 1;
constexpr uint32_t vxD3D_VERTEX_CAPACITY = 15000;
constexpr uint32_t vxD3D_EXTRA_TEXCOORD_CAPACITY = 5000;
constexpr uint32_t vxD3D_INDEX_CAPACITY = 25000;
constexpr uint32_t vxD3D_BATCH_CAPACITY = 700;
constexpr uint32_t vxD3D_STATESET_CAPACITY = 350;
constexpr uint32_t vxD3D_STATESET_BUCKETS = 300;
constexpr uint32_t vxD3D_STATESET_BUCKET_STEP = 50;
// Texture serials beyond this share buckets, so a large serial cannot grow the table
// without bound.
constexpr uint32_t vxD3D_STATESET_MAX_BUCKETS = 4096;
constexpr uint32_t vxD3D_OVERFLOW_TABLE_STEP = 10;

// Batch flags.
enum : uint32_t { vxD3DBATCH_MADE_INDEXED = 0x1, vxD3DBATCH_STENCIL = 0x2 };
// Sort kinds of a group.
enum : uint32_t { vxD3DSORT_NONE = 0, vxD3DSORT_CLUSTER = 1, vxD3DSORT_TRIANGLE = 2 };
constexpr uint32_t vxD3DSORT_FAR_FIRST = 1;

// A per-frame growable array of fixed-size elements: a base block, and when a frame outgrows
// it, one overflow block per reservation for the rest of the frame. Elements once committed
// never move until the reset.
struct VxD3dArray {
  uint32_t used;
  uint32_t capacity;
  uint32_t elementSize;
  uint8_t* base;
  uint32_t committed;
  uint32_t peak;
  uint32_t reserving;
  uint8_t* start;   // of the current reservation
  uint32_t latest;  // elements reserved by the latest step
  uint32_t chain;   // elements of the current reservation chain (kept + latest)
  uint32_t overflow;
  uint32_t nextBlock;
  uint32_t tableRoom;
  uint8_t** blocks;
};

// Creates the array (the base block now, or at the first reservation when lazy).
bool VxD3dArrayInit(VxD3dArray* a, uint32_t capacity, uint32_t elementSize, bool lazy);
void VxD3dArrayRelease(VxD3dArray* a);
// The start of room for n elements; null when memory runs out.
uint8_t* VxD3dArrayReserve(VxD3dArray* a, uint32_t n);
// Keeps w of the latest step's elements and continues the reservation with room for n more;
// the reservation's (possibly moved) start, or null.
uint8_t* VxD3dArrayExtend(VxD3dArray* a, uint32_t w, uint32_t n);
// Keeps w of the latest step's elements and closes the reservation; its start (the whole
// chain, *count elements).
uint8_t* VxD3dArrayCommit(VxD3dArray* a, uint32_t w, uint32_t* count);
void VxD3dArrayReset(VxD3dArray* a);

struct VxD3dPass {
  uint32_t blendMode;
  uint32_t stageCount;
  VxTextureStage stages[2];
};

struct VxD3dBatch {
  uint32_t tag;  // vxD3D_BATCH_TAG
  uint32_t flags;
  uint32_t pass;
  uint32_t kind;
  uint32_t needsBlending;
  uint32_t textureCount;
  VxD3dTexture* textures[2];
  uint32_t opacity;
  uint32_t priority;
  uint32_t stateSet;
  uint32_t vertexCount;
  uint8_t* vertices;
  uint8_t* extraTexCoords[2];  // sets outside the first pass (8 bytes a vertex)
  uint32_t texCoordMask;       // sets held in the vertices
  uint32_t indexCount;
  uint16_t* indices;
  VxBatchBounds bounds;
  VxD3dStateBlock state;
  uint32_t passCount;
  uint32_t stageCount;
  VxTextureStages stages;
  VxD3dPass passes[2];
  VxD3dBatch* prev;
  VxD3dBatch* next;
  VxD3dSceneBuffer* owner;
};

struct VxD3dBatchList {
  VxD3dBatch* first;
  VxD3dBatch* last;
  uint32_t count;
};
void VxD3dBatchListAppend(VxD3dBatchList* list, VxD3dBatch* b);
void VxD3dBatchListPushFront(VxD3dBatchList* list, VxD3dBatch* b);
void VxD3dBatchListRemove(VxD3dBatchList* list, VxD3dBatch* b);

struct VxD3dBatchGroup {
  uint32_t tag;  // vxD3D_GROUP_TAG
  uint32_t priority;
  VxD3dBatchList opaque, blended, stencil;
  uint32_t sortKind;
  uint32_t sortMode;
  VxD3dBatchGroup* next;
};

struct VxD3dGroupList {
  uint32_t tag;  // vxD3D_GROUP_LIST_TAG
  uint32_t batchesAdded;
  VxD3dBatchGroup* free;
  VxD3dBatchGroup* groups;
};

struct VxD3dStateSet {
  uint32_t tag;  // vxD3D_STATESET_TAG
  uint32_t id;
  uint32_t needsBlending;
  uint32_t textureCount;
  VxD3dTexture* textures[2];
  VxD3dStateBlock state;
  VxTextureStages stages;
  VxD3dStateSet* next;  // in its bucket
};

struct VxD3dStateSetTable {
  uint32_t tag;  // vxD3D_STATESET_TABLE_TAG
  uint32_t count;
  uint32_t highestUsed;
  uint32_t highestIndex;
  VxD3dStateSet** buckets;
  VxD3dArray sets;
};

enum : uint32_t {
  vxD3DSCENE_FREE = 0,
  vxD3DSCENE_RECORDING,
  vxD3DSCENE_READY,
  vxD3DSCENE_DRAWING,
};

struct VxD3dSceneBuffer {
  uint32_t tag;  // vxD3D_SCENE_BUFFER_TAG
  uint32_t sequence;
  uint32_t flags;
  VxDriverHandle target;
  uint32_t state;  // vxD3DSCENE_
  uint32_t vertexSize;
  VxD3dArray vertices, extraTexCoords, indices, batches;
  VxD3dBatch* open;
  VxD3dGroupList groups;
  VxD3dClusterSorter* sorter;
  VxD3dStateSetTable stateSets;
};

struct VxD3dSceneRing {
  uint32_t tag;  // vxD3D_SCENE_RING_TAG
  uint32_t count;
  VxD3dSceneBuffer* buffers[vxD3D_SCENE_BUFFERS];
  VxD3dSceneBuffer* free[vxD3D_SCENE_BUFFERS];
  VxD3dSceneBuffer* recording;
  VxD3dSceneBuffer* ready[vxD3D_SCENE_BUFFERS];
  VxD3dSceneBuffer* drawing;
  uint32_t sequence;
  uint32_t readyCount;
  VxD3dContext* owner;
};

// Ring of the open device (after the capability record) and its removal; 0 (reported) when
// memory runs out.
uint32_t VxD3dSceneRingCreate(VxD3dContext* context);
void VxD3dSceneRingDestroy(VxD3dContext* context);

// The newest ready buffer for drawing (the other ready ones are dropped); null when none.
VxD3dSceneBuffer* VxD3dSceneTakeForDrawing(VxD3dContext* context);
// The drawn buffer goes back to the free ones.
void VxD3dSceneReleaseDrawn(VxD3dContext* context);
// Empties the buffer's arrays, group lists and state sets (groups and their settings stay).
void VxD3dSceneBufferReset(VxD3dSceneBuffer* buffer);
// The group of a priority, created (front of the list, sort kind 0, mode 1) if needed.
VxD3dBatchGroup* VxD3dSceneGroup(VxD3dSceneBuffer* buffer, uint32_t priority);

// The passes of a texture-stage block on this device: 0 when it cannot be drawn (blend mode,
// operation or addressing not supported, more than two passes, or more than one
// texture-coordinate set outside the first pass).
uint32_t VxD3dBuildPasses(const VxD3dCaps& caps, const VxTextureStages& block, VxD3dPass passes[2],
                          uint32_t* passCount);

// Triangles of a batch: list count / 3, strip and fan count - 2 (count = indices when
// indexed, else vertices); 0 for other kinds.
uint32_t VxD3dBatchTriangles(const VxD3dBatch* batch);

// Called by EndScene in present mode 2 with the recorded buffer ready: takes it, prepares
// it (sorting) and gives it back. The drawing of the batches goes in here.
uint32_t VxD3dRenderScene(VxD3dContext* context);

// Table entries.
uint32_t VxD3dBeginScene(VxD3dContext* context, VxDriverHandle target, uint32_t flags);
uint32_t VxD3dEndScene(VxD3dContext* context);
uint32_t VxD3dDrawPrimitiveBegin(VxD3dContext* context, const VxPrimitiveDesc* desc,
                                 VxVertexLock* lock);
uint32_t VxD3dDrawPrimitiveContinue(VxD3dContext* context, const VxVertexLock* current,
                                    uint32_t written, VxVertexLock* next);
uint32_t VxD3dDrawPrimitiveEnd(VxD3dContext* context, VxVertexLock* lock,
                               const VxBatchBounds* bounds, uint32_t vertices, uint32_t indices);
// State 13: {render priority} -> {sort kind, sort mode}.
uint32_t VxD3dGetSortState(VxD3dContext* context, const uint32_t* priority, uint32_t* out);
uint32_t VxD3dSetSortState(VxD3dContext* context, const uint32_t* priority, const uint32_t* value);
