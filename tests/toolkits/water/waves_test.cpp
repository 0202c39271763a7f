// The water grid, recentring, the height query and the course's override of the settings.
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/vxpath.h"
#include "engine/core/vxtable.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tests/toolkits/water/waves_fixture.h"
#include "tools/datakit/csvwriter.h"

using wavestest::GameParams;
using wavestest::Waves;

namespace {

// Builds waters from the game's settings, usually recentres them on a camera, and compares grid,
// heights and offsets with values worked out by hand or read from the vertices. Simulated heights
// are often written straight into the vertices, so the height query can be checked without running
// the simulation. Until a water is recentred, and again while it is stale, the query answers the
// calm level, so tests that need real heights recentre or update first. Callbacks leave their
// findings in globals, which a test resets before use. The table tests write csv files to a
// temporary folder, load them and read them over the settings.
struct Shift {
  int32_t column, row;
  int calls;
};
Shift gShift;

uint32_t RecordShift(VxWavesSurface*, uint32_t message, void* a, void* b) {
  // The two pointers are read as column and row shifts for this message alone; other messages
  // leave the record untouched.
  if (message == vxWAVES_RECENTRED) {
    // The right side is evaluated before the assignment, so the old count is still there to be
    // raised by one.
    gShift = {*static_cast<int32_t*>(a), *static_cast<int32_t*>(b), gShift.calls + 1};
  }
  return 1;
}

// Queries with a y of 123, which must not affect the answer, and starts the result at -1000 so
// that a height left unwritten stands out. The query is expected to return 1 even for points off
// the grid.
float HeightAt(const VxWavesData* d, float x, float z, VxVector* normal = nullptr) {
  VxVector p{x, 123.0f, z};
  float h = -1000.0f;
  EXPECT_EQ(VxWavesHeightAt(d, &p, &h, normal), 1);
  return h;
}

// Deterministic pseudo-random heights for every vertex.
void ScrambleHeights(VxWavesData* d) {
  uint32_t x = 12345;
  for (uint32_t i = 0; i < d->surface.vertexCount; ++i) {
    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same heights on every
    // run.
    x = x * 1664525u + 1013904223u;
    // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^24 gives 0 up to but
    // not including 1, and the rest stretches that to -1..1.
    d->surface.vertices[i].simHeight = float(x >> 8) / float(1u << 24) * 2.0f - 1.0f;
  }
}

}  // namespace

// Besides the sizes, checks the two lookup buffers against each other: accessBuffer has a vertex
// for every grid position, indexBuffer only for positions where a vertex really lies.
TEST_F(Waves, GridSizesFollowTheRings) {
  // The half-width is the sum of the ring widths, 16 + 32 = 48, and the side 2 x 48 + 1 = 97. Ring
  // 0 has 33 x 33 = 1089 vertices. Ring 1, on every second position, has 49 x 49 less the 17 x 17
  // already covered, 2112, which makes 3201.
  const struct {
    const VxWavesRing* rings;
    uint32_t half, side, vertices;
  } cases[] = {{wavestest::kHighRings, 48, 97, 3201}, {wavestest::kLowRings, 36, 73, 1825}};
  for (auto& c : cases) {
    VxWavesParams p = GameParams();
    p.rings = c.rings;
    VxWavesData* d = Build(p);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->half, c.half);
    EXPECT_EQ(d->surface.side, c.side);
    EXPECT_EQ(d->surface.vertexCount, c.vertices);
    EXPECT_FLOAT_EQ(d->surface.coordinates[0], -float(c.half) * 2.0f);
    EXPECT_FLOAT_EQ(d->surface.coordinates[c.half], 0.0f);
    // Ten texture steps of 0.1.
    EXPECT_FLOAT_EQ(d->surface.textureCoordinates[10], 1.0f);
    const uint32_t n = c.side;
    for (uint32_t row = 0; row < n; ++row) {
      for (uint32_t column = 0; column < n; ++column) {
        const VxWavesVertex* v = d->surface.accessBuffer[row * n + column];
        ASSERT_NE(v, nullptr);
        // Ring r places its vertices 2^r positions apart, so rows and columns in ring 1 must be
        // even.
        const uint32_t step = 1u << v->ring;
        // At or before the position, on the vertex's own lattice.
        ASSERT_LE(uint32_t(v->row), row);
        ASSERT_LE(uint32_t(v->column), column);
        ASSERT_EQ(v->row % step, 0);
        ASSERT_EQ(v->column % step, 0);
        // A position with a vertex of its own must be answered by a vertex of that row, not by one
        // before it.
        if (d->surface.indexBuffer[row * n + column]) {
          ASSERT_EQ(v->row, int16_t(row));
        }
      }
    }
  }
}

// The offsets count vertices within the main buffer, so adding one to a vertex pointer must land
// on the neighbour. Ring 0 covers rows and columns 32 to 64 here; outside that only even positions
// hold vertices.
TEST_F(Waves, NeighbourOffsetsStepOnTheirRingAndWrapAtTheEdge) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  const uint32_t n = d->side;
  // Null where the position holds no vertex, so the places asked for below must be chosen on the
  // ring's lattice.
  auto at = [&](uint32_t row, uint32_t column) { return d->surface.indexBuffer[row * n + column]; };
  const VxWavesVertex* centre = at(48, 48);
  EXPECT_EQ(centre + centre->right, at(48, 49));
  EXPECT_EQ(centre + centre->below, at(49, 48));
  // On ring 0's edge the next place outwards belongs to ring 1 and holds no vertex.
  const VxWavesVertex* edge = at(64, 47);
  // Row 65, column 47 has no vertex, and an offset of 0 makes the vertex its own neighbour there.
  EXPECT_EQ(edge->ring, 0);
  EXPECT_EQ(edge->below, 0);
  EXPECT_NE(edge->above, 0);
  const VxWavesVertex* coarse = at(66, 40);
  EXPECT_EQ(coarse->ring, 1);
  // Two rows up is ring 0's edge: a coarse vertex links to the finer ring where the two lattices
  // meet.
  EXPECT_EQ(coarse + coarse->above, at(64, 40));
  EXPECT_EQ(coarse + coarse->right, at(66, 42));
  const VxWavesVertex* corner = at(0, 0);
  // On the outer border the neighbour is the vertex at the opposite end of the same row or column.
  EXPECT_EQ(corner + corner->left, at(0, 96));
  EXPECT_EQ(corner + corner->above, at(96, 0));
}

// A refused build shows as null from the fixture. Each bad set-up breaks one rule, and near
// relatives that must build stand beside them, so that a check made too strict fails as well.
TEST_F(Waves, RingSetUpsThatDoNotMeetOnTheLatticeAreRefused) {
  const VxWavesRing odd[2] = {{2, 2}, {3, 3}};  // ring 1 would start at an odd index
  const VxWavesRing wide[1] = {{128, 4}};       // 257 vertices a side
  const VxWavesRing empty[2] = {{4, 4}, {0, 8}};
  const VxWavesRing fits[3] = {{4, 4}, {4, 4}, {8, 8}};
  const VxWavesRing offStep[2] = {{4, 4}, {8, 3}};    // a sector width of 3 on a step of 2
  const VxWavesRing partBand[1] = {{6, 4}};           // a ring of one and a half bands
  const VxWavesRing offSide[2] = {{2, 1}, {8, 8}};    // sides of 8 along a covered width of 4
  const VxWavesRing tooWide[2] = {{64, 4}, {64, 8}};  // half-width 128
  // Too narrow only with far water, which starts five cells inside the edge; the table therefore
  // tries it with far water on and off.
  const VxWavesRing narrow[1] = {{4, 4}};             // half-width 4
  const VxWavesRing fine[1] = {{127, 1}};            // 64,516 sectors of one cell
  const VxWavesRing coarse[1] = {{120, 8}};           // 480 sectors
  const struct {
    const VxWavesRing* rings;
    uint32_t count;
    float cellSize;
    uint32_t farWater;
    bool built;
  } cases[] = {{odd, 2, 2.0f, 1, false},      {wide, 1, 2.0f, 1, false},
               {empty, 2, 2.0f, 1, false},    {fits, 3, 2.0f, 1, true},
               {fits, 3, 0.0f, 1, false},     {fits, 0, 2.0f, 1, false},
               {nullptr, 2, 2.0f, 1, false},  {offStep, 2, 2.0f, 1, false},
               {partBand, 1, 2.0f, 1, false}, {offSide, 2, 2.0f, 1, false},
               {tooWide, 2, 2.0f, 1, false},  {narrow, 1, 2.0f, 1, false},
               {narrow, 1, 2.0f, 0, true},    {wavestest::kLowRings, 2, 2.0f, 1, true},
               // Cells whose 128-cell square underflows or overflows a float.
               {fits, 3, 1e-30f, 1, false},   {fits, 3, 1e30f, 1, false},
               {fits, 3, 1e-6f, 1, true},     {fine, 1, 2.0f, 1, false},
               {coarse, 1, 2.0f, 1, true}};
  for (auto& c : cases) {
    VxWavesParams p = GameParams();
    p.rings = c.rings;
    p.ringCount = c.count;
    p.cellSize = c.cellSize;
    p.farWaterOn = c.farWater;
    EXPECT_EQ(Build(p) != nullptr, c.built) << c.count << " rings, cell " << c.cellSize;
  }
}

// Each case recentres a fresh water once to fix the centre, then once more with an offset given in
// cells, and checks the centre, the reported shift, the texture offsets and the simulation index
// tables.
TEST_F(Waves, RecentringInWholeCells) {
  ASSERT_EQ(VxWavesAddModifier("shift", RecordShift, 0), 1);
  const float s = 2.0f;
  // An offset of one cell either way moves nothing, as the first and sixth rows show. Moves of up
  // to 30 cells carry the texture offsets and index tables along; at 31 cells the centre moves and
  // the shift is still reported, but offsets and tables stay as they were.
  const struct {
    float cellsX, cellsZ;  // camera offset from the centre, in cells
    float movedX, movedZ;  // centre move, in cells
    bool rotated;          // texture offsets and index tables follow
    int calls;
  } cases[] = {
      {1.0f, -0.5f, 0, 0, false, 0},
      {2.0f, 0.5f, 2, 0, true, 1},
      {0.5f, 2.5f, 0, 2, true, 1},
      {-2.0f, 0.0f, -3, 0, true, 1},  // an exact negative multiple rounds one lower
      {-1.0f, 0.0f, -2, 0, true, 1},
      {-0.5f, 0.0f, 0, 0, false, 0},
      {31.0f, 0.0f, 31, 0, false, 1},
      {0.0f, -30.5f, 0, -31, false, 1},
      {30.5f, 3.0f, 30, 3, true, 1},
  };
  for (auto& c : cases) {
    VxWavesData* d = Build(GameParams());
    ASSERT_NE(d, nullptr);
    VxVector first{10.0f, 5.0f, -20.0f};
    VxWavesRecentre(d, &first);
    EXPECT_EQ(d->built, 1u);
    EXPECT_EQ(d->stale, 0u);
    EXPECT_EQ(d->centre.y, -0.5f);
    // Set by hand so that the second recentring has to clear it, even in the cases where the
    // centre does not move.
    d->stale = 1;
    // Reset after the first recentring, so that only the second one is counted.
    gShift = {0, 0, 0};
    // The changed y must not reach the centre, whose height stays at the base level.
    VxVector cam{10.0f + c.cellsX * s, 7.0f, -20.0f + c.cellsZ * s};
    VxWavesRecentre(d, &cam);
    SCOPED_TRACE(std::to_string(c.cellsX) + ", " + std::to_string(c.cellsZ));
    EXPECT_EQ(d->stale, 0u);
    EXPECT_FLOAT_EQ(d->centre.x, 10.0f + c.movedX * s);
    EXPECT_FLOAT_EQ(d->centre.z, -20.0f + c.movedZ * s);
    EXPECT_EQ(gShift.calls, c.calls);
    if (c.calls) {
      // The shift is reported with the opposite sign to the centre's move: a centre going 2 cells
      // towards +x gives column -2.
      EXPECT_EQ(gShift.column, -int32_t(c.movedX));
      EXPECT_EQ(gShift.row, -int32_t(c.movedZ));
    }
    const float u = c.rotated ? c.movedX * 0.1f : 0.0f, v = c.rotated ? c.movedZ * 0.1f : 0.0f;
    EXPECT_FLOAT_EQ(d->textureOffsetU, u);
    EXPECT_FLOAT_EQ(d->textureOffsetV, v);
    const int32_t ox = c.rotated ? int32_t(c.movedX) : 0, oz = c.rotated ? int32_t(c.movedZ) : 0;
    // The tables repeat every 21 cells. C++ keeps the sign of a remainder, so 21 is added first: a
    // move of -3 gives 18. Row entries are already multiplied by 21, so a move of 2 rows gives 42,
    // and a cell is the plain sum of both entries.
    EXPECT_EQ(d->columnIndex[0], uint32_t(((ox % 21) + 21) % 21));
    EXPECT_EQ(d->rowIndex[0], uint32_t(((oz % 21) + 21) % 21) * 21);
    // Frees the water and drops it from the fixture's list, which would otherwise free it a second
    // time at close.
    VxWavesFreeData(d);
    built_.pop_back();
  }
}

TEST_F(Waves, AWorldPointKeepsItsSimulationCellWhenTheGridMoves) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  VxVector cam{0.0f, 0.0f, 0.0f};
  VxWavesRecentre(d, &cam);
  // Goes from a world point to its grid column and row relative to the current centre, then
  // through the index tables to the simulation cell.
  auto cellOf = [&](float x, float z) {
    int32_t c = VxWavesCellIndex(x - d->centre.x, 2.0f) + int32_t(d->half);
    int32_t r = VxWavesCellIndex(z - d->centre.z, 2.0f) + int32_t(d->half);
    return d->columnIndex[c] + d->rowIndex[r];
  };
  const uint32_t before = cellOf(13.0f, -7.0f);
  // The moves add up and stay below 31 cells, so the tables rotate each time. After the first, the
  // centre is 3 cells further on: the point at x = 13 goes from column 54 to 51, and the table's
  // rotation by 3 leads both to the same cell.
  const float moves[][2] = {{6.0f, 0.0f}, {-9.0f, 14.0f}, {-4.0f, -4.0f}};
  for (auto& m : moves) {
    cam.x += m[0];
    cam.z += m[1];
    VxWavesRecentre(d, &cam);
    EXPECT_EQ(cellOf(13.0f, -7.0f), before) << cam.x << "," << cam.z;
  }
}

TEST_F(Waves, HeightIsCalmUntilRecentredAndAfterStale) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  // Without these heights the calm answers below would prove nothing, since untouched water might
  // also lie at the base level.
  ScrambleHeights(d);
  VxVector n;
  EXPECT_EQ(HeightAt(d, 1.3f, 2.1f, &n), -0.5f);
  EXPECT_EQ(n.y, 1.0f);
  VxVector cam{0.0f, 0.0f, 0.0f};
  VxWavesRecentre(d, &cam);
  EXPECT_NE(HeightAt(d, 1.3f, 2.1f), -0.5f);
  d->stale = 1;
  EXPECT_EQ(HeightAt(d, 1.3f, 2.1f, &n), -0.5f);
  EXPECT_EQ(n.x, 0.0f);
  EXPECT_EQ(n.z, 0.0f);
  // No water at all.
  VxWavesSetCurrent(nullptr);
  float h = 5.0f;
  VxVector p{0.0f, 0.0f, 0.0f};
  // With no current water the query returns 0 and still overwrites the height with 0.
  EXPECT_EQ(VxWavesGetHeight(&p, &h, nullptr), 0);
  EXPECT_EQ(h, 0.0f);
}

TEST_F(Waves, HeightAtVerticesAndOffTheGrid) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  ScrambleHeights(d);
  VxVector cam{100.0f, 0.0f, -50.0f};
  VxWavesRecentre(d, &cam);
  VxWavesSetCurrent(d);
  const uint32_t n = d->side;
  // Pairs are row, then column, from both rings and their borders. Column 33 lies at an exact
  // negative multiple, so the query finds it in the cell before; the height at the shared edge
  // must be the same from there.
  const uint32_t places[][2] = {{48, 48}, {50, 33}, {64, 64}, {66, 40}, {2, 4}, {96, 8}, {32, 72}};
  for (auto& pl : places) {
    const VxWavesVertex* v = d->surface.indexBuffer[pl[0] * n + pl[1]];
    ASSERT_NE(v, nullptr);
    VxVector p{100.0f + d->surface.coordinates[pl[1]], 0.0f,
               -50.0f + d->surface.coordinates[pl[0]]};
    float h = 0.0f;
    EXPECT_EQ(VxWavesGetHeight(&p, &h, nullptr), 1);
    // The query adds the base level, the offset profile and the simulated height; the amplitude
    // profile plays no part in it.
    EXPECT_NEAR(h, -0.5f + v->offsetTerm + v->simHeight, 1e-5f) << pl[0] << "," << pl[1];
  }
  // Off the grid the answer is the corner vertex's profile height without its simulated part,
  // compared exactly, with an upright normal.
  const float outside = -0.5f + d->surface.accessBuffer[0]->offsetTerm;
  // The grid's first corner lies at an exact negative multiple, which rounds one cell lower.
  const float off[][2] = {
      {-96.0f, -96.0f}, {-96.01f, 0.0f}, {0.0f, 98.0f}, {500.0f, 500.0f}, {1e30f, -1e30f}};
  for (auto& o : off) {
    VxVector nrm;
    EXPECT_EQ(HeightAt(d, 100.0f + o[0], -50.0f + o[1], &nrm), outside) << o[0] << "," << o[1];
    EXPECT_EQ(nrm.y, 1.0f);
  }
  // The last band of the grid takes the edge's height.
  EXPECT_NEAR(HeightAt(d, 100.0f + 97.5f, -50.0f), HeightAt(d, 100.0f + 96.0f, -50.0f), 1e-5f);
}

// A plane is reproduced exactly by any triangulation, so a wrong vertex or weight in any cell, fan
// or ring shows up as a deviation from the formula.
TEST_F(Waves, ATiltedPlaneGivesOneHeightAndOneNormalEverywhere) {
  const VxWavesRing three[3] = {{4, 4}, {4, 4}, {8, 8}};
  const std::pair<const VxWavesRing*, uint32_t> grids[] = {
      {wavestest::kHighRings, 2}, {wavestest::kLowRings, 2}, {three, 3}};
  for (auto [rings, count] : grids) {
    VxWavesParams p = GameParams();
    p.rings = rings;
    p.ringCount = count;
    // Flattens the offset profile, which would otherwise bend the plane.
    p.rimOffset = 0.0f;
    VxWavesData* d = Build(p);
    ASSERT_NE(d, nullptr);
    VxVector cam{0.0f, 0.0f, 0.0f};
    VxWavesRecentre(d, &cam);
    const float a = 0.03f, b = -0.05f;
    for (uint32_t i = 0; i < d->surface.vertexCount; ++i) {
      VxWavesVertex& v = d->surface.vertices[i];
      ASSERT_EQ(v.offsetTerm, 0.0f);
      // The grid is centred on the origin, so grid coordinates are also world coordinates.
      v.simHeight = a * d->surface.coordinates[v.column] + b * d->surface.coordinates[v.row];
    }
    const float lim = float(d->half) * 2.0f;
    uint32_t checked = 0;
    // The odd starts and steps make the samples fall at changing places within the cells instead
    // of on the same few lines.
    for (float z = -lim + 0.37f; z < lim; z += 1.9f) {
      for (float x = -lim + 0.11f; x < lim; x += 0.7f) {
        VxVector nrm;
        float h = HeightAt(d, x, z, &nrm);
        ASSERT_NEAR(h, -0.5f + a * x + b * z, 1e-4f) << x << "," << z;
        // The normal is not of unit length: its y is the cell size of 2, and x and z are the
        // slopes times -2, here -0.06 and 0.10.
        ASSERT_NEAR(nrm.x, -a * 2.0f, 1e-5f) << x << "," << z;
        ASSERT_FLOAT_EQ(nrm.y, 2.0f);
        ASSERT_NEAR(nrm.z, -b * 2.0f, 1e-5f) << x << "," << z;
        ++checked;
      }
    }
    // Guards against loops that ran over nothing and so passed.
    EXPECT_GT(checked, 1000u);
    // Exactly on a cell's cut, and both sides of it, in the innermost ring.
    for (float t : {0.5f, 1.0f, 1.5f}) {
      // In the cell from (4, 6) to (6, 8) the cut runs where the two offsets add up to 2. With t =
      // 0.5 that is (4.5, 7.5), and the points 0.001 to each side fall into different triangles.
      VxVector n1, n2;
      HeightAt(d, 4.0f + t - 0.001f, 6.0f + 2.0f - t - 0.001f, &n1);
      HeightAt(d, 4.0f + t + 0.001f, 6.0f + 2.0f - t + 0.001f, &n2);
      EXPECT_NEAR(n1.x, n2.x, 1e-5f);
      EXPECT_NEAR(n1.z, n2.z, 1e-5f);
    }
  }
}

// Walks in tiny steps along chosen lines. Where two triangles disagree on their shared edge, the
// height jumps by far more than the slope allows for one step, which here is about 0.01.
TEST_F(Waves, HeightHasNoStepsAcrossCellsCutsAndRings) {
  const VxWavesRing three[3] = {{4, 4}, {4, 4}, {8, 8}};
  const struct {
    const VxWavesRing* rings;
    uint32_t count;
    std::vector<float> lines;
  } grids[] = {
      // Lines through ring 0, along its edges, through the fans between the rings, through
      // the coarse rings and their corners, along a cell's cut, near the outer edge.
      {wavestest::kHighRings,
       2,
       {0.3f, 31.0f, 32.0f, 33.0f, -32.0f, -33.5f, 35.0f, -40.2f, 70.0f, 95.9f}},
      {three, 3, {0.3f, 7.0f, 8.0f, 9.0f, -8.0f, -9.5f, 15.0f, 16.0f, 17.0f, -17.5f, 25.0f, 31.9f}},
  };
  for (auto& grid : grids) {
    VxWavesParams p = GameParams();
    p.rings = grid.rings;
    p.ringCount = grid.count;
    VxWavesData* d = Build(p);
    ASSERT_NE(d, nullptr);
    VxVector cam{3.0f, 0.0f, -1.0f};
    VxWavesRecentre(d, &cam);
    ScrambleHeights(d);  // heights in -1..1 on top of the offset profile
    // From just inside the grid's first corner, which lies at an exact negative multiple.
    const float lim = float(d->half) * 2.0f - 0.01f, step = 0.004f;
    // Within a triangle the slope stays below 2 / (half a cell of 2) plus the profile's.
    const float maxJump = 2.5f * step + 1e-4f;
    for (float fixed : grid.lines) {
      // Axis 0 runs along x with z fixed, axis 1 along z with x fixed.
      for (int axis = 0; axis < 2; ++axis) {
        float prev = 0.0f;
        float worst = 0.0f, where = 0.0f;
        for (float t = -lim; t < lim; t += step) {
          float x = axis ? fixed : t, z = axis ? t : fixed;
          float h = HeightAt(d, 3.0f + x, -1.0f + z);
          // The first sample has no predecessor, so it is not compared.
          if (t > -lim && std::fabs(h - prev) > worst) worst = std::fabs(h - prev), where = t;
          prev = h;
        }
        EXPECT_LE(worst, maxJump) << d->half << ": axis " << axis << " line " << fixed << " at "
                                  << where;
      }
    }
    // The diagonal crosses the corners of all rings. Both coordinates move at each step, hence
    // twice the allowance.
    float prev = HeightAt(d, 3.0f - lim, -1.0f - lim);
    for (float t = -lim + step; t < lim; t += step) {
      float h = HeightAt(d, 3.0f + t, -1.0f + t);
      ASSERT_LE(std::fabs(h - prev), 2.0f * maxJump) << d->half << ": " << t;
      prev = h;
    }
  }
}

// A query must not alter the water: asked twice it gives identical results, and only a further
// update and draw change the height.
TEST_F(Waves, TwoQueriesBetweenRendersAgree) {
  VxWavesData* d = Build(GameParams());
  ASSERT_NE(d, nullptr);
  VxVector cam{0.0f, 0.0f, 0.0f};
  VxWavesUpdate(d, &cam, 30);
  VxWavesDraw(d);
  VxVector n1, n2;
  float h1 = HeightAt(d, 5.3f, -7.7f, &n1), h2 = HeightAt(d, 5.3f, -7.7f, &n2);
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(n1.x, n2.x);
  VxWavesUpdate(d, &cam, 30);
  VxWavesDraw(d);
  EXPECT_NE(HeightAt(d, 5.3f, -7.7f), h1);
}

class WavesTable : public Waves {
 protected:
  // Opens the table system on top of the base fixture; TearDown closes the tables before the base
  // fixture closes the core they were opened on.
  void SetUp() override {
    Waves::SetUp();
    ASSERT_EQ(VxTableSystemOpen(), 1);
    ASSERT_EQ(VxTableListOpen(), 1);
    dir_ = MakeTempFolder("wavestable");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    // Absolute names are read only inside a search folder.
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_).c_str(), vxPATH_APPEND_LAST), 1);
  }
  void TearDown() override {
    VxPathRemove(plat::SystemToEnginePath(dir_).c_str());
    VxTableListClose();
    VxTableSystemClose();
    EXPECT_TRUE(RemoveTempFolder(dir_));
    Waves::TearDown();
  }
  // Tables are searched newest first: a later file of another name stands over the earlier.
  void Load(const datakit::CsvWriter& csv, const std::string& name = "course") {
    ASSERT_TRUE(csv.Save(dir_ + "/" + name + ".csv"));
    plat::PathCacheClear();
    ASSERT_EQ(VxTableLoadFile(plat::SystemToEnginePath(dir_ + "/" + name + ".csv").c_str()), 2);
  }
  std::string dir_;
};

// Rows are taken by their position below the section title, not by their labels. Each value is 100
// plus its row number, so a swapped pair of fields is noticed, and a fourteenth row of 999 must
// reach no field.
TEST_F(WavesTable, TheCourseSectionReplacesThirteenSettings) {
  datakit::CsvWriter csv;
  csv.Row({"Other section", "1"});
  csv.Row({"Basic waves parameters", ""});
  for (int i = 1; i <= 13; ++i) csv.Row({"row " + std::to_string(i), std::to_string(100 + i)});
  csv.Row({"after", "999"});
  Load(csv);
  VxWavesParams p = GameParams();
  ASSERT_EQ(VxWavesReadBasicParams(&p), 1);
  const struct {
    float VxWavesParams::*field;
    float value;
  } rows[] = {{&VxWavesParams::heightScale, 101},
              {&VxWavesParams::centreAlpha, 102},
              {&VxWavesParams::edgeAlpha, 103},
              {&VxWavesParams::alphaDistance, 104},
              {&VxWavesParams::farAlpha, 105},
              {&VxWavesParams::ambient, 106},
              {&VxWavesParams::diffuse, 107},
              {&VxWavesParams::normalExaggeration, 108},
              {&VxWavesParams::centreAmplitude, 109},
              {&VxWavesParams::rimAmplitude, 110},
              {&VxWavesParams::amplitudeMidWeight, 111},
              {&VxWavesParams::rimOffset, 112},
              {&VxWavesParams::rimOffsetMidFraction, 113}};
  for (auto& r : rows) EXPECT_EQ(p.*(r.field), r.value) << r.value;
  // Everything else stands.
  VxWavesParams g = GameParams();
  // Fields outside the thirteen, some of them close neighbours in meaning, must keep the game's
  // values.
  EXPECT_EQ(p.cellSize, g.cellSize);
  EXPECT_EQ(p.baseLevel, g.baseLevel);
  EXPECT_EQ(p.farDistance, g.farDistance);
  EXPECT_EQ(p.textureWobble, g.textureWobble);
  EXPECT_EQ(p.slopeLimit, g.slopeLimit);
  EXPECT_EQ(p.sourcesPerCell, g.sourcesPerCell);
}

// strtof reads "nan", "inf" and overflowing numbers; such a cell keeps the game's value, and
// the water built from the rest answers finite heights.
TEST_F(WavesTable, CellsThatAreNotFiniteKeepTheGameValues) {
  int n = 0;
  // 1e39 lies beyond the largest float, about 3.4e38, so it turns into infinity when read.
  for (const char* bad : {"nan", "inf", "-inf", "1e39", "-1e39", "NAN(0x1)"}) {
    datakit::CsvWriter csv;
    csv.Row({"Basic waves parameters", ""});
    for (int i = 1; i <= 13; ++i) csv.Row({"row " + std::to_string(i), bad});
    // A new name for each value puts the latest table in front of the earlier ones.
    Load(csv, "bad" + std::to_string(n++));
    VxWavesParams p = GameParams(), g = GameParams();
    ASSERT_EQ(VxWavesReadBasicParams(&p), 1);
    for (float VxWavesParams::*f :
         {&VxWavesParams::heightScale, &VxWavesParams::centreAlpha, &VxWavesParams::edgeAlpha,
          &VxWavesParams::alphaDistance, &VxWavesParams::farAlpha, &VxWavesParams::ambient,
          &VxWavesParams::diffuse, &VxWavesParams::normalExaggeration,
          &VxWavesParams::centreAmplitude, &VxWavesParams::rimAmplitude,
          &VxWavesParams::amplitudeMidWeight, &VxWavesParams::rimOffset,
          &VxWavesParams::rimOffsetMidFraction})
      EXPECT_EQ(p.*f, g.*f) << bad;
  }
  // One bad row among good ones: only that row keeps its value.
  datakit::CsvWriter csv;
  csv.Row({"Basic waves parameters", ""});
  csv.Row({"height", "inf"});
  // Row 10 is rimAmplitude and gets the nan; row 1, heightScale, already has the inf. The
  // remaining eleven take 0.5.
  for (int i = 2; i <= 13; ++i) csv.Row({"row " + std::to_string(i), i == 10 ? "nan" : "0.5"});
  Load(csv, "mixed");
  VxWavesParams p = GameParams();
  ASSERT_EQ(VxWavesReadBasicParams(&p), 1);
  EXPECT_EQ(p.heightScale, GameParams().heightScale);
  EXPECT_EQ(p.rimAmplitude, GameParams().rimAmplitude);
  EXPECT_EQ(p.centreAlpha, 0.5f);
  EXPECT_EQ(p.centreAmplitude, 0.5f);
  VxWavesData* d = Build(p);
  ASSERT_NE(d, nullptr);
  VxVector origin{0, 0, 0}, at{3.3f, 0, -7.1f};
  VxWavesRecentre(d, &origin);
  float h = 0;
  ASSERT_EQ(VxWavesHeightAt(d, &at, &h, nullptr), 1);
  EXPECT_TRUE(std::isfinite(h));
  for (uint32_t i = 0; i < d->surface.vertexCount; ++i)
    ASSERT_TRUE(std::isfinite(d->surface.vertices[i].amplitudeTerm)) << i;
}

TEST_F(WavesTable, WithoutTheSectionTheGameValuesStand) {
  datakit::CsvWriter csv;
  csv.Row({"Other section", "1"});
  Load(csv);
  VxWavesParams p = GameParams(), g = GameParams();
  // Returns 0 when the section is absent, leaving the params untouched.
  EXPECT_EQ(VxWavesReadBasicParams(&p), 0);
  EXPECT_EQ(p.heightScale, g.heightScale);
  EXPECT_EQ(p.rimOffsetMidFraction, g.rimOffsetMidFraction);
  EXPECT_EQ(p.farAlpha, g.farAlpha);
  // A short section sets what it has.
  datakit::CsvWriter shortCsv;
  shortCsv.Row({"Basic waves parameters", ""});
  shortCsv.Row({"height", "0.25"});
  ASSERT_TRUE(shortCsv.Save(dir_ + "/short.csv"));
  plat::PathCacheClear();
  ASSERT_EQ(VxTableLoadFile(plat::SystemToEnginePath(dir_ + "/short.csv").c_str()), 2);
  // One row is enough for a result of 1; the settings of the absent rows stand.
  EXPECT_EQ(VxWavesReadBasicParams(&p), 1);
  EXPECT_EQ(p.heightScale, 0.25f);
  EXPECT_EQ(p.centreAlpha, g.centreAlpha);
}

// The quotient is cut towards zero and one is taken off for negative offsets: -3.9 / 2 gives -1,
// then -2, while -4 / 2 gives -2, then -3. Minus zero does not count as negative. Huge offsets are
// held at 2^30 before the step down, so they stay within an int32_t.
TEST_F(Waves, CellIndicesRoundNegativeExactMultiplesOneLower) {
  const struct {
    float offset;
    int32_t index;
  } cases[] = {{0.0f, 0},   {3.9f, 1},   {4.0f, 2},     {-0.0f, 0},       {-0.1f, -1},
               {-3.9f, -2}, {-4.0f, -3}, {-61.0f, -31}, {1e30f, 1 << 30}, {-1e30f, -(1 << 30) - 1}};
  for (auto& c : cases) EXPECT_EQ(VxWavesCellIndex(c.offset, 2.0f), c.index) << c.offset;
}

namespace {
std::vector<std::vector<float>> gFactors;
void Factors(float* table, uint32_t log2Count) {
  EXPECT_EQ(log2Count, 7u);
  // Copied before the change below, so the copy shows the table as the draw handed it over.
  gFactors.emplace_back(table, table + 128);
  // Leaves a mark that would reappear in the next copy if the table were not reset, and that
  // doubles the amplitude term of vertices with direction 5.
  table[5] = 2.0f;
}
}  // namespace

TEST_F(Waves, EveryDrawHandsFreshDirectionFactorsToTheCallback) {
  VxWavesParams p = GameParams();
  p.directionScale = Factors;
  VxWavesData* d = Build(p);
  ASSERT_NE(d, nullptr);
  gFactors.clear();
  VxVector cam{0.0f, 0.0f, 0.0f};
  VxWavesUpdate(d, &cam, 100);
  VxWavesDraw(d);
  VxWavesDraw(d);
  ASSERT_EQ(gFactors.size(), 2u);
  EXPECT_EQ(gFactors[1], std::vector<float>(128, 1.0f));  // reset before each call
  for (uint32_t i = 0; i < d->surface.vertexCount; ++i) {
    const VxWavesVertex& v = d->surface.vertices[i];
    const float scale = v.direction == 5 ? 2.0f : 1.0f;
    // The 0.8 is the game's centreAmplitude. The comparison is exact, so the order of the float
    // operations matters here.
    ASSERT_EQ(v.surfaceHeight, (scale * v.amplitudeTerm + 0.8f) * v.simHeight + v.offsetTerm);
  }
}
