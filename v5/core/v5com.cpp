/*
 * Provides the ground layer of the component system: a counted heap, a registry of classes and
 * categories, and a generic class factory. V5RegisterClassTable feeds a unit's table to the
 * registry, which keeps each class with the function that yields its class object. A later
 * CreateClassObject finds the class and calls that function; V5GetClassObjectFromTable can answer
 * it by wrapping the matching table entry in a factory, whose CreateInstance calls the entry's
 * create function. The heap counters are atomic, but the registry's lists have no lock, so
 * registration must not overlap with lookups on other threads.
 */
#include "v5/core/v5com.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "v5/core/v5unknown.h"

// ---- runtime heap ------------------------------------------------------------------------

namespace {
// 0 means no failure is planned. A value of 3 lets two requests through and fails the third, after
// which the counter rests at 0.
std::atomic<uint32_t> g_failCountdown{0};
std::atomic<size_t> g_liveBlocks{0};

void* Counted(void* block) {
  if (block) g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

// True when this request is the one a test asked to fail.
bool InjectedFailure() {
  uint32_t c = g_failCountdown.load(std::memory_order_relaxed);
  while (c != 0) {
    // A failed exchange reloads c, so each request takes exactly one step even with several
    // threads. Just the request that moves the counter from 1 to 0 fails.
    if (g_failCountdown.compare_exchange_weak(c, c - 1, std::memory_order_relaxed)) return c == 1;
  }
  return false;
}
}  // namespace

void* V5HeapAlloc(size_t size) {
  if (InjectedFailure()) return nullptr;
  return Counted(std::malloc(size == 0 ? 1 : size));
}

void* V5HeapCalloc(size_t count, size_t size) {
  if (InjectedFailure()) return nullptr;
  if (count == 0 || size == 0) count = size = 1;
  return Counted(std::calloc(count, size));
}

void* V5HeapRealloc(void* block, size_t size) {
  if (InjectedFailure()) return nullptr;
  // An existing block is already counted, whether it moves or the call fails and leaves it valid;
  // a null block acts as a new allocation and is counted. Size 0 becomes 1 because realloc with 0
  // may free the block.
  void* moved = std::realloc(block, size == 0 ? 1 : size);
  return block ? moved : Counted(moved);
}

void V5HeapFree(void* block) {
  if (!block) return;
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

size_t V5HeapLiveBlocks() { return g_liveBlocks.load(std::memory_order_relaxed); }

void V5HeapInjectFailure(uint32_t countdown) {
  g_failCountdown.store(countdown, std::memory_order_relaxed);
}

// ---- registry ----------------------------------------------------------------------------

namespace {

// Owned by the registry's ring. Classes point to these nodes without owning them, so a node stays
// until the registry ends, even when no class uses it; just a failed Register removes the ones it
// made.
struct V5CategoryNode {
  V5CategoryNode* next;
  V5CategoryNode* prev;
  V5GUID id;
  char description[V5_CLASS_TEXT_SIZE];
};

// Owns its two arrays but not the category nodes they point to. implementedCount includes the
// category Register adds, so it is at least 1 in a registered class.
struct V5ClassNode {
  V5ClassNode* next;
  V5ClassNode* prev;
  V5GUID id;
  uint32_t implementedCount;
  V5CategoryNode** implemented;
  uint32_t requiredCount;
  V5CategoryNode** required;
  V5ClassObjectFunction classObject;
  char friendlyName[V5_CLASS_TEXT_SIZE];
  char progId[V5_CLASS_TEXT_SIZE];
  char versionIndependentProgId[V5_CLASS_TEXT_SIZE];
};

// Copies at most 79 characters and terminates.
void CopyField(char (&field)[V5_CLASS_TEXT_SIZE], const char* text) {
  // A 100-character text keeps its first 79 characters; a null text gives an empty field.
  size_t n = 0;
  if (text) {
    while (n < V5_CLASS_TEXT_SIZE - 1 && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
  }
  field[n] = '\0';
}

class CVxStdCStaticCOM final
    : public V5RefCountedBase<CVxStdCStaticCOM, V5HeapDestroy, V5Face<IVxCOM, IID_IVxCOM>> {
 public:
  CVxStdCStaticCOM() {
    // Both lists are rings with the head inside the object. A head pointing to itself is an empty
    // list, so linking and unlinking need no null checks.
    classes_.next = classes_.prev = &classes_;
    categories_.next = categories_.prev = &categories_;
  }

  // The records go before the object itself.
  void OnLastRelease() {
    while (classes_.next != &classes_) FreeClass(classes_.next);
    while (categories_.next != &categories_) {
      V5CategoryNode* c = categories_.next;
      Unlink(c);
      V5HeapFree(c);
    }
  }

  // Checks the input, builds the new arrays, and changes the class record last, when nothing can
  // fail any more. A class id that is already known keeps its node and its place in the ring; its
  // arrays, function and texts are replaced.
  V5Result Register(uint32_t, V5ClassObjectFunction classObject, const V5GUID& classId,
                    uint32_t implementedCount, const V5CategoryEntry* implemented,
                    uint32_t requiredCount, const V5CategoryEntry* required,
                    const char* friendlyName, const char* versionIndependentProgId,
                    const char* progId) override {
    // The null GUID means "start" in the enumerations: a class or category under it could
    // never be walked past.
    if (!classObject || V5GUIDIsNull(classId) || (implementedCount && !implemented) ||
        (requiredCount && !required))
      return V5_E_FAIL;
    for (uint32_t i = 0; i < implementedCount; ++i)
      if (!implemented[i].id || V5GUIDIsNull(*implemented[i].id)) return V5_E_FAIL;
    for (uint32_t i = 0; i < requiredCount; ++i)
      if (!required[i].id || V5GUIDIsNull(*required[i].id)) return V5_E_FAIL;

    // Categories made by this call come after this mark; a failure removes them again, so a
    // failed call leaves the registry exactly as it was.
    V5CategoryNode* mark = categories_.prev;
    V5CategoryNode** impl = nullptr;
    V5CategoryNode** req = nullptr;
    V5ClassNode* node = FindClass(classId);
    const bool fresh = node == nullptr;

    // One slot more than given, for CATID_VxVexa5, which goes last: two categories make three
    // slots. If the caller lists that category too it appears twice, but the enumeration still
    // yields the class once.
    impl = static_cast<V5CategoryNode**>(
        V5HeapCalloc(size_t(implementedCount) + 1, sizeof(V5CategoryNode*)));
    if (!impl) goto fail;
    for (uint32_t i = 0; i < implementedCount; ++i) {
      impl[i] = FindOrMakeCategory(*implemented[i].id, implemented[i].description);
      if (!impl[i]) goto fail;
    }
    impl[implementedCount] = FindOrMakeCategory(CATID_VxVexa5, V5_CATEGORY_VEXA5_DESCRIPTION);
    if (!impl[implementedCount]) goto fail;
    if (requiredCount) {
      req = static_cast<V5CategoryNode**>(V5HeapCalloc(requiredCount, sizeof(V5CategoryNode*)));
      if (!req) goto fail;
      for (uint32_t i = 0; i < requiredCount; ++i) {
        req[i] = FindOrMakeCategory(*required[i].id, required[i].description);
        if (!req[i]) goto fail;
      }
    }
    if (fresh) {
      node = static_cast<V5ClassNode*>(V5HeapCalloc(1, sizeof(V5ClassNode)));
      if (!node) goto fail;
      // Newest first: right after the head.
      node->prev = &classes_;
      node->next = classes_.next;
      classes_.next->prev = node;
      classes_.next = node;
      node->id = classId;
    } else {
      // The old arrays are freed here and not earlier, because a failure above has to leave the
      // class as it was.
      V5HeapFree(node->implemented);
      V5HeapFree(node->required);
    }
    node->implementedCount = implementedCount + 1;
    node->implemented = impl;
    node->requiredCount = requiredCount;
    node->required = req;
    node->classObject = classObject;
    CopyField(node->friendlyName, friendlyName);
    CopyField(node->versionIndependentProgId, versionIndependentProgId);
    CopyField(node->progId, progId);
    return 0;

  fail:
    V5HeapFree(impl);
    V5HeapFree(req);
    // New categories were appended, so taking nodes off the end until mark removes just those.
    // With A and B present and C and D made here, D goes, then C, and B stops the loop; on an
    // empty ring mark is the head.
    while (categories_.prev != mark) {
      V5CategoryNode* c = categories_.prev;
      Unlink(c);
      V5HeapFree(c);
    }
    return V5_E_OUTOFMEMORY;
  }

  V5Result UnRegister(const V5GUID& classId) override {
    V5ClassNode* node = FindClass(classId);
    if (!node) return V5_E_FAIL;
    FreeClass(node);
    return 0;
  }

  V5Result RegisterExternal(const char*) override { return V5_E_FAIL; }

  // classId is cursor and result in one; the registry keeps no state of the walk. Registering A, B
  // and C in a category gives C, B, A, then V5_E_ENDOFLIST with classId left at A.
  V5Result EnumCategoryClasses(const V5GUID& categoryId, V5GUID* classId) override {
    if (!classId) return V5_E_FAIL;
    V5ClassNode* n = classes_.next;
    if (!V5GUIDIsNull(*classId)) {
      V5ClassNode* at = FindClass(*classId);
      if (!at) return V5_E_FAIL;
      n = at->next;
    }
    for (; n != &classes_; n = n->next) {
      for (uint32_t i = 0; i < n->implementedCount; ++i) {
        if (n->implemented[i]->id == categoryId) {
          *classId = n->id;
          return 0;
        }
      }
    }
    return V5_E_ENDOFLIST;
  }

  V5Result EnumRequiredCategories(const V5GUID& classId, V5GUID* categoryId) override {
    V5ClassNode* n = FindClass(classId);
    if (!n || !categoryId || n->requiredCount == 0) return V5_E_FAIL;
    if (V5GUIDIsNull(*categoryId)) {
      *categoryId = n->required[0]->id;
      return 0;
    }
    // Stops one short of the end, as the last category has no successor. For X and Y, null gives
    // X, X gives Y, and Y gives V5_E_FAIL, the same result as for an unknown class.
    for (uint32_t i = 0; i + 1 < n->requiredCount; ++i) {
      if (n->required[i]->id == *categoryId) {
        *categoryId = n->required[i + 1]->id;
        return 0;
      }
    }
    return V5_E_FAIL;
  }

  V5Result GetFriendlyName(const V5GUID& classId, char* buffer, uint32_t size) override {
    V5ClassNode* n = FindClass(classId);
    if (!n || !buffer) return V5_E_FAIL;
    size_t len = std::strlen(n->friendlyName);
    if (size < len + 1) return V5_E_FAIL;
    std::memcpy(buffer, n->friendlyName, len + 1);
    return 0;
  }

  V5Result GetVersion(const V5GUID& classId, char* buffer, uint32_t size) override {
    V5ClassNode* n = FindClass(classId);
    if (!n || !buffer) return V5_E_FAIL;
    // The version is what progId has beyond the length of the version-independent text:
    // "Abc.Def.2" and "Abc.Def" give ".2", dot included. The shared beginning is assumed, not
    // compared.
    size_t full = std::strlen(n->progId), skip = std::strlen(n->versionIndependentProgId);
    if (full < skip) return V5_E_FAIL;
    size_t len = full - skip;
    if (size < len + 1) return V5_E_FAIL;
    std::memcpy(buffer, n->progId + skip, len + 1);
    return 0;
  }

  V5Result FindByFriendlyName(const char* name, V5GUID* classId) override {
    if (!name || !classId) return V5_E_FAIL;
    // The newest class wins among equal names. Stored names were cut to 79 characters, so a longer
    // search text finds nothing.
    for (V5ClassNode* n = classes_.next; n != &classes_; n = n->next) {
      if (std::strcmp(n->friendlyName, name) == 0) {
        *classId = n->id;
        return 0;
      }
    }
    return V5_E_FAIL;
  }

  // This registry stores no properties, so V5CreateCategoryDefault finds no marked class here and
  // its attempts to mark one have no effect.
  V5Result GetClassProperty(const V5GUID&, const char*, const char*, char*, uint32_t) override {
    return V5_E_FAIL;
  }
  V5Result SetClassProperty(const V5GUID&, const char*, const char*, const char*) override {
    return V5_E_FAIL;
  }

  V5Result CreateClassObject(const V5GUID& classId, IUnknown*, uint32_t, const V5GUID& iid,
                             void** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    V5ClassNode* n = FindClass(classId);
    if (!n) return V5_E_FAIL;
    V5Result r = n->classObject(classId, iid, out);
    return r < 0 ? r : 0;
  }

  V5Result Reserved() override { return 0; }

 private:
  friend struct ::V5HeapDestroy;  // the only one to end it, on the last release
  ~CVxStdCStaticCOM() = default;

  V5ClassNode* FindClass(const V5GUID& id) {
    for (V5ClassNode* n = classes_.next; n != &classes_; n = n->next)
      if (n->id == id) return n;
    return nullptr;
  }

  void FreeClass(V5ClassNode* n) {
    n->prev->next = n->next;
    n->next->prev = n->prev;
    V5HeapFree(n->implemented);
    V5HeapFree(n->required);
    V5HeapFree(n);
  }

  static void Unlink(V5CategoryNode* c) {
    c->prev->next = c->next;
    c->next->prev = c->prev;
  }

  // The first description given for a category stays; new nodes go to the end of the ring.
  V5CategoryNode* FindOrMakeCategory(const V5GUID& id, const char* description) {
    for (V5CategoryNode* c = categories_.next; c != &categories_; c = c->next)
      if (c->id == id) return c;
    auto* c = static_cast<V5CategoryNode*>(V5HeapCalloc(1, sizeof(V5CategoryNode)));
    if (!c) return nullptr;
    c->id = id;
    CopyField(c->description, description);
    c->next = &categories_;
    c->prev = categories_.prev;
    categories_.prev->next = c;
    categories_.prev = c;
    return c;
  }

  V5ClassNode classes_{};
  V5CategoryNode categories_{};
};

V5Result CreateStdCOMObject(IUnknown* outer, IVxCOM** out) {
  if (!out) return V5_E_FAIL;
  *out = nullptr;
  if (outer) return V5_E_NOAGGREGATION;
  void* mem = V5HeapAlloc(sizeof(CVxStdCStaticCOM));
  if (!mem) return V5_E_OUTOFMEMORY;
  *out = new (mem) CVxStdCStaticCOM();
  return 0;
}

// ---- generic class factory ---------------------------------------------------------------

class CVxClassFactory final : public V5RefCountedBase<CVxClassFactory, V5HeapDestroy,
                                                      V5Face<IClassFactory, IID_IClassFactory>> {
 public:
  explicit CVxClassFactory(const V5ClassEntry* entry) : entry_(entry) {}

  V5Result CreateInstance(IUnknown* outer, const V5GUID& iid, void** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    if (!entry_ || !entry_->create) return V5_E_FAIL;
    if (outer) return V5_E_NOAGGREGATION;
    IUnknown* object = nullptr;
    V5Result r = entry_->create(nullptr, &object);
    if (r < 0) return r;
    if (!object) return V5_E_FAIL;
    // The query adds the caller's reference; dropping ours leaves exactly that one, or
    // destroys the object when the query failed.
    V5Result q = object->QueryInterface(iid, out);
    object->Release();
    return q;
  }

  V5Result LockServer(int32_t) override { return 0; }

 private:
  friend struct ::V5HeapDestroy;  // the only one to end it, on the last release
  ~CVxClassFactory() = default;
  // Borrowed: the class table has to outlive each factory made from it.
  const V5ClassEntry* entry_;
};

}  // namespace

V5Result V5CreateStaticCOM(IUnknown* outer, IVxCOM** out) { return CreateStdCOMObject(outer, out); }

// Entries go in table order, and since the registry puts new classes first, a fresh table of A and
// B is enumerated as B, A. A failure stops the loop and leaves earlier entries registered. An
// empty table succeeds, even when null.
V5Result V5RegisterClassTable(const V5ClassEntry* entries, uint32_t count,
                              V5ClassObjectFunction classObject, IVxCOM* registry) {
  if (!registry || (count && !entries)) return V5_E_FAIL;
  for (uint32_t i = 0; i < count; ++i) {
    const V5ClassEntry& e = entries[i];
    if (!e.classId) return V5_E_FAIL;
    V5Result r = registry->Register(0, classObject, *e.classId, e.implementedCount, e.implemented,
                                    e.requiredCount, e.required, e.friendlyName,
                                    e.versionIndependentProgId, e.progId);
    if (r < 0) return r;
    if (e.postRegister) e.postRegister(1);
  }
  return 0;
}

V5Result V5ClassFactoryCreate(const V5ClassEntry* entry, IClassFactory** out) {
  if (!out) return V5_E_FAIL;
  *out = nullptr;
  void* mem = V5HeapAlloc(sizeof(CVxClassFactory));
  if (!mem) return V5_E_OUTOFMEMORY;
  *out = new (mem) CVxClassFactory(entry);
  return 0;
}

V5Result V5GetClassObjectFromTable(const V5ClassEntry* entries, uint32_t count,
                                   const V5GUID& classId, const V5GUID& iid, void** out) {
  if (!out) return V5_E_FAIL;
  *out = nullptr;
  for (uint32_t i = 0; entries && i < count; ++i) {
    if (entries[i].classId && *entries[i].classId == classId) {
      IClassFactory* factory = nullptr;
      V5Result r = V5ClassFactoryCreate(&entries[i], &factory);
      if (r < 0) return r;
      V5Result q = factory->QueryInterface(iid, out);
      // Drops the reference from V5ClassFactoryCreate: the caller keeps the one the query added,
      // and a failed query ends the factory.
      factory->Release();
      return q;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}
