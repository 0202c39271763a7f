#include "engine/runtime/vxcollobj.h"

#include "engine/core/vxuserdata.h"

namespace {
uint32_t g_collType = 0;
}  // namespace

int VxCollObjectSystemOpen() {
  if (!VxObjectRegisterType(&g_collType, VxCollObjectHandler, sizeof(CollObject), 0x4108, 10))
    return 0;
  VxObjectSetBaseType(g_collType, VxWorldObjectGetTypeId());
  VxUserDataRegisterType(int32_t(g_collType), "CollObject");
  return 1;
}

uint32_t VxCollObjectGetTypeId() { return g_collType; }

// Everything goes on to the world object: ordinary messages by the answer 1, system messages
// after it.
uint32_t VxCollObjectHandler(VxObject*, uint32_t, uintptr_t, uintptr_t) { return 1; }
