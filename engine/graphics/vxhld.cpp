/*
 * Turns geometries, immediate meshes and screen meshes into primitive batches for the current
 * driver. VxHLDBeginScene chooses the driver, VxHLDSetView then derives the view matrix, screen
 * scales and fog table, and the render calls draw until VxHLDEndScene clears the driver. A batch
 * is either projected straight into a buffer locked from the driver or built as camera-space
 * vertices and handed to the clipper. Between VxHLDBeginRender and VxHLDEndRender nothing is drawn
 * and geometries can load their textures instead. One file-wide record carries the state and the
 * reused descriptors, so draws must not overlap.
 */
#include "engine/graphics/vxhld.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxfeatureinfo.h"
#include "engine/graphics/vxframe.h"

namespace {

struct RendererState {
  VxHLDriver* driver = nullptr;
  uint32_t preload = 0;
  uint32_t preloadFlags = 0;
  bool viewSet = false;
  VxCameraView view{};
  VxMatrix viewMatrix{};
  VxHLDViewport viewport{};
  // Describes the object being drawn to priority callbacks, so it is filled before Describe runs.
  VxPrimitiveInfo pinf{};
  // Used for batches written into a lock; listed serves the batches passed to the clipper. Both
  // point at stages, which Describe rewrites for each batch.
  VxPrimitiveDesc indexed{};
  VxPrimitiveDesc listed{};
  VxTextureStages stages{};
  VxFeatureRenderInfo direct{};
  VxFeatureRenderInfo clipping{};
  // The placed bounds of the geometry and the immediate mesh being drawn: pinf.bounds points
  // at one of them while a primitive is passed on.
  VxBoundingVolume geometryBounds{};
  VxBoundingVolume immBounds{};
};

RendererState g;

// Meshes without a material are drawn with the state of a fresh material.
VxMaterial DefaultMaterial() {
  VxMaterial m{};
  std::memcpy(m.tag, "MAT ", 4);
  m.opacity = 1.f;
  m.opacityByte = 255;
  m.cullingMode = vxCULL_BACK_FACES;
  // Here and in the slot modes, -1 makes DefaultWord choose the driver's default stage settings.
  m.slotWord = -1;
  m.renderTextureCount = 1;
  for (auto& s : m.slots) s.mode[0] = s.mode[1] = s.mode[2] = -1;
  return m;
}
const VxMaterial kDefaultMaterial = DefaultMaterial();

const VxMaterial* MaterialOf(const VxMaterial* m) { return m ? m : &kDefaultMaterial; }

// Per-batch work memory: the temporary stack, or the heap when the stack cannot hold it, so
// that a large mesh still draws.
class WorkBuffer {
 public:
  WorkBuffer(uint64_t size, const char* description) {
    // Size 0 or a size above 0x7FFFFFFF leaves the buffer empty, so users test get() before
    // writing. DrawMeshDirect passes 0 on purpose when it needs no work memory.
    if (size == 0 || size > 0x7FFFFFFFu) return;
    data_ = MemAllocateTmp(uint32_t(size), description, __FILE__, __LINE__);
    if (!data_) {
      data_ = VxMemAllocate(uint32_t(size), description, __FILE__, __LINE__);
      heap_ = true;
    }
  }
  ~WorkBuffer() {
    if (!data_) return;
    // Memory must go back to the allocator it came from; heap_ remembers which one that was.
    if (heap_)
      VxMemFree(data_);
    else
      MemFreeTmp(data_);
  }
  // A copy would release the same memory a second time.
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  void* get() const { return data_; }

 private:
  void* data_ = nullptr;
  bool heap_ = false;
};

template <typename T>
T* At(T* base, uint32_t stride, uint32_t i) {
  // The stride counts bytes, not elements: stride 56 and index 3 land 168 bytes past base.
  // Widening to size_t before multiplying keeps large offsets from wrapping on 64-bit builds.
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(base) + size_t(stride) * i);
}

// Tests the sign bit rather than v < 0, so -0.0 also counts as negative. The 0 or 1 is multiplied
// by a clip flag in Outcode.
inline uint32_t Neg(float v) { return std::signbit(v) ? 1u : 0u; }

uint32_t FogAlpha(float z) { return VxClipFogAlpha(&g.viewport, z); }

// Preloading makes this false, as does a refused view, so drawing needs both a current driver and
// an accepted view.
bool Ready() { return g.driver && g.driver->table && g.viewSet && !g.preload; }

VxDriverContext Ctx() { return g.driver->context; }

void BuildViewMatrix(const VxMatrix& c, uint32_t mirror, float halfWidth, float halfHeight,
                     VxMatrix* out) {
  // Scales the axes so that visible points satisfy 0 <= x <= z and 0 <= y <= z. With half width 1
  // and no mirror, a point at depth 4 lying 4 along right gets x = -0.5 * 4 + 0.5 * 4 = 0, the
  // left edge; 4 the other way gives x = 4, the right edge. Mirroring flips the sign of a and
  // thereby swaps these edges.
  float a = (mirror ? 0.5f : -0.5f) / halfWidth;
  float b = -0.5f / halfHeight;
  const VxVector& r = c.right;
  const VxVector& u = c.up;
  const VxVector& t = c.at;
  VxMatrix m{};
  m.right = {a * r.x + 0.5f * t.x, b * u.x + 0.5f * t.x, t.x};
  m.up = {a * r.y + 0.5f * t.y, b * u.y + 0.5f * t.y, t.y};
  m.at = {a * r.z + 0.5f * t.z, b * u.z + 0.5f * t.z, t.z};
  const VxVector& p = c.pos;
  // The camera position is taken through the new axes and negated, so the camera itself lands on
  // the origin.
  m.pos = {-(p.x * m.right.x + p.y * m.up.x + p.z * m.at.x),
           -(p.x * m.right.y + p.y * m.up.y + p.z * m.at.y),
           -(p.x * m.right.z + p.y * m.up.z + p.z * m.at.z)};
  m.flags = 0;
  m.changed = 1;
  *out = m;
}

uint32_t AlphaOf(float v) {
  // The alpha runs against the density: 0 gives 255, no fog, and 255 gives 0, full fog.
  float a = 255.f - std::trunc(v);
  // Written as a negated comparison so that NaN also ends up here instead of reaching the integer
  // conversion.
  if (!(a >= 0.f)) return 0;
  return a > 255.f ? 255u : uint32_t(a);
}

// Spreads the depths from the near plane to the fog end over the table, with the alpha in the top
// byte of each word. With near 1, start 11 and end 21, the first half holds the start density and
// the second half ramps towards the end density.
void BuildFogTable() {
  VxHLDViewport& vp = g.viewport;
  const VxHLDriver* d = g.driver;
  float start = d ? d->fogStart : 0.f, end = d ? d->fogEnd : 0.f;
  float d0 = d ? d->fogDensityStart : 0.f, d1 = d ? d->fogDensityEnd : 0.f;
  float n = vp.nearDist;
  vp.fogStart = start;
  vp.fogEnd = end;
  // When the near plane is at or past the fog end, visible depths are all beyond the ramp, so the
  // table holds the end density throughout. Without a driver, density 0 is used, giving alpha 255.
  if (!d || n >= end) {
    vp.fogScale = 0.f;
    uint32_t word = AlphaOf(d ? 255.f * d1 : 0.f) << 24;
    for (uint32_t& e : vp.fogTable) e = word;
    return;
  }
  float scale = float(vxFOG_TABLE_SIZE) / (end - n);
  vp.fogScale = scale;
  uint32_t k = 0;
  float v;
  if (start > n) {
    // A start beyond the end would give an index past the table, so it is capped and the whole
    // table then holds the start density.
    float first = std::trunc((start - n) * scale);
    k = first >= float(vxFOG_TABLE_SIZE) ? vxFOG_TABLE_SIZE : uint32_t(first);
    uint32_t word = AlphaOf(255.f * d0) << 24;
    for (uint32_t i = 0; i < k; ++i) vp.fogTable[i] = word;
    v = 255.f * d0;
  } else {
    // Fog begins before the near plane, so the ramp is entered part way: near 5 in a range of 0 to
    // 20 with densities 0 to 1 starts at 255 * 0.25 = 63.75. The divisor is above zero because
    // start <= n < end here.
    v = 255.f * (d0 + (n - start) * (d1 - d0) / (end - start));
  }
  // A fog end at or before its start has no ramp: the table keeps the start density.
  float step = end > start ? 255.f * (d1 - d0) / ((end - start) * scale) : 0.f;
  // A slot covers 1 / scale of depth, so the ramp takes (end - start) * scale slots to cross the
  // full density difference.
  for (uint32_t i = k; i < vxFOG_TABLE_SIZE; ++i) {
    vp.fogTable[i] = AlphaOf(v) << 24;
    v += step;
  }
}

uint32_t DefaultWord(int32_t word, uint32_t fallback) {
  return word == -1 ? fallback : uint32_t(word);
}

// Fills the descriptor's material part and sends the cull mode.
void Describe(VxPrimitiveDesc* desc, const VxMaterial* m, uint32_t opacity, uint32_t flags,
              uint32_t priority, VxRenderPriorityCallback callback) {
  desc->opacity = opacity;
  desc->batchFlags = flags;
  // The callback replaces the fixed priority and sees g.pinf, which therefore has to describe this
  // object already.
  desc->priority = callback ? callback(&g.pinf) : priority;
  // A mirrored view reverses the winding on screen, so the culled side is swapped as well. Modes
  // other than back-face culling switch the driver's culling off.
  uint32_t cull =
      m->cullingMode == vxCULL_BACK_FACES ? (g.view.mirror ? vxCULL_CCW : vxCULL_CW) : vxCULL_NONE;
  g.driver->table->SetRenderState(Ctx(), vxRS_CULL, &cull);
  uint32_t count = 0;
  desc->textures[0] = desc->textures[1] = 0;
  // With texturing off the count stays 0, which also keeps WriteLockTex from copying texture
  // coordinates.
  if (g.driver->texturing == 1) {
    // The cap protects both the texture array and defaultStages, which is indexed by this count.
    count = m->textureCount > vxMATERIAL_TEXTURES ? vxMATERIAL_TEXTURES : m->textureCount;
    for (uint32_t i = 0; i < count; ++i)
      desc->textures[i] = m->textures[i] ? VxTextureLoadToDriver(g.driver, m->textures[i]) : 0;
  }
  desc->textureCount = count;
  const VxTextureStages& def = g.driver->defaultStages[count];
  VxTextureStages& s = g.stages;
  s.blendMode = DefaultWord(m->slotWord, def.blendMode);
  // There are two stage entries, so a larger texture count in the material is cut to 2.
  s.stageCount = m->renderTextureCount > 2 ? 2 : m->renderTextureCount;
  for (uint32_t i = 0; i < 2; ++i) {
    const VxMaterialSlot& slot = m->slots[i];
    s.stages[i].operation = DefaultWord(slot.mode[0], def.stages[i].operation);
    s.stages[i].argument1 = DefaultWord(slot.mode[1], def.stages[i].argument1);
    s.stages[i].argument2 = DefaultWord(slot.mode[2], def.stages[i].argument2);
    s.stages[i].texCoordSet = slot.index;
  }
  desc->stages = &g.stages;
}

struct Projected {
  float x, y, z, rhw;
};

// Divides by depth and scales to the viewport, so c.z must not be 0. In a viewport 640 wide with
// left 0, x = 1 at z = 4 lands at 1 * 0.25 * 640 = 160.
Projected Project(const VxVector& c) {
  const VxHLDViewport& vp = g.viewport;
  Projected p;
  p.rhw = 1.f / c.z;
  p.x = c.x * p.rhw * vp.width + vp.left;
  p.y = c.y * p.rhw * vp.height + vp.top;
  p.z = vp.depthScale * p.rhw + vp.depthOffset;
  return p;
}

struct Bounds {
  VxBatchBounds b{};
  bool any = false;
  Bounds() { b.two = 2; }
  void Add(float x, float y, float z) {
    // The first point seeds both ends; starting from zeros would stretch the box to the screen
    // origin.
    if (!any) {
      b.minX = b.maxX = x;
      b.minY = b.maxY = y;
      b.minZ = b.maxZ = z;
      any = true;
      return;
    }
    b.minX = x < b.minX ? x : b.minX;
    b.maxX = x > b.maxX ? x : b.maxX;
    b.minY = y < b.minY ? y : b.minY;
    b.maxY = y > b.maxY ? y : b.maxY;
    b.minZ = z < b.minZ ? z : b.minZ;
    b.maxZ = z > b.maxZ ? z : b.maxZ;
  }
  // Callers add points just for translucent batches, so the box is marked valid under that same
  // condition and an opaque batch carries an unmarked one.
  VxBatchBounds* Final(bool translucent) {
    b.flags = translucent ? uint32_t(vxBATCHBOUNDS_VALID) : 0u;
    return &b;
  }
};

void WriteLockVertex(const VxVertexLock& lock, uint32_t i, const Projected& p) {
  float* pos = At(lock.positions, lock.positionStride, i);
  pos[0] = p.x;
  pos[1] = p.y;
  pos[2] = p.z;
  // Reciprocal depth is optional in a lock, while positions have already been checked by LockFits.
  if (lock.rhw) *At(lock.rhw, lock.rhwStride, i) = p.rhw;
}

void WriteLockTex(const VxVertexLock& lock, uint32_t i, const VxTexCoord* const* channels,
                  uint32_t channelCount, uint32_t textures) {
  float* dst[2] = {lock.texCoords0, lock.texCoords1};
  uint32_t stride[2] = {lock.texCoordStride0, lock.texCoordStride1};
  for (uint32_t c = 0; c < textures && c < 2; ++c) {
    // A channel the lock does not offer or the mesh does not have is skipped, leaving the lock's
    // contents as they were.
    if (!dst[c] || c >= channelCount || !channels[c]) continue;
    float* t = At(dst[c], stride[c], i);
    t[0] = channels[c][i].u;
    t[1] = channels[c][i].v;
  }
}

// Drawing and clipping reach vertices through these indices, so one index out of range rejects the
// mesh. The caller checks the pointer first; with no triangles it is not read.
bool IndicesValid(const uint16_t* tris, uint32_t triangles, uint32_t vertices) {
  for (uint32_t i = 0; i < 3 * triangles; ++i)
    if (tris[i] >= vertices) return false;
  return true;
}

// A lock too small for an indexed batch is closed empty: writing on would overrun it.
bool LockFits(const VxVertexLock& lock, uint32_t vertices, uint32_t indices) {
  return lock.capacity >= vertices && lock.indexCapacity >= indices && lock.positions &&
         (indices == 0 || lock.indices);
}

// A begun primitive still has to be ended when nothing can be written; zero counts close it
// without vertices or indices.
void CloseEmpty(VxVertexLock* lock) {
  VxBatchBounds b{};
  b.two = 2;
  g.driver->table->DrawPrimitiveEnd(Ctx(), lock, &b, 0, 0);
}

uint32_t GeometryOpacity(const VxMaterial* m, const VxMesh& mesh) {
  // Averages the material's opacity with the mesh's mean alpha, rounding down: 255 and 128 give
  // 383 / 2 = 191.
  return (m->opacityByte + mesh.meanAlpha) / 2;
}

// Indices are 16 bits: a mesh's triangles reach its first 65536 vertices only, so a larger
// mesh (the geometry check allows 100000) is drawn with those.
constexpr uint32_t kIndexReach = 65536;
uint32_t DrawnVertices(const VxMesh& mesh) {
  return mesh.vertexCount < kIndexReach ? mesh.vertexCount : kIndexReach;
}

void FillFeatureInfo(VxFeatureRenderInfo* info, const VxMesh& mesh, VxMaterial* material,
                     const VxMatrix* world, const VxBoundingVolume* bounds) {
  info->world = world;
  // The record is reused from mesh to mesh, so an inverse belonging to an earlier world matrix
  // must not survive.
  info->inverseWorld = nullptr;
  info->bounds = bounds;
  info->material = material;
  info->lighting = const_cast<VxLightingRecord*>(&mesh.lighting);
  info->meshFlags = mesh.flags;
  info->camera = g.view.world;
  info->vertexCount = DrawnVertices(mesh);
  info->positions = mesh.positions;
  info->normals = mesh.normals;
  info->colours = mesh.colours;
  info->alpha = mesh.alpha;
}

void RunFeatures(VxFeatureRenderInfo* info, VxMesh& mesh) {
  // Value 2 turns the feature pass off. The test looks at the mesh's own material, so a mesh drawn
  // with the default one runs no features, and the counter moves on just when features were
  // applied.
  if (g.driver->featurePass == 2 || !mesh.material) return;
  VxMaterialApplyFeatures(mesh.material, info);
  ++mesh.lighting.counter;
}

// Draws without clipping: describe, lock, project the positions, let the features colour the
// vertices, copy the indices and end. Once DrawPrimitiveBegin has succeeded, every way out must go
// through DrawPrimitiveEnd.
void DrawMeshDirect(const VxGeometry& geo, VxMesh& mesh, const VxMatrix& m, const VxMatrix* world,
                    const VxBoundingVolume* bounds) {
  const VxMaterial* mat = MaterialOf(mesh.material);
  uint32_t nv = DrawnVertices(mesh), ni = 3 * mesh.triangleCount;
  VxPrimitiveDesc* desc = &g.indexed;
  Describe(desc, mat, GeometryOpacity(mat, mesh),
           geo.stencilVolume ? uint32_t(vxBATCH_STENCIL_VOLUME) : 0u, mesh.renderPriority,
           mesh.priorityCallback);
  desc->vertexCount = nv;
  desc->indexCount = ni;
  VxVertexLock lock{};
  if (!g.driver->table->DrawPrimitiveBegin(Ctx(), desc, &lock)) return;
  if (!LockFits(lock, nv, ni)) return CloseEmpty(&lock);
  // Features write diffuse and specular as neighbouring words with one stride. The lock can be
  // used directly when its specular lies 4 bytes after its diffuse and the strides match;
  // otherwise pairs of 8 bytes are built aside and copied over afterwards.
  bool inLock =
      lock.diffuse && lock.specular &&
      reinterpret_cast<uint8_t*>(lock.specular) == reinterpret_cast<uint8_t*>(lock.diffuse) + 4 &&
      lock.specularStride == lock.diffuseStride;
  WorkBuffer pairs(inLock ? 0 : uint64_t(nv) * 8, "HLD tmp colors");
  uint32_t* target = inLock ? lock.diffuse : static_cast<uint32_t*>(pairs.get());
  uint32_t stride = inLock ? lock.diffuseStride : 8;
  if (!target) return CloseEmpty(&lock);
  if (!inLock) {
    // Start from what the lock holds, so that colours no feature writes stay the driver's.
    for (uint32_t i = 0; i < nv; ++i) {
      target[2 * i] = lock.diffuse ? *At(lock.diffuse, lock.diffuseStride, i) : 0;
      target[2 * i + 1] = lock.specular ? *At(lock.specular, lock.specularStride, i) : 0;
    }
  }
  Bounds box;
  bool translucent = lock.translucent != 0;
  // Refreshed at each draw, since the fog render state may have changed after the view was set and
  // FogAlpha passes on the viewport alone.
  g.viewport.fogSwitch = g.driver->fogSwitch;
  for (uint32_t i = 0; i < nv; ++i) {
    VxVector c;
    VxTransformPoint(&mesh.positions[i], &m, &c);
    Projected p = Project(c);
    WriteLockVertex(lock, i, p);
    // Specular is the second word of the pair. Its top byte takes the fog alpha and the lower 24
    // bits are kept: 0x12345678 with fog 255 becomes 0xFF345678.
    uint32_t* spec = At(target, stride, i) + 1;
    *spec = (*spec & 0x00FFFFFFu) | (FogAlpha(c.z) << 24);
    if (translucent) box.Add(p.x, p.y, p.z);
    WriteLockTex(lock, i, mesh.texChannels, mesh.texChannelCount, desc->textureCount);
  }
  VxFeatureRenderInfo* info = &g.direct;
  // Receives the mesh's own material rather than the fallback in mat, so it may be null.
  FillFeatureInfo(info, mesh, mesh.material, world, bounds);
  info->target = target;
  info->targetStride = stride;
  info->texCoords0 = lock.texCoords0;
  info->texCoords1 = lock.texCoords1;
  info->texCoordStride0 = lock.texCoordStride0;
  info->texCoordStride1 = lock.texCoordStride1;
  RunFeatures(info, mesh);
  if (!inLock) {
    for (uint32_t i = 0; i < nv; ++i) {
      if (lock.diffuse) *At(lock.diffuse, lock.diffuseStride, i) = target[2 * i];
      if (lock.specular) *At(lock.specular, lock.specularStride, i) = target[2 * i + 1];
    }
  }
  if (ni) std::memcpy(lock.indices, mesh.triangles, size_t(ni) * 2);
  g.driver->table->DrawPrimitiveEnd(Ctx(), &lock, box.Final(translucent), nv, ni);
}

// Sets one bit for each plane the point lies outside of. With near 1 and far 100, (5, 2, 4) gets
// just vxCLIP_X_HIGH because z - x is -1, while (1, 2, 4) gets 0.
uint32_t Outcode(const VxVector& c) {
  uint32_t code = Neg(c.x) * vxCLIP_X_LOW | Neg(c.z - c.x) * vxCLIP_X_HIGH |
                  Neg(c.y) * vxCLIP_Y_LOW | Neg(c.z - c.y) * vxCLIP_Y_HIGH |
                  Neg(c.z - g.viewport.nearDist) * vxCLIP_NEAR |
                  Neg(g.viewport.farDist - c.z) * vxCLIP_FAR;
  // With this pair of settings, points beyond the far distance count as inside and are not cut
  // there.
  if (g.driver->farPlane == 2 && g.driver->depthCompare == 1) code &= ~uint32_t(vxCLIP_FAR);
  return code;
}

// Meant for vertices with outcode 0. Others may have a depth of zero or less, which the division
// in Project cannot take.
void ProjectClipVertex(VxClipVertex* v) {
  Projected p = Project(VxVector{v->cx, v->cy, v->cz});
  v->x = p.x;
  v->y = p.y;
  v->z = p.z;
  v->rhw = p.rhw;
  v->specular = (v->specular & 0x00FFFFFFu) | (FogAlpha(v->cz) << 24);
}

// Camera-space clip vertices of a mesh; false when every vertex shares an outcode bit.
bool FillClipVertices(VxClipVertex* cv, uint32_t nv, const VxVector* positions, const VxMatrix& m,
                      const VxTexCoord* const* channels, uint32_t channelCount) {
  // Starts with every bit set and is ANDed with each outcode. A bit that survives means the whole
  // mesh lies outside one plane: X_LOW with X_LOW | NEAR leaves X_LOW and the mesh is dropped,
  // while X_LOW with X_HIGH leaves 0 and it goes on. No vertices at all also gives false.
  uint32_t all = ~0u;
  for (uint32_t i = 0; i < nv; ++i) {
    VxClipVertex& v = cv[i];
    v = VxClipVertex{};
    VxVector c;
    VxTransformPoint(&positions[i], &m, &c);
    v.cx = c.x;
    v.cy = c.y;
    v.cz = c.z;
    v.outcode = Outcode(c);
    // White is what a geometry keeps where no feature writes a colour; immediate meshes replace it
    // with their own.
    v.diffuse = 0xFFFFFFFFu;
    if (!v.outcode) ProjectClipVertex(&v);
    if (channelCount > 0 && channels[0]) {
      v.u0 = channels[0][i].u;
      v.v0 = channels[0][i].v;
    }
    if (channelCount > 1 && channels[1]) {
      v.u1 = channels[1][i].u;
      v.v1 = channels[1][i].v;
    }
    all &= v.outcode;
  }
  return all == 0;
}

void DrawMeshClipped(const VxGeometry& geo, VxMesh& mesh, const VxMatrix& m, const VxMatrix* world,
                     const VxBoundingVolume* bounds) {
  uint32_t nv = DrawnVertices(mesh);
  if (!nv) return;
  WorkBuffer buffer(uint64_t(nv) * sizeof(VxClipVertex), "HLD temp vertices");
  auto* cv = static_cast<VxClipVertex*>(buffer.get());
  if (!cv) return;
  // Must precede FillClipVertices, which already computes fog for the vertices inside the view.
  g.viewport.fogSwitch = g.driver->fogSwitch;
  // A mesh wholly outside one plane leaves before the features run, so its lighting counter does
  // not move.
  if (!FillClipVertices(cv, nv, mesh.positions, m, mesh.texChannels, mesh.texChannelCount)) return;
  VxFeatureRenderInfo* info = &g.clipping;
  FillFeatureInfo(info, mesh, mesh.material, world, bounds);
  // The features write straight into the clip vertices, stepping a whole vertex at a time. This
  // relies on specular directly following diffuse in VxClipVertex.
  info->target = &cv[0].diffuse;
  info->targetStride = sizeof(VxClipVertex);
  info->texCoords0 = &cv[0].u0;
  info->texCoords1 = &cv[0].u1;
  info->texCoordStride0 = info->texCoordStride1 = sizeof(VxClipVertex);
  RunFeatures(info, mesh);
  const VxMaterial* mat = MaterialOf(mesh.material);
  VxPrimitiveDesc* desc = &g.listed;
  Describe(desc, mat, GeometryOpacity(mat, mesh),
           geo.stencilVolume ? uint32_t(vxBATCH_STENCIL_VOLUME) : 0u, mesh.renderPriority,
           mesh.priorityCallback);
  desc->vertexCount = 3 * nv;
  desc->indexCount = 0;
  VxClipRequest r{
      cv, desc, nv, mesh.positions, mesh.triangleCount, mesh.triangleNormals, mesh.triangles};
  // Double-sided materials and stencil volumes keep both sides. Stored triangle normals are used
  // when there is no world matrix, since they are not transformed here; otherwise the winding
  // decides.
  if (mat->cullingMode == vxCULL_DOUBLE_SIDED || geo.stencilVolume)
    VxClipDrawBothSides(&r);
  else if ((mesh.flags & vxMESH_TRIANGLE_NORMALS) && !world && mesh.triangleNormals)
    VxClipDrawCullNormals(&r);
  else
    VxClipDrawCullWinding(&r);
}

bool MeshUsable(const VxMesh& mesh) {
  // A mesh without triangles passes even if its triangle pointer is null; VxHLDRenderGeometry
  // skips it separately.
  return mesh.positions && (mesh.triangleCount == 0 || mesh.triangles) &&
         IndicesValid(mesh.triangles, mesh.triangleCount, mesh.vertexCount);
}

// Stricter than MeshUsable: colours and specular are read without further checks while drawing,
// and a mesh above 65536 vertices is refused rather than cut down.
bool ImmUsable(const VxImmMesh& mesh) {
  return mesh.positions && mesh.colours && mesh.specular &&
         (mesh.triangleCount == 0 || mesh.triangles) && mesh.vertexCount <= 65536 &&
         IndicesValid(mesh.triangles, mesh.triangleCount, mesh.vertexCount);
}

// A volume where it is drawn, for a view without a frustum to test it against: what the
// features see must be the drawn object's, not what an earlier test left.
VxBoundingVolume Placed(const VxBoundingVolume& model, const VxMatrix* world) {
  VxBoundingVolume v = model;
  if (!world) return v;
  VxTransformPoint(&model.centre, world, &v.centre);
  VxTransformRadius(&v.radius, world);
  // The centre and radius were moved but the box still holds model coordinates, so it is marked
  // invalid.
  v.flags &= ~vxBOUNDS_BOX_VALID;
  return v;
}

uint32_t ImmOpacity(const VxImmMesh& mesh, const VxMaterial* m) {
  // A mesh flagged translucent reports 0 whatever its material says. Otherwise the material's byte
  // counts alone, without the averaging geometries get.
  return (mesh.flags & vxIMMMESH_TRANSLUCENT) ? 0 : m->opacityByte;
}

}  // namespace

// Sets the tags, kinds and strides that the draw functions rely on and do not fill in themselves,
// then registers the renderer with the camera and frame code.
int VxHLDSystemOpen() {
  g = RendererState{};
  std::memcpy(g.pinf.tag, "PINF", 4);
  g.indexed.size = g.listed.size = vxPRIMITIVE_DESC_SIZE;
  g.indexed.kind = vxPRIM_INDEXED | vxPRIM_TRIANGLE_LIST;
  g.listed.kind = vxPRIM_TRIANGLE_LIST;
  g.indexed.stages = g.listed.stages = &g.stages;
  for (VxFeatureRenderInfo* info : {&g.direct, &g.clipping}) {
    info->tag = vxFEATURE_INFO_TAG;
    info->positionStride = 12;
    info->normalStride = 16;
    info->colourStride = 4;
  }
  // DrawMeshClipped overwrites these strides with the size of VxClipVertex before its features
  // run.
  g.clipping.targetStride = g.clipping.texCoordStride0 = g.clipping.texCoordStride1 = 56;
  VxCameraSetViewSetter(VxHLDSetView);
  // Geometry frames draw through the renderer; without it a clump's render draws nothing.
  VxFrameSetGeometryRenderer(VxHLDRenderGeometry);
  return 1;
}

int VxHLDSystemClose() {
  // The hooks go first, so neither the camera nor the frames can call in while the record is being
  // cleared.
  VxCameraSetViewSetter(nullptr);
  VxFrameSetGeometryRenderer(nullptr);
  VxClipReset();
  VxClipSetViewport(nullptr);
  g = RendererState{};
  return 1;
}

uint32_t VxHLDBeginScene(VxHLDriver* driver, VxTexture* target, uint32_t flags) {
  if (!driver || !driver->table) return 0;
  VxDriverHandle handle = target ? VxTextureLoadToDriver(driver, target) : 0;
  // The driver becomes current whatever its BeginScene answers; VxHLDEndScene clears it again.
  g.driver = driver;
  return driver->table->BeginScene(driver->context, handle, flags);
}

uint32_t VxHLDEndScene(VxHLDriver* driver) {
  uint32_t r = driver && driver->table ? driver->table->EndScene(driver->context) : 0;
  // Cleared even when the call was given no driver. The view stays stored, but Ready() refuses to
  // draw without a driver.
  g.driver = nullptr;
  VxClipReset();
  return r;
}

// Starts a preload pass: until VxHLDEndRender, geometries may load textures as the flags allow,
// and the mesh calls return 1 without drawing.
int VxHLDBeginRender(VxHLDriver* driver, uint32_t flags) {
  g.driver = driver;
  g.preload = 1;
  g.preloadFlags = flags;
  return 1;
}

int VxHLDEndRender() {
  g.preload = 0;
  g.preloadFlags = 0;
  g.driver = nullptr;
  return 1;
}

VxHLDriver* VxHLDGetCurrentDriver() { return g.driver; }
int VxHLDIsRendering() { return g.driver ? 1 : 0; }

// Call it after VxHLDBeginScene: the fog table and the clipper take their driver here. Later
// changes to the fog range or densities show once a view is set again.
int VxHLDSetView(const VxCameraView* view) {
  // A missing view or matrix leaves the previous view in force, unlike a degenerate one, which
  // stops drawing.
  if (!view || !view->world) return 0;
  // A view that would divide by zero sends infinite or NaN positions to the driver: refused,
  // and nothing is drawn until a sound view is set.
  auto positive = [](float v) { return std::isfinite(v) && v > 0.f; };
  // The depth span and the screen scales divide too: near and far whose reciprocals round to
  // one value, or a half size too small to divide by, are as degenerate as a zero.
  if (!positive(view->nearDist) || !positive(view->farDist) || !(view->farDist > view->nearDist) ||
      !positive(view->halfWidth) || !positive(view->halfHeight) ||
      !(1.f / view->farDist < 1.f / view->nearDist) ||
      !std::isfinite(0.98f / (1.f / view->farDist - 1.f / view->nearDist)) ||
      !std::isfinite(0.5f / view->halfWidth) || !std::isfinite(0.5f / view->halfHeight)) {
    VxErrorReport("VxHLDSetView: refused view (near %g, far %g, half sizes %g x %g)",
                  double(view->nearDist), double(view->farDist), double(view->halfWidth),
                  double(view->halfHeight));
    g.viewSet = false;
    return 0;
  }
  // This copies the pointers, not what they point at. Draws go on using view->world and
  // view->frustum, so both must outlive the view.
  g.view = *view;
  VxHLDViewport& vp = g.viewport;
  vp.driver = g.driver;
  vp.left = view->viewport[0];
  vp.top = view->viewport[1];
  vp.width = view->viewport[2];
  vp.height = view->viewport[3];
  vp.right = vp.left + vp.width;
  vp.bottom = vp.top + vp.height;
  vp.nearDist = view->nearDist;
  vp.farDist = view->farDist;
  // Negative, because far is greater than near. The scale and offset below map the near plane to
  // depth 0.01 and the far plane to 0.99: with near 1 and far 100, span is -0.99 and the scale
  // about -0.99.
  float span = 1.f / view->farDist - 1.f / view->nearDist;
  vp.depthScale = 0.98f / span;
  vp.depthOffset = -((0.99f / view->nearDist - 0.01f / view->farDist) / span);
  BuildViewMatrix(*view->world, view->mirror, view->halfWidth, view->halfHeight, &g.viewMatrix);
  // Needs vp.nearDist from above, as the table starts at the near plane.
  BuildFogTable();
  VxClipSetDriver(g.driver, view->world, view->mirror);
  VxClipSetViewport(&vp);
  g.viewSet = true;
  return 1;
}

int VxHLDGetView(VxCameraView* out) {
  if (!out) return 0;
  *out = g.view;
  return 1;
}

const VxHLDViewport* VxHLDGetViewport() { return &g.viewport; }

int VxHLDLoadMaterialTextures(VxMaterial* material) {
  if (!material || !g.driver) return 0;
  // Goes through all texture slots regardless of the material's textureCount, skipping empty ones.
  for (uint32_t i = 0; i < vxMATERIAL_TEXTURES; ++i)
    if (material->textures[i]) VxTextureLoadToDriver(g.driver, material->textures[i]);
  return 1;
}

// Tests the bounds, combines the matrices and draws the meshes one by one. Answer 1 covers a
// geometry culled by the frustum too; 0 means no geometry was given or the renderer was not ready.
int VxHLDRenderGeometry(VxGeometry* geometry, const VxMatrix* world) {
  if (!geometry) return 0;
  if (g.preload) {
    // Textures are loaded when either of the two lowest flag bits is set and a driver is current;
    // otherwise the geometry is passed over.
    if (!(g.preloadFlags & 3) || !g.driver) return 1;
    for (uint32_t i = 0; i < geometry->meshCount; ++i)
      VxHLDLoadMaterialTextures(geometry->meshes[i].material);
    return 1;
  }
  if (!Ready()) return 0;
  VxBoundingVolume& carried = g.geometryBounds;
  // Without a frustum the answer stays 1, so the geometry is treated as possibly crossing the
  // view's edge. An answer of 2 drops it.
  int answer = 1;
  if (g.view.frustum)
    answer = VxFrustumTestVolume(g.view.frustum, &geometry->bounds, world, &carried);
  else
    carried = Placed(geometry->bounds, world);
  if (answer == 2) return 1;
  // Multiplying once per geometry lets each vertex go from model to camera space in a single
  // transform.
  VxMatrix m;
  if (world)
    VxMatrixMultiply(world, &g.viewMatrix, &m);
  else
    m = g.viewMatrix;
  g.pinf.kind = vxPINF_GEOMETRY_MESH;
  g.pinf.geometry = geometry;
  g.pinf.bounds = &carried;
  g.pinf.world = world;
  g.pinf.camera = g.view.world;
  // With software clipping set to something other than 1, even a geometry crossing the edge goes
  // straight to the driver.
  bool clip = answer == 1 && g.driver->softwareClipping == 1;
  for (uint32_t i = 0; i < geometry->meshCount; ++i) {
    VxMesh& mesh = geometry->meshes[i];
    // An unusable mesh is skipped alone; the rest of the geometry is still drawn.
    if (!MeshUsable(mesh) || mesh.triangleCount == 0) continue;
    g.pinf.priority = mesh.renderPriority;
    g.pinf.meshIndex = i;
    if (clip)
      DrawMeshClipped(*geometry, mesh, m, world, &carried);
    else
      DrawMeshDirect(*geometry, mesh, m, world, &carried);
  }
  return 1;
}

int VxHLDRenderImmMesh(VxImmMesh* mesh, const VxMatrix* matrix, uint32_t flags) {
  // Immediate meshes have no preload work, so this counts as done.
  if (!mesh || g.preload) return 1;
  if (!Ready() || !ImmUsable(*mesh) || mesh->triangleCount == 0) return 0;
  VxBoundingVolume& carried = g.immBounds;
  VxMatrix m;
  // With the flag set the vertices are already in world space and need just the view matrix; the
  // given matrix still serves the bounds test and g.pinf.
  if ((flags & vxHLD_WORLD_POSITIONS) || !matrix)
    m = g.viewMatrix;
  else
    VxMatrixMultiply(matrix, &g.viewMatrix, &m);
  // Stays 1 when no bounds test is requested, which sends the mesh through the clipper if software
  // clipping is on.
  int answer = 1;
  if (flags & vxHLD_TEST_BOUNDS) {
    if (g.view.frustum)
      answer = VxFrustumTestVolume(g.view.frustum, &mesh->bounds, matrix, &carried);
    else
      carried = Placed(mesh->bounds, matrix);
    if (answer == 2) return 1;
    g.pinf.kind = vxPINF_IMM_MESH_TESTED;
    g.pinf.bounds = &carried;
  } else {
    // This path does not set g.pinf.bounds, and the separate kind tells a priority callback so.
    g.pinf.kind = vxPINF_IMM_MESH;
  }
  g.pinf.priority = mesh->renderPriority;
  g.pinf.immMesh = mesh;
  g.pinf.world = matrix;
  g.pinf.camera = g.view.world;
  const VxMaterial* mat = MaterialOf(mesh->material);
  uint32_t nv = mesh->vertexCount, ni = 3 * mesh->triangleCount;
  g.viewport.fogSwitch = g.driver->fogSwitch;
  if (answer == 1 && g.driver->softwareClipping == 1) {
    WorkBuffer buffer(uint64_t(nv) * sizeof(VxClipVertex), "HLD temp vertices");
    auto* cv = static_cast<VxClipVertex*>(buffer.get());
    if (!cv) return 1;
    if (!FillClipVertices(cv, nv, mesh->positions, m, mesh->texChannels, mesh->texChannelCount))
      return 1;
    for (uint32_t i = 0; i < nv; ++i) {
      uint32_t fog = cv[i].outcode ? 255u : cv[i].specular >> 24;
      // Fog was computed for projected vertices alone, so those get it merged into the mesh's own
      // specular; vertices outside keep what the caller stored.
      if (!cv[i].outcode) mesh->specular[i] = (mesh->specular[i] & 0x00FFFFFFu) | (fog << 24);
      cv[i].diffuse = mesh->colours[i];
      cv[i].specular = mesh->specular[i];
    }
    VxPrimitiveDesc* desc = &g.listed;
    Describe(desc, mat, ImmOpacity(*mesh, mat), 0, mesh->renderPriority, mesh->priorityCallback);
    desc->vertexCount = nv;
    desc->indexCount = 0;
    VxClipRequest r{cv, desc, nv, nullptr, mesh->triangleCount, nullptr, mesh->triangles};
    if (mat->cullingMode == vxCULL_DOUBLE_SIDED)
      VxClipDrawBothSides(&r);
    else
      VxClipDrawCullWinding(&r);
    return 1;
  }
  VxPrimitiveDesc* desc = &g.indexed;
  Describe(desc, mat, ImmOpacity(*mesh, mat), 0, mesh->renderPriority, mesh->priorityCallback);
  desc->vertexCount = nv;
  desc->indexCount = ni;
  VxVertexLock lock{};
  if (!g.driver->table->DrawPrimitiveBegin(Ctx(), desc, &lock)) return 1;
  if (!LockFits(lock, nv, ni)) {
    CloseEmpty(&lock);
    return 1;
  }
  Bounds box;
  bool translucent = lock.translucent != 0;
  for (uint32_t i = 0; i < nv; ++i) {
    VxVector c;
    VxTransformPoint(&mesh->positions[i], &m, &c);
    Projected p = Project(c);
    WriteLockVertex(lock, i, p);
    // Changes the caller's mesh. The top byte is replaced rather than blended, so drawing the same
    // mesh again does not build up fog.
    mesh->specular[i] = (mesh->specular[i] & 0x00FFFFFFu) | (FogAlpha(c.z) << 24);
    if (lock.diffuse) *At(lock.diffuse, lock.diffuseStride, i) = mesh->colours[i];
    if (lock.specular) *At(lock.specular, lock.specularStride, i) = mesh->specular[i];
    if (translucent) box.Add(p.x, p.y, p.z);
    WriteLockTex(lock, i, mesh->texChannels, mesh->texChannelCount, desc->textureCount);
  }
  std::memcpy(lock.indices, mesh->triangles, size_t(ni) * 2);
  g.driver->table->DrawPrimitiveEnd(Ctx(), &lock, box.Final(translucent), nv, ni);
  return 1;
}

// Draws vertices already in screen space: x and y are screen coordinates and z holds the
// reciprocal depth. No matrix is applied, no fog is computed and the mesh is left unchanged.
int VxHLDRenderScreenMesh(VxImmMesh* mesh, uint32_t flags) {
  if (!mesh || g.preload) return 1;
  if (!Ready() || !ImmUsable(*mesh) || mesh->triangleCount == 0) return 0;
  g.pinf.kind = vxPINF_SCREEN_MESH;
  g.pinf.priority = mesh->renderPriority;
  g.pinf.immMesh = mesh;
  const VxMaterial* mat = MaterialOf(mesh->material);
  const VxHLDViewport& vp = g.viewport;
  uint32_t nv = mesh->vertexCount, ni = 3 * mesh->triangleCount;
  // A caller that knows its mesh stays inside the viewport can pass vxHLD_NO_CLIP and write
  // straight to the lock.
  if (!(flags & vxHLD_NO_CLIP) && g.driver->softwareClipping == 1) {
    WorkBuffer buffer(uint64_t(nv) * sizeof(VxClipVertex), "HLD temp vertices");
    auto* cv = static_cast<VxClipVertex*>(buffer.get());
    if (!cv) return 1;
    for (uint32_t i = 0; i < nv; ++i) {
      VxClipVertex& v = cv[i];
      v = VxClipVertex{};
      const VxVector& p = mesh->positions[i];
      v.x = p.x;
      v.y = p.y;
      v.rhw = p.z;
      // The same depth mapping as in Project, without a division because p.z is already 1 / depth.
      // With near 1 and far 100, p.z = 1 gives 0.01 and p.z = 0.01 gives 0.99.
      v.z = vp.depthScale * p.z + vp.depthOffset;
      v.diffuse = mesh->colours[i];
      v.specular = mesh->specular[i];
      if (mesh->texChannelCount > 0 && mesh->texChannels[0]) {
        v.u0 = mesh->texChannels[0][i].u;
        v.v0 = mesh->texChannels[0][i].v;
      }
      if (mesh->texChannelCount > 1 && mesh->texChannels[1]) {
        v.u1 = mesh->texChannels[1][i].u;
        v.v1 = mesh->texChannels[1][i].v;
      }
      // Compared with the viewport's edges directly; a vertex exactly on an edge counts as inside,
      // and no near or far bits are set.
      v.outcode = (p.x < vp.left ? vxCLIP_X_LOW : 0u) | (p.x > vp.right ? vxCLIP_X_HIGH : 0u) |
                  (p.y < vp.top ? vxCLIP_Y_LOW : 0u) | (p.y > vp.bottom ? vxCLIP_Y_HIGH : 0u);
    }
    VxPrimitiveDesc* desc = &g.listed;
    Describe(desc, mat, ImmOpacity(*mesh, mat), 0, mesh->renderPriority, mesh->priorityCallback);
    desc->vertexCount = nv;
    desc->indexCount = 0;
    VxClipRequest r{cv, desc, nv, nullptr, mesh->triangleCount, nullptr, mesh->triangles};
    VxClipDrawScreen(&r);
    return 1;
  }
  VxPrimitiveDesc* desc = &g.indexed;
  Describe(desc, mat, ImmOpacity(*mesh, mat), 0, mesh->renderPriority, mesh->priorityCallback);
  desc->vertexCount = nv;
  desc->indexCount = ni;
  VxVertexLock lock{};
  if (!g.driver->table->DrawPrimitiveBegin(Ctx(), desc, &lock)) return 1;
  if (!LockFits(lock, nv, ni)) {
    CloseEmpty(&lock);
    return 1;
  }
  Bounds box;
  bool translucent = lock.translucent != 0;
  for (uint32_t i = 0; i < nv; ++i) {
    const VxVector& p = mesh->positions[i];
    Projected q{p.x, p.y, vp.depthScale * p.z + vp.depthOffset, p.z};
    WriteLockVertex(lock, i, q);
    if (lock.diffuse) *At(lock.diffuse, lock.diffuseStride, i) = mesh->colours[i];
    if (lock.specular) *At(lock.specular, lock.specularStride, i) = mesh->specular[i];
    // Bounds supplied with the mesh make gathering them vertex by vertex unnecessary.
    if (translucent && !(mesh->bounds.flags & vxHLD_SCREEN_BOUNDS_VALID)) box.Add(q.x, q.y, q.z);
    WriteLockTex(lock, i, mesh->texChannels, mesh->texChannelCount, desc->textureCount);
  }
  // Two opposite corners are enough for the box. The depth scale is negative, so b.min.z yields
  // the larger depth, but Add sorts the ends itself.
  if (translucent && (mesh->bounds.flags & vxHLD_SCREEN_BOUNDS_VALID)) {
    const VxBoundingVolume& b = mesh->bounds;
    box.Add(b.min.x, b.min.y, vp.depthScale * b.min.z + vp.depthOffset);
    box.Add(b.max.x, b.max.y, vp.depthScale * b.max.z + vp.depthOffset);
  }
  std::memcpy(lock.indices, mesh->triangles, size_t(ni) * 2);
  g.driver->table->DrawPrimitiveEnd(Ctx(), &lock, box.Final(translucent), nv, ni);
  return 1;
}
