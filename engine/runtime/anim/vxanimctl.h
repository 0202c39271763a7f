// Animation controllers and playing. Each animated frame has a controller object that, once a
// frame after its set stepped the time, samples the frame's tracks of the current sequence
// (or blends up to four sequences) and writes the frame's model matrix. Playing creates the
// controllers, puts the sets before and the controllers after the objects of update list 0,
// and either queues a sequence or starts it at once with its first pose in place.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/graphics/vxclump.h"
#include "engine/runtime/anim/vxanim.h"

struct VxAnimController {
  VxObject header;
  uint32_t applied;  // the default pose is in place and no sampled one since
  VxFrame* frame;
  VxAnimSet* set;
};

enum : uint32_t { vxANIMPLAY_QUEUE = 1, vxANIMPLAY_NOW = 2 };

// Registered by VxAnSetSystemOpen.
int VxAnimControllerRegister();
uint32_t VxAnimControllerGetTypeId();
uint32_t VxAnimControllerHandler(VxObject* object, uint32_t message, uintptr_t arg1,
                                 uintptr_t arg2);

// Mode 1 queues the sequence as the next one; mode 2 starts it now. 0 without a clump or a
// set, for a sequence the set does not have, or when a controller cannot be made.
int VxAnimSetPlay(VxClump* clump, uint32_t sequence, uint32_t once, uint32_t mode);
int VxAnimSetBlend(VxClump* clump, uint32_t on);

// Samples at t ms: keys inside [start, start + duration), else the track's default.
VxVector VxAnimSample3(const VxAnimTrack3* track, uint32_t t);
VxQuat VxAnimSampleQ(const VxAnimTrackQ* track, uint32_t t);
// The model matrix of a rotation, a scale of the rows and a position.
void VxAnimBuildMatrix(const VxQuat* q, const VxVector* scale, const VxVector* position,
                       VxMatrix* out);
// The current sequence's default rotation, scale and position on the controller's frame.
void VxAnimApplyDefault(VxAnimController* controller);
