/*
 * Reads the engine sound curves from a text bank and drives each boat's sounds from its speed,
 * place and height over the water. ZeBoatSoundCreate fills the boat's block and makes the sounds
 * but plays none; ZeBoatSoundResume starts the loops. ZeBoatSoundUpdate then retunes them and, for
 * the player, swaps the layers with the out-of-water loop as the hull leaves or meets the water.
 * The block's active flag guards the calls: it is set last in creation, so after a failed creation
 * the later calls find nothing to do.
 */
#include "game/race/boat/zeengsnd.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxfile.h"
#include "engine/core/vxrandom.h"
#include "engine/core/vxstring.h"
#include "engine/runtime/objects/vxobject.h"
#include "game/race/boat/zeboat.h"
#include "game/shell/zeconf.h"
#include "game/shell/zegame.h"
#include "game/shell/zesound.h"

namespace {

constexpr const char* kBankName = "boat.rlb";
constexpr size_t kLongestLine = 255;
constexpr uint32_t kRows = zeBOAT_SOUND_LAYERS * zeBOAT_SOUND_POINTS;
// The bank is a few hundred bytes; anything past this is not read.
constexpr int32_t kLargestBank = 1 << 20;
constexpr float kBotMinDistance = 50.0f;
constexpr float kBotMaxDistance = 200.0f;
constexpr uint32_t kPlayOnce = 1;
constexpr uint32_t kPlayLooping = 2;

struct State {
  bool open = false;
  bool missingReported = false;  // the missing bank is reported once a course
} g;

ZeBoatSound* Block(ZeBoatObject* b) { return b ? &b->sound : nullptr; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Four numbers at the start of the line, as "%f%f%f%f" takes them, in the C locale.
bool ScanRow(const char* line, float row[4]) {
  const char* p = line;
  for (int i = 0; i < 4; ++i) {
    while (IsSpace(*p)) ++p;
    char* end = nullptr;
    // The fixed locale keeps the point as decimal separator whatever language the system uses.
    const float v = strtof_l(p, &end, VxStringCLocale());
    // An unmoved end means no number was there; strtof also accepts "inf" and "nan", which the
    // second test turns away.
    if (end == p || !std::isfinite(v)) return false;
    row[i] = v;
    p = end;
  }
  return true;
}

// Rows fill one layer's points before the next layer starts: index 6 is layer 6 / 4 = 1, point 6 %
// 4 = 2.
void SetRow(ZeBoatSound* s, uint32_t index, const float row[4]) {
  const uint32_t layer = index / zeBOAT_SOUND_POINTS, point = index % zeBOAT_SOUND_POINTS;
  s->speed[layer][point] = row[0];
  float v = row[1] * 1.0f;
  s->volume[layer][point] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  s->frequency[layer][point] = row[2];
}

uint32_t Truncate(float hz) {
  // Written as a negation so that NaN lands here too; converting it to an integer would be
  // undefined.
  if (!(hz >= float(zeBOAT_SOUND_MIN_HZ))) return zeBOAT_SOUND_MIN_HZ;
  if (hz > float(zeBOAT_SOUND_MAX_HZ)) return zeBOAT_SOUND_MAX_HZ;
  return uint32_t(hz);
}

float SpeedSquared(const ZeBoatObject* b) {
  const VxVector& v = b->velocity;
  return v.x * v.x + v.y * v.y + v.z * v.z;
}

uint32_t BaseFrequency(VxLLSndObject* sound) {
  uint32_t rate = 0;
  VxLLSndObjectGetFormat(sound, nullptr, &rate, nullptr);
  return rate;
}

void ReleaseLayers(ZeBoatSound* s) {
  for (VxLLSndObject*& layer : s->sounds) {
    if (layer) ZeSoundRelease(layer);
    layer = nullptr;
  }
}

void PlayLayers(ZeBoatSound* s) {
  for (VxLLSndObject* layer : s->sounds)
    if (layer) VxLLSndObjectPlay(layer, kPlayLooping);
}

void StopLayers(ZeBoatSound* s) {
  for (VxLLSndObject* layer : s->sounds)
    if (layer) VxLLSndObjectStop(layer);
}

// Null for anything that is not a boat, and also while the boat type is still 0.
ZeBoatObject* AsBoat(VxObject* object) {
  const uint32_t type = ZeBoatObjectGetType();
  if (!object || type == 0 || !VxObjectIsOfType(object, type)) return nullptr;
  return reinterpret_cast<ZeBoatObject*>(object);
}

}  // namespace

int ZeBoatSoundSystemOpen() {
  g.open = true;
  g.missingReported = false;
  return 1;
}

int ZeBoatSoundSystemClose() {
  g.open = false;
  g.missingReported = false;
  return 1;
}

uint32_t ZeBoatSoundBankParse(const char* text, size_t size, ZeBoatSound* out) {
  if (!out || (!text && size > 0)) return 0;
  uint32_t rows = 0;
  float last[4] = {};
  size_t at = 0;
  while (at < size && rows < kRows) {
    size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    const size_t length = end - at;
    // A line of 255 characters still fits with its terminator; one of 256 is passed over whole,
    // not cut.
    if (length <= kLongestLine) {
      char line[kLongestLine + 1];
      size_t n = 0;
      // A zero byte ends the line's text, as a C string reader would see it.
      while (n < length && text[at + n] != '\0') {
        line[n] = text[at + n];
        ++n;
      }
      line[n] = '\0';
      float row[4];
      if (ScanRow(line, row)) {
        // Only a good row advances the index, so headings or blank lines between rows shift
        // nothing.
        SetRow(out, rows++, row);
        for (int i = 0; i < 4; ++i) last[i] = row[i];
      }
    }
    at = end + 1;
  }
  if (rows == 0) return 0;
  // With 5 rows read, entries 5 to 15 repeat row 4: layers 1 to 3 then have four equal points, so
  // they are silent up to that speed and constant above it.
  for (uint32_t i = rows; i < kRows; ++i) SetRow(out, i, last);
  return rows;
}

int32_t ZeBoatSoundBankLoad(ZeBoatSound* out) {
  VxFile* f = VxFileOpen(kBankName, vxFILE_READ);
  if (!f) return -1;
  int32_t size = VxFileGetSize(f);
  if (size < 0) {
    VxFileClose(f);
    return -1;
  }
  if (size > kLargestBank) size = kLargestBank;
  std::vector<char> text(size_t(size) + 1, '\0');
  // A short read counts as a failure (-1), while an empty file is a valid read with 0 rows;
  // ZeBoatSoundCreate reports the two differently.
  const bool read = size == 0 || VxFileRead(f, text.data(), uint32_t(size)) == uint32_t(size);
  VxFileClose(f);
  if (!read) return -1;
  return int32_t(ZeBoatSoundBankParse(text.data(), size_t(size), out));
}

int ZeBoatSoundCurve(const ZeBoatSound* s, uint32_t layer, float f, float* volume, float* frequency) {
  if (!s || layer >= zeBOAT_SOUND_LAYERS) return 0;
  const float* speed = s->speed[layer];
  const float* vol = s->volume[layer];
  const float* hz = s->frequency[layer];
  for (uint32_t j = 0; j + 1 < zeBOAT_SOUND_POINTS; ++j) {
    // Both ends are strict, except that the last segment has no upper end. With points 0, 0.3, 0.6
    // and 1.0, a fraction of 0.45 lies halfway along the second segment, while 1.2 gives t = 1.5
    // on the last one: the frequency runs on past its last point and the volume is clamped. NaN
    // matches no segment.
    if (!(speed[j] < f) || !(f < speed[j + 1] || j + 2 == zeBOAT_SOUND_POINTS)) continue;
    // A segment of no width (a bank cut short repeats its last row) is taken at its start.
    const float width = speed[j + 1] - speed[j];
    float t = width != 0.0f ? (f - speed[j]) / width : 0.0f;
    if (!std::isfinite(t)) t = 0.0f;
    float v = vol[j] + (vol[j + 1] - vol[j]) * t;
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    const float h = hz[j] + (hz[j + 1] - hz[j]) * t;
    if (!std::isfinite(v) || !std::isfinite(h)) return 0;
    *volume = v;
    *frequency = h;
    return 1;
  }
  return 0;
}

// The block is wiped without releasing anything, so a boat that already has sounds must go through
// ZeBoatSoundDestroy first. A result of 0 also covers engine sound being switched off.
int ZeBoatSoundCreate(ZeBoatObject* boat) {
  ZeBoatSound* s = Block(boat);
  if (!s) return 0;
  *s = ZeBoatSound{};
  const uint32_t* on = ZeSoundGetEngineSoundFlag();
  if (!on || !*on) return 0;
  // The first boat of a course: a missing bank is worth a word again.
  if (ZeBoatObjectGetFirst() == boat && !ZeBoatObjectGetNext(boat)) g.missingReported = false;
  s->isComputer = ZeBoatObjectIsHuman(boat) ? 0 : 1;
  // Computer boats need the bank as well: without rows they get no loop, although their pitch does
  // not use the curves.
  const int32_t rows = ZeBoatSoundBankLoad(s);
  if (rows < 0) {
    if (!g.missingReported) VxErrorReport("%s not found: the boats have no engine sound", kBankName);
    g.missingReported = true;
    return 0;
  }
  if (rows == 0) {
    VxErrorReport("%s has no rows: the boat has no engine sound", kBankName);
    return 0;
  }
  if (s->isComputer) {
    VxLLSndObject* loop = ZeSoundCreate("bot engine", zeSOUND_ANY);
    if (!loop) return 0;
    s->sounds[0] = loop;
    // Offset and gain are factors on the loop's own rate: with 0.5 and 0.0003, a speed of 40 gives
    // 1600 * 0.0003 + 0.5 = 0.98 of it.
    s->frequencyOffset = VxRandomFloat(0.4f, 0.6f);
    s->frequencyGain = VxRandomFloat(0.00025f, 0.00035f);
    s->baseFrequency[0] = BaseFrequency(loop);
    VxLLSndObjectSetVolume(loop, 0.0f);
    VxLLSndObjectSetMinDistance(loop, kBotMinDistance);
    VxLLSndObjectSetMaxDistance(loop, kBotMaxDistance);
    s->active = 1;
    return 1;
  }
  for (uint32_t i = 0; i < zeBOAT_SOUND_LAYERS; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "human engine%u", i);
    VxLLSndObject* layer = ZeSoundCreate(name, zeSOUND_ANY);
    if (!layer) {
      VxErrorReport("engine sound '%s' missing", name);
      // All four layers or none: the update uses them without a null check. The turbo and
      // out-of-water sounds do not exist yet, so only the layers need releasing.
      ReleaseLayers(s);
      return 0;
    }
    s->sounds[i] = layer;
    s->baseFrequency[i] = BaseFrequency(layer);
    VxLLSndObjectSetVolume(layer, 0.0f);
  }
  // Either may be missing: it is skipped (the collection has reported the name).
  s->turbo = ZeSoundCreate("turbo boost", zeSOUND_ANY);
  s->outOfWater = ZeSoundCreate("out-of-water", zeSOUND_ANY);
  // Set although nothing plays yet, so an update in the water will not start the layers; the
  // resume does that.
  s->layersOn = 1;
  s->active = 1;
  return 1;
}

int ZeBoatSoundDestroy(ZeBoatObject* boat) {
  ZeBoatSound* s = Block(boat);
  if (!s || !s->active) return 1;
  if (!s->isComputer) {
    if (s->outOfWater) ZeSoundRelease(s->outOfWater);
    if (s->turbo) ZeSoundRelease(s->turbo);
    s->outOfWater = s->turbo = nullptr;
  }
  ReleaseLayers(s);
  s->active = 0;
  return 1;
}

int ZeBoatSoundUpdate(ZeBoatObject* boat) {
  ZeBoatSound* s = Block(boat);
  if (!s || !s->active) return 1;
  if (s->isComputer) {
    VxLLSndObject* loop = s->sounds[0];
    // Held to what the platform takes: the square of the speed has no bound of its own.
    const float hz = (SpeedSquared(boat) * s->frequencyGain + s->frequencyOffset) * float(s->baseFrequency[0]);
    VxLLSndObjectSetVolume(loop, 1.0f);
    VxLLSndObjectSetFrequency(loop, Truncate(hz));
    VxLLSndObjectSetPosition(loop, &boat->matrix->pos);
    VxLLSndObjectSetVelocity(loop, &boat->velocity);
    return 1;
  }
  if (boat->waterClearance <= 0.0f) {
    const float maxSpeed = boat->model.maxSpeed;
    // A model without a top speed is treated as standing still, which avoids the division by zero.
    const float f = maxSpeed > 0.0f ? std::sqrt(SpeedSquared(boat)) / maxSpeed : 0.0f;
    for (uint32_t i = 0; i < zeBOAT_SOUND_LAYERS; ++i) {
      float volume = 0.0f, hz = 0.0f;
      if (!ZeBoatSoundCurve(s, i, f, &volume, &hz)) {
        // Silent; the frequency stays as it was.
        VxLLSndObjectSetVolume(s->sounds[i], 0.0f);
        continue;
      }
      VxLLSndObjectSetVolume(s->sounds[i], volume);
      // A frequency the platform would refuse leaves the layer's as it was.
      if (hz >= float(zeBOAT_SOUND_MIN_HZ) && hz <= float(zeBOAT_SOUND_MAX_HZ))
        VxLLSndObjectSetFrequency(s->sounds[i], uint32_t(hz));
    }
    // The volumes were set just above, so the returning layers start at the level for the present
    // speed and not the one from before the jump.
    if (!s->layersOn) {
      PlayLayers(s);
      if (s->outOfWater) VxLLSndObjectStop(s->outOfWater);
      s->layersOn = 1;
    }
  } else if (s->layersOn) {
    // Runs once per jump, because layersOn drops to 0 here. Until the hull is back in the water
    // the layers are not retuned.
    if (s->outOfWater) VxLLSndObjectPlay(s->outOfWater, kPlayLooping);
    StopLayers(s);
    s->layersOn = 0;
  }
  return 1;
}

int ZeBoatSoundResume(ZeBoatObject* boat) {
  ZeBoatSound* s = Block(boat);
  if (!s || !s->active) return 1;
  if (s->isComputer) {
    VxLLSndObject* loop = s->sounds[0];
    VxLLSndObjectSetPosition(loop, &boat->matrix->pos);
    VxLLSndObjectSetVelocity(loop, &boat->velocity);
    // Silent until the next update raises it to full volume with a fresh position and pitch.
    VxLLSndObjectSetVolume(loop, 0.0f);
    VxLLSndObjectPlay(loop, kPlayLooping);
    return 1;
  }
  // Chosen afresh instead of remembered from the pause. Before the start the layers play even if
  // the hull is clear of the water.
  s->layersOn = boat->waterClearance <= 0.0f || ZeGameGetState() == ZE_GAME_STATE_PREPARE_TO_START;
  if (s->layersOn)
    PlayLayers(s);
  else if (s->outOfWater)
    VxLLSndObjectPlay(s->outOfWater, kPlayLooping);
  return 1;
}

// layersOn stays as it was, since the resume works it out again; a turbo sound cut off here is not
// restarted by it.
int ZeBoatSoundPause(ZeBoatObject* boat) {
  ZeBoatSound* s = Block(boat);
  if (!s || !s->active) return 1;
  if (s->isComputer) {
    VxLLSndObjectStop(s->sounds[0]);
    return 1;
  }
  StopLayers(s);
  if (s->turbo) VxLLSndObjectStop(s->turbo);
  if (s->outOfWater) VxLLSndObjectStop(s->outOfWater);
  return 1;
}

int ZeBoatSoundTurboPlay(ZeBoatObject* boat) {
  ZeBoatSound* s = Block(boat);
  if (s && s->active && !s->isComputer && s->turbo) VxLLSndObjectPlay(s->turbo, kPlayOnce);
  return 1;
}

int ZeBoatSoundTurboStop(ZeBoatObject* boat) {
  ZeBoatSound* s = Block(boat);
  if (s && s->active && !s->isComputer && s->turbo) VxLLSndObjectStop(s->turbo);
  return 1;
}

int ZeBoatEngineSoundPause(VxObject* boat) {
  ZeBoatObjectSoundSwitch(AsBoat(boat), 0);
  return 1;
}

int ZeBoatEngineSoundResume(VxObject* boat) {
  ZeBoatObjectSoundSwitch(AsBoat(boat), 1);
  return 1;
}
