/*
 * Builds a geometry mesh by mesh in growable lists, then hands the lists' arrays to the finished
 * record without copying them. The calls run Begin, BeginMesh, vertices with their attributes and
 * triangles, EndMesh, and at last End, which checks the result and gives it to the caller. There
 * is one build at a time, held in the file's shared state. The first error is remembered while
 * later calls may go on; End then returns its code and frees the whole build.
 */
#include "engine/graphics/vxgeomcons.h"

#include <cstring>

#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxgeomserver.h"

namespace {

// The vertex lists run in parallel: entry i of each belongs to vertex i. A null list means the
// mesh does not have that attribute.
struct MeshLists {
  VxList* positions = nullptr;
  VxList* colours = nullptr;
  VxList* normals = nullptr;
  VxList* alpha = nullptr;
  VxList* channels[vxMESH_MAX_CHANNELS] = {};
  VxList* triangles = nullptr;
};

// The error holds for the whole build, while the lists, vertex count, priority and material belong
// to the open mesh. The material is borrowed until EndMesh takes a reference.
struct State {
  int started = 0;
  bool building = false;
  bool meshOpen = false;
  uint32_t options = 0;
  int32_t error = vxGEOCONS_OK;
  VxGeometry* geometry = nullptr;
  VxList* meshes = nullptr;
  uint32_t announced = 1;
  MeshLists lists;
  uint32_t vertices = 0;
  uint32_t channelsAdded = 0;
  uint32_t priority = vxMESH_DEFAULT_PRIORITY;
  VxMaterial* material = nullptr;
} g;

VxList* NewList(uint32_t elementSize, uint32_t capacity, uint32_t growStep) {
  // A capacity of 0 becomes 1, so a mesh announced with no triangles still gets a usable list.
  VxListDesc d{vxLISTDESC_CAPACITY | vxLISTDESC_GROWSTEP, 0, elementSize, capacity ? capacity : 1,
               growStep};
  return VxListCreate(&d);
}

void DropList(VxList** list) {
  if (*list) VxListDestroy(list);
  *list = nullptr;
}

// Also closes the mesh. List pointers that EndMesh has already cleared are skipped, so it serves
// both to discard a mesh and to finish one.
void DropMeshLists() {
  DropList(&g.lists.positions);
  DropList(&g.lists.colours);
  DropList(&g.lists.normals);
  DropList(&g.lists.alpha);
  for (auto& c : g.lists.channels) DropList(&c);
  DropList(&g.lists.triangles);
  g.meshOpen = false;
}

void Fail(int32_t code) {
  // Keeps the first code, since later errors are often only its results.
  if (g.error == vxGEOCONS_OK) g.error = code;
}

// Frees a build that will not be stored: the open mesh's lists, the meshes that ended (with
// their arrays and material references) and the record.
void Abandon() {
  DropMeshLists();
  if (g.geometry) {
    VxGeometry* geo = g.geometry;
    if (g.meshes) {  // else End has already moved the meshes into the record
      // Moves the finished meshes into the record, so that destroying the record frees them with
      // their arrays and materials.
      geo->meshCount = VxListGetCount(g.meshes);
      geo->meshes = static_cast<VxMesh*>(VxListDetachArray(g.meshes));
      g.meshes = nullptr;
    }
    // A build may be abandoned before End has given the record its flags and reference count, so
    // both are set here for the destroy call.
    geo->flags = vxGEOMETRY_CONSTRUCTED;
    geo->refCount = 1;
    VxGeometryDestroy(&geo);
  }
  // Still set only when the record could not be created; there are no meshes in the list then.
  if (g.meshes) VxListDestroy(&g.meshes);
  g.meshes = nullptr;
  g.geometry = nullptr;
  g.building = false;
}

// Appends a cleared entry to the list; false (and the build marked) when it cannot grow.
bool AddCleared(VxList* list) {
  void* slot = VxListAdd(list);
  if (!slot) {
    Fail(vxGEOCONS_ERR_MEMORY);
    return false;
  }
  // The size comes from the list itself, so this works for every attribute type.
  std::memset(slot, 0, list->elementSize);
  return true;
}

void* Entry(VxList* list, uint32_t index) {
  // A null list is an error too: setting alpha without vxGEOCONS_ALPHA marks the build with a
  // sequence error, and End will refuse it.
  if (!g.meshOpen || !list || index >= g.vertices) {
    Fail(vxGEOCONS_ERR_SEQUENCE);
    return nullptr;
  }
  return VxListGet(list, index);
}

// Turns an announced count into a starting capacity; a negative count means unknown. The cap only
// keeps a wild number from allocating too much at once, and the list can still grow. For vertices,
// -1 gives 16 and 100 gives 100.
uint32_t Announced(int32_t count, uint32_t unknown, uint32_t limit) {
  if (count < 0) return unknown;
  return uint32_t(count) < limit ? uint32_t(count) : limit;
}

}  // namespace

int VxGeometryConstructorSystemStart() {
  g.started = 1;
  return 1;
}

int VxGeometryConstructorSystemStop() {
  g.started = 0;
  return 1;
}

int VxGeometryConstructorIsStarted() { return g.started; }

void VxGeometryConstructorDiscard() {
  // Does nothing but clear the error and material when no build is open, so it may be called at
  // any time.
  if (g.building || g.meshOpen) Abandon();
  g.error = vxGEOCONS_OK;
  g.material = nullptr;
}

int VxGeometryConstructorBegin(int32_t meshCount, uint32_t options) {
  // An unfinished earlier build is freed first, since both would use the same state.
  if (g.building) Abandon();
  g.options = options;
  g.error = vxGEOCONS_OK;
  g.building = true;
  // The least number of meshes End accepts. An unknown count requires one, and 0 allows an empty
  // geometry; more meshes than announced are accepted.
  g.announced = meshCount < 0 ? 1 : uint32_t(meshCount);
  g.geometry = VxGeometryCreateRecord();
  g.meshes = meshCount < 0
                 ? NewList(sizeof(VxMesh), 3, 3)
                 : NewList(sizeof(VxMesh), Announced(meshCount, 1, vxGEOMETRY_MAX_MESHES + 1), 1);
  if (!g.geometry || !g.meshes) {
    // The build stays open, so the caller can still call End, which returns this error and frees
    // whatever was created.
    Fail(vxGEOCONS_ERR_MEMORY);
    return 0;
  }
  return 1;
}

int VxGeometryConstructorBeginMesh(int32_t vertexCount, int32_t triangleCount,
                                   int32_t channelCount) {
  if (!g.building || g.meshOpen) {
    // Beginning a mesh inside another discards the open one and marks the build.
    if (g.meshOpen) DropMeshLists();
    Fail(vxGEOCONS_ERR_SEQUENCE);
    return 0;
  }
  uint32_t v = Announced(vertexCount, 16, vxMESH_MAX_VERTICES + 1);
  uint32_t t = Announced(triangleCount, 1, vxMESH_MAX_TRIANGLES + 1);
  uint32_t channels = channelCount < 0 ? 0 : uint32_t(channelCount);
  g.meshOpen = true;
  g.vertices = 0;
  // Lists for announced channels are created below, but a channel takes part only after
  // VxGeometryConstructorAddTexChannel; until then vertices add no entries to it.
  g.channelsAdded = 0;
  g.priority = vxMESH_DEFAULT_PRIORITY;
  g.material = nullptr;
  MeshLists& l = g.lists;
  l.positions = NewList(sizeof(VxVector), v, 16);
  l.colours = NewList(4, v, 16);
  if (g.options & vxGEOCONS_NORMALS) l.normals = NewList(sizeof(VxMeshNormal), v, 16);
  if (g.options & vxGEOCONS_ALPHA) l.alpha = NewList(1, v, 16);
  // A missing normal or alpha list is a failure only if the options asked for it.
  bool ok = l.positions && l.colours && (!(g.options & vxGEOCONS_NORMALS) || l.normals) &&
            (!(g.options & vxGEOCONS_ALPHA) || l.alpha);
  if (channels > vxMESH_MAX_CHANNELS) {
    // The build is marked as failed, but the count is cut so that the loop stays inside the
    // channel array.
    Fail(vxGEOCONS_ERR_SEQUENCE);
    channels = vxMESH_MAX_CHANNELS;
  }
  for (uint32_t c = 0; c < channels; ++c) ok = (l.channels[c] = NewList(8, v, 16)) && ok;
  l.triangles = NewList(6, t, 16);
  ok = ok && l.triangles;
  if (!ok) {
    // The mesh stays open with the lists it did get; they are freed when the mesh or the build is
    // discarded.
    Fail(vxGEOCONS_ERR_MEMORY);
    return 0;
  }
  return 1;
}

int VxGeometryConstructorSetMaterial(VxMaterial* material) {
  if (!g.meshOpen) return 0;
  // No reference is taken yet, so the material must stay alive until EndMesh.
  g.material = material;
  return 1;
}

int VxGeometryConstructorSetRenderPriority(uint32_t priority) {
  if (!g.meshOpen) return 0;
  g.priority = priority;
  return 1;
}

int32_t VxGeometryConstructorAddTexChannel() {
  if (!g.meshOpen || g.channelsAdded >= vxMESH_MAX_CHANNELS) {
    Fail(vxGEOCONS_ERR_SEQUENCE);
    return -1;
  }
  uint32_t c = g.channelsAdded;
  VxList*& list = g.lists.channels[c];
  // Uses the list made for an announced channel, or creates one. If 10 vertices exist already, the
  // loop below gives it 10 cleared entries.
  if (!list) list = NewList(8, g.vertices ? g.vertices : 16, 16);
  if (!list) {
    Fail(vxGEOCONS_ERR_MEMORY);
    return -1;
  }
  // Entries for the vertices added so far, so that every vertex has coordinates.
  while (VxListGetCount(list) < g.vertices)
    if (!AddCleared(list)) return -1;
  ++g.channelsAdded;
  return int32_t(c);
}

// Adds one cleared entry to each list in use, so attributes the caller does not set read as zero.
int32_t VxGeometryConstructorAddVertex() {
  if (!g.meshOpen) {
    Fail(vxGEOCONS_ERR_SEQUENCE);
    return -1;
  }
  MeshLists& l = g.lists;
  if (!AddCleared(l.positions) || !AddCleared(l.colours) || (l.normals && !AddCleared(l.normals)) ||
      (l.alpha && !AddCleared(l.alpha)))
    return -1;
  for (uint32_t c = 0; c < g.channelsAdded; ++c)
    if (!AddCleared(l.channels[c])) return -1;
  // Counted only after every list has grown, so a vertex that failed halfway cannot be indexed by
  // the set calls.
  return int32_t(g.vertices++);
}

int VxGeometryConstructorSetVertexPosition(uint32_t index, float x, float y, float z) {
  auto* p = static_cast<VxVector*>(Entry(g.lists.positions, index));
  if (!p) return 0;
  *p = VxVector{x, y, z};
  return 1;
}

int VxGeometryConstructorSetVertexColor(uint32_t index, uint32_t colour) {
  auto* p = static_cast<uint32_t*>(Entry(g.lists.colours, index));
  if (!p) return 0;
  *p = colour;
  return 1;
}

int VxGeometryConstructorSetVertexAlpha(uint32_t index, uint8_t alpha) {
  auto* p = static_cast<uint8_t*>(Entry(g.lists.alpha, index));
  if (!p) return 0;
  *p = alpha;
  return 1;
}

int VxGeometryConstructorSetVertexNormal(uint32_t index, float nx, float ny, float nz) {
  auto* p = static_cast<VxMeshNormal*>(Entry(g.lists.normals, index));
  if (!p) return 0;
  p->x = nx;
  p->y = ny;
  p->z = nz;
  // The byte form is derived from the same values, so the two forms of the normal must change
  // together.
  p->packed[0] = VxGeometryNormalToByte(nx);
  p->packed[1] = VxGeometryNormalToByte(ny);
  p->packed[2] = VxGeometryNormalToByte(nz);
  p->spare = 0;
  return 1;
}

int VxGeometryConstructorSetVertexTexCoords(uint32_t index, uint32_t channel, float u, float v) {
  // A channel not yet added gives a null list, which Entry reports as a sequence error.
  VxList* list = channel < g.channelsAdded ? g.lists.channels[channel] : nullptr;
  auto* p = static_cast<VxTexCoord*>(Entry(list, index));
  if (!p) return 0;
  // Stored one higher in v: data made with the constructor relies on it.
  *p = VxTexCoord{u, v + 1.0f};
  return 1;
}

// The indices are not compared with the vertex count here, so a triangle may be added before its
// vertices.
int32_t VxGeometryConstructorAddTriangle(uint16_t a, uint16_t b, uint16_t c) {
  if (!g.meshOpen) {
    Fail(vxGEOCONS_ERR_SEQUENCE);
    return -1;
  }
  void* slot = VxListAdd(g.lists.triangles);
  if (!slot) {
    Fail(vxGEOCONS_ERR_MEMORY);
    return -1;
  }
  const uint16_t idx[3] = {a, b, c};
  std::memcpy(slot, idx, sizeof idx);
  return int32_t(VxListGetCount(g.lists.triangles) - 1);
}

int VxGeometryConstructorEndMesh() {
  if (!g.meshOpen || !g.meshes) {
    Fail(vxGEOCONS_ERR_SEQUENCE);
    return 0;
  }
  MeshLists& l = g.lists;
  VxMesh m{};
  std::memcpy(m.tag, "MESH", 4);
  m.renderPriority = g.priority;
  m.vertexCount = g.vertices;
  m.triangleCount = VxListGetCount(l.triangles);
  // Alpha bytes are read four at a time: pad them to a whole multiple of 4.
  bool ok = true;
  // With 5 vertices the list grows to 8 bytes, while the mesh's vertex count stays 5.
  if (l.alpha)
    while (VxListGetCount(l.alpha) % 4) ok = AddCleared(l.alpha) && ok;
  uint32_t channels = 0;
  for (uint32_t c = 0; c < vxMESH_MAX_CHANNELS; ++c)
    if (l.channels[c]) channels = c + 1;
  m.texChannelCount = channels;
  // The slot is taken before the arrays leave their lists: if it cannot be had, the lists still
  // own everything and DropMeshLists frees it. It is filled at the end, and no path between leaves
  // the function.
  void* slot = ok ? VxListAdd(g.meshes) : nullptr;
  if (!slot) {
    DropMeshLists();
    Fail(vxGEOCONS_ERR_MEMORY);
    return 0;
  }
  // From here the mesh is in the list, and whatever it adopted is freed with the build.
  m.positions = static_cast<VxVector*>(VxListDetachArray(l.positions));
  m.colours = static_cast<uint32_t*>(VxListDetachArray(l.colours));
  m.normals = l.normals ? static_cast<VxMeshNormal*>(VxListDetachArray(l.normals)) : nullptr;
  m.alpha = l.alpha ? static_cast<uint8_t*>(VxListDetachArray(l.alpha)) : nullptr;
  for (uint32_t c = 0; c < vxMESH_MAX_CHANNELS; ++c) {
    m.texChannels[c] =
        l.channels[c] ? static_cast<VxTexCoord*>(VxListDetachArray(l.channels[c])) : nullptr;
    l.channels[c] = nullptr;
  }
  m.triangles = static_cast<uint16_t*>(VxListDetachArray(l.triangles));
  // The arrays now belong to the mesh; with these pointers null, the DropMeshLists call below only
  // closes the mesh.
  l.positions = l.colours = l.normals = l.alpha = l.triangles = nullptr;
  if (g.options & vxGEOCONS_TRIANGLE_NORMALS) {
    m.flags |= vxMESH_TRIANGLE_NORMALS;
    // Three floats for each triangle. A mesh without triangles keeps a null pointer. If the
    // allocation fails the mesh is still stored, so its other arrays have an owner until End frees
    // the build.
    uint64_t bytes = 12 * uint64_t{m.triangleCount};
    if (bytes) {
      m.triangleNormals =
          static_cast<VxVector*>(VX_MEM_ALLOCATE(uint32_t(bytes), "Geometry triangle normals"));
      if (m.triangleNormals)
        std::memset(m.triangleNormals, 0, size_t(bytes));
      else
        Fail(vxGEOCONS_ERR_MEMORY);
    }
  }
  if (g.options & vxGEOCONS_MODEL_COLOURS) m.flags |= vxMESH_MODEL_COLOURS;
  if (g.material) {
    // Each mesh holds its own reference, so one material may serve several meshes.
    VxMaterialAddRef(g.material);
    m.material = g.material;
  }
  std::memcpy(slot, &m, sizeof m);
  DropMeshLists();
  return 1;
}

// Returns an error code, with vxGEOCONS_OK for success, unlike the other calls that answer 1 or 0.
// On each failure the build is gone and a new Begin is needed.
int32_t VxGeometryConstructorEnd(VxGeometry** out) {
  if (out) *out = nullptr;
  if (!g.building) return vxGEOCONS_ERR_SEQUENCE;
  if (g.meshOpen || !out) Fail(vxGEOCONS_ERR_SEQUENCE);
  // The error is tested first because the mesh list may be null after a failed Begin. If 3 meshes
  // were announced and 2 ended, the build is refused.
  if (g.error == vxGEOCONS_OK && VxListGetCount(g.meshes) < g.announced)
    g.error = vxGEOCONS_ERR_FEW_MESHES;
  int32_t code = g.error;
  if (code != vxGEOCONS_OK) {
    Abandon();
    return code;
  }
  VxGeometry* geo = g.geometry;
  std::memcpy(geo->tag, "GEO ", 4);
  geo->flags = vxGEOMETRY_CONSTRUCTED |
               ((g.options & vxGEOCONS_KEEP_EDGES) ? uint32_t(vxGEOMETRY_KEEP_EDGES) : 0u);
  geo->stencilVolume = 0;
  geo->meshCount = VxListGetCount(g.meshes);
  geo->meshes = static_cast<VxMesh*>(VxListDetachArray(g.meshes));
  // Cleared so that Abandon, if the check below fails, leaves the meshes where they are in the
  // record.
  g.meshes = nullptr;
  VxGeometrySetRefCount(geo);
  VxGeometrySetLightingMode(geo, vxLIGHTING_EVERY_FRAME, 0);
  // Skipping the check skips the computations as well, as they rely on it.
  if (!(g.options & vxGEOCONS_NO_CHECK)) {
    // The check first: the computations index the positions through the triangles.
    if (!VxGeometryCheck(geo)) {
      Abandon();
      return vxGEOCONS_ERR_CHECK;
    }
    VxGeometryComputeAll(geo);
  }
  // Let go only after the check, so a failed one can still free the record; from here the caller
  // owns it.
  g.geometry = nullptr;
  g.building = false;
  *out = geo;
  return vxGEOCONS_OK;
}
