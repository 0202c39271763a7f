/*
 * Runs two kinds of scene object that travel along splines by themselves. A train collects its
 * paths, times and sounds on the post-load message, and TrainStep then takes it through waiting
 * and running, one path after another. A yacht builds an evenly measured world-space path when it
 * is created, and YachtStep moves it by distance, with the water and a fading sideways drift
 * added. Collisions reach the yacht through ZeYachtContactCallBack, which changes its speed and
 * drift for the following steps to work off.
 */
#include "game/race/course/zetrains.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxspline.h"
#include "engine/runtime/collision/vxcoll.h"
#include "engine/runtime/objects/vxcollobj.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/runtime/sound/vxllsound.h"
#include "game/race/course/zefosnd.h"
#include "game/race/water/zewater.h"
#include "game/shell/zegame.h"
#include "game/shell/zesound.h"
#include "game/shell/zespline.h"
#include "game/shell/zetime.h"

namespace {

// Must stay in upper case, because PathNumber raises the frame name to upper case before it
// searches.
constexpr char kPathMark[] = "TRAINSPLINE#";
constexpr char kTrainSection[] = "Train section";
constexpr float kHearing = 200.0f;

struct TrainPath {
  uint32_t wait;  // ms
  // Never 0 after a successful load, since TrainStep divides by it.
  uint32_t run;   // ms
  VxFrame* spline;
};

struct ZeTrainObject {
  WorldObject world;
  uint32_t state;  // 1 waiting, 2 running
  uint32_t pathCount;
  TrainPath* paths;
  uint32_t path;
  uint32_t stamp;  // race clock, ms
  // Set to make the next step start the timetable afresh at path 0. Until that step the train is
  // not drawn.
  uint32_t firstStep;
  VxLLSndObject* running;
  VxLLSndObject* horn;
};

struct ZeYachtObject {
  CollObject coll;
  ZeUniformSpline* path;
  float length;
  // Kept from 0 up to the path length.
  float distance;
  float targetSpeed;
  float speed;
  // How far collisions have pushed the yacht off its path; YachtStep brings it back to zero.
  VxVector drift;
  float verticalVelocity;
  VxVector velocity;
  // Points into the clump's root frame, so writing through it moves the model itself.
  VxMatrix* matrix;
  VxMatrix previous;
  VxColModel contour;
  VxColBodyParams response;
};

struct State {
  bool trainOpen = false, yachtOpen = false;
  uint32_t trainType = 0, yachtType = 0;
} g;

VxVector Add(const VxVector& a, const VxVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VxVector Scale(const VxVector& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Length(const VxVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// ---- trains ----

struct PathSearch {
  TrainPath* paths;
  uint32_t capacity;
  uint32_t found;
};

// The number after the mark in the upper-cased name, or 0 when the name has no mark.
int32_t PathNumber(const VxFrame* spline) {
  // The extra zeroed byte ends the text even when the name fills its whole field.
  char upper[vxFRAME_NAME_SIZE + 1] = {};
  for (uint32_t i = 0; i < vxFRAME_NAME_SIZE && spline->name[i]; ++i)
    upper[i] = char(std::toupper(static_cast<unsigned char>(spline->name[i])));
  const char* at = std::strstr(upper, kPathMark);
  if (!at) return 0;
  int32_t n = 0;
  // "TrainSpline#3" gives 3. A mark without a number gives -1, which is counted as a path but fits
  // no slot, so the load later fails with a missing path.
  if (std::sscanf(at + sizeof kPathMark - 1, "%d", &n) != 1) return -1;
  return n;
}

int CountPath(VxFrame* spline, void* a, void*) {
  if (PathNumber(spline) != 0) ++*static_cast<uint32_t*>(a);
  return vxWALK_CONTINUE;
}

// Second pass, after CountPath has fixed the array size: number 1 goes to slot 0. If two paths
// share a number the later one wins, and another slot stays empty: 1, 2, 2 makes three paths with
// path 3 missing.
int PlacePath(VxFrame* spline, void* a, void*) {
  auto* s = static_cast<PathSearch*>(a);
  const int32_t n = PathNumber(spline);
  if (n == 0) return vxWALK_CONTINUE;
  ++s->found;
  if (n >= 1 && uint32_t(n) <= s->capacity) s->paths[n - 1].spline = spline;
  return vxWALK_CONTINUE;
}

void ReleaseSounds(ZeTrainObject* t) {
  // Each sound is stopped before it is released. The pointers are then cleared, so the function
  // can be called again, as both the load and the destroy message do.
  if (t->running) {
    VxLLSndObjectStop(t->running);
    ZeSoundRelease(t->running);
  }
  if (t->horn) {
    VxLLSndObjectStop(t->horn);
    ZeSoundRelease(t->horn);
  }
  t->running = t->horn = nullptr;
}

VxLLSndObject* TrainSound(const char* name, float near, float far) {
  // A null result is allowed: the train then runs without that sound.
  VxLLSndObject* s = ZeSoundSystemIsOpen() ? ZeSoundCreate(name, zeSOUND_ANY) : nullptr;
  if (!s) return nullptr;
  VxLLSndObjectSetMinDistance(s, near);
  VxLLSndObjectSetMaxDistance(s, far);
  return s;
}

// The paths and their timetable; 0 (reported) when the train cannot run.
int TrainPostLoad(ZeTrainObject* t) {
  if (t->world.clump) VxClumpSetLightingMode(t->world.clump, vxLIGHTING_ONCE, 0);
  uint32_t count = 0;
  VxSplineForAll(CountPath, &count, nullptr);
  if (!count) {
    VxErrorReport("Train: no \"%s\" paths", kPathMark);
    return 0;
  }
  // A repeated post-load message replaces the earlier array instead of leaking it.
  if (t->paths) VxMemFree(t->paths);
  t->paths = static_cast<TrainPath*>(VX_MEM_ALLOCATE(count * uint32_t(sizeof(TrainPath)), "train paths array"));
  if (!t->paths) return 0;
  std::memset(t->paths, 0, count * sizeof(TrainPath));
  t->pathCount = count;
  PathSearch search{t->paths, count, 0};
  VxSplineForAll(PlacePath, &search, nullptr);
  // A gap in the numbers, or a number past the count, leaves a path without spline.
  for (uint32_t i = 0; i < count; ++i)
    if (!t->paths[i].spline) {
      VxErrorReport("Train: path %d missing", int(i + 1));
      return 0;
    }
  const VxTableKey key{0, kTrainSection};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) {
    VxErrorReport("Train: no \"%s\"", kTrainSection);
    return 0;
  }
  int ok = 1;
  for (uint32_t i = 0; i < count; ++i) {
    // The times of path 1 stand two rows below the row that was found: with the section at row 10,
    // path 1 reads row 12 and path 2 row 13.
    const int32_t r = row + 2 + int32_t(i);
    // The table's last row is never read.
    if (r >= table->rowCount - 1) {
      VxErrorReport("Train: no times for path %d", int(i + 1));
      ok = 0;
      break;
    }
    int32_t wait = 0, run = 0;
    VxTableGetInt32(table, r, 0, &wait);
    VxTableGetInt32(table, r, 1, &run);
    // Turns seconds into milliseconds without overflow: 90 becomes 90000, negative values become
    // 0, and from 4000000 s on the result stays at 4000000000, which still fits 32 bits.
    const auto ms = [](int32_t s) { return s <= 0 ? 0u : s >= 4000000 ? 4000000000u : uint32_t(s) * 1000u; };
    t->paths[i].wait = ms(wait);
    // The run time divides the path's parameter.
    t->paths[i].run = run > 0 ? ms(run) : 1u;
  }
  // Reached on success and on failure alike, which is why the loop breaks out with a flag instead
  // of returning.
  VxTableRelease(table);
  if (!ok) return 0;
  // The sounds come last, after every check that can fail, so a refused train has not created any.
  ReleaseSounds(t);
  t->running = TrainSound("train", 100.0f, 200.0f);
  t->horn = TrainSound("train horn", 100.0f, 300.0f);
  t->firstStep = 1;
  return 1;
}

void TrainStep(ZeTrainObject* t) {
  if (!t->paths || !t->pathCount) return;
  const uint32_t now = ZeTimeGetTime();
  // The first step only takes the clock, so the first wait counts from here and not from the
  // loading of the course.
  if (t->firstStep) {
    t->state = 1;
    t->path = 0;
    t->stamp = now;
    t->firstStep = 0;
    return;
  }
  // Unsigned subtraction gives the right span even if the clock has wrapped round.
  const uint32_t elapsed = now - t->stamp;
  const TrainPath& p = t->paths[t->path];
  if (t->state == 1) {
    if (elapsed > p.wait) {
      // The stamp is taken anew, so that the run is timed from its own start.
      t->state = 2;
      t->stamp = now;
    }
  } else {
    const uint32_t r = p.run;
    // The run is over: the next path is chosen, going back to path 0 after the last, and its wait
    // begins. The model keeps its last position, unseen, because the render message draws only in
    // state 2.
    if (elapsed > r) {
      t->stamp = now;
      t->state = 1;
      t->path = (t->path + 1) % t->pathCount;
      return;
    }
    // The horn is started in a window of 100 ms from the middle of the run: for a run of 60000 ms,
    // between 30000 and 30100 ms.
    if (t->horn && elapsed >= r / 2 && elapsed <= r / 2 + 100) VxLLSndObjectPlay(t->horn, 0);
    float u = float(elapsed) / float(r);
    if (!(u < 0.5f)) u = 1.0f;
    VxVector point{}, direction{};
    VxMatrix* m = t->world.clump && t->world.clump->root ? &t->world.clump->root->model : nullptr;
    if (m && VxSplineEvaluate(p.spline, vxSPLINE_SPACE_WORLD, vxSPLINE_EASE_NONE, u, &point, &direction)) {
      VxMatrixSetAt(m, &direction);
      m->pos = point;
      // The matrix may be marked as having no translation; the mark must go, now that a position
      // is set.
      m->flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
      m->changed = 1;
      VxClumpMarkMoved(t->world.clump);
    }
  }
  if (!t->running || !t->world.clump) return;
  VxClump* c = t->world.clump;
  // The distance test needs a current centre, so bounds that are not built are brought up to date
  // first.
  if (c->bounds.flags != vxBOUNDS_BUILT) VxClumpUpdate(c);
  VxVector listener{};
  VxLLSndListenerGetPosition(&listener);
  const VxVector& centre = c->bounds.centre;
  const float dx = listener.x - centre.x, dy = listener.y - centre.y, dz = listener.z - centre.z;
  // Squared distances are compared, which saves the root. The limit of 200 equals the running
  // sound's greatest distance.
  if (dx * dx + dy * dy + dz * dz > kHearing * kHearing) {
    VxLLSndObjectStop(t->running);
  } else {
    // This part is reached while waiting too, so the running sound then stays at the spot where
    // the train stopped.
    VxLLSndObjectPlay(t->running, 2);
    VxLLSndObjectSetPosition(t->running, &centre);
    if (t->horn) VxLLSndObjectSetPosition(t->horn, &centre);
  }
}

uint32_t TrainHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t arg2) {
  auto* t = reinterpret_cast<ZeTrainObject*>(object);
  if (!t) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      t->state = 1;
      t->paths = nullptr;
      t->pathCount = t->path = t->stamp = 0;
      t->running = t->horn = nullptr;
      t->firstStep = 1;
      return 1;
    case vxOBJMSG_POST_LOAD:
      // The failure goes back through the caller's word in arg2; the return value stays 1.
      if (!TrainPostLoad(t) && arg2) *reinterpret_cast<uint32_t*>(arg2) = 0;
      return 1;
    case zeMSG_RACE_START:
      // Restarts the timetable, so that each race finds the trains at the same times.
      t->firstStep = 1;
      return 1;
    case vxOBJMSG_UPDATE:
      TrainStep(t);
      return 1;
    case vxOBJMSG_RENDER:
      // The train draws its own clump and returns 0 whether or not it was drawn.
      if (t->state == 2 && !t->firstStep && t->world.clump) VxClumpRender(t->world.clump);
      return 0;
    case vxOBJMSG_DESTROY:
      ReleaseSounds(t);
      if (t->paths) VxMemFree(t->paths);
      t->paths = nullptr;
      t->pathCount = 0;
      return 1;
    default:
      return 1;
  }
}

// ---- yachts ----

constexpr float kContour[3][2] = {{0.0f, 11.2f}, {2.5f, 2.4f}, {2.5f, -12.4f}};

// The uniform path of the frame's points in world space; the scene's spline stays as it is.
ZeUniformSpline* WorldPath(VxFrame* frame) {
  auto* spline = reinterpret_cast<VxSplineFrame*>(frame);
  const VxSplineData* own = VxSplineGetData(frame);
  if (!own || !own->given) return nullptr;
  // ZeSplineCreate reads the points from the frame's data, so a copy in world space is put in its
  // place for that one call and the frame's own data is put back right after it. No return may be
  // added between the two swaps, or the frame would keep a released copy.
  VxSplineData* copy = VxSplineDataCreate(own->givenCount, own->closed, own->mode);
  if (!copy) return nullptr;
  for (uint32_t i = 0; i < own->givenCount; ++i) VxTransformPoint(&own->given[i], &frame->world, &copy->given[i]);
  VxSplineData* kept = spline->data;
  spline->data = copy;
  ZeUniformSpline* path = ZeSplineCreate(frame);
  spline->data = kept;
  VxSplineDataRelease(&copy);
  return path;
}

ZeYachtObject* AsYacht(VxObject* o) {
  return o && g.yachtOpen && VxObjectIsOfType(o, g.yachtType) ? reinterpret_cast<ZeYachtObject*>(o) : nullptr;
}

uint32_t YachtCreate(ZeYachtObject* y, const VxWorldObjectRecord* record) {
  y->coll.collFlags = vxCOLLFLAG_CLUMP;
  VxClump* c = y->coll.world.clump;
  if (!c || !c->root) {
    VxErrorReport("Yacht: no model");
    return vxOBJECT_CREATE_FAILED;
  }
  VxClumpSetLightingMode(c, vxLIGHTING_ONCE, 0);
  // Must come before WorldPath, which uses the path frame's world matrix.
  VxClumpUpdate(c);
  VxFrame* frame = VxClumpFindFrame(c, "YachtPath");
  y->path = frame ? WorldPath(frame) : nullptr;
  if (!y->path) {
    VxErrorReport("Yacht: no usable \"YachtPath\"");
    return vxOBJECT_CREATE_FAILED;
  }
  const VxUserData* u = record ? record->userData : nullptr;
  y->targetSpeed = u ? VxUserDataGetFloat(u, "Speed", 20.0f) : 20.0f;
  // A speed that is not finite would spread into the distance and the position, so the default
  // replaces it.
  if (!std::isfinite(y->targetSpeed)) y->targetSpeed = 20.0f;
  y->speed = y->targetSpeed;
  y->length = ZeSplineGetLength(y->path);
  y->distance = 0.0f;
  y->drift = {0.0f, 0.0f, 0.0f};
  y->verticalVelocity = 0.0f;
  y->velocity = {0.0f, 0.0f, 0.0f};
  y->matrix = &c->root->model;
  y->previous = *y->matrix;
  if (!VxColModelCreateContour(3, kContour, &y->contour)) {
    // The path goes too, because the update and destroy messages take a path as the sign of a
    // complete yacht.
    ZeSplineDestroy(&y->path);
    VxErrorReport("Yacht: no memory for its contour");
    return vxOBJECT_CREATE_FAILED;
  }
  VxColModelSetMatrix(&y->contour, y->matrix);
  VxColBodyParams& p = y->response;
  std::memcpy(&p.tag, "CRHP", 4);
  p.movable = 1;
  p.mass = 10.0f;
  p.bounce = 1.0f;
  p.spinFactor = 0.0f;
  p.spinSpeedScale = 3.4e38f;
  // Comes back as the first argument of the contact callback, which casts it to the yacht.
  p.user = reinterpret_cast<uintptr_t>(y);
  p.callback = ZeYachtContactCallBack;
  VxObjectAddToUpdateList(&y->coll.world.header, vxOBJUPDATE_LAST_OF_0);
  return 1;
}

void YachtStep(ZeYachtObject* y) {
  VxMatrix* m = y->matrix;
  // Saved before the early return, so that on a skipped step the previous and current matrices are
  // equal and the body shows no movement.
  y->previous = *m;
  const float dt = float(ZeTimeGetTime() - ZeTimeGetPreviousTime()) * 0.001f;
  // A standing clock or a gap of over a second skips the step. This also keeps dt from being zero
  // in the division further down.
  if (!(dt > 0.0f && dt <= 1.0f) || !(y->length > 0.0f)) return;
  // On a path of 500 units, distance 495 with speed 20 and dt 0.5 gives 505, which wraps to 5.
  y->distance = std::fmod(y->distance + dt * y->speed, y->length);
  // A collision can make the speed negative, and fmod keeps the sign: -3 becomes 497.
  if (y->distance < 0.0f) y->distance += y->length;
  if (!std::isfinite(y->distance)) y->distance = 0.0f;
  VxVector P{}, D{0.0f, 0.0f, 1.0f};
  ZeSplineGetPoint(y->path, y->distance, &P, &D);
  const float step = 1.0f * dt;
  // The speed returns to its target by 1 unit a second for each second: from 12 to 20 takes 8 s.
  // The clamps stop it from overshooting.
  if (y->speed < y->targetSpeed)
    y->speed = std::fmin(y->speed + step, y->targetSpeed);
  else
    y->speed = std::fmax(y->speed - step, y->targetSpeed);
  y->velocity = Scale(D, y->speed);
  // The drift back onto the path fades at 2 units a second; the yacht moves against it.
  const float L = Length(y->drift);
  const float k = 2.0f * dt;
  if (L > 0.0f) {
    const VxVector away = Scale(y->drift, 1.0f / L);
    // The rest is smaller than one step, so the drift ends at exactly zero and the velocity covers
    // just that rest. Otherwise, with dt 0.05, a drift of 3 shrinks to 2.9.
    if (L <= k) {
      y->drift = {0.0f, 0.0f, 0.0f};
      y->velocity = Add(y->velocity, Scale(away, -L / dt));
    } else {
      y->drift = Add(y->drift, Scale(away, -k));
      y->velocity = Add(y->velocity, Scale(away, -2.0f));
    }
  }
  VxVector n;
  // Starts at the path's height, so if the call leaves it untouched there is no upward or downward
  // pull.
  float h = P.y;
  ZeWaterGetHeight(&P, &h, &n);
  y->verticalVelocity += (h - P.y) * dt * 15.0f;
  const bool sinking = y->verticalVelocity < 0.0f && h > P.y;
  // Raising the factor to the power dt makes the damping independent of the frame rate: 0.22 of
  // the velocity is left after a second, or only 0.15 while the yacht moves down below the water
  // surface.
  y->verticalVelocity *= std::pow(sinking ? 0.15f : 0.22f, dt);
  m->pos = {P.x + y->drift.x, P.y + y->verticalVelocity * dt + y->drift.y, P.z + y->drift.z};
  VxMatrixSetAt(m, &D);
  m->flags &= uint8_t(~vxMATRIX_POSITION_ZERO);
  m->changed = 1;
  // The collision contour has its own placement and must follow the model at every move.
  VxColModelSetMatrix(&y->contour, m);
  VxClumpMarkMoved(y->coll.world.clump);
}

uint32_t YachtHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t arg2) {
  auto* y = reinterpret_cast<ZeYachtObject*>(object);
  if (!y) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      return YachtCreate(y, reinterpret_cast<const VxWorldObjectRecord*>(arg2));
    case vxOBJMSG_UPDATE:
      if (y->path) YachtStep(y);
      return 1;
    case vxOBJMSG_DESTROY:
      // A path that is set means that the contour was made as well, so one test covers both.
      if (y->path) {
        ZeSplineDestroy(&y->path);
        VxColModelDestroy(&y->contour);
      }
      return 1;
    default:
      return 1;
  }
}

}  // namespace

int ZeTrainObjectSystemOpen() {
  if (g.trainOpen) return 1;
  if (!VxObjectRegisterType(&g.trainType, TrainHandler, sizeof(ZeTrainObject), 0x101, 10) ||
      !VxObjectSetBaseType(g.trainType, VxWorldObjectGetTypeId()) ||
      !VxUserDataRegisterType(int32_t(g.trainType), "Train"))
    return 0;
  g.trainOpen = true;
  return 1;
}

int ZeTrainObjectSystemClose() {
  g.trainOpen = false;
  return 1;
}

int ZeYachtObjectSystemOpen() {
  if (g.yachtOpen) return 1;
  if (!VxObjectRegisterType(&g.yachtType, YachtHandler, sizeof(ZeYachtObject), 0x10108, 10) ||
      !VxObjectSetBaseType(g.yachtType, VxCollObjectGetTypeId()) ||
      !VxUserDataRegisterType(int32_t(g.yachtType), "Yacht") || !ZeSplineSystemOpen())
    return 0;
  ZeFOSndRegister(g.yachtType, "hit land", 2);
  g.yachtOpen = true;
  return 1;
}

int ZeYachtObjectSystemClose() {
  if (!g.yachtOpen) return 1;
  ZeSplineSystemClose();
  g.yachtOpen = false;
  return 1;
}

uint32_t ZeTrainObjectGetType() { return g.trainOpen ? g.trainType : 0; }
uint32_t ZeYachtObjectGetType() { return g.yachtOpen ? g.yachtType : 0; }
int ZeYachtObjectIsOpen() { return g.yachtOpen ? 1 : 0; }

int ZeYachtObjectGetBody(VxObject* yacht, VxColBody* body) {
  ZeYachtObject* y = AsYacht(yacht);
  if (!y || !y->path || !body) return 0;
  // The body points to the yacht's own contour and must not outlive the yacht; the matrices,
  // velocity and parameters are copies.
  body->model = &y->contour;
  body->matrix = *y->matrix;
  body->previous = y->previous;
  body->velocity = y->velocity;
  body->params = y->response;
  return 1;
}

void ZeYachtContactCallBack(uintptr_t user, const VxColResult* report) {
  auto* y = reinterpret_cast<ZeYachtObject*>(user);
  if (!y || !y->path || !report) return;
  if ((report->mask & vxCOLRESULT_PLACEMENT) && report->placement) {
    const VxVector& to = report->placement->pos;
    // The push is remembered as drift, since the next step computes the position from the path
    // again. Moved from x = 100 to 103, the yacht gains a drift of 3, which fades in 1.5 s. Height
    // is left out because the path and the water set it.
    y->drift.x += to.x - y->matrix->pos.x;
    y->drift.z += to.z - y->matrix->pos.z;
    y->matrix->pos = to;
    y->matrix->changed = 1;
    VxColModelSetMatrix(&y->contour, y->matrix);
  }
  if ((report->mask & vxCOLRESULT_VELOCITY) && report->velocity) {
    const VxVector& v = *report->velocity;
    const VxVector& at = y->matrix->at;
    // Only the part along the yacht's forward axis counts: a change of 10 straight against it
    // turns speed 20 into 10, while a purely sideways one changes nothing.
    y->speed += v.x * at.x + v.y * at.y + v.z * at.z;
  }
}

int ZeTrainObjectGetInfo(VxObject* train, ZeTrainInfo* info) {
  // The sound pointers handed out stay the train's own and may be null.
  if (!train || !g.trainOpen || !VxObjectIsOfType(train, g.trainType) || !info) return 0;
  const auto* t = reinterpret_cast<ZeTrainObject*>(train);
  *info = {t->state, t->pathCount, t->path, t->running, t->horn};
  return 1;
}

int ZeYachtObjectGetInfo(VxObject* yacht, ZeYachtInfo* info) {
  ZeYachtObject* y = AsYacht(yacht);
  if (!y || !info) return 0;
  *info = {y->length, y->distance, y->targetSpeed, y->speed, y->drift};
  return 1;
}
