// The built-in graphics formats: Windows bitmap, TIFF (read only), the raw ".img" and DDS
// files kept whole. Every reader works on the whole file in memory and bounds each offset,
// count and size it takes from the file before using it.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/vxbytes.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxgfile.h"

namespace {

// Refuses a file: error code 9 and a message naming the fault.
int Bad(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text is cut at 199 characters if longer. It is passed on through "%s", so a percent sign in
// it is not read as a format again. The result is always 0, which lets a reader refuse a file with
// a single return statement.
int Bad(const char* format, ...) {
  char text[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  VxErrorSetCode(vxERR_IMAGE_INVALID);
  VxErrorReport("%s", text);
  return 0;
}

// Wraps the table lookup so that a standard format can be used as a value in an initialiser.
VxPixelFormat Standard(uint32_t index) {
  VxPixelFormat f;
  VxPixelFormatGetStandard(index, &f);
  return f;
}

// ---- Windows bitmap ------------------------------------------------------------------------

int BmpProbe(const uint8_t* d, uint32_t size) { return size >= 2 && d[0] == 'B' && d[1] == 'M'; }

// Checks everything against the file size before creating the image, so a refused file needs no
// cleanup. On failure the result stays null.
int BmpLoad(const uint8_t* d, uint32_t size, VxImage** out) {
  *out = nullptr;
  // 18 bytes cover the pixel offset at 10 and the header size at 14, which decides how the rest is
  // laid out.
  if (size < 18 || !BmpProbe(d, size)) return Bad("BMP: truncated header");
  uint32_t offset = VxLoadU32(d + 10), header = VxLoadU32(d + 14);
  int64_t width, height;
  uint32_t bits, compression = 0, colours = 0, entryBytes = 4;
  // The 12-byte header stores unsigned 16-bit sizes, so it cannot express a top-down bitmap, and
  // its palette entries have three bytes instead of four. The longer headers share the field
  // positions read in the next branch.
  if (header == 12) {
    if (size < 26) return Bad("BMP: truncated header");
    width = VxLoadU16(d + 18);
    height = VxLoadU16(d + 20);
    bits = VxLoadU16(d + 24);
    entryBytes = 3;
  } else if (header == 40 || header == 52 || header == 56 || header == 108 || header == 124) {
    if (uint64_t(size) < 14ull + header) return Bad("BMP: truncated header");
    width = int32_t(VxLoadU32(d + 18));
    height = int32_t(VxLoadU32(d + 22));
    bits = VxLoadU16(d + 28);
    compression = VxLoadU32(d + 30);
    colours = VxLoadU32(d + 46);
  } else {
    return Bad("BMP: unknown header size %u", header);
  }
  if (bits != 8 && bits != 24) return Bad("BMP: %u bits per pixel not supported", bits);
  if (compression != 0) return Bad("BMP: compression %u not supported", compression);
  // A negative height marks rows stored from the top down. The sign is remembered here because the
  // height is made positive before the range check and the size arithmetic.
  bool topDown = height < 0;
  if (height == INT_MIN || width <= 0 || height == 0) return Bad("BMP: bad size");
  if (topDown) height = -height;
  if (width > vxIMAGE_MAX_SIDE || height > vxIMAGE_MAX_SIDE)
    return Bad("BMP: %lldx%lld is too large", (long long)width, (long long)height);
  uint32_t w = uint32_t(width), h = uint32_t(height), bytes = bits / 8;
  // File rows are padded to a multiple of four bytes: at 24 bits a width of 5 gives 15 bytes of
  // pixels and a stride of 16. The 64-bit type keeps the later bounds sums from wrapping.
  uint64_t stride = (uint64_t(bytes) * w + 3) & ~3ull;
  uint64_t palStart = 14ull + header;
  uint32_t count = 0;
  if (bits == 8) {
    // A colour count of 0 means the full 256 entries. For 24-bit files count stays 0, so a palette
    // size given in the header is not used there.
    count = colours ? colours : 256;
    if (count > 256) return Bad("BMP: %u palette entries", count);
    if (palStart + uint64_t(count) * entryBytes > size) return Bad("BMP: truncated palette");
  }
  // The pixel data lies behind the headers and within the file (the last row may lack its
  // padding).
  if (offset < palStart + uint64_t(count) * entryBytes ||
      uint64_t(offset) + stride * (h - 1) + uint64_t(bytes) * w > size)
    return Bad("BMP: pixel data outside the file");
  // Each index is checked before anything is allocated, so no pixel of the finished image can
  // refer past its palette. With 16 entries, for example, index 16 is refused.
  if (bits == 8) {
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = d + offset + y * stride;
      for (uint32_t x = 0; x < w; ++x)
        if (row[x] >= count) return Bad("BMP: index %u past a palette of %u", row[x], count);
    }
  }
  VxPixelFormat f = Standard(bits == 8 ? vxPIXFMT_PAL8 : vxPIXFMT_888);
  VxImage* img = VxImageCreate(w, h, 1, &f);
  if (!img) return 0;
  if (bits == 8) {
    // The palette is always built with four bytes per entry, whether the file has three or four.
    // The blue, green, red order is kept and the fourth byte is cleared.
    VxPixels* pal = VxPixelsCreate(count * 4);
    if (!pal) {
      VxImageDestroy(&img);
      return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = d + palStart + i * entryBytes;
      uint8_t* p = pal->data + i * 4;
      p[0] = e[0];
      p[1] = e[1];
      p[2] = e[2];
      p[3] = 0;
    }
    VxPixelFormat x888 = Standard(vxPIXFMT_X888);
    VxImageSetPalette(img, &x888, count, pal);
    // Gives up the loader's own hold on the palette once it has been handed to the image.
    VxPixelsRelease(&pal);
  }
  // Rows in the image are packed without padding, so the copy takes only the pixel bytes while the
  // source advances by the padded stride.
  uint32_t rowBytes = bytes * w;
  for (uint32_t y = 0; y < h; ++y) {
    // Bottom-up files start with the lowest row: with a height of 4, file row 0 goes to image row
    // 3 and file row 3 to image row 0.
    uint32_t dst = topDown ? y : h - 1 - y;
    std::memcpy(img->levels[0]->data + dst * rowBytes, d + offset + y * stride, rowBytes);
  }
  *out = img;
  return 1;
}

// Writes level 0 only, as 24-bit pixels, so alpha and further levels are not kept. Pass-through
// images are refused because their level holds the bytes of a file, not pixels.
int BmpSave(VxImage* image, const VxByteWriter* writer) {
  if (!image || (image->flags & vxIMAGE_PASS_THROUGH) || !image->levelCount) return 0;
  VxPixelFormat f = Standard(vxPIXFMT_888);
  VxImage* copy;
  // The conversion works on a copy, which also turns palette images into plain colour. From here
  // on every path must reach the destroy call at the end.
  if (!VxImageConvertCopy(image, &copy, &f, 0)) return 0;
  uint32_t w = copy->width, h = copy->height;
  uint32_t stride = (3 * w + 3) & ~3u;
  // The remaining header bytes are zero, which stands for no compression and no palette. The
  // height is stored positive, so the rows below must go out bottom-up.
  uint8_t head[54] = {'B', 'M'};
  VxStoreU32(head + 2, 54 + h * stride);
  VxStoreU32(head + 10, 54);
  VxStoreU32(head + 14, 40);
  VxStoreU32(head + 18, w);
  VxStoreU32(head + 22, h);
  VxStoreU16(head + 26, 1);
  VxStoreU16(head + 28, 24);
  VxStoreU32(head + 34, h * stride);
  auto* row = static_cast<uint8_t*>(VxMemAllocate(stride, "Save image pixels", __FILE__, __LINE__));
  int ok = row && writer->write(writer->context, head, sizeof head);
  // Counts from h - 1 down to 0 and stops at the first failed write. Clearing the row buffer each
  // time makes the padding bytes zero.
  for (uint32_t y = h; ok && y-- > 0;) {
    std::memset(row, 0, stride);
    std::memcpy(row, copy->levels[0]->data + y * 3 * w, 3 * w);
    ok = writer->write(writer->context, row, stride);
  }
  if (row) VxMemFree(row);
  VxImageDestroy(&copy);
  return ok;
}

// ---- TIFF ----------------------------------------------------------------------------------

int TiffProbe(const uint8_t* d, uint32_t size) {
  return size >= 4 && d[0] == 'I' && d[1] == 'I' && VxLoadU16(d + 2) == 42;
}

// Bytes per value for the TIFF field types known here; 0 marks a type that cannot be read.
uint32_t TypeSize(uint32_t type) {
  switch (type) {
    case 1:
    case 2:
      return 1;
    case 3:
      return 2;
    case 4:
      return 4;
    case 5:
      return 8;
    default:
      return 0;
  }
}

struct TiffEntry {
  uint32_t tag, type, count;
  const uint8_t* at;  // the entry in the file
};

// Element i of an entry's values, by its own type; 0 when it lies outside the file.
int TiffValue(const uint8_t* d, uint32_t size, const TiffEntry& e, uint32_t i, uint32_t* out) {
  uint32_t ts = TypeSize(e.type);
  // Eight-byte rationals are refused as well, since the result has to fit in 32 bits.
  if (!ts || ts > 4 || i >= e.count) return 0;
  uint64_t total = uint64_t(ts) * e.count;
  const uint8_t* p;
  // Values that fit in four bytes lie in the entry itself, larger sets at an offset. One 16-bit
  // value is therefore inline, while three of them take 6 bytes and are looked up elsewhere in the
  // file.
  if (total <= 4) {
    p = e.at + 8 + i * ts;
  } else {
    uint32_t where = VxLoadU32(e.at + 8);
    // The sum is done in 64 bits because total is, so a huge offset cannot wrap round and pass the
    // test.
    if (where + total > size) return 0;
    p = d + where + uint64_t(i) * ts;
  }
  *out = ts == 1 ? p[0] : ts == 2 ? VxLoadU16(p) : VxLoadU32(p);
  return 1;
}

// Reads the first directory only. The entries are collected first and judged after the loop, so
// the order of the tags does not matter; if a tag is repeated, the last one counts.
int TiffLoad(const uint8_t* d, uint32_t size, VxImage** out) {
  *out = nullptr;
  if (size < 8 || d[0] != 'I' || d[1] != 'I' || VxLoadU16(d + 2) != 42)
    return Bad("TIFF: not a little-endian TIFF file");
  uint32_t ifd = VxLoadU32(d + 4);
  if (ifd < 8 || uint64_t(ifd) + 2 > size) return Bad("TIFF: directory outside the file");
  uint32_t n = VxLoadU16(d + ifd);
  // A directory is a 2-byte count followed by 12-byte entries. Checking the whole of it once lets
  // the loop read entries without further tests.
  if (uint64_t(ifd) + 2 + 12ull * n > size) return Bad("TIFF: directory outside the file");
  uint32_t width = 0, height = 0, samples = 0;
  const TiffEntry* offsets = nullptr;
  const TiffEntry* counts = nullptr;
  const TiffEntry* bps = nullptr;
  // The entries are copied here because the loop variable ends with each pass, while the pointers
  // to them are used after the loop.
  TiffEntry entries[4];  // kept: bits, offsets, counts
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* at = d + ifd + 2 + 12 * k;
    TiffEntry e{VxLoadU16(at), VxLoadU16(at + 2), VxLoadU32(at + 4), at};
    uint32_t v = 0;
    switch (e.tag) {
      case 256:
      case 257:
      case 259:
      case 277:
      case 284:
        if (!TiffValue(d, size, e, 0, &v)) return Bad("TIFF: bad entry for tag %u", e.tag);
        if (e.tag == 256) width = v;
        if (e.tag == 257) height = v;
        if (e.tag == 277) samples = v;
        // Only uncompressed, interleaved samples can be copied straight into the image. A file
        // that leaves these two tags out is accepted.
        if ((e.tag == 259 || e.tag == 284) && v != 1)
          return Bad("TIFF: %s %u not supported", e.tag == 259 ? "compression" : "planar", v);
        break;
      case 258:
        entries[0] = e;
        bps = &entries[0];
        break;
      case 273:
        entries[1] = e;
        offsets = &entries[1];
        break;
      case 279:
        entries[2] = e;
        counts = &entries[2];
        break;
      default:
        break;
    }
  }
  if (samples != 3 && samples != 4) return Bad("TIFF: %u samples per pixel", samples);
  if (!bps || bps->count != samples) return Bad("TIFF: bits per sample missing");
  for (uint32_t i = 0; i < samples; ++i) {
    uint32_t v;
    if (!TiffValue(d, size, *bps, i, &v) || v != 8) return Bad("TIFF: only 8 bits per sample");
  }
  if (!width || !height || width > vxIMAGE_MAX_SIDE || height > vxIMAGE_MAX_SIDE)
    return Bad("TIFF: bad size %ux%u", width, height);
  // Each strip needs both an offset and a byte count. Allowing no more strips than rows also
  // bounds the table allocated below.
  if (!offsets || !counts || !offsets->count || offsets->count != counts->count ||
      offsets->count > height)
    return Bad("TIFF: bad strip tables");
  uint32_t strips = offsets->count;
  // Two values per strip: the offset at 2 * i and the byte count at 2 * i + 1.
  auto* table = static_cast<uint32_t*>(VxMemAllocate(8 * strips, "Tiff info", __FILE__, __LINE__));
  if (!table) return 0;
  for (uint32_t i = 0; i < strips; ++i) {
    if (!TiffValue(d, size, *offsets, i, &table[2 * i]) ||
        !TiffValue(d, size, *counts, i, &table[2 * i + 1]) ||
        uint64_t(table[2 * i]) + table[2 * i + 1] > size) {
      VxMemFree(table);
      return Bad("TIFF: strip %u outside the file", i);
    }
  }
  // The strips must hold the whole image before the image is made: a small file must not
  // make a large allocation.
  uint64_t need = uint64_t(width) * height * samples, held = 0;
  for (uint32_t i = 0; i < strips; ++i) held += table[2 * i + 1];
  if (held < need) {
    VxMemFree(table);
    return Bad("TIFF: strips hold %u of %u bytes", uint32_t(held), uint32_t(need));
  }
  VxPixelFormat f = Standard(samples == 3 ? vxPIXFMT_888 : vxPIXFMT_8888);
  VxImage* img = VxImageCreate(width, height, 1, &f);
  if (!img) {
    VxMemFree(table);
    return 0;
  }
  uint32_t level = img->levels[0]->size, filled = 0;
  for (uint32_t i = 0; i < strips && filled < level; ++i) {
    // Data beyond the image is ignored: with 150 bytes to fill and two strips of 100, the second
    // gives only 50.
    uint32_t take = table[2 * i + 1] < level - filled ? table[2 * i + 1] : level - filled;
    std::memcpy(img->levels[0]->data + filled, d + table[2 * i], take);
    filled += take;
  }
  VxMemFree(table);
  if (filled < level) {
    VxImageDestroy(&img);
    return Bad("TIFF: strips hold %u of %u bytes", filled, level);
  }
  // TIFF stores red first and the image blue first, so bytes 0 and 2 change places. A fourth
  // sample stays where it is.
  for (uint32_t i = 0; i < width * height; ++i) {
    uint8_t* p = img->levels[0]->data + i * samples;
    uint8_t t = p[0];
    p[0] = p[2];
    p[2] = t;
  }
  *out = img;
  return 1;
}

int TiffSave(VxImage*, const VxByteWriter*) { return 1; }

// ---- raw ".img" ----------------------------------------------------------------------------

int ImgProbe(const uint8_t* d, uint32_t size) { return size >= 4 && !std::memcmp(d, " GMI", 4); }

int ImgLoad(const uint8_t* d, uint32_t size, VxImage** out) {
  *out = nullptr;
  if (size < 36 || !ImgProbe(d, size)) return Bad("IMG: truncated header");
  uint32_t w = VxLoadU32(d + 4), h = VxLoadU32(d + 8), levels = VxLoadU32(d + 12);
  // The five fields are bits per pixel, then the alpha, red, green and blue masks, in the order
  // ImgSave writes them.
  VxPixelFormat f{VxLoadU32(d + 16), VxLoadU32(d + 20), VxLoadU32(d + 24), VxLoadU32(d + 28),
                  VxLoadU32(d + 32)};
  if (levels > vxIMAGE_MAX_LEVELS) return Bad("IMG: %u levels", levels);
  uint32_t bytes = VxPixelFormatBytesPerPixel(&f);
  if (!bytes) return Bad("IMG: %u bits per pixel not supported", f.bitsPerPixel);
  if (!w || !h || w > vxIMAGE_MAX_SIDE || h > vxIMAGE_MAX_SIDE) return Bad("IMG: bad size");
  uint64_t need = 36;
  // Each level halves both sides, and the levels follow one another without padding. A 4x4 image
  // with 2 levels at 2 bytes per pixel needs 36 + 32 + 8 = 76 bytes.
  for (uint32_t i = 0; i < levels; ++i) need += uint64_t(w >> i) * (h >> i) * bytes;
  if (need > size) return Bad("IMG: truncated level data");
  VxImage* img = VxImageCreate(w, h, levels, &f);
  if (!img) return 0;
  uint32_t at = 36;
  for (uint32_t i = 0; i < img->levelCount; ++i) {
    std::memcpy(img->levels[i]->data, d + at, img->levels[i]->size);
    at += img->levels[i]->size;
  }
  *out = img;
  return 1;
}

// The header goes out before the levels are checked, so a missing or short level, like a failed
// write, returns 0 with part of the file already written.
int ImgSave(VxImage* image, const VxByteWriter* writer) {
  if (!image || (image->flags & vxIMAGE_PASS_THROUGH)) return 0;
  uint32_t bytes = VxPixelFormatBytesPerPixel(&image->format);
  if (!bytes) return 0;
  uint8_t head[36];
  std::memcpy(head, " GMI", 4);
  VxStoreU32(head + 4, image->width);
  VxStoreU32(head + 8, image->height);
  VxStoreU32(head + 12, image->levelCount);
  const VxPixelFormat& f = image->format;
  VxStoreU32(head + 16, f.bitsPerPixel);
  VxStoreU32(head + 20, f.alphaMask);
  VxStoreU32(head + 24, f.redMask);
  VxStoreU32(head + 28, f.greenMask);
  VxStoreU32(head + 32, f.blueMask);
  if (!writer->write(writer->context, head, sizeof head)) return 0;
  for (uint32_t i = 0; i < image->levelCount; ++i) {
    // Exactly the size ImgLoad computes for the level is written, even if the level's buffer is
    // larger.
    uint32_t n = (image->width >> i) * (image->height >> i) * bytes;
    if (!image->levels[i] || image->levels[i]->size < n ||
        !writer->write(writer->context, image->levels[i]->data, n))
      return 0;
  }
  return 1;
}

// ---- DDS kept whole ------------------------------------------------------------------------

constexpr uint32_t kMaxDds = 64u << 20;

int DdsProbe(const uint8_t* d, uint32_t size) { return size >= 4 && !std::memcmp(d, "DDS ", 4); }

int DdsLoad(const uint8_t* d, uint32_t size, VxImage** out) {
  *out = nullptr;
  if (!DdsProbe(d, size)) return Bad("DDS: not a DDS file");
  if (size > kMaxDds) return Bad("DDS: %u bytes is too large", size);
  // The dimensions and the format are fixed values, not read from the file. The single level is as
  // long as the file and holds it header included.
  VxPixelFormat f{11, 0, 0xFF0000, 0xFF00, 0xFF};
  VxImage* img = VxImageCreateWithSizes(vxIMAGE_PASS_THROUGH, 151, 151, 1, &size, &f);
  if (!img) return 0;
  std::memcpy(img->levels[0]->data, d, size);
  *out = img;
  return 1;
}

// Writes back unchanged what DdsLoad kept. The size is tested before the signature so that the
// comparison stays inside the level.
int DdsSave(VxImage* image, const VxByteWriter* writer) {
  if (!image || !(image->flags & vxIMAGE_PASS_THROUGH) || !image->levelCount || !image->levels[0] ||
      image->levels[0]->size < 4 || std::memcmp(image->levels[0]->data, "DDS ", 4))
    return 0;
  return writer->write(writer->context, image->levels[0]->data, image->levels[0]->size);
}

}  // namespace

// The order matters, because lookups try the last registered format first. Only bitmaps have flag
// 0 and so may take their alpha from a mask file. If one registration fails, those before it are
// not undone.
int VxGraphicsFormatRegisterBuiltIns() {
  const VxGraphicsFormat builtIns[] = {
      {0, BmpProbe, BmpLoad, BmpSave, ".bmp"},
      {1, TiffProbe, TiffLoad, TiffSave, ".tif"},
      {1, ImgProbe, ImgLoad, ImgSave, ".img"},
      {1, DdsProbe, DdsLoad, DdsSave, ".dds"},
  };
  for (const auto& f : builtIns)
    if (!VxGraphicsFormatRegister(&f)) return 0;
  return 1;
}
