// The music players' interface (IVxCDAudio), shared by the music list (CVxMetaMusic, which
// reads "music.ini" and makes each track's player) and the players behind it, with the class
// ids of the four music classes and the registration of the units built here. A sound output
// object (IVxSoundOutput) hands a player a device to play on instead of its own; tests pass a
// loopback device this way.
#pragma once
#include <cstdint>

#include "platform/sound.h"
#include "v5/core/v5com.h"

inline constexpr V5GUID IID_IVxCDAudio = V5GuidLiteral("{EF8E5480-B488-11D2-AC17-080009D7B15C}");
// Class ids that were never published are the version-5 UUID of their name in the OID
// namespace, as in v5ids.h.
inline constexpr V5GUID CLSID_VxMetaMusic = V5GuidLiteral("{FC1B18FE-128B-5D7A-9F61-EDC28311BF78}");
inline constexpr V5GUID CLSID_VxWin32StreamedMusic =
    V5GuidLiteral("{57D4555C-D78B-5159-89D3-7F27909D5F39}");
inline constexpr V5GUID CLSID_VxWCDAR = V5GuidLiteral("{60B2BCC1-119A-5BA6-9E4F-ED4B008C0F96}");
inline constexpr V5GUID CLSID_VxWin32DX7DMusic =
    V5GuidLiteral("{75B0298A-31F4-5B7E-8750-113D7A4C0098}");
inline constexpr V5GUID IID_IVxSoundOutput =
    V5GuidLiteral("{1624E18E-0C78-54B7-A74E-82C2DF22F4BF}");

// Play flags and status flags.
constexpr uint32_t V5_MUSIC_PLAY_REPEAT = 1;
constexpr uint32_t V5_MUSIC_PLAY_TO_END = 2;  // CD only: on to the end of the disc
constexpr uint32_t V5_MUSIC_STATUS_PLAYING = 4;
constexpr uint32_t V5_MUSIC_STATUS_PAUSED = 8;
constexpr uint32_t V5_MUSIC_STATUS_STOPPED = 16;

// The last track "music.ini" may number, and the limits of its values (characters).
constexpr int32_t V5_MUSIC_MAX_TRACKS = 999;
constexpr uint32_t V5_MUSIC_TYPE_MAX = 19;
constexpr uint32_t V5_MUSIC_FILENAME_MAX = 259;
constexpr uint32_t V5_MUSIC_TRACK_MAX = 9;
constexpr uint32_t V5_MUSIC_NUMBER_MAX = 19;

struct IVxCDAudio : IUnknown {
  virtual V5Result Open(IUnknown* bag) = 0;  // an IVxObjHash, or null
  virtual V5Result Play(uint32_t flags) = 0;
  virtual V5Result Pause() = 0;
  virtual V5Result Stop() = 0;
  virtual V5Result Eject() = 0;
  virtual int32_t GetTrackCount() = 0;
  virtual V5Result SelectTrack(int32_t track) = 0;
  virtual int32_t GetCurrentTrack() = 0;
  virtual V5Result GetStatus(uint32_t* flags) = 0;
  virtual int32_t GetTrackLength() = 0;          // milliseconds
  virtual V5Result Seek(int32_t milliseconds) = 0;
  virtual int32_t GetPosition() = 0;             // milliseconds
  virtual V5Result SetVolume(float level) = 0;   // 0.0 silent to 1.0 full
  virtual float GetVolume() = 0;

 protected:
  ~IVxCDAudio() = default;
};

struct IVxSoundOutput : IUnknown {
  virtual plat::SoundDevice* GetDevice() = 0;

 protected:
  ~IVxSoundOutput() = default;
};

// An object over a device the caller keeps open for the object's life (count 1).
V5Result V5SoundOutputCreate(plat::SoundDevice* device, IVxSoundOutput** out);

// The buffer volume of a level in hundredths of a decibel: -(10^((1 - level) x 2)) x 100,
// truncated toward zero. False for a level below 0 (or not a number).
bool V5MusicVolumeFromLevel(float level, int32_t* volume);

// Units "MetaMusic" and "Win32StreamedMusic".
V5Result V5RegisterMetaMusic(IVxCOM* registry);
V5Result V5MetaMusicGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterWin32StreamedMusic(IVxCOM* registry);
V5Result V5StreamedMusicGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);

// Test hooks of the streamed player's refill thread: woken runs after the thread took a
// segment event and before it takes the player's lock; refilled after each segment it wrote
// (with the segment's offset). Null hooks or a null record turn them off.
struct V5StreamedMusicHooks {
  void (*woken)(void* user) = nullptr;
  void (*refilled)(void* user, uint32_t offset) = nullptr;
  void* user = nullptr;
};
void V5StreamedMusicSetHooks(const V5StreamedMusicHooks* hooks);
