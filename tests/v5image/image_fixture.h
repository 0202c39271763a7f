// Shared test pieces for the image components: a module registry with the memory unit and the
// image units, rasters made through the factory, pixel access, and a raster of our own whose
// size and lock results a test chooses.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/test_stack.h"
#include "v5/core/v5client.h"
#include "v5/image/v5blitter.h"
#include "v5/image/v5imageproc.h"
#include "v5/image/v5imageprocessor.h"
#include "v5/image/v5raster.h"

// Releases its reference at the end of the scope.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  void reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** out() {
    reset();
    return &p_;
  }
  void** vout() { return reinterpret_cast<void**>(out()); }

 private:
  T* p_ = nullptr;
};

// Pixel access through the raster's lock.
inline uint8_t* At(IVxRaster* raster, uint32_t x, uint32_t y) {
  uint8_t* pixels = nullptr;
  uint32_t pitch = 0;
  EXPECT_EQ(raster->Lock(V5_RASTER_LOCK_ANY, &pixels, &pitch), 0);
  raster->Unlock();
  return pixels + size_t(y) * pitch + size_t(x) * (V5RasterFormatDepth(raster->GetFormat()) / 8);
}
inline uint32_t Get32(IVxRaster* r, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, At(r, x, y), 4);
  return v;
}
inline void Set32(IVxRaster* r, uint32_t x, uint32_t y, uint32_t v) {
  std::memcpy(At(r, x, y), &v, 4);
}
inline uint16_t Get16(IVxRaster* r, uint32_t x, uint32_t y) {
  uint16_t v;
  std::memcpy(&v, At(r, x, y), 2);
  return v;
}
inline void Set16(IVxRaster* r, uint32_t x, uint32_t y, uint16_t v) {
  std::memcpy(At(r, x, y), &v, 2);
}
// Every pixel of a 32-bit raster.
inline void Fill32(IVxRaster* r, uint32_t v) {
  for (uint32_t y = 0; y < r->GetHeight(); ++y)
    for (uint32_t x = 0; x < r->GetWidth(); ++x) Set32(r, x, y, v);
}

// A pixel of any depth as the little-endian integer of its bytes (24 bits: red | green << 8 |
// blue << 16).
inline uint32_t Read(IVxRaster* r, uint32_t x, uint32_t y) {
  uint32_t v = 0;
  std::memcpy(&v, At(r, x, y), V5RasterFormatDepth(r->GetFormat()) / 8);
  return v;
}
inline void Write(IVxRaster* r, uint32_t x, uint32_t y, uint32_t v) {
  std::memcpy(At(r, x, y), &v, V5RasterFormatDepth(r->GetFormat()) / 8);
}

// The heap's live blocks now, compared again when the stack unwinds to this point, after the
// failure injection is switched off.
inline void CountV5Blocks(teststack::Stack& stack) {
  const size_t blocks = V5HeapLiveBlocks();
  stack.AtClose("live blocks", [blocks] {
    V5HeapInjectFailure(0);
    EXPECT_EQ(V5HeapLiveBlocks(), blocks);
  });
}

class ImageModule : public ::testing::Test {
 protected:
  void SetUp() override {
    V5HeapInjectFailure(0);
    ASSERT_EQ(V5GetCOM(), nullptr);
    // Everything the module took is given back by its close.
    stack_.AtClose("memory use", [] { EXPECT_EQ(V5MemoryUseCount(), 0u); });
    ASSERT_TRUE(
        stack_.Open({"registry", [] { return V5COMOpen() == 0 ? 1 : 0; }, [] { V5COMClose(); }}));
    IVxCOM* registry = V5GetCOM();
    ASSERT_EQ(V5RegisterMemory(registry), 0);
    ASSERT_EQ(V5RegisterRasterCreate(registry), 0);
    ASSERT_EQ(V5RegisterBlitter(registry), 0);
    ASSERT_EQ(V5RegisterImageProcessor(registry), 0);
    ASSERT_EQ(V5RegisterImageProcess(registry), 0);
    ASSERT_TRUE(stack_.Open(
        {"memory", [] { return V5MemoryAcquire() == 0 ? 1 : 0; }, [] { V5MemoryRelease(); }}));
    stack_.AtClose("blitter and processor", [this] {
      blitter.reset();
      processor.reset();
    });
    ASSERT_EQ(V5CreateInstance(CLSID_VxBlitter, nullptr, 0, IID_IVxBlitter, blitter.vout()), 0);
    ASSERT_EQ(V5CreateInstance(CLSID_VxImageProcessor, nullptr, 0, IID_IVxImageProcessor,
                               processor.vout()),
              0);
    // Everything a test made is gone again.
    CountV5Blocks(stack_);
  }
  void TearDown() override { stack_.Close(); }

  static IVxRasterCreate* NewFactory() {
    IVxRasterCreate* factory = nullptr;
    EXPECT_EQ(V5CreateInstance(CLSID_VxRasterCreate, nullptr, 0, IID_IVxRasterCreate,
                               reinterpret_cast<void**>(&factory)),
              0);
    return factory;
  }

  static IVxRaster* NewRaster(uint32_t width, uint32_t height, V5RasterFormat format,
                              uint32_t kind = 0) {
    Ref<IVxRasterCreate> factory(NewFactory());
    IVxRaster* raster = nullptr;
    if (!factory) return nullptr;
    EXPECT_EQ(factory->SetProperty(V5_RASTER_PROP_WIDTH, width), 0);
    EXPECT_EQ(factory->SetProperty(V5_RASTER_PROP_HEIGHT, height), 0);
    EXPECT_EQ(factory->SetProperty(V5_RASTER_PROP_FORMAT, format), 0);
    EXPECT_EQ(factory->SetProperty(V5_RASTER_PROP_KIND, kind), 0);
    EXPECT_EQ(factory->Create(&raster), 0);
    return raster;
  }

  Ref<IVxBlitter> blitter;
  Ref<IVxImageProcessor> processor;

 private:
  teststack::Stack stack_;
};

// A raster over a vector, for sizes beyond the factory's caps and for failing locks; it
// counts its locks so that tests see every lock undone.
class TestRaster final : public IVxRaster {
 public:
  TestRaster(uint32_t width, uint32_t height, V5RasterFormat format)
      : width_(width),
        height_(height),
        format_(format),
        pitch_(static_cast<uint32_t>(V5RasterPitchFor(V5RasterFormatDepth(format), width))),
        pixels_(size_t(pitch_) * height) {}

  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IVxRaster) {
      *out = static_cast<IVxRaster*>(this);
      AddRef();
      return 0;
    }
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }  // lives on the test's stack
  uint32_t GetWidth() override { return width_; }
  uint32_t GetHeight() override { return height_; }
  V5RasterFormat GetFormat() override { return format_; }
  V5Result Lock(uint32_t, uint8_t** pixels, uint32_t* pitch) override {
    if (lockResult < 0) return lockResult;
    ++locks;
    *pixels = pixels_.data();
    *pitch = pitch_;
    return 0;
  }
  V5Result Unlock() override {
    --locks;
    return 0;
  }
  V5Result Fill(const V5RasterRect*, const uint32_t*) override { return V5_E_FAIL; }
  V5Result Blit(const V5RasterRect*, IVxRaster*, const V5RasterRect*) override { return V5_E_FAIL; }
  V5Result SetProperty(uint32_t, uintptr_t) override { return V5_E_FAIL; }
  V5Result GetProperty(uint32_t id, uintptr_t* value) override {
    if (id == V5_RASTER_PROP_PALETTE) {
      *value = 0;
      return 0;
    }
    return id == V5_RASTER_PROP_COLOUR_KEY ? 1 : V5_E_FAIL;
  }

  uint32_t Pixel32(size_t x, size_t y) const {
    uint32_t v;
    std::memcpy(&v, pixels_.data() + y * pitch_ + x * 4, 4);
    return v;
  }

  V5Result lockResult = 0;
  int locks = 0;
  uint32_t refs = 1;

 private:
  uint32_t width_, height_;
  V5RasterFormat format_;
  uint32_t pitch_;
  std::vector<uint8_t> pixels_;
};
