// Menu text boxes: a text written with the menu's 2.5D font at the screen position of the
// widget's clump (its own copy, or what a callback answers at every draw); and text input
// boxes that take letters, digits and Backspace while active, with a blinking caret.
#pragma once
#include <cstdint>

#include "engine/toolkits/text/vx25dfont.h"
#include "engine/toolkits/menu/vxmenu.h"

constexpr uint32_t vxMENUTEXT_DEFAULT_ALIGN = vx25TEXT_CENTRE | vx25TEXT_MIDDLE;  // 34
constexpr uint32_t vxMENUINPUT_DEFAULT_MAX = 128;
// "MaxInputLength" is bounded to this many characters.
constexpr uint32_t vxMENUINPUT_MAX = 4096;
constexpr uint8_t vxMENUINPUT_CARET = 240;

struct MenuTextBox;
using VxMenuTextCallback = const char* (*)(MenuTextBox* box, uint32_t argument1,
                                           uint32_t argument2);

// The game reads these fields directly.
struct MenuTextBox {
  MenuBase base;
  float scaleY, scaleX;
  char* text;  // owned; null: nothing is written
  VxMenuTextCallback callback;
  uint32_t argument1, argument2;
  uint32_t align;
};

struct MenuTextInputBox {
  MenuTextBox box;
  uint32_t length;
  uint32_t maxLength;
  VxMenuRect rect;
  uint32_t caretVisible;
  uint32_t caretTime;
  uint32_t active;
};

enum : uint32_t {
  vxMENUTEXT_TEXT = 1,
  vxMENUTEXT_CALLBACK = 2,
  vxMENUTEXT_SCALE = 8,
  vxMENUTEXT_ALIGN = 16,
  vxMENUTEXT_MAX_INPUT = 0x100,
};

struct VxMenuTextBoxDesc {
  uint32_t mask;
  const char* text;
  VxMenuTextCallback callback;
  uint32_t argument1, argument2;
  float scaleY, scaleX;  // relative to an 800 x 600 screen
  uint32_t align;
  uint32_t maxInputLength;
};

uint32_t VxMenuTextBoxGetType();
uint32_t VxMenuTextInputBoxGetType();
int VxMenuTextRegister(uint32_t base);
// The font every text box writes with (the menu's; null: nothing is written).
void VxMenuTextBoxSetFont(Vx25Font* font);
int VxMenuTextBoxSetText(MenuBase* widget, const char* text);
int VxMenuTextBoxSetAlign(MenuBase* widget, uint32_t flags);
// What the box would write now: the callback's answer, else its own text (may be null).
const char* VxMenuTextBoxGetText(MenuTextBox* box);
// Writes the box's text without the widget base's drawing.
int VxMenuTextBoxDraw(MenuTextBox* box);
