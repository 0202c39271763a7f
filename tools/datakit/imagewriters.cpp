/*
 * Builds each image as a byte vector in memory, and a separate function puts such a vector on
 * disk. The bitmap and TIFF writers compute their offsets before writing, because the headers
 * point forward to data that comes later; the fields written must then add up to exactly those
 * sizes. Pixel arrays are indexed without a range check, so callers have to supply the full width
 * x height x bytes.
 */
#include "tools/datakit/imagewriters.h"

#include <algorithm>
#include <cstdio>

namespace datakit {

namespace {

// A growing byte buffer whose wider writes follow `big`, so one body of code serves both byte
// orders. Set the flag before the first multi-byte write.
struct Out {
  Bytes b;
  bool big = false;
  void u8(uint32_t v) { b.push_back(uint8_t(v)); }
  void u16(uint32_t v) {
    if (big) {
      u8(v >> 8);
      u8(v);
    } else {
      u8(v);
      u8(v >> 8);
    }
  }
  void u32(uint32_t v) {
    if (big) {
      u16(v >> 16);
      u16(v);
    } else {
      u16(v);
      u16(v >> 16);
    }
  }
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i));
  }
  // Fills with zeros up to an absolute position, and does nothing when the buffer is already there
  // or beyond.
  void pad(size_t to) {
    while (b.size() < to) u8(0);
  }
};

Bytes Bmp(uint32_t w, uint32_t h, uint32_t bits, const std::vector<uint32_t>* palette,
          const Bytes& pixels, bool topDown) {
  uint32_t bytes = bits / 8;
  // Bitmap rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes, stored as 16.
  uint32_t stride = (bytes * w + 3) & ~3u;
  uint32_t colours = palette ? uint32_t(palette->size()) : 0;
  // 54 is the 14-byte file header plus the 40-byte info header; a full palette moves the pixels to
  // 54 + 1024 = 1078.
  uint32_t offset = 54 + 4 * colours;
  Out o;
  o.u8('B');
  o.u8('M');
  o.u32(offset + stride * h);
  o.u32(0);
  o.u32(offset);
  o.u32(40);
  o.u32(w);
  // A negative height marks rows stored from the top down.
  o.u32(topDown ? uint32_t(-int32_t(h)) : h);
  o.u16(1);
  o.u16(bits);
  o.u32(0);
  o.u32(stride * h);
  o.u32(2835);
  o.u32(2835);
  o.u32(colours);
  o.u32(0);
  for (uint32_t i = 0; i < colours; ++i) o.u32((*palette)[i] & 0xFFFFFF);
  for (uint32_t r = 0; r < h; ++r) {
    // The input is top row first, so a bottom-up file starts with row h - 1.
    uint32_t y = topDown ? r : h - 1 - r;
    size_t start = o.b.size();
    for (uint32_t x = 0; x < w * bytes; ++x) o.u8(pixels[size_t(y) * w * bytes + x]);
    o.pad(start + stride);
  }
  return o.b;
}

}  // namespace

Bytes WriteBmp8(uint32_t width, uint32_t height, const std::vector<uint32_t>& palette,
                const Bytes& indices, bool topDown) {
  return Bmp(width, height, 8, &palette, indices, topDown);
}

Bytes WriteBmp24(uint32_t width, uint32_t height, const Bytes& pixels, bool topDown) {
  return Bmp(width, height, 24, nullptr, pixels, topDown);
}

Bytes WriteTiff(uint32_t width, uint32_t height, uint32_t samples, const Bytes& pixels,
                const TiffOptions& opt) {
  Out o;
  o.big = opt.bigEndian;
  // Zero puts the whole picture in one strip; the height must then be non-zero, as the next line
  // divides by this value.
  uint32_t rowsPerStrip = opt.rowsPerStrip ? opt.rowsPerStrip : height;
  // Rounds up: 10 rows in strips of 4 make 3 strips, the last with 2 rows.
  uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  uint32_t sampleBytes = opt.bitsPerSample / 8;
  uint32_t rowBytes = width * samples * sampleBytes;
  o.u8(opt.bigEndian ? 'M' : 'I');
  o.u8(opt.bigEndian ? 'M' : 'I');
  o.u16(42);
  o.u32(8);
  // Directory first, values and strips behind it.
  const uint32_t entryCount = samples == 4 ? 12 : 11;
  // Header 8, entry count 2, 12 an entry and a closing link of 4: 11 entries end at 146.
  uint32_t valuesAt = 8 + 2 + 12 * entryCount + 4;
  uint32_t bitsAt = valuesAt;
  uint32_t stripTableBytes = opt.shortStripTables ? 2 : 4;
  uint32_t offsetsAt = bitsAt + 2 * samples;
  uint32_t countsAt = offsetsAt + stripTableBytes * strips;
  uint32_t dataAt = countsAt + stripTableBytes * strips;
  uint32_t stripType = opt.shortStripTables ? 3 : 4;
  auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    o.u16(tag);
    o.u16(type);
    o.u32(count);
    // A single SHORT fills the first two bytes of the value field, which a 32-bit write would miss
    // in big-endian files.
    if (type == 3 && count == 1) {
      o.u16(value);
      o.u16(0);
    } else {
      o.u32(value);
    }
  };
  std::vector<uint32_t> offsets, counts;
  for (uint32_t st = 0; st < strips; ++st) {
    offsets.push_back(dataAt + st * rowsPerStrip * rowBytes);
    counts.push_back(std::min(rowsPerStrip, height - st * rowsPerStrip) * rowBytes);
  }
  // A strip table of at most 4 bytes lives in the entry itself.
  auto stripEntry = [&](uint32_t tag, const std::vector<uint32_t>& v, uint32_t at) {
    o.u16(tag);
    o.u16(stripType);
    o.u32(strips);
    if (strips * stripTableBytes > 4) {
      o.u32(at);
    } else if (opt.shortStripTables) {
      o.u16(v[0]);
      o.u16(strips > 1 ? v[1] : 0);
    } else {
      o.u32(v[0]);
    }
  };
  o.u16(entryCount);
  entry(256, 4, 1, width);
  entry(257, 4, 1, height);
  entry(258, 3, samples, bitsAt);
  entry(259, 3, 1, opt.compression);
  entry(262, 3, 1, 2);
  stripEntry(273, offsets, offsetsAt);
  entry(277, 3, 1, samples);
  entry(278, 4, 1, rowsPerStrip);
  stripEntry(279, counts, countsAt);
  entry(282, 4, 1, 0);
  entry(284, 3, 1, 1);
  if (samples == 4) entry(338, 3, 1, 2);
  o.u32(0);
  o.pad(bitsAt);
  for (uint32_t i = 0; i < samples; ++i) o.u16(opt.bitsPerSample);
  o.pad(offsetsAt);
  // Tables held in their entries are skipped here, but dataAt still counts their room, which the
  // padding below fills with zeros.
  if (strips * stripTableBytes > 4) {
    for (uint32_t v : offsets) opt.shortStripTables ? o.u16(v) : o.u32(v);
    for (uint32_t v : counts) opt.shortStripTables ? o.u16(v) : o.u32(v);
  }
  o.pad(dataAt);
  for (size_t i = 0; i < size_t(width) * height * samples; ++i) {
    if (sampleBytes == 2)
      o.u16(pixels[i] * 257u);
    else
      o.u8(pixels[i]);
  }
  return o.b;
}

// The array parameter is really a pointer, so the caller must pass at least five values. Levels
// follow the header back to back, without padding.
Bytes WriteImg(uint32_t width, uint32_t height, const uint32_t format[5],
               const std::vector<Bytes>& levels) {
  Out o;
  for (char c : {' ', 'G', 'M', 'I'}) o.u8(uint8_t(c));
  o.u32(width);
  o.u32(height);
  o.u32(uint32_t(levels.size()));
  for (int i = 0; i < 5; ++i) o.u32(format[i]);
  for (const auto& l : levels) o.b.insert(o.b.end(), l.begin(), l.end());
  return o.b;
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty vector's data may be null, which fwrite must not be given.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered data may fail to reach the disk until the close, so its result counts too. Closing
  // comes first in the test so that the file is also closed after a failed write.
  return std::fclose(f) == 0 && ok;
}

}  // namespace datakit
