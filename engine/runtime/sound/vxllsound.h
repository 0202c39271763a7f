// Low-level sound: one sound device, its listener, and a table of sound objects, each a static
// buffer filled from a WAV file, plain (volume, pan, optional frequency) or positional (3D).
// 3D settings are deferred and committed once a frame. Three modes chosen at open let the
// game run unchanged without sound output: silent (every call succeeds without effect), no 3D
// (no listener, no positional objects) and full.
//
// Engine axes differ from the device's in the sign of x: every position, velocity and
// orientation passed in has its x negated on the way down, and the listener readers negate
// it again on the way out.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxlist.h"
#include "platform/sound.h"

enum : uint32_t {
  vxLLSNDMODE_SILENT = 1,
  vxLLSNDMODE_NO3D = 2,
  vxLLSNDMODE_FULL = 3,  // and any other value
};

// Object kinds; any other kind makes a buffer with volume control only.
enum : uint32_t { vxLLSND_KIND_PLAIN = 1, vxLLSND_KIND_3D = 2 };

// Create options and object flags.
enum : uint32_t {
  vxLLSND_FREQUENCY = 1,
  vxLLSND_NOTIFY = 4,
  vxLLSND_FREE = 0x80000000u,  // the record is not in use
};

constexpr float vxLLSND_MIN_VOLUME = 0.0009765625f;  // 2^-10

struct VxLLSndObject {
  uint32_t kind;
  uint32_t flags;
  float volumeScale;   // 2^-10 .. 1
  float inverseScale;  // 1 / volumeScale
  // The device buffer; it also carries the 3D settings (kind 2) and the notifications (flag 4).
  plat::SoundBuffer* buffer;
};

struct VxLLSndSystemDesc {
  uint32_t mode;
  uint32_t listSize;  // initial capacity of the object table
  void* window;       // not needed by our device
  plat::SoundBackend backend = plat::SoundBackend::Automatic;
};

struct VxLLSndState {
  uint32_t opened;
  uint32_t mode;
  plat::SoundDevice* device;  // null in the silent mode
  // Pointers to the records; each record is an allocation of its own, so it never moves.
  VxList* objects;
};

int VxLLSndSystemOpen(const VxLLSndSystemDesc* desc);
int VxLLSndSystemClose();
const VxLLSndState* VxLLSndGetState();
// Live objects (for checks).
uint32_t VxLLSndGetObjectCount();
int VxLLSndSetPrimaryFormat(uint32_t channels, uint32_t samplesPerSecond, uint32_t bits);
int VxLLSndCommit();

int VxLLSndObjectCreate(uint32_t kind, uint32_t options, const char* waveFile, VxLLSndObject** out);
int VxLLSndObjectDestroy(VxLLSndObject** object);
int VxLLSndObjectDuplicate(VxLLSndObject* source, VxLLSndObject** out);
// Mode 2 loops, any other plays once; 0 when already playing.
int VxLLSndObjectPlay(VxLLSndObject* object, uint32_t mode);
int VxLLSndObjectStop(VxLLSndObject* object);  // stops and rewinds
int VxLLSndObjectIsPlaying(VxLLSndObject* object);
int VxLLSndObjectSetVolumeScale(VxLLSndObject* object, float scale);
int VxLLSndObjectSetVolume(VxLLSndObject* object, float volume);
int VxLLSndObjectGetVolume(VxLLSndObject* object, float* volume);
int VxLLSndObjectSetFrequency(VxLLSndObject* object, uint32_t hertz);
int VxLLSndObjectSetPan(VxLLSndObject* object, int32_t pan);
int VxLLSndObjectSetMinDistance(VxLLSndObject* object, float distance);
int VxLLSndObjectSetMaxDistance(VxLLSndObject* object, float distance);
int VxLLSndObjectSetPosition(VxLLSndObject* object, const VxVector* position);
int VxLLSndObjectSetVelocity(VxLLSndObject* object, const VxVector* velocity);
int VxLLSndObjectGetFormat(VxLLSndObject* object, uint32_t* channels, uint32_t* samplesPerSecond,
                           uint32_t* bits);

int VxLLSndListenerSetRolloffFactor(float factor);
int VxLLSndListenerSetDopplerFactor(float factor);
int VxLLSndListenerSetPosition(const VxVector* position);
int VxLLSndListenerSetVelocity(const VxVector* velocity);
int VxLLSndListenerSetOrientation(const VxVector* front, const VxVector* top);
int VxLLSndListenerGetPosition(VxVector* position);
int VxLLSndListenerGetOrientation(VxVector* front, VxVector* top);
