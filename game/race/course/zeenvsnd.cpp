/*
 * Plays one ambient sound per emitter, driven by the messages its object receives. Creation looks
 * the emitter's "Name" up in the sound table, turns the row into volumes, pauses and frequencies,
 * and creates the sound; without a row or a sound the pointer stays null and updates return at
 * once. An update checks the game state first, then takes one of two paths: a looping emitter
 * switches on the listener's distance, a one-shot emitter alternates between sounding and waiting.
 * The open call must have registered the type before emitters can be created.
 */
#include "game/race/course/zeenvsnd.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "engine/core/vxrandom.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxuserdata.h"
#include "game/shell/zegame.h"
#include "game/shell/zesound.h"
#include "game/shell/zetime.h"

namespace {

constexpr uint32_t kTypeFlags = 0x101;
constexpr uint32_t kPerBlock = 10;
constexpr size_t kNameSize = 64;
constexpr uint32_t kLoop = 2;  // play mode
constexpr uint32_t kOnce = 1;

struct {
  uint32_t type;
  int opened;
} g;

// One table row: column 1 is the sound, 2 the looping switch, 3 and 4 the distances, then low and
// high pairs for volume, frequency factor and pause. The values set here stand where a cell gives
// none.
struct Entry {
  char sound[vxTABLE_MAXCHARS + 1];
  int32_t looping = 1;
  float minDistance = 1.0f, maxDistance = 100.0f;
  float volume[2] = {1.0f, 1.0f};
  float frequency[2] = {1.0f, 1.0f};
  float pause[2] = {0.0f, 0.0f};
};

// The first entry named as the emitter (without case) among the announced ones, 1; 0 when
// there is none.
int FindEntry(const char* name, Entry* out) {
  VxTableKey key{0, "Environment sound section"};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) return 0;
  int32_t count = 0;
  // The row after the section's own holds the announced count, and the entries start one row
  // further down.
  VxTableGetInt32(table, row + 1, 0, &count);
  // The announced count goes no further than the rows the table holds.
  const int32_t present = table->rowCount - (row + 2);
  // With 20 rows in the table and the section at row 15, present is 20 - 17 = 3, so an announced 5
  // becomes 3 and no read passes the end.
  if (count > present) count = present;
  int found = 0;
  for (int32_t i = 0; i < count && !found; ++i) {
    const int32_t r = row + 2 + i;
    char cell[vxTABLE_MAXCHARS + 1] = {};
    if (VxTableGetString(table, r, 0, cell, sizeof cell) != 1 || strcasecmp(cell, name) != 0)
      continue;
    found = 1;
    Entry e;
    e.sound[0] = 0;
    VxTableGetString(table, r, 1, e.sound, sizeof e.sound);
    // A missing cell keeps its default; an empty one reads as 0 and is taken as missing too.
    const auto text = [&](int32_t column) {
      char t[vxTABLE_MAXCHARS + 1] = {};
      return VxTableGetString(table, r, column, t, sizeof t) == 1 && t[0];
    };
    if (text(2)) VxTableGetBool(table, r, 2, &e.looping);
    float* floats[8] = {&e.minDistance, &e.maxDistance, &e.volume[0], &e.volume[1],
                        &e.frequency[0], &e.frequency[1], &e.pause[0], &e.pause[1]};
    for (int32_t k = 0; k < 8; ++k) {
      if (!text(3 + k)) continue;
      // Starting from the default means a failed read changes nothing. NaN and infinity are
      // dropped too, as they would spread into the squared reach and the random ranges.
      float v = *floats[k];
      VxTableGetFloat(table, r, 3 + k, &v);
      if (std::isfinite(v)) *floats[k] = v;
    }
    *out = e;
  }
  VxTableRelease(table);
  return found;
}

// A rate of 22050 with a factor of 1.5 gives 33075. Zero, negative and NaN products give 0,
// because converting a negative float to unsigned is undefined.
uint32_t Hertz(float rate, float factor) {
  const float hz = rate * factor;
  return hz > 0.0f ? uint32_t(hz) : 0u;
}

void Create(ZeEnvSndObject* e, const VxWorldObjectRecord* record) {
  const VxUserData* ud = record ? record->userData : nullptr;
  char name[kNameSize] = {};
  if (ud) VxUserDataGetString(ud, "Name", "", name, sizeof name);
  e->render = ud && VxUserDataGetBool(ud, "Render", 0) ? 1 : 0;
  e->sound = nullptr;
  e->playing = 0;
  e->nextStart = 0.0f;
  e->lastState = ZeGameGetState();
  Entry entry;
  // The settings below are left unwritten on this path, so code that reads them has to test the
  // sound for null first, as Update does.
  if (!FindEntry(name, &entry)) return;
  e->looping = entry.looping ? 1 : 0;
  e->volumeMin = entry.volume[0];
  e->volumeMax = entry.volume[1];
  e->pauseMin = entry.pause[0];
  e->pauseMax = entry.pause[1];
  // One unit of slack beyond the maximum distance: 100 gives a reach of 101 and a stored square of
  // 10201, which Update can compare without a square root.
  const float reach = entry.maxDistance + 1.0f;
  e->audibleSquared = reach * reach;
  // A sound the collection does not know leaves the emitter silent.
  e->sound = ZeSoundCreate(entry.sound, zeSOUND_ANY);
  if (!e->sound) return;
  VxLLSndObjectStop(e->sound);
  uint32_t channels = 0, rate = 0, bits = 0;
  VxLLSndObjectGetFormat(e->sound, &channels, &rate, &bits);
  // The table's frequencies are factors of the sound's own sample rate, so the format has to be
  // read before this.
  e->frequencyMin = Hertz(float(rate), entry.frequency[0]);
  e->frequencyMax = Hertz(float(rate), entry.frequency[1]);
  if (VxClump* clump = e->base.clump; clump && clump->root)
    VxLLSndObjectSetPosition(e->sound, &clump->root->model.pos);
  VxLLSndObjectSetMinDistance(e->sound, entry.minDistance);
  VxLLSndObjectSetMaxDistance(e->sound, entry.maxDistance);
  if (e->looping) {
    // A looping sound gets the middle of each range once, here; volumes of 0.4 and 0.8 give 0.6.
    // Update does not draw new values for it.
    VxLLSndObjectSetVolume(e->sound, (e->volumeMin + e->volumeMax) * 0.5f);
    VxLLSndObjectSetFrequency(e->sound, (e->frequencyMin + e->frequencyMax) / 2);
  }
  // A one-shot emitter starts out marked as playing although its sound is stopped. The first
  // racing update finds it silent and draws a pause, so the first play is delayed like the later
  // ones.
  e->playing = e->looping ? 0 : 1;
}

float ListenerDistanceSquared(const ZeEnvSndObject* e) {
  VxVector listener{};
  VxLLSndListenerGetPosition(&listener);
  const VxVector at = e->base.clump && e->base.clump->root ? e->base.clump->root->model.pos
                                                           : VxVector{0, 0, 0};
  const float dx = listener.x - at.x, dy = listener.y - at.y, dz = listener.z - at.z;
  return dx * dx + dy * dy + dz * dz;
}

// For a one-shot emitter, playing means a play was started and its end has not been noticed yet;
// for a looping one it stays 0 and the sound itself is asked.
void Update(ZeEnvSndObject* e) {
  if (!e->sound) return;
  const uint32_t state = ZeGameGetState();
  // The state handlers clear the changed flag before the frame's update: the emitter keeps
  // the state of its own last frame instead.
  const uint32_t changed = state != e->lastState;
  e->lastState = state;
  if (state != ZE_GAME_STATE_NORMAL && state != ZE_GAME_STATE_OUT_OF_TRACK) {
    if (VxLLSndObjectIsPlaying(e->sound)) VxLLSndObjectStop(e->sound);
    e->playing = 0;
    return;
  }
  // Coming back to a racing state marks a waiting one-shot as playing, so the branch below draws a
  // fresh pause instead of using a start time from before the interruption.
  if (!e->playing && changed) e->playing = e->looping ? 0 : 1;
  const float now = float(ZeTimeGetTime()) * 0.001f;
  if (!e->looping) {
    if (e->playing) {
      if (VxLLSndObjectIsPlaying(e->sound)) return;
      // The pause counts from the update that notices the end: at 30 s with pauses of 2 to 5 s,
      // the next play starts between 32 and 35 s.
      e->nextStart = now + VxRandomFloat(e->pauseMin, e->pauseMax);
      e->playing = 0;
    } else if (now >= e->nextStart) {
      if (e->volumeMin != e->volumeMax)
        VxLLSndObjectSetVolume(e->sound, VxRandomFloat(e->volumeMin, e->volumeMax));
      if (e->frequencyMin != e->frequencyMax)
        VxLLSndObjectSetFrequency(
            e->sound, uint32_t(VxRandomInt(int32_t(e->frequencyMin), int32_t(e->frequencyMax))));
      VxLLSndObjectPlay(e->sound, kOnce);
      e->playing = 1;
    }
    return;
  }
  const int sounding = VxLLSndObjectIsPlaying(e->sound);
  // Out of reach the loop is stopped, not just quiet, and it is started anew once the listener
  // returns.
  if (ListenerDistanceSquared(e) > e->audibleSquared) {
    if (sounding) VxLLSndObjectStop(e->sound);
  } else if (!sounding) {
    VxLLSndObjectPlay(e->sound, kLoop);
  }
}

uint32_t Handler(VxObject* object, uint32_t message, uintptr_t, uintptr_t arg2) {
  auto* e = reinterpret_cast<ZeEnvSndObject*>(object);
  switch (message) {
    case vxOBJMSG_CREATE:
      Create(e, reinterpret_cast<const VxWorldObjectRecord*>(arg2));
      return 0;
    case vxOBJMSG_RENDER:
      // Emitters are normally invisible.
      return e->render ? 1 : 0;
    case vxOBJMSG_UPDATE:
      Update(e);
      return 1;
    case vxOBJMSG_DESTROY:
      if (e->sound) {
        VxLLSndObjectStop(e->sound);
        ZeSoundRelease(e->sound);
        e->sound = nullptr;
      }
      return 1;
    default:
      return 1;
  }
}

}  // namespace

int ZeEnvSndObjectSystemOpen() {
  if (g.opened) return 1;
  if (!VxObjectRegisterType(&g.type, Handler, uint32_t(sizeof(ZeEnvSndObject)), kTypeFlags,
                            kPerBlock) ||
      !VxObjectSetBaseType(g.type, VxWorldObjectGetTypeId()))
    return 0;
  VxUserDataRegisterType(int32_t(g.type), "EnvSound");
  g.opened = 1;
  return 1;
}

int ZeEnvSndObjectSystemClose() {
  g.opened = 0;
  return 1;
}

uint32_t ZeEnvSndObjectGetType() { return g.type; }
