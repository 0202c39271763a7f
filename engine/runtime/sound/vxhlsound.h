// Sound collections: named sounds, each with up to eight low-level instances (instance 0 made
// from the wave file, the others duplicates sharing its samples), grouped in collections. A
// user locks a free instance, plays and moves it with the low-level calls, and unlocks it.
// Names compare without regard to case over their whole length.
#pragma once
#include <cstdint>

#include "engine/core/vxlist.h"
#include "engine/runtime/sound/vxllsound.h"

constexpr uint32_t vxHLSND_MAXLLSNDOBJECTCOUNT = 8;
constexpr uint32_t vxHLSND_NAME_SIZE = 32;  // 31 characters and the terminator

// Lock modes: which instances may be handed out.
enum : uint32_t { vxHLSND_LOCK_PLAYING = 1, vxHLSND_LOCK_STOPPED = 2 };

struct VxHLSndInstance {
  uint32_t locked;
  VxLLSndObject* object;
};

struct VxHLSndObject {
  VxHLSndObject* next;
  VxHLSndObject* previous;
  uint32_t free;
  char name[vxHLSND_NAME_SIZE];
  uint32_t instanceCount;
  VxHLSndInstance instances[vxHLSND_MAXLLSNDOBJECTCOUNT];
};

struct VxHLSndCollection {
  uint32_t free;
  VxHLSndObject* sounds;  // circular, newest first; null when empty
};

using VxHLSndCallback = int (*)(VxHLSndObject* sound, void* user, void* user2);
using VxHLSndInstanceCallback = int (*)(VxLLSndObject* instance, void* user, void* user2);

int VxHLSndSystemOpen(const uint32_t* soundTableSize);
int VxHLSndSystemClose();

int VxHLSndCollectionCreate(VxHLSndCollection** out);
int VxHLSndCollectionDestroy(VxHLSndCollection** collection);
int VxHLSndCollectionClear(VxHLSndCollection* collection);
// Calls the callback for each sound, newest first, while it returns 2.
int VxHLSndCollectionForAll(VxHLSndCollection* collection, VxHLSndCallback callback, void* user,
                            void* user2);

// kind and options as for VxLLSndObjectCreate. Names of more than 31 characters and counts
// below 1 are refused; counts above 8 make 8 instances.
int VxHLSndObjectCreate(VxHLSndCollection* collection, const char* name, int32_t instanceCount,
                        uint32_t kind, uint32_t options, const char* waveFile);
int VxHLSndObjectFind(VxHLSndCollection* collection, const char* name, VxHLSndObject** out);
int VxHLSndObjectForAllInstances(VxHLSndObject* sound, VxHLSndInstanceCallback callback, void* user,
                                 void* user2);
// The first unlocked instance that fits the mode, locked; 0 when none does. The collection
// is not used.
int VxHLSndObjectLockInstance(VxHLSndCollection* collection, VxHLSndObject* sound, uint32_t mode,
                              VxLLSndObject** out);
// Clears the lock of an instance of one of the collection's sounds; nothing for any other.
int VxHLSndObjectUnlockInstance(VxHLSndCollection* collection, VxLLSndObject* instance);
