#include "v5/core/v5memory.h"

#include <cstring>
#include <new>

#include "v5/core/v5unknown.h"

namespace {

class CVxFreeList final
    : public V5RefCountedBase<CVxFreeList, V5HeapDestroy, V5Face<IVxFreeList, IID_IVxFreeList>> {
 public:
  CVxFreeList(size_t itemSize, size_t itemsPerBlock, void** stack)
      : stride_((itemSize + V5_FREELIST_ALIGN - 1) / V5_FREELIST_ALIGN * V5_FREELIST_ALIGN),
        itemsPerBlock_(itemsPerBlock),
        stack_(stack) {
    if (stride_ == 0) stride_ = V5_FREELIST_ALIGN;
  }

  // The blocks go before the object itself.
  void OnLastRelease() {
    V5HeapFree(stack_);
    while (blocks_) {
      void* prev = *static_cast<void**>(blocks_);
      V5HeapFree(blocks_);
      blocks_ = prev;
    }
  }

  void* Get() override {
    if (free_ == 0 && !AddBlock()) return nullptr;
    return stack_[--free_];
  }

  V5Result Put(void* item) override {
    // The stack has one entry per item of all blocks: a full stack means the item is foreign
    // or given back twice.
    if (!item || free_ >= total_) return V5_E_FAIL;
    stack_[free_++] = item;
    return 0;
  }

 private:
  friend struct ::V5HeapDestroy;  // the only one to end it, on the last release
  ~CVxFreeList() = default;

  bool AddBlock() {
    size_t blockSize = V5_FREELIST_ALIGN + stride_ * itemsPerBlock_;
    void* block = V5HeapAlloc(blockSize);
    if (!block) return false;
    auto** stack = static_cast<void**>(V5HeapAlloc((itemsPerBlock_ + total_) * sizeof(void*)));
    if (!stack) {
      V5HeapFree(block);
      return false;
    }
    // The stack is empty (every item is out), so nothing needs copying.
    V5HeapFree(stack_);
    stack_ = stack;
    total_ += itemsPerBlock_;
    *static_cast<void**>(block) = blocks_;
    blocks_ = block;
    // The block's first item ends on top.
    auto* first = static_cast<uint8_t*>(block) + V5_FREELIST_ALIGN;
    for (size_t i = 0; i < itemsPerBlock_; ++i)
      stack_[i] = first + (itemsPerBlock_ - 1 - i) * stride_;
    free_ = itemsPerBlock_;
    return true;
  }

  size_t stride_;
  size_t itemsPerBlock_;
  void** stack_;
  size_t free_ = 0;   // entries on the stack
  size_t total_ = 0;  // items in all blocks
  void* blocks_ = nullptr;
};

// One per module, never allocated: its count says how many references are out.
class CVxStdMemory final
    : public V5RefCountedBase<CVxStdMemory, V5KeepAlive, V5Face<IVxMemory, IID_IVxMemory>> {
 public:
  CVxStdMemory() : V5RefCountedBase(0) {}

  void* Alloc(size_t size) override { return V5HeapAlloc(size); }
  V5Result Free(void* block) override {
    V5HeapFree(block);
    return 0;
  }
  void* Realloc(void* block, size_t size) override { return V5HeapRealloc(block, size); }
  void* Calloc(size_t count, size_t size) override { return V5HeapCalloc(count, size); }

  V5Result CreateFreeList(uint32_t itemSize, uint32_t itemsPerBlock, IVxFreeList** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    if (itemsPerBlock == 0) return V5_E_FAIL;
    // A block must be representable: header plus the rounded items.
    size_t stride =
        (size_t(itemSize) + V5_FREELIST_ALIGN - 1) / V5_FREELIST_ALIGN * V5_FREELIST_ALIGN;
    size_t bytes = 0;
    if (__builtin_mul_overflow(stride, size_t(itemsPerBlock), &bytes) || bytes > (SIZE_MAX >> 2))
      return V5_E_OUTOFMEMORY;
    void* mem = V5HeapAlloc(sizeof(CVxFreeList));
    if (!mem) return V5_E_OUTOFMEMORY;
    auto** stack = static_cast<void**>(V5HeapAlloc(sizeof(void*)));
    if (!stack) {
      V5HeapFree(mem);
      return V5_E_OUTOFMEMORY;
    }
    *out = new (mem) CVxFreeList(itemSize, itemsPerBlock, stack);
    return 0;
  }
};

CVxStdMemory g_memory;

V5Result CreateMemory(IUnknown* outer, IUnknown** out) {
  if (!out) return V5_E_FAIL;
  *out = nullptr;
  if (outer) return V5_E_NOAGGREGATION;
  g_memory.AddRef();
  *out = &g_memory;
  return 0;
}

const V5ClassEntry kMemoryClasses[] = {
    {&CLSID_VxStdMemory, 0, nullptr, 0, nullptr, CreateMemory, "Vexa - Standard Memory",
     "Vexa.Memory.1", "Vexa.Memory", nullptr},
};

}  // namespace

V5Result V5MemoryGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kMemoryClasses, classId, iid, out);
}

V5Result V5RegisterMemory(IVxCOM* registry) {
  return V5RegisterClassTable(kMemoryClasses, V5MemoryGetClassObject, registry);
}
