/*
 * Tests the functions through which client code reaches the registry, creates instances, picks a
 * category's default class and shares the memory and OS objects, along with component creation and
 * the pointer array. Creation can be made to fail at two points: g_broken withholds the class
 * object, while CountingThing::createResult fails the create step behind it. PropertyCOM and
 * FakeOS take the place of the registry and the OS class. The Client fixture resets the shared
 * switches; the tests without it open and close the registry themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "v5/core/v5client.h"
#include "v5/core/v5memstream.h"
#include "v5/core/v5ptrarray.h"
#include "v5_fixture.h"

namespace {

constexpr V5GUID kCategory = V5GuidLiteral("{5E1F0000-0000-0000-0000-0000000000C1}");
constexpr V5GUID kOld = V5GuidLiteral("{01D00000-0000-0000-0000-000000000001}");
constexpr V5GUID kNew = V5GuidLiteral("{0E300000-0000-0000-0000-000000000002}");
// Both classes below list this one category, so they compete for its default.
const V5CategoryEntry kInCategory[] = {{&kCategory, "Test category"}};

// One class table for the category tests; classes whose id is in g_broken have no factory.
const V5ClassEntry kThings[] = {
    {&kOld, 1, kInCategory, 0, nullptr, CountingThing::Create, "Old", "T.Old.1", "T.Old", nullptr},
    {&kNew, 1, kInCategory, 0, nullptr, CountingThing::Create, "New", "T.New.1", "T.New", nullptr},
};
// Global because ThingsClassObject is registered as a plain function and gets no context.
std::vector<V5GUID> g_broken;
// Refuses the listed classes before the table is asked, with V5_E_OUTOFMEMORY, so a test can
// recognise this failure when it comes back.
V5Result ThingsClassObject(const V5GUID& c, const V5GUID& i, void** o) {
  for (const V5GUID& b : g_broken)
    if (b == c) {
      *o = nullptr;
      return V5_E_OUTOFMEMORY;
    }
  return V5GetClassObjectFromTable(kThings, 2, c, i, o);
}

TEST(ClientRegistry, InstallRulesAndNoRegistryResults) {
  ASSERT_EQ(V5GetCOM(), nullptr);
  EXPECT_EQ(V5SetCOM(nullptr), V5_E_FAIL);  // nothing to remove

  // Starts non-null, so the null found afterwards proves that the failing call cleared it.
  void* out = &out;
  V5GUID cls = V5_GUID_NULL;
  char buffer[8];
  EXPECT_EQ(V5GetClassObject(kOld, nullptr, 0, IID_IClassFactory, &out), V5_E_NOCOM);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(V5CreateInstance(kOld, nullptr, 0, IID_IUnknown, &out), V5_E_NOCOM);
  EXPECT_EQ(V5NextClassOfCategory(kCategory, &cls), V5_E_NOCOM);
  EXPECT_EQ(V5RegisterExternal("x"), V5_E_NOCOM);
  EXPECT_EQ(V5GetClassProperty(kOld, "s", "k", buffer, sizeof buffer), V5_E_NOCOM);
  EXPECT_EQ(V5SetClassProperty(kOld, "s", "k", "v"), V5_E_NOCOM);
  EXPECT_EQ(V5CreateCategoryDefault(kCategory, nullptr, 0, IID_IUnknown, &out), V5_E_NOCOM);
  EXPECT_EQ(V5MemoryAcquire(), V5_E_NOCOM);
  EXPECT_EQ(V5MemoryAlloc(16), nullptr);  // no memory reference held
  EXPECT_EQ(V5OSAcquire(), V5_E_FAIL);

  IVxCOM* first = nullptr;
  IVxCOM* second = nullptr;
  ASSERT_EQ(V5CreateStaticCOM(nullptr, &first), 0);
  ASSERT_EQ(V5CreateStaticCOM(nullptr, &second), 0);
  // The installed slot takes over the reference: second is released by the test, but first goes
  // with V5COMClose.
  EXPECT_EQ(V5SetCOM(first), 0);
  // An installed registry is not replaced; it has to be taken out with V5SetCOM(nullptr) first.
  EXPECT_EQ(V5SetCOM(second), V5_E_FAIL);
  EXPECT_EQ(V5GetCOM(), first);
  second->Release();

  // Opening over an installed registry keeps it and makes no second one.
  size_t blocks = V5HeapLiveBlocks();
  EXPECT_EQ(V5COMOpen(), 0);
  EXPECT_EQ(V5GetCOM(), first);
  EXPECT_EQ(V5HeapLiveBlocks(), blocks);

  V5COMClose();  // releases the installed registry
  EXPECT_EQ(V5GetCOM(), nullptr);
  V5COMClose();  // nothing left to close
}

class Client : public V5Module {
 protected:
  void SetUp() override {
    V5Module::SetUp();
    // Statics and globals outlive a test, so what one left in them would reach the next.
    CountingThing::live = 0;
    CountingThing::createResult = 0;
    g_broken.clear();
  }
  void TearDown() override {
    // Checked before the base closes the module, so a test body has to release its objects itself.
    EXPECT_EQ(CountingThing::live, 0);
    V5Module::TearDown();
  }
  // Not part of SetUp, because some tests need the category empty at first or register a table of
  // their own.
  void RegisterThings() {
    ASSERT_EQ(V5RegisterClassTable(kThings, 2, ThingsClassObject, V5GetCOM()), 0);
  }
  // Creates the category default and tells which class made it (by friendly name).
  V5Result DefaultOf(int* value) {
    // *value is written only on success. Value() is asked before the release, which gives up the
    // one reference held here.
    void* out = nullptr;
    V5Result r = V5CreateCategoryDefault(kCategory, nullptr, 0, IID_ITestThing, &out);
    if (r == 0) {
      *value = static_cast<ITestThing*>(out)->Value();
      static_cast<ITestThing*>(out)->Release();
    }
    return r;
  }
};

TEST_F(Client, CreateInstanceLeavesOneReferenceAndRefusesAnOuterObject) {
  RegisterThings();
  void* out = nullptr;
  ASSERT_EQ(V5CreateInstance(kOld, nullptr, 0, IID_ITestThing, &out), 0);
  EXPECT_EQ(CountingThing::live, 1);
  EXPECT_EQ(static_cast<ITestThing*>(out)->Release(), 0u);
  // Lives on the stack and counts in CountingThing::live, so from here on a count of 1 means that
  // no created object is left.
  CountingThing outer;
  EXPECT_EQ(V5CreateInstance(kOld, &outer, 0, IID_ITestThing, &out), V5_E_NOAGGREGATION);
  EXPECT_EQ(V5CreateInstance(kOld, nullptr, 0, IID_IVxStream, &out), V5_E_NOINTERFACE);
  EXPECT_EQ(CountingThing::live, 1);  // the outer one only
  // No class is registered under the category's id.
  EXPECT_EQ(V5CreateInstance(kCategory, nullptr, 0, IID_ITestThing, &out), V5_E_FAIL);
}

TEST_F(Client, CategoryDefaultIsTheNewestClassWhoseFactoryCanBeHad) {
  int value = 0;
  EXPECT_EQ(DefaultOf(&value), V5_E_NOTFOUND);
  RegisterThings();
  EXPECT_EQ(DefaultOf(&value), 0);
  // Both classes make a CountingThing, so 42 does not tell which one was used; the registration
  // order has its own test.
  EXPECT_EQ(value, 42);
  // The newest class (New) is broken: Old is taken.
  g_broken = {kNew};
  EXPECT_EQ(DefaultOf(&value), 0);
  // Both broken: the failure comes back.
  g_broken = {kNew, kOld};
  EXPECT_EQ(DefaultOf(&value), V5_E_OUTOFMEMORY);
  // A single class: its own failure.
  ASSERT_EQ(V5GetCOM()->UnRegister(kNew), 0);
  g_broken = {kOld};
  EXPECT_EQ(DefaultOf(&value), V5_E_OUTOFMEMORY);
  g_broken.clear();
  // Now the class object can be had and the create step itself fails; its result comes back
  // unchanged.
  CountingThing::createResult = V5_E_FAIL;
  EXPECT_EQ(DefaultOf(&value), V5_E_FAIL);
}

// A registry that keeps class properties, over the standard one.
class PropertyCOM final : public IVxCOM {
 public:
  // Borrows the registry without taking a reference, so inner must outlive this object.
  explicit PropertyCOM(IVxCOM* inner) : inner_(inner) {}
  std::map<std::string, std::string> properties;

  // Joins the three parts with slashes into one map key. The tests look marks up through it too,
  // so both sides agree on the form.
  static std::string Key(const V5GUID& cls, const char* section, const char* key) {
    char text[V5_GUID_TEXT_SIZE];
    V5GUIDToString(cls, text, sizeof text);
    return std::string(text) + "/" + section + "/" + key;
  }
  // Identity and reference counts go to the inner registry as well. No Release deletes this
  // object, so it can live on the stack.
  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    return inner_->QueryInterface(iid, out);
  }
  uint32_t AddRef() override { return inner_->AddRef(); }
  uint32_t Release() override { return inner_->Release(); }
  V5Result Register(uint32_t r, V5ClassObjectFunction f, const V5GUID& c, uint32_t ic,
                    const V5CategoryEntry* i, uint32_t rc, const V5CategoryEntry* rq, const char* n,
                    const char* vi, const char* p) override {
    return inner_->Register(r, f, c, ic, i, rc, rq, n, vi, p);
  }
  V5Result UnRegister(const V5GUID& c) override { return inner_->UnRegister(c); }
  V5Result RegisterExternal(const char* t) override { return inner_->RegisterExternal(t); }
  V5Result EnumCategoryClasses(const V5GUID& cat, V5GUID* c) override {
    return inner_->EnumCategoryClasses(cat, c);
  }
  V5Result EnumRequiredCategories(const V5GUID& c, V5GUID* cat) override {
    return inner_->EnumRequiredCategories(c, cat);
  }
  V5Result GetFriendlyName(const V5GUID& c, char* b, uint32_t n) override {
    return inner_->GetFriendlyName(c, b, n);
  }
  V5Result GetVersion(const V5GUID& c, char* b, uint32_t n) override {
    return inner_->GetVersion(c, b, n);
  }
  V5Result FindByFriendlyName(const char* n, V5GUID* c) override {
    return inner_->FindByFriendlyName(n, c);
  }
  V5Result GetClassProperty(const V5GUID& c, const char* s, const char* k, char* b,
                            uint32_t n) override {
    auto it = properties.find(Key(c, s, k));
    // A missing property and too small a buffer give the same failure. The terminator counts: TRUE
    // needs n to be at least 5.
    if (it == properties.end() || it->second.size() + 1 > n) return V5_E_FAIL;
    std::memcpy(b, it->second.c_str(), it->second.size() + 1);
    return 0;
  }
  V5Result SetClassProperty(const V5GUID& c, const char* s, const char* k, const char* v) override {
    properties[Key(c, s, k)] = v;
    return 0;
  }
  V5Result CreateClassObject(const V5GUID& c, IUnknown* o, uint32_t x, const V5GUID& i,
                             void** out) override {
    return inner_->CreateClassObject(c, o, x, i, out);
  }
  V5Result Reserved() override { return 0; }

 private:
  IVxCOM* inner_;
};

TEST_F(Client, CategoryDefaultKeepsAndMovesItsMarkInTheClassProperties) {
  RegisterThings();
  IVxCOM* standard = V5GetCOM();
  PropertyCOM com(standard);
  // The slot must be emptied before com can go in. standard stays alive after this and does the
  // work behind com.
  ASSERT_EQ(V5SetCOM(nullptr), 0);
  ASSERT_EQ(V5SetCOM(&com), 0);
  // A mark is a property of the class: its section is the text of the all-zero GUID and its key
  // the text of kCategory.
  const char* section = "{00000000-0000-0000-0000-000000000000}";
  const char* key = "{5E1F0000-0000-0000-0000-0000000000C1}";
  auto mark = [&](const V5GUID& cls) {
    // operator[] inserts an empty string for an unmarked class, so looking at one leaves an empty
    // property that later calls will find.
    return com.properties[PropertyCOM::Key(cls, section, key)];
  };

  int value = 0;
  ASSERT_EQ(DefaultOf(&value), 0);  // unmarked: the newest, which is then marked
  EXPECT_EQ(mark(kNew), "TRUE");

  com.properties.clear();
  // Old gets the mark by hand while New cannot be had, so success means that the marked class was
  // taken, and New's empty mark shows that the mark did not move.
  com.SetClassProperty(kOld, section, key, "TRUE");
  g_broken = {kNew};  // a marked class is taken even where a newer one would fail
  ASSERT_EQ(DefaultOf(&value), 0);
  EXPECT_EQ(mark(kNew), "");

  g_broken = {kOld};  // the marked class fails: unmarked, and the first usable one marked
  ASSERT_EQ(DefaultOf(&value), 0);
  EXPECT_EQ(mark(kOld), "FALSE");
  EXPECT_EQ(mark(kNew), "TRUE");

  // New holds the mark by now and fails as well, so no class is left to try.
  g_broken = {kOld, kNew};
  EXPECT_EQ(DefaultOf(&value), V5_E_OUTOFMEMORY);

  // com is a local, so standard has to be back in place before it goes out of scope.
  ASSERT_EQ(V5SetCOM(nullptr), 0);
  ASSERT_EQ(V5SetCOM(standard), 0);
}

TEST_F(Client, CategoryDefaultFollowsRegistrationOrder) {
  // Which class made the object: the factory of New is the one asked first.
  static int asked = 0;
  // The lambdas here and in the registration are passed as plain functions and so cannot capture;
  // table and asked are static so that they can be reached without it.
  static const V5ClassEntry table[] = {
      {&kOld, 1, kInCategory, 0, nullptr,
       [](IUnknown* o, IUnknown** out) {
         asked = 1;
         return CountingThing::Create(o, out);
       },
       "Old", "T.Old.1", "T.Old", nullptr},
      {&kNew, 1, kInCategory, 0, nullptr,
       [](IUnknown* o, IUnknown** out) {
         asked = 2;
         return CountingThing::Create(o, out);
       },
       "New", "T.New.1", "T.New", nullptr},
  };
  ASSERT_EQ(V5RegisterClassTable(
                table, 2,
                [](const V5GUID& c, const V5GUID& i, void** o) {
                  return V5GetClassObjectFromTable(table, 2, c, i, o);
                },
                V5GetCOM()),
            0);
  int value = 0;
  ASSERT_EQ(DefaultOf(&value), 0);
  // Old comes first in the table and New last, and the last registered is asked first; had Old
  // made the object, this would be 1.
  EXPECT_EQ(asked, 2);
}

TEST_F(Client, MemoryReferencesAreCountedAndTheLastOneForgetsTheObject) {
  EXPECT_EQ(V5MemoryUseCount(), 1u);  // the fixture's
  ASSERT_EQ(V5MemoryAcquire(), 0);
  EXPECT_EQ(V5MemoryUseCount(), 2u);
  void* block = V5MemoryAlloc(24);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(V5MemoryFree(block), 0);
  IVxFreeList* list = nullptr;
  ASSERT_EQ(V5MemoryCreateFreeList(12, 3, &list), 0);
  list->Release();

  // Each live component holds one reference.
  IVxStream* stream = nullptr;
  ASSERT_EQ(V5CreateInstance(CLSID_VxMemoryStream, nullptr, 0, IID_IVxStream,
                             reinterpret_cast<void**>(&stream)),
            0);
  // One for the fixture, one for this test and one for the stream; the released free list has left
  // none behind.
  EXPECT_EQ(V5MemoryUseCount(), 3u);
  stream->Release();
  EXPECT_EQ(V5MemoryUseCount(), 2u);

  V5MemoryRelease();
  // This one drops the fixture's own reference, which brings the count to 0.
  V5MemoryRelease();
  EXPECT_EQ(V5MemoryUseCount(), 0u);
  EXPECT_EQ(V5MemoryAlloc(24), nullptr);
  // block was already given back above; what counts here is the answer when no memory reference is
  // held.
  EXPECT_EQ(V5MemoryFree(block), V5_E_FAIL);
  ASSERT_EQ(V5MemoryAcquire(), 0);  // for the fixture to drop again
}

// A minimal component: V5CreateComponent constructs it and calls Init, whose result decides, and
// live shows whether a destructor ran for each constructor.
struct Convention {
  static inline int live = 0;
  static inline V5Result initResult = 0;
  int payload[5] = {};
  Convention() { ++live; }
  ~Convention() { --live; }
  V5Result Init() { return initResult; }
};

TEST_F(Client, CreationConventionUndoesItsStepsOnFailure) {
  Convention* object = nullptr;
  CountingThing outer;
  EXPECT_EQ(V5CreateComponent(&outer, &object), V5_E_NOAGGREGATION);
  // The use count measures the undoing: after each failed creation it must be back at the
  // fixture's 1.
  EXPECT_EQ(V5MemoryUseCount(), 1u);

  // This one call uses up the injected failure; the creation after it gets its memory and fails in
  // Init instead.
  V5HeapInjectFailure(1);  // the object itself
  EXPECT_EQ(V5CreateComponent(nullptr, &object), V5_E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(V5MemoryUseCount(), 1u);

  // Init fails on an object already constructed, so undoing now includes the destructor as well as
  // the memory reference.
  Convention::initResult = V5_E_FAIL;
  EXPECT_EQ(V5CreateComponent(nullptr, &object), V5_E_FAIL);
  EXPECT_EQ(Convention::live, 0);
  EXPECT_EQ(V5MemoryUseCount(), 1u);

  Convention::initResult = 0;
  ASSERT_EQ(V5CreateComponent(nullptr, &object), 0);
  EXPECT_EQ(Convention::live, 1);
  EXPECT_EQ(V5MemoryUseCount(), 2u);
  // Reverses both steps of a successful creation: the object is destroyed and its memory reference
  // dropped, from 2 to 1.
  V5DestroyComponent(object);
  EXPECT_EQ(Convention::live, 0);
  EXPECT_EQ(V5MemoryUseCount(), 1u);
}

// A stand-in for the OS class: answers IID_IVxOS only while `answers` is set.
class FakeOS final : public IUnknown {
 public:
  static inline int live = 0;
  // Static, so a test can set it before the factory makes the object.
  static inline bool answers = false;
  FakeOS() { ++live; }
  ~FakeOS() { --live; }
  // For IID_IVxOS this hands out a pointer with just the IUnknown methods behind it, so a test may
  // compare or release it but must not call OS methods on it.
  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (iid == IID_IUnknown || (answers && iid == IID_IVxOS)) {
      *out = this;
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
  static V5Result Create(IUnknown*, IUnknown** out) {
    *out = new FakeOS();
    return 0;
  }

 private:
  V5RefCount refs_{1};
};
const V5ClassEntry kFakeOS[] = {
    {&CLSID_VxOS, 0, nullptr, 0, nullptr, FakeOS::Create, "OS", "T.OS.1", "T.OS", nullptr},
};
V5Result FakeOSClassObject(const V5GUID& c, const V5GUID& i, void** o) {
  return V5GetClassObjectFromTable(kFakeOS, 1, c, i, o);
}

TEST_F(Client, SharedOSObjectLivesFromFirstAcquireToLastRelease) {
  ASSERT_EQ(V5RegisterClassTable(kFakeOS, 1, FakeOSClassObject, V5GetCOM()), 0);
  FakeOS::answers = false;
  // A FakeOS that does not answer IID_IVxOS must be dropped again: live is back at 0, and the
  // failure is not remembered, as the next acquire succeeds.
  EXPECT_EQ(V5OSAcquire(), V5_E_FAIL);
  EXPECT_EQ(V5OSGet(), nullptr);
  EXPECT_EQ(FakeOS::live, 0);
  V5OSRelease();  // nothing held: nothing happens

  FakeOS::answers = true;
  ASSERT_EQ(V5OSAcquire(), 0);
  ASSERT_EQ(V5OSAcquire(), 0);
  EXPECT_EQ(FakeOS::live, 1);  // made once
  EXPECT_NE(V5OSGet(), nullptr);
  // Two acquires need two releases, so this first one leaves the shared object in place.
  V5OSRelease();
  EXPECT_EQ(FakeOS::live, 1);
  V5OSRelease();
  EXPECT_EQ(FakeOS::live, 0);
  EXPECT_EQ(V5OSGet(), nullptr);

  // The platform library's own OS object serves the Win32 face.
  ASSERT_EQ(V5WinOSAcquire(), 0);
  EXPECT_NE(V5WinOSGet(), nullptr);
  V5WinOSRelease();
  EXPECT_EQ(V5WinOSGet(), nullptr);
}

TEST(PtrArray, GrowsBySetsWithNullsRemovesAndClears) {
  ASSERT_EQ(V5COMOpen(), 0);
  V5SystemRegisterComponents(V5GetCOM());
  // Needed before the array is used, because V5MemoryAlloc gives null while no memory reference is
  // held.
  ASSERT_EQ(V5MemoryAcquire(), 0);
  V5PtrArray a;
  V5PtrArrayInit(&a, 2);
  int x = 0, y = 0, z = 0;
  ASSERT_EQ(V5PtrArrayAdd(&a, &x), 0);
  EXPECT_EQ(a.capacity, 2u);
  // Index 4 needs five slots, and the capacity grows in the steps of 2 given at init: 2, 4, 6.
  // Doubling would end at 8.
  ASSERT_EQ(V5PtrArraySet(&a, 4, &z), 0);  // fills 1..3 with nulls, grows twice
  EXPECT_EQ(a.count, 5u);
  EXPECT_EQ(a.capacity, 6u);
  EXPECT_EQ(V5PtrArrayGet(&a, 0), &x);
  EXPECT_EQ(V5PtrArrayGet(&a, 2), nullptr);
  EXPECT_EQ(V5PtrArrayGet(&a, 5), nullptr);  // outside
  // An index within the count replaces the item there, here a null, and moves nothing: z stays at
  // 4.
  ASSERT_EQ(V5PtrArraySet(&a, 1, &y), 0);
  EXPECT_EQ(V5PtrArrayFind(&a, &z), 4);
  // The items behind index 2 move down by one, so z goes from 4 to 3 and the count from 5 to 4,
  // which puts index 4 outside.
  EXPECT_EQ(V5PtrArrayRemoveAt(&a, 2), 0);
  EXPECT_EQ(V5PtrArrayFind(&a, &z), 3);
  EXPECT_EQ(V5PtrArrayRemoveAt(&a, 4), V5_E_FAIL);
  // Index 6 needs a seventh slot and the capacity is 6, so the array has to grow; when that fails
  // the count stays at 4.
  V5HeapInjectFailure(1);
  EXPECT_EQ(V5PtrArraySet(&a, 6, &x), V5_E_OUTOFMEMORY);
  EXPECT_EQ(a.count, 4u);
  V5HeapInjectFailure(0);
  // Has to come before V5MemoryRelease, as V5MemoryFree fails once the last reference is gone.
  V5PtrArrayClear(&a);
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(a.capacity, 0u);
  EXPECT_EQ(a.items, nullptr);
  V5MemoryRelease();
  V5COMClose();
}

}  // namespace
