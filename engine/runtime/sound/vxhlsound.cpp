/*
 * Groups named sounds into collections and hands their low-level instances out under lock.
 * Collections and sounds are records in two tables, reused through a free word and released only
 * at close, so a pointer to a destroyed collection can still be tested while the module is open. A
 * live sound hangs in the circular list of one collection; creating puts it at the head,
 * destroying unlinks it. VxHLSndSystemOpen has to come first, since the other calls refuse while
 * the module is closed.
 */
#include "engine/runtime/sound/vxhlsound.h"

#include <strings.h>

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"

namespace {

// The module's state in one record: open fills it and close puts it back.
struct SoundState {
  bool opened = false;
  // Tables of pointers; each record is an allocation of its own, so records never move.
  VxList* collections = nullptr;
  VxList* sounds = nullptr;
};
SoundState g;

// A request for 0 starts at 1. The capacity is only a starting size, as the table grows by the
// default step.
VxList* MakeTable(uint32_t capacity) {
  VxListDesc desc{vxLISTDESC_CAPACITY | vxLISTDESC_GROWSTEP, 0, sizeof(void*),
                  capacity ? capacity : 1, vxLIST_DEFAULT_GROWSTEP};
  return VxListCreate(&desc);
}

// The first record whose free word is set, else a new one at the end; null when none.
template <typename Record>
Record* TakeRecord(VxList* table, const char* description) {
  // A reused record keeps its free word as found, so the caller has to clear it once the record is
  // in use; until then the next call would be given the same one.
  for (uint32_t i = 0; i < VxListGetCount(table); ++i) {
    auto* r = *static_cast<Record**>(VxListGet(table, i));
    if (r->free) return r;
  }
  auto* r = static_cast<Record*>(VX_MEM_ALLOCATE(sizeof(Record), description));
  auto** slot = r ? static_cast<Record**>(VxListAdd(table)) : nullptr;
  if (!slot) {
    if (r) VxMemFree(r);
    return nullptr;
  }
  *slot = r;
  return r;
}

template <typename Record>
void FreeTable(VxList** table) {
  if (!*table) return;
  for (uint32_t i = 0; i < VxListGetCount(*table); ++i)
    VxMemFree(*static_cast<Record**>(VxListGet(*table, i)));
  VxListDestroy(table);
}

// The opened flag is tested first: after close the records' memory is gone and c must not be read.
bool LiveCollection(const VxHLSndCollection* c) { return g.opened && c && !c->free; }

// For a list A, B, C with A as head, removing A links C to B and makes B the head. A sound that is
// its own neighbour is the last one, and the head becomes null.
void Unlink(VxHLSndCollection* c, VxHLSndObject* s) {
  if (s->next == s) {
    c->sounds = nullptr;
  } else {
    s->previous->next = s->next;
    s->next->previous = s->previous;
    if (c->sounds == s) c->sounds = s->next;
  }
  s->next = s->previous = nullptr;
}

// Instances go from the last to the first, so the one made from the wave file outlives its
// duplicates. A lock is reported but does not stop the destruction. Setting free at the end
// returns the record to TakeRecord.
void DestroySound(VxHLSndCollection* c, VxHLSndObject* s) {
  Unlink(c, s);
  for (uint32_t i = s->instanceCount; i-- > 0;) {
    if (s->instances[i].locked) {
      VxErrorReport("locked object found '%s'. unlock it before destroying", s->name);
      s->instances[i].locked = 0;
    }
    VxLLSndObjectDestroy(&s->instances[i].object);
  }
  s->instanceCount = 0;
  s->free = 1;
}

}  // namespace

int VxHLSndSystemOpen(const uint32_t* soundTableSize) {
  if (g.opened) return 0;
  g.collections = MakeTable(2);
  if (!g.collections) {
    VxErrorReport("can't allocate list for sound collections");
    return 0;
  }
  g.sounds = MakeTable(soundTableSize ? *soundTableSize : 1);
  if (!g.sounds) {
    VxErrorReport("can't allocate list for sound objects");
    VxListDestroy(&g.collections);
    return 0;
  }
  g.opened = true;
  return 1;
}

// Frees the records but not the low-level objects they refer to; those not yet destroyed stay in
// the low-level table until VxLLSndSystemClose.
int VxHLSndSystemClose() {
  if (!g.opened) return 0;
  FreeTable<VxHLSndCollection>(&g.collections);
  FreeTable<VxHLSndObject>(&g.sounds);
  g = SoundState{};
  return 1;
}

int VxHLSndCollectionCreate(VxHLSndCollection** out) {
  if (!out) return 0;
  *out = nullptr;
  VxHLSndCollection* c =
      g.opened ? TakeRecord<VxHLSndCollection>(g.collections, "sound collection") : nullptr;
  if (!c) {
    VxErrorReport("can't allocate sound collection");
    return 0;
  }
  c->free = 0;
  c->sounds = nullptr;
  *out = c;
  return 1;
}

int VxHLSndCollectionClear(VxHLSndCollection* collection) {
  if (!LiveCollection(collection)) return 0;
  while (collection->sounds) DestroySound(collection, collection->sounds);
  return 1;
}

// Clearing first returns the sounds' records as well; with only the collection marked free they
// would stay busy until close.
int VxHLSndCollectionDestroy(VxHLSndCollection** collection) {
  if (!collection || !LiveCollection(*collection)) return 0;
  VxHLSndCollectionClear(*collection);
  (*collection)->free = 1;
  *collection = nullptr;
  return 1;
}

int VxHLSndCollectionForAll(VxHLSndCollection* collection, VxHLSndCallback callback, void* user,
                            void* user2) {
  if (!LiveCollection(collection) || !callback) return 0;
  VxHLSndObject* s = collection->sounds;
  if (!s) return 1;
  // Bounded by the table, so a list made circular by a fault cannot spin for ever.
  for (uint32_t n = VxListGetCount(g.sounds); n-- > 0;) {
    // The neighbour and the end test are taken before the call, so the callback may destroy the
    // sound it is given. It must not destroy the following one, which next already points at.
    VxHLSndObject* next = s->next;
    const bool last = next == collection->sounds;
    if (callback(s, user, user2) != 2) break;
    if (last || !collection->sounds) break;
    s = next;
  }
  return 1;
}

int VxHLSndObjectFind(VxHLSndCollection* collection, const char* name, VxHLSndObject** out) {
  if (out) *out = nullptr;
  if (!LiveCollection(collection) || !name || !collection->sounds) return 0;
  VxHLSndObject* s = collection->sounds;
  for (uint32_t n = VxListGetCount(g.sounds); n-- > 0; s = s->next) {
    if (strcasecmp(s->name, name) == 0) {
      if (out) *out = s;
      return 1;
    }
    if (s->next == collection->sounds) break;
  }
  return 0;
}

int VxHLSndObjectCreate(VxHLSndCollection* collection, const char* name, int32_t instanceCount,
                        uint32_t kind, uint32_t options, const char* waveFile) {
  if (!LiveCollection(collection) || !name) return 0;
  // A name of 31 characters passes and one of 32 is refused, which keeps the strcpy below inside
  // the name field.
  if (strlen(name) >= vxHLSND_NAME_SIZE) {
    VxErrorReport("sound object name '%s' is longer than %u characters", name,
                  vxHLSND_NAME_SIZE - 1);
    return 0;
  }
  // Tested while still signed: -1 converted to uint32_t would look like a huge count and be cut to
  // 8.
  if (instanceCount < 1) {
    VxErrorReport("instance count is %i, at least 1 is needed for sound object '%s'",
                  int(instanceCount), name);
    return 0;
  }
  if (uint32_t(instanceCount) > vxHLSND_MAXLLSNDOBJECTCOUNT) {
    VxErrorReport(
        "instance count is %i, max allowed is %i\nincrease vxHLSND_MAXLLSNDOBJECTCOUNT constant",
        int(instanceCount), int(vxHLSND_MAXLLSNDOBJECTCOUNT));
    instanceCount = vxHLSND_MAXLLSNDOBJECTCOUNT;
  }
  if (VxHLSndObjectFind(collection, name, nullptr)) {
    VxErrorReport("sound object '%s' already exists", name);
    return 0;
  }
  VxHLSndObject* s = TakeRecord<VxHLSndObject>(g.sounds, "sound object");
  if (!s) {
    VxErrorReport("can't create sound object '%s'", name);
    return 0;
  }
  memset(s, 0, sizeof *s);
  // Free stays set until the sound is linked, so a return on failure leaves the record for the
  // next TakeRecord.
  s->free = 1;  // busy until built
  strcpy(s->name, name);
  s->instanceCount = uint32_t(instanceCount);
  bool ok = VxLLSndObjectCreate(kind, options, waveFile, &s->instances[0].object) != 0;
  if (!ok) VxErrorReport("can't create primary low level sound object for sound object '%s'", name);
  for (uint32_t i = 1; ok && i < s->instanceCount; ++i) {
    if (!VxLLSndObjectDuplicate(s->instances[0].object, &s->instances[i].object)) {
      // A failure at i = 3 destroys 2, 1 and 0; the failed duplicate has already set slot 3 to
      // null.
      for (uint32_t j = i; j-- > 0;) VxLLSndObjectDestroy(&s->instances[j].object);
      VxErrorReport("can't duplicate primary low level sound object for sound object '%s'", name);
      ok = false;
    }
  }
  if (!ok) {
    VxErrorReport("can't create sound object '%s'", name);
    s->instanceCount = 0;
    return 0;
  }
  if (collection->sounds) {
    VxHLSndObject* first = collection->sounds;
    s->next = first;
    s->previous = first->previous;
    first->previous->next = s;
    first->previous = s;
  } else {
    s->next = s->previous = s;
  }
  collection->sounds = s;
  s->free = 0;
  return 1;
}

// Locked instances are passed too. The result is 1 even when the callback stops the loop early.
int VxHLSndObjectForAllInstances(VxHLSndObject* sound, VxHLSndInstanceCallback callback, void* user,
                                 void* user2) {
  if (!g.opened || !sound || sound->free || !callback) return 0;
  for (uint32_t i = 0; i < sound->instanceCount; ++i)
    if (callback(sound->instances[i].object, user, user2) != 2) break;
  return 1;
}

int VxHLSndObjectLockInstance(VxHLSndCollection*, VxHLSndObject* sound, uint32_t mode,
                              VxLLSndObject** out) {
  if (out) *out = nullptr;
  if (!g.opened || !sound || sound->free || !out) return 0;
  const uint32_t both = vxHLSND_LOCK_PLAYING | vxHLSND_LOCK_STOPPED;
  for (uint32_t i = 0; i < sound->instanceCount; ++i) {
    VxHLSndInstance& in = sound->instances[i];
    if (in.locked) continue;
    // With both bits set the state does not matter and the device is not asked; with neither,
    // nothing fits. In the silent mode no instance counts as playing, so vxHLSND_LOCK_PLAYING
    // alone finds none.
    bool take = (mode & both) == both;
    if (!take && (mode & both)) {
      const bool playing = VxLLSndObjectIsPlaying(in.object) != 0;
      take = playing ? (mode & vxHLSND_LOCK_PLAYING) : (mode & vxHLSND_LOCK_STOPPED);
    }
    if (take) {
      // The lock outlasts the playing: an instance whose sound has ended stays taken until it is
      // unlocked or its sound is destroyed.
      in.locked = 1;
      *out = in.object;
      return 1;
    }
  }
  return 0;
}

// The instance pointer is only compared, not followed. Unlocking leaves the instance playing if it
// was.
int VxHLSndObjectUnlockInstance(VxHLSndCollection* collection, VxLLSndObject* instance) {
  if (!LiveCollection(collection) || !instance || !collection->sounds) return 0;
  VxHLSndObject* s = collection->sounds;
  for (uint32_t n = VxListGetCount(g.sounds); n-- > 0; s = s->next) {
    for (uint32_t i = 0; i < s->instanceCount; ++i) {
      if (s->instances[i].object == instance) {
        s->instances[i].locked = 0;
        return 1;
      }
    }
    if (s->next == collection->sounds) break;
  }
  return 0;
}
