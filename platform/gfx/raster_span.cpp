// Span phases of the software 3D device: interpolation, depth and stencil tests, texture
// sampling, stage combination, specular, fog, alpha test, blending and the colour write.
// Each phase loops over a chunk of a span; the variant is chosen once per draw call.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "platform/gfx/raster.h"
#include "platform/gfx/raster_pixel.h"
#include "platform/gfx/raster_simd.h"

namespace plat::gfx::raster {
namespace {

inline uint32_t ClampByte(float v) {
  v += 0.5f;
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint32_t>(v);
}

// ---- interpolation -------------------------------------------------------------------

void InterpW(const Tri& t, Chunk& c) {
  float r0 = Eval(t.rhw, t, c.from, c.y);
  const float d = t.rhw.dx;
  const int off = c.x - c.from;
  int i = 0;
#if defined(__SSE2__)
  // Four pixels a step with the scalar operations in the same order (w holds kChunk).
  {
    const __m128 r0v = _mm_set1_ps(r0);
    for (; i < c.n; i += 4) _mm_storeu_ps(c.w + i, PerspW4(PerspLinear4(r0v, d, Indices(i + off))));
  }
#endif
  for (; i < c.n; ++i) {
    float r = r0 + d * static_cast<float>(i + off);
    c.w[i] = r > 1e-30f ? 1.0f / r : 1e30f;
  }
}

inline bool In32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Colour steps of n pixels from x on row y: whether 32-bit stepping holds every value (start,
// end and step of each channel), and the start values.
inline bool ColourFits(const Tri& t, const Fix* q, int x, int y, int n, int32_t* v) {
  bool fits = true;
  for (int k = 0; k < 4; ++k) {
    const int64_t s = FixAt(q[k], t, x, y);
    fits &= In32(s) && q[k].dx > -(1 << 28) && q[k].dx < (1 << 28) &&
            In32(s + static_cast<int64_t>(n - 1) * q[k].dx);
    v[k] = static_cast<int32_t>(s);
  }
  return fits;
}

// Affine colour of n pixels from x on row y: each channel is its fixed-point value's integer
// part, bounded to 0..255. Four pixels a step; the last step may fill up to three slots past n.
void ColourRun(const Tri& t, const Fix* q, int x, int y, int n, uint32_t* out) {
  int32_t v[4];
  if (!ColourFits(t, q, x, y, n, v)) {
    for (int i = 0; i < n; ++i) {
      uint32_t p = 0;
      for (int k = 0; k < 4; ++k) {
        const int64_t c = (FixAt(q[k], t, x, y) + static_cast<int64_t>(i) * q[k].dx) >> 16;
        p |= static_cast<uint32_t>(std::clamp<int64_t>(c, 0, 255)) << (24 - 8 * k);
      }
      out[i] = p;
    }
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  // Lanes b, g, r, a; the saturating packs bound each channel to 0..255.
  const __m128i step = _mm_set_epi32(static_cast<int32_t>(q[0].dx), static_cast<int32_t>(q[1].dx),
                                     static_cast<int32_t>(q[2].dx), static_cast<int32_t>(q[3].dx));
  __m128i a0 = _mm_set_epi32(v[0], v[1], v[2], v[3]);
  __m128i a1 = _mm_add_epi32(a0, step);
  __m128i a2 = _mm_add_epi32(a1, step);
  __m128i a3 = _mm_add_epi32(a2, step);
  const __m128i step2 = _mm_add_epi32(step, step);
  const __m128i step4 = _mm_add_epi32(step2, step2);
  for (; i < n; i += 4) {
    const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(a0, 16), _mm_srai_epi32(a1, 16));
    const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(a2, 16), _mm_srai_epi32(a3, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    a0 = _mm_add_epi32(a0, step4);
    a1 = _mm_add_epi32(a1, step4);
    a2 = _mm_add_epi32(a2, step4);
    a3 = _mm_add_epi32(a3, step4);
  }
#endif
  for (; i < n; ++i) {
    uint32_t p = 0;
    for (int k = 0; k < 4; ++k)
      p |= static_cast<uint32_t>(
               std::clamp((v[k] + i * static_cast<int32_t>(q[k].dx)) >> 16, 0, 255))
           << (24 - 8 * k);
    out[i] = p;
  }
}

void InterpColour(const Tri& t, Chunk& c, const Plane* pl, const Fix* q, uint32_t* out) {
  if (!t.perspective) {
    ColourRun(t, q, c.x, c.y, c.n, out);
    return;
  }
  float s[4], d[4];
  for (int k = 0; k < 4; ++k) {
    s[k] = Eval(pl[k], t, c.from, c.y);
    d[k] = pl[k].dx;
  }
  const int off = c.x - c.from;
  int i = 0;
#if defined(__SSE2__)
  // Four pixels a step, each channel as ClampByte does it: NaN and below 0 give 0, 255 and
  // above 255, else the truncated value plus a half. out holds kChunk.
  {
    const __m128 base[4] = {_mm_set1_ps(s[0]), _mm_set1_ps(s[1]), _mm_set1_ps(s[2]),
                            _mm_set1_ps(s[3])};
    for (; i < c.n; i += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       PerspColour4(base, d, Indices(i + off), _mm_loadu_ps(c.w + i)));
  }
#endif
  for (; i < c.n; ++i) {
    const float fi = static_cast<float>(i + off), w = c.w[i];
    out[i] = ClampByte((s[0] + d[0] * fi) * w) << 24 | ClampByte((s[1] + d[1] * fi) * w) << 16 |
             ClampByte((s[2] + d[2] * fi) * w) << 8 | ClampByte((s[3] + d[3] * fi) * w);
  }
}

// The alpha channel alone (the fog factor when no specular colour is added), the other
// channels zero; alpha as InterpColour gives it.
void InterpAlpha(const Tri& t, Chunk& c, const Plane* pl, const Fix* q, uint32_t* out) {
  if (!t.perspective) {
    ColourRun(t, q, c.x, c.y, c.n, out);
    return;
  }
  const float s = Eval(pl[0], t, c.from, c.y), d = pl[0].dx;
  const int off = c.x - c.from;
  int i = 0;
#if defined(__SSE2__)
  {
    const __m128 sv = _mm_set1_ps(s);
    for (; i < c.n; i += 4)
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(out + i),
          _mm_slli_epi32(PerspByte4(sv, d, Indices(i + off), _mm_loadu_ps(c.w + i)), 24));
  }
#endif
  for (; i < c.n; ++i) out[i] = ClampByte((s + d * static_cast<float>(i + off)) * c.w[i]) << 24;
}

// Texel coordinates of a stage for one chunk, in 1/256 texel (offset by half a texel for
// bilinear filtering), reduced to one period for wrap and mirror and bounded otherwise.
struct Axis {
  bool periodic;
  int64_t mask, lo, hi;
};
Axis MakeAxis(Address a, int size) {
  const int64_t span = static_cast<int64_t>(size) * 256;
  return Axis{a == Address::Wrap || a == Address::Mirror,
              (a == Address::Mirror ? 2 * span : span) - 1, -512, span + 256};
}
template <bool Periodic>
inline int32_t Reduce(int64_t f, const Axis& ax) {
  if constexpr (Periodic)
    return static_cast<int32_t>(f & ax.mask);
  else
    return static_cast<int32_t>(std::clamp(f, ax.lo, ax.hi));
}
template <bool PU, bool PV>
void CoordsOf(const Sampler& s, const Fix& fu, const Fix& fv, const Tri& t, Chunk& c, int set) {
  const Plane& pu = t.uv[set][0];
  const Plane& pv = t.uv[set][1];
  const float scaleU = static_cast<float>(s.width) * 256.0f;
  const float scaleV = static_cast<float>(s.height) * 256.0f;
  const float bias = s.linear ? -128.0f : 0.0f;
  const Axis axU = MakeAxis(s.au, s.width), axV = MakeAxis(s.av, s.height);
  if (t.perspective) {
    const float u0 = Eval(pu, t, c.from, c.y), du = pu.dx;
    const float v0 = Eval(pv, t, c.from, c.y), dv = pv.dx;
    const int off = c.x - c.from;
    auto one = [&](int i) {
      const float fi = static_cast<float>(i + off);
      c.su[i] = Reduce<PU>(Fixed8((u0 + du * fi) * c.w[i], scaleU, bias), axU);
      c.sv[i] = Reduce<PV>(Fixed8((v0 + dv * fi) * c.w[i], scaleV, bias), axV);
    };
    int i = 0;
#if defined(__SSE2__)
    // Four pixels a step with the scalar float operations in the same order; a group with a
    // value beyond 32 bits (or NaN) on a wrapped axis takes the scalar way. The chunk arrays
    // hold kChunk, so the last step may pass n.
    auto axis = [&](float a0, float da, float scale, const Axis& ax, bool periodic, __m128 fi,
                    __m128 w, __m128i& out) {
      const __m128 t = _mm_mul_ps(PerspLinear4(_mm_set1_ps(a0), da, fi), w);
      if (periodic) return PerspWrapped4(t, scale, bias, static_cast<int32_t>(ax.mask), out);
      // The bounds are whole numbers, so bounding first floors to the same.
      __m128 v = _mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(scale)), _mm_set1_ps(bias));
      v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(static_cast<float>(ax.lo))),
                     _mm_set1_ps(static_cast<float>(ax.hi)));
      __m128i f = _mm_cvttps_epi32(v);
      out = _mm_add_epi32(f, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(f), v)));  // floor
      return true;
    };
    for (; i < c.n; i += 4) {
      const __m128 fi = Indices(i + off), w = _mm_loadu_ps(c.w + i);
      __m128i su, sv;
      if (axis(u0, du, scaleU, axU, PU, fi, w, su) && axis(v0, dv, scaleV, axV, PV, fi, w, sv)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.su + i), su);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.sv + i), sv);
      } else {
        for (int k = i; k < i + 4; ++k) one(k);
      }
    }
#endif
    for (; i < c.n; ++i) one(i);
    return;
  }
  const int64_t u = FixAt(fu, t, c.x, c.y), du = fu.dx;
  const int64_t v = FixAt(fv, t, c.x, c.y), dv = fv.dx;
  int i = 0;
#if defined(__SSE2__)
  if constexpr (PU && PV) {
    // Four pixels a step in 64-bit lanes; the masks keep bits below 2^31 only, so a logical
    // shift gives the bits the arithmetic one would. The last step may fill up to three
    // slots past n (su and sv hold kChunk).
    const uint64_t uu = static_cast<uint64_t>(u), ud = static_cast<uint64_t>(du);
    const uint64_t vu = static_cast<uint64_t>(v), vd = static_cast<uint64_t>(dv);
    auto pair = [](uint64_t a, uint64_t b) {
      return _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a));
    };
    __m128i u01 = pair(uu, uu + ud), u23 = pair(uu + 2 * ud, uu + 3 * ud);
    __m128i v01 = pair(vu, vu + vd), v23 = pair(vu + 2 * vd, vu + 3 * vd);
    const __m128i su4 = pair(4 * ud, 4 * ud), sv4 = pair(4 * vd, 4 * vd);
    const __m128i mu = pair(static_cast<uint64_t>(axU.mask), static_cast<uint64_t>(axU.mask));
    const __m128i mv = pair(static_cast<uint64_t>(axV.mask), static_cast<uint64_t>(axV.mask));
    auto lanes = [](__m128i lo, __m128i hi, __m128i m) {
      const __m128i a =
          _mm_shuffle_epi32(_mm_and_si128(_mm_srli_epi64(lo, 16), m), _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i b =
          _mm_shuffle_epi32(_mm_and_si128(_mm_srli_epi64(hi, 16), m), _MM_SHUFFLE(3, 1, 2, 0));
      return _mm_unpacklo_epi64(a, b);
    };
    for (; i < c.n; i += 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c.su + i), lanes(u01, u23, mu));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c.sv + i), lanes(v01, v23, mv));
      u01 = _mm_add_epi64(u01, su4);
      u23 = _mm_add_epi64(u23, su4);
      v01 = _mm_add_epi64(v01, sv4);
      v23 = _mm_add_epi64(v23, sv4);
    }
  }
#endif
  for (; i < c.n; ++i) {
    c.su[i] = Reduce<PU>((u + du * i) >> 16, axU);
    c.sv[i] = Reduce<PV>((v + dv * i) >> 16, axV);
  }
}

void Coords(const Sampler& s, const Fix& fu, const Fix& fv, const Tri& t, Chunk& c, int set) {
  const bool pu = s.au == Address::Wrap || s.au == Address::Mirror;
  const bool pv = s.av == Address::Wrap || s.av == Address::Mirror;
  if (pu && pv)
    CoordsOf<true, true>(s, fu, fv, t, c, set);
  else if (pu)
    CoordsOf<true, false>(s, fu, fv, t, c, set);
  else if (pv)
    CoordsOf<false, true>(s, fu, fv, t, c, set);
  else
    CoordsOf<false, false>(s, fu, fv, t, c, set);
}

// ---- depth and stencil ---------------------------------------------------------------

template <PixelFormat F>
inline uint32_t DepthValue(float z) {
  z = std::max(0.0f, std::min(1.0f, z));  // NaN goes to 1
  if constexpr (F == PixelFormat::D16) {
    return static_cast<uint32_t>(static_cast<int32_t>(z * 65535.0f + 0.5f));
  } else if constexpr (F == PixelFormat::D24S8) {
    return static_cast<uint32_t>(static_cast<double>(z) * 16777215.0 + 0.5);
  } else {
    return static_cast<uint32_t>(
        std::min(static_cast<double>(z) * 4294967295.0 + 0.5, 4294967295.0));
  }
}

template <Compare F>
inline bool Passes(uint32_t v, uint32_t ref) {
  if constexpr (F == Compare::Always) return true;
  if constexpr (F == Compare::Less) return v < ref;
  if constexpr (F == Compare::LessEqual) return v <= ref;
  if constexpr (F == Compare::Equal) return v == ref;
  if constexpr (F == Compare::GreaterEqual) return v >= ref;
  if constexpr (F == Compare::Greater) return v > ref;
  return false;
}

inline bool PassesRt(Compare f, uint32_t v, uint32_t ref) {
  switch (f) {
    case Compare::Always:
      return true;
    case Compare::Less:
      return v < ref;
    case Compare::LessEqual:
      return v <= ref;
    case Compare::Equal:
      return v == ref;
    case Compare::GreaterEqual:
      return v >= ref;
    case Compare::Greater:
      return v > ref;
  }
  return false;
}

template <PixelFormat F>
inline uint32_t LoadDepth(const uint8_t* row, int x) {
  if constexpr (F == PixelFormat::D16) {
    uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    return v;
  } else {
    uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    if constexpr (F == PixelFormat::D24S8) v &= 0xFFFFFF;
    return v;
  }
}

template <PixelFormat F>
inline void StoreDepth(uint8_t* row, int x, uint32_t z) {
  if constexpr (F == PixelFormat::D16) {
    uint16_t v = static_cast<uint16_t>(z);
    std::memcpy(row + 2 * x, &v, 2);
  } else if constexpr (F == PixelFormat::D24S8) {
    uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    v = (v & 0xFF000000u) | (z & 0xFFFFFF);
    std::memcpy(row + 4 * x, &v, 4);
  } else {
    std::memcpy(row + 4 * x, &z, 4);
  }
}

void ComputeZ(const Tri& t, Chunk& c) {
  const float z0 = Eval(t.z, t, c.x, c.y), dz = t.z.dx;
  for (int i = 0; i < c.n; ++i) c.z[i] = z0 + dz * static_cast<float>(i);
}

void TestNone(const Draw&, const Tri&, Chunk& c) {
  std::memset(c.live, 1, static_cast<size_t>(c.n));
  c.any = true;
}

constexpr int64_t kTop16 = int64_t{65536} << 24;

// D16 depths of n pixels from x on row y are all in range, so no value needs a bound.
inline bool DepthFits16(const Tri& t, int x, int y, int n, int64_t& v0) {
  v0 = FixAt(t.zq, t, x, y);
  const int64_t e = v0 + static_cast<int64_t>(n - 1) * t.zq.dx;
  return v0 >= 0 && v0 < kTop16 && e >= 0 && e < kTop16;
}

// D16 depths of n pixels from x on row y: the fixed-point value's integer part, bounded to
// the depth range. Four pixels a step; the last step may fill up to three slots past n.
void DepthRun16(const Tri& t, int x, int y, int n, uint32_t* zv) {
  int64_t v0;
  const int64_t dz = t.zq.dx;
  if (!DepthFits16(t, x, y, n, v0)) {
    for (int i = 0; i < n; ++i)
      zv[i] = static_cast<uint32_t>(std::clamp<int64_t>((v0 + i * dz) >> 24, 0, 65535));
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  // Two pixels per register in 64-bit lanes; the values are not negative, so logical shifts
  // serve.
  __m128i a01 = _mm_set_epi64x(v0 + dz, v0), a23 = _mm_set_epi64x(v0 + 3 * dz, v0 + 2 * dz);
  const __m128i step4 = _mm_set1_epi64x(4 * dz);
  for (; i < n; i += 4) {
    const __m128i lo = _mm_shuffle_epi32(_mm_srli_epi64(a01, 24), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i hi = _mm_shuffle_epi32(_mm_srli_epi64(a23, 24), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(zv + i), _mm_unpacklo_epi64(lo, hi));
    a01 = _mm_add_epi64(a01, step4);
    a23 = _mm_add_epi64(a23, step4);
  }
#endif
  for (; i < n; ++i) zv[i] = static_cast<uint32_t>((v0 + i * dz) >> 24);
}

#if defined(__SSE2__)
// The depth test of four pixels (values below 2^31, so signed compares order them): their live
// flags into live, and the flags as one word.
template <Compare F>
inline int32_t Passes4(__m128i z, __m128i stored, uint8_t* live) {
  const __m128i all = _mm_cmpeq_epi32(z, z);
  __m128i m;
  if constexpr (F == Compare::Always)
    m = all;
  else if constexpr (F == Compare::Less)
    m = _mm_cmplt_epi32(z, stored);
  else if constexpr (F == Compare::LessEqual)
    m = _mm_xor_si128(_mm_cmpgt_epi32(z, stored), all);
  else if constexpr (F == Compare::Equal)
    m = _mm_cmpeq_epi32(z, stored);
  else if constexpr (F == Compare::GreaterEqual)
    m = _mm_xor_si128(_mm_cmplt_epi32(z, stored), all);
  else if constexpr (F == Compare::Greater)
    m = _mm_cmpgt_epi32(z, stored);
  else
    m = _mm_setzero_si128();
  const __m128i m16 = _mm_packs_epi32(m, m);
  const int32_t word =
      _mm_cvtsi128_si32(_mm_and_si128(_mm_packs_epi16(m16, m16), _mm_set1_epi8(1)));
  std::memcpy(live, &word, 4);
  return word;
}
#endif

template <PixelFormat ZF, Compare F>
void TestDepth(const Draw& d, const Tri& t, Chunk& c) {
  const uint8_t* row = d.zbits + static_cast<ptrdiff_t>(c.y) * d.zpitch;
  if constexpr (ZF == PixelFormat::D16) {
    // 24.8 fixed point; the ends are bounded to the depth range, so all between them are.
    const uint8_t* zrow = row + 2 * c.x;
    DepthRun16(t, c.x, c.y, c.n, c.zv);
    uint8_t any = 0;
    int i = 0;
#if defined(__SSE2__)
    // Four pixels a step while whole groups fit the row; depths are 0..65535, so signed
    // 32-bit compares order them as unsigned ones would.
    {
      const __m128i zero = _mm_setzero_si128();
      int anyMask = 0;
      for (; i + 4 <= c.n; i += 4) {
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.zv + i));
        const __m128i s = _mm_unpacklo_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(zrow + 2 * i)), zero);
        const int32_t word = Passes4<F>(z, s, c.live + i);
        anyMask |= word;
      }
      any = anyMask != 0 ? 1 : 0;
    }
#endif
    for (; i < c.n; ++i) {
      uint16_t stored;
      std::memcpy(&stored, zrow + 2 * i, 2);
      const uint8_t pass = Passes<F>(c.zv[i], stored) ? 1 : 0;
      c.live[i] = pass;
      any |= pass;
    }
    c.any = any != 0;
    return;
  }
  ComputeZ(t, c);
  uint8_t any = 0;
  int i = 0;
#if defined(__SSE2__)
  if constexpr (ZF == PixelFormat::D24S8) {
    // Four pixels a step while whole groups fit the row, as DepthValue and LoadDepth do it;
    // depths are below 2^24, so signed compares order them.
    const __m128 zero = _mm_setzero_ps(), unit = _mm_set1_ps(1.0f);
    const __m128d scale = _mm_set1_pd(16777215.0), half = _mm_set1_pd(0.5);
    const __m128i low24 = _mm_set1_epi32(0xFFFFFF);
    int anyMask = 0;
    for (; i + 4 <= c.n; i += 4) {
      // Bounded to 0..1 with NaN going to 1: min_ps(z, 1) gives z only when z < 1.
      const __m128 zs = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(c.z + i), unit), zero);
      const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(zs), scale), half));
      const __m128i hi = _mm_cvttpd_epi32(
          _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(zs, zs)), scale), half));
      const __m128i z = _mm_unpacklo_epi64(lo, hi);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c.zv + i), z);
      const __m128i stored = _mm_and_si128(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * (c.x + i))), low24);
      const int32_t word = Passes4<F>(z, stored, c.live + i);
      anyMask |= word;
    }
    any = anyMask != 0 ? 1 : 0;
  }
#endif
  for (; i < c.n; ++i) {
    const uint32_t z = DepthValue<ZF>(c.z[i]);
    c.zv[i] = z;
    const uint8_t pass = Passes<F>(z, LoadDepth<ZF>(row, c.x + i)) ? 1 : 0;
    c.live[i] = pass;
    any |= pass;
  }
  c.any = any != 0;
}

#if defined(__SSE2__)
// Lanes of the live flags of eight pixels as 16-bit masks.
inline __m128i LiveMask16(const uint8_t* live) {
  const __m128i z = _mm_setzero_si128();
  return _mm_cmpgt_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(live)), z), z);
}
// Writes the live lanes of v over eight 16-bit values at p.
inline void StoreLive16(uint8_t* p, __m128i v, __m128i mask) {
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm_or_si128(_mm_and_si128(mask, v), _mm_andnot_si128(mask, old)));
}
#endif

template <PixelFormat ZF>
void StoreDepthLive(const Draw& d, const Tri&, Chunk& c) {
  uint8_t* row = d.zbits + static_cast<ptrdiff_t>(c.y) * d.zpitch;
  int i = 0;
#if defined(__SSE2__)
  if constexpr (ZF == PixelFormat::D16) {
    uint8_t* zrow = row + 2 * c.x;
    for (; i + 8 <= c.n; i += 8) {
      const __m128i z = Pack16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c.zv + i)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.zv + i + 4)));
      StoreLive16(zrow + 2 * i, z, LiveMask16(c.live + i));
    }
  }
#endif
#if defined(__SSE2__)
  if constexpr (ZF == PixelFormat::D24S8) {
    // Four pixels a step while whole groups fit the row; the stencil bits stay.
    const __m128i low24 = _mm_set1_epi32(0xFFFFFF), z8 = _mm_setzero_si128();
    for (; i + 4 <= c.n; i += 4) {
      uint8_t* p = row + 4 * (c.x + i);
      const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.zv + i));
      int32_t word;
      std::memcpy(&word, c.live + i, 4);
      const __m128i live = _mm_cmpgt_epi32(
          _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), z8), z8), z8);
      const __m128i mask = _mm_and_si128(live, low24);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                       _mm_or_si128(_mm_and_si128(mask, z), _mm_andnot_si128(mask, old)));
    }
  }
#endif
  for (; i < c.n; ++i)
    if (c.live[i]) StoreDepth<ZF>(row, c.x + i, c.zv[i]);
}

void StoreNothing(const Draw&, const Tri&, Chunk&) {}

// Generic depth/stencil test: status per pixel, live = passed (or all, when shading all).
template <PixelFormat ZF>
void TestStencil(const Draw& d, const Tri& t, Chunk& c) {
  ComputeZ(t, c);
  const uint8_t* row = d.zbits + static_cast<ptrdiff_t>(c.y) * d.zpitch;
  const RenderState& rs = d.rs;
  const bool hasStencil = ZF == PixelFormat::D24S8 && rs.stencilEnable;
  const uint32_t ref = rs.stencilRef & rs.stencilMask & 0xFF;
  for (int i = 0; i < c.n; ++i) {
    uint8_t s = 2;
    if (hasStencil) {
      uint32_t word;
      std::memcpy(&word, row + 4 * (c.x + i), 4);
      const uint32_t sv = (word >> 24) & rs.stencilMask;
      if (!PassesRt(rs.stencilFunc, ref, sv)) s = 0;
    }
    const uint32_t z = DepthValue<ZF>(c.z[i]);
    c.zv[i] = z;
    if (s == 2 && rs.zEnable && !PassesRt(rs.zFunc, z, LoadDepth<ZF>(row, c.x + i))) s = 1;
    c.status[i] = s;
    c.live[i] = d.shadeAll ? 1 : (s == 2);
  }
  bool any = false;
  for (int i = 0; i < c.n; ++i) any |= c.live[i] != 0;
  c.any = any;
}

template <PixelFormat ZF>
void StoreStencil(const Draw& d, const Tri&, Chunk& c) {
  uint8_t* row = d.zbits + static_cast<ptrdiff_t>(c.y) * d.zpitch;
  const RenderState& rs = d.rs;
  const bool hasStencil = ZF == PixelFormat::D24S8 && rs.stencilEnable;
  const uint32_t wmask = (rs.stencilWriteMask & 0xFF) << 24;
  const uint32_t refBits = (rs.stencilRef & 0xFF) << 24;
  for (int i = 0; i < c.n; ++i) {
    const uint8_t s = c.status[i];
    // A pixel the alpha test killed changes nothing. Pixels that failed the depth or stencil
    // test were alpha tested only when shading all.
    if (!c.live[i] && (s == 2 || d.shadeAll)) continue;
    if (hasStencil) {
      const StencilOp op = s == 0 ? rs.stencilFail : s == 1 ? rs.stencilZFail : rs.stencilPass;
      if (op == StencilOp::Replace) {
        uint32_t word;
        std::memcpy(&word, row + 4 * (c.x + i), 4);
        word = (word & ~wmask) | (refBits & wmask);
        std::memcpy(row + 4 * (c.x + i), &word, 4);
      }
    }
    if (s == 2 && rs.zEnable && rs.zWrite) StoreDepth<ZF>(row, c.x + i, c.zv[i]);
    c.live[i] = s == 2;
  }
}

// ---- texture sampling ------------------------------------------------------------------

// Texel index on an axis from a reduced coordinate's integer part.
template <Address A>
inline int Index(int32_t i, int size, bool& outside) {
  if constexpr (A == Address::Wrap) {
    return i & (size - 1);
  } else if constexpr (A == Address::Mirror) {
    const int m = i & (2 * size - 1);
    return m < size ? m : 2 * size - 1 - m;
  } else if constexpr (A == Address::Clamp) {
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
  } else {
    if (i < 0 || i >= size) {
      outside = true;
      return 0;
    }
    return i;
  }
}

inline uint32_t Lerp8(uint32_t a, uint32_t b, uint32_t f) {
  const uint32_t g = 256 - f;
  const uint32_t rb = (((a & 0xFF00FF) * g + (b & 0xFF00FF) * f + 0x800080) >> 8) & 0xFF00FF;
  const uint32_t ag =
      (((a >> 8) & 0xFF00FF) * g + ((b >> 8) & 0xFF00FF) * f + 0x800080) & 0xFF00FF00;
  return rb | ag;
}

// The four texels of a bilinear tap blended by u then v, as Lerp8 would, two texels a step.
inline uint32_t Bilerp(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t wu,
                       uint32_t wv) {
#if defined(__SSE2__)
  const __m128i z = _mm_setzero_si128();
  const __m128i a = _mm_unpacklo_epi8(
      _mm_cvtsi64_si128(static_cast<long long>(static_cast<uint64_t>(t01) << 32 | t00)), z);
  const __m128i b = _mm_unpacklo_epi8(
      _mm_cvtsi64_si128(static_cast<long long>(static_cast<uint64_t>(t11) << 32 | t10)), z);
  const __m128i round = _mm_set1_epi16(128);
  const __m128i fu = _mm_set1_epi16(static_cast<short>(wu));
  const __m128i gu = _mm_set1_epi16(static_cast<short>(256 - wu));
  const __m128i rows = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, gu), _mm_mullo_epi16(b, fu)), round), 8);
  const short g = static_cast<short>(256 - wv), f = static_cast<short>(wv);
  const __m128i h = _mm_mullo_epi16(rows, _mm_set_epi16(f, f, f, f, g, g, g, g));
  const __m128i sum =
      _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(h, _mm_srli_si128(h, 8)), round), 8);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, z)));
#else
  return Lerp8(Lerp8(t00, t10, wu), Lerp8(t01, t11, wu), wv);
#endif
}

#if defined(__SSE2__)
inline void Bilerp4(const uint32_t (*q)[4], const int32_t* su, const int32_t* sv, uint32_t* out) {
  auto at = [](const void* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   Bilerp4(at(q[0]), at(q[1]), at(q[2]), at(q[3]), at(su), at(sv)));
}
#endif

template <Address AU, Address AV, bool Linear>
void Sample(const Sampler& s, const int32_t* su, const int32_t* sv, uint32_t* out, int n) {
  constexpr bool kBorder = AU == Address::Border || AV == Address::Border;
  const uint32_t* tx = s.texels;
  const int w = s.width, h = s.height, sh = s.shiftW;
  int i = 0;
#if defined(__SSE2__)
  if constexpr (Linear && AU == Address::Wrap && AV == Address::Wrap) {
    for (; i + 4 <= n; i += 4)
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(out + i),
          SampleWrap4<true>(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(su + i)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(sv + i))));
  } else if constexpr (Linear) {
    for (; i + 4 <= n; i += 4) {
      alignas(16) uint32_t q[4][4];
      for (int k = 0; k < 4; ++k) {
        const int32_t iu = su[i + k] >> 8, iv = sv[i + k] >> 8;
        bool ou0 = false, ou1 = false, ov0 = false, ov1 = false;
        const int x0 = Index<AU>(iu, w, ou0), x1 = Index<AU>(iu + 1, w, ou1);
        const int y0 = Index<AV>(iv, h, ov0), y1 = Index<AV>(iv + 1, h, ov1);
        const uint32_t* r0 = tx + (y0 << sh);
        const uint32_t* r1 = tx + (y1 << sh);
        q[0][k] = r0[x0];
        q[1][k] = r0[x1];
        q[2][k] = r1[x0];
        q[3][k] = r1[x1];
        if constexpr (kBorder) {
          if (ou0 || ov0) q[0][k] = s.border;
          if (ou1 || ov0) q[1][k] = s.border;
          if (ou0 || ov1) q[2][k] = s.border;
          if (ou1 || ov1) q[3][k] = s.border;
        }
      }
      Bilerp4(q, su + i, sv + i, out + i);
    }
  }
#endif
  for (; i < n; ++i) {
    const int32_t iu = su[i] >> 8, iv = sv[i] >> 8;
    if constexpr (!Linear) {
      bool outside = false;
      const int x = Index<AU>(iu, w, outside);
      const int y = Index<AV>(iv, h, outside);
      if constexpr (kBorder)
        out[i] = outside ? s.border : tx[(y << sh) + x];
      else
        out[i] = tx[(y << sh) + x];
    } else {
      bool ou0 = false, ou1 = false, ov0 = false, ov1 = false;
      const int x0 = Index<AU>(iu, w, ou0), x1 = Index<AU>(iu + 1, w, ou1);
      const int y0 = Index<AV>(iv, h, ov0), y1 = Index<AV>(iv + 1, h, ov1);
      const uint32_t* r0 = tx + (y0 << sh);
      const uint32_t* r1 = tx + (y1 << sh);
      uint32_t t00 = r0[x0], t10 = r0[x1], t01 = r1[x0], t11 = r1[x1];
      if constexpr (kBorder) {
        if (ou0 || ov0) t00 = s.border;
        if (ou1 || ov0) t10 = s.border;
        if (ou0 || ov1) t01 = s.border;
        if (ou1 || ov1) t11 = s.border;
      }
      const uint32_t wu = static_cast<uint32_t>(su[i] & 255),
                     wv = static_cast<uint32_t>(sv[i] & 255);
      out[i] = Bilerp(t00, t10, t01, t11, wu, wv);
    }
  }
}

// Index: u address mode, v address mode, linear filtering.
constexpr int kAddresses = static_cast<int>(kAddressCount);
constexpr int kFilters = static_cast<int>(kFilterCount);
constexpr size_t SampleIndex(Address au, Address av, bool linear) {
  return static_cast<size_t>((static_cast<int>(au) * kAddresses + static_cast<int>(av)) * kFilters +
                             (linear ? 1 : 0));
}
template <int I>
constexpr SampleFn SampleAt() {
  constexpr Address au = static_cast<Address>(I / (kAddresses * kFilters));
  constexpr Address av = static_cast<Address>((I / kFilters) % kAddresses);
  static_assert(SampleIndex(au, av, (I % kFilters) == 1) == I);
  return &Sample<au, av, (I % kFilters) == 1>;
}
template <int... I>
constexpr auto MakeSampleTable(std::integer_sequence<int, I...>) {
  return std::array<SampleFn, sizeof...(I)>{SampleAt<I>()...};
}
constexpr auto kSampleTable =
    MakeSampleTable(std::make_integer_sequence<int, kAddresses * kAddresses * kFilters>{});
static_assert(SampleIndex(Address::Border, Address::Border, true) + 1 == kSampleTable.size());

// ---- stage combination ---------------------------------------------------------------

template <TextureOp Op>
inline uint32_t Channel(uint32_t a, uint32_t b, uint32_t ta) {
  if constexpr (Op == TextureOp::SelectArg1) return a;
  if constexpr (Op == TextureOp::SelectArg2) return b;
  if constexpr (Op == TextureOp::Modulate) return Div255(a * b);
  if constexpr (Op == TextureOp::Modulate2x) return std::min<uint32_t>(255, Div255(2 * a * b));
  if constexpr (Op == TextureOp::Add) return std::min<uint32_t>(255, a + b);
  if constexpr (Op == TextureOp::BlendTextureAlpha) return Div255(a * ta + b * (255 - ta));
  return b;  // Disable: the current value
}

struct CombineArgs {
  const uint32_t* c1;
  const uint32_t* c2;
  const uint32_t* a1;
  const uint32_t* a2;
  const uint32_t* tex;
  const uint32_t* cur;
  uint32_t* out;
  int n;
};
using CombineFn = void (*)(const CombineArgs&);

template <TextureOp COp, TextureOp AOp>
void Combine(const CombineArgs& a) {
  for (int i = 0; i < a.n; ++i) {
    const uint32_t c1 = a.c1[i], c2 = a.c2[i], ta = a.tex[i] >> 24;
    uint32_t r = 0;
    for (int sh = 0; sh <= 16; sh += 8)
      r |= Channel<COp>((c1 >> sh) & 255, (c2 >> sh) & 255, ta) << sh;
    uint32_t al;
    if constexpr (AOp == TextureOp::Disable)
      al = a.cur[i] >> 24;
    else
      al = Channel<AOp>(a.a1[i] >> 24, a.a2[i] >> 24, ta);
    a.out[i] = r | al << 24;
  }
}

// Modulate of colour and alpha by the same arguments: two channels per product.
void CombineModulate4(const CombineArgs& a) {
  int i = 0;
#if defined(__SSE2__)
  // Two pixels a step: round(x * y / 255) as (t + (t >> 8)) >> 8 with t = x * y + 128, exact
  // for 8-bit x and y.
  const __m128i z = _mm_setzero_si128(), round = _mm_set1_epi16(128);
  // Four pixels a step; the arguments and the result are chunk arrays (kChunk long), so the
  // last step may read and fill up to three slots past n.
  for (; i < a.n; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.c1 + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.c2 + i));
    const __m128i tl =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(y, z)), round);
    const __m128i th =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, z), _mm_unpackhi_epi8(y, z)), round);
    const __m128i ql = _mm_srli_epi16(_mm_add_epi16(tl, _mm_srli_epi16(tl, 8)), 8);
    const __m128i qh = _mm_srli_epi16(_mm_add_epi16(th, _mm_srli_epi16(th, 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a.out + i), _mm_packus_epi16(ql, qh));
  }
  for (; i + 2 <= a.n; i += 2) {
    const __m128i x =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a.c1 + i)), z);
    const __m128i y =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a.c2 + i)), z);
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), round);
    const __m128i q = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a.out + i), _mm_packus_epi16(q, z));
  }
#endif
  for (; i < a.n; ++i) {
    const uint32_t x = a.c1[i], y = a.c2[i];
    uint32_t r = 0;
    for (int sh = 0; sh <= 24; sh += 8) r |= Div255(((x >> sh) & 255) * ((y >> sh) & 255)) << sh;
    a.out[i] = r;
  }
}

constexpr int kOps = static_cast<int>(kCombinedOpCount);  // Disable .. BlendTextureAlpha
static_assert(static_cast<int>(TextureOp::BlendTextureAlpha) + 1 == kOps);
template <int I>
constexpr CombineFn CombineAt() {
  return &Combine<static_cast<TextureOp>(I / kOps), static_cast<TextureOp>(I % kOps)>;
}
template <int... I>
constexpr auto MakeCombineTable(std::integer_sequence<int, I...>) {
  return std::array<CombineFn, sizeof...(I)>{CombineAt<I>()...};
}
constexpr auto kCombineTable = MakeCombineTable(std::make_integer_sequence<int, kOps * kOps>{});
static_assert(kCombineTable.size() == kCombinedOpCount * kCombinedOpCount);

// ---- specular, fog, alpha test -------------------------------------------------------

template <bool Spec, bool Fog>
void SpecFog(const Draw& d, Chunk& c) {
  const uint32_t fog = d.rs.fogColour;
  int i = 0;
#if defined(__SSE2__)
  {
    // Four pixels a step; col and spec hold kChunk, so the last step may pass n. The colour
    // channels saturate as the scalar sums do; alpha stays.
    const __m128i fogColour = _mm_set1_epi32(static_cast<int32_t>(fog));
    const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    for (; i < c.n; i += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.col + i));
      const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.spec + i));
      __m128i m = p;
      if constexpr (Spec) m = _mm_adds_epu8(m, f);
      if constexpr (Fog) m = Mix4(m, fogColour, f);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c.col + i),
                       _mm_or_si128(_mm_and_si128(alpha, p), _mm_andnot_si128(alpha, m)));
    }
  }
#endif
  for (; i < c.n; ++i) {
    uint32_t p = c.col[i];
    const uint32_t s = c.spec[i];
    if constexpr (Spec) {
      uint32_t r = p & 0xFF000000u;
      for (int sh = 0; sh <= 16; sh += 8)
        r |= std::min<uint32_t>(255, ((p >> sh) & 255) + ((s >> sh) & 255)) << sh;
      p = r;
    }
    if constexpr (Fog) {
      const uint32_t f = s >> 24, g = 255 - f;
      uint32_t r = p & 0xFF000000u;
      for (int sh = 0; sh <= 16; sh += 8)
        r |= Div255(((p >> sh) & 255) * f + ((fog >> sh) & 255) * g) << sh;
      p = r;
    }
    c.col[i] = p;
  }
}

template <Compare F>
void AlphaTest(uint32_t ref, Chunk& c) {
  for (int i = 0; i < c.n; ++i) c.live[i] &= Passes<F>(c.col[i] >> 24, ref) ? 1 : 0;
}

// ---- blending and the colour write ---------------------------------------------------

template <PixelFormat CF>
inline uint32_t LoadColour(const uint8_t* row, int x) {
  if constexpr (CF == PixelFormat::X8R8G8B8) {
    uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    return v | 0xFF000000u;
  } else {
    uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    return CF == PixelFormat::R5G6B5 ? From565(v) : From555(v);
  }
}

template <PixelFormat CF>
inline void StoreColour(uint8_t* row, int x, uint32_t c) {
  if constexpr (CF == PixelFormat::X8R8G8B8) {
    const uint32_t v = c | 0xFF000000u;
    std::memcpy(row + 4 * x, &v, 4);
  } else {
    const uint16_t v = static_cast<uint16_t>(CF == PixelFormat::R5G6B5 ? To565(c) : To555(c));
    std::memcpy(row + 2 * x, &v, 2);
  }
}

template <BlendFactor F>
inline uint32_t FactorOf(uint32_t srcCh, uint32_t dstCh, uint32_t srcA) {
  if constexpr (F == BlendFactor::Zero) return 0;
  if constexpr (F == BlendFactor::One) return 255;
  if constexpr (F == BlendFactor::SrcColor) return srcCh;
  if constexpr (F == BlendFactor::SrcAlpha) return srcA;
  if constexpr (F == BlendFactor::InvSrcAlpha) return 255 - srcA;
  if constexpr (F == BlendFactor::DestColor) return dstCh;
  return 0;
}

template <PixelFormat CF, bool Blend, BlendFactor S, BlendFactor D>
void Write(const Draw& d, const Tri&, Chunk& c) {
  uint8_t* row = d.cbits + static_cast<ptrdiff_t>(c.y) * d.cpitch;
  uint64_t written = 0;
  int i = 0;
#if defined(__SSE2__)
  if constexpr (!Blend && CF != PixelFormat::X8R8G8B8) {
    // Eight pixels a step while whole groups fit the row; live flags are 0 or 1.
    uint8_t* crow = row + 2 * c.x;
    const __m128i m5 = _mm_set1_epi32(0x1F);
    const __m128i mG = _mm_set1_epi32(CF == PixelFormat::R5G6B5 ? 0x07E0 : 0x03E0);
    const __m128i mR = _mm_set1_epi32(CF == PixelFormat::R5G6B5 ? 0xF800 : 0x7C00);
    auto pack = [&](__m128i p) {
      if constexpr (CF == PixelFormat::R5G6B5)
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), mR),
                                         _mm_and_si128(_mm_srli_epi32(p, 5), mG)),
                            _mm_and_si128(_mm_srli_epi32(p, 3), m5));
      else
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 9), mR),
                                         _mm_and_si128(_mm_srli_epi32(p, 6), mG)),
                            _mm_and_si128(_mm_srli_epi32(p, 3), m5));
    };
    for (; i + 8 <= c.n; i += 8) {
      const __m128i v =
          Pack16(pack(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c.col + i))),
                 pack(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c.col + i + 4))));
      StoreLive16(crow + 2 * i, v, LiveMask16(c.live + i));
    }
    for (int k = 0; k < i; ++k) written += c.live[k];
  }
  if constexpr (Blend && CF == PixelFormat::R5G6B5 && S == BlendFactor::SrcAlpha &&
                D == BlendFactor::InvSrcAlpha) {
    // Eight pixels a step in 16-bit lanes: the weights add up to 255, so every sum fits.
    uint8_t* crow = row + 2 * c.x;
    const __m128i lo8 = _mm_set1_epi16(0xFF), k255 = _mm_set1_epi16(255),
                  round = _mm_set1_epi16(128);
    const __m128i m5 = _mm_set1_epi16(31), m6 = _mm_set1_epi16(63);
    auto channel = [](__m128i lo, __m128i hi, int sh) {
      return Pack16(_mm_and_si128(_mm_srli_epi32(lo, sh), _mm_set1_epi32(255)),
                    _mm_and_si128(_mm_srli_epi32(hi, sh), _mm_set1_epi32(255)));
    };
    auto mix = [&](__m128i sc, __m128i dc, __m128i sa, __m128i ia) {
      const __m128i q =
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sc, sa), _mm_mullo_epi16(dc, ia)), round);
      return _mm_srli_epi16(_mm_add_epi16(q, _mm_srli_epi16(q, 8)), 8);
    };
    for (; i + 8 <= c.n; i += 8) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.col + i));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.col + i + 4));
      const __m128i sa = channel(lo, hi, 24), ia = _mm_sub_epi16(k255, sa);
      const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(crow + 2 * i));
      const __m128i r5 = _mm_and_si128(_mm_srli_epi16(dst, 11), m5);
      const __m128i g6 = _mm_and_si128(_mm_srli_epi16(dst, 5), m6);
      const __m128i b5 = _mm_and_si128(dst, m5);
      const __m128i dr = _mm_or_si128(_mm_slli_epi16(r5, 3), _mm_srli_epi16(r5, 2));
      const __m128i dg = _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_srli_epi16(g6, 4));
      const __m128i db = _mm_or_si128(_mm_slli_epi16(b5, 3), _mm_srli_epi16(b5, 2));
      const __m128i r = mix(channel(lo, hi, 16), dr, sa, ia);
      const __m128i g = mix(channel(lo, hi, 8), dg, sa, ia);
      const __m128i b = mix(_mm_and_si128(Pack16(_mm_and_si128(lo, _mm_set1_epi32(255)),
                                                 _mm_and_si128(hi, _mm_set1_epi32(255))),
                                          lo8),
                            db, sa, ia);
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 11),
                                                  _mm_slli_epi16(_mm_srli_epi16(g, 2), 5)),
                                     _mm_srli_epi16(b, 3));
      StoreLive16(crow + 2 * i, v, LiveMask16(c.live + i));
    }
    for (int k = 0; k < i; ++k) written += c.live[k];
  }
#endif
  for (; i < c.n; ++i) {
    if (!c.live[i]) continue;
    ++written;
    const uint32_t s = c.col[i];
    if constexpr (!Blend) {
      StoreColour<CF>(row, c.x + i, s);
    } else {
      const uint32_t dst = LoadColour<CF>(row, c.x + i), sa = s >> 24;
      uint32_t r = 0;
      for (int sh = 0; sh <= 16; sh += 8) {
        const uint32_t sc = (s >> sh) & 255, dc = (dst >> sh) & 255;
        const uint32_t x = sc * FactorOf<S>(sc, dc, sa) + dc * FactorOf<D>(sc, dc, sa);
        if constexpr (S == BlendFactor::SrcAlpha && D == BlendFactor::InvSrcAlpha) {
          // The weights add up to 255, so x <= 255 * 255 and the quick exact form holds.
          const uint32_t q = x + 128;
          r |= ((q + (q >> 8)) >> 8) << sh;
        } else {
          r |= std::min<uint32_t>(255, Div255(x)) << sh;
        }
      }
      StoreColour<CF>(row, c.x + i, r);
    }
  }
  c.pixels += written;
}

constexpr int kFactors = static_cast<int>(kBlendFactorCount);
constexpr PixelFormat kColourFormats[3] = {PixelFormat::R5G6B5, PixelFormat::X1R5G5B5,
                                           PixelFormat::X8R8G8B8};
template <int I>
constexpr Phase BlendAt() {
  return &Write<kColourFormats[I / (kFactors * kFactors)], true,
                static_cast<BlendFactor>((I / kFactors) % kFactors),
                static_cast<BlendFactor>(I % kFactors)>;
}
template <int... I>
constexpr auto MakeBlendTable(std::integer_sequence<int, I...>) {
  return std::array<Phase, sizeof...(I)>{BlendAt<I>()...};
}
constexpr int kBlendFormats = static_cast<int>(std::size(kColourFormats));
constexpr auto kBlendTable =
    MakeBlendTable(std::make_integer_sequence<int, kBlendFormats * kFactors * kFactors>{});
static_assert(kBlendTable.size() ==
              std::size(kColourFormats) * kBlendFactorCount * kBlendFactorCount);

constexpr int ColourIndex(PixelFormat f) {
  return f == PixelFormat::R5G6B5 ? 0 : f == PixelFormat::X1R5G5B5 ? 1 : 2;
}
static_assert(ColourIndex(kColourFormats[0]) == 0 && ColourIndex(kColourFormats[1]) == 1 &&
              ColourIndex(kColourFormats[2]) == 2);

template <PixelFormat ZF>
Phase DepthTestFor(Compare f) {
  switch (f) {
    case Compare::Always:
      return &TestDepth<ZF, Compare::Always>;
    case Compare::Less:
      return &TestDepth<ZF, Compare::Less>;
    case Compare::LessEqual:
      return &TestDepth<ZF, Compare::LessEqual>;
    case Compare::Equal:
      return &TestDepth<ZF, Compare::Equal>;
    case Compare::GreaterEqual:
      return &TestDepth<ZF, Compare::GreaterEqual>;
    case Compare::Greater:
      return &TestDepth<ZF, Compare::Greater>;
  }
  return &TestDepth<ZF, Compare::Always>;
}

const uint32_t kWhite = 0xFFFFFFFFu;

// ---- fused span loops ------------------------------------------------------------------
// The common state sets in one loop, four pixels a step: one stage modulating a wrapped
// texture by the diffuse colour, depth less-or-equal with or without write (or none), the
// specular colour or none, vertex fog or none, any alpha test, source alpha blending or none,
// into 565 or x888, affine or perspective. The arithmetic is the phases' own, so the pixels
// are the same; an affine triangle whose values could leave 32 bits (or the depth range)
// anywhere in its bounds takes the phases instead.

#if defined(__SSE2__)
// The fused loops of a draw whose states they cover (point and bilinear sampling), else null.
void ChooseFast(Draw& d) {
  for (FillFn& f : d.fast) f = nullptr;
  const RenderState& rs = d.rs;
  const StageState& st = d.st[0];
  const StageRun& run = d.stage[0];
  if (d.stages != 1 || run.texture == nullptr || run.au != Address::Wrap || run.av != Address::Wrap)
    return;
  if (d.cfmt != PixelFormat::R5G6B5 && d.cfmt != PixelFormat::X8R8G8B8) return;
  const bool texDiff =
      (st.colourArg1 == TextureArg::Texture) != (st.colourArg2 == TextureArg::Texture);
  if (st.colourOp != TextureOp::Modulate || !texDiff) return;
  bool texAlpha;
  if (st.alphaOp == TextureOp::Modulate &&
      (st.alphaArg1 == TextureArg::Texture) != (st.alphaArg2 == TextureArg::Texture))
    texAlpha = false;
  else if ((st.alphaOp == TextureOp::SelectArg1 && st.alphaArg1 == TextureArg::Texture) ||
           (st.alphaOp == TextureOp::SelectArg2 && st.alphaArg2 == TextureArg::Texture))
    texAlpha = true;
  else
    return;
  if (d.stencil) return;
  FastDepth z = FastDepth::None;
  if (d.zbits != nullptr && rs.zEnable) {
    if (rs.zFunc != Compare::LessEqual) return;
    if (d.zfmt == PixelFormat::D16)
      z = rs.zWrite ? FastDepth::TestWrite : FastDepth::Test;
    else if (d.zfmt == PixelFormat::D24S8)
      z = rs.zWrite ? FastDepth::TestWrite24 : FastDepth::Test24;
    else
      return;
  }
  const bool blend =
      rs.blendEnable && !(rs.srcBlend == BlendFactor::One && rs.destBlend == BlendFactor::Zero);
  if (blend && !(rs.srcBlend == BlendFactor::SrcAlpha && rs.destBlend == BlendFactor::InvSrcAlpha))
    return;
  const int base = (d.cfmt == PixelFormat::R5G6B5 ? 0 : 80) + static_cast<int>(z) * 16 +
                   (blend ? 8 : 0) + (rs.fogEnable ? 4 : 0) +
                   (rs.specularEnable || rs.alphaTestEnable || texAlpha ? 1 : 0);
  d.fastTexAlpha = texAlpha;
  const FastTable* tables[3] = {&kFastSse2Narrow, &kFastSse2Wide, &kFastSse2Persp};
  if (d.wide) {
    tables[0] = &kFastAvx2Narrow;
    tables[1] = &kFastAvx2Wide;
    tables[2] = &kFastAvx2Persp;
  }
  for (int i = 0; i < 6; ++i) d.fast[i] = (*tables[i / 2])[static_cast<size_t>(base + (i % 2) * 2)];
  for (int i = 0; i < 3; ++i) d.fastTables[i] = tables[i]->data();
  d.fastBase =
      base - (rs.fogEnable ? 4 : 0) - (rs.specularEnable || rs.alphaTestEnable || texAlpha ? 1 : 0);
  d.fastExtras = rs.alphaTestEnable || texAlpha;
}
#else
void ChooseFast(Draw& d) {
  for (FillFn& f : d.fast) f = nullptr;
}
#endif

}  // namespace

bool HasAvx2() {
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
  // The AVX2 loops count bits with the popcnt instruction too.
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return has;
#else
  return false;
#endif
}

// Phases of post-processing, chosen per draw.
void PostPhase(const Draw& d, const Tri&, Chunk& c) {
  const bool spec = d.rs.specularEnable, fog = d.rs.fogEnable;
  if (spec && fog)
    SpecFog<true, true>(d, c);
  else if (spec)
    SpecFog<true, false>(d, c);
  else if (fog)
    SpecFog<false, true>(d, c);
  if (d.rs.alphaTestEnable) {
    const uint32_t ref = d.rs.alphaRef & 0xFF;
    switch (d.rs.alphaFunc) {
      case Compare::Always:
        break;
      case Compare::Less:
        AlphaTest<Compare::Less>(ref, c);
        break;
      case Compare::LessEqual:
        AlphaTest<Compare::LessEqual>(ref, c);
        break;
      case Compare::Equal:
        AlphaTest<Compare::Equal>(ref, c);
        break;
      case Compare::GreaterEqual:
        AlphaTest<Compare::GreaterEqual>(ref, c);
        break;
      case Compare::Greater:
        AlphaTest<Compare::Greater>(ref, c);
        break;
    }
  }
}

void PrepareDraw(Draw& d) {
  const RenderState& rs = d.rs;
  // Stages taking part and what they read.
  d.stages = 0;
  d.useSets[0] = d.useSets[1] = false;
  for (int i = 0; i < 2; ++i) {
    StageRun& run = d.stage[i];
    const StageState& st = d.st[i];
    run = StageRun{};
    if (st.colourOp == TextureOp::Disable || d.stages != i) continue;
    run.used = true;
    d.stages = i + 1;
    const bool colourNeeds2 = st.colourOp != TextureOp::SelectArg1;
    const bool colourNeeds1 = st.colourOp != TextureOp::SelectArg2;
    const bool alphaOn = st.alphaOp != TextureOp::Disable;
    const bool alphaNeeds2 = alphaOn && st.alphaOp != TextureOp::SelectArg1;
    const bool alphaNeeds1 = alphaOn && st.alphaOp != TextureOp::SelectArg2;
    run.readsTexture = (colourNeeds1 && st.colourArg1 == TextureArg::Texture) ||
                       (colourNeeds2 && st.colourArg2 == TextureArg::Texture) ||
                       (alphaNeeds1 && st.alphaArg1 == TextureArg::Texture) ||
                       (alphaNeeds2 && st.alphaArg2 == TextureArg::Texture) ||
                       st.colourOp == TextureOp::BlendTextureAlpha ||
                       st.alphaOp == TextureOp::BlendTextureAlpha;
    run.set = static_cast<int>(st.texCoordIndex & 1);
    run.au = st.addressU;
    run.av = st.addressV;
    run.texture = run.readsTexture ? d.textures[i] : nullptr;
    if (run.readsTexture && run.texture != nullptr) d.useSets[run.set] = true;
  }
  d.needSpec = rs.specularEnable || rs.fogEnable;

  // Depth and stencil.
  const bool hasZ = d.zbits != nullptr;
  const bool useStencil = hasZ && rs.stencilEnable && d.zfmt == PixelFormat::D24S8;
  d.stencil = useStencil;
  d.shadeAll = useStencil && rs.alphaTestEnable &&
               (rs.stencilFail != StencilOp::Keep || rs.stencilZFail != StencilOp::Keep);
  // A pixel that fails a plain depth test leaves everything as it was.
  d.coarseTest = hasZ && rs.zEnable && !useStencil &&
                 (rs.zFunc == Compare::Less || rs.zFunc == Compare::LessEqual);
  d.depthWrites = hasZ && (useStencil || (rs.zEnable && rs.zWrite));
  if (useStencil) {
    d.test = &TestStencil<PixelFormat::D24S8>;
    d.depthStore = &StoreStencil<PixelFormat::D24S8>;
  } else if (hasZ && rs.zEnable) {
    switch (d.zfmt) {
      case PixelFormat::D16:
        d.test = DepthTestFor<PixelFormat::D16>(rs.zFunc);
        d.depthStore = rs.zWrite ? &StoreDepthLive<PixelFormat::D16> : &StoreNothing;
        break;
      case PixelFormat::D24S8:
        d.test = DepthTestFor<PixelFormat::D24S8>(rs.zFunc);
        d.depthStore = rs.zWrite ? &StoreDepthLive<PixelFormat::D24S8> : &StoreNothing;
        break;
      default:
        d.test = DepthTestFor<PixelFormat::D32>(rs.zFunc);
        d.depthStore = rs.zWrite ? &StoreDepthLive<PixelFormat::D32> : &StoreNothing;
        break;
    }
  } else {
    d.test = &TestNone;
    d.depthStore = &StoreNothing;
  }

  // Blending and the colour write.
  const int ci = ColourIndex(d.cfmt);
  const bool blend =
      rs.blendEnable && !(rs.srcBlend == BlendFactor::One && rs.destBlend == BlendFactor::Zero);
  if (!blend) {
    d.write = ci == 0   ? &Write<PixelFormat::R5G6B5, false, BlendFactor::One, BlendFactor::Zero>
              : ci == 1 ? &Write<PixelFormat::X1R5G5B5, false, BlendFactor::One, BlendFactor::Zero>
                        : &Write<PixelFormat::X8R8G8B8, false, BlendFactor::One, BlendFactor::Zero>;
  } else {
    d.write = kBlendTable[static_cast<size_t>(ci * kFactors * kFactors +
                                              static_cast<int>(rs.srcBlend) * kFactors +
                                              static_cast<int>(rs.destBlend))];
  }
  d.post = &PostPhase;
  ChooseFast(d);
}

namespace {
// Whether a fixed-point value stays within [lo, hi] over the pixels [x0, x1) x [y0, y1): a
// linear value's extremes are at the corners, so its value at (x0, y0) plus the negative (for
// the least) or positive (the greatest) of the two steps across the box. Exact: the boxes lie
// in the guard band (offsets and widths below 2^16), the steps are below 2^44 and the values
// below 2^54, so each product stays below 2^60 and each sum below 2^63.
bool FixWithin(const Fix& f, const Tri& t, int x0, int y0, int x1, int y1, int64_t lo, int64_t hi) {
  const int64_t v = f.a + (x0 - t.ax) * f.dx + (y0 - t.ay) * f.dy;
  const int64_t ex = (x1 - 1 - x0) * f.dx, ey = (y1 - 1 - y0) * f.dy;
  return v + std::min<int64_t>(ex, 0) + std::min<int64_t>(ey, 0) >= lo &&
         v + std::max<int64_t>(ex, 0) + std::max<int64_t>(ey, 0) <= hi;
}
}  // namespace

namespace {

// Perspective fog factors of 255 at the vertices come out as 255 at every pixel when the
// rhw plane is far from cancelling over the bounds: the factor's plane and the rhw plane then
// agree to far better than half a step.
bool SteadyRhw(const Tri& t, int x0, int y0, int x1, int y1) {
  const double ax = std::max(std::fabs(x0 - static_cast<double>(t.ox)),
                             std::fabs(x1 - static_cast<double>(t.ox)));
  const double ay = std::max(std::fabs(y0 - static_cast<double>(t.oy)),
                             std::fabs(y1 - static_cast<double>(t.oy)));
  const double size = std::fabs(static_cast<double>(t.rhw.a)) +
                      std::fabs(static_cast<double>(t.rhw.dx)) * ax +
                      std::fabs(static_cast<double>(t.rhw.dy)) * ay;
  double least = HUGE_VAL;
  for (const int x : {x0, x1})
    for (const int y : {y0, y1})
      least = std::min(least, static_cast<double>(t.rhw.a) +
                                  (x - static_cast<double>(t.ox)) * t.rhw.dx +
                                  (y - static_cast<double>(t.oy)) * t.rhw.dy);
  return std::isfinite(size) && least > 0.0 && size <= 256.0 * least;
}

// The fused loop of table (narrow, wide, perspective) for this triangle: without fog where
// it has none, without the specular colour where it is black.
FillFn FastFor(const Draw& d, const Tri& t, int table, bool linear, int x0, int y0, int x1,
               int y1) {
  const bool fog =
      d.rs.fogEnable && !(t.fogClear && (!t.perspective || SteadyRhw(t, x0, y0, x1, y1)));
  const bool extras = d.fastExtras || (d.rs.specularEnable && !t.specBlack);
  return d.fastTables[table][d.fastBase + (fog ? 4 : 0) + (linear ? 2 : 0) + (extras ? 1 : 0)];
}

}  // namespace

void ChooseFill(const Draw& d, Tri& t, int x0, int y0, int x1, int y1) {
  t.fill = nullptr;
  const TriStage& ts = t.stage[0];
  if (d.fast[0] == nullptr || ts.fn0 == nullptr || ts.mipFrac != 0) return;
  auto within = [&](const Fix& f, int64_t lo, int64_t hi) {
    return FixWithin(f, t, x0, y0, x1, y1, lo, hi);
  };
  const bool d16 = d.zbits != nullptr && d.rs.zEnable && d.zfmt == PixelFormat::D16;
  if (t.perspective) {  // floating point as the phases: only the fixed-point depth has bounds
    if (d16 && !within(t.zq, 0, kTop16 - 1)) return;
    const int set = d.stage[0].set;
    const Plane zero{};
    const Plane* p[FastTri::kPlanes] = {};
    p[FastTri::kRhw] = &t.rhw;
    for (int k = 0; k < 4; ++k) {
      p[FastTri::kDiff + k] = &t.diff[k];
      p[FastTri::kSpec + k] = &t.spec[k];
    }
    p[FastTri::kU] = &t.uv[set][0];
    p[FastTri::kV] = &t.uv[set][1];
    for (int k = 0; k < FastTri::kPlanes; ++k) {
      if (p[k] == nullptr) p[k] = &zero;
      t.fast.pa[k] = p[k]->a;
      t.fast.pdx[k] = p[k]->dx;
      t.fast.pdy[k] = p[k]->dy;
    }
    t.fill = FastFor(d, t, 2, ts.s0.linear, x0, y0, x1, y1);
    return;
  }
  FastTri& ft = t.fast;
  for (int k = 0; k < 4; ++k) {
    const Fix& c = t.diffq[k];
    if (!within(c, INT32_MIN, INT32_MAX) || c.dx <= -(1 << 28) || c.dx >= (1 << 28)) return;
    ft.c[3 - k] = static_cast<int32_t>(c.a);
    ft.cdx[3 - k] = static_cast<int32_t>(c.dx);
    ft.cdy[3 - k] = static_cast<int32_t>(c.dy);
    ft.f[3 - k] = ft.fdx[3 - k] = ft.fdy[3 - k] = 0;  // read by the extras even when unused
    if (d.needSpec) {
      const Fix& f = t.specq[k];
      if (!within(f, INT32_MIN, INT32_MAX) || f.dx <= -(1 << 28) || f.dx >= (1 << 28)) return;
      ft.f[3 - k] = static_cast<int32_t>(f.a);
      ft.fdx[3 - k] = static_cast<int32_t>(f.dx);
      ft.fdy[3 - k] = static_cast<int32_t>(f.dy);
    }
  }
  if (d16 && !within(t.zq, 0, kTop16 - 1)) return;
  ft.u = static_cast<uint32_t>(ts.u0.a);
  ft.udx = static_cast<uint32_t>(ts.u0.dx);
  ft.udy = static_cast<uint32_t>(ts.u0.dy);
  ft.v = static_cast<uint32_t>(ts.v0.a);
  ft.vdx = static_cast<uint32_t>(ts.v0.dx);
  ft.vdy = static_cast<uint32_t>(ts.v0.dy);
  // The narrow loops' bilinear taps read the level's footprints without looking.
  const bool narrow =
      ts.s0.width <= 256 && ts.s0.height <= 256 && (!ts.s0.linear || ts.s0.quads != nullptr);
  t.fill = FastFor(d, t, narrow ? 0 : 1, ts.s0.linear, x0, y0, x1, y1);
}

void PipelineSpan(const Draw& d, const Tri& t, Chunk& c, int y, int x0, int x1) {
  c.y = y;
  // Chunks end on multiples of kChunk on the screen (tiles do too), so a pixel's stepped
  // values do not depend on where a clip or a tile cut the span.
  for (int x = x0; x < x1;) {
    const int end = std::min(x1, (x / kChunk + 1) * kChunk);
    c.x = c.from = x;
    c.n = end - x;
    RunChunk(d, t, c);
    x = end;
  }
}

// Runs one chunk through the pipeline.
void RunChunk(const Draw& d, const Tri& t, Chunk& c) {
  d.test(d, t, c);
  if (!c.any) {
    if (d.stencil) d.depthStore(d, t, c);  // stencil operations of the failed pixels
    return;
  }
  if (!d.stencil) {
    // Leave out the hidden pixels at both ends of the chunk.
    int first = 0, last = c.n - 1;
    while (!c.live[first]) ++first;
    while (!c.live[last]) --last;
    if (first > 0 || last < c.n - 1) {
      const int n = last - first + 1;
      for (int i = 0; i < n; ++i) {  // short: a loop beats a library call here
        c.zv[i] = c.zv[i + first];
        c.live[i] = c.live[i + first];
      }
      c.x += first;
      c.n = n;
    }
  }
  if (t.perspective) InterpW(t, c);
  InterpColour(t, c, t.diff, t.diffq, c.diff);
  if (d.rs.specularEnable)
    InterpColour(t, c, t.spec, t.specq, c.spec);
  else if (d.needSpec)  // fog alone reads the alpha
    InterpAlpha(t, c, t.spec, t.specq, c.spec);
  const uint32_t* cur = c.diff;
  for (int i = 0; i < d.stages; ++i) {
    const StageRun& run = d.stage[i];
    const TriStage& ts = t.stage[i];
    const StageState& st = d.st[i];
    // A stage that reads no texture points its unused texture argument at defined data.
    const uint32_t* tex = run.readsTexture ? c.tex[i] : cur;
    if (run.readsTexture) {
      if (ts.fn0 == nullptr) {
        for (int k = 0; k < c.n; ++k) c.tex[i][k] = kWhite;
      } else {
        Coords(ts.s0, ts.u0, ts.v0, t, c, run.set);
        ts.fn0(ts.s0, c.su, c.sv, c.tex[i], c.n);
        if (ts.mipFrac != 0) {
          Coords(ts.s1, ts.u1, ts.v1, t, c, run.set);
          ts.fn1(ts.s1, c.su, c.sv, c.tex2, c.n);
          for (int k = 0; k < c.n; ++k) c.tex[i][k] = Lerp8(c.tex[i][k], c.tex2[k], ts.mipFrac);
        }
      }
    }
    CombineArgs a;
    a.c1 = st.colourArg1 == TextureArg::Texture ? tex : cur;
    a.c2 = st.colourArg2 == TextureArg::Texture ? tex : cur;
    a.a1 = st.alphaArg1 == TextureArg::Texture ? tex : cur;
    a.a2 = st.alphaArg2 == TextureArg::Texture ? tex : cur;
    a.tex = tex;
    a.cur = cur;
    a.out = c.col;
    a.n = c.n;
    if (st.colourOp == TextureOp::Modulate && st.alphaOp == TextureOp::Modulate &&
        st.colourArg1 == st.alphaArg1 && st.colourArg2 == st.alphaArg2) {
      CombineModulate4(a);
    } else {
      kCombineTable[static_cast<size_t>(static_cast<int>(st.colourOp) * kOps +
                                        static_cast<int>(st.alphaOp))](a);
    }
    cur = c.col;
  }
  if (d.stages == 0) std::memcpy(c.col, c.diff, sizeof(uint32_t) * c.n);
  d.post(d, t, c);
  d.depthStore(d, t, c);
  d.write(d, t, c);
}

SampleFn SamplerFor(Address au, Address av, bool linear) {
  return kSampleTable[SampleIndex(au, av, linear)];
}

}  // namespace plat::gfx::raster
