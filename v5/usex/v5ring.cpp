// The pumped music ring (see v5ring.h).
#include "v5/usex/v5ring.h"

#include <chrono>
#include <system_error>

#include "platform/log.h"

// Keeps a looping sound buffer full by overwriting the bytes the play cursor has passed, with a
// separate thread class to call a function periodically. Open makes the buffer, Start fills it
// whole, and each Pump writes from write_ up to the play cursor and moves write_ there. The ring
// takes no lock, so its callers must serialize their calls.
V5Result V5MusicRing::Open(plat::SoundDevice* device, const plat::SoundFormat& format,
                           uint32_t milliseconds) {
  Close();
  if (!device) {
    plat::SoundDeviceDesc desc;
    desc.backend = plat::SoundBackend::Automatic;
    if (!plat::SoundDeviceOpen(desc, &ownDevice_)) {
      plat::LogWrite("Music: no sound device");
      return V5_E_FAIL;
    }
    device = ownDevice_;
  }
  device_ = device;
  format_ = format;
  align_ = plat::SoundBlockAlign(format);
  const uint64_t frames = static_cast<uint64_t>(format.rate) * milliseconds / 1000;
  plat::SoundBufferDesc desc;
  desc.flags = plat::kSoundCtrlVolume;
  desc.format = format;
  desc.bytes = static_cast<uint32_t>(frames * align_);
  // The 64-bit product is checked before the buffer is created, so a size cut short by the cast to
  // desc.bytes is never used.
  if (align_ == 0 || frames == 0 || frames * align_ > plat::kSoundMaxBytes ||
      !plat::SoundBufferCreate(device_, desc, &buffer_)) {
    plat::LogWrite("Music: no sound buffer");
    Close();
    return V5_E_FAIL;
  }
  bytes_ = desc.bytes;
  plat::SoundBufferSetVolume(buffer_, volume_);
  return 0;
}

void V5MusicRing::Close() {
  plat::SoundBufferDestroy(&buffer_);
  plat::SoundDeviceClose(&ownDevice_);
  device_ = nullptr;
  playing_ = false;
  bytes_ = 0;
  write_ = 0;
}

bool V5MusicRing::Start(const Fill& fill) {
  if (!buffer_) return false;
  plat::SoundBufferStop(buffer_);
  plat::SoundLock lock;
  if (!plat::SoundBufferLock(buffer_, 0, bytes_, &lock)) return false;
  fill(lock.part1, lock.bytes1);
  if (lock.bytes2) fill(lock.part2, lock.bytes2);
  plat::SoundBufferUnlock(buffer_, lock);
  write_ = 0;
  plat::SoundBufferSetPosition(buffer_, 0);
  playing_ = plat::SoundBufferPlay(buffer_, true);
  return playing_;
}

void V5MusicRing::Pump(const Fill& fill) {
  if (!buffer_ || !playing_) return;
  uint32_t play = 0;
  // Equal cursors count as nothing played; a full lap since the last pump looks the same, so pumps
  // must come more often than that.
  if (!plat::SoundBufferGetPosition(buffer_, &play, nullptr) || play == write_) return;
  // Adding bytes_ keeps the unsigned difference right across the wrap: in a ring of 1000 with
  // write_ 900 and play 100, 200 bytes were played.
  const uint32_t played = (play + bytes_ - write_) % bytes_;
  plat::SoundLock lock;
  if (!plat::SoundBufferLock(buffer_, write_, played, &lock)) return;
  fill(lock.part1, lock.bytes1);
  if (lock.bytes2) fill(lock.part2, lock.bytes2);
  plat::SoundBufferUnlock(buffer_, lock);
  write_ = play;
}

void V5MusicRing::Stop() {
  if (buffer_) plat::SoundBufferStop(buffer_);
  playing_ = false;
}

uint32_t V5MusicRing::PendingFrames() {
  if (!buffer_ || !playing_) return 0;
  uint32_t play = 0;
  if (!plat::SoundBufferGetPosition(buffer_, &play, nullptr)) return 0;
  const uint32_t ahead = (write_ + bytes_ - play) % bytes_;
  // Zero distance means a full ring, not an empty one, matching Pump.
  return (ahead == 0 ? bytes_ : ahead) / align_;
}

bool V5MusicRing::SetVolume(int32_t volume) {
  if (volume < plat::kSoundVolumeMin || volume > plat::kSoundVolumeMax) return false;
  volume_ = volume;
  return !buffer_ || plat::SoundBufferSetVolume(buffer_, volume);
}

bool V5MusicTicker::Start(uint32_t periodMs, std::function<void()> tick) {
  Stop();
  quit_ = false;
  try {
    thread_ = std::thread([this, periodMs, tick = std::move(tick)] {
      std::unique_lock<std::mutex> q(lock_);
      while (!wake_.wait_for(q, std::chrono::milliseconds(periodMs), [this] { return quit_; })) {
        q.unlock();
        tick();
        q.lock();
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// The join waits for a running tick to finish, so never call this from the tick or while holding a
// lock the tick takes.
void V5MusicTicker::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> q(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}
