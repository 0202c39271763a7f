// Shared test pieces: a module registry with the platform units, and a counting fake class
// whose objects report how many of them are alive.
#pragma once
#include <gtest/gtest.h>

#include "tests/support/test_stack.h"
#include "v5/core/v5client.h"

// The module's registry with every built unit and a memory reference, as a library has
// after its start-up.
class V5Module : public ::testing::Test {
 protected:
  void SetUp() override {
    V5HeapInjectFailure(0);
    ASSERT_EQ(V5GetCOM(), nullptr);
    // Everything the module took is given back by its close.
    stack_.AtClose("memory use", [] { EXPECT_EQ(V5MemoryUseCount(), 0u); });
    ASSERT_TRUE(
        stack_.Open({"registry", [] { return V5COMOpen() == 0 ? 1 : 0; }, [] { V5COMClose(); }}));
    V5SystemRegisterComponents(V5GetCOM());
    ASSERT_TRUE(stack_.Open(
        {"memory", [] { return V5MemoryAcquire() == 0 ? 1 : 0; }, [] { V5MemoryRelease(); }}));
    stack_.AtClose("failure injection", [] { V5HeapInjectFailure(0); });
  }
  void TearDown() override { stack_.Close(); }

  teststack::Stack stack_;
};

// An interface id the fake answers besides IID_IUnknown.
inline constexpr V5GUID IID_ITestThing = V5GuidLiteral("{0D3C5B1A-7E2F-4A60-9B18-3C4D5E6F7A81}");

struct ITestThing : IUnknown {
  virtual int Value() = 0;

 protected:
  ~ITestThing() = default;
};

class CountingThing final : public ITestThing {
 public:
  static inline int live = 0;
  static inline V5Result createResult = 0;

  CountingThing() { ++live; }
  ~CountingThing() { --live; }

  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_ITestThing) {
      *out = static_cast<ITestThing*>(this);
      AddRef();
      return 0;
    }
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    uint32_t c = refs_.Decrement();
    if (c == 0) delete this;
    return c;
  }
  int Value() override { return 42; }

  static V5Result Create(IUnknown* outer, IUnknown** out) {
    *out = nullptr;
    if (outer) return V5_E_NOAGGREGATION;
    if (createResult < 0) return createResult;
    *out = new CountingThing();
    return 0;
  }

 private:
  V5RefCount refs_{1};
};
