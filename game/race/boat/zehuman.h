// The player's boat: the boat physics class (the player's per-frame update: physics step,
// engine, rider, camera and sound in that order) and the human boat class below it (the
// engine and rider poses at creation), the controls that turn the frame's input actions into
// steering and throttle states for keyboard, joystick and wheel, and the rank in the race.
#pragma once
#include <cstdint>

struct VxInputAction;
struct VxObject;
struct ZeBoatObject;

// Input actions the boat answers (their bindings are the shell's).
enum : uint32_t {
  zeACT_FORWARD_PRESS = 1,
  zeACT_FORWARD_RELEASE = 2,
  zeACT_REVERSE_PRESS = 3,
  zeACT_REVERSE_RELEASE = 4,
  zeACT_LEFT_PRESS = 5,
  zeACT_LEFT_RELEASE = 6,
  zeACT_RIGHT_PRESS = 7,
  zeACT_RIGHT_RELEASE = 8,
  zeACT_TURBO_PRESS = 9,
  zeACT_TURBO_RELEASE = 10,
  zeACT_STICK_FORWARD_PRESS = 45,
  zeACT_STICK_FORWARD_RELEASE = 46,
  zeACT_STICK_REVERSE_PRESS = 47,
  zeACT_STICK_REVERSE_RELEASE = 48,
  zeACT_STICK_TURBO_PRESS = 49,
  zeACT_STICK_TURBO_RELEASE = 50,
  zeACT_STEER_AXIS = 51,
  zeACT_PEDAL_AXIS = 52,
};

// The boat physics class (base: the computer boat class) and the human boat class below it.
int ZeBoatPhysicsObjectSystemOpen();
int ZeBoatPhysicsObjectSystemClose();
uint32_t ZeBoatPhysicsObjectGetType();
int ZeHumanBoatObjectSystemOpen();
int ZeHumanBoatObjectSystemClose();
uint32_t ZeHumanBoatObjectGetType();

// The player's frame: physics step, engine, rider, camera, sound; 1.
int ZeBoatPhysicsUpdate(ZeBoatObject* boat);
// The frame's input actions into the control states (only the player's boat, only while the
// race runs); 1.
int ZeHumanBoatControl(ZeBoatObject* boat);
// One action into the control states, whatever the game state.
void ZeHumanBoatApplyAction(ZeBoatObject* boat, const VxInputAction* action);

// The input flags the rider animation follows: 1 throttle +1, 2 throttle -1, 4 steer -1, any
// other steer +1; the clear takes 3 for the throttle, any other for the steering.
void ZeBoatSetInputFlag(ZeBoatObject* boat, uint32_t which);
void ZeBoatClearInputFlag(ZeBoatObject* boat, uint32_t which);

// The human boat's place in the race (1 = first) and the number of racers.
int32_t ZeHumanBoatGetRank();
int ZeHumanBoatGetRankOf(int32_t* rank, int32_t* racers);
// Clears the steering and throttle inputs, and the input flags, of a boat.
int ZeBoatClearControls(VxObject* boat);
int ZeBoatClearInputFlags(VxObject* boat);
// Clears what a paused boat would go on with: steer and throttle states, keys, axis, turbo.
int ZeHumanBoatClearInput(VxObject* boat);
