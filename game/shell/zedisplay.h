// The display: the device the game starts on (640 x 480 x 16, driver "d3d" and device
// "display" preferred), the start-up mode applied again under the menus, the switch to the
// mode the display options chose, and whether the game runs full screen.
#pragma once
#include <cstdint>

uint32_t ZeDisplayIsFullScreen();
void ZeDisplaySetFullScreen(uint32_t on);
// Set by the command line's --window: the start-up keeps the window (no full screen).
void ZeDisplaySetWindowed(uint32_t windowed);
uint32_t ZeDisplayIsWindowed();

// The first 640 x 480 x 16 device of kind 1 named "d3d" / "display", else the last such
// device; 0 with -1 / -1 when there is none.
int ZeDisplayFindDevice(int32_t* driver, int32_t* device);
// Finds the device, stores the start-up mode and activates it; 0 without a device or when it
// does not start.
int ZeDisplayOpen(void* window);
int ZeDisplaySwitchMode(int32_t driver, int32_t device, uint32_t width, uint32_t height,
                        uint32_t depth);
// The start-up mode again; 0, with the current device left alone, before the display opened.
int ZeDisplayReapplyMode();
// The window for a width x height mode: full screen the platform's desktop full screen needs
// nothing; windowed the client area takes the size.
void ZeDisplayFitWindow(uint32_t width, uint32_t height);
