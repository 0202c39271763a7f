// The three device kinds of the input module: keyboard, mouse and joystick. Each reads its
// device's whole state once a frame and turns what changed into actions through the input
// module's two dispatch rules.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/runtime/input/vxinput.h"
#include "platform/input.h"

namespace {

using plat::InputResult;

constexpr uint32_t kKeys = 256;
constexpr uint32_t kMouseChains = 2;
constexpr uint32_t kJoystickChains = 16;
constexpr int32_t kAxisThreshold = 10;  // device units a frame an axis must move beyond

// ---- Shared by the kinds ----

// Reads a device's state; input that was lost is regained once and read again.
template <typename Read>
bool ReadState(VxInputDevice* d, Read read) {
  InputResult r = read();
  if (r == InputResult::InputLost && plat::InputAcquire(d->device) == InputResult::Ok) r = read();
  return r == InputResult::Ok;
}

// The state block of a new device, due its first update, with its device word; or null
// (nothing is left behind). Sub-types outside first..last read as 1.
template <typename State>
State* BeginCreate(VxInputDevice* d, const char* name, uint32_t level, uint8_t first, uint8_t last,
                   plat::InputDeviceInfo* info) {
  void* block = VxMemAllocate(sizeof(State), name, __FILE__, __LINE__);
  if (!block) return nullptr;
  auto* state = new (block) State{};  // plain records: freeing needs no destructor
  if (!plat::InputDeviceGetInfo(d->index, info) ||
      plat::InputSetCooperation(d->device, level) != InputResult::Ok) {
    VxMemFree(state);
    return nullptr;
  }
  state->firstUpdate = 1;
  const uint32_t sub = info->subType >= first && info->subType <= last ? info->subType : 1;
  d->kind = (d->kind & 0xFF) | sub << 8;
  d->state = state;
  return state;
}

constexpr uint32_t kShared = plat::kInputNonExclusive | plat::kInputForeground;

int FreeState(VxInputDevice* d) {
  VxMemFree(d->state);
  d->state = nullptr;
  return 1;
}

void ChainPush(VxInputBinding** head, uint32_t slot, VxInputBinding* b) {
  b->chainNext[slot] = *head;
  *head = b;
}

void ChainRemove(VxInputBinding** head, uint32_t slot, VxInputBinding* b) {
  for (VxInputBinding** at = head; *at; at = &(*at)->chainNext[slot]) {
    if (*at == b) {
      *at = b->chainNext[slot];
      b->chainNext[slot] = nullptr;
      return;
    }
  }
}

// Buttons numbered from a first control (mice and joysticks): the chain of a binding's
// control, or null outside the device's buttons.
template <typename State, uint32_t kFirst>
VxInputBinding** ButtonChain(VxInputDevice* d, const VxInputBinding* b) {
  auto* s = static_cast<State*>(d->state);
  const uint32_t i = b->control - kFirst;  // wraps below the first
  return i < std::size(s->chains) ? &s->chains[i] : nullptr;
}

template <typename State, uint32_t kFirst>
int ButtonAdd(VxInputDevice* d, VxInputBinding* b) {
  VxInputBinding** head = ButtonChain<State, kFirst>(d, b);
  if (!head) return 0;
  ChainPush(head, d->slot, b);
  return 1;
}

template <typename State, uint32_t kFirst>
int ButtonRemove(VxInputDevice* d, VxInputBinding* b) {
  VxInputBinding** head = ButtonChain<State, kFirst>(d, b);
  if (!head) return 0;
  ChainRemove(head, d->slot, b);
  return 1;
}

// Keys and buttons in ascending order: each chain whose control is down or changed.
void ScanChains(const VxInputDevice* d, VxInputBinding* const* chains, const uint8_t* previous,
                const uint8_t* current, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    VxInputBinding* head = chains[i];
    if (!head) continue;
    const bool down = current[i] >= 0x80;
    const uint32_t changed = current[i] != previous[i];
    if (!down && !changed) continue;
    const uint32_t data = head->control;
    VxInputDispatchChain(head, d->slot, down ? vxINPUTF_PRESS : vxINPUTF_RELEASE, changed, d->kind,
                         &data);
  }
}

void DispatchAxis(const VxInputDevice* d, uint32_t control, float value) {
  const uint32_t data = VxFloatBits(value);
  VxInputDispatchControl(control, vxINPUTF_ANY, d->kind, &data);
}

// ---- Keyboard ----

struct KeyboardState {
  uint8_t previous[kKeys];
  uint8_t current[kKeys];
  VxInputBinding* chains[kKeys];
  uint32_t firstUpdate;
};

// Key index to control code, 0 for keys that can't be bound; shared by all keyboards.
uint8_t gKeyTable[kKeys];

// The bindable keys: each maps to its own code.
struct KeyRange {
  uint8_t first, last;
};
constexpr KeyRange kBindableKeys[] = {
    {1, 83},    {87, 88},   {100, 102}, {112, 112}, {121, 121}, {123, 123},
    {125, 125}, {141, 141}, {144, 151}, {156, 157}, {179, 179}, {181, 181},
    {183, 184}, {199, 201}, {203, 203}, {205, 205}, {207, 211}, {219, 221},
};
constexpr uint32_t BindableCount() {
  uint32_t n = 0;
  for (const KeyRange& r : kBindableKeys) n += r.last - r.first + 1u;
  return n;
}
static_assert(BindableCount() == 120, "the key table holds 120 keys");

int KeyboardCreate(VxInputDevice* d) {
  plat::InputDeviceInfo info;
  if (!BeginCreate<KeyboardState>(d, "VxInput keyb state", kShared, 2, 4, &info)) return 0;
  std::memset(gKeyTable, 0, sizeof gKeyTable);
  for (const KeyRange& r : kBindableKeys) {
    for (uint32_t k = r.first; k <= r.last; ++k) gKeyTable[k] = static_cast<uint8_t>(k);
  }
  return 1;
}

// The chain of a keyboard control: null outside the keyboard's range (0 for the caller),
// else the head of the key that carries it, or of none (the binding is kept and never fires).
bool KeyChain(VxInputDevice* d, const VxInputBinding* b, VxInputBinding*** head) {
  *head = nullptr;
  if (b->control < vxINPUT_KEY_FIRST || b->control > vxINPUT_KEY_LAST) return false;
  auto* s = static_cast<KeyboardState*>(d->state);
  for (uint32_t i = 0; i < kKeys; ++i) {
    if (gKeyTable[i] == b->control) {
      *head = &s->chains[i];
      break;
    }
  }
  return true;
}

int KeyboardAdd(VxInputDevice* d, VxInputBinding* b) {
  VxInputBinding** head;
  if (!KeyChain(d, b, &head)) return 0;
  if (head) ChainPush(head, d->slot, b);
  return 1;
}

int KeyboardRemove(VxInputDevice* d, VxInputBinding* b) {
  VxInputBinding** head;
  if (!KeyChain(d, b, &head)) return 0;
  if (head) ChainRemove(head, d->slot, b);
  return 1;
}

int KeyboardUpdate(VxInputDevice* d) {
  auto* s = static_cast<KeyboardState*>(d->state);
  std::memcpy(s->previous, s->current, kKeys);
  if (!ReadState(d, [&] { return plat::InputReadKeys(d->device, s->current); })) return 0;
  if (s->firstUpdate) {
    std::memcpy(s->previous, s->current, kKeys);
    s->firstUpdate = 0;
  }
  ScanChains(d, s->chains, s->previous, s->current, kKeys);
  return 1;
}

// ---- Mouse ----

struct MouseState {
  plat::MouseState previous;
  plat::MouseState current;
  uint32_t firstUpdate;
  VxInputBinding* chains[kMouseChains];
};

// The position all mice move, and the area it is kept in.
struct MousePosition {
  int32_t x = 0, y = 0;
  int32_t width = 640, height = 480;
};
MousePosition gMouse;

int MouseCreate(VxInputDevice* d) {
  plat::InputDeviceInfo info;
  return BeginCreate<MouseState>(d, "VxInput mouse state", kShared, 2, 5, &info) != nullptr;
}

// Moves one coordinate of the position by a frame's motion, kept within 0..size, and reports
// it as a fraction of the size.
void MouseAxis(const VxInputDevice* d, int32_t motion, int32_t* position, int32_t size,
               uint32_t control) {
  if (motion == 0) return;
  int64_t p = static_cast<int64_t>(*position) + motion;
  p = p < 0 ? 0 : p > size ? size : p;
  *position = static_cast<int32_t>(p);
  DispatchAxis(d, control, static_cast<float>(*position) / static_cast<float>(size));
}

int MouseUpdate(VxInputDevice* d) {
  auto* s = static_cast<MouseState*>(d->state);
  s->previous = s->current;
  if (!ReadState(d, [&] { return plat::InputReadMouse(d->device, &s->current); })) return 0;
  const bool first = s->firstUpdate != 0;
  if (first) {
    s->previous = s->current;
    s->firstUpdate = 0;
  }
  ScanChains(d, s->chains, s->previous.buttons, s->current.buttons, kMouseChains);
  if (!first) {
    MouseAxis(d, s->current.dx, &gMouse.x, gMouse.width, vxINPUT_MOUSE_X);
    MouseAxis(d, s->current.dy, &gMouse.y, gMouse.height, vxINPUT_MOUSE_Y);
  }
  s->current.dx = s->current.dy = 0;
  return 1;
}

// ---- Joystick ----

struct JoystickState {
  plat::JoystickState previous;
  plat::JoystickState current;
  uint32_t firstUpdate;
  VxInputBinding* chains[kJoystickChains];
};

constexpr uint8_t kRudder = static_cast<uint8_t>(plat::JoystickType::Rudder);

// The effect slot of an effect type.
int EffectSlot(plat::EffectType type) {
  switch (type) {
    case plat::EffectType::ConstantForce:
      return 0;
    case plat::EffectType::Square:
      return 2;
    case plat::EffectType::Sine:
      return 3;
    case plat::EffectType::Triangle:
      return 4;
    case plat::EffectType::SawtoothUp:
      return 5;
    case plat::EffectType::SawtoothDown:
      return 6;
  }
  return -1;
}

// One effect of each type the device offers, on X and Y; they are never started.
void CreateEffects(VxInputDevice* d) {
  for (VxInputEffectSlot& e : d->effects) e = VxInputEffectSlot{};
  std::vector<plat::EffectInfo> offered;
  if (plat::InputEnumEffects(d->device, &offered) != InputResult::Ok) return;
  for (const plat::EffectInfo& info : offered) {
    const int slot = EffectSlot(info.type);
    if (slot < 0 || d->effects[slot].effect) continue;
    plat::EffectDesc desc;
    desc.type = info.type;
    desc.gain = 10000;
    desc.axisCount = 2;
    desc.direction = 0;
    if (info.type == plat::EffectType::ConstantForce) {
      desc.durationUs = 200000;
      desc.level = 10000;
    } else {
      desc.durationUs = 2000000;
      desc.magnitude = 10000;
      desc.offset = 0;
      desc.phase = 0;
      desc.periodUs = 50000;
    }
    uint32_t id = 0;
    if (plat::InputCreateEffect(d->device, desc, &id) == InputResult::Ok)
      d->effects[slot].effect = id;
  }
}

int JoystickCreate(VxInputDevice* d) {
  plat::InputDeviceInfo info;
  if (!BeginCreate<JoystickState>(d, "VxInput joystick state",
                                  plat::kInputExclusive | plat::kInputForeground, 1, 7, &info))
    return 0;
  const uint32_t sub = d->kind >> 8 & 0xFF;
  using plat::InputAxis;
  bool ok = plat::InputSetAxisRange(d->device, InputAxis::X, -1000, 1000) == InputResult::Ok &&
            plat::InputSetAxisRange(d->device, InputAxis::Y, -1000, 1000) == InputResult::Ok;
  if (ok && sub == kRudder)
    ok = plat::InputSetAxisRange(d->device, InputAxis::RotZ, -1000, 1000) == InputResult::Ok;
  ok = ok && plat::InputSetAxisDeadZone(d->device, InputAxis::X, 100) == InputResult::Ok &&
       plat::InputSetAxisDeadZone(d->device, InputAxis::Y, 100) == InputResult::Ok;
  if (!ok) {
    FreeState(d);
    return 0;
  }
  if (info.forceFeedback) {
    d->kind |= 1u << 16;
    CreateEffects(d);
  }
  return 1;
}

int JoystickDestroy(VxInputDevice* d) {
  for (VxInputEffectSlot& e : d->effects) {
    if (e.effect) plat::InputReleaseEffect(d->device, e.effect);
    e = VxInputEffectSlot{};
  }
  return FreeState(d);
}

int JoystickUpdate(VxInputDevice* d) {
  auto* s = static_cast<JoystickState*>(d->state);
  s->previous = s->current;
  if (!ReadState(d, [&] { return plat::InputReadJoystick(d->device, &s->current); })) return 0;
  if (s->firstUpdate) {
    s->previous = s->current;
    s->firstUpdate = 0;
  }
  ScanChains(d, s->chains, s->previous.buttons, s->current.buttons, kJoystickChains);
  static constexpr uint32_t kAxisControls[] = {vxINPUT_JOY_X, vxINPUT_JOY_Y, vxINPUT_JOY_Z};
  for (uint32_t a = 0; a < 3; ++a) {
    const int64_t moved = static_cast<int64_t>(s->current.axis[a]) - s->previous.axis[a];
    if (std::llabs(moved) <= kAxisThreshold) continue;
    DispatchAxis(d, kAxisControls[a], static_cast<float>(s->current.axis[a]) * 0.001f);
  }
  return 1;
}

constexpr VxInputDeviceKind kKeyboard = {KeyboardCreate, FreeState, KeyboardUpdate, KeyboardAdd,
                                         KeyboardRemove};
constexpr VxInputDeviceKind kMouse = {MouseCreate, FreeState, MouseUpdate,
                                      ButtonAdd<MouseState, vxINPUT_MOUSE_BUTTON0>,
                                      ButtonRemove<MouseState, vxINPUT_MOUSE_BUTTON0>};
constexpr VxInputDeviceKind kJoystick = {JoystickCreate, JoystickDestroy, JoystickUpdate,
                                         ButtonAdd<JoystickState, vxINPUT_JOY_BUTTON0>,
                                         ButtonRemove<JoystickState, vxINPUT_JOY_BUTTON0>};

}  // namespace

const VxInputDeviceKind* VxInputKeyboardKind() { return &kKeyboard; }
const VxInputDeviceKind* VxInputMouseKind() { return &kMouse; }
const VxInputDeviceKind* VxInputJoystickKind() { return &kJoystick; }

int VxInputMouseSetArea(int32_t width, int32_t height) {
  if (width < 1 || height < 1) {
    VxErrorReport("Input: mouse area %dx%d refused", width, height);
    return 0;
  }
  gMouse.width = width;
  gMouse.height = height;
  gMouse.x = gMouse.y = 0;
  return 1;
}

int VxInputMouseSetPosition(int32_t x, int32_t y) {
  gMouse.x = x;
  gMouse.y = y;
  return 1;
}
