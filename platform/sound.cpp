// Sound output over OpenAL Soft (see sound.h).
//
// A buffer's samples live in a CPU copy shared with its duplicates, and in one or two OpenAL
// buffers made from it: a 3D buffer plays its mono samples through one spatialized source; any
// other buffer plays stereo samples through sources with direct channels, so that the level
// of each output channel is exactly the gain we set (a centred mono source in OpenAL is not at
// full level in both channels). A buffer with pan control has two sources, one carrying the
// left channel and one the right, whose gains apply the pan law; both start and stop together.
// Rewritten parts go to OpenAL in place, so a looping buffer can serve as a streaming ring:
// through alBufferSubDataSOFT where the OpenAL build offers it, else into buffer storage
// mapped for writing for the buffer's whole life. Either way the source plays on untouched;
// only when neither exists is the buffer reloaded and its sources restarted, which the mixer
// hears as a small fade at an arbitrary frame.
#include "platform/sound.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/system.h"

namespace plat {
namespace {

// Slice of a loopback render between two advances: notifications land within this many frames.
constexpr uint32_t kRenderSlice = 64;
// How far ahead of the reported play cursor the mixer may already have read.
constexpr uint32_t kWriteLeadFrames = 64;
// Wait between two updates of the service thread, which runs for the system backend. It sets how
// late a crossed offset is noticed there.
constexpr int kServicePeriodMs = 5;

// How one OpenAL buffer carries the samples.
enum class Lane : uint8_t {
  Spatial,  // the mono samples as they are
  Both,     // stereo as it is, mono copied into both channels
  Left,     // the left (or only) channel on the left, silence on the right
  Right,    // the right (or only) channel on the right, silence on the left
};

// Sample memory of a buffer and its duplicates.
struct Data {
  SoundFormat format;
  uint32_t bytes = 0;
  uint32_t align = 0;
  // Whole frames: 10 bytes at an align of 4 give 2 frames, and the last 2 bytes stay in the CPU
  // copy without reaching OpenAL.
  uint32_t frames = 0;
  std::vector<uint8_t> cpu;
  Lane lanes[2] = {Lane::Both, Lane::Both};
  // Also the number of sources in each user's src, so both arrays are walked with this count.
  uint32_t laneCount = 1;
  ALuint al[2] = {0, 0};
  uint8_t* mapped[2] = {nullptr, nullptr};  // the OpenAL storage, when mapped for writing
  // Counts locks over the buffer and its duplicates together, as they share the samples.
  uint32_t locks = 0;
  // The buffers playing these samples. The last one destroyed frees the data, and a full reload
  // must reattach the sources of each.
  std::vector<SoundBuffer*> users;
};

// Staged values: the setters write here and SoundDeviceCommit hands them to OpenAL.
struct Listener {
  SoundVector position;
  SoundVector velocity;
  SoundVector front{0.0f, 0.0f, 1.0f};
  SoundVector top{0.0f, 1.0f, 0.0f};
  float doppler = 1.0f;
  float rolloff = 1.0f;
};

// A notification waiting for delivery. Callback and user pointer are copied when it is queued, so
// a later change of the buffer's list does not redirect it. A null fn marks an entry whose buffer
// was destroyed.
struct Pending {
  SoundBuffer* buffer;
  SoundNotifyFn fn;
  void* user;
  uint32_t id;
};

using SubDataFn = void(AL_APIENTRY*)(ALuint, ALenum, const ALvoid*, ALsizei, ALsizei);
// Buffer storage that stays mapped while sources play it (OpenAL Soft's map-buffer extension).
using StorageFn = void(AL_APIENTRY*)(ALuint, ALenum, const ALvoid*, ALsizei, ALsizei, ALuint);
using MapFn = void*(AL_APIENTRY*)(ALuint, ALsizei, ALsizei, ALuint);
using UnmapFn = void(AL_APIENTRY*)(ALuint);
using FlushFn = void(AL_APIENTRY*)(ALuint, ALsizei, ALsizei);
constexpr ALuint kMapWrite = 0x2;
constexpr ALuint kMapPersistent = 0x4;

// Either the four functions are set or none is, so testing storage is enough to know which way
// uploads go.
struct MapApi {
  StorageFn storage = nullptr;
  MapFn map = nullptr;
  UnmapFn unmap = nullptr;
  FlushFn flush = nullptr;
};

// Global and atomic because it is consulted before a device, and thus its mutex, exists.
std::atomic<uint32_t> gFailOpens{0};

}  // namespace

// Two locks guard a device: mutex covers its state and its buffers, deliverMutex covers running
// callbacks. Whoever needs both takes deliverMutex first; the reverse order could deadlock against
// a delivery. Both are recursive because callbacks may call back into these functions.
// serviceMutex guards nothing but serviceQuit.
struct SoundDevice {
  SoundBackend backend = SoundBackend::Null;
  ALCdevice* al = nullptr;
  ALCcontext* ctx = nullptr;
  uint32_t renderRate = 0;
  SubDataFn subData = nullptr;
  MapApi mapApi;  // set when writes go through mapped storage
  mutable std::recursive_mutex mutex;
  std::recursive_mutex deliverMutex;  // held while callbacks run
  std::vector<SoundBuffer*> buffers;
  std::vector<Pending> pending;
  // The lists being called back: a callback that stops a null buffer delivers within one.
  std::vector<std::vector<Pending>*> delivering;
  bool holdNotifications = false;             // tests: keep pending instead of delivering
  std::vector<std::string> calls;
  SoundClockFn nullClock = nullptr;  // null backend: what its buffers advance by
  void* nullClockUser = nullptr;
  // Starts at 1, which leaves 0 for SoundBufferId to return when there is no buffer.
  uint32_t nextId = 1;
  // Buffer creations still to be let through before failBuffers of them are refused.
  uint32_t failAfter = 0;
  uint32_t failBuffers = 0;
  SoundFormat primary{2, 22050, 16};
  Listener listener;
  // The rolloff of the last commit. New 3D sources start with it, not with a staged value that has
  // yet to be committed.
  float committedRolloff = 1.0f;
  std::thread service;
  std::mutex serviceMutex;
  std::condition_variable serviceWake;
  bool serviceQuit = false;
};

// One playable instance: its own sources, settings and play state over samples that duplicates may
// share. The device's mutex guards it, and neither pointer owns what it points to by itself; the
// data lives as long as it has users.
struct SoundBuffer {
  SoundDevice* device = nullptr;
  Data* data = nullptr;
  uint32_t id = 0;
  uint32_t flags = 0;
  ALuint src[2] = {0, 0};
  bool playing = false;
  bool looping = false;
  uint32_t cursor = 0;  // where play starts while stopped
  uint32_t seen = 0;    // the cursor at the last advance, for crossed offsets
  uint32_t nullAt = 0;    // null backend: the device clock at the last advance
  uint32_t nullRest = 0;  // and the part of a frame it left, in frames x 1/1000
  int32_t volume = 0;
  int32_t pan = 0;
  uint32_t frequency = kSoundFrequencyOriginal;
  float minDistance = 1.0f;
  float maxDistance = 1.0e9f;
  SoundVector position;
  SoundVector velocity;
  // Worked out in SoundDeviceCommit from the distance to the listener, so moving a buffer changes
  // it at the next commit.
  bool muted = false;
  std::vector<SoundNotifyPoint> points;  // sorted by offset, stop points last
  SoundNotifyFn notify = nullptr;
  void* user = nullptr;
};

// ---- units ----------------------------------------------------------------------------------

float SoundGainFromVolume(int32_t volume) {
  // Hundredths of a decibel become an amplitude factor: 20 dB is a factor of ten, which is 2000
  // units. So 0 gives 1.0, -600 about 0.5 and -2000 gives 0.1.
  volume = std::clamp(volume, kSoundVolumeMin, kSoundVolumeMax);
  return static_cast<float>(std::pow(10.0, volume / 2000.0));
}

void SoundGainsFromPan(int32_t pan, float* left, float* right) {
  // Panning lowers the far side and leaves the near one at full level: a pan of -600 keeps left at
  // 1.0 and drops right to about 0.5. At 0 both stay at 1.0.
  pan = std::clamp(pan, kSoundPanLeft, kSoundPanRight);
  float l = 1.0f;
  float r = 1.0f;
  if (pan < 0) r = SoundGainFromVolume(pan);
  if (pan > 0) l = SoundGainFromVolume(-pan);
  if (left) *left = l;
  if (right) *right = r;
}

float SoundPitchFromFrequency(uint32_t hertz, uint32_t rate) {
  // The pitch is a ratio to the buffer's own rate: 44100 on a 22050 buffer gives 2.0. A zero rate
  // falls back to 1.0 instead of dividing by it.
  if (hertz == kSoundFrequencyOriginal || rate == 0) return 1.0f;
  return static_cast<float>(static_cast<double>(hertz) / rate);
}

// Bytes of one frame over its channels: 16-bit stereo gives 16 / 8 * 2 = 4.
uint32_t SoundBlockAlign(const SoundFormat& format) { return format.bits / 8 * format.channels; }

namespace {

// The engine's left-handed vectors reach OpenAL's right-handed axes with z negated.
void ToAl(const SoundVector& v, ALfloat* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}

bool Finite(const SoundVector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Passing this check also guarantees a block align of at least 1, on which the divisions by align
// rely.
bool FormatValid(const SoundFormat& f) {
  return (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16) &&
         f.rate >= kSoundFrequencyMin && f.rate <= kSoundFrequencyMax;
}

// Decided by the missing context rather than by the backend value. Code past this test may
// therefore call OpenAL.
bool IsNull(const SoundDevice* d) { return d->ctx == nullptr; }

void Record(SoundDevice* d, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Record(SoundDevice* d, const char* fmt, ...) {
  // Only the null backend keeps a call list. The caller holds the device's mutex, except in
  // SoundDeviceOpen, where no one else knows the device yet. Lines are cut at 255 characters.
  if (!IsNull(d)) return;
  char line[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  d->calls.emplace_back(line);
}

// Locks the device and makes its context current for this thread, restoring the thread's
// previous context afterwards.
class Guard {
 public:
  // The mutex comes first, so two threads never work in the device's context at once.
  explicit Guard(SoundDevice* d) : d_(d), lock_(d->mutex) {
    if (d_->ctx) {
      // With nested guards the inner one finds the context already current, and its destructor
      // then leaves it in place for the outer one.
      previous_ = alcGetThreadContext();
      if (previous_ != d_->ctx) alcSetThreadContext(d_->ctx);
    }
  }
  // The body runs before lock_ is destroyed, so the context is switched back while the mutex is
  // still held.
  ~Guard() {
    if (d_->ctx && previous_ != d_->ctx) alcSetThreadContext(previous_);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  SoundDevice* d_;
  std::lock_guard<std::recursive_mutex> lock_;
  ALCcontext* previous_ = nullptr;
};

ALenum LaneFormat(const Data& data, Lane lane) {
  if (lane == Lane::Spatial) return data.format.bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  return data.format.bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// Bytes per frame in OpenAL's storage, which can differ from data.align: 16-bit mono in Lane::Both
// takes 2 bytes in the CPU copy and 4 here. Offsets into OpenAL buffers must use this one.
uint32_t LaneAlign(const Data& data, Lane lane) {
  return data.format.bits / 8 * (lane == Lane::Spatial ? 1 : 2);
}

// Frames [first, end) of the CPU copy in the lane's layout.
void Convert(const Data& data, Lane lane, uint32_t first, uint32_t end, std::vector<uint8_t>* out) {
  const uint32_t bps = data.format.bits / 8;
  const uint32_t channels = data.format.channels;
  // 8-bit samples are unsigned with their midpoint at 0x80, while 16-bit samples are signed and
  // rest at 0.
  const uint8_t silence[2] = {static_cast<uint8_t>(bps == 1 ? 0x80 : 0), 0};
  out->resize(static_cast<size_t>(end - first) * LaneAlign(data, lane));
  uint8_t* o = out->data();
  for (uint32_t f = first; f < end; ++f) {
    const uint8_t* in = data.cpu.data() + static_cast<size_t>(f) * data.align;
    // Mono has no second channel, so the first one is read again.
    const uint8_t* second = channels == 2 ? in + bps : in;
    if (lane == Lane::Spatial) {
      std::memcpy(o, in, bps);
      o += bps;
      continue;
    }
    // A 16-bit stereo frame (L, R) becomes (L, 0) in Lane::Left, (0, R) in Lane::Right and stays
    // (L, R) in Lane::Both; a mono frame M becomes (M, M) there.
    std::memcpy(o, lane == Lane::Right ? silence : in, bps);
    std::memcpy(o + bps, lane == Lane::Left ? silence : second, bps);
    o += 2 * bps;
  }
}

// alGetError also clears the error it returns. Callers that must judge their own calls alone
// therefore call it once beforehand to drop an older error.
bool AlOk() { return alGetError() == AL_NO_ERROR; }

void StopSources(SoundBuffer* b) {
  // The vector call stops both sources of a panned buffer in one step.
  alSourceStopv(static_cast<ALsizei>(b->data->laneCount), b->src);
}

// The play cursor OpenAL reports, in bytes.
uint32_t AlCursor(const SoundBuffer* b) {
  ALint frame = 0;
  // The first source speaks for both, since they start together and run at one pitch.
  alGetSourcei(b->src[0], AL_SAMPLE_OFFSET, &frame);
  uint32_t f = frame < 0 ? 0 : static_cast<uint32_t>(frame);
  // A position at or past the end reads as the start, so the result stays a valid frame.
  if (f >= b->data->frames) f = 0;
  // OpenAL counts frames while callers count bytes of the CPU layout: frame 100 at an align of 4
  // is byte 400.
  return f * b->data->align;
}

// Starts the sources together from a byte cursor.
void StartSources(SoundBuffer* b, uint32_t cursor) {
  const ALsizei n = static_cast<ALsizei>(b->data->laneCount);
  // Rewinding returns the sources to their initial state at offset 0, so a cursor of 0 needs no
  // further call and another one takes effect when play begins.
  alSourceRewindv(n, b->src);
  for (ALsizei i = 0; i < n; ++i) {
    alSourcei(b->src[i], AL_LOOPING, b->looping ? AL_TRUE : AL_FALSE);
    if (cursor > 0) {
      alSourcei(b->src[i], AL_SAMPLE_OFFSET, static_cast<ALint>(cursor / b->data->align));
    }
  }
  // One call starts both sources; started one by one, the left and right channels could drift
  // apart by a mixer step.
  alSourcePlayv(n, b->src);
}

void ApplyGain(SoundBuffer* b) {
  if (IsNull(b->device)) return;
  // Muting overrides the level without touching volume, so the old level returns when the buffer
  // comes back into range.
  const float base = b->muted ? 0.0f : SoundGainFromVolume(b->volume);
  if (b->data->laneCount == 2) {
    float l = 1.0f;
    float r = 1.0f;
    SoundGainsFromPan(b->pan, &l, &r);
    alSourcef(b->src[0], AL_GAIN, base * l);
    alSourcef(b->src[1], AL_GAIN, base * r);
  } else {
    alSourcef(b->src[0], AL_GAIN, base);
  }
}

void ApplyPitch(SoundBuffer* b) {
  if (IsNull(b->device)) return;
  const float pitch = SoundPitchFromFrequency(b->frequency, b->data->format.rate);
  // Both lanes must get the same pitch or the channels would run apart.
  for (uint32_t i = 0; i < b->data->laneCount; ++i) alSourcef(b->src[i], AL_PITCH, pitch);
}

void QueueNotify(SoundBuffer* b, uint32_t id) {
  // Callbacks are not run here because the device's mutex is held; Deliver runs them later. A
  // buffer without a callback queues nothing.
  if (b->notify) b->device->pending.push_back({b, b->notify, b->user, id});
}

// Queues the points with offsets in [from, to).
void Cross(SoundBuffer* b, uint32_t from, uint32_t to) {
  // The range is half open so that adjoining advances report a point once: with a point at 400,
  // moving from 0 to 400 does not queue it and moving on from 400 does.
  for (const SoundNotifyPoint& p : b->points) {
    if (p.offset != kSoundNotifyStop && p.offset >= from && p.offset < to) QueueNotify(b, p.id);
  }
}

void CrossMoved(SoundBuffer* b, uint32_t from, uint32_t to) {
  // In a buffer of 1000 bytes, going from 900 to 100 crosses [900, 1000) and then [0, 100). Two
  // cursors can show one wrap at most, so this relies on being called at least once per loop.
  if (to >= from) {
    Cross(b, from, to);
  } else {  // wrapped round the end of a loop
    Cross(b, from, b->data->bytes);
    Cross(b, 0, to);
  }
}

void QueueStop(SoundBuffer* b) {
  // Stop points carry a marker in place of an offset, so Cross skips them and they are queued here
  // when play ends.
  for (const SoundNotifyPoint& p : b->points) {
    if (p.offset == kSoundNotifyStop) QueueNotify(b, p.id);
  }
}

// ---- null backend: buffers advance with the device's clock ----

// A clock that leapt (a replay setting the time) notifies at most this many whole loops.
constexpr uint64_t kNullMaxPasses = 16;

uint32_t NullNow(const SoundDevice* d) {
  return d->nullClock ? d->nullClock(d->nullClockUser) : ClockMs();
}

void NullStart(SoundBuffer* b) {
  // Play begins from the clock's current value; without this the time spent stopped would count as
  // played.
  b->nullAt = NullNow(b->device);
  b->nullRest = 0;
}

// The cursor moves as far as the clock went at the buffer's frequency; the cursor and seen
// stay equal while it plays.
void AdvanceNull(SoundBuffer* b) {
  if (!b->playing) return;
  const uint32_t now = NullNow(b->device);
  // The unsigned difference survives a clock that wraps: from 0xFFFFFFFB to 5 is 10 ms. Read as
  // signed, a clock set back shows as negative.
  const int32_t elapsed = static_cast<int32_t>(now - b->nullAt);
  // Stored even when the clock went back, so that later time is measured from the new value.
  b->nullAt = now;
  if (elapsed <= 0) return;
  const Data& data = *b->data;
  const uint64_t hz = b->frequency == kSoundFrequencyOriginal ? data.format.rate : b->frequency;
  // Milliseconds times hertz are thousandths of a frame. 5 ms at 22050 Hz is 110250: 110 frames,
  // with 250 kept in nullRest for the next advance, so short steps lose no time.
  const uint64_t scaled = static_cast<uint64_t>(elapsed) * hz + b->nullRest;
  b->nullRest = static_cast<uint32_t>(scaled % 1000);
  const uint64_t end = b->cursor / data.align + scaled / 1000;
  // A one-shot reached its end: the remaining offsets go first, then the state returns to the
  // start, then the stop points follow.
  if (!b->looping && end >= data.frames) {
    Cross(b, b->seen, data.bytes);
    b->playing = false;
    b->cursor = 0;
    b->seen = 0;
    QueueStop(b);
    return;
  }
  // With 1000 frames, a cursor at frame 900 and 250 frames more, end is 1150: one pass, and the
  // new cursor is frame 150.
  const uint32_t to = static_cast<uint32_t>(end % data.frames) * data.align;
  const uint64_t passes = end / data.frames;
  if (passes == 0) {
    Cross(b, b->seen, to);
  } else {
    Cross(b, b->seen, data.bytes);
    // The passes between the first and the last part are whole loops: 3 passes give 2 of them. The
    // cap limits how many notifications are queued, not how far the cursor moves.
    for (uint64_t i = 1; i < std::min(passes, kNullMaxPasses); ++i) Cross(b, 0, data.bytes);
    Cross(b, 0, to);
  }
  b->cursor = b->seen = to;
}

// Brings our state up to what the mixer did: offsets crossed, a one-shot that ended.
void Advance(SoundBuffer* b) {
  if (IsNull(b->device)) return AdvanceNull(b);
  if (!b->playing || IsNull(b->device)) return;
  // Preset to stopped, so a query that sets nothing counts as the end of play.
  ALint state = AL_STOPPED;
  alGetSourcei(b->src[0], AL_SOURCE_STATE, &state);
  // The source is still active, so what lies between the last seen cursor and this one was
  // crossed.
  if (state == AL_PLAYING || state == AL_PAUSED) {
    const uint32_t now = AlCursor(b);
    CrossMoved(b, b->seen, now);
    b->seen = now;
    return;
  }
  // OpenAL ended a one-shot by itself. The offsets up to the end are queued ahead of the stop
  // points, and the next play starts from 0.
  Cross(b, b->seen, b->data->bytes);
  b->playing = false;
  b->cursor = 0;
  b->seen = 0;
  QueueStop(b);
}

void AdvanceAll(SoundDevice* d) {
  // Advancing only queues notifications. No callback can change the buffer list during this loop.
  for (SoundBuffer* b : d->buffers) Advance(b);
}

// Runs the queued callbacks without holding the device's mutex, which its callers release first. A
// callback may therefore use the sound functions while other threads go on reading and setting
// buffers.
void Deliver(SoundDevice* d) {
  std::lock_guard<std::recursive_mutex> delivering(d->deliverMutex);
  std::vector<Pending> due;
  {
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    if (d->holdNotifications) return;
    // Swapping leaves an empty list behind, so whatever a callback queues lands there and does not
    // disturb the list being walked.
    due.swap(d->pending);
    d->delivering.push_back(&due);
  }
  // A callback may destroy a buffer (only this thread can: others wait for deliverMutex);
  // its remaining entries are then cleared.
  for (const Pending& p : due) {
    // fn is looked at just before the call because an earlier callback in this list may have
    // destroyed the buffer.
    if (p.fn) p.fn(p.user, p.id);
  }
  std::lock_guard<std::recursive_mutex> lock(d->mutex);
  // A nested delivery adds its list after this one and removes it before returning, so the last
  // entry is this call's own.
  d->delivering.pop_back();
}

bool Lost(const SoundDevice* d) {
  // The other backends have no hardware that could be unplugged.
  if (d->backend != SoundBackend::System) return false;
  // Preset to connected, so a query that sets nothing does not report a loss.
  ALCint connected = ALC_TRUE;
  alcGetIntegerv(d->al, ALC_CONNECTED, 1, &connected);
  return connected == ALC_FALSE;
}

// Hands frames [first, end) of the CPU copy to OpenAL. Without in-place updates the OpenAL
// buffers are replaced and the playing users restarted where they were.
bool Upload(SoundDevice* d, Data* data, uint32_t first, uint32_t end) {
  // The null backend has no second copy, and an empty range needs no transfer.
  if (IsNull(d) || first >= end) return true;
  std::vector<uint8_t> lane;
  if (data->mapped[0]) {
    // The mixer reads this memory only inside the device's lock, which the caller holds.
    for (uint32_t i = 0; i < data->laneCount; ++i) {
      Convert(*data, data->lanes[i], first, end, &lane);
      // Counted in the lane's layout: frame 100 of 16-bit mono lies at byte 200 in the CPU copy
      // but at 400 in a stereo lane.
      const uint32_t at = first * LaneAlign(*data, data->lanes[i]);
      std::memcpy(data->mapped[i] + at, lane.data(), lane.size());
      // The mapping is persistent, so written bytes must be flushed before OpenAL is sure to see
      // them.
      d->mapApi.flush(data->al[i], static_cast<ALsizei>(at), static_cast<ALsizei>(lane.size()));
    }
    return AlOk();
  }
  if (d->subData) {
    for (uint32_t i = 0; i < data->laneCount; ++i) {
      Convert(*data, data->lanes[i], first, end, &lane);
      d->subData(data->al[i], LaneFormat(*data, data->lanes[i]), lane.data(),
                 static_cast<ALsizei>(first * LaneAlign(*data, data->lanes[i])),
                 static_cast<ALsizei>(lane.size()));
    }
    return AlOk();
  }
  ALuint fresh[2] = {0, 0};
  alGenBuffers(static_cast<ALsizei>(data->laneCount), fresh);
  for (uint32_t i = 0; i < data->laneCount; ++i) {
    // The new buffers start out empty, so they need the whole copy and not just the changed
    // frames.
    Convert(*data, data->lanes[i], 0, data->frames, &lane);
    alBufferData(fresh[i], LaneFormat(*data, data->lanes[i]), lane.data(),
                 static_cast<ALsizei>(lane.size()), static_cast<ALsizei>(data->format.rate));
  }
  // Nothing has been attached yet: on failure the old buffers keep playing with the old samples.
  if (!AlOk()) {
    alDeleteBuffers(static_cast<ALsizei>(data->laneCount), fresh);
    return false;
  }
  for (SoundBuffer* b : data->users) {
    // Records crossed offsets and a finished one-shot first, since stopping the source below would
    // hide both.
    Advance(b);
    const uint32_t at = b->playing ? AlCursor(b) : 0;
    // OpenAL refuses to change the buffer of a playing source, so the sources stop first.
    StopSources(b);
    for (uint32_t i = 0; i < data->laneCount; ++i) alSourcei(b->src[i], AL_BUFFER, fresh[i]);
    if (b->playing) StartSources(b, at);
  }
  // Possible now that no source refers to the old buffers; OpenAL does not delete a buffer that is
  // in use.
  alDeleteBuffers(static_cast<ALsizei>(data->laneCount), data->al);
  data->al[0] = fresh[0];
  data->al[1] = fresh[1];
  return AlOk();
}

// Sources for a buffer, attached to its data's OpenAL buffers.
bool MakeSources(SoundBuffer* b) {
  if (IsNull(b->device)) return true;
  const Data& data = *b->data;
  // Drops an older error so that the checks below judge these calls.
  alGetError();
  alGenSources(static_cast<ALsizei>(data.laneCount), b->src);
  if (!AlOk()) {
    // Zeroed so that no source name is left over from the failed call.
    b->src[0] = b->src[1] = 0;
    return false;
  }
  for (uint32_t i = 0; i < data.laneCount; ++i) {
    const ALuint s = b->src[i];
    alSourcei(s, AL_BUFFER, static_cast<ALint>(data.al[i]));
    if (data.lanes[i] == Lane::Spatial) {
      // A 3D source is placed in the world; position, velocity and distances reach it with the
      // next commit.
      alSourcef(s, AL_ROLLOFF_FACTOR, b->device->committedRolloff);
    } else {
      // The other lanes must ignore the listener: relative position, no distance falloff, and
      // channels sent straight to the matching outputs.
      alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
      alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
      alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
  }
  ApplyGain(b);
  ApplyPitch(b);
  if (AlOk()) return true;
  alDeleteSources(static_cast<ALsizei>(data.laneCount), b->src);
  b->src[0] = b->src[1] = 0;
  return false;
}

// The sources using these buffers must be gone first, because OpenAL keeps a buffer that is still
// attached. Mappings are undone before the buffers are deleted.
void FreeData(SoundDevice* d, Data* data) {
  if (!IsNull(d)) {
    for (uint32_t i = 0; i < data->laneCount; ++i) {
      if (data->mapped[i]) d->mapApi.unmap(data->al[i]);
    }
    alDeleteBuffers(static_cast<ALsizei>(data->laneCount), data->al);
  }
  delete data;
}

Data* MakeData(SoundDevice* d, const SoundBufferDesc& desc) {
  Data* data = new (std::nothrow) Data;
  if (!data) return nullptr;
  data->format = desc.format;
  data->bytes = desc.bytes;
  data->align = SoundBlockAlign(desc.format);
  // The division relies on the format having been checked by SoundBufferCreate.
  data->frames = desc.bytes / data->align;
  try {
    // New buffers hold silence, which is 0x80 in 8-bit samples. A large size can exhaust memory
    // here, which becomes a null result instead of an exception.
    data->cpu.assign(desc.bytes, desc.format.bits == 8 ? 0x80 : 0);
  } catch (const std::bad_alloc&) {
    delete data;
    return nullptr;
  }
  // 3D is looked at first; SoundBufferCreate refuses it together with pan. Pan needs two lanes
  // because each side has its own gain.
  if (desc.flags & kSoundCtrl3D) {
    data->lanes[0] = Lane::Spatial;
  } else if (desc.flags & kSoundCtrlPan) {
    data->lanes[0] = Lane::Left;
    data->lanes[1] = Lane::Right;
    data->laneCount = 2;
  }
  if (IsNull(d)) return data;
  alGetError();
  alGenBuffers(static_cast<ALsizei>(data->laneCount), data->al);
  if (!AlOk()) {
    delete data;
    return nullptr;
  }
  std::vector<uint8_t> lane;
  const MapApi& api = d->mapApi;
  for (uint32_t i = 0; i < data->laneCount; ++i) {
    Convert(*data, data->lanes[i], 0, data->frames, &lane);
    const ALenum format = LaneFormat(*data, data->lanes[i]);
    const ALsizei size = static_cast<ALsizei>(lane.size());
    const ALsizei rate = static_cast<ALsizei>(desc.format.rate);
    // Storage that is to be mapped must be made with the mapping flags. It stays mapped until
    // FreeData.
    if (api.storage) {
      api.storage(data->al[i], format, lane.data(), size, rate, kMapWrite | kMapPersistent);
      data->mapped[i] =
          static_cast<uint8_t*>(api.map(data->al[i], 0, size, kMapWrite | kMapPersistent));
    } else {
      alBufferData(data->al[i], format, lane.data(), size, rate);
    }
  }
  // Each lane must be mapped, since Upload tests the first pointer and then writes through both.
  const bool unmapped =
      api.storage && (!data->mapped[0] || (data->laneCount == 2 && !data->mapped[1]));
  if (!AlOk() || unmapped) {
    FreeData(d, data);
    return nullptr;
  }
  return data;
}

// Tells whether this creation has to fail. With after = 2 and count = 1, two creations pass, the
// third fails and the fourth passes again.
bool TakeBufferFault(SoundDevice* d) {
  // Checked first so that failAfter does not count down while no failure is set up.
  if (d->failBuffers == 0) return false;
  if (d->failAfter > 0) {
    --d->failAfter;
    return false;
  }
  --d->failBuffers;
  return true;
}

// Called once nothing can fail any more, so a refused creation uses up no id and appears in no
// list.
void Register(SoundDevice* d, SoundBuffer* b) {
  b->id = d->nextId++;
  d->buffers.push_back(b);
  b->data->users.push_back(b);
}

// The caller holds deliverMutex and a Guard. Order matters: the sources go before the data they
// are attached to, and no queued notification for the buffer may survive the delete.
void DestroyLocked(SoundBuffer* b) {
  SoundDevice* d = b->device;
  if (!IsNull(d)) {
    StopSources(b);
    alDeleteSources(static_cast<ALsizei>(b->data->laneCount), b->src);
  }
  d->pending.erase(std::remove_if(d->pending.begin(), d->pending.end(),
                                  [b](const Pending& p) { return p.buffer == b; }),
                   d->pending.end());
  // These lists are being walked by Deliver, so entries are blanked in place; erasing them would
  // invalidate its iterators.
  for (std::vector<Pending>* list : d->delivering) {
    for (Pending& p : *list) {
      if (p.buffer == b) p.fn = nullptr;
    }
  }
  d->buffers.erase(std::remove(d->buffers.begin(), d->buffers.end(), b), d->buffers.end());
  Data* data = b->data;
  data->users.erase(std::remove(data->users.begin(), data->users.end(), b), data->users.end());
  // Duplicates keep the samples alive: they are freed with their last user, whichever buffer that
  // is.
  if (data->users.empty()) FreeData(d, data);
  delete b;
}

void ServiceLoop(SoundDevice* d) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(d->serviceMutex);
      // Returns true once serviceQuit is set, which ends the thread without waiting out the
      // period; a plain time-out goes on to the update.
      if (d->serviceWake.wait_for(lock, std::chrono::milliseconds(kServicePeriodMs),
                                  [d] { return d->serviceQuit; })) {
        return;
      }
    }
    // serviceMutex is released here, so SoundDeviceClose can set the flag while an update is
    // running.
    SoundDeviceUpdate(d);
  }
}

// In-place updates are extensions that not every OpenAL Soft build offers or lists: first
// alBufferSubDataSOFT, else storage mapped for writing while it plays (the builds that dropped
// the former, 1.19 among them, have the latter).
bool ProbeSubData(SoundDevice* d) {
  auto fn = reinterpret_cast<SubDataFn>(alGetProcAddress("alBufferSubDataSOFT"));
  if (!fn) return false;
  // The function pointer alone proves little, so a small buffer is written for trial: 4 bytes at
  // byte offset 2, inside 8 bytes of samples.
  alGetError();
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  const int16_t samples[4] = {0, 0, 0, 0};
  alBufferData(buffer, AL_FORMAT_MONO16, samples, sizeof samples, 22050);
  fn(buffer, AL_FORMAT_MONO16, samples, 2, 4);
  const bool ok = AlOk();
  alDeleteBuffers(1, &buffer);
  // Clears what a failed trial left, or the final check in OpenAl would refuse a device that can
  // still play by reloading.
  alGetError();
  if (ok) d->subData = fn;
  return ok;
}

bool ProbeMapped(SoundDevice* d) {
  MapApi api;
  api.storage = reinterpret_cast<StorageFn>(alGetProcAddress("alBufferStorageSOFT"));
  api.map = reinterpret_cast<MapFn>(alGetProcAddress("alMapBufferSOFT"));
  api.unmap = reinterpret_cast<UnmapFn>(alGetProcAddress("alUnmapBufferSOFT"));
  api.flush = reinterpret_cast<FlushFn>(alGetProcAddress("alFlushMappedBufferSOFT"));
  // A partial set is of no use; mapApi then stays empty and Upload reloads whole buffers.
  if (!api.storage || !api.map || !api.unmap || !api.flush) return false;
  alGetError();
  ALuint buffer = 0;
  ALuint source = 0;
  alGenBuffers(1, &buffer);
  alGenSources(1, &source);
  const int16_t samples[4] = {0, 0, 0, 0};
  api.storage(buffer, AL_FORMAT_STEREO16, samples, sizeof samples, 22050,
              kMapWrite | kMapPersistent);
  void* p = api.map(buffer, 0, sizeof samples, kMapWrite | kMapPersistent);
  // A mapped buffer must still be playable and writable while attached.
  alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
  if (p) {
    std::memset(p, 0, sizeof samples);
    api.flush(buffer, 0, sizeof samples);
  }
  bool ok = AlOk() && p;
  // Detached and unmapped before deletion, in the order OpenAL needs.
  alSourcei(source, AL_BUFFER, 0);
  if (p) api.unmap(buffer);
  alDeleteSources(1, &source);
  alDeleteBuffers(1, &buffer);
  // AlOk stands first so that it clears the error even when the trial has already failed.
  ok = AlOk() && ok;
  if (ok) d->mapApi = api;
  return ok;
}

const char* BackendName(SoundBackend b) {
  switch (b) {
    case SoundBackend::System:
      return "system";
    case SoundBackend::Loopback:
      return "loopback";
    case SoundBackend::Null:
      return "null";
    case SoundBackend::Automatic:
      break;
  }
  return "automatic";
}

// Opens device and context for the resolved backend. On failure it leaves behind what was opened,
// and SoundDeviceOpen passes that to CloseAl.
bool OpenAl(SoundDevice* d, const SoundDeviceDesc& desc) {
  std::vector<ALCint> attrs;
  const ALCint loopbackRate = static_cast<ALCint>(desc.loopbackRate);
  if (d->backend == SoundBackend::Loopback) {
    d->al = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!d->al) return false;
    // A loopback device mixes in the caller's format, so an unsupported rate must be refused
    // before the context is made.
    if (loopbackRate <= 0 ||
        !alcIsRenderFormatSupportedSOFT(d->al, loopbackRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
      return false;
    }
    attrs = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
             ALC_FLOAT_SOFT,           ALC_FREQUENCY,   loopbackRate};
    d->renderRate = desc.loopbackRate;
  } else {
    d->al = alcOpenDevice(nullptr);
    if (!d->al) return false;
  }
  // Plain stereo panning as the engine expects it, and room for many buffers: every
  // instance of every named sound holds its sources.
  attrs.insert(attrs.end(),
               {ALC_HRTF_SOFT, ALC_FALSE, ALC_MONO_SOURCES, 1024, ALC_STEREO_SOURCES, 1024, 0});
  d->ctx = alcCreateContext(d->al, attrs.data());
  if (!d->ctx) return false;
  // Nobody else knows the device yet; the guard is here to make the context current for the calls
  // below.
  Guard g(d);
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  // The Listener defaults with z negated: front +z becomes -z, up stays +y.
  const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
  alListenerfv(AL_ORIENTATION, orientation);
  // wholeUploads skips both probes, leaving the reload path in Upload. Otherwise mapped storage is
  // tried only when the sub-data call fails its trial.
  if (!desc.wholeUploads && !ProbeSubData(d)) ProbeMapped(d);
  return AlOk();
}

// Copes with a half-opened device. The context goes before the device it belongs to, and is no
// longer current for this thread when destroyed.
void CloseAl(SoundDevice* d) {
  if (d->ctx) {
    if (alcGetThreadContext() == d->ctx) alcSetThreadContext(nullptr);
    alcDestroyContext(d->ctx);
    d->ctx = nullptr;
  }
  if (d->al) {
    alcCloseDevice(d->al);
    d->al = nullptr;
  }
}

bool HasControl(const SoundBuffer* b, uint32_t control) {
  return b != nullptr && (b->flags & control) != 0;
}

// Copies a setting under the device's lock (the service thread may be running).
template <typename T>
bool Read(const SoundDevice* d, const T& field, T* out) {
  if (!out) return false;
  // field is a reference, so the value is read here, inside the lock, and not at the call.
  std::lock_guard<std::recursive_mutex> lock(d->mutex);
  *out = field;
  return true;
}

}  // namespace

// ---- device ---------------------------------------------------------------------------------

void SoundFailNextDeviceOpens(uint32_t count) { gFailOpens = count; }

void SoundDeviceFailBuffers(SoundDevice* device, uint32_t after, uint32_t count) {
  if (!device) return;
  std::lock_guard<std::recursive_mutex> lock(device->mutex);
  device->failAfter = after;
  device->failBuffers = count;
}

bool SoundDeviceOpen(const SoundDeviceDesc& desc, SoundDevice** out) {
  if (!out) return false;
  *out = nullptr;
  SoundBackend backend = desc.backend;
  if (backend == SoundBackend::Automatic) {
    // Resolved before it is stored, so an open device does not report Automatic.
    backend = IsHeadless() ? SoundBackend::Null : SoundBackend::System;
  }
  // Takes one armed failure without going below zero. A failed exchange reloads armed, so threads
  // opening at the same time each use up a different one. Leaving the loop with armed above 0
  // means that this call must fail.
  uint32_t armed = gFailOpens.load();
  while (armed > 0 && !gFailOpens.compare_exchange_weak(armed, armed - 1)) {
  }
  if (armed > 0) {
    LogWrite(std::string("sound: can't open the ") + BackendName(backend) + " device");
    return false;
  }
  auto* d = new (std::nothrow) SoundDevice;
  if (!d) return false;
  d->backend = backend;
  if (backend != SoundBackend::Null && !OpenAl(d, desc)) {
    LogWrite(std::string("sound: can't open the ") + BackendName(backend) + " device");
    CloseAl(d);
    delete d;
    return false;
  }
  Record(d, "open");
  // Started last, when the device is complete, because the thread uses it at once. A loopback
  // device advances as it is rendered, and a null one when its functions are called.
  if (backend == SoundBackend::System) d->service = std::thread(ServiceLoop, d);
  *out = d;
  return true;
}

void SoundDeviceClose(SoundDevice** device) {
  if (!device || !*device) return;
  SoundDevice* d = *device;
  if (d->service.joinable()) {
    {
      std::lock_guard<std::mutex> lock(d->serviceMutex);
      // Set under the mutex, so the service thread cannot check the flag and then miss the
      // wake-up.
      d->serviceQuit = true;
    }
    d->serviceWake.notify_all();
    // Joined before the other locks are taken: the thread needs them to finish its update, and
    // holding them here would deadlock.
    d->service.join();
  }
  {
    std::lock_guard<std::recursive_mutex> delivering(d->deliverMutex);
    Guard g(d);
    while (!d->buffers.empty()) DestroyLocked(d->buffers.back());
    d->pending.clear();
  }
  // The guard's scope has ended, since its destructor still needs the context and the mutex that
  // go away here.
  CloseAl(d);
  delete d;
  *device = nullptr;
}

SoundBackend SoundDeviceGetBackend(const SoundDevice* device) {
  return device ? device->backend : SoundBackend::Null;
}

bool SoundDeviceSetPrimaryFormat(SoundDevice* device, uint32_t channels, uint32_t rate,
                                 uint32_t bits) {
  if (!device) return false;
  const SoundFormat f{channels, rate, bits};
  std::lock_guard<std::recursive_mutex> lock(device->mutex);
  // Recorded ahead of the checks, so the list shows refused calls as well. The other setters do
  // the same.
  Record(device, "primary-format %u %u %u", channels, rate, bits);
  if (!FormatValid(f)) return false;
  // Kept to be read back; mixing does not depend on it.
  device->primary = f;
  return true;
}

SoundFormat SoundDeviceGetPrimaryFormat(const SoundDevice* device) {
  SoundFormat f;
  if (device) Read(device, device->primary, &f);
  return f;
}

bool SoundDeviceCommit(SoundDevice* device) {
  if (!device) return false;
  Guard g(device);
  Record(device, "commit");
  const Listener& l = device->listener;
  if (!IsNull(device)) {
    // Changes are held back until alProcessUpdatesSOFT, so that the mixer sees listener and
    // sources move together.
    alDeferUpdatesSOFT();
    ALfloat v[6];
    ToAl(l.position, v);
    alListenerfv(AL_POSITION, v);
    ToAl(l.velocity, v);
    alListenerfv(AL_VELOCITY, v);
    ToAl(l.front, v);
    // OpenAL takes six floats here: front, then up.
    ToAl(l.top, v + 3);
    alListenerfv(AL_ORIENTATION, v);
    alDopplerFactor(l.doppler);
  }
  device->committedRolloff = l.rolloff;
  for (SoundBuffer* b : device->buffers) {
    if (!(b->flags & kSoundCtrl3D)) continue;
    // Measured with the staged positions of both sides, the same ones sent to OpenAL here.
    const float dx = b->position.x - l.position.x;
    const float dy = b->position.y - l.position.y;
    const float dz = b->position.z - l.position.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Strictly beyond the limit: at a maximum of 50, a distance of 50 is still heard. The null
    // backend works this out too.
    b->muted = (b->flags & kSoundMuteAtMaxDistance) && distance > b->maxDistance;
    if (IsNull(device)) continue;
    ALfloat v[3];
    ToAl(b->position, v);
    alSourcefv(b->src[0], AL_POSITION, v);
    ToAl(b->velocity, v);
    alSourcefv(b->src[0], AL_VELOCITY, v);
    alSourcef(b->src[0], AL_REFERENCE_DISTANCE, b->minDistance);
    // The clamped law needs max >= min.
    alSourcef(b->src[0], AL_MAX_DISTANCE, std::max(b->maxDistance, b->minDistance));
    alSourcef(b->src[0], AL_ROLLOFF_FACTOR, l.rolloff);
    // Needed because muted may just have changed, and the gain carries it.
    ApplyGain(b);
  }
  if (IsNull(device)) return true;
  alProcessUpdatesSOFT();
  return AlOk();
}

void SoundDeviceUpdate(SoundDevice* device) {
  if (!device) return;
  {
    Guard g(device);
    // The guard's scope ends before Deliver, which has to run callbacks without the device's
    // mutex.
    AdvanceAll(device);
  }
  Deliver(device);
}

bool SoundDeviceRender(SoundDevice* device, float* stereo, uint32_t frames) {
  // Zero frames with no output memory is accepted and renders nothing.
  if (!device || device->backend != SoundBackend::Loopback || (!stereo && frames > 0)) {
    return false;
  }
  for (uint32_t done = 0; done < frames;) {
    // Rendering in slices lets callbacks refill a ring between them: 150 frames go as 64, 64 and
    // 22.
    const uint32_t n = std::min(kRenderSlice, frames - done);
    {
      Guard g(device);
      // Two floats per frame, so frame 64 starts at float 128.
      alcRenderSamplesSOFT(device->al, stereo + static_cast<size_t>(done) * 2,
                           static_cast<ALCsizei>(n));
      AdvanceAll(device);
    }
    Deliver(device);
    done += n;
  }
  return true;
}

uint32_t SoundDeviceRenderRate(const SoundDevice* device) {
  return device ? device->renderRate : 0;
}

void SoundDeviceSetClock(SoundDevice* device, SoundClockFn clock, void* user) {
  if (!device) return;
  Guard g(device);
  AdvanceAll(device);  // what passed so far counts by the old clock
  device->nullClock = clock;
  device->nullClockUser = clock ? user : nullptr;
  // The new clock may stand at an unrelated value, so each buffer measures from its current
  // reading. The fraction in nullRest is kept.
  for (SoundBuffer* b : device->buffers) b->nullAt = NullNow(device);
}

std::vector<std::string> SoundDeviceTakeCalls(SoundDevice* device) {
  std::vector<std::string> calls;
  if (!device) return calls;
  std::lock_guard<std::recursive_mutex> lock(device->mutex);
  // Hands over the list and leaves an empty one, so a second call returns only what was recorded
  // since.
  calls.swap(device->calls);
  return calls;
}

// ---- buffers --------------------------------------------------------------------------------

bool SoundBufferCreate(SoundDevice* device, const SoundBufferDesc& desc, SoundBuffer** out) {
  if (!out) return false;
  *out = nullptr;
  if (!device) return false;
  constexpr uint32_t known = kSoundCtrlVolume | kSoundCtrlPan | kSoundCtrlFrequency | kSoundCtrl3D |
                             kSoundCtrlNotify | kSoundMuteAtMaxDistance;
  Guard g(device);
  Record(device, "create #%u flags=0x%x %u/%u/%u bytes=%u", device->nextId, desc.flags,
         desc.format.channels, desc.format.rate, desc.format.bits, desc.bytes);
  if ((desc.flags & ~known) || !FormatValid(desc.format)) return false;
  // At least one whole frame, so that the frame count, used as a divisor elsewhere, is not zero.
  if (desc.bytes < SoundBlockAlign(desc.format) || desc.bytes > kSoundMaxBytes) return false;
  // A spatialized source needs mono samples, and pan would need a second lane.
  if ((desc.flags & kSoundCtrl3D) && (desc.format.channels != 1 || (desc.flags & kSoundCtrlPan))) {
    return false;
  }
  // Comes after the checks, so an invalid request does not use up a planned failure.
  if (TakeBufferFault(device)) return false;
  auto* b = new (std::nothrow) SoundBuffer;
  if (!b) return false;
  b->device = device;
  b->flags = desc.flags;
  b->data = MakeData(device, desc);
  if (!b->data || !MakeSources(b)) {
    // The buffer is not registered yet, so the data has no users and must be freed here.
    if (b->data) FreeData(device, b->data);
    delete b;
    return false;
  }
  Register(device, b);
  *out = b;
  return true;
}

bool SoundBufferDuplicate(SoundBuffer* source, SoundBuffer** out) {
  if (!out) return false;
  *out = nullptr;
  if (!source) return false;
  SoundDevice* d = source->device;
  Guard g(d);
  Record(d, "duplicate #%u as #%u", source->id, d->nextId);
  if (TakeBufferFault(d)) return false;
  auto* b = new (std::nothrow) SoundBuffer;
  if (!b) return false;
  b->device = d;
  // Samples are shared, so a write through either buffer is heard in both. Settings are copied,
  // while play state, muting and notifications start fresh.
  b->data = source->data;
  b->flags = source->flags;
  b->volume = source->volume;
  b->pan = source->pan;
  b->frequency = source->frequency;
  b->minDistance = source->minDistance;
  b->maxDistance = source->maxDistance;
  b->position = source->position;
  b->velocity = source->velocity;
  if (!MakeSources(b)) {
    // Only the new instance goes; the data still belongs to the source buffer.
    delete b;
    return false;
  }
  Register(d, b);
  *out = b;
  return true;
}

void SoundBufferDestroy(SoundBuffer** buffer) {
  if (!buffer || !*buffer) return;
  SoundDevice* d = (*buffer)->device;
  // Waits for callbacks running on another thread, so none can still be using the buffer after
  // return. Within a callback the recursive lock lets the call through.
  std::lock_guard<std::recursive_mutex> delivering(d->deliverMutex);
  Guard g(d);
  Record(d, "destroy #%u", (*buffer)->id);
  DestroyLocked(*buffer);
  *buffer = nullptr;
}

uint32_t SoundBufferId(const SoundBuffer* buffer) { return buffer ? buffer->id : 0; }

bool SoundBufferLock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, SoundLock* out) {
  if (!buffer || !out) return false;
  *out = SoundLock{};
  Guard g(buffer->device);
  Record(buffer->device, "lock #%u %u %u", buffer->id, offset, bytes);
  Data* data = buffer->data;
  // The offset must lie inside the buffer, and the length may reach once round it at most.
  if (offset >= data->bytes || bytes == 0 || bytes > data->bytes) return false;
  out->part1 = data->cpu.data() + offset;
  // A range past the end continues at the start: in 1000 bytes, locking 300 at 900 gives 100 bytes
  // at 900 and 200 at 0.
  out->bytes1 = std::min(bytes, data->bytes - offset);
  if (out->bytes1 < bytes) {
    out->part2 = data->cpu.data();
    out->bytes2 = bytes - out->bytes1;
  }
  // The mutex is not held between lock and unlock. The pointers stay valid because the CPU copy is
  // not resized after creation.
  ++data->locks;
  return true;
}

bool SoundBufferUnlock(SoundBuffer* buffer, const SoundLock& lock) {
  if (!buffer) return false;
  SoundDevice* d = buffer->device;
  Guard g(d);
  Record(d, "unlock #%u", buffer->id);
  Data* data = buffer->data;
  if (data->locks == 0) return false;
  const uint8_t* base = data->cpu.data();
  auto inside = [&](const uint8_t* p, uint32_t n) {
    // An empty part passes whatever its pointer, as an unwrapped lock has a null second part.
    return n == 0 || (p >= base && p <= base + data->bytes &&
                      n <= data->bytes - static_cast<size_t>(p - base));
  };
  // A range outside the samples is refused and the lock stays counted, so unlocking can be tried
  // again.
  if (!inside(lock.part1, lock.bytes1) || !inside(lock.part2, lock.bytes2)) return false;
  --data->locks;
  bool ok = true;
  const std::pair<const uint8_t*, uint32_t> parts[2] = {{lock.part1, lock.bytes1},
                                                        {lock.part2, lock.bytes2}};
  for (const auto& [p, n] : parts) {
    if (n == 0) continue;
    const uint32_t at = static_cast<uint32_t>(p - base);
    const uint32_t first = at / data->align;
    // Rounds outwards to whole frames: at an align of 4, 5 bytes from byte 6 give first = 1 and
    // end = 14 / 4 = 3. The minimum leaves out an incomplete last frame.
    const uint32_t end = std::min(data->frames, (at + n + data->align - 1) / data->align);
    // Upload stands first so that the second part is sent even when the first one failed.
    ok = Upload(d, data, first, end) && ok;
  }
  return ok;
}

bool SoundBufferPlay(SoundBuffer* buffer, bool looping) {
  if (!buffer) return false;
  SoundDevice* d = buffer->device;
  Guard g(d);
  Record(d, "play #%u %s", buffer->id, looping ? "loop" : "once");
  if (Lost(d)) return false;
  // A one-shot that has just ended is noticed here and started again below, instead of being taken
  // for one still playing.
  Advance(buffer);
  buffer->looping = looping;
  // Playing on: only the loop setting changes, and the cursor is left alone.
  if (buffer->playing) {
    if (IsNull(d)) return true;
    for (uint32_t i = 0; i < buffer->data->laneCount; ++i) {
      alSourcei(buffer->src[i], AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    }
    return AlOk();
  }
  buffer->playing = true;
  // Offsets before the starting cursor were not played and must not be reported.
  buffer->seen = buffer->cursor;
  if (IsNull(d)) {
    NullStart(buffer);
    return true;
  }
  alGetError();
  StartSources(buffer, buffer->cursor);
  return AlOk();
}

bool SoundBufferStop(SoundBuffer* buffer) {
  if (!buffer) return false;
  SoundDevice* d = buffer->device;
  {
    Guard g(d);
    Record(d, "stop #%u", buffer->id);
    Advance(buffer);
    // Already stopped or just ended by itself; its stop points are not queued a second time.
    if (!buffer->playing) return true;
    if (!IsNull(d)) {
      // Read while the source still plays, because a stopped source reports offset 0. The cursor
      // is kept, so the next play resumes from it.
      buffer->cursor = AlCursor(buffer);
      StopSources(buffer);
      Cross(buffer, buffer->seen, buffer->cursor);
    }
    buffer->seen = buffer->cursor;
    buffer->playing = false;
    QueueStop(buffer);
  }
  // Nothing else ever advances a null device.
  if (IsNull(d)) Deliver(d);
  return true;
}

bool SoundBufferGetPosition(SoundBuffer* buffer, uint32_t* play, uint32_t* write) {
  if (!buffer) return false;
  Guard g(buffer->device);
  Advance(buffer);
  uint32_t at = buffer->cursor;
  uint32_t ahead = at;
  if (buffer->playing && !IsNull(buffer->device)) {
    at = AlCursor(buffer);
    const Data& data = *buffer->data;
    // The write cursor runs 64 frames ahead and wraps: with 1000 frames of 4 bytes, a play cursor
    // of 3900 gives (3900 + 256) % 4000 = 156. When stopped, or on the null backend, both cursors
    // are equal.
    const uint64_t lead = static_cast<uint64_t>(kWriteLeadFrames) * data.align;
    ahead = static_cast<uint32_t>((at + lead) % (static_cast<uint64_t>(data.frames) * data.align));
  }
  if (play) *play = at;
  if (write) *write = ahead;
  return true;
}

bool SoundBufferSetPosition(SoundBuffer* buffer, uint32_t play) {
  if (!buffer) return false;
  SoundDevice* d = buffer->device;
  Guard g(d);
  Record(d, "position #%u %u", buffer->id, play);
  const Data& data = *buffer->data;
  // Limited by whole frames, so an incomplete last frame cannot be chosen.
  if (play >= data.frames * data.align) return false;
  // Rounds down to a frame: 10 at an align of 4 becomes 8.
  play -= play % data.align;
  // What was crossed before the jump is still queued; seen then moves along, so skipped offsets
  // are not.
  Advance(buffer);
  buffer->cursor = play;
  buffer->seen = play;
  if (buffer->playing && !IsNull(d)) {
    alGetError();
    StartSources(buffer, play);
    return AlOk();
  }
  return true;
}

bool SoundBufferGetStatus(SoundBuffer* buffer, SoundStatus* out) {
  if (!buffer || !out) return false;
  Guard g(buffer->device);
  Advance(buffer);
  out->playing = buffer->playing;
  // A stopped buffer reports no looping, although the setting itself is kept.
  out->looping = buffer->playing && buffer->looping;
  out->lost = Lost(buffer->device);
  return true;
}

bool SoundBufferGetFormat(const SoundBuffer* buffer, SoundFormat* format, uint32_t* bytes) {
  if (!buffer) return false;
  // Format and size do not change after creation, so they are read without the lock.
  if (format) *format = buffer->data->format;
  if (bytes) *bytes = buffer->data->bytes;
  return true;
}

namespace {

// Volume and pan: a checked value in hundredths of a decibel that sets the sources' gains.
bool SetLevel(SoundBuffer* b, int32_t value, uint32_t control, int32_t low, int32_t high,
              int32_t SoundBuffer::*field, const char* name) {
  if (!b) return false;
  Guard g(b->device);
  Record(b->device, "%s #%u %d", name, b->id, value);
  // Values out of range are refused, not clamped, and so is a buffer created without this control.
  if (!HasControl(b, control) || value < low || value > high) return false;
  b->*field = value;
  ApplyGain(b);
  return true;
}

}  // namespace

bool SoundBufferSetVolume(SoundBuffer* buffer, int32_t volume) {
  return SetLevel(buffer, volume, kSoundCtrlVolume, kSoundVolumeMin, kSoundVolumeMax,
                  &SoundBuffer::volume, "volume");
}

bool SoundBufferGetVolume(const SoundBuffer* buffer, int32_t* volume) {
  return buffer && Read(buffer->device, buffer->volume, volume);
}

bool SoundBufferSetPan(SoundBuffer* buffer, int32_t pan) {
  return SetLevel(buffer, pan, kSoundCtrlPan, kSoundPanLeft, kSoundPanRight, &SoundBuffer::pan,
                  "pan");
}

bool SoundBufferGetPan(const SoundBuffer* buffer, int32_t* pan) {
  return buffer && Read(buffer->device, buffer->pan, pan);
}

bool SoundBufferSetFrequency(SoundBuffer* buffer, uint32_t hertz) {
  if (!buffer) return false;
  Guard g(buffer->device);
  Record(buffer->device, "frequency #%u %u", buffer->id, hertz);
  if (!HasControl(buffer, kSoundCtrlFrequency)) return false;
  // The marker for the original rate is let through apart from the range check.
  if (hertz != kSoundFrequencyOriginal &&
      (hertz < kSoundFrequencyMin || hertz > kSoundFrequencyMax)) {
    return false;
  }
  if (IsNull(buffer->device)) AdvanceNull(buffer);  // the time so far at the old frequency
  buffer->frequency = hertz;
  ApplyPitch(buffer);
  return true;
}

bool SoundBufferGetFrequency(const SoundBuffer* buffer, uint32_t* hertz) {
  if (!buffer || !Read(buffer->device, buffer->frequency, hertz)) return false;
  // Callers see a real rate instead of the marker.
  if (*hertz == kSoundFrequencyOriginal) *hertz = buffer->data->format.rate;
  return true;
}

// ---- 3D -------------------------------------------------------------------------------------

namespace {

bool SetDistance(SoundBuffer* b, float distance, float SoundBuffer::*field, const char* name) {
  if (!b) return false;
  std::lock_guard<std::recursive_mutex> lock(b->device->mutex);
  Record(b->device, "%s #%u %g", name, b->id, distance);
  // Zero is refused along with negative and non-finite values. What is accepted is staged and
  // heard after the next commit.
  if (!HasControl(b, kSoundCtrl3D) || !std::isfinite(distance) || distance <= 0.0f) return false;
  b->*field = distance;
  return true;
}

bool SetVector(SoundBuffer* b, const SoundVector& v, SoundVector SoundBuffer::*field,
               const char* name) {
  if (!b) return false;
  std::lock_guard<std::recursive_mutex> lock(b->device->mutex);
  Record(b->device, "%s #%u %g %g %g", name, b->id, v.x, v.y, v.z);
  if (!HasControl(b, kSoundCtrl3D) || !Finite(v)) return false;
  b->*field = v;
  return true;
}

template <typename T>
bool Get3D(const SoundBuffer* b, T SoundBuffer::*field, T* out) {
  // HasControl comes first because it also rejects a null buffer, which Read's arguments would
  // dereference. The result is the staged value, committed or not.
  return HasControl(b, kSoundCtrl3D) && Read(b->device, b->*field, out);
}

bool SetListenerVector(SoundDevice* d, const SoundVector& v, SoundVector Listener::*field,
                       const char* name) {
  if (!d) return false;
  std::lock_guard<std::recursive_mutex> lock(d->mutex);
  Record(d, "%s %g %g %g", name, v.x, v.y, v.z);
  if (!Finite(v)) return false;
  d->listener.*field = v;
  return true;
}

bool SetListenerFactor(SoundDevice* d, float factor, float Listener::*field, const char* name) {
  if (!d) return false;
  std::lock_guard<std::recursive_mutex> lock(d->mutex);
  Record(d, "%s %g", name, factor);
  // Zero is allowed and turns the effect off.
  if (!std::isfinite(factor) || factor < 0.0f || factor > kSoundFactorMax) return false;
  d->listener.*field = factor;
  return true;
}

}  // namespace

bool SoundBufferSetMinDistance(SoundBuffer* buffer, float distance) {
  return SetDistance(buffer, distance, &SoundBuffer::minDistance, "min-distance");
}
bool SoundBufferSetMaxDistance(SoundBuffer* buffer, float distance) {
  return SetDistance(buffer, distance, &SoundBuffer::maxDistance, "max-distance");
}
bool SoundBufferSetPosition3D(SoundBuffer* buffer, const SoundVector& position) {
  return SetVector(buffer, position, &SoundBuffer::position, "position3d");
}
bool SoundBufferSetVelocity3D(SoundBuffer* buffer, const SoundVector& velocity) {
  return SetVector(buffer, velocity, &SoundBuffer::velocity, "velocity3d");
}
bool SoundBufferGetMinDistance(const SoundBuffer* buffer, float* distance) {
  return Get3D(buffer, &SoundBuffer::minDistance, distance);
}
bool SoundBufferGetMaxDistance(const SoundBuffer* buffer, float* distance) {
  return Get3D(buffer, &SoundBuffer::maxDistance, distance);
}
bool SoundBufferGetPosition3D(const SoundBuffer* buffer, SoundVector* position) {
  return Get3D(buffer, &SoundBuffer::position, position);
}
bool SoundBufferGetVelocity3D(const SoundBuffer* buffer, SoundVector* velocity) {
  return Get3D(buffer, &SoundBuffer::velocity, velocity);
}

bool SoundListenerSetPosition(SoundDevice* device, const SoundVector& position) {
  return SetListenerVector(device, position, &Listener::position, "listener-position");
}
bool SoundListenerSetVelocity(SoundDevice* device, const SoundVector& velocity) {
  return SetListenerVector(device, velocity, &Listener::velocity, "listener-velocity");
}
bool SoundListenerSetOrientation(SoundDevice* device, const SoundVector& front,
                                 const SoundVector& top) {
  if (!device) return false;
  std::lock_guard<std::recursive_mutex> lock(device->mutex);
  Record(device, "listener-orientation %g %g %g %g %g %g", front.x, front.y, front.z, top.x, top.y,
         top.z);
  if (!Finite(front) || !Finite(top)) return false;
  // OpenAL builds the listener's basis from the cross product: it must not vanish.
  const double cx = double(front.y) * top.z - double(front.z) * top.y;
  const double cy = double(front.z) * top.x - double(front.x) * top.z;
  const double cz = double(front.x) * top.y - double(front.y) * top.x;
  // Front (0, 0, 1) and top (0, 1, 0) give (-1, 0, 0), of squared length 1. Parallel or zero
  // vectors give 0 and are refused. The inputs are not normalized, so very short ones fail too.
  if (cx * cx + cy * cy + cz * cz <= 1e-12) return false;
  device->listener.front = front;
  device->listener.top = top;
  return true;
}
bool SoundListenerSetDopplerFactor(SoundDevice* device, float factor) {
  return SetListenerFactor(device, factor, &Listener::doppler, "listener-doppler");
}
bool SoundListenerSetRolloffFactor(SoundDevice* device, float factor) {
  return SetListenerFactor(device, factor, &Listener::rolloff, "listener-rolloff");
}
bool SoundListenerGetPosition(const SoundDevice* device, SoundVector* position) {
  return device && Read(device, device->listener.position, position);
}
bool SoundListenerGetVelocity(const SoundDevice* device, SoundVector* velocity) {
  return device && Read(device, device->listener.velocity, velocity);
}
bool SoundListenerGetOrientation(const SoundDevice* device, SoundVector* front, SoundVector* top) {
  if (!device) return false;
  // One lock covers both reads, so front and top come from the same call.
  std::lock_guard<std::recursive_mutex> lock(device->mutex);
  if (front) *front = device->listener.front;
  if (top) *top = device->listener.top;
  return true;
}
bool SoundListenerGetDopplerFactor(const SoundDevice* device, float* factor) {
  return device && Read(device, device->listener.doppler, factor);
}
bool SoundListenerGetRolloffFactor(const SoundDevice* device, float* factor) {
  return device && Read(device, device->listener.rolloff, factor);
}

// ---- notifications --------------------------------------------------------------------------

bool SoundBufferSetNotifications(SoundBuffer* buffer, const SoundNotifyPoint* points,
                                 uint32_t count, SoundNotifyFn callback, void* user) {
  if (!buffer) return false;
  Guard g(buffer->device);
  Record(buffer->device, "notifications #%u %u", buffer->id, count);
  if (!HasControl(buffer, kSoundCtrlNotify) || count > kSoundMaxNotifications) return false;
  if (count > 0 && (!points || !callback)) return false;
  // Checked and sorted as a copy: a bad offset leaves the current notifications untouched.
  std::vector<SoundNotifyPoint> list(points, points + count);
  for (const SoundNotifyPoint& p : list) {
    if (p.offset != kSoundNotifyStop && p.offset >= buffer->data->bytes) return false;
  }
  // The stable sort keeps the caller's order for points at one offset, and they are queued in that
  // order.
  std::stable_sort(
      list.begin(), list.end(),
      [](const SoundNotifyPoint& a, const SoundNotifyPoint& b) { return a.offset < b.offset; });
  Advance(buffer);  // what was crossed before goes out under the old list
  buffer->points = std::move(list);
  // A count of 0 removes the notifications. Entries already queued still carry the old callback.
  buffer->notify = count > 0 ? callback : nullptr;
  buffer->user = user;
  return true;
}

// ---- test hook ------------------------------------------------------------------------------

void SoundDeviceHoldNotifications(SoundDevice* device, bool hold) {
  if (!device) return;
  std::lock_guard<std::recursive_mutex> lock(device->mutex);
  // Releasing the hold delivers nothing by itself; the next update, render or null-backend stop
  // sends what has gathered.
  device->holdNotifications = hold;
}

}  // namespace plat
