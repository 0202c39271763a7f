// Input bindings of the race and the in-game menu, and the input-actions object: the game-wide
// commands of a race (pause, screen shot, mini-map, menu) read from the frame's queued actions.
// The boat, camera and in-game menu read their own action numbers from the same queue.
#pragma once
#include <cstdint>

// Input contexts of the game's bindings.
enum : int32_t { zeINPUT_CONTEXT_RACE = 101, zeINPUT_CONTEXT_IN_GAME_MENU = 102 };

// Actions the game binds or reads.
enum : uint32_t {
  zeACTION_PAUSE = 0,
  zeACTION_MENU_DEFAULT = 11,
  zeACTION_MENU_PREVIOUS = 12,
  zeACTION_MENU_NEXT = 13,
  zeACTION_MENU_CURRENT = 14,
  zeACTION_MENU_NEXT_PAD = 15,
  zeACTION_MENU_PREVIOUS_PAD = 16,
  zeACTION_SCREEN_SHOT = 41,
  zeACTION_MINI_MAP = 42,
  zeACTION_IN_GAME_MENU = 43,  // no default binding
};

struct ZeInputBindingRow {
  uint32_t action;
  int32_t context;
  uint32_t control;
  uint32_t flags;
};

// Game open: the keyboard bindings, the joystick ones when a joystick is attached then (made
// once: a joystick plugged in later gets none), and the input-actions object type. 0 at the
// first binding that fails.
int ZeInputSystemOpen();
// Removes what the open made; 0 when an unbind fails.
int ZeInputSystemClose();
// Course stage: the input-actions object (destroyed with the world).
int ZeInputSystemInitialize();
int ZeInputSystemUninitialize();
// 1 when one of the first 16 input devices is a joystick.
int ZeInputHasJoystick();

// The binding tables, in the order they are made.
const ZeInputBindingRow* ZeInputGetKeyboardBindings(uint32_t* count);
const ZeInputBindingRow* ZeInputGetJoystickBindings(uint32_t* count);
// Whether the open made the joystick bindings.
int ZeInputHasJoystickBindings();
uint32_t ZeInputActionsGetTypeId();
