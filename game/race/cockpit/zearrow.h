// The cockpit arrow: one 3D arrow ("arrow.ob") drawn in front of the game camera, high in the
// middle of the screen, pointing along a world direction; it fades in and out over 2 s. The
// wrong-way and out-of-track warnings show it and turn it. One static element of the cockpit.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxClump;
struct VxMaterial;

// show 1 / 0 with fade 1 fades in / out; another fade switches at once. Showing while shown
// (or hiding while hidden) changes nothing. 1.
int ZeArrowShow(uint32_t show, uint32_t fade);
// The world direction the arrow points along (a unit vector in the water plane). 1.
int ZeArrowSetDirection(const VxVector* direction);

// Course start-up: the arrow element added (0 when "arrow.ob" cannot be loaded); course
// unload: removed.
int ZeArrowSystemOpen();
int ZeArrowSystemClose();

// The arrow's record, for checks.
struct ZeArrowState {
  uint32_t on;
  VxVector direction;
  VxClump* clump;
  uint32_t materialCount;
  VxMaterial** materials;
  uint32_t fading;
  uint32_t fadeStart;  // game ms
  float fadeBase, fadeDelta;
};
const ZeArrowState* ZeArrowGetState();
