/*
 * Keeps the driver's 2D images and draws the pictures that show them, layer by layer, into the
 * back buffer. An image holds its pixels in a system surface for as long as it lives; a video copy
 * is made from it at the first draw and can be dropped and rebuilt whenever memory is short or
 * lost. Pictures hold counted references, so an unloaded image lives on until its last picture
 * goes. Handles are the records' addresses, accepted only when found in a list. The manager must
 * exist before anything else works and goes while the display is still open.
 */
#include "engine/driver/vxd3dimage.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3ddevice.h"
#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dlinmem.h"
#include "engine/driver/vxd3dtexture.h"
#include "platform/gfx/display.h"
#include "platform/log.h"

using plat::gfx::GfxResult;
using plat::gfx::LockAccess;
using plat::gfx::PixelView;
using plat::gfx::Rect;
using plat::gfx::Surface;
using plat::gfx::SurfaceDesc;

namespace {

// Largest image side, also applied to the width after alignment. It is a signed 64-bit value, so
// comparing it with unsigned sizes converts nothing badly, and sizes that pass fit the int32_t
// fields of a surface description.
constexpr int64_t kMaxSide = 16384;
constexpr int32_t kProbeWidth = 64, kProbeHeight = 32;

// The image list's section and one per layer (one device, so one manager, at a time). A
// layer is entered before the image list, never the other way round.
std::recursive_mutex g_imageSection;
std::recursive_mutex g_layerSection[vxD3D_LAYER_COUNT];
using Hold = std::lock_guard<std::recursive_mutex>;

// Answers 0, the failure value of the entry points, so that they can report and leave in one
// return statement.
uint32_t Report(uint32_t code) {
  VxD3dReportError(code, nullptr, 0);
  return 0;
}
uint32_t Report(GfxResult r) { return Report(VxD3dDisplayResultCode(r)); }

// The image list and the layers are singly linked, appended at the end.
template <typename T>
void Append(T** head, T* item) {
  while (*head) head = &(*head)->next;
  *head = item;
}
// Walks the links rather than the items, so the first item needs no case of its own. An item that
// is not in the list changes nothing, and the item itself is not freed.
template <typename T>
void Unlink(T** head, const T* item) {
  for (; *head; head = &(*head)->next) {
    if (*head == item) {
      *head = item->next;
      return;
    }
  }
}

// The gate of the entry points: no context, no manager, a cleared tag or a closed display all give
// null. Code that got a manager from here may therefore use c->display without testing it.
VxD3dImageManager* ManagerOf(VxD3dContext* c) {
  if (!c || !c->images || c->images->tag != vxD3D_IMAGE_MANAGER_TAG || !c->display) return nullptr;
  return c->images;
}

// Equal depth is not enough: 5-6-5 and 5-5-5 pixels both have 16 bits and differ only in their
// masks.
bool SameFormat(const VxPixelFormat& a, const VxPixelFormat& b) {
  return a.bitsPerPixel == b.bitsPerPixel && a.alphaMask == b.alphaMask && a.redMask == b.redMask &&
         a.greenMask == b.greenMask && a.blueMask == b.blueMask;
}

// The screen's format, read once: the primary's, else the back buffer's.
bool ScreenFormat(VxD3dContext* c, VxD3dImageManager* m) {
  // Set only after a success, so a failed attempt is repeated at the next load. A new manager
  // starts with it at zero and reads the format again.
  if (m->formatKnown) return true;
  for (Surface* s : {c->primary, c->backBuffer}) {
    if (s && VxD3dFormatToRecord(s->Format(), &m->screenFormat)) {
      m->surfaceFormat = s->Format();
      m->formatKnown = 1;
      return true;
    }
  }
  Report(vxD3DERR_UNSUPPORTED_FORMAT);
  return false;
}

// Takes the value from the caps when they exist, else from the display's profile. A negative
// profile value becomes 0, which VxD3dImageLoad treats like 1: no rounding.
uint32_t BlitAlignment(const VxD3dContext* c) {
  if (c->caps) return c->caps->display.blitAlignment;
  const int32_t a = c->display->Profile().caps.blitAlignment;
  return a > 0 ? uint32_t(a) : 0;
}

// The image's rows into its surface; columns beyond the image's width repeat the row's last
// pixel, so a blit that reads the aligned width shows no stray column.
void CopyRows(const PixelView& v, const uint8_t* pixels, uint32_t width, uint32_t height) {
  const int bpp = plat::gfx::BytesPerPixel(v.format);
  const size_t row = size_t(width) * size_t(bpp);
  // One copy serves only when the rows follow each other without a gap and there are no extra
  // columns. The source is packed, so a larger pitch would shift each row further from its place.
  if (row == size_t(v.pitch) && uint32_t(v.width) == width) {
    std::memcpy(v.bits, pixels, row * height);
    return;
  }
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* d = v.bits + size_t(y) * size_t(v.pitch);
    std::memcpy(d, pixels + size_t(y) * row, row);
    // The width must not be zero, or this would point before the row; VxD3dImageLoad refuses such
    // images. With a width of 61 on a surface 64 wide, pixel 60 is repeated in columns 61 to 63.
    const uint8_t* last = d + row - size_t(bpp);
    for (int32_t x = int32_t(width); x < v.width; ++x)
      std::memcpy(d + size_t(x) * size_t(bpp), last, size_t(bpp));
  }
}

// Drops one reference; the last one takes the image out of the list and releases it.
void Release(VxD3dContext* c, VxD3dImageManager* m, VxD3dImage* img) {
  // The loader holds one reference and each picture another. The image section is recursive
  // because callers such as VxD3dImageUnload already hold it here.
  Hold hold(g_imageSection);
  if (img->references > 1) {
    --img->references;
    return;
  }
  Unlink(&m->images, img);
  if (img->video) c->display->Release(img->video);
  if (img->system) c->display->Release(img->system);
  img->tag = 0;
  VxD3dLinearFree(img);
}

// The word is compared with the addresses in the list and is not dereferenced itself, so a word
// that matches no record just gives null.
VxD3dImage* FindImage(VxD3dImageManager* m, VxDriverHandle h) {
  if (!h) return nullptr;
  Hold hold(g_imageSection);
  for (VxD3dImage* i = m->images; i; i = i->next)
    if (reinterpret_cast<VxDriverHandle>(i) == h) return i->tag == vxD3D_IMAGE_TAG ? i : nullptr;
  return nullptr;
}

// The picture and the layer whose list holds it.
VxD3dPicture* FindPicture(VxD3dImageManager* m, VxDriverHandle h, uint32_t* layer) {
  // The layer is written only on success. One layer section is held at a time, and none is held
  // any more when the picture is returned.
  if (!h) return nullptr;
  for (uint32_t l = 0; l < vxD3D_LAYER_COUNT; ++l) {
    Hold hold(g_layerSection[l]);
    for (VxD3dPicture* p = m->layers[l]; p; p = p->next) {
      if (reinterpret_cast<VxDriverHandle>(p) != h) continue;
      if (p->tag != vxD3D_PICTURE_TAG) return nullptr;
      if (layer) *layer = l;
      return p;
    }
  }
  return nullptr;
}

// Picture changes show at once when the 2D layer is all that is shown.
void RefreshIfCover(VxD3dContext* c) {
  if (c->presentMode == vxD3D_PRESENT_MODE_2D) VxD3dImageRefresh2DLayer(c);
}

// Video copies -------------------------------------------------------------------------

// The image drawn longest ago that has a video copy, other than the one that needs room.
VxD3dImage* Victim(VxD3dImageManager* m, const VxD3dImage* needing) {
  // A lower stamp means an older draw: of copies stamped 7, 3 and 9 the one with 3 goes. The
  // caller holds the image section, so the list stands still.
  VxD3dImage* best = nullptr;
  for (VxD3dImage* i = m->images; i; i = i->next)
    if (i != needing && i->video && (!best || i->stamp < best->stamp)) best = i;
  return best;
}

void CreateVideoCopy(VxD3dContext* c, VxD3dImageManager* m, VxD3dImage* img) {
  Hold hold(g_imageSection);
  SurfaceDesc sd;
  sd.kind = plat::gfx::SurfaceKind::OffScreen;
  // The aligned width, not the image's, so that the copy has the same columns as the system
  // surface it is filled from.
  sd.width = int32_t(img->surfaceWidth);
  sd.height = int32_t(img->height);
  sd.format = img->system->Format();
  sd.place = plat::gfx::MemoryPlace::Video;
  Surface* s = nullptr;
  // Each failure for lack of video memory frees one other copy and tries again, up to a fixed
  // number of tries. Another kind of failure is reported and ends the loop, since freeing memory
  // would not help it.
  for (uint32_t attempt = 0; attempt < vxD3D_VIDEO_COPY_TRIES; ++attempt) {
    const GfxResult r = c->display->CreateSurface(sd, &s);
    if (r == GfxResult::Ok) break;
    s = nullptr;
    if (r != GfxResult::OutOfVideoMemory) {
      Report(r);
      break;
    }
    VxD3dImage* victim = Victim(m, img);
    if (!victim) break;  // nothing left to make room with
    // The victim loses only its video copy; its system surface still has the pixels, and its next
    // draw tries to make a new copy.
    c->display->Release(victim->video);
    victim->video = nullptr;
    victim->stamp = vxD3D_STAMP_EVICTED;
  }
  if (!s) return;
  // The key belongs to a surface, not to the pixels, so the new surface needs it set for keyed
  // blits to work.
  if (img->system->HasColourKey()) s->SetColourKey(img->system->ColourKey());
  img->video = s;
  plat::LogWrite("2D image loaded to video memory\n");
}

void CopyToVideo(VxD3dContext* c, VxD3dImage* img) {
  plat::gfx::Display* d = c->display;
  PixelView dv, sv;
  const bool video = d->Lock(img->video, LockAccess::WriteOnly, &dv) == GfxResult::Ok;
  const bool system = video && d->Lock(img->system, LockAccess::ReadOnly, &sv) == GfxResult::Ok;
  if (video && system) {
    // The two surfaces may have different pitches, so rows are copied one by one, and the smaller
    // pitch keeps the copy inside both.
    const size_t n = size_t(std::min(dv.pitch, sv.pitch));
    const int32_t rows = std::min(dv.height, sv.height);
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(dv.bits + size_t(y) * size_t(dv.pitch), sv.bits + size_t(y) * size_t(sv.pitch),
                  n);
  }
  if (system) d->Unlock(img->system);
  if (video) d->Unlock(img->video);
  // When either surface cannot be locked, the display's own blit moves the pixels instead. Both
  // locks are given back first, as a locked surface can refuse a blit.
  if (!(video && system)) {
    const GfxResult r = d->BlitAt(img->video, 0, 0, img->system, nullptr, 0);
    if (r != GfxResult::Ok) Report(r);
  }
}

// The surface a picture is blitted from: the video copy, made or restored first.
Surface* SourceOf(VxD3dContext* c, VxD3dImageManager* m, VxD3dImage* img) {
  // The answer is not null: whenever a video copy is not allowed, cannot be made or cannot be
  // restored, the system surface stands in.
  if (!m->videoCopiesAllowed) return img->system;
  if (!img->video) {
    CreateVideoCopy(c, m, img);
    if (img->video) CopyToVideo(c, img);
  } else if (img->video->IsLost()) {
    plat::LogWrite("2D Image is lost\n");
    // Restoring gives a lost surface its memory back but not its contents, hence the new copy from
    // the system surface.
    const GfxResult r = c->display->Restore(img->video);
    if (r == GfxResult::Ok) {
      CopyToVideo(c, img);
    } else {
      // The system surface shows the picture until a later draw makes a new copy.
      Report(r);
      Hold hold(g_imageSection);
      c->display->Release(img->video);
      img->video = nullptr;
    }
  }
  return img->video ? img->video : img->system;
}

// Drawing ----------------------------------------------------------------------------------

// Where an edge of the destination falls in the source: in proportion to the scale, so a
// shrunk picture cut by the screen shows the same part of the image as uncut.
int32_t SourceEdge(int64_t offset, int64_t imageSize, int64_t rectSize) {
  // Rounds to the nearest pixel; both parts are doubled so that half of an odd size is not lost.
  // Offset 1 of a picture 4 wide on an image 10 wide gives (20 + 4) / 8 = 3. An offset equal to
  // rectSize gives imageSize exactly. rectSize must be above zero.
  return int32_t((offset * imageSize * 2 + rectSize) / (rectSize * 2));
}

// One picture into the back buffer; false when it could not be drawn.
bool DrawPicture(VxD3dContext* c, VxD3dImageManager* m, const VxD3dPicture* p) {
  Surface* back = c->backBuffer;
  if (!back || back->IsLost()) return false;
  VxD3dImage* img = p->image;
  const int64_t sw = back->Width(), sh = back->Height();
  const int64_t l = p->rect.left, r = p->rect.right, t = p->rect.top, b = p->rect.bottom;
  // Counts as drawn, so a picture parked outside does not make its layer fail.
  if (l > sw || r < 0 || t > sh || b < 0) return true;  // wholly off the screen
  const int64_t w = r - l, h = b - t;
  // Pictures are shown at the image's size or shrunk; a larger side makes the draw fail.
  if (w > img->width || h > img->height) return false;
  // Cut to the screen; nothing left (an empty or inverted rectangle among them): nothing.
  const int64_t dl = std::max<int64_t>(l, 0), dr = std::min(r, sw);
  const int64_t dt = std::max<int64_t>(t, 0), db = std::min(b, sh);
  if (dl >= dr || dt >= db) return true;
  Rect dst{int32_t(dl), int32_t(dt), int32_t(dr), int32_t(db)};
  // An image 100 wide in a rectangle from -10 to 40 is cut to 0..40 on the screen and reads source
  // columns 20 to 100, since the hidden 10 of 50 columns stand for 20 of the image. Empty
  // rectangles have left above, so neither size is zero.
  Rect src{SourceEdge(dl - l, img->width, w), SourceEdge(dt - t, img->height, h),
           SourceEdge(dr - l, img->width, w), SourceEdge(db - t, img->height, h)};
  src.right = std::max(src.right, src.left + 1);
  src.bottom = std::max(src.bottom, src.top + 1);
  Surface* from = SourceOf(c, m, img);
  const uint32_t flags =
      (img->flags & vxD3DIMG_COLOUR_KEY) ? uint32_t(plat::gfx::kBlitKeySource) : 0u;
  const GfxResult res = c->display->Blit(back, &dst, from, &src, flags);
  {
    // The counter is shared by all layers, while the caller holds only one layer's section, so the
    // image section is needed as well.
    Hold hold(g_imageSection);
    img->stamp = ++m->stampCounter;
  }
  if (res != GfxResult::Ok) {
    Report(res);
    return false;
  }
  return true;
}

}  // namespace

uint32_t VxD3dImageManagerCreate(VxD3dContext* c) {
  if (!c || !c->display) return 0;
  // A second create on the same context first releases the old images and pictures; their handles
  // stop working.
  VxD3dImageManagerDestroy(c);
  auto* m = static_cast<VxD3dImageManager*>(
      VxD3dLinearAlloc(sizeof(VxD3dImageManager), vxD3D_IMAGE_MANAGER_TAG));
  if (!m) return Report(vxD3DERR_OUT_OF_MEMORY);
  std::memset(m, 0, sizeof *m);
  m->tag = vxD3D_IMAGE_MANAGER_TAG;
  // Tries once whether a small off-screen surface in the primary's format fits in video memory,
  // and keeps the answer for the manager's life. Without a primary surface it stays at zero and
  // pictures are drawn from system surfaces.
  if (c->primary) {
    SurfaceDesc sd;
    sd.kind = plat::gfx::SurfaceKind::OffScreen;
    sd.width = kProbeWidth;
    sd.height = kProbeHeight;
    sd.format = c->primary->Format();
    sd.place = plat::gfx::MemoryPlace::Video;
    Surface* probe = nullptr;
    if (c->display->CreateSurface(sd, &probe) == GfxResult::Ok) {
      m->videoCopiesAllowed = 1;
      c->display->Release(probe);
    }
  }
  c->images = m;
  return 1;
}

// Needs the display still open, because the surfaces are given back through it. Pictures go first,
// as they point at images.
void VxD3dImageManagerDestroy(VxD3dContext* c) {
  VxD3dImageManager* m = ManagerOf(c);
  if (!m) {
    if (c) c->images = nullptr;
    return;
  }
  for (uint32_t l = 0; l < vxD3D_LAYER_COUNT; ++l) {
    Hold hold(g_layerSection[l]);
    while (VxD3dPicture* p = m->layers[l]) {
      m->layers[l] = p->next;
      p->tag = 0;
      VxD3dLinearFree(p);
    }
  }
  {
    Hold hold(g_imageSection);
    while (VxD3dImage* i = m->images) {
      // The pictures that held the other references are gone, so the count is forced to one;
      // Release then unlinks the head each time, which ends the loop.
      i->references = 1;
      Release(c, m, i);
    }
  }
  m->tag = 0;
  VxD3dLinearFree(m);
  c->images = nullptr;
}

uint32_t VxD3dImageLoad(VxD3dContext* c, VxDriverHandle* handle, const VxImageLoadDesc* desc) {
  if (!handle) return 0;
  *handle = 0;
  VxD3dImageManager* m = ManagerOf(c);
  if (!m) return 0;
  if (!desc || !desc->pixels || desc->width == 0 || desc->height == 0 || desc->width > kMaxSide ||
      desc->height > kMaxSide) {
    return Report(vxD3DERR_INVALID_PARAMS);
  }
  if (!ScreenFormat(c, m)) return 0;
  // Pixels are not converted; the caller must deliver them in the screen's format.
  if (!SameFormat(desc->format, m->screenFormat)) return Report(vxD3DERR_UNSUPPORTED_FORMAT);
  const uint64_t align = BlitAlignment(c);
  uint64_t surfaceWidth = desc->width;
  // Rounds up to a whole multiple: 61 with an alignment of 8 gives 68 / 8 * 8 = 64. The alignment
  // need not be a power of two, so the limit is checked again on the result.
  if (align > 1) surfaceWidth = (surfaceWidth + align - 1) / align * align;
  if (surfaceWidth > uint64_t(kMaxSide)) return Report(vxD3DERR_INVALID_PARAMS);

  SurfaceDesc sd;
  sd.kind = plat::gfx::SurfaceKind::OffScreen;
  sd.width = int32_t(surfaceWidth);
  sd.height = int32_t(desc->height);
  sd.format = m->surfaceFormat;
  sd.place = plat::gfx::MemoryPlace::System;
  Surface* s = nullptr;
  GfxResult r = c->display->CreateSurface(sd, &s);
  if (r != GfxResult::Ok) return Report(r);
  const bool keyed = desc->flags & vxIMAGELOAD_COLOUR_KEY;
  if (keyed) s->SetColourKey(desc->colourKey);
  PixelView v;
  r = c->display->Lock(s, LockAccess::WriteOnly, &v);
  if (r != GfxResult::Ok) {
    c->display->Release(s);
    return Report(r);
  }
  CopyRows(v, desc->pixels, desc->width, desc->height);
  c->display->Unlock(s);

  auto* img = static_cast<VxD3dImage*>(VxD3dLinearAlloc(sizeof(VxD3dImage), vxD3D_IMAGE_TAG));
  if (!img) {
    c->display->Release(s);
    return Report(vxD3DERR_OUT_OF_MEMORY);
  }
  *img = VxD3dImage{vxD3D_IMAGE_TAG,
                    1,
                    keyed ? vxD3DIMG_COLOUR_KEY : 0u,
                    desc->width,
                    desc->height,
                    uint32_t(surfaceWidth),
                    s,
                    nullptr,
                    0,
                    nullptr};
  {
    Hold hold(g_imageSection);
    Append(&m->images, img);
  }
  *handle = reinterpret_cast<VxDriverHandle>(img);
  return 1;
}

uint32_t VxD3dImageUnload(VxD3dContext* c, VxDriverHandle* handle) {
  if (!handle) return 0;
  const VxDriverHandle h = *handle;
  *handle = 0;
  VxD3dImageManager* m = ManagerOf(c);
  if (!m) return 0;
  // Held from the search to the release, so no other thread can free the image or unload it in
  // between.
  Hold hold(g_imageSection);
  VxD3dImage* img = FindImage(m, h);
  // The loader's reference goes once: a stale copy of the word must not take a picture's.
  if (!img || (img->flags & vxD3DIMG_UNLOADED)) return 0;
  img->flags |= vxD3DIMG_UNLOADED;
  Release(c, m, img);
  return 1;
}

uint32_t VxD3dPictureAdd(VxD3dContext* c, VxDriverHandle image, uint32_t layer,
                         VxDriverHandle* picture) {
  if (!picture) return 0;
  *picture = 0;
  VxD3dImageManager* m = ManagerOf(c);
  if (!m || layer >= vxD3D_LAYER_COUNT) return 0;
  // Layer before image, the order set at the top. Holding both until the end keeps the image alive
  // between finding it and counting the new reference.
  Hold layerHold(g_layerSection[layer]);
  Hold imageHold(g_imageSection);
  VxD3dImage* img = FindImage(m, image);
  if (!img || (img->flags & vxD3DIMG_UNLOADED)) return 0;
  // The new picture starts with negative edges, so DrawPicture skips it as off the screen until it
  // is given a rectangle. It is appended last and so drawn over the layer's earlier pictures.
  auto* p = static_cast<VxD3dPicture*>(VxD3dLinearAlloc(sizeof(VxD3dPicture), vxD3D_PICTURE_TAG));
  if (!p) return Report(vxD3DERR_OUT_OF_MEMORY);
  *p = VxD3dPicture{vxD3D_PICTURE_TAG, img, VxPictureRect{1, -2, -1, -2, -1}, layer, nullptr};
  ++img->references;
  Append(&m->layers[layer], p);
  *picture = reinterpret_cast<VxDriverHandle>(p);
  return 1;
}

uint32_t VxD3dPictureRemove(VxD3dContext* c, VxDriverHandle* picture) {
  if (!picture) return 0;
  const VxDriverHandle h = *picture;
  *picture = 0;
  VxD3dImageManager* m = ManagerOf(c);
  if (!m) return 0;
  uint32_t layer = 0;
  VxD3dPicture* p = FindPicture(m, h, &layer);
  if (!p) return 0;
  {
    Hold hold(g_layerSection[layer]);
    Unlink(&m->layers[layer], p);
  }
  // Read before the record is freed. If the image was already unloaded and this was its last
  // picture, Release below frees it too.
  VxD3dImage* img = p->image;
  p->tag = 0;
  VxD3dLinearFree(p);
  Release(c, m, img);
  RefreshIfCover(c);
  return 1;
}

uint32_t VxD3dPictureSetRect(VxD3dContext* c, VxDriverHandle picture, const VxPictureRect* rect) {
  VxD3dImageManager* m = ManagerOf(c);
  uint32_t layer = 0;
  VxD3dPicture* p = m ? FindPicture(m, picture, &layer) : nullptr;
  if (!p || !rect) return 0;
  {
    Hold hold(g_layerSection[layer]);
    // Computed in 64 bits, since the difference of two int32_t edges can exceed their range.
    const int64_t w = int64_t(rect->right) - rect->left, h = int64_t(rect->bottom) - rect->top;
    if (w > p->image->width && h > p->image->height) return 0;
    p->rect = *rect;
  }
  RefreshIfCover(c);
  return 1;
}

uint32_t VxD3dPictureMoveTo(VxD3dContext* c, VxDriverHandle picture, int32_t x, int32_t y) {
  VxD3dImageManager* m = ManagerOf(c);
  uint32_t layer = 0;
  VxD3dPicture* p = m ? FindPicture(m, picture, &layer) : nullptr;
  if (!p) return 0;
  {
    Hold hold(g_layerSection[layer]);
    VxPictureRect& r = p->rect;
    // Uses the old left and top, so it must come before they are overwritten. A picture from 10 to
    // 50 moved to x = 100 ends at 50 + 100 - 10 = 140.
    const int64_t right = int64_t(r.right) + x - r.left, bottom = int64_t(r.bottom) + y - r.top;
    // A size that does not fit at the new place is refused rather than wrapped.
    if (right < INT32_MIN || right > INT32_MAX || bottom < INT32_MIN || bottom > INT32_MAX)
      return 0;
    r.left = x;
    r.right = int32_t(right);
    r.top = y;
    r.bottom = int32_t(bottom);
  }
  RefreshIfCover(c);
  return 1;
}

VxD3dImage* VxD3dImageFromHandle(VxD3dContext* c, VxDriverHandle image) {
  VxD3dImageManager* m = ManagerOf(c);
  return m ? FindImage(m, image) : nullptr;
}

VxD3dPicture* VxD3dPictureFromHandle(VxD3dContext* c, VxDriverHandle picture) {
  VxD3dImageManager* m = ManagerOf(c);
  return m ? FindPicture(m, picture, nullptr) : nullptr;
}

uint32_t VxD3dImageDrawLayer(VxD3dContext* c, uint32_t layer) {
  VxD3dImageManager* m = ManagerOf(c);
  if (!m || layer >= vxD3D_LAYER_COUNT) return 0;
  Hold hold(g_layerSection[layer]);
  // One failed picture does not stop the others; it only turns the answer to 0. An empty layer
  // answers 1.
  uint32_t ok = 1;
  for (const VxD3dPicture* p = m->layers[layer]; p; p = p->next)
    if (!DrawPicture(c, m, p)) ok = 0;
  return ok;
}

void VxD3dImageDropVideoCopies(VxD3dContext* c) {
  VxD3dImageManager* m = ManagerOf(c);
  if (!m) return;
  Hold hold(g_imageSection);
  // The system surfaces stay, so images remain usable and later draws build new copies.
  for (VxD3dImage* i = m->images; i; i = i->next) {
    if (!i->video) continue;
    c->display->Release(i->video);
    i->video = nullptr;
  }
  plat::LogWrite("All 2D Images in video memory destroyed\n");
}

void VxD3dImageRefresh2DLayer(VxD3dContext* c) {
  if (!c || !c->display || !c->backBuffer) return;
  // Brought back first, so that the cover is shown now rather than a restored black screen.
  if (c->backBuffer->IsLost()) VxD3dRestoreSurfaces(c);
  if (!c->backBuffer->IsLost()) {
    PixelView v;
    if (c->display->Lock(c->backBuffer, LockAccess::WriteOnly, &v) == GfxResult::Ok) {
      // Only the visible bytes of each row are cleared, not the padding up to the pitch.
      const size_t row = size_t(v.width) * size_t(plat::gfx::BytesPerPixel(v.format));
      for (int32_t y = 0; y < v.height; ++y)
        std::memset(v.bits + size_t(y) * size_t(v.pitch), 0, row);
      c->display->Unlock(c->backBuffer);
    }
    // The mode's value doubles as the layer number. The answer is ignored, so the pictures that
    // could be drawn are still presented.
    VxD3dImageDrawLayer(c, c->presentMode);
  }
  if (c->present) c->present(c);
}
