#include "game/shell/zetime.h"

#include "engine/core/vxtimer.h"

namespace {

// While running, game = engine - offset; a pause adds its length to the offset. All in
// wrapping 32-bit arithmetic, as the engine clock is.
struct Clock {
  uint32_t time;      // G
  uint32_t previous;  // Gp
  uint32_t offset;    // B
  int paused;
  int opened;
} g;

}  // namespace

int ZeTimeSystemOpen() {
  g.opened = 0;
  g.paused = 0;
  g.time = 0;
  g.previous = 0;
  g.offset = VxTimerGetTime();
  VxTimerSetCallback(ZeTimeClockCallBack);
  g.opened = 1;
  return 1;
}

int ZeTimeSystemClose() {
  if (g.opened) g.opened = 0;
  return 1;
}

uint32_t ZeTimeGetTime() { return g.time; }
uint32_t ZeTimeGetPreviousTime() { return g.previous; }

int ZeTimePause() {
  g.paused = 1;
  return 1;
}

int ZeTimeResume() {
  g.paused = 0;
  return 1;
}

int ZeTimeReset() {
  const uint32_t t = VxTimerGetTime();
  g.time = t;
  g.previous = t;
  g.offset = 0;
  return 1;
}

int ZeTimeUpdate() {
  g.previous = g.time;
  const uint32_t pending = VxTimerGetTime() - (g.offset + g.time);
  if (g.paused)
    g.offset += pending;
  else
    g.time += pending;
  return 1;
}

int ZeTimeClockCallBack(int reason) {
  switch (reason) {
    case vxTIMER_UPDATED:
      ZeTimeUpdate();
      break;
    case vxTIMER_PREVIOUS_SET:
    case vxTIMER_TIME_SET:
      // The engine's times were set (a replay's playback): the game times follow them through
      // the offset, so the next update goes on from here. While paused the game time stays
      // and the offset takes the jump.
      if (g.paused) {
        if (reason == vxTIMER_TIME_SET) g.offset = VxTimerGetTime() - g.time;
      } else {
        if (reason == vxTIMER_TIME_SET) g.time = VxTimerGetTime() - g.offset;
        g.previous = VxTimerGetPreviousTime() - g.offset;
      }
      break;
    default:
      break;
  }
  return 1;
}
