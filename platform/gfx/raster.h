// Inside of the software 3D device: the draw set-up built once per draw call from the states,
// the triangle set-up (fixed-point edges, attribute planes) and the span pipeline, which runs
// a span in chunks through phase functions chosen at set-up (no per-pixel state switches).
#pragma once
#include <cstdint>

#include "platform/gfx/device3d.h"

namespace plat::gfx::raster {

constexpr int kChunk = 64;

// A vertex as the rasterizer sees it.
struct Vtx {
  float x, y, z, rhw;
  float diff[4];  // a, r, g, b in 0..255
  float spec[4];
  float uv[2][2];
};

struct Plane {
  float a = 0, dx = 0, dy = 0;  // value at the triangle origin and its gradients
};

// One chunk of a span (at most kChunk pixels from x on row y).
struct Chunk {
  int x = 0, y = 0, n = 0;
  bool any = false;  // some pixel is live after the test phase
  alignas(32) float z[kChunk];
  alignas(32) float w[kChunk];
  alignas(32) int32_t su[kChunk];  // texel coordinates in 1/256 texel, already addressed
  alignas(32) int32_t sv[kChunk];
  alignas(32) uint32_t zv[kChunk];
  alignas(32) uint32_t diff[kChunk];
  alignas(32) uint32_t spec[kChunk];
  alignas(32) uint32_t col[kChunk];
  alignas(32) uint32_t tex[2][kChunk];
  alignas(32) uint32_t tex2[kChunk];
  alignas(32) uint8_t live[kChunk];
  alignas(32) uint8_t status[kChunk];  // stencil: 0 stencil failed, 1 depth failed, 2 passed
};

struct Tri;
struct Draw;
using Phase = void (*)(const Draw&, const Tri&, Chunk&);

// A stage's sampling set-up for one triangle.
struct Sampler {
  const uint32_t* texels = nullptr;
  int width = 1, height = 1, shiftW = 0;
  uint32_t border = 0;
  Address au = Address::Wrap, av = Address::Wrap;
  bool linear = false;
};
using SampleFn = void (*)(const Sampler&, const int32_t* su, const int32_t* sv, uint32_t* out,
                          int n);

struct StageRun {
  bool used = false;        // the stage takes part
  bool readsTexture = false;
  int set = 0;              // coordinate set
  const Texture* texture = nullptr;
  Address au = Address::Wrap, av = Address::Wrap;
  // Per triangle: level, filter, second level for linear mip filtering.
  Sampler s0, s1;
  SampleFn fn0 = nullptr, fn1 = nullptr;
  uint32_t mipFrac = 0;  // 0..255 weight of s1; 0 = single level
  Phase combine = nullptr;
};

struct Tri {
  float ox = 0, oy = 0;  // origin of the planes
  bool perspective = false;
  Plane z, rhw;
  Plane diff[4], spec[4];
  Plane uv[2][2];
};

struct Draw {
  // target
  uint8_t* cbits = nullptr;
  int32_t cpitch = 0;
  PixelFormat cfmt = PixelFormat::Unknown;
  uint8_t* zbits = nullptr;
  int32_t zpitch = 0;
  PixelFormat zfmt = PixelFormat::Unknown;
  int cbpp = 2, zbpp = 2;  // bytes per pixel of the two buffers
  int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;  // viewport, end exclusive
  RenderState rs{};
  StageState st[2]{};
  const Texture* textures[2] = {nullptr, nullptr};
  StageRun stage[2]{};
  int stages = 0;  // stages taking part (0..2)
  bool needSpec = false;
  int texSets = 0;          // coordinate sets interpolated
  bool useSets[2] = {false, false};
  bool stencil = false;     // generic depth/stencil path
  bool shadeAll = false;    // shade pixels that fail depth/stencil too (stencil ops need it)
  // phases
  Phase test = nullptr;     // depth/stencil test, fills live
  Phase post = nullptr;     // specular, fog, alpha test
  Phase depthStore = nullptr;
  Phase write = nullptr;    // blend and colour write
  DrawStats* stats = nullptr;
};

// Fills the phase choices of a draw from its states (target fields already set).
void PrepareDraw(Draw& d);
void RunChunk(const Draw& d, const Tri& t, Chunk& c);
SampleFn SamplerFor(Address au, Address av, bool linear);
// Rasterizes one triangle in the current fill mode (culling is done by the caller).
void DrawTriangle(Draw& d, const Vtx& a, const Vtx& b, const Vtx& c);

}  // namespace plat::gfx::raster
