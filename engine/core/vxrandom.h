// The engine's random numbers: an additive lagged-Fibonacci generator,
// x(n) = x(n-63) + x(n-31) mod 2^32, over a ring of 63 words. Reset reloads a fixed seed
// table, so the sequence after a reset is always the same (the replay relies on it).
#pragma once
#include <cstdint>

void VxRandomReset();
uint32_t VxRandomNext();
// next mod (high - low) + low in unsigned arithmetic: a value in [low, high).
// Equal bounds give low (one value is still drawn).
int32_t VxRandomInt(int32_t low, int32_t high);
// A float in [low, high): next x 2^-32 x (high - low) + low, kept below high.
float VxRandomFloat(float low, float high);
// The float that one random word gives in [low, high), for generators installed in the
// engine's place.
float VxRandomScaleFloat(uint32_t value, float low, float high);
