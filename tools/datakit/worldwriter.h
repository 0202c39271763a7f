// World files and visibility files as the engine reads them, written from the layouts alone:
// the sector tree (chunk 13 holding, in pre-order, a chunk 11 for each split plane and a chunk
// 12 for each leaf with its geometry), the world file (header, ambient colour, materials, then
// object records of user data and a sector world or a clump), the world file of a sector world
// alone, and the ".pvs" file with its one visibility chunk. Count overrides write counts that
// differ from what is given, for damaged files.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/datakit/chunkwriter.h"
#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/dictwriters.h"
#include "tools/datakit/geomwriter.h"

namespace datakit {

// One node of a sector tree: a split plane with its two subtrees (below, above), or a leaf.
struct SectorNodeData {
  bool leaf = true;
  // Plane: axis as a byte offset (0 x, 4 y, 8 z), split position, children {below, above}.
  uint32_t axis = 0;
  float position = 0;
  std::vector<SectorNodeData> children;
  // Leaf: box {max x, y, z, min x, y, z}, the spare word, the id and the geometry.
  std::array<float, 6> box = {};
  uint32_t word = 0;
  uint32_t id = 0;
  std::optional<GeometryChunkData> geometry;
};

SectorNodeData SectorLeaf(uint32_t id, std::array<float, 6> box,
                          std::optional<GeometryChunkData> geometry = std::nullopt);
SectorNodeData SectorPlane(uint32_t axis, float position, SectorNodeData below,
                           SectorNodeData above);

void PlaneSectorChunk(ChunkWriter& w, uint32_t axis, float position);  // chunk 11
void AtomicSectorChunk(ChunkWriter& w, const SectorNodeData& leaf);    // chunk 12
void SectorWorldChunk(ChunkWriter& w, const SectorNodeData& root);     // chunk 13

struct WorldObjectData {
  std::vector<std::string> userData;  // "Type=..." first
  bool landscape = false;             // a sector world follows, else a clump
  SectorNodeData world;
  FrameChunkData clump;
};

struct WorldFileData {
  uint32_t magic = 0x444C5257;  // "WRLD"
  float version = 1.0f;
  std::optional<uint32_t> ambient = 0;  // no chunk 19 when empty
  bool dictionary = true;               // no chunk 6 when false
  std::vector<FeatureDescription> features;
  std::vector<MaterialChunkData> materials;
  std::vector<WorldObjectData> objects;
};

std::vector<uint8_t> WorldFile(const WorldFileData& file);
// A file of one sector world: header, material dictionary and materials, chunk 13.
std::vector<uint8_t> SectorWorldFile(const std::vector<MaterialChunkData>& materials,
                                     const SectorNodeData& root);

// A point of a visibility file: the 32-byte record, then the ids of its sectors and the
// indices of the points it refers to.
struct PVSPointData {
  uint32_t reserved = 0;
  std::array<float, 3> position = {};
  std::vector<uint32_t> sectorIds;
  std::vector<uint32_t> references;
  std::optional<uint32_t> sectorCount, referenceCount;
};

void PVSChunk(ChunkWriter& w, const std::vector<PVSPointData>& points,
              std::optional<uint32_t> pointCount = std::nullopt);
// A ".pvs" file: a file header (which the forward search passes over), then the PVS chunk.
std::vector<uint8_t> PVSFile(const std::vector<PVSPointData>& points,
                             std::optional<uint32_t> pointCount = std::nullopt);

}  // namespace datakit
