// Drawing the water: the visible sectors are picked, the simulated heights applied, the
// waves modifiers run, the used vertices shaded from the normal table and the ramp, and each
// visible sector's mesh refreshed from its vertices and rendered. The shade reaches the
// renderer through the sun, which carries the water's lighting routine while the water is
// drawn, so the renderer's own lighting does not run over it.
#include <cmath>

#include "engine/core/vxcolour.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxlight.h"
#include "engine/toolkits/water/vxwavesdata.h"

namespace {

constexpr float kDegrees = 0.017452778f;
constexpr float kShadeBias = 1.1f;

const VxWavesSector* gLitSector = nullptr;

// The simulated height of the neighbour at the offset; the vertex's own when the offset
// leaves the buffer.
float NeighbourHeight(const VxWavesData* d, const VxWavesVertex* v, int16_t offset) {
  const ptrdiff_t at = (v - d->surface.vertices) + offset;
  if (at < 0 || at >= ptrdiff_t(d->surface.vertexCount)) return v->simHeight;
  return d->surface.vertices[at].simHeight;
}

uint32_t TableIndex(float slope, const VxWavesData* d) {
  if (!(slope < d->slopeLimit)) return vxWAVES_NORMAL_SIDE - 1;
  int64_t i = VxWavesTruncate(double(slope * d->slopeReciprocal));
  if (i < 0) i = 0;
  return i > int64_t(vxWAVES_NORMAL_SIDE - 1) ? vxWAVES_NORMAL_SIDE - 1 : uint32_t(i);
}

void Shade(VxWavesData* d, VxWavesVertex* v) {
  const float gx = NeighbourHeight(d, v, v->left) - NeighbourHeight(d, v, v->right);
  const float gz = NeighbourHeight(d, v, v->above) - NeighbourHeight(d, v, v->below);
  const uint32_t i = TableIndex(std::fabs(gx), d), j = TableIndex(std::fabs(gz), d);
  const VxWavesNormalEntry& e = d->normalTable[j * vxWAVES_NORMAL_SIDE + i];
  const float sx = gx < 0.0f ? -1.0f : 1.0f, sz = gz < 0.0f ? -1.0f : 1.0f;
  v->normal = {e.normal.x * sx, e.normal.y, e.normal.z * sz};
  const float lit = e.shadeNormal.x * sx * d->light.x + e.shadeNormal.y * d->light.y +
                    e.shadeNormal.z * sz * d->light.z;
  int64_t shade = VxWavesTruncate(double((lit + kShadeBias) * d->rampScale));
  shade = shade < 0 ? 0 : (shade > 255 ? 255 : shade);
  v->colour = (v->colour & 0xFF000000u) | d->ramp[shade];
  const uint32_t column = uint32_t(v->column) & 0xFF, row = uint32_t(v->row) & 0xFF;
  v->u = e.du * sx + d->surface.textureCoordinates[column] + d->textureOffsetU;
  v->v = e.dv * sz + d->surface.textureCoordinates[row] + d->textureOffsetV;
}

void LightVector(VxWavesData* d) {
  float x = 1.0f, z = 0.0f;
  if (d->drawCamera) {
    x = d->drawCamera->world.at.x;
    z = d->drawCamera->world.at.z;
    if (x == 0.0f && z == 0.0f) x = 1.0f;
  }
  const float l = std::sqrt(x * x + z * z);
  if (l > 0.0f && std::isfinite(l)) {
    x /= l;
    z /= l;
  } else {
    x = 1.0f;
    z = 0.0f;
  }
  const float e = d->lightElevation * kDegrees;
  // The x and z of the flattened direction change places.
  d->light = {-std::cos(e) * z, std::sin(e), -std::cos(e) * x};
}

// Picks the sectors the camera can see, each at its region's level, and marks their
// vertices; the draw list in sector-list order.
VxWavesSector* Cull(VxWavesData* d) {
  const VxCameraData* camera = d->drawCamera ? VxCameraGetData(d->drawCamera) : nullptr;
  VxWavesSector* first = nullptr;
  VxWavesSector* tail = nullptr;
  for (VxWavesSector* s = d->sectors; s; s = s->next) {
    s->nextDrawn = nullptr;
    if (!s->geometry || !camera) continue;
    VxBBox box{s->geometry->bounds.max, s->geometry->bounds.min};
    box.max.x += d->centre.x;
    box.min.x += d->centre.x;
    box.max.z += d->centre.z;
    box.min.z += d->centre.z;
    float level = d->baseLevel;
    if (!VxWavesVSplineFindLevel(&box, &level)) continue;
    box.max.y += level;
    box.min.y += level;
    if (!VxFrustumTestBox(&camera->frustum, &box)) continue;
    s->level = level;
    if (tail)
      tail->nextDrawn = s;
    else
      first = s;
    tail = s;
    for (uint32_t i = 0; i < s->refCount; ++i) s->refs[i].vertex->inUse = 1;
  }
  return first;
}

// The mesh takes the heights, normals and texture coordinates of its vertices.
void Refresh(const VxWavesSector* s) {
  if (!VxGeometryEditBegin(s->geometry) || !VxGeometryEditSelectMesh(0)) return;
  VxVector* positions = nullptr;
  VxMeshNormal* normals = nullptr;
  VxTexCoord* uv = nullptr;
  uint32_t ps = 0, ns = 0, ts = 0, count = 0;
  VxGeometryEditGetVertexCount(&count);
  const bool have = VxGeometryEditGetPositions(&positions, &ps, vxGEOEDIT_READ) &&
                    VxGeometryEditGetNormals(&normals, &ns, vxGEOEDIT_WRITE) &&
                    VxGeometryEditGetTexCoords(0, &uv, &ts, vxGEOEDIT_READ);
  if (have) {
    const uint32_t n = count < s->refCount ? count : s->refCount;
    auto* p = reinterpret_cast<uint8_t*>(positions);
    auto* q = reinterpret_cast<uint8_t*>(normals);
    auto* t = reinterpret_cast<uint8_t*>(uv);
    for (uint32_t i = 0; i < n; ++i) {
      const VxWavesVertex* v = s->refs[i].vertex;
      reinterpret_cast<VxVector*>(p + size_t(i) * ps)->y = v->surfaceHeight;
      auto* tc = reinterpret_cast<VxTexCoord*>(t + size_t(i) * ts);
      tc->u = v->u;
      tc->v = v->v;
      auto* nn = reinterpret_cast<VxMeshNormal*>(q + size_t(i) * ns);
      nn->x = v->normal.x;
      nn->y = v->normal.y;
      nn->z = v->normal.z;
    }
  }
  VxGeometryEditEndMesh(0);
  VxGeometryEditEnd(s->geometry);
}

}  // namespace

void VxWavesSetLitSector(const VxWavesSector* sector) { gLitSector = sector; }

int VxWavesLightFunction(const VxLightVertexRecord*, const VxLightParams*,
                         const VxLightTarget* target) {
  const VxWavesSector* s = gLitSector;
  if (!s || !target || !target->colours) return 1;
  // The vertex records carry no colours of their own, so the shade is added as it is.
  const uint32_t n = target->count < s->refCount ? target->count : s->refCount;
  auto* out = static_cast<uint8_t*>(target->colours);
  for (uint32_t i = 0; i < n; ++i) {
    auto* c = reinterpret_cast<uint32_t*>(out + size_t(i) * target->stride);
    *c = VxColorAddClamped(*c, s->refs[i].vertex->colour & 0x00FFFFFFu);
  }
  return 1;
}

void VxWavesDraw(VxWavesData* d) {
  if (!d || !d->surface.vertices) return;
  d->drawCamera = VxCameraGetActive();
  for (float& f : d->directionScaleTable) f = 1.0f;
  if (d->directionScale) d->directionScale(d->directionScaleTable, 7);
  for (uint32_t i = 0; i < d->surface.vertexCount; ++i) d->surface.vertices[i].inUse = 0;
  VxWavesSector* drawn = d->drawn = Cull(d);
  VxWavesApplyHeights(d);
  VxWavesCallModifiers(&d->surface, vxWAVES_STAGE, nullptr, nullptr, 0);
  LightVector(d);
  VxMatrix m;
  VxMatrixSetIdentity(&m);
  m.pos = d->centre;
  m.flags = vxMATRIX_ROTATION_IDENTITY;

  VxLightFrame* sun = nullptr;
  VxLightRoutine sunFunction = nullptr;
  if (VxLightGetSun(&sun) && sun) {
    VxLightGetFunction(sun, &sunFunction);
    VxLightSetFunction(sun, VxWavesLightFunction);
    VxLightSetSun(nullptr);
  }
  for (uint32_t i = 0; i < d->surface.vertexCount; ++i)
    if (d->surface.vertices[i].inUse) Shade(d, &d->surface.vertices[i]);
  VxWavesCallModifiers(&d->surface, vxWAVES_STAGE, nullptr, nullptr, 1);

  for (VxWavesSector* s = drawn; s; s = s->nextDrawn) {
    Refresh(s);
    m.pos.y = s->level;
    m.changed = 1;
    VxWavesSetLitSector(s);
    VxHLDRenderGeometry(s->geometry, &m);
  }
  VxWavesSetLitSector(nullptr);
  if (d->farWater) {
    m.changed = 1;
    VxHLDRenderGeometry(d->farWater, &m);
  }
  VxWavesCallModifiers(&d->surface, vxWAVES_DRAWN, nullptr, nullptr, 0);
  if (sun) {
    VxLightSetFunction(sun, sunFunction);
    VxLightSetSun(sun);
  }
}
