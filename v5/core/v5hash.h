// Containers of object references: CVxCOMHash (IVxCOMHash), a string-keyed hash table, and
// CVxCOMArray (IVxCOMArray), a growable array, over the plain containers V5StrHash and
// V5ObjVector. Both take over the reference of every object put in, also when putting it in
// fails (the object is then released), never add one, and release what they drop. Getters
// add no reference.
#pragma once
#include <cstdint>

#include "v5/core/v5memory.h"

inline constexpr V5GUID CLSID_VxCOMHash = V5GuidLiteral("{A532BDE1-83BD-11D3-86D9-00C04F7963BA}");
inline constexpr V5GUID IID_IVxCOMHash = V5GuidLiteral("{A532BDE3-83BD-11D3-86D9-00C04F7963BA}");
inline constexpr V5GUID CLSID_VxCOMArray = V5GuidLiteral("{A532BDE2-83BD-11D3-86D9-00C04F7963BA}");
inline constexpr V5GUID IID_IVxCOMArray = V5GuidLiteral("{A532BDE4-83BD-11D3-86D9-00C04F7963BA}");

// ---- V5StrHash: string keys to pointers --------------------------------------------------

// Keys of up to this many characters live in the entry itself.
constexpr uint32_t V5_STRHASH_INLINE_KEY = 11;
constexpr uint32_t V5_STRHASH_LOAD_FACTOR = 5;  // entries per bucket before doubling
constexpr uint32_t V5_STRHASH_NODES_PER_BLOCK = 20;

struct V5StrHashEntry {
  V5StrHashEntry* prev;
  V5StrHashEntry* next;
  char* key;  // inlineKey or its own allocation
  char inlineKey[V5_STRHASH_INLINE_KEY + 1];
  void* value;
};

struct V5StrHash {
  V5StrHashEntry** buckets = nullptr;  // each the newest entry of its chain
  uint32_t bucketCount = 0;            // a power of two
  uint32_t bucketMask = 0;
  uint32_t bucketCapacity = 0;  // slots allocated (Reset keeps them)
  IVxFreeList* nodes = nullptr;
  uint32_t loadFactor = V5_STRHASH_LOAD_FACTOR;
  uint32_t count = 0;
};

// The hash of a key before masking: each byte b at position i adds
// (b << (i mod 8)) + (b >> (8 - i mod 8)).
uint32_t V5StrHashKey(const char* key);
// One bucket and a node pool; needs a module memory reference.
V5Result V5StrHashInit(V5StrHash* hash, uint32_t loadFactor);  // 0 means 5
// Frees everything; values are not touched.
void V5StrHashDestroy(V5StrHash* hash);
// Forgets every entry (values untouched) and starts again with one bucket.
void V5StrHashReset(V5StrHash* hash, uint32_t loadFactor);
V5StrHashEntry* V5StrHashFind(const V5StrHash* hash, const char* key);
// A new key is linked at the front of its bucket, after the buckets doubled when bucket count
// x load factor is below the number of entries; an existing key gets the value and *old (when
// given) the value it had. With no room the table is unchanged: V5_E_OUTOFMEMORY.
V5Result V5StrHashInsert(V5StrHash* hash, const char* key, void* value, void** old);
// V5_E_FAIL when missing; *value (when given) receives the removed value.
V5Result V5StrHashRemove(V5StrHash* hash, const char* key, void** value);
// Removes an entry found in the table (its value is not touched).
void V5StrHashRemoveEntry(V5StrHash* hash, V5StrHashEntry* entry);
// Bucket order, each bucket from its newest entry; stops at the first negative result. The
// callback must not change the table.
V5Result V5StrHashForEach(const V5StrHash* hash,
                          V5Result (*callback)(V5StrHashEntry* entry, void* user), void* user);

// ---- V5ObjVector: a growable array of pointers -------------------------------------------

constexpr uint32_t V5_OBJVECTOR_STEP = 32;

struct V5ObjVector {
  void** items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  uint32_t step = V5_OBJVECTOR_STEP;
};

// The capacity becomes max(capacity, count); the items are copied. 0 or V5_E_OUTOFMEMORY.
V5Result V5ObjVectorReserve(V5ObjVector* vector, uint32_t capacity);
// Grows by the step when full.
V5Result V5ObjVectorAdd(V5ObjVector* vector, void* item);
// index at most count.
V5Result V5ObjVectorInsert(V5ObjVector* vector, uint32_t index, void* item);
// index below count.
V5Result V5ObjVectorRemove(V5ObjVector* vector, uint32_t index);
void V5ObjVectorFree(V5ObjVector* vector);

// ---- the components ----------------------------------------------------------------------

using V5COMHashCallback = V5Result (*)(const char* key, IUnknown* object, void* user);

struct IVxCOMHash : IUnknown {
  // Empties without releasing the objects; one bucket and the given load factor (0 for 5).
  virtual V5Result Reset(uint32_t loadFactor) = 0;
  // Bucket order, each bucket from its newest entry; stops at and returns the first negative
  // result, else 0. The callback must not change the table.
  virtual V5Result ForEach(V5COMHashCallback callback, void* user) = 0;
  // Releases the object; V5_E_FAIL when the key is missing.
  virtual V5Result Remove(const char* key) = 0;
  // The same object again changes nothing; otherwise the old object is released. When the
  // entry cannot be made the object is released and V5_E_OUTOFMEMORY returned.
  virtual V5Result Set(const char* key, IUnknown* object) = 0;
  virtual IUnknown* Get(const char* key) = 0;
  virtual int32_t Contains(const char* key) = 0;
  virtual uint32_t GetCount() = 0;
  virtual V5Result Clear() = 0;  // releases every object

 protected:
  ~IVxCOMHash() = default;
};

struct IVxCOMArray : IUnknown {
  virtual V5Result Reserved() = 0;  // 0
  // 1, or 0 when the allocation fails; never below the count.
  virtual int32_t Reserve(uint32_t capacity) = 0;
  // Shrinking releases the objects beyond n; growing appends nulls.
  virtual V5Result SetSize(uint32_t n) = 0;
  virtual V5Result Compact() = 0;
  virtual uint32_t GetCount() = 0;
  virtual V5Result Clear() = 0;
  // The new count, or V5_E_FAIL for an index outside the array.
  virtual int32_t RemoveAt(int32_t index) = 0;
  // The new item's index, or V5_E_OUTOFMEMORY (the object is then released).
  virtual int32_t Add(IUnknown* object) = 0;
  // index from 0 to the count; otherwise, or without memory, the object is released and the
  // failure returned.
  virtual V5Result InsertAt(int32_t index, IUnknown* object) = 0;
  virtual IUnknown* GetAt(int32_t index) = 0;  // null outside the array
  // Replaces (and releases) another object at an index below the count; outside the array
  // the object is released and V5_E_FAIL returned.
  virtual V5Result SetAt(int32_t index, IUnknown* object) = 0;

 protected:
  ~IVxCOMArray() = default;
};

// Units "COMHash" and "COMArray".
V5Result V5RegisterCOMHash(IVxCOM* registry);
V5Result V5COMHashGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterCOMArray(IVxCOM* registry);
V5Result V5COMArrayGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
