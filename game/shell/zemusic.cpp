/*
 * Forwards the game's music calls to the audio library, supplying the instance, window handle and
 * track number it needs and returning its results unchanged.
 */
#include "game/shell/zemusic.h"

#include "game/shell/zeaudiolib.h"
#include "game/shell/zeconf.h"
#include "game/shell/zemain.h"
#include "platform/window.h"

int ZeMusicOpen() { return ZeAudioLibraryOpen(ZeMainGetInstance(), plat::WindowNativeHandle()); }

int ZeMusicClose() { return ZeAudioLibraryClose(); }

int ZeMusicSelectTrack(const char* name) {
  return ZeAudioLibraryTrackSelect(ZeConfGetCourseMusicTrack(name));
}

int ZeMusicPlay() { return ZeAudioLibraryTrackPlay(1); }

int ZeMusicStop() { return ZeAudioLibraryTrackStop(); }

// Stops before rewinding; the stop's result is dropped and the rewind's returned.
int ZeMusicStopAndRewind() {
  ZeAudioLibraryTrackStop();
  return ZeAudioLibraryTrackRewind();
}

int ZeMusicPause() { return ZeAudioLibraryTrackPause(); }

int ZeMusicSetVolume(float level) { return ZeAudioLibraryVolumeSet(level); }
