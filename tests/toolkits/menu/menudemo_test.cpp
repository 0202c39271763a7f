// The demo menu's choices driven like a player drives them: scripted mouse and key frames
// through VxMenuStep on the options frame (the LIST group's Prev and Next controls, the
// TRIGGER group's triggers), under a clock the test advances; the choices come back after a
// close and reopen through "menu.bin".
#include <cstring>

#include "engine/runtime/input/vxinput.h"
#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenugroup.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/menuwriters.h"

namespace {

uint32_t gNow = 0;
uint32_t FakeClock(void*) { return gNow; }

plat::ScriptDevice Dev(plat::InputDeviceKind kind, uint8_t subType) {
  plat::ScriptDevice d;
  d.kind = kind;
  d.subType = subType;
  d.name = "device";
  d.axes = 0x3;
  return d;
}

class MenuDemo : public rendertest::Render {
 protected:
  void SetUp() override {
    gNow = 100000;
    plat::ClockSetSource(FakeClock, nullptr);
    Render::SetUp();
    ASSERT_TRUE(plat::IsHeadless());
    setenv("BRX2_HOME", dir_.c_str(), 1);
    plat::InputScriptReset();
    ASSERT_TRUE(plat::InputScriptSetDevices(
        {Dev(plat::InputDeviceKind::Keyboard, 4), Dev(plat::InputDeviceKind::Mouse, 2)}));
    ASSERT_EQ(VxInputSystemOpen(nullptr, nullptr), 1);
    ASSERT_EQ(VxInputAcquireDevices(1), 1);
    ASSERT_EQ(VxMenuSystemOpen(), 1);
    ASSERT_TRUE(datakit::WriteDemoMenuFolder(dir_ + "/" + datakit::kDemoMenuFolder));
    plat::PathCacheClear();
  }
  void CloseToolkits() override {
    VxMenuClose();
    VxObjectDestroyAll();
    VxInputSystemClose();
    plat::InputScriptReset();
    VxMenuSystemClose();
    unsetenv("BRX2_HOME");
    plat::ClockSetSource(nullptr, nullptr);
  }
  void RegisterDrivers() override {
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(rendertest::FillScreen640Driver), 1);
  }
  // Opens the demo menu on its options frame; the first step only takes the devices' state.
  void Open() {
    VxMenuOpenParams p{};
    p.flags = vxMENUOPEN_START_FRAME;
    std::strcpy(p.startFrame, "OPTIONS");
    const std::string folder = plat::SystemToEnginePath(dir_ + "/" + datakit::kDemoMenuFolder);
    ASSERT_EQ(VxMenuOpen(folder.c_str(), &p, nullptr), 1);
    mouse_ = {0, 0};
    Step(plat::ScriptFrame{});
  }
  // One menu step over one scripted input frame, the clock moved on by the step time.
  VxMenuCommand Step(plat::ScriptFrame f, uint32_t ms = 40) {
    gNow += ms;
    f.focused = true;
    plat::InputScriptQueue(f);
    EXPECT_TRUE(plat::InputScriptStep());
    VxMenuCommand c{};
    EXPECT_EQ(VxMenuStep(&c), 1);
    return c;
  }
  // Moves the mouse onto the centre of a button, then clicks it (down, up).
  void Click(const char* id) {
    auto* b = reinterpret_cast<MenuButton*>(VxMenuFindWidget(id));
    ASSERT_NE(b, nullptr) << id;
    ASSERT_NE(b->rect.left, vxMENUBUTTON_NO_RECT) << id;
    const int32_t x = (b->rect.left + b->rect.right) / 2, y = (b->rect.top + b->rect.bottom) / 2;
    plat::ScriptFrame move;
    move.mouseDx = x - mouse_.x;
    move.mouseDy = y - mouse_.y;
    mouse_ = {x, y};
    Step(move);
    EXPECT_EQ(b->highlighted, 1u) << id;
    plat::ScriptFrame down;
    down.mouseButtons = 1;
    Step(down);
    Step(plat::ScriptFrame{});
  }
  // Steps for the given time in menu steps.
  void Wait(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 40) Step(plat::ScriptFrame{});
  }
  static MenuGroup* Group(const char* id) {
    return reinterpret_cast<MenuGroup*>(VxMenuFindWidget(id));
  }
  static MenuBase* W(const char* id) { return VxMenuFindWidget(id); }

  VxMenuPoint mouse_{};
};

TEST_F(MenuDemo, TheOptionsChoicesWorkByMouseAndKeysAndAreKept) {
  Open();
  MenuGroup* level = Group(datakit::kDemoLevelGroup);
  MenuGroup* mode = Group(datakit::kDemoModeGroup);
  ASSERT_TRUE(level && mode);
  ASSERT_EQ(level->itemCount, 3u);
  EXPECT_EQ(level->currentItem, 0);
  EXPECT_EQ(mode->currentItem, 0);
  EXPECT_EQ(reinterpret_cast<MenuButton*>(W("ARCADE"))->pressed, uint32_t(vxMENUBUTTON_PRESSED));
  Wait(600);  // the frame has appeared
  EXPECT_EQ(W("EASY")->state, vxMENU_STATE_SHOWN);
  EXPECT_EQ(W("NORMAL")->state, vxMENU_STATE_HIDDEN);

  // Next: EASY fades out, then NORMAL fades in.
  Click("LEVEL_NEXT");
  EXPECT_EQ(level->bar.base.stepPending, 1u);
  EXPECT_EQ(W("EASY")->state, vxMENU_STATE_DISAPPEARING);
  Click("LEVEL_NEXT");  // while the step waits: nothing more
  Wait(1100);           // a fade out, then a fade in
  EXPECT_EQ(level->currentItem, 1);
  EXPECT_EQ(level->bar.base.stepPending, 0u);
  EXPECT_EQ(W("NORMAL")->state, vxMENU_STATE_SHOWN);
  // Prev twice wraps from EASY to HARD; the second by Enter over the control.
  Click("LEVEL_PREV");
  Wait(1100);
  EXPECT_EQ(level->currentItem, 0);
  plat::ScriptFrame enter;
  enter.keysDown = {plat::key::Enter};
  Step(enter);
  Step(plat::ScriptFrame{});
  Wait(1100);
  EXPECT_EQ(level->currentItem, 2);
  EXPECT_EQ(W("HARD")->state, vxMENU_STATE_SHOWN);

  // The trigger group keeps one trigger pressed.
  Click("TIMETRIAL");
  EXPECT_EQ(mode->currentItem, 1);
  EXPECT_EQ(reinterpret_cast<MenuButton*>(W("TIMETRIAL"))->pressed, uint32_t(vxMENUBUTTON_PRESSED));
  EXPECT_EQ(reinterpret_cast<MenuButton*>(W("ARCADE"))->pressed, uint32_t(vxMENUBUTTON_NORMAL));

  // The next visit starts where this one ended.
  VxMenuClose();
  Open();
  level = Group(datakit::kDemoLevelGroup);
  mode = Group(datakit::kDemoModeGroup);
  ASSERT_TRUE(level && mode);
  EXPECT_EQ(level->currentItem, 2);
  EXPECT_EQ(mode->currentItem, 1);
  EXPECT_EQ(reinterpret_cast<MenuButton*>(W("TIMETRIAL"))->pressed, uint32_t(vxMENUBUTTON_PRESSED));
}

// The demo's widget cubes are opaque: the renderer submits a geometry mesh at (material
// opacity + mean alpha) / 2, so a mean alpha of 0 would draw every cube blended at 127.
TEST_F(MenuDemo, TheWidgetCubesAreOpaqueMeshes) {
  Open();
  for (const char* id :
       {"SOUND", "BACK", "EASY", "LEVEL_PREV", "LEVEL_NEXT", "ARCADE", "TIMETRIAL"}) {
    MenuBase* w = W(id);
    ASSERT_NE(w, nullptr) << id;
    VxFrame* mesh = w->clump && w->clump->root ? w->clump->root->firstChild : nullptr;
    ASSERT_TRUE(mesh && mesh->kind == vxFRAME_KIND_GEOMETRY) << id;
    VxGeometry* g = reinterpret_cast<VxGeometryFrame*>(mesh)->geometry;
    ASSERT_TRUE(g && g->meshCount) << id;
    EXPECT_EQ(g->meshes[0].meanAlpha, 255u) << id;
  }
}

}  // namespace
