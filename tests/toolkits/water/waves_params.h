// The game's water settings, for the waves tests and the waves benchmark.
#pragma once
#include "engine/toolkits/water/vxwaves.h"

namespace wavestest {

// Supplies one complete set of water settings by value, so a caller can change single fields for
// its own case. The ring tables stand outside the function because the params hold only a pointer
// to them, and that pointer must outlive the build.
inline const VxWavesRing kHighRings[2] = {{16, 4}, {32, 8}};
inline const VxWavesRing kLowRings[2] = {{12, 4}, {24, 8}};

// The values the game passes when no table row overrides them.
inline VxWavesParams GameParams() {
  // Value-initialised, so a field not set below, such as directionScale, starts as zero or null.
  VxWavesParams p{};
  p.cameraId = 50;
  p.textureName = "seachrom";
  // Travels apart from the rings pointer: change both together.
  p.ringCount = 2;
  p.rings = kHighRings;
  p.sectorHalfHeight = 1.0f;
  p.farWaterOn = 1;
  p.farAlpha = 0.8f;
  p.farDistance = 2000.0f;
  p.farDepth = 0.2f;
  p.rimAmplitude = 24.0f;
  p.centreAmplitude = 0.8f;
  p.amplitudeMidWeight = 0.4f;
  p.rimOffset = 8.0f;
  p.rimOffsetMidFraction = 0.3f;
  p.cellSize = 2.0f;
  p.textureStep = 0.1f;
  p.baseLevel = -0.5f;
  p.farColour[0] = p.farColour[1] = p.farColour[2] = 255.0f;
  p.reserved23 = 0xFFFFFFFFu;
  p.centreAlpha = 0.3f;
  p.edgeAlpha = 0.1f;
  p.alphaDistance = 30.0f;
  p.ambient = 1.0f;
  p.diffuse = 0.5f;
  p.normalExaggeration = 80.0f;
  p.textureWobble = 8.0f;
  p.reserved32 = 12.0f;
  p.lightElevation = 70.0f;
  p.sourcesPerCell = 8;
  p.heightScale = 0.1f;
  p.slopeLimit = 0.2f;
  p.wavelength = 2.0f;
  p.lowestFrequency = 0.4f;
  p.highestFrequency = 0.7f;
  p.lastTrainAmplitude = 0.5f;
  p.influenceRadius = 8.0f;
  p.sourceSpacing = 3;
  p.sourceReach = 5;
  p.swellSpeed = 1.0f;
  p.swellLength = 10.0f;
  return p;
}

}  // namespace wavestest
