/*
 * Keeps the pointers in one block, replaced by a larger one when an index reaches its capacity.
 * Adding is storing at the count, so growth and gap filling have one path. Slots from count up to
 * capacity hold undefined or stale pointers.
 */
#include "v5/core/v5ptrarray.h"

#include <cstring>

#include "v5/core/v5client.h"

// Frees nothing, so an array already holding a block must be cleared first.
void V5PtrArrayInit(V5PtrArray* a, uint32_t step) {
  a->items = nullptr;
  a->count = a->capacity = 0;
  a->step = step ? step : 1;
}

V5Result V5PtrArrayGrow(V5PtrArray* a) {
  uint32_t step = a->step ? a->step : 1;
  uint64_t capacity = uint64_t(a->capacity) + step;
  if (capacity > UINT32_MAX) return V5_E_OUTOFMEMORY;
  auto** items = static_cast<void**>(V5MemoryAlloc(capacity * sizeof(void*)));
  // Failure here leaves the old block and its items intact.
  if (!items) return V5_E_OUTOFMEMORY;
  if (a->items) {
    std::memcpy(items, a->items, a->count * sizeof(void*));
    V5MemoryFree(a->items);
  }
  a->items = items;
  a->capacity = static_cast<uint32_t>(capacity);
  return 0;
}

V5Result V5PtrArrayAdd(V5PtrArray* a, void* item) {
  if (a->count == UINT32_MAX) return V5_E_OUTOFMEMORY;
  return V5PtrArraySet(a, a->count, item);
}

V5Result V5PtrArraySet(V5PtrArray* a, uint32_t index, void* item) {
  // With this index, count = index + 1 would wrap to 0.
  if (index == UINT32_MAX) return V5_E_FAIL;
  // From capacity 0 with step 32, index 70 grows three times, to 96.
  while (index >= a->capacity) {
    V5Result r = V5PtrArrayGrow(a);
    if (r < 0) return r;
  }
  for (uint32_t i = a->count; i < index; ++i) a->items[i] = nullptr;
  a->items[index] = item;
  if (index >= a->count) a->count = index + 1;
  return 0;
}

void* V5PtrArrayGet(const V5PtrArray* a, uint32_t index) {
  return index < a->count ? a->items[index] : nullptr;
}

int64_t V5PtrArrayFind(const V5PtrArray* a, const void* item) {
  for (uint32_t i = 0; i < a->count; ++i)
    if (a->items[i] == item) return i;
  return -1;
}

V5Result V5PtrArrayRemoveAt(V5PtrArray* a, uint32_t index) {
  if (index >= a->count) return V5_E_FAIL;
  std::memmove(a->items + index, a->items + index + 1, (a->count - index - 1) * sizeof(void*));
  --a->count;
  return 0;
}

// The step survives, so the array can be filled again without another init.
void V5PtrArrayClear(V5PtrArray* a) {
  if (a->items) V5MemoryFree(a->items);
  a->items = nullptr;
  a->count = a->capacity = 0;
}
