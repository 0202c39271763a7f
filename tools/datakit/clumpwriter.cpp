/*
 * Serialises frame trees, materials and geometry into clump files, and builds small ready-made
 * models for that. A builder first packs its mesh, camera or spline into kindData, hangs that
 * frame under a root through OneClump, and returns a struct the caller may still alter. ClumpFile
 * then writes the header, the material dictionary and, for each clump, its user data followed by
 * its frame tree.
 */
#include "tools/datakit/clumpwriter.h"

#include <array>
#include <cmath>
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

// Children are written recursively before End, so the frame's size covers its whole subtree. A set
// childCount replaces only the stored number; the children written stay the same.
void FrameChunk(ChunkWriter& w, const FrameChunkData& f) {
  w.Begin(14);
  // The kind takes the low byte and the flags sit above it: kind 2 with flagBytes 1 gives 0x102.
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
  // Half the viewport width over the half width: 640 * 0.5 / 0.5 = 640 for the camera below. A
  // zero half width stores 0 instead of dividing.
  PutF32(out, halfWidth != 0 ? viewport[2] * 0.5f / halfWidth : 0.0f);
  // The 44 is what has been written so far, eleven 4-byte values; a field added above must raise
  // it, or the zeroed block comes out short.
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

// Summed in 64 bits so that large meshes cannot wrap, then capped at the 32-bit maximum. The 6
// bytes per triangle are rounded up to a multiple of 4. One mesh with 4 positions, 2 triangles and
// no channels gives 76 + 88 + 128 + 12 + 24 = 328.
uint32_t GeometryBlockSize(const GeometryChunkData& geometry) {
  uint64_t size = 76;
  for (const auto& m : geometry.meshes) {
    uint64_t v = m.positions.size(), t = m.triangles.size();
    size += 88 + 32 * v + 8 * v * m.channels.size() + ((6 * t + 3) & ~uint64_t{3}) + 12 * t;
  }
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
}

// The block size goes in front of the geometry chunk as a bare word, outside the chunk's own size.
std::vector<uint8_t> GeometryKindData(const GeometryChunkData& geometry) {
  ChunkWriter w;
  w.U32(GeometryBlockSize(geometry));
  GeometryChunk(w, geometry);
  return w.Data();
}

namespace {

// Fills bounds as centre (0 to 2), radius (3), maximum (4 to 6) and minimum (7 to 9). The mesh
// needs at least one position to replace the extreme start values.
GeometryChunkData OneMesh(const MeshChunkData& mesh) {
  GeometryChunkData g;
  g.meshes.push_back(mesh);
  float lo[3] = {3.4e38f, 3.4e38f, 3.4e38f}, hi[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
  for (const auto& p : mesh.positions)
    for (int k = 0; k < 3; ++k) {
      lo[k] = p[k] < lo[k] ? p[k] : lo[k];
      hi[k] = p[k] > hi[k] ? p[k] : hi[k];
    }
  // The radius is half the box diagonal, so the sphere encloses the box: extents of 2, 0 and 2
  // give sqrt(1 + 0 + 1), about 1.414.
  float r2 = 0;
  for (int k = 0; k < 3; ++k) {
    g.bounds[k] = (lo[k] + hi[k]) * 0.5f;
    g.bounds[4 + k] = hi[k];
    g.bounds[7 + k] = lo[k];
    r2 += (hi[k] - lo[k]) * (hi[k] - lo[k]) * 0.25f;
  }
  g.bounds[3] = std::sqrt(r2);
  g.longestEdge = mesh.longestEdge;
  return g;
}

ClumpFileData OneClump(FrameChunkData child, std::vector<MaterialChunkData> materials) {
  ClumpFileData f;
  f.features.push_back(LightFeature());
  f.materials = std::move(materials);
  ClumpEntryData e;
  e.root.name = "root";
  e.root.children.push_back(std::move(child));
  f.clumps.push_back(std::move(e));
  return f;
}

}  // namespace

GeometryChunkData OneMeshGeometry(const MeshChunkData& mesh) { return OneMesh(mesh); }

ClumpFileData CubeClumpFile(const std::string& texture) {
  FrameChunkData cube;
  cube.kind = 2;
  cube.name = "cube";
  cube.kindData = GeometryKindData(OneMesh(CubeMesh("cube")));
  return OneClump(cube, {LitMaterial("cube", {texture})});
}

ClumpFileData PrelitQuadClumpFile() {
  MeshChunkData m;
  m.material = "quad";
  m.positions = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  m.colours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  m.normals = {{0, 127, 0}, {0, 127, 0}, {0, 127, 0}, {0, 127, 0}};
  // Both triangles share the diagonal from 0 to 2, and their order makes the right-handed cross
  // product point to +y, in agreement with the normals.
  m.triangles = {{0, 2, 1}, {0, 3, 2}};
  m.meanAlpha = 255;
  // A squared length: the diagonal of the 2 by 2 square, 4 + 4 = 8.
  m.longestEdge = 8.0f;
  FrameChunkData quad;
  quad.kind = 2;
  quad.name = "quad";
  quad.kindData = GeometryKindData(OneMesh(m));
  return OneClump(quad, {LitMaterial("quad", {})});
}

ClumpFileData CameraClumpFile() {
  FrameChunkData cam;
  cam.kind = 4;
  cam.name = "camera";
  cam.matrix[3][1] = 2.0f;
  cam.matrix[3][2] = -8.0f;
  const float viewport[4] = {0, 0, 640, 480};
  // The half extents 0.5 and 0.375 keep the 4:3 shape of the 640 by 480 viewport.
  cam.kindData = CameraKindData(0.5f, 0.375f, 0.5f, 500.0f, viewport);
  return OneClump(cam, {});
}

ClumpFileData SplineClumpFile() {
  FrameChunkData spline;
  spline.kind = 5;
  spline.name = "loop";
  // A hexagon of radius 10 in the plane y = 0, since 10 * sin 60° is about 8.66. It is marked
  // closed, so the first point is not repeated at the end.
  spline.kindData = SplineKindData(
      1, 0,
      {{10, 0, 0}, {5, 0, 8.66f}, {-5, 0, 8.66f}, {-10, 0, 0}, {-5, 0, -8.66f}, {5, 0, -8.66f}});
  return OneClump(spline, {});
}

FeatureDescription LightFeature() { return FeatureDescription{"LIGHT", 0, 16}; }

MaterialChunkData LitMaterial(const std::string& name, const std::vector<std::string>& textures,
                              uint32_t ambient, uint32_t diffuse) {
  MaterialChunkData m;
  m.name = name;
  m.textures = textures;
  // A material without textures still counts 1 here, not 0.
  m.renderTextureCount = textures.empty() ? 1 : uint32_t(textures.size());
  FeatureBlock light;
  // The builders here put LightFeature first in the file's list, at position 0. The four words
  // below make 16 bytes, the number LightFeature carries, so change both together.
  light.index = 0;
  PutU32(light.data, 0x77553311);
  // The mask drops the top byte of a colour: 0xFF808080 is stored as 0x00808080.
  PutU32(light.data, ambient & 0xFFFFFF);
  PutU32(light.data, diffuse & 0xFFFFFF);
  PutU32(light.data, 0);
  m.features.push_back(light);
  return m;
}

}  // namespace datakit
