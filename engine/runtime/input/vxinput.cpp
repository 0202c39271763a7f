/*
 * Keeps a table of open input devices and a list of bindings, and turns control events into a
 * queue of actions. A binding ties an action to a control, a context and flags; binding adds it to
 * the global list and offers it to the open devices for their own chains. The dispatch functions
 * walk the list or a chain, keep the bindings that suit the current context and edge, and queue
 * their actions. Each update empties the queue before the devices run, so actions have to be read
 * before the next one.
 */
#include "engine/runtime/input/vxinput.h"

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtimer.h"
#include "platform/input.h"

namespace {

constexpr uint32_t kEdgeMask = vxINPUTF_PRESS | vxINPUTF_RELEASE;

struct InputState {
  bool opened = false;
  void* instance = nullptr;
  void* window = nullptr;
  VxInputDeviceKind kinds[vxINPUT_KIND_COUNT] = {};
  VxInputDevice devices[vxINPUT_MAX_DEVICES] = {};
  uint32_t deviceCount = 0;
  VxMemManager* bindingPool = nullptr;
  VxInputBinding* bindings = nullptr;  // newest first
};
InputState g;

// The context and the queue live as long as the process, apart from the record a close puts
// back.
struct Lasting {
  // Kept apart from the state that VxInputSystemClose resets, so a chosen context survives a close
  // and a later open.
  int32_t context = 0;
  VxInputAction queue[vxINPUT_MAX_ACTIONS] = {};
  uint32_t queued = 0;
};
Lasting gLasting;

// Only the low byte of the kind selects the table entry.
const VxInputDeviceKind& KindOf(const VxInputDevice& d) { return g.kinds[d.kind & 0xFF]; }

void Queue(uint32_t action, uint32_t kind, uint32_t data) {
  // The action is stamped with the time of queueing. When the queue is full it is dropped without
  // a report.
  VxInputAction a = {action, kind, VxTimerGetTime(), data};
  VxInputQueueAction(&a);
}

VxInputBinding* FindBinding(uint32_t action, int32_t context, uint32_t control, uint32_t flags) {
  for (VxInputBinding* b = g.bindings; b; b = b->next) {
    // All four values have to agree, so the same action may be bound again with another context,
    // control or flags.
    if (b->action == action && b->context == context && b->control == control &&
        b->flags == flags) {
      return b;
    }
  }
  return nullptr;
}

// Takes a binding off every device's chains.
void Unchain(VxInputBinding* b) {
  for (uint32_t i = 0; i < g.deviceCount; ++i) {
    VxInputDevice& d = g.devices[i];
    if (KindOf(d).removeBinding) KindOf(d).removeBinding(&d, b);
  }
}

void CloseDevice(VxInputDevice& d) {
  plat::InputUnacquire(d.device);
  plat::InputDeviceClose(d.device);
  d = VxInputDevice{};
}

// Opens the listed devices of a known kind into the table, at most 8; a failure of a known
// kind's device stops the listing, the devices already opened stay.
void OpenDevices() {
  const uint32_t listed = plat::InputDeviceCount();
  for (uint32_t i = 0; i < listed && g.deviceCount < vxINPUT_MAX_DEVICES; ++i) {
    plat::InputDeviceInfo info;
    if (!plat::InputDeviceGetInfo(i, &info)) break;
    const auto kind = static_cast<uint32_t>(info.kind);
    // A device of an unsupported kind is passed over and takes no place in the table.
    if (kind >= vxINPUT_KIND_COUNT || !g.kinds[kind].create) continue;
    VxInputDevice& d = g.devices[g.deviceCount];
    d = VxInputDevice{};
    d.device = plat::InputDeviceOpen(i);
    if (!d.device) break;
    // The index is the place in the platform's listing and the slot the place in this table. They
    // differ once a device has been passed over: with an unsupported one at 0, the next gets index
    // 1 and slot 0.
    d.index = i;
    d.slot = g.deviceCount;
    d.kind = kind;
    if (!g.kinds[kind].create(&d)) {
      CloseDevice(d);
      break;
    }
    ++g.deviceCount;
  }
}

}  // namespace

int VxInputSystemOpen(void* instance, void* window) {
  if (g.opened) return 1;
  g.kinds[vxINPUT_KIND_KEYBOARD] = *VxInputKeyboardKind();
  g.kinds[vxINPUT_KIND_MOUSE] = *VxInputMouseKind();
  g.kinds[vxINPUT_KIND_JOYSTICK] = *VxInputJoystickKind();
  if (!plat::InputOpen()) {
    VxErrorReport("Input: the input devices can't be opened");
    return 0;
  }
  g.instance = instance;
  g.window = window;
  g.deviceCount = 0;
  OpenDevices();
  // Set before the bindings are opened, because VxInputSystemClose returns at once while it is
  // false and the failure path relies on it to release the devices.
  g.opened = true;
  if (!VxInputBindingsOpen()) {
    VxInputSystemClose();
    return 0;
  }
  return 1;
}

int VxInputSystemClose() {
  if (!g.opened) return 1;
  // Must come before the devices go, since taking bindings off the chains needs the device records
  // and their kinds.
  VxInputBindingsClose();
  for (uint32_t i = 0; i < g.deviceCount; ++i) {
    VxInputDevice& d = g.devices[i];
    // The kind's own cleanup runs first, as CloseDevice wipes the record it works on.
    KindOf(d).destroy(&d);
    CloseDevice(d);
  }
  plat::InputClose();
  g = InputState{};
  return 1;
}

int VxInputBindingsOpen() {
  if (g.bindingPool) return 1;
  g.bindingPool = VX_MEM_MANAGER_CREATE(sizeof(VxInputBinding), 64, "Input messages manager");
  if (!g.bindingPool) {
    VxErrorReport("Input: no memory for the bindings");
    return 0;
  }
  g.bindings = nullptr;
  return 1;
}

int VxInputBindingsClose() {
  if (!g.bindingPool) return 1;
  // The devices' chains point into the pool, so the bindings are taken off them before its memory
  // is released.
  for (VxInputBinding* b = g.bindings; b; b = b->next) Unchain(b);
  VxMemManagerDestroy(g.bindingPool);
  g.bindingPool = nullptr;
  g.bindings = nullptr;
  return 1;
}

int VxInputBind(uint32_t action, int32_t context, uint32_t control, uint32_t flags) {
  // A duplicate is refused with 0, just like a bind without an open pool, whereas unbinding
  // something that is not bound counts as success.
  if (!g.bindingPool || FindBinding(action, context, control, flags)) return 0;
  auto* b = static_cast<VxInputBinding*>(VxMemManagerAllocate(g.bindingPool));
  if (!b) {
    VxErrorReport("Input: no memory for a binding");
    return 0;
  }
  *b = VxInputBinding{};
  b->action = action;
  b->context = context;
  b->control = control;
  b->flags = flags;
  b->next = g.bindings;
  if (g.bindings) g.bindings->previous = b;
  g.bindings = b;
  for (uint32_t i = 0; i < g.deviceCount; ++i) {
    VxInputDevice& d = g.devices[i];
    KindOf(d).addBinding(&d, b);
  }
  return 1;
}

int VxInputUnbind(uint32_t action, int32_t context, uint32_t control, uint32_t flags) {
  if (!g.bindingPool) return 0;
  VxInputBinding* b = FindBinding(action, context, control, flags);
  if (!b) return 1;
  // Has to happen before the record is freed, or a device's chain would keep pointing at it.
  Unchain(b);
  if (b->previous) {
    b->previous->next = b->next;
  } else {
    g.bindings = b->next;
  }
  if (b->next) b->next->previous = b->previous;
  VxMemManagerFree(g.bindingPool, b);
  return 1;
}

int32_t VxInputGetContext() { return gLasting.context; }

int VxInputSetContext(int32_t context) {
  // Takes effect from the next dispatch; actions already queued under the earlier context stay.
  gLasting.context = context;
  return 1;
}

int VxInputClearActions() {
  gLasting.queued = 0;
  return 1;
}

int VxInputQueueAction(const VxInputAction* action) {
  // A full queue refuses the new action and keeps the older ones.
  if (!action || gLasting.queued >= vxINPUT_MAX_ACTIONS) return 0;
  gLasting.queue[gLasting.queued++] = *action;
  return 1;
}

const VxInputAction* VxInputGetFirstAction() {
  return gLasting.queued ? &gLasting.queue[0] : nullptr;
}

const VxInputAction* VxInputGetNextAction(const VxInputAction* action) {
  // Compared as addresses: the record may be anything the caller holds.
  const auto base = reinterpret_cast<uintptr_t>(gLasting.queue);
  const auto at = reinterpret_cast<uintptr_t>(action);
  if (at < base || (at - base) % sizeof(VxInputAction) != 0) return nullptr;
  const uintptr_t i = (at - base) / sizeof(VxInputAction);
  // Takes the address of a queue entry, not of a copy. With three queued, entry 0 leads to entry 1
  // and entry 2 to null; an address outside the queue or inside a record gives null too.
  return i + 1 < gLasting.queued ? &gLasting.queue[i + 1] : nullptr;
}

int VxInputDispatchControl(uint32_t control, uint32_t edge, uint32_t kind, const uint32_t* data) {
  const uint32_t word = data ? *data : 0;
  for (const VxInputBinding* b = g.bindings; b; b = b->next) {
    if (b->control != control) continue;
    if (b->context != vxINPUT_CONTEXT_ANY && b->context != gLasting.context) continue;
    // Without the any or axis flag, both edge bits have to agree exactly: a binding for press
    // alone does not answer an event that carries press and release together.
    if (!(b->flags & (vxINPUTF_ANY | vxINPUTF_AXIS)) &&
        (b->flags & kEdgeMask) != (edge & kEdgeMask))
      continue;
    Queue(b->action, kind, word);
  }
  return 1;
}

int VxInputDispatchChain(VxInputBinding* first, uint32_t slot, uint32_t edge, uint32_t changed,
                         uint32_t kind, const uint32_t* data) {
  // The slot indexes chainNext, so it is checked before the walk.
  if (slot >= vxINPUT_MAX_DEVICES) return 0;
  const uint32_t word = data ? *data : 0;
  for (const VxInputBinding* b = first; b; b = b->chainNext[slot]) {
    // A key or button binding of every context is not live in any.
    if (b->context == vxINPUT_CONTEXT_ANY || b->context != gLasting.context) continue;
    // The edge is compared unmasked here, so one carrying bits other than press and release
    // matches no binding.
    if ((b->flags & kEdgeMask) != edge) continue;
    // Bindings with the changed flag respond only when the caller reports a change; the others
    // ignore that argument.
    if (!changed && (b->flags & vxINPUTF_CHANGED)) continue;
    Queue(b->action, kind, word);
  }
  return 1;
}

int VxInputPollDevices() {
  for (uint32_t i = 0; i < g.deviceCount; ++i) plat::InputPoll(g.devices[i].device);
  return 1;
}

int VxInputUpdateDevices() {
  VxInputClearActions();
  for (uint32_t i = 0; i < g.deviceCount; ++i) {
    VxInputDevice& d = g.devices[i];
    KindOf(d).update(&d);
  }
  return 1;
}

int VxInputAcquireDevices(int acquire) {
  if (!g.opened) return 1;
  for (uint32_t i = 0; i < g.deviceCount; ++i) {
    if (acquire) {
      plat::InputAcquire(g.devices[i].device);
    } else {
      plat::InputUnacquire(g.devices[i].device);
    }
  }
  return 1;
}

int VxInputGetDeviceKinds(uint32_t* kinds, uint32_t max, uint32_t* count) {
  if (!g.opened) return 1;
  // The count given back is the number written, not the number of open devices: room for 2 with 3
  // open gives 2, and a null array gives 0. While the system is closed the count is left
  // untouched.
  const uint32_t n = !kinds ? 0 : max < g.deviceCount ? max : g.deviceCount;
  for (uint32_t i = 0; i < n; ++i) kinds[i] = g.devices[i].kind;
  if (count) *count = n;
  return 1;
}
