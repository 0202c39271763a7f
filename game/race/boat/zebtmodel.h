// A boat's physical model: the "BoatModel" section of the loaded tables copied into the boat
// record at every reset. Values that the motion divides by or indexes with are checked: a
// model that fails keeps the boat's last good values.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct VxTable;
struct ZeBoatObject;

constexpr uint32_t zeBOAT_BUOYS = 4;
constexpr uint32_t zeBOAT_MAX_BALLS = 8;

struct ZeBoatBuoy {
  float radius;
  float mass;
  float upForce;
  float bKeel, maxKeelAngle, keelRotateDampingNoLinear, keelRotateRateNoLinear,
      keelRotateDampingForward, keelRotateRateForwardMax, keelRotateRateForwardMin,
      keelRotateDampingBack, keelRotateRateBack;
  VxVector world;  // written by every physics sub-step
  VxVector local;
  float slidingScale, slidingScale1;
};

struct ZeBoatModelParams {
  int32_t numberOfBuoys;
  float assimetryPar;
  float maxSpeed;
  float waterRotationalDamping, waterLinearDamping, airRotationalDamping;
  float airLinearDamping;
  float airYDamping;
  float gravity;
  float engineDist;
  float engineDepth;
  float maxRudderAngle;
  float thrustForce;
  float backForce;
  float turnRate, turnRestore;
  float thrustDamping;
  float thrustRate, backRate;
  float keelDamp, keelHeight;
  float waterDamp, waterAtDamp, waterYDamp, waterRightDamp;
  float hitMoi, hitFromSpeed;
  float modelMass;
  float moi[3];
  float slidingRate, slidingRate1, minVelocityFoSliding, slidingMidKeelPar, slidingMidKeelScale,
      slidingPar, slidingPar1;
  ZeBoatBuoy buoys[zeBOAT_BUOYS];
};

struct ZeBoatBall {
  uint32_t flag;
  float radius;
  VxVector centre;
};

// The contact rows of the model (balls, centre of mass, contour), kept apart in the record.
struct ZeBoatContactParams {
  int32_t ballCount;
  ZeBoatBall balls[zeBOAT_MAX_BALLS];
  VxVector com;  // x always 0
  float noseWidth, noseZ, middleW, middleZ, backW, backZ;
};

// 1 when every row was read and the values hold; 0 at the first failure, reported.
int ZeBoatModelLoadParams(ZeBoatObject* boat);
// The cell (row of the key + rowOffset, column + 1) of the table as an integer (integer set)
// or a float; 0 and a report when the key is missing.
int ZeBoatModelReadParam(VxTable* table, const char* key, int32_t column, int32_t rowOffset,
                         int32_t integer, void* out);
