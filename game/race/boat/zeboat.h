// The boat class: one record per racer (clump and matrices, race progress, controls, the
// physical model and rigid body, engine and rider, the effect blocks) and the class's
// creation, per-frame bookkeeping, rendering with levels of detail, transforms and
// destruction. The derived classes (computer boat, physics, human boat) build on it.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "game/race/boat/zebtmodel.h"
#include "game/race/boat/zeengrot.h"
#include "game/race/boat/zeengsnd.h"
#include "game/race/boat/zerider.h"
#include "game/race/water/zespray.h"
#include "game/race/water/zewftrax.h"
#include "game/shell/zegame.h"  // the game's object messages the boat answers

constexpr uint32_t zeBOAT_MAX_MODELS = 4;
constexpr uint32_t zeBOAT_MARKER = 888;

// What a boat is created from (argument 1 of the create message).
struct ZeBoatCreateInfo {
  VxClump* clump;
  VxClump* screwClump;  // not read by the boat class
  VxClump* riderClump;
  uint32_t modelCount;
  VxClump* models[zeBOAT_MAX_MODELS];
  uint32_t outOfWater;
  float spraySizeIdle, spraySizeBow, spraySizeStern, spraySizeLanding, landingSprayTime,
      landingSprayDuration, sprayIntervalBow, sprayIntervalStern, sprayIntervalLanding;
  uint32_t startPlace;
  uint32_t botValue;
};

struct ZeBoatSavedState {
  VxVector velocity;
  VxVector angularVelocity;
  VxMatrix pose;
  float savedCarry;
  float rudder, throttle, yawSpin, submersion, bigWaveHeight;
};

struct ZeBoatObject {
  WorldObject world;
  VxObjectLink boatLink;
  // Race progress.
  uint32_t wayPointWord;
  int32_t wayPointsPassed;
  VxWayPoint* currentWayPoint;
  void* currentGate;
  VxObject* ringArrow;
  // Transforms.
  VxMatrix* matrix;
  VxMatrix* startMatrix;
  VxMatrix* prevMatrix;
  ZeBoatSavedState saved;
  // Controls.
  uint32_t steerState, throttleState;
  uint32_t keyForward, keyReverse, keyLeft, keyRight;
  float rudder, throttle, slide, axisSteer;
  uint32_t controlLocks;
  float botRudderAngle;
  float turboBoost, turboEnergy, turboEnergyMax, turboRecharge;
  uint32_t turboOn;
  float maxRudderAngleDeg;
  float horizontalSpeed;
  uint32_t botMotion[7];  // the computer-boat motion words, integers and float bits
  float submersion;
  float bigWaveHeight;
  ZeBoatModelParams model;
  float waterClearance;
  // Rigid body.
  float invMass;
  VxVector velocity;
  VxVector angularVelocity;
  float yawSpin;
  uint32_t engineCount;
  ZeBoatEngine engine;
  uint32_t onRamp;
  uint32_t stateSaveRequest;
  ZeBoatContactParams contact;
  void* collision;
  VxMatrix stepStartTransform;
  VxClump* riderClump;
  ZeRiderBlock rider;
  int32_t throttleInput, steerInput;
  // Motion view for engine and rider.
  const VxVector* velocityView;
  const VxMatrix* rootWorld;
  VxVector localVelocity;
  VxVector prevLocalVelocity;
  void* tail;
  void* oldWake;
  uint32_t modelCount;
  VxClump* models[zeBOAT_MAX_MODELS];
  ZeSprayBlock spray;
  uint32_t outOfWater;
  float spraySizeIdle, spraySizeBow, spraySizeStern, spraySizeLanding, landingSprayTime,
      landingSprayDuration, sprayIntervalBow, sprayIntervalStern, sprayIntervalLanding;
  ZeJetTrace* jetTrace;
  void* envMap;
  uint32_t airborne;
  ZeBoatSound sound;
  // The horizontal heading and side of the last sub-step, kept for a boat pointing straight
  // up or down (zero before the first).
  VxVector heading, side;
};

int ZeBoatObjectSystemOpen();
int ZeBoatObjectSystemClose();
uint32_t ZeBoatObjectGetType();
// The boats, newest first.
ZeBoatObject* ZeBoatObjectGetFirst();
ZeBoatObject* ZeBoatObjectGetNext(ZeBoatObject* boat);
// The boat's physics back to its start state.
int ZeBoatObjectReset(ZeBoatObject* boat);
void ZeBoatObjectSoundSwitch(ZeBoatObject* boat, int32_t on);
void ZeBoatObjectStoreStepTransform(ZeBoatObject* boat);
// Undoes the boat class's part of a creation that a derived class refuses after it: the boat
// leaves the list and gives back its matrices and blocks; the clumps stay the caller's.
void ZeBoatObjectRefused(ZeBoatObject* boat);
// 1 for the player's boat (its type is the human boat class).
int ZeBoatObjectIsHuman(const ZeBoatObject* boat);
// The distances from the camera at which the lower-detail models take over.
extern const float kZeBoatLodDistances[zeBOAT_MAX_MODELS];
