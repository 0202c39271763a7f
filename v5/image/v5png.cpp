#include "v5/image/v5png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"

namespace {

// libpng jumps back on an error to the setjmp of the small functions below; their locals
// all have trivial destructors, so nothing of ours is skipped on the way.

png_voidp PngAlloc(png_structp, png_alloc_size_t size) { return V5MemoryAlloc(size); }

// libpng's errors and warnings go to the module's log instead of standard error; an error
// then jumps back as libpng's own handler would.
void LogPngMessage(png_const_charp text) {
  std::string line = "Vexa 5: PNG codec: ";
  line += text ? text : "";
  V5LogMessage(line.c_str());
}
void PngError(png_structp png, png_const_charp text) {
  LogPngMessage(text);
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp text) { LogPngMessage(text); }
void PngFree(png_structp, png_voidp block) {
  if (block) V5MemoryFree(block);
}

void ReadFromStream(png_structp png, png_bytep data, size_t length) {
  if (!data) return;
  auto* stream = static_cast<IVxStream*>(png_get_io_ptr(png));
  if (!stream) png_error(png, "no stream to read from");
  if (length > UINT32_MAX) png_error(png, "read too long");
  uint32_t got = 0;
  stream->Read(data, static_cast<uint32_t>(length), &got);
  // libpng takes whatever the callback leaves in its buffer: a short read is the end.
  if (got != length) png_error(png, "file truncated");
}

void WriteToStream(png_structp png, png_bytep data, size_t length) {
  if (!data) return;
  auto* stream = static_cast<IVxStream*>(png_get_io_ptr(png));
  if (!stream) png_error(png, "no stream to write to");
  if (length > UINT32_MAX) png_error(png, "write too long");
  uint32_t written = 0;
  V5Result r = stream->Write(data, static_cast<uint32_t>(length), &written);
  if (r < 0 || written != length) png_error(png, "short write");
}

void FlushStream(png_structp) {}

// ---- reading -------------------------------------------------------------------------

struct Reader {
  png_structp png;
  png_infop info;
  IVxStream* stream;
  png_uint_32 width;
  png_uint_32 height;
  int bitDepth;
  int colourType;
  V5RasterFormat format;  // of the image raster, 0 for a colour type we do not read
  size_t rowBytes;        // after the transformations
  png_colorp palette;
  int paletteCount;
};

// The format QueryInfo reports for a colour type, as the file holds it; Read expands every
// one of them to the working format except plain palettes. 0 for one that Read refuses.
V5RasterFormat InfoFormat(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
      return 0x10104;
    case PNG_COLOR_TYPE_RGB:
      return V5_RASTER_RGB24;
    case PNG_COLOR_TYPE_PALETTE:
      return V5_RASTER_INDEXED8;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 0x20;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return V5_RASTER_ARGB32;
    default:
      return 0;
  }
}

bool CreateReader(Reader* r, IVxStream* stream) {
  r->stream = stream;
  r->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning, nullptr,
                                    PngAlloc, PngFree);
  if (!r->png) return false;
  r->info = png_create_info_struct(r->png);
  return r->info != nullptr;
}

void DestroyReader(Reader* r) {
  if (r->png) png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, nullptr);
}

// The signature and the chunks up to the image data; false on a libpng error.
bool ReadInfo(Reader* r) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_read_fn(r->png, r->stream, ReadFromStream);
  // Sizes are checked against the raster limits before anything is allocated for them.
  png_set_user_limits(r->png, V5_RASTER_MAX_SIDE, V5_RASTER_MAX_SIDE);
  png_set_chunk_malloc_max(r->png, V5_PNG_MAX_CHUNK_BYTES);
  png_set_chunk_cache_max(r->png, V5_PNG_MAX_CACHED_CHUNKS);
  png_read_info(r->png, r->info);
  png_get_IHDR(r->png, r->info, &r->width, &r->height, &r->bitDepth, &r->colourType, nullptr,
               nullptr, nullptr);
  return true;
}

// Asks for the transformations that give the raster's pixels, and notes the format; false
// on a libpng error.
bool SetTransforms(Reader* r) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_strip_16(r->png);
  r->format = 0;
  switch (r->colourType) {
    case PNG_COLOR_TYPE_RGB:
      png_set_filler(r->png, 0xFF, PNG_FILLER_AFTER);
      png_set_bgr(r->png);
      r->format = V5_RASTER_ARGB32;
      break;
    case PNG_COLOR_TYPE_PALETTE:
      if (png_get_valid(r->png, r->info, PNG_INFO_tRNS)) {
        png_set_expand(r->png);
        png_set_bgr(r->png);
        r->format = V5_RASTER_ARGB32;
      } else {
        if (r->bitDepth < 8) png_set_packing(r->png);
        r->format = V5_RASTER_INDEXED8;
      }
      if (!png_get_PLTE(r->png, r->info, &r->palette, &r->paletteCount)) r->paletteCount = 0;
      break;
    case PNG_COLOR_TYPE_GRAY:
      // Samples of 1, 2 or 4 bits scaled to bytes, the tRNS grey made transparent, and
      // every other pixel opaque: grey, grey, grey, alpha.
      png_set_expand(r->png);
      if (!png_get_valid(r->png, r->info, PNG_INFO_tRNS))
        png_set_filler(r->png, 0xFF, PNG_FILLER_AFTER);
      png_set_gray_to_rgb(r->png);
      r->format = V5_RASTER_ARGB32;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(r->png);
      r->format = V5_RASTER_ARGB32;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      png_set_bgr(r->png);
      r->format = V5_RASTER_ARGB32;
      break;
    default:
      return true;
  }
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  r->rowBytes = png_get_rowbytes(r->png, r->info);
  return true;
}

bool ReadPixels(Reader* r, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_read_image(r->png, rows);
  png_read_end(r->png, r->info);
  return true;
}

// Row addresses of a locked raster, from the module memory.
png_bytepp RowTable(uint8_t* pixels, uint32_t pitch, uint32_t height) {
  auto* rows = static_cast<png_bytepp>(V5MemoryAlloc(sizeof(png_bytep) * height));
  if (rows)
    for (uint32_t y = 0; y < height; ++y) rows[y] = pixels + size_t(y) * pitch;
  return rows;
}

// The 256 x 1 palette raster of an image read from a palette file, attached to the image.
V5Result AttachPalette(const Reader* r, IVxRasterCreate* factory, IVxRaster* image) {
  IVxRaster* palette = nullptr;
  V5Result result;
  if ((result = factory->Reset()) < 0 ||
      (result = factory->SetProperty(V5_RASTER_PROP_WIDTH, 256)) < 0 ||
      (result = factory->SetProperty(V5_RASTER_PROP_HEIGHT, 1)) < 0 ||
      (result = factory->SetProperty(V5_RASTER_PROP_FORMAT, V5_RASTER_ARGB32)) < 0 ||
      (result = factory->SetProperty(V5_RASTER_PROP_KIND, V5_RASTER_KIND_PALETTE)) < 0 ||
      (result = factory->Create(&palette)) < 0)
    return result;
  if (!palette) return V5_E_FAIL;
  result = image->SetProperty(V5_RASTER_PROP_PALETTE, reinterpret_cast<uintptr_t>(palette));
  if (result >= 0) {
    V5RasterLock lock(palette, V5_RASTER_LOCK_WRITE);
    if (lock.result() < 0 || palette->GetWidth() < 256 ||
        palette->GetFormat() != V5_RASTER_ARGB32) {
      result = V5_E_FAIL;
    } else {
      // Entries the file does not give are opaque black rather than whatever memory held.
      uint8_t* p = lock.pixels();
      for (uint32_t i = 0; i < 256; ++i, p += 4) {
        uint8_t red = 0, green = 0, blue = 0;
        if (int(i) < r->paletteCount) {
          red = r->palette[i].red;
          green = r->palette[i].green;
          blue = r->palette[i].blue;
        }
        p[0] = blue;
        p[1] = green;
        p[2] = red;
        p[3] = 0xFF;
      }
    }
  }
  palette->Release();
  return result;
}

V5Result ReadImage(Reader* r, IVxRasterCreate* factory, IVxRaster** out) {
  if (!ReadInfo(r) || !SetTransforms(r)) return V5_E_FAIL;
  if (r->format == 0) return V5_E_FAIL;
  size_t pixelBytes = r->format == V5_RASTER_INDEXED8 ? 1 : 4;
  if (r->rowBytes != size_t(r->width) * pixelBytes) return V5_E_FAIL;

  IVxRaster* image = nullptr;
  V5Result result;
  if ((result = factory->Reset()) < 0 ||
      (result = factory->SetProperty(V5_RASTER_PROP_WIDTH, r->width)) < 0 ||
      (result = factory->SetProperty(V5_RASTER_PROP_HEIGHT, r->height)) < 0 ||
      (result = factory->SetProperty(V5_RASTER_PROP_FORMAT, r->format)) < 0 ||
      (result = factory->Create(&image)) < 0)
    return result;
  if (!image) return V5_E_FAIL;
  if (image->GetWidth() != r->width || image->GetHeight() != r->height ||
      image->GetFormat() != r->format) {
    image->Release();
    return V5_E_FAIL;
  }
  if (r->colourType == PNG_COLOR_TYPE_PALETTE && (result = AttachPalette(r, factory, image)) < 0) {
    image->Release();
    return result;
  }

  {
    V5RasterLock lock(image, V5_RASTER_LOCK_WRITE);
    png_bytepp rows = nullptr;
    if (lock.result() < 0) {
      result = V5_E_FAIL;
    } else if (!(rows = RowTable(lock.pixels(), lock.pitch(), r->height))) {
      result = V5_E_OUTOFMEMORY;
    } else {
      result = ReadPixels(r, rows) ? 0 : V5_E_FAIL;
      V5MemoryFree(rows);
    }
  }
  if (result < 0) {
    image->Release();
    return result;
  }
  *out = image;
  return 0;
}

// ---- writing -------------------------------------------------------------------------

struct Writer {
  png_structp png;
  png_infop info;
  IVxStream* stream;
  uint32_t width;
  uint32_t height;
  int colourType;
  int interlace;
  png_colorp palette;  // colour type 3 only
  int paletteCount;
  png_bytepp rows;
};

bool WriteImage(Writer* w) {
  if (setjmp(png_jmpbuf(w->png))) return false;
  png_set_write_fn(w->png, w->stream, WriteToStream, FlushStream);
  png_set_compression_level(w->png, 9);
  png_set_compression_mem_level(w->png, 8);
  png_set_compression_strategy(w->png, Z_DEFAULT_STRATEGY);
  png_set_compression_window_bits(w->png, 15);
  png_set_compression_method(w->png, 8);
  png_set_compression_buffer_size(w->png, 8192);
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<png_charp>(V5_PNG_TEXT_KEY);
  text.text = const_cast<png_charp>(V5_PNG_TEXT);
  text.text_length = std::strlen(V5_PNG_TEXT);
  png_set_text(w->png, w->info, &text, 1);
  if (w->palette) png_set_PLTE(w->png, w->info, w->palette, w->paletteCount);
  png_set_IHDR(w->png, w->info, w->width, w->height, 8, w->colourType, w->interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w->png, w->info);
  // 32-bit pixels are blue, green, red, alpha in memory.
  png_set_bgr(w->png);
  png_write_image(w->png, w->rows);
  png_write_end(w->png, w->info);
  return true;
}

// The PLTE entries of the raster's palette raster (red, green, blue of each pixel), from
// the module memory; null with the failure in *result.
png_colorp BuildPalette(IVxRaster* raster, int* count, V5Result* result) {
  uintptr_t value = 0;
  *result = V5_E_FAIL;
  if (raster->GetProperty(V5_RASTER_PROP_PALETTE, &value) < 0 || !value) return nullptr;
  auto* palette = reinterpret_cast<IVxRaster*>(value);
  if (V5RasterFormatDepth(palette->GetFormat()) != 32 || palette->GetWidth() == 0) return nullptr;
  V5RasterLock lock(palette, V5_RASTER_LOCK_READ);
  if (lock.result() < 0) return nullptr;
  uint32_t entries = palette->GetWidth();
  auto* colours = static_cast<png_colorp>(V5MemoryAlloc(sizeof(png_color) * entries));
  if (!colours) {
    *result = V5_E_OUTOFMEMORY;
    return nullptr;
  }
  const uint8_t* p = lock.pixels();
  for (uint32_t i = 0; i < entries; ++i, p += 4) {
    colours[i].red = p[2];
    colours[i].green = p[1];
    colours[i].blue = p[0];
  }
  *count = static_cast<int>(entries);
  *result = 0;
  return colours;
}

// ---- the component -------------------------------------------------------------------

class CVxRasterRWPng final
    : public V5RefCounted<CVxRasterRWPng, V5Face<IVxRasterRW, IID_IVxRasterRW>> {
 public:
  V5Result QueryInfo(IVxStream* stream, uint32_t* width, uint32_t* height,
                     V5RasterFormat* format) override {
    if (!stream) return V5_E_FAIL;
    Reader r{};
    if (!CreateReader(&r, stream)) {
      DestroyReader(&r);
      return V5_E_OUTOFMEMORY;
    }
    bool ok = ReadInfo(&r);
    if (ok) {
      if (width) *width = r.width;
      if (height) *height = r.height;
      if (format) *format = InfoFormat(r.colourType);
    }
    DestroyReader(&r);
    stream->Seek(0, V5_SEEK_SET, nullptr);
    return ok ? 0 : V5_E_FAIL;
  }

  V5Result Read(IVxStream* stream, IVxRasterCreate* factory, IVxRaster** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    if (!stream || !factory) return V5_E_FAIL;
    Reader r{};
    V5Result result = CreateReader(&r, stream) ? ReadImage(&r, factory, out) : V5_E_OUTOFMEMORY;
    DestroyReader(&r);
    return result;
  }

  V5Result Write(IVxStream* stream, IVxRaster* raster) override {
    if (!stream || !raster) return V5_E_FAIL;
    Writer w{};
    w.stream = stream;
    w.width = raster->GetWidth();
    w.height = raster->GetHeight();
    // Any method past Adam7 reaches libpng as 2, which it refuses, never as a negative int.
    w.interlace = static_cast<int>(interlace_ > 1 ? 2 : interlace_);
    V5Result result = 0;
    switch (V5RasterFormatDepth(raster->GetFormat())) {
      case 8:
        w.colourType = PNG_COLOR_TYPE_PALETTE;
        w.palette = BuildPalette(raster, &w.paletteCount, &result);
        if (!w.palette) return result;
        break;
      case 32:
        w.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
      default:
        return V5_E_FAIL;
    }
    {
      V5RasterLock lock(raster, V5_RASTER_LOCK_READ);
      if (lock.result() < 0) {
        result = V5_E_FAIL;
      } else if (!(w.rows = RowTable(lock.pixels(), lock.pitch(), w.height))) {
        result = V5_E_OUTOFMEMORY;
      } else {
        w.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning,
                                          nullptr, PngAlloc, PngFree);
        if (w.png) w.info = png_create_info_struct(w.png);
        if (!w.png || !w.info)
          result = V5_E_OUTOFMEMORY;
        else if (!WriteImage(&w))
          result = V5_E_FAIL;
        if (w.png) png_destroy_write_struct(&w.png, w.info ? &w.info : nullptr);
        V5MemoryFree(w.rows);
      }
    }
    if (w.palette) V5MemoryFree(w.palette);
    return result;
  }

  uint32_t ExtensionCount() override { return 1; }
  V5Result GetExtension(uint32_t index, char* buffer, uint32_t size) override {
    if (index != 0) return V5_E_FAIL;
    return V5RasterRWCopyExtension("png", buffer, size);
  }

  V5Result SetProperty(uint32_t id, uint32_t value) override {
    if (id != V5_PNG_PROP_INTERLACE) return V5_E_FAIL;
    interlace_ = value;
    return 0;
  }
  V5Result GetProperty(uint32_t id, uint32_t* value) override {
    if (id != V5_PNG_PROP_INTERLACE || !value) return V5_E_FAIL;
    *value = interlace_;
    return 0;
  }

 private:
  uint32_t interlace_ = 0;
};

const V5CategoryEntry kCategories[] = {{&CATID_VxRasterRW, V5_CATEGORY_RASTERRW_DESCRIPTION}};

const V5ClassEntry kPngClasses[] = {
    {&CLSID_VxRasterRWPng, 1, kCategories, 0, nullptr, V5Create<CVxRasterRWPng>,
     "Vexa - standard RasterRWPng", "Vexa.RasterRWPng.1", "Vexa.RasterRWPng", nullptr},
};

}  // namespace

V5Result V5RasterRWPngGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kPngClasses, classId, iid, out);
}

V5Result V5RegisterRasterRWPng(IVxCOM* registry) {
  return V5RegisterClassTable(kPngClasses, V5RasterRWPngGetClassObject, registry);
}
