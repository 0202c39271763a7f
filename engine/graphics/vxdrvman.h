// The driver manager: the render drivers on this machine (plug-in libraries "vx*.so" in the
// program folder, then the static drivers the application registered), each with up to four
// devices; the search for a device that meets requirements, the current device, and devices
// started by driver name (off-screen drivers) that live until the manager closes.
#pragma once
#include <cstdint>

#include "engine/graphics/vxhldriver.h"

constexpr uint32_t vxDRVMAN_MAX_STATIC = 4;
constexpr uint32_t vxDRVMAN_MAX_DRIVERS = 4;
constexpr uint32_t vxDRVMAN_MAX_DEVICES = 4;
constexpr uint32_t vxDRVMAN_EXTRA_WORDS = 5;
// Plug-in libraries: regular files matching this pattern, writable by their owner only.
constexpr const char* vxDRVMAN_PLUGIN_PATTERN = "vx*.so";

using VxDriverFillFunc = uint32_t (*)(VxDriverDesc* desc);

struct VxDriverEntry {
  char name[32];  // the driver's own name, lower case
  VxDriverDesc desc;
  VxHLDriver* driver;  // null once handed to the started-device list
  uint32_t deviceCount;
  VxDeviceDesc devices[vxDRVMAN_MAX_DEVICES];
};

enum : uint32_t {
  vxDEVREQ_KIND = 1,
  vxDEVREQ_MIN_WIDTH = 2,
  vxDEVREQ_MIN_HEIGHT = 4,
  vxDEVREQ_MAX_WIDTH = 8,
  vxDEVREQ_MAX_HEIGHT = 16,
  vxDEVREQ_DEPTHS = 32,
};

enum : uint32_t {
  vxDEPTH_8 = 1u << 0,  // 8 bits or fewer
  vxDEPTH_16 = 1u << 1,
  vxDEPTH_24 = 1u << 2,
  vxDEPTH_32 = 1u << 3,
  vxDEPTH_OTHER = 1u << 31,
};

struct VxDeviceRequirements {
  uint32_t mask;
  uint32_t kind;
  int32_t minWidth;
  int32_t minHeight;
  int32_t maxWidth;
  int32_t maxHeight;
  uint32_t depths;
};

int VxDriverManagerRegisterStaticDriver(VxDriverFillFunc fill);
// Forgets every registration (for tests and a program that starts over).
void VxDriverManagerClearStaticDrivers();
// The folder searched for plug-ins (engine path text ending in a backslash); null or empty
// restores the program folder.
void VxDriverManagerSetPluginFolder(const char* folder);

int VxDriverManagerSystemOpen(uintptr_t applicationArgument);
int VxDriverManagerSystemClose();
int VxDriverManagerGetDrivers(uint32_t* count, VxDriverEntry** entries);
int VxDriverManagerFindDevice(const VxDeviceRequirements* requirements, int32_t* driver,
                              int32_t* device);
int VxDriverManagerActivateDevice(int32_t driver, int32_t device, VxStartMode* mode);
int VxDriverManagerStopDevice();
VxHLDriver* VxDriverManagerGetCurrentDriver();
int VxDriverManagerGetCurrentDevice(int32_t* driver, int32_t* device);
uint32_t VxDriverManagerGetScreenWidth();
uint32_t VxDriverManagerGetScreenHeight();
VxHLDriver* VxDriverManagerStartDevice(const char* driverName, uint32_t kind, VxStartMode* mode,
                                       const uint32_t extra[vxDRVMAN_EXTRA_WORDS]);
