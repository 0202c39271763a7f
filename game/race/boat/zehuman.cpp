/*
 * Registers the player's boat types and turns input into motion once per frame. The update message
 * of the physics type runs ZeBoatPhysicsUpdate, whose physics step calls back into
 * ZeHumanBoatControl before it moves the boat. That function feeds the frame's actions one by one
 * to ZeHumanBoatApplyAction, which sets steerState and throttleState for the physics and mirrors
 * them into steerInput and throttleInput. The human type has the physics type as its base, and
 * that has the computer boat type, so they must be opened from the base down.
 */
#include "game/race/boat/zehuman.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/runtime/input/vxinput.h"
#include "game/race/bots/cabots.h"
#include "game/race/bots/zecompbt.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zeengrot.h"
#include "game/race/boat/zephysics.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/boat/zerider.h"
#include "game/race/camera/zegamecamera.h"
#include "game/shell/zegame.h"
#include "game/shell/zesetup.h"
#include "game/shell/zetime.h"

namespace {

struct {
  uint32_t physicsType = 0, humanType = 0;
  bool physicsOpen = false, humanOpen = false;
} g;

constexpr uint32_t kPhysicsFlags = 0x10101;
constexpr uint32_t kHumanFlags = 0x10108;
constexpr uint32_t kPoolBlock = 10;
// A frame longer than this moves the boat only by the saved carry.
constexpr float kLongestFrame = 0.5f;
constexpr int32_t kRacers = 4;

ZeBoatObject* AsBoat(VxObject* o) { return reinterpret_cast<ZeBoatObject*>(o); }

// A race start or reset puts the engine rotation back and clears the input flags, so a control
// held in the last run does not show in the next.
uint32_t PhysicsHandler(VxObject* o, uint32_t message, uintptr_t, uintptr_t) {
  switch (message) {
    case zeMSG_RACE_START:
    case zeMSG_RESET:
      ZeEngineRotationReset(o);
      ZeBoatClearInputFlags(o);
      return 0;
    case vxOBJMSG_UPDATE:
      ZeBoatPhysicsUpdate(AsBoat(o));
      return 1;
    default:
      return 1;
  }
}

// A boat whose engine rotation or rider cannot be made goes to ZeBoatObjectRefused and fails
// creation, so it does not reach the update list below.
uint32_t HumanHandler(VxObject* o, uint32_t message, uintptr_t, uintptr_t) {
  if (message != vxOBJMSG_CREATE) return 1;
  ZeBoatObject* b = AsBoat(o);
  if (!ZeEngineRotationCreate(b) || !ZeRiderCreate(b)) {
    ZeBoatObjectRefused(b);
    return vxOBJECT_CREATE_FAILED;
  }
  // Without an engine frame there is no nozzle to put the jet trace at.
  if (b->jetTrace && !ZeEngineRotationGetFrame(b)) {
    VxErrorReport("Boat: no \"Engine\" frame, the boat goes without its jet trace");
    ZeJetTraceDestroy(&b->jetTrace);
  }
  VxObjectAddToUpdateList(o, vxOBJUPDATE_LAST_OF_0);
  return 1;
}

// The in-game menu is not in this list; ZeBoatPhysicsUpdate returns before the step in that state.
bool Running() {
  switch (ZeGameGetState()) {
    case ZE_GAME_STATE_BEFORE_START_COUNTDOWN:
    case ZE_GAME_STATE_TIMEUP:
    case ZE_GAME_STATE_GAMEOVER:
    case ZE_GAME_STATE_FADE2BLACK:
      return false;
    default:
      return true;
  }
}

// The last key pressed wins, and a release falls back to the other key if it is still down. With
// reverse held, pressing forward gives state 1 and releasing it gives 2 again.
void Forward(ZeBoatObject* b, bool press) {
  b->keyForward = press ? 1 : 0;
  b->throttleState = press ? 1 : (b->keyReverse ? 2 : 0);
}
void Reverse(ZeBoatObject* b, bool press) {
  b->keyReverse = press ? 1 : 0;
  b->throttleState = press ? 2 : (b->keyForward ? 1 : 0);
}

// The axis position (float bits) x 250, truncated.
int32_t AxisValue(const VxInputAction* a) {
  float v = 0.0f;
  std::memcpy(&v, &a->data, sizeof v);
  const float scaled = v * 250.0f;
  if (!(scaled > -1e9f && scaled < 1e9f)) return 0;  // non-finite or absurd: centred
  return static_cast<int32_t>(scaled);
}

// Values within 50 of centre, an axis of 0.2, are a dead zone, and 50 is taken off the rest so
// that steering starts from zero. An axis of 0.5 becomes 125, then 75 x 0.004 = 0.3. At 300 the
// ramp reaches 250 x 0.004 = 1, where the preset full deflection takes over.
void Steer(ZeBoatObject* b, const VxInputAction* a) {
  int32_t v = AxisValue(a);
  int32_t t;
  if (v > 0) {
    b->axisSteer = 1.0f;
    t = v - 50;
  } else {
    b->axisSteer = -1.0f;
    t = v + 50;
    v = -v;
  }
  if (v < 50)
    b->axisSteer = 0.0f;
  else if (v < 300)
    b->axisSteer = static_cast<float>(t) * 0.004f;
  b->steerState = b->axisSteer < -0.0001f ? 1 : (b->axisSteer > 0.0001f ? 2 : 0);
}

void Pedal(ZeBoatObject* b, const VxInputAction* a) {
  const int32_t v = AxisValue(a);
  b->throttleState = v < -50 ? 1 : (v <= 50 ? 0 : 2);
}

// Turbo needs more than a fifth of the maximum energy: with a maximum of 5, energy 0.9 is refused
// and 1.1 starts it. The maximum is tested first, which keeps the division from zero.
void TurboStart(ZeBoatObject* b) {
  if (b->turboOn || !(b->turboEnergyMax > 0.0f) || !(b->turboEnergy / b->turboEnergyMax > 0.2f)) return;
  ZeBoatSoundTurboStop(b);
  b->turboOn = 1;
}

}  // namespace

int ZeBoatPhysicsObjectSystemOpen() {
  if (!VxObjectRegisterType(&g.physicsType, PhysicsHandler, sizeof(ZeBoatObject), kPhysicsFlags, kPoolBlock) ||
      !VxObjectSetBaseType(g.physicsType, ZeComputerBoatObjectGetType()))
    return 0;
  g.physicsOpen = true;
  return 1;
}
int ZeBoatPhysicsObjectSystemClose() {
  g.physicsOpen = false;
  return 1;
}
uint32_t ZeBoatPhysicsObjectGetType() { return g.physicsOpen ? g.physicsType : 0; }

int ZeHumanBoatObjectSystemOpen() {
  if (!VxObjectRegisterType(&g.humanType, HumanHandler, sizeof(ZeBoatObject), kHumanFlags, kPoolBlock) ||
      !VxObjectSetBaseType(g.humanType, g.physicsType))
    return 0;
  g.humanOpen = true;
  return 1;
}
int ZeHumanBoatObjectSystemClose() {
  g.humanOpen = false;
  return 1;
}
uint32_t ZeHumanBoatObjectGetType() { return g.humanOpen ? g.humanType : 0; }

int ZeBoatPhysicsUpdate(ZeBoatObject* b) {
  float dt = static_cast<float>(ZeTimeGetTime() - ZeTimeGetPreviousTime()) * 0.001f;
  // A frame of 700 ms counts as 0 s; the lost time is dropped, not caught up later.
  if (dt > kLongestFrame) dt = 0.0f;
  if (ZeGameGetState() == ZE_GAME_STATE_IN_GAME_MENU) return 1;
  ZeBoatPhysicsStep(b, dt);
  ZeEngineRotationTrack(b);
  ZeEngineRotationUpdate(b, dt);
  ZeRiderAnimUpdate(b, dt);
  ZeGameCameraUpdate();
  ZeBoatSoundUpdate(b);
  return 1;
}

// Key actions count only with the keyboard set, stick actions only with joystick or wheel, while
// turbo works with either set. Unknown actions return before the flags are touched.
void ZeHumanBoatApplyAction(ZeBoatObject* b, const VxInputAction* a) {
  const uint32_t controls = ZeGameGetControls();
  const bool keyboard = controls == zeCONTROLS_KEYBOARD;
  const bool stick = controls == zeCONTROLS_JOYSTICK || controls == zeCONTROLS_WHEEL;
  switch (a->action) {
    case zeACT_FORWARD_PRESS:
    case zeACT_FORWARD_RELEASE:
      if (keyboard) Forward(b, a->action == zeACT_FORWARD_PRESS);
      break;
    case zeACT_REVERSE_PRESS:
    case zeACT_REVERSE_RELEASE:
      if (keyboard) Reverse(b, a->action == zeACT_REVERSE_PRESS);
      break;
    case zeACT_LEFT_PRESS:
      if (keyboard) b->keyLeft = 1, b->steerState = 1;
      break;
    case zeACT_LEFT_RELEASE:
      if (keyboard) b->keyLeft = 0, b->steerState = b->keyRight ? 2 : 0;
      break;
    case zeACT_RIGHT_PRESS:
      if (keyboard) b->keyRight = 1, b->steerState = 2;
      break;
    case zeACT_RIGHT_RELEASE:
      if (keyboard) b->keyRight = 0, b->steerState = b->keyLeft ? 1 : 0;
      break;
    case zeACT_TURBO_PRESS:
    case zeACT_STICK_TURBO_PRESS:
      TurboStart(b);
      break;
    case zeACT_TURBO_RELEASE:
    case zeACT_STICK_TURBO_RELEASE:
      b->turboOn = 0;
      break;
    case zeACT_STICK_FORWARD_PRESS:
    case zeACT_STICK_FORWARD_RELEASE:
      if (stick) Forward(b, a->action == zeACT_STICK_FORWARD_PRESS);
      break;
    case zeACT_STICK_REVERSE_PRESS:
    case zeACT_STICK_REVERSE_RELEASE:
      if (stick) Reverse(b, a->action == zeACT_STICK_REVERSE_PRESS);
      break;
    case zeACT_STEER_AXIS:
      if (stick) Steer(b, a);
      break;
    case zeACT_PEDAL_AXIS:
      if (controls == zeCONTROLS_WHEEL) Pedal(b, a);
      break;
    default:
      return;
  }
  // The flags come from the states, not from the action, so releasing one key while the opposite
  // one is held sets the opposite flag.
  if (b->throttleState == 1)
    ZeBoatSetInputFlag(b, 1);
  else if (b->throttleState == 2)
    ZeBoatSetInputFlag(b, 2);
  else
    ZeBoatClearInputFlag(b, 3);
  if (b->steerState == 1)
    ZeBoatSetInputFlag(b, 4);
  else if (b->steerState == 2)
    ZeBoatSetInputFlag(b, 5);
  else
    ZeBoatClearInputFlag(b, 6);
}

int ZeHumanBoatControl(ZeBoatObject* b) {
  if (!b || !ZeBoatObjectIsHuman(b) || !Running()) return 1;
  for (const VxInputAction* a = VxInputGetFirstAction(); a; a = VxInputGetNextAction(a))
    ZeHumanBoatApplyAction(b, a);
  return 1;
}

void ZeBoatSetInputFlag(ZeBoatObject* b, uint32_t which) {
  if (which == 1)
    b->throttleInput = 1;
  else if (which == 2)
    b->throttleInput = -1;
  else if (which == 4)
    b->steerInput = -1;
  else
    b->steerInput = 1;
}

void ZeBoatClearInputFlag(ZeBoatObject* b, uint32_t which) {
  if (which == 3)
    b->throttleInput = 0;
  else
    b->steerInput = 0;
}

int ZeBoatClearInputFlags(VxObject* o) {
  if (!o) return 0;
  AsBoat(o)->throttleInput = AsBoat(o)->steerInput = 0;
  return 1;
}

// Either pointer may be null. The racer count is the constant kRacers, not a count of the boats
// present.
int ZeHumanBoatGetRankOf(int32_t* rank, int32_t* racers) {
  if (rank) *rank = 1 + CaBotsCountAheadOfHuman();
  if (racers) *racers = kRacers;
  return 1;
}

int32_t ZeHumanBoatGetRank() {
  int32_t rank = 1;
  ZeHumanBoatGetRankOf(&rank, nullptr);
  return rank;
}

// The key fields must go too: a keyForward left at 1 would make a later release of reverse set the
// throttle forward again.
int ZeHumanBoatClearInput(VxObject* object) {
  ZeBoatObject* b = AsBoat(object);
  if (!b) return 0;
  b->steerState = b->throttleState = 0;
  b->keyForward = b->keyReverse = b->keyLeft = b->keyRight = 0;
  b->axisSteer = 0.0f;
  b->turboOn = 0;
  return 1;
}
