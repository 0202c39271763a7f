// The game's process-wide random numbers (the menu's music track and the other choices that
// need not repeat between runs): seeded from the time in seconds, or from a fixed seed the
// program was given so that a run can be repeated. Race code draws from the engine's
// generator instead, which the replay relies on.
#pragma once
#include <cstdint>

void ZeRandomSeed(uint32_t seed);
uint32_t ZeRandomNext();

// Seeds from the fixed seed when one is set, else from the current time in seconds.
void ZeRandomSeedDefault();
// Sets (fixed 1) or clears (0) the seed that ZeRandomSeedDefault uses.
void ZeRandomFixSeed(int fixed, uint32_t seed);
