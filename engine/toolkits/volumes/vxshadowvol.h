// Shadow volumes: flat spline volumes that darken the sunlight on scenery inside them. When
// the game adds one to the world it hangs a light modifier on the light frame "Sun"; the
// light module then asks it for a factor per vertex of every mesh it lights: a grey from the
// volume's intensity ramp, with the ramp reaching the min intensity at half the distance
// from the outline to the centre. A volume takes its modifier off again when it goes.
#pragma once
#include <cstdint>

#include "engine/graphics/vxfeatureinfo.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxlight.h"
#include "engine/toolkits/volumes/vxvolume.h"

constexpr uint32_t vxSHADOW_LIGHT_NAME_SIZE = 32;

struct ShadowVolume {
  VxFlatSplineVolume volume;
  VxLightFrame* light;                       // found when added to the world, or null
  char lightName[vxSHADOW_LIGHT_NAME_SIZE];  // "Sun"
};

// Registers "ShadowVolume" (base: the flat spline volume).
int VxShadowVolumeObjectSystemOpen();
int VxShadowVolumeObjectSystemClose();
uint32_t VxShadowVolumeGetType();
uint32_t VxShadowVolumeHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);

// The modifier (a = the volume): 0 when the mesh's bounding sphere lies outside the volume's
// circle or wholly outside one edge, else a grey per vertex and 1.
uint32_t VxShadowVolumeLightModifier(VxLightFrame* light, const VxFeatureRenderInfo* info,
                                     uint32_t* colours, uintptr_t a, uintptr_t b);

// Shared by both kinds of shadow volume: the light's entries of this function and volume
// removed, on every light that carries them.
void VxShadowUnhook(VxLightModifier function, const void* volume);
// Appends (function, volume, 0) to the light unless the light carries it already.
int VxShadowHook(VxLightFrame* light, VxLightModifier function, const void* volume);
