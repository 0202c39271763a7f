// Volumes as a world file carries them: a volume object's clump is one closed spline frame
// whose control points (mode 2, the points as given) are the outline, listed in the winding
// the volumes need, in (x, z): (0, 0), (0, 10), (10, 10), (10, 0); a shadow texture volume's
// clump is one geometry frame of a flat, convex, textured mesh (a fan over its outline). Also
// the 16-bit 5-6-5 ".img" shadow images.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datakit/imagewriters.h"
#include "tools/datakit/worldwriter.h"

namespace datakit {

using OutlineXZ = std::vector<std::array<float, 2>>;

// The points at height y, in the volumes' winding (reversed when given the other way round)
// unless asIs.
std::vector<std::array<float, 3>> VolumeOutline(const OutlineXZ& xz, float y = 0.0f,
                                                bool asIs = false);

// A closed spline frame of mode 2 over the points, placed at the offset.
FrameChunkData VolumeSplineFrame(const std::string& name,
                                 const std::vector<std::array<float, 3>>& points,
                                 std::array<float, 3> offset = {0, 0, 0});

// A world object record: "Type=<type>", then the lines given, over the spline frame "volume".
WorldObjectData VolumeObject(const std::string& type, const std::vector<std::string>& lines,
                             const std::vector<std::array<float, 3>>& points,
                             std::array<float, 3> offset = {0, 0, 0});

// A flat mesh at height y over the outline (in the volumes' winding), triangles fanned from
// the first point; uv[i] belongs to the outline point i as given (empty: no channel).
MeshChunkData FlatMesh(const std::string& material, const OutlineXZ& xz,
                       const std::vector<std::array<float, 2>>& uv, float y = 0.0f);

// "Type=ShadowTextureVolume" then the lines, over a geometry frame "shadow" of the mesh.
WorldObjectData ShadowTextureObject(const MeshChunkData& mesh,
                                    const std::vector<std::string>& lines = {},
                                    std::array<float, 3> offset = {0, 0, 0});

// A 5-6-5 pixel.
inline uint16_t Pixel565(uint32_t red5, uint32_t green6, uint32_t blue5) {
  return uint16_t((red5 & 31) << 11 | (green6 & 63) << 5 | (blue5 & 31));
}
// An ".img" of one level of 16-bit 5-6-5 pixels, top row first (width x height of them).
Bytes WriteImg565(uint32_t width, uint32_t height, const std::vector<uint16_t>& pixels);

}  // namespace datakit
