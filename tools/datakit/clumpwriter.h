// Frames, clumps and clump files (".ob") as scene files store them: the frame chunk (14) with
// its name chunk (22), child count, matrix chunk (1), kind data and nested children; the clump
// chunk (15) around a root frame; and the file: header chunk (17), material dictionary (6)
// and its materials (5), then one user-data chunk (16) and one clump chunk a clump. Written
// from the layout alone. Also the kind data of cameras and splines, and the demo assets.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/datakit/chunkwriter.h"
#include "tools/datakit/dictwriters.h"
#include "tools/datakit/geomwriter.h"

namespace datakit {

struct FrameChunkData {
  uint32_t kind = 1;
  uint32_t flagBytes = 0;  // the three flag bytes of the header word (ignored by readers)
  std::string name;
  float matrix[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
  std::vector<uint8_t> kindData;       // the kind's stream data, as it writes it
  std::optional<uint32_t> childCount;  // a count that differs from the children given
  std::vector<FrameChunkData> children;
};

void FrameChunk(ChunkWriter& w, const FrameChunkData& frame);
void ClumpChunk(ChunkWriter& w, const FrameChunkData& root);

struct ClumpEntryData {
  std::vector<std::string> userData;  // "Anim=...", "StayAnim=..." ...
  FrameChunkData root;
};

struct ClumpFileData {
  uint32_t magic = 0x444C5257;  // "WRLD"
  float version = 1.0f;
  std::vector<FeatureDescription> features;
  std::vector<MaterialChunkData> materials;
  std::vector<ClumpEntryData> clumps;
};

std::vector<uint8_t> ClumpFile(const ClumpFileData& file);

// Kind data of a camera frame (the 244-byte camera record; the frustum and view are left for
// the camera update) and of a spline frame (closed flag, mode, points).
std::vector<uint8_t> CameraKindData(float halfWidth, float halfHeight, float nearDist,
                                    float farDist, const float viewport[4]);
std::vector<uint8_t> SplineKindData(uint32_t closed, uint32_t mode,
                                    const std::vector<std::array<float, 3>>& points);

// Kind data of a geometry frame: the stored block size, then the geometry chunk (10).
std::vector<uint8_t> GeometryKindData(const GeometryChunkData& geometry);
// The block size the format stores for a geometry of these meshes.
uint32_t GeometryBlockSize(const GeometryChunkData& geometry);
// A geometry of the one mesh with its bounds (box, centre and radius) and longest edge.
GeometryChunkData OneMeshGeometry(const MeshChunkData& mesh);

// Materials of the clump files written here carry the "LIGHT" feature: without it no vertex
// colour reaches a batch. Colours are 0x00RRGGBB.
MaterialChunkData LitMaterial(const std::string& name, const std::vector<std::string>& textures,
                              uint32_t ambient = 0xFFFFFF, uint32_t diffuse = 0xFFFFFF);
FeatureDescription LightFeature();

// The demo assets: a textured cube (side 2, material "cube" over the texture named), a prelit
// quad (side 2 in the XZ plane, vertex colours, material "quad"), a camera and a spline (a
// closed interpolating loop of 6 points). Each file is one clump under a base root frame.
ClumpFileData CubeClumpFile(const std::string& texture);
ClumpFileData PrelitQuadClumpFile();
ClumpFileData CameraClumpFile();
ClumpFileData SplineClumpFile();

}  // namespace datakit
