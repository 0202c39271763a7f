/*
 * Drives cameras through exchangeable modes: a camera object passes its messages on to its current
 * mode instance, which answers through one handler function. The registry has to be open before a
 * camera is made, and a camera needs ZeCameraAddMode before ZeCameraSetMode can pick the mode. In
 * the targeted mode an update advances a running view change, while the frame moves when
 * zeCAMMSG_PLACE arrives, which the object handler here does not send. Placing drags a stored tail
 * behind the target, so each placement builds on the one before.
 */
#include "game/race/camera/zecamera.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxcamera.h"
#include "engine/runtime/input/vxinput.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/runtime/sound/vxllsound.h"
#include "engine/toolkits/water/vxwaves.h"
#include "game/shell/zegame.h"

namespace {

struct ModeEntry {
  uint32_t mode;
  ZeCamModeHandler handler;
};

struct {
  uint32_t type = 0;
  bool open = false;
  ModeEntry* modes = nullptr;
  uint32_t count = 0, capacity = 0;
  VxMemManager* trgPool = nullptr;
} g;

constexpr uint32_t kCameraFlags = 0x10000;
constexpr uint32_t kCamerasPerBlock = 10;
constexpr uint32_t kRegistryGrowth = 4;
// The bisection that turns the rope into the cone stops after these halvings.
constexpr int kRopeHalvings = 24;
constexpr float kRopeTolerance = 0.0001f;

// A missing instance or handler answers 0, so callers may send to a camera that has no current
// mode.
uintptr_t SendMode(ZeCamModeInstance* instance, uint32_t message, uintptr_t a = 0, uintptr_t b = 0) {
  return instance && instance->handler ? instance->handler(instance, message, a, b) : 0;
}

ZeCamModeHandler FindHandler(uint32_t mode) {
  for (uint32_t i = 0; i < g.count; ++i)
    if (g.modes[i].mode == mode) return g.modes[i].handler;
  return nullptr;
}

void Unlink(ZeCameraObject* c, ZeCamModeInstance* m) {
  if (m->prev)
    m->prev->next = m->next;
  else if (c->modes == m)
    c->modes = m->next;
  if (m->next) m->next->prev = m->prev;
  m->next = m->prev = nullptr;
}

uint32_t Handler(VxObject* o, uint32_t message, uintptr_t, uintptr_t) {
  auto* c = reinterpret_cast<ZeCameraObject*>(o);
  switch (message) {
    case vxOBJMSG_CREATE:
      c->callback = nullptr;
      c->current = nullptr;
      c->modes = nullptr;
      return 0;
    case vxOBJMSG_UPDATE:
      // The callback comes first, so a mode it selects already gets this update's step.
      if (c->callback) c->callback(c);
      SendMode(c->current, zeCAMMSG_STEP);
      return 0;
    case vxOBJMSG_RENDER:
      SendMode(c->current, zeCAMMSG_RENDER);
      return 1;  // the camera object draws its own clump
    case vxOBJMSG_DESTROY:
      c->current = nullptr;
      while (ZeCamModeInstance* m = c->modes) {
        // Each instance leaves the list before its handler releases it, since its links cannot be
        // read afterwards.
        Unlink(c, m);
        SendMode(m, zeCAMMSG_DESTROY);
      }
      return 1;
    default:
      return 1;
  }
}

float Dot(const VxVector& a, const VxVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

VxVector Unit(const VxVector& v) {
  VxVector out;
  VxVectorNormalize(&v, &out);
  return out;
}

// --- The targeted mode -------------------------------------------------------------------

const char* const kViewSections[3] = {"Camera near view params", "Camera middle view params",
                                      "Camera far view params"};
const char* const kBorderSections[2] = {"Camera near border", "Camera far border"};

// The section's next three rows, column 1: distance, height, look-ahead.
bool ReadSection(const char* name, ZeCamTrgView* out) {
  const VxTableKey key{0, name};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (!VxTableFindSection(1, &key, &table, &row) || !table) {
    if (table) VxTableRelease(table);
    VxErrorReport("Camera: section '%s' not found", name);
    return false;
  }
  float v[3] = {};
  bool ok = true;
  for (int32_t i = 0; i < 3; ++i)
    if (!VxTableGetFloat(table, row + 1 + i, 1, &v[i]) || !std::isfinite(v[i])) ok = false;
  VxTableRelease(table);
  if (!ok) {
    VxErrorReport("Camera: section '%s' needs distance, height and look-ahead", name);
    return false;
  }
  // The tables give distance, height, look-ahead, while the struct holds look-ahead before height,
  // so the fields are assigned by name.
  out->distance = v[0];
  out->height = v[1];
  out->lookAhead = v[2];
  return true;
}

// Null when there is no target, when it is no world object, or when its clump has no root.
const VxMatrix* TargetMatrix(const ZeCamTrg* t) {
  if (!t->target || !VxObjectIsOfType(t->target, VxWorldObjectGetTypeId())) return nullptr;
  const auto* w = reinterpret_cast<const WorldObject*>(t->target);
  return w->clump && w->clump->root ? &w->clump->root->model : nullptr;
}

// Builds an instance with its three views read from the tables. All sections are read before the
// pool is touched, so a missing one leaves nothing to free. The two border sections must be
// readable too, although their values are not kept.
ZeCamModeInstance* TrgCreate() {
  ZeCamTrgView views[3];
  ZeCamTrgView border;
  for (int i = 0; i < 3; ++i)
    if (!ReadSection(kViewSections[i], &views[i])) return nullptr;
  for (const char* s : kBorderSections)
    if (!ReadSection(s, &border)) return nullptr;
  if (!g.trgPool) return nullptr;
  auto* t = static_cast<ZeCamTrg*>(VxMemManagerAllocate(g.trgPool));
  if (!t) {
    VxErrorReport("Camera: no room for the targeted camera mode");
    return nullptr;
  }
  std::memset(t, 0, sizeof *t);
  std::memcpy(t->views, views, sizeof views);
  t->framesLeft = 0;
  t->viewToReach = UINT32_MAX;
  t->view = zeCAMTRG_FAR;
  t->params = views[zeCAMTRG_FAR];
  return &t->header;
}

// Starts again in the far view and drops a change in progress. The tail is laid straight behind
// the target, so the target has to be set before the activation; without one the old tail stays.
void TrgActivate(ZeCamTrg* t) {
  t->view = zeCAMTRG_FAR;
  t->params = t->views[zeCAMTRG_FAR];
  t->framesLeft = 0;
  t->viewToReach = UINT32_MAX;
  if (const VxMatrix* m = TargetMatrix(t)) {
    t->tail = {m->pos.x - m->at.x * t->params.distance, m->pos.y - m->at.y * t->params.distance,
               m->pos.z - m->at.z * t->params.distance};
  }
}

// With no change running, the first view action starts one: near goes to middle, middle to far,
// far to near. A distance going from 10 to 5 gives a step of -1, applied on five updates starting
// with this one.
void TrgStep(ZeCamTrg* t) {
  if (t->framesLeft == 0) {
    for (const VxInputAction* a = VxInputGetFirstAction(); a; a = VxInputGetNextAction(a)) {
      if (a->action != zeCAMERA_VIEW_ACTION) continue;
      // view is 0 to 2 here, because zeCAMTRG_CHANGING lasts exactly as long as framesLeft is
      // above zero.
      const uint32_t to = (t->view + 1) % 3;
      const ZeCamTrgView& n = t->views[to];
      // 0.2 is one part in zeCAMTRG_CHANGE_FRAMES, so the two must be changed together.
      t->step = {(n.distance - t->params.distance) * 0.2f, (n.lookAhead - t->params.lookAhead) * 0.2f,
                 (n.height - t->params.height) * 0.2f};
      t->framesLeft = zeCAMTRG_CHANGE_FRAMES;
      t->viewToReach = to;
      t->view = zeCAMTRG_CHANGING;
      break;  // the change runs: further presses are ignored
    }
  }
  if (t->framesLeft == 0) return;
  t->params.distance += t->step.distance;
  t->params.lookAhead += t->step.lookAhead;
  t->params.height += t->step.height;
  if (--t->framesLeft == 0) {
    // Copying the goal removes the rounding left by the five additions.
    t->params = t->views[t->viewToReach];
    t->view = t->viewToReach;
    t->viewToReach = UINT32_MAX;
  }
}

// Turns the rope from the old tail to the target's new position into the cone and cuts it to the
// current distance. The camera then stands height above the new tail and looks at a point ahead of
// the target.
void TrgPlace(ZeCamTrg* t) {
  const VxMatrix* m = TargetMatrix(t);
  VxFrame* frame = t->header.camera ? t->header.camera->camera.frame : nullptr;
  if (!m || !frame) return;
  const VxVector p = m->pos;
  const VxVector a = m->at;
  const VxVector d = ZeCamTrgRopeDirection(a, {p.x - t->tail.x, p.y - t->tail.y, p.z - t->tail.z});
  t->tail = {p.x - d.x * t->params.distance, p.y - d.y * t->params.distance,
             p.z - d.z * t->params.distance};
  VxVector c{t->tail.x, t->tail.y + t->params.height, t->tail.z};
  if (t->view != zeCAMTRG_NEAR) {
    // Outside the near view the camera's y is capped at height, and the water test comes last so
    // that it wins. With height 3 and the tail at 4, y drops from 7 to 3; water at 2.5 then lifts
    // it to 3.5.
    if (c.y > t->params.height) c.y = t->params.height;
    float water = 0.0f;
    VxVector normal;
    VxWavesGetHeight(&c, &water, &normal);
    if (c.y < water + zeCAMTRG_ABOVE_WATER) c.y = water + zeCAMTRG_ABOVE_WATER;
  }
  const VxVector flat = Unit({a.x, 0.0f, a.z});
  const VxVector look{p.x + t->params.lookAhead * flat.x, p.y + t->params.lookAhead * flat.y,
                      p.z + t->params.lookAhead * flat.z};
  const VxVector at = Unit({look.x - c.x, look.y - c.y, look.z - c.z});
  // right is kept level, so the camera does not roll with the target; up follows as the cross
  // product of at and right.
  const VxVector right = Unit({at.z, 0.0f, -at.x});
  const VxVector up = Unit({at.y * right.z - at.z * right.y, at.z * right.x - at.x * right.z,
                            at.x * right.y - at.y * right.x});
  VxMatrix& local = frame->model;
  local.right = right;
  local.up = up;
  local.at = at;
  local.pos = c;
  local.flags = 0;
  local.changed = 1;
  frame->world = local;
  frame->stateFlags |= vxFRAMESTATE_MOVED;
  VxVector velocity{};
  // A target that does not set this to 1 leaves the listener's velocity unchanged.
  uint32_t answered = 0;
  VxObjectSend(t->target, zeMSG_GET_VELOCITY, reinterpret_cast<uintptr_t>(&velocity),
               reinterpret_cast<uintptr_t>(&answered));
  if (answered == 1) VxLLSndListenerSetVelocity(&velocity);
}

}  // namespace

// The heading must have length 1, since its dot product with the unit rope is compared as a
// cosine. With heading (0, 0, 1) and rope (1, 0, 0) the product is 0: t = 0.5 gives 0.71 and t =
// 0.75 gives 0.32, both inside, t = 0.875 gives 0.14, outside, and the search closes in near t =
// 0.76.
VxVector ZeCamTrgRopeDirection(const VxVector& a, const VxVector& toTarget) {
  VxVector d = Unit(toTarget);
  if (Dot(a, d) >= zeCAMTRG_ROPE_COS) return d;
  // Bisection between the heading (t = 0) and the rope (t = 1). A try whose blend vanishes
  // (the rope straight ahead of the heading) takes the heading.
  float t = 0.5f, step = 0.5f;
  // The last try found inside the cone. The heading itself is inside, so running out of halvings
  // still gives a valid direction.
  VxVector inside = a;
  for (int i = 0; i < kRopeHalvings; ++i) {
    step *= 0.5f;
    const VxVector blend{a.x - t * (a.x - d.x), a.y - t * (a.y - d.y), a.z - t * (a.z - d.z)};
    const VxVector v = VxVectorLength(&blend) > 1e-6f ? Unit(blend) : a;
    const float av = Dot(a, v);
    if (std::fabs(av - zeCAMTRG_ROPE_COS) <= kRopeTolerance) return v;
    if (av > zeCAMTRG_ROPE_COS) inside = v;
    t += av <= zeCAMTRG_ROPE_COS ? -step : step;
  }
  return inside;
}

uintptr_t ZeCamTrgHandler(ZeCamModeInstance* instance, uint32_t message, uintptr_t, uintptr_t) {
  auto* t = reinterpret_cast<ZeCamTrg*>(instance);
  switch (message) {
    case zeCAMMSG_OPEN:
      if (!g.trgPool) g.trgPool = VX_MEM_MANAGER_CREATE(sizeof(ZeCamTrg), 1, "targeted camera mode");
      return g.trgPool ? 1 : 0;
    case zeCAMMSG_CLOSE:
      if (g.trgPool) VxMemManagerDestroy(g.trgPool);
      g.trgPool = nullptr;
      return 1;
    case zeCAMMSG_CREATE:
      return reinterpret_cast<uintptr_t>(TrgCreate());
    case zeCAMMSG_DESTROY:
      if (t && g.trgPool) VxMemManagerFree(g.trgPool, t);
      return 1;
    case zeCAMMSG_ACTIVATE:
      TrgActivate(t);
      return 1;
    case zeCAMMSG_STEP:
      TrgStep(t);
      return 1;
    case zeCAMMSG_PLACE:
      TrgPlace(t);
      return 1;
    default:
      return 1;
  }
}

// The mode check guards the cast: an instance of another mode is left alone.
void ZeCamTrgSetTarget(ZeCamModeInstance* instance, VxObject* target) {
  if (instance && instance->mode == zeCAMMODE_TARGETED)
    reinterpret_cast<ZeCamTrg*>(instance)->target = target;
}

int ZeCameraSystemOpen() {
  if (g.open) return 1;
  if (!VxObjectRegisterType(&g.type, Handler, sizeof(ZeCameraObject), kCameraFlags, kCamerasPerBlock) ||
      !VxObjectSetBaseType(g.type, VxCameraObjectGetTypeId()))
    return 0;
  // Set before the registration, which refuses to work while the system is closed.
  g.open = true;
  if (!ZeCameraRegisterMode(zeCAMMODE_TARGETED, ZeCamTrgHandler)) {
    ZeCameraSystemClose();
    return 0;
  }
  return 1;
}

int ZeCameraSystemClose() {
  for (uint32_t i = 0; i < g.count; ++i) g.modes[i].handler(nullptr, zeCAMMSG_CLOSE, 0, 0);
  if (g.modes) VxMemFree(g.modes);
  g.modes = nullptr;
  g.count = g.capacity = 0;
  g.open = false;
  return 1;
}

uint32_t ZeCameraGetType() { return g.open ? g.type : 0; }

int ZeCameraRegisterMode(uint32_t mode, ZeCamModeHandler handler) {
  if (!g.open || !handler) return 0;
  if (g.count == g.capacity) {
    const uint32_t capacity = g.capacity + kRegistryGrowth;
    // Kept in a temporary so that a failed growth leaves the old registry usable.
    void* grown = VxMemReallocate(g.modes, capacity * sizeof(ModeEntry), "camera modes", __FILE__, __LINE__);
    if (!grown) return 0;
    g.modes = static_cast<ModeEntry*>(grown);
    g.capacity = capacity;
  }
  g.modes[g.count++] = {mode, handler};
  // The answer is not looked at: a mode whose open failed has to refuse its creates, as TrgCreate
  // does without a pool.
  handler(nullptr, zeCAMMSG_OPEN, 0, 0);
  return 1;
}

ZeCameraObject* ZeCameraCreate(void (*callback)(ZeCameraObject*)) {
  if (!g.open) return nullptr;
  VxMatrix identity;
  VxMatrixSetIdentity(&identity);
  auto* c = reinterpret_cast<ZeCameraObject*>(VxCameraObjectCreate(g.type, &identity));
  if (!c) return nullptr;
  c->camera.id = 50;
  c->callback = callback;
  if (c->camera.frame && !VxCameraGetData(c->camera.frame)) {
    VxCameraData* data = VxCameraDataCreate();
    if (!data || !VxCameraSetData(c->camera.frame, data)) {
      if (data) VxCameraDataRelease(&data);
      VxObjectDestroy(&c->camera.header);
      return nullptr;
    }
  }
  return c;
}

void ZeCameraDestroy(ZeCameraObject** camera) {
  if (!camera || !*camera) return;
  VxObjectDestroy(&(*camera)->camera.header);
  *camera = nullptr;
}

// The create runs before the header is filled, so a handler cannot use its camera there. A second
// instance of the same mode goes in front of the first and is the one ZeCameraFindMode then
// returns.
int ZeCameraAddMode(ZeCameraObject* camera, uint32_t mode) {
  const ZeCamModeHandler handler = FindHandler(mode);
  if (!camera || !handler) return 0;
  auto* m = reinterpret_cast<ZeCamModeInstance*>(handler(nullptr, zeCAMMSG_CREATE, 0, 0));
  if (!m) return 0;
  m->mode = mode;
  m->camera = camera;
  m->handler = handler;
  m->prev = nullptr;
  m->next = camera->modes;
  if (camera->modes) camera->modes->prev = m;
  camera->modes = m;
  return 1;
}

ZeCamModeInstance* ZeCameraFindMode(ZeCameraObject* camera, uint32_t mode) {
  for (ZeCamModeInstance* m = camera ? camera->modes : nullptr; m; m = m->next)
    if (m->mode == mode) return m;
  return nullptr;
}

// Picking the current mode again deactivates and activates it, which puts the targeted mode back
// in its far view. A mode the camera lacks changes nothing.
int ZeCameraSetMode(ZeCameraObject* camera, uint32_t mode) {
  ZeCamModeInstance* m = ZeCameraFindMode(camera, mode);
  if (!m) return 0;
  if (camera->current) SendMode(camera->current, zeCAMMSG_DEACTIVATE);
  SendMode(m, zeCAMMSG_ACTIVATE);
  camera->current = m;
  return 1;
}
