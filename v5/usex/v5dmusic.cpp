// The DirectMusic player (CVxWin32DX7DMusic) over standard MIDI files: the song (v5midi.h)
// is sequenced frame by frame into a FluidSynth synthesizer with a General MIDI sound font,
// whose output fills a pumped ring (v5ring.h). A ticker of the player's own pumps it; it and
// the caller share the player under one lock. DirectMusic segment files cannot be played.
#include <fluidsynth.h>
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

#include "platform/log.h"
#include "v5/core/v5objhash.h"
#include "v5/core/v5text.h"
#include "v5/core/v5unknown.h"
#include "v5/core/v5winos.h"
#include "v5/usex/v5midi.h"
#include "v5/usex/v5music.h"
#include "v5/usex/v5ring.h"

namespace {

// The synthesizer and the ring's format both take this rate, and FrameOf turns song time into
// frames with it, so the three must stay the same number. Half a second of song is 22050 frames.
constexpr uint32_t kRate = 44100;
constexpr uint32_t kRingMs = 2000;
constexpr uint32_t kTickMs = 100;
// A repeated play is finite: the first pass plus 200 returns to the start, 201 passes in all.
constexpr uint32_t kRepeats = 200;
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Guards the hooks, the font copy and the set of live players. It is separate from a player's
// lock_, and the code here lets go of it before taking that one, so the two are never held
// together.
std::mutex gLock;
V5DMusicHooks gHooks;
std::string gSoundFont;  // the hooks' copy
class CVxWin32DX7DMusic;
std::set<CVxWin32DX7DMusic*> gLive;

void Report(const std::string& what) { plat::LogWrite("MIDI music: " + what); }

// FluidSynth's own messages: its errors and warnings go to the log, the rest nowhere.
void FluidLog(int level, const char* message, void*) {
  if (level <= FLUID_WARN && message) Report(message);
}

// The reverb of the bag's values: DirectMusic's waves reverb has an input gain and a mix in
// decibels (-96 to 0), a time in milliseconds (0.001 to 3000) and a high-frequency time ratio
// (0.001 to 0.999). FluidSynth's level is the amplitude of gain plus mix, its room size the
// time over 3 s, and its damping the part of the highs that dies sooner.
V5MusicReverb ReverbOf(bool on, float inGain, float mix, float time, float ratio) {
  V5MusicReverb r;
  r.on = on;
  // A value that is not finite falls to the low end of its range, so a broken number in the bag
  // cannot reach the synthesizer.
  const auto clamp = [](float v, float lo, float hi) {
    return std::isfinite(v) ? std::clamp(static_cast<double>(v), double(lo), double(hi)) : lo;
  };
  // Decibels add where amplitudes multiply, so both gains go into one exponent. A gain of 0 with a
  // mix of -6 gives 10^(-0.3), about 0.5.
  r.level = std::pow(10.0, (clamp(inGain, -96.0f, 0.0f) + clamp(mix, -96.0f, 0.0f)) / 20.0);
  r.roomSize = clamp(time, 0.001f, 3000.0f) / 3000.0;
  r.damping = 1.0 - clamp(ratio, 0.001f, 0.999f);
  return r;
}

class CVxWin32DX7DMusic final
    : public V5RefCounted<CVxWin32DX7DMusic, V5Face<IVxCDAudio, IID_IVxCDAudio>> {
 public:
  // Setup may fail halfway with some members made. Teardown tests each pointer before it frees it
  // and nulls it after, so it suits a half-built player as well as a full one.
  V5Result Init() {
    const V5Result r = Setup();
    if (r < 0) Teardown();
    return r;
  }
  void OnLastRelease() { Teardown(); }

  // Returns 1 when this call opened the song and 0 when a song was open already, in which case the
  // new bag is ignored. Callers must test for a negative result, not for nonzero.
  V5Result Open(IUnknown* bag) override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (opened_) return 0;
    IVxObjHash* hash = nullptr;
    if (!bag || bag->QueryInterface(IID_IVxObjHash, reinterpret_cast<void**>(&hash)) < 0)
      return V5_E_FAIL;
    const V5Result r = OpenWith(hash);
    hash->Release();
    if (r < 0) return r;
    opened_ = true;
    return 1;
  }

  V5Result Play(uint32_t flags) override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!opened_) return V5_E_FAIL;
    // A pause place is used once: Play starts from it and then clears it. With no pause the song
    // starts at frame 0, even if it is playing now.
    const uint64_t start = pause_ >= 0 ? static_cast<uint64_t>(pause_) : 0;
    repeats_ = (flags & V5_MUSIC_PLAY_REPEAT) ? kRepeats : 0;
    // Render counts repeats_ down as it works ahead of the listener, while playRepeats_ keeps the
    // full number so that Heard can tell which pass is being heard. A resumed play gets the full
    // number again.
    playRepeats_ = repeats_;
    // Must come before the ring starts, since the fill handed to the ring reads the event index
    // and frame counters set here. The unsigned argument picks the private Seek, not the
    // interface's Seek that refuses.
    Seek(start);
    pause_ = -1;
    return ring_.Start([this](uint8_t* out, uint32_t bytes) { Render(out, bytes); }) ? 0
                                                                                     : V5_E_FAIL;
  }

  V5Result Pause() override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!opened_) return V5_E_FAIL;
    // A player already paused keeps its place: nothing plays, so nothing was heard since.
    if (pause_ >= 0 && !ring_.IsPlaying()) return 0;
    // Read before StopAll, which zeroes the counters that Heard works from. What still waits in
    // the ring is not counted, so the resumed song repeats nothing and skips nothing the listener
    // missed.
    pause_ = static_cast<int64_t>(Heard(nullptr));
    StopAll();
    return 0;
  }

  V5Result Stop() override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!opened_) return V5_E_FAIL;
    // Forgetting the pause place makes the next Play begin at the start, which is the difference
    // from Pause.
    pause_ = -1;
    StopAll();
    return 0;
  }

  V5Result Eject() override { return Stop(); }
  int32_t GetTrackCount() override { return 1; }
  V5Result SelectTrack(int32_t track) override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    pause_ = -1;
    return track == 0 ? 0 : V5_E_FAIL;
  }
  int32_t GetCurrentTrack() override { return 0; }
  V5Result GetStatus(uint32_t*) override { return V5_E_FAIL; }
  int32_t GetTrackLength() override { return 0; }
  V5Result Seek(int32_t) override { return V5_E_FAIL; }
  int32_t GetPosition() override { return 0; }

  // Works before Open: the ring keeps the volume for its buffer.
  V5Result SetVolume(float level) override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    int32_t volume = 0;
    if (!V5MusicVolumeFromLevel(level, &volume)) return V5_E_FAIL;
    volume_ = level;
    // volume_ keeps the level as given while the ring gets the converted value, raised to the
    // platform's minimum if it lies below. A refused level changes neither.
    ring_.SetVolume(std::max(volume, plat::kSoundVolumeMin));
    return 0;
  }
  float GetVolume() override {
    std::lock_guard<std::recursive_mutex> l(lock_);
    return volume_;
  }

  // Runs on the ticker's thread, or on the caller's through V5DMusicTick. Render is called from
  // inside the pump, so it already runs under lock_.
  V5Result Tick() {
    std::lock_guard<std::recursive_mutex> l(lock_);
    ring_.Pump([this](uint8_t* out, uint32_t bytes) { Render(out, bytes); });
    return 0;
  }

  void State(V5DMusicState* out) {
    std::lock_guard<std::recursive_mutex> l(lock_);
    out->reverb = reverb_;
    out->pauseFrames = pause_;
    uint32_t repeatsLeft = 0;
    out->songFrames = Heard(&repeatsLeft);
    out->repeatsLeft = repeatsLeft;
    // The ring goes on playing after the last pass, filled with note tails and silence. The song
    // therefore counts as over once the listener has reached its end with no repeats left.
    out->playing = ring_.IsPlaying() && !(repeatsLeft == 0 && out->songFrames >= length_);
  }

 private:
  // The ticker starts after the synthesizer is ready, because from then on another thread may
  // enter Tick. The player joins gLive as the last step, so a failed setup is never found by Live.
  V5Result Setup() {
    V5Result r =
        V5CreateInstance(CLSID_VxOS, nullptr, 0, IID_IVxOS, reinterpret_cast<void**>(&os_));
    if (r < 0) {
      os_ = nullptr;
      return r;
    }
    // Copied under the lock, so a later change of the hooks does not reach a player that is
    // already made.
    V5DMusicHooks hooks;
    std::string font;
    {
      std::lock_guard<std::mutex> g(gLock);
      hooks = gHooks;
      font = gSoundFont;
    }
    device_ = hooks.device;
    // The hooks' font comes first, then the environment variable, then the default path. A
    // variable that is set but empty counts as not set.
    if (font.empty()) {
      const char* configured = std::getenv("BRX2_SOUNDFONT");
      font = configured && *configured ? configured : kDefaultSoundFont;
    }
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, FluidLog, nullptr);
    settings_ = new_fluid_settings();
    if (!settings_) return V5_E_FAIL;
    fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
    fluid_settings_setint(settings_, "synth.polyphony", 96);
    fluid_settings_setint(settings_, "synth.midi-channels", 64);  // four groups of sixteen
    fluid_settings_setint(settings_, "synth.cpu-cores", 1);
    fluid_settings_setint(settings_, "synth.reverb.active", 1);
    synth_ = new_fluid_synth(settings_);
    if (!synth_) return V5_E_FAIL;
    if (fluid_synth_sfload(synth_, font.c_str(), 1) == FLUID_FAILED) {
      Report("no sound font \"" + font + "\"");
      return V5_E_FAIL;
    }
    ApplyReverb();
    // With a manual ticker no thread is started, and the ring is pumped through V5DMusicTick
    // instead.
    if (!hooks.manualTicker) {
      if (!ticker_.Start(kTickMs, [this] { Tick(); })) return V5_E_FAIL;
    }
    std::lock_guard<std::mutex> g(gLock);
    gLive.insert(this);
    return 0;
  }

  // The order matters. The player first leaves gLive so that no new lookup finds it. The ticker
  // stops before lock_ is taken, because a tick under way needs that lock to finish. The ring
  // closes before the output whose device it may use is released, and the synthesizer goes before
  // the settings it was made from.
  void Teardown() {
    {
      std::lock_guard<std::mutex> g(gLock);
      gLive.erase(this);
    }
    ticker_.Stop();
    std::lock_guard<std::recursive_mutex> l(lock_);
    ring_.Close();
    if (output_) output_->Release();
    output_ = nullptr;
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
    synth_ = nullptr;
    settings_ = nullptr;
    if (os_) os_->Release();
    os_ = nullptr;
    opened_ = false;
  }

  V5Result OpenWith(IVxObjHash* bag) {
    const char* name = bag->GetString("cpFilename", nullptr);
    if (!name) return V5_E_FAIL;
    std::string platformPath = name;
    // A name that does not begin with a slash is taken from the application folder. The two are
    // joined as they stand, with no separator put between them.
    if (platformPath.empty() || platformPath[0] != '/') {
      char folder[V5_WINOS_FOLDER_SIZE];
      if (os_->GetApplicationFolder(folder, sizeof folder) < 0) return V5_E_FAIL;
      platformPath = std::string(folder) + name;
    }
    char native[V5_WINOS_FOLDER_SIZE];
    // An empty result, or one that still has a drive letter such as "C:", names no file here and
    // is refused.
    if (V5PathToNative(platformPath.c_str(), native, sizeof native) < 0 || !native[0] ||
        native[1] == ':')
      return V5_E_FAIL;
    V5StrReplaceChar(native, '\\', '/');
    const std::string path = native;
    std::vector<uint8_t> bytes;
    V5Result r = ReadFile(path, &bytes);
    if (r < 0) return r;
    std::string why;
    r = V5MidiRead(bytes.data(), bytes.size(), &song_, &why);
    if (r != 0) {
      Report(why + ": \"" + path + "\"");
      return r;
    }
    // At least one frame, because Heard divides by the length. A song of 22 microseconds or less
    // would otherwise round down to 0 frames.
    length_ = std::max<uint64_t>(1, FrameOf(song_.lengthUs));
    // The bag's output only for this open: a failed one keeps neither it nor its device.
    plat::SoundDevice* device = device_;
    if (IUnknown* given = bag->GetObject("lpDirectSound")) {
      if (given->QueryInterface(IID_IVxSoundOutput, reinterpret_cast<void**>(&output_)) < 0) {
        output_ = nullptr;
        return V5_E_FAIL;
      }
      // The reference held in output_ lasts until Teardown, so the output outlives the ring that
      // plays on its device.
      device = output_->GetDevice();
    }
    // Two channels of 16 bits make 4 bytes a frame, which Render counts on when it turns bytes
    // into frames.
    r = ring_.Open(device, {2, kRate, 16}, kRingMs);
    if (r < 0) {
      if (output_) output_->Release();
      output_ = nullptr;
      return r;
    }
    // With nReverb set and the other keys absent, the mix of 10 is clamped to 0 dB and the level
    // is 1. The room size is 1000 / 3000, about 0.33, and the damping 0.999.
    reverb_ = ReverbOf(bag->GetInt("nReverb", 0) != 0, bag->GetReal("rInGain", 0.0f),
                       bag->GetReal("rReverbMix", 10.0f), bag->GetReal("rReverbTime", 1000.0f),
                       bag->GetReal("rHighFreqRTRatio", 0.001f));
    ApplyReverb();
    return 0;
  }

  static V5Result ReadFile(const std::string& path, std::vector<uint8_t>* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      Report("cannot open \"" + path + "\"");
      return V5_E_DMNOFILE;
    }
    // A buffer of the file's own size; a file that grows while read is still cut at the limit.
    struct stat st {};
    // On Linux a directory can be opened for reading too, so a successful open does not prove
    // there is a file to read.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::fclose(f);
      Report("cannot open \"" + path + "\"");
      return V5_E_DMNOFILE;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
      std::fclose(f);
      Report("larger than 16 MB: \"" + path + "\"");
      return V5_E_DMBADMIDI;
    }
    // The extra byte reveals growth: for a file of 100 bytes the buffer holds 101, and filling it
    // means the file is longer than it was when measured. A file that shrank passes with the bytes
    // it had.
    out->resize(static_cast<size_t>(st.st_size) + 1);
    const size_t n = std::fread(out->data(), 1, out->size(), f);
    std::fclose(f);
    if (n > static_cast<size_t>(st.st_size)) {
      Report("changed while read: \"" + path + "\"");
      return V5_E_DMBADMIDI;
    }
    out->resize(n);
    return 0;
  }

  // The -1 addresses every effects group. A system reset puts the synthesizer's own settings back,
  // so Seek calls this again after each reset.
  void ApplyReverb() {
    fluid_synth_reverb_on(synth_, -1, reverb_.on ? 1 : 0);
    if (!reverb_.on) return;
    fluid_synth_set_reverb_group_roomsize(synth_, -1, reverb_.roomSize);
    fluid_synth_set_reverb_group_damp(synth_, -1, reverb_.damping);
    fluid_synth_set_reverb_group_level(synth_, -1, reverb_.level);
  }

  // Rounds down, so 1500000 microseconds are frame 66150. A whole day times the rate is about
  // 3.8e15, well inside 64 bits.
  static uint64_t FrameOf(uint64_t us) { return us * kRate / 1000000; }

  // Starts the song over at a frame: the synthesizer reset, then every controller and
  // program the song set before it (no notes).
  void Seek(uint64_t frame) {
    fluid_synth_system_reset(synth_);
    ApplyReverb();
    next_ = 0;
    // Strictly before the frame: events exactly on it are left for Render, which sends them with
    // their notes. Notes begun earlier are not struck again, so a note held across a pause stays
    // silent after it.
    while (next_ < song_.events.size() && FrameOf(song_.events[next_].us) < frame) {
      const V5MidiEvent& e = song_.events[next_++];
      const uint8_t kind = e.status & 0xF0;
      if (kind != 0x80 && kind != 0x90 && kind != 0xA0) Send(e);
    }
    song_frame_ = std::min(frame, length_);
    startFrame_ = song_frame_;
    rendered_ = 0;
  }

  void Send(const V5MidiEvent& e) {
    const int channel = e.status & 0x0F;
    switch (e.status & 0xF0) {
      case 0x80:
        fluid_synth_noteoff(synth_, channel, e.data1);
        break;
      case 0x90:
        // In MIDI a note-on with velocity 0 is a note-off.
        if (e.data2)
          fluid_synth_noteon(synth_, channel, e.data1, e.data2);
        else
          fluid_synth_noteoff(synth_, channel, e.data1);
        break;
      case 0xA0:
        fluid_synth_key_pressure(synth_, channel, e.data1, e.data2);
        break;
      case 0xB0:
        fluid_synth_cc(synth_, channel, e.data1, e.data2);
        break;
      case 0xC0:
        fluid_synth_program_change(synth_, channel, e.data1);
        break;
      case 0xD0:
        fluid_synth_channel_pressure(synth_, channel, e.data1);
        break;
      case 0xE0:
        // Seven low bits and seven high bits form a 14-bit value. Data bytes 0 and 64 give 8192,
        // the centre, meaning no bend.
        fluid_synth_pitch_bend(synth_, channel, e.data1 | e.data2 << 7);
        break;
      default:
        break;
    }
  }

  // The ring's fill: the song's events at their frames, the repeats from the start.
  void Render(uint8_t* out, uint32_t bytes) {
    uint32_t frames = bytes / 4;
    scratch_.resize(static_cast<size_t>(frames) * 2);
    int16_t* at = scratch_.data();
    while (frames > 0) {
      // Events due now go out before more sound is made, so each takes effect on its own frame and
      // not at the start of the next fill.
      while (next_ < song_.events.size() && FrameOf(song_.events[next_].us) <= song_frame_)
        Send(song_.events[next_++]);
      if (song_frame_ >= length_ && repeats_ > 0) {
        --repeats_;
        // Notes are released rather than cut, so their tails ring on into the next pass.
        fluid_synth_all_notes_off(synth_, -1);
        next_ = 0;
        song_frame_ = 0;
        continue;
      }
      // Renders up to the next event, the song's end or the end of the request, whichever is
      // nearest. With 4410 frames wanted at frame 20000 and an event at 22050, it makes 2050
      // frames, sends the event, then makes 2360.
      uint64_t n = frames;
      if (next_ < song_.events.size())
        n = std::min<uint64_t>(n, FrameOf(song_.events[next_].us) - song_frame_);
      if (song_frame_ < length_) n = std::min<uint64_t>(n, length_ - song_frame_);
      // At least one frame a turn, so the loop always moves on.
      n = std::max<uint64_t>(n, 1);
      fluid_synth_write_s16(synth_, static_cast<int>(n), at, 0, 2, at, 1, 2);
      at += n * 2;
      frames -= static_cast<uint32_t>(n);
      // After the last pass the song frame stays at the end while rendered_ keeps counting, and
      // the rest of each request is filled with what the synthesizer still sounds.
      song_frame_ = std::min(song_frame_ + n, length_);
      rendered_ += n;
    }
    std::memcpy(out, scratch_.data(), bytes / 4 * 4);
    if (bytes % 4) std::memset(out + bytes / 4 * 4, 0, bytes % 4);
  }

  // The song frame the listener is at: what was rendered less what waits in the ring, over
  // the first pass from the start frame and whole passes after it.
  uint64_t Heard(uint32_t* repeatsLeft) {
    const uint64_t pending = ring_.IsPlaying() ? ring_.PendingFrames() : 0;
    const uint64_t heard = rendered_ > pending ? rendered_ - pending : 0;
    // Cannot go below zero, since Seek holds the start frame within the length.
    const uint64_t first = length_ - startFrame_;
    uint64_t frame = startFrame_ + heard;
    uint64_t passes = 0;
    if (heard >= first) {
      passes = (heard - first) / length_ + 1;
      frame = (heard - first) % length_;
      if (passes > playRepeats_) {
        passes = playRepeats_;
        frame = length_;
      }
    }
    if (repeatsLeft) *repeatsLeft = static_cast<uint32_t>(playRepeats_ - passes);
    return frame;
  }

  // Leaves pause_ to the caller, and the event index and song frame to the Seek of the next Play.
  // With these counters at zero, Heard gives frame 0.
  void StopAll() {
    ring_.Stop();
    fluid_synth_all_sounds_off(synth_, -1);
    repeats_ = 0;
    playRepeats_ = 0;
    rendered_ = 0;
    startFrame_ = 0;
  }

  std::recursive_mutex lock_;
  IVxOS* os_ = nullptr;
  IVxSoundOutput* output_ = nullptr;
  plat::SoundDevice* device_ = nullptr;  // the hooks' device (null: the ring's own)
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  V5MidiSong song_;
  V5MusicReverb reverb_;
  V5MusicRing ring_;
  std::vector<int16_t> scratch_;
  bool opened_ = false;
  float volume_ = 1.0f;
  // The frame to resume from, or -1 when not paused. Frame 0 is a valid pause place.
  int64_t pause_ = -1;
  uint64_t length_ = 1;
  // Index of the first event not yet sent in this pass.
  size_t next_ = 0;
  uint64_t song_frame_ = 0;
  uint64_t startFrame_ = 0;
  // Frames made since the last Seek, over every pass, including those still waiting in the ring.
  uint64_t rendered_ = 0;
  uint32_t repeats_ = 0;
  uint32_t playRepeats_ = 0;
  // Declared last, so it is destroyed first, before the members its callback uses.
  V5MusicTicker ticker_;
};

const V5ClassEntry kDMusicClasses[] = {
    {&CLSID_VxWin32DX7DMusic, 0, nullptr, 0, nullptr, V5Create<CVxWin32DX7DMusic>,
     "Vexa - MIDI music player", "Vexa.Win32DX7DMusic.5.1", "Vexa.Win32DX7DMusic", nullptr},
};

// Compares addresses and never casts the caller's pointer, so a player of another class, or null,
// simply gives null. No reference is taken: the caller's own must keep the player alive.
CVxWin32DX7DMusic* Live(IVxCDAudio* player) {
  std::lock_guard<std::mutex> l(gLock);
  for (CVxWin32DX7DMusic* p : gLive) {
    if (static_cast<IVxCDAudio*>(p) == player) return p;
  }
  return nullptr;
}

}  // namespace

void V5DMusicSetHooks(const V5DMusicHooks* hooks) {
  std::lock_guard<std::mutex> l(gLock);
  gHooks = hooks ? *hooks : V5DMusicHooks{};
  // The text is copied and the pointer in the stored hooks cleared, so the caller's string need
  // not outlive this call. Null hooks bring the defaults back.
  gSoundFont = hooks && hooks->soundFont ? hooks->soundFont : "";
  gHooks.soundFont = nullptr;
}

V5Result V5DMusicTick(IVxCDAudio* player) {
  CVxWin32DX7DMusic* p = Live(player);
  return p ? p->Tick() : V5_E_FAIL;
}

V5Result V5DMusicGetState(IVxCDAudio* player, V5DMusicState* out) {
  CVxWin32DX7DMusic* p = Live(player);
  if (!p || !out) return V5_E_FAIL;
  p->State(out);
  return 0;
}

V5Result V5DMusicGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kDMusicClasses, classId, iid, out);
}

V5Result V5RegisterWin32DX7DMusic(IVxCOM* registry) {
  return V5RegisterClassTable(kDMusicClasses, V5DMusicGetClassObject, registry);
}
