/*
 * Checks the named-value bag, the boxes it stores values in, and how creation behaves when memory
 * runs out. A set puts an object under a name, and a typed getter returns the caller's default
 * unless that object is a box of its own type. Much of the rest is about ownership: who holds the
 * references, and how long a returned pointer lives. Live object and heap block counts reveal
 * leaks.
 */
#include <gtest/gtest.h>

#include <string>

#include "store_fixture.h"

namespace {

class Bag : public V5StoreModule {
 protected:
  void SetUp() override {
    V5StoreModule::SetUp();
    bag_ = Create<IVxObjHash>(CLSID_VxObjHash, IID_IVxObjHash);
    ASSERT_NE(bag_, nullptr);
  }
  void TearDown() override {
    if (bag_) bag_->Release();
    V5StoreModule::TearDown();
    // Counted after the bag and the module are gone, so an object that either still held would
    // show up here.
    EXPECT_EQ(CountingThing::live, 0);
  }
  IVxObjHash* bag_ = nullptr;
};

TEST_F(Bag, EachGetterAnswersOnlyItsOwnType) {
  int target = 0;
  ASSERT_EQ(bag_->SetInt("i", 5), 0);
  ASSERT_EQ(bag_->SetReal("r", 2.25f), 0);
  ASSERT_EQ(bag_->SetString("s", "text"), 0);
  ASSERT_EQ(bag_->SetPointer("p", &target), 0);
  const char* fallback = "fallback";
  // This address serves only as a default that differs from both null and &target.
  void* none = &fallback;

  // Each row gives the answers of all four getters for one name. A getter of the wrong type must
  // return its default, so "i" gives 5 as an int but 1.5 as a real.
  struct Row {
    const char* name;
    int32_t i;
    float r;
    const char* s;
    void* p;
  } rows[] = {
      {"i", 5, 1.5f, fallback, none},
      {"r", -1, 2.25f, fallback, none},
      {"s", -1, 1.5f, "text", none},
      {"p", -1, 1.5f, fallback, &target},
      {"missing", -1, 1.5f, fallback, none},
      {"I", -1, 1.5f, fallback, none},  // names are case-sensitive
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(bag_->GetInt(row.name, -1), row.i);
    EXPECT_EQ(bag_->GetReal(row.name, 1.5f), row.r);
    EXPECT_STREQ(bag_->GetString(row.name, fallback), row.s);
    EXPECT_EQ(bag_->GetPointer(row.name, none), row.p);
  }
  EXPECT_EQ(bag_->GetString("missing", fallback), fallback);  // the very pointer
  // The lookups of "missing" and "I" added no entries.
  EXPECT_EQ(bag_->GetCount(), 4u);
  EXPECT_EQ(bag_->Contains("s"), 1);
  EXPECT_EQ(bag_->Remove("s"), 0);
  EXPECT_EQ(bag_->Contains("s"), 0);
  EXPECT_EQ(bag_->Remove("s"), V5_E_FAIL);
  EXPECT_EQ(bag_->Clear(), 0);
  EXPECT_EQ(bag_->GetCount(), 0u);

  // Setting a name again replaces the value and its type.
  ASSERT_EQ(bag_->SetReal("v", 1.0f), 0);
  ASSERT_EQ(bag_->SetInt("v", 7), 0);
  // The default 0.5 comes back, neither the old 1.0 nor a converted 7.
  EXPECT_EQ(bag_->GetReal("v", 0.5f), 0.5f);
  EXPECT_EQ(bag_->GetInt("v", 0), 7);
}

TEST_F(Bag, StoredObjectsAndBoxesAreOwnedByTheBag) {
  ASSERT_EQ(bag_->SetString("s", "first"), 0);
  IUnknown* box = bag_->GetObject("s");
  ASSERT_NE(box, nullptr);
  // One reference is the bag's and one is this test's. The test's own keeps the box alive through
  // the next SetString.
  EXPECT_EQ(box->AddRef(), 2u);  // GetObject added none
  ASSERT_EQ(bag_->SetString("s", "second"), 0);
  EXPECT_EQ(box->Release(), 0u);  // the bag let go of the first box
  EXPECT_STREQ(bag_->GetString("s", nullptr), "second");

  IUnknown* thing = nullptr;
  CountingThing::Create(nullptr, &thing);
  // The bag takes over the caller's reference instead of adding one. That is why the test never
  // releases thing, and why Remove alone brings the live count to 0.
  ASSERT_EQ(bag_->SetObject("o", thing), 0);
  EXPECT_EQ(bag_->GetObject("o"), thing);
  EXPECT_EQ(bag_->GetInt("o", 3), 3);  // no box: the default
  EXPECT_EQ(CountingThing::live, 1);

  struct Names {
    std::string all;
    // A static function has no object of its own, so the Names instance travels through the user
    // pointer.
    static V5Result Add(const char* name, IUnknown*, void* user) {
      static_cast<Names*>(user)->all += name;
      return 0;
    }
  } names;
  EXPECT_EQ(bag_->ForEach(Names::Add, &names), 0);
  // The visit order is not the order of setting: "s" was set first.
  EXPECT_EQ(names.all, "os");
  EXPECT_EQ(bag_->Remove("o"), 0);
  EXPECT_EQ(CountingThing::live, 0);

  // Reset lets go of what the bag holds (its boxes have no other owner).
  CountingThing::Create(nullptr, &thing);
  ASSERT_EQ(bag_->SetObject("o", thing), 0);
  EXPECT_EQ(bag_->Reset(2), 0);
  EXPECT_EQ(CountingThing::live, 0);
  EXPECT_EQ(bag_->GetCount(), 0u);
  EXPECT_EQ(bag_->GetString("s", "gone"), std::string("gone"));
}

TEST_F(Bag, GetStringStaysValidWhileItsValueIsInTheBag) {
  ASSERT_EQ(bag_->SetString("name", "kept text"), 0);
  const char* text = bag_->GetString("name", nullptr);
  ASSERT_NE(text, nullptr);
  // Other names, enough to double the buckets several times, do not move it.
  for (int i = 0; i < 60; ++i) ASSERT_EQ(bag_->SetInt(("n" + std::to_string(i)).c_str(), i), 0);
  // The text belongs to the box, so growing the table may move entries but not the characters.
  EXPECT_STREQ(text, "kept text");
  EXPECT_EQ(bag_->GetString("name", nullptr), text);
  // A caller that needs the text past the next set of its name holds the box.
  IUnknown* box = bag_->GetObject("name");
  // This must come before the next set. Otherwise the bag's release would destroy the old box, and
  // text would dangle.
  box->AddRef();
  ASSERT_EQ(bag_->SetString("name", "new"), 0);
  EXPECT_STREQ(text, "kept text");
  EXPECT_STREQ(bag_->GetString("name", nullptr), "new");
  box->Release();
}

TEST_F(Bag, BoxedValues) {
  IVxString* s = Create<IVxString>(CLSID_VxString, IID_IVxString);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Get(), nullptr);
  // A length of -1 means no text at all, while 0 means an empty string. Appending "" or null to a
  // box without text leaves it without text.
  EXPECT_EQ(s->GetLength(), -1);
  EXPECT_EQ(s->Append(""), 0);
  EXPECT_EQ(s->Append(nullptr), 0);
  EXPECT_EQ(s->Get(), nullptr);
  EXPECT_EQ(s->Append("ab"), 0);
  EXPECT_EQ(s->Append("cd"), 0);
  EXPECT_STREQ(s->Get(), "abcd");
  EXPECT_EQ(s->GetLength(), 4);
  EXPECT_EQ(s->Set(""), 0);
  EXPECT_EQ(s->GetLength(), 0);
  EXPECT_EQ(s->Set(nullptr), 0);
  EXPECT_EQ(s->GetLength(), -1);
  EXPECT_EQ(s->Set("x"), 0);
  // The failure is armed again before each call and then switched off. Both calls have to get
  // their new memory before they let go of the old text.
  V5HeapInjectFailure(1);
  EXPECT_EQ(s->Append("y"), V5_E_OUTOFMEMORY);
  V5HeapInjectFailure(1);
  EXPECT_EQ(s->Set("z"), V5_E_OUTOFMEMORY);
  V5HeapInjectFailure(0);
  EXPECT_STREQ(s->Get(), "x");  // a failure keeps the text
  s->Release();

  IVxInt* i = Create<IVxInt>(CLSID_VxInt, IID_IVxInt);
  IVxReal* r = Create<IVxReal>(CLSID_VxReal, IID_IVxReal);
  IVxPointer* p = Create<IVxPointer>(CLSID_VxPointer, IID_IVxPointer);
  ASSERT_TRUE(i && r && p);
  EXPECT_EQ(i->Get(), 0);
  EXPECT_EQ(r->Get(), 0.0f);
  EXPECT_EQ(p->Get(), nullptr);
  IUnknown* thing = nullptr;
  CountingThing::Create(nullptr, &thing);
  EXPECT_EQ(p->Set(thing), 0);
  EXPECT_EQ(p->Release(), 0u);
  EXPECT_EQ(CountingThing::live, 1);  // a pointer box owns nothing
  thing->Release();
  IVxReal* wrong = nullptr;
  // A box answers only for its own type; an int box does not convert itself to a real.
  EXPECT_EQ(i->QueryInterface(IID_IVxReal, reinterpret_cast<void**>(&wrong)), V5_E_NOINTERFACE);
  i->Release();
  r->Release();

  char version[8];
  ASSERT_EQ(V5GetCOM()->GetVersion(CLSID_VxPointer, version, sizeof version), 0);
  EXPECT_STREQ(version, ".5.1");
}

TEST_F(Bag, FailuresAreReturnedAndLeaveNothingBehind) {
  // Without a box class the bag cannot be made.
  ASSERT_EQ(V5GetCOM()->UnRegister(CLSID_VxPointer), 0);
  // A non-null start value proves that the failed creation clears the output.
  void* out = &out;
  EXPECT_LT(V5CreateInstance(CLSID_VxObjHash, nullptr, 0, IID_IVxObjHash, &out), 0);
  EXPECT_EQ(out, nullptr);

  // A set that runs out of memory stores nothing and keeps the old value.
  ASSERT_EQ(bag_->SetString("s", "old"), 0);
  // Failing the first and then the second allocation stops the set at two different points. The
  // old box may be replaced only once the new one is complete.
  for (uint32_t n = 1; n <= 2; ++n) {
    V5HeapInjectFailure(n);
    EXPECT_EQ(bag_->SetString("s", "new"), V5_E_OUTOFMEMORY) << n;
    V5HeapInjectFailure(0);
    EXPECT_STREQ(bag_->GetString("s", nullptr), "old");
  }
  // The failed sets neither added a second entry nor removed the first.
  EXPECT_EQ(bag_->GetCount(), 1u);
}

}  // namespace

namespace {

class Creation : public V5StoreModule {};

// Every allocation a creation makes may fail: the failure comes back, with nothing left over.
TEST_F(Creation, FailingMemoryLeavesNothingBehind) {
  struct Case {
    const V5GUID* cls;
    const V5GUID* iid;
  } cases[] = {
      {&CLSID_VxObjHash, &IID_IVxObjHash},   {&CLSID_VxCOMHash, &IID_IVxCOMHash},
      {&CLSID_VxCOMArray, &IID_IVxCOMArray}, {&CLSID_VxProperty, &IID_IVxProperty},
      {&CLSID_VxString, &IID_IVxString},     {&CLSID_VxStdStorage, &IID_IVxStorage},
      {&CLSID_VxStdInput, &IID_IVxStream},
  };
  for (const Case& c : cases) {
    size_t blocks = V5HeapLiveBlocks();
    bool made = false;
    // Moves the failure one allocation later each round until it lies beyond the last one. A
    // creation that makes 3 allocations fails for n = 1 to 3 and succeeds at n = 4. The limit of
    // 20 therefore allows for at most 19.
    for (uint32_t n = 1; n <= 20 && !made; ++n) {
      void* out = &out;
      V5HeapInjectFailure(n);
      V5Result r = V5CreateInstance(*c.cls, nullptr, 0, *c.iid, &out);
      // On success the failure has not fired yet, so it has to be switched off before it hits a
      // later allocation.
      V5HeapInjectFailure(0);
      if (r == 0) {
        made = true;
        static_cast<IUnknown*>(out)->Release();
      } else {
        EXPECT_EQ(out, nullptr);
      }
      // Holds after both outcomes: a failed creation undoes its allocations, and a successful one
      // frees them on Release.
      EXPECT_EQ(V5HeapLiveBlocks(), blocks) << n;
    }
    EXPECT_TRUE(made);
  }
}

}  // namespace
