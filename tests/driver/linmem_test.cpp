#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/driver/vxd3dlinmem.h"
#include "platform/log.h"

namespace {

class LinearMemory : public ::testing::Test {
 protected:
  void SetUp() override { Init(4096); }
  void TearDown() override { VxD3dLinearMemoryRelease(); }
  static void Init(uint32_t size) {
    VxD3dLinearMemorySetup setup{size, 0};
    ASSERT_EQ(VxD3dLinearMemoryInit(&setup), 1);
  }
  static VxD3dLinearMemoryStats Stats() { return VxD3dLinearMemoryGetStats(); }
  static size_t Cost(uint32_t n) { return VxD3dLinearBlockCost(n); }
  static int FallbackLines(const std::vector<std::string>& lines) {
    int n = 0;
    for (const std::string& l : lines) {
      n += l == "Linear memory manager: Linear memory manager full. Switching to malloc.";
    }
    return n;
  }
};

TEST_F(LinearMemory, FreeingTheMiddleKeepsTheSpaceUntilTheLastGoes) {
  void* a = VxD3dLinearAlloc(100);
  void* b = VxD3dLinearAlloc(200);
  void* c = VxD3dLinearAlloc(300);
  ASSERT_TRUE(a && b && c);
  for (void* p : {a, b, c}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  const size_t all = Cost(100) + Cost(200) + Cost(300);
  EXPECT_EQ(Stats().usedPart, all);
  EXPECT_EQ(Stats().blockBytesInUse, all);

  VxD3dLinearFree(b);
  EXPECT_EQ(Stats().usedPart, all);
  EXPECT_EQ(Stats().blockBytesInUse, Cost(100) + Cost(300));
  VxD3dLinearFree(c);
  EXPECT_EQ(Stats().usedPart, Cost(100));
  EXPECT_EQ(Stats().blockBytesInUse, Cost(100));
  EXPECT_EQ(Stats().peakUsedPart, all);

  // The space freed is handed out again from the end of A.
  void* d = VxD3dLinearAlloc(16);
  EXPECT_EQ(static_cast<char*>(d), static_cast<char*>(a) + Cost(100));
  VxD3dLinearFree(d);
  VxD3dLinearFree(a);
  EXPECT_EQ(Stats().usedPart, 0u);
  EXPECT_EQ(Stats().blockBytesInUse, 0u);
}

TEST_F(LinearMemory, ExactFitGoesToTheHeapWithOneLogLineUntilTheNextSetUp) {
  void* a = VxD3dLinearAlloc(1024);
  const size_t left = 4096 - Cost(1024);
  const uint32_t exact = uint32_t(left - Cost(0));  // header + payload == the space left
  ASSERT_EQ(Cost(exact), left);

  plat::LogCaptureBegin();
  void* b = VxD3dLinearAlloc(exact);
  void* c = VxD3dLinearAlloc(exact + 100);  // a second fallback says nothing more
  ASSERT_TRUE(b && c);
  EXPECT_EQ(VxD3dLinearIsHeapBlock(b), 1);
  EXPECT_EQ(VxD3dLinearIsHeapBlock(c), 1);
  EXPECT_EQ(VxD3dLinearIsHeapBlock(a), 0);
  EXPECT_EQ(Stats().heapBytesInUse, Cost(exact) + Cost(exact + 100));
  EXPECT_EQ(Stats().usedPart, Cost(1024));
  EXPECT_EQ(FallbackLines(plat::LogCaptureEnd()), 1);
  std::memset(b, 0xAB, exact);

  // One byte less fits in the block.
  VxD3dLinearFree(b);
  VxD3dLinearFree(c);
  EXPECT_EQ(Stats().heapBytesInUse, 0u);
  void* e = VxD3dLinearAlloc(exact - 16);
  EXPECT_EQ(VxD3dLinearIsHeapBlock(e), 0);
  VxD3dLinearFree(e);
  VxD3dLinearFree(a);

  // A new set-up says it again; release frees what is still on the heap.
  Init(64);
  plat::LogCaptureBegin();
  void* f = VxD3dLinearAlloc(128);
  EXPECT_EQ(VxD3dLinearIsHeapBlock(f), 1);
  EXPECT_EQ(FallbackLines(plat::LogCaptureEnd()), 1);
}

TEST_F(LinearMemory, ResizeGrowsInPlaceOnlyWhileTheLastBlockHasRoom) {
  char* a = static_cast<char*>(VxD3dLinearAlloc(64));
  char* b = static_cast<char*>(VxD3dLinearAlloc(64));
  std::memset(b, 7, 64);
  // In place: last block, growth smaller than what is left.
  char* b2 = static_cast<char*>(VxD3dLinearResize(b, 128));
  EXPECT_EQ(b2, b);
  EXPECT_EQ(Stats().usedPart, Cost(64) + Cost(128));

  // Growing by exactly the space left moves to a new block and copies.
  const size_t left = 4096 - Stats().usedPart;
  char* b3 = static_cast<char*>(VxD3dLinearResize(b2, uint32_t(128 + left)));
  ASSERT_NE(b3, nullptr);
  EXPECT_NE(b3, b2);
  EXPECT_EQ(VxD3dLinearIsHeapBlock(b3), 1);
  EXPECT_EQ(b3[0], 7);
  EXPECT_EQ(b3[63], 7);
  EXPECT_EQ(Stats().usedPart, Cost(64));  // the old block was the last: trimmed away

  // A block that is not last copies even when there is room; shrinking keeps the space.
  char* c = static_cast<char*>(VxD3dLinearAlloc(32));
  std::strcpy(a, "kept");
  char* a2 = static_cast<char*>(VxD3dLinearResize(a, 96));
  EXPECT_NE(a2, a);
  EXPECT_STREQ(a2, "kept");
  const uint32_t before = Stats().usedPart;
  EXPECT_EQ(VxD3dLinearResize(a2, 8), a2);
  EXPECT_EQ(Stats().usedPart, before);
  VxD3dLinearFree(a2);
  EXPECT_EQ(Stats().usedPart, Cost(64) + Cost(32));
  VxD3dLinearFree(c);
  EXPECT_EQ(Stats().usedPart, 0u);
  EXPECT_EQ(Stats().blockBytesInUse, 0u);

  // A heap block resizes through the heap; size 0 frees; null allocates.
  char* h = static_cast<char*>(VxD3dLinearResize(b3, 8000));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h[0], 7);
  EXPECT_EQ(Stats().heapBytesInUse, Cost(8000));
  EXPECT_EQ(VxD3dLinearResize(h, 0), nullptr);
  EXPECT_EQ(Stats().heapBytesInUse, 0u);
  void* n = VxD3dLinearResize(nullptr, 16);
  EXPECT_NE(n, nullptr);
  VxD3dLinearFree(n);
}

TEST_F(LinearMemory, ForeignAndDoubleFreesAreRefusedWithoutHarm) {
  void* a = VxD3dLinearAlloc(32);
  void* b = VxD3dLinearAlloc(32);
  int local = 0;
  VxD3dLinearFree(&local);
  VxD3dLinearFree(static_cast<char*>(a) + 16);
  VxD3dLinearFree(a);
  VxD3dLinearFree(a);  // already free: refused, counts unchanged
  EXPECT_EQ(Stats().blockBytesInUse, Cost(32));
  EXPECT_EQ(VxD3dLinearResize(a, 64), nullptr);
  VxD3dLinearFree(b);
  EXPECT_EQ(Stats().blockBytesInUse, 0u);
}

TEST(LinearMemorySetUp, DeferredBlockAndUse) {
  EXPECT_EQ(vxD3D_LINEAR_MEMORY_SIZE, 0x100000u * (sizeof(void*) / 4));
  VxD3dLinearMemoryRelease();
  EXPECT_EQ(VxD3dLinearAlloc(16), nullptr);  // not set up
  VxD3dLinearMemorySetup setup{vxD3D_LINEAR_MEMORY_SIZE, vxD3D_LINEAR_DEFER_BLOCK};
  ASSERT_EQ(VxD3dLinearMemoryInit(&setup), 1);
  void* p = VxD3dLinearAlloc(16);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(VxD3dLinearIsHeapBlock(p), 0);
  EXPECT_EQ(VxD3dLinearMemoryGetStats().blockSize, vxD3D_LINEAR_MEMORY_SIZE);
  EXPECT_EQ(VxD3dLinearMemoryRelease(), 1);
  EXPECT_EQ(VxD3dLinearMemoryIsSetUp(), 0);
}

}  // namespace
