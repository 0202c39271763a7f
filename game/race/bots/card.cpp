// The road model of the computer boats. The road's dots, the loop's extension copies (so that
// look-ahead windows never wrap) and the obstacles live in one block, "CB: road".
#include "game/race/bots/card.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "engine/core/vxbounds.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxspline.h"
#include "game/race/bots/cabots.h"
#include "game/race/course/zegates.h"
#include "game/shell/zecourse.h"
#include "game/shell/zesetup.h"

namespace {

// Reach of the rays that measure the road's width. A ray that meets no bound gives a half-width of
// 55 - 0.9 = 54.1.
constexpr float kRayLength = 55.0f;
// World units kept free at the road's edge: taken off each measured half-width and, divided by the
// half-width, added on both sides of an obstacle.
constexpr float kBoundMargin = 0.9f;
constexpr float kMinHalfWidth = 0.1f;  // every half-width used as a divisor
constexpr int32_t kBoundSearch = 50;
// Limit on the dot walks, so that odd geometry ends a loop instead of hanging it.
constexpr int32_t kMaxWalk = 999;
constexpr float kDefaultSpeedCap = 2.0f, kDefaultLookAhead = 1.0f;

// The obstacle table and the dots both lie inside block, so only block is freed, and the pointers
// into it must be cleared along with it.
struct Road {
  bool open = false;
  // Set when both bounds share one spline's data. The build then succeeds with no dots, and
  // Ready() stays false.
  bool noRoad = false;
  bool built = false;
  int32_t count = 0;
  int32_t extension = 0;
  CaRoadDot* dots = nullptr;
  void* block = nullptr;
  // Index of the dot that follows the last one. The dots before it are a lead-in that is driven
  // once and not repeated each lap.
  int32_t loopStart = 1;
  // roadLength reaches from dot 0 to the end of the last segment, loopLength is one lap. The road
  // is the longer one, since it also holds the lead-in and the segment over the seam.
  float roadLength = 0.0f, loopLength = 0.0f;
  int32_t obstacleCount = 0;
  CaRoadObstacle* obstacles = nullptr;  // the table, in the block
  CaRoadObstacle* head = nullptr;
  float obstaclesEnd = 0.0f;
  // Must stay evenly spaced in fifths: HalfWidthAt finds its sample as 5 * t without looking here.
  float samples[6] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
  // Squared radii of the look-ahead windows: 10 units for the near one, about 224 for the far one.
  float nearSq = 100.0f, farSq = 50000.0f;
  float heightOffset = 0.85f;
};
Road g;

VxVector V(float x, float y, float z) { return {x, y, z}; }
VxVector Add(const VxVector& a, const VxVector& b) { return V(a.x + b.x, a.y + b.y, a.z + b.z); }
VxVector Sub(const VxVector& a, const VxVector& b) { return V(a.x - b.x, a.y - b.y, a.z - b.z); }
VxVector Mul(const VxVector& a, float s) { return V(a.x * s, a.y * s, a.z * s); }
float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float DotXZ(const VxVector& a, const VxVector& b) { return a.x * b.x + a.z * b.z; }
VxVector Flat(const VxVector& a) { return V(a.x, 0.0f, a.z); }
VxVector Unit(const VxVector& a) {
  VxVector out;
  VxVectorNormalize(&a, &out);
  return out;
}
// Horizontal unit of a direction; a vertical one falls back to +z.
VxVector FlatUnit(const VxVector& a) {
  const VxVector f = Flat(a);
  // Written as a negated comparison so that a NaN direction also takes the fallback.
  if (!(DotXZ(f, f) > 0.0f)) return V(0.0f, 0.0f, 1.0f);
  return Unit(f);
}
// Quarter turn in the horizontal plane: (0, 0, 1) gives (-1, 0, 0). Positive laterals lie on this
// side.
VxVector RightOf(const VxVector& f) { return V(-f.z, 0.0f, f.x); }
VxVector Lerp(const VxVector& a, const VxVector& b, float t) {
  return Add(Mul(a, 1.0f - t), Mul(b, t));
}
float DistSqXZ(const VxVector& a, const VxVector& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

bool Finite(const VxVector& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The spline's given points in world space, copied; false when one is not a number.
bool WorldPoints(VxFrame* spline, std::vector<VxVector>* out) {
  out->clear();
  const VxSplineData* d = VxSplineGetData(spline);
  // A spline without points or with too many yields true and an empty list. Build's size check
  // turns that into a failure for the three required splines, while obstacles are simply absent.
  if (!d || !d->given || d->givenCount > vxSPLINE_MAX_POINTS) return true;
  out->resize(d->givenCount);
  for (uint32_t i = 0; i < d->givenCount; ++i) {
    VxTransformPoint(&d->given[i], &spline->world, &(*out)[i]);
    if (!Finite((*out)[i])) return false;
  }
  return true;
}

// Loop start of a polyline: one past the last point before the end (searched from index 45
// down, or from the point before the end on a shorter line) that lies on the end point; 1
// when there is none.
int32_t LoopStart(const std::vector<VxVector>& p, bool* loops = nullptr) {
  const int32_t n = int32_t(p.size());
  // Running downwards lets the last matching point win. With fewer than two points the loop does
  // not run, so p[n - 1] is not read.
  for (int32_t i = std::min<int32_t>(45, n - 2); i >= 0; --i) {
    const VxVector d = Sub(p[i], p[n - 1]);
    // Squared distance, so points within about 0.03 units count as the same.
    if (Dot(d, d) < 0.001f) {
      if (loops) *loops = true;
      return i + 1;
    }
  }
  if (loops) *loops = false;
  // A match on point 0 returns 1 as well, so a caller that must tell the two cases apart needs the
  // loops flag.
  return 1;
}

// Unit tangent of a dot's segment curve at t.
VxVector CurveTangent(const CaRoadDot& d, float t) {
  // Near-straight segments blend their end tangents. The others use the derivative of the cubic a1
  // * t + a2 * t² + a3 * t³ that Build sets up.
  if (d.straight) return Unit(Add(Mul(d.startTangent, 1.0f - t), Mul(d.endTangent, t)));
  return Unit(Add(d.a1, Add(Mul(d.a2, 2.0f * t), Mul(d.a3, 3.0f * t * t))));
}

// Linear between the six samples: t = 0.5 gives s = 2.5, halfway between w[2] and w[3]. At t = 1
// the clamp keeps k at 4, so w[5] is the last value read.
float HalfWidthAt(const float w[6], float t) {
  const float s = 5.0f * t;
  int32_t k = int32_t(std::floor(s));
  k = std::clamp<int32_t>(k, 0, 4);
  const float h = w[k] + (s - float(k)) * (w[k + 1] - w[k]);
  return std::max(h, kMinHalfWidth);
}

int32_t Total() { return g.count + g.extension; }

// A bound polyline and its running search index.
struct Bound {
  const std::vector<VxVector>* p;
  int32_t loopStart;
  // Segment hit by the latest ray. It carries over from dot to dot, so rays are to be cast in road
  // order: the search covers only a limited stretch from here.
  int32_t run;
  bool right;
  bool loops;  // its last point lies on the point before the loop start
};

// Distance along the ray to the bound's first segment hit, from the running index on; -1 when
// none is hit. The helper hits one orientation: a right bound runs along the road with the ray
// crossing it from the left, a left bound is met with the arguments the other way round.
float CastRay(Bound& b, const VxVector& from, const VxVector& dir) {
  const std::vector<VxVector>& p = *b.p;
  const int32_t n = int32_t(p.size());
  if (n < 2) return -1.0f;
  const int32_t loopPoints = n - b.loopStart;
  // A short bound is searched all the way round, a long one only 50 segments on, plus the two
  // extra steps of the loop below.
  const int32_t steps = loopPoints <= kBoundSearch ? std::max(loopPoints, 1) : kBoundSearch;
  const VxVector to = Add(from, Mul(dir, kRayLength));
  // One segment behind the running index too: a ray through a vertex may miss the segment
  // after it; before the first segment of a loop comes the closing one.
  float distance = -1.0f;
  auto hits = [&](int32_t j) {
    VxVector hit;
    const int ok = b.right ? VxSegmentsIntersectXZ(&p[j], &p[j + 1], &from, &to, &hit)
                           : VxSegmentsIntersectXZ(&from, &to, &p[j], &p[j + 1], &hit);
    if (ok) {
      // Moves on a hit only. After a miss the next ray starts from the same place.
      b.run = j;
      distance = std::sqrt(DistSqXZ(hit, from));
    }
    return ok != 0;
  };
  const int32_t run = std::clamp<int32_t>(b.run, 0, n - 2);
  if (run == 0 && b.loops && hits(n - 2)) return distance;
  int32_t j = std::max(run - 1, 0);
  // The search ends at the first hit in index order and does not compare it with later segments
  // for a nearer crossing.
  for (int32_t s = 0; s <= steps + 1; ++s) {
    if (hits(j)) return distance;
    ++j;
    // The closing segment ends where the loop's first segment starts.
    if (j > n - 2) j = std::clamp<int32_t>(b.loops ? b.loopStart - 1 : b.loopStart, 0, n - 2);
  }
  return -1.0f;
}

// The next middle point's index of dot i (the last dot's segment leads into the loop).
int32_t NextIndex(int32_t i, int32_t n, int32_t loopStart) { return i + 1 < n ? i + 1 : loopStart; }

void SetDefaults(CaRoadDot* dots, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    dots[i].speedCap = kDefaultSpeedCap;
    dots[i].lookAhead = kDefaultLookAhead;
    dots[i].overtaking = 1;
  }
}

// The last dot whose road distance is at most d (0 below the first).
int32_t DotAtDistance(float d) {
  // Binary search that relies on ascending distances, which Build ensures by giving each segment a
  // length of at least 0.001. A distance past the end yields the last dot.
  int32_t lo = 0, hi = g.count - 1;
  while (lo < hi) {
    // Rounded up on purpose: with lo 3 and hi 4, rounding down would give mid 3 and lo = mid would
    // never advance.
    const int32_t mid = (lo + hi + 1) / 2;
    if (g.dots[mid].distance <= d)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// Values that hold from this dot up to the next change point.
struct ChangePoint {
  int32_t dot;
  float speedCap, lookAhead;
  uint32_t overtaking;
};

bool CellIs(VxTable* t, int32_t row, const char* word) {
  char cell[vxTABLE_MAXCHARS + 1] = {};
  return VxTableGetString(t, row, 0, cell, sizeof cell) == 1 && strcasecmp(cell, word) == 0;
}

// The course table's control coefficients over the dots; the defaults where none apply.
void ReadCoefficients() {
  // Done first because the early returns below leave the dots as they are.
  SetDefaults(g.dots, g.count);
  const VxTableKey key{0, "CB Control Coefficients"};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (!VxTableFindSection(1, &key, &table, &row) || !table) return;
  int32_t r = row + 2;  // past the heading row
  bool any = true;
  // A reverse course reads only the rows after the "reverse" row. Without such a row no segment is
  // read and the defaults stay.
  if (ZeCourseDescriptionIsReverse()) {
    any = false;
    for (int32_t k = row + 1; k < table->rowCount; ++k)
      if (CellIs(table, k, "reverse")) {
        r = k + 1;
        any = true;
        break;
      }
  }
  std::vector<ChangePoint> points;  // "road temp coeffs"
  points.push_back({0, kDefaultSpeedCap, kDefaultLookAhead, 1});
  bool failed = false;
  int32_t previousEnd = 0;
  // The first row that is not a "segment" ends the list, so a forward course stops at the
  // "reverse" row.
  for (; any && r < table->rowCount && CellIs(table, r, "segment"); ++r) {
    float start = 0.0f, end = 0.0f, speed = kDefaultSpeedCap, look = kDefaultLookAhead;
    VxTableGetFloat(table, r, 1, &start);
    VxTableGetFloat(table, r, 2, &end);
    VxTableGetFloat(table, r, 3, &speed);
    VxTableGetFloat(table, r, 4, &look);
    char text[vxTABLE_MAXCHARS + 1] = {};
    VxTableGetString(table, r, 5, text, sizeof text);
    // Only the first four characters count, so "FORBIDDEN" also forbids overtaking. Unlike the row
    // words, this comparison is case-sensitive.
    text[4] = '\0';
    const uint32_t overtaking = std::strcmp(text, "FORB") == 0 ? 0u : 1u;
    const int32_t s = DotAtDistance(start);
    int32_t e = DotAtDistance(end);
    // An interval inside one segment still covers one dot: both ends on dot 7 become 7 to 8. The
    // end dot itself is not part of the interval.
    if (s == e) ++e;
    if (s >= e) {
      VxErrorReport("CB road coefficients error - illegal interval: start >= end");
      failed = true;
      break;
    }
    if (s < previousEnd) {
      VxErrorReport("CB road coefficients error - intervals are not sorted or interleave");
      failed = true;
      break;
    }
    // Intervals may touch. With 3 to 7 followed by 7 to 9, the default entered at dot 7 gives way
    // to the new values. The same happens to the opening entry when an interval starts at dot 0.
    if (points.back().dot == s) points.pop_back();
    points.push_back({s, speed, look, overtaking});
    points.push_back({e, kDefaultSpeedCap, kDefaultLookAhead, 1});
    previousEnd = e;
  }
  // Released before the failure check, so both outcomes give the table back.
  VxTableRelease(table);
  // One bad row discards all rows, including the good ones before it.
  if (failed) {
    VxErrorReport("All CB road coefficients are set to defaults");
    return;
  }
  points.push_back({g.count, kDefaultSpeedCap, kDefaultLookAhead, 1});
  size_t k = 0;
  // The change points are in dot order, so k only moves forward and one pass covers the road.
  for (int32_t i = 0; i < g.count; ++i) {
    while (k + 1 < points.size() && points[k + 1].dot <= i) ++k;
    g.dots[i].speedCap = points[k].speedCap;
    g.dots[i].lookAhead = points[k].lookAhead;
    g.dots[i].overtaking = points[k].overtaking;
  }
}

// Dot of a position's segment after walking from a dot forward or back; the extension's
// dots hold distances past the road's length, so a reduced lap distance stays in the dots.
int32_t WalkTo(int32_t from, float lapDistance) {
  // The hint may be any number. A bad one only costs a longer walk, because the walk goes both
  // ways.
  int32_t k = std::clamp<int32_t>(from, 0, g.count - 1);
  for (int32_t s = 0; s < g.count + kMaxWalk; ++s) {
    const CaRoadDot& d = g.dots[k];
    if (lapDistance < d.distance && k > 0)
      --k;
    else if (lapDistance >= d.distance + d.length && k + 1 < g.count)
      ++k;
    else
      break;
  }
  return k;
}

// Splits pos->distance into laps and a lap distance below roadLength, leaving pos->distance itself
// unchanged. Negative and non-finite distances count as 0.
void Reduce(CaRoadPos* pos) {
  float d = std::isfinite(pos->distance) ? std::max(pos->distance, 0.0f) : 0.0f;
  uint32_t laps = 0;
  // With road length 60 and loop length 50, a distance of 170 first drops floor(110 / 50) = 2 laps
  // to 70. The loop below drops one more, giving lap 3 at 20.
  if (d >= g.roadLength && g.loopLength > 0.0f) {
    // Whole laps at once (a long race must not loop lap by lap), then the last step exact.
    const float whole = std::floor((d - g.roadLength) / g.loopLength);
    // The upper limit keeps the conversion to an unsigned integer in range.
    if (whole > 0.0f && whole < 1.0e6f) {
      laps = uint32_t(whole);
      d -= whole * g.loopLength;
    }
    while (d >= g.roadLength && laps < 1000000u) {
      d -= g.loopLength;
      ++laps;
    }
  }
  // Reached when the loop length is 0 or the lap limit stopped the loop. The result must still
  // fall inside the last segment.
  if (d >= g.roadLength) d = std::nextafter(g.roadLength, 0.0f);
  pos->laps = laps;
  pos->lapDistance = d;
}

// Half-open, so a distance on a border belongs to the later dot. The end is the same sum that
// Build stores as the next dot's distance.
bool Holds(int32_t k, float lapDistance) {
  const CaRoadDot& d = g.dots[k];
  return d.distance <= lapDistance && lapDistance < d.distance + d.length;
}

// The window's dot whose segment holds the distance, or -1.
int32_t FindInWindow(int32_t first, int32_t end, float lapDistance) {
  first = std::max(first, 0);
  // The end index is included. Copies are cut off because a reduced lap distance lies on a real
  // dot.
  end = std::min(end, g.count - 1);
  for (int32_t k = first, s = 0; k <= end && s < kMaxWalk; ++k, ++s)
    if (Holds(k, lapDistance)) return k;
  return -1;
}

void FrameAt(const CaRoadPos* pos, int32_t k, float lateral, float lapDistance, CaRoadFrame* f,
             float* halfWidth) {
  const CaRoadDot& d = g.dots[k];
  // Stops just short of the segment's end, so t stays below 1.
  const float along = std::clamp(lapDistance - d.distance, 0.0f, 0.999f * d.length);
  const float t = along * d.invLength;
  f->tangent = CurveTangent(d, t);
  f->forward = FlatUnit(f->tangent);
  f->right = RightOf(f->forward);
  // The position follows the chord while the direction follows the curve. CaRdProjectPoint uses
  // the same chord, so the two undo each other.
  const VxVector middle = Lerp(d.position, d.next->position, t);
  const float hw = HalfWidthAt(lateral <= 0.0f ? d.leftWidth : d.rightWidth, t);
  *halfWidth = hw;
  // Laterals are fractions of the half-width: 0.5 on a side 12 wide lies 6 units right of the
  // middle.
  f->position = Add(middle, Mul(f->right, lateral * hw));
  f->position.y -= g.heightOffset;
  // Blended towards the next dot, so a changed coefficient already fades in over the segment
  // before its dot.
  f->speedCap = d.speedCap + t * (d.next->speedCap - d.speedCap);
  f->lookAhead = d.lookAhead + t * (d.next->lookAhead - d.lookAhead);
  // Both ends must allow it, so a ban starting at dot 3 already holds on the segment from dot 2.
  f->overtaking = d.overtaking && d.next->overtaking ? 1u : 0u;
  (void)pos;
}

bool Ready() { return g.built && !g.noRoad && g.count > 0; }

// The obstacles of "ObCen": groups of six points, each contour closed by the next group's
// first point.
void BuildObstacles(const std::vector<VxVector>& o) {
  const int32_t m = int32_t(o.size());
  // Squared and without height: points within about 0.7 units close a contour.
  const float closeSq = 0.5f;
  int32_t offset = -1;
  // Finds where the groups begin, tolerating up to six stray points in front. With no match in
  // that range no obstacles are built.
  for (int32_t k = 0; k <= 6 && k + 6 < m; ++k)
    if (DistSqXZ(o[k + 1], o[k + 6]) < closeSq) {
      offset = k;
      break;
    }
  int32_t built = 0;
  if (offset >= 0) {
    int32_t gStart = offset;
    // The count still holds the table's capacity here, so it keeps the writes inside the block.
    for (; gStart + 6 < m && built < g.obstacleCount; gStart += 6) {
      // A group that does not close ends the reading, and the obstacles built so far stay.
      if (!(DistSqXZ(o[gStart + 1], o[gStart + 6]) < closeSq)) {
        VxErrorReport("Road obstacles: no loop match in the obstacle #%d ", built + 1);
        break;
      }
      CaRoadObstacle* ob = &g.obstacles[built];
      std::memcpy(ob->tag, "HIND", 4);
      ob->number = uint32_t(built + 1);
      CaRoadPos pos{};
      // A lateral beyond 1 makes the first projection search the far window, and the lap distance
      // of 88 passes the 50 that CaRdNearestDot asks for.
      pos.lateral = -2.0f;
      pos.distance = -2.0f;
      pos.lapDistance = 88.0f;
      for (int32_t p = 2; p <= 5; ++p) {
        // Only the first measured point needs the full search. The others continue from the dot
        // just found.
        if (p == 2) CaRdNearestDot(&o[gStart + p], &pos);
        CaRdProjectPoint(&o[gStart + p], &pos, nullptr, nullptr);
        CaRdLocateNear(&pos);
        // The margin turned into lateral units: 0.9 on a half-width of 9 is 0.1. Only the laterals
        // are widened, not the distances.
        const float margin = kBoundMargin / std::max(pos.halfWidth, kMinHalfWidth);
        if (p == 2) {
          ob->firstDistance = ob->lastDistance = pos.distance;
          ob->lowLateral = ob->highLateral = pos.lateral;
          ob->firstDot = ob->lastDot = pos.dot;
        }
        if (pos.distance < ob->firstDistance)
          ob->firstDistance = pos.distance;
        else if (pos.distance > ob->lastDistance)
          ob->lastDistance = pos.distance;
        if (pos.dot < ob->firstDot)
          ob->firstDot = pos.dot;
        else if (pos.dot > ob->lastDot)
          ob->lastDot = pos.dot;
        ob->lowLateral = std::min(ob->lowLateral, pos.lateral - margin);
        ob->highLateral = std::max(ob->highLateral, pos.lateral + margin);
      }
      ob->width = ob->highLateral - ob->lowLateral;
      ob->centre = 0.5f * (ob->highLateral + ob->lowLateral);
      ++built;
    }
    // The extra 1 counts the point that closes the last contour.
    const int32_t used = built > 0 ? offset + 6 * built + 1 : 0;
    if (gStart + 6 >= m && used < m && built > 0)
      VxErrorReport("Road obstacles: %d points after the last obstacle left out", m - used);
  }
  // From here on the count is the number built, no longer the capacity.
  g.obstacleCount = built;
  g.head = nullptr;
  if (built == 0) return;
  // The spline may run against the road. Only the first and last obstacles are compared, and the
  // links rather than the table are turned round: three obstacles are then chained 2, 1, 0.
  const bool backwards = g.obstacles[0].firstDistance >= g.obstacles[built - 1].firstDistance && built > 1;
  for (int32_t i = 0; i < built; ++i) {
    const int32_t at = backwards ? built - 1 - i : i;
    const int32_t after = backwards ? at - 1 : at + 1;
    g.obstacles[at].next = i + 1 < built ? &g.obstacles[after] : nullptr;
  }
  g.head = &g.obstacles[backwards ? built - 1 : 0];
  g.obstaclesEnd = g.obstacles[backwards ? 0 : built - 1].lastDistance;
}

// For failures after the allocation starts. It drops both blocks and every pointer into them, and
// returns false so that Build can return it directly.
bool Fail(void* temp) {
  if (temp) VxMemFree(temp);
  if (g.block) VxMemFree(g.block);
  g.block = nullptr;
  g.dots = nullptr;
  g.obstacles = nullptr;
  g.head = nullptr;
  g.count = g.extension = g.obstacleCount = 0;
  return false;
}

// Gathers the spline points, sizes the windows and the block, then fills the dots, widths,
// coefficients, copies and obstacles in that order, since each step reads the results of earlier
// ones. The caller must have freed the old road first, because g.block is simply overwritten.
bool Build() {
  const ZeDifficultyLevel* level = ZeDifficultyLevelFind(ZeGameGetDifficulty());
  if (!level) {
    VxErrorReport("Car: unknown difficulty %u", ZeGameGetDifficulty());
    return false;
  }
  const char* bases[3] = {"RoadLeftBound", "RoadRightBound", "Line"};
  char names[4][96];
  VxFrame* splines[4] = {};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(names[i], sizeof names[i], "%s%s", bases[i], level->suffix);
    if (VxSplineFind(names[i], &splines[i]) != 1 || !splines[i]) {
      VxErrorReport("Car: can't find '%s' spline", names[i]);
      return false;
    }
  }
  // The obstacle spline is optional: without it its point list stays empty and the table has no
  // entries.
  std::snprintf(names[3], sizeof names[3], "ObCen%s", level->suffix);
  if (VxSplineFind(names[3], &splines[3]) != 1) splines[3] = nullptr;

  const VxSplineData* leftData = VxSplineGetData(splines[0]);
  const VxSplineData* rightData = VxSplineGetData(splines[1]);
  if (leftData && leftData == rightData) {
    g.noRoad = true;
    return true;
  }
  std::vector<VxVector> points[4];
  for (int i = 0; i < 4; ++i) {
    if (!splines[i]) continue;
    if (!WorldPoints(splines[i], &points[i])) {
      VxErrorReport("Car: spline '%s' has a point that is not a number", names[i]);
      return false;
    }
  }
  if (points[2].empty()) {
    VxErrorReport("Car: can't find '%s' spline", names[2]);
    return false;
  }
  // A middle point on its predecessor would make a segment of length 0 (and could close the
  // loop on the last dot itself).
  std::vector<VxVector>& middle = points[2];
  for (size_t i = 1; i < middle.size();) {
    if (DistSqXZ(middle[i], middle[i - 1]) < 0.001f) {
      VxErrorReport("Car: middle line point %d lies on the one before, left out", int(i));
      // i stays put, so the next point is compared with the same kept predecessor.
      middle.erase(middle.begin() + long(i));
    } else {
      ++i;
    }
  }
  // Checked after duplicates are removed. At least four middle points also guarantee that the loop
  // has a dot to copy.
  for (int i = 0; i < 3; ++i)
    if (points[i].size() < 4) {
      VxErrorReport("Car: spline '%s' has %d points", names[i], int(points[i].size()));
      return false;
    }

  const int32_t n = int32_t(middle.size());
  const int32_t loopStart = LoopStart(middle);
  // Look-ahead over the dots and one lap of their copies.
  const int32_t loopDots = n - loopStart;
  const int32_t virtualCount = n + loopDots;
  // Continues the index past the last dot into the next lap: with 6 points and loop start 1, index
  // 6 is point 1 and index 10 is point 5.
  auto virtualPoint = [&](int32_t j) -> const VxVector& {
    return j < n ? middle[j] : middle[loopStart + (j - n)];
  };
  std::vector<int32_t> look(size_t(n) * 4);
  {
    // Both starts live outside the loop and only move forward, so the windows slide along the road
    // instead of being searched anew for each dot.
    int32_t nearFirst = 0, farFirst = 0;
    for (int32_t i = 0; i < n; ++i) {
      const VxVector& p = middle[i];
      auto within = [&](int32_t j, float sq) {
        const VxVector d = Sub(virtualPoint(j), p);
        return Dot(d, d) < sq;
      };
      while (nearFirst < i && !within(nearFirst, g.nearSq)) ++nearFirst;
      while (farFirst < i && !within(farFirst, g.farSq)) ++farFirst;
      // The end is the first index beyond the radius, at least one past the dot. Users of the
      // window include it.
      int32_t nearEnd = i + 1, farEnd = i + 1;
      while (nearEnd < virtualCount - 1 && within(nearEnd, g.nearSq)) ++nearEnd;
      while (farEnd < virtualCount - 1 && within(farEnd, g.farSq)) ++farEnd;
      look[size_t(i) * 4 + 0] = nearFirst;
      look[size_t(i) * 4 + 1] = nearEnd;
      look[size_t(i) * 4 + 2] = farFirst;
      look[size_t(i) * 4 + 3] = farEnd;
    }
  }
  // Copies from the loop start up to the last dot's first dot beyond the far radius.
  const int32_t extension = std::clamp<int32_t>(look[size_t(n - 1) * 4 + 3] - n + 1, 1, loopDots);
  // Windows of earlier dots must not point past the last copy either.
  for (int32_t& v : look) v = std::min(v, n + extension - 1);

  // An upper limit: 20 points leave room for 3 obstacles, and fewer may close properly.
  const int32_t obstacleCount = int32_t(points[3].size() / 6);
  const size_t bytes = sizeof(CaRoadObstacle) * size_t(obstacleCount) +
                       sizeof(CaRoadDot) * size_t(n + extension);
  g.block = VX_MEM_ALLOCATE(uint32_t(bytes), "CB: road");
  if (!g.block) return Fail(nullptr);
  std::memset(g.block, 0, bytes);
  g.obstacles = static_cast<CaRoadObstacle*>(g.block);
  g.dots = reinterpret_cast<CaRoadDot*>(static_cast<char*>(g.block) +
                                        sizeof(CaRoadObstacle) * size_t(obstacleCount));
  g.obstacleCount = obstacleCount;
  void* temp = VX_MEM_ALLOCATE(uint32_t(sizeof(float) * 3 * size_t(n)), "CB: temp middle");
  if (!temp) return Fail(nullptr);
  std::memcpy(temp, middle.data(), sizeof(float) * 3 * size_t(n));
  const VxVector* mid = static_cast<const VxVector*>(temp);

  // Set before the dots are filled, because ReadCoefficients and its distance search work from
  // these counts.
  g.count = n;
  g.extension = extension;
  g.loopStart = loopStart;
  // Unit directions of the segments and the mean tangents at the points.
  std::vector<VxVector> dir(static_cast<size_t>(n)), mean(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) dir[i] = Unit(Sub(mid[NextIndex(i, n, loopStart)], mid[i]));
  // Point 0 has no segment before it, so its own direction stands in for the mean.
  mean[0] = FlatUnit(dir[0]);
  for (int32_t i = 1; i < n; ++i) mean[i] = Unit(Add(dir[i - 1], dir[i]));
  float distance = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    CaRoadDot& d = g.dots[i];
    const int32_t ni = NextIndex(i, n, loopStart);
    const VxVector p0 = mid[i], p1 = mid[ni];
    d.position = p0;
    d.forward = FlatUnit(Sub(p1, p0));
    d.right = RightOf(d.forward);
    d.left = Mul(d.right, -1.0f);
    // The line across the road at the dot, square to the mean of both segment directions, so
    // neighbouring segments meet along it without gap or overlap.
    d.junction = FlatUnit(RightOf(mean[i]));
    d.junctionNeg = Mul(d.junction, -1.0f);
    const float c = Dot(d.junction, d.right);
    // Stretches a sideways offset so that it ends on the junction line. In a 60 degree bend the
    // line is 30 degrees off, c is 0.866 and the scale 1.155. The limit covers lines almost
    // parallel to the segment.
    d.junctionScale = std::fabs(c) > 1.0e-3f ? 1.0f / c : 1.0e3f;
    d.nearFirst = look[size_t(i) * 4 + 0];
    d.nearEnd = look[size_t(i) * 4 + 1];
    d.farFirst = look[size_t(i) * 4 + 2];
    d.farEnd = look[size_t(i) * 4 + 3];
    const VxVector t0 = mean[i], t1 = mean[ni];
    const VxVector chord = Sub(p1, p0);
    // Length of the straight chord including height. Road distances are sums of these, and the
    // lower limit keeps the divisions below finite.
    d.length = std::max(std::sqrt(Dot(chord, chord)), 1.0e-3f);
    d.invLength = 1.0f / d.length;
    d.fiveOverLength = 5.0f / d.length;
    d.distance = distance;
    distance += d.length;
    const float k = 1.2f * d.length;
    d.curveStart = p0;
    // Coefficients of a cubic from p0 to p1 whose derivative is k * t0 at the start and k * t1 at
    // the end, so the direction runs on smoothly from segment to segment.
    d.a1 = Mul(t0, k);
    d.a2 = Sub(Sub(Mul(chord, 3.0f), Mul(t0, 2.0f * k)), Mul(t1, k));
    d.a3 = Add(Add(Mul(chord, -2.0f), Mul(t0, k)), Mul(t1, k));
    // Holds for segments shorter than about 9.2 units whose end tangents differ by less than about
    // 2.6 degrees.
    d.straight = k < 11.0f && Dot(t0, t1) >= 0.999f ? 1u : 0u;
    d.startTangent = t0;
    d.endTangent = t1;
  }
  // Widths: rays across the road from the chord, against the bounds.
  Bound right{&points[1], 1, 0, true, false};
  Bound left{&points[0], 1, 0, false, false};
  right.loopStart = LoopStart(points[1], &right.loops);
  left.loopStart = LoopStart(points[0], &left.loops);
  bool missReported = false;
  for (int32_t i = 0; i < n; ++i) {
    CaRoadDot& d = g.dots[i];
    const VxVector p1 = mid[NextIndex(i, n, loopStart)];
    for (int s = 0; s < 6; ++s) {
      const float t = g.samples[s];
      const VxVector from = Lerp(d.position, p1, t);
      const VxVector tan = FlatUnit(CurveTangent(d, t));
      // The first ray goes to the right of the travel direction, the second to the left, in the
      // order of the widths array below.
      const float hits[2] = {CastRay(right, from, V(-tan.z, 0.0f, tan.x)),
                             CastRay(left, from, V(tan.z, 0.0f, -tan.x))};
      float* widths[2] = {d.rightWidth, d.leftWidth};
      for (int side = 0; side < 2; ++side) {
        if (hits[side] < 0.0f) {
          if (!missReported) VxErrorReport("Car: road bound not found at dot %d", int(i));
          missReported = true;
          widths[side][s] = kRayLength - kBoundMargin;
        } else {
          // A bound closer than 0.9 gives a negative width here. HalfWidthAt lifts it to 0.1 when
          // it is read.
          widths[side][s] = hits[side] - kBoundMargin;
        }
      }
    }
  }
  // Must come before the copies are made, as they take over the coefficients of their originals.
  ReadCoefficients();
  // The extension: copies of the loop's dots one lap on.
  const float lastDistance = g.dots[n - 1].distance;
  // With dots 10 apart, six points and point 5 on point 0, the last distance is 50, the loop 50 -
  // 0 = 50 and the road 50 + 10 = 60. Distance 60 is thus dot 1 again, one lap on.
  g.loopLength = lastDistance - g.dots[loopStart - 1].distance;
  g.roadLength = lastDistance + g.dots[n - 1].length;
  for (int32_t e = 0; e < extension; ++e) {
    CaRoadDot& c = g.dots[n + e];
    c = g.dots[loopStart + e];
    c.distance += g.loopLength;
    c.leftWidth[5] = 3.4e38f;
    c.rightWidth[5] = 3.4e38f;
  }
  // The last copy has no dot behind it in the block, so it leads back to the original that would
  // have been copied next.
  for (int32_t i = 0; i < n + extension; ++i)
    g.dots[i].next = i + 1 < n + extension ? &g.dots[i + 1] : &g.dots[loopStart + extension];
  // Makes the width continuous from dot to dot. The last real dot takes its end width from the
  // first copy, which carries it over the seam.
  for (int32_t i = 0; i < n; ++i) {
    g.dots[i].leftWidth[5] = g.dots[i].next->leftWidth[0];
    g.dots[i].rightWidth[5] = g.dots[i].next->rightWidth[0];
  }
  VxMemFree(temp);
  // Set before the obstacles are built, because the projection calls made there do nothing until
  // Ready() holds.
  g.built = true;
  BuildObstacles(points[3]);
  return true;
}

}  // namespace

// The road is freed first, since resetting the state would lose the only pointer to the block. The
// reset also brings back the default height offset.
int CaRdSystemOpen() {
  CaRdFreeRoadData();
  g = Road{};
  g.open = true;
  return CaBotsSystemOpen();
}

int CaRdSystemClose() {
  CaRdFreeRoadData();
  CaBotsSystemClose();
  g.open = false;
  return 1;
}

int CaRdBuildRoadData() {
  CaRdFreeRoadData();
  g.noRoad = false;
  if (!Build()) return 0;
  // Needed for the case without a road, where Build returns before setting the flag itself.
  g.built = true;
  return 1;
}

int CaRdFreeRoadData() {
  if (g.block) VxMemFree(g.block);
  g.block = nullptr;
  g.dots = nullptr;
  g.obstacles = nullptr;
  g.head = nullptr;
  g.built = false;
  g.noRoad = false;
  g.count = g.extension = g.obstacleCount = 0;
  g.roadLength = g.loopLength = g.obstaclesEnd = 0.0f;
  return 1;
}

int CaRdIsBuilt() { return g.built ? 1 : 0; }
int CaRdHasNoRoad() { return g.noRoad ? 1 : 0; }
// Also hands out the extension copies, which CaRdGetDotCount does not count.
CaRoadDot* CaRdGetDot(int32_t index) {
  return Ready() && index >= 0 && index < Total() ? &g.dots[index] : nullptr;
}
int32_t CaRdGetDotCount() { return Ready() ? g.count : 0; }
int32_t CaRdGetExtensionCount() { return Ready() ? g.extension : 0; }
// Answers without a built road too: freeing the road leaves the last value in place.
int32_t CaRdGetLoopStart() { return g.loopStart; }
float CaRdGetLoopLength() { return Ready() ? g.loopLength : 0.0f; }
float CaRdGetRoadLength() { return Ready() ? g.roadLength : 0.0f; }

// Finds the dot anywhere on the road from pos->distance. The old dot is tried first, so small
// moves skip the search.
void CaRdLocate(CaRoadPos* pos) {
  if (!Ready() || !pos) return;
  Reduce(pos);
  if (pos->dot < uint32_t(g.count) && Holds(int32_t(pos->dot), pos->lapDistance)) return;
  pos->dot = uint32_t(DotAtDistance(pos->lapDistance));
}

// Like CaRdLocate, but looks only through the windows around the old dot, so pos->dot must already
// be roughly right.
void CaRdLocateNear(CaRoadPos* pos) {
  if (!Ready() || !pos) return;
  Reduce(pos);
  const int32_t dot = std::min<int32_t>(int32_t(pos->dot), g.count - 1);
  if (Holds(dot, pos->lapDistance)) {
    pos->dot = uint32_t(dot);
    return;
  }
  const CaRoadDot& d = g.dots[dot];
  int32_t k = FindInWindow(d.nearFirst, d.nearEnd, pos->lapDistance);
  if (k < 0) {
    // After a lap wrap the far window of the dot before the loop start holds the distance.
    const CaRoadDot* far = &d;
    if (g.dots[std::min(d.farFirst, Total() - 1)].distance > pos->lapDistance)
      far = &g.dots[g.loopStart - 1];
    k = FindInWindow(far->farFirst, far->farEnd, pos->lapDistance);
  }
  // Outside both windows the position falls back to just past the start, while pos->distance keeps
  // its value.
  if (k < 0) {
    pos->dot = 0;
    pos->lapDistance = 0.01f;
    return;
  }
  pos->dot = uint32_t(k);
}

// Takes the nearest dot in the window around pos->dot, steps back to the segment that holds the
// point, and measures along and across it. pos carries dot, lateral and laps from call to call, so
// a new position needs CaRdNearestDot first. A non-finite point leaves pos untouched.
void CaRdProjectPoint(const VxVector* point, CaRoadPos* pos, VxVector* tangent, VxVector* normal) {
  if (!Ready() || !point || !pos || !Finite(*point)) return;
  const int32_t dot = std::min<int32_t>(int32_t(pos->dot), g.count - 1);
  const CaRoadDot& from = g.dots[dot];
  // The last lateral picks the window: on the road the boat is assumed close to its old dot, off
  // the road the wide window is searched.
  const bool near = std::fabs(pos->lateral) <= 1.0f;
  const int32_t first = std::clamp(near ? from.nearFirst : from.farFirst, 0, Total() - 1);
  const int32_t end = std::clamp(near ? from.nearEnd : from.farEnd, first, Total() - 1);
  int32_t k = first + VxPointsNearest(point, &g.dots[first].position, end - first + 1,
                                      int32_t(sizeof(CaRoadDot)));
  uint32_t laps = pos->laps;
  pos->wrapped = 0;
  // The nearest dot is a copy, so the point is in the next lap: with 100 dots and loop start 1,
  // index 103 becomes dot 4 and the lap count rises by one.
  if (k >= g.count) {
    k -= g.count - g.loopStart;
    pos->wrapped = 1;
    ++laps;
  }
  for (int32_t s = 0;; ++s) {
    const CaRoadDot& d = g.dots[k];
    const VxVector v = Flat(Sub(*point, d.position));
    const VxVector& j = DotXZ(v, d.right) > 0.0f ? d.junction : d.junctionNeg;
    const VxVector off = Sub(v, Mul(j, DotXZ(v, j)));
    // The part of the offset across the junction line points backwards, so the point lies before
    // this dot and belongs to an earlier segment.
    if (!(DotXZ(off, d.forward) < 0.0f) || s >= kMaxWalk) break;
    // Back over the seam: the last dot's segment runs into the loop start as well.
    if (pos->wrapped && k == g.loopStart) {
      pos->wrapped = 0;
      laps = pos->laps;
      k = g.count - 1;
      continue;
    }
    // Nothing lies before dot 0, so a point behind the start is pinned to it with lateral 0. This
    // exit does not write tangent or normal.
    if (k == 0) {
      pos->dot = 0;
      pos->lateral = 0.0f;
      pos->halfWidth = HalfWidthAt(g.dots[0].rightWidth, 0.0f);
      pos->lapDistance = 0.0f;
      pos->distance = float(laps) * g.loopLength;
      return;
    }
    --k;
  }
  const CaRoadDot& d = g.dots[k];
  const CaRoadDot& nx = *d.next;
  const VxVector v = Flat(Sub(*point, d.position));
  const bool rightSide = DotXZ(v, d.right) > 0.0f;
  const VxVector& j = rightSide ? d.junction : d.junctionNeg;
  const VxVector& jn = rightSide ? nx.junction : nx.junctionNeg;
  const float e = DotXZ(v, rightSide ? d.right : d.left);
  // b and a sit on the two junction lines at the point's own sideways offset. Measuring t between
  // them makes it run from 0 to 1 on the inside and the outside of a bend alike.
  const VxVector b = Add(d.position, Mul(j, e * d.junctionScale));
  const VxVector a = Add(nx.position, Mul(jn, e * nx.junctionScale));
  const VxVector ab = Flat(Sub(a, b));
  const float abSq = DotXZ(ab, ab);
  float t = abSq > 0.0f ? DotXZ(Flat(Sub(*point, b)), ab) / abSq : 0.0f;
  // Below 1, so that the lap distance stays inside this dot's segment and Holds agrees with
  // pos->dot.
  t = std::clamp(t, 0.0f, 0.999f);
  pos->dot = uint32_t(k);
  pos->lapDistance = d.distance + t * d.length;
  pos->distance = float(laps) * g.loopLength + pos->lapDistance;
  const VxVector middle = Lerp(d.position, nx.position, t);
  const VxVector tan = CurveTangent(d, t);
  const VxVector n = FlatUnit(V(-tan.z, 0.0f, tan.x));
  const float hw = HalfWidthAt(rightSide ? d.rightWidth : d.leftWidth, t);
  pos->halfWidth = hw;
  // Signed, right positive, with the edges at -1 and 1: 6 units right on a half-width of 12 gives
  // 0.5.
  pos->lateral = DotXZ(Flat(Sub(*point, middle)), n) / hw;
  if (tangent) *tangent = tan;
  // Points to the left, opposite to n, and is shorter than 1 on a slope because the tangent's
  // height part is dropped.
  if (normal) *normal = V(tan.z, 0.0f, -tan.x);
}

void CaRdProjectBoat(const VxMatrix* boat, CaRoadPos* pos, float* lateral, float* distance) {
  if (!Ready() || !boat || !pos) return;
  CaRdProjectPoint(&boat->pos, pos, nullptr, nullptr);
  if (lateral) *lateral = pos->lateral;
  if (distance) *distance = pos->distance;
}

// Trusts pos->dot and pos->lapDistance as they stand, so locate or project the position first. It
// also refreshes pos->halfWidth for the side the lateral is on.
void CaRdGetFrame(CaRoadPos* pos, CaRoadFrame* frame) {
  if (!Ready() || !pos || !frame) return;
  const int32_t k = std::min<int32_t>(int32_t(pos->dot), g.count - 1);
  FrameAt(pos, k, pos->lateral, pos->lapDistance, frame, &pos->halfWidth);
}

void CaRdPointAt(float lateral, float distance, int32_t hintDot, VxVector* point) {
  if (!Ready() || !point) return;
  CaRoadPos pos{};
  pos.distance = distance;
  // Only the distance is filled in. Reduce derives the lap distance from it, so distances of later
  // laps work as well.
  Reduce(&pos);
  const int32_t k = WalkTo(hintDot, pos.lapDistance);
  CaRoadFrame f;
  float hw = 0.0f;
  FrameAt(&pos, k, lateral, pos.lapDistance, &f, &hw);
  *point = f.position;
}

void CaRdNearestDot(const VxVector* point, CaRoadPos* pos) {
  // The lap distance doubles as the request for a full search: callers put in a value such as 88,
  // and anything below 50 or NaN leaves pos as it is.
  if (!Ready() || !point || !pos || !(pos->lapDistance >= 50.0f)) return;
  // Searches the real dots only, so the result is never a copy.
  const int32_t k = VxPointsNearest(point, &g.dots[0].position, g.count, int32_t(sizeof(CaRoadDot)));
  if (k >= 0) pos->dot = uint32_t(k);
}

int32_t CaRdGetObstacleCount() { return Ready() ? g.obstacleCount : 0; }
CaRoadObstacle* CaRdGetObstacleList() { return Ready() ? g.head : nullptr; }
float CaRdGetObstaclesEnd() { return Ready() ? g.obstaclesEnd : 0.0f; }

// Returns the first obstacle not yet fully passed, which may be one the distance is already
// inside. The distance is compared as given, without lap reduction, and obstacles before start are
// not considered.
CaRoadObstacle* CaRdNextObstacle(float distance, CaRoadObstacle* start) {
  if (!Ready() || !g.head || distance >= g.obstaclesEnd) return nullptr;
  for (CaRoadObstacle* o = start ? start : g.head; o; o = o->next)
    if (o->lastDistance > distance) return o;
  return nullptr;
}

// Used when a frame or point is computed, so it takes effect at once and needs no rebuild. A
// larger value lowers the positions.
void CaRdSetHeightOffset(float value) { g.heightOffset = value; }
