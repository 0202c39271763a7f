// Menu groups, scroll bars and controls, triggers and flash buttons: joining and item names,
// routing to the controls and members, LIST steps that wait for the old item's disappear,
// selection and the trigger's target, the group's record in "menu.bin", flashing, and the
// bounds of the item table.
#include <cstring>

#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenubutton.h"
#include "engine/toolkits/menu/vxmenugroup.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "platform/log.h"
#include "tests/toolkits/menu/menu_fixture.h"
#include "tools/datakit/demowriters.h"

namespace menutest {
namespace {

// Counting classes: they note the messages they receive and pass them on.
struct Noted {
  // The ID is copied when the message arrives, so a note can still be read after its widget has
  // been destroyed with the frame.
  std::string id;
  uint32_t message;
};
// Points at the running test's list. Class handlers are plain functions without a context
// argument, so the fixture hands its list over through this global; null means that nothing is
// noted.
std::vector<Noted>* gNoted = nullptr;
// Written by VxMenuRegisterClass in OpenMenus. The scenes pick these classes by their text names,
// so the tests never read the numbers.
uint32_t gCountControl = 0, gCountMember = 0, gCountTrigger = 0;
// The cast relies on the three registered classes deriving from MenuBase, directly or through
// ScrControl and MenuTrigger. Creation is left out of the notes.
uint32_t CountHandler(VxObject* o, uint32_t message, uintptr_t, uintptr_t) {
  if (gNoted && message != vxOBJMSG_CREATE)
    gNoted->push_back({reinterpret_cast<MenuBase*>(o)->ID, message});
  return 1;
}

// The IDs of the widgets whose command reached the callback, in firing order; null outside a test.
std::vector<std::string>* gFired = nullptr;
void OnCommand(MenuBase* w, const VxMenuEvent*, VxMenuCommand*) {
  if (gFired) gFired->push_back(w->ID);
}

// The walk is over objects in general, so the type test keeps the post-load message to the menu
// widgets.
uint32_t PostLoad(VxObject* o, void*) {
  if (VxObjectIsOfType(o, VxMenuBaseGetType())) VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0);
  return 2;
}

// Builds one scene widget with its ID line first and the further lines after it: W("MenuBase",
// "A", {"ParentID=G"}) has the lines "ID=A" and "ParentID=G". All widgets share the same
// coordinates, which is why the tests that use the pointer set the button rectangles by hand.
datakit::WorldObjectData W(const std::string& type, const std::string& id,
                           const std::vector<std::string>& more = {},
                           const std::string& material = "menu") {
  std::vector<std::string> lines{"ID=" + id};
  lines.insert(lines.end(), more.begin(), more.end());
  return datakit::MenuWidget(type, lines, {0, 0, 0}, material);
}

// Loads small scenes as the frame MAIN, sends messages and input straight to them and reads the
// widgets' fields back. A test calls Frame, then VxMenuGoToFrame before it uses StepAt or Input,
// since those two reach shown frames only. VxMenuFramesSave writes "menu.bin" and removes the
// widgets, so it has to come between two Frame calls in one test, and pointers found earlier are
// dead after it.
class MenuGroupTest : public Menus {
 protected:
  // The chain stops at the first failure and then returns 0. The classes are registered once the
  // system is open and before any scene names them.
  int OpenMenus() override {
    return VxMenuSystemOpen() &&
           VxMenuRegisterClass(&gCountControl, CountHandler, sizeof(ScrControl),
                               VxMenuScrControlGetType(), "CountControl") &&
           VxMenuRegisterClass(&gCountMember, CountHandler, sizeof(MenuBase), VxMenuBaseGetType(),
                               "CountMember") &&
           VxMenuRegisterClass(&gCountTrigger, CountHandler, sizeof(MenuTrigger),
                               VxMenuTriggerGetType(), "CountTrigger");
  }
  // The save comes first, because it takes the widgets away while their classes and the menu
  // system still exist.
  void CloseMenus() override {
    VxMenuFramesSave();
    VxMenuSetCommandCallback(nullptr);
    VxMenuSystemClose();
  }
  // The images share the base name "btn" that Frame gives to the scene, and each has its own grey
  // levels.
  void SetUp() override {
    Menus::SetUp();
    gNoted = &noted;
    gFired = &fired;
    VxMenuSetCommandCallback(OnCommand);
    Put("btn.bmp", datakit::CheckerBmp(8, 2, 0x101010, 0x202020));
    Put("btn!.bmp", datakit::CheckerBmp(8, 2, 0x303030, 0x404040));
    Put("btn#.bmp", datakit::CheckerBmp(8, 2, 0x505050, 0x606060));
  }
  // The globals are cleared only after the base teardown, so a message sent during it still lands
  // in a live list. Clearing them then keeps the next test from writing into a destroyed fixture.
  void TearDown() override {
    Menus::TearDown();
    gNoted = nullptr;
    gFired = nullptr;
  }
  // The frame MAIN of the widgets, loaded with the cache and post-loaded, as an open does.
  int Frame(const std::vector<datakit::WorldObjectData>& widgets) {
    // The scene and the table that names it are written anew for each call. A result of -1 means
    // the table did not load; otherwise the result is that of VxMenuFramesLoad, and the widgets
    // are post-loaded only when it is 1. A "menu.bin" left by an earlier save is read as well, so
    // a group's current item can carry over from one call to the next.
    Put("main_scene.ob", datakit::MenuFrameWorld(widgets, "btn"));
    Put("frames.csv", datakit::MenuFramesCsv({{"MAIN", "main_scene"}}));
    if (VxTableLoadFile(EnginePath("frames.csv").c_str()) != 2) return -1;
    const int ok = VxMenuFramesLoad(EnginePath().c_str(), nullptr);
    VxTableListDestroyAll();
    if (ok == 1) VxObjectForAll(PostLoad, nullptr);
    return ok;
  }
  // The cast is unchecked: the ID has to name a group. An unknown ID gives null.
  static MenuGroup* Group(const char* id) {
    return reinterpret_cast<MenuGroup*>(VxMenuFindWidget(id));
  }
  static MenuButton* Button(const char* id) {
    return reinterpret_cast<MenuButton*>(VxMenuFindWidget(id));
  }
  static void Send(MenuGroup* g, uint32_t message, uintptr_t a = 0) {
    VxObjectSend(&g->bar.base.header, message, a, 0);
  }
  // Every member of the group with that ID.
  static std::vector<MenuBase*> Item(MenuGroup* g, const char* id) {
    // The visitor is a plain function with two integer arguments, so the address of the result
    // list travels in the first one. Its return of 1 lets the walk go on to the next match. No
    // match gives an empty list, so callers that take element 0 must name an existing item.
    std::vector<MenuBase*> out;
    VxMenuGroupForEachItem(
        g, id,
        [](MenuBase* w, uintptr_t a, uintptr_t) {
          reinterpret_cast<std::vector<MenuBase*>*>(a)->push_back(w);
          return 1;
        },
        reinterpret_cast<uintptr_t>(&out), 0);
    return out;
  }
  // One menu step's update at the time.
  static void StepAt(uint32_t t) {
    // The time is absolute, not a step length, and it is set before the update because the
    // animations and flashes are measured against it.
    VxTimerSetTime(t);
    VxMenuSendToShown(vxOBJMSG_UPDATE, 0, 0);
  }
  // An input event to the shown frames; the command it filled.
  static VxMenuCommand Input(uint32_t id, int32_t x, int32_t y) {
    // The command starts zeroed, so a CommandType of 0 afterwards means that no widget filled it.
    VxMenuEvent e{id, x, y};
    VxMenuCommand c{};
    VxMenuSendToShown(vxMENUMSG_INPUT, reinterpret_cast<uintptr_t>(&e),
                      reinterpret_cast<uintptr_t>(&c));
    return c;
  }
  // Widgets that share an ID are counted together.
  uint32_t Count(const std::string& id, uint32_t message) const {
    uint32_t n = 0;
    for (const Noted& x : noted) n += x.id == id && x.message == message;
    return n;
  }
  // The material that the button's first mesh carries now, to be compared with the entries of its
  // materials table. No pointer is tested on the way, so the button must have a clump with a
  // geometry frame.
  static VxMaterial* Mesh(MenuButton* b) {
    return reinterpret_cast<VxGeometryFrame*>(b->base.clump->root->firstChild)
        ->geometry->meshes[0]
        .material;
  }
  // Joins the stored form of the names in order, which is the layout expected in "menu.bin".
  static std::vector<uint8_t> Names(const std::vector<std::string>& names) {
    std::vector<uint8_t> out;
    for (const auto& n : names) {
      auto b = datakit::MenuStoredName(n);
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }
  // A missing file and an empty one both give an empty list. The character is read as an int so
  // that a byte of 255 is not mistaken for the end of the file.
  std::vector<uint8_t> Cache() const {
    std::vector<uint8_t> out;
    FILE* f = std::fopen((dir_ + "/menu.bin").c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
  }

  std::vector<Noted> noted;
  std::vector<std::string> fired;
};

// Five members with three distinct IDs must give three items. The three widgets named A then
// appear, disappear and step as one.
TEST_F(MenuGroupTest, MembersJoinAndSharedIdsFormOneItem) {
  ASSERT_EQ(Frame({W("MenuGroup", "G", {"GroupType=LIST"}), W("MenuBase", "A", {"ParentID=G"}),
                   W("MenuBase", "A", {"ParentID=G"}), W("MenuBase", "A", {"ParentID=G"}),
                   W("MenuBase", "B", {"ParentID=G"}), W("MenuBase", "C", {"ParentID=G"}),
                   W("MenuGroup", "PLAIN"), W("MenuGroup", "T", {"GroupType=TRIGGER"}),
                   W("MenuGroup", "F", {"GroupType=FREE_TRIGGER"}),
                   W("MenuGroup", "L", {"GroupType=list"})}),
            1);
  MenuGroup* g = Group("G");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->groupType, vxMENUGROUP_LIST);
  EXPECT_EQ(Group("PLAIN")->groupType, vxMENUGROUP_PLAIN);
  EXPECT_EQ(Group("T")->groupType, vxMENUGROUP_TRIGGER);
  EXPECT_EQ(Group("F")->groupType, vxMENUGROUP_FREE_TRIGGER);
  EXPECT_EQ(Group("L")->groupType, vxMENUGROUP_PLAIN);  // the text is exact
  // The names stand in the order in which the scene first uses them; the repeated A adds members
  // but no further name.
  ASSERT_EQ(g->itemCount, 3u);
  EXPECT_STREQ(g->itemNames[0], "A");
  EXPECT_STREQ(g->itemNames[1], "B");
  EXPECT_STREQ(g->itemNames[2], "C");
  EXPECT_EQ(g->currentItem, 0);
  const std::vector<MenuBase*> a = Item(g, "A");
  ASSERT_EQ(a.size(), 3u);
  for (MenuBase* m : a) EXPECT_EQ(m->parent, &g->bar.base);

  // The frame shows the current item only; NEXT hides all three and steps once.
  ASSERT_EQ(VxMenuGoToFrame("MAIN", 1), 1);
  for (MenuBase* m : a) EXPECT_EQ(m->state, vxMENU_STATE_APPEARING);
  EXPECT_EQ(Item(g, "B")[0]->state, vxMENU_STATE_HIDDEN);
  // The disappear started by the next message is timed from here, so it ends at 1500 + 500 = 2000.
  StepAt(1500);
  Send(g, vxMENUMSG_GROUP_NEXT);
  for (MenuBase* m : a) EXPECT_EQ(m->state, vxMENU_STATE_DISAPPEARING);
  StepAt(2000);  // each of the three reports the end of its disappear
  for (MenuBase* m : a) EXPECT_EQ(m->state, vxMENU_STATE_HIDDEN);
  // The value also proves that the three reports made a single step: one step per report would go
  // from 0 to 1 to 2 and wrap back to 0.
  EXPECT_EQ(g->currentItem, 1);
  EXPECT_EQ(g->bar.base.stepPending, 0u);
  EXPECT_EQ(Item(g, "B")[0]->state, vxMENU_STATE_APPEARING);
  EXPECT_EQ(Item(g, "C")[0]->state, vxMENU_STATE_HIDDEN);
}

// Each case forces its own start state and follows one step from the request to its end. A
// disappear takes 500, so the group must still be on the old item at t + 499 and on the new one at
// t + 500.
TEST_F(MenuGroupTest, ListStepsWrapAndWaitForTheDisappear) {
  ASSERT_EQ(Frame({W("MenuGroup", "G", {"GroupType=LIST"}), W("MenuBase", "A", {"ParentID=G"}),
                   W("MenuBase", "B", {"ParentID=G"}), W("MenuBase", "C", {"ParentID=G"})}),
            1);
  MenuGroup* g = Group("G");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(VxMenuGoToFrame("MAIN", 1), 1);
  struct Case {
    int32_t from;
    uint32_t message;
    int32_t to;
  };
  // With three items, next from 2 wraps to 0 and previous from 0 wraps to 2; the other two cases
  // don't wrap.
  const Case cases[] = {
      {0, vxMENUMSG_GROUP_NEXT, 1},
      {2, vxMENUMSG_GROUP_NEXT, 0},
      {0, vxMENUMSG_GROUP_PREV, 2},
      {1, vxMENUMSG_GROUP_PREV, 0},
  };
  uint32_t t = 10000;
  for (const Case& c : cases) {
    const std::string what =
        std::to_string(c.from) + (c.message == vxMENUMSG_GROUP_NEXT ? " next" : " prev");
    // The item and the states are set directly, so no case depends on how far the one before it
    // got.
    g->currentItem = c.from;
    for (const char* id : {"A", "B", "C"}) Item(g, id)[0]->state = vxMENU_STATE_HIDDEN;
    MenuBase* from = Item(g, g->itemNames[c.from])[0];
    MenuBase* to = Item(g, g->itemNames[c.to])[0];
    from->state = vxMENU_STATE_SHOWN;
    // Fixes the time from which the disappear counts: in the first case it starts at 10000 and
    // ends at 10500.
    StepAt(t);
    Send(g, c.message);
    EXPECT_EQ(from->state, vxMENU_STATE_DISAPPEARING) << what;
    EXPECT_EQ(g->bar.base.stepPending, 1u) << what;
    // While the step waits, further steps do nothing.
    Send(g, vxMENUMSG_GROUP_NEXT);
    Send(g, vxMENUMSG_GROUP_PREV);
    // The first request is kept. Had a later one replaced it, the item reached at t + 500 would be
    // wrong for some of the cases.
    EXPECT_EQ(g->bar.base.stepMessage, c.message) << what;
    StepAt(t + 499);
    EXPECT_EQ(g->currentItem, c.from) << what;
    EXPECT_EQ(to->state, vxMENU_STATE_HIDDEN) << what;
    StepAt(t + 500);
    EXPECT_EQ(from->state, vxMENU_STATE_HIDDEN) << what;
    EXPECT_EQ(g->currentItem, c.to) << what;
    EXPECT_EQ(to->state, vxMENU_STATE_APPEARING) << what;
    EXPECT_EQ(g->bar.base.stepPending, 0u) << what;
    // A later report finds no step.
    Send(g, vxMENUMSG_ANIM_DONE);
    EXPECT_EQ(g->currentItem, c.to) << what;
    t += 10000;
  }
}

// A control in a group gets rendering, show, hide, neighbour search and update messages twice, but
// input, press and release once. Members are chosen by the group type: a LIST passes the first
// five and input to the current item only, while press and release reach both items.
TEST_F(MenuGroupTest, RoutingAndTheControlsTwice) {
  // Per group type: how often a control, a member of the current item and another member
  // receive a message sent to the group.
  struct Case {
    const char* type;
    uint32_t message;
    uint32_t control, current, other;
  };
  const Case cases[] = {
      {"LIST", vxOBJMSG_RENDER, 2, 1, 0},    {"LIST", vxMENUMSG_SHOW, 2, 1, 0},
      {"LIST", vxMENUMSG_HIDE, 2, 1, 0},     {"LIST", vxMENUMSG_FIND_NEIGHBOUR, 2, 1, 0},
      {"LIST", vxOBJMSG_UPDATE, 2, 1, 0},    {"LIST", vxMENUMSG_INPUT, 1, 1, 0},
      {"LIST", vxMENUMSG_PRESS, 1, 1, 1},    {"LIST", vxMENUMSG_RELEASE, 1, 1, 1},
      {"TRIGGER", vxOBJMSG_RENDER, 2, 1, 1}, {"FREE_TRIGGER", vxMENUMSG_INPUT, 1, 1, 1},
      {"PLAIN", vxOBJMSG_RENDER, 2, 0, 0},   {"PLAIN", vxMENUMSG_SHOW, 2, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.type) + " " + std::to_string(c.message);
    // A is the first member and no test step moves the group, so A is the current item and B the
    // other one in each case.
    ASSERT_EQ(Frame({W("MenuGroup", "G", {std::string("GroupType=") + c.type}),
                     W("CountMember", "A", {"ParentID=G"}), W("CountMember", "B", {"ParentID=G"}),
                     W("CountControl", "K", {"ParentID=G", "ControlType=Next"})}),
              1)
        << what;
    MenuGroup* g = Group("G");
    ASSERT_NE(g, nullptr);
    MenuBase* k = VxMenuFindWidget("K");
    EXPECT_EQ(k->parent, &g->bar.base) << what;
    // A control is linked into the bar's own list of controls and forms no item of the group.
    EXPECT_EQ(g->bar.controls.next, &k->sibling) << what;
    // Loading and post-loading have already sent messages, so the notes start afresh just before
    // the one message that is counted.
    noted.clear();
    // The point lies far from any button, so the input case counts routing without setting off a
    // click.
    VxMenuEvent e{0, -5000, -5000};
    VxMenuNeighbourSearch s{};
    // Input and neighbour search carry a pointer to their own structure in the first argument; the
    // remaining messages get 0.
    const uintptr_t a = c.message == vxMENUMSG_INPUT            ? reinterpret_cast<uintptr_t>(&e)
                        : c.message == vxMENUMSG_FIND_NEIGHBOUR ? reinterpret_cast<uintptr_t>(&s)
                                                                : 0;
    VxMenuCommand command{};
    VxObjectSend(&g->bar.base.header, c.message, a, reinterpret_cast<uintptr_t>(&command));
    EXPECT_EQ(Count("K", c.message), c.control) << what;
    EXPECT_EQ(Count("A", c.message), c.current) << what;
    EXPECT_EQ(Count("B", c.message), c.other) << what;
    ASSERT_EQ(VxMenuFramesSave(), 1);
    EXPECT_EQ(VxMenuFindWidget("K"), nullptr) << "the controls go with their bar";
  }
  // A plain scroll bar sends them once; a control that names no bar joins nothing.
  ASSERT_EQ(Frame({W("ScrBar", "BAR"), W("CountControl", "K", {"ParentID=BAR"}),
                   W("CountControl", "LOST", {"ParentID=NOWHERE"})}),
            1);
  noted.clear();
  VxObjectSend(&VxMenuFindWidget("BAR")->header, vxOBJMSG_RENDER, 0, 0);
  EXPECT_EQ(Count("K", vxOBJMSG_RENDER), 1u);
  // The widget still loads and can be found by its ID, but it has no parent and is linked into no
  // list. The render message to the shown frame therefore passes it by.
  MenuBase* lost = VxMenuFindWidget("LOST");
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->parent, nullptr);
  EXPECT_EQ(lost->sibling.next, nullptr);
  ASSERT_EQ(VxMenuGoToFrame("MAIN", 1), 1);
  noted.clear();
  VxMenuSendToShown(vxOBJMSG_RENDER, 0, 0);
  EXPECT_EQ(Count("LOST", vxOBJMSG_RENDER), 0u);
}

// Controls act on the button's release or on Enter while the pointer is over them, and they act on
// the group, not through the command callback. The three rectangles lie apart, so x = 150, 350 and
// 550 pick N, P and X, and x = 250 hits none.
TEST_F(MenuGroupTest, ControlsStepTheirGroupOnAClickOverThem) {
  ASSERT_EQ(Frame({W("MenuGroup", "G", {"GroupType=LIST"}), W("MenuBase", "A", {"ParentID=G"}),
                   W("MenuBase", "B", {"ParentID=G"}),
                   W("MenuGroupControl", "N", {"ParentID=G", "ControlType=Next"}),
                   W("MenuGroupControl", "P", {"ParentID=G", "ControlType=Prev"}),
                   W("ScrControl", "X", {"ParentID=G", "ControlType=next"})}),
            1);
  MenuGroup* g = Group("G");
  auto* n = reinterpret_cast<ScrControl*>(VxMenuFindWidget("N"));
  auto* p = reinterpret_cast<ScrControl*>(VxMenuFindWidget("P"));
  auto* x = reinterpret_cast<ScrControl*>(VxMenuFindWidget("X"));
  ASSERT_TRUE(g && n && p && x);
  EXPECT_EQ(n->controlType, vxMENUCONTROL_NEXT);
  EXPECT_EQ(p->controlType, vxMENUCONTROL_PREV);
  EXPECT_EQ(x->controlType, vxMENUCONTROL_NONE);  // the text is exact
  EXPECT_EQ(n->button.enabled, 1u);
  // The order is left, top, right, bottom, so the point (150, 120) is inside N.
  n->button.rect = {100, 100, 200, 150};
  p->button.rect = {300, 100, 400, 150};
  x->button.rect = {500, 100, 600, 150};
  ASSERT_EQ(VxMenuGoToFrame("MAIN", 1), 1);
  StepAt(2000);

  // Pressed, moved off (released there), let go elsewhere: no step.
  Input(vxMENUEVENT_POINTER_X, 150, 120);
  EXPECT_EQ(n->button.highlighted, 1u);
  Input(vxMENUEVENT_BUTTON0_DOWN, 150, 120);
  EXPECT_EQ(n->button.pressed, uint32_t(vxMENUBUTTON_PRESSED));
  Input(vxMENUEVENT_POINTER_X, 250, 120);
  // Leaving the rectangle cancels the press, so the button's release at x = 250 finds nothing to
  // complete.
  EXPECT_EQ(n->button.pressed, uint32_t(vxMENUBUTTON_NORMAL));
  Input(vxMENUEVENT_BUTTON0_UP, 250, 120);
  EXPECT_EQ(g->bar.base.stepPending, 0u);
  // A control without a type steps nothing.
  Input(vxMENUEVENT_POINTER_X, 550, 120);
  Input(vxMENUEVENT_ENTER, 550, 120);
  EXPECT_EQ(g->bar.base.stepPending, 0u);

  // A click over Next steps; a second one while the step waits does nothing.
  Input(vxMENUEVENT_POINTER_X, 150, 120);
  Input(vxMENUEVENT_BUTTON0_DOWN, 150, 120);
  // The step is requested on the release, and the control leaves the command empty.
  const VxMenuCommand c = Input(vxMENUEVENT_BUTTON0_UP, 150, 120);
  EXPECT_EQ(c.CommandType, 0u);
  EXPECT_EQ(n->button.pressed, uint32_t(vxMENUBUTTON_NORMAL));
  EXPECT_EQ(g->bar.base.stepPending, 1u);
  EXPECT_EQ(g->bar.base.stepMessage, vxMENUMSG_GROUP_NEXT);
  Input(vxMENUEVENT_BUTTON0_DOWN, 150, 120);
  Input(vxMENUEVENT_BUTTON0_UP, 150, 120);
  // The disappear began at 2000 and ends here. With two items a second step would have wrapped
  // back to 0, so item 1 shows that the second click was dropped.
  StepAt(2500);
  EXPECT_EQ(g->currentItem, 1);
  EXPECT_EQ(g->bar.base.stepPending, 0u);
  // Enter over Prev steps back.
  Input(vxMENUEVENT_POINTER_X, 350, 120);
  // Enter needs no press before it, only the pointer over the control.
  Input(vxMENUEVENT_ENTER, 350, 120);
  EXPECT_EQ(g->bar.base.stepMessage, vxMENUMSG_GROUP_PREV);
  StepAt(3000);
  EXPECT_EQ(g->currentItem, 0);
  EXPECT_TRUE(fired.empty());
}

// What counts is the number of distinct IDs, not of members: two widgets named A are one item, so
// there is nowhere to step.
TEST_F(MenuGroupTest, OneItemGroupsIgnoreStepsAndDisableTheirControls) {
  struct Case {
    const char* what;
    std::vector<datakit::WorldObjectData> members;
    // Serves both as the expected enabled flag of the controls and as the expected pending flag
    // after a step request, since both are 1 exactly when the group can step.
    uint32_t enabled;
  };
  const Case cases[] = {
      {"no item", {}, 0},
      {"one item of two members",
       {W("MenuBase", "A", {"ParentID=G"}), W("MenuBase", "A", {"ParentID=G"})},
       0},
      {"two items", {W("MenuBase", "A", {"ParentID=G"}), W("MenuBase", "B", {"ParentID=G"})}, 1},
  };
  for (const Case& c : cases) {
    // The controls stand ahead of the members in the scene, so their enabled state must follow
    // from the full set of items and not from those joined so far.
    std::vector<datakit::WorldObjectData> ws{
        W("MenuGroup", "G", {"GroupType=LIST"}),
        W("MenuGroupControl", "N", {"ParentID=G", "ControlType=Next"}),
        W("MenuGroupControl", "P", {"ParentID=G", "ControlType=Prev"})};
    ws.insert(ws.end(), c.members.begin(), c.members.end());
    ASSERT_EQ(Frame(ws), 1) << c.what;
    MenuGroup* g = Group("G");
    EXPECT_EQ(Button("N")->enabled, c.enabled) << c.what;
    EXPECT_EQ(Button("P")->enabled, c.enabled) << c.what;
    ASSERT_EQ(VxMenuGoToFrame("MAIN", 1), 1);
    uint32_t t = 5000;
    StepAt(t);
    // Each request gets 1000 to finish, twice the length of a disappear. With two items the pair
    // goes from 0 to 1 and back to 0.
    for (uint32_t m : {vxMENUMSG_GROUP_NEXT, vxMENUMSG_GROUP_PREV}) {
      Send(g, m);
      EXPECT_EQ(g->bar.base.stepPending, c.enabled) << c.what;
      StepAt(t += 1000);
      EXPECT_EQ(g->bar.base.stepPending, 0u) << c.what;
    }
    // Even an enabled, highlighted control steps nothing while the group can't step.
    MenuButton* n = Button("N");
    // Enabling the control by hand takes away its own guard, so in the one-item cases the pending
    // flag stays 0 only if the group itself refuses the step. With two items the same Enter does
    // start one.
    VxObjectSend(&n->base.header, vxMENUMSG_ENABLE, 0, 0);
    n->rect = {100, 100, 200, 150};
    Input(vxMENUEVENT_POINTER_X, 150, 120);
    Input(vxMENUEVENT_ENTER, 150, 120);
    EXPECT_EQ(g->bar.base.stepPending, c.enabled) << c.what;
    ASSERT_EQ(VxMenuFramesSave(), 1);
  }
}

// T1 enables the button X when it is selected and T2 disables it, so the enabled flag of X shows
// which trigger applied its target last. T3 names a missing target, and LONE has no group.
TEST_F(MenuGroupTest, TriggersSelectThemselvesAndApplyTheirTarget) {
  ASSERT_EQ(
      Frame({W("MenuGroup", "G", {"GroupType=TRIGGER"}),
             W("CountTrigger", "T1", {"ParentID=G", "ButtonID=X", "CommandType=MENU_CALLBACK"}),
             W("CountTrigger", "T2", {"ParentID=G", "ButtonID=X", "EnableOnPress=FALSE"}),
             W("MenuTrigger", "T3", {"ParentID=G", "ButtonID=NOWHERE", "EnableOnPress=NO"}),
             W("MenuButton", "X"),
             W("MenuTrigger", "LONE", {"ButtonID=X", "EnableOnPress=FALSE"})}),
      1);
  MenuGroup* g = Group("G");
  auto* t1 = reinterpret_cast<MenuTrigger*>(VxMenuFindWidget("T1"));
  auto* t2 = reinterpret_cast<MenuTrigger*>(VxMenuFindWidget("T2"));
  auto* t3 = reinterpret_cast<MenuTrigger*>(VxMenuFindWidget("T3"));
  auto* lone = reinterpret_cast<MenuTrigger*>(VxMenuFindWidget("LONE"));
  MenuButton* x = Button("X");
  ASSERT_TRUE(g && t1 && t2 && t3 && lone && x);
  // T1 has no EnableOnPress line, so this is the default. The texts "FALSE" and "NO" both give 0.
  EXPECT_EQ(t1->EnableOnPress, 1u);
  EXPECT_EQ(t2->EnableOnPress, 0u);
  EXPECT_EQ(t3->EnableOnPress, 0u);
  EXPECT_STREQ(t1->ButtonID, "X");
  // After the load the current item is pressed and has applied its target.
  EXPECT_EQ(t1->button.pressed, uint32_t(vxMENUBUTTON_PRESSED));
  EXPECT_EQ(Mesh(&t1->button), t1->button.materials[0].pressed);
  EXPECT_EQ(x->enabled, 1u);
  t1->button.rect = {100, 100, 200, 150};
  t2->button.rect = {300, 100, 400, 150};
  t3->button.rect = {500, 100, 600, 150};
  // The same rectangle as T1, so each input over T1 is also over LONE and would show up if LONE
  // reacted.
  lone->button.rect = {100, 100, 200, 150};
  ASSERT_EQ(VxMenuGoToFrame("MAIN", 1), 1);
  StepAt(2000);

  // T2 fires: the old item released, T2 pressed, the target disabled.
  Input(vxMENUEVENT_POINTER_X, 350, 120);
  EXPECT_EQ(t2->button.highlighted, 1u);
  // A trigger that isn't pressed shows the highlighted material under the pointer. For a pressed
  // one the pressed material wins, although its highlighted flag still follows the pointer.
  EXPECT_EQ(Mesh(&t2->button), t2->button.materials[0].highlighted);
  // Entering and leaving the pressed trigger keeps it pressed.
  Input(vxMENUEVENT_POINTER_X, 150, 120);
  EXPECT_EQ(t1->button.highlighted, 1u);
  Input(vxMENUEVENT_POINTER_X, 350, 120);
  EXPECT_EQ(t1->button.highlighted, 0u);
  EXPECT_EQ(t1->button.pressed, uint32_t(vxMENUBUTTON_PRESSED));
  EXPECT_EQ(Mesh(&t1->button), t1->button.materials[0].pressed);
  Input(vxMENUEVENT_BUTTON0_DOWN, 350, 120);
  EXPECT_EQ(t2->button.pressed, uint32_t(vxMENUBUTTON_NORMAL));  // down does nothing
  noted.clear();
  // A trigger fires on the release. The group sends a release to the old item and a press to the
  // new one, and that press applies T2's EnableOnPress of 0 to X.
  Input(vxMENUEVENT_BUTTON0_UP, 350, 120);
  EXPECT_EQ(g->currentItem, 1);
  EXPECT_EQ(Count("T1", vxMENUMSG_RELEASE), 1u);
  EXPECT_EQ(Count("T2", vxMENUMSG_PRESS), 1u);
  EXPECT_EQ(t1->button.pressed, uint32_t(vxMENUBUTTON_NORMAL));
  EXPECT_EQ(t2->button.pressed, uint32_t(vxMENUBUTTON_PRESSED));
  EXPECT_EQ(x->enabled, 0u);
  // The callback is called even though T2 has no CommandType.
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0], "T2");

  // Selecting the current item again is silent; the command still fires.
  noted.clear();
  Input(vxMENUEVENT_ENTER, 350, 120);
  EXPECT_EQ(fired.size(), 2u);
  EXPECT_EQ(Count("T1", vxMENUMSG_PRESS) + Count("T1", vxMENUMSG_RELEASE), 0u);
  EXPECT_EQ(Count("T2", vxMENUMSG_PRESS) + Count("T2", vxMENUMSG_RELEASE), 0u);
  // Enter outside the rectangle fires nothing.
  Input(vxMENUEVENT_ENTER, 700, 120);
  EXPECT_EQ(fired.size(), 2u);

  // T1 back: the target enabled again, the command copied out.
  Input(vxMENUEVENT_POINTER_X, 150, 120);
  // No button down came before this: the pointer over the trigger is enough for the release to
  // fire it.
  const VxMenuCommand c = Input(vxMENUEVENT_BUTTON0_UP, 150, 120);
  EXPECT_EQ(c.CommandType, uint32_t(vxMENUCMD_CALLBACK));
  EXPECT_EQ(g->currentItem, 0);
  EXPECT_EQ(x->enabled, 1u);
  // A target that names no widget changes nothing.
  Input(vxMENUEVENT_POINTER_X, 550, 120);
  Input(vxMENUEVENT_BUTTON0_UP, 550, 120);
  // The selection still moves. T3's EnableOnPress is 0, so X staying enabled shows that no target
  // was touched.
  EXPECT_EQ(g->currentItem, 2);
  EXPECT_EQ(x->enabled, 1u);
  // The trigger outside any group is inert: it neither fires nor touches its target (it
  // shares T1's rectangle).
  const size_t before = fired.size();
  Input(vxMENUEVENT_POINTER_X, 150, 120);
  Input(vxMENUEVENT_BUTTON0_UP, 150, 120);
  // Outside a group not even the pointer is tracked. Had LONE fired, its EnableOnPress of 0 could
  // have disabled X.
  EXPECT_EQ(lone->button.highlighted, 0u);
  EXPECT_EQ(x->enabled, 1u);
  EXPECT_EQ(fired.size(), before + 1);  // T1 only
  // A disabled trigger takes no input.
  VxObjectSend(&t2->button.base.header, vxMENUMSG_DISABLE, 0, 0);
  Input(vxMENUEVENT_POINTER_X, 350, 120);
  Input(vxMENUEVENT_BUTTON0_UP, 350, 120);
  EXPECT_EQ(t2->button.highlighted, 0u);
  // T1 was selected last and keeps the selection.
  EXPECT_EQ(g->currentItem, 0);
}

TEST_F(MenuGroupTest, TheCurrentItemsSurviveACloseAndReopenThroughMenuBin) {
  const std::vector<datakit::WorldObjectData> scene{
      W("MenuGroup", "G", {"GroupType=LIST"}),    W("MenuBase", "A", {"ParentID=G"}),
      W("MenuBase", "B", {"ParentID=G"}),         W("MenuBase", "C", {"ParentID=G"}),
      W("MenuGroup", "H", {"GroupType=TRIGGER"}), W("MenuTrigger", "T1", {"ParentID=H"}),
      W("MenuTrigger", "T2", {"ParentID=H"}),     W("MenuCheckButton", "K", {"ParentID=H"})};
  ASSERT_EQ(Frame(scene), 1);
  EXPECT_EQ(Group("G")->currentItem, 0);  // no cache: the first items
  Group("G")->currentItem = 2;
  // The select message carries a pointer to the name, given here as a full-size buffer with zeros
  // after the text.
  const char t2[vxMENU_NAME_SIZE] = "T2";
  Send(Group("H"), vxMENUMSG_GROUP_SELECT, reinterpret_cast<uintptr_t>(t2));
  // Pressing the check button checks it, which gives it the record "ON" in the saved file.
  VxObjectSend(&VxMenuFindWidget("K")->header, vxMENUMSG_PRESS, 0, 0);
  ASSERT_EQ(VxMenuFramesSave(), 1);
  // The frame's widgets newest first; a group's record is followed by its members' records.
  EXPECT_EQ(Cache(), Names({"H", "T2", "K", "ON", "G", "C"}));

  // The same scene is loaded again, now with the saved file present. G takes C, index 2, and H
  // takes T2, index 1, from it.
  ASSERT_EQ(Frame(scene), 1);
  EXPECT_EQ(Group("G")->currentItem, 2);
  EXPECT_EQ(Group("H")->currentItem, 1);
  // The press after loading goes to the restored item, not to the first one.
  EXPECT_EQ(Button("T2")->pressed, uint32_t(vxMENUBUTTON_PRESSED));
  EXPECT_EQ(Button("T1")->pressed, uint32_t(vxMENUBUTTON_NORMAL));
  EXPECT_EQ(reinterpret_cast<MenuCheckButton*>(VxMenuFindWidget("K"))->checked, 1u);
}

TEST_F(MenuGroupTest, AShortOrStaleCacheGivesTheFirstItem) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t current;
    size_t reports;
  };
  // The record of G with B, less its last byte, so the second name ends too early.
  std::vector<uint8_t> cut = Names({"G", "B"});
  cut.pop_back();
  // A well-formed record that names an unknown item falls back to the first item without a report,
  // and so does an empty file. A record that breaks off or has too great a length also falls back,
  // but is reported once.
  const Case cases[] = {
      {"whole", Names({"G", "B"}), 1, 0},
      {"an item no longer in the group", Names({"G", "GONE"}), 0, 0},
      {"the ID only", Names({"G"}), 0, 1},
      {"a name cut short", cut, 0, 1},
      {"a length above 32", datakit::MenuStoredName(std::string(40, 'G'), 40), 0, 1},
      {"empty", {}, 0, 0},
  };
  for (const Case& c : cases) {
    // Replaces the file that the save at the end of the previous case wrote.
    Put("menu.bin", c.bytes);
    // The capture covers the load alone, so the line count belongs to reading this file.
    plat::LogCaptureBegin();
    ASSERT_EQ(Frame({W("MenuGroup", "G", {"GroupType=LIST"}), W("MenuBase", "A", {"ParentID=G"}),
                     W("MenuBase", "B", {"ParentID=G"})}),
              1)
        << c.what;
    const auto lines = plat::LogCaptureEnd();
    EXPECT_EQ(Group("G")->currentItem, c.current) << c.what;
    ASSERT_EQ(lines.size(), c.reports) << c.what;
    for (const auto& l : lines) EXPECT_EQ(l, "Delete menu BIN file") << c.what;
    ASSERT_EQ(VxMenuFramesSave(), 1);
  }
}

// Only the group's current flash button toggles between its normal and highlighted materials, each
// time more than FlashPeriod has passed since its last toggle. The pointer doesn't change its
// look.
TEST_F(MenuGroupTest, FlashButtonsFlashOncePerPeriodWhileCurrent) {
  ASSERT_EQ(Frame({W("MenuGroup", "G", {"GroupType=TRIGGER"}),
                   W("MenuFlashButton", "F1", {"ParentID=G", "FlashPeriod=100"}),
                   W("MenuFlashButton", "F2", {"ParentID=G", "FlashPeriod=100"}),
                   W("MenuFlashButton", "F3", {"ParentID=G"}),
                   W("MenuFlashButton", "LONE", {"FlashPeriod=100"})}),
            1);
  auto* f1 = reinterpret_cast<MenuFlashButton*>(VxMenuFindWidget("F1"));
  auto* f2 = reinterpret_cast<MenuFlashButton*>(VxMenuFindWidget("F2"));
  auto* f3 = reinterpret_cast<MenuFlashButton*>(VxMenuFindWidget("F3"));
  auto* lone = reinterpret_cast<MenuFlashButton*>(VxMenuFindWidget("LONE"));
  ASSERT_TRUE(f1 && f2 && f3 && lone);
  EXPECT_EQ(f1->FlashPeriod, 100u);
  EXPECT_EQ(f3->FlashPeriod, vxMENUFLASH_DEFAULT_PERIOD);
  // The group's press of its current item does not touch a flash button.
  EXPECT_EQ(f1->button.pressed, uint32_t(vxMENUBUTTON_NORMAL));
  // The starting point for the table of ticks: the fixture's time while the frame is loaded.
  EXPECT_EQ(f1->lastToggle, 1000u);
  ASSERT_EQ(VxMenuGoToFrame("MAIN", 1), 1);
  const VxMaterial* normal = f1->button.materials[0].normal;
  const VxMaterial* high = f1->button.materials[0].highlighted;
  ASSERT_NE(high, nullptr);
  struct Tick {
    uint32_t t;
    bool f1High;
    uint32_t count;
  };
  // The period must be exceeded, not just reached: 1100 - 1000 = 100 does nothing, while 1101
  // toggles and becomes the new starting point. So 1201 is still too early and 1202 toggles, as
  // does 1303. Odd counts show the highlighted material and even counts the normal one.
  const Tick ticks[] = {{1050, false, 0}, {1100, false, 0}, {1101, true, 1}, {1150, true, 1},
                        {1201, true, 1},  {1202, false, 2}, {1303, true, 3}, {1310, true, 3}};
  for (const Tick& k : ticks) {
    StepAt(k.t);
    EXPECT_EQ(Mesh(&f1->button), k.f1High ? high : normal) << k.t;
    EXPECT_EQ(f1->toggleCount, k.count) << k.t;
    EXPECT_EQ(Mesh(&f2->button), f2->button.materials[0].normal) << k.t;
    EXPECT_EQ(f2->toggleCount, 0u) << k.t;
  }
  VxObjectSend(&lone->button.base.header, vxOBJMSG_UPDATE, 0, 0);
  EXPECT_EQ(lone->toggleCount, 0u);  // no group, no current item

  // F2 fires like a trigger and becomes current: it flashes, F1 stays as it was.
  f2->button.rect = {300, 100, 400, 150};
  Input(vxMENUEVENT_POINTER_X, 350, 120);
  // The flag is still needed although the look stays the same, since the release that follows
  // fires the button under the pointer.
  EXPECT_EQ(f2->button.highlighted, 1u);
  EXPECT_EQ(Mesh(&f2->button), f2->button.materials[0].normal);  // no pointer look
  Input(vxMENUEVENT_BUTTON0_UP, 350, 120);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0], "F2");
  EXPECT_EQ(Group("G")->currentItem, 1);
  // At least 190 have passed since the time last moved, more than F2's period of 100, so its first
  // update as the current item toggles it.
  StepAt(1500);
  EXPECT_EQ(f2->toggleCount, 1u);
  EXPECT_EQ(Mesh(&f2->button), f2->button.materials[0].highlighted);
  // Losing the selection stops the flashing but resets nothing: F1 keeps its count and its
  // highlighted material.
  EXPECT_EQ(f1->toggleCount, 3u);
  EXPECT_EQ(Mesh(&f1->button), high);
}

TEST_F(MenuGroupTest, TheItemTableAndSelectionStayInBounds) {
  // More than 64 distinct IDs: the rest join as members without an item, reported once.
  std::vector<datakit::WorldObjectData> ws{W("MenuGroup", "G", {"GroupType=LIST"})};
  // M0 to M63 fill the 64 names; M64 and M65 are the two too many.
  for (int i = 0; i < 66; ++i)
    ws.push_back(W("MenuBase", "M" + std::to_string(i), {"ParentID=G"}, ""));
  plat::LogCaptureBegin();
  ASSERT_EQ(Frame(ws), 1);
  const auto lines = plat::LogCaptureEnd();
  MenuGroup* g = Group("G");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->itemCount, vxMENUGROUP_ITEMS);
  EXPECT_STREQ(g->itemNames[63], "M63");
  // The two members without an item share one report.
  EXPECT_EQ(lines.size(), 1u);
  MenuBase* m65 = VxMenuFindWidget("M65");
  // The member still belongs to the group, but the look-up by name gives -1.
  EXPECT_EQ(m65->parent, &g->bar.base);
  EXPECT_EQ(VxMenuGroupItemIndex(g, "M65"), -1);

  // Selecting a name that is no item changes nothing.
  g->currentItem = 3;
  // M65 is a member but not an item, so selecting it must leave the current item at 3.
  const char gone[vxMENU_NAME_SIZE] = "M65";
  Send(g, vxMENUMSG_GROUP_SELECT, reinterpret_cast<uintptr_t>(gone));
  EXPECT_EQ(g->currentItem, 3);
  const char m5[vxMENU_NAME_SIZE] = "M5";
  Send(g, vxMENUMSG_GROUP_SELECT, reinterpret_cast<uintptr_t>(m5));
  EXPECT_EQ(g->currentItem, 5);
  ASSERT_EQ(VxMenuFramesSave(), 1);

  // An item whose members hide at once (disabled fade buttons) steps at once.
  ASSERT_EQ(Frame({W("MenuGroup", "G", {"GroupType=LIST"}),
                   W("MenuButton", "A", {"ParentID=G", "AppearTypeFrame=FADE"}),
                   W("MenuButton", "B", {"ParentID=G", "AppearTypeFrame=FADE"})}),
            1);
  // The save above stored M5 as the current item of G. No such item exists in this scene, so the
  // group starts at its first item, A.
  g = Group("G");
  VxObjectSend(&VxMenuFindWidget("A")->header, vxMENUMSG_DISABLE, 0, 0);
  Send(g, vxMENUMSG_GROUP_NEXT);
  // No StepAt was needed: a disabled fade button hides at once, so the step ends inside the send
  // and nothing is left pending.
  EXPECT_EQ(g->currentItem, 1);
  EXPECT_EQ(g->bar.base.stepPending, 0u);
  EXPECT_EQ(VxMenuFindWidget("B")->state, vxMENU_STATE_APPEARING);
}

// Three widgets share the ID A, so the look-up needs the type as well to tell the trigger from the
// buttons. A walk by ID alone reaches all three.
TEST_F(MenuGroupTest, ItemLookUpAndThePressCallback) {
  ASSERT_EQ(Frame({W("MenuGroup", "G"), W("MenuButton", "A", {"ParentID=G"}),
                   W("MenuTrigger", "A", {"ParentID=G"}), W("MenuButton", "A", {"ParentID=G"}),
                   W("MenuButton", "B", {"ParentID=G"})}),
            1);
  MenuGroup* g = Group("G");
  ASSERT_NE(g, nullptr);
  MenuBase* trigger = VxMenuGroupFindItem(g, "A", VxMenuTriggerGetType());
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->header.type, VxMenuTriggerGetType());
  // Of the two buttons named A, the one linked first (the first in the scene).
  MenuBase* button = VxMenuGroupFindItem(g, "A", VxMenuButtonGetType());
  ASSERT_NE(button, nullptr);
  // The end of the member list holds the member linked first, as new members go in at the front.
  EXPECT_EQ(g->members.prev, &button->sibling);
  // The right name with a type that none of its widgets has gives null, just as an unknown name
  // does.
  EXPECT_EQ(VxMenuGroupFindItem(g, "A", VxMenuCheckButtonGetType()), nullptr);
  EXPECT_EQ(VxMenuGroupFindItem(g, "NONE", VxMenuButtonGetType()), nullptr);
  // VxMenuSendPress fits the visitor's signature, so it can be handed to the walk directly to
  // press a whole item.
  EXPECT_EQ(VxMenuGroupForEachItem(g, "A", VxMenuSendPress, 0, 0), 1);
  // Counts all three, the trigger included; the cast holds for it too, as a MenuTrigger begins
  // with its button.
  uint32_t pressed = 0;
  for (MenuBase* m : Item(g, "A"))
    pressed += reinterpret_cast<MenuButton*>(m)->pressed == vxMENUBUTTON_PRESSED;
  EXPECT_EQ(pressed, 3u);
  EXPECT_EQ(Button("B")->pressed, uint32_t(vxMENUBUTTON_NORMAL));
}

}  // namespace
}  // namespace menutest
