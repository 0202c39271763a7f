// The client library of a module: installing the module's registry and creating components
// through it, the module's reference on its memory object and on the shared operating-system
// objects, the creation convention every component follows, and the list of units the
// platform library registers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "v5/core/v5com.h"
#include "v5/core/v5memory.h"

struct IVxOS;
struct IVxWin32;

// Registry of this module. V5SetCOM takes over the caller's reference; it fails when
// installing over an installed registry or removing when none is installed.
V5Result V5SetCOM(IVxCOM* registry);
IVxCOM* V5GetCOM();  // no reference added
// Creates and installs a registry; with one already installed it leaves that one in place.
V5Result V5COMOpen();
// Releases and removes the installed registry.
void V5COMClose();

// Without an installed registry these give V5_E_NOCOM.
V5Result V5GetClassObject(const V5GUID& classId, IUnknown* outer, uint32_t context,
                          const V5GUID& iid, void** out);
V5Result V5CreateInstance(const V5GUID& classId, IUnknown* outer, uint32_t context,
                          const V5GUID& iid, void** out);
V5Result V5NextClassOfCategory(const V5GUID& categoryId, V5GUID* classId);
V5Result V5RegisterExternal(const char* text);
V5Result V5GetClassProperty(const V5GUID& classId, const char* section, const char* key,
                            char* buffer, uint32_t size);
V5Result V5SetClassProperty(const V5GUID& classId, const char* section, const char* key,
                            const char* value);
// Creates the category's default class: the one marked "TRUE" in the class properties, else
// the first class of the category (newest registered first) whose factory can be had.
V5Result V5CreateCategoryDefault(const V5GUID& categoryId, IUnknown* outer, uint32_t context,
                                 const V5GUID& iid, void** out);

// The module memory object: the first acquire creates it through the registry.
V5Result V5MemoryAcquire();
void V5MemoryRelease();
// Held references (0 when the module holds none).
uint32_t V5MemoryUseCount();
// These need a held memory reference (null / V5_E_FAIL without one).
void* V5MemoryAlloc(size_t size);
V5Result V5MemoryFree(void* block);
V5Result V5MemoryCreateFreeList(uint32_t itemSize, uint32_t itemsPerBlock, IVxFreeList** out);

// The shared OS object (CLSID_VxOS as IID_IVxOS) and the shared window object (CLSID_VxWinOS
// as IID_IVxWin32), each with its own use count; the getters add no reference. Both are
// taken and dropped under one lock (they are faces of the module's one OS object).
V5Result V5OSAcquire();
void V5OSRelease();
IVxOS* V5OSGet();
V5Result V5WinOSAcquire();
void V5WinOSRelease();
IVxWin32* V5WinOSGet();

// One line for the module's log: the shared OS object's DebugOutput while the module holds
// one (its log file when that is open), else the platform log.
void V5LogMessage(const char* text);

// Registers the platform library's units in its fixed order, ignoring their results.
V5Result V5SystemRegisterComponents(IVxCOM* registry);

// The creation convention: no outer object, a module memory reference held for the object's
// life, the object allocated through the module memory object, then its Init() when it has
// one (a failure undoes everything). V5DestroyComponent is the matching last-release step.
template <class T, class... Args>
V5Result V5CreateComponent(IUnknown* outer, T** out, Args&&... args) {
  static_assert(alignof(T) <= alignof(std::max_align_t));
  if (!out) return V5_E_FAIL;
  *out = nullptr;
  if (outer) return V5_E_NOAGGREGATION;
  V5Result r = V5MemoryAcquire();
  if (r < 0) return r;
  void* mem = V5MemoryAlloc(sizeof(T));
  if (!mem) {
    V5MemoryRelease();
    return V5_E_OUTOFMEMORY;
  }
  T* object = new (mem) T(std::forward<Args>(args)...);
  if constexpr (requires { object->Init(); }) {
    r = object->Init();
    if (r < 0) {
      object->~T();
      V5MemoryFree(mem);
      V5MemoryRelease();
      return r;
    }
  }
  *out = object;
  return 0;
}

template <class T>
void V5DestroyComponent(T* object) {
  object->~T();
  V5MemoryFree(object);
  V5MemoryRelease();
}
