/*
 * Builds collision fixtures from bare points and triangles. Mesh completes a mesh with normals and
 * its longest edge, Meshes joins several under common bounds, and GeometryFrame wraps the result
 * as a named frame. The world file puts the wall straight into its sector and the ramp into an
 * object's clump, while the panel file holds a single clump.
 */
#include "tools/datakit/collisionwriters.h"

#include <cmath>
#include <string>

#include "tools/datakit/worldwriter.h"

namespace datakit {

namespace {

using Point = std::array<float, 3>;

// Returns the square of the longest triangle edge, or 0 without triangles. The modulo closes the
// triangle, pairing corner 2 with corner 0. Indices are not checked against the positions.
float LongestEdgeSq(const MeshChunkData& m) {
  float best = 0;
  for (const auto& t : m.triangles)
    for (int e = 0; e < 3; ++e) {
      const Point& a = m.positions[t[e]];
      const Point& b = m.positions[t[(e + 1) % 3]];
      float d = 0;
      for (int k = 0; k < 3; ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
      best = d > best ? d : best;
    }
  return best;
}

// Every vertex takes the normal given (the detection gives it to vertex and edge contacts).
MeshChunkData Mesh(const std::string& material, std::vector<Point> positions,
                   std::vector<std::array<uint16_t, 3>> triangles, std::array<int8_t, 3> normal) {
  MeshChunkData m;
  m.material = material;
  m.positions = std::move(positions);
  // The count must come from m.positions, as the parameter has been moved from by now.
  m.normals.assign(m.positions.size(), normal);
  m.triangles = std::move(triangles);
  m.meanAlpha = 255;
  m.longestEdge = LongestEdgeSq(m);
  return m;
}

// The list must not be empty: the first mesh supplies the fields that are not overwritten below.
GeometryChunkData Meshes(const std::vector<MeshChunkData>& meshes) {
  GeometryChunkData g = OneMeshGeometry(meshes.front());
  float lo[3] = {3.4e38f, 3.4e38f, 3.4e38f}, hi[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
  for (const MeshChunkData& m : meshes) {
    for (const Point& p : m.positions)
      for (int k = 0; k < 3; ++k) {
        lo[k] = p[k] < lo[k] ? p[k] : lo[k];
        hi[k] = p[k] > hi[k] ? p[k] : hi[k];
      }
    g.longestEdge = m.longestEdge > g.longestEdge ? m.longestEdge : g.longestEdge;
  }
  float r2 = 0;
  for (int k = 0; k < 3; ++k) {
    // Bounds hold the centre in 0 to 2, the radius in 3, the maximum corner in 4 to 6 and the
    // minimum in 7 to 9. The radius is half the box diagonal: the default wall, 0 by 6 by 100,
    // gives sqrt(9 + 2500), about 50.1.
    g.bounds[k] = (lo[k] + hi[k]) * 0.5f;
    g.bounds[4 + k] = hi[k];
    g.bounds[7 + k] = lo[k];
    r2 += (hi[k] - lo[k]) * (hi[k] - lo[k]) * 0.25f;
  }
  g.bounds[3] = std::sqrt(r2);
  g.meshes = meshes;
  return g;
}

FrameChunkData GeometryFrame(const std::string& name, const std::vector<MeshChunkData>& meshes) {
  FrameChunkData f;
  f.kind = 2;
  f.name = name;
  f.kindData = GeometryKindData(Meshes(meshes));
  return f;
}

}  // namespace

std::vector<uint8_t> CollisionWorldFile(const CollisionWorld& c) {
  WorldFileData f;
  f.ambient = 0x404040;
  f.features.push_back(LightFeature());
  f.materials.push_back(LitMaterial("wall", {}));
  f.materials.push_back(LitMaterial("ramp", {}));
  const float x = c.wallX;
  // Wound so that the face normal points to -x.
  const MeshChunkData wall =
      Mesh("wall", {{x, -5, -50}, {x, c.wallTop, 50}, {x, c.wallTop, -50}, {x, -5, 50}}, {{0, 1, 2}, {0, 3, 1}}, {-127, 0, 0});
  WorldObjectData land;
  land.userData = {"Type=landscape"};
  land.landscape = true;
  // The wall should stay within this sector box, so wallX within +-100 and wallTop up to 20.
  land.world = SectorLeaf(1, {100, 20, 100, -100, -20, -100}, Meshes({wall}));
  f.objects.push_back(land);
  // The ramp in its own frame: top face rising along +z, both sides vertical.
  const float h = c.rampLength * std::tan(c.rampSlope * 3.14159265f / 180.0f);
  const float w = c.rampHalfWidth, L = c.rampLength, y0 = c.rampFoot, y1 = c.rampFoot + h;
  const float base = c.rampFoot - 2.0f;
  const MeshChunkData top = Mesh("ramp", {{-w, y0, 0}, {w, y0, 0}, {w, y1, L}, {-w, y1, L}}, {{0, 2, 1}, {0, 3, 2}}, {0, 127, 0});
  // The sides are wound to face outwards, but their vertices carry the upward normal, so vertex
  // and edge contacts there get an upward one.
  const MeshChunkData sides = Mesh("ramp",
                                   {{w, base, 0}, {w, y0, 0}, {w, y1, L}, {w, base, L},
                                    {-w, base, 0}, {-w, y0, 0}, {-w, y1, L}, {-w, base, L}},
                                   {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}}, {0, 127, 0});
  WorldObjectData ramp;
  ramp.userData = {"Type=WorldObject", "Name=ramp"};
  ramp.clump = GeometryFrame("Tramplin", {top, sides});
  // Row 3 of the matrix is the translation; the ramp's vertices stay relative to its foot line.
  for (int k = 0; k < 3; ++k) ramp.clump.matrix[3][k] = c.rampAt[k];
  f.objects.push_back(ramp);
  return WorldFile(f);
}

ClumpFileData PanelClumpFile(uint32_t meshes, uint32_t rows) {
  std::vector<MeshChunkData> list;
  // Comparing i + 1 keeps meshes = 0 from wrapping round; 0 and 1 both give the large panel alone.
  for (uint32_t i = 0; i + 1 < meshes; ++i) {
    const float z = float(i) * 0.5f;
    list.push_back(Mesh("panel", {{0, 20, z}, {0, 20, z + 0.4f}, {0, 20.4f, z + 0.4f}, {0, 20.4f, z}},
                        {{0, 1, 2}, {0, 2, 3}}, {-127, 0, 0}));
  }
  constexpr uint32_t kColumns = 10;
  std::vector<Point> points;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t k = 0; k < kColumns; ++k)
      points.push_back({0.0f, 4.0f - 0.5f * float(r), -2.0f + 4.0f * float(k) / float(kColumns - 1)});
  std::vector<std::array<uint16_t, 3>> triangles;
  for (uint32_t r = 0; r + 1 < rows; ++r)
    for (uint32_t k = 0; k + 1 < kColumns; ++k) {
      // Vertex numbers run row by row and must fit 16 bits, which limits rows to 6553. The default
      // 10 rows give 9 * 9 cells, so 162 triangles.
      const auto at = [&](uint32_t rr, uint32_t kk) { return uint16_t(rr * kColumns + kk); };
      triangles.push_back({at(r, k), at(r + 1, k), at(r + 1, k + 1)});
      triangles.push_back({at(r, k), at(r + 1, k + 1), at(r, k + 1)});
    }
  list.push_back(Mesh("panel", points, triangles, {-127, 0, 0}));
  ClumpFileData f;
  f.features.push_back(LightFeature());
  f.materials.push_back(LitMaterial("panel", {}));
  ClumpEntryData e;
  e.root = GeometryFrame("panel", list);
  f.clumps.push_back(std::move(e));
  return f;
}

}  // namespace datakit
