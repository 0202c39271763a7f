// The reference scene of the rasterizer benchmark: 4000 textured, lit, partly blended
// triangles with depth, at 640x480 and 1024x768, drawn by the software 3D device on the
// calling thread alone (last argument 1) and on as many threads as the setting gives (0); a
// second case draws the same batches through two bilinear stages. Times are wall-clock.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/device3d.h"

namespace {

using namespace plat::gfx;

// RunScene carries each benchmark: it builds a Scene, lends its colour and depth buffers to a
// Device3D as views, sets the states that stay fixed, then repeats Frame. Frame draws the opaque
// triangles, then the blended ones, from one vertex array. The Scene is declared before the device
// and so outlives it, which keeps the pointers to its buffers valid throughout. Three untimed
// frames come before the measured loop, and the rates are set after it.
uint32_t g_seed = 1;
int Rand() {
  // Unsigned arithmetic wraps at 32 bits, and the result is bits 16 to 30, so 0 to 32767. From
  // seed 1 the first result is 1103527590 >> 16 = 16838, which puts the first triangle at x =
  // 16838 % 640 = 198 on the small size.
  g_seed = g_seed * 1103515245u + 12345u;
  return static_cast<int>((g_seed >> 16) & 0x7fff);
}

struct Vert {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float uv[2][2];
};

// opaque and total count triangles, not vertices; the opaque ones come first in verts, three
// vertices each.
struct Scene {
  int width, height;
  std::vector<uint16_t> colour, depth, texels;
  std::vector<Vert> verts;
  std::unique_ptr<Texture> texture;
  int opaque = 0, total = 0;
};

Scene MakeScene(int w, int h) {
  Scene s;
  s.width = w;
  s.height = h;
  s.colour.assign(static_cast<size_t>(w) * h, 0);
  s.depth.assign(static_cast<size_t>(w) * h, 0);
  s.texels.resize(256 * 256);
  // Both shifts drop the low three bits, so each run of eight texels shares one value: texels 0 to
  // 7 are 0, texels 8 to 15 are 2654435761 >> 16 = 0x9E37.
  for (uint32_t i = 0; i < 256 * 256; ++i)
    s.texels[i] = static_cast<uint16_t>((((i >> 3) ^ (i >> 11)) * 2654435761u) >> 16);
  PixelView tv{
      reinterpret_cast<uint8_t*>(s.texels.data()), 512, 256, 256, PixelFormat::R5G6B5, nullptr};
  s.texture = Texture::Create(&tv, 1);
  const int n = 4000;
  s.total = n;
  s.opaque = n - n / 4;
  // Restarting the seed gives the same scene whichever benchmark ran before. The calls below must
  // keep the order of llvmpipe_scene.cpp, x, y, z for a triangle and then r, g, b for each corner,
  // or the two scenes differ.
  g_seed = 1;
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>(Rand() % w), y = static_cast<float>(Rand() % h);
    const float z = static_cast<float>(Rand() % 1000) / 1000.0f;
    for (int k = 0; k < 3; ++k) {
      Vert v{};
      v.x = x + (k == 1 ? 28.0f : 0.0f);
      v.y = y + (k == 2 ? 28.0f : 0.0f);
      v.z = z;
      v.rhw = 1.0f;
      const uint32_t r = static_cast<uint32_t>(Rand() % 256),
                     g = static_cast<uint32_t>(Rand() % 256),
                     b = static_cast<uint32_t>(Rand() % 256);
      const uint32_t a = i < s.opaque ? 255u : 128u;
      v.diffuse = a << 24 | r << 16 | g << 8 | b;
      v.specular = 0xFF000000u;
      v.uv[0][0] = static_cast<float>(k == 1);
      v.uv[0][1] = static_cast<float>(k == 2);
      v.uv[1][0] = v.uv[0][0] * 2.0f;
      v.uv[1][1] = v.uv[0][1] * 2.0f;
      s.verts.push_back(v);
    }
  }
  return s;
}

void Frame(Device3D& dev, Scene& s, const VertexArray& va) {
  // Cleared within the scene, as the game's driver clears: with its draws held, the clear is
  // done tile by tile on the drawing threads.
  dev.BeginScene();
  dev.Clear(ClearTarget | ClearDepth, 1.0f);
  RenderState& rs = dev.State();
  // The state outlives the frame: the one before ended with blending on and depth writes off, so
  // both are set back before the opaque draw.
  rs.blendEnable = false;
  rs.zWrite = true;
  dev.Draw(Primitive::TriangleList, va, static_cast<uint32_t>(s.opaque * 3));
  rs.blendEnable = true;
  rs.srcBlend = BlendFactor::SrcAlpha;
  rs.destBlend = BlendFactor::InvSrcAlpha;
  rs.zWrite = false;
  // The copy keeps the stride and the number of texture sets; only its start moves, past 3000 * 3
  // = 9000 vertices, leaving 3000 to draw.
  VertexArray rest = va;
  rest.data = s.verts.data() + s.opaque * 3;
  dev.Draw(Primitive::TriangleList, rest, static_cast<uint32_t>((s.total - s.opaque) * 3));
  dev.EndScene();
}

void RunScene(benchmark::State& state, bool twoStages, bool wide = true) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Scene s = MakeScene(w, h);
  Device3D dev;
  // BRX2_BENCH_COARSE=0 leaves the coarse depth out, BRX2_BENCH_BINNED=0 the held-back frame.
  Device3D::Drawing how{static_cast<int>(state.range(2)), true, wide};
  // Only the exact text "0" switches a feature off; an unset variable or any other value leaves it
  // on.
  auto off = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::string(v) == "0";
  };
  how.coarse = !off("BRX2_BENCH_COARSE");
  how.binned = !off("BRX2_BENCH_BINNED");
  dev.SetDrawing(how);
  PixelView cv{
      reinterpret_cast<uint8_t*>(s.colour.data()), w * 2, w, h, PixelFormat::R5G6B5, nullptr};
  PixelView dv{reinterpret_cast<uint8_t*>(s.depth.data()), w * 2, w, h, PixelFormat::D16, nullptr};
  dev.SetRenderTarget(cv, &dv);
  RenderState& rs = dev.State();
  rs.cull = Cull::None;
  rs.zEnable = true;
  rs.zFunc = Compare::LessEqual;
  for (int i = 0; i < 2; ++i) {
    StageState& st = dev.Stage(i);
    st.magFilter = st.minFilter = Filter::Linear;
    st.addressU = st.addressV = Address::Wrap;
  }
  dev.Stage(0).colourOp = TextureOp::Modulate;
  dev.Stage(0).alphaOp = TextureOp::Modulate;
  dev.SetTexture(0, s.texture.get());
  VertexArray va{s.verts.data(), sizeof(Vert), 1};
  if (twoStages) {
    va.texSets = 2;
    dev.Stage(1).colourOp = TextureOp::Modulate2x;
    dev.Stage(1).alphaOp = TextureOp::SelectArg2;
    dev.Stage(1).texCoordIndex = 1;
    dev.SetTexture(1, s.texture.get());
  }
  for (int i = 0; i < 3; ++i) Frame(dev, s, va);
  // Drops what the warm-up frames counted, so that Mpix divides only the timed frames' pixels by
  // the timed seconds.
  dev.ResetStats();
  for (auto _ : state) {
    Frame(dev, s, va);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["Mpix"] = benchmark::Counter(static_cast<double>(dev.Stats().pixels) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_ReferenceScene(benchmark::State& state) { RunScene(state, false); }
void BM_TwoStageBilinear(benchmark::State& state) { RunScene(state, true); }
// The reference scene with the fused loops held to their SSE2 form.
void BM_ReferenceSceneSse2(benchmark::State& state) { RunScene(state, false, false); }

// Real time matters once other threads draw: the calling thread's processor time would leave their
// work out and make the rates too high.
BENCHMARK(BM_ReferenceScene)
    ->Args({640, 480, 1})
    ->Args({640, 480, 0})
    ->Args({1024, 768, 1})
    ->Args({1024, 768, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceSceneSse2)
    ->Args({640, 480, 1})
    ->Args({1024, 768, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoStageBilinear)
    ->Args({640, 480, 1})
    ->Args({1024, 768, 1})
    ->Args({1024, 768, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
