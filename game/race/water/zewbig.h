// Big waves: long swells rolling across the water towards -z, a waves modifier of drawing
// stage 0. Every grid column carries one wave front; behind it the water rises by the swell
// profile of the picture "bwshape" over 50 units. Near the shore the swells die out within
// 60 units beyond the stop line of the course's "StoppingSpline". The boats ride them through
// the height query.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

// A column's wave.
struct ZeBigWaveLine {
  float front;  // z of the wave front
  float stop;   // z of the stop line there
  uint32_t state;
};
enum : uint32_t { zeBIGWAVE_FULL = 0, zeBIGWAVE_NONE = 2, zeBIGWAVE_FADING = 3 };

// The stop line's z per table column of width one cell over the land box.
struct ZeBigWavesStopTable {
  float x0;  // world x of table column 0
  uint32_t count;
  float* stops;  // null when count is 0
};

constexpr float zeBIGWAVES_LENGTH = 50.0f;
constexpr float zeBIGWAVES_FADE = 60.0f;
constexpr float zeBIGWAVES_SPEED = -0.007f;  // units a millisecond along z
constexpr int32_t zeBIGWAVES_ZERO_LEVEL = 38;

// Registers the modifier "Big waves"; 1, or 0 when the modifier table is full.
int ZeBigWavesOpen();
// The big-wave height under a point; 0 while big waves are off and outside the water grid.
float ZeBigWavesGetHeight(const VxVector* position);

// For the race's checks: whether the waves run, the columns' lines (count = grid side), the
// stop table and the shape at profile position t (0..255).
uint32_t ZeBigWavesIsActive();
ZeBigWaveLine* ZeBigWavesGetLines(uint32_t* count);
const ZeBigWavesStopTable* ZeBigWavesGetStopTable();
float ZeBigWavesShape(float t);
