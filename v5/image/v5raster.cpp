/*
 * The code collects an image description one property at a time in a factory, then turns it into a
 * raster with its own or borrowed pixel memory. Create fills in defaults if the description
 * changed since the last validation, checks sizes, obtains the pixels and finally attaches an
 * image-process facade. The raster hands out its memory through Lock and passes fills and copies
 * to that facade. A helper wraps the factory for the common case of width, height and format, and
 * a scope guard pairs each successful lock with one unlock.
 */
#include "v5/image/v5raster.h"

#include <cstring>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"
#include "v5/image/v5imageproc.h"

namespace {

// Palette chains are at most this long; a longer one is refused rather than walked.
constexpr int kMaxPaletteChain = 16;

// Starts empty; the factory, a friend, writes the private fields directly and hands the raster out
// only when it is complete.
class CVxRaster final : public V5RefCounted<CVxRaster, V5Face<IVxRaster, IID_IVxRaster>> {
 public:
  // Also runs for a raster that Create gives up half-built, so each member may still be null.
  // Borrowed pixel memory is left to its owner.
  ~CVxRaster() {
    if (facade_) facade_->Release();
    if (owns_ && pixels_) V5MemoryFree(pixels_);
    if (palette_) palette_->Release();
  }

  uint32_t GetWidth() override { return width_; }
  uint32_t GetHeight() override { return height_; }
  V5RasterFormat GetFormat() override { return format_; }

  V5Result Lock(uint32_t, uint8_t** pixels, uint32_t* pitch) override {
    if (!pixels || !pitch) return V5_E_FAIL;
    *pixels = pixels_;
    *pitch = pitch_;
    return 0;
  }
  V5Result Unlock() override { return 0; }

  // Needs no null test of the facade: Create returns a raster only after setting it.
  V5Result Fill(const V5RasterRect* rect, const uint32_t* colour) override {
    return facade_->Fill(this, rect, colour);
  }
  V5Result Blit(const V5RasterRect* destinationRect, IVxRaster* source,
                const V5RasterRect* sourceRect) override {
    return facade_->BlitRect(this, destinationRect, source, sourceRect);
  }

  V5Result SetProperty(uint32_t id, uintptr_t value) override {
    switch (id) {
      case V5_RASTER_PROP_PITCH:
        // Only external memory can be laid out anew, and never with rows shorter than the
        // pixels they hold.
        if (owns_ || value > UINT32_MAX || value < V5RasterRowBytes(Depth(), width_))
          return V5_E_FAIL;
        // A 24-bit raster 5 pixels wide needs at least 15 bytes a row, so 15 is accepted here
        // although the pitch rule would give 16.
        pitch_ = static_cast<uint32_t>(value);
        return 0;
      case V5_RASTER_PROP_PALETTE:
        return SetPalette(reinterpret_cast<IVxRaster*>(value));
      // The pitch and height stay as they were, so the new block must hold height x pitch bytes
      // and outlive its use here. An owned block is freed, which ends the life of addresses from
      // earlier locks; from then on the pitch may be changed.
      case V5_RASTER_PROP_MEMORY:
        if (!value) return V5_E_FAIL;
        if (owns_ && pixels_) V5MemoryFree(pixels_);
        pixels_ = reinterpret_cast<uint8_t*>(value);
        owns_ = false;
        return 0;
      case V5_RASTER_PROP_COLOUR_KEY:
        if (value > UINT32_MAX) return V5_E_FAIL;
        key_ = static_cast<uint32_t>(value);
        hasKey_ = true;
        return 0;
      default:
        return V5_E_FAIL;
    }
  }

  V5Result GetProperty(uint32_t id, uintptr_t* value) override {
    if (!value) return V5_E_FAIL;
    switch (id) {
      case V5_RASTER_PROP_KIND:
        *value = kind_;
        return 0;
      case V5_RASTER_PROP_WIDTH:
        *value = width_;
        return 0;
      case V5_RASTER_PROP_HEIGHT:
        *value = height_;
        return 0;
      case V5_RASTER_PROP_FORMAT:
        *value = format_;
        return 0;
      case V5_RASTER_PROP_KIND2:
        *value = kind2_;
        return 0;
      case V5_RASTER_PROP_PITCH:
        *value = pitch_;
        return 0;
      // The palette comes back as a borrowed address without a new reference; a caller that keeps
      // it must add its own.
      case V5_RASTER_PROP_PALETTE:
        *value = reinterpret_cast<uintptr_t>(palette_);
        return 0;
      case V5_RASTER_PROP_MEMORY:
        *value = reinterpret_cast<uintptr_t>(pixels_);
        return 0;
      case V5_RASTER_PROP_COLOUR_KEY:
        if (!hasKey_) return 1;
        *value = key_;
        return 0;
      default:
        return V5_E_FAIL;
    }
  }

 private:
  friend class CVxRasterCreate;

  uint32_t Depth() const { return V5RasterFormatDepth(format_); }

  // Null detaches the current palette and fails if there is none. On any refusal the old palette
  // stays attached.
  V5Result SetPalette(IVxRaster* palette) {
    if (!palette) {
      if (!palette_) return V5_E_FAIL;
      palette_->Release();
      palette_ = nullptr;
      return 0;
    }
    uintptr_t kind = 0;
    if (palette->GetProperty(V5_RASTER_PROP_KIND, &kind) < 0 || kind != V5_RASTER_KIND_PALETTE ||
        palette->GetHeight() > 1)
      return V5_E_FAIL;
    // A raster that reaches this one through its palettes would keep it alive forever.
    IVxRaster* link = palette;
    // Sixteen linked palettes pass, with i running from 0 to 15; a seventeenth is met at i = 16
    // and refused. The limit also ends a walk through a loop that does not include this raster.
    for (int i = 0; link; ++i) {
      if (link == this || i == kMaxPaletteChain) return V5_E_FAIL;
      uintptr_t next = 0;
      if (link->GetProperty(V5_RASTER_PROP_PALETTE, &next) < 0) break;
      link = reinterpret_cast<IVxRaster*>(next);
    }
    // The new reference is taken before the old one is dropped, so setting the same palette again
    // cannot destroy it in between.
    palette->AddRef();
    if (palette_) palette_->Release();
    palette_ = palette;
    return 0;
  }

  IVxImageProc* facade_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  V5RasterFormat format_ = 0;
  uint32_t key_ = 0;
  // Kept apart from the key because 0 is a valid key value.
  bool hasKey_ = false;
  uint8_t kind_ = 0;
  uint8_t kind2_ = 0;
  uint32_t pitch_ = 0;
  uint8_t* pixels_ = nullptr;
  bool owns_ = false;
  IVxRaster* palette_ = nullptr;
};

// The description survives Create, so one factory can make several rasters alike. If external
// memory is set, they all share it.
class CVxRasterCreate final
    : public V5RefCounted<CVxRasterCreate, V5Face<IVxRasterCreate, IID_IVxRasterCreate>> {
 public:
  // Defaults are written into the description itself, so GetProperty reports them afterwards. The
  // palette case must come first: a palette with width 16 and no height becomes 256 x 1, while a
  // plain image 640 wide with no height becomes 128 x 128.
  V5Result Validate() override {
    if (format_ == 0) format_ = V5_RASTER_ARGB32;
    if (kind2_ == 0) kind2_ = 1;
    validated_ = true;
    if (kind_ == V5_RASTER_KIND_PALETTE && (width_ == 0 || height_ == 0)) {
      width_ = 256;
      height_ = 1;
    }
    if (width_ == 0 || height_ == 0) width_ = height_ = 128;
    return 0;
  }

  V5Result Create(IVxRaster** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    if (!validated_) {
      V5Result r = Validate();
      if (r < 0) return r;
    }
    // The description is checked before anything is allocated: no raster beyond the caps,
    // and rows that hold their pixels.
    uint32_t depth = V5RasterFormatDepth(format_);
    if (depth == 0 || depth > 32 || width_ > V5_RASTER_MAX_SIDE || height_ > V5_RASTER_MAX_SIDE)
      return V5_E_FAIL;
    uint64_t pitch = pitch_ ? pitch_ : V5RasterPitchFor(depth, width_);
    // At 32 bits, 16384 x 16384 takes exactly 2^30 bytes and passes; 32768 x 32768 takes 2^32 and
    // fails. The 64-bit product cannot overflow, as the pitch fits 32 bits and the height is at
    // most 32768.
    if (pitch < V5RasterRowBytes(depth, width_) || pitch * height_ > V5_RASTER_MAX_BYTES)
      return V5_E_FAIL;

    CVxRaster* raster = nullptr;
    V5Result r = V5CreateComponent(nullptr, &raster);
    if (r < 0) return r;
    raster->pitch_ = static_cast<uint32_t>(pitch);
    raster->format_ = format_;
    raster->width_ = width_;
    raster->height_ = height_;
    raster->kind_ = kind_;
    raster->kind2_ = kind2_;
    // Borrowed memory is neither cleared nor owned.
    if (memory_) {
      raster->pixels_ = memory_;
    } else {
      size_t bytes = static_cast<size_t>(pitch * height_);
      raster->pixels_ = static_cast<uint8_t*>(V5MemoryAlloc(bytes ? bytes : 1));
      if (!raster->pixels_) {
        raster->Release();
        return V5_E_OUTOFMEMORY;
      }
      raster->owns_ = true;
      // Nothing relies on the contents; zeroed, a new raster is the same on every run.
      std::memset(raster->pixels_, 0, bytes);
    }
    void* facade = nullptr;
    r = V5CreateInstance(CLSID_VxStdImageProc, nullptr, 0, IID_IVxImageProc, &facade);
    // Releasing the raster here runs its destructor, which frees the pixels just allocated.
    if (r < 0 || !facade) {
      raster->Release();
      return r < 0 ? r : V5_E_FAIL;
    }
    raster->facade_ = static_cast<IVxImageProc*>(facade);
    *out = raster;
    return 0;
  }

  V5Result SetProperty(uint32_t id, uintptr_t value) override {
    switch (id) {
      case V5_RASTER_PROP_KIND:
      case V5_RASTER_PROP_KIND2:
        if (value > 0xFF) return V5_E_FAIL;
        (id == V5_RASTER_PROP_KIND ? kind_ : kind2_) = static_cast<uint8_t>(value);
        break;
      case V5_RASTER_PROP_WIDTH:
      case V5_RASTER_PROP_HEIGHT:
      case V5_RASTER_PROP_FORMAT:
      case V5_RASTER_PROP_PITCH:
        if (value > UINT32_MAX) return V5_E_FAIL;
        *Field(id) = static_cast<uint32_t>(value);
        break;
      case V5_RASTER_PROP_MEMORY:
        memory_ = reinterpret_cast<uint8_t*>(value);
        break;
      default:
        return V5_E_FAIL;
    }
    // Any accepted change makes the next Create apply the defaults again.
    validated_ = false;
    return 0;
  }

  V5Result GetProperty(uint32_t id, uintptr_t* value) override {
    if (!value) return V5_E_FAIL;
    // Held locally so that the caller's value is untouched on failure.
    uintptr_t v;
    switch (id) {
      case V5_RASTER_PROP_KIND:
        v = kind_;
        break;
      case V5_RASTER_PROP_KIND2:
        v = kind2_;
        break;
      case V5_RASTER_PROP_WIDTH:
      case V5_RASTER_PROP_HEIGHT:
      case V5_RASTER_PROP_FORMAT:
      case V5_RASTER_PROP_PITCH:
        v = *Field(id);
        break;
      default:
        return V5_E_FAIL;
    }
    if (v == 0) return V5_E_FAIL;
    *value = v;
    return 0;
  }

  // Needed before reusing a factory for a different image, or a pitch or memory address set
  // earlier would carry over.
  V5Result Reset() override {
    validated_ = false;
    width_ = height_ = format_ = pitch_ = 0;
    kind_ = kind2_ = 0;
    memory_ = nullptr;
    return 0;
  }

  V5Result Clone(IVxRasterCreate** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    CVxRasterCreate* clone = nullptr;
    V5Result r = V5CreateComponent(nullptr, &clone);
    if (r < 0) return r;
    // Only the address of external memory is copied, so rasters from both factories would use the
    // same block.
    clone->width_ = width_;
    clone->height_ = height_;
    clone->format_ = format_;
    clone->pitch_ = pitch_;
    clone->kind_ = kind_;
    clone->kind2_ = kind2_;
    clone->memory_ = memory_;
    *out = clone;
    return 0;
  }

 private:
  // The default branch serves the pitch; callers pass just the four 32-bit properties.
  uint32_t* Field(uint32_t id) {
    switch (id) {
      case V5_RASTER_PROP_WIDTH:
        return &width_;
      case V5_RASTER_PROP_HEIGHT:
        return &height_;
      case V5_RASTER_PROP_FORMAT:
        return &format_;
      default:
        return &pitch_;
    }
  }

  bool validated_ = false;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  V5RasterFormat format_ = 0;
  uint32_t pitch_ = 0;  // 0: the pitch rule
  uint8_t kind_ = 0;
  uint8_t kind2_ = 0;
  uint8_t* memory_ = nullptr;  // null: the raster allocates its pixels
};

const V5ClassEntry kRasterCreateClasses[] = {
    {&CLSID_VxRasterCreate, 0, nullptr, 0, nullptr, V5Create<CVxRasterCreate>,
     "RasterCreate - Vexa", "Vexa.RasterCreate.5.1", "Vexa.RasterCreate", nullptr},
};

}  // namespace

// The factory's defaults apply here too: a width or height of 0 gives a 128 x 128 raster, not a
// failure.
V5Result V5RasterNew(uint32_t width, uint32_t height, V5RasterFormat format, IVxRaster** out) {
  if (!out) return V5_E_FAIL;
  *out = nullptr;
  IVxRasterCreate* factory = nullptr;
  V5Result r = V5CreateInstance(CLSID_VxRasterCreate, nullptr, 0, IID_IVxRasterCreate,
                                reinterpret_cast<void**>(&factory));
  if (r < 0) return r;
  if (!factory) return V5_E_FAIL;
  if ((r = factory->SetProperty(V5_RASTER_PROP_WIDTH, width)) >= 0 &&
      (r = factory->SetProperty(V5_RASTER_PROP_HEIGHT, height)) >= 0 &&
      (r = factory->SetProperty(V5_RASTER_PROP_FORMAT, format)) >= 0)
    r = factory->Create(out);
  factory->Release();
  return r;
}

// The raster is borrowed and must outlive the guard. A non-null raster_ means an unlock is still
// owed.
V5RasterLock::V5RasterLock(IVxRaster* raster, uint32_t mode) : raster_(raster) {
  result_ = raster->Lock(mode, &pixels_, &pitch_);
  if (result_ < 0) {
    raster_ = nullptr;
    return;
  }
  if (!pixels_ ||
      pitch_ < V5RasterRowBytes(V5RasterFormatDepth(raster->GetFormat()), raster->GetWidth())) {
    // Unlocked at once, since clearing raster_ stops the destructor from doing it. The pixel
    // address and pitch may keep their values, so callers must test result() first.
    raster->Unlock();
    raster_ = nullptr;
    result_ = V5_E_FAIL;
  }
}

V5RasterLock::~V5RasterLock() {
  if (raster_) raster_->Unlock();
}

V5Result V5RasterCreateGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kRasterCreateClasses, classId, iid, out);
}

V5Result V5RegisterRasterCreate(IVxCOM* registry) {
  return V5RegisterClassTable(kRasterCreateClasses, V5RasterCreateGetClassObject, registry);
}
