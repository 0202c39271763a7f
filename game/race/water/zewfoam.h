// Waves foam along the shore, a waves modifier drawn after the water.
#pragma once

// Registers the modifier "Waves foam"; 1, or 0 when the modifier table is full.
int ZeWavesFoamOpen();
int ZeWavesFoamClose();
