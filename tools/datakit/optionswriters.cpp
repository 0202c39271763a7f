/*
 * Builds the world files of the options and high-score frames, and the main-menu buttons that lead
 * to them. Each scene collects widgets in a vector through small helpers that all end in W, then
 * hands the vector to MenuFrameWorld. Widgets refer to one another only by text, through ParentID,
 * AttachID and CommandID lines, and nothing here checks those names. An id must therefore be
 * changed everywhere it is repeated, and a frame's row, its button and its file name must agree.
 */
#include "tools/datakit/optionswriters.h"

#include <cstdio>

#include "tools/datakit/demowriters.h"

namespace datakit {

namespace {

using Lines = std::vector<std::string>;

// The captions are capitals: the demo menu font has capitals and digits alone.
// A widget that fades with its frame and sounds as the main menu's do; an empty material
// leaves it without a box (texts, groups, templates of text items).
WorldObjectData W(const std::string& type, Lines lines, std::array<float, 3> at,
                  bool box = false) {
  lines.push_back("AppearTypeFrame=FADE");
  lines.push_back("AppearTypeGroup=NO");
  lines.push_back("PrimarySound=select");
  lines.push_back("SecondarySound=move");
  return MenuWidget(type, lines, at, box ? "menu" : "");
}

// A list group with its previous and next controls either side of its items at y.
void List(std::vector<WorldObjectData>& ws, const std::string& type, const std::string& id,
          float y, const std::string& controlType = "MenuGroupControl") {
  // The control ids come from the group's: GAME_LOD gets GAME_LOD_PREV at x -7 and GAME_LOD_NEXT
  // at x 7, both with ParentID=GAME_LOD.
  ws.push_back(W(type, {"ID=" + id, "GroupType=LIST"}, {0, y, 0}));
  ws.push_back(
      W(controlType, {"ID=" + id + "_PREV", "ParentID=" + id, "ControlType=Prev"}, {-7, y, 0}, true));
  ws.push_back(
      W(controlType, {"ID=" + id + "_NEXT", "ParentID=" + id, "ControlType=Next"}, {7, y, 0}, true));
}

WorldObjectData Text(const std::string& type, const std::string& id, const std::string& message,
                     std::array<float, 3> at, const Lines& more = {}) {
  // A text is written at its box, which is not drawn.
  Lines lines{"ID=" + id, "Hidden=TRUE"};
  // An empty message writes no Message line at all; the high-score texts are made this way.
  if (!message.empty()) lines.push_back("Message=" + message);
  lines.insert(lines.end(), more.begin(), more.end());
  return W(type, lines, at, true);
}

// Shared by both scenes. At y -8 it stands below their lowest rows, which are at -5.5 and -6.5.
WorldObjectData Back() {
  return W("MainButton",
           {"ID=BUTTON_BACK", "CommandType=MENU_FRAME_NEW_MAIN", "CommandID=MAIN",
            "HotMessage=ESCAPE"},
           {0, -8, 0}, true);
}

}  // namespace

// The second value must match the files WriteOptionsFrames writes ("options" for options.ob), and
// the first the CommandID of the buttons in OptionsMainButtons.
std::vector<MenuFrameRowData> OptionsFrameRows() {
  return {{"FRAME_OPTIONS", "options"}, {"FRAME_HIGHSCORE", "hiscore"}};
}

std::vector<WorldObjectData> OptionsMainButtons() {
  return {W("MainButton",
            {"ID=BUTTON_OPTIONS", "CommandType=MENU_FRAME_NEW_MAIN", "CommandID=FRAME_OPTIONS"},
            {-5, -3, 0}, true),
          W("MainButton",
            {"ID=BUTTON_SCORES", "CommandType=MENU_FRAME_NEW_MAIN", "CommandID=FRAME_HIGHSCORE"},
            {0, -6, 0}, true)};
}

std::vector<uint8_t> OptionsScene() {
  // The sections run down the frame with each caption 1.5 above its list: DISPLAY at 7 over 5.5,
  // DETAIL at 2 over 0.5, MUSIC at -1 over -2.5, CONTROLS at -4 over -5.5. A new section has to
  // fit between these heights.
  std::vector<WorldObjectData> ws;
  // Display devices, each with its resolutions and their own step control.
  ws.push_back(Text("MenuTextBox", "CAPTION_DEVICE", "DISPLAY", {0, 7, 0}));
  List(ws, "MenuGroup", "GAME_ADAPTER", 5.5f);
  // The templates' boxes place the texts made on their clones.
  ws.push_back(
      W("DeviceNamePlace", {"ID=DEVICE_PLACE", "AttachID=GAME_ADAPTER"}, {0, 5.5f, 0}, true));
  // This has no AttachID, unlike DEVICE_PLACE and LOD_PLACE, since the resolutions belong to each
  // device and not to one fixed group. Its row at 3.5 lies between the devices and the DETAIL
  // caption.
  ws.push_back(W("ResolutionPlace", {"ID=RESOLUTION_PLACE"}, {0, 3.5f, 0}, true));
  ws.push_back(W("ResolutionControl", {"ID=RESOLUTION_CONTROL", "ControlType=Next"},
                 {7, 3.5f, 0}, true));
  ws.push_back(Text("MenuTextBox", "CAPTION_DETAIL", "DETAIL", {0, 2, 0}));
  List(ws, "MenuGroup", "GAME_LOD", 0.5f);
  ws.push_back(W("LODPlace", {"ID=LOD_PLACE", "AttachID=GAME_LOD"}, {0, 0.5f, 0}, true));
  ws.push_back(Text("MenuTextBox", "CAPTION_MUSIC", "MUSIC", {0, -1, 0}));
  List(ws, "MusicGroup", "GAME_MUSIC", -2.5f);
  // ON and OFF stand at the same point because they are items of one list, tied to it by ParentID.
  ws.push_back(Text("MenuTextBox", "GAME_MUSIC_ON", "ON", {0, -2.5f, 0}, {"ParentID=GAME_MUSIC"}));
  ws.push_back(
      Text("MenuTextBox", "GAME_MUSIC_OFF", "OFF", {0, -2.5f, 0}, {"ParentID=GAME_MUSIC"}));
  ws.push_back(Text("MenuTextBox", "CAPTION_CONTROLS", "CONTROLS", {0, -4, 0}));
  List(ws, "ControlsGroup", "GAME_CONTROLS", -5.5f);
  // Each row pairs an id with its caption; all the items share the list's position.
  const char* const controls[][2] = {{"GAME_CONTROLS_KEYBOARD", "KEYBOARD"},
                                     {"GAME_CONTROLS_JOYSTICK", "JOYSTICK"},
                                     {"GAME_CONTROLS_WHEEL", "WHEEL"}};
  for (const auto& c : controls)
    ws.push_back(Text("ControlObject", c[0], c[1], {0, -5.5f, 0}, {"ParentID=GAME_CONTROLS"}));
  ws.push_back(Back());
  return MenuFrameWorld(ws, "menutile");
}

std::vector<uint8_t> HighScoreScene() {
  std::vector<WorldObjectData> ws;
  // The group stays a MenuGroup; only its two step controls take the type HScoreControl.
  List(ws, "MenuGroup", "HIGH_SCORE_PAGE_SELECTOR", 7, "HScoreControl");
  // Unlike the place templates of the options scene, this one is made without a box.
  ws.push_back(W("HScorePagePlace", {"ID=HIGH_SCORE_PAGE_PLACE",
                                     "AttachID=HIGH_SCORE_PAGE_SELECTOR"},
                 {0, 7, 0}));
  ws.push_back(Text("HScoreText", "HIGH_SCORE_HEADER", "", {0, 7, 0}));
  for (int r = 0; r < 7; ++r) {
    char name[40], time[40];
    std::snprintf(name, sizeof name, "HIGH_SCORE_NAME_STRING_%02d", r);
    std::snprintf(time, sizeof time, "HIGH_SCORE_TIME_STRING_%02d", r);
    // Rows go from y 5 down to -4 for row 6, which leaves -6.5 for the input line. More rows would
    // need a smaller step.
    const float y = 5.0f - 1.5f * float(r);
    ws.push_back(Text("HScoreText", name, "", {-4, y, 0}));
    ws.push_back(Text("HScoreText", time, "", {4, y, 0}));
  }
  ws.push_back(Text("HScoreText", "HIGH_SCORE_INPUT_CAPTION", "", {-3, -6.5f, 0}));
  ws.push_back(Text("HScoreInput", "HIGH_SCORE_INPUT", "", {3, -6.5f, 0}, {"MaxInputLength=7"}));
  ws.push_back(Back());
  return MenuFrameWorld(ws, "menutile");
}

bool WriteOptionsFrames(const std::string& com) {
  // The && stops at the first failure, so hiscore.ob is not tried when options.ob fails. The path
  // is joined without a separator.
  return WriteFileBytes(com + "options.ob", OptionsScene()) &&
         WriteFileBytes(com + "hiscore.ob", HighScoreScene());
}

}  // namespace datakit
