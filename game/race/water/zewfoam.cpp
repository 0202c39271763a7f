/*
 * Builds strips of foam mesh along the water's splines and moves them with the waves. Everything
 * is driven by the messages the water sends to Modifier: built prepares pools and material, the
 * first step after it builds the meshes, drawn refits and renders them, and recentred only adjusts
 * two counters. Each spline is cut into segments, grouped into elements, and each element gets
 * meshes made from grid cells near its segments. Vertices remember their grid index and their
 * distance to the spline, so drawing can look up the live water vertex without searching. The
 * splines, pools and counters sit in one shared state, and the meshes must be freed before the
 * pools.
 */
#include "game/race/water/zewfoam.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxspline.h"
#include "engine/graphics/vxtexture.h"
#include "engine/graphics/vxwalk.h"
#include "engine/toolkits/water/vxwaves.h"

namespace {

constexpr const char* kTexture = "swfoam";
constexpr float kNormalShift = 1.0f;
constexpr uint32_t kColour = 0xFFFFFFFFu;
constexpr float kLiftCentre = 0.1f, kLiftEdge = 0.4f;
constexpr float kFar = 3.4e38f;
// Marks a grid vertex that has no number in the current mesh, so real numbers run from 0 to 65534.
constexpr uint16_t kNone = 65535;
// Regions larger than this many grid vertices are refused (a damaged spline).
constexpr int64_t kRegionLimit = int64_t(1) << 26;

struct P2 {
  float x, z;
};

// The maximum comes first, so braced initializers must give the upper corner before the lower one.
struct Box {
  P2 max, min;
};

struct Segment {
  P2 start, end;
  P2 offStart, offEnd;  // unit, horizontal
  P2 perp;              // the direction turned a quarter: (dx, -dz) in (z, x) order
  P2 dir;
  float length;
};

// One record per mesh vertex, under the same index. What depends only on the spline is computed
// once at build time.
struct FoamVertex {
  int32_t column, row;  // grid indices at build time
  float d;              // signed distance to the spline
  float along;          // length along the spline
  // Kept apart from the mesh because drawing overwrites the mesh's u; adding the wave shift to the
  // old u would pile up frame after frame.
  float u0;
};

// One mesh of an element (an element of more than 65535 vertices has several).
struct MeshPart {
  MeshPart* next;
  VxImmMesh* mesh;
  FoamVertex* vertices;
};

// A run of consecutive segments of one spline, the unit that is drawn or skipped as a whole.
struct Element {
  Element* next;
  Box box;
  float covered;
  uint32_t segmentCount;
  uint32_t firstSegment;
  MeshPart* parts;
};

struct Spline {
  Spline* next;
  Element* head;
  Element* tail;
  Box box;
  uint32_t segmentCount;
  Segment* segments;
  float total;
};

// ready means the resources exist, built means the meshes may be drawn, and rebuild asks the next
// step for one build. Drawing needs both ready and built.
struct {
  uint32_t ready;    // pools and material made at the water's build
  uint32_t built;    // the foam is built
  uint32_t rebuild;  // build at the next render
  VxMemManager* splinePool;
  VxMemManager* elementPool;
  VxMaterial* material;
  Spline* splines;
  VxVector centre;  // the grid centre at build time
  // Added up from the recentre messages since the build; subtracting them from a stored column or
  // row gives its slot in the present grid.
  int32_t shiftColumns, shiftRows;
  Box square;
  uint32_t drawnMeshes;
} g;

// Inverted on purpose, so the first point grown into it sets all four bounds.
Box EmptyBox() { return Box{{-kFar, -kFar}, {kFar, kFar}}; }

void Grow(Box* b, P2 p) {
  if (p.x > b->max.x) b->max.x = p.x;
  if (p.z > b->max.z) b->max.z = p.z;
  if (p.x < b->min.x) b->min.x = p.x;
  if (p.z < b->min.z) b->min.z = p.z;
}

// The fallback covers a sum of zero length, as when a spline doubles straight back and the two
// perpendiculars cancel out.
P2 Unit(P2 v, P2 fallback) {
  const float l = std::sqrt(v.x * v.x + v.z * v.z);
  return l > 0.0f ? P2{v.x / l, v.z / l} : fallback;
}

// p relative to a segment's start: along the direction and across it (the 2D cross product
// in (z, x) order, so that it grows towards the perpendicular).
float Along(P2 p, const Segment& s) { return p.x * s.dir.x + p.z * s.dir.z; }
float Across(P2 p, const Segment& s) { return p.z * s.dir.x - p.x * s.dir.z; }

// Takes the nearest place on any segment, clamped to its ends, and gives the distance the sign of
// the side it lies on. For the line (0,0), (10,0), (10,10) and the point (4,3), the first segment
// gives distance 3 at length 4 and the second gives 6, so the answer is 3 with along 4. Without
// segments the distance is kFar and along is 0.
float DistanceTo(const Segment* segments, uint32_t count, float x, float z, float* along) {
  float best = kFar, sign = 1.0f, length = 0.0f, cum = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const Segment& s = segments[i];
    const P2 p{x - s.start.x, z - s.start.z};
    const float a = Along(p, s), c = Across(p, s);
    float dist, at;
    if (a < 0.0f) {
      dist = std::sqrt(p.x * p.x + p.z * p.z);
      at = cum;
    } else if (a <= s.length) {
      dist = std::fabs(c);
      at = cum + a;
    } else {
      const P2 e{x - s.end.x, z - s.end.z};
      dist = std::sqrt(e.x * e.x + e.z * e.z);
      at = cum + s.length;
    }
    // The strict comparison keeps the earlier segment on a tie, which also decides the sign at a
    // shared corner.
    if (i == 0 || dist < best) {
      best = dist;
      sign = c < 0.0f ? -1.0f : 1.0f;
      length = at;
    }
    cum += s.length;
  }
  if (along) *along = count ? length : 0.0f;
  return count ? sign * best : kFar;
}

// The band's corners: start + 5 offset, end + 5 offset, end - 5 offset, start - 5 offset.
bool InsideBand(const Segment& s, float x, float z) {
  const float w = zeWAVESFOAM_HALF_WIDTH;
  const P2 q[4] = {{s.start.x + w * s.offStart.x, s.start.z + w * s.offStart.z},
                   {s.end.x + w * s.offEnd.x, s.end.z + w * s.offEnd.z},
                   {s.end.x - w * s.offEnd.x, s.end.z - w * s.offEnd.z},
                   {s.start.x - w * s.offStart.x, s.start.z - w * s.offStart.z}};
  int positive = 0, negative = 0;
  for (int i = 0; i < 4; ++i) {
    const P2 a = q[i], b = q[(i + 1) % 4];
    const float c = (x - a.x) * (b.z - a.z) - (z - a.z) * (b.x - a.x);
    if (c > 0.0f)
      ++positive;
    else if (c < 0.0f)
      ++negative;
  }
  return positive == 4 || negative == 4;
}

// Segments with their directions, lengths and offsets; the points' duplicates dropped.
uint32_t MakeSegments(const VxVector* points, uint32_t count, Segment* out) {
  uint32_t n = 0;
  P2 last{points[0].x, points[0].z};
  for (uint32_t i = 1; i < count; ++i) {
    const P2 p{points[i].x, points[i].z};
    const P2 d{p.x - last.x, p.z - last.z};
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    // Written as a negation so that a NaN length is dropped too. The last kept point stays the
    // start of the next segment, so the chain has no gap.
    if (!(length > 0.0f)) continue;
    Segment& s = out[n++];
    s = Segment{};
    s.start = last;
    s.end = p;
    s.dir = {d.x / length, d.z / length};
    s.perp = {-s.dir.z, s.dir.x};
    s.length = length;
    last = p;
  }
  // A second pass, because an end offset needs the next segment's perpendicular. Neighbours get
  // the same averaged offset at their joint, so their bands meet without a gap. It has unit
  // length, so the band narrows in a bend: at a right angle its half width across each segment is
  // about 3.5 instead of 5.
  for (uint32_t i = 0; i < n; ++i) {
    out[i].offStart = i == 0 ? out[i].perp
                             : Unit({out[i - 1].perp.x + out[i].perp.x,
                                     out[i - 1].perp.z + out[i].perp.z},
                                    out[i].perp);
    out[i].offEnd = i + 1 == n ? out[i].perp
                               : Unit({out[i].perp.x + out[i + 1].perp.x,
                                       out[i].perp.z + out[i + 1].perp.z},
                                      out[i].perp);
  }
  return n;
}

// ---- building ----

// A rectangle of grid vertices (indices relative to the build centre, in cells).
struct Rect {
  int64_t c0, r0, w, h;
  bool Has(int64_t c, int64_t r) const { return c >= c0 && r >= r0 && c < c0 + w && r < r0 + h; }
  int64_t At(int64_t c, int64_t r) const { return (r - r0) * w + (c - c0); }
};

// The box widened by the band, one cell more around so that the cells of a foamed vertex
// stay inside.
bool RegionOf(const Box& b, float cell, Rect* out) {
  const float w = zeWAVESFOAM_HALF_WIDTH;
  const double c0 = std::floor((b.min.x - w - g.centre.x) / cell) - 1;
  const double c1 = std::ceil((b.max.x + w - g.centre.x) / cell) + 1;
  const double r0 = std::floor((b.min.z - w - g.centre.z) / cell) - 1;
  const double r1 = std::ceil((b.max.z + w - g.centre.z) / cell) + 1;
  // The size is checked in double before the casts, so a huge box can't overflow the integers. The
  // limit also keeps the later byte counts within 32 bits.
  if (!(c1 >= c0 && r1 >= r0) || (c1 - c0 + 1) * (r1 - r0 + 1) > double(kRegionLimit)) return false;
  *out = Rect{int64_t(c0), int64_t(r0), int64_t(c1 - c0) + 1, int64_t(r1 - r0) + 1};
  return true;
}

// The cell map lasts for the whole spline, so elements that overlap never triangulate the same
// cell twice. The numbers start afresh with each mesh.
struct Builder {
  const VxWavesSurface* surface;
  Spline* spline;
  uint8_t* cells;  // per vertex of the spline's rectangle: 0 free, 2 foamed, 1 triangulated
  Rect cellRect;
  uint16_t* numbers;  // per vertex of the element's rectangle
  Rect numberRect;
  uint32_t numbered;
  bool overflow;
};

// Foams the free cells around the vertex (c, r) and numbers their corners.
void FoamAround(Builder* b, int64_t c, int64_t r) {
  for (int64_t rr = r - 1; rr <= r; ++rr)
    for (int64_t cc = c - 1; cc <= c; ++cc) {
      if (!b->cellRect.Has(cc, rr) || !b->numberRect.Has(cc, rr) ||
          !b->numberRect.Has(cc + 1, rr + 1))
        continue;
      uint8_t& state = b->cells[b->cellRect.At(cc, rr)];
      if (state != 0) continue;
      // The missing corners are counted before anything changes, so a cell is taken with all four
      // corners or left untouched.
      uint32_t need = 0;
      for (int k = 0; k < 4; ++k)
        if (b->numbers[b->numberRect.At(cc + (k & 1), rr + (k >> 1))] == kNone) ++need;
      // 16-bit indices: the rest goes into the element's next mesh.
      if (b->numbered + need > kNone) {
        b->overflow = true;
        continue;
      }
      state = 2;
      for (int k = 0; k < 4; ++k) {
        uint16_t& n = b->numbers[b->numberRect.At(cc + (k & 1), rr + (k >> 1))];
        if (n == kNone) n = uint16_t(b->numbered++);
      }
    }
}

// Turns the cells foamed in this pass into one mesh. Height and v stay 0 here, as DrawElement sets
// them from the moving water.
bool MakeMesh(Builder* b, Element* e) {
  const float cell = b->surface->cellSize;
  const int32_t half = int32_t(b->surface->side / 2);
  const Rect& nr = b->numberRect;
  // Counted first because the mesh is created with its final size, two triangles per cell.
  uint32_t cellCount = 0;
  for (int64_t r = nr.r0; r + 1 < nr.r0 + nr.h; ++r)
    for (int64_t c = nr.c0; c + 1 < nr.c0 + nr.w; ++c)
      if (b->cellRect.Has(c, r) && b->cells[b->cellRect.At(c, r)] == 2) ++cellCount;
  auto* part = static_cast<MeshPart*>(VX_MEM_ALLOCATE(sizeof(MeshPart), "Waves foam mesh"));
  if (!part) return false;
  std::memset(part, 0, sizeof *part);
  part->mesh = VxImmMeshCreate(b->numbered, 1, cellCount * 2);
  part->vertices = static_cast<FoamVertex*>(
      VX_MEM_ALLOCATE(b->numbered * uint32_t(sizeof(FoamVertex)), "Water-land foam vertices"));
  // Linked into the element before the checks, so that when an allocation fails FreeSpline still
  // finds and releases what was made.
  part->next = e->parts;
  e->parts = part;
  if (!part->mesh || !part->vertices) return false;
  std::memset(part->vertices, 0, b->numbered * sizeof(FoamVertex));
  VxImmMesh* m = part->mesh;
  m->flags |= vxIMMMESH_TRANSLUCENT;
  VxImmMeshSetMaterial(m, g.material);
  VxImmMeshSetColor(m, kColour);
  VxImmMeshSetSpecular(m, 0xFF000000u);
  VxImmMeshSetRenderPriority(m, zeWAVESFOAM_PRIORITY);
  for (int64_t r = nr.r0; r < nr.r0 + nr.h; ++r)
    for (int64_t c = nr.c0; c < nr.c0 + nr.w; ++c) {
      const uint16_t n = b->numbers[nr.At(c, r)];
      if (n == kNone) continue;
      const float x = g.centre.x + float(c) * cell, z = g.centre.z + float(r) * cell;
      FoamVertex& v = part->vertices[n];
      // The loops count from the build centre, the water grid from its corner; adding half a side
      // converts one into the other.
      v.column = int32_t(c) + half;
      v.row = int32_t(r) + half;
      v.d = DistanceTo(b->spline->segments, b->spline->segmentCount, x, z, &v.along);
      v.u0 = ZeWavesFoamAlongU(v.along);
      m->positions[n] = {x, 0.0f, z};
      m->texChannels[0][n] = {v.u0, 0.0f};
    }
  uint16_t* t = m->triangles;
  for (int64_t r = nr.r0; r + 1 < nr.r0 + nr.h; ++r)
    for (int64_t c = nr.c0; c + 1 < nr.c0 + nr.w; ++c) {
      if (!b->cellRect.Has(c, r)) continue;
      uint8_t& state = b->cells[b->cellRect.At(c, r)];
      if (state != 2) continue;
      const uint16_t nw = b->numbers[nr.At(c, r)], ne = b->numbers[nr.At(c + 1, r)];
      const uint16_t sw = b->numbers[nr.At(c, r + 1)], se = b->numbers[nr.At(c + 1, r + 1)];
      // Both triangles share the diagonal from se to nw and wind the same way.
      const uint16_t tri[6] = {sw, se, nw, se, ne, nw};
      std::memcpy(t, tri, sizeof tri);
      t += 6;
      // Keeps the cell out of the element's next mesh and of later elements.
      state = 1;
    }
  return true;
}

// Runs one pass per mesh until no cell is refused for lack of numbers. Every pass begins with an
// empty numbering and so takes at least one cell if any is left, which ends the loop. False means
// out of memory.
bool BuildElement(Builder* b, Element* e) {
  const float cell = b->surface->cellSize;
  if (!RegionOf(e->box, cell, &b->numberRect)) return true;  // nothing reachable
  const int64_t count = b->numberRect.w * b->numberRect.h;
  b->numbers = static_cast<uint16_t*>(VX_MEM_ALLOCATE(uint32_t(count * 2), "Region data"));
  if (!b->numbers) return false;
  bool ok = true;
  do {
    // Each all-ones word is two kNone markers, so no vertex has a number when the pass begins.
    VxMemFill32(b->numbers, 0xFFFFFFFFu, uint32_t((count * 2 + 3) & ~int64_t(3)));
    b->numbered = 0;
    b->overflow = false;
    for (uint32_t i = 0; i < e->segmentCount; ++i) {
      const Segment& s = b->spline->segments[e->firstSegment + i];
      // The bounding box only limits which grid vertices are tried; InsideBand makes the exact
      // choice.
      Box band = EmptyBox();
      const float w = zeWAVESFOAM_HALF_WIDTH;
      for (float k : {w, -w}) {
        Grow(&band, {s.start.x + k * s.offStart.x, s.start.z + k * s.offStart.z});
        Grow(&band, {s.end.x + k * s.offEnd.x, s.end.z + k * s.offEnd.z});
      }
      const int64_t c0 = int64_t(std::floor((band.min.x - g.centre.x) / cell));
      const int64_t c1 = int64_t(std::ceil((band.max.x - g.centre.x) / cell));
      const int64_t r0 = int64_t(std::floor((band.min.z - g.centre.z) / cell));
      const int64_t r1 = int64_t(std::ceil((band.max.z - g.centre.z) / cell));
      for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c)
          if (b->numberRect.Has(c, r) &&
              InsideBand(s, g.centre.x + float(c) * cell, g.centre.z + float(r) * cell))
            FoamAround(b, c, r);
    }
    // An element can end up with no mesh, when its cells already belong to an earlier element or
    // no grid vertex falls inside its band.
    if (b->numbered > 0 && !MakeMesh(b, e)) {
      ok = false;
      break;
    }
  } while (b->overflow && b->numbered > 0);
  VxMemFree(b->numbers);
  b->numbers = nullptr;
  return ok;
}

struct Gather {
  const VxWavesSurface* surface;
  bool failed;
};

// Doesn't unlink the spline from the list; FreeSplines resets the list once all are gone. The
// pools must still exist.
void FreeSpline(Spline* s) {
  for (Element* e = s->head; e;) {
    for (MeshPart* p = e->parts; p;) {
      MeshPart* next = p->next;
      if (p->mesh) VxImmMeshDestroy(&p->mesh);
      if (p->vertices) VxMemFree(p->vertices);
      VxMemFree(p);
      p = next;
    }
    Element* next = e->next;
    VxMemManagerFree(g.elementPool, e);
    e = next;
  }
  if (s->segments) VxMemFree(s->segments);
  VxMemManagerFree(g.splinePool, s);
}

void FreeSplines() {
  for (Spline* s = g.splines; s;) {
    Spline* next = s->next;
    FreeSpline(s);
    s = next;
  }
  g.splines = nullptr;
}

// False means only that memory ran out, which drops all the foam. A spline that is unusable or too
// large returns true, so the others are still built.
bool BuildSpline(const VxWavesSurface* surface, VxFrame* frame) {
  const VxSplineData* d = VxSplineGetData(frame);
  if (!d || !d->given || d->givenCount < 2 || d->givenCount > vxSPLINE_MAX_POINTS) return true;
  auto* points = static_cast<VxVector*>(
      VX_MEM_ALLOCATE(d->givenCount * uint32_t(sizeof(VxVector)), "Waves foam spline points"));
  if (!points) return false;
  for (uint32_t i = 0; i < d->givenCount; ++i) {
    VxTransformPoint(&d->given[i], &frame->world, &points[i]);
    // The height isn't tested because the segments never use it.
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].z)) {
      VxErrorReport("Waves foam: a \"WavesFoamSpline\" point is not a number, spline left out");
      VxMemFree(points);
      return true;
    }
  }
  auto* s = static_cast<Spline*>(VxMemManagerAllocate(g.splinePool));
  if (!s) {
    VxMemFree(points);
    return false;
  }
  std::memset(s, 0, sizeof *s);
  s->box = EmptyBox();
  s->segments = static_cast<Segment*>(
      VX_MEM_ALLOCATE((d->givenCount - 1) * uint32_t(sizeof(Segment)), "Waves foam spline lines."));
  if (!s->segments) {
    VxMemFree(points);
    VxMemManagerFree(g.splinePool, s);
    return false;
  }
  s->segmentCount = MakeSegments(points, d->givenCount, s->segments);
  VxMemFree(points);
  // In the list from here on, so a later failure needs no cleanup here; BuildFoam frees every
  // listed spline.
  s->next = g.splines;
  g.splines = s;
  // Elements: segments join while the covered length is below the element length.
  Element* e = nullptr;
  for (uint32_t i = 0; i < s->segmentCount; ++i) {
    const Segment& seg = s->segments[i];
    if (!e) {
      e = static_cast<Element*>(VxMemManagerAllocate(g.elementPool));
      if (!e) return false;
      std::memset(e, 0, sizeof *e);
      e->box = EmptyBox();
      e->firstSegment = i;
      if (s->tail)
        s->tail->next = e;
      else
        s->head = e;
      s->tail = e;
    }
    ++e->segmentCount;
    e->covered += seg.length;
    s->total += seg.length;
    for (P2 p : {seg.start, seg.end}) {
      Grow(&e->box, p);
      Grow(&s->box, p);
    }
    // Segments of 8, 8 and 8 make one element of 24, and the fourth starts a new one. A single
    // segment of 50 is an element by itself, and the last element may be shorter than 20.
    if (e->covered >= zeWAVESFOAM_ELEMENT_LENGTH) e = nullptr;
  }
  if (!s->head) return true;
  Builder b{};
  b.surface = surface;
  b.spline = s;
  // The refused spline stays listed with elements that have no parts, which Draw passes over.
  if (!RegionOf(s->box, surface->cellSize, &b.cellRect)) {
    VxErrorReport("Waves foam: a \"WavesFoamSpline\" too large for the grid, spline left out");
    return true;
  }
  const int64_t count = b.cellRect.w * b.cellRect.h;
  b.cells = static_cast<uint8_t*>(VX_MEM_ALLOCATE(uint32_t(count), "Region data"));
  if (!b.cells) return false;
  std::memset(b.cells, 0, size_t(count));
  bool ok = true;
  for (Element* el = s->head; el && ok; el = el->next) ok = BuildElement(&b, el);
  VxMemFree(b.cells);
  return ok;
}

int GatherSpline(VxFrame* frame, void* a, void*) {
  auto* gather = static_cast<Gather*>(a);
  if (gather->failed || std::strcmp(frame->name, "WavesFoamSpline") != 0) return vxWALK_CONTINUE;
  if (!BuildSpline(gather->surface, frame)) gather->failed = true;
  return vxWALK_CONTINUE;
}

// Replaces whatever foam was there. A side of at least 3 makes half a side at least 1, which
// DrawElement divides by.
void BuildFoam(const VxWavesSurface* s) {
  FreeSplines();
  g.built = 0;
  if (!s->centre || !(s->cellSize > 0.0f) || s->side < 3) return;
  // Must be set before the walk, since the regions and vertex positions are measured from it.
  g.centre = *s->centre;
  Gather gather{s, false};
  VxSplineForAll(GatherSpline, &gather, nullptr);
  if (gather.failed) {
    VxErrorReport("Waves foam: out of memory, no foam");
    FreeSplines();
    return;
  }
  g.shiftColumns = g.shiftRows = 0;
  g.built = 1;
}

// ---- drawing ----

void DrawElement(const VxWavesSurface* s, const Element* e) {
  const int64_t side = s->side, half = side / 2;
  for (MeshPart* p = e->parts; p; p = p->next) {
    VxImmMesh* m = p->mesh;
    for (uint32_t i = 0; i < m->vertexCount; ++i) {
      const FoamVertex& fv = p->vertices[i];
      const int64_t c = int64_t(fv.column) - g.shiftColumns, r = int64_t(fv.row) - g.shiftRows;
      float y, foam = 0.0f;
      VxVector n;
      // Outside the present grid there is no water vertex to follow, so a fixed height and a
      // borrowed normal stand in.
      if (c < 0 || r < 0 || c >= side || r >= side) {
        y = s->centre->y + 0.5f;
        n = s->vertices[0].normal;
      } else {
        if (const VxWavesVertex* v = s->indexBuffer[r * side + c]) {
          y = s->centre->y + v->surfaceHeight;
          n = v->normal;
          foam = v->simHeight;
        } else {
          // An empty slot in the grid has its height asked from the waves by position; foam stays
          // 0 there.
          VxVector raw;
          VxWavesGetHeight(&m->positions[i], &y, &raw);
          VxVectorNormalize(&raw, &n);
        }
        const int64_t dc = c > half ? c - half : half - c, dr = r > half ? r - half : half - r;
        const float far = float(dc > dr ? dc : dr);
        // The foam shares the water's own vertices and would lie exactly in its surface without
        // this lift. It grows from 0.1 at the centre to 0.4 at the edge: with half a side of 32, a
        // vertex 16 cells out gets 0.25.
        y += far / float(half) * (kLiftEdge - kLiftCentre) + kLiftCentre;
        if (foam > 0.0f) {
          // Raises the foam further where simHeight is positive. At 0.4, a vertex with d 2.5 rises
          // by 0.2 and one with d -2.5 by 0.6; past d 5 the factor is held at 0.
          const float k = 1.0f - fv.d / zeWAVESFOAM_HALF_WIDTH;
          y += (k > 0.0f ? k : 0.0f) * foam;
        }
      }
      m->positions[i].y = y;
      // Scales v rather than the colour. Still water gives 0.8, and the limits 0.6 and 1.0 are
      // reached at a foam of 0.16 and -0.16.
      float shade = 0.8f - 1.25f * foam;
      shade = shade < 0.6f ? 0.6f : shade > 1.0f ? 1.0f : shade;
      m->texChannels[0][i].u = kNormalShift * n.x + fv.u0;
      // From d 5 outwards v is a plain d / 5, at least 1, so the waves don't move the texture at
      // that border.
      m->texChannels[0][i].v = fv.d >= zeWAVESFOAM_HALF_WIDTH
                                   ? fv.d / zeWAVESFOAM_HALF_WIDTH
                                   : shade * fv.d / zeWAVESFOAM_HALF_WIDTH + kNormalShift * n.z;
    }
    VxHLDRenderImmMesh(m, nullptr, vxHLD_WORLD_POSITIONS);
    ++g.drawnMeshes;
  }
}

void Draw(const VxWavesSurface* s) {
  g.drawnMeshes = 0;
  if (!s->centre || !s->vertices || !s->indexBuffer) return;
  // An element's box holds only its segments, so the square is smaller than the grid by the band's
  // width and one cell. A side of 65 with cells of 2 gives 31 * 2 - 5 = 57 units each way.
  const float r = float(int64_t(s->side / 2) - 1) * s->cellSize - zeWAVESFOAM_HALF_WIDTH;
  const VxVector& c = *s->centre;
  g.square = Box{{c.x + r, c.z + r}, {c.x - r, c.z - r}};
  const Box& q = g.square;
  for (const Spline* sp = g.splines; sp; sp = sp->next) {
    const Box& b = sp->box;
    if (b.min.x > q.max.x || b.max.x < q.min.x || b.min.z > q.max.z || b.max.z < q.min.z) continue;
    // A spline needs only to overlap the square, but an element must lie wholly inside it, so one
    // that crosses the border isn't drawn at all.
    for (const Element* e = sp->head; e; e = e->next)
      if (e->parts && e->box.min.x > q.min.x && e->box.max.x < q.max.x && e->box.min.z > q.min.z &&
          e->box.max.z < q.max.z)
        DrawElement(s, e);
  }
}

// The splines go first, because their elements live in the pools and own separately allocated
// meshes. Clearing the pool pointers makes a repeated call harmless.
void FreeAll() {
  if (g.splinePool || g.elementPool) FreeSplines();
  if (g.splinePool) VxMemManagerDestroy(g.splinePool);
  if (g.elementPool) VxMemManagerDestroy(g.elementPool);
  g.splinePool = g.elementPool = nullptr;
  if (g.material) VxMaterialDestroy(&g.material);
  g.ready = g.built = 0;
}

// A failed start leaves the foam off and lets the later modifiers build.
uint32_t Refuse(const char* what) {
  VxErrorReport("Waves foam: '%s' not made, waves foam off", what);
  FreeAll();
  return 1;
}

uint32_t Start() {
  FreeAll();
  g.splinePool = VX_MEM_MANAGER_CREATE(sizeof(Spline), 4, "Waves foam splines");
  g.elementPool = VX_MEM_MANAGER_CREATE(sizeof(Element), 15, "Waves foam spline elements");
  if (!g.splinePool || !g.elementPool) return Refuse("Waves foam splines");
  VxTexture* texture = VxTextureRead(kTexture);
  if (!texture) return Refuse(kTexture);
  g.material = VxMaterialCreate();
  if (g.material) {
    VxMaterialSetTexture(g.material, 0, texture);
    g.material->slots[0].mode[1] = 1;
    g.material->slots[0].mode[2] = 1;
    VxMaterialSetName(g.material, "Water foam material");
  }
  // Given up before the material is checked, so the failure path doesn't have to release it.
  VxTextureDestroy(&texture);
  if (!g.material) return Refuse("Water foam material");
  g.ready = 1;
  g.rebuild = 1;
  return 1;
}

uint32_t Modifier(VxWavesSurface* s, uint32_t message, void* a, void* b) {
  switch (message) {
    case vxWAVES_BUILT:
      return Start();
    case vxWAVES_DESTROYED:
      FreeAll();
      return 1;
    case vxWAVES_STEPPED:
      if (g.ready && g.rebuild && s) {
        // Cleared before building, so a build that fails isn't tried again on every step.
        g.rebuild = 0;
        BuildFoam(s);
      }
      return 1;
    case vxWAVES_DRAWN:
      if (g.ready && g.built && s) Draw(s);
      return 1;
    case vxWAVES_RECENTRED:
      // Ignored until the foam is built, since BuildFoam takes the centre of that moment and sets
      // both shifts to 0.
      if (g.ready && g.built && a && b) {
        g.shiftColumns -= *static_cast<const int32_t*>(a);
        g.shiftRows -= *static_cast<const int32_t*>(b);
      }
      return 1;
    default:
      return 1;
  }
}

}  // namespace

int ZeWavesFoamOpen() {
  // What a water destroyed without its message left behind.
  FreeAll();
  return VxWavesAddModifier("Waves foam", Modifier, 1);
}

// Frees nothing: clearing built stops the drawing, and the next build releases the old meshes
// first.
int ZeWavesFoamClose() {
  g.built = 0;
  g.rebuild = 1;
  return 1;
}

// Runs up and back down instead of wrapping, so u has no jump along the strip: lengths 10 and 30
// both give 0.5, 20 gives 1 and 40 gives 0.
float ZeWavesFoamAlongU(float length) {
  float u = std::fmod(zeWAVESFOAM_ALONG_SCALE * length, 2.0f);
  if (u < 0.0f) u += 2.0f;
  return u > 1.0f ? 2.0f - u : u;
}

// Uses the same segment and distance code as the build. Fewer than 2 points, more than 1024, or
// points that all coincide give kFar with along 0.
float ZeWavesFoamDistance(const VxVector* points, uint32_t count, float x, float z, float* along) {
  if (!points || count < 2 || count > 1024) {
    if (along) *along = 0.0f;
    return kFar;
  }
  Segment segments[1024];
  const uint32_t n = MakeSegments(points, count, segments);
  return DistanceTo(segments, n, x, z, along);
}

// The segment index counts after duplicates are dropped: for the points A, A, B segment 0 runs
// from A to B, and index 1 gives 0.
int ZeWavesFoamInsideBand(const VxVector* points, uint32_t count, uint32_t segment, float x,
                          float z) {
  if (!points || count < 2 || count > 1024) return 0;
  Segment segments[1024];
  const uint32_t n = MakeSegments(points, count, segments);
  return segment < n && InsideBand(segments[segment], x, z) ? 1 : 0;
}

// Counts the meshes that are held, drawn or not, so after a close the totals stay until the next
// build while built is already 0.
ZeWavesFoamStats ZeWavesFoamGetStats() {
  ZeWavesFoamStats st{};
  st.built = g.built;
  st.drawnMeshes = g.drawnMeshes;
  for (const Spline* s = g.splines; s; s = s->next) {
    ++st.splines;
    for (const Element* e = s->head; e; e = e->next) {
      ++st.elements;
      for (const MeshPart* p = e->parts; p; p = p->next) {
        ++st.meshes;
        st.vertices += p->mesh->vertexCount;
        st.triangles += p->mesh->triangleCount;
      }
    }
  }
  return st;
}

// Vertices of an element that hasn't been drawn since the build still report a height and v of 0.
void ZeWavesFoamForAllVertices(void (*fn)(const VxVector*, float, float, float, float, void*),
                               void* user) {
  for (const Spline* s = g.splines; s; s = s->next)
    for (const Element* e = s->head; e; e = e->next)
      for (const MeshPart* p = e->parts; p; p = p->next)
        for (uint32_t i = 0; i < p->mesh->vertexCount; ++i)
          fn(&p->mesh->positions[i], p->mesh->texChannels[0][i].u, p->mesh->texChannels[0][i].v,
             p->vertices[i].d, p->vertices[i].along, user);
}
