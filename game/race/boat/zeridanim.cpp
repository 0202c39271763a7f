// The rider's procedural pose, worked out in the rider's space: a record's rider-space matrix
// is its modelling matrix times its parent's.
#include <cmath>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxbounds.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zeengrot.h"
#include "game/race/boat/zephysics.h"
#include "game/race/boat/zerider.h"

namespace {

constexpr float kLowSpeed = 288.0f;
constexpr float kElbowBlendLimit = 0.34906587f;  // 20 degrees
constexpr float kElbowBlendScale = 2.8647888f;   // 1 / 20 degrees

using Rotate = int (*)(VxMatrix*, float, int32_t);
constexpr Rotate kTurns[3] = {VxMatrixRotateX, VxMatrixRotateZ, VxMatrixRotateY};

VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VxVector Add(const VxVector& a, const VxVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VxVector Scale(const VxVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VxVector Cross(const VxVector& a, const VxVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A heading folded into (-pi, pi].
float Signed(float heading) { return heading > vxPI ? heading - vxTWO_PI : heading; }

void UpdateSpace(ZeRiderFrame* f) {
  VxMatrix space;
  VxMatrixMultiply(f->model, f->parentSpace, &space);
  f->riderSpace = space;
}

void RestPose(ZeRiderFrame* f) {
  *f->model = f->rest;
  f->model->changed = 1;
  UpdateSpace(f);
}

VxMatrix Inverse(const VxMatrix& m) {
  VxMatrix out;
  VxMatrixSetIdentity(&out);
  VxMatrixInvert(&m, &out);
  return out;
}

void Hips(ZeBoatObject* b, ZeRiderBlock* r, const float* p, float dt) {
  ZeRiderFrame& hips = r->frames[zeRIDER_HIPS];
  float& pitch = hips.angles[0];
  float& roll = hips.angles[1];
  float& yaw = hips.angles[2];
  const VxVector delta = Sub(b->prevLocalVelocity, b->localVelocity);
  const VxMatrix& root = r->frames[zeRIDER_ROOT].riderSpace;
  const float du = Dot(delta, root.up);
  const float da = Dot(delta, root.at);
  const float rollTarget = b->steerInput == -1 ? p[20] : (b->steerInput == 1 ? p[21] : 0.0f);
  // Roll: a downward push deepens the current lean; a spring pulls to the target.
  float rate = 0.0f;
  r->verticalAccumulator += du;
  const float decayBase = dt + p[6];
  const float decay = decayBase != 0.0f ? p[6] / decayBase : 0.0f;
  r->verticalAccumulator *= decay * decay;
  const float push = p[4] * r->verticalAccumulator;
  if (push < 0.0f) rate = roll <= 0.0f ? push : -push;
  rate -= (roll - rollTarget) * p[13] * dt;
  if (rate < p[11] || rate > p[12]) rate = 0.0f;
  roll = Clamp(roll + rate, p[11], p[12]);
  r->hipRollRate = rate;
  // Pitch: the velocity change tips the hips; the lower limit grows with the roll.
  const float lean = p[12] != 0.0f ? std::fabs(roll) / p[12] : 0.0f;
  float q = p[1] * da + p[2] * du;
  const float lower = p[10] * lean + p[7];
  float pitchTarget = p[23] + lower;
  if (b->throttleInput == 1)
    pitchTarget += p[18] * (1.0f - lean);
  else if (b->throttleInput == -1)
    pitchTarget += p[19] * (1.0f - lean);
  q -= (pitch - pitchTarget) * p[9] * dt;
  if (std::fabs(q) > p[22]) q = 0.0f;
  pitch += q;
  if (pitch > p[8]) pitch = p[8];
  if (pitch < lower) pitch = lower;
  r->hipPitchRate = q;
  *hips.model = hips.rest;
  VxMatrixRotateX(hips.model, pitch + hips.angles[3], vxCOMBINE_PRE);
  VxMatrixRotateZ(hips.model, roll, vxCOMBINE_PRE);
  UpdateSpace(&hips);
  // Yaw: towards the handle, within its limits.
  const VxVector d = Sub(r->frames[zeRIDER_STWHEEL].riderSpace.pos, hips.riderSpace.pos);
  const VxVector flat{Dot(d, hips.riderSpace.right), 0.0f, Dot(d, hips.riderSpace.at)};
  const float yawTarget = Clamp(Signed(VxVectorHeadingXZ(&flat)), p[14], p[15]);
  const float yawRate = -(yaw - yawTarget) * p[16];
  float step = dt * yawRate;
  if (step < p[14] || step > p[15]) step = 0.0f;
  yaw = Clamp(yaw + step, p[14], p[15]);
  r->hipYawRate = yawRate;
  VxMatrixRotateY(hips.model, yaw, vxCOMBINE_PRE);
  UpdateSpace(&hips);
}

void Head(ZeRiderBlock* r, const float* p) {
  ZeRiderFrame& head = r->frames[zeRIDER_HEAD];
  VxMatrix space;
  VxMatrixMultiply(&head.rest, head.parentSpace, &space);
  VxMatrixRotateY(&space, p[17] * r->frames[zeRIDER_HIPS].angles[2], vxCOMBINE_PRE);
  // Level again: the look's pitch taken out.
  const VxVector look{space.at.y, 0.0f, space.at.z};
  VxMatrixRotateX(&space, VxVectorHeadingXZ(&look), vxCOMBINE_PRE);
  head.riderSpace = space;
  const VxMatrix invParent = Inverse(*head.parentSpace);
  VxMatrixMultiply(&space, &invParent, head.model);
  head.model->changed = 1;
}

// The record turned so that its child's rest offset points at the target (both in its rest
// space), for a bone of the given length.
void Aim(ZeRiderFrame* f, const VxVector& child, const VxVector& target, float length) {
  const float inv = length != 0.0f ? 1.0f / length : 0.0f;
  const VxVector x = Cross(Scale(child, inv), Scale(target, inv));
  const float sq = Dot(x, x);
  if (!(sq >= 1e-6f) || !std::isfinite(sq)) {
    *f->model = f->rest;
    f->model->changed = 1;
    return;
  }
  const float len = std::sqrt(sq);
  const float theta = std::asin(len < 1.0f ? len : 1.0f);
  const float s = std::sin(theta * 0.5f) / len;
  const VxQuat q{-s * x.x, -s * x.y, -s * x.z, std::cos(theta * 0.5f)};
  VxMatrix turn;
  VxMatrixSetIdentity(&turn);
  VxQuaternionToMatrix(&q, &turn);
  turn.pos = {0, 0, 0};
  VxMatrixMultiply(&turn, &f->rest, f->model);
  f->model->changed = 1;
}

struct ArmRecords {
  uint32_t upper, fore, hand;
  float upperLength, foreLength;
  const VxMatrix* handToHandle;
  bool mirrored;
};

void Arm(ZeRiderBlock* r, const ArmRecords& arm, float steer) {
  ZeRiderFrame& upper = r->frames[arm.upper];
  ZeRiderFrame& fore = r->frames[arm.fore];
  ZeRiderFrame& hand = r->frames[arm.hand];
  const ZeRiderFrame& body = r->frames[zeRIDER_BODY];
  const VxVector handle = r->frames[zeRIDER_STWHEEL].riderSpace.pos;
  VxMatrixMultiply(arm.handToHandle, &r->frames[zeRIDER_STWHEEL].riderSpace, &hand.riderSpace);
  VxVector shoulder;
  VxTransformPoint(&upper.rest.pos, &body.riderSpace, &shoulder);
  const VxVector grip = hand.riderSpace.pos;
  // The elbow lies on the circle where the two bones can meet (a grip out of reach gives a
  // circle of radius 0 at the upper arm's length towards it).
  VxVector centre, normal;
  float radius = 0.0f;
  VxSpheresIntersect(&shoulder, arm.upperLength, &grip, arm.foreLength, &centre, &normal, &radius);
  if (arm.mirrored) normal = Scale(normal, -1.0f);
  const VxVector upAxis{0, 1, 0};
  VxVector outward = Cross(upAxis, normal);
  VxVectorNormalize(&outward, &outward);
  const VxVector q1 = Add(centre, Scale(outward, radius));
  VxVector away = Sub(centre, handle);
  away = Sub(away, Scale(normal, Dot(away, normal)));
  if (Dot(away, away) < 1e-6f)
    away = outward;
  else
    VxVectorNormalize(&away, &away);
  const VxVector q2 = Add(centre, Scale(away, radius));
  const float a = Clamp(steer, -kElbowBlendLimit, 0.0f);
  const float t = (a + kElbowBlendLimit) * kElbowBlendScale;
  const VxVector elbow = Add(Scale(q1, t), Scale(q2, 1.0f - t));
  // Upper arm: the elbow in its rest space.
  VxVector local;
  VxTransformPoint(&elbow, &r->invBody, &local);
  VxTransformPointInPlace(&local, &upper.invRest);
  Aim(&upper, fore.rest.pos, local, arm.upperLength);
  VxMatrixMultiply(upper.model, &body.riderSpace, &upper.riderSpace);
  // Forearm: the grip in its rest space.
  const VxMatrix invUpper = Inverse(upper.riderSpace);
  VxTransformPoint(&grip, &invUpper, &local);
  VxTransformPointInPlace(&local, &fore.invRest);
  Aim(&fore, hand.rest.pos, local, arm.foreLength);
  VxMatrixMultiply(fore.model, &upper.riderSpace, &fore.riderSpace);
  // Hand: held at the grip's orientation, on the forearm's end.
  const VxMatrix invFore = Inverse(fore.riderSpace);
  VxMatrixMultiply(&hand.riderSpace, &invFore, hand.model);
  hand.model->pos = hand.rest.pos;
  hand.model->changed = 1;
}

}  // namespace

void ZeRiderTurnFrame(ZeRiderFrame* f, uint32_t axis, float value) {
  if (!f || axis > 2) return;
  *f->model = f->rest;
  f->model->changed = 1;
  const float angle = ZeRiderGetParams()[0] * value;
  f->angles[axis] = angle;
  kTurns[axis](f->model, angle, vxCOMBINE_PRE);
  UpdateSpace(f);
}

int ZeRiderAnimUpdate(ZeBoatObject* b, float dt) {
  if (!b) return 0;
  ZeRiderBlock* r = &b->rider;
  if (!r->frames[zeRIDER_STWHEEL].model) return 0;  // no rider on this boat
  const float* p = ZeRiderGetParams();
  // Steering value: at low speed the handle turns further for the same engine angle.
  const float limit = ZeBoatRudderLimit(b);
  float gain = limit > 0.0f ? 0.18f / limit : 0.0f;
  const float hs = b->horizontalSpeed;
  if (hs < kLowSpeed) gain += (kLowSpeed - hs) * 0.5f / kLowSpeed;
  const float steer = ZeEngineRotationGetAngle(b) * gain;
  ZeRiderTurnFrame(&r->frames[zeRIDER_STWHEEL], 1, steer);
  for (uint32_t i : {zeRIDER_ROOT, zeRIDER_B_LEGS, zeRIDER_T_LEGS}) RestPose(&r->frames[i]);
  Hips(b, r, p, dt);
  RestPose(&r->frames[zeRIDER_BODY]);
  r->invBody = Inverse(r->frames[zeRIDER_BODY].riderSpace);
  RestPose(&r->frames[zeRIDER_NECK]);
  Head(r, p);
  Arm(r, {zeRIDER_L_ARM, zeRIDER_L_PREARM, zeRIDER_L_FIST, r->leftUpperArm, r->leftForeArm,
          &r->leftHandToHandle, false},
      steer);
  Arm(r, {zeRIDER_R_ARM, zeRIDER_R_PREARM, zeRIDER_R_FIST, r->rightUpperArm, r->rightForeArm,
          &r->rightHandToHandle, true},
      -steer);
  return 1;
}
