// The water under the race and the course's water scene. Every height the race asks for goes
// through here, so tests can put their own surface under the boats. The scene creates the
// course's waves object with the game's settings, opens the water modifiers in their order
// (big waves, waves foam, waves lowering) and builds the per-course data: the distant-land
// ring that damps the waves near land, the three "App waves parameters" and the land-wave
// line set.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/toolkits/water/vxwaves.h"

struct VxObject;
struct ZeDisLand;

// Height of the water under position's x and z and the surface normal there (not normalised,
// pointing up out of the water). 1.
int ZeWaterGetHeight(const VxVector* position, float* height, VxVector* normal);

// A surface of the caller's in place of the waves; null gives the waves back.
using ZeWaterSurface = void (*)(const VxVector* position, float* height, VxVector* normal);
void ZeWaterSetTestSurface(ZeWaterSurface surface);

constexpr uint32_t zeWAVES_CAMERA_ID = 50;
constexpr uint32_t zeWAVES_RING_DIRECTIONS = 128;
constexpr const char* zeWAVES_TEXTURE = "seachrom";

// The water scene's flags, in the order the open takes them.
enum : uint32_t {
  zeWAVES_BIG = 0,
  zeWAVES_LAND_LINES = 1,
  zeWAVES_FOAM = 2,
  zeWAVES_LOWERING = 3,
};

struct ZeAppWavesParams {
  float nearFactor;    // wave factor next to land
  float nearDistance;  // up to which the factor applies
  float fullDistance;  // from which the waves have their full height; the ring's radius
};

// The creation record the game gives the waves library (at the detail level's rings).
void ZeWavesFillParams(VxWavesParams* params, uint32_t highDetail);
// flags[4]: big waves, land-wave lines (taken as big waves), waves foam, lowering. 1 or 0.
int ZeWavesSceneOpen(const uint32_t flags[4]);
int ZeWavesSceneClose();
uint32_t ZeWavesSceneIsOpen();
uint32_t ZeWavesSceneGetFlag(uint32_t which);
VxObject* ZeWavesSceneGetObject();
// Course's last stage: the parameters, the ring and the line set; 1 or 0.
int ZeWavesCreateSceneData();
int ZeWavesDestroySceneData();
float ZeWavesGetWaterLevel();
// The waves library's direction factors (2^level of them) around the active camera.
void ZeWavesLandFactors(float* factors, uint32_t level);
// Reads the three rows after "App waves parameters" (a missing section keeps the values).
void ZeWavesReadAppParams();
const ZeAppWavesParams* ZeWavesGetAppParams();
// The factor for a land distance d under the parameters.
float ZeWavesLandFactor(const ZeAppWavesParams* params, float d);
ZeDisLand* ZeWavesGetRing();
