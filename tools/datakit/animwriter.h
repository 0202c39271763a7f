// Animation files (".ab") as the engine reads them: the file header (17), the sequence top
// (20: two words the engine keeps and the duration in ms) and one per-frame track record (21)
// a frame: its name (a string chunk), then position, rotation and scale tracks, each a start,
// a duration, a key count, keys per millisecond, the keys (rotations as 16-byte raw chunks)
// and a default. Also a small skinned model: a skin clump whose root mesh is bound to a
// skeleton clump of octahedral bones. Written from the layout alone.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/datakit/chunkwriter.h"
#include "tools/datakit/clumpwriter.h"

namespace datakit {

struct AnimTrack3Data {
  uint32_t start = 0;
  uint32_t duration = 0;
  std::vector<std::array<float, 3>> keys;
  std::optional<float> keysPerMs;    // default: (keys - 1) / duration
  std::optional<uint32_t> keyCount;  // a count that differs from the keys given
  std::array<float, 3> standard = {0, 0, 0};
};

struct AnimTrackQData {
  uint32_t start = 0;
  uint32_t duration = 0;
  std::vector<std::array<float, 4>> keys;  // x, y, z, w
  std::optional<float> keysPerMs;
  std::optional<uint32_t> keyCount;
  std::array<float, 4> standard = {0, 0, 0, 1};
};

struct AnimFrameData {
  std::string name;
  AnimTrack3Data position;
  AnimTrackQData rotation;
  AnimTrack3Data scale{0, 0, {}, {}, {}, {1, 1, 1}};
};

struct AnimFileData {
  uint32_t magic = 0x444C5257;  // "WRLD"
  float version = 1.0f;
  bool top = true;  // without it the file lacks chunk 20
  uint32_t word0 = 0, word1 = 0;
  uint32_t duration = 1000;
  std::vector<AnimFrameData> frames;
};

void AnimTracksChunk(ChunkWriter& w, const AnimFrameData& frame);
std::vector<uint8_t> AnimFile(const AnimFileData& file);

// An octahedron about the origin with the given half extents along x, y and z: vertices
// +x, -x, +y, -y, +z, -z and the eight faces.
MeshChunkData OctahedronMesh(const std::string& material, float hx, float hy, float hz);

struct BoneData {
  std::string name;
  int parent = -1;  // index of an earlier bone; -1: under the skeleton's root
  std::array<float, 3> position = {0, 0, 0};  // relative to the parent
  std::array<float, 3> half = {1, 1, 1};
  std::optional<MeshChunkData> mesh;  // another bone mesh (default: the octahedron)
};

// A skeleton clump: a base root "skeleton" with the bones as geometry frames.
ClumpFileData SkeletonClumpFile(const std::vector<BoneData>& bones,
                                std::vector<std::string> userData = {});
// A skin clump: its root is a geometry frame "skin" with one mesh of the points (a fan of
// triangles over them), and the user data names the skeleton file ("SkelAnim=...").
ClumpFileData SkinClumpFile(const std::vector<std::array<float, 3>>& points,
                            const std::string& skeleton);

}  // namespace datakit
