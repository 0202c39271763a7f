// The course loader over the whole headless engine (the built-in driver on the offscreen
// display, the runtime skeleton, the game's shell modules) and the demo data folder: the
// search folders and the table rule, pictures on the driver's layers, the loading bar's
// profile (recorded, replayed, damaged, in a folder that takes no file), failing steps and
// files, the unload, and what the screen shows while the load runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/vxcommon.h"
#include "engine/core/vxrandom.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxhld.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxtimer.h"
#include "engine/driver/vxd3ddriver.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vximage.h"
#include "engine/graphics/vxpicture.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/vxskeleton.h"
#include "engine/toolkits/effects/vxscreenshot.h"
#include "engine/toolkits/paths/vxflyobj.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "engine/toolkits/text/vx25dfont.h"
#include "engine/toolkits/text/vx3dtext.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/camera/zecamera.h"
#include "game/race/bots/cabra.h"
#include "game/race/bots/cabotparams.h"
#include "game/race/bots/card.h"
#include "game/race/bots/zecompbt.h"
#include "game/race/cockpit/zerndutl.h"
#include "game/race/camera/zegamecamera.h"
#include "game/race/cockpit/zearrow.h"
#include "game/race/cockpit/ze3dtext.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/race/cockpit/zefaulttx.h"
#include "game/race/cockpit/zegatesn.h"
#include "game/race/cockpit/zegmcpt.h"
#include "game/race/cockpit/zeminimap.h"
#include "engine/graphics/vxspline.h"
#include "game/shell/zecourse.h"
#include "game/shell/zecover.h"
#include "game/shell/zegame.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zeingmmn.h"
#include "game/shell/zeinput.h"
#include "game/shell/zeload.h"
#include "game/shell/zemenu.h"
#include "game/shell/zepicture.h"
#include "game/shell/zesetup.h"
#include "game/shell/zetime.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"
#include "engine/graphics/vxcamera.h"
#include "engine/toolkits/effects/vxsky.h"
#include "engine/toolkits/water/vxreflect.h"
#include "engine/toolkits/water/vxsw16.h"
#include "game/race/course/zefog.h"
#include "game/race/course/zesplinevolume.h"
#include "engine/runtime/world/vxheightmap.h"
#include "game/race/water/zebtold.h"
#include "game/race/water/zespray.h"
#include "game/race/water/zewater.h"
#include "game/race/water/zewbig.h"
#include "game/race/water/zewfoam.h"
#include "game/race/water/zewlnd.h"
#include "game/race/water/zeweather.h"
#include <algorithm>
#include "tests/game/course_effects.h"
#include "tests/support/tempfolder.h"
#include "tools/datakit/csvwriter.h"
#include "tools/datakit/racewriters.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/levelwriters.h"
#include "tools/datakit/loadwriters.h"
#include "tools/datakit/racewriters.h"
#include "tools/datakit/rosterwriters.h"

namespace {

// Every read of the clock moves it on, so that each step of the bar has its own time.
uint32_t gMs = 0;
uint32_t gTick = 7;
uint32_t TestClock(void*) { return gMs += gTick; }

// The runner of a test: notes the labels, fails the one named, and lets a hook look first.
struct Watch {
  std::vector<std::string> labels;
  std::string fail;
  std::string skip;  // answers 1 without running
  std::function<void(const std::string&)> before;
} gWatch;
int Watching(const char* label, int (*call)(), int, void*) {
  gWatch.labels.push_back(label);
  if (gWatch.before) gWatch.before(label);
  if (gWatch.fail == label) return 0;
  if (gWatch.skip == label) return 1;
  return call();
}

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"BRX2_HOME", "XDG_DATA_HOME"}) {
      const char* was = std::getenv(v);
      saved_.push_back({v, was ? std::string(was) : std::string(), was != nullptr});
    }
    unsetenv("BRX2_HOME");
    dir_ = MakeTempFolder("zeload");
    ASSERT_FALSE(dir_.empty());
    setenv("XDG_DATA_HOME", (dir_ + "/xdg").c_str(), 1);
    ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
    plat::PathCacheClear();
    plat::SetGameFolder(plat::SystemToEnginePath(dir_) + "\\");
    gMs = 1000;
    plat::ClockSetSource(TestClock, nullptr);
    ASSERT_EQ(VxCommonOpen(nullptr), 1);
    VxDriverManagerClearStaticDrivers();
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(VxD3dDriverFillDesc), 1);
    // The reflections' off-screen driver, as the game registers it.
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(VxSw16DriverFillDesc), 1);
    ASSERT_EQ(VxGraphicsSystemOpen(nullptr), 1);
    ASSERT_TRUE(StartDevice(640, 480));
    ASSERT_EQ(VxSkeletonSystemOpen(&desc_, 0), 1);
    ASSERT_EQ(ZeInputSystemOpen(), 1);
    ASSERT_EQ(ZeInGmMenuSystemOpen(), 1);
    ASSERT_EQ(VxTimerOpen(), 1);
    ASSERT_EQ(ZeTimeSystemOpen(), 1);
    ASSERT_EQ(VxWayPointSystemOpen(), 1);
    ASSERT_EQ(VxFlyObjectSystemOpen(), 1);
    ASSERT_EQ(ZeGCDirSystemOpen(), 1);
    ASSERT_EQ(ZeGameControlObjectSystemOpen(), 1);
    // The cockpit and its texts, as the game's component table opens them.
    ASSERT_EQ(Vx25TextSystemOpen(zeRENDERPRIORITY_COCKPIT), 1);
    ASSERT_EQ(ZeCockpitSystemOpen(), 1);
    ASSERT_EQ(ZeGmCptSystemOpen(), 1);
    ASSERT_EQ(Vx3DTextSystemStart(), 1);
    ASSERT_EQ(Ze3DTextSystemOpen(), 1);
    ASSERT_EQ(ZeCourseDescriptionSystemOpen(), 1);
    ASSERT_EQ(ZeCharacterDescriptionSystemOpen(), 1);
    // The race's classes: the camera, the boat and its parts, the roster's boats.
    ASSERT_EQ(ZeCameraSystemOpen(), 1);
    ASSERT_EQ(ZeBoatObjectSystemOpen(), 1);
    ASSERT_EQ(ZeEngineRotationSystemOpen(), 1);
    ASSERT_EQ(ZeRiderAnimSystemOpen(), 1);
    ASSERT_EQ(ZeChVarSystemOpen(), 1);
    ASSERT_EQ(ZePlayerSystemOpen(), 1);
    ASSERT_TRUE(coursefx::Open());
    ZeDisplaySetSettings("", "", 640, 480, 16);
    ZeGameSetMode(GAMEMODE_TIMETRIAL);
    ZeGameSetDifficulty(zeDIFFICULTY_NEWCOMER);
    Select("pacific", false);
    gWatch = Watch{};
    ZeCourseSetStepRunner(Watching, nullptr);
    ZeGameStateReset();
    plat::LogCaptureBegin();
  }
  void TearDown() override {
    gWatch = Watch{};  // its hook may see the test's own locals
    ZeCourseUnload();
    ZeCourseSetStepRunner(nullptr, nullptr);
    coursefx::Close();
    ZePlayerSystemClose();
    ZeChVarSystemClose();
    ZeRiderAnimSystemClose();
    ZeEngineRotationSystemClose();
    ZeBoatObjectSystemClose();
    ZeCameraSystemClose();
    ZeCharacterDescriptionSystemClose();
    ZeCourseDescriptionSystemClose();
    ZeGmCptSystemClose();
    ZeCockpitSystemClose();
    Ze3DTextSystemClose();
    Vx3DTextSystemStop();
    Vx25TextSystemClose();
    ZeGameControlObjectSystemClose();
    ZeGCDirSystemClose();
    VxFlyObjectSystemClose();
    VxWayPointSystemClose();
    ZeTimeSystemClose();
    VxTimerSetCallback(nullptr);
    VxTimerClose();
    ZeInGmMenuSystemClose();
    ZeInputSystemClose();
    VxSkeletonSystemClose();
    VxDriverManagerStopDevice();
    VxGraphicsSystemClose();
    VxDriverManagerClearStaticDrivers();
    if (HasFailure())
      for (const auto& m : plat::LogCaptured()) std::printf("log: %s\n", m.c_str());
    plat::LogCaptureEnd();
    VxCommonClose();
    ZeGameStateReset();
    plat::ClockSetSource(nullptr, nullptr);
    plat::SetGameFolder("");
    for (const auto& s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
    EXPECT_TRUE(RemoveTempFolder(dir_));
  }

  static bool StartDevice(uint32_t width, uint32_t height) {
    VxDeviceRequirements req{};
    int32_t d = -1, v = -1;
    if (!VxDriverManagerFindDevice(&req, &d, &v)) return false;
    VxStartMode mode{};
    mode.flags = vxSTARTMODE_PRESENT_FLAGS | vxSTARTMODE_WINDOW | vxSTARTMODE_DEPTH |
                 vxSTARTMODE_WIDTH | vxSTARTMODE_HEIGHT;
    mode.window = 1;
    mode.bitsPerPixel = 16;
    mode.width = width;
    mode.height = height;
    return VxDriverManagerActivateDevice(d, v, &mode) == 1;
  }

  void Select(const std::string& course, bool reverse) {
    const std::string program = plat::GameFolder();
    std::string upper;
    for (char c : course) upper += char(std::toupper(static_cast<unsigned char>(c)));
    ZeCourseDescriptionSetName(upper.c_str());
    ZeCourseDescriptionSetFolder((program + "DATA\\LEVELS\\" + course).c_str());
    ZeCourseDescriptionSetReverse(reverse);
    ZeCharacterDescriptionSetName("nessa");
    ZeCharacterDescriptionSetFolder((program + "DATA\\CHARACTR\\nessa").c_str());
  }
  // A system path under the demo's "pacific" course.
  std::string Course(const std::string& sub) const { return dir_ + "/DATA/LEVELS/pacific/" + sub; }
  std::string Profile() const { return Course("STRAIGHT/COM/PROGRESS.BIN"); }

  static std::vector<uint8_t> Read(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
  }
  static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(datakit::WriteFileBytes(path, bytes)) << path;
    plat::PathCacheClear();
  }
  static std::vector<uint8_t> Floats(const std::vector<float>& values) {
    std::vector<uint8_t> out;
    for (float v : values) {
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      for (int k = 0; k < 4; ++k) out.push_back(uint8_t(bits >> (8 * k)));
    }
    return out;
  }
  static bool Logged(const std::string& text) {
    for (const auto& m : plat::LogCaptured())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  // The demo's course table with one section's key renamed (so the section is missing).
  static std::vector<uint8_t> Renamed(const std::string& section) {
    std::string csv = datakit::RaceCourseCsv(2);
    const size_t at = csv.find(section);
    if (at != std::string::npos) csv.replace(at, section.size(), "Unknown section");
    return std::vector<uint8_t>(csv.begin(), csv.end());
  }
  static const char* Text(const ZeCockpitElement* e) {
    return e ? reinterpret_cast<const ZeCptText*>(e)->text : "(none)";
  }
  static std::string Written(ZeCockpitElement* e) {
    if (!e || !e->callback) return "(no callback)";
    e->callback(e, 0);
    return Text(e);
  }
  // A spline frame of the name through the points (the newest of its name is the one found).
  static VxFrame* Spline(const char* name, const std::vector<VxVector>& points) {
    VxSplineData* d = VxSplineDataCreate(uint32_t(points.size()), 1, 0);
    if (!d) return nullptr;
    for (size_t i = 0; i < points.size(); ++i) d->given[i] = points[i];
    VxSplineBuildControlPoints(d);
    VxFrame* f = VxFrameCreate(vxFRAME_KIND_SPLINE, nullptr, nullptr);
    if (f) {
      VxFrameSendMessage(f, vxFRAMEMSG_SET_DATA, d, nullptr);
      VxFrameSetName(f, name);
      VxFrameInvalidate(f);
    }
    VxSplineDataRelease(&d);
    return f;
  }
  static bool Ran(const std::string& label) {
    for (const auto& l : gWatch.labels)
      if (l == label) return true;
    return false;
  }

  // The screen as 0xRRGGBB values.
  static std::vector<uint32_t> Screen(uint32_t* width, uint32_t* height) {
    VxHLDriver* d = VxDriverManagerGetCurrentDriver();
    uint32_t size[2] = {0, 0};
    d->table->GetState(d->context, vxDRVSTATE_SCREEN_SIZE, size, nullptr);
    VxPixelFormat f{};
    d->table->GetState(d->context, vxDRVSTATE_SURFACE_DESC, &f, nullptr);
    const uint32_t bpp = VxPixelFormatBytesPerPixel(&f);
    std::vector<uint8_t> raw(size_t(size[0]) * size[1] * bpp);
    VxScreenCopyDesc copy{size[0], size[1], size[0] * bpp, raw.data()};
    std::vector<uint32_t> out;
    if (!d->table->SendCommand(d->context, vxDRVCMD_SCREEN_COPY, &copy)) return out;
    const VxPixelFormat rgb{24, 0, 0xFF0000, 0xFF00, 0xFF};
    for (size_t i = 0; i < size_t(size[0]) * size[1]; ++i) {
      uint32_t v = 0, o = 0;
      std::memcpy(&v, raw.data() + i * bpp, bpp);
      VxImageConvertPixel(v, &f, &o, &rgb);
      out.push_back(o & 0xFFFFFF);
    }
    *width = size[0];
    *height = size[1];
    return out;
  }

  // What the driver still holds on its 2D layers.
  static uint32_t ImagesHeld() {
    VxHLDriver* d = VxDriverManagerGetCurrentDriver();
    uint32_t n = 0;
    for (VxHLDImage* i = d->screen ? d->screen->images : nullptr; i; i = i->next) ++n;
    return n;
  }
  static uint32_t SpritesHeld() {
    VxHLDriver* d = VxDriverManagerGetCurrentDriver();
    uint32_t n = 0;
    for (uint32_t l = 0; l < vxHLD_LAYER_COUNT; ++l)
      for (VxHLDSprite* s = VxHLDGetLayer(d, l) ? VxHLDGetLayer(d, l)->sprites : nullptr; s;
           s = s->next)
        ++n;
    return n;
  }

  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
  std::string dir_;
  VxSkeletonDesc desc_{nullptr, nullptr, vxSKELETON_WORLD_SECTORS, nullptr, 0, 0, 200, 100, 2};
};

// The demo's "pacific" straight at Newcomer: every stage, the states 5 to 9 in turn, the
// pre-load, and an unload that leaves nothing behind.
TEST_F(Loader, TheDemoCourseLoadsToTheLastStateAndUnloadsClean) {
  std::vector<uint32_t> states;
  gWatch.before = [&](const std::string&) {
    if (states.empty() || states.back() != ZeGameGetState()) states.push_back(ZeGameGetState());
  };
  // A texture nobody has drawn yet: the pre-load makes it resident.
  const VxPixelFormat rgb{24, 0, 0xFF0000, 0xFF00, 0xFF};
  VxImage* image = VxImageCreate(8, 8, 1, &rgb);
  ASSERT_NE(image, nullptr);
  VxTexture* texture = VxTextureCreateFromImage(image);
  VxImageDestroy(&image);
  ASSERT_NE(texture, nullptr);
  const auto resident = [&] {
    for (const VxTextureBinding& b : texture->bindings)
      if (b.driver == VxDriverManagerGetCurrentDriver() && b.handle) return true;
    return false;
  };
  ASSERT_FALSE(resident());
  ASSERT_EQ(ZeCourseLoad(), 1);
  EXPECT_TRUE(resident());
  VxTextureDestroy(&texture);
  EXPECT_EQ(ZeGameGetState(), uint32_t(ZE_GAME_STATE_USINGEXT_INIT_LAYER4));
  EXPECT_EQ(states, (std::vector<uint32_t>{0, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(Ran("ZePreloadAll()"));
  EXPECT_NE(VxLandscapeGet(), nullptr);
  ASSERT_NE(ZeGameCameraGet(), nullptr);
  EXPECT_EQ(ZeGameCameraGet()->id, 50u);
  EXPECT_EQ(ZeCoverIsVisible(), 0u);
  EXPECT_EQ(ImagesHeld(), 0u);
  EXPECT_EQ(SpritesHeld(), 0u);
  EXPECT_FALSE(Logged("Course component failed"));
  // A first load records its profile beside the course: 22 steps, 88 bytes.
  EXPECT_EQ(Read(Profile()).size(), 88u);
  EXPECT_EQ(ZeProgressBarGetState()->drawn, 0u) << "the first load's bar stays empty";
  // The player's boat starts 0.1 behind the first way point facing the second, on the water;
  // the game camera trails it at the far view's 14, 5 above the water.
  const VxWayPoint* first = ZeCourseDescriptionGetFirstWaypoint();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  EXPECT_EQ(ZePlayerGetObject(1), nullptr) << "a time trial has no computer boats";
  ASSERT_EQ(ZePlayerPlaceAtStart(0), 1);
  VxVector along{first->next->position.x - first->position.x, first->next->position.y - first->position.y,
                 first->next->position.z - first->position.z};
  VxVectorNormalize(&along, &along);
  const VxMatrix& p = *boat->matrix;
  EXPECT_NEAR(p.pos.x, first->position.x - 0.1f * along.x, 1e-4f);
  EXPECT_NEAR(p.pos.z, first->position.z - 0.1f * along.z, 1e-4f);
  // The course's water is built, still calm, at the game's base level.
  ASSERT_NE(VxWavesGetSurface(), nullptr);
  const float level = ZeWavesGetWaterLevel();
  EXPECT_EQ(level, -0.5f);
  EXPECT_NEAR(p.pos.y, level, 1e-4f) << "the demo's calm water";
  EXPECT_NEAR(p.at.x, along.x, 1e-3f);
  EXPECT_NEAR(p.at.z, along.z, 1e-3f);
  ASSERT_EQ(ZeGameCameraAttachToPlayer(), 1);
  ASSERT_EQ(ZeGameCameraUpdate(), 1);
  const VxMatrix& m = ZeGameCameraGet()->frame->model;
  EXPECT_NEAR(m.pos.x, p.pos.x - 14.0f * p.at.x, 1e-3f);
  EXPECT_NEAR(m.pos.y, level + 5.0f, 1e-4f);
  EXPECT_NEAR(m.pos.z, p.pos.z - 14.0f * p.at.z, 1e-3f);
  EXPECT_GT(m.at.x * p.at.x + m.at.z * p.at.z, 0.9f) << "looking along the boat";

  ASSERT_EQ(ZeCourseUnload(), 1);
  EXPECT_EQ(VxLandscapeGet(), nullptr);
  EXPECT_EQ(VxCameraObjectFind(50), nullptr);
  EXPECT_EQ(ZeGameCameraGet(), nullptr);
  EXPECT_EQ(ZeGCObjGet(), nullptr);
  EXPECT_EQ(VxTableGetCount(), 0);
  EXPECT_EQ(ImagesHeld(), 0u);
  EXPECT_EQ(SpritesHeld(), 0u);
}

TEST_F(Loader, TheSearchFoldersPutTheFamilysCommonFoldersFirst) {
  ASSERT_EQ(ZeCourseSetSearchPaths(), 1);
  std::vector<std::string> folders;
  VxPathForAll(
      [](char* text, void* a, void*) {
        static_cast<std::vector<std::string>*>(a)->push_back(text);
        return 0;
      },
      &folders, nullptr);
  // The selected course's folder is kept in upper case.
  const auto upper = [](std::string t) {
    for (char& ch : t) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return t;
  };
  for (std::string& f : folders) f = upper(f);
  const std::string r = upper(plat::GameFolder());
  const std::string c = r + "DATA\\LEVELS\\PACIFIC", p = r + "DATA\\LEVELS\\COMMON",
                    d = c + "\\STRAIGHT", h = r + "DATA\\CHARACTR\\NESSA";
  EXPECT_EQ(folders,
            (std::vector<std::string>{p + "\\BIN", p + "\\COM", c + "\\COM", c + "\\BIN",
                                      d + "\\COM", d + "\\BIN", r + "DATA\\OVERLAYS\\COM",
                                      r + "DATA\\OVERLAYS\\BIN", r + "DATA\\OVERLAYS\\MENU",
                                      r + "DATA\\SOUNDS", h + "\\COM", h + "\\BIN"}));
}

// A table set we cannot read ("COM.bif", empty or not) leaves the folder's CSV files to load;
// a missing folder is passed over; a section in several folders comes from the last loaded.
TEST_F(Loader, TheTablesOfEveryFolderLoadAndABinaryTableSetLeavesTheCsvFiles) {
  const std::string a = dir_ + "/tables/A/COM", b = dir_ + "/tables/B/BIN";
  ASSERT_TRUE(datakit::MakeFolderPath(a));
  ASSERT_TRUE(datakit::MakeFolderPath(b));
  Write(a + "/COM.bif", {});
  Write(b + "/BIN.bif", {0x12, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4});
  datakit::CsvWriter first, second;
  first.Row({"Shared section", "from A"});
  first.Row({"Only A", "1"});
  second.Row({"Shared section", "from B"});
  ASSERT_TRUE(first.Save(a + "/one.csv"));
  ASSERT_TRUE(second.Save(b + "/two.csv"));
  plat::PathCacheClear();
  VxPathRemoveAll();
  for (const std::string& f : {a, dir_ + "/tables/missing", b})
    ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(f).c_str(), vxPATH_APPEND_LAST), 1);
  ASSERT_EQ(ZeCsvLoadAll(), 1);
  EXPECT_EQ(VxTableGetCount(), 2);
  for (const auto& [section, text] : {std::pair{"Only A", "1"}, {"Shared section", "from B"}}) {
    SCOPED_TRACE(section);
    VxTableKey key{0, section};
    VxTable* table = nullptr;
    int32_t row = 0;
    ASSERT_EQ(VxTableFindSection(1, &key, &table, &row), 1);
    char cell[64] = {};
    VxTableGetString(table, row, 1, cell, sizeof cell);
    VxTableRelease(table);
    EXPECT_STREQ(cell, text);
  }
  VxTableListDestroyAll();
}

// The extensions in their order, halving, the transparent colour and the scale pair.
TEST_F(Loader, PicturesLoadByTheFirstExtensionThatWorksAndPlaceAsAsked) {
  const std::string at = dir_ + "/pictures";
  ASSERT_TRUE(datakit::MakeFolderPath(at));
  VxPathRemoveAll();
  ASSERT_EQ(VxPathAdd(plat::SystemToEnginePath(at).c_str(), vxPATH_APPEND_LAST), 1);
  const uint32_t format565[5] = {16, 0, 0xF800, 0x07E0, 0x001F};
  const auto img = [&](uint32_t w, uint32_t h) {
    return datakit::WriteImg(w, h, format565, {datakit::Bytes(size_t(w) * h * 2, 0x1F)});
  };
  const auto tif = [&](uint32_t w, uint32_t h) {
    return datakit::WriteTiff(w, h, 3, datakit::Bytes(size_t(w) * h * 3, 0x80));
  };
  struct Case {
    const char* what;
    bool jpg, img, tif, bmp;
    uint32_t width;  // of the file expected
  } cases[] = {
      {"a damaged .jpg gives way to .img", true, true, true, true, 12},
      {".img before .tif and .bmp", false, true, true, true, 12},
      {".tif before .bmp", false, false, true, true, 14},
      {".bmp last", false, false, false, true, 16},
      {"none", false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* e : {".jpg", ".img", ".tif", ".bmp"}) std::remove((at + "/Pic" + e).c_str());
    if (c.jpg) Write(at + "/Pic.jpg", {0xFF, 0xD8, 0xFF, 0x00});
    if (c.img) Write(at + "/Pic.img", img(12, 6));
    if (c.tif) Write(at + "/Pic.tif", tif(14, 6));
    if (c.bmp) Write(at + "/Pic.bmp", datakit::SolidBmp(16, 6, 0x102030));
    VxHLDImage* image = ZePictureLoad("Pic.img", nullptr, 0);
    if (!c.width) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, c.width);
    VxHLDImageDestroy(&image);
  }
  Write(at + "/Big.bmp", datakit::SolidBmp(100, 80, 0x102030));
  VxHLDImage* half = ZePictureLoad("Big", nullptr, 1);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->width, 50u);
  EXPECT_EQ(half->height, 40u);
  VxHLDImageDestroy(&half);

  VxHLDImage* image = ZePictureLoad("Big.tga", nullptr, 0);
  ASSERT_NE(image, nullptr);
  const float scale[2] = {0.5f, 2.0f};
  VxHLDSprite* sprite = ZePictureDraw(image, 10, 20, scale, 1);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->placement.left, 10);
  EXPECT_EQ(sprite->placement.right, 210);
  EXPECT_EQ(sprite->placement.top, 20);
  EXPECT_EQ(sprite->placement.bottom, 60);
  EXPECT_EQ(sprite->layer, VxHLDGetLayer(image->driver, 1));
  EXPECT_EQ(ZePictureDraw(image, 0, 0, nullptr, vxHLD_LAYER_COUNT), nullptr);
  EXPECT_EQ(ZePictureFree(&sprite), 1);
  EXPECT_EQ(sprite, nullptr);
  VxHLDImageDestroy(&image);
  EXPECT_EQ(SpritesHeld(), 0u);
}

// The cover and the bar on the screen: a keyed bar segment shows the cover through its last
// column, and both stay after the cover's image is gone.
TEST_F(Loader, TheScreenShowsTheCoverAndTheBarWhileTheLoadRuns) {
  ASSERT_EQ(ZeCourseLoad(), 1);  // records the profile
  ZeCourseUnload();
  gWatch = Watch{};
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> screen;
  uint32_t imagesAtEnd = 99;
  gWatch.before = [&](const std::string& label) {
    if (label != "ZeProgressBarClose()" || !screen.empty()) return;
    screen = Screen(&width, &height);
    imagesAtEnd = ImagesHeld();
  };
  ASSERT_EQ(ZeCourseLoad(), 1);
  ASSERT_EQ(width, 640u);
  ASSERT_EQ(height, 480u);
  EXPECT_EQ(imagesAtEnd, 1u) << "the bar's picture; the cover's image was destroyed once placed";
  const ZeProgressBarState* bar = ZeProgressBarGetState();
  EXPECT_EQ(bar->segments, 69u);
  EXPECT_STREQ(bar->sprite, "PRGBAR");
  EXPECT_EQ(bar->x, 402);
  EXPECT_EQ(bar->y, 446);
  EXPECT_EQ(bar->advance, int32_t(datakit::kDemoBarWidth) - 10);
  EXPECT_EQ(bar->drawn, 69u);
  // A small picture of the bar's start: cover (.), segment (#), the keyed column of the last
  // segment (.), on rows above, through and below the bar.
  const int32_t lastRight = bar->x + 68 * bar->advance + int32_t(datakit::kDemoBarWidth) - 1;
  struct Probe {
    int32_t x, y;
    uint32_t colour;
  } probes[] = {
      {320, 240, datakit::kDemoCoverColour},
      {bar->x - 1, bar->y + 2, datakit::kDemoCoverColour},
      {bar->x, bar->y, datakit::kDemoBarColour},
      {bar->x + 30, bar->y + int32_t(datakit::kDemoBarHeight) - 1, datakit::kDemoBarColour},
      {bar->x + 30, bar->y + int32_t(datakit::kDemoBarHeight), datakit::kDemoCoverColour},
      {lastRight - 1, bar->y + 3, datakit::kDemoBarColour},
      {lastRight, bar->y + 3, datakit::kDemoCoverColour},
  };
  ASSERT_EQ(screen.size(), size_t(640) * 480);
  // Compared in the screen's 5-6-5.
  const auto bits565 = [](uint32_t c) { return c & 0xF8FCF8; };
  for (const Probe& p : probes)
    EXPECT_EQ(bits565(screen[size_t(p.y) * 640 + size_t(p.x)]), bits565(p.colour))
        << p.x << ", " << p.y;
}

// A second load replays the first one's times: the bar grows with them, is full at the last
// step, and the profile is not written again.
TEST_F(Loader, ASecondLoadMovesTheBarByTheRecordedTimes) {
  gTick = 0;
  std::vector<float> recorded;
  // Steps that take ever longer: step i ends (i + 1)^2 ms after the start.
  uint32_t step = 0;
  const uint32_t start = gMs;
  gWatch.before = [&](const std::string& label) {
    if (label == "ZeProgressBarStep()") {
      ++step;
      gMs = start + step * step;
    }
  };
  ASSERT_EQ(ZeCourseLoad(), 1);
  ZeCourseUnload();
  const std::vector<uint8_t> first = Read(Profile());
  ASSERT_EQ(first.size(), 88u);
  gWatch = Watch{};
  std::vector<uint32_t> drawn;
  gWatch.before = [&](const std::string& label) {
    if (label == "ZeProgressBarStep()") drawn.push_back(ZeProgressBarGetState()->drawn);
  };
  ASSERT_EQ(ZeCourseLoad(), 1);
  drawn.push_back(ZeProgressBarGetState()->drawn);
  ASSERT_EQ(drawn.size(), 23u);
  // Before step k the bar shows the fraction of step k - 1: trunc(69 x t(k-1) / t(21)).
  float last = 0;
  std::memcpy(&last, first.data() + 84, 4);
  for (uint32_t k = 1; k <= 22; ++k) {
    float t = 0;
    std::memcpy(&t, first.data() + 4 * (k - 1), 4);
    EXPECT_EQ(drawn[k], uint32_t(std::trunc(69.0f * (t / last)))) << k;
  }
  EXPECT_EQ(drawn.back(), 69u);
  EXPECT_EQ(Read(Profile()), first);
  gTick = 7;
}

// Profiles that hold no usable times are reported and recorded anew; one that goes back never
// moves the bar back nor past its end.
TEST_F(Loader, DamagedProfilesAreRecordedAnewAndTheBarStaysInBounds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool recordedAnew;
  } cases[] = {
      {"empty", {}, true},
      {"shorter than a value", {1, 2, 3}, true},
      {"last value zero", Floats({5, 10, 0}), true},
      {"not a number", Floats({5, NAN, 20}), true},
      {"infinite", Floats({5, INFINITY}), true},
      {"decreasing", Floats({50, 40, 30, 20, 10}), false},
      {"longer than a load, values past the last", Floats(std::vector<float>(300, 1.0f)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    Write(Profile(), c.bytes);
    ASSERT_EQ(ZeCourseLoad(), 1);
    EXPECT_EQ(Logged("holds no usable load profile"), c.recordedAnew);
    if (c.recordedAnew) {
      EXPECT_EQ(Read(Profile()).size(), 88u);
    } else {
      EXPECT_EQ(Read(Profile()), c.bytes) << "a usable profile is never rewritten";
      EXPECT_EQ(ZeProgressBarGetState()->drawn, 69u);
    }
    ZeCourseUnload();
  }
}

// A cover smaller than 640 x 480 takes the small bar: 103 segments of "PRGBAR$".
TEST_F(Loader, ASmallCoverTakesTheLongBarOfTheSmallSegment) {
  Write(dir_ + "/DATA/LEVELS/COMMON/BIN/Cover.bmp",
        datakit::SolidBmp(320, 240, datakit::kDemoCoverColour));
  ASSERT_EQ(ZeCourseLoad(), 1);
  ZeCourseUnload();
  ASSERT_EQ(ZeCourseLoad(), 1);
  const ZeProgressBarState* bar = ZeProgressBarGetState();
  EXPECT_EQ(bar->segments, 103u);
  EXPECT_STREQ(bar->sprite, "PRGBAR$");
  EXPECT_EQ(bar->x, 160 + 201);
  EXPECT_EQ(bar->y, 120 + 223);
  EXPECT_EQ(bar->advance, int32_t(datakit::kDemoSmallBarWidth) - 5);
  EXPECT_EQ(bar->drawn, 103u);
}

// A course folder where the profile cannot be made (a folder stands where the recording would
// go): it is recorded in the writable folder instead, and read from there by the next load.
TEST_F(Loader, AProfileTheCourseFolderCannotTakeIsRecordedInTheWritableFolder) {
  ASSERT_TRUE(datakit::MakeFolderPath(Profile() + ".new"));
  plat::PathCacheClear();
  ASSERT_EQ(ZeCourseLoad(), 1);
  ZeCourseUnload();
  EXPECT_TRUE(Read(Profile()).empty());
  const std::string profile = ZeProgressBarGetState()->profile;
  EXPECT_EQ(profile.rfind(plat::SystemToEnginePath(dir_ + "/xdg/brx2\\PROGRESS-"), 0), 0u)
      << profile;
  ASSERT_EQ(ZeCourseLoad(), 1);
  EXPECT_EQ(ZeProgressBarGetState()->drawn, 69u) << "the second load replays";
  EXPECT_STREQ(ZeProgressBarGetState()->profile, profile.c_str());
  EXPECT_FALSE(Logged("cannot be written"));
}

// A failing step stops its stage: the label is reported and the states after it are not
// requested; the unload then closes all, leaving no picture, sprite or table.
TEST_F(Loader, AFailingStepStopsItsStageAndTheUnloadClosesAll) {
  struct Case {
    const char* label;
    uint32_t state;  // reached when the load gives up
  } cases[] = {
      {"VxGeometryConstructorSystemStart()", 0},
      {"ZeProgressBarInitialize()", 0},
      {"ZeDrvUtlSystemOpen()", 0},
      {"ZeWorldLoad()", 5},
      {"ZeGatesSystemInitialize()", 7},
      {"ZeBorderSystemOpen()", 7},
      {"ZeLandPolysBindAll()", 8},
      {"ZeWorldInitializeCamera()", 9},
      {"ZeGameControlObjectSystemInitialize(opCamera)", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    ZeGameStateReset();
    gWatch = Watch{};
    gWatch.fail = c.label;
    EXPECT_EQ(ZeCourseLoad(), 0);
    EXPECT_EQ(ZeGameGetState(), c.state);
    EXPECT_TRUE(Logged(std::string("Course component failed: ") + c.label));
    EXPECT_NE(gWatch.labels.back(), "ZeCoverStopRendering()");
    ZeCourseUnload();
    EXPECT_EQ(ZeCoverIsVisible(), 0u);
    EXPECT_EQ(ImagesHeld(), 0u);
    EXPECT_EQ(SpritesHeld(), 0u);
    EXPECT_EQ(VxTableGetCount(), 0);
    EXPECT_EQ(VxLandscapeGet(), nullptr);
    EXPECT_EQ(ZeGCObjGet(), nullptr);
  }
  // No half-recorded profile is left by the failed loads.
  EXPECT_TRUE(Read(Profile()).empty());
  EXPECT_TRUE(Read(Profile() + ".new").empty());
}

// Files that are missing or damaged fail the stage that needs them.
TEST_F(Loader, MissingOrDamagedFilesFailTheirStages) {
  struct Case {
    const char* what;
    const char* file;            // under the game folder
    std::vector<uint8_t> bytes;  // what it then holds
    bool remove;                 // or it is gone
    const char* label;
    uint32_t state;
  } cases[] = {
      {"no cover",
       "DATA/LEVELS/COMMON/BIN/Cover.bmp",
       {},
       true,
       "ZeCoverStartRendering(_TEXT(\"Cover.img\"))",
       0},
      {"no world", "DATA/LEVELS/pacific/STRAIGHT/COM/pacific.ob", {}, true, "ZeWorldLoad()", 5},
      {"a damaged course table",
       "DATA/LEVELS/pacific/COM/course.csv",
       {'"', 0xFF, '\n', '"', ','},
       false,
       "ZeWorldLoad()",
       5},
      {"no pause menu model",
       "DATA/OVERLAYS/COM/InGmMn.ob",
       {},
       true,
       "ZeInGmMenuSystemInitialize()",
       9},
      {"a damaged sound list",
       "DATA/SOUNDS/sound.csv",
       {'x', ',', '\n'},
       false,
       "ZeSoundSystemOpen()",
       0},
      {"no cockpit font", "DATA/OVERLAYS/COM/ZeSFont.ob", {}, true, "Ze2DTextSystemOpen()", 9},
      {"a cockpit font of no letters",
       "DATA/OVERLAYS/COM/ZeSFont.ob",
       {'W', 'R', 'L', 'D'},
       false,
       "Ze2DTextSystemOpen()",
       9},
      {"no cockpit arrow", "DATA/OVERLAYS/COM/arrow.ob", {}, true, "ZeArrowSystemOpen()", 9},
      {"no speed gauge", "DATA/OVERLAYS/COM/smeter.ob", {}, true, "ZeGmCptSystemInitialize()", 9},
      {"no mini-map", "DATA/OVERLAYS/COM/map.ob", {}, true, "ZeGmCptSystemInitialize()", 9},
      {"no map placement", "DATA/LEVELS/pacific/COM/course.csv", Renamed("Map params"), false,
       "ZeGmCptSystemInitialize()", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    ZeGameStateReset();
    ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
    if (c.remove)
      ASSERT_EQ(std::remove((dir_ + "/" + c.file).c_str()), 0);
    else
      Write(dir_ + "/" + c.file, c.bytes);
    plat::PathCacheClear();
    EXPECT_EQ(ZeCourseLoad(), 0);
    EXPECT_EQ(ZeGameGetState(), c.state);
    EXPECT_TRUE(Logged(std::string("Course component failed: ") + c.label));
    ZeCourseUnload();
    EXPECT_EQ(ImagesHeld(), 0u);
    EXPECT_EQ(SpritesHeld(), 0u);
    EXPECT_EQ(VxTableGetCount(), 0);
  }
}

// The tail's and the wake's pictures: each missing one fails the step that opens its module.
// The tail's form goes first, while no cache of it exists yet.
TEST_F(Loader, MissingTailAndWakePicturesFailTheirSteps) {
  const struct {
    const char* file;
    const char* label;
  } cases[] = {
      {"tailform.bmp", "ZeBTailSystemOpen()"}, {"tail.bmp", "ZeBTailSystemOpen()"},
      {"foam.bmp", "ZeBTailSystemOpen()"},     {"told.bmp", "ZeBToldSystemOpen()"},
      {"fold.bmp", "ZeBToldSystemOpen()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    ZeGameStateReset();
    gWatch = Watch{};
    ASSERT_TRUE(datakit::WriteDemoFolder(dir_));
    ASSERT_EQ(std::remove((dir_ + "/DATA/LEVELS/COMMON/COM/" + c.file).c_str()), 0);
    plat::PathCacheClear();
    EXPECT_EQ(ZeCourseLoad(), 0);
    EXPECT_EQ(ZeGameGetState(), 9u);
    EXPECT_TRUE(Logged(std::string("Course component failed: ") + c.label));
    EXPECT_EQ(gWatch.labels.back(), c.label);
    ZeCourseUnload();
    EXPECT_EQ(VxTableGetCount(), 0);
  }
}

// Road, ramps, bot parameters and computer boats load only when computer boats compete
// (arcade, with the course's "Bots competition section").
TEST_F(Loader, ComputerBoatStepsRunOnlyWhenBotsCompete) {
  const char* bots[] = {"CaRdBuildRoadData()", "CaBRaBuildTramplinsData()",
                        "CaBotsLoadLevelParams()", "ZePlayerSetStartPlace()",
                        "ZePlayerLoadAllComputerControlled()"};
  const std::string table = datakit::BotsCsv();
  ASSERT_TRUE(datakit::WriteFileBytes(Course("COM/bots.csv"), std::vector<uint8_t>(table.begin(), table.end())));
  plat::PathCacheClear();
  struct Case {
    uint32_t mode;
    bool compete;
  } cases[] = {{GAMEMODE_TIMETRIAL, false}, {GAMEMODE_ARCADE, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    gWatch = Watch{};
    ZeGameSetMode(c.mode);
    ASSERT_EQ(ZeCourseLoad(), 1);
    EXPECT_EQ(ZeCourseDescriptionHasBotsCompetition(), c.compete ? 1u : 0u);
    for (const char* label : bots) EXPECT_EQ(Ran(label), c.compete) << label;
    ZeCourseUnload();
  }
}

// The demo course's road and ramps build through the loader at every difficulty and in both
// directions, with no report: the road's splines, widths and coefficient table all fit.
TEST_F(Loader, TheDemoRoadBuildsAtEveryDifficultyInBothDirections) {
  const std::string table = datakit::BotsCsv();
  ASSERT_TRUE(datakit::WriteFileBytes(Course("COM/bots.csv"), std::vector<uint8_t>(table.begin(), table.end())));
  plat::PathCacheClear();
  ZeGameSetMode(GAMEMODE_ARCADE);
  for (int reverse = 0; reverse < 2; ++reverse)
    for (uint32_t difficulty = 0; difficulty < 3; ++difficulty) {
      SCOPED_TRACE(testing::Message() << "reverse " << reverse << " difficulty " << difficulty);
      Select("pacific", reverse == 1);
      ZeGameSetDifficulty(difficulty);
      plat::LogCaptureEnd();
      plat::LogCaptureBegin();
      ASSERT_EQ(ZeCourseLoad(), 1);
      EXPECT_EQ(CaRdIsBuilt(), 1);
      EXPECT_EQ(CaRdGetDotCount(), int32_t(datakit::kRaceRoadPoints) + 1);
      EXPECT_GT(CaRdGetLoopLength(), 1000.0f);
      EXPECT_EQ(CaBRaIsBuilt(), 1);
      EXPECT_FALSE(Logged("Car:"));
      EXPECT_FALSE(Logged("CB road"));
      EXPECT_FALSE(Logged("Road obstacles"));
      // The demo table slows two bends of the lap in each direction.
      int32_t slow = 0;
      for (int32_t i = 0; i < CaRdGetDotCount(); ++i) slow += CaRdGetDot(i)->speedCap < 2.0f ? 1 : 0;
      EXPECT_GT(slow, 0);
      // The bots' tuning at the difficulty: the top speed target in units/s.
      EXPECT_FALSE(Logged("Bot params"));
      const float kmh[3] = {162, 183, 205};
      EXPECT_FLOAT_EQ(CaBotsGetParams()->maxSpeedTarget, kmh[difficulty] * 0.2777778f);
      ZeCourseUnload();
      EXPECT_EQ(CaRdIsBuilt(), 0);
    }
}

// A platform clock that steps on every read and notes when the cover went.
struct CoverClock {
  uint32_t now = 1000, step = 5;
  bool sawCover = false;
  uint32_t hiddenAt = 0;
  static uint32_t Read(void* user) {
    auto* c = static_cast<CoverClock*>(user);
    c->now += c->step;
    if (ZeCoverIsVisible())
      c->sawCover = true;
    else if (c->sawCover && !c->hiddenAt)
      c->hiddenAt = c->now;
    return c->now;
  }
};

TEST_F(Loader, TheMenuCoverStaysItsTimeAndOneNeverShownIsNotWaitedFor) {
  // The menu's cover on the real driver: the demo's "MCOVER" in DATA\MENU\BIN.
  CoverClock clock;
  plat::ClockSetSource(CoverClock::Read, &clock);
  ASSERT_EQ(ZeMenuShowCover("MCOVER"), 1);
  ASSERT_TRUE(ZeCoverIsVisible());
  const uint32_t shownAt = clock.now;
  clock.now = shownAt + 100;
  ASSERT_EQ(ZeMenuHideCover(), 1);
  EXPECT_FALSE(ZeCoverIsVisible());
  // Hidden 2300 ms after it was shown (2200 more), then 300 ms of rest.
  EXPECT_GE(clock.hiddenAt, shownAt + 2300);
  EXPECT_LE(clock.hiddenAt, shownAt + 2300 + 3 * clock.step);
  EXPECT_GE(clock.now, clock.hiddenAt + 300 - clock.step);
  // A cover shown long ago only gets the rest.
  ASSERT_EQ(ZeMenuShowCover("MCOVER"), 1);
  clock.now += 5000;
  const uint32_t before = clock.now;
  ZeMenuHideCover();
  EXPECT_LT(clock.now - before, 300 + 10 * clock.step);
  EXPECT_GE(clock.now - before, 300u);
  // A picture that is not there shows nothing, and the hide does not wait.
  ASSERT_EQ(ZeMenuShowCover("NOCOVER"), 1);
  EXPECT_FALSE(ZeCoverIsVisible());
  const uint32_t at = clock.now;
  ZeMenuHideCover();
  EXPECT_LT(clock.now - at, 10u);
}

// A frame of the loaded demo course behind the player's boat with a text, the arrow and the two
// demo gauges over it, compared loosely with a picture of 16 x 16 cells: sky and water (.),
// land and the dark boat (#), the text (T),
// the arrow (A), the gauges' lit (L) and default (D) segments. A cell shows an element when 6
// of its pixels have that element's colour.
uint32_t HalfSpeed(ZeCockpitElement* e, uint32_t) {
  reinterpret_cast<ZeCptIndicator*>(e)->value = 0.5f;
  return 1;
}
uint32_t FullBoost(ZeCockpitElement* e, uint32_t) {
  reinterpret_cast<ZeCptIndicator*>(e)->value = 1.0f;
  return 1;
}

std::vector<std::string> Cells(const std::vector<uint32_t>& screen, uint32_t width,
                               uint32_t height) {
  const struct {
    char cell;
    uint32_t colour;
  } palette[] = {{'.', 0x6281A4}, {'.', 0xACBED5}, {'.', 0x9CA9C5}, {'.', 0x8B95AC},
                 {'.', 0x8391A4}, {'.', 0x838D9C}, {'.', 0x7B899C}, {'#', 0x292418},
                 {'#', 0x202818}, {'T', 0x000000},
                 {'T', 0xE6E2E6}, {'A', 0x393408}, {'L', 0xFEFEFE}, {'D', 0xA4B6CD}};
  constexpr int32_t kNear = 40 * 40 * 3;
  const std::string elements = "TALD";
  std::vector<std::string> out;
  for (uint32_t cy = 0; cy * 16 < height; ++cy) {
    std::string row;
    for (uint32_t cx = 0; cx * 16 < width; ++cx) {
      std::map<char, int> count;
      for (uint32_t y = cy * 16; y < cy * 16 + 16 && y < height; ++y)
        for (uint32_t x = cx * 16; x < cx * 16 + 16 && x < width; ++x) {
          const uint32_t c = screen[size_t(y) * width + x];
          int32_t best = kNear + 1;
          char cell = 0;
          for (const auto& p : palette) {
            const int32_t dr = int32_t(c >> 16) - int32_t(p.colour >> 16);
            const int32_t dg = int32_t((c >> 8) & 255) - int32_t((p.colour >> 8) & 255);
            const int32_t db = int32_t(c & 255) - int32_t(p.colour & 255);
            const int32_t d = dr * dr + dg * dg + db * db;
            if (d < best) {
              best = d;
              cell = p.cell;
            }
          }
          if (cell == '#' && best > 40 * 40) cell = 0;
          if (cell) ++count[cell];
        }
      char shown = count['#'] > 128 ? '#' : '.';
      int most = 5;
      for (char e : elements)
        if (count[e] > most) {
          most = count[e];
          shown = e;
        }
      row += shown;
    }
    out.push_back(row);
  }
  return out;
}

TEST_F(Loader, AFrameOfTheCourseShowsTheCockpitOverIt) {
  // The picture holds the test's own elements only, not the race's display.
  gWatch.skip = "ZeGmCptSystemInitialize()";
  ASSERT_EQ(ZeCourseLoad(), 1);
  // The player's boat at the start, the chase camera behind it.
  ASSERT_EQ(ZePlayerPlaceAtStart(0), 1);
  ASSERT_EQ(ZeGameCameraAttachToPlayer(), 1);
  ASSERT_EQ(ZeGameCameraUpdate(), 1);
  ZeCockpitElementDesc text{};
  text.type = zeCPT_TEXT;
  text.y = 420;
  text.x = 320;
  text.text.font = 1;
  text.text.flags = 0x12;
  std::snprintf(text.text.text, zeCPT_TEXT_SIZE, "LAP 1");
  text.text.scaleY = text.text.scaleX = 2.0f;
  ASSERT_NE(ZeCockpitAddElement(&text), nullptr);
  VxClump* gauges[2] = {VxClumpLoad("smeter.ob"), VxClumpLoad("accel.ob")};
  ASSERT_NE(gauges[0], nullptr);
  ASSERT_NE(gauges[1], nullptr);
  for (int i = 0; i < 2; ++i) {
    ZeCockpitElementDesc d{};
    d.type = zeCPT_INDICATOR;
    d.callback = i == 0 ? HalfSpeed : FullBoost;
    d.indicator = {gauges[i], i == 0 ? 90.0f : 550.0f, 400, 50, 1.0f, 0.4f};
    ASSERT_NE(ZeCockpitAddElement(&d), nullptr);
  }
  const VxVector ahead{1, 0, 0};
  ZeArrowSetDirection(&ahead);
  ZeArrowShow(1, 0);
  ASSERT_EQ(ZeGameFrameWork(), 1);
  uint32_t width = 0, height = 0;
  const std::vector<uint32_t> screen = Screen(&width, &height);
  ASSERT_EQ(screen.size(), size_t(640) * 480);
  ZeCourseUnload();
  for (VxClump*& c : gauges) VxClumpDestroy(&c);

  const std::vector<std::string> golden = {
      "........................................",
      "........................................",
      "........................................",
      "........................................",
      "........................................",
      "........................................",
      ".................AAA....................",
      "..................AAAA..................",
      "....................AAA.................",
      "##########LLLLLLLTTTT#############LLLLLL",
      "###########LLLLLLLLLLLLLTTTTTTT#########",
      "############.......................#####",
      "########................................",
      "####....................................",
      "........................................",
      "........................................",
      "...................##...................",
      "...................##...................",
      "...................##...................",
      "........................................",
      "........................................",
      "........................................",
      "...LLL..........................LLLLL...",
      "...LL...........................L..LL...",
      "..LL...........................LL...LL..",
      "..LL...DD......................LL...LL..",
      "...LL..D........TTTTTTTT........L..LL...",
      "...LL..D........TTTTTTTT........L...L...",
      "................TTTTTTTT................",
      "........................................",
  };
  const std::vector<std::string> cells = Cells(screen, width, height);
  ASSERT_EQ(cells.size(), golden.size());
  int wrong = 0;
  std::map<char, int> expected, found;
  for (size_t y = 0; y < golden.size(); ++y)
    for (size_t x = 0; x < golden[y].size(); ++x) {
      const char g = golden[y][x];
      wrong += cells[y][x] != g;
      ++expected[g];
      found[g] += cells[y][x] == g;
    }
  std::string picture;
  for (const std::string& row : cells) picture += row + "\n";
  EXPECT_LE(wrong, 24) << picture;
  for (char e : std::string("TALD")) {
    ASSERT_GT(expected[e], 0) << e;
    EXPECT_GE(found[e] * 5, expected[e] * 4) << e << "\n" << picture;
  }
}


// One frame of the demo course behind the player's boat after half a second at 30 units/s:
// the wake's foam lies on the water between the camera and the boat. Loose: the picture is
// compared in cells of 16 x 16 pixels, with room for a few cells to differ.
TEST_F(Loader, AFrameOfTheCourseShowsTheWakeBehindThePlayer) {
  gWatch.skip = "ZeGmCptSystemInitialize()";
  ASSERT_EQ(ZeCourseLoad(), 1);
  ASSERT_EQ(ZePlayerPlaceAtStart(0), 1);
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  const VxMatrix start = *boat->matrix;
  const VxVector v{start.at.x * 30, 0, start.at.z * 30};
  // Run up to the start: 25 sub-steps of 0.02 s.
  boat->matrix->pos = {start.pos.x - v.x * 0.5f, start.pos.y, start.pos.z - v.z * 0.5f};
  boat->velocity = v;
  for (int i = 0; i < 25; ++i) {
    boat->matrix->pos.x += v.x * 0.02f;
    boat->matrix->pos.z += v.z * 0.02f;
    ZeBToldStep(boat, 0.02f);
  }
  *boat->matrix = start;
  boat->matrix->changed = 1;
  boat->velocity = {0, 0, 0};
  ASSERT_EQ(ZeGameCameraAttachToPlayer(), 1);
  ASSERT_EQ(ZeGameCameraUpdate(), 1);
  ASSERT_EQ(ZeGameFrameWork(), 1);
  uint32_t width = 0, height = 0;
  const std::vector<uint32_t> screen = Screen(&width, &height);
  ASSERT_EQ(screen.size(), size_t(640) * 480);
  // The same frame with the wake emptied.
  ASSERT_EQ(ZeBToldReset(boat), 1);
  ASSERT_EQ(ZeGameFrameWork(), 1);
  const std::vector<uint32_t> bare = Screen(&width, &height);
  ASSERT_EQ(bare.size(), screen.size());
  ZeCourseUnload();
  // 'W' where a cell's pixels differ by more than 24 on average (the three channels summed),
  // from row 12 of cells down: above it the far shore's edge moves with the water between the
  // two draws.
  std::vector<std::string> cells;
  for (uint32_t cy = 12; cy * 16 < height; ++cy) {
    std::string row;
    for (uint32_t cx = 0; cx * 16 < width; ++cx) {
      int32_t sum = 0;
      for (uint32_t y = cy * 16; y < cy * 16 + 16; ++y)
        for (uint32_t x = cx * 16; x < cx * 16 + 16; ++x) {
          const uint32_t a = screen[size_t(y) * width + x], b = bare[size_t(y) * width + x];
          for (int k = 0; k < 24; k += 8)
            sum += std::abs(int32_t((a >> k) & 255) - int32_t((b >> k) & 255));
        }
      row += sum > 24 * 256 ? 'W' : '.';
    }
    cells.push_back(row);
  }
  const std::vector<std::string> golden = {
      "........................................",
      "........................................",
      "........................................",
      "........................................",
      "..................W..WW.................",
      ".................WW..WW.................",
      ".................WWWWWW.................",
      ".................WW..WWW................",
      ".................W....WW................",
      "................WW....WW................",
      "................WW....WW................",
      ".................W....W.................",
      "................WW....WW................",
      "...............WW......W................",
      "................W......W................",
      "................W......W................",
      "................W......W................",
      "........................................",
  };
  std::string picture;
  for (const std::string& row : cells) picture += row + "\n";
  ASSERT_EQ(cells.size(), golden.size()) << picture;
  int wrong = 0, expected = 0, found = 0;
  for (size_t y = 0; y < golden.size(); ++y)
    for (size_t x = 0; x < golden[y].size(); ++x) {
      wrong += cells[y][x] != golden[y][x];
      expected += golden[y][x] == 'W';
      found += golden[y][x] == 'W' && cells[y][x] == 'W';
    }
  EXPECT_LE(wrong, 8) << picture;
  EXPECT_GE(found * 5, expected * 4) << picture;
}

// The roster on the loaded demo course. The player's descriptor holds the rider and the screw
// hung into the boat; the unload takes them out before the world teardown destroys the boat.
TEST_F(Loader, ThePlayersBoatCarriesItsRiderAndScrewAndUnloadsClean) {
  ASSERT_EQ(ZeCourseLoad(), 1);
  const ZePlayerDesc* d = ZePlayerGetHumanDesc();
  EXPECT_EQ(d->kind, uint32_t(zePLAYER_HUMAN));
  EXPECT_STREQ(d->name, "nessa");
  ASSERT_NE(d->info.riderClump, nullptr);
  ASSERT_NE(d->info.screwClump, nullptr);
  EXPECT_EQ(d->info.outOfWater, 1u);
  EXPECT_EQ(d->info.spraySizeIdle, 0.5f);
  EXPECT_EQ(d->info.sprayIntervalLanding, 0.25f);
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  EXPECT_EQ(boat->world.clump, d->info.clump);
  EXPECT_EQ(ZePlayerGetCount(), 1u);
  EXPECT_EQ(d->info.riderClump->root->parent != nullptr, true) << "the rider sits in the boat";
  // The screw's first mesh takes its priority from the water; at the water level it is under.
  VxFrame* screw = d->info.screwClump->root->firstChild;
  ASSERT_NE(screw, nullptr);
  VxGeometry* g = reinterpret_cast<VxGeometryFrame*>(screw)->geometry;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->meshes[0].priorityCallback, &ZeScrewBoxPriority);
  VxMatrix at;
  VxMatrixSetIdentity(&at);
  VxPrimitiveInfo info{};
  info.world = &at;
  // The course's calm water at its base level: exactly at the level.
  at.pos.y = ZeWavesGetWaterLevel() - 2.5f * g->bounds.max.y;
  EXPECT_EQ(ZeScrewBoxPriority(&info), zeSCREW_PRIORITY_UNDER);
  at.pos.y += 0.01f;
  EXPECT_EQ(ZeScrewBoxPriority(&info), zeSCREW_PRIORITY_ABOVE);
  // Every mesh of the boat: the hull's priority (the demo boat has no windscreen).
  VxGeometry* hull = reinterpret_cast<VxGeometryFrame*>(VxClumpFindFrame(boat->world.clump, "hull"))->geometry;
  ASSERT_NE(hull, nullptr);
  EXPECT_EQ(hull->meshes[0].renderPriority, 0x7FF5u);
  EXPECT_EQ(ZePoliceBoatIsPresent(), 0);
  ASSERT_EQ(ZeCourseUnload(), 1);
  EXPECT_EQ(ZePlayerGetObject(0), nullptr);
  EXPECT_FALSE(Logged("unallocated"));
  EXPECT_FALSE(Logged("Attempt to free"));
}

// A boat with a windscreen of opacity 0.08 exactly draws it at 0x7FFA, anything else at
// 0x7FF5; a boat without "ScrewBox" gets no screw. A missing rider fails the start-up.
TEST_F(Loader, RenderPrioritiesByOpacityAndNoScrewWithoutItsBox) {
  const std::string boat = dir_ + "/DATA/CHARACTR/nessa/COM/nebt.ob";
  const struct {
    bool screwBox;
    float opacity;
    uint32_t screen;
  } cases[] = {{false, 0.08f, 0x7FFA}, {true, 0.0800001f, 0x7FF5}, {false, 0.5f, 0x7FF5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opacity << (c.screwBox ? " with" : " without") << " a screw box");
    Write(boat, datakit::RosterBoatFile(c.screwBox, c.opacity));
    ASSERT_EQ(ZeCourseLoad(), 1);
    const ZePlayerDesc* d = ZePlayerGetHumanDesc();
    EXPECT_EQ(d->info.screwClump != nullptr, c.screwBox);
    VxGeometry* g = reinterpret_cast<VxGeometryFrame*>(VxClumpFindFrame(d->info.clump, "hull"))->geometry;
    ASSERT_EQ(g->meshCount, 2u);
    EXPECT_EQ(g->meshes[0].renderPriority, 0x7FF5u);
    EXPECT_EQ(g->meshes[1].renderPriority, c.screen);
    ASSERT_EQ(ZeCourseUnload(), 1);
  }
  std::remove((dir_ + "/DATA/CHARACTR/nessa/COM/nessa.ob").c_str());
  plat::PathCacheClear();
  EXPECT_EQ(ZeCourseLoad(), 0);
  EXPECT_TRUE(Logged("Player: can not load the model 'nessa'"));
  EXPECT_TRUE(Logged("Course component failed"));
  ASSERT_EQ(ZeCourseUnload(), 1);
  EXPECT_FALSE(Logged("unallocated"));
}

// The computer boats: the variants in turn from a random start in [1, n), so three give
// (1, 2, 3) or (2, 3, 1), never (3, 1, 2); the numbered models that exist from 01 on, up to
// the first missing; each at the way point after the first, heading for the next.
TEST_F(Loader, ComputerBoatsTakeTheVariantsInTurnWithTheirModels) {
  ASSERT_EQ(ZeCourseLoad(), 1);
  ASSERT_EQ(ZeChVarBuild(), 1);
  ASSERT_EQ(ZeChVarGetCount(), 3u);
  // Variant k gets k - 1 extra models: 01 goes for the first, 02 for the second (whose 03
  // stays unread), 02 comes for the third.
  for (uint32_t k = 1; k <= 3; ++k) {
    char name[zeCHARACTER_NAME_SIZE], folder[zeFOLDER_SIZE];
    ASSERT_EQ(ZeChVarGetVariant(k, name, folder), 1);
    const std::string com = dir_ + "/DATA/CHARACTR/" + name + "/COM/" + std::string(name).substr(0, 2) + "bt!";
    const std::vector<uint8_t> model = Read(com + "01.ob");
    ASSERT_FALSE(model.empty());
    if (k == 1) std::remove((com + "01.ob").c_str());
    if (k == 2) Write(com + "03.ob", model);
    if (k == 3) Write(com + "02.ob", model);
  }
  ZeChVarFree();
  plat::PathCacheClear();
  const VxWayPoint* w = ZeCourseDescriptionGetFirstWaypoint()->next;
  const int paths = VxPathGetCount();
  std::vector<std::vector<uint32_t>> seen;
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    VxRandomNext();
    ASSERT_EQ(ZePlayerLoadAllComputerControlled(), 1);
    EXPECT_EQ(VxPathGetCount(), paths) << "the variants' folders are gone again";
    std::vector<uint32_t> variants;
    for (uint32_t slot = 1; slot < zePLAYER_SLOTS; ++slot) {
      auto* b = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(slot));
      ASSERT_NE(b, nullptr);
      variants.push_back(b->modelCount + 1);
      EXPECT_EQ(b->world.header.type, ZeComputerBoatObjectGetType());
      EXPECT_EQ(b->currentWayPoint, w);
      EXPECT_EQ(b->wayPointsPassed, 0);
      EXPECT_NEAR(b->matrix->pos.x, w->position.x, 1e-4f);
      EXPECT_NEAR(b->matrix->pos.z, w->position.z, 1e-4f);
    }
    EXPECT_TRUE((variants == std::vector<uint32_t>{1, 2, 3}) || (variants == std::vector<uint32_t>{2, 3, 1}))
        << variants[0] << variants[1] << variants[2];
    if (std::find(seen.begin(), seen.end(), variants) == seen.end()) seen.push_back(variants);
    // A computer slot is not taken twice; the next run starts from an emptied roster.
    ZePlayerDesc again;
    ASSERT_EQ(ZeChVarBuild(), 1);
    ASSERT_EQ(ZePlayerFillComputerDesc(&again, 1, 1), 1);
    ZeChVarFree();
    EXPECT_EQ(ZePlayerObjectAddPlayer(&again), 0);
    VxClumpDestroy(&again.info.clump);
    for (uint32_t slot = 1; slot < zePLAYER_SLOTS; ++slot) VxObjectDestroy(ZePlayerGetObject(slot));
    ASSERT_EQ(ZePlayerSystemInitialize(), 1);
  }
  EXPECT_EQ(seen.size(), 2u) << "both starts came up";
  ASSERT_EQ(ZeCourseUnload(), 1);
  EXPECT_FALSE(Logged("unallocated"));
}

// With no character left for the computer boats the step fails with its reason; with one,
// every boat takes it; a variant whose boat is missing fails and leaves no search folder.
TEST_F(Loader, ComputerBoatsWithTooFewCharacters) {
  const struct {
    std::vector<std::string> others;  // kept besides the player's
    bool breakBoat;
    int result;
    const char* message;
  } cases[] = {{{}, false, 0, "Player: no character left for the computer boats"},
               {{"lysa"}, false, 1, nullptr},
               {{"lysa"}, true, 0, "Player: can not load the model 'lybt!'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.others.size());
    ZeCharacterDescriptionSystemClose();
    for (const char* name : {"gavrilo", "lysa", "dorin"}) {
      const std::string from = dir_ + "/DATA/CHARACTR/" + name, away = dir_ + "/away_" + name;
      if (std::find(c.others.begin(), c.others.end(), name) == c.others.end()) {
        ASSERT_EQ(std::rename(from.c_str(), away.c_str()), 0);
      }
    }
    const std::string bot = dir_ + "/DATA/CHARACTR/lysa/COM/lybt!.ob";
    const std::vector<uint8_t> kept = Read(bot);
    if (c.breakBoat) std::remove(bot.c_str());
    plat::PathCacheClear();
    ASSERT_EQ(ZeCharacterDescriptionSystemOpen(), 1);
    ASSERT_EQ(ZeCourseLoad(), 1);
    const int paths = VxPathGetCount();
    const uint32_t objects = VxObjectGetCount();
    plat::LogCaptureBegin();
    EXPECT_EQ(ZePlayerLoadAllComputerControlled(), c.result);
    if (c.message) {
      EXPECT_TRUE(Logged(c.message));
    }
    EXPECT_EQ(VxPathGetCount(), paths);
    if (c.result) {
      EXPECT_EQ(VxObjectGetCount(), objects + 3);
      for (uint32_t slot = 1; slot < zePLAYER_SLOTS; ++slot)
        EXPECT_EQ(reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(slot))->modelCount, 1u) << "lysa's one model";
    } else {
      EXPECT_EQ(ZePlayerGetObject(1), nullptr);
    }
    ASSERT_EQ(ZeCourseUnload(), 1);
    EXPECT_FALSE(Logged("unallocated"));
    if (c.breakBoat) Write(bot, kept);
    for (const char* name : {"gavrilo", "lysa", "dorin"})
      std::rename((dir_ + "/away_" + name).c_str(), (dir_ + "/DATA/CHARACTR/" + name).c_str());
  }
}

// A course with a police boat: "POLICE.ob" among the course's files gives one object of the
// police boat's own type, which the world teardown takes away.
TEST_F(Loader, ACourseWithAPoliceBoatLoads) {
  const std::vector<uint8_t> model = Read(dir_ + "/DATA/CHARACTR/nessa/COM/nebt!.ob");
  ASSERT_FALSE(model.empty());
  Write(Course("COM/POLICE.ob"), model);
  ASSERT_EQ(ZeCourseLoad(), 1);
  EXPECT_FALSE(Logged("Course component failed"));
  EXPECT_EQ(ZePoliceBoatIsPresent(), 1);
  ASSERT_NE(ZePoliceBoatGetObject(), nullptr);
  EXPECT_NE(ZePoliceBoatGetType(), 0u);
  EXPECT_EQ(ZePoliceBoatGetObject()->type, ZePoliceBoatGetType());
  ASSERT_EQ(ZeCourseUnload(), 1);
  EXPECT_EQ(ZePoliceBoatIsPresent(), 0);
}

}  // namespace

// The demo course at high detail, headless: the water is built and drawn by camera 50, its
// heights move over ten race frames, the fog, the sky and the water reach the screen, and
// "pacific" (the one course with its reflected land) has reflections, "coast" none.
TEST_F(Loader, TheDemoCoursesWaterMovesUnderFogAndSky) {
  ASSERT_EQ(ZeDisplaySetDetailLevel(2), 1);
  ASSERT_EQ(ZeCourseLoad(), 1);
  EXPECT_FALSE(Logged("Course component failed"));
  EXPECT_EQ(ZeWeatherEffectsIsFogOn(), 1u);
  EXPECT_EQ(ZeWeatherEffectsGetSwitch(zeWEATHER_SKY), 1u);
  EXPECT_EQ(ZeWeatherEffectsGetSwitch(zeWEATHER_REFLECTIONS), VxReflectionsIsOn() ? 1u : 0u);
  ASSERT_NE(VxWavesGetSurface(), nullptr);
  VxCameraObject* camera = VxCameraObjectFind(50);
  ASSERT_NE(camera, nullptr);
  VxObject* waves = ZeWavesSceneGetObject();
  ASSERT_NE(waves, nullptr);
  const auto listed = [&] {
    for (VxLListHead* h : {&camera->preWorld, &camera->postWorld, &camera->postSelf})
      for (VxLListLink* l = h->next; l != h; l = l->next)
        if (VxLListNodeOf(l)->payload == waves) return true;
    return false;
  };
  EXPECT_TRUE(listed()) << "the water is in camera 50's lists";
  EXPECT_NE(VxSkySinGetCurrent(), nullptr);
  // The tunnel over the channel at the west end is level polygon 0.
  const VxVector inTunnel{-300.0f, 0.0f, 10.0f}, open{300.0f, 0.0f, 10.0f};
  EXPECT_NE(ZeSplineVolumeIsInside(0, &inTunnel), 0u);
  EXPECT_EQ(ZeSplineVolumeIsInside(0, &open), 0u);
  EXPECT_EQ(ZeSplineVolumeIsInside(1, &inTunnel), 0u);
  // The far plane is the fog's end.
  EXPECT_EQ(VxCameraGetData(camera->frame)->farDist, ZeFogGetParams()->end);
  EXPECT_EQ(ZeFogGetParams()->colour, 0xFFAABED2u);

  ASSERT_EQ(ZePlayerPlaceAtStart(0), 1);
  ASSERT_EQ(ZeGameCameraAttachToPlayer(), 1);
  ASSERT_EQ(ZeGameCameraUpdate(), 1);
  const VxVector probe = camera->frame->world.pos;
  const auto height = [&](const VxVector& at) {
    float h = 0;
    VxWavesGetHeight(&at, &h, nullptr);
    return h;
  };
  std::vector<float> heights;
  for (int frame = 0; frame < 10; ++frame) {
    ASSERT_EQ(ZeGameFrameWork(), 1);
    heights.push_back(height({probe.x + 6.0f, 0.0f, probe.z + 10.0f}));
  }
  float low = heights[0], high = heights[0];
  for (float h : heights) {
    low = std::min(low, h);
    high = std::max(high, h);
  }
  EXPECT_GT(high - low, 1e-4f) << "the water moves";
  EXPECT_LT(high - low, 4.0f);
  EXPECT_EQ(camera->header.type, ZeGameCameraGet()->header.type) << "the camera object is intact";

  // A loose picture of the last frame: the sky's blues over the water's, in the lower half
  // the water's, nothing left the backdrop's fog colour in the middle of either.
  uint32_t width = 0, screenHeight = 0;
  const std::vector<uint32_t> screen = Screen(&width, &screenHeight);
  ASSERT_EQ(screen.size(), size_t(width) * screenHeight);
  const auto blueish = [](uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return b > r && b >= g - 16;
  };
  uint32_t top = 0, bottom = 0, samples = 0;
  for (uint32_t x = 16; x < width; x += 32) {
    ++samples;
    top += blueish(screen[size_t(screenHeight / 8) * width + x]) ? 1 : 0;
    bottom += blueish(screen[size_t(screenHeight * 7 / 8) * width + x]) ? 1 : 0;
  }
  EXPECT_GT(top * 2, samples) << "sky at the top";
  EXPECT_GT(bottom * 2, samples) << "water at the bottom";
  ASSERT_EQ(ZeCourseUnload(), 1);
  EXPECT_EQ(VxWavesGetSurface(), nullptr);
  EXPECT_EQ(VxSkySinGetCurrent(), nullptr);

  // A course without its reflected land runs without reflections.
  Select("coast", false);
  ASSERT_EQ(ZeCourseLoad(), 1);
  EXPECT_EQ(ZeWeatherEffectsGetSwitch(zeWEATHER_REFLECTIONS), 0u);
  EXPECT_NE(VxWavesGetSurface(), nullptr);
  ASSERT_EQ(ZeGameFrameWork(), 1);
}

// The demo course runs every water effect: its shores cross the water and give the lines
// and the big waves' stop table, the swells raise the water that the boats ride, and the
// foam along both shores is built and drawn.
TEST_F(Loader, TheDemoCoursesBigWavesAndShoreFoamRun) {
  ASSERT_EQ(VxHeightMapSystemOpen(), 1);  // as the game's component table opens it
  ASSERT_EQ(ZeDisplaySetDetailLevel(2), 1);
  ASSERT_EQ(ZeCourseLoad(), 1);
  EXPECT_FALSE(Logged("Big waves:"));
  EXPECT_FALSE(Logged("Waves foam:"));
  const ZeLandWavesLineSet* lines = ZeLandWavesGetLineSet();
  ASSERT_EQ(lines->built, 1u);
  EXPECT_GT(lines->count, 0u);
  EXPECT_LT(lines->landMinX, lines->landMaxX);
  EXPECT_EQ(ZeBigWavesIsActive(), 1u);
  ASSERT_EQ(ZePlayerPlaceAtStart(0), 1);
  ASSERT_EQ(ZeGameCameraAttachToPlayer(), 1);
  for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(ZeGameFrameWork(), 1);
  EXPECT_GT(ZeBigWavesGetStopTable()->count, 0u);
  const ZeWavesFoamStats foam = ZeWavesFoamGetStats();
  EXPECT_EQ(foam.built, 1u);
  EXPECT_EQ(foam.splines, 2u) << "the shore and the island";
  EXPECT_GT(foam.meshes, 0u) << foam.elements << " " << foam.vertices;
  EXPECT_GT(foam.drawnMeshes, 0u) << "the shore near the start is in the drawing square";
  // Somewhere over the grid a swell runs: the height query and the surface both see it.
  VxVector centre{};
  ASSERT_EQ(VxWavesGetCentre(&centre), 1);
  float highest = 0.0f;
  for (float dz = -100.0f; dz <= 100.0f; dz += 1.0f) {
    const VxVector p{centre.x, 0.0f, centre.z + dz};
    highest = std::max(highest, ZeBigWavesGetHeight(&p));
  }
  EXPECT_GT(highest, 0.5f);
  ASSERT_EQ(ZeCourseUnload(), 1);
  EXPECT_EQ(ZeBigWavesIsActive(), 0u);
  EXPECT_EQ(ZeWavesFoamGetStats().splines, 0u);
  EXPECT_EQ(ZeLandWavesGetLineSet()->built, 0u);
  VxHeightMapSystemClose();
}

// The race's display on the demo course at 800 x 600 in time trial: the labels where the
// 640 x 480 layout puts them scaled, the speed of the water plane in km/h, the lap, the race
// time and the time to beat.
TEST_F(Loader, TheRaceDisplayAt800x600ShowsSpeedLapAndTimes) {
  VxDriverManagerStopDevice();
  ASSERT_TRUE(StartDevice(800, 600));
  ASSERT_EQ(ZeCourseLoad(), 1);
  const ZeGmCptState* s = ZeGmCptGetState();
  ASSERT_NE(s->speedLabel, nullptr);
  EXPECT_STREQ(Text(s->speedLabel), "SPEED");
  EXPECT_FLOAT_EQ(s->speedLabel->x, 762.5f);
  EXPECT_FLOAT_EQ(s->speedLabel->y, 506.25f);
  EXPECT_STREQ(Text(s->lapLabel), "LAP");
  EXPECT_STREQ(Text(s->faultsLabel), "FAULTS");
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  // Heading along x, drifting sideways along z; a climb does not count.
  VxMatrixSetIdentity(boat->matrix);
  const VxVector along{1, 0, 0};
  VxMatrixSetAt(boat->matrix, &along);
  const struct {
    VxVector velocity;
    const char* shown;
  } speeds[] = {{{0, 0, 10}, "36"}, {{0, 25, 10}, "36"}, {{0, -9, 0}, "0"}, {{-3, 0, 4}, "18"}};
  for (const auto& c : speeds) {
    boat->velocity = c.velocity;
    EXPECT_EQ(Written(s->speedValue), c.shown);
  }
  boat->velocity = {0, 0, 10};
  ASSERT_NE(s->speedGauge, nullptr);
  s->speedGauge->callback(s->speedGauge, 0);
  EXPECT_FLOAT_EQ(reinterpret_cast<ZeCptIndicator*>(s->speedGauge)->value, 36.0f / 345.0f);
  EXPECT_EQ(Written(s->lapValue), "1/2");
  EXPECT_EQ(ZeRankValueElement(), nullptr) << "no rank in time trial";
  // 125.7 s is 02'05; the time to beat is the course's limit for the difficulty.
  ZeGCObjGet()->raceTime = 125.7f;
  EXPECT_EQ(Written(ZeRaceTimeValueElement()), "02'05");
  char beat[16];
  const int32_t limit = ZeCourseDescriptionGetTimeLimit();
  std::snprintf(beat, sizeof beat, "%02d'%02d", int(limit / 60), int(limit % 60));
  EXPECT_STREQ(Text(ZeRaceTimeToBeatElement()), beat);
  ZeGameGetSetup()->course.timeLimit = 225;
  ASSERT_EQ(ZeRaceTimeDisplayOpen(), 1);  // again, over the one open
  EXPECT_STREQ(Text(ZeRaceTimeToBeatElement()), "03'45");
  // The warning hidden until the boat leaves the course.
  ASSERT_NE(s->warning, nullptr);
  EXPECT_EQ(s->warning->visible, 0u);
  EXPECT_FALSE(Logged("Border:"));
  ZeCourseUnload();
  EXPECT_EQ(ZeGmCptGetState()->speedGauge, nullptr);
  EXPECT_EQ(ZeMiniMapGetState()->map, nullptr);
}

// The mini-map's marks: a boat at the route box's minimum x and z sits at the map's left edge,
// top, its heading along the map; two toggles restore the map. A course without laps has no
// map, and the toggle does nothing there.
TEST_F(Loader, TheMiniMapPlacesTheBoatsMarkAndToggles) {
  ASSERT_EQ(ZeCourseLoad(), 1);
  const ZeMiniMapState* m = ZeMiniMapGetState();
  ASSERT_NE(m->map, nullptr);
  ASSERT_NE(m->element, nullptr);
  ASSERT_EQ(m->markCount, 1u) << "one boat in time trial";
  EXPECT_GT(m->scaleX, 0.0f);
  EXPECT_GT(m->scaleZ, 0.0f);
  auto* boat = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(boat, nullptr);
  const VxMatrix* boatMatrix = nullptr;
  const VxMatrix* mark = nullptr;
  ASSERT_EQ(ZeMiniMapGetMark(0, &boatMatrix, &mark), 1);
  EXPECT_EQ(boatMatrix, boat->matrix);
  struct Case {
    VxVector at, position;
    float x, y, upX, upY;  // the mark's place and up row
  } cases[] = {
      {{1, 0, 0}, {m->minX, 0, m->minZ}, -m->halfWidth, m->halfHeight, 1, 0},
      {{0, 0, 1}, {m->minX + 10, 3, m->minZ + 20}, 10 * m->scaleX - m->halfWidth,
       m->halfHeight - 20 * m->scaleZ, 0, -1},
  };
  for (const Case& c : cases) {
    VxMatrixSetIdentity(boat->matrix);
    VxMatrixSetAt(boat->matrix, &c.at);
    boat->matrix->pos = c.position;
    m->element->callback(m->element, 0);
    EXPECT_NEAR(mark->pos.x, c.x, 1e-4f);
    EXPECT_NEAR(mark->pos.y, c.y, 1e-4f);
    EXPECT_EQ(mark->pos.z, 0.0f);
    EXPECT_NEAR(mark->up.x, c.upX, 1e-5f);
    EXPECT_NEAR(mark->up.y, c.upY, 1e-5f);
  }
  EXPECT_EQ(m->element->visible, 1u);
  ZeMiniMapToggle();
  EXPECT_EQ(m->element->visible, 0u);
  ZeMiniMapToggle();
  EXPECT_EQ(m->element->visible, 1u);
  ZeCourseUnload();

  Write(Course("COM/course.csv"), Renamed("Number of laps"));
  ASSERT_EQ(ZeCourseLoad(), 1);
  EXPECT_EQ(ZeMiniMapGetState()->map, nullptr);
  EXPECT_EQ(ZeMiniMapGetState()->element, nullptr);
  EXPECT_EQ(ZeMiniMapToggle(), 1);
}

// A route of one place has no extent to scale the map by: the extent is held to 1 unit and
// reported, and the scales stay finite.
TEST_F(Loader, AMapOverARouteOfNoExtentIsHeldToOneUnit) {
  ASSERT_EQ(ZeCourseLoad(), 1);
  ZeLaps& laps = ZeGameGetSetup()->course.laps;
  VxCoursePath* kept = laps.path;
  VxFrame* spline = Spline("OnePlace", {{5, 0, 5}, {5, 0, 5}, {5, 0, 5}, {5, 0, 5}});
  ASSERT_NE(spline, nullptr);
  VxCoursePath* one = VxCoursePathCreate();
  ASSERT_NE(one, nullptr);
  ASSERT_EQ(VxCoursePathBuildFromSpline(one, spline), 1);
  laps.path = one;
  ASSERT_EQ(ZeMiniMapSystemInitialize(), 1);
  const ZeMiniMapState* m = ZeMiniMapGetState();
  EXPECT_TRUE(Logged("held to at least 1"));
  EXPECT_TRUE(std::isfinite(m->scaleX) && std::isfinite(m->scaleZ));
  EXPECT_FLOAT_EQ(m->scaleX, 2 * m->halfWidth);
  laps.path = kept;
  VxCoursePathDestroy(&one);
  VxFrameDestroy(&spline);
}

// The border of the demo course: convex and wound with its inside at 0 or less, so it opens
// unreported; a boat on its line is inside. An outline of fewer than 3 points is no border;
// one wound the other way is reported and used as it is.
TEST_F(Loader, TheBorderOutlineAndItsChecks) {
  ASSERT_EQ(ZeCourseLoad(), 1);
  EXPECT_FALSE(Logged("Border:"));
  ASSERT_GT(ZeGmCptGetState()->borderLines, 2u);
  VxFrame* border = nullptr;
  ASSERT_EQ(VxSplineFind("Border", &border), 1);
  const VxSplineData* d = VxSplineGetData(border);
  VxVector corner{};
  VxTransformPoint(&d->given[0], &border->world, &corner);
  corner.y = 0.0f;
  EXPECT_EQ(ZeBorderIsOutside(&corner), 0) << "on the line is inside";
  const VxVector centre = ZeGmCptGetState()->borderCentre;
  EXPECT_EQ(ZeBorderIsOutside(&centre), 0);
  const VxVector far{corner.x * 1.5f, 0.0f, corner.z * 1.5f + 1.0f};
  EXPECT_EQ(ZeBorderIsOutside(&far), 1);

  VxFrame* two = Spline("Border", {{0, 0, 0}, {10, 0, 0}});
  ASSERT_NE(two, nullptr);
  ZeBorderSystemClose();
  EXPECT_EQ(ZeBorderSystemOpen(), 1);
  EXPECT_TRUE(Logged("no border"));
  EXPECT_EQ(ZeGmCptGetState()->borderLines, 0u);
  EXPECT_EQ(ZeBorderIsOutside(&far), 0);
  VxFrameDestroy(&two);

  // The square (+-10) in both windings: one keeps its inside at 0 or less.
  const std::vector<VxVector> square = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}};
  int goodWindings = 0;
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "as written");
    plat::LogCaptureEnd();
    plat::LogCaptureBegin();
    std::vector<VxVector> points = square;
    if (reversed) std::reverse(points.begin(), points.end());
    VxFrame* f = Spline("Border", points);
    ASSERT_NE(f, nullptr);
    ZeBorderSystemClose();
    EXPECT_EQ(ZeBorderSystemOpen(), 1);
    EXPECT_EQ(ZeGmCptGetState()->borderLines, 4u);
    const VxVector inside{1, 0, 2};
    const bool good = !Logged("outline not convex or wound the other way");
    EXPECT_EQ(ZeBorderIsOutside(&inside), good ? 0 : 1);
    goodWindings += good;
    VxFrameDestroy(&f);
  }
  EXPECT_EQ(goodWindings, 1);
}

// The demo course at high detail in time trial: the player's boat under way throws spray and
// shows its jet ribbon behind it, and a loose picture of the last frame has the ribbon under the
// chase camera, between the boat and the camera.
TEST_F(Loader, TheDemoRaceThrowsSprayAndShowsTheJetRibbon) {
  ASSERT_EQ(ZeDisplaySetDetailLevel(2), 1);
  ASSERT_EQ(ZeCourseLoad(), 1);
  EXPECT_FALSE(Logged("spray picture"));
  ASSERT_EQ(ZePlayerPlaceAtStart(0), 1);
  ASSERT_EQ(ZeGameCameraAttachToPlayer(), 1);
  ZeGameSetState(ZE_GAME_STATE_NORMAL);
  auto* player = reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0));
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->jetTrace, nullptr);
  EXPECT_EQ(player->spray.ready, 1u);
  gTick = 5;
  uint32_t most = 0;
  int shown = 0;
  for (int frame = 0; frame < 80; ++frame) {
    // The player's boat under way at 20 along its heading, at full throttle.
    VxVector at = player->matrix->at;
    const float len = std::sqrt(at.x * at.x + at.z * at.z);
    ASSERT_GT(len, 0.0f);
    player->saved.velocity = {at.x * 20.0f / len, player->saved.velocity.y, at.z * 20.0f / len};
    player->throttleInput = 1;
    player->throttleState = 1;
    ASSERT_EQ(ZeGameFrameWork(), 1);
    most = std::max(most, ZeSprayGetActiveCount(&player->spray));
    shown += player->jetTrace->hidden ? 0 : 1;
  }
  EXPECT_GT(most, 0u) << "no spray from the player's boat";
  EXPECT_GT(shown, 40);
  // The picture is of the boat and its ribbon: the cards in flight (the spray was checked
  // above) go first, and the last frame is drawn without them.
  ASSERT_EQ(ZeSprayReset(&player->spray), 1);
  ASSERT_EQ(ZeSprayDisarm(&player->spray), 1);
  ASSERT_EQ(ZeGameFrameWork(), 1);
  EXPECT_FLOAT_EQ(player->jetTrace->jetLevel, 0.6f) << "full throttle without turbo";
  ASSERT_EQ(player->jetTrace->hidden, 0u);

  // Cells of 16 pixels around the boat: 'B' the dark boat, 'J' the ribbon's greys, '.' the
  // bright water.
  uint32_t width = 0, height = 0;
  const std::vector<uint32_t> screen = Screen(&width, &height);
  ASSERT_EQ(screen.size(), size_t(640) * 480);
  const std::vector<std::string> golden = {
      "............",  // cell rows 14 to 22, columns 14 to 25
      ".....BBJJ...",
      ".....BB.....",
      "....BBBB....",
      "....BBBB....",
      ".....JJ.....",
      ".....JJ.....",
      "............",
      "............",
  };
  std::string picture;
  int wrong = 0, ribbon = 0;
  for (uint32_t row = 0; row < golden.size(); ++row) {
    for (uint32_t col = 0; col < golden[row].size(); ++col) {
      int dark = 0, grey = 0;
      for (uint32_t y = (14 + row) * 16; y < (15 + row) * 16; ++y)
        for (uint32_t x = (14 + col) * 16; x < (15 + col) * 16; ++x) {
          const uint32_t c = screen[size_t(y) * width + x];
          const int level = (int(c >> 16 & 255) + int(c >> 8 & 255) + int(c & 255)) / 3;
          dark += level < 0x30;
          grey += level >= 0x30 && level < 0x70;
        }
      const char cell = dark > 96 ? 'B' : (grey > 96 ? 'J' : '.');
      picture += cell;
      wrong += cell != golden[row][col];
      ribbon += row >= 5 && golden[row][col] == 'J' && cell == 'J';
    }
    picture += "\n";
  }
  EXPECT_LE(wrong, 5) << picture;
  EXPECT_GE(ribbon, 3) << "the ribbon behind the boat\n" << picture;
}
