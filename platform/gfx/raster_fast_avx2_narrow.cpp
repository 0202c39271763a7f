// The fused span loops of affine triangles on levels at most 256 texels wide and high, AVX2 form.
#define BRX2_FAST_WIDE 1
#define BRX2_FAST_KIND 0
#define BRX2_FAST_TABLE kFastAvx2Narrow
#include "platform/gfx/raster_fast.inc"
