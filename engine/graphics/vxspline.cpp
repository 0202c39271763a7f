/*
 * Evaluates cubic B-splines attached to frames and computes the control points that make a curve
 * pass through given points. The open message builds shared basis tables and interpolation
 * matrices, which must exist before control points can be built or a curve evaluated. Data then
 * flows from VxSplineDataCreate, through the caller filling the given points, to
 * VxSplineBuildControlPoints, VxSplineSetData and VxSplineEvaluate. Data blocks are
 * reference-counted, so several frames can share one curve. Streams hold only the given points,
 * and reading rebuilds the control points from them.
 */
#include "engine/graphics/vxspline.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxwalk.h"

namespace {

// One more than 256 steps, so that interpolating from sample 255 can still read a right-hand
// neighbour.
constexpr uint32_t kSamples = 257;
constexpr uint32_t kMinWindow = 4;
constexpr uint32_t kMaxWindow = 10;
constexpr uint32_t kHeaderSize = 32;  // the stored header the block is labelled for

// Index 0 belongs to the last of the four control points of a segment and index 3 to the first, so
// evaluation pairs them in reverse.
struct Tables {
  float p[4][kSamples];   // basis functions x 32
  float d[4][kSamples];   // first derivatives x 32
  float dd[4][kSamples];  // second derivatives x 32 (kept, not used)
};

// Shared by all splines. The matrices are indexed directly by window size, so entries 0 to 3 stay
// null.
struct SplineState {
  Tables* tables = nullptr;
  float* matrices[kMaxWindow + 1] = {};
  bool matricesBuilt = false;
  VxSplineFrame* first = nullptr;
};
SplineState g;

// The cast relies on the VxFrame being at the start of VxSplineFrame. Null is tested before the
// tag is read, so callers may pass a null frame.
VxSplineFrame* AsSpline(const VxFrame* f) {
  auto* s = reinterpret_cast<VxSplineFrame*>(const_cast<VxFrame*>(f));
  return f && f->kind == vxFRAME_KIND_SPLINE && s->tag == vxSPLINE_FRAME_TAG ? s : nullptr;
}

// The test against g.first leaves the list head alone when the frame has no predecessor but is not
// the head, as for a frame that was never linked.
void Unlink(VxSplineFrame* s) {
  if (s->prev)
    s->prev->next = s->next;
  else if (g.first == s)
    g.first = s->next;
  if (s->next) s->next->prev = s->prev;
  s->next = s->prev = nullptr;
}

int BuildTables() {
  if (g.tables) return 1;
  auto* t = static_cast<Tables*>(VX_MEM_ALLOCATE(sizeof(Tables), "rpGBsplinePosition0"));
  if (!t) return 0;
  for (uint32_t i = 0; i < kSamples; ++i) {
    float u = float(i) / 256.0f;
    float u2 = u * u, u3 = u2 * u, t3 = 3.0f * u, v = 1.0f - u;
    t->p[0][i] = u3 / 6.0f * 32.0f;
    t->p[1][i] = (-3.0f * u3 + 3.0f * u2 + t3 + 1.0f) / 6.0f * 32.0f;
    t->p[2][i] = (3.0f * u3 - 6.0f * u2 + 4.0f) / 6.0f * 32.0f;
    t->p[3][i] = v * v * v / 6.0f * 32.0f;
    t->d[0][i] = u2 / 2.0f * 32.0f;
    t->d[1][i] = (-3.0f * u2 + 2.0f * u + 1.0f) / 2.0f * 32.0f;
    t->d[2][i] = (3.0f * u2 - 4.0f * u) / 2.0f * 32.0f;
    t->d[3][i] = -(v * v) / 2.0f * 32.0f;
    t->dd[0][i] = u * 32.0f;
    t->dd[1][i] = (1.0f - t3) * 32.0f;
    t->dd[2][i] = (t3 - 2.0f) * 32.0f;
    t->dd[3][i] = v * 32.0f;
  }
  g.tables = t;
  return 1;
}

void FreeMatrices() {
  for (float*& m : g.matrices) {
    if (m) VxMemFree(m);
    m = nullptr;
  }
  g.matricesBuilt = false;
}

// All sizes are built or none: a failure frees the matrices made so far, so matricesBuilt alone
// tells whether every window size is usable.
int BuildMatrices() {
  if (g.matricesBuilt) return 1;
  for (uint32_t n = kMinWindow; n <= kMaxWindow; ++n) {
    g.matrices[n] = _splBuildCoefficientMatrix(n);
    if (!g.matrices[n]) {
      FreeMatrices();
      return 0;
    }
  }
  g.matricesBuilt = true;
  return 1;
}

// Flips every second entry downwards from the given index, which gives the series its alternating
// signs; from = 2 negates u[2] and u[0].
void Negate(int32_t* u, int32_t from) {
  for (int32_t k = from; k >= 0; k -= 2) u[k] = -u[k];
}

VxVector Scale(const VxVector& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
void Add(VxVector& a, const VxVector& b) {
  a.x += b.x;
  a.y += b.y;
  a.z += b.z;
}

// Rows of the matrix applied to a window of the points.
VxVector Row(const float* m, uint32_t w, uint32_t row, const VxVector* p) {
  VxVector r{0, 0, 0};
  for (uint32_t j = 0; j < w; ++j) Add(r, Scale(p[j], m[row * w + j]));
  return r;
}

// Solves for control points so that the curve meets each given point, using at most ten
// neighbouring points for each one. With 12 points and a window of 10, points 0 to 4 use rows 0 to
// 4 on the first window, points 5 and 6 use the middle row on windows starting at 0 and 1, and
// points 7 to 11 use rows 5 to 9 on the last window.
int BuildInterpolatingOpen(VxSplineData* d) {
  uint32_t n = d->givenCount;
  uint32_t w = n < kMaxWindow ? n : kMaxWindow;
  const float* m = g.matrices[w];
  const VxVector* p = d->given;
  VxVector* c = d->control;
  for (uint32_t i = 0; i < n; ++i) {
    if (i < w / 2)
      c[i + 1] = Row(m, w, i, p);
    else if (i < n - w / 2)
      c[i + 1] = Row(m, w, w / 2, p + (i - w / 2));
    else
      c[i + 1] = Row(m, w, i - n + w, p + (n - w));
  }
  // The outer control points mirror their inner neighbours, the end condition the matrices are
  // built for. It makes the derivative zero at both ends of the curve.
  c[0] = c[2];
  c[n + 1] = c[n - 1];
  return 1;
}

// On a closed curve every point has neighbours on both sides, so one symmetric row of weights
// serves all of them. For four points the weights are 7 for the point itself, -2 for each
// neighbour and 1 for the opposite point, divided by 4, so they sum to 1.
int BuildInterpolatingClosed(VxSplineData* d) {
  int32_t n = int32_t(d->givenCount);
  int32_t w = n < int32_t(kMaxWindow) ? n : int32_t(kMaxWindow);
  int32_t h = w / 2;
  int32_t* s;
  int32_t* u;
  if (w % 2 == 0) {
    s = _splBuildSeries(1, 4, uint32_t(h));
    u = _splBuildSeries(1, 2, uint32_t(h + 1));
  } else {
    s = _splBuildSeries(1, 3, uint32_t(h + 1));
    u = _splBuildSeries(1, 5, uint32_t(h + 1));
  }
  if (!s || !u) {
    if (s) VxMemFree(s);
    if (u) VxMemFree(u);
    return 0;
  }
  float den = float(w % 2 == 0 ? s[h - 1] : s[h]);
  Negate(u, h - 1);
  const VxVector* p = d->given;
  // With an even window the farthest point is reached going forwards only, so it is not counted
  // twice: a window of 4 goes 2 forwards and 1 back.
  int32_t back = (w + 1) / 2 - 1;
  for (int32_t i = 0; i < n; ++i) {
    VxVector r = Scale(p[i], float(u[h]));
    for (int32_t m = 1; m <= h; ++m) Add(r, Scale(p[(i + m) % n], float(u[h - m])));
    // The remainder of a negative number is negative in C++, so n is added before the second
    // remainder; i = 0, m = 1, n = 5 gives index 4.
    for (int32_t m = 1; m <= back; ++m) Add(r, Scale(p[((i - m) % n + n) % n], float(u[h - m])));
    d->control[i] = {r.x / den, r.y / den, r.z / den};
  }
  // Repeating the first three control points gives n segments that join up. Control point i
  // belongs to given point i, so t = 0 lies on given[1].
  for (int32_t k = 0; k < 3; ++k) d->control[n + k] = d->control[k];
  VxMemFree(s);
  VxMemFree(u);
  return 1;
}

// Control points are copied rather than rebuilt, so the copy is ready to evaluate and also keeps a
// control count of 0. It starts with its own single reference.
VxSplineData* CopyData(const VxSplineData* src) {
  VxSplineData* d = VxSplineDataCreate(src->givenCount, src->closed, src->mode);
  if (!d) return nullptr;
  d->controlCount = src->controlCount;
  std::memcpy(d->control, src->control, sizeof(VxVector) * src->controlCount);
  std::memcpy(d->given, src->given, sizeof(VxVector) * src->givenCount);
  return d;
}

intptr_t ReadData(VxSplineFrame* f, VxStream* s) {
  uint32_t closed, mode, count;
  if (!VxStreamReadU32(s, &closed) || !VxStreamReadU32(s, &mode) || !VxStreamReadU32(s, &count))
    return 0;
  // The count comes from the stream, so it is bounded before it sizes an allocation.
  if (count > vxSPLINE_MAX_POINTS) {
    VxErrorReport("Spline chunk: %u points", count);
    return 0;
  }
  // What a spline frame without data writes reads back as one without data.
  if (count == 0 && closed == 0 && mode == 0) {
    VxSplineDataRelease(&f->data);
    return 1;
  }
  VxSplineData* d = VxSplineDataCreate(count, closed, mode);
  if (!d) {
    VxErrorReport("Unable to create spline data");
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    VxVector& p = d->given[i];
    if (!VxStreamReadF32(s, &p.x) || !VxStreamReadF32(s, &p.y) || !VxStreamReadF32(s, &p.z)) {
      VxSplineDataRelease(&d);
      return 0;
    }
  }
  // Too few points (reported by the build) keep their spline without control points, which
  // evaluation refuses, so the rest of the scene still loads.
  if (!VxSplineBuildControlPoints(d) && !(g.tables && g.matricesBuilt && d->controlCount == 0)) {
    // Reached when the shared tables are not built or the closed solver ran out of memory.
    VxSplineDataRelease(&d);
    return 0;
  }
  // The old data is replaced only after the new block is complete, so a failed read leaves the
  // frame as it was.
  VxSplineDataRelease(&f->data);
  f->data = d;
  return 1;
}

}  // namespace

// Each term is four times the previous one minus the one before: 1, 4 continues 15, 56 and 1, 2
// continues 7, 26. The caller frees the result. A count of 0 still allocates one entry, so null
// always means failure.
int32_t* _splBuildSeries(int32_t first, int32_t second, uint32_t count) {
  auto* s = static_cast<int32_t*>(
      VX_MEM_ALLOCATE(uint32_t(sizeof(int32_t) * (count ? count : 1)), "_splBuildSeries"));
  if (!s) {
    VxErrorReport("Malloc failed");
    return nullptr;
  }
  if (count > 0) s[0] = first;
  if (count > 1) s[1] = second;
  for (uint32_t k = 2; k < count; ++k) s[k] = 4 * s[k - 1] - s[k - 2];
  return s;
}

// Builds the inverse that turns a window of given points into control points; the caller owns the
// result. For size 4 the divisor is 15 and the first row is 26, -14, 4, -1, which sums to 15, so
// equal points give equal control points. The size limit also keeps the integer products small:
// the largest series term at size 10 is 70226.
float* _splBuildCoefficientMatrix(uint32_t size) {
  if (size < kMinWindow || size > kMaxWindow) return nullptr;
  uint32_t n = size;
  auto* m = static_cast<float*>(
      VX_MEM_ALLOCATE(uint32_t(sizeof(float) * n * n), "_splBuildCoefficientMatrix"));
  int32_t* s = _splBuildSeries(1, 4, n - 1);
  int32_t* u = _splBuildSeries(1, 2, n);
  if (!m || !s || !u) {
    if (!m) VxErrorReport("Malloc failed");
    if (m) VxMemFree(m);
    if (s) VxMemFree(s);
    if (u) VxMemFree(u);
    return nullptr;
  }
  float den = float(s[n - 2]);
  Negate(u, int32_t(n) - 2);
  // The sign offsets the alternating series so that the diagonal comes out positive for both odd
  // and even sizes.
  int32_t sign = n % 2 ? 2 : -2;
  for (uint32_t i = 0; i < n; ++i) {
    m[i * n] = float(u[n - 1 - i]) / den;
    for (uint32_t k = 1; k <= i; ++k) m[i * n + k] = float(u[k] * u[n - 1 - i] * sign) / den;
  }
  // The product formula gives twice the right value in this corner, 52/15 instead of 26/15 for
  // size 4, so it is taken from the opposite corner.
  m[(n - 1) * n + (n - 1)] = m[0];
  // The matrix is unchanged by a half turn, so the upper triangle is read from the lower one.
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = i + 1; j < n; ++j) m[i * n + j] = m[(n - 1 - i) * n + (n - 1 - j)];
  VxMemFree(s);
  VxMemFree(u);
  return m;
}

VxSplineData* VxSplineDataCreate(uint32_t givenCount, uint32_t closed, uint32_t mode) {
  if (givenCount > vxSPLINE_MAX_POINTS || closed > 1 || mode > vxSPLINE_CONTROL_POINTS)
    return nullptr;
  // One block holds the header, room for three extra control points and then the given points, so
  // a single free releases everything. Five given points start right after eight control slots.
  uint32_t capacity = givenCount + 3;
  uint32_t size =
      uint32_t(sizeof(VxSplineData)) + uint32_t(sizeof(VxVector)) * (capacity + givenCount);
  static_assert(sizeof(VxSplineData) >= kHeaderSize, "header");
  auto* d = static_cast<VxSplineData*>(VX_MEM_ALLOCATE(size, "Spline data"));
  if (!d) return nullptr;
  std::memset(d, 0, size);
  d->tag = vxSPLINE_DATA_TAG;
  d->refCount = 1;
  d->closed = closed;
  d->mode = mode;
  d->control = reinterpret_cast<VxVector*>(d + 1);
  // The count is set before the control points have values; they stay zero until
  // VxSplineBuildControlPoints runs.
  d->controlCount = mode == vxSPLINE_CONTROL_POINTS ? givenCount : givenCount + (closed ? 3 : 2);
  d->givenCount = givenCount;
  d->given = d->control + capacity;
  return d;
}

int VxSplineDataRelease(VxSplineData** data) {
  if (!data || !*data) return 0;
  VxSplineData* d = *data;
  *data = nullptr;
  if (--d->refCount == 0) VxMemFree(d);
  return 1;
}

int VxSplineSetData(VxFrame* spline, VxSplineData* data) {
  VxSplineFrame* f = AsSpline(spline);
  if (!f) return 0;
  // The new reference is taken before the old one is dropped, so setting the block a frame already
  // holds does not free it. The caller keeps its own reference; null detaches the data.
  if (data) ++data->refCount;
  VxSplineDataRelease(&f->data);
  f->data = data;
  return 1;
}

// No reference is added, so the pointer is good only while the frame or another owner holds the
// data.
VxSplineData* VxSplineGetData(const VxFrame* spline) {
  VxSplineFrame* f = AsSpline(spline);
  return f ? f->data : nullptr;
}

int VxSplineBuildControlPoints(VxSplineData* d) {
  if (!d || !g.tables || !g.matricesBuilt) return 0;
  uint32_t n = d->givenCount;
  // Four is the smallest matrix size and the fewest control points evaluation accepts. The modes
  // that append repeated points can start from three.
  uint32_t need = d->mode == vxSPLINE_INTERPOLATING ? (d->closed ? 3 : 4)
                  : d->mode == vxSPLINE_REPEATING   ? 3
                                                    : 4;
  if (n < need) {
    VxErrorReport("Spline of %u points: too few for mode %u", n, d->mode);
    // A zero count makes VxSplineEvaluate refuse the data, and ReadData uses it to recognise this
    // case.
    d->controlCount = 0;
    return 0;
  }
  switch (d->mode) {
    case vxSPLINE_CONTROL_POINTS:
      std::memcpy(d->control, d->given, sizeof(VxVector) * n);
      d->controlCount = n;
      return 1;
    case vxSPLINE_REPEATING: {
      std::memcpy(d->control, d->given, sizeof(VxVector) * n);
      // Five points become seven when open, giving four segments, or eight when closed, giving
      // five, the last of which leads back to the start.
      uint32_t extra = d->closed ? 3 : 2;
      for (uint32_t k = 0; k < extra; ++k) d->control[n + k] = d->given[k];
      d->controlCount = n + extra;
      return 1;
    }
    default:
      d->controlCount = n + (d->closed ? 3 : 2);
      return d->closed ? BuildInterpolatingClosed(d) : BuildInterpolatingOpen(d);
  }
}

int VxSplineEvaluate(const VxFrame* spline, int32_t space, int32_t mode, float t,
                     VxVector* position, VxVector* direction) {
  VxSplineFrame* f = AsSpline(spline);
  if (!f || !f->data || !g.tables || f->data->controlCount < 4 || !std::isfinite(t)) return 0;
  const VxSplineData* d = f->data;
  const Tables& tb = *g.tables;
  // A negative t acts like its positive value. Larger values wrap, so 1.25 becomes 0.25. On an
  // open spline exactly 1 is kept as the far end, while a closed one wraps it to 0.
  float u = std::fabs(t);
  if (d->closed || u > 1.0f) u -= std::floor(u);
  if (mode == vxSPLINE_EASE_IN_OUT)
    u = u <= 0.5f ? 2.0f * u * u : 1.0f - 2.0f * (1.0f - u) * (1.0f - u);
  uint32_t N = d->controlCount;
  uint32_t k, i;
  float r;
  if (u != 1.0f) {
    // N control points make N - 3 segments. With N = 8 and u = 0.5, s is 2.5, so control points 2
    // to 5 are used at table sample 128.
    float s = u * float(N - 3);
    k = uint32_t(s);
    float fr = s - float(k);
    float x = fr * 256.0f;
    i = uint32_t(x);
    r = x - float(i);
    if (k > N - 4) k = N - 4;  // rounding at the top end
    if (i > 255) {
      i = 255;
      r = 1.0f;
    }
  } else {
    // The far end is the last segment at sample 256, reached as sample 255 plus a full step so
    // that no read passes the table.
    k = N - 4;
    i = 255;
    r = 1.0f;
  }
  auto at = [&](const float* table) { return table[i] + (table[i + 1] - table[i]) * r; };
  const VxVector* c = d->control + k;
  if (position) {
    VxVector p = Scale(c[0], at(tb.p[3]));
    Add(p, Scale(c[1], at(tb.p[2])));
    Add(p, Scale(c[2], at(tb.p[1])));
    Add(p, Scale(c[3], at(tb.p[0])));
    // Undoes the factor of 32 stored in the tables. The direction needs no such step because
    // normalising cancels it.
    p = Scale(p, 0.03125f);
    if (space == vxSPLINE_SPACE_WORLD) VxTransformPointInPlace(&p, &spline->world);
    *position = p;
  }
  if (direction) {
    VxVector v = Scale(c[0], at(tb.d[3]));
    Add(v, Scale(c[1], at(tb.d[2])));
    Add(v, Scale(c[2], at(tb.d[1])));
    Add(v, Scale(c[3], at(tb.d[0])));
    float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    // A derivative too short to normalise falls back to the z axis. This happens at t = 0 of an
    // open interpolating spline, where the mirrored control points cancel out.
    if (len2 >= 1e-30f)
      v = Scale(v, 1.0f / std::sqrt(len2));
    else
      v.z = 1.0f;
    if (space == vxSPLINE_SPACE_WORLD) VxTransformVectorInPlace(&v, &spline->world);
    *direction = v;
  }
  return 1;
}

intptr_t VxSplineFrameHandler(VxFrame* frame, uint32_t message, void* a, void*) {
  VxSplineFrame* f = AsSpline(frame);
  switch (message) {
    case vxFRAMEMSG_OPEN:
      if (!BuildTables()) return 0;
      if (!BuildMatrices()) return 0;
      g.first = nullptr;
      return 1;
    // Frees the shared tables and forgets the list; the frames themselves are freed by their own
    // destroy messages.
    case vxFRAMEMSG_CLOSE:
      FreeMatrices();
      if (g.tables) VxMemFree(g.tables);
      g.tables = nullptr;
      g.first = nullptr;
      return 1;
    case vxFRAMEMSG_CREATE: {
      auto* n = static_cast<VxSplineFrame*>(
          VX_MEM_ALLOCATE(sizeof(VxSplineFrame), "Spline frame structure"));
      if (!n) return 0;
      std::memset(n, 0, sizeof *n);
      n->tag = vxSPLINE_FRAME_TAG;
      // New frames go to the head of the list, so walks and searches meet the newest first.
      n->next = g.first;
      if (g.first) g.first->prev = n;
      g.first = n;
      return reinterpret_cast<intptr_t>(n);
    }
    case vxFRAMEMSG_DESTROY:
      if (!f) return 0;
      Unlink(f);
      VxSplineDataRelease(&f->data);
      // The tag is cleared before the memory is released so that the record no longer passes as a
      // spline.
      f->tag = 0;
      VxMemFree(f);
      return 1;
    case vxFRAMEMSG_RENDER:
    case vxFRAMEMSG_POST_LOAD:
    case vxFRAMEMSG_ADD_TO_BOX:
      return 1;
    // Both frames end up holding the same block, so rebuilding its control points changes both
    // curves; the copying clone below gives the target a block of its own.
    case vxFRAMEMSG_CLONE_SHARE:
      return f && AsSpline(static_cast<VxFrame*>(a))
                 ? VxSplineSetData(static_cast<VxFrame*>(a), f->data)
                 : 0;
    case vxFRAMEMSG_SET_DATA:
      return VxSplineSetData(frame, static_cast<VxSplineData*>(a));
    case vxFRAMEMSG_CLONE_COPY: {
      VxSplineFrame* to = AsSpline(static_cast<VxFrame*>(a));
      if (!f || !to) return 0;
      // A source without data counts as success and leaves the target's data in place.
      if (!f->data) return 1;
      VxSplineData* d = CopyData(f->data);
      if (!d) return 0;
      VxSplineDataRelease(&to->data);
      to->data = d;
      return 1;
    }
    case vxFRAMEMSG_STREAM_SIZE:
      if (!a) return 0;
      *static_cast<uint32_t*>(a) = 12 + 12 * (f && f->data ? f->data->givenCount : 0);
      return 1;
    case vxFRAMEMSG_STREAM_WRITE: {
      auto* s = static_cast<VxStream*>(a);
      if (!f || !s) return 0;
      const VxSplineData* d = f->data;
      uint32_t count = d ? d->givenCount : 0;
      if (!VxStreamWriteU32(s, d ? d->closed : 0) || !VxStreamWriteU32(s, d ? d->mode : 0) ||
          !VxStreamWriteU32(s, count))
        return 0;
      for (uint32_t i = 0; i < count; ++i)
        if (!VxStreamWriteF32(s, d->given[i].x) || !VxStreamWriteF32(s, d->given[i].y) ||
            !VxStreamWriteF32(s, d->given[i].z))
          return 0;
      return 1;
    }
    case vxFRAMEMSG_STREAM_READ:
      return f && a ? ReadData(f, static_cast<VxStream*>(a)) : 0;
    default:
      return 0;
  }
}

int VxSplineGetName(const VxFrame* spline, char* buffer) {
  if (!AsSpline(spline) || !buffer) return 0;
  return VxNameGet(spline->name, buffer);
}

int VxSplineForAll(int (*callback)(VxFrame* spline, void* a, void* b), void* a, void* b) {
  if (!callback) return 0;
  return VxWalkFrameList(g.first, &VxSplineFrame::next,
                         [&](VxSplineFrame* s) { return callback(&s->frame, a, b); });
}

// With duplicate names the most recently created spline is found. A failed search sets the result
// to null, but null arguments return before touching it.
int VxSplineFind(const char* name, VxFrame** out) {
  if (!name || !out) return 0;
  for (VxSplineFrame* s = g.first; s; s = s->next) {
    if (VxNameCompare(s->frame.name, name)) {
      *out = &s->frame;
      return 1;
    }
  }
  *out = nullptr;
  return 0;
}
