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
  virtual int32_t GetTrackLength() = 0;  // milliseconds
  virtual V5Result Seek(int32_t milliseconds) = 0;
  virtual int32_t GetPosition() = 0;            // milliseconds
  virtual V5Result SetVolume(float level) = 0;  // 0.0 silent to 1.0 full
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

// Units "MetaMusic", "Win32StreamedMusic", "WindowsCDAudioRedbook" and "Win32DX7DMusic".
V5Result V5RegisterMetaMusic(IVxCOM* registry);
V5Result V5MetaMusicGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterWin32StreamedMusic(IVxCOM* registry);
V5Result V5StreamedMusicGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterWindowsCDAudio(IVxCOM* registry);
V5Result V5CDAudioGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterWin32DX7DMusic(IVxCOM* registry);
V5Result V5DMusicGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);

// Results of the CD player. The "disc" is a folder of track files: "trackNN.wav" audio
// tracks and "trackNN.dat" data tracks numbered from 01 without a gap, in "cdaudio/" of the
// application folder or the system path in the environment variable BRX2_CDAUDIO.
inline constexpr V5Result V5_S_CDNOTOPEN = 0x002D0001;  // success class: nothing was done
inline constexpr V5Result V5_E_CDOPENFAILED = static_cast<V5Result>(0x802D0002u);
inline constexpr V5Result V5_E_CDHARDWARE = static_cast<V5Result>(0x802D0003u);
inline constexpr V5Result V5_E_CDBADTRACK = static_cast<V5Result>(0x802D0004u);
inline constexpr V5Result V5_E_CDBADPOSITION = static_cast<V5Result>(0x802D0005u);
inline constexpr V5Result V5_E_CDINUSE = static_cast<V5Result>(0x802D0006u);
inline constexpr V5Result V5_E_CDDOOROPEN = static_cast<V5Result>(0x802D0007u);
inline constexpr V5Result V5_E_CDDATATRACK = static_cast<V5Result>(0x802D0008u);
inline constexpr V5Result V5_E_CDNOTREADY = static_cast<V5Result>(0x802D0009u);

// The emulated CD line of the mixer (0 to 65535, 65535 at load): tracks play at the player's
// level times this line; the player saves and restores it as the game gains and loses focus.
constexpr uint32_t V5_CD_LINE_MAX = 65535;
uint32_t V5CDAudioGetLineLevel();
void V5CDAudioSetLineLevel(uint32_t level);

// Test hooks of the CD players created from now on: the clock of the drive (milliseconds;
// null: the platform clock), the sound device to play on (null: a device of its own), and a
// manual ticker (no thread: the test calls V5CDAudioTick). Null turns them off.
struct V5CDAudioHooks {
  uint32_t (*now)(void* user) = nullptr;
  void* user = nullptr;
  plat::SoundDevice* device = nullptr;
  bool manualTicker = false;
};
void V5CDAudioSetHooks(const V5CDAudioHooks* hooks);
// One tick of a live CD player (what its ticker does every 200 ms); V5_E_FAIL for anything
// else.
V5Result V5CDAudioTick(IVxCDAudio* player);
// A CD player whose drive was never opened (every operation answers V5_S_CDNOTOPEN).
V5Result V5CDAudioCreateClosed(IVxCDAudio** out);

// Results of the MIDI player (standing in for DirectMusic): a file that is not a standard
// MIDI file (a DirectMusic segment among them), a damaged MIDI file, a file that cannot be read.
inline constexpr V5Result V5_E_DMNOTMIDI = static_cast<V5Result>(0x802E0001u);
inline constexpr V5Result V5_E_DMBADMIDI = static_cast<V5Result>(0x802E0002u);
inline constexpr V5Result V5_E_DMNOFILE = static_cast<V5Result>(0x802E0003u);

// The reverb a MIDI player applied at its open, as FluidSynth takes it.
struct V5MusicReverb {
  bool on = false;
  double roomSize = 0.0;
  double damping = 0.0;
  double level = 0.0;
};
// Test hooks of the MIDI players created from now on: the sound device (null: their own),
// a manual ticker (the test calls V5DMusicTick), and the sound font (null: BRX2_SOUNDFONT,
// else the TimGM6mb font of the system).
struct V5DMusicHooks {
  plat::SoundDevice* device = nullptr;
  bool manualTicker = false;
  const char* soundFont = nullptr;
};
void V5DMusicSetHooks(const V5DMusicHooks* hooks);
V5Result V5DMusicTick(IVxCDAudio* player);
// What a live MIDI player holds: its reverb, its pause time and song position (frames of the
// song heard), the repeats left.
struct V5DMusicState {
  V5MusicReverb reverb;
  int64_t pauseFrames = -1;
  uint64_t songFrames = 0;
  uint32_t repeatsLeft = 0;
  bool playing = false;
};
V5Result V5DMusicGetState(IVxCDAudio* player, V5DMusicState* out);

// Test hooks of the streamed player's refill thread: woken runs after the thread took a
// segment event and before it takes the player's lock; refilled after each segment it wrote
// (with the segment's offset). Null hooks or a null record turn them off.
struct V5StreamedMusicHooks {
  void (*woken)(void* user) = nullptr;
  void (*refilled)(void* user, uint32_t offset) = nullptr;
  void* user = nullptr;
};
void V5StreamedMusicSetHooks(const V5StreamedMusicHooks* hooks);
