// The course and character selection frames of the game's menu and what they show: per course
// direction a picture (<DIR>/BIN/<name>[r]<extra>) and a model of two clumps, the first with a
// root named "Mark" (<DIR>/COM/<name><extra>.ob); per character a picture in its BIN, a
// portrait "<name>$" in its folder and a model in its COM; the two direction arrows "SARROW"
// and "RARROW" of the menu.
#pragma once
#include <string>
#include <vector>

#include "tools/datakit/worldwriter.h"

namespace datakit {

constexpr const char* kSelectNameExtra = "_sel";
constexpr const char* kSelectCharacterFrame = "FRAME_CHARACTER";

// FRAME_LOCATION: GAME_COURSE (a list CourseSelector), its five templates, the four controls
// CTRL_COURSE_NEXT/_PREV and CTRL_DIFDIR_NEXT/_PREV, DIFDIR_DISABLE, DIFDIR_BACKDROP,
// COURSE_COMPLETED, COURSE_DISABLED, RACE_DISABLED and BUTTON_BACK (to MAIN, Escape).
std::vector<WorldObjectData> CourseFrameWidgets();
// FRAME_CHARACTER: GAME_CHARACTER (a list HeroSelector), HeroPicture, HeroName, HeroPhrase with
// "Number" 0 and 1, HeroDetails, CTRL_HERO_NEXT/_PREV, HERO_DISABLED and BUTTON_HERO_BACK.
std::vector<WorldObjectData> CharacterFrameWidgets();
// What MAIN adds: the portrait of the character (a PicturePlace) and BUTTON_CHARACTER.
std::vector<WorldObjectData> MainSelectWidgets(const std::string& portrait = "nessa");

// The pictures and models of one course folder (levels/<name>) and one character folder.
bool WriteCourseSelectAssets(const std::string& levels, const std::string& name);
bool WriteCharacterSelectAssets(const std::string& characters, const std::string& name);

// Into gameFolder/DATA: the two frames' scenes ("location", "character") and the arrows in
// MENU/COM, the assets of the demo's courses and characters.
bool WriteSelectFrames(const std::string& gameFolder);

}  // namespace datakit
