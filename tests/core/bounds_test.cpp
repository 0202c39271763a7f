/*
 * Checks the bounding and intersection geometry: boxes and volumes from points, frustum culling,
 * slab volumes, and segment, sphere, polygon and heading queries. Simple cases are compared with
 * values worked out by hand, while the frustum tests also compare thousands of pseudo-random boxes
 * with slow reference versions written here. MakeFrustum turns a camera pose into planes, which
 * both the engine and the reference versions then read. The core is opened and the log captured
 * around each test, so that rejected input can be checked by its messages as well as its result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxbounds.h"
#include "engine/core/vxcommon.h"
#include "platform/log.h"

namespace {

// The capture starts after the core is open and ends before it closes, so Messages() holds only
// what was logged in between.
class Bounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    plat::LogCaptureEnd();
    VxCommonClose();
  }
  static std::vector<std::string> Messages() { return plat::LogCaptured(); }
};

// A small generator with a fixed seed, so each run tests the same boxes. The state wraps in 32
// bits by design.
struct Lcg {
  uint32_t s = 99;
  float Next(float lo, float hi) {
    s = s * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly. Dividing by 2 to the 24th
    // gives a fraction from 0 to just below 1.
    return lo + (hi - lo) * static_cast<float>(s >> 8) / 16777216.0f;
  }
};

// A tolerance of 0 demands equal values but still accepts -0 for 0, which matters for plane
// normals.
void ExpectVec(const VxVector& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST_F(Bounds, BoxAndVolumeFromPoints) {
  VxVector none{};
  VxVector lo, hi;
  EXPECT_EQ(VxBBoxFromPoints(&none, 0, sizeof(VxVector), &lo, &hi), 0);
  VxBoundingVolume bv{};
  EXPECT_EQ(VxBoundingVolumeFromPoints(&none, 0, sizeof(VxVector), &bv), 0);
  // Each of the two calls without points logs one message besides returning 0.
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], "Num vertices = 0");
  EXPECT_EQ(VxPointsMaxDistance(&none, 0, sizeof(VxVector), &none), 0.0f);

  VxVector one{1, 2, 3};
  ASSERT_EQ(VxBBoxFromPoints(&one, 1, sizeof(VxVector), &lo, &hi), 1);
  ExpectVec(lo, 1, 2, 3, 0);
  ExpectVec(hi, 1, 2, 3, 0);

  // Vertices of 20 bytes: position then two floats that must not be read as points.
  struct Vertex {
    VxVector p;
    float u, v;
  } verts[] = {{{0, 0, 0}, 99, 99}, {{4, -2, 0}, -99, -99}, {{2, 2, 6}, 99, -99}};
  ASSERT_EQ(VxBoundingVolumeFromPoints(verts, 3, sizeof(Vertex), &bv), 1);
  EXPECT_EQ(bv.flags, 7u);
  ExpectVec(bv.min, 0, -2, 0, 0);
  ExpectVec(bv.max, 4, 2, 6, 0);
  // The centre is the middle of the box, not the mean of the points: x is (0 + 4) / 2 and z is (0
  // + 6) / 2.
  ExpectVec(bv.centre, 2, 0, 3, 0);
  float want = 0;
  // The radius must reach the vertex farthest from that centre. Here it is the second one, at
  // offset (2, -2, -3), which gives the root of 17.
  for (const Vertex& v : verts) {
    VxVector d{v.p.x - 2, v.p.y, v.p.z - 3};
    want = std::max(want, std::sqrt(Dot(d, d)));
  }
  EXPECT_EQ(bv.radius, want);
}

// A camera looking along its at row, turned and moved.
VxMatrix Camera(float yaw, float pitch, VxVector pos) {
  VxMatrix m;
  // The matrix has no value yet, and the rotations and the move build on what it holds.
  VxMatrixSetIdentity(&m);
  VxMatrixRotateX(&m, pitch, 0);
  VxMatrixRotateY(&m, yaw, 2);
  VxMatrixTranslate(&m, &pos, 2);
  return m;
}

// Keeps the camera, the view made from it and the resulting frustum together, so that a test can
// compare the planes with the camera they came from.
struct Fixture {
  VxMatrix cam;
  VxFrustumView view;
  VxFrustum f;
};

Fixture MakeFrustum(float yaw, float pitch, VxVector pos) {
  Fixture x;
  x.cam = Camera(yaw, pitch, pos);
  // The half sizes apply at distance 1 and grow with depth: at the far distance of 40 the frustum
  // reaches 0.75 * 40 = 30 sideways and 0.5 * 40 = 20 up. The camera must be set before this line,
  // because the view refers to it and the build follows at once.
  x.view = {&x.cam, 0.75f, 0.5f, 1.0f, 40.0f};
  VxFrustumBuild(&x.view, &x.f);
  return x;
}

// Brute force over the eight corners: 2 outside (boxes apart, or all corners beyond one
// plane), 0 all corners strictly inside every plane, else 1.
int BruteBox(const VxFrustum& f, const VxVector& lo, const VxVector& hi) {
  // The three coordinates are read as consecutive floats, so that one loop can handle all axes.
  const float* l = &lo.x;
  const float* h = &hi.x;
  const float* fl = &f.box.min.x;
  const float* fh = &f.box.max.x;
  for (int k = 0; k < 3; ++k)
    if (h[k] < fl[k] || l[k] > fh[k]) return 2;
  bool inside = true;
  for (const VxFrustumPlane& p : f.planes) {
    float mn = INFINITY, mx = -INFINITY;
    for (int c = 0; c < 8; ++c) {
      // Each bit of c picks the high or low value of one axis: c = 5 gives high x, low y and high
      // z.
      VxVector corner{(c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z};
      float e = Dot(p.normal, corner);
      mn = std::min(mn, e);
      mx = std::max(mx, e);
    }
    // Both comparisons are strict, so a box that just touches a plane is neither outside nor fully
    // inside. The loop goes on after clearing the flag, since a later plane may still put the
    // whole box outside.
    if (mn > p.d) return 2;
    if (!(mx < p.d)) inside = false;
  }
  return inside ? 0 : 1;
}

// Independent of the planes: is a world point inside the camera's pyramid?
bool InTruePyramid(const Fixture& x, const VxVector& p, float margin) {
  VxVector c;
  // Taken back into camera space, z is the depth and the side limits grow with it: at depth 20 x
  // must stay within 15. The margin shrinks the pyramid, so that rounding near a plane cannot
  // cause a false mismatch.
  VxInvTransformPoint(&p, &x.cam, &c);
  return c.z > x.view.nearDist + margin && c.z < x.view.farDist - margin &&
         std::fabs(c.x) < x.view.halfWidth * c.z - margin &&
         std::fabs(c.y) < x.view.halfHeight * c.z - margin;
}

// A point is inside a plane when its dot product with the normal is at most d. For the near plane,
// with normal (0, 0, -1) and d = -1, that means z of at least 1. The order is fixed: far, near,
// then the sides at -x, +y, +x and -y.
TEST_F(Bounds, FrustumPlanesPointOutwards) {
  Fixture x = MakeFrustum(0, 0, {0, 0, 0});
  const VxFrustum& f = x.f;
  ExpectVec(f.planes[0].normal, 0, 0, 1, 0);
  EXPECT_EQ(f.planes[0].d, 40.0f);
  ExpectVec(f.planes[1].normal, 0, 0, -1, 0);
  EXPECT_EQ(f.planes[1].d, -1.0f);
  EXPECT_LT(f.planes[2].normal.x, 0);  // x = -w side
  EXPECT_GT(f.planes[3].normal.y, 0);  // y = +h side
  EXPECT_GT(f.planes[4].normal.x, 0);
  EXPECT_LT(f.planes[5].normal.y, 0);
  for (const VxFrustumPlane& p : f.planes) {
    // The entries follow the sign bit and not a comparison with zero, so a component of -0 gives 0
    // while +0 gives 1.
    EXPECT_EQ(p.sign[0], std::signbit(p.normal.x) ? 0 : 1);
    EXPECT_EQ(p.sign[1], std::signbit(p.normal.y) ? 0 : 1);
    EXPECT_EQ(p.sign[2], std::signbit(p.normal.z) ? 0 : 1);
  }
  ExpectVec(f.box.max, 30, 20, 40, 0);
  // The box around the frustum starts at the near distance, so the camera position itself lies
  // outside it.
  ExpectVec(f.box.min, -30, -20, 1, 0);
  EXPECT_EQ(f.planes[1].sign[2], 0);
}

// The expected answer for each box comes from BruteBox, and InTruePyramid in turn checks that
// answer without using the planes. An error in the planes, which would mislead both the engine and
// BruteBox, can therefore still show up.
TEST_F(Bounds, BoxTestsAgreeWithBruteForce) {
  const Fixture frusta[] = {MakeFrustum(0, 0, {0, 0, 0}), MakeFrustum(0.8f, -0.3f, {5, 2, -7}),
                            MakeFrustum(-2.5f, 0.6f, {-3, 0, 12})};
  Lcg rng;
  int seen[3] = {0, 0, 0};
  for (const Fixture& x : frusta) {
    for (int i = 0; i < 3000; ++i) {
      VxVector c{rng.Next(-60, 60), rng.Next(-40, 40), rng.Next(-60, 60)};
      VxVector half{rng.Next(0, 8), rng.Next(0, 8), rng.Next(0, 8)};
      // The box type lists its maximum first, while BruteBox takes the low corner first.
      VxBBox box{{c.x + half.x, c.y + half.y, c.z + half.z},
                 {c.x - half.x, c.y - half.y, c.z - half.z}};
      int brute = BruteBox(x.f, box.min, box.max);
      ++seen[brute];
      // The two tests count differently: the box test gives 0 for a culled box and 1 otherwise,
      // while the volume test gives 0 for fully inside, 1 for crossing and 2 for outside.
      EXPECT_EQ(VxFrustumTestBox(&x.f, &box), brute == 2 ? 0 : 1);
      VxBoundingVolume bv{7, c, std::sqrt(Dot(half, half)), box.max, box.min};
      EXPECT_EQ(VxFrustumTestVolume(&x.f, &bv, nullptr, nullptr), brute);
      // A corner inside the true pyramid is never culled; a box in it is fully inside.
      bool anyIn = false, allIn = true;
      for (int k = 0; k < 8; ++k) {
        VxVector corner{(k & 1) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y,
                        (k & 4) ? box.max.z : box.min.z};
        bool in = InTruePyramid(x, corner, 1e-3f);
        anyIn |= in;
        allIn &= in;
      }
      if (anyIn) {
        EXPECT_NE(brute, 2);
      }
      if (allIn) {
        EXPECT_EQ(brute, 0);
      }
    }
  }
  for (int n : seen) EXPECT_GT(n, 50);  // every outcome was exercised
}

TEST_F(Bounds, BoxesTouchingPlanesAreVisible) {
  Fixture x = MakeFrustum(0, 0, {0, 0, 0});
  // Touching counts as visible, so a box whose near side lies exactly at 40 passes and one at
  // 40.01 does not.
  struct Case {
    VxBBox box;
    int visible;
    int volume;
  } cases[] = {
      {{{1, 1, 41}, {-1, -1, 40}}, 1, 1},      // touches the far plane
      {{{1, 1, 1}, {-1, -1, 0}}, 1, 1},        // touches the near plane
      {{{1, 1, 41}, {-1, -1, 40.01f}}, 0, 2},  // just beyond far
      {{{-30, 0, 40}, {-31, -1, 39}}, 1, 1},   // touches the frustum box edge
      {{{1, 1, 20}, {-1, -1, 19}}, 1, 0},      // well inside
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VxFrustumTestBox(&x.f, &c.box), c.visible) << c.box.min.z;
    // The sphere stays at the origin and does not match the box. The last case expects 0 although
    // this sphere touches the near plane, so with flags 7 it is the box that decides.
    VxBoundingVolume bv{7, {}, 1, c.box.max, c.box.min};
    EXPECT_EQ(VxFrustumTestVolume(&x.f, &bv, nullptr, nullptr), c.volume) << c.box.min.z;
  }
}

TEST_F(Bounds, VolumeThroughMatrices) {
  Fixture x = MakeFrustum(0, 0, {0, 0, 0});
  VxBoundingVolume bv{7, {0, 0, 0}, 1.5f, {1, 1, 1}, {-1, -1, -1}};

  // Translation only: the box path on the moved volume.
  VxMatrix move;
  VxMatrixSetIdentity(&move);
  VxVector t{0, 0, 20};
  VxMatrixTranslate(&move, &t, 0);
  VxBoundingVolume out{};
  EXPECT_EQ(VxFrustumTestVolume(&x.f, &bv, &move, &out), 0);
  EXPECT_EQ(out.flags, 7u);
  ExpectVec(out.centre, 0, 0, 20, 0);
  ExpectVec(out.max, 1, 1, 21, 0);
  // A pure move keeps the box aligned to the axes, so all parts of the volume stay valid and the
  // flags remain 7.
  ExpectVec(out.min, -1, -1, 19, 0);
  EXPECT_EQ(out.radius, 1.5f);

  // Rotating and scaling: the sphere path, box dropped from the flags.
  struct Case {
    VxVector pos;
    int want;
  } cases[] = {{{0, 0, 20}, 0}, {{0, 0, 40}, 1},  {{0, 0, 44}, 2},
               {{0, 0, -5}, 2}, {{30, 0, 20}, 2}, {{12, 0, 20}, 1}};
  for (const Case& c : cases) {
    VxMatrix m;
    VxMatrixSetIdentity(&m);
    VxMatrixRotateY(&m, 0.7f, 0);
    const float s[3] = {2, 2, 2};
    VxMatrixScale(&m, s, 2);
    VxMatrixTranslate(&m, &c.pos, 0);
    EXPECT_EQ(VxFrustumTestVolume(&x.f, &bv, &m, &out), c.want) << c.pos.x << "," << c.pos.z;
    EXPECT_EQ(out.flags, 3u);
    ExpectVec(out.centre, c.pos.x, c.pos.y, c.pos.z, 1e-5f);
    EXPECT_NEAR(out.radius, 3.0f, 1e-5f);
    // The sphere path agrees with the distances to the planes.
    int brute = 0;
    for (const VxFrustumPlane& p : x.f.planes) {
      // The signed distance is positive outside. Once a plane has put the sphere outside, no later
      // plane can lower the result to 1.
      float e = Dot(p.normal, out.centre) - p.d;
      if (e > out.radius)
        brute = 2;
      else if (brute == 0 && e + out.radius >= 0)
        brute = 1;
    }
    EXPECT_EQ(brute, c.want);
  }
  // No matrix: copied as given.
  EXPECT_EQ(VxFrustumTestVolume(&x.f, &bv, nullptr, &out), 1);  // straddles the near plane
  ExpectVec(out.max, 1, 1, 1, 0);
}

// Each pair of points gives one slab: the axis runs from the first point to the second, and the
// limits are the dot products of the two points with it.
TEST_F(Bounds, SlabVolumes) {
  VxVector a0{0, 0, 0}, a1{4, 0, 0}, b0{0, 0, 0}, b1{0, 2, 0}, c0{0, 0, -1}, c1{0, 0, 1};
  VxSlabVolume v;
  VxSlabVolumeBuild(&a0, &a1, &b0, &b1, &c0, &c1, &v);
  ExpectVec(v.slabs[0].axis, 1, 0, 0, 0);
  ExpectVec(v.slabs[1].axis, 0, 1, 0, 0);
  ExpectVec(v.slabs[2].axis, 0, 0, 1, 0);
  EXPECT_EQ(v.slabs[0].min, 0);
  EXPECT_EQ(v.slabs[0].max, 4);
  EXPECT_EQ(v.slabs[2].min, -1);
  // The limits belong to the volume, so the corner (4, 2, 1) counts as inside.
  struct Case {
    VxVector p;
    int in;
  } cases[] = {{{2, 1, 0}, 1},      {{4, 2, 1}, 1},       {{0, 0, -1}, 1},
               {{4.001f, 1, 0}, 0}, {{2, -0.001f, 0}, 0}, {{2, 1, 1.01f}, 0}};
  for (const Case& c : cases) EXPECT_EQ(VxSlabVolumeContains(&c.p, &v), c.in) << c.p.x;

  // Scaling works about the middle of each slab and leaves the axes alone. The first runs from 0
  // to 4, so its half width of 2 becomes 1 around the middle 2, giving 1 to 3.
  const float scale[3] = {0.5f, 1, 3};
  VxSlabVolumeScale(&v, scale);
  EXPECT_EQ(v.slabs[0].min, 1);
  EXPECT_EQ(v.slabs[0].max, 3);
  EXPECT_EQ(v.slabs[1].min, 0);
  EXPECT_EQ(v.slabs[2].min, -3);
  EXPECT_EQ(v.slabs[2].max, 3);

  // Skewed pairs still give three orthonormal axes, the third one as given.
  VxVector s0{0, 0, 0}, s1{3, 1, 2}, t0{1, 1, 1}, t1{1, 4, 3}, u0{0, 0, 0}, u1{0, 1, 5};
  VxSlabVolumeBuild(&s0, &s1, &t0, &t1, &u0, &u1, &v);
  VxVector third{0, 1, 5}, n;
  VxVectorNormalizeExact(&third, &n);
  ExpectVec(v.slabs[2].axis, n.x, n.y, n.z);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Dot(v.slabs[i].axis, v.slabs[i].axis), 1.0f, 1e-6f);
    for (int j = i + 1; j < 3; ++j) EXPECT_NEAR(Dot(v.slabs[i].axis, v.slabs[j].axis), 0, 1e-6f);
  }
  // The limits are measured along the corrected axis and not along the pair's original direction,
  // so the far one is the dot product of that axis with s1.
  EXPECT_NEAR(v.slabs[0].max, Dot(v.slabs[0].axis, s1), 0);
}

TEST_F(Bounds, SegmentsAndRaysInXZ) {
  // y values are set apart to show they are ignored (and interpolated in the hit point).
  const VxVector a0{0, 0, 0}, a1{2, 4, 0};
  struct Case {
    VxVector b0, b1;
    int cross;
  } cross[] = {
      {{1, 9, -1}, {1, 9, 1}, 1},  // proper crossing
      {{2, 0, 0}, {3, 0, 1}, 0},   // shares an end point
      {{1, 0, 0}, {1, 0, 1}, 0},   // touches line a
      {{3, 0, -1}, {3, 0, 1}, 0},  // crosses the line beyond a1
      {{0, 0, 1}, {2, 0, 1}, 0},   // parallel
      {{1, 0, 1}, {1, 0, -1}, 1},  // the other way round
      {{0, 0, -1}, {0, 0, 1}, 1},  // through a0: a zero side value counts as positive
  };
  // The yes-or-no crossing test accepts the second segment in both directions, unlike the
  // intersection and ray tests further down.
  for (const Case& c : cross)
    EXPECT_EQ(VxSegmentsCrossXZ(&a0, &a1, &c.b0, &c.b1), c.cross) << c.b0.x << "," << c.b0.z;

  VxVector b0{1, 0, -1}, b1{1, 0, 1}, hit{};
  ASSERT_EQ(VxSegmentsIntersectXZ(&a0, &a1, &b0, &b1, &hit), 1);
  // The hit lies halfway along the first segment, so its height is halfway between 0 and 4. The
  // heights of the second segment play no part.
  ExpectVec(hit, 1, 2, 0);
  // Swapping the two segments turns the sign around, so callers have to keep the order.
  EXPECT_EQ(VxSegmentsIntersectXZ(&b0, &b1, &a0, &a1, &hit), 0);  // determinant negative
  VxVector far0{5, 0, -1}, far1{5, 0, 1};
  // The lines meet at x = 5, which is 2.5 times the length of the first segment and so beyond its
  // end.
  EXPECT_EQ(VxSegmentsIntersectXZ(&a0, &a1, &far0, &far1, &hit), 0);
  VxVector end0{2, 0, -1}, end1{2, 0, 1};  // at s = 1, inside the [0, 1.00001) slack
  EXPECT_EQ(VxSegmentsIntersectXZ(&a0, &a1, &end0, &end1, &hit), 1);

  VxVector origin{0, 0, 0}, dir{2, 0, 0};
  float t = -1;
  ASSERT_EQ(VxRayHitsSegmentXZ(&b0, &b1, &origin, &dir, &t), 1);
  // The direction has length 2 and the segment is 1 away. Multiplying the direction by t gives the
  // hit.
  EXPECT_EQ(t, 0.5f);  // in units of the direction's length
  EXPECT_EQ(VxRayHitsSegmentXZ(&b1, &b0, &origin, &dir, &t), 0);  // from the other side
  VxVector back{-2, 0, 0};
  // The end points are swapped together with the direction, so the side is the accepted one and
  // only the negative distance causes the rejection.
  EXPECT_EQ(VxRayHitsSegmentXZ(&b1, &b0, &origin, &back, &t), 0);  // behind the origin
  VxVector up{0, 0, 1};
  EXPECT_EQ(VxRayHitsSegmentXZ(&b0, &b1, &origin, &up, &t), 0);  // parallel
}

TEST_F(Bounds, PointsAgainstLinesAndSegments) {
  VxVector lp{0, 0, 0}, dir{0, 1, 0}, p{3, 7, 4};
  float d;
  VxPointLineDistance(&lp, &dir, &p, &d);
  // The height of 7 runs along the line and drops out, leaving offsets 3 and 4 and a distance of
  // 5.
  EXPECT_EQ(d, 5.0f);

  VxVector a{0, 0, 0}, b{4, 0, 0}, foot;
  // The result is 0 for a foot on the segment, 1 for one before a and 2 for one beyond b; exactly
  // at b still counts as on it. The foot is not clamped to the ends: the point at x = -2 gives a
  // foot at -2.
  struct Case {
    VxVector p;
    int where;
    float fx;
  } cases[] = {{{1, 3, 0}, 0, 1}, {{-2, 1, 0}, 1, -2}, {{6, 0, 1}, 2, 6}, {{4, 1, 1}, 0, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(VxPointProjectOnSegment(&a, &b, &c.p, &foot), c.where);
    ExpectVec(foot, c.fx, 0, 0);
    float sq = -1;
    EXPECT_EQ(VxPointSegmentDistanceSq(&a, &b, &c.p, &foot, &sq), c.where == 0 ? 1 : 0);
    // Off the segment the distance is not written, so the -1 put in beforehand must still be
    // there.
    EXPECT_EQ(sq, c.where == 0 ? c.p.y * c.p.y + c.p.z * c.p.z : -1.0f);
  }
  // A segment of one point.
  EXPECT_EQ(VxPointProjectOnSegment(&a, &a, &p, &foot), 0);
  ExpectVec(foot, 0, 0, 0, 0);
}

// The spheres meet in a circle, described by its centre, its normal and its radius. Two unit
// spheres at distance 1 share a circle halfway between them, with radius root of 1 - 0.25.
TEST_F(Bounds, SpheresIntersect) {
  VxVector c0{0, 0, 0}, c1{1, 0, 0}, centre, dir;
  float r;
  EXPECT_EQ(VxSpheresIntersect(&c0, 1, &c1, 1, &centre, &dir, &r), 1);
  EXPECT_NEAR(r, std::sqrt(3.0f) / 2, 1e-6f);
  ExpectVec(centre, 0.5f, 0, 0);
  ExpectVec(dir, 1, 0, 0);
  VxVector far{0, 0, 5};
  EXPECT_EQ(VxSpheresIntersect(&c0, 2, &far, 1, &centre, &dir, &r), 0);
  EXPECT_EQ(r, 0);
  // For spheres apart the outputs are still defined: radius 0 and the point of the first sphere
  // nearest to the second, 2 along z.
  ExpectVec(centre, 0, 0, 2);
  // Sphere 1 reaches past centre 0: the circle lies behind centre 0, on both spheres.
  VxVector c2{2, 0, 0};
  EXPECT_EQ(VxSpheresIntersect(&c0, 2, &c2, 3, &centre, &dir, &r), 1);
  // The circle's plane lies at (4 + 4 - 9) / (2 * 2) = -0.25 along the direction, where 4, 4 and 9
  // are the squares of the distance and the two radii.
  ExpectVec(centre, -0.25f, 0, 0);
  EXPECT_NEAR(r, std::sqrt(4.0f - 0.0625f), 1e-5f);
  // Concentric: a defined answer, not NaN.
  EXPECT_EQ(VxSpheresIntersect(&c0, 1, &c0, 2, &centre, &dir, &r), 0);
  EXPECT_FALSE(std::isnan(centre.x) || std::isnan(dir.y) || std::isnan(r));
}

TEST_F(Bounds, NearestPoint) {
  const VxVector pts[] = {{0, 0, 0}, {2, 0, 0}, {-2, 0, 0}, {5, 5, 5}};
  VxVector p{0, 0, 0.1f};
  EXPECT_EQ(VxPointsNearest(&p, pts, 4, sizeof(VxVector)), 0);
  VxVector mid{1, 0, 0};
  EXPECT_EQ(VxPointsNearest(&mid, pts, 4, sizeof(VxVector)), 1);  // tie 0/1: the later
  VxVector m2{0, 0, 0};
  // The index counts from the pointer passed in, so 1 here means pts[2].
  EXPECT_EQ(VxPointsNearest(&m2, &pts[1], 2, sizeof(VxVector)), 1);  // tie: higher index
  EXPECT_EQ(VxPointsNearest(&p, pts, 1, sizeof(VxVector)), 0);
  EXPECT_EQ(VxPointsNearest(&p, pts, 0, sizeof(VxVector)), -1);
}

TEST_F(Bounds, PolygonCrossedEdge) {
  // Square walked so that an outward segment from its middle hits the z = 4 edge (index 2).
  const VxVector sq[] = {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}};
  VxVector a{2, 0, 2}, b{2, 0, 10}, hit;
  // Edge 2 joins points 1 and 2. The results fit a walk towards lower indices that wraps around
  // and leaves out the stop: from 0 to 1 it takes edges 0, 3 and 2 and finds the hit, while from 1
  // to 2 it takes 1, 0 and 3 and misses it. Equal start and stop mean no edge at all.
  struct Case {
    int32_t start, stop;
    int result;
  } cases[] = {{3, 1, 1}, {2, 1, 1}, {0, 1, 1}, {1, 2, 0}, {1, 1, 0}, {2, 3, 1}};
  for (const Case& c : cases) {
    int32_t edge = -1;
    EXPECT_EQ(VxPolygonFindCrossedEdge(&a, &b, sq, 4, c.start, c.stop, &edge, &hit), c.result)
        << c.start << "->" << c.stop;
    if (c.result) {
      EXPECT_EQ(edge, 2);
      ExpectVec(hit, 2, 0, 4);
    }
  }
  EXPECT_TRUE(Messages().empty());
  // An index outside the polygon would walk forever (stop) or read outside it (start).
  int32_t edge = -1;
  EXPECT_EQ(VxPolygonFindCrossedEdge(&a, &b, sq, 4, 1, 7, &edge, &hit), 0);
  EXPECT_EQ(VxPolygonFindCrossedEdge(&a, &b, sq, 4, -1, 2, &edge, &hit), 0);
  EXPECT_EQ(VxPolygonFindCrossedEdge(&a, &b, sq, 1, 0, 3, &edge, &hit), 0);
  // Rejected calls leave the edge as it was, and each logs one message.
  EXPECT_EQ(edge, -1);
  EXPECT_EQ(Messages().size(), 3u);
}

// Heading 0 points along +z and grows towards +x. The distance of 10 does not affect the heading.
VxVector AtHeading(float h) { return {std::sin(h) * 10, 0, std::cos(h) * 10}; }

TEST_F(Bounds, HeadingRange) {
  VxVector view{0, 0, 0};
  // The range runs from h1 upwards to h2, and i1 and i2 name the points at its two ends. For 6.0
  // and 0.3 it passes through a full turn, about 0.58 wide, so h1 is the larger number. Reversing
  // the order of the points swaps the indices but not the headings.
  struct Case {
    std::vector<float> headings;
    float h1, h2;
    int32_t i1, i2;
  } cases[] = {
      {{0.2f, 0.5f, 0.9f}, 0.2f, 0.9f, 0, 2},
      {{0.9f, 0.5f, 0.2f}, 0.2f, 0.9f, 2, 0},
      {{6.0f, 0.3f}, 6.0f, 0.3f, 0, 1},  // across heading 0
      {{1.0f}, 1.0f, 1.0f, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<VxVector> pts;
    for (float h : c.headings) pts.push_back(AtHeading(h));
    float h1 = -1, h2 = -1;
    int32_t i1 = -1, i2 = -1;
    ASSERT_EQ(VxPointsHeadingRange(static_cast<int32_t>(pts.size()), pts.data(), &view, &h1, &h2,
                                   &i1, &i2),
              1);
    EXPECT_NEAR(h1, c.h1, 1e-5f);
    EXPECT_NEAR(h2, c.h2, 1e-5f);
    EXPECT_EQ(i1, c.i1);
    EXPECT_EQ(i2, c.i2);
  }
  float h1 = -1, h2 = -1;
  int32_t i1 = -1, i2 = -1;
  // Without points the call fails before it needs the array, which may be null, and the index
  // keeps its old value.
  EXPECT_EQ(VxPointsHeadingRange(0, nullptr, &view, &h1, &h2, &i1, &i2), 0);
  EXPECT_EQ(i1, -1);
}

}  // namespace
