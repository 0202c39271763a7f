/*
 * Computes the derived values of a geometry (bounding volume, triangle normals, mean alpha,
 * longest edge) from its vertex arrays, tests its structure, and applies a few settings to all its
 * meshes. The geometry's longest edge is taken from the values stored in the meshes, so
 * VxGeometryComputeAll refreshes the meshes first. Nothing here allocates or frees geometry
 * memory; results go into the caller's records or into arrays the geometry already has. The
 * material update gathers the registered feature callbacks, then walks the meshes.
 */
#include "engine/graphics/vxgeomserver.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kBig = 3.4e38f;

// Reads the index array untested, so callers make sure m->triangles is set first. With 4 vertices,
// index 3 passes and 4 fails.
bool ValidTriangle(const VxMesh* m, uint32_t t) {
  const uint16_t* i = m->triangles + size_t{t} * 3;
  return i[0] < m->vertexCount && i[1] < m->vertexCount && i[2] < m->vertexCount;
}

float EdgeSq(const VxVector& a, const VxVector& b) {
  float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  float sq = dx * dx + dy * dy + dz * dz;
  return sq;
}

}  // namespace

int VxGeometryAddRef(VxGeometry* g) {
  if (!g) return 0;
  ++g->refCount;
  return 1;
}

// Frees nothing even when the count reaches zero; VxGeometryDestroy is the call that does.
int VxGeometryRelease(VxGeometry* g) {
  if (!g) return 0;
  --g->refCount;
  return 1;
}

int VxGeometrySetRefCount(VxGeometry* g) {
  if (!g) return 0;
  g->refCount = 1;
  return 1;
}

// Takes two passes, since the radius is measured from the centre of the finished box to the
// farthest vertex. Vertices (0,0,0) and (2,0,0) give centre (1,0,0) and radius 1. Being centred on
// the box, the sphere need not be the smallest one.
int VxGeometryComputeBounds(const VxGeometry* g, VxBoundingVolume* out) {
  if (!g || !out) return 0;
  VxVector mx{-kBig, -kBig, -kBig}, mn{kBig, kBig, kBig};
  for (uint32_t k = 0; k < g->meshCount && g->meshes; ++k) {
    const VxMesh& m = g->meshes[k];
    if (!m.positions) continue;
    for (uint32_t i = 0; i < m.vertexCount; ++i) {
      const VxVector& p = m.positions[i];
      if (p.x > mx.x) mx.x = p.x;
      if (p.y > mx.y) mx.y = p.y;
      if (p.z > mx.z) mx.z = p.z;
      if (p.x < mn.x) mn.x = p.x;
      if (p.y < mn.y) mn.y = p.y;
      if (p.z < mn.z) mn.z = p.z;
    }
  }
  VxVector c{(mx.x + mn.x) * 0.5f, (mx.y + mn.y) * 0.5f, (mx.z + mn.z) * 0.5f};
  float best = 0;
  for (uint32_t k = 0; k < g->meshCount && g->meshes; ++k) {
    const VxMesh& m = g->meshes[k];
    if (!m.positions) continue;
    for (uint32_t i = 0; i < m.vertexCount; ++i) {
      float d = EdgeSq(c, m.positions[i]);
      if (d > best) best = d;
    }
  }
  out->flags = vxBOUNDS_BUILT;
  out->centre = c;
  out->radius = std::sqrt(best);
  out->max = mx;
  out->min = mn;
  return 1;
}

int VxGeometryComputeTriangleNormals(VxMesh* m) {
  if (!m) return 0;
  if (!(m->flags & vxMESH_TRIANGLE_NORMALS) || !m->triangleNormals) return 1;
  for (uint32_t t = 0; t < m->triangleCount; ++t) {
    // A triangle that fails the index test keeps this value, so each slot of the array gets
    // written.
    VxVector n{0, 1, 0};
    if (m->triangles && m->positions && ValidTriangle(m, t)) {
      const uint16_t* i = m->triangles + size_t{t} * 3;
      const VxVector& a = m->positions[i[0]];
      const VxVector& b = m->positions[i[1]];
      const VxVector& c = m->positions[i[2]];
      VxVector e1{b.x - a.x, b.y - a.y, b.z - a.z};
      VxVector e2{c.x - a.x, c.y - a.y, c.z - a.z};
      // The winding decides the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1), and swapping
      // the last two vertices gives (0,0,-1).
      VxVector cross{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                     e1.x * e2.y - e1.y * e2.x};
      VxVectorNormalize(&cross, &n);
    }
    m->triangleNormals[t] = n;
  }
  return 1;
}

int VxMeshComputeStats(const VxMesh* m, VxMeshStats* out, uint32_t flags) {
  if (!m || !out) return 0;
  // Copying first lets a caller store both results back whatever the flags were.
  out->longestEdge = m->longestEdge;
  out->meanAlpha = m->meanAlpha;
  if (flags & (vxGEOEDIT_MATERIAL | vxGEOEDIT_COLOURS)) {
    // No vertices: no alpha to average (the division would be by zero).
    uint64_t sum = 0;
    if (m->colours)
      for (uint32_t i = 0; i < m->vertexCount; ++i) sum += m->colours[i] >> 24;
    // Integer division drops the fraction: top bytes 255 and 0 average to 127.
    out->meanAlpha = m->vertexCount && m->colours ? uint32_t(sum / m->vertexCount) : 0;
  }
  if (flags & vxGEOEDIT_POSITIONS) {
    float best = 0;
    if (m->triangles && m->positions) {
      for (uint32_t t = 0; t < m->triangleCount; ++t) {
        if (!ValidTriangle(m, t)) continue;
        const uint16_t* i = m->triangles + size_t{t} * 3;
        const VxVector& a = m->positions[i[0]];
        const VxVector& b = m->positions[i[1]];
        const VxVector& c = m->positions[i[2]];
        // Squared lengths order the edges just as lengths do, so no root is needed: sides 3, 4 and
        // 5 store 25.
        float e[3] = {EdgeSq(a, b), EdgeSq(b, c), EdgeSq(c, a)};
        for (float v : e)
          if (v > best) best = v;
      }
    }
    out->longestEdge = best;
  }
  return 1;
}

// Reads the longestEdge stored in each mesh, not the vertices, so the mesh statistics must be
// current before the call. Without the positions flag *out stays untouched and the result is still
// 1.
int VxGeometryComputeLongestEdge(const VxGeometry* g, float* out, uint32_t flags) {
  if (!g || !out) return 0;
  if (!(flags & vxGEOEDIT_POSITIONS)) return 1;
  float best = 0;
  for (uint32_t k = 0; k < g->meshCount && g->meshes; ++k)
    if (g->meshes[k].longestEdge > best) best = g->meshes[k].longestEdge;
  *out = best;
  return 1;
}

int VxGeometryComputeAll(VxGeometry* g) {
  if (!g) return 0;
  VxGeometryComputeBounds(g, &g->bounds);
  for (uint32_t k = 0; k < g->meshCount && g->meshes; ++k) {
    VxMesh* m = &g->meshes[k];
    VxMeshStats st;
    VxMeshComputeStats(m, &st, vxGEOEDIT_ALL);
    m->longestEdge = st.longestEdge;
    m->meanAlpha = st.meanAlpha;
    VxGeometryComputeTriangleNormals(m);
  }
  return VxGeometryComputeLongestEdge(g, &g->longestEdge, vxGEOEDIT_ALL);
}

// Stops at the first failure. Pointers and counts are tested before the loops that depend on them,
// so the index scan covers at most vxMESH_MAX_TRIANGLES triangles a mesh.
int VxGeometryCheck(const VxGeometry* g) {
  if (!g || std::memcmp(g->tag, "GEO ", 4) != 0 || g->refCount < 0) return 0;
  if (g->meshCount < 1 || g->meshCount > vxGEOMETRY_MAX_MESHES || !g->meshes) return 0;
  for (uint32_t k = 0; k < g->meshCount; ++k) {
    const VxMesh& m = g->meshes[k];
    if (std::memcmp(m.tag, "MESH", 4) != 0 || !m.material) return 0;
    if (m.vertexCount < 1 || m.vertexCount > vxMESH_MAX_VERTICES) return 0;
    if (!m.positions || !m.colours) return 0;
    if (m.texChannelCount > vxMESH_MAX_CHANNELS) return 0;
    // Count and pointers must agree in both directions: with one channel, slot 0 has to be set and
    // slot 1 null.
    for (uint32_t c = 0; c < vxMESH_MAX_CHANNELS; ++c)
      if ((c < m.texChannelCount) != (m.texChannels[c] != nullptr)) return 0;
    if (((m.flags & vxMESH_TRIANGLE_NORMALS) != 0) != (m.triangleNormals != nullptr)) return 0;
    if (m.triangleCount < 1 || m.triangleCount > vxMESH_MAX_TRIANGLES || !m.triangles) return 0;
    for (uint32_t t = 0; t < m.triangleCount; ++t)
      if (!ValidTriangle(&m, t)) return 0;
    if (m.renderPriority > vxMESH_MAX_PRIORITY) return 0;
  }
  return 1;
}

int VxGeometrySetLightingMode(VxGeometry* g, uint32_t mode, uint32_t period) {
  if (!g) return 0;
  // Replacing the whole record also restarts the counter at 0.
  for (uint32_t k = 0; k < g->meshCount && g->meshes; ++k)
    g->meshes[k].lighting = VxLightingRecord{vxMESH_LIGHTING_TAG, mode, 0, period};
  return 1;
}

namespace {

// Callbacks by feature index. count is the highest index seen plus one, so gaps stay null: indices
// 0 and 3 alone give a count of 4 with slots 1 and 2 empty.
struct FeatureList {
  VxMaterialFeatureCallback callbacks[vxMATERIAL_FEATURES];
  uint32_t count;
};

int CollectFeature(const char*, uint32_t index, uint32_t, VxMaterialFeatureCallback callback,
                   void* a, void*) {
  auto* list = static_cast<FeatureList*>(a);
  if (index < vxMATERIAL_FEATURES) {
    list->callbacks[index] = callback;
    if (index + 1 > list->count) list->count = index + 1;
  }
  return 2;
}

}  // namespace

int VxGeometryUpdateMaterials(VxGeometry* g, uint32_t elapsed) {
  if (!g) return 0;
  FeatureList features{};
  VxMaterialForAllFeatures(CollectFeature, &features, nullptr);
  for (uint32_t k = 0; k < g->meshCount && g->meshes; ++k) {
    VxMaterial* mat = g->meshes[k].material;
    if (!mat) continue;
    // Meshes often share a material: its features advance once per update, not once a mesh.
    bool seen = false;
    // Looks back over the earlier meshes only, so the first mesh with a material is the one that
    // updates it.
    for (uint32_t j = 0; j < k && !seen; ++j) seen = g->meshes[j].material == mat;
    if (seen) continue;
    for (uint32_t i = 0; i < features.count; ++i) {
      if (!features.callbacks[i] || !VxMaterialHasFeature(mat, i)) continue;
      void* data = nullptr;
      VxMaterialGetFeatureData(mat, i, &data);  // null for a feature without data
      features.callbacks[i](vxMATFEATURE_UPDATE, data, mat, elapsed);
    }
  }
  return 1;
}

// Mesh 0 answers for the whole geometry. After VxGeometrySetRenderPriority all meshes agree with
// it; priorities set mesh by mesh may differ.
int VxGeometryGetRenderPriority(const VxGeometry* g, uint32_t* priority) {
  if (!g || !priority || !g->meshCount || !g->meshes) return 0;
  *priority = g->meshes[0].renderPriority;
  return 1;
}

int VxGeometrySetRenderPriority(VxGeometry* g, uint32_t priority) {
  if (!g) return 0;
  for (uint32_t k = 0; k < g->meshCount && g->meshes; ++k) g->meshes[k].renderPriority = priority;
  return 1;
}
