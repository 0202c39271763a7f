// Textures and materials over a temporary search folder and a recording driver whose texture
// loads keep their load descriptions.
#pragma once
#include <memory>

#include <gtest/gtest.h>
#include "engine/core/vxbio.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexfmt.h"
#include "engine/graphics/vxtexture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/graphics/vxgfile.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/graphics/recording_driver.h"
#include "tests/support/engine_stack.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/dictwriters.h"
#include "tools/datakit/imagewriters.h"

// Opens its own modules before it counts the heap units, since the chunk registry keeps the
// pool blocks its records grew into until the core closes.
class TexMat : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Make("texmat"));
    dir_ = folder_.path();
    plat::PathCacheClear();
    using namespace teststack;
    ASSERT_TRUE(stack_.Open(
        {mod::Common(), mod::SearchFolder(dir_), mod::Image(), mod::GFile(), mod::Texture()}));
    // Opened once before counting, so that the registry has grown for its chunks; the
    // material and driver modules are counted from closed, since their pools grow with what
    // a test makes.
    ASSERT_TRUE(stack_.WarmUp({mod::Material()}));
    stack_.CountHeap();
    ASSERT_TRUE(stack_.Open({mod::Material(), mod::HLDriver()}));
    VxErrorSetCode(0);
    plat::LogCaptureBegin();
    stack_.AtClose("log", [] { plat::LogCaptureEnd(); });
    stack_.AtClose("drivers", [this] {
      for (auto*& d : extra_) VxHLDriverDestroy(&d);
      VxHLDriverDestroy(&driver);
      rec.reset();
    });
    rec = std::make_unique<testdrv::RecordingDriver>();
    loads().clear();
    original() = testdrv::RecordingDriver::Table().LoadTexture;
    driver = NewDriver();
    ASSERT_NE(driver, nullptr);
  }
  void TearDown() override {
    stack_.Close();
    EXPECT_TRUE(folder_.Remove());
  }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(folder_.Put(name, bytes)) << name;
    plat::PathCacheClear();
  }
  std::string EnginePath(const std::string& name) const {
    return plat::SystemToEnginePath(dir_ + "/" + name);
  }
  static VxStream* MemoryStream(std::vector<uint8_t>& bytes) {
    VxStreamMemory m{bytes.data(), uint32_t(bytes.size())};
    return VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
  }
  static VxPixelFormat Std(uint32_t index) {
    VxPixelFormat f;
    VxPixelFormatGetStandard(index, &f);
    return f;
  }
  static VxImage* Make(uint32_t w, uint32_t h, uint32_t format, const std::vector<uint32_t>& px,
                       uint32_t levels = 1) {
    VxPixelFormat f = Std(format);
    VxImage* img = VxImageCreate(w, h, levels, &f);
    if (!img) return nullptr;
    uint32_t b = VxPixelFormatBytesPerPixel(&f);
    for (size_t i = 0; i < px.size() && (i + 1) * b <= img->levels[0]->size; ++i)
      for (uint32_t k = 0; k < b; ++k) img->levels[0]->data[i * b + k] = uint8_t(px[i] >> (8 * k));
    return img;
  }
  static bool HasMessage(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  // A further driver record over the same recording driver (each with its own states).
  VxHLDriver* NewDriver() {
    VxHLDriverFuncTable t = testdrv::RecordingDriver::Table();
    t.LoadTexture = KeepingLoad;
    VxHLDriver* d = VxHLDriverCreate(&t, vxHLDRIVER_STATIC, nullptr, nullptr);
    if (!d) return nullptr;
    d->table->StartDriver(&d->context);
    d->textureSearch = 1;
    d->textureDepth = 3;
    d->textureSizeMode = 1;
    d->textureSizeRange[0] = 1;
    d->textureSizeRange[1] = 2048;
    d->textureBitsRange[0] = 1;
    d->textureBitsRange[1] = 512;
    if (driver) extra_.push_back(d);
    return d;
  }

  static std::vector<VxTextureLoadDesc>& loads() {
    static std::vector<VxTextureLoadDesc> v;
    return v;
  }

  // Bytes a chunk writer made, into a read stream's own copy.
  static std::vector<uint8_t> Written(VxStream* w) {
    VxStreamMemory m{};
    VxStreamClose(w, &m);
    std::vector<uint8_t> out(static_cast<uint8_t*>(m.data),
                             static_cast<uint8_t*>(m.data) + m.length);
    if (m.data) VxMemFree(m.data);
    return out;
  }
  static VxStream* Writer() { return VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr); }

  // A 24-bit bitmap of a square side with one colour.
  static std::vector<uint8_t> Bmp(uint32_t w, uint32_t h, uint8_t value = 0x55) {
    return datakit::WriteBmp24(w, h, std::vector<uint8_t>(w * h * 3, value), true);
  }

  std::unique_ptr<testdrv::RecordingDriver> rec;
  VxHLDriver* driver = nullptr;
  // What a successful load answers instead of 0 (the driver's "loaded, upload failed").
  static inline uint32_t loadAnswer = 0;

 private:
  using LoadFn = uint32_t (*)(VxDriverContext, VxDriverHandle*, VxTextureLoadDesc*);
  static LoadFn& original() {
    static LoadFn f = nullptr;
    return f;
  }
  static uint32_t KeepingLoad(VxDriverContext c, VxDriverHandle* h, VxTextureLoadDesc* desc) {
    loads().push_back(*desc);
    uint32_t r = original()(c, h, desc);
    return r == vxTEXLOAD_OK && loadAnswer ? loadAnswer : r;
  }
  std::vector<VxHLDriver*> extra_;
  TempFolder folder_;
  std::string dir_;
  teststack::EngineStack stack_;
};
