// A looping sound buffer kept full from a sample source by whoever pumps it: the CD and MIDI
// players refill the part played since the last pump from their ticker (every 200 ms), so a
// ring of a few seconds never runs dry and tests step it by hand beside a loopback render.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/sound.h"
#include "v5/core/v5com.h"

class V5MusicRing {
 public:
  // Writes exactly bytes of samples in the ring's format.
  using Fill = std::function<void(uint8_t* out, uint32_t bytes)>;

  V5MusicRing() = default;
  ~V5MusicRing() { Close(); }
  V5MusicRing(const V5MusicRing&) = delete;
  V5MusicRing& operator=(const V5MusicRing&) = delete;

  // A ring of about milliseconds in the format, on the device given, or on a device of its
  // own (the automatic backend) when null. A second open replaces the first.
  V5Result Open(plat::SoundDevice* device, const plat::SoundFormat& format, uint32_t milliseconds);
  void Close();
  bool IsOpen() const { return buffer_ != nullptr; }

  // Fills the whole ring from the start and plays it looping.
  bool Start(const Fill& fill);
  // Refills what the play cursor has left since the last fill.
  void Pump(const Fill& fill);
  void Stop();
  bool IsPlaying() const { return playing_; }
  // Frames written but not yet played (the whole ring just after a fill; 0 when stopped).
  uint32_t PendingFrames();
  // Hundredths of a decibel, kept for the next open too.
  bool SetVolume(int32_t volume);
  const plat::SoundFormat& format() const { return format_; }

 private:
  plat::SoundDevice* device_ = nullptr;
  plat::SoundDevice* ownDevice_ = nullptr;
  plat::SoundBuffer* buffer_ = nullptr;
  plat::SoundFormat format_;
  uint32_t bytes_ = 0;
  uint32_t align_ = 1;
  uint32_t write_ = 0;
  bool playing_ = false;
  int32_t volume_ = 0;
};

// The players' ticker: a thread that calls its function every period until it is stopped. The
// function runs without the ticker's own lock, so it may take the player's.
class V5MusicTicker {
 public:
  V5MusicTicker() = default;
  ~V5MusicTicker() { Stop(); }
  V5MusicTicker(const V5MusicTicker&) = delete;
  V5MusicTicker& operator=(const V5MusicTicker&) = delete;

  // False when the thread cannot be started.
  bool Start(uint32_t periodMs, std::function<void()> tick);
  // Wakes and joins the thread; nothing when none runs.
  void Stop();

 private:
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool quit_ = false;
};
