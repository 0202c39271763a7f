/*
 * Serves geometry-frame messages from one shared memory pool: message 0 creates it unless it
 * exists, 2 hands out a zeroed frame, 3 gives one back and 1 destroys it, so 2 and 3 expect 0
 * first.
 */
#include <cstring>
#include "engine/core/vxmem.h"
#include "engine/graphics/vxframe.h"
namespace { VxMemManager* pool = nullptr; }
VxMemManager* VxGeometryFrameGetPool() { return pool; }
intptr_t VxGeometryFrameHandler(VxFrame* frame, uint32_t message, void*, void*) {
  switch (message) {
    case 0: if (!pool) pool = VX_MEM_MANAGER_CREATE(sizeof(VxGeometryFrame), 20, "geometry frames list"); return pool != nullptr;
    case 1: if (pool) VxMemManagerDestroy(pool); pool = nullptr; return 1;
    case 2: { auto* n = static_cast<VxGeometryFrame*>(VxMemManagerAllocate(pool)); if (!n) return 0; std::memset(n, 0, sizeof *n); return reinterpret_cast<intptr_t>(n); }
    case 3: return VxMemManagerFree(pool, frame);
    case 14: return 1;
    default: return 1;
  }
}
