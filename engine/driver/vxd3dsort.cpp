/*
 * Reorders the batch lists of a recorded scene in place. VxD3dPrepareScene sorts the groups by
 * priority, then sends each blended list to the cluster or triangle sort its group asks for,
 * opaque lists to texture grouping and stencil lists to the cluster sort. The cluster sort borrows
 * clusters from the sorter's free list and gives them back before it returns, so the sorter holds
 * no live clusters between calls. The triangle sort instead writes new batches and vertices into
 * the scene buffer's arrays. Both sorts build their result in a local list and replace the
 * caller's only on success.
 */
#include "engine/driver/vxd3dsort.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dlinmem.h"

namespace {

// Screen z of a vertex: the third float of the position, which leads every vertex.
constexpr uint32_t kZOffset = 8;
constexpr uint32_t kTexCoordBytes = 8;

uint32_t Report0(uint32_t code) {
  VxD3dReportError(code, nullptr, 0);
  return 0;
}

// Rectangles that only touch count as overlapping, so x ranges 0..1 and 1..2 meet. Depth plays no
// part, and an empty cluster matches anything because its bounds mean nothing yet.
bool Overlaps(const VxD3dCluster* c, const VxBatchBounds& b) {
  if (c->count == 0) return true;
  return b.maxX >= c->minX && c->maxX >= b.minX && b.maxY >= c->minY && c->maxY >= b.minY;
}

bool Overlaps(const VxD3dCluster* c, const VxD3dCluster* d) {
  if (c->count == 0 || d->count == 0) return true;
  return d->maxX >= c->minX && c->maxX >= d->minX && d->maxY >= c->minY && c->maxY >= d->minY;
}

// Moves a cluster from the free list, or a newly allocated one, to the front of the live list. A
// recycled cluster keeps its batch array and room but also its old bounds, which stay stale until
// the first insert or a merge overwrites them.
VxD3dCluster* Take(VxD3dClusterSorter* s) {
  VxD3dCluster* c = s->free;
  if (c) {
    s->free = c->next;
  } else {
    c = static_cast<VxD3dCluster*>(VxD3dLinearAlloc(sizeof(VxD3dCluster)));
    if (!c) return nullptr;
    std::memset(c, 0, sizeof *c);
    c->tag = vxD3D_CLUSTER_TAG;
  }
  c->count = 0;
  c->next = s->clusters;
  s->clusters = c;
  return c;
}

// Moves a live cluster to the free list without releasing memory, so later sorts can reuse its
// batch array.
void Unlink(VxD3dClusterSorter* s, VxD3dCluster* c) {
  for (VxD3dCluster** l = &s->clusters; *l; l = &(*l)->next) {
    if (*l == c) {
      *l = c->next;
      break;
    }
  }
  c->next = s->free;
  s->free = c;
}

void FreeAll(VxD3dClusterSorter* s) {
  while (s->clusters) Unlink(s, s->clusters);
}

// Grows the array in steps of 64 pointers: with room for 64, a request for 65 gives 128. A new
// cluster starts with room 0 and a null array, so its first insert comes through here too. On
// failure the cluster's array and room are left unchanged.
bool Room(VxD3dCluster* c, uint32_t n) {
  if (n <= c->room) return true;
  uint32_t room = c->room;
  while (room < n) room += vxD3D_CLUSTER_GROWTH;
  auto* a = static_cast<VxD3dBatch**>(
      VxD3dLinearResize(c->batches, room * uint32_t(sizeof(VxD3dBatch*))));
  if (!a) return false;
  c->batches = a;
  c->room = room;
  return true;
}

void Grow(VxD3dCluster* c, float minX, float maxX, float minY, float maxY, float minZ, float maxZ,
          bool first) {
  // The first box replaces the bounds instead of widening them, since a recycled cluster still
  // carries those of its previous use.
  if (first) {
    c->minX = minX, c->maxX = maxX, c->minY = minY, c->maxY = maxY, c->minZ = minZ, c->maxZ = maxZ;
    return;
  }
  c->minX = std::min(c->minX, minX);
  c->maxX = std::max(c->maxX, maxX);
  c->minY = std::min(c->minY, minY);
  c->maxY = std::max(c->maxY, maxY);
  c->minZ = std::min(c->minZ, minZ);
  c->maxZ = std::max(c->maxZ, maxZ);
}

// Keeps the array in descending minimum z and widens the bounds. With 5, 3 in the cluster, a new 3
// passes the 5, stops at the old 3 and lands between them.
bool Insert(VxD3dCluster* c, VxD3dBatch* b) {
  if (!Room(c, c->count + 1)) return false;
  const float z = b->bounds.minZ;
  uint32_t at = 0;
  // Before the first batch whose minimum z is not above ours: the newer of equals first.
  while (at < c->count && !(c->batches[at]->bounds.minZ <= z)) ++at;
  std::memmove(c->batches + at + 1, c->batches + at, size_t(c->count - at) * sizeof(VxD3dBatch*));
  c->batches[at] = b;
  const VxBatchBounds& d = b->bounds;
  Grow(c, d.minX, d.maxX, d.minY, d.maxY, d.minZ, d.maxZ, c->count == 0);
  ++c->count;
  return true;
}

// A new cluster at the front holding both, in descending minimum z (the found one's batch
// first among equals); both go back to the free clusters.
VxD3dCluster* Merge(VxD3dClusterSorter* s, VxD3dCluster* found, VxD3dCluster* cur) {
  // Take has already put the new cluster on the live list. If Room then fails it stays there, and
  // the caller's FreeAll recovers it together with the two inputs.
  VxD3dCluster* m = Take(s);
  if (!m || !Room(m, found->count + cur->count)) return nullptr;
  uint32_t i = 0, j = 0, n = 0;
  while (i < found->count || j < cur->count) {
    // An ordinary merge of two sorted runs: once one side is used up, the other supplies the rest.
    const bool fromFound =
        j >= cur->count ||
        (i < found->count && found->batches[i]->bounds.minZ >= cur->batches[j]->bounds.minZ);
    m->batches[n++] = fromFound ? found->batches[i++] : cur->batches[j++];
  }
  m->count = n;
  m->minX = std::min(found->minX, cur->minX);
  m->maxX = std::max(found->maxX, cur->maxX);
  m->minY = std::min(found->minY, cur->minY);
  m->maxY = std::max(found->maxY, cur->maxY);
  m->minZ = std::min(found->minZ, cur->minZ);
  m->maxZ = std::max(found->maxZ, cur->maxZ);
  Unlink(s, found);
  Unlink(s, cur);
  return m;
}

}  // namespace

VxD3dClusterSorter* VxD3dClusterSorterCreate() {
  auto* s = static_cast<VxD3dClusterSorter*>(VxD3dLinearAlloc(sizeof(VxD3dClusterSorter)));
  if (!s) return nullptr;
  s->tag = vxD3D_CLUSTER_SORTER_TAG;
  s->clusters = s->free = nullptr;
  return s;
}

void VxD3dClusterSorterDestroy(VxD3dClusterSorter* s) {
  if (!s) return;
  // Moving every live cluster to the free list first lets the single walk below release them all.
  FreeAll(s);
  for (VxD3dCluster* c = s->free; c;) {
    VxD3dCluster* next = c->next;
    VxD3dLinearFree(c->batches);
    c->tag = 0;
    VxD3dLinearFree(c);
    c = next;
  }
  s->tag = 0;
  VxD3dLinearFree(s);
}

// Puts each batch into the first cluster its rectangle meets, or a new one, then merges clusters
// until no live cluster overlaps the changed one. Batches whose rectangles don't meet, directly or
// through others, stay in separate clusters and are not compared in depth.
uint32_t VxD3dClusterSort(VxD3dClusterSorter* s, VxD3dBatchList* list, uint32_t mode) {
  if (!s || !list) return 0;
  for (VxD3dBatch* b = list->first; b; b = b->next) {
    VxD3dCluster* cur = nullptr;
    for (VxD3dCluster* c = s->clusters; c && !cur; c = c->next) {
      if (Overlaps(c, b->bounds)) cur = c;
    }
    if (!cur) cur = Take(s);
    if (!cur || !Insert(cur, b)) {
      FreeAll(s);
      return 0;
    }
    // One insert can join several clusters, and each merge widens the rectangle, so the search
    // starts again every time. With clusters at x 0..1 and 2..3 and the same y range, a batch at
    // 1..2 joins the first one found, then pulls in the other.
    for (;;) {
      VxD3dCluster* other = nullptr;
      for (VxD3dCluster* c = s->clusters; c && !other; c = c->next) {
        if (c != cur && Overlaps(c, cur)) other = c;
      }
      if (!other) break;
      cur = Merge(s, other, cur);
      if (!cur) {
        FreeAll(s);
        return 0;
      }
    }
  }
  // The batches' links are rebuilt only now, because the loop above still walks the original list
  // through them.
  VxD3dBatchList out{};
  for (VxD3dCluster* c = s->clusters; c; c = c->next) {
    for (uint32_t i = 0; i < c->count; ++i) {
      if (mode == vxD3DSORT_FAR_FIRST) {
        VxD3dBatchListAppend(&out, c->batches[i]);
      } else {
        VxD3dBatchListPushFront(&out, c->batches[i]);
      }
    }
  }
  *list = out;
  FreeAll(s);
  return 1;
}

namespace {

// Vertex numbers are 32-bit, so a batch beyond 65,535 vertices sorts without wrapping.
struct SortKey {
  // Vertex numbers within the source batch.
  uint32_t v[3];
  VxD3dBatch* batch;
  float depth;
};

bool IsList(const VxD3dBatch* b) { return (b->kind & 0xFFFF) == vxPRIM_TRIANGLE_LIST; }

// Leftover vertices or indices are dropped: 8 indices give 2 triangles.
uint32_t ListTriangles(const VxD3dBatch* b) {
  if (!IsList(b)) return 0;
  return ((b->kind & vxPRIM_INDEXED) ? b->indexCount : b->vertexCount) / 3;
}

float ZOf(const VxD3dBatch* b, uint32_t stride, uint32_t v) {
  float z;
  std::memcpy(&z, b->vertices + size_t(v) * stride + kZOffset, sizeof z);
  return z;
}

// The extra texture-coordinate set of a batch (the one set outside its first pass), or null.
uint8_t* ExtraSet(const VxD3dBatch* b) {
  // The set's slot equals the number of stages in the first pass: with 2 stages in all and 1 in
  // the first pass, it is slot 1. When the first pass takes both stages there is no extra set.
  return b->stages.stageCount > b->passes[0].stageCount ? b->extraTexCoords[b->passes[0].stageCount]
                                                        : nullptr;
}

// A run of keys as one new non-indexed triangle list; null when memory runs out.
VxD3dBatch* RunBatch(VxD3dSceneBuffer* s, SortKey* const* keys, uint32_t n) {
  const VxD3dBatch* first = keys[0]->batch;
  const uint32_t vertices = 3 * n;
  // Room is reserved in all the arrays before anything is committed. If a later reservation fails,
  // the earlier ones are closed with 0 elements kept, so no array is left with a reservation open.
  auto* b = reinterpret_cast<VxD3dBatch*>(VxD3dArrayReserve(&s->batches, 1));
  if (!b) return nullptr;
  uint8_t* v = VxD3dArrayReserve(&s->vertices, vertices);
  if (!v) {
    VxD3dArrayCommit(&s->batches, 0, nullptr);
    return nullptr;
  }
  uint8_t* e = nullptr;
  const bool extra = ExtraSet(first) != nullptr;
  if (extra && !(e = VxD3dArrayReserve(&s->extraTexCoords, vertices))) {
    VxD3dArrayCommit(&s->vertices, 0, nullptr);
    VxD3dArrayCommit(&s->batches, 0, nullptr);
    return nullptr;
  }
  v = VxD3dArrayCommit(&s->vertices, vertices, nullptr);
  if (extra) e = VxD3dArrayCommit(&s->extraTexCoords, vertices, nullptr);
  VxD3dArrayCommit(&s->batches, 1, nullptr);
  *b = *first;
  // The copy inherits textures, state and passes from the run's first source batch, but its
  // geometry is now plain vertices, so everything that describes indices is cleared.
  b->flags &= ~uint32_t(vxD3DBATCH_MADE_INDEXED);
  b->kind = vxPRIM_TRIANGLE_LIST;
  b->vertexCount = vertices;
  b->vertices = v;
  b->indexCount = 0;
  b->indices = nullptr;
  b->extraTexCoords[0] = b->extraTexCoords[1] = nullptr;
  if (extra) b->extraTexCoords[first->passes[0].stageCount] = e;
  b->prev = b->next = nullptr;
  const uint32_t stride = s->vertexSize;
  for (uint32_t k = 0; k < n; ++k) {
    const SortKey* key = keys[k];
    const uint8_t* from = key->batch->vertices;
    const uint8_t* fromExtra = ExtraSet(key->batch);
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t at = 3 * k + i;
      std::memcpy(v + size_t(at) * stride, from + size_t(key->v[i]) * stride, stride);
      if (e && fromExtra)
        std::memcpy(e + size_t(at) * kTexCoordBytes, fromExtra + size_t(key->v[i]) * kTexCoordBytes,
                    kTexCoordBytes);
    }
  }
  return b;
}

}  // namespace

// Cuts the triangle lists into single triangles, sorts those by depth across batch borders, and
// rebuilds batches from neighbours that share a state set.
uint32_t VxD3dDepthSort(VxD3dSceneBuffer* s, VxD3dBatchList* list, uint32_t mode,
                        VxD3dSortCounts* counts) {
  if (!s || !list) return 0;
  uint64_t triangles = 0;
  uint32_t batchesIn = 0;
  for (const VxD3dBatch* b = list->first; b; b = b->next) {
    triangles += ListTriangles(b);
    ++batchesIn;
  }
  // The total is 64-bit, so a huge scene is refused here before the sizes are narrowed to 32 bits
  // for the allocator.
  if (triangles * sizeof(SortKey) > 0x7FFFFFFFu) return Report0(vxD3DERR_OUT_OF_MEMORY);
  const uint32_t n = uint32_t(triangles);
  auto* keys = static_cast<SortKey*>(VxD3dLinearAlloc(uint32_t(n * sizeof(SortKey))));
  // Sorting pointers moves far less memory than sorting the keys themselves.
  auto* order = static_cast<SortKey**>(VxD3dLinearAlloc(uint32_t(n * sizeof(SortKey*))));
  if (!keys || !order) {
    VxD3dLinearFree(order);
    VxD3dLinearFree(keys);
    return 0;
  }
  const uint32_t stride = s->vertexSize;
  uint32_t k = 0;
  for (VxD3dBatch* b = list->first; b; b = b->next) {
    const uint32_t t = ListTriangles(b);
    const bool indexed = b->kind & vxPRIM_INDEXED;
    for (uint32_t i = 0; i < t; ++i) {
      SortKey& key = keys[k];
      for (uint32_t j = 0; j < 3; ++j) key.v[j] = indexed ? b->indices[3 * i + j] : 3 * i + j;
      key.batch = b;
      // The sum of the three z values orders triangles just as their average would, without the
      // division.
      key.depth = ZOf(b, stride, key.v[0]) + ZOf(b, stride, key.v[1]) + ZOf(b, stride, key.v[2]);
      // A depth that is not a number sorts as the nearest, so the order stays total.
      if (std::isnan(key.depth)) key.depth = -FLT_MAX;
      order[k] = &key;
      ++k;
    }
  }
  // By the sign of the depth difference; equal depths keep their submission order.
  if (mode == vxD3DSORT_FAR_FIRST) {
    std::stable_sort(order, order + n,
                     [](const SortKey* a, const SortKey* b) { return a->depth > b->depth; });
  } else {
    std::stable_sort(order, order + n,
                     [](const SortKey* a, const SortKey* b) { return a->depth < b->depth; });
  }
  VxD3dBatchList out{};
  bool ok = true;
  // Only neighbours in depth order are joined, since joining across another state set would break
  // that order. State sets A A B A therefore become three batches: A A, B and A.
  for (uint32_t i = 0; i < n && ok;) {
    uint32_t j = i + 1;
    while (j < n && order[j]->batch->stateSet == order[i]->batch->stateSet) ++j;
    VxD3dBatch* b = RunBatch(s, order + i, j - i);
    if (b)
      VxD3dBatchListAppend(&out, b);
    else
      ok = false;
    i = j;
  }
  VxD3dLinearFree(order);
  VxD3dLinearFree(keys);
  if (!ok) return 0;
  // The old batches stay in the buffer, undrawn, until the frame ends.
  *list = out;
  // The counts are added to, so one record can gather the totals of several groups.
  if (counts) {
    counts->triangles += n;
    counts->batchesIn += batchesIn;
    counts->batchesOut += out.count;
  }
  return 1;
}

// Takes the first batch left, then pulls every match behind it: A B A C B becomes A A B B C. The
// time is quadratic in the number of different texture combinations.
void VxD3dTextureGroup(VxD3dBatchList* list) {
  if (!list) return;
  VxD3dBatchList out{};
  while (VxD3dBatch* f = list->first) {
    VxD3dBatchListRemove(list, f);
    VxD3dBatchListAppend(&out, f);
    for (VxD3dBatch* b = list->first; b;) {
      // Saved first, because moving the batch to the other list rewrites its links.
      VxD3dBatch* next = b->next;
      bool same = b->needsBlending == f->needsBlending && b->textureCount == f->textureCount;
      for (uint32_t i = 0; same && i < f->textureCount && i < 2; ++i)
        same = b->textures[i] == f->textures[i];
      if (same) {
        VxD3dBatchListRemove(list, b);
        VxD3dBatchListAppend(&out, b);
      }
      b = next;
    }
  }
  *list = out;
}

// Relinks the groups by insertion into ascending priority, then sorts each group's lists on their
// own. A blended list with neither sort kind keeps its submission order.
void VxD3dPrepareScene(VxD3dSceneBuffer* s, VxD3dSortCounts* counts) {
  if (!s) return;
  // Groups in ascending priority (unsigned); equal priorities cannot occur.
  VxD3dBatchGroup* sorted = nullptr;
  for (VxD3dBatchGroup* g = s->groups.groups; g;) {
    VxD3dBatchGroup* next = g->next;
    VxD3dBatchGroup** at = &sorted;
    while (*at && (*at)->priority < g->priority) at = &(*at)->next;
    g->next = *at;
    *at = g;
    g = next;
  }
  s->groups.groups = sorted;
  for (VxD3dBatchGroup* g = s->groups.groups; g; g = g->next) {
    // The sort results are not checked: a failed sort leaves its list in submission order, and the
    // scene goes on with that.
    if (g->blended.count && g->sortKind == vxD3DSORT_CLUSTER) {
      VxD3dClusterSort(s->sorter, &g->blended, g->sortMode);
    } else if (g->blended.count && g->sortKind == vxD3DSORT_TRIANGLE) {
      VxD3dDepthSort(s, &g->blended, g->sortMode, counts);
    }
    if (g->opaque.count) VxD3dTextureGroup(&g->opaque);
    // Mode 0 is not vxD3DSORT_FAR_FIRST, so the result runs in ascending minimum z within each
    // cluster.
    if (g->stencil.count) VxD3dClusterSort(s->sorter, &g->stencil, 0);
  }
}
