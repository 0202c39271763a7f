/*
 * Builds the cockpit's models as clump data in memory and saves them as files. Each frame name of
 * a gauge layout becomes a geometry frame with one square mesh. The vertices already sit at their
 * place on the arc, so the frames keep the identity matrix. Meshes refer to materials by name, so
 * a mesh and the file's material list have to agree on the spelling.
 */
#include "tools/datakit/cockpitwriters.h"

#include <cmath>

#include "tools/datakit/demowriters.h"
#include "tools/datakit/imagewriters.h"

namespace datakit {

namespace {

constexpr float kArcRadius = 0.8f;
constexpr float kHalfSide = 0.1f;

MeshChunkData Square(const std::string& material, float x, float y) {
  MeshChunkData m;
  m.material = material;
  m.positions = {{x - kHalfSide, y - kHalfSide, 0},
                 {x + kHalfSide, y - kHalfSide, 0},
                 {x + kHalfSide, y + kHalfSide, 0},
                 {x - kHalfSide, y + kHalfSide, 0}};
  m.normals.assign(4, {0, 0, -127});
  m.channels = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
  m.triangles = {{0, 1, 2}, {0, 2, 3}};
  m.meanAlpha = 255;
  m.longestEdge = 8 * kHalfSide * kHalfSide;  // squared: the diagonal
  return m;
}

}  // namespace

GaugeLayout CockpitGauge(const std::string& name, uint32_t litColour) {
  GaugeLayout s;
  s.root = name;
  for (int i = 0; i < 10; ++i) s.frames.push_back(std::to_string(i));
  s.litLook = name + "_lit";
  s.litColour = litColour;
  return s;
}

ClumpFileData GaugeClumpFile(const GaugeLayout& layout) {
  FrameChunkData root;
  root.name = layout.root;
  const size_t n = layout.frames.size();
  for (size_t i = 0; i < n; ++i) {
    // From the lower left round to the lower right.
    const double a = 3.9269908 - 4.712389 * (n > 1 ? double(i) / double(n - 1) : 0.0);
    // The angle falls from 225 degrees by 270 to -45, so ten frames lie 30 degrees apart and the
    // first is centred near (-0.57, -0.57). A single frame takes the start angle, which avoids a
    // division by zero.
    const float x = float(kArcRadius * std::cos(a)), y = float(kArcRadius * std::sin(a));
    // Without a default look every frame is lit; without a lit look every square names "default",
    // even when that material is left out of the file.
    const bool lit = !layout.litLook.empty() && (i + 1 == n || !layout.defaultLook);
    FrameChunkData f;
    f.kind = 2;
    f.name = layout.frames[i];
    f.kindData = GeometryKindData(OneMeshGeometry(Square(lit ? layout.litLook : "default", x, y)));
    root.children.push_back(f);
  }
  ClumpFileData file;
  file.features.push_back(LightFeature());
  if (layout.defaultLook) file.materials.push_back(LitMaterial("default", {}, 0x606060, 0x606060));
  if (!layout.litLook.empty())
    file.materials.push_back(LitMaterial(layout.litLook, {}, layout.litColour, layout.litColour));
  ClumpEntryData e;
  e.root = root;
  file.clumps.push_back(e);
  return file;
}

ClumpFileData CockpitArrowClumpFile() {
  MeshChunkData m;
  m.material = "arrow";
  m.positions = {{-0.35f, 0, -1}, {0.35f, 0, -1}, {0.35f, 0, 0}, {0.8f, 0, 0},
                 {0, 0, 1},       {-0.8f, 0, 0},  {-0.35f, 0, 0}};
  m.normals.assign(m.positions.size(), {0, 127, 0});
  m.channels = {{{0, 1}, {1, 1}, {1, 0.5f}, {1, 0.5f}, {0.5f, 0}, {0, 0.5f}, {0, 0.5f}}};
  // Two triangles for the shaft, one for the head, all wound to face +y like the normals.
  m.triangles = {{0, 2, 1}, {0, 6, 2}, {3, 5, 4}};
  m.meanAlpha = 255;
  m.longestEdge = 1.6f * 1.6f;  // squared: the head's base
  FrameChunkData f;
  f.kind = 2;
  f.name = "arrow";
  f.kindData = GeometryKindData(OneMeshGeometry(m));
  MaterialChunkData look = LitMaterial("arrow", {}, 0xF0D020, 0xF0D020);
  look.culling = 2;  // double-sided
  ClumpFileData file;
  file.features.push_back(LightFeature());
  file.materials.push_back(look);
  ClumpEntryData e;
  e.root = f;
  file.clumps.push_back(e);
  return file;
}

bool WriteCockpitModels(const std::string& folder) {
  // An empty folder stays empty, so the names are relative to the working directory; a slash added
  // there would mean the root.
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // The first failed write ends the chain, and files written before it stay.
  return WriteFileBytes(dir + "smeter.ob", ClumpFile(GaugeClumpFile(CockpitGauge("smeter")))) &&
         WriteFileBytes(dir + "accel.ob",
                        ClumpFile(GaugeClumpFile(CockpitGauge("accel", 0xE08020)))) &&
         WriteFileBytes(dir + "arrow.ob", ClumpFile(CockpitArrowClumpFile()));
}

}  // namespace datakit
