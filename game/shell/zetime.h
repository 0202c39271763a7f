// The game clock: game milliseconds derived from the engine clock, standing still while the
// game is paused (the in-game menu). Everything in a race is timed on it; the game installs
// its two getters as the engine's time sources, so the engine's movers see game time too.
#pragma once
#include <cstdint>

int ZeTimeSystemOpen();
int ZeTimeSystemClose();

// The game time and the game time of the previous update.
uint32_t ZeTimeGetTime();
uint32_t ZeTimeGetPreviousTime();

int ZeTimePause();
int ZeTimeResume();
// Game time := engine time (the countdown starts the race clock from here).
int ZeTimeReset();

// Takes the engine time of the latest engine clock update into the game time.
int ZeTimeUpdate();
// The engine clock's change callback (reasons as VxTimerSetCallback gives them).
int ZeTimeClockCallBack(int reason);
