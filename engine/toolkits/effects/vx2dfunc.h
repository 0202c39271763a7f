// 2D function tables: a curve drawn in a 24-bit image becomes a sampled function on [0, 1],
// one sample per pixel column (the height of the topmost marked pixel). Reading the image is
// slow, so the samples are kept in a small ".2df" cache file beside the image (or in the
// game's writable folder when the image's folder cannot be written) and read from there
// while the cache is at least as new as the image.
//
// Cache file: u32 count, then count f32 samples, little-endian; no magic, no version.
#pragma once
#include <cstdint>

struct VxStream;

constexpr uint32_t vx2DFUNC_TAG = 0x46257A4A;  // "Jx%F"
// Most samples a cache may announce: far wider than any image the engine reads.
constexpr uint32_t vx2DFUNC_MAX_COUNT = 1u << 20;

struct Vx2DFunc {
  char tag[4];     // "Jx%F"
  uint32_t count;  // samples (the image width), at least 1
  float* values;   // count + 1 values; the last repeats the one before it
};

// Opens the pool once (a second call answers 1); 1 when the pool exists.
int Vx2DFuncSystemOpen();
int Vx2DFuncSystemClose();

// The table of an image file (through its cache when that is up to date), or null.
Vx2DFunc* Vx2DFuncLoad(const char* imageFileName);
// Frees the values and returns the record to the pool; 1.
int Vx2DFuncRelease(Vx2DFunc* table);
// Linear interpolation between the samples; x is clamped to [0, 1].
float Vx2DFuncGetValue(const Vx2DFunc* table, float x);

// The steps of the load.
Vx2DFunc* Vx2DFuncFromImage(const char* imageFileName);
Vx2DFunc* Vx2DFuncReadCache(const char* cacheFileName);
// 1 when written; 0 with a message when the file cannot be created or written.
int Vx2DFuncWriteCache(const Vx2DFunc* table, const char* cacheFileName);
// Parses a cache of size bytes at the stream's position (the file readers and the fuzz
// target come through here); null with a message for a bad count, a short file or a sample
// that is not in 0..1.
Vx2DFunc* Vx2DFuncReadCacheStream(VxStream* stream, uint32_t size, const char* name);
