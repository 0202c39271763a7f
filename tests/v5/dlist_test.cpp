/*
 * Exercises the linked-list component through its IVxList interface: insertion at the front,
 * removal, search, sorting and behaviour when the heap runs out. The fixture creates a new list
 * for each test, passes elements around as raw `void*` pointers to their bytes and reads them back
 * as 32-bit integers. Teardown expects the final Release to return zero, so a reference left over
 * by a test shows up there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "v5/core/v5dlist.h"
#include "v5_fixture.h"

namespace {

class List : public V5Module {
 protected:
  void SetUp() override {
    V5Module::SetUp();
    ASSERT_EQ(V5CreateInstance(CLSID_VxStdDoublelyLinkedList, nullptr, 0, IID_IVxList,
                               reinterpret_cast<void**>(&list_)),
              0);
  }
  void TearDown() override {
    // The pointer is still null when creation failed, and teardown runs even then.
    if (list_) {
      EXPECT_EQ(list_->Release(), 0u);
    }
    V5Module::TearDown();
  }
  void AddInt(int32_t v) { ASSERT_EQ(list_->Add(&v, sizeof v), 0); }
  static int32_t At(void* element) {
    int32_t v;
    std::memcpy(&v, element, sizeof v);
    return v;
  }
  std::vector<int32_t> Values() {
    // The size bound ends the walk if the links form a cycle: at most GetCount() + 1 values are
    // collected, so a broken chain fails a comparison instead of hanging.
    std::vector<int32_t> out;
    for (void* e = list_->First(); e && out.size() <= list_->GetCount(); e = list_->Next(e))
      out.push_back(At(e));
    return out;
  }
  IVxList* list_ = nullptr;
};

TEST_F(List, NewElementsGoToTheFrontAsCopies) {
  EXPECT_EQ(list_->First(), nullptr);
  EXPECT_EQ(list_->GetAt(0), nullptr);
  int32_t a = 'A';
  ASSERT_EQ(list_->Add(&a, sizeof a), 0);
  a = 0;  // the list keeps its own copy
  AddInt('B');
  AddInt('C');
  EXPECT_EQ(Values(), (std::vector<int32_t>{'C', 'B', 'A'}));
  EXPECT_EQ(list_->GetCount(), 3u);
  EXPECT_EQ(At(list_->GetAt(0)), 'C');
  EXPECT_EQ(At(list_->GetAt(2)), 'A');
  EXPECT_EQ(list_->GetAt(3), nullptr);
  EXPECT_EQ(list_->GetAt(UINT32_MAX), nullptr);
  EXPECT_EQ(list_->Next(list_->GetAt(2)), nullptr);

  list_->Remove(list_->GetAt(1));
  EXPECT_EQ(Values(), (std::vector<int32_t>{'C', 'A'}));
  // An element of no bytes is still an element of its own.
  ASSERT_EQ(list_->Add(nullptr, 0), 0);
  void* empty = list_->First();
  EXPECT_NE(empty, list_->GetAt(1));
  EXPECT_EQ(list_->GetCount(), 3u);
  list_->Remove(empty);
  EXPECT_EQ(Values(), (std::vector<int32_t>{'C', 'A'}));
  // Null data is fine for zero bytes, but with a size of 4 there is nothing to copy from.
  EXPECT_EQ(list_->Add(nullptr, 4), V5_E_FAIL);

  EXPECT_EQ(list_->Clear(), 0);
  EXPECT_EQ(list_->GetCount(), 0u);
  EXPECT_EQ(list_->First(), nullptr);
  AddInt(1);  // usable after a clear
  EXPECT_EQ(Values(), (std::vector<int32_t>{1}));
}

TEST_F(List, FindVisitsEachElementOnceFromTheFront) {
  for (int32_t v : {1, 2, 3, 2}) AddInt(v);  // list: 2 3 2 1
  std::vector<int32_t> seen;
  struct Visit {
    std::vector<int32_t>* seen;
    int32_t wanted;
  };
  // Zero means a match and ends the search; any other value moves on to the next element.
  auto match = [](void* e, void* user) -> int32_t {
    auto* v = static_cast<Visit*>(user);
    v->seen->push_back(At(e));
    return At(e) == v->wanted ? 0 : 1;
  };
  Visit never{&seen, 99};
  EXPECT_EQ(list_->Find(match, &never), nullptr);
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 2, 1}));
  seen.clear();
  Visit two{&seen, 2};
  EXPECT_EQ(list_->Find(match, &two), list_->GetAt(0));  // the first of equal ones
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(list_->Find(nullptr, &two), nullptr);
}

// Sort passes the addresses of slots that hold element pointers, as qsort does for an array of
// pointers, hence the extra dereference. Comparing instead of subtracting avoids overflow for
// values far apart.
int CompareInts(const void* a, const void* b) {
  int32_t x, y;
  std::memcpy(&x, *static_cast<void* const*>(a), 4);
  std::memcpy(&y, *static_cast<void* const*>(b), 4);
  return x < y ? -1 : x > y;
}

TEST_F(List, SortRelinksWithoutMovingElements) {
  for (int32_t v : {5, -3, 9, 0, 5, 7}) AddInt(v);
  std::vector<void*> before;
  for (void* e = list_->First(); e; e = list_->Next(e)) before.push_back(e);
  ASSERT_EQ(list_->Sort(CompareInts), 0);
  EXPECT_EQ(Values(), (std::vector<int32_t>{-3, 0, 5, 5, 7, 9}));
  EXPECT_EQ(list_->GetCount(), 6u);
  // Every old element pointer is still in the list, at its value.
  for (void* e : before) {
    bool found = false;
    for (void* f = list_->First(); f; f = list_->Next(f)) found |= f == e;
    EXPECT_TRUE(found);
  }
  // The links run both ways: removing the first and the last keeps the middle whole.
  list_->Remove(list_->GetAt(0));
  list_->Remove(list_->GetAt(list_->GetCount() - 1));
  EXPECT_EQ(Values(), (std::vector<int32_t>{0, 5, 5, 7}));

  // Sort needs heap memory of its own, so an injected failure reaches it. Both failed calls must
  // leave the order and the elements as they were.
  V5HeapInjectFailure(1);
  EXPECT_EQ(list_->Sort(CompareInts), V5_E_OUTOFMEMORY);
  V5HeapInjectFailure(1);
  EXPECT_EQ(list_->Add("x", 1), V5_E_OUTOFMEMORY);
  V5HeapInjectFailure(0);
  EXPECT_EQ(Values(), (std::vector<int32_t>{0, 5, 5, 7}));
}

TEST_F(List, EachCreationIsAListOfItsOwn) {
  IVxList* other = nullptr;
  ASSERT_EQ(V5CreateInstance(CLSID_VxStdDoublelyLinkedList, nullptr, 0, IID_IVxList,
                             reinterpret_cast<void**>(&other)),
            0);
  ASSERT_NE(other, list_);
  AddInt(1);
  EXPECT_EQ(other->GetCount(), 0u);
  // The baseline is taken while the second list exists but is empty. With one block per node, ten
  // leaked nodes would give live + 9 instead of live - 1.
  size_t live = V5HeapLiveBlocks();
  for (int i = 0; i < 10; ++i) other->Add(&i, sizeof i);
  EXPECT_EQ(other->Release(), 0u);          // frees its nodes
  EXPECT_EQ(V5HeapLiveBlocks(), live - 1);  // and itself
  IUnknown* u = nullptr;
  EXPECT_EQ(list_->QueryInterface(IID_IVxMemory, reinterpret_cast<void**>(&u)), V5_E_NOINTERFACE);
  EXPECT_EQ(u, nullptr);
}

}  // namespace
