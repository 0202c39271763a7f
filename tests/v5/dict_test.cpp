/*
 * Tests the dictionaries that map names to objects and form a tree under one manager. A root has
 * to exist before the manager makes other dictionaries, and a new one goes in front of its
 * siblings, just as a new entry goes in front of the older ones. The dictionaries never look into
 * the objects; they call a type object, and RecordingType writes down those calls so that tests
 * can compare their order. Searches keep their position inside the dictionary they were started
 * on. The last release of the manager takes the tree down, after which TearDown expects that no
 * dictionary still holds the type.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "store_fixture.h"
#include "v5/core/v5dict.h"

namespace {

// Objects are opaque to dictionaries: here, names in plain records.
struct Obj {
  const char* name;
};

// A type object that notes every call made on it.
class RecordingType final : public IVxDictionaryType {
 public:
  V5Result QueryInterface(const V5GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IVxDictionaryType) {
      *out = static_cast<IVxDictionaryType*>(this);
      AddRef();
      return 0;
    }
    *out = nullptr;
    return V5_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }  // owned by the test
  V5Result Reserved() override { return 0; }
  V5Result ObtainObject(const char* name, void** object) override {
    calls.push_back(std::string("obtain:") + name);
    // The address of the new element is handed out, so the vector must not grow past its reserved
    // space, or objects given out earlier would move.
    made.push_back(Obj{"made"});
    *object = &made.back();
    return 0;
  }
  V5Result ProcessEntry(const char* name, void*) override {
    calls.push_back(std::string("process:") + name);
    return 0;
  }
  V5Result VisitEntry(const char* name, void*) override {
    calls.push_back(std::string("visit:") + name);
    return std::string(name) == stopAt ? V5_E_FAIL : 0;
  }
  // The answer decides what becomes of the entry in Destroy: with 0 it stays in the dictionary,
  // with 1 it goes.
  int32_t ReleaseObject(void* object) override {
    calls.push_back(std::string("release:") + static_cast<Obj*>(object)->name);
    return dropAnswer;
  }
  V5Result HoldObject(void* object) override {
    // The object may be null, which is noted as "-".
    calls.push_back(std::string("hold:") + (object ? static_cast<Obj*>(object)->name : "-"));
    return holdResult;
  }
  // Returns the notes and clears them, so each expectation covers only the calls made since the
  // one before.
  std::string Calls() {
    std::string out;
    for (auto& c : calls) out += c + " ";
    calls.clear();
    return out;
  }

  // The 1 is the test's own reference; each living dictionary with this type adds one.
  uint32_t refs = 1;
  std::vector<std::string> calls;
  std::vector<Obj> made = std::vector<Obj>();
  int32_t dropAnswer = 1;
  V5Result holdResult = 0;
  std::string stopAt;
};

class Dict : public ArchiveModule {
 protected:
  void SetUp() override {
    ArchiveModule::SetUp();
    // Room for every object ObtainObject makes in a test, so that pointers to them stay valid.
    type_.made.reserve(16);
    ASSERT_EQ(V5CreateInstance(CLSID_VxStdDictionaryManager, nullptr, 0, IID_IVxDictionaryManager,
                               reinterpret_cast<void**>(&manager_)),
              0);
  }
  void TearDown() override {
    // A test that releases the manager itself sets the pointer to null. Otherwise this must be the
    // last reference, and it has to go before the count of the type is checked.
    if (manager_) {
      EXPECT_EQ(manager_->Release(), 0u);
    }
    EXPECT_EQ(type_.refs, 1u);  // every dictionary let its type go
    ArchiveModule::TearDown();
  }
  // Without a parent the dictionary stays directly under the root, where the manager puts it.
  // Callers do not release the result: the tree holds it until it is destroyed or the manager
  // goes.
  IVxDictionary* Make(const char* name, IVxDictionary* parent = nullptr) {
    IVxDictionary* d = nullptr;
    EXPECT_EQ(manager_->CreateDictionary(&type_, &d), 0);
    if (!d) return nullptr;
    EXPECT_EQ(d->SetName(name), 0);
    if (parent) {
      EXPECT_EQ(d->SetParent(parent), 0);
    }
    return d;
  }
  static std::string NameOf(IVxDictionary* d) {
    char buffer[64] = "?";
    if (d) d->GetName(buffer, sizeof buffer);
    return d ? buffer : "none";
  }
  // Every dictionary a search for the name reaches, in order.
  static std::string Walk(IVxDictionary* from, const char* name, uint32_t flags) {
    std::string out;
    void* object = nullptr;
    IVxDictionary* where = nullptr;
    V5Result r = from->FindFirst(name, flags, &object, &where);
    // FindNext goes on from the position kept in the starting dictionary and takes the same name
    // and flags again. The guard ends the loop after 20 finds if a search should run in circles.
    for (int guard = 0; r >= 0 && guard < 20; ++guard) {
      out += NameOf(where) + " ";
      r = from->FindNext(name, flags, &object, &where);
    }
    return out;
  }

  IVxDictionaryManager* manager_ = nullptr;
  RecordingType type_;
  Obj a_{"A"}, b_{"B"}, c_{"C"};
};

TEST_F(Dict, EntriesGoThroughTheTypeObject) {
  EXPECT_EQ(manager_->CreateDictionary(&type_, nullptr), V5_E_FAIL);
  IVxDictionary* none = nullptr;
  EXPECT_EQ(manager_->CreateDictionary(&type_, &none), V5_E_FAIL);  // no root yet
  ASSERT_EQ(manager_->CreateRoot(), 0);
  EXPECT_EQ(manager_->CreateRoot(), V5_E_FAIL);
  IVxDictionary* root = manager_->GetRoot();
  EXPECT_EQ(NameOf(root), "root");
  EXPECT_EQ(root->Add("x", &a_), V5_E_FAIL);  // no type object

  IVxDictionary* d = Make("d");
  // One reference for the test and one held by the new dictionary.
  EXPECT_EQ(type_.refs, 2u);
  EXPECT_EQ(d->GetType(), &type_);
  ASSERT_EQ(d->Add("a", &a_), 0);
  ASSERT_EQ(d->Add("b", &b_), 0);
  EXPECT_EQ(d->Add("a", &c_), V5_E_FAIL);
  EXPECT_EQ(d->Add("A", &c_), 0);  // names are case-sensitive
  // Three holds for four calls: the second "a" was refused before the type was asked to hold its
  // object.
  EXPECT_EQ(type_.Calls(), "hold:A hold:B hold:C ");
  void* found = nullptr;
  EXPECT_EQ(d->Find("a", &found), 0);
  EXPECT_EQ(found, &a_);
  EXPECT_EQ(d->Find("zz", &found), V5_E_FAIL);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(type_.Calls(), "");  // finding takes no hold

  char name[8];
  EXPECT_EQ(d->GetObjectName(&b_, name, sizeof name), 0);
  EXPECT_STREQ(name, "b");
  Obj stranger{"S"};
  // An object that is not in the dictionary is no error and gives an empty name, unlike a null
  // object.
  EXPECT_EQ(d->GetObjectName(&stranger, name, sizeof name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(d->GetObjectName(nullptr, name, sizeof name), V5_E_FAIL);
  EXPECT_EQ(d->GetObjectName(&b_, name, 1), V5_E_FAIL);  // no room for "b"

  type_.stopAt = "b";
  EXPECT_EQ(d->VisitEntries(), V5_E_FAIL);  // newest first, stopping at the failure
  EXPECT_EQ(type_.Calls(), "visit:A visit:b ");
  // This runs ProcessEntry instead of VisitEntry, so stopAt has no effect and all three entries
  // are met.
  EXPECT_EQ(d->ForEachEntry(1), 0);
  EXPECT_EQ(type_.Calls(), "process:A process:b process:a ");
  EXPECT_EQ(root->VisitEntries(), V5_E_FAIL);

  // Destroy asks the type; it releases the object once, whatever it answers.
  type_.dropAnswer = 0;
  // The type is asked and answers 0, so the entry can still be found. DestroyObject then asks a
  // second time and gets 1, which is why the log holds two releases of A.
  EXPECT_EQ(d->Destroy("a"), 0);
  EXPECT_EQ(d->Find("a", &found), 0);
  type_.dropAnswer = 1;
  EXPECT_EQ(d->DestroyObject(&a_), 0);
  EXPECT_EQ(d->Find("a", &found), V5_E_FAIL);
  EXPECT_EQ(type_.Calls(), "release:A release:A ");
  EXPECT_EQ(d->Destroy("a"), V5_E_FAIL);
  // Remove takes the entry out and lets its object go as well. The second attempt, by object,
  // finds nothing, so B is released once.
  EXPECT_EQ(d->Remove("b"), 0);
  EXPECT_EQ(d->RemoveObject(&b_), V5_E_FAIL);
  EXPECT_EQ(type_.Calls(), "release:B ");

  // A hold the type refuses leaves no entry behind.
  type_.holdResult = V5_E_FAIL;
  EXPECT_EQ(d->Add("late", &b_), V5_E_FAIL);
  type_.holdResult = 0;
  EXPECT_EQ(d->Find("late", &found), V5_E_FAIL);
  // Drops the note of the refused hold, so that the next check sees only what DestroyDictionary
  // does.
  type_.Calls();

  EXPECT_EQ(manager_->DestroyDictionary(d), 0);
  // Only the entry "A" with object C is left by now: "a" and "b" were taken out and "late" never
  // got in.
  EXPECT_EQ(type_.Calls(), "release:C ");
  EXPECT_EQ(type_.refs, 1u);
}

TEST_F(Dict, SearchesReadTheTreeInOrderAndSkipHiddenOnes) {
  ASSERT_EQ(manager_->CreateRoot(), 0);
  IVxDictionary* root = manager_->GetRoot();
  // root's children, newest first: r, p; p has q; r has s; q has t.
  IVxDictionary* p = Make("p");
  IVxDictionary* r = Make("r");
  IVxDictionary* q = Make("q", p);
  IVxDictionary* s = Make("s", r);
  IVxDictionary* t = Make("t", q);
  for (IVxDictionary* d : {p, q, r, s, t}) ASSERT_EQ(d->Add("k", &a_), 0);
  type_.Calls();

  // The order is a dictionary, then its later siblings with all below them, then its own children.
  // From r the walk goes to its sibling p, down to q and t, and only then back to s, the child of
  // r.
  EXPECT_EQ(Walk(root, "k", V5_DICT_FIND_DEEP), "r p q t s ");
  EXPECT_EQ(Walk(root, "k", 0), "");  // the root alone has none
  EXPECT_EQ(Walk(p, "k", 0), "p ");
  EXPECT_EQ(Walk(q, "k", V5_DICT_FIND_DEEP), "q t ");

  // A hidden dictionary is passed over with its children, but not its later siblings.
  r->SetHidden(1);
  EXPECT_EQ(r->GetHidden(), 1);
  // Hiding r also removes s, which is below it, while p and everything under it is still reached.
  EXPECT_EQ(Walk(root, "k", V5_DICT_FIND_DEEP), "p q t ");
  EXPECT_EQ(Walk(root, "k", V5_DICT_FIND_DEEP | V5_DICT_FIND_HIDDEN), "r p q t s ");
  q->SetHidden(1);
  EXPECT_EQ(Walk(root, "k", V5_DICT_FIND_DEEP), "p ");
  // Starting at the hidden dictionary itself makes no difference: it is passed over along with t.
  EXPECT_EQ(Walk(q, "k", V5_DICT_FIND_DEEP), "");
  r->SetHidden(0);
  q->SetHidden(0);

  // By object: the same walk, giving entry names.
  ASSERT_EQ(s->Add("other", &b_), 0);
  ASSERT_EQ(p->Add("again", &b_), 0);
  char name[16];
  IVxDictionary* where = nullptr;
  // The object is stored as "again" in p and as "other" in s. The walk comes to p first, although
  // the entry in s was added earlier.
  ASSERT_EQ(root->FindFirstObject(&b_, V5_DICT_FIND_DEEP, name, sizeof name, &where), 0);
  EXPECT_EQ(NameOf(where) + ":" + name, "p:again");
  ASSERT_EQ(root->FindNextObject(&b_, V5_DICT_FIND_DEEP, name, sizeof name, &where), 0);
  EXPECT_EQ(NameOf(where) + ":" + name, "s:other");
  EXPECT_EQ(root->FindNextObject(&b_, V5_DICT_FIND_DEEP, name, sizeof name, &where), V5_E_FAIL);
  EXPECT_EQ(where, nullptr);
  EXPECT_EQ(root->FindNext("k", V5_DICT_FIND_DEEP, nullptr, &where), V5_E_FAIL);  // ended
}

TEST_F(Dict, SearchesOnDifferentDictionariesDoNotDisturbEachOther) {
  ASSERT_EQ(manager_->CreateRoot(), 0);
  IVxDictionary* root = manager_->GetRoot();
  IVxDictionary* d1 = Make("one");
  IVxDictionary* d2 = Make("two");
  ASSERT_EQ(d1->Add("x", &a_), 0);
  ASSERT_EQ(d2->Add("x", &b_), 0);
  ASSERT_EQ(d2->Add("y", &c_), 0);

  void* object = nullptr;
  IVxDictionary* where = nullptr;
  ASSERT_EQ(root->FindFirst("x", V5_DICT_FIND_DEEP, &object, &where), 0);
  // The dictionary "two" was made last, so it comes before "one" under the root.
  EXPECT_EQ(object, &b_);
  EXPECT_EQ(where, d2);
  // Searches started elsewhere, and an object reference written meanwhile.
  ASSERT_EQ(d1->FindFirst("x", 0, &object, &where), 0);
  ASSERT_EQ(d2->FindFirst("y", 0, &object, &where), 0);
  IVxStream* s = MemoryStream();
  IVxArchive* a = Archive(V5_ARCHIVE_WRITE, s);
  void* ref = &c_;
  ASSERT_EQ(root->SerialiseReference(a, &ref), 0);
  a->Release();
  // A reference is written as two strings, the name of the dictionary and the name of the entry.
  // To find them the root has to search the tree, which must not move the search it has open.
  EXPECT_EQ(Text(s), "\"two\" \n\"y\" \n");
  s->Release();

  // Both variables were overwritten by the other searches, so this can only go on from the
  // position the root keeps.
  ASSERT_EQ(root->FindNext("x", V5_DICT_FIND_DEEP, &object, &where), 0);
  EXPECT_EQ(object, &a_);
  EXPECT_EQ(where, d1);
  EXPECT_EQ(root->FindNext("x", V5_DICT_FIND_DEEP, &object, &where), V5_E_FAIL);

  // Removing the entry a search stands on moves the search past it.
  ASSERT_EQ(d2->Add("z", &a_), 0);  // d2: z y x
  ASSERT_EQ(d2->FindFirst("z", 0, &object, &where), 0);
  ASSERT_EQ(d2->Remove("y"), 0);
  // Of z, y and x, z has been passed and y is gone, which leaves x with object B. A search begun
  // by name is continued by object here, so both kinds use the same position.
  ASSERT_EQ(d2->FindNextObject(&b_, 0, nullptr, 0, &where), 0);
  // And a dictionary that goes ends the searches standing in it.
  ASSERT_EQ(root->FindFirst("x", V5_DICT_FIND_DEEP, &object, &where), 0);
  EXPECT_EQ(where, d2);
  ASSERT_EQ(manager_->DestroyDictionary(d2), 0);
  // The dictionary "one" still has an "x", but the search stood in the destroyed dictionary and is
  // over instead of going on elsewhere.
  EXPECT_EQ(root->FindNext("x", V5_DICT_FIND_DEEP, &object, &where), V5_E_FAIL);

  // Local searches keep a cursor of their own.
  ASSERT_EQ(d1->Add("x2", &a_), 0);  // d1: x2 x, both A
  // Both entries hold the same object, so the returned pointer cannot tell them apart. The calls
  // give x2, then x, then null at the end, and after that x2 again.
  EXPECT_EQ(d1->FindObjectLocalFirst(&a_), &a_);
  EXPECT_EQ(d1->FindLocalBy(&a_, V5_DICT_KIND_NEXT), &a_);
  EXPECT_EQ(d1->FindObjectLocal(&a_), nullptr);  // both met: the cursor starts over
  EXPECT_EQ(d1->FindObjectLocal(&a_), &a_);
  EXPECT_EQ(d1->FindLocalBy(&a_, 3), nullptr);
  EXPECT_EQ(d1->FindLocal("x"), &a_);
  EXPECT_EQ(d1->FindLocal("none"), nullptr);
}

TEST_F(Dict, TreeLinksAndNames) {
  ASSERT_EQ(manager_->CreateRoot(), 0);
  IVxDictionary* root = manager_->GetRoot();
  IVxDictionary* p = Make("p");
  IVxDictionary* r = Make("r");
  IVxDictionary* q = Make("q", p);
  EXPECT_EQ(p->SetParent(q), V5_E_FAIL);  // a child cannot become the parent
  EXPECT_EQ(p->SetParent(p), V5_E_FAIL);
  EXPECT_EQ(root->FindDictionary("q"), q);
  EXPECT_EQ(root->FindDictionary("root"), root);
  // The search reads the starting dictionary, its later siblings and everything below them, but
  // not what comes before it or above it. The same name can therefore be found from one place and
  // not from another.
  EXPECT_EQ(p->FindDictionary("r"), nullptr);  // r comes before p
  EXPECT_EQ(r->FindDictionary("q"), q);        // p comes after r
  EXPECT_EQ(q->FindDictionary("p"), nullptr);

  // Children one by one through the walk cursor.
  IVxDictionary* c = nullptr;
  std::string order;
  // The root is asked each time: its cursor is set to the first child and then moves along that
  // child's siblings, so the call does not mean siblings of the root.
  for (V5Result res = root->GetRelative(V5_DICT_CHILD, V5_DICT_KIND_FIRST, &c); res >= 0;
       res = root->GetRelative(V5_DICT_SIBLING, V5_DICT_KIND_NEXT, &c))
    order += NameOf(c) + " ";
  EXPECT_EQ(order, "r p ");
  ASSERT_EQ(root->GetRelative(V5_DICT_CHILD, V5_DICT_KIND_FIRST, &c), 0);
  // The cursor stands on r, the first child, and nothing comes before it.
  EXPECT_EQ(root->GetRelative(V5_DICT_SIBLING, V5_DICT_KIND_PREVIOUS, &c), V5_E_FAIL);
  ASSERT_EQ(q->GetRelative(V5_DICT_PARENT, 0, &c), 0);
  EXPECT_EQ(c, p);
  EXPECT_EQ(root->GetRelative(V5_DICT_PARENT, 0, &c), V5_E_FAIL);
  EXPECT_EQ(root->GetRelative(99, 0, &c), V5_E_FAIL);
  EXPECT_EQ(root->SetRelative(99, p), V5_E_FAIL);
  EXPECT_EQ(root->SetRelative(V5_DICT_PARENT, root), V5_E_FAIL);

  // Relations made through SetRelative keep the tree whole.
  IVxDictionary* x = Make("x");                       // root: x r p
  // For previous, next and child, the dictionary passed in is the one that moves; for parent, it
  // is the one the call is made on. So x leaves the front of the list here and lands just before
  // p.
  ASSERT_EQ(p->SetRelative(V5_DICT_PREVIOUS, x), 0);  // root: r x p
  ASSERT_EQ(r->SetRelative(V5_DICT_NEXT, p), 0);      // root: r p x
  ASSERT_EQ(root->GetRelative(V5_DICT_CHILD, V5_DICT_KIND_FIRST, &c), 0);
  order = NameOf(c) + " ";
  while (root->GetRelative(V5_DICT_SIBLING, V5_DICT_KIND_NEXT, &c) >= 0) order += NameOf(c) + " ";
  EXPECT_EQ(order, "r p x ");
  // Making p a sibling of q would put p below itself. The same loop would arise if the root became
  // a child of q.
  EXPECT_EQ(q->SetRelative(V5_DICT_NEXT, p), V5_E_FAIL);  // p is q's parent
  EXPECT_EQ(q->SetRelative(V5_DICT_CHILD, root), V5_E_FAIL);
  EXPECT_EQ(q->SetRelative(V5_DICT_CHILD, nullptr), V5_E_FAIL);
  ASSERT_EQ(q->SetRelative(V5_DICT_CHILD, x), 0);  // x under q
  EXPECT_EQ(root->FindDictionary("x"), x);
  ASSERT_EQ(x->GetRelative(V5_DICT_PARENT, 0, &c), 0);
  EXPECT_EQ(c, q);
  ASSERT_EQ(x->SetRelative(V5_DICT_PARENT, root), 0);  // back as root's first child
  ASSERT_EQ(root->GetRelative(V5_DICT_CHILD, V5_DICT_KIND_FIRST, &c), 0);
  EXPECT_EQ(c, x);

  // Moving q under r.
  ASSERT_EQ(q->SetParent(r), 0);
  // Moving q unlinks it from p, which had no other child.
  EXPECT_EQ(p->GetRelative(V5_DICT_CHILD, V5_DICT_KIND_FIRST, &c), V5_E_FAIL);
  ASSERT_EQ(r->GetRelative(V5_DICT_CHILD, V5_DICT_KIND_FIRST, &c), 0);
  EXPECT_EQ(c, q);

  char small[2];
  // Two bytes hold "p" and its terminator exactly. A longer name is not cut to fit: the call fails
  // and leaves an empty string.
  EXPECT_EQ(p->GetName(small, sizeof small), 0);
  EXPECT_STREQ(small, "p");
  ASSERT_EQ(p->SetName("longer"), 0);
  EXPECT_EQ(p->GetName(small, sizeof small), V5_E_FAIL);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(p->SetName(nullptr), V5_E_FAIL);
  IUnknown* u = nullptr;
  ASSERT_EQ(V5CreateInstance(CLSID_VxStdDictionary, nullptr, 0, IID_IUnknown,
                             reinterpret_cast<void**>(&u)),
            0);
  IVxDictionary* loose = nullptr;
  ASSERT_EQ(u->QueryInterface(IID_IVxDictionary, reinterpret_cast<void**>(&loose)), 0);
  u->Release();
  // A dictionary created by class id and not through the manager has no name and no type, and is
  // not in the tree.
  EXPECT_EQ(loose->GetName(small, sizeof small), V5_E_FAIL);  // unnamed
  EXPECT_EQ(loose->Find("x", nullptr), V5_E_FAIL);            // not initialised
  EXPECT_EQ(loose->Dump(), 0);
  EXPECT_EQ(manager_->Dump(), 0);
  // The tree does not hold this one, so the test owns the last reference.
  EXPECT_EQ(loose->Release(), 0u);
}

TEST_F(Dict, ManagerIsOnePerModuleAndMakesDictionariesByTag) {
  IVxDictionaryManager* second = nullptr;
  ASSERT_EQ(V5CreateInstance(CLSID_VxStdDictionaryManager, nullptr, 0, IID_IVxObjectCreate,
                             reinterpret_cast<void**>(&second)),
            0);
  // Although another interface was asked for, the pointer is that of the living manager, with a
  // reference added that the test has to give back at the end.
  EXPECT_EQ(second, manager_);
  IUnknown* made = nullptr;
  ASSERT_EQ(manager_->CreateObject(V5_DICT_TAG_MANAGER, &made), 0);
  // The manager's tag makes no second manager: it gives the existing one with one more reference.
  EXPECT_EQ(made, static_cast<IUnknown*>(manager_));
  made->Release();
  ASSERT_EQ(manager_->CreateObject(V5_DICT_TAG_DICTIONARY, &made), 0);
  IVxDictionary* d = nullptr;
  EXPECT_EQ(made->QueryInterface(IID_IVxDictionary, reinterpret_cast<void**>(&d)), 0);
  // The two pointers are separate references to one dictionary, so the first release leaves one.
  EXPECT_EQ(d->Release(), 1u);
  EXPECT_EQ(made->Release(), 0u);
  EXPECT_EQ(manager_->CreateObject(V5ArchiveTag("VxXx"), &made), V5_E_FAIL);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(manager_->GetType(), nullptr);
  EXPECT_EQ(manager_->Dump(), V5_E_FAIL);  // no root
  EXPECT_EQ(second->Release(), 1u);
}

TEST_F(Dict, DestructionGoesDepthFirst) {
  ASSERT_EQ(manager_->CreateRoot(), 0);
  IVxDictionary* p = Make("p");
  IVxDictionary* q = Make("q", p);
  IVxDictionary* s = Make("s", q);
  IVxDictionary* t = Make("t", p);
  IVxDictionary* keep = Make("keep");
  // Each object is named after its dictionary, so the log shows in which order the dictionaries
  // let go of their entries.
  Obj op{"p"}, oq{"q"}, os{"s"}, ot{"t"}, ok{"keep"};
  p->Add("e", &op);
  q->Add("e", &oq);
  s->Add("e", &os);
  t->Add("e", &ot);
  keep->Add("e", &ok);
  type_.Calls();

  q->AddRef();  // someone else holds q: it outlives the tree, detached
  ASSERT_EQ(manager_->DestroyDictionary(p), 0);
  // t is the newest child of p and goes first. Then s goes, as the child of q, and p itself comes
  // last. q is missing because of the extra reference: it loses its place in the tree but keeps
  // its entry until that reference is released.
  EXPECT_EQ(type_.Calls(), "release:t release:s release:p ");
  IVxDictionary* c = nullptr;
  EXPECT_EQ(q->GetRelative(V5_DICT_PARENT, 0, &c), V5_E_FAIL);
  EXPECT_EQ(manager_->GetRoot()->FindDictionary("q"), nullptr);
  EXPECT_EQ(q->Release(), 0u);
  EXPECT_EQ(type_.Calls(), "release:q ");
  EXPECT_EQ(manager_->DestroyDictionary(nullptr), V5_E_FAIL);

  // A parent released while a child is held elsewhere lets the child go free.
  IVxDictionary* u = Make("u", keep);
  // The extra reference lets u outlive its parent, which goes with the root.
  u->AddRef();
  EXPECT_EQ(manager_->GetRoot()->FindDictionary("u"), u);
  manager_->Release();  // the last manager reference takes the root and its tree
  // The reference has been given up, so TearDown must not release it a second time.
  manager_ = nullptr;
  EXPECT_EQ(type_.Calls(), "release:keep ");
  EXPECT_EQ(u->GetRelative(V5_DICT_PARENT, 0, &c), V5_E_FAIL);
  EXPECT_EQ(u->Release(), 0u);
}

TEST_F(Dict, DebugListingStaysInTheListingFolder) {
  TempFolder dir("v5");
  ASSERT_EQ(manager_->CreateRoot(), 0);
  IVxDictionary* d = Make("../tex");
  ASSERT_EQ(d->Add("a", &a_), 0);
  ASSERT_EQ(d->Add("b", &b_), 0);
  EXPECT_EQ(d->DebugListing(nullptr, 1), 0);  // no folder: nothing is written anywhere
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  ASSERT_EQ(manager_->SetListingFolder(dir.path().c_str()), 0);
  EXPECT_EQ(d->DebugListing(nullptr, 1), 0);
  // The characters of "../tex" that could lead out of the folder become underscores: two dots and
  // a slash give three, which follow the one in the prefix "D_".
  std::ifstream in(dir / "D____tex.txt");
  std::stringstream text;
  text << in.rdbuf();
  // The number of entries comes first, then the names, newest first.
  EXPECT_EQ(text.str(), "2 \n\"b\" \n\"a\" \n");
  EXPECT_EQ(d->DebugListing("a/b\\c", 1), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "D_a_b_c.txt"));

  IVxDictionary* back = Make("back");
  // With 0 as the second argument the listing is read instead of written. The name is changed in
  // the same way, so "../tex" finds the file written above.
  EXPECT_EQ(back->DebugListing("../tex", 0), 0);
  // Set to something else first, so that the null below must have come from Find.
  void* found = &c_;
  EXPECT_EQ(back->Find("a", &found), 0);
  EXPECT_EQ(found, nullptr);  // entries read back have no object
  EXPECT_EQ(back->Find("b", &found), 0);

  // A hostile listing: a huge count and a name longer than the read buffer.
  {
    std::ofstream out(dir / "D_bad.txt");
    out << "2000000000 \"ok\" \"" << std::string(400, 'n') << "\" \"never\"";
  }
  IVxDictionary* bad = Make("bad");
  EXPECT_EQ(bad->DebugListing("bad", 0), 0);
  EXPECT_EQ(bad->Find("ok", &found), 0);
  // Entries read before the overlong name are kept. Reading ends there, so the large count does
  // not matter and "never" is not reached.
  EXPECT_EQ(bad->Find("never", &found), V5_E_FAIL);
  EXPECT_EQ(bad->DebugListing("missing", 0), 0);  // failures end quietly
  type_.Calls();
}

TEST_F(Dict, ObjectReferencesReadBackThroughTheTree) {
  ASSERT_EQ(manager_->CreateRoot(), 0);
  IVxDictionary* root = manager_->GetRoot();
  IVxDictionary* d = Make("textures");
  ASSERT_EQ(d->Add("wood", &a_), 0);
  type_.Calls();
  struct Case {
    const char* text;
    // The dictionary whose SerialiseReference is called. When the named entry is missing, it is
    // the type of this one that has to make the object, so the same kind of text can succeed from
    // d and fail from the root.
    IVxDictionary* from;
    V5Result result;
    const char* calls;
  } cases[] = {
      {"\"textures\" \"wood\"", root, 0, ""},
      {"\"textures\" \"stone\"", d, 0, "obtain:stone hold:made "},
      {"\"textures\" \"sand\"", root, V5_E_FAIL, ""},  // the root has no type to make it
      {"\"fonts\" \"wood\"", d, V5_E_FAIL, ""},
      {"\"textures\"", d, V5_E_ENDOFSTREAM, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IVxStream* s = MemoryStream(c.text);
    IVxArchive* a = Archive(V5_ARCHIVE_READ, s);
    void* object = &c_;
    EXPECT_EQ(c.from->SerialiseReference(a, &object), c.result);
    if (c.result == 0) {
      EXPECT_NE(object, nullptr);
    }
    // Only the second case asks the type for anything: it obtains "stone" and holds the result
    // once it is added.
    EXPECT_EQ(type_.Calls(), c.calls);
    a->Release();
    s->Release();
  }
  void* found = nullptr;
  // The object made during reading was also entered under its name, so a later lookup finds it.
  EXPECT_EQ(d->Find("stone", &found), 0);
  EXPECT_STREQ(static_cast<Obj*>(found)->name, "made");

  // Writing an object the tree does not hold fails.
  IVxStream* s = MemoryStream();
  IVxArchive* a = Archive(V5_ARCHIVE_WRITE, s);
  void* stranger = &b_;
  EXPECT_EQ(root->SerialiseReference(a, &stranger), V5_E_FAIL);
  a->Release();
  s->Release();
  type_.Calls();
}

TEST_F(Dict, TheTreeIsSerialisedThroughTheManager) {
  ASSERT_EQ(manager_->CreateRoot(), 0);
  IVxDictionary* a = Make("a");
  IVxDictionary* b = Make("b");
  Make("c", b);
  a->SetHidden(1);

  IVxStream* s = MemoryStream();
  IVxArchive* w = Archive(V5_ARCHIVE_WRITE, s);
  IUnknown* m = manager_;
  // An object is passed as the address of its interface pointer, and the size is that of the
  // pointer.
  ASSERT_EQ(w->Write(V5_ARCHIVE_OBJECT, &m, sizeof m), 0);
  w->Release();
  const std::string text = Text(s);
  s->Release();
  const std::string g = "20722141-1FC3-11D2-BE,85-00,60,08,67,6C,3D";
  const std::string head =
      "OBJECT 1 " + g + "\nVxDm \nOBJECT 2 " + g + "\nVxVx \n\"root\" \n0 \n2 \n";
  // Object 1 is the manager and object 2 the root, followed by its name, its hidden flag of 0 and
  // its number of children, 2.
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The same fields for "a", which is hidden and has no children.
  EXPECT_NE(text.find("\"a\" \n1 \n0 \n"), std::string::npos);

  // The tree has to be gone so that what is found after reading can only come from the text.
  ASSERT_EQ(manager_->DestroyDictionary(manager_->GetRoot()), 0);
  EXPECT_EQ(manager_->GetRoot(), nullptr);

  // Without the manager's class on the allow-list nothing is made.
  IUnknown* back = nullptr;
  IVxStream* r = MemoryStream(text);
  IVxArchive* ra = Archive(V5_ARCHIVE_READ, r);
  EXPECT_EQ(ra->Read(V5_ARCHIVE_OBJECT, &back, sizeof back), V5_E_FAIL);
  ra->Release();
  r->Release();
  EXPECT_EQ(manager_->GetRoot(), nullptr);

  r = MemoryStream(text);
  ra = Archive(V5_ARCHIVE_READ, r);
  // Manager and dictionaries are written with the same class id, so allowing this one class is
  // enough for the whole tree.
  ASSERT_EQ(ra->AllowClasses(&CLSID_VxStdDictionaryManager, 1), 0);
  ASSERT_EQ(ra->Read(V5_ARCHIVE_OBJECT, &back, sizeof back), 0);
  ra->Release();
  r->Release();
  // Reading does not make a second manager: it fills the living one and gives back a further
  // reference to it.
  EXPECT_EQ(back, static_cast<IUnknown*>(manager_));
  back->Release();
  IVxDictionary* root = manager_->GetRoot();
  ASSERT_NE(root, nullptr);
  IVxDictionary* c = nullptr;
  std::string order;
  for (V5Result res = root->GetRelative(V5_DICT_CHILD, V5_DICT_KIND_FIRST, &c); res >= 0;
       res = root->GetRelative(V5_DICT_SIBLING, V5_DICT_KIND_NEXT, &c))
    order += NameOf(c) + (c->GetHidden() ? "(hidden) " : " ");
  // The children come back in the order they had when written, newest first, and not reversed by
  // being added one after another.
  EXPECT_EQ(order, "b a(hidden) ");
  IVxDictionary* cc = root->FindDictionary("c");
  ASSERT_NE(cc, nullptr);
  ASSERT_EQ(cc->GetRelative(V5_DICT_PARENT, 0, &c), 0);
  EXPECT_EQ(NameOf(c), "b");

  // A child given as a reference to a dictionary placed already is refused.
  std::string twice = "OBJECT 1 " + g + " VxDm OBJECT 2 " + g + " VxVx \"root\" 0 2 OBJECT 3 " + g +
                      " VxVx \"x\" 0 0 REFERENCE 3";
  r = MemoryStream(twice);
  ra = Archive(V5_ARCHIVE_READ, r);
  ASSERT_EQ(ra->AllowClasses(&CLSID_VxStdDictionaryManager, 1), 0);
  // Object 3 has already been placed as the first child when the second child refers to it.
  // Accepting that would link one dictionary into the list twice.
  EXPECT_EQ(ra->Read(V5_ARCHIVE_OBJECT, &back, sizeof back), V5_E_FAIL);
  ra->Release();
  r->Release();
  EXPECT_EQ(manager_->GetRoot(), root);  // unchanged
}

TEST_F(Dict, FailingMemoryLeavesNothingBehind) {
  ASSERT_EQ(manager_->CreateRoot(), 0);
  IVxDictionary* keep = Make("keep");
  ASSERT_EQ(keep->Add("old", &a_), 0);
  type_.Calls();
  // Allocation 1, 2, 3, ... fails until both calls get through, so every allocation they make
  // is failed once.
  bool through = false;
  for (uint32_t n = 1; n <= 1000 && !through; ++n) {
    SCOPED_TRACE(n);
    size_t before = V5HeapLiveBlocks();
    // The count runs across both calls below, so a small n hits the creation and a larger one the
    // adding of the entry.
    V5HeapInjectFailure(n);
    IVxDictionary* d = nullptr;
    V5Result made = manager_->CreateDictionary(&type_, &d);
    V5Result added = keep->Add("new", &b_);
    // Switched off before the clean-up, which must not be hit by the failure.
    V5HeapInjectFailure(0);
    through = made >= 0 && added >= 0;
    // Whatever succeeded is undone, so the number of live blocks has to be the same after every
    // round, however far the calls got.
    if (made >= 0) {
      EXPECT_EQ(manager_->DestroyDictionary(d), 0);
    } else {
      EXPECT_EQ(d, nullptr);
    }
    if (added >= 0) {
      EXPECT_EQ(keep->Remove("new"), 0);
    } else {
      EXPECT_EQ(added, V5_E_OUTOFMEMORY);
      EXPECT_EQ(type_.Calls(), "");  // no hold was taken
    }
    type_.Calls();
    EXPECT_EQ(V5HeapLiveBlocks(), before);
    void* found = nullptr;
    EXPECT_EQ(keep->Find("old", &found), 0);
  }
  // Fails if the loop ran out at 1000 rounds without both calls once succeeding.
  EXPECT_TRUE(through);
}

}  // namespace
