/*
 * Keeps reference-counted textures and moves them between system images, driver copies and stream
 * chunks. Source record 0 holds a texture's own image, and the other records hold versions
 * converted or resized for drivers; a binding ties one driver's handle to the record it was loaded
 * from. Loading looks for a record that suits the driver before it makes a new one, and unloading
 * reverses the counts. A texture owned by one driver may give up its system pixels after loading
 * and gets them back by a readback before the driver's copy goes. Dictionaries hold references to
 * textures and are written as a count followed by texture chunks.
 */
#include "engine/graphics/vxtexture.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxstring.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vxtexfmt.h"
#include "engine/graphics/vxwalk.h"

namespace {

// The list holds no references: a texture links itself in when made and leaves when its last
// reference is dropped.
struct State {
  int opened = 0;
  VxTexture* head = nullptr;  // newest first
} g;

// Most textures a dictionary chunk may announce, and most bytes of one JPEG blob.
constexpr uint32_t kMaxDictTextures = 65536;
constexpr uint32_t kMaxBlobBytes = vxIMAGE_MAX_FILE_BYTES;
// Indexed by usage minus 1. Bit 2 without bit 4 makes a load keep its system image, which among
// these values happens for usage 2 alone.
constexpr uint32_t kUsageFlags[5] = {0, 2, 4, 6, 1};

struct ChunkSet {
  uint32_t id;
  VxBioFunction size, write, read;
};
const ChunkSet kChunks[] = {
    {vxTEXTURE_CHUNK_ID, VxTextureChunkSize, VxTextureChunkWrite, VxTextureChunkRead},
    {vxTEXDICT_CHUNK_ID, VxTextureDictChunkSize, VxTextureDictChunkWrite, VxTextureDictChunkRead},
};

// Takes its own reference to the image, so the caller still has to drop the one it came with.
// Images that are not square or have no levels are refused. With classify off the alpha class is
// left 0 for the caller to set; pass-through images are classified by their format's masks, not by
// their pixels.
VxTexture* NewTexture(VxImage* image, bool classify) {
  if (!image || !image->levelCount || image->width != image->height) return nullptr;
  int32_t alpha = 0;
  if (classify) {
    if (image->flags & vxIMAGE_PASS_THROUGH)
      alpha = int32_t(VxPixelFormatAlphaGroup(&image->format));
    else if (!VxImageClassifyAlpha(image, &alpha))
      return nullptr;
  }
  auto* t = static_cast<VxTexture*>(VX_MEM_ALLOCATE(sizeof(VxTexture), "Texture"));
  if (!t) return nullptr;
  std::memset(t, 0, sizeof *t);
  std::memcpy(t->tag, "tex ", 4);
  t->refCount = 1;
  t->width = image->width;
  t->height = image->height;
  t->levelCount = image->levelCount;
  t->usage = vxTEXUSAGE_PLAIN;
  t->alphaClass = alpha;
  t->sourceSet = &t->sources[0];
  t->sources[0].present = 1;
  t->sources[0].format = image->format;
  t->sources[0].image = image;
  VxImageAddRef(image);
  t->next = g.head;
  if (g.head) g.head->prev = t;
  g.head = t;
  return t;
}

// Record 0 stands for the texture itself, so it outlives its last binding, while the other records
// are emptied for reuse.
bool IsRecordZero(const VxTexture* t, const VxTextureSource* r) { return r == &t->sources[0]; }

// Drops the system images of records no binding keeps (owned textures).
void DropUnkeptImages(VxTexture* t) {
  // The record stays present and keeps its format after its image goes. ReadBack recognises record
  // 0 in that state and fills it again.
  for (auto& r : t->sources)
    if (r.present && r.image && !r.keepCount) VxImageDestroy(&r.image);
}

// The driver's handle goes first, then the counts this binding added at load time are taken back.
// Clearing the binding leaves a null driver, which is how a free slot is recognised.
void Unbind(VxTexture* t, VxTextureBinding* b) {
  b->driver->table->UnloadTexture(b->driver->context, &b->handle);
  VxTextureSource* r = b->source;
  if (r) {
    if (r->useCount) --r->useCount;
    if (b->keep && r->keepCount) --r->keepCount;
    if (!r->useCount && !IsRecordZero(t, r)) {
      VxImageDestroy(&r->image);
      *r = VxTextureSource{};
    }
  }
  *b = VxTextureBinding{};
}

uint32_t Clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// ---- system --------------------------------------------------------------------------------

int VxTextureSystemOpen() {
  if (g.opened) return 1;
  g.head = nullptr;
  for (const ChunkSet& c : kChunks) {
    if (!VxBioRegisterChunk(vxBIO_SIZE, c.id, c.size) ||
        !VxBioRegisterChunk(vxBIO_WRITE, c.id, c.write) ||
        !VxBioRegisterChunk(vxBIO_READ, c.id, c.read)) {
      // One failed registration undoes the whole set, so the system is either fully open or not
      // registered at all. The loop also covers entries that were not reached yet.
      for (const ChunkSet& u : kChunks) {
        VxBioUnregisterChunk(vxBIO_SIZE, u.id, u.size);
        VxBioUnregisterChunk(vxBIO_WRITE, u.id, u.write);
        VxBioUnregisterChunk(vxBIO_READ, u.id, u.read);
      }
      return 0;
    }
  }
  g.opened = 1;
  return 1;
}

int VxTextureSystemClose() {
  if (!g.opened) return 1;
  for (const ChunkSet& c : kChunks) {
    VxBioUnregisterChunk(vxBIO_SIZE, c.id, c.size);
    VxBioUnregisterChunk(vxBIO_WRITE, c.id, c.write);
    VxBioUnregisterChunk(vxBIO_READ, c.id, c.read);
  }
  // Textures still alive are their holders'; the list forgets them, as the next open would.
  g = State{};
  return 1;
}

// ---- textures ------------------------------------------------------------------------------

VxTexture* VxTextureCreateFromImage(VxImage* image) { return NewTexture(image, true); }

void VxTextureAddRef(VxTexture* texture) {
  if (texture) ++texture->refCount;
}

// The caller's pointer is cleared whether or not the texture dies; the result is 1 only when this
// was the last reference.
int VxTextureDestroy(VxTexture** texture) {
  if (!texture || !*texture) return 0;
  VxTexture* t = *texture;
  *texture = nullptr;
  if (t->refCount > 1) {
    --t->refCount;
    return 0;
  }
  if (t->prev)
    t->prev->next = t->next;
  else
    g.head = t->next;
  if (t->next) t->next->prev = t->prev;
  // Bindings go before the records because Unbind still changes the counts in them. Records it
  // empties are no longer present, so the next loop does not release them twice.
  for (auto& b : t->bindings)
    if (b.driver) Unbind(t, &b);
  for (auto& r : t->sources)
    if (r.present) VxImageDestroy(&r.image);
  if (t->name) VxMemFree(t->name);
  VxMemFree(t);
  return 1;
}

// The copy is made before the old name is freed, so a failure keeps the old name and a texture's
// own name may be passed in. Null removes the name; names of 65536 characters or more are refused.
int VxTextureSetName(VxTexture* texture, const char* name) {
  if (!texture) return 0;
  char* copy = nullptr;
  if (name) {
    size_t n = std::strlen(name);
    if (n >= 0x10000) return 0;
    copy = static_cast<char*>(VX_MEM_ALLOCATE(uint32_t(n + 1), "Texture name"));
    if (!copy) return 0;
    std::memcpy(copy, name, n + 1);
  }
  if (texture->name) VxMemFree(texture->name);
  texture->name = copy;
  return 1;
}

// The buffer must have room for vxPATH_MAX characters. An unnamed texture gives an empty string,
// not a failure.
int VxTextureGetName(const VxTexture* texture, char* buffer) {
  if (!texture || !buffer) return 0;
  VxStringCopyN(buffer, texture->name ? texture->name : "", vxPATH_MAX);
  return 1;
}

// Case is ignored, and of several textures with one name the newest is found. The result carries
// no new reference, so a caller that keeps it must add one.
int VxTextureFind(const char* name, VxTexture** out) {
  if (out) *out = nullptr;
  if (!name || !out) return 0;
  for (VxTexture* t = g.head; t; t = t->next) {
    if (t->name && !strcasecmp(t->name, name)) {
      *out = t;
      return 1;
    }
  }
  return 0;
}

// The result is 1 even when the callback stopped the walk early.
int VxTextureForAll(int (*callback)(VxTexture*, void*, void*), void* a, void* b) {
  VxWalkList(
      g.head, &VxTexture::next, [&](VxTexture* t) { return callback(t, a, b); },
      [](int answer) { return answer == vxWALK_STOP; });
  return 1;
}

VxTexture* VxTextureRead(const char* fileName) {
  if (!fileName) return nullptr;
  char title[vxPATH_MAX];
  if (!VxStringGetFileTitle(fileName, title, sizeof title)) {
    VxErrorReport("Cant read texture '%s'", fileName);
    return nullptr;
  }
  VxTexture* t;
  // The title is the key, not the path: a live texture of that name is shared with one more
  // reference and the file is not opened. Two paths that yield the same title therefore give the
  // same texture.
  if (VxTextureFind(title, &t)) {
    ++t->refCount;
    return t;
  }
  VxGFileDataStream* ds = nullptr;
  VxImage* image = nullptr;
  if (VxGFileDataStreamOpen(fileName, vxGFILE_LEVELS | vxGFILE_MASKS, &ds)) {
    VxGFileDataStreamLoadImage(ds, &image);
    VxGFileDataStreamDestroy(&ds);
  }
  t = image ? VxTextureCreateFromImage(image) : nullptr;
  // The texture has its own reference by now, so the local one is dropped on success and failure
  // alike.
  VxImageDestroy(&image);
  if (!t || !VxTextureSetName(t, title)) {
    VxTextureDestroy(&t);
    VxErrorReport("Cant read texture '%s'", fileName);
    return nullptr;
  }
  return t;
}

// Works on the texture's own image; copies already loaded to a driver are not reloaded. The level
// count is read back from the image because that is the number actually built.
int VxTextureBuildMipLevels(VxTexture* texture, uint32_t levelCount) {
  if (!texture || !texture->sources[0].image) return 0;
  if (!VxImageBuildMipLevels(texture->sources[0].image, levelCount)) return 0;
  texture->levelCount = texture->sources[0].image->levelCount;
  return 1;
}

// ---- dictionaries --------------------------------------------------------------------------

VxTextureDict* VxTextureDictCreate() {
  auto* d = static_cast<VxTextureDict*>(VX_MEM_ALLOCATE(sizeof(VxTextureDict), "Texture dict"));
  if (d) std::memset(d, 0, sizeof *d);
  return d;
}

// The dictionary takes its own reference, so the caller keeps the one it had. When the array
// cannot grow, the dictionary and the texture are left as they were.
int VxTextureDictAdd(VxTextureDict* dict, VxTexture* texture) {
  if (!dict || !texture) return 0;
  if (dict->count == dict->capacity) {
    // Bounds the byte count below 32 bits: the largest capacity reached is 16777248, about 134
    // million bytes with 8-byte pointers.
    if (dict->capacity > 0x1000000) return 0;
    uint32_t cap = dict->capacity + 32;
    void* p = VxMemReallocate(dict->textures, uint32_t(cap * sizeof(VxTexture*)), "tex ptrs array",
                              __FILE__, __LINE__);
    if (!p) return 0;
    dict->textures = static_cast<VxTexture**>(p);
    dict->capacity = cap;
  }
  dict->textures[dict->count++] = texture;
  ++texture->refCount;
  switch (dict->storageMode) {
    case 0:
    case 24:
    case 32:
      break;
    // Converts the texture's own image in place, so other holders of the texture see the 16-bit
    // pixels too. Alpha class 0 becomes 565, class 1 becomes 1555 and the rest 4444.
    case 16: {
      VxTextureSource& r = texture->sources[0];
      if (r.image && r.format.bitsPerPixel != 16 && !(r.image->flags & vxIMAGE_PASS_THROUGH)) {
        uint32_t index = texture->alphaClass == 0   ? vxPIXFMT_565
                         : texture->alphaClass == 1 ? vxPIXFMT_1555
                                                    : vxPIXFMT_4444;
        VxPixelFormat f;
        VxPixelFormatGetStandard(index, &f);
        // The record's format follows only a successful conversion, so it keeps matching the
        // pixels. A failed one leaves the image alone and the add still succeeds.
        if (VxImageConvert(r.image, &f, 0)) r.format = f;
      }
      break;
    }
    default:
      VxErrorReport("Strange texture dict storage mode set; ignoring");
      break;
  }
  return 1;
}

// Drops one reference per entry, so textures held elsewhere live on. The storage and JPEG settings
// stay and the dictionary can be filled again.
int VxTextureDictClear(VxTextureDict* dict) {
  if (!dict) return 0;
  for (uint32_t i = 0; i < dict->count; ++i) VxTextureDestroy(&dict->textures[i]);
  if (dict->textures) VxMemFree(dict->textures);
  dict->textures = nullptr;
  dict->count = dict->capacity = 0;
  return 1;
}

int VxTextureDictDestroy(VxTextureDict** dict) {
  if (!dict || !*dict) return 0;
  VxTextureDictClear(*dict);
  VxMemFree(*dict);
  *dict = nullptr;
  return 1;
}

// ---- drivers -------------------------------------------------------------------------------

namespace {

struct SizeRule {
  uint32_t lo, hi;
  bool ownSize;
  uint32_t wanted;  // the width a new copy gets
};

// A zero limit means none is set, and a reversed range collapses to its lower end. With a range of
// 64 to 256, a 512 image gets a wanted width of 256. In size mode 2 just that width fits;
// otherwise an existing copy of 64 to 256 does. The texture's width and its image's width can
// differ after a readback from a smaller driver copy.
SizeRule SizeRuleFor(const VxHLDriver* d, const VxTexture* t) {
  SizeRule s;
  s.lo = d->textureSizeRange[0] ? d->textureSizeRange[0] : 1;
  s.hi = d->textureSizeRange[1] ? d->textureSizeRange[1] : vxIMAGE_MAX_SIDE;
  if (s.hi < s.lo) s.hi = s.lo;
  s.ownSize = d->textureSizeMode == 2;
  uint32_t base = t->sources[0].image ? t->sources[0].image->width : t->width;
  s.wanted = Clamp(s.ownSize ? t->width : base, s.lo, s.hi);
  return s;
}

// Width alone is compared because textures are created from square images. A record whose image
// was dropped never fits, as it has no pixels left to load.
bool Fits(const VxTextureSource& r, const VxPixelFormat& f, const SizeRule& s) {
  if (!r.present || !r.image || !VxPixelFormatEqual(&r.format, &f)) return false;
  uint32_t w = r.image->width;
  return s.ownSize ? w == s.wanted : w >= s.lo && w <= s.hi;
}

VxTextureSource* FindRecord(VxTexture* t, const VxPixelFormat& f, const SizeRule& s) {
  for (auto& r : t->sources)
    if (Fits(r, f, s)) return &r;
  return nullptr;
}

// Starts at 1, since record 0 is reserved for the texture's own image.
VxTextureSource* FreeRecord(VxTexture* t) {
  for (uint32_t i = 1; i < vxTEXTURE_SOURCES; ++i)
    if (!t->sources[i].present) return &t->sources[i];
  return nullptr;
}

// In each successful case the caller gets one reference to release, also when the base itself can
// serve and is shared. Otherwise the base is not modified: resizing and converting work on a new
// image.
VxImage* MakeCopy(VxImage* base, const VxPixelFormat& f, uint32_t size) {
  VxImage* copy = nullptr;
  if (size != base->width) {
    if (!VxImageResize(base, size, size, &copy)) return nullptr;
    if (!VxPixelFormatEqual(&copy->format, &f) && !VxImageConvert(copy, &f, 0))
      VxImageDestroy(&copy);
  } else if (!VxPixelFormatEqual(&base->format, &f)) {
    if (!VxImageConvertCopy(base, &copy, &f, 0)) copy = nullptr;
  } else {
    copy = base;
    VxImageAddRef(copy);
  }
  return copy;
}

}  // namespace

// Loading again to the same driver returns the existing handle and adds no count, so a single
// unload ends it. 0 means failure, which includes no free binding slot, no free record and a
// texture owned by another driver.
VxDriverHandle VxTextureLoadToDriver(VxHLDriver* driver, VxTexture* t) {
  if (!driver || !t) return 0;
  for (auto& b : t->bindings)
    if (b.driver == driver) return b.handle;
  if (t->owner && t->owner != driver) return 0;
  VxTextureBinding* slot = nullptr;
  for (auto& b : t->bindings)
    if (!b.driver) {
      slot = &b;
      break;
    }
  if (!slot) return 0;
  // Usage values outside 1 to 5 are treated as plain, which also keeps the table index in range.
  uint32_t usage = t->usage >= 1 && t->usage <= 5 ? t->usage : vxTEXUSAGE_PLAIN;
  uint32_t flags = kUsageFlags[usage - 1];
  if (!VxFormatTableEnsure(driver)) return 0;
  uint32_t mode = VxFormatSearchMode(driver);
  VxTextureSource& src = t->sources[0];
  VxTextureLoadDesc desc{};
  desc.size = vxTEXTURE_LOAD_DESC_SIZE;
  VxTextureSource* record = nullptr;
  bool made = false;

  if (usage == vxTEXUSAGE_OPAQUE_DATA) {
    // Flag bit 0 means an empty texture to the driver: the data go by the file pointer.
    if (!src.present || !src.image || !src.image->levelCount ||
        !VxFormatFindExact(driver, &src.format, mode))
      return 0;
    flags = 0;
    record = &src;
    desc.width = t->width;
    desc.height = t->height;
    desc.format = src.format;
    desc.fileData = src.image->levels[0]->data;
  } else {
    if (!src.present || !src.image) return 0;
    SizeRule rule = SizeRuleFor(driver, t);
    bool exact = VxFormatFindExact(driver, &src.format, mode) != 0;
    // The source's own format is tried first, as it needs no conversion when the device accepts
    // it.
    if (exact) record = FindRecord(t, src.format, rule);
    VxPixelFormat first{}, f{};
    bool haveFirst = false;
    uint32_t group = t->alphaClass >= 0 && t->alphaClass <= 3 ? uint32_t(t->alphaClass) : 2;
    // Walks the accepted formats from best to worst until an existing record fits one of them.
    // Reusing a less preferred copy thus wins over making a new one; the first format is
    // remembered in case none fits.
    for (int ok = VxFormatFirst(driver, group, mode, &f); ok; ok = VxFormatNext(driver, &f)) {
      if (!haveFirst) {
        first = f;
        haveFirst = true;
      }
      if (!record) record = FindRecord(t, f, rule);
      if (record) break;
    }
    if (!record) {
      if (!exact && !haveFirst) return 0;
      // A new copy keeps the source's format if the device takes it and otherwise uses the best of
      // the walk. A 4444 image of alpha class 2, on a device with just 8888 and 565, is converted
      // to 8888.
      VxPixelFormat target = exact ? src.format : first;
      record = FreeRecord(t);
      if (!record) return 0;
      VxImage* copy = MakeCopy(src.image, target, rule.wanted);
      if (!copy) return 0;
      *record = VxTextureSource{};
      record->present = 1;
      record->format = target;
      record->image = copy;
      made = true;
    }
    VxImage* img = record->image;
    desc.width = img->width;
    desc.height = img->height;
    desc.format = record->format;
    desc.levelCount =
        img->levelCount < vxTEXTURE_LOAD_MAX_LEVELS ? img->levelCount : vxTEXTURE_LOAD_MAX_LEVELS;
    for (uint32_t i = 0; i < desc.levelCount; ++i) desc.levels[i] = img->levels[i]->data;
  }
  desc.flags = flags;
  VxDriverHandle handle = 0;
  uint32_t result = driver->table->LoadTexture(driver->context, &handle, &desc);
  if (result != vxTEXLOAD_OK && result != vxTEXLOAD_OK_TOO) {
    // A record made for this call is undone, but one that was found must stay because it may serve
    // another driver.
    if (made) {
      VxImageDestroy(&record->image);
      *record = VxTextureSource{};
    }
    return 0;
  }
  // A kept image is protected from DropUnkeptImages by the record's keep count until the binding
  // goes.
  bool keep = (flags & 2) && !(flags & 4);
  *slot = VxTextureBinding{driver, handle, keep ? 1u : 0u, flags, record};
  ++record->useCount;
  if (keep) ++record->keepCount;
  // The record stays present without an image and holds its place until its last use ends.
  // FindRecord then passes over it, so another driver needs a copy of its own.
  if (made && !keep) VxImageDestroy(&record->image);  // the driver has its own pixels
  // For an owned texture even record 0 may lose its image here, which leaves the driver's copy as
  // the sole one.
  if (t->owner) DropUnkeptImages(t);
  return handle;
}

namespace {

// An owned texture's pixels may live in its driver only; before that copy goes they are read
// back into the texture's own image, so that a later load (after a device restart) has them.
// A driver that cannot show them leaves a blank image of the texture's size: the pixels are
// lost (reported), but the texture still loads again.
void ReadBack(VxTexture* t, VxTextureBinding* b) {
  VxTextureSource& src = t->sources[0];
  // Applies only when the owner's copy is all that is left; with a system image still present
  // there is nothing to recover.
  if (t->owner != b->driver || !src.present || src.image) return;
  VxHLDriverFuncTable* table = b->driver->table;
  VxDriverContext ctx = b->driver->context;
  uint32_t levels = t->levelCount < vxIMAGE_MAX_LEVELS ? t->levelCount : vxIMAGE_MAX_LEVELS;
  VxImage* img = nullptr;
  bool ok = levels > 0;
  for (uint32_t level = 0; ok && level < levels; ++level) {
    VxTextureLockInfo info{};
    if (table->LockTexture(ctx, b->handle, vxTEXLOCK_READ, level, &info) != vxTEXLOCK_OK) {
      ok = false;
      break;
    }
    // Level 0 decides the size and format of the new image, and later levels are checked against
    // it.
    if (level == 0 && info.width && info.height) {
      img = VxImageCreate(info.width, info.height, levels, &info.format);
      // A driver copy smaller than the texture has fewer levels: read those the image holds.
      if (img) levels = std::min(levels, img->levelCount);
    }
    // Sides are halved per level but never go below 1: an 8 by 2 image has a level 2 of 2 by 1.
    // The driver's pitch may exceed the row length, so rows are copied one at a time and packed
    // tightly.
    uint32_t bpp = img ? VxPixelFormatBytesPerPixel(&img->format) : 0;
    uint32_t w = img ? img->width >> level : 0, h = img ? img->height >> level : 0;
    ok = img && info.pixels && info.width == (w ? w : 1) && info.height == (h ? h : 1) &&
         VxPixelFormatEqual(&info.format, &img->format) && info.pitch >= bpp * info.width;
    for (uint32_t row = 0; ok && row < info.height; ++row)
      std::memcpy(img->levels[level]->data + size_t(row) * bpp * info.width,
                  info.pixels + size_t(row) * info.pitch, size_t(bpp) * info.width);
    // Reached for each level that was locked, also when its checks failed, so no lock is left
    // behind.
    table->UnlockTexture(ctx, b->handle);
  }
  if (!ok || !img) {
    VxImageDestroy(&img);
    VxErrorReport("Texture '%s': pixels lost with the driver's copy", t->name ? t->name : "");
    img = VxImageCreate(t->width, t->height, levels ? levels : 1, &src.format);
    if (!img) return;
  }
  // The record takes the format the driver delivered, so later loads start from that one and not
  // from the original.
  src.format = img->format;
  src.image = img;
}

}  // namespace

int VxTextureUnloadFromDriver(VxHLDriver* driver, VxTexture* texture) {
  if (!driver || !texture) return 0;
  for (auto& b : texture->bindings) {
    if (b.driver != driver) continue;
    // Must come before Unbind, which releases the handle the readback locks.
    ReadBack(texture, &b);
    Unbind(texture, &b);
  }
  return 1;
}

// An owner is set once: repeating it succeeds, changing it fails, and so does a texture bound to
// any other driver. If it is already loaded its spare images go now, otherwise at the next load.
int VxTextureSetDriver(VxTexture* texture, VxHLDriver* driver) {
  if (!texture || !driver) return 0;
  if (texture->owner == driver) return 1;
  if (texture->owner) return 0;
  bool bound = false;
  for (auto& b : texture->bindings) {
    if (b.driver && b.driver != driver) return 0;
    if (b.driver == driver) bound = true;
  }
  texture->owner = driver;
  if (bound) DropUnkeptImages(texture);
  return 1;
}

int VxTextureLock(VxTexture* t, uint32_t level, uint32_t flags, VxTextureLockDesc* out) {
  if (!t || !out || t->lockState != vxTEXLOCK_NONE) return 0;
  VxTextureBinding* bound = nullptr;
  uint32_t bindings = 0;
  for (auto& b : t->bindings)
    if (b.driver) {
      bound = &b;
      ++bindings;
    }
  // With two or more bindings there is no single driver copy to lock, so the call is refused.
  if (bindings > 1 || level >= t->levelCount) return 0;
  VxImage* img = t->sources[0].image;
  // Writing goes to the driver's copy when there is one. Reading prefers the system image and asks
  // the driver only when that image is gone.
  if (bound && ((flags & vxTEXLOCKF_WRITE) || !img)) {
    uint32_t access = ((flags & vxTEXLOCKF_READ) ? uint32_t(vxTEXLOCK_READ) : 0u) +
                      ((flags & vxTEXLOCKF_WRITE) ? uint32_t(vxTEXLOCK_WRITE) : 0u) +
                      ((flags & vxTEXLOCKF_PASS) ? uint32_t(vxTEXLOCK_PASS) : 0u);
    VxTextureLockInfo info{};
    if (bound->driver->table->LockTexture(bound->driver->context, bound->handle, access, level,
                                          &info) != vxTEXLOCK_OK)
      return 0;
    *out = VxTextureLockDesc{info.format, level, info.height, info.width, info.pitch, info.pixels};
    t->lockState = vxTEXLOCK_DRIVER;
    t->lockTarget = bound;
  } else {
    // Pass-through images are refused here. For others the rows are tightly packed, so a 128-wide
    // 16-bit image has a pitch of 128 bytes at level 1.
    if (!img || level >= img->levelCount || (img->flags & vxIMAGE_PASS_THROUGH)) return 0;
    uint32_t w = img->width >> level, h = img->height >> level;
    uint32_t bpp = VxPixelFormatBytesPerPixel(&img->format);
    *out = VxTextureLockDesc{img->format, level, h, w, bpp * w, img->levels[level]->data};
    t->lockState = vxTEXLOCK_IMAGE;
    // The target is a source record here but a binding for a driver lock, so lockState must be
    // checked before it is cast.
    t->lockTarget = &t->sources[0];
  }
  t->lockFlags = flags;
  t->lockLevel = level;
  return 1;
}

// A binding released during the lock has a null driver and is not called. Unlocking a texture that
// is not locked succeeds.
int VxTextureUnlock(VxTexture* t) {
  if (!t) return 0;
  if (t->lockState == vxTEXLOCK_DRIVER) {
    auto* b = static_cast<VxTextureBinding*>(t->lockTarget);
    if (b && b->driver) b->driver->table->UnlockTexture(b->driver->context, b->handle);
  }
  t->lockState = vxTEXLOCK_NONE;
  t->lockTarget = nullptr;
  return 1;
}

// ---- chunk 3 -------------------------------------------------------------------------------

namespace {

const char* NameOf(const VxTexture* t) { return t->name ? t->name : ""; }

// Empty blobs are refused because a zero word in the size position announces an image chunk
// instead of JPEG levels.
int WriteBlob(VxStream* s, const uint8_t* data, uint32_t size) {
  return size && VxStreamWriteU32(s, size) && VxStreamWrite(s, data, size);
}

// The bytes of a whole file found on the search folders.
int ReadWholeFile(const char* name, VxByteBuffer* out) {
  VxStream* f = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, const_cast<char*>(name));
  if (!f) return 0;
  int ok = VxStreamReadRest(f, out);
  VxStreamClose(f, nullptr);
  return ok && out->size;
}

// The texture's own JPEG files copied as blobs: levels, then masks when the image has alpha.
int WriteKeptJpegFiles(VxStream* s, const VxTexture* t, const VxImage* img) {
  if (!t->name) return 0;
  char file[vxPATH_MAX] = {};
  bool found = false;
  // Formats are tried from the last registered to the first, and the first file that exists
  // decides. If that is not a .jpg the result is 0 and the caller encodes the image instead.
  for (uint32_t i = VxGraphicsFormatCount(); i-- > 0 && !found;) {
    const VxGraphicsFormat* f = VxGraphicsFormatGet(i);
    if (!f) continue;
    std::snprintf(file, sizeof file, "%s%s", t->name, f->extension);
    found = VxPathFileExistsInPaths(file);
    if (found && strcasecmp(f->extension, ".jpg")) return 0;
  }
  if (!found) return 0;
  bool alpha = img->format.alphaMask != 0;
  for (int pass = 0; pass < (alpha ? 2 : 1); ++pass) {
    if (pass == 1 && !VxStreamWriteU32(s, vxTEXCHUNK_ALPHA_MARK)) return 0;
    for (uint32_t level = 0; level < img->levelCount; ++level) {
      char name[vxPATH_MAX];
      // Level 0 uses the plain file name and later levels a numbered one; the second pass turns
      // each into its mask name. One missing file fails the whole set.
      if (level == 0)
        VxStringCopyN(name, file, sizeof name);
      else if (!VxStringMakeNumberedName(file, int32_t(level), name, sizeof name))
        return 0;
      if (pass == 1 && !VxStringMakeMaskName(name)) return 0;
      VxByteBuffer bytes{};
      int ok = ReadWholeFile(name, &bytes) && WriteBlob(s, bytes.data, bytes.size);
      VxByteBufferFree(&bytes);
      if (!ok) return 0;
    }
  }
  return VxStreamWriteU32(s, vxTEXCHUNK_END_MARK);
}

// Every level of the image encoded as ".jpg" into memory, one blob each.
int WriteEncodedLevels(VxStream* s, VxImage* img) {
  VxStream* streams[vxIMAGE_MAX_LEVELS] = {};
  uint32_t n = img->levelCount;
  int ok = 1;
  for (uint32_t i = 0; i < n && ok; ++i)
    ok = (streams[i] = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr)) != nullptr;
  if (ok) ok = VxImageSaveLevelsAs(n, streams, img, ".jpg");
  // Streams are closed and their memory freed even after a failure; just the writing stops.
  for (uint32_t i = 0; i < n; ++i) {
    if (!streams[i]) continue;
    VxStreamMemory m{};
    VxStreamClose(streams[i], &m);
    if (ok) ok = WriteBlob(s, static_cast<uint8_t*>(m.data), m.length);
    if (m.data) VxMemFree(m.data);
  }
  return ok;
}

int WriteJpegForm(VxStream* s, const VxTexture* t, uint32_t flags) {
  VxImage* img = t->sources[0].image;
  if (!img) return 0;
  if (flags & vxTEXCHUNK_KEEP_JPEG_FILE) {
    // Only the blobs go to a scratch stream first, so that a missing file falls back cleanly.
    VxStream* scratch = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
    if (!scratch) return 0;
    int kept = WriteKeptJpegFiles(scratch, t, img);
    VxStreamMemory m{};
    VxStreamClose(scratch, &m);
    int ok = kept && VxStreamWrite(s, m.data, m.length);
    if (m.data) VxMemFree(m.data);
    // Once all files were gathered this result is final. A failed write may have left bytes in the
    // stream, so the encoded form cannot follow it; with kept at 0 nothing has reached the stream
    // yet.
    if (kept) return ok;
  }
  if (!WriteEncodedLevels(s, img)) return 0;
  // JPEG carries no alpha, so the channel is expanded into an image of its own and its levels
  // follow the alpha mark.
  if (img->format.alphaMask) {
    VxPixelFormat f8888;
    VxPixelFormatGetStandard(vxPIXFMT_8888, &f8888);
    VxImage* alpha = nullptr;
    if (!VxImageExpandChannel(img, &alpha, &f8888)) return 0;
    int ok = VxStreamWriteU32(s, vxTEXCHUNK_ALPHA_MARK) && WriteEncodedLevels(s, alpha);
    VxImageDestroy(&alpha);
    if (!ok) return 0;
  }
  return VxStreamWriteU32(s, vxTEXCHUNK_END_MARK);
}

bool UsesJpeg(uint32_t flags) {
  return (flags & vxTEXCHUNK_JPEG) && VxGraphicsFormatIsRegistered(".jpg");
}

// The layout is name chunk, alpha class, then a form word. Zero means an image chunk follows; in
// the JPEG form that word is already the first blob's size.
int WriteTexturePayload(VxStream* s, VxTexture* t, uint32_t flags) {
  if (!VxBioWriteChunk(s, vxCHUNK_STRING, const_cast<char*>(NameOf(t)), nullptr) ||
      !VxStreamWriteU32(s, uint32_t(t->alphaClass)))
    return 0;
  if (UsesJpeg(flags)) return WriteJpegForm(s, t, flags);
  return t->sources[0].image && VxStreamWriteU32(s, 0) &&
         VxBioWriteChunk(s, vxIMAGE_CHUNK_ID, t->sources[0].image, nullptr);
}

// Reads one blob's bytes (the size word already read) in 4096-byte pieces.
int ReadBlob(VxStream* s, uint32_t size, VxByteBuffer* out) {
  // The size is checked against the limit and the stream before anything is read. The buffer then
  // grows with the data that arrives: 10000 bytes come as 4096, 4096 and 1808. A failure can leave
  // part of them in the buffer, which the caller frees.
  if (!size || size > kMaxBlobBytes || !VxStreamMemoryHolds(s, size)) return 0;
  VxByteReader r = VxStreamByteReader(s);
  uint8_t piece[4096];
  for (uint32_t done = 0; done < size;) {
    uint32_t n = size - done < sizeof piece ? size - done : uint32_t(sizeof piece);
    if (!r.read(r.context, piece, n) || !VxByteBufferAppend(out, piece, n)) return 0;
    done += n;
  }
  return 1;
}

// The word passed in is the first one, already taken from the stream by the caller. Each word is
// an end mark, an alpha mark or the size of the blob behind it; colour levels come first, and the
// alpha mark may appear once.
int ReadJpegForm(VxStream* s, uint32_t word, VxImage** out) {
  VxByteBuffer colour[vxIMAGE_MAX_LEVELS] = {}, alpha[vxIMAGE_MAX_LEVELS] = {};
  uint32_t colours = 0, alphas = 0;
  bool inAlpha = false, ok = true;
  for (;;) {
    if (word == vxTEXCHUNK_END_MARK) break;
    if (word == vxTEXCHUNK_ALPHA_MARK) {
      if (inAlpha) {
        ok = false;
        break;
      }
      inAlpha = true;
    } else {
      uint32_t& n = inAlpha ? alphas : colours;
      VxByteBuffer* set = inAlpha ? alpha : colour;
      if (n >= vxIMAGE_MAX_LEVELS || !ReadBlob(s, word, &set[n])) {
        ok = false;
        break;
      }
      ++n;
    }
    if (!VxStreamReadU32(s, &word)) {
      ok = false;
      break;
    }
  }
  // At least one colour level is required, and an alpha section must have exactly as many levels.
  // An alpha mark with no blobs after it is therefore an error.
  if (ok && (!colours || (inAlpha && alphas != colours))) ok = false;
  if (!ok) VxErrorReport("Texture chunk: bad JPEG levels");
  VxImage* image = nullptr;
  if (ok) {
    VxGFile images[vxIMAGE_MAX_LEVELS] = {}, masks[vxIMAGE_MAX_LEVELS] = {};
    for (uint32_t i = 0; i < colours; ++i) {
      std::snprintf(images[i].name, sizeof images[i].name, "level%u.jpg", i);
      // The in-memory files point into the blob buffers, so those are freed only after the data
      // stream has been loaded and destroyed.
      images[i].bytes = {colour[i].data, colour[i].size};
      if (inAlpha) {
        std::snprintf(masks[i].name, sizeof masks[i].name, "level%u.jpm", i);
        masks[i].bytes = {alpha[i].data, alpha[i].size};
      }
    }
    VxGFileDataStream* ds = nullptr;
    if (VxGFileDataStreamCreate(images, inAlpha ? masks : nullptr, colours, &ds)) {
      VxGFileDataStreamLoadImage(ds, &image);
      VxGFileDataStreamDestroy(&ds);
    }
  }
  // Runs on both outcomes and covers all slots, including a blob that was read only in part.
  for (auto& b : colour) VxByteBufferFree(&b);
  for (auto& b : alpha) VxByteBufferFree(&b);
  *out = image;
  return image ? 1 : 0;
}

}  // namespace

// The size must equal what VxTextureChunkWrite produces for the same flags: the name chunk, 4
// bytes of alpha class and the chosen form. A null argument means no flags.
int32_t VxTextureChunkSize(void* target, void* object, void* argument) {
  auto* t = static_cast<VxTexture*>(object);
  if (!target || !t) return 0;
  uint32_t flags = argument ? *static_cast<uint32_t*>(argument) : 0;
  uint32_t name = 0;
  if (!VxBioGetChunkSize(&name, vxCHUNK_STRING, const_cast<char*>(NameOf(t)), nullptr)) return 0;
  uint64_t size = uint64_t(name) + 4;
  if (UsesJpeg(flags)) {
    // The length of JPEG data is known only once it is encoded, so the form is written to memory,
    // measured and thrown away. Writing the chunk encodes it again.
    VxStream* m = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
    if (!m) return 0;
    int ok = WriteJpegForm(m, t, flags);
    VxStreamMemory bytes{};
    VxStreamClose(m, &bytes);
    if (bytes.data) VxMemFree(bytes.data);
    if (!ok) return 0;
    size += bytes.length;
  } else {
    uint32_t image = 0;
    if (!t->sources[0].image ||
        !VxBioGetChunkSize(&image, vxIMAGE_CHUNK_ID, t->sources[0].image, nullptr))
      return 0;
    size += 4 + uint64_t(image);
  }
  // The sum is kept in 64 bits, so an oversized total is caught here and does not wrap.
  if (size > 0xFFFFFFF0u) return 0;
  *static_cast<uint32_t*>(target) = uint32_t(size);
  return 1;
}

int32_t VxTextureChunkWrite(void* target, void* object, void* argument) {
  auto* t = static_cast<VxTexture*>(object);
  if (!target || !t) return 0;
  uint32_t flags = argument ? *static_cast<uint32_t*>(argument) : 0;
  return WriteTexturePayload(static_cast<VxStream*>(target), t, flags);
}

// On success the caller owns the one reference of the new texture; on failure the output stays
// null.
int32_t VxTextureChunkRead(void* target, void* object, void* argument) {
  (void)argument;
  auto* s = static_cast<VxStream*>(target);
  auto** out = static_cast<VxTexture**>(object);
  if (!s || !out) return 0;
  *out = nullptr;
  char name[vxPATH_MAX] = {};
  uint32_t cap = sizeof name, alphaClass, form;
  if (!VxBioReadChunk(s, vxCHUNK_STRING, name, &cap) || !VxStreamReadU32(s, &alphaClass) ||
      !VxStreamReadU32(s, &form)) {
    VxErrorReport("Texture chunk: truncated header");
    return 0;
  }
  if (alphaClass > 3) {
    VxErrorReport("Texture chunk: alpha class %u", alphaClass);
    return 0;
  }
  VxImage* image = nullptr;
  if (form) {
    if (!VxGraphicsFormatIsRegistered(".jpg")) {
      VxErrorReport("Need jpeg support to read this texture dictionary");
      return 0;
    }
    if (!ReadJpegForm(s, form, &image)) return 0;
  } else if (!VxBioReadChunk(s, vxIMAGE_CHUNK_ID, &image, nullptr)) {
    return 0;
  }
  // The alpha class comes from the chunk, so the pixels are not classified again.
  VxTexture* t = NewTexture(image, false);
  VxImageDestroy(&image);
  if (!t) {
    VxErrorReport("Texture chunk: '%s' is not a square image", name);
    return 0;
  }
  t->alphaClass = int32_t(alphaClass);
  if (!VxTextureSetName(t, name)) {
    VxTextureDestroy(&t);
    return 0;
  }
  *out = t;
  return 1;
}

// ---- chunk 4 -------------------------------------------------------------------------------

namespace {

// Besides building the flags this passes the quality, limited to 0 to 100, to the compression
// setter. Sizing and writing both call it, so they encode with the same quality and the sizes
// agree.
uint32_t DictFlags(const VxTextureDict* d) {
  if (d->compressionSetter) {
    int32_t q = d->jpegQuality < 0 ? 0 : d->jpegQuality > 100 ? 100 : d->jpegQuality;
    d->compressionSetter(q);
  }
  return (d->jpegFlag == 1 ? vxTEXCHUNK_JPEG : 0u) |
         (d->keepFile == 1 ? vxTEXCHUNK_KEEP_JPEG_FILE : 0u);
}

}  // namespace

int32_t VxTextureDictChunkSize(void* target, void* object, void*) {
  auto* d = static_cast<VxTextureDict*>(object);
  if (!target || !d) return 0;
  uint32_t flags = DictFlags(d);
  uint64_t size = 4;
  for (uint32_t i = 0; i < d->count; ++i) {
    uint32_t n;
    if (!VxBioGetChunkSize(&n, vxTEXTURE_CHUNK_ID, d->textures[i], &flags)) return 0;
    size += n;
  }
  if (size > 0xFFFFFFF0u) return 0;
  *static_cast<uint32_t*>(target) = uint32_t(size);
  return 1;
}

int32_t VxTextureDictChunkWrite(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* d = static_cast<VxTextureDict*>(object);
  if (!s || !d) return 0;
  uint32_t flags = DictFlags(d);
  if (!VxStreamWriteU32(s, d->count)) return 0;
  for (uint32_t i = 0; i < d->count; ++i)
    if (!VxBioWriteChunk(s, vxTEXTURE_CHUNK_ID, d->textures[i], &flags)) return 0;
  return 1;
}

int32_t VxTextureDictChunkRead(void* target, void* object, void*) {
  auto* s = static_cast<VxStream*>(target);
  auto* d = static_cast<VxTextureDict*>(object);
  if (!s || !d) return 0;
  uint32_t count;
  if (!VxStreamReadU32(s, &count)) return 0;
  // A texture chunk needs at least its header, so a count whose headers cannot fit in the stream
  // is refused before the loop.
  if (count > kMaxDictTextures || !VxStreamMemoryHolds(s, uint64_t(count) * vxBIO_HEADER_SIZE)) {
    VxErrorReport("Texture dictionary chunk: %u textures", count);
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Each texture chunk is read from its header and left at its end, whatever its reader
    // took, so that a texture that fails is skipped and the next one is found.
    uint32_t start, id, size;
    // The header is read ahead to learn where the chunk ends, then the stream goes back so that
    // the chunk reader sees it again. The size includes the header, and its bound keeps the end
    // within a signed offset: from 100 the largest is 0x7FFFFF9B.
    if (!VxStreamTell(s, &start) || !VxStreamReadU32(s, &id) || !VxStreamReadU32(s, &size) ||
        id != vxTEXTURE_CHUNK_ID || size < vxBIO_HEADER_SIZE ||
        !VxStreamMemoryHolds(s, uint64_t(size) - vxBIO_HEADER_SIZE) || size > 0x7FFFFFFFu - start ||
        !VxStreamSeek(s, int32_t(start), 0)) {
      VxErrorReport("Texture dictionary chunk: bad texture chunk %u", i);
      // Textures added before the bad chunk stay in the dictionary.
      return 0;
    }
    VxTexture* t = nullptr;
    // Adding takes a second reference and the destroy below drops the reader's, so the dictionary
    // is left as the holder. If the add failed, the same destroy frees the texture.
    if (VxBioReadChunk(s, vxTEXTURE_CHUNK_ID, &t, nullptr) && t) VxTextureDictAdd(d, t);
    VxTextureDestroy(&t);
    if (!VxStreamSeek(s, int32_t(start + size), 0)) return 0;
  }
  return 1;
}
