// World objects: the base type of every object with a place in the world. A world object owns
// a clump and a list of ties that bind it to the sectors of the landscape it overlaps. Also
// here: the ties themselves (with a bulk mode for destroy-all), hanging a clump under a named
// frame of another clump and taking it down again, and the moved-clump list through which
// every clump that moved in a frame has its hierarchy brought up to date once, at the end of
// the object update.
#pragma once
#include <cstdint>

#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/runtime/objects/vxobject.h"

// Ties are linked like objects: circular lists through a head of their own.
using VxTieLink = VxObjectLink;

// How every leaf sector begins: its marker word, then the head of the list of its ties.
struct VxSectorTies {
  uint32_t marker;
  VxTieLink objects;
};

struct VxTie {
  VxObject* object;
  VxTieLink inSector;
  void* sector;
  VxTieLink inObject;
};

struct WorldObject {
  VxObject header;
  VxTieLink ties;  // the object's ties, newest first
  VxClump* clump;  // owned
};

// What the world file hands to each object it creates, as arg2 of vxOBJMSG_CREATE. The user
// data is the loader's buffer, overwritten by the next object record.
struct VxWorldObjectRecord {
  VxClump* clump;  // null for the landscape
  const VxUserData* userData;
};

// The world-object type, registered by VxObjectSystemOpen (flags 0x4108, 10 a pool block,
// user-data type name "WorldObject").
int VxWorldObjectSystemOpen();
uint32_t VxWorldObjectGetTypeId();
uint32_t VxWorldObjectHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);
// A world object whose creation was refused: untied from the sectors, and its clump out of
// the moved-clump lists with its moved marks cleared (the clump stays the caller's).
void VxWorldObjectRefused(VxObject* object);
// Releases a clump's animation set before the world object destroys the clump (the animation
// module installs it; null: none).
void VxWorldObjectSetAnimationRelease(int (*release)(VxClump* clump));

// Ties.
int VxTieSystemOpen();
void VxTieSystemClose();
// Prepares a sector's list of ties.
void VxTieSectorInit(void* sector);
// 0 when the object is not a world object or no tie can be made.
int VxTieCreate(VxObject* object, void* sector);
int VxTieRemoveAll(VxObject* object);
// Frees every tie into the sector, out of its objects' lists too, before the sector goes (in
// bulk mode only the sector's list is emptied: those ties go with the pool).
int VxTieRemoveAllOfSector(void* sector);
int VxTieForAllOfObject(VxObject* object,
                        void (*callback)(VxObject* object, void* sector, void* user), void* user);
int VxTieForAllOfSector(void* sector, void (*callback)(VxObject* object, void* sector, void* user),
                        void* user);
// Ties in the pool (for checks).
uint32_t VxTieGetCount();

// Attachment. 0 when the frame is missing, its world matrix cannot be inverted, or the clump
// would hang under its own frames.
int VxClumpAttachToFrame(VxClump* clump, VxClump* target, const char* frameName);
void VxClumpDetachFromFrame(VxClump* clump);

// Moved clumps.
int VxMovedClumpsOpen();
void VxMovedClumpsClose();
int VxClumpMarkMoved(VxClump* clump);
void VxClumpUnmarkMoved(VxClump* clump);
void VxMovedClumpsUpdate();
void VxMovedClumpsReset();
// Drops what the last update brought up to date when no render reset the list since; clumps
// marked after that update stay listed. The frame process calls it first.
void VxMovedClumpsDropUpdated();
// The listed clumps in list order, for checks: up to max into out; the count.
uint32_t VxMovedClumpsGet(VxClump** out, uint32_t max);
