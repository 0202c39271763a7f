// A boat's motion: the frame cut into sub-steps with a carry, the independence of the frame
// rate, floating and righting on flat water, the drive forces only while wet, hull impulses,
// the controls, a landing's splash, and a boat that stays finite whatever it is thrown into.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "engine/runtime/sound/vxhlsound.h"
#include "engine/runtime/sound/vxllsound.h"
#include "game/race/boat/zeforce.h"
#include "game/race/boat/zephysics.h"
#include "game/race/water/zewater.h"
#include "game/shell/zegame.h"
#include "game/shell/zesetup.h"
#include "game/shell/zesound.h"
#include "tests/race/boat_fixture.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/soundwriters.h"
#include "tools/datakit/wavwriter.h"

namespace {

void Flat(const VxVector*, float* height, VxVector* normal) {
  *height = 0.0f;
  *normal = {0.0f, 1.0f, 0.0f};
}

class Physics : public racetest::Boats {
 protected:
  void SetUp() override {
    Boats::SetUp();
    ZeWaterSetTestSurface(Flat);
    ZeGameSetControls(0);
    ZeBoatSlideSoundReset();
    boat_ = CreatePlayer();
    ASSERT_NE(boat_, nullptr);
  }
  void TearDown() override {
    ZeWaterSetTestSurface(nullptr);
    Boats::TearDown();
  }
  // The boat at y with its pose turned by angle about a world axis; saved as it stands.
  void Place(float y, VxVector axis = {0, 0, 1}, float angle = 0.0f) {
    VxMatrixSetIdentity(boat_->matrix);
    if (angle != 0.0f) VxMatrixRotate(boat_->matrix, &axis, angle, 2);
    boat_->matrix->pos = {0.0f, y, 0.0f};
    ZeBoatSaveState(boat_, 0.0f);
  }
  static bool Finite(const VxVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
  ZeBoatObject* boat_ = nullptr;
};

TEST_F(Physics, TheFrameRunsInWholeSubStepsAndCarriesTheRest) {
  struct Case {
    float dt, carry, bigWave;
    int steps;
    float step, rest;
  } const cases[] = {
      {0.05f, 0.012f, 0.0f, 3, 0.02f, 0.002f},     // three whole steps, 2 ms carried
      {0.0f, 0.0f, 0.0f, 0, 0.02f, 0.0f},          // nothing to simulate: the boat stays
      {0.0f, 0.03f, 0.0f, 1, 0.02f, 0.01f},        // a frame gap still runs the carry
      {0.052f, 0.0f, 0.002f, 10, 0.005f, 0.002f},  // on a big wave four times finer
  };
  for (const Case& c : cases) {
    // Weightless and high above the water: x moves with the velocity alone.
    Place(100.0f);
    boat_->model.gravity = 0.0f;
    boat_->velocity = {1.0f, 0.0f, 0.0f};
    boat_->bigWaveHeight = c.bigWave;
    boat_->submersion = 0.0f;
    ZeBoatSaveState(boat_, c.carry);
    ASSERT_EQ(ZeBoatPhysicsStep(boat_, c.dt), 1);
    EXPECT_NEAR(boat_->saved.pose.pos.x, c.steps * c.step, 1e-5) << c.dt << " " << c.carry;
    EXPECT_NEAR(boat_->saved.savedCarry, c.rest, 1e-5) << c.dt << " " << c.carry;
    EXPECT_NEAR(boat_->matrix->pos.x - boat_->saved.pose.pos.x, c.rest, 1e-5) << c.dt << " " << c.carry;
    EXPECT_EQ(boat_->prevMatrix->pos.x, 0.0f);
  }
}

// Full throttle, steering and turbo for 4 s at one frame schedule: the saved state by whole
// sub-steps done, and the simulated time at which the turbo ran out.
struct FrameRun {
  std::map<int, ZeBoatSavedState> states;
  std::map<int, float> slide, energy;
  float turboEnd = -1.0f;
};

TEST_F(Physics, TheMotionDoesNotDependOnTheFrameRate) {
  const std::vector<std::vector<float>> schedules = {
      {0.01f}, {0.025f}, {0.04f}, {0.02f}, {0.007f, 0.033f, 0.012f, 0.041f, 0.018f}};
  std::vector<FrameRun> runs;
  for (const auto& frames : schedules) {
    Place(0.0f);
    boat_->velocity = boat_->angularVelocity = {0, 0, 0};
    boat_->rudder = boat_->throttle = boat_->slide = 0.0f;
    boat_->submersion = 0.0f;
    boat_->turboEnergy = boat_->turboEnergyMax = 3.0f;
    boat_->turboBoost = 0.0f;
    boat_->turboOn = 1;
    boat_->throttleState = 1;
    boat_->steerState = 2;
    ZeBoatSaveState(boat_, 0.0f);
    FrameRun run;
    double total = 0.0;
    for (size_t i = 0; total < 4.0; ++i) {
      const float dt = frames[i % frames.size()];
      ZeBoatPhysicsStep(boat_, dt);
      total += dt;
      const int steps = static_cast<int>(std::lround((total - boat_->saved.savedCarry) / 0.02));
      run.states.emplace(steps, boat_->saved);
      run.slide.emplace(steps, boat_->slide);
      run.energy.emplace(steps, boat_->turboEnergy);
      if (!boat_->turboOn && run.turboEnd < 0.0f) run.turboEnd = steps * 0.02f;
    }
    runs.push_back(run);
  }
  const auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-4f * std::fmax(1.0f, std::fabs(b)); };
  const FrameRun& ref = runs[3];  // one sub-step a frame
  for (size_t r = 0; r < runs.size(); ++r) {
    EXPECT_NEAR(runs[r].turboEnd, 3.0f, 0.065f) << r;  // within a frame and a sub-step
    int compared = 0;
    for (const auto& [steps, s] : runs[r].states) {
      if (steps != 100 && steps != 180) continue;
      const ZeBoatSavedState& e = ref.states.at(steps);
      ++compared;
      EXPECT_TRUE(near(s.pose.pos.x, e.pose.pos.x) && near(s.pose.pos.z, e.pose.pos.z)) << r << " " << steps;
      EXPECT_TRUE(near(s.velocity.x, e.velocity.x) && near(s.velocity.z, e.velocity.z)) << r << " " << steps;
      EXPECT_TRUE(near(s.angularVelocity.y, e.angularVelocity.y)) << r << " " << steps;
      EXPECT_TRUE(near(runs[r].slide.at(steps), ref.slide.at(steps))) << r << " " << steps;
      EXPECT_TRUE(near(runs[r].energy.at(steps), ref.energy.at(steps))) << r << " " << steps;
    }
    EXPECT_GE(compared, 1) << r;
  }
  // The boat did go somewhere fast.
  EXPECT_GT(std::fabs(ref.states.at(180).velocity.z) + std::fabs(ref.states.at(180).velocity.x), 10.0f);
}

TEST_F(Physics, ALevelBoatFloatsWhereGravityAndBuoyancyBalance) {
  Place(0.5f);
  for (int i = 0; i < 3000; ++i) ZeBoatPhysicsStep(boat_, 0.02f);
  const ZeBoatModelParams& m = boat_->model;
  float up = 0.0f;
  for (int i = 0; i < m.numberOfBuoys; ++i) up += m.buoys[i].upForce;
  EXPECT_NEAR(boat_->submersion * up, m.gravity * m.modelMass, 0.01f * m.gravity * m.modelMass);
  EXPECT_NEAR(boat_->velocity.y, 0.0f, 0.01f);
  EXPECT_GT(boat_->matrix->up.y, 0.999f);
}

TEST_F(Physics, ARolledBoatRightsItself) {
  Place(0.0f, {0, 0, 1}, 60.0f * 3.14159265f / 180.0f);
  for (int i = 0; i < 500; ++i) ZeBoatPhysicsStep(boat_, 0.02f);
  EXPECT_GT(boat_->matrix->up.y, 0.99f);
}

TEST_F(Physics, ADryBoatOnlyFalls) {
  Place(50.0f, {0, 0, 1}, 0.5f);  // rolled: righting would turn it
  boat_->throttle = 1.0f;
  boat_->throttleState = 1;
  boat_->rudder = 1.0f;
  boat_->steerState = 2;
  ZeBoatPhysicsStep(boat_, 0.02f);
  EXPECT_EQ(boat_->saved.velocity.x, 0.0f);
  EXPECT_EQ(boat_->saved.velocity.z, 0.0f);
  EXPECT_NEAR(boat_->saved.velocity.y, -boat_->model.gravity * 0.02f, 1e-5);
  EXPECT_EQ(boat_->saved.angularVelocity.x, 0.0f);
  EXPECT_EQ(boat_->saved.angularVelocity.y, 0.0f);
  EXPECT_EQ(boat_->saved.angularVelocity.z, 0.0f);
}

TEST_F(Physics, ANoseDownBoatFasterThanTwentyGetsNoThrust) {
  struct Case {
    float pitch, speed;
    bool thrust;
  } const cases[] = {{0.1f, 25.0f, false}, {0.1f, 15.0f, true}, {-0.1f, 25.0f, true}};
  for (const Case& c : cases) {
    VxVector after[2];
    for (int t = 0; t < 2; ++t) {
      Place(0.0f, {1, 0, 0}, c.pitch);  // a positive turn about x lowers the nose
      boat_->velocity = {0.0f, 0.0f, c.speed};
      boat_->angularVelocity = {0, 0, 0};
      boat_->throttleState = t ? 1 : 0;
      boat_->throttle = t ? 1.0f : 0.0f;
      boat_->submersion = 0.5f;
      ZeBoatIntegrate(boat_, 0.02f);
      after[t] = boat_->velocity;
    }
    ASSERT_EQ(boat_->matrix->at.y < 0.0f, c.pitch > 0.0f);
    EXPECT_EQ(after[0].z != after[1].z, c.thrust) << c.pitch << " " << c.speed;
  }
}

TEST_F(Physics, HullImpulsesOnlyResistAPointMovingIntoGentleWater) {
  struct Case {
    VxVector normal, velocity;
    bool acts;
  } const cases[] = {
      {{0, 1, 0}, {0, -2, 5}, true},     // sinking into calm water
      {{0, 1, 0}, {0, 2, 5}, false},     // moving out
      {{1, 0.8f, 0}, {0, -2, 5}, false}, // water too steep
  };
  for (const Case& c : cases) {
    Place(0.0f);
    boat_->velocity = c.velocity;
    boat_->angularVelocity = {0, 0, 0};
    const VxVector lever{0.5f, -0.2f, 1.3f};
    ZeBoatHullImpulse(boat_, 0, &c.normal, &lever, &c.velocity);
    const bool changed = boat_->velocity.y != c.velocity.y || boat_->velocity.z != c.velocity.z ||
                         boat_->angularVelocity.x != 0.0f || boat_->angularVelocity.z != 0.0f;
    EXPECT_EQ(changed, c.acts) << c.normal.x << " " << c.velocity.y;
  }
}

// The game's sounds on the null device with the two splash variants, each of two instances
// and long enough to play on through a drop (the null device plays by the engine clock).
class Splash : public Physics {
 protected:
  void SetUp() override {
    Physics::SetUp();
    const VxLLSndSystemDesc low{vxLLSNDMODE_FULL, 16, nullptr, plat::SoundBackend::Null};
    ASSERT_EQ(VxLLSndSystemOpen(&low), 1);
    const uint32_t objects = 16;
    ASSERT_EQ(VxHLSndSystemOpen(&objects), 1);
    std::vector<datakit::SoundRow> rows;
    for (const char* name : {"splash0", "splash1"}) {
      Put(std::string(name) + ".wav", datakit::WriteWav16(1, 8000, std::vector<int16_t>(80000, 3000)));
      rows.push_back({name, std::string(name) + ".wav", "f2", 2, 1.0f});
    }
    datakit::CsvWriter csv;
    datakit::AddSoundSection(csv, "Common sounds section", rows);
    datakit::AddSoundSection(csv, "Level sounds section", {});
    LoadTable("sound.csv", csv.Text());
    ASSERT_EQ(ZeSoundSystemOpen(), 1);
    state_ = ZeGameGetState();
  }
  void TearDown() override {
    ZeGameSetState(state_);
    ZeSoundSystemClose();
    VxHLSndSystemClose();
    VxLLSndSystemClose();
    Physics::TearDown();
  }
  // Instances of either variant that play now.
  static int Splashes() {
    std::vector<VxLLSndObject*> held;
    for (const char* name : {"splash0", "splash1"})
      while (VxLLSndObject* i = ZeSoundCreate(name, vxHLSND_LOCK_PLAYING)) held.push_back(i);
    for (VxLLSndObject* i : held) ZeSoundRelease(i);
    return int(held.size());
  }
  uint32_t state_ = 0;
};

TEST_F(Splash, ALandingFromAFallSplashesOnceWhileRacingAndNeverBeforeTheStart) {
  // Drops from several heights, so that landings fall at several points of a frame.
  struct Case {
    uint32_t state;
    float height;
    int splashes;
  } const cases[] = {{ZE_GAME_STATE_BEFORE_START_COUNTDOWN, 5.0f, 0},
                     {ZE_GAME_STATE_PREPARE_TO_START, 5.0f, 0},
                     {ZE_GAME_STATE_NORMAL, 3.0f, 1},
                     {ZE_GAME_STATE_NORMAL, 3.5f, 1},
                     {ZE_GAME_STATE_NORMAL, 4.0f, 1},
                     {ZE_GAME_STATE_NORMAL, 4.5f, 1},
                     {ZE_GAME_STATE_NORMAL, 5.0f, 1},
                     {ZE_GAME_STATE_NORMAL, 6.0f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " height " << c.height);
    ZeGameSetState(c.state);
    boat_->velocity = {0, 0, 0};  // at rest in the saved state the frame starts from
    boat_->angularVelocity = {0, 0, 0};
    Place(c.height);
    // The fall and that landing, up to the boat's first leaving the water again (it springs
    // back out of so deep a plunge, and the next landing would splash on its own).
    bool landed = false;
    for (int i = 0; i < 250 && !(landed && boat_->submersion == 0.0f); ++i) {
      ZeBoatPhysicsStep(boat_, 0.02f);
      landed = landed || boat_->submersion > 0.3f;
    }
    ASSERT_TRUE(landed);
    EXPECT_EQ(Splashes(), c.splashes);
    for (const char* name : {"splash0", "splash1"})
      while (VxLLSndObject* i = ZeSoundCreate(name, vxHLSND_LOCK_PLAYING)) {
        VxLLSndObjectStop(i);
        ZeSoundRelease(i);
      }
  }
}

TEST_F(Physics, ControlsFollowTheirStates) {
  // Rudder: the keyboard reaches +-1, a stick +-|axis| only.
  struct Case {
    uint32_t controls, steer;
    float axis, rudder;
  } const cases[] = {{0, 1, 0.0f, -1.0f}, {0, 2, 0.0f, 1.0f}, {1, 2, -0.4f, 0.4f}, {2, 1, 0.6f, -0.6f}};
  for (const Case& c : cases) {
    ZeGameSetControls(c.controls);
    boat_->controlLocks = 0;
    boat_->rudder = 0.0f;
    boat_->steerState = c.steer;
    boat_->axisSteer = c.axis;
    for (int i = 0; i < 200; ++i) ZeBoatIntegrateControls(boat_, 0.02f);
    EXPECT_FLOAT_EQ(boat_->rudder, c.rudder) << c.controls << " " << c.steer;
  }
  ZeGameSetControls(0);
  // Throttle: up to 1, and 0 at once on release.
  boat_->throttleState = 1;
  for (int i = 0; i < 100; ++i) ZeBoatIntegrateControls(boat_, 0.02f);
  EXPECT_EQ(boat_->throttle, 1.0f);
  boat_->throttleState = 0;
  ZeBoatIntegrateControls(boat_, 0.02f);
  EXPECT_EQ(boat_->throttle, 0.0f);
  // Turbo: a boost of 0.5 while the energy lasts, then a recharge of 0.15 a second.
  boat_->turboEnergy = boat_->turboEnergyMax = 1.0f;
  boat_->turboRecharge = 0.15f;
  boat_->turboOn = 1;
  ZeBoatIntegrateControls(boat_, 0.5f);
  EXPECT_EQ(boat_->turboBoost, 0.5f);
  ZeBoatIntegrateControls(boat_, 0.6f);
  EXPECT_EQ(boat_->turboBoost, 0.0f);
  EXPECT_EQ(boat_->turboOn, 0u);
  EXPECT_EQ(boat_->turboEnergy, 0.0f);
  ZeBoatIntegrateControls(boat_, 2.0f);
  EXPECT_FLOAT_EQ(boat_->turboEnergy, 0.3f);
  ZeBoatIntegrateControls(boat_, 10.0f);
  EXPECT_EQ(boat_->turboEnergy, 1.0f);
}

TEST_F(Physics, TheRudderLimitHoldsAtTwoTenthsUpToAboutOneEightyThree) {
  boat_->maxRudderAngleDeg = 50.0f;
  for (float s : {0.0f, 1.0f, 20.0f, 100.0f, 150.0f, 180.0f}) {
    boat_->horizontalSpeed = s;
    EXPECT_EQ(ZeBoatRudderLimit(boat_), 0.2f) << s;
  }
  boat_->horizontalSpeed = 250.0f;
  EXPECT_LT(ZeBoatRudderLimit(boat_), 0.2f);
}

TEST_F(Physics, ThrownBoatsStayFinite) {
  struct Case {
    VxVector axis;
    float angle, y;
    VxVector spin;
  } const cases[] = {
      {{1, 0, 0}, 1.5707963f, 5.0f, {0, 0, 0}},  // dropped nose down from 5 m
      {{0, 0, 1}, 0.0f, 0.0f, {20, 0, 0}},       // spun hard on the water
      {{1, 0, 0}, 3.14159265f / 2, 0.0f, {0, 20, 0}},  // at row straight down, spinning
  };
  for (const Case& c : cases) {
    Place(c.y, c.axis, c.angle);
    boat_->velocity = {0, 0, 0};
    boat_->angularVelocity = c.spin;
    boat_->throttle = 1.0f;
    boat_->throttleState = 1;
    ZeBoatSaveState(boat_, 0.0f);
    for (int i = 0; i < 250; ++i) ZeBoatPhysicsStep(boat_, 0.02f);
    EXPECT_TRUE(Finite(boat_->matrix->pos) && Finite(boat_->matrix->at) && Finite(boat_->velocity) &&
                Finite(boat_->angularVelocity))
        << c.angle;
    EXPECT_TRUE(Finite(boat_->heading) && std::fabs(boat_->heading.y) == 0.0f);
  }
}

TEST_F(Physics, ABoatPointingStraightDownKeepsItsLastHeading) {
  struct Case {
    VxVector at, heading, side;
  } const cases[] = {
      {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}},  // the first sub-step: straight ahead
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},   // straight up
  };
  for (const Case& c : cases) {
    boat_->heading = boat_->side = {0, 0, 0};
    Place(0.0f);
    *boat_->matrix = VxMatrix{{1, 0, 0}, {0, -c.at.y, 0}, c.at, {0, 0, 0}, 0, 1, {0, 0}};
    boat_->matrix->up = {0, 0, -c.at.y};
    boat_->velocity = {3.0f, 0.0f, 1.0f};
    ZeBoatIntegrate(boat_, 0.02f);
    EXPECT_EQ(boat_->heading.z, c.heading.z);
    EXPECT_EQ(boat_->side.x, c.side.x);
    EXPECT_EQ(boat_->heading.y, 0.0f);
    EXPECT_EQ(boat_->side.y, 0.0f);
  }
  // Turned to the right first, then straight down: the turned heading stays.
  Place(0.0f, {0, 1, 0}, 0.5f);
  ZeBoatIntegrate(boat_, 0.02f);
  const VxVector turned = boat_->heading;
  *boat_->matrix = VxMatrix{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}, 0, 1, {0, 0}};
  ZeBoatIntegrate(boat_, 0.02f);
  EXPECT_EQ(boat_->heading.x, turned.x);
  EXPECT_EQ(boat_->heading.z, turned.z);
  EXPECT_NE(turned.x, 0.0f);
}

}  // namespace
