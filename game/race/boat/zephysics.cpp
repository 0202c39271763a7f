/*
 * Advances a boat through a frame in sub-steps of fixed length and shows it at the exact frame
 * time. ZeBoatPhysicsStep restores the state saved after the last whole sub-step, runs the whole
 * sub-steps that fit, saves again with the left-over time, then runs one part step of that length
 * for display. The next frame restores over that part step and integrates its time afresh. A pose
 * or velocity set from outside therefore lasts only if stateSaveRequest is set or ZeBoatSaveState
 * is called before the next step.
 */
#include "game/race/boat/zephysics.h"

#include <cmath>

#include "game/race/boat/zeboat.h"
#include "game/race/boat/zecollide.h"
#include "game/race/boat/zeforce.h"
#include "game/race/boat/zehuman.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/water/zebtold.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "game/shell/zesetup.h"

namespace {

float Length(const VxVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The controls the display sub-step advances: put back after it, so the next frame does
// not advance them a second time.
struct DisplayControls {
  float slide, turboEnergy, turboBoost;
  uint32_t turboOn;
};

}  // namespace

int ZeBoatSaveState(ZeBoatObject* b, float carry) {
  ZeBoatSavedState& s = b->saved;
  s.velocity = b->velocity;
  s.angularVelocity = b->angularVelocity;
  s.pose = *b->matrix;
  s.savedCarry = carry;
  s.rudder = b->rudder;
  s.throttle = b->throttle;
  s.yawSpin = b->yawSpin;
  s.submersion = b->submersion;
  s.bigWaveHeight = b->bigWaveHeight;
  b->stateSaveRequest = 0;
  return 1;
}

int ZeBoatRestoreState(ZeBoatObject* b, float* carry) {
  const ZeBoatSavedState& s = b->saved;
  b->velocity = s.velocity;
  b->angularVelocity = s.angularVelocity;
  *b->matrix = s.pose;
  b->matrix->changed = 1;
  b->rudder = s.rudder;
  b->throttle = s.throttle;
  b->yawSpin = s.yawSpin;
  b->submersion = s.submersion;
  b->bigWaveHeight = s.bigWaveHeight;
  if (carry) *carry = s.savedCarry;
  return 1;
}

int ZeBoatClearControls(VxObject* object) {
  auto* b = reinterpret_cast<ZeBoatObject*>(object);
  if (!b) return 0;
  b->steerState = 0;
  b->throttleState = 0;
  b->throttle = 0.0f;
  return 1;
}

int ZeBoatPhysicsStep(ZeBoatObject* b, float dt) {
  *b->prevMatrix = *b->matrix;
  b->prevMatrix->changed = 1;
  ZeHumanBoatControl(b);
  if (b->stateSaveRequest) ZeBoatSaveState(b, 0.0f);
  ZeBoatCollisionSaveStart(b);
  float carry = 0.0f;
  ZeBoatRestoreState(b, &carry);
  const float h = std::fabs(b->bigWaveHeight) <= 0.001f ? zeBOAT_SUB_STEP : zeBOAT_FINE_SUB_STEP;
  const float t = carry + dt;
  // With a carry of 0.005, dt 0.033 and h 0.02, t is 0.038: one whole step runs and r = 0.018 is
  // carried into the next frame.
  const int n = static_cast<int>(t / h);
  for (int i = 0; i < n; ++i) {
    ZeBoatSubStep(b, h);
    ZeBToldStep(b, h);
  }
  float r = t - static_cast<float>(n) * h;
  // Rounding in t / h can leave r a hair below zero.
  if (r < 0.0f) r = 0.0f;
  ZeBoatSaveState(b, r);
  const DisplayControls kept{b->slide, b->turboEnergy, b->turboBoost, b->turboOn};
  // The part step runs again from the saved state next frame: it neither splashes nor takes
  // the landing away from the whole steps that run it again.
  const uint32_t airborne = b->airborne;
  ZeBoatSetPartStep(true);
  ZeBoatSubStep(b, r);
  ZeBoatSetPartStep(false);
  b->airborne = airborne;
  // The wake keeps no saved state: it goes on with the whole steps only, or it would live
  // the left-over time again next frame.
  b->slide = kept.slide;
  b->turboEnergy = kept.turboEnergy;
  b->turboBoost = kept.turboBoost;
  b->turboOn = kept.turboOn;
  // After a hit the pose, part step included, becomes the new saved state; the carry is 0 because
  // its time is already in that pose.
  if (ZeBoatCollisionMove(b, t) == 1) {
    b->throttle = 0.0f;
    ZeBoatSaveState(b, 0.0f);
  }
  if (VxClump* moved = b->riderClump ? b->riderClump : b->world.clump) VxClumpMarkMoved(moved);
  return 1;
}

void ZeBoatSubStep(ZeBoatObject* b, float h) {
  // The forces are worked out with the boat lowered by assimetryPar; the height goes back before
  // the pose moves, so the offset does not build up.
  b->matrix->pos.y -= b->model.assimetryPar;
  ZeBoatIntegrate(b, h);
  b->matrix->pos.y += b->model.assimetryPar;
  ZeBoatIntegratePose(b, h);
}

void ZeBoatSubStepEntry(ZeBoatObject* b, float h) { ZeBoatSubStep(b, h); }

// Each lock bit freezes its group as it stands: 2 the rudder and slide, 1 the throttle, 8 the
// turbo.
void ZeBoatIntegrateControls(ZeBoatObject* b, float h) {
  const ZeBoatModelParams& m = b->model;
  const uint32_t controls = ZeGameGetControls();
  const bool analogue = controls == 1 || controls == 2;
  const float limit = analogue ? std::fabs(b->axisSteer) : 1.0f;
  const float gain = analogue ? 1.5f : 1.0f;
  if (!(b->controlLocks & 2u)) {
    if (b->steerState == 1) {
      // turnRate applies from centre outwards, turnRestore while the rudder is still on the other
      // side. The limit acts at once: with the rudder at -0.8 and the stick eased to -0.3, it
      // jumps to -0.3.
      const float rate = b->rudder <= 0.0f ? gain * m.turnRate * h : m.turnRestore * h;
      b->rudder = std::fmax(b->rudder - rate, -limit);
      // A slide to the other side is dropped to zero first, so it builds afresh from there.
      b->slide = std::fmax(std::fmin(b->slide, 0.0f) - h * m.slidingRate, -1.0f);
    } else if (b->steerState == 2) {
      const float rate = b->rudder >= 0.0f ? gain * m.turnRate * h : m.turnRestore * h;
      b->rudder = std::fmin(b->rudder + rate, limit);
      b->slide = std::fmin(std::fmax(b->slide, 0.0f) + h * m.slidingRate, 1.0f);
    } else {
      const float step = m.turnRestore * h;
      if (b->rudder > 0.0f)
        b->rudder = std::fmax(b->rudder - step, 0.0f);
      else if (b->rudder < 0.0f)
        b->rudder = std::fmin(b->rudder + step, 0.0f);
      b->slide = 0.0f;
    }
  }
  if (!(b->controlLocks & 1u)) {
    if (b->throttleState == 0)
      b->throttle = 0.0f;
    else if (b->throttleState == 1)
      b->throttle = std::fmin(b->throttle + h * m.thrustRate, 1.0f);
    else if (b->throttleState == 2)
      b->throttle = std::fmax(b->throttle - h * m.backRate, -0.5f);
  }
  if (!(b->controlLocks & 8u)) {
    if (b->turboOn) {
      // Energy is measured in seconds of turbo: 3 units last 3 s.
      b->turboEnergy -= h;
      if (b->turboEnergy > 0.0f) {
        b->turboBoost = 0.5f;
        if (ZePlayerGetObject(0) == &b->world.header) ZeBoatSoundTurboPlay(b);
      } else {
        b->turboBoost = 0.0f;
        b->turboEnergy = std::fmax(b->turboEnergy, 0.0f);
        b->turboOn = 0;
      }
    } else {
      b->turboBoost = 0.0f;
      b->turboEnergy = std::fmin(b->turboEnergy + h * b->turboRecharge, b->turboEnergyMax);
    }
  }
}

// A faster boat gets less rudder. With maxRudderAngleDeg 30, speed 150 gives atan(5400 / 31500),
// about 0.17 rad, while speed 60 gives 0.64, cut to 0.2. The early return keeps the divisor from
// zero.
float ZeBoatRudderLimit(const ZeBoatObject* b) {
  const float s = b->horizontalSpeed;
  if (s <= 1.0f) return 0.2f;
  const float a = std::atan(b->maxRudderAngleDeg * 180.0f / ((60.0f + s) * s));
  return a > 0.2f ? 0.2f : a;
}

int ZeBoatThrustDirection(ZeBoatObject* b, VxVector* out) {
  const float limit = ZeBoatRudderLimit(b);
  float a;
  if (ZeBoatObjectIsHuman(b)) {
    a = limit * b->rudder;
  } else {
    a = -b->botRudderAngle;
    if (a > limit) a = limit;
    if (a < -limit) a = -limit;
  }
  VxMatrix m;
  VxMatrixSetIdentity(&m);
  const VxVector up{0.0f, 1.0f, 0.0f};
  VxMatrixRotate(&m, &up, a, 0);
  *out = m.at;
  return 1;
}

void ZeBoatIntegratePose(ZeBoatObject* b, float h) {
  VxMatrix* m = b->matrix;
  // Taken before the rotations and written after them, so whatever they do to the translation is
  // lost.
  const VxVector p{m->pos.x + h * b->velocity.x, m->pos.y + h * b->velocity.y, m->pos.z + h * b->velocity.z};
  const float w = Length(b->angularVelocity);
  if (w > 0.01f) VxMatrixRotate(m, &b->angularVelocity, w * h, 2);
  if (std::fabs(b->yawSpin) > 0.001f) {
    const VxVector up{0.0f, 1.0f, 0.0f};
    VxMatrixRotate(m, &up, b->yawSpin * h, 2);
    // The spin halves each second whatever the step: fifty steps of 0.02 multiply to 0.5.
    b->yawSpin *= std::pow(0.5f, h);
  }
  m->pos = p;
  m->changed = 1;
}
