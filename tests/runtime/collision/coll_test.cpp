// Collision models (sphere sets, contours, single spheres), their placement and copies, the
// contour collision with its time of contact, penetration and response, and the sphere-mesh
// contacts with buffers that grow past their first size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/graphics/vxgeomcons.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/runtime/collision/vxcoll.h"
#include "tests/runtime/runtime_fixture.h"
#include "tools/datakit/collwriter.h"

namespace {

class Coll : public Runtime {
 protected:
  bool OpenRuntime() override {
    using namespace teststack;
    return stack_.Open({mod::Geometry(),
                        mod::GeometryConstructor(),
                        mod::Object(),
                        {"collision", VxColDetectSystemOpen, [] { VxColDetectSystemClose(); }}});
  }
};

VxMatrix At(float x, float z) {
  VxMatrix m;
  VxMatrixSetIdentity(&m);
  VxVector p{x, 0, z};
  VxMatrixTranslate(&m, &p, vxCOMBINE_REPLACE);
  return m;
}

// A box contour model of half sides hx and hz.
VxColModel Box(float hx, float hz) {
  auto half = datakit::BoxHalfOutline(hx, hz);
  VxColModel m;
  EXPECT_EQ(VxColModelCreateContour(uint32_t(half.size()),
                                    reinterpret_cast<const float(*)[2]>(half.data()), &m),
            1);
  return m;
}
VxColModel Square(float h) { return Box(h, h); }

void ExpectVec(VxVector v, float x, float y, float z, const char* what, float eps = 1e-4f) {
  EXPECT_NEAR(v.x, x, eps) << what;
  EXPECT_NEAR(v.y, y, eps) << what;
  EXPECT_NEAR(v.z, z, eps) << what;
}

bool Finite(VxVector v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// ---- models --------------------------------------------------------------------------------

TEST_F(Coll, SphereSetsTakeTheirRecordsInReverse) {
  const VxColSphereRecord records[3] = {
      {7, 5.0f, 1, 2, 3}, {8, 1.0f, 10, 0, 0}, {9, 2.0f, 20, 0, 0}};
  VxColModel m;
  ASSERT_EQ(VxColModelCreateSpheres(records, 3, &m), 1);
  EXPECT_EQ(m.kind, vxCOLMODEL_SPHERES);
  EXPECT_EQ(m.count, 2u);
  EXPECT_EQ(m.tag, 7u);
  ExpectVec(m.centre, 1, 2, 3, "centre");
  EXPECT_EQ(m.radiusSq, 25.0f);
  EXPECT_EQ(m.globalCentre.x, vxCOLMODEL_UNPLACED);
  // The third record first.
  EXPECT_EQ(m.local.spheres[0].tag, 9u);
  EXPECT_EQ(m.local.spheres[0].radiusSq, 4.0f);
  EXPECT_EQ(m.local.spheres[1].tag, 8u);
  ExpectVec(m.local.spheres[1].global, 0, 0, 0, "unplaced sphere");
  // Placed: every sphere and the centre carried by the matrix.
  VxMatrix place = At(100, -50);
  VxColModelSetMatrix(&m, &place);
  ExpectVec(m.local.spheres[0].global, 120, 0, -50, "sphere 0");
  ExpectVec(m.local.spheres[1].global, 110, 0, -50, "sphere 1");
  ExpectVec(m.globalCentre, 101, 2, -47, "global centre");
  // A copy has arrays of its own and no placement of its own.
  m.words[1] = 0xABCD;
  VxColModel c;
  ASSERT_EQ(VxColModelCopy(&m, &c), 1);
  EXPECT_NE(c.local.spheres, m.local.spheres);
  EXPECT_EQ(c.local.spheres[1].tag, 8u);
  EXPECT_EQ(c.words[1], 0xABCDu);
  EXPECT_EQ(c.matrix.pos.x, 0.0f);
  ExpectVec(c.globalCentre, 101, 2, -47, "copied centre");
  VxColModelDestroy(&c);
  VxColModelDestroy(&m);
  // One record: the bounding sphere alone.
  ASSERT_EQ(VxColModelCreateSpheres(records, 1, &m), 1);
  EXPECT_EQ(m.count, 0u);
  VxColModelDestroy(&m);
  EXPECT_EQ(VxColModelCreateSpheres(records, 0, &m), 0);
}

TEST_F(Coll, ContoursMirrorTheHalfOutline) {
  struct Case {
    const char* name;
    std::vector<std::array<float, 2>> half;
    std::vector<std::array<float, 2>> outline;  // x, z
  };
  const Case cases[] = {
      {"ends on the axis",
       {{0, 2}, {1, 1}, {1, -1}, {0, -2}},
       {{0, 2}, {-1, 1}, {-1, -1}, {0, -2}, {1, -1}, {1, 1}}},
      {"ends off the axis", {{1, 2}, {2, -2}}, {{-1, 2}, {-2, -2}, {2, -2}, {1, 2}}},
      {"nose on the axis", {{0, 3}, {2, -1}}, {{0, 3}, {-2, -1}, {2, -1}}},
      {"tail on the axis", {{2, 3}, {0, -1}}, {{-2, 3}, {0, -1}, {2, 3}}},
      // Not a proper half outline: a middle point on the axis and one past it. Every entry is
      // still filled.
      {"points on and past the axis",
       {{1, 1}, {0, 0}, {-1, -1}},
       {{-1, 1}, {0, 0}, {1, -1}, {1, 1}}},
      {"one point on the axis", {{0, 5}}, {{0, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxColModel m;
    ASSERT_EQ(VxColModelCreateContour(uint32_t(c.half.size()),
                                      reinterpret_cast<const float(*)[2]>(c.half.data()), &m),
              1);
    EXPECT_EQ(m.kind, vxCOLMODEL_CONTOUR);
    EXPECT_EQ(m.tag, 0u);
    ASSERT_EQ(m.count, c.outline.size());
    for (uint32_t i = 0; i < m.count; ++i) {
      EXPECT_EQ(m.local.contour[i].x, c.outline[i][0]) << i;
      EXPECT_EQ(m.local.contour[i].y, 0.0f) << i;
      EXPECT_EQ(m.local.contour[i].z, c.outline[i][1]) << i;
      EXPECT_EQ(m.globalContour[i].x, vxCOLMODEL_UNPLACED) << i;
    }
    VxColModelDestroy(&m);
  }
  // The bounding sphere: the middle of the box, the farthest point.
  const float half[2][2] = {{1, 4}, {3, -2}};
  VxColModel m;
  ASSERT_EQ(VxColModelCreateContour(2, half, &m), 1);
  ExpectVec(m.centre, 0, 0, 1, "centre");
  EXPECT_NEAR(m.radius, std::sqrt(9.0f + 9.0f), 1e-5f);
  VxColModel c;
  ASSERT_EQ(VxColModelCopy(&m, &c), 1);
  EXPECT_NE(c.local.contour, m.local.contour);
  EXPECT_NE(c.globalContour, m.globalContour);
  EXPECT_EQ(c.local.contour[3].x, 1.0f);
  VxColModelDestroy(&c);
  VxColModelDestroy(&m);
  EXPECT_EQ(VxColModelCreateContour(0, half, &m), 0);
}

TEST_F(Coll, UpsideDownContoursAreTurnedAboutZ) {
  const float half[2][2] = {{1, 2}, {3, -1}};
  VxColModel m;
  ASSERT_EQ(VxColModelCreateContour(2, half, &m), 1);
  // Local point 0 is (-1, 0, 2), point 3 is (1, 0, 2).
  VxMatrix upright = At(10, 0);
  VxColModelSetMatrix(&m, &upright);
  ExpectVec(m.globalContour[0], 9, 0, 2, "upright");
  // Rolled over about x: up (0, -1, 0), at (0, 0, -1). The copy turned by pi about z maps a
  // point (x, 0, z) to (-x, 0, -z); without the turn it would be (x, 0, -z).
  VxMatrix rolled = At(10, 0);
  VxMatrixRotateX(&rolled, vxPI, vxCOMBINE_PRE);
  ASSERT_LT(rolled.up.y, 0.0f);
  VxColModelSetMatrix(&m, &rolled);
  ExpectVec(m.globalContour[0], 11, 0, -2, "rolled point 0");
  ExpectVec(m.globalContour[3], 9, 0, -2, "rolled point 3");
  // The centre goes by the matrix itself, and the model keeps the matrix as given.
  ExpectVec(m.globalCentre, 10, 0, -0.5f, "rolled centre");
  EXPECT_EQ(m.matrix.up.y, rolled.up.y);
  VxColModelDestroy(&m);
}

TEST_F(Coll, SingleSpheresAreNotCopiedAndFailedAllocationsLeaveNothing) {
  const float centre[3] = {1, 2, 3};
  VxColModel s;
  ASSERT_EQ(VxColModelCreateSphere(centre, 2.0f, &s), 1);
  EXPECT_EQ(s.kind, vxCOLMODEL_SPHERE);
  EXPECT_EQ(s.tag, 1u);
  EXPECT_EQ(s.count, 0u);
  EXPECT_EQ(s.radiusSq, 4.0f);
  VxMatrix place = At(5, 5);
  VxColModelSetMatrix(&s, &place);
  ExpectVec(s.globalCentre, 6, 2, 8, "placed sphere");
  VxColModel c;
  EXPECT_EQ(VxColModelCopy(&s, &c), 0);
  VxColModelDestroy(&s);

  // Each allocation of the creators and of a copy failing in turn.
  const float half[2][2] = {{1, 1}, {1, -1}};
  const VxColSphereRecord records[2] = {{0, 3, 0, 0, 0}, {1, 1, 0, 0, 0}};
  for (uint32_t n = 1; n <= 2; ++n) {
    VxColModel m;
    VxMemInjectFailure(n);
    EXPECT_EQ(VxColModelCreateContour(2, half, &m), 0) << n;
    VxMemInjectFailure(0);
    ASSERT_EQ(VxColModelCreateContour(2, half, &m), 1);
    VxMemInjectFailure(n);
    EXPECT_EQ(VxColModelCopy(&m, &c), 0) << n;
    VxMemInjectFailure(0);
    VxColModelDestroy(&m);
  }
  VxMemInjectFailure(1);
  VxColModel m;
  EXPECT_EQ(VxColModelCreateSpheres(records, 2, &m), 0);
  VxMemInjectFailure(0);
}

// ---- contour collision ---------------------------------------------------------------------

TEST_F(Coll, IntersectionNeedsOverlappingSpheresAndCrossingEdges) {
  VxColModel a = Square(1), b = Square(1);
  VxMatrix ma = At(0, 0), mb = At(1.5f, 0.5f);
  VxColModelSetMatrix(&a, &ma);
  VxColModelSetMatrix(&b, &mb);
  EXPECT_EQ(VxColModelsIntersect(&a, &b), 1);
  // The same edges with bounding spheres that do not reach: the edges are never asked.
  a.radius = b.radius = 0.5f;
  EXPECT_EQ(VxColModelsIntersect(&a, &b), 0);
  a.radius = b.radius = std::sqrt(2.0f);
  // Corner on corner only touches; one inside the other crosses no edge.
  mb = At(2, 2);
  VxColModelSetMatrix(&b, &mb);
  EXPECT_EQ(VxColModelsIntersect(&a, &b), 0);
  VxColModel small = Square(0.25f);
  VxColModelSetMatrix(&small, &ma);
  EXPECT_EQ(VxColModelsIntersect(&a, &small), 0);
  VxColModelDestroy(&small);
  VxColModelDestroy(&a);
  VxColModelDestroy(&b);
}

struct Answer {
  int calls = 0;
  VxMatrix placement{};
  VxVector velocity{}, spin{};
};

void Record(uintptr_t user, const VxColResult* r) {
  auto* a = reinterpret_cast<Answer*>(user);
  ++a->calls;
  EXPECT_EQ(r->mask, vxCOLRESULT_ALL);
  a->placement = *r->placement;
  a->velocity = *r->velocity;
  a->spin = *r->spin;
}

// A box body of half sides 1 and hz from one x to another along the step, moving at vx.
// Boxes of one depth side by side only touch along their edges: the tests pair a square with
// a deeper box, so that its edges cross the other's.
struct Body {
  VxColModel model;
  VxColBody body{};
  Answer answer;
  Body(float previousX, float x, float vx, bool movable, float hz = 1, float turn = 0)
      : model(Box(1, hz)) {
    body.model = &model;
    body.previous = At(previousX, 0);
    body.matrix = At(x, 0);
    if (turn != 0) {
      VxMatrixRotateY(&body.previous, turn, vxCOMBINE_PRE);
      VxMatrixRotateY(&body.matrix, turn, vxCOMBINE_PRE);
    }
    body.velocity = {vx, 0, 0};
    body.params = {0x50485243,
                   movable ? 1u : 0u,
                   1.0f,
                   1.0f,
                   2.0f,
                   20.0f,
                   reinterpret_cast<uintptr_t>(&answer),
                   Record};
    VxColModelSetMatrix(&model, &body.matrix);
  }
  ~Body() { VxColModelDestroy(&model); }
};

TEST_F(Coll, NoContactMeansNoCallbacks) {
  Body p(10, 9, -10, true), q(0, 0, 0, false);
  EXPECT_EQ(VxColModelCollide(&p.body, &q.body, 100), 0);
  EXPECT_EQ(p.answer.calls + q.answer.calls, 0);
  // Left where the caller placed them.
  EXPECT_EQ(p.model.globalCentre.x, 9.0f);
}

TEST_F(Coll, AStaticObstacleMovingAwayOnlySeparates) {
  // Overlapping all along the step: every halving touches, so the contact is at t = 1/8.
  Body p(1.4f, 1.5f, 2.0f, true), q(0, 0, 0, false, 2);
  ASSERT_EQ(VxColModelCollide(&p.body, &q.body, 100), 1);
  EXPECT_EQ(p.answer.calls, 1);
  EXPECT_EQ(q.answer.calls, 0);  // not movable: no answer
  // Contact x = 1.4125; pushed out by the depth 0.5875 along +x, then on by
  // (1 - 1/8) x 0.1 s x 2.
  ExpectVec(p.answer.placement.pos, 1.4125f + 0.5875f + 0.175f, 0, 0, "placement");
  ExpectVec(p.answer.velocity, 0, 0, 0, "no velocity change");
  ExpectVec(p.answer.spin, 0, 0, 0, "no spin");
  // Both models are left at the contact placement.
  EXPECT_NEAR(p.model.globalCentre.x, 1.4125f, 1e-5f);
}

TEST_F(Coll, AContactFoundOnlyAtTheEndOfTheStep) {
  // From far away into the obstacle: all three halvings are free, so the time of contact is 1
  // and only the separation moves the body. Only the body's points reach into the obstacle:
  // the first of the deepest, (0.5, 0, 1), pushed out to (1, 0, 1) through the edge x = 1.
  Body p(10, 1.5f, -10, true), q(0, 0, 0, false, 2);
  ASSERT_EQ(VxColModelCollide(&p.body, &q.body, 100), 1);
  ExpectVec(p.answer.placement.pos, 2.0f, 0, 0, "placement");
  ExpectVec(p.answer.velocity, 10.0f, 0, 0, "velocity change");  // w 10, bounce 1
  // Lever (1 - 2, 0, 1); ratio 10 / 20.
  ExpectVec(p.answer.spin, 0, 1.0f * 2.0f * 0.5f / std::sqrt(2.0f), 0, "spin");
  EXPECT_EQ(p.model.globalCentre.x, 1.5f);
}

TEST_F(Coll, MovableBodiesShareTheResponse) {
  // Only the second body's points reach into the first: its result decides, negated. The first
  // of its deepest points, (1, 0, -1), goes out through the first body's edge x = 0.5.
  Body p(1.5f, 1.5f, -4, true, 2), q(0, 0, 2, true);
  p.body.params.mass = 1;
  q.body.params.mass = 3;
  ASSERT_EQ(VxColModelCollide(&p.body, &q.body, 40), 1);
  ASSERT_EQ(p.answer.calls, 1);
  ASSERT_EQ(q.answer.calls, 1);
  // s = 3/4, w = 6: P gets 6 x 3/4, Q -6 x 1/4 (momentum kept); each moves half the depth
  // 0.5, then on by (1 - 1/8) x 0.04 s x its new velocity.
  ExpectVec(p.answer.velocity, 4.5f, 0, 0, "P velocity");
  ExpectVec(q.answer.velocity, -1.5f, 0, 0, "Q velocity");
  ExpectVec(p.answer.placement.pos, 1.75f + 0.035f * 0.5f, 0, 0, "P placement");
  ExpectVec(q.answer.placement.pos, -0.25f + 0.035f * 0.5f, 0, 0, "Q placement");
  // Contact (0.5, 0, -1): P's lever (-1.25, 0, -1), Q's (0.75, 0, -1), ratio 6 / 20.
  EXPECT_NEAR(p.answer.spin.y, -1.0f * 2.0f * 0.3f / std::sqrt(1.25f * 1.25f + 1.0f), 1e-4f);
  EXPECT_NEAR(q.answer.spin.y, 1.0f * 2.0f * 0.3f / 1.25f, 1e-4f);
  EXPECT_EQ(p.answer.spin.x, 0.0f);
  EXPECT_EQ(q.answer.spin.z, 0.0f);

  // With a not movable the primary body is b.
  Body s(0, 0, 0, false, 2), m(1.5f, 1.5f, -4, true);
  ASSERT_EQ(VxColModelCollide(&s.body, &m.body, 40), 1);
  EXPECT_EQ(s.answer.calls, 0);
  EXPECT_EQ(m.answer.calls, 1);
  EXPECT_GT(m.answer.placement.pos.x, 1.5f);
}

TEST_F(Coll, DegenerateBodiesGiveFiniteAnswers) {
  struct Case {
    const char* name;
    float px, qx, turn;
    float massP, massQ, spinScale;
  };
  const Case cases[] = {
      // Crossing squares about one point: no direction between them but where they came from.
      {"one spot", 0, 0, 0.7f, 1, 1, 20},
      {"no mass", 1.5f, 0, 0, 0, 0, 20},
      {"no spin scale", 1.5f, 0, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Body p(c.px, c.px, -4, true), q(c.qx, c.qx, 4, true, 2, c.turn);
    p.body.params.mass = c.massP;
    q.body.params.mass = c.massQ;
    p.body.params.spinSpeedScale = q.body.params.spinSpeedScale = c.spinScale;
    ASSERT_EQ(VxColModelCollide(&p.body, &q.body, 20), 1);
    for (const Answer* a : {&p.answer, &q.answer}) {
      EXPECT_EQ(a->calls, 1);
      EXPECT_TRUE(Finite(a->placement.pos));
      EXPECT_TRUE(Finite(a->velocity));
      EXPECT_TRUE(Finite(a->spin));
    }
  }
  // Not contours, or one model for both: refused.
  Body p(0, 0, 0, true);
  VxColBody twin = p.body;
  EXPECT_EQ(VxColModelCollide(&p.body, &twin, 20), 0);
  EXPECT_TRUE(Logged("contour models of their own"));
}

// ---- sphere-mesh contacts ------------------------------------------------------------------

struct Vertex {
  float x, y, z;
  float nx, ny, nz;
};

// One mesh a list of vertices and triangles, through the constructor.
VxGeometry* Build(
    const std::vector<std::pair<std::vector<Vertex>, std::vector<std::array<uint16_t, 3>>>>& meshes,
    VxMaterial* material) {
  VxGeometryConstructorBegin(int32_t(meshes.size()), vxGEOCONS_NORMALS);
  for (const auto& [vertices, triangles] : meshes) {
    VxGeometryConstructorBeginMesh(int32_t(vertices.size()), int32_t(triangles.size()), 0);
    VxGeometryConstructorSetMaterial(material);
    for (const Vertex& v : vertices) {
      auto i = uint32_t(VxGeometryConstructorAddVertex());
      VxGeometryConstructorSetVertexPosition(i, v.x, v.y, v.z);
      VxGeometryConstructorSetVertexNormal(i, v.nx, v.ny, v.nz);
    }
    for (const auto& t : triangles) VxGeometryConstructorAddTriangle(t[0], t[1], t[2]);
    VxGeometryConstructorEndMesh();
  }
  VxGeometry* g = nullptr;
  EXPECT_EQ(VxGeometryConstructorEnd(&g), vxGEOCONS_OK);
  return g;
}

struct MeshCall {
  const VxMesh* mesh;
  uint32_t mask;
};
void RecordMesh(const VxMesh* mesh, uint32_t mask, void* extra) {
  static_cast<std::vector<MeshCall>*>(extra)->push_back({mesh, mask});
}

VxColModel PlacedSpheres(const std::vector<VxColSphereRecord>& records) {
  VxColModel m;
  EXPECT_EQ(VxColModelCreateSpheres(records.data(), uint32_t(records.size()), &m), 1);
  VxMatrix id;
  VxMatrixSetIdentity(&id);
  VxColModelSetMatrix(&m, &id);
  return m;
}

TEST_F(Coll, OneTriangleGivesFaceVertexAndEdgeContacts) {
  VxMaterial* mat = VxMaterialCreate();
  // The triangle (0,0,0), (0,0,4), (4,0,0) faces +y; its vertex normals lean outwards. The
  // second mesh is a triangle without area right under the spheres.
  VxGeometry* g =
      Build({{{{0, 0, 0, -0.6f, 0.8f, 0}, {0, 0, 4, 0, 0.8f, 0.6f}, {4, 0, 0, 0.6f, 0.8f, 0}},
              {{0, 1, 2}}},
             {{{0, 0, 0, 0, 1, 0}, {1, 0, 1, 0, 1, 0}, {2, 0, 2, 0, 1, 0}}, {{0, 1, 2}}}},
            mat);
  ASSERT_NE(g, nullptr);
  // The spheres are tested from the last entry to the first, which is record order.
  VxColModel m = PlacedSpheres({{0, 20, 1, 0, 1},
                                {10, 1.0f, 1, 0.5f, 1},          // over the face
                                {11, 1.0f, -0.5f, 0.5f, -0.5f},  // off vertex a
                                {12, 1.2f, 2.5f, 0.5f, 2.5f},    // off the edge b-c
                                {13, 1.0f, 1, 3, 1},             // above, out of reach
                                {14, 1.0f, 1, -0.5f, 1}});       // under the face
  std::vector<VxColContact> out(8);
  std::vector<MeshCall> calls;
  ASSERT_EQ(VxColDetectSpheresVsMeshes(&m, g, out.data(), 8, RecordMesh, &calls, 0), 4);
  // Record k is sphere entry 5 - k.
  EXPECT_EQ(out[0].kind, vxCOLCONTACT_FACE);
  EXPECT_EQ(out[0].sphere, 4u);
  ExpectVec(out[0].point, 1, 0, 1, "face point");
  ExpectVec(out[0].normal, 0, 1, 0, "face normal");
  EXPECT_FLOAT_EQ(out[0].distance, 0.5f);
  EXPECT_EQ(out[1].kind, vxCOLCONTACT_VERTEX);
  EXPECT_EQ(out[1].sphere, 3u);
  ExpectVec(out[1].point, 0, 0, 0, "vertex point");
  ExpectVec(out[1].normal, -0.6f, 0.8f, 0, "vertex normal", 1e-5f);
  EXPECT_EQ(out[2].kind, vxCOLCONTACT_EDGE);
  EXPECT_EQ(out[2].sphere, 2u);
  ExpectVec(out[2].point, 2, 0, 2, "edge point");
  float len = std::sqrt(0.6f * 0.6f * 2 + 1.6f * 1.6f);
  ExpectVec(out[2].normal, 0.6f / len, 1.6f / len, 0.6f / len, "edge normal");
  EXPECT_EQ(out[3].kind, vxCOLCONTACT_FACE);
  EXPECT_EQ(out[3].sphere, 0u);
  EXPECT_FLOAT_EQ(out[3].distance, -0.5f);
  // One call, for the mesh that touched; the one without area gives nothing.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mesh, &g->meshes[0]);
  EXPECT_EQ(calls[0].mask, 0x1Du);

  // Face normals for every kind; the maximum drops the rest and their bits.
  calls.clear();
  ASSERT_EQ(VxColDetectSpheresVsMeshes(&m, g, out.data(), 2, RecordMesh, &calls,
                                       vxCOLDETECT_FACE_NORMALS),
            2);
  ExpectVec(out[1].normal, 0, 1, 0, "vertex contact with the face normal");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mask, 0x18u);
  // A sphere set far away: the broad test skips the mesh.
  VxMatrix far = At(1000, 0);
  VxColModelSetMatrix(&m, &far);
  EXPECT_EQ(VxColDetectSpheresVsMeshes(&m, g, out.data(), 8, nullptr, nullptr, 0), 0);
  VxColModelDestroy(&m);
  VxGeometryDestroy(&g);
  VxMaterialDestroy(&mat);
}

TEST_F(Coll, MeshesAndSphereSetsLargerThanTheBuffersStillCollide) {
  VxMaterial* mat = VxMaterialCreate();
  // A flat grid of 30 x 30 vertices one unit apart, facing +y.
  constexpr uint16_t kSide = 30;
  std::vector<Vertex> vertices;
  std::vector<std::array<uint16_t, 3>> triangles;
  for (uint16_t z = 0; z < kSide; ++z)
    for (uint16_t x = 0; x < kSide; ++x) vertices.push_back({float(x), 0, float(z), 0, 1, 0});
  for (uint16_t z = 0; z + 1 < kSide; ++z)
    for (uint16_t x = 0; x + 1 < kSide; ++x) {
      uint16_t i = uint16_t(z * kSide + x);
      triangles.push_back({i, uint16_t(i + kSide), uint16_t(i + 1)});
      triangles.push_back({uint16_t(i + 1), uint16_t(i + kSide), uint16_t(i + kSide + 1)});
    }
  VxGeometry* g = Build({{vertices, triangles}}, mat);
  ASSERT_NE(g, nullptr);
  ASSERT_GT(g->meshes[0].vertexCount, 384u);
  // Twelve spheres along the grid's diagonal, each 0.4 above the middle of a triangle, too
  // far from its edges and vertices to touch the neighbours.
  std::vector<VxColSphereRecord> records = {{0, 30, 14.5f, 0, 14.5f}};
  for (uint32_t i = 0; i < 12; ++i)
    records.push_back({i, 0.45f, 2.3333f + 2 * i, 0.4f, 2.3333f + 2 * i});
  VxColModel m = PlacedSpheres(records);
  std::vector<VxColContact> out(64);
  std::vector<MeshCall> calls;
  int32_t n = VxColDetectSpheresVsMeshes(&m, g, out.data(), 64, RecordMesh, &calls, 0);
  // Each sphere sits over the inside of one triangle.
  ASSERT_EQ(n, 12);
  std::vector<bool> seen(12);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(out[i].kind, vxCOLCONTACT_FACE);
    EXPECT_NEAR(out[i].distance, 0.4f, 1e-5f);
    seen.at(out[i].sphere) = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 12);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mask, 0xFFFu);
  VxColModelDestroy(&m);
  VxGeometryDestroy(&g);
  VxMaterialDestroy(&mat);

  // Closed, the detection answers nothing.
  VxColDetectSystemClose();
  VxColModel none = PlacedSpheres({{0, 1, 0, 0, 0}});
  EXPECT_EQ(VxColDetectSpheresVsMeshes(&none, nullptr, nullptr, 0, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(Logged("detection is not open"));
  VxColModelDestroy(&none);
}

}  // namespace
