// The runtime modules of world objects and cameras open over a scripted landscape: it ties a
// placed object into the sectors the test lists, answers a camera's collection with the
// objects the test says are seen, and records what it is sent.
#pragma once
#include <functional>
#include <vector>

#include "engine/graphics/vxcamera.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "tests/runtime/runtime_fixture.h"

struct TestSector {
  VxSectorTies ties;
  int id;
};

struct Stage {
  std::vector<TestSector*> placeInto;  // where a placed object is tied
  std::vector<VxObject*> seen;         // what a collecting camera sees
  std::vector<uint32_t> messages;      // what the landscape was sent
  std::function<void(VxObject* object, uint32_t message, uintptr_t arg1)> hook;
};
inline Stage* g_stage = nullptr;

inline uint32_t StageLandscape(VxObject*, uint32_t message, uintptr_t arg1, uintptr_t) {
  Stage& s = *g_stage;
  s.messages.push_back(message);
  if (message == vxOBJMSG_LANDSCAPE_PLACE)
    for (TestSector* t : s.placeInto) VxTieCreate(reinterpret_cast<VxObject*>(arg1), t);
  if (message == vxOBJMSG_LANDSCAPE_COLLECT) {
    auto* camera = reinterpret_cast<VxCameraObject*>(arg1);
    for (VxObject* o : s.seen) VxCameraObjectAddVisible(camera, o);
  }
  return 0;
}

class World : public Runtime {
 protected:
  void SetUp() override {
    g_stage = &stage;
    for (int i = 0; i < 3; ++i) {
      sectors[i].id = i;
      VxTieSectorInit(&sectors[i]);
    }
    Runtime::SetUp();
  }
  void TearDown() override {
    Runtime::TearDown();
    g_stage = nullptr;
  }
  bool OpenRuntime() override {
    using namespace teststack;
    return stack_.Open({mod::Tie(),
                        mod::Object(),
                        mod::MovedClumps(),
                        mod::CameraObject(),
                        {"landscape", [] { return VxLandscapeSystemOpen(StageLandscape); },
                         [] { VxLandscapeSystemClose(); }},
                        {"the landscape",
                         [] { return VxLandscapeCreate(nullptr, nullptr) != 0 ? 1 : 0; }, [] {}}});
  }

  // A clump of base frames: a root and the named children under it (each child under the
  // previous one when chained).
  static VxClump* MakeClump(std::vector<const char*> children = {}, bool chained = false,
                            uint32_t kind = vxFRAME_KIND_BASE) {
    VxClump* c = VxClumpCreate();
    if (!c) return nullptr;
    c->root = VxFrameCreate(kind, nullptr, nullptr);
    c->root->clump = c;
    VxFrameSetName(c->root, "root");
    VxFrame* parent = c->root;
    for (const char* name : children) {
      VxFrame* f = VxFrameCreate(kind, nullptr, nullptr);
      VxFrameSetName(f, name);
      VxFrameAddChild(parent, f);
      if (chained) parent = f;
    }
    return c;
  }
  static void Place(VxFrame* f, float x, float y, float z) {
    VxVector p{x, y, z};
    VxMatrixSetIdentity(&f->model);
    VxMatrixTranslate(&f->model, &p, vxCOMBINE_REPLACE);
  }
  static VxVector WorldPos(const VxFrame* f) { return f->world.pos; }

  Stage stage;
  TestSector sectors[3];
};
