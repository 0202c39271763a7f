// Menu sounds: the collection filled from a table section at every menu open and emptied at
// its close, and the background track.
#include "engine/toolkits/menu/vxmenusnd.h"

#include <cctype>
#include <cmath>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtable.h"
#include "engine/runtime/sound/vxbksound.h"
#include "engine/runtime/sound/vxhlsound.h"

namespace {

// Holds one sound collection and notes whether a background track is open. Opening makes the
// collection, a start fills it from a table section and may begin a track, a stop empties it but
// keeps it for the next menu, and closing stops before it destroys. Sounds that widgets look up
// belong to the collection, so they have to be looked up again after a stop.
struct State {
  VxHLSndCollection* collection = nullptr;
  bool track = false;
} g;

// Menus hold at most this many sounds: a count beyond it is a damaged table.
constexpr int32_t kMaxSounds = 1024;

// Adds one for each sound through the user pointer; returning 2 lets the walk go on to the next.
int Count(VxHLSndObject*, void* user, void*) {
  ++*static_cast<uint32_t*>(user);
  return 2;
}

// For a section found at row 10, row 11 holds the count in column 0 and the sounds start at row
// 12, one a row. An unread or negative count reads no sounds.
void ReadSounds(const char* section, float factor) {
  VxTableKey key{0, section};
  VxTable* table = nullptr;
  int32_t row = -1;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) return;
  int32_t count = 0;
  VxTableGetInt32(table, row + 1, 0, &count);
  if (count > kMaxSounds) count = kMaxSounds;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t r = row + 2 + i;
    char text[3][64] = {};
    // A row without a readable name ends the list, while a sound that can't be created below loses
    // only its own row.
    if (VxTableGetString(table, r, 0, text[0], sizeof text[0]) != 1) break;
    VxTableGetString(table, r, 1, text[1], sizeof text[1]);
    VxTableGetString(table, r, 2, text[2], sizeof text[2]);
    uint32_t kind = 0, options = 0;
    // "3F" gives kind 2 with option 1, and "2" gives kind 1 with none. Order and case don't
    // matter; of several digits the last one wins.
    for (const char* c = text[2]; *c; ++c) {
      const char l = char(std::tolower(uint8_t(*c)));
      if (l == '2')
        kind = 1;
      else if (l == '3')
        kind = 2;
      else if (l == 'f')
        options |= 1;
    }
    int32_t instances = 0;
    float volume = 0.0f;
    VxTableGetInt32(table, r, 3, &instances);
    VxTableGetFloat(table, r, 4, &volume);
    if (!VxHLSndObjectCreate(g.collection, text[0], instances, kind, options, text[1])) continue;
    VxHLSndObject* sound = nullptr;
    if (!VxHLSndObjectFind(g.collection, text[0], &sound) || !sound) continue;
    // A row volume of 0.8 under a factor of 0.5 scales to 0.4. The factor is applied only here, so
    // a new one takes effect at the next start.
    float scale = volume * factor;
    if (!std::isfinite(scale)) scale = 1.0f;
    for (uint32_t k = 0; k < sound->instanceCount && k < vxHLSND_MAXLLSNDOBJECTCOUNT; ++k) {
      VxLLSndObject* o = sound->instances[k].object;
      if (!o) continue;
      VxLLSndObjectSetVolumeScale(o, scale);
      VxLLSndObjectSetVolume(o, 1.0f);
    }
  }
  VxTableRelease(table);
}

}  // namespace

int VxMenuSoundSystemOpen() {
  if (g.collection) return 1;
  return VxHLSndCollectionCreate(&g.collection) && g.collection ? 1 : 0;
}

int VxMenuSoundSystemClose() {
  VxMenuSoundSystemStop();
  if (g.collection) VxHLSndCollectionDestroy(&g.collection);
  g.collection = nullptr;
  return 1;
}

// A missing section or track is no failure, and the result is 1 in every case. The flag is set
// only once the track has opened, so a stop closes nothing that wasn't opened.
int VxMenuSoundSystemStart(const VxMenuSoundStartDesc* desc) {
  if (!desc) return 1;
  if (desc->section && g.collection) ReadSounds(desc->section, desc->volumeFactor);
  if (desc->track && *desc->track && VxBkSndOpenTrack(desc->track)) {
    g.track = true;
    VxBkSndPlay();
  }
  return 1;
}

// May be called with nothing started, as the close does after an earlier stop.
int VxMenuSoundSystemStop() {
  if (g.track) {
    VxBkSndStop();
    VxBkSndCloseTrack();
    g.track = false;
  }
  if (g.collection) VxHLSndCollectionClear(g.collection);
  return 1;
}

VxHLSndObject* VxMenuSoundFind(const char* name) {
  VxHLSndObject* sound = nullptr;
  if (!g.collection || !name || !*name) return nullptr;
  return VxHLSndObjectFind(g.collection, name, &sound) ? sound : nullptr;
}

// An instance that is already playing is not cut off or restarted. The lock is held just long
// enough to start the sound.
int VxMenuSoundPlay(VxHLSndObject* sound) {
  if (!g.collection || !sound) return 0;
  VxLLSndObject* instance = nullptr;
  if (!VxHLSndObjectLockInstance(g.collection, sound, vxHLSND_LOCK_STOPPED, &instance) || !instance)
    return 0;
  VxLLSndObjectPlay(instance, 1);
  VxHLSndObjectUnlockInstance(g.collection, instance);
  return 1;
}

uint32_t VxMenuSoundCount() {
  uint32_t n = 0;
  if (g.collection) VxHLSndCollectionForAll(g.collection, Count, &n, nullptr);
  return n;
}
