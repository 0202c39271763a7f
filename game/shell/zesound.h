// The game's sounds: one sound collection per course, filled from the CSV sections "Common
// sounds section" and "Level sounds section" (by convention "sound.csv"), and five listener
// and hit settings from "Sound settings section" ("soundset.csv"). Sounds are used by name:
// long-lived ones are locked by their owner, short ones are fired with optional 3D
// parameters, or as a random variant of a numbered family ("hit land0", "hit land1"). Inside
// a tunnel the "@r" (reverberant) form of a sound is preferred when the collection has one.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/sound/vxllsound.h"

struct ZeSoundSettings {
  float hitInterval;         // least seconds between two surface hits of the human boat
  float dopplerFactor;       // of the listener
  float rolloffFactor;       // of the listener
  float hitFrequencyAtRest;  // frequency factor of a collision sound at speed 0
  float hitFrequencyAtMax;   // and at the boat's maximum speed
};

// Which fields of the play parameters count.
enum : uint8_t {
  zeSOUND_POSITION = 1,
  zeSOUND_VELOCITY = 2,
  zeSOUND_MIN_DISTANCE = 4,
  zeSOUND_MAX_DISTANCE = 8,
  zeSOUND_VOLUME = 16,
  zeSOUND_FREQUENCY = 32,
  zeSOUND_PAN = 64,
};

struct ZeSoundParams {
  uint8_t flags;
  VxVector position;
  VxVector velocity;
  float minDistance;
  float maxDistance;
  float volume;     // 0..1
  float frequency;  // factor of the buffer's own rate
  float pan;        // -1 left .. 1 right
};

// Lock modes of ZeSoundCreate.
enum : uint32_t { zeSOUND_STOPPED = 2, zeSOUND_ANY = 3 };

// Course stage: reads the settings, sets the listener factors, makes the collection and
// loads both list sections. 0 without the collection or a list section (the system is closed
// again then).
int ZeSoundSystemOpen();
int ZeSoundSystemClose();
int ZeSoundSystemIsOpen();

// An instance of the named sound locked for the caller, or null (unknown names reported).
VxLLSndObject* ZeSoundCreate(const char* name, uint32_t mode);
int ZeSoundRelease(VxLLSndObject* instance);

// Fire and forget: a stopped instance, the parameters, played once, the lock given back at
// once. The play result; 0 when every instance is busy.
int ZeSoundPlayAt(const char* name, const ZeSoundParams* params);
// One of "<name>0" .. "<name><count - 1>", tried in a shuffled order (the engine's random
// numbers) until one has a stopped instance; 0 when none has.
int ZeSoundPlayVariantAt(const char* name, int32_t count, const ZeSoundParams* params);
// The hit sound of a surface kind (0 none, 1 wood, 2 land, 3-5 metal) at a volume; 1 when the
// kind has no sound.
int ZeSoundPlaySurfaceHit(uint32_t kind, float volume);

// Non-zero when the listener is inside level polygon 0 (the tunnels).
int ZeSoundIsListenerInReverb();
// Test aid: the test of the listener's position that ZeSoundIsListenerInReverb uses; null
// restores the course's level polygons.
void ZeSoundSetReverbTest(uint32_t (*test)(const VxVector* listener));

// 1 within 25 units of the game camera, falling linearly to 0 at 750; 1 without a camera.
float ZeSoundGetDistanceFactor(const VxVector* point);
float ZeSoundGetDistanceFactorFrom(const VxCameraObject* camera, const VxVector* point);

// The settings read at the last open (the defaults before any).
const ZeSoundSettings* ZeSoundGetSettings();

// A pan of -1..1 (clamped) in hundredths of a decibel: 0 in the middle, +-10000 at the ends.
int32_t ZeSoundPanToHundredths(float pan);
