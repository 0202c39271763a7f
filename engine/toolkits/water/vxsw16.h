// "DriverSw16": a small static render driver that draws into a 16-bit 5-6-5 buffer of the
// application's (driver state 1, described by driver state 2) through the platform's software
// 3D device, for off-screen pictures such as the water reflection. One device of kind 0;
// textures are accepted but not drawn: with texturing off (driver state 7) every triangle
// takes the flat colour of render state 6, else its vertex colours. The application
// registers it beside the built-in driver before the graphics engine opens.
#pragma once
#include <cstdint>

#include "engine/graphics/vxhldriver.h"

constexpr const char* vxSW16_DRIVER_NAME = "DriverSw16";
constexpr uint32_t vxSW16_MAX_SIDE = 4096;

// The descriptor fill function for VxDriverManagerRegisterStaticDriver.
uint32_t VxSw16DriverFillDesc(VxDriverDesc* desc);
