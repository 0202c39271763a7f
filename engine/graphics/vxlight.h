// Lights: frames of kind 3 carrying shared, reference-counted light data, the list of light
// frames, the ambient colour and the sun, and the "LIGHT" material feature that lights the
// vertices of a mesh when the renderer runs its feature pass (ambient, sun, then every other
// light that reaches the mesh, cached in the mesh's colours by its lighting record, resolved
// into the diffuse and specular words of the batch). The arithmetic is in vxlightmath.
#pragma once
#include <cstdint>

#include "engine/graphics/vxfeatureinfo.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxlightmath.h"

constexpr uint32_t vxLIGHT_DATA_TAG = 0xAACCDDFF;
constexpr uint32_t vxLIGHT_FRAME_TAG = 0xCCAACCEE;
constexpr uint32_t vxLIGHT_FEATURE_TAG = 0x77553311;
constexpr uint32_t vxLIGHT_DATA_SIZE = 36;  // the stored kind data
constexpr uint32_t vxLIGHT_FEATURE_SIZE = 16;

// VxLightData::flags.
enum : uint32_t { vxLIGHTF_INTENSITY = 1 };

struct VxLightData {
  uint32_t refCount;
  uint32_t tag;
  uint32_t type;   // vxLIGHT_POINT .. vxLIGHT_NEUTRAL
  uint32_t flags;  // vxLIGHTF_INTENSITY: intensity != 0, set when the data is attached
  float intensity;
  uint32_t colour;  // 0x00RRGGBB
  float range;
  float innerAngle;  // radians
  float outerAngle;
};

struct VxLightFrame;

// u32 fn(light, info, out[vertex count], a, b): 1 = one factor word per vertex written (per
// channel: 127 keeps the light, 255 doubles it, 0 removes it); anything else = no factors.
using VxLightModifier = uint32_t (*)(VxLightFrame* light, const VxFeatureRenderInfo* info,
                                     uint32_t* out, uintptr_t a, uintptr_t b);

struct VxLightModifierEntry {
  VxLightModifier function;
  uintptr_t a, b;
};

struct VxLightFrame {
  VxFrame frame;
  uint32_t tag;  // vxLIGHT_FRAME_TAG
  VxLightFrame* next;
  VxLightFrame* prev;
  VxLightData* data;  // one reference, or null
  uint32_t modifierCount;
  VxLightModifierEntry* modifiers;
  uint32_t switchWord;      // 0: the prelit set; anything else: the normal set
  VxLightRoutine function;  // null: the routine of the light type
};

// The LIGHT feature's data block.
struct VxLightFeatureData {
  uint32_t tag;      // vxLIGHT_FEATURE_TAG
  uint32_t colour1;  // multiplied with the ambient colour
  uint32_t colour2;  // response to the sun and the other lights
  uint32_t colour3;  // kept
};

struct VxLightColorPair {
  uint32_t diffuse;
  uint32_t specular;
};

// The kind-3 handler (messages of vxframe.h; 0 opens and 1 closes the light module).
intptr_t VxLightFrameHandler(VxFrame* frame, uint32_t message, void* a, void* b);

VxLightData* VxLightDataCreate();
VxLightData* VxLightDataCopy(const VxLightData* data);
// Drops one reference, frees at zero, clears the pointer.
int VxLightDataRelease(VxLightData** data);

int VxLightSetAmbient(uint32_t colour);  // low 24 bits
uint32_t VxLightGetAmbient();
int VxLightGetSun(VxLightFrame** light);
int VxLightSetSun(VxLightFrame* light);
// The light named "sun" (any case) becomes the sun; with several the oldest; with none the
// sun stays.
int VxLightFindSun();
// callback(light, a, b): 1 stops, 3 aborts (answer 0), anything else goes on; newest first.
int VxLightForAll(int (*callback)(VxLightFrame* light, void* a, void* b), void* a, void* b);
int VxLightFind(const char* name, VxLightFrame** light);
int VxLightDestroyUnattached();

// Index of the LIGHT feature (0 while the module is closed or it could not register).
int VxLightGetFeatureIndex(uint32_t* index);
int VxLightSetMaterialColors(VxMaterial* material, uint32_t colour1, uint32_t colour2,
                             uint32_t colour3);
int VxLightAddModifier(VxLightFrame* light, VxLightModifier function, uintptr_t a, uintptr_t b);
int VxLightGetFunction(const VxLightFrame* light, VxLightRoutine* function);
int VxLightSetFunction(VxLightFrame* light, VxLightRoutine function);

// Whether the light takes part for the mesh: data with intensity, not the sun, reach test.
int VxLightReaches(const VxLightFrame* light, const VxBoundingVolume* bounds);
// Adds one light to the colours: the normal set with its modifiers, the prelit set without.
int VxLightApplyModified(VxLightFrame* light, const VxFeatureRenderInfo* info,
                         const VxMatrix* lightSpace, const VxLightTarget* target);
int VxLightApplyPrelit(VxLightFrame* light, const VxFeatureRenderInfo* info,
                       const VxMatrix* lightSpace, const VxLightTarget* target);

// Lights one upward-facing point through the material's features; a material with no
// colour-writing feature gives {0xFFFFFFFF, 0xFF000000}.
VxLightColorPair VxLightGetPointColor(const VxVector* position, uint32_t baseColour,
                                      VxMaterial* material);
