// The collidable object: the base of the scene objects that take part in collisions. It adds a
// collision flags word and the object's own collision model to a world object. Its handler
// passes every message on to the world object for now.
#pragma once
#include <cstdint>

#include "engine/runtime/vxworldobj.h"

struct VxColModel;

// Collision flags.
enum : uint32_t {
  vxCOLLFLAG_DISABLED = 1,
  vxCOLLFLAG_OWN_MODEL = 2,
  vxCOLLFLAG_CLUMP = 4,
};

struct CollObject {
  WorldObject world;
  uint32_t collFlags;
  VxColModel* model;
};

// Registered by VxObjectSystemOpen after the world object (flags 0x4108, 10 a pool block,
// base WorldObject, user-data type name "CollObject").
int VxCollObjectSystemOpen();
uint32_t VxCollObjectGetTypeId();
uint32_t VxCollObjectHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);
