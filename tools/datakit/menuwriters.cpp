#include "tools/datakit/menuwriters.h"

#include <algorithm>

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/geomwriter.h"

namespace datakit {

namespace {
// The library's masks (engine/toolkits/vxmenu.h); the datakit does not link the engine.
constexpr uint8_t kLengthMask = 0xA7;
constexpr uint32_t kNameMask = 0x5C3E91D4u;
}  // namespace

WorldObjectData MenuWidget(const std::string& type, const std::vector<std::string>& lines,
                           std::array<float, 3> position, const std::string& material) {
  WorldObjectData o;
  o.userData.push_back("Type=" + type);
  for (const auto& l : lines) o.userData.push_back(l);
  o.clump.kind = 1;
  o.clump.name = "widget";
  o.clump.matrix[3][0] = position[0];
  o.clump.matrix[3][1] = position[1];
  o.clump.matrix[3][2] = position[2];
  if (!material.empty()) {
    GeometryChunkData geo;
    geo.meshes.push_back(CubeMesh(material));
    geo.bounds = {0, 0, 0, 1.8f, 1, 1, 1, -1, -1, -1};
    FrameChunkData g;
    g.kind = 2;
    g.name = "mesh";
    g.kindData = GeometryKindData(geo);
    o.clump.children.push_back(g);
  }
  return o;
}

std::vector<uint8_t> MenuFrameWorld(const std::vector<WorldObjectData>& widgets,
                                    const std::string& texture) {
  WorldFileData f;
  MaterialChunkData m;
  m.name = "menu";
  if (!texture.empty()) m.textures = {texture};
  f.materials.push_back(m);
  f.objects = widgets;
  return WorldFile(f);
}

std::string MenuFramesCsv(const std::vector<MenuFrameRowData>& rows) {
  std::string s = "[MenuFrames],\n," + std::to_string(rows.size()) + "\nName,Scene\n";
  for (const auto& r : rows) s += r.name + "," + r.scene + "\n";
  return s;
}

std::vector<uint8_t> MenuStoredName(const std::string& name, int length) {
  const size_t n = length < 0 ? std::min<size_t>(name.size(), 32) : size_t(length);
  std::vector<uint8_t> out;
  out.push_back(uint8_t(n) ^ kLengthMask);
  const size_t body = std::min<size_t>(n, 32);
  for (size_t i = 0; i < body; ++i) {
    const uint8_t c = i < name.size() ? uint8_t(name[i]) : 0;
    out.push_back(c ^ uint8_t(kNameMask >> (8 * (i % 4))));
  }
  return out;
}

}  // namespace datakit
