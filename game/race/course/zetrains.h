// Trains and yachts, the course's moving scenery. A train runs a timetable over the scene's
// numbered "TRAINSPLINE#n" paths: it waits hidden, runs a path, sounds its horn half-way
// through the run time and waits for the next path, with its running sound near the listener.
// A yacht sails round the closed "YachtPath" of its model at its "Speed", bobs on the water,
// and collides with the boats through its contour, drifting back onto its path when pushed.
// Opened once with the game, closed with it.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxObject;
struct VxColBody;
struct VxColResult;
struct VxLLSndObject;

int ZeTrainObjectSystemOpen();
int ZeTrainObjectSystemClose();
int ZeYachtObjectSystemOpen();
int ZeYachtObjectSystemClose();

uint32_t ZeTrainObjectGetType();
// The yacht class and whether it is open; a yacht's body for the contour collision (its
// model placed at its matrix, previous matrix, velocity and response record), 0 when none.
uint32_t ZeYachtObjectGetType();
int ZeYachtObjectIsOpen();
int ZeYachtObjectGetBody(VxObject* yacht, VxColBody* body);
// The response record's callback; user is the yacht.
void ZeYachtContactCallBack(uintptr_t user, const VxColResult* report);

// For checks; 0 for an object of another class.
struct ZeTrainInfo {
  uint32_t state;  // 1 waiting, 2 running
  uint32_t pathCount;
  uint32_t path;
  VxLLSndObject* running;  // null when the sound is missing
  VxLLSndObject* horn;
};
int ZeTrainObjectGetInfo(VxObject* train, ZeTrainInfo* info);
struct ZeYachtInfo {
  float length, distance, targetSpeed, speed;
  VxVector drift;
};
int ZeYachtObjectGetInfo(VxObject* yacht, ZeYachtInfo* info);
