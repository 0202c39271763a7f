// The software 3D device's drawing paths against each other: the fused span loops against the
// general pipeline, and screen tiles on several threads against the calling thread alone.
// Each must give the same bits in colour, depth and stencil.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gfx/device3d.h"
#include "platform/gfx/display.h"
#include "platform/gfx/raster_threads.h"
#include "tests/raster/vertex.h"

namespace {

using namespace plat::gfx;

struct Lcg {
  uint32_t s;
  uint32_t Next() {
    s = s * 1103515245u + 12345u;
    return s >> 8;
  }
  float Range(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(Next() % 65536) / 65535.0f;
  }
  uint32_t Colour() { return Next() ^ (Next() << 16); }
};

// Triangles of every kind that matters to the paths: ordinary ones, tiny and sub-pixel ones,
// slivers, ones on pixel-centre and half-pixel coordinates, huge ones with vertices far off
// the screen, depths beyond 0..1, large texture coordinates, and some with perspective.
std::vector<V> Triangles(uint32_t seed, int count, int w, int h, bool perspective) {
  Lcg r{seed};
  std::vector<V> out;
  for (int i = 0; i < count; ++i) {
    const int kind = static_cast<int>(r.Next() % 8);
    float cx = r.Range(-8.0f, w + 8.0f), cy = r.Range(-8.0f, h + 8.0f);
    float size = kind == 0   ? r.Range(0.05f, 1.5f)
                 : kind == 1 ? r.Range(30.0f, 90.0f)
                             : r.Range(2.0f, 24.0f);
    const float z = kind == 2 ? r.Range(-0.6f, 1.6f) : r.Range(0.0f, 1.0f);
    const float tz = kind == 3 ? r.Range(-0.01f, 0.01f) : r.Range(-0.2f, 0.2f);
    const float uvScale = kind == 4 ? 300.0f : r.Range(0.2f, 4.0f);
    const float u0 = r.Range(-3.0f, 3.0f), v0 = r.Range(-3.0f, 3.0f);
    const bool alphaHalf = (r.Next() & 1) != 0;
    V v[3];
    for (int k = 0; k < 3; ++k) {
      float x = cx + r.Range(-size, size), y = cy + r.Range(-size, size);
      if (kind == 5) {  // pixel centres and half pixels, so edges run through centres
        x = static_cast<float>(static_cast<int>(x)) + ((r.Next() & 1) ? 0.5f : 0.0f);
        y = static_cast<float>(static_cast<int>(y)) + ((r.Next() & 1) ? 0.5f : 0.0f);
      }
      if (kind == 6 && k == 0) {  // far outside the guard band
        x = r.Range(-40000.0f, 40000.0f);
        y = r.Range(-40000.0f, 40000.0f);
      }
      if (kind == 7 && k == 2) {  // a sliver
        x = v[0].x + (v[1].x - v[0].x) * 0.5f + r.Range(-0.3f, 0.3f);
        y = v[0].y + (v[1].y - v[0].y) * 0.5f + r.Range(-0.3f, 0.3f);
      }
      const uint32_t c = r.Colour();
      const uint32_t a = alphaHalf ? (c >> 24) : 0xFFu;
      const float rhw = perspective && (i % 3 == 0) ? r.Range(0.1f, 1.0f) : 1.0f;
      const float u = u0 + r.Range(-1.0f, 1.0f) * uvScale, vv = v0 + r.Range(-1.0f, 1.0f) * uvScale;
      uint32_t diffuse = a << 24 | (c & 0xFFFFFF), specular = r.Colour();
      // Some triangles grey (red, green and blue alike) or with a black specular colour, as
      // lit game geometry is: the loops take short cuts there that must not show.
      auto grey = [](uint32_t x) { return (x & 0xFF000000u) | (x & 0xFFu) * 0x010101u; };
      if (i % 4 == 1) diffuse = grey(diffuse);
      if (i % 8 == 1) specular = grey(specular);
      if (i % 4 == 2) specular &= 0xFF000000u;
      v[k] = V{x,
               y,
               z + tz * static_cast<float>(k),
               rhw,
               diffuse,
               specular,
               {{u, vv}, {vv * 0.5f, u * 2.0f}}};
    }
    out.insert(out.end(), v, v + 3);
  }
  return out;
}

std::unique_ptr<Texture> NoiseTexture(int w, int h, int levels, uint32_t seed) {
  Lcg r{seed};
  std::vector<std::vector<uint32_t>> texels(static_cast<size_t>(levels));
  std::vector<PixelView> views;
  for (int i = 0; i < levels; ++i) {
    const int lw = std::max(1, w >> i), lh = std::max(1, h >> i);
    texels[static_cast<size_t>(i)].resize(static_cast<size_t>(lw) * lh);
    for (uint32_t& t : texels[static_cast<size_t>(i)]) t = r.Colour();
    views.push_back(PixelView{reinterpret_cast<uint8_t*>(texels[static_cast<size_t>(i)].data()),
                              lw * 4, lw, lh, PixelFormat::A8R8G8B8, nullptr});
  }
  return Texture::Create(views.data(), levels);
}

struct Frame {
  std::vector<uint32_t> colour, depth;
  uint64_t pixels = 0, triangles = 0, fusedPixels = 0;
};

using States = std::function<void(Device3D&)>;

// Draws the vertices in batches through a fresh device drawing the given way.
Frame Render(PixelFormat cf, PixelFormat df, const Device3D::Drawing& how, const States& states,
             const std::vector<V>& verts, int w, int h, size_t batch) {
  Frame f;
  f.colour.assign(static_cast<size_t>(w) * h, 0x5A5A5A5Au);
  f.depth.assign(f.colour.size(), 0xA5A5A5A5u);
  // D24S8 keeps a stencil pattern that no drawing without stencil may change.
  const bool keepStencil = df == PixelFormat::D24S8;
  auto stencilAt = [](size_t i) { return static_cast<uint32_t>((i * 37u + (i >> 5)) & 0xFF); };
  if (keepStencil)
    for (size_t i = 0; i < f.depth.size(); ++i) f.depth[i] = stencilAt(i) << 24 | 0x00A5A5A5u;
  Device3D dev;
  dev.SetDrawing(how);
  const PixelView cv{
      reinterpret_cast<uint8_t*>(f.colour.data()), w * BytesPerPixel(cf), w, h, cf, nullptr};
  const PixelView dv{
      reinterpret_cast<uint8_t*>(f.depth.data()), w * BytesPerPixel(df), w, h, df, nullptr};
  EXPECT_TRUE(dev.SetRenderTarget(cv, &dv));
  EXPECT_TRUE(dev.SetViewport(Viewport{5, 3, w - 9, h - 7, 0xFF204060u}));
  dev.Clear(ClearTarget | ClearDepth | (keepStencil ? 0u : ClearStencil), 0.75f, 0);
  EXPECT_TRUE(dev.BeginScene());
  dev.State().cull = Cull::None;
  states(dev);
  for (size_t i = 0; i < verts.size(); i += batch) {
    const size_t n = std::min(batch, verts.size() - i);
    EXPECT_TRUE(dev.Draw(Primitive::TriangleList, VertexArray{verts.data() + i, sizeof(V), 2},
                         static_cast<uint32_t>(n)));
  }
  dev.EndScene();
  if (keepStencil && !dev.State().stencilEnable) {
    size_t changed = 0;
    for (size_t i = 0; i < f.depth.size(); ++i) changed += (f.depth[i] >> 24) != stencilAt(i);
    EXPECT_EQ(changed, 0u) << "stencil bits changed";
  }
  f.pixels = dev.Stats().pixels;
  f.triangles = dev.Stats().triangles;
  f.fusedPixels = dev.Stats().fusedPixels;
  return f;
}

void ExpectSame(const Frame& a, const Frame& b, const std::string& what) {
  ASSERT_EQ(a.colour.size(), b.colour.size());
  size_t colourDiff = 0, depthDiff = 0, first = a.colour.size();
  for (size_t i = 0; i < a.colour.size(); ++i) {
    if (a.colour[i] != b.colour[i]) {
      ++colourDiff;
      first = std::min(first, i);
    }
    depthDiff += a.depth[i] != b.depth[i];
  }
  EXPECT_EQ(colourDiff, 0u) << what << " first at " << first;
  EXPECT_EQ(depthDiff, 0u) << what;
  EXPECT_EQ(a.pixels, b.pixels) << what;
  EXPECT_EQ(a.triangles, b.triangles) << what;
}

// One stage modulating a texture by the diffuse colour, as the fused loops take it, with the
// alpha from both (0), from the texture (1) or from the diffuse colour (2).
void ModulateStage(Device3D& dev, const Texture* tex, Filter filter, int alpha) {
  StageState& st = dev.Stage(0);
  st.colourOp = TextureOp::Modulate;
  st.colourArg1 = TextureArg::Texture;
  st.colourArg2 = TextureArg::Current;
  st.alphaOp = alpha == 0   ? TextureOp::Modulate
               : alpha == 1 ? TextureOp::SelectArg1
                            : TextureOp::SelectArg2;
  st.alphaArg1 = TextureArg::Texture;
  st.alphaArg2 = TextureArg::Current;
  st.magFilter = st.minFilter = filter;
  dev.SetTexture(0, tex);
}

// Alpha tests the fused loops take at run time: off, then each compare against a reference.
struct AlphaTestCase {
  bool on;
  Compare func;
  uint32_t ref;
};
constexpr AlphaTestCase kAlphaTests[] = {
    {false, Compare::Always, 0},         {true, Compare::Greater, 0x60},
    {true, Compare::LessEqual, 0xA0},    {true, Compare::Equal, 0xFF},
    {true, Compare::GreaterEqual, 0x80}, {true, Compare::Less, 0x7F},
    {true, Compare::Always, 0},          {true, Compare::Greater, 0x1FF},  // reference's low byte
};

// Every state set the fused loops cover, and neighbours they leave to the pipeline (x555,
// a less-than depth test, additive blending, diffuse alpha), over the same triangles (a third
// of them perspective ones, some of those with texture coordinates beyond 32 bits in 1/256
// texel), with D16 and D24S8 depth; the fused loops in their AVX2 form (where the processor
// has it) and in their SSE2 form. The alpha test cycles through its compares.
TEST(RasterPaths, FusedLoopsMatchThePipeline) {
  const int w = 83, h = 61;
  std::vector<V> verts = Triangles(7, 48, w, h, true);
  {
    std::vector<V> far = Triangles(8, 12, w, h, true);
    for (size_t i = 0; i < far.size(); ++i)
      if ((i / 3) % 2 == 0) far[i].uv[0][0] += 3.0e6f * static_cast<float>(i % 3 + 1);
    verts.insert(verts.end(), far.begin(), far.end());
  }
  const std::unique_ptr<Texture> tex = NoiseTexture(16, 8, 1, 3);
  ASSERT_TRUE(tex);
  const PixelFormat colours[] = {PixelFormat::R5G6B5, PixelFormat::X8R8G8B8, PixelFormat::X1R5G5B5};
  size_t round = 0;
  for (const PixelFormat df : {PixelFormat::D16, PixelFormat::D24S8})
    for (const PixelFormat cf : colours)
      for (int depth = df == PixelFormat::D16 ? 0 : 1; depth < 4;
           ++depth)                              // off, less-equal with write, without, less
        for (int blend = 0; blend < 3; ++blend)  // off, source alpha, additive
          for (int spec = 0; spec < 2; ++spec)
            for (int fog = 0; fog < 2; ++fog)
              for (int filter = 0; filter < 2; ++filter)
                for (int alpha = 0; alpha < 3; ++alpha) {
                  const AlphaTestCase& at = kAlphaTests[round++ % std::size(kAlphaTests)];
                  const States states = [&](Device3D& dev) {
                    RenderState& rs = dev.State();
                    rs.zEnable = depth != 0;
                    rs.zWrite = depth != 2;
                    rs.zFunc = depth == 3 ? Compare::Less : Compare::LessEqual;
                    rs.blendEnable = blend != 0;
                    rs.srcBlend = blend == 1 ? BlendFactor::SrcAlpha : BlendFactor::One;
                    rs.destBlend = blend == 1 ? BlendFactor::InvSrcAlpha : BlendFactor::One;
                    rs.specularEnable = spec != 0;
                    rs.fogEnable = fog != 0;
                    rs.fogColour = 0x00C08040u;
                    rs.alphaTestEnable = at.on;
                    rs.alphaFunc = at.func;
                    rs.alphaRef = at.ref;
                    ModulateStage(dev, tex.get(), filter ? Filter::Linear : Filter::Point, alpha);
                  };
                  const std::string what =
                      "format " + std::to_string(static_cast<int>(cf)) + " depth format " +
                      std::to_string(static_cast<int>(df)) + " depth " + std::to_string(depth) +
                      " blend " + std::to_string(blend) + " specular " + std::to_string(spec) +
                      " fog " + std::to_string(fog) + " filter " + std::to_string(filter) +
                      " alpha " + std::to_string(alpha) + " alpha test " +
                      std::to_string(at.on ? static_cast<int>(at.func) : -1);
                  const Frame fused = Render(cf, df, {1, true}, states, verts, w, h, 96);
                  const Frame narrow = Render(cf, df, {1, true, false}, states, verts, w, h, 96);
                  const Frame general = Render(cf, df, {1, false}, states, verts, w, h, 96);
                  ExpectSame(fused, general, what);
                  ExpectSame(narrow, general, what + " sse2");
                  EXPECT_EQ(general.fusedPixels, 0u) << what;
                  if (HasFailure()) return;
                }
}

// Perspective values step in floating point from the start of each 64-pixel chunk, in the
// fused loops as in the pipeline: long spans over large texture coordinates, where one
// rounding step moves a texel's weights, give the same bits on both; so do coordinates beyond
// 32 bits in 1/256 texel, which take the one-by-one way.
TEST(RasterPaths, FusedPerspectiveSpansRestartAtEachChunk) {
  const int w = 517, h = 23;
  std::vector<V> verts;
  for (int i = 0; i < 4; ++i) {
    const float y = -4.0f + 6.0f * static_cast<float>(i);
    const V v[3] = {
        {-3.3f, y, 0.1f, 0.9f, 0xFF80C040u, 0x40102030u, {{0.3f, 0.1f}, {0, 0}}},
        {w + 5.7f,
         y + 2.0f,
         0.8f,
         0.05f + 0.1f * static_cast<float>(i),
         0xFFFF2010u,
         0xC0302010u,
         {{173.0f, 61.0f}, {0, 0}}},
        {200.4f, y + 19.0f, 0.4f, 0.4f, 0xFF1030F0u, 0xFF000000u, {{41.0f, 97.0f}, {0, 0}}}};
    verts.insert(verts.end(), v, v + 3);
  }
  for (size_t i = 9; i < 12; ++i) verts[i].uv[0][i % 2] += 4.0e7f;  // the last triangle
  const std::unique_ptr<Texture> tex = NoiseTexture(64, 32, 1, 6);
  ASSERT_TRUE(tex);
  for (const PixelFormat df : {PixelFormat::D16, PixelFormat::D24S8})
    for (int filter = 0; filter < 2; ++filter) {
      const States states = [&](Device3D& dev) {
        dev.State().zEnable = true;
        dev.State().specularEnable = dev.State().fogEnable = true;
        ModulateStage(dev, tex.get(), filter ? Filter::Linear : Filter::Point, 0);
      };
      const std::string what = "depth format " + std::to_string(static_cast<int>(df)) + " filter " +
                               std::to_string(filter);
      const Frame fused = Render(PixelFormat::X8R8G8B8, df, {1, true}, states, verts, w, h, 96);
      ExpectSame(fused, Render(PixelFormat::X8R8G8B8, df, {1, false}, states, verts, w, h, 96),
                 what);
      EXPECT_EQ(fused.fusedPixels, fused.pixels) << what;
    }
}

// The state sets of the game's own draws go to the fused loops whole: perspective and affine
// triangles, D24S8 and D16, the specular colour, fog and an alpha test on, blended or not.
// Stencil, a second stage or clamped addressing leave them to the pipeline.
TEST(RasterPaths, FusedLoopsTakeTheGamesDraws) {
  const int w = 150, h = 90;
  std::vector<V> verts;
  for (int i = 0; i < 4; ++i) {
    const float x = 10.0f + 30.0f * static_cast<float>(i);
    const float rhw = i % 2 ? 1.0f : 0.25f;  // perspective or affine
    const V v[3] = {
        {x, 2.0f, 0.2f, rhw, 0xFF80C040u, 0x40102030u, {{0.1f, 0.2f}, {0, 0}}},
        {x + 70.0f, 40.0f, 0.5f, 1.0f, 0xC0FF2010u, 0xC0302010u, {{2.7f, 1.1f}, {0, 0}}},
        {x + 5.0f, 85.0f, 0.7f, 0.5f, 0xFF1030F0u, 0xFF000000u, {{1.3f, 3.9f}, {0, 0}}}};
    verts.insert(verts.end(), v, v + 3);
  }
  const std::unique_ptr<Texture> tex = NoiseTexture(64, 64, 1, 2);
  ASSERT_TRUE(tex);
  struct Case {
    const char* name;
    PixelFormat df;
    bool blend, fused;
    std::function<void(Device3D&)> extra;
  } cases[] = {
      {"d24s8", PixelFormat::D24S8, false, true, nullptr},
      {"d24s8 blended", PixelFormat::D24S8, true, true, nullptr},
      {"d16", PixelFormat::D16, false, true, nullptr},
      {"stencil", PixelFormat::D24S8, false, false,
       [](Device3D& dev) { dev.State().stencilEnable = true; }},
      {"clamp", PixelFormat::D24S8, false, false,
       [](Device3D& dev) { dev.Stage(0).addressU = Address::Clamp; }},
  };
  for (const Case& c : cases) {
    const States states = [&](Device3D& dev) {
      RenderState& rs = dev.State();
      rs.zEnable = true;
      rs.specularEnable = rs.fogEnable = rs.alphaTestEnable = true;
      rs.fogColour = 0x00406080u;
      rs.alphaFunc = Compare::Greater;
      rs.alphaRef = 0x30;
      rs.blendEnable = c.blend;
      rs.srcBlend = BlendFactor::SrcAlpha;
      rs.destBlend = BlendFactor::InvSrcAlpha;
      ModulateStage(dev, tex.get(), Filter::Linear, 0);
      if (c.extra) c.extra(dev);
    };
    const Frame fused = Render(PixelFormat::R5G6B5, c.df, {1, true}, states, verts, w, h, 96);
    const Frame general = Render(PixelFormat::R5G6B5, c.df, {1, false}, states, verts, w, h, 96);
    ExpectSame(fused, general, c.name);
    EXPECT_GT(fused.pixels, 2000u) << c.name;
    EXPECT_LT(fused.pixels, static_cast<uint64_t>(w) * h)
        << c.name << ": the alpha test drops some";
    EXPECT_EQ(fused.fusedPixels, c.fused ? fused.pixels : 0u) << c.name;
  }
}

// Short groups at the ends of rows read and write four pixels where the drawing thread owns
// them: on a target whose buffers end with its last pixel (the sanitizer build sees any read
// beyond), with rows of one to seven pixels ending at or just before the right edge, the
// viewport's edge and the edges of the threads' tiles, the fused loops give the pipeline's bits.
TEST(RasterPaths, ShortGroupsStayWithinTheirPixels) {
  const int w = 77, h = 13;  // small tiles of 64 pixels: one edge at 64
  Lcg r{11};
  std::vector<V> verts;
  for (int i = 0; i < 120; ++i) {
    const float edge = i % 2 ? static_cast<float>(w) : 64.0f;
    const float x = r.Range(edge - 12.0f, edge + 1.0f);
    const float y = r.Range(-2.0f, static_cast<float>(h) + 2.0f);
    const float z = r.Range(0.1f, 0.9f);
    const float rhw = i % 3 == 0 ? r.Range(0.2f, 1.0f) : 1.0f;
    const uint32_t c = r.Colour() | 0x80000000u;
    const V a{x - r.Range(2.0f, 9.0f), y - r.Range(1.0f, 4.0f), z, rhw, c, 0, {{0.0f, 0.0f}}};
    const V b{x, y, z, rhw, c, 0, {{1.5f, 0.25f}}};
    const V d{x - r.Range(0.0f, 5.0f), y + r.Range(1.0f, 5.0f), z, rhw, c, 0, {{0.5f, 2.0f}}};
    verts.insert(verts.end(), {a, b, d});
  }
  // Rectangles whose rows end at an edge (the target's, the viewport's, a tile's) with one to
  // seven pixels, down to the last row.
  for (int k = 0; k < 24; ++k) {
    const float edge = k % 3 == 0 ? 64.0f : k % 3 == 1 ? static_cast<float>(w) : w - 2.0f;
    const float left = edge - static_cast<float>(1 + k % 7), top = static_cast<float>(h - 1 - k % 4);
    const float z = 0.5f - 0.01f * static_cast<float>(k), bottom = static_cast<float>(h);
    const uint32_t c = r.Colour() | 0x80000000u;
    const V tl{left, top, z, 1.0f, c, 0, {{0.0f, 0.0f}}}, tr{edge, top, z, 1.0f, c, 0, {{1.0f, 0.0f}}};
    const V bl{left, bottom, z, 1.0f, c, 0, {{0.0f, 1.0f}}};
    const V br{edge, bottom, z, 1.0f, c, 0, {{1.0f, 1.0f}}};
    verts.insert(verts.end(), {tl, tr, br, tl, br, bl});
  }
  const std::unique_ptr<Texture> tex = NoiseTexture(16, 16, 1, 9);
  ASSERT_TRUE(tex);
  for (const PixelFormat cf : {PixelFormat::R5G6B5, PixelFormat::X8R8G8B8})
    for (const bool blend : {false, true})
      for (const bool inset : {false, true}) {
        const PixelFormat df = cf == PixelFormat::R5G6B5 ? PixelFormat::D16 : PixelFormat::D24S8;
        uint64_t fused = 0;
        auto draw = [&](const Device3D::Drawing& how, std::vector<uint8_t>& colour,
                        std::vector<uint8_t>& depth) {
          colour.assign(static_cast<size_t>(w) * h * BytesPerPixel(cf), 0x5A);
          depth.assign(static_cast<size_t>(w) * h * BytesPerPixel(df), 0xA5);
          Device3D dev;
          dev.SetDrawing(how);
          const PixelView cv{colour.data(), w * BytesPerPixel(cf), w, h, cf, nullptr};
          const PixelView dv{depth.data(), w * BytesPerPixel(df), w, h, df, nullptr};
          ASSERT_TRUE(dev.SetRenderTarget(cv, &dv));
          if (inset) {
            ASSERT_TRUE(dev.SetViewport(Viewport{0, 0, w - 2, h, 0xFF204060u}));
          }
          dev.Clear(ClearDepth, 0.75f, 0);
          ASSERT_TRUE(dev.BeginScene());
          RenderState& rs = dev.State();
          rs.cull = Cull::None;
          rs.zEnable = true;
          rs.zFunc = Compare::LessEqual;
          rs.blendEnable = blend;
          rs.srcBlend = BlendFactor::SrcAlpha;
          rs.destBlend = BlendFactor::InvSrcAlpha;
          ModulateStage(dev, tex.get(), Filter::Linear, 0);
          EXPECT_TRUE(dev.Draw(Primitive::TriangleList, VertexArray{verts.data(), sizeof(V), 2},
                               static_cast<uint32_t>(verts.size())));
          dev.EndScene();
          fused = dev.Stats().fusedPixels;
        };
        const std::string what = "format " + std::to_string(static_cast<int>(cf)) +
                                 (blend ? " blended" : "") + (inset ? " viewport inset" : "");
        std::vector<uint8_t> wantColour, wantDepth;
        draw({1, false}, wantColour, wantDepth);
        for (const Device3D::Drawing how :
             {Device3D::Drawing{1, true}, Device3D::Drawing{1, true, false},
              Device3D::Drawing{3, true}, Device3D::Drawing{3, true, false}}) {
          std::vector<uint8_t> colour, depth;
          draw(how, colour, depth);
          EXPECT_GT(fused, 0u) << what;
          EXPECT_EQ(colour, wantColour) << what << " on " << how.threads << " threads";
          EXPECT_EQ(depth, wantDepth) << what << " on " << how.threads << " threads";
        }
      }
}

// Levels wider than 256 texels step their coordinates in 64 bits; the widest keep no 2x2
// footprints and take four taps a pixel.
TEST(RasterPaths, FusedLoopsOnWideLevelsMatchThePipeline) {
  const int w = 83, h = 61;
  const std::vector<V> verts = Triangles(13, 48, w, h, false);
  struct Level {
    int w, h;
  } levels[] = {{512, 4}, {1024, 512}};
  for (const Level& l : levels) {
    const std::unique_ptr<Texture> tex = NoiseTexture(l.w, l.h, 1, 5);
    ASSERT_TRUE(tex);
    for (const PixelFormat cf : {PixelFormat::R5G6B5, PixelFormat::X8R8G8B8})
      for (int filter = 0; filter < 2; ++filter)
        for (int extras = 0; extras < 2;
             ++extras) {  // plain, or blended with fog and no depth write
          const States states = [&](Device3D& dev) {
            RenderState& rs = dev.State();
            rs.zEnable = true;
            rs.zWrite = extras == 0;
            rs.blendEnable = extras != 0;
            rs.srcBlend = BlendFactor::SrcAlpha;
            rs.destBlend = BlendFactor::InvSrcAlpha;
            rs.fogEnable = extras != 0;
            rs.fogColour = 0x00C08040u;
            ModulateStage(dev, tex.get(), filter ? Filter::Linear : Filter::Point, extras);
          };
          const std::string what = std::to_string(l.w) + "x" + std::to_string(l.h) + " format " +
                                   std::to_string(static_cast<int>(cf)) + " filter " +
                                   std::to_string(filter) + " extras " + std::to_string(extras);
          const Frame general = Render(cf, PixelFormat::D16, {1, false}, states, verts, w, h, 96);
          ExpectSame(Render(cf, PixelFormat::D16, {1, true}, states, verts, w, h, 96), general,
                     what);
          ExpectSame(Render(cf, PixelFormat::D16, {1, true, false}, states, verts, w, h, 96),
                     general, what + " sse2");
        }
  }
}

// Triangles that the fused loops leave to the pipeline within a draw they take: linear mip
// filtering between levels, clamped addressing, a 32-bit depth buffer.
TEST(RasterPaths, FusedDrawsHandOverTheTrianglesTheyDoNotCover) {
  const int w = 70, h = 52;
  const std::vector<V> verts = Triangles(11, 60, w, h, false);
  const std::unique_ptr<Texture> tex = NoiseTexture(32, 16, 5, 9);
  ASSERT_TRUE(tex);
  struct Case {
    const char* name;
    PixelFormat df;
    MipFilter mip;
    Address address;
  } cases[] = {
      {"linear mip", PixelFormat::D16, MipFilter::Linear, Address::Wrap},
      {"point mip", PixelFormat::D16, MipFilter::Point, Address::Wrap},
      {"clamp", PixelFormat::D16, MipFilter::None, Address::Clamp},
      {"d32", PixelFormat::D32, MipFilter::None, Address::Wrap},
  };
  for (const Case& c : cases) {
    const States states = [&](Device3D& dev) {
      ModulateStage(dev, tex.get(), Filter::Linear, 0);
      dev.Stage(0).mipFilter = c.mip;
      dev.Stage(0).addressU = c.address;
    };
    ExpectSame(Render(PixelFormat::R5G6B5, c.df, {1, true}, states, verts, w, h, 180),
               Render(PixelFormat::R5G6B5, c.df, {1, false}, states, verts, w, h, 180), c.name);
  }
}

// Fog without the specular colour reads the specular alpha alone: the same picture as with a
// specular colour added whose colour channels are zero, on the pipeline (perspective and
// affine triangles) and on the fused loops.
TEST(RasterPaths, FogAloneMatchesFogWithBlackSpecular) {
  const int w = 83, h = 61;
  std::vector<V> verts = Triangles(17, 60, w, h, true);
  for (V& v : verts) v.specular &= 0xFF000000u;
  const std::unique_ptr<Texture> tex = NoiseTexture(16, 8, 1, 3);
  ASSERT_TRUE(tex);
  for (const bool fused : {false, true})
    for (const PixelFormat df : {PixelFormat::D16, PixelFormat::D24S8}) {
      auto states = [&](bool specular) {
        return [&, specular](Device3D& dev) {
          RenderState& rs = dev.State();
          rs.zEnable = true;
          rs.fogEnable = true;
          rs.fogColour = 0x00C08040u;
          rs.specularEnable = specular;
          ModulateStage(dev, tex.get(), Filter::Linear, 0);
        };
      };
      const std::string what = std::string(fused ? "fused" : "pipeline") + " depth " +
                               std::to_string(static_cast<int>(df));
      ExpectSame(Render(PixelFormat::R5G6B5, df, {1, fused}, states(false), verts, w, h, 96),
                 Render(PixelFormat::R5G6B5, df, {1, fused}, states(true), verts, w, h, 96), what);
    }
}

// A perspective pixel's values do not depend on what hides its neighbours: the same large
// triangles drawn alone and behind near strips (which hide the starts and ends of pixel runs)
// give the same bits outside the strips, in D16 and D24S8, with fog.
TEST(RasterPaths, PerspectivePixelsIgnoreWhatHidesTheirNeighbours) {
  const int w = 211, h = 47;
  std::vector<V> tris;
  for (int i = 0; i < 6; ++i) {
    const float x = -30.0f + 40.0f * static_cast<float>(i), y = i % 2 ? 50.0f : -6.0f;
    const float rhw[3] = {0.13f + 0.1f * static_cast<float>(i), 0.9f, 0.37f};
    const V v[3] = {
        {x, y, 0.3f, rhw[0], 0xFF80C040u, 0x40000000u, {{0.1f, 0.2f}, {0, 0}}},
        {x + 190.0f, 20.0f, 0.5f, rhw[1], 0x80FF2010u, 0xC0000000u, {{3.7f, 1.1f}, {0, 0}}},
        {x + 30.0f,
         i % 2 ? -9.0f : 60.0f,
         0.1f,
         rhw[2],
         0xFF1030F0u,
         0xFF000000u,
         {{1.3f, 4.9f}, {0, 0}}}};
    tris.insert(tris.end(), v, v + 3);
  }
  // Near strips over columns [a, b): two triangles each, drawn first.
  const int strips[][2] = {{0, 7}, {30, 41}, {60, 69}, {100, 131}, {190, 211}};
  std::vector<V> hidden;
  for (const auto& st : strips) {
    const float a = static_cast<float>(st[0]) - 0.5f, b = static_cast<float>(st[1]) - 0.5f;
    const V c[4] = {{a, -1, 0, 1, 0xFF000000u, 0, {{0, 0}, {0, 0}}},
                    {b, -1, 0, 1, 0xFF000000u, 0, {{0, 0}, {0, 0}}},
                    {a, h + 1.0f, 0, 1, 0xFF000000u, 0, {{0, 0}, {0, 0}}},
                    {b, h + 1.0f, 0, 1, 0xFF000000u, 0, {{0, 0}, {0, 0}}}};
    const V q[6] = {c[0], c[1], c[2], c[1], c[3], c[2]};
    hidden.insert(hidden.end(), q, q + 6);
  }
  hidden.insert(hidden.end(), tris.begin(), tris.end());
  const std::unique_ptr<Texture> tex = NoiseTexture(32, 16, 1, 21);
  ASSERT_TRUE(tex);
  const States states = [&](Device3D& dev) {
    dev.State().zEnable = true;
    dev.State().fogEnable = true;
    dev.State().fogColour = 0x00306090u;
    ModulateStage(dev, tex.get(), Filter::Linear, 0);
  };
  for (const PixelFormat df : {PixelFormat::D16, PixelFormat::D24S8}) {
    const Frame alone = Render(PixelFormat::X8R8G8B8, df, {1, true}, states, tris, w, h, 600);
    const Frame behind = Render(PixelFormat::X8R8G8B8, df, {1, true}, states, hidden, w, h, 600);
    auto depthAt = [df](const Frame& f, size_t i) -> uint32_t {
      if (df == PixelFormat::D16) return reinterpret_cast<const uint16_t*>(f.depth.data())[i];
      return f.depth[i];
    };
    size_t differ = 0, compared = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool open = true;
        for (const auto& st : strips) open &= x < st[0] - 1 || x > st[1];
        if (!open) continue;
        const size_t i = static_cast<size_t>(y) * w + x;
        ++compared;
        differ += alone.colour[i] != behind.colour[i] || depthAt(alone, i) != depthAt(behind, i);
      }
    EXPECT_GT(compared, 3000u);
    EXPECT_EQ(differ, 0u) << "depth format " << static_cast<int>(df);
  }
}

// Tiles on 2 and 7 threads against the calling thread alone, on a target of several tiles with
// a viewport off the tile grid: the fused loops, the pipeline with stencil, alpha test, mip
// filtering and perspective, and the line and point fills.
TEST(RasterPaths, ThreadCountDoesNotChangeThePicture) {
  const int w = 203, h = 147;
  const std::vector<V> verts = Triangles(5, 400, w, h, true);
  const std::unique_ptr<Texture> tex = NoiseTexture(64, 32, 6, 4);
  ASSERT_TRUE(tex);
  struct Case {
    const char* name;
    PixelFormat cf, df;
    States states;
  } cases[] = {
      {"fused", PixelFormat::R5G6B5, PixelFormat::D16,
       [&](Device3D& dev) {
         ModulateStage(dev, tex.get(), Filter::Linear, 0);
         dev.State().fogEnable = true;
         dev.State().blendEnable = true;
         dev.State().srcBlend = BlendFactor::SrcAlpha;
         dev.State().destBlend = BlendFactor::InvSrcAlpha;
       }},
      {"fused d24s8", PixelFormat::X8R8G8B8, PixelFormat::D24S8,
       [&](Device3D& dev) { ModulateStage(dev, tex.get(), Filter::Linear, 0); }},
      {"stencil", PixelFormat::X8R8G8B8, PixelFormat::D24S8,
       [&](Device3D& dev) {
         ModulateStage(dev, tex.get(), Filter::Linear, 1);
         dev.Stage(0).mipFilter = MipFilter::Linear;
         RenderState& rs = dev.State();
         rs.stencilEnable = true;
         rs.stencilRef = 0x2D;
         rs.stencilPass = StencilOp::Replace;
         rs.stencilZFail = StencilOp::Replace;
         rs.alphaTestEnable = true;
         rs.alphaFunc = Compare::Greater;
         rs.alphaRef = 60;
         rs.specularEnable = true;
       }},
      {"wireframe", PixelFormat::X1R5G5B5, PixelFormat::D32,
       [&](Device3D& dev) {
         ModulateStage(dev, tex.get(), Filter::Point, 0);
         dev.State().fill = Fill::Wireframe;
       }},
      {"points", PixelFormat::R5G6B5, PixelFormat::D16,
       [&](Device3D& dev) {
         ModulateStage(dev, tex.get(), Filter::Point, 0);
         dev.State().fill = Fill::Point;
       }},
  };
  // Draws of 200 triangles take small tiles, the draw of all 400 large ones.
  for (const size_t batch : {600, 1200})
    for (const Case& c : cases) {
      const Frame one = Render(c.cf, c.df, {1, true}, c.states, verts, w, h, batch);
      for (const int threads : {2, 7})
        ExpectSame(Render(c.cf, c.df, {threads, true}, c.states, verts, w, h, batch), one,
                   std::string(c.name) + " on " + std::to_string(threads) + " threads, batch " +
                       std::to_string(batch));
    }
}

// Triangles without fog (fog factors of 255) take fused loops without it, triangles with
// black specular colours loops without the specular colour: each gives the pipeline's bits,
// perspective ones too, beside triangles that keep both.
TEST(RasterPaths, FogAndSpecularLeftOutWhereTheyChangeNothing) {
  const int w = 97, h = 71;
  std::vector<V> verts = Triangles(21, 160, w, h, true);
  for (size_t i = 0; i < verts.size(); ++i) {
    V& v = verts[i];
    switch (i / 3 % 6) {
      case 0:
        v.specular = 0xFF000000u;
        break;  // neither
      case 1:
        v.specular |= 0xFF000000u;
        break;  // no fog
      case 2:
        v.specular &= 0xFF000000u;
        break;  // black specular
      case 3:
        v.specular = i % 3 ? 0xFF000000u : 0xFE000000u;
        break;  // nearly no fog
      case 4:
        v.specular = i % 3 == 1 ? 0xFF000040u : 0xFF000000u;
        break;  // nearly black
      default:
        break;
    }
  }
  const std::unique_ptr<Texture> tex = NoiseTexture(16, 16, 1, 6);
  ASSERT_TRUE(tex);
  for (const PixelFormat cf : {PixelFormat::R5G6B5, PixelFormat::X8R8G8B8})
    for (const PixelFormat df : {PixelFormat::D16, PixelFormat::D24S8})
      for (int look = 0; look < 4; ++look) {  // fog, specular, both, both with an alpha test
        const States states = [&](Device3D& dev) {
          ModulateStage(dev, tex.get(), look % 2 ? Filter::Linear : Filter::Point, 0);
          dev.State().fogEnable = look != 1;
          dev.State().fogColour = 0x00FF8020u;
          dev.State().specularEnable = look != 0;
          dev.State().alphaTestEnable = look == 3;
          dev.State().alphaFunc = Compare::Greater;
          dev.State().alphaRef = 0x30;
          dev.State().blendEnable = look >= 2;
          dev.State().srcBlend = BlendFactor::SrcAlpha;
          dev.State().destBlend = BlendFactor::InvSrcAlpha;
        };
        const std::string what = "format " + std::to_string(static_cast<int>(cf)) +
                                 " depth format " + std::to_string(static_cast<int>(df)) +
                                 " look " + std::to_string(look);
        const Frame general = Render(cf, df, {1, false}, states, verts, w, h, 90);
        const Frame fused = Render(cf, df, {1, true}, states, verts, w, h, 90);
        ExpectSame(fused, general, what);
        ExpectSame(Render(cf, df, {1, true, false}, states, verts, w, h, 90), general,
                   what + " sse2");
        EXPECT_GT(fused.fusedPixels, fused.pixels / 2) << what;
        if (HasFailure()) return;
      }
}

// Whole blocks left out by the coarse depth against every pixel tested: a near quad over
// the viewport, then triangles behind it, beside it and in front of it, then the quad again
// at the same depth (ties: drawn again under less-equal, not under less), blended so that
// every pixel drawn twice shows; in every depth format, through the fused loops and the
// pipeline, on the calling thread and on tiles.
TEST(RasterPaths, CoarseDepthMatchesNone) {
  const int w = 211, h = 133;
  auto quad = [](float z, uint32_t colour) {
    const float x0 = -2.0f, y0 = -3.0f, x1 = 215.0f, y1 = 140.0f;
    std::vector<V> q;
    for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}})
      q.push_back(V{x, y, z, 1.0f, colour, 0xFF000000u, {{x / 16, y / 16}, {0, 0}}});
    return q;
  };
  // A near quad over the left part, then a far perspective one over it all: its rows of
  // blocks lie partly behind, and the perspective loops leave out the groups there.
  std::vector<V> verts;
  auto rect = [&](float x0, float x1, float z0, float z1, float rhw0, float rhw1,
                  uint32_t colour) {
    const float y0 = -3.0f, y1 = 140.0f;
    for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}}) {
      const float f = (x - x0) / (x1 - x0);
      verts.push_back(V{x, y, z0 + (z1 - z0) * f, rhw0 + (rhw1 - rhw0) * f, colour, 0xFF000000u,
                        {{x / 16, y / 16}, {0, 0}}});
    }
  };
  rect(-2.0f, 101.0f, 0.2f, 0.2f, 1.0f, 1.0f, 0xFF808080u);
  rect(-2.0f, 215.0f, 0.5f, 0.7f, 1.0f, 0.3f, 0xC0A06040u);
  const std::vector<V> first = quad(0.3f, 0x80404040u);
  verts.insert(verts.end(), first.begin(), first.end());
  const std::vector<V> more = Triangles(12, 300, w, h, true);
  verts.insert(verts.end(), more.begin(), more.end());
  const std::vector<V> again = quad(0.3f, 0x80202020u);
  verts.insert(verts.end(), again.begin(), again.end());
  // A triangle's own copy at its depths: ties pixel by pixel.
  verts.insert(verts.end(), more.begin(), more.begin() + 60);
  const std::unique_ptr<Texture> tex = NoiseTexture(32, 32, 1, 5);
  ASSERT_TRUE(tex);
  for (const PixelFormat df : {PixelFormat::D16, PixelFormat::D24S8, PixelFormat::D32})
    for (const Compare func : {Compare::LessEqual, Compare::Less})
      for (const bool fused : {true, false}) {
        const States states = [&](Device3D& dev) {
          ModulateStage(dev, tex.get(), Filter::Linear, 0);
          dev.State().zFunc = func;
          dev.State().blendEnable = true;
          dev.State().srcBlend = BlendFactor::SrcAlpha;
          dev.State().destBlend = BlendFactor::InvSrcAlpha;
        };
        for (const int threads : {1, 7}) {
          Device3D::Drawing with, without;
          with.threads = without.threads = threads;
          with.fused = without.fused = fused;
          without.coarse = false;
          const std::string what = "depth format " + std::to_string(static_cast<int>(df)) +
                                   (func == Compare::Less ? " less" : " less-equal") +
                                   (fused ? " fused" : " pipeline") + " on " +
                                   std::to_string(threads) + " threads";
          for (const size_t batch : {size_t{6}, verts.size()})
            ExpectSame(Render(PixelFormat::R5G6B5, df, with, states, verts, w, h, batch),
                       Render(PixelFormat::R5G6B5, df, without, states, verts, w, h, batch),
                       what + ", batch " + std::to_string(batch));
          if (HasFailure()) return;
        }
      }
}

// On the calling thread a list's vertices are read a batch at a time: lists whose lengths fall
// on either side of the batches' ends (and leave one or two vertices over) draw what the same
// triangles draw through indices, which read every vertex first.
TEST(RasterPaths, ListsReadInBatchesDrawAsIndexedOnes) {
  const int w = 97, h = 71;
  const std::vector<V> verts = Triangles(41, 140, w, h, true);
  std::vector<uint16_t> order(verts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint16_t>(i);
  for (const uint32_t count : {2u, 190u, 191u, 192u, 193u, 194u, 195u, 384u, 385u, 420u}) {
    auto render = [&](bool indexed) {
      std::vector<uint32_t> colour(static_cast<size_t>(w) * h, 0), depth(colour.size(), 0);
      Device3D dev;
      Device3D::Drawing one;
      one.threads = 1;
      dev.SetDrawing(one);
      EXPECT_TRUE(dev.SetRenderTarget(
          PixelView{reinterpret_cast<uint8_t*>(colour.data()), w * 4, w, h, PixelFormat::X8R8G8B8,
                    nullptr},
          nullptr));
      dev.Clear(ClearTarget);
      EXPECT_TRUE(dev.BeginScene());
      dev.State().cull = Cull::None;
      dev.State().zEnable = false;
      const VertexArray va{verts.data(), sizeof(V), 2};
      EXPECT_TRUE(indexed ? dev.DrawIndexed(Primitive::TriangleList, va, count, order.data(), count)
                          : dev.Draw(Primitive::TriangleList, va, count));
      EXPECT_TRUE(dev.EndScene());
      colour.push_back(static_cast<uint32_t>(dev.Stats().triangles));
      return colour;
    };
    const std::vector<uint32_t> list = render(false), indexed = render(true);
    EXPECT_EQ(list.back(), count / 3) << count << " vertices";
    EXPECT_TRUE(list == indexed) << count << " vertices";
  }
}

// Clears within a scene whose draws are held back are held with them and done tile by tile:
// two frames of clears in viewports off the tile grid (colour, depth, a D24S8 stencil byte
// alone) between draws give what the calling thread gives. A depth clear between a near quad
// (which the coarse depth learns of, as it leaves out a quad behind it that writes no depth)
// and that quad again makes it show: the coarse depth forgets what the clear undid.
TEST(RasterPaths, ClearsHeldWithTheirFrameMatchTheCallingThread) {
  const int w = 211, h = 133;
  auto quad = [](float x0, float y0, float x1, float y1, float z, uint32_t colour) {
    std::vector<V> q;
    for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}})
      q.push_back(V{x, y, z, 1.0f, colour, 0xFF000000u, {{x / 16, y / 16}, {0, 0}}});
    return q;
  };
  const std::vector<V> near = quad(-2, -3, 215, 140, 0.1f, 0xFF808080u);
  const std::vector<V> behind = quad(-2, -3, 215, 140, 0.5f, 0xFF2080F0u);
  // Enough triangles for large tiles, where the coarse depth takes the quads.
  const std::vector<V> more = Triangles(31, 300, w, h, true);
  const std::unique_ptr<Texture> tex = NoiseTexture(32, 32, 1, 9);
  ASSERT_TRUE(tex);
  struct Frames {
    std::vector<uint32_t> colour, depth;
    bool heldUntilTheEnd = false;
  };
  auto render = [&](PixelFormat df, const Device3D::Drawing& how) {
    Frames f;
    std::vector<uint32_t> colour(static_cast<size_t>(w) * h, 0x5A5A5A5Au),
        depth(colour.size(), 0xA5A5A5A5u);
    Device3D dev;
    dev.SetDrawing(how);
    const PixelView cv{reinterpret_cast<uint8_t*>(colour.data()), w * 2, w, h,
                       PixelFormat::R5G6B5, nullptr};
    const PixelView dv{reinterpret_cast<uint8_t*>(depth.data()), w * BytesPerPixel(df), w, h, df,
                       nullptr};
    EXPECT_TRUE(dev.SetRenderTarget(cv, &dv));
    auto draw = [&](const std::vector<V>& v) {
      EXPECT_TRUE(dev.Draw(Primitive::TriangleList, VertexArray{v.data(), sizeof(V), 2},
                           static_cast<uint32_t>(v.size())));
    };
    for (int frame = 0; frame < 2; ++frame) {
      EXPECT_TRUE(dev.BeginScene());
      EXPECT_TRUE(dev.SetViewport(Viewport{0, 0, w, h, 0xFF102030u}));
      const std::vector<uint32_t> before = colour;
      EXPECT_TRUE(dev.Clear(ClearTarget | ClearDepth | ClearStencil, 1.0f, 0x5C));
      // The second frame's first clear follows a frame drawn on the tiles: it is held.
      if (frame == 1) f.heldUntilTheEnd = colour == before;
      dev.State().cull = Cull::None;
      dev.State().blendEnable = false;
      ModulateStage(dev, nullptr, Filter::Point, 0);
      draw(near);
      dev.State().zWrite = false;  // so that what the coarse depth learns here stays known
      draw(behind);
      dev.State().zWrite = true;
      EXPECT_TRUE(dev.SetViewport(Viewport{7, 5, 150, 101, 0}));
      EXPECT_TRUE(dev.Clear(ClearDepth, 1.0f));
      draw(behind);
      EXPECT_TRUE(dev.SetViewport(Viewport{61, 17, 133, 97, 0xFF00FF00u}));
      EXPECT_TRUE(dev.Clear(ClearTarget | ClearStencil, 0.0f, 0x3A));
      EXPECT_TRUE(dev.SetViewport(Viewport{0, 0, w, h, 0}));
      ModulateStage(dev, tex.get(), Filter::Linear, 0);
      dev.State().blendEnable = true;
      dev.State().srcBlend = BlendFactor::SrcAlpha;
      dev.State().destBlend = BlendFactor::InvSrcAlpha;
      draw(more);
      EXPECT_TRUE(dev.EndScene());
      f.colour.insert(f.colour.end(), colour.begin(), colour.end());
      f.depth.insert(f.depth.end(), depth.begin(), depth.end());
    }
    return f;
  };
  for (const PixelFormat df : {PixelFormat::D16, PixelFormat::D24S8, PixelFormat::D32}) {
    Device3D::Drawing one;
    one.threads = 1;
    const Frames want = render(df, one);
    EXPECT_FALSE(want.heldUntilTheEnd);
    for (const int threads : {2, 7, 15})
      for (const bool coarse : {true, false}) {
        Device3D::Drawing how;
        how.threads = threads;
        how.coarse = coarse;
        const Frames got = render(df, how);
        const std::string what = "depth format " + std::to_string(static_cast<int>(df)) + " on " +
                                 std::to_string(threads) + " threads" +
                                 (coarse ? "" : " without coarse depth");
        EXPECT_TRUE(got.heldUntilTheEnd) << what;
        size_t colourDiff = 0, depthDiff = 0;
        for (size_t i = 0; i < want.colour.size(); ++i) {
          colourDiff += got.colour[i] != want.colour[i];
          depthDiff += got.depth[i] != want.depth[i];
        }
        EXPECT_EQ(colourDiff, 0u) << what;
        EXPECT_EQ(depthDiff, 0u) << what;
      }
  }
}

// A frame of many draws whose states change between them, with the target read and written
// behind the device's back between draws (a lock that reads and writes, a fill, a blit out, a
// flip), a texture refreshed and a depth clear in a moved viewport mid-frame: held back and
// drawn together on 2, 7 and 15 threads, or drawn draw by draw on 7, it gives what the
// calling thread alone gives, at every read.
struct FrameReads {
  std::vector<std::vector<uint8_t>> seen;
  uint64_t pixels = 0, triangles = 0;
};

FrameReads BinnedFrame(PixelFormat df, const Device3D::Drawing& how) {
  FrameReads out;
  Display disp;
  EXPECT_EQ(disp.SetFullScreenMode({640, 480, 16}), GfxResult::Ok);
  Surface* primary = nullptr;
  EXPECT_EQ(disp.CreatePrimary(1, &primary), GfxResult::Ok);
  if (!primary) return out;
  Surface* back = primary->Attached(SurfaceKind::BackBuffer);
  Surface *depth = nullptr, *copy = nullptr;
  EXPECT_EQ(disp.CreateSurface({SurfaceKind::Depth, 640, 480, df}, &depth), GfxResult::Ok);
  EXPECT_EQ(disp.CreateSurface({SurfaceKind::OffScreen, 640, 480}, &copy), GfxResult::Ok);
  if (!back || !depth || !copy) return out;
  PixelView cv{}, dv{};
  EXPECT_EQ(disp.Lock(back, LockAccess::ReadWrite, &cv), GfxResult::Ok);
  disp.Unlock(back);
  EXPECT_EQ(disp.Lock(depth, LockAccess::ReadWrite, &dv), GfxResult::Ok);
  disp.Unlock(depth);
  auto bytes = [](const PixelView& v) {
    return std::vector<uint8_t>(v.bits, v.bits + static_cast<size_t>(v.pitch) * v.height);
  };

  std::vector<uint32_t> texels(32 * 32);
  Lcg r{11};
  for (uint32_t& t : texels) t = r.Colour();
  PixelView tv{
      reinterpret_cast<uint8_t*>(texels.data()), 32 * 4, 32, 32, PixelFormat::A8R8G8B8, nullptr};
  std::unique_ptr<Texture> tex = Texture::Create(&tv, 1);
  EXPECT_TRUE(tex);
  if (!tex) return out;

  Device3D dev;
  dev.SetDrawing(how);
  EXPECT_TRUE(dev.SetRenderTarget(cv, &dv));
  EXPECT_TRUE(dev.SetViewport(Viewport{0, 0, 640, 480, 0xFF203040u}));
  dev.Clear(ClearTarget | ClearDepth | ClearStencil, 1.0f, 0);
  EXPECT_TRUE(dev.BeginScene());
  dev.State().cull = Cull::None;
  ModulateStage(dev, tex.get(), Filter::Linear, 0);
  auto draw = [&](uint32_t seed, int count, bool persp) {
    const std::vector<V> v = Triangles(seed, count, 640, 480, persp);
    EXPECT_TRUE(dev.Draw(Primitive::TriangleList, VertexArray{v.data(), sizeof(V), 2},
                         static_cast<uint32_t>(v.size())));
  };
  auto blend = [&](BlendFactor src, BlendFactor dst) {
    dev.State().blendEnable = true;
    dev.State().srcBlend = src;
    dev.State().destBlend = dst;
  };
  draw(1, 300, true);  // many triangles: held back
  blend(BlendFactor::One, BlendFactor::One);
  draw(2, 5, false);  // few: held behind the first
  dev.State().zFunc = Compare::Less;
  dev.State().zWrite = false;
  blend(BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha);
  EXPECT_TRUE(dev.SetViewport(Viewport{37, 21, 401, 333, 0}));
  draw(3, 120, true);
  // A lock reads what was drawn and writes over it; later blends read what it wrote.
  PixelView lv{};
  EXPECT_EQ(disp.Lock(back, LockAccess::ReadWrite, &lv), GfxResult::Ok);
  out.seen.push_back(bytes(lv));
  for (int y = 100; y < 140; ++y) std::memset(lv.bits + y * lv.pitch + 200, 0x5A, 300);
  disp.Unlock(back);
  blend(BlendFactor::DestColor, BlendFactor::One);
  dev.State().zWrite = true;
  draw(4, 90, false);
  // The texture changes: draws before it sampled the old texels, those after the new.
  for (uint32_t& t : texels) t = ~t;
  EXPECT_TRUE(tex->Refresh(0, tv));
  dev.State().blendEnable = false;
  dev.State().zFunc = Compare::LessEqual;
  EXPECT_TRUE(dev.SetViewport(Viewport{0, 0, 640, 480, 0xFF603010u}));
  draw(5, 200, true);
  dev.State().fill = Fill::Wireframe;
  draw(6, 80, false);
  dev.State().fill = Fill::Solid;
  const Rect fill{300, 50, 420, 400};
  EXPECT_EQ(disp.Fill(back, &fill, 0x07E0), GfxResult::Ok);
  blend(BlendFactor::SrcColor, BlendFactor::One);
  draw(7, 150, true);
  EXPECT_EQ(disp.Blit(copy, nullptr, back, nullptr, 0), GfxResult::Ok);
  EXPECT_EQ(disp.Lock(copy, LockAccess::ReadOnly, &lv), GfxResult::Ok);
  out.seen.push_back(bytes(lv));
  disp.Unlock(copy);
  EXPECT_TRUE(dev.SetViewport(Viewport{100, 60, 300, 200, 0}));
  EXPECT_TRUE(dev.Clear(ClearDepth, 0.25f));
  dev.State().blendEnable = false;
  dev.SetTexture(0, nullptr);
  draw(8, 100, false);
  // A flip shows what was drawn; the device's memory is the primary's afterwards.
  EXPECT_EQ(disp.Flip(), GfxResult::Ok);
  plat::gfx::Frame shown;
  EXPECT_TRUE(disp.ReadFrame(&shown));
  out.seen.push_back(shown.pixels);
  ModulateStage(dev, tex.get(), Filter::Point, 1);
  EXPECT_TRUE(dev.SetViewport(Viewport{0, 0, 640, 480, 0}));
  draw(9, 250, true);
  out.pixels = dev.Stats().pixels;  // counts the draws held back too
  draw(10, 70, false);
  EXPECT_TRUE(dev.EndScene());
  out.triangles = dev.Stats().triangles;
  out.pixels = out.pixels << 32 ^ dev.Stats().pixels;
  out.seen.push_back(bytes(cv));
  out.seen.push_back(bytes(dv));
  return out;
}

TEST(RasterPaths, FrameHeldBackMatchesDrawByDraw) {
  for (const PixelFormat df : {PixelFormat::D16, PixelFormat::D24S8, PixelFormat::D32}) {
    const FrameReads one = BinnedFrame(df, {1});
    ASSERT_EQ(one.seen.size(), 5u);
    struct Way {
      int threads;
      bool binned;
    };
    for (const Way way : {Way{2, true}, Way{7, true}, Way{15, true}, Way{7, false}}) {
      Device3D::Drawing how;
      how.threads = way.threads;
      how.binned = way.binned;
      const FrameReads got = BinnedFrame(df, how);
      const std::string what = std::to_string(way.threads) + " threads" +
                               (way.binned ? "" : " draw by draw") + ", depth format " +
                               std::to_string(static_cast<int>(df));
      ASSERT_EQ(got.seen.size(), one.seen.size()) << what;
      for (size_t k = 0; k < one.seen.size(); ++k) {
        size_t diff = 0;
        for (size_t i = 0; i < one.seen[k].size(); ++i) diff += got.seen[k][i] != one.seen[k][i];
        EXPECT_EQ(diff, 0u) << what << ", read " << k;
      }
      EXPECT_EQ(got.pixels, one.pixels) << what;
      EXPECT_EQ(got.triangles, one.triangles) << what;
    }
  }
}

// The default thread count follows the processors the process may run on, not the machine's:
// a process held to one or two processors draws on that many threads.
// Large draws held back are set up when the frame is drawn: they keep what the caller gave
// them, whose arrays may be written over (or freed) as soon as the call returns.
TEST(RasterPaths, HeldDrawsKeepTheirVerticesAndIndices) {
  const int w = 160, h = 120;
  auto render = [&](int threads) {
    Frame f;
    f.colour.assign(static_cast<size_t>(w) * h, 0);
    f.depth.assign(f.colour.size(), 0);
    Device3D dev;
    dev.SetDrawing({threads});
    const PixelView cv{reinterpret_cast<uint8_t*>(f.colour.data()), w * 2, w, h,
                       PixelFormat::R5G6B5, nullptr};
    const PixelView dv{reinterpret_cast<uint8_t*>(f.depth.data()), w * 4, w, h,
                       PixelFormat::D24S8, nullptr};
    EXPECT_TRUE(dev.SetRenderTarget(cv, &dv));
    EXPECT_TRUE(dev.SetViewport(Viewport{0, 0, w, h, 0xFF102030u}));
    dev.Clear(ClearTarget | ClearDepth, 1.0f, 0);
    EXPECT_TRUE(dev.BeginScene());
    dev.State().cull = Cull::None;
    std::vector<V> verts;
    std::vector<uint16_t> indices;
    for (const uint32_t seed : {3u, 4u}) {
      verts = Triangles(seed, 400, w, h, true);
      indices.resize(verts.size());
      for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint16_t>(indices.size() - 1 - i);
      EXPECT_TRUE(dev.DrawIndexed(Primitive::TriangleList, VertexArray{verts.data(), sizeof(V), 2},
                                  static_cast<uint32_t>(verts.size()), indices.data(),
                                  static_cast<uint32_t>(indices.size())));
      for (V& v : verts) v.x = v.y = 7.0f;
      std::fill(indices.begin(), indices.end(), uint16_t{0});
    }
    verts = {};
    indices = {};
    dev.EndScene();
    f.triangles = dev.Stats().triangles;
    return f;
  };
  const Frame one = render(1);
  for (const int threads : {2, 7, 15}) {
    const Frame many = render(threads);
    ExpectSame(many, one, std::to_string(threads) + " threads");
    EXPECT_EQ(many.triangles, one.triangles);
  }
}

// A large list held for the set-up's threads is copied from the caller's vertices: with a
// stride beyond the vertex, the copy ends where the last vertex does (the caller's array need
// not pad it), and the picture is the calling thread's.
TEST(RasterPaths, HeldListsReadNoFurtherThanTheirLastVertex) {
  const int w = 160, h = 120;
  const std::vector<V> verts = Triangles(5, 300, w, h, true);
  const uint32_t size = VertexSize(2), stride = size + 12;
  std::vector<uint8_t> bytes((verts.size() - 1) * stride + size);
  for (size_t i = 0; i < verts.size(); ++i) std::memcpy(&bytes[i * stride], &verts[i], size);
  auto render = [&](int threads) {
    Frame f;
    f.colour.assign(static_cast<size_t>(w) * h, 0);
    f.depth.assign(f.colour.size(), 0);  // no depth buffer: compared as equal
    Device3D dev;
    dev.SetDrawing({threads});
    EXPECT_TRUE(dev.SetRenderTarget(PixelView{reinterpret_cast<uint8_t*>(f.colour.data()), w * 4,
                                              w, h, PixelFormat::X8R8G8B8, nullptr},
                                    nullptr));
    dev.Clear(ClearTarget);
    EXPECT_TRUE(dev.BeginScene());
    dev.State().cull = Cull::None;
    dev.State().zEnable = false;
    EXPECT_TRUE(dev.Draw(Primitive::TriangleList, VertexArray{bytes.data(), stride, 2},
                         static_cast<uint32_t>(verts.size())));
    EXPECT_TRUE(dev.EndScene());
    f.triangles = dev.Stats().triangles;
    f.pixels = dev.Stats().pixels;
    return f;
  };
  const Frame one = render(1);
  EXPECT_EQ(one.triangles, 300u);
  for (const int threads : {2, 7})
    ExpectSame(render(threads), one, std::to_string(threads) + " threads");
}

TEST(RasterPaths, DefaultThreadsFollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int full = plat::gfx::raster::UsableProcessors();
  EXPECT_GE(full, 1);
  EXPECT_LE(full, CPU_COUNT(&all));
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE && cpus.size() < 2; ++i)
    if (CPU_ISSET(i, &all)) cpus.push_back(i);
  for (size_t n = 1; n <= cpus.size(); ++n) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t k = 0; k < n; ++k) CPU_SET(cpus[k], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(plat::gfx::raster::UsableProcessors(), std::min(int(n), full)) << n;
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(plat::gfx::raster::UsableProcessors(), full);
}

}  // namespace
