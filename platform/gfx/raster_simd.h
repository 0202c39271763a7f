// Vector arithmetic shared by the span phases and the fused span loops, which must give the
// same bits: plane evaluation, perspective values, wrapped texel fetches, colour products and
// mixes, packing and masked group loads and stores. Everything here is compiled for the
// baseline instruction set (the AVX2 loops inline it into their own code), so include it
// before any target switch.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "platform/gfx/raster.h"

namespace plat::gfx::raster {
// Each file that includes this keeps its own copies: nothing of it is exported.
namespace {

inline float Eval(const Plane& p, const Tri& t, int x, int y) {
  return static_cast<float>(p.a + (static_cast<double>(x) - t.ox) * p.dx +
                            (static_cast<double>(y) - t.oy) * p.dy);
}

inline int64_t FixAt(const Fix& f, const Tri& t, int x, int y) {
  // Wrapping arithmetic: the set-up bounds keep the true value in range anyway.
  return static_cast<int64_t>(
      static_cast<uint64_t>(f.a) +
      static_cast<uint64_t>(static_cast<int64_t>(x - t.ax)) * static_cast<uint64_t>(f.dx) +
      static_cast<uint64_t>(static_cast<int64_t>(y - t.ay)) * static_cast<uint64_t>(f.dy));
}

#if defined(__SSE2__)
// The pixel indices i .. i + 3 of a chunk as floats.
inline __m128 Indices(int i) {
  return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(i), _mm_set_epi32(3, 2, 1, 0)));
}
#endif

// A texel coordinate in 1/256 texel, floored, from a perspective value t in texels.
inline int64_t Fixed8(float t, float scale, float bias) {
  float s = t * scale + bias;
  if (!(s > -1e15f)) s = -1e15f;
  if (s > 1e15f) s = 1e15f;
  int64_t i = static_cast<int64_t>(s);
  if (static_cast<float>(i) > s) --i;
  return i;
}

#if defined(__SSE2__)
// Perspective values of four pixels. The phases and the fused loops both compute them here,
// with the same operations in the same order, so they get the same bits: base is a plane's
// value at the start of the pixels' chunk, fi their offsets from that start.
inline __m128 PerspLinear4(__m128 base, float d, __m128 fi) {
  return _mm_add_ps(base, _mm_mul_ps(_mm_set1_ps(d), fi));
}
// w from 1/w, with 1e30 where 1/w is not above 1e-30.
inline __m128 PerspW4(__m128 r) {
  const __m128 ok = _mm_cmpgt_ps(r, _mm_set1_ps(1e-30f));
  return _mm_or_ps(_mm_and_ps(ok, _mm_div_ps(_mm_set1_ps(1.0f), r)),
                   _mm_andnot_ps(ok, _mm_set1_ps(1e30f)));
}
// A colour channel as ClampByte gives it: NaN and below 0 give 0, 255 and above 255, else the
// truncated value plus a half.
inline __m128i PerspByte4(__m128 base, float d, __m128 fi, __m128 w) {
  const __m128 v = _mm_add_ps(_mm_mul_ps(PerspLinear4(base, d, fi), w), _mm_set1_ps(0.5f));
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}
// The planes a, r, g, b as the bytes b, g, r, a of four pixels.
inline __m128i PerspColour4(const __m128* base, const float* d, __m128 fi, __m128 w) {
  __m128i ch[4];
  for (int k = 0; k < 4; ++k) ch[k] = PerspByte4(base[k], d[k], fi, w);
  const __m128i bg = _mm_packs_epi32(ch[3], ch[2]), ra = _mm_packs_epi32(ch[1], ch[0]);
  const __m128i t0 = _mm_unpacklo_epi16(bg, ra), t1 = _mm_unpackhi_epi16(bg, ra);
  return _mm_packus_epi16(_mm_unpacklo_epi16(t0, t1), _mm_unpackhi_epi16(t0, t1));
}
// Texel coordinates on a wrapped or mirrored axis from values t (in texels): Fixed8 reduced by
// the mask. False when a value is beyond 32 bits (or NaN); PerspWrappedOneByOne serves then.
inline bool PerspWrapped4(__m128 t, float scale, float bias, int32_t mask, __m128i& out) {
  const __m128 v = _mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(scale)), _mm_set1_ps(bias));
  const __m128 mag = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
  if (_mm_movemask_ps(_mm_cmplt_ps(mag, _mm_set1_ps(2147483520.0f))) != 15) return false;
  __m128i f = _mm_cvttps_epi32(v);
  f = _mm_add_epi32(f, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(f), v)));  // floor
  out = _mm_and_si128(f, _mm_set1_epi32(mask));
  return true;
}
inline __m128i PerspWrappedOneByOne(__m128 t, float scale, float bias, int64_t mask) {
  alignas(16) float v[4];
  alignas(16) int32_t r[4];
  _mm_store_ps(v, t);
  for (int k = 0; k < 4; ++k) r[k] = static_cast<int32_t>(Fixed8(v[k], scale, bias) & mask);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(r));
}
#endif

#if defined(__SSE2__)
// Eight 32-bit values of at most 16 bits each, as eight 16-bit lanes.
inline __m128i Pack16(__m128i lo, __m128i hi) {
  lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
  hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
  return _mm_packs_epi32(lo, hi);
}
#endif

#if defined(__SSE2__)
// Bilerp of four pixels at once, from the four taps of each (a, b, c, d = t00, t10, t01, t11
// of pixels 0..3) and their coordinates' fractions; the same arithmetic as Bilerp.
inline __m128i Bilerp4(__m128i a, __m128i b, __m128i c, __m128i d, __m128i su, __m128i sv) {
  const __m128i z = _mm_setzero_si128(), round = _mm_set1_epi16(128), full = _mm_set1_epi16(256);
  const __m128i frac = _mm_set1_epi32(255);
  // Each pixel's weight in the four 16-bit lanes of its channels.
  auto spread = [&](__m128i s, __m128i& lo, __m128i& hi) {
    const __m128i w = _mm_and_si128(s, frac);
    const __m128i w16 = _mm_packs_epi32(w, w);
    const __m128i ww = _mm_unpacklo_epi16(w16, w16);
    lo = _mm_unpacklo_epi32(ww, ww);
    hi = _mm_unpackhi_epi32(ww, ww);
  };
  __m128i fuLo, fuHi, fvLo, fvHi;
  spread(su, fuLo, fuHi);
  spread(sv, fvLo, fvHi);
  auto lerp = [&](__m128i x, __m128i y, __m128i f) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, _mm_sub_epi16(full, f)),
                                                      _mm_mullo_epi16(y, f)),
                                        round),
                          8);
  };
  const __m128i lo = lerp(lerp(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), fuLo),
                          lerp(_mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(d, z), fuLo), fvLo);
  const __m128i hi = lerp(lerp(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), fuHi),
                          lerp(_mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(d, z), fuHi), fvHi);
  return _mm_packus_epi16(lo, hi);
}
#endif

#if defined(__SSE2__)
// Texels of four pixels from reduced coordinates, wrapped.
template <bool Linear>
inline __m128i SampleWrap4(const Sampler& s, __m128i su, __m128i sv) {
  const uint32_t* tx = s.texels;
  const __m128i mu = _mm_set1_epi32(s.width - 1), mv = _mm_set1_epi32(s.height - 1);
  const __m128i shift = _mm_cvtsi32_si128(s.shiftW);
  const __m128i iu = _mm_srai_epi32(su, 8), iv = _mm_srai_epi32(sv, 8);
  if constexpr (!Linear) {
    alignas(16) int32_t o[4];
    _mm_store_si128(
        reinterpret_cast<__m128i*>(o),
        _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(iv, mv), shift), _mm_and_si128(iu, mu)));
    return _mm_set_epi32(static_cast<int32_t>(tx[o[3]]), static_cast<int32_t>(tx[o[2]]),
                         static_cast<int32_t>(tx[o[1]]), static_cast<int32_t>(tx[o[0]]));
  } else if (s.quads != nullptr) {
    // One load per pixel fetches its footprint; a transpose makes the taps' rows.
    alignas(16) int32_t o[4];
    _mm_store_si128(
        reinterpret_cast<__m128i*>(o),
        _mm_slli_epi32(
            _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(iv, mv), shift), _mm_and_si128(iu, mu)), 2));
    auto at = [&](int k) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.quads + o[k]));
    };
    const __m128i p0 = at(0), p1 = at(1), p2 = at(2), p3 = at(3);
    const __m128i t0 = _mm_unpacklo_epi32(p0, p1), t1 = _mm_unpacklo_epi32(p2, p3);
    const __m128i t2 = _mm_unpackhi_epi32(p0, p1), t3 = _mm_unpackhi_epi32(p2, p3);
    return Bilerp4(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                   _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3), su, sv);
  } else {
    const __m128i one = _mm_set1_epi32(1);
    const __m128i x0 = _mm_and_si128(iu, mu), x1 = _mm_and_si128(_mm_add_epi32(iu, one), mu);
    const __m128i y0 = _mm_sll_epi32(_mm_and_si128(iv, mv), shift);
    const __m128i y1 = _mm_sll_epi32(_mm_and_si128(_mm_add_epi32(iv, one), mv), shift);
    alignas(16) int32_t o[4][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(o[0]), _mm_add_epi32(y0, x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(o[1]), _mm_add_epi32(y0, x1));
    _mm_store_si128(reinterpret_cast<__m128i*>(o[2]), _mm_add_epi32(y1, x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(o[3]), _mm_add_epi32(y1, x1));
    alignas(16) uint32_t q[4][4];
    for (int t = 0; t < 4; ++t)
      for (int k = 0; k < 4; ++k) q[t][k] = tx[o[t][k]];
    auto at = [&](int t) { return _mm_load_si128(reinterpret_cast<const __m128i*>(q[t])); };
    return Bilerp4(at(0), at(1), at(2), at(3), su, sv);
  }
}

#endif

#if defined(__SSE2__)
// round((x * w + y * (255 - w)) / 255) per byte of four pixels, w per pixel in bits 24..31
// of wsrc; the weights add up to 255, so the quick exact form holds.
inline __m128i Mix4(__m128i x, __m128i y, __m128i wsrc) {
  const __m128i z = _mm_setzero_si128(), round = _mm_set1_epi16(128), k255 = _mm_set1_epi16(255);
  __m128i w = _mm_srli_epi32(wsrc, 24);
  w = _mm_or_si128(w, _mm_slli_epi32(w, 16));  // in both 16-bit halves
  const __m128i wlo = _mm_unpacklo_epi32(w, w), whi = _mm_unpackhi_epi32(w, w);
  auto half = [&](__m128i a, __m128i b, __m128i f) {
    const __m128i q = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(a, f), _mm_mullo_epi16(b, _mm_sub_epi16(k255, f))), round);
    return _mm_srli_epi16(_mm_add_epi16(q, _mm_srli_epi16(q, 8)), 8);
  };
  return _mm_packus_epi16(half(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(y, z), wlo),
                          half(_mm_unpackhi_epi8(x, z), _mm_unpackhi_epi8(y, z), whi));
}

#endif

#if defined(__SSE2__)
// The integer parts of four pixels' 16.16 channels (lanes b, g, r, a), bounded to 0..255.
inline __m128i PackChannels(__m128i a0, __m128i a1, __m128i a2, __m128i a3) {
  const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(a0, 16), _mm_srai_epi32(a1, 16));
  const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(a2, 16), _mm_srai_epi32(a3, 16));
  return _mm_packus_epi16(lo, hi);
}

// round(x * y / 255) per byte of four pixels.
inline __m128i Modulate4(__m128i x, __m128i y) {
  const __m128i z = _mm_setzero_si128(), round = _mm_set1_epi16(128);
  const __m128i tl =
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(y, z)), round);
  const __m128i th =
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, z), _mm_unpackhi_epi8(y, z)), round);
  return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(tl, _mm_srli_epi16(tl, 8)), 8),
                          _mm_srli_epi16(_mm_add_epi16(th, _mm_srli_epi16(th, 8)), 8));
}

// Four 565 pixels (in the low 16 bits of 32-bit lanes) as ARGB with bits replicated, and back.
inline __m128i Expand565(__m128i p) {
  const __m128i m5 = _mm_set1_epi32(31), m6 = _mm_set1_epi32(63);
  const __m128i r = _mm_and_si128(_mm_srli_epi32(p, 11), m5);
  const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 5), m6);
  const __m128i b = _mm_and_si128(p, m5);
  const __m128i r8 = _mm_or_si128(_mm_slli_epi32(r, 3), _mm_srli_epi32(r, 2));
  const __m128i g8 = _mm_or_si128(_mm_slli_epi32(g, 2), _mm_srli_epi32(g, 4));
  const __m128i b8 = _mm_or_si128(_mm_slli_epi32(b, 3), _mm_srli_epi32(b, 2));
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r8, 16), _mm_slli_epi32(g8, 8)),
                      _mm_or_si128(b8, _mm_set1_epi32(static_cast<int32_t>(0xFF000000u))));
}
inline __m128i Pack565(__m128i p) {
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xF800)),
                                   _mm_and_si128(_mm_srli_epi32(p, 5), _mm_set1_epi32(0x07E0))),
                      _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x1F)));
}

// Low 32 bits of the 64-bit lanes of two registers, as four 32-bit lanes.
inline __m128i Low32(__m128i lo, __m128i hi) {
  return _mm_unpacklo_epi64(_mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 1, 2, 0)),
                            _mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 1, 2, 0)));
}

inline __m128i Pair64(uint64_t a, uint64_t b) {
  return _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a));
}

// Four pixels of Bytes bytes each at p (in the low half for 16-bit pixels); a group cut short
// to m pixels reads and writes only its own, by scalar moves (a copy through memory would
// stall the vector load on the copy's stores).
template <int Bytes>
inline __m128i Load4(const uint8_t* p, int m) {
  if (m == 4) {
    if constexpr (Bytes == 2)
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    else
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  if constexpr (Bytes == 2) {
    uint64_t v = 0;
    if (m & 2) {
      uint32_t w;
      std::memcpy(&w, p, 4);
      v = w;
    }
    if (m & 1) {
      uint16_t h;
      std::memcpy(&h, p + 2 * (m & 2), 2);
      v |= static_cast<uint64_t>(h) << (16 * (m & 2));
    }
    return _mm_cvtsi64_si128(static_cast<long long>(v));
  } else {
    __m128i v = _mm_setzero_si128();
    if (m & 2) v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    if (m & 1) {
      int32_t w;
      std::memcpy(&w, p + 4 * (m & 2), 4);
      v = (m & 2) ? _mm_unpacklo_epi64(v, _mm_cvtsi32_si128(w)) : _mm_cvtsi32_si128(w);
    }
    return v;
  }
}
template <int Bytes>
inline void Store4(uint8_t* p, __m128i v, int m) {
  if (m == 4) {
    if constexpr (Bytes == 2)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    return;
  }
  if constexpr (Bytes == 2) {
    const uint64_t w = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    if (m & 2) {
      const uint32_t lo = static_cast<uint32_t>(w);
      std::memcpy(p, &lo, 4);
    }
    if (m & 1) {
      const uint16_t h = static_cast<uint16_t>(w >> (16 * (m & 2)));
      std::memcpy(p + 2 * (m & 2), &h, 2);
    }
  } else {
    if (m & 2) _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    if (m & 1) {
      const int32_t w = _mm_cvtsi128_si32((m & 2) ? _mm_srli_si128(v, 8) : v);
      std::memcpy(p + 4 * (m & 2), &w, 4);
    }
  }
}
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Depth modes of the fused loops: none, LEQUAL test, LEQUAL test and write, on D16 or D24S8.
enum class FastDepth : uint8_t { None, Test, TestWrite, Test24, TestWrite24 };
#endif

}  // namespace

#if defined(__SSE2__)
// The fused span loops: for each instruction set (SSE2, AVX2) and kind (affine triangles on
// levels at most 256 texels wide and high, affine ones on wider levels, perspective ones on
// any) a table indexed by colour format (565, x888), depth mode, blend, fog, filter and
// extras (the specular colour, the texture's alpha or the alpha test); each table compiled on
// its own.
constexpr int kFastLoops = 160;
using FastTable = std::array<FillFn, kFastLoops>;
extern const FastTable kFastSse2Narrow, kFastSse2Wide, kFastSse2Persp;
extern const FastTable kFastAvx2Narrow, kFastAvx2Wide, kFastAvx2Persp;
#endif

}  // namespace plat::gfx::raster
