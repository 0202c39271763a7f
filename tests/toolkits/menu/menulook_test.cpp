// The demo menu as a player sees it, drawn as the menu viewer draws it (the built-in driver,
// headless): every button writes its label over its block, and the normal, highlighted,
// pressed and disabled looks of a button are told apart on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/vxskeleton.h"
#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenubutton.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gfx/display.h"
#include "platform/window.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/menuwriters.h"
#include "tools/sceneview/sceneview.h"

namespace {

uint32_t gNow = 0;
uint32_t FakeClock(void*) { return gNow; }

struct Rgb {
  int r, g, b;
};
int Distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

class MenuLook : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 50000;
    plat::ClockSetSource(FakeClock, nullptr);
    ASSERT_TRUE(folder_.Make("menulook"));
    setenv("BRX2_HOME", folder_.path().c_str(), 1);
    ASSERT_TRUE(datakit::WriteDemoMenuFolder(folder_.path() + "/" + datakit::kDemoMenuFolder));
    plat::PathCacheClear();
    sceneview::Settings s;
    s.fog = false;
    s.sun = false;
    ASSERT_TRUE(viewer_.Open(s)) << viewer_.Error();
    VxSkeletonDesc d{
        plat::WindowNativeHandle(), nullptr, vxSKELETON_WORLD_PVS, nullptr, 0, 0, 64, 64, 2};
    ASSERT_EQ(VxSkeletonSystemOpen(&d, 0), 1);
    skeleton_ = true;
    ASSERT_EQ(VxMenuSystemOpen(), 1);
    system_ = true;
  }
  void TearDown() override {
    if (menu_) VxMenuClose();
    if (system_) VxMenuSystemClose();
    if (skeleton_) VxSkeletonSystemClose();
    viewer_.Close();
    unsetenv("BRX2_HOME");
    plat::ClockSetSource(nullptr, nullptr);
    EXPECT_TRUE(folder_.Remove());
  }
  // The demo menu on the frame, shown to the end of its fades, the pointer in a corner.
  void Open(const char* frame) {
    VxMenuOpenParams p{};
    p.flags = vxMENUOPEN_BACKGROUND | vxMENUOPEN_START_FRAME;
    p.background = 0xFF203050;
    std::snprintf(p.startFrame, sizeof p.startFrame, "%s", frame);
    const std::string menu =
        plat::SystemToEnginePath(folder_.path() + "/" + datakit::kDemoMenuFolder);
    ASSERT_EQ(VxMenuOpen(menu.c_str(), &p, nullptr), 1);
    menu_ = true;
    VxMenuInputMoveAll(630, 470);
    Steps(30);
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) {
      gNow += 40;
      VxMenuCommand c{};
      ASSERT_EQ(VxMenuStep(&c), 1);
    }
    ASSERT_TRUE(viewer_.ReadFrame(&frame_));
  }
  Rgb At(int x, int y) const {
    const uint32_t c = frame_.ArgbAt(x, y);
    return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
  }
  static MenuButton* Button(const char* id) {
    return reinterpret_cast<MenuButton*>(VxMenuFindWidget(id));
  }
  static VxMenuPoint Centre(const MenuButton* b) {
    return {(b->rect.left + b->rect.right) / 2, (b->rect.top + b->rect.bottom) / 2};
  }
  // Light pixels (the font's ink) in the middle band of the widget's rectangle.
  int Ink(const MenuButton* b) const {
    int n = 0;
    const VxMenuPoint c = Centre(b);
    for (int y = c.y - 12; y <= c.y + 12; ++y)
      for (int x = b->rect.left; x <= b->rect.right; ++x) {
        const Rgb p = At(x, y);
        n += p.r > 0xB0 && p.g > 0xB0 && p.b > 0xB0;
      }
    return n;
  }
  // The block's colour a little in from its left end, away from the label.
  Rgb Block(const MenuButton* b) const {
    return At(b->rect.left + 8, Centre(b).y + (b->rect.bottom - b->rect.top) / 3);
  }
  static void Event(uint32_t id, VxMenuPoint at) {
    VxMenuEvent e{id, at.x, at.y};
    VxMenuCommand c{};
    VxMenuSendToShown(vxMENUMSG_INPUT, reinterpret_cast<uintptr_t>(&e),
                      reinterpret_cast<uintptr_t>(&c));
  }

  TempFolder folder_;
  sceneview::Viewer viewer_;
  plat::gfx::Frame frame_;
  bool skeleton_ = false, system_ = false, menu_ = false;
};

TEST_F(MenuLook, EveryButtonWritesItsLabel) {
  const struct {
    const char* frame;
    std::vector<const char*> ids;
  } frames[] = {{"MAIN", {"PLAY", "OPTIONS", "QUIT"}},
                {"OPTIONS", {"SOUND", "BACK", "LEVEL_PREV", "LEVEL_NEXT", "ARCADE", "TIMETRIAL"}}};
  for (const auto& f : frames) {
    SCOPED_TRACE(f.frame);
    Open(f.frame);
    for (const char* id : f.ids) {
      const MenuButton* b = Button(id);
      ASSERT_NE(b, nullptr) << id;
      ASSERT_TRUE(VxMenuRectPlaced(&b->rect)) << id;
      EXPECT_GT(Ink(b), 40) << id;
      // The block around the label is not the ink.
      EXPECT_GT(Distance(Block(b), {0xE0, 0xE0, 0xE0}), 40) << id;
    }
    VxMenuClose();
    menu_ = false;
  }
}

TEST_F(MenuLook, NormalHighlightedPressedAndDisabledLooksDiffer) {
  Open("MAIN");
  MenuButton* play = Button("PLAY");
  MenuButton* quit = Button("QUIT");
  ASSERT_TRUE(play && quit);
  const Rgb normal = Block(play), otherNormal = Block(quit);
  EXPECT_LT(Distance(normal, otherNormal), 8);  // one look for both
  Event(vxMENUEVENT_POINTER_X, Centre(play));
  Steps(1);
  const Rgb highlighted = Block(play);
  Event(vxMENUEVENT_BUTTON0_DOWN, Centre(play));
  Steps(1);
  const Rgb pressed = Block(play);
  VxObjectSend(&quit->base.header, vxMENUMSG_DISABLE, 0, 0);
  Steps(1);
  const Rgb disabled = Block(quit);
  EXPECT_GT(Distance(normal, highlighted), 24);
  EXPECT_GT(Distance(normal, pressed), 24);
  EXPECT_GT(Distance(highlighted, pressed), 24);
  EXPECT_GT(Distance(otherNormal, disabled), 24);
  // Disabling one button dims it alone.
  EXPECT_LT(Distance(Block(Button("OPTIONS")), normal), 8);
}

}  // namespace
