// The collidable object: the base of the scene objects that take part in collisions. It adds a
// collision flags word and the object's own collision model to a world object, both set at
// creation from the user data the world file hands over: "CollFlags" (the words "Disable",
// "CollModel" and "Clump", in any case), "CollModel" ("Cylinder") and "Radius".
#pragma once
#include <cstdint>

#include "engine/runtime/collision/vxcoll.h"
#include "engine/runtime/objects/vxworldobj.h"

// Collision flags. An object whose flags are exactly vxCOLLFLAG_DISABLED takes no part.
enum : uint32_t {
  vxCOLLFLAG_DISABLED = 1,
  vxCOLLFLAG_OWN_MODEL = 2,  // the model was made from the user data and is the object's
  vxCOLLFLAG_CLUMP = 4,      // the clump is the collision shape
};

struct CollObject {
  WorldObject world;
  uint32_t collFlags;
  VxColModel* model;  // the object's own model, or null
};

// Registered by VxObjectSystemOpen after the world object (flags 0x4108, 10 a pool block,
// base WorldObject, user-data type name "CollObject").
int VxCollObjectSystemOpen();
uint32_t VxCollObjectGetTypeId();
// vxOBJMSG_CREATE takes arg2 as a VxWorldObjectRecord (or null: flags 1, no model); a derived
// type that creates its objects itself must hand one over too.
uint32_t VxCollObjectHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);
// The flags a "CollFlags" value names: the words separated by anything but letters, matched
// without regard to case ("Disable" 1, "CollModel" 2, "Clump" 4); other words count nothing.
uint32_t VxCollObjectParseFlags(const char* text);
