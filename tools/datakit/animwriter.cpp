/*
 * Turns plain structs into animation bytes and builds small skeleton and skin models as data for
 * ClumpFile to write. AnimFile passes one ChunkWriter through the header, the optional top and the
 * frame records, and the helpers append to that same writer, so call order is byte order. The two
 * clump builders return structs whose geometry is already serialised into kindData.
 */
#include "tools/datakit/animwriter.h"

#include <algorithm>
#include <cstring>

namespace datakit {

namespace {

// An overridden key count leaves the derived rate alone, which follows the real keys: 5 keys over
// 1000 ms give 4 / 1000 = 0.004. Fewer than two keys or a zero duration give 0, so nothing is
// divided by zero.
template <typename Track>
void Head(ChunkWriter& w, const Track& t) {
  uint32_t n = uint32_t(t.keys.size());
  w.U32(t.start);
  w.U32(t.duration);
  w.U32(t.keyCount ? *t.keyCount : n);
  float perMs = t.keysPerMs             ? *t.keysPerMs
                : (n > 1 && t.duration) ? float(n - 1) / float(t.duration)
                                        : 0.0f;
  w.F32(perMs);
}

void Vec(ChunkWriter& w, const std::array<float, 3>& v) {
  for (float f : v) w.F32(f);
}

// Shifting the bits out low byte first keeps the result independent of the host's byte order. With
// its chunk header a key takes 24 bytes, while Vec writes 12 bare ones.
void Quat(ChunkWriter& w, const std::array<float, 4>& q) {
  uint8_t raw[16];
  for (int i = 0; i < 4; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &q[i], 4);
    for (int b = 0; b < 4; ++b) raw[4 * i + b] = uint8_t(bits >> (8 * b));
  }
  w.Raw16(raw);
}

}  // namespace

void AnimTracksChunk(ChunkWriter& w, const AnimFrameData& f) {
  w.Begin(21);
  w.String(f.name);
  Head(w, f.position);
  for (const auto& k : f.position.keys) Vec(w, k);
  Vec(w, f.position.standard);
  Head(w, f.rotation);
  for (const auto& k : f.rotation.keys) Quat(w, k);
  Quat(w, f.rotation.standard);
  Head(w, f.scale);
  for (const auto& k : f.scale.keys) Vec(w, k);
  Vec(w, f.scale.standard);
  w.End();
}

std::vector<uint8_t> AnimFile(const AnimFileData& file) {
  ChunkWriter w;
  w.FileHeader(file.magic, file.version);
  if (file.top) {
    w.Begin(20);
    w.U32(file.word0);
    w.U32(file.word1);
    w.U32(file.duration);
    w.End();
  }
  for (const auto& f : file.frames) AnimTracksChunk(w, f);
  return w.Data();
}

MeshChunkData OctahedronMesh(const std::string& material, float hx, float hy, float hz) {
  MeshChunkData m;
  m.material = material;
  m.positions = {{hx, 0, 0}, {-hx, 0, 0}, {0, hy, 0}, {0, -hy, 0}, {0, 0, hz}, {0, 0, -hz}};
  for (uint16_t x : {0, 1})
    for (uint16_t y : {2, 3})
      for (uint16_t z : {4, 5}) m.triangles.push_back({x, y, z});
  // An upper bound, stored squared: half extents of 1 give 2 * 2 = 4, while the true edges have a
  // squared length of 2.
  float e = 2 * std::max(hx, std::max(hy, hz));
  m.longestEdge = e * e;
  return m;
}

ClumpFileData SkeletonClumpFile(const std::vector<BoneData>& bones,
                                std::vector<std::string> userData) {
  ClumpFileData f;
  f.features.push_back(LightFeature());
  f.materials.push_back(LitMaterial("bone", {}));
  ClumpEntryData e;
  e.userData = std::move(userData);
  e.root.name = "skeleton";
  // Built bottom-up: each bone's frame collects its children before it goes under its parent.
  std::vector<FrameChunkData> frames(bones.size());
  for (size_t i = 0; i < bones.size(); ++i) {
    FrameChunkData& fr = frames[i];
    fr.kind = 2;
    fr.name = bones[i].name;
    for (int k = 0; k < 3; ++k) fr.matrix[3][k] = bones[i].position[k];
    const BoneData& b = bones[i];
    fr.kindData = GeometryKindData(OneMeshGeometry(
        b.mesh ? *b.mesh : OctahedronMesh("bone", b.half[0], b.half[1], b.half[2])));
  }
  // Going from the last bone down means frames[i] already holds its whole subtree when it is
  // copied. Inserting at the front restores the order of siblings.
  for (size_t i = bones.size(); i-- > 0;) {
    int p = bones[i].parent;
    if (p >= 0 && size_t(p) < i) frames[p].children.insert(frames[p].children.begin(), frames[i]);
  }
  // The exact opposite of the test above, so a bone whose parent is not an earlier one lands under
  // the root and none is lost or placed twice.
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].parent < 0 || size_t(bones[i].parent) >= i) e.root.children.push_back(frames[i]);
  f.clumps.push_back(std::move(e));
  return f;
}

ClumpFileData SkinClumpFile(const std::vector<std::array<float, 3>>& points,
                            const std::string& skeleton) {
  ClumpFileData f;
  f.features.push_back(LightFeature());
  f.materials.push_back(LitMaterial("skin", {}));
  MeshChunkData m;
  m.material = "skin";
  m.positions = points;
  // Five points give (0,1,2), (0,2,3) and (0,3,4); fewer than three give no triangle. Indices are
  // 16 bits wide, which limits the points to 65536.
  for (size_t i = 2; i < points.size(); ++i)
    m.triangles.push_back({0, uint16_t(i - 1), uint16_t(i)});
  ClumpEntryData e;
  e.userData = {"SkelAnim=" + skeleton};
  e.root.kind = 2;
  e.root.name = "skin";
  e.root.kindData = GeometryKindData(OneMeshGeometry(m));
  f.clumps.push_back(std::move(e));
  return f;
}

}  // namespace datakit
