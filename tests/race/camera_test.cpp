// The race camera: the targeted mode on the player's boat (the rope within its cone of the
// heading, the view changes, the height over the water), the camera tables, and camera 50.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/runtime/input/vxinput.h"
#include "game/race/camera/zecamera.h"
#include "game/race/camera/zegamecamera.h"
#include "tests/race/boat_fixture.h"
#include "tools/datakit/racewriters.h"

namespace {

float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VxVector Unit(VxVector v) {
  const float l = std::sqrt(Dot(v, v));
  return {v.x / l, v.y / l, v.z / l};
}
bool Finite(const VxVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class Camera : public racetest::Boats {
 protected:
  void SetUp() override {
    Boats::SetUp();
    ASSERT_EQ(ZeCameraSystemOpen(), 1);
    LoadTable("camera.csv", datakit::CameraCsv());
  }
  void CloseToolkits() override {
    VxInputClearActions();
    ZeGameCameraDestroy();
    ZeCameraSystemClose();
    Boats::CloseToolkits();
  }
  // The game camera on a player's boat at the origin heading +z, in the far view.
  void Follow() {
    boat_ = CreatePlayer();
    ASSERT_NE(boat_, nullptr);
    ASSERT_EQ(ZeGameCameraCreate(), 1);
    camera_ = ZeGameCameraGetObject();
    ASSERT_NE(camera_, nullptr);
    mode_ = reinterpret_cast<ZeCamTrg*>(ZeCameraFindMode(camera_, zeCAMMODE_TARGETED));
    ASSERT_NE(mode_, nullptr);
    ZeCamTrgSetTarget(&mode_->header, &boat_->world.header);
    ASSERT_EQ(ZeCameraSetMode(camera_, zeCAMMODE_TARGETED), 1);
  }
  void Heading(float yaw, VxVector pos = {0, 0, 0}) {
    VxMatrixSetIdentity(boat_->matrix);
    VxMatrixRotateY(boat_->matrix, yaw, vxCOMBINE_REPLACE);
    boat_->matrix->pos = pos;
  }
  // One camera frame: the step with the frame's actions, then the placement.
  void Frame(bool viewKey = false) {
    VxInputClearActions();
    if (viewKey) {
      const VxInputAction a{zeCAMERA_VIEW_ACTION, vxINPUT_KIND_KEYBOARD, 0, 0};
      VxInputQueueAction(&a);
    }
    VxObjectSend(&camera_->camera.header, vxOBJMSG_UPDATE, 0, 0);
    ZeGameCameraUpdate();
  }
  const VxMatrix& View() const { return camera_->camera.frame->model; }

  ZeBoatObject* boat_ = nullptr;
  ZeCameraObject* camera_ = nullptr;
  ZeCamTrg* mode_ = nullptr;
};

// A boat turning on the spot for 2 s: the rope swings round behind it but never leaves the
// cone of acos 0.3 about the heading; the camera hangs on the rope's end and looks ahead of
// the boat.
TEST_F(Camera, ARopeThatKeepsToTheConeOfTheHeading) {
  Follow();
  Heading(0.0f);
  Frame();
  EXPECT_NEAR(View().pos.z, -14.0f, 1e-3f) << "the far view's distance behind";
  EXPECT_NEAR(View().pos.y, 5.0f, 1e-4f);
  float yaw = 0.0f, least = 1.0f;
  for (int i = 0; i < 100; ++i) {  // 50 frames a second
    yaw += 0.08f;                  // 4 rad/s
    Heading(yaw);
    Frame();
    const VxVector a = boat_->matrix->at;
    const VxVector rope = Unit({-mode_->tail.x, -mode_->tail.y, -mode_->tail.z});
    least = std::fmin(least, Dot(a, rope));
    ASSERT_GE(Dot(a, rope), zeCAMTRG_ROPE_COS - 1e-3f) << "frame " << i;
    const VxMatrix& v = View();
    EXPECT_NEAR(v.pos.x, mode_->tail.x, 1e-4f);
    EXPECT_NEAR(v.pos.z, mode_->tail.z, 1e-4f);
    EXPECT_GT(Dot(v.at, Unit({6.0f * a.x - v.pos.x, -v.pos.y, 6.0f * a.z - v.pos.z})), 0.999f);
    EXPECT_NEAR(Dot(v.right, v.up), 0.0f, 1e-3f);
    EXPECT_NEAR(v.right.y, 0.0f, 1e-6f);
  }
  EXPECT_LT(least, 0.31f) << "the spin pulls the rope to the cone's edge";
}

// D = -A: the boat facing its own camera. The bisection's first blend vanishes; the rope takes
// a direction on the cone's edge (or the heading), finite, in a bounded number of halvings.
TEST_F(Camera, TheRopeDirectionStaysFiniteAndInTheCone) {
  const struct {
    VxVector a, d;
  } cases[] = {
      {{0, 0, 1}, {0, 0, -1}},          // straight at the heading
      {{0, 0, 1}, {0.001f, 0, -1}},     // nearly
      {{0, 0, 1}, {1, 0, 0}},           // square to it
      {{0.6f, 0, 0.8f}, {0.6f, 0, 0.8f}},  // inside: unchanged
      {{0, 1, 0}, {0, -1, 0}},          // a boat standing on its nose
  };
  for (const auto& c : cases) {
    const VxVector d = ZeCamTrgRopeDirection(c.a, c.d);
    SCOPED_TRACE(testing::Message() << c.d.x << " " << c.d.y << " " << c.d.z);
    ASSERT_TRUE(Finite(d));
    EXPECT_NEAR(Dot(d, d), 1.0f, 1e-3f);
    EXPECT_GE(Dot(c.a, d), zeCAMTRG_ROPE_COS - 1e-3f);
  }
  const VxVector in = ZeCamTrgRopeDirection({0.6f, 0, 0.8f}, {0.6f, 0, 0.8f});
  EXPECT_NEAR(in.x, 0.6f, 1e-3f);
  EXPECT_NEAR(in.z, 0.8f, 1e-3f);
  // The boat spun round in one frame: the camera right in front of it stays a number.
  Follow();
  Heading(0.0f);
  Frame();
  Heading(3.14159265f);
  mode_->tail = {0, 0, 14.0f};
  Frame();
  EXPECT_TRUE(Finite(View().pos));
  EXPECT_TRUE(Finite(View().at));
}

// The view key: far -> near -> middle -> far, each change over five frames in equal steps; a
// press while one runs does nothing.
TEST_F(Camera, AViewChangeTakesFiveFramesAndIgnoresPresses) {
  Follow();
  Heading(0.0f);
  Frame();
  ASSERT_EQ(mode_->view, uint32_t(zeCAMTRG_FAR));
  const ZeCamTrgView far = mode_->views[zeCAMTRG_FAR], near = mode_->views[zeCAMTRG_NEAR];
  EXPECT_FLOAT_EQ(far.distance, 14.0f);
  EXPECT_FLOAT_EQ(far.height, 5.0f);
  EXPECT_FLOAT_EQ(far.lookAhead, 6.0f);
  Frame(true);
  EXPECT_EQ(mode_->view, uint32_t(zeCAMTRG_CHANGING));
  EXPECT_NEAR(mode_->params.distance, far.distance + (near.distance - far.distance) * 0.2f, 1e-5f);
  for (int i = 2; i <= 4; ++i) {
    Frame(i == 3);
    EXPECT_EQ(mode_->view, uint32_t(zeCAMTRG_CHANGING)) << i;
  }
  Frame();
  EXPECT_EQ(mode_->view, uint32_t(zeCAMTRG_NEAR));
  EXPECT_EQ(mode_->params.distance, near.distance);
  EXPECT_EQ(mode_->params.height, near.height);
  EXPECT_EQ(mode_->params.lookAhead, near.lookAhead);
  Frame();
  EXPECT_EQ(mode_->view, uint32_t(zeCAMTRG_NEAR)) << "the press during the change was lost";
  for (int i = 0; i < 5; ++i) Frame(i == 0);
  EXPECT_EQ(mode_->view, uint32_t(zeCAMTRG_MIDDLE));
  for (int i = 0; i < 5; ++i) Frame(i == 0);
  EXPECT_EQ(mode_->view, uint32_t(zeCAMTRG_FAR));
  // Activation starts from the far view again.
  for (int i = 0; i < 5; ++i) Frame(i == 0);
  ASSERT_EQ(ZeCameraSetMode(camera_, zeCAMMODE_TARGETED), 1);
  EXPECT_EQ(mode_->view, uint32_t(zeCAMTRG_FAR));
}

// Middle and far keep 1.0 above the water (calm water at level 0 here); the near view may dip
// under it.
TEST_F(Camera, OnlyTheNearViewDipsUnderTheWater) {
  Follow();
  const struct {
    uint32_t view;
    float boatY, cameraY;
  } cases[] = {
      {zeCAMTRG_NEAR, -10.0f, -10.0f + 2.5f},
      {zeCAMTRG_MIDDLE, -10.0f, 1.0f},
      {zeCAMTRG_FAR, -10.0f, 1.0f},
      {zeCAMTRG_FAR, -4.5f, 1.0f},
      {zeCAMTRG_MIDDLE, -2.0f, 1.5f},
      {zeCAMTRG_NEAR, 0.0f, 2.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "view " << c.view << " boat at " << c.boatY);
    Heading(0.0f, {0, c.boatY, 0});
    mode_->view = c.view;
    mode_->params = mode_->views[c.view];
    mode_->tail = {0, c.boatY, -mode_->params.distance};
    ZeGameCameraUpdate();
    EXPECT_NEAR(View().pos.y, c.cameraY, 1e-4f);
  }
}

// Each of the five sections is needed; a missing one fails the creation with its name and
// leaves no camera 50.
TEST_F(Camera, AMissingSectionFailsTheCreation) {
  for (const char* section : {"Camera near view params", "Camera middle view params", "Camera far view params",
                              "Camera near border", "Camera far border"}) {
    SCOPED_TRACE(section);
    VxTableListDestroyAll();
    LoadTable("camera.csv", racetest::WithRow(datakit::CameraCsv(), section, nullptr));
    plat::LogCaptureBegin();
    EXPECT_EQ(ZeGameCameraCreate(), 0);
    EXPECT_TRUE(Logged(std::string("Camera: section '") + section + "' not found"));
    EXPECT_EQ(ZeGameCameraGet(), nullptr);
    EXPECT_EQ(VxCameraObjectFind(50), nullptr);
  }
  VxTableListDestroyAll();
  LoadTable("camera.csv", racetest::WithRow(datakit::CameraCsv(), "height", "nan"));
  plat::LogCaptureBegin();
  EXPECT_EQ(ZeGameCameraCreate(), 0);
  EXPECT_TRUE(Logged("needs distance, height and look-ahead"));
}

// Another camera 50, newer than the game camera, would be found first by the sound layer and
// the world: the attach refuses it.
TEST_F(Camera, AnotherCamera50FailsTheAttach) {
  Follow();
  EXPECT_EQ(ZeGameCameraAttachToPlayer(), 1);
  VxCameraObject* other = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
  ASSERT_NE(other, nullptr);
  other->id = 50;
  plat::LogCaptureBegin();
  EXPECT_EQ(ZeGameCameraAttachToPlayer(), 0);
  EXPECT_TRUE(Logged("camera 50 is not the game camera"));
  VxObjectDestroy(&other->header);
  EXPECT_EQ(ZeGameCameraAttachToPlayer(), 1);
}

}  // namespace
