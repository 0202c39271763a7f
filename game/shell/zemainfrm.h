// The main menu, game-mode and background-animation frame modules: widget classes that the
// menu scenes name, each derived from a library class.
#pragma once
#include <cstdint>

#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenugroup.h"
#include "engine/toolkits/menu/vxmenutext.h"

// The library object must stay the first member, because the handler casts the VxObject pointer
// straight to this type.
struct MainGroup {
  MenuGroup group;
  // Set to 1 by post-load once the current item is released, and back to 0 by the first group
  // selection, which presses it again.
  uint32_t itemsReleased;
};

// Registered with its own size, so the two start times live in the widget itself and several
// animated widgets can run independently.
struct MenuBaseAnim {
  MenuBase base;
  uint32_t start1, start2;  // cycle starts, engine milliseconds
};

// Passed to Register in place of its default flags; the rocking advances only on update messages.
constexpr uint32_t zeMENU_ANIM_TYPE_FLAGS = vxOBJTYPEF_UPDATE_ALWAYS | 0x400;  // 1025

int ZeMainFrameOpen();
void ZeMainFrameClose();
int ZeMainFrameIsOpen();
int ZeGameModeFrameOpen();
void ZeGameModeFrameClose();
int ZeGameModeFrameIsOpen();
int ZeBaseAnimFrameOpen();
void ZeBaseAnimFrameClose();
int ZeBaseAnimFrameIsOpen();

uint32_t ZeMainTriggerGetType();
uint32_t ZeMainGroupGetType();
uint32_t ZeMainButtonGetType();
uint32_t ZeGameModeGroupGetType();
uint32_t ZePlayerInputGetType();
uint32_t ZeMenuBaseAnimGetType();

uint32_t ZeMenuPassThroughHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t ZeMainGroupHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t ZeGameModeGroupHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t ZePlayerInputHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t ZeMenuBaseAnimHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
