// Driver utilities: the game's side of the render-driver layer. Registers the built-in
// driver, checks that a usable device exists, sets the game's renderer states at start-up and
// after every display-mode change, and turns the depth test off and back on around drawing
// that must lie over the scene.
#pragma once
#include <cstdint>

#include "engine/graphics/vxhldriver.h"

enum : uint32_t { zeDRVUTL_REGISTER_BUILTIN = 1 };

// Bit zeDRVUTL_REGISTER_BUILTIN registers the built-in driver's descriptor; 1.
int ZeDrvUtlRegisterDriver(uint32_t flags);
// The built-in driver's descriptor, filled when the driver manager enumerates; 1.
uint32_t ZeDrvUtlFillDriverDesc(VxDriverDesc* desc);
// Non-zero when some driver has a hardware device (kind 1) with a 16-bit display mode.
int ZeDrvUtlFindDevice();

// The game's renderer states on the current renderer (1; 0 with none current): the defaults
// at start-up, and the states after a display-mode change (high: the larger texture sizes).
int ZeDrvUtlSetDefaultStates();
int ZeDrvUtlSetModeStates(int high);

// In pairs: the current depth compare kept, then always-pass; and the kept one put back.
int ZeDrvUtlDisableDepthTest();
int ZeDrvUtlRestoreDepthTest();

int ZeDrvUtlSystemOpen();
int ZeDrvUtlSystemClose();
