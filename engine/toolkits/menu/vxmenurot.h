// Rotating menu widgets: a widget whose clump spins about its own vertical axis whenever it
// is not hidden ("AroundTime" milliseconds a turn, "RotationDirection" CW or CCW), and that
// can draw the channel environment overlay over its "(CH[0])" and "(CH[1])" meshes with the
// materials of the textures "menv00" and "menv01" ("Environment"="TRUE"), faded with the
// widget when it fades.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/toolkits/effects/vxchanenv.h"
#include "engine/toolkits/menu/vxmenu.h"

// One turn in 2 seconds, in radians per millisecond.
constexpr float vxMENUROT_DEFAULT_SPEED = 0.0031415927f;
// Squared lengths below this make a triangle (or an edge) degenerate.
constexpr float vxMENUROT_DEGENERATE = 1e-10f;

// The game reads these fields directly.
struct MenuRotated {
  MenuBase base;
  float angularSpeed;    // radians per millisecond; negative turns clockwise
  uint32_t lastUpdate;   // engine time (ms) of the last turn step
  uint32_t environment;  // 1: the environment overlay is drawn
  VxChanEnvRecord env;
  VxVector* normals;  // the triangle normals this widget gave its meshes (one heap unit)
  uint32_t normalCount;
};

uint32_t VxMenuRotatedGetType();
int VxMenuRotatedRegister(uint32_t base);
uint32_t VxMenuRotatedHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
// The unit normal of the triangle (a, b, c): (b - a) x (c - a) normalised, or for a
// degenerate one a unit vector perpendicular to its first edge that has a length.
VxVector VxMenuRotatedTriangleNormal(const VxVector& a, const VxVector& b, const VxVector& c);
