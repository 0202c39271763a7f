// The rider's pose over a frame: the handle's turn with the low-speed term, the hips' sprung
// roll and pitch and where they settle, both hands on their grips and the elbows between
// their two circle points, and an arm stretched towards a grip out of reach.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/vxbounds.h"
#include "game/race/boat/zephysics.h"
#include "engine/core/vxtable.h"
#include "tests/race/boat_fixture.h"
#include "tools/datakit/racewriters.h"

namespace {

float Distance(const VxVector& a, const VxVector& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

bool Finite(const VxMatrix& m) {
  for (const VxVector* v : {&m.right, &m.up, &m.at, &m.pos})
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return false;
  return true;
}

class RiderAnim : public racetest::Boats {
 protected:
  void SetUp() override {
    Boats::SetUp();
    boat_ = CreatePlayer();
    ASSERT_NE(boat_, nullptr);
    p_ = ZeRiderGetParams();
  }
  // The engine angle that gives the steering value at the boat's speed.
  void Steer(float value) {
    float gain = 0.18f / ZeBoatRudderLimit(boat_);
    if (boat_->horizontalSpeed < 288.0f) gain += (288.0f - boat_->horizontalSpeed) * 0.5f / 288.0f;
    boat_->engine.angle = value / gain;
  }
  ZeRiderFrame& F(uint32_t i) { return boat_->rider.frames[i]; }
  // Where the hand really sits: its modelling matrix on the forearm.
  VxVector Hand(uint32_t hand, uint32_t fore) {
    VxMatrix m;
    VxMatrixMultiply(F(hand).model, &F(fore).riderSpace, &m);
    return m.pos;
  }
  ZeBoatObject* boat_ = nullptr;
  const float* p_ = nullptr;
};

TEST_F(RiderAnim, TheHandleTurnsFurtherAtLowSpeed) {
  struct Case {
    float speed, lowSpeedTerm;
  } const cases[] = {{0.0f, 0.5f}, {144.0f, 0.25f}, {288.0f, 0.0f}, {400.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    boat_->horizontalSpeed = c.speed;
    boat_->engine.angle = 0.1f;
    ASSERT_EQ(ZeRiderAnimUpdate(boat_, 0.02f), 1);
    const float gain = 0.18f / ZeBoatRudderLimit(boat_) + c.lowSpeedTerm;
    EXPECT_NEAR(F(zeRIDER_STWHEEL).angles[1], p_[0] * 0.1f * gain, 1e-6f);
    // The handle turns about its own z axis.
    VxMatrix want = F(zeRIDER_STWHEEL).rest;
    VxMatrixRotateZ(&want, p_[0] * 0.1f * gain, vxCOMBINE_PRE);
    EXPECT_NEAR(F(zeRIDER_STWHEEL).model->right.x, want.right.x, 1e-6f);
    EXPECT_NEAR(F(zeRIDER_STWHEEL).model->right.y, want.right.y, 1e-6f);
  }
}

TEST_F(RiderAnim, HandsHoldTheirGripsWithTheElbowsBetweenTheirCirclePoints) {
  // The demo arms are nearly straight at rest, and the demo's pitch limit leans the hips back
  // out of their reach: here the hips lean a little forward instead.
  VxTableListDestroyAll();
  // The handle turns a quarter of the steering value, so that its grips stay within reach too.
  LoadTable("rider.csv", racetest::WithRow(racetest::WithRow(datakit::RiderCsv(), "p7", "0.05"), "p0", "0.25"));
  ASSERT_EQ(ZeRiderParamsLoad(boat_), 1);
  ZeRiderAnimStart(boat_, &boat_->rider, &boat_->rider);
  boat_->horizontalSpeed = 100.0f;
  for (int i = 0; i < 50; ++i) ZeRiderAnimUpdate(boat_, 0.02f);
  // Left arm takes the value, the right its mirror: t = 1 at 0 or more, 0 at -0.35 or less.
  struct Case {
    float steer, leftT, rightT;
  } const cases[] = {{0.0f, 1.0f, 1.0f},   {0.4f, 1.0f, 0.0f},          {-0.4f, 0.0f, 1.0f},
                     {-0.35f, 0.0f, 1.0f}, {-0.17453293f, 0.5f, 1.0f}, {0.1f, 1.0f, 0.7135f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steer);
    Steer(c.steer);
    ASSERT_EQ(ZeRiderAnimUpdate(boat_, 0.02f), 1);
    const struct {
      uint32_t upper, fore, hand;
      float upperLength, foreLength, t, sign;
    } arms[2] = {{zeRIDER_L_ARM, zeRIDER_L_PREARM, zeRIDER_L_FIST, boat_->rider.leftUpperArm,
                  boat_->rider.leftForeArm, c.leftT, 1.0f},
                 {zeRIDER_R_ARM, zeRIDER_R_PREARM, zeRIDER_R_FIST, boat_->rider.rightUpperArm,
                  boat_->rider.rightForeArm, c.rightT, -1.0f}};
    for (const auto& a : arms) {
      SCOPED_TRACE(kZeRiderFrameNames[a.upper]);
      const VxVector grip = F(a.hand).riderSpace.pos;
      // The elbow from the shoulder and the grip, as the circle of the two bones gives it.
      VxVector shoulder;
      VxTransformPoint(&F(a.upper).rest.pos, &F(zeRIDER_BODY).riderSpace, &shoulder);
      VxVector m, n;
      float rho = 0;
      VxSpheresIntersect(&shoulder, a.upperLength, &grip, a.foreLength, &m, &n, &rho);
      n = {n.x * a.sign, n.y * a.sign, n.z * a.sign};
      VxVector q1{n.z, 0.0f, -n.x};  // (0, 1, 0) x n
      VxVectorNormalize(&q1, &q1);
      const VxVector handle = F(zeRIDER_STWHEEL).riderSpace.pos;
      VxVector away{m.x - handle.x, m.y - handle.y, m.z - handle.z};
      const float along = away.x * n.x + away.y * n.y + away.z * n.z;
      away = {away.x - along * n.x, away.y - along * n.y, away.z - along * n.z};
      VxVectorNormalize(&away, &away);
      const float t = a.t;
      const VxVector blend{m.x + rho * (t * q1.x + (1 - t) * away.x),
                           m.y + rho * (t * q1.y + (1 - t) * away.y),
                           m.z + rho * (t * q1.z + (1 - t) * away.z)};
      // The upper arm points at the blend; a blend off the circle leaves the hand short.
      VxVector towards{blend.x - shoulder.x, blend.y - shoulder.y, blend.z - shoulder.z};
      VxVectorNormalize(&towards, &towards);
      const VxVector elbow{shoulder.x + a.upperLength * towards.x, shoulder.y + a.upperLength * towards.y,
                           shoulder.z + a.upperLength * towards.z};
      const VxVector e = F(a.fore).riderSpace.pos;
      ASSERT_GT(rho, 0.05f) << "the grip lies within reach";
      EXPECT_NEAR(Distance(shoulder, e), a.upperLength, 1e-4f);
      if (t == 0.0f || t == 1.0f) {
        EXPECT_LT(Distance(e, elbow), 1e-3f);
        EXPECT_LT(Distance(Hand(a.hand, a.fore), grip), 1e-3f);
      } else {
        // Between the two: the aim falls a little short of a target inside the circle.
        const VxVector ends[2] = {
            {m.x + rho * q1.x, m.y + rho * q1.y, m.z + rho * q1.z},
            {m.x + rho * away.x, m.y + rho * away.y, m.z + rho * away.z}};
        EXPECT_LT(Distance(e, elbow), 0.25f * Distance(ends[0], ends[1]));
        EXPECT_LT(Distance(e, elbow), Distance(e, ends[0]));
        EXPECT_LT(Distance(e, elbow), Distance(e, ends[1]));
      }
    }
  }
}

TEST_F(RiderAnim, AGripOutOfReachStretchesTheArm) {
  // The demo's own hips lean back a few centimetres out of reach; a handle far ahead is far
  // out of it.
  for (float ahead : {0.0f, 5.0f}) {
  SCOPED_TRACE(ahead);
  F(zeRIDER_STWHEEL).rest.pos.z += ahead;
  for (int i = 0; i < 50; ++i) ASSERT_EQ(ZeRiderAnimUpdate(boat_, 0.02f), 1);
  for (uint32_t i = 0; i < zeRIDER_FRAMES; ++i) EXPECT_TRUE(Finite(*F(i).model)) << kZeRiderFrameNames[i];
  for (uint32_t upper : {zeRIDER_L_ARM, zeRIDER_R_ARM}) {
    const uint32_t fore = upper + 1, hand = upper + 2;
    VxVector shoulder;
    VxTransformPoint(&F(upper).rest.pos, &F(zeRIDER_BODY).riderSpace, &shoulder);
    const VxVector grip = F(hand).riderSpace.pos;
    const VxVector elbow = F(fore).riderSpace.pos;
    const float length = upper == zeRIDER_L_ARM ? boat_->rider.leftUpperArm : boat_->rider.rightUpperArm;
    EXPECT_NEAR(Distance(shoulder, elbow), length, 1e-3f);
    // The elbow on the line towards the grip.
    const float all = Distance(shoulder, grip);
    EXPECT_NEAR(Distance(shoulder, elbow) + Distance(elbow, grip), all, 1e-3f);
    EXPECT_GT(all, length + (upper == zeRIDER_L_ARM ? boat_->rider.leftForeArm : boat_->rider.rightForeArm));
  }
  }
}

TEST_F(RiderAnim, TheHipsRollWithinTheirLimitsAndSettleWithoutInput) {
  ZeRiderBlock& r = boat_->rider;
  float& roll = F(zeRIDER_HIPS).angles[1];
  // A frame without velocity change: only the spring moves the roll.
  struct Case {
    float roll, accumulator;
    int32_t steer;
    float rollAfter;
  } const cases[] = {
      // A step beyond the limits is dropped: the roll stays.
      {0.0f, -50.0f, 0, 0.0f},
      // The spring towards the steering target, one step.
      {0.0f, 0.0f, -1, 0.0f + (0.2f - 0.0f) * 8.0f * 0.02f},
      // A step within the limits that carries the roll past one: clamped.
      {0.29f, -5.0f, 0, 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.roll << " " << c.accumulator);
    roll = c.roll;
    r.verticalAccumulator = c.accumulator;
    boat_->steerInput = c.steer;
    boat_->localVelocity = boat_->prevLocalVelocity = {0, 0, 0};
    ZeRiderAnimUpdate(boat_, 0.02f);
    EXPECT_NEAR(roll, c.rollAfter, 1e-5f);
    EXPECT_GE(roll, p_[11]);
    EXPECT_LE(roll, p_[12]);
  }
  // No input: roll 0, pitch at its lower limit plus the offset.
  boat_->steerInput = boat_->throttleInput = 0;
  roll = 0.25f;
  F(zeRIDER_HIPS).angles[0] = 0.3f;
  r.verticalAccumulator = 0;
  for (int i = 0; i < 500; ++i) ZeRiderAnimUpdate(boat_, 0.02f);
  EXPECT_NEAR(roll, 0.0f, 1e-4f);
  EXPECT_NEAR(F(zeRIDER_HIPS).angles[0], p_[23] + p_[7], 1e-4f);
  // The hips' pose is that pitch and roll on the rest pose, then the yaw.
  VxMatrix want = F(zeRIDER_HIPS).rest;
  VxMatrixRotateX(&want, F(zeRIDER_HIPS).angles[0], vxCOMBINE_PRE);
  VxMatrixRotateZ(&want, roll, vxCOMBINE_PRE);
  VxMatrixRotateY(&want, F(zeRIDER_HIPS).angles[2], vxCOMBINE_PRE);
  EXPECT_NEAR(F(zeRIDER_HIPS).model->up.y, want.up.y, 1e-5f);
  EXPECT_NEAR(F(zeRIDER_HIPS).model->at.y, want.at.y, 1e-5f);
  // The head looks level again though the hips pitch: its own pitch is taken out.
  EXPECT_LT(std::fabs(F(zeRIDER_HEAD).riderSpace.at.y), 1e-3f);
  EXPECT_GT(std::fabs(F(zeRIDER_BODY).riderSpace.at.y), 0.2f);
  // Steering and throttle pull the hips to their targets.
  boat_->steerInput = 1;
  boat_->throttleInput = 1;
  for (int i = 0; i < 500; ++i) ZeRiderAnimUpdate(boat_, 0.02f);
  EXPECT_NEAR(roll, p_[21], 1e-4f);
  const float lean = std::fabs(p_[21]) / p_[12];
  EXPECT_NEAR(F(zeRIDER_HIPS).angles[0], p_[23] + p_[10] * lean + p_[7] + p_[18] * (1 - lean), 1e-4f);
  for (uint32_t i = 0; i < zeRIDER_FRAMES; ++i) EXPECT_TRUE(Finite(*F(i).model)) << kZeRiderFrameNames[i];
}

}  // namespace
