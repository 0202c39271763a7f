/*
 * Moves a clump along the points of a spline in straight segments, at a speed that accelerates
 * between two limits, and offers this to the world as an object type. A mover holds its values
 * twice: creation fills settings from the object's user data, and VxSplineMoverReset copies them
 * into running, which stepping reads and changes. So an object needs its reset message after
 * creation, or it runs on the defaults. Loading binds the path, and each update message takes one
 * step, in which VxSplineMoverNextPoint decides where the path goes next.
 */
#include "engine/toolkits/paths/vxflyobj.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtimer.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxspline.h"

namespace {

// Segments one update may pass before the object stops at the end of the current one (a path
// of tiny segments at a huge speed); a path that adds no distance for two rounds ends.
constexpr uint32_t kMaxSegmentsPerStep = 1u << 20;

struct MoverState {
  bool opened = false;
};
MoverState gMover;

struct FlyState {
  bool opened = false;
  bool started = false;
  uint32_t type = 0;
};
FlyState gFly;

// The fallbacks in the fly object's create message repeat these numbers, so a change here belongs
// there too.
const VxSplineMoverSettings kDefaults{+1,   1,    0,      0,         vxSPLMOV_WAITING,
                                      1.0f, 0.0f, 0.001f, 300000.0f, 0};

uint32_t PointCount(const VxSplineMover* m) {
  const VxSplineData* d = m->spline ? VxSplineGetData(m->spline) : nullptr;
  return d ? d->givenCount : 0;
}
// Call this after PointCount has given more than 0, which shows that there is a spline with data.
const VxVector* Points(const VxSplineMover* m) { return VxSplineGetData(m->spline)->given; }

VxVector Sub(const VxVector& a, const VxVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The settings' start point, or the first point when it lies beyond the given points.
uint32_t StartPoint(const VxSplineMover* m, uint32_t n) {
  return m->settings.point < n ? m->settings.point : 0;
}

// Turns the root to face its way: from the direction of the segment it is on towards the
// next segment's, by how far it has come along it.
void Follow(VxSplineMover* m, VxFrame* root, const VxVector& before, uint32_t s, uint32_t j) {
  const VxVector* pts = Points(m);
  VxVector w = Sub(pts[j], pts[s]);
  float wl = VxVectorLength(&w);
  if (!(wl > 0.0f)) return;  // no segment to face along
  int32_t step;
  uint32_t status;
  uint32_t k = VxSplineMoverNextPoint(m, j, &step, &status);
  // u keeps w's direction when the path ends, jumps or turns back at j, so the object does not
  // lean towards a segment it will not travel next. Its length does not matter then, as f is
  // normalised.
  VxVector u = w;
  if (status == vxSPLMOV_GO && step == m->running.direction) {
    VxVector v = Sub(pts[k], pts[j]);
    VxVectorNormalize(&v, &u);
  }
  VxVector from = Sub(before, pts[s]);
  // The share of the segment covered before this step. With w along x, the next segment along z
  // and a = 0.5, f is (0.5, 0, 0.5), halfway round the corner.
  float a = VxVectorLength(&from) / wl;
  VxVector f{(1.0f - a) * w.x / wl + a * u.x, (1.0f - a) * w.y / wl + a * u.y,
             (1.0f - a) * w.z / wl + a * u.z};
  // Opposite directions can cancel out halfway, and a zero vector has no direction to face.
  if (f.x == 0.0f && f.y == 0.0f && f.z == 0.0f) return;
  VxVector facing;
  VxVectorNormalize(&f, &facing);
  VxMatrixFromDirection(&root->model, &facing);
}

}  // namespace

int VxSplMovObjSystemOpen() {
  gMover.opened = true;
  return 1;
}

int VxSplMovObjSystemClose() {
  gMover.opened = false;
  return 1;
}

int VxSplineMoverInit(VxSplineMover* mover) {
  if (!mover) return 0;
  mover->spline = nullptr;
  mover->stop = 0;
  mover->settings = kDefaults;
  mover->running = kDefaults;
  return 1;
}

int VxSplineMoverSetSpline(VxSplineMover* mover, VxFrame* spline) {
  if (!mover) return 0;
  mover->spline = spline;
  return 1;
}

// Works from running's direction, loop and once, so changed settings count after a reset. step
// receives the direction to travel next; both output pointers must be valid.
uint32_t VxSplineMoverNextPoint(const VxSplineMover* mover, uint32_t index, int32_t* step,
                                uint32_t* status) {
  const uint32_t n = mover ? PointCount(mover) : 0;
  const int32_t dir = mover ? mover->running.direction : 1;
  if (n == 0) {
    *step = dir;
    *status = vxSPLMOV_END;
    return 0;
  }
  const int64_t j = int64_t(index) + dir;
  if (j >= 0 && j < int64_t(n)) {
    *step = dir;
    *status = vxSPLMOV_GO;
    return uint32_t(j);
  }
  const bool loop = mover->running.loop != 0, once = mover->running.once != 0;
  if (!loop && !once) {  // back and forth; a single point stays where it is
    // With 4 points, going forward from 3 leads back to 2 with step -1.
    int64_t back = int64_t(index) - dir;
    if (back < 0) back = 0;
    if (back >= int64_t(n)) back = n - 1;
    *step = -dir;
    *status = vxSPLMOV_GO;
    return uint32_t(back);
  }
  if (once && !loop) {
    *step = mover->settings.direction;
    *status = vxSPLMOV_END;
    return StartPoint(mover, n);
  }
  if (loop && !once) {
    *step = dir;
    *status = vxSPLMOV_GO;
    // The remainder keeps the sign of j, hence the added n: going backwards from 0 among 4 points,
    // -1 % 4 is -1 and the result is 3.
    return uint32_t(((j % int64_t(n)) + int64_t(n)) % int64_t(n));
  }
  *step = dir;
  *status = vxSPLMOV_JUMP;
  // With loop and once both set, the path leaps to its other end instead of travelling a closing
  // segment.
  return dir > 0 ? 0 : n - 1;
}

int VxSplineMoverReset(VxSplineMover* mover, VxClump* clump) {
  if (!mover) return 0;
  // This also puts back the starting speed, direction and state, since stepping changes running
  // and not settings.
  mover->running = mover->settings;
  const uint32_t n = PointCount(mover);
  if (n && mover->settings.point >= n)
    VxErrorReport("Spline mover: start point %u of %u points, starting from the first",
                  mover->settings.point, n);
  mover->running.point = n ? StartPoint(mover, n) : mover->settings.point;
  if (n && clump && clump->root) {
    VxMatrixTranslate(&clump->root->model, &Points(mover)[mover->running.point], vxCOMBINE_REPLACE);
    VxClumpMarkMoved(clump);
  }
  return 1;
}

int VxSplineMoverStep(VxSplineMover* mover, VxClump* clump) {
  if (!mover || mover->stop || !mover->spline || !clump || !clump->root) return 0;
  VxSplineMoverSettings& r = mover->running;
  // The first step after a reset just starts the mover; its time moves nothing.
  if (r.state == vxSPLMOV_WAITING) {
    r.state = vxSPLMOV_MOVING;
    return 0;
  }
  if (r.state == vxSPLMOV_FINISHED) return 0;
  const uint32_t n = PointCount(mover);
  if (n == 0) return 0;
  // A clock that went back moves nothing.
  const int32_t ms = int32_t(VxTimerSourceGetTime() - VxTimerSourceGetPreviousTime());
  const float dt = float(ms) * 0.001f;
  if (dt < 0.0001f) return 0;
  const float oldSpeed = r.speed;
  float speed = oldSpeed + r.acceleration * dt;
  // The upper limit comes last and wins if the two are reversed. Speed 10 with acceleration 4 over
  // 0.5 s becomes 12, and the distance is (10 + 12) * 0.5 = 11.
  if (speed < r.minSpeed) speed = r.minSpeed;
  if (speed > r.maxSpeed) speed = r.maxSpeed;
  r.speed = speed;
  // The whole sum of the two speeds, not their mean: the game's objects move this fast.
  const float distance = (oldSpeed + speed) * dt;
  // The loop could not use up an infinite distance, and a NaN would end up in the position.
  if (!std::isfinite(distance)) return 0;

  const VxVector* pts = Points(mover);
  uint32_t s = r.point < n ? r.point : 0;
  int32_t step;
  uint32_t status;
  uint32_t j = VxSplineMoverNextPoint(mover, s, &step, &status);
  if (status == vxSPLMOV_END) {
    r.state = vxSPLMOV_FINISHED;
    return 0;
  }
  if (status == vxSPLMOV_JUMP) {
    // A step that ended exactly on a jump leaves running's point at the old end. The segment now
    // starts at the other end and leads to the point after it.
    s = j;
    j = VxSplineMoverNextPoint(mover, j, &step, &status);
  }
  // The first length is measured from where the clump stands, so it is what remains of the
  // segment.
  const VxVector before = clump->root->model.pos;
  VxVector p = before, q = pts[j];
  VxVector v = Sub(q, p);
  float len = VxVectorLength(&v);
  r.direction = step;
  float covered = 0.0f;
  uint32_t stalled = 0, segments = 0;
  // With distance 11, 4 units left and a next segment of 10, one pass leaves covered at 4, and t
  // is (11 - 4) / 10 = 0.7.
  while (covered + len < distance) {
    const float was = covered;
    covered += len;
    r.point = s = j;
    r.direction = step;
    uint32_t k = VxSplineMoverNextPoint(mover, j, &step, &status);
    if (status == vxSPLMOV_END) {
      r.state = vxSPLMOV_FINISHED;
      p = q;
      // With v zero, t no longer matters and the clump stops exactly on the last point.
      v = {0, 0, 0};
      len = 1.0f;
      break;
    }
    if (status == vxSPLMOV_JUMP) {  // the jump costs no distance
      p = q = pts[k];
      v = {0, 0, 0};
      len = 0.0f;
    } else {
      p = pts[j];
      q = pts[k];
      v = Sub(q, p);
      len = VxVectorLength(&v);
    }
    j = k;
    // Segments that add nothing for two rounds of the points: a path of no length ends there.
    stalled = covered == was ? stalled + 1 : 0;
    // A trip there and back takes 2n - 2 segments, so this many without gain have been round the
    // whole path. Lengths too small to change the sum count as nothing too.
    if (stalled > 2 * n + 2) {
      r.state = vxSPLMOV_FINISHED;
      p = q;
      v = {0, 0, 0};
      len = 1.0f;
      break;
    }
    if (++segments >= kMaxSegmentsPerStep) {
      p = q;
      v = {0, 0, 0};
      len = 1.0f;
      // Makes t zero. The state stays as it is, so the next update carries on from here.
      covered = distance;
      break;
    }
  }
  const float t = len > 0.0f ? (distance - covered) / len : 0.0f;
  const VxVector position{p.x + v.x * t, p.y + v.y * t, p.z + v.z * t};
  if (r.follow && r.state != vxSPLMOV_FINISHED) Follow(mover, clump->root, before, s, j);
  VxMatrixTranslate(&clump->root->model, &position, vxCOMBINE_REPLACE);
  VxClumpMarkMoved(clump);
  return 1;
}

int VxFlyObjectSystemOpen() {
  // A second open registers no further type. The id is stored after the three registrations
  // succeed, so a failed open leaves it unchanged.
  if (gFly.opened) return 1;
  uint32_t type = 0;
  if (!VxObjectRegisterType(&type, VxFlyObjectHandler, uint32_t(sizeof(FlyObject)),
                            vxOBJTYPEF_UPDATE_ALWAYS | vxOBJTYPEF_CAMERA_RENDER, 10) ||
      !VxObjectSetBaseType(type, VxWorldObjectGetTypeId()) ||
      !VxUserDataRegisterType(int32_t(type), "FlyObject"))
    return 0;
  gFly.type = type;
  gFly.opened = true;
  return 1;
}

int VxFlyObjectSystemClose() {
  gFly.opened = false;
  gFly.started = false;
  return 1;
}

int VxFlyObjectSystemStart() {
  gFly.started = true;
  return 1;
}

int VxFlyObjectSystemStop() {
  gFly.started = false;
  return 1;
}

uint32_t VxFlyObjectGetTypeId() { return gFly.type; }

uint32_t VxFlyObjectHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t arg2) {
  auto* f = reinterpret_cast<FlyObject*>(object);
  if (!f) return 0;
  switch (message) {
    case vxOBJMSG_CREATE: {
      VxSplineMoverInit(&f->mover);
      const auto* record = reinterpret_cast<const VxWorldObjectRecord*>(arg2);
      const VxUserData* ud = record ? record->userData : nullptr;
      VxSplineMoverSettings& s = f->mover.settings;
      VxUserDataGetString(ud, "Path", "", f->path, sizeof f->path);
      s.speed = VxUserDataGetFloat(ud, "Speed", 1.0f);
      s.loop = VxUserDataGetBool(ud, "Loop", 1) ? 1 : 0;
      s.once = VxUserDataGetBool(ud, "Once", 0) ? 1 : 0;
      s.follow = VxUserDataGetBool(ud, "Follow", 0) ? 1 : 0;
      // VxSplineMoverNextPoint adds this to the point index, so it must be 1 or -1 to visit the
      // points one by one.
      s.direction = VxUserDataGetBool(ud, "Forward", 1) ? 1 : -1;
      s.acceleration = VxUserDataGetFloat(ud, "Accel", 0.0f);
      s.minSpeed = VxUserDataGetFloat(ud, "MinSpeed", 0.001f);
      s.maxSpeed = VxUserDataGetFloat(ud, "MaxSpeed", 300000.0f);
      // A negative value wraps to a huge one, -1 to 4294967295, and StartPoint then falls back to
      // the first point.
      s.point = uint32_t(VxUserDataGetInt32(ud, "StartPoint", 0));
      return 1;
    }
    case vxOBJMSG_POST_LOAD: {
      VxFrame* spline = nullptr;
      if (f->path[0] && VxSplineFind(f->path, &spline) && spline) {
        // A point that is not a finite number would carry the object off to NaN for good, once
        // it got there: such a path is not taken and the object stays where it stands.
        if (const VxSplineData* d = VxSplineGetData(spline))
          for (uint32_t i = 0; i < d->givenCount; ++i) {
            VxVector q;
            // The check transforms into a copy, so a refused path keeps its points and matrix.
            VxTransformPoint(&d->given[i], &spline->model, &q);
            if (!VxVectorIsFinite(q)) {
              VxErrorReport("Fly object: point %u of path '%s' is not a finite number; not taken",
                            i, f->path);
              return 1;
            }
          }
        // The points move into the frame's space once; the frame's matrix is then identity.
        if (VxSplineData* d = VxSplineGetData(spline))
          for (uint32_t i = 0; i < d->givenCount; ++i)
            VxTransformPointInPlace(&d->given[i], &spline->model);
        // Stepping reads the points without the frame's matrix. Identity here also keeps another
        // object that loads the same path from transforming them a second time.
        VxMatrixSetIdentity(&spline->model);
        VxSplineMoverSetSpline(&f->mover, spline);
      }
      return 1;
    }
    case vxOBJMSG_UPDATE:
      VxSplineMoverStep(&f->mover, f->world.clump);
      return 0;
    case vxFLYOBJECT_MSG_RESET:
      VxSplineMoverReset(&f->mover, f->world.clump);
      return 1;
    default:
      return 1;
  }
}
