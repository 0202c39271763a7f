// The whole state of one water: the grid of vertices and its tables, the wave simulation on
// its 21 x 21 torus, the centre that follows the camera. Shared by the waves modules; the
// game sees only the surface and the height query of vxwaves.h.
#pragma once
#include <cmath>
#include <cstdint>

#include "engine/toolkits/vxwaves.h"

struct VxMaterial;

constexpr uint32_t vxWAVES_SIM_SIDE = 21;
constexpr uint32_t vxWAVES_SIM_CELLS = vxWAVES_SIM_SIDE * vxWAVES_SIM_SIDE;
constexpr uint32_t vxWAVES_SLOTS = 8;
constexpr uint32_t vxWAVES_TRAINS = 8;
constexpr uint32_t vxWAVES_DIRECTIONS = 128;
constexpr uint32_t vxWAVES_MAX_RINGS = 8;
constexpr uint32_t vxWAVES_MAX_HALF = 127;  // the side stays within 255 vertices
constexpr uint8_t vxWAVES_EMPTY_SLOT = 255;

// One simulation cell: up to 8 contributions of point sources, strongest (lowest
// attenuation index) first.
struct VxWavesCell {
  float height;
  uint8_t attenuation[vxWAVES_SLOTS];  // index into the attenuation table; 255 empty
  uint8_t phase[vxWAVES_SLOTS];        // 1/256 turns
  uint8_t train[vxWAVES_SLOTS];
  uint32_t rowPhase;                   // the swell's offset of the cell's row, 24-bit
  int16_t above, below, left, right;   // in cells; the torus wraps
};

struct VxWavesTrain {
  float frequency;
  float amplitude;
  uint32_t phase;  // 24-bit turns
  uint32_t step;   // per millisecond
};

struct VxWavesSim {
  VxWavesCell cells[vxWAVES_SIM_CELLS];
  float sine[256];
  float attenuation[256];
  VxWavesTrain trains[vxWAVES_TRAINS];
  uint32_t swellPhase;  // 24-bit
  uint32_t swellStep;
  uint32_t sourcesPerCell;
  float heightScale;
  float wavelength;
  float influenceRadius;
  uint32_t sourceSpacing;
  uint32_t sourceReach;
};

struct VxWavesData {
  VxWavesDirectionScale directionScale;
  VxWavesSurface surface;
  uint32_t cameraId;
  VxMaterial* material;
  VxMaterial* farMaterial;

  // Grid.
  uint32_t side;  // N
  uint32_t half;  // H
  uint32_t ringCount;
  VxWavesRing rings[vxWAVES_MAX_RINGS];
  uint32_t ringCovered[vxWAVES_MAX_RINGS];  // half-width covered up to and with ring r
  float ringCellLength[vxWAVES_MAX_RINGS];  // 2 x cell size x 2^r
  uint8_t ringOfIndex[256];                 // ring of every grid index

  float farAlpha, farDistance, farDepth;
  float cellSize, textureStep, doubleCellSize, baseLevel;

  // Profiles: amplitude A r^2 + B r (+ centre), offset P r^2 + Q r, alpha slope.
  float amplitudeA, amplitudeB, centreAmplitude;
  float offsetP, offsetQ;
  float centreAlpha, edgeAlpha, alphaDistance, alphaSlope;
  float farColour[3];
  float ambient, diffuse, normalExaggeration, textureWobble, lightElevation;
  float slopeLimit;

  float directionScaleTable[vxWAVES_DIRECTIONS];

  VxVector centre;
  float textureOffsetU, textureOffsetV;
  VxVector lastCamera;
  uint32_t built;
  uint32_t stale;

  uint32_t columnIndex[256];  // simulation cell of grid column i: (i + o) mod 21
  uint32_t rowIndex[256];     // 21 x ((i + o) mod 21)

  VxWavesSim sim;
};

// Grid (vxwavesgrid.cpp): the three buffers and the fixed terms of every vertex; 0 when the
// ring set-up does not make a grid or a buffer cannot be had. Rebuilding keeps the buffers
// when the vertex count is the same.
int VxWavesBuildBuffers(const VxWavesParams* params, VxWavesData* data);
void VxWavesFreeBuffers(VxWavesData* data);

// Simulation (vxwavesim.cpp).
// Index tables, sine and attenuation tables, swell, trains, cells and sources; 0 for a
// source spacing of 0.
int VxWavesSimInit(VxWavesData* data, const VxWavesParams* params);
void VxWavesSimStep(VxWavesData* data, uint32_t elapsedMs);
void VxWavesSimShift(VxWavesData* data, int32_t columnShift, int32_t rowShift);
void VxWavesRotateIndexTable(uint32_t* table, int32_t shift, uint32_t unit);
void VxWavesApplyHeights(VxWavesData* data);
void VxWavesPlaceSource(VxWavesSim* sim, uint32_t cell, uint32_t phase, uint32_t train);
void VxWavesAddContribution(VxWavesCell* cell, uint8_t attenuation, uint8_t phase,
                            uint8_t train);

// Water state (vxwaves.cpp).
// Copies the settings into a zeroed block, builds the grid and the simulation and fills the
// surface; the first recentring follows. 0 on failure (what was built is freed).
// FreeData frees the buffers and releases the materials, not the block.
int VxWavesBuildData(const VxWavesParams* params, VxWavesData* data);
void VxWavesFreeData(VxWavesData* data);
// Follows the camera (its height is ignored) in whole cells.
void VxWavesRecentre(VxWavesData* data, const VxVector* camera);
// Recentre, then step the simulation by the clock's elapsed time (at most 500 ms) when the
// water area is active; the answer is the active flag.
int VxWavesUpdate(VxWavesData* data, const VxVector* camera, uint32_t elapsedMs);
// The drawing passes that do not need the render device: direction factors, heights and
// the modifiers' stages and the drawn message.
void VxWavesDraw(VxWavesData* data);
// The water the height query and the surface getter answer from (null for none).
void VxWavesSetCurrent(VxWavesData* data);
VxWavesData* VxWavesGetCurrent();
int VxWavesHeightAt(const VxWavesData* data, const VxVector* position, float* height,
                    VxVector* normal);
// Truncation toward zero that saturates at the 64-bit range (NaN gives 0), so that settings
// out of all proportion cannot overflow a conversion.
inline int64_t VxWavesTruncate(double value) {
  if (!(value == value)) return 0;
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}
// Truncation toward zero, one lower for a negative value (also for an exact multiple).
int32_t VxWavesCellIndex(float offset, float cellSize);
