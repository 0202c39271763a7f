/*
 * Builds the in-game menus as clump files and paints the bitmaps their materials name. The item
 * name ties the parts together: it names the child frame and its material, and gives the texture
 * title. InGameMenuItemTexture makes that title for both the models and the bitmaps, so a change
 * there moves both together. WriteDemoInGameMenus makes the folders before it hands over to
 * WriteInGameMenuModels, which stops at the first failed write and leaves the earlier files in
 * place.
 */
#include "tools/datakit/ingmmnwriters.h"

#include <cctype>
#include <set>

#include "tools/datakit/demowriters.h"
#include "tools/datakit/levelwriters.h"

namespace datakit {

namespace {

// An empty folder stays empty, so that the paths stay relative instead of starting at the root.
std::string Slashed(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// One item: a quad of 1 by 0.25 model units, its top left corner at (0, top), facing -Z.
MeshChunkData ItemMesh(const std::string& material, float top) {
  MeshChunkData m;
  m.material = material;
  const float bottom = top - 0.25f;
  m.positions = {{0, top, 0}, {1, top, 0}, {1, bottom, 0}, {0, bottom, 0}};
  m.normals = {{0, 0, -127}, {0, 0, -127}, {0, 0, -127}, {0, 0, -127}};
  m.channels = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  m.triangles = {{0, 1, 2}, {0, 2, 3}};
  // The squared diagonal: 1 * 1 + 0.25 * 0.25 = 1.0625.
  m.longestEdge = 1.0625f;
  return m;
}

// A second string that is not empty picks the pause items; the rows with "" get the results items.
const char* const kModels[][2] = {
    {"InGmMn", "pause"}, {"InGmMnF", ""}, {"InGmMnP", ""}, {"InGmMnS", ""}, {"InGmMnN", ""},
    {"IGMSel", ""},      {"IGMBre", ""},  {"IGMTal", ""},  {"IGMHal", ""},
};

}  // namespace

const std::vector<std::string>& InGameMenuPauseItems() {
  static const std::vector<std::string> items = {"Continue", "Restart", "Quit"};
  return items;
}

// No "Continue": a results menu goes back to the fade, which would open it again.
const std::vector<std::string>& InGameMenuResultsItems() {
  static const std::vector<std::string> items = {"Proceed", "Restart", "QuitProceed"};
  return items;
}

std::string InGameMenuItemTexture(const std::string& item) {
  std::string t = "igm";
  for (char c : item) t += char(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

ClumpFileData InGameMenuClumpFile(const std::string& root, const std::vector<std::string>& items) {
  ClumpFileData file;
  file.features.push_back(LightFeature());
  FrameChunkData top;
  top.kind = 1;
  top.name = root;
  std::set<std::string> materials;
  float y = 0;
  for (const std::string& item : items) {
    FrameChunkData f;
    f.kind = 2;
    f.name = item;
    f.kindData = GeometryKindData(OneMeshGeometry(ItemMesh(item, y)));
    top.children.push_back(f);
    // A repeated item still gets its own quad but shares one material, as insert reports false the
    // second time.
    if (materials.insert(item).second)
      file.materials.push_back(LitMaterial(item, {InGameMenuItemTexture(item)}));
    // The quads are 0.25 high, so this step leaves a gap of 0.05: three items have their tops at
    // 0, -0.3 and -0.6.
    y -= 0.3f;
  }
  file.clumps.push_back(ClumpEntryData{{}, top});
  return file;
}

Bytes InGameMenuItemBmp(bool highlighted) {
  return highlighted ? CheckerBmp(16, 2, 0xFFF060, 0xFFFFFF)
                     : CheckerBmp(16, 2, 0x204080, 0x4060C0);
}

bool WriteInGameMenuModels(const std::string& models, const std::string& textures) {
  const std::string m = Slashed(models), t = Slashed(textures);
  for (const auto& row : kModels) {
    const bool pause = row[1][0] != 0;
    const auto& items = pause ? InGameMenuPauseItems() : InGameMenuResultsItems();
    if (!WriteFileBytes(m + row[0] + ".ob", ClumpFile(InGameMenuClumpFile(row[0], items))))
      return false;
  }
  // The set merges "Restart", which both menus hold: five names, so ten bitmaps.
  std::set<std::string> all(InGameMenuPauseItems().begin(), InGameMenuPauseItems().end());
  all.insert(InGameMenuResultsItems().begin(), InGameMenuResultsItems().end());
  for (const std::string& item : all) {
    const std::string name = InGameMenuItemTexture(item);
    if (!WriteFileBytes(t + name + ".bmp", InGameMenuItemBmp(false)) ||
        !WriteFileBytes(t + name + "!.bmp", InGameMenuItemBmp(true)))
      return false;
  }
  return true;
}

bool WriteDemoInGameMenus(const std::string& folder) {
  const std::string overlays = Slashed(folder) + "DATA/OVERLAYS/";
  return MakeFolderPath(overlays + "COM") && MakeFolderPath(overlays + "BIN") &&
         WriteInGameMenuModels(overlays + "COM", overlays + "BIN");
}

}  // namespace datakit
