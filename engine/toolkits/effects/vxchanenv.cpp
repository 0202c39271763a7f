/*
 * Draws a clump's marked meshes a second time as environment-mapped overlays, one per channel.
 * VxChanEnvRender walks the frames twice: Measure adds up what is needed so that Reserve can grow
 * the buffers, then MapFrame maps each vertex into the work array and appends the triangles that
 * face the camera. The buffers are shared between calls, so a render replaces the overlays of the
 * one before. MapVertex and Append read the record through the shared state, which holds it only
 * during the second walk.
 */
#include "engine/toolkits/effects/vxchanenv.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxmem.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxhld.h"

namespace {

// What the mapping keeps of one source vertex.
struct Work {
  VxVector relative;  // to the sphere centre
  VxVector world;
  VxVector offset;  // the lift along the normal
  float u, v, angle;
};

// Overlay triangles index 16 bits: at most this many vertices (a whole number of triangles).
constexpr uint32_t kMaxOverlayVertices = 65535;

// The record is borrowed from the caller of VxChanEnvRender; the meshes and the work array are
// owned here and freed by VxChanEnvSystemClose.
struct State {
  VxImmMesh* meshes[vxCHANENV_CHANNELS] = {};
  uint32_t capacity[vxCHANENV_CHANNELS] = {};  // vertices each mesh was made for
  Work* work = nullptr;
  uint32_t workCapacity = 0;
  VxChanEnvRecord* record = nullptr;
  VxVector view{};
} g;

// The channel a mesh is mapped to, or -1.
int ChannelOf(const VxMesh& mesh) {
  if (!mesh.material) return -1;
  const char* name = mesh.material->name;
  if (strnlen(name, vxMATERIAL_NAME_SIZE) > vxCHANENV_MAX_NAME) return -1;
  // Channel 1 is tested first, so a name that holds both marks goes to channel 1.
  if (std::strstr(name, "(CH[1])")) return 1;
  if (std::strstr(name, "(CH[0])")) return 0;
  return -1;
}

// The frame kind is checked before the cast, because only a geometry frame has the larger layout.
VxGeometry* GeometryOf(VxFrame* frame) {
  if (frame->kind != vxFRAME_KIND_GEOMETRY) return nullptr;
  return reinterpret_cast<VxGeometryFrame*>(frame)->geometry;
}

// Vertices are summed per channel because the overlay collects every mesh, while work is a maximum
// because the array is refilled for each mesh. Two meshes of 100 and 40 triangles on one channel
// need 420 overlay vertices.
struct Needs {
  uint64_t vertices[vxCHANENV_CHANNELS];
  uint32_t work;
};

int Measure(VxFrame* frame, void* a, void*) {
  VxGeometry* geo = GeometryOf(frame);
  if (!geo || !geo->meshes) return vxWALK_CONTINUE;
  auto* n = static_cast<Needs*>(a);
  for (uint32_t i = 0; i < geo->meshCount; ++i) {
    const VxMesh& mesh = geo->meshes[i];
    int c = ChannelOf(mesh);
    if (c < 0) continue;
    // Each triangle gets three vertices of its own, since a corner shared by two triangles may
    // need a different u in each.
    n->vertices[c] += 3ull * mesh.triangleCount;
    if (mesh.vertexCount > n->work) n->work = mesh.vertexCount;
  }
  return vxWALK_CONTINUE;
}

// Grows the overlay meshes and the work array to what the clump needs; false when an
// allocation fails (what existed stays).
bool Reserve(const Needs& n) {
  for (uint32_t c = 0; c < vxCHANENV_CHANNELS; ++c) {
    uint64_t want = n.vertices[c] < kMaxOverlayVertices ? n.vertices[c] : kMaxOverlayVertices;
    if (g.meshes[c] && want <= g.capacity[c]) continue;
    // Even an unused channel gets room for one triangle, because VxChanEnvRender dereferences both
    // meshes without a null test.
    uint32_t vertices = uint32_t(want < 3 ? 3 : want);
    VxImmMesh* mesh = VxImmMeshCreate(vertices, 1, vertices / 3);
    if (!mesh) return false;
    VxImmMeshDestroy(&g.meshes[c]);
    // The old contents are not carried over; VxChanEnvRender resets the counts after this call.
    g.meshes[c] = mesh;
    g.capacity[c] = vertices;
  }
  if (n.work > g.workCapacity) {
    if (uint64_t(n.work) * sizeof(Work) > 0x7FFFFFFF) return false;
    auto* work = static_cast<Work*>(
        VX_MEM_ALLOCATE(uint32_t(n.work * sizeof(Work)), "Channel environment work"));
    if (!work) return false;
    if (g.work) VxMemFree(g.work);
    g.work = work;
    g.workCapacity = n.work;
  }
  return true;
}

VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VxVector Cross(const VxVector& a, const VxVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Where the line from o along n meets the sphere of radius r about the origin. A zero normal
// has no line: the point itself is taken. A point outside the sphere looking past it takes
// the nearest approach.
VxVector Hit(const VxVector& o, const VxVector& n, float r) {
  float nn = Dot(n, n);
  if (!(nn > 0.0f)) return o;
  // Dividing by n.n reduces the quadratic to t^2 + 2bt + c = 0, so the normal need not have unit
  // length. The roots are -b + q and -b - q.
  float k = 1.0f / nn;
  float b = Dot(o, n) * k;
  float disc = b * b - (Dot(o, o) - r * r) * k;
  float q = disc > 0.0f ? VxSqrtFast(disc) : 0.0f;
  // From inside the sphere the first root is the forward one: with o = (1, 0, 0), n = (1, 0, 0)
  // and r = 2, b is 1, q is 2 and t is 1, which lands on x = 2. When q is 0 both choices give -b,
  // the nearest approach.
  float t = q - b >= 0.0f ? q - b : -b - q;
  return {o.x + t * n.x, o.y + t * n.y, o.z + t * n.z};
}

void MapVertex(const VxMesh& mesh, uint32_t i, const VxMatrix& world, Work* w) {
  VxTransformPoint(&mesh.positions[i], &world, &w->world);
  w->relative = Sub(w->world, g.record->centre);
  // A mesh without normals keeps this zero vector: it gets no lift, and Hit returns the vertex
  // itself.
  VxVector normal{0.0f, 0.0f, 0.0f};
  if (mesh.normals) {
    VxVector local{mesh.normals[i].x, mesh.normals[i].y, mesh.normals[i].z};
    VxTransformVector(&local, &world, &normal);
  }
  w->offset = {normal.x * 0.005f, normal.y * 0.005f, normal.z * 0.005f};
  VxVector h = Hit(w->relative, normal, g.record->radius);
  float s = h.x * h.x + h.z * h.z;
  float hx = h.x;
  // A hit almost on the vertical axis has no usable direction around it. These values give acos(1)
  // = 0, a fixed angle in place of a division by nearly zero.
  if (s - 0.0001f < 0.0f) {
    s = 1.0f;
    hx = 1.0f;
  }
  float angle = VxACosFast(hx / std::sqrt(s));
  // The arc cosine covers half a turn, and the sign of z picks the other half: x = 0 with z below
  // 0 gives 3/2 pi and so u = 0.75.
  if (h.z < 0.0f) angle = vxTWO_PI - angle;
  w->angle = angle;
  w->u = angle * 0.15915494f;
  // For a hit on the sphere v runs from 0.0001 at the top to 0.9999 at the bottom, just inside the
  // texture's range.
  w->v = 0.5f - h.y * g.record->invRadius * 0.4999f;
}

void Append(VxImmMesh* mesh, uint32_t capacity, const Work* const corners[3]) {
  uint32_t n = mesh->vertexCount;
  if (n + 3 > capacity) return;  // a full overlay takes no more triangles
  // The angle jumps from a full turn back to 0 on the positive x side, so a triangle whose corners
  // lie there on balance may straddle the jump.
  bool seam = corners[0]->relative.x + corners[1]->relative.x + corners[2]->relative.x > 0.0f;
  for (uint32_t k = 0; k < 3; ++k) {
    const Work* w = corners[k];
    mesh->positions[n + k] = {w->world.x + w->offset.x, w->world.y + w->offset.y,
                              w->world.z + w->offset.z};
    float u = w->u;
    // Corners just past the jump move up a whole turn: u values of 0.98 and 0.03 become 0.98 and
    // 1.03, a span of 0.05 instead of 0.95. If all three corners move, their differences stay the
    // same.
    if (seam && w->angle < vxPI) u += 1.0f;
    mesh->texChannels[0][n + k] = {u, w->v};
    mesh->colours[n + k] = g.record->colour;
    mesh->specular[n + k] = 0xFF000000u;
  }
  uint16_t* t = mesh->triangles + 3 * mesh->triangleCount;
  // The indices fit 16 bits because Reserve never makes an overlay of more than 65535 vertices.
  t[0] = uint16_t(n);
  t[1] = uint16_t(n + 1);
  t[2] = uint16_t(n + 2);
  mesh->vertexCount = n + 3;
  ++mesh->triangleCount;
}

int MapFrame(VxFrame* frame, void*, void*) {
  VxGeometry* geo = GeometryOf(frame);
  if (!geo || !geo->meshes) return vxWALK_CONTINUE;
  for (uint32_t m = 0; m < geo->meshCount; ++m) {
    const VxMesh& mesh = geo->meshes[m];
    int c = ChannelOf(mesh);
    if (c < 0 || !mesh.positions || mesh.vertexCount > g.workCapacity) continue;
    if (mesh.triangleCount && !mesh.triangles) continue;
    VxImmMesh* overlay = g.meshes[c];
    // The overlay takes the clump's bounds for the bounds test requested when it is drawn.
    if (frame->clump) overlay->bounds = frame->clump->bounds;
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) MapVertex(mesh, i, frame->world, &g.work[i]);
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
      const uint16_t* tri = mesh.triangles + 3 * t;
      if (tri[0] >= mesh.vertexCount || tri[1] >= mesh.vertexCount || tri[2] >= mesh.vertexCount)
        continue;
      const Work* corners[3] = {&g.work[tri[0]], &g.work[tri[1]], &g.work[tri[2]]};
      // The face normal is compared with the camera's forward direction, one vector for the whole
      // clump. Faces turned against it are kept, and so are those exactly edge-on.
      VxVector face = Cross(Sub(corners[1]->world, corners[0]->world),
                            Sub(corners[2]->world, corners[0]->world));
      if (Dot(face, g.view) <= 0.0f) Append(overlay, g.capacity[c], corners);
    }
  }
  return vxWALK_CONTINUE;
}

// Expects alpha in 0..1, which VxChanEnvSetAlpha ensures; 0.5 gives 127.5, cut to 127, and so
// 0x7FFFFFFF.
uint32_t ColourOf(float alpha) { return uint32_t(alpha * 255.0f) << 24 | 0xFFFFFFu; }

}  // namespace

int VxChanEnvSetAlpha(VxChanEnvRecord* r, float value) {
  if (!r) return 0;
  float a = value * r->alphaFactor;
  if (!(a > 0.0f)) a = 0.0f;  // NaN too
  if (a > 1.0f) a = 1.0f;
  if (a != r->alpha) r->changed = 1;
  r->alpha = a;
  r->colour = ColourOf(a);
  return 1;
}

int VxChanEnvRender(VxClump* clump, VxChanEnvRecord* record, VxFrame* camera) {
  if (!clump || !record || !camera) return 0;
  for (VxMaterial* m : record->materials)
    if (!m) return 0;
  Needs needs{};
  VxClumpForAllFrames(clump, Measure, &needs, nullptr);
  if (!Reserve(needs)) return 0;
  for (uint32_t c = 0; c < vxCHANENV_CHANNELS; ++c) {
    // The counts are cleared even when the radius stops the mapping, so an old overlay is not
    // drawn again.
    g.meshes[c]->vertexCount = 0;
    g.meshes[c]->triangleCount = 0;
    VxImmMeshSetMaterial(g.meshes[c], record->materials[c]);
  }
  // A sphere without size maps nothing.
  if (record->radius > 0.0f && std::isfinite(record->radius)) {
    record->invRadius = 1.0f / record->radius;
    g.record = record;
    g.view = camera->world.at;
    VxClumpForAllFrames(clump, MapFrame, nullptr, nullptr);
    g.record = nullptr;
  }
  if (record->changed) {
    for (VxImmMesh* mesh : g.meshes)
      for (uint32_t i = 0; i < mesh->vertexCount; ++i) mesh->colours[i] = record->colour;
    record->changed = 0;
  }
  for (VxImmMesh* mesh : g.meshes)
    if (mesh->vertexCount)
      VxHLDRenderImmMesh(mesh, nullptr, vxHLD_WORLD_POSITIONS | vxHLD_TEST_BOUNDS);
  // The overlays hold no material between renders, as the materials belong to the caller's record.
  for (VxImmMesh* mesh : g.meshes) VxImmMeshSetMaterial(mesh, nullptr);
  return 1;
}

// The pointer stays good until Reserve replaces the mesh with a larger one or the system is
// closed.
const VxImmMesh* VxChanEnvGetMesh(uint32_t channel) {
  return channel < vxCHANENV_CHANNELS ? g.meshes[channel] : nullptr;
}

int VxChanEnvSystemClose() {
  for (uint32_t c = 0; c < vxCHANENV_CHANNELS; ++c) {
    VxImmMeshDestroy(&g.meshes[c]);
    // With the capacities at zero and the meshes gone, a later render simply allocates afresh.
    g.capacity[c] = 0;
  }
  if (g.work) VxMemFree(g.work);
  g.work = nullptr;
  g.workCapacity = 0;
  return 1;
}
