// The fused span loops of perspective triangles, SSE2 form.
#define BRX2_FAST_WIDE 0
#define BRX2_FAST_KIND 2
#define BRX2_FAST_TABLE kFastSse2Persp
#include "platform/gfx/raster_fast.inc"
