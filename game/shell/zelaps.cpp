/*
 * Turns the course's splines into a path, reads the lap count and steers the arrow that shows the
 * right way. ZeLapsInitialize registers ZeLapsDirectionHandler, which reads the heading of player
 * 0's boat and passes it to ZeLapsSteer. There message 0 asks whether the boat heads the wrong
 * way, 1 and 3 show and hide the arrow, 2 notices a new way point and 4 draws. The messages share
 * g_arrow, so there is one arrow state for the whole game.
 */
#include "game/shell/zelaps.h"

#include <cstdio>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxspline.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/cockpit/zearrow.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zesetup.h"
#include "game/shell/zetime.h"

namespace {

struct {
  uint32_t turning;
  uint32_t start;
  VxVector from;
  VxVector change;
  const VxWayPoint* followed;
  VxVector shown;
  int rendered;
} g_arrow;

// Drops the height before normalizing, so slopes do not weaken the comparison of headings.
VxVector Flat(const VxVector& v) {
  VxVector in{v.x, 0, v.z}, out{};
  VxVectorNormalize(&in, &out);
  return out;
}

}  // namespace

int ZeLapsInitialize(ZeLaps* laps) {
  if (!laps) return 0;
  laps->ready = 0;
  laps->lapCount = 0;
  laps->path = VxCoursePathCreate();
  if (!laps->path) return 0;
  VxFrame* spline = nullptr;
  if (VxSplineFind("Waypoint", &spline) != 1 || !spline) {
    VxErrorReport("The course has no route: no spline \"Waypoint\"");
    VxCoursePathDestroy(&laps->path);
    return 0;
  }
  if (!VxCoursePathBuildFromSpline(laps->path, spline)) {
    VxCoursePathDestroy(&laps->path);
    return 0;
  }
  for (int n = 1; n < 100; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d", "AltWaypoint", n);
    VxFrame* branch = nullptr;
    // Numbers must run without a gap: if AltWaypoint03 is absent, AltWaypoint04 is not looked for.
    if (VxSplineFind(name, &branch) != 1 || !branch) break;
    VxCoursePathAddBranch(laps->path, branch);
  }
  VxTableKey key{0, "Number of laps"};
  VxTable* table = nullptr;
  int32_t row = 0;
  // A course without this section still succeeds; it keeps its path, but stays not ready and gets
  // no arrow.
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) return 1;
  int32_t count = 0;
  VxTableGetInt32(table, row, 1, &count);
  VxTableRelease(table);
  // A course of no laps has nothing to store lap times into: it runs as a lapless course.
  if (count <= 0) {
    VxErrorReport("\"Number of laps\" is %d: the course runs without laps", int(count));
    return 1;
  }
  laps->lapCount = count;
  laps->ready = 1;
  return ZeGCDirAddElement(zeLAPS_ARROW_PRIORITY, ZeLapsDirectionHandler);
}

void ZeLapsRelease(ZeLaps* laps) {
  if (!laps) return;
  laps->ready = 0;
  laps->lapCount = 0;
  if (laps->path) VxCoursePathDestroy(&laps->path);
  // followed holds a way point pointer that must not outlast the course.
  g_arrow = {};
}

int32_t ZeLapsGetCount(const ZeLaps* laps) { return laps && laps->ready ? laps->lapCount : 0; }

VxWayPoint* ZeLapsGetFirstWaypoint(const ZeLaps* laps) {
  return laps && laps->path ? laps->path->first : nullptr;
}

int32_t ZeLapsGetLap(const ZeLaps* laps, const ZeRaceProgress* progress) {
  if (!laps || !laps->ready || !laps->path || laps->path->count == 0 || !progress) return 0;
  // With 10 way points in the ring, 25 passed give lap 2; -12 passed give -1, which is returned as
  // 0.
  const int32_t lap = progress->passed / int32_t(laps->path->count);
  return lap < 0 ? 0 : lap;
}

int ZeLapsIsWrongWay(const VxWayPoint* current, const VxVector* forward) {
  if (!current || !forward) return 0;
  const VxVector a = Flat(current->direction);
  const VxVector f = Flat(*forward);
  // Heading straight across the route gives 0 and counts as wrong; 60 degrees off gives 0.5 and
  // does not.
  return a.x * f.x + a.y * f.y + a.z * f.z <= 0.2f;
}

uint32_t ZeLapsSteer(uint32_t message, const ZeRaceProgress* progress, const VxVector* forward) {
  const VxWayPoint* current = progress ? progress->current : nullptr;
  switch (message) {
    case 0:
      return uint32_t(ZeLapsIsWrongWay(current, forward));
    case 1:
      ZeArrowShow(1, 1);
      g_arrow.turning = 0;
      g_arrow.followed = current;
      return 1;
    case 2:
      if (current && current != g_arrow.followed) {
        // Without an earlier way point the turn starts from the new direction itself, so change is
        // zero and the arrow does not swing.
        const VxVector from = g_arrow.followed ? g_arrow.followed->direction : current->direction;
        g_arrow.turning = 1;
        g_arrow.start = ZeTimeGetTime();
        g_arrow.from = from;
        g_arrow.change = {current->direction.x - from.x, current->direction.y - from.y,
                          current->direction.z - from.z};
        g_arrow.followed = current;
      }
      return 1;
    case 3:
      ZeArrowShow(0, 1);
      return 1;
    case 4: {
      VxVector d{};
      if (g_arrow.turning) {
        // The turn lasts 500 ticks of ZeTimeGetTime: 250 ticks give t = 0.5. Halfway from (1,0,0)
        // to (0,0,1) is (0.5,0,0.5), which is shorter than 1, hence the normalizing below.
        float t = float(int32_t(ZeTimeGetTime() - g_arrow.start)) * 0.002f;
        if (t >= 1.0f) {
          t = 1.0f;
          g_arrow.turning = 0;
        }
        d = {g_arrow.from.x + g_arrow.change.x * t, 0, g_arrow.from.z + g_arrow.change.z * t};
      } else if (g_arrow.followed) {
        d = {g_arrow.followed->direction.x, 0, g_arrow.followed->direction.z};
      } else {
        return 1;
      }
      VxVectorNormalize(&d, &g_arrow.shown);
      g_arrow.rendered = 1;
      ZeArrowSetDirection(&g_arrow.shown);
      return 1;
    }
    default:
      return 1;
  }
}

uint32_t ZeLapsDirectionHandler(void*, uint32_t message, uintptr_t, uintptr_t) {
  VxObject* boat = ZePlayerGetObject(0);
  const ZeRaceProgress* progress = nullptr;
  VxVector forward{};
  // Without a boat or heading the poll answers 0, not the wrong way.
  if (!boat || !ZePlayerGetHeading(boat, &progress, &forward)) return message == 0 ? 0 : 1;
  return ZeLapsSteer(message, progress, &forward);
}

int ZeLapsGetArrowDirection(VxVector* out) {
  if (!g_arrow.rendered || !out) return 0;
  *out = g_arrow.shown;
  return 1;
}
