// Cameras (update, projection, activation, lookup) and splines (control points, evaluation,
// the stream form and its refusals).
#include <cmath>
#include <cstring>

#include "tests/graphics/scene_fixture.h"

namespace {

using CameraTest = Scene;
using SplineTest = Scene;

// The frame keeps a reference to the camera data through VxCameraSetData, and the local one is
// given back just after, so each frame made here starts as the only holder. The camera has not
// been updated yet: projectionScale is not filled in here, and tests that project send
// vxFRAMEMSG_CAMERA_UPDATE first.
VxFrame* MakeCamera(Scene* s, const char* name, float halfWidth = 1.0f) {
  VxFrame* cam = VxFrameCreate(vxFRAME_KIND_CAMERA, nullptr, nullptr);
  if (!cam) return nullptr;
  VxFrameSetName(cam, name);
  VxCameraData* d = VxCameraDataCreate();
  d->halfWidth = halfWidth;
  d->halfHeight = 0.75f;
  d->nearDist = 1.0f;
  d->farDist = 100.0f;
  float vp[4] = {0, 0, 640, 480};
  std::memcpy(d->viewport, vp, sizeof vp);
  VxCameraSetData(cam, d);
  VxCameraDataRelease(&d);
  (void)s;
  return cam;
}

TEST_F(CameraTest, UpdateAndProjectionsOfKnownPoints) {
  VxFrame* cam = Keep(MakeCamera(this, "cam"));
  ASSERT_NE(cam, nullptr);
  ASSERT_EQ(VxFrameSendMessage(cam, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr), 1);
  VxCameraData* d = VxCameraGetData(cam);
  // The expected scale agrees with half the 640 wide viewport times near distance 1 over half
  // width 1. The screen positions below follow as x = 320 - 320 * view.x / view.z and y = 240 -
  // 320 * view.y / view.z. For (-2, -1, 5) that is 320 + 128 = 448 and 240 + 64 = 304, so positive
  // view x lands left of the middle.
  EXPECT_FLOAT_EQ(d->projectionScale, 320.0f);
  struct Case {
    VxVector view;
    int ok;
    float x, y;
  } cases[] = {
      {{0, 0, 10}, 1, 320, 240},  {{1, 0, 10}, 1, 288, 240}, {{0, 1, 10}, 1, 320, 208},
      {{-2, -1, 5}, 1, 448, 304}, {{0, 0, 0.5f}, 0, 0, 0},  // nearer than the near distance
      {{0, 0, -10}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    float x = -1, y = -1, size = 0;
    EXPECT_EQ(VxCameraProjectViewPoint(cam, &c.view, 2.0f, &x, &y, &size), c.ok);
    // A refused point has only its return value checked here; the untouched outputs are covered by
    // the test for values that are not finite.
    if (!c.ok) continue;
    EXPECT_FLOAT_EQ(x, c.x);
    EXPECT_FLOAT_EQ(y, c.y);
    EXPECT_FLOAT_EQ(size, 2.0f * 320.0f / c.view.z);
  }

  // Moved and turned: world points go through the inverse of the world matrix.
  VxMatrixRotateY(&cam->world, vxPI * 0.5f, vxCOMBINE_REPLACE);
  VxVector at{5, 0, 0};
  cam->world.pos = at;
  // The matrix was written by hand, so its flags are cleared: a leftover flag such as
  // vxMATRIX_ROTATION_IDENTITY would describe a simpler matrix than the one now stored.
  cam->world.flags = 0;
  // The update is sent again after the move, because the world points below must be measured
  // against the new placement and not the one from the first update.
  ASSERT_EQ(VxFrameSendMessage(cam, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr), 1);
  // The camera looks along its at row; a point 10 units ahead lands in the middle.
  VxVector ahead{5 + 10 * cam->world.at.x, 10 * cam->world.at.y, 10 * cam->world.at.z};
  VxVector view;
  ASSERT_EQ(VxCameraWorldToView(cam, &ahead, &view), 1);
  EXPECT_NEAR(view.z, 10.0f, 1e-4);
  float x, y;
  ASSERT_EQ(VxCameraProjectPoint(cam, &ahead, &x, &y), 1);
  EXPECT_NEAR(x, 320.0f, 1e-3);
  EXPECT_NEAR(y, 240.0f, 1e-3);
  // The y component can stay 0 because a rotation about Y leaves the at row without one.
  VxVector behind{5 - 10 * cam->world.at.x, 0, -10 * cam->world.at.z};
  EXPECT_EQ(VxCameraProjectPoint(cam, &behind, &x, &y), 0);
}

// A screen position is only answered when it is one: a point, near distance or projection
// scale that is not finite, or a result that overflows, answers 0 and leaves the outputs alone.
TEST_F(CameraTest, ProjectionsThatAreNotFiniteAreRefused) {
  VxFrame* cam = Keep(MakeCamera(this, "cam"));
  ASSERT_NE(cam, nullptr);
  ASSERT_EQ(VxFrameSendMessage(cam, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr), 1);
  VxCameraData* d = VxCameraGetData(cam);
  const float nan = std::nanf(""), inf = INFINITY;
  // A NaN compares false with everything, so a plain nearer-than-near test would let NaN depths
  // and NaN near distances through. The large values overflow on the way: 1e38 * 320 exceeds the
  // float range, and so does 320 / 1e-37. The latter case sets the near distance to 0 so that the
  // near test does not refuse it first.
  struct Case {
    VxVector view;
    float nearDist, scale;
  } cases[] = {
      {{nan, 0, 10}, 1, 320}, {{0, nan, 10}, 1, 320}, {{0, 0, nan}, 1, 320},
      {{inf, 0, 10}, 1, 320}, {{1e38f, 0, 1}, 1, 320}, {{1, 0, 1e-37f}, 0, 320},
      {{0, 0, 10}, nan, 320}, {{0, 0, 10}, 1, nan},    {{0, 0, 10}, 1, inf},
  };
  for (const auto& c : cases) {
    // The values are put straight into the shared data after the update, and no further update is
    // sent: projectionScale is a result of it and the bad scale could be replaced.
    d->nearDist = c.nearDist;
    d->projectionScale = c.scale;
    float x = -1, y = -1, size = -1;
    EXPECT_EQ(VxCameraProjectViewPoint(cam, &c.view, 2.0f, &x, &y, &size), 0)
        << c.view.x << " " << c.view.y << " " << c.view.z << " near " << c.nearDist << " scale "
        << c.scale;
    // The comparison is exact on purpose: -1 is the marker set before the call, and any write to
    // an output would change it.
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(y, -1.0f);
    EXPECT_EQ(size, -1.0f);
  }
  // Through the view matrix too: a world point that is not finite has no screen position.
  d->nearDist = 1;
  // Good values are restored so that the next refusal can come only from the point itself. The
  // accepted point after it shows that the camera works again.
  d->projectionScale = 320;
  float x = -1, y = -1;
  const VxVector world{0, nan, 10};
  EXPECT_EQ(VxCameraProjectPoint(cam, &world, &x, &y), 0);
  const VxVector ahead{0, 0, 10};
  ASSERT_EQ(VxCameraProjectPoint(cam, &ahead, &x, &y), 1);
  EXPECT_FLOAT_EQ(x, 320.0f);
}

TEST_F(CameraTest, ActivationFindAndSharedData) {
  // A lambda without captures is needed to convert to a plain function pointer, so it can only
  // report through statics. They outlive the test body, which is why calls is set to 0 again on
  // entry.
  static VxCameraView seen;
  static int calls = 0;
  calls = 0;
  VxCameraSetViewSetter([](const VxCameraView* v) {
    seen = *v;
    ++calls;
    return 1;
  });
  VxFrame* a = Keep(MakeCamera(this, "cam~2", 2.0f));
  VxFrame* b = Keep(MakeCamera(this, "other"));
  EXPECT_EQ(VxCameraGetActive(), nullptr);
  ASSERT_EQ(VxCameraActivate(a), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(VxCameraGetActive(), a);
  EXPECT_FLOAT_EQ(seen.halfWidth, 2.0f);
  EXPECT_FLOAT_EQ(seen.viewport[2], 640.0f);
  // The view carries a pointer to the frame's own matrix, not a copy, so it is good only as long
  // as the frame lives.
  EXPECT_EQ(seen.world, &a->world);
  VxCameraSetViewSetter(nullptr);

  VxFrame* found = nullptr;
  // Lookup leaves out the part from '~' on, both in the stored name and in the one asked for:
  // "cam" finds "cam~2", and "other~9" finds "other".
  EXPECT_EQ(VxCameraFind("cam", &found), 1);
  EXPECT_EQ(found, a);
  EXPECT_EQ(VxCameraFind("other~9", &found), 1);
  EXPECT_EQ(found, b);
  EXPECT_EQ(VxCameraFind("nobody", &found), 0);
  // The list is newest first; a walk stops at 1 and aborts at 3.
  std::vector<VxFrame*> order;
  EXPECT_EQ(VxCameraForAll(
                [](VxFrame* c, void* v, void*) {
                  static_cast<std::vector<VxFrame*>*>(v)->push_back(c);
                  return 2;
                },
                &order, nullptr),
            1);
  // Only two cameras exist at this point, since the clone is made further down. b was created
  // after a and so comes first.
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], b);
  EXPECT_EQ(VxCameraForAll([](VxFrame*, void*, void*) { return 3; }, nullptr, nullptr), 0);

  // A sharing clone takes a reference; destroying the active camera clears it.
  VxFrame* c = Keep(VxFrameClone(a, nullptr, vxFRAMEMSG_CLONE_SHARE));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(VxCameraGetData(c), VxCameraGetData(a));
  // One reference for each frame. The count would be 3 if MakeCamera had kept its own.
  EXPECT_EQ(VxCameraGetData(a)->refCount, 2u);
  // The test destroys this frame itself, so it has to be withdrawn from what Keep registered
  // first, or it would be destroyed a second time at the end.
  Forget(a);
  VxFrameDestroy(&a);
  EXPECT_EQ(VxCameraGetActive(), nullptr);
  EXPECT_EQ(VxCameraGetData(c)->refCount, 1u);
  // Messages a camera does not take end clump walks.
  EXPECT_EQ(VxFrameSendMessage(c, vxFRAMEMSG_ADD_TO_BOX, nullptr, nullptr), 0);
  EXPECT_EQ(VxFrameSendMessage(c, vxFRAMEMSG_RENDER, nullptr, nullptr), 1);
}

// Evaluates in local space. The point starts as NaN, so an evaluation that leaves it unwritten
// also fails every later EXPECT_NEAR, because no comparison with NaN holds. A failed call does not
// stop the test; the caller still gets a point back.
VxVector Eval(const VxFrame* s, float t, int32_t mode = 0, VxVector* dir = nullptr) {
  VxVector p{NAN, NAN, NAN};
  EXPECT_EQ(VxSplineEvaluate(s, vxSPLINE_SPACE_LOCAL, mode, t, &p, dir), 1);
  return p;
}

// A macro instead of a function, so that failures are reported at the calling line. It expands v
// three times: an Eval passed in directly runs three times, which is harmless only because it
// gives the same result each time.
#define EXPECT_VEC(v, ex, ey, ez, tol) \
  do {                                 \
    EXPECT_NEAR((v).x, (ex), (tol));   \
    EXPECT_NEAR((v).y, (ey), (tol));   \
    EXPECT_NEAR((v).z, (ez), (tol));   \
  } while (0)

// Four control points make a single cubic segment, so t = 0 and t = 1 are its two ends and the
// weights can be worked out by hand. At t = 0, x is (0 + 24 + 6) / 6 = 5.
TEST_F(SplineTest, ControlPointSplineValuesAtTheEndsInBetweenAndEased) {
  std::vector<VxVector> c = {{0, 0, 0}, {6, 0, 0}, {6, 6, 0}, {12, 6, 6}};
  VxFrame* s = SplineFrame(Spline(0, vxSPLINE_CONTROL_POINTS, c));
  ASSERT_NE(s, nullptr);
  // (c0 + 4 c1 + c2) / 6 and (c1 + 4 c2 + c3) / 6.
  EXPECT_VEC(Eval(s, 0), 5.0f, 1.0f, 0.0f, 1e-4);
  EXPECT_VEC(Eval(s, 1), 7.0f, 5.0f, 1.0f, 1e-4);
  // The middle: (c0 + 23 c1 + 23 c2 + c3) / 48.
  EXPECT_VEC(Eval(s, 0.5f), (23 * 6 + 23 * 6 + 12) / 48.0f, (23 * 6 + 6) / 48.0f, 6 / 48.0f, 1e-3);
  // Outside [0, 1]: the magnitude's fraction.
  VxVector q = Eval(s, 0.25f);
  // 1.25 is taken as 0.25, but 1 itself is not folded back to 0: above it still gives the far end
  // (7, 5, 1).
  VxVector q2 = Eval(s, 1.25f);
  EXPECT_VEC(q2, q.x, q.y, q.z, 1e-5);
  VxVector h = Eval(s, 0.5f);
  VxVector h2 = Eval(s, -0.5f);
  EXPECT_VEC(h2, h.x, h.y, h.z, 1e-5);
  // Easing: 0.25 evaluates at 0.125, 0.75 at 0.875.
  VxVector e1 = Eval(s, 0.25f, vxSPLINE_EASE_IN_OUT);
  VxVector r1 = Eval(s, 0.125f);
  EXPECT_VEC(e1, r1.x, r1.y, r1.z, 1e-5);
  VxVector e2 = Eval(s, 0.75f, vxSPLINE_EASE_IN_OUT);
  VxVector r2 = Eval(s, 0.875f);
  EXPECT_VEC(e2, r2.x, r2.y, r2.z, 1e-5);
  // Direction: unit, along the first derivative (c2 - c0) / 2 at t = 0.
  VxVector dir;
  Eval(s, 0, 0, &dir);
  float n = std::sqrt(36.0f + 36.0f);
  EXPECT_VEC(dir, 6 / n, 6 / n, 0.0f, 1e-4);
  // World space goes through the frame's world matrix.
  s->world.pos = {100, 0, 0};
  s->world.flags = vxMATRIX_ROTATION_IDENTITY;
  VxVector w;
  ASSERT_EQ(VxSplineEvaluate(s, vxSPLINE_SPACE_WORLD, 0, 0, &w, nullptr), 1);
  EXPECT_VEC(w, 105.0f, 1.0f, 0.0f, 1e-4);
}

TEST_F(SplineTest, InterpolatingSplinesPassThroughTheirPoints) {
  // The counts lie on both sides of the 10 point window. The y and z values jump about, for
  // example point 3 is (3, 1, 0), so a curve that merely smooths its points would miss them.
  for (uint32_t n : {4u, 5u, 7u, 10u, 13u}) {
    std::vector<VxVector> pts;
    for (uint32_t i = 0; i < n; ++i)
      pts.push_back({float(i), float((i * 7) % 5), float(i * i % 3)});
    VxFrame* open = SplineFrame(Spline(0, vxSPLINE_INTERPOLATING, pts), "open");
    VxFrame* closed = SplineFrame(Spline(1, vxSPLINE_INTERPOLATING, pts), "closed");
    ASSERT_NE(VxSplineGetData(open), nullptr);
    // A cubic spline of m control points has m - 3 segments. That gives n - 1 segments when open
    // and n when closed, which are the divisors used for t below. With n = 5 there are 7 and 8
    // control points, hence 4 and 5 segments.
    EXPECT_EQ(VxSplineGetData(open)->controlCount, n + 2);
    EXPECT_EQ(VxSplineGetData(closed)->controlCount, n + 3);
    // The window of at most 10 points makes longer splines near, not exact, interpolants.
    float tol = n <= 10 ? 2e-3f : 5e-2f;
    for (uint32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " i=" << i);
      VxVector p = Eval(open, float(i) / float(n - 1));
      EXPECT_VEC(p, pts[i].x, pts[i].y, pts[i].z, tol);
      // A closed spline's segment k starts at given point k + 1.
      VxVector c = Eval(closed, float(i) / float(n));
      // The last step wraps round: with n = 4 and i = 3, t = 0.75 lands on given point 0.
      const VxVector& q = pts[(i + 1) % n];
      EXPECT_VEC(c, q.x, q.y, q.z, tol);
    }
  }
}

TEST_F(SplineTest, TooFewPointsAreRefused) {
  struct Case {
    uint32_t closed, mode, count;
    int built;
  } cases[] = {
      {0, vxSPLINE_INTERPOLATING, 3, 0},  {0, vxSPLINE_INTERPOLATING, 4, 1},
      {1, vxSPLINE_INTERPOLATING, 2, 0},  {1, vxSPLINE_INTERPOLATING, 1, 0},
      {1, vxSPLINE_INTERPOLATING, 3, 1},  {0, vxSPLINE_REPEATING, 2, 0},
      {0, vxSPLINE_REPEATING, 3, 1},      {0, vxSPLINE_CONTROL_POINTS, 3, 0},
      {1, vxSPLINE_CONTROL_POINTS, 0, 0}, {0, vxSPLINE_CONTROL_POINTS, 4, 1},
  };
  for (const auto& c : cases) {
    // Creation does not judge the number of points, not even 0; only building the control points
    // does. An open interpolating spline needs 4, a closed one 3, a repeating one 3 and plain
    // control points 4.
    VxSplineData* d = VxSplineDataCreate(c.count, c.closed, c.mode);
    ASSERT_NE(d, nullptr);
    // The given points have to be filled in before the build, which derives the control points
    // from them.
    for (uint32_t i = 0; i < c.count; ++i) d->given[i] = {float(i), 0, 0};
    EXPECT_EQ(VxSplineBuildControlPoints(d), c.built)
        << c.closed << " " << c.mode << " " << c.count;
    VxFrame* f = SplineFrame(d);
    VxVector p;
    EXPECT_EQ(VxSplineEvaluate(f, 0, 0, 0.5f, &p, nullptr), c.built);
  }
  VxFrame* s =
      SplineFrame(Spline(0, vxSPLINE_CONTROL_POINTS, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  VxVector p;
  EXPECT_EQ(VxSplineEvaluate(s, 0, 0, NAN, &p, nullptr), 0);
  EXPECT_EQ(VxSplineEvaluate(s, 0, 0, INFINITY, &p, nullptr), 0);
  // Here the refusal does come at creation: 4 points would be enough, but a closed value of 2 or a
  // mode of 3 is not accepted.
  EXPECT_EQ(VxSplineDataCreate(4, 2, 0), nullptr);
  EXPECT_EQ(VxSplineDataCreate(4, 0, 3), nullptr);
}

TEST_F(SplineTest, StreamFormRoundTripsAndHostileDataIsRefused) {
  // Wraps the spline bytes in a frame chunk and reads it back as a file would be. A frame read
  // successfully goes to Keep; on failure whatever was built is destroyed, so out may be used only
  // after a result of 1. If no frame came back at all, out is left as it was.
  auto Read = [&](const std::vector<uint8_t>& kindData, VxSplineData** out,
                  VxFrame** frame = nullptr) {
    datakit::FrameChunkData fd;
    fd.kind = vxFRAME_KIND_SPLINE;
    fd.name = "road~3";
    fd.kindData = kindData;
    datakit::ChunkWriter w;
    datakit::FrameChunk(w, fd);
    std::vector<uint8_t> bytes = w.Data();
    VxStream* r = MemoryStream(bytes);
    VxFrame* f = nullptr;
    int ok = VxBioReadChunk(r, vxFRAME_CHUNK_ID, &f, nullptr);
    VxStreamClose(r, nullptr);
    if (out && f) *out = VxSplineGetData(f);
    if (frame) *frame = ok ? f : nullptr;
    if (ok)
      Keep(f);
    else
      VxFrameDestroyTree(f);
    return ok;
  };
  VxSplineData* d = nullptr;
  ASSERT_EQ(Read(datakit::SplineKindData(0, 1, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}), &d), 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mode, 1u);
  EXPECT_EQ(d->controlCount, 5u);
  // Mode 1 repeats the first two given points at the end: control points 3 and 4 equal given
  // points 0 and 1, which makes 5 out of 3.
  EXPECT_FLOAT_EQ(d->control[3].x, 0.0f);
  EXPECT_FLOAT_EQ(d->control[4].x, 1.0f);
  VxFrame* found = nullptr;
  ASSERT_EQ(VxSplineFind("road", &found), 1);
  EXPECT_EQ(VxSplineGetData(found), d);
  char name[vxFRAME_NAME_SIZE];
  EXPECT_EQ(VxSplineGetName(found, name), 1);
  EXPECT_STREQ(name, "road~3");

  // Written by the engine, the same bytes come out as the kit writes.
  VxStream* w = Writer();
  ASSERT_EQ(VxFrameSendMessage(found, vxFRAMEMSG_STREAM_WRITE, w, nullptr), 1);
  EXPECT_EQ(Written(w), datakit::SplineKindData(0, 1, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}));
  uint32_t size = 0;
  ASSERT_EQ(VxFrameSendMessage(found, vxFRAMEMSG_STREAM_SIZE, &size, nullptr), 1);
  // Three 4-byte words, then 12 bytes for each given point. Only the 3 given points count, not the
  // 5 control points, which are derived again on reading.
  EXPECT_EQ(size, 12u + 36u);

  // A spline frame without data writes a record that reads back as one without data.
  VxFrame* bare = Keep(VxFrameCreate(vxFRAME_KIND_SPLINE, nullptr, nullptr));
  w = Writer();
  ASSERT_EQ(VxFrameSendMessage(bare, vxFRAMEMSG_STREAM_WRITE, w, nullptr), 1);
  std::vector<uint8_t> empty = Written(w);
  EXPECT_EQ(empty, datakit::SplineKindData(0, 0, {}));
  // Starts as a valid pointer, so the null check below proves that the read really stored a null.
  VxSplineData* none = d;
  EXPECT_EQ(Read(empty, &none), 1);
  EXPECT_EQ(none, nullptr);

  std::vector<uint8_t> huge = datakit::SplineKindData(0, 2, {});
  // Bytes 8 to 11 hold the point count, here 4294967295 with no points behind it. Times 12 bytes a
  // point, it does not fit in 32 bits.
  huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;
  EXPECT_EQ(Read(huge, nullptr), 0);
  std::vector<uint8_t> shortPts =
      datakit::SplineKindData(0, 2, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  // The count still says 4, but the last point is cut in half.
  shortPts.resize(shortPts.size() - 6);
  EXPECT_EQ(Read(shortPts, nullptr), 0);
  // Too few points: the spline is kept without control points (evaluation refuses it), and
  // writes back what was read.
  std::vector<uint8_t> two = datakit::SplineKindData(0, 0, {{0, 0, 0}, {1, 0, 0}});
  VxSplineData* few = nullptr;
  VxFrame* shortSpline = nullptr;
  ASSERT_EQ(Read(two, &few, &shortSpline), 1);
  ASSERT_NE(few, nullptr);
  EXPECT_EQ(few->givenCount, 2u);
  EXPECT_EQ(few->controlCount, 0u);
  EXPECT_TRUE(HasMessage("Spline of 2 points: too few for mode 0"));
  VxVector at;
  EXPECT_EQ(VxSplineEvaluate(shortSpline, 0, 0, 0.5f, &at, nullptr), 0);
  w = Writer();
  ASSERT_EQ(VxFrameSendMessage(shortSpline, vxFRAMEMSG_STREAM_WRITE, w, nullptr), 1);
  EXPECT_EQ(Written(w), two);
  EXPECT_EQ(
      Read(datakit::SplineKindData(0, 7, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}), nullptr),
      0);
  EXPECT_TRUE(HasMessage("Unable to create spline data"));
}

TEST_F(SplineTest, BasisSeriesAndMatricesAreWellFormed) {
  int32_t* s = _splBuildSeries(1, 4, 5);
  ASSERT_NE(s, nullptr);
  // Each term is four times the one before minus the one before that: 4 * 4 - 1 = 15, 4 * 15 - 4 =
  // 56, 4 * 56 - 15 = 209.
  int32_t expect[5] = {1, 4, 15, 56, 209};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s[i], expect[i]);
  VxMemFree(s);
  // With a length of 1 there is no room for the second start value, so 9 must not appear or be
  // written.
  int32_t* one = _splBuildSeries(7, 9, 1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one[0], 7);
  VxMemFree(one);
  // Each row of a coefficient matrix sums to 1 (a constant curve stays put), and the matrix
  // is point-symmetric.
  for (uint32_t n = 4; n <= 10; ++n) {
    float* m = _splBuildCoefficientMatrix(n);
    ASSERT_NE(m, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
      float sum = 0;
      for (uint32_t j = 0; j < n; ++j) {
        sum += m[i * n + j];
        EXPECT_FLOAT_EQ(m[i * n + j], m[(n - 1 - i) * n + (n - 1 - j)]);
      }
      EXPECT_NEAR(sum, 1.0f, 1e-5) << n << " row " << i;
    }
    VxMemFree(m);
  }
  // Sizes outside 4 to 10 give null instead of a matrix.
  EXPECT_EQ(_splBuildCoefficientMatrix(3), nullptr);
  EXPECT_EQ(_splBuildCoefficientMatrix(11), nullptr);
}

}  // namespace
