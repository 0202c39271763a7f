/*
 * Builds, copies, destroys, edits, saves and loads geometries whose meshes keep separate arrays of
 * positions, colours, normals, texture coordinates and triangles. A loaded or copied geometry
 * lives in a single memory block: its size is summed first, then a cursor hands out the mesh
 * records and arrays in turn, so the sums and the placements must agree. Loading walks the stream
 * once to measure it, rewinds, and lets the registered chunk handlers fill the block. Editing runs
 * as begin, select mesh, get arrays, end mesh, end, and the derived data is recomputed at the two
 * end steps from flags noted on the way. The read area and the edit under way are shared state, so
 * one of each exists at a time and calls must not interleave.
 */
#include "engine/graphics/vxgeometry.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxgeomcons.h"
#include "engine/graphics/vxgeomserver.h"

namespace {

// Placements in a block are whole multiples of 8 bytes, so every record and array after the
// header stays aligned for its fields whatever the counts.
constexpr uint64_t Round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }
// Six bytes per triangle, rounded up to a multiple of 4 as the file stores them. One triangle
// gives (6 + 3) & ~3 = 8, two give 12, so only odd counts carry two bytes of padding.
constexpr uint64_t TriangleBytes(uint64_t t) { return (6 * t + 3) & ~uint64_t{3}; }
constexpr uint64_t kHeaderBytes = Round8(sizeof(VxGeometry));
constexpr uint32_t kMeshTag = 0x4853454D;  // "MESH"
// Top bit of the tag word in a file, set when the geometry has a stencil volume. An ASCII tag
// leaves that bit clear, so the reader can mask it off and get the tag back.
constexpr uint32_t kStencilBit = 0x80000000u;
constexpr uint32_t kStageVertices = 256;
// The largest block a geometry may need; a count set within the limits stays well below it.
constexpr uint64_t kMaxBlock = 0x7FFFFFFF;

// Hands out consecutive pieces of a block it does not own. Nothing can be given back singly; the
// whole block is freed by its owner.
struct Cursor {
  uint8_t* next = nullptr;
  uint64_t left = 0;
  bool active = false;

  // Answers null, with the cursor unmoved, when no area is active or the rounded size does not
  // fit. The rounding matches the Round8 terms in MeshArrayBytes: 12 bytes take 16 from the area.
  void* Place(uint64_t bytes) {
    uint64_t need = Round8(bytes);
    if (!active || need > left) return nullptr;
    void* p = next;
    next += need;
    left -= need;
    return p;
  }
};

// The edit under way. meshFlags holds the changes of the selected mesh, and accumulated holds
// those of meshes already closed with VxGeometryEditEndMesh. The geometry is borrowed, with no
// reference taken, so it must outlive the edit.
struct EditState {
  VxGeometry* geometry = nullptr;
  VxMesh* mesh = nullptr;
  uint32_t meshIndex = 0;
  uint32_t meshFlags = 0;
  uint32_t accumulated = 0;
};

// State of the whole module, without any locking. The area is where the mesh and geometry read
// handlers place their arrays, and it is inactive unless a caller or VxGeometryReadOneBlock has
// set it.
struct State {
  int opened = 0;
  VxMemManager* pool = nullptr;
  Cursor area;
  EditState edit;
} g;

// One chunk id with its three handlers. Opening and closing both walk the same table, so a chunk
// added here is registered and unregistered together.
struct ChunkSet {
  uint32_t id;
  VxBioFunction size, write, read;
};
const ChunkSet kChunks[] = {
    {vxMESH_CHUNK_ID, VxMeshChunkSize, VxMeshChunkWrite, VxMeshChunkRead},
    {vxGEOMETRY_CHUNK_ID, VxGeometryChunkSize, VxGeometryChunkWrite, VxGeometryChunkRead},
};

// Also runs after a registration that failed halfway, so it may name handlers that were not
// registered yet.
void UnregisterChunks() {
  for (const ChunkSet& c : kChunks) {
    VxBioUnregisterChunk(vxBIO_SIZE, c.id, c.size);
    VxBioUnregisterChunk(vxBIO_WRITE, c.id, c.write);
    VxBioUnregisterChunk(vxBIO_READ, c.id, c.read);
  }
}

// ---- little-endian fields ------------------------------------------------------------------

// Exactly size bytes (a memory stream would answer a short read with success).
int ReadExact(VxStream* s, void* buffer, uint64_t size) {
  // VxStreamRead is given a 32-bit size, so a larger request is refused before the cast could
  // shorten it. A negative count of bytes left is taken as unknown and leaves the decision to the
  // read itself.
  if (size > 0xFFFFFFFFu) return 0;
  if (!size) return 1;
  int64_t left = VxStreamBytesLeft(s);
  if (left >= 0 && uint64_t(left) < size) return 0;
  return VxStreamRead(s, buffer, uint32_t(size));
}

// Moves forward from the current position. The size must fit the signed 32-bit offset of the seek,
// and a known stream end is checked first so that a skipped array is known to be there.
int Skip(VxStream* s, uint64_t size) {
  int64_t left = VxStreamBytesLeft(s);
  if (size > 0x7FFFFFFF || (left >= 0 && uint64_t(left) < size)) return 0;
  return size == 0 || VxStreamSeek(s, int32_t(size), 1);
}

int ReadU32(VxStream* s, uint32_t* v) {
  uint8_t b[4];
  if (!ReadExact(s, b, 4)) return 0;
  *v = VxLoadU32(b);
  return 1;
}

// Reads count 32-bit words into a float or word array, field by field.
int ReadWords(VxStream* s, void* out, uint64_t count) {
  auto* bytes = static_cast<uint8_t*>(out);
  if (!ReadExact(s, bytes, count * 4)) return 0;
  // Converts in place from the file's byte order to the machine's. Going through memcpy lets one
  // routine serve float and integer arrays without reading either through the wrong type.
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t w = VxLoadU32(bytes + 4 * i);
    std::memcpy(bytes + 4 * i, &w, 4);
  }
  return 1;
}

// The source stays untouched: words are converted in a stage of 256 and written batch by batch.
// For 600 words the writes carry 256, 256 and 88.
int WriteWords(VxStream* s, const void* in, uint64_t count) {
  const auto* src = static_cast<const uint8_t*>(in);
  uint8_t stage[1024];
  while (count) {
    uint64_t n = count < sizeof stage / 4 ? count : sizeof stage / 4;
    for (uint64_t i = 0; i < n; ++i) {
      uint32_t w;
      std::memcpy(&w, src + 4 * i, 4);
      VxStoreU32(stage + 4 * i, w);
    }
    if (!VxStreamWrite(s, stage, uint32_t(n * 4))) return 0;
    src += n * 4;
    count -= n;
  }
  return 1;
}

// Reports the reason and answers 0, so a reader can refuse and return in one statement.
int Refuse(const char* what) {
  VxErrorReport("Geometry chunk: %s", what);
  return 0;
}

// Null for a mesh without a material. The size and write handlers both refuse such a mesh, because
// the file refers to a material by its name.
const char* MaterialName(const VxMesh* m) { return m->material ? m->material->name : nullptr; }

// Bytes this build's one-block layout needs for a mesh's arrays.
uint64_t MeshArrayBytes(uint64_t v, uint64_t channels, uint64_t t, bool alpha, bool triNormals) {
  // Each term is rounded by itself because each array is placed by itself. With 3 vertices, one
  // channel, one triangle, no alpha and triangle normals this is 40 + 16 + 48 + 24 + 8 + 16 = 152
  // bytes. A new array in the layout needs a term here as well as a placement, or the last
  // placements run out of room.
  return Round8(12 * v) + Round8(4 * v) + (alpha ? Round8(v) : 0) + Round8(16 * v) +
         channels * Round8(8 * v) + Round8(TriangleBytes(t)) + (triNormals ? Round8(12 * t) : 0);
}

// Gives back the meshes' material references and leaves the arrays alone. It must run before the
// block is freed, since the mesh records lie inside it.
void ReleaseMaterials(VxGeometry* geo) {
  for (uint32_t k = 0; k < geo->meshCount && geo->meshes; ++k)
    VxMaterialDestroy(&geo->meshes[k].material);
}

// Frees only channels that VxGeometryEditSetTexChannelCount allocated, which the flag bit marks.
// The other channels of a one-block geometry point into the block and must not be freed singly.
void FreeEditChannels(VxMesh* m) {
  for (uint32_t c = 0; c < vxMESH_MAX_CHANNELS; ++c) {
    uint32_t bit = vxMESH_EDIT_CHANNEL0 << c;
    if (!(m->flags & bit)) continue;
    if (m->texChannels[c]) VxMemFree(m->texChannels[c]);
    m->texChannels[c] = nullptr;
    m->flags &= ~bit;
  }
}

void FreeIf(void* p) {
  if (p) VxMemFree(p);
}

}  // namespace

// ---- system --------------------------------------------------------------------------------

int VxGeometrySystemOpen() {
  // Opening is not counted: a second open changes nothing, and a single close ends the session.
  if (g.opened) return 1;
  g.pool = VX_MEM_MANAGER_CREATE(sizeof(VxGeometry), 64, "Geometries");
  if (!g.pool) return 0;
  for (const ChunkSet& c : kChunks) {
    if (!VxBioRegisterChunk(vxBIO_SIZE, c.id, c.size) ||
        !VxBioRegisterChunk(vxBIO_WRITE, c.id, c.write) ||
        !VxBioRegisterChunk(vxBIO_READ, c.id, c.read)) {
      // A failed registration undoes everything, so the system is either fully open or still
      // closed and can be opened again.
      UnregisterChunks();
      VxMemManagerDestroy(g.pool);
      g.pool = nullptr;
      return 0;
    }
  }
  g.area = Cursor{};
  g.edit = EditState{};
  g.opened = 1;
  return 1;
}

int VxGeometrySystemClose() {
  if (!g.opened) return 1;
  // A build left under way has its record in the pool: it goes with the session.
  VxGeometryConstructorDiscard();
  UnregisterChunks();
  VxMemManagerDestroy(g.pool);
  g = State{};
  return 1;
}

// Gives a cleared record from the pool, or null while the system is closed. Its reference count
// and flags start at 0, and VxGeometryDestroy returns it to the pool only once
// vxGEOMETRY_CONSTRUCTED is set.
VxGeometry* VxGeometryCreateRecord() {
  if (!g.opened) return nullptr;
  auto* geo = static_cast<VxGeometry*>(VxMemManagerAllocate(g.pool));
  if (geo) std::memset(geo, 0, sizeof *geo);
  return geo;
}

// ---- destroy and copy ----------------------------------------------------------------------

int VxGeometryDestroy(VxGeometry** geometry) {
  // The caller's pointer is cleared even when other references keep the geometry alive. The answer
  // is 1 only when this call dropped the last reference, and 0 also for a null argument.
  if (!geometry || !*geometry) return 0;
  VxGeometry* geo = *geometry;
  *geometry = nullptr;
  VxGeometryRelease(geo);
  if (geo->refCount > 0) return 0;
  // An edit still open on this geometry is forgotten, so later edit calls fail instead of reaching
  // freed meshes.
  if (g.edit.geometry == geo) g.edit = EditState{};
  // Here every array and the mesh list are separate allocations and the record comes from the
  // pool. Channels added by an edit are separate too, so the loop over the channels covers them
  // without looking at their flags.
  if (geo->flags & vxGEOMETRY_CONSTRUCTED) {
    for (uint32_t k = 0; k < geo->meshCount && geo->meshes; ++k) {
      VxMesh& m = geo->meshes[k];
      VxMaterialDestroy(&m.material);
      FreeIf(m.positions);
      FreeIf(m.colours);
      FreeIf(m.triangles);
      FreeIf(m.normals);
      FreeIf(m.alpha);
      FreeIf(m.triangleNormals);
      for (auto& c : m.texChannels) FreeIf(c);
    }
    FreeIf(geo->meshes);
    VxMemManagerFree(g.pool, geo);
    return 1;
  }
  // The separately allocated channels go first, because the mesh records that point to them
  // disappear with the block. A geometry with neither ownership flag loses only these channels;
  // its materials and other memory are left alone.
  for (uint32_t k = 0; k < geo->meshCount && geo->meshes; ++k) FreeEditChannels(&geo->meshes[k]);
  if (geo->flags & vxGEOMETRY_ONE_BLOCK) {
    ReleaseMaterials(geo);
    FreeIf(geo->memoryBlock);
  }
  return 1;
}

// Makes a one-block copy of any geometry, whichever way the source is stored. It measures,
// allocates once, copies the arrays and then copies the materials. The result has one reference of
// its own, and null means that nothing was kept.
VxGeometry* VxGeometryCopy(const VxGeometry* src) {
  if (!src || src->meshCount > vxGEOMETRY_MAX_MESHES || (src->meshCount && !src->meshes))
    return nullptr;
  uint64_t size = kHeaderBytes + Round8(uint64_t{src->meshCount} * sizeof(VxMesh));
  for (uint32_t k = 0; k < src->meshCount; ++k) {
    const VxMesh& m = src->meshes[k];
    // Holding the counts to their limits before summing keeps the 64-bit total from overflowing
    // and makes the check against kMaxBlock meaningful.
    if (m.vertexCount > vxMESH_MAX_VERTICES || m.triangleCount > vxMESH_MAX_TRIANGLES ||
        m.texChannelCount > vxMESH_MAX_CHANNELS)
      return nullptr;
    size += MeshArrayBytes(m.vertexCount, m.texChannelCount, m.triangleCount, m.alpha != nullptr,
                           m.triangleNormals != nullptr);
  }
  if (size > kMaxBlock) return nullptr;
  auto* block = static_cast<uint8_t*>(VX_MEM_ALLOCATE(uint32_t(size), "Geometry memory block"));
  if (!block) return nullptr;
  std::memset(block, 0, size_t(kHeaderBytes));
  auto* geo = reinterpret_cast<VxGeometry*>(block);
  std::memcpy(geo->tag, src->tag, 4);
  // The constructed flag must go: with it, VxGeometryDestroy would free each array singly,
  // although here they are all parts of one block.
  geo->flags = (src->flags & ~vxGEOMETRY_CONSTRUCTED) | vxGEOMETRY_ONE_BLOCK;
  geo->refCount = 1;
  geo->longestEdge = src->longestEdge;
  geo->stencilVolume = src->stencilVolume;
  geo->bounds = src->bounds;
  geo->memoryBlock = block;
  // The cursor covers exactly the measured bytes after the header. Every placement below was
  // counted in size, which is why the results are used without a null test.
  Cursor c{block + kHeaderBytes, size - kHeaderBytes, true};
  geo->meshes = static_cast<VxMesh*>(c.Place(uint64_t{src->meshCount} * sizeof(VxMesh)));
  geo->meshCount = src->meshCount;
  for (uint32_t k = 0; k < src->meshCount; ++k) {
    const VxMesh& s = src->meshes[k];
    VxMesh& d = geo->meshes[k];
    // Takes over the counts, lighting, priority and callback, along with pointers into the source.
    // Each of those pointers is replaced below.
    d = s;
    // An added channel of the source lands inside the new block, so its bit must not survive;
    // FreeEditChannels would otherwise free an address within the block.
    d.flags &= ~(vxMESH_EDIT_CHANNEL0 | vxMESH_EDIT_CHANNEL1);
    // Cleared in each mesh before any material is copied. If a material copy fails later,
    // ReleaseMaterials then meets only the copy's own materials and none of the source's.
    d.material = nullptr;
    // An array missing in the source stays missing in the copy and takes no space from the cursor.
    auto copy = [&c](const void* from, uint64_t bytes) -> void* {
      if (!from) return nullptr;
      void* to = c.Place(bytes);
      std::memcpy(to, from, size_t(bytes));
      return to;
    };
    uint64_t v = s.vertexCount;
    d.positions = static_cast<VxVector*>(copy(s.positions, 12 * v));
    d.colours = static_cast<uint32_t*>(copy(s.colours, 4 * v));
    d.alpha = static_cast<uint8_t*>(copy(s.alpha, v));
    d.normals = static_cast<VxMeshNormal*>(copy(s.normals, 16 * v));
    for (uint32_t ch = 0; ch < vxMESH_MAX_CHANNELS; ++ch)
      d.texChannels[ch] = ch < s.texChannelCount
                              ? static_cast<VxTexCoord*>(copy(s.texChannels[ch], 8 * v))
                              : nullptr;
    if (s.triangles) {
      d.triangles = static_cast<uint16_t*>(c.Place(TriangleBytes(s.triangleCount)));
      // Only 6 bytes per triangle are copied from the source, so the padding after an odd count is
      // cleared here. One triangle fills 6 of its 8 bytes.
      std::memset(d.triangles, 0, size_t(TriangleBytes(s.triangleCount)));
      std::memcpy(d.triangles, s.triangles, size_t{s.triangleCount} * 6);
    }
    d.triangleNormals =
        static_cast<VxVector*>(copy(s.triangleNormals, 12 * uint64_t{s.triangleCount}));
  }
  // Materials last, so that a failed copy has only these to give back.
  for (uint32_t k = 0; k < src->meshCount; ++k) {
    if (!src->meshes[k].material) continue;
    geo->meshes[k].material = VxMaterialCopy(src->meshes[k].material);
    if (!geo->meshes[k].material) {
      ReleaseMaterials(geo);
      VxMemFree(block);
      return nullptr;
    }
  }
  return geo;
}

// Adds up fixed record figures and array sizes without rounding to 8, and counts triangle normals
// whether or not they exist, so the answer can differ from what VxGeometryCopy allocates. One mesh
// with 3 vertices, one channel and one triangle gives 76 + 88 + 96 + 24 + 8 + 12 = 304. Null gives
// 0, and a sum beyond 32 bits is held at the largest value.
uint32_t VxGeometryGetBlockSize(const VxGeometry* geo) {
  if (!geo) return 0;
  uint64_t size = 76;
  for (uint32_t k = 0; k < geo->meshCount && geo->meshes; ++k) {
    const VxMesh& m = geo->meshes[k];
    uint64_t v = m.vertexCount, t = m.triangleCount;
    size += 88 + 32 * v + 8 * v * m.texChannelCount + TriangleBytes(t) + 12 * t + (m.alpha ? v : 0);
  }
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
}

// Lends a block to the read handlers until it is cleared or replaced; ownership stays with the
// caller.
int VxGeometrySetReadBlock(void* block, uint32_t size) {
  if (!block) return 0;
  // Aligned start: the placements keep their alignment from here.
  auto at = reinterpret_cast<uintptr_t>(block);
  // Bytes up to the next multiple of 8: an address ending in 4 skips 4, an aligned one skips none.
  // Up to 7 bytes of the block can be lost this way, and a block smaller than the skip leaves an
  // area with no room.
  uintptr_t skip = (8 - (at & 7)) & 7;
  g.area = Cursor{static_cast<uint8_t*>(block) + skip, size > skip ? size - skip : 0, true};
  return 1;
}

// Forgets the area without freeing it. What was placed there stays valid for as long as the caller
// keeps the block.
int VxGeometryClearReadBlock() {
  g.area = Cursor{};
  return 1;
}

int8_t VxGeometryNormalToByte(float a) {
  // The cast below cuts toward zero: 0.5 gives about 63.0003 and becomes 63, and 0 gives about
  // -0.9997 and becomes 0. A component of 1 comes out just above 127 and one of -1 near -129, so
  // both are clamped. The range tests come before the cast because converting a float outside the
  // int8_t range is undefined.
  float v = (a - 0.00781f) * 128.0f;
  if (!(v > -127.0f)) return v != v ? 0 : -127;  // NaN gives 0
  if (v > 127.0f) return 127;
  return int8_t(v);
}

// ---- chunk 9 -------------------------------------------------------------------------------

int32_t VxMeshChunkSize(void* target, void* object, void*) {
  auto* m = static_cast<VxMesh*>(object);
  if (!target || !m || !MaterialName(m) || m->texChannelCount > vxMESH_MAX_CHANNELS) return 0;
  uint32_t name;
  if (!VxBioGetChunkSize(&name, vxCHUNK_STRING, const_cast<char*>(MaterialName(m)), nullptr))
    return 0;
  uint64_t v = m->vertexCount;
  // The 28 bytes are seven words: tag, longest edge, mean alpha, vertex count, colour flag,
  // channel count and triangle count. The 15 per vertex are 12 of position and 3 of packed normal.
  // A mesh with 3 vertices, one channel, one triangle and no model colours takes 28 + 45 + 24 + 8
  // = 105 bytes plus its name chunk. This sum must follow every change to VxMeshChunkWrite.
  uint64_t size = 28 + uint64_t{name} + 15 * v + ((m->flags & vxMESH_MODEL_COLOURS) ? 4 * v : 0) +
                  8 * v * m->texChannelCount + TriangleBytes(m->triangleCount);
  if (size > 0xFFFFFFF0u) return 0;
  *static_cast<uint32_t*>(target) = uint32_t(size);
  return 1;
}

int32_t VxMeshChunkWrite(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* m = static_cast<VxMesh*>(object);
  if (!s || !m || !MaterialName(m) || m->texChannelCount > vxMESH_MAX_CHANNELS) return 0;
  uint32_t v = m->vertexCount, t = m->triangleCount;
  bool colours = (m->flags & vxMESH_MODEL_COLOURS) != 0;
  // Arrays are checked before the first byte goes out, so a mesh with a missing array is refused
  // with the stream untouched. Normals are not required, since zeros are written in their place.
  if ((v && (!m->positions || (colours && !m->colours))) || (t && !m->triangles)) return 0;
  for (uint32_t c = 0; c < m->texChannelCount; ++c)
    if (v && !m->texChannels[c]) return 0;
  if (!VxStreamWriteU32(s, kMeshTag) || !VxStreamWriteF32(s, m->longestEdge) ||
      !VxStreamWriteU32(s, m->meanAlpha) ||
      !VxBioWriteChunk(s, vxCHUNK_STRING, const_cast<char*>(MaterialName(m)), nullptr) ||
      !VxStreamWriteU32(s, v) || !WriteWords(s, m->positions, 3 * uint64_t{v}) ||
      !VxStreamWriteU32(s, colours ? 1 : 0) || (colours && !WriteWords(s, m->colours, v)))
    return 0;
  // Only the packed bytes of a normal are stored; the reader rebuilds the floats from them.
  uint8_t stage[3 * kStageVertices];
  for (uint32_t i = 0; i < v; i += kStageVertices) {
    uint32_t n = v - i < kStageVertices ? v - i : kStageVertices;
    for (uint32_t k = 0; k < n; ++k)
      for (uint32_t j = 0; j < 3; ++j)
        stage[3 * k + j] = m->normals ? uint8_t(m->normals[i + k].packed[j]) : 0;
    if (!VxStreamWrite(s, stage, 3 * n)) return 0;
  }
  if (!VxStreamWriteU32(s, m->texChannelCount)) return 0;
  for (uint32_t c = 0; c < m->texChannelCount; ++c)
    if (!WriteWords(s, m->texChannels[c], 2 * uint64_t{v})) return 0;
  if (!VxStreamWriteU32(s, t)) return 0;
  // Indices go out in batches of 128 triangles, 768 bytes, each converted to the file's byte
  // order.
  for (uint32_t i = 0; i < t; i += 128) {
    uint32_t n = t - i < 128 ? t - i : 128;
    uint8_t tri[6 * 128];
    for (uint32_t k = 0; k < 3 * n; ++k) {
      VxStoreU16(tri + 2 * k, m->triangles[3 * size_t{i} + k]);
    }
    if (!VxStreamWrite(s, tri, 6 * n)) return 0;
  }
  static const uint8_t kPad[4] = {};
  // Brings the triangle data up to the length that the size handler counted and the reader
  // expects: 2 bytes after an odd count, none after an even one.
  return VxStreamWrite(s, kPad, uint32_t(TriangleBytes(t) - 6 * uint64_t{t}));
}

namespace {

// Fills one cleared mesh record, placing its arrays in the read area in stream order. It may stop
// anywhere and leave the mesh half filled; VxMeshChunkRead then gives the material back, and the
// space taken stays with the area's block.
int ReadMesh(VxStream* s, VxMesh* m) {
  uint32_t tag, edge, mean;
  if (!ReadU32(s, &tag) || !ReadU32(s, &edge) || !ReadU32(s, &mean)) return Refuse("truncated");
  if (tag != kMeshTag) return Refuse("not a mesh");
  std::memcpy(m->tag, "MESH", 4);
  m->longestEdge = VxBitsFloat(edge);
  m->meanAlpha = mean;
  char name[vxMATERIAL_NAME_SIZE] = {};
  uint32_t cap = sizeof name;
  if (!VxBioReadChunk(s, vxCHUNK_STRING, name, &cap)) return Refuse("material name");
  VxMaterial* material = nullptr;
  // The file holds only the name, so the materials of a geometry must be loaded before it is read.
  if (!VxMaterialFind(name, &material)) {
    VxErrorReport("Geometry chunk: material \"%s\" is not loaded", name);
    return 0;
  }
  // The reference is taken before the pointer is stored, so a material found in the mesh on a
  // later failure is one the mesh really holds.
  VxMaterialAddRef(material);
  m->material = material;

  uint32_t v, colourFlag, channels, t;
  if (!ReadU32(s, &v)) return Refuse("truncated");
  if (v < 1 || v > vxMESH_MAX_VERTICES) return Refuse("vertex count out of range");
  m->vertexCount = v;
  m->positions = static_cast<VxVector*>(g.area.Place(12 * uint64_t{v}));
  // Colours get their space even when the file has none, because MeshArrayBytes counts them for
  // every mesh and later code can then rely on the array.
  m->colours = static_cast<uint32_t*>(g.area.Place(4 * uint64_t{v}));
  m->normals = static_cast<VxMeshNormal*>(g.area.Place(16 * uint64_t{v}));
  if (!m->positions || !m->colours || !m->normals) return Refuse("block too small");
  if (!ReadWords(s, m->positions, 3 * uint64_t{v}) || !ReadU32(s, &colourFlag))
    return Refuse("truncated");
  // Only the value 1 means that colours follow. MeasureGeometry makes the same test; if the two
  // differed, the measuring pass would step through the stream out of line with this one.
  if (colourFlag == 1) {
    if (!ReadWords(s, m->colours, v)) return Refuse("truncated");
  } else {
    std::memset(m->colours, 0, 4 * size_t{v});
  }
  uint8_t stage[3 * kStageVertices];
  for (uint32_t i = 0; i < v; i += kStageVertices) {
    uint32_t n = v - i < kStageVertices ? v - i : kStageVertices;
    if (!ReadExact(s, stage, 3 * n)) return Refuse("truncated");
    for (uint32_t k = 0; k < n; ++k) {
      VxMeshNormal& nr = m->normals[i + k];
      for (uint32_t j = 0; j < 3; ++j) nr.packed[j] = int8_t(stage[3 * k + j]);
      // Undoes the packing by dividing by 128, which is not exact: a stored 127 comes back as
      // 0.9921875.
      nr.x = float(nr.packed[0]) * 0.0078125f;
      nr.y = float(nr.packed[1]) * 0.0078125f;
      nr.z = float(nr.packed[2]) * 0.0078125f;
      nr.spare = 0;
    }
  }
  if (!ReadU32(s, &channels)) return Refuse("truncated");
  if (channels > vxMESH_MAX_CHANNELS) return Refuse("more than two texture channels");
  for (uint32_t c = 0; c < channels; ++c) {
    m->texChannels[c] = static_cast<VxTexCoord*>(g.area.Place(8 * uint64_t{v}));
    if (!m->texChannels[c]) return Refuse("block too small");
    // The count rises with each placed channel, so it never covers one without an array.
    m->texChannelCount = c + 1;
    if (!ReadWords(s, m->texChannels[c], 2 * uint64_t{v})) return Refuse("truncated");
  }
  if (!ReadU32(s, &t)) return Refuse("truncated");
  if (t < 1 || t > vxMESH_MAX_TRIANGLES) return Refuse("triangle count out of range");
  uint64_t triBytes = TriangleBytes(t);
  auto* tri = static_cast<uint8_t*>(g.area.Place(triBytes));
  m->triangleNormals = static_cast<VxVector*>(g.area.Place(12 * uint64_t{t}));
  if (!tri || !m->triangleNormals) return Refuse("block too small");
  if (!ReadExact(s, tri, triBytes)) return Refuse("truncated");
  m->triangles = reinterpret_cast<uint16_t*>(tri);
  m->triangleCount = t;
  for (uint64_t k = 0; k < 3 * uint64_t{t}; ++k) {
    uint16_t x = VxLoadU16(tri + 2 * k);
    // Every index must name a vertex of this mesh. The check has to finish before the triangle
    // normals are computed, since that step looks up positions through these indices.
    if (x >= v) return Refuse("triangle index out of range");
    m->triangles[k] = x;
  }
  m->alpha = nullptr;
  m->flags = vxMESH_TRIANGLE_NORMALS | (colourFlag == 1 ? uint32_t(vxMESH_MODEL_COLOURS) : 0u);
  VxGeometryComputeTriangleNormals(m);
  // Colours that came from the file mark the mesh as never lit; the zeroed ones leave it to be lit
  // once.
  m->lighting = VxLightingRecord{vxMESH_LIGHTING_TAG,
                                 colourFlag == 1 ? vxLIGHTING_NEVER : vxLIGHTING_ONCE, 0, 0};
  m->renderPriority = vxMESH_DEFAULT_PRIORITY;
  m->priorityCallback = nullptr;
  return 1;
}

}  // namespace

// Needs an active read area, set by VxGeometrySetReadBlock or VxGeometryReadOneBlock, and fails
// without one before touching the stream.
int32_t VxMeshChunkRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* m = static_cast<VxMesh*>(object);
  if (!s || !m || !g.area.active) return 0;
  if (ReadMesh(s, m)) return 1;
  VxMaterialDestroy(&m->material);
  return 0;
}

// ---- chunk 10 ------------------------------------------------------------------------------

int32_t VxGeometryChunkSize(void* target, void* object, void*) {
  auto* geo = static_cast<VxGeometry*>(object);
  if (!target || !geo || (geo->meshCount && !geo->meshes)) return 0;
  // Seventeen words: the sixteen of the geometry record and the mesh count. Each mesh adds the
  // size of its own chunk, and one mesh that cannot be sized makes the whole geometry fail.
  uint64_t size = 68;
  for (uint32_t k = 0; k < geo->meshCount; ++k) {
    uint32_t n;
    if (!VxBioGetChunkSize(&n, vxMESH_CHUNK_ID, &geo->meshes[k], nullptr)) return 0;
    size += n;
  }
  if (size > 0xFFFFFFF0u) return 0;
  *static_cast<uint32_t*>(target) = uint32_t(size);
  return 1;
}

int32_t VxGeometryChunkWrite(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* geo = static_cast<VxGeometry*>(object);
  if (!s || !geo || (geo->meshCount && !geo->meshes)) return 0;
  uint32_t tag = VxLoadU32(reinterpret_cast<const uint8_t*>(geo->tag));
  if (geo->stencilVolume) tag |= kStencilBit;
  const VxBoundingVolume& b = geo->bounds;
  // The order of these words is the file format, and ReadGeometry picks them by position. The
  // flags word is always that of a one-block geometry, because that is what a reader produces,
  // however this one is stored.
  const uint32_t words[16] = {tag,
                              vxGEOMETRY_ONE_BLOCK,
                              uint32_t(geo->refCount),
                              VxFloatBits(geo->longestEdge),
                              geo->stencilVolume,
                              b.flags,
                              VxFloatBits(b.centre.x),
                              VxFloatBits(b.centre.y),
                              VxFloatBits(b.centre.z),
                              VxFloatBits(b.radius),
                              VxFloatBits(b.max.x),
                              VxFloatBits(b.max.y),
                              VxFloatBits(b.max.z),
                              VxFloatBits(b.min.x),
                              VxFloatBits(b.min.y),
                              VxFloatBits(b.min.z)};
  for (uint32_t w : words)
    if (!VxStreamWriteU32(s, w)) return 0;
  if (!VxStreamWriteU32(s, geo->meshCount)) return 0;
  for (uint32_t k = 0; k < geo->meshCount; ++k)
    if (!VxBioWriteChunk(s, vxMESH_CHUNK_ID, &geo->meshes[k], nullptr)) return 0;
  return 1;
}

namespace {

// Takes the bounds and longest edge as stored. The flags are set afresh, and the stencil volume
// comes from the tag bit and not from its own word.
int ReadGeometry(VxStream* s, VxGeometry* geo) {
  uint32_t w[16];
  for (auto& x : w)
    if (!ReadU32(s, &x)) return Refuse("truncated");
  uint32_t tag = w[0] & ~kStencilBit;
  VxStoreU32(reinterpret_cast<uint8_t*>(geo->tag), tag);
  geo->flags = vxGEOMETRY_ONE_BLOCK;
  // The stored count means nothing to this process; a 0 would free the block twice.
  geo->refCount = 1;
  geo->longestEdge = VxBitsFloat(w[3]);
  geo->stencilVolume = (w[0] & kStencilBit) ? 1 : 0;
  geo->bounds.flags = w[5];
  geo->bounds.centre = {VxBitsFloat(w[6]), VxBitsFloat(w[7]), VxBitsFloat(w[8])};
  geo->bounds.radius = VxBitsFloat(w[9]);
  geo->bounds.max = {VxBitsFloat(w[10]), VxBitsFloat(w[11]), VxBitsFloat(w[12])};
  geo->bounds.min = {VxBitsFloat(w[13]), VxBitsFloat(w[14]), VxBitsFloat(w[15])};
  uint32_t count;
  if (!ReadU32(s, &count)) return Refuse("truncated");
  if (count < 1 || count > vxGEOMETRY_MAX_MESHES) return Refuse("mesh count out of range");
  auto* meshes = static_cast<VxMesh*>(g.area.Place(uint64_t{count} * sizeof(VxMesh)));
  if (!meshes) return Refuse("block too small");
  // Cleared before any mesh is read, so that after a failure the meshes not reached hold no stray
  // material pointers for ReleaseMaterials to follow.
  std::memset(meshes, 0, size_t{count} * sizeof(VxMesh));
  geo->meshes = meshes;
  geo->meshCount = count;
  for (uint32_t k = 0; k < count; ++k)
    if (!VxBioReadChunk(s, vxMESH_CHUNK_ID, &meshes[k], nullptr)) return Refuse("mesh");
  // Runs last, when all meshes are in place. A failure here takes the same path as a truncated
  // stream, and the materials are given back.
  if (!VxGeometryCheck(geo)) return Refuse("geometry fails its check");
  return 1;
}

}  // namespace

int32_t VxGeometryChunkRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* geo = static_cast<VxGeometry*>(object);
  if (!s || !geo) return 0;
  if (!g.area.active) return Refuse("no read area");
  if (ReadGeometry(s, geo)) return 1;
  // Nothing read stays referenced: the caller frees its block and is done.
  ReleaseMaterials(geo);
  geo->meshes = nullptr;
  geo->meshCount = 0;
  return 0;
}

namespace {

// Walks a chunk 10 without placing anything and gives the bytes this build's layout needs.
// Every count is held to the limits and every array must be in the stream.
int MeasureGeometry(VxStream* s, uint64_t* size) {
  // Repeats the field order of the two write handlers, so a format change must be made here too.
  // Chunk sizes are tested only against the header size; the arrays are measured from their
  // counts.
  uint32_t id, chunkSize, count;
  if (!ReadU32(s, &id) || !ReadU32(s, &chunkSize) || id != vxGEOMETRY_CHUNK_ID ||
      chunkSize < vxBIO_HEADER_SIZE)
    return Refuse("no geometry chunk");
  if (!Skip(s, 64) || !ReadU32(s, &count)) return Refuse("truncated");
  if (count < 1 || count > vxGEOMETRY_MAX_MESHES) return Refuse("mesh count out of range");
  uint64_t total = kHeaderBytes + Round8(uint64_t{count} * sizeof(VxMesh));
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t meshId, meshSize, nameId, nameSize, v, colourFlag, channels, t;
    if (!ReadU32(s, &meshId) || !ReadU32(s, &meshSize) || meshId != vxMESH_CHUNK_ID ||
        meshSize < vxBIO_HEADER_SIZE)
      return Refuse("no mesh chunk");
    // The 12 bytes are the tag, longest edge and mean alpha. The name chunk's size includes its
    // own two header words, already read, hence the 8 taken off.
    if (!Skip(s, 12) || !ReadU32(s, &nameId) || !ReadU32(s, &nameSize) ||
        nameId != vxCHUNK_STRING || nameSize < vxBIO_HEADER_SIZE || !Skip(s, nameSize - 8))
      return Refuse("material name");
    if (!ReadU32(s, &v)) return Refuse("truncated");
    if (v < 1 || v > vxMESH_MAX_VERTICES) return Refuse("vertex count out of range");
    if (!Skip(s, 12 * uint64_t{v}) || !ReadU32(s, &colourFlag) ||
        !Skip(s, (colourFlag == 1 ? 4 * uint64_t{v} : 0) + 3 * uint64_t{v}) ||
        !ReadU32(s, &channels))
      return Refuse("truncated");
    if (channels > vxMESH_MAX_CHANNELS) return Refuse("more than two texture channels");
    if (!Skip(s, 8 * uint64_t{v} * channels) || !ReadU32(s, &t)) return Refuse("truncated");
    if (t < 1 || t > vxMESH_MAX_TRIANGLES) return Refuse("triangle count out of range");
    if (!Skip(s, TriangleBytes(t))) return Refuse("truncated");
    // Loaded meshes have no alpha array but do get triangle normals, which are computed and not
    // stored. These two arguments must match what ReadMesh places.
    total += MeshArrayBytes(v, channels, t, false, true);
  }
  if (total > kMaxBlock) return Refuse("geometry too large");
  *size = total;
  return 1;
}

}  // namespace

// Loads a geometry into a block of its own with one reference, or leaves the output null. Two
// passes are needed because the block must be allocated before the handlers can place anything, so
// the stream has to allow seeking back.
int VxGeometryReadOneBlock(VxStream* stream, VxGeometry** out) {
  if (out) *out = nullptr;
  if (!stream || !out || !g.opened) return 0;
  uint32_t start;
  uint64_t size = 0;
  if (!VxStreamTell(stream, &start)) return 0;
  int measured = MeasureGeometry(stream, &size);
  // The position is restored even when measuring failed, so a refused stream stands where the
  // caller left it.
  if (!VxStreamSeek(stream, int32_t(start), 0) || !measured) return 0;
  auto* block = static_cast<uint8_t*>(VX_MEM_ALLOCATE(uint32_t(size), "Geometry memory block"));
  if (!block) return 0;
  std::memset(block, 0, size_t(kHeaderBytes));
  auto* geo = reinterpret_cast<VxGeometry*>(block);
  std::memcpy(geo->tag, "GEO ", 4);
  geo->flags = vxGEOMETRY_ONE_BLOCK;
  geo->refCount = 1;
  geo->memoryBlock = block;
  // A read block set by the caller is put aside during the load and restored on both outcomes,
  // with its fill position unchanged.
  Cursor saved = g.area;
  g.area = Cursor{block + kHeaderBytes, size - kHeaderBytes, true};
  int ok = VxBioReadChunk(stream, vxGEOMETRY_CHUNK_ID, geo, nullptr);
  g.area = saved;
  if (!ok) {
    // The geometry handler has already released the materials it took, so freeing the block is
    // enough.
    VxMemFree(block);
    return 0;
  }
  *out = geo;
  return 1;
}

// ---- edit access ---------------------------------------------------------------------------

int VxGeometryEditBegin(VxGeometry* geometry) {
  if (!geometry) return 0;
  // Replaces an edit still under way without finishing it; the derived data of the old edit is
  // then not recomputed.
  g.edit = EditState{};
  g.edit.geometry = geometry;
  return 1;
}

uint32_t VxGeometryEditGetMeshCount() { return g.edit.geometry ? g.edit.geometry->meshCount : 0; }

int VxGeometryEditSelectMesh(uint32_t index) {
  VxGeometry* geo = g.edit.geometry;
  if (!geo || index >= geo->meshCount || !geo->meshes) return 0;
  g.edit.mesh = &geo->meshes[index];
  g.edit.meshIndex = index;
  // Change marks of a mesh left without VxGeometryEditEndMesh are dropped here, so each changed
  // mesh must be ended before the next is selected.
  g.edit.meshFlags = 0;
  return 1;
}

VxMaterial* VxGeometryEditGetMaterial() { return g.edit.mesh ? g.edit.mesh->material : nullptr; }

int VxGeometryEditSetMaterial(VxMaterial* material) {
  VxMesh* m = g.edit.mesh;
  if (!m) return 0;
  // The new reference is taken before the old one is dropped. Setting the material the mesh
  // already has would otherwise risk freeing it in between.
  if (material) VxMaterialAddRef(material);
  VxMaterialDestroy(&m->material);
  m->material = material;
  g.edit.meshFlags |= vxGEOEDIT_MATERIAL;
  return 1;
}

int VxGeometryEditGetVertexCount(uint32_t* count) {
  if (!g.edit.mesh || !count) return 0;
  *count = g.edit.mesh->vertexCount;
  return 1;
}

int VxGeometryEditGetTexChannelCount(uint32_t* count) {
  if (!g.edit.mesh || !count) return 0;
  *count = g.edit.mesh->texChannelCount;
  return 1;
}

int VxGeometryEditSetRenderPriority(uint32_t priority) {
  if (!g.edit.mesh) return 0;
  g.edit.mesh->renderPriority = priority;
  return 1;
}

int VxGeometryEditSetRenderPriorityCallback(VxRenderPriorityCallback callback) {
  if (!g.edit.mesh) return 0;
  g.edit.mesh->priorityCallback = callback;
  return 1;
}

// Adds cleared channels up to the wanted count and never removes one. If an allocation fails,
// channels added before it stay and are counted, so the mesh remains consistent. A mesh without
// vertices cannot gain a channel.
int VxGeometryEditSetTexChannelCount(uint32_t count) {
  VxMesh* m = g.edit.mesh;
  if (!m || count > vxMESH_MAX_CHANNELS) return 0;
  uint64_t bytes = 8 * uint64_t{m->vertexCount};
  if (bytes > kMaxBlock) return 0;
  for (uint32_t c = m->texChannelCount; c < count; ++c) {
    if (!m->texChannels[c]) {
      void* p =
          bytes ? VX_MEM_ALLOCATE(uint32_t(bytes), "Dynamic texture coords channel") : nullptr;
      if (!p) return 0;
      std::memset(p, 0, size_t(bytes));
      m->texChannels[c] = static_cast<VxTexCoord*>(p);
      // Marks the array as a separate allocation, which is what lets VxGeometryDestroy free it
      // apart from a one-block geometry.
      m->flags |= vxMESH_EDIT_CHANNEL0 << c;
    }
    m->texChannelCount = c + 1;
  }
  return 1;
}

namespace {

// Shared end of the array getters. Asking for write access is itself what marks the array as
// changed, so writing through a pointer taken without it leaves the derived data stale. A missing
// array answers 0 and marks nothing.
template <typename T>
int GetArray(T* data, T** array, uint32_t* stride, uint32_t size, uint32_t access, uint32_t flag) {
  if (!g.edit.mesh || !data || !array) return 0;
  *array = data;
  if (stride) *stride = size;
  if (access & vxGEOEDIT_WRITE) g.edit.meshFlags |= flag;
  return 1;
}

}  // namespace

int VxGeometryEditGetPositions(VxVector** array, uint32_t* stride, uint32_t access) {
  return GetArray(g.edit.mesh ? g.edit.mesh->positions : nullptr, array, stride, 12, access,
                  vxGEOEDIT_POSITIONS);
}

int VxGeometryEditGetNormals(VxMeshNormal** array, uint32_t* stride, uint32_t access) {
  return GetArray(g.edit.mesh ? g.edit.mesh->normals : nullptr, array, stride, 16, access,
                  vxGEOEDIT_NORMALS);
}

int VxGeometryEditGetTexCoords(uint32_t channel, VxTexCoord** array, uint32_t* stride,
                               uint32_t access) {
  VxMesh* m = g.edit.mesh;
  // The count is tested together with the fixed limit, so a channel number cannot reach past the
  // pointer array.
  if (!m || channel >= m->texChannelCount || channel >= vxMESH_MAX_CHANNELS) return 0;
  return GetArray(m->texChannels[channel], array, stride, 8, access, vxGEOEDIT_TEXCOORDS);
}

int VxGeometryEditGetColors(uint32_t** array, uint32_t* stride, uint32_t access) {
  return GetArray(g.edit.mesh ? g.edit.mesh->colours : nullptr, array, stride, 4, access,
                  vxGEOEDIT_COLOURS);
}

// Brings the mesh's derived data up to date from its change marks, then deselects it. The index
// must be the selected one; otherwise nothing changes and the mesh stays selected.
int VxGeometryEditEndMesh(uint32_t index) {
  VxMesh* m = g.edit.mesh;
  VxGeometry* geo = g.edit.geometry;
  if (!m || !geo || index != g.edit.meshIndex) return 0;
  uint32_t changed = g.edit.meshFlags;
  // Kept for VxGeometryEditEnd, since the mesh's own marks are cleared below.
  g.edit.accumulated |= changed;
  uint32_t stats = 0;
  // New colours call for the same figures as a new material. Moved positions add theirs only when
  // the geometry asks to keep its edges current.
  if (changed & (vxGEOEDIT_MATERIAL | vxGEOEDIT_COLOURS)) stats |= vxGEOEDIT_MATERIAL;
  if ((geo->flags & vxGEOMETRY_KEEP_EDGES) && (changed & vxGEOEDIT_POSITIONS))
    stats |= vxGEOEDIT_POSITIONS;
  if (stats) {
    VxMeshStats st;
    VxMeshComputeStats(m, &st, stats);
    m->longestEdge = st.longestEdge;
    m->meanAlpha = st.meanAlpha;
  }
  // Triangle normals depend on the positions, so they follow every position edit, whatever the
  // edge option says.
  if (changed & vxGEOEDIT_POSITIONS) VxGeometryComputeTriangleNormals(m);
  if ((changed & vxGEOEDIT_NORMALS) && m->normals) {
    for (uint32_t i = 0; i < m->vertexCount; ++i) {
      VxMeshNormal& n = m->normals[i];
      // Editors write the floats, while files take the packed bytes; without this step a saved
      // geometry would keep its old normals.
      n.packed[0] = VxGeometryNormalToByte(n.x);
      n.packed[1] = VxGeometryNormalToByte(n.y);
      n.packed[2] = VxGeometryNormalToByte(n.z);
    }
  }
  g.edit.mesh = nullptr;
  g.edit.meshFlags = 0;
  return 1;
}

// Must name the geometry given to VxGeometryEditBegin; any other leaves the edit open. Only meshes
// closed with VxGeometryEditEndMesh count as changed, because a mesh still selected has not added
// its marks yet.
int VxGeometryEditEnd(VxGeometry* geometry) {
  VxGeometry* geo = g.edit.geometry;
  if (!geo || geometry != geo) return 0;
  uint32_t changed = g.edit.accumulated;
  if ((geo->flags & vxGEOMETRY_KEEP_EDGES) && (changed & vxGEOEDIT_POSITIONS))
    VxGeometryComputeLongestEdge(geo, &geo->longestEdge, vxGEOEDIT_POSITIONS);
  // Bounds cover the whole geometry, so they are recomputed once here and not after each mesh.
  if (changed & vxGEOEDIT_POSITIONS) VxGeometryComputeBounds(geo, &geo->bounds);
  g.edit = EditState{};
  return 1;
}
