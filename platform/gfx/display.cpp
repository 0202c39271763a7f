/*
 * Keeps surfaces as heap buffers owned by a display and moves raw pixels between them on the CPU,
 * up to the primary whose memory is shown in the window. A screen mode has to be set before a
 * primary can be made. Presenting records a pointer into the primary's memory instead of copying,
 * so code about to change or free that memory must first let the display take its copy. That is
 * why lock, fill, blit, restore and release go through BeforeChange, while outside writers use
 * TakeFramesFrom, which finds the displays concerned through a mutex-guarded list.
 */
#include "platform/gfx/display.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/gfx/device3d.h"
#include "platform/log.h"
#include "platform/system.h"
#include "platform/window.h"

namespace plat::gfx {

namespace {

constexpr int32_t kMaxSide = 16384;
constexpr int32_t kMaxLevels = 15;  // a 16384 side halves to 1 in 14 steps

// Rows are padded to a multiple of 4 bytes: 3 pixels of 2 bytes take 6, (6 + 3) & ~3 gives 8. Row
// addresses must therefore be stepped by the pitch, not by width * bpp.
int32_t AlignedPitch(int32_t width, int bpp) { return (width * bpp + 3) & ~3; }

// The bits of a raw value that hold colour (x formats ignore their unused bits).
uint32_t KeyMask(PixelFormat f) {
  switch (f) {
    case PixelFormat::X1R5G5B5:
      return 0x7FFF;
    case PixelFormat::X8R8G8B8:
      return 0xFFFFFF;
    default: {
      int bpp = BytesPerPixel(f);
      // A shift by 32 is undefined for a 32-bit value, so 4-byte formats get their full mask
      // directly. Narrower ones compute it: 2 bytes give (1 << 16) - 1 = 0xFFFF.
      return bpp >= 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1;
    }
  }
}

bool IsDepthFormat(PixelFormat f) {
  return f == PixelFormat::D16 || f == PixelFormat::D24S8 || f == PixelFormat::D32;
}

bool Listed(const std::vector<PixelFormat>& list, PixelFormat f) {
  return std::find(list.begin(), list.end(), f) != list.end();
}

// Empty and inverted rectangles are refused along with those that stick out. Blit relies on this:
// its scaling divides by the destination width and height, which are at least 1 after this test.
bool RectInside(const Rect& r, int32_t w, int32_t h) {
  return r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h && r.left < r.right &&
         r.top < r.bottom;
}

}  // namespace

const char* GfxResultName(GfxResult r) {
  switch (r) {
    case GfxResult::Ok:
      return "ok";
    case GfxResult::SurfaceLost:
      return "surface lost";
    case GfxResult::OutOfVideoMemory:
      return "out of video memory";
    case GfxResult::OutOfMemory:
      return "out of memory";
    case GfxResult::StillDrawing:
      return "still drawing";
    case GfxResult::InvalidArgument:
      return "invalid argument";
    case GfxResult::Unsupported:
      return "unsupported";
    case GfxResult::Locked:
      return "locked";
    case GfxResult::NotLocked:
      return "not locked";
    case GfxResult::WrongMode:
      return "wrong mode";
  }
  return "?";
}

// ---- Surface --------------------------------------------------------------------------

int32_t Surface::Width(int32_t level) const {
  // A level outside the chain reports 0 rather than indexing past the vector, which also covers a
  // surface that has no levels yet.
  return level >= 0 && level < MipLevels() ? levels_[level].width : 0;
}

int32_t Surface::Height(int32_t level) const {
  return level >= 0 && level < MipLevels() ? levels_[level].height : 0;
}

// The 256 entries are copied, so the caller keeps its array; null removes the palette. An existing
// buffer is overwritten in place, so a palette pointer handed out by Lock sees the new colours,
// but removing the palette frees what that pointer refers to.
void Surface::SetPalette(const uint32_t* argb) {
  if (!argb) {
    palette_.reset();
    return;
  }
  if (!palette_) palette_.reset(new (std::nothrow) uint32_t[256]);
  if (palette_) std::memcpy(palette_.get(), argb, 256 * sizeof(uint32_t));
}

Surface* Surface::Attached(SurfaceKind kind) const {
  for (Surface* s : attached_) {
    if (s->kind_ == kind) return s;
  }
  return nullptr;
}

// ---- Frame ----------------------------------------------------------------------------

uint32_t Frame::ArgbAt(int32_t x, int32_t y) const {
  // Coordinates outside the frame read as 0, which cannot be told from a real pixel whose value
  // converts to 0.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  int bpp = BytesPerPixel(format);
  return PixelToArgb(format, LoadPixel(pixels.data() + size_t(y) * pitch + size_t(x) * bpp, bpp));
}

// The view borrows the frame's own buffer, so it is valid only until pixels is resized, assigned
// or destroyed. A frame without pixels gives null bits.
PixelView Frame::View() {
  PixelView v;
  v.bits = pixels.empty() ? nullptr : pixels.data();
  v.pitch = pitch;
  v.width = width;
  v.height = height;
  v.format = format;
  return v;
}

// ---- Presentation into the window -----------------------------------------------------

void Display::ShowFrame(const uint8_t* bits, int32_t width, int32_t height, int32_t pitch,
                        PixelFormat format) {
  // Headless never touches SDL video; neither does a display without a window.
  if (IsHeadless() || !WindowNativeHandle()) return;
  // The window takes 565 pixels, so a frame already in that format goes out directly with its own
  // pitch and needs no staging copy.
  if (format == PixelFormat::R5G6B5) {
    WindowPresent565(bits, width, height, pitch);
    return;
  }
  // The converted frame is packed without row padding, 2 bytes a pixel, which is why width * 2 is
  // passed as its pitch below. The buffer is a member so that its storage is reused from one
  // present to the next.
  staging_.resize(size_t(width) * height * 2);
  const int bpp = BytesPerPixel(format);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t raw = LoadPixel(bits + size_t(y) * pitch + size_t(x) * bpp, bpp);
      StorePixel(staging_.data() + (size_t(y) * width + x) * 2, 2,
                 ArgbToPixel(PixelFormat::R5G6B5, PixelToArgb(format, raw)));
    }
  }
  WindowPresent565(staging_.data(), width, height, width * 2);
}

namespace {
// The displays with a last frame still in a primary's memory.
std::mutex gFramesMutex;
std::vector<const Display*> gFramesHeld;
// Mirrors the list's size so that TakeFramesFrom can return without taking the mutex when no
// display holds a frame.
std::atomic<size_t> gFramesHeldCount{0};

// Adding a display twice or removing one that is not listed does nothing, so TakeFrame can call
// this even when registration failed in Present.
void NoteFrameHeld(const Display* d, bool held) {
  std::lock_guard<std::mutex> lk(gFramesMutex);
  auto it = std::find(gFramesHeld.begin(), gFramesHeld.end(), d);
  if (held && it == gFramesHeld.end())
    gFramesHeld.push_back(d);
  else if (!held && it != gFramesHeld.end())
    gFramesHeld.erase(it);
  gFramesHeldCount.store(gFramesHeld.size());
}
}  // namespace

void TakeFramesFrom(const void* bits, size_t bytes) {
  if (gFramesHeldCount.load() == 0) return;
  std::vector<const Display*> held;
  {
    // The list is copied and the mutex released before the displays are called: each one that
    // takes its frame calls NoteFrameHeld, which locks this same non-recursive mutex and edits the
    // list.
    std::lock_guard<std::mutex> lk(gFramesMutex);
    held = gFramesHeld;
  }
  for (const Display* d : held) d->TakeFrameFrom(bits, bytes);
}

void Display::TakeFrameFrom(const void* bits, size_t bytes) const {
  if (!frameBits_) return;
  const uint8_t* p = static_cast<const uint8_t*>(bits);
  const uint8_t* end = frameBits_ + size_t(frame_.pitch) * size_t(frame_.height);
  // Overlap test for two half-open ranges. A write to bytes 100 to 200 touches a frame at 150 to
  // 400, since 100 < 400 and 150 < 200; a write ending exactly at 150 does not.
  if (p < end && frameBits_ < p + bytes) TakeFrame();
}

// After this frameBits_ is null and the display is off the shared list, so later calls return at
// once. With drop set, frame_.pixels keeps whatever an earlier copy left there, so a caller that
// drops must be about to supply a new frame.
void Display::TakeFrame(bool drop) const {
  if (!frameBits_) return;
  if (!drop)
    frame_.pixels.assign(frameBits_, frameBits_ + size_t(frame_.pitch) * size_t(frame_.height));
  frameBits_ = nullptr;
  NoteFrameHeld(this, false);
}

// ---- Display --------------------------------------------------------------------------

Display::Display(AdapterProfile profile) : profile_(std::move(profile)) {
  displayBudget_.total = profile_.displayMemory;
  textureBudget_.total = profile_.textureMemory;
  screenFormat_ = profile_.desktopFormat;
}

Display::~Display() {
  // Draws held back by a 3D device still target these buffers, so they are carried out before the
  // members are destroyed and the memory goes away.
  for (const auto& s : surfaces_) FinishDraws(s.get());
  // Takes this display off the global list, which would otherwise keep a pointer to a destroyed
  // object. Nobody can read the frame any more, so it is not copied.
  TakeFrame(true);
}

// Compares addresses and does not dereference s, so a null pointer or one from another display is
// turned away before its fields are read.
bool Display::Owns(const Surface* s) const {
  if (!s) return false;
  for (const auto& p : surfaces_) {
    if (p.get() == s) return true;
  }
  return false;
}

GfxResult Display::SetFullScreenMode(const DisplayMode& mode) {
  if (std::find(profile_.modes.begin(), profile_.modes.end(), mode) == profile_.modes.end())
    return GfxResult::Unsupported;
  // The depth mask has one bit per pixel size in bytes: 16 bits tests bit 1, 32 bits tests bit 3.
  // All refusals come before the first assignment, so a failed call leaves the current mode as it
  // was.
  if ((mode.bitsPerPixel != 16 && mode.bitsPerPixel != 32) ||
      !(profile_.caps.renderDepthMask & (1u << (mode.bitsPerPixel / 8 - 1))))
    return GfxResult::Unsupported;
  fullScreen_ = true;
  screenW_ = mode.width;
  screenH_ = mode.height;
  screenFormat_ = mode.bitsPerPixel == 16 ? PixelFormat::R5G6B5 : PixelFormat::X8R8G8B8;
  // Happens even when the mode equals the current one. The surfaces stay allocated and owned;
  // screen surfaces of another size or format then fail Restore with WrongMode and have to be
  // released.
  LoseSurfaces(kKindAll);
  return GfxResult::Ok;
}

GfxResult Display::SetWindowed(int32_t width, int32_t height) {
  if (!profile_.caps.canRenderWindowed) return GfxResult::Unsupported;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    return GfxResult::InvalidArgument;
  bool wasFull = fullScreen_;
  fullScreen_ = false;
  screenW_ = width;
  screenH_ = height;
  screenFormat_ = profile_.desktopFormat;
  // Leaving full screen changes the display mode; a windowed resize keeps the surfaces.
  if (wasFull) LoseSurfaces(kKindAll);
  return GfxResult::Ok;
}

// Lays out the mip chain, checks the budget, then allocates. Each side halves but stops at 1:
// 64x16 goes 32x8, 16x4, 8x2, 4x1, 2x1, 1x1. With 2-byte pixels that adds up to 2736 bytes,
// including the padding of the last level's 2-byte row to 4.
GfxResult Display::Allocate(Surface* s, const SurfaceDesc& d, int32_t levels) {
  int bpp = BytesPerPixel(s->format_);
  uint64_t bytes = 0;
  int32_t w = d.width, h = d.height;
  s->levels_.resize(size_t(levels));
  for (int32_t i = 0; i < levels; ++i) {
    Surface::Level& l = s->levels_[size_t(i)];
    l.width = w;
    l.height = h;
    l.pitch = AlignedPitch(w, bpp);
    bytes += uint64_t(l.pitch) * uint64_t(h);
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
  s->bytes_ = bytes;
  BudgetCounter* budget = nullptr;
  if (s->place_ == MemoryPlace::Video) {
    budget = s->kind_ == SurfaceKind::Texture ? &textureBudget_ : &displayBudget_;
    // A planned number of successful video requests: 0 refuses this one, a positive count drops by
    // one, and a negative count sets no limit.
    int32_t& left = profile_.faults.videoAllocsBeforeFull;
    if (left == 0 || bytes > budget->Free()) return GfxResult::OutOfVideoMemory;
    if (left > 0) --left;
  }
  for (Surface::Level& l : s->levels_) {
    size_t n = size_t(l.pitch) * size_t(l.height);
    l.bits.reset(new (std::nothrow) uint8_t[n]);
    if (!l.bits) return GfxResult::OutOfMemory;
    std::memset(l.bits.get(), 0, n);
  }
  // Charged only once every level has its memory. On an earlier return CreateSurface destroys the
  // unfinished surface, so there is nothing to refund.
  if (budget) budget->used += bytes;
  return GfxResult::Ok;
}

GfxResult Display::CreatePrimary(int32_t backBuffers, Surface** out) {
  if (!out) return GfxResult::InvalidArgument;
  *out = nullptr;
  // A width of 0 means that no screen mode has been set yet.
  if (screenW_ == 0) return GfxResult::Unsupported;
  if (primary_ || backBuffers < 0 || backBuffers > 1 || (backBuffers && !fullScreen_))
    return GfxResult::InvalidArgument;
  SurfaceDesc d;
  d.kind = SurfaceKind::Primary;
  d.width = screenW_;
  d.height = screenH_;
  d.format = screenFormat_;
  Surface* p = nullptr;
  GfxResult r = CreateSurface(d, &p);
  if (r != GfxResult::Ok) return r;
  if (backBuffers) {
    d.kind = SurfaceKind::BackBuffer;
    Surface* b = nullptr;
    r = CreateSurface(d, &b);
    if (r != GfxResult::Ok) {
      // CreateSurface has already recorded p as the primary, so Release is needed to clear that as
      // well as to free it. Without it the next attempt would be refused as a second primary.
      Release(p);
      return r;
    }
    p->attached_.push_back(b);
    // This mark, beyond the plain attachment, makes Release take the back buffer along, stops
    // Detach from separating the pair, and lets Flip accept it.
    b->chainOwner_ = p;
  }
  primary_ = p;
  *out = p;
  return GfxResult::Ok;
}

GfxResult Display::CreateSurface(const SurfaceDesc& desc, Surface** out) {
  if (!out) return GfxResult::InvalidArgument;
  *out = nullptr;
  SurfaceDesc d = desc;
  if (d.width <= 0 || d.height <= 0 || d.width > kMaxSide || d.height > kMaxSide)
    return GfxResult::InvalidArgument;
  if (d.kind == SurfaceKind::Primary && (primary_ || d.width != screenW_ || d.height != screenH_))
    return GfxResult::InvalidArgument;
  // Only colour kinds inherit the screen's format. Textures and depth surfaces keep Unknown and
  // are judged against the adapter's lists.
  if (d.format == PixelFormat::Unknown && d.kind != SurfaceKind::Texture &&
      d.kind != SurfaceKind::Depth) {
    d.format = screenFormat_;
  }
  const AdapterCaps& c = profile_.caps;
  int32_t levels = 1;
  switch (d.kind) {
    case SurfaceKind::Depth:
      if (!IsDepthFormat(d.format) || !Listed(profile_.depthFormats, d.format))
        return GfxResult::Unsupported;
      break;
    case SurfaceKind::Texture: {
      if (!Listed(profile_.textureFormats, d.format)) return GfxResult::Unsupported;
      // A power of two shares no bits with the value one below it: 64 & 63 is 0, while 48 & 47 is
      // 32 and is refused when the adapter needs powers of two.
      if (d.width < c.minTextureWidth || d.width > c.maxTextureWidth ||
          d.height < c.minTextureHeight || d.height > c.maxTextureHeight ||
          (c.textureSquareOnly && d.width != d.height) ||
          (c.texturePow2Only && ((d.width & (d.width - 1)) || (d.height & (d.height - 1))))) {
        return GfxResult::Unsupported;
      }
      int32_t full = 1;
      // Counts levels by the longer side: 64x16 gives 7, for 64, 32, 16, 8, 4, 2 and 1. A request
      // for more than that is cut to the full chain instead of failing, and an adapter without
      // mipmaps gets one level.
      for (int32_t m = std::max(d.width, d.height); m > 1; m /= 2) ++full;
      if (d.mipLevels < 0 || d.mipLevels > kMaxLevels) return GfxResult::InvalidArgument;
      levels = d.mipLevels == 0 ? full : std::min(d.mipLevels, full);
      if (levels > 1 && !c.mipmaps) levels = 1;
      break;
    }
    default:
      // Colour surfaces; the screen kinds live in video memory.
      if (!IsColourFormat(d.format)) return GfxResult::Unsupported;
      // Overrides the caller's choice of place, so screen surfaces always count against the
      // display budget and can be lost.
      if (d.kind == SurfaceKind::Primary || d.kind == SurfaceKind::BackBuffer)
        d.place = MemoryPlace::Video;
      break;
  }
  auto s = std::unique_ptr<Surface>(new (std::nothrow) Surface);
  if (!s) return GfxResult::OutOfMemory;
  s->kind_ = d.kind;
  s->place_ = d.place;
  s->format_ = d.format;
  GfxResult r = Allocate(s.get(), d, levels);
  if (r != GfxResult::Ok) return r;
  if (d.kind == SurfaceKind::Primary) primary_ = s.get();
  *out = s.get();
  // The vector owns the surface through a pointer, so the address given to the caller stays valid
  // when the vector grows, until Release.
  surfaces_.push_back(std::move(s));
  return GfxResult::Ok;
}

// Each level is a separate allocation, so each needs its own call.
void Display::FinishDraws(const Surface* s) {
  for (const Surface::Level& l : s->levels_)
    FinishDrawsInto(l.bits.get(), size_t(l.pitch) * size_t(l.height));
}

void Display::BeforeChange(const Surface* s) {
  FinishDraws(s);
  if (frameBits_)
    for (const Surface::Level& l : s->levels_)
      TakeFrameFrom(l.bits.get(), size_t(l.pitch) * size_t(l.height));
}

void Display::Release(Surface* s) {
  if (!Owns(s)) return;
  // Besides finishing draws, this saves the last frame if it lies in this surface, so it can still
  // be read after the primary is gone.
  BeforeChange(s);
  if (s == primary_) primary_ = nullptr;
  // Collected now because the attachment list dies with s. They are released at the end, once s is
  // out of the owned list.
  std::vector<Surface*> chained;
  for (Surface* a : s->attached_) {
    if (a->chainOwner_ == s) chained.push_back(a);
  }
  // Any surface may have s attached, so every list is searched; a pointer left behind would dangle
  // once s is freed.
  for (const auto& p : surfaces_) {
    auto& v = p->attached_;
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
  }
  if (s->place_ == MemoryPlace::Video) {
    BudgetCounter& b = s->kind_ == SurfaceKind::Texture ? textureBudget_ : displayBudget_;
    // Bounded by the amount in use, so the unsigned counter cannot wrap below zero. Lost surfaces
    // are refunded here too, since losing one does not give its budget back.
    b.used -= std::min(b.used, s->bytes_);
  }
  surfaces_.erase(std::remove_if(surfaces_.begin(), surfaces_.end(),
                                 [s](const std::unique_ptr<Surface>& p) { return p.get() == s; }),
                  surfaces_.end());
  for (Surface* c : chained) Release(c);
}

GfxResult Display::Attach(Surface* to, Surface* what) {
  if (!Owns(to) || !Owns(what) || to == what) return GfxResult::InvalidArgument;
  // Attached returns the first surface of a kind, so a second one of the same kind could not be
  // found.
  if (to->Attached(what->kind_)) return GfxResult::InvalidArgument;
  if (what->kind_ == SurfaceKind::Depth &&
      (what->Width() != to->Width() || what->Height() != to->Height())) {
    return GfxResult::InvalidArgument;
  }
  to->attached_.push_back(what);
  return GfxResult::Ok;
}

GfxResult Display::Detach(Surface* to, Surface* what) {
  if (!Owns(to) || !Owns(what)) return GfxResult::InvalidArgument;
  auto it = std::find(to->attached_.begin(), to->attached_.end(), what);
  if (it == to->attached_.end() || what->chainOwner_ == to) return GfxResult::InvalidArgument;
  to->attached_.erase(it);
  return GfxResult::Ok;
}

GfxResult Display::Lock(Surface* s, LockAccess access, PixelView* out, int32_t level) {
  if (!Owns(s) || !out || level < 0 || level >= s->MipLevels()) return GfxResult::InvalidArgument;
  if (s->lost_) return GfxResult::SurfaceLost;
  if (s->IsLocked()) return GfxResult::Locked;
  // Reading leaves the primary's pixels alone, so the last frame can stay there uncopied. The
  // other modes may write through the returned pointer at any time until Unlock, so the copy must
  // be made now.
  if (access == LockAccess::ReadOnly)
    FinishDraws(s);
  else
    BeforeChange(s);
  Surface::Level& l = s->levels_[size_t(level)];
  out->bits = l.bits.get();
  out->pitch = l.pitch;
  out->width = l.width;
  out->height = l.height;
  out->format = s->format_;
  out->palette = s->format_ == PixelFormat::P8 ? s->palette_.get() : nullptr;
  // One lock covers the whole surface: while any level is locked, a lock on another level is
  // refused as well.
  s->lockedLevel_ = level;
  return GfxResult::Ok;
}

GfxResult Display::Unlock(Surface* s) {
  if (!Owns(s)) return GfxResult::InvalidArgument;
  if (!s->IsLocked()) return GfxResult::NotLocked;
  s->lockedLevel_ = -1;
  return GfxResult::Ok;
}

// Simulates a busy screen. Each blit into the primary or flip that gets this far uses up one
// planned refusal, and the caller is expected to try again; other destinations are never busy.
GfxResult Display::StillDrawing(const Surface* dst) {
  if (dst != primary_) return GfxResult::Ok;
  int32_t& n = profile_.faults.stillDrawingPresents;
  if (n > 0) {
    --n;
    return GfxResult::StillDrawing;
  }
  return GfxResult::Ok;
}

GfxResult Display::Fill(Surface* dst, const Rect* rect, uint32_t raw) {
  if (!Owns(dst)) return GfxResult::InvalidArgument;
  if (dst->lost_) return GfxResult::SurfaceLost;
  if (dst->IsLocked()) return GfxResult::Locked;
  BeforeChange(dst);
  Surface::Level& l = dst->levels_[0];
  Rect r = rect ? *rect : Rect{0, 0, l.width, l.height};
  if (!RectInside(r, l.width, l.height)) return GfxResult::InvalidArgument;
  int bpp = BytesPerPixel(dst->format_);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* row = l.bits.get() + size_t(y) * l.pitch;
    // The raw value is stored as it stands, without conversion, so it must already be in the
    // surface's format.
    for (int32_t x = r.left; x < r.right; ++x) StorePixel(row + size_t(x) * bpp, bpp, raw);
  }
  return GfxResult::Ok;
}

GfxResult Display::Blit(Surface* dst, const Rect* dstRect, Surface* src, const Rect* srcRect,
                        uint32_t flags) {
  if (!Owns(dst) || !Owns(src)) return GfxResult::InvalidArgument;
  if (dst->lost_ || src->lost_) return GfxResult::SurfaceLost;
  if (dst->IsLocked() || src->IsLocked()) return GfxResult::Locked;
  // Equal formats let the rest copy raw values without conversion. For P8 these are indices, and
  // neither surface's palette is consulted.
  if (dst->format_ != src->format_) return GfxResult::Unsupported;
  Surface::Level& dl = dst->levels_[0];
  Surface::Level& sl = src->levels_[0];
  Rect dr = dstRect ? *dstRect : Rect{0, 0, dl.width, dl.height};
  Rect sr = srcRect ? *srcRect : Rect{0, 0, sl.width, sl.height};
  if (!RectInside(dr, dl.width, dl.height) || !RectInside(sr, sl.width, sl.height))
    return GfxResult::InvalidArgument;
  GfxResult busy = StillDrawing(dst);
  if (busy != GfxResult::Ok) return busy;
  // Placed after every refusal, so a failed or busy call leaves the old frame readable, and before
  // BeforeChange, which would otherwise make the copy this avoids.
  if (presenting_ && dst == primary_) TakeFrame(true);  // the present right after replaces it
  BeforeChange(dst);
  FinishDraws(src);

  int bpp = BytesPerPixel(src->format_);
  int32_t sw = sr.Width(), sh = sr.Height(), dw = dr.Width(), dh = dr.Height();
  // Reading and writing the same surface: take the source rows out first, so an
  // overlapping copy reads what was there before the blit.
  std::vector<uint8_t> copy;
  const uint8_t* sbits = sl.bits.get() + size_t(sr.top) * sl.pitch + size_t(sr.left) * bpp;
  int32_t spitch = sl.pitch;
  // The copy holds just the source rectangle, packed with a pitch of sw * bpp. Since sbits already
  // points at the rectangle's corner in both cases, the loops below work the same on either.
  if (src == dst) {
    copy.resize(size_t(sw) * sh * bpp);
    for (int32_t y = 0; y < sh; ++y)
      std::memcpy(copy.data() + size_t(y) * sw * bpp, sbits + size_t(y) * spitch, size_t(sw) * bpp);
    sbits = copy.data();
    spitch = sw * bpp;
  }
  // The flag has no effect on a source without a colour key. Masking both sides lets an X8R8G8B8
  // pixel 0xFFFF00FF match the key 0x00FF00FF in spite of its unused top byte.
  bool keyed = (flags & kBlitKeySource) && src->hasKey_;
  uint32_t mask = KeyMask(src->format_), key = src->key_ & mask;
  for (int32_t y = 0; y < dh; ++y) {
    // Nearest sample at the centre of the destination pixel.
    int32_t sy = int32_t((int64_t(2 * y + 1) * sh) / (2 * int64_t(dh)));
    const uint8_t* srow = sbits + size_t(sy) * spitch;
    uint8_t* drow = dl.bits.get() + size_t(dr.top + y) * dl.pitch + size_t(dr.left) * bpp;
    // With equal widths and no key, a row is a straight copy. This also serves blits stretched
    // only in height.
    if (!keyed && sw == dw) {
      std::memcpy(drow, srow, size_t(dw) * bpp);
      continue;
    }
    for (int32_t x = 0; x < dw; ++x) {
      // Shrinking 4 columns to 2 picks 1 * 4 / 4 = 1 and 3 * 4 / 4 = 3; widening 2 to 4 picks 0,
      // 0, 1, 1. The result stays below sw because 2x + 1 is less than 2 * dw, and 64 bits keep
      // the product from overflowing.
      int32_t sx = sw == dw ? x : int32_t((int64_t(2 * x + 1) * sw) / (2 * int64_t(dw)));
      uint32_t v = LoadPixel(srow + size_t(sx) * bpp, bpp);
      if (keyed && (v & mask) == key) continue;
      StorePixel(drow + size_t(x) * bpp, bpp, v);
    }
  }
  return GfxResult::Ok;
}

GfxResult Display::BlitAndPresent(Surface* dst, const Rect* dstRect, Surface* src,
                                  const Rect* srcRect) {
  // The null test matters when there is no primary: a null dst would then equal primary_.
  if (dst != primary_ || dst == nullptr) return GfxResult::InvalidArgument;
  // Raised for this one blit only, so that an ordinary blit into the primary still preserves the
  // last frame. If the blit fails, its result is returned and nothing is presented.
  presenting_ = true;
  const GfxResult r = Blit(dst, dstRect, src, srcRect, 0);
  presenting_ = false;
  return r == GfxResult::Ok ? Present() : r;
}

GfxResult Display::BlitAt(Surface* dst, int32_t x, int32_t y, Surface* src, const Rect* srcRect,
                          uint32_t flags) {
  if (!Owns(dst) || !Owns(src)) return GfxResult::InvalidArgument;
  Rect sr = srcRect ? *srcRect : Rect{0, 0, src->Width(), src->Height()};
  // The sums are made in 64 bits so that a large x or y cannot overflow, and the limit keeps the
  // 32-bit sums below in range. Negative positions pass here and are refused by Blit.
  if (int64_t(x) + sr.Width() > kMaxSide || int64_t(y) + sr.Height() > kMaxSide)
    return GfxResult::InvalidArgument;
  Rect dr{x, y, x + sr.Width(), y + sr.Height()};
  return Blit(dst, &dr, src, &sr, flags);
}

GfxResult Display::Flip() {
  if (!primary_) return GfxResult::InvalidArgument;
  Surface* back = primary_->Attached(SurfaceKind::BackBuffer);
  if (!back || back->chainOwner_ != primary_) return GfxResult::Unsupported;
  // Everything Present could refuse is tested before the swap, so a failed flip leaves both
  // surfaces with their own pixels.
  if (primary_->lost_ || back->lost_) return GfxResult::SurfaceLost;
  if (primary_->IsLocked() || back->IsLocked()) return GfxResult::Locked;
  GfxResult busy = StillDrawing(primary_);
  if (busy != GfxResult::Ok) return busy;
  FinishDraws(primary_);
  FinishDraws(back);
  // Exchanges buffer ownership, not bytes: callers' Surface pointers keep their roles while the
  // memory behind them changes. The previous frame may now lie in the back buffer until Present
  // drops it.
  std::swap(primary_->levels_, back->levels_);
  return Present();
}

GfxResult Display::Present() {
  if (!primary_) return GfxResult::InvalidArgument;
  if (primary_->lost_) return GfxResult::SurfaceLost;
  if (primary_->IsLocked()) return GfxResult::Locked;
  FinishDraws(primary_);
  const Surface::Level& l = primary_->levels_[0];
  TakeFrame(true);  // this frame takes the last one's place
  frame_.width = l.width;
  frame_.height = l.height;
  frame_.pitch = l.pitch;
  frame_.format = primary_->format_;
  // Kept where it is: the copy is made only if something changes the primary first.
  frameBits_ = l.bits.get();
  try {
    // Registration lets outside writers find this display. If the list cannot grow, they could not
    // warn it, so the frame is copied at once instead.
    NoteFrameHeld(this, true);
  } catch (const std::bad_alloc&) {
    TakeFrame();
  }
  haveFrame_ = true;
  ++presents_;
  ShowFrame(l.bits.get(), l.width, l.height, l.pitch, primary_->format_);
  FaultPlan& f = profile_.faults;
  // The count was already raised, so 1 means the first present. Resetting to -1 makes the loss
  // happen once. This present still returns Ok, and the loss shows at the next use of the surface.
  if (f.loseAtPresent >= 0 && presents_ == uint64_t(f.loseAtPresent)) {
    f.loseAtPresent = -1;
    LoseSurfaces(f.loseKinds);
  }
  return GfxResult::Ok;
}

// Only sets a flag: memory, budget and the last frame are untouched, and system-memory surfaces
// are passed over.
void Display::LoseSurfaces(uint32_t kindMask) {
  for (const auto& s : surfaces_) {
    if (s->place_ == MemoryPlace::Video && (kindMask & KindBit(s->kind_))) s->lost_ = true;
  }
}

GfxResult Display::Restore(Surface* s) {
  if (!Owns(s)) return GfxResult::InvalidArgument;
  if (!s->lost_) return GfxResult::Ok;
  // Tested before the planned failures, so a surface that can never come back does not use one up.
  if ((s->kind_ == SurfaceKind::Primary || s->kind_ == SurfaceKind::BackBuffer) &&
      (s->Width() != screenW_ || s->Height() != screenH_ || s->format_ != screenFormat_)) {
    return GfxResult::WrongMode;
  }
  int32_t& failing = profile_.faults.failingRestores;
  if (failing > 0) {
    --failing;
    return GfxResult::SurfaceLost;
  }
  // Video memory comes back without its old content.
  BeforeChange(s);
  for (Surface::Level& l : s->levels_) std::memset(l.bits.get(), 0, size_t(l.pitch) * l.height);
  s->lost_ = false;
  return GfxResult::Ok;
}

bool Display::ReadFrame(Frame* out) const {
  if (!haveFrame_ || !out) return false;
  // Pixels may still be only in the primary, so they are brought into frame_ before it is copied.
  // A second read of the same frame finds them there already.
  TakeFrame();
  *out = frame_;
  return true;
}

bool Display::SaveFramePng(const std::string& systemPath) const {
  if (!haveFrame_) return false;
  TakeFrame();
  std::vector<uint8_t> rgb(size_t(frame_.width) * frame_.height * 3);
  for (int32_t y = 0; y < frame_.height; ++y) {
    for (int32_t x = 0; x < frame_.width; ++x) {
      uint32_t c = frame_.ArgbAt(x, y);
      // The image is packed at 3 bytes a pixel in R, G, B order, which matches the stride of width
      // * 3 given to libpng. Alpha is dropped.
      uint8_t* p = rgb.data() + (size_t(y) * frame_.width + x) * 3;
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
    }
  }
  png_image img;
  // libpng's simplified API requires the structure to be zeroed before its version and other
  // fields are set.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(frame_.width);
  img.height = png_uint_32(frame_.height);
  img.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&img, systemPath.c_str(), 0, rgb.data(), frame_.width * 3,
                               nullptr)) {
    LogWrite("display: could not write \"" + systemPath + "\": " + img.message);
    png_image_free(&img);
    return false;
  }
  return true;
}

}  // namespace plat::gfx
