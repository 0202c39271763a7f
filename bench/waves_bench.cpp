// Per-frame costs of the water: one simulation step with the heights written into the game's
// grid, and the height query the floating things of a race ask many times a frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/vxcommon.h"
#include "engine/toolkits/water/vxwavesdata.h"
#include "tests/toolkits/water/waves_params.h"

namespace {

struct Water {
  std::unique_ptr<VxWavesData> data = std::make_unique<VxWavesData>();
  Water() {
    VxCommonOpen(nullptr);
    VxWavesParams p = wavestest::GameParams();
    VxWavesBuildData(&p, data.get());
    VxVector camera{0.0f, 0.0f, 0.0f};
    VxWavesRecentre(data.get(), &camera);
  }
  ~Water() {
    VxWavesFreeData(data.get());
    VxCommonClose();
  }
};

void BM_WavesStepAndApply(benchmark::State& state) {
  Water w;
  for (auto _ : state) {
    VxWavesSimStep(w.data.get(), 25);
    VxWavesApplyHeights(w.data.get());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WavesStepAndApply);

void BM_WavesHeightQuery(benchmark::State& state) {
  Water w;
  VxWavesSimStep(w.data.get(), 25);
  VxWavesApplyHeights(w.data.get());
  float x = -90.0f;
  for (auto _ : state) {
    VxVector p{x, 0.0f, 0.37f * x};
    float h;
    VxVector n;
    VxWavesHeightAt(w.data.get(), &p, &h, &n);
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(n);
    x = x > 90.0f ? -90.0f : x + 0.173f;
  }
}
BENCHMARK(BM_WavesHeightQuery);

}  // namespace
