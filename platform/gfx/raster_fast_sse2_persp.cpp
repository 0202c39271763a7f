// The fused span loops of perspective triangles, SSE2 form.
#include "platform/gfx/raster_simd.h"

#if defined(__SSE2__)
namespace plat::gfx::raster {
namespace {
constexpr int kKind = 2;
#define BRX2_FAST_WIDE 0
#include "platform/gfx/raster_fast.inc"
#undef BRX2_FAST_WIDE
}  // namespace

const FastTable kFastSse2Persp = kFastLoopsHere;

}  // namespace plat::gfx::raster
#endif
