// Objects: delivery along the type chain, creation and destruction, the walks and the update
// lists, destroy-all and its deferral.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/objects/vxcollobj.h"
#include "tests/runtime/runtime_fixture.h"

namespace {

struct TestObject {
  VxObject header;
  int tag;
};

// What the three test types do: a trace of (level, message) and scripted answers.
struct Script {
  std::vector<std::pair<int, uint32_t>> trace;
  std::map<std::pair<int, uint32_t>, uint32_t> answers;
  std::function<void(int level, VxObject* object, uint32_t message)> action;
};
Script* g_script = nullptr;

template <int Level>
uint32_t Handler(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  Script& s = *g_script;
  s.trace.emplace_back(Level, message);
  if (s.action) s.action(Level, object, message);
  auto it = s.answers.find({Level, message});
  if (it != s.answers.end()) return it->second;
  return message >= vxOBJMSG_SYSTEM ? 0 : 1;
}

class Objects : public Runtime {
 protected:
  void SetUp() override {
    g_script = &script;
    Runtime::SetUp();
    // Base, Mid derived from Base, Leaf derived from Mid.
    ASSERT_EQ(VxObjectRegisterType(&base, Handler<0>, sizeof(TestObject), 0, 4), 1);
    ASSERT_EQ(VxObjectRegisterType(&mid, Handler<1>, sizeof(TestObject), 0, 4), 1);
    ASSERT_EQ(VxObjectRegisterType(&leaf, Handler<2>, sizeof(TestObject), 0, 4), 1);
    ASSERT_EQ(VxObjectSetBaseType(mid, base), 1);
    ASSERT_EQ(VxObjectSetBaseType(leaf, mid), 1);
  }
  void TearDown() override {
    Runtime::TearDown();
    g_script = nullptr;
  }

 public:
  TestObject* Make(uint32_t type, int tag) {
    auto* o = reinterpret_cast<TestObject*>(VxObjectCreate(type, 0, 0));
    if (o) o->tag = tag;
    return o;
  }
  // Tags of the objects in global-list order.
  static std::vector<int> Tags() {
    std::vector<int> tags;
    VxObjectForAll(
        [](VxObject* o, void* u) -> uint32_t {
          static_cast<std::vector<int>*>(u)->push_back(reinterpret_cast<TestObject*>(o)->tag);
          return 2;
        },
        &tags);
    return tags;
  }
  // Tags of the objects that got a message, in order.
  std::vector<int> Receivers(uint32_t message, int level = 0) {
    std::vector<int> out;
    for (size_t i = 0; i < seen.size(); ++i)
      if (seen[i].second == message && seenLevel[i] == level) out.push_back(seen[i].first);
    return out;
  }
  void Record() {
    script.action = [this](int level, VxObject* o, uint32_t message) {
      seen.emplace_back(o ? reinterpret_cast<TestObject*>(o)->tag : -1, message);
      seenLevel.push_back(level);
      if (react) react(level, reinterpret_cast<TestObject*>(o), message);
    };
  }

  Script script;
  uint32_t base = 0, mid = 0, leaf = 0;
  std::vector<std::pair<int, uint32_t>> seen;  // (tag, message)
  std::vector<int> seenLevel;
  std::function<void(int, TestObject*, uint32_t)> react;
};

using Trace = std::vector<std::pair<int, uint32_t>>;

TEST_F(Objects, DeliveryRunsLeafToRootOrRootToLeaf) {
  constexpr uint32_t kOrdinary = 40, kSystem = 0x800100;
  struct Case {
    const char* name;
    uint32_t message;
    std::map<std::pair<int, uint32_t>, uint32_t> answers;
    Trace trace;
    uint32_t result;
  };
  const Case cases[] = {
      {"unclaimed ordinary ends at the root with 0",
       kOrdinary,
       {},
       {{2, kOrdinary}, {1, kOrdinary}, {0, kOrdinary}},
       0},
      {"a middle answer ends the delivery",
       kOrdinary,
       {{{1, kOrdinary}, 7}},
       {{2, kOrdinary}, {1, kOrdinary}},
       7},
      {"the leaf's 0 ends it at once", kOrdinary, {{{2, kOrdinary}, 0}}, {{2, kOrdinary}}, 0},
      {"system from the root down, the leaf answers",
       kSystem,
       {{{2, kSystem}, 1}},
       {{0, kSystem}, {1, kSystem}, {2, kSystem}},
       1},
      {"a system answer above 1 stops with 2",
       kSystem,
       {{{1, kSystem}, 5}},
       {{0, kSystem}, {1, kSystem}},
       2},
      {"the base refusing stops the rest", kSystem, {{{0, kSystem}, 2}}, {{0, kSystem}}, 2},
  };
  TestObject* o = Make(leaf, 1);
  ASSERT_NE(o, nullptr);
  for (const Case& c : cases) {
    script.trace.clear();
    script.answers = c.answers;
    EXPECT_EQ(VxObjectSend(&o->header, c.message, 0, 0), c.result) << c.name;
    EXPECT_EQ(script.trace, c.trace) << c.name;
  }
  script.answers.clear();
  // The root alone answers an object whose own type is the root's direct child.
  TestObject* b = Make(base, 2);
  script.trace.clear();
  EXPECT_EQ(VxObjectSend(&b->header, kOrdinary, 0, 0), 0u);
  EXPECT_EQ(script.trace, (Trace{{0, kOrdinary}}));
  EXPECT_EQ(VxObjectSend(nullptr, kOrdinary, 0, 0), 0u);
}

TEST_F(Objects, CreateAndDestroyMessages) {
  TestObject* o = Make(leaf, 1);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(script.trace,
            (Trace{{0, vxOBJMSG_CREATE}, {1, vxOBJMSG_CREATE}, {2, vxOBJMSG_CREATE}}));
  EXPECT_EQ(o->header.type, leaf);
  EXPECT_EQ(VxObjectGetCount(), 1u);
  script.trace.clear();
  VxObjectDestroy(&o->header);
  EXPECT_EQ(script.trace,
            (Trace{{2, vxOBJMSG_DESTROY}, {1, vxOBJMSG_DESTROY}, {0, vxOBJMSG_DESTROY}}));
  EXPECT_EQ(VxObjectGetCount(), 0u);

  // A derived type refusing after its bases made theirs: no object and no destroy message.
  script.trace.clear();
  script.answers[{2, vxOBJMSG_CREATE}] = vxOBJECT_CREATE_FAILED;
  EXPECT_EQ(VxObjectCreate(leaf, 0, 0), nullptr);
  EXPECT_EQ(script.trace,
            (Trace{{0, vxOBJMSG_CREATE}, {1, vxOBJMSG_CREATE}, {2, vxOBJMSG_CREATE}}));
  EXPECT_TRUE(Logged("Object: Can't create"));
  EXPECT_EQ(VxObjectGetType(leaf)->pool->allocated, 0u);
  EXPECT_EQ(VxObjectGetCount(), 0u);
  // Unknown types make nothing.
  EXPECT_EQ(VxObjectCreate(99, 0, 0), nullptr);
}

TEST_F(Objects, TypeChecksAndRegistration) {
  TestObject* o = Make(mid, 1);
  struct Case {
    uint32_t type;
    int expected;
  } cases[] = {{0, 1}, {base, 1}, {mid, 1}, {leaf, 0}, {77, 0}};
  for (const Case& c : cases) EXPECT_EQ(VxObjectIsOfType(&o->header, c.type), c.expected) << c.type;
  EXPECT_EQ(VxObjectGetRootTypeId(), 0u);

  uint32_t id = 1234;
  EXPECT_EQ(VxObjectRegisterType(&id, nullptr, sizeof(TestObject), 0, 4), 0);
  EXPECT_EQ(VxObjectRegisterType(&id, Handler<0>, 4, 0, 4), 0);  // smaller than the header
  EXPECT_EQ(id, 1234u);
  // A base chain may not loop, nor name an unknown type; the root keeps no base.
  EXPECT_EQ(VxObjectSetBaseType(base, leaf), 0);
  EXPECT_EQ(VxObjectSetBaseType(mid, mid), 0);
  EXPECT_EQ(VxObjectSetBaseType(mid, 55), 0);
  EXPECT_EQ(VxObjectSetBaseType(0, base), 0);
  EXPECT_EQ(VxObjectGetType(mid)->base, base);
  // The registry grows past its first ten records; ids follow registration order.
  uint32_t last = 0;
  for (int i = 0; i < 15; ++i) ASSERT_EQ(VxObjectRegisterType(&last, Handler<0>, 0, 0, 0), 1);
  EXPECT_EQ(last, leaf + 15);
  EXPECT_EQ(VxObjectGetTypeCount(), leaf + 16);
  EXPECT_EQ(VxObjectGetType(mid)->base, base);
}

// Types without pool: the handler makes the object (size 0, or the self-allocating flag).
uint32_t SelfHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  if (message == vxOBJMSG_CREATE && !object) {
    if (a == 0) return 0;  // leaves the pointer null
    auto* o = static_cast<TestObject*>(VX_MEM_ALLOCATE(sizeof(TestObject), "self object"));
    o->tag = int(a);
    *reinterpret_cast<VxObject**>(b) = &o->header;
    return 1;
  }
  if (message == vxOBJMSG_DESTROY) VxMemFree(object);
  return message >= vxOBJMSG_SYSTEM ? 0 : 1;
}

TEST_F(Objects, TypesWithoutPoolAllocateTheirOwn) {
  for (uint32_t flags : {0u, uint32_t(vxOBJTYPEF_SELF_ALLOCATED | vxOBJTYPEF_UPDATE_ALWAYS)}) {
    uint32_t self = 0;
    ASSERT_EQ(VxObjectRegisterType(&self, SelfHandler, flags ? 64 : 0, flags, 10), 1);
    EXPECT_EQ(VxObjectGetType(self)->pool, nullptr);
    EXPECT_EQ(VxObjectGetType(self)->size, 0u);
    EXPECT_EQ(VxObjectCreate(self, 0, 0), nullptr);
    VxObject* o = VxObjectCreate(self, 5, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->type, self);
    EXPECT_EQ(o->flags, flags);
    EXPECT_EQ(VxObjectGetUpdateList(1, nullptr, 0), flags ? 1u : 0u);
    EXPECT_EQ(VxObjectGetCount(), 1u);
    VxObjectDestroy(o);
    EXPECT_EQ(VxObjectGetCount(), 0u);
    EXPECT_EQ(VxObjectGetUpdateList(1, nullptr, 0), 0u);
  }
}

TEST_F(Objects, WalkAnswers) {
  for (int i = 1; i <= 3; ++i) Make(base, i);
  EXPECT_EQ(Tags(), (std::vector<int>{3, 2, 1}));  // newest first
  struct Case {
    uint32_t answer;
    int result;
    int visits;
  } cases[] = {{2, 1, 3}, {3, 0, 1}, {1, 1, 1}, {0, 1, 1}, {9, 1, 1}};
  for (const Case& c : cases) {
    std::pair<uint32_t, int> state{c.answer, 0};
    int r = VxObjectForAll(
        [](VxObject*, void* u) -> uint32_t {
          auto* s = static_cast<std::pair<uint32_t, int>*>(u);
          ++s->second;
          return s->first;
        },
        &state);
    EXPECT_EQ(r, c.result) << c.answer;
    EXPECT_EQ(state.second, c.visits) << c.answer;
  }
  int visits = 0;
  EXPECT_EQ(VxObjectForAllEx(
                [](VxObject*, void* a, void* b) -> uint32_t {
                  ++*static_cast<int*>(a);
                  return b ? 2 : 3;
                },
                &visits, &visits),
            1);
  EXPECT_EQ(visits, 3);
}

TEST_F(Objects, WalksSurviveDestructionAndSkipNewObjects) {
  Record();
  std::vector<TestObject*> o;
  for (int i = 1; i <= 5; ++i) o.push_back(Make(base, i));  // global list: 5 4 3 2 1
  std::vector<int> visited;
  struct Ctx {
    Objects* self;
    std::vector<TestObject*>* o;
    std::vector<int>* visited;
  } ctx{this, &o, &visited};
  // Object 4 destroys itself and the next one (3); object 2 destroys the last (1) and
  // creates one (6), which the walk does not meet.
  VxObjectForAll(
      [](VxObject* obj, void* u) -> uint32_t {
        auto& c = *static_cast<Ctx*>(u);
        int tag = reinterpret_cast<TestObject*>(obj)->tag;
        c.visited->push_back(tag);
        if (tag == 4) {
          VxObjectDestroy(obj);
          VxObjectDestroy(&(*c.o)[2]->header);
        }
        if (tag == 2) {
          VxObjectDestroy(&(*c.o)[0]->header);
          c.self->Make(c.self->base, 6);
        }
        return 2;
      },
      &ctx);
  EXPECT_EQ(visited, (std::vector<int>{5, 4, 2}));
  EXPECT_EQ(Tags(), (std::vector<int>{6, 5, 2}));
}

TEST_F(Objects, UpdateListsRunInModeOrder) {
  Record();
  uint32_t always = 0;
  ASSERT_EQ(
      VxObjectRegisterType(&always, Handler<0>, sizeof(TestObject), vxOBJTYPEF_UPDATE_ALWAYS, 4),
      1);
  // Modes: bit 1 the list, bit 0 last. The game's human boat (1) and computer boats (2).
  struct Add {
    int tag;
    uint32_t mode;
  } adds[] = {{1, 1}, {2, 0}, {3, 2}, {4, 3}, {5, 1}, {6, 2}, {7, 0}};
  for (const Add& a : adds)
    ASSERT_EQ(VxObjectAddToUpdateList(&Make(base, a.tag)->header, a.mode), 1);
  Make(always, 8);  // joins list 1 last
  VxObject* list[8];
  EXPECT_EQ(VxObjectGetUpdateList(0, list, 8), 4u);
  EXPECT_EQ(VxObjectGetUpdateList(1, list, 8), 4u);
  VxObjectUpdateAll();
  EXPECT_EQ(Receivers(vxOBJMSG_UPDATE), (std::vector<int>{7, 2, 1, 5, 6, 3, 4, 8}));

  // A second add is refused and changes nothing.
  TestObject* one = nullptr;
  VxObjectForAll(
      [](VxObject* o, void* u) -> uint32_t {
        if (reinterpret_cast<TestObject*>(o)->tag != 1) return 2;
        *static_cast<TestObject**>(u) = reinterpret_cast<TestObject*>(o);
        return 1;
      },
      &one);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(VxObjectAddToUpdateList(&one->header, 3), 0);
  EXPECT_TRUE(Logged("already in an update list"));
  EXPECT_EQ(VxObjectGetUpdateList(0, nullptr, 0), 4u);
  EXPECT_EQ(VxObjectGetUpdateList(1, nullptr, 0), 4u);
  EXPECT_EQ(VxObjectRemoveFromUpdateList(&one->header), 1);
  EXPECT_EQ(VxObjectRemoveFromUpdateList(&one->header), 0);
  EXPECT_EQ(VxObjectAddToUpdateList(&one->header, 3), 1);
}

TEST_F(Objects, UpdatesSurviveDestructionDuringTheWalk) {
  Record();
  uint32_t always = 0;
  ASSERT_EQ(
      VxObjectRegisterType(&always, Handler<0>, sizeof(TestObject), vxOBJTYPEF_UPDATE_ALWAYS, 4),
      1);
  std::vector<TestObject*> o;
  for (int i = 1; i <= 5; ++i) o.push_back(Make(always, i));  // list 1: 1 2 3 4 5
  // 2 destroys itself and 3; 4 destroys 5 (the last) and makes 6, which joins the list's
  // end without being updated in this pass.
  react = [&](int, TestObject* t, uint32_t message) {
    if (message != vxOBJMSG_UPDATE) return;
    if (t->tag == 2) {
      VxObjectDestroy(&t->header);
      VxObjectDestroy(&o[2]->header);
    } else if (t->tag == 4) {
      VxObjectDestroy(&o[4]->header);
      Make(always, 6);
    }
  };
  VxObjectUpdateAll();
  EXPECT_EQ(Receivers(vxOBJMSG_UPDATE), (std::vector<int>{1, 2, 4}));
  seen.clear();
  seenLevel.clear();
  react = nullptr;
  VxObjectUpdateAll();
  EXPECT_EQ(Receivers(vxOBJMSG_UPDATE), (std::vector<int>{1, 4, 6}));
}

TEST_F(Objects, DestroyAllDefersTheLastOnes) {
  Record();
  uint32_t last = 0;
  ASSERT_EQ(VxObjectRegisterType(&last, Handler<0>, sizeof(TestObject), vxOBJTYPEF_DESTROY_LAST, 4),
            1);
  Make(base, 1);
  Make(last, 2);
  Make(base, 3);
  Make(last, 4);
  Make(base, 5);  // global list: 5 4 3 2 1
  VxObjectDestroyAll();
  // The two left cycle 1001 times (an odd number of turns) before they go.
  EXPECT_EQ(Receivers(vxOBJMSG_DESTROY), (std::vector<int>{5, 3, 1, 2, 4}));
  EXPECT_EQ(VxObjectGetCount(), 0u);

  // Only deferred ones: 1001 moves to the tail switch the deferral off; with three objects
  // the list has turned twice over by then (1001 = 3 x 333 + 2).
  seen.clear();
  seenLevel.clear();
  for (int i = 1; i <= 3; ++i) Make(last, i);  // 3 2 1
  VxObjectDestroyAll();
  EXPECT_EQ(Receivers(vxOBJMSG_DESTROY), (std::vector<int>{1, 3, 2}));
}

TEST_F(Objects, CloseDestroysWhatIsLeft) {
  Record();
  Make(base, 1);
  Make(leaf, 2);
  VxObjectSystemClose();
  EXPECT_EQ(Receivers(vxOBJMSG_DESTROY), (std::vector<int>{2, 1}));
  EXPECT_EQ(VxObjectGetTypeCount(), 0u);
  EXPECT_EQ(VxObjectCreate(base, 0, 0), nullptr);
  // Open again for the fixture's close.
  ASSERT_EQ(VxObjectSystemOpen(), 1);
  // The root, the world object and the collidable object derived from it.
  EXPECT_EQ(VxObjectGetTypeCount(), 3u);
  EXPECT_EQ(VxWorldObjectGetTypeId(), 1u);
  EXPECT_EQ(VxCollObjectGetTypeId(), 2u);
  EXPECT_EQ(VxObjectGetType(2)->base, 1u);
  EXPECT_EQ(VxUserDataFindType("collobject"), 2);
  EXPECT_EQ(VxUserDataFindType("WorldObject"), 1);
}

}  // namespace
