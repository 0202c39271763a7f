/*
 * Builds the demo models and bitmaps in memory and writes them, together with the output of the
 * other datakit writers, into one folder. AddFace fills meshes, GeometryFrame wraps a mesh in a
 * frame, and the frames hang under a root in a clump file that ClumpFile turns into bytes just
 * before writing. Meshes refer to materials and materials to textures by name, so a string changed
 * in one place must change in its partners and in the bitmap's file name too.
 */
#include "tools/datakit/demowriters.h"
#include "tools/datakit/gamemenuwriters.h"
#include "tools/datakit/logowriters.h"
#include "tools/datakit/menuwriters.h"

#include <cmath>

#include "tools/datakit/fontwriters.h"
#include "tools/datakit/geomwriter.h"
#include "tools/datakit/ingmmnwriters.h"
#include "tools/datakit/iniwriter.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/loadwriters.h"
#include "tools/datakit/musicwriters.h"
#include "tools/datakit/racewriters.h"
#include "tools/datakit/soundwriters.h"
#include "tools/datakit/weatherwriters.h"
#include "tools/datakit/wavwriter.h"

namespace datakit {

namespace {

using Vec = std::array<float, 3>;

Vec Scaled(const Vec& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }
Vec Sum(const Vec& a, const Vec& b, const Vec& c) {
  return {a[0] + b[0] + c[0], a[1] + b[1] + c[1], a[2] + b[2] + c[2]};
}
// Scales a unit normal to signed bytes, cutting fractions off: 1 becomes 127 and -1 becomes -127.
// Components must stay within -1 to 1, or the result leaves the range of int8_t.
std::array<int8_t, 3> Packed(const Vec& n) {
  return {int8_t(n[0] * 127), int8_t(n[1] * 127), int8_t(n[2] * 127)};
}

// One face of four corners about the centre n: u x v = n, so that (b - a) x (c - a) points
// out of the face, the sense the datakit's cube uses.
void AddFace(MeshChunkData& m, const Vec& n, const Vec& u, const Vec& v) {
  // Triangle indices count from the vertices already present, so faces can be added one after
  // another. The caller must have given the mesh a texture channel first, because the loop writes
  // to channels[0].
  const uint16_t first = uint16_t(m.positions.size());
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  // The second coordinate falls as v rises, so the corner at -u -v gets (0, 1) and the one at +u
  // +v gets (1, 0).
  const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    m.positions.push_back(Sum(n, Scaled(u, corners[i][0]), Scaled(v, corners[i][1])));
    m.normals.push_back(Packed(n));
    m.channels[0].push_back({uvs[i][0], uvs[i][1]});
  }
  // Both triangles start at the first corner and keep the same sense: (b - a) is 2u and (c - a) is
  // 2u + 2v, whose cross product is 4n.
  m.triangles.push_back({first, uint16_t(first + 1), uint16_t(first + 2)});
  m.triangles.push_back({first, uint16_t(first + 2), uint16_t(first + 3)});
}

FrameChunkData GeometryFrame(const std::string& name, const MeshChunkData& mesh) {
  FrameChunkData f;
  f.kind = 2;
  f.name = name;
  f.kindData = GeometryKindData(OneMeshGeometry(mesh));
  return f;
}

// Row 3 of the matrix holds the position. Turn writes rows 0 to 2, so the two can be called in
// either order.
void Place(FrameChunkData& f, const float at[3]) {
  for (int k = 0; k < 3; ++k) f.matrix[3][k] = at[k];
}

// Rows of a turn by yaw about Y after a tilt by pitch about X (radians).
void Turn(FrameChunkData& f, float yaw, float pitch) {
  const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  // Each row is where one axis of the model ends up. With yaw 0 and pitch p, the Y axis goes to
  // (0, cos p, sin p), so a negative pitch leans the top towards -Z, where the demo's eye is.
  const float rows[3][3] = {{cy, 0, -sy}, {sy * sp, cp, cy * sp}, {sy * cp, -sp, cy * cp}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) f.matrix[r][k] = rows[r][k];
}

// The name "glass" is the one FacingQuadMesh is given by its callers here; the mesh finds this
// material through it.
MaterialChunkData GlassMaterial(const std::string& texture) {
  MaterialChunkData m = LitMaterial("glass", {texture});
  m.opacity = kDemoGlassOpacity;
  m.culling = 2;  // seen from both sides
  return m;
}

}  // namespace

Bytes CheckerBmp(uint32_t side, uint32_t cells, uint32_t colourA, uint32_t colourB) {
  Bytes px;
  px.reserve(size_t(side) * side * 3);
  // Rounded up, so that no extra sliver of a square appears at the edge: side 10 in 3 cells gives
  // squares of 4, 4 and 2 pixels. Zero cells means one square over the whole side, which avoids
  // dividing by zero.
  const uint32_t cell = cells ? (side + cells - 1) / cells : side;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      // The colour changes with the parity of column plus row. For side 64 and 4 cells a square is
      // 16 pixels, so pixel (16, 0) takes colourB and (16, 16) takes colourA again.
      const uint32_t c = ((x / cell + y / cell) & 1) ? colourB : colourA;
      // The lowest byte goes first, which turns 0x00RRGGBB into the blue, green, red order of a
      // 24-bit bitmap.
      px.push_back(uint8_t(c));
      px.push_back(uint8_t(c >> 8));
      px.push_back(uint8_t(c >> 16));
    }
  return WriteBmp24(side, side, px);
}

MeshChunkData FacetedCubeMesh(const std::string& material) {
  MeshChunkData m;
  m.material = material;
  m.channels.resize(1);
  // In each call the second vector crossed with the third must give the first; swapping the two
  // would turn the face inside out.
  AddFace(m, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  AddFace(m, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  AddFace(m, {0, 1, 0}, {0, 0, 1}, {1, 0, 0});
  AddFace(m, {0, -1, 0}, {1, 0, 0}, {0, 0, 1});
  AddFace(m, {0, 0, 1}, {1, 0, 0}, {0, 1, 0});
  AddFace(m, {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
  // The squared length of a face's diagonal, the longest edge of its triangles: 2 x 2 + 2 x 2.
  m.longestEdge = 8.0f;
  return m;
}

MeshChunkData FacingQuadMesh(const std::string& material) {
  MeshChunkData m;
  m.material = material;
  m.channels.resize(1);
  AddFace(m, {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
  // AddFace puts the face one unit out along its normal. Flattening z afterwards leaves the
  // normals at -Z and makes the frame's position the middle of the quad.
  for (auto& p : m.positions) p[2] = 0;  // the face through the origin
  m.longestEdge = 8.0f;
  return m;
}

ClumpFileData BlendedQuadClumpFile(const std::string& texture) {
  ClumpFileData f;
  f.features.push_back(LightFeature());
  f.materials.push_back(GlassMaterial(texture));
  ClumpEntryData e;
  e.root.name = "root";
  e.root.children.push_back(GeometryFrame("glass", FacingQuadMesh("glass")));
  f.clumps.push_back(std::move(e));
  return f;
}

ClumpFileData DemoSceneClumpFile(const std::string& cubeTexture, const std::string& glassTexture) {
  const DemoLayout layout;
  ClumpFileData f;
  f.features.push_back(LightFeature());
  f.materials.push_back(LitMaterial("cube", {cubeTexture}));
  f.materials.push_back(GlassMaterial(glassTexture));
  ClumpEntryData e;
  e.root.name = "scene";
  FrameChunkData cube = GeometryFrame("cube", FacetedCubeMesh("cube"));
  Turn(cube, 0.6f, -0.45f);
  // The frame is copied into the root below, so turning and placing have to come before that.
  Place(cube, layout.cube);
  e.root.children.push_back(cube);
  for (int i = 0; i < 4; ++i) {
    FrameChunkData far = GeometryFrame("far~" + std::to_string(i + 1), FacetedCubeMesh("cube"));
    // Yaws of 0.3, 0.8, 1.3 and 1.8 radians, so the four cubes show different sides.
    Turn(far, 0.3f + 0.5f * float(i), 0.3f);
    Place(far, layout.far[i]);
    e.root.children.push_back(far);
  }
  // Last, so that it is also last in the file's draw order: the driver sorts blended
  // batches itself.
  FrameChunkData glass = GeometryFrame("glass", FacingQuadMesh("glass"));
  Place(glass, layout.glass);
  e.root.children.push_back(glass);
  f.clumps.push_back(std::move(e));
  return f;
}

Bytes WaterBmp(uint32_t side) {
  Bytes pixels(size_t(side) * side * 3);
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      // Crossing ripples that tile: whole periods over the side.
      const double a = 6.283185307179586 * double(x) / side,
                   b = 6.283185307179586 * double(y) / side;
      // Each sine adds at most a quarter either way, which keeps w between 0 and 1. The channels
      // then stay in byte range: blue 150 to 240, green 80 to 150, red 20 to 70. At pixel (0, 0) w
      // is 0.5 and the colour is 195, 115, 45.
      const double w =
          0.5 + 0.25 * std::sin(3 * a + std::sin(2 * b)) + 0.25 * std::sin(4 * b + std::sin(a));
      uint8_t* p = &pixels[(size_t(y) * side + x) * 3];
      p[0] = uint8_t(150 + 90 * w);  // blue, green, red
      p[1] = uint8_t(80 + 70 * w);
      p[2] = uint8_t(20 + 50 * w);
    }
  }
  return WriteBmp24(side, side, pixels);
}

bool WriteDemoFolder(const std::string& folder) {
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // The chain stops at the first failure and returns false; files written before it stay in the
  // folder. The bitmap titles here are the same constants the models name as textures. An entry's
  // position in the MusicIni list is its track number, so reordering the list renumbers the
  // tracks.
  return WriteFileBytes(dir + kDemoCheckerTexture + ".bmp",
                        CheckerBmp(64, 4, kDemoCheckerA, kDemoCheckerB)) &&
         WriteFileBytes(dir + kDemoGlassTexture + ".bmp",
                        CheckerBmp(16, 1, kDemoGlass, kDemoGlass)) &&
         WriteFileBytes(dir + kDemoWaterTexture + ".bmp", WaterBmp(64)) &&
         WriteFileBytes(dir + "cube.ob", ClumpFile(CubeClumpFile(kDemoCheckerTexture))) &&
         WriteFileBytes(dir + "quad.ob", ClumpFile(BlendedQuadClumpFile(kDemoGlassTexture))) &&
         WriteFileBytes(dir + "scene.ob",
                        ClumpFile(DemoSceneClumpFile(kDemoCheckerTexture, kDemoGlassTexture))) &&
         WriteDemoSounds(dir) && WriteFontFiles(dir) &&
         WriteFileBytes(dir + kDemoMusicFile, MusicLoopWav(22050, 4)) &&
         WriteFileBytes(dir + kDemoMidiFile, DemoMidiTune()) &&
         WriteDemoCdFolder(dir + kDemoCdFolder) &&
         MusicIni({{"streamed", kDemoMusicFile, -1, {}},
                   {"dmusic", kDemoMidiFile, -1, {{"nReverb", "1"}}},
                   {"redbook", "", 0, {}},
                   {"streamed", kDemoMusicLoop3, -1, {}},
                   {"streamed", kDemoMusicLoop4, -1, {}}})
             .Save(dir + "music.ini") &&
         Brx2Ini(DemoBrx2IniSettings()).Save(dir + "brx2.ini") &&
         WriteDemoMenuFolder(dir + kDemoMenuFolder) &&
         WriteDemoLogo(dir) &&
         WriteDemoGameData(dir) &&
         WriteRaceDemo(dir) &&
         WriteRaceWeather(dir) &&
         WriteDemoInGameMenus(dir) &&
         WriteGameMenuFolder(dir) &&
         WriteDemoSoundData(dir) &&
         WriteDemoLoadingPictures(dir);
}

}  // namespace datakit
