/*
 * Gives a sector world precomputed visibility and picks its visible sectors from that data. A load
 * builds an empty grid over the world's bounds, reads the points from their chunk, sizes the
 * sector buffer and sorts the points into grid cells; after that visitVisible is switched to
 * VisitPVS. On a collect message VisitPVS finds the nearest point, filters its sectors through the
 * frustum and keeps them in the buffer, which the render message replays. The sector tree must be
 * in place before a load and stay unchanged while the data is in use.
 */
#include "engine/runtime/world/vxpvs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxcamera.h"
#include "engine/runtime/objects/vxlandscape.h"

namespace {

bool g_open = false;

// The cast relies on base being the first member of VxPVSWorld, so both pointers have the same
// address. A null world or one of another kind gives null, which the callers test.
VxPVSWorld* AsPVS(VxSWorld* w) {
  return w && w->kind == vxWORLD_KIND_PVS ? reinterpret_cast<VxPVSWorld*>(w) : nullptr;
}

// Gives zeroed memory, or null when count is zero, the size passes 0x7FFFFFFF bytes or the
// allocation fails. Where zero is a legal count the caller must tell the two apart, as ReadPoints
// does.
template <typename T>
T* Allocate(uint64_t count, const char* what) {
  if (!count) return nullptr;
  uint64_t bytes = count * sizeof(T);
  if (bytes > 0x7FFFFFFFu) return nullptr;
  auto* p = static_cast<T*>(VX_MEM_ALLOCATE(uint32_t(bytes), what));
  if (p) std::memset(static_cast<void*>(p), 0, size_t(bytes));
  return p;
}

void FreeGrid(VxPVSWorld* w) {
  if (w->grid) {
    for (uint32_t i = 0; i < w->cellCount; ++i)
      if (w->grid[i].points) VxMemFree(w->grid[i].points);
    VxMemFree(w->grid);
  }
  w->grid = nullptr;
  w->cellCount = 0;
}

void FreePoints(VxPVSPoint* points, uint32_t count) {
  if (!points) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (points[i].sectors) VxMemFree(points[i].sectors);
    if (points[i].references) VxMemFree(points[i].references);
  }
  VxMemFree(points);
}

// Puts the world back to its state before a load, for a reload as well as a failed load.
// visitVisible is reset here because VisitPVS without a grid would report no sectors at all.
void FreeData(VxPVSWorld* w) {
  FreeGrid(w);
  FreePoints(w->points, w->pointCount);
  w->points = nullptr;
  w->pointCount = 0;
  if (w->buffer) VxMemFree(w->buffer);
  w->buffer = nullptr;
  w->bufferCount = w->bufferCapacity = 0;
  w->loaded = 0;
  w->base.visitVisible = VxSWorldTreeVisitVisible;
}

float Axis(const VxVector& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

// Truncated, clamped to the grid; positions off the grid (or not numbers) take the border.
uint32_t CellOn(const VxPVSWorld* w, const VxVector& p, int k) {
  float f = (Axis(p, k) - Axis(w->origin, k)) / w->cellSize[k];
  // Written as a negated comparison so that NaN lands here too; it would fail both ordinary tests
  // and reach the conversion to integer.
  if (!(f >= 1.0f)) return 0;
  if (f >= float(w->cells[k])) return w->cells[k] - 1;
  uint32_t i = uint32_t(f);
  return i < w->cells[k] ? i : w->cells[k] - 1;
}

// x runs fastest, then y, then z. In a 25 by 1 by 25 grid a layer has 25 cells, so cell (3, 0, 2)
// is 2 * 25 + 0 + 3 = 53.
uint32_t CellIndex(const VxPVSWorld* w, uint32_t ix, uint32_t iy, uint32_t iz) {
  return iz * w->cellsPerLayer + iy * w->cells[0] + ix;
}

// Sets the grid's shape and allocates its cells, still empty. The grid pointer is overwritten, so
// an earlier grid must have been freed. Requests below 1 count as 1.
bool BuildGrid(VxPVSWorld* w, const int32_t requested[3]) {
  VxBBox b;
  VxSWorldGetBounds(&w->base, &b);
  w->extent = {b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z};
  w->origin = b.min;
  uint64_t total = 1;
  for (int k = 0; k < 3; ++k) {
    int32_t n = requested[k] < 1 ? 1 : requested[k];
    uint32_t cells = uint32_t(n) > vxPVS_MAX_CELLS ? vxPVS_MAX_CELLS : uint32_t(n);
    w->cells[k] = cells;
    // The added unit keeps the far edge inside the last cell and gives a world that is flat at
    // height 0 a cell size above zero. Bounds of 0 to 99 in 25 cells give a size of 100 / 25 = 4,
    // and a point at 99 falls at 24.75, in cell 24.
    w->cellSize[k] = (Axis(b.max, k) + 1.0f - Axis(b.min, k)) / float(cells);
    total *= cells;
    if (total > vxPVS_MAX_CELLS) {
      VxErrorReport("PVS: a grid of more than %u cells is refused", vxPVS_MAX_CELLS);
      return false;
    }
  }
  w->cellsPerLayer = w->cells[0] * w->cells[1];
  w->cellCount = uint32_t(total);
  w->grid = Allocate<VxPVSGridCell>(total, "Grid pool");
  if (!w->grid) {
    w->cellCount = 0;
    return false;
  }
  return true;
}

// The first pass counts the points per cell so that an occupied cell gets an array of the exact
// size; count then restarts at zero and serves as the write position of the second pass. The cells
// point into w->points, which must not be freed while the grid is in use.
bool FillGrid(VxPVSWorld* w) {
  auto cellOf = [w](const VxPVSPoint& p) {
    return CellIndex(w, CellOn(w, p.position, 0), CellOn(w, p.position, 1),
                     CellOn(w, p.position, 2));
  };
  for (uint32_t i = 0; i < w->pointCount; ++i) ++w->grid[cellOf(w->points[i])].count;
  for (uint32_t c = 0; c < w->cellCount; ++c) {
    VxPVSGridCell& cell = w->grid[c];
    if (!cell.count) continue;
    cell.points = Allocate<VxPVSPoint*>(cell.count, "GridBoxes pointers");
    if (!cell.points) return false;
    cell.count = 0;
  }
  for (uint32_t i = 0; i < w->pointCount; ++i) {
    VxPVSGridCell& cell = w->grid[cellOf(w->points[i])];
    cell.points[cell.count++] = &w->points[i];
  }
  return true;
}

// The largest number of sectors one collection can report: a point's own and those of the
// points it refers to.
bool MakeBuffer(VxPVSWorld* w) {
  uint64_t capacity = 0;
  for (uint32_t i = 0; i < w->pointCount; ++i) {
    const VxPVSPoint& p = w->points[i];
    uint64_t n = p.sectorCount;
    // Needs the point pointers that ReadPoints resolves at its end. A point with 10 sectors that
    // refers to points with 4 and 6 needs room for 20.
    for (uint32_t r = 0; r < p.referenceCount; ++r) n += p.references[r].point->sectorCount;
    capacity = std::max(capacity, n);
    if (capacity > vxPVS_MAX_BUFFER) {
      VxErrorReport("PVS: point %u would report more than %u sectors", i, vxPVS_MAX_BUFFER);
      return false;
    }
  }
  if (!capacity) {
    VxErrorReport("PVS: no point sees any sector");
    return false;
  }
  w->buffer = Allocate<VxAtomicSector*>(capacity, "Buffer for rendering sectors");
  if (!w->buffer) return false;
  w->bufferCapacity = uint32_t(capacity);
  w->bufferCount = 0;
  return true;
}

// Leaves in pre-order, sorted by id (stable), for the id lookups of a load.
struct SectorIndex {
  VxAtomicSector** leaves = nullptr;
  uint32_t count = 0;
  ~SectorIndex() {
    if (leaves) VxMemFree(leaves);
  }
  bool Build(VxSWorld* world) {
    VxSWorldForAllSectors(
        world, [](void*, void* n, void*) { return ++*static_cast<uint32_t*>(n), 2; }, &count,
        nullptr);
    if (!count) return true;
    leaves = Allocate<VxAtomicSector*>(count, "PVS sector index");
    if (!leaves) return false;
    uint32_t n = 0;
    struct Fill {
      VxAtomicSector** out;
      uint32_t* n;
      uint32_t max;
    } fill{leaves, &n, count};
    VxSWorldForAllSectors(
        world,
        [](void* s, void* f, void*) {
          auto* fl = static_cast<Fill*>(f);
          if (*fl->n < fl->max) fl->out[(*fl->n)++] = static_cast<VxAtomicSector*>(s);
          return 2;
        },
        &fill, nullptr);
    std::stable_sort(leaves, leaves + n, [](const VxAtomicSector* a, const VxAtomicSector* b) {
      return a->id < b->id;
    });
    count = n;
    return true;
  }
  // Of several leaves with one id the first in pre-order is returned, since the sort kept their
  // order and lower_bound stops at the first match.
  VxAtomicSector* Find(uint32_t id) const {
    VxAtomicSector** end = leaves + count;
    VxAtomicSector** it = std::lower_bound(
        leaves, end, id, [](const VxAtomicSector* s, uint32_t v) { return s->id < v; });
    return it != end && (*it)->id == id ? *it : nullptr;
  }
};

// Reads n words within the chunk.
bool ReadWords(VxStream* s, uint32_t* out, uint64_t n, uint32_t end) {
  uint32_t pos;
  // The position is compared with end before the subtraction, which could wrap otherwise. Passing
  // the test also keeps 4 * n within 32 bits for the cast below.
  if (!VxStreamTell(s, &pos) || pos > end || uint64_t(end - pos) < 4 * n) return false;
  if (!n) return true;
  auto* bytes = reinterpret_cast<uint8_t*>(out);
  if (VxStreamRead(s, bytes, uint32_t(4 * n)) != 1) return false;
  for (uint64_t i = 0; i < n; ++i) out[i] = VxLoadU32(bytes + 4 * i);
  return true;
}

// Reads the count, then for each point a 32-byte record followed by its sector ids and point
// indices. The array goes into w->points before the loop, and a table's count is set once its
// words are read, so after a failure FreePoints can release what exists. Words 5 and 7 of the
// record are not used.
bool ReadPoints(VxStream* s, VxPVSWorld* w, uint32_t end) {
  uint32_t count;
  if (!ReadWords(s, &count, 1, end)) return false;
  uint32_t pos;
  if (!VxStreamTell(s, &pos)) return false;
  if (uint64_t(count) * vxPVS_POINT_RECORD_BYTES > end - pos) {
    VxErrorReport("PVS: %u points do not fit their chunk", count);
    return false;
  }
  SectorIndex index;
  if (!index.Build(&w->base)) return false;
  VxPVSPoint* points = Allocate<VxPVSPoint>(count, "PVS pool memory");
  if (count && !points) return false;
  w->points = points;
  w->pointCount = count;
  uint32_t* words = nullptr;
  bool ok = true;
  for (uint32_t i = 0; ok && i < count; ++i) {
    VxPVSPoint& p = points[i];
    uint32_t r[8];
    if (!ReadWords(s, r, 8, end)) {
      ok = false;
      break;
    }
    p.reserved = r[0];
    p.position = {VxBitsFloat(r[1]), VxBitsFloat(r[2]), VxBitsFloat(r[3])};
    // A point at no number would win every nearest search that meets it first.
    if (!VxVectorIsFinite(p.position)) {
      VxErrorReport("PVS: point %u is not at a finite position", i);
      ok = false;
      break;
    }
    if (!VxStreamTell(s, &pos)) {
      ok = false;
      break;
    }
    // Both tables come from the chunk: their counts must fit what is left of it.
    if ((uint64_t(r[4]) + r[6]) * 4 > end - pos) {
      VxErrorReport("PVS: point %u lists more sectors and points than its chunk holds", i);
      ok = false;
      break;
    }
    uint64_t most = std::max(r[4], r[6]);
    if (most) {
      if (words) VxMemFree(words);
      words = Allocate<uint32_t>(most, "PVS point words");
      if (!words) {
        ok = false;
        break;
      }
    }
    if (r[4]) {
      p.sectors = Allocate<VxAtomicSector*>(r[4], "PVS point - sector pool memory");
      if (!p.sectors || !ReadWords(s, words, r[4], end)) {
        ok = false;
        break;
      }
      p.sectorCount = r[4];
      for (uint32_t k = 0; k < r[4]; ++k) p.sectors[k] = index.Find(words[k]);
    }
    if (r[6]) {
      p.references = Allocate<VxPVSReference>(r[6], "PVS point - refernce pool memory");
      if (!p.references || !ReadWords(s, words, r[6], end)) {
        ok = false;
        break;
      }
      p.referenceCount = r[6];
      for (uint32_t k = 0; k < r[6]; ++k) {
        if (words[k] >= count) {
          VxErrorReport("PVS: point %u refers to point %u of %u", i, words[k], count);
          ok = false;
          break;
        }
        p.references[k].index = words[k];
      }
    }
  }
  if (words) VxMemFree(words);
  if (!ok) return false;
  // A point may refer to a later one. This pass fills in the pointers that MakeBuffer and VisitPVS
  // follow without a null test.
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t k = 0; k < points[i].referenceCount; ++k)
      points[i].references[k].point = &points[points[i].references[k].index];
  return true;
}

// The grid needs just the tree's bounds, while MakeBuffer and FillGrid need the points the chunk
// brings. Nothing is undone here on failure: the landscape handler calls FreeData beforehand and
// again when this answers false.
bool Load(VxPVSWorld* w, const VxPVSLoadRecord* record) {
  if (!record || !record->fileName || !BuildGrid(w, record->cells)) return false;
  VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, const_cast<char*>(record->fileName));
  if (!s) {
    VxErrorReport("PVS: unable to open \"%s\"", record->fileName);
    return false;
  }
  bool ok = VxBioFindChunk(s, vxPVS_CHUNK_ID) && VxBioReadChunk(s, vxPVS_CHUNK_ID, w, nullptr) == 1;
  VxStreamClose(s, nullptr);
  if (!ok) {
    VxErrorReport("PVS: no visibility data in \"%s\"", record->fileName);
    return false;
  }
  return MakeBuffer(w) && FillGrid(w);
}

bool InBuffer(const VxPVSWorld* w, uint32_t before, const VxAtomicSector* s) {
  for (uint32_t i = 0; i < before; ++i)
    if (w->buffer[i] == s) return true;
  return false;
}

// In pass mode 1 the buffer is replayed and the camera ignored, so rendering repeats the last
// collection. Otherwise sectors are gathered afresh, from the nearest point's own list and then
// from those of the points it refers to, and each is stored before its callback runs. An answer
// other than 2 ends the visit with 0, whereas the tree walk ends on 1 alone.
int VisitPVS(VxSWorld* world, VxFrame* camera, VxSectorCallback callback, void* a, void* b) {
  VxPVSWorld* w = AsPVS(world);
  if (!w || !callback) return 0;
  if (w->passMode == 1) {
    for (uint32_t i = 0; i < w->bufferCount; ++i)
      if (callback(w->buffer[i], a, b) != 2) return 0;
    return 1;
  }
  // Emptied before the camera is examined, so a collection without one leaves nothing for the
  // render pass to repeat.
  w->bufferCount = 0;
  const VxCameraData* data = camera ? VxCameraGetData(camera) : nullptr;
  if (!data) return 0;
  VxPVSPoint* p = VxPVSWorldFindNearest(w, &camera->world.pos);
  if (!p) return 1;
  for (uint32_t list = 0; list <= p->referenceCount; ++list) {
    const VxPVSPoint* q = list == 0 ? p : p->references[list - 1].point;
    // Marks where this list starts: a sector is compared with what earlier lists contributed, not
    // with its own list. If the nearest point kept sectors A and B and a referred point lists B
    // and C, B is skipped.
    uint32_t begun = w->bufferCount;
    for (uint32_t k = 0; k < q->sectorCount; ++k) {
      VxAtomicSector* s = q->sectors[k];
      if (!s || InBuffer(w, begun, s) || !VxFrustumTestBox(&data->frustum, &s->box)) continue;
      if (w->bufferCount >= w->bufferCapacity) return 0;
      w->buffer[w->bufferCount++] = s;
      if (callback(s, a, b) != 2) return 0;
    }
  }
  return 1;
}

// The cells of the block [lo, hi] that are not in the block [ilo, ihi] (none inside when
// inner is false), x outer, y middle, z inner; a strictly nearer point replaces the best.
void SearchBlock(VxPVSWorld* w, const VxVector& pos, const uint32_t lo[3], const uint32_t hi[3],
                 const uint32_t ilo[3], const uint32_t ihi[3], bool inner, VxPVSPoint** best,
                 float* bestDistance) {
  for (uint32_t x = lo[0]; x <= hi[0]; ++x)
    for (uint32_t y = lo[1]; y <= hi[1]; ++y)
      for (uint32_t z = lo[2]; z <= hi[2]; ++z) {
        if (inner && x >= ilo[0] && x <= ihi[0] && y >= ilo[1] && y <= ihi[1] && z >= ilo[2] &&
            z <= ihi[2])
          continue;
        const VxPVSGridCell& cell = w->grid[CellIndex(w, x, y, z)];
        for (uint32_t i = 0; i < cell.count; ++i) {
          const VxVector& q = cell.points[i]->position;
          float dx = q.x - pos.x, dy = q.y - pos.y, dz = q.z - pos.z;
          float d = std::sqrt(dx * dx + dy * dy + dz * dz);
          if (!*best || d < *bestDistance) {
            *best = cell.points[i];
            *bestDistance = d;
          }
        }
      }
}

}  // namespace

int VxPVSWorldSystemOpen() {
  if (g_open) return 1;
  if (!VxSWorldSystemOpenWith(VxPVSWorldCreateRecord)) return 0;
  VxBioRegisterChunk(vxBIO_SIZE, vxPVS_CHUNK_ID, VxPVSChunkSize);
  VxBioRegisterChunk(vxBIO_WRITE, vxPVS_CHUNK_ID, VxPVSChunkWrite);
  VxBioRegisterChunk(vxBIO_READ, vxPVS_CHUNK_ID, VxPVSChunkRead);
  g_open = true;
  return 1;
}

int VxPVSWorldSystemClose() {
  if (!g_open) return 1;
  VxBioUnregisterChunk(vxBIO_SIZE, vxPVS_CHUNK_ID, VxPVSChunkSize);
  VxBioUnregisterChunk(vxBIO_WRITE, vxPVS_CHUNK_ID, VxPVSChunkWrite);
  VxBioUnregisterChunk(vxBIO_READ, vxPVS_CHUNK_ID, VxPVSChunkRead);
  VxSWorldSystemClose();
  g_open = false;
  return 1;
}

// The whole record is zeroed, so there are no points, grid or buffer and the pass mode is
// collecting. The world starts with the tree walks, and the kind is what lets AsPVS accept it.
VxSWorld* VxPVSWorldCreateRecord() {
  auto* w =
      static_cast<VxPVSWorld*>(VX_MEM_ALLOCATE(sizeof(VxPVSWorld), "PVS sector world structure"));
  if (!w) return nullptr;
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  w->base.visitVisible = VxSWorldTreeVisitVisible;
  w->base.visitBox = VxSWorldTreeVisitBox;
  w->base.kind = vxWORLD_KIND_PVS;
  return &w->base;
}

void VxPVSWorldFreeData(VxSWorld* world) {
  if (VxPVSWorld* w = AsPVS(world)) FreeData(w);
}

// Searches the position's cell and its neighbours, then wider blocks. The answer is the nearest
// point of the first block that has any; null means no data or an empty grid. In a 25 by 1 by 25
// grid a camera in cell (0, 0, 24) tries x 0 to 1 and z 23 to 24, then x 0 to 2 and z 22 to 24.
VxPVSPoint* VxPVSWorldFindNearest(VxPVSWorld* w, const VxVector* position) {
  if (!w || !position || !w->grid || !w->cellCount) return nullptr;
  const VxVector& pos = *position;
  uint32_t c[3], lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = CellOn(w, pos, k);
    lo[k] = c[k] > 0 ? c[k] - 1 : 0;
    hi[k] = c[k] + 1 < w->cells[k] ? c[k] + 1 : w->cells[k] - 1;
  }
  VxPVSPoint* best = nullptr;
  float bestDistance = 0;
  SearchBlock(w, pos, lo, hi, lo, hi, false, &best, &bestDistance);
  // Widened shell by shell (not along y when the grid has one layer) until a point turns up
  // or the block covers the grid.
  const int axes = w->cells[1] == 1 ? 2 : 3;
  const int order[3] = {0, 2, 1};
  while (!best) {
    uint32_t nlo[3] = {lo[0], lo[1], lo[2]}, nhi[3] = {hi[0], hi[1], hi[2]};
    bool grew = false;
    for (int a = 0; a < axes; ++a) {
      int k = order[a];
      if (nlo[k] > 0) --nlo[k], grew = true;
      if (nhi[k] + 1 < w->cells[k]) ++nhi[k], grew = true;
    }
    if (!grew) break;
    SearchBlock(w, pos, nlo, nhi, lo, hi, true, &best, &bestDistance);
    std::memcpy(lo, nlo, sizeof lo);
    std::memcpy(hi, nhi, sizeof hi);
  }
  return best;
}

void VxPVSGetGridParameters(int32_t cells[3]) {
  cells[0] = vxPVS_DEFAULT_CELLS_X;
  cells[1] = vxPVS_DEFAULT_CELLS_Y;
  cells[2] = vxPVS_DEFAULT_CELLS_Z;
  VxTableKey key{0, "PVS loading parametrs"};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (!VxTableFindSection(1, &key, &table, &row)) return;
  for (int k = 0; k < 3; ++k) {
    int32_t v = 0;
    // The x, y and z counts come from column 0 of the three rows after the one found. A value that
    // cannot be read or is below 1 keeps the default.
    if (VxTableGetInt32(table, row + 1 + k, 0, &v) == 1 && v >= 1) cells[k] = v;
  }
  VxTableRelease(table);
}

int VxPVSWorldLoadPVS(VxObject* landscape, const char* fileName) {
  VxPVSLoadRecord record{};
  VxPVSGetGridParameters(record.cells);
  record.fileName = fileName;
  if (landscape)
    VxObjectSend(landscape, vxOBJMSG_PVS_LOAD, reinterpret_cast<uintptr_t>(&record), 0);
  return 1;
}

// Adds the load message and the pass mode to the sector world's handler. passMode is set before
// the message is passed on, because the visitVisible call made there gathers or replays according
// to it. A load message stops here. While the system is closed the answer is 2 and nothing is
// touched.
uint32_t VxPVSWorldLandscapeHandler(VxObject* object, uint32_t message, uintptr_t arg1,
                                    uintptr_t arg2) {
  if (!g_open) return 2;
  auto* l = reinterpret_cast<VxLandscape*>(object);
  VxPVSWorld* w = l ? AsPVS(static_cast<VxSWorld*>(l->world)) : nullptr;
  switch (message) {
    case vxOBJMSG_PVS_LOAD:
      if (!w) return 0;
      // A second load replaces the data of the first; a failed one leaves the tree walks.
      FreeData(w);
      if (Load(w, reinterpret_cast<const VxPVSLoadRecord*>(arg1))) {
        w->loaded = 1;
        w->base.visitVisible = VisitPVS;
      } else {
        FreeData(w);
      }
      return 0;
    case vxOBJMSG_LANDSCAPE_COLLECT:
      if (w) w->passMode = 0;
      break;
    case vxOBJMSG_RENDER:
      if (w) w->passMode = 1;
      break;
    default:
      break;
  }
  return VxSWorldLandscapeHandler(object, message, arg1, arg2);
}

// ---- the PVS chunk -------------------------------------------------------------------------

int32_t VxPVSChunkSize(void* target, void* object, void*) {
  VxPVSWorld* w = AsPVS(static_cast<VxSWorld*>(object));
  if (!target || !w) return 0;
  // The sum has to match what VxPVSChunkWrite emits. One point with 3 sectors and 1 reference
  // takes 4 + 32 + 12 + 4 = 52 bytes.
  uint64_t n = 4;
  for (uint32_t i = 0; i < w->pointCount; ++i)
    n += vxPVS_POINT_RECORD_BYTES + 4ull * w->points[i].sectorCount +
         4ull * w->points[i].referenceCount;
  if (n > 0xFFFFFFF0u) return 0;
  *static_cast<uint32_t*>(target) = uint32_t(n);
  return 1;
}

int32_t VxPVSChunkWrite(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  VxPVSWorld* w = AsPVS(static_cast<VxSWorld*>(object));
  if (!s || !w) return 0;
  uint8_t b[vxPVS_POINT_RECORD_BYTES];
  VxStoreU32(b, w->pointCount);
  if (!VxStreamWrite(s, b, 4)) return 0;
  for (uint32_t i = 0; i < w->pointCount; ++i) {
    const VxPVSPoint& p = w->points[i];
    std::memset(b, 0, sizeof b);
    VxStoreU32(b, p.reserved);
    VxStoreU32(b + 4, VxFloatBits(p.position.x));
    VxStoreU32(b + 8, VxFloatBits(p.position.y));
    VxStoreU32(b + 12, VxFloatBits(p.position.z));
    VxStoreU32(b + 16, p.sectorCount);
    VxStoreU32(b + 24, p.referenceCount);
    if (!VxStreamWrite(s, b, sizeof b)) return 0;
    // An entry whose id matched no sector keeps no id: it is written as one no sector has.
    for (uint32_t k = 0; k < p.sectorCount; ++k) {
      VxStoreU32(b, p.sectors[k] ? p.sectors[k]->id : 0xFFFFFFFFu);
      if (!VxStreamWrite(s, b, 4)) return 0;
    }
    for (uint32_t k = 0; k < p.referenceCount; ++k) {
      VxStoreU32(b, p.references[k].index);
      if (!VxStreamWrite(s, b, 4)) return 0;
    }
  }
  return 1;
}

// The old points are freed first, so the grid's cells must hold none when this runs, as in Load
// between BuildGrid and FillGrid. Sector ids are looked up in the world's tree, and an id that
// matches nothing becomes a null entry that VisitPVS skips.
int32_t VxPVSChunkRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  VxPVSWorld* w = AsPVS(static_cast<VxSWorld*>(object));
  uint32_t end;
  if (!s || !w || !VxSWorldChunkEnd(s, &end)) return 0;
  FreePoints(w->points, w->pointCount);
  w->points = nullptr;
  w->pointCount = 0;
  if (ReadPoints(s, w, end)) return 1;
  FreePoints(w->points, w->pointCount);
  w->points = nullptr;
  w->pointCount = 0;
  return 0;
}
