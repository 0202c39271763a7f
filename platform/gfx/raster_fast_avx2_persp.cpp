// The fused span loops of perspective triangles, AVX2 form, taken only where the processor has it.
#include "platform/gfx/raster_simd.h"

#if defined(__SSE2__)
namespace plat::gfx::raster {
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {
constexpr int kKind = 2;
#define BRX2_FAST_WIDE 1
#include "platform/gfx/raster_fast.inc"
#undef BRX2_FAST_WIDE
}  // namespace
#pragma GCC pop_options

const FastTable kFastAvx2Persp = kFastLoopsHere;

}  // namespace plat::gfx::raster
#endif
