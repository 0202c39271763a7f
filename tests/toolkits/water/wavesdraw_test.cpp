// The water's sectors, far water, water regions and drawing: the tiling of the rings (counts,
// fringes, winding, no cracks), the skirt, the crossing test and the level of a sector, the
// region outlines read from a scene file, and a draw through the recording driver.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxhldriver.h"
#include "engine/graphics/vxlight.h"
#include "engine/toolkits/water/vxwavesdata.h"
#include "platform/log.h"
#include "tests/graphics/recording_driver.h"
#include "tests/graphics/scene_fixture.h"
#include "tests/toolkits/water/waves_params.h"
#include "tools/datakit/waveswriters.h"

using wavestest::GameParams;

namespace {

// A camera or light frame at the position looking along forward.
void Orient(VxFrame* f, const VxVector& position, VxVector at) {
  auto unit = [](VxVector v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return VxVector{v.x / l, v.y / l, v.z / l};
  };
  auto cross = [](const VxVector& a, const VxVector& b) {
    return VxVector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  at = unit(at);
  const VxVector right = unit(cross({0, 1, 0}, at));
  VxMatrix m{};
  m.right = right;
  m.up = cross(at, right);
  m.at = at;
  m.pos = position;
  m.changed = 1;
  m.reserved[1] = 255;
  f->model = f->world = m;
}

struct Seen {
  uint32_t message, stage;
  size_t batches;
  VxLightFrame* sun;
  VxLightRoutine sunFunction;
  uint32_t shade;  // colour of the grid's centre vertex
};
std::vector<Seen> gSeen;
VxLightFrame* gSunFrame = nullptr;

uint32_t Watch(VxWavesSurface* surface, uint32_t message, void*, void*, uint32_t stage) {
  Seen s{message, stage, testdrv::RecordingDriver::Current()->batches.size(), nullptr, nullptr, 0};
  VxLightGetSun(&s.sun);
  if (gSunFrame) VxLightGetFunction(gSunFrame, &s.sunFunction);
  const uint32_t n = surface->side, h = (n - 1) / 2;
  s.shade = surface->indexBuffer[h * n + h]->colour;
  gSeen.push_back(s);
  return 1;
}
uint32_t WatchStage0(VxWavesSurface* s, uint32_t m, void* a, void* b) {
  return Watch(s, m, a, b, 0);
}
uint32_t WatchStage1(VxWavesSurface* s, uint32_t m, void* a, void* b) {
  return Watch(s, m, a, b, 1);
}

class Water : public Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    ASSERT_EQ(VxHLDriverSystemOpen(), 1);
    rec = std::make_unique<testdrv::RecordingDriver>();
    VxHLDriverFuncTable t = testdrv::RecordingDriver::Table();
    driver = VxHLDriverCreate(&t, vxHLDRIVER_STATIC, nullptr, nullptr);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->table->StartDriver(&driver->context), 1u);
    ASSERT_EQ(VxHLDSystemOpen(), 1);
    VxWavesModifiersReset();
    VxWavesVSplineOpen();
    gSeen.clear();
    gSunFrame = nullptr;
  }
  void TearDown() override {
    VxCameraDeactivate();
    VxLightSetSun(nullptr);
    for (auto& d : built_) VxWavesFreeData(d.get());
    built_.clear();
    VxWavesVSplineFreeAll();
    VxWavesVSplineSetData(nullptr);
    VxWavesModifiersReset();
    VxHLDSystemClose();
    VxHLDriverDestroy(&driver);
    rec.reset();
    VxHLDriverSystemClose();
    Scene::TearDown();
  }
  // Water with its materials, sectors and far water, as the waves object builds it.
  VxWavesData* Build(const VxWavesParams& p) {
    auto d = std::make_unique<VxWavesData>();
    d->material = VxMaterialCreate();
    d->farMaterial = VxMaterialCreate();
    if (!VxWavesBuildData(&p, d.get())) {
      VxWavesFreeData(d.get());
      return nullptr;
    }
    VxWavesVSplineSetData(d.get());
    if (!VxWavesBuildSectors(&p, d.get())) {
      VxWavesFreeData(d.get());
      return nullptr;
    }
    built_.push_back(std::move(d));
    return built_.back().get();
  }
  VxFrame* Camera(const VxVector& eye, const VxVector& at) {
    VxFrame* c = Keep(VxFrameCreate(vxFRAME_KIND_CAMERA, nullptr, nullptr));
    VxCameraData* d = VxCameraDataCreate();
    d->halfWidth = 0.5f;
    d->halfHeight = 0.375f;
    d->nearDist = 0.5f;
    d->farDist = 500.0f;
    const float viewport[4] = {0, 0, 320, 240};
    for (int k = 0; k < 4; ++k) d->viewport[k] = viewport[k];
    VxCameraSetData(c, d);
    VxCameraDataRelease(&d);
    Orient(c, eye, at);
    EXPECT_NE(VxFrameSendMessage(c, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr), 0);
    return c;
  }
  VxLightFrame* Sun() {
    VxFrame* f = Keep(VxFrameCreate(vxFRAME_KIND_LIGHT, nullptr, nullptr));
    VxLightData* d = VxLightDataCreate();
    d->type = vxLIGHT_DIRECTIONAL;
    d->intensity = 1.0f;
    d->colour = 0xFFFFFF;
    VxFrameSendMessage(f, vxFRAMEMSG_SET_DATA, d, nullptr);
    VxLightDataRelease(&d);
    Orient(f, {0, 0, 0}, {0, -1, 0.2f});
    auto* l = reinterpret_cast<VxLightFrame*>(f);
    EXPECT_EQ(VxLightSetSun(l), 1);
    return l;
  }
  // One frame of the water seen from the camera, inside a scene of the recording driver.
  void Frame(VxWavesData* d, VxFrame* camera) {
    ASSERT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
    ASSERT_EQ(VxCameraActivate(camera), 1);
    VxWavesUpdate(d, &camera->world.pos, 40);
    VxWavesDraw(d);
    VxCameraDeactivate();
    VxHLDEndScene(driver);
  }

  std::unique_ptr<testdrv::RecordingDriver> rec;
  VxHLDriver* driver = nullptr;
  std::vector<std::unique_ptr<VxWavesData>> built_;
};

struct Point {
  int32_t column, row;
  bool operator<(const Point& o) const {
    return column != o.column ? column < o.column : row < o.row;
  }
};

// Sector sizes a side: n^2 references or, with a fringe, n^2 + n - 1.
uint32_t Side(const VxWavesSector* s, bool* fringe) {
  for (uint32_t n = 2; n < 200; ++n) {
    if (s->refCount == n * n) return *fringe = false, n;
    if (s->refCount == n * n + n - 1) return *fringe = true, n;
  }
  return 0;
}

}  // namespace

TEST_F(Water, RingsTileIntoSectorsWithFringesOnlyWhereTheFinerRingMeetsASide) {
  const VxWavesRing small[2] = {{2, 1}, {4, 2}};
  const struct {
    const VxWavesRing* rings;
    uint32_t sectors, fringed;
  } cases[] = {{wavestest::kHighRings, 192, 16}, {wavestest::kLowRings, 108, 12}, {small, 48, 8}};
  // A band at covered half-width e holds 4 corners and 4 x 2e / sector width sides: the low
  // rings have ring 0 bands at e = 0, 4, 8 (4, 12, 20) and ring 1 at 12, 20, 28 (16, 24, 32).
  for (auto& c : cases) {
    VxWavesParams p = GameParams();
    p.rings = c.rings;
    VxWavesData* d = Build(p);
    ASSERT_NE(d, nullptr);
    const uint32_t expected = c.sectors;
    EXPECT_EQ(d->sectorCount, expected);
    uint32_t count = 0, fringed = 0;
    std::map<std::pair<Point, Point>, int> edges;
    uint64_t area2 = 0;  // twice the covered area, in cells
    for (const VxWavesSector* s = d->sectors; s; s = s->next, ++count) {
      bool fringe = false;
      const uint32_t n = Side(s, &fringe);
      ASSERT_NE(n, 0u) << s->refCount;
      fringed += fringe;
      EXPECT_EQ(s->triangleCount, 2 * (n - 1) * (n - 1) + (fringe ? n - 1 : 0));
      const VxMesh& m = s->geometry->meshes[0];
      ASSERT_EQ(m.vertexCount, s->refCount);
      ASSERT_EQ(m.triangleCount, s->triangleCount);
      for (uint32_t i = 0; i < s->refCount; ++i) {
        const VxWavesSectorRef& r = s->refs[i];
        ASSERT_EQ(r.vertex, d->surface.indexBuffer[r.row * d->side + r.column]);
        EXPECT_EQ(m.positions[i].x, d->surface.coordinates[r.column]);
        EXPECT_EQ(m.positions[i].z, d->surface.coordinates[r.row]);
        EXPECT_EQ(m.positions[i].y, (i & 1) ? 1.0f : -1.0f);
        // The vertex's alpha in both the alpha bytes and the colours the renderer takes the
        // mesh's translucency from.
        EXPECT_EQ(m.alpha[i], r.vertex->colour >> 24);
        EXPECT_EQ(m.colours[i] >> 24, r.vertex->colour >> 24);
      }
      for (uint32_t t = 0; t < s->triangleCount; ++t) {
        const uint16_t* tri = &m.triangles[3 * t];
        Point q[3];
        for (int k = 0; k < 3; ++k) q[k] = {s->refs[tri[k]].column, s->refs[tri[k]].row};
        // Counter-clockwise from above: the right-hand normal's y, with x the column and z
        // the row.
        const int64_t ny = int64_t(q[1].row - q[0].row) * (q[2].column - q[0].column) -
                           int64_t(q[1].column - q[0].column) * (q[2].row - q[0].row);
        ASSERT_GT(ny, 0) << "sector " << count << " triangle " << t;
        area2 += uint64_t(ny);
        for (int k = 0; k < 3; ++k) {
          Point a = q[k], b = q[(k + 1) % 3];
          if (b < a) std::swap(a, b);
          ++edges[{a, b}];
        }
      }
    }
    EXPECT_EQ(count, expected);
    EXPECT_EQ(fringed, c.fringed);
    const uint64_t width = 2 * d->half;
    EXPECT_EQ(area2, 2 * width * width);  // the whole grid, nothing twice
    // Every edge inside the grid is shared by exactly two triangles; only the grid's own
    // border has edges of one.
    const int32_t last = int32_t(d->side) - 1;
    for (const auto& [e, uses] : edges) {
      const bool border =
          (e.first.column == e.second.column && (e.first.column == 0 || e.first.column == last)) ||
          (e.first.row == e.second.row && (e.first.row == 0 || e.first.row == last));
      ASSERT_EQ(uses, border ? 1 : 2) << e.first.column << "," << e.first.row << " - "
                                      << e.second.column << "," << e.second.row;
    }
  }
}

TEST_F(Water, SideSectorsListTheirInnerEdgeFirstAndCornersGrowInShells) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  std::vector<const VxWavesSector*> list;
  for (const VxWavesSector* s = d->sectors; s; s = s->next) list.push_back(s);
  ASSERT_EQ(list.size(), 192u);
  // Ring 1's first band: four corners, then the low-row side at column -16, row -24 (grid
  // 32, 24) with its fringe on row -16 (grid 32).
  const VxWavesSector* side = list[64 + 4];
  ASSERT_EQ(side->refCount, 29u);
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(side->refs[i].row, 32);
    EXPECT_EQ(side->refs[i].column, int16_t(32 + i));
  }
  for (uint32_t i = 9; i < 29; ++i) {
    EXPECT_EQ(side->refs[i].row, int16_t(30 - 2 * ((i - 9) / 5)));
    EXPECT_EQ(side->refs[i].column, int16_t(32 + 2 * ((i - 9) % 5)));
  }
  // The fringe's fan through the middle of each coarse cell.
  const uint16_t* t = side->geometry->meshes[0].triangles;
  EXPECT_EQ(std::vector<uint16_t>(t, t + 3), (std::vector<uint16_t>{0, 1, 9}));
  // Ring 0's first corner, low-low: the corner nearest the centre first, then shells.
  const VxWavesSector* corner = list[0];
  ASSERT_EQ(corner->refCount, 25u);
  EXPECT_EQ(corner->refs[0].column, 48);
  EXPECT_EQ(corner->refs[0].row, 48);
  for (uint32_t i = 1; i < 4; ++i) {
    const int dc = 48 - corner->refs[i].column, dr = 48 - corner->refs[i].row;
    EXPECT_EQ(std::max(dc, dr), 1) << i;
  }
  // The grid's corner closes the last shell.
  EXPECT_EQ(std::max(48 - corner->refs[24].column, 48 - corner->refs[24].row), 4);
}

TEST_F(Water, FarWaterReachesOutFromFiveCellsInsideTheEdge) {
  VxWavesParams p = GameParams();
  VxWavesData* d = Build(p);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->farWater, nullptr);
  const VxMesh& m = d->farWater->meshes[0];
  ASSERT_EQ(m.vertexCount, 8u);
  ASSERT_EQ(m.triangleCount, 8u);
  EXPECT_EQ(m.lighting.mode, uint32_t(vxLIGHTING_NEVER));
  const float a = 86.0f, F = 2000.0f, t = 0.1f / 10.0f;
  EXPECT_EQ(a, d->surface.coordinates[d->side - 1] - 5 * p.cellSize);
  const float xz[8][2] = {{a, a}, {a, -a}, {-a, -a}, {-a, a}, {F, F}, {F, -F}, {-F, -F}, {-F, F}};
  const float uv[8][2] = {{(F - a) * t, (F - a) * t},
                          {(F - a) * t, (F + a) * t},
                          {(F + a) * t, (F + a) * t},
                          {(F + a) * t, (F - a) * t},
                          {0, 0},
                          {0, 2 * t * F},
                          {2 * t * F, 2 * t * F},
                          {2 * t * F, 0}};
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(m.positions[i].x, xz[i][0]);
    EXPECT_FLOAT_EQ(m.positions[i].y, -0.2f);
    EXPECT_EQ(m.positions[i].z, xz[i][1]);
    EXPECT_FLOAT_EQ(m.texChannels[0][i].u, uv[i][0]);
    EXPECT_FLOAT_EQ(m.texChannels[0][i].v, uv[i][1] + 1.0f);  // the constructor's v + 1
    EXPECT_EQ(m.colours[i] & 0xFFFFFF, 0xFFFFFFu);            // 255 x min(1, ambient + diffuse)
    EXPECT_EQ(m.alpha[i], 204);                               // 0.8 x 255
  }
  for (uint32_t k = 0; k < 8; ++k) {
    const VxVector &p0 = m.positions[m.triangles[3 * k]], &p1 = m.positions[m.triangles[3 * k + 1]],
                   &p2 = m.positions[m.triangles[3 * k + 2]];
    EXPECT_GT((p1.z - p0.z) * (p2.x - p0.x) - (p1.x - p0.x) * (p2.z - p0.z), 0.0f) << k;
  }
  // Dimmer light darkens it; switched off there is none.
  p.ambient = 0.25f;
  p.diffuse = 0.25f;
  p.farColour[1] = 100.0f;
  VxWavesData* dim = Build(p);
  ASSERT_NE(dim, nullptr);
  EXPECT_EQ(dim->farWater->meshes[0].colours[0] & 0xFFFFFF, 0x7F327Fu);
  p.farWaterOn = 0;
  VxWavesData* none = Build(p);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->farWater, nullptr);
  EXPECT_EQ(none->sectorCount, 192u);
}

TEST_F(Water, TheCrossingTestAndTheLevelOfASector) {
  // A square of side 10 at height 3, then a triangle at height 7 (the last point's y).
  const VxVector square[4] = {{0, 1, 0}, {10, 1, 0}, {10, 1, 10}, {0, 3, 10}};
  const VxVector triangle[3] = {{20, 0, 0}, {30, 0, 0}, {20, 7, 10}};
  EXPECT_EQ(VxWavesVSplineFindLevel(nullptr, nullptr), 1);  // no regions: all water
  ASSERT_EQ(VxWavesVSplineCreate(4, square, sizeof(VxVector), nullptr), 1);
  ASSERT_EQ(VxWavesVSplineCreate(3, triangle, sizeof(VxVector), nullptr), 1);
  const VxWavesVSpline* s = VxWavesVSplineFirst();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->level, 3.0f);
  EXPECT_EQ(s->pointCount, 5u);
  EXPECT_EQ(s->points[4][0], s->points[0][0]);
  EXPECT_EQ(s->edges[1].vertical, 1u);  // (10, 0) to (10, 10): equal x
  EXPECT_EQ(s->min[0], 0.0f);
  EXPECT_EQ(s->max[2], 10.0f);
  const struct {
    float x, z;
    int inside;
  } points[] = {{5, 5, 1}, {0.5f, 9.5f, 1}, {-1, 5, 0}, {11, 5, 0}, {5, -1, 0}, {5, 11, 0}};
  for (auto& c : points)
    EXPECT_EQ(VxWavesVSplineContains(s, c.z, c.x), c.inside) << c.x << "," << c.z;
  EXPECT_EQ(VxWavesVSplineContains(s->next, 1.0f, 21.0f), 1);
  EXPECT_EQ(VxWavesVSplineContains(s->next, 9.0f, 29.0f), 0);

  // Selection by the area's bounds; the level from the first outline a corner falls into.
  VxBBox far{{100, 0, 100}, {90, 0, 90}};
  EXPECT_EQ(VxWavesVSplineSelect(&far), 0);
  float level = -9.0f;
  VxBBox box{{6, 0, 6}, {4, 0, 4}};
  EXPECT_EQ(VxWavesVSplineFindLevel(&box, &level), 0);  // nothing active
  VxBBox area{{25, 0, 5}, {-5, 0, -5}};
  EXPECT_EQ(VxWavesVSplineSelect(&area), 1);
  EXPECT_EQ(VxWavesVSplineFindLevel(&box, &level), 1);
  EXPECT_EQ(level, 3.0f);
  VxBBox straddling{{12, 0, 12}, {9, 0, 9}};  // only its lowest corner lies inside
  EXPECT_EQ(VxWavesVSplineFindLevel(&straddling, &level), 1);
  VxBBox around{{15, 0, 15}, {-5, 0, -5}};  // holds the square, no corner inside either
  level = -9.0f;
  EXPECT_EQ(VxWavesVSplineFindLevel(&around, &level), 0);
  EXPECT_EQ(level, 7.0f);  // the last active outline's
  VxBBox inTriangle{{22, 0, 2}, {21, 0, 1}};
  EXPECT_EQ(VxWavesVSplineFindLevel(&inTriangle, &level), 1);
  EXPECT_EQ(level, 7.0f);
  VxWavesVSplineFreeAll();
  EXPECT_EQ(VxWavesVSplineFirst(), nullptr);
  EXPECT_EQ(VxWavesVSplineCreate(0, square, sizeof(VxVector), nullptr), 0);
}

TEST_F(Water, RegionOutlinesComeFromTheSceneFileRoundTrip) {
  const std::vector<datakit::WaterOutline> outlines = {
      {{{0, 0, 0}, {8, 0, 0}, {8, 0, 8}, {0, 2.5f, 8}}, {100, 1, 50}},
      {{{-3e30f, 0, -3e30f}, {3e30f, 0, -3e30f}, {3e30f, 0, 3e30f}, {-3e30f, -4, 3e30f}},
       {0, 0, 0}}};
  const struct {
    std::vector<datakit::WaterOutline> outlines;
    size_t regions;
  } cases[] = {{{}, 0}, {outlines, 2}};
  for (const auto& c : cases) {
    Put("water.ob",
        datakit::ClumpFile(datakit::WaterRegionsFile(c.outlines, {"path", "WavesVSpline2"})));
    VxClump* clump = VxClumpLoad("water.ob");
    ASSERT_NE(clump, nullptr);
    VxClumpUpdate(clump);
    ASSERT_EQ(VxWavesFindVSplines(), 1);
    std::vector<const VxWavesVSpline*> found;
    for (const VxWavesVSpline* s = VxWavesVSplineFirst(); s; s = s->next) found.push_back(s);
    ASSERT_EQ(found.size(), c.regions);
    if (c.regions) {
      // Newest spline frames are visited first.
      const VxWavesVSpline* moved = found[0]->max[0] > 1e29f ? found[1] : found[0];
      const VxWavesVSpline* huge = moved == found[0] ? found[1] : found[0];
      EXPECT_EQ(moved->pointCount, 5u);
      EXPECT_EQ(moved->level, 3.5f);
      EXPECT_EQ(moved->min[0], 100.0f);
      EXPECT_EQ(moved->max[2], 58.0f);
      EXPECT_EQ(VxWavesVSplineContains(moved, 54.0f, 104.0f), 1);
      EXPECT_EQ(VxWavesVSplineContains(moved, 4.0f, 4.0f), 0);
      EXPECT_EQ(huge->level, -4.0f);
      EXPECT_EQ(VxWavesVSplineContains(huge, 1e29f, -1e29f), 1);
    }
    VxClumpDestroy(&clump);
    VxWavesVSplineFreeAll();
  }
}

TEST_F(Water, AnOutlineWithAPointThatIsNotFiniteIsLeftOut) {
  // Beside a good square at height 2, a square over (20..28, 0..8) with one bad number.
  const datakit::WaterOutline good{{{0, 0, 0}, {8, 0, 0}, {8, 0, 8}, {0, 2, 8}}, {0, 0, 0}};
  const struct {
    const char* what;
    datakit::WaterOutline bad;
  } cases[] = {
      {"a level that is no number",
       {{{20, 0, 0}, {28, 0, 0}, {28, 0, 8}, {20, NAN, 8}}, {0, 0, 0}}},
      {"an x at infinity", {{{20, 0, 0}, {INFINITY, 0, 0}, {28, 0, 8}, {20, 5, 8}}, {0, 0, 0}}},
      {"a placement that is no number",
       {{{20, 0, 0}, {28, 0, 0}, {28, 0, 8}, {20, 5, 8}}, {0, NAN, 0}}},
  };
  for (const auto& c : cases) {
    Put("water.ob", datakit::ClumpFile(datakit::WaterRegionsFile({good, c.bad}, {})));
    VxClump* clump = VxClumpLoad("water.ob");
    ASSERT_NE(clump, nullptr) << c.what;
    VxClumpUpdate(clump);
    plat::LogCaptureBegin();
    ASSERT_EQ(VxWavesFindVSplines(), 1) << c.what;
    bool reported = false;
    for (const std::string& m : plat::LogCaptured())
      reported = reported || m.find("with a point that is not a finite number") != m.npos;
    EXPECT_TRUE(reported) << c.what;
    ASSERT_NE(VxWavesVSplineFirst(), nullptr) << c.what;
    EXPECT_EQ(VxWavesVSplineFirst()->next, nullptr) << c.what;
    EXPECT_EQ(VxWavesVSplineFirst()->level, 2.0f) << c.what;
    // A sector over the bad region's edge at z = 0 is not water at no height: there is none.
    // (A number that is not finite spreads through the placement to all three coordinates of
    // its point, and the crossing test took a corner below that edge for inside.)
    VxBBox area{{40, 0, 40}, {-40, 0, -40}};
    ASSERT_EQ(VxWavesVSplineSelect(&area), 1) << c.what;
    VxBBox inBad{{25, 0, 1}, {23, 0, -1}};
    float level = -9.0f;
    EXPECT_EQ(VxWavesVSplineFindLevel(&inBad, &level), 0) << c.what;
    EXPECT_EQ(level, 2.0f) << c.what;
    VxBBox inGood{{5, 0, 5}, {3, 0, 3}};
    EXPECT_EQ(VxWavesVSplineFindLevel(&inGood, &level), 1) << c.what;
    EXPECT_EQ(level, 2.0f) << c.what;
    VxClumpDestroy(&clump);
    VxWavesVSplineFreeAll();
  }
}

TEST_F(Water, ADrawRunsItsStagesShadesAndGivesTheSunItsFunctionBack) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  gSunFrame = Sun();
  VxLightRoutine before = nullptr;
  VxLightGetFunction(gSunFrame, &before);
  ASSERT_EQ(VxWavesAddModifier("stage 0", WatchStage0, 0), 1);
  ASSERT_EQ(VxWavesAddModifier("stage 1", WatchStage1, 1), 1);
  VxFrame* camera = Camera({0, 10, -40}, {0, -1, 1});
  Frame(d, camera);
  // Stage 0 before any shading or drawing, stage 1 after shading with the sun handed over,
  // then the sectors and the far water, then the drawn message.
  std::vector<std::pair<uint32_t, uint32_t>> order;
  for (const Seen& s : gSeen) order.push_back({s.message, s.stage});
  ASSERT_EQ(order, (std::vector<std::pair<uint32_t, uint32_t>>{{vxWAVES_STEPPED, 0},
                                                               {vxWAVES_STEPPED, 1},
                                                               {vxWAVES_STAGE, 0},
                                                               {vxWAVES_STAGE, 1},
                                                               {vxWAVES_DRAWN, 0},
                                                               {vxWAVES_DRAWN, 1}}));
  EXPECT_EQ(gSeen[2].batches, 0u);
  EXPECT_EQ(gSeen[2].sun, gSunFrame);
  EXPECT_EQ(gSeen[2].sunFunction, before);
  EXPECT_EQ(gSeen[2].shade & 0xFFFFFF, 0u);  // not shaded yet
  EXPECT_EQ(gSeen[3].batches, 0u);
  EXPECT_EQ(gSeen[3].sun, nullptr);
  EXPECT_EQ(gSeen[3].sunFunction, VxWavesLightFunction);
  // The game's ambient of 1.0 gives full grey everywhere; the alpha byte stays.
  EXPECT_EQ(gSeen[3].shade & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(gSeen[3].shade >> 24, gSeen[2].shade >> 24);
  // Every sector of the draw list and the far water, a batch each; the camera sees part of
  // the water.
  size_t listed = 0;
  for (const VxWavesSector* s = d->drawn; s; s = s->nextDrawn) ++listed;
  EXPECT_GT(listed, 0u);
  EXPECT_LT(listed, size_t(d->sectorCount));
  EXPECT_EQ(gSeen[4].batches, listed + 1);
  VxLightFrame* sun = nullptr;
  VxLightGetSun(&sun);
  EXPECT_EQ(sun, gSunFrame);
  VxLightRoutine after = VxWavesLightFunction;
  VxLightGetFunction(gSunFrame, &after);
  EXPECT_EQ(after, before);
  // Only the sectors drawn had their vertices shaded and their meshes refreshed.
  uint32_t used = 0;
  for (uint32_t i = 0; i < d->surface.vertexCount; ++i) used += d->surface.vertices[i].inUse;
  EXPECT_GT(used, 0u);
  EXPECT_LT(used, d->surface.vertexCount);
  for (const VxWavesSector* s = d->drawn; s; s = s->nextDrawn) {
    const VxMesh& m = s->geometry->meshes[0];
    for (uint32_t i = 0; i < s->refCount; ++i) {
      const VxWavesVertex* v = s->refs[i].vertex;
      ASSERT_EQ(m.positions[i].y, v->surfaceHeight);
      ASSERT_EQ(m.texChannels[0][i].u, v->u);
      ASSERT_EQ(m.normals[i].y, v->normal.y);
    }
  }
  // A camera looking away from the water draws no sector, but the heights, the stages and
  // the drawn message still come.
  gSeen.clear();
  rec->batches.clear();
  VxFrame* sky = Camera({0, 10, -40}, {0, 1, 0.01f});
  Frame(d, sky);
  ASSERT_EQ(gSeen.size(), 6u);
  EXPECT_EQ(gSeen[4].batches, 0u);
}

TEST_F(Water, ShadingFollowsTheSlopeAndTheLight) {
  VxWavesParams p = GameParams();
  p.ambient = 0.2f;
  p.diffuse = 0.8f;
  VxWavesData* d = Build(p);
  ASSERT_NE(d, nullptr);
  // The ramp: the ambient up to t = 0, then t x diffuse on top, at most white.
  EXPECT_EQ(d->ramp[0], 51u * 0x010101u);
  EXPECT_EQ(d->ramp[127], 51u * 0x010101u);
  EXPECT_EQ(d->ramp[255], 255u * 0x010101u);
  EXPECT_FLOAT_EQ(d->rampScale, 115.90909f);
  // The normal table: flat at (0, 0), the slope limit in the last row and column.
  const VxWavesNormalEntry& flat = d->normalTable[0];
  EXPECT_EQ(flat.normal.y, 1.0f);
  EXPECT_EQ(flat.du, 0.0f);
  const VxWavesNormalEntry& steep = d->normalTable[63 * 64 + 63];
  const float len = std::sqrt(0.2f * 0.2f * 2 + 16.0f);
  EXPECT_NEAR(steep.normal.x, 0.2f / len, 1e-6f);
  EXPECT_NEAR(steep.shadeNormal.x, 16.0f / std::sqrt(16.0f * 16.0f * 2 + 16.0f), 1e-6f);
  EXPECT_NEAR(steep.dv, 0.1f * 8.0f * steep.normal.z, 1e-6f);  // f held at 0.1
  // A slope beyond the limit uses the table's last column, its sign that of the slope.
  VxFrame* camera = Camera({0, 10, -40}, {0, -1, 1});
  ASSERT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
  ASSERT_EQ(VxCameraActivate(camera), 1);
  VxWavesUpdate(d, &camera->world.pos, 40);
  for (auto& cell : d->sim.cells) cell.height = 0.0f;  // flat water
  VxWavesDraw(d);
  const uint32_t n = d->side, h = d->half;
  VxWavesVertex* v = d->surface.indexBuffer[h * n + h];
  ASSERT_TRUE(v->inUse);
  EXPECT_EQ(v->normal.x, 0.0f);
  EXPECT_EQ(v->normal.y, 1.0f);
  // Flat water lit from the light's elevation: ramp[(sin 70 + 1.1) x scale].
  const uint32_t index = uint32_t((std::sin(70.0f * 0.017452778f) + 1.1f) * 115.90909f);
  EXPECT_EQ(v->colour & 0xFFFFFF, d->ramp[index]);
  // Higher on the left by more than the slope limit: the table's last column, the normal
  // leaning to +x, and a brighter or darker shade than flat water.
  ASSERT_EQ(VxWavesAddModifier(
                "tilt",
                [](VxWavesSurface* s, uint32_t m, void*, void*) -> uint32_t {
                  if (m != vxWAVES_STAGE) return 1;
                  const uint32_t n = s->side, h = (n - 1) / 2;
                  VxWavesVertex* v = s->indexBuffer[h * n + h];
                  (v + v->left)->simHeight = 0.5f;
                  return 1;
                },
                0),
            1);
  VxWavesDraw(d);
  EXPECT_FLOAT_EQ(v->normal.x, d->normalTable[63].normal.x);
  EXPECT_GT(v->normal.x, 0.0f);
  EXPECT_EQ(v->normal.z, 0.0f);
  EXPECT_NE(v->colour & 0xFFFFFF, d->ramp[index]);
  EXPECT_FLOAT_EQ(v->u,
                  d->normalTable[63].du + d->surface.textureCoordinates[h] + d->textureOffsetU);
  VxCameraDeactivate();
  VxHLDEndScene(driver);
}

TEST_F(Water, BufferAccessesStayWithinTheirCounts) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(VxWavesVertexCount(d), d->surface.vertexCount);
  uint32_t placed = 0;
  for (uint32_t i = 0; i < d->side * d->side; ++i) placed += d->surface.indexBuffer[i] != nullptr;
  EXPECT_EQ(placed, d->surface.vertexCount);
  // Neighbour offsets that leave the main buffer are taken as the vertex itself.
  VxWavesVertex* v = d->surface.indexBuffer[d->half * d->side + d->half];
  v->left = v->above = -30000;
  v->right = v->below = 30000;
  VxFrame* camera = Camera({0, 10, -40}, {0, -1, 1});
  ASSERT_EQ(VxHLDBeginScene(driver, nullptr, 0), 1u);
  ASSERT_EQ(VxCameraActivate(camera), 1);
  VxWavesUpdate(d, &camera->world.pos, 40);
  VxWavesDraw(d);
  VxCameraDeactivate();
  VxHLDEndScene(driver);
  ASSERT_TRUE(v->inUse);
  EXPECT_EQ(v->normal.x, 0.0f);
  EXPECT_EQ(v->normal.z, 0.0f);
  // The light routine adds the shade to no more colours than the sector has or the target
  // holds.
  const VxWavesSector* s = d->sectors;
  for (uint32_t i = 0; i < s->refCount; ++i) s->refs[i].vertex->colour = 0xFF010203u;
  for (uint32_t count : {s->refCount + 8, s->refCount - 3}) {
    std::vector<uint32_t> out(s->refCount + 16, 0x10000000u);
    VxLightTarget target{count, out.data(), 4};
    VxWavesSetLitSector(s);
    EXPECT_EQ(VxWavesLightFunction(nullptr, nullptr, &target), 1);
    const uint32_t written = std::min(count, s->refCount);
    for (uint32_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], i < written ? 0x10010203u : 0x10000000u) << count << " " << i;
  }
  VxWavesSetLitSector(nullptr);
  std::vector<uint32_t> out(4, 7u);
  VxLightTarget target{4, out.data(), 4};
  EXPECT_EQ(VxWavesLightFunction(nullptr, nullptr, &target), 1);  // no sector: nothing added
  EXPECT_EQ(out[0], 7u);
}

TEST_F(Water, SectorsAreDrawnOnlyInsideRegionsAtTheirLevel) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  VxFrame* camera = Camera({0, 10, -40}, {0, -1, 1});
  auto drawnSectors = [&] {
    std::vector<const VxWavesSector*> out;
    for (const VxWavesSector* s = d->drawn; s; s = s->nextDrawn) out.push_back(s);
    return out;
  };
  Frame(d, camera);
  const size_t everywhere = drawnSectors().size();
  // A region in the right half of the view, at height 2.
  const VxVector square[4] = {{0, 2, -50}, {40, 2, -50}, {40, 2, -10}, {0, 2, -10}};
  ASSERT_EQ(VxWavesVSplineCreate(4, square, sizeof(VxVector), nullptr), 1);
  Frame(d, camera);
  const auto inside = drawnSectors();
  EXPECT_GT(inside.size(), 0u);
  EXPECT_LT(inside.size(), everywhere);
  const VxWavesVSpline* region = VxWavesVSplineFirst();
  for (const VxWavesSector* s : inside) {
    const VxBoundingVolume& b = s->geometry->bounds;
    const float x0 = b.min.x + d->centre.x, x1 = b.max.x + d->centre.x;
    const float z0 = b.min.z + d->centre.z, z1 = b.max.z + d->centre.z;
    const int corners =
        VxWavesVSplineContains(region, z0, x0) + VxWavesVSplineContains(region, z1, x0) +
        VxWavesVSplineContains(region, z0, x1) + VxWavesVSplineContains(region, z1, x1);
    EXPECT_GT(corners, 0) << x0 << "," << z0;
    EXPECT_EQ(s->level, 2.0f);
  }
}

// The height query follows the triangles the sectors draw: at points all over the grid it
// gives the drawn mesh's height (offset terms and simulated heights, before the amplitude
// profile) on the base level, fringes and ring edges included.
TEST_F(Water, TheHeightQueryFollowsTheDrawnTriangles) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  VxVector origin{0, 0, 0};
  VxWavesUpdate(d, &origin, 0);
  uint32_t x = 777;
  for (uint32_t i = 0; i < d->surface.vertexCount; ++i) {
    x = x * 1664525u + 1013904223u;
    d->surface.vertices[i].simHeight = float(x >> 8) / float(1u << 24) - 0.5f;
  }
  struct Tri {
    float x[3], z[3], h[3];
    float minX, maxX, minZ, maxZ;
  };
  std::vector<Tri> tris;
  for (const VxWavesSector* s = d->sectors; s; s = s->next) {
    for (uint32_t t = 0; t < s->triangleCount; ++t) {
      Tri tr{};
      for (int k = 0; k < 3; ++k) {
        const VxWavesSectorRef& r = s->refs[s->triangles[3 * t + k]];
        tr.x[k] = d->surface.coordinates[r.column] + d->centre.x;
        tr.z[k] = d->surface.coordinates[r.row] + d->centre.z;
        tr.h[k] = r.vertex->offsetTerm + r.vertex->simHeight;
      }
      tr.minX = std::min({tr.x[0], tr.x[1], tr.x[2]});
      tr.maxX = std::max({tr.x[0], tr.x[1], tr.x[2]});
      tr.minZ = std::min({tr.z[0], tr.z[1], tr.z[2]});
      tr.maxZ = std::max({tr.z[0], tr.z[1], tr.z[2]});
      tris.push_back(tr);
    }
  }
  const float lo = d->surface.coordinates[0] + 0.05f, hi = d->surface.coordinates[d->side - 2];
  uint32_t checked = 0;
  for (float pz = lo; pz < hi; pz += 1.37f) {
    for (float px = lo; px < hi; px += 1.13f) {
      const Tri* in = nullptr;
      float w[3] = {};
      for (const Tri& t : tris) {
        if (px < t.minX || px > t.maxX || pz < t.minZ || pz > t.maxZ) continue;
        const float det =
            (t.x[1] - t.x[0]) * (t.z[2] - t.z[0]) - (t.x[2] - t.x[0]) * (t.z[1] - t.z[0]);
        const float b =
            ((px - t.x[0]) * (t.z[2] - t.z[0]) - (t.x[2] - t.x[0]) * (pz - t.z[0])) / det;
        const float c =
            ((t.x[1] - t.x[0]) * (pz - t.z[0]) - (px - t.x[0]) * (t.z[1] - t.z[0])) / det;
        if (b < -1e-5f || c < -1e-5f || b + c > 1 + 1e-5f) continue;
        in = &t;
        w[0] = 1 - b - c;
        w[1] = b;
        w[2] = c;
        break;
      }
      ASSERT_NE(in, nullptr) << px << "," << pz;  // no holes
      const float drawn = d->baseLevel + w[0] * in->h[0] + w[1] * in->h[1] + w[2] * in->h[2];
      VxVector p{px, 0, pz};
      float h = 0;
      ASSERT_EQ(VxWavesHeightAt(d, &p, &h, nullptr), 1);
      ASSERT_NEAR(h, drawn, 2e-4f) << px << "," << pz;
      ++checked;
    }
  }
  EXPECT_GT(checked, 5000u);
}

// Inside a region the water is drawn at the region's level: the height query answers from
// the level each drawn sector was drawn at, and the base level where no sector is drawn.
TEST_F(Water, TheHeightQueryStandsOnTheLevelTheSectorIsDrawnAt) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  const VxVector square[4] = {{0, 2, -50}, {40, 2, -50}, {40, 2, -10}, {0, 2, -10}};
  ASSERT_EQ(VxWavesVSplineCreate(4, square, sizeof(VxVector), nullptr), 1);
  Frame(d, Camera({0, 10, -40}, {0, -1, 1}));
  ASSERT_NE(d->drawn, nullptr);
  // The drawn height of (px, pz) in the sector's triangles: its level plus the mesh's terms.
  auto drawnHeight = [&](const VxWavesSector* s, float level, float px, float pz, float* out) {
    for (uint32_t t = 0; t < s->triangleCount; ++t) {
      float x[3], z[3], h[3];
      for (int k = 0; k < 3; ++k) {
        const VxWavesSectorRef& r = s->refs[s->triangles[3 * t + k]];
        x[k] = d->surface.coordinates[r.column] + d->centre.x;
        z[k] = d->surface.coordinates[r.row] + d->centre.z;
        h[k] = r.vertex->offsetTerm + r.vertex->simHeight;
      }
      const float det = (x[1] - x[0]) * (z[2] - z[0]) - (x[2] - x[0]) * (z[1] - z[0]);
      const float b = ((px - x[0]) * (z[2] - z[0]) - (x[2] - x[0]) * (pz - z[0])) / det;
      const float c = ((x[1] - x[0]) * (pz - z[0]) - (px - x[0]) * (z[1] - z[0])) / det;
      if (b < -1e-5f || c < -1e-5f || b + c > 1 + 1e-5f) continue;
      *out = level + (1 - b - c) * h[0] + b * h[1] + c * h[2];
      return true;
    }
    return false;
  };
  auto centreOf = [&](const VxWavesSector* s) {
    const VxBoundingVolume& b = s->geometry->bounds;
    // A little off the middle, away from the cut of the middle cell.
    return VxVector{(b.min.x + b.max.x) / 2 + d->centre.x + 0.3f, 0,
                    (b.min.z + b.max.z) / 2 + d->centre.z + 0.7f};
  };
  uint32_t inside = 0, outside = 0;
  std::vector<const VxWavesSector*> drawn;
  for (const VxWavesSector* s = d->drawn; s; s = s->nextDrawn) drawn.push_back(s);
  for (const VxWavesSector* s = d->sectors; s; s = s->next) {
    const bool isDrawn = std::find(drawn.begin(), drawn.end(), s) != drawn.end();
    const VxVector p = centreOf(s);
    // Sectors with a corner in the region but not seen by the camera are left out.
    const VxBoundingVolume& b = s->geometry->bounds;
    const float x0 = b.min.x + d->centre.x, x1 = b.max.x + d->centre.x;
    const float z0 = b.min.z + d->centre.z, z1 = b.max.z + d->centre.z;
    const VxWavesVSpline* region = VxWavesVSplineFirst();
    if (!isDrawn &&
        (VxWavesVSplineContains(region, z0, x0) || VxWavesVSplineContains(region, z1, x0) ||
         VxWavesVSplineContains(region, z0, x1) || VxWavesVSplineContains(region, z1, x1)))
      continue;
    float expected = 0, h = 0;
    ASSERT_TRUE(drawnHeight(s, isDrawn ? s->level : d->baseLevel, p.x, p.z, &expected));
    ASSERT_EQ(VxWavesHeightAt(d, &p, &h, nullptr), 1);
    EXPECT_NEAR(h, expected, 2e-4f) << p.x << "," << p.z << (isDrawn ? " drawn" : "");
    (isDrawn ? inside : outside) += 1;
    if (isDrawn) {
      EXPECT_EQ(s->level, 2.0f);
    }
  }
  EXPECT_GT(inside, 0u);
  EXPECT_GT(outside, 0u);
}
