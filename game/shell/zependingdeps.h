// Calls into the sound and music modules that are being built alongside: each declared as its
// module will give it, answered here until that module is merged.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

struct VxLLSndObject;

// Music and sounds.
int ZeMusicPlay();
int ZeMusicStopAndRewind();
int ZeAudioLibraryTrackPause();
VxLLSndObject* ZeSoundCreate(const char* name, uint32_t mode);
int ZeSoundRelease(VxLLSndObject* instance);

// The answers tests set, and the calls they read back.
struct ZePendingDeps {
  VxLLSndObject* (*soundCreate)(const char* name, uint32_t mode) = nullptr;
  uint32_t musicPlays = 0, musicRewinds = 0, trackPauses = 0;
};
ZePendingDeps* ZePendingDepsGet();
