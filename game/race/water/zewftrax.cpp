/*
 * Keeps and draws a ribbon mesh of 13 rows by 5 columns that trails from a boat's water jet.
 * ZeJetTraceCreate fills the tuning values and builds the mesh once; alpha and the u coordinate
 * are set there and stay. Each ZeJetTraceUpdate ramps the levels, fades them by the nozzle's
 * height over the water, lets the trail points lag behind a straight line, and then has Shape
 * rewrite positions and v from that trail. ZeJetTraceRender only places the result at the stored
 * origin, so each new pose needs an update first.
 */
#include "game/race/water/zewftrax.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxgeomcons.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "game/race/water/zewater.h"

namespace {

constexpr uint32_t kLastRow = zeJET_ROWS - 1;
constexpr float kTrailSpan = 23.0f;  // trail steps the ribbon spans at full length

// Alpha along the ribbon: up from the start to the knee, then down to nothing at the end.
float AlphaAt(const ZeJetTrace& j, float t) {
  if (t < j.kneeAt) return j.alphaStart + (j.alphaKnee - j.alphaStart) * t / j.kneeAt;
  // The drop over this part is exactly 1, so it ends at 0 because alphaKnee is 1; a lower knee
  // would go negative before Build's uint8_t conversion. Row 1 (t = 1/12) gets about 0.73 from the
  // rise, row 2 (t = 1/6) about 0.98 from the fall.
  return j.alphaKnee - (t - j.kneeAt) / (1.0f - j.kneeAt);
}

void Fill(ZeJetTrace* j) {
  std::memcpy(j->tag, " WFT", 4);
  j->rampRate = 1.0f;
  j->width = 0.7f;
  j->height = 0.4f;
  j->length = 5.0f;
  j->buildHeight = 0.2f;
  j->originOffset = 1.15f;
  j->waterMargin = -0.15f;
  j->fadeStart = 0.25f;
  j->fadeEnd = 0.5f;
  j->alphaStart = 0.4f;
  j->alphaKnee = 1.0f;
  j->kneeAt = 0.15f;
  j->alphaEnd = 0.0f;
  j->lengthFactor = 1.0f;
  j->scrollSpeed = -5.0f;
  j->minCatchUp = 0.1f;
  j->catchUpFactor = 3.0f;
  j->lagFactor = 2.0f;
  j->direction = {0.0f, 0.0f, 1.0f};
  for (uint32_t r = 0; r < zeJET_ROWS; ++r) {
    const float t = float(r) / float(kLastRow);
    // e is 1 at both ends and 0 in the middle row, so the height runs 0, 0.4, 0 and the half width
    // 0.35, 0.7, 0.35.
    const float e = 2.0f * std::fabs(t - 0.5f);
    j->rows[r].heightProfile = j->height * (1.0f - e * e);
    j->rows[r].widthProfile = j->width * (1.0f - 0.5f * e * e);
    j->rows[r].along = t * j->lengthFactor * j->length;
  }
  j->cross[0] = 1.0f;
  j->cross[1] = 0.75f;
  j->cross[2] = 0.0f;
}

VxGeometry* Build(ZeJetTrace* j) {
  if (!VxGeometryConstructorBegin(1, vxGEOCONS_NORMALS | vxGEOCONS_ALPHA)) return nullptr;
  VxGeometryConstructorBeginMesh(int32_t(zeJET_ROWS * zeJET_COLUMNS),
                                 int32_t(kLastRow * (zeJET_COLUMNS - 1) * 2), 1);
  VxGeometryConstructorSetMaterial(j->material);
  VxGeometryConstructorSetRenderPriority(zeJET_PRIORITY);
  VxGeometryConstructorAddTexChannel();
  for (uint32_t r = 0; r < zeJET_ROWS; ++r) {
    const float t = float(r) / float(kLastRow);
    const float alpha = AlphaAt(*j, t);
    for (uint32_t c = 0; c < zeJET_COLUMNS; ++c) {
      const int32_t v = VxGeometryConstructorAddVertex();
      if (v < 0) continue;
      const uint32_t i = uint32_t(v);
      // A flat ribbon at rest until the first update shapes it.
      VxGeometryConstructorSetVertexPosition(i, (float(c) - 2.0f) * 0.5f * j->width, 0.0f,
                                             -j->rows[r].along);
      VxGeometryConstructorSetVertexNormal(i, 0.0f, 1.0f, 0.0f);
      VxGeometryConstructorSetVertexAlpha(i, uint8_t(255.0f * alpha));
      VxGeometryConstructorSetVertexTexCoords(i, 0, float(c) / 4.0f, 0.0f);
    }
  }
  for (uint32_t r = 0; r < kLastRow; ++r)
    for (uint32_t c = 0; c + 1 < zeJET_COLUMNS; ++c) {
      // a + 5 is the same column one row on, so these offsets hold only while zeJET_COLUMNS is 5.
      const uint16_t a = uint16_t(zeJET_COLUMNS * r + c);
      VxGeometryConstructorAddTriangle(a, uint16_t(a + 1), uint16_t(a + 5));
      VxGeometryConstructorAddTriangle(uint16_t(a + 5), uint16_t(a + 1), uint16_t(a + 6));
    }
  VxGeometryConstructorEndMesh();
  VxGeometry* geometry = nullptr;
  if (VxGeometryConstructorEnd(&geometry) != vxGEOCONS_OK) return nullptr;
  return geometry;
}

// Normalised (x, z); the fallback when the pair vanishes.
void Unit(float* x, float* z, float fx, float fz) {
  const float len = std::sqrt(*x * *x + *z * *z);
  if (len > 0.0f && std::isfinite(len)) {
    *x /= len;
    *z /= len;
  } else {
    *x = fx;
    *z = fz;
  }
}

// The perpendicular of the unit segment from a to b, (x, z).
void Perpendicular(const float* a, const float* b, float fx, float fz, float* px, float* pz) {
  float dx = b[0] - a[0], dz = b[1] - a[1];
  // The fallback is a direction along the ribbon, not a side: it is turned with the rest, so two
  // equal centres give the straight ribbon's side.
  Unit(&dx, &dz, fx, fz);
  *px = -dz;
  *pz = dx;
}

void MoveTowards(float* level, float target, float step) {
  if (std::fabs(target - *level) < step)
    *level = target;
  else
    *level += target > *level ? step : -step;
}

// Point k belongs k * 5/23 units along the current direction. Its offset from there shrinks at
// three times its length a second, but at least 0.1 units a second so that it does end, and is
// then capped at 2 * (k/23)^2. The cap is 0 for point 0, which therefore stays on the origin,
// about 0.54 for point 12 and 2 for point 23, so the far end swings most in a turn.
void FollowTrail(ZeJetTrace* j, float dt) {
  float dx = j->direction.x, dz = j->direction.z;
  Unit(&dx, &dz, 0.0f, 1.0f);
  for (uint32_t k = 0; k < zeJET_TRAIL; ++k) {
    const float reach = float(k) * (j->length / kTrailSpan);
    const float ix = reach * dx, iz = reach * dz;
    float* p = j->trail[k];
    if (!j->trailValid) {
      p[0] = ix;
      p[1] = iz;
      continue;
    }
    const float ox = p[0] - ix, oz = p[1] - iz;
    const float dist = std::sqrt(ox * ox + oz * oz);
    const float step = std::fmax(j->catchUpFactor * dist, j->minCatchUp) * dt;
    // Also catches a zero dist, which the divisions below could not take.
    if (dist <= step) {
      p[0] = ix;
      p[1] = iz;
      continue;
    }
    const float q = float(k) / kTrailSpan;
    const float left = std::fmin(dist - step, j->lagFactor * q * q);
    p[0] = ix + ox * (left / dist);
    p[1] = iz + oz * (left / dist);
  }
}

void Shape(ZeJetTrace* j) {
  float dx = j->direction.x, dz = j->direction.z;
  Unit(&dx, &dz, 0.0f, 1.0f);
  const float fx = -dz, fz = dx;  // the side of the straight ribbon
  for (uint32_t r = 0; r < zeJET_ROWS; ++r) {
    // At visibleLevel 0.5 the last row has s = 11.5, halfway between points 11 and 12, so the
    // ribbon shortens by using less of the trail. At level 1 it has s = 23; the limit on n keeps n
    // + 1 inside the trail should s go higher.
    const float s = float(r) * (kTrailSpan / float(kLastRow)) * j->visibleLevel;
    uint32_t n = uint32_t(s);
    if (n > zeJET_TRAIL - 2) n = zeJET_TRAIL - 2;
    const float f = s - float(n);
    j->rows[r].centre[0] = (1.0f - f) * j->trail[n][0] + f * j->trail[n + 1][0];
    j->rows[r].centre[1] = (1.0f - f) * j->trail[n][1] + f * j->trail[n + 1][1];
  }
  for (uint32_t r = 0; r < zeJET_ROWS; ++r) {
    float sx, sz;
    if (r == 0 || r == kLastRow) {
      const uint32_t a = r == 0 ? 0 : kLastRow - 1;
      Perpendicular(j->rows[a].centre, j->rows[a + 1].centre, dx, dz, &sx, &sz);
    } else {
      float bx, bz, ax, az;
      Perpendicular(j->rows[r - 1].centre, j->rows[r].centre, dx, dz, &bx, &bz);
      Perpendicular(j->rows[r].centre, j->rows[r + 1].centre, dx, dz, &ax, &az);
      sx = bx + ax;
      sz = bz + az;
      // Where the ribbon folds straight back the two perpendiculars cancel, and the straight
      // ribbon's side stands in.
      Unit(&sx, &sz, fx, fz);
    }
    j->rows[r].side[0] = sx;
    j->rows[r].side[1] = sz;
  }
  if (!VxGeometryEditBegin(j->geometry) || !VxGeometryEditSelectMesh(0)) return;
  VxVector* positions = nullptr;
  VxTexCoord* tex = nullptr;
  uint32_t ps = 0, ts = 0;
  if (VxGeometryEditGetPositions(&positions, &ps, vxGEOEDIT_WRITE) &&
      VxGeometryEditGetTexCoords(0, &tex, &ts, vxGEOEDIT_WRITE)) {
    static const float kColumn[zeJET_COLUMNS] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
    for (uint32_t r = 0; r < zeJET_ROWS; ++r) {
      const ZeJetTraceRow& row = j->rows[r];
      const float half = j->turboLevel + j->visibleLevel * row.widthProfile;
      // v grows with the visible length, so the picture keeps its scale instead of stretching: the
      // last row is 5 past scroll at level 1 and 2.5 past it at level 0.5.
      const float v = float(r) * j->visibleLevel * j->length / float(kLastRow) * j->lengthFactor + j->scroll;
      for (uint32_t c = 0; c < zeJET_COLUMNS; ++c) {
        const uint32_t i = zeJET_COLUMNS * r + c;
        const float off = kColumn[c] * half;
        const uint32_t fromCentre = c > 2 ? c - 2 : 2 - c;
        auto* p = reinterpret_cast<VxVector*>(reinterpret_cast<uint8_t*>(positions) + size_t(i) * ps);
        auto* t = reinterpret_cast<VxTexCoord*>(reinterpret_cast<uint8_t*>(tex) + size_t(i) * ts);
        p->x = row.centre[0] + off * row.side[0];
        p->y = j->cross[fromCentre] * row.heightProfile * j->visibleLevel;
        p->z = row.centre[1] + off * row.side[1];
        t->v = v;
      }
    }
  }
  VxGeometryEditEndMesh(0);
  VxGeometryEditEnd(j->geometry);
}

}  // namespace

ZeJetTrace* ZeJetTraceCreate() {
  auto* j = static_cast<ZeJetTrace*>(VX_MEM_ALLOCATE(sizeof(ZeJetTrace), "Water-jet trace structure"));
  if (!j) {
    VxErrorReport("Jet trace: no memory");
    return nullptr;
  }
  std::memset(j, 0, sizeof *j);
  Fill(j);
  VxTexture* picture = VxTextureRead("wft0.tif");
  j->material = picture ? VxMaterialCreate() : nullptr;
  if (j->material) {
    VxMaterialSetName(j->material, "WFTrace");
    VxMaterialSetOpacity(j->material, 1.0f);
    VxLightSetMaterialColors(j->material, 0xFFB2B2B2u, 0xFF7F7F7Fu, 0xFF000000u);
    VxMaterialSetTexture(j->material, 0, picture);
    j->geometry = Build(j);
  }
  VxTextureDestroy(&picture);  // the material holds its own reference
  if (!j->geometry) {
    VxErrorReport("Jet trace: cannot build the trace");
    VxMaterialDestroy(&j->material);
    VxMemFree(j);
    return nullptr;
  }
  // The geometry's mesh holds the material now.
  VxMaterialDestroy(&j->material);
  // Borrowed from the mesh for ZeJetTraceUpdate, so ZeJetTraceDestroy releases only the geometry
  // and the structure.
  j->material = j->geometry->meshes[0].material;
  return j;
}

int ZeJetTraceDestroy(ZeJetTrace** trace) {
  if (!trace || !*trace) return 1;
  ZeJetTrace* j = *trace;
  VxGeometryDestroy(&j->geometry);
  VxMemFree(j);
  *trace = nullptr;
  return 1;
}

int ZeJetTraceUpdate(ZeJetTrace* j, float dt, float demand, float turbo, const VxVector* nozzle,
                     const VxVector* direction) {
  if (!j || !nozzle || !direction) return 0;
  if (!(dt >= 0.0f) || !std::isfinite(dt)) dt = 0.0f;
  if (!std::isfinite(demand)) demand = 0.0f;
  if (!std::isfinite(turbo)) turbo = 0.0f;
  // A nozzle nowhere sensible shows no ribbon.
  if (!std::isfinite(nozzle->x) || !std::isfinite(nozzle->y) || !std::isfinite(nozzle->z) ||
      !std::isfinite(direction->x) || !std::isfinite(direction->y) || !std::isfinite(direction->z)) {
    // Nothing of the bad pose has been stored yet, and jetLevel keeps its value. Clearing
    // trailValid makes the next good update lay the trail straight.
    j->visibleLevel = 0.0f;
    j->turboLevel = 0.0f;
    j->hidden = 1;
    j->trailValid = 0;
    return 1;
  }
  const float step = j->rampRate * dt;
  MoveTowards(&j->turboLevel, turbo, step);
  MoveTowards(&j->jetLevel, demand, step);
  float water = 0.0f;
  VxVector normal{0.0f, 1.0f, 0.0f};
  ZeWaterGetHeight(nozzle, &water, &normal);
  // With the margin of -0.15 the fade begins 0.4 above the water and ends at 0.65: a nozzle 0.525
  // up has d = 0.375 and k = 0.5. jetLevel ramps on whatever the height, so back in the water the
  // ribbon takes up its current level at once.
  const float d = nozzle->y - water + j->waterMargin;
  if (d > j->fadeEnd) {
    j->visibleLevel = 0.0f;
    j->turboLevel = 0.0f;
  } else if (d >= j->fadeStart) {
    const float k = 1.0f - (d - j->fadeStart) / (j->fadeEnd - j->fadeStart);
    j->visibleLevel = k * j->jetLevel;
    j->turboLevel *= k;
  } else {
    j->visibleLevel = j->jetLevel;
  }
  j->direction = *direction;
  j->origin = {nozzle->x + j->originOffset * direction->x, nozzle->y + j->buildHeight,
               nozzle->z + j->originOffset * direction->z};
  if (j->material) VxMaterialSetOpacity(j->material, 1.0f);
  j->hidden = j->visibleLevel == 0.0f ? 1u : 0u;
  if (j->hidden) j->trailValid = 0;
  float scroll = j->scroll + j->scrollSpeed * dt;
  scroll -= std::floor(scroll);
  // A tiny negative value plus 1 can round to exactly 1, and a huge dt can give NaN; both become
  // 0. In the plain case 0.05 with dt 0.02 goes to -0.05 and wraps to 0.95.
  j->scroll = scroll >= 0.0f && scroll < 1.0f ? scroll : 0.0f;
  // Order matters: with trailValid 0 this lays a straight trail for Shape to read, and only then
  // is the trail marked as one to follow.
  FollowTrail(j, dt);
  if (!j->hidden) {
    Shape(j);
    j->trailValid = 1;
  }
  return 1;
}

int ZeJetTraceRender(ZeJetTrace* j) {
  if (!j || j->hidden || !j->geometry) return 1;
  VxMatrix at;
  // Translation alone is enough, since the trail and the sides are already in world directions.
  VxMatrixSetIdentity(&at);
  at.pos = j->origin;
  at.changed = 1;
  return VxHLDRenderGeometry(j->geometry, &at);
}
