/*
 * Runs the high-score screen: a place object creates a page for each course, and each page writes
 * its course's best times into widgets that the pages share. Showing a page fills the rows from
 * the stored list; an entry without a name opens the shared input, whose letters replace the row's
 * dashes one by one. Enter stores the name in the entry and tells the owning page, which stops the
 * input. ZeHScoreFrameOpen must register the classes first, because spawning pages and recognising
 * the input box both use the type ids kept in g.
 */
#include "game/shell/zehscorefrm.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/vxuserdata.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/menu/vxmenugroup.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "game/shell/zecourse.h"
#include "game/shell/zecoursekey.h"
#include "game/shell/zemainfrm.h"
#include "game/shell/zemenu.h"
#include "game/shell/zeoptfrm.h"

namespace {

constexpr uint32_t kAlignName = 33, kAlignTime = 36, kAlignInput = 33;
// Shown for an entry stored without a name. Typed letters overwrite these seven dashes in place,
// so their number is also how many letters the row can show.
constexpr const char* kUnnamed = "-------";

// MenuBase must stay the first member: PlaceHandler casts the object it is given straight to this
// type.
struct HScorePagePlace {
  MenuBase base;
  char AttachID[vxMENU_NAME_SIZE];
};

// ZeHScoreFrameOpen fills in the type ids; they stay set after ZeHScoreFrameClose, which only
// clears opened.
struct State {
  bool opened = false;
  uint32_t page = 0, text = 0, input = 0, place = 0, control = 0;
} g;

void Lower(char* s) {
  // The cast to uint8_t matters for the header filler: 240 held in a signed char is negative, and
  // std::tolower is undefined for negative values other than EOF.
  for (; *s; ++s) *s = char(std::tolower(uint8_t(*s)));
}

void SetText(MenuBase* w, const char* text) {
  if (w) VxMenuTextBoxSetText(w, text);
}

void Send(MenuBase* w, uint32_t message, uintptr_t a, uintptr_t b) {
  if (w) VxObjectSend(&w->header, message, a, b);
}

// The header and the 14 row widgets.
void SendToShared(ZeHScorePage* p, uint32_t message, uintptr_t a, uintptr_t b) {
  Send(p->header, message, a, b);
  for (ZeHScoreRow& r : p->rows) {
    Send(r.name, message, a, b);
    Send(r.time, message, a, b);
  }
}

// Sets missing but never clears it, so one flag gathers the result of many lookups.
MenuBase* Bind(const char* id, bool* missing) {
  MenuBase* w = VxMenuFindWidget(id);
  if (!w) *missing = true;
  return w;
}

// Looks the widgets up by fixed names, the same for each page, which is how pages come to share
// them. A widget that is not found leaves a null pointer and the rest are still bound; SetText and
// Send skip null. Row ids run from 00 to 06.
int BindAll(ZeHScorePage* p) {
  bool missing = false;
  p->header = Bind("HIGH_SCORE_HEADER", &missing);
  for (uint32_t r = 0; r < zeHSCORE_PAGE_ROWS; ++r) {
    char id[vxMENU_NAME_SIZE];
    std::snprintf(id, sizeof id, "HIGH_SCORE_NAME_STRING_%02u", r);
    p->rows[r].name = Bind(id, &missing);
    std::snprintf(id, sizeof id, "HIGH_SCORE_TIME_STRING_%02u", r);
    p->rows[r].time = Bind(id, &missing);
    p->rows[r].entry = nullptr;
    if (p->rows[r].name) VxMenuTextBoxSetAlign(p->rows[r].name, kAlignName);
    if (p->rows[r].time) VxMenuTextBoxSetAlign(p->rows[r].time, kAlignTime);
  }
  p->input = Bind("HIGH_SCORE_INPUT", &missing);
  p->caption = Bind("HIGH_SCORE_INPUT_CAPTION", &missing);
  if (p->input) VxMenuTextBoxSetAlign(p->input, kAlignInput);
  return missing ? 0 : 1;
}

// A name text: the row's own, and the dash at a position again.
MenuTextBox* NameBox(const ZeHScoreRow* row) {
  return row && row->name ? reinterpret_cast<MenuTextBox*>(row->name) : nullptr;
}

// Writes inside the text already in the box and never lengthens it: with seven dashes, positions 0
// to 6 are accepted and 7 is ignored, so the terminator stays in place.
void PutNameChar(ZeHScoreRow* row, uint32_t at, char c) {
  MenuTextBox* box = NameBox(row);
  if (!box || !box->text || at >= std::strlen(box->text)) return;
  box->text[at] = c;
}

int CreatePage(ZeCourseDescription* course, void* a, void*) {
  auto* place = static_cast<HScorePagePlace*>(a);
  auto* page = reinterpret_cast<ZeHScorePage*>(
      ZeMenuSpawnWidget(g.page, &place->base, course->key, place->AttachID, 1));
  if (page) {
    // Keeps at most 23 characters so that the terminator fits. The page later finds its header
    // text and its scores by this key.
    const size_t n = strnlen(course->key, sizeof page->key - 1);
    std::memcpy(page->key, course->key, n);
    page->key[n] = 0;
  }
  return 0;
}

uint32_t PlaceHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t b) {
  auto* place = reinterpret_cast<HScorePagePlace*>(object);
  if (!place || message != vxOBJMSG_CREATE) return 1;
  const auto* record = reinterpret_cast<const VxWorldObjectRecord*>(b);
  char v[vxUSERDATA_LINE_SIZE] = {};
  if (!record || !record->userData || !VxUserDataFind(record->userData, "AttachID", v) || !v[0])
    return 1;
  // Must be copied before the courses are walked, since CreatePage reads AttachID from the place
  // for each page it spawns.
  VxMenuCopyName(place->AttachID, v);
  ZeCourseDescriptionForEach(CreatePage, place, nullptr);
  place->base.Hidden = 1;
  return 1;
}

// Finishes typing; with no letters typed it does nothing and the input stays open. The name is
// copied into the entry before the owner is told, because the owner answers with a stop message
// that empties the input's text.
void Enter(ZeHScoreInput* in) {
  MenuTextInputBox* box = &in->box;
  if (!box->box.text || !box->length) return;
  ZeHScoreRow* row = in->row;
  // Cuts off the dashes that were not overwritten: after typing bob the row reads bob----, and
  // ending it at position 3 leaves bob.
  if (MenuTextBox* name = NameBox(row); name && name->text && std::strlen(name->text) > box->length)
    name->text[box->length] = 0;
  if (row && row->entry)
    std::snprintf(row->entry->name, sizeof row->entry->name, "%s", box->box.text);
  if (in->owner) VxObjectSend(&in->owner->base.header, zeMSG_HSCORE_NAME_ENTERED, 0, 0);
}

}  // namespace

void ZeHScoreHeaderText(const char* key, char* out, uint32_t size) {
  if (!out || !size) return;
  char base[zeCOURSE_KEY_SIZE] = {}, suffix[zeCOURSE_SUFFIX_SIZE] = {};
  char text[zeCOURSE_KEY_SIZE + zeCOURSE_SUFFIX_SIZE] = {};
  if (key && ZeCourseKeySplit(key, base, suffix))
    std::snprintf(text, sizeof text, "%s%s", base, suffix);
  else
    std::snprintf(text, sizeof text, "%s", key ? key : "");
  const int32_t length = int32_t(std::strlen(text));
  // An odd gap puts the extra filler on the right: 11 characters leave 9, so 4 go before and the
  // append below adds 5. Text of 20 characters or more gets no filler and is not cut to 20.
  const int32_t before = length < int32_t(zeHSCORE_HEADER_WIDTH)
                             ? (int32_t(zeHSCORE_HEADER_WIDTH) - length) / 2
                             : 0;
  std::string line = std::string(size_t(before), char(zeHSCORE_HEADER_FILLER));
  line += text;
  if (line.size() < zeHSCORE_HEADER_WIDTH)
    line.append(zeHSCORE_HEADER_WIDTH - line.size(), char(zeHSCORE_HEADER_FILLER));
  std::snprintf(out, size, "%s", line.c_str());
  Lower(out);
}

void ZeHScoreTimeText(float seconds, char* out, uint32_t size) {
  // A damaged file's time (negative, not a number, or past what a minute count holds) shows
  // as none, as the cockpit's does: its minutes would not fit the integer they are printed as.
  if (!(seconds >= 0.0f) || seconds > 3.0e8f) seconds = 0.0f;
  // Parts of a second are cut, not rounded: 83.7 seconds give 1 minute and a rest of 23.7, printed
  // as 01'23.
  const float minutes = std::trunc(seconds * 0.016666668f);
  const float rest = std::trunc(seconds - 60.0f * minutes);
  std::snprintf(out, size, "%02d'%02d", int(minutes), int(rest));
  Lower(out);
}

void ZeHScorePageStartInput(ZeHScorePage* page, ZeHScoreRow* row) {
  if (!page || !page->input) return;
  VxObjectSend(&page->input->header, zeMSG_HSCORE_INPUT_START, reinterpret_cast<uintptr_t>(row),
               0);
  SetText(page->caption, "enter your name:");
  // Only a ZeHScoreInput has an owner member; writing it into a widget of another type would
  // overwrite foreign memory.
  if (VxObjectIsOfType(&page->input->header, g.input))
    reinterpret_cast<ZeHScoreInput*>(page->input)->owner = page;
}

// Rewrites the shared widgets from the stored scores, since another page may have used them
// meanwhile. With a negative game mode only the header is rewritten.
void ZeHScorePageFill(ZeHScorePage* page) {
  if (!page) return;
  // The input box is shared by the pages: a name being typed for another page's row is given
  // up, so that letters typed here neither show over this page's names nor name that row.
  if (page->input && VxObjectIsOfType(&page->input->header, g.input)) {
    auto* in = reinterpret_cast<ZeHScoreInput*>(page->input);
    // row is tested as well as active, because entering a name stops the input but leaves row and
    // owner set.
    if (in->box.active || in->row) {
      Send(page->input, zeMSG_HSCORE_INPUT_STOP, 0, 0);
      in->row = nullptr;
      in->owner = nullptr;
      SetText(page->caption, "");
    }
  }
  char header[zeCOURSE_KEY_SIZE + zeHSCORE_HEADER_WIDTH];
  ZeHScoreHeaderText(page->key, header, sizeof header);
  SetText(page->header, header);
  const int32_t mode = ZeMenuGetGameMode();
  if (mode < 0) return;
  page->current = ZeHScoreFind(page->key, uint32_t(mode));
  uint32_t r = 0;
  if (page->current) {
    const ZeHighScoreList& list = page->current->lists[0];
    const ZeHighScoreTime* t = list.first;
    for (; r < zeHSCORE_PAGE_ROWS && r < list.count && t; ++r, t = t->next) {
      ZeHScoreRow& row = page->rows[r];
      // The row points into the stored list itself, so Enter writes the typed name straight into
      // the score; the entry must outlive this pointer.
      row.entry = const_cast<ZeHighScoreTime*>(t);
      // The extra zero byte ends a name that fills all of its zeHSCORE_NAME_SIZE bytes.
      char name[zeHSCORE_NAME_SIZE + 1] = {};
      std::memcpy(name, t->name, zeHSCORE_NAME_SIZE);
      if (!name[0]) {
        // With several unnamed entries each start replaces the input's row, so the lowest one on
        // the page keeps the input.
        ZeHScorePageStartInput(page, &row);
        SetText(row.name, kUnnamed);
      } else {
        SetText(row.name, name);
      }
      Send(row.name, vxMENUMSG_SHOW, 0, 0);
      char time[32];
      ZeHScoreTimeText(t->time, time, sizeof time);
      SetText(row.time, time);
      Send(row.time, vxMENUMSG_SHOW, 0, 0);
    }
  }
  // Carries on from the last filled row: 3 entries leave rows 3 to 6 to blank, and no list leaves
  // all seven.
  for (; r < zeHSCORE_PAGE_ROWS; ++r) {
    SetText(page->rows[r].name, "");
    SetText(page->rows[r].time, "");
    page->rows[r].entry = nullptr;
  }
}

uint32_t ZeHScorePageHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* page = reinterpret_cast<ZeHScorePage*>(object);
  if (!page) return 1;
  switch (message) {
    case vxOBJMSG_POST_LOAD:
      BindAll(page);
      return 0;
    case vxMENUMSG_SHOW:
      // Filled before the message is passed on, so the shared widgets already hold this page's
      // texts when they receive it.
      ZeHScorePageFill(page);
      SendToShared(page, message, a, b);
      return 1;
    case vxMENUMSG_HIDE:
      SendToShared(page, message, a, b);
      return 1;
    case zeMSG_HSCORE_NAME_ENTERED:
      Send(page->input, zeMSG_HSCORE_INPUT_STOP, 0, 0);
      SetText(page->caption, "");
      return 0;
    default:
      return 1;
  }
}

uint32_t ZeHScoreInputHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t) {
  auto* in = reinterpret_cast<ZeHScoreInput*>(object);
  if (!in) return 1;
  MenuTextInputBox* box = &in->box;
  switch (message) {
    case zeMSG_HSCORE_INPUT_START:
      in->row = reinterpret_cast<ZeHScoreRow*>(a);
      VxObjectSend(object, vxMENUMSG_PRESS, 0, 0);
      return 1;
    case zeMSG_HSCORE_INPUT_STOP:
      box->length = 0;
      if (box->box.text) box->box.text[0] = 0;
      VxObjectSend(object, vxMENUMSG_RELEASE, 0, 0);
      return 1;
    case vxMENUMSG_INPUT: {
      const auto* e = reinterpret_cast<const VxMenuEvent*>(a);
      if (!box->active || !e) return 1;
      char* text = box->box.text;
      if (!text) return 0;
      if (e->id >= vxMENUEVENT_CHAR_FIRST && e->id < vxMENUEVENT_CHAR_FIRST + 26) {
        // Letters only: a name of the table is never a number.
        if (box->length < box->maxLength) {
          const char c = char('a' + (e->id - vxMENUEVENT_CHAR_FIRST));
          // The row is written at the old length: the third letter goes to position 2 in both
          // texts. The terminator can land at text[maxLength], so the buffer needs maxLength + 1
          // bytes.
          PutNameChar(in->row, box->length, c);
          text[box->length++] = c;
          text[box->length] = 0;
        }
      } else if (e->id == vxMENUEVENT_BACKSPACE) {
        if (box->length) {
          // The length drops first, so the position cleared here is the one that turns back into a
          // dash in the row.
          text[--box->length] = 0;
          PutNameChar(in->row, box->length, '-');
        }
      } else if (e->id == vxMENUEVENT_ENTER) {
        Enter(in);
      }
      return 0;
    }
    default:
      return 1;
  }
}

int ZeHScoreFrameGetCurrentPage(ZeHScorePage** page) {
  if (page) *page = nullptr;
  MenuGroup* group = ZeMenuFindGroup("HIGH_SCORE_PAGE_SELECTOR");
  const char* name = ZeMenuGroupCurrentName(group);
  MenuBase* found = name ? VxMenuGroupFindItem(group, name, g.page) : nullptr;
  if (!found) return 0;
  if (page) *page = reinterpret_cast<ZeHScorePage*>(found);
  return 1;
}

// Stops at the first class that cannot be registered, without setting opened; classes registered
// before it are left as they are.
int ZeHScoreFrameOpen() {
  if (!VxMenuRegisterClass(&g.page, ZeHScorePageHandler, sizeof(ZeHScorePage),
                           VxMenuBaseGetType(), "") ||
      !VxMenuRegisterClass(&g.text, ZeMenuPassThroughHandler, sizeof(MenuTextBox),
                           VxMenuTextBoxGetType(), "HScoreText") ||
      !VxMenuRegisterClass(&g.input, ZeHScoreInputHandler, sizeof(ZeHScoreInput),
                           VxMenuTextInputBoxGetType(), "HScoreInput") ||
      !VxMenuRegisterClass(&g.place, PlaceHandler, sizeof(HScorePagePlace), VxMenuBaseGetType(),
                           "HScorePagePlace") ||
      !VxMenuRegisterClass(&g.control, ZeMenuPassThroughHandler, sizeof(MenuGroupControl),
                           VxMenuGroupControlGetType(), "HScoreControl"))
    return 0;
  g.opened = true;
  return 1;
}
void ZeHScoreFrameClose() { g.opened = false; }
int ZeHScoreFrameIsOpen() { return g.opened; }

uint32_t ZeHScorePageGetType() { return g.page; }
uint32_t ZeHScoreTextGetType() { return g.text; }
uint32_t ZeHScoreInputGetType() { return g.input; }
uint32_t ZeHScorePagePlaceGetType() { return g.place; }
uint32_t ZeHScoreControlGetType() { return g.control; }
