// Application open and close: the render driver, graphics engine, object runtime with sound,
// audio library, display, image library, player statistics, the game's component table and
// the menus, in that order, closed in reverse. Also the fatal-error box, the engine input
// context of each game state, and the game set-up's load and free.
#pragma once
#include <cstdint>

// 1, or 0 when a step failed (what it opened is closed again); a video-card or sound-card
// failure ends the process through ZeAppFatalError.
int ZeAppOpen();
int ZeAppClose();
// Closes the window, shows text (OK / Cancel), opens the help page unless Cancel (only with
// a display and when the page exists in the game folder), then ends the process with 1
// through the exit hook.
void ZeAppFatalError(const char* text);
// The exit of a fatal error: null restores the process exit. A hook that returns lets
// ZeAppOpen return 0 instead.
using ZeAppExitHook = void (*)(int code);
void ZeAppSetExitHook(ZeAppExitHook hook);
// The help page, relative to the game folder.
constexpr const char* zeAPP_HELP_PAGE = "Minisite\\technical.htm";

// Engine input context for the state: 1 menu, 102 in-game menu, 101 any other; 1.
int ZeAppSetInputContext(uint32_t state);

// The game's components opened in their fixed order: the first that answers 0 ends the open
// with 0 after "Game component failed: <label>" went to the error hook; those opened before
// stay open until ZeGameSystemClose.
int ZeGameSystemOpen();
int ZeGameSystemClose();
// The label of each of the table's entries (1-based), null past the end; the count.
const char* ZeGameComponentLabel(uint32_t index);
uint32_t ZeGameComponentCount();
// Runs one entry of the table: the default calls open. Tests replace it (null restores).
using ZeGameComponentRunner = int (*)(uint32_t index, const char* label, int (*open)());
void ZeGameSetComponentRunner(ZeGameComponentRunner runner);

// The set-up's sub-modules: course descriptions, sound options, character descriptions.
int ZeGameLoadData();
int ZeGameFreeData();
