/*
 * Exercises the class registry behind IVxCOM, the table helpers that fill it, the factories it
 * hands out and the names the platform library registers. The Registry fixture builds a fresh
 * registry per test and, after releasing it, compares the count of live heap blocks with the one
 * taken before, so a leaked node or reference shows up in the test that caused it. Tables A and B
 * are registered in that order, which the enumeration tests depend on. Factory adds a count of
 * live test objects, and RecordingCOM takes the registry's place where the Register calls
 * themselves are being checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "v5/core/v5archive.h"
#include "v5/core/v5com.h"
#include "v5/core/v5cpuid.h"
#include "v5/core/v5debugcom.h"
#include "v5/core/v5dict.h"
#include "v5/core/v5download.h"
#include "v5/core/v5hash.h"
#include "v5/core/v5maths.h"
#include "v5/core/v5objhash.h"
#include "v5/core/v5osext.h"
#include "v5/core/v5property.h"
#include "v5/core/v5stdin.h"
#include "v5/core/v5storage.h"
#include "v5/core/v5syncstream.h"
#include "v5/core/v5terminal.h"
#include "v5/core/v5url.h"
#include "v5/core/v5winos.h"
#include "v5_fixture.h"

namespace {

// Ids are made up for these tests. kUnknown must stay out of both tables, because the failure
// tests rely on no class being registered under it.
constexpr V5GUID kA1 = V5GuidLiteral("{A1000000-0000-0000-0000-000000000001}");
constexpr V5GUID kA2 = V5GuidLiteral("{A2000000-0000-0000-0000-000000000002}");
constexpr V5GUID kB1 = V5GuidLiteral("{B1000000-0000-0000-0000-000000000001}");
constexpr V5GUID kB2 = V5GuidLiteral("{B2000000-0000-0000-0000-000000000002}");
constexpr V5GUID kCatX = V5GuidLiteral("{CA000000-0000-0000-0000-0000000000AA}");
constexpr V5GUID kCatY = V5GuidLiteral("{CB000000-0000-0000-0000-0000000000BB}");
constexpr V5GUID kCatZ = V5GuidLiteral("{CC000000-0000-0000-0000-0000000000CC}");
constexpr V5GUID kUnknown = V5GuidLiteral("{DEADBEEF-0000-0000-0000-000000000000}");

// An entry holds a pointer to its category id, so the ids above have static storage and outlive
// the arrays.
const V5CategoryEntry kX[] = {{&kCatX, "X"}};
const V5CategoryEntry kXY[] = {{&kCatX, "X"}, {&kCatY, "Y"}};
const V5CategoryEntry kYZ[] = {{&kCatY, "Y"}, {&kCatZ, "Z"}};

// Each row gives the class id, the count and list of implemented categories, the count and list of
// required ones, the create function, the friendly name, the versioned ProgID, the
// version-independent ProgID and an optional hook run after registration. A count must match its
// array, since nothing else carries the length.
const V5ClassEntry kTableA[] = {
    {&kA1, 1, kX, 0, nullptr, CountingThing::Create, "Thing A1", "Test.A1.5.1", "Test.A1", nullptr},
    {&kA2, 0, nullptr, 0, nullptr, CountingThing::Create, "Thing A2", "Test.A2.1", "Test.A2",
     nullptr},
};
// B2 requires Y and Z but implements neither, which lets a test show that a required category does
// not make a class appear in that category's enumeration.
const V5ClassEntry kTableB[] = {
    {&kB1, 1, kX, 0, nullptr, CountingThing::Create, "Thing B1", "Test.B1.5.1", "Test.B1", nullptr},
    {&kB2, 0, nullptr, 2, kYZ, CountingThing::Create, "Thing B2", "Test.B2.5.1", "Test.B2",
     nullptr},
};

// The registry calls this when a class object is wanted, so each table needs a function of its own
// that searches the right rows. The literal 2 is the row count and has to follow the table if rows
// are added.
V5Result ClassObjectA(const V5GUID& c, const V5GUID& i, void** o) {
  return V5GetClassObjectFromTable(kTableA, 2, c, i, o);
}
V5Result ClassObjectB(const V5GUID& c, const V5GUID& i, void** o) {
  return V5GetClassObjectFromTable(kTableB, 2, c, i, o);
}

// Takes down what every registration names.
class RecordingCOM final : public IVxCOM {
 public:
  // Fields are std::string, so a row stays valid after the caller's text is gone. The same type
  // serves as the expected list in the ClassList test.
  struct Row {
    V5GUID classId;
    std::string name, progId, independent;
  };
  std::vector<Row> rows;
  size_t refuseCall = 0;  // this call (1 = the first) answers V5_E_OUTOFMEMORY; 0: none

  // Clearing the out pointer on failure follows the COM rule that a caller finds null there, not a
  // stale value.
  V5Result QueryInterface(const V5GUID&, void** out) override {
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  // The object lives on the stack of a test, so the count is a constant and no release destroys
  // it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  V5Result Register(uint32_t reserved, V5ClassObjectFunction, const V5GUID& c, uint32_t,
                    const V5CategoryEntry*, uint32_t, const V5CategoryEntry*, const char* n,
                    const char* vi, const char* p) override {
    EXPECT_EQ(reserved, 0u);
    // Register receives the version-independent ProgID before the versioned one, while Row stores
    // them the other way round, hence p before vi.
    rows.push_back({c, n, p, vi});
    // The row is added before the comparison, so a refused call is recorded too. With refuseCall
    // at 2, the first call sees size 1 and succeeds, the second sees size 2 and fails. At 0
    // nothing matches, because the size is at least 1 here.
    return rows.size() == refuseCall ? V5_E_OUTOFMEMORY : 0;
  }
  // The calls from here to CreateClassObject fail, so registration code that leaned on anything
  // beyond Register would notice.
  V5Result UnRegister(const V5GUID&) override { return V5_E_FAIL; }
  V5Result RegisterExternal(const char*) override { return V5_E_FAIL; }
  V5Result EnumCategoryClasses(const V5GUID&, V5GUID*) override { return V5_E_FAIL; }
  V5Result EnumRequiredCategories(const V5GUID&, V5GUID*) override { return V5_E_FAIL; }
  V5Result GetFriendlyName(const V5GUID&, char*, uint32_t) override { return V5_E_FAIL; }
  V5Result GetVersion(const V5GUID&, char*, uint32_t) override { return V5_E_FAIL; }
  V5Result FindByFriendlyName(const char*, V5GUID*) override { return V5_E_FAIL; }
  V5Result GetClassProperty(const V5GUID&, const char*, const char*, char*, uint32_t) override {
    return V5_E_FAIL;
  }
  V5Result SetClassProperty(const V5GUID&, const char*, const char*, const char*) override {
    return V5_E_FAIL;
  }
  V5Result CreateClassObject(const V5GUID&, IUnknown*, uint32_t, const V5GUID&,
                             void** out) override {
    *out = nullptr;
    return V5_E_FAIL;
  }
  V5Result Reserved() override { return 0; }
};

// Owns one registry reference for the length of a test. A test that takes further references must
// give them back, or the release in TearDown does not reach zero.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Failure injection is global heap state, so it is switched off first. The baseline has to be
    // read before the registry exists, otherwise the registry's own blocks would count as normal
    // and a leak of them would go unseen.
    V5HeapInjectFailure(0);
    baseline_ = V5HeapLiveBlocks();
    ASSERT_EQ(V5CreateStaticCOM(nullptr, &com_), 0);
  }
  void TearDown() override {
    // A test may end with a failure still armed, either on purpose or through a failed ASSERT. The
    // null check covers a SetUp that could not create the registry.
    V5HeapInjectFailure(0);
    if (com_) {
      EXPECT_EQ(com_->Release(), 0u);
    }
    // The last release frees every class and category node.
    EXPECT_EQ(V5HeapLiveBlocks(), baseline_);
  }

  // A failed ASSERT leaves this helper but not the test that called it, so later expectations
  // still run and fail as well.
  void RegisterBoth() {
    ASSERT_EQ(V5RegisterClassTable(kTableA, 2, ClassObjectA, com_), 0);
    ASSERT_EQ(V5RegisterClassTable(kTableB, 2, ClassObjectB, com_), 0);
  }

  // The cursor is passed in as the previous class and comes back as the next one; the null GUID
  // asks for the first. The loop ends on any nonzero result, so an error looks the same as the end
  // of the list, and tests that care about the code call EnumCategoryClasses directly.
  std::vector<V5GUID> Enumerate(const V5GUID& category) {
    std::vector<V5GUID> out;
    V5GUID cls = V5_GUID_NULL;
    while (com_->EnumCategoryClasses(category, &cls) == 0) out.push_back(cls);
    return out;
  }

  // Turns a failed lookup into a text no test class uses, so that presence and name can be checked
  // in one comparison.
  std::string FriendlyName(const V5GUID& cls) {
    char name[V5_CLASS_TEXT_SIZE] = {};
    if (com_->GetFriendlyName(cls, name, sizeof name) != 0) return "<none>";
    return name;
  }

  size_t baseline_ = 0;
  IVxCOM* com_ = nullptr;
};

// Classes go in as A1, A2, B1, B2 and come out reversed. CATID_VxVexa5 lists all four although
// neither table names it, while X lists just the two classes that implement it.
TEST_F(Registry, EnumerationRunsNewestTableFirstAndEndsWithEndOfList) {
  RegisterBoth();
  EXPECT_EQ(Enumerate(CATID_VxVexa5), (std::vector<V5GUID>{kB2, kB1, kA2, kA1}));
  EXPECT_EQ(Enumerate(kCatX), (std::vector<V5GUID>{kB1, kA1}));
  EXPECT_EQ(Enumerate(kCatY), std::vector<V5GUID>{});  // required is not implemented
  // A1 was registered first, so it is the last in the list and stepping on from it must give the
  // end-of-list code.
  V5GUID last = kA1;
  EXPECT_EQ(com_->EnumCategoryClasses(CATID_VxVexa5, &last), V5_E_ENDOFLIST);
}

// A second Register for a known id replaces the record without moving the class: A2 stays third
// instead of jumping to the front. The new record adds category Y and a new name, and the version
// follows from the new ProgIDs, "Test.A2.7" less "Test.A2" giving ".7".
TEST_F(Registry, ReRegistrationKeepsOneNodeInPlaceWithTheNewRecord) {
  RegisterBoth();
  ASSERT_EQ(
      com_->Register(0, ClassObjectA, kA2, 2, kXY, 0, nullptr, "Renamed", "Test.A2", "Test.A2.7"),
      0);
  EXPECT_EQ(Enumerate(CATID_VxVexa5), (std::vector<V5GUID>{kB2, kB1, kA2, kA1}));
  EXPECT_EQ(Enumerate(kCatY), std::vector<V5GUID>{kA2});
  EXPECT_EQ(FriendlyName(kA2), "Renamed");
  char version[8];
  ASSERT_EQ(com_->GetVersion(kA2, version, sizeof version), 0);
  EXPECT_STREQ(version, ".7");
}

// Pins down the error codes for ids, names and arguments the registry must refuse, and checks that
// a refusal leaves no trace behind.
TEST_F(Registry, UnknownIdsFail) {
  RegisterBoth();
  char buffer[80];
  V5GUID id = kUnknown;
  // Any non-null value will do; it makes the later null check prove that the failed call cleared
  // the pointer.
  void* out = &id;
  EXPECT_EQ(com_->UnRegister(kUnknown), V5_E_FAIL);
  EXPECT_EQ(com_->EnumCategoryClasses(CATID_VxVexa5, &id), V5_E_FAIL);  // not end of list
  EXPECT_EQ(com_->EnumRequiredCategories(kUnknown, &id), V5_E_FAIL);
  EXPECT_EQ(com_->GetFriendlyName(kUnknown, buffer, sizeof buffer), V5_E_FAIL);
  EXPECT_EQ(com_->GetVersion(kUnknown, buffer, sizeof buffer), V5_E_FAIL);
  EXPECT_EQ(com_->CreateClassObject(kUnknown, nullptr, 0, IID_IClassFactory, &out), V5_E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(com_->FindByFriendlyName("thing a1", &id), V5_E_FAIL);  // case-sensitive
  // B1 is a real class but belongs to the other table, so the table search reports the standard
  // COM code for a missing class instead of V5_E_FAIL.
  EXPECT_EQ(V5GetClassObjectFromTable(kTableA, 2, kB1, IID_IClassFactory, &out),
            CLASS_E_CLASSNOTAVAILABLE);
  // What this registry does not keep.
  EXPECT_EQ(com_->RegisterExternal("x.so"), V5_E_FAIL);
  EXPECT_EQ(com_->GetClassProperty(kA1, "s", "k", buffer, sizeof buffer), V5_E_FAIL);
  EXPECT_EQ(com_->SetClassProperty(kA1, "s", "k", "v"), V5_E_FAIL);
  EXPECT_EQ(com_->Reserved(), 0);

  // The null GUID starts every enumeration, so nothing may be registered under it.
  const V5CategoryEntry nullCategory[] = {{&V5_GUID_NULL, "none"}};
  EXPECT_EQ(com_->Register(0, ClassObjectA, V5_GUID_NULL, 0, nullptr, 0, nullptr, "n", "v", "p"),
            V5_E_FAIL);
  EXPECT_EQ(com_->Register(0, ClassObjectA, kUnknown, 0, nullptr, 1, nullCategory, "n", "v", "p"),
            V5_E_FAIL);
  // Without a class object function the registry could not create anything for the class, so that
  // is refused too. The lookup that follows shows that none of the three refused calls left
  // kUnknown registered.
  EXPECT_EQ(com_->Register(0, nullptr, kUnknown, 0, nullptr, 0, nullptr, "n", "v", "p"), V5_E_FAIL);
  EXPECT_EQ(FriendlyName(kUnknown), "<none>");

  // Removing a class also takes it out of its categories: X held B1 and A1 and is left with A1.
  // The second removal finds nothing.
  ASSERT_EQ(com_->UnRegister(kB1), 0);
  EXPECT_EQ(com_->UnRegister(kB1), V5_E_FAIL);
  EXPECT_EQ(Enumerate(kCatX), std::vector<V5GUID>{kA1});
}

// Covers the lookups that return text or walk a class's own required categories, including the
// exact buffer sizes at which they start to fail.
TEST_F(Registry, LookupsByNameAndVersionAndRequiredCategories) {
  RegisterBoth();
  V5GUID found = V5_GUID_NULL;
  ASSERT_EQ(com_->FindByFriendlyName("Thing B1", &found), 0);
  EXPECT_EQ(found, kB1);

  // ".5.1" needs 5 bytes.
  char version[8];
  // The version is what remains of "Test.A1.5.1" after "Test.A1": four characters plus the
  // terminator, so 5 bytes just fit and 4 do not.
  EXPECT_EQ(com_->GetVersion(kA1, version, 5), 0);
  EXPECT_STREQ(version, ".5.1");
  EXPECT_EQ(com_->GetVersion(kA1, version, 4), V5_E_FAIL);
  EXPECT_EQ(com_->GetFriendlyName(kA1, version, 8), V5_E_FAIL);  // "Thing A1" needs 9
  // The two refused calls must leave the buffer alone; a partial copy would have changed the text.
  EXPECT_STREQ(version, ".5.1");
  // The version-independent name has 9 characters and the versioned one 5, so there is no suffix
  // left to return and GetVersion fails.
  ASSERT_EQ(com_->Register(0, ClassObjectA, kA1, 0, nullptr, 0, nullptr, "n", "Long.Name", "Short"),
            0);
  EXPECT_EQ(com_->GetVersion(kA1, version, sizeof version), V5_E_FAIL);

  // Works with a cursor like the class enumeration: null gives Y, Y gives Z, and Z has no
  // successor. Unlike the class enumeration, the end is reported as V5_E_FAIL, the same code as
  // for a category the class does not require.
  V5GUID cat = V5_GUID_NULL;
  ASSERT_EQ(com_->EnumRequiredCategories(kB2, &cat), 0);
  EXPECT_EQ(cat, kCatY);
  ASSERT_EQ(com_->EnumRequiredCategories(kB2, &cat), 0);
  EXPECT_EQ(cat, kCatZ);
  EXPECT_EQ(com_->EnumRequiredCategories(kB2, &cat), V5_E_FAIL);  // last one
  cat = kCatX;
  EXPECT_EQ(com_->EnumRequiredCategories(kB2, &cat), V5_E_FAIL);  // not in the list
  cat = V5_GUID_NULL;
  EXPECT_EQ(com_->EnumRequiredCategories(kB1, &cat), V5_E_FAIL);  // has none
}

// Overlong texts are shortened without an error, and the shortened form is what later lookups see
// and match.
TEST_F(Registry, LongTextsAreCutTo79Characters) {
  // The two ProgIDs differ only after character 100, so cutting them removes the ".2". They end up
  // equal, which counts as an empty version and a successful call, unlike the case where the
  // version-independent name is the longer one.
  std::string longName(120, 'n'), longVi(100, 'v'), longProg = std::string(100, 'v') + ".2";
  ASSERT_EQ(com_->Register(0, ClassObjectA, kA1, 0, nullptr, 0, nullptr, longName.c_str(),
                           longVi.c_str(), longProg.c_str()),
            0);
  EXPECT_EQ(FriendlyName(kA1), std::string(79, 'n'));
  V5GUID found;
  EXPECT_EQ(com_->FindByFriendlyName(std::string(79, 'n').c_str(), &found), 0);
  // Both ProgIDs were cut to the same 79 characters: no version is left.
  char version[8];
  ASSERT_EQ(com_->GetVersion(kA1, version, sizeof version), 0);
  EXPECT_STREQ(version, "");
}

// Every allocation of a registration, failed in turn, leaves the registry as it was: a new
// class stays absent, an existing one keeps its old record, and no block stays behind.
TEST_F(Registry, InjectedAllocationFailuresRollBack) {
  // The first round registers a new class, B1; the second replaces the existing A1. Both must undo
  // the same steps, but the second has an old record to preserve.
  for (bool existing : {false, true}) {
    // Replaces the fixture's registry so that each round starts with A1 alone and a known set of
    // categories. The block count in between confirms that the previous round left nothing.
    com_->Release();
    ASSERT_EQ(V5HeapLiveBlocks(), baseline_);
    ASSERT_EQ(V5CreateStaticCOM(nullptr, &com_), 0);
    ASSERT_EQ(
        com_->Register(0, ClassObjectA, kA1, 1, kX, 0, nullptr, "Old", "Test.A1", "Test.A1.1"), 0);
    const V5GUID& target = existing ? kA1 : kB1;
    // X already exists through A1, and Y is needed by both lists but created once, so replacing A1
    // fails for n from 1 to 4 and succeeds at 5. A new class needs one block more and succeeds at
    // 6.
    int failures = 0;
    // n selects which allocation of the call fails. The loop has no fixed end: once n is larger
    // than the number of allocations, the registration goes through.
    for (uint32_t n = 1;; ++n) {
      size_t before = V5HeapLiveBlocks();
      V5HeapInjectFailure(n);
      V5Result r =
          com_->Register(0, ClassObjectB, target, 2, kXY, 2, kYZ, "New", "Test.N", "Test.N.2");
      // Switched off at once, so the checks below run with a heap that works.
      V5HeapInjectFailure(0);
      if (r == 0) break;
      ++failures;
      ASSERT_EQ(r, V5_E_OUTOFMEMORY) << n;
      EXPECT_EQ(V5HeapLiveBlocks(), before) << "allocation " << n;
      EXPECT_EQ(Enumerate(kCatY), std::vector<V5GUID>{}) << n;
      EXPECT_EQ(Enumerate(kCatX), std::vector<V5GUID>{kA1}) << n;
      EXPECT_EQ(FriendlyName(target), existing ? "Old" : "<none>") << n;
      V5GUID cat = V5_GUID_NULL;
      // Neither an absent class nor the old record of A1 has required categories, so success here
      // would mean part of the new record was kept.
      EXPECT_EQ(com_->EnumRequiredCategories(target, &cat), V5_E_FAIL) << n;
      // Stops the test if registration keeps failing, which would otherwise loop without end.
      ASSERT_LT(n, 50u);
    }
    // Two arrays and the categories Y and Z, plus the node of a new class.
    EXPECT_EQ(failures, existing ? 4 : 5);
    EXPECT_EQ(FriendlyName(target), "New");
    EXPECT_EQ(Enumerate(kCatY), std::vector<V5GUID>{target});
  }
}

// V5RegisterClassTable must walk the rows from the first, run a row's hook after that row
// succeeded, and return the first error without trying the rest.
TEST_F(Registry, RegistrarCallsRegisterInTableOrderAndStopsAtTheFirstFailure) {
  // Records the calls and refuses the second one.
  RecordingCOM fake;
  fake.refuseCall = 2;
  // The hooks are plain function pointers, so their lambdas cannot capture and need a static to
  // write to. It is cleared because a repeated run of the test would find the old values.
  static std::vector<int> posted;
  posted.clear();
  static const V5ClassEntry table[] = {
      {&kA1, 0, nullptr, 0, nullptr, CountingThing::Create, "F1", "P1.1", "P1",
       [](int32_t flag) { posted.push_back(flag); }},
      {&kA2, 0, nullptr, 0, nullptr, CountingThing::Create, "F2", "P2.1", "P2",
       [](int32_t flag) { posted.push_back(10 + flag); }},
      {&kB1, 0, nullptr, 0, nullptr, CountingThing::Create, "F3", "P3.1", "P3", nullptr},
  };
  EXPECT_EQ(V5RegisterClassTable(table, 3, ClassObjectA, &fake), V5_E_OUTOFMEMORY);
  // The refused row is recorded as well, so two rows mean that the third was not attempted.
  ASSERT_EQ(fake.rows.size(), 2u);
  EXPECT_EQ(fake.rows[0].classId, kA1);
  EXPECT_EQ(fake.rows[0].name, "F1");
  EXPECT_EQ(fake.rows[0].independent, "P1");
  EXPECT_EQ(fake.rows[0].progId, "P1.1");
  EXPECT_EQ(fake.rows[1].classId, kA2);
  // The first hook received 1. The second would have added 10 plus its flag, so its absence shows
  // that the hook of a refused row does not run.
  EXPECT_EQ(posted, std::vector<int>{1});  // only after a success
}

TEST_F(Registry, ReleaseWithClassesRegisteredFreesEverything) {
  RegisterBoth();
  // More than four extra blocks confirms that the registered classes really occupy the heap;
  // otherwise the leak check in TearDown would prove little.
  EXPECT_GT(V5HeapLiveBlocks(), baseline_ + 4);
  EXPECT_EQ(com_->AddRef(), 2u);
  EXPECT_EQ(com_->Release(), 1u);
  void* asUnknown = nullptr;
  // A successful query adds a reference, so it is released here and the count falls back to the
  // fixture's one.
  ASSERT_EQ(com_->QueryInterface(IID_IUnknown, &asUnknown), 0);
  EXPECT_EQ(static_cast<IUnknown*>(asUnknown)->Release(), 1u);
  // The registry cannot be part of an outer object: a non-null outer is refused and no second
  // registry is returned.
  IUnknown* outer = com_;
  IVxCOM* second = nullptr;
  EXPECT_EQ(V5CreateStaticCOM(outer, &second), V5_E_NOAGGREGATION);
  EXPECT_EQ(second, nullptr);
  // TearDown releases and checks that no block is left.
}

// ---- factories and creation -------------------------------------------------------------

class Factory : public Registry {
 protected:
  // The base runs first because RegisterBoth needs its registry. The counters are statics shared
  // by all tests, so whatever an earlier test left in them is reset.
  void SetUp() override {
    Registry::SetUp();
    CountingThing::live = 0;
    CountingThing::createResult = 0;
    RegisterBoth();
  }
  // Objects are counted before the registry goes, so a leaked instance is reported as such and not
  // just as a stray heap block.
  void TearDown() override {
    EXPECT_EQ(CountingThing::live, 0);
    Registry::TearDown();
  }
  // The caller owns the returned reference and has to release it before the test ends. The result
  // is null when the request fails, so callers assert on it first.
  IClassFactory* GetFactory(const V5GUID& cls) {
    void* f = nullptr;
    EXPECT_EQ(com_->CreateClassObject(cls, nullptr, 0, IID_IClassFactory, &f), 0);
    return static_cast<IClassFactory*>(f);
  }
};

// After CreateInstance the caller holds the sole reference: one Release destroys the object. The
// LockServer call is not undone, and the factory still goes away with its own last release.
TEST_F(Factory, SuccessfulCreationLeavesExactlyTheCallersReference) {
  IClassFactory* factory = GetFactory(kA1);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->LockServer(1), 0);
  void* out = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestThing, &out), 0);
  auto* thing = static_cast<ITestThing*>(out);
  EXPECT_EQ(thing->Value(), 42);
  EXPECT_EQ(CountingThing::live, 1);
  EXPECT_EQ(thing->Release(), 0u);
  EXPECT_EQ(CountingThing::live, 0);
  EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(Factory, FailedQueryOuterObjectAndFailingCreateLeaveNoObject) {
  IClassFactory* factory = GetFactory(kB1);
  ASSERT_NE(factory, nullptr);
  // Points out at itself just to be non-null, so that the null check below means the call cleared
  // it.
  void* out = &out;
  // The test object does not offer IVxCOM. The refusal must leave no instance alive, since the
  // caller received nothing it could release.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IVxCOM, &out), V5_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CountingThing::live, 0);

  // Lives on the stack and raises the live count to 1. It is destroyed when the test body ends,
  // before TearDown expects 0.
  CountingThing thingAsOuter;  // any object will do as an outer one
  EXPECT_EQ(factory->CreateInstance(&thingAsOuter, IID_ITestThing, &out), V5_E_NOAGGREGATION);
  EXPECT_EQ(CountingThing::live, 1);  // only the outer one

  // Makes the class's create function fail; the factory has to pass that code on unchanged. The
  // next SetUp resets it.
  CountingThing::createResult = V5_E_OUTOFMEMORY;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestThing, &out), V5_E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  factory->Release();

  // A factory without a create function can be made and queried like any other and fails only when
  // asked for an instance.
  IClassFactory* empty = nullptr;
  ASSERT_EQ(V5ClassFactoryCreate(nullptr, &empty), 0);
  EXPECT_EQ(empty->CreateInstance(nullptr, IID_ITestThing, &out), V5_E_FAIL);
  void* asUnknown = nullptr;
  ASSERT_EQ(empty->QueryInterface(IID_IUnknown, &asUnknown), 0);
  EXPECT_EQ(static_cast<IUnknown*>(asUnknown)->Release(), 1u);
  EXPECT_EQ(empty->Release(), 0u);
}

TEST_F(Factory, ClassObjectFromTableAnswersOnlyTheFactoryInterfaces) {
  void* out = &out;
  EXPECT_EQ(V5GetClassObjectFromTable(kTableA, 2, kA2, IID_ITestThing, &out), V5_E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The first allocation of the call is made to fail, and the count must match afterwards. The
  // same request would otherwise succeed, as the interface is one the factory offers.
  size_t before = V5HeapLiveBlocks();
  V5HeapInjectFailure(1);
  EXPECT_EQ(V5GetClassObjectFromTable(kTableA, 2, kA2, IID_IClassFactory, &out), V5_E_OUTOFMEMORY);
  EXPECT_EQ(V5HeapLiveBlocks(), before);
  // A callback failure comes back from the registry unchanged.
  EXPECT_EQ(com_->CreateClassObject(kA1, nullptr, 0, IID_ITestThing, &out), V5_E_NOINTERFACE);
}

// ---- the platform library's class list --------------------------------------------------

// Every class the library registers, with the names of the published class list, and no
// other.
TEST(ClassList, TheLibraryRegistersThePublishedNames) {
  // Several ids share one set of names, such as the two storage ids and the three for WinOS, VxOS
  // and VxIdentity. Rows are therefore matched by class id, and their order plays no part.
  const RecordingCOM::Row kList[] = {
      {CLSID_VxOSExt, "Win32OSExt", "Vexa.Win32OSExt.5.1", "Vexa.Win32OSExt"},
      {CLSID_VxAppManager, "Win32AppManager", "Vexa.Win32AppManager.5.1", "Vexa.Win32AppManager"},
      {CLSID_VxRegistry, "Win32Registry", "Vexa.Win32Registry.5.1", "Vexa.Win32Registry"},
      {CLSID_VxWin32Storage, "Vexa - File Storage", "Vexa.Storage.1", "Vexa.Storage"},
      {CLSID_VxStdStorage, "Vexa - File Storage", "Vexa.Storage.1", "Vexa.Storage"},
      {CLSID_VxWinOS, "Vexa - Windows OS", "Vexa.WinOS.1", "Vexa.WinOS"},
      {CLSID_VxOS, "Vexa - Windows OS", "Vexa.WinOS.1", "Vexa.WinOS"},
      {CLSID_VxIdentity, "Vexa - Windows OS", "Vexa.WinOS.1", "Vexa.WinOS"},
      {CLSID_VxCPUID, "CPU Identification - Vexa", "Vexa.CPUID.5.1", "Vexa.CPUID"},
      {CLSID_VxDebugCOM, "DebugCOM", "Vexa.DebugCOM.5.1", "Vexa.DebugCOM"},
      {CLSID_VxStdMemory, "Vexa - Standard Memory", "Vexa.Memory.1", "Vexa.Memory"},
      {CLSID_VxStdMaths, "Standard Maths - Vexa", "Vexa.Maths.1", "Vexa.Maths"},
      {CLSID_VxObjHash, "ObjHash - Vexa", "Vexa.ObjHash.5.1", "Vexa.ObjHash"},
      {CLSID_VxInt, "Int - Vexa", "Vexa.Int.5.1", "Vexa.Int"},
      {CLSID_VxReal, "Hash - Real", "Vexa.Real.5.1", "Vexa.Real"},
      {CLSID_VxString, "Hash - String", "Vexa.String.5.1", "Vexa.String"},
      {CLSID_VxPointer, "Pointer Wrapper", "Vexa.Pointer.5.1", "Vexa.Pointer"},
      {CLSID_VxCOMArray, "COMArray - Vexa", "Vexa.COMArray.5.1", "Vexa.COMArray"},
      {CLSID_VxCOMHash, "COMHash - Vexa", "Vexa.COMHash.5.1", "Vexa.COMHash"},
      {CLSID_VxFifoStream, "FifoStream - Vexa", "Vexa.FifoStream.5.1", "Vexa.FifoStream"},
      {CLSID_VxMemoryStream, "MemoryStream - Vexa", "Vexa.MemoryStream.5.1", "Vexa.MemoryStream"},
      {CLSID_VxStdDoublelyLinkedList, "Standard Doublely Linked List - Vexa",
       "Vexa.DoublelyLinkedList.1", "Vexa.DoublelyLinkedList"},
      {CLSID_VxStdArchiver, "Vexa - Archive storage", "Vexa.Archive.1", "Vexa.Archive"},
      {CLSID_VxStdDownloader, "Vexa - Downloader", "Vexa.Downloader.5.1", "Vexa.Downloader"},
      {CLSID_VxStdTerminal, "Vexa - Terminal", "Vexa.Terminal.5.1", "Vexa.Terminal"},
      {CLSID_VxProperty, "Vexa - Property-file handler", "Vexa.Prop.5.1", "Vexa.Prop"},
      {CLSID_VxStdInput, "StandardInput - Vexa", "Vexa.StandardInput.5.1", "Vexa.StandardInput"},
      {CLSID_VxStdDictionaryManager, "Vexa - DictionaryManager", "Vexa.DictionaryManager.1",
       "Vexa.DictionaryManager"},
      {CLSID_VxStdDictionary, "Vexa - Dictionary", "Vexa.Dictionary.1", "Vexa.Dictionary"},
      {CLSID_VxFile, "Vexa - File", "Vexa.File.5.1", "Vexa.File"},
      {CLSID_VxStdHTTP, "Vexa - HTTP", "Vexa.HTTP.5.1", "Vexa.HTTP"},
      {CLSID_VxStdURL, "Vexa - URL", "Vexa.URL.5.1", "Vexa.URL"},
      {CLSID_VxSyncStream, "Vexa - SyncStream", "Vexa.SyncStream.5.1", "Vexa.SyncStream"},
  };
  // Only the Register calls matter here, so the recorder takes the registrations and no class is
  // created.
  RecordingCOM com;
  EXPECT_EQ(V5SystemRegisterComponents(&com), 0);
  for (const RecordingCOM::Row& want : kList) {
    SCOPED_TRACE(want.name);
    // Each expected id must turn up exactly once. Together with the equal totals at the end this
    // also rules out a registered class that the list lacks.
    int seen = 0;
    for (const RecordingCOM::Row& got : com.rows) {
      if (got.classId != want.classId) continue;
      ++seen;
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.progId, want.progId);
      EXPECT_EQ(got.independent, want.independent);
    }
    EXPECT_EQ(seen, 1);
  }
  EXPECT_EQ(com.rows.size(), std::size(kList));
}

}  // namespace
