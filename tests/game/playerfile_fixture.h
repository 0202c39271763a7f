// A game folder for the player statistics: course and character folders written by the data
// kit, BRX2_HOME unset and XDG_DATA_HOME pointing at a folder of the test's own, the engine
// core open and the log captured.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "game/shell/zecourse.h"
#include "game/shell/zepstat.h"
#include "game/shell/zesetup.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/playerwriter.h"

// A course folder: its name and which directions it has.
struct CourseFolder {
  const char* name;
  bool straight = true;
  bool reverse = true;
};

inline const std::vector<CourseFolder>& AllCourses() {
  static const std::vector<CourseFolder> all = {
      {"pacific"}, {"coast"}, {"subway"}, {"fjords"}, {"seaport"}};
  return all;
}

inline const std::vector<std::string>& AllCharacters() {
  static const std::vector<std::string> all = {"nessa",  "gavrilo", "lysa", "dorin",
                                               "selvia", "brenik",  "tal",  "halvor"};
  return all;
}

class PlayerFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"BRX2_HOME", "XDG_DATA_HOME"}) {
      const char* was = std::getenv(v);
      saved_.push_back({v, was ? std::string(was) : std::string(), was != nullptr});
    }
    unsetenv("BRX2_HOME");
    ASSERT_TRUE(game_.Make("pstat-game"));
    ASSERT_TRUE(xdg_.Make("pstat-xdg"));
    setenv("XDG_DATA_HOME", xdg_.path().c_str(), 1);
    plat::SetGameFolder(game_.EnginePath(""));
    plat::PathCacheClear();
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    ZeGameSetMode(GAMEMODE_ARCADE);
    ZeGameSetDifficulty(zeDIFFICULTY_NEWCOMER);
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    Close();
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    VxCommonClose();
    plat::SetGameFolder("");
    for (const Saved& s : saved_) s.set ? setenv(s.name, s.value.c_str(), 1) : unsetenv(s.name);
  }

  // The course and character folders the scan finds, made by the data kit.
  void WriteGame(const std::vector<CourseFolder>& courses = AllCourses(),
                 const std::vector<std::string>& characters = AllCharacters()) {
    for (const CourseFolder& c : courses)
      ASSERT_TRUE(datakit::WriteCourseFolder(game_ / "DATA/LEVELS", c.name, c.straight, c.reverse));
    for (const std::string& c : characters)
      ASSERT_TRUE(datakit::WriteCharacterFolder(game_ / "DATA/CHARACTR", c));
    ASSERT_TRUE(datakit::MakeFolderPath(game_ / "DATA"));
  }

  // Scans the folder and opens the player statistics; the open's result.
  int Open() {
    ZeCourseDescriptionSystemOpen();
    ZeCharacterDescriptionSystemOpen();
    open_ = true;
    return ZePStatSystemOpen();
  }
  void Close() {
    if (!open_) return;
    ZePStatSystemClose();
    ZeCharacterDescriptionSystemClose();
    ZeCourseDescriptionSystemClose();
    open_ = false;
  }
  void Reopen() {
    Close();
    ASSERT_EQ(Open(), 1);
  }

  // The course the next race is on (the name as the selector writes it, upper case).
  static void SelectCourse(const char* name, uint32_t reverse, int32_t timeLimit = 225) {
    ZeSelectedCourse& c = ZeGameGetSetup()->course;
    std::snprintf(c.name, sizeof c.name, "%s", name);
    for (char* t = c.name; *t; ++t) *t = char(std::toupper(static_cast<unsigned char>(*t)));
    c.reverse = reverse;
    c.timeLimit = timeLimit;
  }

  std::string DataFile(const std::string& name = "players.bin") const {
    return "DATA/" + name;
  }
  bool PutPlayers(const datakit::PlayerFileData& d) {
    return game_.Put(DataFile(), datakit::PlayerFile(d));
  }

  static std::vector<std::string> PlayerNames() {
    std::vector<std::string> names;
    for (ZePlayerStatistics* p = ZePStatGetFirstPlayer(); p; p = p->next) names.push_back(p->name);
    return names;
  }
  static std::string CurrentName() {
    char name[zePSTAT_CURRENT_NAME_SIZE];
    ZePStatGetPlayerName(name);
    return name;
  }

  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
  TempFolder game_, xdg_;
  bool open_ = false;
};
