// The tuning harness's measurements: one boat made from the loaded "BoatModel" section,
// alone on the water, driven through the physics step with scripted controls.
#pragma once
#include <cmath>
#include <cstring>
#include <memory>

#include "game/race/boat/zeboat.h"
#include "game/race/boat/zehuman.h"
#include "game/race/boat/zephysics.h"

namespace boattune {

struct Figures {
  double draft, top, topTurbo, to100, radius100, radiusTop;
};

class Boat {
 public:
  Boat(bool computer, float frame) : frame_(frame) {
    b_ = std::make_unique<ZeBoatObject>();
    std::memset(b_.get(), 0, sizeof(ZeBoatObject));
    b_->matrix = &m_;
    b_->prevMatrix = &prev_;
    b_->startMatrix = &start_;
    b_->world.header.type = computer ? 0 : ZeHumanBoatObjectGetType();  // the class must be open
    ok_ = ZeBoatModelLoadParams(b_.get()) != 0;
    if (computer) {
      // The computer boat's reset fixes these six.
      b_->model.keelHeight = 0.06f;
      b_->model.keelDamp = 2.0f;
      b_->model.engineDist = 4.0f;
      b_->model.maxSpeed = 100.0f;
      b_->model.airLinearDamping = 0.7f;
      b_->maxRudderAngleDeg = 50.0f;
    }
    b_->invMass = b_->model.modelMass > 0.0f ? 1.0f / b_->model.modelMass : 0.0f;
    Rest();
  }
  bool Ok() const { return ok_; }

  void Rest() {
    ZeBoatObject* b = b_.get();
    VxMatrixSetIdentity(&m_);
    m_.pos = {0.0f, 0.0f, 0.0f};
    b->velocity = b->angularVelocity = {0, 0, 0};
    b->rudder = b->throttle = b->slide = b->botRudderAngle = 0.0f;
    b->steerState = b->throttleState = 0;
    b->controlLocks = 0;
    b->turboOn = 0;
    b->turboBoost = 0.0f;
    b->turboEnergy = b->turboEnergyMax = 3.0f;
    b->turboRecharge = 0.15f;
    b->submersion = 0.1f;
    b->yawSpin = 0.0f;
    ZeBoatSaveState(b, 0.0f);
    Run(20.0);  // settle
  }
  void Run(double seconds) {
    for (double t = 0.0; t < seconds; t += frame_) ZeBoatPhysicsStep(b_.get(), frame_);
  }
  // The throttle locked at the share of full thrust that holds the speed on a straight line
  // (the damping is linear in the speed).
  void Hold(double kmh, double topKmh) {
    b_->controlLocks |= 1u;
    b_->throttle = float(kmh / topKmh);
  }
  double Speed() const { return std::sqrt(double(b_->velocity.x) * b_->velocity.x + double(b_->velocity.z) * b_->velocity.z); }
  void Full(bool turbo) {
    b_->throttleState = 1;
    if (turbo) {
      b_->turboEnergy = b_->turboEnergyMax = 1e9f;
      b_->turboOn = 1;
    }
  }
  void Steer() {
    b_->steerState = 2;
    b_->botRudderAngle = -1.0f;  // a computer boat's full angle, clamped to the limit
  }

  double Draft() const {
    double lowest = 1e9;
    for (int i = 0; i < b_->model.numberOfBuoys; ++i)
      lowest = std::fmin(lowest, double(b_->model.buoys[i].world.y) - b_->model.buoys[i].radius);
    return -lowest;
  }
  // The radius of the circle through three points of the path, 0.5 s apart, once turning.
  double Radius() {
    Steer();
    Run(1.5);
    double x[3], z[3];
    for (int i = 0; i < 3; ++i) {
      x[i] = m_.pos.x;
      z[i] = m_.pos.z;
      Run(0.5);
    }
    const double a = std::hypot(x[1] - x[0], z[1] - z[0]), bb = std::hypot(x[2] - x[1], z[2] - z[1]),
                 c = std::hypot(x[2] - x[0], z[2] - z[0]);
    const double area2 = std::fabs((x[1] - x[0]) * (z[2] - z[0]) - (x[2] - x[0]) * (z[1] - z[0]));
    return area2 > 1e-9 ? a * bb * c / (2.0 * area2) : INFINITY;
  }

  Figures Measure() {
    Figures f{};
    f.draft = Draft();
    Full(false);
    double t = 0.0;
    f.to100 = -1.0;
    while (t < 60.0) {
      Run(frame_);
      t += frame_;
      if (f.to100 < 0.0 && Speed() * 3.6 >= 100.0) f.to100 = t;
    }
    f.top = Speed() * 3.6;
    f.radiusTop = Radius();
    Rest();
    Full(true);
    Run(60.0);
    f.topTurbo = Speed() * 3.6;
    Rest();
    Full(false);
    for (t = 0.0; t < 60.0 && Speed() * 3.6 < 100.0; t += frame_) Run(frame_);
    Hold(100.0, f.top);
    f.radius100 = Radius();
    return f;
  }

 private:
  std::unique_ptr<ZeBoatObject> b_;
  VxMatrix m_{}, prev_{}, start_{};
  float frame_;
  bool ok_ = false;
};

}  // namespace boattune
