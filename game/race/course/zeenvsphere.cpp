/*
 * Tags the reflective meshes of a clump once and then recomputes their second texture coordinates
 * at each draw. Creation measures the clump's bounding sphere and walks its frames twice, first to
 * size the mesh list, then to add the texture channel and fill the list. Rendering takes the
 * clump's current centre, carries each listed vertex and normal into world space and projects them
 * onto the sphere. The boat functions keep one such block in the boat's envMap pointer, where null
 * means no mapping. The global switch has to be on when a boat is created, or it gets no block.
 */
#include "game/race/course/zeenvsphere.h"

#include <cstdio>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "game/race/boat/zeboat.h"

namespace {

struct {
  uint32_t opened;
  uint32_t enabled;
} g;

// Added to the radius before dividing, so that a point on the sphere scales to slightly less than
// 1, rounding included, and stays inside the domain of the arc cosine. It also keeps the division
// finite for a zero radius.
constexpr float kRadiusPad = 0.01f;
constexpr float kInvPi = 0.31830988618f;

VxGeometry* GeometryOf(VxFrame* f) {
  return f && f->kind == vxFRAME_KIND_GEOMETRY ? reinterpret_cast<VxGeometryFrame*>(f)->geometry
                                                : nullptr;
}

// Carried through both walks over the frames. With store at 0 the walk just counts; with store at
// 1 it edits the geometry, and count is then the next free slot in the block's mesh list.
struct TagWalk {
  ZeEnvSphereBlock* block;
  uint32_t count;  // meshes found
  int store;       // second pass: tag and record them
};

int TagFrame(VxFrame* f, void* a, void*) {
  auto* w = static_cast<TagWalk*>(a);
  VxGeometry* geo = GeometryOf(f);
  if (!geo) return 1;
  for (uint32_t i = 0; i < geo->meshCount; ++i) {
    VxMesh& m = geo->meshes[i];
    char name[vxMATERIAL_NAME_SIZE] = {};
    if (!m.material || !VxMaterialGetName(m.material, name)) continue;
    const int32_t channel = ZeEnvSphereChannelOf(name);
    // A mesh that already has a second coordinate channel is passed over, so existing coordinates
    // are not overwritten.
    if (channel < 0 || m.texChannelCount > 1) continue;
    if (w->store) {
      // The list was sized by the first walk; this bound keeps the second from writing past it.
      if (w->count >= w->block->meshCount) return 1;
      if (!VxGeometryEditBegin(geo)) continue;
      // The result is kept in ok so that the mesh and the geometry are closed on failure as well,
      // before the mesh is skipped.
      int ok = VxGeometryEditSelectMesh(i) && VxGeometryEditSetTexChannelCount(2);
      VxGeometryEditEndMesh(i);
      VxGeometryEditEnd(geo);
      if (!ok) continue;
      VxMaterialSetTexture(m.material, 1, w->block->textures[channel]);
      VxMaterialSetTextureMode(m.material, 1, zeENVSPHERE_TEXTURE_MODE);
      w->block->meshes[w->count] = {f, i};
    }
    ++w->count;
  }
  return 1;
}

// Recomputes channel 1 of one mesh. Positions and normals are opened for reading and the
// coordinates for writing, each with its own byte stride, and the edit is closed whether or not
// the streams could be had.
void ProjectMesh(const ZeEnvSphereBlock* b, VxFrame* f, uint32_t index) {
  VxGeometry* geo = GeometryOf(f);
  if (!geo || index >= geo->meshCount || !VxGeometryEditBegin(geo)) return;
  VxVector* positions = nullptr;
  VxMeshNormal* normals = nullptr;
  VxTexCoord* uv = nullptr;
  uint32_t ps = 0, ns = 0, ts = 0, count = 0;
  if (VxGeometryEditSelectMesh(index) && VxGeometryEditGetVertexCount(&count) &&
      VxGeometryEditGetPositions(&positions, &ps, vxGEOEDIT_READ) &&
      VxGeometryEditGetNormals(&normals, &ns, vxGEOEDIT_READ) &&
      VxGeometryEditGetTexCoords(1, &uv, &ts, vxGEOEDIT_WRITE) && positions && normals && uv) {
    const VxMatrix& w = f->world;
    for (uint32_t k = 0; k < count; ++k) {
      const VxVector& q = *reinterpret_cast<const VxVector*>(
          reinterpret_cast<const uint8_t*>(positions) + size_t(k) * ps);
      const VxMeshNormal& nn = *reinterpret_cast<const VxMeshNormal*>(
          reinterpret_cast<const uint8_t*>(normals) + size_t(k) * ns);
      VxTexCoord& t =
          *reinterpret_cast<VxTexCoord*>(reinterpret_cast<uint8_t*>(uv) + size_t(k) * ts);
      // The vertex goes through the frame's world matrix and is then taken relative to the
      // sphere's centre, which is the form the projection expects.
      const VxVector p{w.right.x * q.x + w.up.x * q.y + w.at.x * q.z + w.pos.x - b->centre.x,
                       w.right.y * q.x + w.up.y * q.y + w.at.y * q.z + w.pos.y - b->centre.y,
                       w.right.z * q.x + w.up.z * q.y + w.at.z * q.z + w.pos.z - b->centre.z};
      // Normals are directions, so the matrix position is left out. They need no normalising here,
      // since the projection divides by their squared length.
      const VxVector n{w.right.x * nn.x + w.up.x * nn.y + w.at.x * nn.z,
                       w.right.y * nn.x + w.up.y * nn.y + w.at.y * nn.z,
                       w.right.z * nn.x + w.up.z * nn.y + w.at.z * nn.z};
      ZeEnvSphereProject(p, n, b->radius, &t.u, &t.v);
    }
  }
  VxGeometryEditEndMesh(index);
  VxGeometryEditEnd(geo);
}

}  // namespace

int ZeEnvSphereSystemOpen() {
  g.opened = 1;
  return 1;
}

int ZeEnvSphereSystemClose() {
  g.opened = 0;
  return 1;
}

void ZeEnvSphereEnable(uint32_t on) { g.enabled = on ? 1 : 0; }
uint32_t ZeEnvSphereIsEnabled() { return g.enabled; }

// Searches from the highest channel down, so a name with both "(CH[0])" and "(CH[2])" gives 2. The
// match is case-sensitive.
int32_t ZeEnvSphereChannelOf(const char* name) {
  if (!name) return -1;
  for (int32_t c = int32_t(zeENVSPHERE_CHANNELS) - 1; c >= 0; --c) {
    // A tag is seven characters, which with the terminator fills these eight bytes exactly; a
    // two-digit channel would be cut short.
    char tag[8];
    std::snprintf(tag, sizeof tag, "(CH[%d])", int(c));
    if (std::strstr(name, tag)) return c;
  }
  return -1;
}

int ZeEnvSphereProject(const VxVector& p, const VxVector& n, float radius, float* u, float* v) {
  const float nn = n.x * n.x + n.y * n.y + n.z * n.z;
  // A vertex without a normal has no ray to follow: its coordinates stay.
  if (!(nn > 0.0f)) return 0;
  // Solves |p + t n| = radius for t, written as t^2 + 2bt + c = 0. For p = (0.5, 0, 0), n = (1, 0,
  // 0) and radius 1, b is 0.5 and c is -0.75, so d is 1, t is 0.5 and q lands on (1, 0, 0).
  const float b = (p.x * n.x + p.y * n.y + p.z * n.z) / nn;
  const float c = (p.x * p.x + p.y * p.y + p.z * p.z - radius * radius) / nn;
  // Grown past the sphere (no crossing): the root is taken as 0.
  const float d = b * b - c;
  const float s = d > 0.0f ? VxSqrtFast(d) : 0.0f;
  float t = s - b;
  if (t < 0.0f) t = -b - s;
  const VxVector q{p.x + t * n.x, p.y + t * n.y, p.z + t * n.z};
  // In that example u is acos(1 / 1.01) / pi, about 0.045, and v is 0.5. The factor 0.4999 keeps v
  // just inside 0 to 1 at the poles.
  const float inverse = 1.0f / (radius + kRadiusPad);
  *u = VxACosFast(q.x * inverse) * kInvPi;
  *v = 0.5f - 0.4999f * q.y * inverse;
  return 1;
}

int ZeEnvSphereCreate(ZeEnvSphereBlock* block, VxClump* clump) {
  if (!block) return 0;
  // Cleared before the early returns, so a block made while the mapping is off can still be
  // rendered and destroyed.
  std::memset(block, 0, sizeof *block);
  if (!g.enabled || !clump) return 1;
  for (uint32_t c = 0; c < zeENVSPHERE_CHANNELS; ++c) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%1ld", "ENV", long(c));
    block->textures[c] = VxTextureRead(name);
  }
  // The bounds are read right after this, so the clump has to be brought up to date first. The
  // radius stays fixed from here on, while rendering refreshes the centre.
  VxClumpUpdate(clump);
  block->radius = clump->bounds.radius;
  block->radiusSquared = block->radius * block->radius;
  block->inverseRadius = 1.0f / (block->radius + kRadiusPad);
  block->centre = clump->bounds.centre;
  TagWalk count{block, 0, 0};
  VxClumpForAllFrames(clump, TagFrame, &count, nullptr);
  if (count.count == 0) return 1;
  block->meshes = static_cast<ZeEnvSphereMesh*>(
      VX_MEM_ALLOCATE(uint32_t(count.count * sizeof(ZeEnvSphereMesh)), "Environment meshes"));
  if (!block->meshes) {
    VxErrorReport("no temp memory");
    ZeEnvSphereDestroy(block);
    return 0;
  }
  std::memset(block->meshes, 0, count.count * sizeof(ZeEnvSphereMesh));
  block->meshCount = count.count;
  TagWalk tag{block, 0, 1};
  VxClumpForAllFrames(clump, TagFrame, &tag, nullptr);
  // The second walk can record fewer meshes than the first counted, when an edit fails. The count
  // is lowered so that rendering does not read the cleared entries behind them.
  block->meshCount = tag.count;
  return 1;
}

void ZeEnvSphereDestroy(ZeEnvSphereBlock* block) {
  if (!block) return;
  for (VxTexture*& t : block->textures)
    if (t) VxTextureDestroy(&t);
  if (block->meshes) VxMemFree(block->meshes);
  block->meshes = nullptr;
  block->meshCount = 0;
}

// The clump must be the one the block was created from, because the list holds pointers to its
// frames. The camera only has to exist; its matrix is not read here.
void ZeEnvSphereRender(ZeEnvSphereBlock* block, VxClump* clump, const VxFrame* camera) {
  if (!g.enabled || !block || !clump || !camera || !block->textures[0] || !block->textures[1])
    return;
  block->centre = clump->bounds.centre;
  block->inverseRadius = 1.0f / (block->radius + kRadiusPad);
  for (uint32_t i = 0; i < block->meshCount; ++i)
    ProjectMesh(block, block->meshes[i].frame, block->meshes[i].mesh);
}

// Returns 1 with envMap still null when the mapping is off, and leaves an existing block alone.
// Memory failures give 0.
int ZeBoatEnvMapCreate(ZeBoatObject* boat) {
  if (!boat || boat->envMap || !g.enabled) return 1;
  auto* block = static_cast<ZeEnvSphereBlock*>(
      VX_MEM_ALLOCATE(uint32_t(sizeof(ZeEnvSphereBlock)), "Environment sphere"));
  if (!block) {
    VxErrorReport("no temp memory");
    return 0;
  }
  // A failed create has already given its textures back, so just the block's own memory is left to
  // free.
  if (!ZeEnvSphereCreate(block, boat->world.clump)) {
    VxMemFree(block);
    return 0;
  }
  boat->envMap = block;
  return 1;
}

int ZeBoatEnvMapRender(ZeBoatObject* boat) {
  if (boat && boat->envMap)
    ZeEnvSphereRender(static_cast<ZeEnvSphereBlock*>(boat->envMap), boat->world.clump,
                      VxCameraGetActive());
  return 1;
}

// Does not look at the global switch, so a block made while the mapping was on is still released
// after it is turned off.
int ZeBoatEnvMapDestroy(ZeBoatObject* boat) {
  if (!boat || !boat->envMap) return 1;
  auto* block = static_cast<ZeEnvSphereBlock*>(boat->envMap);
  ZeEnvSphereDestroy(block);
  VxMemFree(block);
  boat->envMap = nullptr;
  return 1;
}
