// The skeleton: the runtime layer above the graphics engine opened, closed and run a frame at
// a time from one place. The game fills a descriptor; the open brings up tables, user data,
// ties, objects, animation, replay, moved clumps, cameras, the world kind's landscape, input
// and sound in a fixed order; the close takes them down in the reverse order of use; the
// frame process runs the clock, input, replay, the object update, placement and the 3D sound
// commit. Rendering stays with the caller (VxCameraObjectRenderAll).
#pragma once
#include <cstdint>

#include "engine/runtime/objects/vxobject.h"

enum : uint32_t {
  vxSKELETON_WORLD_SECTORS = 1,
  vxSKELETON_WORLD_PVS = 2,
  vxSKELETON_WORLD_HEIGHT_GRID = 3,
  vxSKELETON_WORLD_APPLICATION = 4,  // any other value opens no landscape type
};

// Filled by the game, read once by the open. The handles are pointer-sized.
struct VxSkeletonDesc {
  void* window;    // handed to input and to low-level sound
  void* instance;  // handed to input
  uint32_t worldKind;
  VxObjectHandler landscapeHandler;  // world kind 4 only, and required there
  uint32_t landscapeChunkId;         // world kind 4 only: recorded, not used by the loader
  uint32_t replay;                   // nonzero opens the replay module
  uint32_t soundListSize;            // low-level sound objects (the table grows by 50)
  uint32_t soundObjectListSize;      // high-level sound objects
  uint32_t backgroundSoundMode;
};

// 1, or 0 at the first step that fails; the modules opened so far stay open until the close.
int VxSkeletonSystemOpen(const VxSkeletonDesc* desc, uint32_t reserved);
// Closes whatever the open opened; a second call does nothing.
void VxSkeletonSystemClose();
int VxSkeletonIsOpen();
// The descriptor the open read (null when closed).
const VxSkeletonDesc* VxSkeletonGetDesc();

// Clock, input poll, replay step, object update, placement, input update, 3D sound commit;
// the commit's result.
int VxSkeletonProcessFrame();
// Sends vxOBJMSG_WORLD_MOVED (arg1 = the current landscape's world, or null) to every world
// object whose clump the moved-clump update brought up to date this frame. 1.
int VxSkeletonUpdatePlacement();
