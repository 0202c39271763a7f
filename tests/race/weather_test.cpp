// The course's weather and water over the course engine: the switches against the detail
// presets, the fog settings from course to course, the distant-land ring and the land
// factors, the water scene's steps and modifiers in order, the reflections' colours, the
// waterfalls under the pause, and the environment mapping of boat meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/vxskeleton.h"
#include "engine/toolkits/water/vxwaves.h"
#include "game/race/course/zeenvsphere.h"
#include "game/race/course/zefog.h"
#include "game/race/course/zelandpoly.h"
#include "game/race/course/zesplinevolume.h"
#include "game/race/course/zewfall.h"
#include "game/race/water/zewater.h"
#include "game/race/water/zeweather.h"
#include "game/race/water/zewlnd.h"
#include "game/shell/zegame.h"
#include "game/shell/zesetup.h"
#include "tests/game/course_effects.h"
#include "tests/game/course_fixture.h"
#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/geomwriter.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/weatherwriters.h"
#include "engine/core/vxtimer.h"
#include "engine/toolkits/effects/vxsky.h"

namespace {

std::vector<std::string> gSteps;
void Watch(const char* step, int result) {
  gSteps.push_back(std::string(step) + (result ? "" : " failed"));
}

class Weather : public GameFolder {
 protected:
  void SetUp() override {
    GameFolder::SetUp();
    ASSERT_TRUE(coursefx::Open());
    ZeDisplaySetDetailLevel(2);
    gSteps.clear();
    ZeWeatherSetWatch(Watch);
  }
  void CloseToolkits() override {
    ZeWeatherSetWatch(nullptr);
    ZeWavesDestroySceneData();
    ZeWeatherEffectsClose();
    VxObjectDestroyAll();
    for (VxClump*& c : clumps_)
      if (c) VxClumpDestroy(&c);
    VxTableListDestroyAll();
    coursefx::Close();
    GameFolder::CloseToolkits();
  }
  // A course table of the rows given (key, cells...), registered as the loader does.
  void Course(const std::vector<std::vector<std::string>>& rows, const std::string& name = "course.csv") {
    // Every row as wide as the widest, as the course tables are.
    size_t width = 0;
    for (const auto& r : rows) width = r.size() > width ? r.size() : width;
    datakit::CsvWriter csv;
    for (auto r : rows) {
      r.resize(width);
      csv.Row(r);
    }
    LoadTable(name, csv.Text());
  }
  // Camera object 50, whose render list draws the water, and the water's texture.
  VxCameraObject* Camera50() {
    Put("seachrom.bmp", datakit::WaterBmp(64));
    VxCameraObject* c = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
    if (c) c->id = 50;
    return c;
  }
  // A landscape for the land-wave lines (flat ground above the water: no line).
  void Land() {
    Put("land.ob", datakit::CourseWorldFile({}));
    ASSERT_EQ(VxSkeletonLoadWorld("land.ob", 0), 1);
  }
  // The world's post-load of the waves object, as the world load gives it.
  static uint32_t PostLoad() {
    uint32_t word = 1;
    VxObject* waves = ZeWavesSceneGetObject();
    return waves ? VxObjectSend(waves, vxOBJMSG_POST_LOAD, 0, reinterpret_cast<uintptr_t>(&word))
                 : 99;
  }
  static uint32_t FreeModifierSlots() {
    uint32_t n = 0;
    while (VxWavesAddModifier("probe", [](VxWavesSurface*, uint32_t, void*, void*) -> uint32_t {
      return 1;
    }, 9))
      ++n;
    return n;
  }

  std::vector<VxClump*> clumps_;
};

// Only "Yes" turns a switch on, and each detail level leaves on what its preset allows.
TEST_F(Weather, SwitchesAreYesOnlyAndTheDetailLevelsClearThem) {
  const char* keys[7] = {"Fog", "Lens flare", "Environment", "Big waves", "Waves foam", "Reflections", "Sky"};
  std::vector<std::vector<std::string>> rows;
  for (const char* k : keys) rows.push_back({k, "Yes"});
  Course(rows);
  struct Level {
    uint32_t level;
    uint32_t on[7];
  } levels[] = {
      {0, {1, 0, 0, 1, 0, 0, 0}},
      {1, {1, 1, 1, 1, 0, 0, 1}},
      {2, {1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Level& l : levels) {
    ASSERT_EQ(ZeDisplaySetDetailLevel(l.level), 1);
    ZeWeatherEffectsReadSwitches();
    for (uint32_t s = 0; s < 7; ++s)
      EXPECT_EQ(ZeWeatherEffectsGetSwitch(s), l.on[s]) << "level " << l.level << ", " << keys[s];
  }
  VxTableListDestroyAll();
  ZeDisplaySetDetailLevel(2);
  Course({{"Fog", "yes"}, {"Lens flare", "YES"}, {"Environment", ""}, {"Big waves", "Yes "},
          {"Waves foam", "No"}, {"Sky"}});
  ZeWeatherEffectsReadSwitches();
  for (uint32_t s = 0; s < 7; ++s) EXPECT_EQ(ZeWeatherEffectsGetSwitch(s), 0u) << keys[s];
}

// The course fog: the colour and the range from the tables; a first course without a range
// takes 500 to 1000 with a report, a later one keeps the range before it.
TEST_F(Weather, FogSettingsFromCourseToCourse) {
  Course({{"Fog Color", "255", "128", "0"}});
  ASSERT_EQ(ZeFogLoad(), 1);
  const ZeFogParams* fog = ZeFogGetParams();
  EXPECT_EQ(fog->mode, 3u);
  EXPECT_EQ(fog->colour, 0xFFFF8000u);
  EXPECT_EQ(fog->start, 500.0f);
  EXPECT_EQ(fog->end, 1000.0f);
  EXPECT_TRUE(Logged("Fog Range missing: 500 to 1000 used"));
  EXPECT_EQ(ZeFogIsOpen(), 1u);
  EXPECT_EQ(ZeFogClose(), 1);
  EXPECT_EQ(ZeFogIsOpen(), 0u);
  EXPECT_EQ(fog->end, 1000.0f) << "the close keeps the values";

  VxTableListDestroyAll();
  Course({{"Fog Range", "300", "1500"}});
  ASSERT_EQ(ZeFogLoad(), 1);
  EXPECT_EQ(fog->colour, 0xFFFF8000u) << "no colour row: the last course's";
  EXPECT_EQ(fog->start, 300.0f);
  EXPECT_EQ(fog->end, 1500.0f);
  VxTableListDestroyAll();
  Course({{"Fog", "Yes"}});
  ASSERT_EQ(ZeFogLoad(), 1);
  EXPECT_EQ(fog->start, 300.0f);
  EXPECT_EQ(fog->end, 1500.0f);
  // An end not beyond its start is no range either.
  VxTableListDestroyAll();
  Course({{"Fog Range", "800", "800"}});
  ASSERT_EQ(ZeFogLoad(), 1);
  EXPECT_EQ(fog->start, 500.0f);
  EXPECT_EQ(fog->end, 1000.0f);
}

// The ring answers its radius in all directions, from +z round to +x; the land factor rises
// from the minimum near land to 1 at the full distance; without a ring the factors stay.
TEST_F(Weather, TheLandRingAndTheLandFactors) {
  ZeDisLand* ring = ZeDisLandCreate(128, 300.0f);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->tag, zeDISLAND_TAG);
  const VxVector at{123.0f, -0.5f, -45.0f};
  const float* d = ZeDisLandCompute(&at, ring);
  ASSERT_NE(d, nullptr);
  for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(d[i], 300.0f) << i;
  EXPECT_EQ(ring->centre.x, 123.0f);
  EXPECT_NEAR(ring->directions[0].x, 0.0f, 1e-4f);
  EXPECT_NEAR(ring->directions[0].z, 300.0f, 1e-4f);
  EXPECT_NEAR(ring->directions[32].x, 300.0f, 1e-3f);
  EXPECT_NEAR(ring->directions[32].z, 0.0f, 1e-3f);
  ZeDisLandDestroy(&ring);
  EXPECT_EQ(ring, nullptr);
  EXPECT_EQ(ZeDisLandCompute(&at, nullptr), nullptr);
  EXPECT_EQ(ZeDisLandCreate(0, 300.0f), nullptr);
  EXPECT_EQ(ZeDisLandCreate(128, NAN), nullptr);

  const ZeAppWavesParams defaults{0.2f, 40.0f, 300.0f};
  for (const auto& [distance, factor] : {std::pair{0.0f, 0.2f}, {40.0f, 0.2f}, {170.0f, 0.6f}, {300.0f, 1.0f}})
    EXPECT_NEAR(ZeWavesLandFactor(&defaults, distance), factor, 1e-6f) << distance;
  // No ring (the scene data not built): the library's factors stay at 1.
  std::vector<float> factors(128, 1.0f);
  ZeWavesLandFactors(factors.data(), 7);
  for (float f : factors) ASSERT_EQ(f, 1.0f);
}

// "App waves parameters": the three rows after the section; a missing section keeps what is
// held, values the land factor cannot take are reported and the defaults used.
TEST_F(Weather, AppWavesParametersAreReadAndHeldToWhatTheFactorTakes) {
  struct Case {
    const char* what;
    const char *a, *b, *c;
    ZeAppWavesParams expected;
    bool reported;
  } cases[] = {
      {"read", "0.5", "10", "100", {0.5f, 10.0f, 100.0f}, false},
      {"first at 1", "1", "40", "300", {0.2f, 40.0f, 300.0f}, true},
      {"second at third", "0.2", "300", "300", {0.2f, 40.0f, 300.0f}, true},
      {"second above third", "0.2", "400", "300", {0.2f, 40.0f, 300.0f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    VxTableListDestroyAll();
    Course({{"App waves parameters"}, {"factor", c.a}, {"near", c.b}, {"full", c.c}});
    ZeWavesReadAppParams();
    const ZeAppWavesParams* p = ZeWavesGetAppParams();
    EXPECT_EQ(p->nearFactor, c.expected.nearFactor);
    EXPECT_EQ(p->nearDistance, c.expected.nearDistance);
    EXPECT_EQ(p->fullDistance, c.expected.fullDistance);
    EXPECT_EQ(Logged("App waves parameters"), c.reported);
  }
  VxTableListDestroyAll();
  Course({{"App waves parameters"}, {"factor", "0.5"}, {"near", "10"}, {"full", "100"}});
  ZeWavesReadAppParams();
  VxTableListDestroyAll();
  Course({{"Fog", "Yes"}});
  ZeWavesReadAppParams();
  EXPECT_EQ(ZeWavesGetAppParams()->fullDistance, 100.0f) << "no section: the values held";
}

// The steps of a course's weather in order, the water modifiers it registers, and the line
// set built only with big waves or foam.
TEST_F(Weather, TheOpensClosesAndModifiersGoInTheirOrder) {
  Land();
  ASSERT_NE(Camera50(), nullptr);
  struct Case {
    const char* what;
    const char* bigWaves;
    const char* foam;
    std::vector<std::string> open;  // after the fog and the environment switch
    uint32_t modifiers;
    bool lineSet;
  } cases[] = {
      {"big waves and foam", "Yes", "Yes",
       {"VxWavesCourseOpen()", "VxWavesCreate()", "ZeBigWavesOpen()", "ZeWavesFoamOpen()",
        "ZeWavesLoweringOpen()", "ZeWavesSceneOpen()"},
       3, true},
      {"big waves without foam", "Yes", "No",
       {"VxWavesCourseOpen()", "VxWavesCreate()", "ZeBigWavesOpen()", "ZeWavesLoweringOpen()",
        "ZeWavesSceneOpen()"},
       2, true},
      {"neither", "No", "No",
       {"VxWavesCourseOpen()", "VxWavesCreate()", "ZeWavesLoweringOpen()", "ZeWavesSceneOpen()"},
       1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VxTableListDestroyAll();
    Course({{"Fog Range", "10", "900"}, {"Big waves", c.bigWaves}, {"Waves foam", c.foam},
            {"App waves parameters"}, {"factor", "0.2"}, {"near", "40"}, {"full", "250"}});
    gSteps.clear();
    ASSERT_EQ(ZeWeatherEffectsOpen(), 1);
    std::vector<std::string> open = {"ZeFogLoad()", "ZeEnvSphereEnable()"};
    open.insert(open.end(), c.open.begin(), c.open.end());
    EXPECT_EQ(gSteps, open);
    EXPECT_EQ(PostLoad(), 0u) << "the water builds at the world's post-load";
    ASSERT_NE(VxWavesGetSurface(), nullptr);
    gSteps.clear();
    ASSERT_EQ(ZeWavesCreateSceneData(), 1);
    ASSERT_EQ(ZeWeatherEffectsInitialize(), 1);
    std::vector<std::string> data = {"ZeDisLandCreate()"};
    if (c.lineSet) data.push_back("ZeLandWavesBuild()");
    EXPECT_EQ(gSteps, data);
    EXPECT_EQ(ZeLandWavesGetLineSet()->built, c.lineSet ? 1u : 0u);
    ASSERT_NE(ZeWavesGetRing(), nullptr);
    EXPECT_EQ(ZeWavesGetRing()->radius, 250.0f) << "the third parameter";
    EXPECT_EQ(FreeModifierSlots(), vxWAVES_MAX_MODIFIERS - c.modifiers);
    gSteps.clear();
    ASSERT_EQ(ZeWavesDestroySceneData(), 1);
    ASSERT_EQ(ZeWeatherEffectsClose(), 1);
    std::vector<std::string> close;
    if (c.lineSet) close.push_back("ZeLandWavesFree()");
    close.push_back("ZeDisLandDestroy()");
    close.push_back("ZeFogClose()");
    if (std::string(c.foam) == "Yes") close.push_back("ZeWavesFoamClose()");
    for (const char* s : {"VxObjectDestroy(waves)", "VxWavesCourseClose()", "ZeWavesSceneClose()"})
      close.push_back(s);
    EXPECT_EQ(gSteps, close);
    EXPECT_EQ(VxWavesGetSurface(), nullptr);
    EXPECT_EQ(ZeWavesGetRing(), nullptr);
    EXPECT_EQ(ZeLandWavesGetLineSet()->built, 0u);
  }
}

// Without camera 50 the water is not built: the scene data fails with its message and the
// unload gives everything back.
TEST_F(Weather, TheWaterFailsCleanlyWithoutItsCamera) {
  Course({{"Fog Range", "10", "900"}, {"Big waves", "Yes"}});
  Put("seachrom.bmp", datakit::WaterBmp(64));
  // Once with everything made, so that pools grown for good are in the count.
  Land();
  ASSERT_NE(Camera50(), nullptr);
  ASSERT_EQ(ZeWeatherEffectsOpen(), 1);
  ASSERT_EQ(PostLoad(), 0u);
  ASSERT_EQ(ZeWavesCreateSceneData(), 1);
  ZeWavesDestroySceneData();
  ZeWeatherEffectsClose();
  VxObjectDestroyAll();
  if (VxCameraObject* c = VxCameraObjectFind(50)) VxObjectDestroy(&c->header);
  const uint32_t units = VxMemGetUnitCount();
  ASSERT_EQ(ZeWeatherEffectsOpen(), 1);
  EXPECT_EQ(PostLoad(), 2u);
  EXPECT_EQ(VxWavesGetSurface(), nullptr);
  EXPECT_EQ(ZeWavesCreateSceneData(), 0);
  EXPECT_TRUE(Logged("Waves: the water was not built"));
  ZeWavesDestroySceneData();
  ZeWeatherEffectsClose();
  EXPECT_EQ(VxObjectGetCount(), 0u);
  EXPECT_EQ(VxMemGetUnitCount(), units);
}

// The reflection colours from their rows, opaque black without them; a course without its
// reflected scene has no reflections.
TEST_F(Weather, ReflectionColoursAndTheReflectedScene) {
  Course({{"Reflections BackColor", "40", "60", "90"}, {"Reflections Color", "255", "0", "7"}});
  EXPECT_EQ(ZeReflectionsReadColour("Reflections BackColor"), 0xFF283C5Au);
  EXPECT_EQ(ZeReflectionsReadColour("Reflections Color"), 0xFFFF0007u);
  VxTableListDestroyAll();
  Course({{"Fog", "Yes"}});
  EXPECT_EQ(ZeReflectionsReadColour("Reflections BackColor"), 0xFF000000u);
  ZeCourseDescriptionSetName("NOWHERE");
  EXPECT_EQ(ZeReflectionsOpen(), 0);
}

// Waterfalls stand still under the pause menu and run again after it.
TEST_F(Weather, WaterfallsFreezeOnPauseAndRunOnResume) {
  VxObject* fall = VxObjectCreate(ZeWFallGetType(), 0, 0);
  ASSERT_NE(fall, nullptr);
  ASSERT_TRUE(VxObjectIsOfType(fall, VxWFallGetType()));
  auto* w = reinterpret_cast<VxWFall*>(fall);
  EXPECT_EQ(w->frozen, 0u);
  VxObjectSend(fall, zeMSG_PAUSE, 0, 0);
  EXPECT_EQ(w->frozen, 1u);
  VxObjectSend(fall, zeMSG_RESUME, 0, 0);
  EXPECT_EQ(w->frozen, 0u);
}

// ---- environment mapping ----

// Three meshes in one frame: channel 1, channels 0 and 2 (2 wins), and an untagged one; and a
// second frame of the eight points of a sphere of radius 2 with outward normals.
datakit::ClumpFileData EnvClumpFile() {
  datakit::ClumpFileData f;
  f.features.push_back(datakit::LightFeature());
  for (const char* m : {"paint (CH[1])", "chrome (CH[0]) (CH[2])", "plain"})
    f.materials.push_back(datakit::LitMaterial(m, {}));
  datakit::FrameChunkData root;
  root.name = "boat";
  datakit::FrameChunkData hull;
  hull.kind = 2;
  hull.name = "hull";
  datakit::GeometryChunkData g = datakit::OneMeshGeometry(datakit::CubeMesh("paint (CH[1])"));
  g.meshes.push_back(datakit::CubeMesh("chrome (CH[0]) (CH[2])"));
  g.meshes.push_back(datakit::CubeMesh("plain"));
  hull.kindData = datakit::GeometryKindData(g);
  root.children.push_back(hull);
  datakit::ClumpEntryData e;
  e.root = root;
  f.clumps.push_back(e);
  return f;
}

class EnvSphere : public Weather {
 protected:
  void SetUp() override {
    Weather::SetUp();
    for (int c = 0; c < 3; ++c)
      Put("ENV" + std::to_string(c) + ".bmp", datakit::CheckerBmp(16, 2, 0x101010u * (c + 1), 0xFFFFFF));
    Put("env.ob", datakit::ClumpFile(EnvClumpFile()));
    clump_ = VxClumpLoad(EnginePath("env.ob").c_str());
    ASSERT_NE(clump_, nullptr);
    clumps_.push_back(clump_);
    VxFrame* hull = clump_->root->firstChild;
    ASSERT_NE(hull, nullptr);
    geometry_ = reinterpret_cast<VxGeometryFrame*>(hull)->geometry;
    ASSERT_NE(geometry_, nullptr);
    ASSERT_EQ(geometry_->meshCount, 3u);
  }
  void CloseToolkits() override {
    ZeEnvSphereDestroy(&block_);
    Weather::CloseToolkits();
  }
  static std::string TextureName(const VxTexture* t) {
    char name[vxPATH_MAX] = {};
    if (t) VxTextureGetName(t, name);
    return name;
  }
  VxClump* clump_ = nullptr;
  VxGeometry* geometry_ = nullptr;
  ZeEnvSphereBlock block_{};
};

TEST_F(EnvSphere, TaggedMeshesTakeTheirChannelsTextureOnASecondLayer) {
  ZeEnvSphereEnable(1);
  ASSERT_EQ(ZeEnvSphereCreate(&block_, clump_), 1);
  EXPECT_EQ(block_.meshCount, 2u);
  struct Expect {
    uint32_t channels;
    const char* texture;  // on slot 1, "" for none
  } expect[3] = {{2, "ENV1"}, {2, "ENV2"}, {1, ""}};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const VxMesh& m = geometry_->meshes[i];
    EXPECT_EQ(m.texChannelCount, expect[i].channels);
    const std::string name = TextureName(m.material->textures[1]);
    EXPECT_NE(name.find(expect[i].texture), std::string::npos) << name;
    if (!*expect[i].texture) EXPECT_EQ(m.material->textures[1], nullptr);
    else EXPECT_EQ(m.material->slots[1].mode[0], zeENVSPHERE_TEXTURE_MODE);
  }
  EXPECT_GT(block_.radius, 0.0f);
  EXPECT_EQ(block_.radiusSquared, block_.radius * block_.radius);
}

TEST_F(EnvSphere, AnEnvironmentSwitchNotOnEditsNoMesh) {
  ZeEnvSphereEnable(0);
  ASSERT_EQ(ZeEnvSphereCreate(&block_, clump_), 1);
  EXPECT_EQ(block_.meshCount, 0u);
  for (const VxTexture* t : block_.textures) EXPECT_EQ(t, nullptr);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(geometry_->meshes[i].texChannelCount, 1u);
    EXPECT_EQ(geometry_->meshes[i].material->textures[1], nullptr);
  }
}

// Points of a sphere with outward normals meet the mapping sphere straight out: their
// coordinates follow from where they point. A vertex without a normal keeps its coordinates;
// one outside the sphere looking past it still gets coordinates in range.
TEST_F(EnvSphere, ProjectionOntoTheSphere) {
  const float r = 2.0f, big = r + 0.01f;
  struct Case {
    VxVector p, n;
    float u, v;
  } cases[] = {
      {{r, 0, 0}, {1, 0, 0}, 0.0f, 0.5f},
      {{-r, 0, 0}, {-1, 0, 0}, 1.0f, 0.5f},
      {{0, r, 0}, {0, 1, 0}, 0.5f, 0.5f - 0.4999f * r / big},
      {{0, -r, 0}, {0, -2, 0}, 0.5f, 0.5f + 0.4999f * r / big},  // not a unit normal
      {{0, 0, r}, {0, 0, 1}, 0.5f, 0.5f},
      {{0.5f, 0, 0}, {1, 0, 0}, 0.0f, 0.5f},  // inside: forward to the sphere
  };
  for (const Case& c : cases) {
    float u = -1, v = -1;
    ASSERT_EQ(ZeEnvSphereProject(c.p, c.n, r, &u, &v), 1);
    EXPECT_NEAR(u, c.u, 0.05f) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_NEAR(v, c.v, 1e-3f) << c.p.x << " " << c.p.y << " " << c.p.z;
  }
  float u = 7, v = 8;
  EXPECT_EQ(ZeEnvSphereProject({1, 1, 1}, {0, 0, 0}, r, &u, &v), 0);
  EXPECT_EQ(u, 7.0f);
  EXPECT_EQ(v, 8.0f);
  ASSERT_EQ(ZeEnvSphereProject({0, 0, 10}, {1, 0, 0}, r, &u, &v), 1);
  EXPECT_TRUE(std::isfinite(u) && std::isfinite(v));
  EXPECT_GE(u, 0.0f);
  EXPECT_LE(u, 1.0f);
}

TEST_F(EnvSphere, TheRenderRewritesTheSecondCoordinatesOfTaggedMeshesOnly) {
  ZeEnvSphereEnable(1);
  ASSERT_EQ(ZeEnvSphereCreate(&block_, clump_), 1);
  VxFrame* camera = Camera({0, 0, -20});
  ASSERT_NE(camera, nullptr);
  const VxMesh& tagged = geometry_->meshes[0];
  for (uint32_t k = 0; k < tagged.vertexCount; ++k) tagged.texChannels[1][k] = {-5, -5};
  ZeEnvSphereRender(&block_, clump_, camera);
  for (uint32_t k = 0; k < tagged.vertexCount; ++k) {
    const VxTexCoord t = tagged.texChannels[1][k];
    EXPECT_GE(t.u, 0.0f);
    EXPECT_LE(t.u, 1.0f);
    EXPECT_GE(t.v, 0.0f);
    EXPECT_LE(t.v, 1.0f);
  }
  EXPECT_EQ(geometry_->meshes[2].texChannelCount, 1u);
  // Without a camera nothing is rewritten.
  for (uint32_t k = 0; k < tagged.vertexCount; ++k) tagged.texChannels[1][k] = {-5, -5};
  ZeEnvSphereRender(&block_, clump_, nullptr);
  EXPECT_EQ(tagged.texChannels[1][0].u, -5.0f);
}

}  // namespace

namespace {

// The sky stops and goes on with the race only when the course's switch turned it on: the
// paused time does not count in its drift.
TEST_F(Weather, TheSkyPausesWithTheRaceOnlyWhenItsSwitchIsOn) {
  ASSERT_NE(Camera50(), nullptr);
  Put("demosky.bmp", datakit::CheckerBmp(16, 2, 0x4080C0, 0x6090D0));
  LoadTable("sky.csv", datakit::DemoSkyCsv());
  for (const char* sky : {"No", "Yes"}) {
    SCOPED_TRACE(sky);
    Course({{"Sky", sky}, {"Fog Range", "10", "900"}}, std::string("course") + sky + ".csv");
    ZeWeatherEffectsReadSwitches();
    ASSERT_EQ(VxSkySinCreate(50, 0, 0), 1);
    VxSkySinObject* current = VxSkySinGetCurrent();
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(VxTimerSetTime(1000), 1);
    const uint32_t before = current->stepTime;
    ZeWeatherEffectsPause();
    ASSERT_EQ(VxTimerSetTime(1500), 1);
    ZeWeatherEffectsResume();
    EXPECT_EQ(current->stepTime - before, std::string(sky) == "Yes" ? 500u : 0u);
  }
}

}  // namespace
