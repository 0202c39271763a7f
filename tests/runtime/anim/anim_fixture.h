// The animation modules and the object runtime (objects, ties, moved clumps) with CSV tables,
// over the scene fixture's modules and search folder, which the tests write their animation,
// clump and table files into with the data kit. The heap is counted as the scene fixture
// counts it, with the runtime closed, so that a test that leaves a record, table or key array
// behind fails.
#pragma once
#include <string>
#include <vector>

#include "engine/core/vxlist.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxtimer.h"
#include "engine/runtime/anim/vxanim.h"
#include "engine/runtime/anim/vxanimctl.h"
#include "engine/runtime/anim/vxskin.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "tests/graphics/scene_fixture.h"
#include "tools/datakit/animwriter.h"
#include "tools/datakit/csvwriter.h"

class Anim : public Scene {
 protected:
  void SetUp() override {
    using namespace teststack;
    Scene::SetUp();
    // The list pools keep their blocks until the lists close.
    stack_.AtClose("list pools", [] {
      VxLListSystemClose();
      EXPECT_EQ(VxLListSystemOpen(), 1);
    });
    ASSERT_TRUE(stack_.Open(
        {mod::Table(), mod::TableList(), mod::Tie(), mod::Object(), mod::MovedClumps()}));
    stack_.AtClose("clumps", [] {
      while (VxClump* c = VxClumpGetFirst()) VxClumpDestroy(&c);
    });
    ASSERT_TRUE(stack_.Open({"animation sets", VxAnSetSystemOpen, [] { VxAnSetSystemClose(); }}));
    VxTimerSetTime(0);
  }

  // A CSV table of the rows, registered under the name.
  void Table(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
    datakit::CsvWriter w;
    for (const auto& r : rows) w.Row(r);
    std::string text = w.Text();
    Put(name, std::vector<uint8_t>(text.begin(), text.end()));
    char path[vxPATH_MAX];
    ASSERT_EQ(VxPathFindFile(name.c_str(), path), 1);
    ASSERT_EQ(VxTableLoadFile(path), 2);
  }
  // A clump of base frames: a root and the named children under it.
  static VxClump* MakeClump(const char* rootName, std::vector<const char*> children) {
    VxClump* c = VxClumpCreate();
    c->root = Named(vxFRAME_KIND_BASE, rootName);
    c->root->clump = c;
    for (const char* name : children) VxFrameAddChild(c->root, Named(vxFRAME_KIND_BASE, name));
    return c;
  }
  static bool Logged(const std::string& text) { return HasMessage(text); }
};
