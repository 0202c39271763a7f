// The fly-through over a recording driver, scripted input and a test clock: the scene file of
// two clumps, its camera and backdrop, the turn and the duration, the abort bindings, the
// progress callback; and the course fly-over with the camera and presentation put back.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/vxbio.h"
#include "engine/graphics/vxdrvload.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxhld.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/paths/vxflythru.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "tests/graphics/recording_driver.h"
#include "tests/graphics/scene_fixture.h"
#include "tests/support/engine_stack.h"
#include "tools/datakit/coursewriters.h"

namespace {

using testdrv::RecordingDriver;

uint32_t gClock = 0;
uint32_t TestClock(void*) { return gClock; }

// What the camera frame under watch showed at each scene the driver began.
VxFrame* gWatched = nullptr;
std::vector<VxMatrix> gViews;
std::vector<uint32_t> gPresenting;
decltype(VxHLDriverFuncTable::BeginScene) gBegin = nullptr;
decltype(VxHLDriverFuncTable::GetState) gGetState = nullptr;

uint32_t WatchBegin(VxDriverContext c, VxDriverHandle target, uint32_t flags) {
  if (gWatched) gViews.push_back(gWatched->world);
  gPresenting.push_back(RecordingDriver::Current()->states[vxDRVSTATE_PRESENTING]);
  return gBegin(c, target, flags);
}
// A screen of 640 x 480 (both words of the size state).
uint32_t ScreenState(VxDriverContext c, uint32_t id, void* out, void* out2) {
  if (id == vxDRVSTATE_SCREEN_SIZE && out) {
    static_cast<uint32_t*>(out)[0] = 640;
    static_cast<uint32_t*>(out)[1] = 480;
    return 1;
  }
  return gGetState(c, id, out, out2);
}
uint32_t FillRecorder(VxDriverDesc* d) {
  *d = RecordingDriver::Descriptor("Recorder");
  gBegin = d->table.BeginScene;
  gGetState = d->table.GetState;
  d->table.BeginScene = WatchBegin;
  d->table.GetState = ScreenState;
  return 1;
}

const char* kKeysAndButtons = "every key 1 to 88 and both mouse buttons";

class FlyThrough : public Scene {
 protected:
  void SetUp() override {
    using namespace teststack;
    Scene::SetUp();
    // The list pools keep their blocks until the lists close.
    stack_.AtClose("list pools", [] {
      VxLListSystemClose();
      VxLListSystemOpen();
    });
    stack_.AtClose("clock, script and context", [] {
      plat::InputScriptReset();
      plat::ClockSetSource(nullptr, nullptr);
      VxInputSetContext(0);
    });
    gClock = 10000;
    plat::ClockSetSource(TestClock, nullptr);
    gWatched = nullptr;
    gViews.clear();
    gPresenting.clear();
    plat::InputScriptReset();
    VxInputSetContext(7);
    ASSERT_TRUE(stack_.Open({"input", [] { return VxInputSystemOpen(nullptr, nullptr); },
                             [] { VxInputSystemClose(); }}));
    ASSERT_EQ(VxInputAcquireDevices(1), 1);
    VxDriverManagerClearStaticDrivers();
    stack_.AtClose("static drivers", [] { VxDriverManagerClearStaticDrivers(); });
    ASSERT_TRUE(stack_.Open(
        {"driver loader", VxDriverLoaderSystemOpen, [] { VxDriverLoaderSystemClose(); }}));
    ASSERT_EQ(VxDriverManagerRegisterStaticDriver(FillRecorder), 1);
    ASSERT_TRUE(stack_.Open({"driver manager", [] { return VxDriverManagerSystemOpen(0); },
                             [] { VxDriverManagerSystemClose(); }}));
    VxStartMode mode{};
    ASSERT_EQ(VxDriverManagerActivateDevice(0, 0, &mode), 1);
    driver = VxDriverManagerGetCurrentDriver();
    ASSERT_NE(driver, nullptr);
    // The renderer draws geometry frames through the driver: without it a step draws nothing.
    ASSERT_TRUE(
        stack_.Open({mod::Renderer(),
                     mod::Tie(),
                     mod::Object(),
                     mod::MovedClumps(),
                     mod::CameraObject(),
                     {"way points", VxWayPointSystemOpen, [] { VxWayPointSystemClose(); }}}));
    stack_.AtClose("fly-through", [] { VxFlyThroughStop(); });
    params = {0.001f, 3000, 0x102030};
  }
  std::string Logo(const datakit::ClumpFileData& file, const char* name = "logo.ob") {
    Put(name, datakit::ClumpFile(file));
    return TempEnginePath(name);
  }
  // The engine's form of a file in the search folder the fixture registered.
  std::string TempEnginePath(const char* name) {
    char found[vxPATH_MAX];
    EXPECT_EQ(VxPathFindFile(name, found), 1) << name;
    return found;
  }
  // How many of the abort bindings exist (an identical bind is refused).
  static uint32_t AbortBindings() {
    uint32_t n = 0;
    auto probe = [&n](uint32_t control, uint32_t flags) {
      if (VxInputBind(vxFLYTHROUGH_ABORT_ACTION, vxFLYTHROUGH_INPUT_CONTEXT, control, flags)) {
        VxInputUnbind(vxFLYTHROUGH_ABORT_ACTION, vxFLYTHROUGH_INPUT_CONTEXT, control, flags);
      } else {
        ++n;
      }
    };
    for (uint32_t k = 1; k <= 88; ++k) probe(k, 38);
    probe(vxINPUT_MOUSE_BUTTON0, 42);
    probe(vxINPUT_MOUSE_BUTTON1, 42);
    return n;
  }
  static VxBioProgressFunction Progress() {
    VxBioProgressFunction f = nullptr;
    VxBioGetProgressCallback(&f);
    return f;
  }
  static int StepAt(uint32_t t, const plat::ScriptFrame& input = {}) {
    gClock = t;
    plat::InputScriptQueue(input);
    plat::InputScriptStep();
    return VxFlyThroughStep();
  }

  RecordingDriver recorder_;
  VxHLDriver* driver = nullptr;
  VxFlyThroughParams params{};
};

TEST_F(FlyThrough, OnlyAFileOfTwoClumpsStarts) {
  struct Case {
    const char* what;
    std::vector<datakit::ClumpEntryData> clumps;  // none: no file at all
  };
  datakit::ClumpFileData two = datakit::FlyThroughSceneFile();
  std::vector<Case> cases = {
      {"missing file", {}},
      {"one clump", {two.clumps[0]}},
  };
  VxFlyThroughOpen();
  const int paths = VxPathGetCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = "\\nowhere\\logo";
    if (!c.clumps.empty()) {
      datakit::ClumpFileData f = two;
      f.clumps = c.clumps;
      path = Logo(f);
    }
    EXPECT_EQ(VxFlyThroughStart(path.c_str(), &params), 0);
    EXPECT_EQ(ClumpCount(), 0u);
    EXPECT_EQ(AbortBindings(), 0u);
    EXPECT_EQ(Progress(), nullptr);
    EXPECT_EQ(VxPathGetCount(), paths);
    EXPECT_EQ(VxFlyThroughStep(), 1);  // not running
  }
  EXPECT_TRUE(HasMessage("Fly-through"));
  VxFlyThroughClose();
}

TEST_F(FlyThrough, StartSetsUpCameraSceneAndBindingsAndStopTakesThemAway) {
  for (bool sceneFirst : {false, true}) {
    SCOPED_TRACE(sceneFirst);
    ASSERT_EQ(VxFlyThroughOpen(), 1);
    EXPECT_EQ(VxInputGetContext(), vxFLYTHROUGH_INPUT_CONTEXT);
    const int paths = VxPathGetCount();
    std::string path = Logo(datakit::FlyThroughSceneFile(sceneFirst));
    ASSERT_EQ(VxFlyThroughStart(path.c_str(), &params), 1);
    EXPECT_EQ(VxPathGetCount(), paths);  // the scene's folder was searched only while loading
    EXPECT_EQ(ClumpCount(), 2u);
    VxFrame* camera = nullptr;
    ASSERT_EQ(VxCameraFind("camera", &camera), 1);
    const VxCameraData* d = VxCameraGetData(camera);
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->nearDist, 1.0f);
    EXPECT_FLOAT_EQ(d->farDist, 100.0f);
    EXPECT_FLOAT_EQ(d->viewport[2], 640.0f);
    EXPECT_FLOAT_EQ(d->viewport[3], 480.0f);
    EXPECT_FLOAT_EQ(d->halfHeight, d->halfWidth * 0.75f);
    const RecordingDriver& rec = *RecordingDriver::Current();
    EXPECT_EQ(rec.backdrop.size, vxBACKDROP_SIZE);
    EXPECT_EQ(rec.backdrop.flags, vxBACKDROP_COLOUR);
    EXPECT_EQ(rec.backdrop.colour, 0x102030u);
    EXPECT_NE(Progress(), nullptr);
    EXPECT_EQ(AbortBindings(), 90u) << kKeysAndButtons;
    ASSERT_EQ(VxFlyThroughStop(), 1);
    EXPECT_EQ(ClumpCount(), 0u);
    EXPECT_EQ(AbortBindings(), 0u);
    EXPECT_EQ(Progress(), nullptr);
    EXPECT_EQ(VxCameraGetActive(), nullptr);
    ASSERT_EQ(VxFlyThroughClose(), 1);
    EXPECT_EQ(VxInputGetContext(), 7);
  }
}

TEST_F(FlyThrough, StepsTurnTheSceneUntilTheDurationHasPassed) {
  VxFlyThroughOpen();
  ASSERT_EQ(VxFlyThroughStart(Logo(datakit::FlyThroughSceneFile()).c_str(), &params), 1);
  VxFrame* logo = nullptr;
  for (VxClump* c = VxClumpGetFirst(); c; c = c->next)
    if (c->root->kind != vxFRAME_KIND_CAMERA) logo = c->root;
  ASSERT_NE(logo, nullptr);
  auto angle = [&] { return std::atan2(-logo->world.right.z, logo->world.right.x); };
  const uint32_t begins = RecordingDriver::Current()->CallCount("BeginScene");
  struct Case {
    uint32_t at;
    float turned;  // in all, radians
    int answer;
  } cases[] = {
      {10050, 0.05f, 1},  {10150, 0.15f, 1},
      {10400, 0.15f, 1},                       // 250 ms since the last step: a load, no turn
      {10401, 0.151f, 1}, {12999, 0.151f, 1},  // a long gap again; the time still counts
      {13000, 0.152f, 0},                      // 3000 ms after the start
      {13050, 0.202f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(StepAt(c.at), c.answer);
    EXPECT_NEAR(std::fabs(angle()), c.turned, 1e-3f);
  }
  EXPECT_EQ(RecordingDriver::Current()->CallCount("BeginScene"), begins + 7);
  EXPECT_EQ(RecordingDriver::Current()->CallCount("EndScene"), begins + 7);
  // Inside a scene that is being drawn, a step draws nothing.
  VxHLDBeginScene(driver, nullptr, 0);
  EXPECT_EQ(StepAt(13100), 1);
  VxHLDEndScene(driver);
  EXPECT_EQ(RecordingDriver::Current()->CallCount("BeginScene"), begins + 8);
  // The chunk loader's progress calls step it too.
  VxBioProgress();
  EXPECT_EQ(RecordingDriver::Current()->CallCount("BeginScene"), begins + 9);
  VxFlyThroughStop();
  VxFlyThroughClose();
}

// The data kit's logo hangs its quad below the root: what reaches the driver, the quad's drawn
// vertices, turns with the steps, not just the root's matrix.
TEST_F(FlyThrough, TheGeometryBelowTheRootIsDrawnTurning) {
  VxFlyThroughOpen();
  ASSERT_EQ(VxFlyThroughStart(Logo(datakit::FlyThroughSceneFile()).c_str(), &params), 1);
  VxFrame* quad = nullptr;
  for (VxClump* c = VxClumpGetFirst(); c; c = c->next)
    if (c->root->kind != vxFRAME_KIND_CAMERA) quad = c->root->firstChild;
  ASSERT_NE(quad, nullptr);
  ASSERT_EQ(quad->kind, vxFRAME_KIND_GEOMETRY);
  auto angle = [&] { return std::atan2(-quad->world.right.z, quad->world.right.x); };
  RecordingDriver& rec = *RecordingDriver::Current();
  // The vertices the driver was given by one step, all batches together.
  auto drawn = [&](uint32_t at) {
    rec.batches.clear();
    EXPECT_EQ(StepAt(at), 1);
    std::vector<float> all;
    for (const testdrv::Batch& b : rec.batches)
      all.insert(all.end(), b.positions.begin(), b.positions.end());
    return all;
  };
  const std::vector<float> first = drawn(10050);
  const float turned = angle();
  ASSERT_FALSE(first.empty()) << "a step draws the logo";
  ASSERT_EQ(first.size() % 3, 0u);
  const std::vector<float> same = drawn(10050);  // no time passed: drawn where it was
  ASSERT_EQ(same.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_FLOAT_EQ(same[i], first[i]) << i;
  const std::vector<float> later = drawn(10150);  // 0.1 radians further on
  EXPECT_NEAR(std::fabs(angle() - turned), 0.1f, 1e-3f);
  ASSERT_EQ(later.size(), first.size());
  float moved = 0.0f;
  for (size_t i = 0; i < first.size(); ++i)
    moved = std::fmax(moved, std::fabs(later[i] - first[i]));
  EXPECT_GT(moved, 1e-3f) << "the drawn quad did not turn";
  VxFlyThroughStop();
  VxFlyThroughClose();
}

// Keys abort as they go down, mouse buttons as they come up again.
TEST_F(FlyThrough, AnyKeyOrMouseButtonAborts) {
  struct Case {
    const char* what;
    plat::ScriptFrame input;
    int down, up;  // the step's answer as it is pressed and as it is let go
  };
  plat::ScriptFrame space, f12, button0, button1, arrow;
  space.keysDown = {57};
  f12.keysDown = {88};
  arrow.keysDown = {200};  // beyond the bound keys
  button0.mouseButtons = 1;
  button1.mouseButtons = 2;
  std::vector<Case> cases = {
      {"nothing", {}, 1, 1},      {"space", space, 0, 1},         {"F12", f12, 0, 1},
      {"arrow key", arrow, 1, 1}, {"left button", button0, 1, 0}, {"right button", button1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VxFlyThroughOpen();
    ASSERT_EQ(VxFlyThroughStart(Logo(datakit::FlyThroughSceneFile()).c_str(), &params), 1);
    EXPECT_EQ(StepAt(gClock + 10), 1);
    EXPECT_EQ(StepAt(gClock + 10, c.input), c.down);
    EXPECT_EQ(StepAt(gClock + 10), c.up);
    VxFlyThroughStop();
    VxFlyThroughClose();
  }
}

// The fly-over: from a ring of 4 with a branch of 2, the camera above each way point (or each
// step-th) looking at the next one, presentation off meanwhile; both put back afterwards.
TEST_F(FlyThrough, FlyOverRendersAboveTheWayPointsAndPutsTheCameraBack) {
  VxSplineData* ring = Spline(0, 0, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {30, 0, 30}});
  VxSplineData* alt = Spline(0, 0, {{10, 0, 1}, {15, 0, 5}, {25, 0, 5}, {30, 0, 1}});
  VxCoursePath* path = VxCoursePathCreate();
  ASSERT_EQ(VxCoursePathBuildFromSpline(path, SplineFrame(ring)), 1);
  ASSERT_EQ(VxCoursePathAddBranch(path, SplineFrame(alt, "AltWaypoint01")), 1);
  ASSERT_EQ(path->branchCount, 1u);
  // The walk's order: 0, branch (15, 5), 10, 20, 30, (30, 30).
  const std::vector<VxVector> order = {{0, 0, 0},  {15, 0, 5}, {10, 0, 0},
                                       {20, 0, 0}, {30, 0, 0}, {30, 0, 30}};
  const std::vector<VxVector> next = {{10, 0, 0}, {30, 0, 0},  {20, 0, 0},
                                      {30, 0, 0}, {30, 0, 30}, {0, 0, 0}};
  VxCameraObject* cam = VxCameraObjectCreate(VxCameraObjectGetTypeId(), nullptr);
  ASSERT_NE(cam, nullptr);
  VxCameraObjectSetActive(cam, 1);
  cam->frame->world.pos = {1, 2, 3};
  const VxMatrix before = cam->frame->world;
  gWatched = cam->frame;
  uint32_t on = 1;
  VxHLDSetState(driver, vxHLDSTATE_PRESENTING, &on, nullptr);
  struct Case {
    uint32_t step;
    std::vector<size_t> rendered;  // indices into the walk's order
  } cases[] = {{0, {0, 1, 2, 3, 4, 5}}, {1, {0, 1, 2, 3, 4, 5}}, {2, {0, 2, 4}}, {4, {0, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    gViews.clear();
    gPresenting.clear();
    VxFlyThroughCoursePathParams p{cam->frame, 4.0f, c.step, 77};
    ASSERT_EQ(VxFlyThroughCoursePath(path, &p), 1);
    ASSERT_EQ(gViews.size(), c.rendered.size());
    for (size_t i = 0; i < gViews.size(); ++i) {
      SCOPED_TRACE(i);
      const VxVector& at = order[c.rendered[i]];
      const VxVector& to = next[c.rendered[i]];
      EXPECT_NEAR(gViews[i].pos.x, at.x, 1e-4f);
      EXPECT_NEAR(gViews[i].pos.y, at.y + 4.0f, 1e-4f);
      EXPECT_NEAR(gViews[i].pos.z, at.z, 1e-4f);
      VxVector d{to.x - at.x, to.y - at.y, to.z - at.z};
      float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      EXPECT_NEAR(gViews[i].at.x, d.x / l, 2e-3f);
      EXPECT_NEAR(gViews[i].at.z, d.z / l, 2e-3f);
      EXPECT_EQ(gPresenting[i], 0u);
    }
    EXPECT_EQ(std::memcmp(&cam->frame->world, &before, offsetof(VxMatrix, changed)), 0);
    uint32_t now = 9;
    VxHLDGetState(driver, vxHLDSTATE_PRESENTING, &now, nullptr);
    EXPECT_EQ(now, 1u);
  }
  VxCoursePathDestroy(&path);
  VxWayPointReleaseAll();
}

}  // namespace
