// PVS worlds: the grid parameters and their table section, the nearest sample point with
// clamping and widening, collection and render passes over loaded data, visibility files
// refused whole when damaged (the world then walks its tree), a second load, the chunk
// written back, and the world-kind query.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/runtime/world/sworld_fixture.h"
#include "tools/datakit/csvwriter.h"

namespace {

using datakit::PVSPointData;

class PVSWorld : public SWorld {
 protected:
  bool Pvs() const override { return true; }

  // The row of four sectors as the landscape.
  void LoadRow() {
    datakit::WorldFileData f;
    datakit::WorldObjectData land;
    land.userData = {"Type=landscape"};
    land.landscape = true;
    land.world = RowOfFour();
    f.objects.push_back(land);
    ASSERT_EQ(LoadFromMemory(datakit::WorldFile(f)), 1);
  }
  VxPVSWorld* World() { return reinterpret_cast<VxPVSWorld*>(LandscapeWorld()); }
  void LoadPVS(const std::vector<uint8_t>& bytes, const char* name = "river.pvs") {
    Put(name, bytes);
    VxPVSWorldLoadPVS(VxLandscapeGet(), name);
  }
  // What a collection for the camera reports, in order.
  std::vector<uint32_t> Collect(VxCameraObject* cam) {
    std::vector<uint32_t> ids;
    World()->passMode = 0;
    World()->base.visitVisible(&World()->base, cam->frame, RecordId, &ids, nullptr);
    return ids;
  }
  std::vector<uint32_t> Replay() {
    std::vector<uint32_t> ids;
    World()->passMode = 1;
    World()->base.visitVisible(&World()->base, nullptr, RecordId, &ids, nullptr);
    return ids;
  }
  static PVSPointData Point(float x, float z, std::vector<uint32_t> ids,
                            std::vector<uint32_t> refs = {}) {
    PVSPointData p;
    p.reserved = 0xABCD;
    p.position = {x, 0, z};
    p.sectorIds = std::move(ids);
    p.references = std::move(refs);
    return p;
  }
  static std::vector<uint8_t> TwoPoints() {
    return datakit::PVSFile({Point(-15, 0, {1, 2}, {1}), Point(15, 0, {2, 3, 4})});
  }
};

TEST_F(PVSWorld, GridParametersComeFromTheTableSection) {
  int32_t cells[3];
  VxPVSGetGridParameters(cells);
  EXPECT_EQ(cells[0], 25);
  EXPECT_EQ(cells[1], 1);
  EXPECT_EQ(cells[2], 25);
  // Tables are as wide as their widest row, as spreadsheets write them.
  datakit::CsvWriter csv;
  csv.Row({"Other", "1"});
  csv.Row({"PVS loading parametrs", ""});
  csv.Row({"10", ""});
  csv.Row({"0", ""});  // below 1: the default stays
  csv.Row({"-3", ""});
  const std::string text = csv.Text();
  Put("pvs.csv", std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(VxTableLoadFile("pvs.csv"), 2);
  VxPVSGetGridParameters(cells);
  EXPECT_EQ(cells[0], 10);
  EXPECT_EQ(cells[1], 1);
  EXPECT_EQ(cells[2], 25);

  // The load builds its grid from them, each cell the world's extent plus 1 over the count.
  LoadRow();
  LoadPVS(TwoPoints());
  ASSERT_EQ(World()->loaded, 1u);
  EXPECT_EQ(World()->cells[0], 10u);
  EXPECT_EQ(World()->cells[1], 1u);
  EXPECT_EQ(World()->cells[2], 25u);
  EXPECT_FLOAT_EQ(World()->cellSize[0], 41.0f / 10);
  EXPECT_FLOAT_EQ(World()->cellSize[2], 11.0f / 25);
  EXPECT_EQ(World()->origin.x, -20.0f);
}

TEST_F(PVSWorld, NearestPointIsClampedToTheGridAndWidensShellByShell) {
  // One sector 100 x 100 in x and z: 25 x 1 x 25 cells of 4.04.
  datakit::WorldFileData f;
  datakit::WorldObjectData land;
  land.userData = {"Type=landscape"};
  land.landscape = true;
  land.world = datakit::SectorLeaf(1, Box(50, 0, 50, 50, 1, 50));
  f.objects.push_back(land);
  ASSERT_EQ(LoadFromMemory(datakit::WorldFile(f)), 1);
  struct Case {
    const char* what;
    std::vector<PVSPointData> points;
    VxVector at;
    uint32_t nearest;  // index of the point
  } cases[] = {
      {"below the grid: the corner cell",
       {Point(2, 2, {1}), Point(98, 98, {1})},
       {-500, 0, -500},
       0},
      {"above the grid", {Point(2, 2, {1}), Point(98, 98, {1})}, {1000, 40, 1000}, 1},
      {"equal distances: the first found", {Point(98, 98, {1}), Point(2, 2, {1})}, {50, 0, 50}, 1},
      {"the first shell with a point",
       {Point(2, 2, {1}), Point(98, 98, {1}), Point(60, 10, {1})},
       {50, 0, 50},
       2},
      {"nearest within the block",
       {Point(52, 52, {1}), Point(51, 51, {1}), Point(10, 10, {1})},
       {50, 0, 50},
       1},
  };
  for (const auto& c : cases) {
    LoadPVS(datakit::PVSFile(c.points));
    ASSERT_EQ(World()->loaded, 1u) << c.what;
    VxPVSPoint* p = VxPVSWorldFindNearest(World(), &c.at);
    ASSERT_NE(p, nullptr) << c.what;
    EXPECT_EQ(p - World()->points, ptrdiff_t(c.nearest)) << c.what;
  }
}

TEST_F(PVSWorld, CollectionTestsThePointsSectorsAndRenderingReplaysThem) {
  LoadRow();
  LoadPVS(datakit::PVSFile({Point(-15, 0, {1, 2, 99}, {1}), Point(15, 0, {2, 3, 4, 4})}));
  ASSERT_EQ(World()->loaded, 1u);
  // Own sectors, then the referenced point's, a sector held before its list began skipped
  // (not so within one list), an unknown id skipped.
  VxCameraObject* cam = Camera({-50, 0, 0}, 1);
  EXPECT_EQ(Collect(cam), (std::vector<uint32_t>{1, 2, 3, 4, 4}));
  // The render pass draws what the last collection kept, whatever the camera.
  EXPECT_EQ(Replay(), (std::vector<uint32_t>{1, 2, 3, 4, 4}));
  // From the right the nearest point sees 2, 3 and 4, and looking away nothing at all.
  VxCameraObject* right = Camera({50, 0, 0}, -1);
  EXPECT_EQ(Collect(right), (std::vector<uint32_t>{2, 3, 4, 4}));
  VxCameraObject* away = Camera({-50, 0, 0}, -1);
  EXPECT_EQ(Collect(away), (std::vector<uint32_t>{}));
  EXPECT_EQ(Replay(), (std::vector<uint32_t>{}));
  // Through the landscape: the collect message fills the camera's sector list.
  VxObjectSend(VxLandscapeGet(), vxOBJMSG_LANDSCAPE_COLLECT, reinterpret_cast<uintptr_t>(cam), 0);
  std::vector<uint32_t> listed;
  for (VxLListLink* l = cam->sectors.next; l != &cam->sectors; l = l->next)
    listed.push_back(static_cast<VxAtomicSector*>(VxLListNodeOf(l)->payload)->id);
  EXPECT_EQ(listed, (std::vector<uint32_t>{4, 4, 3, 2, 1}));
  EXPECT_EQ(World()->passMode, 0u);
  // A callback answer other than 2 ends either pass.
  int n = 0;
  World()->passMode = 1;
  EXPECT_EQ(World()->base.visitVisible(
                &World()->base, nullptr,
                [](void*, void* c, void*) { return ++*static_cast<int*>(c), 1; }, &n, nullptr),
            0);
  EXPECT_EQ(n, 1);
}

TEST_F(PVSWorld, DamagedVisibilityFilesAreRefusedAndTheTreeWalksOn) {
  LoadRow();
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  PVSPointData huge = Point(0, 0, {1});
  huge.sectorCount = 0x40000000;
  PVSPointData manyRefs = Point(0, 0, {1});
  manyRefs.referenceCount = 0xFFFFFFFF;
  datakit::ChunkWriter noChunk;
  noChunk.FileHeader();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* log;
  } cases[] = {
      {"points beyond the chunk", datakit::PVSFile({Point(0, 0, {1})}, 1000000),
       "points do not fit"},
      {"sectors beyond the chunk", datakit::PVSFile({huge}),
       "more sectors and points than its chunk"},
      {"references beyond the chunk", datakit::PVSFile({manyRefs}),
       "more sectors and points than its chunk"},
      {"reference past the points", datakit::PVSFile({Point(0, 0, {1}, {0, 2}), Point(1, 1, {2})}),
       "refers to point 2 of 2"},
      {"a point at no number", datakit::PVSFile({Point(NAN, 0, {1}), Point(1, 1, {2})}),
       "point 0 is not at a finite position"},
      {"a point at infinity", datakit::PVSFile({Point(1, 1, {2}), Point(0, INFINITY, {1})}),
       "point 1 is not at a finite position"},
      {"no visibility chunk", noChunk.Data(), "no visibility data"},
      {"no point sees a sector", datakit::PVSFile({Point(0, 0, {}), Point(1, 1, {})}),
       "no point sees any sector"},
      {"no points", datakit::PVSFile({}), "no point sees any sector"},
      {"chunk cut short", cut(TwoPoints(), 6), "runs past the end"},
      {"empty file", {}, "no visibility data"},
  };
  VxCameraObject* cam = Camera({-50, 0, 0}, 1);
  for (const auto& c : cases) {
    plat::LogCaptureBegin();
    LoadPVS(c.bytes);
    EXPECT_EQ(World()->loaded, 0u) << c.what;
    EXPECT_EQ(World()->points, nullptr) << c.what;
    EXPECT_EQ(World()->grid, nullptr) << c.what;
    EXPECT_TRUE(Logged(c.log)) << c.what;
    // The tree's walk: back to front.
    EXPECT_EQ(Collect(cam), (std::vector<uint32_t>{4, 3, 2, 1})) << c.what;
  }
  VxPVSWorldLoadPVS(VxLandscapeGet(), "missing.pvs");
  EXPECT_EQ(World()->loaded, 0u);
  EXPECT_TRUE(Logged("unable to open \"missing.pvs\""));

  // A good file loads after the failures; a second one replaces it, a failing one after that
  // leaves the tree walks.
  LoadPVS(TwoPoints());
  ASSERT_EQ(World()->loaded, 1u);
  EXPECT_EQ(Collect(cam), (std::vector<uint32_t>{1, 2, 3, 4}));
  LoadPVS(datakit::PVSFile({Point(0, 0, {3})}), "other.pvs");
  ASSERT_EQ(World()->loaded, 1u);
  EXPECT_EQ(World()->pointCount, 1u);
  EXPECT_EQ(Collect(cam), (std::vector<uint32_t>{3}));
  LoadPVS(datakit::PVSFile({}), "none.pvs");
  EXPECT_EQ(World()->loaded, 0u);
  EXPECT_EQ(Collect(cam), (std::vector<uint32_t>{4, 3, 2, 1}));
}

TEST_F(PVSWorld, ChunkWritesBackAsRead) {
  LoadRow();
  datakit::ChunkWriter w;
  std::vector<PVSPointData> points = {Point(-15, 3, {1, 2}, {1, 1}), Point(15, -2, {4}),
                                      Point(0, 0, {3}, {0})};
  datakit::PVSChunk(w, points);
  LoadPVS(datakit::PVSFile(points));
  ASSERT_EQ(World()->loaded, 1u);
  EXPECT_EQ(World()->points[0].reserved, 0xABCDu);
  EXPECT_EQ(World()->bufferCapacity, 4u);  // point 0: its two and twice point 1's one
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  ASSERT_EQ(VxBioWriteChunk(s, vxPVS_CHUNK_ID, World(), nullptr), 1);
  VxStreamMemory m{};
  VxStreamClose(s, &m);
  std::vector<uint8_t> back(static_cast<uint8_t*>(m.data),
                            static_cast<uint8_t*>(m.data) + m.length);
  VxMemFree(m.data);
  EXPECT_EQ(back, w.Data());
}

TEST_F(PVSWorld, WorldKindQueryAnswersForThePVSWorld) {
  EXPECT_EQ(VxLandscapeGetWorldKind(), vxWORLD_KIND_NONE);
  LoadRow();
  EXPECT_EQ(VxLandscapeGetWorldKind(), vxWORLD_KIND_PVS);
  EXPECT_TRUE(VxSWorldIsSectorWorld(LandscapeWorld()));
  LoadPVS(TwoPoints());
  EXPECT_EQ(VxLandscapeGetWorldKind(), vxWORLD_KIND_PVS);
  // The landscape goes with its visibility data.
  VxLandscapeDestroy();
  EXPECT_EQ(VxLandscapeGetWorldKind(), vxWORLD_KIND_NONE);
  // Closed, the module answers 2 to everything.
  ASSERT_EQ(VxPVSWorldSystemClose(), 1);
  EXPECT_EQ(VxPVSWorldLandscapeHandler(nullptr, vxOBJMSG_RENDER, 0, 0), 2u);
  ASSERT_EQ(VxPVSWorldSystemOpen(), 1);
}

}  // namespace
