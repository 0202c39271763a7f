/*
 * Lays out test geometry from a few measures: buoy and bank splines for a straight channel, and a
 * one-quad marker. The channel's points are computed first and then wrapped into a clump file,
 * while the marker is built from the mesh outwards to its clump entry.
 */
#include "tools/datakit/gatewriters.h"

#include "tools/datakit/geomwriter.h"

namespace datakit {

std::vector<PathSpline> GateChannelSplines(const GateChannel& c) {
  std::vector<PathSpline> s;
  PathSpline left{"LGatesSpline" + c.suffix, {}, 0, c.offset};
  PathSpline right{"RGatesSpline" + c.suffix, {}, 0, c.offset};
  // Gate 0 lies at z = 0; with spacing 50, three gates lie at 0, -50 and -100. The right side has
  // its own count, so the splines can differ in length.
  for (uint32_t i = 0; i < c.gates; ++i) left.points.push_back({-c.halfWidth, 0.0f, -c.spacing * float(i)});
  for (uint32_t i = 0; i < c.rightGates; ++i) right.points.push_back({c.halfWidth, 0.0f, -c.spacing * float(i)});
  s.push_back(left);
  s.push_back(right);
  if (c.banks) {
    // The banks overrun the gates at both ends: by default near is 100 and far is -50 * 3 - 100 =
    // -250, past the last gate at -100. The length follows the left count.
    const float near = 100.0f, far = -c.spacing * float(c.gates) - 100.0f;
    // Each ray counts a segment hit from one side only: the left bank clockwise seen from
    // above, the right one counter-clockwise.
    s.push_back({"LBankSpline",
                 {{c.leftBank, 0, near}, {c.leftBank, 0, far}, {c.leftBank - 20, 0, far}, {c.leftBank - 20, 0, near}},
                 1,
                 c.offset});
    s.push_back({"RBankSpline",
                 {{c.rightBank, 0, far}, {c.rightBank, 0, near}, {c.rightBank + 20, 0, near}, {c.rightBank + 20, 0, far}},
                 1,
                 c.offset});
  }
  return s;
}

ClumpFileData GateChannelFile(const GateChannel& c) { return CourseSplinesFile(GateChannelSplines(c)); }

ClumpFileData MarkerQuadFile(const std::string& name, const std::string& texture) {
  MeshChunkData m;
  m.material = name;
  m.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  m.normals.assign(4, {0, 0, -127});
  m.channels = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
  m.triangles = {{0, 1, 2}, {0, 2, 3}};
  m.longestEdge = 8.0f;
  FrameChunkData root;
  root.kind = 2;
  root.name = name;
  // The mesh is turned into chunk data here, so it has to be complete by now.
  root.kindData = GeometryKindData(OneMeshGeometry(m));
  ClumpFileData f;
  f.features.push_back(LightFeature());
  f.materials.push_back(LitMaterial(name, {texture}));
  ClumpEntryData e;
  e.root = std::move(root);
  f.clumps.push_back(std::move(e));
  return f;
}

}  // namespace datakit
