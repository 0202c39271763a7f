/*
 * A texture lives in up to three forms: a display surface, the 3D device's texture made from it,
 * and a source for refilling, which is a system copy or a swap block. Loading checks the request,
 * takes a record, creates the surface and the device texture, then uploads the pixels. Handles are
 * record addresses, looked up in a list that keeps its records until it is destroyed. Locking
 * hands out the system copy, and unlocking marks it newer. SetTexture does that delayed upload,
 * and restores a lost surface, before it binds.
 */
#include "engine/driver/vxd3dtexture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3ddevice.h"
#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dlinmem.h"
#include "engine/driver/vxd3dstats.h"
#include "platform/gfx/device3d.h"
#include "platform/gfx/display.h"

using plat::gfx::GfxResult;
using plat::gfx::LockAccess;
using plat::gfx::MemoryPlace;
using plat::gfx::PixelFormat;
using plat::gfx::PixelView;
using plat::gfx::Surface;
using plat::gfx::SurfaceDesc;
using plat::gfx::SurfaceKind;

namespace {

constexpr uint32_t kMatroxFastDevice = 0x0521;

void Report(uint32_t code) { VxD3dReportError(code, nullptr, 0); }

uint32_t Bpp(const VxD3dTexture* t) { return uint32_t(plat::gfx::BytesPerPixel(t->surfaceFormat)); }
// Rows are packed without padding in the copies, the swap file and the caller's data. A 64-pixel
// row of a 16-bit format takes (64 >> 2) * 2 = 32 bytes at level 2.
uint32_t RowBytes(const VxD3dTexture* t, uint32_t level) { return (t->width >> level) * Bpp(t); }
uint32_t Rows(const VxD3dTexture* t, uint32_t level) { return t->height >> level; }

// Locks a level for its view and unlocks it again; the memory stays where it is.
bool LevelView(plat::gfx::Display* d, Surface* s, int32_t level, PixelView* out) {
  if (d->Lock(s, LockAccess::ReadWrite, out, level) != GfxResult::Ok) return false;
  d->Unlock(s);
  return true;
}

// Copies rows into a locked level: in one block when the pitches agree, else row by row.
void CopyRows(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t row, uint32_t rows) {
  if (dstPitch == row) {
    std::memcpy(dst, src, size_t(row) * rows);
    return;
  }
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(dst + size_t(y) * dstPitch, src + size_t(y) * row, row);
}

// The device's form follows the video surface's pixels.
bool RefreshDevice(VxD3dContext* c, VxD3dTexture* t) {
  if (!t->deviceTexture) return false;
  for (uint32_t l = 0; l < t->levelCount; ++l) {
    PixelView v;
    if (!LevelView(c->display, t->video, int32_t(l), &v) || !t->deviceTexture->Refresh(int(l), v))
      return false;
  }
  return true;
}

bool CreateDevice(VxD3dContext* c, VxD3dTexture* t) {
  PixelView views[16];
  for (uint32_t l = 0; l < t->levelCount; ++l)
    if (!LevelView(c->display, t->video, int32_t(l), &views[l])) return false;
  std::unique_ptr<plat::gfx::Texture> dev = plat::gfx::Texture::Create(views, int(t->levelCount));
  // The record is plain memory that is cleared with memset, so it holds a bare pointer and
  // ReleaseSurfaces has to delete the texture.
  t->deviceTexture = dev.release();
  return t->deviceTexture != nullptr;
}

// The video texture loaded from the system copy.
bool LoadFromCopy(VxD3dContext* c, VxD3dTexture* t) {
  for (uint32_t l = 0; l < t->levelCount; ++l) {
    PixelView v;
    if (c->display->Lock(t->video, LockAccess::WriteOnly, &v, int32_t(l)) != GfxResult::Ok)
      return false;
    CopyRows(v.bits, uint32_t(v.pitch), t->copyLevels[l], RowBytes(t, l), Rows(t, l));
    c->display->Unlock(t->video);
  }
  // With the mark gone, the next SetTexture does not upload the same pixels again.
  t->flags &= ~vxD3DTEX_COPY_NEWER;
  return RefreshDevice(c, t);
}

bool ReadFromSwap(VxD3dContext* c, VxD3dTexture* t) {
  VxD3dSwapFile* f = c->swapFile;
  if (!f) return false;
  // Levels are read in the order Upload wrote them, largest first, since the swap file only reads
  // forward through a block.
  VxD3dSwapBeginRead(f, &t->swap);
  bool ok = true;
  for (uint32_t l = 0; ok && l < t->levelCount; ++l) {
    PixelView v;
    if (c->display->Lock(t->video, LockAccess::WriteOnly, &v, int32_t(l)) != GfxResult::Ok) {
      ok = false;
      break;
    }
    const uint32_t row = RowBytes(t, l), rows = Rows(t, l);
    // One large read equals reading row by row here, because the block holds its rows without
    // gaps.
    if (uint32_t(v.pitch) == row) {
      ok = VxD3dSwapRead(f, v.bits, row * rows);
    } else {
      for (uint32_t y = 0; ok && y < rows; ++y)
        ok = VxD3dSwapRead(f, v.bits + size_t(y) * v.pitch, row);
    }
    // This also runs after a failed read, so the surface is not left locked.
    c->display->Unlock(t->video);
  }
  VxD3dSwapEndRead(f);
  return ok && RefreshDevice(c, t);
}

void FreeCopy(VxD3dTexture* t) {
  // Going through the whole array, not just levelCount entries, also frees a half-made copy and
  // levels that were allocated before the count was lowered.
  for (uint8_t*& p : t->copyLevels) {
    std::free(p);
    p = nullptr;
  }
  t->flags &= ~vxD3DTEX_SYSTEM_COPY;
}

bool AllocateCopy(VxD3dTexture* t) {
  for (uint32_t l = 0; l < t->levelCount; ++l) {
    t->copyLevels[l] = static_cast<uint8_t*>(std::malloc(size_t(RowBytes(t, l)) * Rows(t, l)));
    if (!t->copyLevels[l]) {
      FreeCopy(t);
      return false;
    }
  }
  // The flag is set once the last level is there, so code that sees it can use copyLevels up to
  // levelCount.
  t->flags |= vxD3DTEX_SYSTEM_COPY;
  return true;
}

void ReleaseSurfaces(VxD3dContext* c, VxD3dTexture* t) {
  delete t->deviceTexture;
  t->deviceTexture = nullptr;
  if (c->display) {
    if (t->depth) c->display->Release(t->depth);
    if (t->video) c->display->Release(t->video);
  }
  // Cleared pointers let a later call find nothing left to release, and a recycled record starts
  // without surfaces.
  t->depth = t->video = nullptr;
}

// Gives a record back to the free records.
void Recycle(VxD3dContext* c, VxD3dTexture* t) {
  ReleaseSurfaces(c, t);
  FreeCopy(t);
  // The record stays in the list of all records, so the zero tag is what makes
  // VxD3dTextureFromHandle reject its old handle.
  t->tag = 0;
  t->flags = 0;
  t->swapped = 0;
  // Free records are chained through nextFree; next still belongs to the list of all records and
  // must not be touched.
  t->nextFree = c->textures->free;
  c->textures->free = t;
}

VxD3dTexture* TakeRecord(VxD3dTextureList* list) {
  VxD3dTexture* t = list->free;
  if (t) {
    list->free = t->nextFree;
  } else {
    t = static_cast<VxD3dTexture*>(VxD3dLinearAlloc(sizeof(VxD3dTexture)));
    if (!t) return nullptr;
    std::memset(t, 0, sizeof *t);
    t->serial = list->allocated++;
    t->next = list->all;
    list->all = t;
  }
  // A reused record is already linked into the full list. Clearing it without saving next would
  // cut off the records behind it.
  const uint32_t serial = t->serial;
  VxD3dTexture* next = t->next;
  std::memset(t, 0, sizeof *t);
  t->serial = serial;
  t->next = next;
  t->tag = vxD3D_TEXTURE_TAG;
  return t;
}

uint32_t ErrorCode(GfxResult r) {
  // The two memory shortages have answers of their own and are not reported; other results are
  // reported and become a general failure.
  if (r == GfxResult::OutOfVideoMemory) return vxD3DLOAD_OUT_OF_VIDEO_MEMORY;
  if (r == GfxResult::OutOfMemory) return vxD3DLOAD_OUT_OF_MEMORY;
  Report(VxD3dDisplayResultCode(r));
  return vxD3DLOAD_FAILED;
}

// The video surface: local video memory, then the memory the card reaches over the bus
// (system memory to our display) when the device textures from there.
GfxResult CreateVideo(VxD3dContext* c, VxD3dTexture* t, bool nonLocalFirst) {
  SurfaceDesc sd;
  sd.kind = SurfaceKind::Texture;
  sd.width = int32_t(t->width);
  sd.height = int32_t(t->height);
  sd.format = t->surfaceFormat;
  sd.mipLevels = int32_t(t->levelCount);
  sd.place = nonLocalFirst ? MemoryPlace::System : MemoryPlace::Video;
  GfxResult r = c->display->CreateSurface(sd, &t->video);
  // A render target gets no second try in system memory, and a caller that asked for system memory
  // first has already had that try.
  if (nonLocalFirst || (t->flags & vxD3DTEX_RENDER_TARGET)) {
    if (r == GfxResult::Ok && nonLocalFirst) t->flags |= vxD3DTEX_NONLOCAL;
    return r;
  }
  if ((r == GfxResult::OutOfVideoMemory || r == GfxResult::OutOfMemory) && c->caps->agpTexturing) {
    sd.place = MemoryPlace::System;
    r = c->display->CreateSurface(sd, &t->video);
    if (r == GfxResult::Ok) t->flags |= vxD3DTEX_NONLOCAL;
  }
  return r;
}

// The level reduction: at least one level, the smallest not below the minimum size, and
// no more than the system copy holds.
uint32_t LevelsFor(const VxD3dCaps* caps, const VxTextureLoadDesc* desc, bool single, bool copy) {
  if (single || !caps->mipmaps) return 1;
  uint32_t n = std::clamp<uint32_t>(desc->levelCount, 1, vxTEXTURE_LOAD_MAX_LEVELS);
  if (copy) n = std::min(n, vxD3D_TEXTURE_MAX_COPY_LEVELS);
  // With n = 6, a 64 by 64 texture and a minimum of 8, level 5 is 2 wide and level 4 is 4 wide, so
  // both are dropped. Level 3 is 8 wide, which leaves n = 4.
  while (n > 1 && ((desc->width >> (n - 1)) < caps->minTextureWidth ||
                   (desc->height >> (n - 1)) < caps->minTextureHeight)) {
    --n;
  }
  return n;
}

// Uploads the desc's pixels; 0 when a level could not be written.
bool Upload(VxD3dContext* c, VxD3dTexture* t, const VxTextureLoadDesc* desc) {
  // A texture with a system copy is refilled from there, so it takes no room in the swap file.
  if (t->flags & vxD3DTEX_SYSTEM_COPY) {
    for (uint32_t l = 0; l < t->levelCount; ++l)
      std::memcpy(t->copyLevels[l], desc->levels[l], size_t(RowBytes(t, l)) * Rows(t, l));
    return LoadFromCopy(c, t);
  }
  VxD3dSwapFile* f = c->swapFile;
  if (f) VxD3dSwapBeginWrite(f);
  bool ok = true;
  for (uint32_t l = 0; ok && l < t->levelCount; ++l) {
    PixelView v;
    if (c->display->Lock(t->video, LockAccess::WriteOnly, &v, int32_t(l)) != GfxResult::Ok) {
      ok = false;
      break;
    }
    const uint32_t row = RowBytes(t, l), rows = Rows(t, l);
    CopyRows(v.bits, uint32_t(v.pitch), desc->levels[l], row, rows);
    // The rows come from the caller's data rather than the locked surface, which keeps the
    // surface's pitch out of the file. A failed write does not stop the upload; it shows in the
    // answer of EndWrite.
    if (f)
      for (uint32_t y = 0; y < rows; ++y) VxD3dSwapWrite(f, desc->levels[l] + size_t(y) * row, row);
    c->display->Unlock(t->video);
  }
  // Ending the write even after a failed lock returns the swap file to idle. A block it may have
  // linked is then taken out again below.
  if (f) t->swapped = VxD3dSwapEndWrite(f, &t->swap);
  if (!ok && t->swapped) {
    // A block short of some levels would refill the texture wrongly.
    VxD3dSwapRelease(f, &t->swap);
    t->swapped = 0;
  }
  if (ok && !t->swapped) {
    // Without its swap block a lost texture could not be filled again: the pixels stay in
    // a copy of our own instead.
    if (!AllocateCopy(t)) return false;
    for (uint32_t l = 0; l < t->levelCount; ++l)
      std::memcpy(t->copyLevels[l], desc->levels[l], size_t(RowBytes(t, l)) * Rows(t, l));
  }
  return ok && RefreshDevice(c, t);
}

}  // namespace

// The record holds the pixel size and then the alpha, red, green and blue masks. Formats with an
// unused X channel get alpha mask 0, which tells X1R5G5B5 from A1R5G5B5.
bool VxD3dFormatToRecord(PixelFormat f, VxPixelFormat* out) {
  switch (f) {
    case PixelFormat::R5G6B5:
      *out = {16, 0, 0xF800, 0x07E0, 0x001F};
      return true;
    case PixelFormat::X1R5G5B5:
      *out = {16, 0, 0x7C00, 0x03E0, 0x001F};
      return true;
    case PixelFormat::A1R5G5B5:
      *out = {16, 0x8000, 0x7C00, 0x03E0, 0x001F};
      return true;
    case PixelFormat::A4R4G4B4:
      *out = {16, 0xF000, 0x0F00, 0x00F0, 0x000F};
      return true;
    case PixelFormat::X8R8G8B8:
      *out = {32, 0, 0xFF0000, 0xFF00, 0xFF};
      return true;
    case PixelFormat::A8R8G8B8:
      *out = {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF};
      return true;
    default:
      return false;  // palette-indexed, depth or unknown
  }
}

uint32_t VxD3dTextureListCreate(VxD3dContext* c) {
  if (!c) return 0;
  // A list from an earlier start is unloaded and freed first, which ends the handles taken from
  // it.
  VxD3dTextureListDestroy(c);
  auto* list = static_cast<VxD3dTextureList*>(VxD3dLinearAlloc(sizeof(VxD3dTextureList)));
  if (!list) {
    Report(vxD3DERR_OUT_OF_MEMORY);
    return 0;
  }
  std::memset(list, 0, sizeof *list);
  c->textures = list;
  return 1;
}

void VxD3dTextureListDestroy(VxD3dContext* c) {
  if (!c || !c->textures) return;
  VxD3dTextureList* list = c->textures;
  // Unloading puts a record on the free chain but leaves its next pointer alone, so the walk can
  // go on from it. Records already free have tag 0 and are skipped.
  for (VxD3dTexture* t = list->all; t; t = t->next) {
    if (t->tag != vxD3D_TEXTURE_TAG) continue;
    VxDriverHandle h = reinterpret_cast<VxDriverHandle>(t);
    VxD3dUnloadTexture(c, &h);
  }
  // Newest first is the reverse of the order they were taken from the linear memory.
  for (VxD3dTexture* t = list->all; t;) {
    VxD3dTexture* next = t->next;
    VxD3dLinearFree(t);
    t = next;
  }
  VxD3dLinearFree(list);
  c->textures = nullptr;
}

void VxD3dTextureForgetBindings(VxD3dContext* c) {
  // The device is not told. The effect is that the next SetTexture with a texture sees a
  // difference and binds it anew, even if it was bound before.
  if (c && c->textures) c->textures->bound[0] = c->textures->bound[1] = nullptr;
}

VxD3dTexture* VxD3dTextureFromHandle(VxD3dContext* c, VxDriverHandle h) {
  if (!c || !c->textures || !h) return nullptr;
  // The handle is compared with known records before anything is read through it, so a value that
  // is no record's address gives null. The cost grows with the number of records ever taken at the
  // same time.
  for (VxD3dTexture* t = c->textures->all; t; t = t->next)
    if (reinterpret_cast<VxDriverHandle>(t) == h) return t->tag == vxD3D_TEXTURE_TAG ? t : nullptr;
  return nullptr;
}

uint32_t VxD3dGetTextureFormats(VxD3dContext* c, uint32_t* count, VxPixelFormat* formats) {
  if (!c || !count) return 0;
  // When the caller's array is too small, it gets the needed count and 0, and can call again with
  // enough room.
  if (c->textureFormatCount > *count) {
    *count = c->textureFormatCount;
    return 0;
  }
  if (!formats && c->textureFormatCount > 0) return 0;
  uint32_t n = 0;
  // Formats without a record are skipped, so the count handed back may be lower than the device's.
  for (uint32_t i = 0; i < c->textureFormatCount; ++i)
    if (VxD3dFormatToRecord(c->textureFormats[i], &formats[n])) ++n;
  *count = n;
  return 1;
}

uint32_t VxD3dLoadTexture(VxD3dContext* c, VxDriverHandle* handle, const VxTextureLoadDesc* desc) {
  if (!handle || !desc) return vxD3DLOAD_FAILED;
  *handle = 0;
  if (!c || !c->display || !c->caps || !c->textures) return vxD3DLOAD_FAILED;
  const VxD3dCaps* caps = c->caps;
  const bool target = desc->flags & vxTEXLOAD_EMPTY;
  // Lockable textures need a copy because Lock hands out its memory; the capability setting forces
  // one for the others.
  const bool copy =
      (desc->flags & (vxD3DTEX_READABLE | vxD3DTEX_WRITABLE)) || caps->systemCopiesForced;
  if (target && copy) return vxD3DLOAD_FAILED;

  PixelFormat format = PixelFormat::Unknown;
  // The first device format whose masks equal the request is taken; nothing is converted, since
  // the upload copies bytes as they are.
  for (uint32_t i = 0; i < c->textureFormatCount && format == PixelFormat::Unknown; ++i) {
    VxPixelFormat r;
    if (VxD3dFormatToRecord(c->textureFormats[i], &r) && VxPixelFormatEqual(&r, &desc->format))
      format = c->textureFormats[i];
  }
  if (format == PixelFormat::Unknown) return vxD3DLOAD_NO_FORMAT;
  if (desc->width < caps->minTextureWidth || desc->width > caps->maxTextureWidth ||
      desc->height < caps->minTextureHeight || desc->height > caps->maxTextureHeight ||
      desc->width != desc->height) {
    return vxD3DLOAD_BAD_SIZE;
  }
  const uint32_t levels = LevelsFor(caps, desc, target, copy);
  if (!target) {
    // Levels beyond the reduced count are not read, so their pointers may be null. A target has no
    // pixels to upload and skips the test.
    for (uint32_t l = 0; l < levels; ++l) {
      if (!desc->levels[l]) {
        Report(vxD3DERR_INVALID_PARAMS);
        return vxD3DLOAD_FAILED;
      }
    }
  }

  VxD3dTexture* t = TakeRecord(c->textures);
  if (!t) return vxD3DLOAD_NO_RECORD;
  t->width = desc->width;
  t->height = desc->height;
  t->format = desc->format;
  t->surfaceFormat = format;
  t->levelCount = levels;
  if (desc->format.alphaMask) t->flags |= vxD3DTEX_ALPHA;
  t->flags |= desc->flags & (vxD3DTEX_READABLE | vxD3DTEX_WRITABLE);
  if (target) t->flags |= vxD3DTEX_RENDER_TARGET;
  // From here on a failure must go through Recycle, which frees whatever the record holds so far
  // and puts it back on the free chain.
  if (copy && !AllocateCopy(t)) {
    Recycle(c, t);
    return vxD3DLOAD_NO_RECORD;
  }

  GfxResult r = CreateVideo(c, t, false);
  if (r == GfxResult::Ok) {
    // Our display may hold fewer levels than asked for (a device without mip maps).
    t->levelCount = std::min<uint32_t>(t->levelCount, uint32_t(t->video->MipLevels()));
    // The target gets a depth surface of its own size, but only when the context works with a
    // depth buffer.
    if (target && c->depthBuffer) {
      SurfaceDesc zd;
      zd.kind = SurfaceKind::Depth;
      zd.width = int32_t(t->width);
      zd.height = int32_t(t->height);
      zd.format = c->depthFormat;
      r = c->display->CreateSurface(zd, &t->depth);
      if (r == GfxResult::Ok) r = c->display->Attach(t->video, t->depth);
    }
  }
  if (r != GfxResult::Ok) {
    const uint32_t code = ErrorCode(r);
    Recycle(c, t);
    return code;
  }
  if (!CreateDevice(c, t)) {
    Report(vxD3DERR_UNSUPPORTED_FORMAT);
    Recycle(c, t);
    return vxD3DLOAD_FAILED;
  }

  uint32_t answer = vxD3DLOAD_OK;
  if (!target) {
    // A failed upload does not undo the load: the texture is counted, the handle is handed out and
    // the caller still has to unload it.
    if (!Upload(c, t, desc)) answer = vxD3DLOAD_UPLOAD_FAILED;
    // For a 16-bit 64 by 64 texture with three levels this adds 8192 + 2048 + 512 = 10752 bytes.
    for (uint32_t l = 0; l < t->levelCount; ++l) t->pixelBytes += RowBytes(t, l) * Rows(t, l);
  }
  VxD3dTextureList* list = c->textures;
  list->loaded++;
  list->mostLoaded = std::max(list->mostLoaded, list->loaded);
  list->bytesLoaded += t->pixelBytes;
  list->mostBytesLoaded = std::max(list->mostBytesLoaded, list->bytesLoaded);
  *handle = reinterpret_cast<VxDriverHandle>(t);
  return answer;
}

uint32_t VxD3dUnloadTexture(VxD3dContext* c, VxDriverHandle* handle) {
  if (!handle) return 1;
  VxD3dTexture* t = VxD3dTextureFromHandle(c, *handle);
  *handle = 0;
  if (!t) return 1;
  VxD3dTextureList* list = c->textures;
  list->loaded--;
  list->bytesLoaded -= t->pixelBytes;
  // The device must let go of the texture before Recycle deletes it, and it may be bound at both
  // stages.
  for (uint32_t s = 0; s < 2; ++s) {
    if (list->bound[s] != t) continue;
    list->bound[s] = nullptr;
    if (c->device3d) c->device3d->SetTexture(int(s), nullptr);
  }
  // This has to come before Recycle, which clears the swapped mark, and before the record holding
  // the block is reused while still linked.
  if (t->swapped && c->swapFile) VxD3dSwapRelease(c->swapFile, &t->swap);
  Recycle(c, t);
  return 1;
}

uint32_t VxD3dLockTexture(VxD3dContext* c, VxDriverHandle handle, uint32_t access, uint32_t level,
                          VxTextureLockInfo* info) {
  VxD3dTexture* t = VxD3dTextureFromHandle(c, handle);
  if (!t || !info) return vxTEXLOCK_ACCESS;
  // Access must have been asked for at load time. Without a system copy there is no memory to hand
  // out, whatever the flags say.
  if (((access & vxTEXLOCK_READ) && !(t->flags & vxD3DTEX_READABLE)) ||
      ((access & vxTEXLOCK_WRITE) && !(t->flags & vxD3DTEX_WRITABLE)) ||
      !(t->flags & vxD3DTEX_SYSTEM_COPY)) {
    return vxTEXLOCK_ACCESS;
  }
  if (t->flags & vxD3DTEX_LOCKED) return vxTEXLOCK_LOCKED;
  if (level >= t->levelCount) return vxTEXLOCK_LEVEL;
  info->width = t->width >> level;
  info->height = t->height >> level;
  info->format = t->format;
  // This agrees with the packed rows of the copy: 64 pixels of 2 bytes at level 2 give 128 >> 2 =
  // 32.
  info->pitch = (t->width * Bpp(t)) >> level;
  info->pixels = t->copyLevels[level];
  t->flags |= vxD3DTEX_LOCKED;
  return vxTEXLOCK_OK;
}

uint32_t VxD3dUnlockTexture(VxD3dContext* c, VxDriverHandle handle) {
  VxD3dTexture* t = VxD3dTextureFromHandle(c, handle);
  if (!t || !(t->flags & vxD3DTEX_LOCKED)) return 0;
  // The copy is marked newer after a read lock too. The upload waits for the next SetTexture, so
  // several locks in between cost one upload.
  t->flags = (t->flags & ~vxD3DTEX_LOCKED) | vxD3DTEX_COPY_NEWER;
  return 1;
}

namespace {

// A lost video surface comes back, or is made again in the memory it should live in.
bool Restore(VxD3dContext* c, VxD3dTexture* t) {
  if (c->display->Restore(t->video) != GfxResult::Ok) {
    const VxD3dDevice* dev = c->device;
    bool nonLocal = t->flags & vxD3DTEX_NONLOCAL;
    // For this vendor's other devices the new surface goes straight to system memory, without
    // trying video memory.
    if (dev && dev->vendorId == vxD3D_VENDOR_MATROX && dev->deviceId != kMatroxFastDevice)
      nonLocal = true;
    Surface* old = t->video;
    // If creation fails, video stays null and later SetTexture calls answer 0 instead of using the
    // released surface.
    t->video = nullptr;
    c->display->Release(old);
    // CreateVideo sets the flag again if the new surface ends up in system memory.
    t->flags &= ~vxD3DTEX_NONLOCAL;
    GfxResult r = CreateVideo(c, t, nonLocal);
    if (r != GfxResult::Ok) {
      Report(VxD3dDisplayResultCode(r));
      return false;
    }
    // The refill goes through levelCount levels, so a surface with fewer cannot take it.
    if (uint32_t(t->video->MipLevels()) < t->levelCount) return false;
    if (t->depth && c->display->Attach(t->video, t->depth) != GfxResult::Ok) return false;
  }
  bool ok = true;
  if (t->swapped) {
    ok = ReadFromSwap(c, t);
  } else if (t->flags & vxD3DTEX_SYSTEM_COPY) {
    // Nothing is uploaded here; SetTexture tests this mark right after Restore and loads the copy
    // then.
    t->flags |= vxD3DTEX_COPY_NEWER;
  } else {
    // Without a swap block or copy, as with a render target, the old pixels cannot come back and
    // the device texture just takes over what the surface holds now.
    ok = RefreshDevice(c, t);
  }
  if (!ok) Report(vxD3DERR_SURFACE_LOST);
  return ok;
}

}  // namespace

uint32_t VxD3dSetTexture(VxD3dContext* c, uint32_t stage, VxD3dTexture* t) {
  if (!c || !c->textures || !c->device3d || stage > 1) return 0;
  bool changed = false;
  if (t) {
    if (!t->video || t->video->IsLost()) {
      if (!t->video || !Restore(c, t)) return 0;
      changed = true;
    }
    if ((t->flags & vxD3DTEX_COPY_NEWER) && (t->flags & vxD3DTEX_SYSTEM_COPY)) {
      if (!LoadFromCopy(c, t)) {
        Report(vxD3DERR_SURFACE_LOST);
        return 0;
      }
      changed = true;
    }
  }
  VxD3dTextureList* list = c->textures;
  // New pixels force a bind even when the same texture is already at this stage. An unchanged one
  // reaches neither the device nor the statistics.
  if (t != list->bound[stage] || changed) {
    list->bound[stage] = t;
    c->device3d->SetTexture(int(stage), t ? t->deviceTexture : nullptr);
    // Without a statistics record this gives null and the bind goes uncounted.
    if (VxD3dFrameStats* f = VxD3dStatsCurrent(c->stats)) {
      ++f->textureBinds;
      if (t) f->textureBytes += t->pixelBytes;
    }
  }
  return 1;
}
