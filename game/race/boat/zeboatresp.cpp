/*
 * Turns contacts into changes of a boat's position, heading, velocity and spin, all made in place
 * on the boat record. For a solid object, ZeBoatResponseHitObject asks the object how to react and
 * falls back on ZeBoatResponsePushOut when the answer stays 1. For a ramp, ZeBoatRampAccept judges
 * and filters the contacts, and ZeBoatResponseRamp sets the boat on the slope. ZeBotTouchObjects
 * needs no contacts: it compares spheres with object bounds and changes only the horizontal
 * velocity.
 */
#include "game/race/boat/zeboatresp.h"

#include <cmath>

#include "engine/graphics/vxframe.h"
#include "engine/runtime/objects/vxcollobj.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zecollide.h"
#include "game/shell/zegame.h"

namespace {

VxVector Add(const VxVector& a, const VxVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VxVector Scale(const VxVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VxVector Cross(const VxVector& a, const VxVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const VxVector& a) { return std::sqrt(Dot(a, a)); }
// A vanishing vector gives zero: it then adds nothing to a push or a turn.
VxVector Unit(const VxVector& a) {
  const float l = Length(a);
  return l > 0.0f ? Scale(a, 1.0f / l) : VxVector{0, 0, 0};
}
VxVector UnitXZ(float x, float z) { return Unit({x, 0.0f, z}); }

// An index beyond the model gives radius 0, so such a contact asks for no push of its own.
float Radius(const VxColModel* spheres, uint32_t index) {
  return index < spheres->count ? spheres->local.spheres[index].radius : 0.0f;
}

// The turn a contact at P (seen along S, the push direction) gives a boat moving at u.
VxVector Spin(ZeBoatObject* b, const VxVector& P, const VxVector& S, const VxVector& u) {
  const VxVector& pos = b->matrix->pos;
  const VxVector& A = b->matrix->at;
  const VxVector h = UnitXZ(P.x - pos.x, P.z - pos.z);
  if (Dot(h, A) < 0.0f) return {0, 0, 0};  // behind the centre
  const float s = Length(u);
  // At a speed of 1 or less the bow direction stands in for the direction of travel, which also
  // avoids dividing by zero.
  const VxVector d = s <= 1.0f ? A : Scale(u, 1.0f / s);
  // Both vectors are horizontal, so the product has only a y part, and L is the sine of the angle
  // between them. A push in line with the centre gives no turn; one at right angles gives the
  // most.
  const VxVector c = Cross(h, S);
  const float L = Length(c);
  // The lower bound keeps a small turn even for a glancing contact.
  const float k = std::fmax(-Dot(d, S), 0.048f);
  float q = s / zeBOAT_SPEED_UNIT;
  if (q > 1.0f) q = 1.0f;
  if (q <= 0.4f) {
    // A slow boat gets a turning kick away from what it touched, unless it turns faster.
    if (q <= 0.38f) {
      // The kick is full up to q 0.35 and fades to nothing at 0.38: q 0.365 gives half of it, 0.4
      // times L.
      const float e = q <= 0.35f ? L * 0.8f : (0.38f - q) / (0.38f - 0.35f) * L * 0.8f;
      if (std::fabs(b->yawSpin) <= e) b->yawSpin = c.y > 0.0f ? e : -e;
    }
    q = 0.4f;
  }
  // With q 0.5, k 1 and L 0.5 the turn is 2; its sign follows c.y.
  const float y = q * k * L * 8.0f;
  return {0.0f, c.y >= 0.0f ? y : -y, 0.0f};
}

}  // namespace

void ZeBoatResponsePushOut(ZeBoatObject* b, const VxColModel* spheres, const VxColContact* contacts,
                           uint32_t count) {
  if (!b || !spheres || !contacts || count == 0) return;
  VxMatrix* m = b->matrix;
  const VxVector F = Add(m->pos, Scale(m->at, 0.5f));
  VxVector D{0, 0, 0}, S{0, 0, 0};
  for (uint32_t i = count; i-- > 0;) {
    const VxColContact& c = contacts[i];
    const VxVector& n = c.normal;
    VxVector d;
    if (std::fabs(n.y) < 0.95f) {
      d = UnitXZ(n.x, n.z);  // a wall
    } else {
      // A floor or a ceiling: away from the contact towards the boat's bow.
      d = UnitXZ(F.x - c.point.x, F.z - c.point.z);
      // Flipped where needed, so the push never points against the contact's normal.
      if (Dot(d, n) < 0.0f) d = Scale(d, -1.0f);
    }
    const float w = std::fmin(1.0f, std::sqrt(n.x * n.x + n.z * n.z));
    S = Add(S, d);
    // The depth still to clear along d, less what earlier contacts have already pushed that way.
    // With radius 1, distance 0.5 and w 1 the first contact gives 0.48; a second one like it gives
    // 0, so the pushes do not pile up.
    const float a = (Radius(spheres, c.sphere) * 0.98f - c.distance) * w - Dot(D, d);
    if (a >= 0.0f) D = Add(D, Scale(d, a));
  }
  // The contact centre: the mean over the touching spheres of each one's mean contact point.
  constexpr uint32_t kSpheres = 32;
  VxVector sums[kSpheres] = {};
  uint32_t counts[kSpheres] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t s = contacts[i].sphere;
    // Contacts of spheres past the table are left out of the centre, though they have already
    // counted in the push.
    if (s >= kSpheres) continue;
    sums[s] = Add(sums[s], contacts[i].point);
    ++counts[s];
  }
  VxVector P{0, 0, 0};
  uint32_t touching = 0;
  for (uint32_t s = kSpheres; s-- > 0;) {
    if (!counts[s]) continue;
    // Averaging per sphere first keeps one with many contacts from outweighing the rest: three
    // contacts at x 1 on one sphere and one at x 5 on another give 3, not 2.
    P = Add(P, Scale(sums[s], 1.0f / float(counts[s])));
    ++touching;
  }
  P = touching ? Scale(P, 1.0f / float(touching)) : m->pos;
  S = Unit(S);
  // The response is horizontal: vertical speed is dropped, and only x and z of the position move.
  b->velocity.y = 0.0f;
  m->pos.x += D.x;
  m->pos.z += D.z;
  m->changed = 1;
  // Measured from the position after the push, so the move has to come first.
  const VxVector r = Sub(P, m->pos);
  const VxVector u = Add(b->velocity, Cross(b->angularVelocity, r));
  const float un = Dot(u, S);
  // Acts only when the contact point is not already moving away. For a boat without spin, un of -3
  // adds 3 along S, which cancels the approach and leaves the sliding part.
  if (un <= 0.0f) {
    b->velocity = Add(b->velocity, Scale(S, -un));
    b->angularVelocity = Add(b->angularVelocity, Spin(b, P, S, u));
  }
}

uint32_t ZeBoatResponseHitObject(ZeBoatObject* b, VxObject* object, const VxColModel* spheres,
                                 const VxColContact* contacts, uint32_t count) {
  ZeBoatHitInfo info{};
  // The default answer: an object that leaves it at 1 is treated as solid. With 2 the object has
  // put the boat's new motion into info; other values leave the boat as it is. The record is on
  // the stack, so the receiver must not keep its address.
  info.result = 1;
  const VxVector h{b->velocity.x, 0.0f, b->velocity.z};
  info.direction = Unit(h);
  info.speed = Length(h);
  info.angularVelocity = b->angularVelocity;
  info.mass = b->model.modelMass;
  info.position = b->matrix->pos;
  VxObjectSend(object, zeMSG_HIT_BY_BOAT, reinterpret_cast<uintptr_t>(&info), 0);
  if (info.result == 1) {
    ZeBoatResponsePushOut(b, spheres, contacts, count);
  } else if (info.result == 2) {
    b->angularVelocity = info.angularVelocity;
    b->velocity.x = info.direction.x * info.speed;
    b->velocity.z = info.direction.z * info.speed;
    // Vertical speed is added to, while x and z are replaced.
    b->velocity.y += info.direction.y * info.speed;
  }
  return info.result;
}

int ZeBoatRampAccept(ZeBoatObject* b, VxColContact* contacts, uint32_t* count) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < *count; ++i)
    if (contacts[i].normal.y >= 0.95f) ++m;
  if (m == 0) return 0;
  if (m == *count) return 1;
  // Touching the ramp's side too: only a fast boat keeps to the top and climbs.
  if (Dot(b->velocity, b->velocity) < zeBOAT_SPEED_UNIT * zeBOAT_SPEED_UNIT) return 0;
  uint32_t kept = 0;
  // Packs the top contacts to the front in their order. The write index never passes the read
  // index, so nothing is lost before it is read. When the answer is 0, the list stays untouched.
  for (uint32_t i = 0; i < *count; ++i)
    if (contacts[i].normal.y >= 0.95f) contacts[kept++] = contacts[i];
  *count = kept;
  return 1;
}

void ZeBoatResponseRamp(ZeBoatObject* b, const VxColModel* spheres, const VxColContact* contacts,
                        uint32_t count) {
  if (!b || !spheres || !contacts) return;
  // Gathers the hull's reach in the boat's own axes: the depth below its centre, and the farthest
  // points ahead and astern.
  float below = -3.4e38f, front = 0.0f, back = 0.0f;
  for (uint32_t i = 0; i < spheres->count; ++i) {
    const VxColSphere& s = spheres->local.spheres[i];
    below = std::fmax(below, s.radius - s.local.y);
    front = std::fmax(front, s.local.z + s.radius);
    back = std::fmin(back, s.local.z - s.radius);
  }
  const VxColContact* chosen = nullptr;
  const VxColContact* into = nullptr;
  const VxColContact* any = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const VxColContact& c = contacts[i];
    if (c.normal.y < 0.8f) continue;
    any = &c;
    if (Dot(b->velocity, c.normal) <= 0.0f) {
      into = &c;
      if (c.kind == vxCOLCONTACT_FACE) chosen = &c;
    }
  }
  // Prefers a face the boat is moving into, then another contact it is moving into, then one that
  // is merely flat enough. Within each group the last one wins.
  if (!chosen) chosen = into ? into : any;
  if (!chosen) return;
  const VxVector p = chosen->point, n = chosen->normal;
  VxMatrix* m = b->matrix;
  // Lift: the lowest point of the spheres onto the ramp's plane.
  const float e = below - Dot(Sub(m->pos, p), n) + 0.01f;
  if (e > 0.0f) m->pos = Add(m->pos, Scale(n, e));
  // Heading: as far towards the ramp's slope as keeps bow and stern above the plane.
  const VxVector right = m->right;
  const VxVector t0 = Cross(right, n);
  const VxVector a1 = m->at;
  float lo = 0.0f, hi = 1.0f;
  VxVector candidate = a1;
  // Six halvings narrow the blend to 1/64 of its range. A blend of 1 keeps the present heading and
  // 0 follows the slope, so an end under the plane moves the search towards 0.
  for (int round = 0; round < 6; ++round) {
    const float f = (lo + hi) * 0.5f;
    candidate = Unit(Add(Scale(a1, f), Scale(t0, 1.0f - f)));
    const VxVector up = Cross(candidate, right);
    const VxVector bow = Sub(Add(m->pos, Scale(candidate, front)), Scale(up, below));
    const VxVector stern = Sub(Add(m->pos, Scale(candidate, back)), Scale(up, below));
    const bool under = Dot(Sub(bow, p), n) < 0.0f || Dot(Sub(stern, p), n) < 0.0f;
    if (under)
      hi = f;
    else
      lo = f;
  }
  if (Length(candidate) > 0.0f) VxMatrixSetAt(m, &candidate);
  m->changed = 1;
  // Velocity: along the ramp at the same speed; spin only about the ramp's normal.
  const float vn = Dot(b->velocity, n);
  if (vn <= 0.0f) {
    const float speed = Length(b->velocity);
    const VxVector along = Sub(b->velocity, Scale(n, vn));
    const float l = Length(along);
    // Rescaled to the old speed, so the ramp turns the motion without slowing it: (3, -4, 0) on
    // level ground becomes (5, 0, 0). A velocity straight into the plane has no direction along it
    // and is left alone.
    if (l > 0.0f) b->velocity = Scale(along, speed / l);
  }
  b->angularVelocity = Scale(n, Dot(b->angularVelocity, n));
}

void ZeBoatContactCallBack(uintptr_t user, const VxColResult* report) {
  auto* b = reinterpret_cast<ZeBoatObject*>(user);
  if (!b || !report) return;
  // Each part is used only when its mask bit is set and its pointer is present.
  if ((report->mask & vxCOLRESULT_PLACEMENT) && report->placement) {
    *b->matrix = *report->placement;
    b->matrix->changed = 1;
  }
  if ((report->mask & vxCOLRESULT_SPIN) && report->spin) {
    // The same spin of 1 adds 0.5 to the player's boat and 3 to a computer boat.
    const float k = ZeBoatObjectIsHuman(b) ? 0.5f : 3.0f;
    b->angularVelocity = Add(b->angularVelocity, Scale(*report->spin, k));
  }
  if ((report->mask & vxCOLRESULT_VELOCITY) && report->velocity)
    b->velocity = Add(b->velocity, *report->velocity);
  b->stateSaveRequest = 1;
}

namespace {

struct Touch {
  ZeBoatObject* boat;
  const ZeBoatCollision* block;
};

int TouchOne(VxObject* object, void* user) {
  const Touch& t = *static_cast<Touch*>(user);
  if (!VxObjectIsOfType(object, VxCollObjectGetTypeId())) return 0;
  if (reinterpret_cast<CollObject*>(object)->collFlags == vxCOLLFLAG_DISABLED) return 0;  // switched off
  auto* w = reinterpret_cast<WorldObject*>(object);
  if (!w->clump || !w->clump->root || w->clump->root->kind != vxFRAME_KIND_GEOMETRY) return 0;
  // The tests below read the centre and radius, so the bounds have to be built first.
  if (w->clump->bounds.flags != vxBOUNDS_BUILT) VxClumpUpdate(w->clump);
  const VxBoundingVolume& o = w->clump->bounds;
  const VxColModel& s = t.block->spheres;
  auto apart = [&](const VxVector& centre, float radius) {
    const VxVector d = Sub(centre, o.centre);
    const float reach = radius + o.radius;
    return Dot(d, d) - reach * reach > 0.0f;
  };
  // One test with the sphere around the whole boat drops distant objects before the loop over
  // single spheres.
  if (apart(s.globalCentre, s.radius)) return 0;
  for (uint32_t i = 0; i < s.count; ++i) {
    const VxColSphere& sp = s.local.spheres[i];
    const VxVector d = Sub(sp.global, o.centre);
    // Half the sphere's radius counts, so a touch needs a deeper overlap: radii 2 and 3 touch at
    // less than 4, not 5.
    const float reach = sp.radius * 0.5f + o.radius;
    if (!(Dot(d, d) < reach * reach)) continue;
    ZeBoatObject* b = t.boat;
    ZeBoatHitInfo info{};
    info.result = 1;
    info.direction = {b->velocity.x, 0.0f, b->velocity.z};
    info.speed = Length(info.direction);
    info.mass = 1.0f;
    info.position = b->matrix->pos;
    VxObjectSend(object, zeMSG_HIT_BY_BOAT, reinterpret_cast<uintptr_t>(&info), 0);
    if (info.result == 2) {
      // The direction went out with the full length of the velocity, so the answer is brought to
      // length 1 before the speed is applied. A velocity of (3, 0, 4) sent back unchanged stays
      // (3, 0, 4).
      const VxVector d2 = UnitXZ(info.direction.x, info.direction.z);
      b->velocity.x = d2.x * info.speed;
      b->velocity.z = d2.z * info.speed;
      b->stateSaveRequest = 1;
    }
    // One message per object and call, however many spheres overlap it.
    break;
  }
  return 0;
}

}  // namespace

int ZeBotTouchObjects(ZeBoatObject* b) {
  ZeBoatCollision* block = ZeBoatCollisionGet(b);
  if (!block) return 1;
  // Places the spheres at the boat's present matrix; TouchOne reads their global centres, so this
  // has to come before the walk.
  ZeBoatCollisionPlaceModels(block, b->matrix);
  Touch t{b, block};
  ZeBoatCollisionForAllObjects(b, TouchOne, &t);
  return 1;
}
