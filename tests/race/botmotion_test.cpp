// The computer boats' driving layer on fake boats over the demo oval's road: the watchdog over
// scripted frames, the steering's cube law and rudder rate, the throttle's overrides and the
// boost, the respawn and its repeats, the read-back onto the road, the commands.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/vxclump.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zephysics.h"
#include "game/race/bots/cabotmotion.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/card.h"
#include "game/shell/zecourse.h"
#include "game/shell/zesetup.h"
#include "game/shell/zetime.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/coursewriters.h"
#include "tools/datakit/racewriters.h"

namespace {

struct FakeBoat {
  ZeBoatObject boat{};
  VxMatrix matrix{};
  CaBot bot{};
  FakeBoat() {
    VxMatrixSetIdentity(&matrix);
    boat.matrix = &matrix;
    CaBotMotionReset(&boat);
    bot.frame.speedCap = 2.0f;
    bot.frame.lookAhead = 1.0f;
    bot.collisionSpeed = 888.0f;
    bot.released = 1;
    bot.steerMode = -1;
  }
};

CaBotMotionParams Params() {
  CaBotMotionParams p{};
  p.brakeSpeedError = -15.0f;
  p.lookAheadTime = 0.6f;
  p.minSpeed = 20.0f;
  p.boostBaseSpeed = 40.0f;
  p.boostRange = 20.0f;
  p.speedLimit = 300.0f;
  p.steerModeThreshold = 0.0057596f;
  return p;
}

class Motion : public rendertest::Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    ZeGameSetDifficulty(0);
    ZeCourseDescriptionSetReverse(0);
    ASSERT_EQ(CaRdSystemOpen(), 1);
    ASSERT_EQ(CaBotMotionSystemOpen(), 1);
    const CaBotMotionParams p = Params();
    ASSERT_EQ(CaBotMotionSetParams(&p), 1);
    Put("road.ob", datakit::ClumpFile(datakit::CourseSplinesFile(datakit::RaceCourseSplines(false))));
    road_ = VxClumpLoad(EnginePath("road.ob").c_str());
    ASSERT_NE(road_, nullptr);
    VxClumpUpdate(road_);
    ASSERT_EQ(CaRdBuildRoadData(), 1);
    CaBotsGetShared()->human.distance = 0.0f;
    CaBotMotionClearRespawnCounts();
  }
  void CloseToolkits() override {
    CaBotMotionSetSeenTest(nullptr);
    CaBotMotionSystemClose();
    CaRdFreeRoadData();
    CaRdSystemClose();
    if (road_) VxClumpDestroy(&road_);
    VxTableListDestroyAll();
  }
  // The fake boat on the road at (lateral, distance), facing along the road.
  std::unique_ptr<FakeBoat> OnRoad(float lateral, float distance) {
    auto f = std::make_unique<FakeBoat>();
    f->bot.roadPos.lateral = lateral;
    f->bot.roadPos.distance = distance;
    f->bot.roadPos.halfWidth = 1.0f;
    CaRdLocate(&f->bot.roadPos);
    CaRdGetFrame(&f->bot.roadPos, &f->bot.frame);
    f->matrix.pos = f->bot.frame.position;
    VxMatrixSetAt(&f->matrix, &f->bot.frame.forward);
    return f;
  }
  static void Face(FakeBoat* f, const VxVector& d) {
    f->matrix.up = {0.0f, 1.0f, 0.0f};
    VxMatrixSetAt(&f->matrix, &d);
  }
  VxClump* road_ = nullptr;
};

// The horizontal direction d turned by the angle about the up axis, with the sign chosen so
// that the signed angle from the result to d is +angle.
VxVector TurnedFrom(const VxVector& d, float angle) {
  for (float sign : {1.0f, -1.0f}) {
    const float c = std::cos(sign * angle), s = std::sin(sign * angle);
    VxVector f{c * d.x - s * d.z, 0.0f, s * d.x + c * d.z};
    if (std::fabs(VxVectorSignedAngle(&f, &d) - angle) < 1e-3f) return f;
  }
  ADD_FAILURE() << "no turn gives " << angle;
  return d;
}

VxVector Towards(const VxVector& from, const VxVector& to) {
  const float x = to.x - from.x, z = to.z - from.z, len = std::sqrt(x * x + z * z);
  return {x / len, 0.0f, z / len};
}

// Stuck, slow and far-behind boats over scripted frames of 1/8 s: the states after the last.
TEST_F(Motion, WatchdogOverScriptedFrames) {
  struct Case {
    const char* name;
    float speed;
    float humanAhead;  // the player's road distance minus the boat's
    int frames;
    uint32_t stuck, respawn;
    float gained = 100.0f;  // road distance won each frame
  };
  const Case cases[] = {
      // Below 3 units/s: slow after one frame, backing up once more than 1.5 s have passed...
      {"slow one frame", 2.0f, 0.0f, 1, 2, 2},
      {"slow 1.5 s", 2.0f, 0.0f, 13, 2, 2},
      {"slow past 1.5 s", 2.0f, 0.0f, 14, 3, 2},
      // ... backing up for 1 s, then moving again.
      {"backing up 1 s", 2.0f, 0.0f, 22, 3, 2},
      {"backing up past 1 s", 2.0f, 0.0f, 23, 1, 2},
      {"backwards fast", -5.0f, 0.0f, 2, 1, 2},
      // Below 10 units/s for 3 s asks for a respawn.
      {"slow for 3 s", 5.0f, 0.0f, 25, 1, 2},
      {"slow past 3 s", 5.0f, 0.0f, 26, 1, 3},
      {"moving", 50.0f, 0.0f, 40, 1, 1},
      // More than 400 behind the player: suspicious at once, a respawn the frame after.
      {"400 behind", 50.0f, 400.0f, 3, 1, 1},
      {"far behind one frame", 50.0f, 401.0f, 1, 1, 2},
      {"far behind", 50.0f, 401.0f, 2, 1, 3},
      // Less than 80 road units won in 8 s.
      {"little progress in 8 s", 50.0f, 0.0f, 64, 1, 1, 1.2f},
      {"little progress past 8 s", 50.0f, 0.0f, 65, 1, 3, 1.2f},
      {"progress past 8 s", 50.0f, 0.0f, 65, 1, 1, 1.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = OnRoad(0.0f, 1000.0f);
    f->bot.roadPos.speed = c.speed;
    CaBotMotionSetTimer(&f->boat, caMOTION_PROGRESS_MARK, 1000.0f);
    for (int i = 0; i < c.frames; ++i) {
      CaBotsGetShared()->human.distance = f->bot.roadPos.distance + c.humanAhead;
      CaBotWatchdog(&f->boat, &f->bot, 0.125f);
      f->bot.roadPos.distance += c.gained;
    }
    EXPECT_EQ(CaBotMotionWord(&f->boat, caMOTION_STUCK), c.stuck);
    EXPECT_EQ(CaBotMotionWord(&f->boat, caMOTION_RESPAWN), c.respawn);
  }
  // A bot not yet released is not watched.
  auto f = OnRoad(0.0f, 1000.0f);
  f->bot.released = 0;
  for (int i = 0; i < 40; ++i) CaBotWatchdog(&f->boat, &f->bot, 0.1f);
  EXPECT_EQ(CaBotMotionWord(&f->boat, caMOTION_STUCK), 1u);
  EXPECT_EQ(CaBotMotionWord(&f->boat, caMOTION_RESPAWN), 1u);
}

// A respawn wish waits for a moment the camera does not see the boat: seen, it is dropped;
// unseen, the boat is put back in the middle of the road facing along it at the boost's base
// speed, and the wish stays while the boat is still 300 or more behind the player.
TEST_F(Motion, RespawnWhenUnseenAndRepeatedWhileFarBehind) {
  static bool seen = false;
  CaBotMotionSetSeenTest([](const ZeBoatObject*) { return seen ? 1 : 0; });
  auto f = OnRoad(0.8f, 1200.0f);
  const float startY = f->matrix.pos.y + 3.0f;
  f->matrix.pos.y = startY;
  Face(f.get(), {1.0f, 0.0f, 0.0f});  // across the road
  f->boat.velocity = {3.0f, 1.0f, -2.0f};
  f->boat.angularVelocity = {0.2f, 0.3f, 0.1f};
  f->boat.yawSpin = 0.5f;
  CaBotMotionSetWord(&f->boat, caMOTION_RESPAWN, 3);
  seen = true;
  EXPECT_EQ(CaBotMotionRecover(&f->boat, &f->bot), 0);
  EXPECT_EQ(CaBotMotionWord(&f->boat, caMOTION_RESPAWN), 1u);
  EXPECT_EQ(CaBotMotionRespawnCount(&f->boat), 0u);
  EXPECT_FLOAT_EQ(f->boat.velocity.x, 3.0f);

  seen = false;
  struct Case {
    float humanAhead;
    uint32_t after;
  };
  for (const Case c : {Case{300.0f, 3}, Case{299.0f, 1}}) {
    SCOPED_TRACE(c.humanAhead);
    CaBotMotionClearRespawnCounts();
    CaBotMotionSetWord(&f->boat, caMOTION_RESPAWN, 3);
    CaBotsGetShared()->human.distance = f->bot.roadPos.distance + c.humanAhead;
    for (int frame = 0; frame < 3; ++frame) CaBotMotionRecover(&f->boat, &f->bot);
    EXPECT_EQ(CaBotMotionWord(&f->boat, caMOTION_RESPAWN), c.after);
    EXPECT_EQ(CaBotMotionRespawnCount(&f->boat), c.after == 3 ? 3u : 1u);
    CaRoadFrame want;
    CaRoadPos middle = f->bot.roadPos;
    middle.lateral = 0.0f;
    CaRdGetFrame(&middle, &want);
    EXPECT_FLOAT_EQ(f->bot.roadPos.lateral, 0.0f);
    EXPECT_NEAR(f->matrix.pos.x, want.position.x, 1e-4f);
    EXPECT_NEAR(f->matrix.pos.z, want.position.z, 1e-4f);
    EXPECT_FLOAT_EQ(f->matrix.pos.y, startY);  // the height stays
    EXPECT_NEAR(f->matrix.at.x, want.forward.x, 1e-4f);
    EXPECT_NEAR(f->matrix.at.z, want.forward.z, 1e-4f);
    EXPECT_NEAR(f->matrix.up.y, 1.0f, 1e-6f);
    EXPECT_NEAR(f->boat.velocity.x, 40.0f * want.forward.x, 1e-4f);
    EXPECT_NEAR(f->boat.velocity.z, 40.0f * want.forward.z, 1e-4f);
    EXPECT_EQ(f->boat.angularVelocity.x + f->boat.angularVelocity.y + f->boat.angularVelocity.z, 0.0f);
    EXPECT_EQ(f->boat.yawSpin, 0.0f);
    // The saved state is the new pose: the next physics step starts from it.
    EXPECT_FLOAT_EQ(f->boat.saved.pose.pos.x, f->matrix.pos.x);
    EXPECT_EQ(f->boat.saved.savedCarry, 0.0f);
  }
}

// The steering angle toward a lateral is soft within the road's angular half-width (a1^3 /
// 8 a2^2, so a2 / 8 at a1 = a2) and linear from |a1| = 2 a2 (a1 -+ a2), on both sides.
TEST_F(Motion, SteeringFollowsTheCubeLawThenTurnsLinear) {
  auto f = OnRoad(0.0f, 700.0f);
  f->bot.roadPos.speed = 50.0f;
  const float ahead = f->bot.roadPos.lapDistance + 50.0f * 0.6f;
  VxVector target, left, right;
  CaRdPointAt(0.0f, ahead, int32_t(f->bot.roadPos.dot), &target);
  CaRdPointAt(-1.0f, ahead, int32_t(f->bot.roadPos.dot), &left);
  CaRdPointAt(1.0f, ahead, int32_t(f->bot.roadPos.dot), &right);
  const VxVector pos = f->matrix.pos;
  const VxVector d = Towards(pos, target);
  const VxVector toRight = Towards(pos, right), toLeft = Towards(pos, left);
  for (float sign : {1.0f, -1.0f}) {
    SCOPED_TRACE(sign);
    const float a2 = std::fabs(VxVectorSignedAngle(&d, sign > 0 ? &toRight : &toLeft));
    ASSERT_GT(a2, 0.05f);
    struct Case {
      float a1;  // in units of a2
      float want;
    };
    for (const Case c : {Case{1.0f, 0.125f}, Case{0.5f, 0.125f / 8.0f}, Case{2.0f, 1.0f}, Case{3.0f, 2.0f}}) {
      Face(f.get(), TurnedFrom(d, sign * c.a1 * a2));
      EXPECT_NEAR(CaBotSteerAngle(&f->boat, &f->bot, 0.0f), sign * c.want * a2, 2e-4f) << c.a1;
    }
  }
  // Facing the target: no turn.
  Face(f.get(), d);
  EXPECT_NEAR(CaBotSteerAngle(&f->boat, &f->bot, 0.0f), 0.0f, 1e-5f);
}

// The rudder moves toward the wanted angle by at most limit x dt / 0.1 a frame; a boat backing
// up has it mirrored by the throttle and turned back by the next steering step.
TEST_F(Motion, RudderRateAndMirroredBackingUp) {
  auto f = OnRoad(0.0f, 700.0f);
  f->bot.roadPos.speed = 50.0f;
  f->bot.lateralTarget = 1.0f;
  VxVector target;
  CaRdPointAt(1.0f, f->bot.roadPos.lapDistance + 30.0f, int32_t(f->bot.roadPos.dot), &target);
  // Facing well away from the target: the wanted angle is the limit.
  Face(f.get(), TurnedFrom(Towards(f->matrix.pos, target), 0.6f));
  const float limit = ZeBoatRudderLimit(&f->boat);
  ASSERT_FLOAT_EQ(limit, 0.2f);
  EXPECT_EQ(CaBotSteer(&f->boat, &f->bot, 0.02f), 3);
  EXPECT_NEAR(f->boat.botRudderAngle, 0.04f, 1e-6f);
  EXPECT_TRUE(f->boat.controlLocks & 2u);
  for (int i = 0; i < 10; ++i) CaBotSteer(&f->boat, &f->bot, 0.02f);
  EXPECT_FLOAT_EQ(f->boat.botRudderAngle, limit);

  // Backing up (stuck): the throttle reverses and mirrors the rudder each frame, the steering
  // wants 0 and keeps the mode.
  CaBotMotionSetWord(&f->boat, caMOTION_STUCK, 3);
  f->bot.commandFlags = caMOVE_BY_SPEED_ERROR;
  f->bot.speedError = 5.0f;
  EXPECT_EQ(CaBotThrottle(&f->boat, &f->bot, 3), 2u);
  EXPECT_FLOAT_EQ(f->boat.botRudderAngle, -limit);
  EXPECT_EQ(CaBotMotionWord(&f->boat, caMOTION_FLIP), 1u);
  EXPECT_EQ(CaBotSteer(&f->boat, &f->bot, 0.02f), 3);
  // Turned back to +limit first, then toward 0.
  EXPECT_NEAR(f->boat.botRudderAngle, limit - 0.04f, 1e-6f);
  EXPECT_EQ(CaBotMotionWord(&f->boat, caMOTION_FLIP), 0u);
  EXPECT_EQ(CaBotThrottle(&f->boat, &f->bot, 3), 2u);
  EXPECT_NEAR(f->boat.botRudderAngle, -(limit - 0.04f), 1e-6f);
}

// The throttle's overrides, first match wins, then the speed error; and the boost per bit.
TEST_F(Motion, ThrottleOverridesInOrderAndTheBoost) {
  struct Case {
    const char* name;
    float speed;
    float speedError;
    uint32_t flags;
    int32_t mode;
    bool recentHit;
    float hitSpeed;
    float cap;
    uint32_t stuck;
    uint32_t want;
  };
  const uint32_t E = caMOVE_BY_SPEED_ERROR, F = caMOVE_FORWARD;
  const Case cases[] = {
      {"just hit, faster than then", 60.0f, 20.0f, E, 0, true, 50.0f, 2.0f, 1, 0},
      {"just hit, over the limit too", 320.0f, 20.0f, E, 0, true, 50.0f, 2.0f, 1, 0},
      {"just hit, slower than then", 40.0f, 20.0f, E, 0, true, 50.0f, 2.0f, 1, 1},
      {"hit 4 s ago", 60.0f, 20.0f, E, 0, false, 50.0f, 2.0f, 1, 1},
      {"over the speed limit", 301.0f, 20.0f, E, 0, false, 888.0f, 9.0f, 1, 2},
      {"over the cap", 87.0f, 20.0f, E, 0, false, 888.0f, 1.0f, 1, 2},
      // The default factor 2.0 brakes only above 620 km/h (172.2 units/s).
      {"below twice 310 km/h", 172.0f, 20.0f, E, 0, false, 888.0f, 2.0f, 1, 1},
      {"above twice 310 km/h", 172.3f, 20.0f, E, 0, false, 888.0f, 2.0f, 1, 2},
      {"backing up", 20.0f, 20.0f, E, 0, false, 888.0f, 2.0f, 3, 2},
      {"speed error at the brake", 50.0f, -15.0f, E, 3, false, 888.0f, 2.0f, 1, 2},
      {"small negative error, turning", 50.0f, -5.0f, E, 3, false, 888.0f, 2.0f, 1, 1},
      {"small negative error, straight", 50.0f, -5.0f, E, 0, false, 888.0f, 2.0f, 1, 0},
      {"forward only", 50.0f, -50.0f, F, 0, false, 888.0f, 2.0f, 1, 1},
      {"forward with the error", 50.0f, -50.0f, E | F, 0, false, 888.0f, 2.0f, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBoat f;
    f.bot.roadPos.speed = c.speed;
    f.bot.speedError = c.speedError;
    f.bot.commandFlags = c.flags;
    f.bot.collisionTime = c.recentHit ? ZeTimeGetTime() - 3999u : ZeTimeGetTime() - 4000u;
    f.bot.collisionSpeed = c.hitSpeed;
    f.bot.frame.speedCap = c.cap;
    CaBotMotionSetWord(&f.boat, caMOTION_STUCK, c.stuck);
    f.boat.botRudderAngle = 0.1f;
    EXPECT_EQ(CaBotThrottle(&f.boat, &f.bot, c.mode), c.want);
    EXPECT_EQ(f.boat.throttleState, c.want);
    EXPECT_FLOAT_EQ(f.boat.botRudderAngle, c.want == 2 ? -0.1f : 0.1f);
  }

  struct Boost {
    uint32_t flags;
    float speedTarget;
    float want;
  };
  const Boost boosts[] = {
      {caMOVE_CATCH_BOOST | caMOVE_FULL_BOOST, 100.0f, 0.3f},  // the catch factor
      {caMOVE_FULL_BOOST | caMOVE_BOOST_BY_TARGET, 0.0f, 1.0f},
      {caMOVE_BOOST_BY_TARGET, 40.0f, 0.0f},
      {caMOVE_BOOST_BY_TARGET, 45.0f, 0.25f},
      {caMOVE_BOOST_BY_TARGET, 70.0f, 1.0f},
  };
  for (const Boost& c : boosts) {
    FakeBoat f;
    f.bot.commandFlags = c.flags;
    f.bot.catchFactor = 0.3f;
    f.bot.speedTarget = c.speedTarget;
    EXPECT_FLOAT_EQ(CaBotBoost(&f.boat, &f.bot), c.want) << c.flags << " " << c.speedTarget;
    EXPECT_FLOAT_EQ(f.boat.turboBoost, c.want);
    EXPECT_TRUE(f.boat.controlLocks & 8u);
  }
}

// The behaviours' codes: the bits they set, the speed goals of a start run, the answers.
TEST_F(Motion, CommandsSetTheirBitsAndAnswers) {
  struct Case {
    uint32_t code;
    uint32_t inFormation;
    int handled;
    uint32_t answer;
    uint32_t flags;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {1, 0, 0, 0, 0},
      {2, 0, 1, 2, caMOVE_BY_SPEED_ERROR},
      {2, 1, 1, 2, caMOVE_BY_SPEED_ERROR | caMOVE_BOOST_BY_TARGET},
      {3, 0, 1, 2, caMOVE_FORWARD | caMOVE_BOOST_BY_TARGET},
      {4, 0, 1, 1, caMOVE_LATERAL_WISH},
      {5, 0, 1, 1, caMOVE_LATERAL_WISH},
      {6, 0, 1, 1, 0},
      {7, 0, 1, 1, 0},
      {8, 0, 1, 0, 0},
      {9, 0, 1, 1, caMOVE_FULL_BOOST},
      {10, 0, 1, 1, caMOVE_BOOST_BY_TARGET},
      {11, 0, 1, 1, caMOVE_CATCH_BOOST},
      {12, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CaBot bot{};
    bot.inFormation = c.inFormation;
    bot.speedGoal = 30.0f;
    uint32_t answer = 77;
    EXPECT_EQ(CaBotMotionCommand(c.code, &bot, &answer), c.handled);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(bot.commandFlags, c.flags);
    if (c.code == 2) {
      EXPECT_FLOAT_EQ(bot.speedTarget, c.inFormation ? 30.0f : 0.0f);
    }
    if (c.code == 3) {
      EXPECT_FLOAT_EQ(bot.speedTarget, 50.0f);  // max(30, base 40) + 10
      EXPECT_FLOAT_EQ(bot.speedError, 10.0f);
    }
  }
}

// After the physics the road position follows the real boat: lateral and road distance from
// the projection (the change added to the lap distance too), speeds along the boat's axes.
TEST_F(Motion, ReadBackPutsTheRealBoatOnTheRoad) {
  auto f = OnRoad(0.0f, 400.0f);
  auto moved = OnRoad(0.5f, 412.0f);
  const float lap = f->bot.roadPos.lapDistance;
  f->matrix.pos = moved->matrix.pos;
  f->matrix.pos.y = 1.5f;
  f->boat.velocity = {f->matrix.at.x * 30.0f + f->matrix.right.x * 4.0f, 0.0f,
                      f->matrix.at.z * 30.0f + f->matrix.right.z * 4.0f};
  f->bot.commandFlags = caMOVE_BY_SPEED_ERROR | caMOVE_LATERAL_WISH;
  CaBotMotionReadBack(&f->boat, &f->bot);
  EXPECT_NEAR(f->bot.roadPos.lateral, 0.5f, 2e-3f);
  EXPECT_NEAR(f->bot.roadPos.distance, 412.0f, 0.2f);
  EXPECT_NEAR(f->bot.roadPos.lapDistance - lap, f->bot.roadPos.distance - 400.0f, 1e-3f);
  EXPECT_NEAR(f->bot.roadPos.speed, 30.0f, 1e-2f);
  EXPECT_NEAR(f->bot.lateralSpeed, 4.0f, 1e-2f);
  EXPECT_FLOAT_EQ(f->bot.frame.position.y, 1.5f);
  // Without the driving bits the speeds stay as the bot core left them.
  f->bot.commandFlags = 0;
  f->bot.roadPos.speed = 7.0f;
  f->bot.lateralSpeed = 1.0f;
  CaBotMotionReadBack(&f->boat, &f->bot);
  EXPECT_FLOAT_EQ(f->bot.roadPos.speed, 7.0f);
  EXPECT_FLOAT_EQ(f->bot.lateralSpeed, 1.0f);
}

}  // namespace
