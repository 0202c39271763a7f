/*
 * Projects a texture along the vertical onto the scenery within a flat convex mesh and uses its
 * colours as light factors. Creation derives from the mesh a mapping from world x and z to texture
 * coordinates, the outline edges and a bounding circle, and borrows the image from a list shared
 * by name. Once the volume is added to the world, its light modifier rejects distant meshes by the
 * circle, then gives each vertex a texel or neutral grey. The ready flag is set last and guards
 * the shading; the images belong to the list and last until the module closes.
 */
#include "engine/toolkits/volumes/vxshadowvoltex.h"

#include <strings.h>
#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vxtexture.h"
#include "engine/toolkits/volumes/vxshadowvol.h"

namespace {

struct State {
  int open = 0;
  uint32_t type = 0;
  VxMemManager* pool = nullptr;
  VxShadowTexture* first = nullptr;
} g;

constexpr uint32_t kPerBlock = 10;
constexpr uint32_t kTexturesPerBlock = 4;
// Compared with a distance times the edge's length, not a plain distance: along an edge 10 units
// long it allows 0.00001 units.
constexpr float kSideTolerance = 0.0001f;

// Texel addressing masks the coordinates with the side, so only these images are read.
bool ShadowImageUsable(const VxImage* im) {
  if (!im || im->tag != vxIMAGE_TAG || (im->flags & vxIMAGE_PASS_THROUGH)) return false;
  VxPixelFormat f565{};
  if (!VxPixelFormatGetStandard(vxPIXFMT_565, &f565) || !VxPixelFormatEqual(&im->format, &f565))
    return false;
  uint32_t w = im->width;
  if (im->height != w || (w != 16 && w != 32 && w != 64 && w != 128)) return false;
  // Texel reads level 0 without a bounds test, so the whole image has to be there: 8192 bytes for
  // a side of 64.
  return im->levelCount >= 1 && im->levels[0] && im->levels[0]->data &&
         im->levels[0]->size >= w * w * 2;
}

// The head moves only when the entry really is the head, so an entry that is not linked leaves the
// list as it was.
void UnlinkTexture(VxShadowTexture* t) {
  if (t->prev)
    t->prev->next = t->next;
  else if (g.first == t)
    g.first = t->next;
  if (t->next) t->next->prev = t->prev;
  t->next = t->prev = nullptr;
}

// Inside a convex outline means on the positive side of every edge; a point on an edge counts as
// inside. The normals need no unit length, as only the sign matters, and the negated test turns a
// NaN away. Without edges every point would pass, which the ready flag rules out.
inline bool Inside(const ShadowTextureVolume* v, float x, float z) {
  for (uint32_t i = 0; i < v->edgeCount; ++i) {
    const VxShadowEdge& e = v->edges[i];
    if (!((x - e.point[0]) * e.normal[0] + (z - e.point[2]) * e.normal[2] >= 0.0f)) return false;
  }
  return true;
}

// A texture coordinate in texels, wrapped to the side (a power of two).
inline uint32_t Wrap(float t, uint32_t size) {
  // Rounds to the nearest texel, then wraps. At size 64, 0.25 gives 16, 1.25 gives 80 and wraps to
  // 16, and -0.25 gives -16 and wraps to 48.
  double r = std::nearbyint(double(t * float(size)));
  // NaN, infinities and values too large for a 64-bit integer become texel 0, since converting
  // them would be undefined.
  if (!std::isfinite(r) || std::fabs(r) > 4.0e18) r = 0;
  return uint32_t(uint64_t(int64_t(r)) & (size - 1));
}

// Reads the pixel low byte first and widens each channel by a multiplication, with blue in the
// lowest byte. The full pixel 0xFFFF gives 0xF8FCF8, so a channel stays a little below 255.
uint32_t Texel(const ShadowTextureVolume* v, float x, float z) {
  const VxImage* im = v->image;
  uint32_t size = im->width;
  const float* m = v->mapping;
  uint32_t u = Wrap(m[0] * x + m[1] * z + m[2], size);
  uint32_t t = Wrap(m[3] * x + m[4] * z + m[5], size);
  const uint8_t* p = im->levels[0]->data + 2 * (t * size + u);
  uint32_t pixel = uint32_t(p[0]) | uint32_t(p[1]) << 8;
  uint32_t red = (pixel >> 11) & 31, green = (pixel >> 5) & 63, blue = pixel & 31;
  return blue * 8 | (green * 4) << 8 | (red * 8) << 16;
}

// The squared distance of the centres in x and z.
inline float CentreDistance2(const ShadowTextureVolume* v, const VxVector* c) {
  float dx = c->x - v->bounds.centre.x, dz = c->z - v->bounds.centre.z;
  return dx * dx + dz * dz;
}

// Compares squares, which spares the root. With R 10 and r 2, a centre distance above 12 is
// outside, 8 to 12 is crossing and less than 8 is inside; a NaN distance fails the first test and
// counts as outside.
uint32_t Circle(const ShadowTextureVolume* v, const VxVector* c, float r) {
  float d2 = CentreDistance2(v, c);
  float R = v->bounds.radius;
  if (!(d2 <= (R + r) * (R + r))) return vxVOLUME_OUTSIDE;
  if (d2 >= (R - r) * (R - r)) return vxVOLUME_CROSSING;
  return vxVOLUME_INSIDE;
}

// u = a x + b z + c through the three vertices (Cramer's rule); false when they do not span
// the plane from above.
bool SolveMapping(const VxVector& A, const VxVector& B, const VxVector& C, const float uA,
                  const float uB, const float uC, float out[3]) {
  // Twice the signed area of the triangle in x and z, which is zero for a triangle that is
  // vertical or has no area. For vertices (0,0), (1,0), (0,1) with u 0, 1, 0 it is 1, and the
  // result is a = 1, b = 0, c = 0, that is u = x.
  float D = (B.z - C.z) * A.x - (B.x - C.x) * A.z + (B.x * C.z - C.x * B.z);
  if (!(D != 0.0f) || !std::isfinite(D)) return false;
  float a = ((B.z - C.z) * uA - (uB - uC) * A.z + (uB * C.z - uC * B.z)) / D;
  float b = ((uB - uC) * A.x - (B.x - C.x) * uA + (B.x * uC - C.x * uB)) / D;
  float c = uA - (b * A.z + a * A.x);
  // A tiny divisor can still overflow the quotients, so the results are tested before any is
  // stored.
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return false;
  out[0] = a;
  out[1] = b;
  out[2] = c;
  return true;
}

// The outline edges of the mesh: every triangle edge with all vertices on one side of it.
// False (reported) when they do not fit the array, which only a mesh that is not flat and
// convex can cause.
bool FindOutline(ShadowTextureVolume* v, const VxMesh& mesh, const VxVector* w) {
  for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
    const uint16_t* tri = mesh.triangles + 3 * t;
    for (uint32_t k = 0; k < 3; ++k) {
      const VxVector& A = w[tri[k]];
      const VxVector& B = w[tri[(k + 1) % 3]];
      // The edge (dx, dz) turned a quarter to (dz, -dx), at the edge's own length. Inside takes
      // the positive side as the inner one, so the winding of the triangles matters.
      float nx = B.z - A.z, nz = -(B.x - A.x);
      if (nx == 0.0f && nz == 0.0f) continue;  // an edge of no length bounds nothing
      bool below = false, above = false;
      // An edge shared by two triangles in the interior has vertices on both sides and ends the
      // scan early; an outline edge costs a pass over all the vertices.
      for (uint32_t i = 0; i < mesh.vertexCount && !(below && above); ++i) {
        float s = (w[i].x - A.x) * nx + (w[i].z - A.z) * nz;
        if (s < -kSideTolerance) below = true;
        if (s > kSideTolerance) above = true;
      }
      if (below && above) continue;
      if (v->edgeCount >= v->edgeCapacity) {
        VxErrorReport(
            "Shadow texture volume: mesh is not flat and convex (more than %u outline edges)",
            v->edgeCapacity);
        return false;
      }
      v->edges[v->edgeCount++] = VxShadowEdge{{A.x, A.y, A.z}, {nx, 0.0f, nz}};
    }
  }
  return true;
}

// The count goes with the pointer, so no later loop over the edges can reach freed memory.
void FreeEdges(ShadowTextureVolume* v) {
  VxMemFree(v->edges);
  v->edges = nullptr;
  v->edgeCount = 0;
  v->edgeCapacity = 0;
}

// Runs once, at creation. Each early return leaves ready at 0, so a volume with an unsuitable mesh
// still exists but shades nothing.
void Build(ShadowTextureVolume* v) {
  VxClump* clump = v->base.world.clump;
  VxFrame* root = clump ? clump->root : nullptr;
  if (!root) {
    VxErrorReport("Shadow texture volume: no root frame");
    return;
  }
  // Forces the update to recompute the world matrix and the bounds, both of which are used below.
  root->model.changed = 1;
  VxClumpUpdate(clump);
  v->bounds = clump->bounds;

  VxGeometry* geo = root->kind == vxFRAME_KIND_GEOMETRY
                        ? reinterpret_cast<VxGeometryFrame*>(root)->geometry
                        : nullptr;
  if (!geo || !geo->meshCount || !geo->meshes) {
    VxErrorReport("Shadow texture volume: the root frame holds no geometry");
    return;
  }
  const VxMesh& mesh = geo->meshes[0];
  VxTexture* texture = mesh.material ? mesh.material->textures[0] : nullptr;
  if (!texture) {
    VxErrorReport("Shadow texture volume: the mesh has no textured material");
    return;
  }
  char name[vxPATH_MAX];
  if (!VxTextureGetName(texture, name)) return;
  // Borrowed, not owned. A null image does not stop the build; the ready flag at the end takes
  // account of it.
  v->image = VxShadowTextureLoad(name);

  if (!mesh.triangleCount || !mesh.triangles || !mesh.positions) {
    VxErrorReport("Shadow texture volume: the mesh has no triangle");
    return;
  }
  if (!mesh.texChannelCount || !mesh.texChannels[0]) {
    VxErrorReport("Shadow texture volume: the mesh has no texture coordinates");
    return;
  }
  // All indices are checked once here, because the mapping and the outline search index the
  // vertices without a test.
  for (uint32_t i = 0; i < 3 * mesh.triangleCount; ++i)
    if (mesh.triangles[i] >= mesh.vertexCount) {
      VxErrorReport("Shadow texture volume: a triangle refers to vertex %u of %u",
                    unsigned(mesh.triangles[i]), mesh.vertexCount);
      return;
    }
  auto* w = static_cast<VxVector*>(
      VX_MEM_ALLOCATE(mesh.vertexCount * uint32_t(sizeof(VxVector)), "Shadow mesh vertices"));
  // A convex polygon cut into n triangles has n + 2 edges: a quad of two triangles has four.
  v->edgeCapacity = mesh.triangleCount + 2;
  v->edges = static_cast<VxShadowEdge*>(
      VX_MEM_ALLOCATE(v->edgeCapacity * uint32_t(sizeof(VxShadowEdge)), "Edges array"));
  // Either allocation may have failed alone, so both are given back.
  if (!w || !v->edges) {
    VxMemFree(w);
    FreeEdges(v);
    VxErrorReport("Shadow texture volume: out of memory");
    return;
  }
  // Mapping and edges are worked out in world space and not renewed later, so the frame must be in
  // its place when the object is created.
  for (uint32_t i = 0; i < mesh.vertexCount; ++i)
    VxTransformPoint(&mesh.positions[i], &root->world, &w[i]);

  const uint16_t* t = mesh.triangles;
  const VxTexCoord* uv = mesh.texChannels[0];
  // The first triangle's mapping serves the whole mesh, so the other triangles should continue the
  // same flat projection.
  bool ok =
      SolveMapping(w[t[0]], w[t[1]], w[t[2]], uv[t[0]].u, uv[t[1]].u, uv[t[2]].u, v->mapping) &&
      SolveMapping(w[t[0]], w[t[1]], w[t[2]], uv[t[0]].v, uv[t[1]].v, uv[t[2]].v, v->mapping + 3);
  if (!ok) VxErrorReport("Shadow texture volume: the first triangle gives no texture mapping");
  ok = ok && FindOutline(v, mesh, w);
  VxMemFree(w);
  if (!ok) {
    FreeEdges(v);
    return;
  }
  v->ready = v->image && v->edgeCount ? 1 : 0;
}

}  // namespace

int VxShadowTextureOpen() {
  if (g.open) return 1;
  if (!VxObjectRegisterType(&g.type, VxShadowTextureVolumeHandler,
                            uint32_t(sizeof(ShadowTextureVolume)), vxVOLUME_TYPE_FLAGS,
                            kPerBlock) ||
      !VxObjectSetBaseType(g.type, VxBaseVolumeGetType()))
    return 0;
  VxUserDataRegisterType(int32_t(g.type), "ShadowTextureVolume");
  g.pool = VX_MEM_MANAGER_CREATE(uint32_t(sizeof(VxShadowTexture)), kTexturesPerBlock,
                                 "Shadow textures");
  if (!g.pool) return 0;
  g.first = nullptr;
  // Set only after the type and the pool both exist; after a failure the next open tries again
  // from the start.
  g.open = 1;
  return 1;
}

int VxShadowTextureClose() {
  // The images are freed before the pool that holds their entries, and unlinking moves the head on
  // until the list is empty. Volumes keep plain pointers to these images, so none may shade after
  // this.
  while (VxShadowTexture* t = g.first) {
    VxImageDestroy(&t->image);
    UnlinkTexture(t);
    VxMemManagerFree(g.pool, t);
  }
  if (g.pool) VxMemManagerDestroy(g.pool);
  g.pool = nullptr;
  g.open = 0;
  return 1;
}

uint32_t VxShadowTextureVolumeGetType() { return g.type; }

uint32_t VxShadowTextureGetCount() {
  uint32_t n = 0;
  for (VxShadowTexture* t = g.first; t; t = t->next) ++n;
  return n;
}

VxImage* VxShadowTextureLoad(const char* name) {
  if (!name || !name[0] || !g.pool) return nullptr;
  if (std::strlen(name) >= vxSHADOW_TEXTURE_NAME_SIZE) {
    VxErrorReport("Shadow texture \"%.40s...\": name longer than 31 characters", name);
    return nullptr;
  }
  // A name already listed, whatever its case, gives the same image without opening the file. No
  // count of users is kept.
  for (VxShadowTexture* t = g.first; t; t = t->next)
    if (!strcasecmp(t->name, name)) return t->image;
  auto* t = static_cast<VxShadowTexture*>(VxMemManagerAllocate(g.pool));
  if (!t) return nullptr;
  VxImage* image = nullptr;
  VxGFileDataStream* ds = nullptr;
  if (VxGFileDataStreamOpen(name, 0, &ds) && ds) {
    VxGFileDataStreamLoadImage(ds, &image);
    VxGFileDataStreamDestroy(&ds);
  }
  // The destroy is expected to clear the pointer, so that a rejected image takes the same way out
  // as a file that did not load.
  if (image && !ShadowImageUsable(image)) {
    VxErrorReport(
        "Shadow texture \"%s\": not a square 16-bit 5-6-5 image of side 16, 32, 64 or 128", name);
    VxImageDestroy(&image);
  }
  // The unused entry goes back to the pool and the failure is not recorded, so a later load of the
  // name tries the file again.
  if (!image) {
    VxMemManagerFree(g.pool, t);
    return nullptr;
  }
  // Clearing the entry also gives it the null prev that the head of the list needs.
  std::memset(t, 0, sizeof *t);
  std::memcpy(t->name, name, std::strlen(name) + 1);
  t->image = image;
  t->next = g.first;
  if (g.first) g.first->prev = t;
  g.first = t;
  return image;
}

int VxShadowTextureVolumeShade(const ShadowTextureVolume* v, const VxVolumeShadeRequest* request) {
  if (!v || !request || !request->colours || (request->count && !request->points)) return 0;
  const auto* at = reinterpret_cast<const uint8_t*>(request->points);
  // The stride is in bytes, as positions may sit among other vertex data. Every point gets a
  // colour, neutral grey outside the outline or while the volume is not ready, so the caller need
  // not fill the array first.
  for (uint32_t i = 0; i < request->count; ++i, at += request->stride) {
    VxVector q;
    std::memcpy(&q, at, sizeof q);
    if (request->matrix) VxTransformPointInPlace(&q, request->matrix);
    request->colours[i] =
        v->ready && Inside(v, q.x, q.z) ? Texel(v, q.x, q.z) : vxVOLUME_GREY_NEUTRAL;
  }
  return 1;
}

uint32_t VxShadowTextureLightModifier(VxLightFrame*, const VxFeatureRenderInfo* info,
                                      uint32_t* colours, uintptr_t a, uintptr_t) {
  const auto* v = reinterpret_cast<const ShadowTextureVolume*>(a);
  if (!v || !v->ready || !info || info->tag != vxFEATURE_INFO_TAG || !colours) return 0;
  if (info->vertexCount && !info->positions) return 0;
  // Height plays no part: a mesh far above or below the volume passes if the circles meet. The
  // negated test also turns a NaN distance away.
  if (info->bounds) {
    float R = v->bounds.radius + info->bounds->radius;
    if (!(CentreDistance2(v, &info->bounds->centre) <= R * R)) return 0;
  }
  VxVolumeShadeRequest request{info->vertexCount,
                               info->positions ? &info->positions->x : nullptr,
                               info->positionStride,
                               info->world,
                               info->inverseWorld,
                               2,
                               colours};
  return VxShadowTextureVolumeShade(v, &request);
}

uint32_t VxShadowTextureVolumeHandler(VxObject* object, uint32_t message, uintptr_t arg1,
                                      uintptr_t arg2) {
  auto* v = reinterpret_cast<ShadowTextureVolume*>(object);
  if (!v) return 1;
  switch (message) {
    // The fields are emptied before the build, which may stop at any step, so the destroy message
    // finds either null or valid edges.
    case vxOBJMSG_CREATE:
      v->bounds = VxBoundingVolume{};
      v->image = nullptr;
      v->edgeCount = 0;
      v->edgeCapacity = 0;
      v->edges = nullptr;
      std::memset(v->mapping, 0, sizeof v->mapping);
      v->ready = 0;
      Build(v);
      return 1;
    case vxOBJMSG_DESTROY:
      // The light holds this address, so the hook goes before the edges do. The image stays, as it
      // belongs to the shared list.
      VxShadowUnhook(VxShadowTextureLightModifier, v);
      FreeEdges(v);
      v->ready = 0;
      return 1;
    case vxOBJMSG_ADD_TO_WORLD: {
      VxLightFrame* light = nullptr;
      if (VxLightFind("Sun", &light) && light) VxShadowHook(light, VxShadowTextureLightModifier, v);
      return 0;
    }
    case vxVOLUMEMSG_CONTAINS: {
      const auto* query = reinterpret_cast<const VxBoundingVolume*>(arg1);
      auto* out = reinterpret_cast<uint32_t*>(arg2);
      // Answers by the bounding circle alone; the outline edges are not consulted.
      if (query && out) *out = Circle(v, &query->centre, query->radius);
      return 0;
    }
    case vxVOLUMEMSG_INTENSITY:
      return 0;
    case vxVOLUMEMSG_INTENSITY_LIST:
      VxShadowTextureVolumeShade(v, reinterpret_cast<const VxVolumeShadeRequest*>(arg1));
      return 0;
    default:
      return 1;
  }
}
