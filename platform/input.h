// Input devices: the keyboard, the mouse and the joysticks, shaped like the device model the
// engine's input module was written for. A device list names each device's kind and sub-type
// (the numbers the engine keeps in its device words); an open device is given a cooperative
// level, acquired, polled and read as a whole state (a 256-byte key array by key code, relative
// mouse motion and buttons, scaled joystick axes, hats and buttons) or as a buffer of changes.
// A foreground device loses its acquisition when the window loses focus: reads then answer
// InputLost until the device is acquired again. Joysticks may offer force-feedback effects.
// With a display the devices are SDL2's keyboard, mouse, joysticks and game controllers (a game
// controller appears as a joystick) and its haptics; headless (plat::IsHeadless) they are
// scripted: the test or a replay lists the devices and feeds frames of key, mouse, joystick and
// focus states.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class InputResult : uint8_t {
  Ok,
  NotAcquired,    // read or poll of a device that is not acquired
  InputLost,      // the acquisition was lost (focus went, device unplugged): acquire again
  NotForeground,  // a foreground device cannot be acquired while the window lacks focus
  Busy,           // another handle holds the device exclusively
  InvalidParam,
  Unsupported,  // the device has no such axis, effect or force feedback
  NoRoom,       // the device has no room for another effect
  Detached,     // the device is no longer attached
};

// Device kinds, numbered as the engine's device words store them.
enum class InputDeviceKind : uint8_t { Keyboard = 2, Mouse = 3, Joystick = 4 };

// Sub-type bytes per kind, numbered as the engine's device words store them.
enum class KeyboardType : uint8_t { Other = 1, PcXt = 2, PcAt = 3, Enhanced = 4 };
enum class MouseType : uint8_t {
  Other = 1,
  Traditional = 2,
  FingerStick = 3,
  TouchPad = 4,
  TrackBall = 5
};
enum class JoystickType : uint8_t {
  Unknown = 1,
  Traditional = 2,
  FlightStick = 3,
  GamePad = 4,
  Rudder = 5,
  Wheel = 6,
  HeadTracker = 7
};

// Joystick axes, in the order of JoystickState::axis.
enum class InputAxis : uint8_t { X, Y, Z, RotX, RotY, RotZ, Slider0, Slider1 };
constexpr int kInputAxes = 8;
constexpr int kJoystickHats = 4;
constexpr int kJoystickButtons = 128;
constexpr int kMouseButtons = 4;
// A hat reads hundredths of a degree clockwise from north, or this when centred.
constexpr uint32_t kHatCentred = 0xFFFFFFFF;
// The range an axis reads until one is set.
constexpr int32_t kAxisDefaultMin = 0;
constexpr int32_t kAxisDefaultMax = 65535;
// Dead zones are in ten-thousandths of the axis' travel from the centre.
constexpr uint32_t kDeadZoneMax = 10000;

struct InputDeviceInfo {
  InputDeviceKind kind = InputDeviceKind::Keyboard;
  uint8_t subType = 1;         // KeyboardType, MouseType or JoystickType
  bool forceFeedback = false;  // joysticks only
  std::string name;
  uint32_t axes = 0;  // bit (1 << InputAxis) for each axis the device has
  uint32_t buttons = 0;
  uint32_t hats = 0;
};

struct MouseState {
  int32_t dx = 0, dy = 0, dz = 0;       // motion since the previous read (wheel: 120 a notch)
  uint8_t buttons[kMouseButtons] = {};  // 0x80 while down: left, right, middle, fourth
};

struct JoystickState {
  int32_t axis[kInputAxes] = {};  // scaled to each axis' range; 0 for axes the device lacks
  uint32_t hat[kJoystickHats] = {kHatCentred, kHatCentred, kHatCentred, kHatCentred};
  uint8_t buttons[kJoystickButtons] = {};  // 0x80 while down
};

// Cooperative level: one of each pair. A device never given one is non-exclusive background.
constexpr uint32_t kInputExclusive = 1;
constexpr uint32_t kInputNonExclusive = 2;
constexpr uint32_t kInputForeground = 4;
constexpr uint32_t kInputBackground = 8;

// One buffered change. Elements: keyboard, the key code; mouse, kMouseElementX/Y/Z (value the
// motion) and kMouseElementButton + i; joystick, the InputAxis (value the scaled position),
// kJoystickElementHat + h and kJoystickElementButton + b. Buttons and keys read 0x80 or 0.
struct InputChange {
  uint32_t element = 0;
  int32_t value = 0;
  uint32_t sequence = 0;  // grows by one per change across all devices
};
constexpr uint32_t kMouseElementX = 0, kMouseElementY = 1, kMouseElementZ = 2;
constexpr uint32_t kMouseElementButton = 8;
constexpr uint32_t kJoystickElementHat = 16;
constexpr uint32_t kJoystickElementButton = 32;

// Force-feedback effects a joystick may offer.
enum class EffectType : uint8_t { ConstantForce, Square, Sine, Triangle, SawtoothUp, SawtoothDown };

struct EffectInfo {
  EffectType type = EffectType::ConstantForce;
  std::string name;
};

// An effect on the X axis, or on X and Y, in a polar direction, without envelope or trigger.
struct EffectDesc {
  EffectType type = EffectType::ConstantForce;
  uint32_t durationUs = 0;  // kEffectInfinite for no end
  uint32_t gain = 10000;    // 0 to 10000
  uint32_t axisCount = 2;   // 1 or 2
  int32_t direction = 0;    // hundredths of a degree clockwise from north, 0 to 35999
  int32_t level = 0;        // constant force: -10000 to 10000
  uint32_t magnitude = 0;   // periodic: 0 to 10000
  int32_t offset = 0;       // periodic: -10000 to 10000
  uint32_t phase = 0;       // periodic: hundredths of a degree, 0 to 35999
  uint32_t periodUs = 0;    // periodic
};
constexpr uint32_t kEffectInfinite = 0xFFFFFFFF;

struct InputDevice;

// Opens the input layer and lists the attached devices (keyboard, mouse, then joysticks). The
// list stays as it is until the close. False when already open.
bool InputOpen();
// Closes every handle still open (their pointers become invalid) and the layer.
void InputClose();
bool InputIsOpen();
bool InputIsScripted();
// The window moved the pointer to a point of its client area (WindowWarpPointer calls it):
// the mouse's motion is measured from that point, so the move itself is not motion.
void InputPointerWarped(int32_t x, int32_t y);

uint32_t InputDeviceCount();
bool InputDeviceGetInfo(uint32_t index, InputDeviceInfo* out);

// A handle on a listed device (null for a bad index or a closed layer). Several handles on
// one device are independent, except that only one may hold it exclusively.
InputDevice* InputDeviceOpen(uint32_t index);
// Unacquires, releases the handle's effects and frees the handle.
void InputDeviceClose(InputDevice* device);
InputResult InputSetCooperation(InputDevice* device, uint32_t level);

InputResult InputAcquire(InputDevice* device);  // Ok also when already acquired
InputResult InputUnacquire(InputDevice* device);
// Takes a fresh joystick reading and buffers what changed (a joystick read takes one too);
// for the keyboard and the mouse it only checks the acquisition.
InputResult InputPoll(InputDevice* device);

// Whole-state reads; InvalidParam for a device of another kind.
InputResult InputReadKeys(InputDevice* device, uint8_t keys[256]);
InputResult InputReadMouse(InputDevice* device, MouseState* out);
InputResult InputReadJoystick(InputDevice* device, JoystickState* out);

// Per-axis properties. An axis whose range is never set reads kAxisDefaultMin..Max; a value
// within the dead zone reads as the centre, and the travel beyond it is spread over the range.
InputResult InputSetAxisRange(InputDevice* device, InputAxis axis, int32_t min, int32_t max);
InputResult InputGetAxisRange(InputDevice* device, InputAxis axis, int32_t* min, int32_t* max);
InputResult InputSetAxisDeadZone(InputDevice* device, InputAxis axis, uint32_t deadZone);

// Buffered reads: with a buffer size above 0 an acquired device keeps up to that many
// changes, oldest first; when it is full further changes are dropped and the next read says
// so through overflowed. A read takes at most max changes out of the buffer.
InputResult InputSetBufferSize(InputDevice* device, uint32_t entries);
InputResult InputReadBuffered(InputDevice* device, InputChange* out, uint32_t max, uint32_t* count,
                              bool* overflowed);

// Force feedback (joysticks whose info says so; Unsupported elsewhere). Effects are listed in
// the device's own order, a type offered twice appearing twice; creation downloads nothing
// and starts nothing.
InputResult InputEnumEffects(InputDevice* device, std::vector<EffectInfo>* out);
InputResult InputCreateEffect(InputDevice* device, const EffectDesc& desc, uint32_t* effectId);
InputResult InputReleaseEffect(InputDevice* device, uint32_t effectId);
uint32_t InputEffectCount(const InputDevice* device);

// ---- Scripted devices (headless) ----

struct ScriptDevice {
  InputDeviceKind kind = InputDeviceKind::Keyboard;
  uint8_t subType = 4;
  std::string name;
  uint32_t axes = 0x3;              // joysticks: X and Y
  uint32_t buttons = 16;            // joysticks
  uint32_t hats = 0;                // joysticks
  std::vector<EffectType> effects;  // offered effects; any makes it a force-feedback device
  uint32_t effectRoom = 16;         // effects that can exist at once
};

// Raw joystick reading: axes from -32768 to 32767 before range and dead zone.
struct ScriptJoystick {
  uint32_t device = 0;  // index in the device list
  int32_t axis[kInputAxes] = {};
  uint32_t hat[kJoystickHats] = {kHatCentred, kHatCentred, kHatCentred, kHatCentred};
  std::vector<uint8_t> buttonsDown;  // button numbers held
};

struct ScriptFrame {
  std::vector<uint8_t> keysDown;  // key codes held in this frame
  int32_t mouseDx = 0, mouseDy = 0, mouseDz = 0;
  uint32_t mouseButtons = 0;              // bit i: button i held
  std::vector<ScriptJoystick> joysticks;  // joysticks not named keep their reading
  bool focused = true;                    // whether the window has focus
};

// The devices the next InputOpen lists (default: an enhanced keyboard and a traditional
// mouse). False while the layer is open.
bool InputScriptSetDevices(const std::vector<ScriptDevice>& devices);
// Back to the default devices, no queued frames, nothing held, focus on.
void InputScriptReset();
void InputScriptQueue(const ScriptFrame& frame);
// Makes the next queued frame the current state; false when none was queued (nothing changes).
bool InputScriptStep();
size_t InputScriptPending();
// The effects that exist on a listed device, through all its handles, in creation order.
std::vector<EffectDesc> InputScriptEffects(uint32_t index);

}  // namespace plat
