// The water grid: nested square rings around the centre, the innermost with a vertex per
// cell, each further ring with one every 2, 4, 8 ... cells. One main buffer holds each
// vertex once; the index buffer maps a grid position to the vertex there, the access buffer
// to the vertex at or before it on its ring's lattice.
#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/toolkits/water/vxwavesdata.h"

namespace {

constexpr float kPi = 3.14159265f;

bool Refuse(const char* why, uint32_t ring, uint32_t value) {
  VxErrorReport("Waves: ring set-up refused: %s (ring %u, %u)", why, ring, value);
  return false;
}

// Nothing else checks the set-up: the rings must meet on the lattice of the coarser one and
// tile into whole sectors, or a position would round down to a place without a vertex and
// the sectors would leave gaps.
bool RingsFit(const VxWavesParams* params, VxWavesData* data) {
  if (!params->rings || params->ringCount == 0 || params->ringCount > vxWAVES_MAX_RINGS)
    return Refuse("no ring table, or more than 8 rings", 0, params->ringCount);
  if (!(params->cellSize > 0.0f) || !std::isfinite(params->cellSize))
    return Refuse("the cell size is not positive", 0, 0);
  // The amplitude and offset profiles divide by the square of 128 cells: a cell so small that
  // it underflows (or so large that it overflows) would make every vertex NaN.
  const float profile = 128.0f * params->cellSize;
  if (!std::isnormal(profile * profile))
    return Refuse("the cell size underflows or overflows the grid's squares", 0, 0);
  uint32_t covered = 0;
  for (uint32_t r = 0; r < params->ringCount; ++r) {
    const VxWavesRing& ring = params->rings[r];
    const uint32_t step = 1u << r;
    if (ring.width == 0 || ring.width > vxWAVES_MAX_HALF)
      return Refuse("ring width", r, ring.width);
    if (ring.sectorWidth == 0 || ring.sectorWidth % step)
      return Refuse("sector width not a multiple of the ring's step", r, ring.sectorWidth);
    if (ring.width % ring.sectorWidth)
      return Refuse("ring width not a multiple of its sector width", r, ring.width);
    // The side sectors of the first band span the whole covered width.
    if ((2 * covered) % ring.sectorWidth)
      return Refuse("covered width not a multiple of the sector width", r, 2 * covered);
    covered += ring.width;
    if (covered > vxWAVES_MAX_HALF) return Refuse("half-width above 127", r, covered);
    data->rings[r] = ring;
    data->ringCovered[r] = covered;
  }
  // Every sector is a geometry of its own: a table asking for more than the geometry pool
  // holds would leave holes where a sector could not be made.
  uint64_t sectors = 0, e = 0;
  for (uint32_t r = 0; r < params->ringCount; ++r) {
    const uint64_t sw = params->rings[r].sectorWidth;
    for (uint64_t band = 0; band < params->rings[r].width / sw; ++band, e += sw)
      sectors += 4 + 4 * (2 * e / sw);
  }
  if (sectors > vxWAVES_MAX_SECTORS)
    return Refuse("more sectors than the geometry pool holds", 0, uint32_t(sectors));
  if (params->farWaterOn && covered < vxWAVES_FAR_INSET)
    return Refuse("half-width below 5 with far water", 0, covered);
  data->ringCount = params->ringCount;
  data->half = covered;
  data->side = 2 * covered + 1;
  for (uint32_t r = 1; r < data->ringCount; ++r) {
    uint32_t mask = (1u << r) - 1;
    uint32_t inner = data->ringCovered[r - 1], outer = data->ringCovered[r];
    uint32_t h = data->half;
    if (((h - inner) & mask) || ((h + inner) & mask) || ((h - outer) & mask) ||
        ((h + outer) & mask))
      return Refuse("ring boundary off the coarser lattice", r, inner);
  }
  return true;
}

void FillRingTables(VxWavesData* data) {
  for (uint32_t i = 0; i < 256; ++i) data->ringOfIndex[i] = 0;
  for (uint32_t i = 0; i < data->side; ++i) {
    uint32_t d = i > data->half ? i - data->half : data->half - i;
    uint32_t r = 0;
    while (r + 1 < data->ringCount && d > data->ringCovered[r]) ++r;
    data->ringOfIndex[i] = uint8_t(r);
  }
  for (uint32_t r = 0; r < vxWAVES_MAX_RINGS; ++r)
    data->ringCellLength[r] = 2.0f * data->cellSize * float(1u << r);
}

uint32_t RingAt(const VxWavesData* data, uint32_t row, uint32_t column) {
  uint32_t a = data->ringOfIndex[row], b = data->ringOfIndex[column];
  return a > b ? a : b;
}

bool IsVertexPlace(const VxWavesData* data, uint32_t row, uint32_t column) {
  uint32_t mask = (1u << RingAt(data, row, column)) - 1;
  return (row & mask) == 0 && (column & mask) == 0;
}

int16_t OffsetTo(const VxWavesVertex* from, const VxWavesVertex* to) {
  if (!to) return 0;
  ptrdiff_t d = to - from;
  return (d >= INT16_MIN && d <= INT16_MAX) ? int16_t(d) : int16_t(0);
}

void MakeVertex(VxWavesData* data, VxWavesVertex* v, uint32_t row, uint32_t column) {
  std::memset(v, 0, sizeof *v);
  const float s = data->cellSize;
  // Half a cell beyond the grid position, so that x and z are never 0.
  float x = data->surface.coordinates[column] + s / 2.0f;
  float z = data->surface.coordinates[row] + s / 2.0f;
  float r = std::fabs(x) > std::fabs(z) ? std::fabs(x) : std::fabs(z);
  float q = x / r;
  q = q > 1.0f ? 1.0f : (q < -1.0f ? -1.0f : q);
  float angle = std::asin(q);
  if (z < 0.0f)
    angle = kPi - angle;
  else if (angle < 0.0f)
    angle += 2.0f * kPi;
  int64_t direction = VxWavesTruncate(double(angle * vxWAVES_DIRECTIONS_PER_RADIAN));
  if (direction < 0) direction = 0;
  if (direction > int64_t(vxWAVES_DIRECTIONS - 1)) direction = vxWAVES_DIRECTIONS - 1;
  v->direction = int16_t(direction);
  v->amplitudeTerm = (data->amplitudeA * r + data->amplitudeB) * r;
  v->offsetTerm = (data->offsetP * r + data->offsetQ) * r;
  float alpha =
      r > data->alphaDistance ? data->edgeAlpha : r * data->alphaSlope + data->centreAlpha;
  int64_t a = VxWavesTruncate(double(alpha * 255.0f));
  a = a < 0 ? 0 : (a > 255 ? 255 : a);
  v->colour = uint32_t(a) << 24;
  v->ring = int16_t(RingAt(data, row, column));
  v->column = int16_t(column);
  v->row = int16_t(row);
  v->normal = {0.0f, 1.0f, 0.0f};
}

}  // namespace

int VxWavesBuildBuffers(const VxWavesParams* params, VxWavesData* data) {
  if (!params || !data || !RingsFit(params, data)) return 0;
  const uint32_t n = data->side, h = data->half;
  const float s = data->cellSize;
  for (uint32_t i = 0; i < 256; ++i) {
    data->surface.coordinates[i] = -float(h) * s + float(i) * s;
    data->surface.textureCoordinates[i] = float(i) * data->textureStep;
  }
  FillRingTables(data);

  // Every write below is held to the formula's count; the rings that fit give exactly it.
  const uint32_t count = VxWavesVertexCount(data);

  if (data->surface.vertices && data->surface.vertexCount != count) VxWavesFreeBuffers(data);
  if (!data->surface.vertices) {
    const uint32_t cells = n * n;
    auto* index = static_cast<VxWavesVertex**>(
        VX_MEM_ALLOCATE(cells * uint32_t(sizeof(VxWavesVertex*)), "Waves NormalBuffer data"));
    auto* access = static_cast<VxWavesVertex**>(
        VX_MEM_ALLOCATE(cells * uint32_t(sizeof(VxWavesVertex*)), "Waves AccessBuffer data"));
    auto* main = static_cast<VxWavesVertex*>(
        VX_MEM_ALLOCATE(count * uint32_t(sizeof(VxWavesVertex)), "Waves MainBuffer data"));
    if (!index || !access || !main) {
      VxMemFree(index);
      VxMemFree(access);
      VxMemFree(main);
      return 0;
    }
    data->surface.indexBuffer = index;
    data->surface.accessBuffer = access;
    data->surface.vertices = main;
    data->surface.vertexCount = count;
  }
  VxWavesVertex** index = data->surface.indexBuffer;
  VxWavesVertex** access = data->surface.accessBuffer;
  VxWavesVertex* next = data->surface.vertices;
  for (uint32_t row = 0; row < n; ++row) {
    for (uint32_t column = 0; column < n; ++column) {
      uint32_t at = row * n + column;
      if (IsVertexPlace(data, row, column)) {
        if (next == data->surface.vertices + count) return 0;
        MakeVertex(data, next, row, column);
        index[at] = access[at] = next++;
      } else {
        uint32_t mask = (1u << RingAt(data, row, column)) - 1;
        index[at] = nullptr;
        access[at] = index[(row & ~mask) * n + (column & ~mask)];
        if (!access[at]) return 0;  // cannot happen once the rings fit
      }
    }
  }
  if (next != data->surface.vertices + count) return 0;
  auto entry = [&](uint32_t row, uint32_t column) { return index[row * n + column]; };
  for (uint32_t i = 0; i < count; ++i) {
    VxWavesVertex* v = &data->surface.vertices[i];
    uint32_t step = 1u << v->ring, row = uint32_t(v->row), column = uint32_t(v->column);
    v->left = OffsetTo(v, column >= step ? entry(row, column - step) : entry(row, n - 1));
    v->right = OffsetTo(v, column + step < n ? entry(row, column + step) : entry(row, 0));
    v->above = OffsetTo(v, row >= step ? entry(row - step, column) : entry(n - 1, column));
    v->below = OffsetTo(v, row + step < n ? entry(row + step, column) : entry(0, column));
  }
  data->surface.side = n;
  VxWavesBuildShading(data);
  data->built = 0;
  data->stale = 1;
  return 1;
}

uint32_t VxWavesVertexCount(const VxWavesData* data) {
  uint64_t count = 1;
  uint32_t inner = 0;
  for (uint32_t r = 0; r < data->ringCount && r < vxWAVES_MAX_RINGS; ++r) {
    const uint64_t a = ((2 * data->ringCovered[r]) >> r) + 1, b = ((2 * inner) >> r) + 1;
    count += a * a - b * b;
    inner = data->ringCovered[r];
  }
  return uint32_t(count);
}

void VxWavesBuildShading(VxWavesData* data) {
  data->rampScale = 115.90909f;
  for (uint32_t i = 0; i < 256; ++i) {
    const float t = -1.1f + float(i) * 0.0086274510f;
    float v = data->ambient;
    if (t > 0.0f) v += t * data->diffuse;
    if (v > 1.0f) v = 1.0f;
    int64_t grey = VxWavesTruncate(double(v * 255.0f));
    grey = grey < 0 ? 0 : grey;
    data->ramp[i] = uint32_t(grey) * 0x010101u;
  }
  data->slopeStep = data->slopeLimit * 0.015873017f;
  data->slopeReciprocal = data->slopeStep > 0.0f ? 1.0f / data->slopeStep : 0.0f;
  const float up = 2.0f * data->cellSize, x = data->normalExaggeration;
  auto unit = [](float a, float b, float c) {
    const float l = std::sqrt(a * a + b * b + c * c);
    return l > 0.0f && std::isfinite(l) ? VxVector{a / l, b / l, c / l}
                                        : VxVector{0.0f, 1.0f, 0.0f};
  };
  for (uint32_t j = 0; j < vxWAVES_NORMAL_SIDE; ++j) {
    for (uint32_t i = 0; i < vxWAVES_NORMAL_SIDE; ++i) {
      const float b = float(i) * data->slopeStep, a = float(j) * data->slopeStep;
      VxWavesNormalEntry& e = data->normalTable[j * vxWAVES_NORMAL_SIDE + i];
      e.normal = unit(b, up, a);
      e.shadeNormal = unit(b * x, up, a * x);
      float f = 1.0f - 20.0f * std::fabs(e.normal.z);
      if (f < 0.1f) f = 0.1f;
      e.du = data->textureWobble * e.normal.x;
      e.dv = f * data->textureWobble * e.normal.z;
    }
  }
}

void VxWavesFreeBuffers(VxWavesData* data) {
  if (!data || !data->surface.vertices) return;
  VxMemFree(data->surface.vertices);
  VxMemFree(data->surface.indexBuffer);
  VxMemFree(data->surface.accessBuffer);
  data->surface.vertices = nullptr;
  data->surface.indexBuffer = nullptr;
  data->surface.accessBuffer = nullptr;
  data->surface.vertexCount = 0;
}
