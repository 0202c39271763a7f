// Menu text boxes on a 640 x 480 display with the demo menu open: the scales relative to an
// 800 x 600 screen, and the draw that writes the callback's text with the menu font.
#include <algorithm>
#include <cstring>

#include "engine/core/vxtimer.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "engine/toolkits/menu/vxmenutext.h"
#include "platform/input.h"
#include "platform/window.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/menuwriters.h"

namespace {

const char* gAnswer = "";
const char* Answer(MenuTextBox*, uint32_t, uint32_t) { return gAnswer; }

uint32_t Letters() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < vx25TEXT_BATCHES; ++i)
    if (const VxImmMesh* m = Vx25TextGetBatch(i)) n += m->vertexCount;
  return n;
}

class MenuTextDraw : public rendertest::Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    setenv("BRX2_HOME", dir_.c_str(), 1);
    plat::InputScriptReset();
    ASSERT_EQ(VxInputSystemOpen(nullptr, nullptr), 1);
    ASSERT_EQ(VxMenuSystemOpen(), 1);
  }
  void CloseToolkits() override {
    VxMenuClose();
    VxObjectDestroyAll();
    VxInputSystemClose();
    plat::InputScriptReset();
    VxMenuSystemClose();
    unsetenv("BRX2_HOME");
  }
  void RegisterDrivers() override {
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(rendertest::FillScreen640Driver), 1);
  }
  MenuTextBox* Box(const std::vector<std::string>& lines) {
    std::vector<uint8_t> bytes =
        datakit::MenuFrameWorld({datakit::MenuWidget("MenuTextBox", lines, {0, 0, 10})});
    VxStreamMemory m{bytes.data(), uint32_t(bytes.size())};
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
    if (!s) return nullptr;
    VxMenuLoadListBegin(nullptr);
    const int ok = VxSkeletonLoadWorldStream(s, 0);
    VxStreamClose(s, nullptr);
    MenuBase* w = ok == 1 && VxMenuLoadListCount() == 1 ? VxMenuLoadListGet(0) : nullptr;
    VxMenuLoadListEnd();
    return reinterpret_cast<MenuTextBox*>(w);
  }
};

TEST_F(MenuTextDraw, ScalesFollowTheDisplayAndTheCallbackTextIsWritten) {
  ASSERT_TRUE(datakit::WriteDemoMenuFolder(dir_ + "/" + datakit::kDemoMenuFolder));
  plat::PathCacheClear();
  const std::string folder = plat::SystemToEnginePath(dir_ + "/" + datakit::kDemoMenuFolder);
  VxMenuOpenParams p{};
  ASSERT_EQ(VxMenuOpen(folder.c_str(), &p, nullptr), 1);

  MenuTextBox* t = Box({"Message=AB", "ScaleX=1.0", "ScaleY=2.0"});
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->scaleX, 0.8f);
  EXPECT_NEAR(t->scaleY, 1.6f, 1e-5f);
  VxMenuTextBoxDesc d{};
  d.mask = vxMENUTEXT_SCALE;
  d.scaleX = 0.5f;
  d.scaleY = 1.0f;
  VxObjectSend(&t->base.header, vxMENUMSG_SET_TEXT, reinterpret_cast<uintptr_t>(&d), 0);
  EXPECT_FLOAT_EQ(t->scaleX, 0.4f);
  EXPECT_NEAR(t->scaleY, 0.8f, 1e-5f);

  // The camera's view is made by the menu's first draw; the box stands in front of it.
  ASSERT_EQ(VxMenuRender(), 1);
  ASSERT_EQ(VxMenuTextBoxDraw(t), 1);
  const uint32_t own = Letters();
  EXPECT_GT(own, 0u);
  gAnswer = "ABAB";
  d.mask = vxMENUTEXT_CALLBACK;
  d.callback = Answer;
  VxObjectSend(&t->base.header, vxMENUMSG_SET_TEXT, reinterpret_cast<uintptr_t>(&d), 0);
  VxMenuTextBoxSetText(&t->base, "A");
  ASSERT_EQ(VxMenuTextBoxDraw(t), 1);
  EXPECT_EQ(Letters(), own * 2);  // the callback's four letters, not the one of the text
  // Without text nothing is written.
  d.callback = nullptr;
  VxObjectSend(&t->base.header, vxMENUMSG_SET_TEXT, reinterpret_cast<uintptr_t>(&d), 0);
  VxMenuTextBoxSetText(&t->base, nullptr);
  EXPECT_EQ(VxMenuTextBoxDraw(t), 0);
  VxObjectDestroy(&t->base.header);
}

// The text stands at the projected centre of the clump's box as it is now: a box sliding in
// brings its text (and an input box its caret) with it.
TEST_F(MenuTextDraw, ASlidingBoxTakesItsTextWithIt) {
  ASSERT_TRUE(datakit::WriteDemoMenuFolder(dir_ + "/" + datakit::kDemoMenuFolder));
  plat::PathCacheClear();
  const std::string folder = plat::SystemToEnginePath(dir_ + "/" + datakit::kDemoMenuFolder);
  VxMenuOpenParams p{};
  ASSERT_EQ(VxMenuOpen(folder.c_str(), &p, nullptr), 1);
  MenuTextBox* t = Box({"Message=AB", "AppearTypeFrame=XRIGHT", "AppearSpeed=0.004"});
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(VxMenuRender(), 1);
  // Left edge of the letters drawn, and the projected centre of the clump's box now.
  auto firstLetter = [&] {
    EXPECT_EQ(VxMenuTextBoxDraw(t), 1);
    float x = 1e9f;
    for (uint32_t i = 0; i < vx25TEXT_BATCHES; ++i)
      if (const VxImmMesh* m = Vx25TextGetBatch(i))
        for (uint32_t k = 0; k < m->vertexCount; ++k) x = std::min(x, m->positions[k].x);
    return x;
  };
  auto centre = [&] {
    const VxBoundingVolume& b = t->base.clump->bounds;
    VxVector c{(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f,
               (b.min.z + b.max.z) * 0.5f};
    VxMenuPoint q{};
    EXPECT_EQ(VxMenuProjectPoint(&c, &q), 1);
    return float(q.x);
  };
  VxTimerSetTime(20000);
  VxObjectSend(&t->base.header, vxMENUMSG_SHOW, 0, 0);  // starts 2 units to the right
  const float x0 = firstLetter(), c0 = centre();
  VxTimerSetTime(20250);
  VxObjectSend(&t->base.header, vxOBJMSG_UPDATE, 0, 0);  // half way
  const float x1 = firstLetter(), c1 = centre();
  VxTimerSetTime(21000);
  VxObjectSend(&t->base.header, vxOBJMSG_UPDATE, 0, 0);  // in place
  const float x2 = firstLetter(), c2 = centre();
  EXPECT_EQ(t->base.state, vxMENU_STATE_SHOWN);
  EXPECT_GT(c0 - c2, 10.0f);
  EXPECT_NEAR(x0 - x2, c0 - c2, 1.0f);
  EXPECT_NEAR(x1 - x2, c1 - c2, 1.0f);
  VxObjectDestroy(&t->base.header);
}

}  // namespace
