/*
 * Checks reference-counting templates with two small classes, one that ends on its last release
 * and one that outlives it. Pair is made through the creation functions and logs its life in
 * static counters, which stay readable after the object is gone; the fixture resets them before
 * each test and checks for leaks afterwards. Kept lives on the stack and shows that an object's
 * own lookup and release hooks are called.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "v5/core/v5unknown.h"
#include "v5_fixture.h"

namespace {

inline constexpr V5GUID IID_ITestA = V5GuidLiteral("{5A0C1E2D-3B4F-4C61-8D7E-9FA0B1C2D3E4}");
inline constexpr V5GUID IID_ITestB = V5GuidLiteral("{6B1D2F3E-4C50-4D72-9E8F-A0B1C2D3E4F5}");
// Two ids lead to the second interface, while the one after this is listed by no class and serves
// for failed lookups.
inline constexpr V5GUID IID_ITestBOld = V5GuidLiteral("{7C2E3041-5D61-4E83-AF90-B1C2D3E4F506}");
inline constexpr V5GUID IID_ITestNone = V5GuidLiteral("{8D3F4152-6E72-4F94-B0A1-C2D3E4F50617}");

struct ITestA : IUnknown {
  virtual int A() = 0;

 protected:
  // Protected and not virtual: deleting through the interface does not compile, so callers can
  // only use Release.
  ~ITestA() = default;
};
struct ITestB : IUnknown {
  virtual int B() = 0;

 protected:
  ~ITestB() = default;
};

// Two faces, the second under two ids; it counts its lives and last releases.
class Pair final : public V5RefCounted<Pair, V5Face<ITestA, IID_ITestA>,
                                       V5Face<ITestB, IID_ITestB, IID_ITestBOld>> {
 public:
  static inline int live = 0;
  static inline int lastReleases = 0;
  // -1 means that no last release has happened yet.
  static inline int liveAtLastRelease = -1;
  // Set by a test before creation to make Init fail.
  static inline V5Result initResult = 0;
  static inline Pair* instance = nullptr;

  Pair() { ++live; }
  ~Pair() {
    --live;
    // Clears the slot only if it names this object. Otherwise a later V5CreateModuleObject would
    // find a pointer to an ended object.
    if (instance == this) instance = nullptr;
  }
  V5Result Init() { return initResult; }
  void OnLastRelease() {
    ++lastReleases;
    liveAtLastRelease = live;
  }
  int A() override { return 1; }
  int B() override { return 2; }
};

// A static object with a count from 0 that a release never ends, answering one more id
// through its own lookup, and taking its count down through its own step.
class Kept final : public V5RefCountedBase<Kept, V5KeepAlive, V5Face<ITestA, IID_ITestA>> {
 public:
  Kept() : V5RefCountedBase(0) {}
  // Asked for ids that no face lists. Its distinct V5_E_NOTREADY lets a test see that the answer
  // came from here.
  V5Result QueryOther(const V5GUID& iid, void** out) {
    *out = nullptr;
    return iid == IID_ITestB ? V5_E_NOTREADY : V5_E_NOINTERFACE;
  }
  // Hides the base's step and must pass the call on, or the count would never fall.
  uint32_t DropReference() {
    ++drops;
    return V5RefCountedBase::DropReference();
  }
  void OnLastRelease() { ++lastReleases; }
  int A() override { return 3; }
  // Atomic because the thread test releases from four threads at once.
  std::atomic<int> drops = 0;
  std::atomic<int> lastReleases = 0;
};

class RefCounted : public V5Module {
 protected:
  void SetUp() override {
    V5Module::SetUp();
    Pair::live = 0;
    Pair::lastReleases = 0;
    Pair::liveAtLastRelease = -1;
    Pair::initResult = 0;
  }
  void TearDown() override {
    // A Pair still alive here means that a test or a template lost a reference.
    EXPECT_EQ(Pair::live, 0);
    V5Module::TearDown();
  }
};

TEST_F(RefCounted, EachListedIdGivesItsFaceAndCountsOnTheOneCount) {
  IUnknown* u = nullptr;
  ASSERT_EQ(V5Create<Pair>(nullptr, &u), 0);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(Pair::live, 1);
  // Pair contains IUnknown twice, once through each interface, so a direct cast down would be
  // ambiguous; the path has to name ITestA.
  auto* pair = static_cast<Pair*>(static_cast<ITestA*>(u));  // handed out as its first face

  struct Case {
    const V5GUID* iid;
    void* face;
  } cases[] = {
      {&IID_IUnknown, static_cast<ITestA*>(pair)},
      {&IID_ITestA, static_cast<ITestA*>(pair)},
      {&IID_ITestB, static_cast<ITestB*>(pair)},
      {&IID_ITestBOld, static_cast<ITestB*>(pair)},
  };
  // One reference from the creation; the four successful lookups raise it to 5.
  uint32_t count = 1;
  for (const Case& c : cases) {
    void* out = nullptr;
    EXPECT_EQ(u->QueryInterface(*c.iid, &out), 0);
    EXPECT_EQ(out, c.face);
    ++count;
  }
  // The faces have different addresses, so a lookup returning the wrong one could not pass
  // unnoticed.
  EXPECT_NE(cases[2].face, cases[1].face);

  // An id no face lists: null, and the count stays.
  void* none = &count;
  EXPECT_EQ(u->QueryInterface(IID_ITestNone, &none), V5_E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // A null out pointer is refused without counting: the AddRef below still answers 6.
  EXPECT_EQ(u->QueryInterface(IID_ITestA, nullptr), V5_E_FAIL);

  // AddRef and Release through either face move the one count and answer it.
  EXPECT_EQ(static_cast<ITestB*>(pair)->AddRef(), count + 1);
  EXPECT_EQ(static_cast<ITestA*>(pair)->Release(), count);
  EXPECT_EQ(static_cast<ITestB*>(pair)->B(), 2);
  // Goes from 5 down to 1 through the second face, leaving the last reference to u.
  while (count > 1) {
    EXPECT_EQ(static_cast<ITestB*>(pair)->Release(), count - 1);
    --count;
  }
  EXPECT_EQ(Pair::lastReleases, 0);
  EXPECT_EQ(Pair::live, 1);
  EXPECT_EQ(u->Release(), 0u);
  EXPECT_EQ(Pair::lastReleases, 1);
  EXPECT_EQ(Pair::liveAtLastRelease, 1);  // the hook runs before the object ends
  EXPECT_EQ(Pair::live, 0);
  EXPECT_EQ(V5MemoryUseCount(), 1u);  // the object's module reference went with it
}

TEST_F(RefCounted, CreateFailuresLeaveNothingBehind) {
  // Levels taken beforehand; each failed creation below has to return to them.
  const size_t blocks = V5HeapLiveBlocks();
  const uint32_t uses = V5MemoryUseCount();
  Kept other;
  IUnknown* const notNull = &other;  // a stand-in outer, and an out that shows being cleared
  IUnknown* u = notNull;

  EXPECT_EQ(V5Create<Pair>(nullptr, nullptr), V5_E_FAIL);
  EXPECT_EQ(V5Create<Pair>(notNull, &u), V5_E_NOAGGREGATION);
  EXPECT_EQ(u, nullptr);

  u = notNull;
  V5HeapInjectFailure(1);
  EXPECT_EQ(V5Create<Pair>(nullptr, &u), V5_E_OUTOFMEMORY);
  V5HeapInjectFailure(0);
  EXPECT_EQ(u, nullptr);

  u = notNull;
  // Here the object is already built when Init fails, so it has to be destroyed again, which the
  // live count of 0 confirms.
  Pair::initResult = V5_E_NOTREADY;
  EXPECT_EQ(V5Create<Pair>(nullptr, &u), V5_E_NOTREADY);
  EXPECT_EQ(u, nullptr);
  EXPECT_EQ(Pair::lastReleases, 0);  // a failed start is no release

  EXPECT_EQ(Pair::live, 0);
  EXPECT_EQ(V5HeapLiveBlocks(), blocks);
  EXPECT_EQ(V5MemoryUseCount(), uses);
}

TEST_F(RefCounted, ModuleObjectIsMadeOnceAndForgottenOnItsLastRelease) {
  IUnknown* first = nullptr;
  IUnknown* second = nullptr;
  ASSERT_EQ(V5CreateModuleObject(Pair::instance, nullptr, &first), 0);
  ASSERT_EQ(V5CreateModuleObject(Pair::instance, nullptr, &second), 0);
  // The second call hands out the same object with one more reference, hence the 1 from the first
  // release.
  EXPECT_EQ(first, second);
  EXPECT_EQ(Pair::live, 1);
  EXPECT_EQ(V5CreateModuleObject(Pair::instance, first, &second), V5_E_NOAGGREGATION);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(Pair::instance, nullptr);
  // With the slot cleared by the destructor, a new object is made.
  ASSERT_EQ(V5CreateModuleObject(Pair::instance, nullptr, &first), 0);
  EXPECT_EQ(Pair::live, 1);
  EXPECT_EQ(first->Release(), 0u);
}

TEST(RefCountedBase, HooksOfTheObjectTakePart) {
  Kept kept;
  EXPECT_EQ(kept.AddRef(), 1u);
  void* out = &kept;
  EXPECT_EQ(kept.QueryInterface(IID_ITestB, &out), V5_E_NOTREADY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(kept.QueryInterface(IID_ITestNone, &out), V5_E_NOINTERFACE);
  EXPECT_EQ(kept.Release(), 0u);
  // The count stays at 0, yet both hooks run again, so drops and lastReleases each reach 2.
  EXPECT_EQ(kept.Release(), 0u);  // never below 0
  EXPECT_EQ(kept.drops, 2);
  EXPECT_EQ(kept.lastReleases, 2);
  EXPECT_EQ(kept.A(), 3);
}

TEST(RefCountedBase, CountHoldsUnderThreads) {
  Kept kept;
  // This reference keeps the count at 1 or more, so no release in the threads is a last one.
  kept.AddRef();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&kept] {
      for (int i = 0; i < 5000; ++i) {
        kept.AddRef();
        kept.Release();
      }
    });
  for (std::thread& t : threads) t.join();
  // The 20000 AddRef and Release pairs cancel out: 1 is left and this makes 2. A lost update would
  // show as another number.
  EXPECT_EQ(kept.AddRef(), 2u);
}

}  // namespace
