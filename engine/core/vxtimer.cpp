/*
 * Keeps a millisecond clock in one shared record, stepped from the platform counter. The update
 * and the two setters store their value first and then notify, so the callback already reads the
 * new time. Open resets the whole record, callback and time sources included.
 */
#include "engine/core/vxtimer.h"

#include "platform/clock.h"

namespace {

struct TimerState {
  int opened = 0;
  uint32_t time = 0;      // ms since open
  uint32_t base = 0;      // platform clock at open
  uint32_t previous = 0;  // time before the last update
  VxTimerCallback callback = nullptr;
  VxTimeSource sourceTime = VxTimerGetTime;
  VxTimeSource sourcePrevious = VxTimerGetPreviousTime;
} g_timer;

void Notify(int reason) {
  if (g_timer.callback) g_timer.callback(reason);
}

}  // namespace

int VxTimerOpen() {
  if (g_timer.opened) return 1;
  g_timer = TimerState{};
  g_timer.base = plat::ClockMs();
  g_timer.opened = 1;
  return 1;
}

int VxTimerClose() {
  g_timer.opened = 0;
  return 1;
}

int VxTimerUpdate() {
  // All in wrapping 32-bit arithmetic, so the platform counter may roll over.
  uint32_t delta = plat::ClockMs() - (g_timer.base + g_timer.time);
  // Taken before the step. The step lands on clock minus base and so replaces a time set by hand:
  // base 1000, time 500 and clock 1516 give delta 16 and time 516.
  g_timer.previous = g_timer.time;
  g_timer.time += delta;
  Notify(vxTIMER_UPDATED);
  return 1;
}

uint32_t VxTimerGetTime() { return g_timer.time; }
uint32_t VxTimerGetPreviousTime() { return g_timer.previous; }

int VxTimerSetTime(uint32_t t) {
  g_timer.time = t;
  Notify(vxTIMER_TIME_SET);
  return 1;
}

int VxTimerSetPreviousTime(uint32_t t) {
  g_timer.previous = t;
  Notify(vxTIMER_PREVIOUS_SET);
  return 1;
}

int VxTimerSetCallback(VxTimerCallback callback) {
  g_timer.callback = callback;
  return 1;
}

int VxTimerSetTimeSources(VxTimeSource getTime, VxTimeSource getPreviousTime) {
  // Neither source is ever null, so the queries call them unchecked.
  g_timer.sourceTime = getTime ? getTime : VxTimerGetTime;
  g_timer.sourcePrevious = getPreviousTime ? getPreviousTime : VxTimerGetPreviousTime;
  return 1;
}

uint32_t VxTimerSourceGetTime() { return g_timer.sourceTime(); }
uint32_t VxTimerSourceGetPreviousTime() { return g_timer.sourcePrevious(); }
