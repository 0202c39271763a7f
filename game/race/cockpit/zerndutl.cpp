/*
 * Helpers that change how clumps are drawn by walking their frames and editing their meshes, plus
 * calculations that pick a fade or a priority from positions. Mesh changes happen between an edit
 * begin and its end on the geometry. The screw works in two steps: the set-up stores the height of
 * its box and installs a callback, which later compares that height with the water to choose a
 * priority.
 */
#include "game/race/cockpit/zerndutl.h"

#include <cmath>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxbounds.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxhld.h"
#include "engine/toolkits/water/vxwaves.h"
#include "game/race/course/zefog.h"
#include "game/race/water/zeweather.h"

namespace {

// The highest point of the screw's box, remembered by the set-up.
float gScrewTop = 0.0f;
constexpr float kScrewDepthFactor = 2.5f;
constexpr float kFadeStart = 100.0f;
// One eightieth per unit, so the fade spans 80 units, from 100 to 180.
constexpr float kFadePerUnit = 0.0125f;

// Returns the same value on every path, so a frame without editable geometry does not change how
// the walk goes on.
int SetPriorityCallBack(VxFrame* frame, void* a, void*) {
  if (frame->kind != vxFRAME_KIND_GEOMETRY) return 2;
  VxGeometry* geometry = reinterpret_cast<VxGeometryFrame*>(frame)->geometry;
  if (!geometry || !VxGeometryEditBegin(geometry)) return 2;
  const uint32_t priority = *static_cast<const uint32_t*>(a);
  for (uint32_t i = 0, n = VxGeometryEditGetMeshCount(); i < n; ++i) {
    if (!VxGeometryEditSelectMesh(i)) continue;
    VxGeometryEditSetRenderPriority(priority);
    VxGeometryEditEndMesh(i);
  }
  VxGeometryEditEnd(geometry);
  return 2;
}

}  // namespace

int ZeClumpSetRenderPriority(VxClump* clump, uint32_t priority) {
  if (clump) VxClumpForAllFrames(clump, SetPriorityCallBack, &priority, nullptr);
  return 1;
}

int ZeClumpSetUnlit(VxClump* clump) {
  if (!clump) return 1;
  VxClumpSetLightingMode(clump, 1, 0);
  VxClumpSetVertexColor(clump, 0xFF7F7F7Fu);
  return 1;
}

int ZeFogReapply() {
  if (!ZeWeatherEffectsIsFogOn()) return 1;
  const ZeFogParams* fog = ZeFogGetParams();
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  if (!fog || !driver) return 1;
  VxFogDesc desc{};
  desc.flags = vxFOG_COLOUR | vxFOG_RANGE;
  // Keeps the low 24 bits of the colour and drops the top byte.
  desc.colour = fog->colour & 0xFFFFFFu;
  desc.start = fog->start;
  desc.end = fog->end;
  VxHLDSetFog(driver, &desc);
  return 1;
}

// Height is ignored in the first test, so an eye far above the box still gets 1. Otherwise a
// nearest distance of 140 gives 1 - 40 * 0.0125 = 0.5, and the result is clamped to 0..1.
float ZeBoxFadeCallBack(const VxMatrix* const* eye, const VxBoundingVolume* box) {
  if (!eye || !*eye || !box) return 1.0f;
  const VxVector e = (*eye)->pos;
  if (box->min.x <= e.x && e.x <= box->max.x && box->min.z <= e.z && e.z <= box->max.z) return 1.0f;
  float nearest = 0.0f;
  VxDistance(&e, &box->centre, &nearest);
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose maximum or minimum per axis: i = 5 takes maximum x, minimum y and
    // maximum z.
    const VxVector corner{(i & 1) ? box->max.x : box->min.x, (i & 2) ? box->max.y : box->min.y,
                          (i & 4) ? box->max.z : box->min.z};
    float d = 0.0f;
    VxDistance(&e, &corner, &d);
    if (d < nearest) nearest = d;
  }
  const float f = 1.0f - (nearest - kFadeStart) * kFadePerUnit;
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

int ZeScrewBoxSetUp(VxClump* screw) {
  VxFrame* child = screw && screw->root ? screw->root->firstChild : nullptr;
  if (!child || child->kind != vxFRAME_KIND_GEOMETRY) return 0;
  VxGeometry* geometry = reinterpret_cast<VxGeometryFrame*>(child)->geometry;
  if (!geometry || !VxGeometryEditBegin(geometry)) return 0;
  // One value shared by all screws: the latest set-up decides the height for every installed
  // callback.
  gScrewTop = geometry->bounds.max.y;
  const int ok = VxGeometryEditSelectMesh(0) && VxGeometryEditSetRenderPriorityCallback(ZeScrewBoxPriority);
  if (ok) VxGeometryEditEndMesh(0);
  VxGeometryEditEnd(geometry);
  return ok ? 1 : 0;
}

// With a top of 0.4 the margin is 1.0: at water level 0 a screw at y = -1.2 reaches -0.2 and
// counts as under, while one at -0.5 reaches 0.5 and counts as above.
uint32_t ZeScrewBoxPriority(const VxPrimitiveInfo* info) {
  if (!info || !info->world) return zeSCREW_PRIORITY_ABOVE;
  const VxVector p = info->world->pos;
  float water = 0.0f;
  VxVector normal;
  VxWavesGetHeight(&p, &water, &normal);
  return p.y + kScrewDepthFactor * gScrewTop <= water ? zeSCREW_PRIORITY_UNDER : zeSCREW_PRIORITY_ABOVE;
}
