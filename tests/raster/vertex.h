// The device's pre-transformed vertex with two coordinate sets, as the raster tests write it.
#pragma once
#include <cstdint>

struct V {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float uv[2][2];
};
