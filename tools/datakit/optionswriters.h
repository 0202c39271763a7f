// The game menu's option and high-score frames. FRAME_OPTIONS: the display devices
// (GAME_ADAPTER, filled by a DeviceNamePlace, each device's resolutions by a ResolutionPlace
// and stepped by the controls a ResolutionControl makes), the detail levels (GAME_LOD, filled
// by a LODPlace), the music switch (GAME_MUSIC: GAME_MUSIC_ON, GAME_MUSIC_OFF) and the controls
// (GAME_CONTROLS: GAME_CONTROLS_KEYBOARD, _JOYSTICK, _WHEEL), each list with its group
// controls. FRAME_HIGHSCORE: the page group HIGH_SCORE_PAGE_SELECTOR (a page a course
// direction, by a HScorePagePlace) with two HScoreControls, HIGH_SCORE_HEADER, the rows
// HIGH_SCORE_NAME_STRING_00 .. _06 and HIGH_SCORE_TIME_STRING_00 .. _06, HIGH_SCORE_INPUT
// (7 letters) and HIGH_SCORE_INPUT_CAPTION. Both have a button back to MAIN (Escape).
#pragma once
#include <string>
#include <vector>

#include "tools/datakit/menuwriters.h"

namespace datakit {

// The frames' rows of "[MenuFrames]".
std::vector<MenuFrameRowData> OptionsFrameRows();
// MAIN's buttons to the two frames (BUTTON_OPTIONS, BUTTON_SCORES).
std::vector<WorldObjectData> OptionsMainButtons();
std::vector<uint8_t> OptionsScene();
std::vector<uint8_t> HighScoreScene();
// Writes the two scenes into the menu's COM folder (a system path ending in '/').
bool WriteOptionsFrames(const std::string& com);

}  // namespace datakit
