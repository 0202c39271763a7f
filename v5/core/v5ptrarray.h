// A growable array of pointers kept through the module memory object (hook lists, the
// object table of archives). It owns only its array, never the pointed-to objects.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"

struct V5PtrArray {
  void** items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  uint32_t step = 32;  // growth step
};

void V5PtrArrayInit(V5PtrArray* array, uint32_t step);
// Grows to capacity + step items, keeping the items.
V5Result V5PtrArrayGrow(V5PtrArray* array);
V5Result V5PtrArrayAdd(V5PtrArray* array, void* item);
// Stores at index, filling the gap with nulls when index is at or past the count.
V5Result V5PtrArraySet(V5PtrArray* array, uint32_t index, void* item);
void* V5PtrArrayGet(const V5PtrArray* array, uint32_t index);  // null outside the array
// Index of the first entry equal to item, or -1.
int64_t V5PtrArrayFind(const V5PtrArray* array, const void* item);
// Removes one entry, closing the gap.
V5Result V5PtrArrayRemoveAt(V5PtrArray* array, uint32_t index);
// Frees the array; count and capacity become 0.
void V5PtrArrayClear(V5PtrArray* array);
