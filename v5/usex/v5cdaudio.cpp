// The CD audio player (CVxWCDAR) over an emulated drive: the disc is a folder of track files
// ("trackNN.wav" audio, "trackNN.dat" data, numbered from 01), the drive keeps a play range
// on the disc's timeline against a millisecond clock, and the audio of the range streams
// through a pumped ring (v5ring.h) at the player's level times the emulated CD line. A ticker
// of the player's own (200 ms) follows the focus and restarts a track that ended; it and the
// caller share the player under one lock.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/window.h"
#include "v5/core/v5text.h"
#include "v5/core/v5unknown.h"
#include "v5/core/v5winos.h"
#include "v5/usex/v5music.h"
#include "v5/usex/v5ring.h"
#include "v5/usex/v5wave.h"

namespace {

// The ring is pumped once per tick, so the 2000 ms ring holds ten ticks of audio and rides out a
// late tick.
constexpr uint32_t kTickMs = 200;
constexpr uint32_t kRingMs = 2000;
constexpr int32_t kMaxTracks = 99;
constexpr int32_t kReplayLimit = 100;  // the ticker's replay tries end at this track
constexpr uint32_t kDataSectorBytes = 2048;
constexpr uint32_t kDataSectorsPerSecond = 75;

// Lock order: a player's own lock_ may be held when this one is taken, as Setup and SetLine do, so
// code holding this one must not enter a player.
std::mutex gLock;  // hooks, line level, live players
V5CDAudioHooks gHooks;
uint32_t gLine = V5_CD_LINE_MAX;
class CVxWCDAR;
// Plain pointers that hold no reference. Setup adds the player as its last step and Teardown
// removes it as its first, so only fully built players are found here.
std::set<CVxWCDAR*> gLive;

// Returns a copy, so the caller works with one consistent set without holding the lock.
V5CDAudioHooks Hooks() {
  std::lock_guard<std::mutex> l(gLock);
  return gHooks;
}

// The buffer volume of a line level: its amplitude ratio in hundredths of a decibel.
int32_t VolumeOfLine(uint32_t line) {
  // The logarithm of zero is minus infinity, so a silent line takes the minimum directly.
  if (line == 0) return plat::kSoundVolumeMin;
  // A full line gives 0, half of it 2000 * log10(0.5) = -602, and a tenth of it -2000.
  const double db100 = 2000.0 * std::log10(static_cast<double>(line) / V5_CD_LINE_MAX);
  return std::max(plat::kSoundVolumeMin, static_cast<int32_t>(std::trunc(db100)));
}

struct Track {
  std::string path;
  bool audio = false;
  uint64_t dataOffset = 0;  // audio: file offset of the samples
  uint64_t frames = 0;      // on the disc's timeline (data tracks: their length at its rate)
  uint64_t start = 0;       // first frame on the disc
  // Length in milliseconds, capped at INT32_MAX because the player reports it as an int32_t.
  uint32_t ms = 0;
};

// The emulated drive: the disc, the mode, the play range, the position and the audio.
class Drive {
 public:
  // Playing becomes Stopped only when GetMode looks at the clock, so read the mode through GetMode
  // rather than from mode_.
  enum class Mode { Stopped, Playing, Open };

  // Reads the folder; V5_E_CDOPENFAILED without it. An empty folder is a disc of no tracks.
  V5Result Load(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      plat::LogWrite("CD audio: no disc folder \"" + folder + "\"");
      return V5_E_CDOPENFAILED;
    }
    tracks_.clear();
    bool haveFormat = false;
    // The first number with neither file ends the disc: with track01 and track03 present, only
    // track01 is on it. Where a number has both files, the .wav is taken.
    for (int32_t n = 1; n <= kMaxTracks; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "/track%02d", n);
      Track t;
      const std::string base = folder + name;
      if (stat((base + ".wav").c_str(), &st) == 0) {
        t.path = base + ".wav";
        // A refused .wav stays in the list as a data track, so the tracks after it keep their
        // numbers and the loop goes on.
        t.audio = ReadAudio(&t, &haveFormat);
        if (!t.audio) t.frames = 0;
      } else if (stat((base + ".dat").c_str(), &st) == 0) {
        t.path = base + ".dat";
      } else {
        break;
      }
      tracks_.push_back(t);
    }
    // A disc without a usable audio track still needs a rate to lay out its timeline and a format
    // for the ring.
    if (!haveFormat) format_ = {2, 44100, 16};
    // Data tracks (and audio tracks refused) last their sectors at 75 a second.
    uint64_t at = 0;
    // This needs a second pass: the rate comes from the first accepted audio track, which may
    // follow data tracks. A 5000-byte .dat at 44100 Hz takes 3 sectors, so 3 * 44100 / 75 = 1764
    // frames, or 40 ms. An empty or unreadable file still takes one sector.
    for (Track& t : tracks_) {
      if (!t.audio) {
        const uint64_t bytes =
            stat(t.path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        const uint64_t sectors =
            std::max<uint64_t>(1, (bytes + kDataSectorBytes - 1) / kDataSectorBytes);
        t.frames = sectors * format_.rate / kDataSectorsPerSecond;
      }
      t.start = at;
      t.ms = static_cast<uint32_t>(
          std::min<uint64_t>(t.frames * 1000 / format_.rate, static_cast<uint64_t>(INT32_MAX)));
      at += t.frames;
    }
    discFrames_ = at;
    mode_ = Mode::Stopped;
    position_ = 0;
    return 0;
  }

  int32_t Count() const { return static_cast<int32_t>(tracks_.size()); }
  // The index is not checked. Callers make sure the disc has tracks first, since CurrentTrack
  // answers 0 for an empty disc too.
  const Track& At(int32_t i) const { return tracks_[static_cast<size_t>(i)]; }
  uint32_t Rate() const { return format_.rate; }

  void SetClock(uint32_t (*now)(void*), void* user) {
    now_ = now;
    nowUser_ = user;
  }
  // Milliseconds from the hook's clock, or from the platform's when no hook is set. The value may
  // wrap; GetMode allows for that.
  uint32_t Now() const { return now_ ? now_(nowUser_) : plat::ClockMs(); }

  // Needs Load first, because the ring is opened in the format that Load settled on.
  V5Result OpenAudio(plat::SoundDevice* device) { return ring_.Open(device, format_, kRingMs); }
  void CloseAudio() {
    ring_.Close();
    CloseFile();
  }
  void SetLine(uint32_t line) { ring_.SetVolume(VolumeOfLine(line)); }

  // Brings the mode up to the clock: a range played to its end stops the drive there.
  Mode GetMode() {
    if (mode_ == Mode::Playing) {
      // The unsigned 32-bit difference stays right when the clock wraps: a start at 0xFFFFFF00 and
      // a reading of 0x100 give 512 ms.
      const uint64_t elapsed = static_cast<uint32_t>(Now() - startedAt_);
      // The position follows the clock and not the samples handed to the ring, which run ahead of
      // it. After 1500 ms at 44100 Hz it is 66150 frames past the start of the range.
      const uint64_t at = rangeFrom_ + elapsed * format_.rate / 1000;
      if (at >= rangeTo_) {
        position_ = rangeTo_;
        mode_ = Mode::Stopped;
        ring_.Stop();
      } else {
        position_ = at;
      }
    }
    return mode_;
  }

  uint64_t Position() {
    // Called for its effect on position_, which is otherwise as old as the last GetMode.
    GetMode();
    return position_;
  }

  // The track holding the position (the last one at the end of the disc).
  int32_t CurrentTrack() {
    const uint64_t at = Position();
    // Tracks lie end to end in order, so the first one that ends after the position holds it.
    for (int32_t i = 0; i < Count(); ++i) {
      if (at < At(i).start + At(i).frames) return i;
    }
    return std::max(0, Count() - 1);
  }

  // Plays from the start of a track (or on from the position, from < 0) to the start of a
  // track (or the end of the disc, to < 0).
  V5Result Play(int32_t from, int32_t to) {
    if (GetMode() == Mode::Open) return V5_E_CDDOOROPEN;
    // A to equal to Count() is let through and means the end of the disc, while a from must name a
    // real track.
    if (from >= Count() || to > Count()) return V5_E_FAIL;
    const uint64_t begin = from >= 0 ? At(from).start : position_;
    const uint64_t end = to >= 0 && to < Count() ? At(to).start : discFrames_;
    // Also refuses to play on from the very end of the disc, where nothing is left.
    if (begin >= end) return V5_E_FAIL;
    // Only the track at the beginning has to be audio. A data track further into the range plays
    // as silence, see Fill.
    const int32_t first = TrackAt(begin);
    if (first < 0 || !At(first).audio) return V5_E_FAIL;
    // A track file that went away (or changed) since the disc was read cannot play.
    std::FILE* probe = std::fopen(At(first).path.c_str(), "rb");
    if (!probe) return V5_E_FAIL;
    std::fclose(probe);
    // The range and read_ are set before the ring starts, because Fill works from them.
    rangeFrom_ = begin;
    rangeTo_ = end;
    position_ = begin;
    startedAt_ = Now();
    mode_ = Mode::Playing;
    read_ = begin;
    ring_.Start([this](uint8_t* out, uint32_t bytes) { Fill(out, bytes); });
    return 0;
  }

  void Stop() {
    // Brings position_ up to the present before the mode changes. Without it a stopped or paused
    // drive would go on from where its range began or was last looked at. An open door stays open.
    GetMode();
    if (mode_ == Mode::Playing) mode_ = Mode::Stopped;
    ring_.Stop();
  }

  V5Result Seek(uint64_t frame) {
    if (GetMode() == Mode::Open) return V5_E_CDDOOROPEN;
    Stop();
    // Set after Stop, which writes position_ itself. A frame past the disc becomes its end.
    position_ = std::min(frame, discFrames_);
    return 0;
  }

  void SetDoor(bool open) {
    Stop();
    mode_ = open ? Mode::Open : Mode::Stopped;
  }

  void Pump() {
    // GetMode comes first so that a range that has just run out stops the ring instead of being
    // fed again.
    if (GetMode() == Mode::Playing)
      ring_.Pump([this](uint8_t* out, uint32_t bytes) { Fill(out, bytes); });
  }

 private:
  // An audio track: its data and, for the first, the disc's format. A track in another
  // format than the first, or one the buffer cannot play, is reported and counts as data.
  bool ReadAudio(Track* t, bool* haveFormat) {
    V5WaveFile* file = nullptr;
    V5WaveFormat* format = nullptr;
    V5WaveChunk riff;
    V5WaveChunk data;
    bool ok = V5WaveOpenFile(t->path.c_str(), &file, &format, &riff) == 0 &&
              V5WaveStartDataRead(file, &data, riff) == 0;
    if (ok) {
      const bool playable = V5WaveIsPcm(*format) &&
                            (format->channels == 1 || format->channels == 2) &&
                            (format->bitsPerSample == 8 || format->bitsPerSample == 16) &&
                            format->blockAlign == format->channels * format->bitsPerSample / 8 &&
                            format->samplesPerSec >= plat::kSoundFrequencyMin &&
                            format->samplesPerSec <= plat::kSoundFrequencyMax;
      const plat::SoundFormat f{format->channels, format->samplesPerSec, format->bitsPerSample};
      // One ring plays the whole disc in one format, so the first accepted track decides it and
      // later ones must match in channels, rate and bits.
      ok = playable && (!*haveFormat || (f.channels == format_.channels && f.rate == format_.rate &&
                                         f.bits == format_.bits));
      if (ok) {
        if (!*haveFormat) format_ = f;
        *haveFormat = true;
        t->dataOffset = data.dataOffset;
        // A trailing part of a frame is dropped. With 16-bit stereo a block is 4 bytes, so 176400
        // bytes make 44100 frames.
        t->frames = data.size / format->blockAlign;
      }
    }
    if (!ok) plat::LogWrite("CD audio: not an audio track of this disc \"" + t->path + "\"");
    // Reached on success and failure alike. Playback does not use this file; Fill opens the path
    // again and seeks to dataOffset.
    V5WaveCloseReadFile(&file, &format);
    return ok;
  }

  // Unlike CurrentTrack this answers -1 at or past the end of the disc, which Play and Fill rely
  // on.
  int32_t TrackAt(uint64_t frame) const {
    for (int32_t i = 0; i < Count(); ++i) {
      if (frame < At(i).start + At(i).frames) return i;
    }
    return -1;
  }

  void CloseFile() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    fileTrack_ = -1;
  }

  // The range's samples from the read frame on; silence in data tracks and past the range.
  void Fill(uint8_t* out, uint32_t bytes) {
    const uint32_t align = plat::SoundBlockAlign(format_);
    // 8-bit PCM is unsigned with its middle at 0x80, while 16-bit PCM is signed around 0.
    const uint8_t silence = format_.bits == 8 ? 0x80 : 0;
    // Each pass writes at most the rest of one track, so a request can run from one file into the
    // next without a gap.
    while (bytes >= align) {
      const int32_t i = read_ < rangeTo_ ? TrackAt(read_) : -1;
      uint64_t frames = bytes / align;
      if (i < 0) {
        std::memset(out, silence, static_cast<size_t>(frames) * align);
        read_ += frames;
        break;
      }
      const Track& t = At(i);
      // With 400 frames wanted, read_ at 900 and both track and range ending at 1000, this pass
      // writes 100 frames and the next one fills the other 300 with silence.
      frames = std::min({frames, t.start + t.frames - read_, rangeTo_ - read_});
      const size_t n = static_cast<size_t>(frames) * align;
      size_t got = 0;
      if (t.audio) {
        // One file stays open between calls. fileTrack_ is set even if the open fails, so a
        // missing file gives silence and is not tried again on each pass.
        if (fileTrack_ != i) {
          CloseFile();
          file_ = std::fopen(t.path.c_str(), "rb");
          fileTrack_ = i;
        }
        const uint64_t at = t.dataOffset + (read_ - t.start) * align;
        if (file_ && fseeko(file_, static_cast<off_t>(at), SEEK_SET) == 0)
          got = std::fread(out, 1, n, file_);
      }
      // A short or failed read is filled up with silence and read_ still moves by the full count,
      // which keeps the samples in step with the timeline.
      std::memset(out + got, silence, n - got);
      out += n;
      bytes -= static_cast<uint32_t>(n);
      read_ += frames;
    }
    // Covers a remainder smaller than one frame, as well as what is left after the break above.
    if (bytes) std::memset(out, silence, bytes);
  }

  std::vector<Track> tracks_;
  plat::SoundFormat format_{2, 44100, 16};
  uint64_t discFrames_ = 0;
  Mode mode_ = Mode::Stopped;
  // In frames, and current only after GetMode.
  uint64_t position_ = 0;
  // The range runs from rangeFrom_ up to, but not including, rangeTo_.
  uint64_t rangeFrom_ = 0;
  uint64_t rangeTo_ = 0;
  uint32_t startedAt_ = 0;
  // The next frame Fill will deliver; it leads position_ by what the ring has buffered.
  uint64_t read_ = 0;
  std::FILE* file_ = nullptr;
  int32_t fileTrack_ = -1;
  uint32_t (*now_)(void*) = nullptr;
  void* nowUser_ = nullptr;
  V5MusicRing ring_;
};

// The player keeps its own flags above the drive's mode. playing_ stays set when the drive reaches
// the end of its range, which is how Tick tells an ended track from one that was stopped or
// paused. Methods ending in Locked expect lock_ to be held.
class CVxWCDAR final : public V5RefCounted<CVxWCDAR, V5Face<IVxCDAudio, IID_IVxCDAudio>> {
 public:
  explicit CVxWCDAR(bool closed = false) : closed_(closed) {}

  // A failed creation gives back what it took (only the destructor runs after it).
  V5Result Init() {
    // A closed player is created successfully but sets nothing up, so Ready() stays false and the
    // playback calls answer V5_S_CDNOTOPEN.
    if (closed_) return 0;
    const V5Result r = Setup();
    // Teardown undoes only what the flags and pointers say was done, so it fits a Setup that
    // stopped at any step.
    if (r < 0) Teardown();
    return r;
  }
  void OnLastRelease() { Teardown(); }

  V5Result Setup() {
    V5Result r = V5OSAcquire();
    if (r < 0) return r;
    sharedOs_ = true;
    r = V5WinOSAcquire();
    if (r < 0) return r;
    shared_ = true;
    std::lock_guard<std::recursive_mutex> l(lock_);
    IVxWin32* shared = V5WinOSGet();
    host_ = shared ? shared->GetWindow() : nullptr;
    const V5CDAudioHooks hooks = Hooks();
    drive_.SetClock(hooks.now, hooks.user);
    r = OpenDrive(hooks);
    if (r < 0) return r;
    opened_ = true;
    paused_ = false;
    // Fails with V5_E_CDBADTRACK on a disc of no tracks, so no open player exists for an empty
    // folder. A data track in first place is accepted.
    r = SelectTrackLocked(0);
    if (r < 0) {
      opened_ = false;
      return r;
    }
    r = V5CreateInstance(CLSID_VxWinOS, nullptr, 0, IID_IVxWin32,
                         reinterpret_cast<void**>(&window_));
    if (r < 0) {
      window_ = nullptr;
      return r;
    }
    // With manualTicker no ticker runs and steps come through V5CDAudioTick. timer_ is set all the
    // same, since Ready() asks for it.
    if (!hooks.manualTicker) {
      if (!ticker_.Start(kTickMs, [this] { Tick(); })) return V5_E_FAIL;
    }
    timer_ = true;
    foreground_ = plat::WindowIsForeground(host_);
    if (foreground_) {
      // The line is shared beyond this player, so the level found is kept and put back on focus
      // loss or teardown. A volume of 0.5 over a saved 1000 sets 500.
      saved_ = V5CDAudioGetLineLevel();
      SetLine(static_cast<uint32_t>(volume_ * saved_));
    }
    std::lock_guard<std::mutex> g(gLock);
    gLive.insert(this);
    return 0;
  }

  void Teardown() {
    {
      std::lock_guard<std::mutex> g(gLock);
      gLive.erase(this);
    }
    // Stopped before lock_ is taken, because a tick in progress needs that lock to finish.
    ticker_.Stop();
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (window_) window_->Release();
    window_ = nullptr;
    // Only a foreground player has its own level on the line; on focus loss Tick has already put
    // the old one back. Without timer_ no level was saved yet.
    if (timer_ && foreground_) SetLine(saved_);
    if (opened_) StopLocked();
    drive_.CloseAudio();
    opened_ = false;
    timer_ = false;
    if (shared_) V5WinOSRelease();
    if (sharedOs_) V5OSRelease();
    shared_ = false;
    sharedOs_ = false;
  }

  // Nothing to do here, as the drive is opened when the player is created.
  V5Result Open(IUnknown*) override { return 0; }

  V5Result Play(uint32_t flags) override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!Ready()) return V5_S_CDNOTOPEN;
    return PlayLocked(flags);
  }

  // Pause on a paused player does nothing, and only Play resumes (see docs/behaviour.md): the
  // game pauses on its menu and on deactivation while the ticker pauses on focus loss, and a
  // toggle would resume (and in the background restart) the track.
  V5Result Pause() override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!Ready()) return V5_S_CDNOTOPEN;
    return PauseLocked();
  }

  V5Result Stop() override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!Ready()) return V5_S_CDNOTOPEN;
    return StopLocked();
  }

  V5Result Eject() override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!Ready()) return V5_S_CDNOTOPEN;
    // Cleared so that the ticker does not take the stopped drive for an ended track. After the
    // door closes, Play begins at the start of current_.
    playing_ = false;
    paused_ = false;
    const bool open = drive_.GetMode() == Drive::Mode::Open;
    drive_.SetDoor(!open);
    return 0;
  }

  int32_t GetTrackCount() override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    return Ready() ? drive_.Count() : 0;
  }

  V5Result SelectTrack(int32_t track) override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!Ready()) return V5_S_CDNOTOPEN;
    return SelectTrackLocked(track);
  }

  int32_t GetCurrentTrack() override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    // 0 is also the number of the first track, so the result alone does not tell an open door from
    // track 0.
    if (!Ready() || drive_.GetMode() == Drive::Mode::Open) return 0;
    return drive_.CurrentTrack();
  }

  V5Result GetStatus(uint32_t* flags) override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!Ready()) return V5_S_CDNOTOPEN;
    return StatusLocked(flags);
  }

  int32_t GetTrackLength() override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!Ready()) return 0;
    return TrackLengthLocked();
  }

  V5Result Seek(int32_t ms) override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!Ready()) return V5_S_CDNOTOPEN;
    return SeekLocked(ms);
  }

  int32_t GetPosition() override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!Ready() || drive_.GetMode() == Drive::Mode::Open || drive_.Count() == 0) return 0;
    const Track& t = drive_.At(drive_.CurrentTrack());
    const uint64_t in = drive_.Position() - std::min(drive_.Position(), t.start);
    // CurrentTrack and Position each read the clock, so playback may cross into the next track
    // between them; the cap keeps the answer within this track.
    return static_cast<int32_t>(std::min<uint64_t>(in * 1000 / drive_.Rate(), t.ms));
  }

  V5Result SetVolume(float level) override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(level >= 0.0f && level <= 1.0f)) return V5_E_FAIL;
    volume_ = level;
    // In the background only the number is kept; Tick applies it when the focus returns.
    if (Ready() && foreground_) SetLine(static_cast<uint32_t>(level * saved_));
    return 0;
  }

  float GetVolume() override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    return volume_;
  }

  // One ticker step: focus changes, then the end of the range.
  V5Result Tick() {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!Ready()) return V5_S_CDNOTOPEN;
    const bool foreground = plat::WindowIsForeground(host_);
    if (foreground != foreground_) {
      if (!foreground) {
        SetLine(saved_);
        resume_ = false;
        uint32_t flags = 0;
        if (StatusLocked(&flags) >= 0 && (flags & V5_MUSIC_STATUS_PLAYING)) {
          PauseLocked();
          // Set after PauseLocked, which clears it.
          resume_ = true;
        }
        foreground_ = false;
      } else {
        // Must be set before PlayLocked, which only notes the request while foreground_ is false.
        // As the player is paused, playback goes on from where it was.
        foreground_ = true;
        saved_ = V5CDAudioGetLineLevel();
        SetLine(static_cast<uint32_t>(volume_ * saved_));
        if (resume_) PlayLocked(lastFlags_);
      }
    }
    // The only place the ring is refilled during playback, so the audio depends on regular ticks.
    drive_.Pump();
    if (!playing_) return 0;
    const Drive::Mode mode = drive_.GetMode();
    if (mode == Drive::Mode::Open) {
      StopLocked();
      return 0;
    }
    if (mode == Drive::Mode::Stopped) {
      // The track (with bit 1 the disc) has ended.
      if (lastFlags_ & V5_MUSIC_PLAY_TO_END) current_ = 0;
      V5Result r = PlayLocked(lastFlags_);
      // Each failed try moves on one track. Play fails for every number past the last track, so
      // the limit is what ends the loop there.
      while (r < 0 && r != V5_E_CDDATATRACK && current_ < kReplayLimit) {
        ++current_;
        r = PlayLocked(lastFlags_);
      }
    }
    return 0;
  }

 private:
  bool Ready() const { return opened_ && timer_; }

  V5Result OpenDrive(const V5CDAudioHooks& hooks) {
    std::string folder;
    // The environment variable wins over the program folder's cdaudio; an empty value counts as
    // unset.
    if (const char* configured = std::getenv("BRX2_CDAUDIO"); configured && *configured) {
      folder = configured;
    } else {
      char app[V5_WINOS_FOLDER_SIZE];
      IVxOS* os = V5OSGet();
      if (!os || os->GetApplicationFolder(app, sizeof app) < 0) return V5_E_CDOPENFAILED;
      char native[V5_WINOS_FOLDER_SIZE];
      if (V5PathToNative((std::string(app) + "cdaudio").c_str(), native, sizeof native) < 0 ||
          !native[0] || native[1] == ':')
        return V5_E_CDOPENFAILED;
      V5StrReplaceChar(native, '\\', '/');
      folder = native;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    V5Result r = drive_.Load(folder);
    if (r < 0) return r;
    // A disc without tracks has nothing to play, so no ring is opened for it.
    if (drive_.Count() > 0 && drive_.OpenAudio(hooks.device) < 0) return V5_E_CDOPENFAILED;
    drive_.SetLine(V5CDAudioGetLineLevel());
    return 0;
  }

  void SetLine(uint32_t line) {
    // Both are needed: the shared level is what others read, and the drive's is what is heard.
    V5CDAudioSetLineLevel(line);
    drive_.SetLine(std::min(line, V5_CD_LINE_MAX));
  }

  V5Result StatusLocked(uint32_t* flags) {
    // Starts from the flags of the last play, so SelectTrackLocked and SeekLocked can restart with
    // them. The flags are written on the error paths too, and callers read them after
    // V5_E_CDDATATRACK.
    uint32_t out = statusBits_;
    const Drive::Mode mode = drive_.GetMode();
    if (mode == Drive::Mode::Open) {
      if (flags) *flags = out;
      return V5_E_CDDOOROPEN;
    }
    out |= mode == Drive::Mode::Playing ? V5_MUSIC_STATUS_PLAYING
           : paused_                    ? V5_MUSIC_STATUS_PAUSED
                                        : V5_MUSIC_STATUS_STOPPED;
    if (flags) *flags = out;
    if (drive_.Count() == 0) return V5_E_CDNOTREADY;
    return drive_.At(drive_.CurrentTrack()).audio ? 0 : V5_E_CDDATATRACK;
  }

  V5Result PlayLocked(uint32_t flags) {
    // Kept before statusBits_ is overwritten, because the choice of current_ below depends on how
    // the running play was started.
    const uint32_t previous = statusBits_;
    lastFlags_ = flags;
    // In the background the request is only remembered; Tick carries it out with lastFlags_ when
    // the focus returns.
    if (!foreground_) {
      resume_ = true;
      return 0;
    }
    uint32_t status = 0;
    V5Result r = StatusLocked(&status);
    if (r < 0) return r;
    statusBits_ = flags & (V5_MUSIC_PLAY_REPEAT | V5_MUSIC_PLAY_TO_END);
    const bool devicePlaying = (status & V5_MUSIC_STATUS_PLAYING) != 0;
    // A play to the end may have moved past current_, so the drive is asked. A new single-track
    // play also takes the track now sounding.
    if (devicePlaying && ((previous & V5_MUSIC_PLAY_TO_END) || !(flags & V5_MUSIC_PLAY_TO_END)))
      current_ = drive_.CurrentTrack();
    // A playing or paused drive goes on from its position (-1); a stopped one begins at the start
    // of current_.
    const int32_t from = !devicePlaying && !paused_ ? current_ : -1;
    // On a disc of 5 tracks, current_ 2 ends at the start of track 3, and current_ 4 or a play to
    // the end runs to the end of the disc (-1).
    const int32_t to =
        !(flags & V5_MUSIC_PLAY_TO_END) && current_ + 1 < drive_.Count() ? current_ + 1 : -1;
    r = drive_.Play(from, to);
    if (r < 0) return V5_E_FAIL;
    paused_ = false;
    playing_ = true;
    return 0;
  }

  V5Result PauseLocked() {
    if (paused_) return 0;
    resume_ = false;  // a play asked for in the background is called off
    uint32_t status = 0;
    const V5Result r = StatusLocked(&status);
    if (r < 0 && r != V5_E_CDDATATRACK) return r;
    if (status & V5_MUSIC_STATUS_PLAYING) {
      drive_.Stop();
      // Otherwise the next tick would see a stopped drive and start the track again.
      playing_ = false;
      paused_ = true;
    }
    return 0;
  }

  V5Result StopLocked() {
    playing_ = false;
    drive_.Stop();
    // The drive keeps its position, but with paused_ cleared the next Play starts at the beginning
    // of current_.
    paused_ = false;
    resume_ = false;
    return 0;
  }

  V5Result SelectTrackLocked(int32_t track) {
    // The unsigned comparison refuses negative numbers as well, since -1 becomes 4294967295.
    if (static_cast<uint32_t>(track) >= static_cast<uint32_t>(drive_.Count()))
      return V5_E_CDBADTRACK;
    uint32_t status = 0;
    // Read before the seek, which stops the drive; afterwards it could not be told that playback
    // has to be resumed.
    V5Result r = StatusLocked(&status);
    if (r < 0 && r != V5_E_CDDATATRACK) return r;
    if (drive_.Seek(drive_.At(track).start) < 0) return V5_E_FAIL;
    current_ = track;
    if (status & V5_MUSIC_STATUS_PLAYING) {
      r = PlayLocked(status & (V5_MUSIC_PLAY_REPEAT | V5_MUSIC_PLAY_TO_END));
      if (r < 0) return r;
    }
    return 0;
  }

  int32_t TrackLengthLocked() {
    if (drive_.GetMode() == Drive::Mode::Open || drive_.Count() == 0) return 0;
    return static_cast<int32_t>(drive_.At(drive_.CurrentTrack()).ms);
  }

  V5Result SeekLocked(int32_t ms) {
    uint32_t status = 0;
    V5Result r = StatusLocked(&status);
    if (r < 0) return r;
    StopLocked();
    // A single track that ended leaves the position at the start of the next one. After track 0
    // the drive reports track 1, so the seek first returns to track 0. In a play to the end, the
    // track under the position counts.
    if (!(status & V5_MUSIC_PLAY_TO_END) && drive_.CurrentTrack() != current_) {
      r = SelectTrackLocked(current_);
      if (r < 0) return r;
    }
    const int32_t track = drive_.CurrentTrack();
    if (static_cast<uint32_t>(ms) >= static_cast<uint32_t>(TrackLengthLocked()))
      return V5_E_CDBADPOSITION;
    // At 44100 Hz, 1 ms is 44.1 frames: 45 frames read back as 1 ms, while 44 would read back as
    // 0.
    const Track& t = drive_.At(track);
    // Rounded up, so the position reads back as the milliseconds asked for.
    if (drive_.Seek(t.start + (static_cast<uint64_t>(ms) * drive_.Rate() + 999) / 1000) < 0)
      return V5_E_FAIL;
    // Makes PlayLocked go on from the position just set instead of the track's start. If nothing
    // was playing, the player is left paused there and the next Play continues from it.
    paused_ = true;
    if (status & V5_MUSIC_STATUS_PLAYING) {
      r = PlayLocked(status & (V5_MUSIC_PLAY_REPEAT | V5_MUSIC_PLAY_TO_END));
      if (r < 0) return r;
    }
    return 0;
  }

  const bool closed_;
  std::recursive_mutex lock_;
  Drive drive_;
  bool shared_ = false;
  bool sharedOs_ = false;
  void* host_ = nullptr;
  IVxWin32* window_ = nullptr;
  bool opened_ = false;
  bool timer_ = false;
  bool foreground_ = false;
  // A play is to be started when the focus returns.
  bool resume_ = false;
  bool paused_ = false;
  bool playing_ = false;
  uint32_t lastFlags_ = 0;
  uint32_t statusBits_ = 0;
  int32_t current_ = 0;
  uint32_t saved_ = V5_CD_LINE_MAX;
  float volume_ = 1.0f;
  V5MusicTicker ticker_;
};

const V5ClassEntry kCDAudioClasses[] = {
    {&CLSID_VxWCDAR, 0, nullptr, 0, nullptr, V5Create<CVxWCDAR>, "Vexa - CD audio player",
     "Vexa.WindowsCDAudioRedbook.5.1", "Vexa.WindowsCDAudioRedbook", nullptr},
};

}  // namespace

uint32_t V5CDAudioGetLineLevel() {
  std::lock_guard<std::mutex> l(gLock);
  return gLine;
}

void V5CDAudioSetLineLevel(uint32_t level) {
  std::lock_guard<std::mutex> l(gLock);
  // Changes only the shared number. A player's ring follows at that player's next SetLine.
  gLine = std::min(level, V5_CD_LINE_MAX);
}

void V5CDAudioSetHooks(const V5CDAudioHooks* hooks) {
  std::lock_guard<std::mutex> l(gLock);
  // Null restores the defaults. A player copies the hooks during its Setup, so a change reaches
  // only players created later.
  gHooks = hooks ? *hooks : V5CDAudioHooks{};
}

V5Result V5CDAudioTick(IVxCDAudio* player) {
  CVxWCDAR* cd = nullptr;
  {
    std::lock_guard<std::mutex> l(gLock);
    // The pointer is only compared, so one that is not a live player's gives V5_E_FAIL without
    // being used.
    for (CVxWCDAR* p : gLive) {
      if (static_cast<IVxCDAudio*>(p) == player) cd = p;
    }
  }
  // Called after gLock is released, because Tick may set the line level, which takes gLock again,
  // and std::mutex cannot be locked twice by one thread.
  return cd ? cd->Tick() : V5_E_FAIL;
}

V5Result V5CDAudioCreateClosed(IVxCDAudio** out) {
  if (!out) return V5_E_FAIL;
  CVxWCDAR* player = nullptr;
  V5Result r = V5CreateComponent(nullptr, &player, true);
  *out = player;
  return r;
}

V5Result V5CDAudioGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kCDAudioClasses, classId, iid, out);
}

V5Result V5RegisterWindowsCDAudio(IVxCOM* registry) {
  return V5RegisterClassTable(kCDAudioClasses, V5CDAudioGetClassObject, registry);
}
