/*
 * Writes the scenes of the two selection frames and the pictures and models they show. Widgets are
 * plain lists of "Key=value" lines: small helpers add the lines that a kind of widget shares, and
 * the frame functions tie the widgets together by repeating one group ID in the selector, its
 * templates and its controls. The asset functions create their folders before writing into them.
 * WriteSelectFrames runs the whole job and stops at the first failure, leaving the files already
 * written in place.
 */
#include "tools/datakit/selectwriters.h"

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/menuwriters.h"

namespace datakit {

namespace {

// Adds a slash unless one is there. An empty folder stays empty, so the path built on it remains
// relative instead of starting at the root.
std::string Slash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// The base of the other widget helpers. The lines come by value, so appending the fade line leaves
// the caller's list alone; block passes "menu" as the last argument of MenuWidget, otherwise an
// empty string.
WorldObjectData W(const std::string& type, std::vector<std::string> lines,
                  std::array<float, 3> at = {0, 0, 0}, bool block = false) {
  lines.push_back("AppearTypeFrame=FADE");
  return MenuWidget(type, lines, at, block ? "menu" : "");
}

// An item template: the items scale in and out as the selector steps.
WorldObjectData Template(const std::string& type, const std::string& id, const std::string& attach,
                         std::vector<std::string> more, std::array<float, 3> at,
                         bool block = false) {
  std::vector<std::string> lines{"ID=" + id, "AttachID=" + attach, "AppearTypeGroup=SCALE",
                                 "AppearSpeed=4"};
  // The widget's own lines follow the four shared ones, and W then puts its fade line last.
  lines.insert(lines.end(), more.begin(), more.end());
  return W(type, lines, at, block);
}

// A button that steps the selector: group must equal the selector's ID, and next picks between
// "Next" and "Prev".
WorldObjectData Control(const std::string& id, const std::string& group, bool next,
                        std::array<float, 3> at) {
  return W("MenuGroupControl",
           {"ID=" + id, "ParentID=" + group, std::string("ControlType=") + (next ? "Next" : "Prev"),
            "PrimarySound=select", "SecondarySound=move"},
           at, true);
}

// Place and target are fixed, so the frames' back buttons differ just by ID.
WorldObjectData Back(const std::string& id) {
  return W("MainButton",
           {"ID=" + id, "CommandType=MENU_FRAME_NEW_MAIN", "CommandID=MAIN", "HotMessage=ESCAPE",
            "PrimarySound=select", "SecondarySound=move"},
           {0, -9, 0}, true);
}

// A small unlit model of one clump whose root has the name.
ClumpEntryData Model(const std::string& root) {
  // Takes a fresh copy of the quad file for each call, so renaming the root cannot affect another
  // model. at() throws if that file has no clump.
  ClumpFileData f = PrelitQuadClumpFile();
  ClumpEntryData e = f.clumps.at(0);
  e.root.name = root;
  return e;
}

// Keeps everything in the quad file except its clumps, which are replaced by one renamed copy per
// root, in the order given. The copies come from the same source file, so they still fit the rest
// of what is kept.
Bytes ModelFile(const std::vector<std::string>& roots) {
  ClumpFileData f = PrelitQuadClumpFile();
  f.clumps.clear();
  for (const std::string& r : roots) f.clumps.push_back(Model(r));
  return ClumpFile(f);
}

}  // namespace

// The string g is the selector's ID, the templates' AttachID and the controls' ParentID; a change
// in one place alone would break the link. The picture and the model also carry the name extra,
// the same constant that WriteCourseSelectAssets puts into its file names.
std::vector<WorldObjectData> CourseFrameWidgets() {
  const std::string g = "GAME_COURSE";
  const std::string extra = std::string("CourseNameExtra=") + kSelectNameExtra;
  return {
      W("CourseSelector", {"ID=" + g, "GroupType=LIST"}),
      Template("CourseName", "TPL_COURSE_NAME", g, {}, {0, 7, 0}),
      Template("CourseDirection", "TPL_COURSE_DIRECTION", g, {}, {-4, 5, 0}),
      Template("CourseDifficulty", "TPL_COURSE_DIFFICULTY", g, {}, {4, 5, 0}),
      Template("CoursePicturePlace", "TPL_COURSE_PICTURE", g, {extra}, {-4, 1, 0}, true),
      Template("CourseModel", "TPL_COURSE_MODEL", g, {extra, "RenderPriority=32790"}, {4, 1, 0}),
      Control("CTRL_COURSE_PREV", g, false, {-8, 1, 0}),
      Control("CTRL_COURSE_NEXT", g, true, {8, 1, 0}),
      Control("CTRL_DIFDIR_PREV", g, false, {-2, -3, 0}),
      Control("CTRL_DIFDIR_NEXT", g, true, {2, -3, 0}),
      W("MenuBase", {"ID=DIFDIR_DISABLE", "Hidden=TRUE"}, {0, -3, -1}, true),
      W("MenuBase", {"ID=DIFDIR_BACKDROP"}, {0, -3, -1}, true),
      W("MenuBase", {"ID=COURSE_COMPLETED", "Hidden=TRUE"}, {-4, 3, 1}, true),
      W("MenuBase", {"ID=COURSE_DISABLED", "Hidden=TRUE"}, {-4, 1, 1}, true),
      W("MenuBase", {"ID=RACE_DISABLED", "Hidden=TRUE"}, {-5, -6, 0}, true),
      Back("BUTTON_BACK"),
  };
}

// Built like the course frame around its own g. The two phrase templates share a type and are told
// apart by ID and Number, while HeroPicture and HeroDetails carry the name extra.
std::vector<WorldObjectData> CharacterFrameWidgets() {
  const std::string g = "GAME_CHARACTER";
  const std::string extra = std::string("HeroNameExtra=") + kSelectNameExtra;
  return {
      W("HeroSelector", {"ID=" + g, "GroupType=LIST"}),
      Template("HeroPicture", "TPL_HERO_PICTURE", g, {extra}, {-4, 2, 0}, true),
      Template("HeroName", "TPL_HERO_NAME", g, {}, {0, 7, 0}),
      Template("HeroPhrase", "TPL_HERO_PHRASE_1", g, {"Number=0"}, {4, 4, 0}),
      Template("HeroPhrase", "TPL_HERO_PHRASE_2", g, {"Number=1"}, {4, 3, 0}),
      Template("HeroDetails", "TPL_HERO_DETAILS", g, {extra}, {4, 0, 0}, true),
      Control("CTRL_HERO_PREV", g, false, {-8, 2, 0}),
      Control("CTRL_HERO_NEXT", g, true, {8, 2, 0}),
      W("MenuBase", {"ID=HERO_DISABLED", "Hidden=TRUE"}, {-4, 2, 1}, true),
      Back("BUTTON_HERO_BACK"),
  };
}

// The portrait's name goes in as given, without the extra or the "$" used in file names. The
// button's CommandID is the shared frame constant.
std::vector<WorldObjectData> MainSelectWidgets(const std::string& portrait) {
  return {W("PicturePlace", {"ID=PORTRAIT", "Name=" + portrait}, {7, 3, 0}, true),
          W("MainButton",
            {"ID=BUTTON_CHARACTER", "CommandType=MENU_FRAME_NEW_MAIN",
             "CommandID=" + std::string(kSelectCharacterFrame), "PrimarySound=select",
             "SecondarySound=move"},
            {5, -3, 0}, true)};
}

// Pass 0 writes the straight direction and pass 1 the reverse one, each into its own BIN and COM.
bool WriteCourseSelectAssets(const std::string& levels, const std::string& name) {
  for (int r = 0; r < 2; ++r) {
    const std::string dir = Slash(levels) + name + (r ? "/REVERSE/" : "/STRAIGHT/");
    if (!MakeFolderPath(dir + "BIN") || !MakeFolderPath(dir + "COM")) return false;
    const uint32_t colour = r ? 0xC04020 : 0x2040C0;
    // Just the picture's name gets the "r" of the reverse direction. For a course "bay" the
    // pictures are bay_sel.bmp and bayr_sel.bmp, while the model is bay_sel.ob in both folders.
    if (!WriteFileBytes(dir + "BIN/" + name + (r ? "r" : "") + kSelectNameExtra + ".bmp",
                        CheckerBmp(32, 4, colour, 0xF0F0F0)) ||
        !WriteFileBytes(dir + "COM/" + name + kSelectNameExtra + ".ob",
                        ModelFile({"Mark", "course"})))
      return false;
  }
  return true;
}

bool WriteCharacterSelectAssets(const std::string& characters, const std::string& name) {
  const std::string dir = Slash(characters) + name + "/";
  if (!MakeFolderPath(dir + "BIN") || !MakeFolderPath(dir + "COM")) return false;
  // The && chain ends at the first write that fails. The "$" portrait goes beside BIN and COM
  // rather than into them, and has no name extra.
  return WriteFileBytes(dir + "BIN/" + name + kSelectNameExtra + ".bmp",
                        CheckerBmp(32, 4, 0x40A040, 0xF0F0F0)) &&
         WriteFileBytes(dir + name + "$.bmp", CheckerBmp(16, 2, 0xA040A0, 0xF0F0F0)) &&
         WriteFileBytes(dir + "COM/" + name + kSelectNameExtra + ".ob", ModelFile({"rider"}));
}

// The menu scenes and arrows come first, then the assets of each demo course and character. The
// folder names are passed without a closing slash, which the asset functions add through Slash.
bool WriteSelectFrames(const std::string& gameFolder) {
  const std::string data = Slash(gameFolder) + "DATA/";
  const std::string com = data + "MENU/COM/";
  if (!MakeFolderPath(com)) return false;
  if (!WriteFileBytes(com + "location.ob", MenuFrameWorld(CourseFrameWidgets(), "menutile")) ||
      !WriteFileBytes(com + "character.ob", MenuFrameWorld(CharacterFrameWidgets(), "menutile")) ||
      !WriteFileBytes(com + "SARROW.ob", ModelFile({"sarrow"})) ||
      !WriteFileBytes(com + "RARROW.ob", ModelFile({"rarrow"})))
    return false;
  for (const char* course : kDemoCourses)
    if (!WriteCourseSelectAssets(data + "LEVELS", course)) return false;
  for (const char* character : kDemoCharacters)
    if (!WriteCharacterSelectAssets(data + "CHARACTR", character)) return false;
  return true;
}

}  // namespace datakit
