/*
 * Carries out one frame of driving for a computer boat. Motion commands leave flag bits and speed
 * goals in the bot block; the step reads those flags and turns them into boost, rudder and
 * throttle, then runs the physics and projects the new pose back onto the road position. Two small
 * state machines kept in the boat's motion words judge the speed and distance left by the previous
 * read-back, so a change of state takes effect on the controls of the same frame. Steering has to
 * run before the throttle, which uses the steering mode and may mirror the rudder. Parameters, the
 * seen test and the respawn counters are shared by the boats through one file-wide block.
 */
#include "game/race/bots/cabotmotion.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxbounds.h"
#include "engine/graphics/vxcamera.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zephysics.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/card.h"
#include "game/race/camera/zegamecamera.h"
#include "game/shell/zetime.h"

namespace {

constexpr float kLongestFrame = 0.5f;
// The rudder may cross its whole range in this time.
constexpr float kRudderTime = 0.1f;
constexpr float kStuckTime = 1.5f;
constexpr float kBackUpTime = 1.0f;
constexpr float kSlowTime = 3.0f;
constexpr float kProgressTime = 8.0f;
constexpr uint32_t kCollisionMemoryMs = 4000;
constexpr float kObstacleLookAhead = 0.7f;
constexpr float kSeenHalfBox = 2.0f;
// Mask over bits 8 to 11, which holds the three boost flags; the throttle mask below holds
// caMOVE_BY_SPEED_ERROR and caMOVE_FORWARD. A new flag must fall inside the right mask, or
// CaBotMotionStep will not run the matching control for it.
constexpr uint32_t kBoostBits = 0xF00;
constexpr uint32_t kThrottleBits = 0xF;
constexpr uint32_t kRudderLock = 1u << 1;
constexpr uint32_t kTurboLock = 1u << 3;
constexpr uint32_t kCounted = 8;

struct {
  bool open = false;
  CaBotMotionParams params{};
  // While null, CaBotIsSeen asks the game camera; a function set here replaces the camera test
  // entirely.
  int (*seen)(const ZeBoatObject*) = nullptr;
  const ZeBoatObject* counted[kCounted] = {};
  uint32_t respawns[kCounted] = {};
} g;

// Unit direction in the ground plane, with y dropped: (3, 4) gives (0.6, 0, 0.8). The negated
// comparison also catches NaN, so a zero-length or non-finite input yields the fallback instead of
// a division by zero.
VxVector Horizontal(float x, float z, const VxVector& fallback) {
  const float len = std::sqrt(x * x + z * z);
  if (!(len > 1e-6f) || !std::isfinite(len)) return fallback;
  return {x / len, 0.0f, z / len};
}

float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Slots fill from the front without gaps, so the first empty one proves the boat is new and is
// claimed for it. Once eight boats are held, a ninth is silently left out.
void CountRespawn(const ZeBoatObject* boat) {
  for (uint32_t i = 0; i < kCounted; ++i)
    if (g.counted[i] == boat || !g.counted[i]) {
      g.counted[i] = boat;
      ++g.respawns[i];
      return;
    }
}

bool BoxSeen(const VxFrustum* frustum, const VxVector& p) {
  VxBBox box;
  box.max = {p.x + kSeenHalfBox, p.y + kSeenHalfBox, p.z + kSeenHalfBox};
  box.min = {p.x - kSeenHalfBox, p.y - kSeenHalfBox, p.z - kSeenHalfBox};
  return VxFrustumTestBox(frustum, &box) != 0;
}

}  // namespace

int CaBotMotionSystemOpen() {
  g.open = true;
  return 1;
}
int CaBotMotionSystemClose() {
  g.open = false;
  return 1;
}

// The block is copied, so the caller may pass a local; later edits to the tuning rows do not reach
// the driving layer until this is called again.
int CaBotMotionSetParams(const CaBotMotionParams* params) {
  if (!params) return 0;
  g.params = *params;
  return 1;
}
const CaBotMotionParams* CaBotMotionGetParams() { return &g.params; }

uint32_t CaBotMotionWord(const ZeBoatObject* b, uint32_t word) { return b->botMotion[word]; }
// Copies the bits instead of converting the number: the words are integers, and a plain conversion
// would turn 1.5 s into 1. The word index is not range-checked here or in the other accessors.
float CaBotMotionTimer(const ZeBoatObject* b, uint32_t word) {
  float v;
  std::memcpy(&v, &b->botMotion[word], sizeof v);
  return v;
}
void CaBotMotionSetWord(ZeBoatObject* b, uint32_t word, uint32_t value) { b->botMotion[word] = value; }
void CaBotMotionSetTimer(ZeBoatObject* b, uint32_t word, float value) {
  std::memcpy(&b->botMotion[word], &value, sizeof value);
}

int CaBotMotionReset(ZeBoatObject* b) {
  if (!b) return 0;
  CaBotMotionSetWord(b, caMOTION_STUCK, 1);
  CaBotMotionSetTimer(b, caMOTION_STUCK_TIMER, 0.0f);
  CaBotMotionSetWord(b, caMOTION_RESPAWN, 1);
  CaBotMotionSetTimer(b, caMOTION_RESPAWN_TIMER, 0.0f);
  CaBotMotionSetTimer(b, caMOTION_PROGRESS_TIMER, 0.0f);
  CaBotMotionSetTimer(b, caMOTION_PROGRESS_MARK, 0.0f);
  CaBotMotionSetWord(b, caMOTION_FLIP, 0);
  return 1;
}

// Translates a behaviour's command into flag bits, which are only added here, so several commands
// in one step combine. Codes 2 and 3 answer 2, code 8 and unhandled codes answer 0, and the other
// handled codes answer 1. The answer does not depend on the bot, so a null bot still gets it, with
// nothing driven.
int CaBotMotionCommand(uint32_t code, CaBot* bot, uint32_t* answer) {
  const bool handled = code >= 2 && code <= 11;
  uint32_t a = !handled || code == 8 ? 0 : code <= caCMD_START_RUN ? 2 : 1;
  if (handled && bot) {
    switch (code) {
      case caCMD_SPEED_ERROR:
        // In formation the boost follows the speed goal as well, so the throttle works from the
        // speed error while CaBotBoost works from speedTarget.
        if (bot->inFormation) {
          bot->commandFlags |= caMOVE_BOOST_BY_TARGET;
          bot->speedTarget = bot->speedGoal;
        }
        bot->commandFlags |= caMOVE_BY_SPEED_ERROR;
        break;
      case caCMD_START_RUN:
        bot->commandFlags |= caMOVE_BOOST_BY_TARGET | caMOVE_FORWARD;
        // The target ends at least 10 above the speed at which boost begins, so CaBotBoost gives a
        // boost above zero even when the speed goal is low.
        bot->speedTarget = std::fmax(bot->speedGoal, g.params.boostBaseSpeed) + 10.0f;
        bot->speedError = 10.0f;
        break;
      case 4:
      case 5:
        bot->commandFlags |= caMOVE_LATERAL_WISH;
        break;
      case 9:
        bot->commandFlags |= caMOVE_FULL_BOOST;
        break;
      case 10:
        bot->commandFlags |= caMOVE_BOOST_BY_TARGET;
        break;
      case 11:
        bot->commandFlags |= caMOVE_CATCH_BOOST;
        break;
      default:  // 6, 7 and 8 drive nothing
        break;
    }
  }
  if (answer) *answer = a;
  return handled ? 1 : 0;
}

// Aims at a point ahead on the road at lateral s and answers a signed angle, damped near the
// wanted heading. The damping is scaled by a2, the angle between that point and the road edge on
// the side of the turn.
float CaBotSteerAngle(const ZeBoatObject* b, const CaBot* bot, float s) {
  if (!b || !b->matrix || !bot) return 0.0f;
  // The look-ahead grows with speed; taking minSpeed as the least value keeps the aim point in
  // front of a boat that is standing or moving backwards.
  float lookAhead = std::fmax(bot->roadPos.speed, g.params.minSpeed) * g.params.lookAheadTime * bot->frame.lookAhead;
  if (bot->obstacleAhead) lookAhead *= kObstacleLookAhead;
  const float ahead = bot->roadPos.lapDistance + lookAhead;
  const int32_t hint = int32_t(bot->roadPos.dot);
  const VxVector& pos = b->matrix->pos;
  const VxVector forward = Horizontal(b->matrix->at.x, b->matrix->at.z, {0.0f, 0.0f, 1.0f});
  // Starting from the boat's own position means that if no road point is written, the direction
  // falls back to the boat's heading and the angle becomes 0.
  VxVector p = pos;
  CaRdPointAt(s, ahead, hint, &p);
  const VxVector d = Horizontal(p.x - pos.x, p.z - pos.z, forward);
  const float a1 = VxVectorSignedAngle(&forward, &d);
  float edge = a1 <= 0.0f ? -1.0f : 1.0f;
  // With the edge set to s both aim points coincide and a2 is 0, so the damping below drops out
  // and the full angle a1 is returned for dodging the obstacle.
  if (bot->obstacleAhead && ((a1 <= 0.0f && s >= bot->bandHigh) || (a1 > 0.0f && s < bot->bandHigh))) edge = s;
  VxVector p2 = pos;
  CaRdPointAt(edge, ahead, hint, &p2);
  const VxVector d2 = Horizontal(p2.x - pos.x, p2.z - pos.z, d);
  const float a2 = std::fabs(VxVectorSignedAngle(&d, &d2));
  // Soft inside the road's angular half-width, linear beyond it.
  if (2.0f * a2 > std::fabs(a1)) return a1 * a1 * a1 / (8.0f * a2 * a2);
  return a1 > 0.0f ? a1 - a2 : a1 + a2;
}

float CaBotSteerDemand(CaBot* bot, float lateral) {
  if (!bot) return 0.0f;
  // Roster slots run opposite to places: with seven computer boats, place 1 is slot 7 and place 7
  // is slot 1. A place too large would go negative and is refused before the unsigned cast.
  const int32_t slot = CaBotsGetBotCount() + 1 - int32_t(bot->place);
  if (slot < 0) return 0.0f;
  const auto* b = reinterpret_cast<const ZeBoatObject*>(ZePlayerGetObject(uint32_t(slot)));
  if (!b) return 0.0f;
  const float limit = ZeBoatRudderLimit(b);
  if (!(limit > 0.0f)) return 0.0f;
  return std::fabs(CaBotSteerAngle(b, bot, lateral) / limit);
}

// Moves the rudder toward the wanted angle at a limited rate. While the boat backs up (stuck state
// 3) the wanted angle is 0 and steerMode keeps its last value.
int32_t CaBotSteer(ZeBoatObject* b, CaBot* bot, float dt) {
  b->controlLocks |= kRudderLock;
  const float limit = ZeBoatRudderLimit(b);
  float desired = 0.0f;
  if (CaBotMotionWord(b, caMOTION_STUCK) != 3) {
    desired = CaBotSteerAngle(b, bot, bot->lateralTarget + bot->sideOffset);
    desired = std::fmin(std::fmax(desired, -limit), limit);
    bot->steerMode = std::fabs(desired) > g.params.steerModeThreshold ? 3 : 0;
  }
  // Undo last frame's mirroring before the rate limit is applied, or the change would be measured
  // from an angle with the wrong sign.
  if (CaBotMotionWord(b, caMOTION_FLIP)) {
    b->botRudderAngle = -b->botRudderAngle;
    CaBotMotionSetWord(b, caMOTION_FLIP, 0);
  }
  // A frame of 0.02 s allows a change of one fifth of the rudder limit.
  const float step = limit * dt / kRudderTime;
  const float change = desired - b->botRudderAngle;
  b->botRudderAngle += std::fmin(std::fmax(change, -step), step);
  return bot->steerMode;
}

// The tests are in order of priority: coasting after a contact, then the two speed caps, then
// backing up, and last what the behaviours asked for. If none applies, the previous throttle state
// stays in force.
uint32_t CaBotThrottle(ZeBoatObject* b, CaBot* bot, int32_t steerMode) {
  const float speed = bot->roadPos.speed;
  // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps.
  const uint32_t sinceHit = ZeTimeGetTime() - bot->collisionTime;
  uint32_t state = b->throttleState;
  if (sinceHit < kCollisionMemoryMs && speed > bot->collisionSpeed)
    state = 0;
  else if (speed > g.params.speedLimit)
    state = 2;
  else if (speed > bot->frame.speedCap * caMOTION_CAP_UNIT)
    state = 2;
  else if (CaBotMotionWord(b, caMOTION_STUCK) == 3)
    state = 2;
  else if (bot->commandFlags & caMOVE_BY_SPEED_ERROR)
    state = bot->speedError > 0.0f                     ? 1
            : bot->speedError <= g.params.brakeSpeedError ? 2
            : steerMode != 0                           ? 1
                                                       : 0;
  else if (bot->commandFlags & caMOVE_FORWARD)
    state = 1;
  // Example for the speed-error case: with brakeSpeedError at -3, an error of -4 reverses, while
  // an error of -1 keeps forward throttle in a turn and coasts on a straight.
  b->throttleState = state;
  // Backing up steers mirrored; the next steering step turns it back first.
  if (state == 2) {
    b->botRudderAngle = -b->botRudderAngle;
    CaBotMotionSetWord(b, caMOTION_FLIP, 1);
  }
  return state;
}

// The catch factor outranks full boost, which outranks the ramp over speedTarget. With a base of
// 50 and a range of 20, a target of 60 gives 0.5 and 70 or more gives 1. A range that is not
// positive gives full boost above the base and avoids the division.
float CaBotBoost(ZeBoatObject* b, const CaBot* bot) {
  b->controlLocks |= kTurboLock;
  float boost;
  if (bot->commandFlags & caMOVE_CATCH_BOOST)
    boost = bot->catchFactor;
  else if (bot->commandFlags & caMOVE_FULL_BOOST)
    boost = 1.0f;
  else if (bot->speedTarget <= g.params.boostBaseSpeed)
    boost = 0.0f;
  else if (!(g.params.boostRange > 0.0f))
    boost = 1.0f;
  else
    boost = std::fmin((bot->speedTarget - g.params.boostBaseSpeed) / g.params.boostRange, 1.0f);
  b->turboBoost = boost;
  return boost;
}

int CaBotRespawn(ZeBoatObject* b, CaBot* bot) {
  // The boat returns to lateral 0 at its current road distance, so a respawn gains no ground. The
  // frame must be fetched after this change, since the new position comes from it.
  bot->roadPos.lateral = 0.0f;
  CaRdGetFrame(&bot->roadPos, &bot->frame);
  const VxVector& f = bot->frame.forward;
  const VxVector forward = f.x != 0.0f || f.z != 0.0f ? f : Horizontal(b->matrix->at.x, b->matrix->at.z, {0.0f, 0.0f, 1.0f});
  b->velocity = {g.params.boostBaseSpeed * forward.x, g.params.boostBaseSpeed * forward.y,
                 g.params.boostBaseSpeed * forward.z};
  b->angularVelocity = {0.0f, 0.0f, 0.0f};
  b->yawSpin = 0.0f;
  VxMatrix* m = b->matrix;
  // Only x and z are taken from the road; the boat keeps its height.
  m->pos.x = bot->frame.position.x;
  m->pos.z = bot->frame.position.z;
  m->at = forward;
  const VxVector up{0.0f, 1.0f, 0.0f};
  VxMatrixSetUp(m, &up);
  m->flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
  m->changed = 1;
  // Saved after pose and velocity are both written, so that the saved state holds the new ones.
  ZeBoatSaveState(b, 0.0f);
  CountRespawn(b);
  // With the player at 1000, a boat at 750 returns to the normal state, while one at 650 stays in
  // state 3 and is placed again on the next step unless it is seen.
  if (CaBotsHumanDistance() - caMOTION_RESPAWN_BEHIND < bot->roadPos.distance) {
    CaBotMotionSetWord(b, caMOTION_RESPAWN, 1);
    CaBotMotionSetTimer(b, caMOTION_RESPAWN_TIMER, 0.0f);
  }
  return 1;
}

// Brings the bot block into line with where the physics really put the boat. Forward and lateral
// speed are refreshed only when the matching command flags are set; otherwise the values in the
// block stand.
int CaBotMotionReadBack(ZeBoatObject* b, CaBot* bot) {
  const VxMatrix* m = b->matrix;
  bot->frame.position.y = m->pos.y;
  if (bot->commandFlags & kThrottleBits) bot->roadPos.speed = Dot(b->velocity, m->at);
  if (bot->commandFlags & caMOVE_LATERAL_WISH) bot->lateralSpeed = Dot(b->velocity, m->right);
  CaRoadPos projected = bot->roadPos;
  float lateral = bot->roadPos.lateral, distance = bot->roadPos.distance;
  CaRdProjectBoat(m, &projected, &lateral, &distance);
  // The projection works on copies so that the travelled difference can be added to distance and
  // lapDistance alike, which keeps the offset between the two.
  const float change = distance - bot->roadPos.distance;
  bot->roadPos.lateral = lateral;
  bot->roadPos.dot = projected.dot;
  bot->roadPos.wrapped = projected.wrapped;
  bot->roadPos.halfWidth = projected.halfWidth;
  bot->roadPos.distance += change;
  bot->roadPos.lapDistance += change;
  return 1;
}

int CaBotWatchdog(ZeBoatObject* b, CaBot* bot, float dt) {
  // Boats not yet released stand still on the grid and must not be taken for stuck.
  if (!bot->released) return 1;
  const float speed = bot->roadPos.speed;
  const bool farBehind = CaBotsHumanDistance() - bot->roadPos.distance > caMOTION_FAR_BEHIND;

  // Stuck: slow for 1.5 s backs up for 1 s.
  float t = CaBotMotionTimer(b, caMOTION_STUCK_TIMER);
  uint32_t state = CaBotMotionWord(b, caMOTION_STUCK);
  if (state == 1) {
    // The absolute speed is tested here but the signed speed below: a boat rolling back at -5 does
    // not enter the slow state, yet if it is already in it, -5 does not end it.
    if (std::fabs(speed) < caMOTION_STUCK_SPEED) state = 2, t = 0.0f;
  } else if (state == 2) {
    if (speed >= caMOTION_STUCK_SPEED) {
      state = 1, t = 0.0f;
    } else {
      t += dt;
      if (t > kStuckTime) state = 3, t = 0.0f;
    }
  } else if (state == 3) {
    t += dt;
    if (t > kBackUpTime) state = 1, t = 0.0f;
  }
  CaBotMotionSetWord(b, caMOTION_STUCK, state);
  CaBotMotionSetTimer(b, caMOTION_STUCK_TIMER, t);

  // Respawn: slow for 3 s, or far behind the player.
  t = CaBotMotionTimer(b, caMOTION_RESPAWN_TIMER);
  state = CaBotMotionWord(b, caMOTION_RESPAWN);
  if (state == 1) {
    // Being far behind needs no waiting: it leads to state 2 on one frame and to state 3 on the
    // next, whereas slowness has to last.
    if (speed < caMOTION_SLOW_SPEED || farBehind) state = 2, t = 0.0f;
  } else if (state == 2) {
    if (farBehind) {
      state = 3, t = 0.0f;
    } else if (speed < caMOTION_SLOW_SPEED) {
      t += dt;
      if (t > kSlowTime) state = 3, t = 0.0f;
    } else {
      state = 1, t = 0.0f;
    }
  } else if (state == 3) {
    t = 0.0f;
  }

  // Progress: less than 80 road units in 8 s asks for a respawn too.
  float progress = CaBotMotionTimer(b, caMOTION_PROGRESS_TIMER) + dt;
  if (progress > kProgressTime) {
    // The limit amounts to an average of 10 units/s, so this also catches a boat that moves fast
    // without advancing along the road. It overrides whatever the respawn states above decided.
    if (bot->roadPos.distance - CaBotMotionTimer(b, caMOTION_PROGRESS_MARK) < caMOTION_PROGRESS_MIN)
      state = 3, t = 0.0f;
    progress = 0.0f;
    CaBotMotionSetTimer(b, caMOTION_PROGRESS_MARK, bot->roadPos.distance);
  }
  CaBotMotionSetWord(b, caMOTION_RESPAWN, state);
  CaBotMotionSetTimer(b, caMOTION_RESPAWN_TIMER, t);
  CaBotMotionSetTimer(b, caMOTION_PROGRESS_TIMER, progress);
  return 1;
}

int CaBotIsSeen(const ZeBoatObject* b) {
  if (!b || !b->matrix) return 0;
  if (g.seen) return g.seen(b);
  const VxCameraData* data = VxCameraGetData(ZeGameCameraGetFrame());
  // Without camera data the boat counts as unseen, which permits a respawn.
  if (!data) return 0;
  if (BoxSeen(&data->frustum, b->matrix->pos)) return 1;
  const VxWayPoint* previous = b->currentWayPoint ? VxWayPointPrev(b->currentWayPoint) : nullptr;
  return previous && BoxSeen(&data->frustum, previous->position) ? 1 : 0;
}

int CaBotMotionRecover(ZeBoatObject* b, CaBot* bot) {
  if (CaBotMotionWord(b, caMOTION_RESPAWN) != 3) return 0;
  if (CaBotIsSeen(b)) {
    // A refused wish is dropped, not postponed: the watchdog has to build it up again from the
    // normal state.
    CaBotMotionSetWord(b, caMOTION_RESPAWN, 1);
    CaBotMotionSetTimer(b, caMOTION_RESPAWN_TIMER, 0.0f);
    return 0;
  }
  return CaBotRespawn(b, bot);
}

int CaBotMotionStep(ZeBoatObject* b, CaBot* bot) {
  if (!b || !bot || !b->matrix) return 0;
  const float dt = float(ZeTimeGetTime() - ZeTimeGetPreviousTime()) * 0.001f;
  // A paused clock or a hitch of half a second or more leaves the boat untouched, so the timers
  // and the physics do not get an oversized step. The call still answers 1.
  if (!(dt > 0.0f && dt < kLongestFrame)) return 1;
  // Runs first so that a boat just put back is steered and moved from its new pose in the same
  // frame.
  CaBotMotionRecover(b, bot);
  const uint32_t flags = bot->commandFlags;
  if (flags & kBoostBits) CaBotBoost(b, bot);
  // With no command flags the boat still moves through the physics and is read back, but the
  // watchdog and the rudder rest.
  if (flags) {
    CaBotWatchdog(b, bot, dt);
    CaBotSteer(b, bot, dt);
  }
  // Must follow CaBotSteer, which sets the mode passed here, and precede the physics, which should
  // see the mirrored rudder.
  if (flags & kThrottleBits) CaBotThrottle(b, bot, bot->steerMode);
  ZeBoatPhysicsStep(b, dt);
  CaBotMotionReadBack(b, bot);
  return 1;
}

int CaBotMotionReact(ZeBoatObject* b) {
  if (!b) return 0;
  return ZeBoatSaveState(b, 0.0f);
}

void CaBotMotionSetSeenTest(int (*seen)(const ZeBoatObject*)) { g.seen = seen; }

uint32_t CaBotMotionRespawnCount(const ZeBoatObject* boat) {
  for (uint32_t i = 0; i < kCounted; ++i)
    if (g.counted[i] == boat) return g.respawns[i];
  return 0;
}
void CaBotMotionClearRespawnCounts() {
  for (uint32_t i = 0; i < kCounted; ++i) g.counted[i] = nullptr, g.respawns[i] = 0;
}
