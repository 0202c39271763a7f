// The music layer over the audio library: open and close with the game's instance and window,
// the track of a course (its "music map" entry; "menu" draws one of 0-4), play with repeat,
// pause, stop, stop and rewind, and the volume. The track calls' results are not used by the
// game; they are passed on for tests.
#pragma once
#include <cstdint>

// 1 or 0; a failure ends the start-up with the sound-card message.
int ZeMusicOpen();
int ZeMusicClose();
int ZeMusicSelectTrack(const char* name);
int ZeMusicPlay();
int ZeMusicStop();
int ZeMusicStopAndRewind();
int ZeMusicPause();
int ZeMusicSetVolume(float level);
