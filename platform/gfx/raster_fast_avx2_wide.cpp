// The fused span loops of affine triangles on wider levels, AVX2 form.
#define BRX2_FAST_WIDE 1
#define BRX2_FAST_KIND 1
#define BRX2_FAST_TABLE kFastAvx2Wide
#include "platform/gfx/raster_fast.inc"
