// The rows of a solid triangle: exact fixed-point edge walking in 1/16 pixel with the top-left
// rule (pixel centres at integer coordinates), shared by the phase pipeline's fill and the
// fused loops. Everything here is in an unnamed namespace, so each file compiles its own copy
// for its own instruction set: the AVX2 loops include this after their target switch, so that
// their row bodies inline into the walk.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/gfx/raster.h"

namespace plat::gfx::raster {
namespace {

inline int64_t FloorDiv(int64_t n, int64_t d) {  // d > 0
  int64_t q = n / d;
  if ((n % d) != 0 && n < 0) --q;
  return q;
}
inline int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

// x of an edge on successive rows, as ceil(exact x): the first pixel at or right of it.
struct Edge {
  int64_t q = 0, r = 0, den = 0, qs = 0, rs = 0;
  void Init(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t row) {
    const int64_t dy = yb - ya, dx = xb - xa;
    den = 16 * dy;
    const int64_t n = xa * dy + (16 * row - ya) * dx;
    q = CeilDiv(n, den);
    r = q * den - n;
    const int64_t s = 16 * dx;
    qs = FloorDiv(s, den);
    rs = s - qs * den;
  }
  void Step() {
    q += qs;
    r -= rs;
    if (r < 0) {
      r += den;
      ++q;
    }
  }
};

// Calls row(y, x0, x1) for each row of the triangle (vertices X, Y in 1/16 pixel) within r
// that has pixels there, top to bottom, with [x0, x1) cut to r. Prefetch: the walk asks for
// the buffers' rows ahead; without, the row does.
template <bool Prefetch = true, typename RowFn>
inline void ForEachSolidRow(const Draw& d, const Bounds& r, const int64_t* X, const int64_t* Y,
                            RowFn&& row) {
  int i0 = 0, i1 = 1, i2 = 2;
  if (Y[i1] < Y[i0]) std::swap(i0, i1);
  if (Y[i2] < Y[i0]) std::swap(i0, i2);
  if (Y[i2] < Y[i1]) std::swap(i1, i2);
  const int64_t x0 = X[i0], y0 = Y[i0], x1 = X[i1], y1 = Y[i1], x2 = X[i2], y2 = Y[i2];
  const int64_t cross = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
  if (cross == 0) return;
  const bool longLeft = cross > 0;  // the middle vertex lies right of the long edge
  const int64_t rows[3] = {CeilDiv(y0, 16), CeilDiv(y1, 16), CeilDiv(y2, 16)};
  for (int part = 0; part < 2; ++part) {
    const int64_t from = std::max<int64_t>(rows[part], r.y0);
    const int64_t to = std::min<int64_t>(rows[part + 1], r.y1);
    if (from >= to) continue;
    Edge lng, shrt;
    lng.Init(x0, y0, x2, y2, from);
    if (part == 0)
      shrt.Init(x0, y0, x1, y1, from);
    else
      shrt.Init(x1, y1, x2, y2, from);
    Edge left = longLeft ? lng : shrt, right = longLeft ? shrt : lng;
    for (int64_t y = from; y < to; ++y) {
      // The buffers are touched row by row at random places: ask for the rows ahead early.
      if (Prefetch && y + 2 < to) {
        const int64_t px = std::clamp<int64_t>(left.q, r.x0, r.x1 - 1);
        if (d.zbits) __builtin_prefetch(d.zbits + (y + 2) * d.zpitch + px * d.zbpp);
        __builtin_prefetch(d.cbits + (y + 2) * d.cpitch + px * d.cbpp);
      }
      const int64_t xl = std::max<int64_t>(left.q, r.x0), xr = std::min<int64_t>(right.q, r.x1);
      if (xl < xr) row(static_cast<int>(y), static_cast<int>(xl), static_cast<int>(xr));
      left.Step();
      right.Step();
    }
  }
}

}  // namespace
}  // namespace plat::gfx::raster
