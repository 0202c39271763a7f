// Clumps: one scene object each, a tree of frames under a root with a bounding volume and the
// places the object runtime hangs its attachment and animation state on. Every clump-wide
// operation walks the frames children first, the root last; the walk never leaves the clump's
// own tree, also when the clump is attached under a frame of another. This module owns the
// clump chunk (15) and the clump file (".ob": header, material dictionary and materials, then
// pairs of user data and clump) with its loaders.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxbounds.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxwalk.h"

constexpr uint32_t vxCLUMP_CHUNK_ID = 15;
constexpr uint32_t vxCLUMP_LOAD_MAX = 8;  // clump entries VxClumpLoadAll reads at most
// The version word of a clump file's header chunk, after the "WRLD" magic.
constexpr float vxCLUMP_FILE_VERSION = 1.0f;

// VxClump::flags.
enum : uint8_t {
  vxCLUMP_MOVED_LISTED = 1,
  vxCLUMP_HIERARCHY_UPDATED = 2,
  vxCLUMP_KEEPS_INVERSE = 4,
  vxCLUMP_CHANGED = 8,
  vxCLUMP_INVERSE_PENDING = 16,
};

// Animation kinds of a clump entry.
enum : uint32_t {
  vxCLUMPANIM_NONE = 1,
  vxCLUMPANIM_ANIM = 2,
  vxCLUMPANIM_STAY = 3,
  vxCLUMPANIM_SKEL = 4,
};

struct VxClump {
  uint8_t spare[2];
  uint8_t flags;
  uint8_t userFlags;
  VxFrame* root;
  void* animationSet;  // owned by the animation module
  VxBoundingVolume bounds;
  VxMatrix previousInverse;
  VxClump* next;
  VxClump* prev;
};

// One clump of a clump file as the loaders see it.
struct VxClumpEntry {
  uint32_t animKind;
  VxClump* clump;
  char anim[64];
  char stayAnim[64];
  char skelAnim[64];
};

// Calls into the object runtime; each is optional (null: nothing to do, success).
struct VxClumpRuntimeHooks {
  int (*animSetClumpCopy)(VxClump* source, VxClump* target);   // 0 fails the clone
  int (*animSkelClumpCopy)(VxClump* source, VxClump* target);  // > 0 is success
  int (*animSetDetach)(VxClump* clump);                        // a failed clone's set
  int (*unmarkMoved)(VxClump* clump);
  // Attaches the clump under the frame of the given name in the target clump. Without a hook
  // the root becomes the last child of that frame.
  int (*attachToFrame)(VxClump* clump, VxClump* target, const char* frameName);
  // keepRootPlacement: 1 for "Anim" (the root keeps its placement), 0 for "StayAnim".
  int (*loadAnimation)(const char* name, VxClump* clump, int32_t keepRootPlacement);
  int (*loadSkin)(const char* name, VxClump* clump);
  // Attaches the clump under this very frame of the target clump (names compare up to a "~",
  // so a name may stand for another frame). Used by VxClumpReplaceFrame before attachToFrame.
  int (*attachUnderFrame)(VxClump* clump, VxClump* target, VxFrame* frame);
};
void VxClumpSetRuntimeHooks(const VxClumpRuntimeHooks* hooks);
// The installed hooks, so that a module can set its own fields and keep the others.
const VxClumpRuntimeHooks* VxClumpGetRuntimeHooks();

int VxClumpSystemOpen();
int VxClumpSystemClose();

VxClump* VxClumpCreate();
// 0 while an animation set is attached; otherwise destroys the clump and its own frames (an
// attached root is unlinked from its parent first) and clears the pointer.
int VxClumpDestroy(VxClump** clump);
// The live clumps, newest first (a walk answers 1 stop, 3 abort with 0, else go on).
VxClump* VxClumpGetFirst();

int VxClumpRender(VxClump* clump);
int VxClumpForAllFrames(VxClump* clump, int (*callback)(VxFrame* frame, void* a, void* b), void* a,
                        void* b);
int VxClumpSendMessage(VxClump* clump, uint32_t message, void* a, void* b);
VxClump* VxClumpClone(VxClump* source);  // kind data shared
VxClump* VxClumpCopy(VxClump* source);   // kind data copied
int VxClumpUpdate(VxClump* clump);
int VxClumpReplaceFrame(VxClump* clump, const char* frameName, VxClump* other);
VxFrame* VxClumpFindFrame(VxClump* clump, const char* name);
int VxClumpSetLightingMode(VxClump* clump, uint32_t mode, uint32_t period);
int VxClumpSetVertexColor(VxClump* clump, uint32_t colour);
int VxClumpSetRenderPriority(VxClump* clump, uint32_t priority);

// ".ob" is added to a name without an extension; the name is resolved through the search
// folders. The first clump of the file, or null.
VxClump* VxClumpLoad(const char* fileName);
// Up to *count clumps (at most vxCLUMP_LOAD_MAX) into the array in file order; *count receives
// the number read. 1 also when none was read; 0 when the file cannot be opened or read.
int VxClumpLoadAll(const char* fileName, VxClump** clumps, uint32_t* count);

// Chunk 15: object VxClump* (write, size); for read a VxClump** receiving the new clump.
int32_t VxClumpChunkSize(void* target, void* object, void* argument);
int32_t VxClumpChunkWrite(void* target, void* object, void* argument);
int32_t VxClumpChunkRead(void* target, void* object, void* argument);
