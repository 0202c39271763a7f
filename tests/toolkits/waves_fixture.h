// Water for the waves tests: the game's settings, a water state built from them, and a
// scripted random generator.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/toolkits/vxwavesdata.h"

namespace wavestest {

inline const VxWavesRing kHighRings[2] = {{16, 4}, {32, 8}};
inline const VxWavesRing kLowRings[2] = {{12, 4}, {24, 8}};

// The values the game passes when no table row overrides them.
inline VxWavesParams GameParams() {
  VxWavesParams p{};
  p.cameraId = 50;
  p.textureName = "seachrom";
  p.ringCount = 2;
  p.rings = kHighRings;
  p.sectorHalfHeight = 1.0f;
  p.farWaterOn = 1;
  p.farAlpha = 0.8f;
  p.farDistance = 2000.0f;
  p.farDepth = 0.2f;
  p.rimAmplitude = 24.0f;
  p.centreAmplitude = 0.8f;
  p.amplitudeMidWeight = 0.4f;
  p.rimOffset = 8.0f;
  p.rimOffsetMidFraction = 0.3f;
  p.cellSize = 2.0f;
  p.textureStep = 0.1f;
  p.baseLevel = -0.5f;
  p.farColour[0] = p.farColour[1] = p.farColour[2] = 255.0f;
  p.reserved23 = 0xFFFFFFFFu;
  p.centreAlpha = 0.3f;
  p.edgeAlpha = 0.1f;
  p.alphaDistance = 30.0f;
  p.ambient = 1.0f;
  p.diffuse = 0.5f;
  p.normalExaggeration = 80.0f;
  p.textureWobble = 8.0f;
  p.reserved32 = 12.0f;
  p.lightElevation = 70.0f;
  p.sourcesPerCell = 8;
  p.heightScale = 0.1f;
  p.slopeLimit = 0.2f;
  p.wavelength = 2.0f;
  p.lowestFrequency = 0.4f;
  p.highestFrequency = 0.7f;
  p.lastTrainAmplitude = 0.5f;
  p.influenceRadius = 8.0f;
  p.sourceSpacing = 3;
  p.sourceReach = 5;
  p.swellSpeed = 1.0f;
  p.swellLength = 10.0f;
  return p;
}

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
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    units_ = VxMemGetUnitCount();
    VxWavesModifiersReset();
  }
  void TearDown() override {
    for (auto& d : built_) VxWavesFreeData(d.get());
    built_.clear();
    VxWavesSetCurrent(nullptr);
    VxWavesSetRandom(nullptr, nullptr);
    VxWavesModifiersReset();
    EXPECT_EQ(VxMemGetUnitCount(), units_) << "heap units leaked";
    VxCommonClose();
  }

  // A water built from params, or null when the build refused them.
  VxWavesData* Build(const VxWavesParams& params) {
    auto data = std::make_unique<VxWavesData>();
    if (!VxWavesBuildData(&params, data.get())) return nullptr;
    built_.push_back(std::move(data));
    return built_.back().get();
  }

  uint32_t units_ = 0;
  std::vector<std::unique_ptr<VxWavesData>> built_;
};

}  // namespace wavestest
