// Background sound: one long WAV track played without loading it whole. In the streaming mode
// a thread of its own keeps a looping buffer of eight quarter-second segments filled from the
// file, refilling each segment as the play cursor leaves it, so the track loops without a gap;
// the main thread only sends it commands (open, close, play, stop) and waits for each reply.
// The game opens the mode in which every call is accepted and does nothing.
#pragma once
#include <cstdint>

namespace plat {
struct SoundBuffer;
}

enum : uint32_t {
  vxBKSNDMODE_NONE = 1,    // every call is refused
  vxBKSNDMODE_SILENT = 2,  // and any value other than 1 and 3: calls succeed without effect
  vxBKSNDMODE_STREAM = 3,
};

constexpr uint32_t vxBKSND_SEGMENTS = 8;
constexpr uint32_t vxBKSND_NAME_SIZE = 260;  // 259 characters and the terminator

// Records the mode; the streaming mode starts the thread unless the low-level sound is silent
// (or not open), in which case the track commands return at once.
int VxBkSndSystemOpen(uint32_t mode);
int VxBkSndSystemClose();
int VxBkSndOpenTrack(const char* fileName);
void VxBkSndCloseTrack();
void VxBkSndPlay();
void VxBkSndStop();

// 1 while the streaming thread runs.
int VxBkSndHasThread();
// Returns once the thread has handled every notification and command signalled so far (for
// tests that advance the device themselves).
void VxBkSndWaitIdle();
// The loaded track's ring while the thread is idle, else null (for tests that read it back).
plat::SoundBuffer* VxBkSndGetTrackBuffer();
