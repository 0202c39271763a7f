// Equal depths: the same triangles drawn a second time in other colours meet the first pass's
// depths exactly, where a less-equal test passes and a less test fails. The fused span loops
// (both forms) and the general pipeline must agree there, on every depth format.
#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device3d.h"
#include "tests/raster/vertex.h"

namespace {

using namespace plat::gfx;

constexpr int kW = 71, kH = 53;

// Overlapping triangles at several depths (one pair shares an edge), then the same triangles
// again in the second colour.
std::vector<V> TwoPasses(uint32_t second) {
  struct Tri {
    float x[3], y[3], z[3];
    uint32_t colour;
  } tris[] = {
      {{2, 60, 4}, {2, 8, 50}, {0.5f, 0.5f, 0.5f}, 0xFF3366CCu},
      {{10, 68, 68}, {45, 5, 50}, {0.2f, 0.7f, 0.4f}, 0xFFCC6633u},
      {{20, 40, 20}, {10, 10, 40}, {0.3f, 0.3f, 0.3f}, 0xFF33CC66u},  // a quad's halves:
      {{40, 40, 20}, {10, 40, 40}, {0.3f, 0.3f, 0.3f}, 0xFF66CC33u},  // a shared edge
      {{0, 71, 35}, {52, 52, 0}, {0.9f, 0.1f, 0.55f}, 0xFF808080u},
  };
  std::vector<V> out;
  for (int pass = 0; pass < 2; ++pass)
    for (const Tri& t : tris)
      for (int k = 0; k < 3; ++k)
        out.push_back(V{t.x[k],
                        t.y[k],
                        t.z[k],
                        1.0f,
                        pass ? second : t.colour,
                        0,
                        {{0.25f * k, 0.5f}, {0, 0}}});
  return out;
}

struct Frame {
  std::vector<uint32_t> colour, depth;
  uint64_t pixels = 0, fused = 0;
};

// One pass of the triangles through a fresh device drawing the given way: a white texture
// modulated by the diffuse colour (a stage the fused loops take), the depth test as given.
Frame Render(PixelFormat df, const Device3D::Drawing& how, Compare func, bool write,
             const std::vector<V>& verts) {
  Frame f;
  f.colour.assign(size_t(kW) * kH, 0x5A5A5A5Au);
  f.depth.assign(f.colour.size(), 0xA5A5A5A5u);
  std::vector<uint32_t> white(16, 0xFFFFFFFFu);
  const PixelView tv{
      reinterpret_cast<uint8_t*>(white.data()), 16, 4, 4, PixelFormat::A8R8G8B8, nullptr};
  const std::unique_ptr<Texture> tex = Texture::Create(&tv, 1);
  EXPECT_TRUE(tex);
  Device3D dev;
  dev.SetDrawing(how);
  const PixelView cv{reinterpret_cast<uint8_t*>(f.colour.data()),
                     kW * BytesPerPixel(PixelFormat::X8R8G8B8),
                     kW,
                     kH,
                     PixelFormat::X8R8G8B8,
                     nullptr};
  const PixelView dv{
      reinterpret_cast<uint8_t*>(f.depth.data()), kW * BytesPerPixel(df), kW, kH, df, nullptr};
  EXPECT_TRUE(dev.SetRenderTarget(cv, &dv));
  dev.Clear(ClearTarget | ClearDepth | ClearStencil, 0.75f, 0);
  EXPECT_TRUE(dev.BeginScene());
  RenderState& rs = dev.State();
  rs.cull = Cull::None;
  rs.zEnable = true;
  rs.zWrite = write;
  rs.zFunc = func;
  StageState& st = dev.Stage(0);
  st.colourOp = TextureOp::Modulate;
  st.colourArg1 = TextureArg::Texture;
  st.colourArg2 = TextureArg::Current;
  st.alphaOp = TextureOp::Modulate;
  st.alphaArg1 = TextureArg::Texture;
  st.alphaArg2 = TextureArg::Current;
  st.magFilter = st.minFilter = Filter::Point;
  dev.SetTexture(0, tex.get());
  EXPECT_TRUE(dev.Draw(Primitive::TriangleList, VertexArray{verts.data(), sizeof(V), 2},
                       uint32_t(verts.size())));
  dev.EndScene();
  f.pixels = dev.Stats().pixels;
  f.fused = dev.Stats().fusedPixels;
  return f;
}

size_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
  return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

TEST(DepthTies, EveryPathAgreesOnEqualDepthsAndOnlyLessEqualDrawsThem) {
  const std::vector<V> red = TwoPasses(0xFFFF0000u), blue = TwoPasses(0xFF0000FFu);
  struct Way {
    const char* name;
    Device3D::Drawing how;
  } ways[] = {{"fused", {1, true}}, {"fused sse2", {1, true, false}}, {"pipeline", {1, false}}};
  for (const PixelFormat df : {PixelFormat::D16, PixelFormat::D24S8, PixelFormat::D32})
    for (const Compare func : {Compare::LessEqual, Compare::Less})
      for (const bool write : {true, false}) {
        const std::string what = "depth format " + std::to_string(int(df)) +
                                 (func == Compare::Less ? " less" : " less-equal") +
                                 (write ? " with write" : " without");
        SCOPED_TRACE(what);
        const Frame reference = Render(df, ways[2].how, func, write, red);
        for (const Way& w : ways) {
          SCOPED_TRACE(w.name);
          const Frame f = Render(df, w.how, func, write, red);
          EXPECT_EQ(Differences(f.colour, reference.colour), 0u);
          EXPECT_EQ(Differences(f.depth, reference.depth), 0u);
          EXPECT_EQ(f.pixels, reference.pixels);
          // With the first pass's depths written, the second pass meets them exactly: it
          // shows under less-equal and nowhere under less.
          if (!write) continue;
          const Frame other = Render(df, w.how, func, write, blue);
          const size_t shown = Differences(f.colour, other.colour);
          if (func == Compare::Less) {
            EXPECT_EQ(shown, 0u) << "a tie passed a less test";
          } else {
            EXPECT_GT(shown, 0u) << "a tie failed a less-equal test";
          }
        }
      }
}

// BRX2_RASTER_FUSED=0 sends the draws the fused loops would take through the span pipeline
// (long headless runs of the sanitizer build use it), with the same pixels and depths.
TEST(DepthTies, TheFusedSettingOffDrawsThroughThePipelineWithTheSamePixels) {
  const std::vector<V> red = TwoPasses(0xFFFF0000u);
  const Device3D::Drawing fused{1, true};
  const Frame with = Render(PixelFormat::D16, fused, Compare::LessEqual, true, red);
  ASSERT_GT(with.fused, 0u);
  setenv("BRX2_RASTER_FUSED", "0", 1);
  const Frame without = Render(PixelFormat::D16, fused, Compare::LessEqual, true, red);
  unsetenv("BRX2_RASTER_FUSED");
  EXPECT_EQ(without.fused, 0u);
  EXPECT_EQ(Differences(without.colour, with.colour), 0u);
  EXPECT_EQ(Differences(without.depth, with.depth), 0u);
  EXPECT_EQ(without.pixels, with.pixels);
}

}  // namespace
