/*
 * Keeps a process-wide table of locks, and groups of auto-reset events that threads can wait on.
 * The registry's mutex guards its slots and open flag in each call that touches them. An event
 * group has its own mutex and condition: Set marks events and wakes the waiters, and Wait takes
 * one signalled event and clears it. A group must be created before use and destroyed only when no
 * thread is still waiting on it.
 */
#include "engine/driver/vxd3dlock.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

#include "engine/driver/vxd3derror.h"

struct VxD3dLockRegistry {
  std::mutex section;
  VxD3dLock* slots[vxD3D_LOCK_SLOTS] = {};
  bool open = false;
};

struct VxD3dEvent {
  bool signalled = false;
};

// The events of one group share one mutex and condition, so a wait on several of them is
// one wait.
struct VxD3dEventSync {
  std::mutex m;
  std::condition_variable cv;
};

namespace {

VxD3dLockRegistry g_registry;

constexpr uint32_t kEventBits = 1 | 2 | 4 | 8;

}  // namespace

int VxD3dLockRegistryOpen() {
  std::lock_guard<std::mutex> hold(g_registry.section);
  // Forgets the locks without freeing them; VxD3dLockDestroy still frees one that is in no slot.
  for (VxD3dLock*& s : g_registry.slots) s = nullptr;
  g_registry.open = true;
  return 1;
}

int VxD3dLockRegistryClose() {
  std::lock_guard<std::mutex> hold(g_registry.section);
  // Only creation stops; registered locks keep their slots and can still be counted, found and
  // destroyed.
  g_registry.open = false;
  return 1;
}

int VxD3dLockRegistryIsOpen() {
  std::lock_guard<std::mutex> hold(g_registry.section);
  return g_registry.open ? 1 : 0;
}

uint32_t VxD3dLockRegistryCount() {
  std::lock_guard<std::mutex> hold(g_registry.section);
  uint32_t n = 0;
  for (VxD3dLock* s : g_registry.slots) n += s ? 1 : 0;
  return n;
}

// Null means a closed registry, a full table or no memory; only the last is reported.
VxD3dLock* VxD3dLockCreate(void* context) {
  std::lock_guard<std::mutex> hold(g_registry.section);
  if (!g_registry.open) return nullptr;
  for (VxD3dLock*& s : g_registry.slots) {
    if (s) continue;
    auto* lock = static_cast<VxD3dLock*>(std::calloc(1, sizeof(VxD3dLock)));
    if (!lock) {
      VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
      return nullptr;
    }
    lock->tag = vxD3D_LOCK_TAG;
    lock->registry = &g_registry;
    lock->context = context;
    s = lock;
    return lock;
  }
  return nullptr;
}

void VxD3dLockDestroy(VxD3dLock* lock) {
  if (!lock) return;
  {
    // The slot is emptied before the memory goes, because VxD3dLockRegistryHolds reads through the
    // slots under this mutex.
    std::lock_guard<std::mutex> hold(g_registry.section);
    for (VxD3dLock*& s : g_registry.slots) {
      if (s == lock) s = nullptr;
    }
  }
  std::free(lock);
}

int VxD3dLockRegistryHolds(const void* context) {
  if (!context) return 0;
  std::lock_guard<std::mutex> hold(g_registry.section);
  for (VxD3dLock* s : g_registry.slots) {
    if (s && s->context == context) return 1;
  }
  return 0;
}

int VxD3dEventsCreate(VxD3dEvents* events) {
  if (!events) return 0;
  // Cleared first so that VxD3dEventsDestroy can undo a half-built group. Old pointers are
  // overwritten, so a live group must be destroyed before it is created again.
  for (VxD3dEvent*& s : events->slots) s = nullptr;
  events->sync = new (std::nothrow) VxD3dEventSync;
  if (!events->sync) {
    VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
    return 0;
  }
  for (uint32_t bit = 0; bit < vxD3D_EVENT_SLOTS; ++bit) {
    if (!(kEventBits & (1u << bit))) continue;
    events->slots[bit] = new (std::nothrow) VxD3dEvent;
    if (!events->slots[bit]) {
      VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
      VxD3dEventsDestroy(events);
      return 0;
    }
  }
  return 1;
}

void VxD3dEventsDestroy(VxD3dEvents* events) {
  if (!events) return;
  for (VxD3dEvent*& s : events->slots) {
    delete s;
    s = nullptr;
  }
  delete events->sync;
  events->sync = nullptr;
}

int VxD3dEventsSet(VxD3dEvents* events, uint32_t mask) {
  if (!events || !events->sync || !mask) return 1;
  {
    std::lock_guard<std::mutex> hold(events->sync->m);
    for (uint32_t bit = 0; bit < vxD3D_EVENT_SLOTS; ++bit) {
      if ((mask & (1u << bit)) && events->slots[bit]) events->slots[bit]->signalled = true;
    }
  }
  // Wakes all waiters, since they may wait on different masks and a single wake could reach one
  // that cannot use the event.
  events->sync->cv.notify_all();
  return 1;
}

int VxD3dEventsReset(VxD3dEvents* events, uint32_t mask) {
  if (!events || !events->sync || !mask) return 1;
  std::lock_guard<std::mutex> hold(events->sync->m);
  for (uint32_t bit = 0; bit < vxD3D_EVENT_SLOTS; ++bit) {
    if ((mask & (1u << bit)) && events->slots[bit]) events->slots[bit]->signalled = false;
  }
  return 1;
}

uint32_t VxD3dEventsWait(VxD3dEvents* events, uint32_t mask, uint32_t timeoutMs) {
  if (!events || !events->sync) return 0;
  uint32_t present = 0;
  for (uint32_t bit = 0; bit < vxD3D_EVENT_SLOTS; ++bit) {
    // Bits without an event are dropped: mask 0x12 leaves 2, as no event is made for bit 4.
    if ((mask & (1u << bit)) && events->slots[bit]) present |= 1u << bit;
  }
  // A mask with no event in it would wait for ever.
  if (!present) return 0;
  VxD3dEventSync& sync = *events->sync;
  std::unique_lock<std::mutex> hold(sync.m);
  uint32_t taken = 0;
  // Runs with the mutex held, so two waiters cannot take the same signal. The lowest bit wins and
  // the others stay signalled: with 2 and 4 both set, mask 6 returns 2 and the next wait returns
  // 4.
  auto ready = [&] {
    for (uint32_t bit = 0; bit < vxD3D_EVENT_SLOTS; ++bit) {
      if ((present & (1u << bit)) && events->slots[bit]->signalled) {
        events->slots[bit]->signalled = false;  // auto-reset
        taken = 1u << bit;
        return true;
      }
    }
    return false;
  };
  if (timeoutMs == vxD3D_WAIT_INFINITE) {
    sync.cv.wait(hold, ready);
  } else if (!sync.cv.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready)) {
    return 0;
  }
  return taken;
}
