// The whole state of one water: the grid of vertices and its tables, the wave simulation on
// its 21 x 21 torus, the centre that follows the camera. Shared by the waves modules; the
// game sees only the surface and the height query of vxwaves.h.
#pragma once
#include <cmath>
#include <cstdint>

#include "engine/core/vxbounds.h"
#include "engine/graphics/vxlightmath.h"
#include "engine/toolkits/water/vxwaves.h"

struct VxFrame;
struct VxGeometry;
struct VxMaterial;

constexpr uint32_t vxWAVES_SIM_SIDE = 21;
constexpr uint32_t vxWAVES_SIM_CELLS = vxWAVES_SIM_SIDE * vxWAVES_SIM_SIDE;
constexpr uint32_t vxWAVES_SLOTS = 8;
constexpr uint32_t vxWAVES_TRAINS = 8;
constexpr uint32_t vxWAVES_DIRECTIONS = 128;
constexpr uint32_t vxWAVES_MAX_RINGS = 8;
constexpr uint32_t vxWAVES_MAX_HALF = 127;  // the side stays within 255 vertices
// Sectors a ring table may ask for: each is a geometry, and the "Geometries" pool reports every
// allocation past 200 blocks of 64; this leaves room for the course's own.
constexpr uint32_t vxWAVES_MAX_SECTORS = 8192;
constexpr uint8_t vxWAVES_EMPTY_SLOT = 255;
constexpr uint32_t vxWAVES_NORMAL_SIDE = 64;  // the normal table is 64 x 64
constexpr uint32_t vxWAVES_FAR_INSET = 5;     // the far water starts 5 cells inside the edge

// Direction index of a vertex: truncate(angle x this), the angle being asin(x / r) with
// r = max(|x|, |z|), turned to pi - angle for z < 0 and into 0..2 pi otherwise. Because x / r
// is +-1 wherever |x| > |z|, every vertex there maps to 31 (+x; a ring measured around the
// circle would put +x at 32) or 95 (-x), and index 127 never occurs. The game's factors are
// 1.0 in every direction, so none of this shows in the drawn water.
constexpr float vxWAVES_DIRECTIONS_PER_RADIAN = 20.212677f;

// One entry of the normal table: the lighting normal for a slope (gx, gz) >= 0, the same
// with its horizontal part exaggerated for the shade, and the texture wobble.
struct VxWavesNormalEntry {
  VxVector normal;
  VxVector shadeNormal;
  float du, dv;
};

struct VxWavesSectorRef {
  int16_t column, row;  // absolute grid indices
  VxWavesVertex* vertex;
};

// One water sector: a small mesh over part of a ring, drawn on its own so that the renderer
// can skip what the camera does not see and so that parts of the water can lie at different
// levels. One heap unit holds the record and both arrays.
struct VxWavesSector {
  VxWavesSector* next;       // sector list
  VxWavesSector* nextDrawn;  // draw list of the current draw
  uint32_t refCount;
  VxWavesSectorRef* refs;
  uint32_t triangleCount;
  uint16_t* triangles;  // three indices into refs each
  float level;          // the water level found for it this frame
  VxGeometry* geometry;
};

// A water region: a closed outline in the x-z plane whose inside is water at its level.
struct VxWavesVSpline {
  VxWavesVSpline* next;        // spline list
  VxWavesVSpline* nextActive;  // active list
  float level;                 // height of the outline's last point
  float max[3], min[3];
  uint32_t pointCount;  // points + 1: the first is repeated at the end
  float (*points)[2];   // {z, x}
  struct Edge {
    uint32_t vertical;  // 1 when both x are equal
    float slope;        // (z2 - z1) / (x2 - x1)
  } * edges;            // pointCount - 1 of them
};
// One simulation cell: up to 8 contributions of point sources, strongest (lowest
// attenuation index) first.
struct VxWavesCell {
  float height;
  uint8_t attenuation[vxWAVES_SLOTS];  // index into the attenuation table; 255 empty
  uint8_t phase[vxWAVES_SLOTS];        // 1/256 turns
  uint8_t train[vxWAVES_SLOTS];
  uint32_t rowPhase;                  // the swell's offset of the cell's row, 24-bit
  int16_t above, below, left, right;  // in cells; the torus wraps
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

  // Sectors and the far-water skirt.
  VxWavesSector* sectors;
  uint32_t sectorCount;
  VxWavesSector* drawn;  // the draw list of the last draw
  VxGeometry* farWater;
  float sectorHalfHeight;
  uint32_t farWaterOn;

  float farAlpha, farDistance, farDepth;
  float cellSize, textureStep, doubleCellSize, baseLevel;

  // Profiles: amplitude A r^2 + B r (+ centre), offset P r^2 + Q r, alpha slope.
  float amplitudeA, amplitudeB, centreAmplitude;
  float offsetP, offsetQ;
  float centreAlpha, edgeAlpha, alphaDistance, alphaSlope;
  float farColour[3];
  float ambient, diffuse, normalExaggeration, textureWobble, lightElevation;
  float slopeLimit;
  float slopeStep, slopeReciprocal;  // slope limit / 63 and its reciprocal

  // Shading.
  float rampScale;  // 255 / 2.2
  uint32_t ramp[256];
  VxWavesNormalEntry
      normalTable[vxWAVES_NORMAL_SIDE * vxWAVES_NORMAL_SIDE];  // (j, i) at j x 64 + i
  VxVector light;
  const VxFrame* drawCamera;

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

// Shading tables (vxwavesgrid.cpp): the 256-entry ramp and the 64 x 64 normal table.
void VxWavesBuildShading(VxWavesData* data);
// The vertex count the ring table gives (the formula over the covered half-widths).
uint32_t VxWavesVertexCount(const VxWavesData* data);

// Sectors (vxwatersector.cpp): every ring tiled band by band, each sector turned into its
// geometry with the water material, and the far-water skirt when it is on. 0 only when the
// far water cannot be built; a sector that cannot be made is left out.
int VxWavesBuildSectors(const VxWavesParams* params, VxWavesData* data);
void VxWavesFreeSectors(VxWavesData* data);
int VxWavesBuildFarWater(VxWavesData* data);

// Water regions (vxwatersector.cpp). The data block gives the base level.
void VxWavesVSplineOpen();
void VxWavesVSplineSetData(const VxWavesData* data);
const VxWavesData* VxWavesVSplineGetData();
int VxWavesVSplineCreate(uint32_t pointCount, const void* points, uint32_t stride,
                         const VxMatrix* matrix);
void VxWavesVSplineFreeAll();
// Every spline frame named "WavesVSpline" (any case) becomes a region; 0 when one cannot be
// made.
int VxWavesFindVSplines();
int VxWavesVSplineSelect(const VxBBox* area);
int VxWavesVSplineFindLevel(const VxBBox* box, float* level);
int VxWavesVSplineContains(const VxWavesVSpline* spline, float z, float x);
VxWavesVSpline* VxWavesVSplineFirst();

// Drawing (vxwavesdraw.cpp).
// The lighting routine the sun carries while the water is drawn: adds the shade of every
// vertex of the current sector to the colours.
int VxWavesLightFunction(const VxLightVertexRecord* vertices, const VxLightParams* light,
                         const VxLightTarget* target);
void VxWavesSetLitSector(const VxWavesSector* sector);

// Simulation (vxwavesim.cpp).
// Index tables, sine and attenuation tables, swell, trains, cells and sources; 0 for a
// source spacing of 0.
int VxWavesSimInit(VxWavesData* data, const VxWavesParams* params);
void VxWavesSimStep(VxWavesData* data, uint32_t elapsedMs);
void VxWavesSimShift(VxWavesData* data, int32_t columnShift, int32_t rowShift);
void VxWavesRotateIndexTable(uint32_t* table, int32_t shift, uint32_t unit);
void VxWavesApplyHeights(VxWavesData* data);
void VxWavesPlaceSource(VxWavesSim* sim, uint32_t cell, uint32_t phase, uint32_t train);
void VxWavesAddContribution(VxWavesCell* cell, uint8_t attenuation, uint8_t phase, uint8_t train);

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
// Draws the water for the active camera: direction factors, the visible sectors, heights,
// modifier stage 0, shading, stage 1, the sectors and the far water, the drawn message; the
// sun carries the water's lighting routine meanwhile.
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
