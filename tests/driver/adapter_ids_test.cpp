// Adapter ids are compared whole: adapters whose 16-byte ids differ only in their last byte
// are two adapters, and only the all-zero id is the primary display's.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/driver/vxd3ddevice.h"
#include "engine/driver/vxd3ddriver.h"
#include "platform/gfx/adapter.h"

namespace {

std::vector<VxD3dAdapter> g_listed;

uint32_t ListedSource(std::vector<VxD3dAdapter>* out) {
  *out = g_listed;
  return 0;
}

VxD3dAdapter Adapter(uint8_t first, uint8_t last) {
  VxD3dAdapter a{};
  a.guid[0] = first;
  a.guid[15] = last;
  a.profile = plat::gfx::DefaultAdapterProfile();
  a.profile.caps.hardware = true;
  return a;
}

TEST(AdapterIds, IdsDifferingInAnyByteAreDifferentAdapters) {
  g_listed = {Adapter(0, 0), Adapter(0, 1), Adapter(0, 1), Adapter(1, 0), Adapter(0, 0x80)};
  VxD3dSetAdapterSource(ListedSource);
  ASSERT_EQ(VxD3dDriverInit(0, 0), 1u);
  std::vector<uint32_t> kinds;
  std::vector<uint8_t> last;
  for (uint32_t i = 0; i < VxD3dDeviceCount(); ++i) {
    kinds.push_back(VxD3dGetDevice(i)->desc.kind);
    last.push_back(VxD3dGetDevice(i)->adapterGuid[15]);
  }
  // The primary display gives the software device and its hardware one; the repeated id is
  // listed once; each other id gives one hardware device.
  EXPECT_EQ(kinds, (std::vector<uint32_t>{vxD3D_DEVICE_SOFTWARE, vxD3D_DEVICE_HARDWARE,
                                          vxD3D_DEVICE_HARDWARE, vxD3D_DEVICE_HARDWARE,
                                          vxD3D_DEVICE_HARDWARE}));
  EXPECT_EQ(last, (std::vector<uint8_t>{0, 0, 1, 0, 0x80}));
  while (VxD3dDriverRefCount() > 0) VxD3dDriverShutdown();
  VxD3dSetAdapterSource(nullptr);
}

}  // namespace
