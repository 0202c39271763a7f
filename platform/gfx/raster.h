// Inside of the software 3D device: the draw set-up built once per draw call from the states,
// the triangle set-up (fixed-point edges, attribute planes) and the span pipeline, which runs
// a span in chunks through phase functions chosen at set-up (no per-pixel state switches).
// Common state sets take a fused loop instead. Every value a pixel gets depends on the
// pixel's position only, never on where a span or a tile starts, so triangles may be drawn
// tile by tile on several threads with the same result.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/device3d.h"

namespace plat::gfx::raster {

constexpr int kChunk = 64;
// Screen tiles for the worker threads, on multiples of their size; the widths are multiples
// of kChunk. Draws of many triangles take large tiles (fewer list entries a triangle), others
// small ones (more threads for a draw of a few large triangles).
constexpr int kTileW = 128, kTileH = 64, kSmallTileW = 64, kSmallTileH = 16;
constexpr size_t kLargeTileTriangles = 256;
static_assert(kTileW % kChunk == 0 && kSmallTileW % kChunk == 0);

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

// An attribute in fixed point, set up once per triangle: its value at the triangle's anchor
// pixel and its steps per pixel. Values at any pixel come out exactly, by integer arithmetic.
struct Fix {
  int64_t a = 0, dx = 0, dy = 0;
};

// Coarse depth: for each 8x8 block of a rectangle, the farthest depth stored in its pixels
// there (raw units of the depth format), found when first asked for and forgotten where a
// triangle may have written depth. A triangle whose nearest depth over the block's pixels
// lies beyond it fails the depth test in every one of them. It holds only while nothing but
// the draws it follows writes the depth buffer: for a tile while a frame's held draws are
// drawn, else for one draw.
struct Coarse {
  static constexpr int kBlock = 8;
  bool on = false;
  bool any = false;                    // some block's value was read since the reset
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the rectangle, end exclusive
  int bx0 = 0, by0 = 0, across = 0;    // its first block, blocks a row
  std::vector<uint32_t> zmax;
  std::vector<uint8_t> known;
  // A row of blocks' hidden ones, a bit each from bx0, for the loops that leave them out.
  std::vector<uint64_t> rowHidden;
  // Forgets everything and covers the rectangle (off when there is no room for it).
  void Reset(int rx0, int ry0, int rx1, int ry1);
};

// One chunk of a span (at most kChunk pixels from x on row y).
struct Chunk {
  int x = 0, y = 0, n = 0;
  // Where the chunk began before its hidden ends were left out: perspective values step in
  // floating point from there, so that they depend on the pixel's position only.
  int from = 0;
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
  uint64_t pixels = 0;       // pixels written, summed into the draw's statistics afterwards
  uint64_t fused = 0;        // of those, by the fused span loops
  Coarse* coarse = nullptr;  // the coarse depth of the pixels being drawn, or null
  // While a row of blocks is drawn: its blocks whose stored depths hide the triangle, a bit
  // each from block hiddenBx0 (whole groups of pixels in them skip the depth test), or null.
  const uint64_t* hidden = nullptr;
  int hiddenBx0 = 0;
  // The right end (exclusive) of the pixels the drawing thread owns on the rows being drawn:
  // pixels before it that a triangle does not cover may be read and stored back unchanged.
  int roomX1 = 0;
};

struct Tri;
struct Draw;
using Phase = void (*)(const Draw&, const Tri&, Chunk&);

// A stage's sampling set-up for one triangle.
struct Sampler {
  const uint32_t* texels = nullptr;
  const uint32_t* quads = nullptr;  // 2x2 footprints for wrapped bilinear taps, or null
  int width = 1, height = 1, shiftW = 0;
  uint32_t border = 0;
  Address au = Address::Wrap, av = Address::Wrap;
  bool linear = false;
};
using SampleFn = void (*)(const Sampler&, const int32_t* su, const int32_t* sv, uint32_t* out,
                          int n);

struct StageRun {
  bool used = false;  // the stage takes part
  bool readsTexture = false;
  int set = 0;  // coordinate set
  const Texture* texture = nullptr;
  Address au = Address::Wrap, av = Address::Wrap;
};

// A stage's sampling for one triangle: level, filter, second level for linear mip filtering,
// and (affine triangles) texel coordinates of each level in 1/2^24 texel.
struct TriStage {
  Sampler s0, s1;
  SampleFn fn0 = nullptr, fn1 = nullptr;
  uint32_t mipFrac = 0;  // 0..255 weight of s1; 0 = single level
  Fix u0, v0, u1, v1;
};

// A rectangle of pixels, end exclusive.
struct Bounds {
  int x0, y0, x1, y1;
};
// Draws the rows of a solid triangle (vertices X, Y in 1/16 pixel) within r.
using FillFn = void (*)(const Draw&, const Tri&, Chunk&, const Bounds& r, const int64_t* X,
                        const int64_t* Y);

// The fused loops' set-up of a triangle: 32-bit values at the anchor and steps (arithmetic
// wraps; the set-up checked that every pixel in the triangle's bounds fits), lanes b, g, r, a.
struct FastTri {
  int32_t c[4], cdx[4], cdy[4];  // diffuse colour, 16.16
  int32_t f[4], fdx[4], fdy[4];  // specular colour (its alpha the fog factor), 16.16
  // Texel coordinates' low 32 bits, which hold all the bits that matter for levels of at
  // most 256 x 256 texels ("narrow"); wider ones step in 64 bits.
  uint32_t u, udx, udy, v, vdx, vdy;
  // Perspective triangles: the planes the loops read, side by side (1/w, diffuse a r g b,
  // specular a r g b, u, v of the stage's set, and a zero one).
  static constexpr int kPlanes = 12;
  static constexpr int kRhw = 0, kDiff = 1, kSpec = 5, kU = 9, kV = 10;
  alignas(16) float pa[kPlanes], pdx[kPlanes], pdy[kPlanes];
};

struct Tri {
  float ox = 0, oy = 0;  // origin of the planes
  int ax = 0, ay = 0;    // anchor pixel of the fixed-point attributes
  bool perspective = false;
  Plane z, rhw;
  Plane diff[4], spec[4];
  Plane uv[2][2];
  Fix zq;                  // D16 depth plus a half, 24 fraction bits
  Fix diffq[4], specq[4];  // affine colours plus a half, 16 fraction bits
  TriStage stage[2];
  FillFn fill = nullptr;  // fused loop of solid fills, or null for the phase pipeline
  // The vertices' fog factors are all 255 (no fog), their specular colours all black.
  bool fogClear = false, specBlack = false;
  FastTri fast;
};

// A triangle set up and waiting to be drawn tile by tile.
struct Prim {
  Tri t;
  int64_t X[3], Y[3];   // snapped vertices in 1/16 pixel
  double px[3], py[3];  // the same in pixels
  int x0, y0, x1, y1;   // pixel bounds, end exclusive, within the viewport
};

struct Draw {
  // target
  uint8_t* cbits = nullptr;
  int32_t cpitch = 0;
  PixelFormat cfmt = PixelFormat::Unknown;
  uint8_t* zbits = nullptr;
  int32_t zpitch = 0;
  PixelFormat zfmt = PixelFormat::Unknown;
  int cbpp = 2, zbpp = 2;                              // bytes per pixel of the two buffers
  int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;  // viewport, end exclusive
  int targetW = 0, targetH = 0;                        // the colour view's size
  RenderState rs{};
  StageState st[2]{};
  const Texture* textures[2] = {nullptr, nullptr};
  StageRun stage[2]{};
  int stages = 0;  // stages taking part (0..2)
  bool needSpec = false;
  int texSets = 0;  // coordinate sets interpolated
  bool useSets[2] = {false, false};
  bool stencil = false;   // generic depth/stencil path
  bool shadeAll = false;  // shade pixels that fail depth/stencil too (stencil ops need it)
  // phases
  Phase test = nullptr;  // depth/stencil test, fills live
  Phase post = nullptr;  // specular, fog, alpha test
  Phase depthStore = nullptr;
  Phase write = nullptr;  // blend and colour write
  // Fused loops for point and bilinear sampling of affine triangles on levels at most 256
  // texels wide and high, then of wider ones, then of perspective triangles.
  FillFn fast[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  // The fused loops' tables (narrow, wide, perspective) and the index of the draw's states
  // apart from fog, extras and filter; fastExtras: the extras are needed whatever the
  // specular colour (the texture's alpha or the alpha test).
  const FillFn* fastTables[3] = {nullptr, nullptr, nullptr};
  int fastBase = 0;
  bool fastExtras = false;
  bool wide = false;          // the fused loops may take their AVX2 form
  bool fastTexAlpha = false;  // the fused loops take the texture's alpha, not the modulated one
  DrawStats* stats = nullptr;
  // Coarse depth: whether it may reject this draw's blocks (a less or less-equal depth test
  // without stencil), and whether the draw may write depth (so blocks it reaches are
  // forgotten). useCoarse: the draw-at-once coarse depth, or null.
  bool coarseTest = false;
  bool depthWrites = false;
  Coarse* useCoarse = nullptr;
  // Set-up triangles are kept here instead of drawn when the draw goes to the tiles.
  std::vector<Prim>* collect = nullptr;
  // The triangle being set up when drawn at once: kept, not cleared for each triangle (the
  // set-up writes every field that the draw's states read).
  Prim scratch;
};

// Whether the processor runs AVX2 (checked once).
bool HasAvx2();
// Fills the phase choices of a draw from its states (target fields already set).
void PrepareDraw(Draw& d);
void RunChunk(const Draw& d, const Tri& t, Chunk& c);
// Draws the span [x0, x1) of row y through the phase pipeline, chunk by chunk.
void PipelineSpan(const Draw& d, const Tri& t, Chunk& c, int y, int x0, int x1);
SampleFn SamplerFor(Address au, Address av, bool linear);
// Picks the fused loop that fills this triangle as the pipeline would (t.fill, else null)
// and sets it up; [x0, x1) x [y0, y1) bounds the pixels it may draw.
void ChooseFill(const Draw& d, Tri& t, int x0, int y0, int x1, int y1);
// Clips, culls and sets up one triangle, then draws it in the current fill mode, or keeps it
// in d.collect when that is set.
void DrawTriangle(Draw& d, const Vtx& a, const Vtx& b, const Vtx& c);
// Draws a set-up triangle clipped to the rectangle [x0, x1) x [y0, y1) within the viewport.
void DrawPrim(const Draw& d, const Prim& p, Chunk& c, int x0, int y0, int x1, int y1);

// Worker threads for screen tiles; the calling thread works too.
using TileJob = void (*)(void* ctx, int index, int slot);
constexpr int kMaxThreads = 64;
class TileWorkers {
 public:
  explicit TileWorkers(int threads);  // threads with the calling one; fewer if they fail
  ~TileWorkers();
  TileWorkers(const TileWorkers&) = delete;
  TileWorkers& operator=(const TileWorkers&) = delete;
  int Threads() const { return threads_; }
  // Runs job(ctx, i, slot) for every i in [0, count), spread over the threads (slot 0 is
  // the calling thread, others 1..Threads()-1); returns when all are done.
  void Run(int count, TileJob job, void* ctx);

 private:
  struct State;
  std::unique_ptr<State> state_;
  int threads_ = 1;
};

// The thread count of the BRX2_RASTER_THREADS setting, else the processor count.
int ThreadSetting();
// False when BRX2_RASTER_FUSED is "0": every draw takes the general span pipeline instead of the
// fused loops (the same pixels). The sanitizer build compiles the fused loops unoptimised, where
// the pipeline draws a frame three times as fast; long headless runs there take it.
bool FusedSetting();

// A clear of a rectangle of the target (end exclusive): the colour buffer's pixels set to
// `colour`, the depth buffer's words to (word & zkeep) | zset; either buffer null for none.
struct ClearOp {
  uint8_t* cbits = nullptr;
  int32_t cpitch = 0;
  int cbpp = 0;
  uint32_t colour = 0;
  uint8_t* zbits = nullptr;
  int32_t zpitch = 0;
  int zbpp = 0;
  uint32_t zset = 0, zkeep = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// Does the clear where its rectangle meets [x0, x1) x [y0, y1).
void ClearWithin(const ClearOp& op, int x0, int y0, int x1, int y1);

// A draw whose set-up triangles wait for the tiles: its states and its triangles in slices
// (set up in parallel, in submission order slice after slice); or a clear (its draw's
// viewport the clear's rectangle, no slices), done tile by tile in its place among the draws.
struct BinnedDraw {
  const Draw* d;
  const std::vector<Prim>* slices;
  int count;  // slices in use
  const ClearOp* clear = nullptr;
  // The bounds of each slice's prims, side by side, where the set-up listed them.
  const std::vector<Bounds>* boxes = nullptr;
};

// What tiled drawing keeps between frames: each tile's list of set-up triangles, the tiles
// with triangles in their lists, and a chunk per thread.
struct TileWork {
  struct Ref {
    uint32_t draw, slice, index;
  };
  std::unique_ptr<TileWorkers> workers;
  std::vector<std::vector<Ref>> bins;
  std::vector<uint32_t> busy;
  std::vector<Chunk> chunks;
  std::vector<Coarse> coarse;  // a thread's, for the tile it draws
  bool useCoarse = true;
};
// Draws the set-up triangles of draws[0, count) tile by tile on the workers, in submission
// order within each tile, each within its own draw's viewport; adds the pixels to stats.
// std::bad_alloc (tile lists) comes before anything is drawn.
void DrawTiled(const BinnedDraw* draws, size_t count, TileWork& work, DrawStats* stats);

}  // namespace plat::gfx::raster
