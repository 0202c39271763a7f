// The race cockpit display, the out-of-track warning and the course border.
#pragma once
#include <cstdint>

int ZeOutOfTrackStop();
// Resets the race-time or fault texts.
int ZeGmCptReset();

// Opened once with the game, closed with it.
int ZeGmCptSystemOpen();
int ZeGmCptSystemClose();
