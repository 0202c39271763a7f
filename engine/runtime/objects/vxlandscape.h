// The landscape: the one object that owns the current world. Other objects reach the world
// through messages to it (place me, which objects does this camera see, draw yourself, visit
// the sectors). The world kind chosen at open gives the handler of the "landscape" type.
#pragma once
#include <cstdint>

#include "engine/runtime/objects/vxobject.h"
#include "engine/runtime/objects/vxworldobj.h"

struct VxLandscape {
  VxObject header;
  void* world;
};

// Callback records of vxOBJMSG_LANDSCAPE_FOR_BOX (arg2) and vxOBJMSG_LANDSCAPE_FOR_ALL (arg1).
struct VxLandscapeVisit {
  int (*callback)(void* sector, void* a, void* b);
  void* a;
  void* b;
};

// Registers the type (flags 0x101, 10 a pool block, user-data type name "landscape").
int VxLandscapeSystemOpen(VxObjectHandler handler);
// Destroys the current landscape.
int VxLandscapeSystemClose();
uint32_t VxLandscapeGetTypeId();
VxObject* VxLandscapeGet();
int VxLandscapeSet(VxObject* landscape);
// Creates a landscape over the world (arg1) with the record (arg2); it becomes current.
int VxLandscapeCreate(void* world, const VxWorldObjectRecord* record);
int VxLandscapeDestroy();
