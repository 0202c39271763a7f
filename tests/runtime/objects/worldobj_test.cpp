// World objects, ties, clump attachment and the moved-clump list.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/runtime/world/world_fixture.h"

namespace {

using Worlds = World;

std::vector<int> SectorsOf(VxObject* o) {
  std::vector<int> ids;
  VxTieForAllOfObject(
      o,
      [](VxObject*, void* s, void* u) {
        static_cast<std::vector<int>*>(u)->push_back(static_cast<TestSector*>(s)->id);
      },
      &ids);
  return ids;
}

std::vector<VxObject*> ObjectsOf(TestSector* s) {
  std::vector<VxObject*> out;
  VxTieForAllOfSector(
      s, [](VxObject* o, void*, void* u) { static_cast<std::vector<VxObject*>*>(u)->push_back(o); },
      &out);
  return out;
}

void ExpectNear(VxVector a, VxVector b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST_F(Worlds, PlacedObjectsAreTiedAndUntied) {
  stage.placeInto = {&sectors[0], &sectors[2]};
  VxObject* a =
      VxObjectCreate(VxWorldObjectGetTypeId(), reinterpret_cast<uintptr_t>(MakeClump()), 0);
  VxObject* b =
      VxObjectCreate(VxWorldObjectGetTypeId(), reinterpret_cast<uintptr_t>(MakeClump()), 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(VxObjectSend(a, vxOBJMSG_ADD_TO_WORLD, 0, 0), 0u);
  EXPECT_EQ(VxObjectSend(b, vxOBJMSG_ADD_TO_WORLD, 0, 0), 0u);
  EXPECT_EQ(SectorsOf(a), (std::vector<int>{2, 0}));  // newest tie first
  EXPECT_EQ(ObjectsOf(&sectors[0]), (std::vector<VxObject*>{b, a}));
  EXPECT_EQ(VxTieGetCount(), 4u);
  // Moved: untied, then placed again where the landscape says now.
  stage.placeInto = {&sectors[1]};
  VxObjectSend(a, vxOBJMSG_WORLD_MOVED, 0, 0);
  EXPECT_EQ(SectorsOf(a), (std::vector<int>{1}));
  EXPECT_EQ(ObjectsOf(&sectors[0]), (std::vector<VxObject*>{b}));
  EXPECT_EQ(VxTieGetCount(), 3u);
  // Destroyed: its ties and its clump go with it.
  VxObjectDestroy(b);
  EXPECT_TRUE(ObjectsOf(&sectors[0]).empty());
  EXPECT_TRUE(ObjectsOf(&sectors[2]).empty());
  EXPECT_EQ(VxTieGetCount(), 1u);
  // Only world objects take ties.
  EXPECT_EQ(VxTieCreate(VxLandscapeGet(), &sectors[0]), 0);
  EXPECT_EQ(VxObjectIsOfType(a, VxWorldObjectGetTypeId()), 1);
}

// A world object type of the test: it records the tie count when it is destroyed.
uint32_t g_tiedType = 0;
std::vector<uint32_t> g_tiesAtDestroy;
uint32_t TiedHandler(VxObject*, uint32_t message, uintptr_t, uintptr_t) {
  if (message == vxOBJMSG_DESTROY) g_tiesAtDestroy.push_back(VxTieGetCount());
  return message >= vxOBJMSG_SYSTEM ? 0 : 1;
}

TEST_F(Worlds, DestroyAllDropsTiesInBulk) {
  ASSERT_EQ(VxObjectRegisterType(&g_tiedType, TiedHandler, sizeof(WorldObject), 0, 64), 1);
  ASSERT_EQ(VxObjectSetBaseType(g_tiedType, VxWorldObjectGetTypeId()), 1);
  stage.placeInto = {&sectors[0], &sectors[1]};
  constexpr uint32_t kObjects = 3000;
  for (uint32_t i = 0; i < kObjects; ++i) {
    VxObject* o = VxObjectCreate(g_tiedType, 0, 0);
    ASSERT_NE(o, nullptr);
    VxObjectSend(o, vxOBJMSG_ADD_TO_WORLD, 0, 0);
  }
  EXPECT_EQ(VxTieGetCount(), 2 * kObjects);
  g_tiesAtDestroy.clear();
  VxObjectDestroyAll();
  ASSERT_EQ(g_tiesAtDestroy.size(), kObjects);
  // Not one tie went back while the objects went: the pool is emptied at the end.
  EXPECT_EQ(g_tiesAtDestroy.back(), 2 * kObjects);
  EXPECT_EQ(VxTieGetCount(), 0u);
  EXPECT_EQ(VxObjectGetCount(), 0u);
  EXPECT_EQ(VxLandscapeGet(), nullptr);  // destroyed with the rest, no longer current
  // Outside destroy-all ties go back one by one again.
  VxTieSectorInit(&sectors[0]);
  VxTieSectorInit(&sectors[1]);
  VxObject* o = VxObjectCreate(VxWorldObjectGetTypeId(), 0, 0);
  ASSERT_EQ(VxTieCreate(o, &sectors[0]), 1);
  VxObjectDestroy(o);
  EXPECT_EQ(VxTieGetCount(), 0u);
  EXPECT_TRUE(ObjectsOf(&sectors[0]).empty());
}

TEST_F(Worlds, AttachKeepsTheWorldPlaceAndDetachKeepsIt) {
  VxClump* boat = MakeClump({"seat"});
  VxClump* rider = MakeClump();
  VxFrame* seat = VxClumpFindFrame(boat, "seat");
  Place(boat->root, 10, 0, 0);
  VxMatrixRotateY(&boat->root->model, 0.5f, vxCOMBINE_POST);
  Place(seat, 0, 2, 1);
  Place(rider->root, 3, 4, 5);
  VxClumpUpdate(boat);
  VxClumpUpdate(rider);
  ASSERT_EQ(VxClumpAttachToFrame(rider, boat, "seat"), 1);
  EXPECT_EQ(seat->firstChild, rider->root);
  EXPECT_EQ(rider->root->parent, seat);
  EXPECT_EQ(rider->root->clump, rider);
  VxClumpUpdate(boat);
  ExpectNear(WorldPos(rider->root), {3, 4, 5}, "attached");
  // The boat moves; the rider goes with it.
  boat->root->model.pos.x += 10;
  boat->root->model.changed = 1;
  VxClumpUpdate(boat);
  ExpectNear(WorldPos(rider->root), {13, 4, 5}, "carried");
  VxVector before = WorldPos(rider->root);
  VxClumpDetachFromFrame(rider);
  EXPECT_EQ(seat->firstChild, nullptr);
  EXPECT_EQ(rider->root->parent, nullptr);
  VxClumpUpdate(rider);
  ExpectNear(WorldPos(rider->root), before, "detached");
  VxClumpDestroy(&rider);
  VxClumpDestroy(&boat);
}

TEST_F(Worlds, AttachRefusesWithoutTouchingTheClump) {
  VxClump* boat = MakeClump({"seat", "flat", "bow"});
  VxClump* rider = MakeClump({"hand"});
  VxFrame* flat = VxClumpFindFrame(boat, "flat");
  VxClumpUpdate(boat);
  VxClumpUpdate(rider);
  // A frame squashed to a plane cannot be inverted: the clump is left where it was.
  flat->world.up = {0, 0, 0};
  flat->world.flags = 0;
  EXPECT_EQ(VxClumpAttachToFrame(rider, boat, "flat"), 0);
  EXPECT_EQ(flat->firstChild, nullptr);
  EXPECT_EQ(rider->root->parent, nullptr);
  EXPECT_EQ(VxClumpAttachToFrame(rider, boat, "mast"), 0);
  EXPECT_TRUE(Logged("Anim: requested frame 'mast' not found in clump"));
  // Under its own frames it would make a loop.
  EXPECT_EQ(VxClumpAttachToFrame(rider, rider, "hand"), 0);
  ASSERT_EQ(VxClumpAttachToFrame(rider, boat, "seat"), 1);
  EXPECT_EQ(VxClumpAttachToFrame(boat, rider, "hand"), 0);
  // Attached again elsewhere: taken down from the first frame first.
  VxFrame* seat = VxClumpFindFrame(boat, "seat");
  VxFrame* bow = VxClumpFindFrame(boat, "bow");
  ASSERT_EQ(VxClumpAttachToFrame(rider, boat, "bow"), 1);
  EXPECT_EQ(seat->firstChild, nullptr);
  EXPECT_EQ(bow->firstChild, rider->root);
  EXPECT_EQ(rider->root->parent, bow);
  VxClumpDestroy(&rider);
  EXPECT_EQ(bow->firstChild, nullptr);
  VxClumpDestroy(&boat);
}

TEST_F(Worlds, AnAttachedChainIsListedOnce) {
  VxClump* top = MakeClump({"a"});
  VxClump* mid = MakeClump({"b"});
  VxClump* low = MakeClump();
  mid->flags |= vxCLUMP_KEEPS_INVERSE;
  low->flags |= vxCLUMP_KEEPS_INVERSE;
  for (VxClump* c : {top, mid, low}) VxClumpUpdate(c);
  ASSERT_EQ(VxClumpAttachToFrame(mid, top, "a"), 1);
  ASSERT_EQ(VxClumpAttachToFrame(low, mid, "b"), 1);
  for (VxClump* c : {low, mid, low, top, mid}) EXPECT_EQ(VxClumpMarkMoved(c), 1);
  VxClump* listed[4];
  ASSERT_EQ(VxMovedClumpsGet(listed, 4), 1u);
  EXPECT_EQ(listed[0], top);
  EXPECT_EQ(top->flags & vxCLUMP_MOVED_LISTED, vxCLUMP_MOVED_LISTED);
  EXPECT_EQ(mid->flags & vxCLUMP_MOVED_LISTED, 0);
  EXPECT_NE(mid->flags & vxCLUMP_INVERSE_PENDING, 0);
  // The update brings the whole chain up to date and refreshes the kept inverses.
  Place(top->root, 0, 0, 7);
  VxMovedClumpsUpdate();
  EXPECT_EQ(top->flags & (vxCLUMP_MOVED_LISTED | vxCLUMP_HIERARCHY_UPDATED),
            vxCLUMP_HIERARCHY_UPDATED);
  EXPECT_EQ(mid->flags & vxCLUMP_INVERSE_PENDING, 0);
  ExpectNear(WorldPos(low->root), {0, 0, 7}, "low");
  ExpectNear(low->previousInverse.pos, {0, 0, -7}, "inverse");
  EXPECT_EQ(VxMovedClumpsGet(nullptr, 0), 1u);  // listed until the reset
  VxMovedClumpsReset();
  EXPECT_EQ(VxMovedClumpsGet(nullptr, 0), 0u);
  EXPECT_EQ(top->flags & (vxCLUMP_MOVED_LISTED | vxCLUMP_HIERARCHY_UPDATED), 0);

  // A clump marked again after the update is listed once more; destroying it lets go of
  // every node, and a clump pending an inverse refresh leaves that list too.
  VxClumpMarkMoved(top);
  VxMovedClumpsUpdate();
  VxClumpMarkMoved(top);
  EXPECT_EQ(VxMovedClumpsGet(nullptr, 0), 2u);
  VxClumpMarkMoved(low);  // low and mid pending
  VxClumpDestroy(&low);
  VxClumpDestroy(&mid);
  VxClumpDestroy(&top);
  EXPECT_EQ(VxMovedClumpsGet(nullptr, 0), 0u);
  VxMovedClumpsUpdate();
  VxMovedClumpsReset();
  // Destroyed between the update and the reset (updated, still listed).
  VxClump* once = MakeClump();
  VxClumpMarkMoved(once);
  VxMovedClumpsUpdate();
  VxClumpDestroy(&once);
  EXPECT_EQ(VxMovedClumpsGet(nullptr, 0), 0u);
}

// Frames of a kind that counts the change messages each frame gets, by name.
std::map<std::string, int> g_moves;
intptr_t CountingFrame(VxFrame* f, uint32_t message, void* a, void* b) {
  if (message == vxFRAMEMSG_MOVED) ++g_moves[f->name];
  return VxBaseFrameHandler(f, message, a, b);
}

TEST_F(Worlds, FrameMessagesOnlyForChangedFrames) {
  uint32_t kind = 0;
  ASSERT_EQ(VxFrameRegisterType(&kind, CountingFrame), 1);
  VxClump* c = MakeClump({"x", "y", "z"}, false, kind);
  VxFrame* x = VxClumpFindFrame(c, "x");
  VxFrame* y = VxClumpFindFrame(c, "y");
  VxFrameInvalidate(x);  // x and y ask for change messages, z does not
  VxFrameInvalidate(y);
  EXPECT_NE(c->flags & vxCLUMP_CHANGED, 0);
  g_moves.clear();
  VxClumpMarkMoved(c);
  VxMovedClumpsUpdate();  // every frame is new, so every world matrix was computed
  EXPECT_EQ(g_moves, (std::map<std::string, int>{{"x", 1}, {"y", 1}}));
  VxMovedClumpsReset();
  struct Step {
    const char* moved;  // frame whose model changes, or null
    std::map<std::string, int> expected;
  } steps[] = {{"x", {{"x", 1}}}, {nullptr, {}}, {"z", {}}, {"root", {{"x", 1}, {"y", 1}}}};
  for (const Step& s : steps) {
    g_moves.clear();
    if (s.moved) Place(VxClumpFindFrame(c, s.moved), 1, 0, 0);
    VxClumpMarkMoved(c);
    VxMovedClumpsUpdate();
    VxMovedClumpsReset();
    EXPECT_EQ(g_moves, s.expected) << (s.moved ? s.moved : "nothing");
  }
  VxClumpDestroy(&c);
}

// Frames that refuse the post-load message when named "bad", and count message 17.
int g_prepared = 0;
intptr_t LoadingFrame(VxFrame* f, uint32_t message, void* a, void* b) {
  if (message == vxFRAMEMSG_POST_LOAD) return std::string(f->name) != "bad";
  if (message == vxFRAMEMSG_RENDER2) {
    ++g_prepared;
    return 0;  // a refusal does not stop the preparation
  }
  return VxBaseFrameHandler(f, message, a, b);
}

TEST_F(Worlds, PostLoadAndPrepareRenderReachTheFrames) {
  uint32_t kind = 0;
  ASSERT_EQ(VxFrameRegisterType(&kind, LoadingFrame), 1);
  struct Case {
    std::vector<const char*> frames;
    uint32_t success;
  } cases[] = {{{"a", "b"}, 1}, {{"a", "bad", "c"}, 0}};
  for (const Case& k : cases) {
    VxObject* o = VxObjectCreate(VxWorldObjectGetTypeId(),
                                 reinterpret_cast<uintptr_t>(MakeClump(k.frames, false, kind)), 0);
    uint32_t success = 1;
    EXPECT_EQ(VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, reinterpret_cast<uintptr_t>(&success)), 0u);
    EXPECT_EQ(success, k.success);
    g_prepared = 0;
    VxObjectSend(o, vxOBJMSG_PREPARE_RENDER, 0, 0);
    EXPECT_EQ(g_prepared, int(k.frames.size()) + 1);
    VxObjectDestroy(o);
  }
}

TEST_F(Worlds, LandscapeStaysCurrentUntilItGoes) {
  VxObject* land = VxLandscapeGet();
  ASSERT_NE(land, nullptr);
  EXPECT_EQ(land->type, VxLandscapeGetTypeId());
  EXPECT_EQ(VxUserDataFindType("LANDSCAPE"), int32_t(VxLandscapeGetTypeId()));
  // Destroyed as any object: no longer current, and nothing is placed into it.
  VxObjectDestroy(land);
  EXPECT_EQ(VxLandscapeGet(), nullptr);
  stage.messages.clear();
  VxObject* o = VxObjectCreate(VxWorldObjectGetTypeId(), 0, 0);
  VxObjectSend(o, vxOBJMSG_ADD_TO_WORLD, 0, 0);
  EXPECT_TRUE(stage.messages.empty());
  int world = 0;
  ASSERT_EQ(VxLandscapeCreate(&world, nullptr), 1);
  EXPECT_EQ(reinterpret_cast<VxLandscape*>(VxLandscapeGet())->world, &world);
  EXPECT_EQ(VxLandscapeDestroy(), 1);
  EXPECT_EQ(VxLandscapeGet(), nullptr);
  VxObjectDestroy(o);
}

// A world object type whose create handler joins lists as the game's boat does (an update
// list, a camera's lists, the sectors, the moved clumps) and then refuses while told to.
struct JoinPlan {
  uint32_t updateMode;  // kNoUpdateList: none
  bool camera, place, mark, refuse;
};
constexpr uint32_t kNoUpdateList = 99;
uint32_t g_joinerType = 0;
JoinPlan g_plan{};
VxCameraObject* g_joinCamera = nullptr;
VxObject* g_joined = nullptr;
uint32_t g_joinerUpdates = 0;
uint32_t JoinerHandler(VxObject* o, uint32_t message, uintptr_t, uintptr_t) {
  if (message == vxOBJMSG_UPDATE) ++g_joinerUpdates;
  if (message != vxOBJMSG_CREATE) return message >= vxOBJMSG_SYSTEM ? 0 : 1;
  g_joined = o;
  if (g_plan.updateMode != kNoUpdateList) VxObjectAddToUpdateList(o, g_plan.updateMode);
  if (g_plan.camera) {
    VxCameraObjectAddObject(g_joinCamera, o);
    VxCameraObjectAddVisible(g_joinCamera, o);
  }
  if (g_plan.place) VxObjectSend(o, vxOBJMSG_ADD_TO_WORLD, 0, 0);
  if (g_plan.mark) VxClumpMarkMoved(reinterpret_cast<WorldObject*>(o)->clump);
  return g_plan.refuse ? vxOBJECT_CREATE_FAILED : 0;
}

std::vector<VxObject*> UpdateList(uint32_t list) {
  std::vector<VxObject*> out(16);
  out.resize(VxObjectGetUpdateList(list, out.data(), 16));
  return out;
}

std::vector<VxObject*> Listed(const VxLListHead& head) {
  std::vector<VxObject*> out;
  for (VxLListLink* l = head.next; l != &head; l = l->next)
    out.push_back(static_cast<VxObject*>(VxLListNodeOf(l)->payload));
  return out;
}

TEST_F(Worlds, ARefusedCreationLeavesNoListHoldingTheObject) {
  ASSERT_EQ(VxObjectRegisterType(&g_joinerType, JoinerHandler, sizeof(WorldObject), 0, 4), 1);
  ASSERT_EQ(VxObjectSetBaseType(g_joinerType, VxWorldObjectGetTypeId()), 1);
  g_joinCamera = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
  ASSERT_NE(g_joinCamera, nullptr);
  // Neighbours in every list, so that a refused object would sit between them.
  std::vector<VxObject*> by;
  for (uint32_t mode : {vxOBJUPDATE_LAST_OF_0, vxOBJUPDATE_LAST_OF_0, vxOBJUPDATE_LAST_OF_1,
                        vxOBJUPDATE_LAST_OF_1}) {
    by.push_back(
        VxObjectCreate(VxWorldObjectGetTypeId(), reinterpret_cast<uintptr_t>(MakeClump()), 0));
    ASSERT_NE(by.back(), nullptr);
    VxObjectAddToUpdateList(by.back(), mode);
    VxCameraObjectAddObject(g_joinCamera, by.back());
    VxCameraObjectAddVisible(g_joinCamera, by.back());
  }
  stage.placeInto = {&sectors[0], &sectors[1]};
  const std::vector<VxObject*> list0 = UpdateList(0), list1 = UpdateList(1);
  const std::vector<VxObject*> postWorld = Listed(g_joinCamera->postWorld);
  const std::vector<VxObject*> visible = Listed(g_joinCamera->visible);
  struct Case {
    const char* what;
    JoinPlan plan;
  };
  const Case cases[] = {
      {"update list 0, last", {vxOBJUPDATE_LAST_OF_0, false, false, false, true}},
      {"update list 1, first", {vxOBJUPDATE_FIRST_OF_1, false, false, false, true}},
      {"a camera's lists", {kNoUpdateList, true, false, false, true}},
      {"sectors and moved clumps", {kNoUpdateList, false, true, true, true}},
      {"all of them", {vxOBJUPDATE_LAST_OF_0, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_plan = c.plan;
    VxClump* clump = MakeClump();
    clump->flags |= vxCLUMP_KEEPS_INVERSE;  // a mark also records it for an inverse refresh
    EXPECT_EQ(VxObjectCreate(g_joinerType, reinterpret_cast<uintptr_t>(clump), 0), nullptr);
    VxObject* refused = g_joined;
    EXPECT_EQ(UpdateList(0), list0);
    EXPECT_EQ(UpdateList(1), list1);
    EXPECT_EQ(Listed(g_joinCamera->postWorld), postWorld);
    EXPECT_EQ(Listed(g_joinCamera->visible), visible);
    EXPECT_TRUE(ObjectsOf(&sectors[0]).empty());
    EXPECT_EQ(VxTieGetCount(), 0u);
    EXPECT_EQ(VxMovedClumpsGet(nullptr, 0), 0u);
    EXPECT_EQ(clump->flags & (vxCLUMP_MOVED_LISTED | vxCLUMP_HIERARCHY_UPDATED |
                              vxCLUMP_INVERSE_PENDING),
              0);
    // Running a frame over lists that still held the memory would never end.
    ASSERT_FALSE(HasFailure());

    // The next object of the type takes the same memory, joins the same lists and runs a frame.
    g_plan.refuse = false;
    VxObject* o = VxObjectCreate(g_joinerType, reinterpret_cast<uintptr_t>(clump), 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o, refused);
    g_joinerUpdates = 0;
    VxObjectUpdateAll();
    EXPECT_EQ(g_joinerUpdates, c.plan.updateMode == kNoUpdateList ? 0u : 1u);
    EXPECT_EQ(VxMovedClumpsGet(nullptr, 0), c.plan.mark ? 1u : 0u);
    VxMovedClumpsReset();
    VxObjectDestroy(o);  // and the clump with it
    EXPECT_EQ(UpdateList(0), list0);
    EXPECT_EQ(UpdateList(1), list1);
  }
  g_joinCamera = nullptr;
}

}  // namespace
