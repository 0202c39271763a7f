/*
 * Keeps the table of available drivers with their devices and decides which of them run. Opening
 * collects descriptors from plug-in files and registered fill functions, loads each driver and
 * stores its device list in the entry table. From there a device runs in one of two ways: as the
 * single current device, whose driver stays in its entry, or as a row of the started list, which
 * owns its driver. Fill functions and the plug-in folder are read only while opening, so they must
 * be set before it. All state sits in one global without a lock. Closing stops the current device,
 * then the started rows, and unloads the entries last.
 */
#include "engine/graphics/vxdrvman.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>

#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxlowfile.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxdrvload.h"
#include "platform/system.h"

namespace {

// One device started through VxDriverManagerStartDevice. The row owns its driver until the manager
// closes; kind, entry, mode and extra together are the key under which a later request finds it
// again.
struct StartedRow {
  uint32_t kind;
  VxHLDriver* driver;
  // Index into the entry table. It stays valid because entries are dropped only in a failed open
  // or after the started list is destroyed.
  uint32_t entry;
  VxStartMode mode;
  uint32_t extra[vxDRVMAN_EXTRA_WORDS];
};

// Entries from 0 to driverCount - 1 are in use. An entry's driver can be null while a started row
// holds it, so users of an entry have to check for that.
struct Manager {
  VxDriverFillFunc fills[vxDRVMAN_MAX_STATIC];
  uint32_t fillCount;
  uint32_t driverCount;
  VxDriverEntry entries[vxDRVMAN_MAX_DRIVERS];
  // Both indices are -1 when no device is current; they are set and cleared together.
  int32_t currentDriver = -1;
  int32_t currentDevice = -1;
  uintptr_t applicationArgument;
  uint32_t opened;
  VxList* started;
  std::string pluginFolder;
};

Manager g;

// Stops at the terminator or at size, whichever comes first. The cast matters because tolower is
// undefined for negative char values.
void Lower(char* text, size_t size) {
  for (size_t i = 0; i < size && text[i]; ++i)
    text[i] = char(std::tolower(static_cast<unsigned char>(text[i])));
}

// The descriptor array being filled; count is also the index of the next free element.
struct WalkState {
  VxDriverDesc* descs;
  uint32_t count;
  uint32_t capacity;
};

// Plug-in files looked at per open: broken ones are skipped, so more are taken than can be
// listed.
constexpr uint32_t kMaxPluginFiles = 16;

// Loading code is what a plug-in is; still, only files no one else could have replaced.
int TrustedLibrary(const char* enginePath) {
  struct stat st;
  std::string path = plat::EngineToSystemPath(enginePath);
  // The path must lead to a regular file, so folders, devices and names that cannot be examined
  // are refused.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    VxErrorReport("Driver library '%s' is writable by others; not loaded", enginePath);
    return 0;
  }
  return 1;
}

// Folder walk callback: 0 ends the walk, 1 passes on to the next file. A refused file uses no
// descriptor.
int AddPlugin(const char* path, void* a, void*) {
  auto* w = static_cast<WalkState*>(a);
  if (w->count >= w->capacity) return 0;
  // A path must fit together with its terminator; this check is what allows the plain strcpy
  // below.
  if (std::strlen(path) >= sizeof w->descs->name) return 1;
  if (!TrustedLibrary(path)) return 1;
  VxDriverDesc* d = &w->descs[w->count++];
  std::memset(d, 0, sizeof *d);
  std::strcpy(d->name, path);
  d->staticFlag = 0;
  return w->count < w->capacity;
}

// Maps a colour depth to its requirement bit. Everything up to 8 shares one bit, and depths
// without a bit of their own, such as 15, become vxDEPTH_OTHER.
int ModeDepthBit(uint32_t bits) {
  if (bits <= 8) return vxDEPTH_8;
  if (bits == 16) return vxDEPTH_16;
  if (bits == 24) return vxDEPTH_24;
  if (bits == 32) return vxDEPTH_32;
  return int(vxDEPTH_OTHER);
}

// True when the kind fits and a single mode satisfies size and depth together; a width from one
// mode and a depth from another do not add up to a match.
bool Meets(const VxDeviceDesc& dev, const VxDeviceRequirements& r) {
  if ((r.mask & vxDEVREQ_KIND) && dev.kind != r.kind) return false;
  if (!dev.modes) return false;
  // Limits that are not requested get defaults: no lower bound in practice, but an upper bound of
  // 4096, so a larger mode matches only when the caller raises the maximum.
  int32_t minW = (r.mask & vxDEVREQ_MIN_WIDTH) ? r.minWidth : -1;
  int32_t minH = (r.mask & vxDEVREQ_MIN_HEIGHT) ? r.minHeight : -1;
  int32_t maxW = (r.mask & vxDEVREQ_MAX_WIDTH) ? r.maxWidth : 4096;
  int32_t maxH = (r.mask & vxDEVREQ_MAX_HEIGHT) ? r.maxHeight : 4096;
  for (uint32_t i = 0; i < dev.modeCount; ++i) {
    const VxDeviceMode& m = dev.modes[i];
    if (m.width < minW || m.width > maxW || m.height < minH || m.height > maxH) continue;
    // With depths set to vxDEPTH_16 | vxDEPTH_32, a 24 bit mode is passed over.
    if ((r.mask & vxDEVREQ_DEPTHS) && !(r.depths & uint32_t(ModeDepthBit(m.bitsPerPixel))))
      continue;
    return true;
  }
  return false;
}

// Unloads the driver and closes the gap, which moves later entries down by one. Both callers drop
// from the end, so nothing moves there. An entry whose driver is null is simply removed.
void DropEntry(uint32_t i) {
  VxDriverUnload(&g.entries[i].driver);
  for (uint32_t k = i + 1; k < g.driverCount; ++k) g.entries[k - 1] = g.entries[k];
  --g.driverCount;
  std::memset(&g.entries[g.driverCount], 0, sizeof g.entries[0]);
}

}  // namespace

int VxDriverManagerRegisterStaticDriver(VxDriverFillFunc fill) {
  if (!fill || g.fillCount >= vxDRVMAN_MAX_STATIC) return 0;
  g.fills[g.fillCount++] = fill;
  return 1;
}

// Leaves drivers that are already loaded alone; only the next open sees the empty list.
void VxDriverManagerClearStaticDrivers() { g.fillCount = 0; }

void VxDriverManagerSetPluginFolder(const char* folder) { g.pluginFolder = folder ? folder : ""; }

// A second open answers 1 and changes nothing, also when its argument differs.
int VxDriverManagerSystemOpen(uintptr_t applicationArgument) {
  if (g.opened) return 1;
  g.applicationArgument = applicationArgument;
  g.driverCount = 0;
  // Sized for the most plug-ins plus the most fill functions, so the fill loop below cannot run
  // past the end.
  auto* descs = static_cast<VxDriverDesc*>(MEM_ALLOCATE_TMP(
      (kMaxPluginFiles + vxDRVMAN_MAX_STATIC) * sizeof(VxDriverDesc), "Temp drv desc"));
  if (!descs) return 0;
  WalkState walk{descs, 0, kMaxPluginFiles};
  std::string folder = g.pluginFolder.empty() ? plat::ProgramFolder() : g.pluginFolder;
  // The folder and the file name are joined directly, so a separator is added where none is
  // present.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  VxLowFileForAllInFolder(folder.c_str(), vxDRVMAN_PLUGIN_PATTERN, AddPlugin, &walk, nullptr);
  uint32_t plugins = walk.count;
  for (uint32_t f = 0; f < g.fillCount; ++f) {
    VxDriverDesc* d = &descs[walk.count];
    // The descriptor is cleared before each fill; one whose function does not answer 1 is
    // overwritten by the next.
    std::memset(d, 0, sizeof *d);
    if (g.fills[f](d) == 1) ++walk.count;
  }
  // Plug-ins come first, but leave a place for the first static (built-in) driver, and a
  // plug-in that does not load takes no place.
  uint32_t pluginRoom = vxDRVMAN_MAX_DRIVERS - (walk.count > plugins ? 1 : 0);
  int ok = walk.count > 0;
  for (uint32_t i = 0; ok && i < walk.count && g.driverCount < vxDRVMAN_MAX_DRIVERS; ++i) {
    bool plugin = !descs[i].staticFlag;
    // Goes on instead of ending the loop, because the static drivers stand behind the plug-ins in
    // the array.
    if (plugin && g.driverCount >= pluginRoom) continue;
    VxDriverEntry* e = &g.entries[g.driverCount];
    std::memset(e, 0, sizeof *e);
    descs[i].name[sizeof descs[i].name - 1] = 0;
    descs[i].applicationArgument = applicationArgument;
    // The entry keeps a copy of the descriptor so that VxDriverManagerStartDevice can load the
    // same driver a second time.
    e->desc = descs[i];
    // A plug-in's name is its path, which names the file only in its own letter case.
    if (!plugin) Lower(e->desc.name, sizeof e->desc.name);
    if (!VxDriverLoad(&descs[i], &e->driver)) {
      if (plugin) {
        VxErrorReport("Driver library '%s' skipped", descs[i].name);
        continue;
      }
      // A static driver that does not load fails the whole open, unlike a plug-in.
      ok = 0;
      break;
    }
    std::memcpy(e->name, e->driver->name, sizeof e->name - 1);
    e->name[sizeof e->name - 1] = 0;
    // Lookups lower the requested name and compare with strcmp, so the stored name must be lower
    // case too.
    Lower(e->name, sizeof e->name);
    e->deviceCount = vxDRVMAN_MAX_DEVICES;
    // Counted before the devices are listed, so that a failed listing leaves the loaded driver
    // where the cleanup below finds it.
    ++g.driverCount;
    if (!VxDriverEnumerateDevices(applicationArgument, e->driver, &e->deviceCount, e->devices)) {
      ok = 0;
      break;
    }
  }
  MemFreeTmp(descs);
  if (ok && g.driverCount == 0) ok = 0;
  if (ok) {
    VxListDesc ld{};
    ld.flags = vxLISTDESC_CAPACITY | vxLISTDESC_USERWORD;
    ld.userWord = 1;
    ld.elementSize = sizeof(StartedRow);
    ld.initialCapacity = 8;
    g.started = VxListCreate(&ld);
    if (!g.started) ok = 0;
  }
  if (!ok) {
    // Nothing stays loaded behind a failed open.
    while (g.driverCount) DropEntry(g.driverCount - 1);
    return 0;
  }
  g.opened = 1;
  g.currentDriver = g.currentDevice = -1;
  return 1;
}

// The driver table and the started list are released here; registered fill functions and the
// plug-in folder remain for another open.
int VxDriverManagerSystemClose() {
  if (!g.opened) return 1;
  if (!VxDriverManagerStopDevice()) {
    // The device refused to stop; its driver goes anyway, so that no context outlives us.
    VxHLDriver* d = g.entries[g.currentDriver].driver;
    d->table->StopDriver(&d->context);
    g.currentDriver = g.currentDevice = -1;
  }
  for (uint32_t i = 0, n = VxListGetCount(g.started); i < n; ++i) {
    auto* row = static_cast<StartedRow*>(VxListGet(g.started, i));
    // Each row is stopped before its driver is unloaded, since unloading does not stop a device.
    VxDriverStopDevice(row->driver);
    VxDriverUnload(&row->driver);
  }
  VxListDestroy(&g.started);
  while (g.driverCount) DropEntry(g.driverCount - 1);
  g.opened = 0;
  return 1;
}

// Hands out the manager's own table, not a copy; the entries change when the manager opens, closes
// or starts a device.
int VxDriverManagerGetDrivers(uint32_t* count, VxDriverEntry** entries) {
  if (count) *count = g.driverCount;
  if (entries) *entries = g.entries;
  return 1;
}

// The search begins at the given pair, inclusive, and negative values mean 0. To find the next
// match, call again with the device index raised by one: after driver 1, device 2, passing 1 and 3
// goes on from there, and an index past the last device moves to driver 2, device 0.
int VxDriverManagerFindDevice(const VxDeviceRequirements* req, int32_t* driver, int32_t* device) {
  if (!req || !driver || !device) return 0;
  int32_t d = *driver, v = *device;
  if (d < 0) d = 0;
  if (v < 0) v = 0;
  // Only the first driver starts at the given device; the following ones start at 0.
  for (; d < int32_t(g.driverCount); ++d, v = 0) {
    const VxDriverEntry& e = g.entries[d];
    for (; v < int32_t(e.deviceCount); ++v) {
      if (Meets(e.devices[v], *req)) {
        *driver = d;
        *device = v;
        return 1;
      }
    }
  }
  *driver = *device = -1;
  return 0;
}

// Makes a device of the table the current one. The old device is stopped first, so if the new one
// then fails to start, no device is current.
int VxDriverManagerActivateDevice(int32_t d, int32_t v, VxStartMode* mode) {
  if (!g.opened || d < 0 || d >= int32_t(g.driverCount)) return 0;
  VxDriverEntry& e = g.entries[d];
  // The driver is missing here while a started row holds it; such an entry cannot be activated.
  if (!e.driver || v < 0 || v >= int32_t(e.deviceCount)) return 0;
  // A device that will not stop stays current: starting over its live context would lose it.
  if (g.currentDriver >= 0 && !VxDriverManagerStopDevice()) return 0;
  VxDriverSelectDevice(0, e.driver, &e.devices[v]);
  if (!VxDriverStartDevice(e.driver, mode)) return 0;
  g.currentDriver = d;
  g.currentDevice = v;
  return 1;
}

// Concerns only the current device, not the rows of the started list. Without a current device it
// succeeds.
int VxDriverManagerStopDevice() {
  // A refusal leaves the device current and started, and is answered as a failure.
  if (g.currentDriver >= 0 && g.currentDriver < int32_t(g.driverCount) &&
      g.entries[g.currentDriver].driver && !VxDriverStopDevice(g.entries[g.currentDriver].driver))
    return 0;
  g.currentDriver = g.currentDevice = -1;
  return 1;
}

VxHLDriver* VxDriverManagerGetCurrentDriver() {
  if (g.currentDriver < 0 || g.currentDriver >= int32_t(g.driverCount)) return nullptr;
  return g.entries[g.currentDriver].driver;
}

int VxDriverManagerGetCurrentDevice(int32_t* driver, int32_t* device) {
  if (driver) *driver = g.currentDriver;
  if (device) *device = g.currentDevice;
  return 1;
}

// Asks the current driver for its screen size and picks one word, 0 for the width and 1 for the
// height. The answer is 0 when no device is current or the query fails.
static uint32_t ScreenWord(int second) {
  VxHLDriver* d = VxDriverManagerGetCurrentDriver();
  if (!d) return 0;
  uint32_t size[2] = {0, 0};
  if (!d->table->GetState(d->context, vxDRVSTATE_SCREEN_SIZE, size, nullptr)) return 0;
  return size[second];
}

uint32_t VxDriverManagerGetScreenWidth() { return ScreenWord(0); }
uint32_t VxDriverManagerGetScreenHeight() { return ScreenWord(1); }

// Starts a device next to the current one, or returns the driver of a row already started with the
// same name, kind, mode and extra words. Equal requests therefore share one driver, and no use
// count is kept.
VxHLDriver* VxDriverManagerStartDevice(const char* driverName, uint32_t kind, VxStartMode* mode,
                                       const uint32_t extra[vxDRVMAN_EXTRA_WORDS]) {
  if (!g.opened || !driverName || !mode) return nullptr;
  auto* name = static_cast<char*>(MEM_ALLOCATE_TMP(260, "temp name"));
  if (!name) return nullptr;
  // Longer names are cut to 259 characters; strncpy does not terminate in that case, so the next
  // line does.
  std::strncpy(name, driverName, 259);
  name[259] = 0;
  Lower(name, 260);
  uint32_t noExtra[vxDRVMAN_EXTRA_WORDS] = {};
  // A null extra is treated as all zeros, so it finds rows started with explicit zeros as well.
  if (!extra) extra = noExtra;
  VxHLDriver* result = nullptr;
  int32_t entry = -1;
  for (uint32_t i = 0, n = VxListGetCount(g.started); i < n && !result; ++i) {
    auto* row = static_cast<StartedRow*>(VxListGet(g.started, i));
    if (row->kind == kind && !std::strcmp(g.entries[row->entry].name, name) &&
        !std::memcmp(&row->mode, mode, sizeof *mode) &&
        !std::memcmp(row->extra, extra, sizeof row->extra))
      result = row->driver;
  }
  // Searched only when no row matched; the first entry with the name wins.
  for (uint32_t i = 0; !result && i < g.driverCount && entry < 0; ++i)
    if (!std::strcmp(g.entries[i].name, name)) entry = int32_t(i);
  MemFreeTmp(name);
  if (result) return result;
  if (entry < 0) {
    VxErrorReport("Unable to find specified driver");
    return nullptr;
  }
  VxDriverEntry& e = g.entries[entry];
  int32_t device = -1;
  // The first device of the requested kind is taken; the mode plays no part in this choice.
  for (uint32_t v = 0; v < e.deviceCount && device < 0; ++v)
    if (e.devices[v].kind == kind) device = int32_t(v);
  if (device < 0) {
    VxErrorReport("Unable to find device");
    return nullptr;
  }
  VxHLDriver* driver = nullptr;
  VxDeviceDesc chosen = e.devices[device];
  // The current device keeps its driver; a second start of it needs a driver of its own.
  bool fromEntry = e.driver && g.currentDriver != entry;
  if (fromEntry) {
    driver = e.driver;
    // Ownership moves from the entry to the new row. Clearing the pointer keeps closing from
    // unloading the driver twice, and makes a later request with another mode load a new one.
    e.driver = nullptr;
  } else {
    VxDriverDesc desc = e.desc;
    if (!VxDriverLoad(&desc, &driver)) return nullptr;
    auto* devices = static_cast<VxDeviceDesc*>(
        MEM_ALLOCATE_TMP(vxDRVMAN_MAX_DEVICES * sizeof(VxDeviceDesc), "tmp dev descr"));
    uint32_t count = vxDRVMAN_MAX_DEVICES;
    int listed =
        devices && VxDriverEnumerateDevices(g.applicationArgument, driver, &count, devices);
    // A description points to its modes, so the one listed by the newly loaded driver is
    // preferred. If its list is shorter than the index, the entry's description stays in use.
    if (listed && uint32_t(device) < count) chosen = devices[device];
    if (devices) MemFreeTmp(devices);
    if (!listed) {
      VxDriverUnload(&driver);
      return nullptr;
    }
  }
  VxDriverSelectDevice(0, driver, &chosen);
  StartedRow* row = nullptr;
  bool startedOk = VxDriverStartDevice(driver, mode);
  if (startedOk) row = static_cast<StartedRow*>(VxListAdd(g.started));
  if (!row) {
    // The device runs but could not be recorded, so it is stopped before its driver is given back
    // or unloaded.
    if (startedOk) VxDriverStopDevice(driver);
    if (fromEntry)
      e.driver = driver;  // still loaded, not started: back to its entry
    else
      VxDriverUnload(&driver);
    return nullptr;
  }
  row->kind = kind;
  row->driver = driver;
  row->entry = uint32_t(entry);
  row->mode = *mode;
  std::memcpy(row->extra, extra, sizeof row->extra);
  return driver;
}
