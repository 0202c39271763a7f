/*
 * Exercises a string-keyed hash table, a hash of COM objects and an array of COM objects against
 * the counts and codes they promise. The two object containers take over the reference they are
 * handed, so the tests create counted objects, pass them in and watch the live count to see when
 * each one dies. Heap block counts and injected allocation failures show where memory is taken and
 * what happens when there is none. After each test the live count must be back at zero, so a
 * leaked object fails the test that caused it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.h"

namespace {

class Containers : public V5StoreModule {
 protected:
  // The base teardown runs first, so whatever it still releases is gone before the live count is
  // checked.
  void TearDown() override {
    V5StoreModule::TearDown();
    EXPECT_EQ(CountingThing::live, 0);
  }
  // The caller owns the one reference of the new object. Handing it to Set, Add, SetAt or InsertAt
  // gives that reference away, so the tests don't release it themselves.
  static IUnknown* Thing() {
    IUnknown* t = nullptr;
    CountingThing::Create(nullptr, &t);
    return t;
  }
  // The count an object has, read without changing it.
  static uint32_t Refs(IUnknown* o) {
    // Release returns the count after its own decrement, which is the count before the AddRef. The
    // object must still be alive.
    o->AddRef();
    return o->Release();
  }
};

// Each byte c at position i adds (c << s) + (c >> (8 - s)) with s = i mod 8, so the ninth 0x80
// adds a plain 128 again. Bytes count as unsigned: 0xff at position 1 gives 510 + 1, where a
// signed char would give a negative term.
TEST_F(Containers, StrHashValuesOfTheDocumentedFunction) {
  struct Case {
    const char* key;
    uint32_t hash;
  } cases[] = {
      {"", 0},
      {"a", 97},                                // 97 << 0, 97 >> 8 = 0
      {"ab", 97 + 196},                         // 98 << 1, 98 >> 7 = 0
      {"\xff\xff", 255 + (510 + 1)},            // 255 >> 7 = 1
      {"\x80\x80\x80\x80\x80\x80\x80\x80\x80",  // positions 0 to 8
       128 + (256 + 1) + (512 + 2) + (1024 + 4) + (2048 + 8) + (4096 + 16) + (8192 + 32) +
           (16384 + 64) + 128},
  };
  for (const Case& c : cases) EXPECT_EQ(V5StrHashKey(c.key), c.hash) << c.key;
}

TEST_F(Containers, StrHashDoublesAtTheDocumentedSizesAndKeepsEveryKey) {
  V5StrHash h;
  ASSERT_EQ(V5StrHashInit(&h, 0), 0);
  std::vector<std::string> keys;
  for (int i = 1; i <= 45; ++i) {
    keys.push_back("key" + std::to_string(i));
    // The values are small integers dressed as pointers, since the table only stores them. Growing
    // the vector can move its strings, so the later lookups rely on the table having its own copy
    // of each key.
    ASSERT_EQ(
        V5StrHashInsert(&h, keys.back().c_str(), reinterpret_cast<void*>(intptr_t(i)), nullptr), 0);
    // A load factor of 0 acts as 5 here. Insert doubles the buckets when the count before it
    // exceeds buckets x 5: key 7 sees 6 > 5, key 12 sees 11 > 10, key 22 sees 21 > 20 and key 42
    // sees 41 > 40.
    uint32_t expected = i < 7 ? 1 : i < 12 ? 2 : i < 22 ? 4 : i < 42 ? 8 : 16;
    EXPECT_EQ(h.bucketCount, expected) << "after key " << i;
    EXPECT_EQ(h.bucketMask, expected - 1);
    // Doubling changes the bucket an entry belongs to, so the earlier keys are looked up again
    // after each insert and not just the newest.
    for (int j = 0; j < i; ++j) {
      V5StrHashEntry* e = V5StrHashFind(&h, keys[j].c_str());
      ASSERT_NE(e, nullptr) << keys[j] << " after " << i;
      EXPECT_EQ(e->value, reinterpret_cast<void*>(intptr_t(j + 1)));
    }
  }
  EXPECT_EQ(h.count, 45u);

  // A key that exists only gets the new value.
  void* old = nullptr;
  ASSERT_EQ(V5StrHashInsert(&h, "key3", nullptr, &old), 0);
  EXPECT_EQ(old, reinterpret_cast<void*>(intptr_t(3)));
  EXPECT_EQ(h.count, 45u);
  EXPECT_EQ(V5StrHashFind(&h, "KEY3"), nullptr);  // case-sensitive

  // Another load factor: 2 entries a bucket.
  V5StrHashReset(&h, 2);
  EXPECT_EQ(h.count, 0u);
  EXPECT_EQ(h.bucketCount, 1u);
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(V5StrHashInsert(&h, keys[i].c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(h.bucketCount, 2u);  // the 4th key saw 3 > 1 x 2
  V5StrHashDestroy(&h);
}

TEST_F(Containers, ShortKeysLiveInTheEntry) {
  V5StrHash h;
  ASSERT_EQ(V5StrHashInit(&h, 0), 0);
  ASSERT_EQ(V5StrHashInsert(&h, "first", nullptr, nullptr), 0);  // the node block exists now
  // The baseline is taken after the first insert, or the node block would be counted as memory for
  // a key.
  size_t blocks = V5HeapLiveBlocks();
  ASSERT_EQ(V5StrHashInsert(&h, "elevenchars", nullptr, nullptr), 0);
  EXPECT_EQ(V5HeapLiveBlocks(), blocks);
  ASSERT_EQ(V5StrHashInsert(&h, "twelve chars", nullptr, nullptr), 0);
  // Eleven characters fit in the entry, the twelfth moves the key to a heap block of its own, and
  // Remove must give that block back.
  EXPECT_EQ(V5HeapLiveBlocks(), blocks + 1);
  EXPECT_NE(V5StrHashFind(&h, "twelve chars"), nullptr);
  ASSERT_EQ(V5StrHashRemove(&h, "twelve chars", nullptr), 0);
  EXPECT_EQ(V5HeapLiveBlocks(), blocks);
  EXPECT_EQ(V5StrHashRemove(&h, "twelve chars", nullptr), V5_E_FAIL);

  // No memory for a long key: nothing is stored.
  V5HeapInjectFailure(1);
  // The node block has room already, so the allocation that fails is the one for the key text.
  EXPECT_EQ(V5StrHashInsert(&h, "a much longer key", nullptr, nullptr), V5_E_OUTOFMEMORY);
  V5HeapInjectFailure(0);
  EXPECT_EQ(h.count, 2u);
  EXPECT_EQ(V5StrHashFind(&h, "a much longer key"), nullptr);
  V5StrHashDestroy(&h);
}

TEST_F(Containers, HashTakesOverReferencesAndReleasesWhatItDrops) {
  IVxCOMHash* h = Create<IVxCOMHash>(CLSID_VxCOMHash, IID_IVxCOMHash);
  ASSERT_NE(h, nullptr);
  IUnknown* a = Thing();
  IUnknown* b = Thing();
  ASSERT_EQ(h->Set("k", a), 0);
  // The caller has no second reference to give here. Releasing the old value would destroy the
  // object that is still stored.
  EXPECT_EQ(h->Set("k", a), 0);  // the same object twice releases nothing
  EXPECT_EQ(Refs(a), 1u);
  EXPECT_EQ(h->Get("k"), a);
  EXPECT_EQ(Refs(a), 1u);        // Get adds none
  // The hash held the last reference to a, so the pointer is dead from here on and the one live
  // object is b.
  ASSERT_EQ(h->Set("k", b), 0);  // replaces: a goes
  EXPECT_EQ(CountingThing::live, 1);
  EXPECT_EQ(h->Contains("k"), 1);
  EXPECT_EQ(h->Contains("K"), 0);
  EXPECT_EQ(h->Remove("k"), 0);
  EXPECT_EQ(CountingThing::live, 0);
  EXPECT_EQ(h->Remove("k"), V5_E_FAIL);
  EXPECT_EQ(h->Get("k"), nullptr);

  // ForEach visits bucket by bucket, newest first in each, and stops at a negative result.
  for (const char* k : {"a", "b", "c", "d"}) ASSERT_EQ(h->Set(k, Thing()), 0);
  // The user pointer carries this struct into the static callback. A stop of 99 is out of reach
  // for four keys, so the first walk runs to its end.
  struct Seen {
    std::string keys;
    size_t stop = 99;
    static V5Result Add(const char* key, IUnknown*, void* user) {
      auto* s = static_cast<Seen*>(user);
      s->keys += key;
      return s->keys.size() >= s->stop ? V5_E_FAIL : 0;
    }
  } seen, stopped;
  EXPECT_EQ(h->ForEach(Seen::Add, &seen), 0);
  EXPECT_EQ(seen.keys, "dcba");  // one bucket
  stopped.stop = 2;
  EXPECT_EQ(h->ForEach(Seen::Add, &stopped), V5_E_FAIL);
  EXPECT_EQ(stopped.keys, "dc");

  // Reset forgets without releasing: the objects stay alive for whoever else holds them.
  std::vector<IUnknown*> held;
  // Get lends pointers without adding references. After Reset the references the hash held fall to
  // the test, and each Release returning 0 shows that there was exactly one.
  for (const char* k : {"a", "b", "c", "d"}) held.push_back(h->Get(k));
  h->Reset(0);
  EXPECT_EQ(h->GetCount(), 0u);
  EXPECT_EQ(h->Get("a"), nullptr);
  EXPECT_EQ(CountingThing::live, 4);
  for (IUnknown* o : held) EXPECT_EQ(o->Release(), 0u);

  // Clear and the last release do release.
  ASSERT_EQ(h->Set("x", Thing()), 0);
  ASSERT_EQ(h->Set("y", Thing()), 0);
  EXPECT_EQ(h->Clear(), 0);
  EXPECT_EQ(CountingThing::live, 0);
  ASSERT_EQ(h->Set("z", Thing()), 0);
  EXPECT_EQ(h->Release(), 0u);
  EXPECT_EQ(CountingThing::live, 0);
}

// Set consumes the reference even when it fails, so a caller must not release or use the object
// after an error.
TEST_F(Containers, HashSetWithoutMemoryReleasesTheObject) {
  IVxCOMHash* h = Create<IVxCOMHash>(CLSID_VxCOMHash, IID_IVxCOMHash);
  ASSERT_NE(h, nullptr);
  IUnknown* t = Thing();
  V5HeapInjectFailure(1);  // the node block
  EXPECT_EQ(h->Set("k", t), V5_E_OUTOFMEMORY);
  V5HeapInjectFailure(0);
  EXPECT_EQ(CountingThing::live, 0);
  EXPECT_EQ(h->GetCount(), 0u);
  EXPECT_EQ(h->Set(nullptr, Thing()), V5_E_FAIL);
  EXPECT_EQ(CountingThing::live, 0);
  h->Release();
}

TEST_F(Containers, ArrayResizingReleasesExactlyTheDroppedObjects) {
  IVxCOMArray* a = Create<IVxCOMArray>(CLSID_VxCOMArray, IID_IVxCOMArray);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Reserved(), 0);
  EXPECT_EQ(a->Add(Thing()), 0);
  EXPECT_EQ(a->Add(Thing()), 1);
  ASSERT_EQ(a->SetSize(5), 0);
  EXPECT_EQ(a->GetCount(), 5u);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(a->GetAt(i), nullptr);
  ASSERT_EQ(a->SetAt(3, Thing()), 0);
  IUnknown* first = a->GetAt(0);
  // Objects sit at 0, 1 and 3, so cutting to one element leaves one of three alive.
  ASSERT_EQ(a->SetSize(1), 0);  // releases index 1 and 3, skips the nulls
  EXPECT_EQ(CountingThing::live, 1);
  EXPECT_EQ(a->GetAt(0), first);
  EXPECT_EQ(a->GetAt(1), nullptr);  // the count as index
  EXPECT_EQ(a->GetAt(-1), nullptr);

  // Insert, remove and set stay inside the array.
  IUnknown* second = Thing();
  EXPECT_EQ(a->InsertAt(0, second), 0);
  EXPECT_EQ(a->GetAt(0), second);
  EXPECT_EQ(a->GetAt(1), first);
  EXPECT_EQ(a->InsertAt(3, Thing()), V5_E_FAIL);  // past the end: released
  EXPECT_EQ(a->InsertAt(-1, Thing()), V5_E_FAIL);
  EXPECT_EQ(a->SetAt(2, Thing()), V5_E_FAIL);
  // The three refused objects were released by the calls that refused them, which leaves first and
  // second.
  EXPECT_EQ(CountingThing::live, 2);
  EXPECT_EQ(a->SetAt(0, second), 0);  // the same object stays
  EXPECT_EQ(Refs(second), 1u);
  EXPECT_EQ(a->RemoveAt(2), V5_E_FAIL);
  EXPECT_EQ(a->RemoveAt(-1), V5_E_FAIL);
  EXPECT_EQ(a->RemoveAt(0), 1);
  EXPECT_EQ(a->GetAt(0), first);
  EXPECT_EQ(CountingThing::live, 1);

  // Capacity: growth by 32, reserve never below the count, compact to the count.
  for (int i = 1; i < 40; ++i) ASSERT_EQ(a->Add(nullptr), i);
  // Reserve answers 1 for success and 0 for failure, unlike the calls that return a V5Result.
  EXPECT_EQ(a->Reserve(10), 1);
  EXPECT_EQ(a->GetCount(), 40u);
  EXPECT_EQ(a->GetAt(0), first);
  EXPECT_EQ(a->Compact(), 0);
  // Compact left no spare room, so this has to enlarge the storage and carry the elements over.
  EXPECT_EQ(a->Reserve(100), 1);
  EXPECT_EQ(a->GetAt(0), first);

  EXPECT_EQ(a->Clear(), 0);
  EXPECT_EQ(a->GetCount(), 0u);
  EXPECT_EQ(CountingThing::live, 0);
  EXPECT_EQ(a->Add(Thing()), 0);
  EXPECT_EQ(a->Release(), 0u);
  EXPECT_EQ(CountingThing::live, 0);
}

TEST_F(Containers, ArrayAddWithoutMemoryFailsDistinctly) {
  IVxCOMArray* a = Create<IVxCOMArray>(CLSID_VxCOMArray, IID_IVxCOMArray);
  ASSERT_NE(a, nullptr);
  V5HeapInjectFailure(1);
  EXPECT_EQ(a->Add(Thing()), V5_E_OUTOFMEMORY);  // not index 0
  V5HeapInjectFailure(0);
  EXPECT_EQ(CountingThing::live, 0);
  EXPECT_EQ(a->GetCount(), 0u);
  // The failure is armed anew before each call, so Reserve and SetSize both meet it. Neither may
  // change the count.
  V5HeapInjectFailure(1);
  EXPECT_EQ(a->Reserve(8), 0);
  V5HeapInjectFailure(1);
  EXPECT_EQ(a->SetSize(8), V5_E_OUTOFMEMORY);
  V5HeapInjectFailure(0);
  EXPECT_EQ(a->GetCount(), 0u);
  a->Release();
}

}  // namespace
