/*
 * Samples a function of one float into a table once, so that later calls read a stored value
 * instead of running the function. The tables share one growing sample array and one growing
 * record array, and a table's index is its place among the records. Additions may move both
 * arrays, so a record notes the position of its first sample, and the finish call turns positions
 * into pointers once nothing moves any more. Open comes first, then the additions, then the
 * finish; lookups already work between additions.
 */
#include "engine/core/vxfunctable.h"

#include <cmath>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"

namespace {

struct FuncRecord {
  float minimum;
  float maximum;
  float invStep;
  const float* samples;  // set by VxFuncTableFinish
  uint32_t first;
  uint32_t count;
};

struct FuncTableState {
  int opened = 0;
  int adding = 0;
  FuncRecord* records = nullptr;
  uint32_t recordCount = 0;
  uint32_t recordCapacity = 0;
  float* samples = nullptr;
  uint32_t sampleCount = 0;
  uint32_t sampleCapacity = 0;
} g_ft;

// Grows an array of memory units to hold at least `needed` elements.
template <typename T>
bool Reserve(T*& data, uint32_t& capacity, uint64_t needed, const char* description) {
  if (needed <= capacity) return true;
  // Doubling keeps repeated additions cheap: a capacity of 8 asked for 9 becomes 16, asked for 20
  // it becomes 20. Near the size limit the exact need is used instead.
  uint64_t grown = uint64_t(capacity) * 2;
  if (grown < needed) grown = needed;
  if (grown < 8) grown = 8;
  if (grown * sizeof(T) > 0xFFFFFFF0u) grown = needed;
  if (needed * sizeof(T) > 0xFFFFFFF0u) return false;
  uint32_t bytes = uint32_t(grown * sizeof(T));
  void* p = data ? VxMemReallocate(data, bytes, description, __FILE__, __LINE__)
                 : VxMemAllocate(bytes, description, __FILE__, __LINE__);
  if (!p) return false;
  data = static_cast<T*>(p);
  capacity = uint32_t(grown);
  return true;
}

}  // namespace

int VxFuncTableSystemOpen(uint32_t recordCapacity, uint32_t sampleCapacity) {
  // Returning here also means that a second open does not let additions start again after the
  // finish.
  if (g_ft.opened) return 1;
  g_ft = FuncTableState{};
  if (!Reserve(g_ft.records, g_ft.recordCapacity, recordCapacity, "VxFuncTable records") ||
      !Reserve(g_ft.samples, g_ft.sampleCapacity, sampleCapacity, "VxFuncTable samples")) {
    if (g_ft.records) VxMemFree(g_ft.records);
    if (g_ft.samples) VxMemFree(g_ft.samples);
    g_ft = FuncTableState{};
    return 0;
  }
  g_ft.opened = 1;
  g_ft.adding = 1;
  return 1;
}

int VxFuncTableSystemClose() {
  if (!g_ft.opened) return 1;
  if (g_ft.records) VxMemFree(g_ft.records);
  if (g_ft.samples) VxMemFree(g_ft.samples);
  g_ft = FuncTableState{};
  return 1;
}

int32_t VxFuncTableAdd(VxFuncTableFunction function, float minimum, float maximum, uint32_t steps) {
  if (!g_ft.opened || !g_ft.adding || !function || steps == 0) return -1;
  // Written as a negated test so that a NaN bound is refused too, since comparisons with NaN are
  // false.
  if (!(double(minimum) + 0.000001 < double(maximum))) return -1;
  float step = (maximum - minimum) / float(steps);
  if (!std::isfinite(minimum) || !std::isfinite(maximum) || !std::isfinite(step) || !(step > 0.0f))
    return -1;
  if (g_ft.recordCount >= 0x7FFFFFFFu) return -1;
  // Rounding can give one sample more than steps + 1; the walk is also bounded by that
  // count, since a step too small to move x would never end it.
  uint64_t limit = uint64_t(steps) + 2;
  if (!Reserve(g_ft.records, g_ft.recordCapacity, uint64_t(g_ft.recordCount) + 1,
               "VxFuncTable records") ||
      !Reserve(g_ft.samples, g_ft.sampleCapacity, uint64_t(g_ft.sampleCount) + limit,
               "VxFuncTable samples"))
    return -1;

  // Taken only after both arrays have grown, because growing may move the records.
  FuncRecord& r = g_ft.records[g_ft.recordCount];
  r.minimum = minimum;
  r.maximum = maximum;
  r.invStep = 1.0f / step;
  r.samples = nullptr;
  r.first = g_ft.sampleCount;
  float* out = g_ft.samples + r.first;
  uint32_t n = 0;
  out[n++] = function(minimum + step / 2.0f);
  // With a range of 0 to 4 and 4 steps, x runs 1, 2, 3, 4 and the samples lie at 0.5, 1.5, 2.5,
  // 3.5 and 4, the last one held at maximum.
  for (float x = minimum + step; x < maximum + step && n < limit; x = x + step) {
    float at = x + step / 2.0f;
    out[n++] = function(at < maximum ? at : maximum);
  }
  r.count = n;
  g_ft.sampleCount += n;
  return int32_t(g_ft.recordCount++);
}

int VxFuncTableFinish() {
  if (!g_ft.opened) return 0;
  for (uint32_t i = 0; i < g_ft.recordCount; ++i)
    g_ft.records[i].samples = g_ft.samples + g_ft.records[i].first;
  g_ft.adding = 0;
  return 1;
}

float VxFuncTableLookup(int32_t index, float x) {
  if (!g_ft.opened || index < 0 || uint32_t(index) >= g_ft.recordCount) {
    VxErrorReport("VxFuncTableLookup: no table %d", int(index));
    return 0.0f;
  }
  const FuncRecord& r = g_ft.records[index];
  // Before the finish the samples may still move, so they are found from the first index.
  const float* samples = r.samples ? r.samples : g_ft.samples + r.first;
  if (x < r.minimum) x = r.minimum;
  if (x > r.maximum) x = r.maximum;
  float at = (x - r.minimum) * r.invStep;
  uint32_t i = 0;
  // For 4 steps over 0 to 4, x = 2.7 gives index 2, sampled at 2.5, and x = 4 gives the last
  // index, 4. Rounding upwards cannot pass the last sample.
  if (at >= float(r.count - 1)) {
    i = r.count - 1;
  } else if (at > 0.0f) {  // also keeps a NaN at 0
    i = uint32_t(at);
  }
  return samples[i];
}

uint32_t VxFuncTableGetCount() { return g_ft.recordCount; }
