/*
 * Turns flat outlines into world object records: a closed spline frame for a volume, or a fanned
 * mesh for a shadow texture, each behind its "Type=" line. VolumeOutline and FlatMesh both consult
 * the sign of Area2 for the winding; VolumeObject and ShadowTextureObject take their points or
 * mesh as given. WriteImg565 packs the 16-bit images separately.
 */
#include "tools/datakit/volumewriters.h"

namespace datakit {

namespace {

// Twice the signed area in (x, z); the volumes want it negative.
double Area2(const OutlineXZ& xz) {
  // The cross products of neighbouring points are summed, the last point pairing with the first.
  // For (0, 0), (0, 10), (10, 10), (10, 0) the terms are 0, -100, -100 and 0, giving -200.
  double a = 0;
  for (size_t i = 0; i < xz.size(); ++i) {
    const auto& p = xz[i];
    const auto& q = xz[(i + 1) % xz.size()];
    a += double(p[0]) * q[1] - double(q[0]) * p[1];
  }
  return a;
}

}  // namespace

std::vector<std::array<float, 3>> VolumeOutline(const OutlineXZ& xz, float y, bool asIs) {
  std::vector<std::array<float, 3>> out;
  for (const auto& p : xz) out.push_back({p[0], y, p[1]});
  if (!asIs && Area2(xz) > 0) out.assign(out.rbegin(), out.rend());
  return out;
}

FrameChunkData VolumeSplineFrame(const std::string& name,
                                 const std::vector<std::array<float, 3>>& points,
                                 std::array<float, 3> offset) {
  FrameChunkData f;
  f.kind = 5;
  f.name = name;
  // The offset goes into the matrix's translation row; the points stay relative to the frame.
  for (int k = 0; k < 3; ++k) f.matrix[3][k] = offset[k];
  f.kindData = SplineKindData(1, 2, points);
  return f;
}

WorldObjectData VolumeObject(const std::string& type, const std::vector<std::string>& lines,
                             const std::vector<std::array<float, 3>>& points,
                             std::array<float, 3> offset) {
  WorldObjectData o;
  o.userData.push_back("Type=" + type);
  o.userData.insert(o.userData.end(), lines.begin(), lines.end());
  o.clump = VolumeSplineFrame("volume", points, offset);
  return o;
}

MeshChunkData FlatMesh(const std::string& material, const OutlineXZ& xz,
                       const std::vector<std::array<float, 2>>& uv, float y) {
  MeshChunkData m;
  m.material = material;
  bool reverse = Area2(xz) > 0;
  size_t n = xz.size();
  std::vector<std::array<float, 2>> channel;
  for (size_t k = 0; k < n; ++k) {
    // Position and uv share the index i, so a texture coordinate stays with its point when the
    // order is reversed: with four points, k = 0 takes point 3.
    size_t i = reverse ? n - 1 - k : k;
    m.positions.push_back({xz[i][0], y, xz[i][1]});
    m.normals.push_back({0, 127, 0});
    if (i < uv.size()) channel.push_back(uv[i]);
  }
  if (!uv.empty()) m.channels.push_back(channel);
  // Four points give (0, 1, 2) and (0, 2, 3). Writing the test as k + 1 < n avoids an unsigned
  // underflow, and fewer than three points give no triangle.
  for (size_t k = 1; k + 1 < n; ++k) m.triangles.push_back({0, uint16_t(k), uint16_t(k + 1)});
  return m;
}

WorldObjectData ShadowTextureObject(const MeshChunkData& mesh,
                                    const std::vector<std::string>& lines,
                                    std::array<float, 3> offset) {
  WorldObjectData o;
  o.userData.push_back("Type=ShadowTextureVolume");
  o.userData.insert(o.userData.end(), lines.begin(), lines.end());
  o.clump.kind = 2;
  o.clump.name = "shadow";
  for (int k = 0; k < 3; ++k) o.clump.matrix[3][k] = offset[k];
  o.clump.kindData = GeometryKindData(OneMeshGeometry(mesh));
  return o;
}

Bytes WriteImg565(uint32_t width, uint32_t height, const std::vector<uint16_t>& pixels) {
  const uint32_t format[5] = {16, 0, 0xF800, 0x07E0, 0x001F};
  Bytes level;
  for (uint16_t p : pixels) {
    // Low byte first: pure red, 0xF800, is stored as 00 F8.
    level.push_back(uint8_t(p));
    level.push_back(uint8_t(p >> 8));
  }
  return WriteImg(width, height, format, {level});
}

}  // namespace datakit
