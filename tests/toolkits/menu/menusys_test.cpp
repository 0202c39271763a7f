// The menu system: "menu.bin" stored names, loading the frames of "[MenuFrames]", the shown
// stack with its pending switch, and the switch that would never complete.
#include <algorithm>
#include <cstring>

#include "engine/toolkits/menu/vxmenu.h"
#include "tests/toolkits/menu/menu_fixture.h"

namespace menutest {
namespace {

// Fixture for the frame tests. Frames() builds the table and world files and loads them, Step()
// drives the clock, and CloseMenus() runs after a test to take everything down.
class MenuSysTest : public Menus {
 protected:
  int OpenMenus() override { return VxMenuSystemOpen(); }
  void CloseMenus() override {
    // The save also destroys the frames, so it has to come before the close, while the menu system
    // is still open.
    VxMenuFramesSave();
    VxMenuSystemClose();
  }
  // The frames table and one world file a frame; loads the frames from the folder.
  int Frames(
      const std::vector<std::pair<std::string, std::vector<datakit::WorldObjectData>>>& frames) {
    // Each frame NAME gets a row with the scene NAME_scene and a world file NAME_scene.ob holding
    // its widgets, so MAIN is read from MAIN_scene.ob. The result is that of the frames load, or
    // -1 when the table itself didn't load, which keeps a broken setup apart from a load that
    // returns 0.
    std::vector<datakit::MenuFrameRowData> rows;
    for (const auto& f : frames) {
      rows.push_back({f.first, f.first + "_scene"});
      Put(f.first + "_scene.ob", datakit::MenuFrameWorld(f.second));
    }
    Put("frames.csv", datakit::MenuFramesCsv(rows));
    if (VxTableLoadFile(EnginePath("frames.csv").c_str()) != 2) return -1;
    return VxMenuFramesLoad(EnginePath().c_str(), nullptr);
  }
  static datakit::WorldObjectData W(const std::string& id,
                                    const std::vector<std::string>& more = {}) {
    std::vector<std::string> lines{"ID=" + id};
    lines.insert(lines.end(), more.begin(), more.end());
    return datakit::MenuWidget("MenuBase", lines);
  }
  static uint32_t Members(MenuFrame* f) {
    uint32_t n = 0;
    // The list is a ring whose head sits inside the frame. The walk ends on coming back to the
    // head, so a frame without widgets, whose head links to itself, counts 0.
    for (VxObjectLink* l = f->members.next; l != &f->members; l = l->next) ++n;
    return n;
  }
  static void Step(uint32_t t) {
    // The clock is set before the message goes out, so the update already works with time t.
    // Frames outside the shown stack aren't reached.
    VxTimerSetTime(t);
    VxMenuSendToShown(vxOBJMSG_UPDATE, 0, 0);
  }
};

TEST_F(MenuSysTest, StoredNamesRoundTrip) {
  // The lengths run from 0 up to 32, the longest name that is kept whole.
  const std::string names[] = {"", "A", "ON", "FRAME_CONGRATULATIONS", std::string(32, 'x')};
  VxStream* w = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_WRITE, nullptr);
  ASSERT_NE(w, nullptr);
  for (const auto& n : names) ASSERT_EQ(VxMenuWriteName(w, n.c_str()), 1);
  ASSERT_EQ(VxMenuWriteName(w, std::string(40, 'y').c_str()), 1);  // kept to 32
  // Closing a memory stream opened for writing hands its buffer over in m. The caller then owns
  // it, so the bytes are copied out and the buffer is released with VxMemFree.
  VxStreamMemory m{};
  VxStreamClose(w, &m);
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(m.data),
                             static_cast<uint8_t*>(m.data) + m.length);
  VxMemFree(m.data);
  // The data kit writes the same bytes.
  std::vector<uint8_t> expected;
  for (const auto& n : names) {
    auto b = datakit::MenuStoredName(n);
    expected.insert(expected.end(), b.begin(), b.end());
  }
  // The 40 letters written above were cut to 32, so the expected bytes are those of a 32 letter
  // name.
  auto y = datakit::MenuStoredName(std::string(32, 'y'));
  expected.insert(expected.end(), y.begin(), y.end());
  EXPECT_EQ(bytes, expected);
  // The masks hide the text.
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), names[3].begin(), names[3].end()), bytes.end());

  VxStreamMemory in{bytes.data(), uint32_t(bytes.size())};
  VxStream* r = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &in);
  // The extra place is for the terminating zero, which a name of full length needs.
  char name[vxMENU_NAME_SIZE + 1];
  for (const auto& n : names) {
    ASSERT_EQ(VxMenuReadName(r, name), 1) << n;
    EXPECT_EQ(std::string(name), n);
  }
  ASSERT_EQ(VxMenuReadName(r, name), 1);
  EXPECT_EQ(std::string(name), std::string(32, 'y'));
  EXPECT_EQ(VxMenuReadName(r, name), 0);  // nothing left
  VxStreamClose(r, nullptr);
}

TEST_F(MenuSysTest, DamagedStoredNamesFail) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> shortName = datakit::MenuStoredName("OPTIONS");
  // Four bytes can't hold the seven letters of OPTIONS, so the reader runs out of data in the
  // middle of the name.
  shortName.resize(4);
  // 33 is the first length above the maximum of 32. Accepting it, or 255, would write past the
  // caller's name buffer, so the reader must return 0.
  const Case cases[] = {
      {"length 33", datakit::MenuStoredName(std::string(40, 'z'), 33)},
      {"length 255", datakit::MenuStoredName("", 255)},
      {"short name", shortName},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    Put("bad.bin", c.bytes);
    VxStream* s = VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ,
                               const_cast<char*>(EnginePath("bad.bin").c_str()));
    ASSERT_NE(s, nullptr) << c.what;
    char name[vxMENU_NAME_SIZE + 1];
    EXPECT_EQ(VxMenuReadName(s, name), 0) << c.what;
    VxStreamClose(s, nullptr);
  }
}

TEST_F(MenuSysTest, FramesLoadAndLink) {
  ASSERT_EQ(Frames({{"MAIN", {W("PLAY"), W("QUIT")}}, {"OPTIONS", {W("BACK")}}, {"EMPTYONE", {}}}),
            1);
  MenuFrame* main = VxMenuFindFrame("MAIN");
  ASSERT_NE(main, nullptr);
  // A loaded frame starts hidden and without a clump of its own. It is VxMenuGoToFrame that puts
  // it on the shown stack.
  EXPECT_EQ(main->base.Hidden, 1u);
  EXPECT_EQ(main->base.clump, nullptr);
  EXPECT_EQ(Members(main), 2u);
  EXPECT_EQ(Members(VxMenuFindFrame("OPTIONS")), 1u);
  EXPECT_EQ(Members(VxMenuFindFrame("EMPTYONE")), 0u);
  MenuBase* play = VxMenuFindWidget("PLAY");
  ASSERT_NE(play, nullptr);
  // The link to the frame is held twice, as a pointer to the frame's base and as the frame's name.
  EXPECT_EQ(play->parent, &main->base);
  EXPECT_STREQ(play->ParentID, "MAIN");
  EXPECT_EQ(VxMenuCachePath(), EnginePath() + "\\menu.bin");
  // The save writes the cache into the writable folder and destroys the frames.
  ASSERT_EQ(VxMenuFramesSave(), 1);
  // From here on main and play point at destroyed objects, so the checks look the names up again
  // instead of using the pointers.
  EXPECT_EQ(VxMenuFindFrame("MAIN"), nullptr);
  EXPECT_EQ(VxMenuFindWidget("PLAY"), nullptr);
  FILE* f = std::fopen((dir_ + "/menu.bin").c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (f) std::fclose(f);
}

TEST_F(MenuSysTest, FramesLoadFailures) {
  EXPECT_EQ(VxMenuFramesLoad(EnginePath().c_str(), nullptr), 0);  // no section
  Put("frames.csv", "[MenuFrames],\n,0\nName,Scene\n");
  ASSERT_EQ(VxTableLoadFile(EnginePath("frames.csv").c_str()), 2);
  EXPECT_EQ(VxMenuFramesLoad(EnginePath().c_str(), nullptr), 0);  // no frames
  // The old table has to go first, or its empty [MenuFrames] section could still be the one found
  // by the next load.
  VxTableListDestroyAll();
  Put("frames2.csv", datakit::MenuFramesCsv({{"MAIN", "missing"}}));
  ASSERT_EQ(VxTableLoadFile(EnginePath("frames2.csv").c_str()), 2);
  EXPECT_EQ(VxMenuFramesLoad(EnginePath().c_str(), nullptr), 0);  // no scene
  VxMenuFramesSave();
  VxTableListDestroyAll();
  Put("frames3.csv", datakit::MenuFramesCsv({{"MAIN", std::string(60, 's')}}));
  ASSERT_EQ(VxTableLoadFile(EnginePath("frames3.csv").c_str()), 2);
  // The folder comes to 201 characters plus 50 for every full 50 in EnginePath(): a path of 30
  // gives 30 + 1 + 170 = 201, one of 70 gives 70 + 1 + 180 = 251. With a separator and the 60
  // letter scene name it is at least 262 long.
  const std::string deep = EnginePath() + "\\" + std::string(200 - EnginePath().size() % 50, 'd');
  EXPECT_EQ(VxMenuFramesLoad(deep.c_str(), nullptr), 0);  // scene path too long
  // A scene that is merely absent also returns 0, so the log text is what shows that the length
  // was the reason.
  EXPECT_TRUE(Logged("too long"));
}

// A cache folder that leaves no room for "menu.bin" is said, and the frames load without it.
// The cache in the writable folder, itself a search folder behind another, leaves the search
// order as it was: a folder that moved behind the next would change which copy of a file wins.
TEST_F(MenuSysTest, CacheInWritableFolderKeepsSearchOrder) {
  // Lists the search folders in order. Trailing backslashes are removed so that the same folder
  // compares equal however it is stored.
  auto folders = [] {
    std::vector<std::string> out;
    VxPathForAll(
        [](char* text, void* a, void*) -> int {
          std::string t = text;
          while (!t.empty() && t.back() == '\\') t.pop_back();
          static_cast<std::vector<std::string>*>(a)->push_back(t);
          return 0;
        },
        &out, nullptr);
    return out;
  };
  // With one folder in front and one behind, the writable folder stands in the middle, where a
  // move in either direction would show.
  ASSERT_EQ(VxPathAdd("C:\\first", vxPATH_INSERT_FIRST), 1);
  ASSERT_EQ(VxPathAdd("C:\\last", vxPATH_APPEND_LAST), 1);
  const std::vector<std::string> before = folders();
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(before[1], EnginePath());
  ASSERT_EQ(Frames({{"MAIN", {W("PLAY")}}}), 1);
  ASSERT_EQ(VxMenuFramesSave(), 1);
  // The first load ran before the save had written a cache. This one runs with menu.bin in place,
  // and the order has to survive both.
  ASSERT_EQ(Frames({{"MAIN", {W("PLAY")}}}), 1);
  EXPECT_EQ(folders(), before);
  VxPathRemove("C:\\first");
  VxPathRemove("C:\\last");
}

TEST_F(MenuSysTest, OverlongCacheFolderIsReported) {
  ASSERT_EQ(Frames({{"MAIN", {W("PLAY")}}}), 1);
  // Destroys the frames, so the widget found at the end must come from the second load.
  ASSERT_EQ(VxMenuFramesSave(), 1);
  VxMenuOpenParams p{};
  p.flags = vxMENUOPEN_CACHE_FOLDER;
  // The zeroed field keeps 4 bytes: 3 free characters and the terminator. A separator and
  // "menu.bin" need 9 characters.
  std::memset(p.cacheFolder, 'c', sizeof p.cacheFolder - 4);
  plat::LogCaptureBegin();
  ASSERT_EQ(VxMenuFramesLoad(EnginePath().c_str(), &p), 1);
  EXPECT_TRUE(Logged("cache folder name is too long"));
  EXPECT_STREQ(VxMenuCachePath(), "");
  EXPECT_NE(VxMenuFindWidget("PLAY"), nullptr);
}

TEST_F(MenuSysTest, GoToFrameStackAndPendingSwitch) {
  ASSERT_EQ(Frames({{"MAIN", {W("PLAY")}}, {"SUB1", {W("S1")}}, {"SUB2", {W("S2")}}}), 1);
  MenuFrame* main = VxMenuFindFrame("MAIN");
  MenuFrame* sub1 = VxMenuFindFrame("SUB1");
  MenuFrame* sub2 = VxMenuFindFrame("SUB2");
  Step(1000);
  // An unknown name still returns 1, so the shown count is what tells that nothing happened.
  EXPECT_EQ(VxMenuGoToFrame("NOWHERE", 1), 1);
  EXPECT_EQ(VxMenuShownCount(), 0u);
  ASSERT_EQ(VxMenuGoToFrame("MAIN", 1), 1);
  ASSERT_EQ(VxMenuShownCount(), 1u);
  EXPECT_EQ(VxMenuFindWidget("PLAY")->state, vxMENU_STATE_APPEARING);
  Step(1500);
  EXPECT_EQ(VxMenuFindWidget("PLAY")->state, vxMENU_STATE_SHOWN);
  // Already shown: nothing changes (no appear again).
  EXPECT_EQ(VxMenuGoToFrame("MAIN", 0), 1);
  EXPECT_EQ(VxMenuShownCount(), 1u);
  EXPECT_EQ(VxMenuFindWidget("PLAY")->state, vxMENU_STATE_SHOWN);

  // Mode 0 keeps MAIN at index 0 and puts the sub-frame on top at index 1.
  ASSERT_EQ(VxMenuGoToFrame("SUB1", 0), 1);
  EXPECT_EQ(VxMenuShownFrame(1), sub1);
  Step(2000);
  EXPECT_EQ(VxMenuFindWidget("S1")->state, vxMENU_STATE_SHOWN);
  // A second sub-frame waits for the first one's disappear.
  ASSERT_EQ(VxMenuGoToFrame("SUB2", 0), 1);
  EXPECT_EQ(VxMenuSwitchPending(), 1);
  EXPECT_EQ(VxMenuShownFrame(1), sub1);
  EXPECT_EQ(VxMenuFindWidget("S1")->state, vxMENU_STATE_DISAPPEARING);
  EXPECT_EQ(VxMenuFindWidget("PLAY")->state, vxMENU_STATE_SHOWN);
  // The disappear began at 2000 and takes 500 ms, so the switch is still pending at 2499 and
  // completes with the update at 2500. S2 starts to appear only then.
  Step(2499);
  EXPECT_EQ(VxMenuSwitchPending(), 1);
  Step(2500);
  EXPECT_EQ(VxMenuSwitchPending(), 0);
  EXPECT_EQ(VxMenuShownCount(), 2u);
  EXPECT_EQ(VxMenuShownFrame(1), sub2);
  EXPECT_EQ(VxMenuFindWidget("S2")->state, vxMENU_STATE_APPEARING);

  // Mode 1 drops both frames without hiding them.
  ASSERT_EQ(VxMenuGoToFrame("SUB1", 1), 1);
  EXPECT_EQ(VxMenuShownCount(), 1u);
  EXPECT_EQ(VxMenuShownFrame(0), sub1);
  // Both widgets keep the state they had when their frames were dropped: S2 is still appearing
  // although its frame is no longer shown.
  EXPECT_EQ(VxMenuFindWidget("PLAY")->state, vxMENU_STATE_SHOWN);
  EXPECT_EQ(VxMenuFindWidget("S2")->state, vxMENU_STATE_APPEARING);
  (void)main;
}

// A pending switch waits for the old sub-frame's widgets to disappear. With no widgets, or with a
// scale whose speed is 0, that end would not come, so the switch has to complete at once.
TEST_F(MenuSysTest, SwitchThatCouldNeverEndCompletes) {
  struct Case {
    const char* what;
    std::vector<datakit::WorldObjectData> sub;
    bool pendingAtOnce;
    uint32_t endsAt;  // engine time when the switch completes
  };
  const Case cases[] = {
      {"no widgets", {}, false, 0},
      {"scale of speed 0", {W("S", {"AppearTypeFrame=SCALE"})}, false, 0},
      {"scale of speed 1", {W("S", {"AppearTypeFrame=SCALE", "AppearSpeed=1"})}, true, 11000},
  };
  for (const Case& c : cases) {
    // Frames, remaining objects and tables of the previous case are removed, because every case
    // uses the same frame names again.
    VxMenuFramesSave();
    VxObjectDestroyAll();
    VxTableListDestroyAll();
    ASSERT_EQ(Frames({{"MAIN", {W("PLAY")}}, {"SUB1", c.sub}, {"SUB2", {W("T")}}}), 1) << c.what;
    Step(1000);
    VxMenuGoToFrame("MAIN", 1);
    VxMenuGoToFrame("SUB1", 0);
    // Nine seconds after SUB1 was shown, its disappear starts from here. At speed 1 the scale
    // takes 1000 ms, which gives 10000 + 1000 = 11000.
    Step(10000);
    VxMenuGoToFrame("SUB2", 0);
    EXPECT_EQ(VxMenuSwitchPending(), c.pendingAtOnce ? 1 : 0) << c.what;
    if (c.pendingAtOnce) {
      Step(c.endsAt - 20);
      EXPECT_EQ(VxMenuSwitchPending(), 1) << c.what;
      Step(c.endsAt);
      EXPECT_EQ(VxMenuSwitchPending(), 0) << c.what;
    }
    EXPECT_EQ(VxMenuShownFrame(1), VxMenuFindFrame("SUB2")) << c.what;
  }
}

}  // namespace
}  // namespace menutest
