/*
 * Two meters, one for scenes submitted and one for scenes drawn, turn counts into rates, while a
 * ring of frame records collects the work of drawn frames. Around a drawing, the caller clears the
 * current record with BeginFrame, adds to it through Current and moves on with EndFrame.
 * FillRecord reads both rates and the ring's averages. Create must have run before anything can be
 * counted, as a null record makes the other calls do nothing.
 */
#include "engine/driver/vxd3dstats.h"

#include <cstdlib>
#include <cstring>

#include "engine/driver/vxd3ddriver.h"
#include "engine/driver/vxd3derror.h"

namespace {

void Count(VxD3dRate* r, uint32_t now) {
  ++r->count;
  const uint32_t elapsed = now - r->timer;  // the clock wraps like a 32-bit counter
  if (elapsed < vxD3D_RATE_INTERVAL_MS) return;
  // Thirteen scenes over 260 ms give 13 * 1000 / 260 = 50 per second. Below the interval the old
  // rate stands and the scenes add up for the next update.
  r->rate = float(r->count - r->countAtUpdate) * 1000.0f / float(elapsed);
  r->timer = now;
  r->countAtUpdate = r->count;
}

}  // namespace

uint32_t VxD3dStatsCreate(VxD3dContext* c) {
  if (!c) return 0;
  if (c->stats) return 1;
  auto* s = static_cast<VxD3dStats*>(std::calloc(1, sizeof(VxD3dStats)));
  auto* h = static_cast<VxD3dFrameStats*>(std::calloc(vxD3D_STATS_FRAMES, sizeof(VxD3dFrameStats)));
  if (!s || !h) {
    std::free(s);
    std::free(h);
    VxD3dReportError(vxD3DERR_OUT_OF_MEMORY, nullptr, 0);
    return 0;
  }
  s->tag = vxD3D_STATS_TAG;
  s->oldest = -1;
  s->history = h;
  c->stats = s;
  return 1;
}

void VxD3dStatsDestroy(VxD3dContext* c) {
  if (!c || !c->stats) return;
  std::free(c->stats->history);
  c->stats->tag = 0;
  std::free(c->stats);
  c->stats = nullptr;
}

void VxD3dStatsSceneSubmitted(VxD3dStats* s, uint32_t now) {
  if (s) Count(&s->submit, now);
}
void VxD3dStatsSceneDrawn(VxD3dStats* s, uint32_t now) {
  if (s) Count(&s->draw, now);
}

VxD3dFrameStats* VxD3dStatsCurrent(VxD3dStats* s) {
  return s ? &s->history[s->current % vxD3D_STATS_FRAMES] : nullptr;
}

void VxD3dStatsBeginFrame(VxD3dStats* s) {
  if (s) std::memset(VxD3dStatsCurrent(s), 0, sizeof(VxD3dFrameStats));
}

void VxD3dStatsEndFrame(VxD3dStats* s) {
  if (!s) return;
  s->current = (s->current + 1) % vxD3D_STATS_FRAMES;
  // The first wrap sets oldest to 0, and the test below moves it on to 1 at once, because current
  // is 0 too. From then on it stays one slot ahead of current.
  if (s->oldest < 0 && s->current == 0) s->oldest = 0;
  if (s->oldest >= 0 && uint32_t(s->oldest) == s->current)
    s->oldest = int32_t((s->current + 1) % vxD3D_STATS_FRAMES);
}

VxD3dFrameStats VxD3dStatsAverages(const VxD3dStats* s) {
  VxD3dFrameStats a{};
  if (!s) return a;
  // Before the wrap, the record at current is still being filled and is left out.
  const uint32_t n = s->oldest < 0 ? s->current : vxD3D_STATS_FRAMES;
  if (n == 0) return a;
  // Sums are 64 bits wide, so sixteen 32-bit counters cannot overflow them.
  uint64_t sum[7] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const VxD3dFrameStats& f = s->history[i];
    const uint32_t w[7] = {f.triangles,       f.batches,       f.textureBinds,  f.textureBytes,
                           f.sortedTriangles, f.sortBatchesIn, f.sortBatchesOut};
    for (int k = 0; k < 7; ++k) sum[k] += w[k];
  }
  a.triangles = uint32_t(sum[0] / n);
  a.batches = uint32_t(sum[1] / n);
  a.textureBinds = uint32_t(sum[2] / n);
  a.textureBytes = uint32_t(sum[3] / n);
  a.sortedTriangles = uint32_t(sum[4] / n);
  a.sortBatchesIn = uint32_t(sum[5] / n);
  a.sortBatchesOut = uint32_t(sum[6] / n);
  return a;
}

void VxD3dStatsFillRecord(const VxD3dStats* s, uint32_t* w) {
  if (!s || !w) return;
  std::memcpy(&w[1], &s->draw.rate, 4);
  std::memcpy(&w[2], &s->submit.rate, 4);
  const VxD3dFrameStats a = VxD3dStatsAverages(s);
  w[3] = a.triangles;
  w[4] = a.batches;
  w[5] = a.textureBinds;
  w[6] = a.textureBytes;
  w[8] = a.sortedTriangles;
  w[9] = a.sortBatchesIn;
  w[10] = a.sortBatchesOut;
}
