/*
 * Steers a boat towards a point by choosing keys once a frame. ZeAutopilotKeys reads the pose,
 * speed and target and passes them to ZeAutopilotDecide, which works only from that input and the
 * stuck watch in g. The watch lasts from frame to frame, so direct calls of ZeAutopilotDecide
 * advance it too; ZeAutopilotReset clears it and keeps the switch.
 */
#include "game/race/zeautopilot.h"

#include <cmath>

#include "game/race/boat/zeboat.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/course/zegates.h"
#include "game/shell/zegame.h"
#include "game/shell/zetime.h"
#include "platform/keys.h"

namespace {

constexpr float kDeadBandDeg = 3.0f;
constexpr float kStuckSpeed = 3.0f;   // units a second
constexpr uint32_t kStuckMs = 1000;   // that slow for this long: back up
constexpr uint32_t kBackUpMs = 1000;  // for this long
constexpr float kDegPerRad = 57.29578f;

struct Pilot {
  bool on = false;
  bool slow = false;
  uint32_t slowSince = 0;
  bool backing = false;
  uint32_t backingSince = 0;
};
Pilot g;

}  // namespace

void ZeAutopilotSetOn(int on) {
  g = Pilot{};
  g.on = on != 0;
}
int ZeAutopilotIsOn() { return g.on ? 1 : 0; }

void ZeAutopilotReset() {
  const bool on = g.on;
  g = Pilot{};
  g.on = on;
}

void ZeAutopilotDecide(const ZeAutopilotInput& in, std::vector<uint8_t>* keys) {
  keys->clear();
  // Angle from the boat's heading to the target, flattened; positive to the boat's right
  // (right-handed with y up: seen from above, x runs right and z towards the viewer).
  const float dx = in.targetX - in.posX, dz = in.targetZ - in.posZ;
  const float cross = in.forwardX * dz - in.forwardZ * dx;
  const float dot = in.forwardX * dx + in.forwardZ * dz;
  // With heading (0, -1) and a target one unit right and one ahead, cross is 1 and dot is 1, so
  // the angle is 45: right. Only their ratio counts, so a pitched boat's shorter flattened heading
  // gives the same angle.
  const float angle = std::atan2(cross, dot) * kDegPerRad;
  const bool right = angle > kDeadBandDeg, left = angle < -kDeadBandDeg;

  // A boat that stays stuck alternates: slow from 5000, it backs at 6000, and at 7000 drives ahead
  // with a new watch from that moment, so it backs again at 8000. The unsigned differences stay
  // right when now wraps.
  if (g.backing && in.now - g.backingSince >= kBackUpMs) {
    g.backing = false;
    g.slow = false;
  }
  if (!g.backing) {
    if (in.speed < kStuckSpeed) {
      if (!g.slow) {
        g.slow = true;
        g.slowSince = in.now;
      } else if (in.now - g.slowSince >= kStuckMs) {
        g.backing = true;
        g.backingSince = in.now;
      }
    } else {
      g.slow = false;
    }
  }
  if (g.backing) {
    // Reversing turns the bow the other way round: steer to the other side.
    keys->push_back(plat::key::Down);
    if (right) keys->push_back(plat::key::Left);
    if (left) keys->push_back(plat::key::Right);
    return;
  }
  keys->push_back(plat::key::Up);
  if (left) keys->push_back(plat::key::Left);
  if (right) keys->push_back(plat::key::Right);
  if (in.turboEnergyMax > 0.0f && in.turboEnergy > 0.5f * in.turboEnergyMax)
    keys->push_back(plat::key::Space);
}

void ZeAutopilotKeys(std::vector<uint8_t>* keys) {
  // Cleared before the tests, so every early return means no key held.
  keys->clear();
  if (!g.on || ZeGameGetState() != ZE_GAME_STATE_NORMAL) return;
  auto* b = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  if (!b || !b->matrix) return;
  ZeAutopilotInput in{};
  in.forwardX = b->matrix->at.x;
  in.forwardZ = b->matrix->at.z;
  in.posX = b->matrix->pos.x;
  in.posZ = b->matrix->pos.z;
  if (ZeGatesIsActive() && b->currentGate) {
    const ZeGate* gate = static_cast<const ZeGate*>(b->currentGate);
    in.targetX = 0.5f * (gate->leftBuoy.x + gate->rightBuoy.x);
    in.targetZ = 0.5f * (gate->leftBuoy.z + gate->rightBuoy.z);
  } else if (const VxWayPoint* w = b->currentWayPoint) {
    // Aims one way point ahead; at the end of the chain the current one serves.
    const VxWayPoint* next = w->next ? w->next : w;
    in.targetX = next->position.x;
    in.targetZ = next->position.z;
  } else {
    return;
  }
  in.speed = std::sqrt(b->velocity.x * b->velocity.x + b->velocity.z * b->velocity.z);
  in.turboEnergy = b->turboEnergy;
  in.turboEnergyMax = b->turboEnergyMax;
  in.now = ZeTimeGetTime();
  ZeAutopilotDecide(in, keys);

}
