/*
 * Turns in-memory meshes into nested chunks: the geometry chunk writes its header and then calls
 * the mesh writer for each mesh before closing. Fields go out in file order with no names or
 * offsets, so reordering a write changes how all that follows is read.
 */
#include "tools/datakit/geomwriter.h"

namespace datakit {

void MeshChunk(ChunkWriter& w, const MeshChunkData& m) {
  // An override changes the stored count alone; the arrays are still written in full.
  uint32_t v = m.vertexCount.value_or(uint32_t(m.positions.size()));
  w.Begin(9);
  w.Text("MESH");
  w.F32(m.longestEdge);
  w.U32(m.meanAlpha);
  w.String(m.material);
  w.U32(v);
  for (const auto& p : m.positions)
    for (float f : p) w.F32(f);
  w.U32(m.colours.empty() ? 0 : 1);
  for (uint32_t c : m.colours) w.U32(c);
  for (size_t i = 0; i < m.positions.size(); ++i) {
    // The loop runs over positions, so missing normals become zeros and surplus ones are dropped.
    std::array<int8_t, 3> n = i < m.normals.size() ? m.normals[i] : std::array<int8_t, 3>{};
    for (int8_t b : n) {
      uint8_t u = uint8_t(b);
      w.Bytes(&u, 1);
    }
  }
  w.U32(m.channelCount.value_or(uint32_t(m.channels.size())));
  for (const auto& ch : m.channels)
    for (const auto& uv : ch) {
      w.F32(uv[0]);
      w.F32(uv[1]);
    }
  w.U32(m.triangleCount.value_or(uint32_t(m.triangles.size())));
  size_t bytes = 0;
  for (const auto& t : m.triangles)
    for (uint16_t i : t) {
      uint8_t b[2] = {uint8_t(i), uint8_t(i >> 8)};
      w.Bytes(b, 2);
      bytes += 2;
    }
  static const uint8_t kPad[3] = {};
  // A triangle takes 6 bytes, so an odd number needs 2 bytes of padding: 3 triangles make 18,
  // padded to 20.
  w.Bytes(kPad, ((bytes + 3) & ~size_t{3}) - bytes);
  w.End();
}

void GeometryChunk(ChunkWriter& w, const GeometryChunkData& g) {
  w.Begin(10);
  w.U32(g.stencilVolume ? g.tag | 0x80000000u : g.tag);
  w.U32(g.flags);
  w.U32(g.refCount);
  w.F32(g.longestEdge);
  w.U32(g.stencilVolume);
  w.U32(g.boundsFlags);
  for (float f : g.bounds) w.F32(f);
  w.U32(g.meshCount.value_or(uint32_t(g.meshes.size())));
  for (const auto& m : g.meshes) MeshChunk(w, m);
  w.End();
}

MeshChunkData CubeMesh(const std::string& material) {
  MeshChunkData m;
  m.material = material;
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i pick the sign of x, y and z: corner 5 is (1, -1, 1). The face table
    // relies on this numbering.
    float x = (i & 1) ? 1.0f : -1.0f, y = (i & 2) ? 1.0f : -1.0f, z = (i & 4) ? 1.0f : -1.0f;
    m.positions.push_back({x, y, z});
    // 73 is 127 / sqrt(3) rounded down, so the diagonal normal has a length of about 126 and fits
    // a signed byte.
    m.normals.push_back({int8_t(x * 73), int8_t(y * 73), int8_t(z * 73)});
  }
  std::vector<std::array<float, 2>> uv;
  for (int i = 0; i < 8; ++i) uv.push_back({(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f});
  m.channels.push_back(uv);
  // Two triangles a face, counter-clockwise seen from outside.
  const uint16_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    // Splits the quad along its first and third corners, keeping its winding: {0, 2, 3, 1} gives 0
    // 2 3 and 0 3 1.
    m.triangles.push_back({f[0], f[1], f[2]});
    m.triangles.push_back({f[0], f[2], f[3]});
  }
  m.longestEdge = 8.0f;
  return m;
}

}  // namespace datakit
