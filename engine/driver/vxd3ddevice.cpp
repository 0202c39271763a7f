#include "engine/driver/vxd3ddevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dimage.h"
#include "engine/driver/vxd3dlinmem.h"
#include "engine/driver/vxd3dscene.h"
#include "engine/driver/vxd3dstate.h"
#include "engine/driver/vxd3dstats.h"
#include "engine/driver/vxd3dtexture.h"
#include "platform/gfx/device3d.h"
#include "platform/log.h"

using plat::gfx::GfxResult;
using plat::gfx::MemoryPlace;
using plat::gfx::PixelView;
using plat::gfx::Rect;
using plat::gfx::Surface;
using plat::gfx::SurfaceDesc;
using plat::gfx::SurfaceKind;

namespace {

constexpr uint32_t kAlreadyOpen = 0x88760005;  // "already initialized"
constexpr uint32_t kWrongMode = 0x8876024E;
constexpr uint32_t kMaxSide = 16384;

// The started device in one record: the stop of that device puts its fields back.
struct DeviceState {
  VxD3dContext* open = nullptr;         // the one device that may be started at a time
  VxD3dContext* linearOwner = nullptr;  // the device whose start set up the linear memory
};
DeviceState g;

uint32_t Report(uint32_t code) {
  VxD3dReportError(code, nullptr, 0);
  return 0;
}
uint32_t Report(GfxResult r) { return Report(VxD3dDisplayResultCode(r)); }

bool FullScreen(const VxD3dContext* c) { return c->presentFlags & vxD3D_PRESENT_FULLSCREEN; }
bool Hardware(const VxD3dContext* c) {
  return c->device && c->device->desc.kind == vxD3D_DEVICE_HARDWARE;
}
MemoryPlace DevicePlace(const VxD3dContext* c) {
  return Hardware(c) ? MemoryPlace::Video : MemoryPlace::System;
}

// The display calls of a start wait for the blitter: a busy answer is asked again.
template <typename Call>
GfxResult Waiting(Call call) {
  GfxResult r = GfxResult::StillDrawing;
  for (uint32_t i = 0; i < vxD3D_PRESENT_ATTEMPTS && r == GfxResult::StillDrawing; ++i) r = call();
  return r;
}

uint32_t ToByte(float f) {
  if (!(f > 0.0f)) return 0;
  if (f >= 1.0f) return 255;
  return uint32_t(std::lround(f * 255.0f));
}

void ApplyBackground(VxD3dContext* c) {
  if (!c->device3d) return;
  plat::gfx::Viewport v = c->device3d->GetViewport();
  v.background = ToByte(c->background[3]) << 24 | ToByte(c->background[0]) << 16 |
                 ToByte(c->background[1]) << 8 | ToByte(c->background[2]);
  c->device3d->SetViewport(v);
}

// Viewport, 3D device, depth buffer, back buffer and primary, each once.
void ReleaseSurfaces(VxD3dContext* c) {
  delete c->device3d;  // first: it points into the surfaces
  c->device3d = nullptr;
  plat::gfx::Display* d = c->display;
  if (d) {
    if (c->depthBuffer) d->Release(c->depthBuffer);
    // A full-screen back buffer belongs to the primary's flip chain and goes with it.
    const bool chained =
        c->primary && c->primary->Attached(SurfaceKind::BackBuffer) == c->backBuffer;
    if (c->backBuffer && !chained) d->Release(c->backBuffer);
    if (c->primary) d->Release(c->primary);
  }
  c->depthBuffer = c->backBuffer = c->primary = nullptr;
  c->renderTarget = nullptr;
}

// The screen mode: full screen the mode, windowed the window's size.
uint32_t SetMode(VxD3dContext* c) {
  GfxResult r = FullScreen(c)
                    ? c->display->SetFullScreenMode(
                          {int32_t(c->width), int32_t(c->height), int32_t(c->bitsPerPixel)})
                    : c->display->SetWindowed(int32_t(c->width), int32_t(c->height));
  return r == GfxResult::Ok ? 1 : Report(r);
}

// Primary and back buffer, cleared to black and shown once.
uint32_t CreateScreenSurfaces(VxD3dContext* c) {
  plat::gfx::Display* d = c->display;
  const bool full = FullScreen(c);
  GfxResult r = d->CreatePrimary(full ? 1 : 0, &c->primary);
  if (r != GfxResult::Ok) return Report(r);
  if (full) {
    c->backBuffer = c->primary->Attached(SurfaceKind::BackBuffer);
    if (!c->backBuffer) return Report(GfxResult::Unsupported);
  } else {
    SurfaceDesc sd;
    sd.kind = SurfaceKind::OffScreen;
    sd.width = int32_t(c->width);
    sd.height = int32_t(c->height);
    sd.place = DevicePlace(c);
    r = d->CreateSurface(sd, &c->backBuffer);
    if (r != GfxResult::Ok) return Report(r);
  }
  if (full) {
    r = d->Fill(c->primary, nullptr, 0);
    if (r == GfxResult::Ok) r = d->Fill(c->backBuffer, nullptr, 0);
    if (r == GfxResult::Ok) r = Waiting([d] { return d->Flip(); });
  } else {
    r = d->Fill(c->backBuffer, nullptr, 0);
    // The client area starts at the primary's origin: the windowed screen is the window.
    if (r == GfxResult::Ok)
      r = Waiting([c, d] { return d->BlitAt(c->primary, 0, 0, c->backBuffer, nullptr, 0); });
    if (r == GfxResult::Ok) r = d->Present();
  }
  return r == GfxResult::Ok ? 1 : Report(r);
}

// The depth buffer in the chosen format, attached to the back buffer. No depth format: no
// depth buffer (the capability record then refuses the device).
uint32_t CreateDepthBuffer(VxD3dContext* c) {
  const std::vector<plat::gfx::PixelFormat>& formats = c->display->Profile().depthFormats;
  c->depthFormat = VxD3dChooseDepthFormat(formats.data(), uint32_t(formats.size()));
  if (c->depthFormat == plat::gfx::PixelFormat::Unknown) return 1;
  SurfaceDesc sd;
  sd.kind = SurfaceKind::Depth;
  sd.width = c->backBuffer->Width();
  sd.height = c->backBuffer->Height();
  sd.format = c->depthFormat;
  sd.place = DevicePlace(c);
  GfxResult r = c->display->CreateSurface(sd, &c->depthBuffer);
  if (r != GfxResult::Ok) return Report(r);
  r = c->display->Attach(c->backBuffer, c->depthBuffer);
  return r == GfxResult::Ok ? 1 : Report(r);
}

// Locks a surface for its view and unlocks it again: the memory stays where it is until the
// surface is flipped or released.
GfxResult ViewOf(plat::gfx::Display* d, Surface* s, PixelView* out) {
  GfxResult r = d->Lock(s, plat::gfx::LockAccess::ReadWrite, out);
  if (r == GfxResult::Ok) d->Unlock(s);
  return r;
}

uint32_t Bind(VxD3dContext* c, bool quietWhenLost) {
  if (!c || !c->device3d || !c->display || !c->backBuffer) return 0;
  PixelView colour, depth;
  GfxResult r = ViewOf(c->display, c->backBuffer, &colour);
  if (r == GfxResult::Ok && c->depthBuffer) r = ViewOf(c->display, c->depthBuffer, &depth);
  if (r != GfxResult::Ok) {
    // A lost surface is bound again once it is restored.
    if (quietWhenLost && r == GfxResult::SurfaceLost) return 0;
    return Report(r);
  }
  if (!c->device3d->SetRenderTarget(colour, c->depthBuffer ? &depth : nullptr))
    return Report(vxD3DERR_UNSUPPORTED_FORMAT);
  return 1;
}

uint32_t CreateDevice3D(VxD3dContext* c) {
  c->device3d = new (std::nothrow) plat::gfx::Device3D;
  if (!c->device3d) return Report(vxD3DERR_OUT_OF_MEMORY);
  return Bind(c, false);
}

uint32_t CollectTextureFormats(VxD3dContext* c) {
  std::free(c->textureFormats);
  c->textureFormats = nullptr;
  c->textureFormatCount = 0;
  for (plat::gfx::PixelFormat f : c->display->Profile().textureFormats) {
    auto* grown = static_cast<plat::gfx::PixelFormat*>(
        std::realloc(c->textureFormats, (c->textureFormatCount + 1) * sizeof f));
    if (!grown) {
      // The collection ends with an empty list.
      std::free(c->textureFormats);
      c->textureFormats = nullptr;
      c->textureFormatCount = 0;
      return 1;
    }
    c->textureFormats = grown;
    c->textureFormats[c->textureFormatCount++] = f;
  }
  return 1;
}

// The whole screen, and the background colour (black at the first start).
uint32_t CreateViewport(VxD3dContext* c, bool keepColour) {
  plat::gfx::Viewport v;
  v.width = int32_t(c->width);
  v.height = int32_t(c->height);
  if (!c->device3d->SetViewport(v)) return Report(vxD3DERR_INVALID_PARAMS);
  if (!keepColour || !c->hasBackground) {
    c->background[0] = c->background[1] = c->background[2] = 0.0f;
    c->background[3] = 1.0f;
  }
  c->hasBackground = 1;
  ApplyBackground(c);
  return 1;
}

uint32_t Build(VxD3dContext* c, const VxStartMode* mode, const VxDeviceDesc* desc) {
  VxD3dDevice* dev = VxD3dGetDevice(desc->index);
  if (!dev) return Report(vxD3DERR_INVALID_PARAMS);
  uint32_t flags = (mode->flags & vxSTARTMODE_PRESENT_FLAGS) ? mode->presentFlags : 2;
  flags |= vxD3D_PRESENT_SWAPFILE | vxD3D_PRESENT_NO_THREADS;
  if (dev->desc.driverWord0) flags |= vxD3D_PRESENT_FULLSCREEN;  // full-screen-only device
  if (flags & vxD3D_PRESENT_FULLSCREEN) flags &= ~2u;
  c->presentFlags = flags;
  c->window = (mode->flags & vxSTARTMODE_WINDOW) ? mode->window : vxD3D_DESKTOP_WINDOW;
  const uint32_t both = vxSTARTMODE_WIDTH | vxSTARTMODE_HEIGHT;
  const bool sized = (mode->flags & both) == both;
  c->width = sized ? mode->width : vxD3D_DEFAULT_WIDTH;
  c->height = sized ? mode->height : vxD3D_DEFAULT_HEIGHT;
  c->bitsPerPixel = mode->bitsPerPixel;
  c->device = dev;
  c->renderTarget = nullptr;
  if (c->width == 0 || c->height == 0 || c->width > kMaxSide || c->height > kMaxSide)
    return Report(vxD3DERR_INVALID_PARAMS);

  c->display = new (std::nothrow) plat::gfx::Display(dev->profile);
  if (!c->display) return Report(vxD3DERR_OUT_OF_MEMORY);
  if (!SetMode(c) || !CreateScreenSurfaces(c) || !CreateDepthBuffer(c) || !CreateDevice3D(c) ||
      !CollectTextureFormats(c) || !CreateViewport(c, false)) {
    return 0;
  }
  VxD3dLinearMemorySetup setup{vxD3D_LINEAR_MEMORY_SIZE, 0};
  if (!VxD3dLinearMemoryInit(&setup)) return Report(vxD3DERR_OUT_OF_MEMORY);
  g.linearOwner = c;
  if (!VxD3dCapsCreate(c)) return 0;
  // The driver's managers open after the capability record: states, scene ring, textures
  // and the swap file, 2D images.
  // The context's zeroed state block gets the engine's defaults when a device opens.
  VxD3dStateBlockInit(c->stateBlock);
  if (!VxD3dStateCacheCreate(c) || !VxD3dDeviceStatesInit(c)) return 0;
  // The scene ring needs the vertex size of the capability record.
  if (!VxD3dStatsCreate(c) || !VxD3dSceneRingCreate(c)) return 0;
  if (!VxD3dTextureListCreate(c)) return 0;
  // Without a swap file (no writable folder) every texture keeps its pixels in memory.
  if (c->presentFlags & vxD3D_PRESENT_SWAPFILE) c->swapFile = VxD3dSwapOpen();
  return VxD3dImageManagerCreate(c);
}

}  // namespace

uint32_t VxD3dDisplayResultCode(GfxResult r) {
  switch (r) {
    case GfxResult::Ok:
      return vxD3DERR_OK;
    case GfxResult::SurfaceLost:
      return vxD3DERR_SURFACE_LOST;
    case GfxResult::OutOfVideoMemory:
      return vxD3DERR_OUT_OF_VIDEO_MEMORY;
    case GfxResult::OutOfMemory:
      return vxD3DERR_OUT_OF_MEMORY;
    case GfxResult::StillDrawing:
      return vxD3DERR_STILL_DRAWING;
    case GfxResult::InvalidArgument:
      return vxD3DERR_INVALID_PARAMS;
    case GfxResult::Unsupported:
      return vxD3DERR_NOT_IMPLEMENTED;
    case GfxResult::Locked:
      return vxD3DERR_SURFACE_BUSY;
    case GfxResult::NotLocked:
      return vxD3DERR_NOT_LOCKED;
    case GfxResult::WrongMode:
      return kWrongMode;
  }
  return vxD3DERR_GENERIC;
}

uint32_t VxD3dStartDevice(VxD3dContext* c, const VxStartMode* mode, const VxDeviceDesc* desc) {
  if (!c || !mode || !desc) return Report(vxD3DERR_INVALID_PARAMS);
  // The linear memory is the process's: one device at a time.
  if (g.open && g.open != c) return Report(kAlreadyOpen);
  VxD3dStopDevice(c);  // whatever an earlier start left
  if (!Build(c, mode, desc)) {
    VxD3dStopDevice(c);
    return 0;
  }
  g.open = c;
  return 1;
}

uint32_t VxD3dStopDevice(VxD3dContext* c) {
  if (!c) return 1;
  // The managers opened after the capability record close before it, in reverse order.
  VxD3dImageManagerDestroy(c);
  VxD3dTextureListDestroy(c);
  VxD3dSceneRingDestroy(c);
  VxD3dStatsDestroy(c);
  VxD3dSwapClose(c->swapFile);
  c->swapFile = nullptr;
  VxD3dStateCacheDestroy(c);
  VxD3dCapsDestroy(c);
  std::free(c->textureFormats);
  c->textureFormats = nullptr;
  c->textureFormatCount = 0;
  if (g.linearOwner == c) {
    VxD3dLinearMemoryRelease();
    g.linearOwner = nullptr;
  }
  ReleaseSurfaces(c);
  c->hasBackground = 0;
  delete c->display;
  c->display = nullptr;
  c->depthFormat = plat::gfx::PixelFormat::Unknown;
  c->device = nullptr;
  if (g.open == c) g.open = nullptr;
  return 1;
}

uint32_t VxD3dSetBackdrop(VxD3dContext* c, const VxBackdrop* b) {
  if (!b || !(b->flags & vxBACKDROP_COLOUR)) return 1;
  if (!c || !c->hasBackground || !c->device3d) return Report(vxD3DERR_NOT_INITIALIZED);
  c->background[0] = float((b->colour >> 16) & 0xFF) / 255.0f;
  c->background[1] = float((b->colour >> 8) & 0xFF) / 255.0f;
  c->background[2] = float(b->colour & 0xFF) / 255.0f;
  ApplyBackground(c);
  return 1;
}

uint32_t VxD3dResize(VxD3dContext* c, uint32_t width, uint32_t height) {
  if (!c || !c->display || !c->device) return 0;
  // A change that failed half-way is built again even at the same size.
  const bool built = c->primary && c->backBuffer && c->device3d;
  if (built && width == c->width && height == c->height) return 1;
  if (FullScreen(c)) {
    const VxD3dDevice* dev = c->device;
    bool listed = false;
    for (uint32_t i = 0; i < dev->modeCount && i < vxD3D_MAX_MODES; ++i) {
      const VxDeviceMode& m = dev->modes[i];
      listed |= uint32_t(m.width) == width && uint32_t(m.height) == height &&
                m.bitsPerPixel == c->bitsPerPixel;
    }
    if (!listed) return 0;
  } else if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    // Refused before anything is taken down.
    return 0;
  }
  // 2D images drop their video copies here; the state cache stays and is reset in place by
  // the initial states, so the linear memory does not grow with each change.
  VxD3dImageDropVideoCopies(c);
  ReleaseSurfaces(c);
  c->width = width;
  c->height = height;
  if (!SetMode(c) || !CreateScreenSurfaces(c) || !CreateDepthBuffer(c) || !CreateDevice3D(c) ||
      !CreateViewport(c, true)) {
    return 0;
  }
  VxD3dCapsMeasure(c);
  // The new 3D device gets the initial states; the cache is reset in place.
  return VxD3dDeviceStatesInit(c);
}

namespace {

uint32_t RestoreOne(VxD3dContext* c, Surface* s) {
  if (!s || !s->IsLost()) return 1;
  plat::LogWrite("Lost...");
  GfxResult r = c->display->Restore(s);
  if (r != GfxResult::Ok) return Report(r);
  plat::LogWrite("...restored");
  return 1;
}

// Our display restores each surface on its own, so the back buffer of a flip chain is
// restored beside its primary.
uint32_t RestoreScreen(VxD3dContext* c) {
  uint32_t ok = RestoreOne(c, c->primary);
  ok &= RestoreOne(c, c->backBuffer);
  return ok;
}

}  // namespace

uint32_t VxD3dRestoreSurfaces(VxD3dContext* c) {
  if (!c || !c->display || !c->primary) return 0;
  // A lost primary means the video memory went: the 2D images' copies go with it.
  if (c->primary->IsLost()) VxD3dImageDropVideoCopies(c);
  uint32_t ok = RestoreScreen(c);
  ok &= RestoreOne(c, c->depthBuffer);
  if (ok && c->device3d) Bind(c, true);
  return ok;
}

uint32_t VxD3dBindTarget(VxD3dContext* c) { return Bind(c, false); }

bool VxD3dWindowedPresentRects(int32_t ox, int32_t oy, int32_t w, int32_t h, int32_t sw, int32_t sh,
                               Rect* dst, Rect* src) {
  const int64_t l = std::max<int64_t>(ox, 0), t = std::max<int64_t>(oy, 0);
  const int64_t r = std::min<int64_t>(int64_t(ox) + w, sw);
  const int64_t b = std::min<int64_t>(int64_t(oy) + h, sh);
  if (l >= r || t >= b) return false;
  *dst = Rect{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
  // The source starts where the visible part of the client area starts.
  const int32_t sx = int32_t(l - ox), sy = int32_t(t - oy);
  *src = Rect{sx, sy, sx + int32_t(r - l), sy + int32_t(b - t)};
  return true;
}

uint32_t VxD3dPresent(VxD3dContext* c) {
  // Without an open device there is nothing to show.
  if (!c || !c->display || !c->primary || !c->backBuffer) return 1;
  plat::gfx::Display* d = c->display;
  const bool full = FullScreen(c);
  for (uint32_t attempt = 0; attempt < vxD3D_PRESENT_ATTEMPTS; ++attempt) {
    GfxResult r;
    const bool flip = full && c->presentMode != vxD3D_PRESENT_MODE_2D;
    if (flip) {
      r = d->Flip();
    } else {
      Rect dst{0, 0, c->primary->Width(), c->primary->Height()};
      Rect src = dst;
      if (!full && !VxD3dWindowedPresentRects(0, 0, c->backBuffer->Width(), c->backBuffer->Height(),
                                              d->ScreenWidth(), d->ScreenHeight(), &dst, &src)) {
        return 1;  // nothing of the window is on the screen
      }
      r = d->BlitAndPresent(c->primary, &dst, c->backBuffer, &src);
    }
    if (r == GfxResult::Ok) {
      // The flip swapped the buffers' memory: the 3D device draws into the new back buffer.
      if (flip && c->device3d) Bind(c, true);
      return 1;
    }
    if (r == GfxResult::SurfaceLost) {
      if (!RestoreScreen(c)) return 0;
      continue;
    }
    if (r == GfxResult::StillDrawing) continue;
    return Report(r);
  }
  return 0;
}
