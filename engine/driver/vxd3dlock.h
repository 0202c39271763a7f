// Synchronisation of the built-in render driver: the process-wide lock registry (one lock
// record per driver context, at most eight contexts at once) and the per-context event-flag
// groups, whose bits stand for auto-reset events (bit 4 = a scene is ready). The driver does
// all its work on the caller's thread; these keep the contract for a caller that waits.
#pragma once
#include <cstdint>

constexpr uint32_t vxD3D_LOCK_TAG = 0xF0203040;
constexpr uint32_t vxD3D_LOCK_SLOTS = 8;
constexpr uint32_t vxD3D_EVENT_SLOTS = 32;
constexpr uint32_t vxD3D_EVENT_SCENE_READY = 4;
constexpr uint32_t vxD3D_WAIT_INFINITE = 0xFFFFFFFF;

struct VxD3dLockRegistry;
struct VxD3dEvent;
struct VxD3dEventSync;

struct VxD3dLock {
  uint32_t tag;                 // vxD3D_LOCK_TAG
  VxD3dLockRegistry* registry;  // whose critical section the record names
  void* context;
  uint32_t words[2];
};

// One slot per bit of a 32-bit mask; bits 1, 2, 4 and 8 hold events, the others are empty.
struct VxD3dEvents {
  VxD3dEvent* slots[vxD3D_EVENT_SLOTS];
  VxD3dEventSync* sync;
};

int VxD3dLockRegistryOpen();
int VxD3dLockRegistryClose();
int VxD3dLockRegistryIsOpen();
// Number of lock records registered now.
uint32_t VxD3dLockRegistryCount();

// A record for the context in the first free slot; null when all eight are taken, the
// registry is not open or memory runs out.
VxD3dLock* VxD3dLockCreate(void* context);
void VxD3dLockDestroy(VxD3dLock* lock);
// Whether a registered lock record belongs to the context.
int VxD3dLockRegistryHolds(const void* context);

// Creates the four events, not signalled; 0 on failure (nothing left behind).
int VxD3dEventsCreate(VxD3dEvents* events);
void VxD3dEventsDestroy(VxD3dEvents* events);
int VxD3dEventsSet(VxD3dEvents* events, uint32_t mask);
int VxD3dEventsReset(VxD3dEvents* events, uint32_t mask);
// Waits for any event of the mask (0: poll, vxD3D_WAIT_INFINITE: no limit); answers the bit
// of the event taken (the lowest when several are signalled), 0 for an empty mask or a
// timeout. The event taken is reset.
uint32_t VxD3dEventsWait(VxD3dEvents* events, uint32_t mask, uint32_t timeoutMs);
