/*
 * Builds the whole menu folder in one run: scenes are gathered in memory as widget lists, the
 * sounds are computed, and the tables are joined as text before everything is written. The pieces
 * refer to each other by string, so a widget ID, frame name, sound name or texture name has to be
 * spelled the same where it is defined and where it is used. The folders are made first, because
 * the file writes that follow do not create them.
 */
#include "tools/datakit/gamemenuwriters.h"

#include <cmath>
#include <vector>

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/fontwriters.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/menuwriters.h"
#include "tools/datakit/optionswriters.h"
#include "tools/datakit/selectwriters.h"
#include "tools/datakit/wavwriter.h"

namespace datakit {

namespace {

// Computes a sine that fades linearly to silence, so the sound does not end on a jump in level.
// Its peak of 10000 stays well inside 16 bits.
Bytes Tone(double hertz, uint32_t ms) {
  const uint32_t rate = 22050;
  // 80 ms gives 22050 * 80 / 1000 = 1764 samples. The 32-bit product limits ms to 194783; zero
  // gives an empty sound and skips the loop that divides by the size.
  std::vector<int16_t> s(rate * ms / 1000);
  for (size_t i = 0; i < s.size(); ++i) {
    const double fade = 1.0 - double(i) / double(s.size());
    s[i] = int16_t(10000 * fade * std::sin(2 * M_PI * hertz * double(i) / rate));
  }
  return WriteWav16(1, rate, s);
}

struct Item {
  std::string type;
  std::vector<std::string> lines;  // the ID first
  std::array<float, 3> at;
};

// Works on a copy of the item's lines, so the ID stays first and the shared settings follow it.
// The two trigger groups pass block = false, which hands MenuWidget an empty string in place of
// "menu".
WorldObjectData Widget(const Item& item, bool block = true) {
  std::vector<std::string> lines = item.lines;
  lines.push_back("AppearTypeFrame=FADE");
  lines.push_back("PrimarySound=select");
  lines.push_back("SecondarySound=move");
  return MenuWidget(item.type, lines, item.at, block ? "menu" : "");
}

// The camera "Main" in front of the widgets, facing them, and the sun along its view.
WorldObjectData Rig() {
  WorldObjectData rig = MenuWidget("MenuBase", {"ID=RIG", "Hidden=TRUE"}, {0, 0, 0}, "");
  FrameChunkData camera;
  camera.kind = 4;
  camera.name = "Main";
  // Negating x and z together is a half turn about y; negating z alone would mirror the view.
  camera.matrix[0][0] = -1.0f;
  camera.matrix[2][2] = -1.0f;
  // Row 3 holds the position: at z = 20 the camera is 20 from the widgets at z = 0 and 26 from the
  // backdrop at z = -6.
  camera.matrix[3][2] = 20.0f;
  const float viewport[4] = {0, 0, 640, 480};
  // 0.5 to 0.375 is the same 4:3 ratio as the 640 x 480 viewport; change them together or the
  // picture is stretched.
  camera.kindData = CameraKindData(0.5f, 0.375f, 1.0f, 200.0f, viewport);
  FrameChunkData sun;
  sun.kind = 3;
  sun.name = "sun";
  sun.kindData = MenuLightKindData(2);
  sun.matrix[0][0] = -1.0f;
  sun.matrix[2][2] = -1.0f;
  rig.clump.children.push_back(camera);
  rig.clump.children.push_back(sun);
  return rig;
}

// Triggers name their group through ParentID, so renaming a group's ID means renaming it in its
// triggers too.
Bytes MainScene() {
  std::vector<WorldObjectData> ws{Rig()};
  ws.push_back(Widget({"MenuBaseAnim", {"ID=BACKDROP", "AppearTypeFrame=NONE"}, {0, 0, -6}}));
  ws.push_back(Widget({"GameModeGroup", {"ID=GAME_MODE", "GroupType=TRIGGER"}, {0, 0, 0}}, false));
  ws.push_back(
      Widget({"MenuTrigger", {"ID=GAMEMODE_ARCADE", "ParentID=GAME_MODE"}, {-3.5f, 6, 0}}));
  ws.push_back(
      Widget({"MenuTrigger", {"ID=GAMEMODE_TIMETRIAL", "ParentID=GAME_MODE"}, {3.5f, 6, 0}}));
  ws.push_back(Widget({"PlayerInput", {"ID=PLAYER_NAME", "MaxInputLength=7"}, {0, 3, 0}}));
  ws.push_back(Widget({"MainGroup", {"ID=MAIN_GROUP", "GroupType=TRIGGER"}, {0, 0, 0}}, false));
  ws.push_back(Widget({"MainTrigger", {"ID=MAIN_SINGLE", "ParentID=MAIN_GROUP"}, {-3.5f, 0, 0}}));
  ws.push_back(Widget({"MainTrigger", {"ID=MAIN_SCORES", "ParentID=MAIN_GROUP"}, {3.5f, 0, 0}}));
  // The CommandID of a frame change has to be a frame name that WriteGameMenuFolder lists in
  // menu.csv.
  ws.push_back(
      Widget({"MainButton",
              {"ID=BUTTON_LOCATION", "CommandType=MENU_FRAME_NEW_MAIN", "CommandID=FRAME_LOCATION"},
              {0, -3, 0}}));
  ws.push_back(Widget({"MainButton",
                       {"ID=BUTTON_MENU", "CommandType=MENU_CALLBACK", "CommandID=MENU"},
                       {5, -6, 0}}));
  ws.push_back(
      Widget({"MainButton",
              {"ID=BUTTON_RACE", "CommandType=MENU_CLOSE", "CommandID=RACE", "Default=TRUE"},
              {-5, -6, 0}}));
  ws.push_back(
      Widget({"MainButton",
              {"ID=BUTTON_EXIT", "CommandType=MENU_CLOSE", "CommandID=EXIT", "HotMessage=ESCAPE"},
              {0, -9, 0}}));
  for (const WorldObjectData& w : MainSelectWidgets()) ws.push_back(w);
  for (const WorldObjectData& w : OptionsMainButtons()) ws.push_back(w);
  return MenuFrameWorld(ws, "menutile");
}

// A scene with a single button that leads back to MAIN; the id has to come without the "ID="
// prefix, which is added here.
Bytes BackScene(const std::string& id) {
  return MenuFrameWorld({Widget({"MainButton",
                                 {"ID=" + id, "CommandType=MENU_FRAME_NEW_MAIN", "CommandID=MAIN",
                                  "HotMessage=ESCAPE"},
                                 {0, -6, 0}})},
                        "menutile");
}

}  // namespace

bool WriteGameMenuFolder(const std::string& gameFolder) {
  // The empty test comes first because back() on an empty string is undefined. "game" and "game/"
  // both give "game/DATA/MENU/", and an empty folder gives a path relative to the working
  // directory.
  const std::string menu =
      (gameFolder.empty() || gameFolder.back() == '/' ? gameFolder : gameFolder + "/") +
      "DATA/MENU/";
  const std::string com = menu + "COM/", bin = menu + "BIN/";
  if (!MakeFolderPath(com) || !MakeFolderPath(bin)) return false;
  // Each row pairs a frame name with the base name of its scene: "main" stands for main.ob.
  std::vector<MenuFrameRowData> frames = {{"MAIN", "main"},
                                          {"FRAME_LOCATION", "location"},
                                          {kSelectCharacterFrame, "character"},
                                          {"FRAME_CONGRATULATIONS", "congrats"}};
  for (const MenuFrameRowData& row : OptionsFrameRows()) frames.push_back(row);
  std::string csv = MenuFramesCsv(frames);
  // Appended as it stands, so it relies on MenuFramesCsv ending its last line.
  csv += std::string("MenuFont,") + kMenuFontTitle + "\n";
  // The names "select" and "move" are those Widget puts into every widget it builds, and the .wav
  // names are those written below.
  const std::string sounds = std::string(kGameMenuSoundSection) +
                             ",,,,\n2,,,,\nselect,select.wav,2,1,1.0\nmove,move.wav,2,2,0.5\n";
  // The chain stops at the first failure and returns false; files written before it stay on disk.
  return WriteFileBytes(com + "menu.csv", Bytes(csv.begin(), csv.end())) &&
         WriteFileBytes(com + "sounds.csv", Bytes(sounds.begin(), sounds.end())) &&
         WriteFileBytes(com + "main.ob", MainScene()) &&
         WriteSelectFrames(gameFolder) &&
         WriteFileBytes(com + "congrats.ob", BackScene("BUTTON_WELL_DONE")) &&
         WriteOptionsFrames(com) &&
         WriteFileBytes(com + "select.wav", Tone(880.0, 80)) &&
         WriteFileBytes(com + "move.wav", Tone(440.0, 40)) && WriteFontFiles(com) &&
         WriteFileBytes(bin + "MCOVER.bmp", CheckerBmp(64, 8, 0x0696DE, 0x024060)) &&
         WriteFileBytes(bin + "mouse.bmp", CheckerBmp(16, 2, 0xFFFFFF, 0x202020)) &&
         WriteFileBytes(bin + "menutile.bmp", CheckerBmp(32, 4, 0x3060C0, 0x80A0E0)) &&
         WriteFileBytes(bin + "menutile!.bmp", CheckerBmp(32, 4, 0xC06030, 0xE0A080)) &&
         WriteFileBytes(bin + "menutile#.bmp", CheckerBmp(32, 4, 0x30C060, 0x80E0A0));
}

}  // namespace datakit
