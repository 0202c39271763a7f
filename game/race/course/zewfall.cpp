/*
 * Registers a waterfall type based on the engine's and handles pause and resume itself, freezing
 * and unfreezing the object. Both return 0; other messages return 1.
 */
#include "game/race/course/zewfall.h"

#include "engine/core/vxuserdata.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/toolkits/effects/vxwaterfall.h"
#include "game/shell/zegame.h"

namespace {

constexpr uint32_t kTypeFlags = 0x101;
constexpr uint32_t kPerBlock = 10;

struct ZeWFall {
  VxWFall base;
};

struct {
  uint32_t type;
  int opened;
} g;

uint32_t Handler(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  switch (message) {
    case zeMSG_PAUSE:
      VxWFallFreeze(object, 1);
      return 0;
    case zeMSG_RESUME:
      VxWFallFreeze(object, 0);
      return 0;
    default:
      return 1;  // the engine waterfall's
  }
}

}  // namespace

int ZeWFallSystemOpen() {
  if (g.opened) return 1;
  // The base type can be set only once registration has filled g.type. If either call fails the
  // flag stays down, so a later open tries again.
  if (!VxObjectRegisterType(&g.type, Handler, uint32_t(sizeof(ZeWFall)), kTypeFlags, kPerBlock) ||
      !VxObjectSetBaseType(g.type, VxWFallGetType()))
    return 0;
  VxUserDataRegisterType(int32_t(g.type), "ZeWFall");
  g.opened = 1;
  return 1;
}

int ZeWFallSystemClose() {
  g.opened = 0;
  return 1;
}

uint32_t ZeWFallGetType() { return g.type; }
