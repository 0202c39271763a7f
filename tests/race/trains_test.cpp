// Trains and yachts as the world loader creates them: a train's timetable over its numbered
// paths (the run, the stand at the path's end, the horn, the wait hidden, the running sound
// near the listener, the restart at race start) and the timetables it refuses; a yacht's drift
// back onto its path after a push, the speed a push along its heading gives and takes back,
// its contour against a boat, and the paths it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/graphics/vxspline.h"
#include "engine/runtime/collision/vxcoll.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "game/race/course/zetrains.h"
#include "tests/race/course_objects.h"

namespace {

using datakit::RacePoint;

float DistanceXZ(const VxVector& a, const VxVector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

std::vector<RacePoint> Line(RacePoint from, RacePoint step, int count) {
  std::vector<RacePoint> p;
  for (int i = 0; i < count; ++i) p.push_back({from[0] + step[0] * i, from[1] + step[1] * i, from[2] + step[2] * i});
  return p;
}

class Trains : public racetest::CourseObjects {
 protected:
  // A world of the train and its paths (no boat), the timetable registered; the train's
  // post-load answer.
  uint32_t LoadTrain(const std::vector<std::string>& names, const std::vector<std::array<int32_t, 2>>* times) {
    std::vector<std::vector<RacePoint>> paths = {Line({0, 5, 0}, {25, 0, 0}, 5), Line({0, 5, 20}, {0, 0, 25}, 5),
                                                 Line({-50, 5, 0}, {0, 0, -25}, 5)};
    paths.resize(names.size());
    if (times) LoadTable("train" + std::to_string(tables_++) + ".csv", datakit::TrainCsv(*times));
    LoadObjects({datakit::TrainPathsData(names, paths), datakit::TrainObjectData({0, 5, 0})});
    train_ = All(ZeTrainObjectGetType()).empty() ? nullptr : All(ZeTrainObjectGetType()).front();
    EXPECT_NE(train_, nullptr);
    uint32_t ok = 1;
    if (train_) VxObjectSend(train_, vxOBJMSG_POST_LOAD, 0, reinterpret_cast<uintptr_t>(&ok));
    return ok;
  }
  void LoadObjects(const std::vector<datakit::WorldObjectData>& objects) {
    Put("train.ob", datakit::WorldFile(SectorWorld(objects)));
    ASSERT_EQ(VxSkeletonLoadWorld("train.ob", 0), 1);
  }
  static void Unload() {
    VxLandscapeDestroy();
    VxObjectDestroyAll();
  }
  ZeTrainInfo Info() const {
    ZeTrainInfo i{};
    EXPECT_EQ(ZeTrainObjectGetInfo(train_, &i), 1);
    return i;
  }
  // Frames of 25 ms until ms more have gone.
  void Run(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 25) Frame({train_}, 25);
  }
  VxVector Position() const { return MatrixOf(train_)->pos; }
  static VxVector OnPath(const char* name, float u) {
    VxFrame* s = nullptr;
    EXPECT_EQ(VxSplineFind(name, &s), 1) << name;
    VxVector p{}, d{};
    if (s) {
      EXPECT_EQ(VxSplineEvaluate(s, vxSPLINE_SPACE_WORLD, vxSPLINE_EASE_NONE, u, &p, &d), 1);
    }
    return p;
  }
  static void ExpectAt(const VxVector& p, const VxVector& q) {
    EXPECT_NEAR(p.x, q.x, 1e-3f);
    EXPECT_NEAR(p.y, q.y, 1e-3f);
    EXPECT_NEAR(p.z, q.z, 1e-3f);
  }

  VxObject* train_ = nullptr;
  int tables_ = 0;
};

TEST_F(Trains, ARunOfTenSecondsHalvesItsPathThenStandsSoundsTheHornAndWaitsHidden) {
  const std::vector<std::array<int32_t, 2>> times = {{1, 10}, {2, 4}};
  ASSERT_EQ(LoadTrain({"TRAINSPLINE#1", "TrainSpline#2"}, &times), 1u);
  ZeTrainInfo i = Info();
  EXPECT_EQ(i.pathCount, 2u);
  ASSERT_NE(i.running, nullptr);
  ASSERT_NE(i.horn, nullptr);
  const VxVector near{0, 0, 0}, far{1000, 0, 0};
  VxLLSndListenerSetPosition(&near);
  Frame({train_}, 25);  // the first step
  EXPECT_EQ(Info().state, 1u);
  EXPECT_EQ(Info().path, 0u);
  Run(1000);
  EXPECT_EQ(Info().state, 1u) << "waits its full second";
  Frame({train_}, 25);
  EXPECT_EQ(Info().state, 2u);
  EXPECT_TRUE(VxLLSndObjectIsPlaying(i.running)) << "near the listener";
  // Half the run time covers the path: at 4.9 s it is at 0.49.
  Run(4900);
  ExpectAt(Position(), OnPath("TRAINSPLINE#1", 0.49f));
  Run(75);
  EXPECT_FALSE(VxLLSndObjectIsPlaying(i.horn)) << "4.975 s";
  Frame({train_}, 25);
  EXPECT_TRUE(VxLLSndObjectIsPlaying(i.horn)) << "5 s";
  ExpectAt(Position(), OnPath("TRAINSPLINE#1", 1.0f));
  // Stopped at 5.15 s, the horn stays silent after 5.1 s.
  Run(150);
  VxLLSndObjectStop(i.horn);
  Run(100);
  EXPECT_FALSE(VxLLSndObjectIsPlaying(i.horn));
  // It stands at the end until the run time is over, then waits for the next path.
  Run(4750);
  EXPECT_EQ(Info().state, 2u);
  ExpectAt(Position(), OnPath("TRAINSPLINE#1", 1.0f));
  Frame({train_}, 25);
  EXPECT_EQ(Info().state, 1u);
  EXPECT_EQ(Info().path, 1u);
  // "TrainSpline#2" is the second path: after its 2 s wait, a quarter of its 4 s run is at 0.25.
  Run(2025);
  EXPECT_EQ(Info().state, 2u);
  Run(1000);
  ExpectAt(Position(), OnPath("TrainSpline#2", 0.25f));
  // Beyond 200 units of the listener the running sound stops.
  VxLLSndListenerSetPosition(&far);
  Frame({train_}, 25);
  EXPECT_FALSE(VxLLSndObjectIsPlaying(i.running));
  VxLLSndListenerSetPosition(&near);
  Frame({train_}, 25);
  EXPECT_TRUE(VxLLSndObjectIsPlaying(i.running));
  // A race start begins the timetable again at the first path.
  VxObjectSend(train_, zeMSG_RACE_START, 0, 0);
  Frame({train_}, 25);
  EXPECT_EQ(Info().state, 1u);
  EXPECT_EQ(Info().path, 0u);
  Unload();
}

TEST_F(Trains, TimetablesThatLeaveAPathWithoutSplineOrTimesFailThePostLoad) {
  const std::vector<std::array<int32_t, 2>> two = {{1, 10}, {1, 10}}, one = {{1, 10}};
  struct Case {
    std::vector<std::string> names;
    const std::vector<std::array<int32_t, 2>>* times;
    const char* message;
  } const cases[] = {
      {{"TRAINSPLINE#1", "TRAINSPLINE#3"}, &two, "Train: path 2 missing"},
      {{"TRAINSPLINE#2"}, &two, "Train: path 1 missing"},
      {{"TRAINSPLINE#1", "TRAINSPLINE#2"}, &one, "Train: no times for path 2"},
      {{}, &two, "Train: no \"TRAINSPLINE#\" paths"},
      {{"TRAINSPLINE#1"}, nullptr, "Train: no \"Train section\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    plat::LogCaptureBegin();
    EXPECT_EQ(LoadTrain(c.names, c.times), 0u);
    EXPECT_TRUE(Logged(c.message));
    // Its frames do nothing.
    Run(100);
    Unload();
    VxTableListDestroyAll();
  }
}

TEST_F(Trains, ARunTimeOfNoSecondsIsAMillisecond) {
  const std::vector<std::array<int32_t, 2>> times = {{0, 0}};
  ASSERT_EQ(LoadTrain({"TRAINSPLINE#1"}, &times), 1u);
  Frame({train_}, 25);
  Frame({train_}, 25);
  ASSERT_EQ(Info().state, 2u);
  // The frame at the start of its run finds it at the path's start.
  VxObjectSend(train_, vxOBJMSG_UPDATE, 0, 0);
  ExpectAt(Position(), OnPath("TRAINSPLINE#1", 0.0f));
  Frame({train_}, 25);
  EXPECT_EQ(Info().state, 1u);
  Unload();
}

class Yachts : public racetest::CourseObjects {
 protected:
  // Three yachts round one circle: two at speed 10, one at speed 0.
  void Load() {
    std::vector<RacePoint> circle;
    for (int k = 0; k < 24; ++k) {
      const float a = 6.2831853f * float(k) / 24;
      circle.push_back({60 * std::cos(a), 0, 60 * std::sin(a)});
    }
    LoadWorld({datakit::YachtObjectData(circle, 10), datakit::YachtObjectData(circle, 10),
               datakit::YachtObjectData(circle, 0)});
    yachts_ = All(ZeYachtObjectGetType());
    ASSERT_EQ(yachts_.size(), 3u);
  }

  void Step(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 25) Frame(yachts_, 25);
  }
  static void Push(VxObject* yacht, const VxVector& by, const VxVector& velocity) {
    VxMatrix placed = *MatrixOf(yacht);
    placed.pos = {placed.pos.x + by.x, placed.pos.y + by.y, placed.pos.z + by.z};
    const VxVector spin{0, 0, 0};
    const VxColResult report{vxCOLRESULT_ALL, &placed, &velocity, &spin};
    ZeYachtContactCallBack(reinterpret_cast<uintptr_t>(yacht), &report);
  }
  static ZeYachtInfo Info(VxObject* yacht) {
    ZeYachtInfo i{};
    EXPECT_EQ(ZeYachtObjectGetInfo(yacht, &i), 1);
    return i;
  }
  std::vector<VxObject*> yachts_;
};

TEST_F(Yachts, PushedSidewaysAYachtIsBackOnItsPathWithinOneAndAHalfSeconds) {
  ASSERT_NO_FATAL_FAILURE(Load());
  Step(500);
  VxObject *pushed = yachts_[0], *twin = yachts_[1];
  EXPECT_NEAR(Info(pushed).distance, 5.0f, 1e-3f);
  EXPECT_LT(DistanceXZ(MatrixOf(pushed)->pos, MatrixOf(twin)->pos), 1e-4f);
  const VxVector side = MatrixOf(pushed)->right;
  Push(pushed, {3 * side.x, 0, 3 * side.z}, {0, 0, 0});
  EXPECT_NEAR(DistanceXZ(MatrixOf(pushed)->pos, MatrixOf(twin)->pos), 3.0f, 1e-3f);
  Step(750);
  EXPECT_NEAR(DistanceXZ(MatrixOf(pushed)->pos, MatrixOf(twin)->pos), 1.5f, 0.01f);
  Step(750);
  EXPECT_LT(DistanceXZ(MatrixOf(pushed)->pos, MatrixOf(twin)->pos), 1e-3f);
  EXPECT_FLOAT_EQ(Info(pushed).speed, 10.0f) << "a push across its heading leaves its speed";
}

TEST_F(Yachts, AtSpeedNoughtAYachtKeepsStillAndAPushAlongItsHeadingFadesAtOneUnitASecond) {
  ASSERT_NO_FATAL_FAILURE(Load());
  VxObject* still = yachts_[2];
  Step(100);
  const VxVector start = MatrixOf(still)->pos;
  Step(2000);
  EXPECT_LT(DistanceXZ(MatrixOf(still)->pos, start), 1e-4f);
  const VxVector at = MatrixOf(still)->at;
  Push(still, {0, 0, 0}, {3 * at.x, 3 * at.y, 3 * at.z});
  EXPECT_NEAR(Info(still).speed, 3.0f, 1e-4f);
  Step(1000);
  EXPECT_NEAR(Info(still).speed, 2.0f, 1e-3f);
  EXPECT_NEAR(Info(still).distance, 2.5f, 0.05f);
  Step(2000);
  EXPECT_FLOAT_EQ(Info(still).speed, 0.0f);
  const VxVector stopped = MatrixOf(still)->pos;
  EXPECT_GT(DistanceXZ(stopped, start), 4.0f);
  Step(500);
  EXPECT_LT(DistanceXZ(MatrixOf(still)->pos, stopped), 1e-4f);
}

TEST_F(Yachts, ABoatMeetsAYachtThroughItsContourWithTheLandSound) {
  ASSERT_NO_FATAL_FAILURE(Load());
  Step(100);
  VxObject* still = yachts_[2];
  const VxMatrix m = *MatrixOf(still);
  // Beside the yacht's middle, driving into its side.
  const VxVector at{m.pos.x - 4.0f * m.right.x, 0.0f, m.pos.z - 4.0f * m.right.z};
  Put(player_, at, {12 * m.right.x, 0, 12 * m.right.z});
  player_->stepStartTransform.pos = at;
  player_->matrix->pos = {m.pos.x - 2.0f * m.right.x, 0.0f, m.pos.z - 2.0f * m.right.z};
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  // The two moving yachts sail a unit apart from it: each met sounds once.
  const std::vector<std::string> heard = Heard();
  ASSERT_FALSE(heard.empty());
  for (const std::string& h : heard) EXPECT_EQ(h.rfind("hit land", 0), 0u) << h;
}

TEST_F(Yachts, WithoutAPathOfTwoPlacesAYachtIsNotCreated) {
  datakit::WorldObjectData bare;
  bare.userData = {"Type=Yacht"};
  bare.clump = datakit::FloatBoxFrame("yacht", {0, 0, 80}, {2.5f, 1.5f, 12});
  struct Case {
    datakit::WorldObjectData yacht;
    const char* message;
  } const cases[] = {{bare, "Yacht: no usable \"YachtPath\""},
                     {datakit::YachtObjectData({{0, 0, 90}, {0, 0, 90}}, 5), "the path has no usable length"},
                     {datakit::YachtObjectData({{0, 0, 90}}, 5), "1 points, at least 2 needed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    plat::LogCaptureBegin();
    datakit::WorldFileData f;
    f.features.push_back(datakit::LightFeature());
    f.materials.push_back(datakit::FloatObjectMaterial());
    f.objects.push_back(c.yacht);
    Put("yacht.ob", datakit::WorldFile(f));
    EXPECT_EQ(VxSkeletonLoadWorld("yacht.ob", 0), 0) << "the world load fails with it";
    EXPECT_TRUE(All(ZeYachtObjectGetType()).empty());
    EXPECT_TRUE(Logged(c.message));
    VxObjectDestroyAll();
  }
}

}  // namespace
