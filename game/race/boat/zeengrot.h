// Engine and screw rotation of the player's boat: the frame "Engine" turns about its own up
// axis after the thrust direction, at a limited turn speed, with a "screw" frame below it;
// also the boat's velocity in boat space for the rider.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxFrame;
struct VxObject;
struct ZeBoatObject;

struct ZeBoatEngine {
  VxMatrix rest;
  float turnFactor;
  float turnSpeed;  // radians per second
  VxMatrix* model;
  VxFrame* frame;
  float angle;
  float pitch;
};

int ZeEngineRotationSystemOpen();
int ZeEngineRotationSystemClose();
// Finds the boat's engine frame and hangs the screw below it; 0 when the screw cannot be made.
int ZeEngineRotationCreate(ZeBoatObject* boat);
void ZeEngineRotationTrack(ZeBoatObject* boat);
void ZeEngineRotationUpdate(ZeBoatObject* boat, float dt);
// Engine angle back to straight ahead (also for a boat given as an object).
int ZeEngineRotationReset(VxObject* boat);
void ZeEngineRotationSetTurnFactor(ZeBoatObject* boat, float factor);
VxFrame* ZeEngineRotationGetFrame(ZeBoatObject* boat);
float ZeEngineRotationGetAngle(ZeBoatObject* boat);
