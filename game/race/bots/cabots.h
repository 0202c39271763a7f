// Computer-boat core and race bookkeeping.
#pragma once
#include <cstdint>

int CaBotsPrepareStart();
int CaBotsStartRace();
int CaBotsSetNumberOfLaps(int32_t laps);

// The course loader's steps.
int CaBotsLoadLevelParams();
