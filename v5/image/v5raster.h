// Rasters, the image library's in-memory images: a rectangle of pixels in one pixel format,
// with an optional palette raster and an optional colour key. Rasters are made only by the
// raster factory (unit "RasterCreate"), a builder that collects the description and creates
// rasters from it; every other image component works on rasters through IVxRaster.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"

// A pixel-format code: bits 0-7 bits per pixel, bits 8-15 the layout (for 16 bits: 1 = 5-6-5,
// 2 = 1-5-5-5, 3 = 4-4-4-4; other depths carry 1), and the flags below.
using V5RasterFormat = uint32_t;
inline constexpr uint32_t V5_RASTER_FORMAT_INDEXED = 0x10000;  // set by codecs, never tested
inline constexpr uint32_t V5_RASTER_FORMAT_MASKS = 0x40000;
inline constexpr uint32_t V5_RASTER_FORMAT_ALPHA = 0x80000;

// The formats in use. 32 bits: a little-endian u32 with alpha 24-31, red 16-23, green 8-15,
// blue 0-7 (bytes blue, green, red, alpha). 24 bits: the bytes red, green, blue.
inline constexpr V5RasterFormat V5_RASTER_ARGB32 = 0xC0120;  // the working format
inline constexpr V5RasterFormat V5_RASTER_RGB32 = 0x40120;
inline constexpr V5RasterFormat V5_RASTER_RGB24 = 0x40118;
inline constexpr V5RasterFormat V5_RASTER_ARGB1555 = 0xC0210;
inline constexpr V5RasterFormat V5_RASTER_RGB565 = 0x40110;
inline constexpr V5RasterFormat V5_RASTER_INDEXED8 = 0x10108;

constexpr uint32_t V5RasterFormatDepth(V5RasterFormat format) { return format & 0xFF; }
constexpr uint32_t V5RasterFormatLayout(V5RasterFormat format) { return (format >> 8) & 0xFF; }

// Numbered properties of rasters and of the factory. Values are pointer-sized, since the
// palette and the pixel memory are passed as addresses.
enum V5RasterProperty : uint32_t {
  V5_RASTER_PROP_KIND = 1,  // V5_RASTER_KIND_PALETTE or a plain image
  V5_RASTER_PROP_WIDTH = 2,
  V5_RASTER_PROP_HEIGHT = 3,
  V5_RASTER_PROP_FORMAT = 4,
  V5_RASTER_PROP_KIND2 = 5,  // a second kind byte that nothing reads
  V5_RASTER_PROP_PITCH = 6,
  V5_RASTER_PROP_PALETTE = 20,     // IVxRaster*, rasters only
  V5_RASTER_PROP_MEMORY = 21,      // external pixel memory, not owned by the raster
  V5_RASTER_PROP_COLOUR_KEY = 32,  // rasters only; copies skip this pixel value
};
inline constexpr uint32_t V5_RASTER_KIND_PALETTE = 4;

// Lock modes; the lock only hands out the address and the pitch, whatever the mode.
inline constexpr uint32_t V5_RASTER_LOCK_ANY = 0;
inline constexpr uint32_t V5_RASTER_LOCK_WRITE = 1;
inline constexpr uint32_t V5_RASTER_LOCK_READ = 2;
inline constexpr uint32_t V5_RASTER_LOCK_READWRITE = 3;

// Largest raster the factory makes: each side, and the pixel bytes (height x pitch).
inline constexpr uint32_t V5_RASTER_MAX_SIDE = 32768;
inline constexpr uint64_t V5_RASTER_MAX_BYTES = uint64_t(1) << 30;

// Bytes of a row with the pitch rule: whole 32-bit words.
constexpr uint64_t V5RasterPitchFor(uint32_t depth, uint32_t width) {
  return ((uint64_t(depth) * width + 31) >> 3) & ~uint64_t(3);
}
// Bytes a row's pixels take, the least pitch a raster can have.
constexpr uint64_t V5RasterRowBytes(uint32_t depth, uint32_t width) {
  return (uint64_t(depth) * width + 7) >> 3;
}

// In pixels. Wherever a rectangle pointer may be null, null means the whole raster.
struct V5RasterRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

struct IVxRaster : IUnknown {
  virtual uint32_t GetWidth() = 0;
  virtual uint32_t GetHeight() = 0;
  virtual V5RasterFormat GetFormat() = 0;
  // The pixels stay where they are for the raster's whole life.
  virtual V5Result Lock(uint32_t mode, uint8_t** pixels, uint32_t* pitch) = 0;
  virtual V5Result Unlock() = 0;
  // The blitter's fill and rectangle copy (this raster the destination), through the
  // raster's image-process facade.
  virtual V5Result Fill(const V5RasterRect* rect, const uint32_t* colour) = 0;
  virtual V5Result Blit(const V5RasterRect* destinationRect, IVxRaster* source,
                        const V5RasterRect* sourceRect) = 0;
  virtual V5Result SetProperty(uint32_t id, uintptr_t value) = 0;
  // The colour key gives 1 (and writes nothing) when the raster has none.
  virtual V5Result GetProperty(uint32_t id, uintptr_t* value) = 0;

 protected:
  ~IVxRaster() = default;
};

struct IVxRasterCreate : IUnknown {
  // Fills in defaults: format V5_RASTER_ARGB32, second kind 1, a palette 256 x 1, else a
  // missing side makes the raster 128 x 128.
  virtual V5Result Validate() = 0;
  virtual V5Result Create(IVxRaster** out) = 0;
  virtual V5Result SetProperty(uint32_t id, uintptr_t value) = 0;
  // Fails for a value that is 0 (not set).
  virtual V5Result GetProperty(uint32_t id, uintptr_t* value) = 0;
  virtual V5Result Reset() = 0;
  // A new, not validated factory with the same description.
  virtual V5Result Clone(IVxRasterCreate** out) = 0;

 protected:
  ~IVxRasterCreate() = default;
};

// A new raster of the description, made by a new raster factory from the module registry.
V5Result V5RasterNew(uint32_t width, uint32_t height, V5RasterFormat format, IVxRaster** out);

// A raster locked for a scope, as the image operations use it: the lock's failure is kept in
// result(), and a lock that hands out no memory or rows too short for the raster's pixels
// counts as failed (V5_E_FAIL). The destructor unlocks what was locked.
class V5RasterLock {
 public:
  V5RasterLock(IVxRaster* raster, uint32_t mode);
  ~V5RasterLock();
  V5RasterLock(const V5RasterLock&) = delete;
  V5RasterLock& operator=(const V5RasterLock&) = delete;

  V5Result result() const { return result_; }
  uint8_t* Row(uint32_t y) const { return pixels_ + size_t(y) * pitch_; }
  uint8_t* pixels() const { return pixels_; }
  uint32_t pitch() const { return pitch_; }

 private:
  IVxRaster* raster_;
  uint8_t* pixels_ = nullptr;
  uint32_t pitch_ = 0;
  V5Result result_;
};

// Unit "RasterCreate": class CLSID_VxRasterCreate.
V5Result V5RegisterRasterCreate(IVxCOM* registry);
V5Result V5RasterCreateGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
