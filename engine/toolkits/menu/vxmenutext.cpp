// Menu text boxes and text input boxes.
#include "engine/toolkits/menu/vxmenutext.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/core/vxmem.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/menu/vxmenuinput.h"

namespace {

struct State {
  uint32_t textType = 0;
  uint32_t inputType = 0;
  Vx25Font* font = nullptr;
} g;

// The copy includes the terminating zero and belongs to the caller, who releases it with
// VxMemFree. A null string or a failed allocation gives null, which the boxes take as no text.
char* Copy(const char* s, const char* what) {
  if (!s) return nullptr;
  const size_t n = std::strlen(s);
  auto* out = static_cast<char*>(VX_MEM_ALLOCATE(uint32_t(n + 1), what));
  if (out) std::memcpy(out, s, n + 1);
  return out;
}

// The text behind the first "Message" (any case) of the lines, blanks and "=" skipped.
bool FindMessage(const VxUserData* ud, char* out, size_t size) {
  if (!ud) return false;
  const int32_t n =
      ud->lineCount < 0
          ? 0
          : (ud->lineCount > int32_t(vxUSERDATA_MAX_LINES) ? vxUSERDATA_MAX_LINES : ud->lineCount);
  for (int32_t i = 0; i < n; ++i) {
    const char* line = ud->lines[i];
    const size_t len = strnlen(line, vxUSERDATA_LINE_SIZE);
    // The word is tried at each offset, so it may stand behind other characters. "Message = Hello"
    // matches at 0, p moves from 7 to 10 and "Hello" is copied.
    for (size_t at = 0; at + 7 <= len; ++at) {
      if (strncasecmp(line + at, "message", 7) != 0) continue;
      size_t p = at + 7;
      while (p < len && (line[p] == ' ' || line[p] == '\t' || line[p] == '=')) ++p;
      size_t e = p;
      while (e < len && line[e] != '\r' && line[e] != '\n') ++e;
      // Leaves room for the zero. size must be at least 1, or size - 1 would wrap to a huge
      // number.
      const size_t k = e - p < size - 1 ? e - p : size - 1;
      std::memcpy(out, line + p, k);
      out[k] = 0;
      return true;
    }
  }
  return false;
}

// Takes y before x. The factors are 1/800 and 1/600, so on a 1600 x 1200 screen a scale of 1 is
// stored as 2.
void SetScale(MenuTextBox* t, float sy, float sx) {
  t->scaleX = float(VxDriverManagerGetScreenWidth()) * sx * 0.00125f;
  t->scaleY = float(VxDriverManagerGetScreenHeight()) * sy * 0.0016666667f;
}

const VxUserData* UserData(uintptr_t record) {
  const auto* r = reinterpret_cast<const VxWorldObjectRecord*>(record);
  return r ? r->userData : nullptr;
}

void CreateText(MenuTextBox* t, uintptr_t record) {
  // The object is new, so nothing is freed; the pointer must be null before SetText or the destroy
  // message tests it.
  t->text = nullptr;
  float sx = 1.0f, sy = 1.0f;
  const VxUserData* ud = UserData(record);
  char v[vxUSERDATA_LINE_SIZE];
  if (FindMessage(ud, v, sizeof v)) t->text = Copy(v, "string for menu text box");
  if (ud && VxUserDataFind(ud, "ScaleX", v)) std::sscanf(v, "%f", &sx);
  if (ud && VxUserDataFind(ud, "ScaleY", v)) std::sscanf(v, "%f", &sy);
  SetScale(t, sy, sx);
  t->callback = nullptr;
  t->argument1 = t->argument2 = 0;
  t->align = vxMENUTEXT_DEFAULT_ALIGN;
}

// Fields whose mask bit is clear keep their values. A null text with its bit set frees the old
// string and leaves the box with nothing to write.
void SetText(MenuTextBox* t, const VxMenuTextBoxDesc* d) {
  if (d->mask & vxMENUTEXT_TEXT) {
    if (t->text) VxMemFree(t->text);
    t->text = Copy(d->text, "string in text box");
  }
  if (d->mask & vxMENUTEXT_CALLBACK) {
    t->callback = d->callback;
    t->argument1 = d->argument1;
    t->argument2 = d->argument2;
  }
  if (d->mask & vxMENUTEXT_SCALE) SetScale(t, d->scaleY, d->scaleX);
  if (d->mask & vxMENUTEXT_ALIGN) t->align = d->align;
}

// The scale animation's factor for the box's draw (1 otherwise).
float ScaleFactor(const MenuBase* w) {
  if (w->appearType != vxMENU_APPEAR_SCALE) return 1.0f;
  // Elapsed milliseconds become progress: 250 ms at an AppearSpeed of 2 give 0.5. Appearing stops
  // at 1; disappearing shrinks from 1 but is held at 0.01, so the scale does not reach zero.
  const float e = float(int32_t(VxTimerGetTime() - w->stateTime)) * 0.001f * w->AppearSpeed;
  if (w->state == vxMENU_STATE_APPEARING) return e < 1.0f ? e : 1.0f;
  if (w->state == vxMENU_STATE_DISAPPEARING) return 1.0f - e > 0.01f ? 1.0f - e : 0.01f;
  return 1.0f;
}

// The clump's box as it is now, so that the text moves with a sliding or scaled clump; the
// box at creation without a clump.
bool Position(const MenuBase* w, float* pos) {
  const bool live = w->clump && w->clump->root;
  const VxVector& lo = live ? w->clump->bounds.min : w->boxMin;
  const VxVector& hi = live ? w->clump->bounds.max : w->boxMax;
  VxVector c{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  VxMenuPoint p{};
  if (!VxMenuProjectPoint(&c, &p)) return false;
  // Vertical first, horizontal second, the same order as the scale arrays passed beside it.
  pos[0] = float(p.y);
  pos[1] = float(p.x);
  return true;
}

// InputEvent writes at text[length], so this has to run whenever the buffer is replaced or
// refilled.
void Recount(MenuTextInputBox* b) {
  b->length = b->box.text ? uint32_t(strnlen(b->box.text, b->maxLength)) : 0;
}

// A buffer of max + 1 bytes holding at most max characters of the text.
bool Resize(MenuTextInputBox* b, uint32_t max, const char* what) {
  if (max > vxMENUINPUT_MAX) max = vxMENUINPUT_MAX;
  auto* buf = static_cast<char*>(VX_MEM_ALLOCATE(max + 1, what));
  // On failure the old buffer and maxLength stay as they were.
  if (!buf) return false;
  std::memset(buf, 0, max + 1);
  if (b->box.text) {
    const size_t n = strnlen(b->box.text, max);
    // The buffer is already zeroed, so the copy needs no terminator of its own: "HELLO" resized to
    // 3 becomes "HEL" with length 3.
    std::memcpy(buf, b->box.text, n);
    VxMemFree(b->box.text);
  }
  b->box.text = buf;
  b->maxLength = max;
  Recount(b);
  return true;
}

// Expects box.text to be set already, as CreateText does, because Resize copies and frees it.
void CreateInput(MenuTextInputBox* b, uintptr_t record) {
  b->active = 0;
  b->caretVisible = 0;
  b->caretTime = 0;
  b->rect = {vxMENU_NO_RECT, vxMENU_NO_RECT, vxMENU_NO_RECT, vxMENU_NO_RECT};
  uint32_t max = vxMENUINPUT_DEFAULT_MAX;
  const VxUserData* ud = UserData(record);
  char v[vxUSERDATA_LINE_SIZE];
  long n = 0;
  // 10000 becomes 4096, 0 gives a box that takes no characters, and a negative or unreadable value
  // leaves the default of 128.
  if (ud && VxUserDataFind(ud, "MaxInputLength", v) && std::sscanf(v, "%ld", &n) == 1 && n >= 0)
    max = n > long(vxMENUINPUT_MAX) ? vxMENUINPUT_MAX : uint32_t(n);
  b->maxLength = 0;
  if (!Resize(b, max, "Input box buffer")) {
    if (b->box.text) VxMemFree(b->box.text);
    b->box.text = nullptr;
    b->length = 0;
  }
}

void InputEvent(MenuTextInputBox* b, const VxMenuEvent* e) {
  if (!e) return;
  // Both events act by position: inside an inactive box they activate it, outside an active one
  // they deactivate it, and otherwise they send nothing.
  if (e->id == vxMENUEVENT_BUTTON0_UP || e->id == vxMENUEVENT_ENTER) {
    const VxMenuPoint p{e->x, e->y};
    const bool inside = VxMenuPointInRect(&p, &b->rect);
    if (inside && !b->active)
      VxObjectSend(&b->box.base.header, vxMENUMSG_PRESS, 0, 0);
    else if (!inside && b->active)
      VxObjectSend(&b->box.base.header, vxMENUMSG_RELEASE, 0, 0);
  }
  if (!b->active || !b->box.text) return;
  if (e->id >= vxMENUEVENT_CHAR_FIRST && e->id <= vxMENUEVENT_CHAR_LAST) {
    if (b->length < b->maxLength) {
      const uint32_t i = e->id - vxMENUEVENT_CHAR_FIRST;
      // Offsets 0 to 25 are A to Z and digits follow, so 27 gives '1'. The length check above
      // keeps the last of the maxLength + 1 bytes for the zero.
      b->box.text[b->length++] = i < 26 ? char('A' + i) : char('0' + (i - 26));
      b->box.text[b->length] = 0;
    }
  } else if (e->id == vxMENUEVENT_BACKSPACE && b->length) {
    b->box.text[--b->length] = 0;
  }
}

void DrawCaret(MenuTextInputBox* b) {
  if (!b->active) return;
  const uint32_t now = VxTimerGetTime();
  // Unsigned subtraction stays right when the clock wraps. A late draw flips the caret once,
  // however long the gap.
  if (now - b->caretTime > 500) {
    b->caretVisible ^= 1;
    b->caretTime = now;
  }
  if (!b->caretVisible || !g.font) return;
  float pos[2];
  if (!Position(&b->box.base, pos)) return;
  const float scale[2] = {b->box.scaleY, b->box.scaleX};
  const char* text = VxMenuTextBoxGetText(&b->box);
  Vx25TextPrintDesc d{g.font, text ? text : "", pos, scale, 0xFFFFFFFFu, b->box.align};
  const float width = Vx25TextGetWidth(&d);
  // Moves the caret to the text's right end. Text 80 wide and centred on 400 ends at 440, so half
  // its width is added; text that starts at the position needs the full width.
  if ((b->box.align & 7) == 1)
    pos[1] += width;
  else if ((b->box.align & 7) == 2)
    pos[1] += width * 0.5f;
  const char caret[2] = {char(vxMENUINPUT_CARET), 0};
  Vx25TextPrintDesc c{g.font, caret, pos, scale, 0xFFFFFFFFu, 33};
  Vx25TextBegin();
  Vx25TextPrint(&c);
  Vx25TextDraw(vx25DRAW_CLIPPED);
}

uint32_t TextHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* t = reinterpret_cast<MenuTextBox*>(object);
  if (!t) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      CreateText(t, b);
      return 0;
    case vxMENUMSG_SET_TEXT:
      if (a) SetText(t, reinterpret_cast<const VxMenuTextBoxDesc*>(a));
      return 0;
    case vxOBJMSG_RENDER:
      VxMenuTextBoxDraw(t);
      return 1;
    case vxOBJMSG_DESTROY:
      if (t->text) VxMemFree(t->text);
      t->text = nullptr;
      return 1;
    default:
      return 1;
  }
}

uint32_t InputHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* in = reinterpret_cast<MenuTextInputBox*>(object);
  if (!in) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      CreateInput(in, b);
      return 0;
    case vxOBJMSG_POST_LOAD: {
      VxMenuPoint lo{}, hi{};
      const MenuBase* w = &in->box.base;
      // The rectangle is taken once at load and does not follow a moving clump. If a corner cannot
      // be projected, it keeps the vxMENU_NO_RECT values from creation.
      if (w->clump && VxMenuProjectPoint(&w->boxMin, &lo) && VxMenuProjectPoint(&w->boxMax, &hi))
        in->rect = {lo.x, hi.y, hi.x, lo.y};
      return 0;
    }
    case vxMENUMSG_PRESS:
      in->active = 1;
      in->caretVisible = 1;
      in->caretTime = VxTimerGetTime();
      return 0;
    case vxMENUMSG_RELEASE:
      in->active = 0;
      return 0;
    case vxMENUMSG_INPUT:
      InputEvent(in, reinterpret_cast<const VxMenuEvent*>(a));
      return 0;
    case vxMENUMSG_SET_TEXT: {
      auto* d = reinterpret_cast<VxMenuTextBoxDesc*>(a);
      if (!d) return 0;
      // The limit is applied before the text, so a message carrying both cuts the text to the new
      // length.
      if (d->mask & vxMENUTEXT_MAX_INPUT) Resize(in, d->maxInputLength, "Input box message");
      if ((d->mask & vxMENUTEXT_TEXT) && in->box.text) {
        const size_t n = d->text ? strnlen(d->text, in->maxLength) : 0;
        std::memset(in->box.text, 0, in->maxLength + 1);
        if (n) std::memcpy(in->box.text, d->text, n);
        Recount(in);
        // SetText would swap the buffer for a copy just as long as the string, too short for
        // typing. Clearing the bit prevents that, and the sender finds its descriptor changed.
        d->mask &= ~uint32_t(vxMENUTEXT_TEXT);
      }
      return 1;
    }
    case vxMENUMSG_FIND_NEIGHBOUR:
      if (a && VxMenuRectPlaced(&in->rect)) {
        const VxMenuPoint c{(in->rect.left + in->rect.right) >> 1,
                            (in->rect.top + in->rect.bottom) >> 1};
        VxMenuNeighbourOffer(reinterpret_cast<VxMenuNeighbourSearch*>(a), &c);
      }
      return 1;
    case vxOBJMSG_RENDER:
      DrawCaret(in);
      return 1;
    default:
      return 1;
  }
}

}  // namespace

uint32_t VxMenuTextBoxGetType() { return g.textType; }
uint32_t VxMenuTextInputBoxGetType() { return g.inputType; }
void VxMenuTextBoxSetFont(Vx25Font* font) { g.font = font; }

int VxMenuTextRegister(uint32_t base) {
  // The order matters: the second registration takes g.textType as its base, and is skipped when
  // the first fails.
  return VxMenuRegisterClass(&g.textType, TextHandler, sizeof(MenuTextBox), base, "MenuTextBox") &&
         VxMenuRegisterClass(&g.inputType, InputHandler, sizeof(MenuTextInputBox), g.textType,
                             "MenuTextInputBox");
}

int VxMenuTextBoxSetText(MenuBase* w, const char* text) {
  if (!w) return 0;
  VxMenuTextBoxDesc d{};
  d.mask = vxMENUTEXT_TEXT;
  d.text = text;
  // Going through the message lets an input box fill its own buffer instead. The 1 returned says
  // that the message was sent, not that the copy succeeded.
  VxObjectSend(&w->header, vxMENUMSG_SET_TEXT, reinterpret_cast<uintptr_t>(&d), 0);
  return 1;
}

int VxMenuTextBoxSetAlign(MenuBase* w, uint32_t flags) {
  if (!w) return 0;
  VxMenuTextBoxDesc d{};
  d.mask = vxMENUTEXT_ALIGN;
  d.align = flags;
  VxObjectSend(&w->header, vxMENUMSG_SET_TEXT, reinterpret_cast<uintptr_t>(&d), 0);
  return 1;
}

const char* VxMenuTextBoxGetText(MenuTextBox* t) {
  if (!t) return nullptr;
  return t->callback ? t->callback(t, t->argument1, t->argument2) : t->text;
}

int VxMenuTextBoxDraw(MenuTextBox* t) {
  const char* text = VxMenuTextBoxGetText(t);
  if (!text || !g.font) return 0;
  float pos[2];
  if (!Position(&t->base, pos)) return 0;
  const float f = ScaleFactor(&t->base);
  // The animation factor applies to this draw alone; the stored scales stay unchanged.
  const float scale[2] = {t->scaleY * f, t->scaleX * f};
  Vx25TextPrintDesc d{g.font, text, pos, scale, 0xFFFFFFFFu, t->align};
  Vx25TextBegin();
  Vx25TextPrint(&d);
  Vx25TextDraw(vx25DRAW_CLIPPED);
  return 1;
}
