// 3D text objects: world objects that show one 3D text for a given time, optionally turned
// towards a camera once or at every update, while scale and opacity fade between a start and
// an end setting and the position drifts at a constant velocity. When the time is up the
// object destroys itself unless the application's keep callback asks for another update.
// Create one with VxObjectCreate(Vx3DTextObjectGetTypeId(), (uintptr_t)&desc, 0).
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/text/vx3dfont.h"

// Vx3DTextObjectDesc::flags.
enum : uint32_t {
  vx3DTEXTOBJ_FACE_AT_CREATE = 1,  // turn towards the camera at creation
  vx3DTEXTOBJ_FACE_ALWAYS = 2,     // and at every update
};
constexpr uint32_t vx3DTEXTOBJ_TEXT_SIZE = 64;

// 1 lets the object go; any other answer keeps it for another update.
using Vx3DTextKeepCallback = uint32_t (*)(VxObject* object, uint32_t a, uint32_t b);

struct Vx3DTextObjectDesc {
  uint32_t flags;
  uint32_t duration;     // milliseconds
  VxMatrix placement;    // the text frame's model matrix; its translation is the start position
  uint32_t cameraId;     // the camera object to face
  uint32_t layoutFlags;  // of the 3D text
  char text[vx3DTEXTOBJ_TEXT_SIZE];
  Vx3DFont* font;
  float startScale[3];
  float endScale[3];
  float startOpacity;
  float endOpacity;
  float velocity[3];          // units a second
  Vx3DTextKeepCallback keep;  // or null
  uint32_t a, b;
};

struct Vx3DTextObject {
  WorldObject base;
  Vx3DTextObjectDesc desc;  // a copy
  uint32_t startTime;       // engine time at creation
};

// Registers the type (flags 0x101, 10 a pool block, base WorldObject); 1, or 0 when the
// registration fails. A second start while the type is registered answers 1.
int Vx3DTextObjectSystemStart();
uint32_t Vx3DTextObjectGetTypeId();
uint32_t Vx3DTextObjectHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);
