// The option frames and the high-score frame over the demo menu's own scenes: the display
// devices a machine offers and the modes kept of each, the device, resolution and detail
// choices, the controls without and with a joystick (also through "menu.bin"), the music
// switched at once, and the best-time pages with their name input.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "engine/toolkits/menu/vxmenutext.h"
#include "game/shell/zeconf.h"
#include "game/shell/zecourse.h"
#include "game/shell/zedisplay.h"
#include "game/shell/zehscore.h"
#include "game/shell/zehscorefrm.h"
#include "game/shell/zeinput.h"
#include "game/shell/zemenu.h"
#include "game/shell/zeoptfrm.h"
#include "game/shell/zepstat.h"
#include "game/shell/zesetup.h"
#include "platform/input.h"
#include "platform/log.h"
#include "tests/game/display_fixture.h"
#include "tests/toolkits/menu/menu_fixture.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/optionswriters.h"

namespace {

// Gives the name of driver 0, the one whose index the tests below expect. An empty list gives an
// empty string, so a comparison fails with a readable message instead of reading a null entry.
std::string DriverName() {
  uint32_t count = 0;
  VxDriverEntry* entries = nullptr;
  VxDriverManagerGetDrivers(&count, &entries);
  return count && entries ? entries[0].name : "";
}

// The first is a card of the allowed sizes at both depths; the second offers none of the
// allowed modes; the third one of them.
std::vector<plat::gfx::AdapterProfile> ThreeCards() {
  // The order of the cards matters. Card A is device 1 and card C device 3, so the skipped card B
  // still uses up an index. Card C keeps 800x600 alone, since its 1024x768 comes at 32 bits only
  // and 1600x1200 is no allowed size.
  return {displaytest::Card("Card A", plat::gfx::DefaultAdapterProfile().modes),
          displaytest::Card("Card B", {{640, 480, 32}, {1600, 1200, 16}}),
          displaytest::Card("Card C", {{1024, 768, 32}, {800, 600, 16}, {1600, 1200, 16}})};
}

// Opens just the common layer. The test opens the display itself, once for each set of cards.
class DisplayDevices : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VxCommonOpen(nullptr), 1); }
  void TearDown() override {
    // After a finished loop this is a second close in a row. It is there for a loop that an ASSERT
    // left while the display was still open.
    displaytest::Close();
    VxCommonClose();
  }
};

TEST_F(DisplayDevices, OnlyHardwareDevicesWithAnAllowedModeAreListedWithTheirOwnIndexes) {
  // What one listed device should look like. An empty name means that the name and the display
  // text are not compared.
  struct Device {
    std::string id, name;
    std::vector<ZeDisplayModeRow> modes;
  };
  // The whole table of allowed sizes, expected of an adapter that offers all of them.
  const std::vector<ZeDisplayModeRow> five(std::begin(kZeDisplayAllowedModes),
                                           std::end(kZeDisplayAllowedModes));
  struct Case {
    const char* what;
    std::vector<plat::gfx::AdapterProfile> cards;
    std::vector<Device> listed;
  } cases[] = {
      // The program's own adapter: a software and a hardware device, 16 and 32 bits.
      {"default", {plat::gfx::DefaultAdapterProfile()}, {{"DeviceID(00/01)", "", five}}},
      {"no allowed mode", {displaytest::Card("Card B", {{640, 480, 32}, {1600, 1200, 16}})}, {}},
      {"three cards",
       ThreeCards(),
       {{"DeviceID(00/01)", "Card A", five}, {"DeviceID(00/03)", "Card C", {{800, 600, 16}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(displaytest::Open(c.cards));
    // The count has to match before the loop indexes into the list. For the card without an
    // allowed mode it is 0 and the loop does not run.
    ASSERT_EQ(ZeDisplayDeviceCount(), c.listed.size());
    for (uint32_t i = 0; i < c.listed.size(); ++i) {
      const ZeDisplayDevice* d = ZeDisplayDeviceAt(i);
      const Device& want = c.listed[i];
      ASSERT_NE(d, nullptr);
      EXPECT_STREQ(d->idText, want.id.c_str());
      EXPECT_EQ(d->driverIndex, 0);
      // Holds for the two ids used in the cases; a case with another id needs its own index here.
      EXPECT_EQ(d->deviceIndex, want.id == "DeviceID(00/01)" ? 1 : 3);
      EXPECT_EQ(d->driverName, DriverName());
      if (!want.name.empty()) {
        EXPECT_STREQ(d->deviceName, want.name.c_str());
        std::string lower = want.name;
        // The cast to uint8_t keeps a negative char away from tolower, which is undefined for such
        // values. "Card A" becomes "card a", while the driver name before the slash keeps its
        // case.
        for (char& ch : lower) ch = char(std::tolower(uint8_t(ch)));
        EXPECT_EQ(std::string(d->displayText), DriverName() + "/" + lower);
      }
      ASSERT_EQ(d->modeCount, want.modes.size());
      for (uint32_t k = 0; k < d->modeCount; ++k) {
        EXPECT_EQ(d->modes[k].width, want.modes[k].width) << k;
        EXPECT_EQ(d->modes[k].height, want.modes[k].height) << k;
        // The depth is 16 for each kept mode, also on an adapter that offers the same size at 32
        // bits.
        EXPECT_EQ(d->modes[k].depth, 16u) << k;
      }
    }
    displaytest::Close();
  }
  // Asked after the last close, so no display is open here. The answer is the largest allowed
  // size, not the 1600x1200 that two of the cards offer.
  uint32_t w = 0, h = 0;
  EXPECT_EQ(ZeDisplayGetMaxMode(&w, &h), 1);
  EXPECT_EQ(w, 1280u);
  EXPECT_EQ(h, 1024u);
}

// ---- the frames ---------------------------------------------------------------------------

int gPlays = 0, gPauses = 0;
// Takes the place of the real play switch. The count goes up before it is returned, so the result
// is nonzero from the first call on.
int CountPlay() { return ++gPlays; }
int CountPause() { return ++gPauses; }

// Callback for VxObjectForAll. It passes over objects that are not menu widgets, so the post-load
// message goes to widgets alone.
uint32_t PostLoad(VxObject* o, void*) {
  if (VxObjectIsOfType(o, VxMenuBaseGetType())) VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0);
  return 2;
}

// A test opens only the systems it needs through Devices, Input, Players and Load. Each of these
// sets a flag, and the closing code goes by the flags to shut down just what was opened.
class OptionFrames : public menutest::Menus {
 protected:
  int OpenMenus() override { return ZeMenuSystemOpen(); }
  void CloseMenus() override {
    // Each load is paired with a save, here or at the top of the next Load. It has to come before
    // the menu system closes.
    if (loaded_) VxMenuFramesSave();
    ZeMenuSystemClose();
    // The events taken are dropped, so that none are left over for the next test.
    ZeMenuTakeFrameEvents();
  }
  void SetUp() override {
    Menus::SetUp();
    plat::SetGameFolder(EnginePath());
    // The game folder has just changed, so paths looked up for an earlier folder must not answer
    // for this one.
    plat::PathCacheClear();
    ZeSoundSetMusicOff(0);
    ZeGameSetMode(GAMEMODE_ARCADE);
    // The counters go back to zero before the counting switches are bound, so a test sees only the
    // calls made after its setup.
    gPlays = gPauses = 0;
    ZeMusicControlsSetSwitches(CountPlay, CountPause);
    Put("menutile.bmp", datakit::CheckerBmp(8, 2, 0x3060C0, 0x80A0E0));
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    if (devices_) displaytest::Close();
    if (input_) {
      VxInputSystemClose();
      plat::InputScriptReset();
    }
    if (players_) {
      // Closed in the reverse of the order in which Players opens them.
      ZePStatSystemClose();
      ZeCharacterDescriptionSystemClose();
      ZeCourseDescriptionSystemClose();
    }
    // Unbinds the counting functions, so later music changes outside this fixture do not reach
    // them.
    ZeMusicControlsSetSwitches(nullptr, nullptr);
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    // The capture ends only after the loop above has printed it, since the messages are read from
    // it.
    plat::LogCaptureEnd();
    plat::SetGameFolder("");
    Menus::TearDown();
  }
  // The frames of the scenes loaded with "menu.bin" and post-loaded, as a menu open does.
  int Load(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& scenes) {
    // Saving first carries the state of the last visit into the load below.
    // ControlsOfferJoystickAndWheelOnlyWithAJoystick relies on this to get its chosen wheel back.
    if (loaded_) VxMenuFramesSave();
    std::vector<datakit::MenuFrameRowData> rows;
    for (const auto& s : scenes) {
      // Each scene is tied to its file by this row. "FRAME_OPTIONS" gets the scene name
      // "FRAME_OPTIONS_scene", and its bytes go to "FRAME_OPTIONS_scene.ob".
      rows.push_back({s.first, s.first + "_scene"});
      Put(s.first + "_scene.ob", s.second);
    }
    Put("frames.csv", datakit::MenuFramesCsv(rows));
    // The frames are loaded from this table, so it has to be read first. The -1 tells a table that
    // did not load from a result of VxMenuFramesLoad.
    if (VxTableLoadFile(EnginePath("frames.csv").c_str()) != 2) return -1;
    const int ok = VxMenuFramesLoad(EnginePath().c_str(), nullptr);
    // Set whatever the load returned, so a failed load is followed by its save as well.
    loaded_ = true;
    VxTableListDestroyAll();
    // Runs once all scenes are in and only after a successful load. Widgets whose post-load looks
    // for others then find them present.
    if (ok == 1) VxObjectForAll(PostLoad, nullptr);
    return ok;
  }
  int LoadOptions() { return Load({{"FRAME_OPTIONS", datakit::OptionsScene()}}); }
  // The options loaded and shown, their appearing done.
  void ShowOptions() {
    ASSERT_EQ(LoadOptions(), 1);
    ASSERT_EQ(VxMenuGoToFrame("FRAME_OPTIONS", 1), 1);
    // Without this the widgets would still be in their appearing animation when the test sends its
    // first step.
    Settle();
  }
  void Devices(std::vector<plat::gfx::AdapterProfile> cards) {
    // Set before the open is checked, so that TearDown closes the display even if the open fails.
    devices_ = true;
    ASSERT_TRUE(displaytest::Open(std::move(cards)));
  }
  // The input system over the keyboard and mouse, and a joystick when asked.
  void Input(bool joystick) {
    // Lets a test call this again with other devices. The old system has to close before the
    // scripted devices are exchanged.
    if (input_) VxInputSystemClose();
    // The keyboard keeps the defaults of ScriptDevice; only the mouse and the stick are given a
    // kind and a subtype.
    plat::ScriptDevice keyboard, mouse, stick;
    mouse.kind = plat::InputDeviceKind::Mouse;
    mouse.subType = 2;
    stick.kind = plat::InputDeviceKind::Joystick;
    stick.subType = 6;
    std::vector<plat::ScriptDevice> devices{keyboard, mouse};
    if (joystick) devices.push_back(stick);
    // The devices are scripted before the input system opens, so that it finds them when it does.
    ASSERT_TRUE(plat::InputScriptSetDevices(devices));
    ASSERT_EQ(VxInputSystemOpen(nullptr, nullptr), 1);
    input_ = true;
    ASSERT_EQ(VxInputAcquireDevices(1), 1);
  }
  // The course folders and the player statistics with their tables.
  void Players(const std::vector<std::string>& courses) {
    for (const std::string& c : courses)
      ASSERT_TRUE(datakit::WriteCourseFolder(dir_ + "/DATA/LEVELS", c, true, true));
    ASSERT_TRUE(datakit::MakeFolderPath(dir_ + "/DATA"));
    // The folders were written just now, so earlier lookups of these paths no longer hold.
    plat::PathCacheClear();
    ZeCourseDescriptionSystemOpen();
    ZeCharacterDescriptionSystemOpen();
    // Set before the statistics are opened, so the two description systems are closed even if that
    // open fails.
    players_ = true;
    ASSERT_EQ(ZePStatSystemOpen(), 1);
  }
  // An ASSERT cannot be used in a function that returns a value, so a missing group is only
  // reported here. Callers that use the result check it for null themselves.
  static MenuGroup* Group(const char* id) {
    MenuGroup* g = ZeMenuFindGroup(id);
    EXPECT_NE(g, nullptr) << id;
    return g;
  }
  static std::string Current(const char* id) {
    const char* name = ZeMenuGroupCurrentName(ZeMenuFindGroup(id));
    return name ? name : "(none)";
  }
  // Writes the index straight into the group. No message is sent, so nothing fades, no page is
  // refilled and a disabled item can be chosen too. Tests that need those effects use Step or call
  // the fill themselves.
  static void SetCurrent(const char* group, const char* item) {
    MenuGroup* g = Group(group);
    ASSERT_NE(g, nullptr);
    const int32_t i = VxMenuGroupItemIndex(g, item);
    ASSERT_GE(i, 0) << item;
    g->currentItem = i;
  }
  // The widget is cast without a type check, so it has to be a text box. A missing widget or text
  // gives "(null)", which shows up in a failed comparison.
  static std::string Text(MenuBase* w) {
    const char* t = w ? VxMenuTextBoxGetText(reinterpret_cast<MenuTextBox*>(w)) : nullptr;
    return t ? t : "(null)";
  }
  // Sends the key straight to one widget, whether or not its frame would route it there. The event
  // lives on this stack frame, so it is valid only during the send. The widget must not be null.
  static void Key(MenuBase* w, uint32_t id) {
    VxMenuEvent e{id, 0, 0};
    VxObjectSend(&w->header, vxMENUMSG_INPUT, reinterpret_cast<uintptr_t>(&e), 0);
  }
  // Runs the shown frames' animations until nothing moves any more.
  void Settle() {
    // Runs a fixed 40 steps of 100, so 4000 time units, and does not check that everything has
    // come to rest. A longer animation would need more steps. The time carries on from the last
    // call, so it does not run backwards within a test.
    for (int i = 0; i < 40; ++i) {
      now_ += 100;
      VxTimerSetTime(now_);
      VxMenuSendToShown(vxOBJMSG_UPDATE, 0, 0);
    }
  }
  // A step of a group as its control asks it, carried to its end.
  void Step(const char* id, uint32_t message) {
    MenuGroup* g = Group(id);
    ASSERT_NE(g, nullptr);
    VxObjectSend(&g->bar.base.header, message, 0, 0);
    Settle();
    // The message only starts the step, as the old item has to fade out first. Nothing pending
    // afterwards shows that the group really moved on.
    EXPECT_EQ(g->bar.base.stepPending, 0u) << id;
  }

  bool loaded_ = false, devices_ = false, input_ = false, players_ = false;
  // The time given to the timer, moved on by Settle alone.
  uint32_t now_ = 1000;
};

TEST_F(OptionFrames, TheDisplayFrameOffersTheDevicesTheirModesAndTheDetailLevels) {
  // The devices have to be there before the scene loads, since the adapter group already holds its
  // entries right after the load.
  Devices(ThreeCards());
  ASSERT_EQ(LoadOptions(), 1);
  MenuGroup* adapter = Group("GAME_ADAPTER");
  ASSERT_NE(adapter, nullptr);
  ASSERT_EQ(adapter->itemCount, 2u);
  struct Shown {
    const char* id;
    const char* card;
    int32_t device;
    std::vector<std::string> modes;
  } shown[] = {{"DeviceID(00/01)", "card a", 1,
                {"640x480", "720x576", "800x600", "1024x768", "1280x1024"}},
               {"DeviceID(00/03)", "card c", 3, {"800x600"}}};
  for (uint32_t i = 0; i < 2; ++i) {
    const Shown& s = shown[i];
    SCOPED_TRACE(s.id);
    EXPECT_STREQ(adapter->itemNames[i], s.id);
    // Two widgets share the device id as their name, so the type picks which is found: here the
    // text box with the label, below the group with the modes.
    MenuBase* text = VxMenuGroupFindItem(adapter, s.id, VxMenuTextBoxGetType());
    EXPECT_EQ(Text(text), DriverName() + "/" + s.card);
    auto* device =
        reinterpret_cast<ZeDeviceGroup*>(VxMenuGroupFindItem(adapter, s.id, ZeDeviceGroupGetType()));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->deviceIndex, s.device);
    EXPECT_EQ(device->group.groupType, uint32_t(vxMENUGROUP_LIST));
    ASSERT_EQ(device->group.itemCount, s.modes.size());
    for (uint32_t k = 0; k < s.modes.size(); ++k) {
      // The items are named by their position and the size is only their label: item "0" of card A
      // reads "640x480".
      EXPECT_STREQ(device->group.itemNames[k], std::to_string(k).c_str());
      auto* item = reinterpret_cast<ZeResolutionItem*>(VxMenuGroupFindItem(
          &device->group, device->group.itemNames[k], ZeResolutionItemGetType()));
      ASSERT_NE(item, nullptr) << k;
      EXPECT_EQ(Text(&item->box.base), s.modes[k]);
      EXPECT_EQ(item->depth, 16u);
    }
    // Its own step control, kept usable even for a single resolution.
    int controls = 0;
    // An ASSERT inside the lambda leaves the lambda only. A control of a wrong type is then not
    // counted, so the count after the loop fails as well.
    VxMenuForEachSibling(&device->group.bar.controls, [&](MenuBase* w) {
      ASSERT_TRUE(VxObjectIsOfType(&w->header, ZeDeviceGroupControlGetType()));
      auto* c = reinterpret_cast<MenuGroupControl*>(w);
      EXPECT_EQ(c->control.button.enabled, 1u);
      EXPECT_EQ(c->control.controlType, uint32_t(vxMENUCONTROL_NEXT));
      // The control answers the disable message with 0 and stays enabled. Card C depends on this,
      // as its group has a single resolution.
      EXPECT_EQ(VxObjectSend(&w->header, vxMENUMSG_DISABLE, 0, 0), 0u);
      EXPECT_EQ(c->control.button.enabled, 1u);
      ++controls;
    });
    EXPECT_EQ(controls, 1);
  }
  MenuGroup* lod = Group("GAME_LOD");
  ASSERT_NE(lod, nullptr);
  ASSERT_EQ(lod->itemCount, 3u);
  const char* levels[] = {"low", "medium", "high"};
  for (uint32_t l = 0; l < 3; ++l) {
    EXPECT_STREQ(lod->itemNames[l], levels[l]);
    auto* item =
        reinterpret_cast<ZeDetailItem*>(VxMenuGroupFindItem(lod, levels[l], ZeDetailItemGetType()));
    ASSERT_NE(item, nullptr);
    // The level is the item's position: low is 0, medium 1 and high 2.
    EXPECT_EQ(item->level, l);
    EXPECT_EQ(Text(&item->box.base), levels[l]);
  }
  // The first of each is the choice until the player steps them.
  ZeDeviceGroup* device = nullptr;
  ZeResolutionItem* mode = nullptr;
  ZeDetailItem* detail = nullptr;
  // Follows the current items: the device, the current resolution inside that device's group, and
  // the detail level.
  ASSERT_EQ(ZeDisplayFrameGetChoice(&device, &mode, &detail), 1);
  EXPECT_EQ(device->deviceIndex, 1);
  EXPECT_EQ(mode->width, 640u);
  EXPECT_EQ(detail->level, 0u);
  // Only the current items change here; the setup and the running mode follow with the apply. No
  // resolution is picked, because card C has just 800x600.
  SetCurrent("GAME_ADAPTER", "DeviceID(00/03)");
  SetCurrent("GAME_LOD", "medium");
  ASSERT_EQ(ZeDisplayFrameApplyChoices(), 1);
  const ZeDisplaySettings& d = ZeGameGetSetup()->display;
  EXPECT_EQ(d.driverIndex, 0u);
  EXPECT_EQ(d.deviceIndex, 3u);
  EXPECT_STREQ(d.deviceName, "Card C");
  EXPECT_EQ(std::string(d.driverName), DriverName());
  EXPECT_EQ(d.width, 800u);
  EXPECT_EQ(d.height, 600u);
  EXPECT_EQ(d.depth, 16u);
  EXPECT_EQ(ZeDisplayGetDetailLevel(), 1u);
  // The chosen device runs the chosen mode at once.
  int32_t driver = -1, current = -1;
  // Asks the driver manager itself, so this checks the device in use and not just the stored
  // setup.
  VxDriverManagerGetCurrentDevice(&driver, &current);
  EXPECT_EQ(current, 3);
  EXPECT_EQ(VxDriverManagerGetScreenWidth(), 800u);
  EXPECT_EQ(VxDriverManagerGetScreenHeight(), 600u);
}

TEST_F(OptionFrames, TheMenuCoverBringsBackTheStartUpModeAfterTheChosenOne) {
  Devices({plat::gfx::DefaultAdapterProfile()});
  // This open sets the start-up mode of 640x480, which the cover has to bring back.
  ASSERT_EQ(ZeDisplayOpen(nullptr), 1);
  ASSERT_EQ(VxDriverManagerGetScreenWidth(), 640u);
  int32_t driver = -1, device = -1;
  // The switch is made on the device already in use, so that only the mode changes.
  VxDriverManagerGetCurrentDevice(&driver, &device);
  ASSERT_EQ(ZeDisplaySwitchMode(driver, device, 1024, 768, 16), 1);
  ASSERT_EQ(VxDriverManagerGetScreenWidth(), 1024u);
  // No cover picture in this folder: the mode comes back all the same.
  EXPECT_EQ(ZeMenuShowCover("MCOVER"), 1);
  EXPECT_EQ(VxDriverManagerGetScreenWidth(), 640u);
  EXPECT_EQ(VxDriverManagerGetScreenHeight(), 480u);
  EXPECT_EQ(ZeMenuHideCover(), 1);
}

TEST_F(OptionFrames, AChoiceNeedsTheDeviceTheResolutionAndTheDetailLevel) {
  // The case without devices has to come first, because the display opened for the second case
  // stays open to the end of the test.
  struct Case {
    const char* what;
    bool devices;
    const char* gone;
  } cases[] = {{"no device", false, nullptr},
               {"no detail group", true, "GAME_LOD"},
               {"no device group", true, "GAME_ADAPTER"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's flag keeps the third case from opening the display a second time.
    if (c.devices && !devices_) Devices(ThreeCards());
    ASSERT_EQ(LoadOptions(), 1);
    if (c.gone) {
      MenuBase* w = VxMenuFindWidget(c.gone);
      ASSERT_NE(w, nullptr);
      // Takes the group out of the loaded scene. The next round loads the scene again.
      VxObjectDestroy(&w->header);
    }
    ZeDeviceGroup* device = nullptr;
    ZeResolutionItem* mode = nullptr;
    ZeDetailItem* detail = nullptr;
    EXPECT_EQ(ZeDisplayFrameGetChoice(&device, &mode, &detail), 0);
    // All three stay null although only one part is missing, so a caller never gets half a choice.
    EXPECT_TRUE(!device && !mode && !detail);
    EXPECT_EQ(ZeDisplayFrameApplyChoices(), 0);
  }
  // A frame without any of them.
  ASSERT_EQ(Load({{"MAIN", datakit::MenuFrameWorld({datakit::MenuWidget("MenuBase", {"ID=A"})})}}),
            1);
  // The call takes null for the results, at least when there is no choice to give.
  EXPECT_EQ(ZeDisplayFrameGetChoice(nullptr, nullptr, nullptr), 0);
}

TEST_F(OptionFrames, ControlsOfferJoystickAndWheelOnlyWithAJoystick) {
  for (bool joystick : {false, true}) {
    SCOPED_TRACE(joystick ? "joystick" : "no joystick");
    Input(joystick);
    ASSERT_EQ(ZeInputHasJoystick(), joystick ? 1 : 0);
    ShowOptions();
    MenuGroup* controls = Group("GAME_CONTROLS");
    ASSERT_NE(controls, nullptr);
    for (const char* item : {"GAME_CONTROLS_JOYSTICK", "GAME_CONTROLS_WHEEL"}) {
      // Both items exist with and without a joystick; only their enabled flag differs.
      auto* o = reinterpret_cast<ZeControlObject*>(
          VxMenuGroupFindItem(controls, item, ZeControlObjectGetType()));
      ASSERT_NE(o, nullptr) << item;
      EXPECT_EQ(o->enabled, joystick ? 1u : 0u) << item;
    }
    ASSERT_EQ(Current("GAME_CONTROLS"), "GAME_CONTROLS_KEYBOARD");
    // Where each step forward should land. With a joystick, three steps go once round and end on
    // the keyboard. Without one, a step passes over the two disabled items and comes back to the
    // keyboard.
    const std::vector<std::string> forward =
        joystick ? std::vector<std::string>{"GAME_CONTROLS_JOYSTICK", "GAME_CONTROLS_WHEEL",
                                            "GAME_CONTROLS_KEYBOARD"}
                 : std::vector<std::string>{"GAME_CONTROLS_KEYBOARD"};
    for (const std::string& next : forward) {
      Step("GAME_CONTROLS", vxMENUMSG_GROUP_NEXT);
      EXPECT_EQ(Current("GAME_CONTROLS"), next);
    }
    // From the keyboard a step back wraps round to the wheel, or passes over it when it is
    // disabled.
    Step("GAME_CONTROLS", vxMENUMSG_GROUP_PREV);
    EXPECT_EQ(Current("GAME_CONTROLS"),
              joystick ? "GAME_CONTROLS_WHEEL" : "GAME_CONTROLS_KEYBOARD");
    // A wheel chosen on an earlier visit, through "menu.bin": kept with a joystick, else the
    // next item that can be chosen.
    SetCurrent("GAME_CONTROLS", "GAME_CONTROLS_WHEEL");
    ShowOptions();
    EXPECT_EQ(Current("GAME_CONTROLS"),
              joystick ? "GAME_CONTROLS_WHEEL" : "GAME_CONTROLS_KEYBOARD");
  }
}

TEST_F(OptionFrames, TheMusicGroupSwitchesTheMusicAtOnce) {
  ShowOptions();
  // Sets the group from the sound state, which SetUp left as music on. The steps below start from
  // there.
  ASSERT_EQ(ZeMenuSyncMusicGroup(), 1);
  ASSERT_EQ(Current("GAME_MUSIC"), "GAME_MUSIC_ON");
  // The item being left fades out first; the switch comes as the group moves on.
  Step("GAME_MUSIC", vxMENUMSG_GROUP_NEXT);
  EXPECT_EQ(Current("GAME_MUSIC"), "GAME_MUSIC_OFF");
  EXPECT_EQ(ZeSoundIsMusicOff(), 1u);
  // Switching off calls the pause switch once and leaves the play switch alone; the step back does
  // the opposite.
  EXPECT_EQ(gPauses, 1);
  EXPECT_EQ(gPlays, 0);
  Step("GAME_MUSIC", vxMENUMSG_GROUP_PREV);
  EXPECT_EQ(Current("GAME_MUSIC"), "GAME_MUSIC_ON");
  EXPECT_EQ(ZeSoundIsMusicOff(), 0u);
  EXPECT_EQ(gPauses, 1);
  EXPECT_EQ(gPlays, 1);
}

// ---- high scores ----------------------------------------------------------------------------

TEST(HighScoreTexts, HeadersAreCentredInTwentyAndTimesShowWholeSeconds) {
  const std::string f(1, char(zeHSCORE_HEADER_FILLER));
  auto fill = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += f;
    return s;
  };
  // The text is filled up to 20 characters, and an odd one goes to the right: "coast" leaves 15,
  // so 7 before and 8 after. A key longer than 20 gets no filler and is not cut.
  struct Header {
    const char* key;
    std::string text;
  } headers[] = {{"seaport(r)", fill(5) + "seaport(r)" + fill(5)},
                 {"coast", fill(7) + "coast" + fill(8)},
                 {"Coast(R)", fill(6) + "coast(r)" + fill(6)},
                 // A key the course-key table does not hold shows as it is, in lower case.
                 {"Lagoon", fill(7) + "lagoon" + fill(7)},
                 {"a_course_name_longer_than_20", "a_course_name_longer_than_20"}};
  for (const Header& h : headers) {
    char out[64];
    ZeHScoreHeaderText(h.key, out, sizeof out);
    EXPECT_EQ(std::string(out), h.text) << h.key;
  }
  // Fractions are cut off, not rounded: 125.7 is 125 whole seconds, so 2 minutes and 5 seconds,
  // and 59.99 stays at 59.
  struct Time {
    float seconds;
    const char* text;
  } times[] = {{125.7f, "02'05"}, {59.99f, "00'59"}, {60.0f, "01'00"}, {0.0f, "00'00"},
               {3599.5f, "59'59"},
               // A damaged file's times: none of them is printed as it is.
               {-5.0f, "00'00"}, {1.0e12f, "00'00"}, {std::nanf(""), "00'00"}};
  for (const Time& t : times) {
    char out[16];
    ZeHScoreTimeText(t.seconds, out, sizeof out);
    EXPECT_STREQ(out, t.text) << t.seconds;
  }
}

TEST_F(OptionFrames, APageShowsTheModesBestTimesAndTakesTheNameOfAnUnnamedOne) {
  Players({"coast", "seaport"});
  // The second argument picks the mode's table: 0 is arcade and 1 is time trial, as the rows
  // further down show.
  ZeHighScoreEntry* coast = ZeHScoreFind("coast", 0);
  ASSERT_NE(coast, nullptr);
  // Inserted out of order on purpose: the list sorts by time, so bob (59.99) comes first, the
  // unnamed 80.0 second and ann (125.7) last.
  ASSERT_EQ(ZeHScoreInsert(&coast->lists[0], "ann", 125.7f), 1);
  ASSERT_EQ(ZeHScoreInsert(&coast->lists[0], "bob", 59.99f), 1);
  ASSERT_EQ(ZeHScoreInsert(&coast->lists[0], "", 80.0f), 1);  // as a stored file may hold
  ASSERT_EQ(ZeHScoreInsert(&ZeHScoreFind("coast", 1)->lists[0], "cat", 70.0f), 1);
  // The page reads the current item of GAME_MODE to know which table to show, so the main frame
  // has to carry this group.
  const std::vector<datakit::WorldObjectData> mode = {
      datakit::MenuWidget("MenuGroup", {"ID=GAME_MODE", "GroupType=TRIGGER"}),
      datakit::MenuWidget("MenuTrigger", {"ID=GAMEMODE_ARCADE", "ParentID=GAME_MODE"}),
      datakit::MenuWidget("MenuTrigger", {"ID=GAMEMODE_TIMETRIAL", "ParentID=GAME_MODE"})};
  ASSERT_EQ(Load({{"MAIN", datakit::MenuFrameWorld(mode)},
                  {"FRAME_HIGHSCORE", datakit::HighScoreScene()}}),
            1);
  MenuGroup* pages = Group("HIGH_SCORE_PAGE_SELECTOR");
  ASSERT_NE(pages, nullptr);
  ASSERT_EQ(pages->itemCount, ZeCourseDescriptionGetCount());
  ZeHScorePage* page = nullptr;
  ASSERT_EQ(ZeHScoreFrameGetCurrentPage(&page), 1);
  // Chosen before the frame is shown, so that the page is filled with this course as it appears.
  SetCurrent("HIGH_SCORE_PAGE_SELECTOR", "coast");
  ASSERT_EQ(ZeHScoreFrameGetCurrentPage(&page), 1);
  ASSERT_STREQ(page->key, "coast");
  ASSERT_EQ(VxMenuGoToFrame("FRAME_HIGHSCORE", 1), 1);
  Settle();
  // Reads the text from the widget on the screen, not from the page: row 1 with "NAME" is
  // "HIGH_SCORE_NAME_STRING_01".
  auto row = [](uint32_t r, const char* what) {
    char id[40];
    std::snprintf(id, sizeof id, "HIGH_SCORE_%s_STRING_%02u", what, r);
    return Text(VxMenuFindWidget(id));
  };
  std::string filler(7, char(zeHSCORE_HEADER_FILLER));
  // The 20 characters again: 7 fillers, 5 letters, 7 fillers and one more on the right.
  EXPECT_EQ(Text(VxMenuFindWidget("HIGH_SCORE_HEADER")), filler + "coast" + filler + char(240));
  // The unnamed time shows seven dashes, and rows without a time are blank. Both arrays hold seven
  // entries, so they have to grow if zeHSCORE_PAGE_ROWS does.
  const char* names[] = {"bob", "-------", "ann", "", "", "", ""};
  const char* times[] = {"00'59", "01'20", "02'05", "", "", "", ""};
  for (uint32_t r = 0; r < zeHSCORE_PAGE_ROWS; ++r) {
    EXPECT_EQ(row(r, "NAME"), names[r]) << r;
    EXPECT_EQ(row(r, "TIME"), times[r]) << r;
  }
  auto* input = reinterpret_cast<ZeHScoreInput*>(VxMenuFindWidget("HIGH_SCORE_INPUT"));
  ASSERT_NE(input, nullptr);
  MenuBase* caption = VxMenuFindWidget("HIGH_SCORE_INPUT_CAPTION");
  EXPECT_EQ(Text(caption), "enter your name:");
  EXPECT_EQ(input->box.active, 1u);
  // The input is tied to the second row, the one whose time has no name.
  EXPECT_EQ(input->row, &page->rows[1]);
  // Enter on nothing typed leaves the input open.
  Key(&input->box.box.base, vxMENUEVENT_ENTER);
  EXPECT_EQ(input->box.active, 1u);
  EXPECT_EQ(Text(caption), "enter your name:");
  // Letters only, as far as the box takes them; the row shows them over its dashes.
  for (uint32_t k : {3u, 26u, 4u, 11u, 35u, 8u, 0u, 23u, 24u, 25u})  // d 0 e l 9 i a x y z
    Key(&input->box.box.base, vxMENUEVENT_CHAR_FIRST + k);
  // The codes 0 to 25 are the letters and 26 to 35 the digits. The digits 0 and 9 are dropped, and
  // after seven letters the box is full, so the z is dropped too.
  EXPECT_STREQ(input->box.box.text, "deliaxy");
  EXPECT_EQ(row(1, "NAME"), "deliaxy");
  Key(&input->box.box.base, vxMENUEVENT_BACKSPACE);
  // The place of the deleted letter shows its dash again.
  EXPECT_EQ(row(1, "NAME"), "deliax-");
  Key(&input->box.box.base, vxMENUEVENT_ENTER);
  EXPECT_EQ(row(1, "NAME"), "deliax");
  // Enter wrote the name into the stored list. The entry is second there because the times are
  // sorted.
  EXPECT_STREQ(coast->lists[0].first->next->name, "deliax");
  EXPECT_EQ(Text(caption), "");
  EXPECT_EQ(input->box.active, 0u);
  EXPECT_EQ(input->box.length, 0u);
  // The time-trial table of the same course, and a course without times.
  SetCurrent("GAME_MODE", "GAMEMODE_TIMETRIAL");
  // SetCurrent sends no message, so the page has to be filled by hand.
  ZeHScorePageFill(page);
  EXPECT_EQ(row(0, "NAME"), "cat");
  EXPECT_EQ(row(0, "TIME"), "01'10");
  EXPECT_EQ(row(1, "NAME"), "");
  SetCurrent("GAME_MODE", "GAMEMODE_ARCADE");
  SetCurrent("HIGH_SCORE_PAGE_SELECTOR", "seaport(r)");
  // Fetched again, since another course now has its own page.
  ASSERT_EQ(ZeHScoreFrameGetCurrentPage(&page), 1);
  ZeHScorePageFill(page);
  EXPECT_EQ(Text(VxMenuFindWidget("HIGH_SCORE_HEADER")),
            std::string(5, char(240)) + "seaport(r)" + std::string(5, char(240)));
  for (uint32_t r = 0; r < zeHSCORE_PAGE_ROWS; ++r) EXPECT_EQ(row(r, "NAME"), "") << r;
}

TEST_F(OptionFrames, ANameBeingTypedIsGivenUpWhenAnotherPageShows) {
  Players({"coast", "seaport"});
  ZeHighScoreEntry* coast = ZeHScoreFind("coast", 0);
  ZeHighScoreEntry* seaport = ZeHScoreFind("seaport", 0);
  ASSERT_NE(coast, nullptr);
  ASSERT_NE(seaport, nullptr);
  // The only time without a name, so the input should open on the coast page and stay shut on the
  // others.
  ASSERT_EQ(ZeHScoreInsert(&coast->lists[0], "", 80.0f), 1);  // as a stored file may hold
  ASSERT_EQ(ZeHScoreInsert(&seaport->lists[0], "bob", 70.0f), 1);
  const std::vector<datakit::WorldObjectData> mode = {
      datakit::MenuWidget("MenuGroup", {"ID=GAME_MODE", "GroupType=TRIGGER"}),
      datakit::MenuWidget("MenuTrigger", {"ID=GAMEMODE_ARCADE", "ParentID=GAME_MODE"}),
      datakit::MenuWidget("MenuTrigger", {"ID=GAMEMODE_TIMETRIAL", "ParentID=GAME_MODE"})};
  ASSERT_EQ(Load({{"MAIN", datakit::MenuFrameWorld(mode)},
                  {"FRAME_HIGHSCORE", datakit::HighScoreScene()}}),
            1);
  // Coast is the page on which the typing starts and to which the test returns.
  SetCurrent("HIGH_SCORE_PAGE_SELECTOR", "coast");
  ASSERT_EQ(VxMenuGoToFrame("FRAME_HIGHSCORE", 1), 1);
  Settle();
  auto* input = reinterpret_cast<ZeHScoreInput*>(VxMenuFindWidget("HIGH_SCORE_INPUT"));
  ASSERT_NE(input, nullptr);
  MenuBase* caption = VxMenuFindWidget("HIGH_SCORE_INPUT_CAPTION");
  MenuBase* name0 = VxMenuFindWidget("HIGH_SCORE_NAME_STRING_00");
  ASSERT_EQ(Text(caption), "enter your name:");
  ASSERT_EQ(input->box.active, 1u);
  Key(&input->box.box.base, vxMENUEVENT_CHAR_FIRST + 0);  // a
  EXPECT_EQ(Text(name0), "a------");
  // The page control steps on, over the empty "coast(r)" page, to "seaport".
  Step("HIGH_SCORE_PAGE_SELECTOR", vxMENUMSG_GROUP_NEXT);
  Step("HIGH_SCORE_PAGE_SELECTOR", vxMENUMSG_GROUP_NEXT);
  ASSERT_EQ(Current("HIGH_SCORE_PAGE_SELECTOR"), "seaport");
  EXPECT_EQ(Text(name0), "bob");
  EXPECT_EQ(Text(caption), "");
  EXPECT_EQ(input->box.active, 0u);
  // Letters and Enter here change neither what the page shows nor the other page's time.
  Key(&input->box.box.base, vxMENUEVENT_CHAR_FIRST + 25);  // z
  Key(&input->box.box.base, vxMENUEVENT_ENTER);
  EXPECT_EQ(Text(name0), "bob");
  EXPECT_STREQ(seaport->lists[0].first->name, "bob");
  // The letter typed before leaving the page was not stored, so the time is still unnamed.
  EXPECT_STREQ(coast->lists[0].first->name, "");
  // Back on its own page the unnamed time asks for its name afresh.
  Step("HIGH_SCORE_PAGE_SELECTOR", vxMENUMSG_GROUP_PREV);
  Step("HIGH_SCORE_PAGE_SELECTOR", vxMENUMSG_GROUP_PREV);
  ASSERT_EQ(Current("HIGH_SCORE_PAGE_SELECTOR"), "coast");
  // The row is back to dashes only: the "a" from the first visit is gone from the screen too.
  EXPECT_EQ(Text(name0), "-------");
  EXPECT_EQ(Text(caption), "enter your name:");
  ASSERT_EQ(input->box.active, 1u);
  Key(&input->box.box.base, vxMENUEVENT_CHAR_FIRST + 2);  // c
  Key(&input->box.box.base, vxMENUEVENT_ENTER);
  // Just the new letter is stored, with nothing left of the abandoned input in front of it.
  EXPECT_STREQ(coast->lists[0].first->name, "c");
  EXPECT_EQ(Text(name0), "c");
}

}  // namespace
