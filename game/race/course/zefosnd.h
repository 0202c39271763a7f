// Hit sounds of floating course objects: opened once with the game, closed with it.
#pragma once
#include <cstdint>

int ZeFOSndSystemOpen();
int ZeFOSndSystemClose();

// The course loader's steps.
int ZeFOSndSystemInitialize();
int ZeFOSndSystemUninitialize();

// The hit sound of a class of course objects at a place, with a frequency factor.
int ZeFOSndPlayHit(uint32_t type, const float position[3], const float velocity[3], float frequency);
// Binds a class of course objects to its hit sound (the sound's variants).
int ZeFOSndRegister(uint32_t type, const char* sound, uint32_t variants);
// A named hit sound (its variant count: fewer than 2 plays the name itself) at a place; the
// sound call's result.
int ZeFOSndPlaySound(const char* sound, uint32_t variants, const float position[3], const float velocity[3],
                     float frequency);
