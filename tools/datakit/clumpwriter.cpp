#include "tools/datakit/clumpwriter.h"

#include <array>
#include <cstring>

namespace datakit {

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void PutF32(std::vector<uint8_t>& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  PutU32(out, v);
}

}  // namespace

void FrameChunk(ChunkWriter& w, const FrameChunkData& f) {
  w.Begin(14);
  w.U32((f.kind & 0xFF) | (f.flagBytes << 8));
  w.Begin(22);
  w.String(f.name);
  w.End();
  w.U32(f.childCount ? *f.childCount : uint32_t(f.children.size()));
  w.Matrix(f.matrix);
  w.Bytes(f.kindData.data(), f.kindData.size());
  for (const auto& c : f.children) FrameChunk(w, c);
  w.End();
}

void ClumpChunk(ChunkWriter& w, const FrameChunkData& root) {
  w.Begin(15);
  FrameChunk(w, root);
  w.End();
}

std::vector<uint8_t> ClumpFile(const ClumpFileData& file) {
  ChunkWriter w;
  w.FileHeader(file.magic, file.version);
  MaterialDict(w, file.features, file.materials);
  for (const auto& c : file.clumps) {
    w.UserData(c.userData);
    ClumpChunk(w, c.root);
  }
  return w.Data();
}

std::vector<uint8_t> CameraKindData(float halfWidth, float halfHeight, float nearDist,
                                    float farDist, const float viewport[4]) {
  std::vector<uint8_t> out;
  PutU32(out, 0x00880066);
  PutU32(out, 1);
  PutF32(out, halfWidth);
  PutF32(out, halfHeight);
  PutF32(out, nearDist);
  PutF32(out, farDist);
  for (int i = 0; i < 4; ++i) PutF32(out, viewport[i]);
  PutF32(out, halfWidth != 0 ? viewport[2] * 0.5f / halfWidth : 0.0f);
  out.resize(44 + 144, 0);  // frustum: rebuilt by the camera update
  const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (float v : identity) PutF32(out, v);
  out.push_back(3);  // matrix flags, changed byte, two further bytes
  out.push_back(1);
  out.push_back(0);
  out.push_back(255);
  PutU32(out, 0);  // not mirrored
  return out;
}

std::vector<uint8_t> SplineKindData(uint32_t closed, uint32_t mode,
                                    const std::vector<std::array<float, 3>>& points) {
  std::vector<uint8_t> out;
  PutU32(out, closed);
  PutU32(out, mode);
  PutU32(out, uint32_t(points.size()));
  for (const auto& p : points)
    for (float v : p) PutF32(out, v);
  return out;
}

FeatureDescription LightFeature() { return FeatureDescription{"LIGHT", 0, 16}; }

MaterialChunkData LitMaterial(const std::string& name, const std::vector<std::string>& textures,
                              uint32_t ambient, uint32_t diffuse) {
  MaterialChunkData m;
  m.name = name;
  m.textures = textures;
  m.renderTextureCount = textures.empty() ? 1 : uint32_t(textures.size());
  FeatureBlock light;
  light.index = 0;
  PutU32(light.data, 0x77553311);
  PutU32(light.data, ambient & 0xFFFFFF);
  PutU32(light.data, diffuse & 0xFFFFFF);
  PutU32(light.data, 0);
  m.features.push_back(light);
  return m;
}

}  // namespace datakit
