// Scroll bars, scroll controls, groups, group controls, triggers and flash buttons.
#include "engine/toolkits/menu/vxmenugroup.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxtimer.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "engine/toolkits/menu/vxmenusnd.h"

namespace {

// Class ids of the six types in this toolkit part. VxMenuGroupRegister fills them; until then they
// are 0, which VxMenuGroupOf takes to mean that no group can exist yet.
struct State {
  uint32_t barType = 0;
  uint32_t controlType = 0;
  uint32_t groupType = 0;
  uint32_t groupControlType = 0;
  uint32_t triggerType = 0;
  uint32_t flashType = 0;
} g;

// Reaches the scroll controls only. A group's items hang on a separate list, so the group handler
// pairs this call with Route or SendMembers.
void SendControls(ScrBar* bar, uint32_t message, uintptr_t a, uintptr_t b) {
  VxMenuForEachSibling(&bar->controls,
                       [&](MenuBase* w) { VxObjectSend(&w->header, message, a, b); });
}

void SendMembers(MenuGroup* grp, uint32_t message, uintptr_t a, uintptr_t b) {
  VxMenuForEachSibling(&grp->members,
                       [&](MenuBase* w) { VxObjectSend(&w->header, message, a, b); });
}

// The sign is tested before the cast, because a negative index would turn into a huge unsigned
// one. With itemCount 3, indices 0 to 2 pass; an empty group has no valid item, not even its
// initial currentItem of 0.
bool ValidItem(const MenuGroup* grp, int32_t index) {
  return index >= 0 && uint32_t(index) < grp->itemCount && uint32_t(index) < vxMENUGROUP_ITEMS;
}

// An item is a name, not a widget: each member whose ID equals the name gets the message, so a
// button and its label with one ID act together. An invalid index sends nothing.
void SendItem(MenuGroup* grp, int32_t index, uint32_t message, uintptr_t a, uintptr_t b) {
  if (!ValidItem(grp, index)) return;
  char name[vxMENU_NAME_SIZE];
  // The walk compares against a local copy, so what the receivers' handlers do to the group cannot
  // change the name halfway through.
  std::memcpy(name, grp->itemNames[index], sizeof name);
  VxMenuForEachSibling(&grp->members, [&](MenuBase* w) {
    if (VxMenuNameEqual(w->ID, name)) VxObjectSend(&w->header, message, a, b);
  });
}

// LIST groups send to their current item, trigger groups to every member, plain groups to none.
void Route(MenuGroup* grp, uint32_t message, uintptr_t a, uintptr_t b) {
  switch (grp->groupType) {
    case vxMENUGROUP_LIST:
      SendItem(grp, grp->currentItem, message, a, b);
      break;
    case vxMENUGROUP_TRIGGER:
    case vxMENUGROUP_FREE_TRIGGER:
      SendMembers(grp, message, a, b);
      break;
    default:
      break;
  }
}

// Gives null both for a missing record and for a record without user data; the CREATE cases then
// keep their defaults.
const VxUserData* UserData(uintptr_t record) {
  const auto* r = reinterpret_cast<const VxWorldObjectRecord*>(record);
  return r ? r->userData : nullptr;
}

// Direction keys count as moves because the input pump shifts the pointer to the neighbour before
// it sends the event, so the event already carries the new point. The range test relies on the
// direction ids lying between LEFT and DOWN.
bool Moves(uint32_t id) {
  return id == vxMENUEVENT_POINTER_X || id == vxMENUEVENT_POINTER_Y ||
         (id >= vxMENUEVENT_LEFT && id <= vxMENUEVENT_DOWN);
}

// Enter acts as a release of the main button, so the keyboard fires a widget at the pointer's
// position.
bool Releases(uint32_t id) { return id == vxMENUEVENT_BUTTON0_UP || id == vxMENUEVENT_ENTER; }

// Compares names, so several widgets with the same ID are all current at once. False outside a
// group and in a group without items.
bool IsCurrentItem(const MenuBase* w) {
  const MenuGroup* grp = VxMenuGroupOf(w);
  return grp && ValidItem(grp, grp->currentItem) &&
         VxMenuNameEqual(w->ID, grp->itemNames[grp->currentItem]);
}

// ---- groups ---------------------------------------------------------------------------------

// Whether a member of the item is still disappearing with an animation that can end (a
// disabled fade button hides at once and a scale without speed never gets smaller).
bool ItemDisappearing(MenuGroup* grp, int32_t index) {
  if (!ValidItem(grp, index)) return false;
  bool any = false;
  VxMenuForEachSibling(&grp->members, [&](MenuBase* w) {
    if (VxMenuNameEqual(w->ID, grp->itemNames[index]) && VxMenuDisappearCanEnd(w)) any = true;
  });
  return any;
}

// Second half of a step: moves currentItem with wrap-around and shows the new item. It runs from
// ANIM_DONE, or straight from Step when nothing is left to wait for. With 3 items, NEXT from 2
// gives 3 >= 3 and so 0; PREV from 0 gives -1 and so 2.
void CompleteStep(MenuGroup* grp) {
  MenuBase* w = &grp->bar.base;
  if (!w->stepPending) return;
  const int32_t n = int32_t(grp->itemCount);
  // Cleared before the move, so a further ANIM_DONE from another member of the hidden item finds
  // no step pending and does not advance the list twice.
  w->stepPending = 0;
  if (n <= 0) return;
  int32_t i = grp->currentItem;
  if (w->stepMessage == vxMENUMSG_GROUP_NEXT)
    i = i + 1 >= n ? 0 : i + 1;
  else
    i = i - 1 < 0 ? n - 1 : i - 1;
  grp->currentItem = i;
  SendItem(grp, i, vxMENUMSG_SHOW, 1, 0);
}

// First half of a step: hides the current item and notes the direction. currentItem stays on the
// old item until CompleteStep, and requests that arrive in between are dropped, not queued.
void Step(MenuGroup* grp, uint32_t message) {
  MenuBase* w = &grp->bar.base;
  // One item has nowhere to go; no item has nothing to hide that could end the step.
  if (grp->itemCount < 2 || w->stepPending) return;
  // Sent before stepPending is set, so an ANIM_DONE raised during the HIDE itself is ignored; the
  // check at the end then completes the step exactly once.
  SendItem(grp, grp->currentItem, vxMENUMSG_HIDE, 1, 0);
  w->stepPending = 1;
  w->stepMessage = message;
  // An item that hid at once reports no end of its disappear.
  if (!ItemDisappearing(grp, grp->currentItem)) CompleteStep(grp);
}

// Moves the selection by name. An unknown name or the item already selected changes nothing, so
// firing the current trigger again sends neither RELEASE nor PRESS.
void Select(MenuGroup* grp, const char* name) {
  const int32_t i = VxMenuGroupItemIndex(grp, name);
  if (i < 0 || i == grp->currentItem) return;
  // The old item is released while currentItem still points to it; the new one is pressed only
  // after the index has moved, so its handlers already see themselves as current.
  SendItem(grp, grp->currentItem, vxMENUMSG_RELEASE, 0, 0);
  grp->currentItem = i;
  SendItem(grp, i, vxMENUMSG_PRESS, 0, 0);
}

// Writes two names, the group's ID and the current item's, which Load must read in the same order.
// Storing a name instead of an index keeps the choice right when the members are linked in another
// order. An empty string stands for no valid item.
void Save(MenuGroup* grp, VxStream* s) {
  if (!s) return;
  VxMenuWriteName(s, grp->bar.base.ID);
  VxMenuWriteName(s, ValidItem(grp, grp->currentItem) ? grp->itemNames[grp->currentItem] : "");
}

// Restores the selection by name. A null stream, a failed read or a name that is no longer an item
// leaves item 0 selected.
void Load(MenuGroup* grp, VxStream* s) {
  grp->currentItem = 0;
  if (s) {
    char name[vxMENU_NAME_SIZE + 1];
    // This is the group's own ID as written by Save. It is read only to get past it and is not
    // compared.
    if (!VxMenuReadName(s, name)) {
      VxMenuReportBadCache();
      return;
    }
    if (VxMenuReadName(s, name)) {
      const int32_t i = VxMenuGroupItemIndex(grp, name);
      if (i >= 0) grp->currentItem = i;
    } else {
      VxMenuReportBadCache();
    }
  }
  // Only a TRIGGER group presses its item here; a FREE_TRIGGER group restores the index without
  // sending anything.
  if (grp->groupType == vxMENUGROUP_TRIGGER) SendItem(grp, grp->currentItem, vxMENUMSG_PRESS, 0, 0);
}

// The match is exact and case-sensitive: "LIST" makes a list, while "List", an unknown word or a
// missing key gives a plain group, whose members get no routed messages.
uint32_t GroupTypeOf(const VxUserData* ud) {
  char v[vxUSERDATA_LINE_SIZE];
  if (!ud || !VxUserDataFind(ud, "GroupType", v)) return vxMENUGROUP_PLAIN;
  if (std::strcmp(v, "LIST") == 0) return vxMENUGROUP_LIST;
  if (std::strcmp(v, "TRIGGER") == 0) return vxMENUGROUP_TRIGGER;
  if (std::strcmp(v, "FREE_TRIGGER") == 0) return vxMENUGROUP_FREE_TRIGGER;
  return vxMENUGROUP_PLAIN;
}

// ---- controls -------------------------------------------------------------------------------

// A control joins the first scroll bar of its ParentID in the frame's load list, or nothing.
void LinkControl(MenuBase* w) {
  if (!VxMenuLoadListFrame()) return;
  for (uint32_t i = 0; i < VxMenuLoadListCount(); ++i) {
    MenuBase* c = VxMenuLoadListGet(i);
    // The comparison covers the whole fixed-size name field, so it also stops correctly at names
    // that fill it. The widget itself is skipped in case its ID equals its ParentID.
    if (!c || c == w || std::strncmp(c->ID, w->ParentID, vxMENU_NAME_SIZE) != 0) continue;
    if (!VxObjectIsOfType(&c->header, g.barType)) continue;
    // A set next pointer means the control is already in a list. A link can sit in one list at a
    // time, so it must leave the old one before the insert.
    if (w->sibling.next) VxObjectListRemove(&w->sibling);
    // The cast also holds for a group, since MenuGroup starts with its ScrBar. That is how a list
    // gets its next and previous controls.
    VxObjectListInsertHead(&reinterpret_cast<ScrBar*>(c)->controls, &w->sibling);
    w->parent = c;
    return;
  }
}

// ---- triggers and flash buttons -------------------------------------------------------------

void ApplyTarget(MenuTrigger* t) {
  // "EMPTY" is the name the trigger's CREATE stores when no ButtonID is given; it means there is
  // no target. A target that cannot be found is skipped too.
  if (std::strncmp(t->ButtonID, "EMPTY", vxMENU_NAME_SIZE) == 0) return;
  MenuBase* target = VxMenuFindWidget(t->ButtonID);
  if (!target) return;
  VxObjectSend(&target->header, t->EnableOnPress ? vxMENUMSG_ENABLE : vxMENUMSG_DISABLE, 0, 0);
}

// Pointer tracking of triggers and flash buttons: a selected one stays pressed when the
// pointer leaves it.
void Track(MenuButton* b, const VxMenuEvent* e, VxMenuCommand* command, bool notify) {
  // Works on edges: highlighted still holds the previous state here, so the sound and the notices
  // come once per entry or exit, not on each move. Triggers pass notify as true, flash buttons as
  // false.
  const uint32_t inside = uint32_t(VxMenuButtonContains(b, e));
  if (inside && !b->highlighted) {
    VxMenuSoundPlay(b->base.secondarySound);
    if (notify) {
      VxMenuEvent enter{vxMENUMSG_POINTER_ENTER, e->x, e->y};
      // The notice goes through the widget's own INPUT handling as an event with the same point.
      // highlighted still has its old value while it is handled.
      VxObjectSend(&b->base.header, vxMENUMSG_INPUT, reinterpret_cast<uintptr_t>(&enter),
                   reinterpret_cast<uintptr_t>(command));
    }
  } else if (!inside && b->highlighted && notify) {
    VxMenuEvent leave{vxMENUMSG_POINTER_LEAVE, e->x, e->y};
    VxObjectSend(&b->base.header, vxMENUMSG_INPUT, reinterpret_cast<uintptr_t>(&leave),
                 reinterpret_cast<uintptr_t>(command));
  }
  // Updated last, since both tests above compare the new state with the old. pressed is left
  // alone, which is what keeps a selected trigger pressed.
  b->highlighted = inside;
}

// Firing of triggers and flash buttons: the command, the sound and the callback as a button,
// then the selection in the group before the frame commands.
void FireSelecting(MenuButton* b, const VxMenuEvent* e, VxMenuCommand* command) {
  // The command record is optional. It is filled before the callback runs, so the callback gets
  // the finished command and may still change it.
  if (command) *command = b->command;
  VxMenuSoundPlay(b->base.primarySound);
  if (VxMenuCommandCallback cb = VxMenuGetCommandCallback()) cb(&b->base, e, command);
  if (MenuGroup* grp = VxMenuGroupOf(&b->base)) {
    char id[vxMENU_NAME_SIZE];
    std::memcpy(id, b->base.ID, sizeof id);
    // The group copies the name and calls Select, which releases the old item and presses this
    // one. Outside a group this step is skipped, and the sound, callback and frame command still
    // happen.
    VxObjectSend(&grp->bar.base.header, vxMENUMSG_GROUP_SELECT, reinterpret_cast<uintptr_t>(id), 0);
  }
  if (b->command.CommandType == vxMENUCMD_FRAME)
    VxMenuGoToFrame(b->command.CommandID, 0);
  else if (b->command.CommandType == vxMENUCMD_FRAME_NEW_MAIN)
    VxMenuGoToFrame(b->command.CommandID, 1);
}

}  // namespace

// ---- groups: the shared calls -----------------------------------------------------------------

MenuGroup* VxMenuGroupOf(const MenuBase* w) {
  // Usable on any widget, including one without a parent. The cast is valid because MenuGroup
  // begins with its bar and the bar with its base.
  if (!w || !w->parent || !g.groupType) return nullptr;
  if (!VxObjectIsOfType(&w->parent->header, g.groupType)) return nullptr;
  return reinterpret_cast<MenuGroup*>(w->parent);
}

int32_t VxMenuGroupItemIndex(const MenuGroup* grp, const char* name) {
  if (!grp || !name) return -1;
  for (uint32_t i = 0; i < grp->itemCount && i < vxMENUGROUP_ITEMS; ++i)
    if (VxMenuNameEqual(grp->itemNames[i], name)) return int32_t(i);
  return -1;
}

void VxMenuGroupJoin(MenuGroup* grp, MenuBase* w) {
  if (!grp || !w) return;
  // Allows joining again or changing groups: the widget leaves its present list first, as it has
  // only one sibling link.
  if (w->sibling.next) VxObjectListRemove(&w->sibling);
  VxObjectListInsertHead(&grp->members, &w->sibling);
  w->parent = &grp->bar.base;
  // A known ID adds no item; the member just becomes another part of the existing one.
  if (VxMenuGroupItemIndex(grp, w->ID) >= 0) return;
  // With 64 distinct IDs stored, a member with a 65th stays linked and owned by the group but has
  // no item. It can get messages meant for all members, but not those sent to the current item.
  if (grp->itemCount >= vxMENUGROUP_ITEMS) {
    if (!grp->itemsRefused)
      VxErrorReport("Menu group %s: more than %u items, the rest are refused", grp->bar.base.ID,
                    vxMENUGROUP_ITEMS);
    grp->itemsRefused = 1;
    return;
  }
  // New names go at the end, so an item's index is the number of distinct IDs before it. The first
  // ID to join gets index 0, which is the initial currentItem.
  VxMenuCopyName(grp->itemNames[grp->itemCount++], w->ID);
}

int VxMenuGroupForEachItem(MenuGroup* grp, const char* name, VxMenuItemCallback callback,
                           uintptr_t a, uintptr_t b) {
  if (!grp || !name || !callback) return 1;
  char n[vxMENU_NAME_SIZE];
  // Copied so that a callback may change the string the caller passed, for instance a member's own
  // ID. The callback's result is ignored.
  VxMenuCopyName(n, name);
  VxMenuForEachSibling(&grp->members, [&](MenuBase* w) {
    if (VxMenuNameEqual(w->ID, n)) callback(w, a, b);
  });
  return 1;
}

MenuBase* VxMenuGroupFindItem(MenuGroup* grp, const char* name, uint32_t type) {
  if (!grp || !name) return nullptr;
  MenuBase* found = nullptr;
  // Newest linked first: the last match was linked first.
  VxMenuForEachSibling(&grp->members, [&](MenuBase* w) {
    // Compares the type id itself, so a widget of a derived class does not match its base class
    // here.
    if (w->header.type == type && VxMenuNameEqual(w->ID, name)) found = w;
  });
  return found;
}

// Has the signature of VxMenuItemCallback, so it can be handed to VxMenuGroupForEachItem to press
// each widget of an item. A null widget is accepted.
int VxMenuSendPress(MenuBase* w, uintptr_t a, uintptr_t b) {
  if (w) VxObjectSend(&w->header, vxMENUMSG_PRESS, a, b);
  return 1;
}

// ---- handlers ---------------------------------------------------------------------------------

uint32_t VxMenuScrBarHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* bar = reinterpret_cast<ScrBar*>(object);
  if (!bar) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      // The list head must be set up before LinkControl inserts into it or a message walks it.
      VxObjectListInit(&bar->controls);
      return 0;
    case vxOBJMSG_UPDATE:
    case vxOBJMSG_RENDER:
    case vxMENUMSG_SHOW:
    case vxMENUMSG_HIDE:
    case vxMENUMSG_INPUT:
    case vxMENUMSG_FIND_NEIGHBOUR:
      SendControls(bar, message, a, b);
      return 1;
    case vxOBJMSG_DESTROY:
      // The controls are in no frame's list: they go with their bar.
      VxMenuForEachSibling(&bar->controls, [](MenuBase* w) { VxObjectDestroy(&w->header); });
      return 1;
    default:
      return 1;
  }
}

uint32_t VxMenuGroupHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* grp = reinterpret_cast<MenuGroup*>(object);
  if (!grp) return 1;
  ScrBar* bar = &grp->bar;
  switch (message) {
    case vxOBJMSG_CREATE:
      // The type is read once from the user data and decides from then on how Route distributes
      // messages.
      grp->groupType = GroupTypeOf(UserData(b));
      VxObjectListInit(&grp->members);
      grp->itemCount = 0;
      std::memset(grp->itemNames, 0, sizeof grp->itemNames);
      grp->currentItem = 0;
      grp->itemsRefused = 0;
      return 0;
    case vxOBJMSG_RENDER:
    case vxMENUMSG_SHOW:
    case vxMENUMSG_HIDE:
    case vxMENUMSG_FIND_NEIGHBOUR:
      // The bar part sends it to the controls again.
      SendControls(bar, message, a, b);
      Route(grp, message, a, b);
      return 1;
    case vxOBJMSG_UPDATE:
      // Handled apart from RENDER because of the result: 0 keeps the bar part from sending it to
      // the controls a second time, so they update once.
      SendControls(bar, message, a, b);
      Route(grp, message, a, b);
      return 0;
    case vxMENUMSG_INPUT:
      // Returns 0 for the same reason. If the bar part also ran, one release would reach a control
      // twice and could ask for two steps.
      SendControls(bar, message, a, b);
      Route(grp, message, a, b);
      return 0;
    case vxMENUMSG_PRESS:
    case vxMENUMSG_RELEASE:
      // PRESS and RELEASE go past Route: they reach all members whatever the group type. The bar's
      // handler has no case for them, so the controls must be served here.
      SendControls(bar, message, a, b);
      SendMembers(grp, message, a, b);
      return 1;
    case vxMENUMSG_SAVE:
      // The group's own record comes before those of its controls and members. LOAD keeps the same
      // order, and both must change together or the stream is read out of step.
      Save(grp, reinterpret_cast<VxStream*>(a));
      SendControls(bar, message, a, b);
      SendMembers(grp, message, a, b);
      return 1;
    case vxMENUMSG_LOAD:
      Load(grp, reinterpret_cast<VxStream*>(a));
      SendControls(bar, message, a, b);
      SendMembers(grp, message, a, b);
      return 1;
    case vxMENUMSG_GROUP_NEXT:
    case vxMENUMSG_GROUP_PREV:
      // Only starts the step. For an item with a running animation the rest happens later, at
      // ANIM_DONE.
      Step(grp, message);
      return 0;
    case vxMENUMSG_ANIM_DONE:
      CompleteStep(grp);
      return 0;
    case vxMENUMSG_GROUP_SELECT: {
      if (!a) return 0;
      char name[vxMENU_NAME_SIZE];
      // Copied because the pointer belongs to the sender and Select calls other handlers while it
      // still needs the name.
      VxMenuCopyName(name, reinterpret_cast<const char*>(a));
      Select(grp, name);
      return 0;
    }
    case vxOBJMSG_POST_LOAD:
      // Makes the initial selection visible: the current item, normally the first ID linked, is
      // pressed once loading is done. FREE_TRIGGER groups start without this press.
      if (grp->groupType == vxMENUGROUP_TRIGGER)
        SendItem(grp, grp->currentItem, vxMENUMSG_PRESS, 0, 0);
      return 0;
    case vxOBJMSG_DESTROY:
      // The group owns its members. The result 1 then lets the bar part destroy the controls,
      // which are on the other list.
      VxMenuForEachSibling(&grp->members, [](MenuBase* w) { VxObjectDestroy(&w->header); });
      return 1;
    default:
      return 1;
  }
}

uint32_t VxMenuScrControlHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* c = reinterpret_cast<ScrControl*>(object);
  if (!c) return 1;
  MenuButton* w = &c->button;
  switch (message) {
    case vxOBJMSG_CREATE: {
      // Only the exact words "Next" and "Prev" give a direction. With anything else the control
      // still reacts and sounds when clicked but asks for no step.
      c->controlType = vxMENUCONTROL_NONE;
      char v[vxUSERDATA_LINE_SIZE];
      const VxUserData* ud = UserData(b);
      if (ud && VxUserDataFind(ud, "ControlType", v)) {
        if (std::strcmp(v, "Next") == 0)
          c->controlType = vxMENUCONTROL_NEXT;
        else if (std::strcmp(v, "Prev") == 0)
          c->controlType = vxMENUCONTROL_PREV;
      }
      return 0;
    }
    case vxMENUMSG_LINK:
      LinkControl(&w->base);
      return 0;
    case vxMENUMSG_INPUT: {
      const auto* e = reinterpret_cast<const VxMenuEvent*>(a);
      if (!e || w->base.Hidden) return 1;
      if (e->id == vxMENUEVENT_BUTTON0_DOWN) {
        // Sent to the object itself, so the press look is left to the PRESS handling. highlighted
        // decides whether the pointer is over the control.
        if (w->enabled && w->highlighted) VxObjectSend(object, vxMENUMSG_PRESS, 0, 0);
        return 0;
      }
      if (Releases(e->id)) {
        // No earlier button-down is required, because Enter arrives without one. It is enough that
        // the control is enabled and highlighted.
        if (w->enabled && w->highlighted) {
          VxObjectSend(object, vxMENUMSG_RELEASE, 0, 0);
          VxMenuSoundPlay(w->base.primarySound);
          MenuBase* bar = w->base.parent;
          // The request goes to whatever bar the control was linked to. A plain ScrBar has no case
          // for it, so only a group steps.
          if (bar && c->controlType == vxMENUCONTROL_NEXT)
            VxObjectSend(&bar->header, vxMENUMSG_GROUP_NEXT, reinterpret_cast<uintptr_t>(c), 0);
          else if (bar && c->controlType == vxMENUCONTROL_PREV)
            VxObjectSend(&bar->header, vxMENUMSG_GROUP_PREV, reinterpret_cast<uintptr_t>(c), 0);
        }
        return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}

// Runs ahead of ScrControl's handler as a filter: 1 lets the input through to it, 0 swallows it.
uint32_t VxMenuGroupControlHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t) {
  auto* c = reinterpret_cast<MenuGroupControl*>(object);
  if (!c) return 1;
  MenuButton* w = &c->control.button;
  switch (message) {
    case vxOBJMSG_POST_LOAD:
      // Needs the members to have joined already, since it counts items. With one item or none
      // there is nowhere to step, so the control is disabled.
      if (MenuGroup* grp = VxMenuGroupOf(&w->base); grp && grp->itemCount < 2)
        VxObjectSend(object, vxMENUMSG_DISABLE, 0, 0);
      return 0;
    case vxMENUMSG_INPUT: {
      MenuGroup* grp = VxMenuGroupOf(&w->base);
      if (!grp) return 0;  // a bar that is no group: inert
      const auto* e = reinterpret_cast<const VxMenuEvent*>(a);
      // Swallows a release that could not start a step, either for want of items or because the
      // last step is still hiding its item. ScrControl then plays no sound and sends no request.
      if (e && !w->base.Hidden && Releases(e->id) && w->enabled && w->highlighted &&
          (grp->itemCount < 2 || grp->bar.base.stepPending))
        return 0;
      return 1;
    }
    default:
      return 1;
  }
}

uint32_t VxMenuTriggerHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* t = reinterpret_cast<MenuTrigger*>(object);
  if (!t) return 1;
  MenuButton* w = &t->button;
  switch (message) {
    case vxOBJMSG_CREATE: {
      // Defaults come first and the user data overrides them. Only the exact values "FALSE" and
      // "NO" turn EnableOnPress off; any other text leaves it on.
      t->EnableOnPress = 1;
      VxMenuCopyName(t->ButtonID, "EMPTY");
      char v[vxUSERDATA_LINE_SIZE];
      const VxUserData* ud = UserData(b);
      if (ud && VxUserDataFind(ud, "ButtonID", v)) VxMenuCopyName(t->ButtonID, v);
      if (ud && VxUserDataFind(ud, "EnableOnPress", v) &&
          (std::strcmp(v, "FALSE") == 0 || std::strcmp(v, "NO") == 0))
        t->EnableOnPress = 0;
      return 0;
    }
    case vxOBJMSG_POST_LOAD:
      // Brings the target in line with the initial selection, as if the current trigger had just
      // been fired, but without sound, callback or command.
      if (IsCurrentItem(&w->base)) ApplyTarget(t);
      return 0;
    case vxMENUMSG_INPUT: {
      const auto* e = reinterpret_cast<const VxMenuEvent*>(a);
      // Hidden, disabled, or outside any group: inert.
      if (!e || w->base.Hidden || !w->enabled || !VxMenuGroupOf(&w->base)) return 0;
      auto* command = reinterpret_cast<VxMenuCommand*>(b);
      if (Moves(e->id)) {
        // The result 0 replaces the button's own tracking, so leaving the rectangle does not undo
        // the pressed look.
        Track(w, e, command, true);
        return 0;
      }
      // Nothing happens on the way down; a trigger fires on release.
      if (e->id == vxMENUEVENT_BUTTON0_DOWN) return 0;
      if (Releases(e->id)) {
        // Tests the event's own point, not highlighted, so the result does not depend on a move
        // event having come first.
        if (VxMenuButtonContains(w, e)) {
          FireSelecting(w, e, command);
          ApplyTarget(t);
        }
        return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}

uint32_t VxMenuFlashButtonHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* f = reinterpret_cast<MenuFlashButton*>(object);
  if (!f) return 1;
  MenuButton* w = &f->button;
  switch (message) {
    case vxOBJMSG_CREATE: {
      f->FlashPeriod = vxMENUFLASH_DEFAULT_PERIOD;
      char v[vxUSERDATA_LINE_SIZE];
      const VxUserData* ud = UserData(b);
      if (ud && VxUserDataFind(ud, "FlashPeriod", v)) {
        char* end = nullptr;
        const long p = std::strtol(v, &end, 10);
        // Accepts leading digits from 0 to INT32_MAX: "250" and "250ms" both give 250, while "abc"
        // (nothing read) and "-5" keep the default of 500.
        if (end != v && p >= 0 && p <= long(INT32_MAX)) f->FlashPeriod = uint32_t(p);
      }
      f->lastToggle = 0;
      f->toggleCount = 0;
      return 0;
    }
    case vxOBJMSG_POST_LOAD:
      // Starts the clock now, so the first flash comes a full period after loading rather than on
      // the first update.
      f->lastToggle = VxTimerGetTime();
      f->toggleCount = 0;
      w->pressed = vxMENUBUTTON_NORMAL;
      return 0;
    case vxOBJMSG_UPDATE: {
      const uint32_t now = VxTimerGetTime();
      // The unsigned difference stays right when the timer wraps: now 5 and lastToggle 0xFFFFFFFB
      // give 10. The test is strict, so a period of 500 needs at least 501 ms.
      if (IsCurrentItem(&w->base) && now - f->lastToggle > f->FlashPeriod) {
        f->lastToggle = now;
        // Even counts highlight and odd counts go back to normal, so the first change after
        // loading, at count 0, is to the highlighted look.
        VxMenuButtonSetLook(w, (f->toggleCount & 1) ? vxMENULOOK_NORMAL : vxMENULOOK_HIGHLIGHTED);
        ++f->toggleCount;
      }
      return 0;
    }
    case vxMENUMSG_PRESS:
    // Swallowed so that being selected or released by the group does not change the look, which
    // the flashing in UPDATE controls.
    case vxMENUMSG_RELEASE:
      return 0;
    case vxMENUMSG_INPUT: {
      const auto* e = reinterpret_cast<const VxMenuEvent*>(a);
      if (!e || w->base.Hidden || !w->enabled) return 0;
      auto* command = reinterpret_cast<VxMenuCommand*>(b);
      if (Moves(e->id)) {
        // Passes false: entering still plays the secondary sound, but no enter or leave notice is
        // sent.
        Track(w, e, command, false);
        return 0;
      }
      if (e->id == vxMENUEVENT_BUTTON0_DOWN) return 0;
      if (Releases(e->id)) {
        if (VxMenuButtonContains(w, e)) FireSelecting(w, e, command);
        return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}

uint32_t VxMenuScrBarGetType() { return g.barType; }
uint32_t VxMenuScrControlGetType() { return g.controlType; }
uint32_t VxMenuGroupGetType() { return g.groupType; }
uint32_t VxMenuGroupControlGetType() { return g.groupControlType; }
uint32_t VxMenuTriggerGetType() { return g.triggerType; }
uint32_t VxMenuFlashButtonGetType() { return g.flashType; }

// The order matters: a class needs the id of its parent, so the bar comes before the group and the
// control before the group control. The chain stops at the first failure and leaves the later ids
// at 0.
int VxMenuGroupRegister(uint32_t base, uint32_t button) {
  return VxMenuRegisterClass(&g.triggerType, VxMenuTriggerHandler, sizeof(MenuTrigger), button,
                             "MenuTrigger") &&
         VxMenuRegisterClass(&g.flashType, VxMenuFlashButtonHandler, sizeof(MenuFlashButton),
                             button, "MenuFlashButton") &&
         VxMenuRegisterClass(&g.barType, VxMenuScrBarHandler, sizeof(ScrBar), base, "ScrBar") &&
         VxMenuRegisterClass(&g.controlType, VxMenuScrControlHandler, sizeof(ScrControl), button,
                             "ScrControl") &&
         VxMenuRegisterClass(&g.groupType, VxMenuGroupHandler, sizeof(MenuGroup), g.barType,
                             "MenuGroup") &&
         VxMenuRegisterClass(&g.groupControlType, VxMenuGroupControlHandler,
                             sizeof(MenuGroupControl), g.controlType, "MenuGroupControl");
}
