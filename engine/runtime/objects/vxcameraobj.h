// Camera objects: objects whose clump holds a camera frame. They live in a list of their own,
// apart from the global object list. Each active camera keeps a visible set, rebuilt every
// update by asking the landscape which sectors it sees, and tells objects when they come into
// and go out of its view. VxCameraObjectRenderAll draws a frame: every active camera in
// priority order, each in a scene of its own, the landscape between the camera's own lists.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxlist.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxhldriver.h"
#include "engine/runtime/objects/vxobject.h"

constexpr int32_t vxCAMERAOBJ_DEFAULT_PRIORITY = 512;
constexpr uint32_t vxCAMERAOBJ_MAX_RENDERED = 32;  // cameras drawn in one frame

struct VxCameraObject {
  VxObject header;
  VxClump* clump;  // owned; its root is the camera frame
  VxFrame* frame;
  uint32_t user;
  VxLListHead preWorld;   // drawn before the landscape
  VxLListHead postWorld;  // drawn after it (VxCameraObjectAddObject)
  VxLListHead postSelf;   // drawn after the camera's own clump
  VxLListHead visible;    // objects of the sectors seen at the last update
  VxLListHead sectors;    // the sectors seen (nodes of the camera's own pool)
  uint32_t id;
  int32_t nodePool;
  int32_t priority;  // lower first
  uint32_t active;
};

// Transform commands (arg1 of vxOBJMSG_CAMERA_TRANSFORM; arg2 points to the record).
enum : uint32_t {
  vxCAMERA_SET_POSITION = 1,  // position
  vxCAMERA_SET_MATRIX = 3,    // matrix
  vxCAMERA_ROTATE_X = 4,      // rotate
  vxCAMERA_ROTATE_Y = 5,
  vxCAMERA_ROTATE_Z = 6,
  vxCAMERA_SET_RIGHT = 10,  // vector
  vxCAMERA_SET_UP = 11,
  vxCAMERA_SET_AT = 12,
};

struct VxCameraTransform {
  uint32_t size;  // of the whole record
  uint32_t command;
  union {
    VxVector position;
    VxMatrix matrix;
    struct {
      float angle;  // radians
      int32_t combine;
    } rotate;
    VxVector vector;
  };
};

// Record of vxOBJMSG_CAMERA_SET_VIEWPORT, in pixels.
struct VxCameraViewport {
  int32_t x, y, width, height;
};

int VxCameraObjectSystemOpen();
void VxCameraObjectSystemClose();
uint32_t VxCameraObjectGetTypeId();
uint32_t VxCameraObjectHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);

// An object of the camera type or a type derived from it, moved to the head of the camera
// list, inactive; null when the type is no camera type or the creation fails.
VxCameraObject* VxCameraObjectCreate(uint32_t type, const VxMatrix* initialMatrix);
void VxCameraObjectSetActive(VxCameraObject* camera, uint32_t on);
VxCameraObject* VxCameraObjectGetFirst();
VxCameraObject* VxCameraObjectGetNext(VxCameraObject* camera);
VxCameraObject* VxCameraObjectFind(uint32_t id);

// Camera update of the frame, then vxOBJMSG_LANDSCAPE_COLLECT to the landscape (if any).
int VxCameraObjectCollectVisible(VxCameraObject* camera, VxObject* landscape);
// For landscapes during a collection: an object at the head of the visible set, marked (when
// its mark is clear; 0 otherwise), and a seen sector.
int VxCameraObjectAddVisible(VxCameraObject* camera, VxObject* object);
int VxCameraObjectAddVisibleSector(VxCameraObject* camera, void* sector);

// The post-world list, while camera lists are enabled.
int VxCameraObjectAddObject(VxCameraObject* camera, VxObject* object);
// Every node of the object in the post-world list and the visible set.
int VxCameraObjectRemoveObject(VxCameraObject* camera, VxObject* object);
// The object out of every list of every camera (called before an object's destroy message).
void VxCameraObjectRemoveFromAll(VxObject* object);
// The update message to every camera, in camera-list order.
void VxCameraObjectUpdateAll();

// Draws every active camera (the first 32 in camera-list order) in ascending priority, equal
// priorities in camera-list order, then resets the moved clumps.
void VxCameraObjectRenderAll(VxHLDriver* driver, uint32_t sceneFlags);
