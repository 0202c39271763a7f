// Shared set-up of the graphics tests: the core and the image modules open, the error log
// captured, and small helpers to build images and read back pixels.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vximage.h"
#include "platform/log.h"
#include "tests/support/engine_stack.h"

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace teststack;
    ASSERT_TRUE(stack_.Open({mod::Common(), mod::Image(), mod::GFile()}));
    stack_.CountHeap();
    VxErrorSetCode(0);
    stack_.CaptureLog();
  }
  void TearDown() override { stack_.Close(); }
  static std::vector<std::string> Messages() { return plat::LogCaptured(); }

  static VxPixelFormat Std(uint32_t index) {
    VxPixelFormat f;
    VxPixelFormatGetStandard(index, &f);
    return f;
  }
  // An image of one level filled from 32-bit pixel values (written in the format's bytes).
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
  static uint32_t Pixel(const VxImage* img, uint32_t level, uint32_t i) {
    uint32_t b = VxPixelFormatBytesPerPixel(&img->format);
    uint32_t v = 0;
    for (uint32_t k = 0; k < b; ++k) v |= uint32_t(img->levels[level]->data[i * b + k]) << (8 * k);
    return v;
  }

  teststack::EngineStack stack_;
};
