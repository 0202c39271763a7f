/*
 * Plays single sounds on the platform's sound device, or accepts the calls without a device in the
 * silent mode. VxLLSndObjectCreate reads a wave file whole into a device buffer,
 * VxLLSndObjectDuplicate makes a further buffer from an existing one, and the play, volume and
 * position calls reach that buffer through the object's record. Destroyed records stay in the
 * table marked free, to be reused, and their memory goes at close. 3D and listener settings are
 * deferred, so they take effect only at a commit, normally VxLLSndCommit once a frame.
 */
#include "engine/runtime/sound/vxllsound.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtimer.h"
#include "engine/runtime/sound/vxwav.h"

namespace {

VxLLSndState g_state{};

// What the silent mode's listener was last given, for the readers.
struct SilentListener {
  VxVector position{0, 0, 0};
  VxVector front{0, 0, 1};
  VxVector top{0, 1, 0};
};
SilentListener g_silent;

bool Silent() { return g_state.mode == vxLLSNDMODE_SILENT; }
bool No3D() { return g_state.mode == vxLLSNDMODE_NO3D; }

// A live record of the table (a freed or foreign pointer is not touched beyond its flags).
bool Live(const VxLLSndObject* o) { return g_state.opened && o && !(o->flags & vxLLSND_FREE); }

// Mirrors x between engine and device coordinates, which switches handedness: (3, 1, 2) goes down
// as (-3, 1, 2), and Up brings it back. Positions, velocities and directions all have to pass
// through it, or left and right would disagree between them.
plat::SoundVector Down(const VxVector& v) { return {-v.x, v.y, v.z}; }
VxVector Up(const plat::SoundVector& v) { return {-v.x, v.y, v.z}; }

VxLLSndObject* TakeRecord(uint32_t kind) {
  VxList* table = g_state.objects;
  VxLLSndObject* record = nullptr;
  for (uint32_t i = 0; i < VxListGetCount(table) && !record; ++i) {
    auto* r = *static_cast<VxLLSndObject**>(VxListGet(table, i));
    if (r->flags & vxLLSND_FREE) record = r;
  }
  if (!record) {
    record = static_cast<VxLLSndObject*>(VX_MEM_ALLOCATE(sizeof(VxLLSndObject), "sound object"));
    auto** slot = record ? static_cast<VxLLSndObject**>(VxListAdd(table)) : nullptr;
    if (!slot) {
      if (record) VxMemFree(record);
      VxErrorReport("can't allocate sound object");
      return nullptr;
    }
    *slot = record;
  }
  // The fields are set anew because a reused record still holds those of its last sound. Flags of
  // 0 make the record live at once, so a caller that fails later has to give it back with
  // FreeRecord.
  record->kind = kind;
  record->flags = 0;
  record->volumeScale = 1.0f;
  record->inverseScale = 1.0f;
  record->buffer = nullptr;
  return record;
}

// The memory stays in the table, so Live can still read an old pointer and turn it down. That
// holds until TakeRecord reuses the record, after which the old pointer names the new sound.
void FreeRecord(VxLLSndObject* o) {
  plat::SoundBufferDestroy(&o->buffer);
  o->flags = vxLLSND_FREE;
}

// A buffer gets its controls only here, at creation. Pan goes to plain sounds and 3D to 3D sounds,
// which is why VxLLSndObjectSetPan and Object3D refuse the other kinds. A plain sound with
// vxLLSND_FREQUENCY gets volume, pan and frequency.
uint32_t BufferFlags(uint32_t kind, uint32_t options) {
  uint32_t flags = plat::kSoundCtrlVolume;
  if (kind == vxLLSND_KIND_PLAIN) flags |= plat::kSoundCtrlPan;
  if (kind == vxLLSND_KIND_3D) flags |= plat::kSoundCtrl3D | plat::kSoundMuteAtMaxDistance;
  if (options & vxLLSND_FREQUENCY) flags |= plat::kSoundCtrlFrequency;
  if (options & vxLLSND_NOTIFY) flags |= plat::kSoundCtrlNotify;
  return flags;
}

// 3D objects start at the origin, still (deferred like every 3D setting).
void Reset3D(VxLLSndObject* o) {
  plat::SoundBufferSetPosition3D(o->buffer, {});
  plat::SoundBufferSetVelocity3D(o->buffer, {});
}

// The listener of the full mode; mode 1 answers 1, mode 2 and a closed module 0.
int ListenerCall(bool (*call)(plat::SoundDevice*, const void*), const void* arg) {
  if (!g_state.opened) return 0;
  if (Silent()) return 1;
  if (No3D() || !g_state.device) return 0;
  // The callers' lambdas capture nothing, so they convert to a plain function pointer, and their
  // values travel through arg. It is used only during the call, so the address of a local will do.
  return call(g_state.device, arg) ? 1 : 0;
}

}  // namespace

int VxLLSndSystemOpen(const VxLLSndSystemDesc* desc) {
  if (!desc || g_state.opened) return 0;
  VxListDesc list{vxLISTDESC_CAPACITY, 0, sizeof(VxLLSndObject*),
                  desc->listSize ? desc->listSize : 1, 0};
  list.growStep = vxLIST_DEFAULT_GROWSTEP;
  list.flags |= vxLISTDESC_GROWSTEP;
  g_state.objects = VxListCreate(&list);
  if (!g_state.objects) {
    VxErrorReport("can't allocate list for sound objects");
    return 0;
  }
  g_state.opened = 1;
  g_state.mode = desc->mode;
  g_silent = SilentListener{};
  // The silent mode stops here with a null device, so the other calls have to test for it before
  // they use the device.
  if (Silent()) return 1;
  plat::SoundDeviceDesc device;
  device.backend = desc->backend;
  if (!plat::SoundDeviceOpen(device, &g_state.device)) {
    VxErrorReport("DirectSoundCreate failed");
    // The list already exists at this point; closing frees it and clears the state, so a later
    // open starts afresh.
    VxLLSndSystemClose();
    return 0;
  }
  // Headless, the null device plays by the engine clock: sounds end, and a replayed run hears
  // what it heard when it was recorded.
  plat::SoundDeviceSetClock(
      g_state.device, [](void*) { return VxTimerGetTime(); }, nullptr);
  if (No3D()) return 1;
  plat::SoundDevice* d = g_state.device;
  plat::SoundListenerSetPosition(d, {0, 0, -1});
  plat::SoundListenerSetVelocity(d, {0, 0, 0});
  plat::SoundListenerSetOrientation(d, {0, 1, 0}, {0, 0, 1});
  plat::SoundListenerSetDopplerFactor(d, 1.0f);
  plat::SoundListenerSetRolloffFactor(d, 1.0f);
  // The listener settings above are deferred; without this they would wait for the first
  // VxLLSndCommit.
  plat::SoundDeviceCommit(d);
  return 1;
}

// Also accepts a state with a list but no opened flag. Buffers are destroyed before the device
// they were made on is closed.
int VxLLSndSystemClose() {
  if (!g_state.opened && !g_state.objects) return 0;
  if (g_state.objects) {
    for (uint32_t i = 0; i < VxListGetCount(g_state.objects); ++i) {
      auto* r = *static_cast<VxLLSndObject**>(VxListGet(g_state.objects, i));
      FreeRecord(r);
      VxMemFree(r);
    }
    VxListDestroy(&g_state.objects);
  }
  plat::SoundDeviceClose(&g_state.device);
  g_state = VxLLSndState{};
  return 1;
}

// The background sound copies the device pointer from here when it opens and creates its buffers
// on it, so that module has to be closed before this one.
const VxLLSndState* VxLLSndGetState() { return &g_state; }

// Counts records in use, not the table's length, since freed ones stay in it. A closed module has
// no table and gives 0.
uint32_t VxLLSndGetObjectCount() {
  uint32_t n = 0;
  for (uint32_t i = 0; g_state.objects && i < VxListGetCount(g_state.objects); ++i)
    if (!((*static_cast<VxLLSndObject**>(VxListGet(g_state.objects, i)))->flags & vxLLSND_FREE))
      ++n;
  return n;
}

int VxLLSndSetPrimaryFormat(uint32_t channels, uint32_t samplesPerSecond, uint32_t bits) {
  if (!g_state.opened) return 0;
  if (Silent()) return 1;
  if (No3D()) return 0;
  return plat::SoundDeviceSetPrimaryFormat(g_state.device, channels, samplesPerSecond, bits) ? 1
                                                                                             : 0;
}

int VxLLSndCommit() {
  if (!g_state.opened) return 0;
  if (Silent()) return 1;
  // Nothing else advances the null device: once a frame, its buffers move and notify.
  if (plat::SoundDeviceGetBackend(g_state.device) == plat::SoundBackend::Null)
    plat::SoundDeviceUpdate(g_state.device);
  // Comes after the update, so that the null device also advances in the mode without 3D, although
  // the call then answers 0.
  if (No3D()) return 0;
  return plat::SoundDeviceCommit(g_state.device) ? 1 : 0;
}

int VxLLSndObjectCreate(uint32_t kind, uint32_t options, const char* waveFile,
                        VxLLSndObject** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!g_state.opened) return 0;
  if (No3D() && kind == vxLLSND_KIND_3D) return 0;
  VxLLSndObject* o = TakeRecord(kind);
  if (!o) return 0;
  // No file is opened in the silent mode, so a missing wave file goes unnoticed and the object is
  // still made.
  if (Silent()) {
    // Masked so that no other bit of options, vxLLSND_FREE among them, can get into the record's
    // flags.
    o->flags = options & (vxLLSND_FREQUENCY | vxLLSND_NOTIFY);
    *out = o;
    return 1;
  }
  const char* name = waveFile ? waveFile : "";
  VxWAVFileReadFastStruct* wav = nullptr;
  VxWaveFormat* format = nullptr;
  uint32_t size = 0;
  if (!VxWAVFileOpenFast(name, &wav, &format, &size)) {
    VxErrorReport("can't open wave file: %s", name);
    FreeRecord(o);
    return 0;
  }
  plat::SoundBufferDesc desc;
  desc.flags = BufferFlags(kind, options);
  desc.format = {format->channels, format->samplesPerSec, format->bitsPerSample};
  desc.bytes = size;
  // The format is checked first, so an unplayable one does not reach the device. Both cases give
  // the same reports.
  if (!VxWAVFormatIsPlayable(format) ||
      !plat::SoundBufferCreate(g_state.device, desc, &o->buffer)) {
    VxErrorReport("can't create sound buffer (IDirectSound_CreateBuffer failed)");
    VxErrorReport("can't create sound buffer for %s wave file", name);
    VxWAVFileClose(&wav);
    FreeRecord(o);
    return 0;
  }
  o->flags = options & (vxLLSND_FREQUENCY | vxLLSND_NOTIFY);
  if (kind == vxLLSND_KIND_3D) Reset3D(o);
  plat::SoundLock lock;
  // The lock starts at 0 and spans the whole buffer, so the samples fit in part1 without wrapping
  // round.
  if (!plat::SoundBufferLock(o->buffer, 0, size, &lock)) {
    VxErrorReport("can't lock sound buffer for %s wave file", name);
    VxWAVFileClose(&wav);
    FreeRecord(o);
    return 0;
  }
  uint32_t read = 0;
  VxWAVFileRead(wav, lock.part1, lock.bytes1, &read);
  plat::SoundBufferUnlock(o->buffer, lock);
  VxWAVFileClose(&wav);
  // Tested only after the unlock and the file close, so both are done whether or not the read was
  // complete. A short read is refused because the rest of the buffer would hold no samples of the
  // file.
  if (read != size) {
    VxErrorReport("can't read the samples of %s wave file", name);
    FreeRecord(o);
    return 0;
  }
  *out = o;
  return 1;
}

// The caller's pointer is nulled and the answer is 1 even when the record was already free or the
// module is closed; only a live record is released.
int VxLLSndObjectDestroy(VxLLSndObject** object) {
  if (!object || !*object) return 0;
  if (Live(*object)) FreeRecord(*object);
  *object = nullptr;
  return 1;
}

int VxLLSndObjectDuplicate(VxLLSndObject* source, VxLLSndObject** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!Live(source)) return 0;
  VxLLSndObject* o = TakeRecord(source->kind);
  if (!o) return 0;
  // Kind and flags follow the source, but the volume scale does not: TakeRecord has set it to 1.
  o->flags = source->flags;
  if (!Silent()) {
    if (!plat::SoundBufferDuplicate(source->buffer, &o->buffer)) {
      FreeRecord(o);
      return 0;
    }
    if (o->kind == vxLLSND_KIND_3D) {
      Reset3D(o);
      // Reset3D is deferred, so a duplicate commits its starting place at once. The commit is for
      // the device, so other settings still waiting take effect with it.
      plat::SoundDeviceCommit(g_state.device);
    }
  }
  *out = o;
  return 1;
}

int VxLLSndObjectPlay(VxLLSndObject* object, uint32_t mode) {
  if (!Live(object)) return 0;
  if (Silent()) return 1;
  plat::SoundStatus status;
  // A sound that is already playing is not restarted; it has to be stopped first. When the status
  // cannot be read, playing is still tried.
  if (plat::SoundBufferGetStatus(object->buffer, &status) && (status.playing || status.lost))
    return 0;
  return plat::SoundBufferPlay(object->buffer, mode == 2) ? 1 : 0;
}

int VxLLSndObjectStop(VxLLSndObject* object) {
  if (!Live(object)) return 0;
  if (Silent()) return 1;
  // The device's stop keeps the cursor; ours rewinds.
  return plat::SoundBufferStop(object->buffer) && plat::SoundBufferSetPosition(object->buffer, 0)
             ? 1
             : 0;
}

// Answers 0 in the silent mode, so code waiting for a sound to end is not held up there.
int VxLLSndObjectIsPlaying(VxLLSndObject* object) {
  if (!Live(object) || Silent()) return 0;
  plat::SoundStatus status;
  return plat::SoundBufferGetStatus(object->buffer, &status) && status.playing ? 1 : 0;
}

int VxLLSndObjectSetVolume(VxLLSndObject* object, float volume) {
  if (!Live(object)) return 0;
  if (Silent()) return 1;
  // The volume is capped before scaling and the product is bounded below afterwards. Volume 1.5 at
  // scale 0.5 becomes 1, then 0.5; volume 0.5 at the same scale becomes 0.25, which the device
  // gets as -1999.
  float x = volume > 1.0f ? 1.0f : volume;
  x *= object->volumeScale;
  if (!(x >= vxLLSND_MIN_VOLUME)) x = vxLLSND_MIN_VOLUME;  // NaN too
  // The constant is single precision, a little below 1000 / log10(2), and the product is
  // truncated: 0.5 gives -999, 2^-10 gives -9999, never the device's -10000.
  const double hundredths = std::log10(double(x)) * double(3321.928f);
  return plat::SoundBufferSetVolume(object->buffer, int32_t(hundredths)) ? 1 : 0;
}

int VxLLSndObjectGetVolume(VxLLSndObject* object, float* volume) {
  if (!Live(object)) return 0;
  int32_t a = 0;
  if (!Silent() && !plat::SoundBufferGetVolume(object->buffer, &a)) return 0;
  // Inverts the conversion in VxLLSndObjectSetVolume: -1999 gives about 0.2502, and an inverse
  // scale of 2 turns that into about 0.5003, close to the 0.5 that was set. In the silent mode the
  // result is 1.
  if (volume) *volume = std::exp2(float(a) / 1000.0f) * object->inverseScale;
  return 1;
}

int VxLLSndObjectSetVolumeScale(VxLLSndObject* object, float scale) {
  if (!Live(object)) return 0;
  if (Silent()) return 1;
  float volume = 1.0f;
  // Read while the old scale is still stored. After the change, a volume of 0.5 set at scale 1
  // would read back as about 1 for a new scale of 0.5, and the sound would not get quieter.
  VxLLSndObjectGetVolume(object, &volume);
  // The lower bound also catches NaN and keeps the reciprocal below finite.
  if (!(scale >= vxLLSND_MIN_VOLUME)) scale = vxLLSND_MIN_VOLUME;
  if (scale > 1.0f) scale = 1.0f;
  object->volumeScale = scale;
  object->inverseScale = 1.0f / scale;
  VxLLSndObjectSetVolume(object, volume);
  return 1;
}

int VxLLSndObjectSetFrequency(VxLLSndObject* object, uint32_t hertz) {
  // The option is checked before the mode, so a sound created without vxLLSND_FREQUENCY is refused
  // in the silent mode too.
  if (!Live(object) || !(object->flags & vxLLSND_FREQUENCY)) return 0;
  if (Silent()) return 1;
  return plat::SoundBufferSetFrequency(object->buffer, hertz) ? 1 : 0;
}

int VxLLSndObjectSetPan(VxLLSndObject* object, int32_t pan) {
  if (!Live(object)) return 0;
  // Here the mode comes before the kind, so the silent mode accepts a pan for a 3D sound that the
  // device modes refuse.
  if (Silent()) return 1;
  if (object->kind != vxLLSND_KIND_PLAIN) return 0;
  return plat::SoundBufferSetPan(object->buffer, pan) ? 1 : 0;
}

namespace {

// Shared checks of the 3D setters: call runs only for a live 3D sound with a device behind it. The
// silent mode answers 1 for a sound of any kind.
template <typename Call>
int Object3D(VxLLSndObject* object, Call call) {
  if (!Live(object)) return 0;
  if (Silent()) return 1;
  if (object->kind != vxLLSND_KIND_3D) return 0;
  return call(object->buffer) ? 1 : 0;
}

}  // namespace

int VxLLSndObjectSetMinDistance(VxLLSndObject* object, float distance) {
  return Object3D(
      object, [&](plat::SoundBuffer* b) { return plat::SoundBufferSetMinDistance(b, distance); });
}

int VxLLSndObjectSetMaxDistance(VxLLSndObject* object, float distance) {
  return Object3D(
      object, [&](plat::SoundBuffer* b) { return plat::SoundBufferSetMaxDistance(b, distance); });
}

int VxLLSndObjectSetPosition(VxLLSndObject* object, const VxVector* position) {
  if (!position) return 0;
  return Object3D(object, [&](plat::SoundBuffer* b) {
    return plat::SoundBufferSetPosition3D(b, Down(*position));
  });
}

int VxLLSndObjectSetVelocity(VxLLSndObject* object, const VxVector* velocity) {
  if (!velocity) return 0;
  return Object3D(object, [&](plat::SoundBuffer* b) {
    // Mirrored like the position; otherwise a sound moving right would be given the Doppler shift
    // of one moving left.
    return plat::SoundBufferSetVelocity3D(b, Down(*velocity));
  });
}

int VxLLSndObjectGetFormat(VxLLSndObject* object, uint32_t* channels, uint32_t* samplesPerSecond,
                           uint32_t* bits) {
  if (!Live(object)) return 0;
  // These values are what the silent mode reports, as its objects have no buffer to ask.
  plat::SoundFormat f{1, 22050, 16};
  if (!Silent() && !plat::SoundBufferGetFormat(object->buffer, &f, nullptr)) {
    VxErrorReport("strange!? IDirectSoundBuffer_GetFormat failed");
    return 0;
  }
  if (channels) *channels = f.channels;
  if (samplesPerSecond) *samplesPerSecond = f.rate;
  if (bits) *bits = f.bits;
  return 1;
}

int VxLLSndListenerSetRolloffFactor(float factor) {
  return ListenerCall(
      [](plat::SoundDevice* d, const void* a) {
        return plat::SoundListenerSetRolloffFactor(d, *static_cast<const float*>(a));
      },
      &factor);
}

int VxLLSndListenerSetDopplerFactor(float factor) {
  return ListenerCall(
      [](plat::SoundDevice* d, const void* a) {
        return plat::SoundListenerSetDopplerFactor(d, *static_cast<const float*>(a));
      },
      &factor);
}

int VxLLSndListenerSetPosition(const VxVector* position) {
  if (!position) return 0;
  // Kept only for VxLLSndListenerGetPosition, since the silent mode has no device to read it back
  // from.
  if (g_state.opened && Silent()) g_silent.position = *position;
  return ListenerCall(
      [](plat::SoundDevice* d, const void* a) {
        return plat::SoundListenerSetPosition(d, Down(*static_cast<const VxVector*>(a)));
      },
      position);
}

int VxLLSndListenerSetVelocity(const VxVector* velocity) {
  if (!velocity) return 0;
  return ListenerCall(
      [](plat::SoundDevice* d, const void* a) {
        return plat::SoundListenerSetVelocity(d, Down(*static_cast<const VxVector*>(a)));
      },
      velocity);
}

int VxLLSndListenerSetOrientation(const VxVector* front, const VxVector* top) {
  if (!front || !top) return 0;
  if (g_state.opened && Silent()) {
    g_silent.front = *front;
    g_silent.top = *top;
  }
  // ListenerCall carries a single argument, so the two directions are copied side by side and
  // taken apart in the lambda.
  const VxVector both[2] = {*front, *top};
  return ListenerCall(
      [](plat::SoundDevice* d, const void* a) {
        const auto* v = static_cast<const VxVector*>(a);
        return plat::SoundListenerSetOrientation(d, Down(v[0]), Down(v[1]));
      },
      both);
}

int VxLLSndListenerGetPosition(VxVector* position) {
  if (!position) return 0;
  if (g_state.opened && Silent()) {
    *position = g_silent.position;
    return 1;
  }
  return ListenerCall(
      [](plat::SoundDevice* d, const void* a) {
        plat::SoundVector v;
        // A failed read leaves the caller's vector as it was. The write below casts away a const
        // that only the signature of ListenerCall added.
        if (!plat::SoundListenerGetPosition(d, &v)) return false;
        *static_cast<VxVector*>(const_cast<void*>(a)) = Up(v);
        return true;
      },
      position);
}

int VxLLSndListenerGetOrientation(VxVector* front, VxVector* top) {
  if (!front || !top) return 0;
  if (g_state.opened && Silent()) {
    *front = g_silent.front;
    *top = g_silent.top;
    return 1;
  }
  // Passes the two destinations as an array of pointers. Both are written only after the device
  // has answered, so a failure changes neither.
  VxVector* both[2] = {front, top};
  return ListenerCall(
      [](plat::SoundDevice* d, const void* a) {
        plat::SoundVector f, t;
        if (!plat::SoundListenerGetOrientation(d, &f, &t)) return false;
        auto* const* out = static_cast<VxVector* const*>(a);
        *out[0] = Up(f);
        *out[1] = Up(t);
        return true;
      },
      both);
}
