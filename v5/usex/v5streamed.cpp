// The streamed WAV player: one looping sound buffer of 16 segments (6 s) refilled by a
// thread of its own as the play cursor leaves each segment. The caller's operations and the
// refill thread share the buffer, the write position and the files under one lock. A Stop
// bumps the event generation, which every segment notification carries in its id, so no
// event issued before a Stop refills anything after it: not one the thread has taken, nor
// one the sound layer still holds.
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/log.h"
#include "v5/core/v5objhash.h"
#include "v5/core/v5text.h"
#include "v5/core/v5unknown.h"
#include "v5/core/v5winos.h"
#include "v5/usex/v5music.h"
#include "v5/usex/v5wave.h"

namespace {

constexpr uint32_t kSegments = 16;
constexpr uint32_t kMaxFiles = 10;

std::mutex gHooksLock;
V5StreamedMusicHooks gHooks;

V5StreamedMusicHooks Hooks() {
  std::lock_guard<std::mutex> l(gHooksLock);
  return gHooks;
}

void Report(const char* what, const std::string& path, V5Result code) {
  char line[600];
  std::snprintf(line, sizeof line, "Streamed music: %s \"%s\" (0x%X)", what, path.c_str(),
                static_cast<unsigned>(code));
  plat::LogWrite(line);
}

// The refill thread's three events (segment played, buffer stopped, quit) behind one wait
// that answers the first one due, with the generation it was taken in. Segment events are
// counted rather than merged, so a thread that fell behind still refills every segment played.
// A notification id is the event in its low two bits over the generation it was issued in;
// a segment event of an older generation is dropped on arrival.
class StreamEvents {
 public:
  enum : int { kSegment = 0, kStopped = 1, kQuit = 2 };
  void Signal(uint32_t id) {
    std::lock_guard<std::mutex> l(m_);
    const int which = static_cast<int>(id & 3u);
    if (which == kSegment) {
      if (id >> 2 != Stamp(generation_)) return;
      ++segments_;
    } else if (which <= kQuit) {
      flags_[which] = true;
    }
    cv_.notify_all();
  }
  // The notification id of an event in the current generation.
  uint32_t Id(int which) {
    std::lock_guard<std::mutex> l(m_);
    return static_cast<uint32_t>(which) | Stamp(generation_) << 2;
  }
  int Wait(uint64_t* generation) {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return segments_ || flags_[kStopped] || flags_[kQuit]; });
    *generation = generation_;
    if (segments_) {
      --segments_;
      return kSegment;
    }
    const int which = flags_[kStopped] ? kStopped : kQuit;
    flags_[which] = false;
    return which;
  }
  // Drops the pending segment events and makes those already taken stale.
  void Discard() {
    std::lock_guard<std::mutex> l(m_);
    segments_ = 0;
    ++generation_;
  }
  uint64_t Generation() {
    std::lock_guard<std::mutex> l(m_);
    return generation_;
  }
  void Reset() {
    std::lock_guard<std::mutex> l(m_);
    segments_ = 0;
    flags_[kStopped] = flags_[kQuit] = false;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  static uint32_t Stamp(uint64_t generation) {
    return static_cast<uint32_t>(generation) & 0x3FFFFFFFu;
  }

  uint32_t segments_ = 0;
  bool flags_[3] = {false, false, false};
  uint64_t generation_ = 0;
};

// The system path of a platform path ("/dev/drive-c/..." has none here).
bool SystemPath(const std::string& platformPath, std::string* out) {
  char native[V5_WINOS_FOLDER_SIZE];
  if (V5PathToNative(platformPath.c_str(), native, sizeof native) < 0 || !native[0]) return false;
  V5StrReplaceChar(native, '\\', '/');
  if (native[1] == ':') return false;
  *out = native;
  return true;
}

class CVxWin32StreamedMusic final
    : public V5RefCounted<CVxWin32StreamedMusic, V5Face<IVxCDAudio, IID_IVxCDAudio>> {
 public:
  V5Result Init() {
    return V5CreateInstance(CLSID_VxOS, nullptr, 0, IID_IVxOS, reinterpret_cast<void**>(&os_));
  }
  void OnLastRelease() {
    Close();
    if (os_) os_->Release();
    os_ = nullptr;
  }

  V5Result Open(IUnknown* bag) override {
    if (opened_) return 0;
    fileIndex_ = 0;
    writePos_ = 0;
    volume_ = 1.0f;
    IVxObjHash* hash = nullptr;
    if (!bag || bag->QueryInterface(IID_IVxObjHash, reinterpret_cast<void**>(&hash)) < 0)
      return V5_E_FAIL;
    V5Result r = OpenWith(hash);
    hash->Release();
    return r;
  }

  V5Result Play(uint32_t) override {
    if (!opened_) return V5_E_FAIL;
    return plat::SoundBufferPlay(buffer_, true) ? 0 : V5_E_FAIL;
  }
  V5Result Pause() override {
    if (!opened_) return V5_E_FAIL;
    return plat::SoundBufferStop(buffer_) ? 0 : V5_E_FAIL;
  }
  V5Result Stop() override {
    if (!opened_) return V5_E_FAIL;
    std::lock_guard<std::mutex> l(lock_);
    plat::SoundBufferStop(buffer_);
    events_.Discard();
    SetPoints();
    fileIndex_ = 0;
    StartData(0);
    InitialFill();
    plat::SoundBufferSetPosition(buffer_, 0);
    writePos_ = 0;
    return 0;
  }
  V5Result Eject() override { return Stop(); }
  int32_t GetTrackCount() override { return 1; }
  V5Result SelectTrack(int32_t track) override { return track == 0 ? 0 : V5_E_FAIL; }
  int32_t GetCurrentTrack() override { return 0; }
  V5Result GetStatus(uint32_t*) override { return V5_E_FAIL; }
  int32_t GetTrackLength() override { return 0; }
  V5Result Seek(int32_t) override { return V5_E_FAIL; }
  int32_t GetPosition() override { return 0; }
  V5Result SetVolume(float level) override {
    if (!opened_ || !buffer_) return V5_E_FAIL;
    int32_t volume = 0;
    if (!V5MusicVolumeFromLevel(level, &volume)) return V5_E_FAIL;
    volume_ = level;
    return plat::SoundBufferSetVolume(buffer_, volume) ? 0 : V5_E_FAIL;
  }
  float GetVolume() override { return volume_; }

 private:
  struct FileRecord {
    std::string path;
    V5WaveFile* file = nullptr;
    V5WaveChunk riff;
    V5WaveChunk data;
  };

  V5Result OpenWith(IVxObjHash* bag) {
    const char* name = bag->GetString("cpFilename", nullptr);
    if (!name) return V5_E_FAIL;
    const std::string fileName = name;
    V5Result r = OpenDevice(bag);
    if (r < 0) return r;
    r = OpenFiles(fileName);
    if (r >= 0) r = OpenBuffer();
    if (r >= 0) r = StartStreaming();
    if (r < 0) {
      // Everything made so far goes, whichever step failed.
      Close();
      return r;
    }
    InitialFill();
    opened_ = true;
    return 0;
  }

  V5Result OpenDevice(IVxObjHash* bag) {
    if (IUnknown* given = bag->GetObject("lpDirectSound")) {
      if (given->QueryInterface(IID_IVxSoundOutput, reinterpret_cast<void**>(&output_)) < 0)
        return V5_E_FAIL;
      device_ = output_->GetDevice();
      if (!device_) {
        CloseDevice();
        return V5_E_FAIL;
      }
      return 0;
    }
    plat::SoundDeviceDesc desc;
    desc.backend = plat::SoundBackend::Automatic;
    if (!plat::SoundDeviceOpen(desc, &ownDevice_)) {
      plat::LogWrite("Streamed music: no sound device");
      return V5_E_FAIL;
    }
    device_ = ownDevice_;
    // The host window (null when headless) plays no part in sharing the output here, but an
    // OS object without a window face is no host.
    IVxWin32* win = nullptr;
    if (os_->QueryInterface(IID_IVxWin32, reinterpret_cast<void**>(&win)) < 0) {
      CloseDevice();
      return V5_E_FAIL;
    }
    win->GetWindow();
    win->Release();
    return 0;
  }

  V5Result OpenFiles(const std::string& name) {
    std::string platformPath = name;
    if (name.empty() || name[0] != '/') {
      char folder[V5_WINOS_FOLDER_SIZE];
      if (os_->GetApplicationFolder(folder, sizeof folder) < 0) return V5_E_FAIL;
      platformPath = std::string(folder) + name;
    }
    std::string path;
    if (!SystemPath(platformPath, &path)) return V5_E_FAIL;
    fileCount_ = 1;
    for (uint32_t i = 0; i < fileCount_; ++i) {
      FileRecord& f = files_[i];
      f.path = path;
      V5WaveFormat* format = nullptr;
      V5Result r = V5WaveOpenFile(f.path.c_str(), &f.file, &format, &f.riff);
      if (r == 0 && V5WaveStartDataRead(f.file, &f.data, f.riff) != 0) r = -1;
      if (r != 0) {
        Report(r == -1 ? "no sound data in" : "cannot read", f.path, r);
        V5WaveCloseReadFile(&f.file, &format);
        CloseFiles();
        return V5_E_FAIL;
      }
      if (i == 0) {
        format_ = format;
      } else {
        V5WaveCloseReadFile(nullptr, &format);
      }
    }
    if (!Playable(*format_)) {
      char what[120];
      std::snprintf(what, sizeof what, "cannot play format %u (%u channels, %u bits, block %u) of",
                    format_->formatTag, format_->channels, format_->bitsPerSample,
                    format_->blockAlign);
      Report(what, path, V5_E_FAIL);
      CloseFiles();
      return V5_E_FAIL;
    }
    for (uint32_t i = 0; i < fileCount_; ++i) ClampData(files_[i].data);
    return 0;
  }

  // PCM (plain or extensible) of 8 or 16 bits, 1 or 2 channels, frames of exactly those
  // bytes, a rate the sound layer takes: anything else would be played as noise or divide by
  // zero.
  static bool Playable(const V5WaveFormat& f) {
    return V5WaveIsPcm(f) && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.blockAlign == f.channels * f.bitsPerSample / 8 &&
           f.samplesPerSec >= plat::kSoundFrequencyMin &&
           f.samplesPerSec <= plat::kSoundFrequencyMax;
  }

  // Whole frames only, so a loop never shifts the channels or the bytes of a sample.
  void ClampData(V5WaveChunk& data) const { data.size -= data.size % format_->blockAlign; }

  V5Result OpenBuffer() {
    const uint64_t align = format_->blockAlign;
    uint64_t segment = static_cast<uint64_t>(format_->samplesPerSec) * align * 6 / kSegments;
    segment = (segment + align - 1) / align * align;
    if (segment == 0 || segment * kSegments > plat::kSoundMaxBytes) return V5_E_FAIL;
    segment_ = static_cast<uint32_t>(segment);
    bufferBytes_ = segment_ * kSegments;
    plat::SoundBufferDesc desc;
    desc.flags = plat::kSoundCtrlVolume | plat::kSoundCtrlNotify;
    desc.format = {format_->channels, format_->samplesPerSec, format_->bitsPerSample};
    desc.bytes = bufferBytes_;
    if (!plat::SoundBufferCreate(device_, desc, &buffer_)) {
      plat::LogWrite("Streamed music: no sound buffer");
      return V5_E_FAIL;
    }
    return 0;
  }

  V5Result StartStreaming() {
    events_.Reset();
    try {
      thread_ = std::thread([this] { StreamLoop(); });
    } catch (const std::system_error&) {
      return V5_E_FAIL;
    }
    return SetPoints() ? 0 : V5_E_FAIL;
  }

  // The notification points, with the ids of the current generation.
  bool SetPoints() {
    plat::SoundNotifyPoint points[kSegments + 1];
    const uint32_t segmentId = events_.Id(StreamEvents::kSegment);
    for (uint32_t i = 0; i < kSegments; ++i) {
      points[i].offset = i + 1 < kSegments ? (i + 1) * segment_ : kSegments * segment_ - 1;
      points[i].id = segmentId;
    }
    points[kSegments].offset = plat::kSoundNotifyStop;
    points[kSegments].id = events_.Id(StreamEvents::kStopped);
    auto notify = [](void* user, uint32_t id) { static_cast<StreamEvents*>(user)->Signal(id); };
    return plat::SoundBufferSetNotifications(buffer_, points, kSegments + 1, notify, &events_);
  }

  void StreamLoop() {
    for (;;) {
      uint64_t generation = 0;
      const int event = events_.Wait(&generation);
      if (event == StreamEvents::kQuit) {
        plat::SoundBufferStop(buffer_);
        return;
      }
      if (event != StreamEvents::kSegment) continue;
      const V5StreamedMusicHooks hooks = Hooks();
      if (hooks.woken) hooks.woken(hooks.user);
      uint32_t offset = 0;
      {
        std::lock_guard<std::mutex> l(lock_);
        if (generation != events_.Generation() || !buffer_) continue;
        offset = writePos_;
        RefillSegment();
      }
      if (hooks.refilled) hooks.refilled(hooks.user, offset);
    }
  }

  // The segment at the write position, just played, gets the next bytes of the files.
  void RefillSegment() {
    plat::SoundLock lock;
    if (!plat::SoundBufferLock(buffer_, writePos_, segment_, &lock)) return;
    Fill(lock.part1, lock.bytes1);
    Fill(lock.part2, lock.bytes2);
    plat::SoundBufferUnlock(buffer_, lock);
    writePos_ += segment_;
    if (writePos_ >= bufferBytes_) writePos_ -= bufferBytes_;
  }

  void InitialFill() {
    plat::SoundLock lock;
    if (!plat::SoundBufferLock(buffer_, 0, bufferBytes_, &lock)) return;
    Fill(lock.part1, lock.bytes1);
    Fill(lock.part2, lock.bytes2);
    plat::SoundBufferUnlock(buffer_, lock);
  }

  // Reads count bytes on from the current file, going on with the next file (after the last
  // the first) at each end; silence once a whole round of the files gives nothing.
  void Fill(uint8_t* out, uint32_t count) {
    uint32_t idle = 0;
    while (count) {
      FileRecord& f = files_[fileIndex_];
      uint32_t got = 0;
      V5WaveReadFile(f.file, count, out, &f.data, &got);
      out += got;
      count -= got;
      if (!count) break;
      idle = got ? 0 : idle + 1;
      if (idle > fileCount_) {
        std::memset(out, format_->bitsPerSample == 8 ? 0x80 : 0, count);
        break;
      }
      fileIndex_ = (fileIndex_ + 1) % fileCount_;
      StartData(fileIndex_);
    }
  }

  void StartData(uint32_t index) {
    FileRecord& f = files_[index];
    if (V5WaveStartDataRead(f.file, &f.data, f.riff) != 0)
      f.data.size = 0;
    else
      ClampData(f.data);
  }

  void CloseFiles() {
    for (uint32_t i = 0; i < kMaxFiles; ++i) {
      V5WaveCloseReadFile(&files_[i].file, nullptr);
      files_[i] = FileRecord{};
    }
    fileCount_ = 0;
    V5WaveCloseReadFile(nullptr, &format_);
  }

  void CloseDevice() {
    if (output_) output_->Release();
    output_ = nullptr;
    plat::SoundDeviceClose(&ownDevice_);
    device_ = nullptr;
  }

  // Stops the thread before the buffer goes, then the files and the device.
  void Close() {
    if (buffer_) plat::SoundBufferStop(buffer_);
    if (thread_.joinable()) {
      events_.Signal(StreamEvents::kQuit);
      thread_.join();
    }
    plat::SoundBufferDestroy(&buffer_);
    CloseFiles();
    CloseDevice();
    opened_ = false;
  }

  IVxOS* os_ = nullptr;
  bool opened_ = false;
  uint32_t bufferBytes_ = 0;
  uint32_t segment_ = 0;
  uint32_t writePos_ = 0;
  V5WaveFormat* format_ = nullptr;
  plat::SoundDevice* device_ = nullptr;
  plat::SoundDevice* ownDevice_ = nullptr;
  IVxSoundOutput* output_ = nullptr;
  plat::SoundBuffer* buffer_ = nullptr;
  std::thread thread_;
  StreamEvents events_;
  std::mutex lock_;
  FileRecord files_[kMaxFiles];
  uint32_t fileCount_ = 0;
  uint32_t fileIndex_ = 0;
  float volume_ = 1.0f;
};

class CVxSoundOutput final
    : public V5RefCounted<CVxSoundOutput, V5Face<IVxSoundOutput, IID_IVxSoundOutput>> {
 public:
  explicit CVxSoundOutput(plat::SoundDevice* device) : device_(device) {}
  plat::SoundDevice* GetDevice() override { return device_; }

 private:
  plat::SoundDevice* device_;
};

const V5ClassEntry kStreamedClasses[] = {
    {&CLSID_VxWin32StreamedMusic, 0, nullptr, 0, nullptr, V5Create<CVxWin32StreamedMusic>,
     "Vexa - Streamed music player", "Vexa.Win32StreamedMusic.5.1", "Vexa.Win32StreamedMusic",
     nullptr},
};

}  // namespace

V5Result V5SoundOutputCreate(plat::SoundDevice* device, IVxSoundOutput** out) {
  if (!out) return V5_E_FAIL;
  CVxSoundOutput* output = nullptr;
  V5Result r = V5CreateComponent(nullptr, &output, device);
  *out = output;
  return r;
}

bool V5MusicVolumeFromLevel(float level, int32_t* volume) {
  if (!volume || !(level >= 0.0f)) return false;
  const double hundredths = -std::pow(10.0, (1.0 - static_cast<double>(level)) * 2.0) * 100.0;
  *volume = static_cast<int32_t>(std::trunc(hundredths));
  return true;
}

void V5StreamedMusicSetHooks(const V5StreamedMusicHooks* hooks) {
  std::lock_guard<std::mutex> l(gHooksLock);
  gHooks = hooks ? *hooks : V5StreamedMusicHooks{};
}

V5Result V5StreamedMusicGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kStreamedClasses, classId, iid, out);
}

V5Result V5RegisterWin32StreamedMusic(IVxCOM* registry) {
  return V5RegisterClassTable(kStreamedClasses, V5StreamedMusicGetClassObject, registry);
}
