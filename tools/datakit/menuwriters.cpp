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

// One widget of a frame: its ID, class, label, place, size and the user data of its kind.
struct DemoItem {
  std::string id;
  std::string type = "MenuButton";
  std::vector<std::string> lines;
  std::string label;                   // empty: none
  std::array<float, 3> at = {0, 0, 0};
  std::array<float, 3> half = {3.0f, 0.8f, 0.4f};  // half the block's size a side
  std::string texture = "menutile";
};

// A frame scene being written: every widget a lit material of its own, so that a fade or the
// disabled look of one shows on it alone.
struct DemoFrame {
  WorldFileData file;

  DemoFrame() {
    file.features.push_back(LightFeature());
    file.ambient = 0xA0A0A0;  // the lit blocks are seen without the sun too
  }
  // The widget's block of the material (none when the material is empty).
  void Add(const std::string& type, const std::vector<std::string>& lines,
           std::array<float, 3> at, std::array<float, 3> half, const std::string& material,
           const std::string& texture) {
    WorldObjectData o = MenuWidget(type, lines, at, "");
    if (!material.empty()) {
      MeshChunkData block = FacetedCubeMesh(material);
      for (auto& p : block.positions)
        for (int k = 0; k < 3; ++k) p[k] *= half[k];
      // Opaque: the renderer halves material opacity plus the mesh's mean alpha.
      block.meanAlpha = 255;
      block.longestEdge = 2.0f * std::max({half[0], half[1], half[2]});
      GeometryChunkData geo;
      geo.meshes.push_back(block);
      const float r = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
      geo.bounds = {0, 0, 0, r, half[0], half[1], half[2], -half[0], -half[1], -half[2]};
      FrameChunkData g;
      g.kind = 2;
      g.name = "mesh";
      g.kindData = GeometryKindData(geo);
      o.clump.children.push_back(g);
      file.materials.push_back(LitMaterial(material, {texture}));
    }
    file.objects.push_back(o);
  }
  // A widget with its look, and its label: a hidden text box just in front of its face
  // (the camera looks along -z), whose text the menu writes whatever the box's Hidden flag.
  void Add(const DemoItem& item) {
    std::vector<std::string> lines{"ID=" + item.id, "AppearTypeFrame=FADE", "PrimarySound=select",
                                   "SecondarySound=move"};
    lines.insert(lines.end(), item.lines.begin(), item.lines.end());
    Add(item.type, lines, item.at, item.half, "w_" + item.id, item.texture);
    if (item.label.empty() || item.type == "MenuTextBox") return;
    Add("MenuTextBox",
        {"ID=" + item.id + "_LABEL", "Hidden=TRUE", "AppearTypeFrame=NONE",
         "Message=" + item.label, "ScaleX=1.5", "ScaleY=1.5"},
        {item.at[0], item.at[1], item.at[2] + item.half[2] + 0.05f}, {0.1f, 0.1f, 0.01f},
        "l_" + item.id, item.texture);
  }
  Bytes Write() const { return WorldFile(file); }
};

// A frame scene: a column of wide buttons down the screen, with the MAIN extras.
Bytes DemoScene(const std::vector<DemoItem>& items, bool main,
                const std::vector<DemoItem>& more = {}) {
  DemoFrame f;
  float y = 3.0f;
  for (DemoItem item : items) {
    item.at = {0, y, 0};
    f.Add(item);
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
    // Shining along the camera's view onto the widgets' faces, as the lit materials need.
    sun.matrix[0][0] = -1.0f;
    sun.matrix[2][2] = -1.0f;
    rig.clump.children.push_back(camera);
    rig.clump.children.push_back(sun);
    f.file.objects.push_back(rig);
  }
  for (const DemoItem& item : more) {
    if (item.type == "MenuGroup")
      f.Add(item.type, {"ID=" + item.id, item.lines[0]}, item.at, item.half, "", "");
    else
      f.Add(item);
  }
  return f.Write();
}

// The options' choices: the LIST group "LEVEL" stepped by its Prev and Next controls (its
// items text boxes of their own colour that write their names), and the TRIGGER group "MODE"
// of two triggers.
std::vector<DemoItem> DemoChoices() {
  const std::array<float, 3> item{2.2f, 0.8f, 0.4f}, control{1.8f, 0.8f, 0.4f};
  std::vector<DemoItem> ws;
  ws.push_back({kDemoLevelGroup, "MenuGroup", {"GroupType=LIST"}, "", {0, -3, 0}});
  const char* const levels[3][2] = {{"EASY", "easytile"}, {"NORMAL", "normaltile"},
                                    {"HARD", "hardtile"}};
  for (const auto& l : levels)
    ws.push_back({l[0],
                  "MenuTextBox",
                  {"ParentID=LEVEL", std::string("Message=") + l[0], "ScaleX=1.5", "ScaleY=1.5"},
                  l[0],
                  {0, -3, 0},
                  item,
                  l[1]});
  ws.push_back({"LEVEL_PREV", "MenuGroupControl", {"ParentID=LEVEL", "ControlType=Prev"}, "PREV",
                {-5, -3, 0}, control});
  ws.push_back({"LEVEL_NEXT", "MenuGroupControl", {"ParentID=LEVEL", "ControlType=Next"}, "NEXT",
                {5, -3, 0}, control});
  ws.push_back({kDemoModeGroup, "MenuGroup", {"GroupType=TRIGGER"}, "", {0, -6, 0}});
  ws.push_back({"ARCADE", "MenuTrigger", {"ParentID=MODE"}, "ARCADE", {-3.5f, -6, 0}});
  ws.push_back({"TIMETRIAL", "MenuTrigger", {"ParentID=MODE"}, "TIME TRIAL", {3.5f, -6, 0}});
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
      {"PLAY", "MenuButton", {"CommandType=MENU_CALLBACK", "CommandID=PLAY"}, "PLAY"},
      {"OPTIONS",
       "MenuButton",
       {"CommandType=MENU_FRAME_NEW_MAIN", "CommandID=OPTIONS"},
       "OPTIONS"},
      {"QUIT",
       "MenuButton",
       {"CommandType=MENU_CLOSE", "CommandID=QUIT", "HotMessage=ESCAPE"},
       "QUIT"}};
  const std::vector<DemoItem> options{
      {"SOUND", "MenuCheckButton", {}, "SOUND"},
      {"BACK",
       "MenuButton",
       {"CommandType=MENU_FRAME_NEW_MAIN", "CommandID=MAIN", "HotMessage=ESCAPE"},
       "BACK"}};
  const std::vector<DemoItem> congrats{
      {"WELL_DONE",
       "MenuButton",
       {"CommandType=MENU_FRAME_NEW_MAIN", "CommandID=MAIN", "HotMessage=ESCAPE"},
       "WELL DONE"}};
  return WriteFileBytes(dir + "menu.csv", Bytes(csv.begin(), csv.end())) &&
         WriteFileBytes(dir + "sounds.csv", Bytes(sounds.begin(), sounds.end())) &&
         WriteFileBytes(dir + "main.ob", DemoScene(main, true)) &&
         WriteFileBytes(dir + "options.ob", DemoScene(options, false, DemoChoices())) &&
         WriteFileBytes(dir + "congrats.ob", DemoScene(congrats, false)) &&
         WriteFileBytes(dir + "mouse.bmp", CheckerBmp(16, 2, 0xFFFFFF, 0x202020)) &&
         WriteFileBytes(dir + "menutile.bmp", CheckerBmp(32, 4, 0x3060C0, 0x80A0E0)) &&
         WriteFileBytes(dir + "menutile!.bmp", CheckerBmp(32, 4, 0xC06030, 0xE0A080)) &&
         WriteFileBytes(dir + "menutile#.bmp", CheckerBmp(32, 4, 0x30C060, 0x80E0A0)) &&
         WriteFileBytes(dir + "easytile.bmp", CheckerBmp(32, 4, 0x208040, 0x40A060)) &&
         WriteFileBytes(dir + "normaltile.bmp", CheckerBmp(32, 4, 0x907020, 0xB09040)) &&
         WriteFileBytes(dir + "hardtile.bmp", CheckerBmp(32, 4, 0x902020, 0xB04040)) &&
         WriteFileBytes(dir + "select.wav", Blip(880.0, 80)) &&
         WriteFileBytes(dir + "move.wav", Blip(440.0, 40)) && WriteFontFiles(dir);
}

}  // namespace datakit
