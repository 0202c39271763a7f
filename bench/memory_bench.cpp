// Allocation costs of the three engine allocators.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"

namespace {

// Each benchmark times allocations paired with their frees: one heap block, a batch of equal units
// from a pool, and two temporary blocks freed in reverse order. A CoreScope opens the common layer
// before the first allocation and closes it after the loop, so neither step is timed.
struct CoreScope {
  CoreScope() { VxCommonOpen(nullptr); }
  ~CoreScope() { VxCommonClose(); }
};

void BM_HeapUnitAllocateFree(benchmark::State& state) {
  CoreScope core;
  const uint32_t size = uint32_t(state.range(0));
  for (auto _ : state) {
    void* p = VxMemAllocate(size, "bench", __FILE__, __LINE__);
    benchmark::DoNotOptimize(p);
    VxMemFree(p);
  }
}
BENCHMARK(BM_HeapUnitAllocateFree)->Arg(16)->Arg(256)->Arg(4096);

void BM_PoolAllocateFree(benchmark::State& state) {
  CoreScope core;
  VxMemManager* pool = VxMemManagerCreate(64, 50, __FILE__, __LINE__, "bench pool");
  std::vector<void*> live(size_t(state.range(0)));
  for (auto _ : state) {
    for (auto& p : live) p = VxMemManagerAllocate(pool);
    for (auto it = live.rbegin(); it != live.rend(); ++it) VxMemManagerFree(pool, *it);
  }
  // An item is one allocate and free pair, so the runs compare per unit: with 200 live units each
  // iteration counts 200 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  VxMemManagerDestroy(pool);
}
BENCHMARK(BM_PoolAllocateFree)->Arg(10)->Arg(200);

void BM_TemporaryStack(benchmark::State& state) {
  CoreScope core;
  for (auto _ : state) {
    void* a = MemAllocateTmp(4096, "a", __FILE__, __LINE__);
    void* b = MemAllocateTmp(100, "b", __FILE__, __LINE__);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    MemFreeTmp(b);
    MemFreeTmp(a);
  }
}
BENCHMARK(BM_TemporaryStack);

}  // namespace
