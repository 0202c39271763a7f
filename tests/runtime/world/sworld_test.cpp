// Sector worlds: the tree read from and written back to chunk 13, its depth limit and damaged
// trees, tying objects, the visible walk's order and frustum test, box visits, the landscape's
// messages, the world file with its object records, and the landscape going before the
// objects tied to it.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/runtime/world/sworld_fixture.h"

namespace {

using datakit::SectorLeaf;
using datakit::SectorNodeData;
using datakit::SectorPlane;

std::vector<uint8_t> WriteTree(VxSWorld* world) {
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  int ok = VxBioWriteChunk(s, vxSECTOR_WORLD_CHUNK_ID, world, nullptr);
  VxStreamMemory m{};
  VxStreamClose(s, &m);
  std::vector<uint8_t> out(static_cast<uint8_t*>(m.data), static_cast<uint8_t*>(m.data) + m.length);
  if (m.data) VxMemFree(m.data);
  return ok ? out : std::vector<uint8_t>{};
}

std::vector<uint8_t> TreeBytes(const SectorNodeData& root) {
  datakit::ChunkWriter w;
  datakit::SectorWorldChunk(w, root);
  return w.Data();
}

datakit::MaterialChunkData Stone() {
  datakit::MaterialChunkData m;
  m.name = "stone";
  return m;
}

datakit::GeometryChunkData Cube() { return datakit::OneMeshGeometry(datakit::CubeMesh("stone")); }

// A world file: the landscape over the tree, then one object of each type name given.
datakit::WorldFileData WorldOf(const SectorNodeData& tree, std::vector<std::string> types = {}) {
  datakit::WorldFileData f;
  f.ambient = 0x203040;
  f.materials = {Stone()};
  datakit::WorldObjectData land;
  land.userData = {"Type=landscape"};
  land.landscape = true;
  land.world = tree;
  f.objects.push_back(land);
  for (const auto& t : types) {
    datakit::WorldObjectData o;
    o.userData = {"Type=" + t, "Name=thing"};
    o.clump.name = "root";
    f.objects.push_back(o);
  }
  return f;
}

TEST_F(SWorld, TreeReadsInPreOrderAndWritesBackByteForByte) {
  SectorNodeData tree = RowOfFour();
  VxSWorld* w = ReadTree(tree);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(VxSWorldGetKind(w), vxWORLD_KIND_SECTOR);
  EXPECT_EQ(LeafIds(w), (std::vector<uint32_t>{1, 2, 3, 4}));
  VxBBox b;
  ASSERT_EQ(VxSWorldGetBounds(w, &b), 1);
  EXPECT_EQ(b.max.x, 20.0f);
  EXPECT_EQ(b.min.x, -20.0f);
  EXPECT_EQ(b.max.y, 5.0f);
  EXPECT_EQ(b.min.z, -5.0f);
  EXPECT_EQ(WriteTree(w), TreeBytes(tree));
  VxSWorldDestroy(&w);
  EXPECT_EQ(w, nullptr);

  // A leaf with geometry: the geometry comes back, and so it does from the engine's own write.
  SectorNodeData one = SectorLeaf(7, Box(0, 0, 0, 1, 1, 1), Cube());
  ASSERT_EQ(LoadFromMemory(WorldFile(WorldOf(one))), 1);
  VxSWorld* land = LandscapeWorld();
  ASSERT_NE(land, nullptr);
  auto* leaf = static_cast<VxAtomicSector*>(land->root);
  ASSERT_TRUE(VxSectorIsLeaf(leaf));
  ASSERT_NE(leaf->geometry, nullptr);
  EXPECT_EQ(leaf->geometry->meshCount, 1u);
  EXPECT_EQ(leaf->id, 7u);
  // One sector: every object lands in it, wherever it is.
  VxObject* far = Sphere(500, -40, 9, 3);
  VxObjectSend(VxLandscapeGet(), vxOBJMSG_LANDSCAPE_PLACE, reinterpret_cast<uintptr_t>(far), 0);
  EXPECT_EQ(TiedIds(far), (std::vector<uint32_t>{7}));
  std::vector<uint8_t> again = WriteTree(land);
  ASSERT_FALSE(again.empty());
  VxStreamMemory m{again.data(), uint32_t(again.size())};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
  VxSWorld* copy = nullptr;
  ASSERT_EQ(VxBioReadChunk(s, vxSECTOR_WORLD_CHUNK_ID, &copy, nullptr), 1);
  VxStreamClose(s, nullptr);
  auto* copied = static_cast<VxAtomicSector*>(copy->root);
  ASSERT_NE(copied->geometry, nullptr);
  EXPECT_EQ(copied->geometry->meshes[0].triangleCount, leaf->geometry->meshes[0].triangleCount);
  VxSWorldDestroy(&copy);
}

int g_progress = 0;

TEST_F(SWorld, TreesUpToFortyNinePlanesDeepAreReadAndWalked) {
  // 99 nodes: the progress callback after the 32nd, 64th and 96th.
  g_progress = 0;
  VxBioSetProgressCallback([] { ++g_progress; });
  VxSWorld* w = ReadTree(Chain(vxSECTOR_MAX_DEPTH));
  VxBioSetProgressCallback(nullptr);
  EXPECT_EQ(g_progress, 3);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(LeafIds(w).size(), vxSECTOR_MAX_DEPTH + 1);
  // A sphere over every plane reaches every leaf; so does a box over all of them.
  VxObject* o = Sphere(0, 25, 0, 100);
  ASSERT_EQ(VxSWorldTieObject(o, w), 1);
  EXPECT_EQ(TiedIds(o).size(), vxSECTOR_MAX_DEPTH + 1);
  std::vector<uint32_t> boxed;
  VxBBox all{{1, 100, 1}, {-1, -100, -1}};
  EXPECT_EQ(w->visitBox(w, &all, RecordId, &boxed, nullptr), 1);
  EXPECT_EQ(boxed.size(), vxSECTOR_MAX_DEPTH + 1);
  VxSWorldDestroy(&w);
  EXPECT_TRUE(TiedIds(o).empty());
  VxObjectDestroy(o);

  EXPECT_EQ(ReadTree(Chain(vxSECTOR_MAX_DEPTH + 1)), nullptr);
  EXPECT_TRUE(Logged("deeper than 49 plane sectors"));
}

TEST_F(SWorld, DamagedTreesAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    datakit::ChunkWriter w;
    w.Begin(13);
    w.End();
    cases.push_back({"empty world chunk", w.Data()});
  }
  {
    datakit::ChunkWriter w;
    w.Begin(13);
    datakit::PlaneSectorChunk(w, 12, 0);  // past the vector
    datakit::AtomicSectorChunk(w, SectorLeaf(1, Box(0, 0, 0, 1, 1, 1)));
    datakit::AtomicSectorChunk(w, SectorLeaf(2, Box(0, 0, 0, 1, 1, 1)));
    w.End();
    cases.push_back({"axis 12", w.Data()});
  }
  {
    datakit::ChunkWriter w;
    w.Begin(13);
    datakit::PlaneSectorChunk(w, 0, 0);
    datakit::AtomicSectorChunk(w, SectorLeaf(1, Box(0, 0, 0, 1, 1, 1)));
    w.End();
    cases.push_back({"plane without its above side", w.Data()});
  }
  {
    datakit::ChunkWriter w;
    w.Begin(13);
    w.RawHeader(12, 1000);  // runs past the world chunk
    w.U32(0xFFFFFFFF);
    w.End();
    cases.push_back({"leaf past the world chunk", w.Data()});
  }
  {
    datakit::ChunkWriter w;
    w.Begin(13);
    w.Begin(14);
    w.U32(0);
    w.End();
    w.End();
    cases.push_back({"a node of another chunk", w.Data()});
  }
  {
    std::vector<uint8_t> b = TreeBytes(SectorLeaf(1, Box(0, 0, 0, 1, 1, 1), Cube()));
    b.resize(b.size() - 20);
    b[4] = uint8_t(b.size());  // the world chunk ends where the bytes do
    b[5] = uint8_t(b.size() >> 8);
    cases.push_back({"leaf cut short", b});
  }
  for (auto& c : cases) {
    VxStreamMemory m{c.bytes.data(), uint32_t(c.bytes.size())};
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
    VxSWorld* w = reinterpret_cast<VxSWorld*>(1);
    EXPECT_EQ(VxBioReadChunk(s, vxSECTOR_WORLD_CHUNK_ID, &w, nullptr), 0) << c.what;
    EXPECT_EQ(w, nullptr) << c.what;
    VxStreamClose(s, nullptr);
  }
}

TEST_F(SWorld, ObjectsAreTiedToTheSectorsTheirSphereReaches) {
  // x = 0 splits left (1) from the right, which z = 0 splits into near (2) and far (3).
  VxSWorld* w =
      ReadTree(SectorPlane(vxSECTOR_AXIS_X, 0, SectorLeaf(1, Box(-5, 0, 0, 5, 5, 5)),
                           SectorPlane(vxSECTOR_AXIS_Z, 0, SectorLeaf(2, Box(5, 0, -5, 5, 5, 5)),
                                       SectorLeaf(3, Box(5, 0, 5, 5, 5, 5)))));
  ASSERT_NE(w, nullptr);
  struct Case {
    float x, z, r;
    std::vector<uint32_t> ids;  // in the order the walk tied them
  } cases[] = {
      {-5, 0, 1, {1}},                           // clear of the plane, below it
      {5, 5, 1, {3}},                            // above both planes
      {5, -5, 1, {2}},       {0, 5, 1, {1, 3}},  // centre on the plane: both sides, below first
      {0.5f, 5, 1, {1, 3}},                      // overlapping
      {1, 5, 1, {1}},                            // touching x = 0 from above goes below only
      {-1, 5, 1, {1}},                           // touching from below
      {3, 1, 1, {2}},                            // touching z = 0 from above: the near side
      {0, 0, 10, {1, 2, 3}}, {0, 0, 0, {1}},     // a point on the plane goes below
  };
  for (const auto& c : cases) {
    VxObject* o = Sphere(c.x, 0, c.z, c.r);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(VxSWorldTieObject(o, w), 1);
    EXPECT_EQ(TiedIds(o), c.ids) << c.x << "," << c.z << " r " << c.r;
    VxObjectDestroy(o);
  }
  EXPECT_EQ(VxTieGetCount(), 0u);
  VxSWorldDestroy(&w);
}

TEST_F(SWorld, VisibleSectorsComeBackToFrontInsideTheFrustum) {
  VxSWorld* w = ReadTree(RowOfFour());
  ASSERT_NE(w, nullptr);
  struct Case {
    VxVector eye;
    int look;
    std::vector<uint32_t> ids;
  } cases[] = {
      {{-50, 0, 0}, 1, {4, 3, 2, 1}}, {{50, 0, 0}, -1, {1, 2, 3, 4}},
      {{-50, 0, 0}, -1, {}},           // looking away: only the below side, behind the eye
      {{-5, 0, 0}, 1, {4, 3, 2}},      // inside sector 2: 1 is behind
      {{0, 0, -30}, 0, {4, 3, 1, 2}},  // looking along z from the middle: far sides first
      {{-50, 0, 60}, 1, {}},           // off to the side, parallel to the row
  };
  for (const auto& c : cases) {
    VxCameraObject* cam = Camera(c.eye, c.look);
    ASSERT_NE(cam, nullptr);
    std::vector<uint32_t> ids;
    EXPECT_EQ(w->visitVisible(w, cam->frame, RecordId, &ids, nullptr), 1);
    EXPECT_EQ(ids, c.ids) << c.eye.x << "," << c.eye.z << " look " << c.look;
    VxObjectDestroy(&cam->header);
  }
  // A callback answer of 1 ends the walk.
  VxCameraObject* cam = Camera({-50, 0, 0}, 1);
  int seen = 0;
  w->visitVisible(
      w, cam->frame, [](void*, void* n, void*) { return ++*static_cast<int*>(n) == 2 ? 1 : 2; },
      &seen, nullptr);
  EXPECT_EQ(seen, 2);
  VxObjectDestroy(&cam->header);
  VxSWorldDestroy(&w);
}

TEST_F(SWorld, BoxVisitsReachTheSectorsTheBoxOverlaps) {
  VxSWorld* w = ReadTree(RowOfFour());
  ASSERT_NE(w, nullptr);
  struct Case {
    float lo, hi;
    std::vector<uint32_t> ids;
  } cases[] = {
      {-15, -12, {1}},           {-5, 5, {2, 3}},    {12, 30, {4}},
      {-5, 0, {2, 3}},  // touching 0: both
      {-100, 100, {1, 2, 3, 4}}, {-10, -10, {1, 2}},
  };
  for (const auto& c : cases) {
    VxBBox box{{c.hi, 1, 1}, {c.lo, -1, -1}};
    std::vector<uint32_t> ids;
    // Callback answers are ignored.
    VxLandscapeVisit visit{[](void* s, void* v, void*) {
                             RecordId(s, v, nullptr);
                             return 1;
                           },
                           &ids, nullptr};
    EXPECT_EQ(w->visitBox(w, &box, visit.callback, visit.a, visit.b), 1);
    EXPECT_EQ(ids, c.ids) << c.lo << ".." << c.hi;
  }
  VxSWorldDestroy(&w);
}

TEST_F(SWorld, WorldFileCreatesTheLandscapeAndItsObjects) {
  ASSERT_EQ(VxLightSetAmbient(0x111111), 1);
  Put("river.ob", WorldFile(WorldOf(RowOfFour(), {"WorldObject", "CollObject"})));
  ASSERT_EQ(VxSkeletonLoadWorld("river.ob", 0), 1);
  EXPECT_EQ(VxLightGetAmbient(), 0x111111u) << "mode 0 keeps the ambient colour";
  ASSERT_NE(VxLandscapeGet(), nullptr);
  EXPECT_EQ(VxLandscapeGetWorldKind(), vxWORLD_KIND_SECTOR);
  EXPECT_TRUE(VxSWorldIsSectorWorld(LandscapeWorld()));
  EXPECT_EQ(LeafIds(LandscapeWorld()), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(VxObjectGetCount(), 3u);
  // The objects got their clumps.
  std::vector<VxObject*> objects;
  VxObjectForAll(
      [](VxObject* o, void* v) {
        if (VxObjectIsOfType(o, VxWorldObjectGetTypeId()))
          static_cast<std::vector<VxObject*>*>(v)->push_back(o);
        return 2u;
      },
      &objects);
  ASSERT_EQ(objects.size(), 2u);
  for (VxObject* o : objects) {
    ASSERT_NE(reinterpret_cast<WorldObject*>(o)->clump, nullptr);
    reinterpret_cast<WorldObject*>(o)->clump->bounds.centre = {-5, 0, 0};
    reinterpret_cast<WorldObject*>(o)->clump->bounds.radius = 0;
  }
  VxObjectSend(VxLandscapeGet(), vxOBJMSG_LANDSCAPE_PLACE, reinterpret_cast<uintptr_t>(objects[0]),
               0);
  EXPECT_EQ(TiedIds(objects[0]), (std::vector<uint32_t>{2}));

  // Mode 1 gives the file's colour to the lights.
  VxObjectDestroyAll();
  ASSERT_EQ(VxSkeletonLoadWorld("river.ob", 1), 1);
  EXPECT_EQ(VxLightGetAmbient(), 0x203040u);

  EXPECT_EQ(VxSkeletonLoadWorld("missing.ob", 1), 0);
  EXPECT_TRUE(Logged("Unable to find world file in the search path"));
}

// A type that refuses every creation.
uint32_t Refuse(VxObject* o, uint32_t message, uintptr_t a, uintptr_t b) {
  return message == vxOBJMSG_CREATE ? vxOBJECT_CREATE_FAILED
                                    : VxWorldObjectHandler(o, message, a, b);
}

TEST_F(SWorld, WorldFileFailuresStopTheLoad) {
  uint32_t refuser;
  ASSERT_EQ(VxObjectRegisterType(&refuser, Refuse, sizeof(WorldObject), 0, 10), 1);
  ASSERT_EQ(VxObjectSetBaseType(refuser, VxWorldObjectGetTypeId()), 1);
  ASSERT_EQ(VxUserDataRegisterType(int32_t(refuser), "Refuser"), 1);
  auto with = [](auto change) {
    datakit::WorldFileData f =
        WorldOf(SectorLeaf(1, Box(0, 0, 0, 1, 1, 1), Cube()), {"WorldObject"});
    change(f);
    return datakit::WorldFile(f);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t objectsLeft;  // created before the failure
    const char* log;
  } cases[] = {
      {"wrong magic", with([](auto& f) { f.magic = 0x12345678; }), 0, "not a world file"},
      {"version 1.5", with([](auto& f) { f.version = 1.5f; }), 0, "not a world file"},
      {"no ambient colour", with([](auto& f) { f.ambient.reset(); }), 0, "no ambient colour"},
      {"no dictionary", with([](auto& f) { f.dictionary = false; }), 0, "no material dictionary"},
      {"unknown type", with([](auto& f) { f.objects[1].userData = {"Type=Gizmo"}; }), 1,
       "unknown object type \"Gizmo\""},
      {"refused creation", with([](auto& f) {
         f.objects.insert(f.objects.begin() + 1, f.objects[1]);
         f.objects[1].userData = {"Type=Refuser"};
       }),
       1, "unable to create an object"},
      {"clump expected", with([](auto& f) { f.objects[1].landscape = true; }), 1,
       "an object's clump"},
      {"world expected", with([](auto& f) { f.objects[0].landscape = false; }), 0,
       "the landscape's world"},
  };
  for (auto& c : cases) {
    plat::LogCaptureBegin();
    EXPECT_EQ(LoadFromMemory(c.bytes), 0) << c.what;
    EXPECT_EQ(VxObjectGetCount(), c.objectsLeft) << c.what;
    EXPECT_TRUE(Logged(c.log)) << c.what;
    VxObjectDestroyAll();
  }
  // And the file loads whole when nothing is wrong with it.
  EXPECT_EQ(LoadFromMemory(with([](auto&) {})), 1);
  EXPECT_EQ(VxObjectGetCount(), 2u);
}

// A runtime opened again without the landscape gives the landscape's old type id to the next
// type registered: an object of that type in a world file is read as an object, not as a
// landscape whose world is missing.
TEST_F(SWorld, TheLandscapesTypeGoesWithItsClose) {
  const uint32_t landscape = VxLandscapeGetTypeId();
  ASSERT_NE(landscape, 0u);
  CloseRuntime();
  ASSERT_TRUE(stack_.Open(WorldModules(false)));
  EXPECT_EQ(VxLandscapeGetTypeId(), 0u);
  uint32_t probe = 0;
  ASSERT_EQ(VxObjectRegisterType(&probe, VxWorldObjectHandler, sizeof(WorldObject), 0, 10), 1);
  ASSERT_EQ(probe, landscape) << "the ids are given in the same order";
  ASSERT_EQ(VxObjectSetBaseType(probe, VxWorldObjectGetTypeId()), 1);
  ASSERT_EQ(VxUserDataRegisterType(int32_t(probe), "Probe"), 1);
  datakit::WorldFileData f = WorldOf(RowOfFour(), {"Probe"});
  f.objects.erase(f.objects.begin());  // no landscape
  EXPECT_EQ(LoadFromMemory(datakit::WorldFile(f)), 1);
  EXPECT_EQ(VxObjectGetCount(), 1u);
  EXPECT_FALSE(Logged("the landscape's world"));
}

TEST_F(SWorld, DestroyingTheLandscapeUntiesItsObjects) {
  Put("river.ob", WorldFile(WorldOf(RowOfFour())));
  ASSERT_EQ(VxSkeletonLoadWorld("river.ob", 0), 1);
  VxObject* a = Sphere(0, 0, 0, 1);
  VxObject* b = Sphere(15, 0, 0, 1);
  VxObjectSend(a, vxOBJMSG_WORLD_MOVED, 0, 0);
  VxObjectSend(VxLandscapeGet(), vxOBJMSG_LANDSCAPE_PLACE, reinterpret_cast<uintptr_t>(b), 0);
  EXPECT_EQ(TiedIds(a), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(VxTieGetCount(), 3u);
  // The game's order: the landscape first, its objects later.
  ASSERT_EQ(VxLandscapeDestroy(), 1);
  EXPECT_EQ(VxLandscapeGet(), nullptr);
  EXPECT_EQ(VxTieGetCount(), 0u);
  EXPECT_TRUE(TiedIds(a).empty());
  VxObjectDestroy(a);  // would unlink its ties from freed sectors
  VxObjectDestroy(b);

  // The runtime's close: the landscape goes first, then every object in one sweep.
  ASSERT_EQ(VxSkeletonLoadWorld("river.ob", 0), 1);
  VxObject* c = Sphere(0, 0, 0, 30);
  VxObjectSend(VxLandscapeGet(), vxOBJMSG_LANDSCAPE_PLACE, reinterpret_cast<uintptr_t>(c), 0);
  EXPECT_EQ(TiedIds(c).size(), 4u);
  VxLandscapeSystemClose();
  EXPECT_TRUE(TiedIds(c).empty());
}

TEST_F(SWorld, LandscapeAnswersCollectionsBoxesAndWalks) {
  Put("river.ob", WorldFile(WorldOf(RowOfFour())));
  ASSERT_EQ(VxSkeletonLoadWorld("river.ob", 0), 1);
  VxObject* land = VxLandscapeGet();
  VxObject* near = Sphere(-15, 0, 0, 1);
  VxObject* far = Sphere(15, 0, 0, 1);
  for (VxObject* o : {near, far})
    VxObjectSend(land, vxOBJMSG_LANDSCAPE_PLACE, reinterpret_cast<uintptr_t>(o), 0);
  VxCameraObject* cam = Camera({-50, 0, 0}, 1);
  // A collection: the tied objects in the visible set, the sectors in the camera's list.
  VxObjectSend(land, vxOBJMSG_LANDSCAPE_COLLECT, reinterpret_cast<uintptr_t>(cam), 0);
  std::vector<VxObject*> visible;
  for (VxLListLink* l = cam->visible.next; l != &cam->visible; l = l->next)
    visible.push_back(static_cast<VxObject*>(VxLListNodeOf(l)->payload));
  EXPECT_EQ(visible, (std::vector<VxObject*>{near, far}));  // newest at the head: far came first
  std::vector<uint32_t> sectors;
  for (VxLListLink* l = cam->sectors.next; l != &cam->sectors; l = l->next)
    sectors.push_back(static_cast<VxAtomicSector*>(VxLListNodeOf(l)->payload)->id);
  EXPECT_EQ(sectors, (std::vector<uint32_t>{1, 2, 3, 4}));
  for (VxObject* o : visible) o->flags &= ~vxOBJECT_CAMERA_MARK;

  std::vector<uint32_t> ids;
  VxLandscapeVisit visit{RecordId, &ids, nullptr};
  VxBBox box{{20, 1, 1}, {12, -1, -1}};
  EXPECT_EQ(VxObjectSend(land, vxOBJMSG_LANDSCAPE_FOR_BOX, reinterpret_cast<uintptr_t>(&box),
                         reinterpret_cast<uintptr_t>(&visit)),
            0u);
  EXPECT_EQ(ids, (std::vector<uint32_t>{4}));
  ids.clear();
  VxObjectSend(land, vxOBJMSG_LANDSCAPE_FOR_ALL, reinterpret_cast<uintptr_t>(&visit), 0);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4}));
  // Other messages do nothing.
  EXPECT_EQ(VxObjectSend(land, 259, 0, 0), 0u);
  // A landscape destroyed empties the cameras' sector lists.
  VxLandscapeDestroy();
  EXPECT_EQ(cam->sectors.next, &cam->sectors);
}

TEST_F(SWorld, SeparateWorldFileLoadsAWorldAlone) {
  Put("mirror.ob",
      datakit::SectorWorldFile(
          {Stone()}, SectorPlane(vxSECTOR_AXIS_Y, 0, SectorLeaf(5, Box(0, -1, 0, 1, 1, 1), Cube()),
                                 SectorLeaf(6, Box(0, 1, 0, 1, 1, 1)))));
  VxSWorld* w = VxSWorldLoad("mirror.ob");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(LeafIds(w), (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(VxLandscapeGet(), nullptr);
  // Every leaf drawn through the sector draw callback goes on to the next.
  int drawn = 0;
  VxSWorldForAllSectors(
      w,
      [](void* s, void* n, void*) {
        ++*static_cast<int*>(n);
        return VxSWorldSectorDraw(s, nullptr, nullptr);
      },
      &drawn, nullptr);
  EXPECT_EQ(drawn, 2);
  VxSWorldDestroy(&w);
  Put("broken.ob", datakit::SectorWorldFile(
                       {Stone()}, SectorPlane(vxSECTOR_AXIS_Y, 0,
                                              SectorLeaf(5, Box(0, 0, 0, 1, 1, 1)), Chain(60))));
  EXPECT_EQ(VxSWorldLoad("broken.ob"), nullptr);
  EXPECT_EQ(VxSWorldLoad("nothing.ob"), nullptr);
}

}  // namespace
