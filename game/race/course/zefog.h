// The course fog settings: read from the course tables at every course start, kept from one
// course to the next where a table leaves a value out.
#pragma once
#include <cstdint>

struct ZeFogParams {
  uint32_t mode;    // always 3
  uint32_t colour;  // 0xFFRRGGBB
  float start;
  float end;
};

// Range used when the course leaves no usable one: the far plane is the fog's end.
constexpr float zeFOG_FALLBACK_START = 500.0f;
constexpr float zeFOG_FALLBACK_END = 1000.0f;

// Reads "Fog Color" and "Fog Range" and marks the fog open; 1.
int ZeFogLoad();
// Clears the open mark (the values stay); 1.
int ZeFogClose();
uint32_t ZeFogIsOpen();
ZeFogParams* ZeFogGetParams();
// Back to the values before the first course of a run (all 0).
void ZeFogReset();
// Applies the course's fog again (after a restart): the race render utilities'.
int ZeFogReapply();
