// The pre-load: everything the race will draw pushed to the device once before it starts
// (every leaf sector of the world, every object's clump, every texture), so that the first
// race frames do not stall.
#pragma once
#include <cstdint>

struct VxClump;
struct VxTexture;

// 1, or 0 when no driver can draw.
int ZePreloadAll();
// Each geometry frame drawn once without a matrix; the other frames are asked to pre-load.
int ZePreloadClump(VxClump* clump);
// Each texture bound to the current driver and loaded there.
int ZePreloadTextureSet(VxTexture* const* textures, uint32_t count);

constexpr uint32_t zePRELOAD_FRAME_MESSAGE = 256;
