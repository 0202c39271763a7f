/*
 * Draws cubes, immediate meshes and screen meshes through the renderer into a recording driver,
 * then compares the calls, batches and locked vertices it kept. A test builds its mesh, calls
 * View, which begins a scene and sets the camera, renders, and ends the scene before the next
 * View; old recordings are cleared where they would count. Driver fields such as the clipping
 * switch and the fog values are set before the view or draw that depends on them. The feature
 * callbacks report to the tests through globals, which the tests reset before drawing.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vxbounds.h"
#include "engine/graphics/vxfeatureinfo.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxhld.h"
#include "tests/graphics/geometry_fixture.h"
#include "tests/graphics/recording_driver.h"

namespace {

// SetUp opens the renderer after the driver is started. TearDown goes the other way, closing the
// renderer before the driver is destroyed, and frees the meshes before the material they may have
// been built with. geometry and imm may stay null, so a test fills just what it draws.
class Renderer : public Geom {
 protected:
  void SetUp() override {
    Geom::SetUp();
    ASSERT_EQ(VxHLDriverSystemOpen(), 1);
    rec = std::make_unique<testdrv::RecordingDriver>();
    VxHLDriverFuncTable t = testdrv::RecordingDriver::Table();
    driver = VxHLDriverCreate(&t, vxHLDRIVER_STATIC, nullptr, nullptr);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->table->StartDriver(&driver->context), 1u);
    driver->softwareClipping = 1;
    ASSERT_EQ(VxHLDSystemOpen(), 1);
    material = VxMaterialCreate();
    ASSERT_NE(material, nullptr);
  }
  void TearDown() override {
    if (geometry) VxGeometryDestroy(&geometry);
    if (imm) VxImmMeshDestroy(&imm);
    VxMaterialDestroy(&material);
    VxHLDSystemClose();
    VxHLDriverDestroy(&driver);
    rec.reset();
    VxHLDriverSystemClose();
    Geom::TearDown();
  }
  // A camera at (0, 0, z) looking along +z (or -z), a 2:1 viewport, near 1, far 100.
  void View(float z, float atZ = 1.f, uint32_t mirror = 0) {
    camera = VxMatrix{};
    // With atZ = -1 right turns along with at, so the matrix stays a rotation; turning at alone
    // would mirror the picture.
    camera.right = {atZ, 0, 0};
    camera.up = {0, 1, 0};
    camera.at = {0, 0, atZ};
    camera.pos = {0, 0, z};
    VxFrustumView fv{&camera, 1.f, 0.5f, 1.f, 100.f};
    ASSERT_EQ(VxFrustumBuild(&fv, &frustum), 1);
    // The view holds pointers to camera and frustum, which are members and so outlive this call.
    // Half extents 1 and 0.5 match the 2:1 shape of the 200 x 100 viewport. The scene begun below
    // must be ended by the caller with VxHLDEndScene.
    VxCameraView v{{0, 0, 200, 100}, 1.f, 0.5f, 1.f, 100.f, mirror, &camera, &frustum};
    ASSERT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
    ASSERT_EQ(VxHLDSetView(&v), 1);
  }
  std::vector<std::string> Log() {
    std::vector<std::string> out;
    for (const auto& c : rec->calls) {
      // rfind from position 0 matches a prefix, so DrawPrimitiveBegin and DrawPrimitiveEnd both
      // stay. An entry becomes its name and its decimal arguments, as "SetRenderState 5 2".
      if (c.entry != "SetRenderState" && c.entry.rfind("DrawPrimitive", 0) != 0) continue;
      std::string s = c.entry;
      for (uint64_t a : c.args) s += " " + std::to_string(a);
      out.push_back(s);
    }
    return out;
  }
  // A one-triangle immediate mesh with world positions.
  void Triangle(VxVector a, VxVector b, VxVector c) {
    imm = VxImmMeshCreate(3, 0, 1);
    ASSERT_NE(imm, nullptr);
    imm->positions[0] = a;
    imm->positions[1] = b;
    imm->positions[2] = c;
    for (int i = 0; i < 3; ++i) {
      imm->colours[i] = 0xFF112233;
      // The top byte starts at 0, so the fog value the renderer writes there can be told from the
      // colour 0x445566.
      imm->specular[i] = 0x00445566;
    }
    imm->triangles[0] = 0;
    imm->triangles[1] = 1;
    imm->triangles[2] = 2;
  }
  // The cube drawn in the material, which carries a feature of the callback.
  void CubeWithFeature(const char* name, VxMaterialFeatureCallback callback) {
    uint32_t index = 0;
    // A failed ASSERT leaves this helper and not the test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(VxMaterialRegisterFeature(name, callback, 0, &index), 1);
    ASSERT_EQ(VxMaterialAddFeature(material, index), 1);
    geometry = BuildCube(material, 0);
    ASSERT_NE(geometry, nullptr);
  }
  std::unique_ptr<testdrv::RecordingDriver> rec;
  VxHLDriver* driver = nullptr;
  VxMaterial* material = nullptr;
  VxGeometry* geometry = nullptr;
  VxImmMesh* imm = nullptr;
  VxMatrix camera{};
  VxFrustum frustum{};
};

TEST_F(Renderer, CubeBatchStreamInsideCrossingOutside) {
  geometry = BuildCube(material, 0);
  ASSERT_NE(geometry, nullptr);
  // Wholly inside: one indexed batch of the whole mesh.
  View(-10.f);
  // Drops what beginning the scene and setting the view recorded, so the log holds the draw alone.
  rec->calls.clear();
  ASSERT_EQ(VxHLDRenderGeometry(geometry, nullptr), 1);
  // State 5 carries the culling: in these tests 2 is normal, 3 mirrored and 1 none. 65537 is
  // 0x10001, an indexed triangle list, here of 8 vertices and 12 * 3 = 36 indices.
  EXPECT_EQ(Log(), (std::vector<std::string>{"SetRenderState 5 2", "DrawPrimitiveBegin 65537 8 36",
                                             "DrawPrimitiveEnd 8 36"}));
  ASSERT_EQ(rec->batches.size(), 1u);
  EXPECT_EQ(rec->batches[0].desc.opacity, 255u);
  EXPECT_EQ(rec->batches[0].desc.priority, vxMESH_DEFAULT_PRIORITY);
  EXPECT_EQ(rec->lockIndices[35], geometry->meshes[0].triangles[35]);
  EXPECT_EQ(VxHLDEndScene(driver), 1u);

  // Crossing the near plane: clipped into a non-indexed list, some of it at the near depth.
  // From inside the cube every face is a back face, so the material is double-sided here.
  VxMaterialSetCullingMode(material, vxCULL_DOUBLE_SIDED);
  // The near plane lies at z = -1.5 + 1 = -0.5 and cuts through the cube.
  View(-1.5f);
  rec->calls.clear();
  rec->batches.clear();
  ASSERT_EQ(VxHLDRenderGeometry(geometry, nullptr), 1);
  std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "SetRenderState 5 1");
  EXPECT_EQ(log[1], "DrawPrimitiveBegin 1 24 0");
  ASSERT_EQ(rec->batches.size(), 1u);
  const auto& b = rec->batches[0];
  ASSERT_GT(b.vertices, 0u);
  EXPECT_EQ(b.vertices % 3, 0u);
  int atNear = 0;
  for (uint32_t i = 0; i < b.vertices; ++i) {
    float z = b.positions[3 * i + 2];
    EXPECT_GE(z, 0.01f - 1e-6f);  // projected vertices at the near distance round below
    EXPECT_LE(z, 0.99f + 1e-6f);
    // Compared exactly: a vertex cut at the near plane gets the near depth itself.
    if (z == 0.01f) ++atNear;
  }
  EXPECT_GT(atNear, 0);
  EXPECT_EQ(VxHLDEndScene(driver), 1u);

  // Behind the camera: not a single driver call.
  View(10.f);
  rec->calls.clear();
  ASSERT_EQ(VxHLDRenderGeometry(geometry, nullptr), 1);
  EXPECT_TRUE(Log().empty());
  VxHLDEndScene(driver);
}

// Geometry frames reach the renderer through the frame module's hook, which the renderer's
// open installs and its close removes: without it a clump's render drew nothing at all.
TEST_F(Renderer, OpenInstallsTheGeometryFramesRenderer) {
  geometry = BuildCube(material, 0);
  ASSERT_NE(geometry, nullptr);
  View(-10.f);
  ASSERT_EQ(VxFrameRenderGeometry(geometry, nullptr), 1);
  EXPECT_EQ(rec->batches.size(), 1u);
  EXPECT_EQ(VxHLDEndScene(driver), 1u);
  ASSERT_EQ(VxHLDSystemClose(), 1);
  rec->batches.clear();
  EXPECT_EQ(VxFrameRenderGeometry(geometry, nullptr), 1);
  EXPECT_TRUE(rec->batches.empty());
  // Opened again so that TearDown has a renderer to close.
  ASSERT_EQ(VxHLDSystemOpen(), 1);
}

TEST_F(Renderer, MirroredViewAndSoftwareClippingOff) {
  geometry = BuildCube(material, 0);
  ASSERT_NE(geometry, nullptr);
  View(-10.f, 1.f, 1);
  rec->calls.clear();
  VxHLDRenderGeometry(geometry, nullptr);
  // A mirrored view turns the winding of the projected triangles, so the culling sent changes from
  // 2 to 3; with 2 the front faces would be dropped.
  EXPECT_EQ(Log()[0], "SetRenderState 5 3");
  VxHLDEndScene(driver);

  // Double-sided materials send no culling, mirrored or not.
  VxMaterialSetCullingMode(material, vxCULL_DOUBLE_SIDED);
  View(-10.f, 1.f, 1);
  rec->calls.clear();
  VxHLDRenderGeometry(geometry, nullptr);
  EXPECT_EQ(Log()[0], "SetRenderState 5 1");
  VxHLDEndScene(driver);

  // Crossing with clipping off: the mesh is sent whole, indexed.
  driver->softwareClipping = 0;
  View(-1.5f);
  rec->calls.clear();
  VxHLDRenderGeometry(geometry, nullptr);
  EXPECT_EQ(Log()[1], "DrawPrimitiveBegin 65537 8 36");
  VxHLDEndScene(driver);
}

TEST_F(Renderer, OpacityAndTranslucentBounds) {
  geometry = BuildCube(material, 0, nullptr, 0x7F102030);
  ASSERT_NE(geometry, nullptr);
  ASSERT_EQ(geometry->meshes[0].meanAlpha, 127u);
  View(-10.f);
  VxHLDRenderGeometry(geometry, nullptr);
  ASSERT_EQ(rec->batches.size(), 1u);
  const auto& b = rec->batches[0];
  // 191 lies halfway between the mean alpha 127 and the opaque 255: (127 + 255) / 2.
  EXPECT_EQ(b.desc.opacity, 191u);
  EXPECT_EQ(b.bounds.flags, vxBATCHBOUNDS_VALID);
  EXPECT_EQ(b.bounds.two, 2u);
  float minX = 1e9f, maxX = -1e9f;
  for (uint32_t i = 0; i < b.vertices; ++i) {
    minX = std::min(minX, b.positions[3 * i]);
    maxX = std::max(maxX, b.positions[3 * i]);
  }
  EXPECT_EQ(b.bounds.minX, minX);
  EXPECT_EQ(b.bounds.maxX, maxX);
  VxHLDEndScene(driver);
}

TEST_F(Renderer, DepthAtNearAndFarAndTheFogEnd) {
  // Without clipping the three vertices keep their number and order, so entry i of the recorded
  // arrays is vertex i of the mesh.
  driver->softwareClipping = 0;
  driver->fogSwitch = 1;
  driver->fogStart = 10.f;
  driver->fogEnd = 50.f;
  driver->fogDensityStart = 0.f;
  driver->fogDensityEnd = 1.f;
  // The fog table is filled by the time View returns, so the driver's fog fields come first and a
  // later change needs another View.
  View(0.f);
  const VxHLDViewport* vp = VxHLDGetViewport();
  // The top byte of an entry is 255 minus the fog: 255 at density 0, and 0 or, by rounding, 1 at
  // density 1.
  EXPECT_EQ(vp->fogTable[0] >> 24, 255u);
  EXPECT_EQ(vp->fogTable[511] & 0x00FFFFFFu, 0u);
  EXPECT_LE(vp->fogTable[511] >> 24, 1u);
  Triangle({0, 0, 1}, {0.2f, 0, 50}, {0, 0.2f, 100});
  VxHLDRenderImmMesh(imm, nullptr, vxHLD_WORLD_POSITIONS);
  ASSERT_EQ(rec->batches.size(), 1u);
  const auto& b = rec->batches[0];
  ASSERT_EQ(b.vertices, 3u);
  EXPECT_NEAR(b.positions[2], 0.01f, 1e-6f);
  EXPECT_NEAR(b.positions[8], 0.99f, 1e-6f);
  EXPECT_EQ(rec->lockSpecular[0], 0xFF445566u) << "near: no fog";
  EXPECT_EQ(rec->lockSpecular[1] >> 24, vp->fogTable[511] >> 24) << "at the fog end";
  EXPECT_EQ(rec->lockSpecular[2] >> 24, vp->fogTable[511] >> 24);
  EXPECT_EQ(imm->specular[1], rec->lockSpecular[1]) << "fog goes into the mesh's own words";
  EXPECT_EQ(rec->lockDiffuse[0], 0xFF112233u);
  VxHLDEndScene(driver);

  // Near at or beyond the fog end: the end density everywhere; an end before the start has
  // no ramp to divide by.
  driver->fogDensityEnd = 0.5f;
  driver->fogEnd = 1.f;
  View(0.f);
  // 0.5 * 255 = 127.5 is cut to 127, which leaves 128. The fog start of 10 also lies past the end
  // here, yet the end density applies and not the start density of 0.
  for (uint32_t e : {0u, 300u, 511u}) EXPECT_EQ(vp->fogTable[e] >> 24, 255u - 127u);
  VxHLDEndScene(driver);
  driver->fogStart = 30.f;
  driver->fogEnd = 20.f;
  driver->fogDensityStart = 0.25f;
  View(0.f);
  // The near distance 1 is before the end of 20, so this is the case without a ramp and the start
  // density applies: 0.25 * 255 = 63.75 is cut to 63, which leaves 192.
  for (uint32_t e : {0u, 511u}) EXPECT_EQ(vp->fogTable[e] >> 24, 255u - 63u);
  VxHLDEndScene(driver);
}

TEST_F(Renderer, ImmediateMeshWithoutMaterialAndPriorityCallback) {
  View(0.f);
  Triangle({0, 0, 5}, {1, 0, 5}, {0, 1, 5});
  // Answers 1000 plus the kind if the tag is right and 0 otherwise, so the priority checked below
  // proves both the tag and the kind.
  imm->priorityCallback = [](const VxPrimitiveInfo* info) -> uint32_t {
    return std::memcmp(info->tag, "PINF", 4) == 0 ? 1000 + info->kind : 0;
  };
  // Turns the winding round to 0, 2, 1. Without a material the mesh is drawn with normal culling,
  // as state 2 below shows, so the winding counts.
  imm->triangles[1] = 2;
  imm->triangles[2] = 1;
  ASSERT_EQ(VxHLDRenderImmMesh(imm, nullptr, vxHLD_WORLD_POSITIONS), 1);
  std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "SetRenderState 5 2");
  EXPECT_EQ(log[1], "DrawPrimitiveBegin 1 3 0");
  ASSERT_EQ(rec->batches.size(), 1u);
  EXPECT_EQ(rec->batches[0].desc.priority, 1000u + vxPINF_IMM_MESH);
  EXPECT_EQ(rec->batches[0].desc.opacity, 255u);
  VxHLDEndScene(driver);
}

TEST_F(Renderer, MeshLargerThanTheTemporaryStackStillDraws) {
  View(0.f);
  const uint32_t n = 6000;  // 6000 clip vertices are more than the stack holds
  imm = VxImmMeshCreate(n, 0, n / 3);
  ASSERT_NE(imm, nullptr);
  for (uint32_t i = 0; i < n; ++i) {
    float s = float(i / 3) * 0.0001f;
    // The first corner at z = 0.5 is nearer than the near distance 1 and the others are at 5. A
    // triangle that loses one corner becomes a quad, which is two triangles, so the clipped list
    // does not shrink below n vertices.
    VxVector p[3] = {{-0.5f + s, -0.2f, 0.5f}, {0.5f, -0.2f, 5}, {s, 0.2f, 5}};
    imm->positions[i] = p[i % 3];
    imm->colours[i] = 0xFFFFFFFF;
    imm->specular[i] = 0;
    imm->triangles[i] = uint16_t(i);
  }
  VxMaterialSetCullingMode(material, vxCULL_DOUBLE_SIDED);
  VxImmMeshSetMaterial(imm, material);
  ASSERT_EQ(VxHLDRenderImmMesh(imm, nullptr, vxHLD_WORLD_POSITIONS), 1);
  ASSERT_EQ(rec->batches.size(), 1u);
  EXPECT_GE(rec->batches[0].vertices, n);
  VxHLDEndScene(driver);
}

// Views that would divide by zero are refused, and nothing is drawn after the refusal.
TEST_F(Renderer, DegenerateViewsAreRefused) {
  geometry = BuildCube(material, 0);
  ASSERT_NE(geometry, nullptr);
  struct Case {
    const char* what;
    float halfWidth, halfHeight, nearDist, farDist;
  } cases[] = {
      {"near 0", 1, 0.5f, 0, 100},        {"near = far", 1, 0.5f, 5, 5},
      {"far before near", 1, 0.5f, 5, 2}, {"zero half width", 0, 0.5f, 1, 100},
      {"zero half height", 1, 0, 1, 100}, {"NaN near", 1, 0.5f, NAN, 100},
      // Sound each, but a depth span or a screen scale of zero or beyond the float range.
      {"far one step beyond near, same reciprocal", 1, 0.5f, 7.59375f, 7.59375048f},
      {"half width too small to scale by", 1e-45f, 0.5f, 1, 100},
      {"half height too small to scale by", 1, 1e-45f, 1, 100},
  };
  // NaN compares false with any number, so a check that near is at most 0 would let it pass. A
  // half extent of 1e-45 is above zero, but its reciprocal, about 7e44, is past the float range.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A sound view comes first, so the later draw must fail because the refusal took the view away
    // and not because none was ever set. It also begins the scene ended below.
    View(-10.f);
    VxCameraView v{{0, 0, 200, 100}, c.halfWidth, c.halfHeight, c.nearDist,
                   c.farDist,        0,           &camera,      nullptr};
    size_t before = plat::LogCaptured().size();
    EXPECT_EQ(VxHLDSetView(&v), 0);
    auto log = plat::LogCaptured();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_NE(log.back().find("refused view"), std::string::npos);
    rec->batches.clear();
    EXPECT_EQ(VxHLDRenderGeometry(geometry, nullptr), 0);
    EXPECT_TRUE(rec->batches.empty());
    VxHLDEndScene(driver);
  }
}

// A mesh of more vertices than 16-bit indices reach (the geometry check allows 100000) is
// drawn with the vertices its triangles can name.
TEST_F(Renderer, MeshOfMoreVerticesThanIndicesReachIsDrawn) {
  const uint32_t n = 70000;
  VxGeometryConstructorBegin(1, 0);
  VxGeometryConstructorBeginMesh(int32_t(n), 2, 0);
  VxGeometryConstructorSetMaterial(material);
  for (uint32_t i = 0; i < n; ++i) {
    int32_t v = VxGeometryConstructorAddVertex();
    // The vertices repeat three positions, so both triangles have the same shape: 65533 % 3 is 1,
    // which gives corners 1, 2, 0 and the same winding as 0, 1, 2.
    float s = float(i % 3) * 0.3f;
    VxGeometryConstructorSetVertexPosition(uint32_t(v), s - 0.3f, s * 0.5f - 0.2f, 5);
    VxGeometryConstructorSetVertexColor(uint32_t(v), 0xFF808080);
  }
  VxGeometryConstructorAddTriangle(0, 1, 2);
  VxGeometryConstructorAddTriangle(65533, 65534, 65535);
  VxGeometryConstructorEndMesh();
  ASSERT_EQ(VxGeometryConstructorEnd(&geometry), 0);
  ASSERT_NE(geometry, nullptr);
  ASSERT_EQ(geometry->meshes[0].vertexCount, n);
  // Raised so that the recorder's capacity is not what limits the count below.
  rec->vertexCapacity = n;
  View(0.f);
  ASSERT_EQ(VxHLDRenderGeometry(geometry, nullptr), 1);
  ASSERT_EQ(rec->batches.size(), 1u);
  // Indices 0 to 65535 name 65536 vertices; the 4464 after them are left out.
  EXPECT_EQ(rec->batches[0].vertices, 65536u);
  EXPECT_EQ(rec->batches[0].indices, 6u);
  VxHLDEndScene(driver);
}

TEST_F(Renderer, PreloadAndScreenMeshes) {
  geometry = BuildCube(material, 0);
  ASSERT_NE(geometry, nullptr);
  rec->calls.clear();
  // Between VxHLDBeginRender and VxHLDEndRender, without a scene or a view, the draw makes no
  // driver call.
  ASSERT_EQ(VxHLDBeginRender(driver, 0), 1);
  VxHLDRenderGeometry(geometry, nullptr);
  EXPECT_TRUE(rec->calls.empty());
  VxHLDEndRender();

  View(0.f);
  // Screen meshes are in viewport pixels: x = -20 lies left of the viewport, which spans 0 to 200,
  // so clipping cuts that corner off at 0.
  Triangle({-20, 10, 1}, {100, 10, 1}, {50, 90, 0.5f});
  rec->calls.clear();
  VxHLDRenderScreenMesh(imm, 0);
  ASSERT_EQ(rec->batches.size(), 1u);
  EXPECT_EQ(rec->batches[0].desc.kind, vxPRIM_TRIANGLE_LIST);
  float minX = 1e9f;
  for (uint32_t i = 0; i < rec->batches[0].vertices; ++i)
    minX = std::min(minX, rec->batches[0].positions[3 * i]);
  EXPECT_EQ(minX, 0.f);
  VxHLDRenderScreenMesh(imm, vxHLD_NO_CLIP);
  ASSERT_EQ(rec->batches.size(), 2u);
  EXPECT_EQ(rec->batches[1].desc.kind, vxPRIM_INDEXED | vxPRIM_TRIANGLE_LIST);
  EXPECT_EQ(rec->batches[1].positions[0], -20.f);
  const VxHLDViewport* vp = VxHLDGetViewport();
  EXPECT_NEAR(rec->batches[1].positions[2], 0.01f, 1e-6f);
  // Depth is the third coordinate times depthScale plus depthOffset; a third coordinate of 1 gives
  // the near depth 0.01.
  EXPECT_FLOAT_EQ(rec->batches[1].positions[8], vp->depthScale * 0.5f + vp->depthOffset);
  VxHLDEndScene(driver);
}

}  // namespace

namespace {

int g_featureCalls = 0;

// Overwrites the colours the renderer prepared. Messages other than the apply are accepted without
// any work, and a wrong info tag is answered with 0.
int PaintGreen(uint32_t message, void*, void* a, uintptr_t) {
  if (message != vxMATFEATURE_APPLY) return 1;
  ++g_featureCalls;
  auto* info = static_cast<VxFeatureRenderInfo*>(a);
  if (info->tag != vxFEATURE_INFO_TAG) return 0;
  for (uint32_t i = 0; i < info->vertexCount; ++i) {
    auto* pair = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(info->target) +
                                             size_t(info->targetStride) * i);
    pair[0] = 0xFF00FF00;
    // Keeps the top byte, which holds the fog, and replaces the colour below it.
    pair[1] = (pair[1] & 0xFF000000u) | 0x000000FFu;
  }
  return 1;
}

TEST_F(Renderer, FeaturePassWritesTheColoursAndStagesComeFromTheDriverDefaults) {
  ASSERT_NO_FATAL_FAILURE(CubeWithFeature("PAINT", PaintGreen));
  driver->defaultStages[0] = VxTextureStages{7, 1, {{11, 12, 13, 0}, {21, 22, 23, 0}}};
  VxMaterialSetCullingMode(material, vxCULL_DOUBLE_SIDED);
  g_featureCalls = 0;
  // Goes through both draw paths: the whole indexed mesh at -10 and the clipped list at -1.5.
  for (uint32_t clipping : {0u, 1u}) {
    driver->softwareClipping = clipping;
    View(clipping ? -1.5f : -10.f);
    rec->batches.clear();
    VxHLDRenderGeometry(geometry, nullptr);
    ASSERT_EQ(rec->batches.size(), 1u);
    ASSERT_GT(rec->batches[0].vertices, 0u);
    EXPECT_EQ(rec->lockDiffuse[0], 0xFF00FF00u) << clipping;
    if (!clipping) {
      EXPECT_EQ(rec->lockSpecular[0], 0xFF0000FFu) << "fog off: alpha 255, the feature's colour";
    }
    const VxTextureStages& s = rec->batches[0].stages;
    EXPECT_EQ(s.blendMode, 7u);
    EXPECT_EQ(s.stageCount, 1u);
    EXPECT_EQ(s.stages[0].operation, 11u);
    EXPECT_EQ(s.stages[0].argument2, 13u);
    EXPECT_EQ(rec->batches[0].desc.textureCount, 0u);
    VxHLDEndScene(driver);
  }
  // One call for each of the two draws, since the cube is one batch; the mesh's lighting counter
  // moves along with it.
  EXPECT_EQ(g_featureCalls, 2);
  EXPECT_EQ(geometry->meshes[0].lighting.counter, 2u);

  // With this value the feature callback is not run and the counter stands still.
  driver->featurePass = 2;
  driver->softwareClipping = 0;
  View(-10.f);
  VxHLDRenderGeometry(geometry, nullptr);
  EXPECT_EQ(g_featureCalls, 2);
  EXPECT_EQ(geometry->meshes[0].lighting.counter, 2u);
  VxHLDEndScene(driver);
}

VxBoundingVolume g_seenBounds{};
bool g_sawBounds = false;

// g_sawBounds tells a null volume from an old one, and the volume is copied because the test reads
// it after the draw has returned.
int NoteBounds(uint32_t message, void*, void* a, uintptr_t) {
  if (message != vxMATFEATURE_APPLY) return 1;
  auto* info = static_cast<VxFeatureRenderInfo*>(a);
  g_sawBounds = info->bounds != nullptr;
  if (info->bounds) g_seenBounds = *info->bounds;
  return 1;
}

// The volume features get (the lights test their reach with it) is the drawn geometry's,
// placed where it is drawn, also under a view without a frustum and after the renderer was
// closed and opened again: not the volume of whatever was drawn before.
TEST_F(Renderer, FeaturesGetTheDrawnGeometrysVolumeWithOrWithoutAFrustum) {
  ASSERT_NO_FATAL_FAILURE(CubeWithFeature("BOUNDS", NoteBounds));
  driver->softwareClipping = 0;
  VxMatrix placed;
  VxMatrixSetIdentity(&placed);
  placed.pos = {0, 0, 40};
  View(0.f);
  g_sawBounds = false;
  ASSERT_EQ(VxHLDRenderGeometry(geometry, &placed), 1);
  ASSERT_TRUE(g_sawBounds);
  EXPECT_FLOAT_EQ(g_seenBounds.centre.z, 40.f);
  VxHLDEndScene(driver);

  ASSERT_EQ(VxHLDSystemClose(), 1);
  ASSERT_EQ(VxHLDSystemOpen(), 1);
  VxMatrix eye{};
  eye.right = {1, 0, 0};
  eye.up = {0, 1, 0};
  eye.at = {0, 0, 1};
  eye.pos = {0, 0, -10};
  VxCameraView v{{0, 0, 200, 100}, 1.f, 0.5f, 1.f, 100.f, 0, &eye, nullptr};
  ASSERT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
  ASSERT_EQ(VxHLDSetView(&v), 1);
  const VxMatrix* worlds[] = {nullptr, &placed};
  // The null world draws the cube at its own place with centre 0. It comes after a draw at 40, so
  // a volume kept from that draw would be found out.
  for (const VxMatrix* world : worlds) {
    g_sawBounds = false;
    g_seenBounds = VxBoundingVolume{};
    ASSERT_EQ(VxHLDRenderGeometry(geometry, world), 1);
    ASSERT_TRUE(g_sawBounds);
    EXPECT_FLOAT_EQ(g_seenBounds.centre.z, world ? 40.f : 0.f);
    EXPECT_FLOAT_EQ(g_seenBounds.radius, geometry->bounds.radius);
  }
  VxHLDEndScene(driver);
}

}  // namespace
