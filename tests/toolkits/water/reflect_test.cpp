// Reflections: the 8-neighbour smoothing (one bright pixel, copied outer rows, the edge
// columns, tiny and odd sizes), "DriverSw16" (listed beside the built-in driver, drawing flat
// colour into the caller's 5-6-5 buffer), the resources and their side, a course without
// "DriverSw16" that starts and runs without reflections, a reflected world rendered into the
// texture, and the water's texture coordinates by projection (behind the camera too).
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/toolkits/water/vxreflect.h"
#include "engine/toolkits/water/vxsw16.h"
#include "engine/toolkits/water/vxwaves.h"
#include "tests/toolkits/render_fixture.h"
#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/geomwriter.h"
#include "tools/datakit/worldwriter.h"

namespace {

constexpr VxPixelFormat k565{16, 0, 0xF800, 0x07E0, 0x001F};

uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) { return uint16_t(r << 11 | g << 5 | b); }

std::vector<uint16_t> Smoothed(uint32_t w, uint32_t h, const std::vector<uint16_t>& in) {
  std::vector<uint16_t> out(size_t(w) * h, 0xDEAD);
  EXPECT_EQ(VxReflectionsSmooth(&k565, w, h, in.data(), out.data()), 1);
  return out;
}

TEST(ReflectionSmoothing, OneBrightPixelSpreadsAnEighthToEachNeighbour) {
  const uint32_t w = 5, h = 5;
  std::vector<uint16_t> in(w * h, 0);
  in[2 * w + 2] = 0xFFFF;
  std::vector<uint16_t> out = Smoothed(w, h, in);
  const uint16_t eighth = Rgb565(31 >> 3, 63 >> 3, 31 >> 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const bool around = y >= 1 && y <= 3 && x >= 1 && x <= 3 && !(x == 2 && y == 2);
      EXPECT_EQ(out[y * w + x], around ? eighth : 0);  // its own place: the dark neighbours
    }
}

TEST(ReflectionSmoothing, OuterRowsAreCopiedAndAFlatPictureStaysFlat) {
  const uint32_t w = 7, h = 4;
  std::vector<uint16_t> in(w * h);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint16_t(i * 7919u + 13u);
  std::vector<uint16_t> out = Smoothed(w, h, in);
  EXPECT_TRUE(std::equal(in.begin(), in.begin() + w, out.begin()));
  EXPECT_TRUE(std::equal(in.end() - w, in.end(), out.end() - w));
  // The edge columns repeat their edge pixel: a flat colour stays the same to the edges.
  std::vector<uint16_t> flat(w * h, Rgb565(17, 40, 9));
  EXPECT_EQ(Smoothed(w, h, flat), flat);
}

TEST(ReflectionSmoothing, AtTheEdgeColumnsTheEdgePixelStandsForTheMissingOne) {
  const uint32_t w = 4, h = 5;
  std::vector<uint16_t> in(w * h, 0);
  in[2 * w + 0] = 0xFFFF;  // first column, middle row
  std::vector<uint16_t> out = Smoothed(w, h, in);
  const uint16_t eighth = Rgb565(3, 7, 3), quarter = Rgb565(7, 15, 7);
  EXPECT_EQ(out[1 * w + 0], quarter);  // above: the bright pixel and its repeat
  EXPECT_EQ(out[3 * w + 0], quarter);
  EXPECT_EQ(out[1 * w + 1], eighth);
  EXPECT_EQ(out[2 * w + 1], eighth);
  EXPECT_EQ(out[3 * w + 1], eighth);
  EXPECT_EQ(out[2 * w + 0], eighth);  // its own repeat stands beside it
  EXPECT_EQ(out[2 * w + 2], 0);
  // The last column likewise.
  std::vector<uint16_t> right(w * h, 0);
  right[2 * w + 3] = 0xFFFF;
  out = Smoothed(w, h, right);
  EXPECT_EQ(out[1 * w + 3], quarter);
  EXPECT_EQ(out[2 * w + 2], eighth);
}

TEST(ReflectionSmoothing, AnySizeStaysInsideItsBuffers) {
  struct Size {
    uint32_t w, h;
  };
  for (Size s : {Size{1, 1}, Size{1, 3}, Size{2, 2}, Size{3, 1}, Size{13, 3}, Size{128, 128}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    // Exactly sized heap buffers, so a read or write past either end is caught.
    std::vector<uint16_t> in(size_t(s.w) * s.h);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint16_t(i * 2654435761u >> 16);
    std::vector<uint16_t> out = Smoothed(s.w, s.h, in);
    if (s.w == 1 && s.h == 3) {
      // Every missing neighbour repeats the column: three above, three below, itself twice.
      const uint16_t a = in[0], c = in[1], b = in[2];
      auto ch = [](uint16_t p, int shift, uint32_t mask) { return (uint32_t(p) >> shift) & mask; };
      uint32_t r = (3 * ch(a, 11, 31) + 3 * ch(b, 11, 31) + 2 * ch(c, 11, 31)) >> 3;
      uint32_t g = (3 * ch(a, 5, 63) + 3 * ch(b, 5, 63) + 2 * ch(c, 5, 63)) >> 3;
      uint32_t bl = (3 * ch(a, 0, 31) + 3 * ch(b, 0, 31) + 2 * ch(c, 0, 31)) >> 3;
      EXPECT_EQ(out[1], Rgb565(r, g, bl));
    }
    if (s.h <= 2) {
      EXPECT_EQ(out, in);
    }
  }
  std::vector<uint16_t> px(4, 0);
  const VxPixelFormat x555{16, 0, 0x7C00, 0x03E0, 0x001F};
  EXPECT_EQ(VxReflectionsSmooth(&x555, 2, 2, px.data(), px.data()), 0);
  EXPECT_EQ(VxReflectionsSmooth(&k565, 2, 2, nullptr, px.data()), 0);
  EXPECT_EQ(VxReflectionsSmooth(nullptr, 2, 2, px.data(), px.data()), 0);
}

// The recording driver as the current one, with "DriverSw16" registered beside it unless a
// test says otherwise; sectors and sector worlds open for the reflection world.
class Reflections : public rendertest::Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    ASSERT_EQ(VxSectorSystemOpen(), 1);
    ASSERT_EQ(VxSWorldSystemOpen(), 1);
    ASSERT_EQ(VxWavesSystemOpen(), 1);
    ASSERT_EQ(VxWavesCourseOpen(), 1);
  }
  void RegisterDrivers() override {
    Render::RegisterDrivers();
    if (withSoftware_) {
      ASSERT_EQ(VxDriverManagerRegisterStaticDriver(VxSw16DriverFillDesc), 1);
    }
  }
  void CloseToolkits() override {
    VxReflectionsClose();
    VxCameraDeactivate();
    VxWavesCourseClose();
    VxWavesSystemClose();
    VxSWorldSystemClose();
    VxSectorSystemClose();
  }
  // A world of one leaf holding a white cube of side 2 about the origin.
  std::string CubeWorld() {
    datakit::MaterialChunkData stone;
    stone.name = "stone";
    datakit::MeshChunkData cube = datakit::CubeMesh("stone");
    cube.colours.assign(cube.positions.size(), 0xFFFFFFFF);
    datakit::GeometryChunkData geo = datakit::OneMeshGeometry(cube);
    geo.bounds = {0, 0, 0, 1.8f, 1, 1, 1, -1, -1, -1};
    Put("mirror.wrl",
        datakit::SectorWorldFile({stone}, datakit::SectorLeaf(1, {1, 1, 1, -1, -1, -1}, geo)));
    return "mirror.wrl";
  }
  static VxReflectionsStartDesc Desc(const std::string& file, VxFrame* camera) {
    VxReflectionsStartDesc d{};
    std::snprintf(d.worldFile, sizeof d.worldFile, "%s", file.c_str());
    d.camera = camera;
    d.background = 0xFF0000FF;
    d.flatColour = 0xFFFF0000;
    return d;
  }
  // A pixel of the reflection texture's source image.
  static uint16_t TexturePixel(uint32_t x, uint32_t y) {
    VxTexture* t = VxReflectionsGetTexture();
    const VxImage* img = t->sources[0].image;
    return reinterpret_cast<const uint16_t*>(img->levels[0]->data)[y * img->width + x];
  }
  bool withSoftware_ = true;
};

TEST_F(Reflections, DriverSw16IsListedBesideTheOthersWithOneSoftwareDevice) {
  uint32_t count = 0;
  VxDriverEntry* entries = nullptr;
  ASSERT_EQ(VxDriverManagerGetDrivers(&count, &entries), 1);
  bool found = false;
  for (uint32_t i = 0; i < count; ++i)
    if (!std::strcmp(entries[i].name, "driversw16")) {
      found = true;
      EXPECT_EQ(entries[i].deviceCount, 1u);
      EXPECT_EQ(entries[i].devices[0].kind, 0u);
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(VxDriverManagerGetCurrentDriver(), driver);  // the current device stays
}

TEST_F(Reflections, DriverSw16DrawsFlatColourIntoTheCallersBuffer) {
  VxStartMode mode{};
  mode.flags = vxSTARTMODE_DEPTH | vxSTARTMODE_WIDTH | vxSTARTMODE_HEIGHT;
  mode.bitsPerPixel = 16;
  mode.width = 16;
  mode.height = 8;
  VxHLDriver* sw = VxDriverManagerStartDevice("DriverSw16", 0, &mode, nullptr);
  ASSERT_NE(sw, nullptr);
  std::vector<uint16_t> buffer(16 * 8, 0x1234);
  VxSoftTarget target{};
  target.buffer = reinterpret_cast<uintptr_t>(buffer.data());
  const uint32_t words[5] = {16, 0, 0xF800, 0x07E0, 0x001F};
  std::memcpy(target.description, words, sizeof words);
  ASSERT_EQ(VxHLDSetDriverStates(sw, &target, vxSOFTTARGET_BUFFER | vxSOFTTARGET_DESCRIPTION), 1);
  // Any other description is refused.
  VxSoftTarget other = target;
  other.description[2] = 0x7C00;
  EXPECT_EQ(VxHLDSetDriverStates(sw, &other, vxSOFTTARGET_DESCRIPTION), 0);
  uint32_t two = 2, green = 0xFF00FF00;
  ASSERT_EQ(VxHLDSetState(sw, vxHLDSTATE_TEXTURING, &two, &green), 1);
  VxBackdrop b{};
  b.size = vxBACKDROP_SIZE;
  b.flags = vxBACKDROP_COLOUR;
  b.colour = 0xFF0000FF;
  ASSERT_EQ(VxHLDSetBackdrop(sw, &b), 1);
  // A screen triangle over the left half, drawn with white vertex colours.
  VxImmMesh* tri = VxImmMeshCreate(3, 0, 1);
  ASSERT_NE(tri, nullptr);
  tri->positions[0] = {0, 0, 1};
  tri->positions[1] = {0, 8, 1};
  tri->positions[2] = {8, 0, 1};
  const uint16_t idx[3] = {0, 1, 2};
  std::memcpy(tri->triangles, idx, sizeof idx);
  VxImmMeshSetColor(tri, 0xFFFFFFFF);
  VxImmMeshSetSpecular(tri, 0xFF000000);
  VxFrame* eye = Camera({0, 0, 0}, 16, 8);
  ASSERT_EQ(VxHLDBeginScene(sw, nullptr, vxSCENE_CLEAR_COLOUR), 1u);
  VxCameraActivate(eye);
  VxHLDRenderScreenMesh(tri, vxHLD_NO_CLIP);
  VxCameraDeactivate();
  VxHLDEndScene(sw);
  VxImmMeshDestroy(&tri);
  EXPECT_EQ(buffer[1 * 16 + 1], 0x07E0);   // inside: the flat colour
  EXPECT_EQ(buffer[6 * 16 + 14], 0x001F);  // outside: the backdrop
}

TEST_F(Reflections, TheResourcesTakeTheLargestTextureUpTo128) {
  struct Case {
    uint32_t largest, side;
  };
  for (Case c : {Case{64, 64}, Case{2048, 128}, Case{100, 64}}) {
    SCOPED_TRACE(c.largest);
    recorder.textureSizes[1] = recorder.textureSizes[3] = c.largest;
    ASSERT_EQ(VxHLDSetDefaultStates(driver), 1);
    ASSERT_EQ(VxReflectionsOpen(), 1);
    EXPECT_EQ(VxReflectionsIsOn(), 1);
    EXPECT_EQ(VxReflectionsGetSide(), c.side);
    VxTexture* t = VxReflectionsGetTexture();
    ASSERT_NE(t, nullptr);
    char name[64];
    VxTextureGetName(t, name);
    EXPECT_STREQ(name, "Reflections system texture");
    EXPECT_EQ(t->width, c.side);
    EXPECT_EQ(t->usage, 3u);
    EXPECT_EQ(t->owner, driver);
    EXPECT_TRUE(VxPixelFormatEqual(&t->sources[0].image->format, &k565));
    VxMaterial* m = VxReflectionsGetMaterial();
    ASSERT_NE(m, nullptr);
    VxMaterialGetName(m, name);
    EXPECT_STREQ(name, "waves reflections material");
    EXPECT_EQ(m->textures[0], t);
    EXPECT_EQ(m->slots[0].mode[1], 1);
    EXPECT_EQ(m->slots[0].mode[2], 1);
    EXPECT_EQ(VxReflectionsClose(), 1);
    EXPECT_EQ(VxReflectionsIsOn(), 0);
  }
}

TEST_F(Reflections, ACourseRendersTheMirroredWorldIntoTheTexture) {
  ASSERT_EQ(VxReflectionsOpen(), 1);
  VxFrame* eye = Camera({0, 0, -4}, 200, 200, 1, 100);
  VxReflectionsStartDesc d = Desc(CubeWorld(), eye);
  ASSERT_EQ(VxReflectionsStart(&d), 1);
  ASSERT_EQ(VxReflectionsRender(eye), 1);
  const uint32_t side = VxReflectionsGetSide();
  const uint16_t centre = TexturePixel(side / 2, side / 2), corner = TexturePixel(2, 2);
  EXPECT_EQ(corner, 0x001F);  // the background, blue
  EXPECT_EQ(centre, 0xF800);  // the cube in the flat red
  // The modifier went in as the drawing stage 1: the water's coordinates are replaced.
  VxWavesSurface surface{};
  VxWavesVertex vertex{};
  const VxVector gridCentre{0, 0, 10};
  vertex.column = vertex.row = 0;
  vertex.u = vertex.v = -7.0f;
  surface.vertices = &vertex;
  surface.vertexCount = 1;
  surface.centre = &gridCentre;
  ASSERT_EQ(VxCameraActivate(eye), 1);
  EXPECT_EQ(VxWavesCallModifiers(&surface, vxWAVES_STAGE, nullptr, nullptr, 0), 1);
  EXPECT_EQ(vertex.u, -7.0f);  // not its stage
  EXPECT_EQ(VxWavesCallModifiers(&surface, vxWAVES_STAGE, nullptr, nullptr, 1), 1);
  EXPECT_NEAR(vertex.u, 0.5f, 0.01f);
  VxCameraDeactivate();
  // The next course replaces the world; a file that cannot be loaded fails the start.
  VxReflectionsStartDesc missing = Desc("none.wrl", eye);
  EXPECT_EQ(VxReflectionsStart(&missing), 0);
  EXPECT_EQ(VxReflectionsRender(eye), 1);  // without a world: nothing to do
  // Closed, the device that stays started no longer draws into the freed buffer.
  VxStartMode mode{};
  mode.flags = vxSTARTMODE_DEPTH | vxSTARTMODE_WIDTH | vxSTARTMODE_HEIGHT;
  mode.bitsPerPixel = 16;
  mode.width = mode.height = side;
  uint32_t extra[vxDRVMAN_EXTRA_WORDS] = {16, 0, 0xF800, 0x07E0, 0x001F};
  VxHLDriver* sw = VxDriverManagerStartDevice("DriverSw16", 0, &mode, extra);
  ASSERT_NE(sw, nullptr);
  EXPECT_EQ(VxReflectionsClose(), 1);
  EXPECT_EQ(VxHLDBeginScene(sw, nullptr, vxSCENE_CLEAR_COLOUR), 0u);
}

TEST_F(Reflections, AWorldNameOf260CharactersIsReadBounded) {
  ASSERT_EQ(VxReflectionsOpen(), 1);
  VxReflectionsStartDesc d{};
  std::memset(d.worldFile, 'a', sizeof d.worldFile);  // no terminator
  d.camera = Camera({0, 0, 0});
  EXPECT_EQ(VxReflectionsStart(&d), 0);
}

class ReflectionsWithoutSw16 : public Reflections {
 protected:
  void SetUp() override {
    withSoftware_ = false;
    Reflections::SetUp();
  }
};

TEST_F(ReflectionsWithoutSw16, TheCourseStartsAndRunsWithoutReflections) {
  EXPECT_EQ(VxReflectionsOpen(), 0);
  EXPECT_EQ(VxReflectionsIsOn(), 0);
  EXPECT_TRUE(Logged("Unable to find specified driver"));
  VxFrame* eye = Camera({0, 0, -4});
  VxReflectionsStartDesc d = Desc(CubeWorld(), eye);
  recorder.calls.clear();
  EXPECT_EQ(VxReflectionsStart(&d), 1);
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(VxReflectionsRender(eye), 1);
  EXPECT_EQ(recorder.CallCount("BeginScene"), 0u);
  EXPECT_EQ(VxReflectionsGetTexture(), nullptr);
  EXPECT_EQ(VxReflectionsClose(), 1);
  // All 20 modifier places are still free.
  for (uint32_t i = 0; i < vxWAVES_MAX_MODIFIERS; ++i)
    EXPECT_EQ(VxWavesAddModifier(
                  "probe", [](VxWavesSurface*, uint32_t, void*, void*) { return 1u; }, 9),
              1);
}

TEST_F(Reflections, WaterTextureCoordinatesComeFromTheProjection) {
  VxFrame* eye = Camera({0, 0, 0}, 199, 99, 1, 1000);  // viewport 199 x 99: u = x / 200
  ASSERT_EQ(VxCameraActivate(eye), 1);
  VxWavesSurface surface{};
  std::vector<VxWavesVertex> vertices(4);
  const VxVector centre{0, -2, 50};
  surface.vertices = vertices.data();
  surface.vertexCount = uint32_t(vertices.size());
  surface.centre = &centre;
  for (int i = 0; i < 256; ++i) surface.coordinates[i] = float(i - 128) * 10.0f;
  // Ahead of the camera, ahead off to the side, and behind it (z = 50 - 100).
  const int16_t cols[4] = {128, 131, 128, 300};
  const int16_t rows[4] = {128, 129, 118, 128};
  for (size_t i = 0; i < vertices.size(); ++i) {
    vertices[i].column = cols[i];
    vertices[i].row = rows[i];
    vertices[i].u = vertices[i].v = -7.0f;
    vertices[i].surfaceHeight = 99.0f;  // the heights do not move the reflection
  }
  // Other messages leave the coordinates alone.
  EXPECT_EQ(VxReflectionsModifier(&surface, vxWAVES_STEPPED, nullptr, nullptr), 1u);
  EXPECT_EQ(vertices[0].u, -7.0f);
  EXPECT_EQ(VxReflectionsModifier(&surface, vxWAVES_STAGE, nullptr, nullptr), 1u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    VxVector p{surface.coordinates[cols[i]] + centre.x, centre.y,
               surface.coordinates[rows[i]] + centre.z};
    float x = 0, y = 0;
    ASSERT_EQ(VxCameraProjectPoint(eye, &p, &x, &y), 1);
    EXPECT_FLOAT_EQ(vertices[i].u, x / 200.0f);
    EXPECT_FLOAT_EQ(vertices[i].v, y / 100.0f);
  }
  EXPECT_FLOAT_EQ(vertices[0].u, 99.5f / 200.0f);  // straight ahead: the viewport's centre
  EXPECT_FLOAT_EQ(vertices[2].u, 0.0f);            // behind the camera
  EXPECT_FLOAT_EQ(vertices[2].v, 0.9f);
  EXPECT_EQ(vertices[3].u, -7.0f);  // a grid index past the table is passed over
}

}  // namespace
