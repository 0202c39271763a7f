// Test pieces for the codecs and the by-name reader: a module registry with every image unit
// and the general units they use, JPEG and PNG files written through libjpeg and libpng
// themselves (so each variant is exactly the one asked for), memory streams, a stream that
// takes only so many bytes, and a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "tests/v5image/image_fixture.h"
#include "v5/core/v5client.h"
#include "v5/core/v5hash.h"
#include "v5/core/v5memstream.h"
#include "v5/core/v5property.h"
#include "v5/core/v5storage.h"
#include "v5/image/v5jpeg.h"
#include "v5/image/v5png.h"
#include "v5/image/v5rasterio.h"

using Bytes = std::vector<uint8_t>;

// ---- files written through the libraries ---------------------------------------------

// A sample of channel c at (x, y), 0..255.
using Sampler = std::function<uint8_t(uint32_t x, uint32_t y, uint32_t c)>;

struct PngSpec {
  uint32_t width = 4;
  uint32_t height = 3;
  int colourType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  int paletteCount = 0;  // colour type 3: entries i = (i * 3, i * 5, i * 7)
  int transparentCount = 0;  // colour type 3: tRNS alpha of entry i = 255 - i * 16
  Sampler sample;  // for colour type 3 the index (kept below the palette count)
};

inline uint8_t PaletteRed(int i) { return uint8_t(i * 3); }
inline uint8_t PaletteGreen(int i) { return uint8_t(i * 5); }
inline uint8_t PaletteBlue(int i) { return uint8_t(i * 7); }
inline uint8_t PaletteAlpha(int i) { return uint8_t(255 - i * 16); }

namespace codec_fixture {

inline void Append(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
inline void NoFlush(png_structp) {}

// The rows of the spec as PNG samples (16-bit samples: the 8-bit value, then 0x5A).
inline std::vector<Bytes> PngRows(const PngSpec& s) {
  int channels = s.colourType == PNG_COLOR_TYPE_RGB         ? 3
                 : s.colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                 : s.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                             : 1;
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < s.height; ++y) {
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

inline bool WritePng(const PngSpec& s, Bytes* out, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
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
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace codec_fixture

inline Bytes PngFile(const PngSpec& s) {
  std::vector<Bytes> rows = codec_fixture::PngRows(s);
  std::vector<png_bytep> pointers;
  for (Bytes& r : rows) pointers.push_back(r.data());
  Bytes out;
  EXPECT_TRUE(codec_fixture::WritePng(s, &out, pointers.data()));
  return out;
}

// components 1 grey, 3 RGB, 4 CMYK (the samples are stored as given, Adobe style: 255 is
// no ink).
inline Bytes JpegFile(uint32_t width, uint32_t height, int components, const Sampler& sample,
                      int quality = 95, bool progressive = false,
                      const std::vector<jpeg_scan_info>* script = nullptr) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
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
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// A smooth picture that survives JPEG coding with small errors.
inline uint8_t Smooth(uint32_t x, uint32_t y, uint32_t c) {
  return uint8_t(40 + x * 6 + y * 3 + c * 50);
}

// Where a PNG chunk of the type starts (its length field), or npos.
inline size_t FindChunk(const Bytes& png, const char* type) {
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 |
                      uint32_t(png[at + 2]) << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
    at += 12 + size_t(length);
  }
  return std::string::npos;
}

// Writes the CRC of the chunk that starts at `at` anew (after a test edited it).
inline void FixChunkCrc(Bytes* png, size_t at) {
  const uint8_t* p = png->data() + at;
  uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  uint32_t crc = uint32_t(crc32(0, p + 4, 4 + length));
  uint8_t* q = png->data() + at + 8 + length;
  q[0] = uint8_t(crc >> 24);
  q[1] = uint8_t(crc >> 16);
  q[2] = uint8_t(crc >> 8);
  q[3] = uint8_t(crc);
}

inline Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }

// ---- streams -------------------------------------------------------------------------

// A stream over a vector that accepts at most `room` bytes in all; reads come from `data`.
class LimitedStream final : public IVxStream {
 public:
  explicit LimitedStream(size_t room) : room_(room) {}
  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IVxStream) {
      *out = static_cast<IVxStream*>(this);
      AddRef();
      return 0;
    }
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }  // lives on the test's stack
  V5Result Read(void* buffer, uint32_t count, uint32_t* read) override {
    size_t n = std::min<size_t>(count, data.size() - position_);
    std::memcpy(buffer, data.data() + position_, n);
    position_ += n;
    if (read) *read = uint32_t(n);
    return n == count ? 0 : V5_E_ENDOFSTREAM;
  }
  V5Result Write(const void* buffer, uint32_t count, uint32_t* written) override {
    size_t n = std::min<size_t>(count, room_ - data.size());
    auto* p = static_cast<const uint8_t*>(buffer);
    data.insert(data.end(), p, p + n);
    if (written) *written = uint32_t(n);
    return n == count ? 0 : V5_E_FAIL;
  }
  V5Result Seek(int32_t, uint32_t, uint32_t*) override { return V5_E_FAIL; }

  Bytes data;
  uint32_t refs = 1;

 private:
  size_t room_;
  size_t position_ = 0;
};

// ---- the module ----------------------------------------------------------------------

// The registry as the image library fills it (its units in its order), a memory reference,
// and a check that every test gives back every block it took.
class CodecModule : public ::testing::Test {
 protected:
  void SetUp() override {
    V5HeapInjectFailure(0);
    ASSERT_EQ(V5GetCOM(), nullptr);
    ASSERT_EQ(V5COMOpen(), 0);
    IVxCOM* com = V5GetCOM();
    for (auto* unit : {V5RegisterProp, V5RegisterFifoStream, V5RegisterMemoryStream,
                       V5RegisterMemory, V5RegisterStorage, V5RegisterImageProcess,
                       V5RegisterRasterRWJpeg, V5RegisterRasterRWPng, V5RegisterImageProcessor,
                       V5RegisterRasterReadWrite, V5RegisterRasterCreate, V5RegisterBlitter})
      ASSERT_EQ(unit(com), 0);
    ASSERT_EQ(V5MemoryAcquire(), 0);
    ASSERT_EQ(V5CreateInstance(CLSID_VxRasterRWJpeg, nullptr, 0, IID_IVxRasterRW, jpeg.vout()),
              0);
    ASSERT_EQ(V5CreateInstance(CLSID_VxRasterRWPng, nullptr, 0, IID_IVxRasterRW, png.vout()), 0);
    ASSERT_EQ(V5CreateInstance(CLSID_VxRasterCreate, nullptr, 0, IID_IVxRasterCreate,
                               factory.vout()),
              0);
    blocks_ = V5HeapLiveBlocks();
  }
  void TearDown() override {
    V5HeapInjectFailure(0);
    EXPECT_EQ(V5HeapLiveBlocks(), blocks_);
    jpeg.reset();
    png.reset();
    factory.reset();
    V5MemoryRelease();
    V5COMClose();
    EXPECT_EQ(V5MemoryUseCount(), 0u);
  }

  // A memory stream holding the bytes, at its start.
  static IVxStream* Stream(const Bytes& bytes) {
    IVxStream* s = nullptr;
    EXPECT_EQ(V5CreateInstance(CLSID_VxMemoryStream, nullptr, 0, IID_IVxStream,
                               reinterpret_cast<void**>(&s)),
              0);
    if (!s) return nullptr;
    if (!bytes.empty()) {
      EXPECT_EQ(s->Write(bytes.data(), uint32_t(bytes.size()), nullptr), 0);
    }
    s->Seek(0, V5_SEEK_SET, nullptr);
    return s;
  }
  // Everything in the stream, from its start.
  static Bytes Contents(IVxStream* s) {
    uint32_t end = 0;
    s->Seek(0, V5_SEEK_END, &end);
    s->Seek(0, V5_SEEK_SET, nullptr);
    Bytes b(end);
    uint32_t got = 0;
    if (end) s->Read(b.data(), end, &got);
    b.resize(got);
    return b;
  }
  V5Result Decode(IVxRasterRW* codec, const Bytes& file, Ref<IVxRaster>* out) {
    Ref<IVxStream> s(Stream(file));
    return codec->Read(s.get(), factory.get(), out->out());
  }
  Bytes Encode(IVxRasterRW* codec, IVxRaster* raster, V5Result expect = 0) {
    Ref<IVxStream> s(Stream({}));
    EXPECT_EQ(codec->Write(s.get(), raster), expect);
    return Contents(s.get());
  }

  Ref<IVxRasterRW> jpeg;
  Ref<IVxRasterRW> png;
  Ref<IVxRasterCreate> factory;

 private:
  size_t blocks_ = 0;
};

// A fresh folder under TMPDIR, removed with everything in it at the end.
class CodecFolder {
 public:
  CodecFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/brx2-codec-XXXXXX";
    if (mkdtemp(t.data())) path_ = t;
  }
  ~CodecFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void Put(const std::string& name, const Bytes& b) const {
    std::ofstream f(*this / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  void Put(const std::string& name, const std::string& text) const {
    Put(name, Bytes(text.begin(), text.end()));
  }
  Bytes Get(const std::string& name) const {
    std::ifstream f(*this / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  bool Has(const std::string& name) const { return std::filesystem::exists(*this / name); }

 private:
  std::string path_;
};
