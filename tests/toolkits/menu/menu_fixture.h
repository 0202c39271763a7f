// Set-up of the menu tests: the object runtime with world objects and the world file over
// images, geometry, tables and a temporary search folder, and the menu classes registered;
// the engine clock is set by hand. Helpers write frames with the data kit, load widgets from
// memory and follow the messages a recording parent receives.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/vxfile.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vximage.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenugroup.h"
#include "platform/files.h"
#include "platform/system.h"
#include "tests/runtime/runtime_fixture.h"
#include "tests/support/engine_stack.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/menuwriters.h"

namespace menutest {

// A parent that notes every ANIM_DONE it receives.
inline std::vector<MenuBase*>* g_done = nullptr;
inline uint32_t g_probeType = 0;
inline uint32_t ProbeHandler(VxObject*, uint32_t message, uintptr_t a, uintptr_t) {
  if (message == vxMENUMSG_ANIM_DONE) {
    if (g_done) g_done->push_back(reinterpret_cast<MenuBase*>(a));
    return 0;
  }
  return 1;
}

class Menus : public Runtime {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("menus");
    ASSERT_FALSE(dir_.empty());
    plat::PathCacheClear();
    g_done = &done;
    // The cache's writable folder is the test's own.
    setenv("BRX2_HOME", dir_.c_str(), 1);
    Runtime::SetUp();
    VxTimerSetTime(1000);
  }
  void TearDown() override {
    Runtime::TearDown();
    unsetenv("BRX2_HOME");
    g_done = nullptr;
    EXPECT_TRUE(RemoveTempFolder(dir_));
  }
  void WarmUp() override {
    using namespace teststack;
    ASSERT_TRUE(stack_.Open(mod::SearchFolder(dir_)));
    ASSERT_TRUE(stack_.WarmUp({mod::Image(), mod::GFile(), mod::Frame(), mod::Clump()}, [this] {
      ASSERT_TRUE(stack_.WarmUp({mod::Geometry()}));
      // A frame load that reads "menu.bin" has the cache, the scene and a texture open at
      // once; the file pools keep the blocks they grow for that until the core closes.
      Put("warm.bin", std::vector<uint8_t>{0});
      const std::string warm = EnginePath("warm.bin");
      VxFile* open[kFilesAtOnce] = {};
      for (VxFile*& f : open) ASSERT_NE(f = VxFileOpen(warm.c_str(), 1), nullptr);
      for (VxFile* f : open) VxFileClose(f);
    }));
  }
  bool OpenRuntime() override {
    using namespace teststack;
    if (!stack_.Open({mod::Image(), mod::GFile(), mod::Geometry(), mod::Table(), mod::TableList(),
                      mod::Tie(), mod::Object(), mod::MovedClumps()}))
      return false;
    stack_.AtClose("menu objects", [] { VxObjectDestroyAll(); });
    return stack_.Open({"menu classes", [this] { return OpenMenus(); }, [this] { CloseMenus(); }});
  }
  virtual int OpenMenus() {
    return VxMenuBaseRegister() && VxMenuButtonRegister(VxMenuBaseGetType()) &&
           VxMenuGroupRegister(VxMenuBaseGetType(), VxMenuButtonGetType()) &&
           VxMenuRegisterClass(&g_probeType, ProbeHandler, sizeof(MenuFrame), VxMenuBaseGetType(),
                               "");
  }
  virtual void CloseMenus() {}

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(datakit::WriteFileBytes(dir_ + "/" + name, bytes)) << name;
    plat::PathCacheClear();
  }
  void Put(const std::string& name, const std::string& text) {
    Put(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::string EnginePath(const std::string& name = "") const {
    return plat::SystemToEnginePath(dir_ + (name.empty() ? "" : "/" + name));
  }
  // Widgets read from a world file in memory, in creation order (the load list).
  static std::vector<MenuBase*> Load(const std::vector<datakit::WorldObjectData>& widgets) {
    std::vector<uint8_t> bytes = datakit::MenuFrameWorld(widgets);
    VxStreamMemory m{bytes.data(), uint32_t(bytes.size())};
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
    std::vector<MenuBase*> out;
    if (!s) return out;
    VxMenuLoadListBegin(nullptr);
    const int ok = VxSkeletonLoadWorldStream(s, 0);
    VxStreamClose(s, nullptr);
    if (ok != 1) return out;
    for (uint32_t i = 0; i < VxMenuLoadListCount(); ++i) out.push_back(VxMenuLoadListGet(i));
    return out;
  }
  // One widget of the lines, with the probe as its parent.
  MenuBase* Widget(const std::vector<std::string>& lines, const std::string& type = "MenuBase") {
    std::vector<MenuBase*> w = Load({datakit::MenuWidget(type, lines)});
    if (w.size() != 1) return nullptr;
    if (!probe) probe = reinterpret_cast<MenuBase*>(VxObjectCreate(g_probeType, 0, 0));
    w[0]->parent = probe;
    return w[0];
  }
  static void At(uint32_t t) { VxTimerSetTime(t); }
  static void Update(MenuBase* w) { VxObjectSend(&w->header, vxOBJMSG_UPDATE, 0, 0); }
  static float Opacity(MenuBase* w) {
    VxFrame* mesh = w->clump && w->clump->root ? w->clump->root->firstChild : nullptr;
    if (!mesh || mesh->kind != vxFRAME_KIND_GEOMETRY) return -1.0f;
    VxGeometry* g = reinterpret_cast<VxGeometryFrame*>(mesh)->geometry;
    return g && g->meshCount && g->meshes[0].material ? g->meshes[0].material->opacity : -1.0f;
  }

  static constexpr int kFilesAtOnce = 4;
  std::string dir_;
  std::vector<MenuBase*> done;
  MenuBase* probe = nullptr;
};

}  // namespace menutest
