/*
 * Builds the driver's list of devices from the display adapters, hands that list out, and creates
 * and destroys the contexts that devices are later opened on. The first init opens error reporting
 * and the lock registry, checks the version and enumerates; later inits only raise a count, and
 * the shutdown that brings it to zero undoes all of it. Each adapter record becomes up to two
 * device records, software and hardware, with the modes that fit its memory. The descriptor filled
 * here gives the engine its entry points, through which contexts are started and stopped as opaque
 * words. The device list and the count are process-wide and are changed here without a lock.
 */
#include "engine/driver/vxd3ddriver.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/driver/vxd3ddevice.h"
#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dlinmem.h"
#include "engine/driver/vxd3dlock.h"
#include "platform/message.h"

namespace {

// Our own ids of the two device kinds.
constexpr uint8_t kSoftwareDeviceGuid[16] = {'b', 'r', 'x', '2', ' ', 'r', 'g', 'b',
                                             ' ', 'd', 'e', 'v', 'i', 'c', 'e', 0};
constexpr uint8_t kHardwareDeviceGuid[16] = {'b', 'r', 'x', '2', ' ', 'h', 'a', 'l',
                                             ' ', 'd', 'e', 'v', 'i', 'c', 'e', 0};

// The array of pointers may move when it grows, but the records do not. Pointers to a record, its
// descriptor or its modes hold until the list is freed by a new enumeration or the last shutdown.
struct DeviceList {
  uint32_t count = 0;
  uint32_t capacity = 0;
  VxD3dDevice** records = nullptr;  // each record stays where it is: callers keep pointers
};

// The driver's state in one record: the last shutdown puts it back. The adapter source and
// the version probe are hooks set from outside and outlive a shutdown.
struct DriverState {
  uint32_t refCount = 0;
  DeviceList devices;
};
DriverState g;

// The guid stays all zero, which marks the primary display further down, so this one adapter
// always yields a software device.
uint32_t DefaultAdapters(std::vector<VxD3dAdapter>* out) {
  VxD3dAdapter primary{};
  primary.profile = plat::gfx::DefaultAdapterProfile();
  out->push_back(primary);
  return 0;
}

uint32_t DefaultProbe(uintptr_t) { return vxD3D_MIN_VERSION; }

VxD3dAdapterSource g_source = DefaultAdapters;
VxD3dVersionProbe g_probe = DefaultProbe;

// Saturates instead of wrapping, so a very large memory size does not turn into a small one.
uint32_t ClampU32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

bool IsNullGuid(const uint8_t* guid) {
  for (int i = 0; i < 16; ++i) {
    if (guid[i]) return false;
  }
  return true;
}

// Cuts the text to fit and always terminates it. The size must be at least 1, because size - 1
// would wrap at 0.
void CopyText(char* dst, size_t size, const std::string& src) {
  size_t n = src.size() < size - 1 ? src.size() : size - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = 0;
}

// Rounds up to whole bytes: 15 bits give 22 / 8 = 2. Zero or negative depths give 0.
uint64_t BytesPerPixel(int32_t bits) { return bits > 0 ? uint64_t(bits + 7) / 8 : 0; }

// Bit of a depth in the device's render-depth set: 8, 16, 24, 32 bits -> bits 0..3.
uint32_t DepthBit(int32_t bits) {
  switch (bits) {
    case 8:
      return 0x1;
    case 16:
      return 0x2;
    case 24:
      return 0x4;
    case 32:
      return 0x8;
    default:
      return 0;
  }
}

void FreeDeviceList() {
  for (uint32_t i = 0; i < g.devices.count; ++i) delete g.devices.records[i];
  std::free(g.devices.records);
  g.devices = DeviceList{};
}

bool GuidListed(const uint8_t* guid) {
  for (uint32_t i = 0; i < g.devices.count; ++i) {
    if (std::memcmp(g.devices.records[i]->adapterGuid, guid, 16) == 0) return true;
  }
  return false;
}

void AddDevice(const VxD3dAdapter& adapter, uint32_t kind) {
  if (g.devices.count == g.devices.capacity) {
    uint32_t capacity = g.devices.capacity + vxD3D_LIST_GROWTH;
    auto* grown = static_cast<VxD3dDevice**>(
        std::realloc(g.devices.records, capacity * sizeof(VxD3dDevice*)));
    // A failed realloc leaves the old array valid, and the list still points at it, so the devices
    // added so far remain usable.
    if (!grown) {
      VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
      return;
    }
    g.devices.records = grown;
    g.devices.capacity = capacity;
  }
  auto* dev = new (std::nothrow) VxD3dDevice{};
  if (!dev) {
    VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
    return;
  }
  const plat::gfx::AdapterProfile& p = adapter.profile;
  const bool primary = IsNullGuid(adapter.guid);

  // Display memory. Before a device starts nothing of it is taken, so total equals free,
  // and on the primary display the desktop's surface is counted in.
  uint64_t display = p.displayMemory;
  // A 1024 x 768 desktop at 16 bits adds 1572864 bytes. Negative sizes count as 0, since the cast
  // to unsigned would make them huge.
  if (primary) {
    display += uint64_t(p.desktop.width > 0 ? p.desktop.width : 0) *
               uint64_t(p.desktop.height > 0 ? p.desktop.height : 0) *
               BytesPerPixel(p.desktop.bitsPerPixel);
  }
  uint32_t displayTotal = ClampU32(display);
  uint32_t textureTotal =
      kind == vxD3D_DEVICE_HARDWARE ? ClampU32(p.textureMemory) : vxD3D_SOFTWARE_TEXTURE_MEMORY;

  VxDeviceMode found[vxD3D_MAX_MODES];
  uint32_t foundCount = VxD3dFilterModes(p, displayTotal, textureTotal, found);

  std::memcpy(dev->adapterGuid, adapter.guid, 16);
  std::memcpy(dev->deviceGuid,
              kind == vxD3D_DEVICE_HARDWARE ? kHardwareDeviceGuid : kSoftwareDeviceGuid, 16);
  dev->vendorId = p.vendorId;
  dev->deviceId = p.deviceId;
  dev->subsystemId = p.subsystemId;
  CopyText(dev->driver, sizeof dev->driver, p.driver);
  CopyText(dev->description, sizeof dev->description, p.description);
  dev->displayMemory = displayTotal;
  dev->textureMemory = textureTotal;
  dev->profile = p;

  // Only the depths the device renders to stay.
  for (uint32_t i = 0; i < foundCount; ++i) {
    // A depth other than 8, 16, 24 or 32 has no bit and is dropped here, whatever the mask holds.
    if (DepthBit(int32_t(found[i].bitsPerPixel)) & p.caps.renderDepthMask) {
      dev->modes[dev->modeCount++] = found[i];
    }
  }
  // The index is the record's position in the list, taken before the count goes up, so
  // VxD3dGetDevice finds the same record by it.
  dev->desc.index = g.devices.count;
  dev->desc.kind = kind;
  dev->desc.driverWord0 = p.caps.canRenderWindowed ? 0 : 1;  // full screen only
  CopyText(dev->desc.name, sizeof dev->desc.name, p.name);
  dev->desc.modeCount = dev->modeCount;
  dev->desc.modes = dev->modes;
  g.devices.records[g.devices.count++] = dev;
}

bool PassesHardwareFilter(const plat::gfx::AdapterProfile& p) {
  if (p.vendorId != vxD3D_VENDOR_MATROX) return true;
  return p.deviceId == 0x0521 || p.caps.agpTexturing;
}

// Keeps the context's present pointer callable while presenting is off; it reports success and
// shows nothing.
uint32_t PresentNothing(VxD3dContext*) { return 1; }

// Also takes down half-built contexts from a failed start: calloc left the unbuilt members zero.
// The device goes first, while the lock, the events and the state block still exist.
void DestroyContext(VxD3dContext* c) {
  if (!c) return;
  VxD3dStopDevice(c);  // a device still open goes with its context
  std::free(c->stateBlock);
  VxD3dEventsDestroy(&c->events);
  VxD3dLockDestroy(c->lock);
  c->tag = 0;
  std::free(c);
}

void ThunkShutdown() { VxD3dDriverShutdown(); }

}  // namespace

// Keeps modes whose frame fits more than three times into display memory and notes what remains
// for textures. 640 x 480 at 16 bits takes 614400 bytes a frame, so 4194304 bytes leave 2351104.
// The caller's array must hold vxD3D_MAX_MODES entries.
uint32_t VxD3dFilterModes(const plat::gfx::AdapterProfile& p, uint32_t displayTotal,
                          uint32_t textureTotal, VxDeviceMode* modes) {
  // For these adapters every mode reports the full texture total, not the display memory left
  // over.
  const bool allModesTexture = textureTotal > displayTotal || p.vendorId == vxD3D_VENDOR_3DFX ||
                               p.vendorId == vxD3D_VENDOR_VIDEOLOGIC;
  const bool smallModesOnly = (p.vendorId == vxD3D_VENDOR_ATI && p.deviceId != 0x5246) ||
                              (p.vendorId == vxD3D_VENDOR_3DFX && p.deviceId != 5);
  uint32_t n = 0;
  for (const plat::gfx::DisplayMode& m : p.modes) {
    if (n >= vxD3D_MAX_MODES) break;
    if (m.bitsPerPixel <= 8 || m.width <= 0 || m.height <= 0) continue;
    if (smallModesOnly && (m.width > 800 || m.height > 600)) continue;
    uint64_t frame = uint64_t(m.width) * uint64_t(m.height) * BytesPerPixel(m.bitsPerPixel);
    // Skipping equality too keeps the subtraction below above zero, so it cannot wrap.
    if (frame * 3 >= displayTotal) continue;
    VxDeviceMode& out = modes[n++];
    out = VxDeviceMode{};
    out.driverWord0 = vxD3D_MODE_WORD;
    out.width = m.width;
    out.height = m.height;
    out.bitsPerPixel = uint32_t(m.bitsPerPixel);
    out.driverWord2 = allModesTexture ? textureTotal : uint32_t(displayTotal - frame * 3);
  }
  return n;
}

uint32_t VxD3dEnumerateDevices() {
  FreeDeviceList();
  std::vector<VxD3dAdapter> adapters;
  uint32_t result = g_source ? g_source(&adapters) : vxD3DERR_MISSING_FUNCTION;
  // Whatever the source listed before it failed is still taken.
  for (const VxD3dAdapter& a : adapters) {
    // Tested once, before either add: the software and hardware records of one adapter share its
    // guid and both get in, while a repeated adapter is skipped.
    if (GuidListed(a.guid)) continue;
    if (IsNullGuid(a.guid)) AddDevice(a, vxD3D_DEVICE_SOFTWARE);
    if (a.profile.caps.hardware && PassesHardwareFilter(a.profile)) {
      AddDevice(a, vxD3D_DEVICE_HARDWARE);
    }
  }
  if (result != 0) {
    VxD3dReportError(result, nullptr, 0);
    return 0;
  }
  return 1;
}

uint32_t VxD3dDeviceCount() { return g.devices.count; }

VxD3dDevice* VxD3dGetDevice(uint32_t index) {
  return index < g.devices.count ? g.devices.records[index] : nullptr;
}

uint32_t VxD3dDriverInit(uint32_t zero, uintptr_t applicationArgument) {
  (void)zero;
  if (g.refCount == 0) {
    VxD3dErrorOpen();
    VxD3dLockRegistryOpen();
    uint32_t version = g_probe ? g_probe(applicationArgument) : 0;
    // Only the low 16 bits are compared. A refused version closes what was opened and leaves the
    // count at 0, so no shutdown is owed.
    if ((version & 0xFFFF) < vxD3D_MIN_VERSION) {
      VxD3dMessageBox("Invalid DirectX version, need at least DX 6.0 to run", "D3D Startup error",
                      vxD3DMB_OK | vxD3DMB_ICON_ERROR);
      VxD3dLockRegistryClose();
      VxD3dErrorClose();
      return 0;
    }
    VxD3dEnumerateDevices();  // an empty list still starts
  }
  ++g.refCount;
  return 1;
}

uint32_t VxD3dDriverShutdown() {
  // Surplus shutdowns succeed without taking the count below zero.
  if (g.refCount == 0) return 1;
  if (--g.refCount == 0) {
    FreeDeviceList();
    VxD3dLockRegistryClose();
    VxD3dErrorClose();
    g = DriverState{};
  }
  return 1;
}

uint32_t VxD3dDriverRefCount() { return g.refCount; }

uint32_t VxD3dDriverFillDesc(VxDriverDesc* desc) {
  if (!desc) return 0;
  // Clearing first leaves every entry that is not set afterwards null.
  std::memset(desc, 0, sizeof *desc);
  std::strcpy(desc->name, "D3D static driver");
  desc->staticFlag = 1;
  desc->init = VxD3dDriverInit;
  desc->shutdown = ThunkShutdown;
  desc->table.version = vxHLDRIVER_TABLE_VERSION;
  desc->table.GetDriverName = VxD3dHLGetDriverName;
  desc->table.EnumerateDevices = VxD3dHLEnumerateDevices;
  desc->table.StartDriver = VxD3dHLStartDriver;
  desc->table.StopDriver = VxD3dHLStopDriver;
  VxD3dFillDeviceEntries(&desc->table);
  return 1;
}

uint32_t VxD3dHLGetDriverName(char* buffer, uint32_t size) {
  // Four bytes hold the three letters and the terminator, which the copy includes.
  if (!buffer || size < 4) return 0;
  std::memcpy(buffer, "D3D", 4);
  return 1;
}

uint32_t VxD3dHLEnumerateDevices(uintptr_t, VxEnumDeviceCallback callback, void* callbackContext,
                                 uint32_t* counter) {
  if (!callback) return 0;
  for (uint32_t i = 0; i < g.devices.count; ++i) {
    uint32_t answer = callback(&g.devices.records[i]->desc, callbackContext, counter);
    // Answer 1 ends the walk as a success and 3 ends it with 0; other answers go on to the next
    // device. An empty list returns 1.
    if (answer == 1) return 1;
    if (answer == 3) return 0;
  }
  return 1;
}

void VxD3dSetPresenting(VxD3dContext* context, bool on) {
  if (context) context->present = on ? VxD3dPresent : PresentNothing;
}

// The caller's word is cleared first and set only once the context is complete, so a failed start
// leaves it 0.
uint32_t VxD3dHLStartDriver(VxDriverContext* word) {
  if (!word) return 0;
  *word = 0;
  auto* c = static_cast<VxD3dContext*>(std::calloc(1, sizeof(VxD3dContext)));
  if (!c) {
    VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
    return 0;
  }
  c->tag = vxD3D_CONTEXT_TAG;
  // The lock registry is how VxD3dContextFromWord recognises a live context, so a context without
  // a lock is not handed out.
  c->lock = VxD3dLockCreate(c);
  if (!c->lock || !VxD3dEventsCreate(&c->events)) {
    DestroyContext(c);
    return 0;
  }
  c->stateBlock = static_cast<VxD3dStateBlock*>(std::calloc(1, sizeof(VxD3dStateBlock)));
  if (!c->stateBlock) {
    VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
    DestroyContext(c);
    return 0;
  }
  c->presentMode = vxD3D_PRESENT_MODE_SCENE;
  c->fogStart = 0.999999f;
  c->fogEnd = 1.0f;
  c->renderPasses = 1;
  VxD3dSetPresenting(c, true);
  *word = reinterpret_cast<VxDriverContext>(c);
  return 1;
}

VxD3dContext* VxD3dContextFromWord(VxDriverContext word) {
  if (!word) return nullptr;
  void* p = reinterpret_cast<void*>(word);
  // Only a context whose lock record is registered is live; nothing is read at any other
  // address.
  if (!VxD3dLockRegistryHolds(p)) return nullptr;
  return static_cast<VxD3dContext*>(p);
}

uint32_t VxD3dHLStopDriver(VxDriverContext* word) {
  if (!word) return 1;
  // A word that names no live context resolves to null, which DestroyContext ignores, so stopping
  // twice through the same word does nothing the second time.
  DestroyContext(VxD3dContextFromWord(*word));
  *word = 0;
  return 1;
}

// Null brings the default back. The existing list stays as it is until the next enumeration.
void VxD3dSetAdapterSource(VxD3dAdapterSource source) {
  g_source = source ? source : DefaultAdapters;
}

// The probe is asked only by an init that finds the count at 0, so a change made while the driver
// is running waits until then.
void VxD3dSetVersionProbe(VxD3dVersionProbe probe) { g_probe = probe ? probe : DefaultProbe; }
