// The start countdown: three, two, one, go over the course before the race starts.
#pragma once
#include <cstdint>

int Ze123GoCountdownStart();
// Non-zero while the countdown runs.
int Ze123GoCountdownUpdate();

// Stand-in: the number of updates that answer non-zero before it is over.
void Ze123GoStandInSetTurns(uint32_t turns);

// The course loader's steps.
int Ze123GoSystemStart();
int Ze123GoSystemStop();
