// Opening and closing a device on a driver context: the screen mode, the primary surface and
// back buffer, the depth buffer, the 3D device with its viewport and background, the linear
// memory and the capability record; and what keeps the surfaces alive and visible: restore
// after a loss, the present with its retries, the screen-size change and the background
// colour. One device is open at a time in the process.
#pragma once
#include <cstdint>

#include "engine/driver/vxd3ddriver.h"
#include "platform/gfx/display.h"

// The window a start mode without a window of its own renders for: the desktop.
constexpr uintptr_t vxD3D_DESKTOP_WINDOW = ~uintptr_t(0);
constexpr uint32_t vxD3D_DEFAULT_WIDTH = 640;
constexpr uint32_t vxD3D_DEFAULT_HEIGHT = 480;
// Attempts of a present (and of the start's first show) while the display answers busy.
constexpr uint32_t vxD3D_PRESENT_ATTEMPTS = 1024;

// Opens the device whose list index is the descriptor's first word. 0 with a report at the
// first failing step; what was built by then is taken down again.
uint32_t VxD3dStartDevice(VxD3dContext* context, const VxStartMode* mode,
                          const VxDeviceDesc* device);
// Takes down whatever is open on the context, in any partial state; 1.
uint32_t VxD3dStopDevice(VxD3dContext* context);
// The viewport's background colour from the record's colour (flags 0x2); 1, or 0 without
// an open device.
uint32_t VxD3dSetBackdrop(VxD3dContext* context, const VxBackdrop* backdrop);
// Screen-size change: 1 when the size is the current one or the device was rebuilt in the
// new size; 0 for a full-screen size that is not a mode of the device at the current depth
// (nothing changed) or a failed rebuild.
uint32_t VxD3dResize(VxD3dContext* context, uint32_t width, uint32_t height);
// Brings back lost screen and depth surfaces; 1 when all are there again.
uint32_t VxD3dRestoreSurfaces(VxD3dContext* context);
// Points the 3D device at the back buffer and depth buffer as they are now (after a flip
// the back buffer's memory is the other one); 0 with a report when the device refuses.
uint32_t VxD3dBindTarget(VxD3dContext* context);

// The destination on the screen of a windowed present and the source rectangle that goes
// there: the client area at (originX, originY) of width x height cut to the screen. False
// when nothing of it is on the screen.
bool VxD3dWindowedPresentRects(int32_t originX, int32_t originY, int32_t width, int32_t height,
                               int32_t screenWidth, int32_t screenHeight,
                               plat::gfx::Rect* destination, plat::gfx::Rect* source);

// The result code the driver reports for a display result.
uint32_t VxD3dDisplayResultCode(plat::gfx::GfxResult result);
