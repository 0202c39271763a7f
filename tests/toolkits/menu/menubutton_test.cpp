// Menu buttons and check buttons: the looks swapped between the "_!" and "_#" copies, pointer
// tracking and firing (press, move off, release; Enter; the hot Escape), disabling, the
// keyboard neighbour offer, and the check button's record in "menu.bin".
#include <cstring>

#include "engine/graphics/vxtexture.h"
#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenubutton.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "platform/log.h"
#include "tests/toolkits/menu/menu_fixture.h"
#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/geomwriter.h"

namespace menutest {
namespace {

// Buttons are driven here by messages, and the tests read their state, the material on their mesh
// and the commands they fire. Button() loads one from memory, marks it shown and gives it a
// rectangle; Send() delivers an input event to it. A fired command reaches OnCommand, which
// appends a record to the running test's list. Textures() must come before the load, because the
// pressed and highlighted looks are built from files found then. A pointer move normally comes
// before a click or Enter, since these act on the highlighted button. The later tests go through
// frame files on disk and "menu.bin" instead.
struct Fired {
  MenuBase* widget;
  uint32_t type;
  uint32_t shownAtCall;
};
// The callback has no argument for a context, so it finds the running test's list here. It is null
// outside a test, and OnCommand then records nothing.
std::vector<Fired>* gFired = nullptr;
// The shown frames are counted during the call, which lets a test tell whether the callback ran
// before or after a new frame opened. 99 marks a call that came without a command.
void OnCommand(MenuBase* w, const VxMenuEvent*, VxMenuCommand* c) {
  if (gFired) gFired->push_back({w, c ? c->CommandType : 99u, VxMenuShownCount()});
}

// The widget's "menu.bin" record, as its save writes it into a memory stream.
std::vector<uint8_t> SavedRecord(MenuButton* b) {
  VxStream* w = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  EXPECT_NE(w, nullptr);
  if (!w) return {};
  VxObjectSend(&b->base.header, vxMENUMSG_SAVE, reinterpret_cast<uintptr_t>(w), 0);
  VxStreamMemory m{};
  // Closing hands the written block over through m. It belongs to the caller from then on, so it
  // is copied first and then freed.
  VxStreamClose(w, &m);
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(m.data),
                             static_cast<uint8_t*>(m.data) + m.length);
  VxMemFree(m.data);
  return bytes;
}

// Opens the whole menu system in place of the few classes the base fixture registers, as these
// tests also need the command callback, the frames and their saved state.
class MenuButtonTest : public Menus {
 protected:
  int OpenMenus() override {
    // The probe derives from the base widget, whose type exists only once the system is open; the
    // && keeps that order.
    return VxMenuSystemOpen() && VxMenuRegisterClass(&g_probeType, ProbeHandler, sizeof(MenuFrame),
                                                     VxMenuBaseGetType(), "");
  }
  void CloseMenus() override {
    // Callback and list are detached first, so nothing that happens during the close can write
    // into the test's vector.
    VxMenuSetCommandCallback(nullptr);
    gFired = nullptr;
    VxMenuSystemClose();
  }
  void SetUp() override {
    // The base set-up opens the menu system, so the callback can be installed only after it.
    Menus::SetUp();
    gFired = &fired;
    VxMenuSetCommandCallback(OnCommand);
  }
  // The textures of the normal, pressed and highlighted looks (the marks given).
  void Textures(const std::string& marks = "!#") {
    Put("btn.bmp", datakit::CheckerBmp(8, 2, 0x101010, 0x202020));
    // One copy per mark, named by adding the mark to the base name, as in "btn!.bmp". A test that
    // leaves out a mark gets a button without that look.
    for (char m : marks)
      Put(std::string("btn") + m + ".bmp", datakit::CheckerBmp(8, 2, 0x303030, 0x404040));
  }
  // Does what Load() does, but takes finished bytes, so a test can supply its own materials and
  // textures.
  static std::vector<MenuBase*> LoadBytes(const std::vector<uint8_t>& bytes) {
    VxStreamMemory m{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
    VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
    std::vector<MenuBase*> out;
    if (!s) return out;
    VxMenuLoadListBegin(nullptr);
    const int ok = VxSkeletonLoadWorldStream(s, 0);
    VxStreamClose(s, nullptr);
    // A failed load returns an empty list, which callers notice by its size.
    if (ok != 1) return out;
    for (uint32_t i = 0; i < VxMenuLoadListCount(); ++i) out.push_back(VxMenuLoadListGet(i));
    return out;
  }
  // A button of the type and lines whose material has the texture "btn", its rectangle set.
  MenuButton* Button(const std::vector<std::string>& lines,
                     const std::string& type = "MenuButton") {
    std::vector<MenuBase*> w =
        LoadBytes(datakit::MenuFrameWorld({datakit::MenuWidget(type, lines)}, "btn"));
    if (w.size() != 1) return nullptr;
    // All buttons of a test share one probe.
    if (!probe) probe = reinterpret_cast<MenuBase*>(VxObjectCreate(g_probeType, 0, 0));
    w[0]->parent = probe;
    // Set directly instead of through SHOW, so no transition is running when the first event
    // arrives.
    w[0]->state = vxMENU_STATE_SHOWN;
    auto* b = reinterpret_cast<MenuButton*>(w[0]);
    // There is no projection to compute a rectangle from, so it is given. In the tests (150, 120)
    // lies inside it, (50, 50) and (300, 120) outside.
    b->rect = {100, 100, 200, 150};
    return b;
  }
  static void Send(MenuButton* b, uint32_t id, int32_t x = 0, int32_t y = 0,
                   VxMenuCommand* c = nullptr) {
    // Event and spare command live on the stack; that is enough because the message is handled
    // before the send returns. The handler gets a command record to fill even when the caller
    // wants none.
    VxMenuEvent e{id, x, y};
    VxMenuCommand local{};
    VxObjectSend(&b->base.header, vxMENUMSG_INPUT, reinterpret_cast<uintptr_t>(&e),
                 reinterpret_cast<uintptr_t>(c ? c : &local));
  }
  // The material the mesh uses now. A change of look swaps this pointer, so tests compare it with
  // the entries in the button's table.
  static VxMaterial* Mesh(MenuButton* b, uint32_t i = 0) {
    return reinterpret_cast<VxGeometryFrame*>(b->base.clump->root->firstChild)
        ->geometry->meshes[i]
        .material;
  }
  static std::string TexName(const VxMaterial* m) {
    char name[vxPATH_MAX];
    VxTextureGetName(m->textures[0], name);
    return name;
  }
  std::vector<Fired> fired;
};

TEST_F(MenuButtonTest, KeysAndDefaults) {
  Textures();
  struct Case {
    std::vector<std::string> lines;
    uint32_t type;
    const char* id;
    int32_t hot;
    uint32_t isDefault;
  };
  // Unlike Hidden on the base widget, these values are matched in exact case: "menu_close",
  // "escape" and "true" leave the defaults, with -1 for no hot event. An ID too long for its field
  // is cut, not refused.
  const Case cases[] = {
      {{}, vxMENUCMD_NONE, "EMPTY", -1, 0},
      {{"CommandType=MENU_CLOSE", "HotMessage=ESCAPE", "Default=TRUE"},
       vxMENUCMD_CLOSE,
       "EMPTY",
       21000,
       1},
      {{"CommandType=MENU_FRAME", "CommandID=OPTIONS"}, vxMENUCMD_FRAME, "OPTIONS", -1, 0},
      {{"CommandType=MENU_FRAME_NEW_MAIN"}, vxMENUCMD_FRAME_NEW_MAIN, "EMPTY", -1, 0},
      {{"CommandType=MENU_CALLBACK", "HotMessage=escape", "Default=true"},
       vxMENUCMD_CALLBACK,
       "EMPTY",
       -1,
       0},
      {{"CommandType=menu_close"}, vxMENUCMD_NONE, "EMPTY", -1, 0},
      {{"CommandID=" + std::string(40, 'c')},
       vxMENUCMD_NONE,
       "ccccccccccccccccccccccccccccccc",
       -1,
       0},
  };
  for (const Case& c : cases) {
    MenuButton* b = Button(c.lines);
    ASSERT_NE(b, nullptr);
    const std::string what = c.lines.empty() ? "(none)" : c.lines[0];
    EXPECT_EQ(b->command.CommandType, c.type) << what;
    EXPECT_STREQ(b->command.CommandID, c.id) << what;
    EXPECT_EQ(b->hotEvent, c.hot) << what;
    EXPECT_EQ(b->Default, c.isDefault) << what;
    EXPECT_EQ(b->pressed, uint32_t(vxMENUBUTTON_NORMAL));
    EXPECT_EQ(b->enabled, 1u);
    // This holds for the Default button too: its highlight comes with POST_LOAD, not with the
    // attributes.
    EXPECT_EQ(b->highlighted, 0u);
  }
}

TEST_F(MenuButtonTest, LooksAreTheMarkedCopies) {
  Textures();
  MenuButton* b = Button({});
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->materialCount, 1u);
  const VxMenuStateMaterial& e = b->materials[0];
  EXPECT_EQ(e.normal, Mesh(b));
  ASSERT_NE(e.pressed, nullptr);
  ASSERT_NE(e.highlighted, nullptr);
  // The material copy takes an underscore and the mark, the texture only the mark: "menu" becomes
  // "menu_!" and "btn" becomes "btn!".
  EXPECT_STREQ(e.pressed->name, "menu_!");
  EXPECT_STREQ(e.highlighted->name, "menu_#");
  EXPECT_EQ(TexName(e.pressed), "btn!");
  EXPECT_EQ(TexName(e.highlighted), "btn#");

  Send(b, vxMENUEVENT_POINTER_X, 150, 120);  // enters
  EXPECT_EQ(b->highlighted, 1u);
  EXPECT_EQ(Mesh(b), e.highlighted);
  Send(b, vxMENUEVENT_BUTTON0_DOWN, 150, 120);
  EXPECT_EQ(b->pressed, uint32_t(vxMENUBUTTON_PRESSED));
  EXPECT_EQ(Mesh(b), e.pressed);
  Send(b, vxMENUEVENT_BUTTON0_UP, 150, 120);
  EXPECT_EQ(b->pressed, uint32_t(vxMENUBUTTON_NORMAL));
  // The pointer is still inside, yet the release brings back the normal look, not the highlighted
  // one.
  EXPECT_EQ(Mesh(b), e.normal);
  // A move along either axis carries both coordinates, so a Y event can also take the pointer out.
  Send(b, vxMENUEVENT_POINTER_Y, 50, 50);  // leaves
  EXPECT_EQ(b->highlighted, 0u);
  EXPECT_EQ(Mesh(b), e.normal);
}

TEST_F(MenuButtonTest, AMissingMarkedTextureKeepsTheNormalLook) {
  Textures("!");
  MenuButton* b = Button({});
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->materialCount, 1u);
  EXPECT_NE(b->materials[0].pressed, nullptr);
  EXPECT_EQ(b->materials[0].highlighted, nullptr);
  Send(b, vxMENUEVENT_POINTER_X, 150, 120);
  // Only the look is missing. The flag is still set, and it is what Enter goes by.
  EXPECT_EQ(b->highlighted, 1u);
  EXPECT_EQ(Mesh(b), b->materials[0].normal);
}

TEST_F(MenuButtonTest, PressMoveOffReleaseDoesNotFire) {
  Textures();
  MenuButton* b = Button({"CommandType=MENU_CLOSE"});
  ASSERT_NE(b, nullptr);
  Send(b, vxMENUEVENT_POINTER_X, 150, 120);
  Send(b, vxMENUEVENT_BUTTON0_DOWN, 150, 120);
  ASSERT_EQ(b->pressed, uint32_t(vxMENUBUTTON_PRESSED));
  // Leaving the rectangle drops the press at once, so the release that follows finds nothing to
  // complete.
  Send(b, vxMENUEVENT_POINTER_X, 300, 120);  // off: released
  EXPECT_EQ(b->pressed, uint32_t(vxMENUBUTTON_NORMAL));
  EXPECT_EQ(Mesh(b), b->materials[0].normal);
  Send(b, vxMENUEVENT_BUTTON0_UP, 300, 120);
  EXPECT_TRUE(fired.empty());
  // Back on and clicked: it fires once, the command copied into the caller's record.
  Send(b, vxMENUEVENT_POINTER_X, 150, 120);
  Send(b, vxMENUEVENT_BUTTON0_DOWN, 150, 120);
  VxMenuCommand c{};
  // The command record is passed in to see that firing fills it; CommandID is the placeholder
  // because the button names none.
  Send(b, vxMENUEVENT_BUTTON0_UP, 150, 120, &c);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].widget, &b->base);
  EXPECT_EQ(c.CommandType, uint32_t(vxMENUCMD_CLOSE));
  EXPECT_STREQ(c.CommandID, "EMPTY");
}

TEST_F(MenuButtonTest, EnterFiresTheHighlightedAndEscapeTheHotButton) {
  Textures();
  MenuButton* on = Button({"CommandType=MENU_CALLBACK"});
  MenuButton* off = Button({"CommandType=MENU_CALLBACK"});
  MenuButton* hot = Button({"CommandType=MENU_CLOSE", "HotMessage=ESCAPE"});
  ASSERT_TRUE(on && off && hot);
  // Both are moved away from the pointer, so the move below highlights only the first button.
  off->rect = {300, 300, 400, 350};
  hot->rect = {300, 300, 400, 350};
  for (MenuButton* b : {on, off, hot}) Send(b, vxMENUEVENT_POINTER_X, 150, 120);
  // Every button gets the event and decides for itself; two of the three must stay quiet.
  for (MenuButton* b : {on, off, hot}) Send(b, vxMENUEVENT_ENTER, 150, 120);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].widget, &on->base);
  fired.clear();
  // The hot button fires without being highlighted, while the highlighted one ignores Escape.
  for (MenuButton* b : {on, off, hot}) Send(b, vxMENUEVENT_ESCAPE, 150, 120);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].widget, &hot->base);
  EXPECT_EQ(fired[0].type, uint32_t(vxMENUCMD_CLOSE));
  // A Hidden button takes no input at all.
  hot->base.Hidden = 1;
  fired.clear();
  Send(hot, vxMENUEVENT_ESCAPE);
  EXPECT_TRUE(fired.empty());
}

TEST_F(MenuButtonTest, ADisabledButtonIsDimmedAndNeverFires) {
  Textures();
  // FADE is chosen because an animated show would run the opacity from 0 to 1 and lose the 0.3 of
  // a disabled button.
  MenuButton* b = Button({"CommandType=MENU_CLOSE", "HotMessage=ESCAPE", "AppearTypeFrame=FADE"});
  ASSERT_NE(b, nullptr);
  VxObjectSend(&b->base.header, vxMENUMSG_DISABLE, 0, 0);
  EXPECT_EQ(b->enabled, 0u);
  EXPECT_FLOAT_EQ(Opacity(&b->base), 0.3f);
  Send(b, vxMENUEVENT_POINTER_X, 150, 120);
  EXPECT_EQ(Mesh(b), b->materials[0].normal);  // no highlight
  // Every way to fire is tried, the hot Escape included, with the pointer inside the rectangle.
  for (uint32_t id :
       {vxMENUEVENT_BUTTON0_DOWN, vxMENUEVENT_BUTTON0_UP, vxMENUEVENT_ENTER, vxMENUEVENT_ESCAPE})
    Send(b, id, 150, 120);
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(b->pressed, uint32_t(vxMENUBUTTON_NORMAL));
  // A fade would undo the dimming: show and hide finish at once, the hide without ANIM_DONE.
  VxObjectSend(&b->base.header, vxMENUMSG_HIDE, 0, 0);
  EXPECT_EQ(b->base.state, vxMENU_STATE_HIDDEN);
  EXPECT_EQ(b->highlighted, 0u);
  VxObjectSend(&b->base.header, vxMENUMSG_SHOW, 0, 0);
  EXPECT_EQ(b->base.state, vxMENU_STATE_SHOWN);
  EXPECT_FLOAT_EQ(Opacity(&b->base), 0.3f);
  EXPECT_TRUE(done.empty());
  VxObjectSend(&b->base.header, vxMENUMSG_ENABLE, 0, 0);
  EXPECT_FLOAT_EQ(Opacity(&b->base), 1.0f);
  // The same message that finished at once while disabled now starts a fade, even from the shown
  // state.
  VxObjectSend(&b->base.header, vxMENUMSG_SHOW, 0, 0);
  EXPECT_EQ(b->base.state, vxMENU_STATE_APPEARING);  // enabled: the base animates
}

TEST_F(MenuButtonTest, OffersItsCentreUnlessDisabledOrHidden) {
  Textures();
  MenuButton* b = Button({});
  ASSERT_NE(b, nullptr);
  auto Offer = [b]() {
    VxMenuNeighbourSearch s{};
    s.from = {0, 125};
    s.dx = 1;
    // The record carries the best candidate so far. Starting with large values lets the first
    // acceptable widget win.
    s.bestOffset = 100000;
    s.bestDistance = 100000 * 1000;
    VxObjectSend(&b->base.header, vxMENUMSG_FIND_NEIGHBOUR, reinterpret_cast<uintptr_t>(&s), 0);
    return s;
  };
  VxMenuNeighbourSearch s = Offer();
  EXPECT_EQ(s.found, 1);
  // The centre of the rectangle: (100 + 200) / 2 = 150 and (100 + 150) / 2 = 125, straight to the
  // right of the start point.
  EXPECT_EQ(s.point.x, 150);
  EXPECT_EQ(s.point.y, 125);
  VxObjectSend(&b->base.header, vxMENUMSG_DISABLE, 0, 0);
  EXPECT_EQ(Offer().found, 0);
  // Enabled again first, so that the last check depends on Hidden alone.
  VxObjectSend(&b->base.header, vxMENUMSG_ENABLE, 0, 0);
  b->base.Hidden = 1;
  EXPECT_EQ(Offer().found, 0);
}

// As every clickable widget, a disabled or hidden check button ignores clicks and Enter: its
// state, its look and what it saves stay.
TEST_F(MenuButtonTest, ADisabledOrHiddenCheckButtonDoesNotToggle) {
  Textures();
  const struct {
    const char* what;
    bool disabled, hidden;
  } cases[] = {{"disabled", true, false}, {"hidden", false, true}, {"both", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own ID, since buttons of earlier cases are still loaded and the ID is part
    // of the saved record compared below.
    auto* check = reinterpret_cast<MenuCheckButton*>(
        Button({std::string("ID=C") + c.what}, "MenuCheckButton"));
    ASSERT_NE(check, nullptr);
    MenuButton* b = &check->button;
    // Highlighted while it could take input, then made unable to.
    Send(b, vxMENUEVENT_POINTER_X, 150, 120);
    ASSERT_EQ(b->highlighted, 1u);
    if (c.disabled) VxObjectSend(&b->base.header, vxMENUMSG_DISABLE, 0, 0);
    if (c.hidden) b->base.Hidden = 1;
    // A release alone toggles a check button, so it is tried without a press as well as after one.
    // The move before each event would highlight the button again if it could take input.
    for (uint32_t id : {vxMENUEVENT_BUTTON0_UP, vxMENUEVENT_ENTER, vxMENUEVENT_BUTTON0_DOWN,
                        vxMENUEVENT_BUTTON0_UP}) {
      Send(b, vxMENUEVENT_POINTER_X, 150, 120);
      Send(b, id, 150, 120);
    }
    EXPECT_EQ(check->checked, 0u);
    EXPECT_EQ(Mesh(b), b->materials[0].normal);
    std::vector<uint8_t> bytes = SavedRecord(b);
    // The record is two stored names in a row: the widget's ID, then "OFF" or "ON".
    std::vector<uint8_t> expected = datakit::MenuStoredName(std::string("C") + c.what);
    const auto off = datakit::MenuStoredName("OFF");
    expected.insert(expected.end(), off.begin(), off.end());
    EXPECT_EQ(bytes, expected);
    // Able again, the same click toggles.
    if (c.disabled) VxObjectSend(&b->base.header, vxMENUMSG_ENABLE, 0, 0);
    b->base.Hidden = 0;
    Send(b, vxMENUEVENT_POINTER_X, 150, 120);
    // This proves that the clicks above failed because of the state and not because of the event
    // or its place.
    Send(b, vxMENUEVENT_BUTTON0_UP, 150, 120);
    EXPECT_EQ(check->checked, 1u);
  }
}

// A widget without a place on the screen takes no part in the arrow keys' search: Left or Up
// would send the pointer to (-1000, -1000).
TEST_F(MenuButtonTest, AnUnplacedButtonIsNoNeighbour) {
  Textures();
  MenuButton* b = Button({});
  ASSERT_NE(b, nullptr);
  b->rect = {vxMENUBUTTON_NO_RECT, vxMENUBUTTON_NO_RECT, vxMENUBUTTON_NO_RECT,
             vxMENUBUTTON_NO_RECT};
  // Only Left and Up are tried: from (320, 240) a centre at (-1000, -1000) lies in just these
  // directions, so Right and Down would pass it over in any case.
  for (auto dir : {VxMenuPoint{-1, 0}, VxMenuPoint{0, -1}}) {
    VxMenuNeighbourSearch s{};
    s.from = {320, 240};
    s.dx = dir.x;
    s.dy = dir.y;
    s.bestOffset = 100000;
    s.bestDistance = 100000;
    VxObjectSend(&b->base.header, vxMENUMSG_FIND_NEIGHBOUR, reinterpret_cast<uintptr_t>(&s), 0);
    EXPECT_EQ(s.found, 0) << dir.x << "," << dir.y;
  }
}

TEST_F(MenuButtonTest, WithoutProjectionTheRectangleIsOffScreen) {
  Textures();
  MenuButton* b = Button({"Default=TRUE"});
  ASSERT_NE(b, nullptr);
  // POST_LOAD works out the rectangle again. Without a projection it replaces the one Button()
  // gave with the off-screen value in each edge.
  VxObjectSend(&b->base.header, vxOBJMSG_POST_LOAD, 0, 0);
  EXPECT_EQ(b->rect.left, vxMENUBUTTON_NO_RECT);
  EXPECT_EQ(b->rect.bottom, vxMENUBUTTON_NO_RECT);
  EXPECT_EQ(b->highlighted, 1u);  // a Default button starts highlighted
}

TEST_F(MenuButtonTest, MoreThanSixTexturedMaterialsAreBounded) {
  Textures();
  datakit::WorldFileData f;
  datakit::WorldObjectData o = datakit::MenuWidget("MenuButton", {});
  datakit::GeometryChunkData geo;
  // Each material gets a mesh of its own, so mesh i shows what became of material "m" plus i.
  for (int i = 0; i < 8; ++i) {
    datakit::MaterialChunkData m;
    m.name = "m" + std::to_string(i);
    m.textures = {"btn"};
    f.materials.push_back(m);
    geo.meshes.push_back(datakit::CubeMesh(m.name));
  }
  geo.bounds = {0, 0, 0, 1.8f, 1, 1, 1, -1, -1, -1};
  // Replaces the geometry of the standard widget and keeps the rest of its clump.
  o.clump.children[0].kindData = datakit::GeometryKindData(geo);
  f.objects.push_back(o);
  plat::LogCaptureBegin();
  std::vector<MenuBase*> w = LoadBytes(datakit::WorldFile(f));
  const auto lines = plat::LogCaptureEnd();
  ASSERT_EQ(w.size(), 1u);
  auto* b = reinterpret_cast<MenuButton*>(w[0]);
  // This button did not come from Button(), so its rectangle and state are set here, before the
  // pointer event needs them.
  b->rect = {100, 100, 200, 150};
  w[0]->state = vxMENU_STATE_SHOWN;
  EXPECT_EQ(b->materialCount, vxMENUBUTTON_MATERIALS);
  // The load still succeeds, and the overflow costs a single log line.
  EXPECT_EQ(lines.size(), 1u);
  Send(b, vxMENUEVENT_POINTER_X, 150, 120);
  // Materials inside the table still change their look as usual.
  EXPECT_STREQ(Mesh(b, 0)->name, "m0_#");
  EXPECT_STREQ(Mesh(b, 7)->name, "m7");  // beyond the table: one look
}

TEST_F(MenuButtonTest, AFrameButtonOpensItsFrameAfterTheCallback) {
  Textures();
  std::vector<datakit::MenuFrameRowData> rows{{"MAIN", "main_scene"}, {"OPTIONS", "options_scene"}};
  Put("main_scene.ob",
      datakit::MenuFrameWorld({datakit::MenuWidget("MenuButton", {"ID=GO", "CommandType=MENU_FRAME",
                                                                  "CommandID=OPTIONS"})},
                              "btn"));
  Put("options_scene.ob", datakit::MenuFrameWorld({datakit::MenuWidget("MenuBase", {"ID=BACK"})}));
  Put("frames.csv", datakit::MenuFramesCsv(rows));
  // The order matters: the table must be loaded before the frames are built from it, and the
  // frames before one can be opened by name.
  ASSERT_EQ(VxTableLoadFile(EnginePath("frames.csv").c_str()), 2);
  ASSERT_EQ(VxMenuFramesLoad(EnginePath().c_str(), nullptr), 1);
  ASSERT_EQ(VxMenuGoToFrame("MAIN", 1), 1);
  auto* b = reinterpret_cast<MenuButton*>(VxMenuFindWidget("GO"));
  ASSERT_NE(b, nullptr);
  // Set after the frame is open, as the widget exists only from its load on.
  b->rect = {100, 100, 200, 150};
  Send(b, vxMENUEVENT_POINTER_X, 150, 120);
  Send(b, vxMENUEVENT_ENTER, 150, 120);
  ASSERT_EQ(fired.size(), 1u);
  // The callback saw one frame, and two are shown after the send: the button calls out first and
  // then opens OPTIONS above MAIN.
  EXPECT_EQ(fired[0].shownAtCall, 1u);
  EXPECT_EQ(VxMenuShownCount(), 2u);
  EXPECT_EQ(VxMenuShownFrame(1), VxMenuFindFrame("OPTIONS"));
  // Saving also ends the visit and unloads the frames, so none are left for the tear-down.
  VxMenuFramesSave();
}

TEST_F(MenuButtonTest, CheckButtonTogglesAndKeepsItsStateInTheCache) {
  Textures();
  auto* c = reinterpret_cast<MenuCheckButton*>(
      Button({"ID=SOUND", "CommandType=MENU_CLOSE"}, "MenuCheckButton"));
  ASSERT_NE(c, nullptr);
  MenuButton* b = &c->button;
  Send(b, vxMENUEVENT_POINTER_X, 150, 120);
  Send(b, vxMENUEVENT_BUTTON0_UP, 150, 120);
  EXPECT_EQ(c->checked, 1u);
  // A ticked box borrows the pressed look; it has no material of its own.
  EXPECT_EQ(Mesh(b), b->materials[0].pressed);
  Send(b, vxMENUEVENT_ENTER, 150, 120);
  EXPECT_EQ(c->checked, 0u);
  EXPECT_EQ(Mesh(b), b->materials[0].normal);
  // The third toggle leaves the box ticked, so the record saved below must say "ON".
  Send(b, vxMENUEVENT_BUTTON0_UP, 150, 120);
  EXPECT_TRUE(fired.empty());  // no command for a check button

  // The record: its ID and "ON", read back into a fresh state.
  std::vector<uint8_t> bytes = SavedRecord(b);
  std::vector<uint8_t> expected = datakit::MenuStoredName("SOUND");
  const auto on = datakit::MenuStoredName("ON");
  expected.insert(expected.end(), on.begin(), on.end());
  EXPECT_EQ(bytes, expected);

  // Cleared so that the tick checked after the load can come only from the record.
  c->checked = 0;
  // Takes its bytes by value: the stream needs a writable pointer, and the copy lives until the
  // stream is closed.
  auto Load = [&](std::vector<uint8_t> in) {
    VxStreamMemory mm{in.data(), uint32_t(in.size())};
    VxStream* r = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &mm);
    VxObjectSend(&b->base.header, vxMENUMSG_LOAD, reinterpret_cast<uintptr_t>(r), 0);
    VxStreamClose(r, nullptr);
  };
  Load(bytes);
  EXPECT_EQ(c->checked, 1u);
  EXPECT_EQ(Mesh(b), b->materials[0].pressed);
  // A short record: unchecked and the message.
  plat::LogCaptureBegin();
  // The record ends after the ID, so the read of the state fails. The box was ticked before, which
  // shows that failure clears it.
  Load(datakit::MenuStoredName("SOUND"));
  const auto lines = plat::LogCaptureEnd();
  EXPECT_EQ(c->checked, 0u);
  EXPECT_EQ(Mesh(b), b->materials[0].normal);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Delete menu BIN file");
  // No stream: unchecked.
  c->checked = 1;
  VxObjectSend(&b->base.header, vxMENUMSG_LOAD, 0, 0);
  EXPECT_EQ(c->checked, 0u);
}

}  // namespace
}  // namespace menutest

namespace menutest {
namespace {

// The visit through the file: the second load reads the cache the save wrote.
TEST_F(MenuButtonTest, CheckedStateSurvivesTheNextVisitThroughMenuBin) {
  Textures();
  // Two boxes of which one is ticked, so a state given to the wrong widget would show.
  Put("main_scene.ob",
      datakit::MenuFrameWorld({datakit::MenuWidget("MenuCheckButton", {"ID=MUSIC"}),
                               datakit::MenuWidget("MenuCheckButton", {"ID=SOUND"})},
                              "btn"));
  Put("frames.csv", datakit::MenuFramesCsv({{"MAIN", "main_scene"}}));
  ASSERT_EQ(VxTableLoadFile(EnginePath("frames.csv").c_str()), 2);
  ASSERT_EQ(VxMenuFramesLoad(EnginePath().c_str(), nullptr), 1);
  auto* music = reinterpret_cast<MenuCheckButton*>(VxMenuFindWidget("MUSIC"));
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->checked, 0u);
  // PRESS toggles without pointer or highlight, so no rectangle is needed here.
  VxObjectSend(&music->button.base.header, vxMENUMSG_PRESS, 0, 0);
  ASSERT_EQ(VxMenuFramesSave(), 1);
  // The save has destroyed the widgets, so the old pointer is dead and is looked up again after
  // the next load.
  ASSERT_EQ(VxMenuFindWidget("MUSIC"), nullptr);

  // The table stays loaded between visits; only the frames are built again.
  ASSERT_EQ(VxMenuFramesLoad(EnginePath().c_str(), nullptr), 1);
  music = reinterpret_cast<MenuCheckButton*>(VxMenuFindWidget("MUSIC"));
  auto* sound = reinterpret_cast<MenuCheckButton*>(VxMenuFindWidget("SOUND"));
  ASSERT_TRUE(music && sound);
  EXPECT_EQ(music->checked, 1u);
  EXPECT_EQ(sound->checked, 0u);
  // The look is restored with the state, before any input arrives.
  EXPECT_EQ(Mesh(&music->button), music->button.materials[0].pressed);
  VxMenuFramesSave();
}

// Without BRX2_HOME, a copy of "menu.bin" left in the writable folder by an earlier run (here
// one with BRX2_HOME pointing there) must not undo the visit that the close wrote beside the
// menu: the open reads where the close writes.
TEST_F(MenuButtonTest, StaleWritableCopyDoesNotUndoAVisitWithoutHome) {
  Textures();
  Put("main_scene.ob",
      datakit::MenuFrameWorld({datakit::MenuWidget("MenuCheckButton", {"ID=MUSIC"})}, "btn"));
  Put("frames.csv", datakit::MenuFramesCsv({{"MAIN", "main_scene"}}));
  ASSERT_EQ(VxTableLoadFile(EnginePath("frames.csv").c_str()), 2);
  // The brx2 folder under this one serves first as BRX2_HOME and then, through XDG_DATA_HOME, as
  // the default writable folder. That is how the copy from the first visit becomes the stale one.
  const std::string xdg = dir_ + "/xdg";
  const char* old = std::getenv("XDG_DATA_HOME");
  // The text is copied because a later setenv may overwrite what getenv returned. After that the
  // pointer only tells whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("BRX2_HOME", (xdg + "/brx2").c_str(), 1);
  ASSERT_EQ(VxMenuFramesLoad(EnginePath().c_str(), nullptr), 1);
  ASSERT_EQ(VxMenuFramesSave(), 1);  // the stale, unticked copy
  // Without this check the test could pass merely because no stale file was there to mislead the
  // load.
  FILE* stale = std::fopen((xdg + "/brx2/menu.bin").c_str(), "rb");
  ASSERT_NE(stale, nullptr);
  std::fclose(stale);

  unsetenv("BRX2_HOME");
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  // Paths resolved under the old environment must not be reused for the new one.
  plat::PathCacheClear();
  // -1 means that the visit never got as far as reading the box.
  int checked[2] = {-1, -1};
  for (int visit = 0; visit < 2; ++visit) {
    ASSERT_EQ(VxMenuFramesLoad(EnginePath().c_str(), nullptr), 1);
    auto* music = reinterpret_cast<MenuCheckButton*>(VxMenuFindWidget("MUSIC"));
    ASSERT_NE(music, nullptr);
    checked[visit] = int(music->checked);
    // Only the first visit ticks the box; the second just reads. Had the load taken the stale
    // copy, it would find 0 again.
    if (visit == 0) VxObjectSend(&music->button.base.header, vxMENUMSG_PRESS, 0, 0);
    ASSERT_EQ(VxMenuFramesSave(), 1);
  }
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(checked[0], 0);
  EXPECT_EQ(checked[1], 1);  // the visit's tick came back from beside the menu
  // The values alone do not show where the state was kept, so the file beside the menu is looked
  // for too.
  FILE* beside = std::fopen((dir_ + "/menu.bin").c_str(), "rb");
  EXPECT_NE(beside, nullptr);
  if (beside) std::fclose(beside);
}

}  // namespace
}  // namespace menutest
