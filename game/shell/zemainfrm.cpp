/*
 * Registers the widget classes behind the main menu, game-mode and animated background scenes and
 * answers their messages. The open functions register the classes and keep the type ids in the
 * shared g, after which the library calls the handlers. A handler returning 1 lets the base class
 * go on with the message; 0 ends it there. The library's menu system must be open first, because
 * registration reads the base type ids from it. The game-mode handlers pass the player name and
 * mode on through the ZeMenu functions.
 */
#include "game/shell/zemainfrm.h"

#include <cmath>
#include <cstring>

#include "engine/core/vxtimer.h"
#include "engine/core/vxuserdata.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "game/shell/zemenu.h"
#include "game/shell/zepstat.h"

namespace {

// The ids stay 0 until registration fills them. Closing a frame module clears its open flag and
// leaves the ids as they are.
struct Types {
  uint32_t mainTrigger = 0, mainGroup = 0, mainButton = 0;
  uint32_t gameModeGroup = 0, playerInput = 0, baseAnim = 0;
  bool mainOpen = false, gameModeOpen = false, animOpen = false;
} g;

int ReleaseItem(MenuBase* w, uintptr_t, uintptr_t) {
  VxObjectSend(&w->header, vxMENUMSG_RELEASE, 0, 0);
  return 1;
}

// A cycle of 24 s seen through the wrapping of its start time.
float CycleSeconds(uint32_t now, uint32_t* start) {
  // The unsigned difference stays right when the millisecond timer wraps past zero.
  float a = float(now - *start) * 0.001f;
  if (a > 24.0f) {
    *start = now;
    // At 24.5 s the quotient truncates to 2, so 24 is taken off and 0.5 is returned.
    a -= 12.0f * std::trunc(a * 0.083333336f);
  }
  return a;
}

void Rock(MenuBaseAnim* w) {
  MenuBase* base = &w->base;
  if (!base->clump || !base->clump->root) return;
  const uint32_t t = VxTimerGetTime();
  const float a = CycleSeconds(t, &w->start1);
  // The factor makes one full turn in 24 s. The roll starts near 0, peaks at 0.1745 after 6 s and
  // at -0.1745 after 18 s.
  const float roll = std::cos(a * 0.26179168f - 1.57075f) * 0.17452778f;
  const float b = CycleSeconds(t, &w->start2);
  VxFrame* root = base->clump->root;
  // Starting from the saved matrix on each update keeps roll and drift from piling up. The copy
  // overwrites the changed mark too, so that is set afterwards.
  root->model = base->savedModel;
  root->model.changed = 1;
  const VxVector axis{0.0f, 0.0f, 1.0f};
  VxMatrixRotate(&root->model, &axis, roll, vxCOMBINE_PRE);
  const float c = b * 0.26179168f;
  // Added after the rotation, so the roll does not turn the drift. The root follows an ellipse:
  // (-3, 0) at the start, (0, 4) after 6 s, (3, 0) after 12 s.
  root->model.pos.x += std::cos(c - 3.1415f) * 3.0f;
  root->model.pos.y += std::cos(c - 1.57075f) * 4.0f;
  VxClumpUpdate(base->clump);
}

// A class of the library's flags, or of its own.
int Register(uint32_t* type, VxObjectHandler handler, uint32_t size, uint32_t base,
             const char* name, uint32_t flags = vxMENU_TYPE_FLAGS) {
  if (flags == vxMENU_TYPE_FLAGS) return VxMenuRegisterClass(type, handler, size, base, name);
  // The order matters: the first call fills the type id that the other two use, and a failure
  // skips the rest.
  return VxObjectRegisterType(type, handler, size, flags, 10) && VxObjectSetBaseType(*type, base) &&
         VxUserDataRegisterType(int32_t(*type), name);
}

}  // namespace

uint32_t ZeMainTriggerGetType() { return g.mainTrigger; }
uint32_t ZeMainGroupGetType() { return g.mainGroup; }
uint32_t ZeMainButtonGetType() { return g.mainButton; }
uint32_t ZeGameModeGroupGetType() { return g.gameModeGroup; }
uint32_t ZePlayerInputGetType() { return g.playerInput; }
uint32_t ZeMenuBaseAnimGetType() { return g.baseAnim; }

// For classes that need a type of their own but no behaviour beyond their base class.
uint32_t ZeMenuPassThroughHandler(VxObject*, uint32_t, uintptr_t, uintptr_t) { return 1; }

uint32_t ZeMainGroupHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* mg = reinterpret_cast<MainGroup*>(object);
  if (!mg) return 1;
  MenuGroup* group = &mg->group;
  // Read before the base handler runs, so the release goes to the item that was current when the
  // message arrived.
  const char* current = ZeMenuGroupCurrentName(group);
  if (message == vxOBJMSG_POST_LOAD) {
    // After the group's own post-load, which presses a trigger group's current item.
    VxMenuGroupHandler(object, message, a, b);
    if (current) VxMenuGroupForEachItem(group, current, ReleaseItem, 0, 0);
    mg->itemsReleased = 1;
    return 0;
  }
  // The first selection after loading gives back the press that post-load took away. Clearing the
  // flag keeps later selections from pressing again.
  if (message == vxMENUMSG_GROUP_SELECT && mg->itemsReleased) {
    if (current) VxMenuGroupForEachItem(group, current, VxMenuSendPress, 0, 0);
    mg->itemsReleased = 0;
  }
  return 1;
}

uint32_t ZeGameModeGroupHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t) {
  if (!object) return 1;
  switch (message) {
    case vxOBJMSG_POST_LOAD: {
      char name[zePSTAT_CURRENT_NAME_SIZE] = {};
      ZePStatGetPlayerName(name);
      if (MenuBase* box = VxMenuFindWidget("PLAYER_NAME")) VxMenuTextBoxSetText(box, name);
      // An argument of -1 makes the notifier look up the mode from the current "GAME_MODE" item.
      ZeMenuNotifyModeChanged(-1);
      break;
    }
    case vxMENUMSG_SAVE:
      ZeMenuApplyPlayerName();
      break;
    case vxMENUMSG_HIDE:
      ZeMenuApplyPlayerName();
      ZeMenuNotifyRefresh();
      break;
    case vxMENUMSG_GROUP_SELECT: {
      // The mode comes from the name in the message, not from the group's current item; a null
      // name gives 1.
      const char* item = reinterpret_cast<const char*>(a);
      // Only the arcade item is arcade: any other selection counts as time trial.
      const int32_t mode = item && std::strcmp(item, "GAMEMODE_ARCADE") == 0 ? 0 : 1;
      ZeMenuNotifyModeChanged(mode);
      break;
    }
    default:
      break;
  }
  return 1;
}

uint32_t ZePlayerInputHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t) {
  auto* in = reinterpret_cast<MenuTextInputBox*>(object);
  // Input messages end here with 0, so the base text box does not handle the same key twice.
  if (!in || message != vxMENUMSG_INPUT) return 1;
  const auto* e = reinterpret_cast<const VxMenuEvent*>(a);
  if (!e) return 0;
  char* text = in->box.text;
  // Measured from the text, not from the stored length, so a text set elsewhere is counted
  // correctly.
  const uint32_t length = text ? uint32_t(std::strlen(text)) : 0;
  if (e->id == vxMENUEVENT_BUTTON0_DOWN) {
    const VxMenuPoint p{e->x, e->y};
    const bool inside = VxMenuPointInRect(&p, &in->rect) != 0;
    if (inside && !in->active)
      VxObjectSend(object, vxMENUMSG_PRESS, 0, 0);
    else if (!inside && in->active)
      VxObjectSend(object, vxMENUMSG_RELEASE, 0, 0);
  } else if (e->id >= vxMENUEVENT_CHAR_FIRST && e->id <= vxMENUEVENT_CHAR_LAST) {
    if (text && length < in->maxLength) {
      const uint32_t k = e->id - vxMENUEVENT_CHAR_FIRST;
      // Offsets 0 to 25 give letters and later ones digits, so 28 gives '2'. The terminator can
      // land at index maxLength, so the buffer needs maxLength + 1 characters.
      text[length] = k < 26 ? char('a' + k) : char('0' + (k - 26));
      text[length + 1] = 0;
      in->length = length + 1;
    }
  } else if (e->id == vxMENUEVENT_BACKSPACE) {
    if (text && length) {
      text[length - 1] = 0;
      in->length = length - 1;
    }
  }
  return 0;
}

uint32_t ZeMenuBaseAnimHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  auto* w = reinterpret_cast<MenuBaseAnim*>(object);
  if (!w) return 1;
  if (message == vxOBJMSG_CREATE) {
    // Both cycles start together and are read with one time value, so roll and drift stay in step.
    w->start1 = w->start2 = VxTimerGetTime();
  } else if (message == vxOBJMSG_UPDATE) {
    Rock(w);
  }
  return 1;
}

int ZeMainFrameOpen() {
  if (!Register(&g.mainTrigger, ZeMenuPassThroughHandler, sizeof(MenuTrigger),
                VxMenuTriggerGetType(), "MainTrigger") ||
      !Register(&g.mainGroup, ZeMainGroupHandler, sizeof(MainGroup), VxMenuGroupGetType(),
                "MainGroup") ||
      !Register(&g.mainButton, ZeMenuPassThroughHandler, sizeof(MenuButton), VxMenuButtonGetType(),
                "MainButton"))
    return 0;
  g.mainOpen = true;
  return 1;
}
void ZeMainFrameClose() { g.mainOpen = false; }
int ZeMainFrameIsOpen() { return g.mainOpen; }

int ZeGameModeFrameOpen() {
  if (!Register(&g.gameModeGroup, ZeGameModeGroupHandler, sizeof(MenuGroup), VxMenuGroupGetType(),
                "GameModeGroup") ||
      !Register(&g.playerInput, ZePlayerInputHandler, sizeof(MenuTextInputBox),
                VxMenuTextInputBoxGetType(), "PlayerInput"))
    return 0;
  g.gameModeOpen = true;
  return 1;
}
void ZeGameModeFrameClose() { g.gameModeOpen = false; }
int ZeGameModeFrameIsOpen() { return g.gameModeOpen; }

int ZeBaseAnimFrameOpen() {
  if (!Register(&g.baseAnim, ZeMenuBaseAnimHandler, sizeof(MenuBaseAnim), VxMenuBaseGetType(),
                "MenuBaseAnim", zeMENU_ANIM_TYPE_FLAGS))
    return 0;
  g.animOpen = true;
  return 1;
}
void ZeBaseAnimFrameClose() { g.animOpen = false; }
int ZeBaseAnimFrameIsOpen() { return g.animOpen; }
