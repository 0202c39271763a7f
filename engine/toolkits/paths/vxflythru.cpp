/*
 * Plays a short turning scene and, separately, renders a course along its way points, both through
 * the current driver. Open switches the input context, Start loads two clumps and hooks the abort
 * keys and the progress callback, and Step is then called per frame, by the owner or by the
 * loader. Step only reports the end: Stop must follow to remove the hooks and destroy the clumps,
 * and Close then restores the context. All of these share the one state g, while the course walk
 * keeps its state in the caller's parameters and a local block.
 */
#include "engine/toolkits/paths/vxflythru.h"

#include <cstring>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxbio.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxpath.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxhld.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kLastKey = 88;
constexpr uint32_t kKeyFlags = 38;
constexpr uint32_t kButtonFlags = 42;
constexpr uint32_t kSceneFlags = 7;

// The clumps belong to this state from a successful Start until ReleaseScene. A step does work
// only with running set and stopped clear.
struct FlyState {
  bool running = false;
  bool stopped = false;
  VxClump* scene = nullptr;
  VxClump* camera = nullptr;
  VxFlyThroughParams params{};
  int32_t savedContext = 0;
  uint32_t lastStep = 0;
  uint32_t startTime = 0;
};
FlyState g;

// Binds (1) or unbinds (0) the abort action to every key and both mouse buttons.
void AbortBindings(bool bind) {
  // Binding and unbinding share this one list of controls and flags, so what Stop removes is
  // exactly what Start added.
  auto apply = [bind](uint32_t control, uint32_t flags) {
    if (bind)
      VxInputBind(vxFLYTHROUGH_ABORT_ACTION, vxFLYTHROUGH_INPUT_CONTEXT, control, flags);
    else
      VxInputUnbind(vxFLYTHROUGH_ABORT_ACTION, vxFLYTHROUGH_INPUT_CONTEXT, control, flags);
  };
  for (uint32_t key = vxINPUT_KEY_FIRST; key <= kLastKey; ++key) apply(key, kKeyFlags);
  apply(vxINPUT_MOUSE_BUTTON0, kButtonFlags);
  apply(vxINPUT_MOUSE_BUTTON1, kButtonFlags);
}

// Drops the step's result. An elapsed duration is not lost by this, since the next step works it
// out again from startTime.
void Progress() { VxFlyThroughStep(); }

void ReleaseScene() {
  if (g.camera) VxClumpDestroy(&g.camera);
  if (g.scene) VxClumpDestroy(&g.scene);
}

// The camera's view of the whole screen: near 1, far 100, the window's aspect.
void SetUpCamera(VxFrame* frame) {
  VxCameraData* d = VxCameraGetData(frame);
  const uint32_t w = VxDriverManagerGetScreenWidth(), h = VxDriverManagerGetScreenHeight();
  if (!d) return;
  d->nearDist = 1.0f;
  d->farDist = 100.0f;
  if (!w || !h) return;  // no screen to fit: the file's viewport stays
  d->viewport[0] = d->viewport[1] = 0.0f;
  d->viewport[2] = float(w);
  d->viewport[3] = float(h);
  // Keeps the file's width and fits the height to it: a halfWidth of 0.5 on a 640 by 480 screen
  // gives a halfHeight of 0.375.
  d->halfHeight = d->halfWidth * float(h) / float(w);
}

struct FlyOver {
  VxFlyThroughCoursePathParams* params;
  VxHLDriver* driver;
};

// Returns 2 at each way point because VxCoursePathForAll ends its walk on any other value.
int FlyOverVisit(VxWayPoint* w, void* a, void*) {
  auto* f = static_cast<FlyOver*>(a);
  VxFlyThroughCoursePathParams* p = f->params;
  // The counter starts equal to step, so the first way point is rendered. With step 3 it goes 3 to
  // 4, renders and falls to 0, then way points 3, 6 and so on follow. A step of 0 renders at each
  // one.
  if (++p->counter < p->step) return 2;
  p->counter = 0;
  const VxWayPoint* next = VxWayPointNext(w);
  VxVector towards{0.0f, 0.0f, 1.0f};
  if (next)
    towards = {next->position.x - w->position.x, next->position.y - w->position.y,
               next->position.z - w->position.z};
  VxVector at;
  VxVectorNormalize(&towards, &at);
  VxMatrix m;
  VxMatrixSetIdentity(&m);
  VxMatrixFromDirection(&m, &at);
  // Only the position is raised by height. The direction comes from the two way points, so the
  // view runs parallel to the route and does not tilt down to it.
  m.pos = {w->position.x, w->position.y + p->height, w->position.z};
  m.changed = 1;
  p->camera->world = m;
  if (f->driver) VxCameraObjectRenderAll(f->driver, kSceneFlags);
  return 2;
}

}  // namespace

int VxFlyThroughOpen() {
  // Must come before the state is cleared, or the pointers to the loaded clumps would be lost.
  if (g.running && !g.stopped) VxFlyThroughStop();
  g = FlyState{};
  g.savedContext = VxInputGetContext();
  VxInputSetContext(vxFLYTHROUGH_INPUT_CONTEXT);
  return 1;
}

int VxFlyThroughClose() {
  VxInputSetContext(g.savedContext);
  return 1;
}

int VxFlyThroughStart(const char* scenePath, const VxFlyThroughParams* params) {
  if (!scenePath || !params) return 0;
  if (g.running && !g.stopped) VxFlyThroughStop();
  g.params = *params;
  // The scene's folder is searched first while it loads, for its textures.
  char folder[vxPATH_MAX] = {};
  // The copy keeps the trailing backslash, and the zeroed buffer ends the string. A folder too
  // long for the buffer leaves it empty, and the load then runs without the extra search path.
  if (const char* slash = std::strrchr(scenePath, '\\')) {
    size_t n = size_t(slash - scenePath) + 1;
    if (n < sizeof folder) std::memcpy(folder, scenePath, n);
  }
  if (folder[0]) VxPathAdd(folder, vxPATH_INSERT_FIRST);
  VxClump* clumps[2] = {};
  uint32_t count = 2;
  // count goes in as the room in the array and comes back as the number of clumps, hence the bound
  // of 2 in the clean-up below.
  int read = VxClumpLoadAll(scenePath, clumps, &count);
  if (folder[0]) VxPathRemove(folder);
  if (!read || count != 2) {
    for (uint32_t i = 0; i < count && i < 2; ++i) VxClumpDestroy(&clumps[i]);
    VxErrorReport("Fly-through: '%s' does not give a camera and a scene clump", scenePath);
    return 0;
  }
  VxClumpUpdate(clumps[0]);
  VxClumpUpdate(clumps[1]);
  // The two clumps may come in either order. Only the first is examined; if its root is not a
  // camera, the second is taken as the camera.
  const bool firstIsCamera = clumps[0]->root && clumps[0]->root->kind == vxFRAME_KIND_CAMERA;
  g.camera = firstIsCamera ? clumps[0] : clumps[1];
  g.scene = firstIsCamera ? clumps[1] : clumps[0];
  VxClumpSetLightingMode(g.scene, 1, 0);
  VxClumpSetVertexColor(g.scene, 0xFF7F7F7F);
  SetUpCamera(g.camera->root);
  if (VxHLDriver* driver = VxDriverManagerGetCurrentDriver()) {
    VxBackdrop b{};
    b.size = vxBACKDROP_SIZE;
    b.flags = vxBACKDROP_COLOUR;
    b.colour = g.params.background;
    VxHLDSetBackdrop(driver, &b);
  }
  // A callback arriving before running is set does nothing, as the step returns at once.
  VxBioSetProgressCallback(Progress);
  g.lastStep = g.startTime = plat::ClockMs();
  AbortBindings(true);
  g.running = true;
  g.stopped = false;
  return 1;
}

int VxFlyThroughStep() {
  if (!g.running || g.stopped) return 1;
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  // The loader can call this in the middle of another scene, and a second one must not be begun
  // inside it.
  if (!driver || !g.camera || !g.scene || VxHLDIsRendering()) return 1;
  VxFrame* cameraFrame = g.camera->root;
  // If the scene cannot begin, turning, timing and input still go on; just the drawing is left
  // out.
  const bool drawing = VxHLDBeginScene(driver, nullptr, kSceneFlags) != 0;
  if (drawing) {
    VxFrameSendMessage(cameraFrame, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr);
    VxCameraActivate(cameraFrame);
  }
  const uint32_t now = plat::ClockMs();
  // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32.
  uint32_t dt = now - g.lastStep;
  // A long gap is dropped, not clamped: 100 ms turns the scene by 100 ms, 101 ms by nothing. The
  // duration below still counts the whole gap.
  if (dt > vxFLYTHROUGH_MAX_STEP_MS) dt = 0;
  if (VxFrame* root = g.scene->root) {
    // The model matrix, and the frames below brought up to date: geometry that hangs below
    // the root turns with it.
    VxMatrixRotateY(&root->model, float(dt) * g.params.rotationSpeed, vxCOMBINE_PRE);
    root->model.changed = 1;
    VxFrameInvalidate(root);
    VxClumpUpdate(g.scene);
  }
  g.lastStep = now;
  bool done = now - g.startTime >= g.params.duration;
  VxInputPollDevices();
  VxInputUpdateDevices();
  for (const VxInputAction* a = VxInputGetFirstAction(); a; a = VxInputGetNextAction(a))
    if (a->action == vxFLYTHROUGH_ABORT_ACTION) done = true;
  if (drawing) {
    VxClumpRender(g.scene);
    VxCameraDeactivate();
    VxHLDEndScene(driver);
  }
  return done ? 0 : 1;
}

int VxFlyThroughStop() {
  // Set first, so that a step called during the clean-up returns before it touches the clumps.
  // Calling Stop again is harmless, as the hooks are removed only while running is set.
  g.stopped = true;
  if (g.running) {
    AbortBindings(false);
    VxBioSetProgressCallback(nullptr);
  }
  g.running = false;
  ReleaseScene();
  return 1;
}

int VxFlyThroughCoursePath(VxCoursePath* path, VxFlyThroughCoursePathParams* params) {
  if (!path || !params || !params->camera) return 0;
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  uint32_t presenting = 0, off = 0;
  if (driver) {
    VxHLDGetState(driver, vxHLDSTATE_PRESENTING, &presenting, nullptr);
    VxHLDSetState(driver, vxHLDSTATE_PRESENTING, &off, nullptr);
  }
  // The walk overwrites the camera's world matrix directly, so it is copied here and put back
  // afterwards, marked changed because the last rendered view differs from it.
  const VxMatrix saved = params->camera->world;
  params->counter = params->step;
  FlyOver f{params, driver};
  VxCoursePathForAll(path, FlyOverVisit, &f, nullptr);
  params->camera->world = saved;
  params->camera->world.changed = 1;
  if (driver) VxHLDSetState(driver, vxHLDSTATE_PRESENTING, &presenting, nullptr);
  return 1;
}
