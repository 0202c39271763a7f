/*
 * Registers the render drivers, probes for a device and sets renderer states on whichever driver
 * is current at the time of the call. Without a current driver the state functions return 0 and
 * change nothing, so they belong after a device has been activated. The depth-test pair shares one
 * saved compare value, which the disable stores and the restore uses up.
 */
#include "game/shell/zedrvutl.h"

#include <cstring>

#include "engine/driver/vxd3ddriver.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/toolkits/water/vxsw16.h"

namespace {

struct DepthSave {
  uint32_t compare;
  int saved;
  int opened;
} g;

// HL states 2 to 6 as the game runs them (texture search, depth, size mode, feature pass,
// software clipping).
void SetCommonStates(VxHLDriver* driver) {
  // Ordered by state number, counting up from vxHLDSTATE_TEXTURE_SEARCH: at i = 2 the value 2 goes
  // to the third state, the size mode. Reordering the values would set the wrong states.
  const uint32_t values[] = {1, 1, 2, 1, 1};
  for (uint32_t i = 0; i < 5; ++i) {
    uint32_t v = values[i];
    VxHLDSetState(driver, vxHLDSTATE_TEXTURE_SEARCH + i, &v, nullptr);
  }
}

}  // namespace

int ZeDrvUtlRegisterDriver(uint32_t flags) {
  if (flags & zeDRVUTL_REGISTER_BUILTIN) {
    VxDriverManagerRegisterStaticDriver(ZeDrvUtlFillDriverDesc);
    // The water reflections' off-screen driver beside it: without it they stay off.
    VxDriverManagerRegisterStaticDriver(VxSw16DriverFillDesc);
  }
  return 1;
}

uint32_t ZeDrvUtlFillDriverDesc(VxDriverDesc* desc) { return VxD3dDriverFillDesc(desc); }

int ZeDrvUtlFindDevice() {
  VxDeviceRequirements req{};
  req.mask = vxDEVREQ_KIND | vxDEVREQ_DEPTHS;
  req.kind = vxD3D_DEVICE_HARDWARE;
  req.depths = vxDEPTH_16;
  int32_t driver = 0, device = 0;
  return VxDriverManagerFindDevice(&req, &driver, &device) > 0 ? 1 : 0;
}

int ZeDrvUtlSetDefaultStates() {
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  if (!driver) return 0;
  SetCommonStates(driver);
  uint32_t bits[2] = {16, 16};
  VxHLDSetState(driver, vxHLDSTATE_TEXTURE_BITS, &bits[0], &bits[1]);
  uint32_t filtering = 1;
  VxHLDSetRenderState(driver, vxRS_FILTERING, &filtering);
  return 1;
}

int ZeDrvUtlSetModeStates(int high) {
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  if (!driver) return 0;
  SetCommonStates(driver);
  const float opacity = 1.0f;
  uint32_t word;
  // The render state takes a 32-bit word, so the float's bit pattern is passed unchanged: 1.0f
  // goes in as 0x3F800000, not as the integer 1.
  std::memcpy(&word, &opacity, sizeof word);
  VxHLDSetRenderState(driver, vxRS_TEXTURE_FACTOR, &word);
  uint32_t bits[2] = {8, 16};
  VxHLDSetState(driver, vxHLDSTATE_TEXTURE_BITS, &bits[0], &bits[1]);
  // The renderer clamps the pair into the sizes the driver reports.
  uint32_t sizes[2] = {2, high ? 256u : 64u};
  VxHLDSetState(driver, vxHLDSTATE_TEXTURE_SIZES, &sizes[0], &sizes[1]);
  return 1;
}

int ZeDrvUtlDisableDepthTest() {
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  if (!driver) return 0;
  uint32_t compare = 0;
  // When the compare cannot be read nothing is changed or marked as saved, so a later restore does
  // nothing.
  if (!VxHLDGetRenderState(driver, vxRS_DEPTH_COMPARE, &compare)) return 0;
  // There is one slot, so pairs must not nest: a second disable would store always-pass as the
  // value to put back.
  g.compare = compare;
  uint32_t always = vxCMP_ALWAYS;
  VxHLDSetRenderState(driver, vxRS_DEPTH_COMPARE, &always);
  g.saved = 1;
  return 1;
}

int ZeDrvUtlRestoreDepthTest() {
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  if (!driver || !g.saved) return 0;
  uint32_t compare = g.compare;
  VxHLDSetRenderState(driver, vxRS_DEPTH_COMPARE, &compare);
  // The saved value serves once; a second restore returns 0 and leaves the state alone.
  g.saved = 0;
  return 1;
}

int ZeDrvUtlSystemOpen() {
  // Forgets a compare saved earlier, so a restore cannot apply it after reopening.
  g.saved = 0;
  g.opened = 1;
  return 1;
}

int ZeDrvUtlSystemClose() {
  if (g.opened) g.opened = 0;
  return 1;
}
