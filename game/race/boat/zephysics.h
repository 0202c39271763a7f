// A boat's motion over one frame: fixed sub-steps of the force model and the pose, with a
// saved state after the last whole sub-step so the motion does not depend on the frame rate.
#pragma once
#include "engine/core/vxalgebra.h"

struct ZeBoatObject;

constexpr float zeBOAT_SUB_STEP = 0.02f;
constexpr float zeBOAT_FINE_SUB_STEP = 0.005f;

int ZeBoatPhysicsStep(ZeBoatObject* boat, float dt);
int ZeBoatSaveState(ZeBoatObject* boat, float carry);
int ZeBoatRestoreState(ZeBoatObject* boat, float* carry);
void ZeBoatSubStep(ZeBoatObject* boat, float h);
void ZeBoatSubStepEntry(ZeBoatObject* boat, float h);
void ZeBoatIntegrateControls(ZeBoatObject* boat, float h);
// The largest rudder angle (radians) at the boat's horizontal speed.
float ZeBoatRudderLimit(const ZeBoatObject* boat);
// The thrust direction in boat space.
int ZeBoatThrustDirection(ZeBoatObject* boat, VxVector* out);
void ZeBoatIntegratePose(ZeBoatObject* boat, float h);
