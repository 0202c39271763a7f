// The water's own effects over a water grid of the test's (33 vertices a side, 8 units a
// cell, every vertex present): the big waves' fronts, stop line and raising, the land-wave
// lines of a landscape of given triangles, the lowering under given wake triangles and the
// foam along shore splines, each driven through the waves kit's modifier messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/runtime/vxskeleton.h"
#include "engine/runtime/world/vxheightmap.h"
#include "engine/toolkits/water/vxwaves.h"
#include "game/race/water/zewbig.h"
#include "game/race/water/zewfoam.h"
#include "game/race/water/zewlnd.h"
#include "tests/game/course_effects.h"
#include "tests/game/course_fixture.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/landwaveswriters.h"
#include "tools/datakit/levelwriters.h"

namespace {

constexpr uint32_t kSide = 33;
constexpr float kCell = 8.0f;
constexpr float kHalf = 128.0f;  // 16 cells
constexpr float kLevel = -0.5f;

// A 256 x 1 grey picture: sample i is zero + i, so that the shape at t is t x height / 255.
datakit::Bytes Ramp(uint32_t width = 256, int zero = zeBIGWAVES_ZERO_LEVEL) {
  datakit::Bytes px;
  for (uint32_t i = 0; i < width; ++i) {
    const int v = zero + int(i) > 255 ? 255 : zero + int(i);
    for (int k = 0; k < 3; ++k) px.push_back(uint8_t(v));
  }
  return datakit::WriteBmp24(width, 1, px);
}

datakit::Bytes Flat(uint32_t side, uint8_t grey) {
  return datakit::WriteBmp24(side, side, datakit::Bytes(size_t(side) * side * 3, grey));
}

std::vector<uint32_t> gBuilt;  // message 0 as a later modifier sees it
uint32_t Probe(VxWavesSurface*, uint32_t message, void*, void*) {
  if (message == vxWAVES_BUILT) gBuilt.push_back(1);
  return 1;
}

std::vector<VxVector> gWake;
uint32_t Wake(VxVector* points, uint32_t capacity) {
  uint32_t n = 0;
  for (const VxVector& p : gWake)
    if (n < capacity) points[n++] = p;
  return n;
}

class ShoreWaves : public GameFolder {
 protected:
  void SetUp() override {
    GameFolder::SetUp();
    ASSERT_TRUE(coursefx::Open());
    ASSERT_EQ(VxHeightMapSystemOpen(), 1);  // the game's component table opens it
    ASSERT_EQ(VxWavesCourseOpen(), 1);
    vertices_.assign(kSide * kSide, VxWavesVertex{});
    index_.assign(kSide * kSide, nullptr);
    for (uint32_t r = 0; r < kSide; ++r)
      for (uint32_t c = 0; c < kSide; ++c) {
        VxWavesVertex& v = vertices_[r * kSide + c];
        v.column = int16_t(c);
        v.row = int16_t(r);
        v.normal = {0.0f, 1.0f, 0.0f};
        index_[r * kSide + c] = &v;
      }
    surface_.vertices = vertices_.data();
    surface_.vertexCount = kSide * kSide;
    surface_.indexBuffer = index_.data();
    surface_.accessBuffer = index_.data();
    surface_.side = kSide;
    surface_.cellSize = kCell;
    surface_.baseLevel = kLevel;
    surface_.centre = &centre_;
    Put("bwshape.bmp", Ramp());
    Put("bwcfoamf.bmp", Ramp(256, 0));
    Put("bwcfoam.bmp", Flat(8, 200));
    Put("swfoam.bmp", Flat(8, 220));
    gBuilt.clear();
    gWake.clear();
  }
  void CloseToolkits() override {
    Send(vxWAVES_DESTROYED);
    ZeWavesLoweringSetSource(nullptr);
    ZeLandWavesFree();
    VxObjectDestroyAll();
    VxTableListDestroyAll();
    VxWavesCourseClose();
    VxHeightMapSystemClose();
    coursefx::Close();
    GameFolder::CloseToolkits();
  }
  uint32_t Send(uint32_t message, void* a = nullptr, void* b = nullptr, uint32_t stage = 0) {
    return uint32_t(VxWavesCallModifiers(&surface_, message, a, b, stage));
  }
  void Step(uint32_t ms) { Send(vxWAVES_STEPPED, &ms); }
  // A new draw: the simulation's heights (flat here), then stage 0 and stage 1.
  void Draw() {
    for (VxWavesVertex& v : vertices_) v.surfaceHeight = v.simHeight = 0.0f;
    Send(vxWAVES_STAGE, nullptr, nullptr, 0);
    Send(vxWAVES_STAGE, nullptr, nullptr, 1);
    Send(vxWAVES_DRAWN);
  }
  VxWavesVertex& At(uint32_t column, uint32_t row) { return vertices_[row * kSide + column]; }
  void Course(const std::vector<std::vector<std::string>>& rows) {
    datakit::CsvWriter csv;
    for (auto r : rows) {
      r.resize(2);
      csv.Row(r);
    }
    LoadTable("course.csv", csv.Text());
  }
  void World(const std::vector<datakit::LandTriangle>& land,
             const std::vector<datakit::PathSpline>& splines = {}) {
    Put("land.ob", datakit::LandTrianglesWorldFile(land, splines));
    ASSERT_EQ(VxSkeletonLoadWorld("land.ob", 0), 1);
  }
  // Land crossing the water level over x and z within +-span: two triangles sloping from
  // y = -2 at z = -span up to 2 at z = +span.
  static std::vector<datakit::LandTriangle> Slope(float span) {
    return {{{{-span, -2, -span}, {span, -2, -span}, {span, 2, span}}},
            {{{-span, -2, -span}, {span, 2, span}, {-span, 2, span}}}};
  }
  static float Shape(float t) { return t * 2.5f / 255.0f; }
  // Log lines holding the text.
  static uint32_t Said(const std::string& text) {
    uint32_t n = 0;
    for (const auto& m : plat::LogCaptured()) n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  VxVector centre_{0.0f, kLevel, 0.0f};
  std::vector<VxWavesVertex> vertices_;
  std::vector<VxWavesVertex*> index_;
  VxWavesSurface surface_{};
};

// ---- big waves ----

// The course row and the pictures decide whether the waves run; a failed build says why and
// lets the modifiers after it build.
TEST_F(ShoreWaves, BigWavesRunOnlyWithAHeightAndTheirPictures) {
  struct Case {
    const char* what;
    const char* height;  // null: no section
    const char* drop;    // a file taken away
    bool wide;           // a shape picture of 255 x 1
    uint32_t active;
    const char* report;
  } cases[] = {
      {"the course's height", "2.5", nullptr, false, 1, nullptr},
      {"no section: the default", nullptr, nullptr, false, 1, nullptr},
      {"a height of 0", "0", nullptr, false, 0, nullptr},
      {"no shape picture", "2.5", "bwshape.bmp", false, 0,
       "Big waves: 'bwshape' not loaded, big waves off"},
      {"no foam profile", "2.5", "bwcfoamf.bmp", false, 0,
       "Big waves: 'bwcfoamf' not loaded, big waves off"},
      {"a shape of the wrong size", "2.5", nullptr, true, 0,
       "Big waves: 'bwshape' not loaded, big waves off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VxTableListDestroyAll();
    ASSERT_EQ(VxWavesCourseOpen(), 1);
    gBuilt.clear();
    const uint32_t before = c.report ? Said(c.report) : 0;
    if (c.height)
      Course({{"Big waves", "Yes"}, {"Big waves parameters"}, {"shape height", c.height}});
    else
      Course({{"Big waves", "Yes"}});
    if (c.drop) Put(c.drop, std::string());
    if (c.wide) Put("bwshape.bmp", Ramp(255));
    ASSERT_EQ(ZeBigWavesOpen(), 1);
    ASSERT_EQ(VxWavesAddModifier("probe", Probe, 0), 1);
    EXPECT_EQ(Send(vxWAVES_BUILT), 1u);
    EXPECT_EQ(gBuilt.size(), 1u) << "message 0 reaches the modifier after the big waves";
    EXPECT_EQ(ZeBigWavesIsActive(), c.active);
    if (c.report) {
      EXPECT_EQ(Said(c.report), before + 1);
    }
    Step(0);
    Draw();
    const VxVector behind{0.0f, 0.0f, 10.0f};
    if (c.active)
      EXPECT_FLOAT_EQ(ZeBigWavesGetHeight(&behind), Shape(51.0f));
    else
      EXPECT_EQ(ZeBigWavesGetHeight(&behind), 0.0f);
    Send(vxWAVES_DESTROYED);
    Put("bwshape.bmp", Ramp());
    Put("bwcfoamf.bmp", Ramp(256, 0));
  }
}

// Fronts travel 7 units a second towards -z and wrap by the grid's width: one that falls
// more than the wave length below the grid comes back in at the far side.
TEST_F(ShoreWaves, FrontsTravelAndWrapAroundTheGrid) {
  Course({{"Big waves parameters"}, {"shape height", "2.5"}});
  ASSERT_EQ(ZeBigWavesOpen(), 1);
  ASSERT_EQ(Send(vxWAVES_BUILT), 1u);
  Step(16);
  uint32_t count = 0;
  ZeBigWaveLine* lines = ZeBigWavesGetLines(&count);
  ASSERT_EQ(count, kSide);
  EXPECT_EQ(lines[0].front, 0.0f) << "the first step puts every front at the centre";
  struct Case {
    float before;
    uint32_t ms;
    float after;
  } cases[] = {
      {0.0f, 1000, -7.0f},
      {-178.5f, 0, -178.5f + 256.0f},   // below centre - 128 - 50
      {-177.5f, 0, -177.5f},            // not yet
      {-178.0f, 0, -178.0f},            // exactly at the limit stays
      {128.5f, 0, 128.5f - 256.0f},     // above centre + 128
      {-178.5f - 256.0f, 0, -178.5f + 256.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    lines = ZeBigWavesGetLines(&count);
    lines[3].front = c.before;
    Step(c.ms);
    EXPECT_FLOAT_EQ(ZeBigWavesGetLines(&count)[3].front, c.after);
  }
}

// The stop line of "StoppingSpline" over the land: a front on it is a full wave, 59 units
// beyond it 1/60 of one, 61 beyond none; the height query and the drawn water agree.
TEST_F(ShoreWaves, WavesDieOutBeyondTheStopLine) {
  World(Slope(150.0f), {{"StoppingSpline", {{-300, 0, 20}, {300, 0, 20}}, 0}});
  ASSERT_EQ(ZeLandWavesBuild(kLevel), 1);
  Course({{"Big waves parameters"}, {"shape height", "2.5"}});
  ASSERT_EQ(ZeBigWavesOpen(), 1);
  ASSERT_EQ(Send(vxWAVES_BUILT), 1u);
  Step(0);
  const ZeBigWavesStopTable* table = ZeBigWavesGetStopTable();
  ASSERT_GT(table->count, 0u);
  // The land box reaches x = -151: int(-151 / 8) - 1 = -19 cells.
  EXPECT_FLOAT_EQ(table->x0, -152.0f);
  EXPECT_EQ(table->count, 39u);
  for (uint32_t i = 0; i < table->count; ++i) EXPECT_FLOAT_EQ(table->stops[i], 20.0f) << i;
  struct Case {
    uint32_t column;
    float front;
    uint32_t state;
    float fade;
  } cases[] = {
      {4, 20.0f, zeBIGWAVE_FULL, 1.0f},
      {10, 21.0f, zeBIGWAVE_FULL, 1.0f},
      {20, 20.0f - 59.0f, zeBIGWAVE_FADING, 1.0f / 60.0f},
      {26, 20.0f - 61.0f, zeBIGWAVE_NONE, 0.0f},
  };
  uint32_t count = 0;
  for (const Case& c : cases) ZeBigWavesGetLines(&count)[c.column].front = c.front;
  Step(0);
  Draw();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const ZeBigWaveLine& l = ZeBigWavesGetLines(&count)[c.column];
    EXPECT_EQ(l.state, c.state);
    const float x = -kHalf + float(c.column) * kCell;
    const VxVector behind{x, 0.0f, c.front + 10.0f};
    EXPECT_NEAR(ZeBigWavesGetHeight(&behind), Shape(51.0f) * c.fade, 1e-6f);
    const VxVector ahead{x, 0.0f, c.front - 1.0f}, beyond{x, 0.0f, c.front + 50.0f};
    EXPECT_EQ(ZeBigWavesGetHeight(&ahead), 0.0f);
    EXPECT_EQ(ZeBigWavesGetHeight(&beyond), 0.0f);
    // The first row behind the front and the one after it, raised in both heights.
    const float d = c.front + kHalf;
    const uint32_t row = uint32_t(d / kCell) + 1;
    const float t = (float(row) * kCell - d) * 255.0f / 50.0f;
    EXPECT_NEAR(At(c.column, row).surfaceHeight, Shape(t) * c.fade, 1e-5f);
    EXPECT_NEAR(At(c.column, row).simHeight, Shape(t) * c.fade, 1e-5f);
    EXPECT_NEAR(At(c.column, row + 1).surfaceHeight, Shape(t + 255.0f / 50.0f * kCell) * c.fade,
                1e-5f);
    EXPECT_EQ(At(c.column, row - 1).surfaceHeight, 0.0f) << "ahead of the front";
  }
  const VxVector outside{kHalf + 1.0f, 0.0f, 30.0f};
  EXPECT_EQ(ZeBigWavesGetHeight(&outside), 0.0f) << "beyond the grid";
}

// Without a stop line every column is a full wave, said once; land that never crosses the
// water gives no table at all.
TEST_F(ShoreWaves, WithoutAStopLineOrLandEveryColumnIsAFullWave) {
  struct Case {
    const char* what;
    bool crossing;
    bool table;
    bool report;
  } cases[] = {
      {"land without a stop line", true, true, true},
      {"land above the water", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t before = Said("StoppingSpline");
    VxObjectDestroyAll();
    ASSERT_EQ(VxWavesCourseOpen(), 1);
    // The land lies east of the grid's middle, from x = 50 (its box from 49).
    if (c.crossing)
      World({{{{50, -2, -150}, {150, -2, -150}, {150, 2, 150}}},
             {{{50, -2, -150}, {150, 2, 150}, {50, 2, 150}}}});
    else
      World({{{{-100, 1, -100}, {100, 1, -100}, {0, 3, 100}}}});
    ASSERT_EQ(ZeLandWavesBuild(kLevel), 1);
    ASSERT_EQ(ZeBigWavesOpen(), 1);
    ASSERT_EQ(Send(vxWAVES_BUILT), 1u);
    Step(0);
    uint32_t count = 0;
    // Column 25 (x = 72) lies over the land's table: far beyond any stop the land could give.
    ZeBigWavesGetLines(&count)[25].front = -150.0f;
    Step(0);
    Step(0);
    EXPECT_EQ(ZeBigWavesGetStopTable()->count > 0, c.table);
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(ZeBigWavesGetLines(&count)[i].state, zeBIGWAVE_FULL);
    EXPECT_EQ(Said("StoppingSpline") - before, c.report ? 1u : 0u) << "said once";
    Send(vxWAVES_DESTROYED);
    ZeLandWavesFree();
  }
}

// A recentring by whole columns moves each line with its water; the lines no old line
// reaches repeat the nearest one copied.
TEST_F(ShoreWaves, TheColumnShiftCarriesTheLines) {
  ASSERT_EQ(ZeBigWavesOpen(), 1);
  ASSERT_EQ(Send(vxWAVES_BUILT), 1u);
  Step(0);
  struct Case {
    int32_t shift;
    std::vector<std::pair<uint32_t, uint32_t>> from;  // new line, old line
  } cases[] = {
      {-2, {{0, 2}, {10, 12}, {30, 32}, {31, 32}, {32, 32}}},
      {3, {{0, 0}, {2, 0}, {3, 0}, {4, 1}, {32, 29}}},
      {0, {{0, 0}, {32, 32}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    uint32_t count = 0;
    ZeBigWaveLine* lines = ZeBigWavesGetLines(&count);
    for (uint32_t i = 0; i < count; ++i) lines[i].front = float(i);
    int32_t rows = 0, columns = c.shift;
    Send(vxWAVES_RECENTRED, &columns, &rows);
    lines = ZeBigWavesGetLines(&count);
    for (const auto& [now, was] : c.from) EXPECT_EQ(lines[now].front, float(was)) << now;
  }
}

// ---- land-wave lines ----

TEST_F(ShoreWaves, ATriangleGivesALineOnlyWhenItCrossesTheLevel) {
  struct Case {
    const char* what;
    VxVector a, b, c;
    int lines;
  } cases[] = {
      {"all below", {0, -1, 0}, {2, -1, 0}, {0, -2, 2}, 0},
      {"none below", {0, 1, 0}, {2, 1, 0}, {0, 2, 2}, 0},
      {"one vertex on the level, the others above", {0, 0, 0}, {2, 1, 0}, {0, 1, 2}, 0},
      {"one vertex on the level, one below", {0, 0, 0}, {2, -1, 0}, {0, 1, 2}, 1},
      {"one below", {0, -1, 0}, {2, 1, 0}, {0, 1, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZeLandWavesLine line{};
    EXPECT_EQ(ZeLandWavesCutTriangle(&c.a, &c.b, &c.c, 0.0f, &line), c.lines);
  }
  // Edges 2-0, then 0-1: the first crossing is the first point.
  const VxVector a{0, -1, 0}, b{2, 1, 0}, c{0, 1, 2};
  ZeLandWavesLine line{};
  ASSERT_EQ(ZeLandWavesCutTriangle(&a, &b, &c, 0.0f, &line), 1);
  EXPECT_FLOAT_EQ(line.x0, 0.0f);
  EXPECT_FLOAT_EQ(line.z0, 1.0f);
  EXPECT_FLOAT_EQ(line.x1, 1.0f);
  EXPECT_FLOAT_EQ(line.z1, 0.0f);
  const float k = 1.0f / std::sqrt(3.0f);
  EXPECT_NEAR(line.normal.x, k, 1e-6f);
  EXPECT_NEAR(line.normal.y, -k, 1e-6f);
  EXPECT_NEAR(line.normal.z, k, 1e-6f);
}

TEST_F(ShoreWaves, TheLineSetHoldsTheLinesAndBoxesOfTheLandscape) {
  EXPECT_EQ(ZeLandWavesBuild(kLevel), 0) << "no landscape";
  EXPECT_TRUE(Logged("Land waves: no landscape"));
  World(Slope(100.0f));
  ASSERT_EQ(ZeLandWavesBuild(kLevel), 1);
  const ZeLandWavesLineSet* set = ZeLandWavesGetLineSet();
  ASSERT_EQ(set->built, 1u);
  ASSERT_EQ(set->count, 2u);
  ASSERT_NE(set->lines, nullptr);
  EXPECT_EQ(set->waterLevel, kLevel);
  // The sector's box is a unit around the triangles.
  EXPECT_FLOAT_EQ(set->landMinX, -101.0f);
  EXPECT_FLOAT_EQ(set->landMaxX, 101.0f);
  EXPECT_FLOAT_EQ(set->landMinZ, -101.0f);
  EXPECT_FLOAT_EQ(set->landMaxZ, 101.0f);
  // Both lines lie where the slope reaches -0.5: z = -25.
  EXPECT_FLOAT_EQ(set->lineMin.z, -25.0f);
  EXPECT_FLOAT_EQ(set->lineMax.z, -25.0f);
  // One line from the left side to the diagonal, the other from the diagonal to the right.
  EXPECT_FLOAT_EQ(set->lineMin.x, -100.0f);
  EXPECT_FLOAT_EQ(set->lineMax.x, 100.0f);
  EXPECT_EQ(set->lineMin.y, kLevel);
  ZeLandWavesFree();
  EXPECT_EQ(ZeLandWavesGetLineSet()->built, 0u);

  // The course worlds' flat ground lies above the water: an empty set.
  VxObjectDestroyAll();
  Put("flat.ob", datakit::CourseWorldFile({}));
  ASSERT_EQ(VxSkeletonLoadWorld("flat.ob", 0), 1);
  ASSERT_EQ(ZeLandWavesBuild(kLevel), 1);
  EXPECT_EQ(set->built, 1u);
  EXPECT_EQ(set->count, 0u);
  EXPECT_EQ(set->lines, nullptr);
  EXPECT_GT(set->landMinX, set->landMaxX) << "no land box";
}

// ---- lowering ----

TEST_F(ShoreWaves, TheWakeLowersTheGridPointsStrictlyInsideItsTriangles) {
  ASSERT_EQ(ZeWavesLoweringOpen(), 1);
  ZeWavesLoweringSetSource(Wake);
  // Grid points lie on multiples of 8 about the centre; vertex (16, 16) is the centre.
  struct Case {
    const char* what;
    std::vector<VxVector> wake;
    std::vector<std::pair<uint32_t, uint32_t>> lowered;  // column, row
    std::vector<std::pair<uint32_t, uint32_t>> kept;
    float centreX = 0.0f;
  } cases[] = {
      {"the centre strictly inside",
       {{-5, 0, -5}, {0, 0, 5}, {5, 0, -5}},
       {{16, 16}},
       {{17, 16}, {15, 16}, {16, 17}}},
      {"the centre and (17, 17) on an edge",
       {{-10, 0, -10}, {10, 0, 10}, {10, 0, -10}},
       {{17, 15}, {17, 16}, {16, 15}},
       {{16, 16}, {17, 17}}},
      {"next to the outer ring", {{115, 0, -5}, {120, 0, 5}, {125, 0, -5}}, {{31, 16}}, {}},
      {"reaching the outer ring", {{115, 0, -5}, {120, 0, 5}, {129, 0, -5}}, {}, {{31, 16}}},
      {"a grid moved along: the points are taken about its centre",
       {{75, 0, -5}, {80, 0, 5}, {85, 0, -5}},
       {{16, 16}},
       {{26, 16}},
       80.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gWake = c.wake;
    centre_ = {c.centreX, kLevel, 0.0f};
    Draw();
    for (const auto& [col, row] : c.lowered)
      EXPECT_FLOAT_EQ(At(col, row).surfaceHeight, -0.3f) << col << ", " << row;
    for (const auto& [col, row] : c.kept) EXPECT_EQ(At(col, row).surfaceHeight, 0.0f) << col << ", " << row;
    for (const auto& [col, row] : c.lowered) EXPECT_EQ(At(col, row).simHeight, 0.0f) << "the height query's value stays";
  }
}

// ---- shore foam ----

TEST_F(ShoreWaves, FoamBandsFollowTheirSplinesAndMirrorTheirTexture) {
  // A straight spline along +x: the band reaches 5 units to either side, strictly.
  const std::vector<VxVector> line = {{0, 0, 0}, {20, 0, 0}};
  struct Inside {
    float x, z;
    int inside;
  } points[] = {{10, 0, 1}, {10, 4.9f, 1}, {10, 5, 0}, {10, -5, 0}, {0, 0, 0}, {20, 0, 0}, {0.1f, 0, 1}};
  for (const Inside& p : points)
    EXPECT_EQ(ZeWavesFoamInsideBand(line.data(), 2, 0, p.x, p.z), p.inside) << p.x << ", " << p.z;
  // Distances: the perpendicular side positive, the nearest place's length along.
  const std::vector<VxVector> bend = {{0, 0, 0}, {20, 0, 0}, {20, 0, 20}};
  struct Distance {
    float x, z;
    float d, along;
  } distances[] = {{10, 3, 3, 10}, {10, -3, -3, 10}, {-4, 3, 5, 0}, {17, 10, 3, 30}, {25, 25, -7.0710678f, 40}};
  for (const Distance& p : distances) {
    float along = -1;
    EXPECT_NEAR(std::fabs(ZeWavesFoamDistance(bend.data(), 3, p.x, p.z, &along)), std::fabs(p.d), 1e-5f);
    EXPECT_NEAR(along, p.along, 1e-5f) << p.x << ", " << p.z;
  }
  EXPECT_LT(ZeWavesFoamDistance(bend.data(), 3, 10, 3, nullptr) *
                ZeWavesFoamDistance(bend.data(), 3, 10, -3, nullptr),
            0.0f)
      << "the two sides have opposite signs";
  struct U {
    float along, u;
  } us[] = {{0, 0}, {10, 0.5f}, {20, 1}, {30, 0.5f}, {40, 0}, {60, 1}, {85, 0.25f}};
  for (const U& u : us) EXPECT_NEAR(ZeWavesFoamAlongU(u.along), u.u, 1e-5f) << u.along;
}

// Splines are cut into elements of at least 20 units: 45 units make at most three.
TEST_F(ShoreWaves, FoamElementsCoverAtLeastTwentyUnits) {
  struct Case {
    float step;
    uint32_t elements;
  } cases[] = {{45, 1}, {22.5f, 2}, {15, 2}, {5, 3}, {1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    VxObjectDestroyAll();
    ASSERT_EQ(VxWavesCourseOpen(), 1);
    std::vector<std::array<float, 3>> points;
    // Off the grid's points, which would lie on the edges between two segments' bands.
    for (float x = 0; x <= 45.0f + 1e-3f; x += c.step) points.push_back({x - 19.5f, 0, 3});
    World(Slope(150.0f), {{"WavesFoamSpline", points, 0}});
    ASSERT_EQ(ZeWavesFoamOpen(), 1);
    ASSERT_EQ(Send(vxWAVES_BUILT), 1u);
    Step(0);
    const ZeWavesFoamStats st = ZeWavesFoamGetStats();
    EXPECT_EQ(st.built, 1u);
    EXPECT_EQ(st.splines, 1u);
    EXPECT_EQ(st.elements, c.elements);
    EXPECT_GT(st.vertices, 0u);
    Send(vxWAVES_DESTROYED);
  }
}

struct Seen {
  std::vector<VxVector> positions;
  std::vector<float> u, v, d, along;
};
void Collect(const VxVector* p, float u, float v, float d, float along, void* user) {
  auto* s = static_cast<Seen*>(user);
  s->positions.push_back(*p);
  s->u.push_back(u);
  s->v.push_back(v);
  s->d.push_back(d);
  s->along.push_back(along);
}

// The foam lies on the drawn water, lifted more away from the grid centre and where the
// waves run, and keeps its place when the grid recentres.
TEST_F(ShoreWaves, FoamRidesTheWaterAndFollowsTheGrid) {
  World(Slope(150.0f), {{"WavesFoamSpline", {{-40, 0, 0}, {40, 0, 0}}, 0}});
  ASSERT_EQ(ZeWavesFoamOpen(), 1);
  ASSERT_EQ(Send(vxWAVES_BUILT), 1u);
  Draw();
  EXPECT_EQ(ZeWavesFoamGetStats().built, 0u) << "built at the first step, not before";
  Step(0);
  ZeWavesFoamStats st = ZeWavesFoamGetStats();
  ASSERT_EQ(st.built, 1u);
  ASSERT_EQ(st.elements, 1u) << "one segment of 80 units";
  // Every grid vertex of |z| < 5 within the spline's reach is in; the cells around them too.
  EXPECT_GT(st.triangles, 0u);
  for (VxWavesVertex& v : vertices_) v.surfaceHeight = 0.25f;
  At(18, 16).simHeight = 0.0f;
  Send(vxWAVES_DRAWN);
  EXPECT_EQ(ZeWavesFoamGetStats().drawnMeshes, 1u);
  Seen seen;
  ZeWavesFoamForAllVertices(Collect, &seen);
  ASSERT_FALSE(seen.positions.empty());
  uint32_t found = 0;
  for (size_t i = 0; i < seen.positions.size(); ++i) {
    const VxVector& p = seen.positions[i];
    const float far = std::fmax(std::fabs(p.x), std::fabs(p.z)) / kCell;
    EXPECT_NEAR(p.y, kLevel + 0.25f + far / 16.0f * 0.3f + 0.1f, 1e-5f) << p.x << ", " << p.z;
    EXPECT_LE(std::fabs(p.z), 16.0f) << "within a cell of the band";
    struct Expect {
      float x, along, u;
    } const marks[] = {{-40, 0, 0}, {-16, 24, 0.8f}, {0, 40, 0}, {16, 56, 0.8f}};
    for (const Expect& m : marks)
      if (p.x == m.x && p.z == 0.0f) {
        ++found;
        EXPECT_NEAR(seen.along[i], m.along, 1e-5f);
        EXPECT_NEAR(seen.u[i], m.u, 1e-5f) << "1.2 mirrored, 2.8 modulo 2";
        EXPECT_NEAR(seen.v[i], 0.0f, 1e-6f);
      }
  }
  EXPECT_EQ(found, 4u) << "the start, on the band's edge, is a corner of a foamed cell";
  // A vertex in the waves rises by its foam value near the spline.
  At(18, 16).simHeight = 0.5f;
  Send(vxWAVES_DRAWN);
  seen = Seen{};
  ZeWavesFoamForAllVertices(Collect, &seen);
  for (size_t i = 0; i < seen.positions.size(); ++i)
    if (seen.positions[i].x == 16.0f && seen.positions[i].z == 0.0f) {
      EXPECT_NEAR(seen.positions[i].y, kLevel + 0.25f + 2.0f / 16.0f * 0.3f + 0.1f + 0.5f, 1e-5f);
    }
  // The grid moves a column along +x: the same world point now reads column 17.
  At(18, 16).simHeight = 0.0f;
  At(17, 16).surfaceHeight = 1.25f;
  centre_.x = 8.0f;
  int32_t columns = -1, rows = 0;
  Send(vxWAVES_RECENTRED, &columns, &rows);
  Send(vxWAVES_DRAWN);
  seen = Seen{};
  ZeWavesFoamForAllVertices(Collect, &seen);
  found = 0;
  for (size_t i = 0; i < seen.positions.size(); ++i)
    if (seen.positions[i].x == 16.0f && seen.positions[i].z == 0.0f) {
      ++found;
      EXPECT_NEAR(seen.positions[i].y, kLevel + 1.25f + 1.0f / 16.0f * 0.3f + 0.1f, 1e-5f);
    }
  EXPECT_EQ(found, 1u);
}

// Only splines named exactly "WavesFoamSpline" are foamed, every one of them; of several
// "StoppingSpline" frames the last the spline walk meets (newest first: the file's first)
// gives the stop line, whatever else the course holds.
TEST_F(ShoreWaves, EveryFoamSplineAndTheLastStopLineAreFound) {
  struct Case {
    const char* what;
    std::vector<datakit::PathSpline> splines;
    uint32_t foamed;
    float stop;  // -1: no stop line
  } cases[] = {
      {"none", {}, 0, -1},
      {"other names",
       {{"Border", {{-40, 0, 0}, {40, 0, 0}}, 0}, {"WavesFoamSpline2", {{-40, 0, 8}, {40, 0, 8}}, 0}},
       0, -1},
      {"two among others",
       {{"StoppingSpline", {{-300, 0, 30}, {300, 0, 30}}, 0},
        {"WavesFoamSpline", {{-40, 0, 0}, {40, 0, 0}}, 0},
        {"Border", {{-40, 0, 0}, {40, 0, 0}}, 0},
        {"WavesFoamSpline", {{-40, 0, 40}, {40, 0, 40}}, 0},
        {"StoppingSpline", {{-300, 0, 20}, {300, 0, 20}}, 0}},
       2, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VxObjectDestroyAll();
    ASSERT_EQ(VxWavesCourseOpen(), 1);
    World(Slope(150.0f), c.splines);
    ASSERT_EQ(ZeLandWavesBuild(kLevel), 1);
    ASSERT_EQ(ZeBigWavesOpen(), 1);
    ASSERT_EQ(ZeWavesFoamOpen(), 1);
    ASSERT_EQ(Send(vxWAVES_BUILT), 1u);
    Step(0);
    Send(vxWAVES_DRAWN);
    const ZeWavesFoamStats st = ZeWavesFoamGetStats();
    EXPECT_EQ(st.built, 1u);
    EXPECT_EQ(st.splines, c.foamed);
    EXPECT_EQ(st.drawnMeshes, c.foamed);
    const ZeBigWavesStopTable* table = ZeBigWavesGetStopTable();
    ASSERT_GT(table->count, 0u);
    EXPECT_EQ(table->stops[table->count / 2], c.stop < 0 ? -3.4e38f : c.stop);
    Send(vxWAVES_DESTROYED);
    ZeLandWavesFree();
  }
}

// A course without the big waves' shape: they stay off with the report, and the foam and the
// lowering registered after them still build and draw.
TEST_F(ShoreWaves, WithoutTheShapeTheFoamAndTheLoweringStillRun) {
  Put("bwshape.bmp", std::string());
  World(Slope(150.0f), {{"WavesFoamSpline", {{-40, 0, 0}, {40, 0, 0}}, 0}});
  ASSERT_EQ(ZeLandWavesBuild(kLevel), 1);
  ASSERT_EQ(ZeBigWavesOpen(), 1);
  ASSERT_EQ(ZeWavesFoamOpen(), 1);
  ASSERT_EQ(ZeWavesLoweringOpen(), 1);
  ZeWavesLoweringSetSource(Wake);
  gWake = {{-5, 0, -5}, {0, 0, 5}, {5, 0, -5}};
  EXPECT_EQ(Send(vxWAVES_BUILT), 1u);
  EXPECT_TRUE(Logged("Big waves: 'bwshape' not loaded, big waves off"));
  EXPECT_EQ(ZeBigWavesIsActive(), 0u);
  Step(20);
  Draw();
  EXPECT_EQ(ZeWavesFoamGetStats().built, 1u);
  EXPECT_GT(ZeWavesFoamGetStats().drawnMeshes, 0u);
  EXPECT_FLOAT_EQ(At(16, 16).surfaceHeight, -0.3f);
  const VxVector p{0, 0, 10};
  EXPECT_EQ(ZeBigWavesGetHeight(&p), 0.0f);
}

// A foam whose texture is missing is off with its report, and a later modifier still builds.
TEST_F(ShoreWaves, AFoamWithoutItsTextureLetsTheOthersBuild) {
  Put("swfoam.bmp", std::string());
  World(Slope(150.0f), {{"WavesFoamSpline", {{-40, 0, 0}, {40, 0, 0}}, 0}});
  ASSERT_EQ(ZeWavesFoamOpen(), 1);
  ASSERT_EQ(VxWavesAddModifier("probe", Probe, 1), 1);
  EXPECT_EQ(Send(vxWAVES_BUILT), 1u);
  EXPECT_EQ(gBuilt.size(), 1u);
  EXPECT_TRUE(Logged("Waves foam: 'swfoam' not made, waves foam off"));
  Step(0);
  Send(vxWAVES_DRAWN);
  EXPECT_EQ(ZeWavesFoamGetStats().built, 0u);
}

}  // namespace
