/*
 * Runs the front-end menu from class registration to handing the player's choices to the game.
 * ZeMenuSystemOpen starts the library and then the frame modules; after that a visit goes through
 * ZeMenuOpen, repeated ZeMenuProcess calls and ZeMenuClose, with the cover functions bridging the
 * loading. The choices are read back by widget name from the loaded menu, so they can be applied
 * only while its widgets exist. The state g records what is open, and an active gFake makes the
 * visit functions answer without a menu.
 */
#include "game/shell/zemenu.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxpath.h"
#include "engine/graphics/vxgeomcons.h"
#include "engine/toolkits/menu/vxmenugroup.h"
#include "engine/toolkits/menu/vxmenutext.h"
#include "game/shell/zeaudiolib.h"
#include "game/shell/zeconf.h"
#include "game/shell/zecoursefrm.h"
#include "game/shell/zecover.h"
#include "game/shell/zedisplay.h"
#include "game/shell/zegame.h"
#include "game/shell/zegmprg.h"
#include "game/shell/zeherofrm.h"
#include "game/shell/zehscorefrm.h"
#include "game/shell/zemainfrm.h"
#include "game/shell/zemusic.h"
#include "game/shell/zeoptfrm.h"
#include "game/shell/zepstat.h"
#include "game/shell/zesetup.h"
#include "game/shell/zesound.h"
#include "platform/clock.h"

namespace {

struct State {
  // True only after a visit has opened fully, which is what lets ZeMenuClose do its work.
  bool menuOpen = false;
  bool framesOpen = false;
  bool systemOpen = false;
  bool coverShown = false;
  // Clock value at which the cover came up; meaningful only while coverShown is set.
  uint32_t coverAt = 0;
  bool emptyOpen = false;
  // One-based number of the module that is made to fail, 0 for none.
  int failing = 0;
  std::deque<int> events;
} g;

// The struct is active by default, so the shared instance is switched off here and the real menu
// runs until a test turns it on. Assigning a fresh ZeMenuFake to it would switch it on.
ZeMenuFake gFake = [] {
  ZeMenuFake f;
  f.active = false;
  return f;
}();

// Holds the sixth place in the table, so the numbers of the modules after it stay fixed.
int EmptyFrameOpen() {
  g.emptyOpen = true;
  return 1;
}
void EmptyFrameClose() { g.emptyOpen = false; }

struct FrameModule {
  int (*open)();
  void (*close)();
};
// Their fixed order: main menu, characters, courses, display, base animation, an empty one,
// game mode, music and controls, high scores, character pictures.
constexpr FrameModule kModules[zeMENU_FRAME_MODULES] = {
    {ZeMainFrameOpen, ZeMainFrameClose},         {ZeHeroFrameOpen, ZeHeroFrameClose},
    {ZeCourseFrameOpen, ZeCourseFrameClose},     {ZeDisplayFrameOpen, ZeDisplayFrameClose},
    {ZeBaseAnimFrameOpen, ZeBaseAnimFrameClose}, {EmptyFrameOpen, EmptyFrameClose},
    {ZeGameModeFrameOpen, ZeGameModeFrameClose},
    {ZeMusicControlsFrameOpen, ZeMusicControlsFrameClose},
    {ZeHScoreFrameOpen, ZeHScoreFrameClose},
    {ZePicturePlaceFrameOpen, ZePicturePlaceFrameClose}};

bool Append(char* out, uint32_t size, const char* a, const char* b) {
  // snprintf returns the length it needed, so a cut result is detected: "DATA" and "MENU" need 8
  // characters, and a buffer of 8 fails for want of the terminator.
  const int n = std::snprintf(out, size, "%s%s", a, b);
  return n >= 0 && uint32_t(n) < size;
}

int32_t ModeOfItem(const char* id) {
  if (!id) return -1;
  if (std::strcmp(id, "GAMEMODE_ARCADE") == 0) return 0;
  if (std::strcmp(id, "GAMEMODE_TIMETRIAL") == 0) return 1;
  return -1;
}

// Whether the group's current item has the name (case-insensitive, as the choices compare).
bool CurrentIs(const MenuGroup* group, const char* name) {
  const char* current = ZeMenuGroupCurrentName(group);
  return current && strcasecmp(current, name) == 0;
}

}  // namespace

ZeMenuFake* ZeMenuGetFake() { return &gFake; }

MenuGroup* ZeMenuFindGroup(const char* id) {
  MenuBase* w = VxMenuFindWidget(id);
  // The type is tested before the cast, because an ID alone does not prove that the widget is a
  // group.
  if (!w || !VxObjectIsOfType(&w->header, VxMenuGroupGetType())) return nullptr;
  return reinterpret_cast<MenuGroup*>(w);
}

const char* ZeMenuGroupCurrentName(const MenuGroup* group) {
  // The index is checked against both the item count and the array's capacity. A null group is
  // accepted, so callers can pass a failed lookup straight in.
  if (!group || group->currentItem < 0 || uint32_t(group->currentItem) >= group->itemCount ||
      uint32_t(group->currentItem) >= vxMENUGROUP_ITEMS)
    return nullptr;
  return group->itemNames[group->currentItem];
}

// ---- the frames manager ---------------------------------------------------------------------

int ZeMenuSystemOpen() {
  // The library comes first, since the frame modules derive their classes from its types.
  if (VxMenuSystemOpen() <= 0) return 0;
  if (!ZeMenuFramesOpen()) return 0;
  g.systemOpen = true;
  return 1;
}

int ZeMenuSystemClose() {
  if (!g.systemOpen) return 1;
  // A quit during a visit: the menu goes first, its frames and search folder with it.
  if (g.menuOpen && !gFake.active) ZeMenuClose();
  // The reverse of the opening order: the game's modules go before the library they were built on.
  ZeMenuFramesClose();
  VxMenuSystemClose();
  g.systemOpen = false;
  return 1;
}

int ZeMenuFramesOpen() {
  VxMenuSetCommandCallback(ZeMenuCommandCallback);
  for (uint32_t i = 0; i < zeMENU_FRAME_MODULES; ++i) {
    const int n = int(i) + 1;
    // The injected failure is tested first, so that module's open function is not called at all.
    // With module 3 failing, the events hold 1 and 2.
    if (g.failing == n || !kModules[i].open()) {
      VxErrorReport("Menu: the frame module %d cannot register its classes", n);
      return 0;
    }
    g.events.push_back(n);
  }
  g.framesOpen = true;
  return 1;
}

void ZeMenuFramesClose() {
  // The test reads i before lowering it, so the unsigned counter runs from 9 to 0 without wrapping
  // and the events from -10 to -1.
  for (uint32_t i = zeMENU_FRAME_MODULES; i-- > 0;) {
    kModules[i].close();
    g.events.push_back(-int(i + 1));
  }
  g.framesOpen = false;
}

std::deque<int> ZeMenuTakeFrameEvents() {
  std::deque<int> out;
  // The swap hands over the record and leaves g.events empty, so an event is reported once.
  out.swap(g.events);
  return out;
}

void ZeMenuInjectFrameFailure(int module) { g.failing = module; }

// ---- one visit --------------------------------------------------------------------------------

int ZeMenuGetFolder(char* out, uint32_t size) {
  char data[vxPATH_MAX];
  // "MENU" is added without a separator, so the data folder's name has to end with one.
  if (!ZeGameGetDataFolder(data, sizeof data) || !Append(out, size, data, "MENU")) {
    // A failed or cut name is emptied rather than left half written; with size 0 there is no room
    // even for the terminator.
    if (size) out[0] = 0;
    return 0;
  }
  return 1;
}

void ZeMenuFillOpenParams(VxMenuOpenParams* p) {
  *p = VxMenuOpenParams{};
  p->flags = zeMENU_FLAGS;
  p->background = zeMENU_BACKGROUND;
  ZeGameGetDataFolder(p->cacheFolder, sizeof p->cacheFolder);
  p->soundSection = zeMENU_SOUND_SECTION;
  p->volumeFactor = ZeConfGetSfxVolume();
  // After a completed program the visit starts at the congratulations frame; the flag has to go
  // with the name.
  if (ZeGmPrgIsJustCompleted()) {
    p->flags |= vxMENUOPEN_START_FRAME;
    VxMenuCopyName(p->startFrame, "FRAME_CONGRATULATIONS");
  }
}

int ZeMenuOpen() {
  if (gFake.active) {
    ++gFake.opens;
    return gFake.openResult;
  }
  // Cleared first, so that ZeMenuClose does nothing after an open that fails.
  g.menuOpen = false;
  char folder[vxPATH_MAX];
  if (!ZeMenuGetFolder(folder, sizeof folder)) {
    VxErrorReport("Menu: the menu folder name is too long");
    return 0;
  }
  // The sounds folder ends up first; both stay after the menu closes.
  char music[vxPATH_MAX], sounds[vxPATH_MAX];
  if (ZeGameGetMusicFolder(music, sizeof music)) VxPathAdd(music, vxPATH_INSERT_FIRST);
  if (ZeGameGetSoundsFolder(sounds, sizeof sounds)) VxPathAdd(sounds, vxPATH_INSERT_FIRST);
  VxGeometryConstructorSystemStart();
  VxMenuOpenParams params;
  ZeMenuFillOpenParams(&params);
  char bin[vxPATH_MAX], com[vxPATH_MAX];
  const bool names =
      Append(bin, sizeof bin, folder, "\\BIN") && Append(com, sizeof com, folder, "\\COM");
  // Remembers whether the add succeeded, so the removal below takes out only a folder this call
  // put in.
  const bool binAdded = names && VxPathAdd(bin, vxPATH_INSERT_FIRST) == 1;
  const int opened = names ? VxMenuOpen(com, &params, nullptr) : 0;
  // The old track is stopped before the new one is chosen. This happens even when the menu did not
  // open.
  ZeAudioLibraryTrackStop();
  ZeMusicSelectTrack("menu");
  ZeMusicSetVolume(ZeConfGetMusicVolume());
  // With music off the track is still selected and its volume set, so switching music on in the
  // menu has something to play.
  if (!ZeSoundIsMusicOff()) ZeMusicPlay();
  // The binary folder is the open's alone, whatever its outcome.
  if (binAdded) VxPathRemove(bin);
  if (!opened) return 0;
  // The menu is loaded by now, so the selectors exist and can be told the current mode.
  ZeMenuNotifyRefresh();
  g.menuOpen = true;
  return 1;
}

int ZeMenuCommandResult(const VxMenuCommand* c) {
  if (!c || c->CommandType != vxMENUCMD_CLOSE) return 1;
  char id[vxMENU_NAME_SIZE + 1] = {};
  // The ID may fill its whole field; the extra zeroed byte guarantees a terminator for strcmp.
  std::memcpy(id, c->CommandID, vxMENU_NAME_SIZE);
  if (std::strcmp(id, "RACE") == 0) return 3;
  if (std::strcmp(id, "EXIT") == 0) return 2;
  return 0;
}

int ZeMenuProcess() {
  if (gFake.active) {
    ++gFake.processed;
    if (gFake.results.empty()) return 1;
    const int r = gFake.results.front();
    gFake.results.pop_front();
    return r;
  }
  VxMenuCommand command{};
  VxMenuStep(&command);
  return ZeMenuCommandResult(&command);
}

void ZeMenuClose() {
  if (gFake.active) {
    ++gFake.closes;
    return;
  }
  // Makes a second close, or one after a failed open, do nothing.
  if (!g.menuOpen) return;
  VxMenuClose();
  ZeMusicStopAndRewind();
  ZeAudioLibraryTrackStop();
  VxGeometryConstructorSystemStop();
  g.menuOpen = false;
}

// ---- the cover ----------------------------------------------------------------------------

int ZeMenuShowCover(const char* name) {
  if (gFake.active) {
    ++gFake.covers;
    return 1;
  }
  // Cleared first, so a cover that fails to start leaves ZeMenuHideCover with nothing to wait for.
  g.coverShown = false;
  // The menus run in the start-up mode whatever mode the race ran in.
  ZeDisplayReapplyMode();
  char folder[vxPATH_MAX], path[vxPATH_MAX];
  // A missing folder or name, or a path too long for the buffer, skips the cover but still answers
  // 1, so loading goes on without it.
  if (!ZeMenuGetFolder(folder, sizeof folder) || !name ||
      std::snprintf(path, sizeof path, "%s\\BIN\\%s", folder, name) >= int(sizeof path))
    return 1;
  if (ZeCoverStartRendering(path) == 1) {
    g.coverAt = plat::ClockMs();
    g.coverShown = true;
  }
  return 1;
}

int ZeMenuHideCover() {
  if (gFake.active) {
    ++gFake.hides;
    return 1;
  }
  if (!g.coverShown) return 1;
  // The unsigned difference survives a wrap of the clock. A cover shown for 800 ms waits another
  // 1500 ms to reach the 2300 ms minimum.
  const int32_t shown = int32_t(plat::ClockMs() - g.coverAt);
  if (shown < int32_t(zeMENU_COVER_MIN_MS))
    ZeGameWaitMs(uint32_t(int32_t(zeMENU_COVER_MIN_MS) - shown));
  ZeCoverStopRendering();
  ZeGameWaitMs(zeMENU_COVER_AFTER_MS);
  g.coverShown = false;
  return 1;
}

// ---- the choices --------------------------------------------------------------------------

int ZeMenuSyncMusicGroup() {
  if (gFake.active) {
    ++gFake.syncs;
    return 1;
  }
  MenuGroup* group = ZeMenuFindGroup("GAME_MUSIC");
  if (!group || group->itemCount < 2) return 1;
  const bool onFirst = VxMenuNameEqual(group->itemNames[0], "GAME_MUSIC_ON") != 0;
  const bool off = ZeSoundIsMusicOff() != 0;
  // With "GAME_MUSIC_ON" first, music off selects item 1 and music on item 0; with the order
  // reversed the picks swap. The index is written directly, so no step message runs and the music
  // itself is not switched.
  group->currentItem = off == onFirst ? 1 : 0;
  return 1;
}

int ZeMenuGetGameModeItem(MenuBase** widget) {
  // Cleared before the lookups, so the caller sees null on each failing path.
  if (widget) *widget = nullptr;
  MenuGroup* group = ZeMenuFindGroup("GAME_MODE");
  const char* current = ZeMenuGroupCurrentName(group);
  if (!current) return 0;
  MenuBase* item = VxMenuGroupFindItem(group, current, VxMenuTriggerGetType());
  if (!item) return 0;
  if (widget) *widget = item;
  return 1;
}

int32_t ZeMenuGetGameMode() {
  MenuBase* item = nullptr;
  if (!ZeMenuGetGameModeItem(&item)) return -1;
  char id[vxMENU_NAME_SIZE + 1] = {};
  // Copied with room for a terminator, since the ID may use its full width.
  std::memcpy(id, item->ID, vxMENU_NAME_SIZE);
  return ModeOfItem(id);
}

void ZeMenuSendToSelectors(uint32_t message, uintptr_t a1, uintptr_t a2) {
  // A frame without one of the selectors is no error; the missing one is skipped.
  for (const char* id : {"GAME_COURSE", "GAME_CHARACTER"})
    if (MenuBase* w = VxMenuFindWidget(id)) VxObjectSend(&w->header, message, a1, a2);
}

void ZeMenuNotifyModeChanged(int32_t mode) {
  if (mode != 0 && mode != 1) mode = ZeMenuGetGameMode();
  // The selectors get the address of a local variable, so they must read the mode while handling
  // the message and not keep the pointer.
  ZeMenuSendToSelectors(zeMSG_MENU_MODE_CHANGED, reinterpret_cast<uintptr_t>(&mode), 0);
}

void ZeMenuNotifyRefresh() {
  int32_t mode = ZeMenuGetGameMode();
  ZeMenuSendToSelectors(zeMSG_MENU_REFRESH, reinterpret_cast<uintptr_t>(&mode), 0);
}

void ZeMenuApplyPlayerName() {
  MenuBase* w = VxMenuFindWidget("PLAYER_NAME");
  if (!w || !VxObjectIsOfType(&w->header, VxMenuTextInputBoxGetType())) return;
  auto* box = reinterpret_cast<MenuTextInputBox*>(w);
  const char* text = box->box.text ? box->box.text : "";
  char current[zePSTAT_CURRENT_NAME_SIZE] = {};
  ZePStatGetPlayerName(current);
  // An unchanged name ends here, so the player is not selected again and the selectors are not
  // disturbed.
  if (std::strcmp(current, text) == 0) return;
  // Clearing the box while "abc" is current puts "player" into both the box and the player
  // selection, so the two agree.
  if (!*text) {
    VxMenuTextBoxSetText(w, "player");
    ZePStatSelectPlayer("player");
  } else {
    ZePStatSelectPlayer(text);
  }
  ZeMenuNotifyModeChanged(-1);
}

int ZeMenuApplyChoices() {
  if (gFake.active) {
    ++gFake.applies;
    return gFake.applyResult;
  }
  ZeMenuApplyPlayerName();
  // The display choices come before the remaining ones: if a group is missing or no full choice is
  // found, mode, course, music and controls stay untouched. The player name has been applied by
  // then.
  if (!VxMenuFindWidget("GAME_ADAPTER") || !VxMenuFindWidget("GAME_LOD") ||
      !ZeDisplayFrameApplyChoices())
    return 0;
  const int32_t mode = ZeMenuGetGameMode();
  // An unknown mode (-1) keeps the one set earlier.
  if (mode >= 0) ZeGameSetMode(uint32_t(mode));
  ZeCourseFrameApplyChoices();
  if (MenuGroup* music = ZeMenuFindGroup("GAME_MUSIC")) {
    if (CurrentIs(music, "GAME_MUSIC_ON"))
      ZeSoundSetMusicOff(0);
    else if (CurrentIs(music, "GAME_MUSIC_OFF"))
      ZeSoundSetMusicOff(1);
  }
  if (MenuGroup* controls = ZeMenuFindGroup("GAME_CONTROLS")) {
    // The position is the value handed to ZeGameSetControls: keyboard 0, joystick 1, wheel 2.
    // Reordering the names would change the setting.
    const char* const names[] = {"GAME_CONTROLS_KEYBOARD", "GAME_CONTROLS_JOYSTICK",
                                 "GAME_CONTROLS_WHEEL"};
    for (uint32_t i = 0; i < 3; ++i)
      if (CurrentIs(controls, names[i])) ZeGameSetControls(i);
  }
  ZeHeroFrameApplyChoices();
  return 1;
}

void ZeMenuCommandCallback(MenuBase* widget, const VxMenuEvent*, VxMenuCommand* command) {
  if (!widget || !command || command->CommandType != vxMENUCMD_CALLBACK) return;
  if (VxMenuNameEqual(widget->ID, "BUTTON_MENU")) VxMenuGoToFrame("MAIN", 1);
}
