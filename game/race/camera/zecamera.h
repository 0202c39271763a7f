// The race camera: a camera object whose behaviour comes from exchangeable modes (a registry
// of mode handlers; each camera keeps its own instances, one of them current), and the one
// mode the race uses, the targeted mode: a chase camera on a rope behind its target that
// keeps within a cone of the target's heading, stays above the waves and switches between a
// near, a middle and a far view on the camera key.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/runtime/objects/vxcameraobj.h"

// Mode messages.
enum : uint32_t {
  zeCAMMSG_CREATE = 0,      // answer: the instance or 0
  zeCAMMSG_DESTROY = 1,
  zeCAMMSG_STEP = 2,        // from the camera's update
  zeCAMMSG_RENDER = 3,      // from the camera's render
  zeCAMMSG_ACTIVATE = 4,
  zeCAMMSG_DEACTIVATE = 5,
  zeCAMMSG_OPEN = 6,        // at registration
  zeCAMMSG_CLOSE = 7,
  zeCAMMSG_PLACE = 256,     // place the camera now
};

constexpr uint32_t zeCAMMODE_TARGETED = 1;
// The input action that switches the targeted mode's view.
constexpr uint32_t zeCAMERA_VIEW_ACTION = 19;

struct ZeCameraObject;
struct ZeCamModeInstance;
using ZeCamModeHandler = uintptr_t (*)(ZeCamModeInstance* instance, uint32_t message, uintptr_t a,
                                       uintptr_t b);

// The head of every mode instance, filled by the camera after the create.
struct ZeCamModeInstance {
  uint32_t mode;
  ZeCameraObject* camera;
  ZeCamModeHandler handler;
  ZeCamModeInstance* next;
  ZeCamModeInstance* prev;
};

struct ZeCameraObject {
  VxCameraObject camera;
  void (*callback)(ZeCameraObject* camera);  // each update before the mode's step, or null
  ZeCamModeInstance* current;
  ZeCamModeInstance* modes;  // newest first
};

// The class and the mode registry (mode 1, the targeted mode, registered); 1 or 0.
int ZeCameraSystemOpen();
// Every mode gets its close; 1.
int ZeCameraSystemClose();
uint32_t ZeCameraGetType();
// Appends a mode and sends it the open; 1 or 0.
int ZeCameraRegisterMode(uint32_t mode, ZeCamModeHandler handler);

// A camera at identity with the callback (null: none); null when it cannot be made.
ZeCameraObject* ZeCameraCreate(void (*callback)(ZeCameraObject*));
void ZeCameraDestroy(ZeCameraObject** camera);
// A new instance of the mode at the front of the camera's list; 1 or 0.
int ZeCameraAddMode(ZeCameraObject* camera, uint32_t mode);
ZeCamModeInstance* ZeCameraFindMode(ZeCameraObject* camera, uint32_t mode);
// Deactivates the current instance and activates the camera's instance of the mode; 0 when
// the camera has none.
int ZeCameraSetMode(ZeCameraObject* camera, uint32_t mode);

// The targeted mode.
enum : uint32_t {
  zeCAMTRG_NEAR = 0,
  zeCAMTRG_MIDDLE = 1,
  zeCAMTRG_FAR = 2,
  zeCAMTRG_CHANGING = 4,
};
// The cosine of the cone around the target's heading that the rope keeps to.
constexpr float zeCAMTRG_ROPE_COS = 0.3f;
// How far middle and far views stay above the water.
constexpr float zeCAMTRG_ABOVE_WATER = 1.0f;
constexpr uint32_t zeCAMTRG_CHANGE_FRAMES = 5;

struct ZeCamTrgView {
  float distance, lookAhead, height;
};

struct ZeCamTrg {
  ZeCamModeInstance header;
  VxObject* target;
  uint32_t view;
  ZeCamTrgView params;  // the current ones
  VxVector tail;        // where the rope ends behind the target
  uint32_t framesLeft;  // of a view change
  ZeCamTrgView step;
  uint32_t viewToReach;
  ZeCamTrgView views[3];  // near, middle, far as the tables give them
};

uintptr_t ZeCamTrgHandler(ZeCamModeInstance* instance, uint32_t message, uintptr_t a, uintptr_t b);
void ZeCamTrgSetTarget(ZeCamModeInstance* instance, VxObject* target);
// The rope's direction from tail to target turned into the cone around the heading `at`:
// the direction itself when within it; never a zero vector.
VxVector ZeCamTrgRopeDirection(const VxVector& at, const VxVector& toTarget);
