// Frames: the transform nodes of a scene. Every frame has a name, a model matrix (to its
// parent), a world matrix, tree links, an owning clump and a kind. Kinds are registered with a
// handler that receives the frame messages below; all kind-specific work (creation, drawing,
// cloning, bounds, stream data) goes through it, so other modules add kinds of their own.
// This module owns the kind registry, the frame header and hierarchy, clone, name comparison,
// the frame chunk (14) and frame-name chunk (22), and the base (1) and geometry (2) kinds.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxstream.h"

struct VxFrame;
struct VxClump;
struct VxGeometry;

constexpr uint32_t vxFRAME_CHUNK_ID = 14;
constexpr uint32_t vxFRAME_NAME_CHUNK_ID = 22;
constexpr uint32_t vxFRAME_NAME_SIZE = 32;  // 31 characters and the terminator
// Limits of a frame tree read from a file.
constexpr uint32_t vxFRAME_MAX_DEPTH = 64;
constexpr uint32_t vxFRAME_MAX_CHILDREN = 4096;

enum : uint8_t {
  vxFRAME_KIND_BASE = 1,
  vxFRAME_KIND_GEOMETRY = 2,
  vxFRAME_KIND_LIGHT = 3,
  vxFRAME_KIND_CAMERA = 4,
  vxFRAME_KIND_SPLINE = 5,
};
constexpr uint32_t vxFRAME_RUNTIME_KIND_BASE = 100;  // run-time id = entries before it + 100

// State flags.
enum : uint8_t { vxFRAMESTATE_WORLD_UPDATED = 1, vxFRAMESTATE_MOVED = 2 };
// Kind flags: a sharing clone of a geometry frame copies the geometry instead.
enum : uint8_t { vxFRAMEKIND_COPY_ON_CLONE = 1 };

// The frame messages.
enum VxFrameMessage : uint32_t {
  vxFRAMEMSG_OPEN = 0,
  vxFRAMEMSG_CLOSE = 1,
  vxFRAMEMSG_CREATE = 2,
  vxFRAMEMSG_DESTROY = 3,
  vxFRAMEMSG_RENDER = 4,
  vxFRAMEMSG_CLONE_SHARE = 5,
  vxFRAMEMSG_SET_DATA = 6,
  vxFRAMEMSG_POST_LOAD = 7,
  vxFRAMEMSG_RESERVED = 8,
  vxFRAMEMSG_CLONE_COPY = 9,
  vxFRAMEMSG_CAMERA_UPDATE = 10,
  vxFRAMEMSG_MOVED = 11,
  vxFRAMEMSG_MATERIAL_UPDATE = 12,
  vxFRAMEMSG_ADD_TO_BOX = 13,    // a: float[6] {max x, y, z, min x, y, z}, b: uint32_t* found
  vxFRAMEMSG_STREAM_SIZE = 14,   // a: uint32_t*
  vxFRAMEMSG_STREAM_WRITE = 15,  // a: VxStream*
  vxFRAMEMSG_STREAM_READ = 16,   // a: VxStream*
  vxFRAMEMSG_RENDER2 = 17,
};

// handler(frame, message, a, b): for message 2 the new record (0 on failure), otherwise 1
// success and 0 failure. Pointer-sized, since message 2 answers an address.
using VxFrameHandler = intptr_t (*)(VxFrame* frame, uint32_t message, void* a, void* b);

struct VxFrame {
  uint8_t kind;
  uint8_t spareFlags;
  uint8_t stateFlags;
  uint8_t kindFlags;
  char name[vxFRAME_NAME_SIZE];
  VxMatrix world;
  VxMatrix model;
  void* animSources;     // owned by the animation module
  void* animController;  // owned by the animation module
  VxClump* clump;
  VxFrameHandler handler;
  VxFrame* firstChild;
  VxFrame* nextSibling;
  VxFrame* parent;
};

struct VxBaseFrame {
  VxFrame frame;
};

struct VxGeometryFrame {
  VxFrame frame;
  VxGeometry* geometry;  // one reference, or null
};

// Calls the object runtime makes into frames; each is optional (null: nothing to do, success).
struct VxFrameRuntimeHooks {
  int (*animFrameRelease)(VxFrame* frame);                 // the frame's animation controller
  int (*animFrameCopy)(VxFrame* source, VxFrame* target);  // 0: the clone goes on, reported
};
// Installs the hooks (null restores the empty set).
void VxFrameSetRuntimeHooks(const VxFrameRuntimeHooks* hooks);

// The renderer's geometry entry; the geometry kind draws through it (null: draws nothing).
using VxFrameGeometryRenderer = int (*)(VxGeometry* geometry, const VxMatrix* world);
void VxFrameSetGeometryRenderer(VxFrameGeometryRenderer renderer);
// Draws through the installed renderer; 1 when none is installed.
int VxFrameRenderGeometry(VxGeometry* geometry, const VxMatrix* world);

int VxFrameSystemOpen();
int VxFrameSystemClose();
int VxFrameSystemIsOpen();

// Appends a kind; 1 and its id, or 0 when the registry is closed or full, or the kind's open
// failed (the entry then stays registered and the id is not stored).
int VxFrameRegisterType(uint32_t* kindId, VxFrameHandler handler);

VxFrame* VxFrameCreate(uint32_t kindId, void* a, void* b);
// Unlinks the frame from its parent, destroys it (not its children) and clears the pointer;
// the handler's result.
int VxFrameDestroy(VxFrame** frame);
// The frame, its following siblings and all their descendants; 1 (also for null).
int VxFrameDestroyTree(VxFrame* frame);
int VxFrameAddChild(VxFrame* parent, VxFrame* child);
intptr_t VxFrameSendMessage(VxFrame* frame, uint32_t message, void* a, void* b);
// A copy of the source, its children and its following siblings under the parent; message 5
// shares kind data, 9 copies it. Null on failure, with nothing of the copy left.
VxFrame* VxFrameClone(VxFrame* source, VxFrame* parent, uint32_t message);
int VxFrameSetPosition(VxFrame* frame, const VxVector* position);
int VxFrameInvalidate(VxFrame* frame);
// 0 for a name of more than 31 characters (the frame keeps its name).
int VxFrameSetName(VxFrame* frame, const char* name);
int VxFrameCompareName(const VxFrame* frame, const char* name);

// Names compare up to a "~" after the first character: box, box~2 and box~7 are equal.
int VxNameCompare(const char* a, const char* b);
// Copy a name into a buffer of vxFRAME_NAME_SIZE characters.
int VxNameCopy(const char* name, char* buffer);
int VxNameGet(const char* name, char* buffer);

// The geometry-frame pool (null while closed), for kinds that share its layout.
struct VxMemManager;
VxMemManager* VxGeometryFrameGetPool();

// Chunk callbacks. Chunk 14: object VxFrame* (write, size); for read a VxFrame** that
// receives the frame as soon as it exists. Chunk 22: object char* (a name buffer of 32).
int32_t VxFrameChunkSize(void* target, void* object, void* argument);
int32_t VxFrameChunkWrite(void* target, void* object, void* argument);
int32_t VxFrameChunkRead(void* target, void* object, void* argument);
int32_t VxFrameNameChunkSize(void* target, void* object, void* argument);
int32_t VxFrameNameChunkWrite(void* target, void* object, void* argument);
int32_t VxFrameNameChunkRead(void* target, void* object, void* argument);

// The built-in kind handlers (the camera and spline kinds are in their own modules).
intptr_t VxBaseFrameHandler(VxFrame* frame, uint32_t message, void* a, void* b);
intptr_t VxGeometryFrameHandler(VxFrame* frame, uint32_t message, void* a, void* b);
intptr_t VxCameraFrameHandler(VxFrame* frame, uint32_t message, void* a, void* b);
intptr_t VxSplineFrameHandler(VxFrame* frame, uint32_t message, void* a, void* b);
