#include "engine/runtime/objects/vxlandscape.h"

#include "engine/core/vxuserdata.h"

namespace {

// The module's state in one record: close puts it back, all but the world kind's handler,
// which landscapes that outlive the module (until the object runtime's close) still reach.
struct LandscapeState {
  bool opened = false;
  uint32_t type = 0;  // 0 while closed: the world reader takes no other type for a landscape
  VxObjectHandler handler = nullptr;
  VxObject* current = nullptr;
};
LandscapeState g;

// The world kind's handler behind one that keeps "current" true: a landscape destroyed by any
// path stops being current before its handler frees the world.
uint32_t Handler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2) {
  if (object && message == vxOBJMSG_CREATE)
    reinterpret_cast<VxLandscape*>(object)->world = reinterpret_cast<void*>(arg1);
  if (message == vxOBJMSG_DESTROY && object == g.current) g.current = nullptr;
  return g.handler(object, message, arg1, arg2);
}

}  // namespace

int VxLandscapeSystemOpen(VxObjectHandler handler) {
  if (g.opened) return 1;
  if (!handler || !VxObjectRegisterType(&g.type, Handler, sizeof(VxLandscape), 0x101, 10)) return 0;
  g.handler = handler;
  VxUserDataRegisterType(int32_t(g.type), "landscape");
  g.current = nullptr;
  g.opened = true;
  return 1;
}

int VxLandscapeSystemClose() {
  if (!g.opened) return 1;
  VxLandscapeDestroy();
  // The type id goes too: the next registry may give it to another type, which the world
  // reader would then take for the landscape. The handler stays: a landscape can outlive
  // this close until the object runtime closes.
  const VxObjectHandler handler = g.handler;
  g = LandscapeState{};
  g.handler = handler;
  return 1;
}

uint32_t VxLandscapeGetTypeId() { return g.type; }

VxObject* VxLandscapeGet() { return g.opened ? g.current : nullptr; }

int VxLandscapeSet(VxObject* landscape) {
  g.current = landscape;
  return 1;
}

int VxLandscapeCreate(void* world, const VxWorldObjectRecord* record) {
  if (!g.opened) return 0;
  VxObject* o = VxObjectCreate(g.type, reinterpret_cast<uintptr_t>(world),
                               reinterpret_cast<uintptr_t>(record));
  if (!o) return 0;
  g.current = o;
  return 1;
}

int VxLandscapeDestroy() {
  if (VxObject* o = g.current) {
    g.current = nullptr;
    VxObjectDestroy(o);
  }
  return 1;
}
