/*
 * Checks the shared memory object and the free lists it creates, mainly by counting live heap
 * blocks. Tests reach the object through its class factory, without starting the module. A free
 * list hands out items from blocks and keeps the returned ones on a stack, so the block count
 * shows when it grows and whether a failed call gave back what it took.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "v5/core/v5memory.h"
#include "v5_fixture.h"

namespace {

// The caller owns the returned reference. The checks are EXPECT because gtest's ASSERT works only
// in functions that return void.
IVxMemory* CreateMemoryObject() {
  void* factory = nullptr;
  EXPECT_EQ(V5MemoryGetClassObject(CLSID_VxStdMemory, IID_IClassFactory, &factory), 0);
  void* out = nullptr;
  EXPECT_EQ(static_cast<IClassFactory*>(factory)->CreateInstance(nullptr, IID_IVxMemory, &out), 0);
  static_cast<IClassFactory*>(factory)->Release();
  return static_cast<IVxMemory*>(out);
}

TEST(MemoryObject, IsOneStaticObjectWhoseCountFollowsItsReferences) {
  IVxMemory* a = CreateMemoryObject();
  IVxMemory* b = CreateMemoryObject();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->AddRef(), 3u);  // two creations, then this one
  EXPECT_EQ(a->Release(), 2u);
  EXPECT_EQ(a->Release(), 1u);
  EXPECT_EQ(a->Release(), 0u);
  // At 0 it stays usable for the next creation.
  IVxMemory* c = CreateMemoryObject();
  EXPECT_EQ(c, a);
  void* block = c->Calloc(4, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(block)[31], 0);
  block = c->Realloc(block, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(c->Free(block), 0);
  EXPECT_EQ(c->Release(), 0u);

  // The count is 0 here, but the object is static, so its pointer still serves as a non-null
  // outer, which the factory refuses.
  IUnknown* outer = c;
  void* factory = nullptr;
  ASSERT_EQ(V5MemoryGetClassObject(CLSID_VxStdMemory, IID_IClassFactory, &factory), 0);
  void* out = nullptr;
  EXPECT_EQ(static_cast<IClassFactory*>(factory)->CreateInstance(outer, IID_IVxMemory, &out),
            V5_E_NOAGGREGATION);
  static_cast<IClassFactory*>(factory)->Release();
}

class FreeList : public ::testing::Test {
 protected:
  void SetUp() override {
    V5HeapInjectFailure(0);
    memory_ = CreateMemoryObject();
    // Taken after the memory object exists, so the difference counts only what a test allocates.
    baseline_ = V5HeapLiveBlocks();
  }
  void TearDown() override {
    V5HeapInjectFailure(0);
    // The list must go before the blocks are counted, and a result of 0 proves that the test kept
    // no extra reference to it.
    if (list_) {
      EXPECT_EQ(list_->Release(), 0u);
    }
    EXPECT_EQ(V5HeapLiveBlocks(), baseline_);
    memory_->Release();
  }
  IVxMemory* memory_ = nullptr;
  IVxFreeList* list_ = nullptr;
  size_t baseline_ = 0;
};

// 28-byte items, 20 a block: items sit on 32-byte steps after a 16-byte block header.
TEST_F(FreeList, HandsOutOneBlockInOrderBeforeTakingAnother) {
  ASSERT_EQ(memory_->CreateFreeList(28, 20, &list_), 0);
  EXPECT_EQ(V5HeapLiveBlocks(), baseline_ + 2);  // object and its first stack
  std::vector<uint8_t*> items;
  for (int i = 0; i < 20; ++i) items.push_back(static_cast<uint8_t*>(list_->Get()));
  // The block is taken by the first Get, not at creation. Swapping the stack for a bigger one
  // leaves the count unchanged, so the total rises by one.
  EXPECT_EQ(V5HeapLiveBlocks(), baseline_ + 3);  // one block, the stack replaced
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(items[i], items[0] + 32 * i) << i;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(items[i]) % V5_FREELIST_ALIGN, 0u);
  }
  auto* next = static_cast<uint8_t*>(list_->Get());
  EXPECT_EQ(V5HeapLiveBlocks(), baseline_ + 4);
  EXPECT_TRUE(next < items[0] || next >= items[0] + 32 * 20);
  // Items are usable memory of their full size.
  for (uint8_t* item : items) std::fill(item, item + 28, 0xAB);
}

TEST_F(FreeList, PutThenGetReturnsTheSameItemAndAFullStackRefusesMore) {
  ASSERT_EQ(memory_->CreateFreeList(8, 2, &list_), 0);
  void* a = list_->Get();
  void* b = list_->Get();
  ASSERT_NE(a, b);
  // The stack gives back the last item put: b goes in and b comes out.
  EXPECT_EQ(list_->Put(b), 0);
  EXPECT_EQ(list_->Get(), b);
  EXPECT_EQ(list_->Put(a), 0);
  EXPECT_EQ(list_->Put(b), 0);
  int foreign = 0;
  EXPECT_EQ(list_->Put(&foreign), V5_E_FAIL);  // every item is already back
  EXPECT_EQ(list_->Put(nullptr), V5_E_FAIL);
  std::set<void*> again{list_->Get(), list_->Get()};
  EXPECT_EQ(again, (std::set<void*>{a, b}));
}

TEST_F(FreeList, AllocationFailuresLeaveNothingBehind) {
  for (uint32_t n : {1u, 2u}) {
    V5HeapInjectFailure(n);
    // A non-null start value, never dereferenced, shows that a failing call clears the output.
    IVxFreeList* out = reinterpret_cast<IVxFreeList*>(&n);
    EXPECT_EQ(memory_->CreateFreeList(16, 4, &out), V5_E_OUTOFMEMORY) << n;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(V5HeapLiveBlocks(), baseline_) << n;
  }
  V5HeapInjectFailure(0);
  EXPECT_EQ(memory_->CreateFreeList(16, 0, &list_), V5_E_FAIL);
  // Injection is off, so the failure comes from the size alone: the product is close to 2^64
  // bytes.
  EXPECT_EQ(memory_->CreateFreeList(UINT32_MAX, UINT32_MAX, &list_), V5_E_OUTOFMEMORY);
  ASSERT_EQ(memory_->CreateFreeList(16, 4, &list_), 0);
  size_t made = V5HeapLiveBlocks();
  for (uint32_t n : {1u, 2u}) {  // the block, then the bigger stack
    V5HeapInjectFailure(n);
    EXPECT_EQ(list_->Get(), nullptr) << n;
    // When the second allocation fails, the block from the first has to be freed again, or this
    // count would be one higher.
    EXPECT_EQ(V5HeapLiveBlocks(), made) << n;
  }
  V5HeapInjectFailure(0);
  EXPECT_NE(list_->Get(), nullptr);
}

}  // namespace
