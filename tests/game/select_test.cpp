// The course and character selection frames over the data kit's frame scenes: the steps of the
// four course controls over the lock states, the race button of the two frames, the character
// steps and phrases, a game-mode change, a data folder without one course, the character
// pictures; and the demo folder's menu opened headless with all its items.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxpath.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/toolkits/menu/vxmenubutton.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "engine/toolkits/menu/vxmenumesh.h"
#include "engine/toolkits/menu/vxmenurot.h"
#include "engine/toolkits/menu/vxmenutext.h"
#include "game/shell/zecourse.h"
#include "game/shell/zecoursefrm.h"
#include "game/shell/zecoursekey.h"
#include "game/shell/zegmprg.h"
#include "game/shell/zeherofrm.h"
#include "game/shell/zemenu.h"
#include "game/shell/zepstat.h"
#include "game/shell/zesetup.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/toolkits/menu/menu_fixture.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/menuwriters.h"
#include "tools/datakit/selectwriters.h"

namespace {

// VxObjectForAll hands this every object, not just widgets, so the type test keeps the message to
// objects derived from the menu base. The answer is 2 whether or not the message was sent. Frames
// runs it as a separate pass after a load that answered 1.
uint32_t PostLoad(VxObject* o, void*) {
  if (VxObjectIsOfType(o, VxMenuBaseGetType())) VxObjectSend(o, vxOBJMSG_POST_LOAD, 0, 0);
  return 2;
}

// Puts the ID line ahead of the widget's other settings: W("MenuGroup", "FIRST_LINES",
// {"GroupType=LIST"}) writes "ID=FIRST_LINES", then "GroupType=LIST".
datakit::WorldObjectData W(const std::string& type, const std::string& id,
                           const std::vector<std::string>& more = {}) {
  std::vector<std::string> lines{"ID=" + id};
  lines.insert(lines.end(), more.begin(), more.end());
  return datakit::MenuWidget(type, lines);
}

// The same order as the walk of the course group, six items a course, so "fjords" at place 3 owns
// items 18 to 23. Data without a name from this list still gives thirty items, so the numbers of
// the later courses do not shift.
const std::vector<std::string> kAllCourses = {"pacific", "coast", "subway", "fjords", "seaport"};

// Runs the selection frames without the real menu loop. A test writes its courses and characters
// with Data, builds its frames with Frames or CourseFrame, sets lock states with OpenOnly and then
// sends messages straight to the groups. Data comes before the frames, since the selectors' items
// are made from the descriptions it opens. The lock states live in the player's progression block,
// and the items take them over on a refresh or a mode change, so a test that edits the block sends
// one of those before it looks at the widgets.
class Select : public menutest::Menus {
 protected:
  int OpenMenus() override { return ZeMenuSystemOpen(); }
  // The frames are saved while the menu system is still open, and only if Frames got as far as
  // loading them. Frame events are taken with their result dropped, here and at the head of SetUp,
  // so that those of one test are not left for the next.
  void CloseMenus() override {
    if (framesLoaded_) VxMenuFramesSave();
    ZeMenuSystemClose();
    ZeMenuTakeFrameEvents();
  }
  void WarmUp() override {
    Menus::WarmUp();
    // Seven folders are added before the first is removed, so the path list really holds seven
    // more at once. Adding and removing them one by one would make it no longer than one extra
    // entry. Afterwards the list has its old contents.
    const char* folders[] = {"W:\\1", "W:\\2", "W:\\3", "W:\\4", "W:\\5", "W:\\6", "W:\\7"};
    for (const char* f : folders) ASSERT_EQ(VxPathAdd(f, vxPATH_APPEND_LAST), 1);
    for (const char* f : folders) VxPathRemove(f);
    // A course frame holds a few hundred materials: their pool grows for good.
    std::vector<VxMaterial*> materials;
    // The 400 materials live at the same time for the same reason: freeing each one before
    // creating the next would not make the pool grow.
    for (int i = 0; i < 400; ++i) materials.push_back(VxMaterialCreate());
    for (VxMaterial* m : materials) VxMaterialDestroy(&m);
  }
  void SetUp() override {
    ZeMenuTakeFrameEvents();
    Menus::SetUp();
    // EnginePath and the game folder depend on the test's folder, so this follows the base set-up.
    // The path cache is cleared after the switch, since it may hold answers for the earlier
    // folder.
    plat::SetGameFolder(EnginePath());
    plat::PathCacheClear();
    ZeGameSetMode(GAMEMODE_ARCADE);
    // Capture starts last, so the lines that a test counts come from its own data and frames and
    // not from this set-up.
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    // Tests that build frames without calling Data have opened none of these three systems. The
    // closing order is the reverse of the opening order in Data: player statistics lean on both
    // descriptions and go first.
    if (players_) {
      ZePStatSystemClose();
      ZeCharacterDescriptionSystemClose();
      ZeCourseDescriptionSystemClose();
    }
    plat::LogCaptureEnd();
    plat::SetGameFolder("");
    Menus::TearDown();
  }
  // The game folder's courses (both directions, with their pictures and models) and
  // characters, then the player "player" on them.
  void Data(const std::vector<std::string>& courses = kAllCourses,
            const std::vector<std::string>& characters = {"nessa", "gavrilo", "lysa", "dorin"}) {
    const std::string data = dir_ + "/DATA/";
    // The folders must be complete before the description systems open below. A failed ASSERT here
    // leaves Data alone and not the calling test, which then runs on and reports its own failures
    // as well.
    for (const std::string& c : courses) {
      ASSERT_TRUE(datakit::WriteCourseFolder(data + "LEVELS", c, true, true));
      ASSERT_TRUE(datakit::WriteCourseSelectAssets(data + "LEVELS", c));
    }
    for (const std::string& c : characters) {
      ASSERT_TRUE(datakit::WriteCharacterFolder(data + "CHARACTR", c));
      ASSERT_TRUE(datakit::WriteCharacterSelectAssets(data + "CHARACTR", c));
    }
    ASSERT_TRUE(datakit::MakeFolderPath(data));
    // SetUp cleared this cache before the folders existed. Clearing it again lets the systems
    // opened next find the files just written.
    plat::PathCacheClear();
    ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
    ASSERT_EQ(ZeCharacterDescriptionSystemOpen(), 1);
    // Set before the player system is opened, so that TearDown closes both description systems
    // even when one of the next two lines fails.
    players_ = true;
    ASSERT_EQ(ZePStatSystemOpen(), 1);
    // OpenOnly and the last-choice calls work on the selected player, so a player has to be chosen
    // before a test uses them.
    ASSERT_EQ(ZePStatSelectPlayer("player"), 1);
  }
  // Each pair is a frame name and its widgets. "MAIN" becomes a table row that names the scene
  // "MAIN_scene", and the widgets go to "MAIN_scene.ob". The answer is that of VxMenuFramesLoad,
  // or -1 if the table could not be loaded, which keeps a bad table apart from a refused frame.
  int Frames(
      const std::vector<std::pair<std::string, std::vector<datakit::WorldObjectData>>>& frames) {
    std::vector<datakit::MenuFrameRowData> rows;
    for (const auto& f : frames) {
      rows.push_back({f.first, f.first + "_scene"});
      Put(f.first + "_scene.ob", datakit::MenuFrameWorld(f.second));
    }
    Put("frames.csv", datakit::MenuFramesCsv(rows));
    if (VxTableLoadFile(EnginePath("frames.csv").c_str()) != 2) return -1;
    const int ok = VxMenuFramesLoad(EnginePath().c_str(), nullptr);
    // Set whatever the load answered, so that CloseMenus also saves after a load that failed
    // half-way.
    framesLoaded_ = true;
    // The table is needed only while the frames load. It is dropped here so that it does not
    // outlive the call.
    VxTableListDestroyAll();
    if (ok == 1) VxObjectForAll(PostLoad, nullptr);
    return ok;
  }
  // The course frame with the race button on MAIN.
  void CourseFrame() {
    ASSERT_EQ(Frames({{"MAIN", {W("MainButton", "BUTTON_RACE")}},
                      {"FRAME_LOCATION", datakit::CourseFrameWidgets()}}),
              1);
    // The group found by name is viewed as the selector that begins with it. The type check two
    // lines below is what confirms this view; a plain group under that name would fail there.
    course_ = reinterpret_cast<CourseSelector*>(ZeMenuFindGroup("GAME_COURSE"));
    ASSERT_NE(course_, nullptr);
    ASSERT_TRUE(VxObjectIsOfType(&course_->group.bar.base.header, ZeCourseSelectorGetType()));
  }
  // The arcade states of the walk's items: those listed open, the rest locked.
  static void OpenOnly(const std::vector<int>& open, uint32_t mode = 0,
                       uint32_t state = zePRG_OPEN) {
    // Rewrites the states of one mode completely: the listed items get `state` and the others
    // become locked, while the other mode's states stay. Just the progression block changes, so
    // widgets already made keep their old state until they are refreshed.
    ZeProgressionBlock* block = ZePStatGetProgression();
    ASSERT_NE(block, nullptr);
    for (int p = 0; p < 5; ++p) {
      // Keys run two to a course, one for each direction, so 2 * p gives the key of course p. One
      // progress record holds both directions, told apart below by r.
      ZeCourseProgress* c = ZeGmPrgFindCourse(block, ZeCourseKeyAt(2 * p));
      // A course without a progress record is passed over: listing its items has no effect, and
      // the numbers of the courses after it stay as they are.
      if (!c) continue;
      for (uint32_t d = 0; d < 3; ++d)
        for (uint32_t r = 0; r < 2; ++r) {
          // The place in the walk: course times six, plus difficulty times two, plus one for
          // reverse. Item 13 is course 2, difficulty 0, reverse (12 + 0 + 1), named SUBWAY(R)0001;
          // item 26 is course 4, difficulty 1, straight (24 + 2 + 0), named SEAPORT0100.
          const int index = 6 * p + int(2 * d + r);
          bool on = false;
          for (int o : open) on = on || o == index;
          (mode ? c->directions[r].trial : c->directions[r].arcade)[d] =
              on ? state : uint32_t(zePRG_LOCKED);
        }
    }
  }
  // The message carries the address of the mode, not its value. It points at this function's own
  // parameter, so it is good just until Send returns.
  static void Send(MenuBase* w, uint32_t message, int32_t mode) {
    VxObjectSend(&w->header, message, reinterpret_cast<uintptr_t>(&mode), 0);
  }
  // Runs the group's updates until its step is done (a few seconds of engine time at most).
  void Settle(MenuGroup* g) {
    // At most 100 updates of 50 ms, which is 5000 ms of engine time. The bound turns a step that
    // does not finish into a failed check instead of an endless loop.
    for (int i = 0; i < 100 && g->bar.base.stepPending; ++i) {
      now_ += 50;
      // The time moves before the update, so the step sees 50 ms gone by. now_ is kept between
      // calls, so a second Settle in a test goes on from the first and time does not run
      // backwards.
      VxTimerSetTime(now_);
      VxObjectSend(&g->bar.base.header, vxOBJMSG_UPDATE, 0, 0);
    }
    EXPECT_EQ(g->bar.base.stepPending, 0u);
  }
  // Shows the current item as the frame's appearing does.
  static void ShowCurrent(MenuGroup* g) {
    // An item is several widgets that share one name: texts, picture, model parts. The walk by
    // name shows them together; finding a single widget by that name would leave the rest unshown.
    VxMenuGroupForEachItem(
        g, ZeMenuGroupCurrentName(g),
        [](MenuBase* w, uintptr_t, uintptr_t) {
          VxObjectSend(&w->header, vxMENUMSG_SHOW, 1, 0);
          return 1;
        },
        0, 0);
  }
  // A missing widget counts as hidden but also fails the check, so a misspelled name cannot make
  // an EXPECT_TRUE(Hidden(...)) pass unnoticed.
  static bool Hidden(const char* id) {
    MenuBase* w = VxMenuFindWidget(id);
    EXPECT_NE(w, nullptr) << id;
    return !w || w->Hidden != 0;
  }

  CourseSelector* course_ = nullptr;
  bool players_ = false;
  bool framesLoaded_ = false;
  // Engine time in milliseconds as Settle last set it.
  uint32_t now_ = 1000;
};

TEST_F(Select, CourseItemsCarryTheirNamesPicturesModelsAndArrows) {
  Data();
  CourseFrame();
  MenuGroup* g = &course_->group;
  // Five courses, three difficulties and two directions: 5 * 3 * 2 = 30. The names below put the
  // course first, then "(R)" for reverse, then two digits each for difficulty and direction; the
  // seventh name shows the walk going on to the next course.
  ASSERT_EQ(g->itemCount, 30u);
  // Walk order, six a course.
  const char* expected[] = {"PACIFIC0000", "PACIFIC(R)0001", "PACIFIC0100", "PACIFIC(R)0101",
                            "PACIFIC0200", "PACIFIC(R)0201", "COAST0000"};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_STREQ(g->itemNames[i], expected[i]) << i;
  EXPECT_STREQ(g->itemNames[29], "SEAPORT(R)0201");
  // The reverse Master item of coast: its texts, its picture, its model and arrow.
  MenuBase* item = VxMenuGroupFindItem(g, "COAST(R)0101", ZeCourseItemGetType());
  ASSERT_NE(item, nullptr);
  auto* ci = reinterpret_cast<ZeCourseItemWidget*>(item);
  EXPECT_EQ(ci->direction, 1u);
  EXPECT_EQ(ci->difficulty, 1u);
  EXPECT_STREQ(ci->name, "coast");
  std::vector<std::string> texts;
  std::vector<MenuBase*> members;
  // The visitor has no captures, so the vector's address travels as the first number argument and
  // is cast back inside.
  VxMenuGroupForEachItem(
      g, "COAST(R)0101",
      [](MenuBase* w, uintptr_t a, uintptr_t) {
        reinterpret_cast<std::vector<MenuBase*>*>(a)->push_back(w);
        return 1;
      },
      reinterpret_cast<uintptr_t>(&members), 0);
  uint32_t arrows = 0, parts = 0;
  for (MenuBase* w : members) {
    if (VxObjectIsOfType(&w->header, VxMenuTextBoxGetType())) {
      texts.push_back(reinterpret_cast<MenuTextBox*>(w)->text);
      // This item is not the current one, so its texts have to be hidden.
      EXPECT_EQ(w->Hidden, 1u);
    } else if (VxObjectIsOfType(&w->header, VxMenuRotatedGetType())) {
      ++arrows;
      EXPECT_GT(reinterpret_cast<MenuRotated*>(w)->angularSpeed, 0.0f);  // reverse: as loaded
    } else if (w != item) {
      ++parts;
    }
  }
  // Sorted because the order in which a group hands out its members is not part of what is tested.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"coast", "master", "reverse"}));
  EXPECT_EQ(arrows, 0u);  // the arrows' files are not in this folder
  // With the item itself and its three texts, this makes six members. The demo folder, which does
  // have arrow files, gives seven.
  EXPECT_EQ(parts, 2u);
  VxMesh* mesh = nullptr;
  // Keeps the first mesh and ignores later ones, since the visitor has no way here to end the
  // walk.
  VxMenuForAllMeshes(item->clump, [&mesh](VxMesh* m) {
    if (!mesh) mesh = m;
  });
  ASSERT_TRUE(mesh && mesh->material && mesh->material->textures[0]);
  char texture[vxPATH_MAX] = {};
  VxTextureGetName(mesh->material->textures[0], texture);
  // The picture's name is the course name, "r" for the reverse direction and "_sel"; a straight
  // item's picture under this name would mean the directions were mixed up.
  EXPECT_STREQ(texture, "coastr_sel");
  // The templates hid themselves.
  EXPECT_EQ(VxMenuFindWidget("TPL_COURSE_PICTURE")->Hidden, 1u);
}

// The rules behind the rows. A difficulty/direction step stays inside its course, may look at a
// locked reverse item but not go on to a locked straight one, and goes back just onto an open
// item. A course step tries the same position six items away, then the highest open position below
// it, then the course's first item, shown locked. From 3 with {0, 3, 6, 7} open, item 9 is locked
// and so is 8, so the step lands on 7.
TEST_F(Select, CourseControlsStepOverTheLockStates) {
  Data();
  CourseFrame();
  MenuGroup* g = &course_->group;
  struct Case {
    const char* what;
    // Walk positions as OpenOnly reads them. Items not listed are locked, so a row states the
    // complete lock state.
    std::vector<int> open;
    int from;
    const char* control;
    int to;
    bool difDirLocked;  // after the step
    bool raceShown;
  } cases[] = {
      {"locked newcomer straight: no look further", {0}, 6, "CTRL_DIFDIR_NEXT", 6, true, false},
      {"the locked reverse item may be looked at", {0}, 0, "CTRL_DIFDIR_NEXT", 1, false, false},
      {"a locked straight item may not", {0}, 1, "CTRL_DIFDIR_NEXT", 1, false, false},
      {"open reverse", {0, 1}, 0, "ctrl_difdir_next", 1, false, true},
      {"last item of a course", {0, 1, 2, 3, 4, 5, 6}, 5, "CTRL_DIFDIR_NEXT", 5, false, true},
      {"prev onto an open item", {0, 1, 2}, 3, "CTRL_DIFDIR_PREV", 2, false, true},
      {"prev onto a locked item", {0, 1}, 3, "CTRL_DIFDIR_PREV", 3, false, false},
      {"prev on the first item", {0}, 0, "CTRL_DIFDIR_PREV", 0, false, true},
      {"next course, same position", {0, 3, 9}, 3, "CTRL_COURSE_NEXT", 9, false, true},
      {"next course, highest open below", {0, 3, 6, 7}, 3, "CTRL_COURSE_NEXT", 7, false, true},
      {"next course, nothing open", {0, 3}, 3, "CTRL_COURSE_NEXT", 6, true, false},
      {"prev course, same position", {0, 2, 8}, 8, "CTRL_COURSE_PREV", 2, false, true},
      {"prev course, nothing open", {8}, 8, "CTRL_COURSE_PREV", 0, true, false},
      {"next on the last course", {24, 26}, 26, "CTRL_COURSE_NEXT", 26, false, true},
      {"prev on the first course", {0, 2}, 2, "CTRL_COURSE_PREV", 2, false, true},
      {"another sender steps as the group does", {0}, 0, "BUTTON_RACE", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenOnly(c.open);
    // Set by hand: the course selector's refresh keeps this choice and reads the new states for
    // it. Without the refresh the step would still go by the states of the row before.
    g->currentItem = c.from;
    Send(&g->bar.base, zeMSG_MENU_REFRESH, 0);
    ShowCurrent(g);
    Settle(g);
    char control[vxMENU_NAME_SIZE] = {};
    std::snprintf(control, sizeof control, "%s", c.control);
    // The cast keeps a negative char out of toupper, which is undefined for such values. The
    // upper-case copy finds the widget and is also what the strstr tests below look at, so
    // "ctrl_difdir_next" counts as a NEXT control.
    for (char* p = control; *p; ++p) *p = char(std::toupper(uint8_t(*p)));
    MenuBase* sender = VxMenuFindWidget(control);
    ASSERT_NE(sender, nullptr);
    // The sender's ID as the case writes it: compared ignoring case.
    char saved[vxMENU_NAME_SIZE];
    // The widget's ID is replaced just for the send. It is put back right after, so that later
    // rows find the control under its own name.
    std::memcpy(saved, sender->ID, sizeof saved);
    VxMenuCopyName(sender->ID, c.control);
    // The control's name decides the direction. BUTTON_RACE has no direction in its name, so its
    // row goes by the numbers: 1 is above 0, hence NEXT.
    const uint32_t message =
        std::strstr(control, "NEXT") || c.to > c.from ? vxMENUMSG_GROUP_NEXT : vxMENUMSG_GROUP_PREV;
    VxObjectSend(&g->bar.base.header, message, reinterpret_cast<uintptr_t>(sender), 0);
    std::memcpy(sender->ID, saved, sizeof saved);
    Settle(g);
    EXPECT_EQ(g->currentItem, c.to);
    // After a difficulty/direction step that was refused, the row's difDirLocked is not compared.
    // Course controls are checked even at the first and last course, where the item stays the
    // same.
    if (c.to != c.from || std::strstr(control, "COURSE")) {
      EXPECT_EQ(Hidden("DIFDIR_DISABLE"), !c.difDirLocked);
    }
    EXPECT_EQ(Hidden("BUTTON_RACE"), !c.raceShown);
    EXPECT_EQ(Hidden("RACE_DISABLED"), c.raceShown);
    EXPECT_EQ(Hidden("COURSE_DISABLED"), c.raceShown);
    // What was left is shown no more: only the current item's members are on.
    VxMenuForEachSibling(&g->members, [&](MenuBase* w) {
      if (!VxMenuNameEqual(w->ID, ZeMenuGroupCurrentName(g))) {
        EXPECT_NE(w->state, vxMENU_STATE_SHOWN) << w->ID;
      }
    });
  }
}

TEST_F(Select, ACompletedItemShowsItsMark) {
  Data();
  CourseFrame();
  MenuGroup* g = &course_->group;
  // Items 0 and 1 are completed and the rest locked. A completed item must count as open for the
  // race button as well.
  OpenOnly({0, 1}, 0, zePRG_COMPLETED);
  g->currentItem = 0;
  Send(&g->bar.base, zeMSG_MENU_REFRESH, 0);
  ShowCurrent(g);
  EXPECT_FALSE(Hidden("COURSE_COMPLETED"));
  EXPECT_TRUE(Hidden("COURSE_DISABLED"));
  EXPECT_FALSE(Hidden("BUTTON_RACE"));
  // Leaving it hides the mark with it.
  VxObjectSend(&g->bar.base.header, vxMENUMSG_GROUP_NEXT,
               reinterpret_cast<uintptr_t>(VxMenuFindWidget("CTRL_DIFDIR_NEXT")), 0);
  // Read with no Settle in between, while the step is still running. Item 1 is completed too, so
  // the mark's state after the step would not tell whether leaving item 0 had hidden it.
  EXPECT_EQ(VxMenuFindWidget("COURSE_COMPLETED")->state, vxMENU_STATE_DISAPPEARING);
}

// Feeds the two frames' answers in directly, with neither selector loaded. Step 0 allows a course
// and already expects the button, so the character has to start out as allowed. From then on the
// button follows both answers: at step 4 the character is allowed but the course still is not, and
// step 5 allows the course and brings the button back.
TEST_F(Select, RaceButtonNeedsBothTheCourseAndTheCharacter) {
  ASSERT_EQ(Frames({{"MAIN", {W("MainButton", "BUTTON_RACE"), W("MenuBase", "RACE_DISABLED")}}}),
            1);
  struct Step {
    char frame;  // 'c' course, 'h' character
    int allowed;
    bool shown;
  } steps[] = {
      {'c', 1, true},  {'h', 0, false}, {'c', 1, false}, {'c', 0, false},
      {'h', 1, false}, {'c', 1, true},  {'c', 0, false}, {'h', 0, false},
      {'h', 1, false}, {'h', 0, false}, {'c', 1, false}, {'h', 1, true},
  };
  auto* race = reinterpret_cast<MenuButton*>(VxMenuFindWidget("BUTTON_RACE"));
  ASSERT_NE(race, nullptr);
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    // Highlighted before each step, so that the check below can see it being cleared. Step 5 is
    // such a case: the button was hidden after step 4 and comes back without its highlight.
    race->highlighted = 1;
    const bool was = race->base.Hidden != 0;
    if (s.frame == 'c')
      ZeCourseFrameSetCourseAllowed(s.allowed);
    else
      ZeHeroFrameSetCharacterAllowed(s.allowed);
    EXPECT_EQ(Hidden("BUTTON_RACE"), !s.shown);
    EXPECT_EQ(Hidden("RACE_DISABLED"), s.shown);
    // Shown again, it has lost the highlight it had while hidden.
    if (was && s.shown) {
      EXPECT_EQ(race->highlighted, 0u);
    }
  }
  EXPECT_EQ(ZeCourseFrameIsCourseAllowed(), 1);
  EXPECT_EQ(ZeHeroFrameIsCharacterAllowed(), 1);
}

TEST_F(Select, AModeChangeSelectsThatModesLastChoicesAndStates) {
  Data();
  ASSERT_EQ(Frames({{"MAIN", {W("MainButton", "BUTTON_RACE")}},
                    {"FRAME_LOCATION", datakit::CourseFrameWidgets()},
                    {datakit::kSelectCharacterFrame, datakit::CharacterFrameWidgets()}}),
            1);
  course_ = reinterpret_cast<CourseSelector*>(ZeMenuFindGroup("GAME_COURSE"));
  MenuGroup* hero = ZeMenuFindGroup("GAME_CHARACTER");
  ASSERT_TRUE(course_ && hero);
  // The two modes get different open items, so a selector reading the wrong mode's states shows
  // it: item 13 is open in mode 1 and locked in mode 0.
  OpenOnly({0, 4}, 0);
  OpenOnly({0, 13}, 1);
  ZePStatSetLastCourse(0, 4);
  ZePStatSetLastCourse(1, 13);
  ZePStatSetLastCharacter(0, 1);
  ZePStatSetLastCharacter(1, 3);
  // Locks dorin in time trial and leaves his arcade state alone. In mode 1 the course is open, so
  // this lock by itself keeps the race button hidden.
  ZeGmPrgFindCharacter(ZePStatGetProgression(), "dorin")->trial = zePRG_LOCKED;
  struct Case {
    int32_t mode;
    int course;
    const char* character;
    uint32_t state13;
    bool raceShown;
  } cases[] = {{1, 13, "dorin", zePRG_OPEN, false}, {0, 4, "gavrilo", zePRG_LOCKED, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Mode 1 comes first because SetUp left the game in arcade, so both rows are real changes. The
    // loop ends in mode 0, and the choices kept below on hiding go to that mode.
    ZeMenuSendToSelectors(zeMSG_MENU_MODE_CHANGED, reinterpret_cast<uintptr_t>(&c.mode), 0);
    EXPECT_EQ(course_->group.currentItem, c.course);
    EXPECT_STREQ(ZeMenuGroupCurrentName(hero), c.character);
    const auto* item13 = reinterpret_cast<ZeCourseItemWidget*>(
        VxMenuGroupFindItem(&course_->group, "SUBWAY(R)0001", ZeCourseItemGetType()));
    ASSERT_NE(item13, nullptr);
    EXPECT_EQ(item13->state, c.state13);
    EXPECT_EQ(Hidden("BUTTON_RACE"), !c.raceShown);
  }
  // Leaving the frames keeps the current choices as the mode's last ones.
  course_->group.currentItem = 0;
  hero->currentItem = 2;
  VxObjectSend(&course_->group.bar.base.header, vxMENUMSG_HIDE, 0, 0);
  VxObjectSend(&hero->bar.base.header, vxMENUMSG_HIDE, 0, 0);
  // 99 is not a valid choice, so an untouched value cannot pass for a stored one. The last read
  // checks that mode 1 still has 13: hiding the frames wrote to the current mode alone.
  uint32_t last = 99;
  ZePStatGetLastCourse(0, &last);
  EXPECT_EQ(last, 0u);
  ZePStatGetLastCharacter(0, &last);
  EXPECT_EQ(last, 2u);
  ZePStatGetLastCourse(1, &last);
  EXPECT_EQ(last, 13u);
}

TEST_F(Select, AFolderWithoutACourseHasLockedPlaceholders) {
  Data({"pacific", "coast", "subway", "seaport"});
  CourseFrame();
  MenuGroup* g = &course_->group;
  ASSERT_EQ(g->itemCount, 30u);
  for (uint32_t i = 18; i < 24; ++i) {
    SCOPED_TRACE(i);
    const auto* item = reinterpret_cast<ZeCourseItemWidget*>(
        VxMenuGroupFindItem(g, g->itemNames[i], ZeCourseItemGetType()));
    ASSERT_NE(item, nullptr);
    // The name comes from the walk and not from the disk, so a placeholder is recognised by its
    // empty folder.
    EXPECT_EQ(std::strncmp(g->itemNames[i], "FJORDS", 6), 0);
    EXPECT_EQ(item->folder[0], 0);
  }
  EXPECT_STREQ(g->itemNames[19], "FJORDS(R)0001");
  // Everything else open: the course steps land on the placeholder course and go past it.
  std::vector<int> open;
  // Thirty items are asked to be open, yet the six placeholders must still be locked after the
  // refresh.
  for (int i = 0; i < 30; ++i) open.push_back(i);
  OpenOnly(open);
  g->currentItem = 14;
  Send(&g->bar.base, zeMSG_MENU_REFRESH, 0);
  for (uint32_t i = 18; i < 24; ++i)
    EXPECT_EQ(reinterpret_cast<ZeCourseItemWidget*>(
                  VxMenuGroupFindItem(g, g->itemNames[i], ZeCourseItemGetType()))
                  ->state,
              uint32_t(zePRG_LOCKED));
  MenuBase* next = VxMenuFindWidget("CTRL_COURSE_NEXT");
  VxObjectSend(&g->bar.base.header, vxMENUMSG_GROUP_NEXT, reinterpret_cast<uintptr_t>(next), 0);
  Settle(g);
  // Item 14 is position 2 of course 2, so the step would want 20. Nothing in the placeholder
  // course is open, so it lands on the first item, 18.
  EXPECT_EQ(g->currentItem, 18);
  EXPECT_FALSE(Hidden("DIFDIR_DISABLE"));
  EXPECT_TRUE(Hidden("BUTTON_RACE"));
  EXPECT_EQ(ZeCourseFrameApplyChoices(), 0);  // never raced
  VxObjectSend(&g->bar.base.header, vxMENUMSG_GROUP_NEXT,
               reinterpret_cast<uintptr_t>(VxMenuFindWidget("CTRL_DIFDIR_NEXT")), 0);
  Settle(g);
  // From a locked straight item the difficulty/direction step is refused, as in the table of
  // control steps.
  EXPECT_EQ(g->currentItem, 18);
  VxObjectSend(&g->bar.base.header, vxMENUMSG_GROUP_NEXT, reinterpret_cast<uintptr_t>(next), 0);
  Settle(g);
  // Counted from 18, the same position in the next course is 24. The position held before the
  // placeholder, which would give 26, is not remembered.
  EXPECT_EQ(g->currentItem, 24);
  EXPECT_TRUE(Hidden("DIFDIR_DISABLE"));
  EXPECT_FALSE(Hidden("BUTTON_RACE"));
  // The open item is what a race takes.
  ASSERT_EQ(ZeCourseFrameApplyChoices(), 1);
  char name[64] = {};
  ZeCourseDescriptionGetName(name, sizeof name);
  EXPECT_STREQ(name, "SEAPORT");
}

TEST_F(Select, CharacterItemsKeepTheListOrderStopAtTheEndsAndSayTheirPhrases) {
  Data({"pacific"}, {"zed", "tal", "halvor", "nessa"});
  ASSERT_EQ(
      Frames({{"MAIN", {W("MainButton", "BUTTON_RACE")}},
              {datakit::kSelectCharacterFrame,
               {W("HeroSelector", "GAME_CHARACTER", {"GroupType=LIST"}),
                W("MenuGroup", "FIRST_LINES", {"GroupType=LIST"}),
                W("HeroPicture", "PICTURES", {"AttachID=GAME_CHARACTER", "HeroNameExtra=_sel"}),
                W("HeroPhrase", "SECOND", {"AttachID=GAME_CHARACTER", "Number=1"}),
                W("HeroPhrase", "FIRST", {"AttachID=FIRST_LINES", "Number=0"}),
                W("MenuBase", "HERO_DISABLED")}}}),
      1);
  MenuGroup* g = ZeMenuFindGroup("GAME_CHARACTER");
  MenuGroup* first = ZeMenuFindGroup("FIRST_LINES");
  ASSERT_TRUE(g && first);
  ASSERT_EQ(g->itemCount, 4u);
  // Neither the order passed to Data nor the alphabet, so folder order cannot give this result by
  // chance.
  const char* order[] = {"nessa", "tal", "halvor", "zed"};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(g->itemNames[i], order[i]);
  struct Phrase {
    MenuGroup* group;
    const char* name;
    const char* text;
  } phrases[] = {{g, "halvor", "with Halvor"},
                 {first, "halvor", "Nobody messes"},
                 {g, "tal", ""},
                 {first, "tal", "I always come first"},
                 {g, "zed", ""},
                 {first, "zed", ""}};
  for (const Phrase& p : phrases) {
    // A character without the phrase still gets a text box, which is why the box is required and
    // just its text may be empty or null; both count as "".
    const auto* box = reinterpret_cast<MenuTextBox*>(
        VxMenuGroupFindItem(p.group, p.name, VxMenuTextBoxGetType()));
    ASSERT_NE(box, nullptr) << p.name;
    EXPECT_STREQ(box->text ? box->text : "", p.text) << p.name;
  }
  const auto* item =
      reinterpret_cast<ZeHeroItemWidget*>(VxMenuGroupFindItem(g, "halvor", ZeHeroItemGetType()));
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->name, "halvor");
  EXPECT_NE(std::string(item->folder).find("halvor"), std::string::npos);
  // No wrap-around at either end.
  struct Case {
    int from;
    uint32_t message;
    int to;
  } cases[] = {{0, vxMENUMSG_GROUP_PREV, 0},
               {3, vxMENUMSG_GROUP_NEXT, 3},
               {2, vxMENUMSG_GROUP_NEXT, 3},
               {1, vxMENUMSG_GROUP_PREV, 0}};
  for (const Case& c : cases) {
    g->currentItem = c.from;
    // No sender is passed: the character group steps by the message alone, unlike the course
    // group, which looks at which control sent it.
    VxObjectSend(&g->bar.base.header, c.message, 0, 0);
    Settle(g);
    EXPECT_EQ(g->currentItem, c.to) << c.from;
  }
  // A locked character hides the race button even with an open course.
  ZeCourseFrameSetCourseAllowed(1);
  // zed is the last of the four, number 3. The character selector's refresh takes the player's
  // last character, so storing 3 is what makes zed current.
  ZeGmPrgFindCharacter(ZePStatGetProgression(), "zed")->arcade = zePRG_LOCKED;
  ZePStatSetLastCharacter(0, 3);
  Send(&g->bar.base, zeMSG_MENU_REFRESH, 0);
  EXPECT_STREQ(ZeMenuGroupCurrentName(g), "zed");
  EXPECT_TRUE(Hidden("BUTTON_RACE"));
  ShowCurrent(g);
  EXPECT_FALSE(Hidden("HERO_DISABLED"));
  EXPECT_TRUE(Hidden("BUTTON_RACE"));
  // The character choice is applied although zed is locked, while the course frame answers 0 for a
  // locked item. What holds the race back here is the hidden race button.
  ASSERT_EQ(ZeHeroFrameApplyChoices(), 1);
  char name[64] = {};
  ZeCharacterDescriptionGetName(name, sizeof name);
  EXPECT_STREQ(name, "zed");
}

TEST_F(Select, TemplatesWithoutTheirKeysCreateNothing) {
  Data({"pacific"});
  ASSERT_EQ(Frames({{"MAIN",
                     {W("CourseSelector", "GAME_COURSE", {"GroupType=LIST"}),
                      W("HeroSelector", "GAME_CHARACTER", {"GroupType=LIST"}),
                      W("CourseName", "NO_ATTACH"),
                      W("CoursePicturePlace", "NO_EXTRA", {"AttachID=GAME_COURSE"}),
                      W("HeroDetails", "NO_HERO_EXTRA", {"AttachID=GAME_CHARACTER"}),
                      W("HeroName", "NO_HERO_ATTACH")}}}),
            1);
  EXPECT_EQ(ZeMenuFindGroup("GAME_COURSE")->itemCount, 0u);
  EXPECT_EQ(ZeMenuFindGroup("GAME_CHARACTER")->itemCount, 0u);
  for (const char* id : {"NO_ATTACH", "NO_EXTRA", "NO_HERO_EXTRA", "NO_HERO_ATTACH"}) {
    uint32_t n = 0;
    // One log line is wanted per template. No ID of the four is contained in another ("NO_EXTRA"
    // is not part of "NO_HERO_EXTRA"), so a line counts for one template only.
    for (const auto& m : plat::LogCaptured()) n += m.find(id) != std::string::npos;
    EXPECT_EQ(n, 1u) << id;
  }
  EXPECT_EQ(ZeCourseFrameGetCurrentItem(), nullptr);
  EXPECT_EQ(ZeHeroFrameGetCurrentItem(), nullptr);
  EXPECT_EQ(ZeCourseFrameApplyChoices(), 0);
}

TEST_F(Select, APicturePlaceShowsACharactersPortrait) {
  Data({"pacific"}, {"nessa"});
  ASSERT_EQ(Frames({{"MAIN",
                     {datakit::MenuWidget("PicturePlace", {"ID=PORTRAIT", "Name=nessa"}),
                      datakit::MenuWidget("PicturePlace", {"ID=NOBODY", "Name=nemo"})}}}),
            1);
  // The picture is a new widget that goes by the character's name; the place that asked for it
  // keeps its own ID and is hidden.
  MenuBase* portrait = VxMenuFindWidget("nessa");
  ASSERT_NE(portrait, nullptr);
  EXPECT_EQ(VxMenuFindWidget("PORTRAIT")->Hidden, 1u);
  VxMesh* mesh = nullptr;
  VxMenuForAllMeshes(portrait->clump, [&mesh](VxMesh* m) {
    if (!mesh) mesh = m;
  });
  ASSERT_TRUE(mesh && mesh->material && mesh->material->textures[0]);
  char texture[vxPATH_MAX] = {};
  VxTextureGetName(mesh->material->textures[0], texture);
  EXPECT_STREQ(texture, "nessa$");
  // Nobody of that name: nothing is made and the place stays as it is.
  EXPECT_EQ(VxMenuFindWidget("nemo"), nullptr);
  EXPECT_EQ(VxMenuFindWidget("NOBODY")->Hidden, 0u);
}

}  // namespace

// ---- the demo folder's menu ------------------------------------------------------------------

namespace {

plat::ScriptDevice Device(plat::InputDeviceKind kind, uint8_t subType) {
  plat::ScriptDevice d;
  d.kind = kind;
  d.subType = subType;
  d.name = "device";
  d.axes = 0x3;
  return d;
}

// Opens the whole shell on a written demo folder: scripted input first, then the descriptions, the
// player and the menu, each needing those before it. The tests then use the real ZeMenuOpen
// instead of the hand-built frames of Select.
class DemoMenu : public rendertest::Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    ASSERT_TRUE(plat::IsHeadless());
    // The home folder lies inside the test's own folder, so the player files of whoever runs the
    // test are neither read nor changed. CloseToolkits removes the variable again.
    setenv("BRX2_HOME", (dir_ + "/home").c_str(), 1);
    plat::InputScriptReset();
    ASSERT_TRUE(plat::InputScriptSetDevices(
        {Device(plat::InputDeviceKind::Keyboard, 4), Device(plat::InputDeviceKind::Mouse, 2)}));
    ASSERT_EQ(VxInputSystemOpen(nullptr, nullptr), 1);
    ASSERT_EQ(VxInputAcquireDevices(1), 1);
    ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
    plat::PathCacheClear();
    plat::SetGameFolder(plat::SystemToEnginePath(dir_) + "\\");
    ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
    ASSERT_EQ(ZeCharacterDescriptionSystemOpen(), 1);
    ASSERT_EQ(ZePStatSystemOpen(), 1);
    ASSERT_EQ(ZeMenuSystemOpen(), 1);
    // Reached only when every open above has worked, so CloseToolkits does not close a game system
    // that was not opened.
    opened_ = true;
  }
  void CloseToolkits() override {
    if (opened_) {
      // Runs even when the test has closed the menu itself, as the pointer test does. The systems
      // then close in the reverse of their opening order.
      ZeMenuClose();
      ZeMenuSystemClose();
      ZeMenuTakeFrameEvents();
      ZePStatSystemClose();
      ZeCharacterDescriptionSystemClose();
      ZeCourseDescriptionSystemClose();
    }
    VxObjectDestroyAll();
    VxInputSystemClose();
    plat::InputScriptReset();
    plat::SetGameFolder("");
    unsetenv("BRX2_HOME");
  }
  bool opened_ = false;
};

TEST_F(DemoMenu, OpensWithEveryCourseItemAndCharacter) {
  ASSERT_EQ(ZeMenuOpen(), 1);
  MenuGroup* course = ZeMenuFindGroup("GAME_COURSE");
  MenuGroup* hero = ZeMenuFindGroup("GAME_CHARACTER");
  ASSERT_TRUE(course && hero);
  ASSERT_EQ(course->itemCount, 30u);
  const char* courses[] = {"PACIFIC", "COAST", "SUBWAY", "FJORDS", "SEAPORT"};
  const char* positions[] = {"0000", "(R)0001", "0100", "(R)0101", "0200", "(R)0201"};
  // i / 6 picks the course and i % 6 the position: item 19 is courses[3] and positions[1],
  // "FJORDS(R)0001".
  for (uint32_t i = 0; i < 30; ++i)
    EXPECT_EQ(std::string(course->itemNames[i]), std::string(courses[i / 6]) + positions[i % 6])
        << i;
  ASSERT_EQ(hero->itemCount, 4u);
  const char* characters[] = {"nessa", "gavrilo", "lysa", "dorin"};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(hero->itemNames[i], characters[i]);
  // Every course item has its picture, model parts and arrow; every character its model.
  for (uint32_t i = 0; i < 30; ++i) {
    uint32_t members = 0;
    VxMenuGroupForEachItem(
        course, course->itemNames[i],
        [](MenuBase*, uintptr_t a, uintptr_t) {
          ++*reinterpret_cast<uint32_t*>(a);
          return 1;
        },
        reinterpret_cast<uintptr_t>(&members), 0);
    EXPECT_EQ(members, 7u) << course->itemNames[i];
  }
  EXPECT_NE(VxMenuFindWidget("nessa"), nullptr);  // the portrait on MAIN, and the items
  // A new player starts on the open first course with an open character: the race is on.
  EXPECT_STREQ(ZeMenuGroupCurrentName(course), "PACIFIC0000");
  EXPECT_EQ(ZeCourseFrameGetCurrentItem()->state, uint32_t(zePRG_OPEN));
  EXPECT_EQ(VxMenuFindWidget("BUTTON_RACE")->Hidden, 0u);
  EXPECT_EQ(VxMenuFindWidget("DIFDIR_DISABLE")->Hidden, 1u);
  // Nothing of the frames was refused (the sounds are not opened here).
  for (std::string m : plat::LogCaptured()) {
    // The line is lowered in the loop's own copy, so "Frame" and "MENU" are found as well and the
    // captured log stays as it was.
    for (char& c : m) c = char(std::tolower(uint8_t(c)));
    EXPECT_TRUE(m.find("frame") == std::string::npos && m.find("menu") == std::string::npos) << m;
  }
}

}  // namespace

// ---- the demo's course frame driven by the pointer -------------------------------------------

namespace {

// The time that FakeClock answers, in milliseconds. It moves in Step alone, so a run does not
// depend on the speed of the machine.
uint32_t gNow = 0;
uint32_t FakeClock(void*) { return gNow; }

class DemoCourseFrame : public DemoMenu {
 protected:
  void SetUp() override {
    gNow = 100000;
    // Installed before the systems open and taken out after they close, so that none of them sees
    // the time jump between the real clock and this one.
    plat::ClockSetSource(FakeClock, nullptr);
    DemoMenu::SetUp();
  }
  void CloseToolkits() override {
    DemoMenu::CloseToolkits();
    plat::ClockSetSource(nullptr, nullptr);
  }
  void RegisterDrivers() override {
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(rendertest::FillScreen640Driver), 1);
  }
  // One frame of 40 ms: clock, then input, then the menu, so ZeMenuProcess sees the new time and
  // the new input together. Focus is forced on for whatever frame is passed. Without an argument
  // the frame has no movement and no button down.
  void Step(plat::ScriptFrame f = plat::ScriptFrame{}) {
    gNow += 40;
    f.focused = true;
    plat::InputScriptQueue(f);
    EXPECT_TRUE(plat::InputScriptStep());
    EXPECT_EQ(ZeMenuProcess(), 1);
  }
  void Wait(uint32_t ms) {
    // Rounds up to whole frames: 1500 gives 38 steps, which is 1520 ms.
    for (uint32_t t = 0; t < ms; t += 40) Step();
  }
  // A click takes three frames: move, press, release. The mouse reports movement and not a
  // position, so the move is the distance from the pointer to the middle of the button's
  // rectangle.
  void Click(const char* id) {
    auto* b = reinterpret_cast<MenuButton*>(VxMenuFindWidget(id));
    ASSERT_NE(b, nullptr) << id;
    // A button that has no screen rectangle yet cannot be aimed at; this stops before a middle is
    // worked out from the marker value.
    ASSERT_NE(b->rect.left, vxMENUBUTTON_NO_RECT) << id;
    const int32_t x = (b->rect.left + b->rect.right) / 2, y = (b->rect.top + b->rect.bottom) / 2;
    const VxMenuPoint at = VxMenuPointerGetPosition();
    plat::ScriptFrame move;
    move.mouseDx = x - at.x;
    move.mouseDy = y - at.y;
    Step(move);
    // The press acts on the highlighted button, so the highlight must be there one frame earlier.
    // The message gives pointer and rectangle to show by how much the move missed.
    ASSERT_EQ(b->highlighted, 1u) << id << " at " << VxMenuPointerGetPosition().x << ","
                                  << VxMenuPointerGetPosition().y << " in " << b->rect.left << ","
                                  << b->rect.top << "," << b->rect.right << "," << b->rect.bottom;
    plat::ScriptFrame down;
    down.mouseButtons = 1;
    Step(down);
    // An empty frame lets the button go, so that the next Click starts with a fresh press.
    Step();
  }
};

TEST_F(DemoCourseFrame, TheCourseControlsLandOnTheNextCoursesFirstItemLocked) {
  ASSERT_EQ(ZeMenuOpen(), 1);
  Step();
  ASSERT_EQ(VxMenuGoToFrame("FRAME_LOCATION", 1), 1);
  // Gives the frame change time to finish. The states below are read as settled, and Click needs
  // the controls in place.
  Wait(1500);
  ASSERT_EQ(VxMenuShownFrame(0), VxMenuFindFrame("FRAME_LOCATION"));
  MenuGroup* course = ZeMenuFindGroup("GAME_COURSE");
  ASSERT_NE(course, nullptr);
  EXPECT_STREQ(ZeMenuGroupCurrentName(course), "PACIFIC0000");
  EXPECT_EQ(VxMenuFindWidget("PACIFIC0000")->state, vxMENU_STATE_SHOWN);
  // A new player has only the first course open: the next course is looked at, locked, with
  // its difficulty and direction controls locked and no race.
  Click("CTRL_COURSE_NEXT");
  Wait(1500);
  EXPECT_STREQ(ZeMenuGroupCurrentName(course), "COAST0000");
  EXPECT_EQ(VxMenuFindWidget("COAST0000")->state, vxMENU_STATE_SHOWN);
  EXPECT_NE(VxMenuFindWidget("PACIFIC0000")->state, vxMENU_STATE_SHOWN);
  EXPECT_EQ(VxMenuFindWidget("DIFDIR_DISABLE")->Hidden, 0u);
  // DIFDIR_DISABLE and the control it stands for swap places: one is shown while the other is
  // hidden.
  EXPECT_EQ(VxMenuFindWidget("CTRL_DIFDIR_NEXT")->Hidden, 1u);
  EXPECT_EQ(VxMenuFindWidget("COURSE_DISABLED")->Hidden, 0u);
  EXPECT_EQ(VxMenuFindWidget("BUTTON_RACE")->Hidden, 1u);
  EXPECT_EQ(VxMenuFindWidget("RACE_DISABLED")->Hidden, 0u);
  Click("CTRL_COURSE_PREV");
  Wait(1500);
  EXPECT_STREQ(ZeMenuGroupCurrentName(course), "PACIFIC0000");
  EXPECT_EQ(VxMenuFindWidget("DIFDIR_DISABLE")->Hidden, 1u);
  EXPECT_EQ(VxMenuFindWidget("BUTTON_RACE")->Hidden, 0u);
  EXPECT_EQ(VxMenuFindWidget("COURSE_DISABLED")->Hidden, 1u);
  // The menu closed on coast, coast is the mode's last course.
  Click("CTRL_COURSE_NEXT");
  Wait(1500);
  ZeMenuClose();
  uint32_t last = 99;
  // The player system is still open after the menu is closed, so the stored choice can be read. It
  // is 6, the walk number of COAST0000, although that item is locked.
  ZePStatGetLastCourse(0, &last);
  EXPECT_EQ(last, 6u);
}

}  // namespace
