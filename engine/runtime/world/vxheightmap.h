// Height maps: an image file read as a grid of 8-bit heights, cached by its base name and
// shared by reference count, so that every user of one file gets the same grid. With the wrap
// option the grid has one more column and one more row repeating the first ones, so that a
// tiling lookup may read the sample after the last without a bounds test.
// There is no height-grid world built on these: world kind 3 is not offered, and the skeleton
// open refuses it.
#pragma once
#include <cstdint>

// Characters of a cache key (the file name after its last backslash).
constexpr uint32_t vxHEIGHTMAP_NAME_MAX = 80;

struct VxHeightMap {
  uint32_t wrap;
  VxHeightMap* next;  // the list of loaded maps, newest first
  VxHeightMap* prev;
  uint32_t refCount;
  char name[vxHEIGHTMAP_NAME_MAX + 1];
  uint32_t width;   // samples of the image, without the wrap column
  uint32_t height;  // rows of the image, without the wrap row
  // Row after row: width bytes, or with wrap width + 1 (the row's first sample repeated) and
  // a last row repeating the first.
  uint8_t* heights;
};

// Empties the list. 1.
int VxHeightMapSystemOpen();
// Frees every map, whoever still holds it. 1.
int VxHeightMapSystemClose();
// The map of the file (search folders), loaded on first use: a further load of the same base
// name, in any case, takes another reference and keeps the first load's wrap option. 8-bit
// images give their bytes as heights, others the mean of red, green and blue. Null (nothing
// cached) when the module is closed, the base name is longer than vxHEIGHTMAP_NAME_MAX, or the
// file cannot be read or held.
VxHeightMap* VxHeightMapLoad(const char* fileName, uint32_t wrap);
// Drops one reference; at the last the map is freed and the caller's pointer cleared. 1.
int VxHeightMapRelease(VxHeightMap** map);
// Maps in the list (for checks).
uint32_t VxHeightMapGetCount();
