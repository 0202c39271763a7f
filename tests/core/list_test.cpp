/*
 * Checks three kinds of list: a growable array, doubly linked lists whose nodes come from numbered
 * managers, and a search over a caller's own circular list. The fixture opens the common layer,
 * which also makes linked-list manager 0 ready for use, and captures the log so that tests can
 * count messages. Injected allocation failures drive the error paths, after which the tests look
 * for unchanged state and returned memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxlist.h"
#include "engine/core/vxmem.h"
#include "platform/log.h"

namespace {

class Lists : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    // Disarms a failure left over from a test that stopped early, so it cannot hit a later
    // allocation.
    VxMemInjectFailure(0);
    plat::LogCaptureEnd();
    VxCommonClose();
  }
  static std::vector<std::string> Messages() { return plat::LogCaptured(); }
};

// Passes every value on, but the list takes one only when its flag is set. MakeList(4) therefore
// gets the defaults, capacity 10 and grow step 50, and not the zeros written here.
VxList* MakeList(uint32_t elementSize, uint32_t flags = 0, uint32_t capacity = 0, uint32_t grow = 0,
                 uint32_t user = 0) {
  VxListDesc d{flags, user, elementSize, capacity, grow};
  return VxListCreate(&d);
}

TEST_F(Lists, DescriptorFlagsPickFieldsOrDefaults) {
  struct Case {
    uint32_t flags, user, capacity, grow;
    uint32_t wantUser, wantCapacity, wantGrow;
  } cases[] = {
      {0, 7, 3, 4, 0, 10, 50},
      {vxLISTDESC_USERWORD, 7, 3, 4, 7, 10, 50},
      {vxLISTDESC_CAPACITY, 7, 3, 4, 0, 3, 50},
      {vxLISTDESC_GROWSTEP, 7, 3, 4, 0, 10, 4},
      {vxLISTDESC_USERWORD | vxLISTDESC_CAPACITY | vxLISTDESC_GROWSTEP | 2 | 16, 7, 3, 4, 7, 3, 4},
  };
  for (const Case& c : cases) {
    VxList* l = MakeList(12, c.flags, c.capacity, c.grow, c.user);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->userWord, c.wantUser) << c.flags;
    EXPECT_EQ(l->capacity, c.wantCapacity) << c.flags;
    EXPECT_EQ(l->growStep, c.wantGrow) << c.flags;
    EXPECT_EQ(l->count, 0u);
    EXPECT_EQ(l->elementSize, 12u);
    const VxMemUnit* u = VxMemGetUnit(l->data);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->description, "slist data");
    // The unit holds capacity times element size: 10 * 12 = 120 bytes by default, 36 with a
    // capacity of 3. Both are multiples of 4, so rounding of unit sizes does not show.
    EXPECT_EQ(u->size, c.wantCapacity * 12);
    VxListDestroy(&l);
    EXPECT_EQ(l, nullptr);
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Lists, CreationFailuresReportAndReturnTheRecord) {
  uint32_t units = VxMemGetUnitCount();
  EXPECT_EQ(MakeList(0), nullptr);                                      // element size 0
  EXPECT_EQ(MakeList(4, vxLISTDESC_CAPACITY, 0), nullptr);              // capacity 0
  EXPECT_EQ(MakeList(0x10000, vxLISTDESC_CAPACITY, 0x10000), nullptr);  // 4 GiB
  VxMemInjectFailure(1);
  EXPECT_EQ(MakeList(4), nullptr);
  ASSERT_EQ(Messages().size(), 4u);
  for (const auto& m : Messages()) EXPECT_EQ(m, "Unable to create simple list");
  // Neither a refused descriptor nor a failed allocation may leave a unit behind.
  EXPECT_EQ(VxMemGetUnitCount(), units);
  // The records went back: a list made now is the only one handed out.
  VxList* l = MakeList(4);
  ASSERT_NE(l, nullptr);
  VxListDestroy(&l);
  VxList* none = nullptr;
  EXPECT_EQ(VxListDestroy(&none), 1);
}

TEST_F(Lists, AddGrowsByWholeSteps) {
  VxList* l = MakeList(sizeof(uint32_t));
  // The default capacity is 10, so this loop fills the list without growing it; the eleventh
  // element then adds one step of 50.
  for (uint32_t i = 0; i < 10; ++i) *static_cast<uint32_t*>(VxListAdd(l)) = i;
  EXPECT_EQ(l->capacity, 10u);
  *static_cast<uint32_t*>(VxListAdd(l)) = 10;
  EXPECT_EQ(l->capacity, 60u);
  EXPECT_STREQ(VxMemGetUnit(l->data)->description, "reallocate forsimple list");
  ASSERT_EQ(VxListGetCount(l), 11u);
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(*static_cast<uint32_t*>(VxListGet(l, i)), i);
  // Index 11 equals the count and is refused, although the capacity of 60 has room for it: reads
  // are bounded by the count.
  EXPECT_EQ(VxListGet(l, 11), nullptr);
  EXPECT_EQ(VxListGetArray(l), l->data);
  VxListDestroy(&l);
}

TEST_F(Lists, AddManyGrowthTable) {
  // The shortfall is count + n - capacity, and growth is shortfall / grow + 1 whole steps. For 10
  // + 51 the shortfall is 51, so 51 / 50 + 1 = 2 steps give 110; for 4 + 3 with steps of 1 it is
  // 3, so 4 steps give 8.
  struct Case {
    uint32_t capacity, grow, count, n;
    uint32_t wantCapacity;
  } cases[] = {
      {10, 50, 10, 50, 110},  // need 50: a step more than strictly needed
      {10, 50, 10, 49, 60},  {10, 50, 10, 51, 110}, {10, 50, 5, 5, 10},  // fits
      {10, 50, 5, 6, 60},    {4, 1, 4, 3, 8},
  };
  for (const Case& c : cases) {
    VxList* l = MakeList(2, vxLISTDESC_CAPACITY | vxLISTDESC_GROWSTEP, c.capacity, c.grow);
    // The first batch fits the initial capacity in every row, so only the second can cause growth.
    ASSERT_NE(VxListAddMany(l, c.count), nullptr);
    auto* first = static_cast<uint8_t*>(VxListAddMany(l, c.n));
    ASSERT_NE(first, nullptr);
    // The elements are 2 bytes, so the new ones start 2 * count bytes in. The data pointer is read
    // after the call because growth may move the array.
    EXPECT_EQ(first, l->data + 2 * c.count);
    EXPECT_EQ(l->capacity, c.wantCapacity) << c.capacity << " " << c.count << "+" << c.n;
    EXPECT_EQ(l->count, c.count + c.n);
    VxListDestroy(&l);
  }
}

// A failed or impossible growth leaves the list exactly as it was.
TEST_F(Lists, FailedGrowthLeavesListUnchanged) {
  VxList* l = MakeList(4);
  // Ten elements fill the default capacity, so every addition below has to grow the list.
  for (uint32_t i = 0; i < 10; ++i) *static_cast<uint32_t*>(VxListAdd(l)) = i * 3;
  uint8_t* data = l->data;
  auto expectUnchanged = [&] {
    EXPECT_EQ(l->count, 10u);
    EXPECT_EQ(l->capacity, 10u);
    EXPECT_EQ(l->data, data);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(*static_cast<uint32_t*>(VxListGet(l, i)), i * 3);
  };
  VxMemInjectFailure(1);
  EXPECT_EQ(VxListAdd(l), nullptr);
  expectUnchanged();
  // An injected failure is used up when it strikes, so it has to be armed again for the second
  // call.
  VxMemInjectFailure(1);
  EXPECT_EQ(VxListAddMany(l, 5), nullptr);
  expectUnchanged();
  // Capacity x element size past 32 bits is refused, not wrapped.
  EXPECT_EQ(VxListAddMany(l, 0x40000000u), nullptr);
  // In 32 bits 10 + 0xFFFFFFFF wraps to 9, which would seem to fit the capacity of 10.
  EXPECT_EQ(VxListAddMany(l, 0xFFFFFFFFu), nullptr);
  expectUnchanged();
  VxListDestroy(&l);

  // A grow step of 0 makes a fixed-size list instead of dividing by zero.
  VxList* fixed = MakeList(4, vxLISTDESC_CAPACITY | vxLISTDESC_GROWSTEP, 2, 0);
  ASSERT_NE(fixed, nullptr);
  EXPECT_NE(VxListAddMany(fixed, 2), nullptr);
  EXPECT_EQ(VxListAdd(fixed), nullptr);
  EXPECT_EQ(VxListAddMany(fixed, 1), nullptr);
  EXPECT_EQ(fixed->count, 2u);
  VxListDestroy(&fixed);
}

TEST_F(Lists, TruncateClearAndDetach) {
  VxList* l = MakeList(1);
  VxListAddMany(l, 6);
  // Truncating can only shorten: 8 is above the count of 6 and changes nothing.
  VxListTruncate(l, 8);
  EXPECT_EQ(VxListGetCount(l), 6u);
  VxListTruncate(l, 6);
  EXPECT_EQ(VxListGetCount(l), 6u);
  VxListTruncate(l, 2);
  EXPECT_EQ(VxListGetCount(l), 2u);
  EXPECT_EQ(l->capacity, 10u);
  std::memcpy(VxListGetArray(l), "ab", 2);
  uint32_t units = VxMemGetUnitCount();
  // From here the caller owns the array and must free it; no VxListDestroy follows for this list.
  void* array = VxListDetachArray(l);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(std::memcmp(array, "ab", 2), 0);
  EXPECT_EQ(VxMemGetUnitCount(), units);  // the array lives on, owned by us
  VxMemFree(array);

  VxList* e = MakeList(1);
  VxListAddMany(e, 3);
  VxListClear(e);
  // An empty list reports no array even though its storage is still allocated.
  EXPECT_EQ(VxListGetArray(e), nullptr);
  EXPECT_EQ(e->capacity, 10u);
  units = VxMemGetUnitCount();
  EXPECT_EQ(VxListDetachArray(e), nullptr);
  // With no elements there is nothing to hand over, so the storage itself is freed and the count
  // drops by one.
  EXPECT_EQ(VxMemGetUnitCount(), units - 1);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Lists, ManagersAreReservedAndTheArrayGrows) {
  // Entry 0 is already taken, so of the three reserved entries only 1 and 2 are free. The third
  // creation below grows the array by three, to 6.
  EXPECT_EQ(VxLListGetManagerCount(), 3);
  int32_t ids[4];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(VxLListCreateManager(16, &ids[i]), 1);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 3);
  EXPECT_EQ(VxLListGetManagerCount(), 6);

  // A freed entry is found again first.
  int32_t two = ids[1];
  VxLListNode* n = VxLListAllocNode(two);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(VxLListDestroyManager(&two), 1);
  EXPECT_EQ(two, 0);
  ASSERT_EQ(VxLListCreateManager(16, &ids[3]), 1);
  EXPECT_EQ(ids[3], 2);
  // The index is in use again, but by a new manager that does not know the old node, so the call
  // is refused with a message.
  EXPECT_EQ(VxLListFreeNode(2, n), 0);  // given back with the whole manager already

  // Growth failure keeps the reserved managers usable.
  ASSERT_EQ(VxLListCreateManager(16, &ids[3]), 1);
  // Indices 4 and 5 fill the last of the six entries, so the next creation must grow the array.
  ASSERT_EQ(VxLListCreateManager(16, &ids[3]), 1);
  EXPECT_EQ(ids[3], 5);
  VxMemInjectFailure(1);
  // The odd starting value shows that a failed creation leaves the caller's index alone.
  int32_t failed = -7;
  EXPECT_EQ(VxLListCreateManager(16, &failed), 0);
  EXPECT_EQ(failed, -7);
  // One message comes from the refused node above, the other from the failed growth.
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages().back(), "Error reallocating memory managers for linked lists");
  EXPECT_EQ(VxLListGetManagerCount(), 6);
  VxLListNode* still = VxLListAllocNode(5);
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(VxLListFreeNode(5, still), 1);

  EXPECT_EQ(VxLListAllocNode(6), nullptr);
  EXPECT_EQ(VxLListAllocNode(-1), nullptr);
  int32_t bad = 9;
  EXPECT_EQ(VxLListDestroyManager(&bad), 0);
}

TEST_F(Lists, LinkedInsertRemoveAndWalk) {
  VxLListHead head;
  VxLListHeadInit(&head);
  int values[3] = {1, 2, 3};
  VxLListNode* nodes[3];
  for (int i = 0; i < 3; ++i) {
    nodes[i] = VxLListAllocNode(0);
    ASSERT_NE(nodes[i], nullptr);
    EXPECT_EQ(nodes[i]->link.next, nullptr);
    EXPECT_EQ(nodes[i]->link.prev, nullptr);
    nodes[i]->payload = &values[i];
    VxLListInsertHead(&head, nodes[i]);
  }
  // Walks the ring both ways until it meets the head, which carries no payload. The backward walk
  // inserts at the front, so the two results agree only if the next and prev links match.
  auto order = [&] {
    std::vector<int> fwd, back;
    for (VxLListLink* l = head.next; l != &head; l = l->next)
      fwd.push_back(*static_cast<int*>(VxLListNodeOf(l)->payload));
    for (VxLListLink* l = head.prev; l != &head; l = l->prev)
      back.insert(back.begin(), *static_cast<int*>(VxLListNodeOf(l)->payload));
    EXPECT_EQ(fwd, back);
    return fwd;
  };
  EXPECT_EQ(order(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(VxLListRemove(nodes[1]), 1);
  // A removed node has a null next link, like one fresh from the manager; both kinds are refused
  // below.
  EXPECT_EQ(nodes[1]->link.next, nullptr);
  EXPECT_EQ(order(), (std::vector<int>{3, 1}));
  EXPECT_TRUE(Messages().empty());

  // Twice, or a node never inserted: refused, the list untouched.
  EXPECT_EQ(VxLListRemove(nodes[1]), 0);
  VxLListNode* loose = VxLListAllocNode(0);
  EXPECT_EQ(VxLListRemove(loose), 0);
  EXPECT_EQ(Messages().size(), 2u);
  EXPECT_EQ(order(), (std::vector<int>{3, 1}));

  EXPECT_EQ(VxLListRemove(nodes[0]), 1);
  EXPECT_EQ(VxLListRemove(nodes[2]), 1);
  EXPECT_EQ(head.next, &head);
  EXPECT_EQ(head.prev, &head);
  for (VxLListNode* n : nodes) EXPECT_EQ(VxLListFreeNode(0, n), 1);
  EXPECT_EQ(VxLListFreeNode(0, nodes[0]), 0);
  // The loose node was not freed on its own and goes back here with the rest.
  EXPECT_EQ(VxLListFreeAllNodes(0), 1);
}

// The link stands first because the search is given only record addresses, with no offset to the
// link.
struct Rec {
  Rec* next;
  int key;
};

TEST_F(Lists, CircularFind) {
  Rec head{nullptr, -1};
  head.next = &head;
  int calls = 0;
  // The key is a pair of pointers, the wanted value and a call counter, so the tests can see how
  // many records were examined.
  auto pred = [](void* r, void* k) {
    ++*static_cast<int*>(static_cast<void**>(k)[1]);
    return static_cast<Rec*>(r)->key == *static_cast<int*>(static_cast<void**>(k)[0]) ? 1 : 0;
  };
  int want = 2;
  void* key[2] = {&want, &calls};
  EXPECT_EQ(VxCircularListFind(&head, pred, key), nullptr);
  // The head is not offered to the predicate, so an empty ring makes no calls.
  EXPECT_EQ(calls, 0);

  // Declared from last to first so that each record can point to one that exists; the ring runs
  // head, a, b, c and back to the head.
  Rec c{&head, 2}, b{&c, 2}, a{&b, 1};
  head.next = &a;
  EXPECT_EQ(VxCircularListFind(&head, pred, key), &b);  // the first match
  // The search stops at b, so c, which also holds 2, is not examined.
  EXPECT_EQ(calls, 2);
  want = 9;
  calls = 0;
  EXPECT_EQ(VxCircularListFind(&head, pred, key), nullptr);
  EXPECT_EQ(calls, 3);
}

}  // namespace
