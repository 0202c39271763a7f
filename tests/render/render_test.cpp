// The whole graphics path headless: the demo data written by the data kit, loaded and drawn
// by the engine through the built-in driver and the software device, and the presented
// frame probed where the camera projects known points of the scene.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics/vxcamera.h"
#include "platform/files.h"
#include "platform/gfx/display.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/demowriters.h"
#include "tools/sceneview/sceneview.h"

namespace {

struct Rgb {
  int r, g, b;
};
Rgb Of(uint32_t c) { return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)}; }
Rgb Mix(Rgb a, Rgb b, float t) {  // a x (1 - t) + b x t
  return {int(a.r + (b.r - a.r) * t), int(a.g + (b.g - a.g) * t), int(a.b + (b.b - a.b) * t)};
}
int Distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}
std::string Text(Rgb c) {
  char t[32];
  std::snprintf(t, sizeof t, "(%d, %d, %d)", c.r, c.g, c.b);
  return t;
}

// 16-bit frames keep 5 or 6 bits a channel; lighting rounds once more.
constexpr int kTolerance = 14;

const Rgb kA = Of(datakit::kDemoCheckerA), kB = Of(datakit::kDemoCheckerB);

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Make("render"));
    dir_ = folder_.path();
    ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
    plat::PathCacheClear();
    // Plain colours: a white ambient and no sun leave the texels as they are.
    settings_.width = 160;
    settings_.height = 120;
    settings_.folder = dir_;
    settings_.eye = {0, 0, -6};
    settings_.target = {0, 0, 0};
    settings_.ambient = 0xFFFFFF;
    settings_.sun = false;
    settings_.backdrop = 0x2040A0;
    settings_.fog = false;
    settings_.fogColour = 0xC0C0C0;
    settings_.fogStart = 2;
    settings_.fogEnd = 30;
  }
  void TearDown() override {
    viewer_.Close();
    EXPECT_TRUE(folder_.Remove());
  }
  // Opens, loads the files and renders two frames (the first uploads the textures).
  void Show(std::initializer_list<const char*> files) {
    ASSERT_TRUE(viewer_.Open(settings_)) << viewer_.Error();
    for (const char* f : files) ASSERT_TRUE(viewer_.Load(f)) << viewer_.Error();
  }
  void Draw() {
    ASSERT_EQ(viewer_.Render(2), 2) << viewer_.Error();
    ASSERT_TRUE(viewer_.ReadFrame(&frame_));
    ASSERT_EQ(frame_.width, 160);
    ASSERT_EQ(frame_.height, 120);
  }
  Rgb At(int x, int y) const { return Of(frame_.ArgbAt(x, y)); }
  // The pixel where the camera projects the world point.
  Rgb AtPoint(VxVector p, int* px = nullptr, int* py = nullptr) const {
    float x = -1, y = -1;
    EXPECT_EQ(VxCameraProjectPoint(viewer_.Camera(), &p, &x, &y), 1);
    EXPECT_TRUE(x >= 0 && x < 160 && y >= 0 && y < 120) << x << ", " << y;
    const int ix = int(x), iy = int(y);
    if (px) *px = ix;
    if (py) *py = iy;
    return At(std::min(std::max(ix, 0), 159), std::min(std::max(iy, 0), 119));
  }
  static bool IsChecker(Rgb c) {
    return Distance(c, kA) <= kTolerance || Distance(c, kB) <= kTolerance;
  }

  TempFolder folder_;
  std::string dir_;
  sceneview::Settings settings_;
  sceneview::Viewer viewer_;
  plat::gfx::Frame frame_;
};

TEST_F(Render, TexturedCubeOverTheBackdrop) {
  Show({"cube"});
  ASSERT_EQ(viewer_.ClumpCount(), 1u);
  Draw();
  // The front face (z = -1) carries the whole 4 x 4 checker: sample each cell's centre.
  int a = 0, b = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const VxVector p{-0.75f + 0.5f * float(i), -0.75f + 0.5f * float(j), -1.0f};
      const Rgb c = AtPoint(p);
      EXPECT_TRUE(IsChecker(c)) << Text(c) << " at cell " << i << ", " << j;
      const bool isA = Distance(c, kA) < Distance(c, kB);
      a += isA;
      b += !isA;
      // Neighbours differ: a checker, not one texel stretched over the face.
      if (i > 0) {
        const Rgb left = AtPoint({p.x - 0.5f, p.y, p.z});
        EXPECT_NE(Distance(left, kA) < Distance(left, kB), isA) << i << ", " << j;
      }
    }
  EXPECT_EQ(a, 8);
  EXPECT_EQ(b, 8);
  // Nothing drawn: the backdrop, in every corner.
  const Rgb backdrop = Of(settings_.backdrop);
  for (auto [x, y] : {std::pair{0, 0}, {159, 0}, {0, 119}, {159, 119}})
    EXPECT_LE(Distance(At(x, y), backdrop), 8) << Text(At(x, y));
}

TEST_F(Render, BlendedQuadMixesWithWhatLiesBehindIt) {
  Show({"cube", "quad"});
  ASSERT_EQ(viewer_.ClumpCount(), 2u);
  // The glass in front of the cube, its left part over the cube, its right part over the
  // backdrop (the camera's +x is the screen's left). Points on the glass are chosen so that
  // the ray behind them meets a cell's centre (5/4 of their offset on the cube's face).
  ASSERT_TRUE(viewer_.Move(1, {0.9f, 0.0f, -2.0f}));
  Draw();
  const Rgb glass = Of(datakit::kDemoGlass), backdrop = Of(settings_.backdrop);
  const float t = 1.0f - datakit::kDemoGlassOpacity;
  const Rgb overBackdrop = AtPoint({1.6f, 0.2f, -2.0f});
  EXPECT_LE(Distance(overBackdrop, Mix(glass, backdrop, t)), kTolerance)
      << Text(overBackdrop) << " for " << Text(Mix(glass, backdrop, t));
  // Over the cube: the glass mixed with one of the checker's colours.
  const Rgb overCube = AtPoint({0.2f, 0.2f, -2.0f});
  const int toA = Distance(overCube, Mix(glass, kA, t)),
            toB = Distance(overCube, Mix(glass, kB, t));
  EXPECT_LE(std::min(toA, toB), kTolerance) << Text(overCube);
  EXPECT_GT(Distance(overCube, glass), 2 * kTolerance) << "not blended";
  // Outside the glass the cube is as it was.
  const Rgb clear = AtPoint({-0.25f, 0.25f, -1.0f});
  EXPECT_TRUE(IsChecker(clear)) << Text(clear);
}

TEST_F(Render, FogPullsDistantPixelsToTheFogColour) {
  const Rgb fog = Of(settings_.fogColour);
  // Points inside a checker cell of each cube's front face.
  const VxVector farFace{-5.75f, 0.25f, 19.0f}, nearFace{0.25f, 0.25f, -1.0f};
  Rgb far[2], near[2];
  for (int on = 0; on < 2; ++on) {
    settings_.fog = on == 1;
    Show({"cube", "cube"});
    ASSERT_TRUE(viewer_.Move(1, {-6.0f, 0.0f, 20.0f}));
    Draw();
    far[on] = AtPoint(farFace);
    near[on] = AtPoint(nearFace);
    viewer_.Close();
  }
  // Without fog both are texels; with it the far one is mostly fog (about 80% at 25 units
  // with the fog from 2 to 30), the near one (5 units away) hardly changed.
  EXPECT_TRUE(IsChecker(far[0])) << Text(far[0]);
  EXPECT_TRUE(IsChecker(near[0])) << Text(near[0]);
  EXPECT_LE(Distance(far[1], fog), Distance(far[0], fog) / 3) << Text(far[1]);
  EXPECT_LE(Distance(near[1], near[0]), Distance(near[0], fog) / 5 + 4) << Text(near[1]);
}

TEST_F(Render, MissingFileAndSavedFrame) {
  Show({});
  EXPECT_FALSE(viewer_.Load("absent"));
  EXPECT_NE(viewer_.Error().find("absent"), std::string::npos);
  // An empty scene still presents: the backdrop alone, saved as a PNG.
  Draw();
  EXPECT_LE(Distance(At(80, 60), Of(settings_.backdrop)), 8);
  const std::string png = dir_ + "/frame.png";
  ASSERT_TRUE(viewer_.SavePng(png));
  FILE* f = std::fopen(png.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char sig[8] = {};
  EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
  std::fclose(f);
  EXPECT_EQ(sig[1], 'P');
  EXPECT_EQ(sig[2], 'N');
  EXPECT_EQ(sig[3], 'G');
}

// The engine closed and opened again at another size draws the frame a first open at that
// size draws: nothing of the earlier session's screen, viewport or camera carries over. The
// first open of a process is the reference, so each fresh frame comes from a child run of
// this test (the environment names its size and output file).
TEST_F(Render, ReopenAtAnotherSizeDrawsAsAFreshOpen) {
  sceneview::Settings demo;  // the demo's own camera, sun and fog
  demo.folder = dir_;
  auto frameAt = [&](uint32_t w, uint32_t h) {
    std::vector<uint32_t> argb;
    demo.width = w;
    demo.height = h;
    plat::gfx::Frame f;
    EXPECT_TRUE(viewer_.Open(demo)) << viewer_.Error();
    EXPECT_TRUE(viewer_.Load("scene")) << viewer_.Error();
    EXPECT_EQ(viewer_.Render(2), 2) << viewer_.Error();
    if (viewer_.ReadFrame(&f) && f.width == int32_t(w) && f.height == int32_t(h))
      for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) argb.push_back(f.ArgbAt(x, y));
    viewer_.Close();
    return argb;
  };
  if (const char* child = std::getenv("BRX2_FRESH_FRAME")) {
    unsigned w = 0, h = 0;
    char out[512] = {};
    ASSERT_EQ(std::sscanf(child, "%ux%u:%511s", &w, &h, out), 3);
    const std::vector<uint32_t> argb = frameAt(w, h);
    FILE* f = std::fopen(out, "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(argb.data(), 4, argb.size(), f), argb.size());
    std::fclose(f);
    return;
  }
  const struct { uint32_t w, h; } kSizes[] = {{160, 120}, {256, 192}, {200, 100}};
  constexpr int kCount = 3;
  std::vector<uint32_t> fresh[kCount];
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  for (int k = 0; k < kCount; ++k) {
    const std::string out = dir_ + "/fresh" + std::to_string(k);
    const std::string cmd =
        "BRX2_FRESH_FRAME=" + std::to_string(kSizes[k].w) + "x" + std::to_string(kSizes[k].h) +
        ":" + out + " '" + self +
        "' --gtest_filter=Render.ReopenAtAnotherSizeDrawsAsAFreshOpen > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fresh[k].resize(size_t(kSizes[k].w) * kSizes[k].h);
    EXPECT_EQ(std::fread(fresh[k].data(), 4, fresh[k].size(), f), fresh[k].size());
    std::fclose(f);
  }
  // Each size after each other size, in one process.
  for (int before = 0; before < kCount; ++before)
    for (int k = 0; k < kCount; ++k) {
      if (k == before) continue;
      frameAt(kSizes[before].w, kSizes[before].h);
      const std::vector<uint32_t> again = frameAt(kSizes[k].w, kSizes[k].h);
      ASSERT_EQ(again.size(), fresh[k].size());
      size_t differ = 0;
      for (size_t i = 0; i < again.size(); ++i) differ += again[i] != fresh[k][i];
      EXPECT_EQ(differ, 0u) << kSizes[k].w << "x" << kSizes[k].h << " after " << kSizes[before].w
                            << "x" << kSizes[before].h;
    }
}

}  // namespace
