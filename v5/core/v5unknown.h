// The shared IUnknown of components: one count per object over every interface it hands out,
// the create function of class-table entries, and the create step of components kept as one
// object per module.
#pragma once
#include <cstdint>

#include "v5/core/v5client.h"
#include "v5/core/v5com.h"

// The last-release step of objects made by V5CreateComponent.
struct V5ComponentDestroy {
  template <class T>
  static void Destroy(T* object) {
    V5DestroyComponent(object);
  }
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

// Objects that live as long as the module (statics) are never ended by a release.
struct V5KeepAlive {
  template <class T>
  static void Destroy(T*) {}
};

// One interface an object hands out and the ids that ask for it.
template <class I, const V5GUID&... kIids>
struct V5Face {
  using Interface = I;
  static bool Answers(const V5GUID& iid) { return ((iid == kIids) || ...); }
};

template <class First, class...>
struct V5FirstFace {
  using Interface = typename First::Interface;
};

// QueryInterface, AddRef and Release for Self, which derives from this and so from the
// interface of each face, in order. IID_IUnknown gives the first face, any other id the first
// face listing it; an id no face lists goes to Self's public QueryOther when it declares one
// (else null and V5_E_NOINTERFACE). The three are overrides of the interfaces' own slots, so
// each interface keeps its slot order. On the release to 0 Self's public OnLastRelease() runs
// (when Self declares one), then the Destroy policy. Self may declare a public
// DropReference() that takes the count down through the base's one, under its own lock.
template <class Self, class Destroy, class... Faces>
class V5RefCountedBase : public Faces::Interface... {
 public:
  using Primary = typename V5FirstFace<Faces...>::Interface;

  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (!out) return V5_E_FAIL;
    if (iid == IID_IUnknown)
      *out = static_cast<Primary*>(this);
    else if (!(Give<Faces>(iid, out) || ...))
      return static_cast<Self*>(this)->QueryOther(iid, out);
    AddRef();
    return 0;
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    Self* self = static_cast<Self*>(this);
    uint32_t c = self->DropReference();
    if (c == 0) {
      self->OnLastRelease();
      Destroy::Destroy(self);
    }
    return c;
  }

  V5Result QueryOther(const V5GUID&, void** out) {
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  void OnLastRelease() {}
  uint32_t DropReference() { return refs_.Decrement(); }

 protected:
  explicit V5RefCountedBase(uint32_t initialCount = 1) : refs_(initialCount) {}
  ~V5RefCountedBase() = default;
  uint32_t RefCount() const { return refs_.Get(); }

 private:
  template <class F>
  bool Give(const V5GUID& iid, void** out) {
    if (!F::Answers(iid)) return false;
    *out = static_cast<typename F::Interface*>(this);
    return true;
  }

  V5RefCount refs_;
};

// The usual case: an object made by V5CreateComponent.
template <class Self, class... Faces>
using V5RefCounted = V5RefCountedBase<Self, V5ComponentDestroy, Faces...>;

// The create function of a class-table entry: T made by V5CreateComponent and handed out as
// its first face, or null and the failure.
template <class T>
V5Result V5Create(IUnknown* outer, IUnknown** out) {
  if (!out) return V5_E_FAIL;
  T* object = nullptr;
  V5Result r = V5CreateComponent(outer, &object);
  *out = object ? static_cast<typename T::Primary*>(object) : nullptr;
  return r;
}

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
    *out = static_cast<typename T::Primary*>(instance);
    return 0;
  }
  T* object = nullptr;
  V5Result r = V5CreateComponent(nullptr, &object);
  if (r < 0) return r;
  instance = object;
  *out = static_cast<typename T::Primary*>(object);
  return 0;
}
