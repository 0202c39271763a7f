// The demo race data read back through the engine and the shell: every table cell the race
// reads, the course world and its splines in both directions (border, road widths, gate
// rays), the boat, rider and cockpit models, the race sounds, and a byte-identical rewrite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vxbounds.h"
#include "engine/core/vxtable.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/toolkits/effects/vx2dfunc.h"
#include "tests/game/course_effects.h"
#include "tests/game/course_fixture.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/racewriters.h"

namespace {

// A demo world loaded here takes the course objects' classes, which go after it.
class RaceData : public GameFolder {
 protected:
  // The base class's part runs last, so the world and the object classes are both taken down while
  // the toolkits are still open.
  void CloseToolkits() override {
    ZeWorldUnload();
    coursefx::CloseObjects();
    GameFolder::CloseToolkits();
  }
};

// Copies the given points of a named spline out of the loaded world. The copy matters: the result
// stays valid after ZeWorldUnload, which TheReverseSwapsLeftAndRight needs to compare two loads. A
// spline that is not found and one without data both come back as an empty vector.
std::vector<VxVector> Points(const char* name) {
  VxFrame* f = nullptr;
  if (!VxSplineFind(name, &f)) return {};
  const VxSplineData* d = VxSplineGetData(f);
  return d ? std::vector<VxVector>(d->given, d->given + d->givenCount) : std::vector<VxVector>{};
}

// Component-wise a - b, so Sub(b, a) is the vector that leads from a to b.
VxVector Sub(VxVector a, VxVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Drops y and scales what is left to length 1 in x-z. The input needs some horizontal length: a
// zero or purely vertical vector divides 0 by 0 and gives NaN.
VxVector Flat(VxVector v) {
  const float l = std::sqrt(v.x * v.x + v.z * v.z);
  return {v.x / l, 0, v.z / l};
}

// The border's outside test: outside any edge when (p - a) x e > 0 in x-z.
bool InsideBorder(const std::vector<VxVector>& border, VxVector p) {
  // One pass over all edges is enough only for a convex polygon wound in the expected sense. The
  // modulo closes the last point to the first, so the border needs no repeated end point. An empty
  // border rejects nothing and returns true for any point, which is why the caller checks its size
  // first.
  for (size_t i = 0; i < border.size(); ++i) {
    const VxVector a = border[i], e = Sub(border[(i + 1) % border.size()], a);
    // For an edge from (0, 0) along e = (10, 0) in x-z, a point at (5, 1) gives 1 * 10 - 5 * 0 =
    // 10 and is outside, while (5, -1) gives -10 and is not. A point exactly on the edge gives 0
    // and counts as inside.
    if ((p.z - a.z) * e.x - (p.x - a.x) * e.z > 0) return false;
  }
  return true;
}

// Nearest hit of a ray segment (origin, origin + length x dir) on a polyline, either side;
// -1 when none.
float RayToPolyline(VxVector origin, VxVector dir, float length,
                    const std::vector<VxVector>& line) {
  // Solves origin + t * dir = a + v * (b - a) in x-z for each segment, ignoring y. t is a distance
  // only when dir has length 1. The polyline is taken as open: a line that should be closed has to
  // repeat its first point at the end.
  float best = -1;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const VxVector a = line[i], b = line[i + 1];
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float det = dir.x * dz - dir.z * dx;
    // A zero determinant means the ray runs parallel to the segment, or the segment has no
    // horizontal length. Skipping it avoids the division by zero below.
    if (det == 0) continue;
    const float ex = a.x - origin.x, ez = a.z - origin.z;
    // From (0, 0) along (1, 0) to the segment (5, -1)-(5, 1): dx = 0, dz = 2, det = 2, ex = 5, ez
    // = -1, so t = 10 / 2 = 5 and v = 1 / 2, a hit 5 away at the middle of the segment.
    const float t = (ex * dz - ez * dx) / det, v = (ex * dir.z - ez * dir.x) / det;
    // Both ends of a segment count as on it, so a ray aimed at the point two segments share is
    // accepted by either one.
    if (v < 0 || v > 1 || t < 0 || t > length) continue;
    if (best < 0 || t < best) best = t;
  }
  return best;
}

// The engine keeps a mesh's longest edge squared, and the collision's broad test widens its
// reach by it: a stored value below the mesh's real longest edge squared lets contacts slip
// through. Reports each mesh that falls short.
void ExpectLongestEdgesCover(const VxGeometry* g, const std::string& what) {
  // Geometry that is null has nothing to check and passes, since g is tested in the loop condition
  // before meshCount is read.
  for (uint32_t m = 0; g && m < g->meshCount; ++m) {
    const VxMesh& mesh = g->meshes[m];
    float most = 0;
    for (uint32_t t = 0; t < mesh.triangleCount; ++t)
      for (int k = 0; k < 3; ++k) {
        const VxVector a = mesh.positions[mesh.triangles[3 * t + k]];
        // The modulo pairs the corners 0-1, 1-2 and 2-0, so the closing edge of the triangle is
        // measured too.
        const VxVector b = mesh.positions[mesh.triangles[3 * t + (k + 1) % 3]];
        const VxVector d = Sub(b, a);
        most = std::max(most, d.x * d.x + d.y * d.y + d.z * d.z);
      }
    // Only a shortfall fails; a stored value that is too large just widens the reach. The factor
    // lets the squared length fall short by one part in ten thousand, to absorb rounding. EXPECT
    // rather than ASSERT keeps the loop going, so further short meshes are reported as well.
    EXPECT_GE(mesh.longestEdge, most * 0.9999f) << what << " mesh " << m;
  }
}

// Frame callback for VxClumpForAllFrames. The what argument must point to a std::string with the
// model's name, which goes into the failure message and is only read.
int CheckFrameEdges(VxFrame* frame, void* what, void*) {
  // The cast to VxGeometryFrame is valid only for frames of this kind, so the check has to come
  // first.
  if (frame->kind == 2)
    ExpectLongestEdgesCover(reinterpret_cast<VxGeometryFrame*>(frame)->geometry,
                            *static_cast<const std::string*>(what) + " " + frame->name);
  return 2;
}

// The loaded land's vertices by material name.
int CollectLand(void* sector, void* a, void*) {
  // The argument a has to be the vector type that LandVertices passes; the cast cannot check it. A
  // mesh without a material files its vertices under an empty name.
  auto* out = static_cast<std::vector<std::pair<std::string, VxVector>>*>(a);
  const VxGeometry* g = static_cast<VxAtomicSector*>(sector)->geometry;
  for (uint32_t m = 0; g && m < g->meshCount; ++m)
    for (uint32_t v = 0; v < g->meshes[m].vertexCount; ++v)
      out->push_back({g->meshes[m].material ? g->meshes[m].material->name : "",
                      g->meshes[m].positions[v]});
  return 2;
}

// Returns an empty list when no landscape or no world sector tree is loaded, so a caller that only
// loops over the result has to check separately that it found something.
std::vector<std::pair<std::string, VxVector>> LandVertices() {
  std::vector<std::pair<std::string, VxVector>> out;
  auto* land = reinterpret_cast<VxLandscape*>(VxLandscapeGet());
  if (land && land->world)
    VxSWorldForAllSectors(static_cast<VxSWorld*>(land->world), CollectLand, &out, nullptr);
  return out;
}

// Fixture for tests on the loaded "pacific" course. SetUp prepares the files and opens the world
// system but loads no world: each test calls LoadDirection for the direction it wants and unloads
// that world before loading the next.
class RaceCourse : public RaceData {
 protected:
  // The course name and the search direction are chosen before ZeWorldLoad, because the load works
  // from them. The ASSERT returns from this helper only; the failure is recorded, but the calling
  // test goes on with its next line.
  void LoadDirection(const char* course, bool reverse) {
    ZeCourseDescriptionSetName(course);
    SearchDirection(course, reverse);
    ASSERT_EQ(ZeWorldLoad(), 1);
  }
  // The order counts. The object classes are open before a world that uses them can load, and the
  // demo folder is written before LoadCourseTable reads from it.
  void SetUp() override {
    RaceData::SetUp();
    ASSERT_TRUE(coursefx::OpenObjects());
    ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
    LoadCourseTable("pacific");
    ASSERT_EQ(ZeWorldSystemOpen(), 1);
  }
};

// Every table cell a race module reads, by {section key, rows below it, column}.
TEST_F(RaceData, EveryTableCellTheRaceReads) {
  ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
  const std::vector<std::string> files = {
      "DATA/LEVELS/pacific/COM/course.csv",       "DATA/LEVELS/pacific/COM/cbcoef.csv",
      "DATA/LEVELS/COMMON/COM/camera.csv",        "DATA/LEVELS/COMMON/COM/material.csv",
      "DATA/LEVELS/COMMON/COM/bots.csv",          "DATA/LEVELS/COMMON/COM/tail.csv",
      "DATA/CHARACTR/nessa/COM/boatmodel.csv",    "DATA/CHARACTR/nessa/COM/rider.csv"};
  for (const std::string& f : files) ASSERT_EQ(VxTableLoadFile(EnginePath(f).c_str()), 2) << f;
  // An offset counts rows down from the row that holds the section key, so offset 0 is the key's
  // own row. {"Ace", 0, 1, "114"} is the cell right beside the key, and column 0 is the label
  // column.
  struct Cell {
    const char* section;
    int32_t offset, column;
    const char* value;  // a number compares as a float
  } const cells[] = {
      {"World parameters", 2, 1, "3000"},
      {"SunColor", 0, 3, "0.85"},
      {"Number of laps", 0, 1, "2"},
      {"Ace", 0, 1, "114"},
      {"Map params", 3, 1, "110"},
      {"Fog Color", 0, 3, "210"},
      {"Fog Range", 0, 2, "1500"},
      {"Fog", 0, 1, "Yes"},
      {"Big waves", 0, 1, "Yes"},
      {"Reflections", 0, 1, "Yes"},
      {"Sky", 0, 1, "Yes"},
      {"App waves parameters", 3, 1, "300"},
      {"Big waves parameters", 1, 1, "1.0"},
      {"Reflections BackColor", 0, 3, "90"},
      {"Reflections Color", 0, 1, "200"},
      {"BoatModel", 0, 0, "BoatModel"},
      {"NumberOfBuoys", 0, 1, "4"},
      {"Gravity", 0, 1, "9.81"},
      {"ModelMass", 0, 1, "300"},
      {"Up_Force", 3, 1, "735.75"},
      {"LocalPos_z", 3, 1, "-1.33333"},
      {"AirLinearDamping", 0, 1, "0.8"},
      {"ModelMOI_z", 0, 1, "73"},
      {"SlidingPar1", 0, 1, "0.5"},
      {"SlidingScale1", 3, 1, "1"},
      {"Balls_number", 0, 1, "3"},
      {"Ball_z", 2, 1, "-1.3"},
      {"Ctr_BackZ", 0, 1, "-2"},
      {"RiderParams section", 1, 1, "1"},
      {"RiderParams section", 24, 1, "0"},
      {"RiderParams section", 34, 1, "0"},
      {"Camera near view params", 1, 1, "6"},
      {"Camera middle view params", 2, 1, "3.5"},
      {"Camera far view params", 3, 1, "6"},
      {"Camera near border", 3, 1, "3"},
      {"Camera far border", 3, 1, "8"},
      {"[MaterialProperty]", 2, 0, "shore"},
      {"[MaterialProperty]", 2, 1, "SAND"},
      {"[MaterialProperty]", 7, 0, "$$$"},
      {"Bots competition section", 1, 1, "0.4"},
      {"Bots competition section", 44, 3, "205"},
      {"Bots competition section", 75, 1, "225"},
      {"Bots competition section", 75, 3, "245"},
      {"CB Control Coefficients", 2, 0, "segment"},
      {"CB Control Coefficients", 2, 5, "FORB"},
      {"CB Control Coefficients", 4, 0, "reverse"},
      {"CB Control Coefficients", 5, 2, "714"},
      {"BTLifeTimeMax", 0, 1, "0.8"},
      {"BTMinTailSpeed", 0, 1, "0.01"},
  };
  for (const Cell& c : cells) {
    VxTableKey key{0, c.section};
    VxTable* table = nullptr;
    int32_t row = -1;
    ASSERT_EQ(VxTableFindSection(1, &key, &table, &row), 1) << c.section;
    // The text is read for number cells too, so a missing row or column fails here with its offset
    // and column before the kinds are told apart.
    char text[128] = {};
    ASSERT_EQ(VxTableGetString(table, row + c.offset, c.column, text, sizeof text), 1)
        << c.section << " +" << c.offset << " column " << c.column;
    char* end = nullptr;
    const double expected = std::strtod(c.value, &end);
    // strtod leaves end at the first character it could not use. "735.75" is used up entirely and
    // compares as a number, while "SAND" or "$$$" stops at once and compares as text.
    if (*end == 0) {
      float v = 0;
      ASSERT_EQ(VxTableGetFloat(table, row + c.offset, c.column, &v), 1) << c.section;
      // The tolerance grows with the value: 3000 may differ by about 0.3 and 0.01 by about 0.0001.
      // This lets "1.0" match "1" and a rounded entry such as -1.33333 match its float.
      EXPECT_NEAR(v, expected, 1e-4 * (1 + std::fabs(expected))) << c.section << " +" << c.offset;
    } else {
      EXPECT_STREQ(text, c.value) << c.section << " +" << c.offset;
    }
    // Each key once over every table: a second one would hide behind the newest table.
    // The search's use of the table moves on with it (and is dropped when nothing follows).
    VxTable* again = table;
    // The search continues from the table and row handed in and writes its result back to them, so
    // it works on copies.
    int32_t next = row;
    const int found = VxTableFindNextSection(1, &key, &again, &next);
    if (found) VxTableRelease(again);
    EXPECT_EQ(found, 0) << c.section << " appears twice";
  }
  // The time limits shrink with the difficulty, the bots stay below their top speed.
  float limits[3] = {};
  // These labels are themselves section keys, listed from the longest time limit to the shortest.
  // The two comparisons below are strict, so equal limits fail.
  const char* levels[3] = {"Newcomer", "Master", "Ace"};
  for (int i = 0; i < 3; ++i) {
    VxTableKey key{0, levels[i]};
    VxTable* t = nullptr;
    int32_t row = -1;
    ASSERT_EQ(VxTableFindSection(1, &key, &t, &row), 1);
    EXPECT_EQ(VxTableGetFloat(t, row, 1, &limits[i]), 1);
    // No follow-on search takes over this use of the table, so it is released directly.
    VxTableRelease(t);
  }
  EXPECT_GT(limits[0], limits[1]);
  EXPECT_GT(limits[1], limits[2]);
  // No bots label is the key of a section: each label is found once, at its own row.
  VxTableKey botsKey{0, "Bots competition section"};
  VxTable* bots = nullptr;
  int32_t botsRow = -1;
  ASSERT_EQ(VxTableFindSection(1, &botsKey, &bots, &botsRow), 1);  // held to the end
  // Covers the 75 rows right below the section key, up to the last offset the cell list above
  // reads from this section.
  for (int32_t k = 1; k <= 75; ++k) {
    char label[128] = {};
    ASSERT_EQ(VxTableGetString(bots, botsRow + k, 0, label, sizeof label), 1) << k;
    EXPECT_EQ(label[0], '#') << label;
    VxTableKey key{0, label};
    VxTable* t = nullptr;
    int32_t row = -1;
    ASSERT_EQ(VxTableFindSection(1, &key, &t, &row), 1) << label;
    // The search goes by text alone, so a label that is also a key elsewhere could come back with
    // another table or an earlier row. Comparing both pins the hit to the row the label was read
    // from.
    EXPECT_EQ(t, bots) << label;
    EXPECT_EQ(row, botsRow + k) << label;
    // The search moves t's use of the table on, so t is released only when another row was found.
    // The use held through bots is separate and is not touched.
    const int again = VxTableFindNextSection(1, &key, &t, &row);
    if (again) VxTableRelease(t);
    EXPECT_EQ(again, 0) << label;
  }
  for (int32_t k : {44, 75}) {  // top speed targets, km/h: below 100 m/s
    for (int32_t level = 1; level <= 3; ++level) {
      float v = 0;
      ASSERT_EQ(VxTableGetFloat(bots, botsRow + k, level, &v), 1);
      // The factor is 1 / 3.6, from km/h to m/s: the 245 in row 75 becomes about 68 m/s, and the
      // bound of 100 m/s corresponds to 360 km/h.
      EXPECT_LT(v * 0.2777778f, 100.0f) << k << " " << level;
      // The computer boat reaches 215.7 km/h: the target stays below it, the limit above.
      if (k == 44) {
        EXPECT_LT(v, 215.7f) << level;
      } else {
        EXPECT_GT(v, 215.7f) << level;
      }
    }
  }
  // Ends the use taken before the label loop, which kept the table valid for all the reads and
  // pointer comparisons in between.
  VxTableRelease(bots);
}

TEST_F(RaceCourse, SplineCountsInBothDirections) {
  for (bool reverse : {false, true}) {
    LoadDirection("pacific", reverse);
    ASSERT_EQ(ZeCourseDescriptionInitialize(), 1);
    EXPECT_EQ(ZeCourseDescriptionGetCoursePath()->count, 16u);
    // The empty suffix stands for the plain spline names, which have to exist beside the three
    // suffixed sets.
    for (const char* suffix : {"", "_new", "_master", "_ace"}) {
      const std::string s = suffix;
      EXPECT_EQ(Points(("LGatesSpline" + s).c_str()).size(), 8u) << s;
      EXPECT_EQ(Points(("RGatesSpline" + s).c_str()).size(), 8u) << s;
      for (const char* road : {"RoadLeftBound", "RoadRightBound", "Line"}) {
        const std::vector<VxVector> p = Points((road + s).c_str());
        EXPECT_GE(p.size(), 47u) << road << s;
        // Guards front() and back() below, which are undefined on an empty vector.
        ASSERT_FALSE(p.empty());
        // The loop search finds the first point again at the end.
        const VxVector d = Sub(p.back(), p.front());
        // This is a squared distance, so the two ends may lie about 0.03 apart.
        EXPECT_LT(d.x * d.x + d.y * d.y + d.z * d.z, 0.001f) << road << s;
      }
    }
    EXPECT_FALSE(Points("Border").empty());
    EXPECT_FALSE(Points("StoppingSpline").empty());
    EXPECT_FALSE(Points("Tunnel").empty());
    EXPECT_FALSE(Points("LBankSpline").empty());
    EXPECT_FALSE(Points("RBankSpline").empty());
    // Undoes ZeCourseDescriptionInitialize while its world is still loaded, so the next direction
    // starts from a clean pair of calls.
    ZeCourseDescriptionRelease();
    ZeWorldUnload();
  }
}

// Sector callback that ignores both extra arguments. Its failure message names the mesh index but
// not the sector.
int CheckSectorEdges(void* sector, void*, void*) {
  ExpectLongestEdgesCover(static_cast<VxAtomicSector*>(sector)->geometry, "land");
  return 2;
}

TEST_F(RaceCourse, LandLongestEdgesCoverTheirTriangles) {
  LoadDirection("pacific", false);
  auto* land = reinterpret_cast<VxLandscape*>(VxLandscapeGet());
  // Without this check a course with no land would pass, as the walk would have no sector to
  // report on.
  ASSERT_TRUE(land && land->world);
  VxSWorldForAllSectors(static_cast<VxSWorld*>(land->world), CheckSectorEdges, nullptr, nullptr);
  ZeWorldUnload();
}

TEST_F(RaceCourse, BorderHoldsTheRouteAndLeavesTheShoreOut) {
  for (bool reverse : {false, true}) {
    LoadDirection("pacific", reverse);
    const std::vector<VxVector> border = Points("Border");
    // InsideBorder accepts any point for an empty polygon, so without this check the expectations
    // that the route lies inside would hold even if the border were missing.
    ASSERT_GE(border.size(), 3u);
    for (const VxVector& w : Points("Waypoint")) EXPECT_TRUE(InsideBorder(border, w)) << w.x;
    for (const VxVector& g : Points("LGatesSpline_new")) EXPECT_TRUE(InsideBorder(border, g));
    for (const VxVector& g : Points("RGatesSpline_new")) EXPECT_TRUE(InsideBorder(border, g));
    // The land as loaded: shore and island both cross the water level (so that land-wave
    // lines exist), and no shore vertex lies inside the border.
    size_t shore = 0;
    std::map<std::string, std::pair<float, float>> heights;
    for (const auto& [material, v] : LandVertices()) {
      // A new material starts with an inverted range, so its first vertex sets both ends: a height
      // of -2 gives min(3.4e38, -2) = -2 and max(-3.4e38, -2) = -2. Later vertices only widen it.
      auto& h = heights.try_emplace(material, 3.4e38f, -3.4e38f).first->second;
      h = {std::min(h.first, v.y), std::max(h.second, v.y)};
      // Other materials, the island among them, count only towards the height ranges and may lie
      // inside the border.
      if (material != "shore") continue;
      ++shore;
      EXPECT_FALSE(InsideBorder(border, v)) << v.x << " " << v.z;
    }
    EXPECT_GE(shore, 3u);
    for (const char* m : {"shore", "island"}) {
      // This has to precede heights[m], because operator[] would insert a missing material with a
      // range of 0 to 0.
      ASSERT_EQ(heights.count(m), 1u) << m;
      // Water level is y = 0 here, so crossing it means a lowest vertex strictly below and a
      // highest strictly above.
      EXPECT_LT(heights[m].first, 0.0f) << m;
      EXPECT_GT(heights[m].second, 0.0f) << m;
    }
    ZeWorldUnload();
  }
}

// The road builder's width rays: from the chord between two middle-line points along the
// curve's horizontal normal, 55 long, to the right bound on the right and the left bound on
// the left.
TEST_F(RaceCourse, RoadBoundsLieWithinReachOfEveryWidthRay) {
  for (bool reverse : {false, true}) {
    LoadDirection("pacific", reverse);
    for (const char* suffix : {"_new", "_master", "_ace"}) {
      const std::string s = suffix;
      const std::vector<VxVector> mid = Points(("Line" + s).c_str());
      const std::vector<VxVector> left = Points(("RoadLeftBound" + s).c_str());
      const std::vector<VxVector> right = Points(("RoadRightBound" + s).c_str());
      ASSERT_GE(mid.size(), 47u);
      const size_t n = mid.size();
      std::vector<VxVector> tangent(n);
      // Mean tangents of the open line (its last point repeats the first).
      for (size_t i = 0; i < n; ++i) {
        // The first point has nothing behind it and the last nothing ahead. The empty vector only
        // fills that slot and is never used for the tangent; it keeps the index in range.
        const VxVector ahead = i + 1 < n ? Flat(Sub(mid[i + 1], mid[i])) : VxVector{};
        const VxVector behind = i > 0 ? Flat(Sub(mid[i], mid[i - 1])) : VxVector{};
        // Both directions have length 1 before they are added, so a long neighbouring segment
        // weighs no more than a short one. Directions (1, 0) and (0, 1) in x-z give about (0.707,
        // 0.707).
        tangent[i] = i == 0       ? ahead
                     : i + 1 == n ? behind
                                  : Flat({ahead.x + behind.x, 0, ahead.z + behind.z});
      }
      for (size_t i = 0; i + 1 < n; ++i) {
        const VxVector p0 = mid[i], p1 = mid[i + 1];
        const VxVector d = Sub(p1, p0);
        // The end tangents of the curve are the unit directions scaled to 1.2 times the chord,
        // with the chord measured in all three dimensions.
        const float c = 1.2f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (c == 0) continue;  // the repeated closing point
        const VxVector t0 = tangent[i], t1 = tangent[i + 1];
        // One t serves twice, as the curve parameter for the direction and as the fraction along
        // the chord for the ray's origin. Both ends are included, so each inner point is tested
        // from both of its segments.
        for (float t : {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}) {
          // A1 + 2t A2 + 3t^2 A3 of the segment curve.
          VxVector tan;
          // Derivative of a cubic through both points with end tangents c * t0 and c * t1. At t =
          // 0 only c * t0 is left, and at t = 1 the terms in d cancel and leave c * t1. On a
          // straight chord of 10 with c = 12, t = 0.5 gives 12 - 6 + 3 = 9, still pointing
          // forward.
          tan.x = c * t0.x + 2 * t * (3 * d.x - 2 * c * t0.x - c * t1.x) +
                  3 * t * t * (-2 * d.x + c * t0.x + c * t1.x);
          tan.z = c * t0.z + 2 * t * (3 * d.z - 2 * c * t0.z - c * t1.z) +
                  3 * t * t * (-2 * d.z + c * t0.z + c * t1.z);
          tan.y = 0;
          const VxVector u = Flat(tan);
          const VxVector at{p0.x + t * d.x, 0, p0.z + t * d.z};
          // The normal (-u.z, u.x) is the right-hand side: heading along +z, right is -x. The left
          // ray below uses the opposite vector. As u has length 1, the results are distances.
          const float r = RayToPolyline(at, {-u.z, 0, u.x}, 55, right);
          const float l = RayToPolyline(at, {u.z, 0, -u.x}, 55, left);
          // A ray that misses returns -1 and fails this lower bound, so no separate test for a hit
          // is needed. The upper bound of 50 lies below the ray length of 55, so a bound slightly
          // too far away is reported with its distance instead of as a miss.
          EXPECT_GE(r, 5.0f) << s << " dot " << i << " t " << t << (reverse ? " reverse" : "");
          EXPECT_LE(r, 50.0f) << s << " dot " << i;
          EXPECT_GE(l, 5.0f) << s << " dot " << i << " t " << t << (reverse ? " reverse" : "");
          EXPECT_LE(l, 50.0f) << s << " dot " << i;
        }
      }
    }
    ZeWorldUnload();
  }
}

// A gate's outer rays run from each buoy away from the other and must meet their bank,
// taken as a closed polygon and hit from one side only.
TEST_F(RaceCourse, EveryGatesOuterRaysHitTheirBank) {
  for (bool reverse : {false, true}) {
    LoadDirection("pacific", reverse);
    // Index 0 is left and 1 is right, the same order as origins and dirs below, so side picks a
    // matching bank, buoy and direction.
    std::vector<VxVector> banks[2] = {Points("LBankSpline"), Points("RBankSpline")};
    for (const char* suffix : {"_new", "_master", "_ace"}) {
      const std::string s = suffix;
      const std::vector<VxVector> l = Points(("LGatesSpline" + s).c_str());
      const std::vector<VxVector> r = Points(("RGatesSpline" + s).c_str());
      ASSERT_EQ(l.size(), r.size());
      for (size_t g = 0; g < l.size(); ++g) {
        // Points from the left buoy to the right one, so the right ray runs along u and the left
        // ray along -u, both away from the gate. The buoys of a gate must not share the same x and
        // z, or Flat divides by zero.
        const VxVector u = Flat(Sub(r[g], l[g]));
        const VxVector origins[2] = {l[g], r[g]};
        const VxVector dirs[2] = {{-u.x, 0, -u.z}, u};
        for (int side = 0; side < 2; ++side) {
          const std::vector<VxVector>& bank = banks[side];
          float nearest = -1;
          for (size_t i = 0; i < bank.size(); ++i) {
            float t = 0;
            // The hit depends on which way a segment runs, so its points are passed in the bank's
            // own order, with the modulo closing the last one to the first. Swapping them would
            // test the other side.
            if (VxRayHitsSegmentXZ(&bank[i], &bank[(i + 1) % bank.size()], &origins[side],
                                   &dirs[side], &t) &&
                (nearest < 0 || t < nearest))
              nearest = t;
          }
          // nearest stays at -1 when no segment is hit, so this also catches a complete miss.
          EXPECT_GT(nearest, 0.0f) << s << " gate " << g << " side " << side
                                   << (reverse ? " reverse" : "");
          EXPECT_LT(nearest, 40.0f) << s << " gate " << g << " side " << side;
        }
      }
    }
    ZeWorldUnload();
  }
}

// The reverse direction runs the route the other way and swaps the gate sides.
TEST_F(RaceCourse, TheReverseSwapsLeftAndRight) {
  LoadDirection("pacific", false);
  // These copies outlive the unload below, so the straight course can be compared with the reverse
  // one although the two are never loaded together.
  const std::vector<VxVector> straightRight = Points("RGatesSpline_ace");
  const std::vector<VxVector> straightLeft = Points("LBankSpline");
  ZeWorldUnload();
  LoadDirection("pacific", true);
  const std::vector<VxVector> reverseLeft = Points("LGatesSpline_ace");
  // The sets below drop duplicates, so a difference in the number of buoys has to be caught here.
  ASSERT_EQ(reverseLeft.size(), straightRight.size());
  // Sets of whole-number positions compare where the buoys stand without regard to their order
  // along the route, and rounding hides small float differences.
  std::set<std::pair<int, int>> a, b;
  for (const VxVector& p : straightRight) a.insert({int(std::lround(p.x)), int(std::lround(p.z))});
  for (const VxVector& p : reverseLeft) b.insert({int(std::lround(p.x)), int(std::lround(p.z))});
  EXPECT_EQ(a, b) << "the reverse left buoys stand where the straight right ones do";
  // The banks are compared by number of points only, not by position.
  EXPECT_EQ(Points("RBankSpline").size(), straightLeft.size());
  ZeWorldUnload();
}

// One expected frame of a model, with the name of the frame it has to hang under.
struct FrameName {
  const char* name;
  const char* parent;  // nullptr: directly under the clump's root
};

TEST_F(RaceData, ModelsLoadWithTheirFrames) {
  ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
  // Each folder goes to the front of the search path, so the models below can be loaded by bare
  // name and the folder added last is searched first.
  for (const char* folder :
       {"DATA/CHARACTR/nessa/COM", "DATA/LEVELS/COMMON/COM", "DATA/OVERLAYS/COM"})
    ASSERT_EQ(VxPathAdd(EnginePath(folder).c_str(), vxPATH_INSERT_FIRST), 1);
  plat::PathCacheClear();
  // An empty frame list still has the model loaded and its longest edges checked.
  struct Model {
    const char* file;
    std::vector<FrameName> frames;
  } const models[] = {
      {"nebt", {{"Rider", "boat"}, {"Engine", "boat"}, {"ScrewBox", "boat"}, {"hull", "boat"}}},
      {"nebt!", {{"boathull", "boat"}}},
      {"nebt!01", {{"boathull01", "boat01"}}},
      {"nessa",
       {{"StWheel", "rider"}, {"Rider", "rider"}, {"B_Legs", "Rider"}, {"T_Legs", "B_Legs"},
        {"Popa", "T_Legs"}, {"Body", "Popa"}, {"Neck", "Body"}, {"Head", "Neck"},
        {"R_Arm", "Body"}, {"R_PreArm", "R_Arm"}, {"R_Fist", "R_PreArm"}, {"L_Arm", "Body"},
        {"L_PreArm", "L_Arm"}, {"L_Fist", "L_PreArm"}}},
      {"screw", {}},
      {"buoyl", {}},
      {"buoyr", {}},
      {"CArrow0", {}},
      {"RArrow0", {}},
      {"LArrow0", {}},
      {"smeter", {{"0", "smeter"}, {"9", "smeter"}}},
      {"accel",
       {{"0", "accel"}, {"1", "accel"}, {"2", "accel"}, {"3", "accel"}, {"4", "accel"},
        {"5", "accel"}, {"6", "accel"}, {"7", "accel"}, {"8", "accel"}, {"9", "accel"}}},
      {"signs", {{"1", "signs"}, {"2", "signs"}, {"3", "signs"}}},
      {"arrow", {}},
      {"ZeSFont", {{"LETTER A", "font"}, {"LETTER 9", "font"}, {"CODE 32", "font"},
                   {"CODE 95", "font"}, {"CODE 47", "font"}, {"CODE 39", "font"},
                   {"CODE 43", "font"}, {"CODE 33", "font"}, {"CODE 58", "font"}}},
      {"ZE3DFONT", {{"LETTER G", "font"}, {"LETTER O", "font"}, {"CODE 33", "font"}}},
  };
  for (const Model& m : models) {
    VxClump* c = VxClumpLoad(m.file);
    ASSERT_NE(c, nullptr) << m.file;
    // Brings the frames up to date after the load, before the hand check below reads their world
    // positions.
    VxClumpUpdate(c);
    for (const FrameName& f : m.frames) {
      VxFrame* frame = VxClumpFindFrame(c, f.name);
      ASSERT_NE(frame, nullptr) << m.file << " " << f.name;
      ASSERT_NE(frame->parent, nullptr) << m.file << " " << f.name;
      EXPECT_TRUE(VxNameCompare(frame->parent->name, f.parent))
          << m.file << " " << f.name << " under " << frame->parent->name;
    }
    if (std::string(m.file) == "accel" || std::string(m.file) == "signs") {
      // Gauge segments show the "default" look, the last one the lit look; sign lamps name
      // their slot by material.
      const bool gauge = std::string(m.file) == "accel";
      // The loop above has already asserted that each of these frames exists, so the lookup is not
      // checked again.
      for (const FrameName& f : m.frames) {
        VxFrame* frame = VxClumpFindFrame(c, f.name);
        ASSERT_EQ(frame->kind, 2) << f.name;
        const VxGeometry* g = reinterpret_cast<VxGeometryFrame*>(frame)->geometry;
        ASSERT_NE(g, nullptr) << f.name;
        // A gauge segment is a single mesh, while a sign lamp has four, one for each slot.
        ASSERT_EQ(g->meshCount, gauge ? 1u : 4u) << f.name;
        for (uint32_t i = 0; i < g->meshCount; ++i) {
          ASSERT_NE(g->meshes[i].material, nullptr);
          // For accel, frame "9" must carry "accel_lit" and the other segments "default". For
          // signs the material is the mesh index plus one, so mesh 0 is "1" and mesh 3 is "4".
          EXPECT_STREQ(g->meshes[i].material->name,
                       gauge ? (std::string(f.name) == "9" ? "accel_lit" : "default")
                             : std::to_string(i + 1).c_str())
              << f.name << " mesh " << i;
        }
      }
    }
    if (std::string(m.file) == "nessa") {
      // The hands hold the handle's two ends.
      const VxFrame* wheel = VxClumpFindFrame(c, "StWheel");
      for (const char* fist : {"R_Fist", "L_Fist"}) {
        const VxVector d = Sub(VxClumpFindFrame(c, fist)->world.pos, wheel->world.pos);
        // Only the size of the x offset is compared, so one expectation serves the fist on either
        // side of the wheel.
        EXPECT_NEAR(std::fabs(d.x), 0.3f, 1e-4f) << fist;
        EXPECT_NEAR(d.y, 0.0f, 1e-4f) << fist;
        EXPECT_NEAR(d.z, 0.0f, 1e-4f) << fist;
      }
    }
    // The string has to live through the walk, because the callback gets only its address. The
    // const_cast merely fits the void* parameter.
    const std::string what = m.file;
    VxClumpForAllFrames(c, CheckFrameEdges, const_cast<std::string*>(&what), nullptr);
    VxClumpDestroy(&c);
  }
  // The mini-map file holds the map, the player's mark and a bot mark.
  VxClump* maps[8] = {};
  // Goes in as the room in maps and comes back as the number of clumps loaded, which bounds the
  // loop below.
  uint32_t count = 8;
  ASSERT_EQ(VxClumpLoadAll("map", maps, &count), 1);
  ASSERT_EQ(count, 3u);
  std::set<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    // The name is copied into the set before the clump that owns it is destroyed.
    names.insert(maps[i]->root->name);
    VxClumpDestroy(&maps[i]);
  }
  EXPECT_EQ(names, (std::set<std::string>{"map", "mpmark", "botmark"}));
}

// The tail form's curve starts full at the hull and reaches 0 (the tail's zero point) two
// thirds along.
TEST_F(RaceData, TheTailFormHasAZeroPoint) {
  ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
  ASSERT_EQ(Vx2DFuncSystemOpen(), 1);
  Vx2DFunc* form =
      Vx2DFuncFromImage(EnginePath("DATA/LEVELS/COMMON/COM/tailform.bmp").c_str());
  ASSERT_NE(form, nullptr);
  EXPECT_GT(form->values[0], 0.9f);
  uint32_t zero = 0;
  while (zero < form->count && form->values[zero] != 0.0f) ++zero;
  ASSERT_LT(zero, form->count) << "no sample is 0";
  // With 100 samples the first zero may lie from about index 61 to 71.
  EXPECT_NEAR(float(zero) / float(form->count), 0.66f, 0.05f);
  Vx2DFuncRelease(form);
  Vx2DFuncSystemClose();
}

TEST_F(RaceData, SoundRowsNameFilesThatExistAndTheBankHasSixteenRows) {
  ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
  std::set<std::string> names;
  for (const datakit::RaceSoundRow& r : datakit::RaceSoundRows()) {
    // insert() reports false in second when the name is already there, which catches a sound
    // listed twice.
    EXPECT_TRUE(names.insert(r.name).second) << r.name << " twice";
    std::ifstream f(dir_ + "/DATA/SOUNDS/" + r.file, std::ios::binary);
    ASSERT_TRUE(f.good()) << r.file;
    // A RIFF file has its tag in bytes 0 to 3, a size in bytes 4 to 7 and the form type in bytes 8
    // to 11. Starting from zeros makes a file shorter than that fail the comparisons instead of
    // matching leftover bytes.
    char head[12] = {};
    f.read(head, sizeof head);
    EXPECT_EQ(std::string(head, 4), "RIFF") << r.file;
    EXPECT_EQ(std::string(head + 8, 4), "WAVE") << r.file;
  }
  for (const char* n : {"human engine0", "human engine3", "bot engine", "turbo boost",
                        "out-of-water", "splash0", "splash1", "boat slide1", "boathit0",
                        "hit land1", "hit metal0", "hit wood", "buoy hit", "go!", "first",
                        "looser", "lame time"})
    EXPECT_EQ(names.count(n), 1u) << n;
  FILE* bank = std::fopen((dir_ + "/DATA/LEVELS/COMMON/COM/boat.rlb").c_str(), "r");
  ASSERT_NE(bank, nullptr);
  int rows = 0;
  char line[256];
  while (std::fgets(line, sizeof line, bank)) {
    float a, b, c, d;
    // Only lines that begin with four numbers count as rows, so headings and blank lines are
    // passed over.
    if (std::sscanf(line, "%f%f%f%f", &a, &b, &c, &d) == 4) {
      ++rows;
      // The second number of a row has to lie within 0 to 1 and the third has to be positive; the
      // other two are not checked.
      EXPECT_GE(b, 0.0f);
      EXPECT_LE(b, 1.0f);
      EXPECT_GT(c, 0.0f);
    }
  }
  std::fclose(bank);
  EXPECT_EQ(rows, 16);
}

// A course written with its own lap count: the shell's course description counts them and
// finds the way points of both directions.
TEST_F(RaceData, ACourseOfItsOwnLapCount) {
  // RaceData does not open the object classes by itself, so the test does it before the first
  // world load. It then writes one course rather than the whole demo folder.
  ASSERT_TRUE(coursefx::OpenObjects());
  ASSERT_TRUE(datakit::WriteRaceCourse(Levels(), "lagoon", 3));
  ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
  ASSERT_NE(ZeCourseDescriptionFind("lagoon"), nullptr);
  // The reverse direction is listed as a course of its own, under the name with "(r)" added.
  ASSERT_NE(ZeCourseDescriptionFind("lagoon(r)"), nullptr);
  LoadCourseTable("lagoon");
  ASSERT_EQ(ZeWorldSystemOpen(), 1);
  ZeCourseDescriptionSetName("lagoon");
  for (bool reverse : {false, true}) {
    SearchDirection("lagoon", reverse);
    ASSERT_EQ(ZeWorldLoad(), 1);
    ASSERT_EQ(ZeCourseDescriptionInitialize(), 1);
    EXPECT_EQ(ZeCourseDescriptionGetLapCount(), 3);
    EXPECT_EQ(ZeCourseDescriptionGetCoursePath()->count, 16u);
    // The first way point lies just ahead of the start at +x, in the direction's heading.
    const VxWayPoint* first = ZeCourseDescriptionGetFirstWaypoint();
    ASSERT_NE(first, nullptr);
    // The straight direction starts out towards negative z and the reverse one does not, so the
    // sign test must be the opposite of reverse.
    EXPECT_EQ(first->direction.z < 0, !reverse);
    EXPECT_GT(first->position.x, 250.0f);
    ZeCourseDescriptionRelease();
    ZeWorldUnload();
  }
}

// Binary mode keeps line ends as they are on disk, so the comparison really is byte for byte. A
// file that cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST_F(RaceData, TwoWritesOfTheFolderAreByteIdentical) {
  const std::string a = dir_ + "/a", b = dir_ + "/b";
  ASSERT_TRUE(datakit::MakeFolderPath(a) && datakit::MakeFolderPath(b));
  ASSERT_TRUE(datakit::WriteDemoFolder(a));
  ASSERT_TRUE(datakit::WriteDemoFolder(b));
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(a)) {
    if (!e.is_regular_file()) continue;
    const std::filesystem::path rel = std::filesystem::relative(e.path(), a);
    // Asserted before the contents are compared, because ReadAll gives the same empty string for a
    // missing file as for an empty one.
    ASSERT_TRUE(std::filesystem::exists(b / rel)) << rel;
    EXPECT_EQ(ReadAll(e.path()), ReadAll(b / rel)) << rel;
    ++files;
  }
  size_t other = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(b))
    other += e.is_regular_file();
  // The first walk finds files of a that are missing or different in b. Comparing the counts adds
  // the other direction, a file that only b has.
  EXPECT_EQ(files, other);
}

}  // namespace
