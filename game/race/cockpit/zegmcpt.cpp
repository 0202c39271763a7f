// The race cockpit display, the out-of-track warning and the course border.
#include "game/race/cockpit/zegmcpt.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxspline.h"
#include "game/race/boat/zeboat.h"
#include "game/race/boat/zeplayer.h"
#include "game/race/cockpit/zearrow.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/race/cockpit/zefaulttx.h"
#include "game/race/cockpit/zegatesn.h"
#include "game/race/cockpit/zeminimap.h"
#include "game/shell/zecourse.h"
#include "game/shell/zegame.h"
#include "game/shell/zegamectl.h"
#include "game/shell/zesetup.h"
#include "game/shell/zetime.h"

namespace {

constexpr uint32_t kFont = 1;
constexpr uint32_t kRightHalf = 0x24, kLeftHalf = 0x21;
constexpr float kKmhPerUnit = 3.6f;
// A speed of 345 km/h gives a gauge value of 1, so 172.5 km/h gives 0.5.
constexpr float kGaugeFullScale = 345.0f;
constexpr float kGaugeX = 535, kGaugeY = 390, kGaugeSize = 100;  // 640 x 480 units
constexpr uint32_t kWarningWait = 1000;                          // game ms
constexpr int32_t kWarningCount = 5;
constexpr int32_t kBorderPriority = 130;  // above the wrong-way arrow's 129

// One side of the outline on the x-z plane, with y held at 0. The edge runs to the next corner and
// is not normalised, so tests against it give a meaningful sign but not a distance.
struct BorderLine {
  VxVector start;
  VxVector edge;
};

// State shared by the display, the warning and the border. The gauge clumps and the line array are
// owned here and must be freed here; lines holds s.borderLines entries, and stamp is the game time
// of the warning's last step.
struct {
  ZeGmCptState s{};
  uint32_t stamp = 0;
  VxClump* gauges[2] = {};
  BorderLine* lines = nullptr;
  VxVector boxMax{}, boxMin{};
  int borderOpened = 0;
} g;

// Null when player 0 has no object, so callers test the result before reading the boat.
ZeBoatObject* Human() { return reinterpret_cast<ZeBoatObject*>(ZePlayerGetObject(0)); }

void WriteText(ZeCockpitElement* e, const char* text) {
  if (e) std::snprintf(reinterpret_cast<ZeCptText*>(e)->text, zeCPT_TEXT_SIZE, "%s", text);
}

// Takes y before x, both in screen pixels. The result is null when the cockpit refuses the
// element; WriteText accepts that, so a missing text costs only itself.
ZeCockpitElement* AddText(float y, float x, uint32_t flags, const char* text,
                          ZeCockpitCallback callback = nullptr) {
  ZeCockpitElementDesc d{};
  d.type = zeCPT_TEXT;
  d.y = y;
  d.x = x;
  d.callback = callback;
  d.text.font = kFont;
  d.text.flags = flags;
  std::snprintf(d.text.text, zeCPT_TEXT_SIZE, "%s", text);
  d.text.scaleY = d.text.scaleX = 1.0f;
  return ZeCockpitAddElement(&d);
}

uint32_t SpeedText(ZeCockpitElement* e, uint32_t) {
  char text[zeCPT_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%.0f", double(ZeGmCptGetSpeed()));
  WriteText(e, text);
  return 1;
}

uint32_t LapText(ZeCockpitElement* e, uint32_t) {
  char text[zeCPT_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%d/%d", int(ZeGCObjGetLap() + 1),
                int(ZeCourseDescriptionGetLapCount()));
  WriteText(e, text);
  return 1;
}

// The negated comparison is what catches NaN, since NaN fails every ordered test. Values above 1
// are passed on unchanged.
void SetGauge(ZeCockpitElement* e, float value) {
  if (!(value >= 0.0f)) value = 0.0f;  // NaN too
  reinterpret_cast<ZeCptIndicator*>(e)->value = value;
}

uint32_t SpeedGauge(ZeCockpitElement* e, uint32_t) {
  SetGauge(e, ZeGmCptGetSpeed() / kGaugeFullScale);
  return 1;
}

// The share of turbo energy left, for example 30 of 120 gives 0.25. Testing the maximum first
// avoids a division by zero and shows an empty gauge.
uint32_t BoostGauge(ZeCockpitElement* e, uint32_t) {
  const ZeBoatObject* b = Human();
  SetGauge(e, b && b->turboEnergyMax > 0.0f ? b->turboEnergy / b->turboEnergyMax : 0.0f);
  return 1;
}

void WarningText(int32_t count) {
  char text[zeCPT_TEXT_SIZE];
  std::snprintf(text, sizeof text, "OUT_OF_TRACK_%d", int(count));
  WriteText(g.s.warning, text);
}

// ---- border ----

float Side(const BorderLine& l, const VxVector& p) {
  // The cross product of the edge and the way to p, on the x-z plane: above 0 is outside, 0 is on
  // the line. With start (0, 0) and edge x = 10, a point at z = 2 gives 20 and is outside, while z
  // = -2 gives -20 and is inside.
  return (p.z - l.start.z) * l.edge.x - (p.x - l.start.x) * l.edge.z;
}

// The border's element of the direction table. The poll reports whether the boat is out, start and
// stop switch arrow and warning together, and render turns the arrow and advances the count.
uint32_t BorderHandler(void*, uint32_t message, uintptr_t, uintptr_t) {
  ZeBoatObject* boat = Human();
  switch (message) {
    case zeGCDIR_POLL:
      return boat && boat->matrix && ZeBorderIsOutside(&boat->matrix->pos) ? 1 : 0;
    case zeGCDIR_START:
      ZeArrowShow(1, 1);
      ZeOutOfTrackStart();
      return 1;
    case zeGCDIR_STOP:
      ZeArrowShow(0, 1);
      ZeOutOfTrackStop();
      return 1;
    case zeGCDIR_RENDER: {
      if (boat && boat->matrix) {
        const VxVector& p = boat->matrix->pos;
        VxVector back{g.s.borderCentre.x - p.x, 0.0f, g.s.borderCentre.z - p.z};
        // Exactly at the centre there is no direction to normalise, so the arrow keeps its last
        // one.
        if (back.x != 0.0f || back.z != 0.0f) {
          VxVectorNormalize(&back, &back);
          back.y = 0.0f;
          ZeArrowSetDirection(&back);
        }
      }
      // Stopping clears the active flag, after which the update returns 1 again. The restart is
      // therefore requested once per run-out and not again on each later frame.
      if (!ZeOutOfTrackUpdate()) {
        ZeOutOfTrackStop();
        // Only a running race restarts: after the race is over its end goes on.
        if (ZeGameGetState() == ZE_GAME_STATE_NORMAL) ZeGameSetState(ZE_GAME_STATE_RESTART);
      }
      return 1;
    }
    default:
      return 1;
  }
}

// Clears the pointer and the count together, so that the outside test never walks freed lines and
// a second call does nothing harmful.
void FreeBorder() {
  if (g.lines) VxMemFree(g.lines);
  g.lines = nullptr;
  g.s.borderLines = 0;
  g.s.borderCentre = {};
}

}  // namespace

// A velocity of (30, 5, 40) gives sqrt(900 + 1600) = 50 units, shown as 180 km/h. A speed that is
// not finite becomes 0, so neither text nor gauge receives it.
float ZeGmCptGetSpeed() {
  const ZeBoatObject* b = Human();
  if (!b) return 0.0f;
  const float x = b->velocity.x, z = b->velocity.z;
  const float speed = std::sqrt(x * x + z * z) * kKmhPerUnit;
  return std::isfinite(speed) ? speed : 0.0f;
}

// ---- game cockpit ----

int ZeGmCptSystemOpen() { return ZeSpeedFaultsSystemOpen(); }
int ZeGmCptSystemClose() { return ZeSpeedFaultsSystemClose(); }

int ZeGmCptSystemInitialize() {
  if (!ZeSpeedFaultsSystemInitialize()) return 0;
  switch (ZeGameGetMode()) {
    case GAMEMODE_ARCADE:
      return ZeRankDisplayOpen();
    case GAMEMODE_TIMETRIAL:
      return ZeRaceTimeDisplayOpen();
    default:
      return 1;
  }
}

int ZeGmCptReset() {
  if (ZeGameGetMode() == GAMEMODE_TIMETRIAL)
    ZeRaceTimeDisplayReset();
  else
    ZeRankDisplayReset();
  return 1;
}

// Closes both mode displays without asking for the mode, so the clean-up does not depend on what
// the mode is by then.
int ZeGmCptSystemUninitialize() {
  ZeRankDisplayClose();
  ZeRaceTimeDisplayClose();
  ZeSpeedFaultsSystemUninitialize();
  return 1;
}

int ZeSpeedFaultsSystemOpen() { return ZeGateSignsSystemOpen(); }
int ZeSpeedFaultsSystemClose() { return ZeGateSignsSystemClose(); }

// Offsets are laid out for 640 x 480 and scaled to the screen, mostly measured from the right and
// bottom edges. At 1280 x 960 the speed label lands at x = 1280 - 60 = 1220 and y = 960 - 150 =
// 810. A missing text is tolerated, but a failing subsystem returns 0 at once and leaves the
// earlier ones open for the uninitialise.
int ZeSpeedFaultsSystemInitialize() {
  const float w = float(VxDriverManagerGetScreenWidth()), h = float(VxDriverManagerGetScreenHeight());
  const float fx = w / 640.0f, fy = h / 480.0f;
  ZeGmCptState& s = g.s;
  s.speedLabel = AddText(h - 75 * fy, w - 30 * fx, kRightHalf, "SPEED");
  s.speedValue = AddText(h - 45 * fy, w - 95 * fx, kLeftHalf, "", SpeedText);
  s.lapLabel = AddText(82 * fy, w - 35 * fx, kRightHalf, "LAP");
  s.lapValue = AddText(50 * fy, w - 30 * fx, kRightHalf, "", LapText);
  s.faultsLabel = AddText(h - 80 * fy, 25 * fx, kLeftHalf, "FAULTS");
  if (!ZeSpeedMeterSystemOpen()) return 0;
  if (!ZeMiniMapSystemInitialize()) return 0;
  if (!ZeOutOfTrackOpen()) return 0;
  if (!ZeGateSignsSystemInitialize()) return 0;
  return 1;
}

// Takes the parts down in the reverse of their set-up order.
int ZeSpeedFaultsSystemUninitialize() {
  ZeGateSignsSystemUninitialize();
  ZeOutOfTrackClose();
  ZeMiniMapSystemUninitialize();
  ZeSpeedMeterSystemClose();
  // The texts go with the cockpit's own uninitialise.
  g.s.speedLabel = g.s.speedValue = g.s.lapLabel = g.s.lapValue = g.s.faultsLabel = nullptr;
  return 1;
}

// Closes first, so that opening twice does not leak the earlier clumps. Both files are loaded
// before either element is added, and a failure at any point closes whatever was made.
int ZeSpeedMeterSystemOpen() {
  ZeSpeedMeterSystemClose();
  const struct {
    const char* file;
    float defaultOpacity;
    ZeCockpitCallback callback;
    ZeCockpitElement** element;
  } gauges[2] = {{"smeter.ob", 0.4f, SpeedGauge, &g.s.speedGauge},
                 {"accel.ob", 0.6f, BoostGauge, &g.s.boostGauge}};
  for (int i = 0; i < 2; ++i) {
    g.gauges[i] = VxClumpLoad(gauges[i].file);
    if (!g.gauges[i]) {
      VxErrorReport("Cockpit: \"%s\" cannot be loaded", gauges[i].file);
      ZeSpeedMeterSystemClose();
      return 0;
    }
  }
  for (int i = 0; i < 2; ++i) {
    ZeCockpitElementDesc d{};
    d.type = zeCPT_INDICATOR;
    d.callback = gauges[i].callback;
    // Unlike the texts, the gauges pass their place in 640 x 480 units without scaling it here.
    // Both use the same place and size and differ in file, opacity and callback.
    d.indicator = {g.gauges[i], kGaugeX, kGaugeY, kGaugeSize, 1.0f, gauges[i].defaultOpacity};
    *gauges[i].element = ZeCockpitAddElement(&d);
    if (!*gauges[i].element) {
      VxErrorReport("Cockpit: the gauge of \"%s\" cannot be added", gauges[i].file);
      ZeSpeedMeterSystemClose();
      return 0;
    }
  }
  return 1;
}

// The elements go before the clumps, because an element still refers to the clump it was given.
int ZeSpeedMeterSystemClose() {
  if (g.s.speedGauge) ZeCockpitRemoveElement(&g.s.speedGauge);
  if (g.s.boostGauge) ZeCockpitRemoveElement(&g.s.boostGauge);
  for (VxClump*& c : g.gauges)
    if (c) VxClumpDestroy(&c);
  return 1;
}

// ---- out-of-track warning ----

int ZeOutOfTrackOpen() {
  const float w = float(VxDriverManagerGetScreenWidth()), h = float(VxDriverManagerGetScreenHeight());
  char text[zeCPT_TEXT_SIZE];
  std::snprintf(text, sizeof text, "OUT_OF_TRACK_%d", int(kWarningCount));
  g.s.warning = AddText(h / 2 - 40 * (h / 480.0f), w / 2 - 120 * (w / 640.0f), kLeftHalf, text);
  if (!g.s.warning) {
    VxErrorReport("Cockpit: the out-of-track text cannot be added");
    return 0;
  }
  // The text exists from the start but stays hidden until the update has seen the first wait pass.
  ZeCockpitShowElement(g.s.warning, 0);
  g.s.warningActive = 0;
  g.s.warningState = 0;
  return 1;
}

int ZeOutOfTrackClose() {
  if (g.s.warning) ZeCockpitRemoveElement(&g.s.warning);
  g.s.warningActive = 0;
  return 1;
}

// Only arms the timer; a boat that returns within the first second never sees the text.
int ZeOutOfTrackStart() {
  g.stamp = ZeTimeGetTime();
  g.s.warningState = 0;
  g.s.warningActive = 1;
  return 1;
}

int ZeOutOfTrackStop() {
  ZeCockpitShowElement(g.s.warning, 0);
  g.s.warningActive = 0;
  return 1;
}

// A small state machine driven by game time. After the start, 5 appears at about 1 s, 4 at 2 s and
// 0 at 6 s; at about 7 s the count falls below 0 and the result is 0. While no warning is active
// it returns 1, so callers do not take idleness for a run-out.
int ZeOutOfTrackUpdate() {
  if (!g.s.warningActive) return 1;
  const uint32_t now = ZeTimeGetTime();
  switch (g.s.warningState) {
    case 0:
      // The unsigned difference stays right when the clock wraps round. The stamp is then set to
      // now, so each step lasts at least the full wait and a late frame delays the later steps.
      if (now - g.stamp > kWarningWait) {
        g.s.warningState = 1;
        g.stamp = now;
        g.s.warningCount = kWarningCount;
        // Each warning counts from 5, whatever an earlier one reached.
        WarningText(kWarningCount);
        ZeCockpitShowElement(g.s.warning, 1);
      }
      return 1;
    case 1:
      if (now - g.stamp > kWarningWait) {
        g.stamp = now;
        // Tested after the decrement, so 0 is itself shown for a whole second before the warning
        // runs out.
        if (--g.s.warningCount < 0) {
          g.s.warningState = 2;
          ZeCockpitShowElement(g.s.warning, 0);
          return 0;
        }
        WarningText(g.s.warningCount);
      }
      return 1;
    default:
      return 0;
  }
}

// ---- border ----

int ZeBorderSystemOpen() {
  // Frees any outline of an earlier course before reading the new one. A missing or unusable
  // outline still returns 1 and just leaves the course without a border; only a failed allocation
  // or a refused direction element returns 0.
  ZeBorderSystemClose();
  VxFrame* spline = nullptr;
  if (VxSplineFind("Border", &spline) != 1 || !spline) return 1;  // no border test
  const VxSplineData* d = VxSplineGetData(spline);
  const uint32_t n = d && d->given ? d->givenCount : 0;
  if (n < 3 || n > vxSPLINE_MAX_POINTS) {
    VxErrorReport("Border: %u points are no outline; no border", unsigned(n));
    return 1;
  }
  g.lines = static_cast<BorderLine*>(VX_MEM_ALLOCATE(n * uint32_t(sizeof(BorderLine)),
                                                     "border polygon lines"));
  if (!g.lines) return 0;
  std::memset(g.lines, 0, n * sizeof(BorderLine));
  // The box starts inside out, so the first point replaces every limit.
  g.boxMax = {-3.4e38f, 0.0f, -3.4e38f};
  g.boxMin = {3.4e38f, 0.0f, 3.4e38f};
  // World points of our own: the scene's spline stays as it is.
  for (uint32_t i = 0; i < n; ++i) {
    VxVector p{};
    VxTransformPoint(&d->given[i], &spline->world, &p);
    if (!std::isfinite(p.x) || !std::isfinite(p.z)) {
      VxErrorReport("Border: point %u is not a number; no border", unsigned(i));
      FreeBorder();
      return 1;
    }
    g.lines[i].start = {p.x, 0.0f, p.z};
    g.boxMax.x = std::fmax(g.boxMax.x, p.x);
    g.boxMax.z = std::fmax(g.boxMax.z, p.z);
    g.boxMin.x = std::fmin(g.boxMin.x, p.x);
    g.boxMin.z = std::fmin(g.boxMin.z, p.z);
  }
  for (uint32_t i = 0; i < n; ++i) {
    const VxVector& a = g.lines[i].start;
    const VxVector& b = g.lines[(i + 1) % n].start;
    g.lines[i].edge = {b.x - a.x, 0.0f, b.z - a.z};
  }
  g.s.borderLines = n;
  // The middle of the bounding box, not the mean of the corners: extents of 0 to 100 and 0 to 40
  // give (50, 20). The arrow points here.
  g.s.borderCentre = {(g.boxMax.x + g.boxMin.x) / 2, 0.0f, (g.boxMax.z + g.boxMin.z) / 2};
  // Convex and wound with its inside at 0 or less: every point on the inside of every line.
  bool convex = true;
  for (uint32_t i = 0; i < n && convex; ++i) {
    const BorderLine& l = g.lines[i];
    const float edge = std::fabs(l.edge.x) + std::fabs(l.edge.z);
    for (uint32_t k = 0; k < n && convex; ++k) {
      const VxVector& p = g.lines[k].start;
      const float reach = std::fabs(p.x - l.start.x) + std::fabs(p.z - l.start.z);
      // The tolerance grows with both lengths, as the rounding error of the product does: an edge
      // of 100 and a reach of 200 allow 0.2. A line's own start gives 0 against 0 and passes.
      if (Side(l, p) > 1e-5f * edge * reach) convex = false;
    }
  }
  // The result is only reported; the lines stay in use either way.
  if (!convex) VxErrorReport("Border: outline not convex or wound the other way");
  g.borderOpened = 1;
  // Registered last, when lines, count and centre are complete for the handler.
  if (!ZeGCDirAddElement(kBorderPriority, BorderHandler)) {
    VxErrorReport("Border: no direction element");
    FreeBorder();
    g.borderOpened = 0;
    return 0;
  }
  return 1;
}

// A handler still in the table after this finds no lines, so its poll answers 0.
int ZeBorderSystemClose() {
  // The direction element goes with the direction table's uninitialise.
  FreeBorder();
  g.borderOpened = 0;
  return 1;
}

// Being beyond a single line is enough to be outside, which holds only for a convex outline with
// the expected winding.
int ZeBorderIsOutside(const VxVector* p) {
  if (!p || !g.lines) return 0;
  for (uint32_t i = 0; i < g.s.borderLines; ++i)
    if (Side(g.lines[i], *p) > 0.0f) return 1;
  return 0;
}

const ZeGmCptState* ZeGmCptGetState() { return &g.s; }
