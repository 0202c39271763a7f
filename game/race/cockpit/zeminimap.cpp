// The mini-map: the map clump of "map.ob" as a cockpit clump element, one mark clump per boat
// hung under its frame "map", placed from the boat's pose every frame.
#include "game/race/cockpit/zeminimap.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxtable.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/paths/vxwaypoint.h"
#include "game/race/boat/zeboat.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/race/cockpit/zerndutl.h"
#include "game/shell/zecourse.h"

namespace {

constexpr uint32_t kMapClumps = 3;
// The human's mark has the highest value and the map the lowest, so marks are drawn over the map
// and the human's over the others.
constexpr uint32_t kPriorityMap = 0x8081, kPriorityBot = 0x8082, kPriorityHuman = 0x8083;
constexpr float kRouteSide = 70.0f;
constexpr float kLeastExtent = 1.0f;
constexpr uint32_t kMaxMarks = 64;

// Only the clump is owned. The boat matrix belongs to the boat, and local points into the clump's
// root frame, so it is valid only as long as the clump.
struct Mark {
  const VxMatrix* boat;
  VxMatrix* local;
  VxClump* clump;
};

struct {
  int initialised = 0;
  ZeMiniMapState s{};
  Mark marks[kMaxMarks] = {};
  uint32_t toggles = 0;
} g;

int NameIs(const VxClump* c, const char* name) {
  return c && c->root && std::strcmp(c->root->name, name) == 0;
}

// Rewrites each mark's local matrix from its boat's pose. With a map 2 wide over a route 1000 wide
// from minX = -500, scaleX is 0.002, and a boat at x = 0 lands at 0.002 * 500 - 1 = 0, the middle.
// A boat at minZ lands on the upper edge.
uint32_t UpdateMarks(ZeCockpitElement*, uint32_t) {
  const ZeMiniMapState& s = g.s;
  for (uint32_t i = 0; i < s.markCount; ++i) {
    Mark& m = g.marks[i];
    if (!m.boat || !m.local) continue;
    const VxVector& a = m.boat->at;
    const VxVector& p = m.boat->pos;
    // The z part changes sign because world z runs down the map. The heading lies in the map's
    // plane, so a mark turns only about the map's own axis.
    VxVector heading{a.x, -a.z, 0.0f};
    VxVectorNormalize(&heading, &heading);  // straight up or down: (0, 1, 0)
    m.local->at = {0.0f, 0.0f, 1.0f};
    VxMatrixSetUp(m.local, &heading);
    m.local->pos = {s.scaleX * (p.x - s.minX) - s.halfWidth,
                    s.halfHeight - s.scaleZ * (p.z - s.minZ), 0.0f};
    // The mark now has a real offset, so the zero-position flag must not stay set beside it.
    m.local->flags = uint8_t(m.local->flags & ~vxMATRIX_POSITION_ZERO);
    m.local->changed = 1;
  }
  return 1;
}

// Each mark is detached before it is destroyed, so that the map's frame keeps no link to a dead
// clump. Emptying the entry also drops the pointer into that clump.
void DestroyMarks() {
  for (uint32_t i = 0; i < g.s.markCount; ++i) {
    Mark& m = g.marks[i];
    if (m.local) m.local->changed = 0;
    if (m.clump) {
      VxClumpDetachFromFrame(m.clump);
      VxClumpDestroy(&m.clump);
    }
    m = Mark{};
  }
  g.s.markCount = 0;
}

// The order matters: the element goes first because it refers to the map and carries the mark
// callback, then the marks that hang under the map, and the map last. Fits a half-built map too,
// since each part is tested.
void ReleaseAll() {
  if (g.s.element) ZeCockpitRemoveElement(&g.s.element);
  DestroyMarks();
  if (g.s.map) VxClumpDestroy(&g.s.map);
  g.s = ZeMiniMapState{};
  g.initialised = 0;
}

// Returns 0 so that a failing step can report, release everything and leave in one statement.
int Fail(const char* why) {
  VxErrorReport("Mini-map: %s", why);
  ReleaseAll();
  return 0;
}

// The route box from the main ring of way points, 70 units either side; false without one.
bool RouteBox(float* minX, float* maxX, float* minZ, float* maxZ) {
  // The walk ends at a null link, on coming back to the first way point, or after the path's count
  // when one is known.
  const VxWayPoint* first = ZeCourseDescriptionGetFirstWaypoint();
  if (!first) return false;
  *minX = *minZ = 3.4e38f;
  *maxX = *maxZ = -3.4e38f;
  const VxCoursePath* path = ZeCourseDescriptionGetCoursePath();
  const uint32_t count = path ? path->count : 0;
  const VxWayPoint* w = first;
  for (uint32_t i = 0; w && (i == 0 || w != first) && (count == 0 || i < count); ++i, w = w->next) {
    const VxVector& p = w->position;
    const VxVector& d = w->direction;
    // The two points lie to either side, at right angles to the direction. For a way point at
    // (100, 200) facing along +z they are x = 30 and x = 170, both at z = 200.
    const float xs[2] = {p.x - kRouteSide * d.z, p.x + kRouteSide * d.z};
    const float zs[2] = {p.z + kRouteSide * d.x, p.z - kRouteSide * d.x};
    for (int k = 0; k < 2; ++k) {
      if (!std::isfinite(xs[k]) || !std::isfinite(zs[k])) continue;
      *minX = std::fmin(*minX, xs[k]);
      *maxX = std::fmax(*maxX, xs[k]);
      *minZ = std::fmin(*minZ, zs[k]);
      *maxZ = std::fmax(*maxZ, zs[k]);
    }
  }
  // Fails when no point was finite, because the box is then still inside out.
  return *minX <= *maxX && *minZ <= *maxZ;
}

// Reads x, y and size from column 1 of the three rows after the section's own row. The table is
// released whether or not the reads succeed.
bool ReadPlacement(float* x, float* y, float* size) {
  VxTableKey key{0, "Map params"};
  VxTable* table = nullptr;
  int32_t row = 0;
  if (VxTableFindSection(1, &key, &table, &row) != 1 || !table) return false;
  float* out[3] = {x, y, size};
  bool ok = true;
  // The read stands before "&& ok", so all three are attempted even after one fails.
  for (int k = 0; k < 3; ++k) ok = VxTableGetFloat(table, row + 1 + k, 1, out[k]) == 1 && ok;
  VxTableRelease(table);
  return ok && std::isfinite(*x) && std::isfinite(*y) && std::isfinite(*size);
}

}  // namespace

int ZeMiniMapSystemInitialize() {
  if (g.initialised) ZeMiniMapSystemUninitialize();
  if (!ZeCourseDescriptionHasLaps()) return 1;
  VxClump* loaded[kMapClumps] = {};
  uint32_t count = kMapClumps;
  if (!VxClumpLoadAll("map.ob", loaded, &count)) {
    VxErrorReport("Mini-map: \"map.ob\" cannot be loaded");
    return 0;
  }
  // Set as soon as clumps exist, so that an uninitialise releases them.
  g.initialised = 1;
  VxClump* human = nullptr;
  VxClump* bot = nullptr;
  for (uint32_t i = 0; i < count && i < kMapClumps; ++i) {
    VxClump* c = loaded[i];
    if (!c) continue;
    VxClumpUpdate(c);
    ZeClumpSetUnlit(c);
    // Sorted by root name; whatever is neither "map" nor "mpmark" is taken as the mark for the
    // other boats. The map passes to the shared state at once, while the two marks stay local
    // until they are used or dropped.
    VxClump** slot = NameIs(c, "map") ? &g.s.map : NameIs(c, "mpmark") ? &human : &bot;
    if (*slot) {
      VxClumpDestroy(&c);  // a second of its kind
      continue;
    }
    *slot = c;
    ZeClumpSetRenderPriority(c, slot == &g.s.map ? kPriorityMap : slot == &human ? kPriorityHuman
                                                                                 : kPriorityBot);
  }
  // Every exit from here on must release what was not handed over: the human mark if no boat took
  // it, and the bot mark always, because boats get clones of it.
  const auto drop = [&] {
    if (human) VxClumpDestroy(&human);
    if (bot) VxClumpDestroy(&bot);
  };
  if (!g.s.map) {
    drop();
    return Fail("\"map.ob\" has no clump \"map\"");
  }
  for (ZeBoatObject* b = ZeBoatObjectGetFirst(); b; b = ZeBoatObjectGetNext(b)) {
    if (g.s.markCount >= kMaxMarks) break;
    VxClump* mark = nullptr;
    if (ZeBoatObjectIsHuman(b)) {
      mark = human;
      // The single human mark is given away, not cloned, and the null keeps drop from destroying
      // it as well.
      human = nullptr;
    } else if (bot) {
      mark = VxClumpClone(bot);
      if (mark) VxClumpUpdate(mark);
    }
    if (!mark || !mark->root) {
      if (mark) VxClumpDestroy(&mark);
      drop();
      return Fail("no mark for a boat");
    }
    // Counted before it is attached, so that a failed attach still has the mark destroyed by the
    // release.
    Mark& m = g.marks[g.s.markCount++];
    m = {b->matrix, &mark->root->model, mark};
    if (!VxClumpAttachToFrame(mark, g.s.map, "map")) {
      drop();
      return Fail("a mark cannot hang under the frame \"map\"");
    }
    VxClumpUpdate(g.s.map);
  }
  drop();
  float minX, maxX, minZ, maxZ;
  if (!RouteBox(&minX, &maxX, &minZ, &maxZ)) return Fail("the course has no route");
  float rangeX = maxX - minX, rangeZ = maxZ - minZ;
  // A route on a line (or of one way point) has no extent to scale by.
  if (!(rangeX >= kLeastExtent) || !(rangeZ >= kLeastExtent)) {
    VxErrorReport("Mini-map: the route's box is %g x %g units; held to at least 1",
                  double(rangeX), double(rangeZ));
    // Keeps the divisions below from blowing up: a route along one line with a range of 0 is
    // scaled as if it were 1 unit wide.
    if (!(rangeX >= kLeastExtent)) rangeX = kLeastExtent;
    if (!(rangeZ >= kLeastExtent)) rangeZ = kLeastExtent;
  }
  const VxBoundingVolume& box = g.s.map->bounds;
  const float w = box.max.x - box.min.x, h = box.max.y - box.min.y;
  g.s.minX = minX;
  g.s.minZ = minZ;
  // Map units per world unit, separately for each axis, so the route box fills the map exactly: a
  // map 2 wide over 1000 units gives 0.002.
  g.s.scaleX = w / rangeX;
  g.s.scaleZ = h / rangeZ;
  g.s.halfWidth = w / 2;
  g.s.halfHeight = h / 2;
  float x = 0, y = 0, size = 0;
  if (!ReadPlacement(&x, &y, &size)) return Fail("no section \"Map params\" of x, y and size");
  ZeCockpitElementDesc d{};
  d.type = zeCPT_CLUMP;
  d.callback = UpdateMarks;
  d.clump = {g.s.map, x, y, size};
  g.s.element = ZeCockpitAddElement(&d);
  if (!g.s.element) return Fail("the cockpit element cannot be added");
  // Places the marks once now, so they do not depend on the first callback to be right.
  UpdateMarks(g.s.element, 0);
  return 1;
}

int ZeMiniMapSystemUninitialize() {
  if (g.initialised) ReleaseAll();
  return 1;
}

// The request is counted even without a map. Any visible value other than 1 leads to showing.
int ZeMiniMapToggle() {
  ++g.toggles;
  if (g.s.element) ZeCockpitShowElement(g.s.element, g.s.element->visible == 1 ? 0 : 1);
  return 1;
}

const ZeMiniMapState* ZeMiniMapGetState() { return &g.s; }

// Hands out borrowed pointers, valid only until the marks are destroyed; either output may be
// null.
int ZeMiniMapGetMark(uint32_t i, const VxMatrix** boat, const VxMatrix** mark) {
  if (i >= g.s.markCount) return 0;
  if (boat) *boat = g.marks[i].boat;
  if (mark) *mark = g.marks[i].local;
  return 1;
}

uint32_t ZeMiniMapGetToggleCount() { return g.toggles; }
