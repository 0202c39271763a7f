// Water waves: the one waves object of a course. It owns a square grid of water vertices that
// follows the camera in whole cells, a small periodic wave simulation that moves them, and the
// table of waves modifiers through which the game and the reflections hook their own effects
// in. `VxWavesGetHeight` answers the water height under a point; the race's floating things
// stand on it.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxMaterial;
struct VxObject;

// Called before every draw with the 128 per-direction amplitude factors (reset to 1.0) and
// the log2 of their count (7); it may scale the waves per direction around the grid centre.
using VxWavesDirectionScale = void (*)(float* factors, uint32_t log2Count);

struct VxWavesRing {
  uint32_t width;        // cells
  uint32_t sectorWidth;  // cells
};

// The creation record of the waves object: 45 words in the game's order (the comment gives
// each field's word). Copied as a struct; the three pointers are the caller's.
struct VxWavesParams {
  VxWavesDirectionScale directionScale;  // 1, null for none
  uint32_t cameraId;                     // 2: the camera object whose list draws the water
  const char* textureName;               // 3
  uint32_t reserved4;                    // 4
  uint32_t ringCount;                    // 5
  const VxWavesRing* rings;              // 6: innermost first
  float sectorHalfHeight;                // 7
  uint32_t farWaterOn;                   // 8
  float farAlpha;                        // 9
  float farDistance;                     // 10
  float farDepth;                        // 11
  float rimAmplitude;                    // 12: at a square distance of 128 cells
  float centreAmplitude;                 // 13
  float amplitudeMidWeight;              // 14
  float rimOffset;                       // 15
  float rimOffsetMidFraction;            // 16
  float cellSize;                        // 17: world units per cell
  float textureStep;                     // 18: texture units per cell
  float baseLevel;                       // 19
  float farColour[3];                    // 20-22: red, green, blue, 0..255
  uint32_t reserved23;                   // 23
  float centreAlpha;                     // 24
  float edgeAlpha;                       // 25: at and beyond the alpha distance
  float alphaDistance;                   // 26
  float ambient;                         // 27
  float diffuse;                         // 28
  float normalExaggeration;              // 29
  float textureWobble;                   // 30
  float reserved31;                      // 31
  float reserved32;                      // 32
  float lightElevation;                  // 33: degrees
  uint32_t sourcesPerCell;               // 34: 1..8
  float heightScale;                     // 35
  float slopeLimit;                      // 36
  float wavelength;                      // 37: simulation cells
  float lowestFrequency;                 // 38: cycles per second
  float highestFrequency;                // 39
  float lastTrainAmplitude;              // 40
  float influenceRadius;                 // 41: simulation cells
  uint32_t sourceSpacing;                // 42: simulation cells
  uint32_t sourceReach;                  // 43: simulation cells
  float swellSpeed;                      // 44
  float swellLength;                     // 45: simulation rows
};

// One vertex of the water grid.
struct VxWavesVertex {
  uint32_t inUse;       // a sector drawn this frame references it
  float surfaceHeight;  // the drawn displacement, relative to the sector's level
  float simHeight;      // the simulated height of its cell (the game calls it the foam value)
  float u, v;
  uint32_t colour;      // alpha in the top byte, shade in the low 24 bits
  float amplitudeTerm;  // fixed at build time
  float offsetTerm;     // fixed at build time
  VxVector normal;
  int16_t direction;  // 0..127 around the grid centre
  int16_t ring;
  int16_t column;
  int16_t row;
  // Neighbours one step away, in vertices relative to this one; 0 where there is none.
  int16_t above, below, left, right;
};

// The view of the water handed to the game and to every waves modifier.
struct VxWavesSurface {
  VxWavesVertex* vertices;
  uint32_t vertexCount;
  VxWavesVertex** indexBuffer;   // N x N: the vertex at (row, column) or null
  VxWavesVertex** accessBuffer;  // N x N: never null (the vertex at or before the position)
  uint32_t side;                 // N, in vertices: 2 x half-width + 1
  float cellSize;
  float textureStep;
  float baseLevel;
  const VxVector* centre;
  float coordinates[256];         // world offset of grid index i from the centre
  float textureCoordinates[256];  // i x texture step
};

// Messages to the modifiers.
enum : uint32_t {
  vxWAVES_BUILT = 0,
  vxWAVES_DESTROYED = 1,
  vxWAVES_STEPPED = 2,  // a: uint32_t* elapsed milliseconds
  vxWAVES_DRAWN = 3,
  vxWAVES_RECENTRED = 4,  // a, b: int32_t* column and row shifts (minus the cells moved)
  vxWAVES_STAGE = 5,      // only the modifiers whose id is the stage
};

// The object message that makes the height query answer calm water until the next
// recentring; the game sends the same number as its race start.
constexpr uint32_t vxWAVESMSG_STALE = 11;

constexpr uint32_t vxWAVES_MAX_MODIFIERS = 20;

// Registers the waves object type; 0 when the object runtime refuses it.
int VxWavesSystemOpen();
int VxWavesSystemClose();
uint32_t VxWavesGetTypeId();
// A course: empties the modifier table; the game then creates the water and registers its
// modifiers before the object's post-load builds it.
int VxWavesCourseOpen();
int VxWavesCourseClose();
// The new waves object becomes the current one (null on failure); it copies params.
VxObject* VxWavesCreate(const VxWavesParams* params);
// 0 freezes recentring and simulation (race pause); drawing goes on.
void VxWavesEnableUpdate(uint32_t on);
// The current water's surface, null before its post-load.
VxWavesSurface* VxWavesGetSurface();
// The grid centre; 0 and the origin when there is no water.
int VxWavesGetCentre(VxVector* out);
// Copies of the two materials, with black light colours and opacity 1, for the water's
// meshes; 0 without water or when a copy cannot be made.
int VxWavesSetMaterials(const VxMaterial* water, const VxMaterial* far);

// A result of 0 stops the remaining modifiers for this message.
using VxWavesModifier = uint32_t (*)(VxWavesSurface* surface, uint32_t message, void* a, void* b);

// Appends a modifier (the name is not kept); 0 when 20 are registered or there is no
// callback. They run in registration order.
int VxWavesAddModifier(const char* name, VxWavesModifier callback, uint32_t id);
void VxWavesModifiersReset();
// 1 when every modifier called answered nonzero (or none was called), 0 at the first 0.
int VxWavesCallModifiers(VxWavesSurface* surface, uint32_t message, void* a, void* b,
                         uint32_t stage);

// The simulation's random numbers: any generator of 0..32767. Null restores the built-in
// one, which restarts from a fixed seed at every build so a course's water is the same each
// time.
using VxWavesRandom = int32_t (*)(void* user);
void VxWavesSetRandom(VxWavesRandom generator, void* user);

// Replaces the 13 rows of the course table section "Basic waves parameters" in params; 1
// when the section was found.
int VxWavesReadBasicParams(VxWavesParams* params);

// Height of the water under position's x and z, and the unnormalised normal there (its y is
// the cell size); calm water (the base level, normal up) before the first render and while
// stale. 0, with calm water at level 0, when there is no water.
int VxWavesGetHeight(const VxVector* position, float* height, VxVector* normal);
