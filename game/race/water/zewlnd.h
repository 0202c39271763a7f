// The land-wave line set (where the land meets the water level) and the waves lowering under
// the player's wake, a waves modifier of drawing stage 1.
#pragma once
#include <cstdint>

struct ZeLandWavesLineSet {
  uint32_t built;
  uint32_t count;  // lines
  void* lines;
};

// Builds the line set at the water level; 1 or 0.
int ZeLandWavesBuild(float waterLevel);
ZeLandWavesLineSet* ZeLandWavesGetLineSet();
void ZeLandWavesFree();

// Registers the modifier "Waves lowering"; 1, or 0 when the modifier table is full.
int ZeWavesLoweringOpen();
