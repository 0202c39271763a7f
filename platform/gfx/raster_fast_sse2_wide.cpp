// The fused span loops of affine triangles on wider levels, SSE2 form.
#define BRX2_FAST_WIDE 0
#define BRX2_FAST_KIND 1
#define BRX2_FAST_TABLE kFastSse2Wide
#include "platform/gfx/raster_fast.inc"
