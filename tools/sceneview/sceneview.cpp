/*
 * Runs just enough of the engine to show clumps with one camera and an optional sun. Open brings
 * up the core, the graphics system, the device, the fog, the camera and the sun in that order, and
 * the flags and pointers set on the way tell Close what to undo, so a half-finished Open is
 * cleaned up by the same code. Load adds clumps to a list that Move indexes and each rendered
 * frame draws. Fail keeps the latest message in error_.
 */
#include "tools/sceneview/sceneview.h"

#include <cmath>

#include "engine/core/vxcommon.h"
#include "engine/core/vxpath.h"
#include "engine/core/vxuserdata.h"
#include "engine/driver/vxd3ddriver.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vxlight.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/window.h"

namespace sceneview {

namespace {

// A zero vector has no direction and gives +z, so callers get a unit vector instead of a division
// by zero.
VxVector Normalised(VxVector v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0 ? VxVector{v.x / l, v.y / l, v.z / l} : VxVector{0, 0, 1};
}
VxVector Cross(const VxVector& a, const VxVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A frame's model and world matrix: its z axis along forward, y as near the world's up as
// forward allows, at the position.
void Orient(VxFrame* f, const VxVector& position, const VxVector& forward) {
  const VxVector at = Normalised(forward);
  VxVector up{0, 1, 0};
  // Within about 2.6 degrees of vertical, the world's up is nearly parallel to forward and their
  // cross product nearly vanishes, so z stands in as the up hint.
  if (std::fabs(at.y) > 0.999f) up = {0, 0, 1};
  const VxVector right = Normalised(Cross(up, at));
  VxMatrix m{};
  m.right = right;
  // Already unit length, as at and right are perpendicular unit vectors. Forward (0,0,1) gives
  // right (1,0,0) and up (0,1,0).
  m.up = Cross(at, right);
  m.at = at;
  m.pos = position;
  m.flags = 0;
  m.changed = 1;
  m.reserved[1] = 255;
  // Both matrices get the same value, so position and forward are meant in world space.
  f->model = m;
  f->world = m;
}

}  // namespace

Viewer::~Viewer() { Close(); }

// Returns false so that a caller can record the reason and leave, or clear its ok flag, in one
// statement.
bool Viewer::Fail(const std::string& why) {
  error_ = why;
  return false;
}

bool Viewer::Open(const Settings& settings) {
  // Reopening starts from nothing: whatever an earlier Open built, loaded clumps included, is
  // released first.
  Close();
  settings_ = settings;
  error_.clear();
  closed_ = false;
  frame_ = 0;
  if (!OpenSteps()) {
    // Close leaves error_ alone, so the reason for the failure outlives the cleanup.
    Close();
    return false;
  }
  open_ = true;
  return true;
}

bool Viewer::OpenSteps() {
  // MakeCamera later divides by the width, so an empty size has to stop here.
  if (settings_.width == 0 || settings_.height == 0) return Fail("the frame size is empty");
  if (!VxCommonOpen(nullptr)) return Fail("the engine core did not open");
  commonOpen_ = true;
  // Clump files carry a user-data chunk before each clump; the object runtime's open would
  // open its reader.
  if (!VxUserDataSystemOpen()) return Fail("the user data did not open");
  if (!settings_.folder.empty()) {
    plat::PathCacheClear();
    if (!VxPathAdd(plat::SystemToEnginePath(settings_.folder).c_str(), vxPATH_APPEND_LAST))
      return Fail("the data folder cannot be searched: " + settings_.folder);
  }
  VxDriverManagerClearStaticDrivers();
  if (!VxDriverManagerRegisterStaticDriver(VxD3dDriverFillDesc))
    return Fail("the built-in driver could not be registered");
  // The graphics system opens every module and the driver manager, which lists the devices.
  graphicsOpen_ = true;
  // The flag is set before the call, so Close also runs the graphics teardown when this open fails
  // partway.
  if (!VxGraphicsSystemOpen(nullptr)) return Fail("the graphics system did not open");
  // The order matters: StartDevice sets driver_, which the fog and backdrop calls need. The first
  // step to fail skips the rest.
  return StartDevice() && ApplyFogAndBackdrop() && MakeCamera() && MakeSun();
}

bool Viewer::StartDevice() {
  // Headless mode overrides a request for a window.
  const bool window = settings_.window && !plat::IsHeadless();
  if (window) {
    plat::WindowDesc wd;
    wd.title = settings_.title;
    wd.width = int32_t(settings_.width);
    wd.height = int32_t(settings_.height);
    if (!plat::WindowOpen(wd)) return Fail("the window did not open");
    windowOpen_ = true;
  }
  VxDeviceRequirements req{};
  req.mask = vxDEVREQ_MIN_WIDTH | vxDEVREQ_MIN_HEIGHT;
  req.minWidth = int32_t(settings_.width);
  req.minHeight = int32_t(settings_.height);
  int32_t driver = -1, device = -1;
  if (!VxDriverManagerFindDevice(&req, &driver, &device)) {
    // Windowed any size goes; the modes listed are the full-screen ones.
    req.mask = 0;
    // The failed search may have written to these, so the second one starts from the same values
    // as the first.
    driver = device = -1;
    if (!VxDriverManagerFindDevice(&req, &driver, &device)) return Fail("no render device");
  }
  VxStartMode mode{};
  mode.flags = vxSTARTMODE_PRESENT_FLAGS | vxSTARTMODE_WINDOW | vxSTARTMODE_DEPTH |
               vxSTARTMODE_WIDTH | vxSTARTMODE_HEIGHT;
  mode.presentFlags = 0;  // windowed
  mode.window = window ? reinterpret_cast<uintptr_t>(plat::WindowNativeHandle()) : 1;
  mode.bitsPerPixel = 16;
  mode.width = settings_.width;
  mode.height = settings_.height;
  if (!VxDriverManagerActivateDevice(driver, device, &mode))
    return Fail("the render device did not start");
  driver_ = VxDriverManagerGetCurrentDriver();
  if (!driver_) return Fail("no current render driver");
  return true;
}

bool Viewer::ApplyFogAndBackdrop() {
  VxBackdrop b{};
  b.size = vxBACKDROP_SIZE;
  b.flags = vxBACKDROP_COLOUR;
  // Alpha is forced to opaque whatever the setting's top byte holds: 0x00203050 becomes
  // 0xFF203050.
  b.colour = 0xFF000000u | (settings_.backdrop & 0xFFFFFF);
  if (!VxHLDSetBackdrop(driver_, &b)) return Fail("the backdrop was refused");
  uint32_t on = settings_.fog ? 1 : 0;
  if (settings_.fog) {
    VxFogDesc fog{};
    fog.flags = vxFOG_COLOUR | vxFOG_RANGE | vxFOG_DENSITIES;
    fog.colour = settings_.fogColour & 0xFFFFFF;
    fog.start = settings_.fogStart;
    fog.end = settings_.fogEnd;
    fog.densityStart = 0.0f;
    fog.densityEnd = 1.0f;
    if (!VxHLDSetFog(driver_, &fog)) return Fail("the fog was refused");
  }
  // Sent with fog off as well, so that the state is set to 0 explicitly and not left at whatever
  // the driver had.
  if (!VxHLDSetRenderState(driver_, vxRS_FOG, &on)) return Fail("the fog switch was refused");
  return true;
}

bool Viewer::MakeCamera() {
  camera_ = VxFrameCreate(vxFRAME_KIND_CAMERA, nullptr, nullptr);
  if (!camera_) return Fail("no camera frame");
  VxFrameSetName(camera_, "viewer");
  VxCameraData* d = VxCameraDataCreate();
  if (!d) return Fail("no camera data");
  d->halfWidth = settings_.halfWidth;
  // Scaled by the frame's aspect so that pixels stay square: a half width of 0.5 at 640x480 gives
  // 0.375.
  d->halfHeight = settings_.halfWidth * float(settings_.height) / float(settings_.width);
  d->nearDist = settings_.nearDist;
  d->farDist = settings_.farDist;
  d->viewport[0] = 0;
  d->viewport[1] = 0;
  d->viewport[2] = float(settings_.width);
  d->viewport[3] = float(settings_.height);
  const int ok = VxCameraSetData(camera_, d);
  // Released before the result is checked, so a refusal does not leave this reference held.
  VxCameraDataRelease(&d);
  if (!ok) return Fail("the camera refused its data");
  return PlaceCamera();
}

bool Viewer::PlaceCamera() {
  const VxVector& t = settings_.target;
  VxVector e = settings_.eye;
  // The period test also keeps the modulo below from dividing by zero.
  if (settings_.sway != 0.0f && settings_.swayPeriod) {
    // The remainder is taken in integers, so long runs lose no precision. With a period of 100,
    // frame 25 gives phase 0.25 and the full sway angle, frame 50 the plain eye position, frame 75
    // the full angle the other way.
    const double phase = double(frame_ % settings_.swayPeriod) / settings_.swayPeriod;
    const float a = settings_.sway * float(std::sin(phase * 2.0 * 3.14159265358979));
    const float dx = e.x - t.x, dz = e.z - t.z, c = std::cos(a), s = std::sin(a);
    // Turns the eye about the vertical line through the target, keeping its height and distance.
    // An offset of (0,-10) in x and z turned by 90 degrees becomes (-10,0).
    e.x = t.x + dx * c + dz * s;
    e.z = t.z - dx * s + dz * c;
  }
  Orient(camera_, e, {t.x - e.x, t.y - e.y, t.z - e.z});
  if (!VxFrameSendMessage(camera_, vxFRAMEMSG_CAMERA_UPDATE, nullptr, nullptr))
    return Fail("the camera did not update");
  return true;
}

bool Viewer::MakeSun() {
  // Set before the sun switch is looked at, so a scene without the sun still gets its ambient
  // colour.
  if (!VxLightSetAmbient(settings_.ambient & 0xFFFFFF)) return Fail("the ambient was refused");
  if (!settings_.sun) return true;
  sun_ = VxFrameCreate(vxFRAME_KIND_LIGHT, nullptr, nullptr);
  if (!sun_) return Fail("no light frame");
  VxFrameSetName(sun_, "sun");
  VxLightData* d = VxLightDataCreate();
  if (!d) return Fail("no light data");
  d->type = vxLIGHT_DIRECTIONAL;
  d->intensity = 1.0f;
  d->colour = settings_.sunColour & 0xFFFFFF;
  d->range = 1000.0f;
  VxFrameSendMessage(sun_, vxFRAMEMSG_SET_DATA, d, nullptr);
  VxLightDataRelease(&d);
  // The light module takes minus a light's y axis as the way towards the light: the y axis
  // is the way its light goes.
  const VxVector s = settings_.sunDirection;
  // Supplies a complete matrix whose right axis is +x; the axes are then rebuilt around the
  // light's direction.
  Orient(sun_, {0, 0, 0}, {0, 0, 1});
  VxMatrix& m = sun_->world;
  m.up = Normalised(s);
  // A direction along x makes this cross product zero, and Normalised then gives +z, which is
  // still perpendicular to it. For straight down, (0,-1,0), at becomes (0,0,-1) and right stays
  // (1,0,0).
  m.at = Normalised(Cross(m.right, m.up));
  m.right = Cross(m.up, m.at);
  sun_->model = m;
  if (!VxLightSetSun(reinterpret_cast<VxLightFrame*>(sun_))) return Fail("the sun was refused");
  return true;
}

bool Viewer::Load(const std::string& fileName) {
  if (!open_) return Fail("the viewer is not open");
  VxClump* got[vxCLUMP_LOAD_MAX] = {};
  // Goes in as the room in the array and comes back as the number of clumps read.
  uint32_t count = vxCLUMP_LOAD_MAX;
  if (!VxClumpLoadAll(fileName.c_str(), got, &count) || count == 0)
    return Fail("no clump could be read from " + fileName);
  for (uint32_t i = 0; i < count; ++i) {
    VxClumpUpdate(got[i]);
    // Indices run on across calls: after a file of two clumps, the next file's first clump is
    // number 2 for Move. The list owns the clumps until Close destroys them.
    clumps_.push_back(got[i]);
  }
  return true;
}

bool Viewer::Move(uint32_t clump, const VxVector& position) {
  if (clump >= clumps_.size() || !clumps_[clump]->root) return Fail("no such clump");
  VxFrameSetPosition(clumps_[clump]->root, &position);
  // Marks the frame as changed so that the clump update below works from the new position.
  VxFrameInvalidate(clumps_[clump]->root);
  return VxClumpUpdate(clumps_[clump]) == 1;
}

bool Viewer::PumpEvents() {
  if (!windowOpen_) return true;
  plat::Event e;
  // The queue is emptied even after a close request. closed_ stays set until the next Open, so
  // later calls keep returning false.
  while (plat::WindowPollEvent(&e))
    if (e.kind == plat::EventKind::CloseRequest || e.kind == plat::EventKind::Quit) closed_ = true;
  return !closed_;
}

bool Viewer::RenderOne() {
  // Placed before the counter moves on, so the first frame is drawn at phase 0. Without sway, the
  // placing done in MakeCamera stands.
  if (settings_.sway != 0.0f && !PlaceCamera()) return false;
  ++frame_;
  if (!VxHLDBeginScene(driver_, nullptr,
                       vxSCENE_CLEAR_COLOUR | vxSCENE_CLEAR_DEPTH | vxSCENE_PRESENT))
    return Fail("the scene did not begin");
  // Once the scene has begun, failures only clear ok instead of returning, because the camera must
  // still be deactivated and the scene ended. Later drawing steps are skipped.
  bool ok = VxCameraActivate(camera_) == 1;
  if (!ok) Fail("the camera did not activate");
  for (VxClump* c : clumps_)
    if (ok && !VxClumpRender(c)) ok = Fail("a clump did not render");
  if (ok && settings_.afterClumps && !settings_.afterClumps(settings_.afterClumpsUser))
    ok = Fail("the drawing after the clumps failed");
  VxCameraDeactivate();
  // An error here is recorded only if nothing failed earlier, so the first cause is the one
  // reported.
  if (!VxHLDEndScene(driver_) && ok) ok = Fail("the scene did not end");
  return ok;
}

// Gives the number of frames drawn, which is below the request when the window is closed: 40 if
// that happens after 40 of 100. A failed frame gives -1, even if earlier ones were drawn.
int64_t Viewer::Render(uint32_t frames) {
  if (!open_) {
    Fail("the viewer is not open");
    return -1;
  }
  int64_t done = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    if (!PumpEvents()) break;
    if (!RenderOne()) return -1;
    ++done;
  }
  return done;
}

const plat::gfx::Display* Viewer::Display() const {
  // The driver pointer is null until the device has started and again after Close, so ReadFrame
  // and SavePng return false then.
  if (!driver_) return nullptr;
  const VxD3dContext* c = VxD3dContextFromWord(driver_->context);
  return c ? c->display : nullptr;
}

bool Viewer::ReadFrame(plat::gfx::Frame* out) const {
  const plat::gfx::Display* d = Display();
  return d && out && d->ReadFrame(out);
}

bool Viewer::SavePng(const std::string& systemPath) const {
  const plat::gfx::Display* d = Display();
  return d && d->SaveFramePng(systemPath);
}

// Undoes Open roughly backwards: clumps, sun and camera go while the graphics system still runs,
// and the window goes after the device that was given its handle. Flags and pointers are reset, so
// a second call does nothing.
void Viewer::Close() {
  for (VxClump*& c : clumps_) VxClumpDestroy(&c);
  clumps_.clear();
  if (sun_) {
    // The light module is told to forget the sun before its frame is destroyed, so it is not left
    // pointing at a dead frame.
    VxLightSetSun(nullptr);
    VxFrameDestroy(&sun_);
  }
  if (camera_) VxFrameDestroy(&camera_);
  if (graphicsOpen_) {
    VxDriverManagerStopDevice();
    VxGraphicsSystemClose();
    VxDriverManagerClearStaticDrivers();
  }
  graphicsOpen_ = false;
  driver_ = nullptr;
  if (commonOpen_) {
    VxUserDataSystemClose();
    VxCommonClose();
  }
  commonOpen_ = false;
  if (windowOpen_) plat::WindowClose();
  windowOpen_ = false;
  open_ = false;
}

}  // namespace sceneview
