// Menu buttons: the clickable widget that follows the pointer over its screen rectangle,
// swaps its materials between a normal, a pressed ("<material>_!") and a highlighted
// ("<material>_#") look, and fires its command; the check button that toggles and keeps its
// state in "menu.bin". Triggers, scroll controls and many game widgets derive from MenuButton.
#pragma once
#include <cstdint>

#include "engine/graphics/vxmaterial.h"
#include "engine/toolkits/menu/vxmenu.h"

// A clump's textured materials beyond this many keep one look.
constexpr uint32_t vxMENUBUTTON_MATERIALS = 6;
constexpr int32_t vxMENUBUTTON_NO_RECT = vxMENU_NO_RECT;
constexpr float vxMENUBUTTON_DISABLED_OPACITY = 0.3f;

enum : uint32_t {
  vxMENUBUTTON_NORMAL = 1,
  vxMENUBUTTON_PRESSED = 2,
};

enum : uint32_t {
  vxMENULOOK_NORMAL = 0,
  vxMENULOOK_PRESSED = 1,
  vxMENULOOK_HIGHLIGHTED = 2,
};

struct VxMenuStateMaterial {
  VxMaterial* normal;
  VxMaterial* pressed;      // or null
  VxMaterial* highlighted;  // or null
};

// The game reads these fields directly.
struct MenuButton {
  MenuBase base;
  VxMenuRect rect;
  uint32_t materialCount;
  VxMenuStateMaterial materials[vxMENUBUTTON_MATERIALS];
  VxMenuCommand command;
  uint32_t pressed;
  uint32_t highlighted;
  uint32_t Default;
  uint32_t enabled;
  int32_t hotEvent;
};

struct MenuCheckButton {
  MenuButton button;
  uint32_t checked;
};

uint32_t VxMenuButtonGetType();
uint32_t VxMenuCheckButtonGetType();
uint32_t VxMenuButtonHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t VxMenuCheckButtonHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
// Registers both classes under the base; 0 when one fails.
int VxMenuButtonRegister(uint32_t base);

// Shared with the derived classes: the look of every textured mesh (vxMENULOOK_*), and firing
// (the command copied into the caller's record, the primary sound, the command callback, then
// the frame commands).
void VxMenuButtonSetLook(MenuButton* button, uint32_t look);
void VxMenuButtonFire(MenuButton* button, const VxMenuEvent* event, VxMenuCommand* command);
// Tests the event's point against the rectangle: 1 inside.
int VxMenuButtonContains(const MenuButton* button, const VxMenuEvent* event);
