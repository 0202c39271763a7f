/*
 * Checks how triangles are cut against the view and handed to a driver that records what it
 * receives. The fixture starts that driver, sets up a small viewport and gives both to the
 * clipper, whose state is shared by all its calls and must be detached again before either goes
 * away. Tests build vertices with their outcodes already set, in camera or screen space. They then
 * either clip one triangle and inspect the polygon, or draw a request and inspect the recorded
 * batches and calls. The remaining tests exercise vertex interpolation and the fog lookup
 * directly.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "engine/graphics/vxclipper.h"
#include "tests/graphics/graphics_fixture.h"
#include "tests/graphics/recording_driver.h"

namespace {

class Clipper : public Graphics {
 protected:
  // The order matters: the driver system must be open before a driver is created, and the driver
  // started before the clipper gets it. A failed ASSERT here skips the test body, but TearDown
  // still runs.
  void SetUp() override {
    Graphics::SetUp();
    ASSERT_EQ(VxHLDriverSystemOpen(), 1);
    rec = std::make_unique<testdrv::RecordingDriver>();
    VxHLDriverFuncTable t = testdrv::RecordingDriver::Table();
    driver = VxHLDriverCreate(&t, vxHLDRIVER_STATIC, nullptr, nullptr);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->table->StartDriver(&driver->context), 1u);
    vp = std::make_unique<VxHLDViewport>();
    *vp = VxHLDViewport{};
    vp->driver = driver;
    vp->left = 10;
    vp->top = 20;
    vp->width = 100;
    vp->height = 50;
    // right and bottom have to stay left + width and top + height, since Screen tests against them
    // while projection uses the sizes.
    vp->right = 110;
    vp->bottom = 70;
    vp->nearDist = 1;
    vp->farDist = 100;
    // Maps 1/z linearly to a depth of 0.01 at the near distance and 0.99 at the far one. With near
    // 1 and far 100 the scale is about -0.9899 and the offset about 0.9999, so z = 1 gives 0.01.
    vp->depthScale = 0.98f / (1.f / 100 - 1.f);
    vp->depthOffset = -((0.99f / 1 - 0.01f / 100) / (1.f / 100 - 1.f));
    VxMatrix camera{};
    camera.pos = {1, 2, 3};
    VxClipSetDriver(driver, &camera, 0);
    VxClipSetViewport(vp.get());
    desc = VxPrimitiveDesc{
        vxPRIMITIVE_DESC_SIZE, vxPRIM_TRIANGLE_LIST, 0, 5, 255, 0, {0, 0}, 0, 0, &stages};
  }
  void TearDown() override {
    // Undone in reverse: the clipper lets go of driver and viewport first, then the driver is
    // destroyed, and the recorder goes only after the driver that reports to it.
    VxClipReset();
    VxClipSetViewport(nullptr);
    VxHLDriverDestroy(&driver);
    rec.reset();
    VxHLDriverSystemClose();
    Graphics::TearDown();
  }
  // A camera-space vertex with its outcode; inside ones projected as the renderer does.
  VxClipVertex Cam(float x, float y, float z, uint32_t diffuse = 0xFF808080,
                   uint32_t specular = 0) {
    VxClipVertex v{};
    v.cx = x;
    v.cy = y;
    v.cz = z;
    v.diffuse = diffuse;
    v.specular = specular;
    // Texture coordinates copy the position, so after clipping they show whether both were
    // interpolated alike.
    v.u0 = x;
    v.v0 = y;
    // The visible range of x and y is 0 to z, not -z to z. Bits 1 and 4 mean below 0, bits 2 and 8
    // beyond z, 16 and 32 nearer than near and farther than far. signbit makes -0 count as
    // outside, where a plain comparison would not. Cam(3, 1, 2) has z - x = -1 and so gets bit 2.
    v.outcode = (std::signbit(x) ? 1 : 0) | (std::signbit(z - x) ? 2 : 0) |
                (std::signbit(y) ? 4 : 0) | (std::signbit(z - y) ? 8 : 0) |
                (z < vp->nearDist ? 16 : 0) | (z > vp->farDist ? 32 : 0);
    // Outside vertices keep zeros in their screen fields, which must not be read before clipping.
    // Cam(1, 1, 2) is inside: rhw is 0.5, x is 0.5 * 100 + 10 = 60 and y is 0.5 * 50 + 20 = 45.
    if (!v.outcode) {
      v.rhw = 1 / z;
      v.x = x * v.rhw * vp->width + vp->left;
      v.y = y * v.rhw * vp->height + vp->top;
      v.z = vp->depthScale * v.rhw + vp->depthOffset;
    }
    return v;
  }
  // A vertex already in screen space, with no near or far bits. The borders themselves count as
  // inside, and because these are plain comparisons, -0 is not outside a border at 0.
  VxClipVertex Screen(float x, float y) {
    VxClipVertex v{};
    v.x = x;
    v.y = y;
    v.z = 0.5f;
    v.rhw = 1;
    v.u0 = x;
    v.v0 = y;
    v.diffuse = 0xFFFFFFFF;
    v.outcode = (x < vp->left ? 1 : 0) | (x > vp->right ? 2 : 0) | (y < vp->top ? 4 : 0) |
                (y > vp->bottom ? 8 : 0);
    return v;
  }
  // The request points into both vectors, so they must outlive it and not be resized. All requests
  // also share the one desc, whose vertexCount is overwritten here: draw a request before building
  // the next one of a different size.
  VxClipRequest Request(std::vector<VxClipVertex>& v, std::vector<uint16_t>& idx) {
    desc.vertexCount = uint32_t(idx.size());
    return VxClipRequest{v.data(), &desc,     uint32_t(v.size()), nullptr, uint32_t(idx.size() / 3),
                         nullptr,  idx.data()};
  }
  std::unique_ptr<testdrv::RecordingDriver> rec;
  VxHLDriver* driver = nullptr;
  std::unique_ptr<VxHLDViewport> vp;
  VxTextureStages stages{};
  VxPrimitiveDesc desc{};
};

TEST_F(Clipper, InterpolationOfPackedColoursAndCoordinates) {
  struct Case {
    uint32_t da, sa, db, sb;
    float t;
    uint32_t diffuse, specular;
  } cases[] = {
      // A saturated diffuse channel borrows the specular: 255+100 and 100 meet at 228.
      {0x000000FF, 0x00000064, 0x00000064, 0x00000000, 0.5f, 0x000000E4, 0x00000000},
      // Halving to 8 bits drops the low bit of each channel.
      {0x00102030, 0, 0x00102030, 0, 0.25f, 0x00102030, 0},
      {0x00000000, 0, 0x00FEFEFE, 0, 1.0f, 0x00FEFEFE, 0},
      // Both saturated: the blended value above 255 goes into the specular channel.
      {0x00FF0000, 0x00C80000, 0x00FF0000, 0x00640000, 0.5f, 0x00FF0000, 0x00960000},
      // Alpha bytes round down between the two ends, the fog byte the same way.
      {0xFF000000, 0x10000000, 0x00000000, 0xFF000000, 0.5f, 0x7F000000, 0x87000000},
      {0x01000000, 0x00000000, 0x00000000, 0x00000000, 0.5f, 0x00000000, 0},
  };
  for (const Case& c : cases) {
    VxClipVertex a{}, b{}, out{};
    a.diffuse = c.da;
    a.specular = c.sa;
    b.diffuse = c.db;
    b.specular = c.sb;
    a.u0 = 0;
    b.u0 = 1;
    a.v1 = 2;
    b.v1 = 4;
    // t runs from a to b. The last argument of 2 brings in the second coordinate set as well, so
    // v1 goes from 2 to 4.
    VxClipInterpolate(&out, c.t, &a, &b, 2);
    EXPECT_EQ(out.diffuse, c.diffuse) << std::hex << c.da << " " << c.db;
    EXPECT_EQ(out.specular, c.specular) << std::hex << c.sa << " " << c.sb;
    EXPECT_FLOAT_EQ(out.u0, c.t);
    EXPECT_FLOAT_EQ(out.v1, 2 + 2 * c.t);
  }
}

TEST_F(Clipper, NearPlaneCrossingGivesNearDepthAndInterpolatedVertices) {
  // One vertex behind the near plane: the triangle becomes a quad, two emitted triangles.
  std::vector<VxClipVertex> v = {Cam(0.25f, 0.25f, 0.5f, 0xFF000000, 0xFF000000),
                                 Cam(1, 1, 2, 0xFF0000FE, 0xFF000000),
                                 Cam(0.5f, 1.5f, 2, 0xFF0000FE, 0xFF000000)};
  std::vector<uint16_t> idx = {0, 1, 2};
  uint32_t n = 0;
  VxClipVertex** poly = nullptr;
  VxClipTriangle(v.data(), idx.data(), 1, &n, &poly);
  ASSERT_EQ(n, 4u);
  int nearCount = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (poly[i]->outcode & vxCLIP_NEAR) {
      ++nearCount;
      // Depth is compared exactly because a vertex on the near plane must get the plane's own
      // values, not an interpolated result that is merely close.
      EXPECT_EQ(poly[i]->cz, 1.0f);
      EXPECT_EQ(poly[i]->z, 0.01f);
      EXPECT_FLOAT_EQ(poly[i]->rhw, 1.0f);
      // t = 1/3 along the edge from the near vertex: k = 85.
      EXPECT_EQ(poly[i]->diffuse & 0xFF, 2u * ((127 * 85) >> 8));
      EXPECT_FLOAT_EQ(poly[i]->x, poly[i]->cx * vp->width + vp->left);
      EXPECT_EQ(poly[i]->specular >> 24, 255u) << "fog off writes 255";
    }
  }
  // The corner behind the plane is replaced by one new vertex on each of its two edges, and these
  // carry the near bit.
  EXPECT_EQ(nearCount, 2);

  VxClipRequest r = Request(v, idx);
  ASSERT_EQ(VxClipDrawBothSides(&r), 1);
  ASSERT_EQ(rec->batches.size(), 1u);
  EXPECT_EQ(rec->batches[0].vertices, 6u);
  EXPECT_EQ(rec->batches[0].indices, 0u);
  // An opaque batch carries no bounds; compare the translucent one in the screen clipping test.
  EXPECT_EQ(rec->batches[0].bounds.flags, 0u);
}

TEST_F(Clipper, OutcodeCasesDrawNothingOrEverything) {
  struct Case {
    VxClipVertex a, b, c;
    uint32_t vertices;
  };
  // In the last case the outcodes are 1, 4 and 5. They share no bit, so the quick rejection does
  // not apply and only the actual clipping finds that nothing is left.
  Case cases[] = {
      {Cam(3, 1, 2), Cam(5, 1, 2), Cam(4, 1.5f, 2), 0},         // all beyond x' > z
      {Cam(1, 1, 0.1f), Cam(1, 1, 0.2f), Cam(1, 1, 0.5f), 0},   // all in front of near
      {Cam(1, 1, 2), Cam(1.5f, 1, 2), Cam(1, 1.5f, 2), 3},      // inside: copied as is
      {Cam(-1, 0.5f, 2), Cam(0.5f, -1, 2), Cam(-1, -1, 2), 0},  // no shared bit, still outside
  };
  for (Case& c : cases) {
    std::vector<VxClipVertex> v = {c.a, c.b, c.c};
    std::vector<uint16_t> idx = {0, 1, 2};
    rec->batches.clear();
    VxClipRequest r = Request(v, idx);
    ASSERT_EQ(VxClipDrawBothSides(&r), 1);
    // Even a request with nothing to draw succeeds and leaves one batch, with 0 vertices.
    ASSERT_EQ(rec->batches.size(), 1u);
    EXPECT_EQ(rec->batches[0].vertices, c.vertices);
    if (c.vertices == 3) {
      EXPECT_EQ(rec->batches[0].positions[0], c.a.x);
    }
  }
}

TEST_F(Clipper, LockWithRoomForFiveIsContinued) {
  // Room for 5 holds only one whole triangle, and a triangle is not split between locks.
  rec->vertexCapacity = 5;
  std::vector<VxClipVertex> v = {Cam(1, 1, 2), Cam(1.5f, 1, 2), Cam(1, 1.5f, 2),
                                 Cam(0.5f, 0.5f, 2)};
  std::vector<uint16_t> idx = {0, 1, 2, 0, 2, 3};
  VxClipRequest r = Request(v, idx);
  ASSERT_EQ(VxClipDrawBothSides(&r), 1);
  std::vector<std::string> draw;
  for (const auto& call : rec->calls)
    if (call.entry.rfind("DrawPrimitive", 0) == 0) draw.push_back(call.entry);
  EXPECT_EQ(draw, (std::vector<std::string>{"DrawPrimitiveBegin", "DrawPrimitiveContinue",
                                            "DrawPrimitiveEnd"}));
  for (const auto& call : rec->calls) {
    if (call.entry == "DrawPrimitiveContinue" || call.entry == "DrawPrimitiveEnd") {
      // Both calls report the 3 vertices written to the lock they finish, not a running total.
      EXPECT_EQ(call.args[0], 3u) << call.entry;
    }
  }
  ASSERT_EQ(rec->batches.size(), 1u);
  EXPECT_EQ(rec->batches[0].vertices, 6u);
}

TEST_F(Clipper, LargePolygonHoldsTheLockCapacity) {
  // Each corner outside a different side: the polygon has many vertices, each emitted
  // triangle needs a fresh lock of three.
  std::vector<VxClipVertex> v = {Cam(5, -4, 10), Cam(14, 5, 10), Cam(-4, 12, 10)};
  std::vector<uint16_t> idx = {0, 1, 2};
  uint32_t n = 0;
  VxClipVertex** poly = nullptr;
  VxClipTriangle(v.data(), idx.data(), 0, &n, &poly);
  ASSERT_GE(n, 5u);
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_GE(poly[i]->x, vp->left - 1e-3f);
    EXPECT_LE(poly[i]->x, vp->right + 1e-3f);
    EXPECT_GE(poly[i]->y, vp->top - 1e-3f);
    EXPECT_LE(poly[i]->y, vp->bottom + 1e-3f);
  }
  rec->vertexCapacity = 3;
  VxClipRequest r = Request(v, idx);
  ASSERT_EQ(VxClipDrawBothSides(&r), 1);
  // A polygon of n corners gives n - 2 triangles. The first uses the lock from the beginning of
  // the draw, so n - 3 continuations remain: for n = 5, 3 triangles, 2 continuations and 9
  // vertices.
  EXPECT_EQ(rec->CallCount("DrawPrimitiveContinue"), n - 3);
  ASSERT_EQ(rec->batches.size(), 1u);
  EXPECT_EQ(rec->batches[0].vertices, 3 * (n - 2));
}

TEST_F(Clipper, ContinueFailureEndsTheRequest) {
  rec->vertexCapacity = 3;
  rec->Fail("DrawPrimitiveContinue", 0);
  std::vector<VxClipVertex> v = {Cam(1, 1, 2), Cam(1.5f, 1, 2), Cam(1, 1.5f, 2)};
  // The first triangle fills the lock, so the second one forces the continuation that fails.
  std::vector<uint16_t> idx = {0, 1, 2, 0, 1, 2};
  VxClipRequest r = Request(v, idx);
  EXPECT_EQ(VxClipDrawBothSides(&r), 0);
  EXPECT_EQ(rec->CallCount("DrawPrimitiveEnd"), 0u);

  rec->ClearFailures();
  rec->Fail("DrawPrimitiveBegin", 0);
  EXPECT_EQ(VxClipDrawBothSides(&r), 0);
  // The count is still the one from the first draw: a failed begin stops before any continuation.
  EXPECT_EQ(rec->CallCount("DrawPrimitiveContinue"), 1u);
}

TEST_F(Clipper, WindingAndNormalCulling) {
  // P . (Q x R) > 0 for this order: dropped normally, kept in a mirrored view.
  std::vector<VxClipVertex> v = {Cam(1, 1, 2), Cam(1.5f, 1, 2), Cam(1, 1.5f, 2)};
  VxClipVertex& P = v[0];
  VxClipVertex& Q = v[1];
  VxClipVertex& R = v[2];
  // The triple product P . (Q x R) tells from which side the eye at the origin sees the face. For
  // these points it is -1 - 1 + 2.5 = 0.5, so the forward order is the dropped one.
  float s = P.cx * (Q.cy * R.cz - Q.cz * R.cy) + P.cy * (Q.cz * R.cx - Q.cx * R.cz) +
            P.cz * (Q.cx * R.cy - Q.cy * R.cx);
  std::vector<uint16_t> forward = {0, 1, 2}, backward = {0, 2, 1};
  std::vector<uint16_t>& dropped = s > 0 ? forward : backward;
  std::vector<uint16_t>& kept = s > 0 ? backward : forward;
  VxMatrix camera{};
  for (uint32_t mirror : {0u, 1u}) {
    VxClipSetDriver(driver, &camera, mirror);
    rec->batches.clear();
    VxClipRequest a = Request(v, dropped);
    VxClipDrawCullWinding(&a);
    VxClipRequest b = Request(v, kept);
    VxClipDrawCullWinding(&b);
    ASSERT_EQ(rec->batches.size(), 2u);
    EXPECT_EQ(rec->batches[0].vertices, mirror ? 3u : 0u);
    EXPECT_EQ(rec->batches[1].vertices, mirror ? 0u : 3u);
  }

  // Normals: kept when the face looks towards the eye at (0, 0, 0).
  std::vector<VxVector> positions = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
  std::vector<VxVector> normals = {{0, 0, -1}, {0, 0, 1}};
  std::vector<uint16_t> two = {0, 1, 2, 0, 1, 2};
  // The loop above left the mirrored view set, so the plain one is put back, with the eye at the
  // origin instead of the fixture's camera position.
  VxClipSetDriver(driver, &camera, 0);
  rec->batches.clear();
  VxClipRequest r = Request(v, two);
  // Culling by normals uses these positions, while the vertices drawn still come from v. From (0,
  // 0, 5) to the eye is (0, 0, -5): its product with the first normal is 5, with the second -5, so
  // one triangle of the two remains.
  r.positions = positions.data();
  r.triangleNormals = normals.data();
  VxClipDrawCullNormals(&r);
  ASSERT_EQ(rec->batches.size(), 1u);
  EXPECT_EQ(rec->batches[0].vertices, 3u);
}

// Signed zeros on either side of a plane: every vertex that comes out is a number.
TEST_F(Clipper, SignedZerosOnAPlaneGiveFiniteVertices) {
  auto finite = [](uint32_t n, VxClipVertex** poly) {
    for (uint32_t i = 0; i < n; ++i)
      if (!std::isfinite(poly[i]->x) || !std::isfinite(poly[i]->y) || !std::isfinite(poly[i]->z) ||
          !std::isfinite(poly[i]->rhw) || !std::isfinite(poly[i]->u0))
        return false;
    return true;
  };
  std::vector<uint16_t> idx = {0, 1, 2};
  uint32_t n = 0;
  VxClipVertex** poly = nullptr;
  // Camera space: an edge from x' = +0 to x' = -0.
  std::vector<VxClipVertex> cam = {Cam(0.f, 1, 5), Cam(-0.f, 3, 5), Cam(2, 2, 5)};
  // -0 carries the left outcode and +0 does not, so this edge counts as crossing although both
  // distances are zero. A factor taken as distance over difference would be 0 / 0, which is NaN.
  VxClipTriangle(cam.data(), idx.data(), 1, &n, &poly);
  EXPECT_GE(n, 3u);
  EXPECT_TRUE(finite(n, poly));
  // Screen space: a corner at (-0, 0) on the viewport's top left corner.
  vp->left = 0;
  vp->top = 0;
  std::vector<VxClipVertex> scr = {Screen(-0.f, 0), Screen(5, -10), Screen(-0.f, 10)};
  // The first corner counts as inside, lying exactly on both borders, while the second is above
  // the top, so the cut starts from a distance of zero.
  VxClipTriangle2D(scr.data(), idx.data(), 1, &n, &poly);
  EXPECT_GE(n, 3u);
  EXPECT_TRUE(finite(n, poly));
  for (uint32_t i = 0; i < n; ++i) EXPECT_GE(poly[i]->y, 0.f);
}

TEST_F(Clipper, ScreenClippingSnapsToTheViewport) {
  std::vector<VxClipVertex> v = {Screen(0, 30), Screen(50, 30), Screen(50, 60)};
  std::vector<uint16_t> idx = {0, 1, 2};
  uint32_t n = 0;
  VxClipVertex** poly = nullptr;
  VxClipTriangle2D(v.data(), idx.data(), 1, &n, &poly);
  // The corner at x = 0 is cut off at x = 10, giving (10, 30) on the top edge and (10, 36) on the
  // slanted one, a fifth of the way along it.
  ASSERT_EQ(n, 4u);
  int onEdge = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (poly[i]->outcode & 1) {
      ++onEdge;
      EXPECT_EQ(poly[i]->x, vp->left);
      EXPECT_FLOAT_EQ(poly[i]->u0, vp->left) << "coordinates follow the position";
      EXPECT_FLOAT_EQ(poly[i]->v0, poly[i]->y);
    }
  }
  EXPECT_EQ(onEdge, 2);
  // Bounds of a translucent batch cover the clipped polygon only.
  desc.opacity = 128;
  VxClipRequest r = Request(v, idx);
  ASSERT_EQ(VxClipDrawScreen(&r), 1);
  ASSERT_EQ(rec->batches.size(), 1u);
  const VxBatchBounds& b = rec->batches[0].bounds;
  EXPECT_EQ(b.flags, vxBATCHBOUNDS_VALID);
  EXPECT_EQ(b.two, 2u);
  // The unclipped triangle would have started at 0.
  EXPECT_EQ(b.minX, vp->left);
  EXPECT_EQ(b.maxX, 50.f);
  EXPECT_EQ(b.minY, 30.f);
  EXPECT_EQ(b.maxY, 60.f);
}

TEST_F(Clipper, FogAlphaIsClampedToTheTable) {
  vp->fogSwitch = 1;
  vp->fogEnd = 50;
  vp->fogScale = 512.f / (50 - 1);
  // Two neighbouring entries share a value, falling from 255 to 0 at entry 511.
  for (uint32_t i = 0; i < vxFOG_TABLE_SIZE; ++i) vp->fogTable[i] = (255 - i / 2) << 24;
  EXPECT_EQ(VxClipFogAlpha(vp.get(), 0.5f), 255u) << "before the near plane: the first entry";
  // At the fog end the index comes to 49 * 512 / 49 = 512, one past the last entry, and must be
  // held at 511.
  EXPECT_EQ(VxClipFogAlpha(vp.get(), 50.f), 255u - 511 / 2);
  EXPECT_EQ(VxClipFogAlpha(vp.get(), 49.999f), 255u - 511 / 2);
  // This depth gives index 3.5. It is cut down to entry 3, which holds 254; rounding up to entry 4
  // would give 253.
  EXPECT_EQ(VxClipFogAlpha(vp.get(), 1.f + 49.f / 512 * 3.5f), 255u - 1);
  vp->fogSwitch = 0;
  // With fog off the table is ignored: at this depth it would have given 208.
  EXPECT_EQ(VxClipFogAlpha(vp.get(), 10.f), 255u);
}

}  // namespace
