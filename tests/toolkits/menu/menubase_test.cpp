// The widget base: attributes from user data, linking into frames and groups, the four
// appear types on a set clock, the texture-filter switch around the draw.
#include <cmath>
#include <cstring>

#include "engine/toolkits/menu/vxmenu.h"
#include "tests/toolkits/menu/menu_fixture.h"

namespace menutest {
namespace {

using MenuBaseTest = Menus;

// The tests load widgets from world files built in memory, send them messages and read the fields
// that result. SHOW and HIDE note the start time and choose an appear type; a later UPDATE
// compares the engine clock with that time, sets opacity, position or scale, and ends the
// transition. A finished hide also sends ANIM_DONE to the parent. The clock stands still between
// calls, so a step has to set the time before the message that reads it. Widget() installs the
// recording probe as parent, which is how finished hides reach the done list; Load() alone does
// not.
TEST_F(MenuBaseTest, AttributesFromUserData) {
  struct Case {
    std::vector<std::string> lines;
    uint32_t hidden, frameType, groupType, filtered;
  };
  // A frame type without a group type gives the group FADE, so NORMAL yields NONE and FADE. Values
  // match in either case but only as whole words: "offish" is not "off", and the filter stays on.
  const Case cases[] = {
      {{}, 0, vxMENU_APPEAR_NONE, vxMENU_APPEAR_NONE, 1},
      {{"Hidden=on"}, 1, 3, 3, 1},
      {{"Hidden=TRUE"}, 1, 3, 3, 1},
      {{"Hidden=1"}, 1, 3, 3, 1},
      {{"Hidden=no"}, 0, 3, 3, 1},
      {{"AppearTypeFrame=NORMAL"}, 0, vxMENU_APPEAR_NONE, vxMENU_APPEAR_FADE, 1},
      {{"AppearTypeFrame=xright", "AppearTypeGroup=Scale"},
       0,
       vxMENU_APPEAR_SLIDE,
       vxMENU_APPEAR_SCALE,
       1},
      {{"AppearTypeFrame=fade"}, 0, vxMENU_APPEAR_FADE, vxMENU_APPEAR_FADE, 1},
      // The group's type is read only with the frame's.
      {{"AppearTypeGroup=SCALE"}, 0, 3, 3, 1},
      {{"TextureFiltered=off"}, 0, 3, 3, 0},
      {{"TextureFiltered=False"}, 0, 3, 3, 0},
      {{"TextureFiltered=offish"}, 0, 3, 3, 1},
  };
  for (const Case& c : cases) {
    MenuBase* w = Widget(c.lines);
    ASSERT_NE(w, nullptr);
    const std::string what = c.lines.empty() ? "(none)" : c.lines[0];
    EXPECT_EQ(w->Hidden, c.hidden) << what;
    EXPECT_EQ(w->AppearTypeFrame, c.frameType) << what;
    EXPECT_EQ(w->AppearTypeGroup, c.groupType) << what;
    EXPECT_EQ(w->TextureFiltered, c.filtered) << what;
    // No case sets a name, so both hold the placeholder.
    EXPECT_STREQ(w->ID, "EMPTY");
    EXPECT_STREQ(w->ParentID, "EMPTY");
  }
}

TEST_F(MenuBaseTest, NamesSpeedPriorityAndBounds) {
  MenuBase* w = Widget(
      {"ID=PLAY", "ParentID=GRP", "AppearSpeed=2.5", "RenderPriority=77", "PrimarySound=none"});
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->ID, "PLAY");
  EXPECT_STREQ(w->ParentID, "GRP");
  EXPECT_FLOAT_EQ(w->AppearSpeed, 2.5f);
  // The distance is 500 times the speed: 2.5 * 500 = 1250.
  EXPECT_FLOAT_EQ(w->slideDistance, 1250.0f);
  EXPECT_EQ(w->primarySound, nullptr);  // no such menu sound
  VxGeometry* g = reinterpret_cast<VxGeometryFrame*>(w->clump->root->firstChild)->geometry;
  // The priority is not checked on the widget: it has to arrive in the mesh, where drawing takes
  // it from.
  EXPECT_EQ(g->meshes[0].renderPriority, 77u);
  EXPECT_EQ(w->savedModel.changed, 1);
  EXPECT_EQ(VxMenuFindWidget("PLAY"), w);
  EXPECT_EQ(VxMenuFindWidget("NONE"), nullptr);
  // Applying attributes without a speed sets it back to 0.
  VxMenuBaseDesc d{};
  d.mask = vxMENUBASE_HIDDEN;
  d.Hidden = 1;
  ASSERT_EQ(VxMenuBaseSetAttributes(w, &d), 1);
  EXPECT_EQ(w->Hidden, 1u);
  EXPECT_EQ(w->AppearSpeed, 0.0f);
  EXPECT_EQ(w->slideDistance, 0.0f);
}

TEST_F(MenuBaseTest, NoneTypeShowsAfterHalfASecond) {
  MenuBase* w = Widget({});
  ASSERT_NE(w, nullptr);
  At(2000);
  VxObjectSend(&w->header, vxMENUMSG_SHOW, 0, 0);
  EXPECT_EQ(w->state, vxMENU_STATE_APPEARING);
  // 499 ms after the SHOW is one too early; the end is inclusive, at exactly 500.
  At(2499);
  Update(w);
  EXPECT_EQ(w->state, vxMENU_STATE_APPEARING);
  At(2500);
  Update(w);
  EXPECT_EQ(w->state, vxMENU_STATE_SHOWN);
  // SHOW while appearing is ignored: the start time stays.
  VxObjectSend(&w->header, vxMENUMSG_HIDE, 0, 0);
  // This second HIDE comes 100 ms into the disappear and must not restart it. The start stays at
  // 2500, so 3000 is the end.
  At(2600);
  VxObjectSend(&w->header, vxMENUMSG_HIDE, 0, 0);
  EXPECT_EQ(w->stateTime, 2500u);
  At(3000);
  Update(w);
  EXPECT_EQ(w->state, vxMENU_STATE_HIDDEN);
  // The appear that ended at 2500 reported nothing; the one entry comes from the hide.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], w);
  // HIDE of a hidden widget plays a disappear and reports again.
  VxObjectSend(&w->header, vxMENUMSG_HIDE, 0, 0);
  At(3500);
  Update(w);
  EXPECT_EQ(done.size(), 2u);
}

// An appear type outside 0..3 would never end a disappear, and the frame switch or group step
// waiting for its ANIM_DONE would stay pending: the widget keeps the type it had.
TEST_F(MenuBaseTest, AnUnknownAppearTypeCannotLeaveADisappearPending) {
  MenuBase* w = Widget({"AppearTypeFrame=NONE", "AppearTypeGroup=XRIGHT"});
  ASSERT_NE(w, nullptr);
  // The two types are checked separately, and each case starts from what the one before left. The
  // 77 of the last case keeps the NONE that the second case stored, while FADE beside it is
  // accepted.
  const struct {
    uint32_t frame, group;
    uint32_t keptFrame, keptGroup;
  } cases[] = {{4, 9, vxMENU_APPEAR_NONE, vxMENU_APPEAR_SLIDE},
               {0xFFFFFFFFu, vxMENU_APPEAR_NONE, vxMENU_APPEAR_NONE, vxMENU_APPEAR_NONE},
               {vxMENU_APPEAR_FADE, 77, vxMENU_APPEAR_FADE, vxMENU_APPEAR_NONE}};
  uint32_t t = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    VxMenuBaseDesc d{};
    d.mask = vxMENUBASE_APPEAR_TYPES;
    d.AppearTypeFrame = c.frame;
    d.AppearTypeGroup = c.group;
    ASSERT_EQ(VxMenuBaseSetAttributes(w, &d), 1);
    EXPECT_EQ(w->AppearTypeFrame, c.keptFrame);
    EXPECT_EQ(w->AppearTypeGroup, c.keptGroup);
    // Shown, then hidden by the frame and by the group: each disappear ends and reports.
    for (uintptr_t byGroup : {0, 1}) {
      // Set directly instead of through SHOW, so that the round holds one transition and the
      // single report can come only from its hide.
      w->state = vxMENU_STATE_SHOWN;
      done.clear();
      At(t);
      VxObjectSend(&w->header, vxMENUMSG_HIDE, byGroup, 0);
      // Two seconds outlast the half second that these types take, and t moves on so that the next
      // round starts at a later time.
      At(t += 2000);
      Update(w);
      EXPECT_EQ(w->state, vxMENU_STATE_HIDDEN) << byGroup;
      EXPECT_EQ(done.size(), 1u) << byGroup;
    }
  }
}

TEST_F(MenuBaseTest, FadeEndsAtFullOpacityBothWays) {
  MenuBase* w = Widget({"AppearTypeFrame=FADE"});
  ASSERT_NE(w, nullptr);
  At(1000);
  VxObjectSend(&w->header, vxMENUMSG_SHOW, 0, 0);
  // The SHOW itself makes the widget transparent, before any UPDATE has run.
  EXPECT_FLOAT_EQ(Opacity(w), 0.0f);
  At(1250);
  Update(w);
  // Opacity is elapsed time over 500 ms: 250 / 500 = 0.5.
  EXPECT_FLOAT_EQ(Opacity(w), 0.5f);
  At(1500);
  Update(w);
  EXPECT_EQ(w->state, vxMENU_STATE_SHOWN);
  EXPECT_FLOAT_EQ(Opacity(w), 1.0f);
  VxObjectSend(&w->header, vxMENUMSG_HIDE, 0, 0);
  At(1650);
  Update(w);
  // The hide started at 1500, so 150 of 500 ms have passed: 1 - 0.3 = 0.7.
  EXPECT_NEAR(Opacity(w), 0.7f, 1e-5);
  At(2000);
  Update(w);
  EXPECT_EQ(w->state, vxMENU_STATE_HIDDEN);
  // The end of a fade out puts full opacity back; the state alone says that the widget is hidden.
  EXPECT_FLOAT_EQ(Opacity(w), 1.0f);
  EXPECT_EQ(done.size(), 1u);
}

TEST_F(MenuBaseTest, SlideMovesAlongXAndComesBack) {
  // Loaded without Widget(), which takes no position: the slide has to be measured from a place
  // other than the origin.
  std::vector<MenuBase*> ws = Load(
      {datakit::MenuWidget("MenuBase", {"AppearTypeFrame=XRIGHT", "AppearSpeed=0.2"}, {5, 2, 3})});
  ASSERT_EQ(ws.size(), 1u);
  MenuBase* w = ws[0];
  EXPECT_FLOAT_EQ(w->slideDistance, 100.0f);
  At(1000);
  VxObjectSend(&w->header, vxMENUMSG_SHOW, 0, 0);
  // The start lies one slide distance to the right: 5 + 100. Half the time leaves half the way, 5
  // + 50 = 55.
  EXPECT_FLOAT_EQ(w->clump->root->model.pos.x, 105.0f);
  At(1250);
  Update(w);
  EXPECT_FLOAT_EQ(w->clump->root->model.pos.x, 55.0f);
  EXPECT_FLOAT_EQ(w->clump->root->model.pos.y, 2.0f);
  At(1500);
  Update(w);
  EXPECT_EQ(w->state, vxMENU_STATE_SHOWN);
  EXPECT_FLOAT_EQ(w->clump->root->model.pos.x, 5.0f);
  VxObjectSend(&w->header, vxMENUMSG_HIDE, 0, 0);
  At(1600);
  Update(w);
  // The hide leaves on the side the widget came from: 100 of 500 ms make 20 of the 100 units, so 5
  // + 20.
  EXPECT_FLOAT_EQ(w->clump->root->model.pos.x, 25.0f);
}

TEST_F(MenuBaseTest, ScaleRunsAtItsSpeedAndNeverEndsWithoutOne) {
  MenuBase* w = Widget({"AppearTypeFrame=SCALE", "AppearSpeed=1"});
  ASSERT_NE(w, nullptr);
  At(1000);
  VxObjectSend(&w->header, vxMENUMSG_SHOW, 0, 0);
  // The scale starts at 0.01 instead of 0.
  EXPECT_FLOAT_EQ(w->clump->root->model.right.x, 0.01f);
  At(1500);
  Update(w);
  // The scale is seconds times speed: 0.5 s * 1. It has no fixed half second as the other types
  // do, and depth keeps its size.
  EXPECT_FLOAT_EQ(w->clump->root->model.right.x, 0.5f);
  EXPECT_FLOAT_EQ(w->clump->root->model.at.z, 1.0f);
  At(2000);
  Update(w);
  EXPECT_EQ(w->state, vxMENU_STATE_SHOWN);
  EXPECT_FLOAT_EQ(w->clump->root->model.right.x, 1.0f);
  VxObjectSend(&w->header, vxMENUMSG_HIDE, 0, 0);
  At(2980);  // scale 0.02
  Update(w);
  EXPECT_EQ(w->state, vxMENU_STATE_DISAPPEARING);
  EXPECT_NEAR(w->clump->root->model.right.x, 0.02f, 1e-5);
  // The scale would now be 1 - 0.995 = 0.005, below the 0.01 that a show starts from, and the hide
  // ends.
  At(2995);
  Update(w);
  EXPECT_EQ(w->state, vxMENU_STATE_HIDDEN);
  EXPECT_EQ(done.size(), 1u);

  MenuBase* still = Widget({"AppearTypeFrame=SCALE"});
  ASSERT_NE(still, nullptr);
  VxObjectSend(&still->header, vxMENUMSG_SHOW, 0, 0);
  // With speed 0 the scale gains nothing however long the wait, so it stays at its start value and
  // the state never changes.
  At(100000);
  Update(still);
  EXPECT_EQ(still->state, vxMENU_STATE_APPEARING);
  EXPECT_FLOAT_EQ(still->clump->root->model.right.x, 0.01f);
}

TEST_F(MenuBaseTest, GroupTypeIsUsedWhenAsked) {
  MenuBase* w = Widget({"AppearTypeFrame=NO", "AppearTypeGroup=FADE"});
  ASSERT_NE(w, nullptr);
  // The first message argument picks the type: nonzero takes the group's, 0 the frame's. The HIDE
  // that follows is accepted although the widget is still appearing.
  VxObjectSend(&w->header, vxMENUMSG_SHOW, 1, 0);
  EXPECT_EQ(w->appearType, vxMENU_APPEAR_FADE);
  VxObjectSend(&w->header, vxMENUMSG_HIDE, 0, 0);
  EXPECT_EQ(w->appearType, vxMENU_APPEAR_NONE);
}

TEST_F(MenuBaseTest, LinkJoinsFrameOrTheGroupOfThatName) {
  MenuFrame* frame = nullptr;
  frame = reinterpret_cast<MenuFrame*>(VxObjectCreate(g_probeType, 0, 0));
  ASSERT_NE(frame, nullptr);
  // The probe type is registered with the size of a MenuFrame, so the cast holds, but its handler
  // sets up no list. LINK inserts into this one, so it must be made valid first.
  VxObjectListInit(&frame->members);
  std::strcpy(frame->base.ID, "MAIN");
  // The first two widgets share the ID "G" and only the second is a group. A lookup that took the
  // first match would hang A under a plain widget.
  std::vector<uint8_t> bytes = datakit::MenuFrameWorld(
      {datakit::MenuWidget("MenuBase", {"ID=G"}), datakit::MenuWidget("MenuGroup", {"ID=G"}),
       datakit::MenuWidget("MenuBase", {"ID=A", "ParentID=G"}),
       datakit::MenuWidget("MenuBase", {"ID=B", "ParentID=NOWHERE"}),
       datakit::MenuWidget("MenuBase", {"ID=C"})});
  VxStreamMemory m{bytes.data(), uint32_t(bytes.size())};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
  VxMenuLoadListBegin(frame);
  ASSERT_EQ(VxSkeletonLoadWorldStream(s, 0), 1);
  VxStreamClose(s, nullptr);
  ASSERT_EQ(VxMenuLoadListCount(), 5u);
  // Linking waits until the whole file is loaded, so the group a ParentID names already exists.
  for (uint32_t i = 0; i < VxMenuLoadListCount(); ++i)
    VxObjectSend(&VxMenuLoadListGet(i)->header, vxMENUMSG_LINK, 0, 0);
  MenuBase* notGroup = VxMenuLoadListGet(0);
  auto* group = reinterpret_cast<MenuGroup*>(VxMenuLoadListGet(1));
  MenuBase* a = VxMenuLoadListGet(2);
  MenuBase* b = VxMenuLoadListGet(3);
  MenuBase* c = VxMenuLoadListGet(4);
  VxMenuLoadListEnd();
  EXPECT_EQ(a->parent, &group->bar.base);
  EXPECT_EQ(group->members.next, &a->sibling);
  EXPECT_EQ(c->parent, &frame->base);
  // C named no parent, so LINK writes the frame's ID into it.
  EXPECT_STREQ(c->ParentID, "MAIN");
  EXPECT_EQ(notGroup->parent, &frame->base);
  // A parent that is no group in the frame: the widget stays with its frame.
  EXPECT_EQ(b->parent, &frame->base);
  // Newest linked first.
  EXPECT_EQ(frame->members.next, &c->sibling);
  EXPECT_EQ(frame->members.next->next, &b->sibling);
  // A destroyed widget leaves its parent's list.
  VxObjectDestroy(&a->header);
  // The list is a ring: when it is empty, its head points to itself.
  EXPECT_EQ(group->members.next, &group->members);
}

}  // namespace
}  // namespace menutest
