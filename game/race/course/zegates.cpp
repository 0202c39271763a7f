/*
 * Builds a course's gates from its left and right gate splines, puts a buoy at both ends of each
 * gate and tells when a boat passes one. A gate has an inner line between its buoys and a wider
 * outer line reaching towards the banks. Gates come from a pool and form a ring around a sentinel
 * in the shared state; buoys point back at them. A hit takes a buoy through knocked, righting or
 * returning, and back to floating, while its gate's lines follow it.
 */
#include "game/race/course/zegates.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxbounds.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxspline.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/objects/vxcollobj.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zeboatresp.h"
#include "game/race/boat/zecollide.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/course/zefosnd.h"
#include "game/race/course/zemarkers.h"
#include "game/race/water/zewater.h"
#include "game/shell/zegame.h"
#include "game/shell/zesetup.h"
#include "game/shell/zetime.h"

// The collision object has to stay first: the handler and the info call cast the object pointer
// straight to this struct. Both matrix and gate are borrowed, one pointing into the clump's root
// frame, the other at a pool record.
struct ZeGateBuoy {
  CollObject coll;
  VxMatrix* matrix;  // the clump's modelling matrix
  uint32_t side;     // 1 left, 2 right
  ZeGate* gate;
  uint32_t state;
  VxMatrix rest;
  VxVector velocity;
  float timer;  // roll per frame while knocked; seconds of the state while righting or returning
  VxVector tilt;
};

namespace {

// The suffix completes the spline names and the letter replaces the last character of a texture
// name: difficulty 1 looks for LGatesSpline_master and RGatesSpline_master.
constexpr ZeDifficultyLevel kLevels[3] = {{0, "_new", "n"}, {1, "_master", "m"}, {2, "_ace", "a"}};
constexpr float kOuterReach = 280.0f;  // outer points without a bank
constexpr float kArrowSpread = 18.81f;
constexpr float kTurnPerMs = 0.0013962223f;
constexpr float kReturnSeconds = 3.0f;
constexpr float kRightingSeconds = 9.0f;
constexpr float kLongestStep = 1000.0f;

struct State {
  bool open = false;
  uint32_t buoyType = 0;
  bool active = false;
  VxMemManager* pool = nullptr;
  ZeGate head{};  // sentinel of the circular gate list
} g;

void ListReset() { g.head.next = g.head.prev = &g.head; }
bool ListEmpty() { return !g.head.next || g.head.next == &g.head; }

VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VxVector Add(const VxVector& a, const VxVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VxVector Scale(const VxVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float DotXZ(const VxVector& a, const VxVector& b) { return a.x * b.x + a.z * b.z; }
VxVector Unit(const VxVector& v) {
  VxVector out;
  VxVectorNormalize(&v, &out);
  return out;
}

// Cross product on the ground plane: 0 on the line, otherwise the sign tells the side. With a at x
// 0, b at x 10 and both at z 0, a point at z 2 gives -20 and one at z -2 gives 20.
float SideOfLine(const VxVector& a, const VxVector& b, const VxVector& p) {
  return (a.x - p.x) * (a.z - b.z) - (a.z - p.z) * (a.x - b.x);
}

// 0 no crossing, 1 crossed within the segment AB, 2 crossed outside it. The stored side value
// takes the earlier point's side whenever the step is not parallel to the line.
int LineCrossed(const VxVector& a, const VxVector& b, const VxVector& e, const VxVector& c, float* side) {
  const float det = (a.z - b.z) * (e.x - c.x) - (a.x - b.x) * (e.z - c.z);
  // A boat standing still ends here as well, so its stored side is kept until it moves again.
  if (det == 0.0f) return 0;
  const float s = SideOfLine(a, b, e);
  const float t = ((a.z - e.z) * (e.x - c.x) - (a.x - e.x) * (e.z - c.z)) / det;
  const float old = *side;
  *side = s;
  // The stored side comes from an earlier call, so a crossing shows once the step's earlier point
  // lies beyond the line; a side of 0 counts as a change. With a at x 0, b at x 10, both at z 0, a
  // stored side of -10 and a step from z -1 to z -3 at x 5, s is 10 and t is 0.5: the answer is 1.
  if (s * old > 0.0f) return 0;
  return t >= 0.0f && t <= 1.00001f ? 1 : 2;
}

// The spline's given points in world space, in an array of our own; false when it has none.
bool WorldPoints(VxFrame* spline, std::vector<VxVector>* out) {
  const VxSplineData* d = spline ? VxSplineGetData(spline) : nullptr;
  if (!d || !d->given || d->givenCount == 0 || d->givenCount > vxSPLINE_MAX_POINTS) return false;
  out->resize(d->givenCount);
  for (uint32_t i = 0; i < d->givenCount; ++i) {
    VxTransformPoint(&d->given[i], &spline->world, &(*out)[i]);
    if (!std::isfinite((*out)[i].x) || !std::isfinite((*out)[i].y) || !std::isfinite((*out)[i].z)) return false;
  }
  return true;
}

// The nearest hit of the ray on the closed polygon; false without one.
bool RayOnBank(const std::vector<VxVector>& bank, const VxVector& origin, const VxVector& dir, VxVector* hit) {
  bool found = false;
  float best = 0.0f;
  const size_t n = bank.size();
  for (size_t i = 0; i < n && n >= 2; ++i) {
    float t = 0.0f;
    if (!VxRayHitsSegmentXZ(&bank[i], &bank[(i + 1) % n], &origin, &dir, &t)) continue;
    if (!found || t < best) {
      best = t;
      found = true;
    }
  }
  if (found) *hit = Add(origin, Scale(dir, best));
  return found;
}

void BuildGeometry(ZeGate* gate, const VxVector& l, const VxVector& r, const std::vector<VxVector>* left,
                   const std::vector<VxVector>* right) {
  gate->leftBuoy = l;
  gate->rightBuoy = r;
  const VxVector m = Scale(Add(l, r), 0.5f);
  const VxVector u = Unit(Sub(r, l));
  const VxVector back = Scale(u, -1.0f);
  // The outer end is where the gate line, extended past the buoy, meets the bank. Without a hit it
  // lies 280 from the gate's middle, not from the buoy: buoys at x -10 and 10 with equal z get
  // outer ends at -280 and 280, and a normal towards negative z.
  if (!left || !RayOnBank(*left, l, back, &gate->leftOuter)) gate->leftOuter = Sub(m, Scale(u, kOuterReach));
  if (!right || !RayOnBank(*right, r, u, &gate->rightOuter)) gate->rightOuter = Add(m, Scale(u, kOuterReach));
  gate->normal = Unit({u.z, u.y, -u.x});
  // The rest copies stay as built. RefreshGate measures from them on each call, so repeated moves
  // do not add up.
  gate->leftOuterRest = gate->leftOuter;
  gate->rightOuterRest = gate->rightOuter;
  gate->normalRest = gate->normal;
  gate->outerSide = gate->innerSide = 0.0f;
}

ZeBoatObject* Human() { return reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0)); }

bool IsHumansGate(const ZeGate* gate) {
  ZeBoatObject* b = Human();
  return gate && b && b->currentGate == gate;
}

// Does the step p0 -> p1 hit one of the quad's edges (in order, one orientation only)?
bool StepHitsQuad(const VxVector& p0, const VxVector& p1, const VxVector q[4]) {
  for (int i = 0; i < 4; ++i) {
    VxVector at;
    if (VxSegmentsIntersectXZ(&p0, &p1, &q[i], &q[(i + 1) % 4], &at)) return true;
  }
  return false;
}

// The gate follows a moved buoy: the outer line moves forward with the buoy furthest ahead, and
// when the gate is the human boat's next one, a buoy sweeping over the boat's last step decides
// the gate as a crossing would.
void RefreshGate(ZeGateBuoy* buoy, bool test) {
  ZeGate* gate = buoy->gate;
  // While inactive, the gate records may be back in the pool, so they must not be touched.
  if (!gate || !g.active || !buoy->matrix) return;
  const VxVector& p = buoy->matrix->pos;
  const VxVector nl = buoy->side == 1 ? p : gate->leftBuoy;
  const VxVector nr = buoy->side == 1 ? gate->rightBuoy : p;
  const VxVector& a = gate->leftOuterRest;
  const VxVector u0 = Unit(Sub(gate->rightOuterRest, a));
  // Signed distances of both buoys from the outer line at rest, positive ahead along the rest
  // normal. With the left buoy 3 ahead and the right one 1, the whole line moves 3 forward.
  const float offL = (nl.x - a.x) * u0.z - (nl.z - a.z) * u0.x;
  const float offR = (nr.x - a.x) * u0.z - (nr.z - a.z) * u0.x;
  const float d = std::fabs(offL > offR ? offL : offR);
  const VxVector lo = Add(gate->leftOuterRest, Scale(gate->normalRest, d));
  const VxVector ro = Add(gate->rightOuterRest, Scale(gate->normalRest, d));
  const VxVector oldL = gate->leftBuoy, oldR = gate->rightBuoy;
  const VxVector oldLo = gate->leftOuter, oldRo = gate->rightOuter;
  gate->leftOuter = lo;
  gate->rightOuter = ro;
  gate->leftBuoy = nl;
  gate->rightBuoy = nr;
  const VxVector dr = Sub(nr, nl);
  gate->normal = Unit({dr.z, dr.y, -dr.x});
  if (!test || !IsHumansGate(gate)) return;
  ZeBoatObject* b = Human();
  if (!b->matrix || !b->prevMatrix) return;
  const VxVector& from = b->prevMatrix->pos;
  const VxVector& to = b->matrix->pos;
  const VxVector inner[4] = {nl, nr, oldR, oldL};
  const VxVector outer[4] = {oldLo, oldRo, ro, lo};
  // The boat's last step must touch the strip the line swept and end on or ahead of the new line.
  // Testing the inner strip first lets a pass between the buoys win over one on the outer line;
  // the codes 0 and 1 are those of ZeGatesTestCrossing.
  if (StepHitsQuad(from, to, inner) && dr.x * (to.z - nl.z) - dr.z * (to.x - nl.x) <= 0.0f) {
    ZeBoatCollisionGateStep(b, 0);
  } else if (StepHitsQuad(from, to, outer) && (to.z - lo.z) * u0.x - (to.x - lo.x) * u0.z <= 0.0f) {
    ZeBoatCollisionGateStep(b, 1);
  }
}

void MarkMoved(ZeGateBuoy* buoy) {
  if (buoy->matrix) buoy->matrix->changed = 1;
  if (buoy->coll.world.clump) VxClumpMarkMoved(buoy->coll.world.clump);
}

void ReplaceArrow(ZeGateBuoy* buoy) {
  if (IsHumansGate(buoy->gate)) ZeGatesPlaceArrow(Human()->ringArrow, buoy->gate);
}

// Turns the matrix about an axis through its own position.
void TurnInPlace(VxMatrix* m, const VxVector& axis, float angle) {
  // Only the axes should turn: with the position left in, the rotation would also swing the buoy
  // about the world's origin.
  const VxVector pos = m->pos;
  m->pos = {0.0f, 0.0f, 0.0f};
  VxMatrixRotate(m, &axis, angle, vxCOMBINE_POST);
  m->pos = pos;
  m->changed = 1;
}

float AngleBetween(const VxVector& a, const VxVector& b) {
  const VxVector ua = Unit(a), ub = Unit(b);
  float c = ua.x * ub.x + ua.y * ub.y + ua.z * ub.z;
  c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
  return std::acos(c);
}

// Makes the buoy lean more than the water: doubling x and z doubles the slope, so a normal 10
// degrees off vertical (tangent 0.176) comes out at about 19 (tangent 0.353).
VxVector Doubled(const VxVector& n) { return Unit({n.x * 2.0f, n.y, n.z * 2.0f}); }

// Back towards the rest point, arriving at the end of the return time.
void ReturnStep(ZeGateBuoy* buoy, float dt, float h, VxVector* w) {
  VxMatrix* m = buoy->matrix;
  const VxVector dpos = Sub(buoy->rest.pos, m->pos);
  const float length = std::sqrt(dpos.x * dpos.x + dpos.y * dpos.y + dpos.z * dpos.z);
  const float left = kReturnSeconds - buoy->timer;
  if (length >= 0.01f && left >= 0.01f) {
    // The length cancels, leaving dpos * dt / left: 6 away with 2 s left, a 0.02 s step moves
    // 0.06. The time left shrinks along with the distance, so the speed stays even. Length
    // includes the height, though y follows the water, so it may be the time that ends the return.
    m->pos = Add(m->pos, Scale(dpos, (1.0f / length) * (length / left) * dt));
    buoy->tilt = Scale(Add(*w, buoy->tilt), 0.5f);
    *w = buoy->tilt;
    m->pos.y = h;
  } else {
    m->pos = buoy->rest.pos;
    m->pos.y = h;
    buoy->state = zeBUOY_FLOATING;
    ReplaceArrow(buoy);
  }
  m->changed = 1;
}

uint32_t Update(ZeGateBuoy* buoy) {
  if (ZeGameGetState() == ZE_GAME_STATE_IN_GAME_MENU) return 1;
  const uint32_t ms = ZeTimeGetTime() - ZeTimeGetPreviousTime();
  const float dt = float(ms) * 0.001f;
  // The unsigned difference wraps when the time has gone backwards, giving millions of seconds, so
  // this drops such a frame as well as very long gaps.
  if (dt > kLongestStep) return 0;
  VxMatrix* m = buoy->matrix;
  if (!m) return 1;
  float h = 0.0f;
  VxVector n{0.0f, 1.0f, 0.0f};
  ZeWaterGetHeight(&m->pos, &h, &n);
  if (buoy->state != zeBUOY_KNOCKED) {
    m->pos.y = h;
    VxVector w = Doubled(n);
    if (buoy->state == zeBUOY_FLOATING) {
      // The two sides turn in opposite directions, by elapsed time: a 20 ms frame gives the left
      // buoy about 0.028. Setting the up axis afterwards restores the lean to the water.
      const float turn = (buoy->side == 1 ? kTurnPerMs : -kTurnPerMs) * float(ms);
      TurnInPlace(m, {0.0f, 1.0f, 0.0f}, turn);
      VxMatrixSetUp(m, &w);
    } else {
      buoy->timer += dt;
      ReturnStep(buoy, dt, h, &w);
      if (buoy->state == zeBUOY_RIGHTING) {
        const float a = AngleBetween(m->up, w);
        // Each frame takes timer / 9 of the angle still left, so a tenth at 0.9 s, and the share
        // grows with time. The return above sets the state to floating after 3 s at the latest,
        // which also ends any righting still going on.
        if (a >= 0.001f && buoy->timer <= kRightingSeconds) {
          const VxVector axis{m->up.y * w.z - m->up.z * w.y, m->up.z * w.x - m->up.x * w.z,
                              m->up.x * w.y - m->up.y * w.x};
          TurnInPlace(m, Unit(axis), a * buoy->timer / kRightingSeconds);
          RefreshGate(buoy, true);
          MarkMoved(buoy);
          return 1;
        }
        // The timer is not restarted, so righting and returning share the same 3 s.
        buoy->state = zeBUOY_RETURNING;
      }
      if (buoy->state == zeBUOY_RETURNING) VxMatrixSetUp(m, &w);
    }
  } else {
    // Drag for frames in which the buoy reaches the water: a 0.02 s step gives k 0.14, leaving 86
    // % of the sideways speed and roll. In the air both are kept.
    const float k = 7.0f * dt;
    buoy->velocity.y -= 9.8f * dt;
    m->pos.y += buoy->velocity.y * dt;
    if (m->pos.y < h) {
      m->pos.y = h;
      buoy->velocity.x -= k * buoy->velocity.x;
      buoy->velocity.z -= k * buoy->velocity.z;
      buoy->timer -= k * buoy->timer;
    }
    m->pos.x += buoy->velocity.x * dt;
    m->pos.z += buoy->velocity.z * dt;
    const VxVector right = Unit(m->right);
    TurnInPlace(m, right, buoy->timer);
    // Drag only shrinks the values by a share, while the rest test below compares with exactly 0.
    // A roll starting near 0.019 falls under 0.01 after five wet frames at k 0.14.
    if (std::fabs(buoy->velocity.x) < 0.1f) buoy->velocity.x = 0.0f;
    if (std::fabs(buoy->velocity.z) < 0.1f) buoy->velocity.z = 0.0f;
    if (std::fabs(buoy->timer) < 0.01f) buoy->timer = 0.0f;
    if (buoy->velocity.x == 0.0f && buoy->velocity.z == 0.0f && buoy->timer == 0.0f) {
      // The timer is 0 at this point, so whichever state follows starts its clock at 0.
      buoy->state = AngleBetween(m->up, n) >= 0.001f ? zeBUOY_RIGHTING : zeBUOY_RETURNING;
      buoy->tilt = Doubled(n);
    }
  }
  RefreshGate(buoy, true);
  if (buoy->state != zeBUOY_FLOATING) ReplaceArrow(buoy);
  MarkMoved(buoy);
  return 1;
}

uint32_t Knock(ZeGateBuoy* buoy, ZeBoatHitInfo* hit) {
  const float dt = float(ZeTimeGetTime() - ZeTimeGetPreviousTime()) * 0.001f;
  if (dt > kLongestStep || !hit || !buoy->matrix) return 0;
  buoy->state = zeBUOY_KNOCKED;
  const VxVector& dir = hit->direction;
  const VxVector& p = hit->position;
  const VxVector& b = buoy->matrix->pos;
  const float s = (b.z - p.z) * dir.x - (b.x - p.x) * dir.z;
  // The sign of s tells on which side of the boat's path the buoy stands, and q bends the push
  // that way: with direction z 1 and the buoy at a larger x, s is negative and e becomes about
  // (0.37, 0, 0.93).
  const float q = s > 0.0f ? 0.4f : -0.4f;
  const VxVector e = Unit({dir.x - q * dir.z, 0.0f, dir.z + q * dir.x});
  const float mass = hit->mass;
  const float big = mass + 0.05f;
  // Comes to speed * mass / (mass + 0.05). Mass 1 at speed 21 gives 20, whose square 400 stays
  // below 1100: result 1. Speed 42 gives 40, so 1600 picks result 2 and hit->speed becomes 38.
  buoy->velocity = Scale(e, (2.0f * mass * hit->speed / big) * 0.5f);
  buoy->velocity.y = 0.003625f;
  buoy->timer = std::sqrt(0.1f * 0.003625f);
  const VxVector& v = buoy->velocity;
  if (v.x * v.x + v.y * v.y + v.z * v.z >= 1100.0f) {
    hit->result = 2;
    hit->speed = hit->speed * (mass - 0.05f) / big;
  } else {
    hit->result = 1;
    const float push = 1.2f * (hit->speed < 1.0f ? hit->speed : 1.0f);
    buoy->matrix->pos = Add(buoy->matrix->pos, Scale(e, push));
    buoy->matrix->changed = 1;
  }
  return 0;
}

uint32_t Reset(ZeGateBuoy* buoy) {
  buoy->state = zeBUOY_FLOATING;
  buoy->timer = 0.0f;
  if (buoy->matrix) {
    *buoy->matrix = buoy->rest;
    buoy->matrix->changed = 1;
  }
  buoy->velocity = {0.0f, 0.0f, 0.0f};
  // The matrix must be back at rest before this, as RefreshGate reads its position. With the test
  // off, the jump home can not decide the human boat's gate.
  RefreshGate(buoy, false);
  MarkMoved(buoy);
  return 1;
}

uint32_t Handler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t) {
  auto* buoy = reinterpret_cast<ZeGateBuoy*>(object);
  if (!buoy) return 1;
  switch (message) {
    case vxOBJMSG_CREATE: {
      buoy->coll.collFlags = vxCOLLFLAG_CLUMP;
      // Reads the clump from the base part, so that must be filled in by now. The pose saved here
      // holds the gate's point because CreateBuoy moves the clone before it creates the object.
      VxClump* c = buoy->coll.world.clump;
      buoy->matrix = c && c->root ? &c->root->model : nullptr;
      if (buoy->matrix) buoy->rest = *buoy->matrix;
      return 1;
    }
    case vxOBJMSG_UPDATE:
      return Update(buoy);
    case zeMSG_RACE_START:
    case zeMSG_RESET:
      return Reset(buoy);
    case zeMSG_HIT_BY_BOAT:
      return Knock(buoy, reinterpret_cast<ZeBoatHitInfo*>(arg1));
    default:
      return 1;
  }
}

VxClump* LoadBuoy(const char* name) {
  VxClump* c = VxClumpLoad(name);
  if (!c) {
    VxErrorReport("Gates: can not load the model '%s'", name);
    return nullptr;
  }
  ZeGatesApplyDifficultyTexture(c);
  return c;
}

bool CreateBuoy(VxClump* model, const VxVector& at, uint32_t side, ZeGate* gate) {
  VxClump* clone = VxClumpClone(model);
  if (!clone || !clone->root) {
    if (clone) VxClumpDestroy(&clone);
    VxErrorReport("Gates: can not copy the buoy model");
    return false;
  }
  clone->root->model.pos = at;
  clone->root->model.changed = 1;
  VxObject* o = VxObjectCreate(g.buoyType, reinterpret_cast<uintptr_t>(clone), 0);
  if (!o) {
    // Until an object has taken the clone, it is still ours to destroy.
    VxClumpDestroy(&clone);
    return false;
  }
  auto* buoy = reinterpret_cast<ZeGateBuoy*>(o);
  buoy->side = side;
  buoy->gate = gate;
  VxClumpMarkMoved(clone);
  VxObjectSend(o, vxOBJMSG_ADD_TO_WORLD, 0, 0);
  return true;
}

void FreeGates() {
  if (!g.pool) return;
  while (!ListEmpty()) {
    ZeGate* gate = g.head.next;
    g.head.next = gate->next;
    VxMemManagerFree(g.pool, gate);
  }
  ListReset();
}

int Build() {
  const ZeDifficultyLevel* level = ZeDifficultyLevelFind(ZeGameGetDifficulty());
  if (!level) {
    VxErrorReport("Gates: unknown difficulty %u", ZeGameGetDifficulty());
    return 0;
  }
  char name[96];
  VxFrame* lSpline = nullptr;
  std::snprintf(name, sizeof name, "LGatesSpline%s", level->suffix);
  // Without a left spline the course simply has no gates: that is a success, and g.active stays
  // false.
  if (VxSplineFind(name, &lSpline) != 1 || !lSpline) return 1;
  VxFrame* rSpline = nullptr;
  std::snprintf(name, sizeof name, "RGatesSpline%s", level->suffix);
  if (VxSplineFind(name, &rSpline) != 1 || !rSpline) {
    VxErrorReport("Gates: no spline '%s'", name);
    return 0;
  }
  VxFrame* lBank = nullptr;
  VxFrame* rBank = nullptr;
  std::vector<VxVector> leftBank, rightBank;
  const bool banks = VxSplineFind("LBankSpline", &lBank) == 1 && lBank;
  if (banks) {
    if (VxSplineFind("RBankSpline", &rBank) != 1 || !rBank) {
      VxErrorReport("Gates: 'LBankSpline' without 'RBankSpline'");
      return 0;
    }
    if (!WorldPoints(lBank, &leftBank) || !WorldPoints(rBank, &rightBank)) {
      VxErrorReport("Gates: a bank spline has no usable points");
      return 0;
    }
  }
  std::vector<VxVector> left, right;
  if (!WorldPoints(lSpline, &left) || !WorldPoints(rSpline, &right)) {
    VxErrorReport("Gates: a gate spline has no usable points");
    return 0;
  }
  // Points are paired by index: spare ones on the right are ignored, but too few would be read
  // past the end.
  if (right.size() < left.size()) {
    VxErrorReport("Gates: 'RGatesSpline%s' has %d points, 'LGatesSpline%s' has %d", level->suffix,
                  int(right.size()), level->suffix, int(left.size()));
    return 0;
  }
  VxClump* models[2] = {LoadBuoy("buoyl"), nullptr};
  if (models[0]) models[1] = LoadBuoy("buoyr");
  bool ok = models[0] && models[1];
  for (size_t i = 0; ok && i < left.size(); ++i) {
    auto* gate = static_cast<ZeGate*>(VxMemManagerAllocate(g.pool));
    if (!gate) {
      VxErrorReport("Gates: no room for gate %u", unsigned(i));
      ok = false;
      break;
    }
    std::memset(gate, 0, sizeof *gate);
    gate->index = uint32_t(i);
    BuildGeometry(gate, left[i], right[i], banks ? &leftBank : nullptr, banks ? &rightBank : nullptr);
    // Linked at the tail, so the ring runs in index order, and before its buoys are made, so that
    // FreeGates finds the gate if one of them fails.
    gate->prev = g.head.prev;
    gate->next = &g.head;
    g.head.prev->next = gate;
    g.head.prev = gate;
    ok = CreateBuoy(models[0], left[i], 1, gate) && CreateBuoy(models[1], right[i], 2, gate);
  }
  for (VxClump*& c : models)
    if (c) VxClumpDestroy(&c);
  if (!ok) return 0;
  // Set only after a whole build, so a partly built ring stays hidden from ZeGatesGetFirst and
  // ZeGatesGetNext.
  g.active = !ListEmpty();
  return 1;
}

}  // namespace

const ZeDifficultyLevel* ZeDifficultyLevelFind(uint32_t difficulty) {
  for (const ZeDifficultyLevel& l : kLevels)
    if (l.difficulty == difficulty) return &l;
  return nullptr;
}

int ZeGatesIsActive() { return g.active ? 1 : 0; }
uint32_t ZeGateBuoyObjectGetType() { return g.open ? g.buoyType : 0; }

int ZeGatesSystemOpen() {
  if (g.open) return 1;
  if (!VxObjectRegisterType(&g.buoyType, Handler, sizeof(ZeGateBuoy), 0x101, 10) ||
      !VxObjectSetBaseType(g.buoyType, VxCollObjectGetTypeId()))
    return 0;
  g.pool = VX_MEM_MANAGER_CREATE(sizeof(ZeGate), 32, "gates data");
  if (!g.pool) return 0;
  ListReset();
  g.active = false;
  // The answer can be ignored: an unbound type plays the default hit sound, which has this same
  // name.
  ZeFOSndRegister(g.buoyType, "buoy hit", 1);
  g.open = true;
  return 1;
}

int ZeGatesSystemClose() {
  if (!g.open) return 1;
  FreeGates();
  VxMemManagerDestroy(g.pool);
  g.pool = nullptr;
  g.active = false;
  g.open = false;
  return 1;
}

int ZeGatesSystemInitialize() {
  // A game that did not open the gates races without them.
  if (!g.open) return 1;
  FreeGates();
  g.active = false;
  return Build();
}

int ZeGatesSystemUninitialize() {
  // A failed build leaves its gates here too.
  FreeGates();
  g.active = false;
  return 1;
}

void* ZeGatesGetFirst() { return g.active ? g.head.next : nullptr; }

void* ZeGatesGetNext(void* gate) {
  auto* gt = static_cast<ZeGate*>(gate);
  if (!gt || !g.active) return nullptr;
  // Steps over the sentinel, so the last gate leads back to the first and a loop must not wait for
  // null: with 8 gates, index 7 is followed by index 0.
  return gt->next == &g.head ? g.head.next : gt->next;
}

// Needed before a boat is tested against a gate: the sides are built as 0, which LineCrossed takes
// for a change of side.
int ZeGatesInitSides(void* gate, const VxVector* position) {
  auto* gt = static_cast<ZeGate*>(gate);
  if (!gt || !position) return 0;
  gt->outerSide = SideOfLine(gt->leftOuter, gt->rightOuter, *position);
  gt->innerSide = SideOfLine(gt->leftBuoy, gt->rightBuoy, *position);
  return 1;
}

int ZeGatesTestCrossing(void* gate, const VxVector* current, const VxVector* earlier, uint32_t* result) {
  auto* gt = static_cast<ZeGate*>(gate);
  if (!gt || !current || !earlier || !result) return 0;
  const VxVector& c = *current;
  const VxVector& e = *earlier;
  const VxVector step = Sub(c, e);
  // Result 0 is a pass between the buoys, 1 a pass on the outer line only, and both count just
  // along the normal. A backward pass still updates the stored side, so coming forward again is
  // noticed. Once the inner line has decided, the outer one is not looked at.
  if (LineCrossed(gt->leftBuoy, gt->rightBuoy, e, c, &gt->innerSide) == 1 && DotXZ(step, gt->normal) > 0.0f) {
    *result = 0;
    return 1;
  }
  if (LineCrossed(gt->leftOuter, gt->rightOuter, e, c, &gt->outerSide) != 1) return 0;
  if (DotXZ(step, gt->normalRest) <= 0.0f) return 0;
  *result = 1;
  return 1;
}

int ZeGatesPlaceArrow(VxObject* arrow, void* gate) {
  auto* gt = static_cast<ZeGate*>(gate);
  if (!arrow || !gt) return 0;
  const VxVector& n = gt->normal;
  const VxVector rows[3] = {{n.z, 0.0f, -n.x}, {0.0f, 1.0f, 0.0f}, n};
  const VxVector centre = Scale(Add(gt->leftBuoy, gt->rightBuoy), 0.5f);
  return ZeRingArrowPlace(arrow, rows, &centre, kArrowSpread);
}

int ZeGatesApplyDifficultyTexture(VxClump* clump) {
  const ZeDifficultyLevel* level = ZeDifficultyLevelFind(ZeGameGetDifficulty());
  VxFrame* root = clump ? clump->root : nullptr;
  if (!level || !root || root->kind != vxFRAME_KIND_GEOMETRY) return 0;
  VxGeometry* geometry = reinterpret_cast<VxGeometryFrame*>(root)->geometry;
  if (!geometry || !VxGeometryEditBegin(geometry)) return 0;
  int done = 0;
  VxMaterial* material = VxGeometryEditSelectMesh(0) ? VxGeometryEditGetMaterial() : nullptr;
  VxTexture* old = material && material->textureCount > 0 ? material->textures[0] : nullptr;
  char name[vxPATH_MAX] = {};
  if (old && VxTextureGetName(old, name) && name[0]) {
    // The last character stands for the level: a name ending in n is read with m at difficulty 1.
    // The name[0] test above ensures that n is at least 1.
    const size_t n = std::strlen(name);
    name[n - 1] = 0;
    std::strncat(name, level->letter, sizeof name - std::strlen(name) - 1);
    if (VxTexture* t = VxTextureRead(name)) {
      VxTextureBuildMipLevels(t, 3);
      VxMaterialSetTexture(material, 0, t);
      VxTextureDestroy(&t);
      done = 1;
    }
  }
  // Reached on each path once the edit has begun, so it is closed even when no texture was set.
  VxGeometryEditEndMesh(0);
  VxGeometryEditEnd(geometry);
  return done;
}

int ZeGateBuoyGetInfo(VxObject* object, uint32_t* state, uint32_t* side, ZeGate** gate, VxMatrix** matrix) {
  if (!object || !g.open || !VxObjectIsOfType(object, g.buoyType)) return 0;
  auto* buoy = reinterpret_cast<ZeGateBuoy*>(object);
  if (state) *state = buoy->state;
  if (side) *side = buoy->side;
  if (gate) *gate = buoy->gate;
  // This is the live matrix inside the clump, not a copy, so writing to it moves the buoy.
  if (matrix) *matrix = buoy->matrix;
  return 1;
}
