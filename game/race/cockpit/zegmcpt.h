// The race cockpit display, the out-of-track warning and the course border.
#pragma once
#include <cstdint>

int ZeOutOfTrackStop();
// Resets the race-time or fault texts.
int ZeGmCptReset();

// The course loader's steps.
int ZeGmCptSystemInitialize();
int ZeGmCptSystemUninitialize();
int ZeBorderSystemOpen();
int ZeBorderSystemClose();
