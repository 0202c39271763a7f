// Display devices for the options tests: the built-in driver over adapter profiles a test
// chooses, registered with the driver loader and manager alone, and the display module's device list
// built anew over them (and freed again).
#pragma once
#include <string>
#include <vector>

#include "engine/driver/vxd3ddriver.h"
#include "engine/graphics/vxdrvload.h"
#include "engine/graphics/vxdrvman.h"
#include "game/shell/zeoptfrm.h"
#include "platform/gfx/adapter.h"

namespace displaytest {

inline std::vector<plat::gfx::AdapterProfile>& Profiles() {
  static std::vector<plat::gfx::AdapterProfile> p;
  return p;
}

// The first adapter is the primary display (a software device beside its hardware one).
inline uint32_t Source(std::vector<VxD3dAdapter>* out) {
  for (size_t i = 0; i < Profiles().size(); ++i) {
    VxD3dAdapter a{};
    a.guid[0] = uint8_t(i);
    a.profile = Profiles()[i];
    out->push_back(a);
  }
  return 0;
}

// A hardware adapter of that name offering the modes.
inline plat::gfx::AdapterProfile Card(const std::string& name,
                                      const std::vector<plat::gfx::DisplayMode>& modes) {
  plat::gfx::AdapterProfile p = plat::gfx::DefaultAdapterProfile();
  p.name = name;
  p.caps.hardware = true;
  p.modes = modes;
  return p;
}

// The driver manager over the profiles; the device list built over it.
inline bool Open(std::vector<plat::gfx::AdapterProfile> profiles) {
  Profiles() = std::move(profiles);
  VxD3dSetAdapterSource(Source);
  VxDriverManagerClearStaticDrivers();
  return VxDriverLoaderSystemOpen() == 1 &&
         VxDriverManagerRegisterStaticDriver(VxD3dDriverFillDesc) == 1 &&
         VxDriverManagerSystemOpen(0) == 1 && ZeDisplayDevicesBuild() == 1;
}

inline void Close() {
  VxDriverManagerStopDevice();
  VxDriverManagerSystemClose();
  VxDriverLoaderSystemClose();
  VxDriverManagerClearStaticDrivers();
  VxD3dSetAdapterSource(nullptr);
  ZeDisplayDevicesFree();
}

}  // namespace displaytest
