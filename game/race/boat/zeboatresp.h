// What a boat's motion does when the collision pass finds contacts: pushed out of land and
// solid objects (position corrected, the velocity into the contact removed, a turn about the
// vertical axis), the hit message that lets a course object decide, the ramp that lifts a
// boat onto its plane and turns it along it, a computer boat's light touch of floating
// objects, and the callback through which the contour collision of boats reports.
#pragma once
#include <cstdint>

#include "engine/runtime/collision/vxcoll.h"

struct VxObject;
struct ZeBoatObject;

// The record of zeMSG_HIT_BY_BOAT. The receiver writes its answer into result: 1 solid (the
// boat is pushed out), 2 it changed the motion in the record, anything else lets the boat pass.
struct ZeBoatHitInfo {
  uint32_t result;
  VxVector direction;  // horizontal; a computer boat's motion velocity, not normalised
  float speed;
  VxVector angularVelocity;
  float mass;
  VxVector position;
};
static_assert(sizeof(ZeBoatHitInfo) == 48, "twelve words");

// A boat's spin law at speeds in units of 100 km/h.
constexpr float zeBOAT_SPEED_UNIT = 27.7778f;

void ZeBoatResponsePushOut(ZeBoatObject* boat, const VxColModel* spheres, const VxColContact* contacts,
                           uint32_t count);
// The hit message's answer (1, 2 or what the object wrote).
uint32_t ZeBoatResponseHitObject(ZeBoatObject* boat, VxObject* object, const VxColModel* spheres,
                                 const VxColContact* contacts, uint32_t count);
// 1 when the contacts are a ramp the boat climbs (the others dropped from them), else 0.
int ZeBoatRampAccept(ZeBoatObject* boat, VxColContact* contacts, uint32_t* count);
void ZeBoatResponseRamp(ZeBoatObject* boat, const VxColModel* spheres, const VxColContact* contacts,
                        uint32_t count);
// The response records' callback; user is the boat.
void ZeBoatContactCallBack(uintptr_t user, const VxColResult* report);
// A computer boat's light contact with the objects of its sectors. 1.
int ZeBotTouchObjects(ZeBoatObject* boat);
