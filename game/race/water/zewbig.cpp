/*
 * Runs the big waves as a waves modifier: one moving front per grid column, kept with the profiles
 * and stop table in the shared record g. The library's messages drive it through Modifier: Build
 * loads the pictures and allocates the lines, Step moves the fronts and sets their states, Shift
 * follows a recentred grid, and Raise adds the swell to the vertices. The first step also builds
 * the stop table, so Raise and ZeBigWavesGetHeight do nothing until it has run.
 * ZeBigWavesGetHeight works from the same fronts, states and profile as Raise.
 */
#include "game/race/water/zewbig.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxspline.h"
#include "engine/graphics/vxtexture.h"
#include "engine/graphics/vxwalk.h"
#include "engine/runtime/world/vxheightmap.h"
#include "engine/toolkits/water/vxwaves.h"
#include "game/race/water/zewlnd.h"

namespace {

constexpr const char* kShapePicture = "bwshape";
constexpr const char* kFoamProfile = "bwcfoamf";
constexpr const char* kFoamTexture = "bwcfoam";
constexpr float kDefaultHeight = 2.5f;
// Lower than any front on the water, so a column with this stop always counts as full.
constexpr float kNoStop = -3.4e38f;

struct {
  // Set last in Build and cleared by FreeAll; while it is 0, Modifier ignores every message but
  // the built one.
  uint32_t active;
  uint32_t firstStep;
  float height;
  float shape[256];
  float foamProfile[256];
  VxHeightMap* shapeMap;
  VxHeightMap* foamMap;
  VxMaterial* foamMaterial;
  ZeBigWaveLine* lines;
  // Same size as lines. Shift writes the moved lines here and swaps the two pointers.
  ZeBigWaveLine* spare;
  uint32_t count;
  ZeBigWavesStopTable table;
  VxWavesSurface* surface;
} g;

// The row after "Big waves parameters", column 1; the default without the section.
float ReadHeight() {
  float height = kDefaultHeight;
  VxTableKey key{0, "Big waves parameters"};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (VxTableFindSection(1, &key, &table, &row) == 1 && table) {
    VxTableGetFloat(table, row + 1, 1, &height);
    VxTableRelease(table);
  }
  return height;
}

// The first of the four extensions that loads; a map that is not 256 x 1 does not count.
VxHeightMap* LoadProfile(const char* name, float zero, float height, float* samples) {
  for (const char* ext : {"JPG", "IMG", "TIF", "BMP"}) {
    char file[64];
    std::snprintf(file, sizeof file, "%s.%s", name, ext);
    VxHeightMap* map = VxHeightMapLoad(file, 0);
    if (!map) continue;
    if (map->width != 256 || map->height != 1 || !map->heights) {
      // A map of the wrong size ends the search; the remaining extensions are not tried.
      VxErrorReport("Big waves: '%s' is %ux%u, not 256x1", file, unsigned(map->width),
                    unsigned(map->height));
      VxHeightMapRelease(&map);
      return nullptr;
    }
    // Maps the picture value zero to height 0 and scales the rest. With zero 38 and height 2.5, a
    // value of 38 gives 0, 255 gives about 2.13 and 0 gives about -0.37.
    for (int i = 0; i < 256; ++i) samples[i] = (float(map->heights[i]) - zero) * height / 255.0f;
    return map;
  }
  return nullptr;
}

// Frees only what is set and resets it, so it can run after a build that stopped at any point, or
// twice in a row.
void FreeAll() {
  if (g.table.stops) VxMemFree(g.table.stops);
  g.table = ZeBigWavesStopTable{};
  if (g.lines) VxMemFree(g.lines);
  if (g.spare) VxMemFree(g.spare);
  g.lines = g.spare = nullptr;
  g.count = 0;
  if (g.shapeMap) VxHeightMapRelease(&g.shapeMap);
  if (g.foamMap) VxHeightMapRelease(&g.foamMap);
  if (g.foamMaterial) VxMaterialDestroy(&g.foamMaterial);
  g.active = 0;
  g.surface = nullptr;
}

// A failed build leaves big waves off and lets the later modifiers build.
uint32_t Refuse(const char* what) {
  VxErrorReport("Big waves: '%s' not loaded, big waves off", what);
  FreeAll();
  return 1;
}

uint32_t Build(VxWavesSurface* s) {
  FreeAll();
  g.height = ReadHeight();
  if (!std::isfinite(g.height)) {
    VxErrorReport("Big waves: the shape height is not a number, big waves off");
    return 1;
  }
  // A height of 0 switches big waves off without a report. The negated cell size test also catches
  // a NaN.
  if (g.height == 0.0f || !s || s->side == 0 || !(s->cellSize > 0.0f)) return 1;
  g.shapeMap = LoadProfile(kShapePicture, float(zeBIGWAVES_ZERO_LEVEL), g.height, g.shape);
  if (!g.shapeMap) return Refuse(kShapePicture);
  g.foamMap = LoadProfile(kFoamProfile, 0.0f, 1.0f, g.foamProfile);
  if (!g.foamMap) return Refuse(kFoamProfile);
  VxTexture* texture = VxTextureRead(kFoamTexture);
  if (!texture) return Refuse(kFoamTexture);
  g.foamMaterial = VxMaterialCreate();
  if (g.foamMaterial) {
    VxMaterialSetTexture(g.foamMaterial, 0, texture);
    VxMaterialSetName(g.foamMaterial, "Collision foam material");
  }
  VxTextureDestroy(&texture);
  if (!g.foamMaterial) return Refuse("Collision foam material");
  const uint32_t size = s->side * uint32_t(sizeof(ZeBigWaveLine));
  g.lines = static_cast<ZeBigWaveLine*>(VX_MEM_ALLOCATE(size, "Big waves lines"));
  g.spare = static_cast<ZeBigWaveLine*>(VX_MEM_ALLOCATE(size, "Big waves lines"));
  if (!g.lines || !g.spare) return Refuse("Big waves lines");
  std::memset(g.lines, 0, size);
  std::memset(g.spare, 0, size);
  g.count = s->side;
  g.surface = s;
  g.active = 1;
  // The stop table waits for the first step, because the land lines it needs are built only after
  // the water surface exists.
  g.firstStep = 1;
  return 1;
}

struct LastSpline {
  VxFrame* frame;
};

int FindStoppingSpline(VxFrame* spline, void* a, void*) {
  // The walk goes on after a match, so the last spline with this name wins.
  if (std::strcmp(spline->name, "StoppingSpline") == 0) static_cast<LastSpline*>(a)->frame = spline;
  return vxWALK_CONTINUE;
}

// Integer part, held to a range every table index fits in.
int64_t Trunc(float v) {
  if (!(v > -1e9f && v < 1e9f)) return v > 0 ? int64_t(1e9) : int64_t(-1e9);
  return int64_t(v);
}

// The stop table over the land box, around the grid centre of the first step.
void BuildStopTable(const VxWavesSurface* s) {
  const ZeLandWavesLineSet* set = ZeLandWavesGetLineSet();
  // No land crosses the water: no table, every column a full wave.
  if (!set->built || !(set->landMinX <= set->landMaxX)) return;
  const float cell = s->cellSize, cx = s->centre->x;
  // Leaves a margin of columns around the land box. With centre 0, cell 2 and land from -10 to 20,
  // first is -6 and count 18, so the columns run from x -12 to 22.
  const int64_t first = Trunc((set->landMinX - cx) / cell) - 1;
  const int64_t count = Trunc((set->landMaxX - cx) / cell) - first + 2;
  if (count <= 0 || count > (1 << 22)) return;
  g.table.stops = static_cast<float*>(VX_MEM_ALLOCATE(uint32_t(count) * uint32_t(sizeof(float)),
                                                      "Landscape lines for big waves collision"));
  if (!g.table.stops) {
    VxErrorReport("Big waves: no memory for the stop table, every column a full wave");
    return;
  }
  g.table.count = uint32_t(count);
  g.table.x0 = float(first) * cell + cx;
  // Filled before the spline is looked up, so each early return below leaves a usable table of
  // full waves.
  for (int64_t i = 0; i < count; ++i) g.table.stops[i] = kNoStop;
  LastSpline last{nullptr};
  VxSplineForAll(FindStoppingSpline, &last, nullptr);
  const VxSplineData* d = last.frame ? VxSplineGetData(last.frame) : nullptr;
  if (!d || !d->given || d->givenCount < 2 || d->givenCount > vxSPLINE_MAX_POINTS) {
    VxErrorReport("Big waves: no \"StoppingSpline\", every column a full wave");
    return;
  }
  VxVector* points = static_cast<VxVector*>(VX_MEM_ALLOCATE(
      d->givenCount * uint32_t(sizeof(VxVector)), "Points of stopping spline for big waves."));
  if (!points) {
    VxErrorReport("Big waves: no memory for the stop line, every column a full wave");
    return;
  }
  for (uint32_t i = 0; i < d->givenCount; ++i)
    VxTransformPoint(&d->given[i], &last.frame->world, &points[i]);
  int64_t lowest = count, highest = -1;
  float lowZ = kNoStop, highZ = kNoStop;
  for (uint32_t i = 0; i + 1 < d->givenCount; ++i) {
    const VxVector* a = &points[i];
    const VxVector* b = &points[i + 1];
    if (b->x < a->x) std::swap(a, b);
    if (!std::isfinite(a->x) || !std::isfinite(a->z) || !std::isfinite(b->x) || !std::isfinite(b->z))
      continue;
    const float xs = a->x, zs = a->z, xl = b->x, zl = b->z;
    // Takes the columns after xs up to and including xl. With x0 -12 and cell 2, a segment from -7
    // to -1 covers columns 3 to 5, at x -6, -4 and -2. A segment with equal ends gives from > to
    // and is skipped, which keeps the division below from dividing by zero.
    int64_t from = Trunc((xs - g.table.x0) / cell) + 1;
    int64_t to = Trunc((xl - g.table.x0) / cell);
    if (from > to || to < 0 || from >= count) continue;
    if (from < 0) from = 0;
    if (to >= count) to = count - 1;
    for (int64_t c = from; c <= to; ++c) {
      const float x = g.table.x0 + float(c) * cell;
      g.table.stops[c] = (x - xs) * (zl - zs) / (xl - xs) + zs;
    }
    if (from < lowest) lowest = from, lowZ = zs;
    if (to > highest) highest = to, highZ = zl;
  }
  // Columns before and after the spline take the z of its nearest end point. If no segment touched
  // the table, lowZ is still kNoStop and the second loop does not run.
  for (int64_t c = 0; c < lowest && c < count; ++c) g.table.stops[c] = lowZ;
  for (int64_t c = highest + 1; c < count && highest >= 0; ++c) g.table.stops[c] = highZ;
  VxMemFree(points);
}

void Step(const VxWavesSurface* s, uint32_t ms) {
  const float cell = s->cellSize, half = float(s->side / 2) * cell;
  const VxVector& c = *s->centre;
  if (g.firstStep) {
    BuildStopTable(s);
    for (uint32_t i = 0; i < g.count; ++i) g.lines[i].front = c.z;
    g.firstStep = 0;
  } else {
    // The range reaches one wave length below the grid, so a wave leaving at the bottom is raised
    // to its tail; it also keeps the end row in Raise from going negative. A front outside the
    // range jumps by whole spans, the grid's depth, however long the step was.
    const float top = c.z + half, bottom = c.z - half - zeBIGWAVES_LENGTH, span = 2.0f * half;
    for (uint32_t i = 0; i < g.count; ++i) {
      float& f = g.lines[i].front;
      f += float(ms) * zeBIGWAVES_SPEED;
      if (f > top) f -= (std::floor((f - top) / span) + 1.0f) * span;
      if (f < bottom) f += (std::floor((bottom - f) / span) + 1.0f) * span;
    }
  }
  for (uint32_t i = 0; i < g.count; ++i) {
    ZeBigWaveLine& l = g.lines[i];
    l.state = zeBIGWAVE_FULL;
    if (!g.table.count) continue;
    const float x = c.x - half + float(i) * cell;
    // Picks the nearest table column. Grid columns outside the table keep the full state set
    // above.
    const int64_t t = Trunc((x - g.table.x0) / cell + 0.5f);
    if (t < 0 || t >= int64_t(g.table.count)) continue;
    l.stop = g.table.stops[t];
    // Fronts move towards -z, so they pass from full to fading to none. With the stop at 100, a
    // front at 120 is full, one at 70 fades to 1 - 30 / 60 = 0.5, and one at 39 is gone.
    if (l.front >= l.stop)
      l.state = zeBIGWAVE_FULL;
    else if (l.front + zeBIGWAVES_FADE >= l.stop)
      l.state = zeBIGWAVE_FADING;
    else
      l.state = zeBIGWAVE_NONE;
  }
}

void Raise(VxWavesSurface* s) {
  const int64_t side = s->side;
  const float cell = s->cellSize, half = float(side / 2) * cell;
  const float rowStep = 255.0f / zeBIGWAVES_LENGTH * cell;
  for (int64_t col = 0; col < int64_t(g.count) && col < side; ++col) {
    const ZeBigWaveLine& l = g.lines[col];
    if (l.state == zeBIGWAVE_NONE) continue;
    // Distance of the front from the grid's first row. With side 65, cell 2 and d = 98, r0 is 50
    // and r1 is 74, which folds to 10; t starts at 10.2 and grows by 10.2 a row.
    const float d = l.front - s->centre->z + half;
    int64_t r0 = Trunc(d / cell) + (d > 0.0f ? 1 : 0);
    int64_t r1 = Trunc((d + zeBIGWAVES_LENGTH) / cell);
    float t = (float(r0) * cell - d) * 255.0f / zeBIGWAVES_LENGTH;
    const float fade = l.state == zeBIGWAVE_FADING ? 1.0f - (l.stop - l.front) / zeBIGWAVES_FADE : 1.0f;
    if (r0 < 0) r0 += side - 1;
    if (r1 > side - 1) r1 -= side - 1;
    const auto raise = [&](int64_t row) {
      if (row >= 0 && row < side)
        if (VxWavesVertex* v = s->indexBuffer[row * side + col]) {
          const float h = ZeBigWavesShape(t) * fade;
          v->surfaceHeight += h;
          v->simHeight += h;
        }
      // Advances even when the row has no vertex, so the profile stays lined up with the rows.
      t += rowStep;
    };
    // Folding makes r0 >= r1 when the wave runs over the grid's edge. In the example above, rows
    // 50 to 64 and then 0 to 9 are raised, the same 25 rows as without folding.
    if (r0 >= r1) {
      for (int64_t r = r0; r <= side - 1; ++r) raise(r);
      for (int64_t r = 0; r <= r1 - 1; ++r) raise(r);
    } else {
      for (int64_t r = r0; r <= r1; ++r) raise(r);
    }
  }
}

// Old line k - a moves to k; the lines no old line reaches repeat the nearest copied one.
void Shift(int32_t a) {
  const int64_t n = g.count;
  if (a == 0 || n == 0) return;
  if (a < 0) {
    const int64_t kept = n + a;
    for (int64_t k = 0; k < n; ++k)
      g.spare[k] = kept > 0 ? g.lines[(k < kept ? k : kept - 1) - a] : g.lines[n - 1];
  } else {
    for (int64_t k = 0; k < n; ++k)
      g.spare[k] = a < n ? g.lines[(k >= a ? k : a) - a] : g.lines[0];
  }
  std::swap(g.lines, g.spare);
}

uint32_t Modifier(VxWavesSurface* s, uint32_t message, void* a, void*) {
  // Comes before the active check, because nothing is active until Build has succeeded.
  if (message == vxWAVES_BUILT) return Build(s);
  if (!g.active || !s || !s->centre || s != g.surface) return 1;
  switch (message) {
    case vxWAVES_DESTROYED:
      FreeAll();
      break;
    case vxWAVES_STEPPED:
      Step(s, a ? *static_cast<const uint32_t*>(a) : 0);
      break;
    case vxWAVES_RECENTRED:
      if (a) Shift(*static_cast<const int32_t*>(a));
      break;
    case vxWAVES_STAGE:
      // Before the first step the lines are still zeroed and have no real front.
      if (!g.firstStep) Raise(s);
      break;
    default:
      break;
  }
  return 1;
}

}  // namespace

int ZeBigWavesOpen() {
  // A water destroyed without its message (the course's left-overs) gives its memory back.
  FreeAll();
  return VxWavesAddModifier("Big waves", Modifier, 0);
}

// Interpolates between neighbouring samples: t = 10.2 lies a fifth of the way from sample 10 to
// 11. The end checks keep i + 1 within the array, and a NaN gives the first sample.
float ZeBigWavesShape(float t) {
  if (!(t > 0.0f)) return g.shape[0];
  if (t >= 255.0f) return g.shape[255];
  const int i = int(t);
  const float f = t - float(i);
  return g.shape[i] + (g.shape[i + 1] - g.shape[i]) * f;
}

float ZeBigWavesGetHeight(const VxVector* p) {
  const VxWavesSurface* s = g.surface;
  if (!g.active || !p || !s || !s->centre || g.firstStep) return 0.0f;
  const float cell = s->cellSize, half = float(s->side / 2) * cell;
  const float dx = p->x - s->centre->x;
  if (!(dx >= -half && dx <= half)) return 0.0f;
  const int64_t col = Trunc((dx <= 0.0f ? dx - 0.5f : dx + 0.5f) / cell) + int64_t(s->side / 2);
  if (col < 0 || col >= int64_t(g.count)) return 0.0f;
  // Uses this one column's wave without blending with its neighbours. For a front at 10 and a
  // point at z 35, the profile position is 25 * 255 / 50 = 127.5.
  const ZeBigWaveLine& l = g.lines[col];
  if (l.state == zeBIGWAVE_NONE || !(p->z > l.front && p->z < l.front + zeBIGWAVES_LENGTH)) return 0.0f;
  const float h = ZeBigWavesShape((p->z - l.front) * 255.0f / zeBIGWAVES_LENGTH);
  return l.state == zeBIGWAVE_FADING ? h * (1.0f - (l.stop - l.front) / zeBIGWAVES_FADE) : h;
}

uint32_t ZeBigWavesIsActive() { return g.active; }

// Hands out the live lines, not a copy; null and a count of 0 while big waves are off.
ZeBigWaveLine* ZeBigWavesGetLines(uint32_t* count) {
  if (count) *count = g.active ? g.count : 0;
  return g.active ? g.lines : nullptr;
}

const ZeBigWavesStopTable* ZeBigWavesGetStopTable() { return &g.table; }
