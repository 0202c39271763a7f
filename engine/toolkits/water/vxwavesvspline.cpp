// Water regions: closed outlines named "WavesVSpline" in the course's scene whose inside is
// water at the outline's height. With none, all of the grid is water at the base level; with
// some, only sectors with a corner inside an outline are drawn, each at its outline's level,
// and the water rests while the grid meets none of them.
#include <strings.h>

#include <cmath>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxspline.h"
#include "engine/toolkits/water/vxwavesdata.h"

namespace {

// Keeps the outlines in a linked list in the order they were made and answers which water level
// applies to a box. VxWavesFindVSplines fills the list from the scene, VxWavesVSplineSelect
// threads the outlines near an area into a second, active list, and VxWavesVSplineFindLevel tests
// a box against that one. Once outlines exist, a selection must come before a level query, because
// the query walks the active list alone.
constexpr const char* kSplineName = "WavesVSpline";
constexpr uint32_t kMaxPoints = 1u
                                << 20;  // far beyond any outline; keeps the block's size in range

// The list from first owns its nodes; active runs through the same nodes by nextActive, and data
// is borrowed.
struct State {
  VxWavesVSpline* first = nullptr;
  VxWavesVSpline* last = nullptr;
  VxWavesVSpline* active = nullptr;
  const VxWavesData* data = nullptr;
} g;

// Compares x and z only, height plays no part, and touching counts: x ranges 0 to 10 and 10 to 20
// overlap.
bool Overlap(const VxWavesVSpline* s, const VxBBox* box) {
  return s->min[0] <= box->max.x && s->max[0] >= box->min.x && s->min[2] <= box->max.z &&
         s->max[2] >= box->min.z;
}

// Only a failed VxWavesVSplineCreate clears the flag behind a; an outline left out for its points
// does not fail the search.
int Collect(VxFrame* frame, void* a, void*) {
  char name[vxFRAME_NAME_SIZE + 1] = {};
  if (!VxSplineGetName(frame, name)) return 3;
  if (strcasecmp(name, kSplineName) != 0) return 2;
  const VxSplineData* d = reinterpret_cast<VxSplineFrame*>(frame)->data;
  if (!d || d->controlCount == 0) {
    VxErrorReport("Waves: a %s without points has no inside and is left out", kSplineName);
    return 2;
  }
  // The last point's height is the region's level: a point that is not a finite number puts
  // the region's water at no height at all.
  for (uint32_t i = 0; i < d->controlCount; ++i) {
    // Checked after the transform, since the matrix can turn finite input into something that is
    // not.
    VxVector p;
    VxTransformPoint(&d->control[i], &frame->world, &p);
    if (!VxVectorIsFinite(p)) {
      VxErrorReport("Waves: a %s with a point that is not a finite number is left out",
                    kSplineName);
      return 2;
    }
  }
  if (!VxWavesVSplineCreate(d->controlCount, d->control, uint32_t(sizeof(VxVector)),
                            &frame->world)) {
    *static_cast<int*>(a) = 0;
    return 3;
  }
  return 2;
}

}  // namespace

void VxWavesVSplineOpen() { VxWavesVSplineFreeAll(); }

void VxWavesVSplineSetData(const VxWavesData* data) { g.data = data; }
const VxWavesData* VxWavesVSplineGetData() { return g.data; }

VxWavesVSpline* VxWavesVSplineFirst() { return g.first; }

// Stores the outline closed, with the first point repeated at the end: 4 points in give 5 stored
// points and 4 edges. The node, points and edges share one block, so a single free releases them.
int VxWavesVSplineCreate(uint32_t count, const void* points, uint32_t stride,
                         const VxMatrix* matrix) {
  if (!points || count == 0 || count > kMaxPoints || stride < sizeof(VxVector)) return 0;
  const uint32_t n = count + 1;
  // Rounds the node's size up to a multiple of 8, for example 61 to 64, to keep the floats behind
  // it aligned.
  const size_t head = (sizeof(VxWavesVSpline) + 7) & ~size_t(7);
  const size_t size = head + n * 2 * sizeof(float) + (n - 1) * sizeof(VxWavesVSpline::Edge);
  auto* block = static_cast<uint8_t*>(VX_MEM_ALLOCATE(uint32_t(size), "Memory for V-WSpline"));
  if (!block) return 0;
  std::memset(block, 0, size);
  auto* s = reinterpret_cast<VxWavesVSpline*>(block);
  s->points = reinterpret_cast<float(*)[2]>(block + head);
  s->edges = reinterpret_cast<VxWavesVSpline::Edge*>(s->points + n);
  s->pointCount = n;
  // The bounds start inside out, so the first point sets both ends.
  for (int k = 0; k < 3; ++k) {
    s->max[k] = -3.4e38f;
    s->min[k] = 3.4e38f;
  }
  const auto* bytes = static_cast<const uint8_t*>(points);
  for (uint32_t i = 0; i < count; ++i) {
    VxVector in, p;
    // Copied bytewise because the stride may leave a point unaligned.
    std::memcpy(&in, bytes + size_t(i) * stride, sizeof in);
    if (matrix)
      VxTransformPoint(&in, matrix, &p);
    else
      p = in;
    const float c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      if (c[k] > s->max[k]) s->max[k] = c[k];
      if (c[k] < s->min[k]) s->min[k] = c[k];
    }
    // Points are stored z first, the order the corner tests also use.
    s->points[i][0] = p.z;
    s->points[i][1] = p.x;
    s->level = p.y;
  }
  s->points[count][0] = s->points[0][0];
  s->points[count][1] = s->points[0][1];
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const float z1 = s->points[i][0], x1 = s->points[i][1];
    const float z2 = s->points[i + 1][0], x2 = s->points[i + 1][1];
    // An edge of constant x would divide by zero here; VxWavesVSplineContains skips it, as its ray
    // runs parallel to it.
    s->edges[i].vertical = x1 == x2 ? 1 : 0;
    s->edges[i].slope = x1 == x2 ? 0.0f : (z2 - z1) / (x2 - x1);
  }
  if (g.last)
    g.last->next = s;
  else
    g.first = s;
  g.last = s;
  return 1;
}

void VxWavesVSplineFreeAll() {
  for (VxWavesVSpline* s = g.first; s;) {
    VxWavesVSpline* next = s->next;
    VxMemFree(s);
    s = next;
  }
  g.first = g.last = g.active = nullptr;
}

int VxWavesFindVSplines() {
  int ok = 1;
  if (!VxSplineForAll(Collect, &ok, nullptr)) return 0;
  return ok;
}

// Without outlines everything is water, so the answer is 1 even for a null area.
int VxWavesVSplineSelect(const VxBBox* area) {
  if (!g.first) return 1;
  g.active = nullptr;
  if (!area) return 0;
  VxWavesVSpline* tail = nullptr;
  for (VxWavesVSpline* s = g.first; s; s = s->next) {
    if (!Overlap(s, area)) continue;
    // Clears the link of an earlier selection, which could lead on to outlines outside this area.
    s->nextActive = nullptr;
    if (tail)
      tail->nextActive = s;
    else
      g.active = s;
    tail = s;
  }
  return g.active ? 1 : 0;
}

// The first active outline holding a corner wins, so creation order decides where outlines
// overlap.
int VxWavesVSplineFindLevel(const VxBBox* box, float* level) {
  float found = g.data ? g.data->baseLevel : 0.0f;
  int answer = 0;
  if (!g.first) {
    answer = 1;
  } else if (box) {
    for (VxWavesVSpline* s = g.active; s && !answer; s = s->nextActive) {
      // Set before the tests, so a miss still reports a level: with active outlines at 2 and 5 and
      // a box in neither, level becomes 5 and the answer is 0.
      found = s->level;
      if (!Overlap(s, box)) continue;
      const float corners[4][2] = {{box->min.z, box->min.x},
                                   {box->max.z, box->min.x},
                                   {box->max.z, box->max.x},
                                   {box->min.z, box->max.x}};
      for (const auto& c : corners)
        if (VxWavesVSplineContains(s, c[0], c[1])) {
          answer = 1;
          break;
        }
    }
  }
  // With outlines present but none active, the caller's level is left untouched.
  if (level && (answer || g.active)) *level = found;
  return answer;
}

// Counts the edges a ray from the point towards larger z crosses; an odd count means inside. In a
// square from 0 to 10, the point (5, 5) crosses only the edge at z 10, while z of -1 crosses two
// and is outside.
int VxWavesVSplineContains(const VxWavesVSpline* s, float pz, float px) {
  if (!s) return 0;
  uint32_t crossings = 0;
  for (uint32_t i = 0; i + 1 < s->pointCount; ++i) {
    if (s->edges[i].vertical) continue;
    const float z1 = s->points[i][0], x1 = s->points[i][1], x2 = s->points[i + 1][1];
    // A vertex exactly at px gives zero, which counts as positive for both edges meeting there.
    // With x going 0, 5, 10 and px 5, only the first edge counts, so the outline is not crossed
    // twice.
    if (std::signbit(x1 - px) == std::signbit(x2 - px)) continue;
    if (pz < z1 - (x1 - px) * s->edges[i].slope) ++crossings;
  }
  return crossings & 1;
}
