/*
 * Answers height queries from a caller's surface when one is set, otherwise from the waves
 * library, and keeps the course's water in one shared record, g. ZeWavesSceneOpen makes the waves
 * object and opens the modifiers; ZeWavesCreateSceneData then needs the built surface before it
 * reads the parameters, makes the ring and builds the land lines. The library gets
 * ZeWavesLandFactors as its direction callback, which turns ring distances into wave factors.
 * ZeWavesDestroySceneData has to run before ZeWavesSceneClose, because it frees the land waves
 * only while g.opened is set.
 */
#include "game/race/water/zewater.h"

#include <cmath>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxcamera.h"
#include "engine/runtime/objects/vxobject.h"
#include "game/race/course/zelandpoly.h"
#include "game/race/water/zewbig.h"
#include "game/race/water/zeweather.h"
#include "game/race/water/zewfoam.h"
#include "game/race/water/zewlnd.h"
#include "game/shell/zesetup.h"

namespace {

ZeWaterSurface gSurface = nullptr;

constexpr ZeAppWavesParams kAppDefaults{0.2f, 40.0f, 300.0f};
constexpr VxWavesRing kHighRings[2] = {{16, 4}, {32, 8}};
constexpr VxWavesRing kLowRings[2] = {{12, 4}, {24, 8}};
constexpr uint32_t kHighDetail = 2;

struct {
  uint32_t flags[4];
  VxObject* waves;
  uint32_t opened;
  ZeDisLand* ring;
  ZeAppWavesParams app = kAppDefaults;
} g;

// Gives 3 for the sought object and 2 for others. Alive reads a 0 from the walk as "found", so the
// two must change together.
uint32_t IsObject(VxObject* o, void* target) { return o == target ? 3 : 2; }
// Whether the object is still alive (a world teardown may have gone first).
bool Alive(VxObject* o) { return o && VxObjectForAll(IsObject, o) == 0; }

}  // namespace

void ZeWaterSetTestSurface(ZeWaterSurface surface) { gSurface = surface; }

int ZeWaterGetHeight(const VxVector* position, float* height, VxVector* normal) {
  if (gSurface) {
    gSurface(position, height, normal);
    return 1;
  }
  VxWavesGetHeight(position, height, normal);
  return 1;
}

void ZeWavesFillParams(VxWavesParams* p, uint32_t highDetail) {
  *p = VxWavesParams{};
  // The callback is handed over before the ring exists, which is why it has to tolerate a null
  // g.ring.
  p->directionScale = ZeWavesLandFactors;
  p->cameraId = zeWAVES_CAMERA_ID;
  p->textureName = zeWAVES_TEXTURE;
  p->reserved4 = 0;
  p->ringCount = 2;
  // Points at file-level arrays, so the rings stay valid after the caller's record goes out of
  // scope. ringCount must match their length.
  p->rings = highDetail ? kHighRings : kLowRings;
  p->sectorHalfHeight = 1.0f;
  p->farWaterOn = 1;
  p->farAlpha = 0.8f;
  p->farDistance = 2000.0f;
  p->farDepth = 0.2f;
  p->rimAmplitude = 24.0f;
  p->centreAmplitude = 0.8f;
  p->amplitudeMidWeight = 0.4f;
  p->rimOffset = 8.0f;
  p->rimOffsetMidFraction = 0.3f;
  p->cellSize = 2.0f;
  p->textureStep = 0.1f;
  p->baseLevel = -0.5f;
  p->farColour[0] = p->farColour[1] = p->farColour[2] = 255.0f;
  p->reserved23 = 0xFFFFFFFFu;
  p->centreAlpha = 0.3f;
  p->edgeAlpha = 0.1f;
  p->alphaDistance = 30.0f;
  p->ambient = 1.0f;
  p->diffuse = 0.5f;
  p->normalExaggeration = 80.0f;
  p->textureWobble = 8.0f;
  p->reserved31 = 0.0f;
  p->reserved32 = 12.0f;
  p->lightElevation = 70.0f;
  p->sourcesPerCell = 8;
  p->heightScale = 0.1f;
  p->slopeLimit = 0.2f;
  p->wavelength = 2.0f;
  p->lowestFrequency = 0.4f;
  p->highestFrequency = 0.7f;
  p->lastTrainAmplitude = 0.5f;
  p->influenceRadius = 8.0f;
  p->sourceSpacing = 3;
  p->sourceReach = 5;
  p->swellSpeed = 1.0f;
  p->swellLength = 10.0f;
}

int ZeWavesSceneOpen(const uint32_t flags[4]) {
  VxWavesParams params;
  ZeWavesFillParams(&params, ZeDisplayGetDetailLevel() == kHighDetail);
  if (!ZeWeatherStep("VxWavesCourseOpen()", VxWavesCourseOpen())) return 0;
  g.waves = VxWavesCreate(&params);
  if (!ZeWeatherStep("VxWavesCreate()", g.waves ? 1 : 0)) return 0;
  // Nonzero flags become 1, then the land-lines flag is replaced by the big-waves one: {1, 0, 5,
  // 0} is stored as {1, 1, 1, 0}.
  for (int k = 0; k < 4; ++k) g.flags[k] = flags[k] ? 1 : 0;
  g.flags[zeWAVES_LAND_LINES] = g.flags[zeWAVES_BIG];
  if (g.flags[zeWAVES_BIG] && !ZeWeatherStep("ZeBigWavesOpen()", ZeBigWavesOpen())) return 0;
  if (g.flags[zeWAVES_FOAM] && !ZeWeatherStep("ZeWavesFoamOpen()", ZeWavesFoamOpen())) return 0;
  if (g.flags[zeWAVES_LOWERING] &&
      !ZeWeatherStep("ZeWavesLoweringOpen()", ZeWavesLoweringOpen()))
    return 0;
  g.opened = 1;
  return 1;
}

int ZeWavesSceneClose() {
  // A half-made scene (a later open step failed) still gives its water back.
  if (g.opened && g.flags[zeWAVES_FOAM]) ZeWeatherStep("ZeWavesFoamClose()", ZeWavesFoamClose());
  if (g.waves) {
    if (Alive(g.waves)) VxObjectDestroy(g.waves);
    ZeWeatherStep("VxObjectDestroy(waves)", 1);
    g.waves = nullptr;
    ZeWeatherStep("VxWavesCourseClose()", VxWavesCourseClose());
  }
  g.opened = 0;
  return 1;
}

uint32_t ZeWavesSceneIsOpen() { return g.opened; }
// An index past the four flags gives 0. Closing the scene does not clear the flags, so ask
// ZeWavesSceneIsOpen as well.
uint32_t ZeWavesSceneGetFlag(uint32_t which) { return which < 4 ? g.flags[which] : 0; }
VxObject* ZeWavesSceneGetObject() { return g.waves; }

void ZeWavesReadAppParams() {
  VxTableKey key{0, "App waves parameters"};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) return;
  // Seeded with the values in force, so a cell the read leaves untouched keeps its number.
  float v[3] = {g.app.nearFactor, g.app.nearDistance, g.app.fullDistance};
  for (int k = 0; k < 3; ++k) VxTableGetFloat(table, row + 1 + k, 1, &v[k]);
  VxTableRelease(table);
  // The land factor divides by third - second and must stay below 1 next to land.
  if (!(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && v[0] < 1.0f &&
        v[1] < v[2] && v[2] > 0.0f)) {
    VxErrorReport("App waves parameters %g, %g, %g refused: 0.2, 40, 300 used", double(v[0]),
                  double(v[1]), double(v[2]));
    // One bad value replaces all three, since they are only valid together: 0.2, 300, 300 would
    // make the ramp divide by zero.
    g.app = kAppDefaults;
    return;
  }
  g.app = {v[0], v[1], v[2]};
}

const ZeAppWavesParams* ZeWavesGetAppParams() { return &g.app; }

// Flat up to nearDistance, then a straight ramp reaching 1 at fullDistance. With 0.2, 40, 300 a
// distance of 170 gives 130 * 0.8 / 260 + 0.2 = 0.6. Nothing here clamps larger distances.
float ZeWavesLandFactor(const ZeAppWavesParams* p, float d) {
  if (d <= p->nearDistance) return p->nearFactor;
  return (d - p->nearDistance) * (1.0f - p->nearFactor) / (p->fullDistance - p->nearDistance) +
         p->nearFactor;
}

void ZeWavesLandFactors(float* factors, uint32_t level) {
  if (!factors || level > 16 || !g.ring) return;
  const VxFrame* camera = VxCameraGetActive();
  if (!camera) return;
  const float* d = ZeDisLandCompute(&camera->world.pos, g.ring);
  // No land data there: the factors stay as the library set them.
  if (!d) return;
  // The library asks for 2^level directions, and only as many as the ring holds are written. Level
  // 7 gives 128, the number the ring is created with; factors beyond the ring's count keep their
  // values.
  const uint32_t n = 1u << level;
  const uint32_t count = n < g.ring->count ? n : g.ring->count;
  for (uint32_t i = 0; i < count; ++i) factors[i] = ZeWavesLandFactor(&g.app, d[i]);
}

ZeDisLand* ZeWavesGetRing() { return g.ring; }

int ZeWavesCreateSceneData() {
  // The water is built at the world's post-load; without camera 50 or its rings it is not.
  if (!VxWavesGetSurface()) {
    VxErrorReport("Waves: the water was not built");
    return 0;
  }
  // Must come before the ring is made, because fullDistance is its radius. The old ring is
  // destroyed first, so a repeated call does not leak it.
  ZeWavesReadAppParams();
  ZeDisLandDestroy(&g.ring);
  g.ring = ZeDisLandCreate(zeWAVES_RING_DIRECTIONS, g.app.fullDistance);
  if (!ZeWeatherStep("ZeDisLandCreate()", g.ring ? 1 : 0)) return 0;
  if ((g.flags[zeWAVES_LAND_LINES] || g.flags[zeWAVES_FOAM]) &&
      !ZeWeatherStep("ZeLandWavesBuild()", ZeLandWavesBuild(ZeWavesGetWaterLevel())))
    return 0;
  return 1;
}

int ZeWavesDestroySceneData() {
  if (g.opened && (g.flags[zeWAVES_LAND_LINES] || g.flags[zeWAVES_FOAM])) {
    ZeLandWavesFree();
    ZeWeatherStep("ZeLandWavesFree()", 1);
  }
  if (g.ring) ZeWeatherStep("ZeDisLandDestroy()", 1);
  ZeDisLandDestroy(&g.ring);
  return 1;
}

float ZeWavesGetWaterLevel() {
  const VxWavesSurface* s = VxWavesGetSurface();
  return s ? s->baseLevel : 0.0f;
}
