/*
 * Records the caller's primitives into reusable scene buffers and passes finished scenes on to be
 * drawn. A buffer owns growable arrays for vertices, extra texture coordinates, indices and
 * batches, and its priority groups hold lists that link records of the batch array.
 * VxD3dBeginScene picks a buffer; the Begin, Continue and End calls of a primitive reserve, grow
 * and commit array space; VxD3dEndScene queues the buffer as ready and may draw it at once. One
 * mutex guards the hand-over between free, ready and drawing, while recording into the open buffer
 * runs without it.
 */
#include "engine/driver/vxd3dscene.h"

#include "engine/driver/vxd3ddraw.h"

#include <cstring>
#include <mutex>

#include "engine/core/vxassert.h"
#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dimage.h"
#include "engine/driver/vxd3dlinmem.h"
#include "engine/driver/vxd3dsort.h"
#include "engine/driver/vxd3dstats.h"
#include "engine/driver/vxd3dtexture.h"
#include "platform/clock.h"
#include "platform/gfx/display.h"

namespace {

constexpr uint32_t kTexCoordBytes = 8;

// Answers 0, the failure value of the entry points, so that a caller can report and fail in one
// return statement.
uint32_t Report(uint32_t code) {
  VxD3dReportError(code, nullptr, 0);
  return 0;
}

// The ring's critical section (one device, so one ring, at a time).
std::mutex g_ringSection;
// Holds the mutex until the end of the enclosing block. The ring argument is not used, as the
// mutex is shared by the whole process. std::mutex is not recursive, so a function that holds a
// RingSection must not call another that enters one, such as VxD3dSceneTakeForDrawing.
struct RingSection {
  explicit RingSection(VxD3dSceneRing*) : hold(g_ringSection) {}
  std::lock_guard<std::mutex> hold;
};

void* Alloc(size_t n) {
  // The linear allocator is given a 32-bit size. Without this test a request of 0x100000010 bytes
  // would be cut to 16 bytes and the caller would write past the block.
  if (n > 0xFFFFFFFFu) return nullptr;
  return VxD3dLinearAlloc(uint32_t(n));
}

}  // namespace

// ---- per-frame arrays ----------------------------------------------------------------------

namespace {

// Allocates the base block on first need, which is what makes a lazy array work: VxD3dArrayReserve
// comes through here each time. The product is formed in size_t, and Alloc refuses what does not
// fit in 32 bits.
bool TakeBase(VxD3dArray* a) {
  if (a->base) return true;
  a->base = static_cast<uint8_t*>(Alloc(size_t(a->capacity) * a->elementSize));
  return a->base != nullptr;
}

// A new overflow block of n elements, recorded in the table (which grows by ten entries).
uint8_t* NewBlock(VxD3dArray* a, uint32_t n) {
  if (a->nextBlock >= a->tableRoom) {
    const uint32_t room = a->tableRoom + vxD3D_OVERFLOW_TABLE_STEP;
    auto* t = static_cast<uint8_t**>(VxD3dLinearResize(a->blocks, room * sizeof(uint8_t*)));
    if (!t) return nullptr;
    a->blocks = t;
    a->tableRoom = room;
  }
  // A request for no elements still gets room for one, so the block has a size and null can keep
  // its meaning of failure.
  const size_t bytes = size_t(n ? n : 1) * a->elementSize;
  auto* b = static_cast<uint8_t*>(Alloc(bytes));
  if (!b) return nullptr;
  VX_ASSERT(a->nextBlock < a->tableRoom);
  // The block is entered at nextBlock, but nextBlock does not move here. Only VxD3dArrayCommit
  // advances it, so a reservation given back leaves its slot for the next one.
  a->blocks[a->nextBlock] = b;
  return b;
}

// What every step must leave: the base never overfilled, an open chain no shorter than its
// latest step, and an overflow reservation in a slot of the table.
void CheckArray(const VxD3dArray* a) {
  VX_ASSERT(a->used <= a->capacity);
  VX_ASSERT(a->latest <= a->chain);
  VX_ASSERT(!a->reserving || !a->overflow || a->nextBlock < a->tableRoom);
  static_cast<void>(a);
}

}  // namespace

// A lazy array succeeds without allocating, and its first reservation may then be the one that
// fails. Otherwise the base is taken here and false means that memory ran out.
bool VxD3dArrayInit(VxD3dArray* a, uint32_t capacity, uint32_t elementSize, bool lazy) {
  std::memset(a, 0, sizeof *a);
  a->capacity = capacity;
  a->elementSize = elementSize;
  return lazy || TakeBase(a);
}

// The reset has to come first, because it walks the block table that is freed right after it.
// Capacity and element size stay as they were.
void VxD3dArrayRelease(VxD3dArray* a) {
  VxD3dArrayReset(a);
  VxD3dLinearFree(a->blocks);
  VxD3dLinearFree(a->base);
  a->blocks = nullptr;
  a->base = nullptr;
  a->tableRoom = 0;
}

// Opens a reservation of n elements, to be ended by VxD3dArrayCommit before the next one is
// opened, since the array tracks a single start and chain. The elements are contiguous: they come
// wholly from the base or wholly from a block of their own.
uint8_t* VxD3dArrayReserve(VxD3dArray* a, uint32_t n) {
  if (!TakeBase(a)) return nullptr;
  // Overflow is sticky until the reset. With capacity 100 and 90 used, a request for 20 exceeds
  // the 10 left and gets its own block, and a later request for 5 gets one too, although the base
  // could hold it.
  if (!a->overflow && n > a->capacity - a->used) a->overflow = 1;
  uint8_t* p;
  if (!a->overflow) {
    p = a->base + size_t(a->used) * a->elementSize;
    a->used += n;
  } else {
    p = NewBlock(a, n);
    if (!p) return nullptr;
  }
  a->reserving = 1;
  a->start = p;
  a->latest = n;
  a->chain = n;
  CheckArray(a);
  return p;
}

// Keeps the first w elements of the latest step, drops the rest of that step and adds room for n
// more. The result is the start of the whole chain, not of the new room, and it may differ from
// the earlier pointer, so pointers into the reservation must be taken again.
uint8_t* VxD3dArrayExtend(VxD3dArray* a, uint32_t w, uint32_t n) {
  if (!a->reserving || w > a->latest) return nullptr;
  // For a chain of 30 whose latest step is 10 with 4 of them written, 30 - 10 + 4 = 24 elements
  // are kept, and with n = 10 the new chain is 34 long.
  const uint32_t kept = a->chain - a->latest + w;
  // The resize below takes a 32-bit byte count, so the grown chain must fit in one. The sum is
  // formed in 64 bits so that it cannot wrap before the comparison.
  if (uint64_t(kept) + n > 0xFFFFFFFFu / a->elementSize) return nullptr;
  if (!a->overflow) {
    // The unwritten tail of the latest step returns to the base before the fit is tested, so the
    // new step can reuse that space.
    a->used -= a->latest - w;
    if (n <= a->capacity - a->used) {
      a->used += n;
    } else {
      // The chain moves into the first overflow block, and the base gives its part back.
      a->overflow = 1;
      uint8_t* b = NewBlock(a, kept + n);
      if (!b) {
        a->latest = w;
        a->chain = kept;
        return nullptr;
      }
      // Only the kept elements are copied; the n new ones start out with undefined content.
      std::memcpy(b, a->start, size_t(kept) * a->elementSize);
      a->used -= kept;
      a->start = b;
    }
  } else {
    auto* b = static_cast<uint8_t*>(
        VxD3dLinearResize(a->start, uint32_t(size_t(kept + n ? kept + n : 1) * a->elementSize)));
    if (!b) {
      a->latest = w;
      a->chain = kept;
      return nullptr;
    }
    // The resize can move the block, so the table entry and the start are both renewed. The reset
    // frees through the table and would otherwise free an old address.
    a->blocks[a->nextBlock] = b;
    a->start = b;
  }
  a->latest = n;
  a->chain = kept + n;
  CheckArray(a);
  return a->start;
}

// Closes the reservation, keeping w elements of the latest step and all of the steps before it.
// The count covers the whole chain: chain 34, latest 10 and w = 3 give 27. When the count is 0 the
// returned pointer names nothing that may be read.
uint8_t* VxD3dArrayCommit(VxD3dArray* a, uint32_t w, uint32_t* count) {
  if (!a->reserving) {
    if (count) *count = 0;
    return nullptr;
  }
  // A larger w is cut down, so the subtraction that follows cannot wrap.
  if (w > a->latest) w = a->latest;
  const uint32_t total = a->chain - a->latest + w;
  uint8_t* p = a->start;
  if (!a->overflow) {
    a->used -= a->latest - w;
  } else if (total == 0) {
    // Nothing kept: the block goes back at once.
    VxD3dLinearFree(a->blocks[a->nextBlock]);
    a->blocks[a->nextBlock] = nullptr;
  } else {
    // From here the block belongs to the frame. Later reservations use other slots and never
    // resize this one, so pointers to committed elements stay valid until the reset.
    ++a->nextBlock;
  }
  a->reserving = 0;
  a->latest = 0;
  a->chain = 0;
  a->committed += total;
  // The peak is the largest committed total of a frame; the reset clears the total and leaves the
  // peak.
  if (a->committed > a->peak) a->peak = a->committed;
  if (count) *count = total;
  CheckArray(a);
  return p;
}

// Empties the array for the next frame. The base block and the block table are kept, so a frame
// that fits in the base needs no new allocation, while pointers into the array must no longer be
// used.
void VxD3dArrayReset(VxD3dArray* a) {
  // Freed newest first, so the linear memory gives the space back.
  if (a->reserving && a->overflow && a->nextBlock < a->tableRoom) {
    VxD3dLinearFree(a->blocks[a->nextBlock]);
    a->blocks[a->nextBlock] = nullptr;
  }
  for (uint32_t i = a->nextBlock; i-- > 0;) {
    VxD3dLinearFree(a->blocks[i]);
    a->blocks[i] = nullptr;
  }
  a->nextBlock = 0;
  a->overflow = 0;
  a->used = 0;
  a->committed = 0;
  a->reserving = 0;
  a->start = nullptr;
  a->latest = a->chain = 0;
}

// ---- batch lists -----------------------------------------------------------------------------

void VxD3dBatchListAppend(VxD3dBatchList* l, VxD3dBatch* b) {
  // Both links are overwritten, so the batch must not be in a list at this point; otherwise its
  // old neighbours would go on pointing to it.
  b->next = nullptr;
  b->prev = l->last;
  if (l->last)
    l->last->next = b;
  else
    l->first = b;
  l->last = b;
  ++l->count;
}

void VxD3dBatchListPushFront(VxD3dBatchList* l, VxD3dBatch* b) {
  b->prev = nullptr;
  b->next = l->first;
  if (l->first)
    l->first->prev = b;
  else
    l->last = b;
  l->first = b;
  ++l->count;
}

// The batch must be in this very list, which is not checked. A missing neighbour means that the
// batch is at an end, and the list's own first or last pointer is moved instead.
void VxD3dBatchListRemove(VxD3dBatchList* l, VxD3dBatch* b) {
  if (b->prev)
    b->prev->next = b->next;
  else
    l->first = b->next;
  if (b->next)
    b->next->prev = b->prev;
  else
    l->last = b->prev;
  b->prev = b->next = nullptr;
  --l->count;
}

// Counts from the indices when the batch is indexed and from the vertices otherwise. Seven
// elements make 7 / 3 = 2 triangles as a list and 7 - 2 = 5 as a strip or fan; fewer than two
// elements in a strip or fan give 0 rather than a wrapped number.
uint32_t VxD3dBatchTriangles(const VxD3dBatch* b) {
  const uint32_t n = (b->kind & vxPRIM_INDEXED) ? b->indexCount : b->vertexCount;
  switch (b->kind & 0xFFFF) {
    case vxPRIM_TRIANGLE_LIST:
      return n / 3;
    case vxPRIM_TRIANGLE_STRIP:
    case vxPRIM_TRIANGLE_FAN:
      return n >= 2 ? n - 2 : 0;
    default:
      return 0;
  }
}

// ---- state sets ------------------------------------------------------------------------------

namespace {

bool StateSetTableInit(VxD3dStateSetTable* t) {
  std::memset(t, 0, sizeof *t);
  t->tag = vxD3D_STATESET_TABLE_TAG;
  t->highestIndex = vxD3D_STATESET_BUCKETS - 1;
  t->buckets = static_cast<VxD3dStateSet**>(Alloc(vxD3D_STATESET_BUCKETS * sizeof(VxD3dStateSet*)));
  if (!t->buckets) return false;
  std::memset(t->buckets, 0, vxD3D_STATESET_BUCKETS * sizeof(VxD3dStateSet*));
  return VxD3dArrayInit(&t->sets, vxD3D_STATESET_CAPACITY, sizeof(VxD3dStateSet), false);
}

void StateSetTableRelease(VxD3dStateSetTable* t) {
  VxD3dArrayRelease(&t->sets);
  VxD3dLinearFree(t->buckets);
  t->buckets = nullptr;
}

// The pointer array keeps the size it has grown to, and all of its entries are cleared, because
// the sets they point to have just been given back.
void StateSetTableReset(VxD3dStateSetTable* t) {
  VxD3dArrayReset(&t->sets);
  std::memset(t->buckets, 0, (size_t(t->highestIndex) + 1) * sizeof(VxD3dStateSet*));
  t->count = 0;
  t->highestUsed = 0;
}

// Only the stages in use are compared, so leftovers in an unused stage do not split a state set.
// The bound of 2 agrees with VxD3dBuildPasses, which refuses blocks with more stages.
bool SameStages(const VxTextureStages& a, const VxTextureStages& b) {
  if (a.blendMode != b.blendMode || a.stageCount != b.stageCount) return false;
  for (uint32_t i = 0; i < a.stageCount && i < 2; ++i) {
    const VxTextureStage &x = a.stages[i], &y = b.stages[i];
    if (x.operation != y.operation || x.argument1 != y.argument1 || x.argument2 != y.argument2 ||
        x.texCoordSet != y.texCoordSet)
      return false;
  }
  return true;
}

// The cheap comparisons come first. Textures are compared by address and the state block byte by
// byte, so batches share a set only when these are identical.
bool Matches(const VxD3dStateSet* s, const VxD3dBatch* b) {
  if (s->needsBlending != b->needsBlending || s->textureCount != b->textureCount) return false;
  for (uint32_t i = 0; i < b->textureCount; ++i) {
    if (s->textures[i] != b->textures[i]) return false;
  }
  return std::memcmp(&s->state, &b->state, sizeof s->state) == 0 &&
         SameStages(s->stages, b->stages);
}

// The batch's state-set id, a new set when none matches; false when memory runs out.
bool AssignStateSet(VxD3dStateSetTable* t, VxD3dBatch* b) {
  // A handle that named no loaded texture left a null slot: bucket 0.
  uint32_t bucket = b->textureCount && b->textures[0] ? b->textures[0]->serial : 0;
  // Serials at or above the limit wrap round, so different textures can share a bucket. That is
  // harmless to the result, as Matches compares the textures themselves.
  if (bucket >= vxD3D_STATESET_MAX_BUCKETS) bucket %= vxD3D_STATESET_MAX_BUCKETS;
  if (bucket > t->highestIndex) {
    // Rounds up to the next multiple of the step strictly above the bucket: a bucket equal to
    // twice the step gives three times the step. This is the highest index, not the size, hence
    // the + 1 in the allocation.
    const uint32_t highest = (bucket + vxD3D_STATESET_BUCKET_STEP) / vxD3D_STATESET_BUCKET_STEP *
                             vxD3D_STATESET_BUCKET_STEP;
    auto* grown = static_cast<VxD3dStateSet**>(
        VxD3dLinearResize(t->buckets, (highest + 1) * uint32_t(sizeof(VxD3dStateSet*))));
    if (!grown) return false;
    // Only the added entries are cleared, from the old highest index + 1 up to the new one; the
    // existing chains stay in place.
    std::memset(grown + t->highestIndex + 1, 0,
                size_t(highest - t->highestIndex) * sizeof(VxD3dStateSet*));
    t->buckets = grown;
    t->highestIndex = highest;
  }
  if (bucket > t->highestUsed) t->highestUsed = bucket;
  VxD3dStateSet** link = &t->buckets[bucket];
  for (; *link; link = &(*link)->next) {
    if (Matches(*link, b)) {
      b->stateSet = (*link)->id;
      return true;
    }
  }
  // Sets are reserved and committed one at a time, so an existing set never moves and the chain
  // links and bucket pointers to it hold until the reset.
  auto* s = reinterpret_cast<VxD3dStateSet*>(VxD3dArrayReserve(&t->sets, 1));
  if (!s) return false;
  VxD3dArrayCommit(&t->sets, 1, nullptr);
  std::memset(s, 0, sizeof *s);
  s->tag = vxD3D_STATESET_TAG;
  // Ids count up from 0 within one scene and start again after the reset, so an id means nothing
  // outside its own buffer.
  s->id = t->count++;
  s->needsBlending = b->needsBlending;
  s->textureCount = b->textureCount;
  s->textures[0] = b->textures[0];
  s->textures[1] = b->textures[1];
  s->state = b->state;
  s->stages = b->stages;
  *link = s;
  b->stateSet = s->id;
  return true;
}

}  // namespace

// ---- scene buffers and the ring --------------------------------------------------------------

namespace {

void ClearLists(VxD3dBatchGroup* g) {
  g->opaque = VxD3dBatchList{};
  g->blended = VxD3dBatchList{};
  g->stencil = VxD3dBatchList{};
}

void DestroyBuffer(VxD3dSceneBuffer* s) {
  if (!s) return;
  // Newest records first.
  StateSetTableRelease(&s->stateSets);
  VxD3dClusterSorterDestroy(s->sorter);
  for (VxD3dBatchGroup* g = s->groups.groups; g;) {
    VxD3dBatchGroup* next = g->next;
    VxD3dLinearFree(g);
    g = next;
  }
  for (VxD3dBatchGroup* g = s->groups.free; g;) {
    VxD3dBatchGroup* next = g->next;
    VxD3dLinearFree(g);
    g = next;
  }
  VxD3dArrayRelease(&s->batches);
  VxD3dArrayRelease(&s->indices);
  VxD3dArrayRelease(&s->extraTexCoords);
  VxD3dArrayRelease(&s->vertices);
  s->tag = 0;
  VxD3dLinearFree(s);
}

VxD3dSceneBuffer* CreateBuffer(uint32_t vertexSize) {
  auto* s = static_cast<VxD3dSceneBuffer*>(Alloc(sizeof(VxD3dSceneBuffer)));
  if (!s) return nullptr;
  // The zeroing also serves the failure path: DestroyBuffer may run on a half-built buffer, and
  // the members not reached yet are then null or empty.
  std::memset(s, 0, sizeof *s);
  s->tag = vxD3D_SCENE_BUFFER_TAG;
  s->vertexSize = vertexSize;
  s->groups.tag = vxD3D_GROUP_LIST_TAG;
  const bool ok =
      VxD3dArrayInit(&s->vertices, vxD3D_VERTEX_CAPACITY, vertexSize, false) &&
      VxD3dArrayInit(&s->extraTexCoords, vxD3D_EXTRA_TEXCOORD_CAPACITY, kTexCoordBytes, true) &&
      VxD3dArrayInit(&s->indices, vxD3D_INDEX_CAPACITY, sizeof(uint16_t), false) &&
      VxD3dArrayInit(&s->batches, vxD3D_BATCH_CAPACITY, sizeof(VxD3dBatch), false) &&
      (s->sorter = VxD3dClusterSorterCreate()) != nullptr && StateSetTableInit(&s->stateSets);
  if (!ok) {
    DestroyBuffer(s);
    return nullptr;
  }
  return s;
}

// The gate of the entry points: a null context, a context without a ring and a wrong tag all give
// null, which callers turn into a failure or a return without effect.
VxD3dSceneRing* RingOf(VxD3dContext* c) {
  return c && c->scenes && c->scenes->tag == vxD3D_SCENE_RING_TAG ? c->scenes : nullptr;
}

// The caller must hold the ring section. The buffer is emptied here rather than on its next use,
// so its overflow blocks go back as soon as the scene is done with.
void PutFree(VxD3dSceneRing* r, VxD3dSceneBuffer* s) {
  VxD3dSceneBufferReset(s);
  s->state = vxD3DSCENE_FREE;
  for (VxD3dSceneBuffer*& slot : r->free) {
    if (!slot) {
      slot = s;
      return;
    }
  }
}

}  // namespace

// The groups themselves stay in the chain with their priority and sort settings, so a sort state
// set once applies to later scenes recorded in this buffer.
void VxD3dSceneBufferReset(VxD3dSceneBuffer* s) {
  // The sort's batches may sit in overflow blocks of the batch array: lists first.
  for (VxD3dBatchGroup* g = s->groups.groups; g; g = g->next) ClearLists(g);
  s->groups.batchesAdded = 0;
  s->open = nullptr;
  StateSetTableReset(&s->stateSets);
  VxD3dArrayReset(&s->batches);
  VxD3dArrayReset(&s->indices);
  VxD3dArrayReset(&s->extraTexCoords);
  VxD3dArrayReset(&s->vertices);
}

// Finds the group of a priority or makes one that does not sort. New groups go to the front, so
// the chain is not in priority order; VxD3dRenderScene calls VxD3dOrderGroups before drawing.
VxD3dBatchGroup* VxD3dSceneGroup(VxD3dSceneBuffer* s, uint32_t priority) {
  for (VxD3dBatchGroup* g = s->groups.groups; g; g = g->next) {
    if (g->priority == priority) return g;
  }
  VxD3dBatchGroup* g = s->groups.free;
  if (g) {
    // The next link must be read before the record is cleared below.
    s->groups.free = g->next;
  } else {
    g = static_cast<VxD3dBatchGroup*>(Alloc(sizeof(VxD3dBatchGroup)));
    if (!g) return nullptr;
  }
  std::memset(g, 0, sizeof *g);
  g->tag = vxD3D_GROUP_TAG;
  g->priority = priority;
  g->sortKind = vxD3DSORT_NONE;
  g->sortMode = vxD3DSORT_FAR_FIRST;
  g->next = s->groups.groups;
  s->groups.groups = g;
  return g;
}

uint32_t VxD3dSceneRingCreate(VxD3dContext* c) {
  if (!c || !c->caps) return Report(vxD3DERR_NOT_INITIALIZED);
  if (c->scenes) return 1;
  auto* r = static_cast<VxD3dSceneRing*>(Alloc(sizeof(VxD3dSceneRing)));
  if (!r) return Report(vxD3DERR_OUT_OF_MEMORY);
  std::memset(r, 0, sizeof *r);
  r->tag = vxD3D_SCENE_RING_TAG;
  r->owner = c;
  // The ring is attached before its buffers exist, because VxD3dSceneRingDestroy finds it through
  // the context when a buffer fails. Its count then covers just the buffers built so far.
  c->scenes = r;
  for (uint32_t i = 0; i < vxD3D_SCENE_BUFFERS; ++i) {
    VxD3dSceneBuffer* s = CreateBuffer(c->caps->vertex.size);
    if (!s) {
      VxD3dSceneRingDestroy(c);
      return Report(vxD3DERR_OUT_OF_MEMORY);
    }
    r->buffers[r->count++] = s;
    r->free[i] = s;
  }
  return 1;
}

void VxD3dSceneRingDestroy(VxD3dContext* c) {
  VxD3dSceneRing* r = RingOf(c);
  if (!r) return;
  for (uint32_t i = r->count; i-- > 0;) DestroyBuffer(r->buffers[i]);
  r->tag = 0;
  VxD3dLinearFree(r);
  c->scenes = nullptr;
}

// Takes the newest ready scene and returns the older ones to the free slots undrawn. The result is
// null when no scene is ready or one is still being drawn. A scene taken here has to be given back
// with VxD3dSceneReleaseDrawn, or later calls keep answering null.
VxD3dSceneBuffer* VxD3dSceneTakeForDrawing(VxD3dContext* c) {
  VxD3dSceneRing* r = RingOf(c);
  if (!r || r->drawing) return nullptr;
  RingSection section(r);
  VxD3dSceneBuffer* newest = nullptr;
  uint32_t at = 0;
  for (uint32_t i = 0; i < vxD3D_SCENE_BUFFERS; ++i) {
    VxD3dSceneBuffer* s = r->ready[i];
    // The signed difference keeps the order right when the sequence number wraps: 2 - 0xFFFFFFFE
    // is 4, so scene 2 counts as the newer one.
    if (s && (!newest || int32_t(s->sequence - newest->sequence) > 0)) {
      newest = s;
      at = i;
    }
  }
  if (!newest) return nullptr;
  r->ready[at] = nullptr;
  for (VxD3dSceneBuffer*& slot : r->ready) {
    if (slot) {
      PutFree(r, slot);
      slot = nullptr;
    }
  }
  r->readyCount = 0;
  VxD3dEventsReset(&c->events, vxD3D_EVENT_SCENE_READY);
  newest->state = vxD3DSCENE_DRAWING;
  r->drawing = newest;
  return newest;
}

void VxD3dSceneReleaseDrawn(VxD3dContext* c) {
  VxD3dSceneRing* r = RingOf(c);
  if (!r || !r->drawing) return;
  RingSection section(r);
  PutFree(r, r->drawing);
  r->drawing = nullptr;
}

// ---- passes ----------------------------------------------------------------------------------

uint32_t VxD3dBuildPasses(const VxD3dCaps& caps, const VxTextureStages& block, VxD3dPass passes[2],
                          uint32_t* passCount) {
  // Tested before the loop because the block and the pass records are used for two stages at most.
  if (block.stageCount > 2) return 0;
  if (block.blendMode >= vxD3D_BLEND_MODE_COUNT || !caps.blendModes[block.blendMode]) return 0;
  std::memset(passes, 0, 2 * sizeof(VxD3dPass));
  passes[0].blendMode = block.blendMode;
  uint32_t count = 1;
  // The range test guards the capability table against a mode number beyond its end.
  auto address = [&](uint32_t m) {
    return m < vxD3D_ADDRESS_MODE_COUNT && caps.addressModes[m] == 1;
  };
  for (uint32_t i = 0; i < block.stageCount; ++i) {
    const VxTextureStage& s = block.stages[i];
    if (!address(s.argument1) || !address(s.argument2)) return 0;
    if (s.argument1 != s.argument2 && !caps.independentAddressing) return 0;
    if (s.operation >= vxD3D_STAGE_OP_COUNT || caps.operations[s.operation] == 0) return 0;
    VxD3dPass& cur = passes[count - 1];
    // A stage leaves the current pass when the pass is full or when the device marks the operation
    // with 2. With one stage per pass and two stages, the second opens pass 1, whose blend mode is
    // the fallback of its operation and stands in for combining the stages in one pass.
    if (cur.stageCount >= caps.stagesPerPass || caps.operations[s.operation] == 2) {
      const uint32_t fallback = vxD3dStageOps[s.operation].fallback;
      // Two pass records a batch: a third pass cannot be drawn.
      if (fallback == vxD3D_NO_FALLBACK || count == 2) return 0;
      VxD3dPass& p = passes[count++];
      p.blendMode = fallback;
      p.stageCount = 1;
      p.stages[0] = {1, s.argument1, s.argument2, s.texCoordSet};
    } else {
      cur.stages[cur.stageCount++] = s;
    }
  }
  // One extra texture-coordinate array a buffer: at most one set outside the first pass.
  if (block.stageCount - passes[0].stageCount > 1) return 0;
  *passCount = count;
  return 1;
}

// ---- recording -------------------------------------------------------------------------------

namespace {

VxD3dSceneBuffer* Recorded(VxD3dContext* c) {
  VxD3dSceneRing* r = RingOf(c);
  return r ? r->recording : nullptr;
}

// The lock over a reservation of the open batch: sets of the first pass inside the vertices,
// the one set outside it in the extra array.
void FillLock(const VxD3dCaps& caps, const VxD3dBatch* b, uint8_t* vertices, uint8_t* extra,
              uint32_t capacity, VxVertexLock* lock) {
  const VxD3dVertexLayout& v = caps.vertex;
  const uint32_t stride = v.size;
  // Texture-coordinate sets that the batch does not use keep a null pointer and a stride of 0 from
  // this clearing.
  std::memset(lock, 0, sizeof *lock);
  lock->translucent = b->needsBlending;
  lock->capacity = capacity;
  lock->positions = reinterpret_cast<float*>(vertices + v.position);
  lock->positionStride = stride;
  lock->rhw = reinterpret_cast<float*>(vertices + v.rhw);
  lock->rhwStride = stride;
  lock->diffuse = reinterpret_cast<uint32_t*>(vertices + v.diffuse);
  lock->diffuseStride = stride;
  lock->specular = reinterpret_cast<uint32_t*>(vertices + v.specular);
  lock->specularStride = stride;
  // The renderer leaves the colours alone when no material feature writes them, so the room
  // must not hand out what an earlier batch or frame left there (an alpha of 0 would fail the
  // alpha test): opaque white, no specular, no fog.
  for (uint32_t i = 0; i < capacity; ++i) {
    uint8_t* at = vertices + size_t(i) * stride;
    const uint32_t diffuse = 0xFFFFFFFFu, specular = 0xFF000000u;
    if (v.diffuse != vxD3D_NO_OFFSET) std::memcpy(at + v.diffuse, &diffuse, 4);
    if (v.specular != vxD3D_NO_OFFSET) std::memcpy(at + v.specular, &specular, 4);
  }
  // The first pass decides where a set lives. With two stages of which one is in the first pass,
  // set 0 lies in the vertices and set 1 in the extra array, 8 bytes apart.
  const uint32_t inVertices = b->passes[0].stageCount;
  const uint32_t slots[2] = {v.texCoords0, v.texCoords1};
  float** sets[2] = {&lock->texCoords0, &lock->texCoords1};
  uint32_t* strides[2] = {&lock->texCoordStride0, &lock->texCoordStride1};
  for (uint32_t i = 0; i < 2; ++i) {
    if (i < inVertices && slots[i] != vxD3D_NO_OFFSET) {
      *sets[i] = reinterpret_cast<float*>(vertices + slots[i]);
      *strides[i] = stride;
    } else if (i >= inVertices && i < b->stages.stageCount && extra) {
      *sets[i] = reinterpret_cast<float*>(extra);
      *strides[i] = kTexCoordBytes;
    }
  }
}

bool ExtraSetUsed(const VxD3dBatch* b) { return b->stages.stageCount > b->passes[0].stageCount; }

// Gives back every reservation of the open batch (nothing kept).
void Abandon(VxD3dSceneBuffer* s, VxD3dBatch* b) {
  // The batch record goes last: ExtraSetUsed still reads it, and giving it back can free the block
  // it lies in.
  VxD3dArrayCommit(&s->indices, 0, nullptr);
  if (ExtraSetUsed(b)) VxD3dArrayCommit(&s->extraTexCoords, 0, nullptr);
  VxD3dArrayCommit(&s->vertices, 0, nullptr);
  VxD3dArrayCommit(&s->batches, 0, nullptr);
  s->open = nullptr;
}

bool KnownKind(uint32_t kind) {
  const uint32_t k = kind & ~uint32_t(vxPRIM_INDEXED);
  return k == vxPRIM_TRIANGLE_LIST || k == vxPRIM_TRIANGLE_STRIP || k == vxPRIM_TRIANGLE_FAN;
}

}  // namespace

uint32_t VxD3dBeginScene(VxD3dContext* c, VxDriverHandle target, uint32_t flags) {
  VxD3dSceneRing* r = RingOf(c);
  if (!r) return 0;
  RingSection section(r);
  VxD3dSceneBuffer* s = nullptr;
  for (VxD3dSceneBuffer*& slot : r->free) {
    if (slot) {
      s = slot;
      slot = nullptr;
      break;
    }
  }
  if (!s) {
    // The oldest ready scene is dropped without being drawn.
    uint32_t at = 0;
    for (uint32_t i = 0; i < vxD3D_SCENE_BUFFERS; ++i) {
      VxD3dSceneBuffer* x = r->ready[i];
      if (x && (!s || int32_t(x->sequence - s->sequence) < 0)) {
        s = x;
        at = i;
      }
    }
    if (!s) return 0;  // the previous scene is still being recorded (or drawn)
    r->ready[at] = nullptr;
    // The event stays set while other ready scenes remain and is reset with the last one.
    if (--r->readyCount == 0) VxD3dEventsReset(&c->events, vxD3D_EVENT_SCENE_READY);
  }
  // A scene taken from the ready slots still holds its batches, unlike a buffer from the free
  // slots, which PutFree has emptied.
  VxD3dSceneBufferReset(s);
  s->sequence = ++r->sequence;
  s->flags = flags;
  s->target = target;
  s->state = vxD3DSCENE_RECORDING;
  r->recording = s;
  return 1;
}

// Opens a batch and gives the caller room to write into. The batch, vertices, extra coordinates
// and indices are reserved in turn, and a failure gives back those already made. One batch can be
// open at a time, until VxD3dDrawPrimitiveEnd or VxD3dEndScene closes it.
uint32_t VxD3dDrawPrimitiveBegin(VxD3dContext* c, const VxPrimitiveDesc* d, VxVertexLock* lock) {
  VxD3dSceneBuffer* s = Recorded(c);
  if (!s || !d || !lock || s->open || !c->caps) return 0;
  if (d->textureCount > 2 || !KnownKind(d->kind) || !d->stages) return 0;
  const bool indexed = d->kind & vxPRIM_INDEXED;
  auto* b = reinterpret_cast<VxD3dBatch*>(VxD3dArrayReserve(&s->batches, 1));
  if (!b) return 0;
  std::memset(b, 0, sizeof *b);
  b->tag = vxD3D_BATCH_TAG;
  b->kind = d->kind;
  b->priority = d->priority;
  b->opacity = d->opacity;
  if (d->batchFlags & vxBATCH_STENCIL_VOLUME) b->flags |= vxD3DBATCH_STENCIL;
  b->stages = *d->stages;
  b->stageCount = b->stages.stageCount;
  b->owner = s;
  if (!VxD3dBuildPasses(*c->caps, b->stages, b->passes, &b->passCount)) {
    VxD3dArrayCommit(&s->batches, 0, nullptr);
    return 0;
  }
  b->textureCount = d->textureCount;
  bool allAlpha = b->textureCount > 0;
  for (uint32_t i = 0; i < b->textureCount; ++i) {
    b->textures[i] = VxD3dTextureFromHandle(c, d->textures[i]);
    if (!b->textures[i] || !(b->textures[i]->flags & vxD3DTEX_ALPHA)) allAlpha = false;
  }
  // Blending is needed when the opacity is below full or when each texture has alpha. At opacity
  // 255, one alpha texture beside an opaque one leaves the batch opaque, and so does a batch
  // without textures.
  b->needsBlending = (b->opacity != 255 || allAlpha) ? 1 : 0;
  s->open = b;
  uint8_t* vertices = VxD3dArrayReserve(&s->vertices, d->vertexCount);
  uint8_t* extra = nullptr;
  if (vertices && ExtraSetUsed(b)) {
    extra = VxD3dArrayReserve(&s->extraTexCoords, d->vertexCount);
    if (!extra) VxD3dArrayCommit(&s->vertices, 0, nullptr);
  }
  uint8_t* index = nullptr;
  if (vertices && (extra || !ExtraSetUsed(b)) && indexed) {
    index = VxD3dArrayReserve(&s->indices, d->indexCount);
    if (!index) {
      if (extra) VxD3dArrayCommit(&s->extraTexCoords, 0, nullptr);
      VxD3dArrayCommit(&s->vertices, 0, nullptr);
    }
  }
  if (!vertices || (ExtraSetUsed(b) && !extra) || (indexed && !index)) {
    VxD3dArrayCommit(&s->batches, 0, nullptr);
    s->open = nullptr;
    return Report(vxD3DERR_OUT_OF_MEMORY);
  }
  FillLock(*c->caps, b, vertices, extra, d->vertexCount, lock);
  if (indexed) {
    lock->indexCapacity = d->indexCount;
    lock->indices = reinterpret_cast<uint16_t*>(index);
  }
  return 1;
}

uint32_t VxD3dDrawPrimitiveContinue(VxD3dContext* c, const VxVertexLock* cur, uint32_t written,
                                    VxVertexLock* next) {
  // The new lock offers as much room as the previous one and no index room, so indices are written
  // through the lock of the Begin call. That call's index pointer stays good, as the index array
  // is not extended here.
  VxD3dSceneBuffer* s = Recorded(c);
  if (!s || !s->open || !cur || !next || written > cur->capacity) return 0;
  VxD3dBatch* b = s->open;
  const uint32_t room = cur->capacity;
  // Computed before the extension, which changes both chain and latest. It is the number of
  // vertices kept, and so the position at which the new room begins.
  const uint32_t kept = s->vertices.chain - s->vertices.latest + written;
  uint8_t* v = VxD3dArrayExtend(&s->vertices, written, room);
  uint8_t* extra = nullptr;
  if (v && ExtraSetUsed(b)) extra = VxD3dArrayExtend(&s->extraTexCoords, written, room);
  if (!v || (ExtraSetUsed(b) && !extra)) return Report(vxD3DERR_OUT_OF_MEMORY);
  // The new room starts behind the vertices written so far.
  FillLock(*c->caps, b, v + size_t(kept) * s->vertexSize,
           extra ? extra + size_t(kept) * kTexCoordBytes : nullptr, room, next);
  return 1;
}

uint32_t VxD3dDrawPrimitiveEnd(VxD3dContext* c, VxVertexLock* lock, const VxBatchBounds* bounds,
                               uint32_t written, uint32_t indicesWritten) {
  VxD3dSceneBuffer* s = Recorded(c);
  if (!s || !s->open) return 0;
  VxD3dBatch* b = s->open;
  const bool indexed = b->kind & vxPRIM_INDEXED;
  if (!lock || !bounds || written > s->vertices.latest ||
      (indexed && indicesWritten > s->indices.latest)) {
    Abandon(s, b);
    return 0;
  }
  // Cleared before the commits, so that each way out below leaves the buffer ready for another
  // primitive.
  s->open = nullptr;
  uint32_t count = 0;
  // The count includes the vertices of earlier locks, while written covers only the last one.
  b->vertices = VxD3dArrayCommit(&s->vertices, written, &count);
  b->vertexCount = count;
  if (ExtraSetUsed(b)) {
    uint8_t* e = VxD3dArrayCommit(&s->extraTexCoords, written, nullptr);
    // The slot is the number of the set: with one stage in the first pass, the extra set is number
    // 1.
    b->extraTexCoords[b->passes[0].stageCount] = e;
  }
  if (indexed) {
    b->indices = reinterpret_cast<uint16_t*>(VxD3dArrayCommit(&s->indices, indicesWritten, &count));
    b->indexCount = count;
  }
  if (written == 0) {
    // No vertices in the last lock: no batch (the record goes back).
    VxD3dArrayCommit(&s->batches, 0, nullptr);
    return 1;
  }
  // An index beyond the batch's vertices would be read by the sort and the drawing.
  for (uint32_t i = 0; indexed && i < b->indexCount; ++i) {
    if (b->indices[i] >= b->vertexCount) {
      VxD3dArrayCommit(&s->batches, 0, nullptr);
      return Report(vxD3DERR_INVALID_PARAMS);
    }
  }
  VxD3dArrayCommit(&s->batches, 1, nullptr);
  b->bounds = *bounds;
  // The render state is captured here, not at Begin, so changes made between the two calls apply
  // to the batch. Without a state block the state keeps the zeros from Begin.
  if (c->stateBlock) b->state = *c->stateBlock;
  b->owner = s;
  const VxD3dCaps& caps = *c->caps;
  if (caps.specularQuirk && b->textureCount && b->textures[0] &&
      (b->textures[0]->flags & vxD3DTEX_ALPHA)) {
    for (uint32_t i = 0; i < b->vertexCount; ++i) {
      uint8_t* sp = b->vertices + size_t(i) * s->vertexSize + caps.vertex.specular;
      sp[0] = sp[1] = sp[2] = 0;  // little-endian ARGB: blue, green, red; alpha kept
    }
  }
  // One bit for each set in the first pass: no stage gives 0, one stage gives 1, two give 3.
  b->texCoordMask = (1u << b->passes[0].stageCount) - 1;
  VxD3dBatchGroup* g = VxD3dSceneGroup(s, b->priority);
  if (!g || !AssignStateSet(&s->stateSets, b)) {
    // The record stays in the array but in no list: never drawn.
    return Report(vxD3DERR_OUT_OF_MEMORY);
  }
  // The stencil flag is tested first, so a stencil volume goes to its own list even when it needs
  // blending.
  if (b->flags & vxD3DBATCH_STENCIL) {
    VxD3dBatchListAppend(&g->stencil, b);
  } else if (b->needsBlending) {
    VxD3dBatchListAppend(&g->blended, b);
  } else {
    VxD3dBatchListAppend(&g->opaque, b);
  }
  ++s->groups.batchesAdded;
  return 1;
}

uint32_t VxD3dEndScene(VxD3dContext* c) {
  VxD3dSceneRing* r = RingOf(c);
  if (!r || !r->recording) return 0;
  {
    RingSection section(r);
    VxD3dSceneBuffer* s = r->recording;
    // A batch left open is not part of the scene.
    if (s->open) Abandon(s, s->open);
    for (VxD3dSceneBuffer*& slot : r->ready) {
      if (!slot) {
        slot = s;
        break;
      }
    }
    s->state = vxD3DSCENE_READY;
    ++r->readyCount;
    r->recording = nullptr;
    VxD3dEventsSet(&c->events, vxD3D_EVENT_SCENE_READY);
  }
  // The ring section has been left by now. VxD3dRenderScene enters it again on this same thread
  // and would otherwise block on the mutex.
  VxD3dStatsSceneSubmitted(c->stats, plat::ClockMs());
  switch (c->presentMode) {
    case vxD3D_PRESENT_MODE_2D:
      // The 2D layer alone: the back buffer cleared, the layer's pictures, shown.
      VxD3dImageRefresh2DLayer(c);
      break;
    case vxD3D_PRESENT_MODE_SCENE:
      VxD3dRenderScene(c);
      break;
    default:
      break;
  }
  return 1;
}

uint32_t VxD3dRenderScene(VxD3dContext* c) {
  VxD3dSceneBuffer* s = VxD3dSceneTakeForDrawing(c);
  if (!s) return 0;
  // Render passes 0: this scene is not drawn at all (no clear, no present); the next once.
  const uint32_t repetitions = c->renderPasses;
  // The setting counts for one scene and then falls back to a single drawing.
  c->renderPasses = 1;
  if (repetitions == 0) {
    VxD3dSceneReleaseDrawn(c);
    return 1;
  }
  VxD3dStatsBeginFrame(c->stats);
  VxD3dSortCounts counts{};
  // Preparation and ordering run once, however often the scene is drawn below.
  VxD3dPrepareScene(s, &counts);
  if (VxD3dFrameStats* f = VxD3dStatsCurrent(c->stats)) {
    f->sortedTriangles = counts.triangles;
    f->sortBatchesIn = counts.batchesIn;
    f->sortBatchesOut = counts.batchesOut;
  }
  VxD3dOrderGroups(s);
  // When one of these is missing the scene is still prepared, counted in the statistics and
  // released, but not drawn.
  if (c->device3d && c->caps && c->stateCache && c->display) {
    for (uint32_t i = 0; i < repetitions; ++i) VxD3dDrawSceneOnce(c, s);
  }
  VxD3dStatsEndFrame(c->stats);
  VxD3dStatsSceneDrawn(c->stats, plat::ClockMs());
  VxD3dSceneReleaseDrawn(c);
  return 1;
}

// Reads the first group found with this priority, looking through the buffers in turn. An unknown
// priority gives 0, leaves out untouched and creates no group.
uint32_t VxD3dGetSortState(VxD3dContext* c, const uint32_t* priority, uint32_t* out) {
  VxD3dSceneRing* r = RingOf(c);
  if (!r || !priority || !out) return 0;
  for (uint32_t i = 0; i < r->count; ++i) {
    for (VxD3dBatchGroup* g = r->buffers[i]->groups.groups; g; g = g->next) {
      if (g->priority == *priority) {
        out[0] = g->sortKind;
        out[1] = g->sortMode;
        return 1;
      }
    }
  }
  return 0;
}

uint32_t VxD3dSetSortState(VxD3dContext* c, const uint32_t* priority, const uint32_t* value) {
  VxD3dSceneRing* r = RingOf(c);
  if (!r || !priority || !value) return 0;
  for (uint32_t i = 0; i < r->count; ++i) {
    // Written to every buffer, creating the group where needed, because the next scene may be
    // recorded in whichever buffer is available.
    VxD3dBatchGroup* g = VxD3dSceneGroup(r->buffers[i], *priority);
    if (!g) return 0;
    g->sortKind = value[0];
    g->sortMode = value[1];
  }
  return 1;
}
