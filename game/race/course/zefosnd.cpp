/*
 * Keeps a growing table that binds course object types to hit sound names, and plays them at a
 * place. Registering appends a binding while the table is open. Playing a hit looks the type up
 * and hands its name and variant count to the common play function, which fills in the 3D sound
 * parameters. A type without a binding, or a closed table, gets a default sound.
 */
#include "game/race/course/zefosnd.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "game/shell/zesound.h"

namespace {

constexpr uint32_t kNameSize = 32;
constexpr uint32_t kMaxVariants = 4;
constexpr char kDefaultSound[] = "buoy hit";

struct Binding {
  uint32_t type;
  char sound[kNameSize];
  uint32_t variants;
};

struct State {
  bool open = false;
  bool initialised = false;
  Binding* bindings = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
} g;

const Binding* Find(uint32_t type) {
  // The first match wins and registering does not look for duplicates, so a second binding of a
  // type has no effect.
  for (uint32_t i = 0; i < g.count; ++i)
    if (g.bindings[i].type == type) return &g.bindings[i];
  return nullptr;
}

}  // namespace

int ZeFOSndSystemOpen() {
  if (g.open) return 1;
  g.bindings = nullptr;
  g.count = g.capacity = 0;
  g.initialised = false;
  g.open = true;
  return 1;
}

int ZeFOSndSystemClose() {
  if (!g.open) return 1;
  if (g.bindings) VxMemFree(g.bindings);
  g = State{};
  return 1;
}

int ZeFOSndSystemInitialize() {
  g.initialised = true;
  return 1;
}

int ZeFOSndSystemUninitialize() {
  g.initialised = false;
  return 1;
}

int ZeFOSndRegister(uint32_t type, const char* sound, uint32_t variants) {
  if (!g.open || !sound) return 0;
  // The terminator needs the 32nd byte, so 31 characters is the longest name strcpy may copy.
  if (std::strlen(sound) >= kNameSize) {
    VxErrorReport("Hit sounds: the name '%s' is longer than %u characters", sound, kNameSize - 1);
    return 0;
  }
  if (g.count == g.capacity) {
    const uint32_t grown = g.capacity ? g.capacity * 2 : 16;
    // Doubles from 16, so the 17th binding moves the table to 32 entries. A failed allocation
    // leaves the old table whole.
    auto* bigger = static_cast<Binding*>(VX_MEM_ALLOCATE(grown * uint32_t(sizeof(Binding)), "hit sound bindings"));
    if (!bigger) return 0;
    std::memset(bigger, 0, grown * sizeof(Binding));
    if (g.bindings) {
      std::memcpy(bigger, g.bindings, g.count * sizeof(Binding));
      VxMemFree(g.bindings);
    }
    g.bindings = bigger;
    g.capacity = grown;
  }
  Binding& b = g.bindings[g.count++];
  b.type = type;
  std::strcpy(b.sound, sound);
  b.variants = variants > kMaxVariants ? kMaxVariants : variants;
  return 1;
}

int ZeFOSndPlaySound(const char* sound, uint32_t variants, const float position[3], const float velocity[3],
                     float frequency) {
  ZeSoundParams p{};
  p.flags = zeSOUND_POSITION | zeSOUND_VELOCITY | zeSOUND_MIN_DISTANCE | zeSOUND_MAX_DISTANCE | zeSOUND_FREQUENCY;
  if (position) p.position = {position[0], position[1], position[2]};
  if (velocity) p.velocity = {velocity[0], velocity[1], velocity[2]};
  p.minDistance = 10.0f;
  p.maxDistance = 75.0f;
  p.frequency = frequency;
  if (variants < 2) return ZeSoundPlayAt(sound, &p);
  return ZeSoundPlayVariantAt(sound, int32_t(variants), &p);
}

int ZeFOSndPlayHit(uint32_t type, const float position[3], const float velocity[3], float frequency) {
  const Binding* b = g.open ? Find(type) : nullptr;
  // The sound call's result is dropped: the answer is 1 even when nothing could be played.
  ZeFOSndPlaySound(b ? b->sound : kDefaultSound, b ? b->variants : 1, position, velocity, frequency);
  return 1;
}
