/*
 * Keeps one list of keyboards, mice and joysticks and gives out handles that read a device as a
 * whole state or as a queue of changes. Input comes from SDL or, when headless, from queued script
 * frames, and both feed the same state in g. Keys, mouse motion and buttons arrive as events and
 * go to the handles at once, while a joystick is sampled when a handle acquires, polls or reads
 * it, or when a script frame names it. InputOpen builds the list, a handle must then be opened and
 * acquired before reads succeed, and losing focus or the device takes the acquisition away again.
 */
#include "platform/input.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>

#include "platform/keys.h"
#include "platform/log.h"
#include "platform/system.h"
#include "platform/window.h"

namespace plat {
namespace {

// A joystick reading before range and dead zone.
struct RawJoystick {
  // In SDL's units, -32768..32767, from either source; ScaleAxis turns them into the handle's
  // range.
  int32_t axis[kInputAxes] = {};
  // Spelled out because zero is a direction: a hat left at 0 would read as pushed up.
  uint32_t hat[kJoystickHats] = {kHatCentred, kHatCentred, kHatCentred, kHatCentred};
  // 0x80 for down and 0 for up, as in the key and mouse button arrays.
  uint8_t buttons[kJoystickButtons] = {};
};

// Held by each handle, not by the device, so two handles on one joystick can have different
// ranges.
struct AxisProps {
  int32_t min = kAxisDefaultMin;
  int32_t max = kAxisDefaultMax;
  // In ten-thousandths of the way from the centre to the end: 1000 ignores the first tenth.
  uint32_t deadZone = 0;
};

// The description is kept beside SDL's id so that InputScriptEffects can report it; sdlId stays -1
// where the device has no haptic part.
struct LiveEffect {
  uint32_t id = 0;
  int sdlId = -1;
  EffectDesc desc;
};

// One entry of the device list.
struct Listed {
  InputDeviceInfo info;
  std::vector<EffectType> offered;
  // How many effects the device takes at once, counted over all handles open on it.
  uint32_t effectRoom = 0;
  RawJoystick script;  // the scripted reading
  // With a controller set, this is the controller's own joystick, borrowed from it; InputClose
  // then closes the controller alone.
  SDL_Joystick* joystick = nullptr;
  SDL_GameController* controller = nullptr;
  SDL_Haptic* haptic = nullptr;
};

// The device list stays as InputOpen built it until InputClose, which is what lets handles refer
// to devices by index.
struct State {
  bool open = false;
  bool scripted = false;
  bool sdlJoysticks = false;
  bool sdlHaptics = false;
  std::vector<Listed> devices;
  // Owns the handles: InputDeviceOpen makes them and InputDeviceClose deletes them.
  std::vector<InputDevice*> handles;
  uint8_t keys[256] = {};
  uint8_t mouseButtons[kMouseButtons] = {};
  // One counter for all devices, so a program can merge the changes of several handles in the
  // order they were noticed.
  uint32_t sequence = 0;
  // Never 0, because 0 is what InputCreateEffect leaves in the caller's id when it fails.
  uint32_t nextEffectId = 1;
  // Where SDL's pointer stood at the last motion (window pixels), or where the program warped
  // it: motion is measured from here, because SDL reports the jump of a warp as motion.
  bool pointerKnown = false;
  int32_t pointerX = 0, pointerY = 0;
  // Script
  std::vector<ScriptDevice> scriptDevices;
  // Tells a script that asked for no devices at all from one that set no list and gets the default
  // keyboard and mouse.
  bool scriptCustom = false;
  std::deque<ScriptFrame> frames;
  bool scriptFocus = true;
};

State g;

}  // namespace

struct InputDevice {
  uint32_t index = 0;
  uint32_t level = kInputNonExclusive | kInputBackground;
  bool acquired = false;
  // Set when the acquisition was taken away rather than given up. It makes reads answer InputLost
  // instead of NotAcquired until the next successful InputAcquire or an InputUnacquire.
  bool lost = false;
  AxisProps axes[kInputAxes];
  RawJoystick raw;        // the last joystick reading
  // Also the base that SampleJoystick compares the next reading with.
  JoystickState scaled;   // ... and what it read as
  int32_t mouse[3] = {};  // motion gathered since the last read
  std::deque<InputChange> buffer;
  // 0 means that no changes are buffered; whole-state reads work all the same.
  uint32_t bufferSize = 0;
  bool overflow = false;
  std::vector<LiveEffect> effects;
};

namespace {

// The index is not checked here: InputDeviceOpen checked it, and InputClose closes every handle
// before it empties the list.
Listed& DeviceOf(const InputDevice* h) { return g.devices[h->index]; }
InputDeviceKind KindOf(const InputDevice* h) { return DeviceOf(h).info.kind; }

// Without a window there is no focus, so a foreground handle can't be acquired then.
bool Focused() {
  if (g.scripted) return g.scriptFocus;
  auto* window = static_cast<SDL_Window*>(WindowNativeHandle());
  return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Throws away what was gathered but keeps the settings and effects, so acquiring again carries on
// with the same ranges, buffer size and effects.
void Lose(InputDevice* h) {
  h->acquired = false;
  h->lost = true;
  h->buffer.clear();
  std::memset(h->mouse, 0, sizeof h->mouse);
}

// Keyboards, mice and scripted devices have no SDL joystick and so never count as detached.
bool Detached(const InputDevice* h) {
  const Listed& d = DeviceOf(h);
  return d.joystick && !SDL_JoystickGetAttached(d.joystick);
}

void CheckFocus(InputDevice* h) {
  if (h->acquired && (h->level & kInputForeground) && !Focused()) Lose(h);
}

// Acts at the moment of the loss. CheckFocus alone would miss focus that went and came back
// between two reads, and the program would not learn that it has to acquire again.
void LoseForeground() {
  for (InputDevice* h : g.handles) {
    if (h->acquired && (h->level & kInputForeground)) Lose(h);
  }
}

// Where a read stands: Ok when acquired, else why not.
InputResult Standing(InputDevice* h) {
  // Both checks come before acquired is looked at, so a read that finds the focus or the device
  // gone already answers InputLost.
  CheckFocus(h);
  if (h->acquired && Detached(h)) Lose(h);
  if (h->acquired) return InputResult::Ok;
  return h->lost ? InputResult::InputLost : InputResult::NotAcquired;
}

// A full buffer keeps its oldest entries and drops the new one; the flag tells the next buffered
// read that something is missing.
void Push(InputDevice* h, uint32_t element, int32_t value, uint32_t sequence) {
  if (!h->acquired || h->bufferSize == 0) return;
  if (h->buffer.size() >= h->bufferSize) {
    h->overflow = true;
    return;
  }
  h->buffer.push_back({element, value, sequence});
}

// The number is taken once per event, so every handle of the kind sees the same change under the
// same number.
void PushToKind(InputDeviceKind kind, uint32_t element, int32_t value) {
  uint32_t sequence = ++g.sequence;
  for (InputDevice* h : g.handles) {
    if (KindOf(h) == kind) Push(h, element, value, sequence);
  }
}

// Compares with the shared state first, so a key already down adds no second entry. Code 0 stands
// for keys without a code and is dropped. The state is kept even while no handle is acquired.
void KeyChanged(uint8_t code, bool down) {
  uint8_t v = down ? 0x80 : 0;
  if (code == 0 || g.keys[code] == v) return;
  g.keys[code] = v;
  PushToKind(InputDeviceKind::Keyboard, code, v);
}

// Motion is added up in each handle, so one handle's read doesn't use up another's. Each axis that
// moved is a change of its own: (3, 0, 120) gives two entries with two sequence numbers.
void MouseMoved(int32_t dx, int32_t dy, int32_t dz) {
  const int32_t d[3] = {dx, dy, dz};
  for (uint32_t i = 0; i < 3; ++i) {
    if (d[i] == 0) continue;
    for (InputDevice* h : g.handles) {
      // Motion while a mouse is not acquired is not kept, as with the system's mice.
      if (KindOf(h) == InputDeviceKind::Mouse && h->acquired) h->mouse[i] += d[i];
    }
    PushToKind(InputDeviceKind::Mouse, kMouseElementX + i, d[i]);
  }
}

// WatchEvent passes -1 for buttons it has no number for; the range check drops them.
void MouseButton(int i, bool down) {
  uint8_t v = down ? 0x80 : 0;
  if (i < 0 || i >= kMouseButtons || g.mouseButtons[i] == v) return;
  g.mouseButtons[i] = v;
  PushToKind(InputDeviceKind::Mouse, kMouseElementButton + static_cast<uint32_t>(i), v);
}

// A raw position (-32768..32767, centre -0.5) on an axis' range, through its dead zone.
int32_t ScaleAxis(int32_t raw, const AxisProps& p) {
  // The half makes both ends equally far from the centre: -32768 gives exactly -1 and 32767
  // exactly 1.
  double t = (std::clamp(raw, -32768, 32767) + 0.5) / 32767.5;
  double a = std::fabs(t);
  double dead = p.deadZone / 10000.0;
  // Travel beyond the dead zone is stretched to start from 0, so the axis doesn't jump at the
  // edge. On 0..1000 with a dead zone of 1000, raw 16384 gives t 0.5, a (0.5 - 0.1) / 0.9 = 0.444
  // and a reading of 722. With a dead zone of 10000, dead is 1 and a can't exceed it, so the
  // division by zero is not reached.
  a = a <= dead ? 0.0 : (a - dead) / (1.0 - dead);
  // Widened before the subtraction, because max - min of a wide range can overflow 32 bits.
  double half = (static_cast<double>(p.max) - p.min) / 2.0;
  double centre = (static_cast<double>(p.max) + p.min) / 2.0;
  double v = centre + (t < 0 ? -a : a) * half;
  // Halves round away from zero: inside the dead zone, an axis on 0..65535 has its centre at
  // 32767.5 and reads 32768.
  return static_cast<int32_t>(std::clamp<long long>(std::llround(v), p.min, p.max));
}

// Hundredths of a degree, clockwise from up. Combinations that point nowhere, such as up with
// down, read as centred.
uint32_t HatFromSdl(uint8_t bits) {
  switch (bits) {
    case SDL_HAT_UP:
      return 0;
    case SDL_HAT_RIGHTUP:
      return 4500;
    case SDL_HAT_RIGHT:
      return 9000;
    case SDL_HAT_RIGHTDOWN:
      return 13500;
    case SDL_HAT_DOWN:
      return 18000;
    case SDL_HAT_LEFTDOWN:
      return 22500;
    case SDL_HAT_LEFT:
      return 27000;
    case SDL_HAT_LEFTUP:
      return 31500;
    default:
      return kHatCentred;
  }
}

// Game-controller buttons in the order a pad's buttons are numbered as a joystick.
constexpr SDL_GameControllerButton kPadButtons[] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE,
};

void ReadSdl(const Listed& d, RawJoystick* out) {
  *out = RawJoystick{};
  // Asked first, because a controller has its joystick set as well and would otherwise be read
  // with the joystick's own axis and button order.
  if (SDL_GameController* c = d.controller) {
    out->axis[0] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    out->axis[1] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    // The triggers share Z: left towards the top, right towards the bottom.
    out->axis[2] = std::clamp(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) -
                                  SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT),
                              -32768, 32767);
    out->axis[3] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    out->axis[4] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    for (size_t i = 0; i < std::size(kPadButtons); ++i) {
      out->buttons[i] = SDL_GameControllerGetButton(c, kPadButtons[i]) ? 0x80 : 0;
    }
    // The four pad buttons are gathered as SDL hat bits so that diagonals come out by themselves:
    // up and right together are SDL_HAT_RIGHTUP, hence 4500.
    uint8_t bits = 0;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP)) bits |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) bits |= SDL_HAT_RIGHT;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) bits |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) bits |= SDL_HAT_LEFT;
    out->hat[0] = HatFromSdl(bits);
  } else if (SDL_Joystick* j = d.joystick) {
    // Anything beyond our arrays is left out, and a negative count, SDL's sign of an error, runs
    // the loop no times.
    int axes = std::min(SDL_JoystickNumAxes(j), kInputAxes);
    for (int i = 0; i < axes; ++i) out->axis[i] = SDL_JoystickGetAxis(j, i);
    int hats = std::min(SDL_JoystickNumHats(j), kJoystickHats);
    for (int i = 0; i < hats; ++i) out->hat[i] = HatFromSdl(SDL_JoystickGetHat(j, i));
    int buttons = std::min(SDL_JoystickNumButtons(j), kJoystickButtons);
    for (int i = 0; i < buttons; ++i) out->buttons[i] = SDL_JoystickGetButton(j, i) ? 0x80 : 0;
  }
}

// Takes a joystick reading, scales it and buffers what changed since the last one.
void SampleJoystick(InputDevice* h) {
  const Listed& d = DeviceOf(h);
  if (g.scripted) {
    h->raw = d.script;
  } else {
    // Refreshes SDL's view of the sticks here, so a reading doesn't depend on when the program
    // last pumped events.
    SDL_JoystickUpdate();
    ReadSdl(d, &h->raw);
  }
  JoystickState s;
  for (int i = 0; i < kInputAxes; ++i) {
    // An axis the device lacks stays 0 whatever the raw value, and so never shows up as a change.
    s.axis[i] = (d.info.axes >> i & 1) ? ScaleAxis(h->raw.axis[i], h->axes[i]) : 0;
  }
  std::copy(std::begin(h->raw.hat), std::end(h->raw.hat), s.hat);
  std::copy(std::begin(h->raw.buttons), std::end(h->raw.buttons), s.buttons);
  // Scaled values are compared, not raw ones, so movement inside the dead zone or too small for
  // the range to show adds nothing to the buffer.
  for (uint32_t i = 0; i < kInputAxes; ++i) {
    if (s.axis[i] != h->scaled.axis[i]) Push(h, i, s.axis[i], ++g.sequence);
  }
  for (uint32_t i = 0; i < kJoystickHats; ++i) {
    if (s.hat[i] != h->scaled.hat[i]) {
      Push(h, kJoystickElementHat + i, static_cast<int32_t>(s.hat[i]), ++g.sequence);
    }
  }
  for (uint32_t i = 0; i < kJoystickButtons; ++i) {
    if (s.buttons[i] != h->scaled.buttons[i]) {
      Push(h, kJoystickElementButton + i, s.buttons[i], ++g.sequence);
    }
  }
  // Stored last, once the loops above have compared with the previous reading.
  h->scaled = s;
}

// An event watch sees events as they are added to SDL's queue and takes none away, so the
// program's own event loop still gets them. SDL ignores the value a watch returns.
int SDLCALL WatchEvent(void*, SDL_Event* e) {
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (!e->key.repeat) KeyChanged(KeyFromSdl(e->key.keysym.scancode), e->type == SDL_KEYDOWN);
      break;
    case SDL_MOUSEMOTION: {
      // SDL's own relative motion serves only until a first position is known; after that the
      // difference between positions is used.
      int32_t dx = e->motion.xrel, dy = e->motion.yrel;
      if (g.pointerKnown) {
        dx = e->motion.x - g.pointerX;
        dy = e->motion.y - g.pointerY;
      }
      g.pointerKnown = true;
      g.pointerX = e->motion.x;
      g.pointerY = e->motion.y;
      MouseMoved(dx, dy, 0);
      break;
    }
    case SDL_MOUSEWHEEL: {
      // SDL reports a flipped wheel with its sign turned round; this turns it back, so that one
      // direction means the same on every system.
      int32_t notches = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
      // A notch counts 120, so two notches at once add 240 to the third mouse axis.
      MouseMoved(0, 0, notches * 120);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int i = e->button.button == SDL_BUTTON_LEFT     ? 0
              : e->button.button == SDL_BUTTON_RIGHT  ? 1
              : e->button.button == SDL_BUTTON_MIDDLE ? 2
              : e->button.button == SDL_BUTTON_X1     ? 3
                                                      : -1;
      MouseButton(i, e->type == SDL_MOUSEBUTTONDOWN);
      break;
    }
    case SDL_WINDOWEVENT:
      if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) LoseForeground();
      break;
    default:
      break;
  }
  return 0;
}

const char* EffectName(EffectType t) {
  switch (t) {
    case EffectType::ConstantForce:
      return "Constant force";
    case EffectType::Square:
      return "Square";
    case EffectType::Sine:
      return "Sine";
    case EffectType::Triangle:
      return "Triangle";
    case EffectType::SawtoothUp:
      return "Sawtooth up";
    case EffectType::SawtoothDown:
      return "Sawtooth down";
  }
  return "";
}

// The SDL effect kinds we offer (SDL has no square wave).
constexpr struct {
  EffectType type;
  uint32_t sdl;
} kSdlEffects[] = {
    {EffectType::ConstantForce, SDL_HAPTIC_CONSTANT},
    {EffectType::Sine, SDL_HAPTIC_SINE},
    {EffectType::Triangle, SDL_HAPTIC_TRIANGLE},
    {EffectType::SawtoothUp, SDL_HAPTIC_SAWTOOTHUP},
    {EffectType::SawtoothDown, SDL_HAPTIC_SAWTOOTHDOWN},
};

// Our 0..10000 force units, times the gain, in SDL's 16-bit units.
int16_t SdlLevel(int32_t level, uint32_t gain) {
  // Level and gain both have 10000 as their full value: level 5000 at gain 10000 gives 16383. The
  // product can reach about 3.3 million million, hence the 64 bits.
  int64_t v = static_cast<int64_t>(level) * gain * 32767 / (10000LL * 10000);
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32767, 32767));
}

SDL_HapticEffect ToSdl(const EffectDesc& d) {
  SDL_HapticEffect e;
  // SDL_HapticEffect is a union of all effect kinds; clearing all of it leaves the fields not set
  // below, such as delay and envelope, at none.
  std::memset(&e, 0, sizeof e);
  // Microseconds become SDL's milliseconds, rounded down: 1500 gives 1. The endless value is
  // mapped on its own, since dividing it would give a finite length.
  uint32_t length = d.durationUs == kEffectInfinite ? SDL_HAPTIC_INFINITY : d.durationUs / 1000;
  SDL_HapticDirection dir{};
  // Polar directions are in hundredths of a degree, the unit the 0..35999 limit in EffectDescValid
  // implies, so the value passes unchanged.
  dir.type = SDL_HAPTIC_POLAR;
  dir.dir[0] = d.direction;
  if (d.type == EffectType::ConstantForce) {
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction = dir;
    e.constant.length = length;
    e.constant.level = SdlLevel(d.level, d.gain);
    return e;
  }
  // A type missing from the table would leave e.type 0. That doesn't arise: an effect gets here
  // only if the device offers it, and ListSdlJoysticks fills that list from the same table.
  for (const auto& k : kSdlEffects) {
    if (k.type == d.type) e.type = static_cast<uint16_t>(k.sdl);
  }
  e.periodic.direction = dir;
  e.periodic.length = length;
  // SDL keeps the period in 16 bits, so 70 seconds becomes 65535 ms rather than wrapping round to
  // a short one.
  e.periodic.period = static_cast<uint16_t>(std::min<uint32_t>(d.periodUs / 1000, 65535));
  e.periodic.magnitude = SdlLevel(static_cast<int32_t>(d.magnitude), d.gain);
  e.periodic.offset = SdlLevel(d.offset, d.gain);
  e.periodic.phase = static_cast<uint16_t>(d.phase);
  return e;
}

// Keeps the values within what ToSdl can narrow without loss, such as a phase below 36000 in 16
// bits. The periodic fields are not looked at for a constant force, so they may hold anything
// there.
bool EffectDescValid(const EffectDesc& d) {
  bool periodic = d.type != EffectType::ConstantForce;
  return d.gain <= 10000 && (d.axisCount == 1 || d.axisCount == 2) && d.direction >= 0 &&
         d.direction < 36000 && d.level >= -10000 && d.level <= 10000 &&
         (!periodic ||
          (d.magnitude <= 10000 && d.offset >= -10000 && d.offset <= 10000 && d.phase < 36000));
}

uint32_t EffectsOnDevice(uint32_t index) {
  uint32_t n = 0;
  for (const InputDevice* h : g.handles) {
    if (h->index == index) n += static_cast<uint32_t>(h->effects.size());
  }
  return n;
}

// Needs the haptic device still open, which is why InputClose closes the handles before the
// devices.
void ReleaseAll(InputDevice* h) {
  SDL_Haptic* haptic = DeviceOf(h).haptic;
  for (const LiveEffect& e : h->effects) {
    if (haptic && e.sdlId >= 0) SDL_HapticDestroyEffect(haptic, e.sdlId);
  }
  h->effects.clear();
}

Listed FromScript(const ScriptDevice& s) {
  Listed d;
  d.info.kind = s.kind;
  d.info.subType = s.subType;
  d.info.name = s.name;
  switch (s.kind) {
    case InputDeviceKind::Keyboard:
      break;
    case InputDeviceKind::Mouse:
      d.info.axes = 0x7;
      d.info.buttons = kMouseButtons;
      break;
    case InputDeviceKind::Joystick:
      // A bit mask, one bit per axis, where buttons and hats are counts.
      d.info.axes = s.axes & 0xFF;
      // This cap and the one on hats keep InputScriptStep within the arrays of RawJoystick, as it
      // goes by the counts in info.
      d.info.buttons = std::min<uint32_t>(s.buttons, kJoystickButtons);
      d.info.hats = std::min<uint32_t>(s.hats, kJoystickHats);
      d.offered = s.effects;
      d.effectRoom = s.effectRoom;
      d.info.forceFeedback = !s.effects.empty();
      break;
  }
  return d;
}

std::vector<ScriptDevice> DefaultScriptDevices() {
  ScriptDevice keyboard;
  keyboard.kind = InputDeviceKind::Keyboard;
  keyboard.subType = static_cast<uint8_t>(KeyboardType::Enhanced);
  keyboard.name = "Keyboard";
  ScriptDevice mouse;
  mouse.kind = InputDeviceKind::Mouse;
  mouse.subType = static_cast<uint8_t>(MouseType::Traditional);
  mouse.name = "Mouse";
  return {keyboard, mouse};
}

// Shapes without a type of their own, such as guitars and dance pads, are listed as game pads.
uint8_t JoystickTypeFromSdl(SDL_JoystickType t) {
  switch (t) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
    case SDL_JOYSTICK_TYPE_ARCADE_PAD:
    case SDL_JOYSTICK_TYPE_DANCE_PAD:
    case SDL_JOYSTICK_TYPE_GUITAR:
    case SDL_JOYSTICK_TYPE_DRUM_KIT:
      return static_cast<uint8_t>(JoystickType::GamePad);
    case SDL_JOYSTICK_TYPE_WHEEL:
      return static_cast<uint8_t>(JoystickType::Wheel);
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
      return static_cast<uint8_t>(JoystickType::FlightStick);
    case SDL_JOYSTICK_TYPE_ARCADE_STICK:
      return static_cast<uint8_t>(JoystickType::Traditional);
    default:
      return static_cast<uint8_t>(JoystickType::Unknown);
  }
}

void ListSdlJoysticks() {
  // Focus is the cooperative level's business: SDL must not drop readings without it.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // A failure here is not fatal: the keyboard and mouse are already listed and InputOpen still
  // succeeds.
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    LogWrite(std::string("input: no joysticks: ") + SDL_GetError());
    return;
  }
  g.sdlJoysticks = true;
  // Haptics are optional; without them the joysticks are listed with no force feedback.
  g.sdlHaptics = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    Listed d;
    d.info.kind = InputDeviceKind::Joystick;
    // If SDL knows the device as a controller but can't open it as one, the next branch tries it
    // as a plain joystick.
    if (SDL_IsGameController(i) && (d.controller = SDL_GameControllerOpen(i))) {
      d.joystick = SDL_GameControllerGetJoystick(d.controller);
      d.info.subType = static_cast<uint8_t>(JoystickType::GamePad);
      // Five axes: two for each stick and one that both triggers share.
      d.info.axes = 0x1F;
      d.info.buttons = static_cast<uint32_t>(std::size(kPadButtons));
      d.info.hats = 1;
    } else if ((d.joystick = SDL_JoystickOpen(i))) {
      d.info.subType = JoystickTypeFromSdl(SDL_JoystickGetType(d.joystick));
      // One bit for each axis from the first up: 3 axes give 0x7. The clamp also turns a negative
      // error count into none.
      d.info.axes = (1u << std::clamp(SDL_JoystickNumAxes(d.joystick), 0, kInputAxes)) - 1;
      d.info.buttons = static_cast<uint32_t>(
          std::clamp(SDL_JoystickNumButtons(d.joystick), 0, kJoystickButtons));
      d.info.hats =
          static_cast<uint32_t>(std::clamp(SDL_JoystickNumHats(d.joystick), 0, kJoystickHats));
    } else {
      continue;
    }
    const char* name = SDL_JoystickName(d.joystick);
    d.info.name = name ? name : "Joystick";
    if (g.sdlHaptics && SDL_JoystickIsHaptic(d.joystick) == SDL_TRUE) {
      d.haptic = SDL_HapticOpenFromJoystick(d.joystick);
    }
    if (d.haptic) {
      unsigned query = SDL_HapticQuery(d.haptic);
      for (const auto& k : kSdlEffects) {
        if (query & k.sdl) d.offered.push_back(k.type);
      }
      d.effectRoom = static_cast<uint32_t>(std::max(SDL_HapticNumEffects(d.haptic), 0));
      // A haptic device that supports none of the kinds in our table counts as having no force
      // feedback.
      d.info.forceFeedback = !d.offered.empty();
    }
    g.devices.push_back(std::move(d));
  }
}

}  // namespace

bool InputOpen() {
  if (g.open) return false;
  // Decided once per opening; everything up to InputClose goes by this flag and doesn't ask
  // IsHeadless again.
  g.scripted = IsHeadless();
  g.devices.clear();
  if (g.scripted) {
    const std::vector<ScriptDevice> list =
        g.scriptCustom ? g.scriptDevices : DefaultScriptDevices();
    for (const ScriptDevice& s : list) g.devices.push_back(FromScript(s));
  } else {
    Listed keyboard;
    keyboard.info.kind = InputDeviceKind::Keyboard;
    keyboard.info.subType = static_cast<uint8_t>(KeyboardType::Enhanced);
    keyboard.info.name = "Keyboard";
    Listed mouse;
    mouse.info.kind = InputDeviceKind::Mouse;
    mouse.info.subType = static_cast<uint8_t>(MouseType::Traditional);
    mouse.info.name = "Mouse";
    mouse.info.axes = 0x7;
    mouse.info.buttons = kMouseButtons;
    g.devices.push_back(std::move(keyboard));
    g.devices.push_back(std::move(mouse));
    ListSdlJoysticks();
    // Keys already held count as held; from now on SDL's events keep the state.
    std::memset(g.keys, 0, sizeof g.keys);
    std::memset(g.mouseButtons, 0, sizeof g.mouseButtons);
    int count = 0;
    // SDL's array is indexed by scancode, so each entry has to be mapped to our code.
    const Uint8* held = SDL_GetKeyboardState(&count);
    for (int i = 0; held && i < count; ++i) {
      if (held[i]) g.keys[KeyFromSdl(i)] = 0x80;
    }
    // Held keys without a code of their own all landed on entry 0, which must stay up.
    g.keys[0] = 0;
    g.pointerKnown = false;
    // Added last, so the first event finds the list and the key state ready.
    SDL_AddEventWatch(WatchEvent, nullptr);
  }
  g.open = true;
  return true;
}

void InputClose() {
  if (!g.open) return;
  while (!g.handles.empty()) InputDeviceClose(g.handles.back());
  // Scripted devices opened nothing in SDL, so there is nothing to give back.
  if (!g.scripted) {
    SDL_DelEventWatch(WatchEvent, nullptr);
    for (Listed& d : g.devices) {
      // Closed before the joystick it was opened from.
      if (d.haptic) SDL_HapticClose(d.haptic);
      // Closing a controller closes its joystick too; closing both would release it twice.
      if (d.controller) {
        SDL_GameControllerClose(d.controller);
      } else if (d.joystick) {
        SDL_JoystickClose(d.joystick);
      }
    }
    if (g.sdlHaptics) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    if (g.sdlJoysticks) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    g.sdlHaptics = g.sdlJoysticks = false;
  }
  g.devices.clear();
  g.open = false;
}

// To be called with the position the program moved the pointer to. After a warp from (100, 100) to
// (400, 300), SDL's motion event at (400, 300) then measures as (0, 0).
void InputPointerWarped(int32_t x, int32_t y) {
  g.pointerKnown = true;
  g.pointerX = x;
  g.pointerY = y;
}

bool InputIsOpen() { return g.open; }
// Before opening, this answers what InputOpen would choose now.
bool InputIsScripted() { return g.open ? g.scripted : IsHeadless(); }

uint32_t InputDeviceCount() { return static_cast<uint32_t>(g.devices.size()); }

bool InputDeviceGetInfo(uint32_t index, InputDeviceInfo* out) {
  if (!out || index >= g.devices.size()) return false;
  *out = g.devices[index].info;
  return true;
}

// A device can have several handles, each with its own level, ranges, buffer and effects. A new
// one is not acquired, shared and in the background.
InputDevice* InputDeviceOpen(uint32_t index) {
  if (!g.open || index >= g.devices.size()) return nullptr;
  auto* h = new InputDevice;
  h->index = index;
  g.handles.push_back(h);
  return h;
}

void InputDeviceClose(InputDevice* device) {
  // Looked up before it is used, so null or a pointer not in the list does nothing.
  auto it = std::find(g.handles.begin(), g.handles.end(), device);
  if (it == g.handles.end()) return;
  ReleaseAll(device);
  g.handles.erase(it);
  delete device;
}

InputResult InputSetCooperation(InputDevice* device, uint32_t level) {
  if (!device) return InputResult::InvalidParam;
  bool exclusive = level & kInputExclusive, shared = level & kInputNonExclusive;
  bool fore = level & kInputForeground, back = level & kInputBackground;
  // Exactly one of each pair must be set: both or neither is refused, as is any bit above the low
  // four.
  if (exclusive == shared || fore == back || (level & ~0xFu)) return InputResult::InvalidParam;
  // Allowed while acquired. A handle turned to foreground without focus loses its acquisition at
  // the next check.
  device->level = level;
  return InputResult::Ok;
}

InputResult InputAcquire(InputDevice* device) {
  if (!device) return InputResult::InvalidParam;
  if (Detached(device)) {
    if (device->acquired) Lose(device);
    return InputResult::Detached;
  }
  // Drops an acquisition that lost its focus unnoticed; otherwise the next line would answer Ok
  // for a handle that can't read.
  CheckFocus(device);
  // Acquiring again is harmless: the buffer and the gathered motion stay.
  if (device->acquired) return InputResult::Ok;
  if ((device->level & kInputForeground) && !Focused()) return InputResult::NotForeground;
  // Only two exclusive handles on the same device exclude each other; a shared one can be acquired
  // beside an exclusive one.
  if (device->level & kInputExclusive) {
    for (const InputDevice* h : g.handles) {
      if (h != device && h->index == device->index && h->acquired && (h->level & kInputExclusive)) {
        return InputResult::Busy;
      }
    }
  }
  device->acquired = true;
  device->lost = false;
  device->buffer.clear();
  device->overflow = false;
  std::memset(device->mouse, 0, sizeof device->mouse);
  if (KindOf(device) == InputDeviceKind::Joystick) {
    // The reading at acquisition is the base the buffer's changes start from.
    uint32_t size = device->bufferSize;
    // With size 0 Push returns at once, so the sample sets scaled without adding an entry for each
    // stick and button that is already off its rest.
    device->bufferSize = 0;
    SampleJoystick(device);
    device->bufferSize = size;
  }
  return InputResult::Ok;
}

InputResult InputUnacquire(InputDevice* device) {
  if (!device) return InputResult::InvalidParam;
  device->acquired = false;
  // Giving up by choice also clears an earlier loss, so reads answer NotAcquired from here on.
  device->lost = false;
  device->buffer.clear();
  return InputResult::Ok;
}

InputResult InputPoll(InputDevice* device) {
  if (!device) return InputResult::InvalidParam;
  InputResult r = Standing(device);
  // Keyboards and mice are kept up to date by events. A joystick pressed and released between two
  // samples leaves no trace, so buffered use depends on polling often enough.
  if (r == InputResult::Ok && KindOf(device) == InputDeviceKind::Joystick) {
    SampleJoystick(device);
  }
  return r;
}

namespace {

// Where a whole-state read of one kind stands.
InputResult Readable(InputDevice* device, const void* out, InputDeviceKind kind) {
  if (!device || !out || KindOf(device) != kind) return InputResult::InvalidParam;
  return Standing(device);
}

}  // namespace

InputResult InputReadKeys(InputDevice* device, uint8_t keys[256]) {
  InputResult r = Readable(device, keys, InputDeviceKind::Keyboard);
  // The shared state, the same for every keyboard handle.
  if (r == InputResult::Ok) std::memcpy(keys, g.keys, 256);
  return r;
}

InputResult InputReadMouse(InputDevice* device, MouseState* out) {
  InputResult r = Readable(device, out, InputDeviceKind::Mouse);
  if (r != InputResult::Ok) return r;
  out->dx = device->mouse[0];
  out->dy = device->mouse[1];
  out->dz = device->mouse[2];
  // Reading takes the motion: a second read with no movement between gives 0, while the buttons
  // still read as held.
  std::memset(device->mouse, 0, sizeof device->mouse);
  std::memcpy(out->buttons, g.mouseButtons, sizeof out->buttons);
  return r;
}

InputResult InputReadJoystick(InputDevice* device, JoystickState* out) {
  InputResult r = Readable(device, out, InputDeviceKind::Joystick);
  if (r != InputResult::Ok) return r;
  // Samples by itself, so no poll is needed first; changes it finds go into the buffer as well.
  SampleJoystick(device);
  *out = device->scaled;
  return r;
}

namespace {

// The axis record of a joystick handle, or why there is none.
InputResult AxisOf(InputDevice* device, InputAxis axis, AxisProps** out) {
  // As unsigned, a negative axis value becomes a large one, and the single comparison below
  // refuses it too.
  auto i = static_cast<uint32_t>(axis);
  if (!device || i >= kInputAxes || KindOf(device) != InputDeviceKind::Joystick) {
    return InputResult::InvalidParam;
  }
  if (!(DeviceOf(device).info.axes >> i & 1)) return InputResult::Unsupported;
  *out = &device->axes[i];
  return InputResult::Ok;
}

}  // namespace

InputResult InputSetAxisRange(InputDevice* device, InputAxis axis, int32_t min, int32_t max) {
  AxisProps* p = nullptr;
  InputResult r = AxisOf(device, axis, &p);
  if (r != InputResult::Ok) return r;
  // ScaleAxis clamps between the two, which needs them in order.
  if (min >= max) return InputResult::InvalidParam;
  // scaled is not recomputed here, so the next sample can buffer a change for a stick that hasn't
  // moved.
  p->min = min;
  p->max = max;
  return r;
}

InputResult InputGetAxisRange(InputDevice* device, InputAxis axis, int32_t* min, int32_t* max) {
  AxisProps* p = nullptr;
  InputResult r = AxisOf(device, axis, &p);
  if (r != InputResult::Ok) return r;
  // Either pointer may be null when the caller wants only the other end.
  if (min) *min = p->min;
  if (max) *max = p->max;
  return r;
}

InputResult InputSetAxisDeadZone(InputDevice* device, InputAxis axis, uint32_t deadZone) {
  AxisProps* p = nullptr;
  InputResult r = AxisOf(device, axis, &p);
  if (r != InputResult::Ok) return r;
  if (deadZone > kDeadZoneMax) return InputResult::InvalidParam;
  p->deadZone = deadZone;
  return r;
}

InputResult InputSetBufferSize(InputDevice* device, uint32_t entries) {
  if (!device || entries > 65536) return InputResult::InvalidParam;
  // Going from 10 entries to 4 keeps the oldest four and doesn't count as an overflow; 0 empties
  // the buffer and turns buffering off.
  device->bufferSize = entries;
  while (device->buffer.size() > entries) device->buffer.pop_back();
  return InputResult::Ok;
}

InputResult InputReadBuffered(InputDevice* device, InputChange* out, uint32_t max, uint32_t* count,
                              bool* overflowed) {
  // A max of 0 with no array is allowed: it samples a joystick and reports the overflow without
  // taking entries.
  if (!device || !count || (max > 0 && !out)) return InputResult::InvalidParam;
  *count = 0;
  if (overflowed) *overflowed = false;
  InputResult r = Standing(device);
  if (r != InputResult::Ok) return r;
  // Brings in the latest changes before the buffer is emptied. They pass through Push like others,
  // so a buffer already full overflows here.
  if (KindOf(device) == InputDeviceKind::Joystick) SampleJoystick(device);
  while (*count < max && !device->buffer.empty()) {
    out[(*count)++] = device->buffer.front();
    device->buffer.pop_front();
  }
  if (overflowed) *overflowed = device->overflow;
  // Cleared even if the caller didn't ask for it, so one overflow is reported at most once.
  device->overflow = false;
  return r;
}

InputResult InputEnumEffects(InputDevice* device, std::vector<EffectInfo>* out) {
  if (!device || !out) return InputResult::InvalidParam;
  // Emptied before the support check, so on Unsupported the caller has an empty list and not old
  // entries.
  out->clear();
  const Listed& d = DeviceOf(device);
  if (!d.info.forceFeedback) return InputResult::Unsupported;
  for (EffectType t : d.offered) out->push_back({t, EffectName(t)});
  return InputResult::Ok;
}

InputResult InputCreateEffect(InputDevice* device, const EffectDesc& desc, uint32_t* effectId) {
  if (!device || !effectId) return InputResult::InvalidParam;
  *effectId = 0;
  const Listed& d = DeviceOf(device);
  if (!d.info.forceFeedback ||
      std::find(d.offered.begin(), d.offered.end(), desc.type) == d.offered.end()) {
    return InputResult::Unsupported;
  }
  if (!EffectDescValid(desc)) return InputResult::InvalidParam;
  // The room belongs to the device, so effects made through other handles count too.
  if (EffectsOnDevice(device->index) >= d.effectRoom) return InputResult::NoRoom;
  LiveEffect e;
  e.desc = desc;
  // A scripted device has no haptic part: its effect exists only as the stored description.
  if (d.haptic) {
    SDL_HapticEffect sdl = ToSdl(desc);
    e.sdlId = SDL_HapticNewEffect(d.haptic, &sdl);
    if (e.sdlId < 0) {
      LogWrite(std::string("input: effect refused: ") + SDL_GetError());
      return InputResult::NoRoom;
    }
  }
  e.id = g.nextEffectId++;
  // Steps over 0 when the counter wraps round.
  if (g.nextEffectId == 0) g.nextEffectId = 1;
  device->effects.push_back(e);
  *effectId = e.id;
  return InputResult::Ok;
}

InputResult InputReleaseEffect(InputDevice* device, uint32_t effectId) {
  if (!device) return InputResult::InvalidParam;
  // Searches this handle's effects only; an id made through another handle is refused as
  // InvalidParam.
  auto it = std::find_if(device->effects.begin(), device->effects.end(),
                         [&](const LiveEffect& e) { return e.id == effectId; });
  if (it == device->effects.end()) return InputResult::InvalidParam;
  if (SDL_Haptic* haptic = DeviceOf(device).haptic; haptic && it->sdlId >= 0) {
    SDL_HapticDestroyEffect(haptic, it->sdlId);
  }
  device->effects.erase(it);
  return InputResult::Ok;
}

uint32_t InputEffectCount(const InputDevice* device) {
  return device ? static_cast<uint32_t>(device->effects.size()) : 0;
}

// ---- Script ----

bool InputScriptSetDevices(const std::vector<ScriptDevice>& devices) {
  // The list is read only by InputOpen, so a change while open is refused rather than silently put
  // off.
  if (g.open) return false;
  g.scriptDevices = devices;
  g.scriptCustom = true;
  return true;
}

void InputScriptReset() {
  g.scriptDevices.clear();
  g.scriptCustom = false;
  g.frames.clear();
  g.scriptFocus = true;
  // With real devices open, these arrays hold what is really pressed and are left alone. Otherwise
  // they are cleared directly, not through KeyChanged or MouseButton, so no releases are buffered.
  if (!g.open || g.scripted) {
    std::memset(g.keys, 0, sizeof g.keys);
    std::memset(g.mouseButtons, 0, sizeof g.mouseButtons);
    for (Listed& d : g.devices) d.script = RawJoystick{};
  }
}

void InputScriptQueue(const ScriptFrame& frame) { g.frames.push_back(frame); }

size_t InputScriptPending() { return g.frames.size(); }

bool InputScriptStep() {
  if (g.frames.empty()) return false;
  ScriptFrame f = std::move(g.frames.front());
  g.frames.pop_front();
  // The script drives the state only when the scripted devices are the ones in use.
  if (g.open && !g.scripted) return true;
  // Focus comes first, so a handle that loses the foreground in this frame gets none of the
  // frame's input.
  g.scriptFocus = f.focused;
  if (!f.focused) LoseForeground();
  // A frame lists everything held, not what changed. If one frame holds 30 and 31 and the next
  // only 31, the second buffers just the release of 30. Changes come in order of code, not of the
  // list.
  bool held[256] = {};
  for (uint8_t code : f.keysDown) held[code] = true;
  for (int code = 1; code < 256; ++code) KeyChanged(static_cast<uint8_t>(code), held[code]);
  MouseMoved(f.mouseDx, f.mouseDy, f.mouseDz);
  for (int i = 0; i < kMouseButtons; ++i) MouseButton(i, f.mouseButtons >> i & 1);
  // Unlike keys, a joystick the frame doesn't name keeps its last reading.
  for (const ScriptJoystick& j : f.joysticks) {
    if (j.device >= g.devices.size()) continue;
    Listed& d = g.devices[j.device];
    if (d.info.kind != InputDeviceKind::Joystick) continue;
    RawJoystick raw;
    for (int i = 0; i < kInputAxes; ++i) raw.axis[i] = std::clamp(j.axis[i], -32768, 32767);
    for (uint32_t i = 0; i < d.info.hats; ++i) {
      // Angles end below 36000; anything from there up means centred.
      raw.hat[i] = j.hat[i] < 36000 ? j.hat[i] : kHatCentred;
    }
    for (uint8_t b : j.buttonsDown) {
      if (b < d.info.buttons) raw.buttons[b] = 0x80;
    }
    d.script = raw;
    // Sampled right away, so the changes of each frame reach the buffer even if several frames are
    // stepped before the program reads.
    for (InputDevice* h : g.handles) {
      if (h->index == j.device && h->acquired) SampleJoystick(h);
    }
  }
  return true;
}

std::vector<EffectDesc> InputScriptEffects(uint32_t index) {
  std::vector<std::pair<uint32_t, EffectDesc>> live;
  for (const InputDevice* h : g.handles) {
    if (h->index != index) continue;
    for (const LiveEffect& e : h->effects) live.emplace_back(e.id, e.desc);
  }
  // Ids rise as effects are made, so sorting by them gives the order of creation across handles,
  // as long as the counter hasn't wrapped.
  std::sort(live.begin(), live.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<EffectDesc> out;
  for (const auto& e : live) out.push_back(e.second);
  return out;
}

}  // namespace plat
