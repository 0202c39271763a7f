// Geometry server and constructor: derived data of a known triangle, mean alpha, the check's
// failure table, lighting and priorities, material updates, the constructor's answers and
// quirks, and builds under failing memory.
#include <cmath>
#include <cstring>
#include <functional>

#include "tests/graphics/geometry_fixture.h"

namespace {

// One mesh from the given corners and triangles (no further vertex data).
VxGeometry* BuildMesh(VxMaterial* material, uint32_t options, const std::vector<VxVector>& points,
                      const std::vector<std::array<uint16_t, 3>>& triangles,
                      const std::vector<uint32_t>& colours = {}, int32_t* answer = nullptr) {
  // The constructor keeps its build in shared state, so the calls follow a fixed order: begin,
  // begin mesh, material, vertices, triangles, end mesh, end. Triangles come after the vertices
  // they index.
  VxGeometryConstructorBegin(1, options);
  VxGeometryConstructorBeginMesh(int32_t(points.size()), int32_t(triangles.size()), 0);
  VxGeometryConstructorSetMaterial(material);
  for (size_t i = 0; i < points.size(); ++i) {
    // The setters address a vertex by the index that adding it returned; an index not yet added is
    // refused, as ConstructorAnswers shows.
    uint32_t v = uint32_t(VxGeometryConstructorAddVertex());
    VxGeometryConstructorSetVertexPosition(v, points[i].x, points[i].y, points[i].z);
    // A colour list shorter than the points is allowed: the remaining vertices become opaque
    // white.
    VxGeometryConstructorSetVertexColor(v, i < colours.size() ? colours[i] : 0xFFFFFFFFu);
  }
  for (const auto& t : triangles) VxGeometryConstructorAddTriangle(t[0], t[1], t[2]);
  VxGeometryConstructorEndMesh();
  VxGeometry* geo = nullptr;
  // On failure the end call leaves a null geometry, so callers can test the returned pointer and
  // read the answer for the reason.
  int32_t r = VxGeometryConstructorEnd(&geo);
  if (answer) *answer = r;
  return geo;
}

// A right triangle with two sides of 2 gives values that can be worked out by hand. The box runs
// from (0, 0, 0) to (2, 2, 0), so its centre is (1, 1, 0) and the radius is the distance from
// there to a corner, the root of 1 + 1.
TEST_F(Geom, SingleTriangleBoundsEdgeAndNormal) {
  VxMaterial* mat = NamedMaterial("t");
  VxGeometry* geo =
      BuildMesh(mat, vxGEOCONS_TRIANGLE_NORMALS, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}});
  ASSERT_NE(geo, nullptr);
  const VxBoundingVolume& b = geo->bounds;
  EXPECT_EQ(b.flags, 7u);
  EXPECT_FLOAT_EQ(b.max.x, 2);
  EXPECT_FLOAT_EQ(b.max.y, 2);
  EXPECT_FLOAT_EQ(b.max.z, 0);
  EXPECT_FLOAT_EQ(b.min.x, 0);
  EXPECT_FLOAT_EQ(b.centre.x, 1);
  EXPECT_FLOAT_EQ(b.centre.y, 1);
  EXPECT_FLOAT_EQ(b.centre.z, 0);
  EXPECT_FLOAT_EQ(b.radius, std::sqrt(2.0f));
  // The longest edge is kept squared: from (2, 0, 0) to (0, 2, 0) is 4 + 4 = 8, with no root
  // taken.
  EXPECT_FLOAT_EQ(geo->meshes[0].longestEdge, 8.0f);
  EXPECT_FLOAT_EQ(geo->longestEdge, 8.0f);
  // The cross product of the edges (2, 0, 0) and (0, 2, 0) is (0, 0, 4), scaled to length 1.
  // Listing the corners the other way round would turn it to -z.
  const VxVector& n = geo->meshes[0].triangleNormals[0];
  EXPECT_FLOAT_EQ(n.x, 0);
  EXPECT_FLOAT_EQ(n.y, 0);
  EXPECT_FLOAT_EQ(n.z, 1);

  // A degenerate triangle, and one whose index is out of range, get (0, 1, 0) and add no edge.
  VxMesh& m = geo->meshes[0];
  // With all three corners in one point the cross product is zero and has no direction to
  // normalise, hence the fixed substitute.
  m.positions[1] = m.positions[0];
  m.positions[2] = m.positions[0];
  VxGeometryComputeTriangleNormals(&m);
  EXPECT_FLOAT_EQ(m.triangleNormals[0].y, 1.0f);
  // Corner 1 moves away again so that edge 0-1 alone would measure 4. The longest edge of 0
  // expected below therefore proves that a triangle with one bad index is skipped whole.
  m.positions[1] = {2, 0, 0};
  m.triangles[2] = 3;
  VxGeometryComputeTriangleNormals(&m);
  EXPECT_FLOAT_EQ(m.triangleNormals[0].y, 1.0f);
  VxMeshStats st{};
  VxMeshComputeStats(&m, &st, vxGEOEDIT_POSITIONS);
  EXPECT_EQ(st.longestEdge, 0.0f);
  // The index must be valid again before the check, which refuses one equal to the vertex count.
  // Corners 0 and 2 still coincide, and the check accepts that.
  m.triangles[2] = 2;
  EXPECT_EQ(VxGeometryCheck(geo), 1);

  // Without vertices the box keeps its start values.
  VxGeometry empty{};
  VxBoundingVolume e{};
  // The start box is inverted, its maximum below its minimum, so the first vertex would replace
  // both. The radius must be 0 and not be worked out from these extremes.
  VxGeometryComputeBounds(&empty, &e);
  EXPECT_EQ(e.max.x, -3.4e38f);
  EXPECT_EQ(e.min.y, 3.4e38f);
  EXPECT_EQ(e.radius, 0.0f);
  VxGeometryDestroy(&geo);
  VxMaterialDestroy(&mat);
}

TEST_F(Geom, MeanAlphaIsTheIntegerMeanOfTheTopBytes) {
  VxMaterial* mat = NamedMaterial("a");
  VxGeometry* geo =
      BuildMesh(mat, 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}},
                {0xFF000000u, 0xFF123456u, 0x00FFFFFFu, 0xFFFFFFFFu});
  ASSERT_NE(geo, nullptr);
  VxMesh& m = geo->meshes[0];
  // The top bytes are 255, 255, 0 and 255: 765 / 4 = 191.25, cut to 191. The third colour has full
  // red, green and blue, so a mean over the wrong byte would differ.
  EXPECT_EQ(m.meanAlpha, 191u);
  // Only the asked-for value is computed; the other keeps the mesh's.
  m.colours[2] = 0xFF000000u;
  // The colour array has changed but the mean stored in the mesh has not. A request for positions
  // must therefore still report 191, and a request for colours 4 * 255 / 4 = 255.
  VxMeshStats st{};
  VxMeshComputeStats(&m, &st, vxGEOEDIT_POSITIONS);
  EXPECT_EQ(st.meanAlpha, 191u);
  VxMeshComputeStats(&m, &st, vxGEOEDIT_COLOURS);
  EXPECT_EQ(st.meanAlpha, 255u);
  EXPECT_EQ(st.longestEdge, m.longestEdge);
  // A mesh without vertices must not divide by its count. The stats still hold 255 from the call
  // before, so the 0 shows that the field was written.
  VxMesh none{};
  VxMeshComputeStats(&none, &st, vxGEOEDIT_ALL);
  EXPECT_EQ(st.meanAlpha, 0u);
  VxGeometryDestroy(&geo);
  VxMaterialDestroy(&mat);
}

TEST_F(Geom, CheckFailsOnEachBrokenField) {
  VxMaterial* mat = NamedMaterial("c");
  // Triangle normals are requested so that clearing the mesh flags leaves an array without its
  // flag, which is one of the cases below.
  VxGeometry* geo = BuildCube(mat, vxGEOCONS_TRIANGLE_NORMALS);
  ASSERT_NE(geo, nullptr);
  ASSERT_EQ(VxGeometryCheck(geo), 1);
  // Gives the case with a channel above the count a pointer that is not null; it has one entry for
  // each of the cube's eight vertices.
  VxTexCoord spare[8] = {};
  using Edit = std::function<void(VxGeometry&, VxMesh&)>;
  struct Case {
    const char* name;
    Edit edit;
  };
  // A case breaks one field of a cube that passes, so a missed failure points at one rule. The
  // large counts lie one past their limits and far past the real arrays, so the check has to
  // refuse them before it walks an array by them.
  const Case cases[] = {
      {"tag", [](auto& g, auto&) { g.tag[0] = 'g'; }},
      {"negative reference count", [](auto& g, auto&) { g.refCount = -1; }},
      {"no meshes", [](auto& g, auto&) { g.meshCount = 0; }},
      {"1001 meshes", [](auto& g, auto&) { g.meshCount = 1001; }},
      {"no mesh array", [](auto& g, auto&) { g.meshes = nullptr; }},
      {"mesh tag", [](auto&, auto& m) { m.tag[3] = 'h'; }},
      {"no material", [](auto&, auto& m) { m.material = nullptr; }},
      {"no vertices", [](auto&, auto& m) { m.vertexCount = 0; }},
      {"100001 vertices", [](auto&, auto& m) { m.vertexCount = 100001; }},
      {"no positions", [](auto&, auto& m) { m.positions = nullptr; }},
      {"no colours", [](auto&, auto& m) { m.colours = nullptr; }},
      {"three channels", [](auto&, auto& m) { m.texChannelCount = 3; }},
      {"channel 1 missing", [](auto&, auto& m) { m.texChannelCount = 2; }},
      {"a channel above the count", [&spare](auto&, auto& m) { m.texChannels[1] = spare; }},
      {"triangle normals without the flag", [](auto&, auto& m) { m.flags = 0; }},
      {"no triangles", [](auto&, auto& m) { m.triangleCount = 0; }},
      {"100001 triangles", [](auto&, auto& m) { m.triangleCount = 100001; }},
      {"no triangle array", [](auto&, auto& m) { m.triangles = nullptr; }},
      {"index equal to the vertex count", [](auto&, auto& m) { m.triangles[35] = 8; }},
      {"priority 65536", [](auto&, auto& m) { m.renderPriority = 65536; }},
  };
  for (const Case& c : cases) {
    // These are shallow copies: they restore the fields and pointers of the geometry and its mesh,
    // but not what the pointers lead to.
    VxGeometry saved = *geo;
    VxMesh savedMesh = geo->meshes[0];
    // The last of the cube's 36 indices lies in the triangle array, outside both struct copies, so
    // it is saved by itself.
    uint16_t last = geo->meshes[0].triangles[35];
    // Taken before the edit, because one case sets the geometry's own mesh pointer to null.
    VxMesh* meshes = geo->meshes;
    c.edit(*geo, meshes[0]);
    EXPECT_EQ(VxGeometryCheck(geo), 0) << c.name;
    *geo = saved;
    // The mesh comes back before its index: after the case without a triangle array, the next line
    // would otherwise write through null.
    meshes[0] = savedMesh;
    meshes[0].triangles[35] = last;
    // Stops the test if the cube was not fully restored, since later cases would then fail the
    // check for the wrong reason.
    ASSERT_EQ(VxGeometryCheck(geo), 1) << c.name;
  }
  EXPECT_EQ(VxGeometryCheck(nullptr), 0);
  VxGeometryDestroy(&geo);
  VxMaterialDestroy(&mat);
}

// The callback reports through globals, so a test resets the count just before the call it
// measures; messages sent while the material is set up are then left out.
int g_updates = 0;
uint32_t g_elapsed = 0;
int CountingFeature(uint32_t message, void*, void*, uintptr_t b) {
  if (message == vxMATFEATURE_UPDATE) {
    ++g_updates;
    g_elapsed = uint32_t(b);
  }
  return 1;
}

TEST_F(Geom, LightingPrioritiesReferencesAndMaterialUpdates) {
  VxMaterial* mat = NamedMaterial("shared");
  uint32_t feature = 0;
  ASSERT_EQ(VxMaterialRegisterFeature("COUNT", CountingFeature, 0, &feature), 1);
  ASSERT_EQ(VxMaterialAddFeature(mat, feature), 1);
  // Two meshes over one material.
  VxGeometryConstructorBegin(2, 0);
  for (int k = 0; k < 2; ++k) {
    VxGeometryConstructorBeginMesh(3, 1, 0);
    VxGeometryConstructorSetMaterial(mat);
    VxGeometryConstructorSetRenderPriority(100 + uint32_t(k));
    // Vertex indices start again at 0 in the second mesh, which is why the loop counter can stand
    // in for the returned index.
    for (int i = 0; i < 3; ++i) {
      VxGeometryConstructorAddVertex();
      VxGeometryConstructorSetVertexPosition(uint32_t(i), float(i), float(k), float(i % 2));
    }
    VxGeometryConstructorAddTriangle(0, 1, 2);
    VxGeometryConstructorEndMesh();
  }
  VxGeometry* geo = nullptr;
  ASSERT_EQ(VxGeometryConstructorEnd(&geo), vxGEOCONS_OK);
  // One reference belongs to the test and one to each of the two meshes, although they share the
  // material.
  EXPECT_EQ(mat->refCount, 3u);

  ASSERT_EQ(VxGeometrySetLightingMode(geo, vxLIGHTING_PERIODIC, 10), 1);
  for (uint32_t k = 0; k < 2; ++k) {
    // The mode is written to the record of both meshes. The number 3 is compared instead of the
    // constant, so a renumbered constant would show here.
    const VxLightingRecord& l = geo->meshes[k].lighting;
    EXPECT_EQ(l.tag, 0x888800u);
    EXPECT_EQ(l.mode, 3u);
    EXPECT_EQ(l.counter, 0u);
    EXPECT_EQ(l.period, 10u);
  }
  uint32_t priority = 0;
  // The meshes hold 100 and 101; the geometry answers with the first mesh's value. Setting a
  // priority reaches the second mesh as well.
  EXPECT_EQ(VxGeometryGetRenderPriority(geo, &priority), 1);
  EXPECT_EQ(priority, 100u);
  VxGeometrySetRenderPriority(geo, 32917);
  EXPECT_EQ(geo->meshes[1].renderPriority, 32917u);

  g_updates = 0;
  ASSERT_EQ(VxGeometryUpdateMaterials(geo, 40), 1);
  EXPECT_EQ(g_updates, 1);  // once for the shared material
  EXPECT_EQ(g_elapsed, 40u);

  VxGeometryAddRef(geo);
  EXPECT_EQ(geo->refCount, 2);
  VxGeometryRelease(geo);
  EXPECT_EQ(geo->refCount, 1);
  // The call takes no count: starting from 7 shows that it puts the count to 1 and does not step
  // it.
  geo->refCount = 7;
  VxGeometrySetRefCount(geo);
  EXPECT_EQ(geo->refCount, 1);
  VxGeometryDestroy(&geo);
  // Destroying the geometry gave back both mesh references, 3 - 2 = 1.
  EXPECT_EQ(mat->refCount, 1u);
  VxMaterialDestroy(&mat);
}

TEST_F(Geom, ConstructorAnswers) {
  VxMaterial* mat = NamedMaterial("k");
  const std::vector<VxVector> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  int32_t answer = -1;

  // Two meshes announced, one ended.
  VxGeometryConstructorBegin(2, 0);
  VxGeometryConstructorBeginMesh(3, 1, 0);
  VxGeometryConstructorSetMaterial(mat);
  for (int i = 0; i < 3; ++i) VxGeometryConstructorAddVertex();
  VxGeometryConstructorAddTriangle(0, 1, 2);
  VxGeometryConstructorEndMesh();
  // A pointer that is not null and is never followed; finding null afterwards proves that the
  // failed end call cleared it.
  VxGeometry* geo = reinterpret_cast<VxGeometry*>(&answer);
  EXPECT_EQ(VxGeometryConstructorEnd(&geo), vxGEOCONS_ERR_FEW_MESHES);
  EXPECT_EQ(geo, nullptr);

  // An index equal to the vertex count fails the check, unless the check is skipped.
  EXPECT_EQ(BuildMesh(mat, 0, tri, {{0, 1, 3}}, {}, &answer), nullptr);
  EXPECT_EQ(answer, vxGEOCONS_ERR_CHECK);
  // The same bad index gets through when the check is skipped, so such a geometry can exist and
  // still has to be destroyed normally.
  geo = BuildMesh(mat, vxGEOCONS_NO_CHECK, tri, {{0, 1, 3}}, {}, &answer);
  EXPECT_EQ(answer, vxGEOCONS_OK);
  ASSERT_NE(geo, nullptr);
  EXPECT_EQ(VxGeometryCheck(geo), 0);
  VxGeometryDestroy(&geo);

  // A channel announced but never added ends empty and fails the check.
  VxGeometryConstructorBegin(1, 0);
  VxGeometryConstructorBeginMesh(3, 1, 1);
  VxGeometryConstructorSetMaterial(mat);
  for (int i = 0; i < 3; ++i) VxGeometryConstructorAddVertex();
  VxGeometryConstructorAddTriangle(0, 1, 2);
  VxGeometryConstructorEndMesh();
  EXPECT_EQ(VxGeometryConstructorEnd(&geo), vxGEOCONS_ERR_CHECK);

  // Calls out of order, and a vertex that was never added.
  EXPECT_EQ(VxGeometryConstructorEnd(&geo), vxGEOCONS_ERR_SEQUENCE);
  EXPECT_EQ(VxGeometryConstructorBeginMesh(3, 1, 0), 0);
  VxGeometryConstructorBegin(1, 0);
  VxGeometryConstructorBeginMesh(3, 1, 0);
  VxGeometryConstructorAddVertex();
  EXPECT_EQ(VxGeometryConstructorSetVertexPosition(1, 0, 0, 0), 0);
  EXPECT_EQ(VxGeometryConstructorSetVertexTexCoords(0, 0, 0, 0), 0);  // no channel
  VxGeometryConstructorEndMesh();
  EXPECT_EQ(VxGeometryConstructorEnd(&geo), vxGEOCONS_ERR_SEQUENCE);

  // A build begun over another discards the first.
  VxGeometryConstructorBegin(1, 0);
  VxGeometryConstructorBeginMesh(3, 1, 0);
  VxGeometryConstructorSetMaterial(mat);
  for (int i = 0; i < 3; ++i) VxGeometryConstructorAddVertex();
  VxGeometryConstructorEndMesh();
  geo = BuildMesh(mat, 0, tri, {{0, 1, 2}}, {}, &answer);
  EXPECT_EQ(answer, vxGEOCONS_OK);
  VxGeometryDestroy(&geo);
  // A reference kept by the discarded build would leave 2 here.
  EXPECT_EQ(mat->refCount, 1u);
  VxMaterialDestroy(&mat);
}

TEST_F(Geom, ConstructorStoresVOneHigherAndFollowsItsOptions) {
  VxMaterial* mat = NamedMaterial("o");
  // Options 0: no normals, no triangle normals, no alpha bytes, lighting every frame.
  VxGeometryConstructorBegin(-1, 0);
  VxGeometryConstructorBeginMesh(-1, -1, 0);
  VxGeometryConstructorSetMaterial(mat);
  for (int i = 0; i < 40; ++i) {  // past the unknown counts' first capacity
    VxGeometryConstructorAddVertex();
    VxGeometryConstructorSetVertexPosition(uint32_t(i), float(i), float(i & 3), 0);
  }
  // A channel added after the vertices has an entry for each of them.
  ASSERT_EQ(VxGeometryConstructorAddTexChannel(), 0);
  // Vertex 39 is the last one and is older than the channel. V is stored one higher than given,
  // 0.0 as 1.0 and 0.25 as 1.25, while u stays as it is.
  ASSERT_EQ(VxGeometryConstructorSetVertexTexCoords(39, 0, 0.5f, 0.0f), 1);
  ASSERT_EQ(VxGeometryConstructorSetVertexTexCoords(0, 0, 0.5f, 0.25f), 1);
  // A strip over 40 vertices, with i from 0 to 37, makes 38 triangles.
  for (uint16_t i = 0; i + 2 < 40; ++i)
    VxGeometryConstructorAddTriangle(i, uint16_t(i + 1), uint16_t(i + 2));
  VxGeometryConstructorEndMesh();
  VxGeometry* geo = nullptr;
  ASSERT_EQ(VxGeometryConstructorEnd(&geo), vxGEOCONS_OK);
  const VxMesh& m = geo->meshes[0];
  EXPECT_EQ(m.normals, nullptr);
  EXPECT_EQ(m.triangleNormals, nullptr);
  EXPECT_EQ(m.alpha, nullptr);
  EXPECT_EQ(m.flags, 0u);
  EXPECT_EQ(m.lighting.mode, uint32_t(vxLIGHTING_EVERY_FRAME));
  EXPECT_EQ(m.triangleCount, 38u);
  ASSERT_NE(VxMemGetUnit(m.texChannels[0]), nullptr);
  // An entry is two floats, 8 bytes. The block may be larger than 40 entries because growth can
  // leave spare room.
  EXPECT_GE(VxMemGetUnit(m.texChannels[0])->size, 40u * 8);
  EXPECT_EQ(m.texChannels[0][39].u, 0.5f);
  EXPECT_EQ(m.texChannels[0][39].v, 1.0f);
  EXPECT_EQ(m.texChannels[0][0].v, 1.25f);
  EXPECT_EQ(geo->flags, uint32_t(vxGEOMETRY_CONSTRUCTED));
  VxGeometryDestroy(&geo);

  // Alpha bytes are padded to a whole multiple of four; model colours mark the mesh.
  VxGeometryConstructorBegin(1, vxGEOCONS_ALPHA | vxGEOCONS_MODEL_COLOURS | vxGEOCONS_KEEP_EDGES);
  VxGeometryConstructorBeginMesh(5, 1, 0);
  VxGeometryConstructorSetMaterial(mat);
  // No positions are set, and the build still ends well. Five alpha bytes, 0 to 40 in steps of 10,
  // round up to a block of 8, whose last padding byte must read 0.
  for (int i = 0; i < 5; ++i) {
    VxGeometryConstructorAddVertex();
    VxGeometryConstructorSetVertexAlpha(uint32_t(i), uint8_t(10 * i));
  }
  VxGeometryConstructorAddTriangle(0, 1, 2);
  VxGeometryConstructorEndMesh();
  ASSERT_EQ(VxGeometryConstructorEnd(&geo), vxGEOCONS_OK);
  ASSERT_NE(geo->meshes[0].alpha, nullptr);
  EXPECT_EQ(geo->meshes[0].alpha[4], 40);
  EXPECT_GE(VxMemGetUnit(geo->meshes[0].alpha)->size, 8u);
  EXPECT_EQ(geo->meshes[0].alpha[7], 0);
  // Exact equality shows that the alpha option leaves no flag on the mesh, and the next line that
  // keeping edges is recorded on the geometry.
  EXPECT_EQ(geo->meshes[0].flags, uint32_t(vxMESH_MODEL_COLOURS));
  EXPECT_EQ(geo->flags, uint32_t(vxGEOMETRY_CONSTRUCTED | vxGEOMETRY_KEEP_EDGES));
  VxGeometryDestroy(&geo);
  VxMaterialDestroy(&mat);
}

// Every allocation of a build, and of a copy, may fail: the answer says so and nothing leaks.
TEST_F(Geom, BuildsAndCopiesUnderFailingMemory) {
  VxMaterial* mat = NamedMaterial("m");
  int failures = 0;
  // Allocation 1, 2, 3, ... fails until the build and the copy both get through.
  bool through = false;
  // Low values of n stop the build, higher ones let it finish and stop the copy, and the first n
  // past both ends the loop. The limit of 1000 keeps a build that never succeeds from looping
  // forever.
  for (uint32_t n = 1; n <= 1000 && !through; ++n) {
    VxMemInjectFailure(n);
    int32_t answer = -1;
    VxGeometry* geo =
        BuildCube(mat, vxGEOCONS_NORMALS | vxGEOCONS_ALPHA | vxGEOCONS_TRIANGLE_NORMALS, &answer);
    VxGeometry* copy = geo ? VxGeometryCopy(geo) : nullptr;
    // Disarmed before anything else runs, so that a failure not yet used up cannot strike the
    // expectations or the next round.
    VxMemInjectFailure(0);
    through = geo && copy;
    if (answer != vxGEOCONS_OK) {
      ++failures;
      EXPECT_EQ(answer, vxGEOCONS_ERR_MEMORY) << n;
      EXPECT_EQ(geo, nullptr);
    }
    // Either pointer may be null here, after a failed build or a failed copy.
    VxGeometryDestroy(&copy);
    VxGeometryDestroy(&geo);
    // Covers all outcomes: a build or copy that stopped halfway must have returned the material
    // references it took.
    EXPECT_EQ(mat->refCount, 1u) << n;
  }
  EXPECT_TRUE(through);
  // Guards against a loop that passes at once because the injected failure never reached the
  // build.
  EXPECT_GT(failures, 5);
  VxMaterialDestroy(&mat);
}

}  // namespace
