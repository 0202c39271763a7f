/*
 * Advances a boat's velocity and spin by one sub-step. ZeBoatIntegrate sums weight, buoyancy, keel
 * drag, thrust and a righting torque, lets ZeBoatHullImpulse change the velocities directly where
 * the hull strikes the water, and then applies the sums; the pose is read here but not written.
 * Splash, spray and slide sound are set off on the way. Several tests need values of the previous
 * sub-step, such as submersion and bigWaveHeight, so the places where these are stored matter.
 */
#include "game/race/boat/zeforce.h"

#include <cmath>

#include "engine/runtime/sound/vxllsound.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zephysics.h"
#include "game/race/water/zewater.h"
#include "game/race/water/zewbig.h"
#include "game/shell/zegame.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"

namespace {

uint32_t gSlideSoundEnabled = 0;
uint32_t gLastSlideSound = 0;
// Tells "not played yet" from a sound played at time 0, so the first slide need not wait out the
// gap.
bool gSlidePlayed = false;
bool gPartStep = false;

VxVector Add(const VxVector& a, const VxVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VxVector Scale(const VxVector& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VxVector Cross(const VxVector& a, const VxVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const VxVector& v) { return std::sqrt(Dot(v, v)); }

// The horizontal heading and side of the pose; a boat pointing straight up or down keeps
// those of its last sub-step, so keel and limiter never turn vertical.
void HeadingAndSide(ZeBoatObject* b, VxVector* heading, VxVector* side) {
  const VxVector& a = b->matrix->at;
  const float len = std::sqrt(a.x * a.x + a.z * a.z);
  if (len > 1e-6f) {
    // The side is the heading turned a quarter about the vertical: heading (0, 0, 1) gives side
    // (1, 0, 0).
    b->heading = {a.x / len, 0.0f, a.z / len};
    b->side = {a.z / len, 0.0f, -a.x / len};
  } else if (Dot(b->heading, b->heading) == 0.0f) {
    b->heading = {0.0f, 0.0f, 1.0f};
    b->side = {1.0f, 0.0f, 0.0f};
  }
  *heading = b->heading;
  *side = b->side;
}

void PlaySplash(ZeBoatObject* b, bool player, const VxVector& p, float hs) {
  const float maxSpeed = b->model.maxSpeed;
  float volume = ((hs - 7.5f) / maxSpeed) * 1.4f;
  // Taken before the distance lowers the volume, so the pitch depends on speed alone: at 32.5 with
  // a top speed of 50 the volume is 0.7 and the frequency factor 1.14.
  const float frequency = (volume - 0.5f) * 0.7f + 1.0f;
  float pan = 0.0f;
  if (!player) {
    VxVector listener{}, front{}, top{};
    VxLLSndListenerGetPosition(&listener);
    VxLLSndListenerGetOrientation(&front, &top);
    const VxVector rel = Sub(p, listener);
    // Unchanged at a distance of 20, half at 135, nothing at 250.
    volume *= 1.0f - (Length(rel) - 20.0f) / (250.0f - 20.0f);
    // What remains of the offset across the view direction sets the pan, negative on the side that
    // top x front points to.
    const VxVector o = Sub(rel, Scale(front, Dot(rel, front)));
    pan = Length(o) / 150.0f;
    if (Dot(o, Cross(top, front)) >= 0.0f) pan = -pan;
  }
  ZeSoundParams params{};
  params.flags = zeSOUND_VOLUME | zeSOUND_FREQUENCY | zeSOUND_PAN;
  params.volume = volume;
  params.frequency = frequency;
  params.pan = pan;
  ZeSoundPlayVariantAt("splash", 2, &params);
}

}  // namespace

void ZeBoatSetPartStep(bool part) { gPartStep = part; }

uint32_t ZeBoatSlideSoundEnabled() { return gSlideSoundEnabled; }
void ZeBoatSlideSoundReset() {
  gSlideSoundEnabled = 0;
  gLastSlideSound = 0;
  gSlidePlayed = false;
}

float ZeBoatSprayLead(int32_t index) {
  // The near view of the targeted camera mode leads by 8 once the game camera reports it.
  static const float kLead[4] = {4.0f, 2.0f, 4.0f, -1.0f};
  return index >= 0 && index < 4 ? kLead[index] : 0.0f;
}

// Takes the share 1 - e of the approach speed out of a hull point, split between push and spin by
// its lever. r and u are the point's lever and velocity, kind its buoy index. Slopes beyond about
// 26 degrees and points moving away from the water are left alone.
int ZeBoatHullImpulse(ZeBoatObject* b, int32_t kind, const VxVector* normal, const VxVector* r,
                      const VxVector* u) {
  VxVector a = b->matrix->at;
  if (kind == 1 || kind == 3) a = Scale(a, -1.0f);
  VxVector n{};
  VxVectorNormalize(normal, &n);
  if (n.y < 0.9f) return 1;
  float vn = Dot(n, *u);
  if (vn > 0.0f) return 1;
  vn = std::fmax(vn, -4.0f);
  // Grip falls with speed along the axis: e is 1 at rest, 0 at 50 and -0.6 at 80, before the
  // floors below. At e = 1 the impulse vanishes.
  float e = std::fmin(1.0f - 0.02f * std::fabs(Dot(a, *u)), 1.0f);
  static const float kBound[4] = {-0.05f, -0.05f, -0.6f, -0.05f};
  if (std::fabs(b->bigWaveHeight) >= 0.001f) {
    e = std::fmax(e, 0.75f);
  } else {
    vn = std::fmax(vn, -1.0f);
    e = std::fmax(e, kBound[kind & 3]);
  }
  const float ra = Dot(a, *r);
  const float rn = Dot(n, *r);
  // With rn = 0 the point's push along the normal shrinks by hitMoi / (ra * ra + hitMoi); the rest
  // goes into spin.
  const float j = (e - 1.0f) * ra * vn / (rn * rn + ra * ra + b->model.hitMoi);
  b->velocity = Add(b->velocity, Add(Scale(a, j * rn), Scale(n, -(j * ra) - (1.0f - e) * vn)));
  b->angularVelocity = Add(b->angularVelocity, Scale(Cross(a, n), j));
  if (kind == 2 && std::fabs(j) > 0.15f) gSlideSoundEnabled = 1;
  return 1;
}

int ZeBoatIntegrate(ZeBoatObject* b, float h) {
  const ZeBoatModelParams& m = b->model;
  VxMatrix* pose = b->matrix;
  const VxVector p = pose->pos;
  const bool player = ZeBoatObjectIsHuman(b) != 0;
  ZeBoatIntegrateControls(b, h);
  VxVector thrustDir{};
  ZeBoatThrustDirection(b, &thrustDir);
  VxTransformVectorInPlace(&thrustDir, pose);
  VxVector heading{}, side{};
  HeadingAndSide(b, &heading, &side);
  const VxVector R = pose->right, U = pose->up, A = pose->at;
  const bool upright = U.y > 0.0f;

  // Powers of h make the fading independent of the step length: after one second 0.5% of the climb
  // is left, however finely it was cut. submersion is still the previous sub-step's.
  if ((b->stateSaveRequest || b->submersion < 0.0001f) && b->velocity.y > 0.0f)
    b->velocity.y *= std::pow(0.005f, h);
  if (b->submersion > 0.0001f) {
    const float k = std::pow(0.9f, h);
    b->angularVelocity = Scale(b->angularVelocity, k);
    b->velocity = Scale(b->velocity, k);
  }
  // Copies for the force sums; the hull impulses further down change the boat's own values, not
  // these.
  const VxVector v = b->velocity;
  const VxVector w = b->angularVelocity;
  const float hs = std::sqrt(v.x * v.x + v.z * v.z);
  b->horizontalSpeed = hs;

  VxVector F{0.0f, -m.gravity * m.modelMass, 0.0f};
  VxVector M{0.0f, 0.0f, 0.0f};
  float sum = 0.0f;
  const int32_t count = m.numberOfBuoys < 0 ? 0 : (m.numberOfBuoys > 4 ? 4 : m.numberOfBuoys);
  VxVector lever[zeBOAT_BUOYS]{}, pointVel[zeBOAT_BUOYS]{}, normal[zeBOAT_BUOYS]{};
  float imm[zeBOAT_BUOYS]{};
  for (int32_t i = 0; i < count; ++i) {
    ZeBoatBuoy& buoy = b->model.buoys[i];
    buoy.world = buoy.local;
    VxTransformPointInPlace(&buoy.world, pose);
    lever[i] = Sub(buoy.world, p);
    pointVel[i] = Add(v, Cross(w, lever[i]));
    float hw = 0.0f;
    normal[i] = {0.0f, 1.0f, 0.0f};
    ZeWaterGetHeight(&buoy.world, &hw, &normal[i]);
    // 0 when the buoy just touches the water, 1 with its centre at the surface, 2 when it is
    // under. A radius of 0.5 with the centre 0.25 down gives 1.5.
    float s = (buoy.radius - buoy.world.y + hw) / buoy.radius;
    s = s < 0.0f ? 0.0f : (s > 2.0f ? 2.0f : s);
    imm[i] = s;
    // Overwritten for each buoy, so the last one decides; the engine sound reads it to tell water
    // from air.
    b->waterClearance = (buoy.world.y - buoy.radius) - hw;
    sum += s;
    float e = 0.0f;
    const float d = -pointVel[i].y;
    // Extra lift only while sinking, growing with the square of the sink speed up to waterDamp.
    if (d > 0.0f && s > 0.01f) e = std::fmin(d * d * m.waterRightDamp, m.waterDamp);
    const float f = (s + e) * buoy.upForce;
    F.y += f;
    M = Add(M, Cross(lever[i], {0.0f, f, 0.0f}));
  }
  const float mean = count > 0 ? sum / static_cast<float>(count) : 0.0f;
  if (mean > 0.001f) b->stateSaveRequest = 0;

  if (count > 1 && imm[1] > 0.0f) {
    // Two points, ahead and behind, so that the sideways drag resists yaw as well as drift.
    for (float kz : {2.0f, -2.0f}) {
      VxVector k{0.0f, m.keelHeight, kz};
      VxTransformPointInPlace(&k, pose);
      const VxVector r = Sub(k, p);
      const VxVector u = Add(v, Cross(w, r));
      const float q = Dot(u, side) * m.keelDamp * m.modelMass * -0.5f;
      F = Add(F, Scale(side, q));
      M = Add(M, Cross(r, Scale(side, q)));
      const float lim = m.maxSpeed * m.airLinearDamping;
      float sp = Dot(u, heading);
      if (sp > lim) {
        sp = std::fmin(sp, m.maxSpeed);
        // Drag rises with the square between lim and the top speed: with 40 and 50, a speed of 45
        // gives x = 0.5 and a force of 0.75 at this point.
        const float x = 1.0f - (m.maxSpeed - sp) / (m.maxSpeed - lim);
        F = Add(F, Scale(heading, -3.0f * x * x));
      }
    }
    if (!(A.y < 0.0f && hs > 20.0f)) {
      const float t = (b->turboBoost + 1.0f) * m.thrustForce * b->throttle;
      const VxVector force = Scale(thrustDir, t);
      F = Add(F, force);
      VxVector rt = Scale(heading, -m.engineDist);
      // A lower point of push lifts the bow harder, and the player's turbo lowers it further.
      if (Dot(thrustDir, heading) > 0.0f) rt.y = -m.engineDepth - (player ? 0.35f * b->turboBoost : 0.0f);
      M = Add(M, Cross(rt, force));
    }
    // Turns the higher side down, with a torque of 8 * |R.y| that stops growing at 5.6.
    const float sigma = R.y > 0.0f ? 1.0f : -1.0f;
    const float mr = std::fmin(std::fabs(R.y), 0.7f);
    M = Add(M, Scale(A, -(sigma * mr * 8.0f)));
  }

  if (b->submersion == 0.0f && b->velocity.y < 0.0f) b->airborne = 1;
  if (b->airborne && mean > 0.3f) {
    if (b->velocity.y < -3.0f && ZeGameGetState() == ZE_GAME_STATE_NORMAL && !gPartStep) PlaySplash(b, player, p, hs);
    b->airborne = 0;
  }
  // Stored only now: the airborne test above had to see the previous sub-step's value.
  b->submersion = mean;

  if (upright && count == 4) {
    float size = b->spraySizeIdle, interval = 0.0f;
    if (imm[0] > 0.8f) {
      // All three impulses use point velocities sampled in the buoy loop, so none sees the change
      // made by the one before.
      ZeBoatHullImpulse(b, 0, &normal[0], &lever[0], &pointVel[0]);
      size = b->spraySizeBow;
      interval = b->sprayIntervalBow;
    }
    if (imm[2] > 0.35f) ZeBoatHullImpulse(b, 2, &normal[2], &lever[2], &pointVel[2]);
    if (imm[3] > 1.8f) {
      if (pointVel[3].y < -1.0f) ZeBoatHullImpulse(b, 3, &normal[3], &lever[3], &pointVel[3]);
      size = b->spraySizeStern;
      interval = b->sprayIntervalStern;
    }
    // The spray keeps no saved state either: the part step, run again from the saved state
    // next frame, leaves it to the whole steps.
    if (!gPartStep) {
      // outOfWater makes this fire once per landing, not on every step in the water.
      if (mean > 0.0f && b->outOfWater) {
        b->landingSprayTime = b->landingSprayDuration;
        ZeSprayArm(&b->spray);
        b->outOfWater = 0;
      } else if (mean <= 0.0f) {
        ZeSprayDisarm(&b->spray);
        b->outOfWater = 1;
      }
      if (b->landingSprayTime > 0.0f) {
        if (player || !ZeBoatSprayAtLandingSize(nullptr)) {
          size = b->spraySizeLanding;
          interval = b->sprayIntervalLanding;
        }
        b->landingSprayTime -= h;
      }
      const ZeSprayInput input{h, interval, Add(p, Scale(heading, ZeBoatSprayLead(0))), pointVel[0], hs, size};
      ZeSprayUpdate(&b->spray, &input);
    }
  }

  if (player && gSlideSoundEnabled && upright && count > 0 && imm[0] > 0.0f && hs > 50.0f) {
    const uint32_t now = ZeTimeGetTime();
    // Unsigned subtraction survives the clock wrapping: from 4294967000 to 500 it still gives 796.
    const bool gate = !gSlidePlayed || now - gLastSlideSound >= 750u;
    const bool wave = std::fabs(b->bigWaveHeight) > 0.001f;
    // Off the big waves the bow must be low enough, with a limit that rises with speed: 0.04 at
    // 50, 0.08 at 75.
    if (gate && (wave || (pointVel[0].y < 0.0f && A.y < ((hs - 50.0f) * 0.04f + 1.0f) * 0.04f))) {
      ZeSoundParams params{};
      params.flags = zeSOUND_VOLUME;
      params.volume = (hs / m.maxSpeed) * 0.5f + 0.45f;
      if (ZeSoundPlayVariantAt("boat slide", 2, &params)) {
        gLastSlideSound = now;
        gSlidePlayed = true;
      }
    }
  }

  const VxVector wave = count > 2 ? b->model.buoys[2].world : p;
  // Read after its uses above, so impulses and slide sound work with the height from the previous
  // sub-step.
  b->bigWaveHeight = ZeBigWavesGetHeight(&wave);

  b->velocity = Add(b->velocity, Scale(F, h * b->invMass));

  VxVector& wv = b->angularVelocity;
  const float P = Dot(side, wv);
  // Brakes only pitching that leads away from the band 0.07 to 0.15: rising further when high,
  // dropping further when low.
  if ((A.y > 0.15f && P < 0.0f) || (A.y < 0.07f && P > 0.0f)) {
    // At a tilt of 0.02 k is 0.4; from 1/30 on it sits at the floor, which over a step of 0.02
    // keeps about 72% of the pitch rate.
    const float k = std::fmax(1.0f - 30.0f * std::fabs(A.y), 1e-7f);
    wv = Add(wv, Scale(side, std::pow(k, h) * P - P));
  }
  float wr = Dot(R, wv), wu = Dot(U, wv), wa = Dot(A, wv);
  if (mean > 0.001f && std::fabs(b->slide) > 0.9f) wu *= std::pow(0.9f, h);
  wa *= std::pow(m.waterAtDamp, h);
  const float tr = Dot(R, M), tu = Dot(U, M), ta = Dot(A, M);
  const float ix = m.moi[0], iy = m.moi[1], iz = m.moi[2];
  // Euler's equations in the body axes. All three lines use the old rates, so none may be written
  // back before the last is computed.
  const float nr = wr + h * (tr - (iz - iy) * wa * wu) / ix;
  const float nu = wu + h * (tu - (ix - iz) * wa * wr) / iy;
  const float na = wa + h * (ta - (iy - ix) * wu * wr) / iz;
  wv = Add(Add(Scale(R, nr), Scale(U, nu)), Scale(A, na));
  return 1;
}
