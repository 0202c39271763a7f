// Input: the keyboard, the mouse and the joysticks turned into a short queue of numbered
// actions a frame. Callers bind an action number to a control under an input context; once a
// frame every device compares its new state with the previous one and queues an action for
// every binding that fires, which the objects read during the next frame's update. Key and
// button bindings hang in per-control chains on each device (each device has its own chain
// links); axis bindings are found by walking the list of all bindings.
#pragma once
#include <cstdint>

namespace plat {
struct InputDevice;
}

// Control codes, one space for all devices.
enum : uint32_t {
  vxINPUT_KEY_FIRST = 1,  // keys 1 to 221 by their key codes (Escape 1, Enter 28, Up 200, ...)
  vxINPUT_KEY_LAST = 221,
  vxINPUT_MOUSE_BUTTON0 = 512,
  vxINPUT_MOUSE_BUTTON1 = 513,
  vxINPUT_MOUSE_X = 520,
  vxINPUT_MOUSE_Y = 521,
  vxINPUT_JOY_BUTTON0 = 1024,  // buttons 0 to 15
  vxINPUT_JOY_BUTTON15 = 1039,
  vxINPUT_JOY_X = 1064,
  vxINPUT_JOY_Y = 1065,
  vxINPUT_JOY_Z = 1066,
};

// Binding flags; other bits are kept and have no effect.
enum : uint32_t {
  vxINPUTF_ANY = 1,         // any edge (axes)
  vxINPUTF_PRESS = 4,       // key or button down
  vxINPUTF_RELEASE = 8,     // key or button up
  vxINPUTF_AXIS = 0x10,     // any edge (axes)
  vxINPUTF_CHANGED = 0x20,  // only in the frame the state changed
};

// Device kinds: the low byte of a device's kind word. The second byte is the sub-type, the
// third 1 for a force-feedback joystick.
enum : uint32_t {
  vxINPUT_KIND_KEYBOARD = 2,
  vxINPUT_KIND_MOUSE = 3,
  vxINPUT_KIND_JOYSTICK = 4,
  vxINPUT_KIND_COUNT = 5,
};

constexpr uint32_t vxINPUT_MAX_DEVICES = 8;
constexpr uint32_t vxINPUT_MAX_ACTIONS = 16;
constexpr uint32_t vxINPUT_EFFECT_SLOTS = 12;
constexpr int32_t vxINPUT_CONTEXT_ANY = -1;  // axis bindings only

struct VxInputBinding {
  uint32_t action;
  int32_t context;
  uint32_t control;
  uint32_t flags;
  VxInputBinding* next;  // list of all bindings, newest first
  VxInputBinding* previous;
  // Next binding of the same control on each device, by device table slot (newest first).
  VxInputBinding* chainNext[vxINPUT_MAX_DEVICES];
};

// One queued action: 16 bytes, as replay files store it.
struct VxInputAction {
  uint32_t action;
  uint32_t device;  // kind word of the device that produced it
  uint32_t time;    // engine time in ms when queued
  uint32_t data;    // keys and buttons: the control code; axes: the value's float bits
};
static_assert(sizeof(VxInputAction) == 16, "an action is four words");

// A force-feedback effect slot: slot 0 constant force, 2 square, 3 sine, 4 triangle,
// 5 sawtooth up, 6 sawtooth down; the others stay empty.
struct VxInputEffectSlot {
  uint32_t reserved;
  uint32_t effect;  // the platform's effect id; 0 = empty
};

struct VxInputDevice {
  plat::InputDevice* device;
  VxInputEffectSlot effects[vxINPUT_EFFECT_SLOTS];
  uint32_t kind;   // kind word
  uint32_t index;  // in the platform's device list
  uint32_t slot;   // in the device table: the binding chain link the device uses
  void* state;     // the kind's state block
};

// The operations of one device kind; each answers 1 or 0.
struct VxInputDeviceKind {
  int (*create)(VxInputDevice* device);
  int (*destroy)(VxInputDevice* device);
  int (*update)(VxInputDevice* device);
  int (*addBinding)(VxInputDevice* device, VxInputBinding* binding);
  int (*removeBinding)(VxInputDevice* device, VxInputBinding* binding);
};

// Opens once (a second call answers 1): lists the attached devices (at most 8; a device of
// no known kind is skipped) and opens the binding store. 0 when the platform's input can't
// be opened. The handles are kept; the platform uses its one window.
int VxInputSystemOpen(void* instance, void* window);
int VxInputSystemClose();

int VxInputBindingsOpen();
int VxInputBindingsClose();
// 0 for an identical existing binding or without a binding store.
int VxInputBind(uint32_t action, int32_t context, uint32_t control, uint32_t flags);
// Removes the first identical binding; 1 also when none matched, 0 without a binding store.
int VxInputUnbind(uint32_t action, int32_t context, uint32_t control, uint32_t flags);

int32_t VxInputGetContext();
int VxInputSetContext(int32_t context);

// The queue: 16 records, emptied by every device update; the records handed out stay valid
// until then.
int VxInputClearActions();
int VxInputQueueAction(const VxInputAction* action);  // 0 (dropped) when full
const VxInputAction* VxInputGetFirstAction();
// Null after the last record and for a record that is not in the queue.
const VxInputAction* VxInputGetNextAction(const VxInputAction* action);

// Queues an action for every binding of the list that matches the axis control.
int VxInputDispatchControl(uint32_t control, uint32_t edge, uint32_t kind, const uint32_t* data);
// Queues an action for every binding of one device's chain (keys and buttons): edge is
// vxINPUTF_PRESS or vxINPUTF_RELEASE, changed 1 when the state differs from the last frame.
int VxInputDispatchChain(VxInputBinding* first, uint32_t slot, uint32_t edge, uint32_t changed,
                         uint32_t kind, const uint32_t* data);

int VxInputPollDevices();
// Empties the queue, then updates every device in table order.
int VxInputUpdateDevices();
int VxInputAcquireDevices(int acquire);
// Copies the kind words of the first min(max, count) devices; without the module 1, nothing set.
int VxInputGetDeviceKinds(uint32_t* kinds, uint32_t max, uint32_t* count);

// The mouse position, shared by all mice: accumulated motion clamped to 0..width, 0..height.
// The area must be at least 1 by 1; setting it puts the position at 0, 0.
int VxInputMouseSetArea(int32_t width, int32_t height);
int VxInputMouseSetPosition(int32_t x, int32_t y);

// The device kinds (used by the input module).
const VxInputDeviceKind* VxInputKeyboardKind();
const VxInputDeviceKind* VxInputMouseKind();
const VxInputDeviceKind* VxInputJoystickKind();
