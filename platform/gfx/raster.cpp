// Triangle set-up of the software 3D device: culling, guard-band clipping, snapping to 1/16
// pixel, exact fixed-point edge walking with the top-left rule (pixel centres at integer
// coordinates), attribute planes, per-triangle mip choice, and the point and line fills.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/gfx/raster.h"
#include "platform/gfx/raster_rows.h"

namespace plat::gfx::raster {
namespace {

// Vertices beyond this many pixels from the origin are clipped before snapping, so that the
// fixed-point edge arithmetic cannot overflow.
constexpr float kGuard = 16384.0f;
constexpr int kMaxClip = 16;

bool Finite(const Vtx& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.rhw);
}

bool InGuard(const Vtx& v) { return std::fabs(v.x) <= kGuard && std::fabs(v.y) <= kGuard; }

// std::lrint of a float without the library call: the same rounding, the current mode's.
inline int64_t RoundToInt(float v) {
#if defined(__SSE2__)
  return _mm_cvtss_si64(_mm_set_ss(v));
#else
  return static_cast<int64_t>(std::lrint(v));
#endif
}

// Two doubles worked on together; each lane takes the scalar operation, with its bits.
#if defined(__SSE2__)
using Pair = __m128d;  // + - * / are the compiler's lane-wise addpd, subpd, mulpd, divpd
inline Pair MakePair(double lo, double hi) { return _mm_set_pd(hi, lo); }
inline Pair Both(double v) { return _mm_set1_pd(v); }
inline Pair Swap(Pair p) { return _mm_shuffle_pd(p, p, 1); }
inline double Lo(Pair p) { return _mm_cvtsd_f64(p); }
inline double Hi(Pair p) { return _mm_cvtsd_f64(_mm_unpackhi_pd(p, p)); }
#else
struct Pair {
  double lo, hi;
};
inline Pair MakePair(double lo, double hi) { return Pair{lo, hi}; }
inline Pair Both(double v) { return Pair{v, v}; }
inline Pair Swap(Pair p) { return Pair{p.hi, p.lo}; }
inline Pair operator+(Pair a, Pair b) { return Pair{a.lo + b.lo, a.hi + b.hi}; }
inline Pair operator-(Pair a, Pair b) { return Pair{a.lo - b.lo, a.hi - b.hi}; }
inline Pair operator*(Pair a, Pair b) { return Pair{a.lo * b.lo, a.hi * b.hi}; }
inline Pair operator/(Pair a, Pair b) { return Pair{a.lo / b.lo, a.hi / b.hi}; }
inline double Lo(Pair p) { return p.lo; }
inline double Hi(Pair p) { return p.hi; }
#endif

// The gradients of an attribute over the triangle, in double precision: g holds dx, dy.
struct PlaneD {
  double a;
  Pair g;
};
// What the gradients of all attributes share: the edges from vertex 0 and the doubled area,
// in the lanes MakePlaneD multiplies them in.
struct Edges {
  Pair b, c, area;
};
Edges MakeEdges(const double* px, const double* py, double area) {
  return Edges{MakePair(py[2] - py[0], px[1] - px[0]), MakePair(py[1] - py[0], px[2] - px[0]),
               Both(area)};
}
// dx = ((a1 - a0) * (y2 - y0) - (a2 - a0) * (y1 - y0)) / area,
// dy = ((a2 - a0) * (x1 - x0) - (a1 - a0) * (x2 - x0)) / area.
inline PlaneD MakePlaneD(double a0, double a1, double a2, const Edges& e) {
  const Pair d = MakePair(a1, a2) - Both(a0);
  return PlaneD{a0, (d * e.b - Swap(d) * e.c) / e.area};
}
Plane ToPlane(const PlaneD& p) {
  return Plane{static_cast<float>(p.a), static_cast<float>(Lo(p.g)), static_cast<float>(Hi(p.g))};
}
// The gradients of a float plane as doubles.
inline PlaneD Widen(const Plane& p) { return PlaneD{p.a, MakePair(p.dx, p.dy)}; }

// floor(v) clamped to +-bound (a power of two below 2^63), NaN giving 0; both lanes.
struct Floors {
  int64_t lo, hi;
};
inline Floors FloorFixed(Pair v, double bound) {
#if defined(__SSE2__)
  v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
  v = _mm_min_pd(_mm_max_pd(v, Both(-bound)), Both(bound));
  const double l = Lo(v), h = Hi(v);
  const int64_t lo = _mm_cvttsd_si64(_mm_set_sd(l)), hi = _mm_cvttsd_si64(_mm_set_sd(h));
  // Truncated, so exact as a double again.
  return Floors{lo - (static_cast<double>(lo) > l ? 1 : 0),
                hi - (static_cast<double>(hi) > h ? 1 : 0)};
#else
  auto one = [bound](double x) -> int64_t {
    x = std::clamp(x, -bound, bound);  // NaN stays NaN and becomes 0 below
    if (!(x == x)) return 0;
    const int64_t i = static_cast<int64_t>(x);
    return static_cast<double>(i) > x ? i - 1 : i;
  };
  return Floors{one(Lo(v)), one(Hi(v))};
#endif
}

// A fixed-point attribute with `bits` fraction bits: value + bias at the anchor pixel (bounded
// by 2^aBits units) and steps (bounded by 2^dBits units), so that any pixel within the guard
// band evaluates without overflow. off holds the anchor less the origin, x and y.
constexpr double Pow2(int bits) { return static_cast<double>(uint64_t{1} << bits); }

template <int Bits, int ABits, int DBits>
__attribute__((always_inline)) inline void MakeFix(const PlaneD& p, const PlaneD& q, Pair off,
                                                   Pair scale, double bias, Fix& fp, Fix& fq) {
  constexpr double kUnit = Pow2(Bits), kA = Pow2(ABits), kD = Pow2(DBits);
  const Pair dx = MakePair(Lo(p.g), Lo(q.g)), dy = MakePair(Hi(p.g), Hi(q.g));
  const Pair at =
      (MakePair(p.a, q.a) + Both(Lo(off)) * dx + Both(Hi(off)) * dy) * scale + Both(bias);
  const Floors a = FloorFixed(at * Both(kUnit), kA);
  const Floors sx = FloorFixed(dx * scale * Both(kUnit) + Both(0.5), kD);
  const Floors sy = FloorFixed(dy * scale * Both(kUnit) + Both(0.5), kD);
  // Stored last: stores to the two (which may alias) would otherwise reload the values.
  fp.a = a.lo;
  fp.dx = sx.lo;
  fp.dy = sy.lo;
  fq.a = a.hi;
  fq.dx = sx.hi;
  fq.dy = sy.hi;
}
// One attribute alone: its value and steps in the lanes.
template <int Bits, int ABits, int DBits>
__attribute__((always_inline)) inline Fix MakeFix(const PlaneD& p, Pair off, double scale,
                                                  double bias) {
  constexpr double kUnit = Pow2(Bits), kA = Pow2(ABits), kD = Pow2(DBits);
  const Pair o = off * p.g;
  const double at = (p.a + Lo(o) + Hi(o)) * scale + bias;
  const Floors a = FloorFixed(MakePair(at * kUnit, 0.0), kA);
  const Floors step = FloorFixed(p.g * Both(scale) * Both(kUnit) + Both(0.5), kD);
  return Fix{a.lo, step.lo, step.hi};
}
// The anchor less the origin, in float as the planes' origin is.
inline Pair AnchorOffset(const Tri& t) { return MakePair(t.ax - t.ox, t.ay - t.oy); }

// The colour and texture coordinate planes (of a / w on perspective triangles, where w is 1 /
// rhw); affine triangles take their colours in fixed point too.
template <bool Persp>
__attribute__((always_inline)) inline void AttributePlanes(Tri& t, const Vtx* v[3], const Edges& e,
                                                           Pair off, const Draw& d) {
  auto plane = [&](float a0, float a1, float a2) {
    if constexpr (Persp) {
      return MakePlaneD(a0 * static_cast<double>(v[0]->rhw), a1 * static_cast<double>(v[1]->rhw),
                        a2 * static_cast<double>(v[2]->rhw), e);
    } else {
      return MakePlaneD(a0, a1, a2, e);
    }
  };
  auto colours = [&](auto colour, Plane* planes, Fix* fixes) {
    for (int k = 0; k < 4; k += 2) {
      const PlaneD p = plane(colour(v[0])[k], colour(v[1])[k], colour(v[2])[k]);
      const PlaneD q = plane(colour(v[0])[k + 1], colour(v[1])[k + 1], colour(v[2])[k + 1]);
      planes[k] = ToPlane(p);
      planes[k + 1] = ToPlane(q);
      if constexpr (!Persp) MakeFix<16, 40, 40>(p, q, off, Both(1.0), 0.5, fixes[k], fixes[k + 1]);
    }
  };
  colours([](const Vtx* x) { return x->diff; }, t.diff, t.diffq);
  t.fogClear = t.specBlack = false;
  if (d.needSpec) {
    colours([](const Vtx* x) { return x->spec; }, t.spec, t.specq);
    t.fogClear = v[0]->spec[0] == 255.0f && v[1]->spec[0] == 255.0f && v[2]->spec[0] == 255.0f;
    t.specBlack = true;
    for (int i = 0; i < 3; ++i)
      for (int k = 1; k < 4; ++k) t.specBlack = t.specBlack && v[i]->spec[k] == 0.0f;
  }
  for (int s = 0; s < 2; ++s) {
    if (!d.useSets[s]) continue;
    for (int k = 0; k < 2; ++k)
      t.uv[s][k] = ToPlane(plane(v[0]->uv[s][k], v[1]->uv[s][k], v[2]->uv[s][k]));
  }
}

// area: the doubled signed area in pixels, non-zero.
void SetupTri(Tri& t, const Vtx* v[3], const double* px, const double* py, double area,
              const Draw& d) {
  const Edges e = MakeEdges(px, py, area);
  t.ox = static_cast<float>(px[0]);
  t.oy = static_cast<float>(py[0]);
  t.ax = static_cast<int>(std::floor(px[0]));
  t.ay = static_cast<int>(std::floor(py[0]));
  const Pair off = AnchorOffset(t);
  t.perspective = !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw) && v[0]->rhw > 0.0f &&
                  v[1]->rhw > 0.0f && v[2]->rhw > 0.0f;
  const PlaneD z = MakePlaneD(v[0]->z, v[1]->z, v[2]->z, e);
  t.z = ToPlane(z);
  // Depth of the float plane, as the pipeline has always read it, in D16 units.
  t.zq = MakeFix<24, 54, 44>(Widen(t.z), off, 65535.0, 0.5);
  if (t.perspective) {
    t.rhw = ToPlane(MakePlaneD(v[0]->rhw, v[1]->rhw, v[2]->rhw, e));
    AttributePlanes<true>(t, v, e, off, d);
  } else {
    AttributePlanes<false>(t, v, e, off, d);
  }
}

// Texel coordinates of a sampler over an affine triangle, in 1/2^24 texel (offset by half a
// texel for bilinear filtering).
void CoordFixes(const Sampler& s, const Tri& t, int set, Fix& u, Fix& v) {
  const double bias = s.linear ? -128.0 : 0.0;
  MakeFix<16, 60, 43>(
      Widen(t.uv[set][0]), Widen(t.uv[set][1]), AnchorOffset(t),
      MakePair(static_cast<float>(s.width) * 256.0f, static_cast<float>(s.height) * 256.0f), bias,
      u, v);
}

// Level and filter of each stage for this triangle, from its texel-to-pixel area ratio.
void ChooseLevels(const Draw& d, Tri& t, const Vtx* v[3], double area) {
  for (int i = 0; i < d.stages; ++i) {
    const StageRun& run = d.stage[i];
    TriStage& ts = t.stage[i];
    if (run.texture == nullptr) {  // reads opaque white
      ts = TriStage{};
      continue;
    }
    const Texture& tx = *run.texture;
    const StageState& st = d.st[i];
    const int s = run.set;
    const double du1 = v[1]->uv[s][0] - v[0]->uv[s][0], dv1 = v[1]->uv[s][1] - v[0]->uv[s][1];
    const double du2 = v[2]->uv[s][0] - v[0]->uv[s][0], dv2 = v[2]->uv[s][1] - v[0]->uv[s][1];
    const double texArea = std::fabs(du1 * dv2 - du2 * dv1) * tx.Width() * tx.Height();
    const double ratio = texArea / std::fabs(area);
    // Half the ratio's log2 is above 0 exactly when the ratio is above 1: the logarithm is
    // taken only for a level.
    const bool magnify = !(std::isfinite(ratio) && ratio > 1.0);
    const bool linear = (magnify ? st.magFilter : st.minFilter) == Filter::Linear;
    const int levels = tx.Levels();
    int level = 0;
    uint32_t frac = 0;
    if (!magnify && levels > 1 && st.mipFilter != MipFilter::None) {
      const double lod = std::min(0.5 * std::log2(ratio), 64.0);
      if (st.mipFilter == MipFilter::Point) {
        level = std::min(static_cast<int>(std::floor(lod + 0.5)), levels - 1);
      } else {
        level = static_cast<int>(std::floor(lod));
        frac = static_cast<uint32_t>((lod - level) * 256.0);
        if (level >= levels - 1) {
          level = levels - 1;
          frac = 0;
        }
      }
    }
    const SampleFn fn = SamplerFor(run.au, run.av, linear);
    auto samplerOf = [&](int index) {
      const Texture::Level& l = tx.LevelData(index);
      return Sampler{l.texels.data(), l.quads.empty() ? nullptr : l.quads.data(),
                     l.width,         l.height,
                     l.shiftW,        st.borderColour,
                     run.au,          run.av,
                     linear};
    };
    // No clear of the whole stage: readers take s1, fn1, u1 and v1 only with a mip fraction,
    // and u0 and v0 only on affine triangles.
    ts.s0 = samplerOf(level);
    ts.fn0 = fn;
    ts.mipFrac = std::min<uint32_t>(frac, 255);
    if (!t.perspective) CoordFixes(ts.s0, t, s, ts.u0, ts.v0);
    if (ts.mipFrac != 0) {
      ts.s1 = samplerOf(level + 1);
      ts.fn1 = fn;
      if (!t.perspective) CoordFixes(ts.s1, t, s, ts.u1, ts.v1);
    }
  }
}

// A point or a line's pixel; the fused loops fill solid triangles only, and give the same
// pixels as the pipeline.
void EmitSpan(const Draw& d, const Tri& t, Chunk& c, const Bounds& r, int y, int64_t xl,
              int64_t xr) {
  xl = std::max<int64_t>(xl, r.x0);
  xr = std::min<int64_t>(xr, r.x1);
  if (xl < xr) PipelineSpan(d, t, c, y, static_cast<int>(xl), static_cast<int>(xr));
}

void FillSolid(const Draw& d, const Tri& t, Chunk& c, const Bounds& r, const int64_t* X,
               const int64_t* Y) {
  if (t.fill != nullptr) {
    t.fill(d, t, c, r, X, Y);
    return;
  }
  ForEachSolidRow(d, r, X, Y, [&](int y, int x0, int x1) { PipelineSpan(d, t, c, y, x0, x1); });
}

void Pixel(const Draw& d, const Tri& t, Chunk& c, const Bounds& r, int64_t x, int64_t y) {
  if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) return;
  EmitSpan(d, t, c, r, static_cast<int>(y), x, x + 1);
}

int64_t RoundPx(double v) { return static_cast<int64_t>(std::floor(v + 0.5)); }

// A line from a to b: one pixel per step along the major axis, the last pixel left out.
void Line(const Draw& d, const Tri& t, Chunk& c, const Bounds& r, double ax, double ay, double bx,
          double by) {
  const double dx = bx - ax, dy = by - ay;
  if (std::fabs(dx) >= std::fabs(dy)) {
    const int64_t from = RoundPx(ax), to = RoundPx(bx);
    if (from == to) return;
    const int64_t step = to > from ? 1 : -1;
    for (int64_t x = from; x != to; x += step)
      Pixel(d, t, c, r, x, RoundPx(ay + (static_cast<double>(x) - ax) * dy / dx));
  } else {
    const int64_t from = RoundPx(ay), to = RoundPx(by);
    if (from == to) return;
    const int64_t step = to > from ? 1 : -1;
    for (int64_t y = from; y != to; y += step)
      Pixel(d, t, c, r, RoundPx(ax + (static_cast<double>(y) - ay) * dx / dy), y);
  }
}

void DrawInside(Draw& d, const Vtx& a, const Vtx& b, const Vtx& cv, bool cullDone) {
  const Vtx* v[3] = {&a, &b, &cv};
  const bool keep = d.collect != nullptr;
  if (keep) d.collect->emplace_back();
  Prim& p = keep ? d.collect->back() : d.scratch;
  for (int i = 0; i < 3; ++i) {
    p.X[i] = RoundToInt(v[i]->x * 16.0f);
    p.Y[i] = RoundToInt(v[i]->y * 16.0f);
    p.px[i] = static_cast<double>(p.X[i]) / 16.0;
    p.py[i] = static_cast<double>(p.Y[i]) / 16.0;
  }
  const int64_t* X = p.X;
  const int64_t* Y = p.Y;
  const int64_t cross = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  bool ok = cross != 0;
  if (ok && !cullDone) {
    if (d.rs.cull == Cull::Clockwise && cross > 0) ok = false;
    if (d.rs.cull == Cull::CounterClockwise && cross < 0) ok = false;
    if (ok) ++d.stats->triangles;
  }
  if (ok) {
    // The area of the pixel coordinates, exactly: the snapped coordinates are at most 2^18
    // sixteenths, so the products stay below 2^38 and the difference below 2^39.
    const double area = static_cast<double>(cross) / 256.0;
    SetupTri(p.t, v, p.px, p.py, area, d);
    ChooseLevels(d, p.t, v, area);
    // Pixel bounds: the pixel centres a solid fill covers (at or right of the left edge, left
    // of the right one), with a pixel to spare for lines and points.
    const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const int64_t spare = d.rs.fill == Fill::Solid ? 0 : 1;
    p.x0 = static_cast<int>(std::max<int64_t>(CeilDiv(minX, 16) - spare, d.clipX0));
    p.y0 = static_cast<int>(std::max<int64_t>(CeilDiv(minY, 16) - spare, d.clipY0));
    p.x1 = static_cast<int>(std::min<int64_t>(CeilDiv(maxX, 16) + 2 * spare, d.clipX1));
    p.y1 = static_cast<int>(std::min<int64_t>(CeilDiv(maxY, 16) + 2 * spare, d.clipY1));
    ok = p.x0 < p.x1 && p.y0 < p.y1;
    if (ok) ChooseFill(d, p.t, p.x0, p.y0, p.x1, p.y1);
  }
  if (!ok) {
    if (keep) d.collect->pop_back();
    return;
  }
  if (keep) return;
  Chunk c;
  c.coarse = d.useCoarse;
  DrawPrim(d, p, c, d.clipX0, d.clipY0, d.clipX1, d.clipY1);
  d.stats->pixels += c.pixels;
  d.stats->fusedPixels += c.fused;
}

// Screen-space point between p and q at t: position and z linearly, the other attributes
// through 1/w so that the clipped triangle shades as the whole one would.
Vtx Between(const Vtx& p, const Vtx& q, float t) {
  Vtx r;
  auto lerp = [t](float a, float b) { return a + (b - a) * t; };
  r.x = lerp(p.x, q.x);
  r.y = lerp(p.y, q.y);
  r.z = lerp(p.z, q.z);
  r.rhw = lerp(p.rhw, q.rhw);
  const bool persp = p.rhw > 0.0f && q.rhw > 0.0f && p.rhw != q.rhw;
  auto attr = [&](float a, float b) {
    return persp ? lerp(a * p.rhw, b * q.rhw) / r.rhw : lerp(a, b);
  };
  for (int k = 0; k < 4; ++k) {
    r.diff[k] = attr(p.diff[k], q.diff[k]);
    r.spec[k] = attr(p.spec[k], q.spec[k]);
  }
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 2; ++k) r.uv[s][k] = attr(p.uv[s][k], q.uv[s][k]);
  return r;
}

// Clips a polygon against one guard-band side: axis 0 = x, 1 = y; sign -1 keeps v >= -G.
int ClipSide(const Vtx* in, int n, Vtx* out, int axis, float sign) {
  int m = 0;
  auto dist = [&](const Vtx& v) { return kGuard - sign * (axis == 0 ? v.x : v.y); };
  for (int i = 0; i < n; ++i) {
    const Vtx& p = in[i];
    const Vtx& q = in[(i + 1) % n];
    const float dp = dist(p), dq = dist(q);
    if (m + 2 > kMaxClip) break;
    if (dp >= 0) out[m++] = p;
    if ((dp >= 0) != (dq >= 0)) {
      Vtx r = Between(p, q, dp / (dp - dq));
      (axis == 0 ? r.x : r.y) = sign * kGuard;
      out[m++] = r;
    }
  }
  return m;
}

}  // namespace

void Coarse::Reset(int rx0, int ry0, int rx1, int ry1) {
  on = false;
  if (rx0 >= rx1 || ry0 >= ry1) return;
  x0 = rx0;
  y0 = ry0;
  x1 = rx1;
  y1 = ry1;
  bx0 = rx0 / kBlock;
  by0 = ry0 / kBlock;
  across = (rx1 - 1) / kBlock - bx0 + 1;
  const size_t n = static_cast<size_t>(across) * static_cast<size_t>((ry1 - 1) / kBlock - by0 + 1);
  try {
    if (zmax.size() < n) zmax.resize(n);
    if (known.size() < n) known.resize(n);
    const size_t words = static_cast<size_t>(across) / 64 + 1;
    if (rowHidden.size() < words) rowHidden.resize(words);
  } catch (const std::bad_alloc&) {
    return;
  }
  std::memset(known.data(), 0, n);
  on = true;
  any = false;
}

namespace {

constexpr int64_t kCoarseArea = 2048;

// What a block's value is: not known, an upper bound (depths were written since, none of
// them farther), the farthest stored depth.
constexpr uint8_t kUnknown = 0, kBound = 1, kExact = 2;

// The farthest stored depth of block (bx, by) within the coarse rectangle, read again.
uint32_t ReadBlockMax(const Draw& d, const Coarse& k, int bx, int by) {
  const int xa = std::max(bx * Coarse::kBlock, k.x0), xb = std::min(bx * Coarse::kBlock + 8, k.x1);
  const int ya = std::max(by * Coarse::kBlock, k.y0), yb = std::min(by * Coarse::kBlock + 8, k.y1);
  uint32_t m = 0;
  if (d.zfmt == PixelFormat::D16 && xb - xa == 8) {
    // Unsigned maxima by signed ones on values moved down by half the range.
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    __m128i v = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    for (int y = ya; y < yb; ++y)
      v = _mm_max_epi16(
          v, _mm_xor_si128(flip, _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                     d.zbits + static_cast<ptrdiff_t>(y) * d.zpitch + 2 * xa))));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_max_epi16(v, _mm_srli_epi32(v, 16));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v) & 0xFFFF) ^ 0x8000u;
  }
  if (d.zfmt != PixelFormat::D16 && xb - xa == 8) {
    // The same on 32-bit depths, four at a time: unsigned order as signed order of the values
    // moved down by half the range (SSE2 has neither maximum, so compare and pick).
    const __m128i flip = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    const __m128i mask = _mm_set1_epi32(
        static_cast<int32_t>(d.zfmt == PixelFormat::D24S8 ? 0xFFFFFFu : 0xFFFFFFFFu));
    auto max = [](__m128i a, __m128i b) {
      const __m128i gt = _mm_cmpgt_epi32(a, b);
      return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
    };
    __m128i v = flip;
    for (int y = ya; y < yb; ++y) {
      const __m128i* row = reinterpret_cast<const __m128i*>(
          d.zbits + static_cast<ptrdiff_t>(y) * d.zpitch + 4 * static_cast<ptrdiff_t>(xa));
      v = max(v, _mm_xor_si128(flip, _mm_and_si128(mask, _mm_loadu_si128(row))));
      v = max(v, _mm_xor_si128(flip, _mm_and_si128(mask, _mm_loadu_si128(row + 1))));
    }
    v = max(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = max(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v)) ^ 0x80000000u;
  }
  for (int y = ya; y < yb; ++y) {
    const uint8_t* row = d.zbits + static_cast<ptrdiff_t>(y) * d.zpitch;
    if (d.zfmt == PixelFormat::D16) {
      for (int x = xa; x < xb; ++x) {
        uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        m = std::max<uint32_t>(m, v);
      }
    } else {
      const uint32_t mask = d.zfmt == PixelFormat::D24S8 ? 0xFFFFFFu : 0xFFFFFFFFu;
      for (int x = xa; x < xb; ++x) {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        m = std::max(m, v & mask);
      }
    }
  }
  return m;
}

// A bound at or below the stored form of the depth of every pixel of [xa, xb) x [ya, yb)
// that the triangle draws; -1 when none can be given. D16 depths come from the fixed-point
// plane exactly; the others step in single precision, so the bound keeps a margin far above
// their rounding. A plane is nearest at the corner its gradients point away from.
int64_t NearestDepth(const Draw& d, const Tri& t, int xa, int ya, int xb, int yb) {
  if (d.zfmt == PixelFormat::D16) {
    const int x = t.zq.dx >= 0 ? xa : xb - 1, y = t.zq.dy >= 0 ? ya : yb - 1;
    // Exactly, and only where no value wraps (as nothing does where the set-up bounded it).
    const __int128 v = static_cast<__int128>(t.zq.a) + static_cast<__int128>(x - t.ax) * t.zq.dx +
                       static_cast<__int128>(y - t.ay) * t.zq.dy;
    if (v < -(static_cast<__int128>(1) << 62) || v > (static_cast<__int128>(1) << 62)) return -1;
    return std::clamp<int64_t>(static_cast<int64_t>(v) >> 24, 0, 65535);
  }
  const int x = t.z.dx >= 0 ? xa : xb - 1, y = t.z.dy >= 0 ? ya : yb - 1;
  const double ex = (static_cast<double>(x) - t.ox) * t.z.dx,
               ey = (static_cast<double>(y) - t.oy) * t.z.dy;
  const double size =
      std::fabs(static_cast<double>(t.z.a)) + std::fabs(ex) + std::fabs(ey) +
      (static_cast<double>(kChunk) + 16.0) *
          (std::fabs(static_cast<double>(t.z.dx)) + std::fabs(static_cast<double>(t.z.dy))) +
      1.0;
  double lo = static_cast<double>(t.z.a) + ex + ey - size * 0x1p-18;
  if (!std::isfinite(lo)) return -1;
  if (lo <= 0.0) return 0;
  if (lo >= 1.0) lo = 1.0;
  const double scale = d.zfmt == PixelFormat::D24S8 ? 16777215.0 : 4294967295.0;
  return static_cast<int64_t>(std::floor(lo * scale)) - 1;
}

// Whether the triangle, nearest at z over the part of block (bx, by) it may draw, fails the
// depth test in every pixel there. A block's bound is read again only when it does not hide
// the triangle.
bool BlockHidden(const Draw& d, Coarse& k, int bx, int by, int64_t z) {
  const bool less = d.rs.zFunc == Compare::Less;
  const size_t i = static_cast<size_t>(by - k.by0) * static_cast<size_t>(k.across) +
                   static_cast<size_t>(bx - k.bx0);
  // A bound that hides the triangle is enough.
  if (k.known[i] == kBound && (less ? z >= k.zmax[i] : z > k.zmax[i])) return true;
  if (k.known[i] != kExact) {
    k.zmax[i] = ReadBlockMax(d, k, bx, by);
    k.known[i] = kExact;
    k.any = true;
  }
  return less ? z >= k.zmax[i] : z > k.zmax[i];
}

// Whether the triangle fails the depth test in every pixel of rows [ya, yb) of r (one row of
// blocks); the test stops at the first block that does not hide the triangle.
bool RowHidden(const Draw& d, const Tri& t, Coarse& k, const Bounds& r, int ya, int yb) {
  const int by = ya / Coarse::kBlock;
  for (int bx = r.x0 / Coarse::kBlock; bx <= (r.x1 - 1) / Coarse::kBlock; ++bx) {
    const int xa = std::max(bx * Coarse::kBlock, r.x0);
    const int xb = std::min(bx * Coarse::kBlock + Coarse::kBlock, r.x1);
    const int64_t z = NearestDepth(d, t, xa, ya, xb, yb);
    if (z < 0 || !BlockHidden(d, k, bx, by, z)) return false;
  }
  return true;
}

// The blocks of rows [ya, yb) of r whose known values already hide the triangle, marked in
// `bits` (a bit each from k.bx0; no block is read for it); whether there are any.
bool KnownHidden(const Draw& d, const Tri& t, const Coarse& k, const Bounds& r, int ya, int yb,
                 uint64_t* bits) {
  const int by = ya / Coarse::kBlock;
  const bool less = d.rs.zFunc == Compare::Less;
  bool some = false;
  std::fill_n(bits, static_cast<size_t>(k.across) / 64 + 1, uint64_t{0});
  const size_t row = static_cast<size_t>(by - k.by0) * static_cast<size_t>(k.across);
  for (int bx = r.x0 / Coarse::kBlock; bx <= (r.x1 - 1) / Coarse::kBlock; ++bx) {
    const size_t i = row + static_cast<size_t>(bx - k.bx0);
    if (k.known[i] == kUnknown) continue;
    const int xa = std::max(bx * Coarse::kBlock, r.x0);
    const int xb = std::min(bx * Coarse::kBlock + Coarse::kBlock, r.x1);
    const int64_t z = NearestDepth(d, t, xa, ya, xb, yb);
    if (z < 0 || !(less ? z >= k.zmax[i] : z > k.zmax[i])) continue;
    const int b = bx - k.bx0;
    bits[b / 64] |= uint64_t{1} << (b % 64);
    some = true;
  }
  return some;
}

// After a triangle over r: what its depth writes leave of the blocks' values.
void Written(const Draw& d, Coarse& k, const Bounds& r) {
  const uint8_t to = d.coarseTest ? kBound : kUnknown;  // passing depths are nearer
  for (int by = r.y0 / Coarse::kBlock; by <= (r.y1 - 1) / Coarse::kBlock; ++by) {
    uint8_t* row = k.known.data() + static_cast<size_t>(by - k.by0) * k.across;
    for (int bx = r.x0 / Coarse::kBlock; bx <= (r.x1 - 1) / Coarse::kBlock; ++bx)
      row[bx - k.bx0] = std::min(row[bx - k.bx0], to);
  }
}

}  // namespace

void DrawPrim(const Draw& d, const Prim& p, Chunk& c, int x0, int y0, int x1, int y1) {
  const Bounds r{std::max(x0, p.x0), std::max(y0, p.y0), std::min(x1, p.x1), std::min(y1, p.y1)};
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
  c.roomX1 = x1;
  Coarse* k = c.coarse != nullptr && c.coarse->on ? c.coarse : nullptr;
  switch (d.rs.fill) {
    case Fill::Solid:
      // Small triangles cost less to test pixel by pixel than block by block.
      if (k != nullptr && d.coarseTest && int64_t{r.x1 - r.x0} * (r.y1 - r.y0) >= kCoarseArea) {
        // Rows of blocks whose pixels all fail the depth test are left out; the rest go in
        // runs (a pixel's values do not depend on where its rows start). Loops that leave
        // out whole groups of pixels in hidden blocks take the rows of blocks one by one.
        if (d.wide && p.t.fill != nullptr && (p.t.fill == d.fast[4] || p.t.fill == d.fast[5])) {
          // Rows of blocks that some known block hides in part go alone, with their hidden
          // blocks marked; the others in runs.
          uint64_t* bits = k->rowHidden.data();
          int from = r.y0;
          for (int y = r.y0; y < r.y1;) {
            const int yb = std::min((y / Coarse::kBlock + 1) * Coarse::kBlock, r.y1);
            const bool hidden = RowHidden(d, p.t, *k, r, y, yb);
            if (hidden || KnownHidden(d, p.t, *k, r, y, yb, bits)) {
              if (y > from) FillSolid(d, p.t, c, Bounds{r.x0, from, r.x1, y}, p.X, p.Y);
              if (!hidden) {
                c.hidden = bits;
                c.hiddenBx0 = k->bx0;
                FillSolid(d, p.t, c, Bounds{r.x0, y, r.x1, yb}, p.X, p.Y);
                c.hidden = nullptr;
              }
              from = yb;
            }
            y = yb;
          }
          if (r.y1 > from) FillSolid(d, p.t, c, Bounds{r.x0, from, r.x1, r.y1}, p.X, p.Y);
        } else
        for (int y = r.y0; y < r.y1;) {
          const int from = y;
          for (; y < r.y1; y = std::min((y / Coarse::kBlock + 1) * Coarse::kBlock, r.y1))
            if (RowHidden(d, p.t, *k, r, y,
                          std::min((y / Coarse::kBlock + 1) * Coarse::kBlock, r.y1)))
              break;
          if (y > from) FillSolid(d, p.t, c, Bounds{r.x0, from, r.x1, y}, p.X, p.Y);
          if (y < r.y1) y = std::min((y / Coarse::kBlock + 1) * Coarse::kBlock, r.y1);
        }
      } else {
        FillSolid(d, p.t, c, r, p.X, p.Y);
      }
      break;
    case Fill::Wireframe:
      for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        Line(d, p.t, c, r, p.px[i], p.py[i], p.px[j], p.py[j]);
      }
      break;
    case Fill::Point:
      for (int i = 0; i < 3; ++i) Pixel(d, p.t, c, r, RoundPx(p.px[i]), RoundPx(p.py[i]));
      break;
  }
  if (k != nullptr && k->any && d.depthWrites) Written(d, *k, r);
}

void DrawTriangle(Draw& d, const Vtx& a, const Vtx& b, const Vtx& c) {
  if (!Finite(a) || !Finite(b) || !Finite(c)) return;
  if (InGuard(a) && InGuard(b) && InGuard(c)) {
    DrawInside(d, a, b, c, false);
    return;
  }
  const double cross = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                       (static_cast<double>(c.x) - a.x) * (static_cast<double>(b.y) - a.y);
  if (!std::isfinite(cross) || cross == 0.0) return;
  if (d.rs.cull == Cull::Clockwise && cross > 0) return;
  if (d.rs.cull == Cull::CounterClockwise && cross < 0) return;
  ++d.stats->triangles;
  Vtx bufA[kMaxClip], bufB[kMaxClip];
  bufA[0] = a;
  bufA[1] = b;
  bufA[2] = c;
  int n = 3;
  n = ClipSide(bufA, n, bufB, 0, -1.0f);
  n = ClipSide(bufB, n, bufA, 0, 1.0f);
  n = ClipSide(bufA, n, bufB, 1, -1.0f);
  n = ClipSide(bufB, n, bufA, 1, 1.0f);
  for (int i = 1; i + 1 < n; ++i) DrawInside(d, bufA[0], bufA[i], bufA[i + 1], true);
}

}  // namespace plat::gfx::raster
