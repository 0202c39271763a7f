// The graphics engine as a whole: its open and close in their fixed order, and the rendering
// states of a started driver that the application adjusts through the engine (HL states
// 1..10, the cached render states, fog, backdrop, the target of software drivers, texture
// size limits). The states live in the VxHLDriver record and are reset by every device start.
#pragma once
#include <cstdint>

#include "engine/graphics/vxhldriver.h"

int VxGraphicsSystemOpen(const uintptr_t* applicationArgument);
int VxGraphicsSystemClose();
// Test hook: called with each step's name as it opens (opening 1) or closes (opening 0).
void VxGraphicsSystemSetTrace(void (*trace)(const char* step, int opening, void* user), void* user);

enum : uint32_t {
  vxHLDSTATE_TEXTURING = 1,
  vxHLDSTATE_TEXTURE_SEARCH = 2,
  vxHLDSTATE_TEXTURE_DEPTH = 3,
  vxHLDSTATE_TEXTURE_SIZE_MODE = 4,
  vxHLDSTATE_FEATURE_PASS = 5,
  vxHLDSTATE_SOFTWARE_CLIPPING = 6,
  vxHLDSTATE_FAR_PLANE = 7,
  vxHLDSTATE_TEXTURE_SIZES = 8,
  vxHLDSTATE_TEXTURE_BITS = 9,
  vxHLDSTATE_PRESENTING = 10,
};

int VxHLDSetState(VxHLDriver* driver, uint32_t state, uint32_t* value, uint32_t* value2);
int VxHLDGetState(VxHLDriver* driver, uint32_t state, uint32_t* out, uint32_t* out2);
int VxHLDSetDefaultStates(VxHLDriver* driver);
int VxHLDSetRenderState(VxHLDriver* driver, uint32_t id, uint32_t* value);
int VxHLDGetRenderState(VxHLDriver* driver, uint32_t id, uint32_t* out);

enum : uint8_t { vxFOG_COLOUR = 1, vxFOG_RANGE = 2, vxFOG_DENSITIES = 4 };

struct VxFogDesc {
  uint8_t flags;
  uint32_t colour;  // 0x00RRGGBB
  float start;
  float end;
  float densityStart;  // 0 no fog, 1 full fog
  float densityEnd;
};

int VxHLDSetFog(VxHLDriver* driver, const VxFogDesc* fog);
int VxHLDSetBackdrop(VxHLDriver* driver, const VxBackdrop* backdrop);

// What software drivers draw into: the target buffer (driver state 1), a value sent as
// driver state 3 and the target description (driver state 2).
struct VxSoftTarget {
  uintptr_t buffer;
  uint32_t value;
  uint32_t description[5];
};
enum : uint32_t { vxSOFTTARGET_BUFFER = 1, vxSOFTTARGET_VALUE = 2, vxSOFTTARGET_DESCRIPTION = 4 };
int VxHLDSetDriverStates(VxHLDriver* driver, VxSoftTarget* values, uint32_t mask);

int VxHLDGetTextureSizeLimits(VxHLDriver* driver, uint32_t* minimum, uint32_t* maximum);
