// Menu groups and scroll bars: several widgets that behave as one choice. A scroll bar owns
// scroll controls (buttons that step it); a group is a scroll bar whose members are its items
// (the members sharing one ID make one item): a list shows one item at a time and steps with
// its next and previous controls, a trigger group keeps one of its triggers selected. Triggers
// select themselves in their group and enable or disable another widget; flash buttons flash
// while they are their group's current item. The game reads these records directly.
#pragma once
#include <cstdint>

#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenubutton.h"

constexpr uint32_t vxMENUGROUP_ITEMS = 64;
constexpr uint32_t vxMENUFLASH_DEFAULT_PERIOD = 500;

enum : uint32_t {
  vxMENUGROUP_PLAIN = 0,
  vxMENUGROUP_TRIGGER = 1,
  vxMENUGROUP_LIST = 2,
  vxMENUGROUP_FREE_TRIGGER = 3,
};

enum : uint32_t {
  vxMENUCONTROL_NONE = 0,
  vxMENUCONTROL_NEXT = 1,
  vxMENUCONTROL_PREV = 2,
};

struct ScrBar {
  MenuBase base;
  VxObjectLink controls;  // its scroll controls, newest linked first
};

struct MenuGroup {
  ScrBar bar;
  uint32_t groupType;
  VxObjectLink members;  // newest linked first
  uint32_t itemCount;
  char itemNames[vxMENUGROUP_ITEMS][vxMENU_NAME_SIZE];  // distinct member IDs in link order
  int32_t currentItem;
  uint32_t itemsRefused;  // set once more distinct IDs than the table holds were reported
};

struct ScrControl {
  MenuButton button;
  uint32_t controlType;
};

// Its bar must be a MenuGroup; with any other bar it stays inert.
struct MenuGroupControl {
  ScrControl control;
};

struct MenuTrigger {
  MenuButton button;
  uint32_t EnableOnPress;
  char ButtonID[vxMENU_NAME_SIZE];
};

struct MenuFlashButton {
  MenuButton button;
  uint32_t FlashPeriod;  // ms
  uint32_t lastToggle;   // engine time of the last look change
  uint32_t toggleCount;
};

uint32_t VxMenuScrBarGetType();
uint32_t VxMenuScrControlGetType();
uint32_t VxMenuGroupGetType();
uint32_t VxMenuGroupControlGetType();
uint32_t VxMenuTriggerGetType();
uint32_t VxMenuFlashButtonGetType();

uint32_t VxMenuScrBarHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t VxMenuScrControlHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t VxMenuGroupHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t VxMenuGroupControlHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t VxMenuTriggerHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t VxMenuFlashButtonHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);

// Registers MenuTrigger and MenuFlashButton (under the button), ScrBar (under the base),
// ScrControl (under the button), MenuGroup and MenuGroupControl, in this order; 0 when one
// fails.
int VxMenuGroupRegister(uint32_t base, uint32_t button);

// The link pass: a member joins the front of the group's list and its ID becomes an item
// when it is a new one (a full table refuses the item, reported once per group).
void VxMenuGroupJoin(MenuGroup* group, MenuBase* member);
// The group a widget belongs to, or null when its parent is no group.
MenuGroup* VxMenuGroupOf(const MenuBase* widget);
// The index of an item name, or -1.
int32_t VxMenuGroupItemIndex(const MenuGroup* group, const char* name);

using VxMenuItemCallback = int (*)(MenuBase* widget, uintptr_t a, uintptr_t b);
// Calls the callback for every member whose ID is the name, in member-list order; 1.
int VxMenuGroupForEachItem(MenuGroup* group, const char* name, VxMenuItemCallback callback,
                           uintptr_t a, uintptr_t b);
// The member of that ID whose type is exactly the given one (the one linked first), or null.
MenuBase* VxMenuGroupFindItem(MenuGroup* group, const char* name, uint32_t type);
// Sends PRESS (a, b) to the widget; the per-item callback the game uses. 1.
int VxMenuSendPress(MenuBase* widget, uintptr_t a, uintptr_t b);
