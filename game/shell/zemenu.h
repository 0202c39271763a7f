// The front-end menu: the game's widget classes registered once (the frames manager), one
// visit of the frame menus between the logo or a race and the next race, the loading cover
// shown over the changes, the game-mode notifications to the selectors and the copy of the
// choices into the game set-up.
#pragma once
#include <cstdint>
#include <deque>

#include "engine/toolkits/menu/vxmenu.h"

// Messages of the game's widgets (beside the library's).
enum : uint32_t {
  zeMSG_HSCORE_NAME_ENTERED = 12723,
  zeMSG_HSCORE_INPUT_START = 12724,
  zeMSG_HSCORE_INPUT_STOP = 12725,
  zeMSG_MENU_MODE_CHANGED = 12726,  // a1: int32_t* mode (0 arcade, 1 time trial, -1 unknown)
  zeMSG_MENU_REFRESH = 12727,       // a1: int32_t* mode
};

constexpr uint32_t zeMENU_FLAGS =
    vxMENUOPEN_BACKGROUND | vxMENUOPEN_CACHE_FOLDER | vxMENUOPEN_SOUNDS | vxMENUOPEN_VOLUME;  // 43
constexpr uint32_t zeMENU_BACKGROUND = 0xFF0696DEu;
constexpr const char* zeMENU_SOUND_SECTION = "menu sound section";
constexpr uint32_t zeMENU_COVER_MIN_MS = 2300;   // the cover stays at least this long
constexpr uint32_t zeMENU_COVER_AFTER_MS = 300;  // and the screen rests this long after it
constexpr uint32_t zeMENU_FRAME_MODULES = 10;

// Registers the library's and the game's classes; 0 when either fails.
int ZeMenuSystemOpen();
int ZeMenuSystemClose();
// The ten frame modules in their fixed order (closed in the reverse one); 0 at the first that
// fails.
int ZeMenuFramesOpen();
void ZeMenuFramesClose();
// What the frame modules did since the last call: +n opened module n, -n closed it.
std::deque<int> ZeMenuTakeFrameEvents();
// Makes module n (1..10) fail its next opens (0: none).
void ZeMenuInjectFrameFailure(int module);

int ZeMenuOpen();
// One menu frame: 1 nothing chosen, 3 "RACE", 2 "EXIT", 0 another close command.
int ZeMenuProcess();
// What a command of a menu frame means (as ZeMenuProcess answers).
int ZeMenuCommandResult(const VxMenuCommand* command);
void ZeMenuClose();
// The parameters a menu visit opens with.
void ZeMenuFillOpenParams(VxMenuOpenParams* params);
// The menu folder, ending without a separator (program folder + "DATA\MENU").
int ZeMenuGetFolder(char* out, uint32_t size);

int ZeMenuShowCover(const char* name);
int ZeMenuHideCover();
int ZeMenuSyncMusicGroup();
int ZeMenuApplyChoices();

void ZeMenuNotifyModeChanged(int32_t mode);
void ZeMenuNotifyRefresh();
void ZeMenuSendToSelectors(uint32_t message, uintptr_t a1, uintptr_t a2);
void ZeMenuApplyPlayerName();
int ZeMenuGetGameModeItem(MenuBase** widget);
// 0 arcade, 1 time trial, -1 for another or no current "GAME_MODE" item.
int32_t ZeMenuGetGameMode();
void ZeMenuCommandCallback(MenuBase* widget, const VxMenuEvent* event, VxMenuCommand* command);
// A group widget by ID (null when missing or no group).
struct MenuGroup* ZeMenuFindGroup(const char* id);
// The current item's name of a group (null without one).
const char* ZeMenuGroupCurrentName(const MenuGroup* group);

// A double for the game-state tests: while active, the visit functions answer from it and
// count their calls instead of running a menu.
struct ZeMenuFake {
  bool active = true;
  int openResult = 1;
  int applyResult = 1;
  std::deque<int> results;  // ZeMenuProcess answers in turn; 1 once empty
  uint32_t opens = 0, closes = 0, covers = 0, hides = 0, syncs = 0, applies = 0, processed = 0;
};
ZeMenuFake* ZeMenuGetFake();
