/*
 * Picks a display device, starts it, and later restarts it in other modes through the driver
 * manager. One shared record holds the screen flags, the window word, the chosen device and the
 * start-up mode. ZeDisplayOpen fills it, ZeDisplaySwitchMode takes only the window and flags from
 * it, and ZeDisplayReapplyMode feeds the stored device and mode back into the switch. The windowed
 * flag has to be set before opening, because opening asks for full screen and only that flag turns
 * the request down.
 */
#include "game/shell/zedisplay.h"

#include <cstring>

#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxhldriver.h"
#include "game/shell/zedrvutl.h"
#include "platform/window.h"

namespace {

constexpr uint32_t kStartWidth = 640, kStartHeight = 480, kStartDepth = 16;
constexpr uint32_t kModeFlags = vxSTARTMODE_PRESENT_FLAGS | vxSTARTMODE_WINDOW | vxSTARTMODE_DEPTH |
                                vxSTARTMODE_WIDTH | vxSTARTMODE_HEIGHT;
constexpr uint32_t kPresentFullScreen = 17, kPresentWindowed = 16;

struct Display {
  uint32_t fullScreen = 0;
  uint32_t windowed = 0;
  int32_t driver = -1, device = -1;
  VxStartMode mode{};
  uintptr_t window = 0;
};
Display g;

// The driver layer's window word: the native window, or 1 headless (no window to name).
uintptr_t WindowWord(void* window) {
  return window ? reinterpret_cast<uintptr_t>(window) : uintptr_t(1);
}

uint32_t PresentFlags() { return g.fullScreen ? kPresentFullScreen : kPresentWindowed; }

}  // namespace

uint32_t ZeDisplayIsFullScreen() { return g.fullScreen; }
void ZeDisplaySetFullScreen(uint32_t on) { g.fullScreen = on && !g.windowed ? 1 : 0; }
void ZeDisplaySetWindowed(uint32_t windowed) {
  // Clearing the flag later does not bring full screen back; that takes another
  // ZeDisplaySetFullScreen(1).
  g.windowed = windowed ? 1 : 0;
  if (g.windowed) g.fullScreen = 0;
}
uint32_t ZeDisplayIsWindowed() { return g.windowed; }

int ZeDisplayFindDevice(int32_t* driver, int32_t* device) {
  VxDeviceRequirements req{};
  req.mask = vxDEVREQ_KIND | vxDEVREQ_MIN_WIDTH | vxDEVREQ_MIN_HEIGHT | vxDEVREQ_MAX_WIDTH |
             vxDEVREQ_MAX_HEIGHT | vxDEVREQ_DEPTHS;
  req.kind = 1;
  // Equal minimum and maximum pin the size exactly, so larger modes do not match.
  req.minWidth = req.maxWidth = int32_t(kStartWidth);
  req.minHeight = req.maxHeight = int32_t(kStartHeight);
  req.depths = vxDEPTH_16;
  uint32_t count = 0;
  VxDriverEntry* entries = nullptr;
  VxDriverManagerGetDrivers(&count, &entries);
  int32_t lastDriver = -1, lastDevice = -1;
  int32_t d = 0, v = 0;
  while (VxDriverManagerFindDevice(&req, &d, &v)) {
    if (entries && d < int32_t(count) && std::strcmp(entries[d].name, "d3d") == 0 &&
        std::strcmp(entries[d].devices[v].name, "display") == 0) {
      *driver = d;
      *device = v;
      return 1;
    }
    // Kept in case the preferred names never turn up; each match overwrites it, so the last one
    // wins.
    lastDriver = d;
    lastDevice = v;
    ++v;  // the walk goes on after this device
  }
  *driver = lastDriver;
  *device = lastDevice;
  return lastDriver >= 0 ? 1 : 0;
}

int ZeDisplayOpen(void* window) {
  int32_t driver = -1, device = -1;
  ZeDisplayFindDevice(&driver, &device);
  ZeDisplaySetFullScreen(1);
  g.mode = VxStartMode{};
  g.mode.flags = kModeFlags;
  g.mode.presentFlags = PresentFlags();
  g.mode.window = WindowWord(window);
  g.mode.bitsPerPixel = kStartDepth;
  g.mode.width = kStartWidth;
  g.mode.height = kStartHeight;
  g.window = g.mode.window;
  // Stored even when the search failed: the -1 values are what makes ZeDisplayReapplyMode refuse.
  g.driver = driver;
  g.device = device;
  ZeDisplayFitWindow(kStartWidth, kStartHeight);
  if (driver < 0 || device < 0) return 0;
  // Activation works on a copy, so the stored mode stays as requested for a later reapply.
  VxStartMode mode = g.mode;
  return VxDriverManagerActivateDevice(driver, device, &mode) ? 1 : 0;
}

int ZeDisplaySwitchMode(int32_t driver, int32_t device, uint32_t width, uint32_t height,
                        uint32_t depth) {
  VxDriverManagerStopDevice();
  // A local mode: g.mode is not touched, so after a switch to 800 x 600 a reapply still goes back
  // to 640 x 480 x 16.
  VxStartMode mode{};
  mode.flags = kModeFlags;
  mode.presentFlags = PresentFlags();
  mode.window = g.window;
  mode.bitsPerPixel = depth;
  mode.width = width;
  mode.height = height;
  const int ok = VxDriverManagerActivateDevice(driver, device, &mode);
  ZeDisplayFitWindow(width, height);
  // Has to follow the activation, since it sets states on the current driver. It runs, like the
  // window fit, even when activation failed; only the return value tells.
  ZeDrvUtlSetModeStates(1);
  return ok ? 1 : 0;
}

int ZeDisplayReapplyMode() {
  // Before the display opened there is no mode to go back to: the device stays as it is.
  if (g.driver < 0 || g.device < 0) return 0;
  return ZeDisplaySwitchMode(g.driver, g.device, g.mode.width, g.mode.height, g.mode.bitsPerPixel);
}

void ZeDisplayFitWindow(uint32_t width, uint32_t height) {
  if (g.fullScreen || !plat::WindowIsOpen()) return;
  plat::WindowResize(int32_t(width), int32_t(height));
}
