// The course fog settings.
#pragma once
#include <cstdint>

struct ZeFogParams {
  uint32_t mode;    // always 3
  uint32_t colour;  // 0xFFRRGGBB
  float start;
  float end;
};

ZeFogParams* ZeFogGetParams();
// Applies the course's fog again (after a restart).
int ZeFogReapply();
