// Big waves: long swells rolling across the water, a waves modifier of drawing stage 0.
#pragma once

// Registers the modifier "Big waves"; 1, or 0 when the modifier table is full.
int ZeBigWavesOpen();
