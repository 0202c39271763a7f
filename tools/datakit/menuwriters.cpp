#include "tools/datakit/menuwriters.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>
#include <cmath>

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/fontwriters.h"
#include "tools/datakit/geomwriter.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/wavwriter.h"

namespace datakit {

namespace {
// The library's masks (engine/toolkits/vxmenu.h); the datakit does not link the engine.
constexpr uint8_t kLengthMask = 0xA7;
constexpr uint32_t kNameMask = 0x5C3E91D4u;
}  // namespace

WorldObjectData MenuWidget(const std::string& type, const std::vector<std::string>& lines,
                           std::array<float, 3> position, const std::string& material) {
  WorldObjectData o;
  o.userData.push_back("Type=" + type);
  for (const auto& l : lines) o.userData.push_back(l);
  o.clump.kind = 1;
  o.clump.name = "widget";
  o.clump.matrix[3][0] = position[0];
  o.clump.matrix[3][1] = position[1];
  o.clump.matrix[3][2] = position[2];
  if (!material.empty()) {
    GeometryChunkData geo;
    // Opaque: the renderer halves material opacity plus the mesh's mean alpha.
    MeshChunkData cube = CubeMesh(material);
    cube.meanAlpha = 255;
    geo.meshes.push_back(cube);
    geo.bounds = {0, 0, 0, 1.8f, 1, 1, 1, -1, -1, -1};
    FrameChunkData g;
    g.kind = 2;
    g.name = "mesh";
    g.kindData = GeometryKindData(geo);
    o.clump.children.push_back(g);
  }
  return o;
}

std::vector<uint8_t> MenuFrameWorld(const std::vector<WorldObjectData>& widgets,
                                    const std::string& texture) {
  WorldFileData f;
  MaterialChunkData m;
  m.name = "menu";
  if (!texture.empty()) m.textures = {texture};
  f.materials.push_back(m);
  f.objects = widgets;
  return WorldFile(f);
}

std::string MenuFramesCsv(const std::vector<MenuFrameRowData>& rows) {
  std::string s = "[MenuFrames],\n," + std::to_string(rows.size()) + "\nName,Scene\n";
  for (const auto& r : rows) s += r.name + "," + r.scene + "\n";
  return s;
}

std::vector<uint8_t> MenuStoredName(const std::string& name, int length) {
  const size_t n = length < 0 ? std::min<size_t>(name.size(), 32) : size_t(length);
  std::vector<uint8_t> out;
  out.push_back(uint8_t(n) ^ kLengthMask);
  const size_t body = std::min<size_t>(n, 32);
  for (size_t i = 0; i < body; ++i) {
    const uint8_t c = i < name.size() ? uint8_t(name[i]) : 0;
    out.push_back(c ^ uint8_t(kNameMask >> (8 * (i % 4))));
  }
  return out;
}

std::vector<uint8_t> MenuLightKindData(uint32_t type) {
  auto f = [](float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
  };
  const uint32_t w[9] = {1, 0, type, 1, f(1.0f), 0x00FFFFFF, f(0), f(0), f(0)};
  std::vector<uint8_t> out;
  for (uint32_t v : w)
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
  return out;
}

namespace {

Bytes Blip(double hertz, uint32_t ms) {
  const uint32_t rate = 22050;
  std::vector<int16_t> s(rate * ms / 1000);
  for (size_t i = 0; i < s.size(); ++i) {
    const double fade = 1.0 - double(i) / double(s.size());
    s[i] = int16_t(12000 * fade * std::sin(2 * M_PI * hertz * double(i) / rate));
  }
  return WriteWav16(1, rate, s);
}

// One widget of a frame's row: its ID, class and the user data of its kind.
struct DemoItem {
  std::string id;
  std::string type = "MenuButton";
  std::vector<std::string> lines;
};

// A frame scene: a row of widgets down the screen, with the MAIN extras and any others.
Bytes DemoScene(const std::vector<DemoItem>& items, bool main,
                const std::vector<WorldObjectData>& more = {}) {
  std::vector<WorldObjectData> ws;
  float y = 3.0f;
  for (const auto& item : items) {
    std::vector<std::string> lines{"ID=" + item.id, "AppearTypeFrame=FADE", "PrimarySound=select",
                                   "SecondarySound=move"};
    lines.insert(lines.end(), item.lines.begin(), item.lines.end());
    ws.push_back(MenuWidget(item.type, lines, {0, y, 0}));
    y -= 3.0f;
  }
  if (main) {
    WorldObjectData rig = MenuWidget("MenuBase", {"ID=RIG", "Hidden=TRUE"}, {0, 0, 0}, "");
    FrameChunkData camera;
    camera.kind = 4;
    camera.name = "Main";
    // In front of the widgets, facing them (turned about y), so that a widget's box projects
    // with its maximum corner to the right and the top of the screen.
    camera.matrix[0][0] = -1.0f;
    camera.matrix[2][2] = -1.0f;
    camera.matrix[3][2] = 20.0f;
    const float viewport[4] = {0, 0, 640, 480};
    camera.kindData = CameraKindData(0.5f, 0.375f, 1.0f, 200.0f, viewport);
    FrameChunkData sun;
    sun.kind = 3;
    sun.name = "sun";
    sun.kindData = MenuLightKindData(2);
    rig.clump.children.push_back(camera);
    rig.clump.children.push_back(sun);
    ws.push_back(rig);
  }
  ws.insert(ws.end(), more.begin(), more.end());
  return MenuFrameWorld(ws, "menutile");
}

// The options' choices: the LIST group "LEVEL" stepped by its Prev and Next controls, and the
// TRIGGER group "MODE" of two triggers.
std::vector<WorldObjectData> DemoChoices() {
  const std::vector<std::string> look{"AppearTypeFrame=FADE", "PrimarySound=select",
                                      "SecondarySound=move"};
  auto with = [&look](std::vector<std::string> lines) {
    lines.insert(lines.end(), look.begin(), look.end());
    return lines;
  };
  std::vector<WorldObjectData> ws;
  ws.push_back(MenuWidget("MenuGroup", {"ID=" + std::string(kDemoLevelGroup), "GroupType=LIST"},
                          {0, -3, 0}, ""));
  for (const char* id : {"EASY", "NORMAL", "HARD"})
    ws.push_back(
        MenuWidget("MenuBase", with({std::string("ID=") + id, "ParentID=LEVEL"}), {0, -3, 0}));
  ws.push_back(MenuWidget("MenuGroupControl",
                          with({"ID=LEVEL_PREV", "ParentID=LEVEL", "ControlType=Prev"}),
                          {-3, -3, 0}));
  ws.push_back(MenuWidget("MenuGroupControl",
                          with({"ID=LEVEL_NEXT", "ParentID=LEVEL", "ControlType=Next"}),
                          {3, -3, 0}));
  ws.push_back(MenuWidget("MenuGroup", {"ID=" + std::string(kDemoModeGroup), "GroupType=TRIGGER"},
                          {0, -6, 0}, ""));
  ws.push_back(MenuWidget("MenuTrigger", with({"ID=ARCADE", "ParentID=MODE"}), {-2, -6, 0}));
  ws.push_back(MenuWidget("MenuTrigger", with({"ID=TIMETRIAL", "ParentID=MODE"}), {2, -6, 0}));
  return ws;
}

}  // namespace

bool WriteDemoMenuFolder(const std::string& folder) {
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  if (!dir.empty()) mkdir(dir.c_str(), 0755);
  std::string csv = MenuFramesCsv(
      {{"MAIN", "main"}, {"OPTIONS", "options"}, {"FRAME_CONGRATULATIONS", "congrats"}});
  csv += std::string("MenuFont,") + kMenuFontTitle + "\n";
  // The sounds in a table of their own: a table has as many columns as its first row.
  const std::string sounds = std::string(kDemoMenuSounds) +
                             ",,,,\n2,,,,\nselect,select.wav,2,1,1.0\nmove,move.wav,2,2,0.5\n";
  // The buttons a player uses: PLAY answers through the callback, OPTIONS and BACK switch the
  // main frame, QUIT closes the menu; Escape fires the frame's way back.
  const std::vector<DemoItem> main{
      {"PLAY", "MenuButton", {"CommandType=MENU_CALLBACK", "CommandID=PLAY"}},
      {"OPTIONS", "MenuButton", {"CommandType=MENU_FRAME_NEW_MAIN", "CommandID=OPTIONS"}},
      {"QUIT", "MenuButton", {"CommandType=MENU_CLOSE", "CommandID=QUIT", "HotMessage=ESCAPE"}}};
  const std::vector<DemoItem> options{
      {"SOUND", "MenuCheckButton", {}},
      {"BACK",
       "MenuButton",
       {"CommandType=MENU_FRAME_NEW_MAIN", "CommandID=MAIN", "HotMessage=ESCAPE"}}};
  const std::vector<DemoItem> congrats{
      {"WELL_DONE",
       "MenuButton",
       {"CommandType=MENU_FRAME_NEW_MAIN", "CommandID=MAIN", "HotMessage=ESCAPE"}}};
  return WriteFileBytes(dir + "menu.csv", Bytes(csv.begin(), csv.end())) &&
         WriteFileBytes(dir + "sounds.csv", Bytes(sounds.begin(), sounds.end())) &&
         WriteFileBytes(dir + "main.ob", DemoScene(main, true)) &&
         WriteFileBytes(dir + "options.ob", DemoScene(options, false, DemoChoices())) &&
         WriteFileBytes(dir + "congrats.ob", DemoScene(congrats, false)) &&
         WriteFileBytes(dir + "mouse.bmp", CheckerBmp(16, 2, 0xFFFFFF, 0x202020)) &&
         WriteFileBytes(dir + "menutile.bmp", CheckerBmp(32, 4, 0x3060C0, 0x80A0E0)) &&
         WriteFileBytes(dir + "menutile!.bmp", CheckerBmp(32, 4, 0xC06030, 0xE0A080)) &&
         WriteFileBytes(dir + "menutile#.bmp", CheckerBmp(32, 4, 0x30C060, 0x80E0A0)) &&
         WriteFileBytes(dir + "select.wav", Blip(880.0, 80)) &&
         WriteFileBytes(dir + "move.wav", Blip(440.0, 40)) && WriteFontFiles(dir);
}

}  // namespace datakit
