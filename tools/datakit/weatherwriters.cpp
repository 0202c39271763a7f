/*
 * Generates the weather files of the demo courses: one sky table copied to each course, a shared
 * sky bitmap, and a mirrored land world. The land takes its vertices from the race's shore and
 * island, flips their heights about the water level and becomes a sector world with a single leaf.
 * WriteRaceWeather writes them in turn and returns false at the first failure, leaving earlier
 * files in place.
 */
#include "tools/datakit/weatherwriters.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/racewriters.h"
#include "tools/datakit/skywriters.h"
#include "tools/datakit/worldwriter.h"

namespace datakit {

namespace {

constexpr float kDemoWaterLevel = -0.5f;  // the race's water

// A strip's two rows per segment, then the island top's centre: the course world's land.
void AddStrip(MeshChunkData& m, const std::vector<RacePoint>& v, bool fan) {
  // Taken before the vertices are added, so a second strip's indices start after the first's. The
  // vertices must come in pairs, two per segment, with the centre at index 2 * n when fan is set.
  // With base 0, segment 0 gives (0, 2, 1) and (1, 2, 3), and the fan adds (2 * n, 1, 3).
  const uint16_t base = uint16_t(m.positions.size());
  const uint16_t n = uint16_t(kRaceLandSegments);
  for (const RacePoint& p : v) m.positions.push_back(p);
  for (uint16_t i = 0; i < n; ++i) {
    // The last segment wraps to the first pair and closes the ring.
    const uint16_t j = uint16_t((i + 1) % n);
    m.triangles.push_back({uint16_t(base + 2 * i), uint16_t(base + 2 * j), uint16_t(base + 2 * i + 1)});
    m.triangles.push_back(
        {uint16_t(base + 2 * i + 1), uint16_t(base + 2 * j), uint16_t(base + 2 * j + 1)});
    if (fan)
      m.triangles.push_back(
          {uint16_t(base + 2 * n), uint16_t(base + 2 * i + 1), uint16_t(base + 2 * j + 1)});
  }
}

// Sky blue, paler towards the horizon row.
Bytes SkyBmp(uint32_t side) {
  Bytes px(size_t(side) * side * 3);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      // Runs from 0 in the first row to 1 in the last, so side must be at least 2. Blue goes from
      // 230 to 210, green from 170 to 210 and red from 90 to 170.
      const double t = double(y) / (side - 1);
      uint8_t* p = &px[(size_t(y) * side + x) * 3];
      p[0] = uint8_t(230 - 20 * t);  // blue, green, red
      p[1] = uint8_t(170 + 40 * t);
      p[2] = uint8_t(90 + 80 * t);
    }
  return WriteBmp24(side, side, px);
}

}  // namespace

Bytes ReflectionWorldFile(float waterLevel) {
  MeshChunkData m;
  m.material = "reflected land";
  AddStrip(m, RaceShoreVertices(), false);
  AddStrip(m, RaceIslandVertices(), true);
  // With the water at -0.5, a point at height 3 moves to -4. This comes before the bounds are
  // taken, so the box encloses the mirrored points.
  for (RacePoint& p : m.positions) p[1] = 2 * waterLevel - p[1];
  m.normals.assign(m.positions.size(), {0, -127, 0});
  float lo[3] = {3.4e38f, 3.4e38f, 3.4e38f}, hi[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
  for (const RacePoint& p : m.positions)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  m.longestEdge = 60.0f;  // above any edge of the 64 segments
  MaterialChunkData material = LitMaterial("reflected land", {}, 0x708060, 0x708060);
  material.culling = 2;  // the mirror turns the faces over
  // The box lists its maximum corner first, then its minimum, with a margin of one unit on all
  // sides.
  return SectorWorldFile({material}, SectorLeaf(1,
                                                {hi[0] + 1, hi[1] + 1, hi[2] + 1, lo[0] - 1,
                                                 lo[1] - 1, lo[2] - 1},
                                                OneMeshGeometry(m)));
}

std::string DemoSkyCsv() {
  // Fields not set here keep the defaults of SkySinData.
  SkySinData sky;
  sky.texture = "demosky.bmp";
  sky.side = 3000.0f;
  sky.segments = "16";
  sky.minHeight = 60.0f;
  sky.maxHeight = 400.0f;
  sky.textureSpeed = 0.00002f;
  sky.colour[0] = sky.colour[1] = sky.colour[2] = 1.0f;
  return SkySinTable(sky);
}

bool WriteRaceWeather(const std::string& gameFolder) {
  const std::string levels =
      (gameFolder.empty() || gameFolder.back() == '/' ? gameFolder : gameFolder + "/") +
      "DATA/LEVELS/";
  const std::string sky = DemoSkyCsv();
  for (const char* course : kDemoCourses)
    if (!WriteFileBytes(levels + course + "/COM/sky.csv", Bytes(sky.begin(), sky.end())))
      return false;
  return WriteFileBytes(levels + "COMMON/COM/demosky.bmp", SkyBmp(64)) &&
         WriteFileBytes(levels + "pacific/STRAIGHT/COM/PACIFICR.ob",
                        ReflectionWorldFile(kDemoWaterLevel));
}

}  // namespace datakit
