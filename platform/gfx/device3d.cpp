// The software 3D device: targets, viewport, clears, scenes, state validation, texture
// decoding and primitive assembly. The rasterizer itself is in raster*.cpp.
#include "platform/gfx/device3d.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/gfx/display.h"
#include "platform/gfx/raster.h"
#include "platform/gfx/raster_pixel.h"

namespace plat::gfx {

using raster::Vtx;

struct Device3D::Impl {
  std::vector<Vtx> verts;
  raster::Draw draw;
  raster::TileWork tiles;
  // A draw held back for the tiles: its states and set-up triangles.
  struct Held {
    raster::Draw d;
    std::vector<std::vector<raster::Prim>> slices;
    std::vector<std::vector<raster::Bounds>> boxes;  // the prims' bounds, slice by slice
    int count = 0;
    // A large draw is set up at the flush, in one run of the workers with the others: its
    // own vertices and indices until then.
    bool pending = false, indexed = false;
    Primitive type = Primitive::TriangleList;
    uint32_t triangles = 0;
    std::vector<Vtx> verts;
    std::vector<uint16_t> indices;
    // A large list's vertices as the caller gave them, read by the set-up's slices.
    std::vector<uint8_t> raw;
    bool readLater = false;
    uint32_t stride = 0, texSets = 0;
    // Or a clear, held in its place among the draws.
    bool isClear = false;
    raster::ClearOp clear;
  };
  std::vector<std::unique_ptr<Held>> held;  // the first `holding` in use; kept for reuse
  size_t holding = 0;
  size_t heldPrims = 0;
  std::vector<raster::BinnedDraw> binned;
  raster::Coarse coarse;  // for a draw drawn at once
};

namespace {

constexpr int kMaxTextureSize = 4096;
// Draws of fewer triangles that cover fewer pixels than this stay on the calling thread:
// waking the workers would cost more than they save.
constexpr uint32_t kTiledTriangles = 64;
constexpr double kTiledPixels = 4096.0;
// Vertices of a list read at a time when drawn on the calling thread (a multiple of 3).
constexpr uint32_t kVertexBatch = 192;
constexpr int kMaxLevels = 13;
// Held-back work is drawn before it grows beyond this (set-up triangles, draws).
constexpr size_t kMaxHeldPrims = 32768;
constexpr size_t kMaxHeldDraws = 4096;
// Draws of fewer triangles are set up on the calling thread when held back.
constexpr uint32_t kParallelSetup = 256;

// The devices holding draws back, for the display and textures to have them drawn first.
std::mutex gHeldMutex;
std::vector<Device3D*> gHolding;
std::atomic<size_t> gHoldingCount{0};

// The threads that draw the tiles, the calling one included, as the drawing setting asks.
int TileThreads(const Device3D::Drawing& how) {
  return how.threads > 0 ? std::min(how.threads, raster::kMaxThreads) : raster::ThreadSetting();
}

// False when the list has no room: the caller draws at once then.
bool NoteHolding(Device3D* dev, bool holds) {
  std::lock_guard<std::mutex> lk(gHeldMutex);
  auto it = std::find(gHolding.begin(), gHolding.end(), dev);
  if (holds && it == gHolding.end()) {
    try {
      gHolding.push_back(dev);
    } catch (const std::bad_alloc&) {
      return false;
    }
  } else if (!holds && it != gHolding.end()) {
    gHolding.erase(it);
  }
  gHoldingCount.store(gHolding.size());
  return true;
}

// The devices (taken out of the list under the lock, flushed outside it) that match.
template <typename Match>
void FinishWhere(Match match) {
  if (gHoldingCount.load() == 0) return;
  std::vector<Device3D*> hit;
  {
    std::lock_guard<std::mutex> lk(gHeldMutex);
    for (Device3D* d : gHolding)
      if (match(*d)) hit.push_back(d);
  }
  for (Device3D* d : hit) d->Flush();
}

bool IsPow2(int v) { return v > 0 && (v & (v - 1)) == 0; }
int Log2(int v) {
  int s = 0;
  while ((1 << s) < v) ++s;
  return s;
}

bool IsColourTarget(PixelFormat f) {
  return f == PixelFormat::R5G6B5 || f == PixelFormat::X1R5G5B5 || f == PixelFormat::X8R8G8B8;
}
bool IsDepth(PixelFormat f) {
  return f == PixelFormat::D16 || f == PixelFormat::D24S8 || f == PixelFormat::D32;
}
bool IsTextureFormat(PixelFormat f) { return BytesPerPixel(f) != 0 && !IsDepth(f); }

bool ViewOk(const PixelView& v) {
  const int bpp = BytesPerPixel(v.format);
  return v.bits != nullptr && bpp != 0 && v.width > 0 && v.height > 0 &&
         static_cast<int64_t>(v.pitch) >= static_cast<int64_t>(v.width) * bpp;
}

uint32_t DecodeTexel(PixelFormat f, const uint8_t* p, const uint32_t* palette) {
  uint16_t h;
  uint32_t w;
  switch (f) {
    case PixelFormat::R5G6B5:
      std::memcpy(&h, p, 2);
      return raster::From565(h);
    case PixelFormat::X1R5G5B5:
      std::memcpy(&h, p, 2);
      return raster::From555(h);
    case PixelFormat::A1R5G5B5:
      std::memcpy(&h, p, 2);
      return raster::From1555(h);
    case PixelFormat::A4R4G4B4:
      std::memcpy(&h, p, 2);
      return raster::From4444(h);
    case PixelFormat::X8R8G8B8:
      std::memcpy(&w, p, 4);
      return w | 0xFF000000u;
    case PixelFormat::A8R8G8B8:
      std::memcpy(&w, p, 4);
      return w;
    case PixelFormat::P8:
      return palette[*p];
    default:
      return 0;
  }
}

bool DecodeLevel(const PixelView& view, Texture::Level& level) {
  const int bpp = BytesPerPixel(view.format);
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* row = view.bits + static_cast<ptrdiff_t>(y) * view.pitch;
    uint32_t* out = level.texels.data() + static_cast<size_t>(y) * view.width;
    for (int x = 0; x < view.width; ++x)
      out[x] = DecodeTexel(view.format, row + x * bpp, view.palette);
  }
  if (!level.quads.empty()) {
    const int w = level.width, h = level.height;
    const uint32_t* t = level.texels.data();
    uint32_t* q = level.quads.data();
    for (int y = 0; y < h; ++y) {
      const uint32_t* r0 = t + static_cast<size_t>(y) * w;
      const uint32_t* r1 = t + static_cast<size_t>((y + 1) & (h - 1)) * w;
      for (int x = 0; x < w; ++x, q += 4) {
        const int x1 = (x + 1) & (w - 1);
        q[0] = r0[x];
        q[1] = r0[x1];
        q[2] = r1[x];
        q[3] = r1[x1];
      }
    }
  }
  return true;
}

bool LevelViewOk(const PixelView& v, int width, int height) {
  return ViewOk(v) && IsTextureFormat(v.format) && v.width == width && v.height == height &&
         (v.format != PixelFormat::P8 || v.palette != nullptr);
}

bool FormatHasAlpha(const PixelView& v) {
  switch (v.format) {
    case PixelFormat::A1R5G5B5:
    case PixelFormat::A4R4G4B4:
    case PixelFormat::A8R8G8B8:
      return true;
    case PixelFormat::P8:
      for (int i = 0; i < 256; ++i)
        if ((v.palette[i] >> 24) != 0xFF) return true;
      return false;
    default:
      return false;
  }
}

uint32_t PackColour(PixelFormat f, uint32_t argb) {
  switch (f) {
    case PixelFormat::R5G6B5:
      return raster::To565(argb);
    case PixelFormat::X1R5G5B5:
      return raster::To555(argb);
    default:
      return argb | 0xFF000000u;
  }
}

uint32_t ToByte(uint32_t v, int shift) { return (v >> shift) & 255; }

Vtx ReadVertex(const uint8_t* p, uint32_t texSets) {
  Vtx v{};
  float f[4];
  std::memcpy(f, p, 16);
  v.x = f[0];
  v.y = f[1];
  v.z = f[2];
  v.rhw = f[3];
  uint32_t c[2];
  std::memcpy(c, p + 16, 8);
  for (int k = 0; k < 4; ++k) {
    v.diff[k] = static_cast<float>(ToByte(c[0], 24 - 8 * k));
    v.spec[k] = static_cast<float>(ToByte(c[1], 24 - 8 * k));
  }
  for (uint32_t s = 0; s < texSets; ++s) std::memcpy(v.uv[s], p + 24 + 8 * s, 8);
  return v;
}

bool OpKnown(TextureOp op) {
  return static_cast<int>(op) <= static_cast<int>(TextureOp::BumpEnvMap);
}
bool ArgKnown(TextureArg a) { return static_cast<int>(a) <= static_cast<int>(TextureArg::Current); }
bool AddressKnown(Address a) { return static_cast<int>(a) <= static_cast<int>(Address::Border); }
bool FactorKnown(BlendFactor f) {
  return static_cast<int>(f) <= static_cast<int>(BlendFactor::DestColor);
}

// The triangles of a primitive list, strip or fan, by number.
struct Assembly {
  Primitive type;
  const Vtx* v;
  const uint16_t* indices;
  const Vtx& At(uint32_t k) const { return v[indices ? indices[k] : k]; }
  // The screen area of triangle k (before clipping; NaN counts as nothing).
  double Area(uint32_t k) const {
    const uint32_t i = type == Primitive::TriangleList  ? 3 * k
                       : type == Primitive::TriangleFan ? 0
                                                        : k;
    const uint32_t j = type == Primitive::TriangleList ? 3 * k + 1 : k + 1;
    const Vtx& a = At(i);
    const Vtx& b = At(j);
    const Vtx& c = At(j + 1);
    const double cross = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                         (static_cast<double>(c.x) - a.x) * (static_cast<double>(b.y) - a.y);
    return cross == cross ? std::fabs(cross) * 0.5 : 0.0;
  }
  void Emit(raster::Draw& d, uint32_t k) const {
    switch (type) {
      case Primitive::TriangleList:
        raster::DrawTriangle(d, At(3 * k), At(3 * k + 1), At(3 * k + 2));
        break;
      case Primitive::TriangleStrip:
        // Every second triangle is taken in reverse so that the whole strip keeps one winding.
        if (k & 1)
          raster::DrawTriangle(d, At(k + 1), At(k), At(k + 2));
        else
          raster::DrawTriangle(d, At(k), At(k + 1), At(k + 2));
        break;
      case Primitive::TriangleFan:
        raster::DrawTriangle(d, At(0), At(k + 1), At(k + 2));
        break;
    }
  }
};

// A draw's triangles set up in slices, each into its own list with its own counts.
struct SetupJob {
  const raster::Draw* d;
  const Assembly* as;
  uint32_t triangles;
  int slices;
  std::vector<raster::Prim>* lists;
  std::vector<DrawStats> stats;
  std::vector<uint8_t> failed;
  // Each slice's prims' bounds, side by side for the binning.
  std::vector<raster::Bounds>* boxes = nullptr;
  // A list whose vertices each slice reads for its own triangles (into out, as->v), or null.
  const uint8_t* raw = nullptr;
  Vtx* out = nullptr;
  uint32_t stride = 0, texSets = 0;
  uint32_t Begin(int s) const { return static_cast<uint32_t>(uint64_t{triangles} * s / slices); }
  uint32_t End(int s) const { return Begin(s + 1); }
};

void SetupSlice(void* ctx, int s, int) {
  SetupJob& job = *static_cast<SetupJob*>(ctx);
  raster::Draw d = *job.d;
  d.collect = &job.lists[static_cast<size_t>(s)];
  d.stats = &job.stats[static_cast<size_t>(s)];
  if (job.raw != nullptr) {
    for (size_t i = size_t{3} * job.Begin(s); i < size_t{3} * job.End(s); ++i)
      job.out[i] = ReadVertex(job.raw + i * job.stride, job.texSets);
  }
  try {
    for (uint32_t k = job.Begin(s); k < job.End(s); ++k) job.as->Emit(d, k);
    if (job.boxes != nullptr) {
      std::vector<raster::Bounds>& b = job.boxes[static_cast<size_t>(s)];
      b.clear();
      b.reserve(d.collect->size());
      for (const raster::Prim& p : *d.collect) b.push_back(raster::Bounds{p.x0, p.y0, p.x1, p.y1});
    }
  } catch (const std::bad_alloc&) {
    job.failed[static_cast<size_t>(s)] = 1;
  }
}

// The slices of several draws' set-up in one run: task i is slice tasks[i].second of draw
// tasks[i].first.
struct SetupRun {
  std::vector<Assembly> as;
  std::vector<SetupJob> jobs;
  std::vector<std::pair<uint32_t, int>> tasks;
};

void SetupRunTask(void* ctx, int i, int slot) {
  SetupRun& run = *static_cast<SetupRun*>(ctx);
  const auto [j, s] = run.tasks[static_cast<size_t>(i)];
  SetupSlice(&run.jobs[j], s, slot);
}

}  // namespace

// ---- textures --------------------------------------------------------------------------

std::unique_ptr<Texture> Texture::Create(const PixelView* levels, int count) {
  if (levels == nullptr || count < 1 || count > kMaxLevels) return nullptr;
  const int w0 = levels[0].width, h0 = levels[0].height;
  if (!IsPow2(w0) || !IsPow2(h0) || w0 > kMaxTextureSize || h0 > kMaxTextureSize) return nullptr;
  std::unique_ptr<Texture> t(new (std::nothrow) Texture());
  if (!t) return nullptr;
  try {
    t->levels_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const int w = std::max(1, w0 >> i), h = std::max(1, h0 >> i);
      if (!LevelViewOk(levels[i], w, h)) return nullptr;
      Level& l = t->levels_[static_cast<size_t>(i)];
      l.width = w;
      l.height = h;
      l.shiftW = Log2(w);
      l.shiftH = Log2(h);
      l.texels.resize(static_cast<size_t>(w) * h);
      if (w * h <= kQuadTexels) l.quads.resize(static_cast<size_t>(w) * h * 4);
      DecodeLevel(levels[i], l);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  t->hasAlpha_ = FormatHasAlpha(levels[0]);
  return t;
}

Texture::~Texture() { FinishAllDraws(); }

bool Texture::Refresh(int level, const PixelView& pixels) {
  if (level < 0 || level >= Levels()) return false;
  Level& l = levels_[static_cast<size_t>(level)];
  if (!LevelViewOk(pixels, l.width, l.height)) return false;
  FinishAllDraws();
  DecodeLevel(pixels, l);
  if (level == 0) hasAlpha_ = FormatHasAlpha(pixels);
  return true;
}

uint32_t Texture::Texel(int level, int x, int y) const {
  if (level < 0 || level >= Levels()) return 0;
  const Level& l = levels_[static_cast<size_t>(level)];
  if (x < 0 || y < 0 || x >= l.width || y >= l.height) return 0;
  return l.texels[static_cast<size_t>(y) * l.width + x];
}

// ---- the device --------------------------------------------------------------------------

Device3D::Device3D() : impl_(new Impl) {
  // Stage 0 modulates the texture by the diffuse colour, as a fresh device does.
  stages_[0].colourOp = TextureOp::Modulate;
  stages_[0].alphaOp = TextureOp::SelectArg1;
  stages_[1].texCoordIndex = 1;
}

Device3D::~Device3D() {
  Flush();
  NoteHolding(this, false);
}

void FinishDrawsInto(const void* bits, size_t bytes) {
  FinishWhere([&](const Device3D& d) { return d.HoldsDrawsInto(bits, bytes); });
}

void FinishAllDraws() {
  FinishWhere([](const Device3D&) { return true; });
}

namespace {
bool Overlaps(const PixelView& v, const void* bits, size_t bytes) {
  const uint8_t* a = v.bits;
  const uint8_t* b = a + static_cast<size_t>(v.pitch) * static_cast<size_t>(v.height);
  const uint8_t* p = static_cast<const uint8_t*>(bits);
  return p < b && a < p + bytes;
}
}  // namespace

bool Device3D::HoldsDrawsInto(const void* bits, size_t bytes) const {
  if (impl_->holding == 0) return false;
  return Overlaps(colour_, bits, bytes) || (hasDepth_ && Overlaps(depth_, bits, bytes));
}

void Device3D::Flush() {
  Impl& m = *impl_;
  if (m.holding == 0) return;
  NoteHolding(this, false);
  const size_t n = m.holding;
  m.holding = 0;
  m.heldPrims = 0;
  SetUpHeld(n);
  m.tiles.useCoarse = drawing_.coarse;
  try {
    m.binned.resize(n);
    for (size_t k = 0; k < n; ++k) {
      const Impl::Held& h = *m.held[k];
      m.binned[k] = raster::BinnedDraw{&h.d, h.slices.data(), h.count,
                                       h.isClear ? &h.clear : nullptr, h.boxes.data()};
    }
    raster::DrawTiled(m.binned.data(), n, m.tiles, &stats_);
    return;
  } catch (const std::bad_alloc&) {  // no room for the tile lists: in order on this thread
  }
  raster::Chunk c;
  for (size_t k = 0; k < n; ++k) {
    const Impl::Held& h = *m.held[k];
    if (h.isClear) raster::ClearWithin(h.clear, h.clear.x0, h.clear.y0, h.clear.x1, h.clear.y1);
    for (int s = 0; s < h.count; ++s)
      for (const raster::Prim& p : h.slices[static_cast<size_t>(s)])
        raster::DrawPrim(h.d, p, c, h.d.clipX0, h.d.clipY0, h.d.clipX1, h.d.clipY1);
  }
  stats_.pixels += c.pixels;
  stats_.fusedPixels += c.fused;
}

void Device3D::SetUpHeld(size_t n) {
  Impl& m = *impl_;
  SetupRun run;
  try {
    size_t pending = 0;
    for (size_t k = 0; k < n; ++k) pending += m.held[k]->pending ? 1 : 0;
    if (pending == 0) return;
    run.as.reserve(pending);
    run.jobs.reserve(pending);
    for (size_t k = 0; k < n; ++k) {
      Impl::Held& h = *m.held[k];
      if (!h.pending) continue;
      run.as.push_back(Assembly{h.type, h.verts.data(), h.indexed ? h.indices.data() : nullptr});
      run.jobs.push_back(
          SetupJob{&h.d, &run.as.back(), h.triangles, h.count, h.slices.data(), {}, {}});
      SetupJob& job = run.jobs.back();
      job.boxes = h.boxes.data();
      if (h.readLater) {
        job.raw = h.raw.data();
        job.out = h.verts.data();
        job.stride = h.stride;
        job.texSets = h.texSets;
      }
      job.stats.resize(static_cast<size_t>(h.count));
      job.failed.assign(static_cast<size_t>(h.count), 0);
      for (int s = 0; s < h.count; ++s)
        run.tasks.emplace_back(static_cast<uint32_t>(run.jobs.size() - 1), s);
    }
  } catch (const std::bad_alloc&) {  // no room to set them up: they draw nothing
    for (size_t k = 0; k < n; ++k)
      if (m.held[k]->pending) {
        m.held[k]->pending = false;
        m.held[k]->count = 0;
      }
    return;
  }
  impl_->tiles.workers->Run(static_cast<int>(run.tasks.size()), &SetupRunTask, &run);
  size_t j = 0;
  for (size_t k = 0; k < n; ++k) {
    Impl::Held& h = *m.held[k];
    if (!h.pending) continue;
    h.pending = false;
    const SetupJob& job = run.jobs[j++];
    for (int s = 0; s < h.count; ++s) {
      stats_.triangles += job.stats[static_cast<size_t>(s)].triangles;
      if (job.failed[static_cast<size_t>(s)]) h.count = 0;  // clipped triangles beyond the reserve
    }
  }
}

const DeviceCaps& Device3D::Caps() {
  static const DeviceCaps caps = [] {
    DeviceCaps c;
    c.srcBlend = c.destBlend = CapBits(kBlendFactorCount);
    c.textureOps = CapBits(kCombinedOpCount);  // all but BumpEnvMap
    c.textureArgs = CapBits(kTextureArgCount);
    c.addressModes = CapBits(kAddressCount);
    c.independentUV = true;
    c.magFilters = c.minFilters = CapBits(kFilterCount);
    c.mipFilters = CapBits(kMipFilterCount);
    c.depthCompares = c.stencilCompares = CapBits(kCompareCount);
    c.stencilOps = CapBits(kStencilOpCount);
    c.fillModes = CapBits(kFillCount);
    c.maxStages = 2;
    c.minTextureWidth = c.minTextureHeight = 1;
    c.maxTextureWidth = c.maxTextureHeight = kMaxTextureSize;
    c.squareOnly = false;
    c.powerOfTwoOnly = true;
    c.cullControl = true;
    c.maxTexSets = 2;
    return c;
  }();
  return caps;
}

bool Device3D::SetRenderTarget(const PixelView& colour, const PixelView* depth) {
  Flush();
  hasTarget_ = hasDepth_ = false;
  if (!ViewOk(colour) || !IsColourTarget(colour.format)) return false;
  if (depth != nullptr) {
    if (!ViewOk(*depth) || !IsDepth(depth->format) || depth->width < colour.width ||
        depth->height < colour.height)
      return false;
    depth_ = *depth;
    hasDepth_ = true;
  }
  colour_ = colour;
  hasTarget_ = true;
  viewport_ = Viewport{0, 0, colour.width, colour.height, viewport_.background};
  return true;
}

bool Device3D::HasStencil() const { return hasDepth_ && depth_.format == PixelFormat::D24S8; }

bool Device3D::SetViewport(const Viewport& v) {
  if (!hasTarget_) return false;
  const int64_t x0 = std::max<int64_t>(v.x, 0), y0 = std::max<int64_t>(v.y, 0);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(v.x) + v.width, colour_.width);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(v.y) + v.height, colour_.height);
  if (v.width <= 0 || v.height <= 0 || x0 >= x1 || y0 >= y1) return false;
  viewport_ = Viewport{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                       static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0), v.background};
  return true;
}

bool Device3D::Clear(uint32_t flags, float z, uint32_t stencil) {
  if (!hasTarget_) return false;
  raster::ClearOp op;
  op.x0 = viewport_.x;
  op.y0 = viewport_.y;
  op.x1 = viewport_.x + viewport_.width;
  op.y1 = viewport_.y + viewport_.height;
  if (flags & ClearTarget) {
    op.cbits = colour_.bits;
    op.cpitch = colour_.pitch;
    op.cbpp = BytesPerPixel(colour_.format);
    op.colour = PackColour(colour_.format, viewport_.background);
  }
  if (hasDepth_ && (flags & (ClearDepth | ClearStencil))) {
    if (!(z > 0.0f)) z = 0.0f;
    if (z > 1.0f) z = 1.0f;
    const bool depth = (flags & ClearDepth) != 0, sten = (flags & ClearStencil) != 0;
    switch (depth_.format) {
      case PixelFormat::D16:
        if (depth) op.zset = static_cast<uint16_t>(z * 65535.0f + 0.5f);
        break;
      case PixelFormat::D32:
        if (depth)
          op.zset = static_cast<uint32_t>(
              std::min(static_cast<double>(z) * 4294967295.0 + 0.5, 4294967295.0));
        break;
      default:  // D24S8: depth in the low 24 bits, stencil in the top byte
        op.zset = (depth ? static_cast<uint32_t>(static_cast<double>(z) * 16777215.0 + 0.5) : 0u) |
                  (sten ? (stencil & 0xFF) << 24 : 0u);
        op.zkeep = (depth ? 0u : 0xFFFFFFu) | (sten ? 0u : 0xFF000000u);
        break;
    }
    if (depth || depth_.format == PixelFormat::D24S8) {
      op.zbits = depth_.bits;
      op.zpitch = depth_.pitch;
      op.zbpp = BytesPerPixel(depth_.format);
    }
  }
  const bool nothing =
      op.x0 >= op.x1 || op.y0 >= op.y1 || (op.cbits == nullptr && op.zbits == nullptr);
  // Within a scene whose draws the device holds back, the clear is held among them and done
  // tile by tile, where each tile's thread draws next (the scene's end or a read of the
  // target draws it, as it draws the draws).
  Impl& m = *impl_;
  const int threads = TileThreads(drawing_);
  const bool hold = !nothing && inScene_ && drawing_.binned && threads > 1 && m.tiles.workers &&
                    m.tiles.workers->Threads() == threads;
  if (hold) {
    if (m.holding >= kMaxHeldDraws) Flush();
    TakeFramesFrom(colour_.bits, static_cast<size_t>(colour_.pitch) * colour_.height);
    Impl::Held* h = nullptr;
    try {
      if (m.held.size() <= m.holding) m.held.emplace_back(new Impl::Held);
      h = m.held[m.holding].get();
    } catch (const std::bad_alloc&) {
      h = nullptr;
    }
    if (h != nullptr) {
      // Of a clear's draw the tiles read the viewport alone (the tiles it reaches).
      h->d.clipX0 = op.x0;
      h->d.clipY0 = op.y0;
      h->d.clipX1 = op.x1;
      h->d.clipY1 = op.y1;
      h->d.coarseTest = false;
      h->clear = op;
      h->isClear = true;
      h->count = 0;
      h->pending = false;
      ++m.holding;
      if (m.holding == 1 && !NoteHolding(this, true)) Flush();
      return true;
    }
  }
  Flush();
  TakeFramesFrom(colour_.bits, static_cast<size_t>(colour_.pitch) * colour_.height);
  if (!nothing) raster::ClearWithin(op, op.x0, op.y0, op.x1, op.y1);
  return true;
}

bool Device3D::BeginScene() {
  if (!hasTarget_ || inScene_) return false;
  inScene_ = true;
  return true;
}

bool Device3D::EndScene() {
  if (!inScene_) return false;
  Flush();
  inScene_ = false;
  return true;
}

Validation Device3D::Validate(uint32_t* passes) const {
  if (passes) *passes = 0;
  if (!FactorKnown(state_.srcBlend) || !FactorKnown(state_.destBlend))
    return Validation::UnsupportedFactor;
  for (int i = 0; i < 2; ++i) {
    const StageState& s = stages_[i];
    if (!OpKnown(s.colourOp) || s.colourOp == TextureOp::BumpEnvMap)
      return Validation::UnsupportedColourOp;
    if (s.colourOp == TextureOp::Disable) break;  // the chain ends here
    if (!OpKnown(s.alphaOp) || s.alphaOp == TextureOp::BumpEnvMap)
      return Validation::UnsupportedAlphaOp;
    if (!ArgKnown(s.colourArg1) || !ArgKnown(s.colourArg2) || !ArgKnown(s.alphaArg1) ||
        !ArgKnown(s.alphaArg2) || !AddressKnown(s.addressU) || !AddressKnown(s.addressV))
      return Validation::UnsupportedArgument;
    if (s.texCoordIndex > 1) return Validation::BadTexCoordIndex;
  }
  if (passes) *passes = 1;
  return Validation::Ok;
}

bool Device3D::Draw(Primitive type, const VertexArray& vertices, uint32_t vertexCount) {
  return DrawCommon(type, vertices, vertexCount, nullptr, 0);
}

bool Device3D::DrawIndexed(Primitive type, const VertexArray& vertices, uint32_t vertexCount,
                           const uint16_t* indices, uint32_t indexCount) {
  if (indices == nullptr && indexCount != 0) return false;
  for (uint32_t i = 0; i < indexCount; ++i)
    if (indices[i] >= vertexCount) return false;
  return DrawCommon(type, vertices, vertexCount, indices, indexCount);
}

bool Device3D::DrawCommon(Primitive type, const VertexArray& va, uint32_t vertexCount,
                          const uint16_t* indices, uint32_t indexCount) {
  if (!inScene_ || !hasTarget_) return false;
  if (va.texSets > 2 || va.stride < VertexSize(va.texSets)) return false;
  if (vertexCount != 0 && va.data == nullptr) return false;
  if (type != Primitive::TriangleList && type != Primitive::TriangleStrip &&
      type != Primitive::TriangleFan)
    return false;
  uint32_t passes = 0;
  if (Validate(&passes) != Validation::Ok) return false;
  // A presented frame still in the target's memory is kept before the draw changes it.
  TakeFramesFrom(colour_.bits, static_cast<size_t>(colour_.pitch) * colour_.height);

  raster::Draw& d = impl_->draw;
  d = raster::Draw{};
  d.cbits = colour_.bits;
  d.cpitch = colour_.pitch;
  d.cfmt = colour_.format;
  d.cbpp = BytesPerPixel(colour_.format);
  if (hasDepth_) {
    d.zbpp = BytesPerPixel(depth_.format);
    d.zbits = depth_.bits;
    d.zpitch = depth_.pitch;
    d.zfmt = depth_.format;
  }
  d.clipX0 = viewport_.x;
  d.clipY0 = viewport_.y;
  d.clipX1 = viewport_.x + viewport_.width;
  d.clipY1 = viewport_.y + viewport_.height;
  d.targetW = colour_.width;
  d.targetH = colour_.height;
  d.rs = state_;
  d.st[0] = stages_[0];
  d.st[1] = stages_[1];
  d.textures[0] = textures_[0];
  d.textures[1] = textures_[1];
  d.texSets = static_cast<int>(va.texSets);
  d.stats = &stats_;
  d.wide = drawing_.wide && raster::HasAvx2();
  raster::PrepareDraw(d);
  if (!drawing_.fused || !raster::FusedSetting())
    for (raster::FillFn& f : d.fast) f = nullptr;
  // A stage that samples a texture needs its coordinate set in the vertices.
  for (int i = 0; i < d.stages; ++i)
    if (d.stage[i].texture != nullptr && d.stage[i].set >= d.texSets) return false;

  const uint8_t* base = static_cast<const uint8_t*>(va.data);
  const int threads = TileThreads(drawing_);
  Impl& m = *impl_;
  // Drawn in order on this thread; the depth buffer may have changed since the last draw.
  auto drawAtOnce = [&] {
    Flush();
    if (drawing_.coarse && d.coarseTest) {
      m.coarse.Reset(d.clipX0, d.clipY0, d.clipX1, d.clipY1);
      if (m.coarse.on) d.useCoarse = &m.coarse;
    }
  };
  if (threads <= 1 && indices == nullptr && type == Primitive::TriangleList) {
    // On the calling thread alone a list's vertices are read a batch at a time, just before
    // their triangles, while they are still in the nearest cache.
    try {
      const uint32_t batch = vertexCount < kVertexBatch ? vertexCount : kVertexBatch;
      if (m.verts.size() < batch) m.verts.resize(batch);
    } catch (const std::bad_alloc&) {
      return false;
    }
    drawAtOnce();
    const Assembly as{type, m.verts.data(), nullptr};
    for (uint64_t first = 0; first + 3 <= vertexCount; first += kVertexBatch) {
      const uint64_t left = vertexCount - first;
      const uint32_t count =
          static_cast<uint32_t>(left < kVertexBatch ? left : kVertexBatch) / 3 * 3;
      for (uint32_t i = 0; i < count; ++i)
        m.verts[i] = ReadVertex(base + static_cast<size_t>(first + i) * va.stride, va.texSets);
      for (uint32_t k = 0; k < count / 3; ++k) as.Emit(d, k);
    }
    return true;
  }
  try {
    // Grown only: a list handed to a held draw comes back as another's, and growing clears
    // what it adds (384 KB a frame of the reference scene).
    if (m.verts.size() < vertexCount) m.verts.resize(vertexCount);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const uint32_t n = indices ? indexCount : vertexCount;
  const uint32_t triangles = type == Primitive::TriangleList ? n / 3 : (n >= 2 ? n - 2 : 0);
  // A large list held for the tiles is read by its set-up's slices, side by side; the rest
  // now, by this thread.
  const bool readLater = threads > 1 && indices == nullptr && type == Primitive::TriangleList &&
                         triangles >= kParallelSetup;
  auto readAll = [&] {
    for (uint32_t i = 0; i < vertexCount; ++i)
      m.verts[i] = ReadVertex(base + static_cast<size_t>(i) * va.stride, va.texSets);
  };
  if (!readLater) readAll();

  Assembly as{type, impl_->verts.data(), indices};
  raster::TileWork& work = impl_->tiles;
  // Once draws are held, the rest of the frame is held behind them (submission order).
  bool tiled = threads > 1 && (m.holding > 0 || triangles >= kTiledTriangles);
  if (threads > 1 && !tiled) {  // few triangles: tiles still pay when they cover much
    double area = 0.0;
    for (uint32_t k = 0; k < triangles; ++k) area += as.Area(k);
    tiled = area >= kTiledPixels;
  }
  if (tiled && (!work.workers || work.workers->Threads() != threads)) {
    Flush();
    work.workers.reset();
    try {
      work.workers.reset(new raster::TileWorkers(threads));
    } catch (const std::bad_alloc&) {  // drawn on this thread then
    }
  }
  if (!tiled || !work.workers) {
    if (readLater) readAll();
    drawAtOnce();
    for (uint32_t k = 0; k < triangles; ++k) as.Emit(d, k);
    return true;
  }
  if (m.heldPrims + triangles > kMaxHeldPrims || m.holding >= kMaxHeldDraws) Flush();
  Impl::Held* h = nullptr;
  try {
    if (m.held.size() <= m.holding) m.held.emplace_back(new Impl::Held);
    h = m.held[m.holding].get();
    h->d = d;
  } catch (const std::bad_alloc&) {
    return false;
  }
  h->isClear = h->readLater = false;
  h->d.stats = &stats_;
  h->d.collect = nullptr;
  // Set-up in slices on the workers (large draws, at the flush) or on this thread.
  const int slices =
      triangles < kParallelSetup
          ? 1
          : std::min<int>(work.workers->Threads(), static_cast<int>(triangles / 32) + 1);
  h->pending = false;
  if (slices > 1) {
    SetupJob sizes{&h->d, &as, triangles, slices, nullptr, {}, {}};
    try {
      if (h->slices.size() < static_cast<size_t>(slices))
        h->slices.resize(static_cast<size_t>(slices));
      if (h->boxes.size() < static_cast<size_t>(slices))
        h->boxes.resize(static_cast<size_t>(slices));
      for (int s = 0; s < slices; ++s) {
        h->slices[static_cast<size_t>(s)].clear();
        h->slices[static_cast<size_t>(s)].reserve(sizes.End(s) - sizes.Begin(s));
      }
      if (indices != nullptr)
        h->indices.assign(indices, indices + indexCount);
      // To the end of the last vertex: the caller's array need not pad it to the stride.
      if (readLater)
        h->raw.assign(base, base + static_cast<size_t>(vertexCount - 1) * va.stride +
                                VertexSize(va.texSets));
    } catch (const std::bad_alloc&) {
      return false;
    }
    h->readLater = readLater;
    h->stride = va.stride;
    h->texSets = va.texSets;
    h->verts.swap(m.verts);  // the next draw reads its vertices into the old list
    h->indexed = indices != nullptr;
    h->type = type;
    h->triangles = triangles;
    h->count = slices;
    h->pending = true;
    ++m.holding;
    m.heldPrims += triangles;
    if ((m.holding == 1 && !NoteHolding(this, true)) || !drawing_.binned) Flush();
    return true;
  }
  if (readLater) readAll();
  SetupJob job{&h->d, &as, triangles, slices, h->slices.data(), {}, {}};
  try {
    if (h->slices.size() < static_cast<size_t>(slices))
      h->slices.resize(static_cast<size_t>(slices));
    if (h->boxes.size() < static_cast<size_t>(slices)) h->boxes.resize(static_cast<size_t>(slices));
    job.lists = h->slices.data();
    job.boxes = h->boxes.data();
    job.stats.resize(static_cast<size_t>(slices));
    job.failed.assign(static_cast<size_t>(slices), 0);
    for (int s = 0; s < slices; ++s) {
      h->slices[static_cast<size_t>(s)].clear();
      h->slices[static_cast<size_t>(s)].reserve(job.End(s) - job.Begin(s));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (slices == 1)
    SetupSlice(&job, 0, 0);
  else
    work.workers->Run(slices, &SetupSlice, &job);
  size_t prims = 0;
  for (int s = 0; s < slices; ++s) {
    stats_.triangles += job.stats[static_cast<size_t>(s)].triangles;
    if (job.failed[static_cast<size_t>(s)]) return false;  // clipped triangles beyond the reserve
    prims += h->slices[static_cast<size_t>(s)].size();
  }
  h->count = slices;
  if (prims == 0) return true;  // nothing reaches the viewport
  ++m.holding;
  m.heldPrims += prims;
  // Not binning, or not listed (no memory for the list): drawn now.
  if ((m.holding == 1 && !NoteHolding(this, true)) || !drawing_.binned) Flush();
  return true;
}

}  // namespace plat::gfx
