// A minimal plug-in render driver for the driver-manager tests: one device with one 640x480
// 16-bit mode, every other entry point a plain success. Built twice: whole, and without its
// last entry point (TESTPLUG_OMIT_LAST) to be refused.
#include <cstdio>
#include <cstring>

#include "engine/graphics/vxhldriver.h"

// C linkage keeps the exported names unmangled, so they can be looked up by plain name, and
// default visibility exports them even if the build hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Has static storage because the device description only points to it.
VxDeviceMode g_mode = {0, 640, 480, 0, 16, 0};
}

// The name comes from the build. snprintf cuts it to size and ends it with a zero byte.
EXPORT uint32_t GetDriverName(char* buffer, uint32_t size) {
  std::snprintf(buffer, size, "%s", TESTPLUG_NAME);
  return 1;
}
EXPORT uint32_t EnumerateDevices(uintptr_t, VxEnumDeviceCallback callback, void* context,
                                 uint32_t* counter) {
  // Lives on the stack, so the description is valid only during the callback; a receiver that
  // needs it later must copy it.
  VxDeviceDesc dev{};
  dev.kind = 1;
  std::snprintf(dev.name, sizeof dev.name, "Plug device");
  dev.modeCount = 1;
  dev.modes = &g_mode;
  // The context and counter go through untouched; any counting is left to the callback, and its
  // result is not looked at.
  callback(&dev, context, counter);
  return 1;
}
// Hands out 1 as a nonzero context, which StopDriver sets back to 0. No other entry point looks at
// the context.
EXPORT uint32_t StartDriver(VxDriverContext* context) {
  *context = 1;
  return 1;
}
EXPORT uint32_t StartDevice(VxDriverContext, VxStartMode*, VxDeviceDesc*) { return 1; }
EXPORT uint32_t StopDevice(VxDriverContext) { return 1; }
EXPORT uint32_t StopDriver(VxDriverContext* context) {
  *context = 0;
  return 1;
}
EXPORT uint32_t SetBackdrop(VxDriverContext, VxBackdrop*) { return 1; }
EXPORT uint32_t BeginScene(VxDriverContext, VxDriverHandle, uint32_t) { return 1; }
EXPORT uint32_t EndScene(VxDriverContext) { return 1; }
// Reports zero formats and leaves the format array unwritten.
EXPORT uint32_t GetTextureFormats(VxDriverContext, uint32_t* count, VxPixelFormat*) {
  *count = 0;
  return 1;
}
// Succeeds without writing the handle, which keeps the caller's value.
EXPORT uint32_t LoadTexture(VxDriverContext, VxDriverHandle*, VxTextureLoadDesc*) { return 1; }
EXPORT uint32_t UnloadTexture(VxDriverContext, VxDriverHandle*) { return 1; }
EXPORT uint32_t LockTexture(VxDriverContext, VxDriverHandle, uint32_t, uint32_t,
                            VxTextureLockInfo*) {
  return 1;
}
EXPORT uint32_t UnlockTexture(VxDriverContext, VxDriverHandle) { return 1; }
// The three drawing calls return 0 and fill in no vertex lock.
EXPORT uint32_t DrawPrimitiveBegin(VxDriverContext, VxPrimitiveDesc*, VxVertexLock*) { return 0; }
EXPORT uint32_t DrawPrimitiveContinue(VxDriverContext, VxVertexLock*, uint32_t, VxVertexLock*) {
  return 0;
}
EXPORT uint32_t DrawPrimitiveEnd(VxDriverContext, VxVertexLock*, VxBatchBounds*, uint32_t,
                                 uint32_t) {
  return 0;
}
// The queries return 0 and leave their outputs alone, while the setters accept everything and
// store nothing.
EXPORT uint32_t GetState(VxDriverContext, uint32_t, void*, void*) { return 0; }
EXPORT uint32_t SetState(VxDriverContext, uint32_t, void*, void*) { return 1; }
EXPORT uint32_t GetDriverCaps(VxDriverContext, uint32_t, void*, void*) { return 0; }
EXPORT uint32_t GetRenderState(VxDriverContext, uint32_t, uint32_t*) { return 0; }
EXPORT uint32_t SetRenderState(VxDriverContext, uint32_t, uint32_t*) { return 1; }
EXPORT uint32_t SendCommand(VxDriverContext, uint32_t, void*) { return 0; }
EXPORT uint32_t ImageLoad(VxDriverContext, VxDriverHandle*, VxImageLoadDesc*) { return 0; }
EXPORT uint32_t ImageUnload(VxDriverContext, VxDriverHandle*) { return 1; }
EXPORT uint32_t PictureAdd(VxDriverContext, VxDriverHandle, uint32_t, VxDriverHandle*) { return 0; }
EXPORT uint32_t PictureRemove(VxDriverContext, VxDriverHandle*) { return 1; }
EXPORT uint32_t PictureSetRect(VxDriverContext, VxDriverHandle, const VxPictureRect*) { return 1; }
#ifndef TESTPLUG_OMIT_LAST
// The only export that differs between the two builds, so a refusal can be put down to this one
// missing symbol.
EXPORT uint32_t PictureMoveTo(VxDriverContext, VxDriverHandle, int32_t, int32_t) { return 1; }
#endif
