// Sound output over OpenAL Soft: a device with one listener, and sound buffers with a CPU copy
// of their samples that play once or in a loop, with volume, pan and frequency, optional 3D
// placement committed once a frame, and play-position notifications. A looping buffer whose
// played parts are rewritten through lock and unlock is a streaming ring.
//
// Units follow the engine's sound code: volume and pan in hundredths of a decibel, frequency in
// Hz, offsets in bytes of the buffer's format, 3D vectors in left-handed axes (x right, y up,
// z forward). All conversions to OpenAL's units sit in one place (the Sound*From* helpers).
//
// Each device has its own OpenAL device and context. No context is ever made current for the
// process: every call makes its device's context current for the calling thread only and
// restores what that thread had, so several devices (the engine's, the music library's) live
// side by side in any threads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct SoundDevice;
struct SoundBuffer;

enum class SoundBackend : uint8_t {
  Automatic,  // System, or Null when the process runs headless
  System,     // the system's default output; a service thread advances the buffers
  Loopback,   // mixes only inside SoundDeviceRender, so tests read the mixed samples
  Null,       // no mixing: keeps every setting, records each call as a line of text, and
              // moves the cursors of playing buffers with a clock (SoundDeviceSetClock)
};

struct SoundDeviceDesc {
  SoundBackend backend = SoundBackend::Automatic;
  uint32_t loopbackRate = 22050;  // frames per second of the loopback mix (stereo floats)
  // Written parts reach OpenAL by reloading the whole buffer (and restarting its playing
  // users where they were), as on OpenAL builds that cannot update a buffer in place.
  bool wholeUploads = false;
};

// PCM: 8-bit samples are unsigned, 16-bit signed little-endian; channels interleaved.
struct SoundFormat {
  uint32_t channels = 1;  // 1 or 2
  uint32_t rate = 22050;  // 100 to 200000 frames per second
  uint32_t bits = 16;     // 8 or 16
};
uint32_t SoundBlockAlign(const SoundFormat& format);  // bytes of one frame

// Limits of the settings; a value outside them is refused and the old one kept.
constexpr int32_t kSoundVolumeMin = -10000;  // hundredths of a decibel; 0 is full level
constexpr int32_t kSoundVolumeMax = 0;
constexpr int32_t kSoundPanLeft = -10000;        // the right channel 100 dB down
constexpr int32_t kSoundPanRight = 10000;        // the left channel 100 dB down
constexpr uint32_t kSoundFrequencyOriginal = 0;  // play at the buffer's own rate
constexpr uint32_t kSoundFrequencyMin = 100;
constexpr uint32_t kSoundFrequencyMax = 200000;
constexpr float kSoundFactorMax = 10.0f;  // doppler and rolloff run from 0 to this
constexpr uint32_t kSoundMaxBytes = 1u << 28;
constexpr uint32_t kSoundMaxNotifications = 4096;

// The unit conversions (the only place where they are made).
float SoundGainFromVolume(int32_t volume);  // 10^(volume / 2000)
// Pan attenuates the far channel by |pan| hundredths of a decibel; the near one stays at 1.
void SoundGainsFromPan(int32_t pan, float* left, float* right);
float SoundPitchFromFrequency(uint32_t hertz, uint32_t rate);  // hertz / rate; 1 for 0

// Device. Open fails (false, a log line) when the backend cannot be had or a fault is armed.
bool SoundDeviceOpen(const SoundDeviceDesc& desc, SoundDevice** out);
// Destroys the buffers still alive (their handles become invalid) and the device; clears it.
void SoundDeviceClose(SoundDevice** device);
SoundBackend SoundDeviceGetBackend(const SoundDevice* device);
// The output format the game asks for (2, 22050, 16): checked and kept; OpenAL mixes at the
// device's own rate and converts each buffer from its format.
bool SoundDeviceSetPrimaryFormat(SoundDevice* device, uint32_t channels, uint32_t rate,
                                 uint32_t bits);
SoundFormat SoundDeviceGetPrimaryFormat(const SoundDevice* device);
// Applies every deferred 3D setting of the listener and the buffers in one step.
bool SoundDeviceCommit(SoundDevice* device);
// Advances the buffers (ends of one-shots, crossed notification offsets) and delivers the
// notifications due. The system backend's service thread calls it every few milliseconds;
// the loopback device does it after each slice of SoundDeviceRender.
void SoundDeviceUpdate(SoundDevice* device);
// Loopback only: mixes frames of interleaved stereo floats; false on other backends.
bool SoundDeviceRender(SoundDevice* device, float* stereo, uint32_t frames);
uint32_t SoundDeviceRenderRate(const SoundDevice* device);
// Null backend: the calls recorded since the last take, one line each ("volume #2 -999").
std::vector<std::string> SoundDeviceTakeCalls(SoundDevice* device);
// Null backend: nothing is mixed, but a playing buffer's cursor moves with the device's clock
// (milliseconds) at the buffer's frequency, so one-shots end, loops wrap and the points passed
// are notified at the next SoundDeviceUpdate (or SoundBufferStop). The clock is the platform's
// (ClockMs) until one is set; null sets it back. A clock that steps back moves nothing.
using SoundClockFn = uint32_t (*)(void* user);
void SoundDeviceSetClock(SoundDevice* device, SoundClockFn clock, void* user);

// Faults for tests: the next count device opens fail; on this device, after the next `after`
// buffer creates or duplicates succeed, the count following fail.
void SoundFailNextDeviceOpens(uint32_t count);
void SoundDeviceFailBuffers(SoundDevice* device, uint32_t after, uint32_t count);

// Buffer controls; a setter whose control was not asked for is refused.
enum : uint32_t {
  kSoundCtrlVolume = 1u << 0,
  kSoundCtrlPan = 1u << 1,
  kSoundCtrlFrequency = 1u << 2,
  kSoundCtrl3D = 1u << 3,  // mono only, and not with pan
  kSoundCtrlNotify = 1u << 4,
  kSoundMuteAtMaxDistance = 1u << 5,  // 3D: silent while farther than the max distance
};

struct SoundBufferDesc {
  uint32_t flags = kSoundCtrlVolume;
  SoundFormat format;
  uint32_t bytes = 0;  // at least one frame, at most kSoundMaxBytes; starts silent
};

bool SoundBufferCreate(SoundDevice* device, const SoundBufferDesc& desc, SoundBuffer** out);
// A new buffer on the same samples: same flags, format, volume, pan, frequency and 3D
// settings; its own cursor, state and notifications. Writes through either reach both.
bool SoundBufferDuplicate(SoundBuffer* source, SoundBuffer** out);
// Stops and destroys the buffer (null does nothing) and clears the handle; notifications
// not yet delivered are dropped.
void SoundBufferDestroy(SoundBuffer** buffer);
uint32_t SoundBufferId(const SoundBuffer* buffer);  // the number in the call records

// A lock of the CPU copy: bytes from offset, wrapping to the start, so up to two parts.
// Unlock hands the written parts to the mixer; parts behind the play cursor of a playing
// buffer may be rewritten while it plays.
struct SoundLock {
  uint8_t* part1 = nullptr;
  uint32_t bytes1 = 0;
  uint8_t* part2 = nullptr;
  uint32_t bytes2 = 0;
};
bool SoundBufferLock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, SoundLock* out);
bool SoundBufferUnlock(SoundBuffer* buffer, const SoundLock& lock);

// Plays from the play cursor; a playing buffer only takes the new looping choice. A one-shot
// that played to its end stops with the cursor back at 0.
bool SoundBufferPlay(SoundBuffer* buffer, bool looping);
// Stops and keeps the cursor where it was; rewinding is SoundBufferSetPosition(b, 0).
bool SoundBufferStop(SoundBuffer* buffer);
// Play cursor, and the write cursor before which the mixer may already have read.
bool SoundBufferGetPosition(SoundBuffer* buffer, uint32_t* play, uint32_t* write);
bool SoundBufferSetPosition(SoundBuffer* buffer, uint32_t play);

struct SoundStatus {
  bool playing = false;
  bool looping = false;  // only while playing
  bool lost = false;     // the output went away (a system device unplugged)
};
bool SoundBufferGetStatus(SoundBuffer* buffer, SoundStatus* out);
bool SoundBufferGetFormat(const SoundBuffer* buffer, SoundFormat* format, uint32_t* bytes);

bool SoundBufferSetVolume(SoundBuffer* buffer, int32_t volume);
bool SoundBufferGetVolume(const SoundBuffer* buffer, int32_t* volume);
bool SoundBufferSetPan(SoundBuffer* buffer, int32_t pan);
bool SoundBufferGetPan(const SoundBuffer* buffer, int32_t* pan);
bool SoundBufferSetFrequency(SoundBuffer* buffer, uint32_t hertz);
bool SoundBufferGetFrequency(const SoundBuffer* buffer, uint32_t* hertz);  // the rate in use

struct SoundVector {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// 3D settings of a buffer and of the listener are deferred: they take effect at the next
// SoundDeviceCommit. The getters return the last value set, committed or not. Distances
// follow the inverse law clamped between min and max (defaults 1 and 1e9).
bool SoundBufferSetMinDistance(SoundBuffer* buffer, float distance);
bool SoundBufferSetMaxDistance(SoundBuffer* buffer, float distance);
bool SoundBufferSetPosition3D(SoundBuffer* buffer, const SoundVector& position);
bool SoundBufferSetVelocity3D(SoundBuffer* buffer, const SoundVector& velocity);
bool SoundBufferGetMinDistance(const SoundBuffer* buffer, float* distance);
bool SoundBufferGetMaxDistance(const SoundBuffer* buffer, float* distance);
bool SoundBufferGetPosition3D(const SoundBuffer* buffer, SoundVector* position);
bool SoundBufferGetVelocity3D(const SoundBuffer* buffer, SoundVector* velocity);

// Listener defaults: at 0, still, front (0, 0, 1), top (0, 1, 0), doppler and rolloff 1.
// Front and top must be non-zero and not parallel.
bool SoundListenerSetPosition(SoundDevice* device, const SoundVector& position);
bool SoundListenerSetVelocity(SoundDevice* device, const SoundVector& velocity);
bool SoundListenerSetOrientation(SoundDevice* device, const SoundVector& front,
                                 const SoundVector& top);
bool SoundListenerSetDopplerFactor(SoundDevice* device, float factor);
bool SoundListenerSetRolloffFactor(SoundDevice* device, float factor);
bool SoundListenerGetPosition(const SoundDevice* device, SoundVector* position);
bool SoundListenerGetVelocity(const SoundDevice* device, SoundVector* velocity);
bool SoundListenerGetOrientation(const SoundDevice* device, SoundVector* front, SoundVector* top);
bool SoundListenerGetDopplerFactor(const SoundDevice* device, float* factor);
bool SoundListenerGetRolloffFactor(const SoundDevice* device, float* factor);

// Notifications: the callback gets the id of each point whose offset the play cursor passes
// (each once per pass), and of the stop points when the buffer stops (by Stop or at the end
// of a one-shot). Callbacks run on the thread that advances the device (its service thread,
// or the caller of SoundDeviceRender or SoundDeviceUpdate; on the null backend also the caller of
// SoundBufferStop), outside the device's lock; they should only signal, not block. A new
// list replaces the old; count 0 clears it.
constexpr uint32_t kSoundNotifyStop = 0xFFFFFFFFu;
struct SoundNotifyPoint {
  uint32_t offset = 0;  // a byte offset below the buffer size, or kSoundNotifyStop
  uint32_t id = 0;
};
using SoundNotifyFn = void (*)(void* user, uint32_t id);
bool SoundBufferSetNotifications(SoundBuffer* buffer, const SoundNotifyPoint* points,
                                 uint32_t count, SoundNotifyFn callback, void* user);

// Tests: while held, the device keeps the notifications that fall due instead of calling
// back, as a late service thread would; once let go they are delivered at the next advance
// (SoundDeviceUpdate, a render slice, a stop on the null backend).
void SoundDeviceHoldNotifications(SoundDevice* device, bool hold);

}  // namespace plat
