/*
 * Turns loose triangles into a one-sector landscape world, with an optional second object that
 * carries the splines. The triangles become one mesh, whose computed bounds then size the sector's
 * box.
 */
#include "tools/datakit/landwaveswriters.h"

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/worldwriter.h"

namespace datakit {

std::vector<uint8_t> LandTrianglesWorldFile(const std::vector<LandTriangle>& triangles,
                                            const std::vector<PathSpline>& splines) {
  MeshChunkData mesh;
  mesh.material = "land";
  for (const LandTriangle& t : triangles) {
    // Corners are not shared: triangle 2 takes positions 6, 7 and 8. Indices are 16-bit, so 21845
    // triangles (65535 positions) is the most that fits.
    const uint16_t first = uint16_t(mesh.positions.size());
    for (const auto& p : t) mesh.positions.push_back(p);
    mesh.triangles.push_back({first, uint16_t(first + 1), uint16_t(first + 2)});
  }
  // Every normal points straight up, whatever the triangle's slope.
  mesh.normals.assign(mesh.positions.size(), {0, 127, 0});
  const GeometryChunkData geometry = OneMeshGeometry(mesh);
  WorldFileData f;
  f.ambient = 0x404040;
  f.features.push_back(LightFeature());
  f.materials.push_back(LitMaterial("land", {}));
  WorldObjectData land;
  land.userData = {"Type=landscape"};
  land.landscape = true;
  // The sector's box a unit around the triangles, as the course worlds have it.
  land.world = SectorLeaf(1,
                          {geometry.bounds[4] + 1, geometry.bounds[5] + 1, geometry.bounds[6] + 1,
                           geometry.bounds[7] - 1, geometry.bounds[8] - 1, geometry.bounds[9] - 1},
                          geometry);
  f.objects.push_back(land);
  if (!splines.empty()) {
    WorldObjectData route;
    route.userData = {"Type=WorldObject", "Name=route"};
    route.clump.name = "route";
    for (const PathSpline& s : splines) {
      FrameChunkData frame;
      frame.kind = 5;
      frame.name = s.name;
      for (int k = 0; k < 3; ++k) frame.matrix[3][k] = s.offset[k];
      frame.kindData = SplineKindData(s.closed, 2, s.points);
      route.clump.children.push_back(std::move(frame));
    }
    f.objects.push_back(route);
  }
  return WorldFile(f);
}

}  // namespace datakit
