// A game folder of the test's own (written by the data kit) over the engine a course needs:
// the recording driver as the current renderer, tables, objects, camera objects, the sector
// world's landscape, the way points and the direction table. Helpers scan the folder, load a
// course table and put a course's direction folder on the search path.
#pragma once
#include <string>

#include "engine/core/vxfile.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "game/shell/zecourse.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zeworld.h"
#include "game/shell/zezip.h"
#include "engine/graphics/vxspline.h"
#include "platform/message.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/levelwriters.h"

class GameFolder : public rendertest::Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    ASSERT_EQ(VxSectorSystemOpen(), 1);
    ASSERT_EQ(VxSWorldSystemOpen(), 1);
    ASSERT_EQ(VxLandscapeSystemOpen(VxSWorldLandscapeHandler), 1);
    ASSERT_EQ(VxWayPointSystemOpen(), 1);
    ASSERT_EQ(ZeGCDirSystemOpen(), 1);
    plat::SetGameFolder(EnginePath(""));
    plat::MessageClearAnswers();
    boxes_ = plat::MessageShownCount();
  }
  void CloseToolkits() override {
    ZeChVarSystemClose();
    ZeCourseDescriptionSystemClose();
    ZeCharacterDescriptionSystemClose();
    ZeWorldUnload();
    ZeWorldSystemClose();
    ZeZipSystemClose();
    ZeGCDirSystemClose();
    VxWayPointSystemClose();
    VxLandscapeSystemClose();
    VxSWorldSystemClose();
    VxSectorSystemClose();
    plat::SetGameFolder("");
  }
  std::string Levels() const { return dir_ + "/DATA/LEVELS"; }
  std::string Characters() const { return dir_ + "/DATA/CHARACTR"; }
  // Registers the course's table, as the course loader does.
  void LoadCourseTable(const std::string& course) {
    ASSERT_EQ(VxTableLoadFile(EnginePath("DATA/LEVELS/" + course + "/COM/course.csv").c_str()), 2);
  }
  // The direction's COM folder searched first.
  void SearchDirection(const std::string& course, bool reverse) {
    const std::string com = "DATA/LEVELS/" + course + (reverse ? "/REVERSE/COM" : "/STRAIGHT/COM");
    ASSERT_EQ(VxPathAdd(EnginePath(com).c_str(), vxPATH_INSERT_FIRST), 1);
    plat::PathCacheClear();
  }
  int BoxesShown() const { return plat::MessageShownCount() - boxes_; }

 private:
  int boxes_ = 0;
};
