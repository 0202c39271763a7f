// The game's own menu, as the game reads it from its data folder: DATA/MENU/COM (the menu
// table, the 2.5D font and the frame scenes) and DATA/MENU/BIN (the cover, the pointer and the
// widget textures).
#pragma once
#include <string>

namespace datakit {

// Frames MAIN, FRAME_LOCATION (the course frame), FRAME_CHARACTER and FRAME_CONGRATULATIONS. MAIN: the camera "Main", the light
// "sun", GAME_MODE (GAMEMODE_ARCADE, GAMEMODE_TIMETRIAL), PLAYER_NAME (7 letters), a main group
// of main triggers, BUTTON_RACE (closes with "RACE", the default), BUTTON_EXIT (closes with
// "EXIT", Escape), BUTTON_MENU (a callback), BUTTON_LOCATION (to FRAME_LOCATION) and a rocking
// backdrop; the other two frames have a button back to MAIN (Escape).
bool WriteGameMenuFolder(const std::string& gameFolder);

constexpr const char* kGameMenuSoundSection = "menu sound section";

}  // namespace datakit
