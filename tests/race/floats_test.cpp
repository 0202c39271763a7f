// Floating course objects and obstacles as the world loader creates them from a world file:
// the wooden boat's break at 150 km/h and its return, the finish marker's dip, the obstacles'
// hit sounds by subtype, the floats' motion on the water and the plain world objects (moved
// floats, fragments) that boats pass through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/race/boat/zeboatresp.h"
#include "game/race/course/zefloats.h"
#include "game/race/course/zefosnd.h"
#include "tests/race/course_objects.h"

namespace {

using datakit::FloatObjectData;
using racetest::gWaterHeight;

constexpr float kKmh = 1.0f / 3.6f;

float Speed(const VxVector& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

class Floats : public racetest::CourseObjects {
 protected:
  void SetUp() override {
    CourseObjects::SetUp();
    Put("wbfrags.ob", datakit::ClumpFile(datakit::WoodenBoatFragmentsFile(3)));
    ASSERT_EQ(ZeWBoatObjectSystemInitialize(), 1);
    ASSERT_EQ(ZeWBoatObjectGetFragmentModelCount(), 3u);
    LoadWorld({FloatObjectData({"Type=WoodenBoat"}, {0, 0, -30}, {1.2f, 0.6f, 2.5f}),
               FloatObjectData({"Type=FinishLineMarker"}, {0, 0, 30}, {1, 1, 1}),
               FloatObjectData({"Type=FloatObject"}, {30, 0, 0}, {1, 1, 1}),
               FloatObjectData({"Type=MovedFloatObject"}, {-30, 0, 0}, {1, 1, 1}),
               FloatObjectData({"Type=Obstacle", "Subtype=METAL"}, {60, 0, 0}, {1, 1, 1}),
               FloatObjectData({"Type=Obstacle", "Subtype=wood"}, {60, 0, 30}, {1, 1, 1}),
               FloatObjectData({"Type=Obstacle"}, {60, 0, 60}, {1, 1, 1})});
    wboat_ = One(ZeWBoatObjectGetType());
    marker_ = One(ZeFinishMarkerObjectGetType());
    float_ = One(ZeFloatObjectGetType());
    mfloat_ = One(ZeMFloatObjectGetType());
    obstacles_ = All(ZeObstacleObjectGetType());
    ASSERT_EQ(obstacles_.size(), 3u);
  }
  static VxObject* One(uint32_t type) {
    const std::vector<VxObject*> all = All(type);
    EXPECT_EQ(all.size(), 1u) << type;
    return all.empty() ? nullptr : all.front();
  }
  // The player half a unit before the object's -x face, driving along +x.
  void DriveInto(VxObject* o, float halfWidth, float speed) {
    const VxVector at = MatrixOf(o)->pos;
    Put(player_, {at.x - halfWidth - 0.5f, 0.0f, at.z}, {speed, 0.0f, 0.0f});
  }

  VxObject *wboat_ = nullptr, *marker_ = nullptr, *float_ = nullptr, *mfloat_ = nullptr;
  std::vector<VxObject*> obstacles_;
};

TEST_F(Floats, AWoodenBoatBouncesBelow150KmhAndBreaksAbove) {
  VxObjectSend(wboat_, zeMSG_RACE_START, 0, 0);
  uint32_t state = 0, fragments = 9;
  ASSERT_EQ(ZeWBoatObjectGetState(wboat_, &state, &fragments, nullptr), 1);
  EXPECT_EQ(state, 1u);
  // 149 km/h: solid, its own sound.
  DriveInto(wboat_, 1.2f, 149 * kKmh);
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  EXPECT_LT(player_->velocity.x, 1e-3f) << "pushed out";
  EXPECT_EQ(Heard(), std::vector<std::string>{"box hit"});
  ASSERT_EQ(ZeWBoatObjectGetState(wboat_, &state, &fragments, nullptr), 1);
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(fragments, 0u);
  // 151 km/h: it breaks, and the boat goes on at the speed of an elastic push of 0.02.
  const float v = 151 * kKmh, m = player_->model.modelMass;
  DriveInto(wboat_, 1.2f, v);
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  EXPECT_NEAR(Speed(player_->velocity), v * (m - 0.02f) / (m + 0.02f), 1e-3f);
  EXPECT_NEAR(player_->velocity.z, 0.0f, 1e-4f);
  VxObject* list[5] = {};
  ASSERT_EQ(ZeWBoatObjectGetState(wboat_, &state, &fragments, list), 1);
  EXPECT_EQ(state, 2u);
  ASSERT_EQ(fragments, 3u);
  EXPECT_EQ(reinterpret_cast<CollObject*>(wboat_)->collFlags, uint32_t(vxCOLLFLAG_DISABLED));
  EXPECT_EQ(VxObjectSend(wboat_, vxOBJMSG_RENDER, 0, 0), 0u) << "not drawn while broken";
  // Once broken, the boat passes where it stood.
  DriveInto(wboat_, 1.2f, v);
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 0);
  // The fragments fly up and out, come down and float.
  std::vector<VxObject*> parts(list, list + 3);
  float highest = 0.0f;
  for (int i = 0; i < 160; ++i) {
    Frame(parts, 25);
    for (VxObject* p : parts) highest = std::fmax(highest, MatrixOf(p)->pos.y);
  }
  EXPECT_GT(highest, 0.9f);
  for (VxObject* p : parts) {
    uint32_t s = 0;
    ASSERT_EQ(ZeWBoatFragmentGetState(p, &s), 1);
    EXPECT_EQ(s, 1u);
    EXPECT_FLOAT_EQ(MatrixOf(p)->pos.y, 0.0f);
    EXPECT_GT(std::fabs(MatrixOf(p)->pos.x - MatrixOf(wboat_)->pos.x), 1.0f) << "thrown clear";
  }
  // Race start and reset bring it back whole, without fragments.
  for (uint32_t message : {uint32_t(zeMSG_RACE_START), uint32_t(zeMSG_RESET)}) {
    SCOPED_TRACE(message);
    VxObjectSend(wboat_, message, 0, 0);
    EXPECT_TRUE(All(ZeWBoatFragmentObjectGetType()).empty());
    ASSERT_EQ(ZeWBoatObjectGetState(wboat_, &state, &fragments, nullptr), 1);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(fragments, 0u);
    EXPECT_EQ(reinterpret_cast<CollObject*>(wboat_)->collFlags, uint32_t(vxCOLLFLAG_CLUMP));
    DriveInto(wboat_, 1.2f, v);
    EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
    EXPECT_EQ(All(ZeWBoatFragmentObjectGetType()).size(), 3u);
  }
}

TEST_F(Floats, WithoutFragmentModelsAWoodenBoatStillBreaks) {
  ZeWBoatObjectSystemUninitialize();
  EXPECT_EQ(ZeWBoatObjectGetFragmentModelCount(), 0u);
  VxObjectSend(wboat_, zeMSG_RACE_START, 0, 0);
  DriveInto(wboat_, 1.2f, 160 * kKmh);
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  uint32_t state = 0, fragments = 9;
  ASSERT_EQ(ZeWBoatObjectGetState(wboat_, &state, &fragments, nullptr), 1);
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(fragments, 0u);
}

TEST_F(Floats, TheFinishMarkerSinksForTwoSecondsAndReturnsInFour) {
  const VxVector rest = MatrixOf(marker_)->pos;
  DriveInto(marker_, 1.0f, 20.0f);
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  EXPECT_FLOAT_EQ(player_->velocity.x, 20.0f) << "passes at its speed";
  EXPECT_EQ(Heard(), std::vector<std::string>{"buoy hit"});
  uint32_t state = 9;
  float timer = 0.0f;
  ASSERT_EQ(ZeFinishMarkerGetState(marker_, &state, &timer), 1);
  EXPECT_EQ(state, 1u);
  EXPECT_FLOAT_EQ(timer, 2.0f);
  // A second hit a second later starts the two seconds again.
  for (int i = 0; i < 40; ++i) Frame({marker_}, 25);
  const float sunk = MatrixOf(marker_)->pos.y;
  EXPECT_LT(sunk, -1.0f);
  DriveInto(marker_, 1.0f, 20.0f);
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  ZeFinishMarkerGetState(marker_, &state, &timer);
  EXPECT_FLOAT_EQ(timer, 2.0f);
  for (int i = 0; i < 78; ++i) Frame({marker_}, 25);
  ZeFinishMarkerGetState(marker_, &state, &timer);
  EXPECT_EQ(state, 1u) << "still sinking at 1.95 s";
  EXPECT_LT(MatrixOf(marker_)->pos.y, sunk);
  const float deepest = MatrixOf(marker_)->pos.y;
  for (int i = 0; i < 3; ++i) Frame({marker_}, 25);
  ZeFinishMarkerGetState(marker_, &state, &timer);
  EXPECT_EQ(state, 2u) << "returning from 2.025 s";
  EXPECT_GT(timer, 3.9f);
  EXPECT_LE(timer, 4.0f);
  // Returning: on its way up after 2 s, home after 4 s.
  for (int i = 0; i < 79; ++i) Frame({marker_}, 25);
  ZeFinishMarkerGetState(marker_, &state, &timer);
  EXPECT_EQ(state, 2u);
  EXPECT_LT(MatrixOf(marker_)->pos.y, 0.0f);
  EXPECT_GT(MatrixOf(marker_)->pos.y, deepest);
  for (int i = 0; i < 82; ++i) Frame({marker_}, 25);
  ZeFinishMarkerGetState(marker_, &state, &timer);
  EXPECT_EQ(state, 0u);
  EXPECT_FLOAT_EQ(MatrixOf(marker_)->pos.x, rest.x);
  EXPECT_FLOAT_EQ(MatrixOf(marker_)->pos.y, 0.0f);
  EXPECT_FLOAT_EQ(MatrixOf(marker_)->pos.z, rest.z);
}

TEST_F(Floats, ObstaclesSoundByTheirSubtype) {
  struct Case {
    uint32_t subtype;
    std::string family;
  } const cases[] = {{2, "hit metal"}, {1, "hit wood"}, {0, "hit land"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].family);
    uint32_t subtype = 9;
    ASSERT_EQ(ZeObstacleObjectGetSubtype(obstacles_[i], &subtype), 1);
    EXPECT_EQ(subtype, cases[i].subtype);
    DriveInto(obstacles_[i], 1.0f, 15.0f);
    EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
    EXPECT_LT(player_->velocity.x, 1e-3f) << "solid";
    const std::vector<std::string> heard = Heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].rfind(cases[i].family, 0), 0u) << heard[0];
  }
  // The variants of a two-variant family both come up.
  std::vector<std::string> metal;
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(ZeObstacleObjectPlayHit(obstacles_[0], nullptr, nullptr, 1.0f), 1);
    for (const std::string& h : Heard()) metal.push_back(h);
  }
  EXPECT_NE(std::find(metal.begin(), metal.end(), "hit metal0"), metal.end());
  EXPECT_NE(std::find(metal.begin(), metal.end(), "hit metal1"), metal.end());
  EXPECT_EQ(ZeObstacleObjectPlayHit(float_, nullptr, nullptr, 1.0f), 0) << "not an obstacle";
}

TEST_F(Floats, AFloatDampsByTheTablesSmallestStepAndSettlesUpright) {
  // A frame's rise from a unit under the water, at 25 ms and at 33 ms (the rise speed carried
  // from one to the next): both are damped by the tables' first sample.
  float carried = 0.0f;
  auto ratio = [&](uint32_t ms) {
    VxObjectSend(float_, zeMSG_RACE_START, 0, 0);
    VxMatrix* m = MatrixOf(float_);
    m->pos.y = -1.0f;
    VxClumpUpdate(reinterpret_cast<WorldObject*>(float_)->clump);
    const float dt = float(ms) * 0.001f;
    Frame({float_}, ms);
    const float vy = (m->pos.y + 1.0f) / dt;
    const float damping = vy / (40.0f * 0.8f * dt + carried);
    carried = vy;
    return damping;
  };
  const float at25 = ratio(25), at33 = ratio(33);
  EXPECT_NEAR(at25, at33, 2e-4f);
  EXPECT_NEAR(at25, std::pow(0.8f, 0.0333f), 2e-3f);
  EXPECT_LT(at25, std::pow(0.8f, 0.025f) - 1e-3f) << "not damped by the frame's own 25 ms";
  // From the starting tilt it comes upright at the water's height.
  gWaterHeight = 0.5f;
  VxObjectSend(float_, zeMSG_RACE_START, 0, 0);
  EXPECT_FLOAT_EQ(MatrixOf(float_)->pos.y, 0.5f);
  EXPECT_LT(MatrixOf(float_)->up.y, 0.9f) << "starts tilted";
  for (int i = 0; i < 400; ++i) Frame({float_}, 25);
  EXPECT_NEAR(MatrixOf(float_)->pos.y, 0.5f, 0.01f);
  EXPECT_GT(MatrixOf(float_)->up.y, 0.999f);
  // A boat bounces off it (its face turned a little as it settled) with the default hit sound.
  DriveInto(float_, 1.0f, 15.0f);
  EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  EXPECT_LT(player_->velocity.x, 5.0f);
  EXPECT_EQ(Heard(), std::vector<std::string>{"buoy hit"});
}

TEST_F(Floats, BoatsPassThroughMovedFloatsAndFragments) {
  VxObjectSend(wboat_, zeMSG_RACE_START, 0, 0);
  DriveInto(wboat_, 1.2f, 160 * kKmh);
  ASSERT_EQ(ZeBoatCollisionTest(player_, 0.02f), 1);
  VxObject* list[5] = {};
  uint32_t fragments = 0;
  ZeWBoatObjectGetState(wboat_, nullptr, &fragments, list);
  ASSERT_GT(fragments, 0u);
  Heard();
  for (VxObject* o : {mfloat_, list[0]}) {
    VxClumpUpdate(reinterpret_cast<WorldObject*>(o)->clump);
    VxObjectSend(o, vxOBJMSG_WORLD_MOVED, 0, 0);
    const VxVector at = MatrixOf(o)->pos;
    for (float dx : {-1.5f, -0.5f, 0.0f}) {
      Put(player_, {at.x + dx, at.y, at.z}, {12.0f, 0.0f, 3.0f});
      EXPECT_EQ(ZeBoatCollisionTest(player_, 0.02f), 0);
      EXPECT_EQ(player_->velocity.x, 12.0f);
      EXPECT_EQ(player_->velocity.z, 3.0f);
    }
  }
  EXPECT_TRUE(Heard().empty());
  // The moved float rides the water.
  gWaterHeight = 0.75f;
  Frame({mfloat_}, 25);
  EXPECT_FLOAT_EQ(MatrixOf(mfloat_)->pos.y, 0.75f);
}

}  // namespace
