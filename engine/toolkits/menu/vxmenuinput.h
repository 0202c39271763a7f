// Menu input and the mouse pointer: keyboard and mouse bindings under input context 1, the
// pump that turns the queued actions into menu events for the widgets of the shown frames
// (pointer motion, buttons, arrow-key navigation between buttons, screen shots), and the
// textured pointer quad drawn last in every menu frame.
#pragma once
#include <cstdint>

#include "engine/toolkits/menu/vxmenu.h"

constexpr int32_t vxMENU_INPUT_CONTEXT = 1;

enum : uint32_t {
  vxMENUEVENT_ESCAPE = 21000,
  vxMENUEVENT_POINTER_X = 21002,
  vxMENUEVENT_POINTER_Y = 21003,
  vxMENUEVENT_BUTTON0_DOWN = 21004,
  vxMENUEVENT_BUTTON0_UP = 21005,
  vxMENUEVENT_BUTTON1_DOWN = 21006,
  vxMENUEVENT_BUTTON1_UP = 21007,
  vxMENUEVENT_BACKSPACE = 21008,
  vxMENUEVENT_ENTER = 21009,
  vxMENUEVENT_SCREENSHOT = 21010,
  vxMENUEVENT_LEFT = 21020,
  vxMENUEVENT_RIGHT = 21021,
  vxMENUEVENT_UP = 21022,
  vxMENUEVENT_DOWN = 21023,
  vxMENUEVENT_SPACE = 21024,
  vxMENUEVENT_CHAR_FIRST = 30000,  // "A" to "Z", then "0" to "9"
  vxMENUEVENT_CHAR_LAST = 30035,
};

// What FIND_NEIGHBOUR offers to: the search's start and direction, the best offer so far.
struct VxMenuNeighbourSearch {
  VxMenuPoint from;
  int32_t dx, dy;
  int32_t bestOffset;
  int32_t bestDistance;  // squared
  int32_t found;
  VxMenuPoint point;
};
// Offers a point to a search (the rule every navigable widget uses): 1 when it became best.
int VxMenuNeighbourOffer(VxMenuNeighbourSearch* search, const VxMenuPoint* point);

int VxMenuInputBind();
int VxMenuInputUnbind();
// The 36 + 15 bindings, in binding order: action, control, flags.
struct VxMenuBindingDesc {
  uint32_t action, control, flags;
};
uint32_t VxMenuInputGetBindings(VxMenuBindingDesc* out, uint32_t max);
int VxMenuInputPump(VxMenuCommand* command);
// The pump's remembered coordinates and the screen-shot counter, for checks.
VxMenuPoint VxMenuInputRemembered();
void VxMenuInputSetRemembered(int32_t x, int32_t y);
uint32_t VxMenuInputScreenShotCount();
// Moves the pointer, the pump's remembered point and the input module's mouse to one point.
void VxMenuInputMoveAll(int32_t x, int32_t y);

int VxMenuPointerCreate(const char* textureName, int32_t hotX, int32_t hotY);
void VxMenuPointerDestroy();
int VxMenuPointerDraw();
int VxMenuPointerLoadTexture();
// Also moves the system pointer to the same point.
void VxMenuPointerSetPosition(int32_t x, int32_t y);
VxMenuPoint VxMenuPointerGetPosition();
void VxMenuPointerSetButtons(uint32_t bits);
uint32_t VxMenuPointerGetButtons();
// The pointer's mesh (null without a pointer), for checks.
const struct VxImmMesh* VxMenuPointerGetMesh();
