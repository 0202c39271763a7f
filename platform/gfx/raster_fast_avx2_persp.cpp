// The fused span loops of perspective triangles, AVX2 form.
#define BRX2_FAST_WIDE 1
#define BRX2_FAST_KIND 2
#define BRX2_FAST_TABLE kFastAvx2Persp
#include "platform/gfx/raster_fast.inc"
