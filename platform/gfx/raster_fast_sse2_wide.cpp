// The fused span loops of affine triangles on wider levels, SSE2 form.
#include "platform/gfx/raster_simd.h"

#if defined(__SSE2__)
namespace plat::gfx::raster {
namespace {
constexpr int kKind = 1;
#define BRX2_FAST_WIDE 0
#include "platform/gfx/raster_fast.inc"
#undef BRX2_FAST_WIDE
}  // namespace

const FastTable kFastSse2Wide = kFastLoopsHere;

}  // namespace plat::gfx::raster
#endif
