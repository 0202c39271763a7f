// Packed-colour arithmetic: 32-bit words of four 8-bit channels, each channel worked on
// its own. The results are those of the original's packed 16-bit lane arithmetic (unpack,
// add 1, multiply keeping the low 16 bits, logical shift, pack with saturation).
#pragma once
#include <cstdint>

// A strided run of colour words: element i at data + i * stride bytes.
struct VxColorArray {
  uint32_t count;
  void* data;
  uint32_t stride;  // bytes
};

// Each channel min(a + b, 255).
uint32_t VxColorAddClamped(uint32_t a, uint32_t b);
// Each channel ((a + 1) x b) / 256.
uint32_t VxColorModulate(uint32_t a, uint32_t b);
// Each channel min(((b + 1) x a) / 128, 255).
uint32_t VxColorModulate2x(uint32_t a, uint32_t b);

// destination[i] = each channel ((colour + 1) x source[i]) / 256. The destination's count
// is the number of elements (a shorter source limits it); 0 does nothing. 0 for a null
// argument, else 1.
int VxColorModulateArray(const VxColorArray* source, uint32_t colour,
                         const VxColorArray* destination);
// destination[i] = each channel min(((a[i] + 1) x b[i]) / 128, 255); counts as above.
int VxColorModulate2xArrays(const VxColorArray* a, const VxColorArray* b,
                            const VxColorArray* destination);
