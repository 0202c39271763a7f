// The race rules over the object runtime, the game clock on a test clock, real sound objects
// (null sound device) and the cockpit's gate signs of the demo's "signs.ob" (three signs):
// gate faults with their sounds, penalties and forgiveness, the flying "FAULT" of arcade, the
// race's end and its result, the lap array, and the direction table's walk.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/runtime/vxskeleton.h"
#include "game/race/boat/zehuman.h"
#include "game/race/bots/cabots.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/race/cockpit/zefaulttx.h"
#include "game/race/cockpit/zegatesn.h"
#include "game/shell/zecourse.h"
#include "game/shell/zegame.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zegmprg.h"
#include "game/shell/zesetup.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/racewriters.h"
#include "tools/datakit/soundwriters.h"
#include "tools/datakit/wavwriter.h"

namespace {

// Three computer boats on the road, the first n of them (by start place) ahead of the player.
void SetBotsAheadOfHuman(int32_t n) {
  static CaBot bots[3];
  CaBotsSetRacers(3);
  CaBotsGetShared()->human.distance = 500.0f;
  for (uint32_t i = 0; i < 3; ++i) {
    CaBotsInitBlock(&bots[i], i + 1, 0);
    bots[i].roadPos.distance = int32_t(i) < n ? 600.0f : 400.0f;
  }
}

uint32_t gMs = 0;
uint32_t TestClock(void*) { return gMs; }

// The game control sounds of both modes, one instance each, from the course's sound list.
const char* const kSoundNames[] = {"penalty",       "another penalty", "strike",   "first missed",
                                   "second missed", "all missed",      "got back", "gate passed"};

class GameControl : public ::testing::Test {
 protected:
  void SetUp() override {
    gMs = 50000;
    plat::ClockSetSource(TestClock, nullptr);
    dir_ = MakeTempFolder("gamectl");
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    plat::PathCacheClear();
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_).c_str(), vxPATH_APPEND_LAST), 1);
    ASSERT_EQ(VxTextureSystemOpen(), 1);
    ASSERT_EQ(VxMaterialSystemOpen(), 1);
    ASSERT_EQ(VxFrameSystemOpen(), 1);
    ASSERT_EQ(VxClumpSystemOpen(), 1);
    ASSERT_EQ(VxGeometrySystemOpen(), 1);
    // The demo's overlays, "signs.ob" among them.
    ASSERT_TRUE(datakit::WriteRaceCommon(dir_));
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(dir_ + "/DATA/OVERLAYS/COM").c_str(), vxPATH_INSERT_FIRST), 1);
    VxSkeletonDesc desc{nullptr, nullptr, vxSKELETON_WORLD_SECTORS, nullptr, 0, 0, 200, 100, 2};
    ASSERT_EQ(VxSkeletonSystemOpen(&desc, 0), 1);
    std::vector<datakit::SoundRow> rows;
    for (const char* name : kSoundNames) {
      std::string file = name;
      for (char& c : file)
        if (c == ' ') c = '_';
      file += ".wav";
      ASSERT_TRUE(datakit::WriteFileBytes(
          dir_ + "/" + file, datakit::WriteWav16(1, 22050, std::vector<int16_t>(22050, 3000))));
      rows.push_back({name, file, "2", 1, 1.0f});
    }
    datakit::CsvWriter csv;
    datakit::AddSoundSection(csv, "Common sounds section", rows);
    datakit::AddSoundSection(csv, "Level sounds section", {});
    ASSERT_TRUE(csv.Save(dir_ + "/sound.csv"));
    plat::PathCacheClear();
    ASSERT_EQ(VxTableLoadFile("sound.csv"), 2);
    ASSERT_EQ(ZeSoundSystemOpen(), 1);
    // Each sound's one instance, which the game control object will lock in its turn.
    for (const char* name : kSoundNames) {
      VxLLSndObject* i = ZeSoundCreate(name, zeSOUND_ANY);
      ASSERT_NE(i, nullptr) << name;
      ZeSoundRelease(i);
      sounds_[name] = i;
    }
    ASSERT_EQ(VxTimerOpen(), 1);
    ASSERT_EQ(ZeTimeSystemOpen(), 1);
    ASSERT_EQ(ZeGameControlObjectSystemOpen(), 1);
    ASSERT_EQ(ZeGCDirSystemOpen(), 1);
    // The cockpit (no camera) and the signs in it.
    ASSERT_EQ(ZeCockpitSystemOpen(), 1);
    ASSERT_EQ(ZeCockpitSystemInitialize(nullptr), 1);
    ASSERT_EQ(ZeGateSignsSystemOpen(), 1);
    ASSERT_EQ(ZeGateSignsBuild(), 1);
    ASSERT_EQ(ZeGateSignsGetCount(), 3u);
    SetBotsAheadOfHuman(0);
    ZeGameSetState(ZE_GAME_STATE_NORMAL);
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    ZeGameControlObjectSystemUninitialize();
    ZeGateSignsSystemClose();
    ZeCockpitSystemClose();
    ZeGCDirSystemClose();
    ZeGameControlObjectSystemClose();
    ZeSoundSystemClose();
    ZeTimeSystemClose();
    VxTimerSetCallback(nullptr);
    VxTimerClose();
    VxTableListDestroyAll();
    VxSkeletonSystemClose();
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    VxGeometrySystemClose();
    VxClumpSystemClose();
    VxFrameSystemClose();
    VxMaterialSystemClose();
    VxTextureSystemClose();
    VxCommonClose();
    plat::ClockSetSource(nullptr, nullptr);
    EXPECT_TRUE(RemoveTempFolder(dir_));
    ZeGameGetSetup()->course.laps = ZeLaps{};
  }

  static ZeGameControlObject* Start(uint32_t mode, int32_t laps = 2) {
    ZeGameSetMode(mode);
    ZeGameGetSetup()->course.laps = ZeLaps{1, laps, nullptr};
    EXPECT_EQ(ZeGameControlObjectSystemInitialize(nullptr), 1);
    return ZeGCObjGet();
  }
  static void Gate(bool clean) {
    uint32_t missed = clean ? 0 : 1;
    ZeGCObjSendMessage(zeMSG_GATE_RESULT, 0, reinterpret_cast<uintptr_t>(&missed));
  }
  // The game clock moved on by ms, then the cockpit drawn once (flights that are over land).
  static void Draw(uint32_t ms) {
    gMs += ms;
    VxTimerUpdate();
    VxObjectSend(ZeCockpitGetObject(), vxOBJMSG_RENDER, 0, 0);
  }
  // The signs' filled lamps and the current sign, as "4 0 0 @0".
  static std::string Signs() {
    std::string out;
    for (uint32_t i = 0; i < ZeGateSignsGetCount(); ++i)
      out += std::to_string(ZeGateSignsGetFilled(i)) + " ";
    return out + "@" + std::to_string(ZeGateSignsGetCurrent());
  }
  // The sounds that started since the last call, stopped again.
  std::set<std::string> Played() {
    std::set<std::string> out;
    for (auto& s : sounds_)
      if (VxLLSndObjectIsPlaying(s.second)) {
        out.insert(s.first);
        VxLLSndObjectStop(s.second);
      }
    return out;
  }

  std::string dir_;
  std::map<std::string, VxLLSndObject*> sounds_;
};

struct GateStep {
  char gate;                     // 'c' clean, 'x' missed
  std::set<std::string> sounds;  // that start on it
  int32_t faults;
  const char* signs;  // after the step (in arcade, once "FAULT" has arrived)
  float penalty;      // seconds added to race time so far
};
struct GateCase {
  const char* name;
  uint32_t mode;
  std::vector<GateStep> steps;
  uint32_t result;  // at the end
};

TEST_F(GameControl, GateSequencesPlayTheirSoundsAndFillTheSigns) {
  const char* passed = "gate passed";
  const GateCase cases[] = {
      {"four clean gates forgive nothing",
       GAMEMODE_TIMETRIAL,
       {{'c', {passed}, 0, "0 0 0 @0", 0},
        {'c', {passed}, 0, "0 0 0 @0", 0},
        {'c', {passed}, 0, "0 0 0 @0", 0},
        {'c', {passed}, 0, "0 0 0 @0", 0}},
       0},
      // A fault forgiven in time trial: "got back" and two lamps, no "gate passed"; a fault
      // while the current sign is partly clear fills it and the next.
      {"time trial forgiveness",
       GAMEMODE_TIMETRIAL,
       {{'x', {"penalty"}, 1, "4 0 0 @0", 5},
        {'x', {"another penalty"}, 2, "4 4 0 @1", 10},
        {'c', {passed}, 2, "4 3 0 @1", 10},
        {'c', {passed}, 2, "4 2 0 @1", 10},
        {'c', {passed}, 2, "4 1 0 @1", 10},
        {'c', {"got back"}, 1, "3 0 0 @0", 10},
        {'x', {"another penalty"}, 2, "4 4 0 @1", 15},
        {'x', {"strike"}, 3, "4 4 4 @2", 20}},
       2},
      // In arcade: "got back", then "gate passed", one lamp; no time added.
      {"arcade forgiveness",
       GAMEMODE_ARCADE,
       {{'x', {"first missed"}, 1, "4 0 0 @0", 0},
        {'c', {passed}, 1, "3 0 0 @0", 0},
        {'x', {"second missed"}, 2, "4 4 0 @1", 0},
        {'c', {passed}, 2, "4 3 0 @1", 0},
        {'c', {passed}, 2, "4 2 0 @1", 0},
        {'c', {passed}, 2, "4 1 0 @1", 0},
        {'c', {"got back", passed}, 1, "4 0 0 @0", 0}},
       0},
      // After one fault four passed gates clear the first sign; the next fault fills it again.
      {"a cleared sign fills again",
       GAMEMODE_ARCADE,
       {{'x', {"first missed"}, 1, "4 0 0 @0", 0},
        {'c', {passed}, 1, "3 0 0 @0", 0},
        {'c', {passed}, 1, "2 0 0 @0", 0},
        {'c', {passed}, 1, "1 0 0 @0", 0},
        {'c', {"got back", passed}, 0, "0 0 0 @0", 0},
        {'x', {"first missed"}, 1, "4 0 0 @0", 0}},
       0},
      // The third sign filled ends the race with result 2; later gates change nothing.
      {"every sign used up",
       GAMEMODE_TIMETRIAL,
       {{'x', {"penalty"}, 1, "4 0 0 @0", 5},
        {'x', {"another penalty"}, 2, "4 4 0 @1", 10},
        {'x', {"strike"}, 3, "4 4 4 @2", 15},
        {'x', {}, 3, "4 4 4 @2", 15},
        {'c', {}, 3, "4 4 4 @2", 15}},
       2},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZeGateSignsReset();
    ZeGameSetState(ZE_GAME_STATE_NORMAL);
    ZeGameControlObject* o = Start(c.mode);
    ASSERT_NE(o, nullptr);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const GateStep& s = c.steps[i];
      SCOPED_TRACE("gate " + std::to_string(i));
      Gate(s.gate == 'c');
      EXPECT_EQ(Played(), s.sounds);
      Draw(1000);  // "FAULT" lands
      EXPECT_EQ(o->faults, s.faults);
      EXPECT_EQ(Signs(), s.signs);
      EXPECT_FLOAT_EQ(o->raceTime, s.penalty);
      EXPECT_FLOAT_EQ(o->lapTime, s.penalty);
    }
    EXPECT_EQ(ZeGCObjGetResult(), c.result);
    EXPECT_EQ(o->active, c.result ? 0u : 1u);
    EXPECT_EQ(ZeGameGetState(),
              c.result ? uint32_t(ZE_GAME_STATE_GAMEOVER) : uint32_t(ZE_GAME_STATE_NORMAL));
    ZeGameControlObjectSystemUninitialize();
  }
}

// Arcade: a missed gate counts when "FAULT" arrives, 846 ms later on the game clock; a restart
// before that takes the word away and the fault counts then. Words still flying when the last
// sign filled end nothing more: the race is over once.
TEST_F(GameControl, AnArcadeFaultCountsWhenItsWordArrives) {
  ZeGameControlObject* o = Start(GAMEMODE_ARCADE);
  ASSERT_NE(o, nullptr);
  Gate(false);
  EXPECT_EQ(o->faults, 1);
  ASSERT_NE(ZeFaultTextInFlight(), nullptr);
  Draw(846);
  EXPECT_EQ(Signs(), "0 0 0 @0") << "still flying";
  Draw(1);
  EXPECT_EQ(Signs(), "4 0 0 @0");
  EXPECT_EQ(ZeFaultTextInFlight(), nullptr);

  Gate(false);
  Draw(400);
  EXPECT_EQ(Signs(), "4 0 0 @0");
  ASSERT_EQ(ZeRankDisplayReset(), 1);  // the restart's reset of the mode's texts
  EXPECT_EQ(Signs(), "4 4 0 @1");
  EXPECT_EQ(ZeFaultTextInFlight(), nullptr);

  // Three more in flight at once: the first to land fills the last sign and ends the race.
  for (int i = 0; i < 3; ++i) Gate(false);
  EXPECT_EQ(Played().count("second missed"), 1u);
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  Draw(2000);
  EXPECT_EQ(Signs(), "4 4 4 @2");
  EXPECT_EQ(ZeGCObjGetResult(), uint32_t(zeRACE_SIGNS_USED_UP));
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_GAMEOVER));
  EXPECT_EQ(ZeGameGetPreviousState(), uint32_t(ZE_GAME_STATE_NORMAL)) << "game over asked once";
}

// Two words in flight at once (two gates missed within 846 ms): a restart takes both away, each
// handing its fault before the race's reset, so none lands in the restarted race; the course's
// unload takes both away without a fault.
TEST_F(GameControl, EveryWordInFlightGoesWithARestartOrTheUnload) {
  ZeGameControlObject* o = Start(GAMEMODE_ARCADE);
  ASSERT_NE(o, nullptr);
  Gate(false);
  Draw(300);
  Gate(false);
  Draw(300);
  EXPECT_EQ(Signs(), "0 0 0 @0");
  ASSERT_EQ(ZeRankDisplayReset(), 1);  // the restart: the mode's texts, then the race's reset
  EXPECT_EQ(Signs(), "4 4 0 @1") << "both faults handed over";
  EXPECT_EQ(ZeFaultTextInFlight(), nullptr);
  VxObjectSend(&o->header, zeMSG_RESET, 0, 0);
  ZeGateSignsReset();
  Draw(2000);
  EXPECT_EQ(Signs(), "0 0 0 @0") << "a word of the race before landed in the restarted one";

  ASSERT_EQ(ZeRankDisplayOpen(), 1);
  Gate(false);
  Draw(300);
  Gate(false);
  Draw(300);
  ASSERT_EQ(ZeRankDisplayClose(), 1);  // the unload
  EXPECT_EQ(ZeFaultTextInFlight(), nullptr);
  Draw(2000);
  EXPECT_EQ(Signs(), "0 0 0 @0") << "a word landed after its course went";
}

// The arcade rank: 1/1 alone, place over racers with computer boats, and the last value kept
// through the game over of a finished race (not of a lost one).
TEST_F(GameControl, TheRankTextAndItsFinalValue) {
  ZeGameControlObject* o = Start(GAMEMODE_ARCADE);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(ZeRankDisplayOpen(), 1);
  ZeCockpitElement* rank = ZeRankValueElement();
  ASSERT_NE(rank, nullptr);
  const auto text = [&] {
    ZeRankText(rank, 0);
    return std::string(reinterpret_cast<ZeCptText*>(rank)->text);
  };
  ZeCourseDescriptionSetBotsCompetition(0);
  SetBotsAheadOfHuman(2);
  EXPECT_EQ(text(), "1/1");
  ZeCourseDescriptionSetBotsCompetition(1);
  SetBotsAheadOfHuman(1);
  EXPECT_EQ(text(), "2/4");
  uint32_t result = zeRACE_LAPS_DONE;
  ZeGCObjSendMessage(zeMSG_RACE_OVER, reinterpret_cast<uintptr_t>(&result), 0);
  ASSERT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_GAMEOVER));
  SetBotsAheadOfHuman(3);
  EXPECT_EQ(text(), "2/4") << "the final place stays";
  result = zeRACE_SIGNS_USED_UP;
  ZeGCObjSendMessage(zeMSG_RACE_OVER, reinterpret_cast<uintptr_t>(&result), 0);
  EXPECT_EQ(text(), "4/4");
  ZeCourseDescriptionSetBotsCompetition(0);
  ZeRankDisplayClose();
}

// The end is told with zeMSG_RACE_OVER: the place by mode, the game over requested; the
// progression then judges the race from the object (time trial: whole seconds within the
// course's limit; arcade: first place; never after every sign was used up).
TEST_F(GameControl, RaceOverGivesThePlaceAndTheProgressionJudgesTheRace) {
  struct Case {
    const char* name;
    uint32_t mode;
    int32_t rank;
    float raceTime;
    int32_t limit;
    uint32_t result;
    int32_t place;
    int succeeded;
  } cases[] = {
      {"arcade first", GAMEMODE_ARCADE, 1, 95.5f, 0, 1, 1, 1},
      {"arcade second", GAMEMODE_ARCADE, 2, 95.5f, 500, 1, 2, 0},
      {"time trial at the limit", GAMEMODE_TIMETRIAL, 2, 61.75f, 61, 1, 0, 1},
      {"time trial one second over", GAMEMODE_TIMETRIAL, 2, 62.0f, 61, 1, 0, 0},
      {"signs used up within the limit", GAMEMODE_TIMETRIAL, 1, 30.0f, 61, 2, 0, 0},
      {"signs used up in arcade", GAMEMODE_ARCADE, 1, 30.0f, 61, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBotsAheadOfHuman(c.rank - 1);
    ZeGameGetSetup()->course.timeLimit = c.limit;
    ZeGameSetState(ZE_GAME_STATE_NORMAL);
    ZeGameControlObject* o = Start(c.mode);
    ASSERT_NE(o, nullptr);
    o->raceTime = c.raceTime;
    uint32_t result = c.result;
    ZeGCObjSendMessage(zeMSG_RACE_OVER, reinterpret_cast<uintptr_t>(&result), 0);
    EXPECT_EQ(ZeGCObjGetResult(), c.result);
    EXPECT_EQ(ZeGCObjGetPlace(), c.place);
    EXPECT_EQ(ZeGCObjGetRaceSeconds(), int32_t(c.raceTime));
    EXPECT_EQ(ZeGmPrgRaceSucceeded(), c.succeeded);
    EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_GAMEOVER));
    ZeGameControlObjectSystemUninitialize();
  }
  ZeGameGetSetup()->course.timeLimit = 0;
}

// Time runs on game time from the countdown's end; the countdown holds it at zero; a reset
// clears the faults and the result but keeps the lap array.
TEST_F(GameControl, TimesFollowTheGameClockAndAResetKeepsTheLaps) {
  ZeGameControlObject* o = Start(GAMEMODE_TIMETRIAL, 3);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->lapCount, 3);
  ASSERT_NE(o->lapTimes, nullptr);
  const float* laps = o->lapTimes;
  const auto frame = [](uint32_t ms) {
    gMs += ms;
    VxTimerUpdate();
    VxObjectUpdateAll();
  };
  frame(500);
  EXPECT_FLOAT_EQ(o->raceTime, 0.5f);
  ZeGameSetState(ZE_GAME_STATE_BEFORE_START_COUNTDOWN);
  frame(250);
  EXPECT_FLOAT_EQ(o->raceTime, 0.0f);
  EXPECT_FLOAT_EQ(o->lapTime, 0.0f);
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  frame(1250);
  frame(750);
  EXPECT_FLOAT_EQ(o->raceTime, 2.0f);
  EXPECT_FLOAT_EQ(o->lapTime, 2.0f);
  Gate(false);
  EXPECT_FLOAT_EQ(o->raceTime, 7.0f);
  EXPECT_EQ(VxObjectSend(&o->header, zeMSG_RESET, 0, 0), 1u);
  EXPECT_EQ(o->faults, 0);
  EXPECT_EQ(o->result, 0u);
  EXPECT_EQ(o->active, 1u);
  EXPECT_EQ(o->lapTimes, laps);
}

// A lapless course (0 or fewer laps) has no lap array and never ends by laps.
TEST_F(GameControl, NoLapsNoArrayAndNoEnd) {
  for (int32_t laps : {0, -1}) {
    ZeGameControlObject* o = Start(GAMEMODE_ARCADE, laps);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->lapTimes, nullptr);
    EXPECT_EQ(o->lapCount, 0);
    for (int i = 0; i < 20; ++i) {
      gMs += 1000;
      VxTimerUpdate();
      VxObjectUpdateAll();
    }
    EXPECT_EQ(o->active, 1u);
    EXPECT_EQ(o->result, 0u);
    EXPECT_FLOAT_EQ(o->raceTime, 20.0f);
    ZeGameControlObjectSystemUninitialize();
  }
}

// A lap count whose lap-time table would not fit the allocator's 32 bits fails the creation
// with a report (2^30 + 1 laps wrapped to a table of one and the start wrote past it).
TEST_F(GameControl, TooManyLapsFailTheCreation) {
  for (int32_t laps : {1073741825, 1073741824, 2147483647}) {
    ZeGameSetMode(GAMEMODE_ARCADE);
    ZeGameGetSetup()->course.laps = ZeLaps{1, laps, nullptr};
    EXPECT_EQ(ZeGameControlObjectSystemInitialize(nullptr), 0) << laps;
    EXPECT_EQ(ZeGCObjGet(), nullptr) << laps;
  }
  bool reported = false;
  for (const auto& m : plat::LogCaptured())
    reported |= m.find("too many for the lap times") != std::string::npos;
  EXPECT_TRUE(reported);
  // A plain count still makes its table.
  ZeGameControlObject* o = Start(GAMEMODE_ARCADE, 5);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->lapCount, 5);
}

// Direction elements: their messages, scripted poll answers.
struct Element {
  uint32_t wants = 0;
  std::string log;
};
std::map<const ZeGCDirElement*, Element*> gElements;
std::vector<Element*> gOrder;  // in the order they were added

uint32_t DirHandler(void* e, uint32_t message, uintptr_t, uintptr_t) {
  Element* el = gElements[static_cast<const ZeGCDirElement*>(e)];
  if (!el) return 0;
  if (message == zeGCDIR_POLL) return el->wants;
  el->log += "?SCTR"[message];
  return 1;
}

// Adds an element and ties the new list node to the record (found as the node not yet known).
void AddElement(int32_t priority, Element* el) {
  ASSERT_EQ(ZeGCDirAddElement(priority, DirHandler), 1);
  for (ZeGCDirElement* e = ZeGCDirGetFirst(); e; e = e->next)
    if (!gElements.count(e)) gElements[e] = el;
}

std::string Logs(const std::vector<Element*>& els) {
  std::string out;
  for (const Element* e : els) out += "[" + e->log + "]";
  return out;
}

TEST_F(GameControl, DirectionTableOrderAndWalk) {
  gElements.clear();
  Element low, equalOld, equalNew, high;
  AddElement(100, &low);
  AddElement(129, &equalOld);
  AddElement(300, &high);
  AddElement(129, &equalNew);
  // Descending priority, the newest first among equals.
  std::vector<const Element*> order;
  std::vector<int32_t> priorities;
  for (ZeGCDirElement* e = ZeGCDirGetFirst(); e; e = e->next) {
    order.push_back(gElements[e]);
    priorities.push_back(e->priority);
  }
  EXPECT_EQ(order, (std::vector<const Element*>{&high, &equalNew, &equalOld, &low}));
  EXPECT_EQ(priorities, (std::vector<int32_t>{300, 129, 129, 100}));
  const std::vector<Element*> all{&high, &equalNew, &equalOld, &low};

  struct Step {
    uint32_t wants[4];  // high, equalNew, equalOld, low
    const char* logs;   // messages each got so far (S start, C continue, T stop, R render)
  } steps[] = {
      {{0, 0, 0, 1}, "[][][][SR]"},
      {{0, 0, 0, 1}, "[][][][SRCR]"},
      // A higher element starts: the lower one loses the arrow without a message.
      {{0, 0, 1, 1}, "[][][SR][SRCR]"},
      // The active one continues and the walk ends there: the lower one cannot start again.
      {{0, 0, 1, 1}, "[][][SRCR][SRCR]"},
      // The active one lets go (stop); the walk goes on and the lower one starts.
      {{0, 0, 0, 1}, "[][][SRCRT][SRCRSR]"},
      // The highest starts; only the first active below it is marked inactive.
      {{1, 0, 1, 1}, "[SR][][SRCRT][SRCRSR]"},
      {{0, 1, 1, 1}, "[SRT][SR][SRCRT][SRCRSR]"},
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    for (size_t k = 0; k < 4; ++k) all[k]->wants = steps[i].wants[k];
    ZeGCDirUpdate();
    ZeGCDirRender();
    EXPECT_EQ(Logs(all), steps[i].logs) << "step " << i;
  }
  ZeGCDirSystemUninitialize();
  EXPECT_EQ(ZeGCDirGetFirst(), nullptr);
  gElements.clear();
}

}  // namespace
