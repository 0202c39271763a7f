/*
 * Copies the rows of the BoatModel section into a boat's model and contact records.
 * ZeBoatModelLoadParams finds the table, Load fills local copies row by row through Loader, and
 * Holds then tests the values that the motion divides by. Loader carries the outcome between them:
 * its refused flag separates an unusable value from a row that is merely missing, and the two end
 * differently. The boat itself is written only at the very end, after the checks.
 */
#include "game/race/boat/zebtmodel.h"

#include <cmath>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtable.h"
#include "game/race/boat/zeboat.h"

// out must point to an int32_t when integer is set and to a float otherwise, since it is cast
// without a check. rowOffset lets one key head a list of values in the rows below it. The table is
// held for the length of the call and released on both ways out.
int ZeBoatModelReadParam(VxTable* table, const char* key, int32_t column, int32_t rowOffset,
                         int32_t integer, void* out) {
  VxTableAddRef(table);
  const VxTableKey k{0, key};
  int32_t row = 0;
  if (!VxTableFindRow(table, 1, &k, &row)) {
    VxErrorReport("Parameter '%s' not found in CSV ini file", key);
    VxTableRelease(table);
    return 0;
  }
  const int r = integer ? VxTableGetInt32(table, row + rowOffset, column + 1, static_cast<int32_t*>(out))
                        : VxTableGetFloat(table, row + rowOffset, column + 1, static_cast<float*>(out));
  VxTableRelease(table);
  return r;
}

namespace {

struct Loader {
  VxTable* table;
  bool refused = false;  // a value the model cannot take, as opposed to a missing row
  bool quiet = false;    // after a missing row: checked without a second message
  // The value goes into a local first, so the target keeps its former content on failure. A
  // missing row only returns false, whereas NaN or infinity also sets refused, which makes the
  // whole load void.
  bool Read(const char* key, float* out, int32_t offset = 0) {
    float v = 0;
    if (!ZeBoatModelReadParam(table, key, 0, offset, 0, &v)) return false;
    if (!std::isfinite(v)) {
      VxErrorReport("BoatModel: %s is not a finite number", key);
      refused = true;
      return false;
    }
    *out = v;
    return true;
  }
  // NaN fails the comparison as well and is refused. In quiet mode the message is dropped but the
  // refusal still counts.
  bool Above0(const char* key, float v) {
    if (v > 0.0f) return true;
    if (!quiet) VxErrorReport("BoatModel: %s %g, above 0 expected", key, double(v));
    refused = true;
    return false;
  }
};

// Reads into p and c; false at the first failure (what was read stays in p and c).
bool Load(Loader& l, ZeBoatModelParams& p, ZeBoatContactParams& c) {
  int32_t modelType = 0;
  if (!ZeBoatModelReadParam(l.table, "ModelType", 0, 0, 1, &modelType)) return false;
  if (!l.Read("AssimetryPar", &p.assimetryPar)) return false;
  float buoys = 0;
  if (!l.Read("NumberOfBuoys", &buoys)) return false;
  // The record holds four points and the force model reads them by role.
  if (buoys < 4.0f || buoys >= 5.0f) {
    // Converting a float outside the range of int32_t is undefined in C++, so a count beyond a
    // thousand million either way is printed as -1.
    VxErrorReport("BoatModel: NumberOfBuoys %d, 4 expected",
                  buoys > -1e9f && buoys < 1e9f ? int32_t(buoys) : -1);
    l.refused = true;
    return false;
  }
  p.numberOfBuoys = int32_t(buoys);
  // The rows are read in this order and the first missing one ends the load, so its place decides
  // what is new: without ThrustForce, MaxSpeed and Gravity are already the table's, while
  // BackForce, the buoys and the balls stay as the boat had them.
  const struct {
    const char* key;
    float* out;
  } rows[] = {{"MaxSpeed", &p.maxSpeed},
              {"WaterRotationalDamping", &p.waterRotationalDamping},
              {"WaterLinearDamping", &p.waterLinearDamping},
              {"AirRotationalDamping", &p.airRotationalDamping},
              {"AirLinearDamping", &p.airLinearDamping},
              {"AirYDamping", &p.airYDamping},
              {"Gravity", &p.gravity},
              {"KeelHeight", &p.keelHeight},
              {"EngineDist", &p.engineDist},
              {"EngineDepth", &p.engineDepth},
              {"MaxRudderAngle", &p.maxRudderAngle},
              {"ThrustForce", &p.thrustForce},
              {"BackForce", &p.backForce},
              {"TurnRate", &p.turnRate},
              {"TurnRestore", &p.turnRestore},
              {"ThrustDamping", &p.thrustDamping},
              {"ThrustRate", &p.thrustRate},
              {"BackRate", &p.backRate},
              {"KeelDamp", &p.keelDamp},
              {"WaterDamp", &p.waterDamp},
              {"WaterAtDamp", &p.waterAtDamp},
              {"WaterYDamp", &p.waterYDamp},
              {"WaterRightDamp", &p.waterRightDamp},
              {"HitMoi", &p.hitMoi},
              {"HitFromSpeed", &p.hitFromSpeed},
              {"ModelMass", &p.modelMass},
              {"ModelMOI_x", &p.moi[0]},
              {"ModelMOI_y", &p.moi[1]},
              {"ModelMOI_z", &p.moi[2]},
              {"SlidingRate", &p.slidingRate},
              {"SlidingRate1", &p.slidingRate1},
              {"MinVelocityFoSliding", &p.minVelocityFoSliding},
              {"SlidingMidKeelPar", &p.slidingMidKeelPar},
              {"SlidingMidKeelScale", &p.slidingMidKeelScale},
              {"SlidingPar", &p.slidingPar},
              {"SlidingPar1", &p.slidingPar1}};
  for (const auto& r : rows)
    if (!l.Read(r.key, r.out)) return false;
  // Buoy i takes its values i rows below each key, so the Radius of the third buoy stands two rows
  // under the Radius key.
  for (int32_t i = 0; i < p.numberOfBuoys; ++i) {
    ZeBoatBuoy& b = p.buoys[i];
    const struct {
      const char* key;
      float* out;
    } point[] = {{"LocalPos_x", &b.local.x},
                 {"LocalPos_y", &b.local.y},
                 {"LocalPos_z", &b.local.z},
                 {"Radius", &b.radius},
                 {"Up_Force", &b.upForce},
                 {"Mass", &b.mass},
                 {"BKeel", &b.bKeel},
                 {"MaxKeelAngle", &b.maxKeelAngle},
                 {"KeelRotateDampingNoLinear", &b.keelRotateDampingNoLinear},
                 {"KeelRotateRateNoLinear", &b.keelRotateRateNoLinear},
                 {"KeelRotateDampingForward", &b.keelRotateDampingForward},
                 {"KeelRotateRateForwardMax", &b.keelRotateRateForwardMax},
                 {"KeelRotateRateForwardMin", &b.keelRotateRateForwardMin},
                 {"KeelRotateDampingBack", &b.keelRotateDampingBack},
                 {"KeelRotateRateBack", &b.keelRotateRateBack},
                 {"SlidingScale", &b.slidingScale},
                 {"SlidingScale1", &b.slidingScale1}};
    for (const auto& r : point)
      if (!l.Read(r.key, r.out, i)) return false;
    b.world = {1.0f, 1.0f, 1.0f};
  }
  float balls = 0;
  if (!l.Read("Balls_number", &balls)) return false;
  // Ball 0 is only the bounding sphere: the contact needs one more, and the record holds 8.
  if (balls < 2.0f || balls >= 9.0f) {
    VxErrorReport("BoatModel: Balls_number %d, 2 to 8 expected",
                  balls > -1e9f && balls < 1e9f ? int32_t(balls) : -1);
    l.refused = true;
    return false;
  }
  c.ballCount = int32_t(balls);
  for (int32_t i = 0; i < c.ballCount; ++i) {
    ZeBoatBall& b = c.balls[i];
    b.flag = 0;
    if (!l.Read("Ball_radius", &b.radius, i) || !l.Read("Ball_x", &b.centre.x, i) ||
        !l.Read("Ball_y", &b.centre.y, i) || !l.Read("Ball_z", &b.centre.z, i))
      return false;
  }
  c.com.x = 0;
  if (!l.Read("COM_y", &c.com.y) || !l.Read("COM_z", &c.com.z)) return false;
  // The nose of the contour is a point, so the table has no row for its width.
  c.noseWidth = 0;
  return l.Read("Ctr_NoseZ", &c.noseZ) && l.Read("Ctr_MiddleW", &c.middleW) &&
         l.Read("Ctr_MiddleZ", &c.middleZ) && l.Read("Ctr_BackW", &c.backW) &&
         l.Read("Ctr_BackZ", &c.backZ);
}

// The values the force model divides by.
bool Holds(Loader& l, const ZeBoatModelParams& p) {
  // The tests run on the merged copy, so after an incomplete load they also cover the values left
  // over from the boat.
  if (!l.Above0("ModelMass", p.modelMass) || !l.Above0("ModelMOI_x", p.moi[0]) ||
      !l.Above0("ModelMOI_y", p.moi[1]) || !l.Above0("ModelMOI_z", p.moi[2]) ||
      !l.Above0("MaxSpeed", p.maxSpeed) || !l.Above0("HitMoi", p.hitMoi))
    return false;
  for (int32_t i = 0; i < p.numberOfBuoys; ++i)
    if (!l.Above0("Radius", p.buoys[i].radius)) return false;
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // 0 is allowed, 1 is not.
  if (!(p.airLinearDamping >= 0.0f && p.airLinearDamping < 1.0f)) {
    if (!l.quiet) VxErrorReport("BoatModel: AirLinearDamping %g, 0 to below 1 expected", double(p.airLinearDamping));
    l.refused = true;
    return false;
  }
  // The share of the spin about the bow kept per second in the water, raised to the step: a
  // negative one gives NaN, one above 1 grows the spin until it is no number either.
  if (!(p.waterAtDamp >= 0.0f && p.waterAtDamp <= 1.0f)) {
    if (!l.quiet) VxErrorReport("BoatModel: WaterAtDamp %g, 0 to 1 expected", double(p.waterAtDamp));
    l.refused = true;
    return false;
  }
  return true;
}

}  // namespace

// The result 0 covers two cases. After a missing row the partly read model is still stored,
// provided that Holds accepts it; after a refused value or without the section the boat stays
// untouched. A caller therefore cannot take 0 to mean that nothing changed.
int ZeBoatModelLoadParams(ZeBoatObject* boat) {
  const VxTableKey key{0, "BoatModel"};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (!VxTableFindSection(1, &key, &table, &row) || !table) {
    VxErrorReport("CSV ini file not found with BoatModel section");
    return 0;
  }
  // Only the search's use goes: each read takes its own.
  VxTableRelease(table);
  Loader l{table};
  // Starting from the boat's present values, not from zeros, is what lets an incomplete table
  // leave the remaining fields as they were.
  ZeBoatModelParams p = boat->model;
  ZeBoatContactParams c = boat->contact;
  const bool read = Load(l, p, c);
  l.quiet = !read;
  // A row that is missing keeps what was read before it; values the motion cannot work with
  // keep the boat's last good model whole.
  if (l.refused || !Holds(l, p)) return 0;
  boat->model = p;
  boat->contact = c;
  // A second copy of the angle outside the model; it has to follow each store of the model or the
  // two would differ.
  boat->maxRudderAngleDeg = p.maxRudderAngle;
  return read ? 1 : 0;
}
