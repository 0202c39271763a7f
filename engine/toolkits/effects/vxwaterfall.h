// Texture scrolling and waterfalls. Texture scrolling is a material feature that moves the
// texture coordinates of up to two channels at a constant speed, so that a static mesh shows
// flowing water. The waterfall is a world object type whose clump gets the feature at load
// time, scrolling downwards at the speed of the table section "Waterfall parameters"; the
// game derives its own waterfall from it and freezes the scrolling while a race pauses.
#pragma once
#include <cstdint>

#include "engine/graphics/vxclump.h"
#include "engine/runtime/objects/vxworldobj.h"

constexpr uint32_t vxTEXSCROLL_CHANNELS = 2;
constexpr float vxWFALL_DEFAULT_SPEED = 0.9f;

// One channel of the feature's data block; offsets stay within (-1, 1).
struct VxTexScrollChannel {
  uint32_t enabled;
  float du, dv;  // texture units a second
  float uOffset, vOffset;
};

struct VxTexScrollData {
  VxTexScrollChannel channels[vxTEXSCROLL_CHANNELS];
};

struct VxTexScrollSpeed {
  float du, dv;
};

struct VxWFall {
  WorldObject base;
  uint32_t hasSound;  // 1 unless the user data's "HasSound" says no
  uint32_t frozen;
};

// Registers the "Texture scrolling" feature once; 0 when the feature table is full.
int VxTexScrollSystemOpen();
int VxTexScrollSystemClose();
// Gives every mesh material of the clump's geometry frames the feature and sets the channel
// to {enabled, du, dv, offsets 0}; the result of the frame walk, 0 for a channel above 1 or
// while the feature is not open.
int VxTexScrollSet(VxClump* clump, uint32_t channel, const VxTexScrollSpeed* speed);
// The feature's index, for checks (-1 while not open).
int32_t VxTexScrollGetFeatureIndex();

// The "Waterfall" type, derived from the world object; meshes get the render priority.
int VxWFallSystemOpen(uint32_t renderPriority);
int VxWFallSystemClose();
uint32_t VxWFallGetType();
uint32_t VxWFallHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);
// Frozen 1 stops channel 0 (speed 0, offsets 0), 0 scrolls it again at the table speed from
// offsets 0; the result of VxTexScrollSet (0 for an object that is not a waterfall).
int VxWFallFreeze(VxObject* waterfall, uint32_t frozen);
// The speed the waterfalls scroll at (the last one read from the tables).
float VxWFallGetSpeed();
