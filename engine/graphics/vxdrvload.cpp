/*
 * Turns a driver descriptor into a loaded driver and takes it through its life: load, list
 * devices, select one, start, stop, unload. A descriptor either brings its own function table or
 * names a shared library whose exports fill one, and after loading both kinds are used alike
 * through that table. Starting needs a device selected beforehand, and creates the driver context
 * first, then the device, then the screen. Stopping goes the other way, and unloading does not
 * stop a device, so a started driver has to be stopped first.
 */
#include "engine/graphics/vxdrvload.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxpicture.h"
#include "engine/graphics/vxtexfmt.h"
#include "engine/graphics/vxtexture.h"
#include "platform/system.h"

namespace {

// Context of one enumeration; slots must have room for vxDRIVER_ENUM_MAX descriptions.
struct Collector {
  VxDeviceDesc* slots;
};

// The driver calls this once per device. The counter doubles as the write index, so it is checked
// before the store: at 63 the last slot is filled, the counter becomes 64 and the answer is to
// stop.
uint32_t CollectDevice(const VxDeviceDesc* device, void* context, uint32_t* counter) {
  auto* c = static_cast<Collector*>(context);
  if (!device || !counter || *counter >= vxDRIVER_ENUM_MAX) return vxENUM_STOP;
  c->slots[*counter] = *device;
  // A driver may fill the whole name field, so the copy is terminated here.
  c->slots[*counter].name[sizeof device->name - 1] = 0;
  ++*counter;
  return *counter >= vxDRIVER_ENUM_MAX ? vxENUM_STOP : vxENUM_CONTINUE;
}

// Fills the table from the library's exports; 1 when all 29 are there.
int BindExports(void* library, VxHLDriverFuncTable* table, const char* libraryName) {
  std::memset(table, 0, sizeof *table);
  table->version = vxHLDRIVER_TABLE_VERSION;
  int missing = 0;
  uint32_t i = 0;
// A missing export is reported and counted, not returned on at once, so one attempt names every
// absent entry point.
#define VX_BIND(name, params)                                                            \
  table->name = reinterpret_cast<decltype(table->name)>(dlsym(library, #name));          \
  if (!table->name) {                                                                    \
    VxErrorReport("Driver library '%s' lacks the entry point '%s'", libraryName, #name); \
    ++missing;                                                                           \
  }                                                                                      \
  ++i;
  VX_HLDRIVER_ENTRIES(VX_BIND)
#undef VX_BIND
  (void)i;
  return missing == 0;
}

int UnbindTexture(VxTexture* texture, void* driver, void*) {
  VxTextureUnloadFromDriver(static_cast<VxHLDriver*>(driver), texture);
  return 2;
}

}  // namespace

int VxDriverLoaderSystemOpen() { return VxHLDriverSystemOpen(); }

int VxDriverLoaderSystemClose() { return VxHLDriverSystemClose(); }

// On failure whatever was already set up is undone and *out stays null.
int VxDriverLoad(VxDriverDesc* desc, VxHLDriver** out) {
  if (!desc || !out) return 0;
  *out = nullptr;
  desc->name[sizeof desc->name - 1] = 0;
  VxHLDriver* d = nullptr;
  if (desc->staticFlag) {
    // A static driver is initialised before its object exists; if creating the object then fails,
    // shutdown balances the init.
    if (desc->init && !desc->init(0, desc->applicationArgument)) return 0;
    d = VxHLDriverCreate(&desc->table, vxHLDRIVER_STATIC, nullptr, desc->shutdown);
    if (!d) {
      if (desc->shutdown) desc->shutdown();
      return 0;
    }
  } else {
    std::string path = plat::EngineToSystemPath(desc->name);
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // the equally named exports of several plug-ins apart.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      // Reading dlerror clears it, so the text is fetched once and kept.
      const char* why = dlerror();
      VxErrorReport("Unable to load driver library '%s': %s", desc->name, why ? why : "");
      return 0;
    }
    VxHLDriverFuncTable table;
    // The driver is created only when binding succeeded; either failure closes the library again.
    if (!BindExports(library, &table, desc->name) ||
        !(d = VxHLDriverCreate(&table, vxHLDRIVER_FROM_LIBRARY, library, nullptr))) {
      dlclose(library);
      return 0;
    }
  }
  *out = d;
  return 1;
}

// A null driver counts as already unloaded and answers 1.
int VxDriverUnload(VxHLDriver** driver) {
  if (!driver || !*driver) return 1;
  VxHLDriver* d = *driver;
  // Both are read out first because the driver object is gone after VxHLDriverDestroy, and the
  // library's code must stay mapped until then.
  void* library = (d->flags & vxHLDRIVER_FROM_LIBRARY) ? d->library : nullptr;
  void (*shutdown)() = (d->flags & vxHLDRIVER_STATIC) ? d->shutdown : nullptr;
  if (d->screen) VxHLDScreenDestroy(&d->screen);
  VxHLDriverDestroy(driver);
  if (library) dlclose(library);
  if (shutdown) shutdown();
  return 1;
}

// Devices are collected in a temporary buffer, so the caller's array is written only on success.
// With a capacity of 4 and 6 devices the answer is 0, *count is 6 and the array is untouched.
int VxDriverEnumerateDevices(uintptr_t applicationArgument, VxHLDriver* driver, uint32_t* count,
                             VxDeviceDesc* devices) {
  if (!driver || !count) return 0;
  uint32_t capacity = *count;
  auto* buffer = static_cast<VxDeviceDesc*>(
      MEM_ALLOCATE_TMP(vxDRIVER_ENUM_MAX * sizeof(VxDeviceDesc), "Temp device descriptions"));
  if (!buffer) {
    *count = 0;
    return 0;
  }
  Collector collector{buffer};
  uint32_t n = 0;
  int result = 0;
  if (!driver->table->EnumerateDevices(applicationArgument, CollectDevice, &collector, &n)) {
    *count = 0;
  } else if (n > vxDRIVER_ENUM_MAX) {
    *count = 0;  // the driver wrote the counter itself
  } else if (n > capacity) {
    *count = n;
  } else {
    // With no devices nothing is copied, and the call still succeeds with a count of 0.
    if (n) std::memcpy(devices, buffer, n * sizeof *devices);
    *count = n;
    result = 1;
  }
  MemFreeTmp(buffer);
  return result;
}

int VxDriverSelectDevice(uint32_t, VxHLDriver* driver, const VxDeviceDesc* device) {
  if (!driver || !device) return 0;
  // Only recorded here; it takes effect at the next VxDriverStartDevice.
  driver->device = *device;
  driver->deviceSelected = 1;
  return 1;
}

int VxDriverStartDevice(VxHLDriver* driver, VxStartMode* mode) {
  if (!driver || !driver->deviceSelected) return 0;
  if (!driver->table->StartDriver(&driver->context)) return 0;
  // The format table is dropped so that nothing found for an earlier device is used with this one.
  VxFormatTableFree(driver);
  if (!driver->table->StartDevice(driver->context, mode, &driver->device)) {
    // No device exists yet at this point, so only the context is taken down.
    driver->table->StopDriver(&driver->context);
    return 0;
  }
  uint32_t on = 1;
  driver->table->SetState(driver->context, vxDRVSTATE_PRESENTING, &on, nullptr);
  if (driver->screen) VxHLDScreenDestroy(&driver->screen);
  if (VxHLDSetDefaultStates(driver)) {
    driver->screen = VxHLDScreenCreate(driver);
    if (VxHLDProbeBlending(driver)) return 1;
  }
  // A start that fails part way leaves nothing started behind it.
  VxDriverStopDevice(driver);
  return 0;
}

int VxDriverStopDevice(VxHLDriver* driver) {
  if (!driver) return 0;
  if (driver->screen) VxHLDScreenDestroy(&driver->screen);
  // Screen, textures and format table are released while the context still exists. If the device
  // then refuses to stop, they are gone already but the context remains.
  VxTextureForAll(UnbindTexture, driver, nullptr);
  VxFormatTableFree(driver);
  if (!driver->table->StopDevice(driver->context)) return 0;
  return driver->table->StopDriver(&driver->context) ? 1 : 0;
}
