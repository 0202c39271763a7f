// Engine clock in milliseconds. The clock counts from its open, advances once a frame from
// the platform clock, tells one installed callback about every change, and forwards the
// time-source queries of the engine's movers to a replaceable pair of functions (the game
// installs its own clock there).
#pragma once
#include <cstdint>

// Reasons handed to the change callback.
enum : int {
  vxTIMER_UPDATED = 1,       // after VxTimerUpdate
  vxTIMER_PREVIOUS_SET = 2,  // after VxTimerSetPreviousTime
  vxTIMER_TIME_SET = 3,      // after VxTimerSetTime
};

using VxTimerCallback = int (*)(int reason);  // result unused
using VxTimeSource = uint32_t (*)();

int VxTimerOpen();
int VxTimerClose();

// Advances the clock to the platform clock's time since open; once a frame.
int VxTimerUpdate();

uint32_t VxTimerGetTime();
uint32_t VxTimerGetPreviousTime();
// Both hold until the next update; the replay sets them during playback.
int VxTimerSetTime(uint32_t t);
int VxTimerSetPreviousTime(uint32_t t);

// Installs the change callback; null removes it.
int VxTimerSetCallback(VxTimerCallback callback);

// Installs the time-source pair; a null function falls back to the engine clock's own.
int VxTimerSetTimeSources(VxTimeSource getTime, VxTimeSource getPreviousTime);
uint32_t VxTimerSourceGetTime();
uint32_t VxTimerSourceGetPreviousTime();
