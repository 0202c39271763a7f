// Water for the waves tests: a water state built from the game's settings, and a scripted
// random generator.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/toolkits/water/vxwavesdata.h"
#include "tests/support/engine_stack.h"
#include "tests/toolkits/water/waves_params.h"

namespace wavestest {

// Hands out its values in turn (again from the first after the last) and counts the calls.
struct ScriptedRandom {
  std::vector<int32_t> values;
  size_t calls = 0;
  static int32_t Next(void* user) {
    auto* self = static_cast<ScriptedRandom*>(user);
    int32_t v = self->values[self->calls % self->values.size()];
    ++self->calls;
    return v;
  }
};

class Waves : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack_.OpenTo(teststack::Layer::Core));
    stack_.CountHeap();
    stack_.AtClose("waves", [this] {
      for (auto& d : built_) VxWavesFreeData(d.get());
      built_.clear();
      VxWavesSetCurrent(nullptr);
      VxWavesSetRandom(nullptr, nullptr);
      VxWavesModifiersReset();
    });
    VxWavesModifiersReset();
  }
  void TearDown() override { stack_.Close(); }

  // A water built from params, or null when the build refused them.
  VxWavesData* Build(const VxWavesParams& params) {
    auto data = std::make_unique<VxWavesData>();
    if (!VxWavesBuildData(&params, data.get())) return nullptr;
    built_.push_back(std::move(data));
    return built_.back().get();
  }

  teststack::EngineStack stack_;
  std::vector<std::unique_ptr<VxWavesData>> built_;
};

}  // namespace wavestest
