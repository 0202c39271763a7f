/*
 * Keeps a module's link to the component system: one installed registry, one memory object and two
 * shared operating-system objects, all held in file-level variables. Creation runs from a class id
 * through the registry to a factory, which makes the instance and is then released. The memory
 * object and the shared objects are made the same way on their first acquire, so a registry has to
 * be installed before that. Creating a category's default class adds a choice on top, remembered
 * through class properties.
 */
#include "v5/core/v5client.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/log.h"
#include "v5/core/v5winos.h"

namespace {

// Owns the reference handed to V5SetCOM. It is a plain pointer without a lock, so install and
// remove the registry while no other thread is creating components.
IVxCOM* g_registry = nullptr;

// Components are made and dropped on the music threads too, so the module references are
// taken under a lock; allocation itself only reads the pointer.
std::recursive_mutex g_memoryLock;
std::atomic<IVxMemory*> g_memory{nullptr};
uint32_t g_memoryUses = 0;

// The two shared objects are faces of the module's one OS object, so one lock serves both:
// with a lock each, a first acquire of each on two threads could make the object twice.
std::recursive_mutex g_sharedLock;

// One reference on the object stands for all uses; object is set while uses is above zero and null
// otherwise. Two acquires and two releases take uses through 1, 2, 1, 0 with one creation and one
// Release.
struct SharedObject {
  SharedObject(const V5GUID* c, const V5GUID* i) : classId(c), iid(i) {}
  const V5GUID* classId;
  const V5GUID* iid;
  IUnknown* object = nullptr;
  uint32_t uses = 0;
};
SharedObject g_os{&CLSID_VxOS, &IID_IVxOS};
SharedObject g_winOS{&CLSID_VxWinOS, &IID_IVxWin32};

// The lock covers just the read of the pointer. The caller must hold its own acquire for as long
// as it uses the result.
IUnknown* SharedGet(const SharedObject& s) {
  std::lock_guard<std::recursive_mutex> hold(g_sharedLock);
  return s.object;
}

V5Result SharedAcquire(SharedObject& s) {
  std::lock_guard<std::recursive_mutex> hold(g_sharedLock);
  if (s.uses == 0) {
    void* object = nullptr;
    // Whatever went wrong, the caller sees V5_E_FAIL, a missing registry included. uses stays 0,
    // so the next acquire tries again.
    if (V5CreateInstance(*s.classId, nullptr, 0, *s.iid, &object) < 0 || !object) return V5_E_FAIL;
    // Every interface begins with the three base operations at the same place.
    s.object = static_cast<IUnknown*>(object);
  }
  ++s.uses;
  return 0;
}

void SharedRelease(SharedObject& s) {
  std::lock_guard<std::recursive_mutex> hold(g_sharedLock);
  if (s.uses == 0) return;
  if (--s.uses == 0) {
    IUnknown* object = s.object;
    // Cleared before the Release: the lock is recursive, so code running in the object's
    // destruction can come back here and must then find no object. V5LogMessage, for one, falls
    // back to the platform log.
    s.object = nullptr;
    object->Release();
  }
}

constexpr size_t kPropertySize = 32;

// A factory for the class, or the failure.
V5Result FactoryOf(const V5GUID& classId, IClassFactory** factory) {
  *factory = nullptr;
  return V5GetClassObject(classId, nullptr, 0, IID_IClassFactory,
                          reinterpret_cast<void**>(factory));
}

// Walks the category from its start; the first class whose factory can be had wins.
V5Result FirstObtainable(const V5GUID& categoryId, V5GUID* chosen, IClassFactory** factory) {
  V5GUID cls = V5_GUID_NULL;
  V5Result last = V5_E_NOTFOUND;
  while (V5NextClassOfCategory(categoryId, &cls) >= 0) {
    V5Result r = FactoryOf(cls, factory);
    if (r >= 0 && *factory) {
      *chosen = cls;
      return 0;
    }
    // With two classes that both fail, the second one's error is returned; an empty category keeps
    // V5_E_NOTFOUND. Success without a factory counts as V5_E_FAIL.
    last = r < 0 ? r : V5_E_FAIL;
  }
  return last;
}

}  // namespace

// Removal clears the pointer without releasing it, so whoever removes the registry must have
// fetched it first, as V5COMClose does. When an installation fails, the reference stays with the
// caller.
V5Result V5SetCOM(IVxCOM* registry) {
  if (registry) {
    if (g_registry) return V5_E_FAIL;
    g_registry = registry;
    return 0;
  }
  if (!g_registry) return V5_E_FAIL;
  g_registry = nullptr;
  return 0;
}

IVxCOM* V5GetCOM() { return g_registry; }

V5Result V5COMOpen() {
  // An installed registry stays; making a second one here would only leak it.
  if (g_registry) return 0;
  IVxCOM* registry = nullptr;
  V5Result r = V5CreateStaticCOM(nullptr, &registry);
  if (r < 0) return r;
  if (V5SetCOM(registry) < 0) registry->Release();
  return 0;
}

void V5COMClose() {
  IVxCOM* registry = g_registry;
  if (!registry) return;
  V5SetCOM(nullptr);
  registry->Release();
}

V5Result V5GetClassObject(const V5GUID& classId, IUnknown* outer, uint32_t context,
                          const V5GUID& iid, void** out) {
  if (out) *out = nullptr;
  if (!g_registry) return V5_E_NOCOM;
  return g_registry->CreateClassObject(classId, outer, context, iid, out);
}

V5Result V5CreateInstance(const V5GUID& classId, IUnknown* outer, uint32_t context,
                          const V5GUID& iid, void** out) {
  if (!out) return V5_E_FAIL;
  *out = nullptr;
  IClassFactory* factory = nullptr;
  V5Result r = V5GetClassObject(classId, nullptr, context, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (r < 0) return r;
  if (!factory) return V5_E_FAIL;
  r = factory->CreateInstance(outer, iid, out);
  factory->Release();
  return r;
}

V5Result V5NextClassOfCategory(const V5GUID& categoryId, V5GUID* classId) {
  if (!g_registry) return V5_E_NOCOM;
  return g_registry->EnumCategoryClasses(categoryId, classId);
}

V5Result V5RegisterExternal(const char* text) {
  if (!g_registry) return V5_E_NOCOM;
  return g_registry->RegisterExternal(text);
}

V5Result V5GetClassProperty(const V5GUID& classId, const char* section, const char* key,
                            char* buffer, uint32_t size) {
  if (!g_registry) return V5_E_NOCOM;
  return g_registry->GetClassProperty(classId, section, key, buffer, size);
}

V5Result V5SetClassProperty(const V5GUID& classId, const char* section, const char* key,
                            const char* value) {
  if (!g_registry) return V5_E_NOCOM;
  return g_registry->SetClassProperty(classId, section, key, value);
}

V5Result V5CreateCategoryDefault(const V5GUID& categoryId, IUnknown* outer, uint32_t context,
                                 const V5GUID& iid, void** out) {
  if (!out) return V5_E_FAIL;
  *out = nullptr;
  if (!g_registry) return V5_E_NOCOM;

  // The choice is kept as a class property: section the null GUID, key the category.
  char section[V5_GUID_TEXT_SIZE], key[V5_GUID_TEXT_SIZE];
  V5GUIDToString(V5_GUID_NULL, section, sizeof section);
  V5GUIDToString(categoryId, key, sizeof key);

  V5GUID first = V5_GUID_NULL;
  if (V5NextClassOfCategory(categoryId, &first) < 0) return V5_E_NOTFOUND;

  IClassFactory* factory = nullptr;
  V5GUID chosen = V5_GUID_NULL;
  bool marked = false;
  V5GUID cls = V5_GUID_NULL;
  while (V5NextClassOfCategory(categoryId, &cls) >= 0) {
    char value[kPropertySize] = {};
    // An exact match is needed; a failed read or "FALSE" counts as unmarked. The registry from
    // V5CreateStaticCOM refuses both property calls, so with it no class is ever marked and the
    // choice is made afresh each time.
    if (V5GetClassProperty(cls, section, key, value, sizeof value) >= 0 &&
        std::strcmp(value, "TRUE") == 0) {
      marked = true;
      break;
    }
  }

  if (marked) {
    V5Result r = FactoryOf(cls, &factory);
    if (r < 0 || !factory) {
      // The marked class is gone: unmark it and mark the first usable one instead.
      V5SetClassProperty(cls, section, key, "FALSE");
      r = FirstObtainable(categoryId, &chosen, &factory);
      if (r < 0) return r;
      V5SetClassProperty(chosen, section, key, "TRUE");
    }
  } else {
    V5GUID second = first;
    bool single = V5NextClassOfCategory(categoryId, &second) < 0;
    V5Result r;
    if (single) {
      r = FactoryOf(first, &factory);
      if (r >= 0 && !factory) r = V5_E_FAIL;
      chosen = first;
    } else {
      r = FirstObtainable(categoryId, &chosen, &factory);
    }
    if (r < 0) return r;
    V5SetClassProperty(chosen, section, key, "TRUE");
  }

  // Both branches leave a factory here. The mark was set before this point, so it stays even if
  // this creation fails. context has no influence, because FactoryOf asks with 0.
  V5Result r = factory->CreateInstance(outer, iid, out);
  factory->Release();
  (void)context;
  return r;
}

// ---- module memory object ----------------------------------------------------------------

V5Result V5MemoryAcquire() {
  std::lock_guard<std::recursive_mutex> hold(g_memoryLock);
  IVxMemory* memory = g_memory.load();
  if (!memory) {
    V5Result r = V5CreateInstance(CLSID_VxStdMemory, nullptr, 0, IID_IVxMemory,
                                  reinterpret_cast<void**>(&memory));
    if (r < 0) return r;
    if (!memory) return V5_E_FAIL;
    g_memory.store(memory);
    g_memoryUses = 1;
    return 0;
  }
  memory->AddRef();
  ++g_memoryUses;
  return 0;
}

void V5MemoryRelease() {
  std::lock_guard<std::recursive_mutex> hold(g_memoryLock);
  IVxMemory* memory = g_memory.load();
  if (!memory) return;
  if (g_memoryUses) --g_memoryUses;
  // Either condition ends the module's hold. If this module holds two references and another
  // holder one, two releases bring g_memoryUses to 0 while the object lives on with one; the
  // pointer must go all the same.
  if (memory->Release() == 0 || g_memoryUses == 0) {
    g_memory.store(nullptr);
    g_memoryUses = 0;
  }
}

uint32_t V5MemoryUseCount() {
  std::lock_guard<std::recursive_mutex> hold(g_memoryLock);
  return g_memoryUses;
}

// Runs without the lock, so the caller must hold a memory reference during the call. Blocks go
// back before that reference is dropped, the order V5DestroyComponent follows.
void* V5MemoryAlloc(size_t size) {
  IVxMemory* memory = g_memory.load();
  return memory ? memory->Alloc(size) : nullptr;
}

V5Result V5MemoryFree(void* block) {
  IVxMemory* memory = g_memory.load();
  if (!memory) return V5_E_FAIL;
  return memory->Free(block);
}

V5Result V5MemoryCreateFreeList(uint32_t itemSize, uint32_t itemsPerBlock, IVxFreeList** out) {
  IVxMemory* memory = g_memory.load();
  if (!memory) {
    if (out) *out = nullptr;
    return V5_E_FAIL;
  }
  return memory->CreateFreeList(itemSize, itemsPerBlock, out);
}

// ---- shared OS objects -------------------------------------------------------------------

V5Result V5OSAcquire() { return SharedAcquire(g_os); }
void V5OSRelease() { SharedRelease(g_os); }
IVxOS* V5OSGet() { return reinterpret_cast<IVxOS*>(SharedGet(g_os)); }
V5Result V5WinOSAcquire() { return SharedAcquire(g_winOS); }
void V5WinOSRelease() { SharedRelease(g_winOS); }
IVxWin32* V5WinOSGet() { return reinterpret_cast<IVxWin32*>(SharedGet(g_winOS)); }

// Looks at g_os without acquiring it, so logging never creates the OS object. A null text is
// ignored.
void V5LogMessage(const char* text) {
  if (!text) return;
  // Under the lock, so the object cannot go while it writes.
  std::lock_guard<std::recursive_mutex> hold(g_sharedLock);
  if (g_os.object)
    reinterpret_cast<IVxOS*>(g_os.object)->DebugOutput(text);
  else
    plat::LogWrite(text);
}
