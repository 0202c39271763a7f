#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "platform/log.h"

namespace {

class Memory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    plat::LogCaptureEnd();
    VxCommonClose();
  }
  static std::vector<std::string> Messages() { return plat::LogCaptured(); }
};

bool UnitListed(const void* data) {
  struct Find {
    const void* data;
    bool found;
  } f{data, false};
  VxMemForAllUnits(
      [](const VxMemUnit* u, void* user) {
        auto* f = static_cast<Find*>(user);
        if (reinterpret_cast<const uint8_t*>(u) + sizeof(VxMemUnit) == f->data) {
          f->found = true;
          return 1;
        }
        return 2;
      },
      &f);
  return f.found;
}

TEST_F(Memory, NewUnitIsRoundedFilledAndLabelled) {
  EXPECT_EQ(VxMemAllocate(0, "zero", __FILE__, __LINE__), nullptr);
  auto* p = static_cast<char*>(VxMemAllocate(5, "five", "C:\\src\\Common\\memtest.c", 42));
  ASSERT_NE(p, nullptr);
  const VxMemUnit* u = VxMemGetUnit(p);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->size, 8u);
  EXPECT_EQ(std::memcmp(p, "new new ", 8), 0);
  EXPECT_STREQ(u->description, "five");
  EXPECT_STREQ(u->file, "memtest.c");
  EXPECT_EQ(u->line, 42u);
  EXPECT_EQ(u->guard, vxMEM_GUARD_LIVE);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  VxMemFree(p);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Memory, LongFileNamesAreCut) {
  void* p = VxMemAllocate(4, "x", "dir/a_very_long_source_file_name.cpp", 1);
  EXPECT_STREQ(VxMemGetUnit(p)->file, "a_very_long_sou");
  VxMemFree(p);
}

// Double free, a one-word overrun and a foreign pointer each give their message, free
// nothing and leave the list of units intact.
TEST_F(Memory, GuardsRefuseBadFrees) {
  uint32_t base = VxMemGetUnitCount();
  void* keep = VxMemAllocate(16, "keep", __FILE__, __LINE__);

  void* twice = VxMemAllocate(16, "twice", __FILE__, __LINE__);
  VxMemFree(twice);
  EXPECT_TRUE(Messages().empty());
  VxMemFree(twice);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "_MU_FreeCheck: Memory unit already free !!!");

  auto* over = static_cast<uint32_t*>(VxMemAllocate(16, "overrun", __FILE__, __LINE__));
  over[4] = 0;  // the word right behind the data: the trailing guard
  VxMemFree(over);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1], "_MU_FreeCheck: Bad pointer or memory unit is corrupted !!!");
  EXPECT_TRUE(UnitListed(over));

  alignas(16) static uint8_t foreign[256];
  std::memset(foreign, 0xAB, sizeof foreign);
  VxMemFree(foreign + 128);
  ASSERT_EQ(Messages().size(), 3u);
  EXPECT_EQ(Messages()[2], "_MU_FreeCheck: Bad pointer or memory unit is corrupted !!!");
  for (uint8_t b : foreign) ASSERT_EQ(b, 0xAB);  // not touched

  EXPECT_EQ(VxMemGetUnitCount(), base + 2);
  EXPECT_TRUE(UnitListed(keep));
  over[4] = vxMEM_GUARD_LIVE;
  VxMemFree(over);
  VxMemFree(keep);
  EXPECT_EQ(VxMemGetUnitCount(), base);
}

TEST_F(Memory, ReallocateKeepsDataAndGuards) {
  EXPECT_EQ(VxMemReallocate(nullptr, 0, "n", __FILE__, __LINE__), nullptr);
  auto* p = static_cast<char*>(VxMemReallocate(nullptr, 8, "grow", __FILE__, __LINE__));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcdefgh", 8);
  // An odd size puts the trailing guard at an unaligned address.
  p = static_cast<char*>(VxMemReallocate(p, 4099, "grown", "x\\grow.c", 7));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
  EXPECT_EQ(VxMemGetUnit(p)->size, 4099u);
  EXPECT_STREQ(VxMemGetUnit(p)->description, "grown");
  EXPECT_TRUE(UnitListed(p));
  p = static_cast<char*>(VxMemReallocate(p, 3, "shrunk", __FILE__, __LINE__));
  EXPECT_EQ(std::memcmp(p, "abc", 3), 0);
  VxMemFree(p);
  EXPECT_TRUE(Messages().empty());

  // A foreign pointer gives null, silently.
  alignas(16) static uint8_t foreign[128];
  EXPECT_EQ(VxMemReallocate(foreign + 64, 16, "f", __FILE__, __LINE__), nullptr);
  EXPECT_TRUE(Messages().empty());

  // A failed resize keeps the unit where it was, linked and valid.
  void* q = VxMemAllocate(32, "stays", __FILE__, __LINE__);
  VxMemInjectFailure(1);
  EXPECT_EQ(VxMemReallocate(q, 4096, "fails", __FILE__, __LINE__), nullptr);
  EXPECT_TRUE(UnitListed(q));
  EXPECT_EQ(VxMemGetUnit(q)->size, 32u);
  VxMemFree(q);
  EXPECT_TRUE(Messages().empty());

  // Size 0 frees.
  void* r = VxMemAllocate(4, "r", __FILE__, __LINE__);
  EXPECT_EQ(VxMemReallocate(r, 0, "r", __FILE__, __LINE__), nullptr);
  EXPECT_EQ(VxMemGetUnit(r), nullptr);
}

TEST_F(Memory, ExhaustionAndUnrepresentableSizesGiveNull) {
  EXPECT_EQ(VxMemAllocate(0xFFFFFFFFu, "huge", __FILE__, __LINE__), nullptr);
  EXPECT_EQ(VxMemAllocate(0xFFFFFFFDu, "huge", __FILE__, __LINE__), nullptr);
  uint32_t base = VxMemGetUnitCount();
  // A small block whose table of element addresses would not fit a unit.
  EXPECT_EQ(VxMemManagerCreate(1, 0x20000001u, "pool.cpp", 1, "wide"), nullptr);
  EXPECT_EQ(VxMemGetUnitCount(), base);
  VxMemInjectFailure(1);
  EXPECT_EQ(VxMemAllocate(16, "no heap", __FILE__, __LINE__), nullptr);
  // A pool whose second block cannot be had gives null and stays usable.
  VxMemManager* pool = VxMemManagerCreate(8, 1, "pool.cpp", 1, "tight");
  ASSERT_NE(VxMemManagerAllocate(pool), nullptr);
  VxMemInjectFailure(2);  // the block's flag bitmap
  EXPECT_EQ(VxMemManagerAllocate(pool), nullptr);
  EXPECT_EQ(pool->blockCount, 1u);
  EXPECT_NE(VxMemManagerAllocate(pool), nullptr);
  VxMemManagerDestroy(pool);
  EXPECT_EQ(VxMemGetUnitCount(), base);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Memory, Fill32TakesLowBytesFirst) {
  uint8_t buf[7] = {};
  VxMemFill32(buf, 0x44332211, 7);
  const uint8_t want[7] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33};
  EXPECT_EQ(std::memcmp(buf, want, 7), 0);
  // Lengths around the block copies' doubling steps keep the pattern's phase and stop at
  // the exact byte.
  for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 63u, 64u, 65u, 1000u, 4099u}) {
    std::vector<uint8_t> got(n + 1, 0xEE), expected(n + 1, 0xEE);
    for (uint32_t i = 0; i < n; ++i) expected[i] = uint8_t(0x44332211u >> (8 * (i & 3)));
    VxMemFill32(got.data(), 0x44332211, n);
    EXPECT_EQ(got, expected) << n;
  }
}

// Slot order in a pool of 4 per block: newest block first, growth at the front, a freed
// slot of an older block reused only once the newer blocks are full.
TEST_F(Memory, PoolSlotOrder) {
  VxMemManager* pool = VxMemManagerCreate(16, 4, "pool.cpp", 1, "test pool");
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->blockCount, 1u);
  EXPECT_EQ(pool->blockSize, 16u * 4 + sizeof(VxMemBlock));
  std::vector<void*> e;
  for (int i = 0; i < 4; ++i) e.push_back(VxMemManagerAllocate(pool));
  VxMemBlock* first = pool->blocks.next;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e[i], first->addresses[i]) << i;
  EXPECT_EQ(std::memcmp(e[0], "new new new new ", 16), 0);

  e.push_back(VxMemManagerAllocate(pool));  // fifth: a new block at the front
  VxMemBlock* second = pool->blocks.next;
  EXPECT_NE(second, first);
  EXPECT_EQ(pool->blockCount, 2u);
  EXPECT_EQ(e[4], second->addresses[0]);
  e.push_back(VxMemManagerAllocate(pool));
  EXPECT_EQ(e[5], second->addresses[1]);

  ASSERT_EQ(VxMemManagerFree(pool, e[0]), 1);
  struct Step {
    void* expected;
  } steps[] = {{second->addresses[2]}, {second->addresses[3]}, {first->addresses[0]}};
  for (const Step& s : steps) EXPECT_EQ(VxMemManagerAllocate(pool), s.expected);
  EXPECT_EQ(pool->allocated, 8u);
  VxMemManagerDestroy(pool);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Memory, PoolRefusesForeignAndRepeatedFrees) {
  VxMemManager* pool = VxMemManagerCreate(8, 4, "pool.cpp", 1, "test pool");
  void* a = VxMemManagerAllocate(pool);
  void* b = VxMemManagerAllocate(pool);
  int local = 0;
  EXPECT_EQ(VxMemManagerFree(pool, &local), 0);
  EXPECT_EQ(VxMemManagerFree(pool, a), 1);
  EXPECT_EQ(VxMemManagerFree(pool, a), 0);  // already clear: counts stay right
  EXPECT_EQ(pool->allocated, 1u);
  EXPECT_EQ(pool->blocks.next->usedCount, 1u);
  ASSERT_EQ(Messages().size(), 2u);
  for (const auto& m : Messages())
    EXPECT_EQ(m, "VxMemManagerFree: Attempt to free unallocated memory");
  EXPECT_EQ(VxMemManagerFree(pool, b), 1);
  VxMemManagerDestroy(pool);
}

TEST_F(Memory, PoolWalkAndFreeAll) {
  VxMemManager* pool = VxMemManagerCreate(8, 3, "pool.cpp", 1, "walk");
  std::vector<void*> e;
  for (int i = 0; i < 5; ++i) e.push_back(VxMemManagerAllocate(pool));
  VxMemManagerFree(pool, e[1]);
  std::vector<void*> seen;
  VxMemManagerForAll(
      pool,
      [](void* el, void* user) {
        static_cast<std::vector<void*>*>(user)->push_back(el);
        return 2;
      },
      &seen);
  // Newest block (elements 3, 4) first, then the first block in slot order without 1.
  EXPECT_EQ(seen, (std::vector<void*>{e[3], e[4], e[0], e[2]}));
  int calls = 0;
  VxMemManagerForAll(
      pool,
      [](void*, void* user) {
        ++*static_cast<int*>(user);
        return 1;
      },
      &calls);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(VxMemManagerFreeAll(pool), 1);
  EXPECT_EQ(pool->allocated, 0u);
  EXPECT_EQ(pool->blockCount, 2u);
  VxMemManagerDestroy(pool);
}

// The slot a walk from the front of the list would hand out next: the first block with a
// clear flag, its lowest clear slot.
void* FirstFreeByWalk(VxMemManager* pool) {
  for (VxMemBlock* b = pool->blocks.next; b != &pool->blocks; b = b->next)
    for (uint32_t i = 0; i < pool->elementsPerBlock; ++i)
      if (!(b->usedFlags[i / 8] & (1u << (i % 8)))) return b->addresses[i];
  return nullptr;
}

// A large pool emptied in reverse and in shuffled order, refilled half way after each:
// every free succeeds once, and every allocation is the slot a walk from the front gives.
TEST_F(Memory, LargePoolFreesInAnyOrder) {
  constexpr int kCount = 30000;
  VxMemManager* pool = VxMemManagerCreate(24, 50, "pool.cpp", 1, "large");
  std::vector<void*> e;
  for (int i = 0; i < kCount; ++i) e.push_back(VxMemManagerAllocate(pool));
  EXPECT_EQ(pool->blockCount, uint32_t(kCount / 50));
  plat::LogCaptureEnd();  // the block count warnings are expected here
  plat::LogCaptureBegin();
  std::vector<void*> reversed(e.rbegin(), e.rend()), shuffled = e;
  uint32_t seed = 12345;
  for (size_t i = shuffled.size() - 1; i > 0; --i) {
    seed = seed * 1664525u + 1013904223u;
    std::swap(shuffled[i], shuffled[(seed >> 8) % (i + 1)]);
  }
  // The pool is full at the start of each round: the same elements, in new slots' order.
  for (const std::vector<void*>* order : {&reversed, &shuffled}) {
    for (void* p : *order) ASSERT_EQ(VxMemManagerFree(pool, p), 1);
    EXPECT_EQ(pool->allocated, 0u);
    for (void* p : *order) EXPECT_EQ(VxMemManagerFree(pool, p), 0) << "double free";
    EXPECT_EQ(pool->allocated, 0u);
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    // Refill, free every third in shuffled order, refill again: each slot as the walk says.
    for (int i = 0; i < kCount; ++i) {
      void* want = FirstFreeByWalk(pool);
      void* got = VxMemManagerAllocate(pool);
      ASSERT_EQ(got, want) << i;
      e[size_t(i)] = got;
    }
    for (size_t i = 0; i < shuffled.size(); i += 3) ASSERT_EQ(VxMemManagerFree(pool, shuffled[i]), 1);
    for (size_t i = 0; i < shuffled.size(); i += 3) {
      void* want = FirstFreeByWalk(pool);
      ASSERT_EQ(VxMemManagerAllocate(pool), want) << i;
    }
    EXPECT_EQ(pool->allocated, uint32_t(kCount));
    EXPECT_EQ(pool->blockCount, uint32_t(kCount / 50));
  }
  EXPECT_TRUE(Messages().empty());
  VxMemManagerDestroy(pool);
}

// Pointers near a pool's elements but not one of them are refused as before, with the
// counts unchanged.
TEST_F(Memory, PoolRefusesPointersBesideItsElements) {
  VxMemManager* pool = VxMemManagerCreate(16, 4, "pool.cpp", 1, "near");
  void* a = VxMemManagerAllocate(pool);
  VxMemBlock* block = pool->blocks.next;
  uint8_t* first = static_cast<uint8_t*>(block->addresses[0]);
  void* beside[] = {first + 1, first + 15, first + 16 * 4, first - 1, block, first - 16};
  for (void* p : beside) EXPECT_EQ(VxMemManagerFree(pool, p), 0) << p;
  EXPECT_EQ(VxMemManagerFree(pool, block->addresses[3]), 0);  // never handed out
  EXPECT_EQ(pool->allocated, 1u);
  EXPECT_EQ(block->usedCount, 1u);
  ASSERT_EQ(Messages().size(), 7u);
  for (const auto& m : Messages())
    EXPECT_EQ(m, "VxMemManagerFree: Attempt to free unallocated memory");
  EXPECT_EQ(VxMemManagerFree(pool, a), 1);
  VxMemManagerDestroy(pool);
}

TEST_F(Memory, PoolReportsTooManyBlocksButGoesOn) {
  VxMemManager* pool = VxMemManagerCreate(4, 1, "C:\\game\\objects.c", 77, "objs");
  for (int i = 0; i < 199; ++i) ASSERT_NE(VxMemManagerAllocate(pool), nullptr);
  EXPECT_TRUE(Messages().empty());
  EXPECT_NE(VxMemManagerAllocate(pool), nullptr);  // block 200
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0],
            "VxMemManagerAllocate: too many allocated blocks:objects.c (77) \"objs\"");
  VxMemManagerDestroy(pool);
}

TEST_F(Memory, PoolDestroyReturnsEveryUnit) {
  uint32_t base = VxMemGetUnitCount();
  uint32_t pools = VxMemManagerGetPoolCount();
  VxMemManager* pool = VxMemManagerCreate(32, 2, "pool.cpp", 1, "gone");
  for (int i = 0; i < 7; ++i) VxMemManagerAllocate(pool);
  EXPECT_EQ(VxMemManagerGetPoolCount(), pools + 1);
  VxMemManagerDestroy(pool);
  EXPECT_EQ(VxMemGetUnitCount(), base);
  EXPECT_EQ(VxMemManagerGetPoolCount(), pools);
}

TEST_F(Memory, TemporaryStackIsAlignedAndLastInFirstOut) {
  const MemTempArray* st = VxMemTmpGetState();
  ASSERT_NE(st, nullptr);
  EXPECT_LE(st->capacity, 0x40000u - sizeof(MemTempArray));
  EXPECT_GT(st->capacity, 0x40000u - sizeof(MemTempArray) - 32);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(st->dataStart) % 32, 0u);
  void* a = MemAllocateTmp(100, "a", __FILE__, __LINE__);
  void* b = MemAllocateTmp(50, "b", __FILE__, __LINE__);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
  EXPECT_GE(static_cast<char*>(b), static_cast<char*>(a) + 100);
  uint32_t used = st->used;
  EXPECT_EQ(MemFreeTmp(a), 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Stack free error : incorrect order, see DEBUG.LOG");
  EXPECT_EQ(st->used, used);
  EXPECT_EQ(st->count, 2u);
  EXPECT_EQ(MemFreeTmp(b), 1);
  EXPECT_EQ(MemFreeTmp(a), 1);
  EXPECT_EQ(st->count, 0u);
  EXPECT_EQ(MemFreeTmp(a), 0);  // nothing live
}

TEST_F(Memory, TemporaryStackLimits) {
  const MemTempArray* st = VxMemTmpGetState();
  std::vector<void*> blocks;
  for (int i = 0; i < 32; ++i) {
    void* p = MemAllocateTmp(16, "t", __FILE__, __LINE__);
    ASSERT_NE(p, nullptr) << i;
    blocks.push_back(p);
  }
  EXPECT_EQ(MemAllocateTmp(16, "t", __FILE__, __LINE__), nullptr);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0],
            "MemAllocateTmp: overflow, see DEBUG.LOG (or increase vxMEM_NUM_ENTRIES_IN_ARRAY)");
  for (int i = 31; i >= 0; --i) ASSERT_EQ(MemFreeTmp(blocks[i]), 1);

  // Exhaustion and sizes that would wrap the arithmetic fail without a message.
  const uint32_t sizes[] = {st->capacity, st->capacity - 32, 0xFFFFFFFFu, 0xFFFFFFE0u};
  for (uint32_t s : sizes) EXPECT_EQ(MemAllocateTmp(s, "big", __FILE__, __LINE__), nullptr) << s;
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(st->used, 0u);
  void* most = MemAllocateTmp(st->capacity - 33, "most", __FILE__, __LINE__);
  EXPECT_NE(most, nullptr);
  EXPECT_EQ(MemFreeTmp(most), 1);
}

}  // namespace
