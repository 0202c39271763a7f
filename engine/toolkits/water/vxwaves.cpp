// The water state of one waves object: its settings, the centre that follows the camera in
// whole cells, the per-render step and the height query the race's floating things stand
// on.
#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/toolkits/water/vxwavesdata.h"

namespace {

// Longest time one update hands to the simulation; VxWavesUpdate cuts anything above it, so a long
// stall between two renders counts as half a second.
constexpr uint32_t kMaxStepMs = 500;
constexpr int32_t kJumpCells = 30;  // a move of more cells starts the pattern afresh
// Leaves room in 32 bits for the extra step down in VxWavesCellIndex and for the sign changes in
// the recentring.
constexpr int32_t kCellIndexLimit = 1 << 30;

// Not owned. VxWavesFreeData clears it when the object it points to goes.
VxWavesData* gCurrent = nullptr;

// Corner of a triangle in the cell's own coordinates (world units from its lowest corner).
struct Corner {
  // h is the height above the water level; VxWavesHeightAt adds the level last.
  float u, w, h;
};

struct PlaneFit {
  float gu, gw;  // slopes along u and w
};

// Solves the two edges from a for the slopes by Cramer's rule. With a = (0, 0, 1), b = (2, 0, 3)
// and c = (0, 2, 1) the determinant is 4, so gu = 1 and gw = 0. A triangle without area counts as
// flat.
PlaneFit Fit(const Corner& a, const Corner& b, const Corner& c) {
  float du1 = b.u - a.u, dw1 = b.w - a.w, dh1 = b.h - a.h;
  float du2 = c.u - a.u, dw2 = c.w - a.w, dh2 = c.h - a.h;
  float det = du1 * dw2 - du2 * dw1;
  if (det == 0.0f) return {0.0f, 0.0f};
  return {(dh1 * dw2 - dh2 * dw1) / det, (du1 * dh2 - du2 * dh1) / det};
}

// The smallest barycentric weight of (u, w) in the triangle: not below 0 inside.
float Inside(const Corner& a, const Corner& b, const Corner& c, float u, float w) {
  // The three weights sum to 1 and one turns negative as soon as the point leaves the triangle. A
  // triangle without area gives -1, so it loses to one that holds the point.
  float du1 = b.u - a.u, dw1 = b.w - a.w, du2 = c.u - a.u, dw2 = c.w - a.w;
  float det = du1 * dw2 - du2 * dw1;
  if (det == 0.0f) return -1.0f;
  float pu = u - a.u, pw = w - a.w;
  float lb = (pu * dw2 - du2 * pw) / det, lc = (du1 * pw - pu * dw1) / det;
  float la = 1.0f - lb - lc;
  float m = la < lb ? la : lb;
  return m < lc ? m : lc;
}

float Total(const VxWavesVertex* v) { return v->offsetTerm + v->simHeight; }

// The ring whose mesh covers the unit cell [c, c + 1) of one axis.
uint32_t AxisRing(const VxWavesData* d, uint32_t c) {
  // Takes the ring of the cell's end farther from the centre: c + 1 from the centre on, c below
  // it. Callers keep c at most side - 2, so c + 1 stays in the table.
  return c >= d->half ? d->ringOfIndex[c + 1] : d->ringOfIndex[c];
}

// The level the water under (x, z) is drawn at: that of the region the sector under it lies
// in, as the draw finds it; the base level without regions or outside every sector.
float LevelAt(const VxWavesData* d, float x, float z) {
  float level = d->baseLevel;
  if (!VxWavesVSplineFirst()) return level;
  for (const VxWavesSector* s = d->sectors; s; s = s->next) {
    if (!s->geometry) continue;
    // The bounds are relative to the grid's centre, so a copy is moved to world x and z before the
    // test. Edges count as inside, so a point on a shared edge can match several sectors; the
    // first that yields a level wins.
    VxBBox box{s->geometry->bounds.max, s->geometry->bounds.min};
    box.max.x += d->centre.x;
    box.min.x += d->centre.x;
    box.max.z += d->centre.z;
    box.min.z += d->centre.z;
    if (x < box.min.x || x > box.max.x || z < box.min.z || z > box.max.z) continue;
    float found = level;
    if (VxWavesVSplineFindLevel(&box, &found)) return found;
  }
  return level;
}

// When the centre moves by +ix cells, what lies on the grid moves by -ix columns, hence the signs.
// The modifiers get pointers to locals, which are valid only during the call.
void CallRecentred(VxWavesData* data, int32_t ix, int32_t iz) {
  int32_t columnShift = -ix, rowShift = -iz;
  VxWavesCallModifiers(&data->surface, vxWAVES_RECENTRED, &columnShift, &rowShift, 0);
}

}  // namespace

int32_t VxWavesCellIndex(float offset, float cellSize) {
  int64_t i = VxWavesTruncate(double(offset / cellSize));
  if (i > kCellIndexLimit) i = kCellIndexLimit;
  if (i < -kCellIndexLimit) i = -kCellIndexLimit;
  if (offset < 0.0f) --i;
  return int32_t(i);
}

// Fills params by position and leaves unreadable cells as they were, so the caller must set
// defaults first. Returns 0 only when there is no params or no table section; skipped cells still
// give 1.
int VxWavesReadBasicParams(VxWavesParams* params) {
  if (!params) return 0;
  VxTableKey key{0, "Basic waves parameters"};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) return 0;
  // The order is the table's layout: entry i is read from column 1, i + 1 rows below the row
  // found. Inserting an entry shifts every later one.
  float* rows[] = {&params->heightScale,
                   &params->centreAlpha,
                   &params->edgeAlpha,
                   &params->alphaDistance,
                   &params->farAlpha,
                   &params->ambient,
                   &params->diffuse,
                   &params->normalExaggeration,
                   &params->centreAmplitude,
                   &params->rimAmplitude,
                   &params->amplitudeMidWeight,
                   &params->rimOffset,
                   &params->rimOffsetMidFraction};
  for (int32_t i = 0; i < int32_t(sizeof rows / sizeof rows[0]); ++i) {
    // strtof takes "nan", "inf" and overflowing numbers: such a cell would make every height
    // or every drawn vertex NaN, so it keeps the game's value.
    float value = *rows[i];
    if (VxTableGetFloat(table, row + 1 + i, 1, &value) != 1) continue;
    if (std::isfinite(value))
      *rows[i] = value;
    else
      VxErrorReport("Waves: basic parameter row %d is not a finite number; kept", int(i + 1));
  }
  VxTableRelease(table);
  return 1;
}

int VxWavesBuildData(const VxWavesParams* p, VxWavesData* data) {
  if (!p || !data) return 0;
  data->directionScale = p->directionScale;
  data->cameraId = p->cameraId;
  data->farAlpha = p->farAlpha;
  data->farDistance = p->farDistance;
  data->farDepth = p->farDepth;
  data->cellSize = p->cellSize;
  data->textureStep = p->textureStep;
  data->doubleCellSize = 2.0f * p->cellSize;
  data->baseLevel = p->baseLevel;
  // The amplitude is a parabola over distance: the centre value at 0, mid at l / 2 and the rim
  // value at l. With centre 1, rim 3 and weight 0.25, mid is 1.5, A is 2 / l² and B is 0, which
  // gives 1.5 halfway and 3 at l.
  const float l = 128.0f * p->cellSize;
  const float mid =
      p->amplitudeMidWeight * p->rimAmplitude + (1.0f - p->amplitudeMidWeight) * p->centreAmplitude;
  data->amplitudeA = 2.0f * (p->rimAmplitude + p->centreAmplitude - 2.0f * mid) / (l * l);
  data->amplitudeB = (4.0f * mid - 3.0f * p->centreAmplitude - p->rimAmplitude) / l;
  data->centreAmplitude = p->centreAmplitude;
  // The same fit for the offset, which starts from 0 at the centre and so needs no constant term.
  // A fraction of 0.5 makes P zero and the curve a straight line.
  const float m = p->rimOffset * p->rimOffsetMidFraction;
  data->offsetP = 2.0f * (p->rimOffset - 2.0f * m) / (l * l);
  data->offsetQ = (4.0f * m - p->rimOffset) / l;
  data->centreAlpha = p->centreAlpha;
  data->edgeAlpha = p->edgeAlpha;
  data->alphaDistance = p->alphaDistance;
  data->alphaSlope = (p->edgeAlpha - p->centreAlpha) / p->alphaDistance;
  for (int i = 0; i < 3; ++i) data->farColour[i] = p->farColour[i];
  data->ambient = p->ambient;
  data->diffuse = p->diffuse;
  data->normalExaggeration = p->normalExaggeration;
  data->textureWobble = p->textureWobble;
  data->lightElevation = p->lightElevation;
  data->slopeLimit = p->slopeLimit;
  data->sectorHalfHeight = p->sectorHalfHeight;
  data->farWaterOn = p->farWaterOn;
  for (float& f : data->directionScaleTable) f = 1.0f;

  if (!VxWavesBuildBuffers(p, data)) return 0;
  // The buffers exist by now, so a failed simulation set-up must release them before returning.
  if (!VxWavesSimInit(data, p)) {
    VxWavesFreeBuffers(data);
    return 0;
  }
  data->surface.cellSize = data->cellSize;
  data->surface.textureStep = data->textureStep;
  data->surface.baseLevel = data->baseLevel;
  // Points into data itself, so the object must stay at its address once built.
  data->surface.centre = &data->centre;
  // Until the first recentring there is no valid centre; these flags make VxWavesHeightAt answer
  // with the flat base level.
  data->built = 0;
  data->stale = 1;
  return 1;
}

// Drops the two outside references to data before releasing what it holds. The VxWavesData object
// itself is left to the caller.
void VxWavesFreeData(VxWavesData* data) {
  if (!data) return;
  if (gCurrent == data) gCurrent = nullptr;
  if (VxWavesVSplineGetData() == data) VxWavesVSplineSetData(nullptr);
  VxWavesFreeSectors(data);
  VxWavesFreeBuffers(data);
  VxMaterialDestroy(&data->material);
  VxMaterialDestroy(&data->farMaterial);
}

void VxWavesSetCurrent(VxWavesData* data) { gCurrent = data; }
VxWavesData* VxWavesGetCurrent() { return gCurrent; }

void VxWavesRecentre(VxWavesData* data, const VxVector* camera) {
  data->lastCamera = *camera;
  const float s = data->cellSize;
  // The first call takes the camera's exact position. Later moves are whole cells, so the vertices
  // keep falling on the same world lattice.
  if (!data->built) {
    data->centre = {camera->x, data->baseLevel, camera->z};
    data->textureOffsetU = data->textureOffsetV = 0.0f;
    data->built = 1;
    data->stale = 0;
    return;
  }
  int32_t ix = VxWavesCellIndex(camera->x - data->centre.x, s);
  int32_t iz = VxWavesCellIndex(camera->z - data->centre.z, s);
  if (ix > kJumpCells || ix < -kJumpCells || iz > kJumpCells || iz < -kJumpCells) {
    // Too far for the pattern to follow: the centre jumps, the tables stay.
    data->centre.x += float(ix) * s;
    data->centre.z += float(iz) * s;
    CallRecentred(data, ix, iz);
  } else if (ix > -2 && ix < 2 && iz > -2 && iz < 2) {
    // Within a cell of the centre: nothing moves.
  } else {
    // Centre, texture offset and simulation tables move by the same cell count and must stay
    // together. A camera 3.4 cells along x gives ix = 3: the centre advances 3 cells, the tables
    // shift by -3 columns and 0.4 of a cell remains.
    data->centre.x += float(ix) * s;
    data->centre.z += float(iz) * s;
    data->textureOffsetU += float(ix) * data->textureStep;
    data->textureOffsetV += float(iz) * data->textureStep;
    VxWavesSimShift(data, -ix, -iz);
    CallRecentred(data, ix, iz);
  }
  data->stale = 0;
}

// Returns whether any water region is active. The centre follows the camera either way, but the
// simulation rests while none is.
int VxWavesUpdate(VxWavesData* data, const VxVector* camera, uint32_t elapsedMs) {
  VxVector flat = {camera->x, 0.0f, camera->z};
  VxWavesRecentre(data, &flat);
  // The grid's square; without water regions all of it is water.
  const float reach = float(data->half) * data->cellSize;
  VxBBox area{{data->centre.x + reach, 0.0f, data->centre.z + reach},
              {data->centre.x - reach, 0.0f, data->centre.z - reach}};
  const int active = VxWavesVSplineSelect(&area);
  // Recentring sets y only on its first call, so the base level is applied here on each update.
  data->centre.y = data->baseLevel;
  if (active) {
    uint32_t elapsed = elapsedMs > kMaxStepMs ? kMaxStepMs : elapsedMs;
    // The step runs before the modifiers, so they work on the new surface, and both get the same
    // shortened time.
    VxWavesSimStep(data, elapsed);
    VxWavesCallModifiers(&data->surface, vxWAVES_STEPPED, &elapsed, nullptr, 0);
  }
  return active;
}

// Finds the drawn triangle under the position and evaluates its plane, so that floating things
// match the visible mesh. Either output may be null, and the result is 1 even when only the flat
// default applies.
int VxWavesHeightAt(const VxWavesData* d, const VxVector* position, float* height,
                    VxVector* normal) {
  float h = d ? d->baseLevel : 0.0f;
  VxVector n = {0.0f, 1.0f, 0.0f};
  if (d && position && d->built && !d->stale && d->surface.vertices) {
    const float s = d->cellSize;
    const float dx = position->x - d->centre.x, dz = position->z - d->centre.z;
    const int32_t ix = VxWavesCellIndex(dx, s), iz = VxWavesCellIndex(dz, s);
    float fx = dx - float(ix) * s, fz = dz - float(iz) * s;
    const int64_t side = d->side;
    int64_t column = int64_t(ix) + d->half, row = int64_t(iz) + d->half;
    if (column < 0 || column >= side || row < 0 || row >= side) {
      h = d->surface.accessBuffer[0]->offsetTerm + d->baseLevel;
    } else {
      // The last index has no cell beyond it: its points take the values of the edge.
      if (column == side - 1) column = side - 2, fx = s;
      if (row == side - 1) row = side - 2, fz = s;
      const uint32_t c = uint32_t(column), r = uint32_t(row);
      // Rings are square, so the axis farther out decides: ring 0 by column and ring 2 by row
      // means a cell of step 4.
      const uint32_t ra = AxisRing(d, c), rb = AxisRing(d, r);
      const uint32_t ring = ra > rb ? ra : rb;
      const uint32_t step = 1u << ring, halfStep = step >> 1;
      const float len = float(step) * s;
      // Rounds down to the coarse cell's lowest corner. With step 4, index 13 belongs to the cell
      // at 12, and u becomes one unit cell plus fx.
      const uint32_t vc = c & ~(step - 1), vr = r & ~(step - 1);
      const float u = float(c - vc) * s + fx, w = float(r - vr) * s + fz;
      const uint32_t nside = d->side;
      VxWavesVertex* const* index = d->surface.indexBuffer;
      const VxWavesVertex* base = d->surface.accessBuffer[vr * nside + vc];
      // The index can hold null or end before the cell's far corner; such a corner takes the
      // height of the lowest one.
      auto at = [&](uint32_t rr, uint32_t cc) {
        const VxWavesVertex* v = (rr < nside && cc < nside) ? index[rr * nside + cc] : nullptr;
        return v ? v : base;
      };
      const Corner cv{0.0f, 0.0f, Total(base)};
      const Corner cr{len, 0.0f, Total(at(vr, vc + step))};
      const Corner cb{0.0f, len, Total(at(vr + step, vc))};
      const Corner cd{len, len, Total(at(vr + step, vc + step))};
      // Cells along the sides of the next ring inwards meet its finer vertices in a fan.
      bool fan = false;
      Corner f0{}, f1{}, f2{}, c0{}, c1{};
      if (ring > 0) {
        const uint32_t lo = d->half - d->ringCovered[ring - 1];
        const uint32_t hi = d->half + d->ringCovered[ring - 1];
        // Only cells facing a side of the inner square qualify; corner cells keep the plain cut.
        // With half 128 and 32 cells covered, lo is 96, so at step 2 the row cell at 94 touches it
        // and fans.
        const bool alongColumns = vc >= lo && vc + step <= hi;
        const bool alongRows = vr >= lo && vr + step <= hi;
        if (alongColumns && vr + step == lo) {
          // In all four cases f0 to f2 run along the finer edge and c0, c1 lie opposite f0 and f2.
          f0 = cb, f2 = cd, c0 = cv, c1 = cr, fan = true;
          f1 = {len / 2.0f, len, Total(at(vr + step, vc + halfStep))};
        } else if (alongColumns && vr == hi) {
          f0 = cv, f2 = cr, c0 = cb, c1 = cd, fan = true;
          f1 = {len / 2.0f, 0.0f, Total(at(vr, vc + halfStep))};
        } else if (alongRows && vc + step == lo) {
          f0 = cr, f2 = cd, c0 = cv, c1 = cb, fan = true;
          f1 = {len, len / 2.0f, Total(at(vr + halfStep, vc + step))};
        } else if (alongRows && vc == hi) {
          f0 = cv, f2 = cb, c0 = cr, c1 = cd, fan = true;
          f1 = {0.0f, len / 2.0f, Total(at(vr + halfStep, vc))};
        }
      }
      const Corner* tri;
      // These must match the triangles MakeRecord builds for a fringe, and the pair below the
      // diagonal that Builder::Quad cuts; otherwise heights would leave the drawn surface.
      Corner fanTris[3][3] = {{f0, f1, c0}, {f1, c1, c0}, {f1, f2, c1}};
      Corner cellTris[2][3] = {{cv, cr, cb}, {cr, cb, cd}};
      if (fan) {
        int best = 0;
        // Picks the triangle with the largest smallest weight rather than testing for zero, so a
        // point that rounding puts just outside all three still gets one.
        float bestInside = Inside(fanTris[0][0], fanTris[0][1], fanTris[0][2], u, w);
        for (int t = 1; t < 3; ++t) {
          float in = Inside(fanTris[t][0], fanTris[t][1], fanTris[t][2], u, w);
          if (in > bestInside) best = t, bestInside = in;
        }
        tri = fanTris[best];
      } else {
        tri = u + w < len ? cellTris[0] : cellTris[1];
      }
      const PlaneFit g = Fit(tri[0], tri[1], tri[2]);
      h = LevelAt(d, position->x, position->z) + tri[0].h + g.gu * (u - tri[0].u) +
          g.gw * (w - tri[0].w);
      // Not of unit length: it is (-gu, 1, -gw) times the cell size. A slope of 0.5 along u with
      // cells of 2 gives (-1, 2, 0).
      n = {-g.gu * s, s, -g.gw * s};
    }
  }
  if (height) *height = h;
  if (normal) *normal = n;
  return 1;
}
