// The course world: the data archive mounted archive-first (and a compressed one refused),
// the world load and what it needs, the post-load with the sun's colour, and the race camera
// set up from the display mode and the fog settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/vxlight.h"
#include "engine/graphics/vxlightmath.h"
#include "game/race/course/zefog.h"
#include "tests/game/course_fixture.h"
#include "tools/datakit/zipwriter.h"

namespace {

using World = GameFolder;

// Entry names in the archive are relative to DATA, so "LEVELS/note.txt" and the loose
// DATA/LEVELS/note.txt answer to the same path. The different lengths show which one was opened.
TEST_F(World, TheArchiveWinsOverALooseFile) {
  ASSERT_TRUE(datakit::MakeFolderPath(dir_ + "/DATA/LEVELS"));
  ASSERT_TRUE(datakit::WriteFileBytes(dir_ + "/DATA/LEVELS/note.txt", {'l', 'o', 'o', 's', 'e'}));
  datakit::ZipWriter zip;
  zip.AddFile("LEVELS/note.txt", std::string("packed"));
  ASSERT_TRUE(zip.Save(dir_ + "/DATA/DATA.ZIP"));
  plat::PathCacheClear();
  ASSERT_EQ(ZeZipSystemOpen(), 1);
  ASSERT_EQ(ZeZipIsOpen(), 1);
  VxFile* f = VxFileOpen(EnginePath("DATA/LEVELS/note.txt").c_str(), vxFILE_READ);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(VxFileSeek(f, 0, 2), 6) << "the loose file has 5 bytes, the packed one 6";
  // The seek to the end gave the size, so the position has to go back before the read.
  VxFileSeek(f, 0, 0);
  char text[6] = {};
  ASSERT_EQ(VxFileRead(f, text, sizeof text), 6u);
  VxFileClose(f);
  // The buffer has no room for a terminating zero, hence the explicit length.
  EXPECT_EQ(std::string(text, 6), "packed");
  ZeZipSystemClose();
  EXPECT_EQ(ZeZipIsOpen(), 0);
}

// The result of the open and ZeZipIsOpen say different things: with no archive the open succeeds
// and nothing is mounted, while an archive that can't be used makes the open itself fail.
TEST_F(World, ACompressedArchiveFailsTheOpenAndNoArchiveIsFine) {
  ASSERT_EQ(ZeZipSystemOpen(), 1) << "without an archive the game runs from loose files";
  EXPECT_EQ(ZeZipIsOpen(), 0);
  ZeZipSystemClose();
  datakit::ZipWriter zip;
  datakit::ZipEntryOptions deflated;
  // Method 8 is deflate in the ZIP format.
  deflated.method = 8;
  zip.AddFile("LEVELS/note.txt", std::string(200, 'z'), deflated);
  ASSERT_TRUE(datakit::MakeFolderPath(dir_ + "/DATA"));
  ASSERT_TRUE(zip.Save(dir_ + "/DATA/DATA.ZIP"));
  plat::PathCacheClear();
  EXPECT_EQ(ZeZipSystemOpen(), 0);
  EXPECT_EQ(ZeZipIsOpen(), 0);
}

TEST_F(World, TheLoadNeedsWorldParametersAndTheWorldButNoVisibilityFile) {
  datakit::CourseTableData noParameters;
  // Only coast loses its parameters. Its world file is written and its name, table and search path
  // are set, so nothing else can be the cause of the failed load.
  noParameters.worldParameters.reset();
  ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), "coast", true, false, noParameters));
  ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), "fjords", true, false));
  ASSERT_EQ(ZeWorldSystemOpen(), 1);

  ZeCourseDescriptionSetName("coast");
  LoadCourseTable("coast");
  SearchDirection("coast", false);
  EXPECT_EQ(ZeWorldLoad(), 0);
  EXPECT_TRUE(Logged("World parameters"));
  EXPECT_EQ(VxLandscapeGet(), nullptr);
  // Coast's table goes before that of fjords is loaded, so that the second attempt finds one
  // course only.
  VxTableListDestroyAll();

  // The parameters, but a name whose world file does not exist.
  LoadCourseTable("fjords");
  // The parameters come from the registered table but the world file from this name, so the two
  // can be set at odds.
  ZeCourseDescriptionSetName("ghost");
  EXPECT_EQ(ZeWorldLoad(), 0);
  EXPECT_EQ(VxLandscapeGet(), nullptr);

  // The world with no ".pvs" beside it; the name is found whatever its case.
  SearchDirection("fjords", false);
  ZeCourseDescriptionSetName("fjords");
  ASSERT_EQ(ZeWorldLoad(), 1);
  EXPECT_NE(VxLandscapeGet(), nullptr);
  EXPECT_EQ(ZeWorldGetNearPlane(), 1.0f);
  EXPECT_EQ(ZeWorldGetSecondValue(), 3000.0f);
  ASSERT_EQ(ZeWorldPostconvert(), 1);
  VxFrame* route = nullptr;
  // The route can be looked up by name once the post-load step has run.
  EXPECT_EQ(VxSplineFind("Waypoint", &route), 1);
  ZeWorldUnload();
  EXPECT_EQ(VxLandscapeGet(), nullptr);
  // The unload must take the course's objects with it as well as the landscape.
  EXPECT_EQ(VxObjectGetCount(), 0u);
}

class Sun : public World {
 protected:
  void TearDown() override {
    // The engine lets go of the sun before its frame is destroyed, as it would otherwise be left
    // with a pointer to a dead frame. The base class closes the systems last.
    VxLightSetSun(nullptr);
    if (sun_) VxFrameDestroy(&sun_);
    World::TearDown();
  }
  VxLightFrame* MakeSun(uint32_t colour) {
    sun_ = VxFrameCreate(vxFRAME_KIND_LIGHT, nullptr, nullptr);
    if (!sun_) return nullptr;
    VxLightData* d = VxLightDataCreate();
    d->type = vxLIGHT_DIRECTIONAL;
    d->intensity = 1;
    d->colour = colour;
    VxFrameSendMessage(sun_, vxFRAMEMSG_SET_DATA, d, nullptr);
    // This gives up only the local reference. The frame took the data with the message above, and
    // the test goes on reading it through sun->data.
    VxLightDataRelease(&d);
    auto* l = reinterpret_cast<VxLightFrame*>(sun_);
    VxLightSetSun(l);
    return l;
  }
  VxFrame* sun_ = nullptr;
};

TEST_F(Sun, SunColorColoursTheSunAndItsAbsenceKeepsTheColour) {
  // The three numbers become red, green and blue under a top byte of FF: 255, 128, 0 give FF, 80,
  // 00. In the second case 12.9 is cut to 12 (0C), 300 is held at 255 and -4 at 0. Without a table
  // the whole word stays, its zero top byte included.
  struct Case {
    std::optional<std::array<float, 3>> table;
    uint32_t colour;
  } const cases[] = {
      {std::array<float, 3>{255, 128, 0}, 0xFFFF8000u},
      {std::array<float, 3>{12.9f, 300, -4}, 0xFF0CFF00u},  // truncated, clamped
      {std::nullopt, 0x00123456u},
  };
  VxLightFrame* sun = MakeSun(0x123456);
  ASSERT_NE(sun, nullptr);
  ASSERT_NE(sun->data, nullptr);
  for (const Case& c : cases) {
    // The colour is put back each time, so that the last case can't pass or fail on what the one
    // before it left.
    sun->data->colour = 0x123456;
    datakit::CourseTableData t;
    t.sunColor = c.table;
    ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), "coast", true, false, t));
    // The previous case's table must go, or its sun colour would still be found when the new one
    // has none.
    VxTableListDestroyAll();
    LoadCourseTable("coast");
    ASSERT_EQ(ZeWorldPostconvert(), 1);
    EXPECT_EQ(sun->data->colour, c.colour);
  }
}

// An object that refuses its post-load fails the step.
uint32_t g_refuser = 0;
// For the post-load message b is the address of a result word, and a zero written there is the
// refusal. All other messages go to the base handler, so the object is otherwise an ordinary world
// object.
uint32_t Refuse(VxObject* o, uint32_t message, uintptr_t a, uintptr_t b) {
  if (message == vxOBJMSG_POST_LOAD && b) {
    *reinterpret_cast<uint32_t*>(b) = 0;
    return 0;
  }
  return VxWorldObjectHandler(o, message, a, b);
}

TEST_F(World, AnObjectThatRefusesItsPostLoadFailsTheStep) {
  ASSERT_EQ(VxObjectRegisterType(&g_refuser, Refuse, sizeof(WorldObject), 0, 10), 1);
  // The base type is set before the first object is made, since Refuse passes that object's
  // messages on to the world object's handler.
  ASSERT_EQ(VxObjectSetBaseType(g_refuser, VxWorldObjectGetTypeId()), 1);
  ASSERT_NE(VxObjectCreate(g_refuser, 0, 0), nullptr);
  EXPECT_EQ(ZeWorldPostconvert(), 0);
}

class Camera : public World {
 protected:
  void SetUp() override {
    World::SetUp();
    // The mode is set before anything else, as the camera's viewport and proportions are checked
    // against these 800 by 600 pixels.
    ZeDisplaySetSettings("Recorder", "device", 800, 600, 32);
    ASSERT_TRUE(datakit::WriteCourseFolder(Levels(), "coast", true, false));
    LoadCourseTable("coast");
    SearchDirection("coast", false);
    ZeCourseDescriptionSetName("coast");
    ASSERT_EQ(ZeWorldSystemOpen(), 1);
    ASSERT_EQ(ZeWorldLoad(), 1);
  }
  // The id is given after creation, and it is what VxCameraObjectFind looks for.
  static VxCameraObject* MakeCamera(uint32_t id) {
    VxCameraObject* c = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
    if (c) c->id = id;
    return c;
  }
};

// A camera is present, just not number 50, so the step must look for that id and not take
// whichever one it finds.
TEST_F(Camera, WithoutCameraFiftyTheStepFailsWithABox) {
  MakeCamera(10);
  EXPECT_EQ(ZeWorldInitializeCamera(), 0);
  EXPECT_EQ(BoxesShown(), 1);
  EXPECT_TRUE(Logged("message box: Error: No Camera in scene"));
  EXPECT_EQ(VxCameraObjectFind(10), nullptr) << "camera 10 goes whether or not 50 is there";
}

TEST_F(Camera, SetUpFromTheDisplayModeAndTheFog) {
  VxCameraObject* spare = MakeCamera(10);
  VxCameraObject* camera = MakeCamera(50);
  ASSERT_NE(spare, nullptr);
  ASSERT_NE(camera, nullptr);
  // Fog is switched on beforehand, so that the zero read at the end shows the step turned it off.
  uint32_t fog = 1;
  VxHLDSetRenderState(driver, vxRS_FOG, &fog);
  ASSERT_EQ(ZeWorldInitializeCamera(), 1);
  EXPECT_EQ(BoxesShown(), 0);
  EXPECT_EQ(VxCameraObjectFind(10), nullptr);
  EXPECT_EQ(camera->active, 1u);
  const VxCameraData* d = VxCameraGetData(camera->frame);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->viewport[0], 0.0f);
  EXPECT_EQ(d->viewport[1], 0.0f);
  EXPECT_EQ(d->viewport[2], 800.0f);
  EXPECT_EQ(d->viewport[3], 600.0f);
  EXPECT_EQ(d->halfWidth, 0.839f);
  // The half height follows the shape of the picture: 0.839 * 600 / 800 = 0.62925.
  EXPECT_FLOAT_EQ(d->halfHeight, 0.839f * 600.0f / 800.0f);
  EXPECT_EQ(d->nearDist, 1.0f);
  // The fog is off, yet its end is the far plane and its colour the backdrop.
  const ZeFogParams* params = ZeFogGetParams();
  EXPECT_EQ(d->farDist, params->end);
  // The camera step moves the world's second value to the fog's end, so it agrees with the far
  // plane afterwards.
  EXPECT_EQ(ZeWorldGetSecondValue(), params->end);
  EXPECT_EQ(driver->backdrop.size, 36u);
  EXPECT_EQ(driver->backdrop.flags, vxBACKDROP_COLOUR);
  EXPECT_EQ(driver->backdrop.colour, params->colour);
  // The 7 is neither on nor off, so a call that left the variable alone would be noticed.
  uint32_t state = 7;
  ASSERT_EQ(VxHLDGetRenderState(driver, vxRS_FOG, &state), 1);
  EXPECT_EQ(state, 0u);
  // Nothing is compared here; the set-up camera and world have to get through a render before the
  // unload.
  ZeWorldRender();
  ZeWorldUnload();
  EXPECT_EQ(VxCameraObjectFind(50), nullptr);
}

}  // namespace
