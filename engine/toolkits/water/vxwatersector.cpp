// Water sectors: the grid drawn as many small meshes, so that the renderer can skip what the
// camera does not see and parts of the water can lie at different levels. Sectors tile the
// rings band by band; where a coarse ring meets a finer one the side sectors carry the finer
// ring's vertices on their inner edge (a fringe), so the two meet without cracks. Around the
// whole grid a flat skirt, the far water, reaches out to the horizon.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/vxmem.h"
#include "engine/graphics/vxgeomcons.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgeomserver.h"
#include "engine/toolkits/water/vxwavesdata.h"

namespace {

// The eight makers: four sides (lines run outward from the inner edge, points along it in
// increasing column or row) and four corners (L-shaped shells around the inner corner).
enum Kind {
  kLowRow,
  kHighRow,
  kLowColumn,
  kHighColumn,
  kCornerLowLow,
  kCornerHighLow,
  kCornerHighHigh,
  kCornerLowHigh
};

struct Shape {
  Kind kind;
  int32_t column, row;  // lowest corner, cells from the centre
  int32_t size;         // cells a side
  int32_t step;         // cells between vertices
  bool fringe;
};

struct Cell {
  int32_t column, row;
};

// Local (p, q) in steps -> cells from the centre: origin + p x P + q x Q.
struct Frame {
  Cell origin, p, q;
};

Frame FrameOf(const Shape& s) {
  const int32_t c = s.column, r = s.row, w = s.size;
  switch (s.kind) {
    case kLowRow:
      return {{c, r + w}, {0, -1}, {1, 0}};
    case kHighRow:
      return {{c, r}, {0, 1}, {1, 0}};
    case kLowColumn:
      return {{c + w, r}, {-1, 0}, {0, 1}};
    case kHighColumn:
      return {{c, r}, {1, 0}, {0, 1}};
    case kCornerLowLow:
      return {{c + w, r + w}, {-1, 0}, {0, -1}};
    case kCornerHighLow:
      return {{c, r + w}, {1, 0}, {0, -1}};
    case kCornerHighHigh:
      return {{c, r}, {1, 0}, {0, 1}};
    default:
      return {{c + w, r}, {-1, 0}, {0, 1}};
  }
}

bool IsCorner(Kind k) { return k >= kCornerLowLow; }

// Where (p, q) lies, in half steps along q when fine (the fringe's points).
Cell At(const Frame& f, const Shape& s, int32_t p, int32_t q, bool fine) {
  const int32_t dq = fine ? q * (s.step / 2) : q * s.step, dp = p * s.step;
  return {f.origin.column + dp * f.p.column + dq * f.q.column,
          f.origin.row + dp * f.p.row + dq * f.q.row};
}

// The index of (p, q) in the sector's reference order.
uint32_t IndexOf(const Shape& s, uint32_t n, uint32_t p, uint32_t q) {
  if (IsCorner(s.kind)) {
    const uint32_t k = p > q ? p : q, base = k * k;
    return p == k ? base + q : base + k + (k - p);
  }
  if (!s.fringe) return p * n + q;
  return p == 0 ? 2 * q : (2 * n - 1) + (p - 1) * n + q;
}

struct Builder {
  VxWavesData* data;
  VxWavesSector* sector;
  uint32_t triangles;
  bool ok;

  void Triangle(uint32_t a, uint32_t b, uint32_t c) {
    if (triangles >= sector->triangleCount || a >= sector->refCount || b >= sector->refCount ||
        c >= sector->refCount) {
      ok = false;
      return;
    }
    // Counter-clockwise seen from above: the right-hand normal points up (+y), x being the
    // column and z the row.
    const VxWavesSectorRef &ra = sector->refs[a], &rb = sector->refs[b], &rc = sector->refs[c];
    const int32_t ny =
        (rb.row - ra.row) * (rc.column - ra.column) - (rb.column - ra.column) * (rc.row - ra.row);
    if (ny < 0) std::swap(b, c);
    uint16_t* t = sector->triangles + 3 * triangles++;
    t[0] = uint16_t(a);
    t[1] = uint16_t(b);
    t[2] = uint16_t(c);
  }
  // One cell, cut between its (column + 1, row) and (column, row + 1) corners.
  void Quad(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3) {
    uint32_t ids[4] = {i0, i1, i2, i3};
    int32_t minC = INT32_MAX, minR = INT32_MAX;
    for (uint32_t id : ids) {
      if (id >= sector->refCount) {
        ok = false;
        return;
      }
      minC = std::min<int32_t>(minC, sector->refs[id].column);
      minR = std::min<int32_t>(minR, sector->refs[id].row);
    }
    uint32_t a = 0, b = 0, c = 0, d = 0;  // (min, min), (max, min), (min, max), (max, max)
    for (uint32_t id : ids) {
      const bool lowC = sector->refs[id].column == minC, lowR = sector->refs[id].row == minR;
      (lowC ? (lowR ? a : c) : (lowR ? b : d)) = id;
    }
    Triangle(a, b, c);
    Triangle(b, d, c);
  }
};

bool Reference(VxWavesData* data, VxWavesSectorRef* ref, Cell cell) {
  const int64_t column = int64_t(cell.column) + data->half, row = int64_t(cell.row) + data->half;
  if (column < 0 || row < 0 || column >= data->side || row >= data->side) return false;
  VxWavesVertex* v = data->surface.indexBuffer[row * data->side + column];
  if (!v) return false;
  *ref = {int16_t(column), int16_t(row), v};
  return true;
}

// The record with its references and triangles, or null when the shape does not meet the
// grid (it cannot once the set-up was checked) or there is no memory.
VxWavesSector* MakeRecord(VxWavesData* data, const Shape& s) {
  if (s.step <= 0 || s.size % s.step || (s.fringe && s.step < 2)) return nullptr;
  const uint32_t n = uint32_t(s.size / s.step) + 1;
  const uint32_t refs = n * n + (s.fringe ? n - 1 : 0);
  const uint32_t tris = 2 * (n - 1) * (n - 1) + (s.fringe ? n - 1 : 0);
  if (refs > 0xFFFF) return nullptr;
  const size_t head = (sizeof(VxWavesSector) + 7) & ~size_t(7);
  const size_t size = head + refs * sizeof(VxWavesSectorRef) + tris * 3 * sizeof(uint16_t);
  auto* block = static_cast<uint8_t*>(VX_MEM_ALLOCATE(uint32_t(size), "Waves sector data"));
  if (!block) return nullptr;
  std::memset(block, 0, size);
  auto* sector = reinterpret_cast<VxWavesSector*>(block);
  sector->refs = reinterpret_cast<VxWavesSectorRef*>(block + head);
  sector->triangles = reinterpret_cast<uint16_t*>(sector->refs + refs);
  sector->refCount = refs;
  sector->triangleCount = tris;
  sector->level = data->baseLevel;

  const Frame f = FrameOf(s);
  bool ok = true;
  uint32_t next = 0;
  if (IsCorner(s.kind)) {
    for (uint32_t k = 0; k < n; ++k) {
      for (uint32_t q = 0; q <= k; ++q)
        ok = ok && Reference(data, &sector->refs[next++], At(f, s, k, q, false));
      for (uint32_t p = k; p-- > 0;)
        ok = ok && Reference(data, &sector->refs[next++], At(f, s, p, k, false));
    }
  } else {
    for (uint32_t p = 0; p < n; ++p) {
      const bool fine = s.fringe && p == 0;
      const uint32_t count = fine ? 2 * n - 1 : n;
      for (uint32_t q = 0; q < count; ++q)
        ok = ok && Reference(data, &sector->refs[next++], At(f, s, p, q, fine));
    }
  }
  Builder b{data, sector, 0, ok && next == refs};
  if (b.ok) {
    for (uint32_t p = 0; p + 1 < n; ++p) {
      for (uint32_t q = 0; q + 1 < n; ++q) {
        if (s.fringe && p == 0) {
          const uint32_t f0 = 2 * q, f1 = 2 * q + 1, f2 = 2 * q + 2;
          const uint32_t c0 = IndexOf(s, n, 1, q), c1 = IndexOf(s, n, 1, q + 1);
          b.Triangle(f0, f1, c0);
          b.Triangle(f1, c1, c0);
          b.Triangle(f1, f2, c1);
        } else {
          b.Quad(IndexOf(s, n, p, q), IndexOf(s, n, p, q + 1), IndexOf(s, n, p + 1, q),
                 IndexOf(s, n, p + 1, q + 1));
        }
      }
    }
  }
  if (!b.ok || b.triangles != tris) {
    VxMemFree(block);
    return nullptr;
  }
  return sector;
}

VxGeometry* MakeGeometry(const VxWavesData* data, const VxWavesSector* s) {
  if (!VxGeometryConstructorBegin(1, vxGEOCONS_NORMALS | vxGEOCONS_ALPHA) ||
      !VxGeometryConstructorBeginMesh(int32_t(s->refCount), int32_t(s->triangleCount), 1)) {
    VxGeometryConstructorDiscard();
    return nullptr;
  }
  VxGeometryConstructorSetMaterial(data->material);
  VxGeometryConstructorAddTexChannel();
  const float h = data->sectorHalfHeight;
  for (uint32_t i = 0; i < s->refCount; ++i) {
    const VxWavesSectorRef& r = s->refs[i];
    const int32_t v = VxGeometryConstructorAddVertex();
    if (v < 0) break;
    // Alternately below and above, so that the bounds span the height the sector may move.
    VxGeometryConstructorSetVertexPosition(uint32_t(v), data->surface.coordinates[r.column],
                                           (i & 1) ? h : -h, data->surface.coordinates[r.row]);
    VxGeometryConstructorSetVertexNormal(uint32_t(v), 0.0f, 1.0f, 0.0f);
    VxGeometryConstructorSetVertexAlpha(uint32_t(v), uint8_t(r.vertex->colour >> 24));
    // The colour's alpha too: the renderer takes a mesh's translucency from its colours.
    VxGeometryConstructorSetVertexColor(uint32_t(v), r.vertex->colour & 0xFF000000u);
  }
  for (uint32_t t = 0; t < s->triangleCount; ++t)
    VxGeometryConstructorAddTriangle(s->triangles[3 * t], s->triangles[3 * t + 1],
                                     s->triangles[3 * t + 2]);
  VxGeometryConstructorEndMesh();
  VxGeometry* geometry = nullptr;
  if (VxGeometryConstructorEnd(&geometry) != vxGEOCONS_OK) return nullptr;
  return geometry;
}

struct Tiler {
  VxWavesData* data;
  VxWavesSector* tail;

  void Make(Kind kind, int32_t column, int32_t row, int32_t size, int32_t step, bool fringe) {
    VxWavesSector* s = MakeRecord(data, {kind, column, row, size, step, fringe});
    if (!s) return;
    s->geometry = MakeGeometry(data, s);
    if (!s->geometry) {
      VxMemFree(s);
      return;
    }
    if (tail)
      tail->next = s;
    else
      data->sectors = s;
    tail = s;
    ++data->sectorCount;
  }
};

}  // namespace

int VxWavesBuildSectors(const VxWavesParams* params, VxWavesData* data) {
  if (!params || !data || !data->surface.vertices) return 0;
  VxWavesFreeSectors(data);
  data->sectorHalfHeight = params->sectorHalfHeight;
  data->farWaterOn = params->farWaterOn;
  Tiler t{data, nullptr};
  int32_t e = 0;
  for (uint32_t r = 0; r < data->ringCount; ++r) {
    const int32_t sw = int32_t(data->rings[r].sectorWidth), step = 1 << r;
    const int32_t bands = sw ? int32_t(data->rings[r].width) / sw : 0;
    for (int32_t band = 0; band < bands; ++band) {
      t.Make(kCornerLowLow, -e - sw, -e - sw, sw, step, false);
      t.Make(kCornerHighLow, e, -e - sw, sw, step, false);
      t.Make(kCornerHighHigh, e, e, sw, step, false);
      t.Make(kCornerLowHigh, -e - sw, e, sw, step, false);
      const bool fringe = r > 0 && band == 0;
      for (int32_t k = 0; k < 2 * e / sw; ++k) {
        t.Make(kLowRow, -e + k * sw, -e - sw, sw, step, fringe);
        t.Make(kHighRow, -e + k * sw, e, sw, step, fringe);
        t.Make(kLowColumn, -e - sw, -e + k * sw, sw, step, fringe);
        t.Make(kHighColumn, e, -e + k * sw, sw, step, fringe);
      }
      e += sw;
    }
  }
  if (!data->farWaterOn) return 1;
  return VxWavesBuildFarWater(data);
}

int VxWavesBuildFarWater(VxWavesData* data) {
  if (data->farWater) VxGeometryDestroy(&data->farWater);
  if (data->half < vxWAVES_FAR_INSET) return 0;
  const float a = float(data->half - vxWAVES_FAR_INSET) * data->cellSize;
  const float F = data->farDistance, y = -data->farDepth;
  const float t = data->textureStep / (data->cellSize * 5.0f);
  float light = data->ambient + data->diffuse;
  if (light > 1.0f) light = 1.0f;
  uint32_t colour = 0;
  for (int k = 0; k < 3; ++k) {
    int64_t c = VxWavesTruncate(double(data->farColour[k] * light));
    c = c < 0 ? 0 : (c > 255 ? 255 : c);
    colour |= uint32_t(c) << (16 - 8 * k);
  }
  int64_t alpha = VxWavesTruncate(double(data->farAlpha * 255.0f));
  alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
  const float corner[8][4] = {{a, a, (F - a) * t, (F - a) * t},
                              {a, -a, (F - a) * t, (F + a) * t},
                              {-a, -a, (F + a) * t, (F + a) * t},
                              {-a, a, (F + a) * t, (F - a) * t},
                              {F, F, 0.0f, 0.0f},
                              {F, -F, 0.0f, 2.0f * t * F},
                              {-F, -F, 2.0f * t * F, 2.0f * t * F},
                              {-F, F, 2.0f * t * F, 0.0f}};
  const uint16_t triangles[8][3] = {{0, 5, 1}, {0, 4, 5}, {0, 3, 7}, {0, 7, 4},
                                    {2, 7, 3}, {2, 6, 7}, {1, 5, 2}, {5, 6, 2}};
  if (!VxGeometryConstructorBegin(1, vxGEOCONS_NORMALS | vxGEOCONS_ALPHA) ||
      !VxGeometryConstructorBeginMesh(8, 8, 1)) {
    VxGeometryConstructorDiscard();
    return 0;
  }
  VxGeometryConstructorSetMaterial(data->farMaterial);
  VxGeometryConstructorAddTexChannel();
  for (const auto& c : corner) {
    const int32_t v = VxGeometryConstructorAddVertex();
    if (v < 0) break;
    VxGeometryConstructorSetVertexPosition(uint32_t(v), c[0], y, c[1]);
    VxGeometryConstructorSetVertexNormal(uint32_t(v), 0.0f, 1.0f, 0.0f);
    VxGeometryConstructorSetVertexColor(uint32_t(v), colour | uint32_t(alpha) << 24);
    VxGeometryConstructorSetVertexAlpha(uint32_t(v), uint8_t(alpha));
    VxGeometryConstructorSetVertexTexCoords(uint32_t(v), 0, c[2], c[3]);
  }
  for (const auto& tr : triangles) VxGeometryConstructorAddTriangle(tr[0], tr[1], tr[2]);
  VxGeometryConstructorEndMesh();
  VxGeometry* geometry = nullptr;
  if (VxGeometryConstructorEnd(&geometry) != vxGEOCONS_OK || !geometry) return 0;
  // Never relit: its colour is the far-water colour under the brightest light.
  VxGeometrySetLightingMode(geometry, vxLIGHTING_NEVER, 0);
  data->farWater = geometry;
  return 1;
}

void VxWavesFreeSectors(VxWavesData* data) {
  if (!data) return;
  if (data->farWater) VxGeometryDestroy(&data->farWater);
  for (VxWavesSector* s = data->sectors; s;) {
    VxWavesSector* next = s->next;
    if (s->geometry) VxGeometryDestroy(&s->geometry);
    VxMemFree(s);
    s = next;
  }
  data->sectors = nullptr;
  data->drawn = nullptr;
  data->sectorCount = 0;
}
