// Pixel tests of the software 3D device on tiny targets.
#include "platform/gfx/device3d.h"
#include "tests/raster/vertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace plat::gfx;

// Builds a vertex from coordinates already in screen space. The fixed 1.0 gives plain linear
// interpolation, and perspective tests overwrite rhw afterwards. The fixed 0xFF000000 adds no
// specular colour, and its alpha of 255 is the fog factor for no fog. Both coordinate sets get the
// same u and v, so a second stage can read set 1.
V Vert(float x, float y, uint32_t diffuse = 0xFFFFFFFF, float z = 0.5f, float u = 0, float v = 0) {
  return V{x, y, z, 1.0f, diffuse, 0xFF000000u, {{u, v}, {u, v}}};
}

// Divides by 255 to the nearest integer. 255 is odd, so there are no ties: 127 gives 254 / 255 = 0
// and 128 gives 255 / 255 = 1. The expected colours of the blend, stage and fog tests all go
// through it, so changing the rounding here moves those tables together.
uint32_t Div255(uint32_t x) { return (x + 127) / 255; }

// A small x888 target with a D24S8 buffer, cleared to black and far depth.
struct Rig {
  // The size in pixels, which is also the row length that At, DepthAt and StencilAt use for
  // indexing.
  int w, h;
  // One 32-bit element per pixel whatever the format, so a 16-bit target fills only the first half
  // of the bytes. The views point into these vectors, so they must not be resized. They are
  // declared before dev and are therefore still alive while dev is destroyed.
  std::vector<uint32_t> colour, depth;
  // Reads of the buffers flush it first: a device on several threads holds draws back.
  mutable Device3D dev;
  // Kept as members so that a test can bind the same colour target again or derive a changed view
  // from it, as RefusedCallsDrawNothing does.
  PixelView cv, dv;
  // Leaves the device ready to draw, with a scene open. The checks are EXPECT because gtest's
  // fatal assertions cannot be used in a constructor. depth is sized from colour, which works
  // because colour is declared, and so initialised, first.
  explicit Rig(int width = 16, int height = 16, PixelFormat cf = PixelFormat::X8R8G8B8,
               PixelFormat df = PixelFormat::D24S8)
      : w(width), h(height), colour(static_cast<size_t>(width) * height), depth(colour.size()) {
    // The pitch follows the format, not the vector's element size: a 4-pixel R5G6B5 row is 8
    // bytes, so its rows lie packed at the start of the buffer.
    cv = PixelView{
        reinterpret_cast<uint8_t*>(colour.data()), w * BytesPerPixel(cf), w, h, cf, nullptr};
    dv = PixelView{
        reinterpret_cast<uint8_t*>(depth.data()), w * BytesPerPixel(df), w, h, df, nullptr};
    EXPECT_TRUE(dev.SetRenderTarget(cv, &dv));
    // With culling off, a test may list its vertices in either winding. StripWindingAndCulling
    // sets its own mode.
    dev.State().cull = Cull::None;
    // Has to follow SetRenderTarget, since it writes to the bound buffers. Depth 1.0 is the far
    // end, so under a less-than style test a first quad at 0.5 passes.
    dev.Clear(ClearTarget | ClearDepth | ClearStencil, 1.0f, 0);
    EXPECT_TRUE(dev.BeginScene());
  }
  // Drops the top byte, which carries no colour in X8R8G8B8. Meaningful for 32-bit colour formats
  // only; the R5G6B5 tests read the buffer through a 16-bit pointer instead.
  uint32_t At(int x, int y) const {
    dev.Flush();
    return colour[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
  }
  // The depth is the low 24 bits of a D24S8 word, so the cleared value 1.0 reads as 0xFFFFFF. Not
  // usable with D16 or D32.
  uint32_t DepthAt(int x, int y) const {
    dev.Flush();
    return depth[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
  }
  // The stencil is the top byte of the same D24S8 word that holds the depth.
  uint32_t StencilAt(int x, int y) const {
    dev.Flush();
    return depth[static_cast<size_t>(y) * w + x] >> 24;
  }
  // Returns Draw's own answer, so a test can assert that a call is accepted or refused. sets is
  // the number of coordinate sets the array declares; a draw that uses stage 1 with set 1 has to
  // pass 2.
  bool Tris(const std::vector<V>& v, Primitive p = Primitive::TriangleList, uint32_t sets = 1) {
    return dev.Draw(p, VertexArray{v.data(), sizeof(V), sets}, static_cast<uint32_t>(v.size()));
  }
  // A quad over [x0,x1) x [y0,y1) as two triangles.
  bool Quad(float x0, float y0, float x1, float y1, uint32_t diffuse, float z = 0.5f) {
    // Both triangles share the diagonal from (x1, y0) to (x0, y1) and wind clockwise on screen, so
    // culling keeps or drops them together. u and v run from 0 to 1 over the quad, whatever its
    // size.
    return Tris({Vert(x0, y0, diffuse, z, 0, 0), Vert(x1, y0, diffuse, z, 1, 0),
                 Vert(x0, y1, diffuse, z, 0, 1), Vert(x1, y0, diffuse, z, 1, 0),
                 Vert(x1, y1, diffuse, z, 1, 1), Vert(x0, y1, diffuse, z, 0, 1)});
  }
  // Compares with what At returns, so value must have a zero top byte: 0xFF00FF00 would match
  // nothing, 0x00FF00 matches green.
  int Count(uint32_t value) const {
    int n = 0;
    // Each At flushes the device first, so the count includes draws still held back.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += At(x, y) == value;
    return n;
  }
};

// Makes a one-level texture from w * h texels given row by row. Callers pass temporaries such as
// {tex}, which are gone after the statement, so this relies on Create having finished with the
// pixels when it returns.
std::unique_ptr<Texture> MakeTexture(int w, int h, const std::vector<uint32_t>& argb) {
  // The cast is needed because the view holds a non-const pointer, while the texels arrive as a
  // const vector.
  PixelView v{reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(argb.data())),
              w * 4,
              w,
              h,
              PixelFormat::A8R8G8B8,
              nullptr};
  return Texture::Create(&v, 1);
}

// Makes coverage countable: a pixel drawn once with 0x101010 reads 0x101010, one drawn twice reads
// 0x202020. The depth test has to be off, or it could reject the second hit and hide the overlap.
void Additive(Device3D& dev) {
  dev.State().blendEnable = true;
  dev.State().srcBlend = BlendFactor::One;
  dev.State().destBlend = BlendFactor::One;
  dev.State().zEnable = false;
}

// ---- coverage ---------------------------------------------------------------------------

TEST(Raster, QuadCoversPixelCentresByTopLeftRule) {
  // The floats are the quad's corners; the integers are the pixels expected, with px1 and py1
  // exclusive.
  struct Case {
    float x0, y0, x1, y1;
    int px0, py0, px1, py1;
  };
  // Pixels are sampled at whole coordinates, so each bound is the corner rounded up, then limited
  // to the target. 0.5 to 8.5 gives pixels 1 to 8, and 0.25 to 3.0 gives 1 and 2, because a sample
  // exactly on the right or bottom edge is out.
  const Case cases[] = {
      {0, 0, 4, 4, 0, 0, 4, 4},  // centres on the left and top edges are in
      {0.5f, 0.5f, 8.5f, 6.5f, 1, 1, 9, 7},
      {0.25f, 1.75f, 3.0f, 5.0f, 1, 2, 3, 5},
      {-3.0f, -2.0f, 2.0f, 1.0f, 0, 0, 2, 1},
  };
  for (const Case& c : cases) {
    Rig r;
    Additive(r.dev);
    ASSERT_TRUE(r.Quad(c.x0, c.y0, c.x1, c.y1, 0xFF101010));
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) {
        const bool in = x >= c.px0 && x < c.px1 && y >= c.py0 && y < c.py1;
        // This checks the diagonal as well as the outline: a pixel hit by both triangles would
        // read 0x202020, and one missed by both would read 0.
        ASSERT_EQ(r.At(x, y), in ? 0x101010u : 0u)
            << c.x0 << "," << c.y0 << " at " << x << "," << y;
      }
  }
}

TEST(Raster, SharedEdgesOfAFanAreDrawnOnce) {
  Rig r(32, 32);
  Additive(r.dev);
  // A fan of thin triangles around an off-grid centre, plus its closing triangle, all
  // sharing edges at awkward slopes.
  std::vector<V> v;
  const float cx = 15.3f, cy = 16.7f;
  const int spokes = 23;
  for (int i = 0; i < spokes; ++i) {
    // a1 of one spoke is the same expression as a0 of the next, so neighbours get bit-identical
    // vertices. At the last spoke the sine of a full turn is only about 1e-16 off zero, which
    // vanishes in the conversion to float, so the fan closes exactly.
    const double a0 = 2 * M_PI * i / spokes, a1 = 2 * M_PI * (i + 1) / spokes;
    v.push_back(Vert(cx, cy, 0xFF101010));
    v.push_back(Vert(static_cast<float>(cx + 14.1 * std::cos(a0)),
                     static_cast<float>(cy + 13.7 * std::sin(a0)), 0xFF101010));
    v.push_back(Vert(static_cast<float>(cx + 14.1 * std::cos(a1)),
                     static_cast<float>(cy + 13.7 * std::sin(a1)), 0xFF101010));
  }
  ASSERT_TRUE(r.Tris(v));
  int drawn = 0;
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      // 0x202020 here would mean that two triangles both claimed a pixel on their shared edge.
      ASSERT_TRUE(r.At(x, y) == 0 || r.At(x, y) == 0x101010u) << x << "," << y;
      drawn += r.At(x, y) != 0;
    }
  // The ellipse with radii 14.1 and 13.7 has an area of about 607 and the 23-sided fan inside it
  // about 600, so 450 only guards against a fan that is largely missing.
  EXPECT_GT(drawn, 450);
  // Nothing is missing inside: no hole within 12 pixels of the centre.
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x)
      if (std::hypot(x - cx, y - cy) < 12.0) {
        // The outline comes no nearer to the centre than about 13.5 pixels, so each pixel within
        // 12 lies inside the fan and must be drawn exactly once.
        EXPECT_EQ(r.At(x, y), 0x101010u) << x << "," << y;
      }
}

TEST(Raster, NothingOutsideTheViewport) {
  Rig r(16, 16);
  Additive(r.dev);
  // The fields are x, y, width, height and the colour that Clear writes. This one covers columns 4
  // to 10 and rows 3 to 11, which is where the bounds 11 and 12 in the loop come from.
  Viewport vp{4, 3, 7, 9, 0};
  ASSERT_TRUE(r.dev.SetViewport(vp));
  // Vertices far outside the target and the guard band, z out of range.
  ASSERT_TRUE(r.Tris({Vert(-1e7f, -1e7f, 0xFF202020, -3.0f), Vert(1e7f, -5.0f, 0xFF202020, 4.0f),
                      Vert(5.0f, 1e7f, 0xFF202020, 0.5f)}));
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const bool in = x >= 4 && x < 11 && y >= 3 && y < 12;
      ASSERT_EQ(r.At(x, y), in ? 0x202020u : 0u) << x << "," << y;
    }
  // A viewport that lies off the target is refused and the old one stays.
  EXPECT_FALSE(r.dev.SetViewport(Viewport{20, 20, 4, 4, 0}));
  EXPECT_EQ(r.dev.GetViewport().x, 4);
  // Clear covers the viewport only.
  r.dev.SetViewport(Viewport{0, 0, 2, 2, 0x00ABCDEF});
  // Clear takes no colour argument; it uses the one stored in the viewport just set.
  r.dev.Clear(ClearTarget);
  EXPECT_EQ(r.At(1, 1), 0xABCDEFu);
  // (2, 2) lies outside both viewports used here, so it still holds the black of Rig's own clear.
  EXPECT_EQ(r.At(2, 2), 0u);
}

// Clears write the viewport's pixels only, and of those only the parts their flags name: the
// colour in each format, the depth in each depth format, the D24S8 stencil byte apart from
// its depth bits. z is bounded to 0..1.
TEST(Raster, ClearsWriteWhatTheirFlagsNameInTheViewport) {
  // One Clear call and the raw words expected in both buffers. The device is set up by hand, not
  // through Rig, because the test needs a fill pattern that no earlier clear has touched.
  struct Case {
    PixelFormat cf, df;
    uint32_t flags;
    float z;
    uint32_t stencil;
    uint32_t colourIn, depthIn;  // expected inside the viewport; outside keeps the fill
  };
  // The same byte four times, so the untouched value is 0x5A5A in a 16-bit format and 0x5A5A5A5A
  // in a 32-bit one.
  const uint32_t fill = 0x5A5A5A5Au;
  // In R5G6B5, 0xABCDEF becomes 21, 51 and 29, which packs to 0xAE7D. Depth rounds to nearest:
  // 0.25 * 65535 = 16383.75 gives 0x4000, and 0.5 in 24 bits gives 0x800000 under the kept stencil
  // byte 0x5A. A stencil of 0x13C keeps its low byte 0x3C. z of 2.0 and -1.0 become the largest
  // and smallest depth. Formats without stencil ignore that flag.
  const Case cases[] = {
      {PixelFormat::X8R8G8B8, PixelFormat::D24S8, ClearTarget, 0.5f, 0, 0x00ABCDEFu, fill},
      {PixelFormat::R5G6B5, PixelFormat::D16, ClearTarget | ClearDepth, 0.25f, 0, 0xAE7D, 0x4000},
      {PixelFormat::X1R5G5B5, PixelFormat::D16, ClearDepth | ClearStencil, 2.0f, 7, 0x5A5A, 0xFFFF},
      {PixelFormat::X8R8G8B8, PixelFormat::D24S8, ClearDepth, 0.5f, 0x3C, fill, 0x5A800000u},
      {PixelFormat::X8R8G8B8, PixelFormat::D24S8, ClearStencil, 0.5f, 0x13C, fill, 0x3C5A5A5Au},
      {PixelFormat::X8R8G8B8, PixelFormat::D24S8, ClearDepth | ClearStencil, -1.0f, 0xC3, fill,
       0xC3000000u},
      {PixelFormat::X8R8G8B8, PixelFormat::D32, ClearDepth | ClearStencil, 1.0f, 9, fill,
       0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    // With the viewport at columns 3 to 31 and rows 2 to 6, a border remains on all four sides, so
    // a write past any edge changes the fill and is counted.
    const int w = 37, h = 9;
    const int cb = BytesPerPixel(c.cf), db = BytesPerPixel(c.df);
    std::vector<uint8_t> colour(static_cast<size_t>(w * h * cb), 0x5A);
    std::vector<uint8_t> depth(static_cast<size_t>(w * h * db), 0x5A);
    Device3D dev;
    const PixelView cv{colour.data(), w * cb, w, h, c.cf, nullptr};
    const PixelView dv{depth.data(), w * db, w, h, c.df, nullptr};
    ASSERT_TRUE(dev.SetRenderTarget(cv, &dv));
    ASSERT_TRUE(dev.SetViewport(Viewport{3, 2, 29, 5, 0x00ABCDEFu}));
    // No scene has been opened on this device: Clear needs only the target.
    ASSERT_TRUE(dev.Clear(c.flags, c.z, c.stencil));
    // Reads pixel i as a number. x starts at zero because a 2-byte copy fills only its low half on
    // a little-endian machine.
    auto word = [](const std::vector<uint8_t>& v, size_t i, int bytes) {
      uint32_t x = 0;
      std::memcpy(&x, v.data() + i * static_cast<size_t>(bytes), static_cast<size_t>(bytes));
      return x;
    };
    // Cuts the 32-bit fill down to the width of the format before comparing.
    const uint32_t cmask = cb == 2 ? 0xFFFFu : 0xFFFFFFFFu, dmask = db == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    size_t wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool in = x >= 3 && x < 32 && y >= 2 && y < 7;
        const size_t i = static_cast<size_t>(y) * w + x;
        const uint32_t wantC = in ? c.colourIn : fill & cmask,
                       wantD = in ? c.depthIn : fill & dmask;
        uint32_t gotC = word(colour, i, cb);
        // The unused top byte is ignored only where colour was really cleared. Elsewhere it must
        // still be 0x5A, so a stray write to it is caught.
        if (c.cf == PixelFormat::X8R8G8B8 && in && (c.flags & ClearTarget)) gotC &= 0xFFFFFF;
        // Adds one per bad pixel, in either buffer, so a case gives a single report instead of up
        // to 333.
        wrong += (gotC & cmask) != (wantC & cmask) || word(depth, i, db) != (wantD & dmask);
      }
    EXPECT_EQ(wrong, 0u) << "formats " << static_cast<int>(c.cf) << " " << static_cast<int>(c.df)
                         << " flags " << c.flags;
  }
}

TEST(Raster, NonFiniteVerticesDrawNothing) {
  Rig r;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The calls are expected to succeed: a triangle with a NaN or infinite coordinate is dropped,
  // not treated as a refused draw.
  ASSERT_TRUE(r.Tris({Vert(nan, 0, 0xFFFFFFFF), Vert(10, 0), Vert(0, 10)}));
  ASSERT_TRUE(r.Tris({Vert(inf, 0, 0xFFFFFFFF), Vert(10, 0), Vert(0, 10)}));
  EXPECT_EQ(r.Count(0), r.w * r.h);
}

// ---- depth and stencil ------------------------------------------------------------------

TEST(Raster, DepthFunctionAndWriteTable) {
  // stored is the depth of the first quad and incoming that of the second. The function reads as
  // incoming compared with stored, so Less passes for 0.4 over 0.5.
  struct Case {
    Compare f;
    bool write;
    float stored, incoming;
    bool drawn;
  };
  const Case cases[] = {
      {Compare::Always, true, 0.2f, 0.8f, true},
      {Compare::Less, true, 0.5f, 0.4f, true},
      {Compare::Less, true, 0.5f, 0.5f, false},
      {Compare::LessEqual, true, 0.5f, 0.5f, true},
      {Compare::LessEqual, false, 0.5f, 0.6f, false},
      {Compare::Equal, true, 0.5f, 0.5f, true},
      {Compare::Equal, true, 0.5f, 0.25f, false},
      {Compare::GreaterEqual, true, 0.5f, 0.5f, true},
      {Compare::GreaterEqual, false, 0.5f, 0.4f, false},
      {Compare::Greater, true, 0.5f, 0.75f, true},
      {Compare::Greater, false, 0.5f, 0.5f, false},
      {Compare::Less, false, 0.5f, 0.25f, true},
  };
  for (PixelFormat df : {PixelFormat::D16, PixelFormat::D24S8, PixelFormat::D32}) {
    for (const Case& c : cases) {
      Rig r(8, 8, PixelFormat::X8R8G8B8, df);
      RenderState& rs = r.dev.State();
      // Always lets the first quad store its depth without regard to the cleared value. f and
      // write take effect from the second quad on.
      rs.zFunc = Compare::Always;
      ASSERT_TRUE(r.Quad(0, 0, 8, 8, 0xFF000010, c.stored));
      rs.zFunc = c.f;
      rs.zWrite = c.write;
      ASSERT_TRUE(r.Quad(0, 0, 8, 8, 0xFF00FF00, c.incoming));
      EXPECT_EQ(r.At(3, 3), c.drawn ? 0x00FF00u : 0x000010u)
          << static_cast<int>(df) << " f" << static_cast<int>(c.f);
      // The buffer holds the incoming depth only when drawn with depth write on: check by
      // drawing an equal-depth quad.
      rs.zFunc = Compare::Equal;
      // The probe must not write depth itself. It only asks whether the buffer now equals the
      // incoming value.
      rs.zWrite = false;
      ASSERT_TRUE(r.Quad(0, 0, 8, 8, 0xFFFF0000, c.incoming));
      // Red shows if the second quad wrote its depth, or if both depths were the same from the
      // start. For Less with writing off, 0.25 over 0.5 is drawn but the buffer keeps 0.5, so the
      // probe at 0.25 fails and the pixel stays green.
      EXPECT_EQ(r.At(3, 3) == 0xFF0000u, (c.drawn && c.write) || c.incoming == c.stored)
          << static_cast<int>(df) << " f" << static_cast<int>(c.f);
    }
  }
}

TEST(Raster, StencilReplaceThenEqualMasksTheDrawing) {
  Rig r(16, 16);
  RenderState& rs = r.dev.State();
  rs.stencilEnable = true;
  rs.stencilFunc = Compare::Always;
  rs.stencilRef = 1;
  rs.stencilPass = StencilOp::Replace;
  rs.zWrite = false;
  // Mark a quad in the stencil, drawing nothing into the colour target.
  rs.blendEnable = true;
  // Source times zero plus destination times one leaves the colour as it was, while the stencil
  // operation still runs for each covered pixel.
  rs.srcBlend = BlendFactor::Zero;
  rs.destBlend = BlendFactor::One;
  // Marks columns 2 to 5 and rows 3 to 8, the 4 * 6 pixels counted below.
  ASSERT_TRUE(r.Quad(2, 3, 6, 9, 0xFFFFFFFF));
  EXPECT_EQ(r.Count(0), 256);
  EXPECT_EQ(r.StencilAt(2, 3), 1u);
  EXPECT_EQ(r.StencilAt(6, 3), 0u);
  EXPECT_EQ(r.DepthAt(2, 3), 0xFFFFFFu);  // depth untouched
  // Full-screen draw, stencil equal to 1.
  rs.blendEnable = false;
  rs.stencilFunc = Compare::Equal;
  // Keep leaves the marks in place, so the later draws can test against the same 24 pixels.
  rs.stencilPass = StencilOp::Keep;
  ASSERT_TRUE(r.Quad(0, 0, 16, 16, 0xFF00FF00));
  EXPECT_EQ(r.Count(0x00FF00), 4 * 6);
  EXPECT_EQ(r.At(2, 3), 0x00FF00u);
  EXPECT_EQ(r.At(5, 8), 0x00FF00u);
  EXPECT_EQ(r.At(6, 8), 0u);
  // The mask limits what is compared: ref 3 with mask 1 still matches stencil 1.
  rs.stencilRef = 3;
  // Both sides are masked before the comparison: 3 & 1 equals 1 & 1, while unmarked pixels give 0.
  rs.stencilMask = 1;
  ASSERT_TRUE(r.Quad(0, 0, 16, 16, 0xFF0000FF));
  EXPECT_EQ(r.Count(0x0000FF), 4 * 6);
  // Replace on depth failure only (the stencil-volume pattern), write mask 2.
  rs.stencilFunc = Compare::Always;
  rs.stencilMask = 0xFF;
  rs.stencilWriteMask = 2;
  rs.stencilRef = 0xFF;
  rs.stencilZFail = StencilOp::Replace;
  rs.zFunc = Compare::Less;
  rs.zWrite = true;
  // Passes against the cleared far depth and stores 0.1 over 4 x 4 pixels. Its stencil is kept,
  // since only a depth failure replaces it.
  ASSERT_TRUE(r.Quad(0, 0, 4, 4, 0xFF000000, 0.1f));
  ASSERT_TRUE(r.Quad(0, 0, 8, 8, 0xFF000000, 0.9f));  // fails depth over the first quad
  EXPECT_EQ(r.StencilAt(1, 1), 2u);                   // 0 | (0xFF & 2)
  EXPECT_EQ(r.StencilAt(2, 3), 3u);                   // 1 | 2
  EXPECT_EQ(r.StencilAt(6, 6), 0u);                   // passed depth: Keep
}

// ---- blending, stages, specular, alpha test, fog ---------------------------------------

TEST(Raster, BlendFactorTable) {
  // The three channels differ in both colours, so a mix-up of channels shows. The destination has
  // no alpha, and the table has no destination-alpha factor.
  const uint32_t dst = 0x40C020, src = 0x80FF6010;  // source alpha 0x80
  const BlendFactor all[] = {BlendFactor::Zero,        BlendFactor::One,
                             BlendFactor::SrcColor,    BlendFactor::SrcAlpha,
                             BlendFactor::InvSrcAlpha, BlendFactor::DestColor};
  // The expected weight on a 0 to 255 scale, for one channel: s and d are that channel's source
  // and destination values. SrcAlpha and its inverse do not depend on the channel, as the source
  // alpha is 0x80 throughout.
  auto factor = [&](BlendFactor f, uint32_t s, uint32_t d) -> uint32_t {
    switch (f) {
      case BlendFactor::Zero:
        return 0;
      case BlendFactor::One:
        return 255;
      case BlendFactor::SrcColor:
        return s;
      case BlendFactor::SrcAlpha:
        return 0x80;
      case BlendFactor::InvSrcAlpha:
        return 255 - 0x80;
      case BlendFactor::DestColor:
        return d;
    }
    return 0;
  };
  for (BlendFactor sf : all)
    for (BlendFactor df : all) {
      Rig r(4, 4);
      r.dev.State().zEnable = false;
      // The viewport's clear colour is used to put dst into the target before blending.
      r.dev.SetViewport(Viewport{0, 0, 4, 4, dst});
      r.dev.Clear(ClearTarget);
      r.dev.State().blendEnable = true;
      r.dev.State().srcBlend = sf;
      r.dev.State().destBlend = df;
      // With stage 0 disabled the source colour is the diffuse colour itself.
      r.dev.Stage(0).colourOp = TextureOp::Disable;
      ASSERT_TRUE(r.Quad(0, 0, 4, 4, src));
      uint32_t want = 0;
      for (int sh = 0; sh <= 16; sh += 8) {
        const uint32_t s = (src >> sh) & 255, d = (dst >> sh) & 255;
        // Both products are summed first, then rounded once and limited to 255. Red under SrcAlpha
        // and InvSrcAlpha is 255 * 128 + 64 * 127 = 40768, which gives 160. Rounding each product
        // on its own could differ by one. One and One gives 319, limited to 255.
        want |= std::min<uint32_t>(255, Div255(s * factor(sf, s, d) + d * factor(df, s, d))) << sh;
      }
      EXPECT_EQ(r.At(1, 1), want) << static_cast<int>(sf) << "," << static_cast<int>(df);
    }
}

TEST(Raster, BlendingInto565ReadsReplicatedBits) {
  Rig r(4, 4, PixelFormat::R5G6B5, PixelFormat::D16);
  r.dev.State().zEnable = false;
  // Green 0x80 is stored as 128 >> 2 = 32. Reading it back repeats the top bits below, (32 << 2) |
  // (32 >> 4) = 130, and blending starts from that value, not from 128.
  r.dev.SetViewport(Viewport{0, 0, 4, 4, 0x00FF8000});
  r.dev.Clear(ClearTarget);
  Additive(r.dev);
  r.dev.Stage(0).colourOp = TextureOp::Disable;
  ASSERT_TRUE(r.Quad(0, 0, 4, 4, 0xFF000810));
  // The vector has 32-bit elements, but two R5G6B5 pixels share each of them, so the pixels are
  // read as 16-bit words.
  const uint16_t* px = reinterpret_cast<const uint16_t*>(r.colour.data());
  // dst (255, 130, 0) from 565 (31, 32, 0); + (0, 8, 16) = (255, 138, 16) -> (31, 34, 2).
  EXPECT_EQ(px[0], (31u << 11) | (34u << 5) | 2u);
}

// Source-alpha blending into 565 runs eight pixels a step; it must give the scalar formula's
// bits for every alpha and every source channel value: each row of the quad is one alpha,
// each column one source value, over destinations that run through the 5- and 6-bit values.
TEST(Raster, AlphaBlendInto565IsExactForEveryAlphaAndChannel) {
  constexpr int kSize = 256;
  // Alpha is the row, red the column and green 255 minus the column. Blue steps by 37, which is
  // odd, so it too takes all 256 values in each row, in a different order.
  std::vector<uint32_t> texels(size_t{kSize} * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      texels[size_t(y) * kSize + x] = uint32_t(y) << 24 | uint32_t(x) << 16 |
                                      uint32_t(255 - x) << 8 | uint32_t((x * 37 + y) & 255);
  auto t = MakeTexture(kSize, kSize, texels);
  ASSERT_TRUE(t);
  Rig r(kSize, kSize, PixelFormat::R5G6B5, PixelFormat::D16);
  r.dev.State().zEnable = false;
  r.dev.State().blendEnable = true;
  r.dev.State().srcBlend = BlendFactor::SrcAlpha;
  r.dev.State().destBlend = BlendFactor::InvSrcAlpha;
  r.dev.SetTexture(0, t.get());
  StageState& st = r.dev.Stage(0);
  // SelectArg1 passes the texel through untouched for colour and alpha, so the blend gets exactly
  // the values in texels.
  st.colourOp = st.alphaOp = TextureOp::SelectArg1;
  st.colourArg1 = st.alphaArg1 = TextureArg::Texture;
  auto* px = reinterpret_cast<uint16_t*>(r.colour.data());
  std::vector<uint16_t> before(size_t{kSize} * kSize);
  // A fixed seed gives the same destinations on each run. The upper 16 bits are taken because the
  // low bits of such a generator repeat after a short period. The multiplication wraps, which is
  // defined for unsigned values.
  uint32_t seed = 1;
  for (uint16_t& d : before) {
    seed = seed * 1103515245u + 12345u;
    d = uint16_t(seed >> 16);
  }
  std::memcpy(px, before.data(), before.size() * 2);
  // Quad and texture are the same size, so pixel (x, y) reads texel (x, y) and one index i serves
  // texels, before and px.
  ASSERT_TRUE(r.Quad(0, 0, kSize, kSize, 0xFFFFFFFF));
  r.dev.Flush();
  int wrong = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    const uint32_t s = texels[i], a = s >> 24, d = before[i];
    const uint32_t r5 = d >> 11, g6 = (d >> 5) & 63, b5 = d & 31;
    // Widened to 8 bits by repeating the top bits, so 31 becomes 255 and 17 becomes 136 | 4 = 140.
    // The order is blue, green, red, to match the shift by 8 * k below.
    const uint32_t dc[3] = {(b5 << 3) | (b5 >> 2), (g6 << 2) | (g6 >> 4), (r5 << 3) | (r5 >> 2)};
    uint32_t c[3];
    for (int k = 0; k < 3; ++k) c[k] = Div255(((s >> (8 * k)) & 255) * a + dc[k] * (255 - a));
    // Going back to 565 truncates: the low three bits of red and blue and the low two of green are
    // dropped, not rounded.
    const uint32_t want = (c[2] >> 3) << 11 | (c[1] >> 2) << 5 | c[0] >> 3;
    // wrong counts every mismatch, but only the first five are printed, so a broken blend does not
    // flood the log with 65536 messages.
    if (px[i] != want && ++wrong <= 5)
      ADD_FAILURE() << "pixel " << i % kSize << "," << i / kSize << ": " << std::hex << px[i]
                    << " want " << want << " (source " << s << " over " << d << ")";
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Raster, StageOperationTable) {
  const uint32_t tex = 0x80C04020, diff = 0xFF808080;  // texture alpha 0x80
  struct Case {
    TextureOp cop, aop;
    TextureArg a1, a2;
    uint32_t want;
  };
  auto mod = [](uint32_t a, uint32_t b) { return Div255(a * b); };
  // The channels of tex and diff in the order alpha, red, green, blue, the same as the arguments
  // of pack.
  const uint32_t T[4] = {0x80, 0xC0, 0x40, 0x20}, D[4] = {0xFF, 0x80, 0x80, 0x80};
  auto pack = [](uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
  };
  // Add gives 0xC0 + 0x80, limited to 255, then 0xC0 and 0xA0. Modulate2x doubles before rounding:
  // 2 * 192 * 128 = 49152 gives 193 in red. BlendTextureAlpha weights the texture by its alpha
  // 0x80 and the current colour by 0x7F. The alpha byte of want is masked off in the check;
  // StageAlphaResultsThroughBlending tests alpha.
  const Case cases[] = {
      {TextureOp::SelectArg1, TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Current, tex},
      {TextureOp::SelectArg2, TextureOp::SelectArg2, TextureArg::Texture, TextureArg::Current,
       diff},
      {TextureOp::Modulate, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current,
       pack(mod(T[0], D[0]), mod(T[1], D[1]), mod(T[2], D[2]), mod(T[3], D[3]))},
      {TextureOp::Modulate2x, TextureOp::Modulate, TextureArg::Texture, TextureArg::Current,
       pack(mod(T[0], D[0]), std::min<uint32_t>(255, Div255(2 * T[1] * D[1])),
            std::min<uint32_t>(255, Div255(2 * T[2] * D[2])), Div255(2 * T[3] * D[3]))},
      {TextureOp::Add, TextureOp::SelectArg2, TextureArg::Texture, TextureArg::Current,
       pack(0xFF, 255, 0xC0, 0xA0)},
      {TextureOp::BlendTextureAlpha, TextureOp::SelectArg2, TextureArg::Texture,
       TextureArg::Current,
       pack(0xFF, Div255(T[1] * 0x80 + D[1] * 0x7F), Div255(T[2] * 0x80 + D[2] * 0x7F),
            Div255(T[3] * 0x80 + D[3] * 0x7F))},
      {TextureOp::SelectArg1, TextureOp::Disable, TextureArg::Current, TextureArg::Texture,
       pack(0xFF, 0x80, 0x80, 0x80)},
  };
  // With a single texel, the coordinates have no influence on the result.
  auto t = MakeTexture(1, 1, {tex});
  ASSERT_TRUE(t);
  for (const Case& c : cases) {
    Rig r(4, 4);
    r.dev.State().zEnable = false;
    r.dev.SetTexture(0, t.get());
    StageState& s = r.dev.Stage(0);
    s.colourOp = c.cop;
    s.alphaOp = c.aop;
    s.colourArg1 = s.alphaArg1 = c.a1;
    s.colourArg2 = s.alphaArg2 = c.a2;
    ASSERT_TRUE(r.Quad(0, 0, 4, 4, diff));
    EXPECT_EQ(r.At(1, 1), c.want & 0xFFFFFF) << static_cast<int>(c.cop);
  }
  // Two stages: stage 1 modulates its texture with the current (stage 0) result.
  Rig r(4, 4);
  r.dev.State().zEnable = false;
  auto t2 = MakeTexture(1, 1, {0xFF808080});
  r.dev.SetTexture(0, t.get());
  r.dev.SetTexture(1, t2.get());
  r.dev.Stage(0).colourOp = TextureOp::SelectArg1;
  r.dev.Stage(0).alphaOp = TextureOp::SelectArg1;
  r.dev.Stage(1).colourOp = TextureOp::Modulate2x;
  r.dev.Stage(1).alphaOp = TextureOp::SelectArg2;
  // Stage 1 reads the second coordinate set, so the draw below has to declare 2 sets.
  r.dev.Stage(1).texCoordIndex = 1;
  ASSERT_TRUE(r.Tris({Vert(0, 0, diff, 0.5f), Vert(4, 0, diff), Vert(0, 4, diff), Vert(4, 0, diff),
                      Vert(4, 4, diff), Vert(0, 4, diff)},
                     Primitive::TriangleList, 2));
  // Stage 0 passes the texel on, and doubling it times grey gives 193, 64 and 32. The alpha given
  // to pack is 0 because At strips the top byte.
  EXPECT_EQ(r.At(1, 1), pack(0, std::min<uint32_t>(255, Div255(2 * 0xC0 * 0x80)),
                             Div255(2 * 0x40 * 0x80), Div255(2 * 0x20 * 0x80)));
  // Stage 1 with one coordinate set in the vertices is refused.
  EXPECT_FALSE(r.Quad(0, 0, 4, 4, diff));
}

TEST(Raster, StageAlphaResultsThroughBlending) {
  // The alpha a stage chain produces, made visible by SrcAlpha/Zero blending of white.
  const uint32_t tex = 0x80C04020, diff = 0x40808080;
  struct Case {
    TextureOp aop;
    TextureArg a1, a2;
    uint32_t alpha;
  };
  const Case cases[] = {
      {TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Current, 0x80},
      {TextureOp::SelectArg2, TextureArg::Texture, TextureArg::Current, 0x40},
      {TextureOp::Modulate, TextureArg::Texture, TextureArg::Current, Div255(0x80 * 0x40)},
      {TextureOp::Add, TextureArg::Texture, TextureArg::Current, 0xC0},
      {TextureOp::Disable, TextureArg::Texture, TextureArg::Current, 0x40},
  };
  auto t = MakeTexture(1, 1, {tex});
  for (const Case& c : cases) {
    Rig r(4, 4);
    r.dev.State().zEnable = false;
    r.dev.State().blendEnable = true;
    r.dev.State().srcBlend = BlendFactor::SrcAlpha;
    r.dev.State().destBlend = BlendFactor::Zero;
    r.dev.SetTexture(0, t.get());
    StageState& s = r.dev.Stage(0);
    // Red is 0xC0 + 0x80, limited to 255. Blended with SrcAlpha and Zero it becomes 255 * alpha /
    // 255, so the red channel reads back the stage's alpha exactly; Modulate, for one, gives 128 *
    // 64 / 255 = 32.
    s.colourOp = TextureOp::Add;  // texture + diffuse saturates to white for the red channel
    s.alphaOp = c.aop;
    s.alphaArg1 = c.a1;
    s.alphaArg2 = c.a2;
    ASSERT_TRUE(r.Quad(0, 0, 4, 4, diff));
    // Only red is compared, since green and blue do not saturate.
    EXPECT_EQ(r.At(1, 1) >> 16, Div255(255 * c.alpha)) << static_cast<int>(c.aop);
  }
}

TEST(Raster, SpecularAlphaTestAndFog) {
  struct Case {
    bool spec, fog, atest;
    uint32_t diffuse, specular;
    uint32_t want;
  };
  const uint32_t fogc = 0x00204060;
  // In the first row specular is added per channel: 0x80 + 0x90 and 0x40 + 0xF0 stop at 255, and
  // 0x20 + 0x10 is 0x30. In the fog rows the specular alpha is the weight of the pixel colour:
  // with 0x40, red is (128 * 64 + 32 * 191) / 255 = 56.
  const Case cases[] = {
      {true, false, false, 0xFF804020, 0xFF90F010, 0xFFFF30},
      {false, false, false, 0xFF804020, 0xFF90F010, 0x804020},
      {false, true, false, 0xFF804020, 0x40000000,
       Div255(0x80 * 0x40 + 0x20 * 0xBF) << 16 | Div255(0x40 * 0x40 + 0x40 * 0xBF) << 8 |
           Div255(0x20 * 0x40 + 0x60 * 0xBF)},
      {false, true, false, 0xFF804020, 0xFF000000, 0x804020},  // fog factor 255: none
      {true, true, false, 0xFF804020, 0x00101010, fogc},       // full fog after specular
      {false, false, true, 0x10804020, 0xFF000000, 0x804020},  // alpha 0x10 > 0x0F passes
      {false, false, true, 0x0F804020, 0xFF000000, 0},         // not greater: killed
  };
  for (const Case& c : cases) {
    Rig r(4, 4);
    RenderState& rs = r.dev.State();
    rs.zEnable = false;
    rs.specularEnable = c.spec;
    rs.fogEnable = c.fog;
    rs.fogColour = fogc;
    rs.alphaTestEnable = c.atest;
    rs.alphaFunc = Compare::Greater;
    rs.alphaRef = 0x0F;
    r.dev.Stage(0).colourOp = TextureOp::Disable;
    // The same shape as Rig's Quad, written out because the specular colour has to be set on each
    // vertex.
    std::vector<V> q = {Vert(0, 0, c.diffuse), Vert(4, 0, c.diffuse), Vert(0, 4, c.diffuse),
                        Vert(4, 0, c.diffuse), Vert(4, 4, c.diffuse), Vert(0, 4, c.diffuse)};
    for (V& v : q) v.specular = c.specular;
    ASSERT_TRUE(r.Tris(q));
    EXPECT_EQ(r.At(2, 2), c.want) << c.spec << c.fog << c.atest;
  }
}

TEST(Raster, AlphaTestKillsDepthWrite) {
  Rig r(4, 4);
  RenderState& rs = r.dev.State();
  rs.alphaTestEnable = true;
  rs.alphaFunc = Compare::Greater;
  rs.alphaRef = 0;
  r.dev.Stage(0).colourOp = TextureOp::Disable;
  // Alpha 0 is not greater than the reference 0, so the pixel is dropped. Its depth of 0.2 would
  // pass against the cleared buffer, so an unchanged depth shows that the alpha test comes before
  // the write.
  ASSERT_TRUE(r.Quad(0, 0, 4, 4, 0x00FF0000, 0.2f));
  EXPECT_EQ(r.At(1, 1), 0u);
  EXPECT_EQ(r.DepthAt(1, 1), 0xFFFFFFu);
}

// ---- textures ------------------------------------------------------------------------------

TEST(Raster, AddressingModesPerAxis) {
  // A 4x1 texture of distinct texels, sampled with point filtering along u at texel centres
  // from -2.5 to 5.5 texels.
  const std::vector<uint32_t> texels = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
  auto t = MakeTexture(4, 1, texels);
  struct Case {
    Address mode;
    uint32_t want[8];
  };
  // The eight pixels ask for texels -2 to 5 of a texture that has 0 to 3, and a texel's value is
  // its index plus one. Wrap turns -2 into 2, value 3. Mirror turns -1 into 0 and -2 into 1, and
  // past the end 4 into 3 and 5 into 2.
  const Case cases[] = {
      {Address::Wrap, {3, 4, 1, 2, 3, 4, 1, 2}},
      {Address::Clamp, {1, 1, 1, 2, 3, 4, 4, 4}},
      {Address::Mirror, {2, 1, 1, 2, 3, 4, 4, 3}},
      {Address::Border, {0x77, 0x77, 1, 2, 3, 4, 0x77, 0x77}},
  };
  for (const Case& c : cases) {
    Rig r(8, 2);
    r.dev.State().zEnable = false;
    r.dev.SetTexture(0, t.get());
    StageState& s = r.dev.Stage(0);
    s.colourOp = TextureOp::SelectArg1;
    s.addressU = c.mode;
    s.addressV = Address::Clamp;  // v is out of range too: only u's mode shows
    s.borderColour = 0xFF000077;
    // Pixel x samples u = (x - 2) / 4 texture widths + half a texel.
    const float u0 = -2.0f / 4.0f + 0.125f, u1 = u0 + 8.0f / 4.0f;
    // Pixel 0 samples u = -0.375, which is -1.5 texels and so texel -2; pixel 7 samples 5.5
    // texels. The half-texel offset keeps the samples away from the boundaries, where rounding
    // could pick the neighbour.
    std::vector<V> q = {Vert(0, 0, ~0u, 0.5f, u0, 3), Vert(8, 0, ~0u, 0.5f, u1, 3),
                        Vert(0, 2, ~0u, 0.5f, u0, 3), Vert(8, 0, ~0u, 0.5f, u1, 3),
                        Vert(8, 2, ~0u, 0.5f, u1, 3), Vert(0, 2, ~0u, 0.5f, u0, 3)};
    ASSERT_TRUE(r.Tris(q));
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(r.At(x, 0), c.want[x]) << static_cast<int>(c.mode) << " x" << x;
  }
}

TEST(Raster, BilinearFilterAveragesNeighbours) {
  auto t = MakeTexture(2, 2, {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF});
  Rig r(4, 4);
  r.dev.State().zEnable = false;
  r.dev.SetTexture(0, t.get());
  StageState& s = r.dev.Stage(0);
  s.colourOp = TextureOp::SelectArg1;
  // Both filters are set because constant coordinates give no gradient to tell magnification from
  // minification, so the result must not depend on that choice.
  s.magFilter = s.minFilter = Filter::Linear;
  s.addressU = s.addressV = Address::Clamp;
  // Every pixel samples the texture's centre (u = v = 0.5): the mean of the four texels.
  std::vector<V> q = {Vert(0, 0, ~0u, 0.5f, 0.5f, 0.5f), Vert(4, 0, ~0u, 0.5f, 0.5f, 0.5f),
                      Vert(0, 4, ~0u, 0.5f, 0.5f, 0.5f)};
  ASSERT_TRUE(r.Tris(q));
  // Each of red, green and blue is full in one texel of four: 255 / 4 = 63.75, rounded to 0x40.
  EXPECT_EQ(r.At(0, 0), 0x404040u);
}

// A textured quad's outermost pixels blend in the texels of the far side under wrapping, and
// only then: the lighter seams along textured cube edges are wrap addressing, and the two
// triangles still cover every pixel once.
TEST(Raster, BilinearEdgesBlendTheFarSideOnlyWhenWrapping) {
  auto t = MakeTexture(2, 1, {0xFFFF0000, 0xFF0000FF});
  // Pixel x lies at x / 4 - 0.5 in texel units. Pixel 0 is at -0.5, half on texel 0 and half
  // beyond the edge. Pixel 3 is at 0.25, three quarters red. Pixel 7 is at 1.25, three quarters
  // blue and one quarter beyond the edge, which is red under wrapping and blue again under
  // clamping.
  struct Case {
    Address address;
    uint32_t left, inner, right;
  } cases[] = {
      {Address::Wrap, 0x800080u, 0xBF0040u, 0x4000BFu},
      {Address::Clamp, 0xFF0000u, 0xBF0040u, 0x0000FFu},
  };
  for (const Case& c : cases) {
    Rig r(8, 8);
    r.dev.State().zEnable = false;
    r.dev.SetTexture(0, t.get());
    StageState& s = r.dev.Stage(0);
    s.magFilter = s.minFilter = Filter::Linear;
    s.addressU = s.addressV = c.address;
    ASSERT_TRUE(r.Quad(0, 0, 8, 8, 0xFFFFFFFFu));
    // 8 * 8 pixels: a diagonal drawn by both triangles would raise the count above 64.
    EXPECT_EQ(r.dev.Stats().pixels, 64u);
    for (int y = 0; y < 8; ++y) {
      EXPECT_EQ(r.At(0, y), c.left) << y;
      EXPECT_EQ(r.At(3, y), c.inner) << y;
      EXPECT_EQ(r.At(7, y), c.right) << y;
    }
  }
}

TEST(Raster, MipLevelFollowsMinification) {
  // Each level has a single colour, so the pixel tells directly which level was sampled.
  std::vector<uint32_t> l0(16 * 16, 0xFFFF0000), l1(8 * 8, 0xFF00FF00), l2(4 * 4, 0xFF0000FF);
  PixelView views[3] = {
      {reinterpret_cast<uint8_t*>(l0.data()), 64, 16, 16, PixelFormat::A8R8G8B8, nullptr},
      {reinterpret_cast<uint8_t*>(l1.data()), 32, 8, 8, PixelFormat::A8R8G8B8, nullptr},
      {reinterpret_cast<uint8_t*>(l2.data()), 16, 4, 4, PixelFormat::A8R8G8B8, nullptr}};
  auto t = Texture::Create(views, 3);
  ASSERT_TRUE(t);
  struct Case {
    MipFilter mip;
    float size;
    uint32_t want;
  };
  // The 16-texel texture shrunk to 8 pixels steps two texels a pixel and uses level 1; to 4
  // pixels, four texels and level 2. At 2 pixels it would need level 3, so the last level is used.
  // At exactly two texels a pixel, Linear has no share of a neighbouring level.
  const Case cases[] = {
      {MipFilter::None, 4, 0xFF0000},  {MipFilter::Point, 16, 0xFF0000},
      {MipFilter::Point, 8, 0x00FF00}, {MipFilter::Point, 4, 0x0000FF},
      {MipFilter::Point, 2, 0x0000FF}, {MipFilter::Linear, 8, 0x00FF00},
  };
  for (const Case& c : cases) {
    Rig r(16, 16);
    r.dev.State().zEnable = false;
    r.dev.SetTexture(0, t.get());
    StageState& s = r.dev.Stage(0);
    s.colourOp = TextureOp::SelectArg1;
    s.mipFilter = c.mip;
    ASSERT_TRUE(r.Quad(0, 0, c.size, c.size, ~0u));
    EXPECT_EQ(r.At(0, 0), c.want) << static_cast<int>(c.mip) << " " << c.size;
  }
  // Linear between levels 0 and 1 at 1.5x minification blends red and green.
  Rig r(16, 16);
  r.dev.State().zEnable = false;
  r.dev.SetTexture(0, t.get());
  r.dev.Stage(0).colourOp = TextureOp::SelectArg1;
  r.dev.Stage(0).mipFilter = MipFilter::Linear;
  ASSERT_TRUE(r.Quad(0, 0, 16.0f / 1.5f, 16.0f / 1.5f, ~0u));
  const uint32_t p = r.At(0, 0);
  // log2(1.5) is about 0.58, so both levels have a large share. The bounds are loose so as not to
  // fix the exact weight, while zero blue proves that level 2 takes no part.
  EXPECT_GT(p >> 16, 0x40u);
  EXPECT_GT((p >> 8) & 255, 0x40u);
  EXPECT_EQ(p & 255, 0u);
}

TEST(Raster, PerspectiveTextureMatchesDoubleReference) {
  // A 16x16 texture whose texels all differ, on a quad seen at an angle (1/w from 1 at the
  // bottom to 0.25 at the top), point sampled.
  std::vector<uint32_t> texels(256);
  // The low byte is the texel's index, row * 16 + column, so the pixel read back names the texel
  // that was sampled.
  for (uint32_t i = 0; i < 256; ++i) texels[i] = 0xFF000000u | i;
  auto t = MakeTexture(16, 16, texels);
  Rig r(32, 32);
  r.dev.State().zEnable = false;
  r.dev.SetTexture(0, t.get());
  r.dev.Stage(0).colourOp = TextureOp::SelectArg1;
  struct P {
    double x, y, rhw, u, v;
  };
  const P p[4] = {
      {10, 2, 0.25, 0, 0}, {22, 2, 0.25, 1, 0}, {1, 30, 1.0, 0, 1}, {31, 30, 1.0, 1, 1}};
  auto mk = [&](const P& q) {
    V v = Vert(static_cast<float>(q.x), static_cast<float>(q.y), ~0u, 0.5f, static_cast<float>(q.u),
               static_cast<float>(q.v));
    v.rhw = static_cast<float>(q.rhw);
    return v;
  };
  ASSERT_TRUE(r.Tris({mk(p[0]), mk(p[1]), mk(p[2]), mk(p[1]), mk(p[3]), mk(p[2])}));
  int checked = 0, mismatched = 0;
  // Computes the texture coordinates independently of the device. l0, l1 and l2 are the weights of
  // the corners at (x, y). u * rhw, v * rhw and rhw are linear on screen, so each is interpolated
  // and then divided by the interpolated rhw. Returns false outside the triangle and leaves u and
  // v unset.
  auto ref = [&](const P& a, const P& b, const P& c, double x, double y, double& u, double& v) {
    const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    const double l1 = ((x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y)) / area;
    const double l2 = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / area;
    const double l0 = 1 - l1 - l2;
    // The small tolerance keeps a point on the shared diagonal from being rejected by both
    // triangles through rounding.
    if (l0 < -1e-9 || l1 < -1e-9 || l2 < -1e-9) return false;
    const double rhw = l0 * a.rhw + l1 * b.rhw + l2 * c.rhw;
    u = (l0 * a.u * a.rhw + l1 * b.u * b.rhw + l2 * c.u * c.rhw) / rhw;
    v = (l0 * a.v * a.rhw + l1 * b.v * b.rhw + l2 * c.v * c.rhw) / rhw;
    return true;
  };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      double u, v;
      // The second triangle is tried only if the first does not contain the pixel, so u and v are
      // set whenever the loop goes on.
      if (!ref(p[0], p[1], p[2], x, y, u, v) && !ref(p[1], p[3], p[2], x, y, u, v)) continue;
      const double tu = u * 16, tv = v * 16;
      // Skip samples within a hair of a texel boundary, where float rounding may pick either.
      if (std::fabs(tu - std::round(tu)) < 0.02 || std::fabs(tv - std::round(tv)) < 0.02) continue;
      const uint32_t want = static_cast<uint32_t>(std::clamp(static_cast<int>(tv), 0, 15) * 16 +
                                                  std::clamp(static_cast<int>(tu), 0, 15));
      ++checked;
      if (r.At(x, y) != want) ++mismatched;
    }
  // Makes sure that the skips above leave enough pixels for the zero mismatches to mean something.
  EXPECT_GT(checked, 300);
  EXPECT_EQ(mismatched, 0);
}

TEST(Raster, PerspectiveColourInterpolation) {
  // Along an edge from rhw 1 (black) to rhw 0.25 (red), the perspective-correct midpoint in
  // screen space is 1/5 of the way in colour: (0.5 * 0.25) / (0.5 * 1 + 0.5 * 0.25) = 0.2.
  Rig r(16, 4);
  r.dev.State().zEnable = false;
  r.dev.Stage(0).colourOp = TextureOp::Disable;
  V a = Vert(0, 0, 0xFF000000), b = Vert(16, 0, 0xFFFF0000), c = Vert(0, 4, 0xFF000000);
  V d = Vert(16, 4, 0xFFFF0000);
  // Only the right-hand end gets the smaller rhw, so colour changes slowly near the left end and
  // quickly near the right.
  b.rhw = d.rhw = 0.25f;
  ASSERT_TRUE(r.Tris({a, b, c, b, d, c}));
  // x = 8 is the middle of the 16-pixel edge, and 255 * 0.2 is 51. With plain linear interpolation
  // it would be about 128.
  EXPECT_NEAR(static_cast<double>(r.At(8, 1) >> 16), 255 * 0.2, 1.0);
}

TEST(Raster, ClippedPerspectiveTriangleShadesAsTheWhole) {
  // One vertex far beyond the guard band: the clipped pieces must shade like the whole
  // triangle, red interpolated through 1/w, checked against a reference in double.
  Rig r(32, 32);
  r.dev.State().zEnable = false;
  r.dev.Stage(0).colourOp = TextureOp::Disable;
  struct P {
    double x, y, rhw, red;
  };
  // Three different rhw and red values, so red is not linear on screen, and an error in the
  // attributes at a clipped corner would spread over the visible pixels.
  const P p[3] = {{-30000, 2, 0.05, 0}, {31, 2, 1.0, 255}, {0, 31, 1.0, 128}};
  std::vector<V> tri;
  for (const P& q : p) {
    V v = Vert(static_cast<float>(q.x), static_cast<float>(q.y),
               0xFF000000u | static_cast<uint32_t>(q.red) << 16);
    v.rhw = static_cast<float>(q.rhw);
    tri.push_back(v);
  }
  ASSERT_TRUE(r.Tris(tri));
  int checked = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const P &a = p[0], &b = p[1], &c = p[2];
      const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
      const double l1 = ((x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y)) / area;
      const double l2 = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / area;
      const double l0 = 1 - l1 - l2;
      // The device may decide a pixel right on an edge differently from the double reference, so
      // only pixels clearly inside are compared.
      if (l0 < 1e-4 || l1 < 1e-4 || l2 < 1e-4) continue;  // keep off the edges
      const double rhw = l0 * a.rhw + l1 * b.rhw + l2 * c.rhw;
      const double red = (l0 * a.red * a.rhw + l1 * b.red * b.rhw + l2 * c.red * c.rhw) / rhw;
      // Two steps out of 255 are allowed for float interpolation and rounding to 8 bits.
      ASSERT_NEAR(static_cast<double>(r.At(x, y) >> 16), red, 2.0) << x << "," << y;
      ++checked;
    }
  EXPECT_GT(checked, 300);
}

TEST(Raster, SliversAndSinglePixelSpansStayInRange) {
  // Extreme gradients on one-pixel spans (run under the sanitizers).
  Rig r(16, 16, PixelFormat::R5G6B5, PixelFormat::D16);
  // Depth must not reject anything here, so that the extreme values get as far as the colour and
  // depth writes.
  r.dev.State().zFunc = Compare::Always;
  // z and colour run over their full range within 0.001 pixel, a gradient of about 1000 depth
  // units per pixel. Extending it by even one pixel leaves the valid range far behind.
  ASSERT_TRUE(r.Tris({Vert(3.0f, 0.0f, 0xFF000000, 0.0f), Vert(3.001f, 0.0f, 0xFFFFFFFF, 1.0f),
                      Vert(3.0f, 15.0f, 0xFF00FF00, 0.5f)}));
  ASSERT_TRUE(r.Tris({Vert(0.0f, 5.0f, 0xFF000000, 0.0f), Vert(15.0f, 5.0f, 0xFFFFFFFF, 1.0f),
                      Vert(0.0f, 5.002f, 0xFF0000FF, 1.0f)}));
  // The only sample point this triangle touches is (8, 8), exactly on its long edge, with depths
  // from -5 to 9 at the corners.
  ASSERT_TRUE(r.Tris({Vert(7.5f, 7.5f, 0xFFFFFFFF, -5.0f), Vert(8.5f, 7.5f, 0xFF000000, 9.0f),
                      Vert(7.5f, 8.5f, 0xFF00FF00, 0.5f)}));
}

TEST(Raster, TextureDecodesEveryFormat) {
  // Only the first two entries are given and the rest are zero. The P8 case uses index 1, so a
  // decoder that ignored the index would return entry 0 instead.
  const uint32_t palette[256] = {0x11223344, 0x80FF0000};
  struct Case {
    PixelFormat f;
    uint32_t raw;
    uint32_t want;
    bool alpha;
  };
  // Narrow channels are widened by repeating their bits: the four nibbles of 0x8F21 become 88, FF,
  // 22 and 11, and a full 5-bit channel becomes FF. Formats without alpha decode as opaque. The
  // clear top bit of 0x03E0 gives alpha 0.
  const Case cases[] = {
      {PixelFormat::R5G6B5, 0xF81F, 0xFFFF00FF, false},
      {PixelFormat::X1R5G5B5, 0x7C00, 0xFFFF0000, false},
      {PixelFormat::A1R5G5B5, 0x03E0, 0x0000FF00, true},
      {PixelFormat::A4R4G4B4, 0x8F21, 0x88FF2211, true},
      {PixelFormat::X8R8G8B8, 0x00123456, 0xFF123456, false},
      {PixelFormat::A8R8G8B8, 0x7F123456, 0x7F123456, true},
      {PixelFormat::P8, 1, 0x80FF0000, true},
  };
  for (const Case& c : cases) {
    // Held in 32 bits for every format. On a little-endian machine the low byte or low two bytes
    // come first, so the 1 x 1 view finds its pixel at the same address.
    uint32_t raw = c.raw;
    PixelView v{reinterpret_cast<uint8_t*>(&raw),          4, 1, 1, c.f,
                c.f == PixelFormat::P8 ? palette : nullptr};
    auto t = Texture::Create(&v, 1);
    ASSERT_TRUE(t) << static_cast<int>(c.f);
    EXPECT_EQ(t->Texel(0, 0, 0), c.want) << static_cast<int>(c.f);
    EXPECT_EQ(t->HasAlpha(), c.alpha) << static_cast<int>(c.f);
  }
  // Refresh decodes new pixels into the same texture.
  uint16_t px = 0x001F;
  PixelView v{reinterpret_cast<uint8_t*>(&px), 2, 1, 1, PixelFormat::R5G6B5, nullptr};
  auto t = Texture::Create(&v, 1);
  // v still points at px, so the same view now describes a green pixel where Create saw a blue
  // one.
  px = 0x07E0;
  ASSERT_TRUE(t->Refresh(0, v));
  EXPECT_EQ(t->Texel(0, 0, 0), 0xFF00FF00u);
}

TEST(Raster, TextureCreationRefusesBadViews) {
  std::vector<uint32_t> buf(64, 0);
  // All views share one buffer of 256 bytes, and pitch is a parameter so that it can disagree with
  // the width.
  auto view = [&](int w, int h, PixelFormat f, int pitch) {
    return PixelView{reinterpret_cast<uint8_t*>(buf.data()), pitch, w, h, f, nullptr};
  };
  const PixelView bad[] = {
      view(3, 4, PixelFormat::A8R8G8B8, 12),  // not a power of two
      view(4, 4, PixelFormat::D16, 8),        // depth format
      view(4, 4, PixelFormat::P8, 4),         // no palette
      view(4, 4, PixelFormat::A8R8G8B8, 8),   // pitch too small
      view(0, 4, PixelFormat::A8R8G8B8, 16),
  };
  for (const PixelView& v : bad) EXPECT_FALSE(Texture::Create(&v, 1));
  // A second level that does not halve.
  PixelView levels[2] = {view(4, 4, PixelFormat::A8R8G8B8, 16),
                         view(4, 2, PixelFormat::A8R8G8B8, 16)};
  EXPECT_FALSE(Texture::Create(levels, 2));
  EXPECT_FALSE(Texture::Create(levels, 0));
  // Halving 4 x 4 in both directions gives 2 x 2, so the chain is now accepted and the Refresh
  // checks have a valid texture to work on.
  levels[1] = view(2, 2, PixelFormat::A8R8G8B8, 8);
  auto t = Texture::Create(levels, 2);
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->Refresh(1, levels[0]));  // wrong size
  EXPECT_FALSE(t->Refresh(2, levels[1]));  // no such level
}

// ---- winding, culling, fill modes --------------------------------------------------------

TEST(Raster, StripWindingAndCulling) {
  // A strip of four triangles, all clockwise on screen once every second one is reversed.
  std::vector<V> strip = {Vert(0, 0), Vert(4, 0), Vert(0, 4), Vert(4, 4), Vert(0, 8), Vert(4, 8)};
  struct Case {
    Primitive p;
    Cull cull;
    bool reverse;
    // The number of triangles left after culling, as the device's statistics count them.
    uint64_t drawn;
  };
  // Six vertices make four triangles in a strip or fan and two in a list. The cull mode names the
  // winding that is dropped. In the fan, (0,1,2) and (0,3,4) are clockwise, (0,2,3) and (0,4,5)
  // counter-clockwise, so dropping either kind leaves two.
  const Case cases[] = {
      {Primitive::TriangleStrip, Cull::None, false, 4},
      {Primitive::TriangleStrip, Cull::Clockwise, false, 0},
      {Primitive::TriangleStrip, Cull::CounterClockwise, false, 4},
      {Primitive::TriangleStrip, Cull::Clockwise, true, 4},
      {Primitive::TriangleStrip, Cull::CounterClockwise, true, 0},
      {Primitive::TriangleList, Cull::Clockwise, false, 1},  // (0,1,2) CW, (3,4,5) CCW
      {Primitive::TriangleList, Cull::CounterClockwise, false, 1},
      {Primitive::TriangleFan, Cull::Clockwise, false, 2},  // fan from (0,0): mixed winding
  };
  for (const Case& c : cases) {
    Rig r(8, 8);
    r.dev.State().cull = c.cull;
    std::vector<V> v = strip;
    if (c.reverse)
      for (V& q : v) q.x = 8 - q.x;  // the mirror image winds the other way
    ASSERT_TRUE(r.Tris(v, c.p));
    EXPECT_EQ(r.dev.Stats().triangles, c.drawn)
        << static_cast<int>(c.p) << " " << static_cast<int>(c.cull);
  }
  // Indexed strip: same answer as the plain one, and the strip covers the 4x8 band once.
  Rig r(8, 8);
  Additive(r.dev);
  r.dev.State().cull = Cull::CounterClockwise;
  for (V& v : strip) v.diffuse = 0xFF101010;
  const uint16_t idx[] = {0, 1, 2, 3, 4, 5};
  ASSERT_TRUE(r.dev.DrawIndexed(Primitive::TriangleStrip, VertexArray{strip.data(), sizeof(V), 1},
                                6, idx, 6));
  EXPECT_EQ(r.dev.Stats().triangles, 4u);
  // 4 * 8 pixels. With additive blending a pixel covered twice would read 0x202020 and drop out of
  // the count.
  EXPECT_EQ(r.Count(0x101010), 32);
}

TEST(Raster, PointAndWireframeFill) {
  Rig r(16, 16);
  r.dev.Stage(0).colourOp = TextureOp::Disable;
  r.dev.State().fill = Fill::Point;
  ASSERT_TRUE(r.Tris({Vert(2, 2, 0xFFFFFFFF), Vert(10, 2, 0xFFFFFFFF), Vert(2, 10, 0xFFFFFFFF)}));
  // One pixel for each corner and nothing between them.
  EXPECT_EQ(r.Count(0xFFFFFF), 3);
  EXPECT_EQ(r.At(10, 2), 0xFFFFFFu);
  Rig w(16, 16);
  w.dev.Stage(0).colourOp = TextureOp::Disable;
  w.dev.State().fill = Fill::Wireframe;
  ASSERT_TRUE(w.Quad(2, 2, 10, 10, 0xFFFFFFFF));
  // The outline of the square (and its diagonal), no interior fill.
  for (int i = 2; i < 10; ++i) {
    EXPECT_EQ(w.At(i, 2), 0xFFFFFFu) << i;
    EXPECT_EQ(w.At(2, i), 0xFFFFFFu) << i;
  }
  EXPECT_EQ(w.At(4, 7), 0u);
  EXPECT_EQ(w.At(5, 7), 0xFFFFFFu);  // on the diagonal
  // Even with both end points drawn, the four sides give 32 pixels and the diagonal 7 more, 39 in
  // all, while a filled quad would have 64.
  EXPECT_LT(w.Count(0xFFFFFF), 40);
}

// ---- validation, capabilities, refused calls ------------------------------------------

TEST(Raster, ValidateAndCaps) {
  Device3D dev;
  // Starts at a value that no result uses, so the checks show that Validate really wrote it: 1 on
  // success and 0 on refusal.
  uint32_t passes = 9;
  EXPECT_EQ(dev.Validate(&passes), Validation::Ok);
  EXPECT_EQ(passes, 1u);
  // The colour operation makes stage 1 active. Without it the chain could end before the alpha
  // operation is looked at.
  dev.Stage(1).colourOp = TextureOp::Modulate;
  dev.Stage(1).alphaOp = TextureOp::BumpEnvMap;
  EXPECT_EQ(dev.Validate(&passes), Validation::UnsupportedAlphaOp);
  EXPECT_EQ(passes, 0u);
  dev.Stage(1).alphaOp = TextureOp::Modulate;
  dev.Stage(1).colourOp = TextureOp::BumpEnvMap;
  EXPECT_EQ(dev.Validate(&passes), Validation::UnsupportedColourOp);
  dev.Stage(0).colourOp = TextureOp::Disable;  // the chain ends before stage 1
  EXPECT_EQ(dev.Validate(&passes), Validation::Ok);
  // A value outside the factors the device knows, which must be refused before a draw can use it.
  dev.State().srcBlend = static_cast<BlendFactor>(40);
  EXPECT_EQ(dev.Validate(&passes), Validation::UnsupportedFactor);

  const DeviceCaps& caps = Device3D::Caps();
  EXPECT_EQ(caps.maxStages, 2u);
  // The capability words hold one bit for each enum value, so an operation is looked up by
  // shifting 1 by its number.
  EXPECT_EQ(caps.textureOps & (1u << static_cast<int>(TextureOp::BumpEnvMap)), 0u);
  EXPECT_NE(caps.textureOps & (1u << static_cast<int>(TextureOp::BlendTextureAlpha)), 0u);
  // Six bits set, as many as there are factors in BlendFactorTable; the 0xF below likewise matches
  // the four modes in AddressingModesPerAxis.
  EXPECT_EQ(caps.srcBlend, 0x3Fu);
  EXPECT_EQ(caps.addressModes, 0xFu);
  EXPECT_TRUE(caps.independentUV);
  EXPECT_TRUE(caps.cullControl);
}

TEST(Raster, RefusedCallsDrawNothing) {
  Rig r(8, 8);
  std::vector<V> tri = {Vert(0, 0), Vert(8, 0), Vert(0, 8)};
  const VertexArray va{tri.data(), sizeof(V), 1};
  // The array has three vertices, so index 3 is one past the end, and the whole draw is refused
  // for it.
  const uint16_t bad[] = {0, 1, 3};
  EXPECT_FALSE(r.dev.DrawIndexed(Primitive::TriangleList, va, 3, bad, 3));
  EXPECT_FALSE(r.dev.Draw(Primitive::TriangleList, VertexArray{tri.data(), 20, 1}, 3));  // stride
  // Declares three coordinate sets, more than the device's two stages can use.
  EXPECT_FALSE(r.dev.Draw(Primitive::TriangleList, VertexArray{tri.data(), sizeof(V), 3}, 3));
  EXPECT_FALSE(r.dev.Draw(Primitive::TriangleList, VertexArray{nullptr, sizeof(V), 1}, 3));
  r.dev.Stage(0).colourOp = TextureOp::BumpEnvMap;
  EXPECT_FALSE(r.dev.Draw(Primitive::TriangleList, va, 3));
  // Restored so that the refusal after EndScene can only come from the closed scene and not from
  // the stage.
  r.dev.Stage(0).colourOp = TextureOp::Modulate;
  // Closes the scene that Rig opened; a second EndScene has nothing to close and is refused.
  EXPECT_TRUE(r.dev.EndScene());
  EXPECT_FALSE(r.dev.Draw(Primitive::TriangleList, va, 3));  // outside a scene
  EXPECT_FALSE(r.dev.EndScene());
  EXPECT_EQ(r.Count(0), 64);
  // Targets of the wrong kind or size.
  uint32_t small[4];
  PixelView depth{reinterpret_cast<uint8_t*>(small), 4, 1, 1, PixelFormat::D32, nullptr};
  EXPECT_FALSE(r.dev.SetRenderTarget(r.cv, &depth));
  // After a refused target no scene can begin, so a failed SetRenderTarget does not leave the
  // earlier target usable. That differs from SetViewport, which keeps the old one.
  EXPECT_FALSE(r.dev.BeginScene());
  // A8R8G8B8 works as a texture format but not as a render target, though only the format field
  // differs from the accepted view.
  PixelView argb = r.cv;
  argb.format = PixelFormat::A8R8G8B8;
  EXPECT_FALSE(r.dev.SetRenderTarget(argb, nullptr));
  // A target without depth is valid; the device then reports no stencil, even though the previous
  // depth buffer had one.
  EXPECT_TRUE(r.dev.SetRenderTarget(r.cv, nullptr));
  EXPECT_FALSE(r.dev.HasStencil());
}

}  // namespace
