// Camera objects: creation, transform commands and viewport, visible sets with their enter and
// leave messages, and the frame render over a driver that records its scenes.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/vxhldriver.h"
#include "tests/runtime/world/world_fixture.h"

namespace {

// What the driver and the drawn objects saw, in order.
struct Log {
  std::vector<uint32_t> scenes;  // BeginScene flags
  uint32_t ends = 0;
  std::vector<std::string> events;
};
Log* g_log = nullptr;

uint32_t Begin(VxDriverContext, VxDriverHandle, uint32_t flags) {
  g_log->scenes.push_back(flags);
  return 1;
}
uint32_t End(VxDriverContext) {
  ++g_log->ends;
  return 1;
}

// Objects of the test: each records who made it draw, and what it was told.
struct Marker {
  WorldObject world;
  int tag;
};
uint32_t g_markerType = 0;
std::vector<std::string>* g_events = nullptr;
std::string Name(uintptr_t camera) {
  auto* c = reinterpret_cast<VxCameraObject*>(camera);
  return c ? "c" + std::to_string(c->id) : "-";
}
uint32_t MarkerHandler(VxObject* o, uint32_t message, uintptr_t a, uintptr_t) {
  auto* m = reinterpret_cast<Marker*>(o);
  std::string t = std::to_string(m->tag);
  if (g_events) {
    if (message == vxOBJMSG_RENDER) g_events->push_back("draw " + t + " " + Name(a));
    if (message == vxOBJMSG_CAMERA_ENTER) g_events->push_back("enter " + t + " " + Name(a));
    if (message == vxOBJMSG_CAMERA_LEAVE) g_events->push_back("leave " + t + " " + Name(a));
    if (message == vxOBJMSG_DESTROY) {
      // Still in a camera's list when its own destroy handling runs?
      bool listed = false;
      for (VxCameraObject* c = VxCameraObjectGetFirst(); c; c = VxCameraObjectGetNext(c))
        for (const VxLListHead* h : {&c->preWorld, &c->postWorld, &c->postSelf, &c->visible})
          for (const VxLListLink* l = h->next; l != h; l = l->next)
            listed = listed || VxLListNodeOf(const_cast<VxLListLink*>(l))->payload == o;
      g_events->push_back("destroy " + t + (listed ? " listed" : ""));
    }
  }
  if (message == vxOBJMSG_RENDER) return 0;  // no clump to draw
  return message >= vxOBJMSG_SYSTEM ? 0 : 1;
}

class Cameras : public World {
 protected:
  void SetUp() override {
    g_log = &log;
    g_events = &log.events;
    World::SetUp();
    table.BeginScene = Begin;
    table.EndScene = End;
    driver.table = &table;
    // Markers: seen-updated and drawn-when-seen world objects.
    ASSERT_EQ(VxObjectRegisterType(&g_markerType, MarkerHandler, sizeof(Marker),
                                   vxOBJTYPEF_UPDATE_WHEN_SEEN | vxOBJTYPEF_CAMERA_RENDER, 8),
              1);
    ASSERT_EQ(VxObjectSetBaseType(g_markerType, VxWorldObjectGetTypeId()), 1);
  }
  void TearDown() override {
    World::TearDown();
    g_events = nullptr;
    g_log = nullptr;
  }
  VxCameraObject* Camera(uint32_t id, int32_t priority = vxCAMERAOBJ_DEFAULT_PRIORITY,
                         bool on = true) {
    VxCameraObject* c = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
    if (!c) return nullptr;
    c->id = id;
    c->priority = priority;
    VxCameraObjectSetActive(c, on);
    return c;
  }
  VxObject* MarkerObject(int tag) {
    auto* m = reinterpret_cast<Marker*>(VxObjectCreate(g_markerType, 0, 0));
    if (m) m->tag = tag;
    return &m->world.header;
  }
  static std::vector<VxObject*> List(const VxLListHead& head) {
    std::vector<VxObject*> out;
    for (VxLListLink* l = head.next; l != &head; l = l->next)
      out.push_back(static_cast<VxObject*>(VxLListNodeOf(l)->payload));
    return out;
  }

  Log log;
  VxHLDriverFuncTable table{};
  VxHLDriver driver{};
};

TEST_F(Cameras, CreatedApartFromTheOtherObjects) {
  VxMatrix m;
  VxMatrixSetIdentity(&m);
  m.pos = {1, 2, 3};
  VxCameraObject* a = VxCameraObjectCreate(VxCameraObjectGetTypeId(), &m);
  VxCameraObject* b = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const VxCameraData* d = VxCameraGetData(a->frame);
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->nearDist, 0.1f);
  EXPECT_FLOAT_EQ(d->farDist, 10000.f);
  EXPECT_EQ(d->mirror, 0u);
  EXPECT_EQ(a->priority, 512);
  EXPECT_EQ(a->active, 0u);
  EXPECT_EQ(a->user, 0u);
  EXPECT_EQ(a->clump->root, a->frame);
  EXPECT_EQ(a->frame->clump, a->clump);
  EXPECT_EQ(a->frame->model.pos.y, 2.f);
  EXPECT_EQ(a->frame->model.changed, 1);
  // The camera list, newest first; the global list holds only the landscape.
  EXPECT_EQ(VxCameraObjectGetFirst(), b);
  EXPECT_EQ(VxCameraObjectGetNext(b), a);
  EXPECT_EQ(VxCameraObjectGetNext(a), nullptr);
  EXPECT_EQ(VxObjectGetCount(), 1u);
  a->id = 50;
  EXPECT_EQ(VxCameraObjectFind(50), a);
  EXPECT_EQ(VxCameraObjectFind(51), nullptr);
  // Only camera types make camera objects.
  EXPECT_EQ(VxCameraObjectCreate(VxWorldObjectGetTypeId(), nullptr), nullptr);
  uint32_t derived = 0;
  ASSERT_EQ(VxObjectRegisterType(
                &derived,
                [](VxObject*, uint32_t message, uintptr_t, uintptr_t) -> uint32_t {
                  return message >= vxOBJMSG_SYSTEM ? 0 : 1;
                },
                sizeof(VxCameraObject) + 16, 0, 2),
            1);
  EXPECT_EQ(VxCameraObjectCreate(derived, nullptr), nullptr);
  ASSERT_EQ(VxObjectSetBaseType(derived, VxCameraObjectGetTypeId()), 1);
  EXPECT_NE(VxCameraObjectCreate(derived, nullptr), nullptr);
  VxObjectDestroy(&a->header);
  EXPECT_EQ(VxCameraObjectFind(50), nullptr);
}

TEST_F(Cameras, AFailedCreationGivesEverythingBack) {
  // Forty cameras, each after a try whose first to sixth heap request fails, so that as the
  // pools grow the failures meet every step: no camera from a failure, nothing left behind.
  int failures = 0;
  for (uint32_t i = 0; i < 40; ++i) {
    VxMemInjectFailure(i % 6 + 1);
    VxCameraObject* c = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
    VxMemInjectFailure(0);
    if (c) continue;
    ++failures;
    ASSERT_NE(VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr), nullptr);
  }
  EXPECT_GT(failures, 5);
  EXPECT_TRUE(Logged("Object: Can't create"));
  uint32_t made = 0, clumps = 0, frames = 0;
  for (VxCameraObject* c = VxCameraObjectGetFirst(); c; c = VxCameraObjectGetNext(c)) ++made;
  for (VxClump* c = VxClumpGetFirst(); c; c = c->next) ++clumps;
  VxCameraForAll([](VxFrame*, void* n, void*) { return ++*static_cast<uint32_t*>(n), 2; }, &frames,
                 nullptr);
  EXPECT_EQ(made, 40u);
  EXPECT_EQ(clumps, 40u);
  EXPECT_EQ(frames, 40u);
}

TEST_F(Cameras, TransformCommands) {
  VxCameraObject* c = Camera(1);
  ASSERT_NE(c, nullptr);
  VxMatrix& m = c->frame->model;
  // The camera's own answer: 0 applied, 1 unknown (which a send passes on to the root).
  auto send = [&](uint32_t command, VxCameraTransform t) {
    t.size = sizeof t;
    t.command = command;
    return VxCameraObjectHandler(&c->header, vxOBJMSG_CAMERA_TRANSFORM, command,
                                 reinterpret_cast<uintptr_t>(&t));
  };
  VxCameraTransform t{};
  t.position = {4, 5, 6};
  EXPECT_EQ(send(vxCAMERA_SET_POSITION, t), 0u);
  EXPECT_EQ(m.pos.z, 6.f);
  EXPECT_EQ(c->frame->world.pos.z, 6.f);
  t = {};
  VxMatrixSetIdentity(&t.matrix);
  t.matrix.pos = {7, 8, 9};
  EXPECT_EQ(send(vxCAMERA_SET_MATRIX, t), 0u);
  EXPECT_EQ(m.pos.x, 7.f);
  EXPECT_EQ(c->frame->world.pos.x, 4.f);  // the world follows at the next update
  // Rotations: a quarter turn about each axis takes one axis onto another.
  for (uint32_t command : {vxCAMERA_ROTATE_X, vxCAMERA_ROTATE_Y, vxCAMERA_ROTATE_Z}) {
    VxMatrixSetIdentity(&m);
    VxMatrix expected;
    VxMatrixSetIdentity(&expected);
    if (command == vxCAMERA_ROTATE_X) VxMatrixRotateX(&expected, 1.5707964f, vxCOMBINE_REPLACE);
    if (command == vxCAMERA_ROTATE_Y) VxMatrixRotateY(&expected, 1.5707964f, vxCOMBINE_REPLACE);
    if (command == vxCAMERA_ROTATE_Z) VxMatrixRotateZ(&expected, 1.5707964f, vxCOMBINE_REPLACE);
    t = {};
    t.rotate.angle = 1.5707964f;
    t.rotate.combine = vxCOMBINE_REPLACE;
    EXPECT_EQ(send(command, t), 0u) << command;
    EXPECT_NEAR(m.right.y, expected.right.y, 1e-5f) << command;
    EXPECT_NEAR(m.up.z, expected.up.z, 1e-5f) << command;
    EXPECT_NEAR(m.at.x, expected.at.x, 1e-5f) << command;
  }
  VxMatrixSetIdentity(&m);
  t = {};
  t.vector = {0, 0, 2};
  EXPECT_EQ(send(vxCAMERA_SET_AT, t), 0u);
  EXPECT_NEAR(m.at.z, 1.f, 1e-5f);
  t.vector = {0, 3, 0};
  EXPECT_EQ(send(vxCAMERA_SET_UP, t), 0u);
  EXPECT_NEAR(m.up.y, 1.f, 1e-5f);
  t.vector = {5, 0, 0};
  EXPECT_EQ(send(vxCAMERA_SET_RIGHT, t), 0u);
  EXPECT_NEAR(m.right.x, 1.f, 1e-5f);
  VxMatrix before = m;
  for (uint32_t unknown : {0u, 2u, 7u, 8u, 9u, 13u}) {
    EXPECT_EQ(send(unknown, t), 1u) << unknown;
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0) << unknown;
  }
}

TEST_F(Cameras, Viewport) {
  VxCameraObject* c = Camera(1);
  VxCameraData* d = VxCameraGetData(c->frame);
  VxCameraViewport v{10, 20, 640, 480};
  EXPECT_EQ(
      VxObjectSend(&c->header, vxOBJMSG_CAMERA_SET_VIEWPORT, reinterpret_cast<uintptr_t>(&v), 0),
      0u);
  EXPECT_EQ(d->viewport[0], 10.f);
  EXPECT_EQ(d->viewport[3], 480.f);
  EXPECT_FLOAT_EQ(d->halfWidth, 0.5f);
  EXPECT_FLOAT_EQ(d->halfHeight, 0.375f);
  // A width of 0 would divide by zero: refused, the viewport stays.
  VxCameraViewport zero{0, 0, 0, 480};
  EXPECT_EQ(
      VxObjectSend(&c->header, vxOBJMSG_CAMERA_SET_VIEWPORT, reinterpret_cast<uintptr_t>(&zero), 0),
      0u);
  EXPECT_TRUE(Logged("viewport of width 0"));
  EXPECT_EQ(d->viewport[2], 640.f);
  EXPECT_FLOAT_EQ(d->halfHeight, 0.375f);
  EXPECT_TRUE(std::isfinite(d->halfHeight));
}

TEST_F(Cameras, EnterAndLeaveExactlyOnce) {
  VxCameraObject* c = Camera(1);
  VxObject* a = MarkerObject(1);
  VxObject* b = MarkerObject(2);
  struct Step {
    std::vector<VxObject*> seen;
    bool active;
    std::vector<std::string> events;
  } steps[] = {
      {{a, b}, true, {"enter 2 c1", "enter 1 c1"}},  // the visible set is built head first
      {{a, b}, true, {}},
      {{a}, true, {"leave 2 c1"}},
      {{}, false, {}},  // inactive: the set stays as it was
      {{}, true, {"leave 1 c1"}},
      {{b}, true, {"enter 2 c1"}},
  };
  for (const Step& s : steps) {
    log.events.clear();
    stage.seen = s.seen;
    VxCameraObjectSetActive(c, s.active);
    VxObjectUpdateAll();
    EXPECT_EQ(log.events, s.events) << s.seen.size() << (s.active ? " active" : " inactive");
    for (VxObject* o : {a, b}) EXPECT_EQ(o->flags & vxOBJECT_CAMERA_MARK, 0u);
  }
  EXPECT_EQ(List(c->visible), (std::vector<VxObject*>{b}));
  EXPECT_EQ(List(c->postWorld), (std::vector<VxObject*>{b}));
}

TEST_F(Cameras, SeenByTwoCamerasUpdatedOnce) {
  VxCameraObject* c1 = Camera(1);
  VxCameraObject* c2 = Camera(2);
  VxObject* a = MarkerObject(1);
  stage.seen = {a};
  // Update list 1 holds the landscape (its type updates always) and the marker once.
  VxObjectUpdateAll();
  EXPECT_EQ(VxObjectGetUpdateList(1, nullptr, 0), 2u);
  EXPECT_EQ(List(c1->postWorld), (std::vector<VxObject*>{a}));
  EXPECT_EQ(List(c2->postWorld), (std::vector<VxObject*>{a}));
  // The first camera that stops seeing it takes it out of the update list.
  VxCameraObjectSetActive(c2, 0);
  stage.seen = {};
  VxObjectUpdateAll();
  EXPECT_EQ(VxObjectGetUpdateList(1, nullptr, 0), 1u);
  EXPECT_EQ(a->update.next, nullptr);
  EXPECT_TRUE(List(c1->postWorld).empty());
  EXPECT_EQ(List(c2->postWorld), (std::vector<VxObject*>{a}));
  // Destroyed: out of every camera's lists before its own destroy handling runs.
  log.events.clear();
  VxObjectDestroy(a);
  EXPECT_EQ(log.events, (std::vector<std::string>{"destroy 1"}));
  EXPECT_TRUE(List(c2->postWorld).empty());
  EXPECT_TRUE(List(c2->visible).empty());
}

// An object type whose leave message destroys the objects listed here.
VxObject* g_victims[2];
uint32_t KillerHandler(VxObject*, uint32_t message, uintptr_t, uintptr_t) {
  if (message == vxOBJMSG_CAMERA_LEAVE)
    for (VxObject*& v : g_victims)
      if (v) {
        VxObjectDestroy(v);
        v = nullptr;
      }
  return message >= vxOBJMSG_SYSTEM ? 0 : 1;
}

TEST_F(Cameras, ObjectsDestroyedDuringTheUpdateLeaveTheSets) {
  uint32_t killer = 0;
  ASSERT_EQ(
      VxObjectRegisterType(&killer, KillerHandler, sizeof(Marker), vxOBJTYPEF_CAMERA_RENDER, 4), 1);
  ASSERT_EQ(VxObjectSetBaseType(killer, VxWorldObjectGetTypeId()), 1);
  VxCameraObject* c = Camera(1);
  VxObject* a = MarkerObject(1);
  VxObject* b = MarkerObject(2);
  VxObject* d = VxObjectCreate(killer, 0, 0);
  stage.seen = {a, b, d};  // the visible set: d, b, a
  VxObjectUpdateAll();
  // Seen no more: the first leave message destroys the other two, which then get none.
  g_victims[0] = a;
  g_victims[1] = b;
  stage.seen = {};
  log.events.clear();
  VxObjectUpdateAll();
  EXPECT_EQ(log.events, (std::vector<std::string>{"destroy 1", "destroy 2"}));
  EXPECT_TRUE(List(c->visible).empty());
  EXPECT_TRUE(List(c->postWorld).empty());
  EXPECT_EQ(VxObjectGetCount(), 2u);  // the landscape and d
  VxObjectDestroy(d);
}

TEST_F(Cameras, RenderOrderAndSceneFlags) {
  struct Case {
    std::vector<int32_t> priorities;  // in creation order
    std::vector<uint32_t> scenes;
    std::vector<std::string> order;  // cameras by id, as drawn
  } cases[] = {
      {{512}, {7}, {"c0"}},
      {{512, 512}, {3, 6}, {"c1", "c0"}},  // equal: camera-list order, newest first
      {{512, 512, 0}, {3, 2, 6}, {"c2", "c1", "c0"}},
      {{512, 0, 512}, {3, 2, 6}, {"c1", "c2", "c0"}},
      {{7, 3, 5, 3}, {3, 2, 2, 6}, {"c3", "c1", "c2", "c0"}},
  };
  for (const Case& k : cases) {
    std::vector<VxCameraObject*> cams;
    std::vector<VxObject*> markers;
    for (size_t i = 0; i < k.priorities.size(); ++i) {
      cams.push_back(Camera(uint32_t(i), k.priorities[i]));
      markers.push_back(MarkerObject(int(i)));
      VxCameraObjectAddObject(cams.back(), markers.back());
    }
    log = {};
    VxCameraObjectRenderAll(&driver, 7);
    EXPECT_EQ(log.scenes, k.scenes);
    EXPECT_EQ(log.ends, k.scenes.size());
    std::vector<std::string> order;
    for (const std::string& e : log.events)
      if (e.rfind("draw ", 0) == 0) order.push_back(e.substr(e.rfind(' ') + 1));
    EXPECT_EQ(order, k.order);
    for (VxCameraObject* c : cams) VxObjectDestroy(&c->header);
    for (VxObject* o : markers) VxObjectDestroy(o);
  }
}

TEST_F(Cameras, WhatEachSceneDraws) {
  VxCameraObject* c = Camera(9);
  VxObject* a = MarkerObject(1);
  VxObject* b = MarkerObject(2);
  VxObject* d = MarkerObject(3);
  VxCameraObjectAddObject(c, a);
  VxCameraObjectAddObject(c, b);  // the post-world list draws from its head
  VxLListNode* pre = VxLListAllocNode(0);
  pre->payload = d;
  VxLListInsertHead(&c->preWorld, pre);
  stage.messages.clear();
  log.events.clear();
  VxCameraObjectRenderAll(&driver, 7);
  EXPECT_EQ(log.events, (std::vector<std::string>{"draw 3 c9", "draw 2 c9", "draw 1 c9"}));
  EXPECT_EQ(stage.messages, (std::vector<uint32_t>{vxOBJMSG_RENDER}));
  EXPECT_EQ(VxCameraGetActive(), nullptr);  // deactivated after its scene
  // Removal takes every node of the object; the destroyed pre-world object leaves too.
  VxCameraObjectAddObject(c, a);
  VxCameraObjectRemoveObject(c, a);
  EXPECT_EQ(List(c->postWorld), (std::vector<VxObject*>{b}));
  VxObjectDestroy(d);
  EXPECT_TRUE(List(c->preWorld).empty());
  // Inactive cameras are not drawn.
  VxCameraObjectSetActive(c, 0);
  log = {};
  VxCameraObjectRenderAll(&driver, 7);
  EXPECT_TRUE(log.scenes.empty());
}

TEST_F(Cameras, AtMostThirtyTwoCamerasAndMovedClumpsReset) {
  // No active camera: nothing drawn, the moved clumps reset all the same.
  Camera(100, 0, false);
  VxClump* clump = MakeClump();
  VxClumpMarkMoved(clump);
  VxObjectUpdateAll();
  ASSERT_EQ(VxMovedClumpsGet(nullptr, 0), 1u);
  VxCameraObjectRenderAll(&driver, 7);
  EXPECT_TRUE(log.scenes.empty());
  EXPECT_EQ(VxMovedClumpsGet(nullptr, 0), 0u);
  EXPECT_EQ(clump->flags & (vxCLUMP_MOVED_LISTED | vxCLUMP_HIERARCHY_UPDATED), 0);
  VxClumpDestroy(&clump);
  // 33 active: the first 32 of the camera list (the newest) take part; the oldest, with the
  // lowest priority, is left out.
  for (uint32_t i = 0; i < 33; ++i)
    VxCameraObjectAddObject(Camera(i, i == 0 ? -5 : 512), MarkerObject(int(i)));
  log = {};
  VxCameraObjectRenderAll(&driver, 5);
  ASSERT_EQ(log.scenes.size(), 32u);
  EXPECT_EQ(log.scenes.front(), 1u);
  EXPECT_EQ(log.scenes.back(), 4u);
  for (const std::string& e : log.events) EXPECT_NE(e, "draw 0 c0");
  EXPECT_EQ(log.events.front(), "draw 32 c32");
}

TEST_F(Cameras, ClosedAfterTheObjectsWithoutHanging) {
  ASSERT_NE(Camera(1), nullptr);
  VxObjectSystemClose();
  VxCameraObjectSystemClose();
  EXPECT_EQ(VxCameraObjectGetFirst(), nullptr);
}

}  // namespace
