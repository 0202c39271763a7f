// The rider of the player's boat: fourteen named frames of the boat clump with their rest
// poses and parents, the rider parameters of the table section "RiderParams section", and
// the animation's start state.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct ZeBoatObject;

constexpr uint32_t zeRIDER_FRAMES = 14;
constexpr uint32_t zeRIDER_PARAMS = 35;

enum : uint32_t {
  zeRIDER_STWHEEL = 0,
  zeRIDER_ROOT = 1,
  zeRIDER_B_LEGS = 2,
  zeRIDER_T_LEGS = 3,
  zeRIDER_HIPS = 4,
  zeRIDER_BODY = 5,
  zeRIDER_NECK = 6,
  zeRIDER_HEAD = 7,
  zeRIDER_R_ARM = 8,
  zeRIDER_R_PREARM = 9,
  zeRIDER_R_FIST = 10,
  zeRIDER_L_ARM = 11,
  zeRIDER_L_PREARM = 12,
  zeRIDER_L_FIST = 13,
};

extern const char* const kZeRiderFrameNames[zeRIDER_FRAMES];

struct ZeRiderFrame {
  uint32_t index;
  int32_t parent;  // record index, -1 when the frame's parent is no rider frame
  VxMatrix* model;
  VxMatrix rest;
  VxMatrix invRest;
  VxMatrix riderSpace;
  const VxMatrix* parentSpace;
  float angles[4];  // about x, z, y, and a target
};

struct ZeRiderBlock {
  ZeRiderFrame frames[zeRIDER_FRAMES];
  float leftUpperArm, leftForeArm, rightUpperArm, rightForeArm;
  VxMatrix rightHandToHandle, leftHandToHandle;
  VxMatrix invBody;
  float hipPitchRate, hipRollRate, verticalAccumulator, hipYawRate;
};

int ZeRiderAnimSystemOpen();
int ZeRiderAnimSystemClose();
int ZeRiderCreate(ZeBoatObject* boat);
int ZeRiderParamsLoad(ZeBoatObject* boat);
int ZeRiderAnimStart(ZeBoatObject* boat, ZeRiderBlock* rider, ZeRiderBlock* prev);
// The shared parameters p0..p34.
const float* ZeRiderGetParams();

// The rider posed for the frame after the physics step: the handle turns with the engine,
// the hips answer the boat's accelerations and the controls like a sprung body and turn
// towards the handle, the head counter-turns and stays level, and both arms reach the
// handle's grips. Writes the rider frames' modelling matrices.
int ZeRiderAnimUpdate(ZeBoatObject* boat, float dt);
// The record back to its rest pose turned about axis 0 = x, 1 = z, 2 = y by p0 x value.
void ZeRiderTurnFrame(ZeRiderFrame* record, uint32_t axis, float value);
