/*
 * Builds and edits triangle meshes whose header and arrays share one heap block. Creation sizes
 * the block and carves it up; the setters then change the material reference, priority, colours
 * and alpha in place, and destruction drops the material reference before the memory. Loops run
 * over vertexCount, so vertices beyond a lowered count keep their old values. Bounds are worked
 * out on request, so moved positions need another bounds update.
 */
#include "engine/graphics/vximmmesh.h"

#include <cstring>

#include "engine/core/vxmem.h"

namespace {

// The module's state in one record: open sets it and close puts it back.
struct ImmMeshState {
  int opened = 0;
};
ImmMeshState g;

constexpr uint64_t Round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }
constexpr uint64_t kHeaderBytes = Round8(sizeof(VxImmMesh));

}  // namespace

int VxImmMeshSystemOpen() {
  g.opened = 1;
  return 1;
}

int VxImmMeshSystemClose() {
  g = ImmMeshState{};
  return 1;
}

VxImmMesh* VxImmMeshCreate(uint32_t vertexCount, uint32_t channelCount, uint32_t triangleCount) {
  if (channelCount > vxIMMMESH_MAX_CHANNELS) return nullptr;
  // Widening to 64 bits first keeps the products from wrapping before the limit is checked. Three
  // vertices, one channel and one triangle give 40 + 2 x 16 + 24 + 8 = 104 bytes after the header.
  uint64_t v = vertexCount, t = triangleCount;
  // Each array starts 8-aligned; the arrays follow the header in this order.
  uint64_t size = kHeaderBytes + Round8(12 * v) + 2 * Round8(4 * v) + channelCount * Round8(8 * v) +
                  Round8(6 * t);
  if (size > 0x7FFFFFFF) return nullptr;
  auto* block = static_cast<uint8_t*>(VX_MEM_ALLOCATE(uint32_t(size), "Immediate mode mesh"));
  if (!block) return nullptr;
  auto* m = reinterpret_cast<VxImmMesh*>(block);
  std::memset(m, 0, sizeof *m);
  std::memcpy(m->tag, "IMM ", 4);
  m->renderPriority = vxMESH_DEFAULT_PRIORITY;
  m->vertexCount = vertexCount;
  m->texChannelCount = channelCount;
  m->triangleCount = triangleCount;
  // These steps must match the terms of the size sum, or a later array would run past the block.
  uint8_t* p = block + kHeaderBytes;
  m->positions = reinterpret_cast<VxVector*>(p);
  p += Round8(12 * v);
  m->colours = reinterpret_cast<uint32_t*>(p);
  p += Round8(4 * v);
  m->specular = reinterpret_cast<uint32_t*>(p);
  p += Round8(4 * v);
  for (uint32_t c = 0; c < channelCount; ++c) {
    m->texChannels[c] = reinterpret_cast<VxTexCoord*>(p);
    p += Round8(8 * v);
  }
  m->triangles = reinterpret_cast<uint16_t*>(p);
  return m;
}

int VxImmMeshDestroy(VxImmMesh** mesh) {
  if (!mesh || !*mesh) return 0;
  VxImmMesh* m = *mesh;
  VxMaterialDestroy(&m->material);
  if (m->flags & vxIMMMESH_CALLER_MEMORY) return 1;
  VxMemFree(m);
  *mesh = nullptr;
  return 1;
}

int VxImmMeshSetMaterial(VxImmMesh* m, VxMaterial* material) {
  if (!m) return 0;
  // The new reference is taken before the old one is dropped, so setting the same material again
  // cannot free it in between.
  if (material) VxMaterialAddRef(material);
  VxMaterialDestroy(&m->material);
  m->material = material;
  return 1;
}

int VxImmMeshSetRenderPriority(VxImmMesh* m, uint32_t priority) {
  if (!m) return 0;
  m->renderPriority = priority;
  return 1;
}

int VxImmMeshSetColor(VxImmMesh* m, uint32_t colour) {
  if (!m || (m->vertexCount && !m->colours)) return 0;
  for (uint32_t i = 0; i < m->vertexCount; ++i) m->colours[i] = colour;
  return 1;
}

int VxImmMeshSetSpecular(VxImmMesh* m, uint32_t colour) {
  if (!m || (m->vertexCount && !m->specular)) return 0;
  for (uint32_t i = 0; i < m->vertexCount; ++i) m->specular[i] = colour;
  return 1;
}

int VxImmMeshSetAlpha(VxImmMesh* m, float alpha) {
  if (!m || (m->vertexCount && !m->colours)) return 0;
  m->flags &= ~vxIMMMESH_TRANSLUCENT;
  uint32_t top = 0xFF;
  if (alpha != 1.0f) {
    // Outside 0..1 (or NaN) the byte would not be representable.
    float a = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    // The fraction is cut: 0.5 gives 127, so 0xFF102030 becomes 0x7F102030. An alpha of 2.0 ends
    // at 255 but still sets the flag.
    top = uint32_t(a * 255.0f);
    m->flags |= vxIMMMESH_TRANSLUCENT;
  }
  for (uint32_t i = 0; i < m->vertexCount; ++i)
    m->colours[i] = (m->colours[i] & 0x00FFFFFFu) | top << 24;
  return 1;
}

int VxImmMeshUpdateBounds(VxImmMesh* m) {
  if (!m || !m->positions) return 0;
  return VxBoundingVolumeFromPoints(m->positions, int32_t(m->vertexCount), 12, &m->bounds);
}
