/*
 * Encodes generated images to PNG and JPEG bytes in memory, asking a sampler for each value. A PNG
 * is packed into complete rows first, and then pointers to those rows go to libpng, which appends
 * its output to the caller's vector. A JPEG is fed to libjpeg one row at a time and copied out of
 * the library's buffer at the end.
 */
#include "tools/datakit/codecwriters.h"

#include <csetjmp>
#include <cstdlib>

namespace datakit {
namespace {
// libpng calls this many times per file, with the vector that png_set_write_fn registered. Bytes
// go to the end, so anything already in the vector stays in front.
void Append(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Given a null flush function, libpng would use its default, which treats the io pointer as a
// FILE.
void NoFlush(png_structp) {}

// The rows of the layout as PNG samples (16-bit samples: the 8-bit value, then 0x5A).
std::vector<Bytes> PngRows(const PngSpec& s) {
  int channels = s.colourType == PNG_COLOR_TYPE_RGB          ? 3
                 : s.colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                 : s.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                             : 1;
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < s.height; ++y) {
    // Rows round up to whole bytes: 5 grey pixels of 2 bits are 10 bits, so 2 bytes. The zero fill
    // matters because small samples are ORed in.
    Bytes row((size_t(s.width) * channels * s.bitDepth + 7) / 8, 0);
    size_t bit = 0;
    for (uint32_t x = 0; x < s.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        uint8_t v = s.sample(x, y, uint32_t(c));
        if (s.bitDepth == 16) {
          row[bit / 8] = v;
          row[bit / 8 + 1] = 0x5A;
        } else if (s.bitDepth == 8) {
          row[bit / 8] = v;
        } else {
          // PNG puts the leftmost pixel in the high bits: with 2-bit samples, pixel 1 starts at
          // bit 2 and is shifted left by 8 - 2 - 2 = 4.
          int shift = 8 - s.bitDepth - int(bit % 8);
          row[bit / 8] |= uint8_t((v & ((1 << s.bitDepth) - 1)) << shift);
        }
        bit += size_t(s.bitDepth);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

bool WritePngRows(const PngSpec& s, Bytes* out, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error jumps back here with a nonzero value. Such a jump runs no destructors, so the
  // row vectors belong to the caller; on failure the output may already hold part of a file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, Append, NoFlush);
  png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  png_byte alpha[256];
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < s.paletteCount; ++i)
      palette[i] = {PaletteRed(i), PaletteGreen(i), PaletteBlue(i)};
    png_set_PLTE(png, info, palette, s.paletteCount);
    for (int i = 0; i < s.transparentCount; ++i) alpha[i] = PaletteAlpha(i);
    if (s.transparentCount) png_set_tRNS(png, info, alpha, s.transparentCount, nullptr);
  }
  if (s.colourType == PNG_COLOR_TYPE_GRAY && s.greyKey >= 0) {
    png_color_16 key{};
    const int value = s.greyKey & 0xFF;
    // The key has to equal the stored sample, so it is built as PngRows builds it: a greyKey of
    // 0x12 becomes 0x125A at 16 bits and 2 at 2 bits.
    key.gray = png_uint_16(s.bitDepth == 16   ? value << 8 | 0x5A
                           : s.bitDepth == 8 ? value
                                             : value & ((1 << s.bitDepth) - 1));
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePngFile(const PngSpec& spec, Bytes* out) {
  std::vector<Bytes> rows = PngRows(spec);
  std::vector<png_bytep> pointers;
  for (Bytes& r : rows) pointers.push_back(r.data());
  return WritePngRows(spec, out, pointers.data());
}

Bytes JpegFile(uint32_t width, uint32_t height, int components, const Sampler& sample, int quality,
               bool progressive, const std::vector<jpeg_scan_info>* script) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error handler must be in place before jpeg_create_compress, which can already report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  // jpeg_set_defaults derives the file's colour space from this one, so it has to be set first.
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  // A script replaces the scans that progressive set up. libjpeg keeps only the pointer, so the
  // vector must live until compression is finished.
  if (script) {
    c.scan_info = script->data();
    c.num_scans = int(script->size());
  }
  jpeg_start_compress(&c, TRUE);
  Bytes row(size_t(width) * components);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x)
      for (int k = 0; k < components; ++k) row[x * components + k] = sample(x, y, uint32_t(k));
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  // buffer and size are final only after jpeg_finish_compress. The memory comes from malloc and
  // jpeg_destroy_compress leaves it alone, hence the separate free.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

}  // namespace datakit
