// The built-in render driver as a static driver: its descriptor and table, the process-wide
// start-up and shutdown (version probe, the list of devices with their display modes), the
// driver context and the entry points that work before a device is opened (GetDriverName,
// EnumerateDevices, StartDriver, StopDriver). Adapters come from the platform's display
// profiles; the first adapter of the source is the primary display.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/driver/vxd3dlock.h"
#include "engine/graphics/vxhldriver.h"
#include "platform/gfx/adapter.h"

namespace plat::gfx {
class Display;
class Surface;
class Device3D;
}  // namespace plat::gfx

constexpr uint32_t vxD3D_CONTEXT_TAG = 0x44334400;
constexpr uint32_t vxD3D_MAX_MODES = 64;
constexpr uint32_t vxD3D_MODE_WORD = 11;
constexpr uint32_t vxD3D_MIN_VERSION = 0x600;
constexpr uint32_t vxD3D_SOFTWARE_TEXTURE_MEMORY = 0x2000000;
constexpr uint32_t vxD3D_LIST_GROWTH = 4;

// Device kinds.
enum : uint32_t { vxD3D_DEVICE_SOFTWARE = 0, vxD3D_DEVICE_HARDWARE = 1 };

// Present flags of the context.
enum : uint32_t {
  vxD3D_PRESENT_FULLSCREEN = 0x1,
  vxD3D_PRESENT_SWAPFILE = 0x4,
  vxD3D_PRESENT_NO_THREADS = 0x10,
};

// What EndScene shows (the driver state vxDRVSTATE_PRESENT_MODE); the value is also the 2D
// layer drawn in that mode.
enum VxD3dPresentMode : uint32_t {
  vxD3D_PRESENT_MODE_NONE = 0,   // scenes are recorded, nothing is shown
  vxD3D_PRESENT_MODE_2D = 1,     // the 2D layer alone on a cleared back buffer
  vxD3D_PRESENT_MODE_SCENE = 2,  // the 3D scene with its 2D layer over it
};

// Chips with their own rules.
enum : uint32_t {
  vxD3D_VENDOR_MATROX = 0x102B,
  vxD3D_VENDOR_ATI = 0x1002,
  vxD3D_VENDOR_3DFX = 0x121A,
  vxD3D_VENDOR_VIDEOLOGIC = 0x1142,
};

// An adapter as the source lists it: its 16-byte id (all zero for the primary display) and
// its profile.
struct VxD3dAdapter {
  uint8_t guid[16];
  plat::gfx::AdapterProfile profile;
};

// Fills the adapters in enumeration order; answers 0 or the result code of a failed
// enumeration (vxD3DERR_MISSING_FUNCTION when there is nothing to enumerate with).
using VxD3dAdapterSource = uint32_t (*)(std::vector<VxD3dAdapter>* out);
// The version of the display interfaces for the window (below vxD3D_MIN_VERSION refuses).
using VxD3dVersionProbe = uint32_t (*)(uintptr_t window);

struct VxD3dDevice {
  uint8_t adapterGuid[16];
  uint8_t deviceGuid[16];
  uint32_t vendorId, deviceId, subsystemId;
  char driver[512];  // upper-cased when a device is started on this record
  char description[512];
  VxDeviceDesc desc;  // desc.modes points into modes below
  uint32_t displayMemory;
  uint32_t textureMemory;
  uint32_t modeCount;
  VxDeviceMode modes[vxD3D_MAX_MODES];
  plat::gfx::AdapterProfile profile;  // what a device start opens the display with
};

struct VxD3dStats;
struct VxD3dStateBlock {
  uint32_t words[6];
};
struct VxD3dImageManager;
struct VxD3dSceneRing;
struct VxD3dSwapFile;
struct VxD3dTextureList;
struct VxD3dCaps;
struct VxD3dStateCache;
struct VxD3dContext;

using VxD3dPresentFunc = uint32_t (*)(VxD3dContext* context);

struct VxD3dContext {
  uint32_t tag;  // vxD3D_CONTEXT_TAG
  VxD3dEvents events;
  VxD3dStats* stats;
  VxD3dLock* lock;
  uintptr_t window;
  uint32_t presentFlags;
  uint32_t width, height, bitsPerPixel;
  uint32_t presentMode;  // a VxD3dPresentMode
  VxD3dDevice* device;
  uint32_t textureFormatCount;
  plat::gfx::PixelFormat* textureFormats;
  plat::gfx::PixelFormat depthFormat;
  // The display objects of the open device.
  plat::gfx::Display* display;
  plat::gfx::Surface* primary;
  plat::gfx::Surface* backBuffer;
  plat::gfx::Surface* depthBuffer;
  plat::gfx::Surface* renderTarget;  // null: the back buffer
  float fogStart, fogEnd;
  uint32_t renderPasses;
  VxD3dStateBlock* stateBlock;
  VxD3dImageManager* images;
  VxD3dSceneRing* scenes;
  VxD3dSwapFile* swapFile;
  VxD3dTextureList* textures;
  VxD3dCaps* caps;
  VxD3dStateCache* stateCache;
  VxD3dPresentFunc present;
  // The 3D device drawing into the back buffer, and the viewport's background colour
  // (red, green, blue, alpha as 0..1) while the device is open.
  plat::gfx::Device3D* device3d;
  uint32_t hasBackground;
  float background[4];
};

// Static driver entry: fills the descriptor ("D3D static driver", the table); answers 1.
uint32_t VxD3dDriverFillDesc(VxDriverDesc* desc);

uint32_t VxD3dDriverInit(uint32_t zero, uintptr_t applicationArgument);
uint32_t VxD3dDriverShutdown();
uint32_t VxD3dDriverRefCount();

// Empties and fills the device list from the adapter source; 0 (reported) when the
// enumeration fails, with whatever was added kept.
uint32_t VxD3dEnumerateDevices();
uint32_t VxD3dDeviceCount();
VxD3dDevice* VxD3dGetDevice(uint32_t index);

// The modes an adapter offers a device, by the filter and memory rules (at most 64; the
// render-depth rule not applied). displayTotal and textureTotal are the device's.
uint32_t VxD3dFilterModes(const plat::gfx::AdapterProfile& profile, uint32_t displayTotal,
                          uint32_t textureTotal, VxDeviceMode* modes);

// Presenting on (the present function of the open device) or off (nothing, answers 1).
void VxD3dSetPresenting(VxD3dContext* context, bool on);
uint32_t VxD3dPresent(VxD3dContext* context);

// Table entry points of this module.
uint32_t VxD3dHLGetDriverName(char* buffer, uint32_t size);
uint32_t VxD3dHLEnumerateDevices(uintptr_t applicationArgument, VxEnumDeviceCallback callback,
                                 void* callbackContext, uint32_t* counter);
uint32_t VxD3dHLStartDriver(VxDriverContext* context);
uint32_t VxD3dHLStopDriver(VxDriverContext* context);

// The context behind a context word; null when the word names no live context.
VxD3dContext* VxD3dContextFromWord(VxDriverContext word);

// Test hooks: null restores the defaults (one adapter, the default display profile; every
// interface the driver needs is there).
void VxD3dSetAdapterSource(VxD3dAdapterSource source);
void VxD3dSetVersionProbe(VxD3dVersionProbe probe);

// Fills the entries of the table that belong to the device modules (StartDevice ...
// PictureMoveTo).
void VxD3dFillDeviceEntries(VxHLDriverFuncTable* table);
