#include "game/race/boat/zerider.h"

#include <cmath>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zeengrot.h"

const char* const kZeRiderFrameNames[zeRIDER_FRAMES] = {
    "StWheel", "Rider", "B_Legs", "T_Legs", "Popa",     "Body",  "Neck",
    "Head",    "R_Arm", "R_PreArm", "R_Fist", "L_Arm", "L_PreArm", "L_Fist"};

namespace {

constexpr uint32_t kReadRows = zeRIDER_PARAMS - 1;  // every value but p24
constexpr float kEngineTurnFactor = 1.6f;

struct State {
  bool open = false;
  VxMatrix identity{};
  float params[zeRIDER_PARAMS] = {};
};
State g;

float Distance(const VxVector& a, const VxVector& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

int ZeRiderAnimSystemOpen() {
  VxMatrixSetIdentity(&g.identity);
  g.open = true;
  return 1;
}

int ZeRiderAnimSystemClose() {
  g.open = false;
  return 1;
}

const float* ZeRiderGetParams() { return g.params; }

int ZeRiderParamsLoad(ZeBoatObject*) {
  const VxTableKey key{0, "RiderParams section"};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (!VxTableFindSection(1, &key, &table, &row) || !table) {
    VxErrorReport("Rider: Can't find table for rider program animation parameters");
    if (table) VxTableRelease(table);
    return 0;
  }
  // Read into a copy: a section that fails leaves the shared values as they were.
  float p[zeRIDER_PARAMS];
  for (uint32_t i = 0; i < zeRIDER_PARAMS; ++i) p[i] = g.params[i];
  for (uint32_t i = 0; i < kReadRows; ++i) {
    float v = 0;
    if (!VxTableGetFloat(table, row + 1 + int32_t(i), 1, &v) || !std::isfinite(v)) {
      VxErrorReport("Rider params: can't access float field");
      VxTableRelease(table);
      return 0;
    }
    p[i < 24 ? i : i + 1] = v;
  }
  p[24] = kEngineTurnFactor;
  for (uint32_t i = 0; i < zeRIDER_PARAMS; ++i) g.params[i] = p[i];
  VxTableRelease(table);
  return 1;
}

int ZeRiderAnimStart(ZeBoatObject*, ZeRiderBlock* rider, ZeRiderBlock*) {
  ZeRiderFrame* f = rider->frames;
  const struct {
    uint32_t fore, fist;
    float *upper, *lower;
  } arms[2] = {{zeRIDER_L_PREARM, zeRIDER_L_FIST, &rider->leftUpperArm, &rider->leftForeArm},
               {zeRIDER_R_PREARM, zeRIDER_R_FIST, &rider->rightUpperArm, &rider->rightForeArm}};
  const VxVector origin{0, 0, 0};
  for (const auto& arm : arms) {
    const VxVector elbow = f[arm.fore].rest.pos;
    *arm.upper = Distance(elbow, origin);
    VxVector hand;
    VxTransformPoint(&elbow, &f[arm.fist].rest, &hand);
    *arm.lower = Distance(elbow, hand);
  }
  VxMatrix invHandle;
  VxMatrixInvert(&f[zeRIDER_STWHEEL].riderSpace, &invHandle);
  VxMatrixMultiply(&f[zeRIDER_R_FIST].riderSpace, &invHandle, &rider->rightHandToHandle);
  VxMatrixMultiply(&f[zeRIDER_L_FIST].riderSpace, &invHandle, &rider->leftHandToHandle);
  rider->hipPitchRate = rider->hipRollRate = rider->verticalAccumulator = rider->hipYawRate = 0.0f;
  g.params[22] = (g.params[8] - g.params[7]) * 0.5f;
  return 1;
}

int ZeRiderCreate(ZeBoatObject* boat) {
  if (!boat || !boat->world.clump) return 0;
  if (!g.open) ZeRiderAnimSystemOpen();
  ZeRiderBlock& r = boat->rider;
  VxFrame* frames[zeRIDER_FRAMES] = {};
  for (int32_t i = int32_t(zeRIDER_FRAMES) - 1; i >= 0; --i) {
    VxFrame* frame = VxClumpFindFrame(boat->world.clump, kZeRiderFrameNames[i]);
    if (!frame) {
      VxErrorReport("Zeta rider: can not find frame '%s'", kZeRiderFrameNames[i]);
      return 0;
    }
    frames[i] = frame;
    ZeRiderFrame& rf = r.frames[i];
    rf.index = uint32_t(i);
    rf.model = &frame->model;
    rf.rest = frame->model;
    rf.rest.changed = 1;
    VxMatrixInvert(&rf.rest, &rf.invRest);
    VxMatrixSetIdentity(&rf.riderSpace);
    for (float& a : rf.angles) a = 0.0f;
  }
  for (uint32_t i = 0; i < zeRIDER_FRAMES; ++i) {
    ZeRiderFrame& rf = r.frames[i];
    rf.parent = -1;
    rf.parentSpace = &g.identity;
    for (uint32_t j = 0; j < zeRIDER_FRAMES; ++j)
      if (frames[i]->parent && frames[i]->parent == frames[j]) {
        rf.parent = int32_t(j);
        rf.parentSpace = &r.frames[j].riderSpace;
      }
  }
  // Parents come earlier in the record order, so each parent's space is ready.
  for (uint32_t i = 0; i < zeRIDER_FRAMES; ++i) {
    VxMatrix space;
    VxMatrixMultiply(&r.frames[i].rest, r.frames[i].parentSpace, &space);
    r.frames[i].riderSpace = space;
  }
  if (!ZeRiderParamsLoad(boat)) return 0;
  ZeRiderAnimStart(boat, &r, &r);
  ZeEngineRotationSetTurnFactor(boat, g.params[24]);
  return 1;
}
