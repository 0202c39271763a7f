/*
 * Loads named sounds from tables into one shared collection and plays them by locking an instance,
 * applying parameters and starting it. Opening drops any earlier collection, reads the settings,
 * sets the listener factors and then loads the common and the level section; a failure leaves the
 * system closed. One-shot calls give their lock back at once, while ZeSoundCreate leaves it with
 * the caller until ZeSoundRelease. Closing destroys the collection but keeps the settings and the
 * reverb test.
 */
#include "game/shell/zesound.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxrandom.h"
#include "engine/core/vxtable.h"
#include "engine/runtime/sound/vxhlsound.h"
#include "game/race/camera/zegamecamera.h"
#include "game/race/course/zesplinevolume.h"
#include "game/shell/zeconf.h"

namespace {

constexpr ZeSoundSettings kDefaults{1.5f, 0.5f, 1.0f, 0.5f, 1.0f};
constexpr uint32_t kTextSize = 260;
// Variant families are a handful of sounds; more is a caller's fault, not a family.
constexpr int32_t kMaxVariants = 64;
constexpr float kNearDistance = 25.0f;
constexpr float kFarDistance = 750.0f;

VxHLSndCollection* g_collection = nullptr;
// Set only after both sections have loaded. The collection pointer is non-null earlier, during
// loading, so it can't stand in for this.
uint32_t g_opened = 0;
ZeSoundSettings g_settings = kDefaults;
uint32_t (*g_reverbTest)(const VxVector*) = nullptr;

struct SurfaceHit {
  const char* name;
  // With 1 the name is played as it stands; above 1 a number from 0 to variants - 1 is appended,
  // so "hit metal" becomes "hit metal0" or "hit metal1".
  int32_t variants;
};
// By surface kind; kind 4 is the default of materials.
constexpr SurfaceHit kSurfaceHits[] = {
    {nullptr, 0}, {"hit wood", 1}, {"hit land", 2}, {"hit metal", 2}, {"hit metal", 2},
    {"hit metal", 2},
};

bool Exists(const char* name) {
  return g_collection && VxHLSndObjectFind(g_collection, name, nullptr) == 1;
}

void ReadSettings() {
  // Starting from the defaults means a missing table, or a value that can't be used, never leaves
  // a setting from the previous course.
  g_settings = kDefaults;
  VxTableKey key{0, "Sound settings section"};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) {
    VxErrorReport("soundset.csv not found. using default values");
    return;
  }
  // The order here is the order of the rows in the table: the first row below the section's own is
  // hitInterval, the fifth hitFrequencyAtMax.
  float* fields[] = {&g_settings.hitInterval, &g_settings.dopplerFactor,
                     &g_settings.rolloffFactor, &g_settings.hitFrequencyAtRest,
                     &g_settings.hitFrequencyAtMax};
  for (int32_t i = 0; i < 5; ++i) {
    // Preloaded with the default, so a read that stores nothing keeps it.
    float value = *fields[i];
    VxTableGetFloat(table, row + 1 + i, 1, &value);
    if (std::isfinite(value))
      *fields[i] = value;
    else
      VxErrorReport("sound setting %i is not a number in soundset.csv", int(i + 1));
  }
  VxTableRelease(table);
}

// Kind and options from the flags text; other characters are reported and skipped.
void ParseFlags(const char* flags, const char* name, uint32_t* kind, uint32_t* options) {
  *kind = 0;
  *options = 0;
  // The last '2' or '3' decides the kind, while 'f' adds an option: "3f" gives the 3D kind with
  // frequency, and an empty text leaves both results at 0.
  for (const char* p = flags; *p; ++p) {
    // tolower takes only unsigned char values or EOF; without the cast a negative char would be
    // undefined behaviour.
    const int c = std::tolower(static_cast<unsigned char>(*p));
    if (c == '2')
      *kind = vxLLSND_KIND_PLAIN;
    else if (c == '3')
      *kind = vxLLSND_KIND_3D;
    else if (c == 'f')
      *options |= vxLLSND_FREQUENCY;
    else
      VxErrorReport("character '%c' (%i) not allowed in flags in sound.csv ('%s')", c, c, name);
  }
}

// The scale carries the configured volume times the table's volume for this sound. Apply later
// changes only the volume and leaves the scale alone.
int SetVolumes(VxLLSndObject* instance, void* scale, void*) {
  VxLLSndObjectSetVolumeScale(instance, *static_cast<const float*>(scale));
  VxLLSndObjectSetVolume(instance, 1.0f);
  return 2;
}

// The row below the section's holds the number of sounds in column 0, and the sounds follow from
// row + 2: name, wave, flags, instances, volume. A missing section or lack of memory closes the
// whole system, including sounds an earlier section loaded.
int LoadSection(const char* section) {
  VxTableKey key{0, section};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) {
    ZeSoundSystemClose();
    VxErrorReport("can't find sound collectcion section (possibly sound.csv not found)");
    return 0;
  }
  char* texts = static_cast<char*>(MEM_ALLOCATE_TMP(3 * kTextSize, "ZeSoundSystemOpen temp buffer"));
  if (!texts) {
    VxTableRelease(table);
    ZeSoundSystemClose();
    VxErrorReport("out of temporary memory");
    return 0;
  }
  char* name = texts;
  char* wave = texts + kTextSize;
  char* flags = texts + 2 * kTextSize;
  int32_t count = 0;
  // A count that can't be read stays 0, and the section then loads no sounds but still succeeds.
  // With the section at row 10, a count of 5 and 14 rows in the table, only rows 12 and 13 are
  // read.
  VxTableGetInt32(table, row + 1, 0, &count);
  // The rows the table holds bound the count a file gives.
  for (int32_t i = 0; i < count && row + 2 + i < table->rowCount; ++i) {
    const int32_t r = row + 2 + i;
    // The three buffers are shared by all rows; clearing them keeps a cell that can't be read from
    // repeating the text of the row before.
    name[0] = wave[0] = flags[0] = 0;
    int32_t instances = 0;
    float volume = 1.0f;
    VxTableGetString(table, r, 0, name, kTextSize);
    VxTableGetString(table, r, 1, wave, kTextSize);
    VxTableGetString(table, r, 2, flags, kTextSize);
    VxTableGetInt32(table, r, 3, &instances);
    VxTableGetFloat(table, r, 4, &volume);
    if (!std::isfinite(volume)) {
      VxErrorReport("volume of sound '%s' is not a number in sound.csv", name);
      continue;
    }
    uint32_t kind = 0, options = 0;
    ParseFlags(flags, name, &kind, &options);
    // A sound that can't be created is skipped and the load goes on, so one bad row does not cost
    // the course its other sounds.
    if (VxHLSndObjectCreate(g_collection, name, instances, kind, options, wave) != 1) continue;
    VxHLSndObject* sound = nullptr;
    if (VxHLSndObjectFind(g_collection, name, &sound) != 1) continue;
    // The configured effects volume is taken in at load; no later step in this code applies it
    // again.
    float scale = ZeConfGetSfxVolume() * volume;
    VxHLSndObjectForAllInstances(sound, SetVolumes, &scale, nullptr);
  }
  MemFreeTmp(texts);
  VxTableRelease(table);
  return 1;
}

// Only flagged fields are sent to the instance. The others are not reset here, so a caller that
// depends on a value has to set its flag.
void Apply(VxLLSndObject* instance, const ZeSoundParams* p) {
  if (!p) return;
  if (p->flags & zeSOUND_POSITION) VxLLSndObjectSetPosition(instance, &p->position);
  if (p->flags & zeSOUND_VELOCITY) VxLLSndObjectSetVelocity(instance, &p->velocity);
  if (p->flags & zeSOUND_MIN_DISTANCE) VxLLSndObjectSetMinDistance(instance, p->minDistance);
  if (p->flags & zeSOUND_MAX_DISTANCE) VxLLSndObjectSetMaxDistance(instance, p->maxDistance);
  if (p->flags & zeSOUND_VOLUME) VxLLSndObjectSetVolume(instance, p->volume);
  if (p->flags & zeSOUND_FREQUENCY) {
    uint32_t rate = 0;
    if (VxLLSndObjectGetFormat(instance, nullptr, &rate, nullptr) == 1) {
      // The factor multiplies the buffer's own rate: 1.5 on 22050 gives 33075. The range test must
      // come before the cast, since converting a double outside the uint32_t range is undefined.
      const double hertz = double(rate) * double(p->frequency);
      // A factor that is not a number or sends the rate out of range sets nothing.
      if (hertz >= 0.0 && hertz < 4294967296.0)
        VxLLSndObjectSetFrequency(instance, static_cast<uint32_t>(hertz));
    }
  }
  if (p->flags & zeSOUND_PAN) VxLLSndObjectSetPan(instance, ZeSoundPanToHundredths(p->pan));
}

// Plays a locked instance once and gives the lock back; the sound plays on.
int PlayOnce(VxLLSndObject* instance, const ZeSoundParams* params) {
  Apply(instance, params);
  // The parameters are applied before the start so that the sound begins with them. The result of
  // this call is what the caller gets; that of the release is dropped.
  const int result = VxLLSndObjectPlay(instance, 1);
  ZeSoundRelease(instance);
  return result;
}

// A stopped instance of a sound known to exist, or null; nothing is reported.
VxLLSndObject* LockStopped(const char* name) {
  VxHLSndObject* sound = nullptr;
  // ZeSoundPlayVariantAt walks its family through here, where a busy or absent number is normal
  // and just moves it on to the next.
  if (!g_collection || VxHLSndObjectFind(g_collection, name, &sound) != 1) return nullptr;
  VxLLSndObject* instance = nullptr;
  if (VxHLSndObjectLockInstance(g_collection, sound, vxHLSND_LOCK_STOPPED, &instance) != 1)
    return nullptr;
  return instance;
}

}  // namespace

int ZeSoundSystemOpen() {
  // A second open starts from an empty collection: the sounds of the last course go.
  ZeSoundSystemClose();
  ReadSettings();
  VxLLSndListenerSetDopplerFactor(g_settings.dopplerFactor);
  VxLLSndListenerSetRolloffFactor(g_settings.rolloffFactor);
  if (VxHLSndCollectionCreate(&g_collection) != 1) {
    g_collection = nullptr;
    VxErrorReport("can't create sound collectcion");
    return 0;
  }
  // The common section comes first, and the level section is not tried if it fails. LoadSection
  // has already closed the system by then, so returning is enough.
  if (!LoadSection("Common sounds section") || !LoadSection("Level sounds section")) return 0;
  g_opened = 1;
  return 1;
}

int ZeSoundSystemClose() {
  // ZeSoundRelease answers 0 while there is no collection, so owners have to give back their locks
  // before this.
  if (g_collection) VxHLSndCollectionDestroy(&g_collection);
  g_collection = nullptr;
  g_opened = 0;
  return 1;
}

int ZeSoundSystemIsOpen() { return g_opened ? 1 : 0; }

VxLLSndObject* ZeSoundCreate(const char* name, uint32_t mode) {
  VxHLSndObject* sound = nullptr;
  if (!name || !g_collection || VxHLSndObjectFind(g_collection, name, &sound) != 1) {
    VxErrorReport("sound '%s' not found", name ? name : "");
    return nullptr;
  }
  VxLLSndObject* instance = nullptr;
  // A failed lock gives null without a report, unlike an unknown name.
  if (VxHLSndObjectLockInstance(g_collection, sound, mode, &instance) != 1) return nullptr;
  return instance;
}

int ZeSoundRelease(VxLLSndObject* instance) {
  if (!g_collection || !instance) return 0;
  return VxHLSndObjectUnlockInstance(g_collection, instance);
}

int ZeSoundPlayAt(const char* name, const ZeSoundParams* params) {
  if (!name) return 0;
  char reverberant[kTextSize];
  // In reverb "hit wood" is tried as "hit wood@r". The length is checked before the lookup, so a
  // cut name is never searched for; in that case, or when the form is absent, the plain name
  // plays.
  if (ZeSoundIsListenerInReverb() &&
      std::snprintf(reverberant, sizeof reverberant, "%s@r", name) < int(sizeof reverberant) &&
      Exists(reverberant))
    name = reverberant;
  VxLLSndObject* instance = ZeSoundCreate(name, zeSOUND_STOPPED);
  if (!instance) return 0;
  return PlayOnce(instance, params);
}

int ZeSoundPlayVariantAt(const char* name, int32_t count, const ZeSoundParams* params) {
  if (!name || count < 1) return 0;
  if (count > kMaxVariants) {
    VxErrorReport("%i variants of sound '%s' asked for, at most %i", int(count), name,
                  int(kMaxVariants));
    return 0;
  }
  std::vector<int32_t> order(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) order[size_t(i)] = i;
  // The 16 swaps always draw 32 random numbers, whatever the count, so the engine's random
  // sequence advances by the same amount for a family of one or of sixty-four.
  for (int swap = 0; swap < 16; ++swap) {
    const uint32_t a = VxRandomNext() % uint32_t(count);
    const uint32_t b = VxRandomNext() % uint32_t(count);
    std::swap(order[a], order[b]);
  }
  char text[kTextSize];
  bool reverb = false;
  // Variant 0 decides for the whole family: if "hit land0@r" exists, each try uses the "@r" form,
  // and a number without it is passed over rather than played dry.
  if (ZeSoundIsListenerInReverb() &&
      std::snprintf(text, sizeof text, "%s0@r", name) < int(sizeof text) && Exists(text))
    reverb = true;
  for (int32_t index : order) {
    const int n = std::snprintf(text, sizeof text, reverb ? "%s%i@r" : "%s%i", name, int(index));
    // Checked again on each try because a two-digit index can overflow the buffer where "0" still
    // fitted.
    if (n < 0 || n >= int(sizeof text)) return 0;
    // The first stopped instance ends the search, even if playing it then fails.
    if (VxLLSndObject* instance = LockStopped(text)) return PlayOnce(instance, params);
  }
  return 0;
}

int ZeSoundPlaySurfaceHit(uint32_t kind, float volume) {
  constexpr uint32_t kinds = sizeof kSurfaceHits / sizeof kSurfaceHits[0];
  if (kind >= kinds) {
    VxErrorReport("surface kind %u has no hit sound", kind);
    return 1;
  }
  const SurfaceHit& hit = kSurfaceHits[kind];
  // A kind without a sound counts as success, so callers can tell silence by design from a sound
  // that failed to play.
  if (!hit.name) return 1;
  ZeSoundParams params{};
  params.flags = zeSOUND_VOLUME;
  params.volume = volume;
  if (hit.variants == 1) return ZeSoundPlayAt(hit.name, &params);
  return ZeSoundPlayVariantAt(hit.name, hit.variants, &params);
}

int ZeSoundIsListenerInReverb() {
  // Starts at the origin so that the test has a defined point even if no position is stored.
  VxVector listener{0, 0, 0};
  VxLLSndListenerGetPosition(&listener);
  if (g_reverbTest) return g_reverbTest(&listener) ? 1 : 0;
  return ZeSplineVolumeIsInside(0, &listener) ? 1 : 0;
}

void ZeSoundSetReverbTest(uint32_t (*test)(const VxVector* listener)) { g_reverbTest = test; }

float ZeSoundGetDistanceFactor(const VxVector* point) {
  return ZeSoundGetDistanceFactorFrom(ZeGameCameraGet(), point);
}

float ZeSoundGetDistanceFactorFrom(const VxCameraObject* camera, const VxVector* point) {
  if (!camera || !camera->frame || !point) return 1.0f;
  float d = 0.0f;
  VxDistance(&camera->frame->world.pos, point, &d);
  // 0 at 25 units and 1 at 750. A distance of 387.5 gives 362.5 / 725 = 0.5, so the factor is 0.5
  // as well.
  float t = (d - kNearDistance) / (kFarDistance - kNearDistance);
  if (!(t > 0.0f)) t = 0.0f;  // a distance that is not a number counts as near
  if (t > 1.0f) t = 1.0f;
  return 1.0f - t;
}

const ZeSoundSettings* ZeSoundGetSettings() { return &g_settings; }

int32_t ZeSoundPanToHundredths(float pan) {
  double c = pan;
  // Not-a-number would pass both clamps below and reach an undefined cast, so it is turned into
  // the middle first.
  if (!(c == c)) c = 0.0;
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  // The curve is exponential, so the middle of the range stays gentle: 0.5 gives 10000 x 9 / 99 =
  // 909, and 1 gives 10000 x 99 / 99 = 10000. The negative side mirrors it, and 0 falls there and
  // gives 0.
  if (c > 0.0) return static_cast<int32_t>(10000.0 * (std::pow(10.0, 2.0 * c) - 1.0) / 99.0);
  return static_cast<int32_t>(-10000.0 * (std::pow(10.0, -2.0 * c) - 1.0) / 99.0);
}
