// Test pieces for the codecs and the by-name reader: a module registry with every image unit
// and the general units they use, JPEG and PNG files from the data kit, memory streams, a
// stream that takes only so many bytes, and a temporary folder.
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

#include "tests/support/tempfolder.h"
#include "tests/v5image/image_fixture.h"
#include "tools/datakit/codecwriters.h"
#include "v5/core/v5client.h"
#include "v5/core/v5hash.h"
#include "v5/core/v5memstream.h"
#include "v5/core/v5property.h"
#include "v5/core/v5storage.h"
#include "v5/image/v5jpeg.h"
#include "v5/image/v5png.h"
#include "v5/image/v5rasterio.h"

// ---- files written through the libraries (the data kit's codec writers) --------------

using datakit::Bytes;
using datakit::JpegFile;
using datakit::PaletteAlpha;
using datakit::PaletteBlue;
using datakit::PaletteGreen;
using datakit::PaletteRed;
using datakit::PngSpec;
using datakit::Sampler;

inline Bytes PngFile(const PngSpec& s) {
  Bytes out;
  EXPECT_TRUE(datakit::WritePngFile(s, &out));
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
    // Everything the module took is given back by its close.
    stack_.AtClose("memory use", [] { EXPECT_EQ(V5MemoryUseCount(), 0u); });
    ASSERT_TRUE(
        stack_.Open({"registry", [] { return V5COMOpen() == 0 ? 1 : 0; }, [] { V5COMClose(); }}));
    IVxCOM* com = V5GetCOM();
    for (auto* unit : {V5RegisterProp, V5RegisterFifoStream, V5RegisterMemoryStream,
                       V5RegisterMemory, V5RegisterStorage, V5RegisterImageProcess,
                       V5RegisterRasterRWJpeg, V5RegisterRasterRWPng, V5RegisterImageProcessor,
                       V5RegisterRasterReadWrite, V5RegisterRasterCreate, V5RegisterBlitter})
      ASSERT_EQ(unit(com), 0);
    ASSERT_TRUE(stack_.Open(
        {"memory", [] { return V5MemoryAcquire() == 0 ? 1 : 0; }, [] { V5MemoryRelease(); }}));
    stack_.AtClose("codecs", [this] {
      jpeg.reset();
      png.reset();
      factory.reset();
    });
    ASSERT_EQ(V5CreateInstance(CLSID_VxRasterRWJpeg, nullptr, 0, IID_IVxRasterRW, jpeg.vout()), 0);
    ASSERT_EQ(V5CreateInstance(CLSID_VxRasterRWPng, nullptr, 0, IID_IVxRasterRW, png.vout()), 0);
    ASSERT_EQ(
        V5CreateInstance(CLSID_VxRasterCreate, nullptr, 0, IID_IVxRasterCreate, factory.vout()), 0);
    CountV5Blocks(stack_);
  }
  void TearDown() override { stack_.Close(); }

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
  teststack::Stack stack_;
};

// A fresh folder under TMPDIR, removed with everything in it at the end.
class CodecFolder {
 public:
  CodecFolder() { path_ = MakeTempFolder("codec"); }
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
