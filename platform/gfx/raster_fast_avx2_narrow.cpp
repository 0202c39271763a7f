// The fused span loops of affine triangles on levels at most 256 texels wide and high, AVX2 form,
// taken only where the processor has it.
#include "platform/gfx/raster_simd.h"

#if defined(__SSE2__)
namespace plat::gfx::raster {
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {
constexpr int kKind = 0;
#define BRX2_FAST_WIDE 1
#include "platform/gfx/raster_fast.inc"
#undef BRX2_FAST_WIDE
}  // namespace
#pragma GCC pop_options

const FastTable kFastAvx2Narrow = kFastLoopsHere;

}  // namespace plat::gfx::raster
#endif
