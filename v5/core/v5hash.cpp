/*
 * Provides a string-keyed hash table and a growable pointer array, then wraps each in a component
 * that holds object references. The plain structures store bare pointers and never release them;
 * CVxCOMHash and CVxCOMArray add the ownership, taking over the reference passed in and releasing
 * it when the item goes. The table draws its entries from a free list, chains them in buckets and
 * doubles the bucket count as it fills. A null bucket array marks a table that is not set up,
 * which most table functions test for first.
 */
#include "v5/core/v5hash.h"

#include <cstring>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"

// ---- V5StrHash ---------------------------------------------------------------------------

uint32_t V5StrHashKey(const char* key) {
  uint32_t sum = 0;
  for (uint32_t i = 0; key[i]; ++i) {
    // The cast keeps bytes above 127 positive; a signed char would spread its sign bit over the
    // sum.
    uint32_t b = static_cast<unsigned char>(key[i]);
    uint32_t s = i % 8;
    // The shift depends on the position, so order matters: "ab" gives 97 + (98 << 1) = 293 and
    // "ba" gives 98 + (97 << 1) = 292. Positions 8 apart share a shift, and the sum simply wraps
    // at 32 bits.
    sum += (b << s) + (b >> (8 - s));
  }
  return sum;
}

namespace {

void LinkFront(V5StrHashEntry** bucket, V5StrHashEntry* e) {
  e->prev = nullptr;
  e->next = *bucket;
  if (*bucket) (*bucket)->prev = e;
  *bucket = e;
}

// An entry without a predecessor is the head of its chain, so bucket must be the one it hangs in
// or the wrong head would be changed.
void Unlink(V5StrHashEntry** bucket, V5StrHashEntry* e) {
  (e->prev ? e->prev->next : *bucket) = e->next;
  if (e->next) e->next->prev = e->prev;
}

void FreeEntry(V5StrHash* hash, V5StrHashEntry* e) {
  // A key outside the entry has its own allocation. It is freed first because the pointer to it
  // lives in the entry that goes back to the pool.
  if (e->key != e->inlineKey) V5MemoryFree(e->key);
  hash->nodes->Put(e);
}

// Every entry moves to the front of its bucket in a table of twice the buckets. Without
// memory the table stays as it is: only the chains get longer.
void Double(V5StrHash* hash) {
  // Keeps the doubled count within 32 bits; beyond this the chains just grow.
  if (hash->bucketCount >= (1u << 30)) return;
  uint32_t count = hash->bucketCount * 2;
  auto** buckets = static_cast<V5StrHashEntry**>(V5MemoryAlloc(count * sizeof(void*)));
  if (!buckets) return;
  for (uint32_t i = 0; i < count; ++i) buckets[i] = nullptr;
  uint32_t mask = count - 1;
  for (uint32_t i = 0; i < hash->bucketCount; ++i) {
    for (V5StrHashEntry* e = hash->buckets[i]; e;) {
      // LinkFront overwrites e->next, so the rest of the old chain has to be remembered first.
      V5StrHashEntry* next = e->next;
      // The mask replaces a division because the count is a power of two. A key hashing to 293
      // sits in bucket 293 & 3 = 1 of 4 and moves to 293 & 7 = 5 of 8.
      LinkFront(&buckets[V5StrHashKey(e->key) & mask], e);
      e = next;
    }
  }
  V5MemoryFree(hash->buckets);
  hash->buckets = buckets;
  hash->bucketCount = hash->bucketCapacity = count;
  hash->bucketMask = mask;
}

}  // namespace

V5Result V5StrHashInit(V5StrHash* hash, uint32_t loadFactor) {
  *hash = V5StrHash{};
  // The table starts with one bucket and a mask of 0, so all keys share bucket 0 until the first
  // doubling. Previous contents of the struct are overwritten, not freed.
  hash->buckets = static_cast<V5StrHashEntry**>(V5MemoryAlloc(sizeof(void*)));
  if (!hash->buckets) return V5_E_OUTOFMEMORY;
  V5Result r =
      V5MemoryCreateFreeList(sizeof(V5StrHashEntry), V5_STRHASH_NODES_PER_BLOCK, &hash->nodes);
  if (r < 0) {
    V5MemoryFree(hash->buckets);
    *hash = V5StrHash{};
    return r;
  }
  hash->buckets[0] = nullptr;
  hash->bucketCount = hash->bucketCapacity = 1;
  hash->loadFactor = loadFactor ? loadFactor : V5_STRHASH_LOAD_FACTOR;
  return 0;
}

// Frees the entries and their keys but leaves the values alone, as they belong to the caller.
void V5StrHashReset(V5StrHash* hash, uint32_t loadFactor) {
  if (!hash->buckets) return;
  for (uint32_t i = 0; i < hash->bucketCount; ++i) {
    for (V5StrHashEntry* e = hash->buckets[i]; e;) {
      V5StrHashEntry* next = e->next;
      FreeEntry(hash, e);
      e = next;
    }
    hash->buckets[i] = nullptr;
  }
  // Only the count shrinks; the array keeps its size until Double or V5StrHashDestroy frees it.
  hash->bucketCount = 1;
  hash->bucketMask = 0;
  hash->count = 0;
  hash->loadFactor = loadFactor ? loadFactor : V5_STRHASH_LOAD_FACTOR;
}

void V5StrHashDestroy(V5StrHash* hash) {
  if (!hash->buckets) return;
  // The entries go first: their long keys are separate allocations, and the entries themselves
  // must be back in the pool before it is released.
  V5StrHashReset(hash, 0);
  V5MemoryFree(hash->buckets);
  hash->nodes->Release();
  *hash = V5StrHash{};
}

V5StrHashEntry* V5StrHashFind(const V5StrHash* hash, const char* key) {
  if (!key || !hash->buckets) return nullptr;
  for (V5StrHashEntry* e = hash->buckets[V5StrHashKey(key) & hash->bucketMask]; e; e = e->next)
    if (std::strcmp(e->key, key) == 0) return e;
  return nullptr;
}

V5Result V5StrHashInsert(V5StrHash* hash, const char* key, void* value, void** old) {
  if (!key || !hash->buckets) return V5_E_FAIL;
  // A known key keeps its entry and its stored text; only the value changes, and the previous one
  // is handed back through old for the caller to deal with.
  if (V5StrHashEntry* e = V5StrHashFind(hash, key)) {
    if (old) *old = e->value;
    e->value = value;
    return 0;
  }
  // Tested before the new entry is counted: with one bucket and a load factor of 2, the fourth key
  // finds 2 < 3 and doubles the table. It must come before the bucket is chosen below, because
  // doubling changes the mask.
  if (uint64_t(hash->bucketCount) * hash->loadFactor < hash->count) Double(hash);
  auto* e = static_cast<V5StrHashEntry*>(hash->nodes->Get());
  if (!e) return V5_E_OUTOFMEMORY;
  size_t length = std::strlen(key);
  // The copy below includes the terminator, so inlineKey needs one byte more than this limit.
  if (length <= V5_STRHASH_INLINE_KEY) {
    e->key = e->inlineKey;
  } else {
    e->key = static_cast<char*>(V5MemoryAlloc(length + 1));
    if (!e->key) {
      hash->nodes->Put(e);
      return V5_E_OUTOFMEMORY;
    }
  }
  std::memcpy(e->key, key, length + 1);
  e->value = value;
  LinkFront(&hash->buckets[V5StrHashKey(key) & hash->bucketMask], e);
  ++hash->count;
  if (old) *old = nullptr;
  return 0;
}

V5Result V5StrHashRemove(V5StrHash* hash, const char* key, void** value) {
  V5StrHashEntry* e = V5StrHashFind(hash, key);
  if (!e) return V5_E_FAIL;
  if (value) *value = e->value;
  V5StrHashRemoveEntry(hash, e);
  return 0;
}

void V5StrHashRemoveEntry(V5StrHash* hash, V5StrHashEntry* entry) {
  // The bucket is found again from the key, so the key text must not change while the entry is in
  // the table.
  Unlink(&hash->buckets[V5StrHashKey(entry->key) & hash->bucketMask], entry);
  FreeEntry(hash, entry);
  --hash->count;
}

// The callback must not remove the entry it is given, because the link to the next one is read
// after it returns. A negative result stops the walk and is passed on.
V5Result V5StrHashForEach(const V5StrHash* hash,
                          V5Result (*callback)(V5StrHashEntry* entry, void* user), void* user) {
  if (!callback || !hash->buckets) return 0;
  for (uint32_t i = 0; i < hash->bucketCount; ++i) {
    for (V5StrHashEntry* e = hash->buckets[i]; e; e = e->next) {
      V5Result r = callback(e, user);
      if (r < 0) return r;
    }
  }
  return 0;
}

// ---- V5ObjVector -------------------------------------------------------------------------

V5Result V5ObjVectorReserve(V5ObjVector* vector, uint32_t capacity) {
  // A request below the count is raised to it, so items are never cut off and a capacity of 0
  // means "trim to fit".
  if (capacity < vector->count) capacity = vector->count;
  if (capacity == vector->capacity) return 0;
  void** items = nullptr;
  if (capacity) {
    // The new block is filled before the old one is freed, so running out of memory leaves the
    // vector unchanged.
    items = static_cast<void**>(V5MemoryAlloc(size_t(capacity) * sizeof(void*)));
    if (!items) return V5_E_OUTOFMEMORY;
    if (vector->count) std::memcpy(items, vector->items, vector->count * sizeof(void*));
  }
  if (vector->items) V5MemoryFree(vector->items);
  vector->items = items;
  vector->capacity = capacity;
  return 0;
}

namespace {

V5Result MakeRoom(V5ObjVector* vector) {
  if (vector->count < vector->capacity) return 0;
  // A step of 0 grows by one slot: capacity 8 becomes 12 with a step of 4 and 9 with none. The
  // limit keeps indexes within the signed 32-bit values that CVxCOMArray returns.
  uint64_t grown = uint64_t(vector->capacity) + (vector->step ? vector->step : 1);
  if (grown > INT32_MAX) return V5_E_OUTOFMEMORY;
  return V5ObjVectorReserve(vector, static_cast<uint32_t>(grown));
}

}  // namespace

V5Result V5ObjVectorAdd(V5ObjVector* vector, void* item) {
  V5Result r = MakeRoom(vector);
  if (r < 0) return r;
  vector->items[vector->count++] = item;
  return 0;
}

V5Result V5ObjVectorInsert(V5ObjVector* vector, uint32_t index, void* item) {
  if (index > vector->count) return V5_E_FAIL;
  V5Result r = MakeRoom(vector);
  if (r < 0) return r;
  // An index equal to the count moves nothing and appends. With 5 items and index 2, the last 3
  // move up by one.
  std::memmove(vector->items + index + 1, vector->items + index,
               (vector->count - index) * sizeof(void*));
  vector->items[index] = item;
  ++vector->count;
  return 0;
}

// Drops just the pointer and keeps the capacity; the caller must fetch the item beforehand if it
// has to be released.
V5Result V5ObjVectorRemove(V5ObjVector* vector, uint32_t index) {
  if (index >= vector->count) return V5_E_FAIL;
  std::memmove(vector->items + index, vector->items + index + 1,
               (vector->count - index - 1) * sizeof(void*));
  --vector->count;
  return 0;
}

void V5ObjVectorFree(V5ObjVector* vector) {
  if (vector->items) V5MemoryFree(vector->items);
  vector->items = nullptr;
  vector->count = vector->capacity = 0;
}

// ---- the components ----------------------------------------------------------------------

namespace {

// Null is a normal item here: SetSize fills new slots with it.
void ReleaseObject(void* object) {
  if (object) static_cast<IUnknown*>(object)->Release();
}

class CVxCOMHash final : public V5RefCounted<CVxCOMHash, V5Face<IVxCOMHash, IID_IVxCOMHash>> {
 public:
  V5Result Init() { return V5StrHashInit(&hash_, 0); }
  ~CVxCOMHash() {
    // Destroying the table frees entries without releasing their objects, so Clear must run first.
    // After a failed Init the bucket count is 0 and both steps do nothing.
    Clear();
    V5StrHashDestroy(&hash_);
  }

  V5Result Reset(uint32_t loadFactor) override {
    V5StrHashReset(&hash_, loadFactor);
    return 0;
  }

  V5Result ForEach(V5COMHashCallback callback, void* user) override {
    if (!callback) return 0;
    struct Call {
      V5COMHashCallback callback;
      void* user;
    } call{callback, user};
    // The lambda captures nothing so that it can become a plain function pointer; the callback and
    // its user value travel through call instead. Objects are lent to the callback without an
    // added reference.
    return V5StrHashForEach(
        &hash_,
        [](V5StrHashEntry* e, void* u) {
          auto* c = static_cast<Call*>(u);
          return c->callback(e->key, static_cast<IUnknown*>(e->value), c->user);
        },
        &call);
  }

  V5Result Remove(const char* key) override {
    void* object = nullptr;
    V5Result r = V5StrHashRemove(&hash_, key, &object);
    if (r < 0) return r;
    ReleaseObject(object);
    return 0;
  }

  V5Result Set(const char* key, IUnknown* object) override {
    if (V5StrHashEntry* e = V5StrHashFind(&hash_, key)) {
      if (e->value == object) return 0;
      void* old = e->value;
      // The new object is in place before the old one is released, so code run by that release
      // already finds the new value.
      e->value = object;
      ReleaseObject(old);
      return 0;
    }
    V5Result r = V5StrHashInsert(&hash_, key, object, nullptr);
    // The reference passed in is taken over even on failure, so the caller must not release it
    // again.
    if (r < 0) ReleaseObject(object);
    return r;
  }

  // The pointer is lent without an added reference; a caller that keeps it beyond the entry's life
  // needs its own.
  IUnknown* Get(const char* key) override {
    V5StrHashEntry* e = V5StrHashFind(&hash_, key);
    return e ? static_cast<IUnknown*>(e->value) : nullptr;
  }
  int32_t Contains(const char* key) override { return V5StrHashFind(&hash_, key) ? 1 : 0; }
  uint32_t GetCount() override { return hash_.count; }

  V5Result Clear() override {
    // Each entry leaves the table before its object is released, so a release never meets
    // a half-removed entry.
    for (uint32_t i = 0; i < hash_.bucketCount; ++i) {
      // Taking the head afresh each time, instead of a saved next pointer, stays valid even if a
      // release changes this chain.
      while (V5StrHashEntry* e = hash_.buckets[i]) {
        void* object = e->value;
        V5StrHashRemoveEntry(&hash_, e);
        ReleaseObject(object);
      }
    }
    return 0;
  }

 private:
  V5StrHash hash_;
};

class CVxCOMArray final : public V5RefCounted<CVxCOMArray, V5Face<IVxCOMArray, IID_IVxCOMArray>> {
 public:
  ~CVxCOMArray() { Clear(); }

  V5Result Reserved() override { return 0; }

  // Answers 1 or 0 and not a result code, unlike its neighbours.
  int32_t Reserve(uint32_t capacity) override {
    return V5ObjVectorReserve(&items_, capacity) < 0 ? 0 : 1;
  }

  V5Result SetSize(uint32_t n) override {
    if (n > INT32_MAX) return V5_E_OUTOFMEMORY;
    if (n > items_.capacity) {
      V5Result r = V5ObjVectorReserve(&items_, n);
      if (r < 0) return r;
    }
    if (n > items_.count) {
      // The slots between the old and new counts hold leftover memory, so they are nulled before
      // the count makes them visible.
      for (uint32_t i = items_.count; i < n; ++i) items_.items[i] = nullptr;
      items_.count = n;
      return 0;
    }
    // The count drops first, so that a release never sees a dropped item.
    uint32_t old = items_.count;
    items_.count = n;
    for (uint32_t i = n; i < old; ++i) ReleaseObject(items_.items[i]);
    return 0;
  }

  V5Result Compact() override { return V5ObjVectorReserve(&items_, items_.count); }
  uint32_t GetCount() override { return items_.count; }

  V5Result Clear() override {
    // The storage moves to a local before anything is released, so a release that comes back to
    // this array finds it empty and cannot disturb the loop.
    V5ObjVector dropped = items_;
    items_ = V5ObjVector{};
    for (uint32_t i = 0; i < dropped.count; ++i) ReleaseObject(dropped.items[i]);
    V5ObjVectorFree(&dropped);
    return 0;
  }

  int32_t RemoveAt(int32_t index) override {
    if (index < 0 || uint32_t(index) >= items_.count) return V5_E_FAIL;
    void* object = items_.items[index];
    // The item leaves the array before its release, for the same reason; the returned count is the
    // number left.
    V5ObjVectorRemove(&items_, uint32_t(index));
    ReleaseObject(object);
    return static_cast<int32_t>(items_.count);
  }

  int32_t Add(IUnknown* object) override {
    V5Result r = V5ObjVectorAdd(&items_, object);
    if (r < 0) {
      // Add and InsertAt take over the reference even when they fail. On success, Add returns the
      // new item's index, which the limit in MakeRoom keeps from looking like an error.
      ReleaseObject(object);
      return r;
    }
    return static_cast<int32_t>(items_.count - 1);
  }

  V5Result InsertAt(int32_t index, IUnknown* object) override {
    V5Result r = index < 0 ? V5_E_FAIL : V5ObjVectorInsert(&items_, uint32_t(index), object);
    if (r < 0) ReleaseObject(object);
    return r;
  }

  IUnknown* GetAt(int32_t index) override {
    if (index < 0 || uint32_t(index) >= items_.count) return nullptr;
    return static_cast<IUnknown*>(items_.items[index]);
  }

  V5Result SetAt(int32_t index, IUnknown* object) override {
    if (index < 0 || uint32_t(index) >= items_.count) {
      ReleaseObject(object);
      return V5_E_FAIL;
    }
    void* old = items_.items[index];
    if (old == object) return 0;
    // Stored before the old object is released, so the slot never points at an object that may be
    // gone.
    items_.items[index] = object;
    ReleaseObject(old);
    return 0;
  }

 private:
  V5ObjVector items_;
};

const V5ClassEntry kCOMHashClasses[] = {
    {&CLSID_VxCOMHash, 0, nullptr, 0, nullptr, V5Create<CVxCOMHash>, "COMHash - Vexa",
     "Vexa.COMHash.5.1", "Vexa.COMHash", nullptr},
};
const V5ClassEntry kCOMArrayClasses[] = {
    {&CLSID_VxCOMArray, 0, nullptr, 0, nullptr, V5Create<CVxCOMArray>, "COMArray - Vexa",
     "Vexa.COMArray.5.1", "Vexa.COMArray", nullptr},
};

}  // namespace

// Answers requests for the class object from the table, and is also the function that
// V5RegisterCOMHash passes on along with that table; the array pair below works alike.
V5Result V5COMHashGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kCOMHashClasses, classId, iid, out);
}
V5Result V5RegisterCOMHash(IVxCOM* registry) {
  return V5RegisterClassTable(kCOMHashClasses, V5COMHashGetClassObject, registry);
}
V5Result V5COMArrayGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kCOMArrayClasses, classId, iid, out);
}
V5Result V5RegisterCOMArray(IVxCOM* registry) {
  return V5RegisterClassTable(kCOMArrayClasses, V5COMArrayGetClassObject, registry);
}
