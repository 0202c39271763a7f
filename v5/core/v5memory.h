// The memory component: one static memory object per module (CVxStdMemory behind IVxMemory)
// over the runtime heap, and free lists (IVxFreeList), pools of fixed-size items taken from
// blocks that go back to the heap only when the list is released.
#pragma once
#include <cstddef>
#include <cstdint>

#include "v5/core/v5com.h"

struct IVxFreeList : IUnknown {
  virtual void* Get() = 0;
  // Gives an item back; fails (and keeps nothing) when the list already holds all its items.
  virtual V5Result Put(void* item) = 0;

 protected:
  ~IVxFreeList() = default;
};

struct IVxMemory : IUnknown {
  virtual void* Alloc(size_t size) = 0;
  virtual V5Result Free(void* block) = 0;
  virtual void* Realloc(void* block, size_t size) = 0;
  virtual void* Calloc(size_t count, size_t size) = 0;
  virtual V5Result CreateFreeList(uint32_t itemSize, uint32_t itemsPerBlock, IVxFreeList** out) = 0;

 protected:
  ~IVxMemory() = default;
};

// Items of a free list sit on this alignment, like heap blocks; a block starts with a header
// of the same size that links it to the previous block.
constexpr size_t V5_FREELIST_ALIGN = alignof(std::max_align_t);

// Unit "Memory": class CLSID_VxStdMemory.
V5Result V5RegisterMemory(IVxCOM* registry);
V5Result V5MemoryGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
