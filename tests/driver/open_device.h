// A driver context with an open windowed device over adapter profiles a test chooses.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "engine/driver/vxd3ddevice.h"
#include "engine/driver/vxd3ddriver.h"
#include "platform/gfx/adapter.h"

namespace testdev {

// An inline function's static is one object for the whole program, and Source reads it when
// called, so a test changes the adapters by assigning here before Open.
inline std::vector<plat::gfx::AdapterProfile>& Profiles() {
  static std::vector<plat::gfx::AdapterProfile> p;
  return p;
}

// Appends one adapter per profile, with the profile's index in the first guid byte to tell them
// apart.
inline uint32_t Source(std::vector<VxD3dAdapter>* out) {
  for (size_t i = 0; i < Profiles().size(); ++i) {
    VxD3dAdapter a{};
    a.guid[0] = uint8_t(i);
    a.profile = Profiles()[i];
    out->push_back(a);
  }
  return 0;
}

class OpenDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    Profiles() = {plat::gfx::DefaultAdapterProfile()};
    VxD3dSetAdapterSource(Source);
    ASSERT_EQ(VxD3dDriverFillDesc(&desc_), 1u);
  }
  void TearDown() override {
    Close();
    VxD3dSetAdapterSource(nullptr);
  }
  void Close() {
    // The context is stopped first; the loop then drops however many driver references remain.
    if (word_) desc_.table.StopDriver(&word_);
    word_ = 0;
    while (VxD3dDriverRefCount() > 0) VxD3dDriverShutdown();
    c_ = nullptr;
  }
  // Starts the driver over the profiles and a windowed device (1 hardware, 0 software).
  bool Open(uint32_t w = 64, uint32_t h = 32, uint32_t device = 1) {
    // Closing first lets a test open again with another size or device, which replaces word_ and
    // c_.
    Close();
    if (VxD3dDriverInit(0, 0) != 1 || desc_.table.StartDriver(&word_) != 1) return false;
    c_ = VxD3dContextFromWord(word_);
    VxStartMode mode{};
    mode.flags = 0x1 | 0x2 | 0x8 | 0x10;
    mode.window = 0x1234;
    mode.bitsPerPixel = 16;
    mode.width = w;
    mode.height = h;
    return desc_.table.StartDevice(word_, &mode, &VxD3dGetDevice(device)->desc) == 1;
  }

  VxDriverDesc desc_{};
  VxDriverContext word_ = 0;
  VxD3dContext* c_ = nullptr;
};

}  // namespace testdev
