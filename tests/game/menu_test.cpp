// The game's menu: the frames manager's modules, the close commands, the loading cover and its
// waits, the music switch, the choices copied into the set-up, the player-name box, the
// game-mode notifications to the selectors, the main group's press and the rocking backdrop.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxpath.h"
#include "engine/graphics/vxgeomcons.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "engine/toolkits/menu/vxmenutext.h"
#include "game/shell/zeconf.h"
#include "game/shell/zecourse.h"
#include "game/shell/zecover.h"
#include "game/shell/zegmprg.h"
#include "game/shell/zemainfrm.h"
#include "game/shell/zemenu.h"
#include "game/shell/zepstat.h"
#include "game/shell/zesetup.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "tests/game/display_fixture.h"
#include "tests/toolkits/menu/menu_fixture.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/levelwriters.h"

namespace {

// A selector stand-in for the course and character widgets: notes the messages and modes.
struct Heard {
  // The message id as it came in; SelectorHandler lets only a mode change or a refresh through to
  // the list.
  uint32_t message;
  // The mode read through the message's first argument. It is -99 when that argument was null,
  // which keeps such a message apart from -1, the mode sent when the group has no current item.
  int32_t mode;
};
// Points at the running test's list from SetUp until TearDown. While it is null the handler drops
// what it hears, so messages sent during the base fixture's own set-up and closing are not noted.
std::vector<Heard>* gHeard = nullptr;
// Written through its address when OpenMenus registers the "Selector" class.
uint32_t gSelectorType = 0;
uint32_t SelectorHandler(VxObject*, uint32_t message, uintptr_t a, uintptr_t) {
  // Messages of other kinds get the same answer of 1 but leave no entry, so the tests can count
  // entries exactly.
  if (gHeard && (message == zeMSG_MENU_MODE_CHANGED || message == zeMSG_MENU_REFRESH))
    gHeard->push_back({message, a ? *reinterpret_cast<int32_t*>(a) : -99});
  return 1;
}

// The walk may hand over objects that are not widgets, so the type is checked before the post-load
// message is sent.
uint32_t PostLoad(VxObject* o, void*) {
  if (VxObjectIsOfType(o, VxMenuBaseGetType())) VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0);
  return 2;
}

// Puts the ID line first and the caller's lines after it: W("MenuTrigger", "GAME_MUSIC_ON",
// {"ParentID=GAME_MUSIC"}) gives the lines "ID=GAME_MUSIC_ON" and "ParentID=GAME_MUSIC".
datakit::WorldObjectData W(const std::string& type, const std::string& id,
                           const std::vector<std::string>& more = {}) {
  std::vector<std::string> lines{"ID=" + id};
  lines.insert(lines.end(), more.begin(), more.end());
  return datakit::MenuWidget(type, lines);
}

// A fake clock: every read moves it on by a step; notes when the cover went away.
class GameMenu : public menutest::Menus {
 protected:
  int OpenMenus() override {
    // The && keeps the order: the selector class is registered only once the menu system is open,
    // as it derives from the menu's base type. It adds no fields of its own, hence the size of
    // MenuBase.
    return ZeMenuSystemOpen() &&
           VxMenuRegisterClass(&gSelectorType, SelectorHandler, sizeof(MenuBase),
                               VxMenuBaseGetType(), "Selector");
  }
  void CloseMenus() override {
    // The frames are saved while the menu system is still open, and only when Frames got as far as
    // loading them.
    if (framesLoaded_) VxMenuFramesSave();
    ZeMenuSystemClose();
    // Taking the events also empties their list, so the closing ones do not reach the next test.
    ZeMenuTakeFrameEvents();
  }
  // The search path's pool grows for good: a visit holds the game's folders and the menu's.
  void WarmUp() override {
    Menus::WarmUp();
    const char* folders[] = {"W:\\1", "W:\\2", "W:\\3", "W:\\4", "W:\\5", "W:\\6"};
    // All six folders are in the path together before the first is removed, so the pool grows to
    // hold six at once rather than using one entry six times.
    for (const char* f : folders) ASSERT_EQ(VxPathAdd(f, vxPATH_APPEND_LAST), 1);
    for (const char* f : folders) VxPathRemove(f);
  }
  void SetUp() override {
    // Must come before the base SetUp, which opens the menus: the events left after it are then
    // those of this test's open alone.
    ZeMenuTakeFrameEvents();
    Menus::SetUp();
    gHeard = &heard;
    plat::SetGameFolder(EnginePath());
    plat::PathCacheClear();
    // The music, mode and controls settings outlive a test, so each test starts from music on,
    // arcade and keyboard. Several tests choose other values to prove that a copy took place.
    ZeSoundSetMusicOff(0);
    ZeGameSetMode(GAMEMODE_ARCADE);
    ZeGameSetControls(zeCONTROLS_KEYBOARD);
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    // Closes the systems in the reverse of the order OpenPlayers used, and only for tests that
    // called it.
    if (pstat_) {
      ZePStatSystemClose();
      ZeCharacterDescriptionSystemClose();
      ZeCourseDescriptionSystemClose();
    }
    plat::ClockSetSource(nullptr, nullptr);
    plat::LogCaptureEnd();
    // Takes back an injected failure even when a test stopped early, or the next test's menus
    // would fail to open.
    ZeMenuInjectFrameFailure(0);
    plat::SetGameFolder("");
    // The list is a member of this fixture, so the global pointer is cleared before the base
    // closes down and the fixture is destroyed.
    gHeard = nullptr;
    Menus::TearDown();
  }
  // The frames of the widgets loaded with the cache and post-loaded, as an open does.
  int Frames(
      const std::vector<std::pair<std::string, std::vector<datakit::WorldObjectData>>>& frames) {
    // Each pair is a frame's name and its widgets. "MAIN" becomes the row "MAIN", "MAIN_scene" in
    // frames.csv and the world file MAIN_scene.ob. The result is -1 when the table does not load,
    // otherwise what VxMenuFramesLoad returned, with 1 for success.
    std::vector<datakit::MenuFrameRowData> rows;
    for (const auto& f : frames) {
      rows.push_back({f.first, f.first + "_scene"});
      Put(f.first + "_scene.ob", datakit::MenuFrameWorld(f.second));
    }
    Put("frames.csv", datakit::MenuFramesCsv(rows));
    if (VxTableLoadFile(EnginePath("frames.csv").c_str()) != 2) return -1;
    const int ok = VxMenuFramesLoad(EnginePath().c_str(), nullptr);
    // Set whatever the load returned, so CloseMenus also saves after a load that failed.
    framesLoaded_ = true;
    VxTableListDestroyAll();
    // The post-load goes out only after the widgets of all frames exist, because a widget may look
    // up another one: the GameModeGroup fills the PLAYER_NAME box, which stands after it in the
    // list.
    if (ok == 1) VxObjectForAll(PostLoad, nullptr);
    return ok;
  }
  int Frame(const std::vector<datakit::WorldObjectData>& widgets) {
    return Frames({{"MAIN", widgets}});
  }
  // The player statistics of an empty game folder.
  void OpenPlayers() {
    ASSERT_TRUE(datakit::MakeFolderPath(dir_ + "/DATA"));
    // The path cache is cleared after the folder is made, so that an earlier lookup of it is not
    // answered from the cache.
    plat::PathCacheClear();
    ZeCourseDescriptionSystemOpen();
    ZeCharacterDescriptionSystemOpen();
    // Set before the last open is checked, so that TearDown closes the description systems even if
    // the statistics fail to open.
    pstat_ = true;
    ASSERT_EQ(ZePStatSystemOpen(), 1);
  }
  static std::string CurrentPlayer() {
    char name[zePSTAT_CURRENT_NAME_SIZE] = {};
    ZePStatGetPlayerName(name);
    return name;
  }
  static MenuTextInputBox* Box(const char* id) {
    // The cast is unchecked, so the id must name a text input box. Callers test the result for
    // null before using it.
    return reinterpret_cast<MenuTextInputBox*>(VxMenuFindWidget(id));
  }
  // Sends one input event straight to the widget, by the address of a local record. The position
  // matters for the button events and stays 0, 0 for keys.
  static void Key(MenuBase* w, uint32_t id, int32_t x = 0, int32_t y = 0) {
    VxMenuEvent e{id, x, y};
    VxObjectSend(&w->header, vxMENUMSG_INPUT, reinterpret_cast<uintptr_t>(&e), 0);
  }
  static void SetCurrent(const char* group, const char* item) {
    MenuGroup* g = ZeMenuFindGroup(group);
    ASSERT_NE(g, nullptr) << group;
    // The item is found by name and its index written straight into the group. No select message
    // is sent, so this sets up a choice without the notifications a real selection brings.
    const int32_t i = VxMenuGroupItemIndex(g, item);
    ASSERT_GE(i, 0) << item;
    g->currentItem = i;
  }
  // The game-mode group of the two triggers, current one first.
  static std::vector<datakit::WorldObjectData> ModeGroup(const std::string& type = "MenuGroup") {
    // The type can be replaced, so the same widgets serve as a plain MenuGroup or as the
    // GameModeGroup that notifies the selectors. The triggers join the group through ParentID.
    return {W(type, "GAME_MODE", {"GroupType=TRIGGER"}),
            W("MenuTrigger", "GAMEMODE_ARCADE", {"ParentID=GAME_MODE"}),
            W("MenuTrigger", "GAMEMODE_TIMETRIAL", {"ParentID=GAME_MODE"})};
  }
  bool Logged(const std::string& part) const {
    // A match on part of a message is enough, so the tests do not depend on the full wording of
    // the log.
    for (const auto& m : plat::LogCaptured())
      if (m.find(part) != std::string::npos) return true;
    return false;
  }

  std::vector<Heard> heard;
  // True once OpenPlayers has opened the description systems; tells TearDown to close them and the
  // statistics.
  bool pstat_ = false;
  // True once Frames has tried to load frames; tells CloseMenus to save them.
  bool framesLoaded_ = false;
};

TEST_F(GameMenu, FrameModulesOpenInOrderAndCloseInReverse) {
  // The fixture's open ran them once.
  const std::deque<int> opened = ZeMenuTakeFrameEvents();
  // A module's open is noted as its number and its close as the negative number. The exact
  // comparison covers the order as well as the count.
  EXPECT_EQ(opened, (std::deque<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(ZeMainFrameIsOpen() && ZeGameModeFrameIsOpen() && ZeBaseAnimFrameIsOpen());
  ZeMenuFramesClose();
  EXPECT_EQ(ZeMenuTakeFrameEvents(), (std::deque<int>{-10, -9, -8, -7, -6, -5, -4, -3, -2, -1}));
  EXPECT_FALSE(ZeMainFrameIsOpen() || ZeGameModeFrameIsOpen() || ZeBaseAnimFrameIsOpen());
  // A module that fails stops the rest and fails the system open.
  ZeMenuInjectFrameFailure(4);
  EXPECT_EQ(ZeMenuSystemOpen(), 0);
  // Modules 1 to 3 note their open; the failing module 4 notes nothing, and neither do 5 to 10.
  EXPECT_EQ(ZeMenuTakeFrameEvents(), (std::deque<int>{1, 2, 3}));
  EXPECT_TRUE(Logged("frame module 4"));
  ZeMenuInjectFrameFailure(0);
  // The system is opened again, both to show that the failure has passed and to leave it open for
  // the fixture's closing.
  ASSERT_EQ(ZeMenuSystemOpen(), 1);
  EXPECT_EQ(VxMenuGetCommandCallback(), &ZeMenuCommandCallback);
}

TEST_F(GameMenu, CloseCommandsGiveTheirResults) {
  // Only a close command looks at the id: RACE gives 3, EXIT gives 2 and another id gives 0. The
  // match is on the whole name and on case, so "race" and "RACEX" give 0. Other command types give
  // 1 whatever the id is, as the callback with "RACE" shows.
  struct Case {
    uint32_t type;
    const char* id;
    int result;
  } cases[] = {
      {vxMENUCMD_CLOSE, "RACE", 3}, {vxMENUCMD_CLOSE, "EXIT", 2}, {vxMENUCMD_CLOSE, "race", 0},
      {vxMENUCMD_CLOSE, "QUIT", 0}, {vxMENUCMD_CLOSE, "", 0},     {vxMENUCMD_CALLBACK, "RACE", 1},
      {vxMENUCMD_FRAME, "EXIT", 1}, {vxMENUCMD_NONE, "", 1},      {vxMENUCMD_CLOSE, "RACEX", 0},
  };
  for (const Case& c : cases) {
    VxMenuCommand command{};
    VxMenuCopyName(command.CommandID, c.id);
    command.CommandType = c.type;
    EXPECT_EQ(ZeMenuCommandResult(&command), c.result) << c.type << " " << c.id;
  }
  // A full 32-character id without its terminator is read within the record.
  VxMenuCommand full{};
  std::memset(full.CommandID, 'A', sizeof full.CommandID);
  full.CommandType = vxMENUCMD_CLOSE;
  EXPECT_EQ(ZeMenuCommandResult(&full), 0);
}

TEST_F(GameMenu, MusicSwitchFollowsTheSettingInEitherItemOrder) {
  ASSERT_EQ(Frame({W("MenuGroup", "GAME_MUSIC", {"GroupType=TRIGGER"}),
                   W("MenuTrigger", "GAME_MUSIC_ON", {"ParentID=GAME_MUSIC"}),
                   W("MenuTrigger", "GAME_MUSIC_OFF", {"ParentID=GAME_MUSIC"})}),
            1);
  MenuGroup* g = ZeMenuFindGroup("GAME_MUSIC");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->itemCount, 2u);
  // Covers both item orders with both settings, so a sync that picked a fixed index instead of
  // looking for the name would fail in two of the four cases.
  struct Case {
    bool onFirst;
    uint32_t off;
    const char* current;
  } cases[] = {{true, 1, "GAME_MUSIC_OFF"},
               {false, 1, "GAME_MUSIC_OFF"},
               {true, 0, "GAME_MUSIC_ON"},
               {false, 0, "GAME_MUSIC_ON"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.onFirst ? "on first" : "off first") + (c.off ? ", off" : ", on"));
    // The items in the order the case names, the other one current.
    VxMenuCopyName(g->itemNames[0], c.onFirst ? "GAME_MUSIC_ON" : "GAME_MUSIC_OFF");
    VxMenuCopyName(g->itemNames[1], c.onFirst ? "GAME_MUSIC_OFF" : "GAME_MUSIC_ON");
    // Starts from the wrong item, so a sync that did nothing would be noticed. In the first case
    // the names are ON, OFF and the current index is 0; with the music off the sync must move it
    // to 1.
    g->currentItem = VxMenuGroupItemIndex(g, c.off ? "GAME_MUSIC_ON" : "GAME_MUSIC_OFF");
    ZeSoundSetMusicOff(c.off);
    ASSERT_EQ(ZeMenuSyncMusicGroup(), 1);
    EXPECT_STREQ(ZeMenuGroupCurrentName(g), c.current);
  }
}

TEST_F(GameMenu, ChoicesNeedTheDisplayWidgetsAndCopyModeMusicAndControls) {
  std::vector<datakit::WorldObjectData> widgets = ModeGroup();
  for (auto w : {W("MenuGroup", "GAME_MUSIC", {"GroupType=TRIGGER"}),
                 W("MenuTrigger", "GAME_MUSIC_ON", {"ParentID=GAME_MUSIC"}),
                 W("MenuTrigger", "GAME_MUSIC_OFF", {"ParentID=GAME_MUSIC"}),
                 W("MenuGroup", "GAME_CONTROLS", {"GroupType=TRIGGER"}),
                 W("MenuTrigger", "GAME_CONTROLS_KEYBOARD", {"ParentID=GAME_CONTROLS"}),
                 W("MenuTrigger", "GAME_CONTROLS_JOYSTICK", {"ParentID=GAME_CONTROLS"}),
                 W("MenuTrigger", "GAME_CONTROLS_WHEEL", {"ParentID=GAME_CONTROLS"})})
    widgets.push_back(w);
  // The display frame's widgets over the program's own display adapter.
  struct Devices {
    // Closes the display at every way out of the test, including an ASSERT that returns early, and
    // before the fixture's TearDown runs.
    ~Devices() { displaytest::Close(); }
  } devices;
  ASSERT_TRUE(displaytest::Open({plat::gfx::DefaultAdapterProfile()}));
  for (auto w : {W("MenuGroup", "GAME_ADAPTER", {"GroupType=LIST"}),
                 W("DeviceNamePlace", "DEVICES", {"AttachID=GAME_ADAPTER"}),
                 W("ResolutionPlace", "RESOLUTIONS"), W("MenuGroup", "GAME_LOD", {"GroupType=LIST"}),
                 W("LODPlace", "LEVELS", {"AttachID=GAME_LOD"})})
    widgets.push_back(w);
  ASSERT_EQ(Frame(widgets), 1);
  // The three choices all differ from what SetUp left (arcade, music on, keyboard), so each value
  // checked below must have been copied from its group.
  SetCurrent("GAME_MODE", "GAMEMODE_TIMETRIAL");
  SetCurrent("GAME_MUSIC", "GAME_MUSIC_OFF");
  SetCurrent("GAME_CONTROLS", "GAME_CONTROLS_WHEEL");
  EXPECT_EQ(ZeMenuApplyChoices(), 1);
  EXPECT_EQ(ZeGameGetMode(), uint32_t(GAMEMODE_TIMETRIAL));
  EXPECT_EQ(ZeSoundIsMusicOff(), 1u);
  EXPECT_EQ(ZeGameGetControls(), uint32_t(zeCONTROLS_WHEEL));
  // A second, different round shows that the set-up follows the groups each time, and that the
  // music can be switched back on.
  SetCurrent("GAME_CONTROLS", "GAME_CONTROLS_JOYSTICK");
  SetCurrent("GAME_MUSIC", "GAME_MUSIC_ON");
  EXPECT_EQ(ZeMenuApplyChoices(), 1);
  EXPECT_EQ(ZeGameGetControls(), uint32_t(zeCONTROLS_JOYSTICK));
  EXPECT_EQ(ZeSoundIsMusicOff(), 0u);
  // No current mode item leaves the mode as it is.
  ZeMenuFindGroup("GAME_MODE")->currentItem = -1;
  EXPECT_EQ(ZeMenuApplyChoices(), 1);
  EXPECT_EQ(ZeGameGetMode(), uint32_t(GAMEMODE_TIMETRIAL));
  // Without one of the display frame's widgets nothing more is copied.
  for (const char* gone : {"GAME_LOD", "GAME_ADAPTER"}) {
    SCOPED_TRACE(gone);
    MenuBase* w = VxMenuFindWidget(gone);
    ASSERT_NE(w, nullptr);
    // The widgets stay destroyed from one pass to the next: the first pass lacks GAME_LOD alone,
    // the second lacks GAME_ADAPTER as well.
    VxObjectDestroy(&w->header);
    // Set to differ from the stored time trial, music on and joystick, so that any value copied in
    // spite of the missing widget would show.
    SetCurrent("GAME_MODE", "GAMEMODE_ARCADE");
    SetCurrent("GAME_MUSIC", "GAME_MUSIC_OFF");
    SetCurrent("GAME_CONTROLS", "GAME_CONTROLS_KEYBOARD");
    EXPECT_EQ(ZeMenuApplyChoices(), 0);
    EXPECT_EQ(ZeGameGetMode(), uint32_t(GAMEMODE_TIMETRIAL));
    EXPECT_EQ(ZeSoundIsMusicOff(), 0u);
    EXPECT_EQ(ZeGameGetControls(), uint32_t(zeCONTROLS_JOYSTICK));
  }
}

TEST_F(GameMenu, TheMenuButtonGoesBackToTheMainFrame) {
  ASSERT_EQ(Frames({{"MAIN", {W("MenuButton", "BUTTON_RACE")}},
                    {"FRAME_LOCATION",
                     {W("MenuButton", "BUTTON_MENU", {"CommandType=MENU_CALLBACK"}),
                      W("MenuButton", "OTHER", {"CommandType=MENU_CALLBACK"})}}}),
            1);
  ASSERT_EQ(VxMenuGoToFrame("FRAME_LOCATION", 1), 1);
  // The switch finishes through updates as time moves on, so the loop steps the timer by 100 and
  // updates the shown frame. The upper bound makes a switch that never ends fail the check below
  // instead of hanging the test.
  for (uint32_t t = 1100; t < 3000 && VxMenuSwitchPending(); t += 100) {
    VxTimerSetTime(t);
    VxMenuSendToShown(vxOBJMSG_UPDATE, 0, 0);
  }
  const MenuFrame* location = VxMenuFindFrame("FRAME_LOCATION");
  ASSERT_EQ(VxMenuShownFrame(0), location);
  VxMenuCommand callback{};
  callback.CommandType = vxMENUCMD_CALLBACK;
  // Another widget's callback, or the button with another command type, stays.
  ZeMenuCommandCallback(VxMenuFindWidget("OTHER"), nullptr, &callback);
  VxMenuCommand close{};
  close.CommandType = vxMENUCMD_CLOSE;
  ZeMenuCommandCallback(VxMenuFindWidget("BUTTON_MENU"), nullptr, &close);
  // Both calls above must be ignored: the first has the right command type but the wrong widget,
  // the second the right widget but a close command.
  EXPECT_FALSE(VxMenuSwitchPending());
  EXPECT_EQ(VxMenuShownFrame(0), location);
  ZeMenuCommandCallback(VxMenuFindWidget("BUTTON_MENU"), nullptr, &callback);
  // Starts from 3000, above any time the first loop set, so the timer never runs backwards.
  for (uint32_t t = 3000; t < 6000 && VxMenuSwitchPending(); t += 100) {
    VxTimerSetTime(t);
    VxMenuSendToShown(vxOBJMSG_UPDATE, 0, 0);
  }
  EXPECT_EQ(VxMenuShownFrame(0), VxMenuFindFrame("MAIN"));
}

TEST_F(GameMenu, PlayerNameBoxTypesLowerCaseWithinItsLength) {
  ASSERT_EQ(Frame({W("PlayerInput", "PLAYER_NAME", {"MaxInputLength=7"})}), 1);
  MenuTextInputBox* box = Box("PLAYER_NAME");
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(VxObjectIsOfType(&box->box.base.header, ZePlayerInputGetType()));
  ASSERT_NE(box->box.text, nullptr);
  EXPECT_EQ(box->active, 0u);                        // typing needs no press
  // Key numbers count from the first character event: 0 to 25 are the letters and 26 to 35 the
  // digits. So 1 is b, and 33 is 33 - 26 = 7.
  Key(&box->box.base, vxMENUEVENT_CHAR_FIRST + 1);   // B
  Key(&box->box.base, vxMENUEVENT_CHAR_FIRST + 33);  // 7
  EXPECT_STREQ(box->box.text, "b7");
  Key(&box->box.base, vxMENUEVENT_BACKSPACE);
  EXPECT_STREQ(box->box.text, "b");
  EXPECT_EQ(box->length, 1u);
  Key(&box->box.base, vxMENUEVENT_BACKSPACE);
  Key(&box->box.base, vxMENUEVENT_BACKSPACE);  // nothing left to remove
  EXPECT_STREQ(box->box.text, "");
  // Eight keys go to a box of seven characters. The first seven fill it as "za09mmb", and the last
  // one, c, is dropped without changing the text or the length.
  for (uint32_t k : {25u, 0u, 26u, 35u, 12u, 12u, 1u, 2u})  // z a 0 9 m m b, then c
    Key(&box->box.base, vxMENUEVENT_CHAR_FIRST + k);
  EXPECT_STREQ(box->box.text, "za09mmb");
  EXPECT_EQ(box->length, 7u);
  // Other keys neither type nor reach the base box.
  Key(&box->box.base, vxMENUEVENT_ENTER);
  Key(&box->box.base, vxMENUEVENT_SPACE);
  EXPECT_STREQ(box->box.text, "za09mmb");
  // A click inside presses it, one outside releases it.
  box->rect = {10, 10, 100, 40};
  Key(&box->box.base, vxMENUEVENT_BUTTON0_DOWN, 50, 20);
  EXPECT_EQ(box->active, 1u);
  // A second click inside keeps the box pressed; it does not toggle it.
  Key(&box->box.base, vxMENUEVENT_BUTTON0_DOWN, 50, 20);
  EXPECT_EQ(box->active, 1u);
  Key(&box->box.base, vxMENUEVENT_BUTTON0_DOWN, 200, 20);
  EXPECT_EQ(box->active, 0u);
}

TEST_F(GameMenu, PlayerNameSelectsThePlayerAndAnEmptyOneBecomesPlayer) {
  // The statistics must be open first, because applying the name selects a player in them.
  OpenPlayers();
  ASSERT_EQ(Frame({W("PlayerInput", "PLAYER_NAME", {"MaxInputLength=7"}),
                   W("Selector", "GAME_COURSE"), W("Selector", "GAME_CHARACTER")}),
            1);
  MenuTextInputBox* box = Box("PLAYER_NAME");
  ASSERT_NE(box, nullptr);
  VxMenuTextBoxSetText(&box->box.base, "ann");
  heard.clear();
  ZeMenuApplyPlayerName();
  EXPECT_EQ(CurrentPlayer(), "ann");
  // One message for each of the two selectors in the frame.
  ASSERT_EQ(heard.size(), 2u);  // the course and the character selectors
  EXPECT_EQ(heard[0].message, uint32_t(zeMSG_MENU_MODE_CHANGED));
  // The same name again changes nothing.
  heard.clear();
  ZeMenuApplyPlayerName();
  // The name already belongs to the current player, so the selectors are not told again.
  EXPECT_TRUE(heard.empty());
  // An empty box becomes "player", made when absent.
  VxMenuTextBoxSetText(&box->box.base, "");
  ZeMenuApplyPlayerName();
  EXPECT_STREQ(box->box.text, "player");
  EXPECT_EQ(CurrentPlayer(), "player");
  EXPECT_NE(ZePStatFindPlayer("player"), nullptr);
  // Moving on to "player" keeps the earlier player in the statistics.
  EXPECT_NE(ZePStatFindPlayer("ann"), nullptr);
}

TEST_F(GameMenu, GameModeGroupTellsTheSelectorsTheMode) {
  OpenPlayers();
  // Selected before the frame loads, so that the post-load finds a current player whose name it
  // can write into the box.
  ASSERT_EQ(ZePStatSelectPlayer("kim"), 1);
  std::vector<datakit::WorldObjectData> widgets = ModeGroup("GameModeGroup");
  widgets.push_back(W("PlayerInput", "PLAYER_NAME", {"MaxInputLength=7"}));
  widgets.push_back(W("Selector", "GAME_COURSE"));
  ASSERT_EQ(Frame(widgets), 1);
  // The post-load wrote the player's name and told the mode of the current item.
  EXPECT_STREQ(Box("PLAYER_NAME")->box.text, "kim");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().message, uint32_t(zeMSG_MENU_MODE_CHANGED));
  EXPECT_EQ(heard.back().mode, ZeMenuGetGameMode());
  MenuGroup* group = ZeMenuFindGroup("GAME_MODE");
  ASSERT_NE(group, nullptr);
  struct Case {
    const char* item;
    int32_t mode;
  } cases[] = {{"GAMEMODE_ARCADE", 0}, {"GAMEMODE_TIMETRIAL", 1}, {"GAMEMODE_OTHER", 1}};
  for (const Case& c : cases) {
    heard.clear();
    // The item's name travels as a pointer in the first argument, the form in which the group
    // takes a selection.
    VxObjectSend(&group->bar.base.header, vxMENUMSG_GROUP_SELECT,
                 reinterpret_cast<uintptr_t>(c.item), 0);
    ASSERT_FALSE(heard.empty()) << c.item;
    EXPECT_EQ(heard[0].message, uint32_t(zeMSG_MENU_MODE_CHANGED)) << c.item;
    EXPECT_EQ(heard[0].mode, c.mode) << c.item;
  }
  // The group's own selection moved its current item.
  EXPECT_STREQ(ZeMenuGroupCurrentName(group), "GAMEMODE_TIMETRIAL");
  // A refresh and an unknown change read the group; without a current item they say -1.
  heard.clear();
  // Four calls with one selector give four entries. With the time trial current, the refresh and
  // the change of -1 both report 1. With no current item, the refresh and the change of 7 both
  // report -1, so neither -1 nor 7 is passed on as a mode: the group's own state is.
  ZeMenuNotifyRefresh();
  ZeMenuNotifyModeChanged(-1);
  group->currentItem = -1;
  ZeMenuNotifyRefresh();
  ZeMenuNotifyModeChanged(7);
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[0].message, uint32_t(zeMSG_MENU_REFRESH));
  EXPECT_EQ(heard[0].mode, 1);
  EXPECT_EQ(heard[1].mode, 1);
  EXPECT_EQ(heard[2].mode, -1);
  EXPECT_EQ(heard[3].mode, -1);
  // Leaving the frame takes the typed name.
  VxMenuTextBoxSetText(VxMenuFindWidget("PLAYER_NAME"), "lee");
  // Hiding the group applies the name in the box, so "lee" becomes the current player without a
  // direct call to ZeMenuApplyPlayerName.
  VxObjectSend(&group->bar.base.header, vxMENUMSG_HIDE, 0, 0);
  EXPECT_EQ(CurrentPlayer(), "lee");
}

TEST_F(GameMenu, MainGroupStartsUnpressedAndPressesOnTheFirstSelect) {
  ASSERT_EQ(
      Frame({W("MainGroup", "MAIN_GROUP", {"GroupType=TRIGGER"}),
             W("MainTrigger", "MAIN_A", {"ParentID=MAIN_GROUP"}),
             W("MainTrigger", "MAIN_B", {"ParentID=MAIN_GROUP"}), W("MainButton", "MAIN_BUTTON")}),
      1);
  MenuGroup* group = ZeMenuFindGroup("MAIN_GROUP");
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(VxObjectIsOfType(&group->bar.base.header, ZeMainGroupGetType()));
  // The cast relies on the type check just above. The flag starts at 1, which means that no item
  // is shown pressed yet, although the group already has a current one.
  EXPECT_EQ(reinterpret_cast<MainGroup*>(group)->itemsReleased, 1u);
  auto* a = reinterpret_cast<MenuButton*>(VxMenuFindWidget("MAIN_A"));
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(ZeMenuGroupCurrentName(group), "MAIN_A");
  EXPECT_EQ(a->pressed, vxMENUBUTTON_NORMAL);
  // Selects the item that is already current. It must still become pressed, and the flag drops to
  // 0, so a group that skipped a repeated selection would fail here.
  VxObjectSend(&group->bar.base.header, vxMENUMSG_GROUP_SELECT,
               reinterpret_cast<uintptr_t>("MAIN_A"), 0);
  EXPECT_EQ(a->pressed, vxMENUBUTTON_PRESSED);
  EXPECT_EQ(reinterpret_cast<MainGroup*>(group)->itemsReleased, 0u);
}

TEST_F(GameMenu, BackdropRocksOnAYearLongCycle) {
  // The timer is set before the frame is loaded, so the first case samples the animation at the
  // very time of its loading.
  VxTimerSetTime(5000);
  ASSERT_EQ(Frame({datakit::MenuWidget("MenuBaseAnim", {"ID=ROCK"}, {2.0f, 1.0f, 0.0f})}), 1);
  MenuBase* w = VxMenuFindWidget("ROCK");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(VxObjectIsOfType(&w->header, ZeMenuBaseAnimGetType()));
  ASSERT_NE(w->clump, nullptr);
  // The expected roll in radians and the shift from the saved place at a given time. By 11000,
  // which is 6000 after the load, the roll has reached about 10 degrees and the shift has gone
  // from 3 to the left to 4 along y.
  struct Case {
    uint32_t at;
    float roll, dx, dy;
  } cases[] = {{5000, 0.0f, -3.0f, 0.0f}, {11000, 0.17452778f, 0.0f, 4.0f}};
  for (const Case& c : cases) {
    VxTimerSetTime(c.at);
    VxObjectSend(&w->header, vxOBJMSG_UPDATE, 0, 0);
    const VxMatrix& m = w->clump->root->model;
    // For a turn about z the right vector is (cos r, sin r), so atan2 gives the roll back, and a
    // uniform scale would cancel out.
    EXPECT_NEAR(std::atan2(m.right.y, m.right.x), c.roll, 1e-3f) << c.at;
    // Measured from the saved model, so the widget's own position in the frame drops out and only
    // the rocking is left.
    EXPECT_NEAR(m.pos.x - w->savedModel.pos.x, c.dx, 1e-3f) << c.at;
    EXPECT_NEAR(m.pos.y - w->savedModel.pos.y, c.dy, 1e-3f) << c.at;
  }
}

TEST_F(GameMenu, StartFrameIsTheCongratulationsOnceAfterCompletion) {
  ZeGameSetMode(GAMEMODE_ARCADE);
  // Completion is kept outside the fixture, so an earlier test could have left it set. Clearing it
  // and starting a course gives the first fill a race that is not completed.
  ZeGmPrgClearCompleted();
  ZeGmPrgCourseInitialize();
  VxMenuOpenParams p;
  ZeMenuFillOpenParams(&p);
  EXPECT_EQ(p.flags, 43u);
  EXPECT_EQ(p.background, 0xFF0696DEu);
  EXPECT_STREQ(p.soundSection, "menu sound section");
  char data[vxPATH_MAX];
  ASSERT_EQ(ZeGameGetDataFolder(data, sizeof data), 1);
  EXPECT_STREQ(p.cacheFolder, data);
  ZeGmPrgMarkCompleted();
  ZeMenuFillOpenParams(&p);
  // The completion adds the start-frame flag to the usual ones and leaves the others as they were.
  EXPECT_EQ(p.flags, 43u | vxMENUOPEN_START_FRAME);
  EXPECT_STREQ(p.startFrame, "FRAME_CONGRATULATIONS");
  // The next race, completed again in that mode, is no new completion.
  ZeGmPrgCourseInitialize();
  ZeGmPrgMarkCompleted();
  // The same record is filled again, so the flags must be written afresh: a fill that only added
  // bits would keep the start-frame flag from the call before.
  ZeMenuFillOpenParams(&p);
  EXPECT_EQ(p.flags, 43u);
  // Leaves no completion behind for the tests that follow.
  ZeGmPrgClearCompleted();
}

TEST_F(GameMenu, AFailedOpenLeavesNoBinaryFolderInTheSearchPath) {
  // The pointer is found through the binary folder, but without menu tables the library's
  // open fails.
  ASSERT_TRUE(datakit::MakeFolderPath(dir_ + "/DATA/MENU/BIN"));
  Put("DATA/MENU/BIN/mouse.bmp", datakit::CheckerBmp(8, 2, 0, 0xFFFFFF));
  ASSERT_TRUE(datakit::MakeFolderPath(dir_ + "/DATA/MUSIC"));
  ASSERT_TRUE(datakit::MakeFolderPath(dir_ + "/DATA/SOUNDS"));
  // The folders and the pointer image were made after SetUp cleared the cache, so it is cleared
  // once more before the open looks for them.
  plat::PathCacheClear();
  EXPECT_EQ(ZeMenuOpen(), 0);
  VxGeometryConstructorSystemStop();
  std::vector<std::string> paths;
  // The lambda captures nothing, so it can serve as a plain callback; the vector reaches it
  // through the first user pointer. The texts are copied into strings, so the list stays usable
  // while paths are removed below.
  VxPathForAll(
      [](char* text, void* a, void*) {
        static_cast<std::vector<std::string>*>(a)->push_back(text);
        return 0;
      },
      &paths, nullptr);
  // The entries are compared with a backslash, the separator the search path holds, although the
  // folders were made with forward slashes.
  for (const std::string& p : paths) EXPECT_EQ(p.find("MENU\\BIN"), std::string::npos) << p;
  // The sounds folder is searched first, the music folder next.
  ASSERT_GE(paths.size(), 2u);
  EXPECT_NE(paths[0].find("SOUNDS"), std::string::npos) << paths[0];
  EXPECT_NE(paths[1].find("MUSIC"), std::string::npos) << paths[1];
  // They stay for the course that follows; the test takes them back.
  VxPathRemove(paths[0].c_str());
  VxPathRemove(paths[1].c_str());
}

}  // namespace
