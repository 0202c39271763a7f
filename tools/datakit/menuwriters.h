// Menus as the frame-menu library reads them: widget objects of a frame's world file (a clump
// whose geometry is a cube of one material, placed at a point, with its user data), a frame's
// world file, the "[MenuFrames]" table, and "menu.bin" stored names under the library's masks.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datakit/worldwriter.h"

namespace datakit {

struct MenuFrameRowData {
  std::string name;
  std::string scene;  // the scene file's name without ".ob"
};

// A widget of the type ("MenuBase", "MenuGroup", ...) with the user-data lines ("ID=A").
// An empty material leaves the clump without geometry.
WorldObjectData MenuWidget(const std::string& type, const std::vector<std::string>& lines,
                           std::array<float, 3> position = {0, 0, 0},
                           const std::string& material = "menu");
// A frame's world file of the widgets; the material "menu" (with the texture given, if any)
// is in its dictionary.
std::vector<uint8_t> MenuFrameWorld(const std::vector<WorldObjectData>& widgets,
                                    const std::string& texture = "");
// The "[MenuFrames]" section: the count row, the skipped header row, then a row a frame.
std::string MenuFramesCsv(const std::vector<MenuFrameRowData>& rows);
// A stored name of "menu.bin": the masked length byte and the masked name bytes. The length
// may be given to write damaged records (only min(length, name size) bytes follow).
std::vector<uint8_t> MenuStoredName(const std::string& name, int length = -1);

// Kind data of a light frame (the 36-byte light record): a white light of the type.
std::vector<uint8_t> MenuLightKindData(uint32_t type = 2);

// Names of the demo menu.
constexpr const char* kDemoMenuFolder = "menu";
constexpr const char* kDemoMenuSounds = "[MenuSounds]";
// The options frame's LIST group (EASY, NORMAL, HARD with LEVEL_PREV and LEVEL_NEXT) and its
// TRIGGER group (ARCADE, TIMETRIAL).
constexpr const char* kDemoLevelGroup = "LEVEL";
constexpr const char* kDemoModeGroup = "MODE";

// The demo menu folder (a system path): "menu.csv" with "[MenuFrames]" (MAIN, OPTIONS,
// FRAME_CONGRATULATIONS), the "MenuFont" row and the "[MenuSounds]" section; the three frame
// scenes (MAIN with the camera "Main" and the light "sun", OPTIONS with the two groups); the
// pointer texture "mouse", a widget texture with its pressed and highlighted looks, the 2.5D
// menu font and two WAV blips. MAIN's buttons: PLAY (a callback command), OPTIONS
// (to the options frame), QUIT (the close command, Escape); OPTIONS has the check button
// SOUND and BACK (to MAIN, Escape); FRAME_CONGRATULATIONS has WELL_DONE (to MAIN, Escape).
bool WriteDemoMenuFolder(const std::string& folder);

}  // namespace datakit
