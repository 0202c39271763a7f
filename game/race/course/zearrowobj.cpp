/*
 * Animates arrow objects by shifting the texture coordinates of their first mesh through a sheet
 * of two by two pictures. Creating an object copies the mesh's original coordinates into its
 * sheet; each update writes that copy back with the current offset, and destroying the object
 * frees it. The sheet functions do not depend on the arrow type and need create, apply and destroy
 * in that order. The type must be opened before its number or an object's current picture can be
 * asked for.
 */
#include "game/race/course/zearrowobj.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "game/shell/zetime.h"

namespace {

constexpr uint32_t kStepMs = 150;
// Half the texture, the size of one picture in each direction.
constexpr float kStep = 0.5f;

// The world object has to stay first, because the handler casts the plain object pointer to this
// type.
struct ZeArrowObject {
  WorldObject world;
  ZeMarkerSheet sheet;
  uint32_t u, v;
  uint32_t stepTime;
};

struct State {
  bool open = false;
  uint32_t type = 0;
} g;

uint32_t Handler(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  auto* a = reinterpret_cast<ZeArrowObject*>(object);
  if (!a) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      if (a->world.clump) VxClumpSetLightingMode(a->world.clump, vxLIGHTING_ONCE, 0);
      // The result is not needed: a failed create leaves coords null, and the update then returns
      // early, so the arrow stays still.
      ZeMarkerSheetCreate(a->world.clump, "arrow object texture coords", &a->sheet);
      return 1;
    case vxOBJMSG_DESTROY:
      ZeMarkerSheetDestroy(&a->sheet);
      return 1;
    case vxOBJMSG_CAMERA_ENTER:
      // The animation starts again from the first picture each time this message arrives.
      a->u = a->v = 0;
      a->stepTime = ZeTimeGetTime();
      return 1;
    case vxOBJMSG_UPDATE: {
      if (!a->sheet.coords) return 1;
      const uint32_t now = ZeTimeGetTime();
      // At most one step per update, however much time has passed, so a slow frame delays the
      // animation and skips no picture.
      if (now - a->stepTime > kStepMs) {
        // u runs fastest: (0, 0), (1, 0), (0, 1), (1, 1), then back to the start.
        if (++a->u == 2) {
          a->u = 0;
          a->v = (a->v + 1) % 2;
        }
        a->stepTime = now;
      }
      ZeMarkerSheetApply(&a->sheet, float(a->u) * kStep, float(a->v) * kStep);
      return 1;
    }
    default:
      return 1;
  }
}

}  // namespace

// The sheet is cleared without freeing, so it must not already own a copy. On failure coords stays
// null, which makes a later apply return 0. Only a root frame that is itself a geometry frame is
// accepted.
int ZeMarkerSheetCreate(VxClump* clump, const char* what, ZeMarkerSheet* sheet) {
  if (!sheet) return 0;
  *sheet = ZeMarkerSheet{};
  VxFrame* root = clump ? clump->root : nullptr;
  VxGeometry* geometry =
      root && root->kind == vxFRAME_KIND_GEOMETRY ? reinterpret_cast<VxGeometryFrame*>(root)->geometry : nullptr;
  if (!geometry || geometry->meshCount == 0 || !VxGeometryEditBegin(geometry)) {
    VxErrorReport("Marker: '%s' has no geometry to animate", root ? root->name : "");
    return 0;
  }
  VxTexCoord* from = nullptr;
  uint32_t stride = 0, count = 0;
  int ok = VxGeometryEditSelectMesh(0) && VxGeometryEditGetVertexCount(&count) && count > 0 &&
           VxGeometryEditGetTexCoords(0, &from, &stride, vxGEOEDIT_READ) && from;
  if (ok) {
    sheet->coords = static_cast<VxTexCoord*>(VX_MEM_ALLOCATE(count * sizeof(VxTexCoord), what));
    ok = sheet->coords != nullptr;
  }
  if (ok) {
    std::memset(sheet->coords, 0, count * sizeof(VxTexCoord));
    // A stride of 0 is taken as tightly packed coordinates.
    const uint32_t step = stride ? stride : uint32_t(sizeof(VxTexCoord));
    for (uint32_t i = 0; i < count; ++i)
      sheet->coords[i] = *reinterpret_cast<const VxTexCoord*>(reinterpret_cast<const uint8_t*>(from) + i * step);
    sheet->geometry = geometry;
    sheet->count = count;
  } else {
    VxErrorReport("Marker: '%s' keeps its texture still (no copy of its coordinates)", root->name);
  }
  VxGeometryEditEndMesh(0);
  VxGeometryEditEnd(geometry);
  return ok ? 1 : 0;
}

int ZeMarkerSheetApply(const ZeMarkerSheet* sheet, float du, float dv) {
  if (!sheet || !sheet->coords || !sheet->geometry || !VxGeometryEditBegin(sheet->geometry)) return 0;
  VxTexCoord* to = nullptr;
  uint32_t stride = 0, count = 0;
  const int ok = VxGeometryEditSelectMesh(0) && VxGeometryEditGetVertexCount(&count) &&
                 VxGeometryEditGetTexCoords(0, &to, &stride, vxGEOEDIT_WRITE) && to;
  if (ok) {
    const uint32_t step = stride ? stride : uint32_t(sizeof(VxTexCoord));
    // The smaller count keeps the loop within both the mesh and the saved copy, should they
    // differ.
    const uint32_t n = count < sheet->count ? count : sheet->count;
    for (uint32_t i = 0; i < n; ++i) {
      auto* t = reinterpret_cast<VxTexCoord*>(reinterpret_cast<uint8_t*>(to) + i * step);
      t->u = sheet->coords[i].u + du;
      t->v = sheet->coords[i].v + dv;
    }
  }
  VxGeometryEditEndMesh(0);
  VxGeometryEditEnd(sheet->geometry);
  return ok ? 1 : 0;
}

// Clearing the sheet after the free leaves no stale pointer for a later apply.
void ZeMarkerSheetDestroy(ZeMarkerSheet* sheet) {
  if (!sheet) return;
  VxMemFree(sheet->coords);
  *sheet = ZeMarkerSheet{};
}

// Marked open only when all three registrations succeed; until then the type is reported as 0. A
// repeated call while open does nothing.
int ZeArrowObjectSystemOpen() {
  if (g.open) return 1;
  if (!VxObjectRegisterType(&g.type, Handler, sizeof(ZeArrowObject), 0x102, 10) ||
      !VxObjectSetBaseType(g.type, VxWorldObjectGetTypeId()) || !VxUserDataRegisterType(int32_t(g.type), "Arrow"))
    return 0;
  g.open = true;
  return 1;
}

// Only drops the flag, after which the type number is no longer handed out and frame queries
// return 0.
int ZeArrowObjectSystemClose() {
  g.open = false;
  return 1;
}

uint32_t ZeArrowObjectGetType() { return g.open ? g.type : 0; }

// The type is checked before the cast, so an object of another kind gives 0 and leaves the outputs
// untouched. Either output may be null.
int ZeArrowObjectGetFrame(VxObject* object, uint32_t* u, uint32_t* v) {
  if (!object || !g.open || !VxObjectIsOfType(object, g.type)) return 0;
  auto* a = reinterpret_cast<ZeArrowObject*>(object);
  if (u) *u = a->u;
  if (v) *v = a->v;
  return 1;
}
