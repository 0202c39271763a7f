#include "engine/runtime/sound/vxbksound.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "engine/core/vxcommon.h"
#include "engine/core/vxpath.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/runtime/sound/vxwav.h"
#include "platform/files.h"

namespace {

// Commands in the order the thread serves them when several are pending.
enum : uint32_t { kOpen = 1, kClose = 2, kPlay = 4, kStop = 8, kQuit = 16 };
enum : uint32_t { kReplyWaiting = 0, kReplyFailed = 1, kReplyDone = 2 };

// What the streaming thread owns while a track is loaded. The track file is read through the
// platform's files directly: the engine's files (read buffers, the open-file list) belong to
// the main thread, which goes on using them while the thread refills.
struct Track {
  plat::SoundBuffer* buffer = nullptr;
  plat::File* file = nullptr;
  VxWaveFormat format{};
  uint32_t segmentSize = 0;
  uint32_t dataSize = 0;
  uint32_t readPosition = 0;
  uint32_t nextSegment = 0;
  bool loaded = false;
};

// The module's state in one record: close puts it back once the thread has ended. The lock
// and its conditions are kept apart in Sync: they outlive every open.
struct State {
  uint32_t mode = 0;
  bool opened = false;
  uint32_t pending = 0;        // command bits
  uint32_t notifications = 0;  // segment ends passed and not yet refilled
  bool busy = false;           // the thread is handling something taken off the queue
  uint32_t reply = kReplyWaiting;
  char trackName[vxBKSND_NAME_SIZE] = {};
  std::thread thread;
  bool running = false;
  plat::SoundDevice* device = nullptr;
  Track track;  // the thread's
};

struct Sync {
  std::mutex mutex;
  std::condition_variable wake;  // to the thread
  std::condition_variable done;  // to the main thread
};

State g_state;
Sync g_sync;

void RefuseInNoneMode() { VxErrorReport("no VxBkSnd calls allowed in vxBKSNDMODE_NONE mode"); }

void OnNotify(void*, uint32_t) {
  std::lock_guard<std::mutex> lock(g_sync.mutex);
  ++g_state.notifications;
  g_sync.wake.notify_one();
}

// Copies bytes of the track into dst, looping back to the first sample at the end of the
// data; what cannot be read (the file shrank) is silence.
void ReadLooping(Track& t, uint8_t* dst, uint32_t bytes) {
  while (bytes > 0) {
    uint32_t n = t.dataSize - t.readPosition;
    if (n > bytes) n = bytes;
    uint32_t got = 0;
    if (n == 0 || !plat::FileRead(t.file, dst, n, &got) || got != n) {
      memset(dst, t.format.bitsPerSample == 8 ? 0x80 : 0, bytes);
      return;
    }
    dst += n;
    bytes -= n;
    t.readPosition += n;
    if (t.readPosition >= t.dataSize) {
      plat::FileSeek(t.file, vxWAV_HEADER_SIZE, plat::SeekOrigin::kBegin);
      t.readPosition = 0;
    }
  }
}

void FillSegments(Track& t, uint32_t first, uint32_t count) {
  plat::SoundLock lock;
  if (!plat::SoundBufferLock(t.buffer, first * t.segmentSize, count * t.segmentSize, &lock)) return;
  ReadLooping(t, lock.part1, lock.bytes1);
  if (lock.part2) ReadLooping(t, lock.part2, lock.bytes2);
  plat::SoundBufferUnlock(t.buffer, lock);
}

void CloseTrack(Track& t) {
  plat::SoundBufferDestroy(&t.buffer);
  plat::FileClose(t.file);
  t = Track{};
}

uint32_t OpenTrack(Track& t, const char* name) {
  CloseTrack(t);
  char path[vxPATH_MAX];
  uint8_t header[vxWAV_HEADER_SIZE];
  uint32_t got = 0;
  t.file = VxPathFindFile(name, path)
               ? plat::FileOpen(path, plat::kFileAccessRead, plat::kFileShareRead,
                                plat::FileCreation::kOpenExisting)
               : nullptr;
  const bool readable = t.file && plat::FileRead(t.file, header, sizeof header, &got) &&
                        got == sizeof header &&
                        VxWAVParseHeader(header, plat::FileGetSize(t.file), &t.format,
                                         &t.dataSize) &&
                        VxWAVFormatIsPlayable(&t.format);
  // Whole frames only: a stray byte after the last frame would shift every later loop by it.
  if (readable) t.dataSize -= t.dataSize % t.format.blockAlign;
  if (!readable || t.dataSize == 0) {
    VxErrorReport("can't open track '%s'", name);
    CloseTrack(t);
    return kReplyFailed;
  }
  const uint32_t align = t.format.blockAlign;
  t.segmentSize = align * ((t.format.avgBytesPerSec / 4) / align);
  plat::SoundBufferDesc desc;
  desc.flags = plat::kSoundCtrlVolume | plat::kSoundCtrlPan | plat::kSoundCtrlNotify;
  desc.format = {t.format.channels, t.format.samplesPerSec, t.format.bitsPerSample};
  desc.bytes = t.segmentSize * vxBKSND_SEGMENTS;
  if (!plat::SoundBufferCreate(g_state.device, desc, &t.buffer)) {
    VxErrorReport("can't create sound buffer (IDirectSound_CreateBuffer failed)");
    CloseTrack(t);
    return kReplyFailed;
  }
  plat::SoundNotifyPoint points[vxBKSND_SEGMENTS];
  for (uint32_t i = 0; i < vxBKSND_SEGMENTS; ++i) points[i] = {(i + 1) * t.segmentSize - 1, i};
  if (!plat::SoundBufferSetNotifications(t.buffer, points, vxBKSND_SEGMENTS, OnNotify, nullptr)) {
    VxErrorReport(
        "can't set notify positions (IDirectSoundNotify_SetNotificationPositions failed)");
    CloseTrack(t);
    return kReplyFailed;
  }
  FillSegments(t, 0, vxBKSND_SEGMENTS);
  t.nextSegment = 0;
  plat::SoundBufferSetPosition(t.buffer, 0);
  t.loaded = true;
  return kReplyDone;
}

void ThreadMain() {
  State& s = g_state;
  Track& t = s.track;
  std::unique_lock<std::mutex> lock(g_sync.mutex);
  for (;;) {
    g_sync.wake.wait(lock, [&] { return s.pending || s.notifications; });
    s.busy = true;
    if (s.notifications) {
      --s.notifications;
      lock.unlock();
      if (t.loaded) {
        FillSegments(t, t.nextSegment, 1);
        t.nextSegment = (t.nextSegment + 1) % vxBKSND_SEGMENTS;
      }
      lock.lock();
    } else {
      const uint32_t command = s.pending & (~s.pending + 1);  // the lowest pending bit
      s.pending &= ~command;
      char name[vxBKSND_NAME_SIZE];
      memcpy(name, s.trackName, sizeof name);
      lock.unlock();
      uint32_t reply = kReplyDone;
      switch (command) {
        case kOpen:
          reply = OpenTrack(t, name);
          break;
        case kClose:
          CloseTrack(t);
          break;
        case kPlay:
          if (t.loaded) plat::SoundBufferPlay(t.buffer, true);
          break;
        case kStop:
          if (t.loaded) plat::SoundBufferStop(t.buffer);
          break;
        default:
          CloseTrack(t);
          break;
      }
      lock.lock();
      // The buffer has gone (or a new one starts): notifications of the old one are stale.
      if (command == kClose || command == kOpen || command == kQuit) s.notifications = 0;
      s.reply = reply;
      if (command == kQuit) {
        s.busy = false;
        g_sync.done.notify_all();
        return;
      }
    }
    s.busy = false;
    g_sync.done.notify_all();
  }
}

// Signals a command and waits for its reply; at once without a thread.
uint32_t Command(uint32_t command) {
  State& s = g_state;
  if (!s.running) return kReplyDone;
  std::unique_lock<std::mutex> lock(g_sync.mutex);
  s.reply = kReplyWaiting;
  s.pending |= command;
  g_sync.wake.notify_one();
  g_sync.done.wait(lock, [&] { return s.reply != kReplyWaiting; });
  return s.reply;
}

}  // namespace

int VxBkSndSystemOpen(uint32_t mode) {
  State& s = g_state;
  if (s.opened) return 0;
  s.mode = mode;
  s.opened = true;
  if (mode != vxBKSNDMODE_STREAM) return 1;
  const VxLLSndState* low = VxLLSndGetState();
  if (!low->opened || low->mode == vxLLSNDMODE_SILENT || !low->device) return 1;
  s.device = low->device;
  s.pending = s.notifications = 0;
  s.busy = false;
  try {
    s.thread = std::thread(ThreadMain);
  } catch (...) {
    VxErrorReport("can't create thread (_beginthreadex failed)");
    s = State{};
    return 0;
  }
  s.running = true;
  return 1;
}

int VxBkSndSystemClose() {
  State& s = g_state;
  if (!s.opened) return 0;
  if (s.running) {
    Command(kQuit);
    s.thread.join();
  }
  std::lock_guard<std::mutex> lock(g_sync.mutex);
  s = State{};
  return 1;
}

int VxBkSndOpenTrack(const char* fileName) {
  State& s = g_state;
  if (!s.opened) return 0;
  if (s.mode == vxBKSNDMODE_NONE) {
    RefuseInNoneMode();
    return 0;
  }
  if (s.mode != vxBKSNDMODE_STREAM) return 1;
  // The name field holds 259 characters: a longer name would open some other file.
  if (!fileName || strlen(fileName) >= vxBKSND_NAME_SIZE) {
    VxErrorReport("can't open track: name too long or missing");
    return 0;
  }
  if (!s.running) return 1;
  {
    std::lock_guard<std::mutex> lock(g_sync.mutex);
    strcpy(s.trackName, fileName);
  }
  return Command(kOpen) == kReplyDone ? 1 : 0;
}

namespace {

void SimpleCommand(uint32_t command) {
  if (!g_state.opened) return;
  if (g_state.mode == vxBKSNDMODE_NONE) {
    RefuseInNoneMode();
    return;
  }
  if (g_state.mode == vxBKSNDMODE_STREAM) Command(command);
}

}  // namespace

void VxBkSndCloseTrack() { SimpleCommand(kClose); }
void VxBkSndPlay() { SimpleCommand(kPlay); }
void VxBkSndStop() { SimpleCommand(kStop); }

int VxBkSndHasThread() { return g_state.running ? 1 : 0; }

plat::SoundBuffer* VxBkSndGetTrackBuffer() {
  std::lock_guard<std::mutex> lock(g_sync.mutex);
  return g_state.running && !g_state.busy && g_state.track.loaded ? g_state.track.buffer : nullptr;
}

void VxBkSndWaitIdle() {
  State& s = g_state;
  if (!s.running) return;
  std::unique_lock<std::mutex> lock(g_sync.mutex);
  g_sync.done.wait(lock, [&] { return !s.busy && !s.pending && !s.notifications; });
}
