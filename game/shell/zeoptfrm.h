// The display options and the music and controls frame modules. The display module lists the
// display devices that can show one of the game's modes, each with its modes, and the three
// levels of detail; the race takes the player's choice from them. The music group switches
// the music at once; the controls group offers the joystick and the wheel only when a
// joystick is attached.
#pragma once
#include <cstdint>

#include "engine/toolkits/menu/vxmenu.h"
#include "engine/toolkits/menu/vxmenugroup.h"
#include "engine/toolkits/menu/vxmenutext.h"

constexpr uint32_t zeDISPLAY_TEXT_SIZE = 256;  // 255 characters
constexpr uint32_t zeDISPLAY_ALLOWED_MODES = 5;

struct ZeDisplayModeRow {
  uint32_t width, height, depth;
};
// The modes the game runs in, smallest first.
extern const ZeDisplayModeRow kZeDisplayAllowedModes[zeDISPLAY_ALLOWED_MODES];

// A usable display device: where the driver manager keeps it, its names and the allowed modes
// it offers, in its own order.
struct ZeDisplayDevice {
  int32_t driverIndex, deviceIndex;
  char displayText[zeDISPLAY_TEXT_SIZE];  // "driver/device", lower case
  char driverName[zeDISPLAY_TEXT_SIZE];
  char deviceName[zeDISPLAY_TEXT_SIZE];
  char idText[vxMENU_NAME_SIZE];  // "DeviceID(dd/dd)"
  uint32_t modeCount;
  ZeDisplayModeRow* modes;
};

// The widget classes of the display module.
struct ZeAttachPlace {  // DeviceNamePlace and LODPlace
  MenuBase base;
  char AttachID[vxMENU_NAME_SIZE];
};
struct ZeDeviceGroup {
  MenuGroup group;
  int32_t driverIndex;
  char driverName[zeDISPLAY_TEXT_SIZE];
  int32_t deviceIndex;
  char deviceName[zeDISPLAY_TEXT_SIZE];
};
struct ZeResolutionItem {
  MenuTextBox box;
  uint32_t width, height, depth;
};
struct ZeDetailItem {
  MenuTextBox box;
  uint32_t level;
};
// The music and controls module's item.
struct ZeControlObject {
  MenuTextBox box;
  uint32_t enabled;
};

// The device list is built by the open and freed by the close.
int ZeDisplayFrameOpen();
void ZeDisplayFrameClose();
int ZeDisplayFrameIsOpen();
// 1 and 1280 x 1024: the largest width and height of the allowed modes.
int ZeDisplayGetMaxMode(uint32_t* width, uint32_t* height);
// Builds the list of usable devices anew (the open does); 0 when it cannot be allocated.
int ZeDisplayDevicesBuild();
void ZeDisplayDevicesFree();
uint32_t ZeDisplayDeviceCount();
const ZeDisplayDevice* ZeDisplayDeviceAt(uint32_t index);
// The current device group of "GAME_ADAPTER", its current resolution and the current detail
// item of "GAME_LOD"; 0 when one is missing.
int ZeDisplayFrameGetChoice(ZeDeviceGroup** device, ZeResolutionItem** resolution,
                            ZeDetailItem** detail);
// Stores the choice in the display settings and switches to its mode at once; 0 when one of
// its widgets is missing.
int ZeDisplayFrameApplyChoices();

int ZeMusicControlsFrameOpen();
void ZeMusicControlsFrameClose();
int ZeMusicControlsFrameIsOpen();
// The widgets "GAME_MUSIC" and "GAME_CONTROLS" (null when missing); 1.
int ZeMusicControlsGetGroups(MenuGroup** music, MenuGroup** controls);
// What the music group calls when it switches (tests watch it; null restores the music's).
void ZeMusicControlsSetSwitches(int (*play)(), int (*pause)());

uint32_t ZeDeviceNamePlaceGetType();
uint32_t ZeDeviceGroupGetType();
uint32_t ZeResolutionItemGetType();
uint32_t ZeDetailItemGetType();
uint32_t ZeDeviceGroupControlGetType();
uint32_t ZeMusicGroupGetType();
uint32_t ZeControlsGroupGetType();
uint32_t ZeControlObjectGetType();

uint32_t ZeDeviceGroupControlHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t ZeMusicGroupHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t ZeControlsGroupHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
uint32_t ZeControlObjectHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);

// Makes a widget of the type on a clone of the template's clump, with the template's appear
// types and speed and the given ID, ParentID and Hidden (null when it cannot be made).
MenuBase* ZeMenuSpawnWidget(uint32_t type, const MenuBase* from, const char* id,
                            const char* parentId, uint32_t hidden);
