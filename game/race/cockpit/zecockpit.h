// The cockpit: the race's head-up display drawn over the world by the game camera. A registry
// of element types (one handler each), one cockpit object per course that ticks every element
// each frame and draws the visible ones after the world with the depth test off, and the
// element records their owners add, show and remove. The six built-in types (texts, sprites,
// clumps, moving texts, the arrow and indicator gauges) live in zecptelem.cpp and zearrow.cpp.
#pragma once
#include <cstdint>

struct VxCameraObject;
struct VxClump;
struct VxMaterial;
struct ZeCockpitElement;

// Element types.
enum : uint32_t {
  zeCPT_TEXT = 1,
  zeCPT_SPRITE = 2,
  zeCPT_CLUMP = 3,
  zeCPT_MOVING_TEXT = 4,
  zeCPT_ARROW = 5,
  zeCPT_INDICATOR = 6,
};

// Element messages. The type-wide ones (open, close, create, course init and uninit) come
// with a null element; create's pointer argument is the descriptor.
enum : uint32_t {
  zeCPTMSG_OPEN = 1,     // at registration; above 0 is success
  zeCPTMSG_CLOSE = 2,    // ZeCockpitSystemClose
  zeCPTMSG_CREATE = 3,   // ZeCockpitAddElement; answers the new element or null
  zeCPTMSG_DESTROY = 4,  // removal
  zeCPTMSG_RENDER = 5,   // to visible elements; 0 removes the element at once
  zeCPTMSG_TICK = 6,     // to every element each frame, after its callback
  zeCPTMSG_PRELOAD = 7,
  zeCPTMSG_RESET = 8,
  zeCPTMSG_COURSE_INIT = 9,
  zeCPTMSG_COURSE_UNINIT = 10,
};

// Render priorities of the cockpit's meshes: all after the world's default 32767.
constexpr uint32_t zeRENDERPRIORITY_COCKPIT = 0x8081;        // sprites, texts, cockpit clumps
constexpr uint32_t zeRENDERPRIORITY_COCKPIT_ARROW = 0x806D;  // the arrow's meshes
constexpr uint32_t zeRENDERPRIORITY_INDICATOR = 0x808B;      // indicator segments

constexpr uint32_t zeCPT_TEXT_SIZE = 80;  // text fields, the NUL included

// A handler answers 1 to every message it does not handle; the create answer is the element
// (as an integer) or 0.
using ZeCockpitHandler = uintptr_t (*)(ZeCockpitElement* element, uint32_t message, void* arg,
                                       uint32_t value);
// An element's per-frame callback: (element, 0), run before its tick.
using ZeCockpitCallback = uint32_t (*)(ZeCockpitElement* element, uint32_t value);
// A moving text's end callback: (element, 0, 0), run when the element is destroyed.
using ZeCockpitEndCallback = uint32_t (*)(ZeCockpitElement* element, uint32_t a, uint32_t b);

// What a caller fills on the stack to add an element: the header (type, position y before x
// in pixels, callback), then the fields of its type. Read only during ZeCockpitAddElement.
// Measures in 640 x 480 units are scaled to the screen on creation.
struct ZeCockpitElementDesc {
  uint32_t type;
  float y, x;
  ZeCockpitCallback callback;
  union {
    struct {
      uint32_t font;   // text-table id
      uint32_t flags;  // alignment flags of the 2.5D print
      char text[zeCPT_TEXT_SIZE];
      float scaleY, scaleX;
    } text;
    struct {
      float halfHeight, halfWidth;  // pixels
      VxMaterial* material;         // the element takes a reference
    } sprite;
    struct {
      VxClump* clump;  // its owner's
      float x, y, size;
    } clump;
    struct {
      uint32_t font;
      char text[zeCPT_TEXT_SIZE];
      float startScaleY, startScaleX;
      float endY, endX;  // pixels
      float endScaleY, endScaleX;
      uint32_t duration;  // ms
      ZeCockpitEndCallback end;
    } movingText;
    struct {
      VxClump* clump;  // its owner's
      float x, y, size;
      float litOpacity, defaultOpacity;
    } indicator;
  };
};

struct ZeCockpitLink {
  ZeCockpitLink* next;
  ZeCockpitLink* prev;
};

// The header every element begins with; the type's own fields follow.
struct ZeCockpitElement {
  uint32_t type;
  uint32_t visible;  // only 1 counts as visible
  float y, x;
  ZeCockpitHandler handler;
  ZeCockpitCallback callback;
  ZeCockpitLink link;  // in the cockpit object's list
};

// Opened once with the game: the six types registered in the order 1, 2, 4, 3, 5, 6 (the
// first whose open is not positive fails it, later ones unregistered) and the cockpit object
// type. 1 / 0.
int ZeCockpitSystemOpen();
int ZeCockpitSystemClose();
// Appends a type; 1 when its open answer is above 0.
int ZeCockpitRegisterElementType(uint32_t type, ZeCockpitHandler handler);
// For checks: the open registers wrapper(type, handler) in place of each built-in handler
// (null: the handlers themselves).
using ZeCockpitTypeWrapper = ZeCockpitHandler (*)(uint32_t type, ZeCockpitHandler handler);
void ZeCockpitSetTypeWrapper(ZeCockpitTypeWrapper wrapper);

// The course's cockpit object, in the camera's post-world list; course init to every type.
int ZeCockpitSystemInitialize(VxCameraObject* camera);
// Course uninit to every type, every element destroyed, the object gone. 1 (also without an
// initialise).
int ZeCockpitSystemUninitialize();

// A new element at the front of the list (drawn first, so the oldest lies on top), or null
// for an unknown type, a type that refuses, or no cockpit object.
ZeCockpitElement* ZeCockpitAddElement(const ZeCockpitElementDesc* desc);
// Unlinks the element, sends it DESTROY and clears the pointer. 1.
int ZeCockpitRemoveElement(ZeCockpitElement** element);
int ZeCockpitShowElement(ZeCockpitElement* element, uint32_t visible);
// 0 draws nothing (the pause); callbacks and ticks run on. 1.
int ZeCockpitSetActive(uint32_t active);

// The cockpit object's handler.
uint32_t _ZeCockpitObjectCallBack(struct VxObject* object, uint32_t message, uintptr_t a,
                                  uintptr_t b);
// The course's cockpit object (null outside a course) and its type.
struct VxObject* ZeCockpitGetObject();
uint32_t ZeCockpitGetObjectType();

// The element types' handlers.
uintptr_t _ZeCptTxtCallBack(ZeCockpitElement* e, uint32_t message, void* arg, uint32_t value);
uintptr_t _ZeCptSprCallBack(ZeCockpitElement* e, uint32_t message, void* arg, uint32_t value);
uintptr_t _ZeCptClpCallBack(ZeCockpitElement* e, uint32_t message, void* arg, uint32_t value);
uintptr_t _ZeMvTextCallBack(ZeCockpitElement* e, uint32_t message, void* arg, uint32_t value);
uintptr_t _ZeArrowCallBack(ZeCockpitElement* e, uint32_t message, void* arg, uint32_t value);
uintptr_t _ZeCptIndCallBack(ZeCockpitElement* e, uint32_t message, void* arg, uint32_t value);

// The element records, for the owners' callbacks and for checks.
struct ZeCptText {
  ZeCockpitElement header;
  uint32_t font;
  char text[zeCPT_TEXT_SIZE];  // an owner may rewrite it (79 characters and the NUL)
  float scaleY, scaleX;        // scaled to the screen
  uint32_t flags;
};
struct ZeCptSprite {
  ZeCockpitElement header;
  float halfWidth, halfHeight;
  VxMaterial* material;
};
struct VxMatrix;
struct ZeCptClump {
  ZeCockpitElement header;
  VxClump* clump;
  VxMatrix* model;  // the clump root's local matrix
  float x, y, size;
};
struct ZeCptMovingText {
  ZeCockpitElement header;
  uint32_t font;
  char text[zeCPT_TEXT_SIZE];
  float startScaleY, startScaleX;
  float scaleCoefY, scaleCoefX;
  float positionCoefY, positionCoefX;
  uint32_t duration;
  uint32_t start;  // game ms
  ZeCockpitEndCallback end;
};
struct VxGeometry;
struct ZeCptIndicator {
  ZeCptClump clump;
  VxMaterial* lit;
  VxMaterial* unlit;  // the "default" look
  uint32_t count;     // geometry frames
  uint32_t litCount;
  VxGeometry** geometries;  // by segment number; null where none
  float value;              // 0..1, written by the owner's callback
};
