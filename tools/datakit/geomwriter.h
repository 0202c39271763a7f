// Geometry as scene files store it: the geometry chunk (10) with its 64-byte header and mesh
// count, then one mesh chunk (9) per mesh (material name, positions, optional colours, packed
// normals, texture channels, padded 16-bit triangles). Written from the layout alone. The
// count overrides write a count that differs from the arrays given, for damaged files.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/datakit/chunkwriter.h"

namespace datakit {

struct MeshChunkData {
  std::string material;
  float longestEdge = 0;
  uint32_t meanAlpha = 0;
  std::vector<std::array<float, 3>> positions;
  std::vector<uint32_t> colours;               // written (colour flag 1) when not empty
  std::vector<std::array<int8_t, 3>> normals;  // one a vertex; zeros for the missing ones
  std::vector<std::vector<std::array<float, 2>>> channels;
  std::vector<std::array<uint16_t, 3>> triangles;
  std::optional<uint32_t> vertexCount, channelCount, triangleCount;
};

struct GeometryChunkData {
  uint32_t tag = 0x204F4547;  // "GEO "
  uint32_t flags = 4;
  uint32_t refCount = 1;
  float longestEdge = 0;
  uint32_t stencilVolume = 0;  // non-zero also sets bit 31 of the tag word
  uint32_t boundsFlags = 7;
  std::array<float, 10> bounds = {};  // centre xyz, radius, max xyz, min xyz
  std::vector<MeshChunkData> meshes;
  std::optional<uint32_t> meshCount;
};

void MeshChunk(ChunkWriter& w, const MeshChunkData& mesh);
void GeometryChunk(ChunkWriter& w, const GeometryChunkData& geometry);

// A cube of side 2 about the origin: 8 vertices, 12 triangles, one texture channel.
MeshChunkData CubeMesh(const std::string& material);

}  // namespace datakit
