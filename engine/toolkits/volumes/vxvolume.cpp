#include "engine/toolkits/volumes/vxvolume.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstring.h"
#include "engine/core/vxuserdata.h"

namespace {

struct State {
  int baseOpen = 0;
  uint32_t baseType = 0;
  int flatOpen = 0;
  uint32_t flatType = 0;
} g;

constexpr uint32_t kPerBlock = 10;

// "Key ... = value" anywhere in the lines, the key ignoring case: the float after the first
// "=" that follows it; the default when there is none, it does not parse or is not finite.
float ReadIntensity(const VxUserData* ud, const char* key, float defaultValue) {
  if (!ud) return defaultValue;
  const char* at = VxUserDataFindText(ud, key);
  if (!at) return defaultValue;
  // The match lies in one of the fixed-size lines: keep within it.
  auto line = size_t(at - ud->lines[0]) / vxUSERDATA_LINE_SIZE;
  const char* end = ud->lines[line] + vxUSERDATA_LINE_SIZE;
  size_t left = strnlen(at, size_t(end - at));
  const char* eq = static_cast<const char*>(std::memchr(at, '=', left));
  if (!eq) return defaultValue;
  char value[vxUSERDATA_LINE_SIZE + 1];
  size_t n = left - size_t(eq + 1 - at);
  std::memcpy(value, eq + 1, n);
  value[n] = 0;
  const char* p = value;
  while (*p == ' ') ++p;
  char* stop = nullptr;
  float v = strtof_l(p, &stop, VxStringCLocale());
  if (stop == p || !std::isfinite(v)) return defaultValue;
  return v;
}

// Outline data moved into world space, each holding one reference of this module's, so that
// no clone's volume moves the points again for as long as the data live anywhere. Entries
// that only this module still holds are let go at the next creation and at the stop.
struct Moved {
  VxSplineData** items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
} gMoved;

void PurgeMoved(bool all) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < gMoved.count; ++i) {
    if (!all && gMoved.items[i]->refCount > 1) {
      gMoved.items[kept++] = gMoved.items[i];
      continue;
    }
    VxSplineDataRelease(&gMoved.items[i]);
  }
  gMoved.count = kept;
  if (all) {
    VxMemFree(gMoved.items);
    gMoved = Moved{};
  }
}

// True when the data are to be moved now (and are marked as moved), false when they were.
bool MarkMoved(VxSplineData* data) {
  PurgeMoved(false);
  for (uint32_t i = 0; i < gMoved.count; ++i)
    if (gMoved.items[i] == data) return false;
  if (gMoved.count == gMoved.capacity) {
    uint32_t capacity = gMoved.capacity ? gMoved.capacity * 2 : 16;
    auto* items = static_cast<VxSplineData**>(
        VxMemReallocate(gMoved.items, capacity * uint32_t(sizeof(VxSplineData*)), "Volume outlines",
                        __FILE__, __LINE__));
    // Without room the points are still moved, once for this volume.
    if (!items) return true;
    gMoved.items = items;
    gMoved.capacity = capacity;
  }
  ++data->refCount;
  gMoved.items[gMoved.count++] = data;
  return true;
}

void FreeOutline(VxFlatSplineVolume* v) {
  VxMemFree(v->edgePoints);
  VxMemFree(v->normals);
  VxMemFree(v->centreDistances);
  v->edgePoints = nullptr;
  v->normals = nullptr;
  v->centreDistances = nullptr;
  v->edgeCount = 0;
}

// The side of the edge a point lies on, in units of distance: positive inside.
inline float Side(const VxFlatSplineVolume* v, uint32_t i, const VxVector* q) {
  return (q->x - v->edgePoints[i].x) * v->normals[i].x +
         (q->z - v->edgePoints[i].z) * v->normals[i].z;
}

bool BuildOutline(VxFlatSplineVolume* v, VxClump* clump) {
  VxFrame* root = clump ? clump->root : nullptr;
  VxSplineData* data = root ? VxSplineGetData(root) : nullptr;
  if (!data || !data->control || data->controlCount == 0) {
    VxErrorReport("Volume: the root frame holds no spline outline");
    return false;
  }
  const uint32_t n = data->controlCount;
  // Data shared by clones is moved into world space by the first of them only.
  if (MarkMoved(data))
    for (uint32_t i = 0; i < n; ++i) VxTransformPointInPlace(&data->control[i], &root->model);
  const VxVector* p = data->control;
  // The edges beside a point that is not a finite number would be left out as edges of no
  // length, and the edges left would hold ground the outline does not.
  for (uint32_t i = 0; i < n; ++i)
    if (!VxVectorIsFinite(p[i])) {
      VxErrorReport("Volume: outline point %u is not a finite number; it contains nothing", i);
      return false;
    }

  VxVector lo = p[0], hi = p[0];
  for (uint32_t i = 1; i < n; ++i) {
    lo = {std::fmin(lo.x, p[i].x), std::fmin(lo.y, p[i].y), std::fmin(lo.z, p[i].z)};
    hi = {std::fmax(hi.x, p[i].x), std::fmax(hi.y, p[i].y), std::fmax(hi.z, p[i].z)};
  }
  VxBoundingVolume& b = v->bounds;
  b.flags = vxBOUNDS_BUILT;
  b.max = hi;
  b.min = lo;
  b.centre = {(hi.x + lo.x) * 0.5f, (hi.y + lo.y) * 0.5f, (hi.z + lo.z) * 0.5f};
  VxVector r{lo.x - b.centre.x, lo.y - b.centre.y, lo.z - b.centre.z};
  b.radius = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);

  v->edgePoints =
      static_cast<VxVector*>(VX_MEM_ALLOCATE(n * sizeof(VxVector), "FlatSplineVol Edge points"));
  v->normals = static_cast<VxVector*>(VX_MEM_ALLOCATE(n * sizeof(VxVector), "BVol Normal array"));
  v->centreDistances = static_cast<float*>(
      VX_MEM_ALLOCATE(n * sizeof(float), "FlatSplineVol Center distance array"));
  if (!v->edgePoints || !v->normals || !v->centreDistances) {
    FreeOutline(v);
    VxErrorReport("Volume: out of memory for an outline of %u points", n);
    return false;
  }
  // Edges of no length (repeated points) would give distances of 0: they are left out.
  uint32_t kept = 0;
  double area = 0;  // twice the signed area in (x, z); negative for the winding wanted
  for (uint32_t i = 0; i < n; ++i) {
    const VxVector& a = p[i];
    const VxVector& c = p[(i + 1) % n];
    float dx = c.x - a.x, dz = c.z - a.z;
    float len = std::sqrt(dx * dx + dz * dz);
    if (!(len > 0.0f) || !std::isfinite(len)) continue;
    v->edgePoints[kept] = a;
    v->normals[kept] = {dz / len, 0.0f, -dx / len};
    area += double(a.x) * c.z - double(c.x) * a.z;
    ++kept;
  }
  if (kept < 3 || !(std::fabs(area) > 0.0)) {
    FreeOutline(v);
    VxErrorReport("Volume: degenerate outline of %u points; it contains nothing", n);
    return false;
  }
  if (area > 0.0) {
    VxErrorReport("Volume: outline wound the other way; taken reversed");
    for (uint32_t i = 0; i < kept; ++i) v->normals[i] = {-v->normals[i].x, 0.0f, -v->normals[i].z};
  }
  v->edgeCount = kept;
  for (uint32_t i = 0; i < kept; ++i) v->centreDistances[i] = Side(v, i, &b.centre);
  return true;
}

void Create(VxFlatSplineVolume* v, const VxWorldObjectRecord* record) {
  v->edgeCount = 0;
  v->edgePoints = nullptr;
  v->normals = nullptr;
  v->centreDistances = nullptr;
  v->bounds = VxBoundingVolume{};
  const VxUserData* ud = record ? record->userData : nullptr;
  v->minIntensity = ReadIntensity(ud, "MinIntensity", vxVOLUME_DEFAULT_MIN_INTENSITY);
  v->maxIntensity = ReadIntensity(ud, "MaxIntensity", vxVOLUME_DEFAULT_MAX_INTENSITY);
  BuildOutline(v, v->base.world.clump);
}

void Destroy(VxFlatSplineVolume* v) { FreeOutline(v); }

}  // namespace

// ---- base volume ---------------------------------------------------------------------------

int VxBaseVolumeObjectSystemOpen() {
  if (g.baseOpen) return 1;
  if (!VxObjectRegisterType(&g.baseType, VxBaseVolumeHandler, uint32_t(sizeof(VxBaseVolume)),
                            vxVOLUME_TYPE_FLAGS, kPerBlock) ||
      !VxObjectSetBaseType(g.baseType, VxWorldObjectGetTypeId()))
    return 0;
  g.baseOpen = 1;
  return 1;
}

int VxBaseVolumeObjectSystemClose() {
  g.baseOpen = 0;
  return 1;
}

uint32_t VxBaseVolumeGetType() { return g.baseType; }

uint32_t VxBaseVolumeHandler(VxObject*, uint32_t message, uintptr_t, uintptr_t) {
  switch (message) {
    case vxVOLUMEMSG_CONTAINS:
    case vxVOLUMEMSG_INTENSITY:
    case vxVOLUMEMSG_INTENSITY_LIST:
      VxErrorReport("One of volumes is unable to process volume message");
      return 0;
    default:
      return 1;
  }
}

// ---- flat spline volume --------------------------------------------------------------------

int VxFlatSplineVolumeObjectSystemStart() {
  if (g.flatOpen) return 1;
  if (!VxObjectRegisterType(&g.flatType, VxFlatSplineVolumeHandler,
                            uint32_t(sizeof(VxFlatSplineVolume)), vxVOLUME_TYPE_FLAGS, kPerBlock) ||
      !VxObjectSetBaseType(g.flatType, g.baseType))
    return 0;
  g.flatOpen = 1;
  return 1;
}

int VxFlatSplineVolumeObjectSystemStop() {
  PurgeMoved(true);
  g.flatOpen = 0;
  return 1;
}

uint32_t VxFlatSplineVolumeGetType() { return g.flatType; }

uint32_t VxFlatSplineVolumeContains(const VxFlatSplineVolume* v, const VxVector* c, float r) {
  if (!v || !c || !v->edgeCount) return vxVOLUME_OUTSIDE;
  const VxBoundingVolume& b = v->bounds;
  float dx = c->x - b.centre.x, dz = c->z - b.centre.z;
  float reach = b.radius + r;
  if (!(dx * dx + dz * dz - reach * reach <= 0.0f)) return vxVOLUME_OUTSIDE;
  // The radius enters squared: the data were tuned with it.
  const float r2 = r * r;
  bool crossed = false;
  for (uint32_t i = 0; i < v->edgeCount; ++i) {
    float s = Side(v, i, c);
    if (s <= 0.0f) {
      if (s + r2 < 0.0f) return vxVOLUME_OUTSIDE;
      crossed = true;
    } else if (s - r2 < 0.0f) {
      crossed = true;
    }
  }
  return crossed ? vxVOLUME_CROSSING : vxVOLUME_INSIDE;
}

float VxFlatSplineVolumeIntensity(const VxFlatSplineVolume* v, const VxVector* q) {
  if (!v || !q || !v->edgeCount) return 1.0f;
  float best = 0.0f;
  int32_t edge = -1;
  for (uint32_t i = 0; i < v->edgeCount; ++i) {
    float s = Side(v, i, q);
    if (edge < 0 || s < best) {
      best = s;
      edge = int32_t(i);
    }
    if (s < 0.0f) break;
  }
  if (!(best >= 0.0f)) return 1.0f;  // outside, or a point that is not a number
  float d = v->centreDistances[edge];
  if (best > d) return v->minIntensity;
  // A centre on the edge line leaves no ramp: the outline itself keeps the max.
  if (!(d > 0.0f)) return v->maxIntensity;
  return v->maxIntensity - (v->maxIntensity - v->minIntensity) * best / d;
}

uint32_t VxVolumeGrey(float intensity) {
  float f = std::nearbyint(127.0f * intensity);
  // Held to a byte, so that a large max intensity cannot spill into the next channel.
  uint32_t c = !(f > 0.0f) ? 0u : f >= 255.0f ? 255u : uint32_t(f);
  return c | c << 8 | c << 16;
}

int VxFlatSplineVolumeShade(const VxFlatSplineVolume* v, const VxVolumeShadeRequest* request) {
  if (!v || !request || !request->colours || (request->count && !request->points)) return 0;
  const auto* at = reinterpret_cast<const uint8_t*>(request->points);
  for (uint32_t i = 0; i < request->count; ++i, at += request->stride) {
    VxVector q;
    std::memcpy(&q, at, sizeof q);
    if (request->matrix) VxTransformPointInPlace(&q, request->matrix);
    request->colours[i] = VxVolumeGrey(VxFlatSplineVolumeIntensity(v, &q));
  }
  return 1;
}

uint32_t VxFlatSplineVolumeHandler(VxObject* object, uint32_t message, uintptr_t arg1,
                                   uintptr_t arg2) {
  auto* v = reinterpret_cast<VxFlatSplineVolume*>(object);
  if (!v) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      Create(v, reinterpret_cast<const VxWorldObjectRecord*>(arg2));
      return 1;
    case vxOBJMSG_DESTROY:
      Destroy(v);
      return 1;
    case vxVOLUMEMSG_CONTAINS: {
      const auto* query = reinterpret_cast<const VxBoundingVolume*>(arg1);
      auto* out = reinterpret_cast<uint32_t*>(arg2);
      if (query && out) *out = VxFlatSplineVolumeContains(v, &query->centre, query->radius);
      return 0;
    }
    case vxVOLUMEMSG_INTENSITY: {
      const auto* p = reinterpret_cast<const float*>(arg1);
      auto* out = reinterpret_cast<float*>(arg2);
      if (p && out) {
        VxVector q{p[0], p[1], p[2]};
        *out = VxFlatSplineVolumeIntensity(v, &q);
      }
      return 0;
    }
    case vxVOLUMEMSG_INTENSITY_LIST:
      VxFlatSplineVolumeShade(v, reinterpret_cast<const VxVolumeShadeRequest*>(arg1));
      return 0;
    default:
      return 1;
  }
}
