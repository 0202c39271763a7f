// The land-wave line set (where the land meets the water level) and the waves lowering under
// the player's wake, a waves modifier of drawing stage 1.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/toolkits/water/vxwaves.h"

// One crossing of a land triangle with the water level: two points (z before x) and the
// triangle's unit normal.
struct ZeLandWavesLine {
  float z0, x0;
  float z1, x1;
  VxVector normal;
};
static_assert(sizeof(ZeLandWavesLine) == 28, "a line is 28 bytes");

struct ZeLandWavesLineSet {
  float waterLevel;
  uint32_t count;  // lines
  ZeLandWavesLine* lines;  // null when the count is 0
  // The land sectors that cross the level, in x and z; empty (smallest above largest) when
  // none does.
  float landMaxX, landMaxZ, landMinX, landMinZ;
  // The lines' end points (y is the level); empty without a line.
  VxVector lineMax, lineMin;
  uint32_t built;
};

// Builds the line set at the water level from the landscape's sector world; 0 without a
// landscape, with a world of another kind, or when memory fails.
int ZeLandWavesBuild(float waterLevel);
ZeLandWavesLineSet* ZeLandWavesGetLineSet();
void ZeLandWavesFree();
// The lines one triangle gives at the level: 0, or 1 with *line filled. Exposed for tests.
int ZeLandWavesCutTriangle(const VxVector* a, const VxVector* b, const VxVector* c, float level,
                           ZeLandWavesLine* line);

constexpr float zeWAVES_LOWERING_DEPTH = 0.3f;
constexpr uint32_t zeWAVES_LOWERING_POINTS = 1000;

// Registers the modifier "Waves lowering"; 1, or 0 when the modifier table is full.
int ZeWavesLoweringOpen();
// Where the lowering takes its triangles from: fills at most capacity points (three a
// triangle) and answers how many it wrote. Null gives back the player's wake.
using ZeWavesLoweringSource = uint32_t (*)(VxVector* points, uint32_t capacity);
void ZeWavesLoweringSetSource(ZeWavesLoweringSource source);
// Lowers the drawn water under the triangles (count points, three a triangle).
void ZeWavesLower(VxWavesSurface* surface, const VxVector* points, uint32_t count);
