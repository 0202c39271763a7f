// The driver loader: turns a driver descriptor (a static table or a plug-in library) into a
// loaded VxHLDriver, lists its devices, selects, starts and stops a device, and unloads it.
// Plug-in libraries are shared objects loaded with dlopen; their 29 entry points are looked
// up by the names of vxHLDriverEntryNames.
#pragma once
#include <cstdint>

#include "engine/graphics/vxhldriver.h"

constexpr uint32_t vxDRIVER_ENUM_MAX = 64;  // descriptions one enumeration may collect

int VxDriverLoaderSystemOpen();
int VxDriverLoaderSystemClose();

// 1 and *out set, or 0 (nothing kept) when the driver cannot be loaded.
int VxDriverLoad(VxDriverDesc* desc, VxHLDriver** out);
int VxDriverUnload(VxHLDriver** driver);
// *count holds the capacity on entry and the number of devices (or, when they do not fit,
// the number needed) on return.
int VxDriverEnumerateDevices(uintptr_t applicationArgument, VxHLDriver* driver, uint32_t* count,
                             VxDeviceDesc* devices);
int VxDriverSelectDevice(uint32_t unused, VxHLDriver* driver, const VxDeviceDesc* device);
int VxDriverStartDevice(VxHLDriver* driver, VxStartMode* mode);
int VxDriverStopDevice(VxHLDriver* driver);
