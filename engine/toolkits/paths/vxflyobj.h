// Fly objects and the spline mover: world objects that travel along the given points of a
// named spline (the points placed in the level, joined by straight segments) with a speed, an
// acceleration and speed limits, looping, going back and forth or once, optionally turning to
// face their way. The mover does the travelling for any clump; the fly object type reads its
// settings from the user data of its node and moves on every update.
#pragma once
#include <cstdint>

#include "engine/runtime/objects/vxworldobj.h"

struct VxFrame;
struct VxClump;

// Running states.
enum : uint32_t { vxSPLMOV_WAITING = 0, vxSPLMOV_MOVING = 1, vxSPLMOV_FINISHED = 2 };
// Status of VxSplineMoverNextPoint.
enum : uint32_t { vxSPLMOV_JUMP = 0, vxSPLMOV_GO = 1, vxSPLMOV_END = 2 };

struct VxSplineMoverSettings {
  int32_t direction;  // +1 forward, -1 backward along the given points
  uint32_t loop;
  uint32_t once;
  uint32_t follow;  // turn the object to face its way
  uint32_t state;
  float speed;         // units per second
  float acceleration;  // units per second per second
  float minSpeed;
  float maxSpeed;
  uint32_t point;  // settings: the given point to start from; running: the current one
};

struct VxSplineMover {
  VxFrame* spline;  // bound at post-load
  uint32_t stop;    // non-zero stops all movement
  VxSplineMoverSettings settings;
  VxSplineMoverSettings running;
};

constexpr uint32_t vxFLYOBJECT_PATH_SIZE = 64;
// The game's race start, sent to every object: the mover takes its settings again.
constexpr uint32_t vxFLYOBJECT_MSG_RESET = 11;

struct FlyObject {
  WorldObject world;
  VxSplineMover mover;
  char path[vxFLYOBJECT_PATH_SIZE];  // the spline's name
};

int VxSplMovObjSystemOpen();
int VxSplMovObjSystemClose();

// No spline, no stop, the default settings and a running copy of them.
int VxSplineMoverInit(VxSplineMover* mover);
// Binds a spline frame (null unbinds).
int VxSplineMoverSetSpline(VxSplineMover* mover, VxFrame* spline);
// The running block from the settings, at the start point; with a spline the clump's root is
// put on that point and marked moved. A start point beyond the given points is the first one.
int VxSplineMoverReset(VxSplineMover* mover, VxClump* clump);
// One update's travel (engine time source); 1 after a move, 0 when nothing moved.
int VxSplineMoverStep(VxSplineMover* mover, VxClump* clump);
// The given point after index in the running direction, with the direction to go on with and
// the status: go on, jump to the other end at no cost, or the end of the travel.
uint32_t VxSplineMoverNextPoint(const VxSplineMover* mover, uint32_t index, int32_t* step,
                                uint32_t* status);

// The "FlyObject" type (flags 0x101, base WorldObject, name registered for user data).
int VxFlyObjectSystemOpen();
int VxFlyObjectSystemClose();
int VxFlyObjectSystemStart();
int VxFlyObjectSystemStop();
uint32_t VxFlyObjectGetTypeId();
uint32_t VxFlyObjectHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);
