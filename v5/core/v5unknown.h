// The shared IUnknown of components that hand out one interface and are made by
// V5CreateComponent, and the create step of components kept as one object per module.
#pragma once
#include <cstdint>

#include "v5/core/v5client.h"
#include "v5/core/v5com.h"

// The last-release step of objects made by V5CreateComponent.
struct V5ComponentDestroy {
  template <class T>
  static void Destroy(T* object) { V5DestroyComponent(object); }
};

// The last-release step of objects placed straight on the runtime heap (the registry and its
// factories, which live below the module memory object).
struct V5HeapDestroy {
  template <class T>
  static void Destroy(T* object) {
    object->~T();
    V5HeapFree(object);
  }
};

// QueryInterface, AddRef and Release for Self, which derives from this with its one interface
// I (asked for as IID_IUnknown or kIid). The three are overrides of I's own slots, so the
// interface's slot order stays as declared. On the release to 0 Self's public
// OnLastRelease() runs (when Self declares one), then the Destroy policy.
template <class Self, class I, const V5GUID& kIid, class Destroy = V5ComponentDestroy>
class V5Unknown : public I {
 public:
  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (!out) return V5_E_FAIL;
    if (iid == IID_IUnknown || iid == kIid) {
      *out = static_cast<I*>(this);
      AddRef();
      return 0;
    }
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    uint32_t c = refs_.Decrement();
    if (c == 0) {
      Self* self = static_cast<Self*>(this);
      self->OnLastRelease();
      Destroy::Destroy(self);
    }
    return c;
  }

 protected:
  ~V5Unknown() = default;
  void OnLastRelease() {}

 private:
  V5RefCount refs_{1};
};

// The create function of a one-object-per-module component: refuses an outer object, hands
// out the living object with a new reference, or builds it and keeps it in instance. The
// object clears instance itself on its last release.
template <class T>
V5Result V5CreateModuleObject(T*& instance, IUnknown* outer, IUnknown** out) {
  if (!out) return V5_E_FAIL;
  *out = nullptr;
  if (outer) return V5_E_NOAGGREGATION;
  if (instance) {
    instance->AddRef();
    *out = instance;
    return 0;
  }
  T* object = nullptr;
  V5Result r = V5CreateComponent(nullptr, &object);
  if (r < 0) return r;
  instance = object;
  *out = object;
  return 0;
}
