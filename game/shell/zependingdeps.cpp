// Answers for the calls of zependingdeps.h until their modules are merged.
#include "game/shell/zependingdeps.h"

namespace {
ZePendingDeps g;
}

ZePendingDeps* ZePendingDepsGet() { return &g; }

// Music: counted only.
int ZeMusicPlay() {
  ++g.musicPlays;
  return 1;
}
int ZeMusicStopAndRewind() {
  ++g.musicRewinds;
  return 1;
}
int ZeAudioLibraryTrackPause() {
  ++g.trackPauses;
  return 1;
}
// A sound instance by name: what the test's creator gives, else none.
VxLLSndObject* ZeSoundCreate(const char* name, uint32_t mode) {
  return g.soundCreate ? g.soundCreate(name, mode) : nullptr;
}
// Unlocks an instance: nothing to unlock.
int ZeSoundRelease(VxLLSndObject*) { return 1; }
