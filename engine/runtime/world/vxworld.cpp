/*
 * Keeps a world as a binary tree, with axis-aligned planes as inner nodes and boxes of geometry as
 * leaves, and answers queries by walking it. The walks follow one child, leave the other on a
 * fixed stack and pop it when a branch ends. A world is read from nested chunks in pre-order,
 * handed to the landscape by a message, and then collected or drawn through the visit function
 * stored in it. The sector system, which owns the node pools, and the world system, which holds
 * the constructor, must both be open before a world can be read.
 */
#include "engine/runtime/world/vxworld.h"

#include <cstddef>
#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxhld.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/world/vxpvs.h"

static_assert(offsetof(VxAtomicSector, marker) == offsetof(VxSectorTies, marker) &&
                  offsetof(VxAtomicSector, objects) == offsetof(VxSectorTies, objects),
              "a leaf begins like the sectors that ties know");

namespace {

constexpr uint32_t kPlaneRecordBytes = 16;
constexpr uint32_t kAtomicRecordBytes = 48;
constexpr uint32_t kProgressStep = 32;
// Every pending slot of a walk is an above (or later) child of a plane on the current path.
constexpr uint32_t kStackSize = vxSECTOR_MAX_DEPTH + 1;

// planes doubles as the open flag of the sector system: outside the open call both pools exist or
// both are null. constructor decides which kind of record a world chunk is read into.
struct SectorState {
  VxMemManager* planes = nullptr;
  VxMemManager* atoms = nullptr;
  bool worldOpen = false;
  VxSWorldConstructor constructor = nullptr;
};
SectorState g;

struct ChunkFunctions {
  uint32_t id;
  VxBioFunction size, write, read;
};
const ChunkFunctions kSectorChunks[] = {
    {vxPLANE_SECTOR_CHUNK_ID, VxPlaneSectorChunkSize, VxPlaneSectorChunkWrite,
     VxPlaneSectorChunkRead},
    {vxATOMIC_SECTOR_CHUNK_ID, VxAtomicSectorChunkSize, VxAtomicSectorChunkWrite,
     VxAtomicSectorChunkRead},
};
const ChunkFunctions kWorldChunk = {vxSECTOR_WORLD_CHUNK_ID, VxSWorldChunkSize, VxSWorldChunkWrite,
                                    VxSWorldChunkRead};

void RegisterChunk(const ChunkFunctions& c) {
  VxBioRegisterChunk(vxBIO_SIZE, c.id, c.size);
  VxBioRegisterChunk(vxBIO_WRITE, c.id, c.write);
  VxBioRegisterChunk(vxBIO_READ, c.id, c.read);
}

void UnregisterChunk(const ChunkFunctions& c) {
  VxBioUnregisterChunk(vxBIO_SIZE, c.id, c.size);
  VxBioUnregisterChunk(vxBIO_WRITE, c.id, c.write);
  VxBioUnregisterChunk(vxBIO_READ, c.id, c.read);
}

bool ValidAxis(uint32_t axis) {
  return axis == vxSECTOR_AXIS_X || axis == vxSECTOR_AXIS_Y || axis == vxSECTOR_AXIS_Z;
}

float Coord(const VxVector& v, uint32_t axis) {
  return axis == vxSECTOR_AXIS_X ? v.x : axis == vxSECTOR_AXIS_Y ? v.y : v.z;
}

// A fixed stack of node slots for the walks.
template <typename T>
struct Stack {
  T items[kStackSize];
  uint32_t count = 0;
  bool Push(T t) {
    if (count >= kStackSize) {
      VxErrorReport("Sector world: tree deeper than %u plane sectors", vxSECTOR_MAX_DEPTH);
      return false;
    }
    items[count++] = t;
    return true;
  }
  bool Pop(T* t) {
    if (!count) return false;
    *t = items[--count];
    return true;
  }
};

// Pre-order over the leaves, below before above; visit answers false to end the walk. False
// when the walk could not finish.
template <typename Visit>
bool ForAllLeaves(void* root, Visit visit) {
  Stack<void*> stack;
  void* node = root;
  while (node) {
    if (VxSectorIsLeaf(node)) {
      if (!visit(static_cast<VxAtomicSector*>(node))) return true;
      if (!stack.Pop(&node)) return true;
      continue;
    }
    auto* p = static_cast<VxPlaneSector*>(node);
    // A missing child is tolerated: a null above is not pushed, and a null below goes straight to
    // the next pending node.
    if (p->above && !stack.Push(p->above)) return false;
    node = p->below;
    if (!node && !stack.Pop(&node)) return true;
  }
  return true;
}

// Every node once, children before the node is given up (for the destroy).
void FreeTree(void* root) {
  Stack<void*> stack;
  void* node = root;
  while (node) {
    if (VxSectorIsLeaf(node)) {
      VxSectorDestroy(node);
      if (!stack.Pop(&node)) return;
      continue;
    }
    auto* p = static_cast<VxPlaneSector*>(node);
    // Both children are taken from the plane before VxSectorDestroy returns it to its pool.
    void* below = p->below;
    // A tree of our own reader never overflows; should one, its rest is given up, not walked.
    if (p->above && !stack.Push(p->above)) {
      VxSectorDestroy(p);
      return;
    }
    VxSectorDestroy(p);
    node = below;
    if (!node && !stack.Pop(&node)) return;
  }
}

// The camera's data with a current frustum, or null.
const VxCameraData* CameraData(VxFrame* camera) {
  return camera ? VxCameraGetData(camera) : nullptr;
}

// Tests one corner per plane, using the minimum on axes whose sign entry is set and the maximum on
// the others. With the entries set for positive normal components this corner has the smallest
// product, so a positive result puts the whole box outside. For normal (1, 0, 0) and d = 10, a box
// from x 12 to 15 gives 2 and is rejected; one from 8 to 15 gives -2 and passes. A box outside the
// frustum yet beyond no single plane still passes.
bool LeafInFrustum(const VxAtomicSector* s, const VxFrustum& f) {
  for (const VxFrustumPlane& p : f.planes) {
    float x = p.sign[0] ? s->box.min.x : s->box.max.x;
    float y = p.sign[1] ? s->box.min.y : s->box.max.y;
    float z = p.sign[2] ? s->box.min.z : s->box.max.z;
    if (p.normal.x * x + p.normal.y * y + p.normal.z * z - p.d > 0) return false;
  }
  return true;
}

// Answers 2, which continues both the tree walk and VisitPVS; a leaf without geometry is passed
// over.
int RenderSector(void* sector, void*, void*) {
  auto* s = static_cast<VxAtomicSector*>(sector);
  if (s->geometry) VxHLDRenderGeometry(s->geometry, nullptr);
  return 2;
}

// The collection callback: the sector's unmarked objects into the camera's visible set, then
// the sector into its sector list.
int CollectSector(void* sector, void* camera, void*) {
  VxTieForAllOfSector(
      sector,
      [](VxObject* object, void*, void* c) {
        VxCameraObjectAddVisible(static_cast<VxCameraObject*>(c), object);
      },
      camera);
  VxCameraObjectAddVisibleSector(static_cast<VxCameraObject*>(camera), sector);
  return 2;
}

// Camera sector lists name the sectors of the last collection; a world going away takes them.
void ForgetCameraSectors() {
  for (VxCameraObject* c = VxCameraObjectGetFirst(); c; c = VxCameraObjectGetNext(c)) {
    if (c->nodePool >= 0) VxLListFreeAllNodes(c->nodePool);
    VxLListHeadInit(&c->sectors);
  }
}

// ---- chunk payload bounds -------------------------------------------------------------------

bool ReadBytes(VxStream* s, void* out, uint32_t n, uint32_t end) {
  uint32_t pos;
  // The second comparison guards the third: with pos past end, end - pos would wrap to a large
  // number.
  if (!VxStreamTell(s, &pos) || pos > end || end - pos < n) return false;
  return VxStreamRead(s, out, n) == 1;
}

// Leaves the position where it was, so that ReadNode can read the header again.
bool PeekId(VxStream* s, uint32_t* id, uint32_t end) {
  uint8_t b[4];
  if (!ReadBytes(s, b, 4, end) || !VxStreamSeek(s, -4, 1)) return false;
  *id = VxLoadU32(b);
  return true;
}

// Reads a node chunk (11 or 12) whose header is at the position, within end; the stream is
// left at the chunk's end.
bool ReadNode(VxStream* s, uint32_t id, void* node, uint32_t end) {
  uint32_t pos;
  uint8_t h[8];
  // The header is read for its size word, which counts the 8 header bytes too, and the stream goes
  // back to pos for VxBioReadChunk.
  if (!VxStreamTell(s, &pos) || !ReadBytes(s, h, 8, end) || !VxStreamSeek(s, int32_t(pos), 0))
    return false;
  uint32_t size = VxLoadU32(h + 4);
  if (size > end - pos) {
    VxErrorReport("Sector world: sector chunk runs past the world chunk");
    return false;
  }
  // The record itself must be inside, so that it is read whole.
  uint32_t record = id == vxATOMIC_SECTOR_CHUNK_ID ? kAtomicRecordBytes : kPlaneRecordBytes;
  // At least 8 + 16 = 24 bytes for a plane and 8 + 48 = 56 for a leaf.
  if (size < 8 + record) {
    VxErrorReport("Sector world: sector chunk of %u bytes is too short", size);
    return false;
  }
  if (VxBioReadChunk(s, id, node, nullptr) != 1) return false;
  uint32_t after;
  if (!VxStreamTell(s, &after) || after > pos + size) {
    VxErrorReport("Sector world: sector record runs past its chunk");
    return false;
  }
  return after == pos + size || VxStreamSeek(s, int32_t(pos + size), 0);
}

}  // namespace

// ---- sectors -------------------------------------------------------------------------------

int VxSectorSystemOpen() {
  if (g.planes) return 1;
  g.planes = VX_MEM_MANAGER_CREATE(sizeof(VxPlaneSector), 20, "plane sector list");
  g.atoms = VX_MEM_MANAGER_CREATE(sizeof(VxAtomicSector), 20, "atomic sector list");
  if (!g.planes || !g.atoms) {
    if (g.planes) VxMemManagerDestroy(g.planes);
    if (g.atoms) VxMemManagerDestroy(g.atoms);
    g.planes = g.atoms = nullptr;
    return 0;
  }
  for (const ChunkFunctions& c : kSectorChunks) RegisterChunk(c);
  return 1;
}

// Worlds have to be destroyed first: once the pools are null VxSectorDestroy does nothing, and the
// ties and geometry of their leaves would stay.
void VxSectorSystemClose() {
  if (!g.planes) return;
  for (const ChunkFunctions& c : kSectorChunks) UnregisterChunk(c);
  VxMemManagerDestroy(g.planes);
  VxMemManagerDestroy(g.atoms);
  g.planes = g.atoms = nullptr;
}

VxPlaneSector* VxSectorCreatePlane() {
  if (!g.planes) return nullptr;
  auto* p = static_cast<VxPlaneSector*>(VxMemManagerAllocate(g.planes));
  if (p) *p = VxPlaneSector{};
  return p;
}

// The marker and the tie list are set up before the leaf can enter a tree, because VxSectorDestroy
// removes ties even from a leaf whose chunk was never read in full.
VxAtomicSector* VxSectorCreateAtomic() {
  if (!g.atoms) return nullptr;
  auto* s = static_cast<VxAtomicSector*>(VxMemManagerAllocate(g.atoms));
  if (!s) return nullptr;
  *s = VxAtomicSector{};
  s->marker = vxATOMIC_SECTOR_MARKER;
  VxTieSectorInit(s);
  return s;
}

// Releases this node alone; a plane's children are left to the caller. A leaf first gives up its
// ties and its geometry, while its memory is still valid.
void VxSectorDestroy(void* node) {
  if (!node || !g.planes) return;
  if (VxSectorIsLeaf(node)) {
    auto* s = static_cast<VxAtomicSector*>(node);
    VxTieRemoveAllOfSector(s);
    if (s->geometry) VxGeometryDestroy(&s->geometry);
    VxMemManagerFree(g.atoms, s);
  } else {
    VxMemManagerFree(g.planes, node);
  }
}

// Chunk 11: axis, position, two child words (meaningless in a file).
int32_t VxPlaneSectorChunkSize(void* target, void*, void*) {
  if (!target) return 0;
  *static_cast<uint32_t*>(target) = kPlaneRecordBytes;
  return 1;
}

int32_t VxPlaneSectorChunkWrite(void* target, void* object, void*) {
  auto* p = static_cast<VxPlaneSector*>(object);
  if (!target || !p) return 0;
  uint8_t b[kPlaneRecordBytes] = {};
  VxStoreU32(b, p->axis);
  VxStoreF32(b + 4, p->position);
  return VxStreamWrite(static_cast<VxStream*>(target), b, sizeof b);
}

int32_t VxPlaneSectorChunkRead(void* target, void* object, void*) {
  auto* p = static_cast<VxPlaneSector*>(object);
  uint8_t b[kPlaneRecordBytes] = {};
  if (!target || !p || VxStreamRead(static_cast<VxStream*>(target), b, sizeof b) != 1) return 0;
  uint32_t axis = VxLoadU32(b);
  // The axis is an offset into a vector: anything but x, y or z would read outside it.
  if (!ValidAxis(axis)) {
    VxErrorReport("Sector world: plane sector with axis %u", axis);
    return 0;
  }
  p->axis = axis;
  p->position = VxLoadF32(b + 4);
  // Null children keep the tree fit for FreeTree if the world read stops before they are filled.
  p->below = p->above = nullptr;
  return 1;
}

// Chunk 12: the 48-byte record; with geometry the stored block size and chunk 10 follow.
int32_t VxAtomicSectorChunkSize(void* target, void* object, void*) {
  auto* s = static_cast<VxAtomicSector*>(object);
  if (!target || !s) return 0;
  uint32_t n = kAtomicRecordBytes;
  if (s->geometry) {
    uint32_t geo;
    // Keeps the sum within 32 bits. A geometry chunk of 1000 bytes gives 48 + 4 + 1000 = 1052.
    if (!VxBioGetChunkSize(&geo, vxGEOMETRY_CHUNK_ID, s->geometry, nullptr) ||
        geo > 0xFFFFFFFFu - 64 - n)
      return 0;
    n += 4 + geo;
  }
  *static_cast<uint32_t*>(target) = n;
  return 1;
}

int32_t VxAtomicSectorChunkWrite(void* target, void* object, void*) {
  auto* st = static_cast<VxStream*>(target);
  auto* s = static_cast<VxAtomicSector*>(object);
  if (!st || !s) return 0;
  // The marker is at 0, the box at 12 with its maximum first, the geometry flag at 36, word at 40
  // and id at 44; bytes 4 to 11 stay zero. VxAtomicSectorChunkRead relies on the same offsets.
  uint8_t b[kAtomicRecordBytes] = {};
  VxStoreU32(b, vxATOMIC_SECTOR_MARKER);
  const float box[6] = {s->box.max.x, s->box.max.y, s->box.max.z,
                        s->box.min.x, s->box.min.y, s->box.min.z};
  for (int i = 0; i < 6; ++i) VxStoreF32(b + 12 + 4 * i, box[i]);
  VxStoreU32(b + 36, s->geometry ? 1u : 0u);
  VxStoreU32(b + 40, s->word);
  VxStoreU32(b + 44, s->id);
  if (!VxStreamWrite(st, b, sizeof b)) return 0;
  if (!s->geometry) return 1;
  uint8_t size[4];
  VxStoreU32(size, VxGeometryGetBlockSize(s->geometry));
  return VxStreamWrite(st, size, 4) &&
         VxBioWriteChunk(st, vxGEOMETRY_CHUNK_ID, s->geometry, nullptr);
}

int32_t VxAtomicSectorChunkRead(void* target, void* object, void*) {
  auto* st = static_cast<VxStream*>(target);
  auto* s = static_cast<VxAtomicSector*>(object);
  uint8_t b[kAtomicRecordBytes] = {};
  if (!st || !s || VxStreamRead(st, b, sizeof b) != 1) return 0;
  s->marker = vxATOMIC_SECTOR_MARKER;
  VxTieSectorInit(s);
  s->box.max = {VxLoadF32(b + 12), VxLoadF32(b + 16), VxLoadF32(b + 20)};
  s->box.min = {VxLoadF32(b + 24), VxLoadF32(b + 28), VxLoadF32(b + 32)};
  // Cleared before the optional part, so that a return before the geometry is read leaves a null
  // that VxSectorDestroy skips.
  s->geometry = nullptr;
  s->word = VxLoadU32(b + 40);
  s->id = VxLoadU32(b + 44);
  if (!VxLoadU32(b + 36)) return 1;
  // The stored block size was computed for another layout: read and let go.
  uint8_t size[4] = {};
  if (VxStreamRead(st, size, 4) != 1) return 0;
  return VxGeometryReadOneBlock(st, &s->geometry);
}

// ---- the sector world ----------------------------------------------------------------------

int VxSWorldSystemOpen() { return VxSWorldSystemOpenWith(VxSWorldCreateRecord); }

// A call while open still replaces the constructor: after a plain open, opening the PVS system
// makes later reads create PVS worlds. Opens are not counted, so a single close is enough.
int VxSWorldSystemOpenWith(VxSWorldConstructor constructor) {
  if (!constructor) return 0;
  g.constructor = constructor;
  if (g.worldOpen) return 1;
  RegisterChunk(kWorldChunk);
  g.worldOpen = true;
  return 1;
}

int VxSWorldSystemClose() {
  if (!g.worldOpen) return 1;
  UnregisterChunk(kWorldChunk);
  g.worldOpen = false;
  g.constructor = nullptr;
  return 1;
}

VxSWorld* VxSWorldCreateRecord() {
  auto* w = static_cast<VxSWorld*>(VX_MEM_ALLOCATE(sizeof(VxSWorld), "World structure"));
  if (!w) return nullptr;
  w->root = nullptr;
  w->visitVisible = VxSWorldTreeVisitVisible;
  w->visitBox = VxSWorldTreeVisitBox;
  w->kind = vxWORLD_KIND_SECTOR;
  return w;
}

// Compares the frustum's bounding box with a plane to drop a side it does not reach, then tests
// the remaining leaves against the frustum itself. With a plane at x = 10, a box from 0 to 20 and
// the eye at 4, above is followed first and below waits. A callback answer of 1 ends the walk and
// still returns 1; 0 means a missing argument or a full stack.
int VxSWorldTreeVisitVisible(VxSWorld* world, VxFrame* camera, VxSectorCallback callback, void* a,
                             void* b) {
  const VxCameraData* data = CameraData(camera);
  if (!world || !data || !callback) return 0;
  const VxFrustum& f = data->frustum;
  const VxVector& eye = camera->world.pos;
  Stack<void*> stack;
  void* node = world->root;
  while (node) {
    if (VxSectorIsLeaf(node)) {
      auto* s = static_cast<VxAtomicSector*>(node);
      if (LeafInFrustum(s, f) && callback(s, a, b) == 1) return 1;
      if (!stack.Pop(&node)) return 1;
      continue;
    }
    auto* p = static_cast<VxPlaneSector*>(node);
    float lo = Coord(f.box.min, p->axis), hi = Coord(f.box.max, p->axis);
    void* first;
    void* later = nullptr;
    if (hi <= p->position) {
      first = p->below;
    } else if (lo >= p->position) {
      first = p->above;
    } else if (Coord(eye, p->axis) <= p->position) {
      // Far side first: the sectors come back to front.
      first = p->above;
      later = p->below;
    } else {
      first = p->below;
      later = p->above;
    }
    if (later && !stack.Push(later)) return 0;
    node = first;
    if (!node && !stack.Pop(&node)) return 1;
  }
  return 1;
}

// Leaves are chosen by the planes alone: their own boxes are not tested, and the callback's answer
// is ignored. Touching counts for both sides, so with a plane at 10 a box from 10 to 12 visits
// below and above.
int VxSWorldTreeVisitBox(VxSWorld* world, const VxBBox* box, VxSectorCallback callback, void* a,
                         void* b) {
  if (!world || !box || !callback) return 0;
  Stack<void*> stack;
  void* node = world->root;
  while (node) {
    if (VxSectorIsLeaf(node)) {
      callback(node, a, b);
      if (!stack.Pop(&node)) return 1;
      continue;
    }
    auto* p = static_cast<VxPlaneSector*>(node);
    float lo = Coord(box->min, p->axis), hi = Coord(box->max, p->axis);
    if (p->position > hi) {
      node = p->below;
    } else if (lo > p->position) {
      node = p->above;
    } else {
      if (p->above && !stack.Push(p->above)) return 0;
      node = p->below;
    }
    if (!node && !stack.Pop(&node)) return 1;
  }
  return 1;
}

// Ties the object to the leaves its bounding sphere reaches; earlier ties are not removed here.
// With the centre 2 above a plane, a radius of 3 goes both ways and a radius of 1 goes above.
// Without a clump there is nothing to place and the answer is 1. If the stack fills, the answer is
// 0 and the ties made so far remain.
int VxSWorldTieObject(VxObject* object, VxSWorld* world) {
  if (!object || !world || !VxObjectIsOfType(object, VxWorldObjectGetTypeId())) return 0;
  VxClump* clump = reinterpret_cast<WorldObject*>(object)->clump;
  if (!clump) return 1;
  const VxVector c = clump->bounds.centre;
  const float r = clump->bounds.radius;
  Stack<void*> stack;
  void* node = world->root;
  while (node) {
    if (VxSectorIsLeaf(node)) {
      VxTieCreate(object, node);
      if (!stack.Pop(&node)) return 1;
      continue;
    }
    auto* p = static_cast<VxPlaneSector*>(node);
    float d = Coord(c, p->axis) - p->position;
    if (-r < d && d < r) {
      if (p->above && !stack.Push(p->above)) return 0;
      node = p->below;
    } else if (d > r) {
      node = p->above;
    } else {
      // Touching the plane from above (d = r) counts as below only.
      node = p->below;
    }
    if (!node && !stack.Pop(&node)) return 1;
  }
  return 1;
}

// An answer of 1 from the callback ends the walk early and still counts as success; 0 means a
// missing argument or a full stack.
int VxSWorldForAllSectors(VxSWorld* world, VxSectorCallback callback, void* a, void* b) {
  if (!world || !callback) return 0;
  return ForAllLeaves(world->root, [&](VxAtomicSector* s) { return callback(s, a, b) != 1; }) ? 1
                                                                                              : 0;
}

int VxSWorldSectorDraw(void* sector, void* a, void* b) {
  return sector ? RenderSector(sector, a, b) : 2;
}

// Goes through the world's own visitVisible, so a PVS world with loaded data draws from its points
// instead of its tree. The result of the visit is dropped.
int VxSWorldRenderVisible(VxSWorld* world, VxFrame* camera) {
  if (!world || !world->visitVisible) return 0;
  world->visitVisible(world, camera, RenderSector, nullptr, nullptr);
  return 1;
}

// Widens a box leaf by leaf from extreme starting values, which a world without leaves returns as
// they are.
int VxSWorldGetBounds(VxSWorld* world, VxBBox* out) {
  if (!world || !out) return 0;
  VxBBox b{{-3.4e38f, -3.4e38f, -3.4e38f}, {3.4e38f, 3.4e38f, 3.4e38f}};
  ForAllLeaves(world->root, [&](VxAtomicSector* s) {
    b.max.x = s->box.max.x > b.max.x ? s->box.max.x : b.max.x;
    b.max.y = s->box.max.y > b.max.y ? s->box.max.y : b.max.y;
    b.max.z = s->box.max.z > b.max.z ? s->box.max.z : b.max.z;
    b.min.x = s->box.min.x < b.min.x ? s->box.min.x : b.min.x;
    b.min.y = s->box.min.y < b.min.y ? s->box.min.y : b.min.y;
    b.min.z = s->box.min.z < b.min.z ? s->box.min.z : b.min.z;
    return true;
  });
  *out = b;
  return 1;
}

// The PVS data has to go before the record that points to it, and the tree before the pointer to
// its root is lost. This also serves a partly read tree, whose unfilled slots are null.
int VxSWorldDestroy(VxSWorld** world) {
  if (!world || !*world) return 0;
  VxSWorld* w = *world;
  *world = nullptr;
  if (w->kind == vxWORLD_KIND_PVS) VxPVSWorldFreeData(w);
  FreeTree(w->root);
  w->root = nullptr;
  VxMemFree(w);
  return 1;
}

uint32_t VxSWorldGetKind(const VxSWorld* world) { return world ? world->kind : vxWORLD_KIND_NONE; }

int VxSWorldIsSectorWorld(const VxSWorld* world) {
  uint32_t k = VxSWorldGetKind(world);
  return k == vxWORLD_KIND_SECTOR || k == vxWORLD_KIND_PVS;
}

uint32_t VxLandscapeGetWorldKind() {
  VxObject* l = VxLandscapeGet();
  return l ? VxSWorldGetKind(static_cast<const VxSWorld*>(reinterpret_cast<VxLandscape*>(l)->world))
           : vxWORLD_KIND_NONE;
}

// ---- chunk 13 ------------------------------------------------------------------------------

int VxSWorldChunkEnd(VxStream* stream, uint32_t* end) {
  // Expects the stream just after an 8-byte chunk header, steps back over the size word and reads
  // it again; on success the position ends where it began. A header at 100 with size 60 puts the
  // position at 108 and the end at 108 + 52 = 160. A size under 8 or an end past the data is
  // refused, so the node readers need to measure against end alone.
  uint32_t pos, size, length;
  uint8_t b[4];
  if (!stream || !end || !VxStreamTell(stream, &pos) || pos < 4 || !VxStreamSeek(stream, -4, 1) ||
      VxStreamRead(stream, b, 4) != 1)
    return 0;
  size = VxLoadU32(b);
  if (stream->kind == vxSTREAM_MEMORY) {
    length = stream->length;
  } else if (!VxStreamSeek(stream, 0, 2) || !VxStreamTell(stream, &length) ||
             !VxStreamSeek(stream, int32_t(pos), 0)) {
    return 0;
  }
  if (size < 8 || length < pos || size - 8 > length - pos) {
    VxErrorReport("Chunk of %u bytes runs past the end of its file", size);
    return 0;
  }
  *end = pos + (size - 8);
  return 1;
}

// Walks in the order of VxSWorldChunkWrite and applies the same rule: a plane must have both
// children, because the reader expects two. A world without a root gives 0.
int32_t VxSWorldChunkSize(void* target, void* object, void*) {
  auto* w = static_cast<VxSWorld*>(object);
  if (!target || !w || !w->root) return 0;
  uint64_t total = 0;
  bool ok = true;
  Stack<void*> stack;
  void* node = w->root;
  while (node && ok) {
    uint32_t n;
    uint32_t id = VxSectorIsLeaf(node) ? vxATOMIC_SECTOR_CHUNK_ID : vxPLANE_SECTOR_CHUNK_ID;
    ok = VxBioGetChunkSize(&n, id, node, nullptr);
    total += n;
    if (!VxSectorIsLeaf(node)) {
      auto* p = static_cast<VxPlaneSector*>(node);
      ok = ok && p->below && p->above && stack.Push(p->above);
      node = p->below;
    } else if (!stack.Pop(&node)) {
      break;
    }
  }
  if (!ok || total > 0xFFFFFFF0u) return 0;
  *static_cast<uint32_t*>(target) = uint32_t(total);
  return 1;
}

// Pre-order with below before above, and no counts or links: the chunk ids and the rule of two
// children per plane are enough for the reader to rebuild the tree. A failure part way returns 0
// with the earlier nodes already in the stream.
int32_t VxSWorldChunkWrite(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* w = static_cast<VxSWorld*>(object);
  if (!s || !w || !w->root) return 0;
  Stack<void*> stack;
  void* node = w->root;
  while (node) {
    bool leaf = VxSectorIsLeaf(node);
    if (!VxBioWriteChunk(s, leaf ? vxATOMIC_SECTOR_CHUNK_ID : vxPLANE_SECTOR_CHUNK_ID, node,
                         nullptr))
      return 0;
    if (!leaf) {
      auto* p = static_cast<VxPlaneSector*>(node);
      if (!p->below || !p->above || !stack.Push(p->above)) return 0;
      node = p->below;
    } else if (!stack.Pop(&node)) {
      break;
    }
  }
  return 1;
}

// Rebuilds the tree without recursion. slot is the pointer the next node goes into; a plane pushes
// its above slot and makes its below slot current, and a leaf pops the next. For the file order
// plane P, leaf A, leaf B, P goes to the root, A to P's below and B to P's above, and the empty
// stack ends the loop. The caller gets null unless the whole tree was read.
int32_t VxSWorldChunkRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto** out = static_cast<VxSWorld**>(object);
  if (!s || !out) return 0;
  *out = nullptr;
  uint32_t end;
  if (!VxSWorldChunkEnd(s, &end)) return 0;
  if (!g.constructor) return 0;
  VxSWorld* w = g.constructor();
  if (!w) return 0;
  // Slots still to fill, with the number of planes above each.
  struct Slot {
    void** where;
    uint32_t depth;
  };
  Stack<Slot> stack;
  Slot slot{&w->root, 0};
  uint32_t nodes = 0;
  bool ok = true;
  for (;;) {
    uint32_t id;
    if (!PeekId(s, &id, end)) {
      VxErrorReport("Sector world: the tree ends before its last sector");
      ok = false;
      break;
    }
    if (id == vxATOMIC_SECTOR_CHUNK_ID) {
      VxAtomicSector* leaf = VxSectorCreateAtomic();
      if (!leaf) {
        ok = false;
        break;
      }
      *slot.where = leaf;
      // The leaf is already linked into the tree, so VxSWorldDestroy frees it too if this read
      // fails. Planes are handled the same way.
      if (!ReadNode(s, id, leaf, end)) {
        ok = false;
        break;
      }
    } else {
      // An id other than a leaf's is taken for a plane. The depth limit keeps the tree within what
      // the fixed stacks of the later walks can hold.
      if (slot.depth >= vxSECTOR_MAX_DEPTH) {
        VxErrorReport("Sector world: tree deeper than %u plane sectors", vxSECTOR_MAX_DEPTH);
        ok = false;
        break;
      }
      VxPlaneSector* plane = VxSectorCreatePlane();
      if (!plane) {
        ok = false;
        break;
      }
      *slot.where = plane;
      if (!ReadNode(s, vxPLANE_SECTOR_CHUNK_ID, plane, end)) {
        ok = false;
        break;
      }
      ok = stack.Push(Slot{&plane->above, slot.depth + 1});
      if (!ok) break;
      slot = Slot{&plane->below, slot.depth + 1};
    }
    if (++nodes % kProgressStep == 0) VxBioProgress();
    if (id == vxATOMIC_SECTOR_CHUNK_ID && !stack.Pop(&slot)) break;
  }
  // Whatever the tree holds after the last node belongs to the chunk.
  if (ok && !VxStreamSeek(s, int32_t(end), 0)) ok = false;
  if (!ok) {
    VxSWorldDestroy(&w);
    return 0;
  }
  *out = w;
  return 1;
}

// ---- the landscape handler -----------------------------------------------------------------

uint32_t VxSWorldLandscapeHandler(VxObject* object, uint32_t message, uintptr_t arg1,
                                  uintptr_t arg2) {
  auto* l = reinterpret_cast<VxLandscape*>(object);
  if (!l) return 0;
  auto* world = static_cast<VxSWorld*>(l->world);
  switch (message) {
    // The landscape takes over the world given here; the destroy message frees it.
    case vxOBJMSG_CREATE:
      l->world = reinterpret_cast<void*>(arg1);
      VxLandscapeSet(object);
      return 0;
    case vxOBJMSG_LANDSCAPE_PLACE:
      VxSWorldTieObject(reinterpret_cast<VxObject*>(arg1), world);
      return 0;
    case vxOBJMSG_LANDSCAPE_COLLECT: {
      auto* camera = reinterpret_cast<VxCameraObject*>(arg1);
      if (world && camera && world->visitVisible)
        world->visitVisible(world, camera->frame, CollectSector, camera, nullptr);
      return 0;
    }
    case vxOBJMSG_RENDER:
      VxSWorldRenderVisible(world, VxCameraGetActive());
      return 0;
    // Here arg1 is the box and arg2 the visit; in the for-all message the visit is in arg1.
    case vxOBJMSG_LANDSCAPE_FOR_BOX: {
      auto* visit = reinterpret_cast<const VxLandscapeVisit*>(arg2);
      if (world && visit && world->visitBox)
        world->visitBox(world, reinterpret_cast<const VxBBox*>(arg1), visit->callback, visit->a,
                        visit->b);
      return 0;
    }
    case vxOBJMSG_LANDSCAPE_FOR_ALL: {
      auto* visit = reinterpret_cast<const VxLandscapeVisit*>(arg1);
      if (visit) VxSWorldForAllSectors(world, visit->callback, visit->a, visit->b);
      return 0;
    }
    // The landscape lets go of the world and the cameras drop their sector lists before the
    // sectors are freed, so neither keeps a pointer to freed memory.
    case vxOBJMSG_DESTROY: {
      VxSWorld* w = world;
      l->world = nullptr;
      ForgetCameraSectors();
      VxSWorldDestroy(&w);
      return 0;
    }
    default:
      return 0;
  }
}
