// The shared IUnknown of components with two interfaces (a control face and a stream face,
// say) that keep one count.
#pragma once
#include <cstdint>

#include "v5/core/v5unknown.h"

// QueryInterface, AddRef and Release for Self, which derives from this: First answers
// IID_IUnknown and kFirst, Second answers kSecond, and any other id goes to Self's public
// QueryOther when it declares one (else V5_E_NOINTERFACE). On the release to 0 the Destroy
// policy runs.
template <class Self, class First, const V5GUID& kFirst, class Second, const V5GUID& kSecond,
          class Destroy = V5ComponentDestroy>
class V5TwoFaces : public First, public Second {
 public:
  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (!out) return V5_E_FAIL;
    if (iid == IID_IUnknown || iid == kFirst) {
      *out = static_cast<First*>(this);
    } else if (iid == kSecond) {
      *out = static_cast<Second*>(this);
    } else {
      return static_cast<Self*>(this)->QueryOther(iid, out);
    }
    AddRef();
    return 0;
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    uint32_t c = refs_.Decrement();
    if (c == 0) Destroy::Destroy(static_cast<Self*>(this));
    return c;
  }
  V5Result QueryOther(const V5GUID&, void** out) {
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }

 protected:
  ~V5TwoFaces() = default;

 private:
  V5RefCount refs_{1};
};
