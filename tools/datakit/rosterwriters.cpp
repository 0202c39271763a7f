/*
 * Assembles a boat as a tree of frames under the root "boat", hangs box meshes on some of them and
 * packs the tree with a light and two materials into one clump file. The boxes refer to the
 * materials by the names "hull" and "screen".
 */
#include "tools/datakit/rosterwriters.h"

#include <cmath>
#include <string>

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/geomwriter.h"

namespace datakit {

namespace {

MeshChunkData Box(const std::string& material, float cx, float cy, float cz, float hx, float hy, float hz) {
  MeshChunkData m = CubeMesh(material);
  const float c[3] = {cx, cy, cz}, h[3] = {hx, hy, hz};
  // Scaling comes before moving, so h stretches the cube about its own centre: for the hull, a z
  // of 1 becomes 0 + 1 * 2 = 2.
  for (auto& p : m.positions)
    for (int k = 0; k < 3; ++k) p[k] = c[k] + p[k] * h[k];
  m.longestEdge = 2.0f * std::sqrt(hx * hx + hy * hy + hz * hz);
  return m;
}

FrameChunkData Frame(const std::string& name, float x, float y, float z) {
  FrameChunkData f;
  f.name = name;
  f.matrix[3][0] = x;
  f.matrix[3][1] = y;
  f.matrix[3][2] = z;
  return f;
}

FrameChunkData Meshes(const std::string& name, const std::vector<MeshChunkData>& meshes, float x, float y,
                      float z) {
  FrameChunkData f = Frame(name, x, y, z);
  f.kind = 2;
  // The first mesh supplies the geometry's other fields, then the whole list replaces its meshes.
  // The list must not be empty, because front() needs an element.
  GeometryChunkData g = OneMeshGeometry(meshes.front());
  g.meshes = meshes;
  f.kindData = GeometryKindData(g);
  return f;
}

}  // namespace

std::vector<uint8_t> RosterBoatFile(bool screwBox, float screenOpacity) {
  FrameChunkData root = Frame("boat", 0, 0, 0);
  root.children.push_back(Meshes("hull",
                                 {Box("hull", 0, 0.1f, 0, 0.8f, 0.3f, 2.0f),
                                  Box("screen", 0, 0.6f, 0.5f, 0.6f, 0.2f, 0.05f)},
                                 0, 0, 0));
  root.children.push_back(Frame("Rider", 0, 0.4f, -0.4f));
  root.children.push_back(Meshes("Engine", {Box("hull", 0, 0, 0, 0.3f, 0.2f, 0.3f)}, 0, 0.3f, -1.7f));
  if (screwBox) root.children.push_back(Frame("ScrewBox", 0, -0.3f, -2.0f));
  ClumpFileData file;
  file.features.push_back(LightFeature());
  file.materials.push_back(LitMaterial("hull", {}));
  MaterialChunkData screen = LitMaterial("screen", {});
  screen.opacity = screenOpacity;
  file.materials.push_back(screen);
  ClumpEntryData entry;
  // The root is copied here, so its children have to be in place first.
  entry.root = root;
  file.clumps.push_back(entry);
  return ClumpFile(file);
}

}  // namespace datakit
